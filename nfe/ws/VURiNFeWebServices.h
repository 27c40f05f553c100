#pragma once
// The NF-e web services: status, batch sending and its receipt query, consultation, number
// voiding and events, each one call object on the common SOAP frame, and the set that holds them.
#include "dfe/VURiDFeWebService.h"
#include "dfe/VURiNFeConfiguracoes.h"
#include "nfe/ws/NFeEvento.h"
#include "nfe/ws/NFeRetornos.h"

#include <memory>

class TVURiNFe;
class TNotasFiscais;
class NotaFiscal;

class TNFeWebService : public TDFeWebService
{
public:
    explicit TNFeWebService(TVURiNFe &AOwner);
    QString ClassName() const override { return QStringLiteral("TNFeWebService"); }
    void Clear() override;

    TStatusVURiNFe Status = stIdle;
    TLayOut Layout = LayNfeStatusServico;

protected:
    // The fields every answer carries, under the names each service gives them.
    struct CamposRetorno
    {
        QString &versao;
        TpcnTipoAmbiente &tpAmb;
        QString &verAplic;
        int &cStat;
        QString &xMotivo;
        int &cUF;
    };
    virtual CamposRetorno campos() = 0;
    // Emptied, the environment and state those of the settings.
    void limparRetorno();
    // Copied from an answer read; Msg takes its reason.
    template <class R>
    void lerRetorno(const R &r)
    {
        const CamposRetorno c = campos();
        c.versao = r.versao;
        c.tpAmb = r.tpAmb;
        c.verAplic = r.verAplic;
        c.cStat = r.cStat;
        c.xMotivo = r.xMotivo;
        c.cUF = r.cUF;
        Msg = r.xMotivo;
    }
    // The signed document with the authority's protocol in its nfeProc envelope.
    QString envelopeNFeProc(NotaFiscal &nota, const QString &xmlNFe, const QString &protNFe);

    void PrepararServico() override;
    void DefinirURL() override;
    // Namespace, action, header and answer element from the layout's row of the service table.
    void DefinirServicoEAction() override;
    void FinalizarExecucao() override;
    QString GerarVersaoDadosSoap() override;

    // Address and version of Layout for a family, state section, environment and version.
    void buscarServico(const QString &familia, const QString &secao, TpcnTipoAmbiente amb, double versao);
    // The section state of the contingency routes, else the state's abbreviation.
    QString secaoUF(int cUF) const;
    // Refuses, before anything is sent, a request its schema does not accept.
    void validarPedido(const QString &xml, const QString &nomeSchema);
    // RetWS from the SOAP answer's element of the row; a fault or an answer without it raises.
    void extrairRetorno();
    // The authority's protocol into the invoice; the nfeProc built and saved for processed ones.
    void aplicarProtocolo(NotaFiscal &nota, const TProtNFeCollectionItem &p);
    void gravarNota(NotaFiscal &nota);
    // Raises, naming both values, when the authority's digest is not the signed document's.
    void conferirDigest(NotaFiscal &nota, const QString &digVal);
    // Address of a batch service: layout and version from the first invoice (or the settings).
    void definirURLDoLote(TNotasFiscais &notas, TLayOut autorizacao, TLayOut recepcao, TpcnTipoAmbiente &tpAmb,
                          int &cUF);
    void gravarEm(const QString &pasta, const QString &nome, const QString &xml);

    TVURiNFe &FPVURiNFe;
    TConfiguracoesNFe &FPConfiguracoesNFe;
    // Where the address was found and the layout generation of the call (set with the address).
    QString FFamilia, FSecao;
    TpcnTipoAmbiente FAmbiente = taHomologacao;
    bool FLeiaute400 = false;
    QStringList FResultados;
};

class TNFeStatusServico : public TNFeWebService
{
public:
    explicit TNFeStatusServico(TVURiNFe &AOwner);
    QString ClassName() const override { return QStringLiteral("TNFeStatusServico"); }
    void Clear() override;

