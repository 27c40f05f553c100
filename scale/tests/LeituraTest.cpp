// Weight readings over a pseudo-terminal against the scale simulator: the bytes each model
// sends, its read style, and how long a reading may block the counter.
#include "ScaleTestUtil.h"
#include "testing/scaleemu/QuadrosBalanca.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace {

const QByteArray STX("\x02");
const QByteArray ETX("\x03");

QByteArray linha2090(const char *peso)
{
    return STX + "0x0" + peso + "00000" + "\r"; // 16 characters before the CR
}

} // namespace

using Leitura = BalancaNaPty;

TEST_F(Leitura, CadaModeloPedeComSeusBytes)
{
    struct Caso
    {
        TVURiBALModelo modelo;
        QByteArray pedido;
        QByteArray quadro;
        double peso;
    };
    const Caso casos[] = {
        {TVURiBALModelo::balFilizola, ENQ, STX + "01250" + ETX, 1.25},
        {TVURiBALModelo::balToledo, ENQ, STX + "01250" + ETX, 1.25},
        {TVURiBALModelo::balToledo2090, ENQ, "P\r\n" + linha2090("0012500"), 12.5},
        {TVURiBALModelo::balUrano, ENQ, "PESO L: 01.250kg", 1.25},
        {TVURiBALModelo::balMagna, "P", " 01.250kg\r\n", 1.25},
        {TVURiBALModelo::balDigitron, ENQ, STX + "0000125" + ETX, 1.25},
        {TVURiBALModelo::balMagellan, "W", STX + "1.250" + ETX, 1.25},
        {TVURiBALModelo::balRinnert, ENQ, "+01.250" + ETX, 1.25},
        {TVURiBALModelo::balMuller, ENQ, "+01.250", 1.25},
        {TVURiBALModelo::balSaturno, ENQ, QByteArray("\xB1\x2E\xB2\xB5\xB0") + "E", 1.25},
        {TVURiBALModelo::balAFTS, ENQ, "X052.1\r", 1.25},
    };
    for (const Caso &c : casos) {
        bal.setModelo(c.modelo);
        SCOPED_TRACE(bal.ModeloStr().toStdString());
        bal.Ativar();
        sim.answer(c.pedido, c.quadro).start();
        EXPECT_DOUBLE_EQ(bal.LePeso(1000), c.peso);
        EXPECT_EQ(bal.UltimaResposta(), c.quadro);
        EXPECT_EQ(sim.received(), c.pedido);
        EXPECT_TRUE(sim.errors().isEmpty()) << sim.errors().join('\n').toStdString();
        bal.Desativar();
        sim.stop();
    }
}

TEST_F(Leitura, SoAToledo2090LeOQuadroQueJaEsperava)
{
    struct Caso
    {
        TVURiBALModelo modelo;
        QByteArray velho, novo, resposta;
        double peso;
    };
    const Caso casos[] = {
        // The old frame stays in front: the new one is the reply's second line.
        {TVURiBALModelo::balToledo2090, linha2090("0005000"), linha2090("0012500"),
         linha2090("0005000") + linha2090("0012500"), 12.5},
        {TVURiBALModelo::balDigitron, STX + "0000500" + ETX, STX + "0000125" + ETX, STX + "0000125" + ETX, 1.25},
    };
    for (const Caso &c : casos) {
        bal.setModelo(c.modelo);
        SCOPED_TRACE(bal.ModeloStr().toStdString());
        bal.Ativar();
        sim.stale(c.velho).answer(ENQ, c.novo).start();
        ASSERT_TRUE(esperarBytes(int(c.velho.size())));
        EXPECT_DOUBLE_EQ(bal.LePeso(1000), c.peso);
        EXPECT_EQ(bal.UltimaResposta(), c.resposta);
        bal.Desativar();
        sim.stop();
    }
}

TEST_F(Leitura, UranoPOPEspera600ms)
{
    bal.setModelo(TVURiBALModelo::balUranoPOP);
    bal.Ativar();
    sim.answer(ENQ, "PESO L: 01.250kg").start();
    QElapsedTimer t;
    t.start();
    EXPECT_DOUBLE_EQ(bal.LePeso(2000), 1.25);
    EXPECT_GE(t.elapsed(), 600);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(sim.received(), ENQ);
}

