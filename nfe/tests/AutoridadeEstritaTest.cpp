// The local authority refuses what a state refuses, with the national status codes: documents
// signed by the component and then spoiled on purpose (a field changed after signing, a key
// that does not add up, another environment, another company's certificate on the connection,
// a QR code of another CSC), batches its schema refuses, repeated keys and numbers, and a
// message of one layout at the other layout's address. Each goes over TLS as the component
// would send it.
#include "NFeTestSupport.h"
#include "nfe/model/VURiNFeNotasFiscais.h"
#include "nfe/ws/VURiNFe.h"
#include "nfe/ws/VURiNFeWebServices.h"
#include "testing/NFeAutoridadeLocal.h"
#include "testing/TestPki.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString &kCSC = kCSCTeste;

// A certificate of the same test CA for another company.
const TestCert &outraEmpresa()
{
    // Issued once, at the first call, and shared by later ones. Its company number differs from
    // the emitter's 11222333000181 while the CA is the same, so it is the company, not the chain,
    // that the authority objects to.
    static TestCert c = const_cast<TestPki &>(pki()).emitir(QStringLiteral("outra"), QStringLiteral("OUTRA EMPRESA:99888777000166"),
                                                            QStringLiteral("99888777000166"), 365);
    return c;
}

// Forty upper-case hex digits over the UTF-8 bytes: the hash that closes a version 2 QR code in
// the tests below.
QString sha1(const QString &t)
{
    return QString::fromLatin1(QCryptographicHash::hash(t.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper());
}

// Gives each test its own authority, component and temporary folder, so numbers authorised or
// voided in one test are unknown to the next. Tests either let the component send by itself or
// build a message by hand and pass it through enviar or postar.
class AutoridadeEstrita : public ::testing::Test
{
protected:
    void SetUp() override
    {
        autoridade = std::make_unique<NFeAutoridadeLocal>(pki());
        // The documents' moment is the tests' fixed clock.
        autoridade->relogio = [] {
            // The clock gives São Paulo wall time and the authority wants an instant. The wall
            // time is labelled UTC and the offset is then taken off: 10:20:30 at minus three hours
            // becomes 13:20:30 UTC.
            const QDateTime l = relogio().now();
            return QDateTime(l.date(), l.time(), Qt::UTC).addSecs(-relogio().utcOffsetSeconds(l));
        };
        autoridade->pastaSchemas = QStringLiteral(PALMETRA_SCHEMAS_DIR);
        // These two addresses must equal the ones written to servicos.ini below. The component
        // builds its QR codes from that table, and the authority compares them with its own pair.
        autoridade->urlQRCode = QStringLiteral("https://nfce.teste.local/qrcode");
        autoridade->urlChave = QStringLiteral("https://nfce.teste.local/consulta");
        QFile t(tmp.filePath(QStringLiteral("servicos.ini")));
        ASSERT_TRUE(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
        t.write((autoridade->tabelaServicos(QStringLiteral("NFCe"), QStringLiteral("SP"), QStringLiteral("H")) +
                 QStringLiteral("URL-QRCode=https://nfce.teste.local/qrcode\nURL-ConsultaNFCe=https://nfce.teste.local/consulta\n"))
                    .toUtf8());
        // Closed before the component is configured with this folder, so the whole table is on
        // disk by then.
        t.close();
        nfe = std::make_unique<TVURiNFe>();
        nfe->setClock(relogio());
        // Replaces the component's waiting function by one that returns at once, so no test spends
        // time in it.
        nfe->Esperar = [](int) {};
        configurarCliente(nfe->Configuracoes(), tmp.path());
        // Layout 3.10 is the default of the fixture. A test of 4.00 changes this setting and also
        // passes 4.00 to nfce, which sets the version on the document itself.
        nfe->Configuracoes().Geral().setVersaoDF(ve310);
    }

    // Adds a note to the component's list and returns a reference into that list, so the reference
    // must not be used after NotasFiscais().Clear().
    NotaFiscal &nfce(int nNF, const QString &versao = QStringLiteral("3.10"))
    {
        NotaFiscal &n = nfe->NotasFiscais().Add();
        baseNFCe(n.NFe(), taHomologacao);
        n.NFe().Ide.nNF = nNF;
        // The code follows the number, 300 giving 10000300, so two calls with one number make the
        // same key. A test that wants another key for the same number has to change cNF itself.
        n.NFe().Ide.cNF = 10000000 + nNF;
        if (versao == QLatin1String("4.00")) {
            n.NFe().infNFe.setVersao(4.00);
            // The amount paid is set to the note's total, so the payment adds up at 4.00.
            n.NFe().pag[0].vPag = n.NFe().Total.ICMSTot.vNF;
        }
        return n;
    }

    // The document's unsigned XML, changed, then signed as the component signs.
    QString assinado(NotaFiscal &n, const std::function<void(QString &)> &altera = {})
    {
        QString xml = n.GerarXML();
        // An empty function tests false, so callers can pass an empty pair of braces for no
        // change. The change comes before signing, which keeps the signature valid and leaves the
        // altered content as the only thing to refuse.
        if (altera)
            altera(xml);
        return nfe->SSL().Assinar(xml, QStringLiteral("NFe"), QStringLiteral("infNFe"));
    }

    // The note is placed inside enviNFe, and an XML declaration in the middle of a message is not
    // well-formed, so whatever surrounds the NFe element is cut off. The 6 is the length of its
    // end tag.
    static QString semDeclaracao(const QString &xml)
    {
        const qsizetype i = xml.indexOf(QLatin1String("<NFe"));
        return xml.mid(i, xml.lastIndexOf(QLatin1String("</NFe>")) + 6 - i);
    }

    // The QR code (and its consultation address) put after infNFe, as the document carries it.
    static QString comQRCode(const QString &xml, const QString &qr)
    {
        QString r = xml;
        // The first match is the opening of the Signature element, which places the supplement
        // between infNFe and the signature. The signature covers infNFe only, so adding this after
        // signing does not break it. CDATA lets the address go in without escaping.
        r.insert(r.indexOf(QLatin1String("<Signature")),
                 QStringLiteral("<infNFeSupl><qrCode><![CDATA[%1]]></qrCode><urlChave>https://nfce.teste.local/consulta"
                                "</urlChave></infNFeSupl>")
                     .arg(qr));
        return r;
    }

    // One synchronous batch at the address of that service and layout; the answer's XML.
    QString enviar(const QString &documentos, const QString &versao, const QString &servico)
    {
        // The last character of the service name chooses the form of the message: NFeAutorizacao4
        // gets the 4.00 form, NfeAutorizacao the 3.10 one. versao plays no part in this, so a test
        // can send one layout to the other's address.
        const bool v4 = servico.endsWith(QLatin1Char('4'));
        // The placeholders are filled before the documents are appended, so a percent sign inside
        // a document cannot be taken for one.
        const QString msg = QStringLiteral("<enviNFe xmlns=\"%1\" versao=\"%2\"><idLote>1</idLote><indSinc>1</indSinc>")
                                .arg(kNs, versao) +
                            documentos + QStringLiteral("</enviNFe>");
        return postar(servico, v4, msg, v4 ? QStringLiteral("nfeAutorizacaoLote") : QString());
    }

    // Wraps a message in a SOAP 1.2 envelope and posts it with the component's own TLS client. The
    // 3.10 form carries a header that says 3.10 whatever the body's version is; the 4.00 form has
    // no header and names its method in the content type.
    QString postar(const QString &servico, bool v4, const QString &msg, const QString &metodo)
    {
        const QString ns = kNs + QStringLiteral("/wsdl/") + servico;
        const QString cab = v4 ? QString()
                               : QStringLiteral("<soap12:Header><nfeCabecMsg xmlns=\"%1\"><cUF>35</cUF><versaoDados>3.10"
                                                "</versaoDados></nfeCabecMsg></soap12:Header>")
                                     .arg(ns);
        const QString env = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope "
                                           "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">") +
                            cab + QStringLiteral("<soap12:Body><nfeDadosMsg xmlns=\"%1\">").arg(ns) + msg +
                            QStringLiteral("</nfeDadosMsg></soap12:Body></soap12:Envelope>");
        const QString mime = v4 ? QStringLiteral("application/soap+xml; action=\"%1/%2\"").arg(ns, metodo)
                                : QStringLiteral("application/soap+xml");
        try {
            return QString::fromUtf8(nfe->SSL().Enviar(env, autoridade->url(servico), v4 ? QString() : ns, mime));
        } catch (const Exception &e) {
            // A failed connection or refused request becomes text instead of an exception, so the
            // comparison of the status fails with the reason printed beside it.
            return QStringLiteral("(falha) ") + e.Message();
        }
    }

    // The status of the batch's document (the last cStat of the answer) and its reason.
    static int cStat(const QString &resposta)
    {
        // Each match overwrites the one before, so an answer with 104 for the batch and then 297
        // for the document gives 297. Text without any cStat gives 0, which no test expects from a
        // judged document.
        const QRegularExpression re(QStringLiteral("<cStat>(\\d+)</cStat>"));
        int st = 0;
        for (auto it = re.globalMatch(resposta); it.hasNext();)
            st = it.next().captured(1).toInt();
        return st;
    }

    // Members are destroyed in reverse order: the component goes first, then the authority it
    // talks to, and last the folder that holds their files.
    QTemporaryDir tmp;
    std::unique_ptr<NFeAutoridadeLocal> autoridade;
    std::unique_ptr<TVURiNFe> nfe;
};

// A document spoiled after (or before) signing: each refused with its code, none registered.
TEST_F(AutoridadeEstrita, DocumentosRecusadosComOCodigoNacional)
{
    // A change in antes is signed, so only the rule it breaks can be at fault; a change in depois
    // leaves the signature over other content. The last row alters nothing and expects 394, which
    // shows that these documents carry no QR code. The codes of the other rows must therefore be
    // found before that check.
    const struct {
        const char *caso;
        int esperado;
        std::function<void(QString &)> antes; // on the unsigned XML, signed afterwards
        std::function<void(QString &)> depois; // on the signed XML
        bool outroCertificado;
    } casos[] = {
        {"valor alterado depois da assinatura", 297, {},
         [](QString &x) { x.replace(QStringLiteral("<vProd>10.00</vProd>"), QStringLiteral("<vProd>1.00</vProd>")); }, false},
        {"conexão com o certificado de outra empresa", 213, {}, {}, true},
        {"número da nota diferente do da chave", 502,
         [](QString &x) { x.replace(QStringLiteral("<nNF>300</nNF>"), QStringLiteral("<nNF>301</nNF>")); }, {}, false},
        {"dígito da chave errado", 236,
         [](QString &x) {
             // Splits the key into its 43 digits and the check digit, then moves the digit up by
             // one, with 9 wrapping to 0. The result always differs from the right one.
             const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Id=\"NFe(\\d{43})(\\d)\"")).match(x);
             const QString dv = QString::number((m.captured(2).toInt() + 1) % 10);
             // Everywhere the key is named (the Id and the signature's reference).
             x.replace(m.captured(1) + m.captured(2), m.captured(1) + dv);
             // The cDV field follows the key, so the two still agree and the wrong digit is the
             // only error. The match keeps its own copy of the text, so its captures stay valid
             // although x has just changed.
             x.replace(QStringLiteral("<cDV>") + m.captured(2) + QStringLiteral("</cDV>"), QStringLiteral("<cDV>") + dv + QStringLiteral("</cDV>"));
         },
         {}, false},
        {"ambiente de produção na homologação", 252,
         [](QString &x) { x.replace(QStringLiteral("<tpAmb>2</tpAmb>"), QStringLiteral("<tpAmb>1</tpAmb>")); }, {}, false},
        {"CNPJ do emitente com dígito errado", 207,
         [](QString &x) { x.replace(QStringLiteral("<CNPJ>11222333000181</CNPJ>"), QStringLiteral("<CNPJ>11222333000182</CNPJ>")); },
         {}, false},
        {"total da nota maior que a soma", 610,
         [](QString &x) { x.replace(QStringLiteral("<vNF>10.00</vNF>"), QStringLiteral("<vNF>11.00</vNF>")); }, {}, false},
        {"base do ST sem item que a tenha", 533,
         [](QString &x) { x.replace(QStringLiteral("<vBCST>0.00</vBCST>"), QStringLiteral("<vBCST>9.99</vBCST>")); }, {}, false},
        {"total dos produtos diferente dos itens", 564,
         [](QString &x) {
             // The vFrete that follows picks out the total's vProd and not the item's, so the
             // items still add up to 10.00 against a total of 10.01.
             x.replace(QStringLiteral("<vProd>10.00</vProd><vFrete>"), QStringLiteral("<vProd>10.01</vProd><vFrete>"));
         },
         {}, false},
        // Six minutes off the reception (the fixed clock's 10:20:30 in SP).
        {"emitida seis minutos antes", 704,
         [](QString &x) { x.replace(QStringLiteral("<dhEmi>2016-03-01T10:20:30"), QStringLiteral("<dhEmi>2016-03-01T10:14:30")); },
         {}, false},
        {"emitida seis minutos depois", 703,
         [](QString &x) { x.replace(QStringLiteral("<dhEmi>2016-03-01T10:20:30"), QStringLiteral("<dhEmi>2016-03-01T10:26:30")); },
         {}, false},
        {"sem QR Code", 394, {}, {}, false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        nfe->NotasFiscais().Clear();
        // Set again for each row, because the row of the other company leaves its certificate
        // configured.
        nfe->Configuracoes().Certificados().setArquivoPFX(pki().cliente().pfx);
        NotaFiscal &n = nfce(300);
        QString xml;
        try {
            xml = assinado(n, c.antes);
        } catch (const Exception &e) {
            ADD_FAILURE() << e.Message().toStdString();
            // A row that cannot be signed is recorded as failed and the remaining rows still run.
            continue;
        }
        if (c.depois)
            c.depois(xml);
        // Swapped after signing: the note is signed by its emitter and only the connection
        // presents the other company's certificate.
        if (c.outroCertificado)
            nfe->Configuracoes().Certificados().setArquivoPFX(outraEmpresa().pfx);
        const QString r = enviar(semDeclaracao(xml), QStringLiteral("3.10"), QStringLiteral("NfeAutorizacao"));
        EXPECT_EQ(cStat(r), c.esperado) << r.toStdString();
        // A protocol number would mean that the document had been authorised in spite of its
        // status.
        EXPECT_FALSE(r.contains(QLatin1String("<nProt>"))) << r.toStdString();
    }
    // None of them took the number: the right document of it is authorised.
    nfe->NotasFiscais().Clear();
    nfe->Configuracoes().Certificados().setArquivoPFX(pki().cliente().pfx);
    // Same number and code as the rows above, hence the key most of them used. Had a refused
    // document been registered, this one would come back as a duplicate.
    NotaFiscal &n = nfce(300);
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("1"), false, true)) << n.Msg().toStdString();
    EXPECT_EQ(n.NFe().procNFe.cStat, 100);
}

