#pragma once
// Base of every call to a tax authority's web service: the sequence of a call (prepare, build the
// SOAP 1.2 envelope, save, send through the facade, read the answer, save, log).
#include "dfe/VURiDFe.h"
#include "dfe/fdocGerador.h"

#include <QString>

// An authority's answer as text, decoded as its XML declaration says (UTF-8 when it names none).
QString DecodificaRespostaXML(const QByteArray &resposta);

class TDFeWebService
{
public:
    explicit TDFeWebService(TVURiDFe &AOwner);
    virtual ~TDFeWebService() = default;
    TDFeWebService(const TDFeWebService &) = delete;
    TDFeWebService &operator=(const TDFeWebService &) = delete;

    virtual QString ClassName() const { return QStringLiteral("TDFeWebService"); }
    virtual void Clear();
    // True when TratarResposta says so; false after a failure the transmit event handled (the
    // failure is then in Msg). Other failures raise EVURiDFeException.
    virtual bool Executar();

    void CopiarOpcoesGerador(TGeradorOpcoes &Opcoes) const;

    QString SoapVersion, SoapEnvelopeAtributtes, HeaderElement, BodyElement, CabMsg, DadosMsg, EnvelopeSoap,
        RetornoWS, RetWS, Msg, URL, VersaoServico, ArqEnv, ArqResp, Servico, SoapAction, MimeType;

    TConfiguracoes &Configuracoes() const { return FPConfiguracoes; }
    TVURiDFe &DFeOwner() const { return FPDFeOwner; }

protected:
    virtual void RegistrarLog(const QString &AMsg, bool Exibir = false);
    virtual void LevantarExcecao(const QString &AMsg, const std::exception *E = nullptr);
    virtual void PrepararServico();
    virtual void DefinirServicoEAction();
    virtual void DefinirURL();
    virtual void DefinirDadosMsg();
    virtual void MontarEnvelopeSoap();
    virtual void GravarEnvio();
    virtual void EnviarEnvelope();
    virtual bool TratarResposta();
    virtual void GravarResposta();
    virtual void FinalizarExecucao() {}
    virtual QString MontarUrlWsdl();
    virtual void AssinarDadosMsg(const QString &ConteudoXML, const QString &docElement, const QString &infElement,
                                 const QString &MsgErro = QString(), const QString &SignatureNode = QString(),
                                 const QString &SelectionNamespaces = QString(),
                                 const QString &IdSignature = QString());
    virtual QString GerarMensagemLog() { return QString(); }
    virtual QString GerarMensagemErro(const std::exception *) { return QString(); }
    virtual QString MontarCabecalhoSoap();
    virtual QString GerarVersaoDadosSoap();
    virtual QString MontarUFSoap();
    virtual QString PrefixoDataHora();

    // A name in the folder not used by an earlier save: "-2", "-3"... before ".xml".
    static QString nomeLivre(const QString &pasta, const QString &nome);

    TConfiguracoes &FPConfiguracoes;
    TVURiDFe &FPDFeOwner;

private:
    bool m_falhaTratada = false;
};
