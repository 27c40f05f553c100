// A weighed item read the way the sale screen reads it: the [BALANCA] settings, the device data
// module's scale and a fake scale on a pseudo-terminal.
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"

#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/ScaleSimulator.h"
#include "testing/ScriptedDialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The three control bytes of the exchange with the scale: the helper sends ENQ, and the scale
// answers with the weight's digits between STX and ETX.
const QByteArray ENQ("\x05");
const QByteArray STX("\x02");
const QByteArray ETX("\x03");

// Each test starts from a complete [BALANCA] section in a temporary program folder, with COM9
// leading to the simulator's pseudo-terminal. The helper has read that section and is tied to the
// module before the test body runs, so a test that changes the file must call LeArquivoINI again.
class BalancaPAF : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Paths::setProgramDir(pasta.path());
        PortNames::reset();
        PortNames::setMapping(QStringLiteral("COM9"), sim.slavePath());
        {
        // The inner block ends the writer's life before LeArquivoINI reads the same file.
        IniFile ini(TFuncoesPAF::ArquivoINI());
        ini.WriteString("BALANCA", "MODELO", "1");   // Filizola
        ini.WriteString("BALANCA", "HANDSHAKE", "0");
        ini.WriteString("BALANCA", "PARITY", "0");
        ini.WriteString("BALANCA", "STOPBITS", "0");
        ini.WriteString("BALANCA", "DATABITIS", "8");
        ini.WriteString("BALANCA", "BAUDRATE", "9600");
        ini.WriteString("BALANCA", "PORTASERIAL", "COM9");
        }
        paf.LeArquivoINI();
        dm.LigaFuncoesPAF(&paf);
    }
    void TearDown() override
    {
        // The component lets go of the port while the simulator at the other end still exists. The
        // port map and the program folder belong to the whole process, so both are put back for
        // the next test.
        dm.VURiBAL1.Desativar();
        sim.stop();
        PortNames::reset();
        Paths::setProgramDir(QString());
    }

    // Declared first and so destroyed last: the folder is still there while the other members are
    // torn down.
    QTemporaryDir pasta;
    ScaleSimulator sim;
    ScriptedDialogs dlg;
    TFuncoesPAF paf;   // outlives the module that points at it
    TDmVuRi dm;
};

} // namespace

TEST_F(BalancaPAF, ReadsAWeightWithTheSettingsFileAndCloses)
{
    EXPECT_EQ(dm.VURiBAL1.Porta(), "COM1");   // as stored, until the helper sets it
    ASSERT_TRUE(paf.AtivarBalancaCaixa());
    EXPECT_TRUE(dm.VURiBAL1.Ativo());
    EXPECT_EQ(dm.VURiBAL1.Modelo(), TVURiBALModelo::balFilizola);
    EXPECT_EQ(dm.VURiBAL1.Porta(), "COM9");
    EXPECT_EQ(dm.VURiBAL1.Device().Baud(), 9600);
    // The five digits carry three decimals, so 01250 comes out as 1.25. The answer is armed before
    // the weight is asked for, as the read expects a reply to its ENQ.
    sim.answer(ENQ, STX + "01250" + ETX).start();
    EXPECT_DOUBLE_EQ(paf.CapturarPesoBalanca(), 1.25);
    // Equality also proves that one request was enough: a retry would leave a second ENQ here.
    EXPECT_EQ(sim.received(), ENQ);
    paf.FinalizaLeitura();
    EXPECT_FALSE(dm.VURiBAL1.Ativo());

    // Activating again while active starts over.
    ASSERT_TRUE(paf.AtivarBalancaCaixa());
    ASSERT_TRUE(paf.AtivarBalancaCaixa());
    EXPECT_EQ(dlg.count(), 0);
}

TEST_F(BalancaPAF, AnUnmappedPortGivesFalseWithoutABox)
{
    // SetUp maps COM9 alone. Changing the field after the file was read is enough, because
    // activation takes the port from the helper's field.
    paf.gPortaBal = QStringLiteral("COM5");
    EXPECT_FALSE(paf.AtivarBalancaCaixa());
    EXPECT_FALSE(dm.VURiBAL1.Ativo());
    EXPECT_EQ(dlg.count(), 0);
}

