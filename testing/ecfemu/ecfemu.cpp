// ecfemu <model> [link] [--movimento[=DDMMYYYY]] [--recusa CODE] [--estado FILE] [--novo-dia] [--mudo-apos OP]: a
// stateful fake fiscal printer on a pseudo-terminal until SIGINT/SIGTERM. Models: bematech, epson, sweda, dataregis, daruma, schalter,
// mecaf, urano, yanco, icash, quattro, fiscnet, ncr, swedastx, escecf. The slave device is printed on the
// first line and, with `link`, a symbolic link to it is made there (for portas.ini).
//   --movimento          start with the fiscal day open today (as after the day's X reading);
//   --movimento=DDMMYYYY start with that day open (a past one asks for a Z first);
//   --recusa CODE        refuse the item with that product code;
//   --estado FILE        where the printer keeps its day between runs (default: ecfemu-<model>.ini
//                        beside the program): fiscal day, counters, grand total, last Z, the
//                        day's totals so far;
//   --novo-dia           the kept day one calendar day back: started the next morning (a day left
//                        open then wants its Z; after a Z the new day starts).
// SIGUSR1 toggles "mute" (the printer stops answering, and answers again at the next one); SIGHUP
// makes it go mute right after it answers its next operation of --mudo-apos OP ("abre", "item",
// "subtotal", "pagamento", "fecha"; default "pagamento"), as a printer that stops mid-closing;
// SIGUSR2 prints the documents so far (each item with its totaliser code) and the last Z. At the end the documents, the events and the commands it did not
// know are printed.
#include "testing/FakeBematechFiscal.h"
#include "testing/FakeDarumaFiscal.h"
#include "testing/FakeDataRegisFiscal.h"
#include "testing/FakeEpsonFiscal.h"
#include "testing/FakeEscECF.h"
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
#include "testing/EstadoFiscalFake.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {
volatile std::sig_atomic_t g_fim = 0, g_mudo = 0, g_mostra = 0, g_mudoApos = 0;
void termina(int) { g_fim = 1; }
void armaMudo(int) { g_mudoApos = 1; }
void alternaMudo(int) { g_mudo = 1; }
void mostra(int) { g_mostra = 1; }

QString dinheiro(double v) { return QString::number(v, 'f', 2); }

