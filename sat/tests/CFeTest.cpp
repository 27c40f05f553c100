// CF-e model, writer and reader.
#include "SatFixtures.h"

#include "sat/fdocCFe.h"
#include "sat/fdocCFeW.h"
#include "platform/Exception.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace satfix;

namespace {

// Both helpers write the model anew on each call, so a test can change one field and look at the
// text again.
QString req(TCFe &cfe) { return QString::fromUtf8(cfe.GerarXML(true)); }
QString completo(TCFe &cfe) { return QString::fromUtf8(cfe.GerarXML(false)); }

// A complete, signed CF-e as a device returns it: every group the reader knows is filled.
void completa(TCFe &cfe)
{
    // The sale supplies items, payments and the consumer; what follows adds the data that a
    // request does not have yet.
    vendaNormal(cfe);
    cfe.infCFe.versao = 0.08;
    cfe.infCFe.versaoSB = 10000;
    // The key matches the ide fields: 35, then 1503, the issuer's CNPJ, 59, 900004019, 000001
    // (nCFe), 012345 (cNF) and 5 (cDV).
    cfe.infCFe.ID = QStringLiteral("35150311111111000191599000040190000010123455");
    cfe.ide.cUF = 35;
    cfe.ide.cNF = 12345;
    cfe.ide.nserieSAT = 900004019;
    cfe.ide.nCFe = 1;
    cfe.ide.setdEmi(QDate(2015, 3, 10));
    cfe.ide.sethEmi(QTime(14, 30, 5));
    cfe.ide.cDV = 5;
    cfe.ide.tpAmb = taHomologacao;
    cfe.ide.assinaturaQRCODE = QString(344, QLatin1Char('Q'));
    cfe.Emit.xNome = QStringLiteral("AÇOUGUE SÃO JOÃO LTDA");
    cfe.Emit.xFant = QStringLiteral("AÇOUGUE");
    // "12A" is not a plain number, so it is written as it stands, while a number such as "7" would
    // be padded and come back changed.
    cfe.Emit.EnderEmit = {QStringLiteral("RUA DAS FLORES"), QStringLiteral("12A"), QStringLiteral("SALA 2"),
                          QStringLiteral("CENTRO"), QStringLiteral("SÃO PAULO"), 1001000};
    cfe.Entrega = {QStringLiteral("AV PAULISTA"), QStringLiteral("1000"), QString(), QStringLiteral("BELA VISTA"),
                   QStringLiteral("SAO PAULO"), QStringLiteral("SP")};
    // The reference matters: with a copy the amounts would never reach the stored items.
    for (TDetCollectionItem &d : cfe.Det) {
        d.Prod.vProd = c("10.00");
        d.Prod.vItem = c("9.50");
        d.Prod.vRatAcr = c("0.20");
        d.Imposto.ICMS.vICMS = c("1.23");
        d.Imposto.PIS.vPIS = c("0.21");
        d.Imposto.COFINS.vCOFINS = c("0.98");
        d.Imposto.ISSQN.vBC = c("20.00");
        d.Imposto.ISSQN.vISSQN = c("0.40");
    }
    cfe.Det[1].Prod.obsFiscoDet.Add() = {QStringLiteral("Cod.CEST"), QStringLiteral("0302300")};
    // The last amount follows from the first two: 10.00 x 0.0065 = 0.065, kept as 0.07, and for
    // COFINSST 10.00 x 0.0300 = 0.30.
    cfe.Det[2].Imposto.PISST = {c("10.00"), c("0.0065"), Currency(), Currency(), c("0.07")};
    cfe.Det[2].Imposto.COFINSST = {c("10.00"), c("0.0300"), Currency(), Currency(), c("0.30")};
    TTotal &t = cfe.Total;
    // Filled by position. The sixth and seventh amounts, 0.07 and 0.30, are the PISST and COFINSST
    // values given to Det[2] above.
    t.ICMSTot = {c("2.32"), c("201.44"), c("0.94"), c("1.50"), c("6.80"), c("0.07"), c("0.30"), c("0.00")};
    t.vCFe = c("201.50");
    // The six amounts all differ, so two fields swapped by the reader or the writer would show up
    // in a test.
    t.ISSQNtot = {c("20.00"), c("0.40"), c("0.41"), c("1.90"), c("0.05"), c("0.06")};
    cfe.Pagto.vTroco = c("28.50");
    cfe.InfAdic.infCpl = QStringLiteral("Volte sempre");
    cfe.InfAdic.obsFisco.Add() = {QStringLiteral("xCampo1"), QStringLiteral("xTexto1")};
    // With the default option the signature element is written only for a signed document, and
    // these fields are what make it one.
    cfe.signature.DigestValue = QStringLiteral("ZGlnZXN0");
    cfe.signature.SignatureValue = QStringLiteral("c2lnbmF0dXJl");
    cfe.signature.X509Certificate = QStringLiteral("Y2VydGlmaWNhdGU=");
}

} // namespace

