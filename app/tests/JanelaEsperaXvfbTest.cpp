// Under a real X server (Xvfb, QT_QPA_PLATFORM=xcb): run by the app_xvfb ctest entry, skipped elsewhere.
#include "app/JanelaEspera.h"
#include "ecf/VURiECFClass.h"
#include "ecf/doubles/RecordingFacade.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

// Last: its macros (KeyPress, ...) collide with Qt's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

// The window is mapped while the command waits, an Enter the X server sends to that window ends
// the pause, and nothing else runs meanwhile.
TEST(JanelaEsperaXvfb, EnterPeloServidorXTerminaAPausa)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server: run through the app_xvfb test (xvfb-run)";
    QLineEdit principal;
    principal.show();
    JanelaEspera janela;
    ECFJanelaEspera::setCurrent(&janela);
    RecordingFacade f;
    TVURiECFClass d(&f);
    f.Driver = &d;
    Display *x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    int timers = 0;
    QTimer::singleShot(0, [&] { ++timers; });
    bool mapeada = false;
    bool enviado = false;
    d.PausaRelatorio = 5;
    d.OnMsgAguarde = [&](const QString &t) {
        if (enviado || !t.startsWith(QStringLiteral("Destaque")))
            return;
        const Window w = static_cast<Window>(janela.winId());
        XWindowAttributes a;
        mapeada = XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.display = x;
        ev.xkey.window = w;
        ev.xkey.root = DefaultRootWindow(x);
        ev.xkey.time = CurrentTime;
        ev.xkey.same_screen = True;
        ev.xkey.keycode = XKeysymToKeycode(x, XK_Return);
        XSendEvent(x, w, True, KeyPressMask, &ev);
        XFlush(x);
        enviado = true;
    };
    QElapsedTimer relogio;
    relogio.start();
    d.FormMsgDoProcedure([&] { d.AguardaPausaRelatorio(1); }, 0);
    EXPECT_LT(relogio.elapsed(), 2000);
    EXPECT_TRUE(enviado);
    EXPECT_TRUE(mapeada);
    EXPECT_EQ(timers, 0);
    XCloseDisplay(x);
    ECFJanelaEspera::setCurrent(nullptr);
}

