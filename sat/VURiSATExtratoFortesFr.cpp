/*
 * Turns a CF-e sale or cancellation into a receipt and sends it to a printer, an application
 * preview, a PDF or an HTML file. Each print method first lets the base class take the documents,
 * then executar() builds a report object that reads them through a reference to the component.
 * That object picks the sale or cancellation layout in its constructor, fills a Relatorio in
 * Montar(), and works out the paper size when it paints. Layout is done in pixels at 96 per inch,
 * while paper and margins are in millimetres, so both units meet here. The sale, the short sale
 * and the cancellation share the same helpers for header, consumer, key and footer.
 */
#include "sat/VURiSATExtratoFortesFr.h"

#include "sat/VURiSATExtratoTexto.h"
#include "sat/fdocCFe.h"
#include "sat/fdocCFeCanc.h"

#include "dfe/fdocConversao.h"
#include "platform/Exception.h"

#include <QFile>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>

using namespace ExtratoTexto;
using ExtratoPagina::Celula;
using ExtratoPagina::Relatorio;

namespace {
// An invalid date prints a fixed text, because toString() would give an empty string and leave a
// blank row on the receipt.
QString dataHora(const QDateTime &dh)
{
    return dh.isValid() ? dh.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : QStringLiteral("30/12/1899 00:00:00");
}

// The receipt's cells name the wrapping before the weight.
Celula celula(const QString &texto, qreal x, qreal largura, int tamanho, Qt::Alignment al, bool quebra = false,
              bool negrito = false)
{
    // The last two arguments change places here. Both are bool, so passing them in the wrong order
    // would still compile and would print bold text where wrapping was asked for.
    return ExtratoPagina::celula(texto, x, largura, tamanho, al, negrito, quebra);
}
} // namespace

// ----------------------------------------------------------------------------------- component

void TVURiSATExtratoFortes::ImprimirExtrato(TCFe *ACFe)
{
    // The base call has to come first: executar() takes no arguments and reads CFe(), CFeCanc()
    // and LayOut() from the component. The two methods below depend on the same order.
    TVURiSATExtratoFortesClass::ImprimirExtrato(ACFe);
    executar();
}

void TVURiSATExtratoFortes::ImprimirExtratoResumido(TCFe *ACFe)
{
    TVURiSATExtratoFortesClass::ImprimirExtratoResumido(ACFe);
    executar();
}

void TVURiSATExtratoFortes::ImprimirExtratoCancelamento(TCFe *ACFe, TCFeCanc *ACFeCanc)
{
    TVURiSATExtratoFortesClass::ImprimirExtratoCancelamento(ACFe, ACFeCanc);
    executar();
}

