// Documents of the counter at layout 4.00, one per road worth keeping (payment forms, change,
// card group, consumer, off-line contingency, model 55, FCP): each is written without alerts,
// signed with a fixed certificate (tests/data/pki), matches its golden file (verified by hand
// once with xmlsec1), verifies in xmlsec1 and xml-crypto and passes the official 4.00 schema.
#include "NFeTestSupport.h"
#include "nfe/ws/VURiNFe.h"
#include "nfe/xml/fdocNFeR.h"
#include "testing/FerramentaAusente.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

// For amounts with a fraction; whole amounts in these fixtures use dec4 directly.
dec4 D(double v)
{
    return Currency::fromDouble(v);
}

const QString kQRProducao = QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode");
const QString kQRHomologacao = QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode");

// Must run after baseNFe or baseNFCe, which set version 3.10. The phone keeps its punctuation
// because the test expects it written as 1133334444.
void v400(TNFe &n)
{
    n.infNFe.setVersao(4.00);
    n.infRespTec.CNPJ = QStringLiteral("11444777000161");
    n.infRespTec.xContato = QStringLiteral("Suporte Palmetra");
    n.infRespTec.email = QStringLiteral("suporte@palmetra.com.br");
    n.infRespTec.fone = QStringLiteral("(11) 3333-4444");
}

void nfce400(TNFe &n, TpcnTipoAmbiente amb = taProducao)
{
    baseNFCe(n, amb);
    v400(n);
    n.infNFeSupl.urlChave = QStringLiteral("https://www.nfce.fazenda.sp.gov.br/consulta");
    // Version 2 on line: key|2|tpAmb|CSC id|SHA-1 of these and the CSC, worked out apart.
    n.infNFeSupl.qrCode = amb == taProducao
                              ? kQRProducao + QStringLiteral("?p=35160311222333000181650010000001231123456786|2|1|1|"
                                                             "394A29BCA45599C7FEB8D2FC11D45F744865E038")
                              : kQRHomologacao + QStringLiteral("?p=35160311222333000181650010000001231123456786|3|2");
}

void dinheiroComTroco(TNFe &n)
{
    nfce400(n);
    // 50.00 handed over less 40.00 of change leaves the 10.00 of the total.
    n.pag[0].vPag = dec4(50);
    n.pag[0].vTroco = dec4(40);
}

void cartaoIntegrado(TNFe &n)
{
    nfce400(n);
    // Turns the cash payment made by baseNFCe into a card payment and keeps its 10.00.
    TpagCollectionItem &p = n.pag[0];
    p.tPag = fpCartaoCredito;
    p.tpIntegra = tiPagIntegrado;
    p.CNPJ = QStringLiteral("01027058000191");
    p.tBand = bcMasterCard;
    p.cAut = QStringLiteral("123456");
}

void variosPagamentos(TNFe &n)
{
    nfce400(n);
    novoItem(n, QStringLiteral("002"));
    // novoItem leaves the totals alone, so they are doubled here: 2 x 10.00 and 2 x 1.80. The
    // payments then add up to the same 20.00: 5 + 8 + 7.
    n.Total.ICMSTot.vBC = dec4(20);
    n.Total.ICMSTot.vICMS = D(3.6);
    n.Total.ICMSTot.vProd = dec4(20);
    n.Total.ICMSTot.vNF = dec4(20);
    n.pag[0].vPag = dec4(5);
    TpagCollectionItem &debito = n.pag.Add();
    debito.tPag = fpCartaoDebito;
    debito.vPag = dec4(8); // a card on a POS, nothing told of it: still its group, not integrated
    TpagCollectionItem &vale = n.pag.Add();
    vale.tPag = fpValeAlimentacao;
    vale.vPag = dec4(7);
}

