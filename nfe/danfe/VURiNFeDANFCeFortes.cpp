/*
 * Turns an NFC-e document into a narrow receipt and delivers it as a PDF file or as a CUPS job.
 * Montar lays the note out as a sequence of named bands; pdf() calls it, sizes the page from the
 * result and paints it into memory, and both print paths take their bytes from there. Each layout
 * run starts FAvisos afresh, and a finished print leaves its file path or queue name in
 * FUltimoDestino. The settings are read while the layout is built, so they have to be in place
 * before a print call.
 */
#include "nfe/danfe/VURiNFeDANFCeFortes.h"

#include "dfe/fdocAuxiliar.h"
#include "dfe/fdocConversao.h"
#include "nfe/model/VURiNFeNotasFiscais.h"
#include "platform/ArquivoPrivado.h"
#include "platform/CupsRawJob.h"
#include "platform/FormatBR.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPdfWriter>

#include <cmath>

using ExtratoPagina::Celula;
using ExtratoPagina::Relatorio;

namespace {

// Designed heights (report pixels) of the bands that size the page.
constexpr int kItem = 24, kCabecalho = 106, kRodape = 209, kLegenda = 12, kPagamento = 12, kMensagem = 82,
              kConsumidor = 36, kSubDetalhe = 80;

using ExtratoPagina::celula;

// Title from `x`, value right-aligned about 16 pixels before the right edge.
void duasColunas(Relatorio &r, const QString &titulo, const QString &valor, qreal x, int tamanho, bool negrito)
{
    // Both cells take the same range, x to 260 (276 - 16), one aligned left and the other right,
    // so they share a line without a fixed split between them.
    const qreal fim = TVURiNFeDANFCeFortes::kLarguraConteudo - 16;
    r.linha({celula(titulo, x, fim - x, tamanho, Qt::AlignLeft, negrito),
             celula(valor, x, fim - x, tamanho, Qt::AlignRight, negrito)});
}

QString digitos(const QString &s) { return ExtraiDigitos(s); }

// Leading zeros are put back before the mask is cut: 1234567000195 has 13 digits, is padded to
// 01234567000195 and comes out as 01.234.567/0001-95.
QString comoCNPJ(const QString &doc)
{
    const QString d = digitos(doc).rightJustified(14, QLatin1Char('0'));
    return d.left(2) + QLatin1Char('.') + d.mid(2, 3) + QLatin1Char('.') + d.mid(5, 3) + QLatin1Char('/') +
           d.mid(8, 4) + QLatin1Char('-') + d.mid(12, 2);
}

QString comoCPF(const QString &doc)
{
    const QString d = digitos(doc).rightJustified(11, QLatin1Char('0'));
    return d.left(3) + QLatin1Char('.') + d.mid(3, 3) + QLatin1Char('.') + d.mid(6, 3) + QLatin1Char('-') + d.mid(9, 2);
}

// Left-padded (or cut) to a width.
QString aDireita(const QString &s, int w) { return s.size() > w ? s.left(w) : s.rightJustified(w, QLatin1Char(' ')); }

// An odd remainder goes to the right: "UN" in 5 columns leaves 3 spaces, 1 before and 2 after. A
// text as long as the width or longer is cut to it.
QString centrado(const QString &s, int w)
{
    if (s.size() >= w)
        return s.left(w);
    const int falta = w - int(s.size());
    return QString(falta / 2, QLatin1Char(' ')) + s + QString(falta - falta / 2, QLatin1Char(' '));
}

QString dataHora(const QDateTime &dh)
{
    if (!dh.isValid())
        return QString();
    QString t = DateToStr(dh.date());
    // Midnight is taken as a date without a time of day, so only the date is printed.
    if (dh.time() != QTime(0, 0))
        t += QLatin1Char(' ') + TimeToStr(dh.time());
    return t;
}

// Drops everything but digits and splits the rest in fours, so a 44-digit access key comes out as
// eleven groups. A last group may be shorter.
QString chaveEmGrupos(const QString &chave)
{
    const QString d = digitos(chave);
    QStringList g;
    for (int i = 0; i < d.size(); i += 4)
        g << d.mid(i, 4);
    return g.join(QLatin1Char(' '));
}

} // namespace

