// Writing an NF-e of 990 items (the layout's maximum) against one of 50: the writer must stay
// linear in the number of items. Report the ratio of the two times from one run.
#include "nfe/model/fdocNFe.h"
#include "nfe/xml/fdocNFeW.h"

#include <benchmark/benchmark.h>

namespace {

void montar(TNFe &n, int itens)
{
    n.infNFe.setVersao(3.10);
    n.Ide.cUF = 35;
    n.Ide.cNF = 12345678;
    n.Ide.natOp = QStringLiteral("VENDA");
    n.Ide.modelo = 55;
    n.Ide.serie = 1;
    n.Ide.nNF = 1;
    n.Ide.dEmi = QDateTime(QDate(2016, 3, 1), QTime(10, 20, 30));
    n.Ide.cMunFG = 3550308;
    n.Ide.verProc = QStringLiteral("1");
    n.Emit.CNPJCPF = QStringLiteral("11222333000181");
    n.Emit.xNome = QStringLiteral("Mercado São João Ltda");
    n.Emit.EnderEmit.xLgr = QStringLiteral("Rua das Flores");
    n.Emit.EnderEmit.nro = QStringLiteral("12");
    n.Emit.EnderEmit.xBairro = QStringLiteral("Centro");
    n.Emit.EnderEmit.cMun = 3550308;
    n.Emit.EnderEmit.xMun = QStringLiteral("São Paulo");
    n.Emit.EnderEmit.UF = QStringLiteral("SP");
    n.Emit.EnderEmit.CEP = 1001000;
    n.Emit.IE = QStringLiteral("110042490114");
    for (int i = 0; i < itens; ++i) {
        TDetCollectionItem &d = n.Det.Add();
        d.Prod.nItem = i + 1;
        d.Prod.cProd = QString::number(1000 + i);
        d.Prod.xProd = QStringLiteral("Produto de teste número %1").arg(i);
        d.Prod.NCM = QStringLiteral("10063021");
        d.Prod.CFOP = QStringLiteral("5102");
        d.Prod.uCom = d.Prod.uTrib = QStringLiteral("UN");
        d.Prod.qCom = d.Prod.qTrib = Currency(2);
        d.Prod.vUnCom = d.Prod.vUnTrib = 5.25;
        d.Prod.vProd = Currency::fromDouble(10.5);
        d.Imposto.ICMS.vBC = Currency::fromDouble(10.5);
        d.Imposto.ICMS.pICMS = Currency(18);
        d.Imposto.ICMS.vICMS = Currency::fromDouble(1.89);
        d.Imposto.PIS.vBC = Currency::fromDouble(10.5);
        d.Imposto.PIS.pPIS = Currency::fromDouble(1.65);
        d.Imposto.COFINS.vBC = Currency::fromDouble(10.5);
        d.Imposto.COFINS.pCOFINS = Currency::fromDouble(7.6);
    }
}

void BM_GerarXml(benchmark::State &state)
{
    TNFe n;
    montar(n, int(state.range(0)));
    TNFeW w(n);
    for (auto _ : state) {
        w.GerarXml();
        benchmark::DoNotOptimize(w.Gerador().ArquivoFormatoXML().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GerarXml)->Arg(50)->Arg(990)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
