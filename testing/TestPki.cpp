/*
 * Builds a small certificate world for TLS and signing tests with OpenSSL and writes it to a
 * folder. The constructor makes two self-signed authorities, then server and client certificates,
 * some of them meant to be rejected: wrong authority, wrong name, expired. Impl::certificado()
 * lays out an unsigned certificate; its callers add the remaining extensions, sign it, write the
 * files and free it. Keys and authorities stay in Impl, so emitir() can issue more clients later.
 */
#include "testing/TestPki.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace {

// The caller owns the key.
EVP_PKEY *novaChave()
{
    EVP_PKEY *k = EVP_RSA_gen(2048);
    if (!k)
        throw std::runtime_error("RSA key generation failed");
    return k;
}

void adicionarExt(X509 *cert, X509 *emissor, int nid, const char *valor)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL where to find the keys: "hash" is computed from the public key of
    // cert, "keyid" copies the identifier of emissor. The public key must therefore be set before
    // this is called.
    X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    if (!ext)
        throw std::runtime_error(std::string("bad extension ") + valor);
    // X509_add_ext() stores a copy, so the extension is freed here; -1 appends it after the
    // others.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

void gravar(const QString &arquivo, const QByteArray &dados)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + arquivo.toStdString());
    // Access is narrowed to the owner before any content, such as a private key, is written.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(dados);
}

QByteArray pemCert(X509 *c)
{
    BIO *b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, c);
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    // The memory belongs to the BIO, so it is copied before the BIO is freed.
    QByteArray r(p, int(n));
    BIO_free(b);
    return r;
}

QByteArray pemKey(EVP_PKEY *k)
{
    BIO *b = BIO_new(BIO_s_mem());
    // No cipher and no password: the key is written unencrypted, so a test server or client loads
    // it without a prompt.
    PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    QByteArray r(p, int(n));
    BIO_free(b);
    return r;
}

} // namespace

// Owns the keys and both authorities for the lifetime of the TestPki. Every server and client
// certificate shares chaveFolha, which saves generating an RSA key for each.
struct TestPki::Impl {
    EVP_PKEY *chaveCa = nullptr;
    EVP_PKEY *chaveOutraCa = nullptr;
    EVP_PKEY *chaveFolha = nullptr;
    X509 *ca = nullptr;
    X509 *outraCa = nullptr;
    long proximoSerial = 0x1001;

    ~Impl()
    {
        // The OpenSSL free functions accept null, so this also works when the constructor throws
        // halfway.
        X509_free(ca);
        X509_free(outraCa);
        EVP_PKEY_free(chaveCa);
        EVP_PKEY_free(chaveOutraCa);
        EVP_PKEY_free(chaveFolha);
    }

