/*
 * Computes digests and RSA signatures over streams, byte arrays, string lists and files, and keeps
 * the signature of a text file in its last line, "EAD" followed by hexadecimal digits. The digest
 * and signature overloads turn their input into a QIODevice and end in engine, while VerificarEAD
 * runs a reading loop of its own. Keys come from the OnGetChavePrivada and OnGetChavePublica
 * handlers when an operation needs them, so the handlers must be set first. A public key may be
 * PEM or eECFc XML, and m_isXMLeECFc records which form was last used. Failures are raised as
 * exceptions, EVURiEADException or EInOutError.
 */
#include "paf/VURiEAD.h"

#include "platform/Paths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

namespace {

// Deleters that tie each OpenSSL object to a unique_ptr, so that an exception from fail releases
// whatever was already allocated. unique_ptr does not call them for a null pointer.
struct PkeyFree { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct MdCtxFree { void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); } };
struct BioFree { void operator()(BIO *p) const { BIO_free(p); } };
struct BnFree { void operator()(BIGNUM *p) const { BN_free(p); } };
struct BldFree { void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); } };
struct ParamFree { void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); } };
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Size of the signature in an EAD record: 128 bytes are 256 hexadecimal digits, which is what a
// 1024-bit RSA key produces.
const int kEadSignatureBytes = 128;

// Being noreturn, it can end a branch or a whole function that must return a value, as at the end
// of VerificarEAD.
[[noreturn]] void fail(const QString &text) { throw EVURiEADException(text); }

// Encrypted keys are not supported: never let the library prompt on a terminal.
int noPassphrase(char *, int, int, void *) { return 0; }

const char *digestName(TVURiEADDgst d)
{
    switch (d) {
    case TVURiEADDgst::dgstMD2: return "md2";
    case TVURiEADDgst::dgstMD4: return "md4";
    case TVURiEADDgst::dgstMD5: return "md5";
    case TVURiEADDgst::dgstRMD160: return "rmd160";
    case TVURiEADDgst::dgstSHA: return "sha";
    case TVURiEADDgst::dgstSHA1: return "sha1";
    case TVURiEADDgst::dgstSHA256: return "sha256";
    case TVURiEADDgst::dgstSHA512: return "sha512";
    }
    // Reached only by a value outside the enumeration, which is treated as MD5.
    return "md5";
}

// Looks the digest up by name at run time: one that the linked OpenSSL does not know raises here,
// before any data is read.
const EVP_MD *digestOf(TVURiEADDgst d)
{
    const EVP_MD *md = EVP_get_digestbyname(digestName(d));
    if (!md)
        fail(QStringLiteral("Digest não suportado: %1").arg(QLatin1String(digestName(d))));
    return md;
}

// Lets key text arrive with CR LF line ends and surrounding blanks. Blank text becomes empty,
// which the readers test before calling OpenSSL.
QByteArray normalisedKeyText(const QByteArray &text)
{
    QByteArray t = text.trimmed();
    t.replace("\r\n", "\n");
    return t;
}