// Chooses one output per call, in this order: file export when Filtro is set, then preview, then
// direct printing. The first one that applies returns, so an export ignores MostrarPreview.
void TVURiSATExtratoFortes::executar()
{
    // Built outside the try below, so a missing document raises an error even for an export. That
    // try covers just the layout step.
    TVURiSATExtratoFortesFr fr(*this);

    if (Filtro != TVURiSATExtratoFiltro::fiNenhum) {
        // A receipt that cannot be laid out exports nothing and raises nothing; a file that
        // cannot be written is the caller's error.
        Relatorio r;
        try {
            r = fr.Montar();
        } catch (const Exception &) {
            return;
        }
        const QString arquivo = NomeArquivo();
        if (Filtro == TVURiSATExtratoFiltro::fiHTML) {
            QFile f(arquivo);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(arquivo, f.errorString()));
            // The size is compared in UTF-8 bytes, not characters, since write() returns bytes.
            // flush() is part of the test because QFile buffers, and a full disk may show up only
            // when the buffer is written out.
            const QByteArray html = r.html(fr.Titulo()).toUtf8();
            if (f.write(html) != html.size() || !f.flush())
                throw EInOutError(QStringLiteral("Falha ao gravar o arquivo \"%1\": %2").arg(arquivo, f.errorString()));
            return;
        }
        {
            // Trial open in its own block: QPdfWriter's constructor reports no failure, while
            // QFile gives an error text for the message. The block closes the file before the
            // writer opens the same path. An existing file is already emptied at this point.
            QFile teste(arquivo);
            if (!teste.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EInOutError(
                    QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(arquivo, teste.errorString()));
        }
        QPdfWriter pdf(arquivo);
        // Affects sharpness, not size: desenhar() scales by the device resolution, so at 300 dpi
        // one report pixel becomes 300 / 96 = 3.125 device pixels.
        pdf.setResolution(300);
        pdf.setTitle(fr.Titulo());
        pdf.setCreator(SoftwareHouse);
        fr.Desenhar(pdf, r);
        return;
    }

    const Relatorio r = fr.Montar();
    // Captures copies of the report object and of the laid-out elements, so a preview may call it
    // again after executar() has returned. The copy of fr still refers to the component, and
    // painting reads the margins, roll width and documents from it, so these must stay alive and
    // unchanged while the preview can paint.
    auto pintar = [fr, r](QPrinter *printer) {
        if (printer)
            fr.Desenhar(*printer, r);
    };

    if (MostrarPreview) {
        if (!OnPreview)
            throw Exception(QStringLiteral("Visualização do extrato não disponível"));
        OnPreview(fr.Titulo(), pintar);
        return;
    }

    QPrinter printer(QPrinter::HighResolution);
    if (!PrinterName().isEmpty()) {
        // The name is looked up first so that a misspelt or removed printer ends in a clear
        // message before any job is started.
        if (QPrinterInfo::printerInfo(PrinterName()).isNull())
            throw Exception(QStringLiteral("Impressora \"%1\" não encontrada").arg(PrinterName()));
        printer.setPrinterName(PrinterName());
    } else if (QPrinterInfo::defaultPrinter().isNull()) {
        throw Exception(QStringLiteral("Nenhuma impressora padrão definida"));
    }
    printer.setDocName(fr.Titulo());
    // Zero or a negative NumCopias still prints one copy.
    printer.setCopyCount(qMax(1, NumCopias));
    // With MostrarSetup set but no OnSetup handler, printing goes on without a dialog. The handler
    // gets the printer after name, title and copies are set, so its changes have the last word.
    if (MostrarSetup && OnSetup && !OnSetup(printer))
        return;
    fr.Desenhar(printer, r);
}

// ------------------------------------------------------------------------------------- report

TVURiSATExtratoFortesFr::TVURiSATExtratoFortesFr(TVURiSATExtratoFortes &owner) : m_owner(owner)
{
    if (!owner.CFe())
        throw Exception(QStringLiteral("Componente VURiSAT não atribuído"));
    m_cancelamento = owner.LayOut() == TVURiSATExtratoLayOut::lCancelamento;
    m_resumido = owner.LayOut() == TVURiSATExtratoLayOut::lResumido;
    if (m_cancelamento && !owner.CFeCanc())
        throw Exception(QStringLiteral("Componente VURiSAT não atribuído"));
}

QString TVURiSATExtratoFortesFr::Titulo() const
{
    return m_cancelamento ? QStringLiteral("CFeCan: ") + chaveEmGrupos(m_owner.CFeCanc()->infCFe.ID)
                          : QStringLiteral("CFe: ") + chaveEmGrupos(m_owner.CFe()->infCFe.ID);
}

// Pixels to whole millimetres, rounded to nearest: the default 302 pixels come to about 79.9 and
// give 80.
int TVURiSATExtratoFortesFr::LarguraPapelMM() const
{
    return int(std::lround(m_owner.LarguraBobina / ExtratoPagina::kPixelsPorMM));
}

