/*
 * Runs TGerador on small inputs and compares the XML text it builds and the alerts it collects
 * with exact expected strings. Two parameterised fixtures give each table row a fresh generator,
 * one for single fields and one for the choice between a CNPJ and a CPF element. The other tests
 * cover what depends on options or on a sequence of calls, such as indentation and the path of
 * open groups. A generator keeps its text, alerts, path and indentation level from call to call,
 * so options are set before the call they are meant to affect.
 */
#include "dfe/fdocGerador.h"
#include "platform/Currency.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

struct CampoCaso
{
    const char *nome;
    TpcnTipoCampo tipo;
    // An ocorrencias of 0 makes the field optional and 1 makes it mandatory. The minimum pads
    // numbers but raises an alert for text: 0 with min 3 becomes 000, while "A" with min 2 stays
    // "A" and is reported.
    int min, max, ocorrencias;
    QVariant valor;
    QString xml;    // expected element
    QString alerta; // expected %MSG% of the only alert, empty for none
};

class GeradorCampo : public ::testing::TestWithParam<CampoCaso>
{
};

TEST_P(GeradorCampo, EscreveElementoEAlerta)
{
    const CampoCaso &c = GetParam();
    TGerador g;
    // Reduces an alert to its bare message, so the rows need not repeat the tag path and the ID.
    g.Opcoes().FormatoAlerta = QStringLiteral("%MSG%");
    g.wCampo(c.tipo, QStringLiteral("X01"), QStringLiteral("campo"), c.min, c.max, c.ocorrencias, c.valor);
    EXPECT_EQ(g.ArquivoFormatoXML(), c.xml);
    if (c.alerta.isEmpty())
        EXPECT_TRUE(g.ListaDeAlertas().isEmpty()) << g.ListaDeAlertas().join(QLatin1Char('\n')).toStdString();
    else
        EXPECT_EQ(g.ListaDeAlertas(), QStringList{c.alerta});
}

const QString kMenor = QStringLiteral("Tamanho menor que o mínimo permitido");
const QString kMaior = QStringLiteral("Tamanho maior que o máximo permitido");
const QString kVazio = QStringLiteral("Nenhum valor informado");
const QString kInvalido = QStringLiteral("Conteúdo inválido");

