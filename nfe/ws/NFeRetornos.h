#pragma once
// The answer messages of the NF-e web services, read with the parser of NFeXml: put the answer
// text in Leitor.Arquivo and call LerXml; false when the answer's root is missing or a value
// cannot be read (what was read before stays).
#include "dfe/fdocConversao.h"
#include "nfe/model/NFeColecao.h"
#include "nfe/model/fdocProcNFe.h"
#include "nfe/ws/NFeEvento.h"

#include <QDateTime>
#include <QString>

#include <memory>

class XmlNo;

struct TLeitorResposta {
    QString Arquivo;
};

class TRetConsStatServ
{
public:
    TLeitorResposta Leitor;
    QString versao;
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    QDateTime dhRecbto;
    int tMed = 0;
    QDateTime dhRetorno;
    QString xObs;
    bool LerXml();
};

struct TInfREC {
    QString nRec;
    QDateTime dhRecbto;
    int tMed = 0;
};

class TretEnvNFe
{
public:
    TLeitorResposta Leitor;
    QString versao;
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    TInfREC infRec;
    bool LerXml();
};

struct TProtNFeCollectionItem {
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic, chNFe;
    QDateTime dhRecbto;
    QString nProt, digVal;
    int cStat = 0;
    QString xMotivo;
    QString XMLprotNFe;
};

class TRetConsReciNFe
{
public:
    TLeitorResposta Leitor;
    QString versao;
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic, nRec;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    int cMsg = 0;
    QString xMsg;
    TNFeColecao<TProtNFeCollectionItem> ProtNFe;
    bool LerXml();
};

// A single retEvento or a retEnvEvento batch answer, also inside a procEventoNFe.
class TRetEventoNFe
{
public:
    qint64 idLote = 0;
    TLeitorResposta Leitor;
    QString versao;
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    TInfEvento InfEvento;
    TNFeColecao<TRetInfEvento> retEvento;
    QString XML;
    bool LerXml();
};

struct TRetCancNFe {
    QString versao;
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    QString chNFE;
    QDateTime dhRecbto;
    QString nProt;
};

class TRetConsSitNFe
{
public:
    TLeitorResposta Leitor;
    QString versao;
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    QDateTime dhRecbto;
    QString chNfe;
    TProcNFe protNFe;
    TRetCancNFe retCancNFe;
    std::vector<std::unique_ptr<TRetEventoNFe>> procEventoNFe; // replaced by each read
    QString nRec;
    QString XMLprotNFe;
    bool LerXml();
};

class TRetInutNFe
{
public:
    TLeitorResposta Leitor;
    QString versao, Id;
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo, xJust;
    int cUF = 0;
    int ano = 0;
    QString CNPJ;
    int Modelo = 0, Serie = 0, nNFIni = 0, nNFFin = 0;
    QDateTime dhRecbto;
    QString nProt;
    bool LerXml();
};
