// One broken rule per document: the writer must answer False with an alert naming the field,
// and xmllint must refuse the same document at that element.
#include "NFeTestSupport.h"

#include <gtest/gtest.h>

using namespace nfetest;

namespace {

struct CasoInvalido
{
    const char *nome;
    void (*quebrar)(TNFe &);
    const char *alerta;   // text the alert must carry ("/TAG(" names the field)
    const char *elemento; // element xmllint's complaint names (det for its nItem attribute)
};

void natOpVazio(TNFe &n) { n.Ide.natOp.clear(); }
void xNomeLongo(TNFe &n) { n.Emit.xNome = QString(61, QLatin1Char('M')); }
// Four characters long, yet the alert expected is the one for too short, which fits its three
// digits being counted and the letter left out.
void cfopComLetra(TNFe &n) { n.Det[0].Prod.CFOP = QStringLiteral("51A2"); }
void itens991(TNFe &n)
{
    while (n.Det.Count() < 991)
        novoItem(n);
}
void nfref501(TNFe &n)
{
    for (int i = 0; i < 501; ++i)
        n.Ide.NFref.Add().refNFe = QStringLiteral("35160311222333000181550010000001231123456783");
}
void xJustCurto(TNFe &n)
{
    // Contingency emission and dhCont are both filled, so the 12 characters of xJust stay the only
    // broken rule.
    n.Ide.tpEmis = teOffLine;
    n.Ide.dhCont = QDateTime(QDate(2016, 3, 1), QTime(9, 0, 0));
    n.Ide.xJust = QStringLiteral("Sem internet");
}
void semDhCont(TNFe &n)
{
    n.Ide.tpEmis = teOffLine;
    n.Ide.xJust = QStringLiteral("Falha de comunicacao com a SEFAZ");
}
void nfrefDoisTipos(TNFe &n)
{
    TNFrefCollectionItem &r = n.Ide.NFref.Add();
    r.refNFe = QStringLiteral("35160311222333000181550010000001231123456783");
    // NFref is a choice of one kind. The schema accepts refNFe and complains at the refECF that
    // follows it, which is why the case names that element.
    r.RefECF.modelo = ECFModRef2D;
    r.RefECF.nECF = QStringLiteral("1");
    r.RefECF.nCOO = QStringLiteral("4321");
}
void nfrefVazio(TNFe &n) { n.Ide.NFref.Add(); }
void qrCurto(TNFe &n) { n.infNFeSupl.qrCode = qrCodeValido().left(95); }
// Overwrites the added item's number with that of the first, which the alert shows as [1].
void nItemRepetido(TNFe &n) { novoItem(n).Prod.nItem = 1; }
void nItemZero(TNFe &n) { n.Det[0].Prod.nItem = 0; }

// Alerts are matched as substrings: the leading / sets off the tag from the path before it, and a
// text may stop early, as the one for xJust does after Tamanho menor.
const CasoInvalido kCasos[] = {
    {"natOp_vazio", natOpVazio, "/natOp(Descrição da Natureza da Operação) - Nenhum valor informado", "natOp"},
    {"xNome_longo", xNomeLongo, "/xNome(Razão Social ou Nome) - Tamanho maior que o máximo permitido", "xNome"},
    {"CFOP_com_letra", cfopComLetra, "/CFOP(CFOP) - Tamanho menor que o mínimo permitido", "CFOP"},
    {"itens_991", itens991, "/nItem(Numero do item) - Número de ocorrências maior que o máximo permitido - Máximo 990",
     "det"},
    {"nfref_501", nfref501, "/NFref(Quantidade de Documento Fiscal) - Número de ocorrências maior que o máximo "
                            "permitido - Máximo 500",
     "NFref"},
    {"xJust_curto", xJustCurto, "/xJust(Justificativa de entrada em contingencia) - Tamanho menor", "xJust"},
    {"sem_dhCont", semDhCont, "/dhCont(Data e Hora de entrada em contingencia) - Nenhum valor informado", "dhCont"},
    {"nfref_dois_tipos", nfrefDoisTipos, "/NFref(Documento Fiscal Referenciado) - Informe somente um", "refECF"},
    {"nfref_vazio", nfrefVazio, "/NFref(Documento Fiscal Referenciado) - Nenhum valor informado", "NFref"},
    {"qrcode_curto", qrCurto, "/qrCode(Texto com o QR-Code impresso no DANFE NFC-e.) - Tamanho menor", "qrCode"},
    {"nItem_repetido", nItemRepetido, "/nItem(Numero do item) - Número do item repetido [1]", "det"},
    {"nItem_zero", nItemZero, "/nItem(Numero do item) - Conteúdo inválido [0]", "nItem"},
};

class Invalido : public ::testing::TestWithParam<CasoInvalido>
{
};

TEST_P(Invalido, AlertaNoCampoERecusadoPeloSchema)
{
    const CasoInvalido &c = GetParam();
    TNFe n;
    baseNFCe(n);
    n.Dest.CNPJCPF = QStringLiteral("11144477735");
    // Runs last, on an NFC-e that already has a recipient, so the alert and the refusal can be put
    // down to this one change.
    c.quebrar(n);
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    EXPECT_FALSE(w.GerarXml());
    const QString alertas = w.Gerador().ListaDeAlertas().join(QLatin1Char('\n'));
    EXPECT_TRUE(alertas.contains(QString::fromUtf8(c.alerta))) << alertas.toStdString();

    const ResultadoXmllint r = xmllint(w.Gerador().ArquivoFormatoXML().toUtf8(), schemaNFe());
    NFE_EXIGE_XMLLINT(r);
    EXPECT_FALSE(r.ok);
    // xmllint writes an element as '{namespace}name' and an attribute as 'name'. The first search
    // fits natOp or det, the second fits nItem.
    EXPECT_TRUE(r.mensagens.contains(QStringLiteral("}") + QLatin1String(c.elemento)) ||
                r.mensagens.contains(QLatin1Char('\'') + QLatin1String(c.elemento) + QLatin1Char('\'')))
        << r.mensagens.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Regras, Invalido, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<CasoInvalido> &i) { return std::string(i.param.nome); });

