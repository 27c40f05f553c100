#include "paf/VURiEAD.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// One key pair for the whole suite (generation is the slow part).
struct Keys {
    QByteArray pub, priv;
    static const Keys &get()
    {
        static Keys k = [] {
            Keys r;
            TVURiEAD ead;
            ead.GerarChaves(r.pub, r.priv);
            return r;
        }();
        return k;
    }
};

class EadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ead.OnGetChavePrivada = [](QByteArray &k) { k = Keys::get().priv; };
        ead.OnGetChavePublica = [](QByteArray &k) { k = Keys::get().pub; };
    }
    QString path(const QString &name) const { return tmp.filePath(name); }

    QTemporaryDir tmp;
    TVURiEAD ead;
};

TEST_F(EadTest, GeneratedKeysHaveTheExpectedPemForms)
{
    EXPECT_TRUE(Keys::get().priv.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    EXPECT_TRUE(Keys::get().pub.startsWith("-----BEGIN PUBLIC KEY-----"));
    QString mod, exp;
    ead.CalcularModuloeExpoente(mod, exp);
    EXPECT_EQ(mod.size(), 256);
    EXPECT_EQ(exp, "010001");
    EXPECT_EQ(ead.CalcularChavePublica(), Keys::get().pub);
}

// The line breaks that end up signed, for each shape of file end.
TEST_F(EadTest, SignedBytesIncludeTheFinalLineBreak)
{
    struct Case { const char *name; QByteArray content; QByteArray signedPart; };
    const Case cases[] = {
        {"ends with CR LF", "N1abc\r\nN9\r\n", "N1abc\r\nN9\r\n"},
        {"no final break", "N1abc\r\nN9", "N1abc\r\nN9\r\n"},
        {"ends with LF", "only\n", "only\n"},
        {"empty file", "", "\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("f.txt");
        writeAll(file, c.content);
        const QString line = ead.AssinarArquivoComEAD(file);
        ASSERT_EQ(line.size(), 259);
        EXPECT_TRUE(line.startsWith("EAD"));
        EXPECT_EQ(line.mid(3), line.mid(3).toUpper());
        const QByteArray bytes = readAll(file);
        EXPECT_EQ(bytes, c.signedPart + line.toLatin1());
        EXPECT_TRUE(ead.VerificarEADArquivo(file));
    }
}

// An outside verifier: the OpenSSL command line accepts our signature with the public key.
TEST_F(EadTest, EadLineVerifiesWithTheOpensslCommand)
{
    const QString file = path("menu.txt");
    writeAll(file, QByteArray("R01linha um\r\nR02 acentuação \xe7\r\n"));
    const QString line = ead.AssinarArquivoComEAD(file);

    const QByteArray signedBytes = readAll(file).chopped(259);
    writeAll(path("data.bin"), signedBytes);
    writeAll(path("sig.bin"), QByteArray::fromHex(line.mid(3).toLatin1()));
    writeAll(path("pub.pem"), Keys::get().pub);

    auto verify = [&](const QString &data) {
        QProcess p;
        p.start("openssl", {"dgst", "-md5", "-verify", path("pub.pem"), "-signature", path("sig.bin"), data});
        EXPECT_TRUE(p.waitForFinished(20000));
        return std::make_pair(p.exitCode(), QString::fromLatin1(p.readAllStandardOutput()).trimmed());
    };
    const auto ok = verify(path("data.bin"));
    EXPECT_EQ(ok.first, 0);
    EXPECT_EQ(ok.second, "Verified OK");

    QByteArray changed = signedBytes;
    changed[3] = char(changed[3] ^ 0x01);
    writeAll(path("changed.bin"), changed);
    EXPECT_NE(verify(path("changed.bin")).first, 0);
}

TEST_F(EadTest, VerifierRejectsAChangedByte)
{
    const QString file = path("r.txt");
    writeAll(file, "linha 1\r\nlinha 2\r\n");
    ead.AssinarArquivoComEAD(file);
    QByteArray bytes = readAll(file);
    bytes[2] = 'X';
    writeAll(file, bytes);
    try {
        ead.VerificarEADArquivo(file);
        FAIL() << "a changed file was accepted";
    } catch (const EVURiEADException &e) {
        EXPECT_TRUE(e.Message().startsWith("Não foi possível verificar a assinatura do arquivo:\r\n\r\n"));
    }
}

TEST_F(EadTest, ResigningReplacesTheOldLine)
{
    const QString file = path("twice.txt");
    writeAll(file, "conteudo\r\n");
    const QString first = ead.AssinarArquivoComEAD(file);
    const QByteArray once = readAll(file);
    const QString second = ead.AssinarArquivoComEAD(file);
    EXPECT_EQ(second, first);   // PKCS #1 v1.5 is deterministic
    EXPECT_EQ(readAll(file), once);

    // Explicitly keeping the old line appends a second one that signs the first.
    ead.AssinarArquivoComEAD(file, false);
    const QByteArray kept = readAll(file);
    EXPECT_EQ(kept.size(), once.size() + 2 + 259);
    EXPECT_TRUE(ead.VerificarEADArquivo(file));
}

TEST_F(EadTest, ReadAndRemoveTheLine)
{
    const QString file = path("lower.txt");
    writeAll(file, "x\r\n");
    const QString line = ead.AssinarArquivoComEAD(file);
    writeAll(file, "x\r\n" + line.toLower().toLatin1() + "\r\n");
    EXPECT_EQ(ead.LeEADArquivo(file), line + "\r\n");
    EXPECT_TRUE(ead.VerificarEADArquivo(file));   // lower-case hex still verifies
    EXPECT_EQ(ead.RemoveEADArquivo(file), line + "\r\n");
    EXPECT_EQ(readAll(file), QByteArray("x\r\n"));
    EXPECT_EQ(ead.LeEADArquivo(file), QString());
    EXPECT_EQ(ead.RemoveEADArquivo(file), QString());
}

TEST_F(EadTest, ErrorTexts)
{
    auto message = [](const std::function<void()> &f) {
        try {
            f();
        } catch (const EVURiEADException &e) {
            return e.Message();
        }
        return QString("no error");
    };
    const QString file = path("e.txt");
    writeAll(file, "a\r\n");
    EXPECT_EQ(message([&] { ead.VerificarEAD(readAll(file)); }),
              "Registro EAD não informado ou não existe no final do Arquivo");
    EXPECT_EQ(message([&] {
                  QFile f(file);
                  f.open(QIODevice::ReadOnly);
                  ead.VerificarEAD(f, "EAD" + QString(254, 'A'));
              }),
              "EAD deve conter 256 caracteres");
    EXPECT_EQ(message([&] { ead.AssinarArquivoComEAD("  "); }), "Nome do arquivo não informado!");
    EXPECT_EQ(message([&] { ead.AssinarArquivoComEAD(path("nao.txt")); }),
              QString("Arquivo: %1 não encontrado!").arg(path("nao.txt")));
    EXPECT_EQ(message([&] { ead.VerificarEAD(QStringList()); }), "Conteudo Informado é vazio");

    TVURiEAD semChave;
    EXPECT_EQ(message([&] { semChave.AssinarArquivoComEAD(file); }), "Erro ao ler a Chave");
    EXPECT_EQ(message([&] { semChave.VerificarEAD(QByteArray("a\r\nEAD")); }),
              "Registro EAD não informado ou não existe no final do Arquivo");
    semChave.OnGetChavePrivada = [](QByteArray &k) { k = "-----BEGIN RSA PRIVATE KEY-----\nlixo\n"; };
    EXPECT_EQ(message([&] { semChave.CalcularEAD(QByteArray("x")); }), "Erro ao ler a Chave");
}

TEST_F(EadTest, StringListAndXmlPublicKey)
{
    const QString line = ead.CalcularEAD(QByteArray("L1\r\nL2\r\n"));
    EXPECT_TRUE(ead.VerificarEAD(QStringList{"L1", "L2", "EAD" + line}));

    // The public key in the XML form of the tax authority's verifier.
    const QString xml = ead.GerarXMLeECFc("Software House");
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"?>\r\n\r\n<empresa_desenvolvedora>\r\n  <nome>Software House</nome>"));
    ASSERT_TRUE(ead.GerarXMLeECFc("SH", tmp.path()));
    EXPECT_EQ(ead.ConverteXMLeECFcParaOpenSSL(path("SH.xml")), Keys::get().pub);

    TVURiEAD xmlKey;
    xmlKey.OnGetChavePublica = [&](QByteArray &k) { k = xml.toUtf8(); };
    EXPECT_TRUE(xmlKey.VerificarEAD(QStringList{"L1", "L2", "EAD" + line}));
}

