/*
 * Composes the receipt as lines of tagged text and sends them to a POS printer. A print call lets
 * the base class pick the documents, then imprimir activates the printer, takes a snapshot of its
 * settings, has MontarExtrato fill m_buffer and sends that buffer once per copy. The Gerar methods
 * append to the buffer, reading the documents through CFe() and CFeCanc() and the widths and
 * capabilities from m_imp, so they rely on MontarExtrato having checked the first and set the
 * second. GerarCabecalho must come first because it empties the buffer.
 */
#include "sat/VURiSATExtratoESCPOS.h"

#include "device/VURiPosPrinter.h"
#include "sat/VURiSATExtratoTexto.h"
#include "device/VURiTagProcessor.h"
#include "sat/fdocCFe.h"
#include "sat/fdocCFeCanc.h"

#include "dfe/fdocConversao.h"
#include "platform/Exception.h"

using namespace ExtratoTexto;

namespace {
// Texts that come from the documents (emitter, consumer, products, notes) never become tags.
QString esc(const QString &s)
{
    return escapeTagText(s);
}

// Handed to justificar for the rows that carry product or payment text; the rows without it hold
// fixed labels and formatted amounts.
const Escape kEsc = [](const QString &s) { return escapeTagText(s); };

QString dataHora(const QDateTime &dh)
{
    // An invalid date prints as the zero date, the same day CalcularConteudoQRCode writes for it.
    return dh.isValid() ? dh.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("30/12/1899 00:00:00");
}

const QString kCRLF = QStringLiteral("\r\n");
} // namespace

TVURiSATExtratoESCPOS::TVURiSATExtratoESCPOS() = default;

TVURiSATExtratoESCPOS::~TVURiSATExtratoESCPOS() = default;

void TVURiSATExtratoESCPOS::ImprimirExtrato(TCFe *ACFe)
{
    // Runs first because MontarExtrato reads the documents it stores; if it throws, the printer is
    // not touched.
    TVURiSATExtratoClass::ImprimirExtrato(ACFe);
    imprimir(TVURiSATExtratoLayOut::lCompleto);
}

void TVURiSATExtratoESCPOS::ImprimirExtratoResumido(TCFe *ACFe)
{
    TVURiSATExtratoClass::ImprimirExtratoResumido(ACFe);
    imprimir(TVURiSATExtratoLayOut::lResumido);
}

void TVURiSATExtratoESCPOS::ImprimirExtratoCancelamento(TCFe *ACFe, TCFeCanc *ACFeCanc)
{
    TVURiSATExtratoClass::ImprimirExtratoCancelamento(ACFe, ACFeCanc);
    imprimir(TVURiSATExtratoLayOut::lCancelamento);
}

// Copies what the layout needs into a plain structure, so the Gerar methods never reach for the
// printer itself. Code 128 C counts as supported unless its tag is in the printer's list of
// unsupported tags, compared without regard to case.
ExtratoESCPOSImpressora TVURiSATExtratoESCPOS::LerImpressora(TVURiPosPrinter &p)
{
    ExtratoESCPOSImpressora imp;
    imp.ColunasNormal = p.ColunasFonteNormal;
    imp.ColunasCondensada = p.ColunasFonteCondensada();
    imp.ColunasExpandida = p.ColunasFonteExpandida();
    imp.MostrarCodigo = p.ConfigBarras.MostrarCodigo;
    imp.Code128cSuportado = !p.TagsNaoSuportadas().contains(QStringLiteral("<code128c>"), Qt::CaseInsensitive);
    imp.QrTipo = p.ConfigQRCode.Tipo();
    imp.QrErrorLevel = p.ConfigQRCode.ErrorLevel();
    imp.CortaPapel = p.CortaPapel;
    return imp;
}

void TVURiSATExtratoESCPOS::imprimir(TVURiSATExtratoLayOut layout)
{
    if (!m_posPrinter)
        throw Exception(QStringLiteral("Componente PosPrinter não associado"));
    // Activation precedes the snapshot, so the settings are read after the printer has been
    // activated.
    m_posPrinter->Ativar();
    // Built once and reused, so every copy gets the same lines. With NumCopias at 0 or less
    // nothing is sent, and the buffer is still cleared.
    MontarExtrato(layout, LerImpressora(*m_posPrinter));
    // Each copy is its own print job; on a printer error the lines stay for inspection.
    for (int copia = 1; copia <= NumCopias; ++copia) {
        m_posPrinter->Buffer().AddStrings(m_buffer);
        m_posPrinter->Imprimir(QString(), false, true, true, 1);
    }
    m_buffer.clear();
}