// ---- access key ------------------------------------------------------------------------------

int digitoMod11(const QString &digitos43)
{
    // Walks from the right with weights 2 to 9, starting over at 2 after 9. Being separate from
    // the writer's own calculation, it keeps the digit from being checked against itself.
    int soma = 0, peso = 2;
    for (int i = digitos43.size() - 1; i >= 0; --i) {
        soma += digitos43.at(i).digitValue() * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0. For
    // the key in CamposDaChaveEDigitoMod11 the sum is 492, the remainder 8 (492 - 44 * 11) and the
    // digit 3.
    return resto < 2 ? 0 : 11 - resto;
}

TEST(ChaveDeAcesso, CodigoAleatorioFicaNoDocumentoEntreExecucoes)
{
    TNFe n;
    baseNFe(n);
    // Zero makes the writer pick a code of its own, which it must store back in the document along
    // with cDV and the ID.
    n.Ide.cNF = 0;
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    ASSERT_TRUE(w.GerarXml());
    const QString id = n.infNFe.ID, xml = w.Gerador().ArquivoFormatoXML();
    const int cNF = n.Ide.cNF, cDV = n.Ide.cDV;
    EXPECT_GE(cNF, 1);
    EXPECT_LE(cNF, 99999998);
    // Skips the 3 letters of NFe and the 35 digits of state, year and month, CNPJ, model, series,
    // number and emission type; a short code is padded with zeros to 8.
    EXPECT_EQ(id.mid(3 + 35, 8), QString::number(cNF).rightJustified(8, QLatin1Char('0')));
    EXPECT_EQ(cDV, id.right(1).toInt());

    // cNF is no longer 0 here, so a second writing must keep it; a fresh draw would give the same
    // document another key.
    ASSERT_TRUE(w.GerarXml());
    EXPECT_EQ(n.infNFe.ID, id);
    EXPECT_EQ(n.Ide.cNF, cNF);
    EXPECT_EQ(n.Ide.cDV, cDV);
    EXPECT_EQ(w.Gerador().ArquivoFormatoXML(), xml);
}

TEST(ChaveDeAcesso, CamposDaChaveEDigitoMod11)
{
    TNFe n;
    baseNFe(n);
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    ASSERT_TRUE(w.GerarXml());
    const QString id = n.infNFe.ID;
    // 3 letters and 44 digits: 2 + 4 + 14 + 2 + 3 + 9 + 1 + 8 for the fields below, plus the check
    // digit. The slices that follow rely on this length.
    ASSERT_EQ(id.size(), 47);
    EXPECT_TRUE(id.startsWith(QLatin1String("NFe")));
    const QString d = id.mid(3);
    EXPECT_EQ(d.left(2), QLatin1String("35"));
    EXPECT_EQ(d.mid(2, 4), QLatin1String("1603"));
    EXPECT_EQ(d.mid(6, 14), QLatin1String("11222333000181"));
    EXPECT_EQ(d.mid(20, 2), QLatin1String("55"));
    EXPECT_EQ(d.mid(22, 3), QLatin1String("001"));
    EXPECT_EQ(d.mid(25, 9), QLatin1String("000000123"));
    EXPECT_EQ(d.mid(34, 1), QLatin1String("1"));
    EXPECT_EQ(d.mid(35, 8), QLatin1String("12345678"));
    EXPECT_EQ(d.right(1).toInt(), digitoMod11(d.left(43)));
    EXPECT_EQ(n.Ide.cDV, digitoMod11(d.left(43)));
    EXPECT_TRUE(w.Gerador().ArquivoFormatoXML().contains(QStringLiteral("Id=\"") + id + QLatin1Char('"')));
    EXPECT_TRUE(w.Gerador().ArquivoFormatoXML().contains(
        QStringLiteral("<cDV>%1</cDV>").arg(digitoMod11(d.left(43)))));
}

TEST(ChaveDeAcesso, LeiauteAnteriorA200SemTipoDeEmissaoECodigoDeNoveDigitos)
{
    TNFe n;
    baseNFe(n);
    n.infNFe.setVersao(1.10);
    n.Ide.cNF = 123456789;
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    w.GerarXml();
    const QString d = n.infNFe.ID.mid(3);
    ASSERT_EQ(d.size(), 44);
    // Before 2.00 the key has no emission type, so the code starts at 34 instead of 35 and takes
    // nine digits; 34 + 9 + 1 still makes 44.
    EXPECT_EQ(d.left(34), QLatin1String("3516031122233300018155001000000123"));
    EXPECT_EQ(d.mid(34, 9), QLatin1String("123456789"));
    EXPECT_EQ(d.right(1).toInt(), digitoMod11(d.left(43)));
    EXPECT_EQ(n.Ide.cNF, 123456789);
    EXPECT_TRUE(w.Gerador().ArquivoFormatoXML().contains(QLatin1String("<cNF>123456789</cNF>")));
}

TEST(ChaveDeAcesso, CNPJDaAvulsaEntraNaChave)
{
    TNFe n;
    baseNFe(n);
    n.Ide.procEmi = peAvulsaFisco;
    // Takes the emitter's place in the key, at offset 6 of the digits. The other Avulsa fields are
    // filled because the schema check below needs a valid group.
    n.Avulsa.CNPJ = QStringLiteral("33000167000101");
    n.Avulsa.xOrgao = QStringLiteral("Secretaria da Fazenda");
    n.Avulsa.matr = QStringLiteral("123");
    n.Avulsa.xAgente = QStringLiteral("Agente Fiscal");
    n.Avulsa.UF = QStringLiteral("SP");
    n.Avulsa.repEmi = QStringLiteral("Posto Fiscal 1");
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    EXPECT_TRUE(w.GerarXml()) << w.Gerador().ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(n.infNFe.ID.mid(3 + 6, 14), QLatin1String("33000167000101"));
    const ResultadoXmllint r = xmllint(w.Gerador().ArquivoFormatoXML().toUtf8(), schemaNFe());
    NFE_EXIGE_XMLLINT(r);
    EXPECT_TRUE(r.ok) << r.mensagens.toStdString();
}

TEST(ChaveDeAcesso, DataDeEmissaoComFusoDoRelogioFixo)
{
    TNFe n;
    baseNFe(n);
    TNFeW w(n);
    configurarFuso(w.TimeZoneConf());
    ASSERT_TRUE(w.GerarXml());
    EXPECT_TRUE(w.Gerador().ArquivoFormatoXML().contains(QLatin1String("<dhEmi>2016-03-01T10:20:30-03:00</dhEmi>")));

    // The offset is the caller's zone, not the process's: a manual zone shows through.
    w.TimeZoneConf().setModoDeteccao(tzManual);
    w.TimeZoneConf().setTimeZoneStr(QStringLiteral("-04:00"));
    ASSERT_TRUE(w.GerarXml());
    // Only the offset changes: 10:20:30 stays as it was, so the zone labels the document's local
    // time and does not convert it.
    EXPECT_TRUE(w.Gerador().ArquivoFormatoXML().contains(QLatin1String("<dhEmi>2016-03-01T10:20:30-04:00</dhEmi>")));
}

} // namespace
