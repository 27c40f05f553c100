/*
 * Checks the fiscal files that the component produces and signs, using the openssl program for
 * real signatures. The fixture makes a fresh key pair in a temporary folder, hands the component a
 * signer that holds the private key, and sets up a recording driver. The tests then verify the
 * files with the public key through confere, which does not use the signer. They cover a signature
 * kept in a companion file, one appended to the report itself, and signing left to the
 * application's event.
 */
#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingECFDriver.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs openssl; empty optional-like result (ok false) when it fails.
bool openssl(const QStringList &args, QByteArray *saida = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    // A program that cannot start, runs beyond 30 seconds, crashes or exits with an error gives
    // false, and saida is then left untouched.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (saida)
        *saida = p.readAllStandardOutput();
    return true;
}

QByteArray le(const QString &nome)
{
    QFile f(nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void grava(const QString &nome, const QByteArray &b)
{
    QFile f(nome);
    // ASSERT needs a function returning void, and a failure here leaves this helper alone while
    // the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(b);
}

// A signer as the fiscal records layer makes one: RSA over MD5, the signature in hexadecimal.
class AssinadorDeTeste : public ECFAssinador
{
public:
    explicit AssinadorDeTeste(QString chave) : fsChave(std::move(chave)) {}
    // Signs the bytes found on disk, so the file must be completely written and closed first. With
    // the 1024-bit key of this fixture the result is 256 hexadecimal digits.
    QByteArray CalcularEADArquivo(const QString &NomeArquivo) override
    {
        QByteArray sig;
        if (!openssl({QStringLiteral("dgst"), QStringLiteral("-md5"), QStringLiteral("-sign"), fsChave,
                      QStringLiteral("-binary"), NomeArquivo},
                     &sig))
            throw EVURiECFErro(QStringLiteral("assinatura falhou"));
        return sig.toHex().toUpper();
    }
    // Removes an old signature line if asked, makes sure the text ends in a line break, signs it
    // and appends the new line. The signature therefore covers everything before the EAD line and
    // not the line itself.
    QByteArray AssinarArquivoComEAD(const QString &NomeArquivo, bool RemoveEADSeExistir) override
    {
        QByteArray texto = le(NomeArquivo);
        if (RemoveEADSeExistir) {
            // The search includes the preceding line feed and the cut keeps it: "abc\r\nEAD12\r\n"
            // becomes "abc\r\n".
            const qsizetype at = texto.lastIndexOf("\nEAD");
            if (at >= 0)
                texto.truncate(at + 1);
        }
        if (!texto.endsWith('\n'))
            texto += "\r\n";
        // The text must reach the disk before the next step, because CalcularEADArquivo reads the
        // file and not this buffer.
        grava(NomeArquivo, texto);
        const QByteArray linha = "EAD" + CalcularEADArquivo(NomeArquivo);
        grava(NomeArquivo, texto + linha + "\r\n");
        // The returned line has no CR LF, although the file does.
        return linha;
    }

private:
    // Path of the private key file, not the key itself.
    QString fsChave;
};

struct PafArquivos : ::testing::Test
{
    TVURiECF ecf;
    RecordingECFDriver *drv = nullptr;
    QTemporaryDir dir;
    QString chave, publica;
    std::unique_ptr<AssinadorDeTeste> assinador;

    // This is done in SetUp and not in a constructor because ASSERT, FAIL and GTEST_SKIP stop the
    // test by returning from it.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            // On a build server a missing openssl is a failure, so these tests cannot drop out
            // unnoticed; elsewhere they are skipped.
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                FAIL() << "openssl não encontrado";
            GTEST_SKIP() << "openssl não encontrado";
        }
        chave = dir.filePath(QStringLiteral("chave.pem"));
        publica = dir.filePath(QStringLiteral("publica.pem"));
        // The private key comes first, since the public key is derived from it and the signer is
        // given its path.
        ASSERT_TRUE(openssl({QStringLiteral("genrsa"), QStringLiteral("-out"), chave, QStringLiteral("1024")}));
        ASSERT_TRUE(openssl({QStringLiteral("rsa"), QStringLiteral("-in"), chave, QStringLiteral("-pubout"),
                             QStringLiteral("-out"), publica}));
        assinador = std::make_unique<AssinadorDeTeste>(chave);
        ecf.setFabricaDriver(TVURiECFModelo::ecfDaruma, [this](TVURiECF &c) {
            auto d = std::make_unique<RecordingECFDriver>(&c);
            d->setModeloStr(QStringLiteral("Gravador"));
            d->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estLivre);
            d->setMFD(true);
            drv = d.get();
            return d;
        });
        ecf.setModelo(TVURiECFModelo::ecfDaruma);
        ecf.setEAD(assinador.get());
    }
    // The component holds a plain pointer to the signer. assinador is declared after ecf and so is
    // destroyed before it, which is why the pointer is cleared here.
    void TearDown() override { ecf.setEAD(nullptr); }

    // Content and signature go through files because openssl reads them from there. Both a zero
    // exit code and the words "Verified OK" are required.
    bool confere(const QByteArray &conteudo, const QByteArray &hex)
    {
        const QString dados = dir.filePath(QStringLiteral("dados")), sig = dir.filePath(QStringLiteral("sig"));
        grava(dados, conteudo);
        grava(sig, QByteArray::fromHex(hex));
        QByteArray out;
        return openssl({QStringLiteral("dgst"), QStringLiteral("-md5"), QStringLiteral("-verify"), publica,
                        QStringLiteral("-signature"), sig, dados},
                       &out)
            && out.contains("Verified OK");
    }
};

} // namespace

