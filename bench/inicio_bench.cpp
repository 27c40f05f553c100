// Start to the login window, as a new process, on a fresh installation and on one with 50,000
// products and a million order items, against the least a start must do, in the same run: a
// program linked with Qt Widgets alone showing a bare dialog (bench_dialogo_nu), isql-fb attaching
// the installation's database, and the main form's start timer (100 ms). The child is the real
// program, copied into an installation folder made by palmetra-setup, so that its own start (the
// executable's digest in ArqMD5.txt included) is what is timed; a library loaded into it
// (bench_marca_inicio) says when the login window is on screen. Wall time from the spawn to the
// window. Ours and the anchor alternate in rounds (which goes first alternating too), each side
// the least of a few runs; "razao_inicio" is the median of the rounds' ratios of the slower
// start over the anchor.
#include "data/FbConnection.h"
#include "data/FbStatement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

qint64 agoraNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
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
Inicio inicio(const QString &programa, const QStringList &args, int vezes, bool marcador = false)
{
    Inicio melhor;
    for (int i = 0; i < vezes; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const qint64 t0 = agoraNs();
        env.insert(QStringLiteral("PALMETRA_BENCH_T0_NS"), QString::number(t0));
        if (marcador)
            env.insert(QStringLiteral("LD_PRELOAD"),
                       QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libbench_marca_inicio.so"));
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

// The program started from its installation folder.
Inicio inicioPrograma(const QString &pasta, int vezes)
{
    return inicio(pasta + QStringLiteral("/palmetra"), {}, vezes, true);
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
    // The program in its folder, as a store has it.
    const QString programa = pasta + QStringLiteral("/palmetra");
    if (!QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/palmetra"), programa))
        throw std::runtime_error("the program could not be copied into the installation");
    QFile::setPermissions(programa, QFile::permissions(programa) | QFile::ExeOwner);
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
    // The main form starts through its start timer, 100 ms after its creation.
    constexpr double kTemporizadorMs = 100;
    // One start of each first: the program's pages in the system's cache for every round.
    inicioPrograma(vazio, 1);
    inicioPrograma(grande, 1);
    std::vector<double> dialogos, anexos, vazios, grandes, razoes;
    Inicio dn, v, g;
    for (auto _ : state) {
        for (int r = 0; r < 5; ++r) {
            double anexo = -1;
            auto ancora = [&] {
                dn = inicio(nu, {}, 3);
                anexo = anexoIsql(vazio, 3);
            };
            auto nosso = [&] {
                v = inicioPrograma(vazio, 3);
                g = inicioPrograma(grande, 3);
            };
            if (r % 2) {
                ancora();
                nosso();
            } else {
                nosso();
                ancora();
            }
            if (dn.ms <= 0 || v.ms <= 0 || g.ms <= 0 || anexo <= 0) {
                state.SkipWithError("a child never showed its window");
                return;
            }
            dialogos.push_back(dn.ms);
            anexos.push_back(anexo);
            vazios.push_back(v.ms);
            grandes.push_back(g.ms);
            razoes.push_back(std::max(v.ms, g.ms) / (dn.ms + anexo + kTemporizadorMs));
        }
    }
    auto mediana = [](std::vector<double> x) {
        std::sort(x.begin(), x.end());
        return x[x.size() / 2];
    };
    const double dialogo = mediana(dialogos), anexo = mediana(anexos);
    state.counters["dialogo_nu_ms"] = dialogo;
    state.counters["isql_anexo_ms"] = anexo;
    state.counters["login_vazio_ms"] = mediana(vazios);
    state.counters["login_grande_ms"] = mediana(grandes);
    std::vector<double> piores;
    for (size_t i = 0; i < vazios.size(); ++i)
        piores.push_back(std::max(vazios[i], grandes[i]));
    state.counters["login_pior_ms"] = mediana(piores);
    state.counters["ancora_inicio_ms"] = dialogo + anexo + kTemporizadorMs;
    state.counters["razao_inicio"] = mediana(razoes);
}
BENCHMARK(BM_InicioAteLogin)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