Pkey readPrivateKey(const QByteArray &text)
{
    const QByteArray t = normalisedKeyText(text);
    if (t.isEmpty())
        fail(QStringLiteral("Erro ao ler a Chave"));
    // The BIO reads straight from the memory of t without copying it, so t must stay alive and
    // unchanged until the key has been parsed.
    Bio bio(BIO_new_mem_buf(t.constData(), int(t.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    // A malformed key and an encrypted one end here alike, because noPassphrase supplies a
    // password of length zero.
    if (!key)
        fail(QStringLiteral("Erro ao ler a Chave"));
    return key;
}

// Text between the first <tag> and the nearest </tag>, trimmed: "<modulo> AB </modulo>" gives
// "AB". A missing tag and a blank value both give an empty string, so callers cannot tell them
// apart. Tag names are matched with their case.
QString xmlValue(const QString &xml, const QString &tag)
{
    // The dot must match line breaks because a value may stand on lines of its own, and inverted
    // greediness makes ".*" stop at the first closing tag instead of the last. arg fills both
    // places marked %1.
    const QRegularExpression re(QStringLiteral("<%1>(.*)</%1>").arg(tag),
                                QRegularExpression::DotMatchesEverythingOption
                                    | QRegularExpression::InvertedGreedinessOption);
    const auto m = re.match(xml);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Converts hexadecimal digits to a number owned by the caller; invalidText is the message raised
// for bad input.
Bn hexToBn(const QString &hex, const QString &invalidText)
{
    // BN_hex2bn stops at the first character that is not a digit and accepts a minus sign, so
    // "12G4" would pass as 12 hexadecimal. Checking the whole text first refuses it, along with
    // values broken by spaces or line ends.
    static const QRegularExpression onlyHex(QStringLiteral("^[0-9A-Fa-f]+$"));
    if (!onlyHex.match(hex).hasMatch())
        fail(invalidText);
    BIGNUM *bn = nullptr;
    const QByteArray h = hex.toLatin1();
    if (!BN_hex2bn(&bn, h.constData()))
        fail(invalidText);
    return Bn(bn);
}

// Builds an RSA public key from the two numbers in the XML. Both must be present before either is
// converted, so a missing value is reported ahead of an invalid one.
Pkey readXmlPublicKey(const QByteArray &text)
{
    const QString xml = QString::fromUtf8(text);
    const QString modulo = xmlValue(xml, QStringLiteral("modulo"));
    const QString expoente = xmlValue(xml, QStringLiteral("expoente_publico"));
    if (modulo.isEmpty())
        fail(QStringLiteral("Erro: Modulo não informada"));
    if (expoente.isEmpty())
        fail(QStringLiteral("Erro: Expoente não informado"));
    Bn e = hexToBn(expoente, QStringLiteral("Erro: Expoente inválido"));
    Bn n = hexToBn(modulo, QStringLiteral("Erro: Modulo inválido"));

    // The builder keeps references to n and e until OSSL_PARAM_BLD_to_param copies their values,
    // so both numbers must outlive that call.
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get())
        || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        fail(QStringLiteral("Erro ao atribuir Chave lida"));
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY *raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        fail(QStringLiteral("Erro ao atribuir Chave lida"));
    // Ownership of the raw pointer passes to the unique_ptr only here, once EVP_PKEY_fromdata has
    // succeeded.
    return Pkey(raw);
}

// Chooses the format by the presence of "<modulo>" and reports it in isXml, which must not be
// null. The flag is written before parsing, so it changes even when the key is then refused.
Pkey readPublicKey(const QByteArray &text, bool *isXml)
{
    if (text.contains("<modulo>")) {
        *isXml = true;
        return readXmlPublicKey(text);
    }
    *isXml = false;
    const QByteArray t = normalisedKeyText(text);
    if (t.isEmpty())
        fail(QStringLiteral("Erro ao ler a Chave"));
    Bio bio(BIO_new_mem_buf(t.constData(), int(t.size())));
    Pkey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    if (!key)
        fail(QStringLiteral("Erro ao ler a Chave"));
    return key;
}

// BIO_get_mem_data returns a pointer into the BIO's own memory; the QByteArray copies it, so the
// text survives the BIO.
QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(len));
}

QByteArray publicPem(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_PUBKEY(bio.get(), key))
        fail(QStringLiteral("Erro ao ler chave Publica RSA"));
    return bioText(bio.get());
}

// Hexadecimal output is upper case and doubles the length: a 16-byte MD5 becomes 32 characters and
// a 128-byte signature 256.
QByteArray formatOutput(const QByteArray &raw, TVURiEADDgstOutput out)
{
    switch (out) {
    case TVURiEADDgstOutput::outHexa: return raw.toHex().toUpper();
    case TVURiEADDgstOutput::outBase64: return raw.toBase64().trimmed();
    case TVURiEADDgstOutput::outBinary: return raw;
    }
    return raw;
}

