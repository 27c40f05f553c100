#pragma once
// The SAT component: the one way the system talks to the SAT fiscal device.
#include "sat/VURiSATClass.h"
#include "sat/fdocCFe.h"
#include "sat/fdocCFeCanc.h"
#include "sat/fdocRede.h"

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <QSet>
#include <functional>
#include <memory>
#include <random>

class TVURiSAT;
struct SatCanal;

enum class TVURiSATModelo { satNenhum, satDinamico_cdecl, satDinamico_stdcall };

// What the SAT component needs of a receipt component (the receipt base derives from it).
// The link is two-way: linking either side links both, destroying either side unlinks.
class SatExtratoLink
{
public:
    virtual ~SatExtratoLink();
    virtual void ImprimirExtrato(TCFe *ACFe = nullptr) = 0;
    virtual void ImprimirExtratoResumido(TCFe *ACFe = nullptr) = 0;
    virtual void ImprimirExtratoCancelamento(TCFe *ACFe = nullptr, TCFeCanc *ACFeCanc = nullptr) = 0;

    TVURiSAT *VURiSAT() const { return m_sat; }
    void setVURiSAT(TVURiSAT *sat);

private:
    friend class TVURiSAT;
    TVURiSAT *m_sat = nullptr;
};

// What the SAT component needs of a mail component (used only by EnviarEmail; not owned).
class SatMailLink
{
public:
    virtual ~SatMailLink() = default;
    virtual void Clear() = 0;
    virtual void AddAddress(const QString &endereco) = 0;
    virtual void AddCC(const QString &endereco) = 0;
    virtual void setSubject(const QString &assunto) = 0;
    // The message as given, and the same text without markup as the alternative body.
    virtual void setBody(const QString &corpo, const QString &corpoAlternativo) = 0;
    virtual void AddAttachment(const QByteArray &dados, const QString &nome) = 0;
    virtual void AddAttachmentFile(const QString &arquivo) = 0;
    virtual void Send() = 0;
};

class TVURiSAT
{
public:
    TVURiSAT();
    ~TVURiSAT();
    TVURiSAT(const TVURiSAT &) = delete;
    TVURiSAT &operator=(const TVURiSAT &) = delete;

    // --- settings
    SatMailLink *MAIL = nullptr;
    TVURiSATModelo Modelo() const { return m_modelo; }
    void setModelo(TVURiSATModelo value);
    SatExtratoLink *Extrato() const { return m_extrato; }
    void setExtrato(SatExtratoLink *value);
    const QString &NomeDLL() const { return m_nomeDLL; }
    void setNomeDLL(const QString &value);
    QString About() const { return QStringLiteral("VURiSAT Ver: 0.2.0"); }
    QString ArqLOG;
    TVURiSATConfig &Config() { return *m_config; }
    TVURiSATConfigArquivos &ConfigArquivos() { return *m_configArquivos; }
    TRede &Rede() { return *m_rede; }
    // Milliseconds a library call may take before the operator is told and the command
    // left pending (the call goes on and its answer is still saved).
    int TempoLimite = 60000;

    // --- events
    std::function<void(const QString &ALogLine, bool &Tratado)> OnGravarLog;
    std::function<void(QByteArray &Chave)> OnGetcodigoDeAtivacao;
    std::function<void(QByteArray &Chave)> OnGetsignAC;
    std::function<void(int &NumeroSessao)> OnGetNumeroSessao;
    std::function<void(const QString &ADados, QString &ARetorno)> OnEnviarDadosVenda;
    std::function<void(const QString &ADados, QString &ARetorno)> OnCancelarUltimaVenda;
    std::function<void(QString &ARetorno)> OnConsultaStatusOperacional;
    std::function<void(QString &ARetorno)> OnExtrairLogs;
    std::function<void(QString &ARetorno)> OnConsultarSAT;
    std::function<void(const QString &ADados, QString &ARetorno)> OnConsultarNumeroSessao;
    std::function<void(int ACod, const QString &AMensagem)> OnMensagemSEFAZ;
    std::function<void(QString &APath, const QString &ACNPJ, const QDateTime &AData)> OnCalcPath;

    // --- public state
    TVURiSATClass *SAT() const { return m_driver.get(); }
    bool Inicializado() const { return m_inicializado; }
    void setInicializado(bool value);
    QString ModeloStr() const { return m_driver->ModeloStr(); }
    int numeroSessao() const { return m_numeroSessao; }
    QByteArray codigoDeAtivacao() const;
    QByteArray signAC() const;
    const QString &RespostaComando() const { return m_respostaComando; }
    TCFe &CFe() { return *m_cfe; }
    TCFeCanc &CFeCanc() { return *m_cfeCanc; }
    TVURiSATStatus &Status() { return m_status; }
    TVURiSATResposta &Resposta() { return m_resposta; }
    QString PrefixoCFe = QStringLiteral("CFe");

