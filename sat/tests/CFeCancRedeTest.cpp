// Cancellation document and SAT network configuration: writing and reading back.
#include "SatFixtures.h"

#include "sat/fdocCFeCanc.h"
#include "sat/fdocCFeCancW.h"
#include "sat/fdocRede.h"

#include <gtest/gtest.h>

using namespace satfix;

namespace {
// The tests name their document c, which would hide satfix::c inside them; this second name stays
// reachable.
Currency c_(const char *s) { return satfix::c(s); }
// Key of the sale being cancelled, without the "CFe" prefix that chCanc carries.
const QString kChave = QStringLiteral("35150311111111000191599000040190000010123455");

// Fills a signed cancellation as it looks after the device has answered, with one fiscal note in
// InfAdic.
void cancelamentoCompleto(TCFeCanc &c)
{
    c.infCFe.versao = 0.07;
    // The cancellation's own key, which agrees with the ide fields below: 35, then 1503, the
    // issuer's CNPJ, 59, 900004019, 000002 (nCFe), 054321 (cNF) and 7 (cDV).
    c.infCFe.ID = QStringLiteral("35150311111111000191599000040190000020543217");
    c.infCFe.chCanc = QStringLiteral("CFe") + kChave;
    c.infCFe.setdEmi(QDate(2015, 3, 10));
    c.infCFe.sethEmi(QTime(14, 30, 5));
    c.ide.cUF = 35;
    c.ide.cNF = 54321;
    c.ide.modelo = 59;
    c.ide.nserieSAT = 900004019;
    c.ide.nCFe = 2;
    c.ide.setdEmi(QDate(2015, 3, 10));
    c.ide.sethEmi(QTime(14, 35, 0));
    c.ide.cDV = 7;
    c.ide.CNPJ = QStringLiteral("16716114000172");
    c.ide.signAC = kSignAC;
    c.ide.assinaturaQRCODE = QString(441, QLatin1Char('Q'));
    c.ide.numeroCaixa = 1;
    c.Emit.CNPJ = QStringLiteral("11111111000191");
    c.Emit.xNome = QStringLiteral("AÇOUGUE SÃO JOÃO");
    // The values go in by position, so the empty third one must stay. A leading zero on the last
    // number would make C++ read it as octal.
    c.Emit.EnderEmit = {QStringLiteral("RUA A"), QStringLiteral("100"), QString(), QStringLiteral("CENTRO"),
                        QStringLiteral("SAO PAULO"), 1001000};
    c.Emit.IE = QStringLiteral("111111111111");
    c.Dest.CNPJCPF = QStringLiteral("11144477735");
    c.Total.vCFe = c_("43.21");
    c.InfAdic.obsFisco.Add() = {QStringLiteral("xCampo1"), QStringLiteral("xTexto1")};
    c.signature.DigestValue = QStringLiteral("ZA==");
    c.signature.SignatureValue = QStringLiteral("ZB==");
    c.signature.X509Certificate = QStringLiteral("ZC==");
}
} // namespace

TEST(CFeCanc, PedidoLevaSoOQueOAplicativoFornece)
{
    TCFeCanc c;
    c.infCFe.versao = 0.07;
    c.infCFe.chCanc = QStringLiteral("CFe") + kChave;
    c.ide.CNPJ = QStringLiteral("16716114000172");
    c.ide.signAC = kSignAC;
    c.ide.numeroCaixa = 1;
    c.Dest.CNPJCPF = QStringLiteral("11144477735");
    const QString x = QString::fromUtf8(c.GerarXML(true));
    // The whole text is compared, so an extra tag fails too. The cash register number 1 is padded
    // to 001, and at layout 0.07 <dest> stays empty although the consumer's CPF is set.
    EXPECT_EQ(x, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CFeCanc><infCFe chCanc=\"CFe%1\"><ide>"
                                "<CNPJ>16716114000172</CNPJ><signAC>%2</signAC><numeroCaixa>001</numeroCaixa></ide>"
                                "<emit></emit><dest></dest><total></total></infCFe></CFeCanc>")
                     .arg(kChave, kSignAC));
    // Before layout 0.07 the consumer's document goes in the request too.
    c.infCFe.versao = 0.06;
    EXPECT_TRUE(QString::fromUtf8(c.GerarXML(true)).contains(QStringLiteral("<dest><CPF>11144477735</CPF></dest>")));
}

TEST(CFeCanc, CompletoLidoDeVoltaDaOMesmoDocumento)
{
    TCFeCanc c;
    cancelamentoCompleto(c);
    c.RetirarAcentos = false;
    const QByteArray xml = c.GerarXML(false);
    // The signature points to the cancellation's own ID, not to the cancelled sale in chCanc;
    // "CFe" is added in front of the stored key.
    EXPECT_TRUE(QString::fromUtf8(xml).contains(QStringLiteral("URI=\"#CFe35150311111111000191599000040190000020543217\"")));

    TCFeCanc lido;
    lido.SetXMLString(xml);
    EXPECT_EQ(lido.AsXMLString(), xml); // the text set, not a regenerated one
    EXPECT_EQ(lido.infCFe.ID, c.infCFe.ID);
    EXPECT_EQ(lido.infCFe.chCanc, c.infCFe.chCanc);
    EXPECT_EQ(lido.infCFe.DataHora(), c.infCFe.DataHora());
    EXPECT_EQ(lido.ide.DataHora(), c.ide.DataHora());
    EXPECT_EQ(lido.Emit.xNome, QStringLiteral("AÇOUGUE SÃO JOÃO"));
    EXPECT_EQ(lido.Total.vCFe, c_("43.21"));
    EXPECT_EQ(lido.InfAdic.obsFisco.Count(), 1);
    // The option is not part of the XML, so the object read back needs it set again or its
    // accented name would be written differently.
    lido.RetirarAcentos = false;
    EXPECT_EQ(QString::fromUtf8(lido.GerarXML(false)), QString::fromUtf8(xml));
}

