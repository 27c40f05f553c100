// The scale component: model selection and its effect on the line, activation, the reading's
// restoring of the state, the monitoring timer and the log.
#include "ScaleTestUtil.h"

#include "platform/Paths.h"
#include "scale/VURiBALAFTS.h"
#include "scale/VURiBALDigitron.h"
#include "scale/VURiBALFilizola.h"
#include "scale/VURiBALLibratek.h"
#include "scale/VURiBALLider.h"
#include "scale/VURiBALLucasTec.h"
#include "scale/VURiBALMagellan.h"
#include "scale/VURiBALMagna.h"
#include "scale/VURiBALMuller.h"
#include "scale/VURiBALRinnert.h"
#include "scale/VURiBALSaturno.h"
#include "scale/VURiBALToledo.h"
#include "scale/VURiBALToledo2090.h"
#include "scale/VURiBALToledo2180.h"
#include "scale/VURiBALUrano.h"
#include "scale/VURiBALUranoPOP.h"
#include "testing/ScriptedTransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <typeinfo>

namespace {

// As QByteArray operands these let a frame be written as STX + "1250" + ETX; two plain literals
// could not be added.
const QByteArray STX("\x02");
const QByteArray ETX("\x03");

// Compares the exact dynamic type. A dynamic_cast to TVURiBALClass would accept each derived model
// too, and the generic cases could then not fail.
template <class T>
bool eh(TVURiBAL &bal)
{
    return typeid(bal.BAL()) == typeid(T);
}

} // namespace

// No port is opened here: the test looks only at stored values, as a caller meets them before the
// first set call.
TEST(Componente, CriadoComOsPadroes)
{
    TVURiBAL bal;
    EXPECT_EQ(bal.Modelo(), TVURiBALModelo::balNenhum);
    EXPECT_EQ(bal.ModeloStr(), QStringLiteral("Generica"));
    // Even without a model there is a reader object, of the base class, so BAL() can be used at
    // once.
    EXPECT_TRUE(eh<TVURiBALClass>(bal));
    EXPECT_EQ(bal.Porta(), QStringLiteral("COM1"));
    EXPECT_EQ(bal.Device().TimeOut(), 1);
    EXPECT_EQ(bal.Intervalo(), 200);
    EXPECT_FALSE(bal.MonitorarBalanca());
    EXPECT_FALSE(bal.Ativo());
    EXPECT_EQ(bal.PosIni(), 0);
    EXPECT_EQ(bal.PosFim(), 0);
    EXPECT_TRUE(bal.ArqLOG().isEmpty());
    EXPECT_DOUBLE_EQ(bal.UltimoPesoLido(), 0);
    // A reader cannot exist without its owner.
    EXPECT_THROW(TVURiBALClass(nullptr), EVURiBALException);
}

// One component goes through all the rows, so each step also replaces the reader object of the row
// before.
TEST(Componente, CadaModeloCriaSuaClasse)
{
    struct Caso
    {
        TVURiBALModelo modelo;
        const char *nome;
        // Points to an instance of eh, which lets a single loop check a different class in each
        // row.
        bool (*classe)(TVURiBAL &);
    };
    // Urano stands twice as a name, with two classes, so the name alone would not prove the
    // choice. The value 99 is no named model: it gets the generic class, while Modelo() still
    // returns 99.
    const Caso casos[] = {
        {TVURiBALModelo::balFilizola, "Filizola", eh<TVURiBALFilizola>},
        {TVURiBALModelo::balToledo, "Toledo", eh<TVURiBALToledo>},
        {TVURiBALModelo::balToledo2090, "Toledo 2090", eh<TVURiBALToledo2090>},
        {TVURiBALModelo::balToledo2180, "Toledo 2180", eh<TVURiBALToledo2180>},
        {TVURiBALModelo::balUrano, "Urano", eh<TVURiBALUrano>},
        {TVURiBALModelo::balLucasTec, "LucasTec", eh<TVURiBALLucasTec>},
        {TVURiBALModelo::balMagna, "Magna", eh<TVURiBALMagna>},
        {TVURiBALModelo::balDigitron, "Digitron", eh<TVURiBALDigitron>},
        {TVURiBALModelo::balMagellan, "Magellan", eh<TVURiBALMagellan>},
        {TVURiBALModelo::balUranoPOP, "Urano", eh<TVURiBALUranoPOP>},
        {TVURiBALModelo::balLider, "Lider", eh<TVURiBALLider>},
        {TVURiBALModelo::balRinnert, "Rinnert", eh<TVURiBALRinnert>},
        {TVURiBALModelo::balMuller, "Muller", eh<TVURiBALMuller>},
        {TVURiBALModelo::balSaturno, "Saturno", eh<TVURiBALSaturno>},
        {TVURiBALModelo::balAFTS, "AFTS", eh<TVURiBALAFTS>},
        {TVURiBALModelo::balGenerica, "Generica", eh<TVURiBALClass>},
        {TVURiBALModelo::balLibratek, "Libratek", eh<TVURiBALLibratek>},
        {TVURiBALModelo(99), "Generica", eh<TVURiBALClass>},
        {TVURiBALModelo::balNenhum, "Generica", eh<TVURiBALClass>},
    };
    TVURiBAL bal;
    for (const Caso &c : casos) {
        // Adds the model number to a failure message, which would otherwise not tell the rows
        // apart.
        SCOPED_TRACE(int(c.modelo));
        bal.setModelo(c.modelo);
        EXPECT_EQ(bal.Modelo(), c.modelo);
        EXPECT_EQ(bal.ModeloStr(), QString::fromLatin1(c.nome));
        EXPECT_TRUE(c.classe(bal));
    }
}

