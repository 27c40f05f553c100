// The data layer under load: 1,000 inserts through the commit routine, and opening a
// 10,000-row dataset. Each run builds its own embedded database from db/ in a temporary folder.
#include "data/ClientDataSet.h"
#include "data/DbSchema.h"
#include "data/Library.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct BenchDatabase
{
    QTemporaryDir dir;
    FbConnection conn;

    BenchDatabase()
    {
        conn.Database = dir.filePath(QStringLiteral("bench.fdb"));
        conn.CreateDatabase();
        DbSchema::applySchema(conn, QStringLiteral(PALMETRA_SOURCE_DIR "/db"));
        conn.ExecuteDirect(QStringLiteral(
            "create table BENCH (ID integer not null primary key, NOME varchar(40), VALOR double precision,"
            " DATA timestamp)"));
        conn.ExecuteDirect(QStringLiteral("create generator BENCH_ID"));
        conn.ExecuteDirect(QStringLiteral(
            "execute block as declare i integer = 0; begin while (i < 10000) do begin"
            " insert into BENCH values (gen_id(BENCH_ID, 1), 'nome ' || :i, :i * 1.5, current_timestamp);"
            " i = i + 1; end end"));
        gConexaoBD = &conn;
    }
    ~BenchDatabase() { gConexaoBD = nullptr; }
};

BenchDatabase &database()
{
    static BenchDatabase db;
    return db;
}

// Keys taken in one step (as an import would); the per-row generator call of a new-row handler
// is measured apart below.
void BM_GravaDataSet1000Inserts(benchmark::State &state)
{
    database();
    static int next = 1000000;
    for (auto _ : state) {
        state.PauseTiming();
        ClientDataSet ds;
        ds.setSQL(QStringLiteral("select * from bench where id < 0"));
        ds.OnGetTableName = [] { return QStringLiteral("BENCH"); };
        ds.Open();
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            ds.Append();
            ds.FieldByName("ID").setAsInteger(++next);
            ds.FieldByName("NOME").setAsString(QStringLiteral("novo"));
            ds.FieldByName("VALOR").setAsFloat(i * 0.25);
            ds.Post();
        }
        if (!GravaDataSet(ds))
            state.SkipWithError("GravaDataSet failed");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GravaDataSet1000Inserts)->Unit(benchmark::kMillisecond);

void BM_GeraIDTabela(benchmark::State &state)
{
    database();
    for (auto _ : state)
        benchmark::DoNotOptimize(GeraIDTabela(QStringLiteral("BENCH")));
}
BENCHMARK(BM_GeraIDTabela)->Unit(benchmark::kMicrosecond);

void BM_Open10000Rows(benchmark::State &state)
{
    database();
    for (auto _ : state) {
        ClientDataSet ds;
        ds.setSQL(QStringLiteral("select first 10000 * from bench order by id"));
        ds.Open();
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Open10000Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;   // through main: the Firebird client owns SIGTERM
}
