#pragma once
// What tells one layout generation of a web service from another: the WSDL operation that names
// the body's namespace, the SOAP method of the action, the answer's element and whether the
// nfeCabecMsg header goes. One row per service and generation; the authority's own names, where
// they differ, come from the service table.
#include "dfe/fdocConversaoNFe.h"

#include <QString>
#include <QStringList>

struct TServicoNFe
{
    TLayOut Layout;
    bool Leiaute400;
    QString Operacao;     // http://www.portalfiscal.inf.br/nfe/wsdl/<Operacao>
    QString Metodo;       // empty: the action is the namespace itself
    QStringList Resultados; // the answer's element, first match wins
    bool Cabecalho;       // nfeCabecMsg with cUF and versaoDados
};

// The row of a layout at the generation; nullptr for a service the generation does not have.
const TServicoNFe *ServicoNFe(TLayOut Layout, bool Leiaute400);

// The SOAP namespace and action of a row, with the authority's operation or method when given.
QString NamespaceServicoNFe(const TServicoNFe &s, const QString &OperacaoDaTabela = QString());
QString ActionServicoNFe(const TServicoNFe &s, const QString &OperacaoDaTabela = QString(),
                         const QString &MetodoDaTabela = QString());
// At 4.00 the action travels in the Content-Type, as SOAP 1.2 has it.
QString MimeTypeServicoNFe(const TServicoNFe &s, const QString &Action);