TEST_F(Leitura, LinhasQueConcordamDaoOPeso)
{
    struct Caso
    {
        TVURiBALModelo modelo;
        QList<QByteArray> linhas;
        double peso;
    };
    const QByteArray lucas = STX + "LIQ 1.250 kg L TAR 0.100 kg T BRU 1.350 kg B \r";
    const QByteArray lucas2 = STX + "LIQ 1.260 kg L TAR 0.100 kg T BRU 1.360 kg B \r";
    const Caso casos[] = {
        {TVURiBALModelo::balToledo2180, {"`001250\r"}, 125.0},
        {TVURiBALModelo::balToledo2180, {"`001250\r", "`001260\r"}, -1},
        {TVURiBALModelo::balLucasTec, {lucas}, 1.25},
        {TVURiBALModelo::balLucasTec, {lucas, lucas2}, -1},
    };
    for (const Caso &c : casos) {
        bal.setModelo(c.modelo);
        SCOPED_TRACE(bal.ModeloStr().toStdString() + " " + std::to_string(c.linhas.size()));
        bal.Ativar();
        sim.stream(c.linhas, 15, 60 / int(c.linhas.size())).start();
        EXPECT_DOUBLE_EQ(bal.LePeso(1000), c.peso);
        // Lines that disagree are an unstable pan: asked again while the bound lasts, as every
        // model is.
        if (c.peso < 0)
            EXPECT_GT(sim.received().count(ENQ), 1) << sim.received().toHex().toStdString();
        else
            EXPECT_EQ(sim.received(), ENQ);
        bal.Desativar();
        sim.stop();
    }
}

TEST_F(Leitura, LinhasDividemUmSoPrazo)
{
    // Five lines 150 ms apart need 750 ms: a reading of 400 ms gives up at its deadline.
    bal.setModelo(TVURiBALModelo::balToledo2180);
    bal.Ativar();
    sim.stream({"`001250\r"}, 150, 8).start();
    QElapsedTimer t;
    t.start();
    EXPECT_DOUBLE_EQ(bal.LePeso(400), -9);
    EXPECT_LT(t.elapsed(), 400 + 200);
}

TEST_F(Leitura, LiderELibratekLeemOFluxoSemPedir)
{
    bal.setModelo(TVURiBALModelo::balLider);
    bal.Ativar();
    sim.stream({"\x01" "1.250E\x02"}, 30, 30).start();
    EXPECT_DOUBLE_EQ(bal.LePeso(1000), 1.25);
    bal.Desativar();
    sim.stop();
    EXPECT_TRUE(sim.received().isEmpty());

    // Libratek reads on through codes and bytes that are no frame until a stable weight comes.
    bal.setModelo(TVURiBALModelo::balLibratek);
    bal.Ativar();
    sim.stream({"US,GS,+0001.240kg\r\n", "OL,GS,-0000.000kg\r\n", "OL,GS,+9999.999kg\r\n", "\xff\xfe#"}, 40)
        .stream({"ST,GS,+0001.250kg\r\n"}, 40, 10)
        .start();
    QElapsedTimer t;
    t.start();
    EXPECT_DOUBLE_EQ(bal.LePeso(2000), 1.25);
    EXPECT_GE(t.elapsed(), 4 * 40 - 20);
    EXPECT_TRUE(sim.received().isEmpty());
}

TEST_F(Leitura, LacoDeEsperaSoRepeteNoInstavel)
{
    // Generic protocol, field at 1..8: "I" is unstable and asks again; any other code ends it.
    struct Caso
    {
        const char *nome;
        QByteArray depois;
        double peso;
    };
    const Caso casos[] = {
        {"negativo", "N", -2},
        {"erro de leitura", "        ", -9},
        {"sobrecarga", "S", -10},
    };
    bal.setPosIni(1);
    bal.setPosFim(8);
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        bal.Ativar();
        sim.answer(ENQ, "I").answer(ENQ, c.depois).start();
        QElapsedTimer t;
        t.start();
        EXPECT_DOUBLE_EQ(bal.LePeso(2000), c.peso);
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_EQ(sim.received(), ENQ + ENQ);
        bal.Desativar();
        sim.stop();
    }
}

