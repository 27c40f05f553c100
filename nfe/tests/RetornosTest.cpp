// The answer readers over the layouts of the national web services: plain, under a namespace
// prefix, inside SOAP results of another case or as escaped text, and hostile texts.
#include "NFeTestSupport.h"
#include "nfe/ws/NFeRetornos.h"
#include "nfe/ws/NFeXml.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

// The ampersand has to go first. Replaced last, it would also hit the ones just written, and "<"
// would end as "&amp;lt;" in place of "&lt;".
QString escapar(QString s)
{
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return s;
}

// The same message under "ns2:" with its namespace bound to that prefix.
QString comPrefixo(QString s)
{
    // The optional slash is captured so that one pattern serves both kinds of tag: "<tMed>"
    // becomes "<ns2:tMed>" and "</tMed>" becomes "</ns2:tMed>". A letter must follow, so
    // declarations such as "<?xml" are left alone, and so is escaped text, which has no "<".
    s.replace(QRegularExpression(QStringLiteral("<(/?)([A-Za-z])")), QStringLiteral("<\\1ns2:\\2"));
    // The default namespace moves to the prefix; without this step ns2 would be used but never
    // bound.
    s.replace(QStringLiteral(" xmlns=\""), QStringLiteral(" xmlns:ns2=\""));
    return s;
}

// The element name fills both its start and end tag. Both values go into a single arg call, which
// replaces the markers in one pass, so a percent sign followed by a digit inside the content would
// not be taken for a marker.
QString soap(const QString &resultado, const QString &conteudo)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                          "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><%1 "
                          "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NfeStatusServico2\">%2</%1></soap:Body>"
                          "</soap:Envelope>")
        .arg(resultado, conteudo);
}

// The xMotivo holds "&amp;lt;ok&amp;gt;", escaped twice on purpose. One decoding gives
// "&lt;ok&gt;" and a second would give "<ok>", so the test can count the decodings.
const QString kStatus = QStringLiteral(
    "<retConsStatServ versao=\"3.10\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><tpAmb>2</tpAmb>"
    "<verAplic>SP_NFCE_PL_008i2</verAplic><cStat>107</cStat><xMotivo>Servi\u00e7o em Opera\u00e7\u00e3o &amp; "
    "&amp;lt;ok&amp;gt;</xMotivo><cUF>35</cUF><dhRecbto>2016-05-10T14:30:00-03:00</dhRecbto><tMed>1</tMed>"
    "</retConsStatServ>");

// Every form a peer sends reads as the plain one.
TEST(RespostaSOAP, PrefixoCaixaEEscapeLemOMesmo)
{
    // The cases vary the prefix, the case of the result element, which of the two accepted names
    // is used, and whether the message is markup or escaped text. The last one combines escape and
    // prefix, so the text has to be unescaped before its names can be resolved.
    struct Caso {
        const char *nome;
        QString envelope;
    } casos[] = {
        {"simples", soap(QStringLiteral("nfeStatusServicoNF2Result"), kStatus)},
        {"prefixo ns2", soap(QStringLiteral("nfeStatusServicoNF2Result"), comPrefixo(kStatus))},
        {"outra caixa", soap(QStringLiteral("NFESTATUSSERVICONF2RESULT"), kStatus)},
        {"nome alternativo", soap(QStringLiteral("NfeStatusServicoNFResult"), kStatus)},
        {"escapado", soap(QStringLiteral("nfeStatusServicoNF2Result"), escapar(kStatus))},
        {"escapado com prefixo", soap(QStringLiteral("nfeStatusServicoNF2Result"), escapar(comPrefixo(kStatus)))},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        TRetConsStatServ r;
        // The caller lists the names it accepts for the result element, and they match whatever
        // their case. What comes back is the inner message alone, ready for the reader.
        r.Leitor.Arquivo = ConteudoResultadoSOAP(
            c.envelope, {QStringLiteral("nfeStatusServicoNF2Result"), QStringLiteral("NfeStatusServicoNFResult")});
        ASSERT_TRUE(r.LerXml()) << r.Leitor.Arquivo.toStdString();
        EXPECT_EQ(r.versao, QStringLiteral("3.10"));
        EXPECT_EQ(r.tpAmb, taHomologacao);
        EXPECT_EQ(r.cStat, 107);
        EXPECT_EQ(r.tMed, 1);
        EXPECT_EQ(r.cUF, 35);
        // Decoded once: the peer's escaped "<ok>" stays text.
        EXPECT_EQ(r.xMotivo, QStringLiteral("Servi\u00e7o em Opera\u00e7\u00e3o & &lt;ok&gt;"));
        // The expected value is the clock time of the text, 14:30, built with no offset.
        EXPECT_EQ(r.dhRecbto, QDateTime(QDate(2016, 5, 10), QTime(14, 30, 0)));
    }
}