    QString versao;
    TpcnTipoAmbiente tpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    QDateTime dhRecbto;
    int TMed = 0;
    QDateTime dhRetorno;
    QString xObs;
    // Host text of the shared virtual authorizer whose clock runs an hour ahead off summer time.
    QString HostSVRS = QStringLiteral("svrs.rs.gov.br");

protected:
    CamposRetorno campos() override { return {versao, tpAmb, verAplic, cStat, xMotivo, cUF}; }
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMensagemLog() override;
    QString GerarMensagemErro(const std::exception *) override;
};

class TNFeRecepcao : public TNFeWebService
{
public:
    TNFeRecepcao(TVURiNFe &AOwner, TNotasFiscais &ANotas);
    QString ClassName() const override { return QStringLiteral("TNFeRecepcao"); }
    void Clear() override;

    QString Lote;
    bool Sincrono = false;
    QString Recibo;
    QString versao;
    TpcnTipoAmbiente TpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    int cUF = 0;
    QString xMotivo;
    QDateTime dhRecbto;
    int TMed = 0;
    std::unique_ptr<TretEnvNFe> NFeRetornoSincrono;
    std::unique_ptr<TRetConsSitNFe> NFeRetorno;
    // Status of the document in a synchronous answer.
    int cStatProtocolo = 0;

protected:
    CamposRetorno campos() override { return {versao, TpAmb, verAplic, cStat, xMotivo, cUF}; }
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMensagemLog() override;
    QString PrefixoDataHora() override;

private:
    bool leituraSincrona() const;
    TNotasFiscais &FNotasFiscais;
};

class TNFeRetRecepcao : public TNFeWebService
{
public:
    TNFeRetRecepcao(TVURiNFe &AOwner, TNotasFiscais &ANotas);
    QString ClassName() const override { return QStringLiteral("TNFeRetRecepcao"); }
    void Clear() override;
    bool Executar() override;

    QString Recibo;
    std::unique_ptr<TRetConsReciNFe> NFeRetorno;
    QString Protocolo, ChaveNFe;
    int cStat = 0;
    QString versao;
    TpcnTipoAmbiente TpAmb = taProducao;
    QString verAplic;
    int cUF = 0;
    QString xMotivo;
    int cMsg = 0;
    QString xMsg;
    // Queries made by the last Executar.
    int Consultas = 0;
    // Wait before the first query, ms (negative: WebServices.AguardarConsultaRet).
    int EsperaInicial = -1;

protected:
    CamposRetorno campos() override { return {versao, TpAmb, verAplic, cStat, xMotivo, cUF}; }
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMensagemLog() override;
    QString PrefixoDataHora() override { return Recibo.trimmed(); }
    void FinalizarExecucao() override {}

private:
    bool aplicarProtocolos();
    TNotasFiscais &FNotasFiscais;
};

class TNFeConsulta : public TNFeWebService
{
public:
    TNFeConsulta(TVURiNFe &AOwner, TNotasFiscais &ANotas);
    QString ClassName() const override { return QStringLiteral("TNFeConsulta"); }
    void Clear() override;

    const QString &NFeChave() const { return FNFeChave; }
    // Digits only; a key that fails the access-key check raises.
    void setNFeChave(const QString &v);
    QString Protocolo;
    QDateTime DhRecbto;
    QString XMotivo;
    QString versao;
    TpcnTipoAmbiente TpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    int cUF = 0;
    QString RetNFeDFe;
    TProcNFe protNFe;
    TRetCancNFe retCancNFe;
    std::vector<std::unique_ptr<TRetEventoNFe>> procEventoNFe;

protected:
    CamposRetorno campos() override { return {versao, TpAmb, verAplic, cStat, XMotivo, cUF}; }
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    QString MontarUFSoap() override;
    bool TratarResposta() override;
    QString GerarMensagemLog() override;
    QString PrefixoDataHora() override { return FNFeChave.trimmed(); }

private:
    void atualizarNota(NotaFiscal &nota, const TRetConsSitNFe &r, bool resultado);
    QString FNFeChave;
    TNotasFiscais &FNotasFiscais;
};

