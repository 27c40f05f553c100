/*
 * Builds the invoice documents that the reader and writer tests start from, and gives those tests
 * their clock, certificates, golden files and schema check. One common builder fills the header,
 * the emitter, one item, the totals and a signature; the model 55 and model 65 builders call it
 * first and then add a recipient or a payment. Dates, codes and signature values are constants, so
 * the written XML can be compared with stored text. The clock and the test certificates are made
 * on first use and shared for the rest of the program, while xmllint runs as a separate process on
 * a temporary copy of the XML.
 */
#include "NFeTestSupport.h"

#include "dfe/VURiNFeConfiguracoes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace nfetest {

const DFeClock &relogio()
{
    // A static local is built on the first call and lives until the program ends, so the returned
    // reference can be kept. The offset is in seconds: -3 * 3600 = -10800.
    static const FixedDFeClock c(QDateTime(QDate(2016, 3, 1), QTime(10, 20, 30)), -3 * 3600);
    return c;
}

void configurarFuso(TTimeZoneConf &conf)
{
    conf = TTimeZoneConf(relogio());
}

// The values do not depend on the content of n. They fill the Signature fields for layout tests; a
// test that verifies signatures has to sign the document itself.
void assinaturaFixa(TNFe &n)
{
    n.signature.DigestValue = QStringLiteral("iGhgx05nTeFbByg7T5oOdGCxHg4=");
    n.signature.SignatureValue = QStringLiteral(
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVF"
        "VWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn8=");
    n.signature.X509Certificate = QStringLiteral(
        "AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tng5+71/AMKERgfJi00O0JJUFdeZWxzeoGIj5adpKuyucDHztXc4+rx+P8GDRQbIikwNz5FTF"
        "NaYWhvdn2Ei5KZoKeutbzDytHY3+bt9PsCCRAXHiUsMzpBSE9WXWRrcnmAh46VnKOqsbi/xs3U2+Lp8Pf+BQwTGiEoLzY9REtSWWBnbnV8g4qRmJ+m"
        "rbS7wsnQ197l7PP6AQgPFh0kKzI5QEdOVVxjanF4f4aNlJuiqbC3vsXM09rh6O/2/QQLEhkgJy41PENKUVhfZm10e4KJkJeepayzusHIz9bd5Ovy+Q"
        "AHDhUcIyoxOD9GTVRbYmlwd36FjJOaoaivtr3Ey9LZ4Ofu9fwDChEYHyYt");
}

// A constant text, not worked out from the document that receives it. Its raw & characters also
// matter: the reader's test writes them once in CDATA and once escaped.
QString qrCodeValido()
{
    return QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx"
                          "?chNFe=35160311222333000181650010000001231123456780&nVersao=100&tpAmb=2"
                          "&dhEmi=594e519ae499312b29433b7dd8a97ff068defcba9755b6d5d0&vNF=10.00&vICMS=0.00"
                          "&digVal=518d3dd9f8f74ecc34ed7d6ce4310b5fbab8f222b1006ffaf6ea0c43&cIdToken=000001"
                          "&cHashQRCode=11f6ad8ec52a2984abaafd7c3b516503785c2072");
}

TDetCollectionItem &novoItem(TNFe &n, const QString &cProd)
{
    TDetCollectionItem &d = n.Det.Add();
    TProd &p = d.Prod;
    // The count is taken after Add, so the first item gets number 1.
    p.nItem = n.Det.Count();
    p.cProd = cProd;
    p.xProd = QStringLiteral("Arroz Tipo 1 5kg");
    p.NCM = QStringLiteral("10063021");
    p.CFOP = QStringLiteral("5102");
    p.uCom = QStringLiteral("UN");
    // The figures agree with each other: 2 units at 5.00 make 10.00, and 18% of 10.00 is 1.80. The
    // document totals are not touched, so a caller that adds a second item must raise them itself.
    p.qCom = dec4(2);
    p.vUnCom = 5.0;
    p.vProd = dec4(10);
    p.uTrib = QStringLiteral("UN");
    p.qTrib = dec4(2);
    p.vUnTrib = 5.0;
    TICMS &icms = d.Imposto.ICMS;
    icms.CST = cst00;
    icms.vBC = dec4(10);
    icms.pICMS = dec4(18);
    icms.vICMS = Currency::fromDouble(1.8);
    return d;
}

