// The 4.00 services of the component over TLS with the client certificate, against a server that
// answers as the official 4.00 layouts do: what is sent (SOAP 1.2, the action in the content
// type, nfeDadosMsg in the operation's namespace, no nfeCabecMsg, the message valid on its 4.00
// schema) and what is read back (the answer inside nfeResultMsg).
#include "NFeTestSupport.h"
#include "nfe/model/VURiNFeNotasFiscais.h"
#include "nfe/ws/NFeEvento.h"
#include "nfe/ws/VURiNFe.h"
#include "nfe/ws/VURiNFeWebServices.h"
#include "testing/HttpsAuthority.h"
#include "testing/TestPki.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

// Ends in a slash because the name of an operation is appended directly to form its namespace.
const QString kWsdl = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/");
const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// Finds the first de and then the first ate after it. In "<a>x</a>" with "<a>" and "</a>", a is 0
// and b is 4, so one character is taken from position 3. A missing mark and an empty content both
// give an empty string.
QString entre(const QString &texto, const QString &de, const QString &ate)
{
    const qsizetype a = texto.indexOf(de);
    if (a < 0)
        return QString();
    const qsizetype b = texto.indexOf(ate, a + de.size());
    return b < 0 ? QString() : texto.mid(a + de.size(), b - a - de.size());
}

// The result element has the same name for every operation, and only its namespace tells which one
// answered. The text is converted to UTF-8 once, as a whole, to match the encoding the declaration
// states.
QByteArray envelope(const QString &operacao, const QString &resposta)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg xmlns=\"") +
            kWsdl + operacao + QStringLiteral("\">") + resposta +
            QStringLiteral("</nfeResultMsg></soap:Body></soap:Envelope>"))
        .toUtf8();
}

// The digest is a parameter so that the protocol can repeat the one of the note just sent. The
// number 135160000000001 is fixed, so every authorisation in these tests ends with the same
// protocol.
QString protocolo(const QString &chave, const QString &digest)
{
    return QStringLiteral("<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFCE_PL009_V4</verAplic>"
                          "<chNFe>") +
           chave + QStringLiteral("</chNFe><dhRecbto>2016-03-01T10:20:35-03:00</dhRecbto><nProt>135160000000001</nProt>"
                                  "<digVal>") +
           digest + QStringLiteral("</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>");
}

