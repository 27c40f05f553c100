// The registration with a large catalogue: 50,000 products and a year of orders. The product
// list's search and the sale screen's code lookup against the same search on a catalogue of four;
// the IBPT import of a 10,000-line file against isql-fb inserting the same rows in one
// transaction (the counter "razao" is the ratio, measured in the same run).
#include "data/DbSchema.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/FbStatement.h"
#include "data/SqlQuery.h"
#include "registry/FrmProdutos.h"
#include "registry/ImportaTabelaNCM.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Base
{
    QTemporaryDir dir;
    FbConnection conn;
    explicit Base(bool catalogo)
    {
        conn.Database = dir.filePath(QStringLiteral("bench.fdb"));
        conn.CreateDatabase();
        DbSchema::applySchema(conn, QStringLiteral(PALMETRA_SOURCE_DIR "/db"));
        conn.ExecuteDirect(QStringLiteral("insert into empresa (id, razao_social, uf) values (1, 'BENCH', 'SP')"));
        if (!catalogo) {
            // The small catalogue: four products, the looked-up code among them.
            conn.ExecuteDirect(QStringLiteral(
                "execute block as declare i integer = 42122; begin while (i <= 42125) do begin"
                " insert into produtos (id, descricao, ean13, unidade, preco_venda, ativo, combustivel, codigo_ncm)"
                " values (:i, 'PRODUTO ' || lpad(:i, 6, '0'), lpad(7890000000000 + :i, 13, '0'), 'UN', 2, 'T', 'N', '22021000');"
                " i = i + 1; end end"));
            return;
        }
        conn.ExecuteDirect(QStringLiteral(
            "execute block as declare i integer = 1; begin while (i <= 50000) do begin"
            " insert into produtos (id, descricao, ean13, unidade, preco_venda, ativo, combustivel, codigo_ncm)"
            " values (:i, 'PRODUTO ' || lpad(:i, 6, '0'), lpad(7890000000000 + :i, 13, '0'), 'UN', 1 + mod(:i, 90), 'T', 'N', '22021000');"
            " insert into estoque (id, idproduto, idempresa, quantidade) values (:i, :i, 1, mod(:i, 50));"
            " i = i + 1; end end"));
        // A year of orders: 100 a day with two items each.
        conn.ExecuteDirect(QStringLiteral(
            "execute block as declare i integer = 1; begin while (i <= 36500) do begin"
            " insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, idempresa, confirmada)"
            " values (:i, 1, 1, 1, dateadd(-mod(:i, 365) day to current_timestamp), 1, 'S');"
            " insert into pedido_itens (id, idpedido, idproduto, quantidade, valor) values (2 * :i, :i, 1 + mod(:i * 7, 50000), 1, 2);"
            " insert into pedido_itens (id, idpedido, idproduto, quantidade, valor) values (2 * :i + 1, :i, 1 + mod(:i * 13, 50000), 1, 3);"
            " i = i + 1; end end"));
    }
};

Base &base(bool catalogo)
{
    static Base cheia(true);
    static Base vazia(false);
    return catalogo ? cheia : vazia;
}

void usa(Base &b)
{
    gConexaoBD = &b.conn;
    gIDEmpresa = 1;
    static std::unique_ptr<TDmNorvik> norvik;
    static std::unique_ptr<TDmProdutos> produtos;
    produtos.reset();
    norvik.reset();
    norvik = std::make_unique<TDmNorvik>();
    DmNorvik = norvik.get();
    produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
    DmProdutos = produtos.get();
}