INSTANTIATE_TEST_SUITE_P(
    Tipos, GeradorCampo,
    ::testing::Values(
        // optional and empty: nothing at all
        CampoCaso{"StrOpcionalVazio", tcStr, 1, 60, 0, QString(), "", ""},
        CampoCaso{"IntOpcionalZero", tcInt, 1, 9, 0, 0, "", ""},
        CampoCaso{"DecOpcionalZero", tcDe2, 1, 15, 0, 0.0, "", ""},
        CampoCaso{"DataOpcionalZero", tcDat, 10, 10, 0, QDate(1899, 12, 30), "", ""},
        CampoCaso{"DataOpcionalNula", tcDat, 10, 10, 0, QDate(), "", ""},
        // mandatory and empty
        CampoCaso{"StrObrigatorioVazio", tcStr, 1, 60, 1, QString(), "<campo/>", kVazio},
        CampoCaso{"StrObrigatorioVazioMin0", tcStr, 0, 60, 1, QString(), "<campo/>", ""},
        CampoCaso{"IntObrigatorioZero", tcInt, 3, 9, 1, 0, "<campo>000</campo>", ""},
        CampoCaso{"DecObrigatorioZero", tcDe2, 1, 15, 1, 0.0, "<campo>0.00</campo>", ""},
        // kinds
        CampoCaso{"Str", tcStr, 1, 60, 1, QStringLiteral("  Arroz  "), "<campo>Arroz</campo>", ""},
        CampoCaso{"Int", tcInt, 1, 9, 1, 42, "<campo>42</campo>", ""},
        CampoCaso{"IntNegativo", tcInt, 1, 9, 1, -5, "<campo>-5</campo>", ""},
        CampoCaso{"IntTexto", tcInt, 1, 9, 1, QStringLiteral("17"), "<campo>17</campo>", ""},
        CampoCaso{"De2", tcDe2, 1, 15, 1, 1.5, "<campo>1.50</campo>", ""},
        CampoCaso{"De2MeioParaCima", tcDe2, 1, 15, 1, 2.675, "<campo>2.68</campo>", ""},
        CampoCaso{"De2Negativo", tcDe2, 1, 15, 1, -0.125, "<campo>-0.13</campo>", ""},
        CampoCaso{"De2NegativoExato", tcDe2, 1, 15, 1, -1.25, "<campo>-1.25</campo>", ""},
        CampoCaso{"De2ZeroNegativo", tcDe2, 1, 15, 1, -0.0, "<campo>0.00</campo>", ""},
        CampoCaso{"De2MeioNoBinarioAbaixo", tcDe2, 1, 15, 1, 1.005, "<campo>1.01</campo>", ""},
        CampoCaso{"De2Grande", tcDe2, 1, 15, 1, 12345678901.23, "<campo>12345678901.23</campo>", ""},
        CampoCaso{"De3", tcDe3, 1, 15, 1, 1.0005, "<campo>1.001</campo>", ""},
        CampoCaso{"De4Currency", tcDe4, 1, 15, 1, QVariant::fromValue(Currency::fromString("12,3456")),
                  "<campo>12.3456</campo>", ""},
        CampoCaso{"De6", tcDe6, 1, 15, 1, 0.1, "<campo>0.100000</campo>", ""},
        CampoCaso{"De10", tcDe10, 1, 21, 1, 3.0, "<campo>3.0000000000</campo>", ""},
        CampoCaso{"DecTextoVirgula", tcDe2, 1, 15, 1, QStringLiteral("10,5"), "<campo>10.50</campo>", ""},
        CampoCaso{"DecPreenchidoMin", tcDe2, 5, 15, 1, 1.5, "<campo>001.50</campo>", ""},
        CampoCaso{"Dat", tcDat, 10, 10, 1, QDate(2016, 3, 5), "<campo>2016-03-05</campo>", ""},
        CampoCaso{"DatCFe", tcDatCFe, 8, 8, 1, QDate(2016, 3, 5), "<campo>20160305</campo>", ""},
        CampoCaso{"DatVcto", tcDatVcto, 10, 10, 1, QDate(2016, 3, 5), "<campo>05/03/2016</campo>", ""},
        CampoCaso{"DatHor", tcDatHor, 19, 19, 1, QDateTime(QDate(2016, 3, 5), QTime(7, 8, 9)),
                  "<campo>2016-03-05T07:08:09</campo>", ""},
        CampoCaso{"Hor", tcHor, 8, 8, 1, QTime(7, 8, 9), "<campo>07:08:09</campo>", ""},
        CampoCaso{"HorCFe", tcHorCFe, 6, 6, 1, QTime(7, 8, 9), "<campo>070809</campo>", ""},
        CampoCaso{"HorMeiaNoiteObrigatoria", tcHor, 8, 8, 1, QTime(0, 0), "<campo/>", kVazio},
        CampoCaso{"Esp", tcEsp, 4, 4, 1, QStringLiteral("5102"), "<campo>5102</campo>", ""},
        CampoCaso{"EspComLetra", tcEsp, 4, 4, 1, QStringLiteral("51A2"), "<campo>51A2</campo>", kInvalido},
        // sizes
        CampoCaso{"UmAbaixoDoMinimo", tcStr, 2, 60, 1, QStringLiteral("A"), "<campo>A</campo>", kMenor + " [A]"},
        CampoCaso{"DoisAbaixoDoMinimo", tcStr, 3, 60, 1, QStringLiteral("AB"), "<campo>AB</campo>",
                  kMenor + " [AB]"},
        CampoCaso{"AcimaDoMaximo", tcStr, 1, 60, 1, QString(61, QLatin1Char('x')),
                  "<campo>" + QString(61, QLatin1Char('x')) + "</campo>", kMaior + " [" + QString(61, QLatin1Char('x')) + "]"},
        CampoCaso{"DecimalAcimaDoMaximo", tcDe2, 1, 4, 1, 123.45, "<campo>123.45</campo>", kMaior + " [123,45]"},
        // values that are no number: written as 0 but reported
        CampoCaso{"IntNaoNumero", tcInt, 1, 9, 1, QStringLiteral("abc"), "<campo>0</campo>", kInvalido + " [abc]"},
        CampoCaso{"DecNaoNumero", tcDe2, 1, 15, 1, QStringLiteral("1.234,56"), "<campo>0.00</campo>",
                  kInvalido + " [1.234,56]"},
        CampoCaso{"DecOpcionalNaoNumero", tcDe2, 1, 15, 0, QStringLiteral("x"), "", kInvalido + " [x]"}),
    [](const ::testing::TestParamInfo<CampoCaso> &i) { return std::string(i.param.nome); });

