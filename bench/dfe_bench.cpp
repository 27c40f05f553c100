// Writing and reading back a 50-item fiscal document's worth of fields: the generator and the
// reader must stay far below the cost of signing and sending a document.
#include "dfe/fdocGerador.h"
#include "dfe/fdocLeitor.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

// Builds a fiscal XML document in memory with TGerador, reads selected fields back with TLeitor,
// and times the writing, the reading and the two together. The XML string is all that passes
// between the two sides, so the group and field names used by the reader must match those the
// writer emits. Writer and reader are constructed afresh for each document, so their setup is part
// of the measured time.
constexpr int kItens = 50;

// Groups are opened and closed by hand: a name starting with "/" closes one, so each opening needs
// its counterpart in reverse order before the text is taken at the end.
QString escreveDocumento()
{
    TGerador g;
    g.wGrupo(QStringLiteral("CFe"));
    g.wGrupo(QStringLiteral("infCFe versaoDadosEnt=\"0.07\""));
    g.wGrupo(QStringLiteral("ide"));
    g.wCampo(tcStr, "B02", "CNPJ", 14, 14, 1, QStringLiteral("11222333000181"));
    // The filler is exactly 344 characters because the minimum and maximum lengths passed are both
    // 344.
    g.wCampo(tcStr, "B03", "signAC", 344, 344, 1, QString(344, QLatin1Char('S')));
    g.wCampo(tcInt, "B04", "numeroCaixa", 3, 3, 1, 1);
    g.wCampo(tcDatCFe, "B09", "dEmi", 8, 8, 1, QDate(2016, 5, 10));
    g.wCampo(tcHorCFe, "B10", "hEmi", 6, 6, 1, QTime(10, 20, 30));
    g.wGrupo(QStringLiteral("/ide"));
    g.wGrupo(QStringLiteral("emit"));
    g.wCampo(tcStr, "C02", "CNPJ", 14, 14, 1, QStringLiteral("11222333000181"));
    g.wCampo(tcStr, "C03", "xNome", 1, 60, 1, QStringLiteral("Mercado São João & Filhos Ltda"));
    g.wCampo(tcStr, "C12", "IE", 2, 14, 1, QStringLiteral("110042490114"));
    g.wGrupo(QStringLiteral("/emit"));
    for (int i = 1; i <= kItens; ++i) {
        g.wGrupo(QStringLiteral("det nItem=\"%1\"").arg(i));
        g.wGrupo(QStringLiteral("prod"));
        // Zero-padding to four digits keeps the code at 13 characters for each item: i = 7 gives
        // 7891000000007.
        g.wCampo(tcStr, "I02", "cProd", 1, 60, 1, QStringLiteral("789100000%1").arg(i, 4, 10, QLatin1Char('0')));
        g.wCampo(tcStr, "I03", "cEAN", 0, 14, 0, QStringLiteral("7891000053508"));
        g.wCampo(tcStr, "I04", "xProd", 1, 120, 1, QStringLiteral("Produto número %1 <pacote>").arg(i));
        g.wCampo(tcStr, "I05", "NCM", 2, 8, 0, QStringLiteral("22021000"));
        g.wCampo(tcEsp, "I06", "CFOP", 4, 4, 1, QStringLiteral("5102"));
        g.wCampo(tcStr, "I07", "uCom", 1, 6, 1, QStringLiteral("UN"));
        g.wCampo(tcDe4, "I08", "qCom", 5, 15, 1, 1.5 + i);
        g.wCampo(tcDe2, "I09", "vUnCom", 3, 15, 1, 2.99 * i);
        g.wCampo(tcStr, "I11", "indRegra", 1, 1, 1, QStringLiteral("A"));
        // The discount cycles through 0.1, 0.2 and 0, so items 3, 6, 9 and so on pass a zero value
        // to an optional field.
        g.wCampo(tcDe2, "I12", "vDesc", 3, 15, 0, 0.1 * (i % 3));
        g.wGrupo(QStringLiteral("/prod"));
        g.wGrupo(QStringLiteral("imposto"));
        g.wCampo(tcDe2, "M02", "vItem12741", 3, 15, 0, 0.37 * i);
        g.wGrupo(QStringLiteral("ICMS"));
        g.wGrupo(QStringLiteral("ICMS00"));
        g.wCampo(tcInt, "N06", "Orig", 1, 1, 1, 0);
        g.wCampo(tcStr, "N07", "CST", 2, 2, 1, QStringLiteral("00"));
        g.wCampo(tcDe2, "N08", "pICMS", 3, 5, 1, 18.0);
        g.wGrupo(QStringLiteral("/ICMS00"));
        g.wGrupo(QStringLiteral("/ICMS"));
        g.wGrupo(QStringLiteral("/imposto"));
        g.wGrupo(QStringLiteral("/det"));
    }
    g.wGrupo(QStringLiteral("total"));
    g.wCampo(tcDe2, "W11", "vCFeLei12741", 3, 15, 0, 12.34);
    g.wGrupo(QStringLiteral("/total"));
    g.wGrupo(QStringLiteral("/infCFe"));
    g.wGrupo(QStringLiteral("/CFe"));
    return g.ArquivoFormatoXML();
}

// Numbers and text lengths are added into one result, so each read contributes to the value the
// benchmark keeps alive.
double leDocumento(const QString &xml)
{
    TLeitor l;
    l.setArquivo(xml);
    double soma = 0;
    l.rExtrai(1, QStringLiteral("infCFe"));
    soma += l.rCampo(tcInt, "numeroCaixa").toDouble();
    l.rExtrai(2, QStringLiteral("emit"));
    soma += l.rCampo(tcStr, "xNome").toString().size();
    // The condition both selects the i-th det and ends the loop: with 50 items, the request for
    // number 51 comes back empty. It must run before the reads below, which name a field but no
    // group.
    for (int i = 1; !l.rExtrai(2, QStringLiteral("det"), QString(), i).isEmpty(); ++i) {
        soma += l.rAtributo(QStringLiteral("nItem")).toString().toInt();
        soma += l.rCampo(tcStr, "cProd").toString().size();
        soma += l.rCampo(tcStr, "xProd").toString().size();
        soma += l.rCampo(tcEsp, "CFOP").toString().size();
        soma += l.rCampo(tcDe4, "qCom").toDouble();
        soma += l.rCampo(tcDe2, "vUnCom").toDouble();
        soma += l.rCampo(tcDe2, "vDesc").toDouble();
        soma += l.rCampo(tcDe2, "vItem12741").toDouble();
        soma += l.rCampo(tcInt, "Orig").toDouble();
        soma += l.rCampo(tcDe2, "pICMS").toDouble();
    }
    return soma;
}

void BM_Escreve50Itens(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(escreveDocumento());
}
BENCHMARK(BM_Escreve50Itens)->Unit(benchmark::kMicrosecond);

void BM_Le50Itens(benchmark::State &state)
{
    // Built once outside the timed loop, so only reading is measured.
    const QString xml = escreveDocumento();
    for (auto _ : state)
        benchmark::DoNotOptimize(leDocumento(xml));
}
BENCHMARK(BM_Le50Itens)->Unit(benchmark::kMicrosecond);

void BM_EscreveELe50Itens(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(leDocumento(escreveDocumento()));
}
BENCHMARK(BM_EscreveELe50Itens)->Unit(benchmark::kMicrosecond);

} // namespace

// Expands to the definition of main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