// Cancellations and voids judged against what the authority holds.
TEST_F(AutoridadeEstrita, EventosEInutilizacoesConferidosComOQueAAutoridadeTem)
{
    nfe->Configuracoes().Geral().setIncluirQRCodeXMLNFCe(true);
    NotaFiscal &n = nfce(700);
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("1"), false, true)) << n.Msg().toStdString();
    // Copied out now, because the list is cleared further down and n refers to a note in it.
    const QString chave = n.NumID();
    const QString protocolo = n.NFe().procNFe.nProt;
    const QString emitente = n.NFe().Emit.CNPJCPF;
    // Sends one cancellation and returns the status given to that event. The event list is emptied
    // first, so entry 0 is this request and not an earlier one. A refusal may arrive as an
    // exception; it is swallowed because the status is read from the event itself.
    const auto cancelar = [&](const QString &ch, const QString &prot) {
        TEventoNFe &ev = nfe->EventoNFe();
        ev.Evento.Clear();
        TInfEvento &e = ev.Evento.Add().InfEvento;
        e.chNFe = ch;
        e.CNPJ = emitente;
        e.setcOrgao(35);
        // Nine and a half minutes after the fixed clock's 10:20:30, so the cancellation is dated
        // later than the authorisation.
        e.dhEvento = QDateTime(QDate(2016, 3, 1), QTime(10, 30, 0));
        e.tpEvento = teCancelamento;
        e.detEvento.xJust = QStringLiteral("DESISTENCIA DO CLIENTE");
        e.detEvento.nProt = prot;
        try {
            nfe->EnviarEvento(nfe->GerarLote());
        } catch (const Exception &) {
        }
        return nfe->EventoNFe().Evento[0].RetInfEvento.cStat;
    };
    // The order matters. The wrong protocol has to be tried while the note is still authorised;
    // the right one then cancels it, and the same request once more is a duplicate event.
    EXPECT_EQ(cancelar(chave, QStringLiteral("135160000000000")), 222);
    EXPECT_EQ(cancelar(chave, protocolo), 135);
    EXPECT_EQ(cancelar(chave, protocolo), 573);
    // A document never sent.
    nfe->NotasFiscais().Clear();
    NotaFiscal &nunca = nfce(999);
    // Signing gives the note its key without sending it, so the authority has never seen that key.
    // The protocol passed along belongs to the other note, yet the unknown key is what gets
    // reported.
    nunca.Assinar();
    EXPECT_EQ(cancelar(nunca.NumID(), protocolo), 217);

    // Asks for a range of numbers to be voided and returns the status left in the web service
    // object, which is read whether or not the call threw.
    const auto inutilizar = [&](int ini, int fin) {
        try {
            nfe->WebServices().Inutiliza(QStringLiteral("11222333000181"), QStringLiteral("NUMERACAO PULADA NO TESTE"), 16, 65, 1,
                                         ini, fin);
        } catch (const Exception &) {
        }
        return nfe->WebServices().Inutilizacao().cStat;
    };
    EXPECT_EQ(inutilizar(699, 700), 241); // 700 is the authorised document's
    // Voids 701 and 702, on which the next lines depend: the identical range is a repeated
    // request, while 702 to 703 overlaps it by one number and gets a different code.
    EXPECT_EQ(inutilizar(701, 702), 102);
    EXPECT_EQ(inutilizar(701, 702), 563);
    EXPECT_EQ(inutilizar(702, 703), 256);
    // A document of a voided number.
    nfe->NotasFiscais().Clear();
    NotaFiscal &m = nfce(701);
    try {
        nfe->Enviar(QStringLiteral("1"), false, true);
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("NF-e já está inutilizada"))) << e.Message().toStdString();
    }
    // Checked outside the catch block, so the refusal is verified even if Enviar returned without
    // throwing.
    EXPECT_EQ(nfe->WebServices().Enviar().cStat, 206) << m.Msg().toStdString();
    EXPECT_FALSE(m.Confirmada());
}

