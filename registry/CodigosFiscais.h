#pragma once
#include <QList>
#include <QString>

// The ICMS code lists of the product form: the sale CFOPs of a counter, the CST (origin digit
// followed by the tax situation) and the CSOSN of the Simples Nacional.
namespace CodigosFiscais {

struct Codigo
{
    QString codigo, descricao;
};
const QList<Codigo> &CFOPs();
const QList<Codigo> &CSTs();     // "000" to "890": the nine origins times the situations
const QList<Codigo> &CSOSNs();

// The company's regime (EMPRESA.CRT): 0 Simples Nacional wants a CSOSN, 1 and 2 a CST; -1 when
// it is not set (each code given must still be one of its list).
int RegimeEmpresa(int idEmpresa);

// Why the product's codes are refused, empty when they are accepted. campo names the box to go
// back to ("CFOP_INTERNO", "CST_INTERNO" or "CSOSN_INTERNO"). modoDocumento 2 (CF-e) also wants
// a CSOSN the CF-e has a group for.
struct Recusa
{
    QString campo, mensagem;
};
Recusa ValidaICMS(int crt, int modoDocumento, const QString &cfop, const QString &cst, const QString &csosn);

} // namespace CodigosFiscais