// Checks what survives the replacement of the reader object: the log name and a position set by
// the caller. A position left at 0 counts as not chosen, so it does not overwrite the new model's
// own value.
TEST(Componente, TrocaDeModeloLevaLogEPosicoesDoChamador)
{
    TVURiBAL bal;
    bal.setArqLOG(QStringLiteral("bal.log"));
    bal.setPosIni(3);
    bal.setModelo(TVURiBALModelo::balFilizola);
    EXPECT_EQ(bal.ArqLOG(), QStringLiteral("bal.log"));
    EXPECT_EQ(bal.PosIni(), 3);
    EXPECT_EQ(bal.PosFim(), 0);
    // Libratek keeps its own PosFim (9), but the PosIni the caller chose.
    bal.setModelo(TVURiBALModelo::balLibratek);
    EXPECT_EQ(bal.PosIni(), 3);
    EXPECT_EQ(bal.PosFim(), 9);

    // A freshly selected Libratek reads its weight at 7, nine characters, even after another model.
    TVURiBAL nova;
    nova.setModelo(TVURiBALModelo::balToledo);
    nova.setModelo(TVURiBALModelo::balLibratek);
    EXPECT_EQ(nova.PosIni(), 7);
    EXPECT_EQ(nova.PosFim(), 9);
    // The 7 and 9 came from the Libratek constructor and not from the caller, so they must not
    // travel on to the next model.
    nova.setModelo(TVURiBALModelo::balGenerica);
    EXPECT_EQ(nova.PosIni(), 0);
    EXPECT_EQ(nova.PosFim(), 0);
}

using ComponenteNaPty = BalancaNaPty;

// Selecting a model resets the whole line setup. All five settings are first moved away from the
// expected values, so that none can pass by having been right already.
TEST_F(ComponenteNaPty, ModeloVolta9600_8N1)
{
    bal.Device().setBaud(19200);
    bal.Device().setData(7);
    bal.Device().setParity(TVURiSerialParity::pEven);
    bal.Device().setStop(TVURiSerialStop::s2);
    bal.Device().setHandShake(TVURiHandShake::hsXON_XOFF);
    // Opening the line once at 19200 shows that the settings do reach the port, which gives the
    // later 9600 its meaning.
    bal.Ativar();
    EXPECT_EQ(sim.pty().settings().baud, 19200);
    // Needed before the next step, because a model change is refused while the component is
    // active.
    bal.Desativar();

    bal.setModelo(TVURiBALModelo::balToledo);
    EXPECT_EQ(bal.Device().Baud(), 9600);
    EXPECT_EQ(bal.Device().Data(), 8);
    EXPECT_EQ(bal.Device().Parity(), TVURiSerialParity::pNone);
    EXPECT_EQ(bal.Device().Stop(), TVURiSerialStop::s1);
    EXPECT_EQ(bal.Device().HandShake(), TVURiHandShake::hsNenhum);
    bal.Ativar();
    // Read from the pty and not from Device, so this is what was applied to the line.
    const SerialPort::Settings s = sim.pty().settings();
    EXPECT_EQ(s.baud, 9600);
    // The port settings code one stop bit as 0; this is the s1 checked above.
    EXPECT_EQ(s.stopBits, 0);
    EXPECT_FALSE(s.softFlow);
}