// Started again on its file, the authority knows what it authorised and voided.
TEST_F(AutoridadeEstrita, OQueAutorizouEInutilizouSobreviveAoReinicio)
{
    const QString estado = tmp.filePath(QStringLiteral("estado.json"));
    // Set before anything is sent, so that the authorisation and the void below both reach the
    // state file.
    autoridade->setArquivoEstado(estado);
    nfe->Configuracoes().Geral().setIncluirQRCodeXMLNFCe(true);
    NotaFiscal &n = nfce(800);
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("1"), false, true)) << n.Msg().toStdString();
    // Kept as text, because the note itself goes when the list is cleared.
    const QString documento = semDeclaracao(n.XMLOriginal());
    try {
        nfe->WebServices().Inutiliza(QStringLiteral("11222333000181"), QStringLiteral("NUMERACAO PULADA NO TESTE"), 16, 65, 1, 801,
                                     801);
    } catch (const Exception &) {
    }
    // Stops the test here on failure: without the void, the 206 expected at the end would prove
    // nothing.
    ASSERT_EQ(nfe->WebServices().Inutilizacao().cStat, 102);
    nfe->NotasFiscais().Clear();
    NotaFiscal &m = nfce(801);
    // Signed but not sent. The void already stands, and this document is kept for the second
    // authority to refuse.
    m.Assinar();
    const QString inutilizado = semDeclaracao(m.XMLOriginal());

    // Replaces the first authority by a new one that has only the state file to learn from. The
    // messages below go through enviar, which asks the current instance for its address, and not
    // through the table written from the first.
    autoridade = std::make_unique<NFeAutoridadeLocal>(pki());
    autoridade->relogio = [] {
        const QDateTime l = relogio().now();
        return QDateTime(l.date(), l.time(), Qt::UTC).addSecs(-relogio().utcOffsetSeconds(l));
    };
    autoridade->pastaSchemas = QStringLiteral(PALMETRA_SCHEMAS_DIR);
    autoridade->setArquivoEstado(estado);
    // 204 needs the authorised key and 206 the voided number, both of which were given to the
    // first instance only.
    EXPECT_EQ(cStat(enviar(documento, QStringLiteral("3.10"), QStringLiteral("NfeAutorizacao"))), 204);
    EXPECT_EQ(cStat(enviar(inutilizado, QStringLiteral("3.10"), QStringLiteral("NfeAutorizacao"))), 206);
}

