#pragma once
// Data classes of the SAT component (settings, file settings, parsed answer, status), its
// exception and the abstract driver that reaches the manufacturer's library.
#include "platform/Exception.h"
#include "dfe/fdocConversao.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class TVURiSAT;

// The one exception class of the SAT component and its driver. When it is raised after the
// device was called, RetornoStr() holds the device's whole answer (empty when none came),
// numeroSessao() the session the call was sent with (0 before any call) and
// ArquivoResposta() the file the answer was saved to: what a pending sale needs to be
// recovered later by its session number.
class EVURiSATErro : public Exception
{
public:
    explicit EVURiSATErro(const QString &message, const QString &retorno = QString(), int numeroSessao = 0,
                          const QString &arquivoResposta = QString())
        : Exception(message), m_retorno(retorno), m_numeroSessao(numeroSessao), m_arquivo(arquivoResposta)
    {
    }
    const QString &RetornoStr() const { return m_retorno; }
    int numeroSessao() const { return m_numeroSessao; }
    const QString &ArquivoResposta() const { return m_arquivo; }

private:
    QString m_retorno;
    int m_numeroSessao = 0;
    QString m_arquivo;
};

// What a library call is made with, fixed when the call starts: the call runs on a worker
// thread and must not read the component while the counter goes on.
struct SatContextoChamada
{
    int numeroSessao = 0;
    QByteArray codigoDeAtivacao;
};

// Device and emitter settings copied into each CF-e.
class TVURiSATConfig
{
public:
    explicit TVURiSATConfig(TVURiSAT *owner);

    double infCFe_versaoDadosEnt = 0.07;
    QString ide_CNPJ;
    int ide_numeroCaixa = 0;
    TpcnTipoAmbiente ide_tpAmb = TpcnTipoAmbiente::taHomologacao;
    QString emit_CNPJ;
    QString emit_IE;
    QString emit_IM;
    TpcnRegTrib emit_cRegTrib = TpcnRegTrib::RTSimplesNacional;
    TpcnRegTribISSQN emit_cRegTribISSQN = TpcnRegTribISSQN::RTISSMicroempresaMunicipal;
    TpcnindRatISSQN emit_indRatISSQN = TpcnindRatISSQN::irSim;
    // Code page of the device's answers: 65001 UTF-8, 0 the system's 8-bit page (Windows-1252).
    quint16 PaginaDeCodigo = 0;

    bool EhUTF8() const { return PaginaDeCodigo == 65001; }
    void setEhUTF8(bool value);

    void Clear();

private:
    TVURiSAT *m_owner;
};

// Where and whether the request and answer XML files are saved.
class TVURiSATConfigArquivos
{
public:
    explicit TVURiSATConfigArquivos(TVURiSAT *owner);

    bool SalvarCFe = false;
    bool SalvarCFeCanc = false;
    bool SalvarEnvio = false;
    bool SepararPorCNPJ = false;
    bool SepararPorMes = false;
    QString PrefixoArqCFe = QStringLiteral("AD");
    QString PrefixoArqCFeCanc = QStringLiteral("ADC");

    // An empty folder reads as (and becomes) the program's folder + the default name.
    QString PastaCFeVenda();
    void setPastaCFeVenda(const QString &value);
    QString PastaCFeCancelamento();
    void setPastaCFeCancelamento(const QString &value);
    QString PastaEnvio();
    void setPastaEnvio(const QString &value);

    // Folder for one file, with the CNPJ and month sub-folders; ends with a separator.
    QString CalcPath(const QString &APath, QString CNPJ, QDateTime Data);

    void Clear();

private:
    QString pasta(QString &stored, const char *defaultName);
    TVURiSAT *m_owner;
    QString m_pastaCFeVenda;
    QString m_pastaCFeCancelamento;
    QString m_pastaEnvio;
};

// The parsed '|'-separated answer of the last device command.
class TVURiSATResposta
{
public:
    int numeroSessao = 0;
    int codigoDeRetorno = 0;
    int codigoDeErro = 0;
    QString mensagemRetorno;
    int codigoSEFAZ = 0;
    QString mensagemSEFAZ;
    QStringList RetornoLst;

    const QString &RetornoStr() const { return m_retornoStr; }
    void setRetornoStr(const QString &value);
    // True when the session and code fields are numbers (an answer of the device's layout).
    bool Valida() const;

    void Clear();

private:
    QString m_retornoStr;
};

