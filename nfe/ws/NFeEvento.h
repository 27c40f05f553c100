#pragma once
// Events about an authorised document (the cancellation above all), the envEvento batch writer
// and the authority's result of each event.
#include "dfe/VURiDFeException.h"
#include "dfe/fdocAuxiliar.h"
#include "dfe/fdocConversao.h"
#include "dfe/fdocConversaoNFe.h"
#include "dfe/fdocGerador.h"
#include "nfe/model/NFeColecao.h"
#include "platform/Currency.h"

#include <QDateTime>
#include <QString>

// Raised by the event getters; one of the DFe family, so its handlers catch it.
class EventoException : public EVURiDFeException
{
public:
    using EVURiDFeException::EVURiDFeException;
};

// Text stored for an empty correction-letter condition of use.
extern const QString kCondicaoUsoCCe;

struct TDestinatarioEvento {
    QString UF, CNPJCPF, idEstrangeiro, IE;
};

struct TitemPedidoCollectionItem {
    int numItem = 0;
    Currency qtdeItem;
};

class TDetEvento
{
public:
    QString versao, descEvento, xCorrecao;
    const QString &xCondUso() const { return FxCondUso; }
    void setxCondUso(const QString &v) { FxCondUso = v.isEmpty() ? kCondicaoUsoCCe : v; }
    QString nProt, xJust;
    int cOrgaoAutor = 0;
    TpcnTipoAutor tpAutor = taEmpresaEmitente;
    QString verAplic;
    QDateTime dhEmi;
    TpcnTipoNFe tpNF = tnEntrada;
    QString IE;
    TDestinatarioEvento dest;
    Currency vNF, vICMS, vST;
    TNFeColecao<TitemPedidoCollectionItem> itemPedido;
    QString idPedidoCancelado;

private:
    QString FxCondUso = kCondicaoUsoCCe;
};

class TInfEvento
{
public:
    QString id;
    // 0 reads as the key's state; raises when that is 0 too.
    int cOrgao() const;
    void setcOrgao(int v) { FcOrgao = v; }
    TpcnTipoAmbiente tpAmb = taProducao;
    QString CNPJ;
    QString chNFe;
    QDateTime dhEvento;
    TpcnTpEvento tpEvento = teCCe;
    int nSeqEvento = 0;
    QString versaoEvento() const { return QStringLiteral("1.00"); }
    TDetEvento detEvento;
    QString DescEvento() const;
    QString TipoEvento() const;

private:
    int FcOrgao = 0;
};

// The authority's result of one event.
class TRetInfEvento
{
public:
    QString Id;
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QString chNFe;
    TpcnTpEvento tpEvento = teCCe;
    QString xEvento;
    int nSeqEvento = 0;
    QString CNPJDest, emailDest;
    int cOrgaoAutor = 0;
    QDateTime dhRegEvento;
    QString nProt;
    QStringList chNFePend;
    QString XML;
    QString NomeArquivo;
};

struct TInfEventoCollectionItem {
    TInfEvento InfEvento;
    TRetInfEvento RetInfEvento;
};

// Statuses of a registered event.
bool EventoVinculado(int cStat);

class TEventoNFe
{
public:
    TGerador &Gerador() { return FGerador; }
    TTimeZoneConf &TimeZoneConf() { return FTimeZone; }
    qint64 idLote = 0;
    TNFeColecao<TInfEventoCollectionItem> Evento;
    QString Versao;

    // The unsigned batch into Gerador; true when no alert was raised. Sets each event's id.
    bool GerarXML();

private:
    void detalhes(const TInfEvento &e);
    TGerador FGerador;
    TTimeZoneConf FTimeZone;
};
