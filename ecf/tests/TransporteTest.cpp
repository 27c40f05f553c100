/*
 * Exercises a printer driver's command cycle: framing, time-outs, error replies, logging, busy
 * refusal and the wait window. Most tests queue expected frames and replies in a DeviceScript and
 * give it to a Linha, which connects the scripted port and activates the driver. They then call
 * EnviaComando and check the returned payload, the exception, the log file or the dialog and
 * window doubles. Other tests use a pseudo-terminal, a port made of callbacks, or the bare driver
 * class. Scripts are consumed in order, so the activation exchange has to come before the commands
 * under test.
 */
#include "ecf/doubles/RecordingFacade.h"
#include "ecf/doubles/ScriptedECFDriver.h"
#include "ecf/doubles/ScriptedJanela.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/PtyDevice.h"
#include "testing/ScriptedDialogs.h"
#include "testing/ScriptedTransport.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Puts STX before the payload and ETX after it, as the logged TX lines show. Tests that need an
// unfinished or split reply write the raw bytes instead.
QByteArray F(const QByteArray &c) { return ScriptedECFDriver::frame(c); }

// A driver on a scripted line: the activation's "ID" is answered first.
struct Linha
{
    // Members are destroyed in reverse order, so the driver goes before the transport and facade
    // it refers to, and the directory holding its log goes last.
    QTemporaryDir dir;
    RecordingFacade facade;
    ScriptedTransport transporte;
    ScriptedECFDriver driver{&facade};

    explicit Linha(DeviceScript roteiro, bool ativa = true) : transporte(std::move(roteiro))
    {
        // The port, transport and log path must be set before Ativar, because activation already
        // sends a command and writes to the log.
        facade.Dispositivo.setPorta(QStringLiteral("COM9"));
        facade.Dispositivo.setTransporte(&transporte);
        driver.ArqLOG = dir.filePath(QStringLiteral("vurilog.txt"));
        driver.IntervaloAposComando = 0;
        if (ativa)
            driver.Ativar();
    }
    // The log's texts without their time prefix, from the activation's command on.
    QStringList log() const
    {
        // A log that cannot be opened gives an empty list, so callers that index into the result
        // first assert its size or a found position.
        QFile f(driver.ArqLOG);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString all = QString::fromLatin1(f.readAll());
        if (all.endsWith(QStringLiteral("\r\n")))
            all.chop(2);
        // Splitting on a line break followed by "-- " keeps an entry with line breaks of its own
        // in one piece. The split eats that marker for later entries but not for the first, so the
        // pattern makes it optional. For example "-- 05/03 14:22:10:123 LeituraX" becomes
        // "LeituraX".
        QStringList out;
        static const QRegularExpression prefixo(QStringLiteral("^(-- )?\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d "));
        for (const QString &e : all.split(QStringLiteral("\r\n-- ")))
            out << QString(e).remove(prefixo);
        return out;
    }
};

// Base script for a Linha that activates its driver; the test's own exchanges are appended after
// this one.
DeviceScript comID()
{
    DeviceScript s;
    s.expect(F("ID")).reply(F("OK"));
    return s;
}

} // namespace

