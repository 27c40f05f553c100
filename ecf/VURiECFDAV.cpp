// A DAV (order, quotation, repair estimate) printed on the fiscal printer as a management report.
#include "ecf/VURiECF.h"

#include "platform/CodePage.h"
#include "platform/DelphiStr.h"
#include "platform/FormatBR.h"

#include <cmath>

namespace {

QString fixo(double v, int casas, int largura)
{
    return QString::number(v, 'f', casas).replace(QLatin1Char('.'), QLatin1Char(',')).rightJustified(largura, QLatin1Char(' '));
}

// Outside texts are printed as typed: no tag of theirs reaches the printer.
QString t(const QString &s)
{
    return escapeTagText(s);
}

// Puts its text between the tags as it comes, so callers pass outside text through t() first.
QString centro(const QString &s)
{
    return QStringLiteral("<ce>") + s + QStringLiteral("</ce>");
}

} // namespace

// Sends all lines in one call, so a block reaches the report as a single text. The join and the
// accented literals are Unicode until this point, where they become Windows-1252 bytes.
void TVURiECF::enviaDAV(const QStringList &linhas)
{
    LinhaRelatorioGerencial(CodePage::toWindows1252(linhas.join(QLatin1Char('\n'))), 0);
}

void TVURiECF::DAV_Abrir(const QDateTime &AEmissao, const QString &ADescrDocumento, const QString &ANumero,
                         const QString &ASituacao, const QString &AVendedor, const QString &AObservacao,
                         const QString &ACNPJCPF, const QString &ANomeCliente, const QString &AEndereco,
                         const QString &ANumFabricacao, const QString &AMarca, const QString &AModelo,
                         const QString &AAno, const QString &APlaca, const QString &ARenavam, int AIndice)
{
    // Reset before the printer is touched, so a DAV that was never closed leaves no count or total
    // behind for this one.
    FDAVItemCount = 0;
    FDAVTotal = 0;
    const QString simples = QStringLiteral("</linha_simples>");
    QStringList l{simples,
                  centro(QStringLiteral("DOCUMENTO AUXILIAR DE VENDA")),
                  simples,
                  centro(t(ADescrDocumento) + QStringLiteral(" N.") + t(ANumero)),
                  simples,
                  centro(QStringLiteral("NÃO É DOCUMENTO FISCAL")),
                  centro(QStringLiteral("NÃO COMPROVA PAGAMENTO")),
                  centro(QStringLiteral("NÃO É VÁLIDO COMO RECIBO E COMO")),
                  centro(QStringLiteral("GARANTIA DE MERCADORIA")),
                  simples,
                  QStringLiteral("Emissao.: ") + FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), AEmissao)};
    // The cut to 38 comes before the escaping, so the limit counts characters as typed, whatever
    // the escaping adds.
    if (!AVendedor.isEmpty())
        l << QStringLiteral("Vendedor: ") + t(AVendedor.left(38));
    if (!ASituacao.isEmpty())
        l << QStringLiteral("Situacao: ") + t(ASituacao.left(38));
    if (!AObservacao.isEmpty())
        l << t(AObservacao);
    // This block is printed even when the customer's data is empty; the labels then stand alone.
    // The optional blocks below bring their own heading and vanish with it.
    l << QString() << QStringLiteral("IDENTIFICACAO DO DESTINATÁRIO") << simples
      << QStringLiteral("CNPJ/CPF: ") + t(ACNPJCPF) << QStringLiteral("Nome: ") + t(ANomeCliente)
      << QStringLiteral("Endereço: ") + t(AEndereco);
    if (!ANumFabricacao.isEmpty())
        l << QString() << QStringLiteral("OBJETO DE CONSERTO") << simples << QStringLiteral("Núm. Fabricação:")
          << t(ANumFabricacao);
    if (!AMarca.isEmpty() || !AModelo.isEmpty() || !AAno.isEmpty() || !APlaca.isEmpty() || !ARenavam.isEmpty()) {
        l << QString() << QStringLiteral("VEÍCULO") << simples;
        // The pairs point to the parameters and do not copy them, which is fine as they outlive
        // the loop. The labels go through fromLatin1, so they must stay plain ASCII.
        const std::pair<const char *, const QString *> v[] = {
            {"Marca: ", &AMarca}, {"Modelo: ", &AModelo}, {"Ano: ", &AAno}, {"Placa: ", &APlaca}, {"Renavam: ", &ARenavam}};
        for (const auto &[rotulo, valor] : v)
            if (!valor->isEmpty())
                l << QString::fromLatin1(rotulo) + t(valor->left(38));
    }
    l << QString() << simples << QStringLiteral("CODIGO DESCRICAO QTD UN VL.UNIT VL.DESC VL.TOTAL") << simples;
    // The report must be open before any text is sent. DAV_RegistrarItem and DAV_Fechar depend on
    // it too: they refuse to run unless the state is estRelatorio.
    AbreRelatorioGerencial(AIndice);
    enviaDAV(l);
}