// --- settings and formatting -------------------------------------------------------------------

QString TVURiNFeDANFCeFortes::PathPDF() const
{
    return FPathPDF.trimmed().isEmpty() ? QString() : FPathPDF;
}

void TVURiNFeDANFCeFortes::setPathPDF(const QString &v)
{
    if (v.trimmed().isEmpty())
        return;
    FPathPDF = v;
    // A backslash is accepted as the closing separator too, so a path written the Windows way does
    // not get a second one.
    if (!FPathPDF.endsWith(QLatin1Char('/')) && !FPathPDF.endsWith(QLatin1Char('\\')))
        FPathPDF += QLatin1Char('/');
}

QString TVURiNFeDANFCeFortes::FormatarMascara(const QString &mascara, double valor)
{
    return FormatFloat(mascara.isEmpty() ? QStringLiteral(",0.00") : mascara, valor, FormatBR());
}

QString TVURiNFeDANFCeFortes::Dinheiro(double valor)
{
    return FormatarMascara(QStringLiteral(",0.00"), valor);
}

namespace {
// Three decimals give ",0.000"; zero decimals give "0", which leaves out the thousands separator
// as well.
QString mascaraDeCasas(int n)
{
    return n == 0 ? QStringLiteral("0") : QStringLiteral(",0.") + QString(n, QLatin1Char('0'));
}
} // namespace

QString TVURiNFeDANFCeFortes::FormatQuantidade(double dValor, bool dForcarDecimais) const
{
    // Measured from the floor, the fraction is never negative: -1.25 has floor -2 and fraction
    // 0.75, so negative values with decimals are recognised too.
    const double frac = dValor - std::floor(dValor);
    if (dForcarDecimais || frac > 0)
        return FormatarMascara(CasasDecimais.Formato == tdetInteger ? mascaraDeCasas(CasasDecimais.qCom())
                                                                    : CasasDecimais.Mask_qCom,
                               dValor);
    // Reached for whole numbers when decimals are not forced: 3 prints as "3" and not as "3,00".
    return FloatToStr(dValor, FormatBR());
}

QString TVURiNFeDANFCeFortes::FormatValorUnitario(double dValor) const
{
    return FormatarMascara(CasasDecimais.Formato == tdetInteger ? mascaraDeCasas(CasasDecimais.vUnCom())
                                                                : CasasDecimais.Mask_vUnCom,
                           dValor);
}

QString TVURiNFeDANFCeFortes::ManterCodigo(const QString &scEAN, const QString &scProd) const
{
    // The && binds before the ?:, so scEAN is taken when it is filled and the setting asks for it;
    // in the other cases scProd is used.
    return !scEAN.isEmpty() && UsaCodigoEanImpressao ? scEAN.trimmed() : scProd.trimmed();
}

// --- layout ------------------------------------------------------------------------------------

int TVURiNFeDANFCeFortes::AlturaPaginaMM(int nItens)
{
    // Adds up pixels: 29.4 for each item, cut to a whole number, plus 537 for the fixed bands.
    // With 18 items that is 529 + 537 = 1066.
    const qint64 s = qint64(std::trunc((kItem + 5.4) * nItens)) + kCabecalho + kRodape + kLegenda + kPagamento +
                     kMensagem + kConsumidor + kSubDetalhe;
    // At 3.75 pixels per millimetre, 1066 pixels give 284, and 20 more make 304. Up to 17 items
    // the result stays below 300 (296 for 17) and the minimum applies.
    return int(std::max<qint64>(300, qint64(std::trunc(s / 3.75)) + 20));
}

