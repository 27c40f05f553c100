// The component end to end against the local authority (TLS, client certificate, SOAP 1.2):
// status, authorisation with its receipt queries, denial and rejection, consultation, voiding,
// cancellation by event and every fault of the peer. xmllint and xmlsec1 judge what was sent.
#include "NFeTestSupport.h"
#include "nfe/model/VURiNFeNotasFiscais.h"
#include "nfe/ws/NFePedidos.h"
#include "nfe/ws/NFeXml.h"
#include "nfe/ws/VURiNFe.h"
#include "nfe/ws/VURiNFeWebServices.h"
#include "testing/FerramentaAusente.h"
#include "testing/NFeAutoridadeLocal.h"
#include "testing/TestPki.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

// The namespace half of the element name that xmlsec1 takes in `--id-attr`. Without it the tool
// would look for an element in no namespace and the signature's reference to the Id would not
// resolve.
const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// PL_008i2 is tried first and PL_009_V4 is the fallback. The fallback path is returned without
// checking that it exists, so a misspelt name shows up as an xmllint failure and not here.
QString schema(const QString &nome)
{
    const QString a = QStringLiteral(PALMETRA_SOURCE_DIR "/schemas/PL_008i2/") + nome + QStringLiteral(".xsd");
    return QFileInfo::exists(a) ? a : QStringLiteral(PALMETRA_SOURCE_DIR "/schemas/PL_009_V4/") + nome + QStringLiteral(".xsd");
}

// Maps the service name recorded by the authority to the schema of its request. Whatever is not
// listed falls through to the cancellation event's schema, so a new service needs its own branch
// before the last return.
QString schemaDoServico(const QString &servico)
{
    if (servico == QLatin1String("NfeStatusServico2"))
        return schema(QStringLiteral("consStatServ_v3.10"));
    if (servico == QLatin1String("NfeAutorizacao"))
        return schema(QStringLiteral("enviNFe_v3.10"));
    if (servico == QLatin1String("NfeRetAutorizacao"))
        return schema(QStringLiteral("consReciNFe_v3.10"));
    if (servico == QLatin1String("NfeConsulta2"))
        return schema(QStringLiteral("consSitNFe_v3.10"));
    if (servico == QLatin1String("NfeInutilizacao2"))
        return schema(QStringLiteral("inutNFe_v3.10"));
    return schema(QStringLiteral("envEventoCancNFe_v1.00"));
}