void TVURiECF::DAV_RegistrarItem(const QString &ACodigo, const QString &ADescricao, const QString &AUnid,
                                 double AQuantidade, double AVlrUnitario, double AVlrDesconto, double AVlrAcrescimo,
                                 bool ACancelado)
{
    // Checked before anything changes, so a refused item affects neither the count nor the total.
    if (Estado() != TVURiECFEstado::estRelatorio)
        throw EVURiECFErro(QStringLiteral("Efetue a abertura do DAV antes de continuar."));
    // Discount and surcharge are amounts for the whole line, not per unit: 2 x 10.00 with 1.00
    // surcharge and 3.00 discount gives 18.00.
    const double total = AVlrUnitario * AQuantidade + AVlrAcrescimo - AVlrDesconto;
    ++FDAVItemCount;
    // A cancelled item still takes a number and is printed, marked as cancelled, but its value
    // stays out of the total.
    if (!ACancelado)
        FDAVTotal += total;
    const QString n = QString::number(FDAVItemCount).rightJustified(3, QLatin1Char('0'));
    QStringList l;
    l << n + QLatin1Char(' ') + t(ACodigo).leftJustified(14, QLatin1Char(' '), true) + QLatin1Char(' ') + t(ADescricao);
    // Whole quantities are printed without decimals (2), others with three (1,500), both in 11
    // columns.
    const QString qtd = AQuantidade == std::trunc(AQuantidade)
        ? QString::number(qint64(AQuantidade)).rightJustified(11, QLatin1Char(' '))
        : fixo(AQuantidade, 3, 11);
    l << qtd + QLatin1Char(' ') + t(AUnid).leftJustified(3, QLatin1Char(' '), true) + QStringLiteral("R$ ")
            + fixo(AVlrUnitario, 2, 10) + QStringLiteral("R$ ") + fixo(total, 2, 11)
            + (ACancelado ? QStringLiteral(" Cancelado") : QString());
    // For information only: the line total above already includes both amounts. Width 0 means no
    // padding.
    if (AVlrDesconto > 0)
        l << QStringLiteral("desconto item ") + n + QStringLiteral(": R$ ") + fixo(AVlrDesconto, 2, 0);
    if (AVlrAcrescimo > 0)
        l << QStringLiteral("acréscimo item ") + n + QStringLiteral(": R$ ") + fixo(AVlrAcrescimo, 2, 0);
    enviaDAV(l);
}

void TVURiECF::DAV_Fechar(const QString &AObservacao, double AVlrDesconto, double AVlrAcrescimo)
{
    if (Estado() != TVURiECFEstado::estRelatorio)
        throw EVURiECFErro(QStringLiteral("Efetue a abertura do DAV antes de continuar."));
    QStringList l;
    // Trim only decides whether there is something to print; the text itself goes out untrimmed.
    if (!Trim(AObservacao).isEmpty())
        l << QString() << t(AObservacao);
    l << QStringLiteral("</linha_simples>");
    // Cancelled items are counted here as well. The 12 columns of this text plus the 36 of the
    // total make 48, the width of the lines below, so the amounts align on the right.
    const QString conta = (QString::number(FDAVItemCount) + (FDAVItemCount < 2 ? QStringLiteral(" item") : QStringLiteral(" itens")))
                              .leftJustified(12, QLatin1Char(' '));
    // Label and amount are padded as one piece: "Valor Total: R$ " plus 11 columns is 27, so a
    // width of 36 puts 9 blanks in front.
    auto valor = [](const QString &rotulo, double v, int largura) {
        return (rotulo + QStringLiteral("R$ ") + fixo(v, 2, 11)).rightJustified(largura, QLatin1Char(' '));
    };
    l << conta + valor(QStringLiteral("Valor Total: "), FDAVTotal, 36);
    if (AVlrDesconto > 0)
        l << valor(QStringLiteral("Total Desc.: "), AVlrDesconto, 48);
    if (AVlrAcrescimo > 0)
        l << valor(QStringLiteral("Total Acre.: "), AVlrAcrescimo, 48);
    // The closing discount and surcharge are not in the items' total: the net value is shown.
    if (AVlrDesconto > 0 || AVlrAcrescimo > 0)
        l << valor(QStringLiteral("Valor Liq.: "), FDAVTotal - AVlrDesconto + AVlrAcrescimo, 48);
    l << QString() << QString() << QStringLiteral("</linha_dupla>")
      << centro(QStringLiteral("É VEDADA A AUTENTICAÇÃO DESTE DOCUMENTO")) << QStringLiteral("</linha_dupla>") << QString()
      << QString();
    enviaDAV(l);
    FechaRelatorio();
    // Reached only if sending and closing raised no exception; otherwise count and total stay as
    // they were until the next DAV_Abrir or a DAV_Fechar that completes.
    FDAVItemCount = 0;
    FDAVTotal = 0;
}