void consumidorCPFHomologacao(TNFe &n)
{
    nfce400(n, taHomologacao);
    // The CPF is given with punctuation and must be written as digits only; the test looks for
    // 11144477735.
    n.Dest.CNPJCPF = QStringLiteral("111.444.777-35");
    n.Dest.xNome = QStringLiteral("Maria da Silva");
    n.Dest.indIEDest = inNaoContribuinte;
}

void contingenciaV2(TNFe &n)
{
    nfce400(n);
    // The emission type is part of the key. Changing that digit from 1 to 9 raises the weighted
    // sum from 500 to 516; 516 mod 11 is 10, so the check digit becomes 1 and the key ends in
    // 9123456781.
    n.Ide.tpEmis = teOffLine;
    n.Ide.dhCont = QDateTime(QDate(2016, 3, 1), QTime(10, 15, 0));
    n.Ide.xJust = QStringLiteral("FALHA TECNICA - FALTA DE CONEXAO INTERNET");
    // Off line: the day, the total and the digest's Base64 text in hexadecimal before the CSC id;
    // the digest is the one the fixed certificate's signing gives this document (its golden file).
    n.infNFeSupl.qrCode = kQRProducao + QStringLiteral("?p=35160311222333000181650010000001239123456781|2|1|01|10.00|"
                                                       "4a536b6c756d4d47682f4131724a6832316a395753396f517667413d|1|"
                                                       "559F3A46F06E69029AB10832A091D0D17FE75A01");
}

// Version 3 off line: the consumer's kind (2, a CPF) and digits, then the emitter's signature
// (SHA-1 with RSA) of the text before it without its last separator, made apart with
// `openssl dgst -sha1 -sign tests/data/pki/emitente-key.pem` over exactly this text.
const QString kTextoV3 = QStringLiteral("35160311222333000181650010000001259123456786|3|2|01|10.00|2|11144477735");
const QString kAssinaturaV3 = QStringLiteral(
    "1h59K9juDoUt+friYjt2828BgLf8j3ITQrsDbRK3EcVfp3qJ4VlWlT7nkM+Bh8oOcLAwIJ1z1PL3B0DPeNhGXU41GS2BrAPjx3JAZgZ6METuwQeE9bVu"
    "zogtk60rRdZ2Iq57wk3g/NUJzNcPjQ5GwhelYsMXMAoWHQLlz/Hj6XW+8Pim+V1xmBsAcyi2nisRhylMeHcUsejnhbSBHh8cqpDvaT3a5/sV7DGBjZn5"
    "kDQB3FgaqxkDxwhNi/SNewwq/avyCAXHUhCQ6hZ2wZXO7FGp4r2IfDNgKITKjrKXAMH9gAMjLvX74hiQUczxH4qyww4P0gDn334uoQUOOFYLwQ==");

void contingenciaV3(TNFe &n)
{
    consumidorCPFHomologacao(n);
    // Number 125 with emission type 9 brings the weighted sum to 522; 522 mod 11 is 5, so the
    // check digit is 6, as in kTextoV3. The number, day, total and CPF all stand in that signed
    // text, so changing one of them calls for a new text and a new signature.
    n.Ide.nNF = 125;
    n.Ide.tpEmis = teOffLine;
    n.Ide.dhCont = QDateTime(QDate(2016, 3, 1), QTime(10, 15, 0));
    n.Ide.xJust = QStringLiteral("FALHA TECNICA - FALTA DE CONEXAO INTERNET");
    n.infNFeSupl.qrCode = kQRHomologacao + QStringLiteral("?p=") + kTextoV3 + QLatin1Char('|') + kAssinaturaV3;
}

void simplesChequeEDinheiro(TNFe &n)
{
    nfce400(n);
    n.Emit.CRT = crtSimplesNacional;
    TICMS &c = n.Det[0].Imposto.ICMS;
    // Starts again from an empty group; otherwise the base, rate and value of CST 00 set by
    // novoItem would remain beside the CSOSN.
    c = TICMS();
    c.CSOSN = csosn102;
    // The item no longer carries ICMS, so its totals go to zero, while vProd and vNF stay at 10.00
    // and are paid as 4 + 6.
    n.Total.ICMSTot.vBC = dec4();
    n.Total.ICMSTot.vICMS = dec4();
    n.pag[0].vPag = dec4(4);
    TpagCollectionItem &cheque = n.pag.Add();
    cheque.tPag = fpCheque;
    cheque.vPag = dec4(6);
}

