// HTTPS SOAP posts against the local authority: exact headers and body, client certificate,
// server trust, host name, time-out and proxies.
#include "DFeTestUtil.h"
#include "dfe/VURiDFeOpenSSL.h"
#include "dfe/VURiDFeSSL.h"
#include "testing/HttpsAuthority.h"

#include <QElapsedTimer>
#include <QThread>

using namespace dfetest;

namespace {

const QString kAcao = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico2/nfeStatusServicoNF2");
// The accented letters are spelled as UTF-8 bytes, so the comparison with what Enviar returns is
// byte for byte.
const QByteArray kResposta = "<soap:Envelope><retConsStatServ><xMotivo>Servi\xc3\xa7o em Opera\xc3\xa7\xc3\xa3o</xMotivo>"
                             "</retConsStatServ></soap:Envelope>";

// Runs the call and gives back the text of its EVURiDFeException. When nothing is raised it
// returns a marker, so a comparison fails with a readable text. Exceptions of other types pass
// through and fail the test.
QString mensagemDe(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EVURiDFeException &e) {
        return e.Message();
    }
    return QStringLiteral("(nada levantado)");
}

// Each test gets a new client with a valid certificate and the test authority as its trusted root,
// and then changes just the setting it is about.
class Transporte : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ssl.setSSLLib(libCapicomSoapHTTP);
        ssl.setArquivoPFX(pki().cliente().pfx);
        ssl.setSenha(TestPki::senha());
        // Without this file the server's certificate is not trusted, as a case further down shows.
        ssl.setArquivoCAs(pki().caPem());
        // Generous: a loaded machine (sanitizers, parallel tests) slows every handshake.
        ssl.setTimeOut(20000);
    }
    // Starts a server that presents the given certificate and answers 200 with kResposta. The last
    // argument is the authority that client certificates are checked against. The caller owns the
    // server, which ends with the pointer.
    std::unique_ptr<HttpsAuthority> servidor(const TestCert &c)
    {
        auto s = std::make_unique<HttpsAuthority>(c.certPem, c.keyPem, pki().caPem());
        s->setResposta(200, kResposta);
        return s;
    }
    TDFeSSL ssl;
    // Accented letters and a CRLF are there on purpose: a change of encoding or of line ends on
    // the way would alter the body.
    const QString envelope = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope><a>Informação"
                                            "</a>\r\n</soap12:Envelope>");
};

TEST_F(Transporte, CabecalhosECorpoExatos)
{
    auto srv = servidor(pki().servidor());
    // An empty mime stands for the default, application/soap+xml; the charset is added in both
    // cases. An empty action must still give a SOAPAction header, with an empty value.
    struct Caso {
        const char *nome;
        QString acao, mime;
        QByteArray soapAction, contentType;
    } casos[] = {
        {"ação", kAcao, QString(), '"' + kAcao.toUtf8() + '"', "application/soap+xml; charset=utf-8"},
        {"sem ação", QString(), QString(), QByteArray(""), "application/soap+xml; charset=utf-8"},
        {"outro tipo", kAcao, QStringLiteral("text/xml"), '"' + kAcao.toUtf8() + '"', "text/xml; charset=utf-8"},
    };
    // The server keeps the requests of all the cases, so the expected count grows by one each time
    // and the newest request is the last.
    int n = 0;
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        const QByteArray r = ssl.Enviar(envelope, srv->url(), c.acao, c.mime);
        EXPECT_EQ(r, kResposta); // raw bytes, not decoded
        EXPECT_EQ(ssl.HTTPResultCode(), 200);
        const QList<HttpsPedido> ps = srv->pedidos();
        ASSERT_EQ(ps.size(), ++n);
        const HttpsPedido &p = ps.last();
        EXPECT_EQ(p.requestLine, QByteArrayLiteral("POST /ws/servico.asmx HTTP/1.1"));
        EXPECT_EQ(p.body, envelope.toUtf8());
        EXPECT_EQ(p.header("Content-Type"), c.contentType);
        EXPECT_TRUE(p.hasHeader("SOAPAction"));
        EXPECT_EQ(p.header("SOAPAction"), c.soapAction);
        // Header names ignore case, so they are counted that way; a default header sent next to
        // the chosen one would make two.
        int contentTypes = 0;
        for (const auto &h : p.headers)
            contentTypes += h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        EXPECT_EQ(contentTypes, 1);
        // With an Expect header a client may hold the body back until the server sends an interim
        // answer.
        EXPECT_FALSE(p.hasHeader("Expect"));
        // The subject as the server saw it proves that the client certificate was presented in the
        // handshake.
        EXPECT_TRUE(p.clientSubject.contains(QStringLiteral("MERCADO TESTE LTDA"))) << p.clientSubject.toStdString();
    }
}