TEST(CFeModelo, DataEHoraSaoDuasVistasDeUmValor)
{
    TCFe cfe;
    cfe.ide.setdEmi(QDate(2015, 3, 10));
    cfe.ide.sethEmi(QTime(14, 30, 0));
    EXPECT_EQ(cfe.ide.DataHora(), QDateTime(QDate(2015, 3, 10), QTime(14, 30, 0)));
    // Only the day moves; the time set before must stay at 14:30.
    cfe.ide.setdEmi(QDate(2015, 3, 11));
    EXPECT_EQ(cfe.ide.DataHora(), QDateTime(QDate(2015, 3, 11), QTime(14, 30, 0)));
}

TEST(CFeModelo, ClearSessaoMantemOCaixaEOEmitente)
{
    TCFe cfe;
    vendaSimples(cfe);
    // The environment is changed before clearing so that its survival can be checked; the total
    // and the change below are there to be wiped.
    cfe.ide.tpAmb = taProducao;
    cfe.Emit.xNome = QStringLiteral("LOJA");
    cfe.Total.vCFe = c("10");
    cfe.Pagto.vTroco = c("1");
    cfe.ClearSessao();
    EXPECT_EQ(cfe.ide.numeroCaixa, 1);
    EXPECT_EQ(cfe.ide.signAC, kSignAC);
    EXPECT_EQ(cfe.ide.tpAmb, taProducao);
    EXPECT_EQ(cfe.Emit.xNome, QStringLiteral("LOJA"));
    EXPECT_EQ(cfe.Emit.IE, QStringLiteral("111.111.111.111"));
    // Everything that belongs to one sale is gone: items, payments, change, totals and consumer.
    EXPECT_EQ(cfe.Det.Count(), 0);
    EXPECT_EQ(cfe.Pagto.Count(), 0);
    EXPECT_EQ(cfe.Pagto.vTroco, Currency());
    EXPECT_EQ(cfe.Total.vCFe, Currency());
    EXPECT_TRUE(cfe.Dest.CNPJCPF.isEmpty());
}

TEST(CFeModelo, ItemNovoTemOsPadroesEReferenciasEstaveis)
{
    TCFe cfe;
    // Callers keep the reference that Add returns, so the collection must not move its elements as
    // it grows; fifty more items would expose that.
    TDetCollectionItem &primeiro = cfe.Det.Add();
    primeiro.Prod.cProd = QStringLiteral("A");
    for (int i = 0; i < 50; ++i)
        cfe.Det.Add();
    EXPECT_EQ(primeiro.Prod.cProd, QStringLiteral("A")); // still the same object after growth
    // Item 10 was added and never touched, so it shows the defaults of a new item.
    const TDetCollectionItem &d = cfe.Det[10];
    EXPECT_EQ(d.Imposto.ICMS.CST, cst00);
    EXPECT_EQ(d.Imposto.PIS.CST, pis01);
    EXPECT_EQ(d.Imposto.COFINS.CST, cof01);
    EXPECT_EQ(d.Imposto.ISSQN.indIncFisc, iiNao);
    EXPECT_EQ(d.Prod.indRegra, irArredondamento);

    TCFe copia(cfe); // deep copy: changing one leaves the other
    copia.Det[0].Prod.cProd = QStringLiteral("B");
    EXPECT_EQ(cfe.Det[0].Prod.cProd, QStringLiteral("A"));
}

TEST(CFeModelo, AsXMLStringPrefereOTextoGuardado)
{
    TCFe cfe;
    vendaSimples(cfe);
    // Nothing has been generated yet, so a complete document is written on the spot; its attribute
    // is versao.
    EXPECT_TRUE(QString::fromUtf8(cfe.AsXMLString()).contains(QStringLiteral("<infCFe versao=")));
    cfe.GerarXML(true);
    // After GerarXML(true) the kept request is returned instead, recognised by versaoDadosEnt.
    EXPECT_TRUE(QString::fromUtf8(cfe.AsXMLString()).contains(QStringLiteral("<infCFe versaoDadosEnt=\"0.07\">")));
}

