/*
 * TDFeSSL keeps the settings (certificate source, password, proxy, time-out, trust file) and owns
 * one TDFeSSLClass back-end that does the cryptographic and network work. The back-end holds a
 * reference to its facade, so it can read those settings itself instead of receiving them with
 * each call. Certificate data, result codes and loading are forwarded inline to the current
 * back-end, with nothing cached in between. Settings therefore have to be in place before the
 * operation that uses them. The two passwords sit in a SecretBuffer rather than in a plain Qt
 * type.
 */
#pragma once
// The security facade of the fiscal components: signing, signature checks, schema validation,
// posting SOAP envelopes and the certificate's data, delegated to a back-end chosen by SSLLib.
#include "dfe/VURiDFeException.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

enum TSSLLib : std::uint8_t { libNone, libOpenSSL, libCapicom, libCapicomSoapHTTP };
enum TSSLTipoCertificado : std::uint8_t { tpcA1, tpcA3 };
enum TSSLDgst : std::uint8_t { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };
// Text form of a digest. The back-end's CalcHash has no parameter of this type, so the encoding
// has to be applied on the facade's side of the call.
enum TSSLHashOutput : std::uint8_t { outHexa, outBase64, outBinary };

QString TSSLDgstToStr(TSSLDgst d);

using TDFeSSLAntesDeAssinar =
    std::function<void(QString &ConteudoXML, const QString &docElement, const QString &infElement,
                       const QString &SignatureNode, const QString &SelectionNamespaces, const QString &IdSignature)>;

// A secret kept only here: the old bytes are overwritten whenever it changes and when it dies.
class SecretBuffer
{
public:
    SecretBuffer() = default;
    // QByteArray copies share one block until somebody writes. Detaching at once gives this buffer
    // its own block, so wiping it overwrites the bytes it really holds and leaves the source
    // buffer intact.
    SecretBuffer(const SecretBuffer &o) : m_data(o.m_data) { m_data.detach(); }
    SecretBuffer &operator=(const SecretBuffer &o)
    {
        // On self-assignment set would receive a reference to the very array whose old bytes it
        // has to overwrite.
        if (this != &o)
            set(o.m_data);
        return *this;
    }
    ~SecretBuffer() { wipe(); }

    void set(const QByteArray &value);
    void wipe();
    // Returned by reference, so that reading makes no further copy of the secret. The reference is
    // valid only while this buffer lives and follows later changes.
    const QByteArray &value() const { return m_data; }
    bool isEmpty() const { return m_data.isEmpty(); }
    bool equals(const QByteArray &other) const;

private:
    QByteArray m_data;
};