// Ends every line with CR LF, the last one included: {"A", "B"} becomes the 6 bytes "A\r\nB\r\n".
// The digest depends on these exact bytes, so signing and checking a list must both come through
// here. An empty list gives no bytes.
QByteArray linesAsBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &l : lines)
        bytes += l.toLatin1() + "\r\n";
    return bytes;
}

// Opens a file for reading after the name checks every file form shares.
std::unique_ptr<QFile> openForReading(const QString &name)
{
    auto f = std::make_unique<QFile>(name);
    if (!f->open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Não foi possível abrir o arquivo: %1 (%2)").arg(name, f->errorString()));
    return f;
}

// Cuts the device to size bytes. For a QBuffer the byte array behind it is shortened directly,
// which is how AssinarArquivoComEAD sees its own bytes shrink, and the position is pulled back if
// it lay beyond the new end. Other kinds of device return false.
bool truncateDevice(QIODevice &dev, qint64 size)
{
    if (auto *f = qobject_cast<QFileDevice *>(&dev))
        return f->resize(size);
    if (auto *b = qobject_cast<QBuffer *>(&dev)) {
        b->buffer().resize(size);
        return b->seek(qMin(b->pos(), size));
    }
    return false;
}

} // namespace

// Returns the second word of the library's version text: for "A BC D" the spaces are at 1 and 4,
// so mid(2, 2) gives "BC". With one space the rest of the text is returned, and with none the
// whole text.
QString TVURiEAD::OpenSSL_Version() const
{
    const QString text = QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION));
    const int first = text.indexOf(QLatin1Char(' '));
    if (first < 0)
        return text;
    const int second = text.indexOf(QLatin1Char(' '), first + 1);
    if (second < 0)
        return text.mid(first + 1);
    return text.mid(first + 1, second - first - 1);
}

// Returns the trimmed name, and callers must open that result rather than their argument. Only
// existence is tested, so opening can still fail.
QString TVURiEAD::checkedFileName(const QString &name)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        fail(QStringLiteral("Nome do arquivo não informado!"));
    if (!QFileInfo::exists(n))
        fail(QStringLiteral("Arquivo: %1 não encontrado!").arg(n));
    return n;
}

// Returns an empty key when no handler is set; readPrivateKey then raises. chavePublica makes that
// check itself and names the missing event.
QByteArray TVURiEAD::chavePrivada()
{
    QByteArray key;
    if (OnGetChavePrivada)
        OnGetChavePrivada(key);
    return key;
}

QByteArray TVURiEAD::chavePublica()
{
    QByteArray key;
    if (OnGetChavePublica)
        OnGetChavePublica(key);
    if (key.trimmed().isEmpty())
        fail(QStringLiteral("Chave RSA Publica não especificada no evento: \"OnGetChavePublica\""));
    return key;
}