enum class TVURiSATStatusLan { lanCONECTADO, lanNAO_CONECTADO };
enum class TVURiSATNivelBateria { batALTO, batMEDIO, batBAIXO };
enum class TVURiSATEstadoOperacao {
    opDESBLOQUEADO,
    opBLOQUEIO_SEFAZ,
    opBLOQUEIO_CONTRIBUINTE,
    opBLOQUEIO_AUTONOMO,
    opBLOQUEIO_DESATIVACAO
};

// The device's operational status (answer of ConsultarStatusOperacional).
class TVURiSATStatus
{
public:
    QString NSERIE;
    QString LAN_MAC;
    TVURiSATStatusLan STATUS_LAN = TVURiSATStatusLan::lanCONECTADO;
    TVURiSATNivelBateria NIVEL_BATERIA = TVURiSATNivelBateria::batALTO;
    QString MT_TOTAL;
    QString MT_USADA;
    QDateTime DH_ATUAL;
    QString VER_SB;
    QString VER_LAYOUT;
    QString ULTIMO_CFe;
    QString LISTA_INICIAL;
    QString LISTA_FINAL;
    QDateTime DH_CFe;
    QDateTime DH_ULTIMA;
    QDateTime CERT_EMISSAO;
    QDateTime CERT_VENCIMENTO;
    TVURiSATEstadoOperacao ESTADO_OPERACAO = TVURiSATEstadoOperacao::opDESBLOQUEADO;

    void Clear();
};

QString StatusLanToStr(TVURiSATStatusLan t);
TVURiSATStatusLan StrToStatusLan(bool &ok, const QString &s);
QString NivelBateriaToStr(TVURiSATNivelBateria t);
TVURiSATNivelBateria StrToNivelBateria(bool &ok, const QString &s);
QString EstadoOperacaoToStr(TVURiSATEstadoOperacao t);
TVURiSATEstadoOperacao StrToEstadoOperacao(bool &ok, const QString &s);

// Abstract driver. The concrete drivers bind the manufacturer's library; this base refuses
// every command. Commands take and return 8-bit text as it crosses the library boundary.
class TVURiSATClass
{
public:
    explicit TVURiSATClass(TVURiSAT *owner);
    virtual ~TVURiSATClass();
    TVURiSATClass(const TVURiSATClass &) = delete;
    TVURiSATClass &operator=(const TVURiSATClass &) = delete;

    virtual QString GetModeloStr() const;
    QString ModeloStr() const { return GetModeloStr(); }

    virtual void LoadDLLFunctions();
    virtual void UnLoadDLLFunctions();
    // Binds one export of the library named by the owner's NomeDLL (loaded on first use).
    virtual void CarregarFuncaoDLL(const QString &FunctionName, void **FunctionPointer);
    virtual void Inicializar();
    virtual void DesInicializar();

    virtual QByteArray AssociarAssinatura(const QByteArray &CNPJvalue, const QByteArray &assinaturaCNPJs);
    virtual QByteArray AtivarSAT(int subComando, const QByteArray &CNPJ, int cUF);
    virtual QByteArray AtualizarSoftwareSAT();
    virtual QByteArray BloquearSAT();
    virtual QByteArray CancelarUltimaVenda(const QByteArray &chave, const QByteArray &dadosCancelamento);
    virtual QByteArray ComunicarCertificadoICPBRASIL(const QByteArray &certificado);
    virtual QByteArray ConfigurarInterfaceDeRede(const QByteArray &dadosConfiguracao);
    virtual QByteArray ConsultarNumeroSessao(int cNumeroDeSessao);
    virtual QByteArray ConsultarSAT();
    virtual QByteArray ConsultarStatusOperacional();
    virtual QByteArray DesbloquearSAT();
    virtual QByteArray EnviarDadosVenda(const QByteArray &dadosVenda);
    virtual QByteArray ExtrairLogs();
    virtual QByteArray TesteFimAFim(const QByteArray &dadosVenda);
    virtual QByteArray TrocarCodigoDeAtivacao(const QByteArray &codigoDeAtivacaoOuEmergencia, int opcao,
                                              const QByteArray &novoCodigo);

    // The context of the calls made on this thread (none: the owner's current values).
    static void setContextoChamada(const SatContextoChamada *contexto);

protected:
    int numeroSessaoChamada() const;
    QByteArray codigoDeAtivacaoChamada() const;
    [[noreturn]] void ErroNaoImplementado(const char *procedure) const;
    // The library's answer, copied at once (the library owns the pointer).
    static QByteArray copiaResposta(const char *answer);
    TVURiSAT *m_owner;

private:
    void *m_lib = nullptr;
    QString m_libPath;
};