// Estimates the paper length from fixed band heights, not from the laid-out text. A sale with 3
// items gives 3 * 2 * 204 + 264 + 331 + 84 = 1903 pixels, about 504 mm, plus 50 mm of slack = 554
// mm. A receipt that turns out longer is continued on another page by paginar().
int TVURiSATExtratoFortesFr::AlturaPapelMM() const
{
    qint64 p;
    if (m_cancelamento) {
        p = kAlturaCabecalhoCan + kAlturaDadosCancelado + kAlturaCanRodape;
        if (m_owner.CFe()->ide.tpAmb == taHomologacao)
            p += kAlturaTeste;
    } else {
        // Widened to 64 bits before multiplying, so a large item count cannot overflow int before
        // the clamp below. With these heights 28 items give 3252 mm, and from 29 items on the
        // length stays at the 3276 mm limit.
        p = qint64(m_owner.CFe()->Det.Count()) * 2 * kAlturaItem + kAlturaCabecalho + kAlturaRodape +
            kAlturaObsContrib;
    }
    const qint64 mm = std::llround(p / ExtratoPagina::kPixelsPorMM) + 50;
    return int(std::clamp<qint64>(mm, kAlturaMinimaMM, kAlturaMaximaMM));
}

int TVURiSATExtratoFortesFr::Desenhar(QPagedPaintDevice &dev, const Relatorio &r) const
{
    const TVURiSATExtratoMargem &m = m_owner.Margens;
    return r.desenhar(dev, LarguraPapelMM(), AlturaPapelMM(), QMarginsF(m.Esquerda, m.Topo, m.Direita, m.Fundo));
}

// The strip is the roll width less the side margins: 302 pixels with 5 mm on each side leave about
// 264. The floor of 60 keeps the width positive when the margins eat up the roll. Top and bottom
// margins play no part here, since desenhar() takes them off the page height.
Relatorio TVURiSATExtratoFortesFr::Montar() const
{
    const TVURiSATExtratoMargem &m = m_owner.Margens;
    const qreal largura = m_owner.LarguraBobina - (m.Esquerda + m.Direita) * ExtratoPagina::kPixelsPorMM;
    Relatorio r(qMax<qreal>(60, largura));
    if (m_cancelamento)
        montarCancelamento(r);
    else
        montarVenda(r);
    return r;
}

// Issuer header shared by the sale and the cancellation. A null logo adds nothing, and optional
// parts bring their own separators, so an absent number or complement leaves no stray comma or
// dash.
void TVURiSATExtratoFortesFr::cliche(Relatorio &r) const
{
    const TCFe &cfe = *m_owner.CFe();
    const TEmit &e = cfe.Emit;
    const TenderEmit &end = e.EnderEmit;
    r.imagem(m_owner.PictureLogo(), 60);
    r.texto(e.xFant, 16, true);
    r.texto(e.xNome, 9);
    QString l1 = end.xLgr;
    if (!end.nro.isEmpty())
        l1 += QStringLiteral(", ") + end.nro;
    if (!end.xCpl.isEmpty())
        l1 += QStringLiteral(" - ") + end.xCpl;
    // Collected in a list and joined, so the dash appears just between parts that exist. A CEP of
    // 0 counts as not filled in.
    QStringList l2;
    if (!end.xBairro.isEmpty())
        l2 << end.xBairro;
    if (!end.xMun.isEmpty())
        l2 << end.xMun;
    if (end.CEP != 0)
        l2 << formatarCEP(end.CEP);
    r.texto(l1 + QLatin1Char('\n') + l2.join(QStringLiteral(" - ")), 9);
    QString doc = QStringLiteral("CNPJ:") + e.CNPJ;
    if (!e.IE.isEmpty())
        doc += QStringLiteral(" IE:") + e.IE;
    if (!e.IM.isEmpty())
        doc += QStringLiteral(" IM:") + e.IM;
    r.texto(doc);
    r.regra();
}

// Marks a receipt issued in the test environment. The empty texts are real blank rows, as an empty
// cell still takes one line of height. Wrapping is off for the rows of signs, so on paper a narrow
// strip cuts them instead of breaking them into more lines.
void TVURiSATExtratoFortesFr::teste(Relatorio &r) const
{
    r.texto(QString());
    r.texto(QStringLiteral("= T E S T E ="));
    r.texto(QString());
    for (int i = 0; i < 3; ++i)
        r.texto(QString(45, QLatin1Char('>')), 11, false, Qt::AlignHCenter, false);
}

