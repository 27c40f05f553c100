// The nfeProc envelope: the signed note once, followed by its protocol; never an envelope
// without one of the two.
#include "NFeTestSupport.h"
#include "nfe/model/fdocProcNFe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace nfetest;

namespace {

// By the standard layout of the access key, its 44 digits read 35 state, 1603 year and month,
// 11222333000181 CNPJ, 55 model, 001 series, 000000123 number, 1 emission type, 12345678 code and
// 3 check digit. One test below swaps the first two digits to move the note to another state.
const QString kChave = QStringLiteral("35160311222333000181550010000001231123456783");
// The chNFe inside repeats kChave, which lets the receipt test find this group in a batch, so the
// two must change together. Two tests compare this text character by character, so spacing and
// attribute order count too.
const QString kProt = QStringLiteral(
    "<protNFe versao=\"3.10\"><infProt Id=\"ID135160000012345\"><tpAmb>1</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic>"
    "<chNFe>35160311222333000181550010000001231123456783</chNFe><dhRecbto>2016-03-01T10:21:00-03:00</dhRecbto>"
    "<nProt>135160000012345</nProt><digVal>iGhgx05nTeFbByg7T5oOdGCxHg4=</digVal><cStat>100</cStat>"
    "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe>");

// The writer's text gets an XML declaration in front so that the envelope has one to drop; left in
// place, it would stand in the middle of nfeProc. The check is an EXPECT because gtest allows
// ASSERT only in functions that return void.
QString notaAssinada()
{
    TNFe n;
    baseNFe(n);
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    EXPECT_TRUE(w.GerarXml());
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + w.Gerador().ArquivoFormatoXML();
}

// A failed ASSERT leaves this function only, and the calling test goes on. The QFile closes and
// flushes when it goes out of scope, so the text is complete on disk before the object under test
// opens the path.
void gravar(const QString &caminho, const QString &texto)
{
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(texto.toUtf8());
}

TEST(ProcNFe, EnvelopeComANotaUmaVezEOProtocolo)
{
    TProcNFe p;
    p.XML_NFe = notaAssinada();
    p.XML_prot = kProt;
    p.Versao = QStringLiteral("3.10");
    ASSERT_TRUE(p.GerarXML()) << p.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
    const QString xml = p.Gerador().ArquivoFormatoXML();
    // This step stands before lerGolden reads the same name, so a run that rewrites the golden
    // compares with the new text. The checks after it do not depend on the golden and still hold
    // the envelope to its rules in such a run.
    gravarGoldenSePedido(QStringLiteral("procnfe_envelope.xml"), xml);
    EXPECT_EQ(xml, lerGolden(QStringLiteral("procnfe_envelope.xml")));
    EXPECT_EQ(xml.count(QLatin1String("<?xml")), 1);
    EXPECT_EQ(xml.count(QLatin1String("<NFe xmlns")), 1);
    EXPECT_TRUE(xml.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"3.10\" "
                                             "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe xmlns")));
    // The protocol has to arrive exactly as given in XML_prot, with nothing between it and the end
    // of the note or the end of the envelope.
    EXPECT_TRUE(xml.endsWith(QLatin1String("</NFe>") + kProt + QLatin1String("</nfeProc>")));

    const ResultadoXmllint r = xmllint(xml.toUtf8(), schemaProcNFe());
    NFE_EXIGE_XMLLINT(r);
    EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
}

// One incomplete input: nota and protocolo go to XML_NFe and XML_prot, and alerta is a part of the
// alert expected. The nome becomes the suffix of the test name, so it may hold only letters,
// digits and underscores.
struct CasoFalta
{
    const char *nome;
    QString nota, protocolo;
    const char *alerta;
};

class ProcNFeIncompleto : public ::testing::TestWithParam<CasoFalta>
{
};