// The consultation addresses the document names are the state's published ones.
TEST_F(AutoridadeEstrita, EnderecosDeConsultaConferidosComOsPublicados)
{
    nfe->Configuracoes().Geral().setVersaoDF(ve400);
    // The first two rows change one address each, which ties each code to its own address. The
    // last row uses both published ones and shows that the rest of the document is acceptable.
    const struct {
        const char *caso, *qr, *chave;
        int esperado;
    } casos[] = {
        {"outro endereço do QR Code", "https://outra.uf.local/qrcode?p=", "https://nfce.teste.local/consulta", 395},
        {"outro endereço de consulta por chave", "https://nfce.teste.local/qrcode?p=", "https://outra.uf.local/consulta", 878},
        {"os publicados", "https://nfce.teste.local/qrcode?p=", "https://nfce.teste.local/consulta", 100},
    };
    int nNF = 900;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        nfe->NotasFiscais().Clear();
        // Counts up before use, giving 901, 902 and 903, so that no row can be refused for a
        // repeated number.
        NotaFiscal &n = nfce(++nNF, QStringLiteral("4.00"));
        const QString xml = assinado(n);
        const QString chave = QRegularExpression(QStringLiteral("Id=\"NFe(\\d{44})\"")).match(xml).captured(1);
        // Version 3 on-line is just the key, the version 3 and the environment 2, with no hash, so
        // the CSC has no influence on this test.
        QString doc = semDeclaracao(comQRCode(xml, QLatin1String(c.qr) + chave + QStringLiteral("|3|2")));
        // comQRCode always writes the published consultation address; it is exchanged here for the
        // row's. In the rows that use the published one the text stays the same.
        doc.replace(QStringLiteral("<urlChave>https://nfce.teste.local/consulta</urlChave>"),
                    QStringLiteral("<urlChave>%1</urlChave>").arg(QLatin1String(c.chave)));
        const QString r = enviar(doc, QStringLiteral("4.00"), QStringLiteral("NFeAutorizacao4"));
        EXPECT_EQ(cStat(r), c.esperado) << r.toStdString();
    }
}

