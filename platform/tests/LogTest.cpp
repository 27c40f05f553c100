/*
 * Exercises the log through a real file in a temporary folder and reads it back as bytes. The
 * log's path and registered secrets are shared by the whole process, so the fixture clears both
 * after each test. The tests cover masking, line layout, file permissions, rotation by size and
 * the entries that dialogs leave behind.
 */
#include "platform/Dialogs.h"
#include "platform/Log.h"
#include "testing/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives empty bytes if the file can't be opened, so a missing log fails the checks that look for
// text in it.
QByteArray le(const QString &p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        arquivo = dir.filePath(QStringLiteral("palmetra.log"));
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the log lets go of the file while
        // its folder still exists.
        Log::configura(QString());
        Log::esqueceSegredos();
    }
    QTemporaryDir dir;
    QString arquivo;
};

} // namespace

TEST_F(LogTest, LinesAreWrittenOwnerOnlyWithSecretsMaskedAndOneLinePerEntry)
{
    Log::erro(QStringLiteral("antes"), QStringLiteral("sem arquivo")); // not configured: nothing, no crash
    Log::configura(arquivo);
    Log::registraSegredo(QStringLiteral("12345678"));
    Log::registraSegredo(QStringLiteral("abc")); // too short to mask
    // This secret contains the first one. Masking the shorter one first would leave
    // "********-EXTRA" in the log, so the longer must win. Both masks have eight asterisks, which
    // hides the length of the secret.
    Log::registraSegredo(QStringLiteral("12345678-EXTRA"));
    Log::dispositivo(QStringLiteral("SAT"), QStringLiteral("AtivarSAT( 12345678 ) e 12345678-EXTRA abc"));
    Log::aviso(QStringLiteral("Caixa"), QStringLiteral("Linha 1\nLinha 2\r\nLinha 3"));

    // Line breaks inside a message become " | ", so one entry can't pass for several.
    const QList<QByteArray> linhas = le(arquivo).split('\n');
    ASSERT_EQ(linhas.size(), 3); // two lines and the empty rest after the last break
    EXPECT_TRUE(linhas[0].contains(" DISPOSITIVO [SAT] AtivarSAT( ******** ) e ******** abc")) << linhas[0].data();
    EXPECT_FALSE(linhas[0].contains("1234"));
    EXPECT_TRUE(linhas[1].endsWith(" AVISO [Caixa] Linha 1 | Linha 2 | Linha 3")) << linhas[1].data();
    const QFileDevice::Permissions p = QFileInfo(arquivo).permissions();
    EXPECT_TRUE(p.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_EQ(Log::mascara(QStringLiteral("codigo 12345678")), QStringLiteral("codigo ********"));
}

TEST_F(LogTest, AnExistingFileReadableByOthersIsClosedToThem)
{
    {
        // The inner block closes the file, with its open permissions set, before the log takes it
        // over.
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                         | QFileDevice::ReadOther);
    }
    Log::configura(arquivo);
    Log::info(QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_FALSE(QFileInfo(arquivo).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

TEST_F(LogTest, TheFileRotatesAtItsLimitKeepingAFewOlderOnes)
{
    // The limit is 1024 bytes with two older files kept. Four lines of about 240 bytes make 960
    // and a fifth would pass the limit, so 30 lines force several rotations and the oldest files
    // are dropped.
    Log::configura(arquivo, 1024, 2);
    const QString texto(200, QLatin1Char('x'));
    for (int i = 0; i < 30; ++i)
        Log::info(QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')), texto);
    // Each line is about 240 bytes: four fit in 1 KB, so the run made several files and kept
    // the current one and two older ones only.
    EXPECT_TRUE(QFileInfo::exists(arquivo));
    EXPECT_TRUE(QFileInfo::exists(arquivo + QStringLiteral(".1")));
    EXPECT_TRUE(QFileInfo::exists(arquivo + QStringLiteral(".2")));
    EXPECT_FALSE(QFileInfo::exists(arquivo + QStringLiteral(".3")));
    for (const QString &p : {arquivo, arquivo + QStringLiteral(".1"), arquivo + QStringLiteral(".2")}) {
        // No file may exceed the limit, so rotation has to come before the write that would cross
        // it.
        EXPECT_LE(QFileInfo(p).size(), 1024) << p.toStdString();
        EXPECT_FALSE(QFileInfo(p).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    // The newest line is in the current file, the one before it in .1 or the current file.
    EXPECT_TRUE(le(arquivo).contains("[n29]"));
    EXPECT_FALSE(le(arquivo + QStringLiteral(".2")).contains("[n29]"));
    // The first line has long been rotated out of the current file.
    EXPECT_FALSE(le(arquivo).contains("[n00]"));
}

TEST_F(LogTest, MessageBoxesShownToTheOperatorAreLogged)
{
    Log::configura(arquivo);
    ScriptedDialogs dlg;
    // Only the question uses this answer; the warning and the error need none.
    dlg.answerNo();
    ShowWarning(QStringLiteral("Não há caixa aberto para realização do procedimento!"));
    ShowError(QStringLiteral("Falha de comunicação"), QStringLiteral("SAT"));
    EXPECT_FALSE(ConfirmaMensagem(QStringLiteral("Cancelar a venda?")));
    const QString texto = QString::fromUtf8(le(arquivo));
    // The kind of dialog sets the level and its caption becomes the tag, here the default caption
    // for warnings. A question is logged as INFO with its answer appended.
    EXPECT_TRUE(texto.contains(QStringLiteral("AVISO [Aviso] Não há caixa aberto para realização do procedimento!")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("ERRO [SAT] Falha de comunicação")));
    EXPECT_TRUE(texto.contains(QStringLiteral("INFO [Confirmação] Cancelar a venda? -> Não")));
}
