// An order of 20 and of 100 items on a fresh embedded database: the items through
// InsereItemCupom, then the stock walk of the order. The counter "transacoes" is the number of
// transactions that wrote the walk's rows.
#include "data/DbSchema.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/EstoquePedido.h"
#include "data/Library.h"
#include "data/SqlQuery.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <vector>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Times three jobs on one shared embedded database: adding items to an order, walking an order's
// stock, and importing an order file with an overlong header. banco() builds the database, the
// global settings and the two data modules on its first call, before the timed loop starts, and
// the benchmarks reuse them, so orders pile up from one to the next. The first two call novoPedido
// and then insere, which adds to the order that is open at the time. The third takes its own times
// with a steady clock and reports them as counters.
constexpr int kProdutos = 100;

// dir is declared before conn because members are destroyed in reverse order: the connection goes
// first, then the directory that holds its database file.
struct BenchPedido
{
    QTemporaryDir dir;
    FbConnection conn;
    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmProdutos> produtos;

    BenchPedido()
    {
        conn.Database = dir.filePath(QStringLiteral("pedido.fdb"));
        conn.CreateDatabase();
        DbSchema::applySchema(conn, QStringLiteral(PALMETRA_SOURCE_DIR "/db"));
        gConexaoBD = &conn;
        gIDEmpresa = 1;
        gModoDocumento = 2;
        gEstoqueNegativo = QStringLiteral("N");
        gPermitirValorNegativo = QStringLiteral("N");
        gAtualizarPreco = QStringLiteral("N");
        gNumPedSeq = QStringLiteral("N");
        gControlarEstComp = QStringLiteral("N");
        conn.ExecuteDirect(QStringLiteral("insert into contato (id, nome, ativo) values (1, 'CONSUMIDOR', 'T')"));
        conn.ExecuteDirect(QStringLiteral("insert into config (id_empresa, cliente_padrao, vendedor_padrao, "
                                          "classifica_padrao, classifica_nfce) values (1, 1, 1, 20, 20)"));
        conn.ExecuteDirect(QStringLiteral("insert into classificacao (id, descricao, tipo, tipo_movimento, modelo, "
                                          "apropriar_icms_ap) values (20, 'VENDA', 0, 1, '59', 'N')"));
        // The bound of 100 is written into the SQL and has to match kProdutos, because insere asks
        // for the ids 1 to kProdutos.
        conn.ExecuteDirect(QStringLiteral(
            "execute block as declare i integer = 1; begin while (i <= 100) do begin"
            " insert into produtos (id, descricao, ean13, estoque, preco_venda, preco_compra, cst_interno,"
            " aliquota_icms, controlar_estoque) values (:i, 'P' || :i, :i, 1000000, 10, 5, '000', 18, 'S');"
            " insert into estoque (id, idempresa, idproduto, quantidade) values (:i, 1, :i, 1000000);"
            " i = i + 1; end end"));
        // Created after the seeding above, so those rows leave no trace in it. A trigger notes
        // current_transaction once per row inserted or updated, which is why the reading query
        // needs distinct. This extra insert is part of the measured times. arg fills both places
        // of %1: "estoque" gives the trigger anota_estoque on estoque.
        conn.ExecuteDirect(QStringLiteral("create table transacoes (t bigint)"));
        for (const char *t : {"estoque", "produtos", "movimento_est"})
            conn.ExecuteDirect(QStringLiteral("create trigger anota_%1 for %1 after insert or update as begin "
                                              "insert into transacoes (t) values (current_transaction); end")
                                   .arg(QLatin1String(t)));
        // The modules come last, once gConexaoBD points at the connection and the config row of
        // company 1, which Dados_Config(1) asks for, has been inserted.
        norvik = std::make_unique<TDmNorvik>();
        DmNorvik = norvik.get();
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
        norvik->Dados_Config(1);
    }
    // Runs at program exit, as banco() holds the object in a static. The modules go in the reverse
    // order of their creation while conn still exists, and the global pointer is cleared before
    // conn is destroyed with the members.
    ~BenchPedido()
    {
        produtos.reset();
        norvik.reset();
        gConexaoBD = nullptr;
    }

    // Throws when the order cannot be opened, so that no benchmark goes on to time items without
    // one.
    void novoPedido()
    {
        norvik->Dados_Pedido(0, 0);
        QString msg;
        if (!norvik->IncluirCupomExecute(msg, false, false))
            throw std::runtime_error("order not opened");
        // The items are appended to the order's open item list, as the sale screen keeps it.
        norvik->Dados_PedidoItens(norvik->CdsPedidos.FieldByName(QStringLiteral("ID")).AsInteger());
    }
    // The product is loaded before each insertion. Ids wrap after kProdutos: i = 0 takes product
    // 1, i = 99 product 100 and i = 100 product 1 again, so orders of 20 and 100 items hold no
    // product twice.
    void insere(int itens)
    {
        for (int i = 0; i < itens; ++i) {
            produtos->Dados_Produto(i % kProdutos + 1);
            if (!norvik->InsereItemCupom(1, 0, 0, false))
                throw std::runtime_error("item refused");
        }
    }
    // Returns the first column of the first row. The query must yield a row, as a count does even
    // on an empty table.
    double valor(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.Fields().front()->AsFloat();
    }
};