// The QR code judged against the registered CSC, at each version the states use.
TEST_F(AutoridadeEstrita, QRCodeConferidoComOCSCRegistrado)
{
    nfe->Configuracoes().Geral().setIncluirQRCodeXMLNFCe(true);
    // Version 1 (layout 3.10) built by the component: another CSC or CSC id is refused.
    const struct {
        // The second row keeps the registered id with a wrong secret, and the third keeps the
        // right secret under an id that is not registered, so the two codes are told apart.
        const char *csc, *id;
        int esperado;
    } v1[] = {{"A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6", "1", 100}, {"OUTROCSC0000000000000000000000000", "1", 464},
              {"A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6", "2", 462}};
    // One counter runs through all three loops: 401 to 403 here, 404 to 411 for the hand-written
    // codes and 412 to 413 off-line. No document repeats a number of an earlier loop.
    int nNF = 400;
    for (const auto &c : v1) {
        SCOPED_TRACE(c.esperado);
        nfe->NotasFiscais().Clear();
        nfe->Configuracoes().Geral().setCSC(QString::fromLatin1(c.csc));
        nfe->Configuracoes().Geral().setIdCSC(QString::fromLatin1(c.id));
        NotaFiscal &n = nfce(++nNF);
        try {
            nfe->Enviar(QStringLiteral("1"), false, true);
        } catch (const Exception &) {
        }
        EXPECT_EQ(nfe->WebServices().Enviar().cStat, c.esperado) << n.Msg().toStdString();
        EXPECT_EQ(n.Confirmada(), c.esperado == 100);
    }
    // Puts the registered pair back after the last row left id 2, and stops the component from
    // writing QR codes, since the documents below get theirs from comQRCode.
    nfe->Configuracoes().Geral().setCSC(kCSC);
    nfe->Configuracoes().Geral().setIdCSC(QStringLiteral("1"));
    nfe->Configuracoes().Geral().setIncluirQRCodeXMLNFCe(false);

    // Versions 2 and 3 (layout 4.00) written by hand from the published rule.
    nfe->Configuracoes().Geral().setVersaoDF(ve400);
    const QString url = QStringLiteral("https://nfce.teste.local/qrcode?p=");
    // For version 2 the hashed text is key, version, environment and CSC id joined by bars,
    // followed by the CSC with no bar between. The id 7 and production rows compute their hash
    // with the right CSC, so the id and the environment are the only things wrong in them.
    const struct {
        const char *caso;
        std::function<QString(const QString &chave)> qr;
        int esperado;
    } casos[] = {
        {"v2 on-line", [&](const QString &ch) { const QString b = ch + "|2|2|1"; return url + b + "|" + sha1(b + kCSC); }, 100},
        {"v2 hash de outro CSC", [&](const QString &ch) { const QString b = ch + "|2|2|1"; return url + b + "|" + sha1(b + "X"); },
         464},
        {"v2 id de CSC não cadastrado", [&](const QString &ch) { const QString b = ch + "|2|2|7"; return url + b + "|" + sha1(b + kCSC); },
         462},
        {"v2 ambiente de produção", [&](const QString &ch) { const QString b = ch + "|2|1|1"; return url + b + "|" + sha1(b + kCSC); },
         397},
        {"v3 on-line, sem hash", [&](const QString &ch) { return url + ch + "|3|2"; }, 100},
        // Forms the package's own pattern refuses fail the batch's schema, as at a state.
        {"v3 on-line com hash a mais", [&](const QString &ch) { return url + ch + "|3|2|" + sha1(ch + kCSC); }, 225},
        {"versão 9", [&](const QString &ch) { return url + ch + "|9|2"; }, 225},
        {"chave de outra nota", [&](const QString &ch) { return url + ch.left(43) + "0|3|2"; }, 397},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        nfe->NotasFiscais().Clear();
        NotaFiscal &n = nfce(++nNF, QStringLiteral("4.00"));
        const QString xml = assinado(n);
        // The key is read from the signed XML, because the QR code has to name the very key the
        // document carries.
        const QString chave = QRegularExpression(QStringLiteral("Id=\"NFe(\\d{44})\"")).match(xml).captured(1);
        const QString r = enviar(semDeclaracao(comQRCode(xml, c.qr(chave))), QStringLiteral("4.00"), QStringLiteral("NFeAutorizacao4"));
        EXPECT_EQ(cStat(r), c.esperado) << r.toStdString();
    }

    // Version 2 off-line: the day, the total and the digest's Base64 text as hex enter the hash.
    const struct {
        const char *caso;
        bool digestCerto;
        int esperado;
    } offline[] = {{"v2 off-line", true, 100}, {"v2 off-line com o digest de outro documento", false, 397}};
    for (const auto &c : offline) {
        SCOPED_TRACE(c.caso);
        nfe->NotasFiscais().Clear();
        NotaFiscal &n = nfce(++nNF, QStringLiteral("4.00"));
        // Set before signing, because the form of emission is part of the access key. The time and
        // reason of the contingency go with it.
        n.NFe().Ide.tpEmis = teOffLine;
        n.NFe().Ide.dhCont = n.NFe().Ide.dEmi;
        n.NFe().Ide.xJust = QStringLiteral("FALHA TECNICA - FALTA DE CONEXAO INTERNET");
        const QString xml = assinado(n);
        const QString chave = QRegularExpression(QStringLiteral("Id=\"NFe(\\d{44})\"")).match(xml).captured(1);
        // The Base64 characters themselves are turned into hex, not the bytes they stand for: a
        // letter A becomes 41.
        const QString digest = QRegularExpression(QStringLiteral("<DigestValue>([^<]+)</DigestValue>")).match(xml).captured(1);
        // Also a SHA-1 digest in Base64, 28 characters or 56 hex digits, so it has a valid form.
        // The hash below is computed over it too and matches, which leaves the digest as the one
        // thing that differs from the document: 397, not 464.
        const QString outro = QString::fromLatin1(QCryptographicHash::hash("outro", QCryptographicHash::Sha1).toBase64());
        const QString hex = QString::fromLatin1((c.digestCerto ? digest : outro).toLatin1().toHex());
        // Issued on the 1st (2016-03-01), 10,00.
        const QString b = chave + QStringLiteral("|2|2|01|10.00|") + hex + QStringLiteral("|1");
        const QString r = enviar(semDeclaracao(comQRCode(xml, url + b + QLatin1Char('|') + sha1(b + kCSC))),
                                 QStringLiteral("4.00"), QStringLiteral("NFeAutorizacao4"));
        EXPECT_EQ(cStat(r), c.esperado) << r.toStdString();
    }
}