int TVURiNFeDANFCeFortes::AlturaPapelMM(const TNFe &nfe, const Relatorio &r) const
{
    const int desenhada = AlturaPaginaMM(nfe.Det.Count());
    // Bands that grew with their texts (long observations, many payments) lengthen the page
    // instead of spilling onto a second one.
    const qreal precisa = r.alturaTotal() / ExtratoPagina::kPixelsPorMM + MargemSuperior + MargemInferior;
    // Rounded up, so that a fraction of a millimetre does not leave the page shorter than its
    // bands.
    return std::max(desenhada, int(std::ceil(precisa)));
}

QString TVURiNFeDANFCeFortes::TextoQRCode(const TNFe &nfe) const
{
    // The text stored in the document comes first, so the paper shows the same code as the XML.
    // Building one needs the linked component; without it the result is empty and Montar prints no
    // code.
    if (!nfe.infNFeSupl.qrCode.trimmed().isEmpty())
        return nfe.infNFeSupl.qrCode.trimmed();
    if (!VURiNFe())
        return QString();
    // The consumer by the document's digits, as the XML carries it.
    const QString dest = !nfe.Dest.idEstrangeiro.isEmpty() ? nfe.Dest.idEstrangeiro : digitos(nfe.Dest.CNPJCPF);
    return VURiNFe()->GetURLQRCode(nfe.Ide.cUF, nfe.Ide.tpAmb, digitos(nfe.infNFe.ID), dest, nfe.Ide.dEmi,
                                   nfe.Total.ICMSTot.vNF, nfe.Total.ICMSTot.vICMS, nfe.signature.DigestValue,
                                   nfe.infNFe.Versao(), !nfe.Dest.idEstrangeiro.isEmpty());
}

