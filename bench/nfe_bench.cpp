// Writing and reading an NF-e of 990 items (the layout's maximum) against one of 50: both must
// stay linear in the number of items (report the ratio of the two times from one run). Then the
// collection's signing (QR code, final check) and validation of a 5-item NFC-e against the
// security layer's bare signing and validation of the same document.
#include "nfe/model/VURiNFeNotasFiscais.h"
#include "nfe/model/fdocNFe.h"
#include "nfe/ws/VURiNFe.h"
#include "nfe/xml/fdocNFeR.h"
#include "nfe/xml/fdocNFeW.h"
#include "testing/TestPki.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <benchmark/benchmark.h>

namespace {

// Appends to n.Det without emptying it and sets no totals or payment, so it needs a newly built
// TNFe, and a caller that wants totals sets them itself, as nota() does. Items differ only in
// number, code and description, so the text per item stays nearly constant and times at different
// counts can be compared.
void montar(TNFe &n, int itens)
{
    n.infNFe.setVersao(3.10);
    n.Ide.cUF = 35;
    n.Ide.cNF = 12345678;
    n.Ide.natOp = QStringLiteral("VENDA");
    n.Ide.modelo = 55;
    n.Ide.serie = 1;
    n.Ide.nNF = 1;
    // A fixed date rather than the current one keeps the generated text the same from run to run.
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
        // Item numbers start at 1 while i starts at 0: with 990 items they run from 1 to 990, and
        // the codes from 1000 to 1989.
        d.Prod.nItem = i + 1;
        d.Prod.cProd = QString::number(1000 + i);
        d.Prod.xProd = QStringLiteral("Produto de teste número %1").arg(i);
        d.Prod.NCM = QStringLiteral("10063021");
        d.Prod.CFOP = QStringLiteral("5102");
        d.Prod.uCom = d.Prod.uTrib = QStringLiteral("UN");
        d.Prod.qCom = d.Prod.qTrib = Currency(2);
        d.Prod.vUnCom = d.Prod.vUnTrib = 5.25;
        // The amounts are worked out by hand and must agree: 2 units at 5.25 give 10.50, and 18%
        // of 10.50 is the 1.89 of vICMS. Changing the quantity or price means changing these and
        // the totals in nota().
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

// The document and its writer are built before the loop, so only GerarXml is timed.
void BM_GerarXml(benchmark::State &state)
{
    TNFe n;
    montar(n, int(state.range(0)));
    TNFeW w(n);
    for (auto _ : state) {
        w.GerarXml();
        benchmark::DoNotOptimize(w.Gerador().ArquivoFormatoXML().size());
    }
    // Reported as items per second, which stays level from 50 to 990 if writing is linear. In time
    // per iteration, linear means a ratio of about 990 / 50 = 19.8.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GerarXml)->Arg(50)->Arg(990)->Unit(benchmark::kMillisecond);

// The text to be read comes from the writer, once and outside the timing, so a change in what the
// writer emits also changes what this measures.
void BM_LerXml(benchmark::State &state)
{
    TNFe n;
    montar(n, int(state.range(0)));
    TNFeW w(n);
    w.GerarXml();
    const QString xml = w.Gerador().ArquivoFormatoXML();
    for (auto _ : state) {
        // A new target for each pass, so no pass begins with the items of the one before. Building
        // and destroying it are part of the measured time.
        TNFe lido;
        TNFeR r(lido);
        r.Leitor().setArquivo(xml);
        r.LerXml();
        benchmark::DoNotOptimize(lido.Det.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LerXml)->Arg(50)->Arg(990)->Unit(benchmark::kMillisecond);

// The 990-item document read and written against libxml2 parsing the same text into its tree
// and dumping that tree, in rounds that alternate the two (each side the least of three runs);
// the ratios are the medians of the rounds'.
double minimoMs(const std::function<void()> &f)
{
    // Larger than any real duration, so the first run always replaces it.
    double melhor = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        melhor = std::min(melhor, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return melhor;
}

// Takes a copy, so sorting leaves the caller's rounds in order. The vector must not be empty; with
// the seven rounds used here the result is element 3 of the sorted values, and an even count would
// give the upper of the two middle ones.
double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_XmlContraLibxml2(benchmark::State &state)
{
    TNFe n;
    montar(n, 990);
    TNFeW w(n);
    w.GerarXml();
    const QString xml = w.Gerador().ArquivoFormatoXML();
    // Converted once, outside the timing: libxml2 parses UTF-8 bytes while our reader takes the
    // QString, and neither side pays for the conversion.
    const QByteArray utf8 = xml.toUtf8();
    // This tree serves only the writing anchor, which dumps it again and again; it must outlive
    // all rounds and is freed after them.
    xmlDocPtr arvore = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    auto ler = [&] {
        TNFe lido;
        TNFeR r(lido);
        r.Leitor().setArquivo(xml);
        r.LerXml();
        benchmark::DoNotOptimize(lido.Det.Count());
    };
    auto lerLibxml2 = [&] {
        // Parsing and freeing are timed together, as the reader's side also includes destroying
        // its TNFe.
        xmlDocPtr d = xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        benchmark::DoNotOptimize(d);
        xmlFreeDoc(d);
    };
    auto escrever = [&] {
        w.GerarXml();
        benchmark::DoNotOptimize(w.Gerador().ArquivoFormatoXML().size());
    };
    auto escreverLibxml2 = [&] {
        xmlChar *texto = nullptr;
        int tamanho = 0;
        // libxml2 allocates a new buffer on each call and leaves it to the caller, so without the
        // xmlFree every run would leak a whole document.
        xmlDocDumpMemoryEnc(arvore, &texto, &tamanho, "UTF-8");
        benchmark::DoNotOptimize(tamanho);
        xmlFree(texto);
    };
    std::vector<double> leitura, leituraAncora, escrita, escritaAncora, razaoLeitura, razaoEscrita;
    for (auto _ : state) {
        for (int r = 0; r < 7; ++r) {
            double l = 0, la = 0, e = 0, ea = 0;
            // Even rounds run ours first and odd rounds the anchor, so a drift in machine speed or
            // cache state does not always favour the same side.
            if (r % 2) {
                la = minimoMs(lerLibxml2);
                l = minimoMs(ler);
                ea = minimoMs(escreverLibxml2);
                e = minimoMs(escrever);
            } else {
                l = minimoMs(ler);
                la = minimoMs(lerLibxml2);
                e = minimoMs(escrever);
                ea = minimoMs(escreverLibxml2);
            }
            leitura.push_back(l);
            leituraAncora.push_back(la);
            escrita.push_back(e);
            escritaAncora.push_back(ea);
            // Each ratio pairs times from the same round, so a slow spell touches both. The median
            // of these need not equal read_ms / read_anchor_ms, whose medians may come from
            // different rounds.
            razaoLeitura.push_back(l / la);
            razaoEscrita.push_back(e / ea);
        }
    }
    xmlFreeDoc(arvore);
    state.counters["read_ms"] = mediana(leitura);
    state.counters["read_anchor_ms"] = mediana(leituraAncora);
    state.counters["read_ratio"] = mediana(razaoLeitura);
    state.counters["write_ms"] = mediana(escrita);
    state.counters["write_anchor_ms"] = mediana(escritaAncora);
    state.counters["write_ratio"] = mediana(razaoEscrita);
    state.counters["xml_bytes"] = double(utf8.size());
}
// One iteration is enough, since the body repeats by itself: 7 rounds of 3 runs make 21 runs of
// each side.
BENCHMARK(BM_XmlContraLibxml2)->Unit(benchmark::kMillisecond)->Iterations(1);

// One component signing with the test PKI; the NFC-e has five items.
struct Assinatura {
    // Must stay declared before pki, whose initialiser uses its path; members are destroyed in
    // reverse, so the folder is also removed last.
    QTemporaryDir dir;
    TestPki pki{dir.path() + QStringLiteral("/pki")};
    TVURiNFe nfe;
    // The same date and time that montar gives to dEmi.
    FixedDFeClock relogio{QDateTime(QDate(2016, 3, 1), QTime(10, 20, 30)), -3 * 3600};

    Assinatura()
    {
        nfe.setClock(relogio);
        TConfiguracoesNFe &c = nfe.Configuracoes();
        c.Geral().setSSLLib(libCapicomSoapHTTP);
        c.Geral().setModeloDF(moNFCe);
        c.Geral().setIdCSC(QStringLiteral("1"));
        c.Geral().setCSC(QStringLiteral("A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6"));
        c.WebServices().setUF(QStringLiteral("SP"));
        c.WebServices().setAmbiente(taHomologacao);
        c.WebServices().TimeZoneConf() = TTimeZoneConf(relogio);
        c.Certificados().setArquivoPFX(pki.cliente().pfx);
        c.Certificados().setSenha(TestPki::senha());
        c.Certificados().setArquivoCAs(pki.caPem());
        c.Arquivos().setPathSchemas(QStringLiteral(PALMETRA_SCHEMAS_DIR));
        c.Arquivos().setSalvar(false);
        // The certificate, the authorities and the schema are read once here, so that the loops
        // below (and a callgrind count of them) hold only the work of each document.
        NotaFiscal &nf = nota();
        nf.Assinar();
        nf.Validar();
        QString erro;
        // The direct route is also run once, with the arguments BM_SegurancaAssinarValidar uses,
        // so neither benchmark carries a first-use cost the other has already paid.
        nfe.SSL().Validar(nfe.SSL().Assinar(nf.GerarXML(), QStringLiteral("NFe"), QStringLiteral("infNFe")),
                          QStringLiteral(PALMETRA_SCHEMAS_DIR "/nfe_v3.10.xsd"), erro);
    }

    // Empties the collection first, so it holds a single note after each call; a reference from an
    // earlier call must not be used again. montar fills in model 55, and the fields after it turn
    // the note into an NFC-e.
    NotaFiscal &nota()
    {
        nfe.NotasFiscais().Clear();
        NotaFiscal &nf = nfe.NotasFiscais().Add();
        TNFe &n = nf.NFe();
        montar(n, 5);
        n.Ide.modelo = 65;
        n.Ide.tpImp = tiNFCe;
        n.Ide.tpAmb = taHomologacao;
        n.Ide.indFinal = cfConsumidorFinal;
        n.Ide.indPres = pcPresencial;
        // 5 items of 10.50 make 52.50, and the payment below is the same amount. The 5 passed to
        // montar and these three values must change together.
        n.Total.ICMSTot.vProd = Currency::fromDouble(52.5);
        n.Total.ICMSTot.vNF = Currency::fromDouble(52.5);
        TpagCollectionItem &p = n.pag.Add();
        p.vPag = Currency::fromDouble(52.5);
        return nf;
    }

    // Built on the first call, so the test PKI is created only when a signing benchmark runs, and
    // both then share one configured component.
    static Assinatura &instancia()
    {
        static Assinatura a;
        return a;
    }
};

// The note is built once and signed anew in each iteration; Assinar comes first so that Validar
// checks the signature just made.
void BM_ColecaoAssinarValidar(benchmark::State &state)
{
    Assinatura &a = Assinatura::instancia();
    NotaFiscal &nf = a.nota();
    for (auto _ : state) {
        nf.Assinar();
        nf.Validar();
        benchmark::DoNotOptimize(nf.XMLAssinado().size());
    }
}
BENCHMARK(BM_ColecaoAssinarValidar)->Unit(benchmark::kMillisecond);

// The anchor: the security layer alone on the same unsigned text.
void BM_SegurancaAssinarValidar(benchmark::State &state)
{
    Assinatura &a = Assinatura::instancia();
    NotaFiscal &nf = a.nota();
    // Generated before the loop, so the anchor's iterations hold signing and validation but no XML
    // writing.
    const QString xml = nf.GerarXML();
    const QString schema = QStringLiteral(PALMETRA_SCHEMAS_DIR "/nfe_v3.10.xsd");
    for (auto _ : state) {
        const QString assinado = a.nfe.SSL().Assinar(xml, QStringLiteral("NFe"), QStringLiteral("infNFe"));
        QString erro;
        benchmark::DoNotOptimize(a.nfe.SSL().Validar(assinado, schema, erro));
    }
}
BENCHMARK(BM_SegurancaAssinarValidar)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