TEST_P(ProcNFeIncompleto, RespondeFalsoSemTocarNaSaida)
{
    const CasoFalta &c = GetParam();
    TProcNFe p;
    // The output is filled beforehand so that an output left alone can be told from one that was
    // emptied: after the refusal it must still read "anterior".
    p.Gerador().setArquivoFormatoXML(QStringLiteral("anterior"));
    p.XML_NFe = c.nota;
    p.XML_prot = c.protocolo;
    p.Versao = QStringLiteral("3.10");
    EXPECT_FALSE(p.GerarXML());
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML(), QLatin1String("anterior"));
    // The alerts are joined and searched for a part, so other alerts may stand beside the expected
    // one. The literal holds accented letters as UTF-8 bytes, hence fromUtf8 and not a Latin-1
    // comparison.
    EXPECT_TRUE(p.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).contains(QString::fromUtf8(c.alerta)))
        << p.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
}

// Each case breaks one thing. An empty protocol or note is reported as having no value, under XR03
// or XR02; a note that is present but lacks its xmlns, or lacks the closing NFe tag, is reported
// under XR02 as invalid content.
INSTANTIATE_TEST_SUITE_P(
    Casos, ProcNFeIncompleto,
    ::testing::Values(
        CasoFalta{"sem_protocolo", QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"></NFe>"), QString(),
                  "ID:XR03/protNFe(Protocolo de autorização) - Nenhum valor informado"},
        CasoFalta{"sem_nota", QString(), kProt, "ID:XR02/NFe(XML da NFe) - Nenhum valor informado"},
        CasoFalta{"nota_sem_namespace", QStringLiteral("<NFe><infNFe/></NFe>"), kProt,
                  "ID:XR02/NFe(XML da NFe) - Conteúdo inválido"},
        CasoFalta{"nota_sem_fim", QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/>"), kProt,
                  "ID:XR02/NFe(XML da NFe) - Conteúdo inválido"}),
    [](const ::testing::TestParamInfo<CasoFalta> &i) { return std::string(i.param.nome); });

// Only a path to a file that does not exist is given, with no key and no source for the protocol.
// The refusal must name all three gaps in this order: the note's file, the key, then the receipt
// or status answer.
TEST(ProcNFe, ArquivoDaNotaAusenteDaAlertasXR)
{
    TProcNFe p;
    p.PathNFe = QStringLiteral("/nao/existe/nota.xml");
    p.Versao = QStringLiteral("3.10");
    EXPECT_FALSE(p.GerarXML());
    const QStringList &a = p.Gerador().ListaDeAlertas();
    // ASSERT, not EXPECT, because the lines below index the list up to 2.
    ASSERT_EQ(a.size(), 3);
    EXPECT_TRUE(a[0].contains(QStringLiteral("ID:XR04/NFE(NFE) - Arquivo não encontrado")));
    EXPECT_TRUE(a[1].contains(QLatin1String("ID:XR01/ID/NFE(Numero da chave da NFe) - Nenhum valor informado")));
    EXPECT_TRUE(a[2].contains(QStringLiteral("ID:XR06/RECIBO/SITUAÇÃO(RECIBO/SITUAÇÃO) - Arquivo não encontrado")));
    EXPECT_TRUE(p.Gerador().ArquivoFormatoXML().isEmpty());
}

// ---- protocol from the object's own fields -----------------------------------------------------

struct CasoProprio
{
    const char *nome;
    QString uf;       // state of the key in the note
    // Its first letters choose the offset of dhRecbto: SP gives -03:00 even when the key is of
    // state 13, while SV leaves the choice to the key.
    QString verAplic;
    // May already carry the "ID" prefix. The nProt element repeats it as given; just the Id
    // attribute is normalised.
    QString nProt;
    // Goes to the versao attribute and also decides the form of the date: 2.00 writes it without
    // an offset, 3.10 with one.
    QString versao;
    QString idEsperado;
    QString recbtoEsperado;
};

class ProcNFeProprio : public ::testing::TestWithParam<CasoProprio>
{
};

