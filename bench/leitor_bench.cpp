// The shared XML reader's item walk: reading items 1, 2, 3 ... of a group costs the same per item
// at 50, 500 and 5,000 items, with end tags and with repeated start tags that have none. The
// counters "razao_N" are the time per item at N items over the time per item at 50, in one run
// (1 is linear; 10 would be quadratic at 500).
#include "BenchTempo.h"
#include "dfe/fdocLeitor.h"

#include <benchmark/benchmark.h>

namespace {

// With end tags: the payment group of a CF-e. Without: the same start tag repeated, each item
// found where the walk steps past the tag's length (the case that once took seconds).
QString grupo(int itens, bool fechados)
{
    if (!fechados)
        return QStringLiteral("<MP>").repeated(itens);
    QString s = QStringLiteral("<pgto>");
    for (int i = 1; i <= itens; ++i)
        s += QStringLiteral("<MP><cMP>01</cMP><vMP>%1.00</vMP></MP>").arg(i);
    s += QStringLiteral("<vTroco>0.00</vTroco></pgto>");
    return s;
}

// Walks the items until the reader finds no more, as the CF-e and NF-e readers do.
int percorre(const QString &xml)
{
    TLeitor l;
    l.setArquivo(xml);
    int nivel = 1;
    if (xml.startsWith(QStringLiteral("<pgto>"))) {
        l.rExtrai(1, QStringLiteral("pgto"));
        nivel = 2;
    }
    int n = 0;
    while (!l.rExtrai(nivel, QStringLiteral("MP"), QString(), n + 1).isEmpty()) {
        benchmark::DoNotOptimize(l.rCampo(tcStr, QStringLiteral("cMP")));
        ++n;
    }
    return n;
}

void mede(benchmark::State &state, bool fechados)
{
    const int tamanhos[] = {50, 500, 5000};
    QString docs[3];
    for (int i = 0; i < 3; ++i)
        docs[i] = grupo(tamanhos[i], fechados);
    double porItem[3] = {};
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            int lidos = 0;
            const int vezes = tamanhos[i] >= 5000 ? 1 : 5;
            porItem[i] = benchtempo::minimoMs([&] { lidos = percorre(docs[i]); }, vezes) / tamanhos[i];
            if (lidos != tamanhos[i])
                state.SkipWithError("the walk read a different number of items");
        }
    }
    state.counters["us_por_item_50"] = porItem[0] * 1000;
    state.counters["us_por_item_5000"] = porItem[2] * 1000;
    state.counters["razao_500"] = porItem[1] / porItem[0];
    state.counters["razao_5000"] = porItem[2] / porItem[0];
}

void BM_LeitorItensFechados(benchmark::State &state) { mede(state, true); }
BENCHMARK(BM_LeitorItensFechados)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LeitorItensSemFecho(benchmark::State &state) { mede(state, false); }
BENCHMARK(BM_LeitorItensSemFecho)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
