/*
 * Holds the settings for signing, sending, validating and hashing documents with a digital
 * certificate, and hands the cryptographic work to one replaceable back-end. The facade TDFeSSL
 * checks arguments, delegates to FSSLClass and then adjusts the result, for example its encoding
 * or XML declaration. FSSLClass is set from construction on. Until a library or back-end is chosen
 * it is a plain TDFeSSLClass, whose operations throw. Setters that change where the certificate
 * comes from unload the current one, so it doesn't outlive the settings it was read with.
 * TDFeSSLClass also offers the text helpers that build a signature template and tidy signed XML.
 */
#include "dfe/VURiDFeSSL.h"

#include "dfe/VURiDFeOpenSSL.h"
#include "dfe/VURiDFeUtil.h"
#include "dfe/VURiUtil.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>

QString TSSLDgstToStr(TSSLDgst d)
{
    // There is no default branch, so a compiler can warn when a new digest is added to the enum
    // and not here. A value outside the enum gives an empty string.
    switch (d) {
    case dgstMD2: return QStringLiteral("dgstMD2");
    case dgstMD4: return QStringLiteral("dgstMD4");
    case dgstMD5: return QStringLiteral("dgstMD5");
    case dgstRMD160: return QStringLiteral("dgstRMD160");
    case dgstSHA: return QStringLiteral("dgstSHA");
    case dgstSHA1: return QStringLiteral("dgstSHA1");
    case dgstSHA256: return QStringLiteral("dgstSHA256");
    case dgstSHA512: return QStringLiteral("dgstSHA512");
    }
    return QString();
}

// ---- SecretBuffer ----------------------------------------------------------------------------

void SecretBuffer::wipe()
{
    if (!m_data.isEmpty() && !m_data.isDetached())
        m_data.detach(); // never scrub bytes another copy still shares
    // OPENSSL_cleanse is used because a plain memset on memory about to be released may be
    // optimised away.
    if (!m_data.isEmpty())
        OPENSSL_cleanse(m_data.data(), size_t(m_data.size()));
    m_data.clear();
}

// Setting an equal value does nothing. Otherwise the old bytes are scrubbed before the new ones
// are stored.
void SecretBuffer::set(const QByteArray &value)
{
    if (equals(value))
        return;
    wipe();
    // Built from pointer and size to force a deep copy. Plain assignment would share storage with
    // the caller's array, and wipe() could then not scrub the bytes in place.
    m_data = QByteArray(value.constData(), value.size());
}

bool SecretBuffer::equals(const QByteArray &other) const
{
    // CRYPTO_memcmp takes the same time wherever the first difference lies. Sizes are compared
    // first because it needs equal lengths, so only the length can show through timing.
    return m_data.size() == other.size() &&
           (m_data.isEmpty() || CRYPTO_memcmp(m_data.constData(), other.constData(), size_t(m_data.size())) == 0);
}

// ---- TDFeSSLClass ----------------------------------------------------------------------------

QString TDFeSSLClass::MontarTemplateAssinatura(const QString &URI, bool AdicionarX509Data,
                                               const QString &IdSignature)
{
    using namespace DFeSSLConst;
    QString t;
    // IdSignature is pasted straight after the closing quote of xmlns, so when not empty it must
    // bring its own leading space, as in ' Id="S1"'.
    t += QStringLiteral("<Signature xmlns=\"") + DSIGNS + QLatin1Char('"') + IdSignature + QLatin1Char('>');
    t += QStringLiteral("<SignedInfo>");
    t += QStringLiteral("<CanonicalizationMethod Algorithm=\"") + C14N + QStringLiteral("\" />");
    t += QStringLiteral("<SignatureMethod Algorithm=\"") + RSASHA1 + QStringLiteral("\" />");
    // In XML-DSig an empty URI refers to the whole document, while "#" plus an id refers to the
    // element with that id.
    t += QStringLiteral("<Reference URI=\"") + (URI.isEmpty() ? QString() : QLatin1Char('#') + URI) +
         QStringLiteral("\">");
    t += QStringLiteral("<Transforms>");
    // The enveloped transform leaves the Signature element out of the digest. Without it, filling
    // in the signature would change the very content that was digested.
    t += QStringLiteral("<Transform Algorithm=\"") + Enveloped + QStringLiteral("\" />");
    t += QStringLiteral("<Transform Algorithm=\"") + C14N + QStringLiteral("\" />");
    t += QStringLiteral("</Transforms>");
    t += QStringLiteral("<DigestMethod Algorithm=\"") + SHA1 + QStringLiteral("\" />");
    // DigestValue, SignatureValue and X509Certificate are left empty as slots for the signing step
    // to fill.
    t += QStringLiteral("<DigestValue></DigestValue>");
    t += QStringLiteral("</Reference>");
    t += QStringLiteral("</SignedInfo>");
    t += QStringLiteral("<SignatureValue></SignatureValue>");
    t += QStringLiteral("<KeyInfo>");
    if (AdicionarX509Data)
        t += QStringLiteral("<X509Data><X509Certificate></X509Certificate></X509Data>");
    t += QStringLiteral("</KeyInfo>");
    t += QStringLiteral("</Signature>");
    return t;
}