TEST(Gerador, FormatoAlertaPadrao)
{
    TGerador g;
    g.wGrupo(QStringLiteral("CFe"));
    g.wGrupo(QStringLiteral("infCFe versao=\"0.07\""));
    // The value is empty and so also shorter than 2, but only the missing value is reported. The
    // path in the alert comes from the two open groups with their attributes, and the description
    // loses its outer blanks.
    g.wCampo(tcStr, QStringLiteral("B10"), QStringLiteral("xNome"), 2, 60, 1, QString(), QStringLiteral(" Nome "));
    ASSERT_EQ(g.ListaDeAlertas().size(), 1);
    EXPECT_EQ(g.ListaDeAlertas().at(0),
              QStringLiteral("TAG:<CFe><infCFe versao=\"0.07\"> ID:B10/xNome(Nome) - Nenhum valor informado."));
}

TEST(Gerador, TagVaziaLongaEAtributo)
{
    TGerador g;
    g.Opcoes().TagVaziaNoFormatoResumido = false;
    g.wCampo(tcStr, "A", "x", 0, 10, 1, QString(), QString(), true, QStringLiteral("a=\"1\""));
    EXPECT_EQ(g.ArquivoFormatoXML(), QStringLiteral("<x a=\"1\"></x>"));

    TGerador h;
    // Indenting ends the element with CRLF even at level 0, where there are no leading blanks.
    h.Opcoes().IdentarXML = true;
    h.wCampo(tcStr, "A", "x", 0, 10, 1, QString(), QString(), true, QStringLiteral("a=\"1\""));
    EXPECT_EQ(h.ArquivoFormatoXML(), QStringLiteral("<x a=\"1\"/>\r\n"));
}

TEST(Gerador, SuprimirDecimais)
{
    TGerador g;
    g.Opcoes().SuprimirDecimais = true;
    g.wCampo(tcDe2, "A", "a", 1, 15, 1, 3.0);
    g.wCampo(tcDe2, "B", "b", 1, 15, 1, 3.25);
    EXPECT_EQ(g.ArquivoFormatoXML(), QStringLiteral("<a>3</a><b>3.25</b>"));
    EXPECT_TRUE(g.ListaDeAlertas().isEmpty());
}

TEST(Gerador, DecimalCharESomenteValidar)
{
    TGerador g;
    g.Opcoes().DecimalChar = QLatin1Char(',');
    g.wCampo(tcDe3, "A", "a", 1, 15, 1, 1.5);
    EXPECT_EQ(g.ArquivoFormatoXML(), QStringLiteral("<a>1,500</a>"));

    TGerador v;
    v.Opcoes().SomenteValidar = true;
    v.wCampo(tcStr, "A", "a", 1, 5, 1, QStringLiteral("longo demais"));
    EXPECT_TRUE(v.ArquivoFormatoXML().isEmpty());
    EXPECT_EQ(v.ListaDeAlertas().size(), 1);
}

