#pragma once
// The request messages of the NF-e web services: service status, situation of a document,
// batch receipt query and number voiding. Each writes into its generator and answers whether
// no alert was raised; the text carries no XML declaration.
#include "dfe/fdocAuxiliar.h"
#include "dfe/fdocConversao.h"
#include "dfe/fdocGerador.h"

#include <QString>

class TConsStatServ
{
public:
    TGerador &Gerador() { return FGerador; }
    TpcnTipoAmbiente tpAmb = taProducao;
    int cUF = 0;
    QString Versao;
    bool GerarXML();

private:
    TGerador FGerador;
};

class TConsSitNFe
{
public:
    TGerador &Gerador() { return FGerador; }
    TpcnTipoAmbiente tpAmb = taProducao;
    QString chNFe;
    QString Versao;
    bool GerarXML();

private:
    TGerador FGerador;
};

class TConsReciNFe
{
public:
    TGerador &Gerador() { return FGerador; }
    TpcnTipoAmbiente tpAmb = taProducao;
    QString nRec;
    QString Versao;
    bool GerarXML();

private:
    TGerador FGerador;
};

class TinutNFe
{
public:
    TGerador &Gerador() { return FGerador; }
    TpcnTipoAmbiente tpAmb = taProducao;
    int cUF = 0;
    int ano = 0; // four digits or two; left as given
    QString CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNFIni = 0;
    int nNFFin = 0;
    QString xJust;
    QString ID;
    QString Versao;
    // A number wider than its place in ID is written whole and makes ID invalid (an alert).
    bool GerarXML();

private:
    TGerador FGerador;
};