// Puts the template just before the last closing tag of docElement, making Signature its last
// child. With docElement "NFe", "<NFe>...</NFe>" becomes
// "<NFe>...<Signature>...</Signature></NFe>". The closing tag is written anew, so any text that
// followed it is dropped.
QString TDFeSSLClass::InserirTemplateAssinatura(const QString &ConteudoXML, const QString &docElement,
                                                const QString &IdSignature, bool AdicionarX509Data)
{
    const QString URI = ExtraiURI(ConteudoXML);
    const QString C = QStringLiteral("</") + docElement + QLatin1Char('>');
    const int pos = ConteudoXML.lastIndexOf(C);
    if (pos < 0)
        throw EVURiDFeException(QStringLiteral("Não encontrei final do elemento: ") + C);
    return ConteudoXML.left(pos) + MontarTemplateAssinatura(URI, AdicionarX509Data, IdSignature) + C;
}

namespace {
bool declaraUTF8(const QString &xml)
{
    // Only the first 50 characters are searched, enough for the usual 38-character declaration, so
    // that the document's own content is hardly looked at.
    return xml.left(50).contains(QLatin1String("encoding=\"utf-8\""), Qt::CaseInsensitive) ||
           xml.left(50).contains(QLatin1String("encoding='utf-8'"), Qt::CaseInsensitive);
}

// The text from the first "<?" to the following "?>", when the document starts with one.
QString declaracao(const QString &xml)
{
    const int ini = xml.indexOf(QLatin1String("<?"));
    if (ini < 0)
        return QString();
    const int fim = xml.indexOf(QLatin1String("?>"), ini);
    if (fim < 0)
        return QString();
    return xml.mid(ini, fim + 2 - ini);
}
} // namespace

QString TDFeSSLClass::AjustarXMLAssinado(const QString &ConteudoXML)
{
    QString xml = ConteudoXML;
    // 1. a declaration that is not UTF-8 goes
    if (xml.startsWith(QLatin1String("<?xml")) && !declaraUTF8(xml)) {
        const QString d = declaracao(xml);
        // A declaration that names no encoding is removed too. If it has no "?>", d is empty and
        // nothing is cut.
        xml.remove(0, d.size());
    }
    // 2. line breaks
    xml.remove(QLatin1Char('\r'));
    xml.remove(QLatin1Char('\n'));
    // 3. only the last certificate after the last signature value
    const int sv = xml.lastIndexOf(QLatin1String("<SignatureValue>"));
    // The edits below touch only SignatureValue and KeyInfo. Both lie outside SignedInfo, and the
    // enveloped transform keeps them out of the digest, so the signature still verifies.
    if (sv >= 0) {
        const int first = xml.indexOf(QLatin1String("<X509Certificate>"), sv);
        const int last = xml.lastIndexOf(QLatin1String("<X509Certificate>"));
        // Cutting from the first opening tag up to the last one leaves a single element. With tags
        // at 100, 200 and 300, remove(100, 200) drops two certificates and keeps the third. With
        // one certificate, last equals first and nothing is cut.
        if (first >= 0 && last > first)
            xml.remove(first, last - first);
        // 4. no blanks between the last signature value and the next </KeyInfo>
        const int ki = xml.indexOf(QLatin1String("</KeyInfo>"), sv);
        if (ki >= 0) {
            QString meio = xml.mid(sv, ki - sv);
            // This strips blanks inside tags as well, so it relies on the tags in this stretch
            // having no attributes, as in the template.
            meio.remove(QLatin1Char(' '));
            xml = xml.left(sv) + meio + xml.mid(ki);
        }
    }
    return xml;
}