// A file that cannot be opened gives an empty string, not a failure. For that reason the tests
// assert that the file exists before reading it.
QString lerArquivo(const QString &arq)
{
    QFile f(arq);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Has to be a macro so that the statement it expands to runs in the test body itself. The argument
// must be a string literal, because it is pasted into QStringLiteral and joined to the message.
// The `if` has no braces and the caller's semicolon closes it, so do not put an `else` after it.
#define EXIGE(ferramenta)                                                                                    \
    if (QStandardPaths::findExecutable(QStringLiteral(ferramenta)).isEmpty())                                \
    PALMETRA_FERRAMENTA_AUSENTE(ferramenta " não instalado")

// GoogleTest builds a new fixture for each test, so every test starts with its own authority,
// component, temporary directory and empty list of waits. Settings changed in one test do not
// reach the next.
class Servicos : public ::testing::Test
{
protected:
    void SetUp() override { montar(false); }

    // Builds the authority and then a component pointed at it. The order matters: the service
    // table is written from the authority, which must exist first. It can be called again to
    // replace both, as the last test does, but references taken from the earlier `nfe` are then
    // dangling.
    void montar(bool outroHost)
    {
        autoridade = std::make_unique<NFeAutoridadeLocal>(pki(), outroHost);
        // The documents' moment is the tests' fixed clock.
        autoridade->relogio = [] {
            // Turns the fixed local time into UTC by labelling it as UTC and subtracting the
            // offset. With an offset of -10800 s, 10:20:30 local becomes 13:20:30 UTC.
            const QDateTime l = relogio().now();
            return QDateTime(l.date(), l.time(), Qt::UTC).addSecs(-relogio().utcOffsetSeconds(l));
        };
        QFile t(tmp.filePath(QStringLiteral("servicos.ini")));
        // ASSERT_TRUE returns from the enclosing function, which is why montar must stay void.
        // When it fails during SetUp, GoogleTest skips the test body.
        ASSERT_TRUE(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The authority supplies the service entries. The two consumer-note addresses are appended
        // after them, so they land in the section with which that table ends.
        t.write((autoridade->tabelaServicos(QStringLiteral("NFCe"), QStringLiteral("SP"), QStringLiteral("H")) +
                 QStringLiteral("URL-QRCode=https://nfce.teste.local/qrcode\n"
                                "URL-ConsultaNFCe=https://nfce.teste.local/consulta\n"))
                    .toUtf8());
        t.close();

        nfe = std::make_unique<TVURiNFe>();
        nfe->setClock(relogio());
        // Replaces the real pause with a record of the milliseconds asked for. The tests can then
        // check the exact waiting plan, and a planned 30 s wait costs no time.
        nfe->Esperar = [this](int ms) { esperas.append(ms); };
        TConfiguracoesNFe &c = nfe->Configuracoes();
        configurarCliente(c, tmp.path());
        c.Geral().setVersaoDF(ve310);
        c.Geral().setSalvar(true);
        // A stored wait of 15 s is far from the 1 s the authority reports by default, so a test
        // can tell whether the reported time replaced it.
        c.WebServices().setAguardarConsultaRet(15000);
        c.WebServices().setAjustaAguardaConsultaRet(true);
        c.Arquivos().setSalvar(true);
        // Several tests depend on this: a rejected note must leave no file under its own name,
        // while an authorised or denied one must.
        c.Arquivos().SalvarApenasNFeProcessadas = true;
    }

    // Adds a valid consumer note to the component's list and returns a reference into that list.
    // NotasFiscais().Clear() ends the reference's life, so each test takes a new one after
    // clearing. The random code follows the number: 123 gives 10000123, which keeps it at eight
    // digits.
    NotaFiscal &nfce(int nNF = 123)
    {
        NotaFiscal &n = nfe->NotasFiscais().Add();
        baseNFCe(n.NFe(), taHomologacao);
        n.NFe().Ide.nNF = nNF;
        n.NFe().Ide.cNF = 10000000 + nNF;
        n.NFe().Dest.CNPJCPF = QStringLiteral("111.444.777-35");
        n.NFe().Dest.indIEDest = inNaoContribuinte;
        return n;
    }

    // Runs the action and returns the message of the Exception it raised, or a fixed marker when
    // nothing was raised. Tests compare with that marker to tell success from failure. An
    // exception of another type is not caught here and fails the test.
    QString erroDe(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const Exception &e) {
            return e.Message();
        }
        return QStringLiteral("(nada levantado)");
    }

    // Every request the authority received validates against its official schema.
    void pedidosValidam()
    {
        // Covers the requests recorded since the last limpar(), so a test that clears the list
        // must call this first if it wants the earlier requests checked too.
        for (const PedidoNFe &p : autoridade->pedidos()) {
            SCOPED_TRACE(p.servico.toStdString());
            EXPECT_TRUE(p.erro.isEmpty()) << p.erro.toStdString();
            const ResultadoXmllint r = xmllint(p.mensagem.toUtf8(), schemaDoServico(p.servico));
            NFE_EXIGE_XMLLINT(r);
            EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
        }
    }

    // Returns 0 when the signature verifies and -1 when the tool crashed; other values are the
    // tool's own failure codes. The input file is overwritten on each call. The tests that call
    // this check with EXIGE beforehand that xmlsec1 is installed.
    int xmlsec(const QString &xml, const QString &elemento)
    {
        const QString arq = tmp.filePath(QStringLiteral("verificar.xml"));
        QFile f(arq);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(xml.toUtf8());
        f.close();
        QProcess p;
        // No DTD is loaded, so xmlsec1 has to be told which attribute of which element is the ID
        // that the signature refers to. The CA is passed as trusted so that the signer's
        // certificate chain is checked along with the digest and signature.
        p.start(QStringLiteral("xmlsec1"), {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"),
                                           kNs + QLatin1Char(':') + elemento, QStringLiteral("--trusted-pem"),
                                           pki().caPem(), arq});
        p.waitForFinished(60000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Searches below "salvar" at any depth, so the tests do not depend on how the component
    // arranges its folders. Files kept directly in the temporary directory, such as the one xmlsec
    // writes, are not counted. Sorting removes the file system's own order.
    QStringList arquivos(const QString &filtro)
    {
        QStringList r;
        QDirIterator it(tmp.filePath(QStringLiteral("salvar")), {filtro}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            r.append(it.next());
        r.sort();
        return r;
    }

    // Members are destroyed in reverse order of declaration: the component goes before the
    // authority it talks to, and the directory both use goes last. Keep that order when adding
    // members.
    QTemporaryDir tmp;
    std::unique_ptr<NFeAutoridadeLocal> autoridade;
    std::unique_ptr<TVURiNFe> nfe;
    // The waits the component asked for, in milliseconds and in order.
    QList<int> esperas;
};

TEST_F(Servicos, StatusDoServico)
{
    TNFeStatusServico &s = nfe->WebServices().StatusServico();
    QList<TStatusVURiNFe> estados;
    nfe->OnStatusChange = [&] { estados.append(nfe->Status()); };
    ASSERT_TRUE(s.Executar());
    EXPECT_EQ(s.cStat, 107);
    EXPECT_EQ(s.xMotivo, QStringLiteral("Serviço em Operação"));
    EXPECT_EQ(s.TMed, 1);
    // The authority's average time of 1 s becomes 1000 ms and replaces the 15000 stored by the
    // fixture, because the adjustment is on.
    EXPECT_EQ(nfe->Configuracoes().WebServices().AguardarConsultaRet(), 1000u);
    // Exactly two changes are expected: into the service's own state and back to idle.
    EXPECT_EQ(estados, (QList<TStatusVURiNFe>{stNFeStatusServico, stIdle}));
    const QList<PedidoNFe> ps = autoridade->pedidos();
    ASSERT_EQ(ps.size(), 1);
    EXPECT_EQ(ps[0].servico, QStringLiteral("NfeStatusServico2"));
    EXPECT_EQ(ps[0].cUF, QStringLiteral("35"));
    EXPECT_EQ(ps[0].versaoDados, QStringLiteral("3.10"));
    EXPECT_TRUE(ps[0].clientSubject.contains(QStringLiteral("CN=")));
    pedidosValidam();

    // The peer's average time, kept within its bound.
    for (int tMed : {0, 99999}) {
        SCOPED_TRACE(tMed);
        // Zero is accepted as it is and gives no wait. 99999 s would be 99,999,000 ms, so the
        // configured maximum is stored in its place.
        autoridade->tMed = tMed;
        ASSERT_TRUE(s.Executar());
        EXPECT_EQ(nfe->Configuracoes().WebServices().AguardarConsultaRet(),
                  tMed == 0 ? 0u : nfe->Configuracoes().WebServices().AguardarConsultaRetMaximo());
    }
}

TEST_F(Servicos, RespostasComPrefixoCaixaEEscape)
{
    autoridade->prefixo = true;
    autoridade->outraCaixa = true;
    ASSERT_TRUE(nfe->WebServices().StatusServico().Executar());
    // The altered letter case stays on; only the prefix gives way to the escaped form.
    autoridade->prefixo = false;
    autoridade->escapado = true;
    ASSERT_TRUE(nfe->WebServices().StatusServico().Executar());
    EXPECT_EQ(nfe->WebServices().StatusServico().cStat, 107);

    // Prefix, altered case and escaping are now all on together, this time for an authorisation.
    // The stored document must still carry an unprefixed nfeProc element, whatever form the answer
    // came in.
    autoridade->prefixo = true;
    NotaFiscal &n = nfce();
    ASSERT_TRUE(nfe->Enviar(QString::number(nfe->GerarLote())));
    EXPECT_TRUE(n.Confirmada());
    EXPECT_TRUE(n.XMLOriginal().contains(QStringLiteral("<nfeProc")));
}

TEST_F(Servicos, NFCeAutorizadaDepoisDeDuasRespostas105)
{
    // Checked before anything is sent, since the validation further down calls xmllint without a
    // check of its own.
    EXIGE("xmllint");
    NotaFiscal &n = nfce();
    const qint64 lote = nfe->GerarLote();
    ASSERT_TRUE(nfe->Enviar(QString::number(lote))) << nfe->WebServices().Retorno().Msg.toStdString();

    TNFeRetRecepcao &r = nfe->WebServices().Retorno();
    // Two answers saying the batch is still being processed, then the one that carries the result.
    EXPECT_EQ(r.Consultas, 3);
    // The batch receipt's average time (1 s), then the spacing of the two further queries; none real.
    EXPECT_EQ(esperas, (QList<int>{1000, 1000, 1000}));
    ASSERT_EQ(r.NFeRetorno->ProtNFe.Count(), 1);
    const TProtNFeCollectionItem &p = r.NFeRetorno->ProtNFe[0];
    EXPECT_EQ(p.cStat, 100);
    EXPECT_EQ(p.chNFe, n.NumID());
    // The protocol's digest must equal the one in the note's signature. This equality is what
    // allows the protocol to be applied to the note.
    EXPECT_EQ(p.digVal, n.NFe().signature.DigestValue);
    EXPECT_EQ(r.Protocolo, p.nProt);
    EXPECT_EQ(n.NFe().procNFe.nProt, p.nProt);
    EXPECT_TRUE(n.Confirmada());

    // The distribution form, saved under the document's key.
    EXPECT_TRUE(n.XMLOriginal().startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc")));
    const QString arq = n.CalcularNomeArquivoCompleto();
    EXPECT_TRUE(arq.endsWith(n.NumID() + QStringLiteral("-nfe.xml")));
    ASSERT_TRUE(QFileInfo::exists(arq));
    const QString salvo = lerArquivo(arq);
    // The saved file and the XML in memory must be identical, XML declaration included.
    EXPECT_EQ(salvo, n.XMLOriginal());
    const ResultadoXmllint v = xmllint(salvo.toUtf8(), schema(QStringLiteral("procNFe_v3.10")));
    EXPECT_TRUE(v.ok) << v.mensagens.toStdString();

    // Each query's pair of files kept: none overwrites another.
    EXPECT_EQ(arquivos(QStringLiteral("*-pro-rec*.xml")).size(), 3);
    EXPECT_EQ(arquivos(QStringLiteral("*-ped-rec*.xml")).size(), 3);
    EXPECT_EQ(arquivos(QString::number(lote) + QStringLiteral("-env-lot.xml")).size(), 1);
    pedidosValidam();
}

TEST_F(Servicos, PrimeiraConsultaDoReciboEsperaOTempoMedioDoLote)
{
    // The batch receipt's tMed replaces the stored 15 s, within AguardarConsultaRetMaximo (30 s);
    // with the adjustment off the stored wait stays.
    const struct {
        // tMed is in seconds, as the authority sends it, and espera is in milliseconds. So 3 gives
        // 3000, 99999 is cut to 30000, and with the adjustment off the 3 is ignored and 15000
        // stays.
        int tMed;
        bool ajusta;
        int espera;
    } casos[] = {{0, true, 0}, {3, true, 3000}, {99999, true, 30000}, {3, false, 15000}};
    int nNF = 200;
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << "tMed " << c.tMed << " ajusta " << c.ajusta);
        // The previous case's note would otherwise be sent again in this batch. The number also
        // advances with each case, so the keys differ.
        nfe->NotasFiscais().Clear();
        esperas.clear();
        autoridade->tMed = c.tMed;
        // The first query already brings the result, which leaves a single wait to compare.
        autoridade->processando = 0;
        // Set again in every case because an earlier case with the adjustment on has overwritten
        // it.
        nfe->Configuracoes().WebServices().setAguardarConsultaRet(15000);
        nfe->Configuracoes().WebServices().setAjustaAguardaConsultaRet(c.ajusta);
        NotaFiscal &n = nfce(++nNF);
        ASSERT_TRUE(nfe->Enviar(QString::number(nfe->GerarLote())));
        EXPECT_TRUE(n.Confirmada());
        EXPECT_EQ(esperas, (QList<int>{c.espera}));
    }
}

TEST_F(Servicos, LoteAindaEmProcessamentoDepoisDeTodasAsConsultas)
{
    // Far more "still processing" answers than the component will ask for, so it is the
    // component's own limit that ends the loop.
    autoridade->processando = 100;
    nfe->Configuracoes().WebServices().setIntervaloTentativas(1500);
    NotaFiscal &n = nfce();
    const QString erro = erroDe([&] { nfe->Enviar(QStringLiteral("1")); });
    EXPECT_EQ(erro, QStringLiteral("Lote em processamento"));
    EXPECT_EQ(nfe->WebServices().Retorno().Consultas, 6); // Tentativas 5, plus the first
    // The first wait comes from the authority's average time of 1 s, and the five further queries
    // are spaced by the configured 1500 ms: 1000 + 5 × 1500 = 8500 ms in total, none of it really
    // spent.
    EXPECT_EQ(esperas, (QList<int>{1000, 1500, 1500, 1500, 1500, 1500}));
    // Giving up leaves the note without a status, and the component must be back at idle so that
    // it can be used again.
    EXPECT_EQ(n.NFe().procNFe.cStat, 0);
    EXPECT_EQ(nfe->Status(), stIdle);
}

TEST_F(Servicos, DenegadaNaoEConfirmadaERejeitadaNaoMudaOXML)
{
    struct Caso {
        int cStat;
        bool processada;
        // The text expected in the message: the note's number, an arrow and the authority's
        // reason.
        QString motivo;
    } casos[] = {
        {110, true, QStringLiteral("123->Uso Denegado")},
        {539, false, QStringLiteral("124->Rejeição: Duplicidade de NF-e")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.cStat);
        nfe->NotasFiscais().Clear();
        // The list gives the status of the notes by their position in the batch; here there is
        // just one.
        autoridade->statusDocumentos = {c.cStat};
        NotaFiscal &n = nfce(c.cStat == 110 ? 123 : 124);
        const QString erro = erroDe([&] { nfe->Enviar(QString::number(nfe->GerarLote())); });
        EXPECT_TRUE(erro.startsWith(QStringLiteral("Nota(s) não confirmadas:\r\n"))) << erro.toStdString();
        EXPECT_TRUE(erro.contains(c.motivo)) << erro.toStdString();
        EXPECT_FALSE(n.Confirmada());
        // Processed and confirmed are different things: a denial (110) is a final result with a
        // protocol, so the note counts as processed though not confirmed. A rejection (539) is
        // neither.
        EXPECT_EQ(n.Processada(), c.processada);
        EXPECT_EQ(n.Denegada(), c.cStat == 110);
        EXPECT_EQ(n.NFe().procNFe.cStat, c.cStat);
        // A denied document is kept with its protocol; a rejected one stays as signed.
        EXPECT_EQ(n.XMLOriginal().contains(QStringLiteral("<nfeProc")), c.processada);
        EXPECT_EQ(QFileInfo::exists(n.CalcularNomeArquivoCompleto()), c.processada);
    }
}

TEST_F(Servicos, EnvioSincrono)
{
    NotaFiscal &n = nfce();
    // The second argument asks for printing and the third for the synchronous answer, in which the
    // protocol comes back with the batch reply. So there is one request, no receipt and no wait.
    ASSERT_TRUE(nfe->Enviar(QString::number(nfe->GerarLote()), false, true));
    EXPECT_TRUE(n.Confirmada());
    EXPECT_TRUE(n.XMLOriginal().contains(QStringLiteral("<nfeProc")));
    EXPECT_TRUE(esperas.isEmpty()); // no receipt to wait for
    ASSERT_EQ(autoridade->pedidos().size(), 1);
    EXPECT_TRUE(autoridade->pedidos()[0].mensagem.contains(QStringLiteral("<indSinc>1</indSinc>")));

    nfe->NotasFiscais().Clear();
    autoridade->statusDocumentos = {110};
    NotaFiscal &d = nfce(124);
    // A denial in the synchronous answer must be treated as in the receipt path: an error is
    // raised, yet the note keeps its protocol.
    const QString erro = erroDe([&] { nfe->Enviar(QStringLiteral("2"), false, true); });
    EXPECT_TRUE(erro.contains(QStringLiteral("Uso Denegado"))) << erro.toStdString();
    EXPECT_TRUE(d.Denegada());
    EXPECT_FALSE(d.Confirmada());
    EXPECT_TRUE(d.XMLOriginal().contains(QStringLiteral("<nfeProc")));
}

// Stands in for a printer and records the key of each note it was asked to print.
struct DanfeDeTeste : TVURiNFeDANFEClass {
    QStringList impressas;
    void ImprimirDANFE(NotaFiscal &n) override { impressas.append(n.NumID()); }
};

TEST_F(Servicos, DanfeLigadoNosDoisSentidosEImprimeSoAutorizadas)
{
    // Held by pointer, not as a local object, so that the test can destroy it while the component
    // still refers to it.
    auto danfe = std::make_unique<DanfeDeTeste>();
    nfe->setDANFE(danfe.get());
    EXPECT_EQ(danfe->VURiNFe(), nfe.get());
    nfe->setDANFE(danfe.get()); // the same printer: nothing changes
    EXPECT_EQ(nfe->DANFE(), danfe.get());
    DanfeDeTeste outro;
    // Linking from the printer's side must also release the previous printer, so that two printers
    // never point at the same component while it knows only one.
    outro.setVURiNFe(nfe.get());
    EXPECT_EQ(nfe->DANFE(), &outro);
    EXPECT_EQ(danfe->VURiNFe(), nullptr);
    nfe->setDANFE(danfe.get());

    // Applied by position: note 123 is authorised and note 124 denied. One authorised note is
    // enough for Enviar to return true, whereas a batch whose sole note is denied raises an error.
    autoridade->statusDocumentos = {100, 110};
    autoridade->processando = 0;
    NotaFiscal &a = nfce(123);
    nfce(124);
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("1"), true));
    EXPECT_EQ(danfe->impressas, QStringList{a.NumID()});

    // The printer's destruction must clear the component's pointer to it. Printing afterwards then
    // raises a readable error instead of using a destroyed object.
    danfe.reset(); // the printer goes first
    EXPECT_EQ(nfe->DANFE(), nullptr);
    EXPECT_TRUE(erroDe([&] { a.Imprimir(); }).contains(QStringLiteral("DANFE não associado")));
}

// The clock is fixed, so all twenty calls fall in the same second and the date part cannot tell
// them apart. The number starts with the twelve digits of 2016-03-01 10:20:30, which leaves at
// most three more within the limit of fifteen.
TEST_F(Servicos, LotesUnicosNoMesmoSegundo)
{
    QSet<qint64> vistos;
    for (int i = 0; i < 20; ++i) {
        const qint64 l = nfe->GerarLote();
        EXPECT_LE(QString::number(l).size(), 15); // the schemas' idLote
        EXPECT_TRUE(QString::number(l).startsWith(QStringLiteral("160301102030")));
        vistos.insert(l);
    }
    EXPECT_EQ(vistos.size(), 20);
}

// The other tests work with layout 3.10. This one generates and signs a 4.00 request directly,
// without sending it, and checks it against the schema and the signature tool.
TEST_F(Servicos, InutilizacaoEm400ValidaEVerifica)
{
    EXIGE("xmlsec1");
    TinutNFe m;
    m.tpAmb = taHomologacao;
    m.cUF = 35;
    m.ano = 2018;
    m.CNPJ = TestPki::cnpj();
    m.modelo = 65;
    m.serie = 1;
    m.nNFIni = 1;
    m.nNFFin = 3;
    m.xJust = QStringLiteral("NUMERACAO PULADA NO SISTEMA");
    m.Versao = QStringLiteral("4.00");
    // Must come before the generator's text is read, because this call fills it.
    ASSERT_TRUE(m.GerarXML());
    const QString assinado = nfe->SSL().Assinar(m.Gerador().ArquivoFormatoXML(), QStringLiteral("inutNFe"),
                                                QStringLiteral("infInut"));
    const ResultadoXmllint r =
        xmllint(assinado.toUtf8(), QStringLiteral(PALMETRA_SOURCE_DIR "/schemas/PL_009_V4/inutNFe_v4.00.xsd"));
    NFE_EXIGE_XMLLINT(r);
    EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
    EXPECT_EQ(xmlsec(assinado, QStringLiteral("infInut")), 0);
}

TEST_F(Servicos, ResumoDoStatusNoLog)
{
    QStringList log;
    // The component passes each log text through this hook; the bool parameter is left untouched.
    nfe->OnGerarLog = [&](const QString &l, bool &) { log.append(l); };
    ASSERT_TRUE(nfe->WebServices().StatusServico().Executar());
    // value() gives an empty string when there is no second entry, so a missing summary fails the
    // comparisons below instead of stopping the program.
    const QString resumo = log.value(1);
    EXPECT_TRUE(resumo.startsWith(QStringLiteral("Versão Layout: 3.10 \r\nAmbiente: 2\r\nVersão Aplicativo: "
                                                 "SP_NFCE_PL_008i2 \r\nStatus Código: 107\r\nStatus Descrição: "
                                                 "Serviço em Operação\r\nUF: SP\r\nRecebimento: ")))
        << resumo.toStdString();
    // The start and the end are checked separately because the received time in between is not
    // compared. Fields the answer leaves empty still get their line.
    EXPECT_TRUE(resumo.endsWith(QStringLiteral("Tempo Médio: 1\r\nRetorno: \r\nObservação: \r\n")));
}

TEST_F(Servicos, RelogioDoSVRSCorrigidoForaDoHorarioDeVerao)
{
    // Three hours from the (fixed) local time, outside summer time in SP.
    autoridade->dhRecbtoStatus = QStringLiteral("2016-03-01T13:20:30-03:00");
    autoridade->dhRetornoStatus = QStringLiteral("2016-03-01T13:20:30-03:00");
    TNFeStatusServico &s = nfe->WebServices().StatusServico();
    // Naming the local authority's host as the SVRS one makes the correction apply. The server
    // says 13:20:30 against a local 10:20:30, and the receipt time loses one hour and becomes
    // 12:20:30. The return time is left as received.
    s.HostSVRS = QStringLiteral("localhost");
    ASSERT_TRUE(s.Executar());
    EXPECT_EQ(s.dhRecbto, QDateTime(QDate(2016, 3, 1), QTime(12, 20, 30)));
    EXPECT_EQ(s.dhRetorno, QDateTime(QDate(2016, 3, 1), QTime(13, 20, 30)));
    // The service's host no longer matches, so the same answer is taken unchanged.
    s.HostSVRS = QStringLiteral("svrs.rs.gov.br");
    ASSERT_TRUE(s.Executar());
    EXPECT_EQ(s.dhRecbto, QDateTime(QDate(2016, 3, 1), QTime(13, 20, 30)));
}

TEST_F(Servicos, CancelamentoSemProtocoloConsultaANotaCarregada)
{
    NotaFiscal &n = nfce();
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("1")));
    const QString autorizacao = n.NFe().procNFe.nProt;
    // Without a protocol on the note or on the event, the component has to ask the authority for
    // it before it can cancel.
    n.NFe().procNFe.nProt.clear();
    // Empties the recorded requests, so that positions 0 and 1 below are the consultation and the
    // event.
    autoridade->limpar();

    // CNPJ and protocol are deliberately left unset: the first must be filled in from the loaded
    // note and the second from the consultation.
    TInfEvento &e = nfe->EventoNFe().Evento.Add().InfEvento;
    e.chNFe = n.NumID();
    e.dhEvento = QDateTime(QDate(2016, 3, 1), QTime(10, 30, 0));
    e.tpEvento = teCancelamento;
    e.detEvento.xJust = QStringLiteral("DESISTENCIA DO CLIENTE");
    ASSERT_TRUE(nfe->EnviarEvento(nfe->GerarLote()));
    const QList<PedidoNFe> ps = autoridade->pedidos();
    ASSERT_EQ(ps.size(), 2);
    EXPECT_EQ(ps[0].servico, QStringLiteral("NfeConsulta2"));
    EXPECT_EQ(ps[1].servico, QStringLiteral("RecepcaoEvento"));
    EXPECT_EQ(e.detEvento.nProt, autorizacao);
    EXPECT_EQ(e.CNPJ, n.NFe().Emit.CNPJCPF); // from the loaded note
    // The consultation put the authority's protocol back on the loaded note.
    EXPECT_EQ(n.NFe().procNFe.nProt, autorizacao);
    EXPECT_TRUE(n.Confirmada());

    // Consulted again once cancelled: the note takes the status; its XML stays (the setting is
    // off) and the document with its events is composed and saved.
    nfe->Configuracoes().Arquivos().SalvarApenasNFeProcessadas = false;
    // Kept to prove that the consultation changes the note's status but not its XML.
    const QString xml = n.XMLOriginal();
    TNFeConsulta &c = nfe->WebServices().Consulta();
    c.setNFeChave(n.NumID());
    ASSERT_TRUE(c.Executar());
    EXPECT_EQ(c.cStat, 101);
    EXPECT_EQ(n.NFe().procNFe.cStat, 101);
    // The status of the note becomes 101, so it stops counting as confirmed even though it was
    // once authorised.
    EXPECT_FALSE(n.Confirmada());
    EXPECT_EQ(n.XMLOriginal(), xml);
    ASSERT_FALSE(c.RetNFeDFe.isEmpty());
    EXPECT_TRUE(XmlDocumento::ler(c.RetNFeDFe) != nullptr) << c.RetNFeDFe.toStdString();
    EXPECT_EQ(arquivos(n.NumID() + QStringLiteral("-NFeDFe.xml")).size(), 1);
}

