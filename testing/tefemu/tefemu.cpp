// tefemu [--raiz DIR] [--roteiro FILE] [--registro FILE] [--ocioso MS]
// Without --raiz, the folder of the program as it was called (a link named Tef_dial.exe in a
// temporary TEF root serves that root). The script defaults to tefemu.roteiro in the root, the
// record of requests to tefemu.log there. It ends when "tefemu.parar" appears in the root, when
// no request came for --ocioso milliseconds (default 60000), or with the process that started it.
#include "testing/TefGerenciadorFalso.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <thread>

int main(int argc, char **argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QString raiz, roteiro, registro;
    qint64 ocioso = 60000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString k = QString::fromLocal8Bit(argv[i]), v = QString::fromLocal8Bit(argv[i + 1]);
        if (k == QLatin1String("--raiz"))
            raiz = v;
        else if (k == QLatin1String("--roteiro"))
            roteiro = v;
        else if (k == QLatin1String("--registro"))
            registro = v;
        else if (k == QLatin1String("--ocioso"))
            ocioso = v.toLongLong();
    }
    if (raiz.isEmpty())
        raiz = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    if (!raiz.endsWith(QLatin1Char('/')))
        raiz += QLatin1Char('/');
    if (roteiro.isEmpty())
        roteiro = raiz + QStringLiteral("tefemu.roteiro");
    if (registro.isEmpty())
        registro = raiz + QStringLiteral("tefemu.log");

    TefGerenciadorFalso g(raiz);
    g.carregaRoteiro(roteiro);
    g.arquivoRegistro = registro;
    g.relogio = [] { return QDateTime::currentDateTime(); };
    QElapsedTimer t;
    t.start();
    qint64 ultimo = 0;
    while (!QFile::exists(raiz + QStringLiteral("tefemu.parar"))) {
        if (g.passo(t.elapsed()))
            ultimo = t.elapsed();
        else if (t.elapsed() - ultimo > ocioso)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