// pag is left empty on purpose. The writer must then produce a detPag of its own with tPag 90 and
// value 0.00.
void nfeSemPagamento(TNFe &n)
{
    baseNFe(n);
    v400(n);
    n.Ide.hSaiEnt = n.Ide.dEmi;
}

void nfeAPrazo(TNFe &n)
{
    baseNFe(n);
    v400(n);
    // At 4.00 this value is written inside detPag as indPag 1 and no longer in ide, which the test
    // checks on both sides.
    n.Ide.indPag = ipPrazo;
    n.Cobr.Fat.nFat = QStringLiteral("000123");
    n.Cobr.Fat.vOrig = dec4(10);
    n.Cobr.Fat.vLiq = dec4(10);
    TDupCollectionItem &d = n.Cobr.Dup.Add();
    d.nDup = QStringLiteral("001");
    d.dVenc = QDateTime(QDate(2016, 3, 31), QTime(0, 0));
    d.vDup = dec4(10);
    TpagCollectionItem &p = n.pag.Add();
    p.tPag = fpCreditoLoja;
    p.vPag = dec4(10);
}

void nfeComFCP(TNFe &n)
{
    baseNFe(n);
    v400(n);
    TICMS &c = n.Det[0].Imposto.ICMS;
    // On the first item, 2% of the 10.00 base is 0.20.
    c.pFCP = dec4(2);
    c.vFCP = D(0.2);
    TICMS &st = novoItem(n, QStringLiteral("002")).Imposto.ICMS;
    st.CST = cst10;
    st.modBCST = dbisMargemValorAgregado;
    // The margin of 40% raises the base from 10.00 to 14.00. 18% of that is 2.52, less the 1.80 of
    // the item's own ICMS leaves 0.72. The FCP goes the same way: 2% of 14.00 is 0.28, less 0.20
    // leaves 0.08.
    st.pMVAST = dec4(40);
    st.vBCST = dec4(14);
    st.pICMSST = dec4(18);
    st.vICMSST = D(0.72);
    st.vBCFCP = dec4(10);
    st.pFCP = dec4(2);
    st.vFCP = D(0.2);
    st.vBCFCPST = dec4(14);
    st.pFCPST = dec4(2);
    st.vFCPST = D(0.08);
    TICMSTot &t = n.Total.ICMSTot;
    t.vBC = dec4(20);
    t.vICMS = D(3.6);
    t.vBCST = dec4(14);
    t.vST = D(0.72);
    t.vFCP = D(0.4);
    t.vFCPST = D(0.08);
    t.vProd = dec4(20);
    // The products plus both substitution amounts: 20.00 + 0.72 + 0.08 = 20.80. The ordinary ICMS
    // and FCP are already within the price and are not added.
    t.vNF = D(20.8);
    TpagCollectionItem &p = n.pag.Add();
    p.tPag = fpDinheiro;
    p.vPag = D(20.8);
}

struct Caso
{
    // Also the name of the golden file, with .xml added, so renaming a case means renaming its
    // file.
    const char *nome;
    void (*montar)(TNFe &);
    QStringList trechos; // what the road needs, read in the 4.00 layout
};