// Version 3 off-line as the component writes it: signed with the emitter's certificate; the
// same document with another signature in its QR code is refused.
TEST_F(AutoridadeEstrita, QRCodeVersao3OffLineAssinadoPeloCertificado)
{
    nfe->Configuracoes().Geral().setVersaoDF(ve400);
    nfe->Configuracoes().Geral().setIncluirQRCodeXMLNFCe(true);
    // The expression below looks for the version 3 form, so with another version in the table
    // there would be nothing to test.
    if (nfe->VersaoQRCode(35, taHomologacao) != 3)
        GTEST_SKIP() << "the built-in table gives SP homologation another QR code version";
    NotaFiscal &n = nfce(600, QStringLiteral("4.00"));
    n.NFe().Ide.tpEmis = teOffLine;
    n.NFe().Ide.dhCont = n.NFe().Ide.dEmi;
    n.NFe().Ide.xJust = QStringLiteral("FALHA TECNICA - FALTA DE CONEXAO INTERNET");
    nfe->NotasFiscais().Assinar();
    const QString xml = semDeclaracao(n.XMLAssinado());
    // Finds version 3, environment 2, the off-line fields and, after the last bar, the signature
    // as group 1. Base64 has no bar in its alphabet, so the greedy middle part stops exactly
    // there.
    const QRegularExpressionMatch qr = QRegularExpression(QStringLiteral("\\|3\\|2\\|[^<\\]]*\\|([A-Za-z0-9+/=]+)")).match(xml);
    ASSERT_TRUE(qr.hasMatch()) << xml.toStdString();

    QString trocada = xml;
    const QByteArray outra = QByteArray::fromBase64(qr.captured(1).toLatin1());
    QByteArray b = outra;
    // Flips one bit of the first byte. The length and the Base64 form stay right, so only the
    // verification of the signature can refuse the document.
    b[0] = char(b[0] ^ 0x01);
    // The positions were found in xml and hold here because trocada is still an identical copy of
    // it.
    trocada.replace(qr.capturedStart(1), qr.capturedLength(1), QString::fromLatin1(b.toBase64()));
    const QString r = enviar(trocada, QStringLiteral("4.00"), QStringLiteral("NFeAutorizacao4"));
    EXPECT_EQ(cStat(r), 464) << r.toStdString();
    // Signed in another form (SHA-256, or over the text with its last separator): refused too.
    const QString url = xml.section(QStringLiteral("<qrCode><![CDATA["), 1).section(QStringLiteral("]]>"), 0, 0);
    // Everything after the p parameter except the last field, that is, the signed text without its
    // signature and without the bar before it.
    const QString texto = url.section(QStringLiteral("?p="), 1).section(QLatin1Char('|'), 0, -2);
    // Each pair changes one thing: the first signs the right text with SHA-256, the second uses
    // SHA-1 but keeps the trailing bar. The accepted form is thus SHA-1 over the text without that
    // bar.
    for (const auto &[md, dados] : {std::pair{QStringLiteral("-sha256"), texto}, std::pair{QStringLiteral("-sha1"), texto + QLatin1Char('|')}}) {
        SCOPED_TRACE((md + QLatin1Char(' ') + dados.right(3)).toStdString());
        QProcess o;
        // Needs the openssl program on the path. It signs what arrives on its standard input with
        // the client's private key and writes the raw signature to its output.
        o.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), md, QStringLiteral("-sign"), pki().cliente().keyPem});
        ASSERT_TRUE(o.waitForStarted(10000));
        o.write(dados.toUtf8());
        // openssl signs only when its input ends; with the channel left open it would go on
        // waiting until the time limit below.
        o.closeWriteChannel();
        ASSERT_TRUE(o.waitForFinished(30000));
        QString outraForma = xml;
        outraForma.replace(qr.capturedStart(1), qr.capturedLength(1), QString::fromLatin1(o.readAllStandardOutput().toBase64()));
        EXPECT_EQ(cStat(enviar(outraForma, QStringLiteral("4.00"), QStringLiteral("NFeAutorizacao4"))), 464);
    }
    // The untouched document comes last. Its 100 shows that the signature caused the refusals, and
    // that none of them registered the key, which would give 204.
    EXPECT_EQ(cStat(enviar(xml, QStringLiteral("4.00"), QStringLiteral("NFeAutorizacao4"))), 100);
}

