/*
 * Opens a PKCS#12 file with its password and judges whether the certificate inside serves a given
 * company at a given moment. LeCertificadoA1 turns the file into plain strings and dates and
 * releases the OpenSSL objects before returning, so ConfereCertificadoA1 works on that result
 * alone. Failures travel as text: an empty string means success, and the first obstacle met ends
 * the check.
 */
#include "data/CertificadoA1.h"

#include <QFile>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// QChar::isDigit also accepts digits of other scripts, hence the limit to ASCII:
// "12.345.678/0001-95" becomes "12345678000195".
QString digitos(const QString &s)
{
    QString out;
    for (QChar c : s)
        if (c.isDigit() && c.unicode() < 128)
            out += c;
    return out;
}

// struct tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 is January
// 2025. An absent or unreadable time gives an invalid QDateTime.
QDateTime momento(const ASN1_TIME *t)
{
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

QString cnpjDe(X509 *cert)
{
    auto *nomes = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!nomes)
        return {};
    QString cnpj;
    // Stops at the first matching name that yields digits; a value of a string type not handled
    // below leaves cnpj empty and the search goes on.
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes) && cnpj.isEmpty(); ++i) {
        GENERAL_NAME *g = sk_GENERAL_NAME_value(nomes, i);
        if (g->type != GEN_OTHERNAME)
            continue;
        char oid[80];
        // The final 1 asks for the dotted number even where OpenSSL knows a name for the OID; the
        // comparison below needs that form.
        OBJ_obj2txt(oid, sizeof oid, g->d.otherName->type_id, 1);
        if (qstrcmp(oid, "2.16.76.1.3.3") != 0 || !g->d.otherName->value)
            continue;
        const ASN1_TYPE *v = g->d.otherName->value;
        const ASN1_STRING *s = v->type == V_ASN1_OCTET_STRING    ? v->value.octet_string
                               : v->type == V_ASN1_UTF8STRING      ? v->value.utf8string
                               : v->type == V_ASN1_PRINTABLESTRING ? v->value.printablestring
                               : v->type == V_ASN1_IA5STRING       ? v->value.ia5string
                                                                   : nullptr;
        if (s)
            cnpj = digitos(QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)),
                                               ASN1_STRING_length(s)));
    }
    GENERAL_NAMES_free(nomes);
    return cnpj;
}

} // namespace

CertificadoA1 LeCertificadoA1(const QString &arquivo, const QByteArray &senha)
{
    CertificadoA1 r;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        r.erro = QStringLiteral("cannot read '%1': %2").arg(arquivo, f.errorString());
        return r;
    }
    const QByteArray dados = f.readAll();
    // The BIO reads dados in place, so dados must outlive the parse.
    BIO *bio = BIO_new_mem_buf(dados.constData(), int(dados.size()));
    PKCS12 *p12 = bio ? d2i_PKCS12_bio(bio, nullptr) : nullptr;
    BIO_free(bio);
    if (!p12) {
        r.erro = QStringLiteral("'%1' is not a PKCS#12 (A1) certificate file").arg(arquivo);
        return r;
    }
    EVP_PKEY *chave = nullptr;
    X509 *cert = nullptr;
    STACK_OF(X509) *cadeia = nullptr;
    const QByteArray s = senha;
    const bool aberto = PKCS12_parse(p12, s.constData(), &chave, &cert, &cadeia) == 1;
    PKCS12_free(p12);
    // A failed parse leaves entries in the thread's OpenSSL error queue, where a later caller
    // could take them for its own.
    ERR_clear_error();
    if (!aberto || !cert || !chave) {
        r.erro = QStringLiteral("the certificate does not open with this password");
    } else {
        const ASN1_INTEGER *sn = X509_get0_serialNumber(cert);
        r.serie = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(sn)), ASN1_STRING_length(sn)).toHex().toUpper());
        r.cnpj = cnpjDe(cert);
        r.validoDe = momento(X509_get0_notBefore(cert));
        r.validoAte = momento(X509_get0_notAfter(cert));
    }
    // Both outcomes pass here; these functions accept null, so a partial result is released too.
    EVP_PKEY_free(chave);
    X509_free(cert);
    sk_X509_pop_free(cadeia, X509_free);
    return r;
}

QString ConfereCertificadoA1(const QString &arquivo, const QByteArray &senha, const QString &cnpjEmpresa,
                             const QDateTime &agora)
{
    const CertificadoA1 c = LeCertificadoA1(arquivo, senha);
    if (!c.erro.isEmpty())
        return c.erro;
    if (c.validoAte.isValid() && agora > c.validoAte)
        return QStringLiteral("the certificate expired on %1").arg(c.validoAte.toString(QStringLiteral("dd/MM/yyyy")));
    if (c.validoDe.isValid() && agora < c.validoDe)
        return QStringLiteral("the certificate is valid only from %1").arg(c.validoDe.toString(QStringLiteral("dd/MM/yyyy")));
    if (c.cnpj.size() != 14)
        return QStringLiteral("the certificate carries no CNPJ (an e-CNPJ A1 certificate is needed)");
    const QString empresa = digitos(cnpjEmpresa);
    // Only the root is compared, so a certificate of 12345678000195 serves the branch
    // 12345678000276. An empty company CNPJ matches nothing.
    if (c.cnpj.left(8) != empresa.left(8))
        return QStringLiteral("the certificate's CNPJ %1 is not of the company's (%2)").arg(c.cnpj, empresa);
    return {};
}