TEST_F(Servicos, DigestDiferenteNaoAplicaOProtocolo)
{
    autoridade->digValErrado = true;
    NotaFiscal &n = nfce();
    const QString erro = erroDe([&] { nfe->Enviar(QStringLiteral("1")); });
    // The message must name the note and show both digests, the authority's and the note's own, so
    // that the difference can be traced.
    EXPECT_TRUE(erro.contains(QStringLiteral("DigestValue do documento ") + n.NumID() + QStringLiteral(" não confere")))
        << erro.toStdString();
    EXPECT_TRUE(erro.contains(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=")));
    EXPECT_TRUE(erro.contains(n.NFe().signature.DigestValue));
    EXPECT_FALSE(n.Confirmada());
    EXPECT_FALSE(n.XMLOriginal().contains(QStringLiteral("<nfeProc")));
    EXPECT_FALSE(QFileInfo::exists(n.CalcularNomeArquivoCompleto()));

    // With the setting off the authority's digest is not compared: its protocol applies.
    nfe->NotasFiscais().Clear();
    nfe->Configuracoes().Geral().setValidarDigest(false);
    NotaFiscal &m = nfce(124);
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("2"))) << nfe->WebServices().Retorno().Msg.toStdString();
    EXPECT_TRUE(m.Confirmada());
    // With the comparison off, the authority's digest is stored as received, even though it
    // differs from the signature's.
    EXPECT_EQ(m.NFe().procNFe.digVal, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA="));
    EXPECT_TRUE(m.XMLOriginal().contains(QStringLiteral("<nfeProc")));
}

TEST_F(Servicos, LimiteDe50Notas)
{
    for (int i = 0; i < 51; ++i)
        nfce(100 + i);
    const QString erro = erroDe([&] { nfe->Enviar(QStringLiteral("1")); });
    EXPECT_EQ(erro, QStringLiteral("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade "
                                   "atual: 51"));
    // The count is checked before signing and before sending, so a batch that is too large costs
    // nothing and leaves its notes untouched.
    EXPECT_TRUE(autoridade->pedidos().isEmpty());
    EXPECT_TRUE(nfe->NotasFiscais()[0].XMLOriginal().isEmpty()); // not even signed

    // The refused notes are still in the list and would count towards the next batch.
    nfe->NotasFiscais().Clear();
    for (int i = 0; i < 50; ++i)
        nfce(100 + i);
    autoridade->processando = 0;
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("2")));
    EXPECT_EQ(nfe->WebServices().Retorno().NFeRetorno->ProtNFe.Count(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(nfe->NotasFiscais()[i].Confirmada()) << i;
    nfe->NotasFiscais().Clear();
    EXPECT_EQ(erroDe([&] { nfe->Enviar(QStringLiteral("3")); }), QStringLiteral("ERRO: Nenhuma NF-e adicionada ao Lote"));
}

TEST_F(Servicos, ConsultaAutorizadaCanceladaEDesconhecida)
{
    NotaFiscal &n = nfce();
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("1")));
    const QString chave = n.NumID();
    const QString autorizacao = n.NFe().procNFe.nProt;
    // With no note loaded, the results below can come only from the authority's answer.
    nfe->NotasFiscais().Clear();
    autoridade->limpar();

    TNFeConsulta &c = nfe->WebServices().Consulta();
    // Grouped in blocks of four, as printed.
    QString agrupada;
    // The 44 digits become eleven groups of four, with a space after each, the last included. The
    // setter must strip them back to the plain key.
    for (int i = 0; i < 44; i += 4)
        agrupada += chave.mid(i, 4) + QLatin1Char(' ');
    c.setNFeChave(agrupada);
    EXPECT_EQ(c.NFeChave(), chave);
    ASSERT_TRUE(c.Executar());
    EXPECT_EQ(c.cStat, 100);
    EXPECT_EQ(c.Protocolo, autorizacao);
    EXPECT_EQ(c.protNFe.nProt, autorizacao);

    autoridade->situacao.insert(chave, 101);
    // The same consultation object is used again, so each run must replace the results of the one
    // before.
    ASSERT_TRUE(c.Executar());
    EXPECT_EQ(c.cStat, 101);
    EXPECT_EQ(c.protNFe.nProt, autorizacao);
    // After a cancellation the two protocols part ways: protNFe keeps the authorisation's, while
    // Protocolo takes the one of the cancellation event.
    EXPECT_NE(c.Protocolo, autorizacao); // the cancellation's
    ASSERT_EQ(c.procEventoNFe.size(), 1u);
    EXPECT_EQ(c.Protocolo, c.procEventoNFe[0]->retEvento[0].nProt);

    autoridade->situacao.remove(chave);
    // An unknown key is a valid answer, not a failure: Executar returns false without raising, and
    // the protocol left by the previous run must be gone.
    EXPECT_FALSE(c.Executar());
    EXPECT_EQ(c.cStat, 217);
    EXPECT_TRUE(c.protNFe.chNFe.isEmpty());
    pedidosValidam();

    autoridade->limpar();
    // With 43 digits the setter itself refuses the key, so no request is made.
    EXPECT_TRUE(erroDe([&] { c.setNFeChave(chave.left(43)); }).startsWith(QStringLiteral("Chave \"")));
    EXPECT_TRUE(autoridade->pedidos().isEmpty());
}