// Digests the first size bytes of stream, signing the digest when sign is true, and returns the
// result in the format asked for. The stream must be open and able to seek.
QByteArray TVURiEAD::engine(QIODevice &stream, qint64 size, TVURiEADDgst digest, bool sign,
                            TVURiEADDgstOutput out)
{
    const EVP_MD *md = digestOf(digest);
    Pkey key;
    // The private key is requested only for signatures, so plain digests work without a handler.
    if (sign)
        key = readPrivateKey(chavePrivada());

    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx)
        fail(QStringLiteral("Erro ao iniciar o digest"));
    // No padding is set for signatures, so an RSA key uses OpenSSL's default, PKCS #1 v1.5, the
    // same scheme VerificarEAD requires.
    const int ok = sign ? EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key.get())
                        : EVP_DigestInit_ex(ctx.get(), md, nullptr);
    if (ok <= 0)
        fail(QStringLiteral("Erro ao iniciar o digest"));

    // Reading starts at the beginning wherever the caller left the position.
    if (!stream.seek(0))
        fail(QStringLiteral("Erro ao ler o arquivo"));
    qint64 done = 0;
    // Progress is reported once with zero before reading and again after each block, so an empty
    // stream still gets one call.
    if (OnProgress)
        OnProgress(done, size);
    QByteArray chunk;
    while (done < size) {
        chunk = stream.read(qMin<qint64>(m_bufferSize, size - done));
        // An empty block before size bytes have arrived means a read error or a stream that became
        // shorter. Without this test the loop would never end.
        if (chunk.isEmpty())
            fail(QStringLiteral("Erro ao ler o arquivo: leitura incompleta (%1 de %2 bytes)").arg(done).arg(size));
        const int r = sign ? EVP_DigestSignUpdate(ctx.get(), chunk.constData(), size_t(chunk.size()))
                           : EVP_DigestUpdate(ctx.get(), chunk.constData(), size_t(chunk.size()));
        if (r <= 0)
            fail(QStringLiteral("Erro ao calcular o digest"));
        done += chunk.size();
        if (OnProgress)
            OnProgress(done, size);
    }

    QByteArray result;
    if (sign) {
        size_t len = 0;
        // The first call, with a null buffer, gives only the largest possible length. The second
        // writes the signature and sets the real length, to which the result is then cut.
        if (EVP_DigestSignFinal(ctx.get(), nullptr, &len) <= 0)
            fail(QStringLiteral("Erro ao calcular a assinatura"));
        result.resize(qsizetype(len));
        if (EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char *>(result.data()), &len) <= 0)
            fail(QStringLiteral("Erro ao calcular a assinatura"));
        result.resize(qsizetype(len));
    } else {
        unsigned int len = 0;
        result.resize(EVP_MAX_MD_SIZE);
        if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(result.data()), &len) <= 0)
            fail(QStringLiteral("Erro ao calcular o digest"));
        result.resize(int(len));
    }
    return formatOutput(result, out);
}

// --- digests and signatures -----------------------------------------------------------------

QByteArray TVURiEAD::CalcularHash(QIODevice &AStream, TVURiEADDgst Digest, TVURiEADDgstOutput Saida)
{
    return engine(AStream, AStream.size(), Digest, false, Saida);
}

QByteArray TVURiEAD::CalcularHash(const QByteArray &AString, TVURiEADDgst Digest, TVURiEADDgstOutput Saida)
{
    QBuffer b;
    b.setData(AString);
    b.open(QIODevice::ReadOnly);
    return CalcularHash(b, Digest, Saida);
}

QByteArray TVURiEAD::CalcularHash(const QStringList &AStringList, TVURiEADDgst Digest, TVURiEADDgstOutput Saida)
{
    return CalcularHash(linesAsBytes(AStringList), Digest, Saida);
}

QByteArray TVURiEAD::CalcularHashArquivo(const QString &NomeArquivo, TVURiEADDgst Digest, TVURiEADDgstOutput Saida)
{
    auto f = openForReading(checkedFileName(NomeArquivo));
    return CalcularHash(*f, Digest, Saida);
}

QByteArray TVURiEAD::CalcularAssinatura(QIODevice &AStream, TVURiEADDgst Digest, TVURiEADDgstOutput Saida)
{
    return engine(AStream, AStream.size(), Digest, true, Saida);
}

QByteArray TVURiEAD::CalcularAssinatura(const QByteArray &AString, TVURiEADDgst Digest, TVURiEADDgstOutput Saida)
{
    QBuffer b;
    b.setData(AString);
    b.open(QIODevice::ReadOnly);
    return CalcularAssinatura(b, Digest, Saida);
}