void TVURiSATExtratoFortesFr::consumidor(Relatorio &r) const
{
    const TDest &d = m_owner.CFe()->Dest;
    if (!d.CNPJCPF.isEmpty())
        r.texto(QStringLiteral("CPF/CNPJ Consumidor: ") + formatarCNPJouCPF(d.CNPJCPF));
    if (!d.xNome.trimmed().isEmpty())
        r.texto(QStringLiteral("Razão Social/Nome: ") + d.xNome);
}

// Prints the SAT number, date, key, bars and QR code of one document. The values come as
// parameters because the cancellation calls it twice, once for the cancelled sale and once for the
// cancellation itself.
void TVURiSATExtratoFortesFr::identificacao(Relatorio &r, int nserieSAT, const QDateTime &dh, const QString &id,
                                            const QString &qr, int alturaQr) const
{
    const qreal meio = r.largura() / 2;
    // Two cells of half a strip: the label ends at the middle and the bold number starts there, so
    // the pair looks centred whatever the number's length.
    r.linha({celula(QStringLiteral("SAT N°: "), 0, meio, 11, Qt::AlignRight),
             celula(QString::number(nserieSAT), meio, meio, 11, Qt::AlignLeft, false, true)});
    r.texto(dataHora(dh));
    r.texto(chaveEmGrupos(id), 9);
    // The key as two subset-C symbols; a key that is not 44 digits cannot be drawn as bars.
    const QString digitos = soNumeros(id);
    // Comparing with id matters as much as the length: an id with 44 digits plus other characters
    // would pass the size test, but mid() would then cut it in the wrong places. Subset C packs
    // digits in pairs, and 44 splits into two even halves of 22.
    if (digitos.size() == 44 && digitos == id) {
        r.code128C(id.mid(0, 22), 26);
        r.code128C(id.mid(22, 22), 26);
    }
    r.espaco(17);
    if (m_owner.ImprimeQRCode)
        r.qrCode(qr.toUtf8(), alturaQr);
}

// MsgAppQRCode is added without a test, so an empty message still takes a blank row, whereas an
// empty SoftwareHouse or Site takes no space.
void TVURiSATExtratoFortesFr::rodapeTextos(Relatorio &r) const
{
    r.texto(m_owner.MsgAppQRCode, 9);
    if (!m_owner.SoftwareHouse.isEmpty())
        r.texto(m_owner.SoftwareHouse, 8);
    if (!m_owner.Site.isEmpty())
        r.texto(m_owner.Site, 8);
    r.espaco(m_owner.EspacoFinal);
}

// The notes come back as a list so the caller prints one row each. The Simples Nacional sentence
// depends on the issuer's tax regime and follows the notes carried by the document.
QStringList TVURiSATExtratoFortesFr::notasFisco() const
{
    const TCFe &cfe = *m_owner.CFe();
    QStringList notas;
    for (const TobsFiscoCollectionItem &o : cfe.InfAdic.obsFisco)
        notas << o.xCampo + QLatin1Char('-') + o.xTexto;
    if (cfe.Emit.cRegTrib == RTSimplesNacional)
        notas << QStringLiteral("ICMS a ser recolhido conforme LC 123/2006 - Simples Nacional");
    return notas;
}