TEST_F(Servicos, Inutilizacao)
{
    EXIGE("xmlsec1");
    TWebServices &ws = nfe->WebServices();
    const QString cnpj = QStringLiteral("11.222.333/0001-81");
    // The outer spaces test the trimming and the ampersand tests the escaping in both the request
    // and the saved file.
    const QString just = QStringLiteral("  NUMERACAO PULADA & PERDIDA  ");
    ws.Inutiliza(cnpj, just, 2016, 65, 1, 10, 12);
    // This reference stays on the same object through the later calls, so its file name is that of
    // the latest voiding.
    TNFeInutilizacao &i = ws.Inutilizacao();
    EXPECT_EQ(i.cStat, 102);
    EXPECT_EQ(i.Justificativa(), just.trimmed());
    EXPECT_FALSE(i.Protocolo.isEmpty());
    EXPECT_TRUE(i.NomeArquivo.endsWith(ExtraiDigitos(i.ID) + QStringLiteral("-procInutNFe.xml")));
    ASSERT_TRUE(QFileInfo::exists(i.NomeArquivo));
    const QString proc = lerArquivo(i.NomeArquivo);
    const ResultadoXmllint v = xmllint(proc.toUtf8(), schema(QStringLiteral("procInutNFe_v3.10")));
    NFE_EXIGE_XMLLINT(v);
    EXPECT_TRUE(v.ok) << v.mensagens.toStdString();
    pedidosValidam();
    ASSERT_EQ(autoridade->pedidos().size(), 1);
    EXPECT_EQ(xmlsec(autoridade->pedidos()[0].mensagem, QStringLiteral("infInut")), 0);

    // Already voided: the file is written and the reason raised; a refusal writes nothing.
    autoridade->statusInutilizacao = 563;
    // The same range again. Its file must not overwrite the first one, hence two files afterwards.
    const QString e563 = erroDe([&] { ws.Inutiliza(cnpj, just, 2016, 65, 1, 10, 12); });
    EXPECT_TRUE(e563.contains(QStringLiteral("mesma faixa"))) << e563.toStdString();
    EXPECT_TRUE(QFileInfo::exists(i.NomeArquivo));
    EXPECT_EQ(arquivos(QStringLiteral("*-procInutNFe*.xml")).size(), 2); // the first one kept
    autoridade->statusInutilizacao = 241;
    const QString e241 = erroDe([&] { ws.Inutiliza(cnpj, just, 2016, 65, 1, 13, 14); });
    EXPECT_TRUE(e241.contains(QStringLiteral("Um número da faixa já foi utilizado")));
    EXPECT_EQ(arquivos(QStringLiteral("*-procInutNFe*.xml")).size(), 2);

    // Refused before anything is sent.
    autoridade->limpar();
    // The valid number above ends in 81; ending in 80 makes the second check digit wrong.
    EXPECT_EQ(erroDe([&] { ws.Inutiliza(QStringLiteral("11222333000180"), just, 2016, 65, 1, 1, 2); }),
              QStringLiteral("CNPJ: 11222333000180, inválido."));
    // With its spaces this text has exactly 15 characters, but only 12 once trimmed. It is refused
    // because the length is measured after trimming.
    EXPECT_TRUE(erroDe([&] { ws.Inutiliza(cnpj, QStringLiteral(" CURTA DEMAIS  "), 2016, 65, 1, 1, 2); })
                    .contains(QStringLiteral("minimo 15 caracteres")));
    // A series of four digits passes the component's earlier checks, and the schema validation
    // that runs before sending stops it.
    EXPECT_TRUE(erroDe([&] { ws.Inutiliza(cnpj, just, 2016, 65, 1000, 1, 2); })
                    .contains(QStringLiteral("recusado pelo schema")));
    EXPECT_TRUE(autoridade->pedidos().isEmpty());
}