Relatorio TVURiNFeDANFCeFortes::Montar(const TNFe &nfe)
{
    // Warnings belong to one layout run, so a caller has to read Avisos() before the next one.
    FAvisos.clear();
    Relatorio r(kLarguraConteudo);
    const qreal L = kLarguraConteudo;

    // Header: logo, trade name, legal name with CNPJ, address.
    r.setBanda(QStringLiteral("rlbDadosCliche"));
    if (!Logo.trimmed().isEmpty()) {
        QImageReader leitor(Logo);
        // The file is looked for before it is read so that a missing logo and an unreadable one
        // get different warnings. Either way the receipt goes on without the picture.
        const QImage img = QFileInfo(Logo).isFile() ? leitor.read() : QImage();
        if (img.isNull()) {
            FAvisos << (QFileInfo(Logo).isFile()
                            ? QStringLiteral("O logotipo \"%1\" não pôde ser lido (%2): o DANFE foi impresso sem ele.")
                                  .arg(Logo, leitor.errorString())
                            : QStringLiteral("O arquivo do logotipo \"%1\" não existe: o DANFE foi impresso sem ele.")
                                  .arg(Logo));
        } else {
            // The picture keeps its own size unless both target dimensions are positive and
            // expansion is off. Scaling keeps the proportions: 200 x 100 fitted into 80 x 80
            // becomes 80 x 40.
            const bool proprio = ExpandirLogoMarca || TamanhoLogoHeight <= 0 || TamanhoLogoWidth <= 0;
            r.imagem(proprio ? img : img.scaled(TamanhoLogoWidth, TamanhoLogoHeight, Qt::KeepAspectRatio),
                     proprio ? 100 : TamanhoLogoHeight);
        }
    }
    const TEmit &e = nfe.Emit;
    r.texto(e.xFant, 15, true);
    r.texto(e.xNome + QLatin1Char(' ') + comoCNPJ(e.CNPJCPF), 9);
    const TenderEmit &en = e.EnderEmit;
    QString end = en.xLgr;
    if (!en.nro.isEmpty())
        end += QStringLiteral(", ") + en.nro;
    // An empty part is skipped together with its separator, so the address shows no dashes with
    // nothing between them.
    for (const QString &p : {en.xCpl, en.xBairro, en.xMun, en.UF})
        if (!p.isEmpty())
            end += QStringLiteral(" - ") + p;
    if (en.CEP != 0) {
        // The CEP is held as a number and has lost its leading zeros: 1234567 is padded to
        // 01234567 and printed as 01234-567.
        const QString cep = QString::number(en.CEP).rightJustified(8, QLatin1Char('0'));
        end += QStringLiteral(" - ") + cep.left(5) + QLatin1Char('-') + cep.mid(5);
    }
    if (!en.fone.isEmpty())
        end += QStringLiteral(" - FONE: ") + en.fone;
    r.texto(end, 9);

    r.setBanda(QStringLiteral("rlbMsgDANFe"));
    r.texto(QStringLiteral("DOCUMENTO AUXILIAR DA NOTA FISCAL "), 11, true);
    r.texto(QStringLiteral("DE CONSUMIDOR ELETRÔNICA"), 11, true);
    if (!Aviso.isEmpty())
        r.texto(Aviso, 11, true);
    r.setBanda(QStringLiteral("rlbLegenda"));
    r.texto(QStringLiteral("    #|COD|DESC|QTD|UN| VL UN R$|(VLTR R$)*| VL ITEM R$"), 9, false, Qt::AlignLeft, false);

    // Items.
    for (int i = 0; i < nfe.Det.Count(); ++i) {
        const TDetCollectionItem &d = nfe.Det[i];
        const TProd &p = d.Prod;
        r.setBanda(QStringLiteral("rlbDetItem"));
        QString um = QString::number(p.nItem).rightJustified(3, QLatin1Char('0')) + QLatin1Char(' ') +
                     ManterCodigo(p.cEAN, p.cProd) + QLatin1Char(' ') + p.xProd.trimmed();
        // A semicolon in the additional text stands for a line break, as it does in the footer's
        // observations.
        if (!d.infAdProd.trimmed().isEmpty())
            um += QLatin1Char('-') + QString(d.infAdProd).replace(QLatin1Char(';'), QLatin1Char('\n'));
        // Fixed widths form the columns: 12 for the quantity, 5 for the unit, 3 for the cross and
        // 12 for each price, 44 characters in all. A text wider than its column is cut, so the
        // columns after it keep their place.
        const QString dois = aDireita(FormatQuantidade(p.qCom.toDouble(), true), 12) + centrado(p.uCom.trimmed(), 5) +
                             QStringLiteral(" X ") + aDireita(FormatValorUnitario(p.vUnCom), 12) +
                             aDireita(Dinheiro(p.vProd.toDouble()), 12);
        r.texto(um + QLatin1Char('\n') + dois, 9, true, Qt::AlignLeft, true);
        if (!ImprimeDescAcrescItem)
            continue;
        // Gross value plus surcharge less discount: 10.00 with 0.50 added and 1.00 taken off gives
        // 9.50.
        const double liquido = p.vProd.toDouble() + p.vOutro.toDouble() - p.vDesc.toDouble();
        if (p.vDesc > Currency()) {
            r.setBanda(QStringLiteral("rlbDescItem"));
            duasColunas(r, QStringLiteral("Desconto"), FormatarMascara(QStringLiteral("-,0.00"), p.vDesc.toDouble()), 18, 8,
                        false);
            // With both a discount and a surcharge the net value waits for the surcharge band
            // below, so it is printed once, after both.
            if (!(p.vOutro > Currency()))
                duasColunas(r, QStringLiteral("Valor Líquido"), Dinheiro(liquido), 18, 8, false);
        }
        if (p.vOutro > Currency()) {
            r.setBanda(QStringLiteral("rlbOutroItem"));
            duasColunas(r, QStringLiteral("Acréscimo"), FormatarMascara(QStringLiteral("+,0.00"), p.vOutro.toDouble()),
                        18, 8, false);
            duasColunas(r, QStringLiteral("Valor Líquido"), Dinheiro(liquido), 18, 8, false);
        }
    }
    r.setBanda(QStringLiteral("rlbGap"));
    r.espaco(2);

    // Totals and payments.
    r.setBanda(QStringLiteral("rlbTotal"));
    duasColunas(r, QStringLiteral("QTD. TOTAL DE ITENS"),
                QString::number(nfe.Det.Count() % 1000).rightJustified(3, QLatin1Char('0')), 8, 9, true);
    duasColunas(r, QStringLiteral("VALOR TOTAL R$"), Dinheiro(nfe.Total.ICMSTot.vNF.toDouble()), 8, 9, true);
    duasColunas(r, QStringLiteral("FORMA DE PAGAMENTO"), QStringLiteral("Valor Pago"), 8, 9, true);
    r.setBanda(QStringLiteral("rlbPagamento"));
    // The amounts handed over; the change is the document's own when it carries one.
    dec4 trocoDoDocumento;
    for (int i = 0; i < nfe.pag.Count(); ++i) {
        duasColunas(r, FormaPagamentoToDescricao(nfe.pag[i].tPag), Dinheiro(nfe.pag[i].vPag.toDouble()), 8, 9, false);
        trocoDoDocumento = trocoDoDocumento + nfe.pag[i].vTroco;
    }
    // The change is the sum over the payment groups; when that is above zero it wins over the
    // vTroco set by the caller. With neither above zero the band is left out.
    const double troco = trocoDoDocumento > dec4() ? trocoDoDocumento.toDouble() : vTroco.toDouble();
    if (troco > 0) {
        r.setBanda(QStringLiteral("rlbTroco"));
        duasColunas(r, QStringLiteral("Troco R$"), Dinheiro(troco), 8, 9, false);
    }

    // Fiscal message, number, issue, consultation, key, protocol, cancellation.
    r.setBanda(QStringLiteral("rlbMensagemFiscal"));
    const bool homologacao = nfe.Ide.tpAmb == taHomologacao;
    const bool normal = nfe.Ide.tpEmis == teNormal;
    QString msg;
    // Of the four combinations only production with normal issue leaves msg empty and prints no
    // line. In homologation the contingency is told within the same text.
    if (homologacao)
        msg = normal ? QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL")
                     : QStringLiteral("EMITIDA EM CONTINGÊNCIA - AMB. HOMOLOG. SEM VALOR FISCAL");
    else if (!normal)
        msg = QStringLiteral("EMITIDA EM CONTINGÊNCIA");
    if (!msg.isEmpty())
        r.texto(msg, 9, true);
    r.texto(QStringLiteral("Número ") + QString::number(nfe.Ide.nNF).rightJustified(9, QLatin1Char('0')) +
                QStringLiteral(" - Série ") + QString::number(nfe.Ide.serie).rightJustified(3, QLatin1Char('0')),
            9, true);
    r.texto(QStringLiteral("Emissão ") + DateTimeToStr(nfe.Ide.dEmi) + QStringLiteral(" - Via ") +
                (ViaConsumidor ? QStringLiteral("Consumidor") : QStringLiteral("Estabelecimento")),
            9, true);
    const QString consulta = VURiNFe() ? VURiNFe()->GetURLConsultaNFCe(nfe.Ide.cUF, nfe.Ide.tpAmb) : QString();
    r.texto(QStringLiteral("Consulte pela Chave de Acesso em ") + consulta, 9, true);
    // With normal issue and no status stored, the red notice takes the place of the access key, so
    // the paper does not pass for an authorised note. In contingency the key is printed even
    // without a status.
    if (normal && nfe.procNFe.cStat == 0) {
        Celula c = celula(QStringLiteral("NFC-E NÃO ENVIADA PARA SEFAZ"), 0, 0, 9, Qt::AlignHCenter, true);
        c.cor = Qt::red;
        r.linha({c});
    } else {
        r.texto(chaveEmGrupos(nfe.infNFe.ID), 9, true);
    }
    if (!nfe.procNFe.nProt.trimmed().isEmpty())
        r.texto(QStringLiteral("Protocolo de Autorização: ") + nfe.procNFe.nProt + QLatin1Char(' ') +
                    dataHora(nfe.procNFe.dhRecbto),
                8, true);
    if (NFeCancelada)
        r.texto(QStringLiteral("NFC-e CANCELADA"), 12, true);

    // Consumer.
    r.setBanda(QStringLiteral("rlbConsumidor"));
    const TDest &dst = nfe.Dest;
    QString cons;
    // The blank test comes first because comoCPF would pad an empty text to eleven zeros. A
    // foreign identification wins over a CPF or CNPJ, and fewer than 12 digits reads as a CPF, so
    // one that lost its leading zeros is still masked as a CPF.
    if (dst.idEstrangeiro.isEmpty() && dst.CNPJCPF.trimmed().isEmpty())
        cons = QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO");
    else if (!dst.idEstrangeiro.isEmpty())
        cons = QStringLiteral("CONSUMIDOR Id. Estrangeiro: ") + dst.idEstrangeiro + QLatin1Char(' ') + dst.xNome;
    else if (digitos(dst.CNPJCPF).size() < 12)   // by its digits: a punctuated CPF is still a CPF
        cons = QStringLiteral("CONSUMIDOR CPF: ") + comoCPF(dst.CNPJCPF) + QLatin1Char(' ') + dst.xNome;
    else
        cons = QStringLiteral("CONSUMIDOR CNPJ: ") + comoCNPJ(dst.CNPJCPF) + QLatin1Char(' ') + dst.xNome;
    r.texto(cons.trimmed(), 9, true);
    const TenderDest &ed = dst.EnderDest;
    r.texto(QStringList{ed.xLgr.trimmed(), ed.nro.trimmed(), ed.xCpl.trimmed(), ed.xBairro.trimmed(), ed.xMun.trimmed()}
                .join(QLatin1Char(' ')),
            9);

    // Footer: QR code, observations, tax burden, system.
    r.setBanda(QStringLiteral("rlbRodape"));
    const QString qr = TextoQRCode(nfe);
    if (!qr.isEmpty())
        r.qrCode(qr.toUtf8(), 137);
    QStringList obs;
    for (int i = 0; i < nfe.InfAdic.obsCont.Count(); ++i)
        obs << nfe.InfAdic.obsCont[i].xCampo + QStringLiteral(": ") + nfe.InfAdic.obsCont[i].xTexto;
    if (!nfe.InfAdic.infCpl.isEmpty())
        obs << nfe.InfAdic.infCpl;
    for (QString o : obs) {
        // Semicolons become line breaks before the trailing breaks are removed, so a text that
        // ends in ";" leaves no blank line behind it. The loop works on a copy, and the note stays
        // as it was.
        o.replace(QLatin1Char(';'), QLatin1Char('\n'));
        o.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        while (o.endsWith(QLatin1Char('\n')))
            o.chop(1);
        r.texto(o, 8, false, Qt::AlignLeft, true);
    }
    if (nfe.Total.ICMSTot.vTotTrib > Currency())
        r.texto(QStringLiteral("   Tributos Incidentes Lei Federal 12.741/12 - Total R$ ") +
                    Dinheiro(nfe.Total.ICMSTot.vTotTrib.toDouble()),
                8, false, Qt::AlignLeft, true);
    Celula s = celula(Sistema.trimmed().isEmpty() ? QStringLiteral("Palmetra") : Sistema, 0, L, 8, Qt::AlignRight, true);
    r.linha({s});
    r.espaco(38);
    return r;
}