// Holds a local HTTPS server that answers as the authority and a component configured to call it.
// The tests run the component, then read the requests the server recorded.
class Servicos400 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        srv = std::make_unique<HttpsAuthority>(pki().servidor().certPem, pki().servidor().keyPem, pki().caPem());
        // The lambda keeps a pointer to the fixture, which is valid because the server is a member
        // of that fixture and goes away with it.
        srv->setRespondedor([this](const HttpsPedido &p) { return responder(p); });
        QFile t(tmp.filePath(QStringLiteral("servicos.ini")));
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        // The addresses of the 4.00 keys only: everything else comes from the built-in table.
        QString ini = QStringLiteral("[NFCe_SP_H]\n");
        // Each service gets its own path, made from the same word as its key, for example
        // NfeStatusServico_4.00 with the path /NfeStatusServico. The responder routes on these
        // paths, so a new service needs an entry in both places.
        for (const char *s : {"NfeStatusServico", "NfeAutorizacao", "NfeRetAutorizacao", "NfeConsultaProtocolo",
                              "NfeInutilizacao", "RecepcaoEvento"})
            ini += QLatin1String(s) + QStringLiteral("_4.00=") + srv->url(QStringLiteral("/") + QLatin1String(s)) +
                   QLatin1Char('\n');
        // These lines still belong to the SP section, and then a GO section opens with an address
        // for events only. Text added to the file later falls under GO unless it names a section
        // again.
        ini += QStringLiteral("URL-QRCode=https://nfce.teste.local/qrcode\nURL-ChaveNFCe=https://nfce.teste.local/chave\n"
                              "[NFCe_GO_H]\nRecepcaoEvento_4.00=") +
               srv->url(QStringLiteral("/RecepcaoEvento")) + QLatin1Char('\n');
        t.write(ini.toUtf8());
        t.close();

        nfe = std::make_unique<TVURiNFe>();
        // The clock is replaced so that times written into the messages do not depend on the day
        // of the run.
        nfe->setClock(relogio());
        // The waiting function does nothing, so the pause between sending a batch and asking for
        // its receipt costs the test no time.
        nfe->Esperar = [](int) {};
        TConfiguracoesNFe &c = nfe->Configuracoes();
        // The directory passed here is the one that holds servicos.ini, which is written and
        // closed by now.
        configurarCliente(c, tmp.path());
    }

    // Adds a 4.00 note to the component's own list and returns a reference into it, so the
    // reference must not be used after the list is cleared. The base values come first because the
    // lines after them override some.
    NotaFiscal &nfce()
    {
        NotaFiscal &n = nfe->NotasFiscais().Add();
        baseNFCe(n.NFe(), taHomologacao);
        n.NFe().infNFe.setVersao(4.00);
        n.NFe().Ide.cNF = 10000123;
        return n;
    }

    // Plays the authority: the path picks the service, and the answer reuses the key and digest
    // found in the request. It keeps state between calls, since a receipt query names neither the
    // note nor its digest.
    std::pair<int, QByteArray> responder(const HttpsPedido &p)
    {
        const QString corpo = QString::fromUtf8(p.body);
        // The request line has the form "POST /path HTTP/1.1", so the second word, index 1, is the
        // path.
        const QString caminho = QString::fromLatin1(p.requestLine).section(QLatin1Char(' '), 1, 1);
        // Both stay empty for requests without a note, such as the status query; only the
        // authorisation branch uses them.
        const QString chave = entre(corpo, QStringLiteral("Id=\"NFe"), QStringLiteral("\""));
        const QString digest = entre(corpo, QStringLiteral("<DigestValue>"), QStringLiteral("</DigestValue>"));
        if (caminho == QLatin1String("/NfeStatusServico"))
            return {200, envelope(QStringLiteral("NFeStatusServico4"),
                                  QStringLiteral("<retConsStatServ versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                                 "<tpAmb>2</tpAmb><verAplic>SP_NFCE_PL009_V4</verAplic><cStat>107</cStat>"
                                                 "<xMotivo>Serviço em Operação</xMotivo><cUF>35</cUF>"
                                                 "<dhRecbto>2016-03-01T10:20:31-03:00</dhRecbto><tMed>1</tMed>"
                                                 "</retConsStatServ>"))};
        if (caminho == QLatin1String("/NfeAutorizacao")) {
            // The flag in the message decides the answer: with 1 the protocol comes at once under
            // status 104, otherwise just a receipt under 103. This is how the tests notice whether
            // the synchronous choice reached the message.
            if (corpo.contains(QLatin1String("<indSinc>1</indSinc>"))) {
                m_ultimoDigest = digest;
                return {200, envelope(QStringLiteral("NFeAutorizacao4"),
                                      QStringLiteral("<retEnviNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                                     "<tpAmb>2</tpAmb><verAplic>SP_NFCE_PL009_V4</verAplic><cStat>104</cStat>"
                                                     "<xMotivo>Lote processado</xMotivo><cUF>35</cUF>"
                                                     "<dhRecbto>2016-03-01T10:20:35-03:00</dhRecbto>") +
                                          protocolo(chave, digest) + QStringLiteral("</retEnviNFe>"))};
            }
            // Kept for the receipt query that follows. The synchronous branch does not set the
            // key, because its protocol has already been delivered.
            m_chave = chave;
            m_ultimoDigest = digest;
            return {200, envelope(QStringLiteral("NFeAutorizacao4"),
                                  QStringLiteral("<retEnviNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                                 "<tpAmb>2</tpAmb><verAplic>SP_NFCE_PL009_V4</verAplic><cStat>103</cStat>"
                                                 "<xMotivo>Lote recebido com sucesso</xMotivo><cUF>35</cUF>"
                                                 "<dhRecbto>2016-03-01T10:20:35-03:00</dhRecbto><infRec>"
                                                 "<nRec>351000000000001</nRec><tMed>1</tMed></infRec></retEnviNFe>"))};
        }
        if (caminho == QLatin1String("/NfeRetAutorizacao"))
            return {200, envelope(QStringLiteral("NFeRetAutorizacao4"),
                                  QStringLiteral("<retConsReciNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                                 "<tpAmb>2</tpAmb><verAplic>SP_NFCE_PL009_V4</verAplic>"
                                                 "<nRec>351000000000001</nRec><cStat>104</cStat><xMotivo>Lote processado"
                                                 "</xMotivo><cUF>35</cUF><dhRecbto>2016-03-01T10:20:36-03:00</dhRecbto>") +
                                      protocolo(m_chave, m_ultimoDigest) + QStringLiteral("</retConsReciNFe>"))};
        // The key is the one asked about, but the digest is that of the last note sent. The query
        // therefore makes sense only after an authorisation of the same note.
        if (caminho == QLatin1String("/NfeConsultaProtocolo")) {
            const QString ch = entre(corpo, QStringLiteral("<chNFe>"), QStringLiteral("</chNFe>"));
            return {200, envelope(QStringLiteral("NFeConsultaProtocolo4"),
                                  QStringLiteral("<retConsSitNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                                 "<tpAmb>2</tpAmb><verAplic>SP_NFCE_PL009_V4</verAplic><cStat>100</cStat>"
                                                 "<xMotivo>Autorizado o uso da NF-e</xMotivo><cUF>35</cUF>"
                                                 "<dhRecbto>2016-03-01T10:21:00-03:00</dhRecbto><chNFe>") +
                                      ch + QStringLiteral("</chNFe>") + protocolo(ch, m_ultimoDigest) +
                                      QStringLiteral("</retConsSitNFe>"))};
        }
        // The range 10 to 12, the year, model, series and CNPJ are fixed here and match the call
        // made in the first test.
        if (caminho == QLatin1String("/NfeInutilizacao"))
            return {200, envelope(QStringLiteral("NFeInutilizacao4"),
                                  QStringLiteral("<retInutNFe versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                                 "<infInut><tpAmb>2</tpAmb><verAplic>SP_NFCE_PL009_V4</verAplic>"
                                                 "<cStat>102</cStat><xMotivo>Inutilização de número homologado</xMotivo>"
                                                 "<cUF>35</cUF><ano>16</ano><CNPJ>11222333000181</CNPJ><mod>65</mod>"
                                                 "<serie>1</serie><nNFIni>10</nNFIni><nNFFin>12</nNFFin>"
                                                 "<dhRecbto>2016-03-01T10:22:00-03:00</dhRecbto><nProt>135160000000009"
                                                 "</nProt></infInut></retInutNFe>"))};
        // Two statuses are answered: 128 for the batch and 135 for the event in it. The test
        // expects the second one on the event.
        if (caminho == QLatin1String("/RecepcaoEvento")) {
            const QString ch = entre(corpo, QStringLiteral("<chNFe>"), QStringLiteral("</chNFe>"));
            return {200, envelope(QStringLiteral("NFeRecepcaoEvento4"),
                                  QStringLiteral("<retEnvEvento versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                                 "<idLote>1</idLote><tpAmb>2</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic>"
                                                 "<cOrgao>35</cOrgao><cStat>128</cStat><xMotivo>Lote de Evento Processado"
                                                 "</xMotivo><retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb>"
                                                 "<verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35</cOrgao><cStat>135</cStat>"
                                                 "<xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>") +
                                      ch + QStringLiteral("</chNFe><tpEvento>110111</tpEvento><xEvento>Cancelamento</xEvento>"
                                                          "<nSeqEvento>1</nSeqEvento><dhRegEvento>2016-03-01T10:30:01-03:00"
                                                          "</dhRegEvento><nProt>135160000000002</nProt></infEvento>"
                                                          "</retEvento></retEnvEvento>"))};
        }
        // A path without a service gets a 404, so a call to a wrong address cannot pass for an
        // answer.
        return {404, QByteArray()};
    }

    // One request as the 4.00 services must send it; its message valid on the schema named.
    void pedidoEm400(const HttpsPedido &p, const QString &operacao, const QString &metodo, const QString &raiz,
                     const QString &versao, const QString &schema)
    {
        SCOPED_TRACE(operacao.toStdString());
        const QString ns = kWsdl + operacao;
        // In SOAP 1.2 the action is a parameter of the content type. It is the namespace, a slash
        // and the method, ending for example in NFeStatusServico4/nfeStatusServicoNF.
        EXPECT_EQ(QString::fromLatin1(p.header("Content-Type")),
                  QStringLiteral("application/soap+xml; charset=utf-8; action=\"") + ns + QLatin1Char('/') + metodo +
                      QLatin1Char('"'));
        const QString corpo = QString::fromUtf8(p.body);
        EXPECT_FALSE(corpo.contains(QLatin1String("nfeCabecMsg")));
        EXPECT_FALSE(corpo.contains(QLatin1String(":Header")));
        EXPECT_TRUE(corpo.contains(QLatin1String("xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"")));
        // The search uses the full start tag, so a message under the namespace of another
        // operation is not found and the assertion below fails.
        const QString abre = QStringLiteral("<nfeDadosMsg xmlns=\"") + ns + QStringLiteral("\">");
        const QString msg = entre(corpo, abre, QStringLiteral("</nfeDadosMsg>"));
        ASSERT_FALSE(msg.isEmpty()) << corpo.toStdString();
        // The message has to start with its root right away, so an XML declaration inside
        // nfeDadosMsg would fail here.
        EXPECT_TRUE(msg.startsWith(QLatin1Char('<') + raiz)) << msg.left(80).toStdString();
        // Only the beginning is searched, so that a version deep inside the message does not stand
        // in for the one of the root.
        EXPECT_TRUE(msg.left(200).contains(QStringLiteral("versao=\"") + versao + QLatin1Char('"'))) << msg.left(200).toStdString();
        // The message is taken out of the envelope and validated alone, because the schemas
        // describe the message and not SOAP.
        const ResultadoXmllint r =
            xmllint(msg.toUtf8(), QStringLiteral(PALMETRA_SOURCE_DIR "/schemas/PL_009_V4/") + schema + QStringLiteral(".xsd"));
        NFE_EXIGE_XMLLINT(r);
        EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
    }

    // Members are destroyed in reverse order: the component goes first, then the server it calls,
    // and the directory with the configuration last.
    QTemporaryDir tmp;
    std::unique_ptr<HttpsAuthority> srv;
    std::unique_ptr<TVURiNFe> nfe;
    QString m_chave, m_ultimoDigest;
};

// One component goes through the whole life of a note, and the order matters: each step uses the
// state left by the one before, and the requests are checked at the end by position.
TEST_F(Servicos400, StatusSincronoReciboConsultaInutilizacaoECancelamento)
{
    // Status.
    TNFeStatusServico &st = nfe->WebServices().StatusServico();
    ASSERT_TRUE(st.Executar()) << st.Msg.toStdString();
    EXPECT_EQ(st.cStat, 107);
    EXPECT_EQ(st.versao, QStringLiteral("4.00"));

    // Synchronous authorisation: the protocol in the answer, the nfeProc at 4.00.
    NotaFiscal &a = nfce();
    // The last argument asks for the synchronous form. The server returns the protocol directly
    // only if that choice shows in the message, so no receipt query follows; the count of requests
    // below confirms it.
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("1"), false, true));
    EXPECT_TRUE(a.Confirmada());
    EXPECT_EQ(a.NFe().procNFe.nProt, QStringLiteral("135160000000001"));
    // After the authorisation the text kept by the note is the complete nfeProc, note and protocol
    // together, so it is validated on the envelope's schema.
    const ResultadoXmllint proc =
        xmllint(a.XMLOriginal().toUtf8(), QStringLiteral(PALMETRA_SOURCE_DIR "/schemas/PL_009_V4/procNFe_v4.00.xsd"));
    NFE_EXIGE_XMLLINT(proc);
    EXPECT_TRUE(proc.ok) << proc.mensagens.toStdString();

    // By batch: the receipt, then its query.
    nfe->NotasFiscais().Clear();
    NotaFiscal &b = nfce();
    // A new number, so that the second note does not repeat the key of the first.
    b.NFe().Ide.nNF = 124;
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("2")));
    EXPECT_TRUE(b.Confirmada());
    // The receipt comes from the first answer of the batch and must still be available after the
    // query that used it.
    EXPECT_EQ(nfe->WebServices().Enviar().Recibo, QStringLiteral("351000000000001"));

    // The key query.
    TNFeConsulta &c = nfe->WebServices().Consulta();
    // The key is taken from the note just authorised, which is also the one whose digest the
    // server still holds.
    c.setNFeChave(b.NumID());
    ASSERT_TRUE(c.Executar()) << c.Msg.toStdString();
    EXPECT_EQ(c.cStat, 100);
    EXPECT_EQ(c.Protocolo, QStringLiteral("135160000000001"));

    // Numbering void.
    nfe->WebServices().Inutiliza(TestPki::cnpj(), QStringLiteral("NUMERACAO PULADA NO SISTEMA"), 16, 65, 1, 10, 12);
    EXPECT_EQ(nfe->WebServices().Inutilizacao().cStat, 102);
    EXPECT_EQ(nfe->WebServices().Inutilizacao().Protocolo, QStringLiteral("135160000000009"));

    // Cancellation by event: the service is 4.00, its message stays 1.00.
    TInfEvento &e = nfe->EventoNFe().Evento.Add().InfEvento;
    // Neither CNPJ nor protocol number is set on the event, though the message still has to be
    // valid on the cancellation schema. The authorised note with this key is still in the
    // component's list.
    e.chNFe = b.NumID();
    e.dhEvento = QDateTime(QDate(2016, 3, 1), QTime(10, 30, 0));
    e.tpEvento = teCancelamento;
    e.detEvento.xJust = QStringLiteral("DESISTENCIA DO CLIENTE");
    ASSERT_TRUE(nfe->EnviarEvento(1));
    // The result is copied onto the event that was sent, so it is read from the component's list
    // and not from the raw answer.
    EXPECT_EQ(nfe->EventoNFe().Evento[0].RetInfEvento.cStat, 135);

    const QList<HttpsPedido> ps = srv->pedidos();
    // The seven are status, synchronous batch, batch with receipt, receipt query, key query,
    // voiding and event. An extra call or a retry would shift the positions used below.
    ASSERT_EQ(ps.size(), 7);
    pedidoEm400(ps[0], QStringLiteral("NFeStatusServico4"), QStringLiteral("nfeStatusServicoNF"),
                QStringLiteral("consStatServ"), QStringLiteral("4.00"), QStringLiteral("consStatServ_v4.00"));
    pedidoEm400(ps[1], QStringLiteral("NFeAutorizacao4"), QStringLiteral("nfeAutorizacaoLote"), QStringLiteral("enviNFe"),
                QStringLiteral("4.00"), QStringLiteral("enviNFe_v4.00"));
    pedidoEm400(ps[2], QStringLiteral("NFeAutorizacao4"), QStringLiteral("nfeAutorizacaoLote"), QStringLiteral("enviNFe"),
                QStringLiteral("4.00"), QStringLiteral("enviNFe_v4.00"));
    pedidoEm400(ps[3], QStringLiteral("NFeRetAutorizacao4"), QStringLiteral("nfeRetAutorizacaoLote"),
                QStringLiteral("consReciNFe"), QStringLiteral("4.00"), QStringLiteral("consReciNFe_v4.00"));
    pedidoEm400(ps[4], QStringLiteral("NFeConsultaProtocolo4"), QStringLiteral("nfeConsultaNF"), QStringLiteral("consSitNFe"),
                QStringLiteral("4.00"), QStringLiteral("consSitNFe_v4.00"));
    pedidoEm400(ps[5], QStringLiteral("NFeInutilizacao4"), QStringLiteral("nfeInutilizacaoNF"), QStringLiteral("inutNFe"),
                QStringLiteral("4.00"), QStringLiteral("inutNFe_v4.00"));
    // The service is the 4.00 one, but root version and schema are both 1.00.
    pedidoEm400(ps[6], QStringLiteral("NFeRecepcaoEvento4"), QStringLiteral("nfeRecepcaoEvento"),
                QStringLiteral("envEvento"), QStringLiteral("1.00"), QStringLiteral("envEventoCancNFe_v1.00"));
}