// The fragments repeat part of what the golden file holds, but they still catch a wrong layout in
// a run that records the golden files anew.
const Caso kCasos[] = {
    {"nfce400_dinheiro_troco", dinheiroComTroco,
     {QStringLiteral("<pag><detPag><indPag>0</indPag><tPag>01</tPag><vPag>50.00</vPag></detPag><vTroco>40.00</vTroco></pag>")}},
    {"nfce400_cartao_integrado", cartaoIntegrado,
     {QStringLiteral("<detPag><indPag>0</indPag><tPag>03</tPag><vPag>10.00</vPag><card><tpIntegra>1</tpIntegra>"
                     "<CNPJ>01027058000191</CNPJ><tBand>02</tBand><cAut>123456</cAut></card></detPag>")}},
    {"nfce400_varios_pagamentos", variosPagamentos,
     {QStringLiteral("<tPag>04</tPag><vPag>8.00</vPag><card><tpIntegra>2</tpIntegra></card>"),
      QStringLiteral("<tPag>10</tPag><vPag>7.00</vPag>")}},
    {"nfce400_consumidor_cpf_homologacao", consumidorCPFHomologacao,
     {QStringLiteral("<dest><CPF>11144477735</CPF>"), QStringLiteral("|3|2]]></qrCode>")}},
    {"nfce400_contingencia_qrcode2", contingenciaV2,
     {QStringLiteral("<tpEmis>9</tpEmis>"), QStringLiteral("<dhCont>2016-03-01T10:15:00-03:00</dhCont>")}},
    {"nfce400_contingencia_qrcode3", contingenciaV3, {QStringLiteral("|2|11144477735|")}},
    {"nfce400_simples_cheque_dinheiro", simplesChequeEDinheiro,
     {QStringLiteral("<CSOSN>102</CSOSN>"), QStringLiteral("<tPag>02</tPag><vPag>6.00</vPag>")}},
    {"nfe400_sem_pagamento", nfeSemPagamento,
     {QStringLiteral("<pag><detPag><tPag>90</tPag><vPag>0.00</vPag></detPag></pag>")}},
    {"nfe400_a_prazo", nfeAPrazo,
     {QStringLiteral("<detPag><indPag>1</indPag><tPag>05</tPag>"), QStringLiteral("<dup><nDup>001</nDup>")}},
    {"nfe400_fcp", nfeComFCP,
     {QStringLiteral("<vICMS>1.80</vICMS><pFCP>2.0000</pFCP><vFCP>0.20</vFCP></ICMS00>"),
      QStringLiteral("<vICMS>1.80</vICMS><vBCFCP>10.00</vBCFCP><pFCP>2.0000</pFCP><vFCP>0.20</vFCP><modBCST>"),
      QStringLiteral("<vBCFCPST>14.00</vBCFCPST><pFCPST>2.0000</pFCPST><vFCPST>0.08</vFCPST>"),
      QStringLiteral("<vFCP>0.40</vFCP>")}},
};

const QString kPki = QStringLiteral(PALMETRA_TEST_DATA "/pki/");

// The component over the fixed certificate: what signs the golden documents.
struct ComponenteFixo
{
    // Declared before the component, so the folder exists when the paths are set and is removed
    // only after the component is gone.
    QTemporaryDir pasta;
    TVURiNFe nfe;
    ComponenteFixo()
    {
        nfe.setClock(relogio());
        configurarCliente(nfe.Configuracoes(), pasta.path());
        // Has to follow configurarCliente, which sets the certificate generated for the run. With
        // that one the signature would change from run to run and never match the golden files.
        nfe.Configuracoes().Certificados().setArquivoPFX(kPki + QStringLiteral("emitente.pfx"));
        nfe.Configuracoes().Certificados().setSenha(TestPki::senha());
        nfe.Configuracoes().Certificados().setArquivoCAs(kPki + QStringLiteral("ca.pem"));
    }
};

struct Saida
{
    // Stays -1 when the program did not start, ran out of time or crashed, so a check for 0 covers
    // those cases too.
    int codigo = -1;
    QString texto;
};