// Elements print in the order they are added here. setBanda() labels the elements that follow
// until its next call; the label does not influence painting, paging or the HTML. The short
// receipt skips the items, subtotal, discounts and surcharges and joins again at the total.
void TVURiSATExtratoFortesFr::montarVenda(Relatorio &r) const
{
    const TCFe &cfe = *m_owner.CFe();
    const bool teste = cfe.ide.tpAmb == taHomologacao;

    r.setBanda(QStringLiteral("rlbDadosCliche"));
    cliche(r);
    r.setBanda(QStringLiteral("rlbNumExtrato"));
    r.texto(QStringLiteral("Extrato N°: ") + (teste ? QStringLiteral("000000") : QString::number(cfe.ide.nCFe)), 11, true);
    r.texto(QStringLiteral("CUPOM FISCAL ELETRÔNICO - SAT"), 11, true);
    if (!m_owner.Aviso.isEmpty())
        r.texto(m_owner.Aviso, 11, true);
    if (teste) {
        r.setBanda(QStringLiteral("rlbTeste"));
        // The local bool hides the member function of the same name, so this-> is needed for the
        // call to compile.
        this->teste(r);
    }
    r.setBanda(QStringLiteral("rlbConsumidor"));
    r.regra();
    consumidor(r);

    if (!m_resumido) {
        r.setBanda(QStringLiteral("rlbLegenda"));
        r.regra();
        r.texto(QStringLiteral("#|COD|DESC|QTD|UN| VL UN R$|(VLTR R$)*| VL ITEM R$"), 9);
        r.regra();
        const qreal direita = 44;
        // Columns of an item row: 18 pixels for the number, the text in the middle, 44 for the
        // value. On a 264-pixel strip meio is 202, so the text runs from 20 to 220 and the value
        // from 220 to 264. The floor of 40 keeps a text column on very narrow strips, at the
        // expense of the value column.
        const qreal meio = qMax<qreal>(40, r.largura() - 18 - direita);
        for (const TDetCollectionItem &det : cfe.Det) {
            const TProd &p = det.Prod;
            r.setBanda(QStringLiteral("rlbDetItem"));
            // Code, description, quantity, unit and unit price share one wrapping cell, so a long
            // description makes the row taller and does not run into the value. Fuel uses a fixed
            // three-decimal price mask in place of the configured one.
            QString texto = p.cProd.trimmed() + QLatin1Char(' ') + p.xProd.trimmed() + QLatin1Char(' ') +
                            valor(p.qCom, m_owner.Mask_qCom) + QLatin1Char(' ') + p.uCom.trimmed() + QStringLiteral(" X ") +
                            valor(p.vUnCom, p.EhCombustivel ? QStringLiteral(",0.000") : m_owner.Mask_vUnCom) +
                            QLatin1Char(' ');
            // The amount in brackets is the item's approximate tax, the column the legend marks
            // with an asterisk; the footnote near the end explains it.
            if (det.Imposto.vItem12741 > Currency())
                texto += QLatin1Char('(') + valor(det.Imposto.vItem12741) + QStringLiteral(") ");
            // A two-pixel gap keeps the number off the code beside it.
            r.linha({celula(numeroItem(det.nItem), 0, 18, 9, Qt::AlignLeft),
                     celula(texto, 20, meio - 2, 9, Qt::AlignLeft, true),
                     celula(valor(p.vProd), 18 + meio, r.largura() - 18 - meio, 9, Qt::AlignRight)});
            // The amount is stored as a positive number and the mask supplies the minus sign. A
            // product value of 10.00 with a discount of 1.50 leaves a net value of 8.50 on the
            // second row.
            if (p.vDesc > Currency()) {
                r.setBanda(QStringLiteral("rlbDescItem"));
                r.rotuloValor(QStringLiteral("Desconto"), valor(p.vDesc, QStringLiteral("-,0.00")), 9);
                r.rotuloValor(QStringLiteral("Valor Líquido"), valor(p.vProd - p.vDesc), 9);
            }
            if (p.vOutro > Currency()) {
                r.setBanda(QStringLiteral("rlbOutroItem"));
                r.rotuloValor(QStringLiteral("Acréscimo"), valor(p.vOutro, QStringLiteral("+,0.00")), 9);
                r.rotuloValor(QStringLiteral("Valor Líquido"), valor(p.vProd + p.vOutro), 9);
            }
            const TISSQN &iss = det.Imposto.ISSQN;
            if (iss.vDeducISSQN > Currency()) {
                r.setBanda(QStringLiteral("rlbDeducISSQN"));
                r.rotuloValor(QStringLiteral("Dedução para ISSQN"), valor(iss.vDeducISSQN, QStringLiteral("-,0.00")), 9);
                r.rotuloValor(QStringLiteral("Base de cálculo ISSQN"), valor(iss.vBC), 9);
            }
        }
        r.setBanda(QStringLiteral("rlbGap"));
        r.espaco(10);

        // Adds the discount carried in the ICMS totals to the one given on the subtotal: 1.00 and
        // 2.00 print as a single 3.00. Surcharges are summed the same way. The subtotal row
        // appears only if one of the sums is positive, as otherwise it would add nothing to the
        // total.
        const Currency D = cfe.Total.ICMSTot.vDesc + cfe.Total.DescAcrEntr.vDescSubtot;
        const Currency A = cfe.Total.ICMSTot.vOutro + cfe.Total.DescAcrEntr.vAcresSubtot;
        if (D > Currency() || A > Currency()) {
            r.setBanda(QStringLiteral("rlbSubTotal"));
            r.rotuloValor(QStringLiteral("Subtotal"), valor(cfe.Total.ICMSTot.vProd));
        }
        if (D > Currency()) {
            r.setBanda(QStringLiteral("rlbDescontos"));
            r.rotuloValor(QStringLiteral("Descontos"), valor(D));
        }
        if (A > Currency()) {
            r.setBanda(QStringLiteral("rlbAcrescimos"));
            r.rotuloValor(QStringLiteral("Acréscimos"), valor(A));
        }
    }

    r.setBanda(QStringLiteral("rlbTotal"));
    r.rotuloValor(QStringLiteral("TOTAL R$"), valor(cfe.Total.vCFe), 13, true, true);
    r.setBanda(QStringLiteral("rlbPagamento"));
    for (const TMPCollectionItem &mp : cfe.Pagto)
        r.rotuloValor(CodigoMPToDescricao(mp.cMP), valor(mp.vMP));
    if (cfe.Pagto.vTroco > Currency()) {
        r.setBanda(QStringLiteral("rlbTroco"));
        r.rotuloValor(QStringLiteral("Troco R$"), valor(cfe.Pagto.vTroco), 13);
    }
    r.setBanda(QStringLiteral("rlbObsFisco"));
    for (const QString &n : notasFisco())
        r.texto(n, 9, false, Qt::AlignLeft);

    const TEntrega &ent = cfe.Entrega;
    // Tests the trimmed parts together, so an address made of blanks prints no delivery section.
    // Any one filled part is enough to print it.
    if (!(ent.xLgr.trimmed() + ent.nro.trimmed() + ent.xCpl.trimmed() + ent.xBairro.trimmed() + ent.xMun.trimmed())
             .isEmpty()) {
        r.setBanda(QStringLiteral("rlDadosEntrega"));
        r.regra();
        r.texto(QStringLiteral("DADOS PARA ENTREGA"));
        QString endereco = ent.xLgr;
        if (!ent.nro.isEmpty())
            endereco += QStringLiteral(", ") + ent.nro;
        for (const QString &parte : {ent.xCpl, ent.xBairro, ent.xMun})
            if (!parte.isEmpty())
                endereco += QStringLiteral(" - ") + parte;
        r.linha({celula(QStringLiteral("Endereço:"), 0, 60, 9, Qt::AlignLeft),
                 celula(endereco, 60, r.largura() - 60, 9, Qt::AlignLeft, true)});
        if (!cfe.Dest.xNome.isEmpty())
            r.linha({celula(QStringLiteral("Destinatário:"), 0, 60, 9, Qt::AlignLeft),
                     celula(cfe.Dest.xNome, 60, r.largura() - 60, 9, Qt::AlignLeft, true)});
    }

    if (!cfe.InfAdic.infCpl.isEmpty() || cfe.Total.vCFeLei12741 > Currency()) {
        r.setBanda(QStringLiteral("rlObsContrib"));
        r.regra();
        r.texto(QStringLiteral("OBSERVAÇÕES DO CONTRIBUINTE"));
        // Works on a copy because the document is const here. Each semicolon becomes a line break,
        // so "A;B" prints on two rows.
        if (!cfe.InfAdic.infCpl.isEmpty())
            r.texto(QString(cfe.InfAdic.infCpl).replace(QLatin1Char(';'), QLatin1Char('\n')), 9, false, Qt::AlignLeft);
        if (cfe.Total.vCFeLei12741 > Currency()) {
            r.rotuloValor(QStringLiteral("Valor aproximado dos Tributos deste Cupom"), valor(cfe.Total.vCFeLei12741),
                          11, true);
            r.texto(QStringLiteral("(Conforme Lei Fed. 12.741/2012)"), 11, false, Qt::AlignLeft);
            // The short receipt has no item legend, so there is no asterisk for this note to
            // explain.
            if (!m_resumido)
                r.texto(QStringLiteral("* Valor Aproximado dos Tributos dos Itens"), 9, false, Qt::AlignLeft);
        }
    }

    r.setBanda(QStringLiteral("rlbRodape"));
    r.regraPontilhada();
    // Key, date, total, consumer document and signature all come from the sale being printed, so
    // the QR code agrees with the text around it.
    identificacao(r, cfe.ide.nserieSAT, cfe.ide.DataHora(), cfe.infCFe.ID,
                  TVURiSATExtratoClass::CalcularConteudoQRCode(cfe.infCFe.ID, cfe.ide.DataHora(),
                                                               cfe.Total.vCFe.toDouble(), cfe.Dest.CNPJCPF.trimmed(),
                                                               cfe.ide.assinaturaQRCODE),
                  150);
    rodapeTextos(r);
    r.regraPontilhada();
}