TEST_F(Transporte, SemCertificadoClienteOuDeOutraAutoridadeERecusado)
{
    auto srv = servidor(pki().servidor());
    // The PFX stays configured, but it is no longer presented to the server.
    ssl.setUseCertificateHTTP(false);
    const QString m1 = mensagemDe([&] { ssl.Enviar(envelope, srv->url(), kAcao); });
    // The start of the message and the address are compared, not the cause that follows them.
    EXPECT_TRUE(m1.startsWith(QStringLiteral("Erro de comunicação com ") + srv->url())) << m1.toStdString();

    // This client differs from the fixture's in its certificate, which another authority issued.
    // It trusts the server in the same way, so the refusal comes from the server's side.
    TDFeSSL outro;
    outro.setSSLLib(libCapicomSoapHTTP);
    outro.setArquivoPFX(pki().clienteOutraCa().pfx);
    outro.setSenha(TestPki::senha());
    outro.setArquivoCAs(pki().caPem());
    EXPECT_THROW(outro.Enviar(envelope, srv->url(), kAcao), EVURiDFeException);
    EXPECT_TRUE(srv->pedidos().isEmpty());
    // The server counts a refused handshake on its own thread, maybe after the client gave up.
    QElapsedTimer espera;
    espera.start();
    while (srv->recusados() < 2 && espera.elapsed() < 5000)
        QThread::msleep(10);
    // At least one refused handshake for each of the two clients.
    EXPECT_GE(srv->recusados(), 2);
}

