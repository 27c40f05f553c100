// The sequence of a web-service call against a scripted back-end and against the local authority.
#include "DFeTestUtil.h"
#include "dfe/VURiDFeWebService.h"
#include "platform/Paths.h"
#include "testing/HttpsAuthority.h"

#include <QDir>
#include <QFile>

#include <deque>
#include <variant>

using namespace dfetest;

namespace {

const QString kServico = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico2");
// Sent without an XML declaration; the saved copy gets one, as the file test checks.
const QString kDados = QStringLiteral("<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\">"
                                      "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>");

// Answers or failures in turn; records what was sent.
class BackEndRoteiro : public TDFeSSLClass
{
public:
    using TDFeSSLClass::TDFeSSLClass;
    QString ClassName() const override { return QStringLiteral("BackEndRoteiro"); }
    // The call is recorded before its outcome is decided, so failed attempts count in enviados
    // too. A QString in the queue is raised as a failure and a QByteArray is returned as the
    // answer.
    QByteArray Enviar(const QString &xml, const QString &url, const QString &acao, const QString &) override
    {
        enviados.push_back({xml, url, acao});
        if (respostas.empty())
            throw EVURiDFeException(QStringLiteral("sem resposta"));
        auto r = respostas.front();
        // The last entry stays in the queue and serves every later call: one stored failure makes
        // all the retries fail in the same way.
        if (respostas.size() > 1)
            respostas.pop_front();
        if (std::holds_alternative<QString>(r))
            throw EVURiDFeException(std::get<QString>(r));
        return std::get<QByteArray>(r);
    }
    // A null date unless the test sets one.
    QDateTime GetCertDataVenc() override { return vencimento; }
    // Fixed, so a test can recognise it as the status handed to the transmission error event.
    int GetHTTPResultCode() override { return 503; }

    struct Envio {
        QString xml, url, acao;
    };
    std::vector<Envio> enviados;
    std::deque<std::variant<QByteArray, QString>> respostas;
    QDateTime vencimento;
};

// The smallest usable service: its overrides fill the fields that Executar works with. The public
// members let a test change the address, the action or the outcome of a step, and the counters
// tell which steps ran.
class Status : public TDFeWebService
{
public:
    using TDFeWebService::TDFeWebService;
    QString ClassName() const override { return QStringLiteral("TStatus"); }
    QString url = QStringLiteral("https://sefaz.teste/ws");
    QString acao = kServico + QStringLiteral("/nfeStatusServicoNF2");
    bool falharDados = false;
    int tratadas = 0, finalizadas = 0;

protected:
    void DefinirURL() override { URL = url; }
    void DefinirServicoEAction() override
    {
        Servico = kServico;
        SoapAction = acao;
    }
    void DefinirDadosMsg() override
    {
        // Fails after the address and the action are set but before anything is sent.
        if (falharDados)
            throw EVURiDFeException(QStringLiteral("dados ruins"));
        DadosMsg = kDados;
        // These become the middle part of the saved file names, for the request and for the
        // answer.
        ArqEnv = QStringLiteral("ped-sta");
        ArqResp = QStringLiteral("sta");
    }
    QString GerarVersaoDadosSoap() override { return QStringLiteral("<versaoDados>3.10</versaoDados>"); }
    bool TratarResposta() override
    {
        ++tratadas;
        // Takes what follows the opening Body tag, then cuts it at the closing one:
        // "<soap:Body><ret>ok</ret></soap:Body>" gives "<ret>ok</ret>".
        RetWS = RetornoWS.section(QStringLiteral("<soap:Body>"), 1).section(QStringLiteral("</soap:Body>"), 0, 0);
        Msg = QStringLiteral("Serviço em Operação");
        return true;
    }
    // Gives just the first line of the message; the text of the failure itself follows on the next
    // line, as the tests below expect.
    QString GerarMensagemErro(const std::exception *) override { return QStringLiteral("Falha no status"); }
    void FinalizarExecucao() override { ++finalizadas; }
};

// A file that cannot be opened gives empty bytes, so it shows up as a failed comparison and not as
// an error of its own.
QByteArray ler(const QString &arq)
{
    QFile f(arq);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

class WebService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program directory is global to the process, which is why TearDown sets it back to
        // empty.
        Paths::setProgramDir(tmp.path());
        dfe.setClock(relogio);
        auto b = std::make_unique<BackEndRoteiro>(dfe.SSL());
        // Ownership goes to the SSL object in the next line, so this plain pointer is valid just
        // as long as that object keeps the back-end.
        backEnd = b.get();
        dfe.SSL().setSSLClass(std::move(b));
        // This one answer serves all the calls of a test unless the test replaces it.
        backEnd->respostas.push_back(QByteArray("<soap:Envelope><soap:Body><retConsStatServ>Servi\xc3\xa7o</retConsStatServ>"
                                                "</soap:Body></soap:Envelope>"));
        // The flag is left alone, so a logged error still counts as not handled and is raised.
        dfe.OnGerarLog = [this](const QString &l, bool &) { log << l; };
        dfe.Configuracoes().Arquivos().setPathSalvar(tmp.filePath(QStringLiteral("Docs")));
    }
    void TearDown() override { Paths::setProgramDir(QString()); }