// Batches: one its schema refuses, a repeated key, the same number under another key, and
// each layout only at its own address.
TEST_F(AutoridadeEstrita, LoteSchemaDuplicidadeEVersao)
{
    nfe->Configuracoes().Geral().setIncluirQRCodeXMLNFCe(true);
    NotaFiscal &n = nfce(500);
    ASSERT_TRUE(nfe->Enviar(QStringLiteral("1"), false, true));
    // Signed text taken from the component's own note, with its QR code, and reused below as the
    // base for the repeated and the altered batches.
    const QString autorizada = semDeclaracao(n.XMLAssinado());
    const QString chave = n.NumID();

    // The same key again: 204; the same number with another code (another key): 539.
    EXPECT_EQ(cStat(enviar(autorizada, QStringLiteral("3.10"), QStringLiteral("NfeAutorizacao"))), 204);
    nfe->NotasFiscais().Clear();
    NotaFiscal &outra = nfce(500);
    // The code is part of the key, so this note has the number 500 of the first one under a
    // different key.
    outra.NFe().Ide.cNF = 87654321;
    // Runs at once and yields the text of the exception, or an empty text when nothing was thrown,
    // so the message can be examined after the status.
    const QString erro539 = [&] {
        try {
            nfe->Enviar(QStringLiteral("2"), false, true);
        } catch (const Exception &e) {
            return e.Message();
        }
        return QString();
    }();
    EXPECT_EQ(nfe->WebServices().Enviar().cStat, 539) << erro539.toStdString();
    // The refusal has to name the key that already holds the number, not the key of the note just
    // sent.
    EXPECT_TRUE(erro539.contains(QStringLiteral("[chNFe:") + chave)) << erro539.toStdString();
    EXPECT_TRUE(autoridade->situacao.contains(chave));
    EXPECT_FALSE(autoridade->situacao.contains(outra.NumID()));

    // A document without its nature of operation fails the batch's schema: 225, no protocol.
    QString semNatOp = autorizada;
    // Removing the element after signing breaks the signature as well, but the schema is judged
    // first, so 225 is expected and not 297.
    semNatOp.remove(QRegularExpression(QStringLiteral("<natOp>[^<]*</natOp>")));
    const QString r225 = enviar(semNatOp, QStringLiteral("3.10"), QStringLiteral("NfeAutorizacao"));
    EXPECT_EQ(cStat(r225), 225) << r225.toStdString();
    EXPECT_FALSE(r225.contains(QLatin1String("protNFe")));

    // Layout 3.10 at the 4.00 address and 4.00 at the 3.10 one: 239, answered in the
    // address's own form.
    const QString r310em4 = enviar(autorizada, QStringLiteral("3.10"), QStringLiteral("NFeAutorizacao4"));
    EXPECT_EQ(cStat(r310em4), 239) << r310em4.toStdString();
    EXPECT_TRUE(r310em4.contains(QLatin1String("<nfeResultMsg"))) << r310em4.toStdString();
    // Only the batch says 4.00 here; the document inside is still the one of 3.10. The version
    // stated by the message is enough for the refusal.
    const QString r4em310 = enviar(autorizada, QStringLiteral("4.00"), QStringLiteral("NfeAutorizacao"));
    EXPECT_EQ(cStat(r4em310), 239) << r4em310.toStdString();
    const QString status310em4 =
        postar(QStringLiteral("NFeStatusServico4"), true,
               QStringLiteral("<consStatServ xmlns=\"%1\" versao=\"3.10\"><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ>"
                              "</consStatServ>")
                   .arg(kNs),
               QStringLiteral("nfeStatusServicoNF"));
    EXPECT_EQ(cStat(status310em4), 239) << status310em4.toStdString();

    // At 4.00: the action belongs in the content type; with it the status answers 107, and a
    // request of the other environment 252.
    const auto status4 = [&](const QString &tpAmb, const QString &metodo) {
        return postar(QStringLiteral("NFeStatusServico4"), true,
                      QStringLiteral("<consStatServ xmlns=\"%1\" versao=\"4.00\"><tpAmb>%2</tpAmb><cUF>35</cUF>"
                                     "<xServ>STATUS</xServ></consStatServ>")
                          .arg(kNs, tpAmb),
                      metodo);
    };
    const QString ok4 = status4(QStringLiteral("2"), QStringLiteral("nfeStatusServicoNF"));
    EXPECT_EQ(cStat(ok4), 107) << ok4.toStdString();
    EXPECT_TRUE(ok4.contains(QLatin1String("<nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\"")));
    EXPECT_EQ(cStat(status4(QStringLiteral("1"), QStringLiteral("nfeStatusServicoNF"))), 252);
    // A method the service does not have is answered with a text about the action and without any
    // status, which cStat reports as 0.
    const QString semAcao = status4(QStringLiteral("2"), QStringLiteral("outroMetodo"));
    EXPECT_TRUE(semAcao.contains(QLatin1String("action"))) << semAcao.toStdString();
    EXPECT_EQ(cStat(semAcao), 0);
}

