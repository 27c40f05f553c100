// Loaded into the real program (LD_PRELOAD) by bench_inicio: once the application object exists,
// prints "VISIVEL" on stdout when the login window is on screen and leaves at once; a message box
// shown before it is written to stderr and closed. The program itself is not changed.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {

void vigia()
{
    auto *t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *m = qobject_cast<QMessageBox *>(w); m && m->isVisible()) {
                std::fprintf(stderr, "mensagem antes do login: %s\n", qPrintable(m->text()));
                m->close();
            }
            if (w->isVisible() && w->inherits("TFrmLoginUsuario")) {
                std::printf("VISIVEL\n");
                std::fflush(stdout);
                _exit(0);
            }
        }
    });
    t->start(1);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(vigia)