QStringList TVURiSATExtratoESCPOS::MontarExtrato(TVURiSATExtratoLayOut layout, const ExtratoESCPOSImpressora &imp)
{
    // The sale is required in every layout, cancellation included, since the header and the first
    // block of a cancellation describe the cancelled sale. The checks come before m_imp or the
    // buffer changes.
    if (!CFe())
        throw Exception(QStringLiteral("Componente VURiSAT não atribuído"));
    if (layout == TVURiSATExtratoLayOut::lCancelamento && !CFeCanc())
        throw Exception(QStringLiteral("Componente VURiSAT não atribuído"));
    m_imp = imp;
    switch (layout) {
    case TVURiSATExtratoLayOut::lCompleto:
        GerarCabecalho(false);
        GerarItens();
        GerarTotais(false);
        GerarPagamentos();
        GerarObsFisco();
        GerarDadosEntrega();
        GerarObsContribuinte(false);
        GerarRodape(true, false);
        break;
    // Differs from the full layout in three ways: no items, no subtotal, discount or surcharge
    // rows, and no legend about the tax per item.
    case TVURiSATExtratoLayOut::lResumido:
        GerarCabecalho(false);
        GerarTotais(true);
        GerarPagamentos();
        GerarObsFisco();
        GerarDadosEntrega();
        GerarObsContribuinte(true);
        GerarRodape(true, false);
        break;
    case TVURiSATExtratoLayOut::lCancelamento:
        GerarCabecalho(true);
        GerarTotais(true);
        // No cut here: the cancellation block follows on the same paper and ends with GerarFinal
        // itself.
        GerarRodape(false, true);
        GerarRodapeCancelamento();
        break;
    }
    return m_buffer;
}