// A hand-written [BALANCA] of four lines starts with the defaults of what it leaves out; a value
// that is no number is named with its section and key; a start that fails says in the support
// log which setting and why.
TEST_F(BalancaPAF, AShortOrWrongSettingsFileTakesTheDefaultsAndSaysWhatIsWrong)
{
    {
        // Erasing the section first makes DATABITIS, PARITY and HANDSHAKE truly absent instead of
        // left over from SetUp.
        IniFile ini(TFuncoesPAF::ArquivoINI());
        ini.EraseSection("BALANCA");
        ini.WriteString("BALANCA", "MODELO", "1");
        ini.WriteString("BALANCA", "PORTASERIAL", "COM9");
        // Zero is a valid number but no usable speed, so 9600 is expected in its place.
        ini.WriteString("BALANCA", "BAUDRATE", "0");
        ini.WriteString("BALANCA", "STOPBITS", "um");
    }
    dlg.clear();
    paf.LeArquivoINI();
    EXPECT_EQ(paf.gBaudRate, 9600);
    EXPECT_EQ(paf.gDataBits, 8);
    EXPECT_EQ(paf.gStopBits, 0);
    EXPECT_EQ(paf.gModeloBal, 1);
    // One box for the whole reading, naming the text that was no number and the value used
    // instead.
    ASSERT_EQ(dlg.count(), 1);
    EXPECT_TRUE(dlg.texts().front().contains("[BALANCA] STOPBITS=um (usado 0)")) << dlg.texts().front().toStdString();
    ASSERT_TRUE(paf.AtivarBalancaCaixa());
    EXPECT_EQ(dm.VURiBAL1.Device().Baud(), 9600);
    paf.FinalizaLeitura();

    const QString log = pasta.filePath("suporte.log");
    Log::configura(log);
    paf.gPortaBal = QStringLiteral("COM5");
    EXPECT_FALSE(paf.AtivarBalancaCaixa());
    // The log is directed away before the file is read back, and before its folder disappears with
    // the test.
    Log::configura(QString());
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(texto.contains("PORTASERIAL=COM5")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("portas.ini")) << texto.toStdString();
}

TEST(UtilidadesPAF, TextsAndFileCounts)
{
    EXPECT_EQ(TFuncoesPAF::RemoveAspas("\"\"\""), "");
    EXPECT_EQ(TFuncoesPAF::RemoveAspas("a\"b\"c"), "abc");
    EXPECT_TRUE(TFuncoesPAF::VerificaCaracterString("12,50", ","));
    EXPECT_FALSE(TFuncoesPAF::VerificaCaracterString("1250", ","));
    EXPECT_FALSE(TFuncoesPAF::VerificaCaracterString("", ","));

    QTemporaryDir d;
    TFuncoesPAF paf;
    paf.gPathArqMenu = d.filePath("nao existe/");
    EXPECT_EQ(paf.RetornaQuantArqXML(0), 0);
    paf.gPathArqMenu = d.path() + "/";
    EXPECT_EQ(paf.RetornaQuantArqXML(0), 0);
    // Type 0 counts REDUCAO_1.xml and reducao_2.XML, so neither prefix nor extension depends on
    // case; the .txt file is left out. Type 1 finds the single ESTOQUE file.
    for (const char *n : {"REDUCAO_1.xml", "reducao_2.XML", "ESTOQUE_1.xml", "REDUCAO_3.txt"}) {
        QFile f(d.filePath(QString::fromLatin1(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder whose name matches must not raise the count of 2.
    QDir(d.path()).mkdir("REDUCAO_pasta.xml");
    EXPECT_EQ(paf.RetornaQuantArqXML(0), 2);
    EXPECT_EQ(paf.RetornaQuantArqXML(1), 1);

    // No panel: nothing happens and nothing waits.
    paf.ExibeMensagem(0, "Aguarde");
    QStringList textos;
    paf.Painel = [&](const QString &t) { textos << t; };
    int restaurada = 0;
    TFuncoesPAF::RestauraJanelaPrincipal() = [&] { ++restaurada; };
    paf.ExibeMensagem(0, "Processando TEF");
    EXPECT_EQ(textos, QStringList{"Processando TEF"});
    EXPECT_EQ(restaurada, 1);
    // The callback is shared by the process and captures a local by reference, so it must be
    // cleared before this test returns.
    TFuncoesPAF::RestauraJanelaPrincipal() = nullptr;
}