TEST_F(Servicos400, OperacaoDaAutoridadeVemDaTabela)
{
    // GO keeps the older operation name for events: the built-in table says so, whatever the
    // address the file beside the program gives.
    TInfEvento &e = nfe->EventoNFe().Evento.Add().InfEvento;
    // The key starts with 52, the state that leads to the GO section. No note is loaded in this
    // test, so the CNPJ and the protocol number are given by hand.
    e.chNFe = QStringLiteral("52160311222333000181650010000001231123456787");
    e.CNPJ = TestPki::cnpj();
    e.dhEvento = QDateTime(QDate(2016, 3, 1), QTime(10, 30, 0));
    e.tpEvento = teCancelamento;
    e.detEvento.nProt = QStringLiteral("152160000000001");
    e.detEvento.xJust = QStringLiteral("DESISTENCIA DO CLIENTE");
    // The server answers under NFeRecepcaoEvento4 while the request went to NFeRecepcaoEvento. The
    // event is still accepted, so the namespace of the result element does not have to match.
    ASSERT_TRUE(nfe->EnviarEvento(1));
    ASSERT_EQ(srv->pedidos().size(), 1);
    const HttpsPedido p = srv->pedidos()[0];
    // The name has no final 4, unlike the one expected for SP. The configuration file supplies
    // just the address and has no say in the action.
    EXPECT_EQ(QString::fromLatin1(p.header("Content-Type")),
              QStringLiteral("application/soap+xml; charset=utf-8; action=\"") + kWsdl +
                  QStringLiteral("NFeRecepcaoEvento/nfeRecepcaoEvento\""));
    EXPECT_TRUE(QString::fromUtf8(p.body).contains(QStringLiteral("<nfeDadosMsg xmlns=\"") + kWsdl +
                                                   QStringLiteral("NFeRecepcaoEvento\">")));
}

