// ecfemu <model> [link]: a stateful fake fiscal printer on a pseudo-terminal until SIGINT/SIGTERM.
// Models: bematech, epson, sweda, dataregis, daruma, schalter, mecaf, urano, yanco, icash, quattro,
// fiscnet, ncr, swedastx. The slave device
// is printed on the first line and, with `link`, a symbolic link to it is made there (for
// portas.ini). At the end the printer's events and the commands it did not know are printed.
#include "testing/FakeBematechFiscal.h"
#include "testing/FakeDarumaFiscal.h"
#include "testing/FakeDataRegisFiscal.h"
#include "testing/FakeEpsonFiscal.h"
#include "testing/FakeFiscNET.h"
#include "testing/FakeICash.h"
#include "testing/FakeMecaf.h"
#include "testing/FakeNCR.h"
#include "testing/FakeQuattro.h"
#include "testing/FakeSchalter.h"
#include "testing/FakeSwedaFiscal.h"
#include "testing/FakeSwedaSTX.h"
#include "testing/FakeUrano.h"
#include "testing/FakeYanco.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {
volatile std::sig_atomic_t g_fim = 0;
void termina(int) { g_fim = 1; }

std::unique_ptr<ImpressoraFiscalFake> cria(const QByteArray &modelo)
{
    if (modelo == "bematech")
        return std::make_unique<FakeBematechFiscal>();
    if (modelo == "epson")
        return std::make_unique<FakeEpsonFiscal>();
    if (modelo == "sweda")
        return std::make_unique<FakeSwedaFiscal>();
    if (modelo == "dataregis")
        return std::make_unique<FakeDataRegisFiscal>();
    if (modelo == "daruma")
        return std::make_unique<FakeDarumaFiscal>();
    if (modelo == "schalter")
        return std::make_unique<FakeSchalterFiscal>();
    if (modelo == "mecaf")
        return std::make_unique<FakeMecafFiscal>();
    if (modelo == "urano")
        return std::make_unique<FakeUranoFiscal>();
    if (modelo == "yanco")
        return std::make_unique<FakeYancoFiscal>();
    if (modelo == "icash")
        return std::make_unique<FakeICashFiscal>();
    if (modelo == "quattro")
        return std::make_unique<FakeQuattroFiscal>();
    if (modelo == "fiscnet")
        return std::make_unique<FakeFiscNETFiscal>();
    if (modelo == "ncr")
        return std::make_unique<FakeNCRFiscal>();
    if (modelo == "swedastx")
        return std::make_unique<FakeSwedaSTXFiscal>();
    return nullptr;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ecfemu <model> [link]\n");
        return 2;
    }
    std::unique_ptr<ImpressoraFiscalFake> imp = cria(QByteArray(argv[1]).toLower());
    if (!imp) {
        std::fprintf(stderr, "ecfemu: unknown model %s\n", argv[1]);
        return 2;
    }
    const QString escravo = imp->pty().slavePath();
    std::printf("%s\n", escravo.toLocal8Bit().constData());
    std::fflush(stdout);
    QString link;
    if (argc > 2) {
        link = QString::fromLocal8Bit(argv[2]);
        QFile::remove(link);
        if (!QFile::link(escravo, link)) {
            std::fprintf(stderr, "ecfemu: cannot link %s\n", argv[2]);
            return 1;
        }
    }
    std::signal(SIGINT, termina);
    std::signal(SIGTERM, termina);
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, &app, [&] {
        if (g_fim)
            app.quit();
    });
    relogio.start(100);
    app.exec();
    const MemoriaFiscalFake::Dados d = imp->memoria().copia();
    for (const QString &e : d.eventos)
        std::printf("%s\n", e.toLocal8Bit().constData());
    for (const QByteArray &c : imp->desconhecidos())
        std::printf("unknown: %s\n", c.toHex(' ').constData());
    if (!link.isEmpty())
        QFile::remove(link);
    return 0;
}