TEST(CFeEscrita, PedidoDeVendaDoRegimeSimples)
{
    TCFe cfe;
    vendaSimples(cfe);
    const QByteArray xml = cfe.GerarXML(true);
    // The comparison is byte for byte, so tag order, padding and encoding all count.
    EXPECT_EQ(xml, golden(QStringLiteral("cfe_venda_simples.xml"), xml));
}

TEST(CFeEscrita, PedidoDeVendaDoRegimeNormal)
{
    TCFe cfe;
    vendaNormal(cfe);
    const QByteArray xml = cfe.GerarXML(true);
    EXPECT_EQ(xml, golden(QStringLiteral("cfe_venda_normal.xml"), xml));
}

TEST(CFeEscrita, VersaoDoLeiauteDecideOCEST)
{
    TCFe cfe;
    vendaNormal(cfe);
    // The item has a CEST in both halves of the test; only the layout version changes. At 0.07 the
    // tag is left out, at 0.08 it appears.
    cfe.infCFe.versaoDadosEnt = 0.07;
    QString x = req(cfe);
    EXPECT_TRUE(x.contains(QStringLiteral("<infCFe versaoDadosEnt=\"0.07\">")));
    EXPECT_FALSE(x.contains(QStringLiteral("<CEST>")));
    cfe.infCFe.versaoDadosEnt = 0.08;
    EXPECT_TRUE(req(cfe).contains(QStringLiteral("<CEST>1709600</CEST>")));
}

TEST(CFeEscrita, PrecoUnitarioMantemAPrecisaoDoLeiaute)
{
    // Fuel is written with three decimals and rule T, so 4.0 becomes 4.000. Other goods get at
    // least two and rule A, so 5.5 becomes 5.50.
    struct Caso { bool combustivel; double preco; const char *vUnCom; const char *regra; };
    const Caso casos[] = {
        {true, 5.499, "<vUnCom>5.499</vUnCom>", "<indRegra>T</indRegra>"},
        {false, 5.5, "<vUnCom>5.50</vUnCom>", "<indRegra>A</indRegra>"},
        // A third decimal stays: rounding it away would change quantity x price on the device.
        {false, 5.499, "<vUnCom>5.499</vUnCom>", "<indRegra>A</indRegra>"},
        {true, 4.0, "<vUnCom>4.000</vUnCom>", "<indRegra>T</indRegra>"},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.vUnCom);
        TCFe cfe;
        vendaSimples(cfe);
        cfe.Det[0].Prod.EhCombustivel = k.combustivel;
        cfe.Det[0].Prod.vUnCom = k.preco;
        const QString x = req(cfe);
        // Cuts out the first item, from its opening tag up to that of the second, so a match in
        // another item cannot satisfy the checks.
        const QString det1 = x.mid(x.indexOf(QStringLiteral("<det nItem=\"1\"")), x.indexOf(QStringLiteral("<det nItem=\"2\"")) - x.indexOf(QStringLiteral("<det nItem=\"1\"")));
        EXPECT_TRUE(det1.contains(QLatin1String(k.vUnCom))) << det1.toStdString();
        EXPECT_TRUE(det1.contains(QLatin1String(k.regra)));
        // After writing, the rule held in the model agrees with the one in the text.
        EXPECT_EQ(cfe.Det[0].Prod.indRegra, k.combustivel ? irTruncamento : irArredondamento);
    }
}

TEST(CFeEscrita, GruposDeImpostoSemSubgrupo)
{
    TCFe cfe;
    vendaNormal(cfe);
    // A CST without a subgroup of its own here gives an empty <ICMS>, not a missing one.
    cfe.Det[0].Imposto.ICMS.CST = cst10;
    EXPECT_TRUE(req(cfe).contains(QStringLiteral("<ICMS></ICMS>")));

    vendaSimples(cfe);
    // The same holds for a CSOSN in the Simples regime.
    cfe.Det[0].Imposto.ICMS.CSOSN = csosn101;
    EXPECT_TRUE(req(cfe).contains(QStringLiteral("<ICMS></ICMS>")));

    // A service item without ISSQN values has neither ICMS nor ISSQN.
    vendaSimples(cfe);
    // A zero rate is enough for the item to count as having no ISSQN values.
    cfe.Det[3].Imposto.ISSQN.vAliq = Currency();
    const QString x = req(cfe);
    // The cut runs to the end of the document, so the checks below also cover whatever follows
    // item 4.
    const QString det4 = x.mid(x.indexOf(QStringLiteral("<det nItem=\"4\"")));
    EXPECT_FALSE(det4.contains(QStringLiteral("<ICMS>")));
    EXPECT_FALSE(det4.contains(QStringLiteral("<ISSQN>")));
}

