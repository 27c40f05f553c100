// What writing changes in the document, and alerts that must name their own field.
#include "NFeTestSupport.h"

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

dec4 D(double v)
{
    return Currency::fromDouble(v);
}

QString gerar(TNFe &n, bool *ok = nullptr)
{
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    const bool r = w.GerarXml();
    if (ok)
        *ok = r;
    return w.Gerador().ArquivoFormatoXML() + QLatin1Char('\n') + w.Gerador().ListaDeAlertas().join(QLatin1Char('\n'));
}

struct CasoCST
{
    // Becomes the test's name suffix, so it must be unique within the table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char *nome;
    TpcnCSTIcms antes;
    void (*preparar)(TICMS &);
    TpcnCSTIcms depois;
    const char *grupo;
};

class NormalizacaoCST : public ::testing::TestWithParam<CasoCST>
{
};

TEST_P(NormalizacaoCST, FicaNoDocumento)
{
    const CasoCST &c = GetParam();
    TNFe n;
    baseNFe(n);
    // A reference into the document, not a copy: the check after writing reads through it to see
    // which CST the writer left there.
    TICMS &icms = n.Det[0].Imposto.ICMS;
    icms.CST = c.antes;
    c.preparar(icms);
    bool ok = false;
    const QString xml = gerar(n, &ok);
    EXPECT_EQ(icms.CST, c.depois);
    EXPECT_TRUE(xml.contains(QLatin1String(c.grupo))) << xml.toStdString();
    const ResultadoXmllint r = xmllint(xml.section(QLatin1Char('\n'), 0, 0).toUtf8(), schemaNFe());
    NFE_EXIGE_XMLLINT(r);
    EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
}

// The first two entries differ only in vICMSSTRet: with 5 the cst41 item becomes cstRep41 and is
// written as ICMSST, without it the item stays cst41 under ICMS40. The same 5 leaves cst60 alone.
// Where the CST moves, the tag keeps its number (41, 10, 90) and only the group around it changes.
INSTANTIATE_TEST_SUITE_P(
    Casos, NormalizacaoCST,
    ::testing::Values(
        CasoCST{"cst41_retido", cst41, [](TICMS &i) { i.vICMSSTRet = dec4(5); }, cstRep41,
                "<ICMSST><orig>0</orig><CST>41</CST>"},
        CasoCST{"cst41_sem_retido", cst41, [](TICMS &) {}, cst41, "<ICMS40><orig>0</orig><CST>41</CST></ICMS40>"},
        CasoCST{"cst60_retido_fica", cst60, [](TICMS &i) { i.vICMSSTRet = dec4(5); }, cst60,
                "<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>0.00</vBCSTRet><vICMSSTRet>5.00</vICMSSTRet></ICMS60>"},
        CasoCST{"cst10_UFST", cst10, [](TICMS &i) { i.UFST = QStringLiteral("SP"); }, cstPart10,
                "<ICMSPart><orig>0</orig><CST>10</CST>"},
        CasoCST{"cst90_pBCOp", cst90,
                [](TICMS &i) {
                    i.pBCOp = dec4(40);
                    i.UFST = QStringLiteral("RJ"); // ICMSPart needs it
                },
                cstPart90,
                "<ICMSPart><orig>0</orig><CST>90</CST>"},
        // A caller's cstRep60 below 4.00 takes the ICMS60 form, which has no destination values.
        CasoCST{"rep60_abaixo_400", cstRep60, [](TICMS &i) { i.vBCSTRet = dec4(3); }, cstRep60,
                "<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>3.00</vBCSTRet><vICMSSTRet>0.00</vICMSSTRet></ICMS60>"}),
    [](const ::testing::TestParamInfo<CasoCST> &i) { return std::string(i.param.nome); });