TEST(ECFTransporte, TempoEsgotadoSemRetentarEOrdemDoLog)
{
    ScriptedDialogs dialogs; // no question may be asked
    DeviceScript s = comID();
    // The reply has no ETX, so the frame never completes and the 1 s time-out must end the wait.
    // The literal is split because "\x02AB" would be read as one long hex escape.
    s.expect(F("LX")).reply("\x02" "AB");
    Linha l(std::move(s));
    l.driver.Retentar = false;
    l.driver.setTimeOut(1);
    // This text is logged as an entry just before the TX line, which gives the test a marker to
    // find its own command after the activation's entries.
    l.driver.ComandoLOG = "LeituraX";
    try {
        l.driver.EnviaComando("LX");
        FAIL() << "sem tempo esgotado";
    } catch (const EVURiECFTimeOut &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impressora Roteiro não está respondendo"));
    }
    // After the failure the partial bytes stay readable, STX included, while the busy state and
    // the log text are cleared for the next command.
    EXPECT_EQ(l.driver.RespostaComando, QByteArray("\x02" "AB"));
    EXPECT_FALSE(l.driver.AguardandoResposta());
    EXPECT_TRUE(l.driver.ComandoLOG.isEmpty());
    const QStringList log = l.log();
    const qsizetype at = log.indexOf(QStringLiteral("LeituraX"));
    ASSERT_GE(at, 0) << log.join('|').toStdString();
    ASSERT_GE(log.size(), at + 5);
    EXPECT_EQ(log[at + 1], QStringLiteral("                TX -> [STX]LX[ETX]"));
    // On a time-out the partial reply is logged twice, first under RespostaComando and then as the
    // RX line, with the error block after both.
    EXPECT_EQ(log[at + 2], QStringLiteral("RespostaComando: [STX]AB"));
    EXPECT_EQ(log[at + 3], QStringLiteral("    RX <- [STX]AB"));
    EXPECT_TRUE(log[at + 4].startsWith(QStringLiteral("\r\n----------------- ERRO -----------------\r\n"
                                                      "Impressora Roteiro não está respondendo\r\n")))
        << log[at + 4].toStdString();
    EXPECT_EQ(dialogs.count(), 0);
}

TEST(ECFTransporte, RetentarPerguntaAoOperador)
{
    // The double is not handed to the driver; it has to exist before the command is sent so that
    // the question finds the prepared answer.
    ScriptedDialogs dialogs;
    dialogs.answerNo();
    DeviceScript s = comID();
    // An expected frame without a reply plays a silent printer. Retentar is left as it was, so the
    // time-out leads to the question, and the "no" turns it into the exception.
    s.expect(F("LX"));
    Linha l(std::move(s));
    l.driver.setTimeOut(1);
    EXPECT_THROW(l.driver.EnviaComando("LX"), EVURiECFTimeOut);
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("A impressora Roteiro não está repondendo.\r\n\r\nDeseja tentar novamente ?"));
}

TEST(ECFTransporte, BytesAosPoucosAdiamOPrazo)
{
    DeviceScript s = comID();
    // STX and A arrive at once, B at 600 ms, C at 1200 ms and ETX at 1800 ms. Each gap is below
    // the 1 s time-out, but a fixed deadline would expire before C.
    s.expect(F("RZ")).reply("\x02" "A").delay(600).reply("B").delay(600).reply("C").delay(600).reply("\x03");
    Linha l(std::move(s));
    l.driver.Retentar = false;
    l.driver.setTimeOut(1);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(l.driver.EnviaComando("RZ"), QByteArray("ABC"));
    EXPECT_GT(t.elapsed(), 1500); // longer than the time-out: each byte moved the deadline
}

TEST(ECFTransporte, ComandoDeUmManipuladorNoMeioDoComandoEhOcupado)
{
    DeviceScript s = comID();
    s.expect(F("ST")).reply(F("L"));
    Linha l(std::move(s));
    QString erro;
    // The hook runs while ST is still waiting for its reply. The refusal is caught inside the
    // hook, so the outer command goes on and returns its own answer.
    l.driver.DuranteComando = [&] {
        try {
            l.driver.EnviaComando("NS");
        } catch (const EVURiECFOcupado &e) {
            erro = e.Message();
        }
    };
    EXPECT_EQ(l.driver.EnviaComando("ST"), QByteArray("L"));
    EXPECT_EQ(erro, QStringLiteral("Componente VURiECF ocupado\r\nAguardando resposta do comando anterior"));
    // Nothing of the refused command reached the line.
    EXPECT_EQ(l.transporte.written(), F("ID") + F("ST"));
}