TEST_F(EadTest, HashesAndBufferSize)
{
    EXPECT_EQ(ead.MD5FromString("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(ead.CalcularHash(QByteArray("abc"), TVURiEADDgst::dgstSHA1),
              QByteArray("A9993E364706816ABA3E25717850C26C9CD0D89D"));
    EXPECT_EQ(ead.CalcularHash(QStringList{"abc"}, TVURiEADDgst::dgstMD5, TVURiEADDgstOutput::outBase64),
              QByteArray("wTtq/s+X6ms40hqPUWf6Hg=="));   // md5("abc\r\n")
    ead.setBufferSize(100);
    EXPECT_EQ(ead.BufferSize(), 1024);

    // Progress is reported in chunks of the buffer size.
    const QString file = path("big.bin");
    writeAll(file, QByteArray(3000, 'z'));
    QList<qint64> seen;
    ead.OnProgress = [&](qint64 pos, qint64 total) {
        EXPECT_EQ(total, 3000);
        seen << pos;
    };
    ead.MD5FromFile(file);
    EXPECT_EQ(seen, (QList<qint64>{0, 1024, 2048, 3000}));
    EXPECT_FALSE(ead.OpenSSL_Version().isEmpty());
}

} // namespace

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

// An RSA public key with exponent 3 (1024 bits), as PEM.
QByteArray chaveExpoente3()
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM *e = BN_new();
    BN_set_word(e, 3);
    EVP_PKEY *key = nullptr;
    EXPECT_TRUE(ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024) > 0
                && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) > 0 && EVP_PKEY_keygen(ctx, &key) > 0);
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(n));
    BIO_free(bio);
    EVP_PKEY_free(key);
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    return pem;
}