// The layout's PIS and COFINS groups go by CST in both regimes: the Simples Nacional group is
// CST 49's, and a Simples item with CST 01 goes out as PISAliq, as the layout asks.
TEST(CFeEscrita, GrupoDePISECOFINSSegueOCSTNosDoisRegimes)
{
    // CST 49 and 07 carry nothing but the CST, so their groups are compared whole. For 01 and 99
    // values follow, and the text is checked only up to the CST.
    const struct
    {
        TpcnCstPis pis;
        TpcnCstCofins cofins;
        const char *grupoPIS, *grupoCOFINS;
    } casos[] = {
        {pis01, cof01, "<PIS><PISAliq><CST>01</CST>", "<COFINS><COFINSAliq><CST>01</CST>"},
        {pis49, cof49, "<PIS><PISSN><CST>49</CST></PISSN></PIS>", "<COFINS><COFINSSN><CST>49</CST></COFINSSN></COFINS>"},
        {pis07, cof07, "<PIS><PISNT><CST>07</CST></PISNT></PIS>", "<COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS>"},
        {pis99, cof99, "<PIS><PISOutr><CST>99</CST>", "<COFINS><COFINSOutr><CST>99</CST>"},
    };
    // Four pairs of codes in two regimes make eight sales, each built on a new object; the trace
    // names the one that failed.
    for (bool simples : {true, false}) {
        for (const auto &k : casos) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(simples ? "simples" : "normal", k.grupoPIS).toStdString());
            TCFe cfe;
            simples ? vendaSimples(cfe) : vendaNormal(cfe);
            cfe.Det[0].Imposto.PIS.CST = k.pis;
            cfe.Det[0].Imposto.COFINS.CST = k.cofins;
            const QString x = req(cfe);
            const QString det1 = x.mid(x.indexOf(QStringLiteral("<det nItem=\"1\"")),
                                       x.indexOf(QStringLiteral("<det nItem=\"2\"")) - x.indexOf(QStringLiteral("<det nItem=\"1\"")));
            EXPECT_TRUE(det1.contains(QLatin1String(k.grupoPIS))) << det1.toStdString();
            EXPECT_TRUE(det1.contains(QLatin1String(k.grupoCOFINS))) << det1.toStdString();
        }
    }
}

TEST(CFeEscrita, PISOutrComValorEQuantidadeAvisaEUsaAQuantidade)
{
    TCFe cfe;
    vendaNormal(cfe);
    TPIS &p = cfe.Det[3].Imposto.PIS;
    // The item already has a base and a percentage, so adding a quantity and a value per unit
    // fills both ways of calculating the tax.
    p.qBCProd = c("1");
    p.vAliqProd = c("0.5");
    TCFeW w(&cfe);
    // False reports the alert only; the document is still written in full and can be read below.
    EXPECT_FALSE(w.GerarXml(true));
    const QString alertas = w.Gerador().ListaDeAlertas().join(QLatin1Char('\n'));
    EXPECT_TRUE(alertas.contains(QStringLiteral("As TAG <vBC> e <pPIS> não podem ser informadas em conjunto")));
    const QString x = w.Gerador().ArquivoFormatoXML();
    // The quantity pair wins: 1 is written as 1.0000 and 0.5 as 0.5000, and neither <vBC> nor
    // <pPIS> is left in the group.
    EXPECT_TRUE(x.contains(QStringLiteral("<PISOutr><CST>99</CST><qBCProd>1.0000</qBCProd><vAliqProd>0.5000</vAliqProd></PISOutr>")));
}