TEST(ECFTransporte, SemPortaAtivaNaoEnvia)
{
    // Activation is skipped and the script is empty, so the command finds the port closed, opens
    // it, and then times out because nothing answers.
    Linha l(DeviceScript(), false);
    l.driver.Retentar = false;
    l.driver.setTimeOut(1);
    // The port opens on demand for the command.
    l.driver.ComandoLOG = "x";
    EXPECT_THROW(l.driver.EnviaComando("ST"), EVURiECFTimeOut);
    EXPECT_TRUE(l.log().contains(QStringLiteral("-- Ativando a porta: COM9")));
}

TEST(ECFTransporte, ControlePortaAbreEFechaACadaComando)
{
    DeviceScript s = comID();
    s.expect(F("A")).reply(F("1")).expect(F("B")).reply(F("2"));
    Linha l(std::move(s));
    // Set after the activation, so the port is still open for A and is closed once A has its
    // reply.
    l.driver.ControlePorta = true;
    l.driver.ComandoLOG = "primeiro";
    l.driver.EnviaComando("A");
    EXPECT_FALSE(l.facade.Dispositivo.Ativo());
    l.driver.ComandoLOG = "segundo";
    l.driver.EnviaComando("B");
    const QStringList log = l.log();
    const qsizetype at = log.indexOf(QStringLiteral("segundo"));
    ASSERT_GE(at, 3);
    // B's reopening of the port is logged before B's own text, so the three entries ahead of
    // "segundo" are A's reply, the closing and the reopening.
    EXPECT_EQ(log.mid(at - 3, 3), (QStringList{QStringLiteral("    RX <- [STX]1[ETX]"),
                                               QStringLiteral("-- Desativando a porta: COM9"),
                                               QStringLiteral("-- Ativando a porta: COM9")}));
    // Taking everything to the end of the log also proves that nothing is logged after the port
    // closes.
    EXPECT_EQ(log.mid(at + 1), (QStringList{QStringLiteral("                TX -> [STX]B[ETX]"),
                                            QStringLiteral("    RX <- [STX]2[ETX]"),
                                            QStringLiteral("-- Desativando a porta: COM9")}));
}

TEST(ECFTransporte, TempoDoComandoVoltaAoAnterior)
{
    DeviceScript s = comID();
    // A reply starting with "!E" raises EVURiECFCMDInvalido, with the rest of the payload as its
    // message.
    s.expect(F("Z1")).reply(F("!Erecusado")).expect(F("Z2")).reply(F("ok"));
    Linha l(std::move(s));
    l.driver.setTimeOut(3);
    int durante = 0;
    l.driver.DuranteComando = [&] { durante = l.driver.TimeOut(); };
    try {
        // The second argument only raises the time-out for one command: 10 against 3 gives 10
        // during the command, and 3 comes back even though the command throws.
        l.driver.EnviaComando("Z1", 10);
        FAIL();
    } catch (const EVURiECFCMDInvalido &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("recusado"));
    }
    EXPECT_EQ(durante, 10);
    EXPECT_EQ(l.driver.TimeOut(), 3);
    l.driver.setTimeOut(20);
    // Here the argument is below the current value, so 20 stays in force during the command and
    // after it.
    l.driver.EnviaComando("Z2", 10);
    EXPECT_EQ(durante, 20);
    EXPECT_EQ(l.driver.TimeOut(), 20);
}

TEST(ECFTransporte, IgnorarErroSemPapelValeUmComando)
{
    DeviceScript s = comID();
    // Both commands get the same "!S" reply; only the flag differs. The first command uses it up,
    // so the second one throws.
    s.expect(F("A")).reply(F("!S")).expect(F("B")).reply(F("!S"));
    Linha l(std::move(s));
    l.driver.IgnorarErroSemPapel = true;
    EXPECT_NO_THROW(l.driver.EnviaComando("A"));
    EXPECT_FALSE(l.driver.IgnorarErroSemPapel);
    try {
        l.driver.EnviaComando("B");
        FAIL();
    } catch (const EVURiECFSemPapel &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("FIM DE PAPEL"));
    }
}

