/*
 * Finds how a service is called in a layout generation and builds the SOAP namespace, action and
 * content type from the row found. ServicoNFe searches a fixed table by layout and generation; the
 * other functions take that row and let a non-empty name from the caller replace the row's own.
 * The action is built on the namespace, so a replaced operation changes both. The content type
 * needs the finished action, which sets the order: row, action, content type.
 */
#include "nfe/ws/NFeServicos.h"

#include <vector>

namespace {

const QString kWsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/");
const QStringList kResultado400 = {QStringLiteral("nfeResultMsg")};

// Built at the first call and constant from then on, so pointers to its rows stay valid while the
// program runs. The order of the result names in a row matters, because the first that matches
// wins. LayNfeRecepcao and LayNfeRetRecepcao have a row for the older generation only.
const std::vector<TServicoNFe> &tabela()
{
    static const std::vector<TServicoNFe> t = {
        // Up to 3.10: the action is the namespace, the header carries cUF and versaoDados.
        {LayNfeStatusServico, false, QStringLiteral("NfeStatusServico2"), QString(),
         {QStringLiteral("nfeStatusServicoNF2Result"), QStringLiteral("NfeStatusServicoNFResult")}, true},
        {LayNfeAutorizacao, false, QStringLiteral("NfeAutorizacao"), QString(),
         {QStringLiteral("nfeAutorizacaoLoteResult"), QStringLiteral("nfeAutorizacaoResult")}, true},
        {LayNfeRecepcao, false, QStringLiteral("NfeRecepcao2"), QString(), {QStringLiteral("nfeRecepcaoLote2Result")}, true},
        {LayNfeRetAutorizacao, false, QStringLiteral("NfeRetAutorizacao"), QString(),
         {QStringLiteral("nfeRetAutorizacaoResult"), QStringLiteral("nfeRetAutorizacaoLoteResult")}, true},
        {LayNfeRetRecepcao, false, QStringLiteral("NfeRetRecepcao2"), QString(), {QStringLiteral("nfeRetRecepcao2Result")}, true},
        {LayNfeConsulta, false, QStringLiteral("NfeConsulta2"), QString(),
         {QStringLiteral("NfeConsultaNF2Result"), QStringLiteral("NfeConsultaNFResult")}, true},
        {LayNfeInutilizacao, false, QStringLiteral("NfeInutilizacao2"), QString(),
         {QStringLiteral("nfeInutilizacaoNF2Result"), QStringLiteral("nfeInutilizacaoNFResult")}, true},
        {LayNFeEvento, false, QStringLiteral("RecepcaoEvento"), QString(), {QStringLiteral("nfeRecepcaoEventoResult")}, true},
        {LayNFeEventoAN, false, QStringLiteral("RecepcaoEvento"), QString(), {QStringLiteral("nfeRecepcaoEventoResult")}, true},
        // 4.00: namespace per operation, action namespace/method, no header, nfeResultMsg.
        {LayNfeStatusServico, true, QStringLiteral("NFeStatusServico4"), QStringLiteral("nfeStatusServicoNF"), kResultado400, false},
        {LayNfeAutorizacao, true, QStringLiteral("NFeAutorizacao4"), QStringLiteral("nfeAutorizacaoLote"), kResultado400, false},
        {LayNfeRetAutorizacao, true, QStringLiteral("NFeRetAutorizacao4"), QStringLiteral("nfeRetAutorizacaoLote"),
         kResultado400, false},
        {LayNfeConsulta, true, QStringLiteral("NFeConsultaProtocolo4"), QStringLiteral("nfeConsultaNF"), kResultado400, false},
        {LayNfeInutilizacao, true, QStringLiteral("NFeInutilizacao4"), QStringLiteral("nfeInutilizacaoNF"), kResultado400, false},
        {LayNFeEvento, true, QStringLiteral("NFeRecepcaoEvento4"), QStringLiteral("nfeRecepcaoEvento"), kResultado400, false},
        {LayNFeEventoAN, true, QStringLiteral("NFeRecepcaoEvento4"), QStringLiteral("nfeRecepcaoEvento"), kResultado400, false},
    };
    return t;
}

} // namespace

// Each pair of layout and generation occurs once in the table, so the order of the rows does not
// affect the result. The row belongs to the table and must not be deleted; test for nullptr before
// passing it on by reference.
const TServicoNFe *ServicoNFe(TLayOut Layout, bool Leiaute400)
{
    for (const TServicoNFe &s : tabela())
        if (s.Layout == Layout && s.Leiaute400 == Leiaute400)
            return &s;
    return nullptr;
}

QString NamespaceServicoNFe(const TServicoNFe &s, const QString &OperacaoDaTabela)
{
    return kWsdl + (OperacaoDaTabela.isEmpty() ? s.Operacao : OperacaoDaTabela);
}

QString ActionServicoNFe(const TServicoNFe &s, const QString &OperacaoDaTabela, const QString &MetodoDaTabela)
{
    // The row NFeConsultaProtocolo4 gives its namespace followed by "/nfeConsultaNF". NfeConsulta2
    // has no method, so its action is the namespace alone, unless the caller gives a method, which
    // is then appended there too.
    const QString ns = NamespaceServicoNFe(s, OperacaoDaTabela);
    const QString metodo = MetodoDaTabela.isEmpty() ? s.Metodo : MetodoDaTabela;
    return metodo.isEmpty() ? ns : ns + QLatin1Char('/') + metodo;
}

QString MimeTypeServicoNFe(const TServicoNFe &s, const QString &Action)
{
    // Empty tells the caller that the older generation sets no content type of its own here.
    if (!s.Leiaute400)
        return QString();
    return QStringLiteral("application/soap+xml; charset=utf-8; action=\"") + Action + QLatin1Char('"');
}