// A fault gives no content but does give its reason text; a normal answer gives content and no
// fault. A caller can therefore tell the two apart by which of the functions returns something.
TEST(RespostaSOAP, FalhaEAusenciaNaoSaoResposta)
{
    const QString falha = QStringLiteral(
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault><soap:Code>"
        "<soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">Servidor fora"
        "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>");
    EXPECT_TRUE(ConteudoResultadoSOAP(falha, {QStringLiteral("nfeStatusServicoNF2Result")}).isEmpty());
    EXPECT_EQ(FalhaSOAP(falha), QStringLiteral("Servidor fora"));
    EXPECT_TRUE(FalhaSOAP(soap(QStringLiteral("nfeStatusServicoNF2Result"), kStatus)).isEmpty());
    // This page is not even closed properly. It must end as an empty result, the same as a
    // well-formed envelope without the element asked for.
    EXPECT_TRUE(ConteudoResultadoSOAP(QStringLiteral("<html><body>500</body>"), {QStringLiteral("x")}).isEmpty());
}

// A DTD never reaches the reader: no entity is expanded and nothing is fetched.
TEST(RespostaSOAP, TextoComDTDOuEntidadeRecusado)
{
    // In order: an entity declared inside the DTD, a DTD in another place, an entity never
    // declared, a message cut before its end, and an empty text. The first four hold status 107 in
    // plain sight, so a reader that stopped halfway could have picked it up.
    const QString casos[] = {
        QStringLiteral("<!DOCTYPE r [<!ENTITY e \"boom\">]><retConsStatServ versao=\"3.10\"><cStat>107</cStat>"
                       "<xMotivo>&e;</xMotivo></retConsStatServ>"),
        QStringLiteral("<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/x.dtd\"><retConsStatServ><cStat>107</cStat>"
                       "</retConsStatServ>"),
        QStringLiteral("<retConsStatServ><cStat>107</cStat><xMotivo>&nada;</xMotivo></retConsStatServ>"),
        QStringLiteral("<retConsStatServ><cStat>107</cStat>"),
        QString(),
    };
    for (const QString &t : casos) {
        SCOPED_TRACE(t.toStdString());
        TRetConsStatServ r;
        // A value that appears in none of the texts. If it is still there after LerXml, no status
        // was assigned, not even a default.
        r.cStat = 999;
        r.Leitor.Arquivo = t;
        EXPECT_FALSE(r.LerXml());
        EXPECT_EQ(r.cStat, 999); // untouched
    }
}

// Here the text is well formed and only its values are bad, so the fields are filled and LerXml
// still answers false. The fields of a failed read may be partly new, and the return value is what
// tells a caller whether to use them.
TEST(RetConsStatServ, ValorMalFormadoDaFalso)
{
    TRetConsStatServ r;
    r.Leitor.Arquivo = QStringLiteral("<retConsStatServ versao=\"3.10\"><tpAmb>x</tpAmb><cStat>107</cStat>"
                                      "<dhRecbto>10/05/2016</dhRecbto></retConsStatServ>");
    EXPECT_FALSE(r.LerXml());
    EXPECT_EQ(r.cStat, 107); // read before the failure
    EXPECT_EQ(r.tpAmb, taProducao); // an unmatched code is production
}

// Each arg call fills every place of its number: a cStat of 110 gives both the status and "Motivo
// 110", and nProt gives the Id as well as the element. The chain works because none of the values
// put in contains a percent sign.
QString protNFe(const QString &chave, int cStat, const QString &nProt)
{
    return QStringLiteral("<protNFe versao=\"3.10\"><infProt Id=\"ID%3\"><tpAmb>2</tpAmb><verAplic>SP</verAplic>"
                          "<chNFe>%1</chNFe><dhRecbto>2015-03-10T14:25:31-03:00</dhRecbto><nProt>%3</nProt>"
                          "<digVal>iGhgx05nTeFbByg7T5oOdGCxHg4=</digVal><cStat>%2</cStat><xMotivo>Motivo %2</xMotivo>"
                          "</infProt></protNFe>")
        .arg(chave)
        .arg(cStat)
        .arg(nProt);
}