TEST(Gerador, TextoEscapadoSemAcentoEQuebras)
{
    TGerador g;
    // The line break turns into ';', the run of three blanks into one and the accented letters
    // into plain ones; the markup characters and both kinds of quotes become entities.
    g.wCampo(tcStr, "A", "a", 1, 200, 1, QStringLiteral("Pão & Cia <ltda>\r\n\"já\"   'é'"));
    EXPECT_EQ(g.ArquivoFormatoXML(),
              QStringLiteral("<a>Pao &amp; Cia &lt;ltda&gt;;&quot;ja&quot; &#39;e&#39;</a>"));

    TGerador cru;
    // The final false turns escaping off, so the caller has to pass text that is already valid
    // XML.
    cru.wCampo(tcStr, "A", "a", 1, 200, 1, QStringLiteral("a&b"), QString(), false);
    EXPECT_EQ(cru.ArquivoFormatoXML(), QStringLiteral("<a>a&b</a>"));

    TGerador acentos;
    acentos.Opcoes().RetirarAcentos = false;
    acentos.Opcoes().RetirarEspacos = false;
    acentos.wCampo(tcStr, "A", "a", 1, 200, 1, QStringLiteral("Pão  x"));
    EXPECT_EQ(acentos.ArquivoFormatoXML(), QStringLiteral("<a>Pão  x</a>"));
}

TEST(Gerador, DataQueNaoEDataLevantaErroDeConversao)
{
    TGerador g;
    // A text that is no date throws, whereas a text that is no number is written as 0 and reported
    // as an alert.
    EXPECT_THROW(g.wCampo(tcDat, "A", "a", 10, 10, 1, QStringLiteral("ontem")), EConvertError);
    EXPECT_THROW(g.wCampo(tcHor, "A", "a", 8, 8, 1, 12.5), EConvertError);
}

TEST(Gerador, EspVazioEInvalido)
{
    TGerador g;
    g.Opcoes().FormatoAlerta = QStringLiteral("%MSG%");
    // An empty tcStr with the same minimum of 0 passes without an alert, but tcEsp reports the
    // empty value as invalid.
    g.wCampo(tcEsp, "A", "a", 0, 4, 1, QString());
    EXPECT_EQ(g.ListaDeAlertas(), QStringList{kInvalido});
    EXPECT_EQ(g.ArquivoFormatoXML(), QStringLiteral("<a/>"));
}

TEST(Gerador, IndentacaoDeGrupos)
{
    TGerador g;
    g.Opcoes().IdentarXML = true;
    g.Opcoes().TamanhoIdentacao = 2;
    g.wGrupo(QStringLiteral("a"));
    g.wGrupo(QStringLiteral("b"));
    g.wCampo(tcInt, "X", "c", 1, 3, 1, 7);
    g.wGrupo(QStringLiteral("/b"));
    // Passing false to both calls leaves the level at 1, so the start and the end tag of d line up
    // with those of b.
    g.wGrupo(QStringLiteral("d"), QString(), false); // same level, no nesting
    g.wGrupo(QStringLiteral("/d"), QString(), false);
    g.wGrupo(QStringLiteral("/a"));
    EXPECT_EQ(g.ArquivoFormatoXML(),
              QStringLiteral("<a>\r\n  <b>\r\n    <c>7</c>\r\n  </b>\r\n  <d>\r\n  </d>\r\n</a>\r\n"));
    // After the last end tag the level and the path must be back at their start; a leftover would
    // shift everything written next.
    EXPECT_EQ(g.Opcoes().NivelIdentacao, 0);
    EXPECT_TRUE(g.TagNivel().isEmpty());
}

TEST(Gerador, TagNivelDeItensEIgnorados)
{
    TGerador g;
    g.wGrupo(QStringLiteral("infNFe"));
    // The path holds the tag with its attributes, and the later "/det" must still remove this
    // entry by the name alone.
    g.wGrupo(QStringLiteral("det nItem=\"1\""));
    g.wGrupo(QStringLiteral("prod"));
    EXPECT_EQ(g.TagNivel(), QStringLiteral("<infNFe><det nItem=\"1\"><prod>"));
    g.wGrupo(QStringLiteral("/prod"));
    g.wGrupo(QStringLiteral("/det"));
    EXPECT_EQ(g.TagNivel(), QStringLiteral("<infNFe>"));

    // Names in this list stand between bars. A group listed here does not enter the path, and the
    // entries already there stay.
    g.FIgnorarTagNivel = QStringLiteral("|total|");
    g.wGrupo(QStringLiteral("total"));
    EXPECT_EQ(g.TagNivel(), QStringLiteral("<infNFe>"));
}