TEST(ECFTransporte, UmAvisoDePoucoPapelACadaTrintaSegundos)
{
    ScriptedDialogs dialogs;
    ScriptedJanela janela;
    janela.Disponivel = false;
    DeviceScript s = comID();
    for (int i = 0; i < 4; ++i)
        s.expect(F("C")).reply(F("!Pok"));
    Linha l(std::move(s));
    // The "!P" prefix is only a notice: the command still succeeds and returns the rest of the
    // payload.
    EXPECT_EQ(l.driver.EnviaComando("C"), QByteArray("ok"));
    // Time here is moved through the window double. Commands at 0 and 10 s give one notice in
    // total, and the one at 31 s gives the second.
    janela.avanca(10000);
    l.driver.EnviaComando("C");
    EXPECT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Detectado pouco papel"));
    janela.avanca(21000);
    l.driver.EnviaComando("C");
    EXPECT_EQ(dialogs.count(), 2);
    // A value of -1 turns the notice off. The 60 s step rules out the repeat interval as the
    // reason for the unchanged count.
    l.driver.MsgPoucoPapel = -1;
    janela.avanca(60000);
    l.driver.EnviaComando("C");
    EXPECT_EQ(dialogs.count(), 2);
}

TEST(ECFTransporte, LogTraduzBytes)
{
    // The length 7 is needed because the data holds a NUL, where a plain C string would end. Bytes
    // without a name or printable form appear in decimal, so 0xe7 becomes [231].
    EXPECT_EQ(TVURiECFClass::TraduzLog(QByteArray("\xe7\r\n\x1b" "a\x00\x7f", 7)),
              QByteArray("[231][CR][LF][ESC]a[NUL][127]"));
    DeviceScript s = comID();
    s.expect(F("\xe7\r\n")).reply(F(""));
    Linha l(std::move(s));
    l.driver.EnviaComando("\xe7\r\n");
    EXPECT_TRUE(l.log().contains(QStringLiteral("                TX -> [STX][231][CR][LF][ETX]")));
    // The log holds the items and values sent to the printer: its owner's alone.
    EXPECT_EQ(QFile::permissions(l.driver.ArqLOG) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(ECFTransporte, TempoEsgotadoDentroDaJanelaContinuaTempoEsgotado)
{
    ScriptedJanela janela;
    DeviceScript s = comID();
    s.expect(F("LX"));
    Linha l(std::move(s));
    l.driver.Retentar = false;
    l.driver.setTimeOut(1);
    l.driver.AguardaImpressao = true; // the window shows even for a short time-out
    ASSERT_TRUE(l.driver.PodeExibirFormMsg());
    // The empty handler is the passing case. The second one catches a time-out that changed its
    // type on the way out of the window's procedure.
    try {
        l.driver.EnviaComando("LX");
        FAIL();
    } catch (const EVURiECFTimeOut &) {
    } catch (const std::exception &e) {
        FAIL() << "outro erro: " << e.what();
    }
    // Even when the command fails, the window is opened once and closed again, and
    // AguardaImpressao is reset for the next command.
    EXPECT_EQ(janela.aberturas, 1);
    EXPECT_FALSE(janela.aberta);
    EXPECT_FALSE(l.driver.FormMsgExiste());
    EXPECT_FALSE(l.driver.AguardaImpressao);
}

TEST(ECFTransporte, JanelaRecusaChamadaRecursiva)
{
    ScriptedJanela janela;
    RecordingFacade f;
    TVURiECFClass d(&f);
    try {
        // The inner call is refused with an exception that passes through the outer one, which
        // must still drop its window and end in fmsConcluido.
        d.FormMsgDoProcedure([&] { d.FormMsgDoProcedure([] {}, 0); }, 0);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro. Chamada recurssiva de FormMsgDoProcedure"));
    }
    EXPECT_FALSE(d.FormMsgExiste());
    EXPECT_EQ(d.FormMsgEstado, TVURiFormMsgEstado::fmsConcluido);
}

TEST(ECFTransporte, ComandoNumaPortaSerialDeVerdade)
{
    QTemporaryDir dir;
    // The program directory and the port mapping are process-wide, so both are put back at the end
    // to keep later tests unaffected.
    Paths::setProgramDir(dir.path());
    PortNames::reset();
    PtyDevice pty;
    PortNames::setMapping(QStringLiteral("COM5"), pty.slavePath());
    DeviceScript s;
    // The serial number comes in two pieces 300 ms apart, within the 2 s time-out, and must be
    // joined: "XY0" and "00067890" give "XY000067890".
    s.expect(F("ID")).reply(F("OK")).expect(F("NS")).reply("\x02XY0").delay(300).reply("00067890\x03");
    // The device must be answering before Ativar, which sends ID and waits for the reply.
    pty.run(s);
    RecordingFacade f;
    f.Dispositivo.setPorta(QStringLiteral("COM5"));
    ScriptedECFDriver d(&f);
    d.setTimeOut(2);
    d.Ativar();
    EXPECT_EQ(d.GetNumSerie(), QStringLiteral("XY000067890"));
    EXPECT_TRUE(pty.waitDone(2000));
    EXPECT_TRUE(pty.errors().isEmpty()) << pty.errors().join('\n').toStdString();
    d.Desativar();
    EXPECT_FALSE(f.Dispositivo.Ativo());
    PortNames::reset();
    Paths::setProgramDir(QString());
}

TEST(ECFTransporte, LogDeNomeSoFicaAoLadoDoPrograma)
{
    QTemporaryDir dir;
    Paths::setProgramDir(dir.path());
    RecordingFacade f;
    f.SemDispositivo = true;
    TVURiECFClass d(&f);
    d.ArqLOG = QStringLiteral("vurilog.txt");
    // With true, control bytes are translated, so \x02 is written as [STX]. Without it the text
    // goes out raw, and its line break starts a second line that has no time prefix.
    d.GravaLog("linha \x02", true);
    d.GravaLog("crua\r\ncom quebra");
    QFile log(dir.filePath(QStringLiteral("vurilog.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Lines end in CR LF, so splitting on LF leaves a CR at the end of each, which the checks
    // below expect.
    const QList<QByteArray> linhas = log.readAll().split('\n');
    ASSERT_GE(linhas.size(), 3);
    EXPECT_TRUE(linhas[0].startsWith("-- ") && linhas[0].endsWith(" linha [STX]\r")) << linhas[0].constData();
    EXPECT_TRUE(linhas[1].endsWith(" crua\r"));
    EXPECT_EQ(linhas[2], QByteArray("com quebra\r"));
    // A hook that takes the line leaves the file alone.
    int vistas = 0;
    d.OnGravarLog = [&](const QByteArray &l, bool &tratado) {
        ++vistas;
        // The hook receives the translated text, "[ESC]" and not the raw byte. Setting tratado
        // keeps that line out of the file.
        tratado = l == "[ESC]";
    };
    d.GravaLog("\x1b", true);
    d.GravaLog("outra");
    EXPECT_EQ(vistas, 2);
    log.seek(0);
    EXPECT_FALSE(log.readAll().contains("[ESC]"));
    Paths::setProgramDir(QString());
}

namespace {
// A driver on a callback port whose read hook is given by the test.
struct LinhaGancho
{
    RecordingFacade facade;
    ScriptedECFDriver driver{&facade};
    explicit LinhaGancho(std::function<void(QByteArray &)> le)
    {
        facade.Dispositivo.setPorta(QStringLiteral("DLL"));
        // Sent bytes are dropped, so what the driver sees depends only on the read hook.
        facade.Dispositivo.HookEnviaString = [](const QByteArray &) {};
        facade.Dispositivo.HookLeString = [le](int, int, QByteArray &r) { le(r); };
        driver.IntervaloAposComando = 0;
        driver.Retentar = false;
        driver.setTimeOut(1);
        // Opens the device directly instead of calling the driver's Ativar, whose ID command would
        // get no scripted answer here.
        facade.Dispositivo.Ativar();
    }
};
} // namespace

TEST(ECFTransporte, PortaQueRespondeNaHoraNaoGiraSemParar)
{
    ScriptedDialogs dialogs;
    std::atomic<int> leituras{0};
    // The hook returns at once and leaves the buffer untouched, which means no data. Without a
    // pause between reads the driver would spin for the whole time-out.
    LinhaGancho l([&](QByteArray &) { ++leituras; });
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(l.driver.EnviaComando("LX"), EVURiECFTimeOut);
    EXPECT_LT(t.elapsed(), 2500);
    // About one read per 5 ms at most, not a busy loop.
    EXPECT_LT(leituras.load(), 600) << leituras.load();
}

TEST(ECFTransporte, DispositivoQueNaoParaDeFalarTemLimiteTotal)
{
    ScriptedDialogs dialogs;
    LinhaGancho l([](QByteArray &r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        r = "A";
    });
    // An "A" every 10 ms keeps moving the 1 s deadline, so that alone would never end the wait;
    // this total limit of 800 ms does.
    l.driver.LimiteLeituraMs = 800;
    QElapsedTimer t;
    t.start();
    try {
        l.driver.EnviaComando("LX");
        FAIL() << "sem limite";
    } catch (const EVURiECFTimeOut &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impressora Roteiro não está respondendo"));
    }
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_LE(l.driver.RespostaComando.size(), TVURiECFClass::TamanhoMaximoResposta);
}

TEST(ECFTransporte, RespostaSemFimNaoCresceAlemDoLimite)
{
    ScriptedDialogs dialogs;
    const QByteArray bloco(256 * 1024, 'A');
    LinhaGancho l([&](QByteArray &r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        r = bloco;
    });
    // The total time limit is set far beyond the 5 s checked below, so the size of the reply has
    // to be what stops the reading.
    l.driver.LimiteLeituraMs = 60000;
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(l.driver.EnviaComando("LX"), EVURiECFTimeOut);
    EXPECT_LT(t.elapsed(), 5000);
    // The cap may be overshot by reads already taken in; the test allows six blocks of 256 KiB, or
    // 1.5 MiB.
    EXPECT_LE(l.driver.RespostaComando.size(), TVURiECFClass::TamanhoMaximoResposta + 6 * bloco.size());
}

// A printer gone silent: Esc in the wait window ends the wait at once, as a time-out, with no
// retry question; any other key is swallowed.
TEST(ECFTransporte, EscNaJanelaDesisteDaImpressoraMuda)
{
    ScriptedDialogs dialogs; // no question may be asked
    ScriptedJanela janela;
    // The first key must be ignored; 27 is Esc and ends the wait.
    janela.teclaApos(1, 'x');
    janela.teclaApos(2, 27);
    DeviceScript s = comID();
    s.expect(F("LX"));
    Linha l(std::move(s));
    // With a 30 s time-out, finishing in under 5 s shows that the key, not the deadline, ended the
    // wait.
    l.driver.setTimeOut(30);
    l.driver.TempoInicioMsg = 0;
    ASSERT_TRUE(l.driver.PodeExibirFormMsg());
    QElapsedTimer relogio;
    relogio.start();
    EXPECT_THROW(l.driver.EnviaComando("LX"), EVURiECFTimeOut);
    EXPECT_LT(relogio.elapsed(), 5000);
    // Retentar was not switched off here, so the absence of a dialog shows that Esc skips the
    // retry question.
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(janela.aberturas, 1);
    EXPECT_FALSE(janela.aberta);
    EXPECT_FALSE(l.driver.AguardandoResposta());
    // Giving up with Esc leaves its own state, distinct from the fmsConcluido seen after the
    // recursive call.
    EXPECT_EQ(l.driver.FormMsgEstado, TVURiFormMsgEstado::fmsAbortado);
}