TEST(CFeEscrita, ConsumidorENumeroDeEndereco)
{
    TCFe cfe;
    vendaSimples(cfe);
    cfe.Dest.CNPJCPF = QStringLiteral("987");
    // The check below compares the whole <dest> element, so a name would add a tag and break it.
    cfe.Dest.xNome.clear();
    // A short number is filled with zeros on the left to the eleven digits of a CPF: 987 becomes
    // 00000000987.
    EXPECT_TRUE(req(cfe).contains(QStringLiteral("<dest><CPF>00000000987</CPF></dest>")));
    cfe.Dest.CNPJCPF.clear();
    // Without a consumer the element stays, but empty.
    EXPECT_TRUE(req(cfe).contains(QStringLiteral("<dest></dest>")));

    cfe.Emit.EnderEmit.nro = QStringLiteral("7");
    // A purely numeric house number is padded to three digits, 7 to 007; one with a letter is kept
    // as typed.
    EXPECT_TRUE(completo(cfe).contains(QStringLiteral("<nro>007</nro>")));
    cfe.Emit.EnderEmit.nro = QStringLiteral("12A");
    EXPECT_TRUE(completo(cfe).contains(QStringLiteral("<nro>12A</nro>")));
}

TEST(CFeEscrita, MaisDeQuinhentosItensEscreveTodosEAvisa)
{
    TCFe cfe;
    vendaSimples(cfe);
    // Adds to the items of the sale until there are 501, one above the limit.
    while (cfe.Det.Count() < 501)
        item(cfe, "9", "X", "1", 1.0);
    TCFeW w(&cfe);
    // The limit makes the result false, yet the count below shows that no item is dropped.
    EXPECT_FALSE(w.GerarXml(true));
    EXPECT_EQ(w.Gerador().ArquivoFormatoXML().count(QStringLiteral("<det nItem=")), 501);
}

TEST(CFeEscrita, TextosEAtributosSaoEscapados)
{
    TCFe cfe;
    vendaSimples(cfe);
    // The value goes into an attribute, where the double quote must be escaped as well, or it
    // would end the attribute early.
    cfe.Det[0].Prod.obsFiscoDet[0].xCampoDet = QStringLiteral("A&B \"x\" <y>");
    cfe.InfAdic.obsFisco.Add() = {QStringLiteral("k<1>"), QStringLiteral("T & C")};
    const QString r = req(cfe);
    EXPECT_TRUE(r.contains(QStringLiteral("xCampoDet=\"A&amp;B &quot;x&quot; &lt;y&gt;\""))) << r.toStdString();
    const QString x = completo(cfe);
    EXPECT_TRUE(x.contains(QStringLiteral("xCampo=\"k&lt;1&gt;\"")));
    // The ampersand must not survive unescaped in element text either.
    EXPECT_FALSE(x.contains(QStringLiteral("T & C")));
    EXPECT_FALSE(x.contains(QStringLiteral("<frágil>")));
    // Ordinary values come out unchanged.
    cfe.Det[0].Prod.obsFiscoDet[0].xCampoDet = QStringLiteral("Cod.Produto ANVISA");
    EXPECT_TRUE(req(cfe).contains(QStringLiteral("xCampoDet=\"Cod.Produto ANVISA\"")));
}

TEST(CFeEscrita, AssinaturaReferenciaOCFe)
{
    TCFe cfe;
    completa(cfe);
    const QString x = completo(cfe);
    // The ID is stored without a prefix; "CFe" is added both here and in the signature's URI, and
    // the two must be equal for the reference to find its element.
    EXPECT_TRUE(x.contains(QStringLiteral("Id=\"CFe35150311111111000191599000040190000010123455\"")));
    EXPECT_TRUE(x.contains(QStringLiteral("URI=\"#CFe35150311111111000191599000040190000010123455\"")));
    EXPECT_FALSE(x.contains(QStringLiteral("#NFe")));
    // The signature follows right after </infCFe>, so it lies outside the element it signs.
    EXPECT_TRUE(x.indexOf(QStringLiteral("</infCFe><Signature")) > 0);
    // Unsigned: no signature with the default option.
    cfe.signature.Clear();
    EXPECT_FALSE(completo(cfe).contains(QStringLiteral("<Signature")));
}