QByteArray TVURiEAD::CalcularAssinatura(const QStringList &AStringList, TVURiEADDgst Digest,
                                        TVURiEADDgstOutput Saida)
{
    return CalcularAssinatura(linesAsBytes(AStringList), Digest, Saida);
}

QByteArray TVURiEAD::CalcularAssinaturaArquivo(const QString &NomeArquivo, TVURiEADDgst Digest,
                                               TVURiEADDgstOutput Saida)
{
    auto f = openForReading(checkedFileName(NomeArquivo));
    return CalcularAssinatura(*f, Digest, Saida);
}

// An EAD signature is always MD5 with RSA in hexadecimal. The private key must have 1024 bits for
// VerificarEAD to accept the result: a 2048-bit key would give 512 digits, not 256.
QString TVURiEAD::CalcularEAD(QIODevice &AStream)
{
    return QString::fromLatin1(CalcularAssinatura(AStream, TVURiEADDgst::dgstMD5, TVURiEADDgstOutput::outHexa));
}

QString TVURiEAD::CalcularEAD(const QByteArray &AString)
{
    return QString::fromLatin1(CalcularAssinatura(AString, TVURiEADDgst::dgstMD5, TVURiEADDgstOutput::outHexa));
}

QString TVURiEAD::CalcularEAD(const QStringList &AStringList)
{
    return CalcularEAD(linesAsBytes(AStringList));
}

QString TVURiEAD::CalcularEADArquivo(const QString &NomeArquivo)
{
    auto f = openForReading(checkedFileName(NomeArquivo));
    return CalcularEAD(*f);
}

QString TVURiEAD::MD5FromFile(const QString &NomeArquivo)
{
    return QString::fromLatin1(CalcularHashArquivo(NomeArquivo, TVURiEADDgst::dgstMD5));
}

// The Latin-1 bytes of the text are hashed, so accented letters give a different result from that
// of the same text in UTF-8.
QString TVURiEAD::MD5FromString(const QString &AString)
{
    return QString::fromLatin1(CalcularHash(AString.toLatin1(), TVURiEADDgst::dgstMD5));
}

// --- the EAD line ---------------------------------------------------------------------------

QString TVURiEAD::LeEAD(QIODevice &AStream)
{
    // Walks back over the CR and LF bytes at the end and keeps them, because RemoveEAD and
    // VerificarEAD use the length of the returned text as the number of bytes the record occupies.
    const qint64 size = AStream.size();
    qint64 end = size;
    QByteArray breaks;
    while (end > 0) {
        AStream.seek(end - 1);
        const QByteArray c = AStream.read(1);
        if (c != "\r" && c != "\n")
            break;
        // Bytes are met from last to first, so each goes in front to keep the order they have in
        // the file.
        breaks.prepend(c);
        --end;
    }
    // A record is 259 characters, "EAD" plus 256 digits. In a 1000-byte file ending with CR LF,
    // end is 998 and start is 739. A shorter stream is read from its beginning.
    const qint64 start = qMax<qint64>(0, end - 259);
    AStream.seek(start);
    const QByteArray line = AStream.read(end - start).trimmed().toUpper();
    // No record at the end is not an error here: the empty result tells the caller so.
    if (!line.startsWith("EAD"))
        return QString();
    return QString::fromLatin1(line + breaks);
}

QString TVURiEAD::LeEADArquivo(const QString &NomeArquivo)
{
    auto f = openForReading(checkedFileName(NomeArquivo));
    return LeEAD(*f);
}

QString TVURiEAD::RemoveEAD(QIODevice &AStream)
{
    const QString ead = LeEAD(AStream);
    if (ead.isEmpty())
        return ead;
    // Latin-1 text has one character per byte, so the length of ead is exactly what must be cut,
    // its line breaks included. The line break before the record stays.
    if (!truncateDevice(AStream, AStream.size() - ead.size()))
        fail(QStringLiteral("Erro ao remover o registro EAD"));
    return ead;
}