void TVURiSATExtratoESCPOS::GerarCabecalho(bool cancelamento)
{
    const TCFe &cfe = *CFe();
    const TEmit &emitente = cfe.Emit;
    const TenderEmit &end = emitente.EnderEmit;
    // Starts a fresh receipt, dropping any lines left by a print that failed.
    m_buffer.clear();
    add(QStringLiteral("</zera></ce></logo>"));
    add(QStringLiteral("<n>") + esc(emitente.xFant) + QStringLiteral("</n>"));
    add(QStringLiteral("<c>") + esc(emitente.xNome));
    // Empty parts still leave their separators: without xCpl, two spaces stand between the number
    // and the district.
    add(esc(end.xLgr.trimmed() + QLatin1Char(' ') + end.nro.trimmed() + QLatin1Char(' ') + end.xCpl.trimmed() +
            QLatin1Char(' ') + end.xBairro.trimmed() + QLatin1Char('-') + end.xMun.trimmed() + QLatin1Char('-') +
            formatarCEP(end.CEP)));
    add(QStringLiteral("</ae><c>CNPJ:") + formatarCNPJ(emitente.CNPJ) + QStringLiteral(" IE:") + esc(emitente.IE.trimmed()) +
        QStringLiteral(" IM:") + esc(emitente.IM.trimmed()));
    add(QStringLiteral("</linha_simples>"));
    if (cfe.ide.tpAmb == taHomologacao) {
        // The bold tag opens on this line and closes on the next one, so the two must stay
        // together. Test coupons show 000000 in place of their number.
        add(QStringLiteral("</fn></ce><n>Extrato No. 000000"));
        add(QStringLiteral("CUPOM FISCAL ELETRÔNICO - SAT</n>"));
        add(QStringLiteral(" "));
        add(QStringLiteral(" = T E S T E ="));
        add(QStringLiteral(" "));
        for (int i = 0; i < 3; ++i)
            add(QString(m_imp.ColunasNormal, QLatin1Char('>')));
    } else {
        // A cancellation shows its own number, while the other header data still come from the
        // sale. 42 prints as 000042, and a number of more than six digits is kept whole.
        const int numero = cancelamento ? CFeCanc()->ide.nCFe : cfe.ide.nCFe;
        add(QStringLiteral("</fn></ce><n>Extrato No. ") + QString::number(numero).rightJustified(6, QLatin1Char('0')));
        add(QStringLiteral("CUPOM FISCAL ELETRÔNICO - SAT</n>"));
    }
    if (!Aviso.isEmpty())
        add(QStringLiteral("<n>") + esc(Aviso) + QStringLiteral("</n>"));
    add(QStringLiteral("</linha_simples>"));
    const QString doc = cfe.Dest.CNPJCPF.trimmed();
    add(QStringLiteral("</ae><c>CPF/CNPJ do Consumidor: ") +
        (doc.isEmpty() ? QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO") : formatarCNPJouCPF(doc)));
    if (!cfe.Dest.xNome.trimmed().isEmpty())
        add(QStringLiteral("Razão Social/Nome: ") + esc(cfe.Dest.xNome));
}

void TVURiSATExtratoESCPOS::GerarItens()
{
    const TCFe &cfe = *CFe();
    const int C = m_imp.ColunasCondensada;
    add(QStringLiteral("</ae><c></linha_simples>"));
    add(justificar(literal(QStringLiteral("#|COD|DESC|QTD|UN|VL UN R$|(VLTR R$)*|VL ITEM R$")), C));
    add(QStringLiteral("</linha_simples>"));
    for (const TDetCollectionItem &det : cfe.Det) {
        const TProd &prod = det.Prod;
        const QString numero = numeroItem(det.nItem);
        // The EAN replaces the internal code only when the option is on and the product has one; a
        // blank EAN falls back to cProd.
        const QString codigo = (UsaCodigoEanImpressao && !prod.cEAN.trimmed().isEmpty()) ? prod.cEAN.trimmed()
                                                                                          : prod.cProd.trimmed();
        const QString descricao = prod.xProd.trimmed();
        const QString unidade = prod.uCom.trimmed();
        // Fuel keeps three decimals whatever Mask_vUnCom holds.
        const QString vlUnit = valor(prod.vUnCom, prod.EhCombustivel ? QStringLiteral(",0.000") : Mask_vUnCom);
        // Both forms begin and end with a space, so the item value stays apart from the unit price
        // with or without the tax amount.
        const QString tributos = det.Imposto.vItem12741 > Currency()
                                     ? QStringLiteral(" (") + valor(det.Imposto.vItem12741) + QStringLiteral(") ")
                                     : QStringLiteral(" ");
        const QString qtd = quantidade(prod.qCom, Mask_qCom);
        const QString vlItem = valor(prod.vProd);
        if (ImprimeEmUmaLinha) {
            // Room for the description: whatever the other parts leave of C columns.
            const QString antes = numero + QLatin1Char(' ') + codigo + QLatin1Char(' ');
            const QString depois = QLatin1Char(' ') + qtd + QLatin1Char(' ') + unidade + QStringLiteral(" X ") + vlUnit +
                                   tributos + vlItem;
            // Widths are measured before escaping, on the text as composed. With C = 64, 18
            // columns in antes and 30 in depois leave 16 for the description; at 0 or less it is
            // dropped, and the other parts print in full even if they pass C.
            const int espaco = C - int(antes.size() + depois.size());
            const QString desc = espaco > 0 ? padR(descricao, espaco) : QString();
            add(QStringLiteral("</ae><c>") + esc(antes) + esc(desc) + esc(depois));
        } else {
            add(QStringLiteral("</ae><c>") + esc(numero + QLatin1Char(' ') + codigo + QLatin1Char(' ') + descricao));
            // The left cells add up to 15 + 1 + 6 + 3 + 13 = 38 columns when the values fit their
            // padding, which keeps the figures aligned from item to item.
            add(QStringLiteral("</ae><c>") +
                justificar({T(padR(qtd, 15) + QLatin1Char(' ')), T(padR(unidade, 6)),
                            T(QStringLiteral(" X ") + padR(vlUnit, 13)), Sep(), T(tributos + vlItem)},
                           C, kEsc));
        }
        if (ImprimeDescAcrescItem) {
            // Both rows start from vProd: 10.00 with a discount of 1.50 and a surcharge of 2.00
            // prints 8.50 and then 12.00, so the second does not carry the first.
            if (prod.vDesc > Currency())
                add(QStringLiteral("</ae><c>") +
                    justificar({T(QStringLiteral("desconto ") + padL(valor(prod.vDesc, QStringLiteral("-,0.00")), 15)),
                                Sep(), T(valor(prod.vProd - prod.vDesc))},
                               C));
            if (prod.vOutro > Currency())
                add(QStringLiteral("</ae><c>") +
                    justificar({T(QStringLiteral("acréscimo ") + padL(valor(prod.vOutro, QStringLiteral("+,0.00")), 15)),
                                Sep(), T(valor(prod.vOutro + prod.vProd))},
                               C));
        }
        const TISSQN &iss = det.Imposto.ISSQN;
        // Outside the ImprimeDescAcrescItem test, so the ISSQN deduction prints whatever that
        // option says.
        if (iss.vDeducISSQN > Currency()) {
            add(justificar({T(QStringLiteral("Dedução para ISSQN")), Sep(), T(valor(iss.vDeducISSQN, QStringLiteral("-,0.00")))}, C));
            add(justificar({T(QStringLiteral("Base de cálculo ISSQN")), Sep(), T(valor(iss.vBC))}, C));
        }
    }
}

void TVURiSATExtratoESCPOS::GerarTotais(bool somenteTotal)
{
    const TCFe &cfe = *CFe();
    const int C = m_imp.ColunasCondensada;
    if (!somenteTotal) {
        // The two discount totals merge into one row: 2.00 and 3.00 print as 5.00, and surcharges
        // likewise. The subtotal row is the plain product value and appears only when one of the
        // merged amounts is above zero.
        const Currency D = cfe.Total.ICMSTot.vDesc + cfe.Total.DescAcrEntr.vDescSubtot;
        const Currency A = cfe.Total.ICMSTot.vOutro + cfe.Total.DescAcrEntr.vAcresSubtot;
        if (D > Currency() || A > Currency())
            add(QStringLiteral("<c>") + justificar({T(QStringLiteral("Subtotal")), Sep(), T(valor(cfe.Total.ICMSTot.vProd))}, C));
        if (D > Currency())
            add(QStringLiteral("<c>") +
                justificar({T(QStringLiteral("Descontos")), Sep(), T(valor(D, QStringLiteral("-,0.00")))}, C));
        if (A > Currency())
            add(QStringLiteral("<c>") +
                justificar({T(QStringLiteral("Acréscimos")), Sep(), T(valor(A, QStringLiteral("+,0.00")))}, C));
    }
    // The total is set in the expanded font, which has its own column count, so it is justified to
    // ColunasExpandida instead of C.
    add(QStringLiteral("</ae></fn><e>") +
        justificar({T(QStringLiteral("TOTAL R$")), Sep(), T(valor(cfe.Total.vCFe))}, m_imp.ColunasExpandida) +
        QStringLiteral("</e>"));
}

void TVURiSATExtratoESCPOS::GerarPagamentos()
{
    const TCFe &cfe = *CFe();
    const int C = m_imp.ColunasCondensada;
    for (const TMPCollectionItem &mp : cfe.Pagto)
        add(QStringLiteral("<c>") + justificar({T(CodigoMPToDescricao(mp.cMP)), Sep(), T(valor(mp.vMP))}, C, kEsc));
    // The change belongs to the payment list as a whole, not to one entry, and is left out at
    // zero.
    if (cfe.Pagto.vTroco > Currency())
        add(QStringLiteral("<c>") + justificar({T(QStringLiteral("Troco R$")), Sep(), T(valor(cfe.Pagto.vTroco))}, C));
}

void TVURiSATExtratoESCPOS::GerarObsFisco()
{
    const TCFe &cfe = *CFe();
    const bool simples = cfe.Emit.cRegTrib == RTSimplesNacional;
    // A blank line sets the block apart, added only when at least one line will follow it.
    if (cfe.InfAdic.obsFisco.Count() > 0 || simples)
        add(QStringLiteral("<c> "));
    if (simples)
        add(QStringLiteral("<c>ICMS a ser recolhido conforme LC 123/2006 - Simples Nacional"));
    for (const TobsFiscoCollectionItem &obs : cfe.InfAdic.obsFisco)
        add(QStringLiteral("<c>") + esc(obs.xCampo + QLatin1Char('-') + obs.xTexto));
}

void TVURiSATExtratoESCPOS::GerarDadosEntrega()
{
    const TCFe &cfe = *CFe();
    const TEntrega &e = cfe.Entrega;
    const QStringList partes{e.xLgr.trimmed(), e.nro.trimmed(), e.xCpl.trimmed(), e.xBairro.trimmed(), e.xMun.trimmed()};
    // Joined without a separator, the trimmed parts are empty only when each one is, so a single
    // filled field is enough to print the block.
    if (partes.join(QString()).isEmpty())
        return;
    add(QStringLiteral("</fn></linha_simples>"));
    add(QStringLiteral("DADOS PARA ENTREGA"));
    add(QStringLiteral("<c>") + esc(partes.join(QLatin1Char(' '))));
    add(esc(cfe.Dest.xNome));
}

void TVURiSATExtratoESCPOS::GerarObsContribuinte(bool resumido)
{
    const TCFe &cfe = *CFe();
    bool titulo = false;
    // Prints the title on its first call only. Each section calls it when it has something to
    // show, so with neither present no bare heading appears.
    auto addTitulo = [&] {
        if (titulo)
            return;
        add(QStringLiteral("</fn></linha_simples>"));
        add(QStringLiteral("OBSERVAÇÕES DO CONTRIBUINTE"));
        titulo = true;
    };
    const QString infCpl = cfe.InfAdic.infCpl.trimmed();
    if (!infCpl.isEmpty()) {
        addTitulo();
        // Escaped first: the escape blanks control characters, the line breaks are ours.
        add(QStringLiteral("<c>") + esc(infCpl).replace(QLatin1Char(';'), kCRLF));
    }
    if (cfe.Total.vCFeLei12741 > Currency()) {
        addTitulo();
        // The legend explains the tax amounts beside the items, which the short layout does not
        // print.
        if (!resumido)
            add(QStringLiteral("<c>*Valor aproximado dos tributos do item"));
        // The bold tag takes no column: the value ends at the margin.
        add(QStringLiteral("<c>") + justificar({T(QStringLiteral("Valor aproximado dos tributos deste cupom R$ ")), Sep(),
                                                Tag(QStringLiteral("<n>")), T(valor(cfe.Total.vCFeLei12741))},
                                               m_imp.ColunasCondensada));
        // Closes the bold opened inside the row above, so the two lines belong together.
        add(QStringLiteral("</n>(conforme Lei Fed. 12.741/2012)"));
    }
}

// Prints an access key as one or two bar codes, preceded by its digits as text when the printer is
// not set to show them with the bars. semTestarLargura skips the width test of the automatic mode;
// GerarRodapeCancelamento passes it as true.
void TVURiSATExtratoESCPOS::GerarChave(const QString &id, bool semTestarLargura)
{
    if (!m_imp.MostrarCodigo) {
        QString k = chaveEmGrupos(id);
        // The grouped form gives way to the digits alone when it is wider than a condensed line.
        if (k.size() > m_imp.ColunasCondensada)
            k = soNumeros(id);
        add(QStringLiteral("<c>") + esc(k) + QStringLiteral("</fn>"));
    }
    const QString tag = m_imp.Code128cSuportado ? QStringLiteral("code128c") : QStringLiteral("code128");
    const bool c128c = tag == QLatin1String("code128c");
    // rSim forces one line. rAuto needs subset C and enough room: for a 44-digit key, 48 columns
    // pass (46 >= 44) and 42 do not (40 < 44). In the remaining cases the key is split.
    const bool umaLinha = ImprimeChaveEmUmaLinha == TAutoSimNao::rSim ||
                          (ImprimeChaveEmUmaLinha == TAutoSimNao::rAuto && c128c &&
                           (semTestarLargura || m_imp.ColunasNormal - 2 >= id.size()));
    auto barras = [&](const QString &codigo) {
        add(QLatin1Char('<') + tag + QLatin1Char('>') + esc(codigo) + QStringLiteral("</") + tag + QLatin1Char('>'));
    };
    if (umaLinha) {
        barras(id);
    } else {
        // Halves of 22 digits keep an even count, which subset C needs to form pairs. Only
        // characters 0 to 43 are taken, so the split relies on a key of 44.
        barras(id.mid(0, 22));
        barras(id.mid(22, 22));
    }
}

void TVURiSATExtratoESCPOS::GerarQrCode(const QString &conteudo)
{
    if (!ImprimeQRCode)
        return;
    // The code is printed with a fixed type and error level, then the values saved in m_imp are
    // written back, so that later codes keep the printer's own settings. The tags must stay in
    // this order.
    add(QStringLiteral("<qrcode_tipo>2</qrcode_tipo><qrcode_error>0</qrcode_error><qrcode>") + esc(conteudo) +
        QStringLiteral("</qrcode><qrcode_tipo>") + QString::number(m_imp.QrTipo) +
        QStringLiteral("</qrcode_tipo><qrcode_error>") + QString::number(m_imp.QrErrorLevel) +
        QStringLiteral("</qrcode_error>"));
}

void TVURiSATExtratoESCPOS::GerarFinal()
{
    // When the printer is not set to cut, the line-skip tag takes the place of the cut.
    add(m_imp.CortaPapel ? QStringLiteral("</corte_total>") : QStringLiteral("</pular_linhas>"));
}

// Shared by the three layouts. For a cancellation it describes the cancelled sale and leaves out
// the app message and the credits; GerarRodapeCancelamento adds the app message after its own QR
// code.
void TVURiSATExtratoESCPOS::GerarRodape(bool corteFinal, bool cancelamento)
{
    const TCFe &cfe = *CFe();
    add(QStringLiteral("</fn></linha_simples>"));
    if (cancelamento)
        add(QStringLiteral("</ce><n>DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO</n>"));
    add(QStringLiteral("</ce>SAT No. <n>") + QString::number(cfe.ide.nserieSAT) + QStringLiteral("</n>"));
    add(dataHora(cfe.ide.DataHora()));
    GerarChave(cfe.infCFe.ID, false);
    // Key, date, total and signature come from the same document as the bars above, so both codes
    // identify the same coupon.
    GerarQrCode(CalcularConteudoQRCode(cfe.infCFe.ID, cfe.ide.DataHora(), cfe.Total.vCFe.toDouble(),
                                       cfe.Dest.CNPJCPF.trimmed(), cfe.ide.assinaturaQRCODE));
    if (!cancelamento) {
        // The wrapped lines are joined into one buffer entry, so the centre and condensed tags are
        // written once for the whole message.
        if (!MsgAppQRCode.isEmpty())
            add(QStringLiteral("</ce><c>") + quebrarPalavras(MsgAppQRCode, m_imp.ColunasCondensada).join(kCRLF));
        if (!SoftwareHouse.isEmpty() || !Site.isEmpty())
            add(QStringLiteral("</linha_simples>"));
        if (!SoftwareHouse.isEmpty())
            add(QStringLiteral("</ce><c>") + SoftwareHouse);
        if (!Site.isEmpty())
            add(QStringLiteral("</ce><c>") + esc(Site));
    }
    if (corteFinal)
        GerarFinal();
}

void TVURiSATExtratoESCPOS::GerarRodapeCancelamento()
{
    const TCFe &cfe = *CFe();
    const TCFeCanc &canc = *CFeCanc();
    add(QStringLiteral("</fn></linha_simples>"));
    add(QStringLiteral("</ce><n>DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO</n>"));
    // The serial number is read from the sale, while the date, key, total and signature below come
    // from the cancellation.
    add(QStringLiteral("</ce>SAT No. <n>") + QString::number(cfe.ide.nserieSAT) + QStringLiteral("</n>"));
    add(dataHora(canc.ide.DataHora()));
    // With the width test skipped, rAuto with subset C prints this key on one line at any column
    // count.
    GerarChave(canc.infCFe.ID, true);
    GerarQrCode(CalcularConteudoQRCode(canc.infCFe.ID, canc.ide.DataHora(), canc.Total.vCFe.toDouble(),
                                       canc.Dest.CNPJCPF, canc.ide.assinaturaQRCODE));
    if (!MsgAppQRCode.isEmpty())
        add(QStringLiteral("</ce><c>") + quebrarPalavras(MsgAppQRCode, m_imp.ColunasCondensada).join(kCRLF));
    GerarFinal();
}