// Both documents appear: first the cancelled sale with its total, key and QR code, then the
// cancellation with its own. The number in the heading belongs to the cancellation, while the test
// mark follows the environment of the sale.
void TVURiSATExtratoFortesFr::montarCancelamento(Relatorio &r) const
{
    const TCFe &cfe = *m_owner.CFe();
    const TCFeCanc &canc = *m_owner.CFeCanc();
    const bool teste = cfe.ide.tpAmb == taHomologacao;

    r.setBanda(QStringLiteral("rlbCabecalhoCan"));
    cliche(r);
    r.texto(QStringLiteral("Extrato N°: ") + (teste ? QStringLiteral("000000") : QString::number(canc.ide.nCFe)), 11,
            true);
    r.texto(QStringLiteral("CUPOM FISCAL ELETRÔNICO - SAT"), 11, true);
    r.texto(QStringLiteral("CANCELAMENTO"), 11, true);
    if (teste) {
        r.setBanda(QStringLiteral("rlbTesteCan"));
        this->teste(r);
    }

    r.setBanda(QStringLiteral("rlbDadosCupomCancelado"));
    r.regra();
    r.texto(QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO"), 9, true);
    consumidor(r);
    r.rotuloValor(QStringLiteral("TOTAL R$"), valor(cfe.Total.vCFe), 11, true, true);

    r.setBanda(QStringLiteral("rlbCanRodape"));
    r.regra();
    // The sale's own key and signature go in this first block and the cancellation's in the
    // second. This QR code gets a box of 133 pixels against 150 for the second.
    identificacao(r, cfe.ide.nserieSAT, cfe.ide.DataHora(), cfe.infCFe.ID,
                  TVURiSATExtratoClass::CalcularConteudoQRCode(cfe.infCFe.ID, cfe.ide.DataHora(),
                                                               cfe.Total.vCFe.toDouble(), cfe.Dest.CNPJCPF.trimmed(),
                                                               cfe.ide.assinaturaQRCODE),
                  133);
    r.espaco(17);
    r.regra();
    r.texto(QStringLiteral("DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO"), 8, true);
    identificacao(r, canc.ide.nserieSAT, canc.ide.DataHora(), canc.infCFe.ID,
                  TVURiSATExtratoClass::CalcularConteudoQRCode(canc.infCFe.ID, canc.ide.DataHora(),
                                                               canc.Total.vCFe.toDouble(), canc.Dest.CNPJCPF.trimmed(),
                                                               canc.ide.assinaturaQRCODE),
                  150);
    rodapeTextos(r);
}