TEST_F(Servicos, CancelamentoPorEvento)
{
    EXIGE("xmlsec1");
    EXIGE("xmllint");
    NotaFiscal &n = nfce();
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("1")));
    autoridade->limpar();

    // Clears the previous events and sends a batch of one. References into the event list from an
    // earlier call, such as `it` below, must not be used after the next call.
    auto cancelar = [&](const QString &just) {
        TEventoNFe &ev = nfe->EventoNFe();
        ev.Evento.Clear();
        TInfEvento &e = ev.Evento.Add().InfEvento;
        e.chNFe = n.NumID();
        e.CNPJ = n.NFe().Emit.CNPJCPF;
        e.setcOrgao(35);
        e.tpAmb = taProducao; // replaced by the configured one
        e.dhEvento = QDateTime(QDate(2016, 3, 1), QTime(10, 30, 0));
        e.tpEvento = teCancelamento;
        e.detEvento.xJust = just;
        return nfe->EnviarEvento(nfe->GerarLote());
    };
    // The justification carries markup characters: the stored file must stay XML.
    ASSERT_TRUE(cancelar(QStringLiteral("DESISTENCIA DO CLIENTE & <TROCA>")));
    const TInfEventoCollectionItem &it = nfe->EventoNFe().Evento[0];
    // The event was added without a sequence number, so the component fills in 1.
    EXPECT_EQ(it.InfEvento.nSeqEvento, 1);
    EXPECT_EQ(it.InfEvento.detEvento.nProt, n.NFe().procNFe.nProt); // from the loaded document
    EXPECT_EQ(it.RetInfEvento.cStat, 135);
    EXPECT_FALSE(it.RetInfEvento.nProt.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(it.RetInfEvento.NomeArquivo));
    EXPECT_TRUE(it.RetInfEvento.NomeArquivo.endsWith(ExtraiDigitos(it.InfEvento.id) + QStringLiteral("-procEventoNFe.xml")));
    const QString proc = lerArquivo(it.RetInfEvento.NomeArquivo);
    const auto doc = XmlDocumento::ler(proc);
    ASSERT_TRUE(doc) << proc.toStdString();
    // Reading the saved file back must give the original characters, which proves they were
    // escaped once and not twice.
    EXPECT_EQ(doc->grupo(QStringLiteral("xJust")).texto(), QStringLiteral("DESISTENCIA DO CLIENTE & <TROCA>"));
    const ResultadoXmllint v = xmllint(proc.toUtf8(), schema(QStringLiteral("procEventoCancNFe_v1.00")));
    EXPECT_TRUE(v.ok) << v.mensagens.toStdString();
    EXPECT_EQ(xmlsec(proc, QStringLiteral("infEvento")), 0);
    ASSERT_EQ(autoridade->pedidos().size(), 1);
    EXPECT_TRUE(autoridade->pedidos()[0].mensagem.contains(QStringLiteral("<tpAmb>2</tpAmb>")));
    pedidosValidam();

    // A processed batch whose event was refused: the event's own status decides.
    for (int st : {573, 136, 155}) {
        SCOPED_TRACE(st);
        autoridade->statusEventos = {st};
        // 573 is the refusal; 136 and 155 still count as registered. In all three cases the batch
        // itself answers 128, so looking at the batch status alone would hide the refusal.
        const bool registrado = st != 573;
        const QString erro = erroDe([&] { cancelar(QStringLiteral("DESISTENCIA DO CLIENTE")); });
        EXPECT_EQ(erro == QStringLiteral("(nada levantado)"), registrado) << erro.toStdString();
        if (!registrado)
            EXPECT_TRUE(erro.contains(QStringLiteral("Duplicidade de evento")));
        EXPECT_EQ(nfe->WebServices().EnvEvento().cStat, 128);
        EXPECT_EQ(nfe->EventoNFe().Evento[0].RetInfEvento.cStat, st);
        // The composed document exists only for an event that was registered.
        EXPECT_EQ(nfe->EventoNFe().Evento[0].RetInfEvento.XML.isEmpty(), !registrado);
    }
    autoridade->statusEventos.clear();
    // Now the batch as a whole is refused, so its own status has to appear in the error.
    autoridade->statusLoteEvento = 491;
    const QString e491 = erroDe([&] { cancelar(QStringLiteral("DESISTENCIA DO CLIENTE")); });
    EXPECT_TRUE(e491.contains(QStringLiteral("491"))) << e491.toStdString();

    // A justification the schema refuses is never sent; nor is a batch over 20.
    autoridade->limpar();
    EXPECT_TRUE(erroDe([&] { cancelar(QStringLiteral("CURTA")); }).contains(QStringLiteral("recusado pelo schema")));
    // The event from the refused attempt is still in the list, so twenty copies make 21. They all
    // carry the short justification too, and the error about the count shows that this check comes
    // before the schema validation.
    for (int i = 0; i < 20; ++i)
        nfe->EventoNFe().Evento.Add().InfEvento = nfe->EventoNFe().Evento[0].InfEvento;
    EXPECT_EQ(erroDe([&] { nfe->EnviarEvento(1); }),
              QStringLiteral("ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21"));
    EXPECT_TRUE(autoridade->pedidos().isEmpty());
}