namespace {
void comum(TNFe &n, int modelo, TpcnTipoAmbiente amb)
{
    // The version is set here, so a builder for another layout must set its own after this one has
    // run.
    n.infNFe.setVersao(3.10);
    TIde &ide = n.Ide;
    ide.cUF = 35;
    // A cNF of 0 would make the writer draw one at random, and the key would change on each run.
    // It must also differ from nNF, or the writer raises an alert.
    ide.cNF = 12345678;
    ide.natOp = QStringLiteral("VENDA DE MERCADORIA");
    ide.indPag = ipVista;
    ide.modelo = modelo;
    ide.serie = 1;
    ide.nNF = 123;
    ide.dEmi = QDateTime(QDate(2016, 3, 1), QTime(10, 20, 30));
    ide.tpNF = tnSaida;
    ide.idDest = doInterna;
    ide.cMunFG = 3550308;
    ide.tpImp = modelo == 65 ? tiNFCe : tiRetrato;
    ide.tpEmis = teNormal;
    ide.tpAmb = amb;
    ide.finNFe = fnNormal;
    ide.indFinal = modelo == 65 ? cfConsumidorFinal : cfNao;
    ide.indPres = pcPresencial;
    ide.procEmi = peAplicativoContribuinte;
    ide.verProc = QStringLiteral("Palmetra 16.0");

    TEmit &e = n.Emit;
    // The CNPJ, the phone and the IE carry punctuation on purpose, as a user would type them. The
    // phone, for one, is written as digits only.
    e.CNPJCPF = QStringLiteral("11.222.333/0001-81");
    e.xNome = QStringLiteral("Mercado São João Ltda");
    e.xFant = QStringLiteral("Mercado São João");
    e.EnderEmit.xLgr = QStringLiteral("Rua das Flores");
    e.EnderEmit.nro = QStringLiteral("12");
    e.EnderEmit.xBairro = QStringLiteral("Centro");
    e.EnderEmit.cMun = 3550308;
    e.EnderEmit.xMun = QStringLiteral("São Paulo");
    e.EnderEmit.UF = QStringLiteral("SP");
    // The CEP is a number, so 01001-000 loses its leading zero; written with it in C++, the
    // literal would be octal.
    e.EnderEmit.CEP = 1001000;
    e.EnderEmit.fone = QStringLiteral("(11) 3333-4444");
    e.IE = QStringLiteral("110.042.490.114");
    e.CRT = crtRegimeNormal;

    novoItem(n);
    // These totals match the single item added just above.
    TICMSTot &t = n.Total.ICMSTot;
    t.vBC = dec4(10);
    t.vICMS = Currency::fromDouble(1.8);
    t.vProd = dec4(10);
    t.vNF = dec4(10);
    n.Transp.modFrete = mfSemFrete;
    assinaturaFixa(n);
}
} // namespace

void baseNFe(TNFe &n, TpcnTipoAmbiente amb)
{
    comum(n, 55, amb);
    TDest &d = n.Dest;
    d.CNPJCPF = QStringLiteral("33000167000101");
    d.xNome = QStringLiteral("Distribuidora Alfa S/A");
    d.EnderDest.xLgr = QStringLiteral("Avenida Brasil");
    d.EnderDest.nro = QStringLiteral("1500");
    d.EnderDest.xBairro = QStringLiteral("Jardim América");
    d.EnderDest.cMun = 3509502;
    d.EnderDest.xMun = QStringLiteral("Campinas");
    d.EnderDest.UF = QStringLiteral("SP");
    d.EnderDest.CEP = 13010000;
    d.indIEDest = inContribuinte;
    d.IE = QStringLiteral("244.164.286.114");
    // Replaces the mfSemFrete set by comum. No payment is added for this model, so pag stays empty
    // until a test fills it.
    n.Transp.modFrete = mfContaEmitente;
}

void baseNFCe(TNFe &n, TpcnTipoAmbiente amb)
{
    comum(n, 65, amb);
    TpagCollectionItem &p = n.pag.Add();
    p.tPag = fpDinheiro;
    // The cash paid equals vNF, so there is no change.
    p.vPag = dec4(10);
}