// A document of layout 4.00 from the writer, its QR code of version 2 by the published rule,
// authorised at the 4.00 address; the same at 3.10's refused.
TEST_F(AutoridadeEstrita, NFCe400AutorizadaNoEnderecoDe400)
{
    nfe->Configuracoes().Geral().setVersaoDF(ve400);
    NotaFiscal &n = nfce(600, QStringLiteral("4.00"));
    const QString xml = assinado(n);
    const QString chave = QRegularExpression(QStringLiteral("Id=\"NFe(\\d{44})\"")).match(xml).captured(1);
    // Without a match the key would be empty, and the QR code and the refusal that followed would
    // hide the real cause.
    ASSERT_EQ(chave.size(), 44) << xml.toStdString();
    const QString b = chave + QStringLiteral("|2|2|1");
    const QString doc = semDeclaracao(comQRCode(xml, QStringLiteral("https://nfce.teste.local/qrcode?p=") + b +
                                                         QLatin1Char('|') + sha1(b + kCSC)));
    // Number 600 under the hand-written version 2 code: the hash covers b and the CSC, as in the
    // QR code test.
    const QString r = enviar(doc, QStringLiteral("4.00"), QStringLiteral("NFeAutorizacao4"));
    EXPECT_EQ(cStat(r), 100) << r.toStdString();
    EXPECT_TRUE(r.contains(QLatin1String("<protNFe versao=\"4.00\""))) << r.toStdString();
    // The same text again at the same address: the key is registered by now, so the answer is the
    // one for a repeated document.
    EXPECT_EQ(cStat(enviar(doc, QStringLiteral("4.00"), QStringLiteral("NFeAutorizacao4"))), 204);
}

// An NFC-e paid by card names its card group: without it refused with 391; the writer's
// document of a card told nothing (a POS) carries it and is authorised.
TEST_F(AutoridadeEstrita, NFCe400CartaoSemGrupoCardRecusada)
{
    nfe->Configuracoes().Geral().setVersaoDF(ve400);
    // The two ways to a card payment differ in who knows of it. antes edits the finished XML
    // behind the writer's back, while cartao sets the payment in the note, so that the writer
    // produces the matching group itself.
    const auto enviaCom = [&](int nNF, const std::function<void(QString &)> &antes, bool cartao) {
        nfe->NotasFiscais().Clear();
        NotaFiscal &n = nfce(nNF, QStringLiteral("4.00"));
        if (cartao)
            n.NFe().pag[0].tPag = fpCartaoDebito;
        const QString xml = assinado(n, antes);
        const QString chave = QRegularExpression(QStringLiteral("Id=\"NFe(\\d{44})\"")).match(xml).captured(1);
        // Built from the key of this very document, so the QR code is right in both cases and the
        // payment decides the answer.
        const QString b = chave + QStringLiteral("|2|2|1");
        return enviar(semDeclaracao(comQRCode(xml, QStringLiteral("https://nfce.teste.local/qrcode?p=") + b +
                                                       QLatin1Char('|') + sha1(b + kCSC))),
                      QStringLiteral("4.00"), QStringLiteral("NFeAutorizacao4"));
    };
    // The payment code goes from 01, cash, to 03, credit card, in the text alone. The writer saw a
    // cash payment and wrote no card group, and the change is signed, so the absent group is what
    // is refused.
    const QString semCard = enviaCom(
        610, [](QString &x) { x.replace(QStringLiteral("<tPag>01</tPag>"), QStringLiteral("<tPag>03</tPag>")); }, false);
    EXPECT_EQ(cStat(semCard), 391) << semCard.toStdString();
    EXPECT_FALSE(semCard.contains(QLatin1String("<nProt>")));
    // Another number than the refused note's, with the XML left as the writer made it.
    const QString comCard = enviaCom(611, {}, true);
    EXPECT_EQ(cStat(comCard), 100) << comCard.toStdString();
}

} // namespace