// The three keys are alike up to the note number, 123, 124 and 125. None is contained in another,
// which the searches by contains below depend on.
const QString kCh1 = QStringLiteral("35160311222333000181650010000001231123456780");
const QString kCh2 = QStringLiteral("35160311222333000181650010000001241123456786");
const QString kCh3 = QStringLiteral("35160311222333000181650010000001251123456781");

TEST(RetConsReciNFe, ProtocolosSoCom104EmOrdem)
{
    const QString cab = QStringLiteral("<retConsReciNFe versao=\"3.10\" xmlns=\"%1\"><tpAmb>2</tpAmb><verAplic>SP"
                                       "</verAplic><nRec>351000000000123</nRec><cStat>%2</cStat><xMotivo>M</xMotivo>"
                                       "<cUF>35</cUF>");
    // The statuses 100, 110 and 539 are mixed to show that the reader keeps every protocol,
    // whatever its result.
    const QString prots = protNFe(kCh1, 100, QStringLiteral("135160000000001")) +
                          protNFe(kCh2, 110, QStringLiteral("135160000000002")) +
                          protNFe(kCh3, 539, QStringLiteral("135160000000003"));
    {
        // The three protocols are in this text too, but with status 105 the reader leaves them
        // out. Their presence alone does not fill the list.
        TRetConsReciNFe r;
        r.Leitor.Arquivo = cab.arg(kNs).arg(105) + prots + QStringLiteral("</retConsReciNFe>");
        ASSERT_TRUE(r.LerXml());
        EXPECT_EQ(r.cStat, 105);
        EXPECT_EQ(r.ProtNFe.Count(), 0);
        EXPECT_EQ(r.cMsg, 0);
        EXPECT_TRUE(r.xMsg.isEmpty());
    }
    TRetConsReciNFe r;
    // The prefix is put on after the whole message has been joined, so the protocols and the
    // closing tag get it as well.
    r.Leitor.Arquivo = comPrefixo(cab.arg(kNs).arg(104) + prots + QStringLiteral("<cMsg>5</cMsg><xMsg>x</xMsg>"
                                                                                 "</retConsReciNFe>"));
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.nRec, QStringLiteral("351000000000123"));
    // The count is asserted before the loop because the loop indexes the list with 0, 1 and 2.
    ASSERT_EQ(r.ProtNFe.Count(), 3);
    const QString chaves[] = {kCh1, kCh2, kCh3};
    const int status[] = {100, 110, 539};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TProtNFeCollectionItem &p = r.ProtNFe[i];
        EXPECT_EQ(p.chNFe, chaves[i]);
        EXPECT_EQ(p.cStat, status[i]);
        EXPECT_EQ(p.tpAmb, taHomologacao);
        EXPECT_EQ(p.dhRecbto, QDateTime(QDate(2015, 3, 10), QTime(14, 25, 31)));
        // Exactly its own element: one protNFe, its own key only.
        EXPECT_EQ(p.XMLprotNFe.count(QStringLiteral("protNFe ")), 1);
        EXPECT_TRUE(p.XMLprotNFe.contains(chaves[i]));
        for (int k = 0; k < 3; ++k)
            if (k != i)
                EXPECT_FALSE(p.XMLprotNFe.contains(chaves[k]));
        // It still reads as a protocol on its own.
        const auto d = XmlDocumento::ler(p.XMLprotNFe);
        // The batch declares ns2 on its root only, yet the piece kept for each protocol has to
        // parse alone, since it is handled later without the batch around it.
        ASSERT_TRUE(d);
        EXPECT_EQ(d->grupo(QStringLiteral("infProt")).campo(QStringLiteral("chNFe")), chaves[i]);
    }
}

