// Assinar + Validar of a 4 KB NFC-e in process, against xmlsec1 --sign --repeat on the same
// document and key in the same run: the counter "razao" is our time per document over xmlsec1's.
#include "dfe/VURiDFeSSL.h"
#include "testing/TestPki.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>
#include <ctime>

namespace {

// Builds the whole document as one string with no whitespace between elements. The access key in
// Id and the header values are fixed, so the output depends on the item count alone and each run
// signs the same bytes.
QString nfce(int itens)
{
    QString x = QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"3.10\" "
                               "Id=\"NFe35161211222333000181650010000000011000000016\"><ide><cUF>35</cUF><cNF>00000001</cNF>"
                               "<natOp>VENDA</natOp><indPag>0</indPag><mod>65</mod><serie>1</serie><nNF>1</nNF>"
                               "<dhEmi>2016-12-16T10:00:00-02:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG>"
                               "<tpImp>4</tpImp><tpEmis>1</tpEmis><cDV>6</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe>"
                               "<indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi><verProc>Palmetra 16</verProc>"
                               "</ide><emit><CNPJ>11222333000181</CNPJ><xNome>MERCADO TESTE LTDA</xNome><enderEmit>"
                               "<xLgr>RUA DAS FLORES</xLgr><nro>10</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun>"
                               "<xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais>"
                               "</enderEmit><IE>110042490114</IE><CRT>1</CRT></emit>");
    // Items count from 1. Each %1 in the piece takes the same number, so the third has nItem 3,
    // cProd 3 and the name PRODUTO 3.
    for (int i = 1; i <= itens; ++i)
        x += QStringLiteral("<det nItem=\"%1\"><prod><cProd>%1</cProd><cEAN></cEAN><xProd>PRODUTO %1</xProd>"
                            "<NCM>22021000</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>2.50</vUnCom>"
                            "<vProd>2.50</vProd><cEANTrib></cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib>"
                            "<vUnTrib>2.50</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMSSN102><orig>0</orig>"
                            "<CSOSN>102</CSOSN></ICMSSN102></ICMS><PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS>"
                            "<COFINSNT><CST>07</CST></COFINSNT></COFINS></imposto></det>")
                 .arg(i);
    // Each item is worth 2.50, so six give "15.00". The one text fills vProd, vNF and vPag, which
    // keeps the totals in step with the items when the count changes.
    const QString t = QString::number(2.5 * itens, 'f', 2);
    x += QStringLiteral("<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson><vBCST>0.00</vBCST>"
                        "<vST>0.00</vST><vProd>%1</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc>"
                        "<vII>0.00</vII><vIPI>0.00</vIPI><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro>"
                        "<vNF>%1</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp><pag><tPag>01</tPag>"
                        "<vPag>%1</vPag></pag><infAdic><infCpl>Obrigado</infCpl></infAdic></infNFe></NFe>")
             .arg(t);
    return x;
}

// Milliseconds per document of xmlsec1 signing the template file `repeat` times.
double xmlsec1PorDocumento(const QString &modelo, const TestCert &c, int repeat, const QString &saida)
{
    QProcess p;
    // The key and its certificate go in one argument, split by a comma. The id-attr option names
    // Id on infNFe as an ID attribute; without it or a DTD, xmlsec1 cannot resolve a signature
    // reference to that element.
    p.start(QStringLiteral("xmlsec1"),
            {QStringLiteral("--sign"), QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--privkey-pem"),
             c.keyPem + QLatin1Char(',') + c.certPem, QStringLiteral("--id-attr:Id"),
             QStringLiteral("http://www.portalfiscal.inf.br/nfe:infNFe"), QStringLiteral("--output"), saida, modelo});
    p.waitForFinished(120000);
    // Both streams are joined, so the summary is found whichever one it is printed on.
    const QString texto = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    const auto m = QRegularExpression(QStringLiteral("Executed (\\d+) tests in ([0-9.]+) msec")).match(texto);
    // A summary of 500 tests in 250 msec gives 0.5 ms per document. With no summary, as when the
    // program does not start, -1 tells the caller there is no figure.
    return m.hasMatch() ? m.captured(2).toDouble() / m.captured(1).toDouble() : -1;
}