// XML_prot and chNFe are left empty, so GerarXML has to read the note from its file, take the key
// from the Id of infNFe and build the protocol from the object's fields. Both results are then
// found in the object itself.
TEST_P(ProcNFeProprio, MontaOProtocolo)
{
    const CasoProprio &c = GetParam();
    QTemporaryDir dir;
    // For "13" this gives 13 followed by the other 42 digits of kChave. The check digit is carried
    // over and not computed again, so the test relies on the key being taken as it stands.
    const QString chave = c.uf + kChave.mid(2);
    const QString nota = QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"3.10\" Id=\"NFe") +
                         chave + QStringLiteral("\"></infNFe></NFe>");
    gravar(dir.filePath(QStringLiteral("nota.xml")), nota);

    TProcNFe p;
    // The whole configuration is assigned first and the mode set afterwards; in the reverse order
    // the assignment would overwrite the mode.
    p.TimeZoneConf() = TTimeZoneConf(relogio());
    p.TimeZoneConf().setModoDeteccao(tzPCN); // offset by state
    p.PathNFe = dir.filePath(QStringLiteral("nota.xml"));
    p.tpAmb = taHomologacao;
    p.verAplic = c.verAplic;
    p.nProt = c.nProt;
    // The time is given without an offset. The expected texts all keep 10:21:00 and differ only in
    // what follows, so the offset is appended and the hour is not converted.
    p.dhRecbto = QDateTime(QDate(2016, 3, 1), QTime(10, 21, 0));
    p.digVal = QStringLiteral("iGhgx05nTeFbByg7T5oOdGCxHg4=");
    p.cStat = 100;
    p.xMotivo = QStringLiteral("Autorizado o uso da NF-e & conferido");
    p.Versao = c.versao;
    ASSERT_TRUE(p.GerarXML()) << p.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.chNFe, chave);
    EXPECT_EQ(p.XML_prot, QStringLiteral("<protNFe versao=\"") + c.versao + QStringLiteral("\"><infProt Id=\"") +
                              c.idEsperado + QStringLiteral("\"><tpAmb>2</tpAmb><verAplic>") + c.verAplic +
                              QStringLiteral("</verAplic><chNFe>") + chave + QStringLiteral("</chNFe><dhRecbto>") +
                              c.recbtoEsperado + QStringLiteral("</dhRecbto><nProt>") + c.nProt +
                              QStringLiteral("</nProt><digVal>iGhgx05nTeFbByg7T5oOdGCxHg4=</digVal><cStat>100</cStat>"
                                             "<xMotivo>Autorizado o uso da NF-e &amp; conferido</xMotivo></infProt>"
                                             "</protNFe>"));
    // The note must be in the envelope just as it was written to the file, with the protocol
    // directly after it.
    EXPECT_TRUE(p.Gerador().ArquivoFormatoXML().contains(nota + p.XML_prot + QLatin1String("</nfeProc>")));
}

// The first two cases differ only in nProt, "135160000012345" against "ID135160000012345", and
// expect the same Id, so the prefix is never doubled. The last two share state 13 and differ in
// verAplic: SVAN expects -04:00 and SP expects -03:00.
INSTANTIATE_TEST_SUITE_P(
    Casos, ProcNFeProprio,
    ::testing::Values(
        CasoProprio{"prefixo_ID", "35", "SP_NFE_PL_008i2", "135160000012345", "3.10", "ID135160000012345",
                    "2016-03-01T10:21:00-03:00"},
        CasoProprio{"ID_ja_presente", "35", "SP_NFE_PL_008i2", "ID135160000012345", "3.10", "ID135160000012345",
                    "2016-03-01T10:21:00-03:00"},
        CasoProprio{"versao_200_sem_fuso", "35", "SP_NFE_PL_008i2", "135160000012345", "2.00", "ID135160000012345",
                    "2016-03-01T10:21:00"},
        // SV: the state comes from the key (13 = AM, UTC-4), not from the letters.
        CasoProprio{"SV_usa_UF_da_chave", "13", "SVAN_4.0.1", "113160000012345", "3.10", "ID113160000012345",
                    "2016-03-01T10:21:00-04:00"},
        CasoProprio{"UF_do_verAplic", "13", "SP_NFE_PL_008i2", "113160000012345", "3.10", "ID113160000012345",
                    "2016-03-01T10:21:00-03:00"}),
    [](const ::testing::TestParamInfo<CasoProprio> &i) { return std::string(i.param.nome); });