TEST(CFeLeitura, CompletoLidoDeVoltaDaOMesmoModelo)
{
    TCFe origem;
    completa(origem);
    origem.RetirarAcentos = false; // accented UTF-8 text must come back as it was
    const QByteArray xml = origem.GerarXML(false);

    TCFe lido;
    lido.SetXMLString(xml);
    // The bytes are kept exactly as they were handed in.
    EXPECT_EQ(lido.XMLOriginal(), xml);
    EXPECT_EQ(lido.infCFe.ID, origem.infCFe.ID);
    EXPECT_EQ(lido.Emit.xNome, QStringLiteral("AÇOUGUE SÃO JOÃO LTDA"));
    EXPECT_EQ(lido.Dest.xNome, QStringLiteral("JOSÉ DA SILVA & FILHOS"));
    EXPECT_EQ(lido.ide.DataHora(), QDateTime(QDate(2015, 3, 10), QTime(14, 30, 5)));
    // ASSERT stops the test here, because the lines below index items 3 and 4 and would fail badly
    // on a shorter list.
    ASSERT_EQ(lido.Det.Count(), 5);
    EXPECT_TRUE(lido.Det[3].Prod.EhCombustivel);
    // The third decimal has to survive the trip through the text for this exact comparison to
    // hold.
    EXPECT_EQ(lido.Det[3].Prod.vUnCom, 5.879);
    EXPECT_EQ(lido.Det[4].Imposto.ISSQN.indIncFisc, iiSim);
    EXPECT_EQ(lido.Total.ISSQNtot.vPIS, c("0.41"));
    EXPECT_EQ(lido.Total.ISSQNtot.vPISST, c("0.05"));
    EXPECT_EQ(lido.Pagto[1].cAdmC, 12);
    EXPECT_EQ(lido.signature.DigestValue, QStringLiteral("ZGlnZXN0"));

    // Every field the writer knows survives: writing the read model gives the same document.
    lido.RetirarAcentos = false;
    EXPECT_EQ(QString::fromUtf8(lido.GerarXML(false)), QString::fromUtf8(xml));
}

TEST(CFeLeitura, DuasLeiturasEPedidosParciais)
{
    TCFe origem;
    completa(origem);
    const QByteArray xml = origem.GerarXML(false);
    TCFe cfe;
    cfe.SetXMLString(xml);
    // The second reading must replace the items of the first: five remain, not ten.
    cfe.SetXMLString(xml);
    EXPECT_EQ(cfe.Det.Count(), 5); // a complete CF-e clears first

    TCFe parcial;
    vendaSimples(parcial);
    const QByteArray pedido = parcial.GerarXML(true);
    TCFe alvo;
    // These two items stand for a sale already in progress. The request adds its four behind them,
    // so the count is six and Det[2] is the first one that was read.
    item(alvo, "X1", "A", "1", 1);
    item(alvo, "X2", "B", "1", 1);
    alvo.SetXMLString(pedido); // no <nserieSAT>: items appended
    ASSERT_EQ(alvo.Det.Count(), 6);
    EXPECT_EQ(alvo.Det[0].Prod.cProd, QStringLiteral("X1"));
    EXPECT_EQ(alvo.Det[2].Prod.cProd, QStringLiteral("001"));
}

TEST(CFeLeitura, FormasDoTextoQueOLeitorAceita)
{
    const QString chave = QStringLiteral("35150311111111000191599000040190000010123455");
    const QString base =
        QStringLiteral("<?xml version='1.0'?><CFe><infCFe versao='0.07' Id='cfe%1'><ide><nserieSAT>1</nserieSAT>"
                       "</ide><emit><xNome>ÁGUA &amp; CIA</xNome></emit>"
                       "<det nItem='1'><prod><cProd>A</cProd><CEST>1234567</CEST><indRegra>T</indRegra></prod></det>"
                       "<det nItem='2'><prod><cProd>B</cProd><indRegra>A</indRegra></prod></det>%2</infCFe></CFe>")
            .arg(chave);
    TCFe cfe;
    cfe.SetXMLString(base.arg(QStringLiteral("<total><vCFe>1.00</vCFe></total>")).toUtf8());
    EXPECT_EQ(cfe.infCFe.ID, chave);
    ASSERT_EQ(cfe.Det.Count(), 2);
    EXPECT_EQ(cfe.Det[1].nItem, 2);
    // The fuel flag is recovered from the rule: T sets it, A does not.
    EXPECT_TRUE(cfe.Det[0].Prod.EhCombustivel);
    EXPECT_FALSE(cfe.Det[1].Prod.EhCombustivel);
    EXPECT_TRUE(cfe.Det[0].Prod.CEST.isEmpty()); // versao 0.07
    EXPECT_EQ(cfe.Emit.xNome, QStringLiteral("ÁGUA & CIA")); // read as UTF-8

    TCFe semTotal;
    semTotal.SetXMLString(base.arg(QString()).toUtf8());
    // Without <total> no items are loaded, although the text has two.
    EXPECT_EQ(semTotal.Det.Count(), 0);

    // Bytes that are not UTF-8 are read as Windows-1252, not as replacement characters.
    TCFe latin;
    // The G after \xC1 is not a hexadecimal digit, so the escape ends there. Byte 0x80 is the euro
    // sign in Windows-1252 but a control character in Latin-1, which tells the two encodings
    // apart.
    latin.SetXMLString("<CFe><infCFe><emit><xNome>\xC1GUA \x80</xNome></emit></infCFe></CFe>");
    EXPECT_EQ(latin.Emit.xNome, QStringLiteral("ÁGUA €"));
}