// A binary cannot carry a text line, so its signature goes into a file of the same base name:
// mfd.bin gets mfd.TXT.
TEST_F(PafArquivos, BinarioAssinadoNoCompanheiroTXT)
{
    const QString bin = dir.filePath(QStringLiteral("mfd.bin"));
    const QDateTime d1(QDate(2026, 3, 1), QTime(0, 0)), d2(QDate(2026, 3, 5), QTime(0, 0));

    // Inactive: nothing is downloaded.
    EXPECT_THROW(ecf.PafMF_ArqMFD_Binario(bin, d1, d2, true), EVURiECFNaoInicializado);
    EXPECT_EQ(drv->conta(QStringLiteral("ArquivoMFD_Binario_DLL")), 0);

    // The binary downloads require an active component, as the refusal above shows.
    ecf.Ativar();
    // The length is given because the content has a zero byte, where a plain C string would end.
    // The seven bytes are four codes and the letters MFD.
    const QByteArray binario("\x01\x02\x00\xffMFD", 7);
    drv->Respostas[QStringLiteral("ArquivoMFD_Binario_DLL")] = binario;
    ecf.PafMF_ArqMFD_Binario(bin, d1, d2, true);
    EXPECT_EQ(drv->args(QStringLiteral("ArquivoMFD_Binario_DLL")).at(2).toByteArray(), QByteArray("01032026"));
    EXPECT_EQ(le(bin), binario);
    const QByteArray txt = le(dir.filePath(QStringLiteral("mfd.TXT")));
    ASSERT_TRUE(txt.startsWith("EAD")) << txt.toStdString();
    ASSERT_TRUE(txt.endsWith("\r\n"));
    // Cuts off the three letters EAD and the final CR LF, five characters in all, leaving the
    // hexadecimal signature.
    EXPECT_TRUE(confere(binario, txt.mid(3, txt.size() - 5)));

    // A binary with the companion's name would be overwritten by its own signature: refused first.
    const QString proprio = dir.filePath(QStringLiteral("mf.txt"));
    grava(proprio, "antigo");
    drv->limpa();
    // The companion of mf.txt would be mf.TXT, so the names are compared without regard to case.
    // The refusal comes before the download, and the old file stays as it was.
    EXPECT_THROW(ecf.PafMF_ArqMF_Binario(proprio, true), EVURiECFErro);
    EXPECT_EQ(drv->conta(QStringLiteral("ArquivoMF_Binario_DLL")), 0);
    EXPECT_EQ(le(proprio), QByteArray("antigo"));

    // Nothing produced.
    const QString nada = dir.filePath(QStringLiteral("nada.bin"));
    try {
        ecf.PafMF_ArqMF_Binario(nada, true);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Arquivo MF: \"") + nada + QStringLiteral("\" não foi gerado"));
    }
}

// A text report carries its signature in its own last line, and the signature covers just the
// lines before it.
TEST_F(PafArquivos, EspelhoAssinadoComEAD)
{
    const QString arq = dir.filePath(QStringLiteral("lmfc.txt"));
    drv->Respostas[QStringLiteral("LeituraMemoriaFiscalSerialReducao")] =
        QStringList{QStringLiteral("LEITURA DA MEMORIA FISCAL"), QStringLiteral("CRZ 1 a 2")};
    ecf.PafMF_LMFC_Espelho(1, 2, arq);
    const QByteArray tudo = le(arq);
    const QByteArray corpo = "LEITURA DA MEMORIA FISCAL\r\nCRZ 1 a 2\r\n";
    ASSERT_TRUE(tudo.startsWith(corpo + "EAD")) << tudo.toStdString();
    // Skips the body and the letters EAD; trimmed drops the closing CR LF.
    EXPECT_TRUE(confere(corpo, tudo.mid(corpo.size() + 3).trimmed()));
    EXPECT_FALSE(drv->args(QStringLiteral("LeituraMemoriaFiscalSerialReducao")).at(3).toBool());

    // The application's own signing event replaces the signer.
    QString pedido;
    ecf.OnPAFCalcEAD = [&](const QString &a) { pedido = a; };
    // The counter range reaches the driver as a receipt number range, with the MFD purpose filled
    // in by the component.
    ecf.PafMF_MFD_Cotepe1704(5, 9, arq);
    EXPECT_EQ(pedido, arq);
    const QVariantList a = drv->args(QStringLiteral("ArquivoMFD_DLLContador"));
    // ASSERT on the size protects the at(4) and at(5) accesses below.
    ASSERT_EQ(a.size(), 6);
    EXPECT_EQ(a.at(4).toInt(), int(TVURiECFFinalizaArqMFD::finMFD));
    EXPECT_EQ(a.at(5).toInt(), int(TVURiECFTipoContador::tpcCOO));
}