Saida rodar(const QString &programa, const QStringList &args)
{
    QProcess p;
    // Both output channels end up in one text, so a failed check shows the tool's messages
    // wherever it wrote them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
        return {-1, QStringLiteral("não rodou")};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Takes a string literal, because the name is joined to the message at compile time. The if has no
// braces and ends with the caller's semicolon, so use it as a statement of its own.
#define EXIGE(ferramenta)                                                                                    \
    if (QStandardPaths::findExecutable(QStringLiteral(ferramenta)).isEmpty())                                \
    PALMETRA_FERRAMENTA_AUSENTE(ferramenta " não instalado")

// Each case goes through one chain: build, write, sign, compare with the golden file, verify with
// two independent tools, read back, write again and validate. The signed text feeds all the later
// steps, so the first failure in a trace is usually the one to look at.
TEST(Documentos400, EscritosSemAlertaIguaisAoGoldenEValidosNoSchema)
{
    EXIGE("xmlsec1");
    EXIGE("node");
    ComponenteFixo fixo;
    for (const Caso &c : kCasos) {
        SCOPED_TRACE(c.nome);
        TNFe n;
        c.montar(n);
        TNFeW w(n);
        configurarFuso(w.TimeZoneConf());
        const bool ok = w.GerarXml();
        const QString xml = w.Gerador().ArquivoFormatoXML();
        EXPECT_TRUE(ok) << w.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(xml.contains(QStringLiteral("<infNFe versao=\"4.00\"")));
        for (const QString &t : c.trechos)
            EXPECT_TRUE(xml.contains(t)) << t.toStdString();
        // The software house closes infNFe; no indPag left in ide.
        EXPECT_TRUE(xml.contains(QStringLiteral("<infRespTec><CNPJ>11444777000161</CNPJ><xContato>Suporte Palmetra"
                                                "</xContato><email>suporte@palmetra.com.br</email><fone>1133334444"
                                                "</fone></infRespTec></infNFe>")));
        // Looks only at the text before the end of ide, since indPag is expected later on, inside
        // detPag.
        EXPECT_FALSE(xml.section(QStringLiteral("</ide>"), 0, 0).contains(QStringLiteral("<indPag>")));
        // Signed as the counter signs: a wrong canonical form or digest changes the values the
        // golden file holds, and the two verifiers refuse them.
        QString assinado = fixo.nfe.SSL().Assinar(xml, QStringLiteral("NFe"), QStringLiteral("infNFe"));
        // Drops whatever stands before the root element, so the golden file, the verifiers and the
        // rewritten text all begin at the same tag.
        assinado = assinado.mid(assinado.indexOf(QLatin1String("<NFe")));
        const QString nome = QString::fromLatin1(c.nome) + QStringLiteral(".xml");
        gravarGoldenSePedido(nome, assinado);
        EXPECT_EQ(assinado, lerGolden(nome));
        const QString arq = fixo.pasta.filePath(nome);
        QFile f(arq);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(assinado.toUtf8());
        // Closed before the tools run, since they open the file by name and need its full content.
        f.close();
        // Without a DTD xmlsec1 does not know that Id is an identifier, so the option names the
        // attribute and its element; the signature's reference could not be resolved otherwise.
        // Trust comes from the test authority here, while the node check receives the emitter's
        // certificate itself.
        const Saida xmlsec = rodar(QStringLiteral("xmlsec1"),
                                   {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"),
                                    QStringLiteral("http://www.portalfiscal.inf.br/nfe:infNFe"), QStringLiteral("--trusted-pem"),
                                    kPki + QStringLiteral("ca.pem"), arq});
        EXPECT_EQ(xmlsec.codigo, 0) << xmlsec.texto.toStdString();
        const Saida node = rodar(QStringLiteral("node"), {QStringLiteral(PALMETRA_XMLVERIFY), arq, QStringLiteral("Id"),
                                                          kPki + QStringLiteral("emitente.pem")});
        EXPECT_EQ(node.codigo, 0) << node.texto.toStdString();
        // Read back and written again: the 4.00 groups (detPag, indPag, infRespTec) and the
        // signature survive the reader.
        TNFe lido;
        TNFeR leitor(lido);
        leitor.Leitor().setArquivo(assinado);
        ASSERT_TRUE(leitor.LerXml());
        EXPECT_EQ(lido.infRespTec.email, n.infRespTec.email);
        // Compared with the literal, because the reader returns the written digits and not the
        // punctuated phone of the fixture.
        EXPECT_EQ(lido.infRespTec.fone, QStringLiteral("1133334444"));
        TNFeW w2(lido);
        configurarFuso(w2.TimeZoneConf());
        w2.GerarXml();
        // Nothing is signed again here: the signature values read from the file must be written
        // back unchanged, along with everything else.
        EXPECT_EQ(w2.Gerador().ArquivoFormatoXML(), assinado);
        const ResultadoXmllint r = xmllint(assinado.toUtf8(), QStringLiteral(PALMETRA_SOURCE_DIR "/schemas/PL_009_V4/nfe_v4.00.xsd"));
        // Keep this check last in the loop body. The macro leaves the test when xmllint is
        // missing, and the checks above have then already run for the case.
        NFE_EXIGE_XMLLINT(r);
        EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
    }
}

// The off-line version 3 QR code the component builds for the contingency fixture's document:
// the text and its signature worked out apart from the definition (kTextoV3, kAssinaturaV3).
TEST(Documentos400, QRCodeVersao3OffLineComoADefinicao)
{
    ComponenteFixo fixo;
    // The version comes from the component's own table. If it is not 3, the expected text does not
    // apply and the test is skipped.
    if (fixo.nfe.VersaoQRCode(35, taHomologacao) != 3)
        GTEST_SKIP() << "the built-in table gives SP homologation another QR code version";
    // The key goes in with its NFe prefix and the CPF with punctuation; both must come out as bare
    // digits. From the date only the day 01 is used, and the ICMS and digest arguments do not
    // appear in the version 3 text.
    const QString qr = fixo.nfe.GetURLQRCode(35, taHomologacao, QStringLiteral("NFe35160311222333000181650010000001259123456786"),
                                             QStringLiteral("111.444.777-35"), QDateTime(QDate(2016, 3, 1), QTime(10, 20, 30)),
                                             dec4(10), D(1.8), QStringLiteral("iGhgx05nTeFbByg7T5oOdGCxHg4="), 4.00);
    // Takes everything after the first "?p=". This kind of RSA signature has no random part, so
    // the same key and text give the same value and a literal can be compared.
    EXPECT_EQ(qr.section(QStringLiteral("?p="), 1), kTextoV3 + QLatin1Char('|') + kAssinaturaV3);
}

TEST(Documentos400, CodigoNumericoNuncaONumeroDoDocumento)
{
    // Drawn at random when not given (so neither the number nor a constant); given equal to nNF,
    // the writer refuses it.
    for (int nNF : {1, 123456789}) {
        SCOPED_TRACE(nNF);
        QSet<int> vistos;
        for (int vez = 0; vez < 20; ++vez) {
            // A new document on each pass, because the writer stores the drawn number in n and a
            // second write would find it already given.
            TNFe n;
            nfce400(n);
            n.Ide.nNF = nNF;
            n.Ide.cNF = 0;
            TNFeW w(n);
            configurarFuso(w.TimeZoneConf());
            ASSERT_TRUE(w.GerarXml()) << w.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
            EXPECT_GT(n.Ide.cNF, 0);
            EXPECT_NE(n.Ide.cNF, nNF % 100000000);
            vistos.insert(n.Ide.cNF);
        }
        // Twenty draws from eight-digit numbers hardly ever repeat. The limit allows for a few
        // repeats and still catches a constant or a very small range.
        EXPECT_GT(vistos.size(), 15);
    }
    TNFe n;
    nfce400(n);
    n.Ide.nNF = 4321;
    n.Ide.cNF = 4321;
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    // The writer does not raise here: GerarXml returns false and the alert list names the field.
    EXPECT_FALSE(w.GerarXml());
    EXPECT_TRUE(w.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).contains(QStringLiteral("cNF")));
}

} // namespace