// For an answer with status 101 the number and date come from infCanc, not from the authorisation
// also present: 135160000000099 of 2 March wins over 135160000000001 of 1 March. The status,
// reason and digVal come from the root of the answer.
TEST(ProcNFe, RespostaDeSituacaoCanceladaUsaBlocoInfCanc)
{
    QTemporaryDir dir;
    gravar(dir.filePath(QStringLiteral("nota.xml")),
           QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"3.10\" Id=\"NFe") + kChave +
               QStringLiteral("\"></infNFe></NFe>"));
    gravar(dir.filePath(QStringLiteral("sit.xml")),
           QStringLiteral("<retConsSitNFe versao=\"3.10\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic>"
                          "<cStat>101</cStat><xMotivo>Cancelamento de NF-e homologado</xMotivo><cUF>35</cUF>"
                          "<chNFe>") + kChave +
               QStringLiteral("</chNFe><protNFe versao=\"3.10\"><infProt><dhRecbto>2016-03-01T10:21:00-03:00</dhRecbto>"
                              "<nProt>135160000000001</nProt></infProt></protNFe><retCancNFe><infCanc>"
                              "<dhRecbto>2016-03-02T08:00:00-03:00</dhRecbto><nProt>135160000000099</nProt>"
                              "</infCanc></retCancNFe><digVal>abc=</digVal></retConsSitNFe>"));
    TProcNFe p;
    p.PathNFe = dir.filePath(QStringLiteral("nota.xml"));
    p.PathRetConsSitNFe = dir.filePath(QStringLiteral("sit.xml"));
    p.Versao = QStringLiteral("3.10");
    ASSERT_TRUE(p.GerarXML()) << p.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.XML_prot,
              QStringLiteral("<protNFe versao=\"3.10\"><infProt Id=\"ID135160000000099\"><tpAmb>2</tpAmb>"
                             "<verAplic>SP_NFE_PL_008i2</verAplic><chNFe>") + kChave +
                  QStringLiteral("</chNFe><dhRecbto>2016-03-02T08:00:00-03:00</dhRecbto><nProt>135160000000099</nProt>"
                                 "<digVal>abc=</digVal><cStat>101</cStat><xMotivo>Cancelamento de NF-e homologado"
                                 "</xMotivo></infProt></protNFe>"));
}

TEST(ProcNFe, RespostaDeReciboTomaOGrupoDaChave)
{
    QTemporaryDir dir;
    gravar(dir.filePath(QStringLiteral("nota.xml")),
           QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"3.10\" Id=\"NFe") + kChave +
               QStringLiteral("\"></infNFe></NFe>"));
    // A group for another note, number 124, is put ahead of the right one. Taking the first group
    // of the batch would give 135160000000002.
    const QString outro = QStringLiteral("<protNFe versao=\"3.10\"><infProt><chNFe>35160311222333000181550010000001241"
                                         "123456789</chNFe><nProt>135160000000002</nProt></infProt></protNFe>");
    gravar(dir.filePath(QStringLiteral("rec.xml")),
           QStringLiteral("<retConsReciNFe versao=\"3.10\"><cStat>104</cStat>") + outro + kProt +
               QStringLiteral("</retConsReciNFe>"));
    TProcNFe p;
    p.PathNFe = dir.filePath(QStringLiteral("nota.xml"));
    p.PathRetConsReciNFe = dir.filePath(QStringLiteral("rec.xml"));
    p.Versao = QStringLiteral("3.10");
    ASSERT_TRUE(p.GerarXML()) << p.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.nProt, QLatin1String("135160000012345"));
    // The matching group is copied whole from the answer and not rebuilt from the fields, so it
    // equals kProt to the character.
    EXPECT_EQ(p.XML_prot, kProt);
}