TEST_F(ComponenteNaPty, ModeloRecusadoEnquantoAtivo)
{
    bal.setModelo(TVURiBALModelo::balFilizola);
    bal.Ativar();
    try {
        bal.setModelo(TVURiBALModelo::balToledo);
        // FAIL records the failure and returns from the test, so the catch below sees only the
        // component's own exception.
        FAIL() << "model changed while active";
    } catch (const EVURiBALException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Não é possível mudar o Modelo com VURiBAL Ativo"));
    }
    // The refusal must come before anything is replaced: both the stored model and the reader
    // object are still the old ones.
    EXPECT_EQ(bal.Modelo(), TVURiBALModelo::balFilizola);
    EXPECT_TRUE(eh<TVURiBALFilizola>(bal));
    // Setting the model already in use is no change, so it is accepted even while active and does
    // not close the line.
    EXPECT_NO_THROW(bal.setModelo(TVURiBALModelo::balFilizola));
    EXPECT_TRUE(bal.Ativo());
}

// LePeso may open the line and stop the monitoring for its own use, and must put back both as it
// found them. The two halves start from the opposite states.
TEST_F(ComponenteNaPty, LePesoDevolveOEstadoDeAntes)
{
    bal.setModelo(TVURiBALModelo::balDigitron);
    double pesoEvento = 0;
    QByteArray respostaEvento;
    // Starts as true, so only a call of the event can turn it false.
    bool timerNaLeitura = true;
    bal.OnLePeso = [&](double peso, const QByteArray &resposta) {
        pesoEvento = peso;
        respostaEvento = resposta;
        timerNaLeitura = bal.TimerAtivo();
    };

    // Inactive before: opened for the reading, closed again.
    sim.answer(ENQ, STX + "0000125" + ETX).start();
    // Digitron counts in hundredths: 0000125 is 125 / 100.
    EXPECT_DOUBLE_EQ(bal.LePeso(1000), 1.25);
    // Component, reader and device each keep their own state, and all three must be closed again.
    EXPECT_FALSE(bal.Ativo());
    EXPECT_FALSE(bal.BAL().Ativo());
    EXPECT_FALSE(bal.Device().Ativo());
    EXPECT_DOUBLE_EQ(pesoEvento, 1.25);
    EXPECT_EQ(respostaEvento, STX + "0000125" + ETX);
    sim.stop();

    // Active and monitoring before: monitoring is off during the reading and back after it.
    bal.setMonitorarBalanca(true);
    bal.Ativar();
    EXPECT_TRUE(bal.TimerAtivo());
    sim.answer(ENQ, STX + "0000250" + ETX).start();
    EXPECT_DOUBLE_EQ(bal.LePeso(1000), 2.5);
    // The event comes while the reading is still under way, before the timer is started again.
    EXPECT_FALSE(timerNaLeitura);
    EXPECT_TRUE(bal.Ativo());
    EXPECT_TRUE(bal.MonitorarBalanca());
    EXPECT_TRUE(bal.TimerAtivo());
}

// Covers two ways to fail, a missing port name and a name with no device behind it. In both the
// active state must not stay set, or a later activation or model change would start from a false
// state.
TEST_F(ComponenteNaPty, AtivarQueFalhaDeixaInativo)
{
    bal.setPorta(QString());
    try {
        bal.Ativar();
        FAIL() << "activated without a port";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Porta não definida"));
    }
    EXPECT_FALSE(bal.Ativo());
    EXPECT_FALSE(bal.BAL().Ativo());

    // The reading's own activation fails the same way and leaves the component as it was.
    EXPECT_THROW(bal.LePeso(300), Exception);
    EXPECT_FALSE(bal.Ativo());

    bal.setPorta(QStringLiteral("COM8")); // mapped to nothing
    EXPECT_THROW(bal.Ativar(), Exception);
    EXPECT_FALSE(bal.Ativo());
}