class TNFeInutilizacao : public TNFeWebService
{
public:
    explicit TNFeInutilizacao(TVURiNFe &AOwner);
    QString ClassName() const override { return QStringLiteral("TNFeInutilizacao"); }
    void Clear() override;

    QString CNPJ;
    int Modelo = 0, Serie = 0, Ano = 0, NumeroInicial = 0, NumeroFinal = 0;
    const QString &Justificativa() const { return FJustificativa; }
    void setJustificativa(const QString &v);
    QString ID;
    QString Protocolo;
    QString versao;
    TpcnTipoAmbiente TpAmb = taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    QDateTime dhRecbto;
    QString XML_ProcInutNFe;
    QString NomeArquivo;

protected:
    CamposRetorno campos() override { return {versao, TpAmb, verAplic, cStat, xMotivo, cUF}; }
    void DefinirURL() override;
    void DefinirServicoEAction() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMensagemLog() override;
    QString PrefixoDataHora() override { return ExtraiDigitos(ID).trimmed(); }
    void GravarEnvio() override;
    void GravarResposta() override;

private:
    QString pasta() const;
    QString FJustificativa;
};

class TNFeEnvEvento : public TNFeWebService
{
public:
    TNFeEnvEvento(TVURiNFe &AOwner, TEventoNFe &AEvento);
    QString ClassName() const override { return QStringLiteral("TNFeEnvEvento"); }
    void Clear() override;

    qint64 idLote = 0;
    int cStat = 0;
    QString xMotivo;
    TpcnTipoAmbiente TpAmb = taProducao;
    std::unique_ptr<TRetEventoNFe> EventoRetorno;

protected:
    CamposRetorno campos() override { return {FVersao, TpAmb, FVerAplic, cStat, xMotivo, FcUF}; }
    void DefinirURL() override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    QString GerarMensagemLog() override;
    QString PrefixoDataHora() override { return QString::number(idLote); }
    void GravarEnvio() override;
    void GravarResposta() override;

private:
    QString pasta(const QString &cnpj) const;
    TEventoNFe &FEvento;
    QString FCNPJ, FVersao, FVerAplic;
    int FcUF = 0;
    QStringList FAssinados; // each signed evento as sent
};

class TWebServices
{
public:
    explicit TWebServices(TVURiNFe &AOwner);
    ~TWebServices();

    TVURiNFe &VURiNFe() const { return FVURiNFe; }
    TNFeStatusServico &StatusServico() { return *FStatusServico; }
    TNFeRecepcao &Enviar() { return *FEnviar; }
    TNFeRetRecepcao &Retorno() { return *FRetorno; }
    TNFeConsulta &Consulta() { return *FConsulta; }
    TNFeInutilizacao &Inutilizacao() { return *FInutilizacao; }
    TNFeEnvEvento &EnvEvento() { return *FEnvEvento; }

    // True, or an exception naming the authority's reason.
    bool Envia(const QString &ALote, bool ASincrono = false);
    void Inutiliza(const QString &CNPJ, const QString &AJustificativa, int Ano, int Modelo, int Serie,
                   int NumeroInicial, int NumeroFinal);

private:
    TVURiNFe &FVURiNFe;
    std::unique_ptr<TNFeStatusServico> FStatusServico;
    std::unique_ptr<TNFeRecepcao> FEnviar;
    std::unique_ptr<TNFeRetRecepcao> FRetorno;
    std::unique_ptr<TNFeConsulta> FConsulta;
    std::unique_ptr<TNFeInutilizacao> FInutilizacao;
    std::unique_ptr<TNFeEnvEvento> FEnvEvento;
};