BenchPedido &banco()
{
    static BenchPedido b;
    return b;
}

// Each iteration gets a new, empty order while the clock is paused, so the cost of an insertion is
// measured for lists growing from 0 to itens and not on top of earlier iterations.
void BM_InsereItemCupom(benchmark::State &state)
{
    BenchPedido &b = banco();
    const int itens = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        b.novoPedido();
        state.ResumeTiming();
        b.insere(itens);
    }
    state.counters["itens"] = itens;
}
BENCHMARK(BM_InsereItemCupom)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MovimentaEstoque(benchmark::State &state)
{
    BenchPedido &b = banco();
    const int itens = int(state.range(0));
    b.novoPedido();
    b.insere(itens);
    // Loads the items back by the order's ID. The order is filled once, and every iteration walks
    // this same list.
    b.norvik->Dados_PedidoItens(b.norvik->CdsPedidos.FieldByName(QStringLiteral("ID")).AsInteger());
    double transacoes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Drops what the triggers noted during the insertions or the previous walk, so that the
        // count below covers one walk alone.
        b.conn.ExecuteDirect(QStringLiteral("delete from transacoes"));
        state.ResumeTiming();
        if (!MovimentaEstoquePedido(0, b.norvik->CdsPedidoItens))
            throw std::runtime_error("walk failed");
        state.PauseTiming();
        // Twenty items written in one transaction count as 1, and in a transaction each as 20. The
        // counter keeps the last iteration's value.
        transacoes = b.valor(QStringLiteral("select count(distinct t) from transacoes"));
        state.ResumeTiming();
    }
    state.counters["itens"] = itens;
    state.counters["transacoes"] = transacoes;
}
BENCHMARK(BM_MovimentaEstoque)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);

// An order file whose header line carries a million fields after its 37 against the same file
// with a plain header plus one split of the long line (the least any reader of it does), in
// rounds that alternate the two; the ratio is the median of the rounds'. A header read field by
// field over the whole line grows with fields x fields read.
QByteArray cabecalho(int numero, const QByteArray &resto)
{
    return "|N|000|" + QByteArray::number(numero).rightJustified(10, '0')
           + "|17/12/2026|17/12/2026 10:30:00|30.00|0.00|0.00|0.00|30.00|RUA A|10||CENTRO|SAO PAULO|SP|01000-000|"
             "JOSE DA SILVA|12345678909||VENDA|0|0|0|0|0|0|0|0|0|0|9|0|0|0|59|"
           + resto + "\r\n";
}

void BM_ArquivoPedidoCabecalhoLongo(benchmark::State &state)
{
    BenchPedido &b = banco();
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("pedido.txt"));
    QByteArray extra;
    extra.reserve(2000000);
    for (int i = 0; i < 1000000; ++i)
        extra += "x|";
    int numero = 1;
    // Writes the file and empties the order, item and payment data before the clock starts, so ms
    // covers the import call alone. Closing the file first puts its buffered bytes on disk for the
    // reader.
    auto importa = [&](const QByteArray &linha) {
        QFile f(arquivo);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(linha);
        f.close();
        b.norvik->Dados_Pedido(0, 0);
        b.norvik->Dados_PedidoItens(0);
        b.norvik->Dados_PedidoFP(0, false);
        TDmNorvik::ImportacaoPedido r;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = b.norvik->CarregaDadosClientDataSet(arquivo, &r);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!ok || r.Pedidos.size() != 1)
            throw std::runtime_error("order file not imported: " + r.Erro.toStdString());
        return ms;
    };
    std::vector<double> nossos, ancoras, razoes;
    for (auto _ : state) {
        for (int rodada = 0; rodada < 5; ++rodada) {
            double nosso = 0, ancora = 0;
            auto ours = [&] { nosso = importa(cabecalho(numero++, extra)); };
            // The long line is built before t0, so only its conversion and split count. It splits
            // into 37 + 1,000,000 + 1 = 1,000,038 fields, the last being the line end. The import
            // of a plain header is then added.
            auto anchor = [&] {
                const QByteArray longa = cabecalho(numero++, extra);
                const auto t0 = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(QString::fromLatin1(longa).split(QLatin1Char('|')).size());
                ancora = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                ancora += importa(cabecalho(numero++, QByteArray()));
            };
            // Rounds 0, 2 and 4 start with the long header and rounds 1 and 3 with the anchor, so
            // neither side always gains from running second.
            if (rodada % 2) {
                anchor();
                ours();
            } else {
                ours();
                anchor();
            }
            nossos.push_back(nosso);
            ancoras.push_back(ancora);
            razoes.push_back(nosso / ancora);
        }
    }
    // Takes its vector by value, so sorting leaves the caller's order alone. With five rounds it
    // returns index 2, the third smallest.
    auto mediana = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["ours_ms"] = mediana(nossos);
    state.counters["anchor_ms"] = mediana(ancoras);
    state.counters["ratio"] = mediana(razoes);
}
BENCHMARK(BM_ArquivoPedidoCabecalhoLongo)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