// Shortens the file in place, unlike AssinarArquivoComEAD, which replaces it as a whole.
QString TVURiEAD::RemoveEADArquivo(const QString &NomeArquivo)
{
    QFile f(checkedFileName(NomeArquivo));
    if (!f.open(QIODevice::ReadWrite))
        throw EInOutError(QStringLiteral("Não foi possível abrir o arquivo: %1 (%2)").arg(f.fileName(), f.errorString()));
    return RemoveEAD(f);
}

// Signs the file and appends the new record, returning it without a line break. When
// RemoveEADSeExistir is false, an existing record stays and becomes part of the signed content.
QString TVURiEAD::AssinarArquivoComEAD(const QString &NomeArquivo, bool RemoveEADSeExistir)
{
    const QString nome = checkedFileName(NomeArquivo);
    QByteArray bytes;
    {
        auto f = openForReading(nome);
        const qint64 size = f->size();
        bytes = f->readAll();
        // A partial read must stop here, since the bytes held in memory later replace the whole
        // file.
        if (f->error() != QFileDevice::NoError || bytes.size() != size)
            throw EInOutError(QStringLiteral("Erro ao ler o arquivo %1: leitura incompleta").arg(nome));
    }
    // Signed in memory and written to a temporary file renamed over the original: a failure at
    // any step leaves the file as it was, old EAD line included.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    if (RemoveEADSeExistir)
        RemoveEAD(buffer);
    // The record has to start on its own line, and this CR LF is added before signing because
    // VerificarEAD counts it as content. An empty file therefore becomes one blank line plus the
    // record.
    if (!bytes.endsWith('\n'))
        bytes += "\r\n";
    // bytes was changed behind the buffer's back, so the buffer is closed and attached again
    // before the signature is computed.
    buffer.close();
    buffer.setBuffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QString ead = QStringLiteral("EAD") + CalcularEAD(buffer);
    buffer.close();
    bytes += ead.toLatin1();
    GravaArquivoAtomico(nome, bytes);
    return ead;
}

// QSaveFile writes to a temporary file that replaces the target only in commit. The conditions run
// in order, so a failed or short write never reaches commit and the old file remains.
void TVURiEAD::GravaArquivoAtomico(const QString &NomeArquivo, const QByteArray &Conteudo)
{
    QSaveFile out(NomeArquivo);
    if (!out.open(QIODevice::WriteOnly) || out.write(Conteudo) != Conteudo.size() || !out.commit())
        throw EInOutError(QStringLiteral("Erro ao gravar o arquivo %1 (%2)").arg(NomeArquivo, out.errorString()));
}