// xmlsec1 reports processor time (clock()); ours is measured the same way.
void BM_AssinarValidarNFCe4KB(benchmark::State &state)
{
    // Declared before the PKI built in its path: statics are destroyed in reverse order, so the
    // folder outlasts it.
    static QTemporaryDir tmp;
    static TestPki pki(tmp.path());
    const QString doc = nfce(6);
    TDFeSSL ssl;
    ssl.setSSLLib(libOpenSSL);
    ssl.setArquivoPFX(pki.cliente().pfx);
    ssl.setSenha(TestPki::senha());
    const QString schema = QStringLiteral(PALMETRA_SCHEMAS_DIR "/nfe_v3.10.xsd");

    // The same document with the template in, for xmlsec1.
    const QString modelo = tmp.filePath(QStringLiteral("modelo.xml"));
    {
        // The inner block closes the file, flushing it to disk before xmlsec1 opens it.
        QFile f(modelo);
        f.open(QIODevice::WriteOnly);
        f.write(ssl.SSLClass().InserirTemplateAssinatura(doc, QStringLiteral("NFe"), QString(), true).toUtf8());
    }
    QString msg;
    // One document is signed and checked before timing, so a bad setup ends the run with its
    // message. The timed loop does not look at the validation result.
    const QString primeiro = ssl.Assinar(doc, QStringLiteral("NFe"));
    if (!ssl.Validar(primeiro, schema, msg)) {
        state.SkipWithError(msg.toStdString().c_str());
        return;
    }
    // Ours (200 documents) and xmlsec1 (500) alternate in rounds, which goes first alternating
    // too, so that a change of load weighs on both; the ratio is the median of the rounds'.
    std::vector<double> nossos, ancoras, razoes;
    // Overwritten in each round, so its counter shows the last round, while the other times are
    // medians.
    double assinarMs = 0;
    for (auto _ : state) {
        for (int r = 0; r < 7; ++r) {
            double nossoMs = 0, ancoraMs = 0;
            auto ours = [&] {
                std::clock_t nosso = 0, soAssinar = 0;
                constexpr int n = 200;
                for (int i = 0; i < n; ++i) {
                    const std::clock_t t0 = std::clock();
                    const QString assinado = ssl.Assinar(doc, QStringLiteral("NFe"));
                    const std::clock_t t1 = std::clock();
                    const bool ok = ssl.Validar(assinado, schema, msg);
                    // Covers signing and validation, while the next line counts the signing alone.
                    nosso += std::clock() - t0;
                    soAssinar += t1 - t0;
                    benchmark::DoNotOptimize(ok);
                }
                // Clock ticks to milliseconds per document: with 1,000,000 ticks a second, 200,000
                // ticks over 200 documents make 1 ms.
                nossoMs = 1000.0 * double(nosso) / CLOCKS_PER_SEC / n;
                assinarMs = 1000.0 * double(soAssinar) / CLOCKS_PER_SEC / n;
            };
            auto anchor = [&] {
                ancoraMs = xmlsec1PorDocumento(modelo, pki.cliente(), 500, tmp.filePath(QStringLiteral("saida.xml")));
            };
            if (r % 2) {
                anchor();
                ours();
            } else {
                ours();
                anchor();
            }
            // Catches the -1 of a run without a summary, and a zero that the ratio below would
            // divide by.
            if (ancoraMs <= 0) {
                state.SkipWithError("xmlsec1 --repeat gave no timing");
                return;
            }
            nossos.push_back(nossoMs);
            ancoras.push_back(ancoraMs);
            razoes.push_back(nossoMs / ancoraMs);
        }
    }
    // Takes a copy, so sorting leaves the caller's rounds in order. It needs at least one value;
    // seven rounds give index 3, the true middle.
    auto mediana = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["bytes"] = double(doc.toUtf8().size());
    state.counters["nosso_ms"] = mediana(nossos);
    state.counters["assinar_ms"] = assinarMs;
    state.counters["xmlsec1_ms"] = mediana(ancoras);
    // The median of the per-round ratios, which can differ from nosso_ms divided by xmlsec1_ms.
    state.counters["razao"] = mediana(razoes);
}
// One iteration is fixed because it already holds seven rounds, 1,400 documents of ours and 3,500
// of xmlsec1's. The time the library prints spans all of that, so the counters are the figures to
// read.
BENCHMARK(BM_AssinarValidarNFCe4KB)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