void BM_BuscaListaProdutos(benchmark::State &state)
{
    usa(base(state.range(0) != 0));
    TFrmProdutos lista;
    lista.EdtLocalizar->setText(QStringLiteral("PRODUTO 0421"));
    for (auto _ : state) {
        lista.ActLocalizarExecute();
        benchmark::DoNotOptimize(lista.CdsConsulta.rowCount());
    }
}
BENCHMARK(BM_BuscaListaProdutos)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CodigoNaVenda(benchmark::State &state)
{
    usa(base(state.range(0) != 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(DmProdutos->Dados_Produto(QStringLiteral("7890000042123")));
}
BENCHMARK(BM_CodigoNaVenda)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A catalogue of `n` products as a store has it: filled without synchronous writes, then
// switched to them for good, as the set-up leaves the database. Its own data modules, so that
// rounds on two catalogues alternate without preparing their statements again.
struct Catalogo
{
    QTemporaryDir dir;
    FbConnection conn;
    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmProdutos> produtos;
    int n = 0;
    explicit Catalogo(int quantos) : n(quantos)
    {
        conn.Database = dir.filePath(QStringLiteral("catalogo.fdb"));
        conn.CreateDatabase();
        conn.Close();
        conn.ForcedWrites = 0;
        conn.Open();
        DbSchema::applySchema(conn, QStringLiteral(PALMETRA_SOURCE_DIR "/db"));
        conn.ExecuteDirect(QStringLiteral("insert into empresa (id, razao_social, uf) values (1, 'BENCH', 'SP')"));
        conn.ExecuteDirect(QStringLiteral(
            "execute block as declare i integer = 1; begin while (i <= %1) do begin"
            " insert into produtos (id, descricao, ean13, unidade, preco_venda, ativo, combustivel, codigo_ncm, estoque)"
            " values (:i, 'PRODUTO ' || lpad(:i, 6, '0'), lpad(7890000000000 + :i * 7, 13, '0'), 'UN', 1 + mod(:i, 90),"
            " 'T', 'N', '22021000', mod(:i, 50));"
            " insert into estoque (id, idproduto, idempresa, quantidade) values (:i, :i, 1, mod(:i, 50));"
            " i = i + 1; end end").arg(n));
        conn.Close();
        conn.ForcedWrites = 1;
        conn.Open();
        usa();
        norvik = std::make_unique<TDmNorvik>();
        DmNorvik = norvik.get();
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
    }
    void usa()
    {
        gConexaoBD = &conn;
        gIDEmpresa = 1;
        DmNorvik = norvik.get();
        DmProdutos = produtos.get();
    }
    // The engine's page reads and fetches of this attachment so far.
    std::pair<double, double> paginas()
    {
        // A transaction of its own: the monitoring tables are a snapshot taken at its start.
        FbTransaction tr(conn);
        tr.Start(true, false);
        FbStatementLease st = conn.statement(tr, QStringLiteral(
            "select i.mon$page_reads, i.mon$page_fetches from mon$attachments a join mon$io_stats i "
            "on i.mon$stat_id = a.mon$stat_id where a.mon$attachment_id = current_connection"));
        st->Execute(tr);
        std::pair<double, double> r{-1, -1};
        if (st->Fetch())
            r = {double(st->integer(0)), double(st->integer(1))};
        st->CloseCursor();
        st.release();
        tr.Commit();
        return r;
    }
    QString codigo(int i) const { return QString::number(7890000000000LL + qint64(i) * 7).rightJustified(13, QLatin1Char('0')); }
};

// 300 random existing codes, as a scanner sends them, on 4, 50,000 and 500,000 products: the
// milliseconds of one look-up, and its ratio to the same on four products, measured in rounds that
// alternate the two catalogues (the median of the rounds' ratios).
void BM_CodigosAleatorios(benchmark::State &state)
{
    static Catalogo quatro(4);
    Catalogo grande(int(state.range(0)));
    std::mt19937 sorteio(65);
    constexpr int kCodigos = 300;
    // Pages the engine read (from outside its cache) and fetched per code, for each catalogue.
    std::map<Catalogo *, std::vector<double>> lidas, buscadas;
    auto mede = [&](Catalogo &c) {
        c.usa();
        std::uniform_int_distribution<int> qual(1, c.n);
        QStringList codigos;
        for (int i = 0; i < kCodigos; ++i)
            codigos << c.codigo(qual(sorteio));
        const auto antes = c.paginas();
        QElapsedTimer t;
        t.start();
        for (const QString &k : codigos)
            if (!DmProdutos->Dados_Produto(k))
                throw std::runtime_error("an existing code was not found");
        const double ms = double(t.nsecsElapsed()) / 1e6 / kCodigos;
        const auto depois = c.paginas();
        lidas[&c].push_back((depois.first - antes.first) / kCodigos);
        buscadas[&c].push_back((depois.second - antes.second) / kCodigos);
        return ms;
    };
    // The statements prepared and the first pages read, on both.
    mede(quatro);
    mede(grande);
    std::vector<double> nossos, ancoras, razoes;
    for (auto _ : state) {
        for (int r = 0; r < 9; ++r) {
            double nosso = 0, ancora = 0;
            if (r % 2) {
                ancora = mede(quatro);
                nosso = mede(grande);
            } else {
                nosso = mede(grande);
                ancora = mede(quatro);
            }
            nossos.push_back(nosso);
            ancoras.push_back(ancora);
            razoes.push_back(nosso / ancora);
        }
    }
    auto mediana = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["ours_ms"] = mediana(nossos);
    state.counters["anchor_ms"] = mediana(ancoras);
    state.counters["ratio"] = mediana(razoes);
    state.counters["ours_page_reads"] = mediana(lidas[&grande]);
    state.counters["ours_page_fetches"] = mediana(buscadas[&grande]);
    state.counters["anchor_page_reads"] = mediana(lidas[&quatro]);
    state.counters["anchor_page_fetches"] = mediana(buscadas[&quatro]);
    grande.norvik.reset();
    grande.produtos.reset();
    quatro.usa();
}
BENCHMARK(BM_CodigosAleatorios)->Arg(4)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same 10,000 rows through the import and through isql-fb in one transaction.
void BM_ImportacaoIBPT(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("ibpt.csv"));
    const QString sql = dir.filePath(QStringLiteral("ibpt.sql"));
    {
        QFile c(csv), s(sql);
        c.open(QIODevice::WriteOnly);
        s.open(QIODevice::WriteOnly);
        c.write("codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
                "vigenciafim;chave;versao;fonte\r\n");
        s.write("set transaction;\n");
        for (int i = 0; i < 10000; ++i) {
            const QByteArray codigo = QByteArray::number(10000000 + i);
            c.write(codigo + ";;0;DESCRICAO DO ITEM " + QByteArray::number(i) + ";13,45;15,45;18,00;0;01/07/2026;31/12/2026;"
                    "A1B2C3;26.1.A;IBPT\r\n");
            s.write("insert into ncm (codigo, excecao, tabela, aliq_nacional, aliq_importacao, aliq_estadual, aliq_municipal, "
                    "descricao) values ('" + codigo + "', 0, 0, 13.45, 15.45, 18, 0, 'DESCRICAO DO ITEM "
                    + QByteArray::number(i) + "');\n");
        }
        s.write("commit;\n");
    }
    double programa = 0, isql = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Base b(false);
        usa(b);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const ResultadoImportacaoNCM r = ImportaArquivoNCM(csv);
        programa += double(t.nsecsElapsed());
        if (r.importados != 10000)
            state.SkipWithError("import incomplete");
        state.PauseTiming();
        b.conn.Close();
        gConexaoBD = nullptr;
        QProcess p;
        t.start();
        p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-i"), sql, b.conn.Database});
        p.waitForFinished(120000);
        isql += double(t.nsecsElapsed());
        b.conn.Open();
        state.ResumeTiming();
    }
    state.counters["razao"] = isql > 0 ? programa / isql : 0;
}
BENCHMARK(BM_ImportacaoIBPT)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