// Destination values have no place in the ICMS60 form used below 4.00, so each gets a
// not-permitted alert and the writing returns false.
TEST(Efeitos, Rep60ComValoresDeDestinoAlerta)
{
    TNFe n;
    baseNFe(n);
    TICMS &icms = n.Det[0].Imposto.ICMS;
    icms.CST = cstRep60;
    icms.vBCSTDest = dec4(7);
    icms.vICMSSTDest = dec4(1);
    bool ok = true;
    const QString saida = gerar(n, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(saida.contains(QStringLiteral("ID:N31/vBCSTDest(BC do ICMS ST da UF de destino) - Não permitido")));
    EXPECT_TRUE(saida.contains(QStringLiteral("ID:N32/vICMSSTDest(Valor do ICMS ST da UF de destino) - Não permitido")));
    EXPECT_FALSE(saida.contains(QLatin1String("<vBCSTDest>")));
}

// The test sets the CST and no cEnq. The default 999 must reach the document as well as the XML,
// so that n agrees with what was written.
TEST(Efeitos, EnquadramentoPadraoDoIPIFicaNoDocumento)
{
    TNFe n;
    baseNFe(n);
    TIPI &ipi = n.Det[0].Imposto.IPI;
    ipi.CST = ipi53;
    const QString xml = gerar(n);
    EXPECT_EQ(ipi.cEnq, QLatin1String("999"));
    EXPECT_TRUE(xml.contains(QLatin1String("<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>")));
}

TEST(Efeitos, IndicadorDaIEForcadoAbaixoDe310)
{
    TNFe n;
    baseNFe(n);
    n.Dest.indIEDest = inNaoContribuinte;
    // This writing has to come before the version change: it shows that the base version leaves
    // inNaoContribuinte alone, so the later change is due to 2.00.
    gerar(n);
    EXPECT_EQ(n.Dest.indIEDest, inNaoContribuinte);
    n.infNFe.setVersao(2.00);
    const QString xml = gerar(n);
    // At 2.00 the value is overwritten in the document even though the tag is not written; the
    // caller's own value is gone after the call.
    EXPECT_EQ(n.Dest.indIEDest, inContribuinte);
    EXPECT_FALSE(xml.contains(QLatin1String("<indIEDest>")));
    EXPECT_TRUE(xml.contains(QLatin1String("<dEmi>2016-03-01</dEmi>")));
}

// Unlike the IPI and IE cases, the replacement here is made in the output only: bcCabal and
// fpDuplicataMercantil go out as 99, and the document keeps both values.
TEST(Efeitos, BandeiraEFormaForaDas310SaemComo99EOModeloGuarda)
{
    TNFe n;
    baseNFCe(n);
    TpagCollectionItem &p = n.pag[0];
    p.tPag = fpCartaoDebito;
    p.CNPJ = QStringLiteral("01027058000191");
    p.tBand = bcCabal;
    // p is read again after this Add, so the collection must not move its existing items when it
    // grows.
    TpagCollectionItem &d = n.pag.Add();
    d.tPag = fpDuplicataMercantil;
    const QString xml = gerar(n);
    EXPECT_TRUE(xml.contains(QLatin1String("<tPag>04</tPag><vPag>10.00</vPag><card><CNPJ>01027058000191</CNPJ>"
                                           "<tBand>99</tBand></card>")));
    EXPECT_TRUE(xml.contains(QLatin1String("<pag><tPag>99</tPag><vPag>0.00</vPag></pag>")));
    EXPECT_EQ(p.tBand, bcCabal);
    EXPECT_EQ(d.tPag, fpDuplicataMercantil);
}

TEST(Efeitos, DestinatarioDaNFCe)
{
    TNFe n;
    baseNFCe(n);
    // The base NFC-e has no recipient and gets no dest; below, a state of EX alone is enough to
    // bring the group in.
    EXPECT_FALSE(gerar(n).contains(QLatin1String("<dest>")));
    n.Dest.EnderDest.UF = QStringLiteral("EX");
    EXPECT_TRUE(gerar(n).contains(QLatin1String("<dest>")));
    // Undone so that the last dest is owed to the CPF and not to EX.
    n.Dest.EnderDest.UF.clear();
    n.Dest.CNPJCPF = QStringLiteral("11144477735");
    n.Ide.tpAmb = taHomologacao;
    // Eleven digits select the CPF tag, and taHomologacao puts the fixed phrase in xName's place.
    // The match runs to the closing tag, so an address inside dest would fail it.
    EXPECT_TRUE(gerar(n).contains(QLatin1String(
        "<dest><CPF>11144477735</CPF><xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome>"
        "<indIEDest>1</indIEDest></dest>")));
}

TEST(Efeitos, QrCodeEmCDATASemEscape)
{
    TNFe n;
    baseNFCe(n);
    n.infNFeSupl.qrCode = qrCodeValido();
    bool ok = false;
    const QString xml = gerar(n, &ok);
    EXPECT_TRUE(ok);
    // The QR text must appear character for character: CDATA lets a character such as & stand, and
    // an escaped copy would not match. The match also fixes the order, infNFeSupl after infNFe and
    // before Signature.
    EXPECT_TRUE(xml.contains(QStringLiteral("</infNFe><infNFeSupl><qrCode><![CDATA[") + qrCodeValido() +
                             QStringLiteral("]]></qrCode></infNFeSupl><Signature")));
    // Exactly 100 characters of QR text are enough.
    n.infNFeSupl.qrCode = QString(100, QLatin1Char('h'));
    gerar(n, &ok);
    EXPECT_TRUE(ok);
}

// Alerts carry the description of the field they are about.
struct CasoDescricao
{
    const char *nome;
    double versao;
    void (*preparar)(TNFe &);
    const char *alerta;
};

class DescricaoDoAlerta : public ::testing::TestWithParam<CasoDescricao>
{
};

TEST_P(DescricaoDoAlerta, NomeiaOProprioCampo)
{
    const CasoDescricao &c = GetParam();
    TNFe n;
    baseNFCe(n);
    n.infNFe.setVersao(c.versao);
    c.preparar(n);
    const QString saida = gerar(n);
    EXPECT_TRUE(saida.contains(QString::fromUtf8(c.alerta))) << saida.section(QLatin1Char('\n'), 1).toStdString();
}

const dec4 kEnorme = D(1e14); // 18 characters with its decimals: over the 15 allowed

// Each expected text ends with the description's closing parenthesis, so an entry fixes which
// field is named and how, not the reason that follows.
INSTANTIATE_TEST_SUITE_P(
    Casos, DescricaoDoAlerta,
    ::testing::Values(
        CasoDescricao{"COFINSOutr", 3.10,
                      [](TNFe &n) {
                          TCOFINS &c = n.Det[0].Imposto.COFINS;
                          c.CST = cof99;
                          // vBC belongs to the percentage form of COFINSOutr and qBCProd to the
                          // quantity form. The schema accepts only one of the two, so filling both
                          // must raise an alert on the group. The PISST entry does the same with
                          // its own bases.
                          c.vBC = dec4(1);
                          c.qBCProd = dec4(1);
                      },
                      "ID:S05/COFINSOutr(Grupo COFINS outras operações)"},
        CasoDescricao{"PISST", 3.10,
                      [](TNFe &n) {
                          TPISST &p = n.Det[0].Imposto.PISST;
                          p.vBc = dec4(1);
                          p.qBCProd = dec4(1);
                      },
                      "ID:R01/PISST(Grupo PIS Substituição Tributária)"},
        CasoDescricao{"vFCPUFDest", 3.10, [](TNFe &n) { n.Total.ICMSTot.vFCPUFDest = kEnorme; },
                      "/vFCPUFDest(Valor total do ICMS relativo ao Fundo de Combate à Pobreza (FCP) da UF de destino)"},
        CasoDescricao{"vICMSUFDest", 3.10, [](TNFe &n) { n.Total.ICMSTot.vICMSUFDest = kEnorme; },
                      "/vICMSUFDest(Valor total do ICMS de partilha para a UF do destinatário)"},
        CasoDescricao{"vICMSUFRemet", 3.10, [](TNFe &n) { n.Total.ICMSTot.vICMSUFRemet = kEnorme; },
                      "/vICMSUFRemet(Valor total do ICMS de partilha para a UF do remetente)"},
        CasoDescricao{"vFCPSTRet_total", 4.00, [](TNFe &n) { n.Total.ICMSTot.vFCPSTRet = kEnorme; },
                      "/vFCPSTRet(Valor do FCP retido anteriormente por Substituição Tributária)"},
        CasoDescricao{"vFCPSTRet_item", 4.00,
                      [](TNFe &n) {
                          n.Det[0].Imposto.ICMS.CST = cst60;
                          n.Det[0].Imposto.ICMS.vFCPSTRet = kEnorme;
                      },
                      "ID:N27d/vFCPSTRet(Valor do FCP retido anteriormente por Substituição Tributária)"},
        CasoDescricao{"vTroco", 4.00, [](TNFe &n) { n.pag[0].vTroco = kEnorme; }, "ID:YA09/vTroco(Valor do troco)"},
        CasoDescricao{"vICMSSTDest", 3.10,
                      [](TNFe &n) {
                          n.Det[0].Imposto.ICMS.CST = cst41;
                          n.Det[0].Imposto.ICMS.vICMSSTDest = kEnorme;
                      },
                      "ID:N32/vICMSSTDest(Valor do ICMS ST da UF de destino)"}),
    [](const ::testing::TestParamInfo<CasoDescricao> &i) { return std::string(i.param.nome); });

} // namespace