// Checks a signature with the public key; it returns true or raises, never false. With EAD given,
// the whole stream is the signed content. With EAD empty, the record is taken from the end of the
// stream and left out of the content.
bool TVURiEAD::VerificarEAD(QIODevice &AStream, const QString &EAD)
{
    QString ead = EAD.trimmed();
    qint64 size = AStream.size();
    if (ead.isEmpty()) {
        ead = LeEAD(AStream);
        // The record's own line breaks must still be in ead when its length is subtracted, so
        // trimming comes afterwards. For the 1000-byte file, 259 characters plus CR LF leave 739
        // bytes to digest.
        size -= ead.size();
        ead = ead.trimmed();
    }
    if (ead.startsWith(QLatin1String("EAD"), Qt::CaseInsensitive))
        ead.remove(0, 3);
    if (ead.isEmpty())
        fail(QStringLiteral("Registro EAD não informado ou não existe no final do Arquivo"));
    if (ead.size() / 2 != kEadSignatureBytes)
        fail(QStringLiteral("EAD deve conter 256 caracteres"));

    const QByteArray signature = QByteArray::fromHex(ead.toLatin1());
    Pkey key = readPublicKey(chavePublica(), &m_isXMLeECFc);

    // Only the standard PKCS #1 v1.5 signature over MD5: a raw block "holding the digest
    // somewhere" can be forged for a small public exponent.
    MdCtx ctx(EVP_MD_CTX_new());
    // This context belongs to ctx and must not be freed separately.
    EVP_PKEY_CTX *pctx = nullptr;
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_md5(), nullptr, key.get()) <= 0
        || (EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0))
        fail(QStringLiteral("Erro ao iniciar o digest"));

    if (!AStream.seek(0))
        fail(QStringLiteral("Erro ao ler o arquivo"));
    qint64 done = 0;
    if (OnProgress)
        OnProgress(done, size);
    while (done < size) {
        const QByteArray chunk = AStream.read(qMin<qint64>(m_bufferSize, size - done));
        if (chunk.isEmpty())
            fail(QStringLiteral("Erro ao ler o arquivo: leitura incompleta (%1 de %2 bytes)").arg(done).arg(size));
        if (EVP_DigestVerifyUpdate(ctx.get(), chunk.constData(), size_t(chunk.size())) <= 0)
            fail(QStringLiteral("Erro ao calcular o digest"));
        done += chunk.size();
        if (OnProgress)
            OnProgress(done, size);
    }

    if (EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                              size_t(signature.size())) == 1)
        return true;

    fail(QStringLiteral(
        "Não foi possível verificar a assinatura do arquivo:\r\n\r\nVerifique se a chave informada é mesmo a "
        "chave correta antes de continuar.\r\n\r\nVerifique também se o arquivo foi assinado com a DLL de algum "
        "fabricante de impressoras fiscais, os fabricantes de impressoras fiscais criptografam o MD5 do arquivo "
        "antes de efetuar a criptografia para a assinatura EAD o que torna possível a verificação da assinatura "
        "somente utilizando o aplicativo eECFc, somente este aplicativo possui as rotinas de descriptografia para "
        "cada fabricante."));
}

bool TVURiEAD::VerificarEAD(const QByteArray &AString)
{
    QBuffer b;
    b.setData(AString);
    b.open(QIODevice::ReadOnly);
    return VerificarEAD(b);
}

// The last item is the record and the items before it are the content, rebuilt with CR LF after
// each one.
bool TVURiEAD::VerificarEAD(const QStringList &AStringList)
{
    // takeLast needs a list that is not empty.
    if (AStringList.isEmpty())
        fail(QStringLiteral("Conteudo Informado é vazio"));
    QStringList lines = AStringList;
    const QString ead = lines.takeLast();
    QBuffer b;
    b.setData(linesAsBytes(lines));
    b.open(QIODevice::ReadOnly);
    // A blank last item is passed on as a bare "EAD", so that the check raises for a missing
    // record instead of searching the content for one.
    return VerificarEAD(b, ead.trimmed().isEmpty() ? QStringLiteral("EAD") : ead);
}

bool TVURiEAD::VerificarEADArquivo(const QString &NomeArquivo)
{
    auto f = openForReading(checkedFileName(NomeArquivo));
    return VerificarEAD(*f);
}

// --- keys -----------------------------------------------------------------------------------