// The text fields hold different values so that two of them swapped by Assign would show. Equality
// is judged by the class's own operator==, so a new field has to be added there, in Assign and in
// this list to be covered.
TEST(ProcNFe, AssignCopiaOsCamposMenosOGerador)
{
    TProcNFe a;
    a.PathNFe = QStringLiteral("a.xml");
    a.tpAmb = taHomologacao;
    a.verAplic = QStringLiteral("SP");
    a.chNFe = kChave;
    a.dhRecbto = QDateTime(QDate(2016, 3, 1), QTime(1, 2, 3));
    a.nProt = QStringLiteral("1");
    a.digVal = QStringLiteral("d");
    a.cStat = 100;
    a.xMotivo = QStringLiteral("m");
    a.Versao = QStringLiteral("3.10");
    a.XML_NFe = QStringLiteral("n");
    a.XML_prot = QStringLiteral("p");
    a.Gerador().setArquivoFormatoXML(QStringLiteral("saida"));
    TProcNFe b;
    b.Assign(a);
    EXPECT_TRUE(b == a);
    // The output of a is "saida" and that of b is empty, yet the two compared equal above: the
    // generated text takes no part in the comparison.
    EXPECT_TRUE(b.Gerador().ArquivoFormatoXML().isEmpty());
}

// ---- the writer's own envelope ----------------------------------------------------------------

TEST(NFeWProtocolo, NotaComProtocoloDentroDeNfeProcComTextosEscapados)
{
    TNFe n;
    baseNFe(n);
    // A reference into the note itself, so these fields are what the writer sees. No XML_prot is
    // given; the protocol is written from the fields.
    TProcNFe &p = n.procNFe;
    p.tpAmb = taProducao;
    p.verAplic = QStringLiteral("SP_NFE & <b>");
    p.chNFe = kChave;
    p.dhRecbto = QDateTime(QDate(2016, 3, 1), QTime(10, 21, 0));
    p.nProt = QStringLiteral("135160000012345");
    p.digVal = QStringLiteral("iGhgx05nTeFbByg7T5oOdGCxHg4=");
    p.cStat = 100;
    p.xMotivo = QStringLiteral("Autorizado o uso da NF-e & conferido <ok>");
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    ASSERT_TRUE(w.GerarXml());
    const QString xml = w.Gerador().ArquivoFormatoXML();
    // Unlike TProcNFe, the writer starts directly at nfeProc, with no XML declaration.
    EXPECT_TRUE(xml.startsWith(QLatin1String("<nfeProc versao=\"3.10\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe ")));
    // The infProt written here has no Id attribute, which TProcNFe does write. Both reserved
    // characters of the texts are escaped once: "<b>" becomes "&lt;b&gt;" and "&" becomes "&amp;".
    EXPECT_TRUE(xml.endsWith(QLatin1String(
        "</NFe><protNFe versao=\"3.10\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFE &amp; &lt;b&gt;</verAplic>"
        "<chNFe>35160311222333000181550010000001231123456783</chNFe><dhRecbto>2016-03-01T10:21:00-03:00</dhRecbto>"
        "<nProt>135160000012345</nProt><digVal>iGhgx05nTeFbByg7T5oOdGCxHg4=</digVal><cStat>100</cStat>"
        "<xMotivo>Autorizado o uso da NF-e &amp; conferido &lt;ok&gt;</xMotivo></infProt></protNFe></nfeProc>")));

    const ResultadoXmllint r = xmllint(xml.toUtf8(), schemaProcNFe());
    NFE_EXIGE_XMLLINT(r);
    EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
}

} // namespace