// An unknown issuer and a wrong host name give different messages, so a user can tell a missing
// authority file from a wrong address.
TEST_F(Transporte, ServidorNaoConfiavelOuComOutroNome)
{
    struct Caso {
        const char *nome;
        const TestCert *cert;
        // Empty means that no authority file is configured.
        QString arquivoCAs;
        QString inicio;
    } casos[] = {
        {"autoridade desconhecida", &pki().servidorOutraCa(), pki().caPem(),
         QStringLiteral("Certificado do servidor não é confiável: ")},
        {"sem o arquivo de autoridades", &pki().servidor(), QString(),
         QStringLiteral("Certificado do servidor não é confiável: ")},
        {"nome errado", &pki().servidorNomeErrado(), pki().caPem(),
         QStringLiteral("O nome do servidor não confere com o seu certificado: ")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        auto srv = servidor(*c.cert);
        // The client is shared by the cases, so its authority file has to be set again for each
        // one.
        ssl.setArquivoCAs(c.arquivoCAs);
        const QString m = mensagemDe([&] { ssl.Enviar(envelope, srv->url(), kAcao); });
        EXPECT_TRUE(m.startsWith(c.inicio + srv->url())) << m.toStdString();
        // The certificate is checked before the envelope leaves: the server has no request to
        // show.
        EXPECT_TRUE(srv->pedidos().isEmpty());
    }
}

TEST_F(Transporte, ServidorCaladoTerminaNoTimeOut)
{
    auto srv = servidor(pki().servidor());
    srv->setSilencioso(true);
    // Replaces the generous limit of the fixture to keep the test short.
    ssl.setTimeOut(2000);
    QElapsedTimer t;
    t.start();
    const QString m = mensagemDe([&] { ssl.Enviar(envelope, srv->url(), kAcao); });
    const qint64 ms = t.elapsed();
    EXPECT_EQ(m, QStringLiteral("Tempo limite de 2000 ms esgotado na comunicação com ") + srv->url());
    // The lower bound shows that the client waited the full limit and did not fail early for
    // another reason; the upper one leaves 5 seconds for a slow machine.
    EXPECT_GE(ms, 2000);
    EXPECT_LT(ms, 2000 + 5000);
}

TEST_F(Transporte, ProxyComSenhaLevaAChamada)
{
    auto srv = servidor(pki().servidor());
    // The password contains "@" and ":", which separate the parts of a proxy address, so it must
    // reach the proxy as a value of its own or escaped.
    ConnectProxy proxy(QByteArrayLiteral("caixa"), QByteArrayLiteral("p@ss:w0rd"));
    ssl.setProxyHost(QStringLiteral("127.0.0.1"));
    ssl.setProxyPort(QString::number(proxy.port()));
    ssl.setProxyUser(QStringLiteral("caixa"));
    ssl.setProxyPass(QByteArrayLiteral("p@ss:w0rd"));
    EXPECT_EQ(ssl.Enviar(envelope, srv->url(), kAcao), kResposta);
    // Exactly one tunnel, opened to the host and port of the server.
    EXPECT_EQ(proxy.tuneis(), QList<QByteArray>{"127.0.0.1:" + QByteArray::number(srv->port())});

    // The change must take effect on a client that has already made a call through the proxy.
    ssl.setProxyPass(QByteArrayLiteral("errada-123"));
    const QString m = mensagemDe([&] { ssl.Enviar(envelope, srv->url(), kAcao); });
    EXPECT_NE(m, QStringLiteral("(nada levantado)"));
    // The message may end up in a log or on the screen, so the password must not be in it.
    EXPECT_FALSE(m.contains(QStringLiteral("errada-123"))) << m.toStdString();
    EXPECT_GE(proxy.negados(), 1);
}

TEST_F(Transporte, ProxyDoAmbienteEIgnorado)
{
    auto srv = servidor(pki().servidor());
    ConnectProxy proxy(QByteArrayLiteral("u"), QByteArrayLiteral("p"));
    const QByteArray endereco = "http://127.0.0.1:" + QByteArray::number(proxy.port());
    const char *vars[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"};
    for (const char *v : vars)
        qputenv(v, endereco);
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    QByteArray r;
    // An exception is caught here, so the variables are still removed below and do not reach later
    // tests in the same process.
    EXPECT_NO_THROW(r = ssl.Enviar(envelope, srv->url(), kAcao));
    for (const char *v : vars)
        qunsetenv(v);
    EXPECT_EQ(r, kResposta);
    // No tunnel and no refusal: the proxy was not even tried.
    EXPECT_TRUE(proxy.tuneis().isEmpty());
    EXPECT_EQ(proxy.negados(), 0);
}

TEST_F(Transporte, ErroHttpERespostaDeFalhaSoap)
{
    auto srv = servidor(pki().servidor());
    srv->setResposta(500, "<soap:Fault/>");
    // SOAP sends its faults with status 500, so that body is returned for the caller to read and
    // does not raise.
    EXPECT_EQ(ssl.Enviar(envelope, srv->url(), kAcao), QByteArrayLiteral("<soap:Fault/>"));
    srv->setResposta(404, "nada");
    EXPECT_EQ(mensagemDe([&] { ssl.Enviar(envelope, srv->url(), kAcao); }),
              QStringLiteral("Erro HTTP 404 na comunicação com ") + srv->url());
    // The status can still be read after the exception.
    EXPECT_EQ(ssl.HTTPResultCode(), 404);
}

} // namespace

namespace {

// A plain address, an answer past the cap and one that trickles past the overall bound: each
// ends with its own message, and none hangs.
TEST_F(Transporte, EnderecoSemHttpsRespostaGrandeEGotejamentoRecusados)
{
    auto srv = servidor(pki().servidor());
    // The same host and port, with just the scheme changed, so the refusal is about the scheme.
    const QString semHttps = srv->url().replace(QStringLiteral("https://"), QStringLiteral("http://"));
    EXPECT_EQ(mensagemDe([&] { ssl.Enviar(envelope, semHttps, kAcao); }),
              QStringLiteral("Endereço do serviço fiscal sem HTTPS recusado: ") + semHttps);
    EXPECT_TRUE(srv->pedidos().isEmpty());

    // One byte past the limit.
    srv->setResposta(200, QByteArray(TDFeOpenSSL::kMaxResposta + 1, 'x'));
    EXPECT_EQ(mensagemDe([&] { ssl.Enviar(envelope, srv->url(), kAcao); }),
              QStringLiteral("A resposta de %1 passou de 16 MB e foi recusada").arg(srv->url()));

    srv->setResposta(200, QByteArray(400, 'x'));
    srv->setGotejamento(100);   // never a stall of the 1000 ms, 40 s to send it all
    // Each pause of 100 ms is well inside this limit, so waiting for silence would not end the
    // call. The total bound does: the message gives 4000 ms, four times the time-out.
    ssl.setTimeOut(1000);
    QElapsedTimer t;
    t.start();
    const QString m = mensagemDe([&] { ssl.Enviar(envelope, srv->url(), kAcao); });
    EXPECT_EQ(m, QStringLiteral("A comunicação com %1 passou do tempo total de 4000 ms e foi interrompida").arg(srv->url()));
    // Far below the 40 seconds of the full answer, with 3 seconds of slack.
    EXPECT_LT(t.elapsed(), 4000 + 3000);
}

} // namespace