// Takes the common name up to the colon that precedes the number, else up to a comma, else to the
// end. "CN=EMPRESA LTDA:12345678000195,O=X" has ini 3 and fim 15, giving "EMPRESA LTDA". Without
// "CN=" the result is empty.
QString TDFeSSLClass::RazaoSocialDoSubject(const QString &SubjectName)
{
    const int cn = SubjectName.indexOf(QLatin1String("CN="));
    if (cn < 0)
        return QString();
    const int ini = cn + 3;
    int fim = SubjectName.indexOf(QLatin1Char(':'), ini);
    if (fim < 0)
        fim = SubjectName.indexOf(QLatin1Char(','), ini);
    if (fim < 0)
        fim = SubjectName.size();
    return SubjectName.mid(ini, fim - ini);
}

// Works like RazaoSocialDoSubject but stops at "RFB". "CN=AC EXEMPLO RFB G5,O=X" gives "AC EXEMPLO
// " from positions 3 to 14, and trimming removes the last blank.
QString TDFeSSLClass::CertificadoraDoIssuer(const QString &IssuerName)
{
    const int cn = IssuerName.indexOf(QLatin1String("CN="));
    if (cn < 0)
        return QString();
    const int ini = cn + 3;
    int fim = IssuerName.indexOf(QLatin1String("RFB"), ini);
    if (fim < 0)
        fim = IssuerName.indexOf(QLatin1Char(','), ini);
    if (fim < 0)
        fim = IssuerName.size();
    return IssuerName.mid(ini, fim - ini).trimmed();
}

// This and the following base versions throw, so a back-end overrides just what it supports.
// ClassName() is virtual, so the message names the actual back-end.
QString TDFeSSLClass::Assinar(const QString &, const QString &, const QString &, const QString &, const QString &,
                              const QString &)
{
    throw EVURiDFeException(ClassName() + QStringLiteral(".Assinar, não implementado"));
}

QByteArray TDFeSSLClass::Enviar(const QString &, const QString &, const QString &, const QString &)
{
    throw EVURiDFeException(ClassName() + QStringLiteral(".Enviar não implementado"));
}

bool TDFeSSLClass::Validar(const QString &, const QString &, QString &)
{
    throw EVURiDFeException(QStringLiteral("\"Validar\" não suportado em: ") + ClassName());
}

bool TDFeSSLClass::VerificarAssinatura(const QString &, QString &, const QString &, const QString &,
                                       const QString &)
{
    throw EVURiDFeException(QStringLiteral("\"ValidarAssinatura\" não suportado em: ") + ClassName());
}

QByteArray TDFeSSLClass::CalcHash(QIODevice *, TSSLDgst, bool)
{
    throw EVURiDFeException(QStringLiteral("\"CalcHash\" não suportado em: ") + ClassName());
}

QString TDFeSSLClass::SelecionarCertificado()
{
    throw EVURiDFeException(QStringLiteral("\"SelecionarCertificado\" não suportado em: ") + ClassName());
}

// ---- TDFeSSL ---------------------------------------------------------------------------------

TDFeSSL::TDFeSSL()
{
    Clear();
}

TDFeSSL::~TDFeSSL()
{
    // Runs in the destructor body, while the settings the back-end was given a reference to still
    // exist.
    if (FSSLClass)
        FSSLClass->DescarregarCertificado();
}

void TDFeSSL::Clear()
{
    // The back-end is null only on the first call, from the constructor.
    if (FSSLClass)
        FSSLClass->DescarregarCertificado();
    FArquivoPFX.clear();
    FDadosPFX.clear();
    FNumeroSerie.clear();
    FProxyHost.clear();
    FProxyPort.clear();
    FProxyUser.clear();
    // Passwords are wiped rather than cleared, so their bytes are overwritten before release.
    FProxyPass.wipe();
    FSenha.wipe();
    FNameSpaceURI.clear();
    FSSLLib = libNone;
    FTimeOut = 5000;
    FUseCertificateHTTP = true;
    FSSLClass = std::make_unique<TDFeSSLClass>(*this);
}