namespace DFeSSLConst {
inline const QString DSIGNS = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");
// The ds prefix declared here is the one SignatureNodeDefault uses. The two must change together,
// or the XPath no longer finds the signature.
inline const QString DSIGNSDecl = QStringLiteral("xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"");
inline const QString SignatureNodeDefault = QStringLiteral(".//ds:Signature");
// This and the values below are identifiers written into a signature, not addresses to load. They
// are matched as text, so one changed character names no known algorithm.
inline const QString C14N = QStringLiteral("http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
inline const QString RSASHA1 = QStringLiteral("http://www.w3.org/2000/09/xmldsig#rsa-sha1");
// This transform leaves the Signature element out of the digest, which is what lets a signature
// sit inside the content it signs.
inline const QString Enveloped = QStringLiteral("http://www.w3.org/2000/09/xmldsig#enveloped-signature");
inline const QString SHA1 = QStringLiteral("http://www.w3.org/2000/09/xmldsig#sha1");
} // namespace DFeSSLConst

// Facade and back-end refer to each other: the back-end keeps a reference, the facade a pointer,
// so one of them must be declared ahead.
class TDFeSSL;

// The base back-end (libNone): getters give empty values, operations raise.
class TDFeSSLClass
{
public:
    // The reference is stored as it comes, so the facade must outlive the back-end. Ownership
    // through FSSLClass gives that order.
    explicit TDFeSSLClass(TDFeSSL &ADFeSSL) : FpDFeSSL(ADFeSSL) {}
    // Must stay virtual: back-ends are destroyed through a unique_ptr to this base.
    virtual ~TDFeSSLClass() = default;
    TDFeSSLClass(const TDFeSSLClass &) = delete;
    TDFeSSLClass &operator=(const TDFeSSLClass &) = delete;

    virtual QString ClassName() const { return QStringLiteral("TDFeSSLClass"); }

    // An empty QDateTime is invalid, and TDFeWebService::EnviarEnvelope skips its expiry check on
    // an invalid date. A back-end without a known expiry can therefore leave this as it is.
    virtual QDateTime GetCertDataVenc() { return {}; }
    virtual QString GetCertNumeroSerie() { return {}; }
    virtual QString GetCertIssuerName() { return {}; }
    virtual QString GetCertCertificadora() { return {}; }
    virtual QString GetCertSubjectName() { return {}; }
    virtual QString GetCertRazaoSocial() { return {}; }
    virtual QString GetCertCNPJ() { return {}; }
    // EnviarEnvelope reads this and the internal error code after Enviar has thrown, so a back-end
    // must keep both values past the exception.
    virtual int GetHTTPResultCode() { return 0; }
    virtual int GetInternalErrorCode() { return 0; }
    // Gives tpcA1 even when no certificate is loaded. Ask CertificadoLido to learn whether there
    // is one.
    virtual TSSLTipoCertificado GetCertTipo() { return tpcA1; }

    virtual QString MontarTemplateAssinatura(const QString &URI, bool AdicionarX509Data, const QString &IdSignature);

    virtual QString Assinar(const QString &ConteudoXML, const QString &docElement, const QString &infElement,
                            const QString &SignatureNode, const QString &SelectionNamespaces,
                            const QString &IdSignature);
    // The envelope goes out as its UTF-8 bytes; the answer comes back as raw bytes.
    virtual QByteArray Enviar(const QString &ConteudoXML, const QString &URL, const QString &SoapAction,
                              const QString &MimeType = QString());
    virtual bool Validar(const QString &ConteudoXML, const QString &ArqSchema, QString &MsgErro);
    virtual bool VerificarAssinatura(const QString &ConteudoXML, QString &MsgErro, const QString &infElement,
                                     const QString &SignatureNode, const QString &SelectionNamespaces);
    // Returns bytes without knowing the output format asked for. With Assinar set the request is
    // for a signature over the digest rather than the bare digest.
    virtual QByteArray CalcHash(QIODevice *AStream, TSSLDgst Digest, bool Assinar);
    // Loading and unloading do nothing here instead of raising, so the facade can forward both
    // calls with no real back-end chosen.
    virtual void CarregarCertificado() {}
    virtual void DescarregarCertificado() {}
    virtual QString SelecionarCertificado();

    // Reads the flag only and loads nothing, so it can be asked at any moment without touching the
    // certificate.
    bool CertificadoLido() const { return FpCertificadoLido; }

    // Template text put before the last closing tag of docElement; what followed it is dropped.
    QString InserirTemplateAssinatura(const QString &ConteudoXML, const QString &docElement,
                                      const QString &IdSignature, bool AdicionarX509Data = false);
    // Post-processing of a signed document.
    static QString AjustarXMLAssinado(const QString &ConteudoXML);
    // Static, like the other text helpers here: they work on the string given and need neither a
    // back-end nor a loaded certificate.
    static QString RazaoSocialDoSubject(const QString &SubjectName);
    static QString CertificadoraDoIssuer(const QString &IssuerName);

protected:
    TDFeSSL &FpDFeSSL;
    // Nothing in the base changes this flag. A derived back-end has to set it on loading and reset
    // it on unloading, since CertificadoLido trusts it alone.
    bool FpCertificadoLido = false;
};

// The facade owned by each fiscal component.
class TDFeSSL
{
public:
    TDFeSSL();
    ~TDFeSSL();
    TDFeSSL(const TDFeSSL &) = delete;
    TDFeSSL &operator=(const TDFeSSL &) = delete;

    void Clear();

    TSSLLib SSLLib() const { return FSSLLib; }
    void setSSLLib(TSSLLib value);
    // Dereferences without a test, so FSSLClass must not be null. The reference dies with the
    // back-end: fetch it again after setSSLLib or setSSLClass.
    TDFeSSLClass &SSLClass() { return *FSSLClass; }
    // Replaces the back-end (tests put a scripted one here); SSLLib is left as it is.
    void setSSLClass(std::unique_ptr<TDFeSSLClass> backEnd);

    const QString &ArquivoPFX() const { return FArquivoPFX; }
    void setArquivoPFX(const QString &value);
    const QByteArray &DadosPFX() const { return FDadosPFX; }
    void setDadosPFX(const QByteArray &value);
    const QString &NumeroSerie() const { return FNumeroSerie; }
    void setNumeroSerie(const QString &value);
    // The certificate password (or the token PIN); never logged nor written anywhere.
    const QByteArray &Senha() const { return FSenha.value(); }
    void setSenha(const QByteArray &value);

    const QString &ProxyHost() const { return FProxyHost; }
    void setProxyHost(const QString &v) { FProxyHost = v; }
    const QString &ProxyPort() const { return FProxyPort; }
    void setProxyPort(const QString &v) { FProxyPort = v; }
    const QString &ProxyUser() const { return FProxyUser; }
    void setProxyUser(const QString &v) { FProxyUser = v; }
    const QByteArray &ProxyPass() const { return FProxyPass.value(); }
    void setProxyPass(const QByteArray &v) { FProxyPass.set(v); }
    int TimeOut() const { return FTimeOut; }
    void setTimeOut(int v) { FTimeOut = v; }
    const QString &NameSpaceURI() const { return FNameSpaceURI; }
    void setNameSpaceURI(const QString &v) { FNameSpaceURI = v; }
    bool UseCertificateHTTP() const { return FUseCertificateHTTP; }
    void setUseCertificateHTTP(bool v) { FUseCertificateHTTP = v; }
    // Plain HTTP only for a service that is not fiscal (no certificate, no signed document).
    bool PermiteHTTP() const { return FPermiteHTTP; }
    void setPermiteHTTP(bool v) { FPermiteHTTP = v; }

    // Store of PKCS#12 files searched by NumeroSerie (default: Certificados beside the program).
    QString PastaCertificados() const;
    void setPastaCertificados(const QString &v);
    // PEM file of extra trusted authorities (the ICP-Brasil roots), added to the system's store
    // for the servers and used to trust the signers of checked documents.
    const QString &ArquivoCAs() const { return FArquivoCAs; }
    void setArquivoCAs(const QString &v) { FArquivoCAs = v; }
    // PKCS#11 module of the A3 token (empty: no token).
    const QString &ModuloPKCS11() const { return FModuloPKCS11; }
    void setModuloPKCS11(const QString &v);

    // The XML is a non-const reference, so a handler can rewrite it, while the element names are
    // read-only. The hook starts empty, and calling an empty std::function throws, so it has to be
    // tested first.
    TDFeSSLAntesDeAssinar AntesDeAssinar;

    QDateTime CertDataVenc() { return FSSLClass->GetCertDataVenc(); }
    bool CertificadoLido() const { return FSSLClass->CertificadoLido(); }
    QString CertIssuerName() { return FSSLClass->GetCertIssuerName(); }
    QString CertCertificadora() { return FSSLClass->GetCertCertificadora(); }
    QString CertCNPJ() { return FSSLClass->GetCertCNPJ(); }
    QString CertNumeroSerie() { return FSSLClass->GetCertNumeroSerie(); }
    QString CertRazaoSocial() { return FSSLClass->GetCertRazaoSocial(); }
    QString CertSubjectName() { return FSSLClass->GetCertSubjectName(); }
    TSSLTipoCertificado CertTipo() { return FSSLClass->GetCertTipo(); }
    int HTTPResultCode() { return FSSLClass->GetHTTPResultCode(); }
    int InternalErrorCode() { return FSSLClass->GetInternalErrorCode(); }

    QString Assinar(const QString &ConteudoXML, const QString &docElement, const QString &infElement = QString(),
                    const QString &SignatureNode = QString(), const QString &SelectionNamespaces = QString(),
                    const QString &IdSignature = QString());
    QByteArray Enviar(const QString &ConteudoXML, const QString &URL, const QString &SoapAction,
                      const QString &MimeType = QString());
    bool Validar(const QString &ConteudoXML, const QString &ArqSchema, QString &MsgErro);
    bool VerificarAssinatura(const QString &ConteudoXML, QString &MsgErro, const QString &infElement = QString(),
                             const QString &SignatureNode = QString(),
                             const QString &SelectionNamespaces = QString());
    // Assinar comes after Saida, so asking for a signature means spelling out the format too, as
    // in CalcHash(dados, dgstSHA1, outBase64, true). A bool does not convert to TSSLHashOutput, so
    // leaving the format out does not compile.
    QByteArray CalcHash(QIODevice *AStream, TSSLDgst Digest, TSSLHashOutput Saida = outHexa, bool Assinar = false);
    QByteArray CalcHash(const QByteArray &BinaryString, TSSLDgst Digest, TSSLHashOutput Saida = outHexa,
                        bool Assinar = false);
    QByteArray CalcHash(const QStringList &AStringList, TSSLDgst Digest, TSSLHashOutput Saida = outHexa,
                        bool Assinar = false);
    QByteArray CalcHashArquivo(const QString &NomeArquivo, TSSLDgst Digest, TSSLHashOutput Saida = outHexa,
                               bool Assinar = false);
    void CarregarCertificado() { FSSLClass->CarregarCertificado(); }
    void DescarregarCertificado() { FSSLClass->DescarregarCertificado(); }
    QString SelecionarCertificado();
    void ValidarCNPJCertificado(const QString &CNPJDocumento);

private:
    QString FArquivoPFX;
    QByteArray FDadosPFX;
    QString FNameSpaceURI;
    QString FNumeroSerie;
    QString FProxyHost, FProxyPort, FProxyUser;
    SecretBuffer FProxyPass;
    SecretBuffer FSenha;
    // Members die in reverse order. Unless it is reset earlier, the back-end goes before the
    // passwords and names above but after the strings below, so its destructor must not read
    // FModuloPKCS11 or FArquivoCAs.
    std::unique_ptr<TDFeSSLClass> FSSLClass;
    TSSLLib FSSLLib = libNone;
    int FTimeOut = 5000;
    bool FUseCertificateHTTP = true;
    // Off at the start, so plain HTTP has to be requested explicitly.
    bool FPermiteHTTP = false;
    QString FPastaCertificados;
    QString FArquivoCAs;
    QString FModuloPKCS11;
};
