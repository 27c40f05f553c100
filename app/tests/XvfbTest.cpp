// Under a real X server (Xvfb, QT_QPA_PLATFORM=xcb) the main window, the login and the cash
// forms are mapped with their captions; run by the app_xvfb ctest entry, skipped elsewhere.
#include "AppFixture.h"

#include "app/FrmAbreCaixa.h"
#include "app/FrmFechaCaixa.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

using namespace formtest;

namespace {
QString roda(const QString &prog, const QStringList &args)
{
    QProcess p;
    p.start(prog, args);
    if (!p.waitForFinished(15000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

TEST_F(AppTest, XvfbWindowsAreMappedWithTheirCaptions)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server: run through the app_xvfb test (xvfb-run)";
    auto principal = formSemTimer();
    principal->show();
    TFrmLoginUsuario login;
    login.show();
    TFrmAbreCaixa abre;
    abre.show();
    TFrmFechaCaixa fecha;
    fecha.show();
    for (QWidget *w : std::initializer_list<QWidget *>{principal.get(), &login, &abre, &fecha})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 5000)) << w->windowTitle().toStdString();
    QTest::qWait(200);

    const QString arvore = roda("xwininfo", {"-root", "-tree"});
    ASSERT_FALSE(arvore.isEmpty()) << "xwininfo gave nothing";
    for (const char *titulo : {"Palmetra 16 - M", "Palmetra 16 Verdance", "Abre caixa", "Fechamento de Caixa"})
        EXPECT_TRUE(arvore.contains(QString::fromUtf8(titulo))) << titulo << "\n" << arvore.toStdString();

    // Each window can be captured from the server (it is really drawn there).
    QTemporaryDir tmp;
    for (QWidget *w : std::initializer_list<QWidget *>{principal.get(), &login, &abre, &fecha}) {
        const QString png = tmp.filePath(QStringLiteral("%1.png").arg(w->objectName()));
        QProcess::execute("import", {"-window", QString::number(w->winId()), png});
        EXPECT_GT(QFileInfo(png).size(), 0) << w->objectName().toStdString();
    }
}