QString schemaNFe()
{
    return QStringLiteral(PALMETRA_SOURCE_DIR "/schemas/PL_008i2/nfe_v3.10.xsd");
}

QString schemaProcNFe()
{
    return QStringLiteral(PALMETRA_SOURCE_DIR "/schemas/PL_008i2/procNFe_v3.10.xsd");
}

ResultadoXmllint xmllint(const QByteArray &xml, const QString &schema)
{
    ResultadoXmllint r;
    const QString programa = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (programa.isEmpty()) {
        r.ausente = true;
        return r;
    }
    // The file is removed when f goes out of scope, which is after the process has ended on each
    // path below.
    QTemporaryFile f(QDir::tempPath() + QStringLiteral("/nfe-XXXXXX.xml"));
    if (!f.open()) {
        r.mensagens = QStringLiteral("arquivo temporário");
        return r;
    }
    f.write(xml);
    // Another process reads the file by its name, so bytes still in the buffer have to reach it
    // first.
    f.flush();
    QProcess p;
    p.start(programa, {QStringLiteral("--noout"), QStringLiteral("--schema"), schema, f.fileName()});
    // Also false when the process could not start, so both cases give the same message. After
    // kill, the short wait lets the process end before p is destroyed.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
        r.mensagens = QStringLiteral("xmllint não terminou");
        return r;
    }
    r.mensagens = QString::fromUtf8(p.readAllStandardError());
    // The exit code means something only after a normal exit, so a crash counts as a failure.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

QString lerGolden(const QString &nome)
{
    QFile f(QStringLiteral(PALMETRA_TEST_DATA "/") + nome);
    // A missing file gives a null string, so the caller's comparison fails and shows the text that
    // was produced.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QString s = QString::fromUtf8(f.readAll());
    // Takes off the one line feed that gravarGoldenSePedido puts at the end of the file.
    if (s.endsWith(QLatin1Char('\n')))
        s.chop(1);
    return s;
}

void gravarGoldenSePedido(const QString &nome, const QString &xml)
{
    // Called before the comparison, so a recording run compares the text with what it has just
    // written. Only the value 1 turns recording on.
    if (qEnvironmentVariable("NFE_GRAVAR_GOLDEN") != QLatin1String("1"))
        return;
    QFile f(QStringLiteral(PALMETRA_TEST_DATA "/") + nome);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(xml.toUtf8() + '\n');
}

const TestPki &pki()
{
    // The folder is declared first because the certificates are created inside it; at exit the
    // order reverses and the folder goes last.
    static QTemporaryDir pasta;
    static TestPki p(pasta.path() + QStringLiteral("/pki"));
    return p;
}

void configurarCliente(TConfiguracoesNFe &c, const QString &pasta)
{
    c.Geral().setSSLLib(libCapicomSoapHTTP);
    c.Geral().setModeloDF(moNFCe);
    c.Geral().setIdCSC(QStringLiteral("1"));
    c.Geral().setCSC(kCSCTeste);
    c.Geral().setExibirErroSchema(false);
    c.Geral().setRetirarAcentos(false);
    c.WebServices().setUF(QStringLiteral("SP"));
    c.WebServices().setAmbiente(taHomologacao);
    c.WebServices().TimeZoneConf() = TTimeZoneConf(relogio());
    // Generous: sanitizers and parallel tests slow every handshake.
    c.WebServices().setTimeOut(20000);
    // The first call of pki() creates the certificates. The file, its password and the authority
    // belong together, so a caller that replaces the certificate must replace all three.
    c.Certificados().setArquivoPFX(pki().cliente().pfx);
    c.Certificados().setSenha(TestPki::senha());
    c.Certificados().setArquivoCAs(pki().caPem());
    c.Arquivos().setPathSchemas(QStringLiteral(PALMETRA_SCHEMAS_DIR));
    c.Arquivos().setPathSalvar(QDir(pasta).filePath(QStringLiteral("salvar")));
    c.Arquivos().setIniServicos(QDir(pasta).filePath(QStringLiteral("servicos.ini")));
    c.Arquivos().setSalvar(false);
}

} // namespace nfetest