void imprimeDocumentos(const MemoriaFiscalFake::Dados &d)
{
    QStringList l;
    l << QStringLiteral("COO %1 CCF %2 GNF %3 CDC %4 CRZ %5 GT %6 movimento %7")
             .arg(d.coo, 6, 10, QLatin1Char('0'))
             .arg(d.ccf, 6, 10, QLatin1Char('0'))
             .arg(d.gnf, 6, 10, QLatin1Char('0'))
             .arg(d.cdc, 4, 10, QLatin1Char('0'))
             .arg(d.crz, 4, 10, QLatin1Char('0'))
             .arg(dinheiro(d.gt), d.movimento.isValid() ? d.movimento.toString(QStringLiteral("dd/MM/yyyy"))
                                                        : QStringLiteral("-"));
    QList<MemoriaFiscalFake::Cupom> cupons = d.emitidos;
    const bool aberto = d.estado == MemoriaFiscalFake::Estado::Venda || d.estado == MemoriaFiscalFake::Estado::Pagamento;
    if (aberto)
        cupons << d.atual;
    for (const MemoriaFiscalFake::Cupom &c : cupons) {
        l << QStringLiteral("cupom COO %1 CCF %2%3").arg(c.coo, 6, 10, QLatin1Char('0')).arg(c.ccf, 6, 10, QLatin1Char('0'))
                 .arg(c.cancelado ? QStringLiteral(" CANCELADO") : !c.fechado ? QStringLiteral(" ABERTO") : QString());
        int n = 0;
        for (const MemoriaFiscalFake::Item &i : c.itens)
            l << QStringLiteral("  item %1 %2 %3 x %4 = %5 %6%7")
                     .arg(++n)
                     .arg(QString::fromLatin1(i.codigo.trimmed()), QString::number(i.qtd), dinheiro(i.unitario),
                          dinheiro(i.total()), QString::fromLatin1(i.aliquota.trimmed()),
                          i.cancelado ? QStringLiteral(" cancelado") : QString());
        l << QStringLiteral("  total %1").arg(dinheiro(c.total()));
        for (const MemoriaFiscalFake::Pagamento &p : c.pagamentos)
            l << QStringLiteral("  pagamento %1 %2").arg(QString::fromLatin1(p.forma), dinheiro(p.valor));
        for (const QByteArray &r : c.rodape.split('\n'))
            if (!r.trimmed().isEmpty())
                l << QStringLiteral("  rodape %1").arg(QString::fromLatin1(r));
    }
    for (const MemoriaFiscalFake::NaoFiscal &n : d.naoFiscais) {
        QString t = QStringLiteral("nao fiscal COO %1").arg(n.coo, 6, 10, QLatin1Char('0'));
        for (const MemoriaFiscalFake::Pagamento &i : n.itens)
            t += QStringLiteral(" item %1 %2").arg(QString::fromLatin1(i.forma), dinheiro(i.valor));
        for (const MemoriaFiscalFake::Pagamento &p : n.pagamentos)
            t += QStringLiteral(" pagamento %1 %2").arg(QString::fromLatin1(p.forma), dinheiro(p.valor));
        l << t + (n.cancelado ? QStringLiteral(" CANCELADO") : QString());
    }
    // A report on one line: its printed lines trimmed, the blank ones left out.
    for (const MemoriaFiscalFake::Relatorio &r : d.relatorios) {
        QStringList linhas;
        for (const QByteArray &x : r.texto.split('\n'))
            if (!x.trimmed().isEmpty())
                linhas << QString::fromLatin1(x.trimmed());
        l << QStringLiteral("%1 COO %2 | %3")
                 .arg(r.vinculado ? QStringLiteral("vinculado") : QStringLiteral("relatorio"))
                 .arg(r.coo, 6, 10, QLatin1Char('0'))
                 .arg(linhas.join(QStringLiteral(" | ")));
    }
    // The last Z as its fiscal memory holds it: counters, the day's first and last COO, the gross
    // sales, the grand total and each tax code's total.
    const MemoriaFiscalFake::Reducao &z = d.reducao;
    QString tz = QStringLiteral("Z CRZ %1 CRO %2 COO %3 a %4 movimento %5 venda bruta %6 GT %7 cancelamentos %8 descontos %9")
                     .arg(z.crz, 4, 10, QLatin1Char('0'))
                     .arg(z.cro)
                     .arg(z.cooInicial, 6, 10, QLatin1Char('0'))
                     .arg(z.coo, 6, 10, QLatin1Char('0'))
                     .arg(z.movimento.isValid() ? z.movimento.toString(Qt::ISODate) : QStringLiteral("-"),
                          dinheiro(z.vendaBruta), dinheiro(z.gt), dinheiro(z.cancelamentos), dinheiro(z.descontos));
    for (const auto &[aliquota, valor] : z.porAliquota)
        tz += QStringLiteral(" | %1 %2").arg(QString::fromLatin1(aliquota.trimmed()), dinheiro(valor));
    l << tz;
    for (const QString &t : l)
        std::printf("%s\n", t.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString data(const QDate &d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); }
QString dataHora(const QDateTime &d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); }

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
    if (modelo == "escecf")
        return std::make_unique<FakeEscECFFiscal>();
    return nullptr;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QDate movimento;
    QByteArray recusa;
    QString arquivoEstado;
    bool novoDia = false;
    QByteArray mudoApos = "pagamento";
    for (int i = 0; i < args.size();) {
        const QString a = args.at(i);
        if (a == QStringLiteral("--novo-dia")) {
            novoDia = true;
        } else if (a == QStringLiteral("--mudo-apos") && i + 1 < args.size()) {
            mudoApos = args.at(i + 1).toLatin1();
            args.removeAt(i + 1);
        } else if (a == QStringLiteral("--estado") && i + 1 < args.size()) {
            arquivoEstado = args.at(i + 1);
            args.removeAt(i + 1);
        } else if (a == QStringLiteral("--movimento")) {
            movimento = QDate::currentDate();
        } else if (a.startsWith(QStringLiteral("--movimento="))) {
            movimento = QDate::fromString(a.mid(12), QStringLiteral("ddMMyyyy"));
            if (!movimento.isValid() || movimento > QDate::currentDate()) {
                std::fprintf(stderr, "ecfemu: bad date in %s (DDMMYYYY, not after today)\n", qPrintable(a));
                return 2;
            }
        } else if (a == QStringLiteral("--recusa") && i + 1 < args.size()) {
            recusa = args.at(i + 1).toLatin1();
            args.removeAt(i + 1);
        } else {
            ++i;
            continue;
        }
        args.removeAt(i);
    }
    if (args.isEmpty() || args.size() > 2 || args.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: ecfemu <model> [link] [--movimento[=DDMMYYYY]] [--recusa CODE] [--estado FILE] "
                             "[--novo-dia] [--mudo-apos OP]\n");
        return 2;
    }
    std::unique_ptr<ImpressoraFiscalFake> imp = cria(args.first().toLatin1().toLower());
    if (!imp) {
        std::fprintf(stderr, "ecfemu: unknown model %s\n", qPrintable(args.first()));
        return 2;
    }
    if (arquivoEstado.isEmpty())
        arquivoEstado = QCoreApplication::applicationDirPath() + QStringLiteral("/ecfemu-")
                        + args.first().toLower() + QStringLiteral(".ini");
    imp->memoria().altera([&](MemoriaFiscalFake::Dados &d) {
        estadofiscal::le(arquivoEstado, d);
        if (novoDia)
            estadofiscal::voltaUmDia(d);
        if (movimento.isValid())
            d.movimento = movimento;
        d.recusaCodigo = recusa;
    });
    std::fprintf(stderr, "ecfemu: state in %s\n", qPrintable(arquivoEstado));
    const QString escravo = imp->pty().slavePath();
    std::printf("%s\n", escravo.toLocal8Bit().constData());
    std::fflush(stdout);
    QString link;
    if (args.size() > 1) {
        link = args.at(1);
        QFile::remove(link);
        if (!QFile::link(escravo, link)) {
            std::fprintf(stderr, "ecfemu: cannot link %s\n", qPrintable(link));
            return 1;
        }
    }
    std::signal(SIGINT, termina);
    std::signal(SIGTERM, termina);
    std::signal(SIGUSR1, alternaMudo);
    std::signal(SIGUSR2, mostra);
    std::signal(SIGHUP, armaMudo);
    QString ultimoGravado;
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, &app, [&] {
        if (g_mudo) {
            g_mudo = 0;
            bool mudo = false;
            imp->memoria().altera([&](MemoriaFiscalFake::Dados &d) {
                d.mudo = !d.mudo;
                mudo = d.mudo;
                d.eventos << (mudo ? QStringLiteral("mudo") : QStringLiteral("responde"));
            });
            std::printf("%s\n", mudo ? "mudo" : "responde");
            std::fflush(stdout);
        }
        if (g_mudoApos) {
            g_mudoApos = 0;
            imp->memoria().altera([&](MemoriaFiscalFake::Dados &d) { d.mudoApos = mudoApos; });
            std::printf("mudo apos %s\n", mudoApos.constData());
            std::fflush(stdout);
        }
        if (g_mostra) {
            g_mostra = 0;
            imprimeDocumentos(imp->memoria().copia());
        }
        // The day kept as it moves on, so that a printer stopped any way starts where it was.
        {
            std::lock_guard l(imp->memoria().mutex);
            const MemoriaFiscalFake::Dados &d = imp->memoria().dados();
            const QString agora = QStringLiteral("%1 %2 %3 %4 %5").arg(d.coo).arg(d.crz).arg(dinheiro(d.gt))
                                      .arg(data(d.movimento), dataHora(d.ultimaZ));
            if (agora != ultimoGravado) {
                estadofiscal::grava(arquivoEstado, imp->memoria());
                ultimoGravado = agora;
            }
        }
        if (g_fim)
            app.quit();
    });
    relogio.start(100);
    app.exec();
    const MemoriaFiscalFake::Dados d = imp->memoria().copia();
    imprimeDocumentos(d);
    for (const QString &e : d.eventos)
        std::printf("%s\n", e.toLocal8Bit().constData());
    for (const QByteArray &c : imp->desconhecidos())
        std::printf("unknown: %s\n", c.toHex(' ').constData());
    if (!link.isEmpty())
        QFile::remove(link);
    return 0;
}