TEST_F(Leitura, BalancaMudaDaMenos9AntesDoPrazoMaisUmaPausa)
{
    struct Caso
    {
        TVURiBALModelo modelo;
        int prazo, pausa;
        QByteArray pedido;
    };
    const Caso casos[] = {
        {TVURiBALModelo::balGenerica, 300, 200, ENQ}, // the wait loop no longer raises a read to 1 s
        {TVURiBALModelo::balDigitron, 300, 200, ENQ},
        {TVURiBALModelo::balUranoPOP, 300, 600, ENQ},
        {TVURiBALModelo::balToledo2180, 300, 200, ENQ},
        {TVURiBALModelo::balLider, 200, 100, {}}, // no pause: only the scheduler's slack
    };
    bal.setPosIni(1);
    bal.setPosFim(8);
    for (const Caso &c : casos) {
        bal.setModelo(c.modelo);
        SCOPED_TRACE(bal.ModeloStr().toStdString());
        bal.Ativar();
        if (c.pedido.isEmpty())
            sim.delay(5000).start();
        else
            sim.silence(c.pedido).start();
        QElapsedTimer t;
        t.start();
        EXPECT_DOUBLE_EQ(bal.LePeso(c.prazo), -9);
        EXPECT_LT(t.elapsed(), c.prazo + c.pausa);
        EXPECT_GE(t.elapsed(), c.prazo - 20);
        EXPECT_EQ(sim.received(), c.pedido);
        bal.Desativar();
        sim.stop();
    }
}

TEST_F(Leitura, QuadroPartidoELixoNaoDaoPeso)
{
    bal.setModelo(TVURiBALModelo::balToledo2090);
    bal.Ativar();
    sim.partial(ENQ, "P\r\n" + linha2090("0012500"), 12).start();
    EXPECT_DOUBLE_EQ(bal.LePeso(1000), 0);
    bal.Desativar();
    sim.stop();

    bal.setModelo(TVURiBALModelo::balDigitron);
    bal.Ativar();
    sim.garbage(ENQ).start();
    EXPECT_DOUBLE_EQ(bal.LePeso(1000), 0);
}

// Each model read against the frames the scale simulator speaks for it (1,234 kg on the pan):
// the weight as that protocol carries it, and the codes of an unstable (-1), negative (-2) and
// overloaded (-10) pan where the protocol says them. A state the protocol cannot say is
// answered with nothing: no weight comes of it.
TEST_F(Leitura, CadaModeloLeOQueOSimuladorFalaPorEle)
{
    using quadrosbalanca::Estado;
    constexpr double kSem = 99;      // the protocol has no word for it: nothing is answered
    constexpr double kNenhum = 98;   // a stream read on to the end of the wait: no weight
    struct Caso
    {
        int modelo;
        double estavel, instavel, negativo, sobrecarga;
    };
    const Caso casos[] = {
        {1, 1.234, -1, -2, -10},      // Filizola: STX 01234 ETX
        {2, 1.234, -1, -2, -10},      // Toledo, protocol B
        {3, 1.234, kSem, -2, -10},    // Toledo 2090: status r, the negative code as every model's
        {4, 1.2, -1, kSem, kSem},     // Toledo 2180: tenths of a kilogram, five lines agreeing
        {5, 1.234, -1, -2, kSem},     // Urano
        {6, 1.234, -1, -2, kSem},     // LucasTec: the tare above the gross weight
        {7, 1.234, kSem, -2, kSem},   // Magna
        {8, 1.23, -1, -2, -10},       // Digitron: tens of grams
        {9, 1.234, -1, -2, -10},      // Magellan
        {10, 1.234, -1, -2, kSem},    // Urano POP
        {11, 1.234, kNenhum, kSem, kSem}, // Lider, a stream: a moving pan until the wait ends
        {12, 1.234, -1, -2, -10},     // Rinnert
        {13, 1.234, -1, -2, -10},     // Muller
        {14, 1.234, -1, -2, -10},     // Saturno
        {15, 1.234, -1, -2, -10},     // AFTS: written backwards
        {17, 1.234, kNenhum, kNenhum, kNenhum}, // Libratek reads on through its codes
    };
    const Estado estados[] = {Estado::Estavel, Estado::Instavel, Estado::Negativo, Estado::Sobrecarga};
    const char *nomes[] = {"estavel", "instavel", "negativo", "sobrecarga"};
    for (const Caso &c : casos) {
        const double esperado[] = {c.estavel, c.instavel, c.negativo, c.sobrecarga};
        bal.setModelo(TVURiBALModelo(c.modelo));
        if (c.modelo == 17) {
            bal.setPosIni(7);
            bal.setPosFim(9);
        }
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(bal.ModeloStr().toStdString() + " " + nomes[i]);
            const QByteArray quadro = QByteArray::fromStdString(quadrosbalanca::quadro(c.modelo, estados[i], 1234));
            const QByteArray pedido = QByteArray::fromStdString(quadrosbalanca::pedido(c.modelo));
            ASSERT_EQ(quadro.isEmpty(), esperado[i] == kSem);
            bal.Ativar();
            if (quadrosbalanca::fluxoContinuo(c.modelo)) {
                if (!quadro.isEmpty())
                    sim.stream({quadro}, 30, 12);
            } else if (quadro.isEmpty()) {
                sim.silence(pedido);
            } else {
                // A wait loop asks again while the pan moves.
                for (int n = estados[i] == Estado::Instavel ? 8 : 1; n > 0; --n)
                    sim.answer(pedido, quadro);
            }
            sim.start();
            const double peso = bal.LePeso(300);
            if (esperado[i] == kSem || esperado[i] == kNenhum)
                EXPECT_LE(peso, 0);
            else
                EXPECT_NEAR(peso, esperado[i], 1e-9);
            bal.Desativar();
            sim.stop();
        }
    }
}