    // Sorted by name so it can be compared with a fixed list; a directory that does not exist
    // gives an empty one.
    QStringList salvos() const { return QDir(tmp.filePath(QStringLiteral("Docs"))).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir tmp;
    // Declared before dfe and so destroyed after it: the clock outlives the object that was given
    // it.
    FixedDFeClock relogio{QDateTime(QDate(2016, 7, 20), QTime(9, 30, 15)), -3 * 3600};
    TVURiDFe dfe;
    BackEndRoteiro *backEnd = nullptr;
    QStringList log;
};

TEST_F(WebService, EnvelopeSoap12ERespostaNaoDecodificadaAntesDoTratamento)
{
    Status s(dfe);
    dfe.Configuracoes().Geral().setSalvar(false);
    ASSERT_TRUE(s.Executar());
    ASSERT_EQ(backEnd->enviados.size(), 1u);
    // The whole envelope is compared with a stored file, so a change of a single blank in it fails
    // here.
    EXPECT_EQ(backEnd->enviados[0].xml.toUtf8(), ler(QStringLiteral(PALMETRA_TEST_DATA "/envelope_status.xml")));
    EXPECT_EQ(backEnd->enviados[0].acao, kServico + QStringLiteral("/nfeStatusServicoNF2"));
    // The bytes c3 a7 of the answer have become one letter by the time the result is cut out.
    EXPECT_EQ(s.RetWS, QStringLiteral("<retConsStatServ>Serviço</retConsStatServ>"));
    EXPECT_EQ(s.Msg, QStringLiteral("Serviço em Operação"));
    // Reading with value() gives an empty string when nothing was logged, where at() would stop
    // the program.
    EXPECT_EQ(log.value(0), QStringLiteral("Inicio TStatus"));
    EXPECT_EQ(s.finalizadas, 1);

    // Action "*": none is sent; no header element: no Header at all.
    s.acao = QStringLiteral("*");
    s.HeaderElement.clear();
    // The same object runs a second time, so the clearing of the header element has to show in the
    // second envelope.
    ASSERT_TRUE(s.Executar());
    EXPECT_TRUE(backEnd->enviados[1].acao.isEmpty());
    EXPECT_FALSE(backEnd->enviados[1].xml.contains(QStringLiteral("Header")));
}

TEST(WebServiceResposta, DecodificadaComoADeclaracaoDiz)
{
    // The bytes e7 and e3 are the two accented letters in ISO-8859-1 and windows-1252, and c3 a7
    // c3 a3 are the same letters in UTF-8. Without a declaration UTF-8 is assumed.
    const struct {
        const char *nome;
        QByteArray bytes;
    } casos[] = {
        {"ISO-8859-1", QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><x>Rejei\xe7\xe3o</x>")},
        {"latin1, aspas simples", QByteArray("<?xml version='1.0' encoding='latin1'?><x>Rejei\xe7\xe3o</x>")},
        {"windows-1252", QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><x>Rejei\xe7\xe3o</x>")},
        {"UTF-8", QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><x>Rejei\xc3\xa7\xc3\xa3o</x>")},
        {"sem declaração", QByteArray("<x>Rejei\xc3\xa7\xc3\xa3o</x>")},
        {"BOM", QByteArray("\xef\xbb\xbf<x>Rejei\xc3\xa7\xc3\xa3o</x>")},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        // Just the end is compared, since a declaration may still stand in front of the element.
        EXPECT_TRUE(DecodificaRespostaXML(c.bytes).endsWith(QStringLiteral("<x>Rejeição</x>")))
            << DecodificaRespostaXML(c.bytes).toStdString();
    }
}

TEST_F(WebService, NomesDeArquivoDoRelogioSemSobrescrever)
{
    Status s(dfe);
    TConfiguracoes &c = dfe.Configuracoes();
    // Two separate switches: the one under WebServices saves the full envelopes, the one under
    // Geral the bare request and answer. With both off nothing is written.
    c.Geral().setSalvar(false);
    c.WebServices().setSalvar(false);
    ASSERT_TRUE(s.Executar());
    EXPECT_TRUE(salvos().isEmpty());

    c.WebServices().setSalvar(true);
    ASSERT_TRUE(s.Executar());
    // The names begin with the fixed clock: 2016-07-20 09:30:15 gives 20160720093015.
    EXPECT_EQ(salvos(), (QStringList{QStringLiteral("20160720093015-ped-sta-soap.xml"), QStringLiteral("20160720093015-sta-soap.xml")}));
    // Kept to show later that a second call in the same second leaves this file as it was.
    const QByteArray primeiro = ler(tmp.filePath(QStringLiteral("Docs/20160720093015-ped-sta-soap.xml")));

    c.Geral().setSalvar(true);
    ASSERT_TRUE(s.Executar()); // the same second again
    // A name already taken gets "-2" before the extension. In the sorted list "-2.xml" comes
    // before ".xml", because "-" sorts before ".".
    EXPECT_EQ(salvos(), (QStringList{QStringLiteral("20160720093015-ped-sta-soap-2.xml"),
                                     QStringLiteral("20160720093015-ped-sta-soap.xml"), QStringLiteral("20160720093015-ped-sta.xml"),
                                     QStringLiteral("20160720093015-sta-soap-2.xml"), QStringLiteral("20160720093015-sta-soap.xml"),
                                     QStringLiteral("20160720093015-sta.xml")}));
    EXPECT_EQ(ler(tmp.filePath(QStringLiteral("Docs/20160720093015-ped-sta-soap.xml"))), primeiro);
    EXPECT_EQ(ler(tmp.filePath(QStringLiteral("Docs/20160720093015-ped-sta.xml"))),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kDados.toUtf8());
    // The answer is saved as it was cut out of the envelope, with a declaration put in front.
    EXPECT_EQ(ler(tmp.filePath(QStringLiteral("Docs/20160720093015-sta.xml"))),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><retConsStatServ>Servi\xc3\xa7o</retConsStatServ>"));
}

TEST_F(WebService, CertificadoVencido)
{
    Status s(dfe);
    dfe.SSL().setNumeroSerie(QStringLiteral("0A0B"));
    // Expired more than six months before the fixture's clock.
    backEnd->vencimento = QDateTime(QDate(2016, 1, 1), QTime(0, 0));
    try {
        s.Executar();
        ADD_FAILURE();
    } catch (const EVURiDFeException &e) {
        // The subclass's text comes first, then the cause after a line break; the log line below
        // has the same text after "ERRO: ".
        EXPECT_EQ(e.Message(), QStringLiteral("Falha no status\r\nData de Validade do Certificado já expirou: 01/01/2016"));
    }
    EXPECT_EQ(log.last(), QStringLiteral("ERRO: Falha no status\r\nData de Validade do Certificado já expirou: 01/01/2016"));
    // The date is checked before sending, so the back-end was not called.
    EXPECT_TRUE(backEnd->enviados.empty());

    // The date is still expired; without the check the call goes through.
    dfe.Configuracoes().Certificados().setVerificarValidade(false);
    EXPECT_TRUE(s.Executar());
}

TEST_F(WebService, FalhaDeTransmissao)
{
    // Replaces the good answer from SetUp with a single failure, which repeats for every attempt.
    backEnd->respostas = {QStringLiteral("conexão recusada")};
    dfe.Configuracoes().WebServices().setTentativas(3);
    Status s(dfe);

    // Without the event: raised with the subclass's text, after the "ERRO: " line.
    try {
        s.Executar();
        ADD_FAILURE();
    } catch (const EVURiDFeException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Falha no status\r\nconexão recusada"));
    }
    EXPECT_EQ(log.last(), QStringLiteral("ERRO: Falha no status\r\nconexão recusada"));
    // The final step runs even though the call failed.
    EXPECT_EQ(s.finalizadas, 1);

    // Retrying forever is bounded by Tentativas.
    int chamadas = 0;
    // Asks for another attempt after every failure, so nothing but the configured limit can end
    // the loop.
    dfe.OnTransmitError = [&](int http, int, const QString &url, const QString &, const QString &, bool &Retentar, bool &) {
        ++chamadas;
        EXPECT_EQ(http, 503);
        EXPECT_EQ(url, QStringLiteral("https://sefaz.teste/ws"));
        Retentar = true;
    };
    // Drops the attempt recorded by the first call, so the count below covers this one alone.
    backEnd->enviados.clear();
    EXPECT_THROW(s.Executar(), EVURiDFeException);
    // One first attempt plus the 3 retries of Tentativas. The event runs after each failure, the
    // last one included, which also makes 4.
    EXPECT_EQ(backEnd->enviados.size(), 4u);
    EXPECT_EQ(chamadas, 4);

    // Handled: false, the failure in Msg, no answer treated.
    dfe.OnTransmitError = [&](int, int, const QString &, const QString &, const QString &, bool &, bool &Tratado) { Tratado = true; };
    EXPECT_FALSE(s.Executar());
    // The plain failure text, without the line from GerarMensagemErro that an exception would
    // carry.
    EXPECT_EQ(s.Msg, QStringLiteral("conexão recusada"));
    EXPECT_EQ(s.tratadas, 0);

    // A log event that handles the "ERRO: " line: false, nothing raised.
    dfe.OnTransmitError = nullptr;
    // Takes the place of the logger from SetUp. It handles the error line and leaves others, such
    // as "Inicio TStatus", unhandled.
    dfe.OnGerarLog = [](const QString &l, bool &tratado) { tratado = l.startsWith(QStringLiteral("ERRO: ")); };
    EXPECT_FALSE(s.Executar());
}

// The final step belongs to a call that got past its preparation: it runs after a failure in the
// message data, but not when there is no address.
TEST_F(WebService, FinalizarSoDepoisDePreparado)
{
    Status s(dfe);
    s.falharDados = true;
    EXPECT_THROW(s.Executar(), EVURiDFeException);
    EXPECT_EQ(s.finalizadas, 1);

    s.url.clear();
    try {
        s.Executar();
        ADD_FAILURE();
    } catch (const EVURiDFeException &e) {
        // Raised as it is, without the first line from GerarMensagemErro.
        EXPECT_EQ(e.Message(), QStringLiteral("URL não definida para: TStatus"));
    }
    // Still 1, from the earlier call: this one ended before the point where the final step is
    // owed.
    EXPECT_EQ(s.finalizadas, 1);

    // The base class can be created but not run: the first step without an override raises and
    // names both itself and the class.
    TDFeWebService base(dfe);
    try {
        base.Executar();
        ADD_FAILURE();
    } catch (const EVURiDFeException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("DefinirURL não implementado para: TDFeWebService"));
    }
}

TEST(WebServiceLocal, ChamadaPelaAutoridadeLocal)
{
    QTemporaryDir tmp;
    // There is no fixture here, so the test sets the global program directory and puts it back at
    // the end by itself.
    Paths::setProgramDir(tmp.path());
    HttpsAuthority srv(pki().servidor().certPem, pki().servidor().keyPem, pki().caPem());
    srv.setResposta(200, "<soap:Envelope><soap:Body><ret>ok</ret></soap:Body></soap:Envelope>");
    TVURiDFe dfe;
    // Selects the real HTTPS back-end in place of a scripted one.
    dfe.Configuracoes().Geral().setSSLLib(libCapicomSoapHTTP);
    dfe.Configuracoes().Geral().setSalvar(false);
    dfe.Configuracoes().Certificados().setArquivoPFX(pki().cliente().pfx);
    dfe.Configuracoes().Certificados().setSenha(TestPki::senha());
    dfe.Configuracoes().Certificados().setArquivoCAs(pki().caPem());
    dfe.Configuracoes().WebServices().setTimeOut(20000);
    Status s(dfe);
    s.url = srv.url();
    ASSERT_TRUE(s.Executar());
    ASSERT_EQ(srv.pedidos().size(), 1);
    QFile golden(QStringLiteral(PALMETRA_TEST_DATA "/envelope_status.xml"));
    golden.open(QIODevice::ReadOnly);
    // The same stored file as in the scripted test, so the body on the wire is exactly the
    // envelope that was built there.
    EXPECT_EQ(srv.pedidos().first().body, golden.readAll());
    EXPECT_EQ(s.RetWS, QStringLiteral("<ret>ok</ret>"));

    // An expired PFX is refused before anything is sent.
    dfe.Configuracoes().Certificados().setArquivoPFX(pki().expirado().pfx);
    try {
        s.Executar();
        ADD_FAILURE();
    } catch (const EVURiDFeException &e) {
        // The date at the end belongs to the test certificate, so just the text before it is
        // compared.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Falha no status\r\nData de Validade do Certificado já expirou: ")))
            << e.Message().toStdString();
    }
    // Still the one request of the first call.
    EXPECT_EQ(srv.pedidos().size(), 1);
    Paths::setProgramDir(QString());
}

} // namespace