TEST(CFeLeitura, EmitenteAusenteMantemOsValores)
{
    TCFe cfe;
    cfe.Emit.cRegTrib = RTRegimeNormal;
    cfe.Emit.xNome = QStringLiteral("NOME");
    cfe.Emit.IE = QStringLiteral("123");
    // The issuer group has only a CNPJ. Tags that are absent leave the issuer's earlier values
    // alone, unlike the network configuration, which is cleared before reading.
    cfe.SetXMLString("<CFe><infCFe><emit><CNPJ>11111111000191</CNPJ></emit></infCFe></CFe>");
    EXPECT_EQ(cfe.Emit.cRegTrib, RTRegimeNormal);
    EXPECT_EQ(cfe.Emit.xNome, QStringLiteral("NOME"));
    EXPECT_EQ(cfe.Emit.IE, QStringLiteral("123"));
    EXPECT_EQ(cfe.Emit.CNPJ, QStringLiteral("11111111000191"));
}

TEST(CFeArquivo, SalvaOsBytesECarregaComCRLF)
{
    QTemporaryDir dir;
    TCFe cfe;
    completa(cfe);
    const QString arq = dir.filePath(QStringLiteral("a.xml"));
    ASSERT_TRUE(cfe.SaveToFile(arq));
    // Saving also records the path in the model.
    EXPECT_EQ(cfe.NomeArquivo, arq);
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), cfe.AsXMLString());

    TCFe lido;
    ASSERT_TRUE(lido.LoadFromFile(arq));
    // Loading ends each line with CRLF, so the text comes back two bytes longer than the file,
    // which has no line break at its end.
    EXPECT_EQ(lido.XMLOriginal(), cfe.AsXMLString() + "\r\n");
    EXPECT_EQ(lido.infCFe.ID, cfe.infCFe.ID);
    // A file that cannot be found is reported by an exception, not by a false result.
    EXPECT_THROW(lido.LoadFromFile(dir.filePath(QStringLiteral("nao-existe.xml"))), EInOutError);
}

// A saved document carries the customer's document: a new file and one written before (0644,
// longer) both end owner-only and hold exactly the new bytes. A missing folder is an error.
TEST(CFeArquivo, SalvoSoParaODonoSejaNovoOuSobrescrito)
{
    QTemporaryDir dir;
    TCFe cfe;
    completa(cfe);
    const QString novo = dir.filePath(QStringLiteral("novo.xml"));
    const QString antigo = dir.filePath(QStringLiteral("antigo.xml"));
    {
        // The inner block closes the file before it is overwritten, so its old content is really
        // on disk by then.
        QFile f(antigo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The old content is 100 bytes longer than the new, so a file that was not truncated would
        // show leftover x bytes in the comparison.
        f.write(QByteArray(cfe.AsXMLString().size() + 100, 'x'));
    }
    ASSERT_TRUE(QFile::setPermissions(antigo, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ReadOther));
    for (const QString &arq : {novo, antigo}) {
        ASSERT_TRUE(cfe.SaveToFile(arq));
        // Qt also reports what the current user may do, as ReadUser and WriteUser. Those bits are
        // masked out so that only owner, group and others are compared.
        EXPECT_EQ(QFile::permissions(arq) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << arq.toStdString();
        QFile f(arq);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), cfe.AsXMLString()) << arq.toStdString();
    }
    EXPECT_THROW(cfe.SaveToFile(dir.filePath(QStringLiteral("sem-pasta/a.xml"))), EInOutError);
}