    // --- set-up operations
    void Inicializar();
    void DesInicializar();
    void InicializaCFe(TCFe *ACFe = nullptr);
    int GerarnumeroSessao();
    void DoLog(const QString &AString);
    // Whether a log line goes anywhere (the hook or the log file).
    bool registraLog() const { return OnGravarLog || !ArqLOG.isEmpty(); }

    // --- device commands: each returns the decoded answer (also RespostaComando, Resposta)
    QString AssociarAssinatura(const QByteArray &CNPJvalue, const QByteArray &assinaturaCNPJs);
    QString AtivarSAT(int subComando, const QByteArray &CNPJ, int cUF);
    QString AtualizarSoftwareSAT();
    QString BloquearSAT();
    QString CancelarUltimaVenda();
    QString CancelarUltimaVenda(const QByteArray &chave, const QByteArray &dadosCancelamento);
    QString ComunicarCertificadoICPBRASIL(const QByteArray &certificado);
    QString ConfigurarInterfaceDeRede(const QByteArray &dadosConfiguracao = QByteArray());
    QString ConsultarNumeroSessao(int cNumeroDeSessao);
    QString ConsultarSAT();
    QString ConsultarStatusOperacional();
    QString DesbloquearSAT();
    QString EnviarDadosVenda();
    QString EnviarDadosVenda(const QByteArray &dadosVenda);
    QString ExtrairLogs(QIODevice &AStream);
    QString ExtrairLogs(QStringList &AStringList);
    QString ExtrairLogs(const QString &NomeArquivo);
    QString TesteFimAFim(const QByteArray &dadosVenda);
    QString TrocarCodigoDeAtivacao(const QByteArray &codigoDeAtivacaoOuEmergencia, int opcao,
                                   const QByteArray &novoCodigo);

    // --- documents and files
    void DecodificaRetorno6000();
    void DecodificaRetorno7000();
    void CFe2CFeCanc();
    QString CalcCFeNomeArq(const QString &Pasta, QString NomeArquivo = QString(), const QString &Sufixo = QString());
    QString CalcCFeCancNomeArq(const QString &Pasta, QString NomeArquivo = QString(),
                               const QString &Sufixo = QString());
    void ImprimirExtrato();
    void ImprimirExtratoResumido();
    void ImprimirExtratoCancelamento();
    void EnviarEmail(const QString &sPara, const QString &sAssunto, const QString &NomeArq, const QStringList &sMensagem,
                     const QStringList &sCC, const QStringList &Anexos, const QByteArray &StreamCFe);
    // Attaches the CF-e in memory (the complete CF-e written first when none is stored).
    void EnviarEmail(const QString &sPara, const QString &sAssunto, const QStringList &sMensagem = {},
                     const QStringList &sCC = {}, const QStringList &Anexos = {});

    // The file that holds the whole answer of the last sale or cancellation, written before
    // the answer is decoded (empty when none was written).
    const QString &ArquivoUltimaResposta() const { return m_arquivoResposta; }

private:
    friend class SatExtratoLink;
    void iniciaComando(const QString &comando);
    QString epilogo(const QString &ret, const QString &guardar);
    QString decodifica(const QByteArray &resposta) const;
    QString cmd(const QString &texto, std::function<QByteArray()> chamada,
                const std::function<void(QString &)> &hook = nullptr, const QString &guardar = QString());
    QByteArray chamaBiblioteca(std::function<QByteArray()> chamada, const QString &tipo);
    QString nomeArquivoResposta(const QString &tipo);
    [[noreturn]] void falhaResposta(const QString &motivo);
    void verificaSessao();
    void verificaChave(int campo, const QString &chaveDocumento);
    void guardaResposta(const QString &tipo);
    QByteArray campoDocumento(int campo, int codigo);
    void verificaExtrato(bool cancelamento);
    QString mascara(QString text) const;

    TVURiSATModelo m_modelo = TVURiSATModelo::satNenhum;
    SatExtratoLink *m_extrato = nullptr;
    QString m_nomeDLL;
    std::unique_ptr<TVURiSATConfig> m_config;
    std::unique_ptr<TVURiSATConfigArquivos> m_configArquivos;
    std::unique_ptr<TRede> m_rede;
    std::unique_ptr<TCFe> m_cfe;
    std::unique_ptr<TCFeCanc> m_cfeCanc;
    TVURiSATResposta m_resposta;
    TVURiSATStatus m_status;
    std::unique_ptr<TVURiSATClass> m_driver;
    std::shared_ptr<SatCanal> m_canal;
    int m_sessaoDocumento = 0; // the session whose document the current answer must carry
    bool m_inicializado = false;
    int m_numeroSessao = 0;
    QString m_respostaComando;
    QString m_comando;
    QString m_arquivoResposta;
    QList<QByteArray> m_segredos; // texts kept out of the log during the current command
    std::mt19937 m_rng;
    QDate m_diaSessoes;
    QSet<int> m_sessoesDoDia;
};