TEST_F(Servicos400, Leiaute310AindaEscolhidoPeloCodigo)
{
    // Chosen 3.10, the call keeps its old form: header, the service's namespace as the action.
    nfe->Configuracoes().Geral().setVersaoDF(ve310);
    // The file ends in the GO section, so the SP section is named again before the new key. The
    // append comes before the first call, which is when the address is needed.
    QFile t(tmp.filePath(QStringLiteral("servicos.ini")));
    ASSERT_TRUE(t.open(QIODevice::Append));
    t.write(QStringLiteral("[NFCe_SP_H]\nNfeStatusServico_3.10=%1\n").arg(srv->url(QStringLiteral("/NfeStatusServico"))).toUtf8());
    t.close();
    // The outcome of the call is ignored on purpose, whether it returns false or throws. The
    // server has recorded the request by then, and only what was sent is under test.
    try {
        nfe->WebServices().StatusServico().Executar(); // a 4.00 answer is not read at 3.10
    } catch (const Exception &) {
    }
    ASSERT_EQ(srv->pedidos().size(), 1);
    const HttpsPedido p = srv->pedidos()[0];
    // At 3.10 the content type has no action parameter. The action goes in its own quoted
    // SOAPAction header and is the namespace alone, without a method name.
    EXPECT_EQ(QString::fromLatin1(p.header("Content-Type")), QStringLiteral("application/soap+xml; charset=utf-8"));
    EXPECT_EQ(QString::fromLatin1(p.header("SOAPAction")), QLatin1Char('"') + kWsdl + QStringLiteral("NfeStatusServico2\""));
    const QString corpo = QString::fromUtf8(p.body);
    // The header carries the state and the layout version, in this order. It is exactly the
    // element that pedidoEm400 requires to be absent at 4.00.
    EXPECT_TRUE(corpo.contains(QStringLiteral("<nfeCabecMsg xmlns=\"") + kWsdl +
                               QStringLiteral("NfeStatusServico2\"><cUF>35</cUF><versaoDados>3.10</versaoDados>")));
    EXPECT_TRUE(corpo.contains(QStringLiteral("<consStatServ")) && corpo.contains(QStringLiteral("versao=\"3.10\"")));
}

} // namespace