TEST_F(Servicos, FalhasDoAutorizadorTemErroClaroEDentroDoPrazo)
{
    TNFeStatusServico &s = nfe->WebServices().StatusServico();
    struct Caso {
        const char *nome;
        NFeAutoridadeLocal::Falha falha;
        QString texto;
    } casos[] = {
        {"falha SOAP", NFeAutoridadeLocal::FalhaSOAP, QStringLiteral("Falha SOAP do WebService: Servidor indisponível")},
        {"HTTP 500", NFeAutoridadeLocal::Http500, QStringLiteral("Erro HTTP 500")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        autoridade->falha = c.falha;
        const QString erro = erroDe([&] { s.Executar(); });
        EXPECT_TRUE(erro.startsWith(QStringLiteral("WebService Consulta Status serviço:"))) << erro.toStdString();
        EXPECT_TRUE(erro.contains(c.texto)) << erro.toStdString();
        EXPECT_EQ(s.cStat, 0);
        EXPECT_EQ(nfe->Status(), stIdle);
    }

    // A batch query that fails records nothing on the document.
    autoridade->falha = NFeAutoridadeLocal::Nenhuma;
    // A non-empty text makes the authority fail the request. Only the receipt query is affected:
    // the batch is accepted first and its result then cannot be fetched.
    autoridade->validador = [](const QString &servico, const QString &) {
        return servico == QLatin1String("NfeRetAutorizacao") ? QStringLiteral("Servidor ocupado") : QString();
    };
    NotaFiscal &n = nfce();
    EXPECT_TRUE(erroDe([&] { nfe->Enviar(QStringLiteral("1")); }).contains(QStringLiteral("Servidor ocupado")));
    EXPECT_EQ(n.NFe().procNFe.cStat, 0);
    EXPECT_FALSE(n.XMLOriginal().contains(QStringLiteral("<nfeProc")));
    // Removed so that the cases below fail for their own reason alone.
    autoridade->validador = {};

    // Silence beyond the time-out.
    autoridade->falha = NFeAutoridadeLocal::Silencio;
    nfe->Configuracoes().WebServices().setTimeOut(1500);
    QElapsedTimer t;
    t.start();
    const QString mudo = erroDe([&] { s.Executar(); });
    // A bound of 9000 ms: four times the time-out plus 3 s of slack for a slow machine. It shows
    // that the call ends by itself without tying the test to exact timing.
    EXPECT_LT(t.elapsed(), 1500 * 4 + 3000);
    EXPECT_TRUE(mudo.contains(QStringLiteral("Tempo limite de 1500 ms"))) << mudo.toStdString();
    autoridade->falha = NFeAutoridadeLocal::Nenhuma;
    // Restored so that the certificate cases below are not cut short by the small time-out.
    nfe->Configuracoes().WebServices().setTimeOut(20000);

    // A client certificate the authority does not trust.
    const int antes = autoridade->recusados();
    nfe->Configuracoes().Certificados().setArquivoPFX(pki().clienteOutraCa().pfx);
    const QString eca = erroDe([&] { s.Executar(); });
    EXPECT_NE(eca, QStringLiteral("(nada levantado)"));
    EXPECT_GT(autoridade->recusados(), antes) << eca.toStdString();

    // No client certificate at all: an error, and no request reaches the authority.
    const int pedidosAntes = autoridade->pedidos().size();
    nfe->Configuracoes().Certificados().setArquivoPFX(QString());
    const QString semCert = erroDe([&] { s.Executar(); });
    EXPECT_NE(semCert, QStringLiteral("(nada levantado)"));
    // An error alone would not be enough; the unchanged count shows that no request got through.
    EXPECT_EQ(autoridade->pedidos().size(), pedidosAntes) << semCert.toStdString();
    EXPECT_EQ(s.cStat, 0);
}

TEST_F(Servicos, CertificadoDoServidorDeOutroHostRecusado)
{
    // Replaces what SetUp built with an authority whose certificate is for another host. The
    // component must refuse it during the TLS handshake, so the error is raised and no request is
    // recorded.
    montar(true);
    const QString erro = erroDe([&] { nfe->WebServices().StatusServico().Executar(); });
    EXPECT_TRUE(erro.startsWith(QStringLiteral("WebService Consulta Status serviço:"))) << erro.toStdString();
    EXPECT_TRUE(autoridade->pedidos().isEmpty());
}

} // namespace