// The two batch answers have different roots, and each reader must refuse the other's. A status
// inside the wrong root is not enough to count as an answer.
TEST(RetEnviNFe, ReciboERaizTrocada)
{
    const QString envi = QStringLiteral("<retEnviNFe versao=\"3.10\" xmlns=\"%1\"><tpAmb>1</tpAmb><verAplic>SP"
                                        "</verAplic><cStat>103</cStat><xMotivo>Lote recebido com sucesso</xMotivo>"
                                        "<cUF>35</cUF><dhRecbto>2016-03-01T10:20:31-03:00</dhRecbto><infRec><nRec>"
                                        "351000000000123</nRec><tMed>3</tMed></infRec></retEnviNFe>")
                             .arg(kNs);
    TretEnvNFe e;
    e.Leitor.Arquivo = envi;
    ASSERT_TRUE(e.LerXml());
    EXPECT_EQ(e.cStat, 103);
    EXPECT_EQ(e.tpAmb, taProducao);
    EXPECT_EQ(e.infRec.nRec, QStringLiteral("351000000000123"));
    EXPECT_EQ(e.infRec.tMed, 3);
    // In the message dhRecbto stands outside infRec, directly under the root. The reader stores it
    // with the receipt all the same.
    EXPECT_EQ(e.infRec.dhRecbto, QDateTime(QDate(2016, 3, 1), QTime(10, 20, 31)));

    TRetConsReciNFe r;
    r.Leitor.Arquivo = envi;
    EXPECT_FALSE(r.LerXml());
    TretEnvNFe e2;
    e2.Leitor.Arquivo = QStringLiteral("<retConsReciNFe><cStat>104</cStat></retConsReciNFe>");
    EXPECT_FALSE(e2.LerXml());
}

// The request and its answer use the same element names with different values: nProt is
// 135160000000001 inside detEvento and 135160000000009 inside retEvento. A reader that searched
// the whole text by name would mix them up.
const QString kCancelamento = QStringLiteral(
    "<procEventoNFe versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento versao=\"1.00\"><infEvento "
    "Id=\"ID1101113516031122233300018165001000000123112345678001\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>"
    "11222333000181</CNPJ><chNFe>35160311222333000181650010000001231123456780</chNFe><dhEvento>2016-05-02T10:15:00-03:00"
    "</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento "
    "versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135160000000001</nProt><xJust>DESISTENCIA &amp; "
    "TROCA</xJust></detEvento></infEvento></evento><retEvento versao=\"1.00\"><infEvento Id=\"ID135160000000009\">"
    "<tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e "
    "vinculado a NF-e</xMotivo><chNFe>35160311222333000181650010000001231123456780</chNFe><tpEvento>110111</tpEvento>"
    "<xEvento>Cancelamento registrado</xEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>2016-05-02T10:15:31-03:00"
    "</dhRegEvento><nProt>135160000000009</nProt></infEvento></retEvento></procEventoNFe>");