// Without the private key: s = the cube root, rounded up, of the MD5 placed high in a number
// far below the modulus. s^3 then carries the MD5 in clear in its upper bytes, so a check that
// only looks for the digest "somewhere" in s^e mod n accepts it.
QByteArray assinaturaForjada(const QByteArray &md5)
{
    BN_CTX *bc = BN_CTX_new();
    BIGNUM *alvo = BN_bin2bn(reinterpret_cast<const unsigned char *>(md5.constData()), int(md5.size()), nullptr);
    BN_lshift(alvo, alvo, 8 * 40);
    BIGNUM *lo = BN_new(), *hi = BN_new(), *mid = BN_new(), *cubo = BN_new(), *tres = BN_new();
    BN_zero(lo);
    BN_one(hi);
    BN_lshift(hi, hi, 200);
    BN_set_word(tres, 3);
    while (BN_cmp(lo, hi) < 0) {   // smallest s with s^3 >= alvo
        BN_add(mid, lo, hi);
        BN_rshift1(mid, mid);
        BN_exp(cubo, mid, tres, bc);
        if (BN_cmp(cubo, alvo) >= 0)
            BN_copy(hi, mid);
        else {
            BN_add_word(mid, 1);
            BN_copy(lo, mid);
        }
    }
    QByteArray sig(128, '\0');
    BN_bn2binpad(lo, reinterpret_cast<unsigned char *>(sig.data()), 128);
    for (BIGNUM *b : {alvo, lo, hi, mid, cubo, tres})
        BN_free(b);
    BN_CTX_free(bc);
    return sig;
}

} // namespace

TEST_F(EadTest, AForgedSignatureForAnExponentThreeKeyIsRefused)
{
    const QByteArray pub3 = chaveExpoente3();
    const QByteArray conteudo = "N1 lista de arquivos\r\n";
    const QByteArray md5 = QCryptographicHash::hash(conteudo, QCryptographicHash::Md5);
    const QString file = path("forjado.txt");
    writeAll(file, conteudo + "EAD" + assinaturaForjada(md5).toHex().toUpper());
    ead.OnGetChavePublica = [&](QByteArray &k) { k = pub3; };
    EXPECT_THROW(ead.VerificarEADArquivo(file), EVURiEADException);
}

TEST_F(EadTest, AFailedResigningLeavesTheSignedFileAsItWas)
{
    const QString file = path("assinado.txt");
    writeAll(file, "conteudo\r\n");
    ead.AssinarArquivoComEAD(file);
    const QByteArray antes = readAll(file);
    ead.OnGetChavePrivada = [](QByteArray &k) { k = "-----BEGIN RSA PRIVATE KEY-----\nxx\n-----END RSA PRIVATE KEY-----\n"; };
    EXPECT_ANY_THROW(ead.AssinarArquivoComEAD(file));
    EXPECT_EQ(readAll(file), antes);
    EXPECT_TRUE(ead.VerificarEADArquivo(file));
}