// The scale simulator as its own process, reached by its device path as the port (no COM name):
// each mode's answer gives the weight or its failure code; "assenta" settles within one reading.
TEST(SimuladorDeBalanca, CadaModoPeloCaminhoDoDispositivo)
{
    const QString programa = QCoreApplication::applicationDirPath() + QStringLiteral("/scaleemu");
    if (!QFileInfo::exists(programa))
        GTEST_SKIP() << "scaleemu not built";
    const struct
    {
        const char *modo;
        double peso;
    } casos[] = {{"estavel", 1.234}, {"negativo", -2}, {"sobrecarga", -10}, {"assenta", 1.234}, {"silencio", -9}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.modo);
        QProcess emu;
        emu.start(programa, {QStringLiteral("--modo"), QLatin1String(c.modo), QStringLiteral("--peso"), QStringLiteral("1234")});
        ASSERT_TRUE(emu.waitForReadyRead(5000));
        const QString caminho = QString::fromLocal8Bit(emu.readLine()).trimmed();
        ASSERT_TRUE(caminho.startsWith(QStringLiteral("/dev/pts/"))) << caminho.toStdString();
        TVURiBAL bal;
        bal.setModelo(TVURiBALModelo::balFilizola);
        bal.setPorta(caminho);
        bal.Ativar();
        EXPECT_DOUBLE_EQ(bal.LePeso(c.peso == -9 ? 500 : 2000), c.peso);
        bal.Desativar();
        emu.terminate();
        EXPECT_TRUE(emu.waitForFinished(3000));
    }

    // Each model by its number: its own request (P, W), a stream, lines of a frame.
    const struct
    {
        int modelo;
        double peso;
    } modelos[] = {{2, 1.234}, {3, 1.234}, {7, 1.234}, {9, 1.234}, {11, 1.234}, {14, 1.234}};
    for (const auto &c : modelos) {
        SCOPED_TRACE(c.modelo);
        QProcess emu;
        emu.start(programa, {QStringLiteral("--modelo"), QString::number(c.modelo), QStringLiteral("--peso"),
                             QStringLiteral("1234")});
        ASSERT_TRUE(emu.waitForReadyRead(5000));
        const QString caminho = QString::fromLocal8Bit(emu.readLine()).trimmed();
        TVURiBAL bal;
        bal.setModelo(TVURiBALModelo(c.modelo));
        bal.setPorta(caminho);
        bal.Ativar();
        EXPECT_NEAR(bal.LePeso(1000), c.peso, 1e-9);
        bal.Desativar();
        emu.terminate();
        EXPECT_TRUE(emu.waitForFinished(3000));
    }
}