TEST(CFeCanc, OnzeNotasAvisamEEscrevemTodas)
{
    TCFeCanc c;
    cancelamentoCompleto(c);
    // The fixture already holds one note, so ten more make eleven, one above the limit.
    for (int i = 0; i < 10; ++i)
        c.InfAdic.obsFisco.Add() = {QStringLiteral("x"), QStringLiteral("y")};
    // The writer is used directly because the alerts are kept in its generator.
    TCFeCancW w(&c);
    (void)w.GerarXml(false);
    EXPECT_TRUE(w.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).contains(QStringLiteral("Máximo 10")));
    // Going over the limit only raises an alert; no note is cut off.
    EXPECT_EQ(w.Gerador().ArquivoFormatoXML().count(QStringLiteral("<obsFisco ")), 11);
}

TEST(Rede, DocumentoPorTipoDeRede)
{
    TRede r;
    // Removing spaces and line breaks makes the check independent of the indentation, and also
    // joins the words of the declaration. With the defaults only the three mandatory tags remain.
    EXPECT_EQ(QString::fromUtf8(r.AsXMLString()).remove(QLatin1Char(' ')).remove(QStringLiteral("\r\n")),
              QStringLiteral("<?xmlversion=\"1.0\"encoding=\"UTF-8\"?><config><tipoInter>ETHE</tipoInter>"
                             "<tipoLan>DHCP</tipoLan><proxy>0</proxy></config>"));

    r.tipoInter = infWIFI;
    r.SSID = QStringLiteral("LOJA");
    QString x = QString::fromUtf8(r.AsXMLString());
    EXPECT_TRUE(x.contains(QStringLiteral("<SSID>LOJA</SSID>")));
    EXPECT_FALSE(x.contains(QStringLiteral("<seg>"))); // no security: empty optional text

    r.Clear();
    r.tipoLan = lanIPFIX;
    r.lanIP = QStringLiteral("10.0.0.2");
    r.lanMask = QStringLiteral("255.0.0.0");
    x = QString::fromUtf8(r.AsXMLString());
    // The positions show that the address block sits between <tipoLan> and <proxy>.
    EXPECT_LT(x.indexOf(QStringLiteral("<tipoLan>")), x.indexOf(QStringLiteral("<lanIP>")));
    EXPECT_LT(x.indexOf(QStringLiteral("<lanMask>")), x.indexOf(QStringLiteral("<proxy>")));

    // lanIP still has its value from the step above, so its absence below comes from the LAN type
    // and not from an empty field.
    r.tipoLan = lanPPPoE;
    r.usuario = QStringLiteral("u");
    r.senha = QStringLiteral("s");
    x = QString::fromUtf8(r.AsXMLString());
    EXPECT_TRUE(x.contains(QStringLiteral("<usuario>u</usuario>")));
    EXPECT_FALSE(x.contains(QStringLiteral("<lanIP>")));
}

TEST(Rede, EscritaELeituraDevolvemOsMesmosValores)
{
    TRede r;
    r.tipoInter = infWIFI;
    // The ampersand has to be escaped on writing and restored on reading.
    r.SSID = QStringLiteral("LOJA & CIA");
    r.seg = segWPA_PERSONAL;
    r.codigo = QStringLiteral("s3nh@");
    // usuario and senha stay empty on purpose: with lanIPFIX they are not written, and the
    // comparison at the end would fail.
    r.tipoLan = lanIPFIX;
    r.lanIP = QStringLiteral("10.0.0.2");
    r.lanMask = QStringLiteral("255.0.0.0");
    r.lanGW = QStringLiteral("10.0.0.1");
    r.lanDNS1 = QStringLiteral("8.8.8.8");
    r.lanDNS2 = QStringLiteral("8.8.4.4");
    // Any value above 0 lets the four proxy fields through; with 0 they would be lost on the way.
    r.proxy = 1;
    r.proxy_ip = QStringLiteral("10.0.0.9");
    r.proxy_porta = 3128;
    r.proxy_user = QStringLiteral("p");
    r.proxy_senha = QStringLiteral("q");
    TRede lida;
    lida.SetXMLString(r.AsXMLString());
    EXPECT_TRUE(lida == r);

    // Lower-case texts are matched too: wifi and pppoe give the same values as WIFI and PPPoE.
    lida.SetXMLString("<config><tipoInter>wifi</tipoInter><tipoLan>pppoe</tipoLan></config>");
    EXPECT_EQ(lida.tipoInter, infWIFI);
    EXPECT_EQ(lida.tipoLan, lanPPPoE);
    // Unknown text gives the first value of the enum. The object held infWIFI before, so infETHE
    // here really comes from this reading.
    lida.SetXMLString("<config><tipoInter>X</tipoInter></config>");
    EXPECT_EQ(lida.tipoInter, infETHE);
    EXPECT_TRUE(lida.SSID.isEmpty()); // reading clears what the text lacks
}