    // Returns an unsigned certificate that the caller owns. A null emissor makes it self-issued.
    // Start and end are seconds from now, negative for the past. Signing has to come last, since
    // the signature covers the extensions added afterwards.
    X509 *certificado(const QString &cn, EVP_PKEY *chave, X509 *emissor, EVP_PKEY *chaveEmissor, long inicioSeg,
                      long fimSeg, bool ehCa)
    {
        X509 *c = X509_new();
        // The value 2 means X.509 version 3, which extensions require.
        X509_set_version(c, 2);
        // Serials with a leading byte above 0x7f get a 00 in DER: keep them readable.
        ASN1_INTEGER_set(X509_get_serialNumber(c), proximoSerial++ * 0x10001);
        X509_gmtime_adj(X509_getm_notBefore(c), inicioSeg);
        X509_gmtime_adj(X509_getm_notAfter(c), fimSeg);
        X509_set_pubkey(c, chave);
        X509_NAME *n = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(n, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("BR"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(n, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("ICP-Teste"), -1, -1, 0);
        const QByteArray cnUtf8 = cn.toUtf8();
        X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cnUtf8.constData()),
                                   -1, -1, 0);
        X509_set_issuer_name(c, emissor ? X509_get_subject_name(emissor) : n);
        adicionarExt(c, emissor ? emissor : c, NID_basic_constraints, ehCa ? "critical,CA:TRUE" : "CA:FALSE");
        if (ehCa)
            adicionarExt(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
        adicionarExt(c, emissor ? emissor : c, NID_subject_key_identifier, "hash");
        // A root gets no authority identifier. An issued certificate takes it from the subject
        // identifier its authority received above.
        if (emissor)
            adicionarExt(c, emissor, NID_authority_key_identifier, "keyid");
        return c;
    }
};

TestPki::TestPki(const QString &dir) : d(std::make_unique<Impl>()), m_dir(dir)
{
    QDir().mkpath(dir);
    d->chaveCa = novaChave();
    d->chaveOutraCa = novaChave();
    d->chaveFolha = novaChave();
    const long ano = 365L * 24 * 3600;
    // Starting eight years back, this authority was already valid when the expired client's period
    // began, 395 days ago.
    d->ca = d->certificado(QStringLiteral("AC Teste Palmetra RFB"), d->chaveCa, nullptr, nullptr, -ano * 8, ano * 10, true);
    X509_sign(d->ca, d->chaveCa, EVP_sha256());
    d->outraCa = d->certificado(QStringLiteral("AC Desconhecida"), d->chaveOutraCa, nullptr, nullptr, -ano, ano * 10, true);
    X509_sign(d->outraCa, d->chaveOutraCa, EVP_sha256());
    m_caPem = dir + QStringLiteral("/ca.pem");
    m_outraCaPem = dir + QStringLiteral("/outra-ca.pem");
    gravar(m_caPem, pemCert(d->ca));
    gravar(m_outraCaPem, pemCert(d->outraCa));

    // Issues a server certificate under the given authority, valid from an hour ago for a year.
    // The host names a client checks come from san.
    auto servidor = [&](const QString &nome, X509 *emissor, EVP_PKEY *chaveEmissor, const char *cn, const char *san) {
        X509 *c = d->certificado(QString::fromLatin1(cn), d->chaveFolha, emissor, chaveEmissor, -3600, ano, false);
        adicionarExt(c, emissor, NID_subject_alt_name, san);
        adicionarExt(c, emissor, NID_ext_key_usage, "serverAuth");
        X509_sign(c, chaveEmissor, EVP_sha256());
        TestCert t;
        t.certPem = dir + QLatin1Char('/') + nome + QStringLiteral(".pem");
        t.keyPem = dir + QLatin1Char('/') + nome + QStringLiteral("-key.pem");
        gravar(t.certPem, pemCert(c));
        gravar(t.keyPem, pemKey(d->chaveFolha));
        X509_free(c);
        return t;
    };
    // The next two each differ from this one in a single respect, the authority or the host name,
    // so a failed handshake points to one cause.
    m_servidor = servidor(QStringLiteral("servidor"), d->ca, d->chaveCa, "localhost", "DNS:localhost,IP:127.0.0.1");
    m_servidorOutraCa = servidor(QStringLiteral("servidor-outra"), d->outraCa, d->chaveOutraCa, "localhost",
                                 "DNS:localhost,IP:127.0.0.1");
    m_servidorNomeErrado = servidor(QStringLiteral("servidor-nome"), d->ca, d->chaveCa, "outro.exemplo",
                                    "DNS:outro.exemplo");

    // emitir() signs with the main authority and the shared leaf key, so both must exist by now.
    m_cliente = emitir(QStringLiteral("cliente"), QStringLiteral("MERCADO TESTE LTDA:") + cnpj(), cnpj(), 365);
    m_expirado = emitir(QStringLiteral("expirado"), QStringLiteral("MERCADO VENCIDO LTDA:") + cnpj(), cnpj(), -30);

    // A client whose authority the server does not know.
    X509 *c = d->certificado(QStringLiteral("CLIENTE ESTRANHO"), d->chaveFolha, d->outraCa, d->chaveOutraCa, -3600, ano,
                             false);
    X509_sign(c, d->chaveOutraCa, EVP_sha256());
    m_clienteOutraCa.certPem = dir + QStringLiteral("/cliente-outra.pem");
    m_clienteOutraCa.keyPem = dir + QStringLiteral("/cliente-outra-key.pem");
    gravar(m_clienteOutraCa.certPem, pemCert(c));
    gravar(m_clienteOutraCa.keyPem, pemKey(d->chaveFolha));
    // Unlike in emitir(), no authority certificate goes into this PFX. The zeros select OpenSSL's
    // default algorithms and iteration counts.
    PKCS12 *p12 = PKCS12_create(senha().constData(), "estranho", d->chaveFolha, c, nullptr, 0, 0, 0, 0, 0);
    unsigned char *der = nullptr;
    // Given a null pointer, i2d_PKCS12() allocates the buffer, which is copied into the file and
    // then released with OPENSSL_free().
    const int n = i2d_PKCS12(p12, &der);
    m_clienteOutraCa.pfx = dir + QStringLiteral("/cliente-outra.pfx");
    gravar(m_clienteOutraCa.pfx, QByteArray(reinterpret_cast<char *>(der), n));
    OPENSSL_free(der);
    PKCS12_free(p12);
    X509_free(c);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
TestPki::~TestPki() = default;

// Issues a client certificate under the main authority and leaves it as PEM, separate key and PFX.
// A name used before overwrites its files. The result also carries the serial and the DER, for
// comparison with what the code under test reports.
TestCert TestPki::emitir(const QString &nome, const QString &cn, const QString &cnpjOtherName, int diasValidade)
{
    const long dia = 24L * 3600;
    // An expired one was valid for a year before.
    const long inicio = diasValidade < 0 ? (diasValidade - 365) * dia : -3600;
    X509 *c = d->certificado(cn, d->chaveFolha, d->ca, d->chaveCa, inicio, diasValidade * dia, false);
    adicionarExt(c, d->ca, NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment");
    adicionarExt(c, d->ca, NID_ext_key_usage, "clientAuth,emailProtection");
    // An empty value leaves out the whole alternative name, the e-mail address included.
    if (!cnpjOtherName.isEmpty()) {
        const QByteArray san = "otherName:2.16.76.1.3.3;OCTETSTRING:" + cnpjOtherName.toLatin1() +
                               ",email:fiscal@mercado.teste";
        adicionarExt(c, d->ca, NID_subject_alt_name, san.constData());
    }
    X509_sign(c, d->chaveCa, EVP_sha256());

    TestCert t;
    t.certPem = m_dir + QLatin1Char('/') + nome + QStringLiteral(".pem");
    t.keyPem = m_dir + QLatin1Char('/') + nome + QStringLiteral("-key.pem");
    t.pfx = m_dir + QLatin1Char('/') + nome + QStringLiteral(".pfx");
    gravar(t.certPem, pemCert(c));
    gravar(t.keyPem, pemKey(d->chaveFolha));
    STACK_OF(X509) *cadeia = sk_X509_new_null();
    // The push takes no reference of its own, and sk_X509_free() releases just the list. Freeing
    // its elements too would destroy the authority that Impl still owns.
    sk_X509_push(cadeia, d->ca);
    PKCS12 *p12 = PKCS12_create(senha().constData(), nome.toUtf8().constData(), d->chaveFolha, c, cadeia, 0, 0, 0, 0, 0);
    sk_X509_free(cadeia);
    unsigned char *der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    gravar(t.pfx, QByteArray(reinterpret_cast<char *>(der), n));
    OPENSSL_free(der);
    PKCS12_free(p12);

    const ASN1_INTEGER *sn = X509_get0_serialNumber(c);
    // Upper-case hex without separators; the first client issued gets 10061006, being the sixth
    // certificate made.
    t.serial = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(sn)), ASN1_STRING_length(sn)).toHex().toUpper());
    unsigned char *cder = nullptr;
    const int cn2 = i2d_X509(c, &cder);
    t.certDer = QByteArray(reinterpret_cast<char *>(cder), cn2);
    OPENSSL_free(cder);
    X509_free(c);
    return t;
}