TEST(RetEventoNFe, LoteComDoisItensEmOrdem)
{
    TRetEventoNFe r;
    r.Leitor.Arquivo = QStringLiteral(
        "<retEnvEvento versao=\"1.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><idLote>160301102030001</idLote>"
        "<tpAmb>2</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao><cStat>128</cStat><xMotivo>Lote de Evento "
        "Processado</xMotivo><retEvento versao=\"1.00\"><infEvento Id=\"ID1\"><tpAmb>2</tpAmb><verAplic>SP</verAplic>"
        "<cOrgao>35</cOrgao><cStat>135</cStat><xMotivo>ok</xMotivo><chNFe>K1</chNFe><tpEvento>110111</tpEvento>"
        "<nSeqEvento>1</nSeqEvento><CPFDest>11144477735</CPFDest><dhRegEvento>2016-05-02T10:15:31-03:00</dhRegEvento>"
        "<nProt>135160000000009</nProt><chNFePend>P1</chNFePend><chNFePend>P2</chNFePend><chNFePend>P3</chNFePend>"
        "</infEvento></retEvento><retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><cStat>573</cStat><xMotivo>"
        "Rejei\u00e7\u00e3o: Duplicidade de evento</xMotivo><chNFe>K2</chNFe></infEvento></retEvento></retEnvEvento>");
    ASSERT_TRUE(r.LerXml());
    // 160301102030001 does not fit in 32 bits, so the batch number needs a 64-bit field.
    EXPECT_EQ(r.idLote, 160301102030001);
    EXPECT_EQ(r.cStat, 128);
    ASSERT_EQ(r.retEvento.Count(), 2);
    EXPECT_EQ(r.retEvento[0].cStat, 135);
    EXPECT_EQ(r.retEvento[0].nProt, QStringLiteral("135160000000009"));
    // The message identifies the recipient with CPFDest. The reader puts it in CNPJDest, so that
    // field can hold either kind of number.
    EXPECT_EQ(r.retEvento[0].CNPJDest, QStringLiteral("11144477735"));
    // The element repeats in the message, and every occurrence is kept in order.
    EXPECT_EQ(r.retEvento[0].chNFePend, (QStringList{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")}));
    EXPECT_EQ(r.retEvento[0].dhRegEvento, QDateTime(QDate(2016, 5, 2), QTime(10, 15, 31)));
    // The XML kept for an item is cut to that item: it holds its own key and not the one of its
    // neighbour.
    EXPECT_TRUE(r.retEvento[0].XML.contains(QStringLiteral("K1")));
    EXPECT_FALSE(r.retEvento[0].XML.contains(QStringLiteral("K2")));
    EXPECT_EQ(r.retEvento[1].cStat, 573);
    // The second item was rejected and its message has no nProt, so the field stays empty and
    // takes nothing from the first item.
    EXPECT_TRUE(r.retEvento[1].nProt.isEmpty());

    // A batch refused as a whole brings a status and no items. This is still a valid answer:
    // LerXml is true and the list is empty.
    TRetEventoNFe recusado;
    recusado.Leitor.Arquivo = QStringLiteral("<retEnvEvento versao=\"1.00\"><cStat>491</cStat><xMotivo>Rejei\u00e7\u00e3o"
                                             "</xMotivo></retEnvEvento>");
    ASSERT_TRUE(recusado.LerXml());
    EXPECT_EQ(recusado.cStat, 491);
    EXPECT_EQ(recusado.retEvento.Count(), 0);
}

TEST(RetEventoNFe, ProcEventoPreencheOEvento)
{
    TRetEventoNFe r;
    r.Leitor.Arquivo = kCancelamento;
    ASSERT_TRUE(r.LerXml());
    // This root has no batch around it, so idLote stays 0, and the status on the next line is the
    // one of the single retEvento.
    EXPECT_EQ(r.idLote, 0);
    EXPECT_EQ(r.cStat, 135);
    EXPECT_EQ(r.InfEvento.tpEvento, teCancelamento);
    // This is the authorisation's number, from the request side; the number of the event itself is
    // checked in retEvento below.
    EXPECT_EQ(r.InfEvento.detEvento.nProt, QStringLiteral("135160000000001"));
    EXPECT_EQ(r.InfEvento.detEvento.xJust, QStringLiteral("DESISTENCIA & TROCA"));
    // The message has no condition of use, so the text comes from the object and not from what was
    // read.
    EXPECT_EQ(r.InfEvento.detEvento.xCondUso(), kCondicaoUsoCCe);
    ASSERT_EQ(r.retEvento.Count(), 1);
    EXPECT_EQ(r.retEvento[0].nProt, QStringLiteral("135160000000009"));
}

TEST(RetConsSitNFe, SituacoesEEventos)
{
    // The template takes namespace, status and key in that order and is left open, so each block
    // adds its own groups before closing the root.
    const QString cab = QStringLiteral("<retConsSitNFe versao=\"3.10\" xmlns=\"%1\"><tpAmb>2</tpAmb><verAplic>SP"
                                       "</verAplic><cStat>%2</cStat><xMotivo>M</xMotivo><cUF>35</cUF><dhRecbto>"
                                       "2016-03-01T11:00:00-03:00</dhRecbto><chNFe>%3</chNFe>");
    {
        TRetConsSitNFe r;
        r.Leitor.Arquivo = cab.arg(kNs).arg(100).arg(kCh1) + protNFe(kCh1, 100, QStringLiteral("135160000000001")) +
                           QStringLiteral("</retConsSitNFe>");
        ASSERT_TRUE(r.LerXml());
        EXPECT_EQ(r.cStat, 100);
        EXPECT_EQ(r.chNfe, kCh1);
        EXPECT_EQ(r.protNFe.nProt, QStringLiteral("135160000000001"));
        EXPECT_EQ(r.protNFe.digVal, QStringLiteral("iGhgx05nTeFbByg7T5oOdGCxHg4="));
        EXPECT_TRUE(r.XMLprotNFe.startsWith(QStringLiteral("<protNFe")));
        // No retCancNFe group is in the message, so its status stays 0.
        EXPECT_EQ(r.retCancNFe.cStat, 0);
        EXPECT_TRUE(r.procEventoNFe.empty());
    }
    {
        TRetConsSitNFe r;
        // The event goes inside a root that already declares the same namespace, so its own
        // declaration is taken out. The copy is needed because remove changes the string it is
        // called on.
        const QString corpo = QString(kCancelamento).remove(QStringLiteral(" xmlns=\"http://www.portalfiscal.inf.br/nfe\""));
        r.Leitor.Arquivo = cab.arg(kNs).arg(101).arg(kCh1) + protNFe(kCh1, 100, QStringLiteral("135160000000001")) +
                           corpo + corpo + QStringLiteral("</retConsSitNFe>");
        ASSERT_TRUE(r.LerXml());
        EXPECT_EQ(r.protNFe.cStat, 100);
        // The status 101 says cancelled, but here the cancellation comes as events, and the older
        // retCancNFe group stays unread at 0.
        EXPECT_EQ(r.retCancNFe.cStat, 0);
        ASSERT_EQ(r.procEventoNFe.size(), 2u);
        EXPECT_EQ(r.procEventoNFe[0]->InfEvento.tpEvento, teCancelamento);
        EXPECT_EQ(r.procEventoNFe[0]->retEvento[0].nProt, QStringLiteral("135160000000009"));
        // A second read replaces the events.
        r.Leitor.Arquivo = cab.arg(kNs).arg(101).arg(kCh1) + corpo + QStringLiteral("</retConsSitNFe>");
        ASSERT_TRUE(r.LerXml());
        EXPECT_EQ(r.procEventoNFe.size(), 1u);
    }
    {
        TRetConsSitNFe r;
        // A value set before the read shows whether LerXml clears or replaces the group. With
        // status 217 it does neither, although the text contains a protocol.
        r.protNFe.nProt = QStringLiteral("antes");
        r.Leitor.Arquivo = cab.arg(kNs).arg(217).arg(kCh1) + protNFe(kCh1, 100, QStringLiteral("1")) +
                           QStringLiteral("</retConsSitNFe>");
        ASSERT_TRUE(r.LerXml());
        EXPECT_EQ(r.cStat, 217);
        EXPECT_EQ(r.protNFe.nProt, QStringLiteral("antes")); // not read for that status
        EXPECT_TRUE(r.XMLprotNFe.isEmpty());
    }
}

TEST(RetInutNFe, RespostaEProcessado)
{
    const QString resp = QStringLiteral(
        "<retInutNFe versao=\"3.10\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infInut><tpAmb>2</tpAmb><verAplic>SP"
        "</verAplic><cStat>102</cStat><xMotivo>Inutiliza\u00e7\u00e3o de n\u00famero homologado</xMotivo><cUF>35</cUF>"
        "<ano>16</ano><CNPJ>11222333000181</CNPJ><mod>65</mod><serie>1</serie><nNFIni>10</nNFIni><nNFFin>12</nNFFin>"
        "<dhRecbto>2016-03-01T10:20:31-03:00</dhRecbto><nProt>135160000000077</nProt></infInut></retInutNFe>");
    TRetInutNFe r;
    r.Leitor.Arquivo = resp;
    ASSERT_TRUE(r.LerXml());
    EXPECT_EQ(r.cStat, 102);
    EXPECT_EQ(r.ano, 16);
    EXPECT_EQ(r.Modelo, 65);
    EXPECT_EQ(r.nNFFin, 12);
    EXPECT_EQ(r.nProt, QStringLiteral("135160000000077"));
    // The reason for the voiding belongs to the request, so an answer alone leaves it empty.
    EXPECT_TRUE(r.xJust.isEmpty());

    TRetInutNFe p;
    // The same answer is nested after its request. Everything past the first ">" of resp is kept,
    // and a root tag without the namespace is put in front, since procInutNFe already declares it.
    // The closing tag of resp still fits.
    p.Leitor.Arquivo = QStringLiteral("<procInutNFe versao=\"3.10\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                                      "<inutNFe versao=\"3.10\"><infInut Id=\"ID351611222333000181650010000000100000"
                                      "00012\"><xJust>NUMERACAO PULADA &amp; PERDIDA</xJust></infInut></inutNFe>") +
                       resp.mid(resp.indexOf(QLatin1Char('>')) + 1).prepend(QStringLiteral("<retInutNFe versao=\"3.10\">")) +
                       QStringLiteral("</procInutNFe>");
    ASSERT_TRUE(p.LerXml());
    // By the layout of this Id, it reads 35 state, 16 year, 11222333000181 CNPJ, 65 model, 001
    // series, 000000010 first number and 000000012 last number.
    EXPECT_EQ(p.Id, QStringLiteral("ID35161122233300018165001000000010000000012"));
    // Both halves hold an infInut. The Id and the reason come from the one in inutNFe, and the
    // status below from the one in retInutNFe.
    EXPECT_EQ(p.xJust, QStringLiteral("NUMERACAO PULADA & PERDIDA"));
    EXPECT_EQ(p.cStat, 102);
}

} // namespace