struct CnpjCpfCaso
{
    const char *nome;
    QString doc;
    // zeros asks for leading zeros up to the full length of the chosen element, 11 for a CPF and
    // 14 for a CNPJ.
    bool obrigatorio, zeros;
    QString xml;
    QStringList alertas;
};

class GeradorCNPJCPF : public ::testing::TestWithParam<CnpjCpfCaso>
{
};

TEST_P(GeradorCNPJCPF, EscolheElemento)
{
    const auto &c = GetParam();
    TGerador g;
    // The ID and the tag show which of the two elements an alert is about: C02 goes with CNPJ and
    // C02a with CPF.
    g.Opcoes().FormatoAlerta = QStringLiteral("%ID%/%TAG% %MSG%");
    g.wCampoCNPJCPF(QStringLiteral("C02"), QStringLiteral("C02a"), c.doc, c.obrigatorio, c.zeros);
    EXPECT_EQ(g.ArquivoFormatoXML(), c.xml);
    EXPECT_EQ(g.ListaDeAlertas(), c.alertas);
}

// Punctuation is stripped and the number of digits picks the element: 13 digits become a CNPJ with
// one zero in front, 9 or 10 a CPF. Without zeros the 10 digits stay as they are, and a second
// alert names both IDs. A mandatory empty document is written as a CNPJ of fourteen zeros with no
// alert, while an optional one writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Documentos, GeradorCNPJCPF,
    ::testing::Values(
        CnpjCpfCaso{"CNPJValido", "11.222.333/0001-81", true, true, "<CNPJ>11222333000181</CNPJ>", {}},
        CnpjCpfCaso{"CPFValido", "111.444.777-35", true, true, "<CPF>11144477735</CPF>", {}},
        // 9 digits get two zeros in front: 001.444.777-35 is no valid CPF
        CnpjCpfCaso{"CPFNoveDigitos", "144477735", true, true, "<CPF>00144477735</CPF>",
                    {"C02a/CPF Conteúdo inválido"}},
        CnpjCpfCaso{"CNPJTrezeDigitos", "1222333000181", true, true, "<CNPJ>01222333000181</CNPJ>",
                    {"C02/CNPJ Conteúdo inválido"}},
        CnpjCpfCaso{"DezDigitosSemZeros", "1144477735", true, false, "<CPF>1144477735</CPF>",
                    {"C02a/CPF Conteúdo inválido", "C02-C02a/CNPJ-CPF Conteúdo inválido"}},
        CnpjCpfCaso{"OpcionalVazio", "", false, true, "", {}},
        CnpjCpfCaso{"ObrigatorioVazio", "", true, true, "<CNPJ>00000000000000</CNPJ>", {}}),
    [](const ::testing::TestParamInfo<CnpjCpfCaso> &i) { return std::string(i.param.nome); });

TEST(Gerador, AlertaIgnoraMensagemEmBranco)
{
    TGerador g;
    g.wAlerta("A", "a", "d", QStringLiteral("   "));
    EXPECT_TRUE(g.ListaDeAlertas().isEmpty());
    g.Opcoes().FormatoAlerta = QStringLiteral("[%TAG%|%ID%|%DESCRICAO%|%MSG%]");
    g.wAlerta("A", "a", " d ", "m");
    EXPECT_EQ(g.ListaDeAlertas(), QStringList{"[a|A|d|m]"});
}

TEST(Gerador, TextoLivreSemEscape)
{
    TGerador g;
    // The text goes out as given, so the lone & stays; escaping is left to the caller.
    g.wTexto(QStringLiteral("<prot a=\"1\">&</prot>"));
    EXPECT_EQ(g.ArquivoFormatoXML(), QStringLiteral("<prot a=\"1\">&</prot>"));
}

} // namespace
