/*
 * Checks the wait window that stands in front of the main form while a fiscal printer command
 * runs. FormMsgDoProcedure runs a lambda with the window open, the driver's texts are painted
 * there, and keys sent to the window decide whether a pause or a search ends early. The tests
 * inject those keys from OnMsgAguarde or from the lambda itself, because ordinary events are held
 * back until the command finishes. The window is reached through the process-wide ECFJanelaEspera
 * pointer, which the fixture sets before each test and clears afterwards.
 */
#include "app/JanelaEspera.h"
#include "ecf/VURiECFClass.h"
#include "ecf/doubles/RecordingFacade.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The wait window installed as the program does, over a visible main form, and a driver.
class JanelaEsperaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The main form has to be visible first, because the window reports itself available only
        // then.
        principal.show();
        ECFJanelaEspera::setCurrent(&janela);
        f.Driver = &d;
    }
    // Clears the global pointer before the fixture's members are destroyed, so it never outlives
    // the window.
    void TearDown() override { ECFJanelaEspera::setCurrent(nullptr); }

    QLineEdit principal;
    JanelaEspera janela;
    RecordingFacade f;
    // Declared after f because it takes its address; the link back from f to d is made in SetUp,
    // once both exist.
    TVURiECFClass d{&f};
};

TEST_F(JanelaEsperaTest, SoDisponivelComOFormularioPrincipalVisivel)
{
    EXPECT_TRUE(janela.disponivel());
    principal.hide();
    EXPECT_FALSE(janela.disponivel());
}

TEST_F(JanelaEsperaTest, EnterTerminaAPausaEOTextoApareceNaJanela)
{
    d.PausaRelatorio = 5;
    d.OnMsgAguarde = [&](const QString &t) {
        if (t.startsWith(QStringLiteral("Destaque")))
            QTest::keyClick(&janela, Qt::Key_Return);
    };
    QElapsedTimer relogio;
    relogio.start();
    d.FormMsgDoProcedure([&] {
        EXPECT_TRUE(janela.isVisible());
        d.AguardaPausaRelatorio(1);
    }, 0);
    // The pause is set to 5 seconds, so returning within 2 shows that Enter cut it short.
    EXPECT_LT(relogio.elapsed(), 2000);
    EXPECT_FALSE(janela.isVisible());
    // Drawn by the window's paint handler while the command ran, not afterwards.
    EXPECT_EQ(janela.pintados(), QStringList{QStringLiteral("Destaque a 1ª via, <ENTER> proxima, 5 seg.")});
    EXPECT_EQ(janela.texto(), QStringLiteral("Destaque a 1ª via, <ENTER> proxima, 5 seg."));
}

TEST_F(JanelaEsperaTest, CCancelaABuscaOutrasTeclasNao)
{
    int voltas = 0;
    d.FormMsgDoProcedure([&] {
        // The limit of 10 rounds keeps a missed key from looping forever. X in round 2 is ignored;
        // C in round 3 is picked up by that round's FormMsgPinta, the state becomes fmsAbortado
        // and voltas stays at 3.
        while (d.FormMsgEstado == TVURiFormMsgEstado::fmsProcessando && voltas < 10) {
            ++voltas;
            if (voltas == 2)
                QTest::keyClick(&janela, Qt::Key_X);
            if (voltas == 3)
                QTest::keyClick(&janela, Qt::Key_C); // typed as "c"
            d.FormMsgPinta(QStringLiteral("Procurando ECF na porta COM%1\n(C para cancelar)").arg(voltas));
        }
    }, 'C');
    EXPECT_EQ(voltas, 3);
    EXPECT_EQ(d.FormMsgEstado, TVURiFormMsgEstado::fmsAbortado);
    // The line break in each message is recorded as a space.
    EXPECT_EQ(janela.pintados(),
              (QStringList{QStringLiteral("Procurando ECF na porta COM1 (C para cancelar)"),
                           QStringLiteral("Procurando ECF na porta COM2 (C para cancelar)"),
                           QStringLiteral("Procurando ECF na porta COM3 (C para cancelar)")}));
}

TEST_F(JanelaEsperaTest, NenhumOutroTratadorCorreDuranteAEspera)
{
    int timers = 0;
    int teclasNoPrincipal = 0;
    struct Conta : QObject
    {
        int *n;
        explicit Conta(int *c) : n(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++*n;
            // Returning false lets the key go on to the edit, which is why its text becomes "a"
            // once events flow again.
            return false;
        }
    } conta(&teclasNoPrincipal);
    principal.installEventFilter(&conta);
    // The timer and the posted key are both pending before the wait starts, so a wait that ran the
    // normal event loop would deliver them and raise the counters.
    QTimer::singleShot(0, [&] { ++timers; });
    QCoreApplication::postEvent(&principal, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));

    d.PausaRelatorio = 1;
    d.OnMsgAguarde = [&](const QString &t) {
        if (!t.isEmpty())
            QTest::keyClick(&janela, Qt::Key_B); // swallowed by the window
    };
    d.FormMsgDoProcedure([&] { d.AguardaPausaRelatorio(2); }, 0);
    EXPECT_EQ(timers, 0);
    EXPECT_EQ(teclasNoPrincipal, 0);
    EXPECT_TRUE(principal.text().isEmpty());
    EXPECT_EQ(janela.pintados().size(), 2); // 1 and 0 seconds left

    // The same events run as soon as the program's loop runs again.
    QCoreApplication::processEvents();
    EXPECT_EQ(timers, 1);
    EXPECT_EQ(teclasNoPrincipal, 1);
    EXPECT_EQ(principal.text(), QStringLiteral("a"));
}

TEST_F(JanelaEsperaTest, TeclaForaDaEsperaNaoFicaParaAProxima)
{
    QTest::keyClick(&janela, Qt::Key_Return);
    janela.abrir();
    EXPECT_EQ(janela.teclaPendente(), 0);
    // This key arrives while the window is open but is never read; closing and reopening must drop
    // it, so the 20 ms wait returns 0, meaning no key.
    QTest::keyClick(&janela, Qt::Key_Return);
    janela.fechar();
    janela.abrir();
    EXPECT_EQ(janela.esperaTecla(20), 0);
    janela.fechar();
}

} // namespace
