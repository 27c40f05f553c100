/*
 * Lays out counter figures as text lines and hands them to one of two outputs. The linhas builders
 * give bare lines, which imprimeGerencial sends to the fiscal printer between an open and a close;
 * the chunks builders add CR LF for an ImpressoraRaw, which prints them as one job. The builders
 * touch no device, so a layout can be changed without affecting how it is sent. Failures travel
 * differently: the fiscal path answers with a bool, while the raw path lets the printer's
 * exception through, except in the pharmacy-benefit voucher, which turns it into a warning.
 */
#include "paf/RelatoriosGerenciais.h"
#include "data/Repeticao.h"

#include "data/Library.h"
#include "paf/CharPrinter.h"
#include "paf/ImpressoraSimulada.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"

#include <cmath>

namespace RelatoriosGerenciais {

namespace {
// Only the raw path needs this: the fiscal printer's wrappers add the line end themselves.
const QString CRLF = QStringLiteral("\r\n");
const QString BRANCO44 = QString(44, QLatin1Char(' '));
// Titles are centred by hand within 44 characters; a new text must keep that width, since nothing
// pads or cuts it later.
const QString TITULO_SANGRIA = QStringLiteral("              SANGRIA DE CAIXA              ");
const QString TITULO_SUPRIMENTO = QStringLiteral("           SUPRIMENTO DE CAIXA              ");
const QString TITULO_PRAZO = QStringLiteral("              VENDA A PRAZO                 ");
const QString TITULO_VIDALINK = QStringLiteral("              CUPOM VIDALINK                ");

// Shared body of the withdrawal and supply vouchers, which differ only in the title. The title
// chunk has no CR LF of its own: the first line end in the job comes after the 44 blanks that
// follow it.
QStringList chunksCaixaNFCe(const QString &titulo, const QString &pCaixa, const QString &pOperador,
                            const QDate &pData, double pValor)
{
    return {titulo,
            BRANCO44 + CRLF,
            QStringLiteral("CAIXA: ") + pCaixa + CRLF,
            QStringLiteral("OPERADOR: ") + pOperador + CRLF,
            QStringLiteral("DATA: ") + formataData(pData) + CRLF,
            QStringLiteral("VALOR: ") + formataValor(pValor) + CRLF,
            BRANCO44 + CRLF,
            BRANCO44 + CRLF};
}
} // namespace

// The choice between real and simulated printer, and the printer's name, are fixed when this is
// called. A function obtained earlier keeps its target if the configuration changes, so ask for a
// new one after such a change.
ImpressoraRaw impressoraCupom()
{
    const QString nome = gImpressoraCupom.trimmed();
    // No printer named yet: the voucher goes to the simulated printer's file.
    if (ImpressoraSimulada::emUso())
        return [](const QStringList &chunks) { ImpressoraSimulada::imprime(QStringLiteral("Comprovante"), chunks.join(QString())); };
    // The name is captured by value because the lambda outlives this call. Each job opens its own
    // TCharPrinter, so no state passes from one voucher to the next.
    return [nome](const QStringList &chunks) {
        TCharPrinter imp;
        imp.Impressora = nome;
        imp.OpenDoc(QString());
        // ESC @ resets the printer, so a style left on by an earlier job does not carry over into
        // this one.
        imp.SendData(QString(QChar(27)) + QChar('@'));
        for (const QString &c : chunks)
            imp.SendData(c);
        // The form feed must follow the last chunk and come before CloseDoc, or it would not
        // belong to this job.
        imp.SendData(QString(QChar(12)));
        imp.CloseDoc();
    };
}

QString formataValor(double v)
{
    return FormatFloat(QStringLiteral("0.00"), v);
}

QString formataData(const QDate &d)
{
    return FormatDateTime(QStringLiteral("dd/mm/yyyy"), d);
}

QString formataHora(const QTime &t)
{
    // The formatter takes a date and time, so the time is put on 30/12/1899, day zero of Delphi's
    // dates; the mask prints none of the date. In this mask "nn" is minutes, as "mm" means months.
    return FormatDateTime(QStringLiteral("hh:nn:ss"), QDateTime(QDate(1899, 12, 30), t));
}

// Same fields as the raw voucher, but with no CR LF, because ImprimeRelatorioGerencial ends each
// line.
QStringList linhasSangriaECF(const QString &pCaixa, const QString &pOperador, const QDate &pData, double pValor)
{
    return {TITULO_SANGRIA,
            BRANCO44,
            QStringLiteral("CAIXA: ") + pCaixa,
            QStringLiteral("OPERADOR: ") + pOperador,
            QStringLiteral("DATA: ") + formataData(pData),
            QStringLiteral("VALOR: ") + formataValor(pValor),
            BRANCO44};
}

QStringList chunksSangriaNFCe(const QString &pCaixa, const QString &pOperador, const QDate &pData, double pValor)
{
    return chunksCaixaNFCe(TITULO_SANGRIA, pCaixa, pOperador, pData, pValor);
}

QStringList chunksSuprimentoNFCe(const QString &pCaixa, const QString &pOperador, const QDate &pData,
                                 double pValor)
{
    return chunksCaixaNFCe(TITULO_SUPRIMENTO, pCaixa, pOperador, pData, pValor);
}

// The customer's name is cut to 33 characters: with the 9 of "CLIENTE: " the line reaches 42 and
// stays within the 44 columns.
QStringList linhasVendaPrazoECF(const QString &pCliente, const QDate &pData, double pValor)
{
    return {TITULO_PRAZO,
            QStringLiteral("DATA: ") + formataData(pData),
            QStringLiteral("VALOR DO COMPRA: ") + formataValor(pValor),
            QStringLiteral("CLIENTE: ") + pCliente.left(33),
            BRANCO44,
            BRANCO44,
            BRANCO44,
            QStringLiteral("   --------------------------------------   "),
            QStringLiteral("           ASSINATURA DO CLIENTE            "),
            BRANCO44,
            QStringLiteral("     RECONHEÇO E PAGAREI A DIVIDA ACIMA     "),
            BRANCO44};
}

// Reuses the fiscal layout so both printers show the same promissory text. The title is taken off
// first and sent without CR LF, as in the other vouchers; every later line gets one.
QStringList chunksVendaPrazoNFCe(const QString &pCliente, const QDate &pData, double pValor)
{
    QStringList linhas = linhasVendaPrazoECF(pCliente, pData, pValor);
    QStringList chunks{linhas.takeFirst()};
    for (const QString &l : linhas)
        chunks << l + CRLF;
    return chunks;
}

// The text follows the title directly, with a single CR LF after the whole of it; line breaks
// inside must already be in Texto.
QStringList chunksVidaLinkNFCe(const QString &Texto)
{
    return {TITULO_VIDALINK, Texto + CRLF};
}

// The moment comes in as a parameter, so date and time are taken from one reading of the clock and
// cannot fall on two sides of midnight.
QStringList linhasFechamentoCaixa(const QString &Operador, const QString &Caixa, double Valor,
                                  const QDateTime &agora)
{
    return {QStringLiteral("Relatorio de fechamento de caixa"),
            QStringLiteral("Data Fechamento: ") + formataData(agora.date()),
            QStringLiteral("Hora Fechamento: ") + formataHora(agora.time()),
            QStringLiteral("Operador Atual: ") + Operador,
            QStringLiteral("Caixa aberto para: ") + Caixa,
            QStringLiteral("Valor informado na sangria: ") + formataValor(Valor)};
}

// Rounds to whole cents, because sums of doubles carry binary residue: 0.10 + 0.20 gives
// 0.30000000000000004, which becomes 0.30 here. The difference in the report is based on this
// value.
double ContagemFechamento::total() const
{
    return std::round((dinheiro + cartao + cheque + outros) * 100.0) / 100.0;
}

namespace {
// A label and its amount on one 44-column line.
QString linhaValor(const QString &rotulo, double v)
{
    const QString valor = formataValor(v);
    // The amount keeps its full width and the label gives way, with at least one space between
    // them. For "1234,56" (7 characters) the label is cut to 36 and padded to 37, so the line is
    // 37 + 7 = 44.
    return rotulo.left(43 - int(valor.size())).leftJustified(44 - int(valor.size()), QLatin1Char(' ')) + valor;
}
// Columns of 20 + 12 + 12 = 44. Only the label is cut; an amount longer than 12 characters is
// printed whole and widens the line rather than losing digits.
QString linhaColunas(const QString &rotulo, const QString &a, const QString &b)
{
    return rotulo.left(20).leftJustified(20, QLatin1Char(' ')) + a.rightJustified(12, QLatin1Char(' '))
           + b.rightJustified(12, QLatin1Char(' '));
}
const QString TRACO44 = QString(44, QLatin1Char('-'));
} // namespace

// Builds the report from figures already summed in resumo and counted in contado; neither is
// changed. The lines carry no CR LF, which chunksRelatorioFechamento adds.
QStringList linhasRelatorioFechamento(const QString &pCaixa, const QString &pOperador, const QDate &pAbertura,
                                      const QDateTime &pFechamento, const CaixaDiario::Resumo &resumo,
                                      const ContagemFechamento &contado)
{
    QStringList l{QStringLiteral("            FECHAMENTO DE CAIXA             "),
                  QStringLiteral("CAIXA: ") + pCaixa + QStringLiteral("  OPERADOR: ") + pOperador,
                  QStringLiteral("ABERTURA: ") + formataData(pAbertura),
                  QStringLiteral("FECHAMENTO: ") + formataData(pFechamento.date()) + QLatin1Char(' ')
                      + formataHora(pFechamento.time()),
                  TRACO44,
                  linhaValor(QStringLiteral("FUNDO DE TROCO (ABERTURA)"), resumo.abertura),
                  QStringLiteral("VENDAS POR FORMA DE PAGAMENTO:")};
    // With no sales the loop below adds nothing, so this line tells the reader that the section is
    // empty and not cut off.
    if (resumo.vendas.isEmpty())
        l << QStringLiteral("  NENHUMA VENDA");
    for (const CaixaDiario::Resumo::Forma &f : resumo.vendas)
        l << linhaValor(QStringLiteral("  ") + f.descricao.toUpper(), f.valor);
    // The recharge row depends on whether there are entries, not on their total, so a list that
    // adds up to zero still shows its row.
    if (!resumo.recargas.isEmpty())
        l << linhaValor(QStringLiteral("RECARGAS"), resumo.totalRecargas());
    l << linhaValor(QStringLiteral("SUPRIMENTOS"), resumo.suprimentos)
      << linhaValor(QStringLiteral("SANGRIAS"), resumo.sangrias) << TRACO44
      << linhaColunas(QString(), QStringLiteral("ESPERADO"), QStringLiteral("CONTADO"));
    // One row per payment kind in print order, expected beside counted. The last row takes its
    // totals from resumo.esperado() and contado.total(); it does not add up the rows above.
    const struct {
        const char *rotulo;
        double esperado, contado;
    } formas[] = {{"DINHEIRO", resumo.esperadoDinheiro(), contado.dinheiro},
                  {"CARTAO", resumo.esperadoCartao(), contado.cartao},
                  {"CHEQUE", resumo.esperadoCheque(), contado.cheque},
                  {"OUTROS", resumo.esperadoOutros(), contado.outros},
                  {"TOTAL", resumo.esperado(), contado.total()}};
    for (const auto &f : formas)
        l << linhaColunas(QString::fromLatin1(f.rotulo), formataValor(f.esperado), formataValor(f.contado));
    // Counted minus expected, rounded before the sign is tested: otherwise a residue such as
    // -0.00000001 would print a shortage on a balanced till. With 100.00 counted and 108.86
    // expected it gives -8.86 and the FALTA line; at zero neither closing line is added.
    const double dif = std::round((contado.total() - resumo.esperado()) * 100.0) / 100.0;
    l << TRACO44 << linhaValor(QStringLiteral("DIFERENCA"), dif);
    if (dif < 0)
        l << QStringLiteral("FALTA NO CAIXA");
    else if (dif > 0)
        l << QStringLiteral("SOBRA NO CAIXA");
    return l;
}

// Unlike the vouchers, the title also gets its CR LF here. Two blank lines follow the text before
// the job's form feed.
QStringList chunksRelatorioFechamento(const QStringList &linhas)
{
    QStringList chunks;
    for (const QString &l : linhas)
        chunks << l + CRLF;
    chunks << BRANCO44 + CRLF << BRANCO44 + CRLF;
    return chunks;
}

// Rounds to cents before choosing the wording, as the printed report does, so message and paper
// agree: -0.004 counts as no difference, -8.86 gives "Falta de R$ 8,86". The sign is dropped
// because the word already tells the direction.
QString textoDiferenca(double diferenca)
{
    const double d = std::round(diferenca * 100.0) / 100.0;
    if (d < 0)
        return QStringLiteral("Falta de R$ ") + formataValor(-d) + QStringLiteral(" no caixa");
    if (d > 0)
        return QStringLiteral("Sobra de R$ ") + formataValor(d) + QStringLiteral(" no caixa");
    return QStringLiteral("Caixa sem diferença");
}

// One line per item after a title and an empty line; an empty list gives no lines at all, not a
// lone title. Only the product description is cut, to 22 characters, and the whole line is not
// fitted to 44 columns.
QStringList linhasMesasTransferidas(const QList<ItemMesaTransferida> &itens)
{
    if (itens.isEmpty())
        return {};
    QStringList linhas{QStringLiteral("TRANSFERENCIAS ENTRE MESAS"), QString()};
    for (const ItemMesaTransferida &i : itens) {
        // Three decimals, so goods sold by weight keep their grams: 0.25 shows 250 thousandths.
        const QString quant = FormatFloat(QStringLiteral("0.000"), i.quant);
        linhas << QStringLiteral("Orig.: ") + i.numero_mesa_orig.trimmed() + QStringLiteral(" Dest.: ")
                      + i.numero_mesa.trimmed() + QStringLiteral(" Prod.: ") + i.descricao.left(22)
                      + QStringLiteral(" Qtde: ") + quant + QStringLiteral(" Valor: ") + formataValor(i.preco_total);
    }
    return linhas;
}

bool imprimeGerencial(RelatorioGerencialECF &ecf, int indice, const QStringList &linhas, int pTipoDoc)
{
    // Nothing was opened, so there is nothing to close; calling the close here would act on a
    // report that does not exist.
    if (!ecf.Abre_RelatorioGerencial(indice))
        return false;
    bool impresso = true;
    for (const QString &l : linhas) {
        if (!ecf.ImprimeRelatorioGerencial(l)) {
            impresso = false;
            break;
        }
    }
    // Closing is a statement of its own, before the results are combined. Written inside the &&,
    // it would be skipped after a failed line and the printer would stay in the open report.
    const bool fechado = ecf.FechaRelatorioGerencial(pTipoDoc);
    return impresso && fechado;
}

bool EmiteGerencialSangria(RelatorioGerencialECF &ecf, int gIndiceGerencial, const QString &pCaixa,
                           const QString &pOperador, const QDate &pData, double pValor)
{
    return imprimeGerencial(ecf, gIndiceGerencial, linhasSangriaECF(pCaixa, pOperador, pData, pValor));
}

// An exception from imp passes through to the caller, which must do its recording only after this
// returns.
void EmiteGerencialSangriaNFCe(const ImpressoraRaw &imp, const QString &pCaixa, const QString &pOperador,
                               const QDate &pData, double pValor)
{
    imp(chunksSangriaNFCe(pCaixa, pOperador, pData, pValor));
}

void EmiteGerencialSSuprimentoNFCe(const ImpressoraRaw &imp, const QString &pCaixa, const QString &pOperador,
                                   const QDate &pData, double pValor)
{
    imp(chunksSuprimentoNFCe(pCaixa, pOperador, pData, pValor));
}

bool EmiteGerencialVendaPrazo(RelatorioGerencialECF &ecf, int gIndiceGerencial, const QString &pCliente,
                              const QDate &pData, double pValor)
{
    return imprimeGerencial(ecf, gIndiceGerencial, linhasVendaPrazoECF(pCliente, pData, pValor));
}

void EmiteGerencialVendaPrazoNFCe(const ImpressoraRaw &imp, const QString &pCliente, const QDate &pData,
                                  double pValor)
{
    imp(chunksVendaPrazoNFCe(pCliente, pData, pValor));
}

// Tries the linked receipt first and falls back to report index 0, where the whole Texto goes as
// one line. Either way the receipt that was opened is also closed.
bool EmiteGerencialVidaLink(RelatorioGerencialECF &ecf, const QString &Texto, const QString &pCOO,
                            const QString &pFormaPag, double pValor)
{
    if (!ecf.AbreCupomVinculado(pCOO, pFormaPag, pValor))
        return imprimeGerencial(ecf, 0, {Texto});
    // A linked receipt takes the linked receipt's lines; a report line would be refused in it.
    const bool impresso = ecf.ImprimeLinhaVinculado(Texto);
    // Closed even when the line failed, for the same reason as in imprimeGerencial.
    const bool fechado = ecf.FechaCupomVinculado();
    return impresso && fechado;
}

void EmiteGerencialVidaLinkNFCe(const ImpressoraRaw &imp, const QString &Texto)
{
    // The pharmacy-benefit receipt is a courtesy copy: a printer fault must not undo the sale,
    // but the operator hears that it did not print.
    try {
        // Only Exception and types derived from it become a warning; anything else thrown still
        // reaches the caller.
        imp(chunksVidaLinkNFCe(Texto));
    } catch (const Exception &e) {
        ShowWarning(QStringLiteral("O comprovante do benefício não foi impresso: ") + TextoOperador(e));
    }
}

bool ImprimirFechamentoCaixa(RelatorioGerencialECF &ecf, int gIndiceGerencial, const QString &Operador,
                             const QString &Caixa, double Valor)
{
    return imprimeGerencial(ecf, gIndiceGerencial,
                            linhasFechamentoCaixa(Operador, Caixa, Valor, QDateTime::currentDateTime()));
}

// False for an empty list as well as for a printer failure: a caller that must tell them apart has
// to check the list itself.
bool MesasTransferidas(RelatorioGerencialECF &ecf, int gIndiceTransfMesa, const QList<ItemMesaTransferida> &itens)
{
    if (itens.isEmpty())
        return false;
    return imprimeGerencial(ecf, gIndiceTransfMesa, linhasMesasTransferidas(itens));
}

} // namespace RelatoriosGerenciais