void TVURiEAD::GerarChaves(QByteArray &AChavePUB, QByteArray &AChavePRIV)
{
    // Mix in the bytes of one local file as the original does; the library seeds itself anyway.
    for (const QString &dir : {qEnvironmentVariable("TEMP"), Paths::programDir()}) {
        // An unset TEMP gives an empty name and is skipped; the loop stops at the first folder
        // that holds a readable file.
        if (dir.isEmpty())
            continue;
        const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
        if (!files.isEmpty()) {
            RAND_load_file(QFile::encodeName(files.first().absoluteFilePath()).constData(), 65536);
            break;
        }
    }
    // 1024 bits give the 128-byte signatures that VerificarEAD expects.
    Pkey key(EVP_RSA_gen(1024));
    if (!key)
        fail(QStringLiteral("Erro ao gerar par de Chaves RSA"));
    Bio priv(BIO_new(BIO_s_mem()));
    if (!priv || !PEM_write_bio_PrivateKey_traditional(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        fail(QStringLiteral("Erro ao gerar par de Chaves RSA"));
    AChavePRIV = bioText(priv.get());
    AChavePUB = publicPem(key.get());
}

// Derives the public half from the private key, so only the OnGetChavePrivada handler is needed.
QByteArray TVURiEAD::CalcularChavePublica()
{
    Pkey key = readPrivateKey(chavePrivada());
    return publicPem(key.get());
}

// Gives both numbers as upper-case hexadecimal in whole bytes: an exponent of 65537 comes out as
// "010001". Keys that are not RSA are refused.
void TVURiEAD::CalcularModuloeExpoente(QString &Modulo, QString &Expoente)
{
    Pkey key = readPublicKey(chavePublica(), &m_isXMLeECFc);
    BIGNUM *n = nullptr;
    BIGNUM *e = nullptr;
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA
        || !EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n)
        || !EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &e)) {
        // One number may already have been allocated when the other fails; BN_free ignores null.
        BN_free(n);
        BN_free(e);
        fail(QStringLiteral("Erro ao ler chave Publica RSA"));
    }
    // From here the unique_ptrs own both numbers, while the strings from BN_bn2hex need
    // OPENSSL_free.
    Bn nn(n), ee(e);
    char *nh = BN_bn2hex(n);
    char *eh = BN_bn2hex(e);
    Modulo = QString::fromLatin1(nh).toUpper();
    Expoente = QString::fromLatin1(eh).toUpper();
    OPENSSL_free(nh);
    OPENSSL_free(eh);
}

// Writes the tags modulo and expoente_publico that readXmlPublicKey looks for, so the result can
// serve as a public key again. There is no line break after the last line.
QString TVURiEAD::GerarXMLeECFc(const QString &NomeSH)
{
    QString modulo, expoente;
    CalcularModuloeExpoente(modulo, expoente);
    const QStringList lines{
        QStringLiteral("<?xml version=\"1.0\"?>"),
        QString(),
        QStringLiteral("<empresa_desenvolvedora>"),
        QStringLiteral("  <nome>%1</nome>").arg(NomeSH),
        QStringLiteral("  <chave>"),
        QStringLiteral("    <modulo>%1</modulo>").arg(modulo),
        QStringLiteral("    <expoente_publico>%1</expoente_publico>").arg(expoente),
        QStringLiteral("  </chave>"),
        QStringLiteral("</empresa_desenvolvedora>"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

// Writes the XML to NomeSH plus ".xml", replacing an existing file: "/a" and "X" give "/a/X.xml".
// An empty path means the current folder. The result is true or an exception.
bool TVURiEAD::GerarXMLeECFc(const QString &NomeSH, const QString &PathArquivo)
{
    const QString xml = GerarXMLeECFc(NomeSH);
    QString dir = PathArquivo;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    QFile f(dir + NomeSH + QStringLiteral(".xml"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo: %1 (%2)").arg(f.fileName(), f.errorString()));
    const QByteArray bytes = xml.toUtf8();
    if (f.write(bytes) != bytes.size())
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo: %1").arg(f.fileName()));
    return true;
}

// Turns an eECFc XML file into a PEM public key without calling the key handlers. The name is used
// as given, without the trimming of checkedFileName.
QByteArray TVURiEAD::ConverteXMLeECFcParaOpenSSL(const QString &Arquivo)
{
    if (!QFileInfo::exists(Arquivo))
        fail(QStringLiteral("Arquivo: %1 não encontrado!").arg(Arquivo));
    auto f = openForReading(Arquivo);
    const QByteArray xml = f->readAll();
    Pkey key = readXmlPublicKey(xml);
    // Set only after the key was read, so a refused file leaves the previous value.
    m_isXMLeECFc = true;
    return publicPem(key.get());
}
