/*
 * Searches for a fiscal printer over pseudo-terminals that stand for serial ports, checking which
 * port and model the component ends up with. The fixture maps COM1 and COM2 to two devices and
 * registers driver factories, so a search runs from the component through a scripted driver to a
 * device. Each test loads the script of the second device before it starts a search, because the
 * answers must be ready when the driver sends. The checks then compare the component's settings,
 * the bytes each device received and the texts painted on the window.
 */
#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingECFDriver.h"
#include "ecf/doubles/ScriptedECFDriver.h"
#include "ecf/doubles/ScriptedJanela.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/PtyDevice.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

QByteArray F(const QByteArray &c) { return ScriptedECFDriver::frame(c); }

// Two serial ports mapped in portas.ini: COM1 is a printer that never answers (or another
// device), COM2 a printer that does.
struct Busca : ::testing::Test
{
    // Members are destroyed in reverse order, so ecf, declared after these, goes first and its
    // driver never outlives the devices or the window.
    QTemporaryDir dir;
    PtyDevice mudo, fala;
    ScriptedJanela janela;
    TVURiECF ecf;
    // Counts how often the Epson factory ran, which shows whether a model search went on to that
    // model.
    int epsons = 0;

    Busca()
    {
        Paths::setProgramDir(dir.path());
        PortNames::reset();
        PortNames::setMapping(QStringLiteral("COM1"), mudo.slavePath());
        PortNames::setMapping(QStringLiteral("COM2"), fala.slavePath());
        mudo.run(DeviceScript());
        auto cria = [](TVURiECF &c) {
            auto d = std::make_unique<ScriptedECFDriver>(&c);
            d->IntervaloAposComando = 0;
            return d;
        };
        ecf.setFabricaDriver(TVURiECFModelo::ecfDaruma, cria);
        ecf.setFabricaDriver(TVURiECFModelo::ecfEpson, [this, cria](TVURiECF &c) {
            ++epsons;
            return cria(c);
        });
        ecf.setFabricaDriver(TVURiECFModelo::ecfNaoFiscal,
                             [](TVURiECF &c) { return std::make_unique<RecordingECFDriver>(&c); });
    }
    ~Busca() override
    {
        // Deactivates while the port names are still mapped and both devices still exist.
        ecf.Desativar();
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    QByteArray recebido(PtyDevice &p)
    {
        // Bytes may still be on their way when a search returns. Without the wait, a check that
        // nothing was received could pass too early.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return p.received();
    }
};

} // namespace

TEST_F(Busca, AchaAPortaQueResponde)
{
    DeviceScript s;
    s.expect(F("ID")).reply(F("OK")).expect(F("ST")).reply(F("L"));
    fala.run(s);
    ecf.setModelo(TVURiECFModelo::ecfDaruma);
    ecf.setPorta(QStringLiteral("Procurar"));
    ecf.setTimeOut(4);
    EXPECT_TRUE(ecf.AcharPorta(1));
    EXPECT_EQ(ecf.Porta(), QStringLiteral("COM2"));
    EXPECT_TRUE(ecf.Ativo());
    EXPECT_EQ(ecf.TimeOut(), 4);
    // The silent port gets the identification frame exactly once: no second try, and no state
    // request after it.
    EXPECT_EQ(recebido(mudo), F("ID"));
    EXPECT_TRUE(fala.waitDone(2000));
    EXPECT_TRUE(janela.pinturas.contains(
        QStringLiteral("Procurando por ECF: Roteiro na porta: COM1  Pressione <C> para cancelar")));
}

TEST_F(Busca, PortaDeOutroDispositivoNaoRecebeNada)
{
    DeviceScript s;
    s.expect(F("ID")).reply(F("OK")).expect(F("ST")).reply(F("L"));
    fala.run(s);
    // Written in lower case to show that the exclusion matches COM1 whatever the case.
    ecf.PortasExcluidas = QStringList{QStringLiteral("com1")};
    ecf.setModelo(TVURiECFModelo::ecfDaruma);
    // An empty port name starts a search just as "Procurar" does.
    ecf.setPorta(QString());
    EXPECT_TRUE(ecf.AcharPorta(1));
    EXPECT_EQ(ecf.Porta(), QStringLiteral("COM2"));
    EXPECT_TRUE(recebido(mudo).isEmpty());

    // Nor when it is named as the port to try.
    ecf.Desativar();
    ecf.setPorta(QStringLiteral("COM1"));
    EXPECT_FALSE(ecf.AcharPorta(1));
    EXPECT_TRUE(recebido(mudo).isEmpty());
    EXPECT_EQ(ecf.Porta(), QStringLiteral("COM1"));
}

TEST_F(Busca, CCancelaERestauraPortaTempoERetentar)
{
    fala.run(DeviceScript());
    // A lower-case c cancels here and an upper-case one in the model search below. The cancel
    // takes effect before COM1 is sent a single byte.
    janela.teclaApos(1, 'c');
    ecf.setModelo(TVURiECFModelo::ecfDaruma);
    ecf.setPorta(QStringLiteral("procurar"));
    ecf.setTimeOut(5);
    ecf.setReTentar(true);
    EXPECT_FALSE(ecf.AcharPorta(1));
    EXPECT_EQ(ecf.Porta(), QStringLiteral("procurar"));
    EXPECT_EQ(ecf.TimeOut(), 5);
    EXPECT_TRUE(ecf.ReTentar());
    EXPECT_FALSE(ecf.Ativo());
    EXPECT_TRUE(recebido(mudo).isEmpty());
    EXPECT_TRUE(fala.received().isEmpty());
    EXPECT_TRUE(ecf.ECF()->FormMsgControla);
}

TEST_F(Busca, CTerminaTambemABuscaDeModelos)
{
    fala.run(DeviceScript());
    janela.teclaApos(1, 'C');
    EXPECT_FALSE(ecf.AcharECF(true, true, 1));
    // Cancelling ends the whole model search, not just the ports of the current model, so the
    // Epson driver is never built.
    EXPECT_EQ(epsons, 0);
    EXPECT_EQ(ecf.Modelo(), TVURiECFModelo::ecfNenhum);
    EXPECT_EQ(ecf.Porta(), QStringLiteral("procurar"));
}

TEST_F(Busca, AcharECFSemNadaAProcurarNaoEnvia)
{
    fala.run(DeviceScript());
    // With neither model nor port to look for, the call returns false at once, whereas AcharPorta
    // without a usable model throws.
    EXPECT_FALSE(ecf.AcharECF(false, false, 3));
    EXPECT_TRUE(recebido(mudo).isEmpty());
    EXPECT_TRUE(fala.received().isEmpty());
    try {
        ecf.AcharPorta(1);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Modelo não definido"));
    }
    ecf.setModelo(TVURiECFModelo::ecfNaoFiscal);
    try {
        ecf.AcharPorta(1);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Modelo: Não Definido não consegue efetuar busca automática de Porta\r\n")));
    }
}

TEST_F(Busca, AtivarComProcurarBuscaAPorta)
{
    DeviceScript s;
    s.expect(F("ID")).reply(F("OK")).expect(F("ST")).reply(F("L")).expect(F("ST")).reply(F("L"));
    fala.run(s);
    ecf.PortasExcluidas = QStringList{QStringLiteral("COM1")};
    ecf.setModelo(TVURiECFModelo::ecfDaruma);
    ecf.setPorta(QStringLiteral("PROCURAR"));
    // The activation that found the printer read its state; the outer one reads it again.
    ecf.Ativar();
    EXPECT_TRUE(ecf.Ativo());
    EXPECT_EQ(ecf.Porta(), QStringLiteral("COM2"));
}