void TDFeSSL::setSSLLib(TSSLLib value)
{
    if (value == FSSLLib && FSSLClass)
        return;
    if (FSSLClass)
        FSSLClass->DescarregarCertificado();
    FSSLLib = value;
    switch (value) {
    // These three values share the OpenSSL back-end. The rest, libNone included, get the base
    // class, whose operations throw.
    case libOpenSSL:
    case libCapicom:
    case libCapicomSoapHTTP:
        FSSLClass = std::make_unique<TDFeOpenSSL>(*this);
        break;
    default:
        FSSLClass = std::make_unique<TDFeSSLClass>(*this);
        break;
    }
}

// Installs a caller's back-end and takes ownership; null restores the base class. FSSLLib keeps
// its value, so a later setSSLLib with that same value returns early and leaves this back-end in
// place.
void TDFeSSL::setSSLClass(std::unique_ptr<TDFeSSLClass> backEnd)
{
    if (FSSLClass)
        FSSLClass->DescarregarCertificado();
    FSSLClass = backEnd ? std::move(backEnd) : std::make_unique<TDFeSSLClass>(*this);
}

void TDFeSSL::setArquivoPFX(const QString &value)
{
    if (value == FArquivoPFX)
        return;
    FArquivoPFX = value;
    // Bytes set earlier don't belong to the new path. A caller that wants both must therefore set
    // the path first and the bytes after it.
    FDadosPFX.clear();
    DescarregarCertificado();
}

void TDFeSSL::setDadosPFX(const QByteArray &value)
{
    if (value == FDadosPFX)
        return;
    FDadosPFX = value;
    DescarregarCertificado();
}

void TDFeSSL::setNumeroSerie(const QString &value)
{
    if (value == FNumeroSerie)
        return;
    // Stored without blanks and in upper case, so "1a 2b" becomes "1A2B". The second comparison
    // keeps the loaded certificate when only the spelling differs.
    QString s = value;
    s.remove(QLatin1Char(' '));
    s = s.toUpper().trimmed();
    if (s == FNumeroSerie)
        return;
    FNumeroSerie = s;
    DescarregarCertificado();
}

void TDFeSSL::setSenha(const QByteArray &value)
{
    if (FSenha.equals(value))
        return;
    FSenha.set(value);
    DescarregarCertificado();
}

QString TDFeSSL::PastaCertificados() const
{
    return FPastaCertificados.isEmpty() ? Paths::besideProgram(QStringLiteral("Certificados")) : FPastaCertificados;
}

void TDFeSSL::setPastaCertificados(const QString &v)
{
    if (v == FPastaCertificados)
        return;
    FPastaCertificados = v;
    DescarregarCertificado();
}

void TDFeSSL::setModuloPKCS11(const QString &v)
{
    if (v == FModuloPKCS11)
        return;
    FModuloPKCS11 = v;
    DescarregarCertificado();
}