TEST_F(ComponenteNaPty, MonitoramentoLeNoTimerSoEnquantoAtivo)
{
    // Lider sends frames without being asked, so the timer can collect a weight though no request
    // goes out.
    bal.setModelo(TVURiBALModelo::balLider);
    bal.setIntervalo(20);
    bal.setMonitorarBalanca(true);
    EXPECT_FALSE(bal.TimerAtivo()); // not active yet
    QList<double> pesos;
    bal.OnLePeso = [&](double peso, const QByteArray &) { pesos << peso; };
    bal.Ativar();
    EXPECT_TRUE(bal.TimerAtivo());
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 1
    // of the weight would become part of the SOH escape.
    sim.stream({"\x01" "1.250E\x02"}, 30, 20).start();
    QElapsedTimer t;
    t.start();
    // The timer fires only while events are processed, so the test has to run the loop itself. The
    // limit of 2000 ms turns a silent timer into a failure instead of a hang.
    while (pesos.isEmpty() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // ASSERT and not EXPECT: first() on an empty list is not allowed.
    ASSERT_FALSE(pesos.isEmpty());
    EXPECT_DOUBLE_EQ(pesos.first(), 1.25);
    EXPECT_TRUE(sim.received().isEmpty()); // the timer never asks
    EXPECT_TRUE(bal.TimerAtivo());

    // An interval of 0 stops the timer although the component stays active and monitored. A new
    // interval starts it again without another activation.
    bal.setIntervalo(0);
    EXPECT_FALSE(bal.TimerAtivo());
    bal.setIntervalo(20);
    EXPECT_TRUE(bal.TimerAtivo());
    bal.Desativar();
    EXPECT_FALSE(bal.TimerAtivo());
    // Being active is not enough either: the timer needs activation, monitoring and a non-zero
    // interval together.
    bal.setMonitorarBalanca(false);
    bal.Ativar();
    EXPECT_FALSE(bal.TimerAtivo());
}

TEST_F(ComponenteNaPty, LogNoFormatoDaBalanca)
{
    QTemporaryDir dir;
    Paths::setProgramDir(dir.path());
    bal.setArqLOG(QStringLiteral("balanca.log")); // a bare name: beside the program
    // The second value is a length: four characters from the second leave 1250 without STX and
    // ETX. Taken as an end position it would give 125 and a wrong weight.
    bal.setPosIni(2);
    bal.setPosFim(4);
    bal.Ativar();
    sim.answer(ENQ, STX + "1250" + ETX).start();
    EXPECT_DOUBLE_EQ(bal.LePeso(1000), 1.25);
    bal.Desativar();
    // The program directory is shared by the whole process, so it is reset before the temporary
    // one disappears.
    Paths::setProgramDir(QString());

    QFile f(dir.filePath(QStringLiteral("balanca.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray traco(80, '-');
    // The dates and times are the placeholders that semHora leaves in place of the real stamps.
    // The weight is written with a decimal comma, and closing the line adds no entry of its own.
    const QByteArray esperado =
        "\r\n" + traco + "\r\n"
        + "ATIVAR - dd/mm/yy hh:nn:ss:zzz - Modelo: Generica - Porta: COM9         Device: BAUD=9600 DATA=8 "
          "PARITY=N STOP=1 HANDSHAKE= MAXBANDWIDTH=0 SENDBYTESCOUNT=0 SENDBYTESINTERVAL=0\r\n"
        + traco + "\r\n\r\n"
        + " - hh:nn:ss:zzz TX -> [ENQ]\r\n"
          " - hh:nn:ss:zzz RX <- [STX]1250[ETX]\r\n"
          "              UltimoPesoLido: 1,25 - Resposta: [STX]1250[ETX]\r\n";
    EXPECT_EQ(semHora(f.readAll()).toStdString(), esperado.toStdString());
}

TEST_F(ComponenteNaPty, SemArqLOGNenhumArquivo)
{
    QTemporaryDir dir;
    // The directory starts empty, so any file written beside the program would show up in the
    // listing below.
    Paths::setProgramDir(dir.path());
    bal.setModelo(TVURiBALModelo::balDigitron);
    sim.answer(ENQ, STX + "0000125" + ETX).start();
    EXPECT_DOUBLE_EQ(bal.LePeso(1000), 1.25);
    Paths::setProgramDir(QString());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(ComponenteLog, NomesDosBytes)
{
    QByteArray todos;
    // Includes both ends of the printable range, 32 and 126, with their neighbours 31 and 127.
    // Control bytes without a name, and those above 126, appear as decimal numbers in brackets.
    // The list holds int because 200 and 255 may not fit a char.
    for (int b : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 17, 21, 27, 28, 29, 31, 32, 65, 126, 127, 200, 255})
        todos += char(b);
    EXPECT_EQ(TVURiBALClass::TraduzirLog(todos).toStdString(),
              "[NUL][SOH][STX][ETX][4][ENQ][ACK][BS][TAB][LF][FF][CR][WAK][NAK][ESC][FS][GS][31] A~[127][200][255]");
}

// What each read style writes after the activation block, over an in-memory line.
TEST(ComponenteLog, LinhasDeCadaEstiloDeLeitura)
{
    struct Caso
    {
        TVURiBALModelo modelo;
        QByteArray linha;
        QByteArray log;
    };
    // The net of 1.250 is above zero and the tare is below the gross, so the result is 1.25. The
    // final blank matters: the parser looks for the gross label together with the blank after it.
    const QByteArray lucas = "\x02LIQ 1.250 kg L TAR 0.100 kg T BRU 1.350 kg B ";
    const QByteArray rx = " - hh:nn:ss:zzz RX <- ";
    const QByteArray res = "              UltimoPesoLido: ";
    // The styles differ on purpose of their LeSerial: Lider writes no RX line, Toledo adds the
    // protocol, and Libratek logs the extracted field with its separator replaced instead of the
    // raw frame. The models read line by line log each line without its CR, then a single result.
    const Caso casos[] = {
        {TVURiBALModelo::balToledo, STX + "1250" + ETX,
         rx + "[STX]1250[ETX]\r\n" + res + "1,25 - Resposta: [STX]1250[ETX] - Protocolo: Protocolo B\r\n"},
        {TVURiBALModelo::balLider, "\x01" "1.250E\x02", res + "1,25 , Resposta: [SOH]1.250E[STX]\r\n"},
        {TVURiBALModelo::balLibratek, "ST,GS,+0001.250kg",
         "- hh:nn:ss:zzz RX <- ST,GS,+0001.250kg\r\n" + res + "1,25 , Resposta: +0001,250\r\n"},
        {TVURiBALModelo::balToledo2180, QByteArray("`001250\r").repeated(5),
         (rx + "`001250\r\n").repeated(5) + res + "125 - Resposta: `001250\r\n"},
        {TVURiBALModelo::balLucasTec, (lucas + "\r").repeated(4),
         (rx + "[STX]LIQ 1.250 kg L TAR 0.100 kg T BRU 1.350 kg B \r\n").repeated(4) + res
             + "1,25 , Resposta: [STX]LIQ 1.250 kg L TAR 0.100 kg T BRU 1.350 kg B \r\n"},
    };
    QTemporaryDir dir;
    Paths::setProgramDir(dir.path());
    for (const Caso &c : casos) {
        TVURiBAL bal;
        bal.setModelo(c.modelo);
        SCOPED_TRACE(bal.ModeloStr().toStdString());
        // Each model gets its own file, so no case finds the entries of another; Toledo 2180
        // writes to Toledo2180.log.
        const QString nome = bal.ModeloStr().remove(' ') + QStringLiteral(".log");
        bal.setArqLOG(nome);
        abrirComResposta(bal, c.linha);
        // Called directly on the reader, without LePeso, so the log holds only what this read
        // style writes.
        bal.BAL().LeSerial(300);
        bal.Desativar();
        bal.Device().setTransporte(nullptr);
        QFile f(dir.filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray log = semHora(f.readAll());
        // The last row of 80 dashes closes the activation block. Skipping past it leaves two line
        // breaks and then the lines of the reading.
        EXPECT_EQ(log.mid(log.lastIndexOf(QByteArray(80, '-')) + 80).toStdString(), ("\r\n\r\n" + c.log).toStdString());
    }
    Paths::setProgramDir(QString());
}

// On an exception LucasTec stores the message where the reply would be, so the caller can see why
// the code is ErroLeitura, here -9.
TEST(ComponenteLog, LucasTecGuardaAMensagemDoErro)
{
    TVURiBAL bal;
    bal.setModelo(TVURiBALModelo::balLucasTec);
    // Nothing is scripted, so the first line never arrives and the 50 ms run out.
    ScriptedTransport muda;
    bal.Device().setTransporte(&muda);
    bal.Ativar();
    bal.BAL().LeSerial(50);
    EXPECT_DOUBLE_EQ(bal.UltimoPesoLido(), -9);
    EXPECT_TRUE(bal.UltimaResposta().startsWith("Tempo esgotado")) << bal.UltimaResposta().toStdString();
    // Closed here because muda, declared after bal, is destroyed first.
    bal.Desativar();
}
