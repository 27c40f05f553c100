#pragma once
// The one back-end of the facade on this platform: certificates from a folder of PKCS#12 files
// or a PKCS#11 token, XML-DSig with xmlsec, schema validation with libxml2, HTTPS with libcurl.
#include "dfe/VURiDFeSSL.h"

#include <QHash>

#include <memory>

struct x509_st;
struct evp_pkey_st;
struct stack_st_X509;
struct _xmlSecKey;
struct _xmlDoc;

class TDFeOpenSSL : public TDFeSSLClass
{
public:
    explicit TDFeOpenSSL(TDFeSSL &ADFeSSL);
    ~TDFeOpenSSL() override;

    // The largest answer of a web service read (a distribution batch is a few megabytes).
    static constexpr qsizetype kMaxResposta = 16 * 1024 * 1024;
    // The whole call may take this many times TimeOut (which bounds each stall).
    static constexpr int kFatorTempoTotal = 4;

    QString ClassName() const override { return QStringLiteral("TDFeOpenSSL"); }

    QDateTime GetCertDataVenc() override;
    QString GetCertNumeroSerie() override;
    QString GetCertIssuerName() override;
    QString GetCertCertificadora() override;
    QString GetCertSubjectName() override;
    QString GetCertRazaoSocial() override;
    QString GetCertCNPJ() override;
    int GetHTTPResultCode() override { return FHTTPResultCode; }
    int GetInternalErrorCode() override { return FInternalErrorCode; }
    TSSLTipoCertificado GetCertTipo() override;

    QString Assinar(const QString &ConteudoXML, const QString &docElement, const QString &infElement,
                    const QString &SignatureNode, const QString &SelectionNamespaces,
                    const QString &IdSignature) override;
    QByteArray Enviar(const QString &ConteudoXML, const QString &URL, const QString &SoapAction,
                      const QString &MimeType = QString()) override;
    // A message already made bytes in another encoding; MimeType names its charset
    // ("text/xml; charset=ISO-8859-1").
    QByteArray EnviarBytes(const QByteArray &Dados, const QString &URL, const QString &SoapAction,
                           const QString &MimeType);
    bool Validar(const QString &ConteudoXML, const QString &ArqSchema, QString &MsgErro) override;
    bool VerificarAssinatura(const QString &ConteudoXML, QString &MsgErro, const QString &infElement,
                             const QString &SignatureNode, const QString &SelectionNamespaces) override;
    QByteArray CalcHash(QIODevice *AStream, TSSLDgst Digest, bool Assinar) override;
    void CarregarCertificado() override;
    void DescarregarCertificado() override;

    // The two transport steps.
    virtual void ConfigurarReqResp(const QString &URL, const QString &SoapAction);
    virtual QByteArray ExecutarReqResp(const QByteArray &DataMsg);

    // Serial of a certificate as the store names it: two upper-case hex digits per byte, most
    // significant first.
    static QString NumeroSerieDe(x509_st *cert);
    // The CNPJ of the ICP-Brasil otherName 2.16.76.1.3.3 of the subject alternative names.
    static QString CNPJDe(x509_st *cert);
    // The parsed schema of a file, kept for the life of the process.
    static void LimparCacheSchemas();

private:
    void carregarDaPasta();
    void carregarDoArquivo(const QString &arquivo);
    void carregarDoToken();
    void esquecerUltimo();
    void definirCertificado(x509_st *cert, evp_pkey_st *key, stack_st_X509 *cadeia);

    QString FNumCertCarregado;
    QString FRazaoSocial;
    QString FCNPJ;
    QString FCertificadora;
    x509_st *FCertificado = nullptr;
    evp_pkey_st *FChave = nullptr;
    stack_st_X509 *FCadeia = nullptr;
    bool FChaveNoToken = false;
    // A software key's first signature checked with the certificate's key: the pair is proven.
    bool FParConferido = false;
    _xmlSecKey *FChaveAssinatura = nullptr;  // xmlsec's form of the keys, made once
    _xmlSecKey *FChaveVerificacao = nullptr;
    // The last signed or verified document and its tree, for a Validar that follows.
    QString FUltimoAssinado;
    _xmlDoc *FUltimoDoc = nullptr;
    // The last signer found trusted and what it was found from (the authorities' file and the
    // certificates of its X509Data): decoding and chaining it again would give the same answer.
    QByteArray FAssinanteDados;
    x509_st *FAssinante = nullptr;
    QString FMimeType;
    QString FURL;
    QString FSoapAction;
    int FHTTPResultCode = 0;
    int FInternalErrorCode = 0;
};
