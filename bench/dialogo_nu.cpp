// A bare Qt 6 dialog in a program of its own, linked with Qt Widgets alone: the anchor of the
// start's figures without the libraries the program pulls in. Prints the time from the spawn
// to main (PALMETRA_BENCH_T0_NS, CLOCK_MONOTONIC) and "VISIVEL" once the dialog is on screen.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (const char *t0 = std::getenv("PALMETRA_BENCH_T0_NS")) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        std::printf("MAIN %.3f\n", double(ts.tv_sec * 1000000000LL + ts.tv_nsec - std::atoll(t0)) / 1e6);
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDialog d;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&d] {
        if (d.isVisible()) {
            std::printf("VISIVEL\n");
            std::fflush(stdout);
            _exit(0);
        }
    });
    t.start(1);
    return d.exec();
}