namespace {

TEST(Moldura, PagamentosSoDaNFCeAPartirDe300)
{
    struct
    {
        int modelo;
        double versao;
        bool pag;
    } casos[] = {{65, 3.10, true}, {65, 3.00, true}, {65, 2.00, false}, {55, 3.10, false}, {55, 2.00, false}};
    for (const auto &c : casos) {
        SCOPED_TRACE(QStringLiteral("modelo %1, versão %2").arg(c.modelo).arg(c.versao).toStdString());
        TNFe n;
        // All cases start from the NFC-e, which carries a payment, so model 55 lacks pag because
        // of its model and not for want of payments. For model 65 the boundary lies at 3.00:
        // written there, absent at 2.00.
        baseNFCe(n);
        n.Ide.modelo = c.modelo;
        n.infNFe.setVersao(c.versao);
        EXPECT_EQ(gerar(n).contains(QLatin1String("<pag>")), c.pag);
    }
}

TEST(Moldura, BlocoDeAssinaturaPelaOpcao)
{
    struct
    {
        TpcnTagAssinatura opcao;
        bool assinada;
        // Whether a Signature block is expected. taSempre writes one even for an unsigned
        // document, and taNunca leaves out one that exists.
        bool bloco;
    } casos[] = {{taSomenteSeAssinada, true, true},       {taSomenteSeAssinada, false, false},
                 {taSempre, false, true},                 {taNunca, true, false},
                 {taSomenteParaNaoAssinada, false, true}, {taSomenteParaNaoAssinada, true, false}};
    for (const auto &c : casos) {
        SCOPED_TRACE(int(c.opcao) * 10 + int(c.assinada));
        TNFe n;
        baseNFe(n);
        if (!c.assinada)
            n.signature = TSignature();
        TNFeW w(n);
        configurarFuso(w.TimeZoneConf());
        w.Opcoes().GerarTagAssinatura = c.opcao;
        w.GerarXml();
        const QString xml = w.Gerador().ArquivoFormatoXML();
        EXPECT_EQ(xml.contains(QLatin1String("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">")), c.bloco);
        if (c.bloco) {
            // The document's URI is the ID without its NFe prefix, while the Reference in the XML
            // needs # and the whole ID, because it points at the Id attribute of infNFe.
            EXPECT_EQ(n.signature.URI, n.infNFe.ID.mid(3));
            EXPECT_TRUE(xml.contains(QStringLiteral("<Reference URI=\"#") + n.infNFe.ID + QLatin1Char('"')));
            EXPECT_TRUE(xml.endsWith(QLatin1String("</Signature></NFe>")));
        } else {
            EXPECT_TRUE(xml.endsWith(QLatin1String("</infNFe></NFe>")));
        }
    }
}

// Each list is one over its limit (500, 10 and 990). The writer must still write them in full
// rather than cut them at the limit, so the XML shows what the document holds.
TEST(Moldura, ListasAcimaDoLimiteSaoEscritasInteiras)
{
    TNFe n;
    baseNFe(n);
    for (int i = 0; i < 501; ++i)
        n.Ide.NFref.Add().refNFe = QStringLiteral("35160311222333000181550010000001231123456783");
    for (int i = 0; i < 11; ++i)
        n.autXML.Add().CNPJCPF = QStringLiteral("11144477735");
    while (n.Det.Count() < 991)
        novoItem(n);
    const QString saida = gerar(n);
    const QString xml = saida.section(QLatin1Char('\n'), 0, 0); // alerts carry group paths too
    EXPECT_EQ(xml.count(QLatin1String("<NFref>")), 501);
    EXPECT_EQ(xml.count(QLatin1String("<autXML>")), 11);
    EXPECT_EQ(xml.count(QLatin1String("<det nItem=")), 991);
    EXPECT_TRUE(xml.contains(QLatin1String("<det nItem=\"991\">")));
    EXPECT_TRUE(saida.contains(QStringLiteral("ID:G50/autXML() - Número de ocorrências maior que o máximo permitido - Máximo 10")));
}

} // namespace

namespace {

// What signing adds (the signature's values, the QR code and, at 4.00, its address, on a document
// with or without its protocol), written after infNFe only, is the whole writing's text and
// alerts, for every document of the writer; a writer that wrote nothing yet writes it all.
TEST(EscritaAposInfNFe, IgualAEscritaInteira)
{
    for (const DocumentoDoEscritor &d : documentosDoEscritor()) {
        SCOPED_TRACE(d.nome);
        TNFe n;
        d.montar(n);
        TNFeW w(n);
        configurarFuso(w.TimeZoneConf());
        // Gives w the infNFe text that GerarXmlAposInfNFe builds on. What is filled in after this
        // line lies outside infNFe, so that text still matches the document.
        w.GerarXml();
        assinaturaFixa(n);
        n.infNFeSupl.qrCode = qrCodeValido();
        n.infNFeSupl.urlChave = QStringLiteral("www.fazenda.sp.gov.br/nfce/consulta");
        // The first round continues from a whole writing, the second from a partial one and with
        // another DigestValue.
        for (int vez = 1; vez <= 2; ++vez) {
            SCOPED_TRACE(vez);
            const bool ok = w.GerarXmlAposInfNFe();
            // The comparison writer works on a copy, so what it changes cannot leak into n and
            // hide a difference in the next round.
            TNFe copia = n;
            TNFeW inteira(copia);
            configurarFuso(inteira.TimeZoneConf());
            EXPECT_EQ(ok, inteira.GerarXml());
            EXPECT_EQ(w.Gerador().ArquivoFormatoXML(), inteira.Gerador().ArquivoFormatoXML());
            EXPECT_EQ(w.Gerador().ListaDeAlertas(), inteira.Gerador().ListaDeAlertas());
            // Signed again: new values, the same text before them.
            n.signature.DigestValue = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
        }
        // Round 2 was written with the DigestValue set at the end of round 1, and setting it again
        // leaves n equal to what w last wrote. A new writer that never ran GerarXml must therefore
        // reach the same text.
        TNFe outra = n;
        TNFeW nova(outra);
        configurarFuso(nova.TimeZoneConf());
        nova.GerarXmlAposInfNFe();
        EXPECT_EQ(nova.Gerador().ArquivoFormatoXML(), w.Gerador().ArquivoFormatoXML());
    }
}

} // namespace