// --- printing ----------------------------------------------------------------------------------

const TNFe &TVURiNFeDANFCeFortes::escolher(const TNFe *NFE, const char *) const
{
    // A document passed in is used as it is, without the component. Otherwise the component's
    // first note is taken, and Items throws when the list is empty. The result is a reference, so
    // its owner must outlive the print.
    if (NFE)
        return *NFE;
    if (!VURiNFe())
        throw Exception(QStringLiteral("Componente VURiNFe não atribuído"));
    return VURiNFe()->NotasFiscais().Items(0).NFe();
}

QByteArray TVURiNFeDANFCeFortes::pdf(const TNFe &nfe)
{
    // The layout comes before the writer because the page length depends on the height of the
    // finished bands.
    const Relatorio r = Montar(nfe);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the writer before bytes is examined, so it no longer holds the
        // buffer when the result is returned.
        QPdfWriter w(&buf);
        w.setResolution(300);
        w.setTitle(QStringLiteral("NFC-e ") + digitos(nfe.infNFe.ID));
        w.setCreator(Sistema.trimmed().isEmpty() ? QStringLiteral("Palmetra") : Sistema);
        try {
            r.desenhar(w, kLarguraPapelMM, AlturaPapelMM(nfe, r),
                       QMarginsF(MargemEsquerda, MargemSuperior, MargemDireita, MargemInferior));
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("O DANFE da NFC-e não pôde ser preparado: ") + e.Message());
        }
    }
    // An empty result counts as a failure, so no caller stores or prints a file of zero bytes.
    if (bytes.isEmpty())
        throw Exception(QStringLiteral("O DANFE da NFC-e não pôde ser preparado."));
    return bytes;
}