QString TDFeSSL::Assinar(const QString &ConteudoXML, const QString &docElement, const QString &infElement,
                         const QString &SignatureNode, const QString &SelectionNamespaces,
                         const QString &IdSignature)
{
    QString declOriginal;
    // Kept only when it declares UTF-8, so that the caller's exact spelling can be put back after
    // signing.
    if (declaraUTF8(ConteudoXML))
        declOriginal = declaracao(ConteudoXML);

    if (AntesDeAssinar) {
        // The hook works on a copy. If it changes the text, that text is returned as the signed
        // document, and both the back-end and the declaration step below are skipped.
        QString copia = ConteudoXML;
        AntesDeAssinar(copia, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
        if (copia != ConteudoXML)
            return copia;
    }

    QString assinado =
        FSSLClass->Assinar(ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
    if (!declOriginal.isEmpty()) {
        // A declaration is replaced, never added: when the back-end returns none, the result stays
        // without one.
        const QString nova = declaracao(assinado);
        if (!nova.isEmpty() && nova != declOriginal)
            assinado.replace(assinado.indexOf(nova), nova.size(), declOriginal);
    }
    return assinado;
}

QByteArray TDFeSSL::Enviar(const QString &ConteudoXML, const QString &URL, const QString &SoapAction,
                           const QString &MimeType)
{
    return FSSLClass->Enviar(ConteudoXML, URL, SoapAction, MimeType);
}

bool TDFeSSL::Validar(const QString &ConteudoXML, const QString &ArqSchema, QString &MsgErro)
{
    if (ArqSchema.isEmpty())
        throw EVURiDFeException(QStringLiteral("Arquivo de Schema não especificado"));
    if (!QFileInfo::exists(ArqSchema))
        throw EVURiDFeException(QStringLiteral("Arquivo \r\n") + ArqSchema + QStringLiteral("\r\nNão encontrado"));
    MsgErro.clear();
    return FSSLClass->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(const QString &ConteudoXML, QString &MsgErro, const QString &infElement,
                                  const QString &SignatureNode, const QString &SelectionNamespaces)
{
    MsgErro.clear();
    return FSSLClass->VerificarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode, SelectionNamespaces);
}

QByteArray TDFeSSL::CalcHash(QIODevice *AStream, TSSLDgst Digest, TSSLHashOutput Saida, bool Assinar)
{
    if (!AStream)
        throw EVURiDFeException(QStringLiteral("Stream inválido"));
    if (AStream->size() == 0)
        throw EVURiDFeException(QStringLiteral("Stream vazio"));
    const QByteArray bin = FSSLClass->CalcHash(AStream, Digest, Assinar);
    // Hexadecimal gives two characters per byte, so a 20-byte SHA-1 result becomes 40. outBinary
    // falls through to the raw bytes.
    switch (Saida) {
    case outHexa: return bin.toHex().toUpper();
    case outBase64: return bin.toBase64().trimmed();
    case outBinary: break;
    }
    return bin;
}

QByteArray TDFeSSL::CalcHash(const QByteArray &BinaryString, TSSLDgst Digest, TSSLHashOutput Saida, bool Assinar)
{
    // QBuffer needs a non-const array, hence the copy, which must outlive buf. An empty array ends
    // in the "Stream vazio" exception.
    QByteArray copia = BinaryString;
    QBuffer buf(&copia);
    buf.open(QIODevice::ReadOnly);
    return CalcHash(&buf, Digest, Saida, Assinar);
}

QByteArray TDFeSSL::CalcHash(const QStringList &AStringList, TSSLDgst Digest, TSSLHashOutput Saida, bool Assinar)
{
    // TStringList.SaveToStream: every line followed by CR LF.
    QByteArray bytes;
    // The last line gets its CR LF too: "a" and "b" hash as the six bytes "a\r\nb\r\n". An empty
    // list throws, but a list with one empty string hashes two bytes.
    for (const QString &l : AStringList)
        bytes += l.toUtf8() + "\r\n";
    return CalcHash(bytes, Digest, Saida, Assinar);
}

QByteArray TDFeSSL::CalcHashArquivo(const QString &NomeArquivo, TSSLDgst Digest, TSSLHashOutput Saida,
                                    bool Assinar)
{
    QFile f(NomeArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EVURiDFeException(QStringLiteral("Não foi possível abrir o arquivo: ") + NomeArquivo);
    return CalcHash(&f, Digest, Saida, Assinar);
}

QString TDFeSSL::SelecionarCertificado()
{
    const QString s = FSSLClass->SelecionarCertificado();
    // An empty answer means nothing was chosen, and the current certificate stays as it is.
    if (!s.isEmpty())
        CarregarCertificado();
    return s;
}

// Compares only when both numbers have 14 digits after punctuation is removed; otherwise it
// returns without an error.
void TDFeSSL::ValidarCNPJCertificado(const QString &CNPJDocumento)
{
    const QString D = VURiUtil::SomenteDigitos(CNPJDocumento);
    if (D.size() != 14)
        return;
    const QString C = VURiUtil::SomenteDigitos(CertCNPJ());
    if (C.size() != 14)
        return;
    const QString erro = VURiUtil::ValidarCNPJ(D);
    if (!erro.isEmpty())
        throw EVURiDFeException(QStringLiteral("Erro CNPJ Documento: ") + erro);
    // The first eight digits identify the company and the next four the branch, so a head office
    // certificate serves its branches: 12345678000195 and 12345678000276 both start with 12345678.
    if (D.left(8) != C.left(8))
        throw EVURiDFeException(QStringLiteral("O CNPJ do Documento é diferente do CNPJ do Certificado Digital"));
}
