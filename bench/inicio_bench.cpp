// Start to the login window, as a new process, on a fresh installation and on one with 50,000
// products and a million order items, against a new process that shows a bare Qt dialog, in the
// same run. The counters "razao_*" are the start over the bare dialog (wall time from the spawn to
// the window on screen). The child is this program: "--login DIR" starts the program installed in
// DIR as app/main does; "--dialogo" shows an empty QDialog. "dialogo_nu_ms" is the same dialog in
// a program linked with Qt Widgets alone (bench_dialogo_nu), "razao_*_nu" the start over it.
// The breakdown of the least run: "*_main_ms" from the spawn to main (loading the libraries),
// "login_*_principal_ms" from the spawn to the main window's show (the data modules and the main
// form; its start timer runs from the form's creation). "razao_inicio": the slower of the two
// starts over the bare dialog + isql-fb attaching the database + the start timer's 100 ms.
#include "app/Application.h"
#include "app/FrmPrincipalSat.h"
#include "app/Inicializacao.h"
#include "app/WidgetDialogs.h"
#include "data/FbConnection.h"
#include "platform/Paths.h"
#include "sale/FrmEmiCupom.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

qint64 agoraNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The child's lines "NOME ms": milliseconds since the spawn (PALMETRA_BENCH_T0_NS).
void marca(const char *nome)
{
    if (const char *t0 = std::getenv("PALMETRA_BENCH_T0_NS")) {
        std::printf("%s %.3f\n", nome, double(agoraNs() - std::atoll(t0)) / 1e6);
        std::fflush(stdout);
    }
}

// The child reports the moment its window is shown, then leaves at once.
void avisaQuandoVisivel(const char *classe)
{
    auto *t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [classe] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *m = qobject_cast<QMessageBox *>(w); m && m->isVisible()) {
                std::fprintf(stderr, "mensagem antes do login: %s\n", qPrintable(m->text()));
                m->close();
            }
            if (w->isVisible() && w->inherits(classe)) {
                std::printf("VISIVEL\n");
                std::fflush(stdout);
                _exit(0);
            }
        }
    });
    t->start(1);
}

// Marks the moment a widget of class `classe` is first shown (its show event, not a poll).
class MarcaAoMostrar : public QObject
{
public:
    MarcaAoMostrar(const char *classe, const char *nome) : m_classe(classe), m_nome(nome) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!m_visto && e->type() == QEvent::Show && o->inherits(m_classe)) {
            m_visto = true;
            marca(m_nome);
        }
        return false;
    }

private:
    const char *m_classe;
    const char *m_nome;
    bool m_visto = false;
};

int filhoLogin(int argc, char **argv, const QString &pasta)
{
    marca("MAIN");
    Paths::setProgramDir(pasta);
    Application app(argc, argv);
    WidgetDialogs dialogs;
    DialogService::setCurrent(&dialogs);
    TFrmPrincipalSat::abreTelaVenda() = [] {};
    TFrmPrincipalSat::verificaPendentesSAT() = [] { VerificaPendentesSATInicio(); };
    MarcaAoMostrar principal("TFrmPrincipalSat", "PRINCIPAL");
    app.installEventFilter(&principal);
    avisaQuandoVisivel("TFrmLoginUsuario");
    return Inicializacao::executa(pasta + QStringLiteral("/trava"));
}

int filhoDialogo(int argc, char **argv)
{
    marca("MAIN");
    QApplication app(argc, argv);
    QDialog d;
    avisaQuandoVisivel("QDialog");
    return d.exec();
}

struct Inicio
{
    double ms = -1;          // spawn to the window on screen
    double main = 0;         // spawn to main
    double principal = 0;    // spawn to the main window on screen (the program's start only)
    Inicio &menor(const Inicio &o)
    {
        if (o.ms > 0 && (ms <= 0 || o.ms < ms))
            *this = o;
        return *this;
    }
};

double valorDe(const QByteArray &saida, const QByteArray &nome)
{
    for (const QByteArray &l : saida.split('\n'))
        if (l.startsWith(nome + ' '))
            return l.mid(nome.size() + 1).trimmed().toDouble();
    return 0;
}

// Spawn to the child's window on screen, the least of `vezes` runs with its breakdown.
Inicio inicio(const QString &programa, const QStringList &args, int vezes)
{
    Inicio melhor;
    for (int i = 0; i < vezes; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const qint64 t0 = agoraNs();
        env.insert(QStringLiteral("PALMETRA_BENCH_T0_NS"), QString::number(t0));
        p.setProcessEnvironment(env);
        p.start(programa, args);
        QByteArray saida;
        bool visto = false;
        double ms = 0;
        while (!visto && p.waitForReadyRead(60000)) {
            saida += p.readAll();
            visto = saida.contains("VISIVEL");
            ms = double(agoraNs() - t0) / 1e6;
        }
        p.waitForFinished(10000);
        if (!visto)
            return Inicio();
        melhor.menor({ms, valorDe(saida, "MAIN"), valorDe(saida, "PRINCIPAL")});
    }
    return melhor;
}

Inicio inicio(const QStringList &args, int vezes)
{
    return inicio(QCoreApplication::applicationFilePath(), args, vezes);
}

QString instala(const QDir &raiz, const QString &nome)
{
    const QString pasta = raiz.filePath(nome);
    QDir().mkpath(pasta);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/palmetra-setup"),
            {QStringLiteral("--program-dir"), pasta});
    p.waitForFinished(120000);
    if (p.exitCode() != 0)
        throw std::runtime_error("palmetra-setup failed");
    return pasta;
}