QByteArray TVURiNFeDANFCeFortes::GerarPDF(const TNFe &nfe)
{
    return pdf(nfe);
}

QString TVURiNFeDANFCeFortes::ImprimirDANFEPDF(const TNFe *NFE)
{
    const TNFe &nfe = escolher(NFE, "ImprimirDANFEPDF");
    // The PDF is complete in memory before the file is opened for truncation, so a layout error
    // leaves an earlier file of the same name untouched.
    const QByteArray bytes = pdf(nfe);
    QString pasta = PathPDF();
    // With no folder set the name stays relative and the file lands in the working directory.
    if (!pasta.isEmpty())
        QDir().mkpath(pasta);
    // The name depends on the key alone, so printing the same note again replaces its earlier
    // file.
    const QString arquivo = pasta + digitos(nfe.infNFe.ID) + QStringLiteral("-nfe.pdf");
    // The byte count and the flush are both tested below, since buffered data may fail to reach
    // the disk only at the flush, for instance when it is full.
    QFile f(arquivo);
    // It carries the consumer's CPF: readable by the owner only.
    if (!AbreArquivoPrivado(f, QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        throw EInOutError(QStringLiteral("Não foi possível gravar o DANFE \"%1\": %2").arg(arquivo, f.errorString()));
    // Set after a complete write, so after a failure it still names the previous destination.
    FUltimoDestino = QFileInfo(arquivo).absoluteFilePath();
    return FUltimoDestino;
}

void TVURiNFeDANFCeFortes::ImprimirDANFE(const TNFe *NFE)
{
    const TNFe &nfe = escolher(NFE, "Imprimir");
    // On the file path NumCopias plays no part: one file is written.
    if (Impressora.trimmed().isEmpty()) {
        ImprimirDANFEPDF(&nfe);
        return;
    }
    const QByteArray bytes = pdf(nfe);
    const QString titulo = QStringLiteral("NFC-e ") + digitos(nfe.infNFe.ID);
    // Each copy is a job of its own with the same bytes, and a count of zero or less still prints
    // one. If a later job throws, the earlier ones have already been handed over and
    // FUltimoDestino keeps its old value.
    for (int i = 0; i < std::max(1, NumCopias); ++i)
        CupsRawJob::print(Impressora.trimmed(), titulo, bytes, "application/pdf");
    FUltimoDestino = Impressora.trimmed();
}

void TVURiNFeDANFCeFortes::ImprimirDANFE(NotaFiscal &Nota)
{
    ImprimirDANFE(&Nota.NFe());
}