// 50,000 products and 100,000 confirmed orders of 10 items each on this register.
void enche(const QString &pasta)
{
    FbConnection c;
    c.Database = pasta + QStringLiteral("/Dados/DADOS.GDB");
    c.Password = qEnvironmentVariable("PALMETRA_DB_PASSWORD");
    c.ForcedWrites = 0;   // only while filling
    c.Open();
    c.ExecuteDirect(QStringLiteral(
        "execute block as declare i integer = 1; begin while (i <= 50000) do begin"
        " insert into produtos (id, descricao, preco_venda, estoque, controlar_estoque)"
        " values (100000 + :i, 'PRODUTO ' || :i, 1.5, 10, 'N'); i = i + 1; end end"));
    c.ExecuteDirect(QStringLiteral(
        "execute block as declare p integer = 1; declare k integer; begin while (p <= 100000) do begin"
        " insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, cancelado,"
        " numerosessao, data_pedido, valor_total) values (1000000 + :p, 1, 1, 1, 1, '001', 'S', 'N', :p,"
        " current_date - mod(:p, 700), 10);"
        " k = 1; while (k <= 10) do begin"
        " insert into pedido_itens (id, idpedido, idproduto, num_item, quantidade, valor, valor_total, cancelado)"
        " values (10000000 + :p * 10 + :k, 1000000 + :p, 100000 + mod(:p * 10 + :k, 50000) + 1, :k, 1, 1, 1, 'N');"
        " k = k + 1; end p = p + 1; end end"));
    c.Close();
    // Back to what a store runs with.
    FbConnection f;
    f.Database = c.Database;
    f.Password = c.Password;
    f.ForcedWrites = 1;
    f.Open();
    f.Close();
}

// isql-fb attaching the installation's database and leaving: spawn to exit, the least of `vezes`.
double anexoIsql(const QString &pasta, int vezes)
{
    double melhor = -1;
    for (int i = 0; i < vezes; ++i) {
        QProcess p;
        const qint64 t0 = agoraNs();
        p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                            pasta + QStringLiteral("/Dados/DADOS.GDB")});
        if (!p.waitForStarted(10000))
            return -1;
        p.write("quit;\n");
        p.closeWriteChannel();
        p.waitForFinished(30000);
        const double ms = double(agoraNs() - t0) / 1e6;
        if (p.exitCode() == 0 && (melhor < 0 || ms < melhor))
            melhor = ms;
    }
    return melhor;
}

void BM_InicioAteLogin(benchmark::State &state)
{
    static QTemporaryDir tmp;
    static const QString vazio = instala(QDir(tmp.path()), QStringLiteral("vazio"));
    static const QString grande = [] {
        const QString p = instala(QDir(tmp.path()), QStringLiteral("grande"));
        enche(p);
        return p;
    }();
    const QString nu = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_dialogo_nu");
    Inicio d, dn, v, g;
    double anexo = -1;
    for (auto _ : state) {
        anexo = anexoIsql(vazio, 5);
        d = inicio({QStringLiteral("--dialogo")}, 5);
        dn = inicio(nu, {}, 5);
        v = inicio({QStringLiteral("--login"), vazio}, 5);
        g = inicio({QStringLiteral("--login"), grande}, 5);
        // Once more, so that a change of load weighs on both sides.
        d.menor(inicio({QStringLiteral("--dialogo")}, 5));
        dn.menor(inicio(nu, {}, 5));
    }
    if (d.ms <= 0 || dn.ms <= 0 || v.ms <= 0 || g.ms <= 0) {
        state.SkipWithError("a child never showed its window");
        return;
    }
    const double dialogo = d.ms, loginVazio = v.ms, loginGrande = g.ms;
    state.counters["dialogo_ms"] = dialogo;
    state.counters["dialogo_nu_ms"] = dn.ms;
    state.counters["login_vazio_ms"] = loginVazio;
    state.counters["login_grande_ms"] = loginGrande;
    state.counters["razao_vazio"] = loginVazio / dialogo;
    state.counters["razao_grande"] = loginGrande / dialogo;
    state.counters["razao_vazio_nu"] = loginVazio / dn.ms;
    state.counters["razao_grande_nu"] = loginGrande / dn.ms;
    state.counters["dialogo_main_ms"] = d.main;
    state.counters["dialogo_nu_main_ms"] = dn.main;
    state.counters["login_vazio_main_ms"] = v.main;
    state.counters["login_grande_main_ms"] = g.main;
    state.counters["login_vazio_principal_ms"] = v.principal;
    state.counters["login_grande_principal_ms"] = g.principal;
    // The main form starts through its start timer, 100 ms after its creation: the rest is the
    // program's own work.
    constexpr double kTemporizadorMs = 100;
    state.counters["razao_vazio_sem_temporizador"] = (loginVazio - kTemporizadorMs) / dialogo;
    state.counters["razao_grande_sem_temporizador"] = (loginGrande - kTemporizadorMs) / dialogo;
    // The start against what it cannot do without: a bare dialog, one attach, the start timer.
    state.counters["isql_anexo_ms"] = anexo;
    state.counters["ancora_inicio_ms"] = dialogo + anexo + kTemporizadorMs;
    state.counters["razao_inicio"] = anexo > 0 ? std::max(loginVazio, loginGrande) / (dialogo + anexo + kTemporizadorMs) : -1;
}
BENCHMARK(BM_InicioAteLogin)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && QByteArray(argv[1]) == "--login")
        return filhoLogin(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc >= 2 && QByteArray(argv[1]) == "--dialogo")
        return filhoDialogo(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
