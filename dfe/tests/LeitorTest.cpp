/*
 * Checks how TLeitor cuts groups, fields and attributes out of XML text, turns them into typed
 * values, and judges or normalises whole documents. The usual path is setArquivo, then rExtrai by
 * level, then rCampo or rAtributo on the group that was cut last; setGrupo places a group
 * directly. An extraction at level 2 looks inside the current result of level 1, so the order of
 * the calls decides what is found. A missing field or attribute reads as empty, while number or
 * date content of the wrong kind throws. The round trip feeds TGerador's output to the reader,
 * which ties the formats of the two together.
 */
#include "dfe/fdocGerador.h"
#include "dfe/fdocLeitor.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <vector>

namespace {

QString nota(int itens)
{
    QString s = QStringLiteral("<NFe><infNFe Id=\"NFe123\" versao='3.10'><ide><cNF>12</cNF></ide>");
    // arg() replaces both %1 marks with the same number, so the text of an item tells which one
    // was cut.
    for (int i = 1; i <= itens; ++i)
        s += QStringLiteral("<det nItem=\"%1\"><prod><xProd>Item %1</xProd></prod></det>").arg(i);
    s += QStringLiteral("<total><vNF>10.00</vNF></total></infNFe></NFe>");
    return s;
}

TEST(Leitor, ExtraiItemDoGrupo)
{
    TLeitor l;
    l.setArquivo(nota(5));
    ASSERT_FALSE(l.rExtrai(1, QStringLiteral("infNFe")).isEmpty());
    // Items count from 1. The level 2 search runs inside the infNFe cut just before, and its
    // result becomes the group that rCampo reads.
    const QString item = l.rExtrai(2, QStringLiteral("det"), QString(), 3);
    EXPECT_EQ(item, QStringLiteral("<det nItem=\"3\"><prod><xProd>Item 3</xProd></prod></det>"));
    EXPECT_EQ(l.Grupo(), item);
    EXPECT_EQ(l.rCampo(tcStr, QStringLiteral("xProd")).toString(), QStringLiteral("Item 3"));

    TLeitor curto;
    curto.setArquivo(nota(2));
    curto.rExtrai(1, QStringLiteral("infNFe"));
    // A request past the last item empties the group too, so a following rCampo cannot pick up
    // values of the item before.
    EXPECT_TRUE(curto.rExtrai(2, QStringLiteral("det"), QString(), 3).isEmpty());
    EXPECT_TRUE(curto.Grupo().isEmpty());
}

TEST(Leitor, PercorreItensAteAcabar)
{
    TLeitor l;
    l.setArquivo(nota(4));
    l.rExtrai(1, QStringLiteral("infNFe"));
    int n = 0;
    // The usual reading loop: n grows only after a hit, and the fifth request comes back empty and
    // ends it at 4.
    while (!l.rExtrai(2, QStringLiteral("det"), QString(), n + 1).isEmpty())
        ++n;
    EXPECT_EQ(n, 4);
}

// Reading items one after another, backwards, or after the group above changed gives what a
// reader that never read anything before gives; also where the items have no end tags.
TEST(Leitor, ItensLidosEmQualquerOrdemSeguemOTextoAtual)
{
    struct Chamada
    {
        int nivel;
        const char *tag;
        int item;
    };
    // Gives the reference answer: a new reader replays the calls in `antes` and then makes the one
    // in question, so nothing left from earlier reads at the same level can influence it.
    auto sozinho = [](const QString &xml, const std::vector<Chamada> &antes, const Chamada &c) {
        TLeitor l;
        l.setArquivo(xml);
        for (const Chamada &a : antes)
            l.rExtrai(a.nivel, QString::fromLatin1(a.tag), QString(), a.item);
        return l.rExtrai(c.nivel, QString::fromLatin1(c.tag), QString(), c.item);
    };
    const QString duasNotas = QStringLiteral("<lote><NFe><det>a1</det><det>a2</det><det>a3</det></NFe>"
                                             "<NFe><det>b1</det><det>b2</det></NFe></lote>");
    // Four start tags and no end tag: each item has to be found without a closing tag to jump
    // over.
    const QString semFecho = QStringLiteral("<MP><MP><MP><MP>");
    // Each call list goes through one reader from start to end. The second list moves to another
    // note and back, so a position remembered for det in the old note must not be used in the new
    // one.
    const struct
    {
        const char *caso;
        QString xml;
        std::vector<Chamada> chamadas;
    } casos[] = {
        {"em ordem e de volta", duasNotas,
         {{1, "NFe", 1}, {2, "det", 1}, {2, "det", 2}, {2, "det", 3}, {2, "det", 4}, {2, "det", 2}, {2, "det", 1}}},
        {"o grupo de cima muda", duasNotas,
         {{1, "NFe", 1}, {2, "det", 2}, {2, "det", 3}, {1, "NFe", 2}, {2, "det", 2}, {2, "det", 3}, {1, "NFe", 1},
          {2, "det", 3}}},
        {"pulando itens", duasNotas, {{1, "NFe", 2}, {2, "det", 2}, {2, "det", 1}, {1, "NFe", 1}, {2, "det", 3}}},
        {"sem tags de fim", semFecho, {{1, "MP", 1}, {1, "MP", 2}, {1, "MP", 4}, {1, "MP", 5}, {1, "MP", 3}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        TLeitor l;
        l.setArquivo(c.xml);
        std::vector<Chamada> antes;
        for (const Chamada &ch : c.chamadas) {
            SCOPED_TRACE(QStringLiteral("%1 item %2").arg(QString::fromLatin1(ch.tag)).arg(ch.item).toStdString());
            // Only the levels above decide what a fresh reader sees.
            std::vector<Chamada> acima;
            // Earlier reads of the same level are left out. For det item 3 after NFe 1 and then
            // NFe 2, both NFe calls are replayed and the later one sets the group.
            for (const Chamada &a : antes)
                if (a.nivel < ch.nivel)
                    acima.push_back(a);
            EXPECT_EQ(l.rExtrai(ch.nivel, QString::fromLatin1(ch.tag), QString(), ch.item),
                      sozinho(c.xml, acima, ch));
            antes.push_back(ch);
        }
    }
    // What the cases above expect, from the text itself.
    TLeitor l;
    // Agreement alone would also hold if both readers were wrong in the same way, so a few results
    // are fixed here by their text.
    l.setArquivo(duasNotas);
    l.rExtrai(1, QStringLiteral("NFe"), QString(), 2);
    EXPECT_EQ(l.rExtrai(2, QStringLiteral("det"), QString(), 2), QStringLiteral("<det>b2</det>"));
    l.rExtrai(1, QStringLiteral("NFe"), QString(), 1);
    EXPECT_EQ(l.rExtrai(2, QStringLiteral("det"), QString(), 2), QStringLiteral("<det>a2</det>"));
    EXPECT_TRUE(l.rExtrai(2, QStringLiteral("det"), QString(), 4).isEmpty());
    l.setArquivo(semFecho);
    EXPECT_EQ(l.rExtrai(1, QStringLiteral("MP"), QString(), 4), QStringLiteral("<MP>"));
    EXPECT_TRUE(l.rExtrai(1, QStringLiteral("MP"), QString(), 5).isEmpty());
}

TEST(Leitor, ExtraiAteOutroGrupo)
{
    TLeitor l;
    l.setArquivo(nota(2));
    // The third argument names the group whose end closes the cut. It stops at the first end tag
    // of det, so item 2 stays out.
    const QString r = l.rExtrai(1, QStringLiteral("ide"), QStringLiteral("det"));
    EXPECT_TRUE(r.startsWith(QStringLiteral("<ide>")));
    EXPECT_TRUE(r.endsWith(QStringLiteral("Item 1</xProd></prod></det>")));
}

TEST(Leitor, NivelForaDaFaixa)
{
    TLeitor l;
    EXPECT_THROW(l.rExtrai(10, QStringLiteral("a")), Exception);
    EXPECT_THROW(l.rExtrai(0, QStringLiteral("a")), Exception);
}

// Groups of a few tags and groups of many (those are searched through their tag index) read
// alike: `longo` puts a long element of other tags before what is read.
QString grupoDe(const QString &abre, const QString &resto, bool longo)
{
    QString enchimento;
    // Sixty small elements in front. obsX begins with the same letters as the stop tag obs used
    // below, so a comparison by prefix would stop too early.
    if (longo)
        for (int i = 0; i < 30; ++i)
            enchimento += QStringLiteral("<obsX><q>%1</q></obsX>").arg(i);
    return abre + enchimento + resto;
}

TEST(Leitor, CampoIgnoraCaixaEAtributos)
{
    for (const bool longo : {false, true}) {
        SCOPED_TRACE(longo ? "grupo longo" : "grupo curto");
        TLeitor l;
        l.setGrupo(grupoDe(QStringLiteral("<emit>"), QStringLiteral("<XNOME>Loja</XNOME><fone a=\"1\">99</fone><IE/></emit>"), longo));
        EXPECT_EQ(l.rCampo(tcStr, QStringLiteral("xNome")).toString(), QStringLiteral("Loja"));
        // A field is found by its bare start tag, so the one with an attribute reads as empty,
        // unlike in rExtrai, which accepts such a tag.
        EXPECT_EQ(l.rCampo(tcStr, QStringLiteral("fone")).toString(), QString());
        EXPECT_EQ(l.rCampo(tcStr, QStringLiteral("IE")).toString(), QString());
        EXPECT_EQ(l.rCampo(tcStr, QStringLiteral("nada")).toString(), QString());
        EXPECT_EQ(l.rCampo(tcStr, QStringLiteral("x")).toString(), QString()); // a name inside another
        // The closing tag in another case than the opening one, and the stop tag too.
        l.setGrupo(grupoDe(QStringLiteral("<prod>"), QStringLiteral("<Vprod>1.50</VPROD><OBS><vprod>9</vprod></OBS></prod>"), longo));
        EXPECT_EQ(l.rCampo(tcDe2, QStringLiteral("vProd")).toDouble(), 1.5);
        EXPECT_EQ(l.rCampo(tcDe2, QStringLiteral("vProd"), QStringLiteral("obs")).toDouble(), 1.5);
        l.setGrupo(grupoDe(QStringLiteral("<prod>"), QStringLiteral("<obs><vProd>9</vProd></obs><vProd>1.50</vProd></prod>"), longo));
        // Now obs comes first and ends the search, so neither the 9 inside it nor the 1.50 after
        // it is read, and an empty decimal is 0.
        EXPECT_EQ(l.rCampo(tcDe2, QStringLiteral("vProd"), QStringLiteral("OBS")).toDouble(), 0.0);
        // Without its closing tag a field is empty.
        l.setGrupo(grupoDe(QStringLiteral("<prod>"), QStringLiteral("<vProd>1.50</prod>"), longo));
        EXPECT_EQ(l.rCampo(tcDe2, QStringLiteral("vProd")).toDouble(), 0.0);
    }
}

// The opening tag without attributes wins over one with attributes, and that over one with a
// prefix after the name, wherever they lie in the stretch up to the closing tag.
TEST(Leitor, FormaDaTagDeAbertura)
{
    for (const bool longo : {false, true}) {
        SCOPED_TRACE(longo ? "texto longo" : "texto curto");
        TLeitor l;
        l.setArquivo(grupoDe(QStringLiteral("<g>"), QStringLiteral("<det a=\"1\"/><det>b</det></g>"), longo));
        EXPECT_EQ(l.rExtrai(1, QStringLiteral("det")), QStringLiteral("<det>b</det>"));
        l.setArquivo(grupoDe(QStringLiteral("<g>"), QStringLiteral("<det:x>1</det:x><det y=\"2\">b</det></g>"), longo));
        EXPECT_EQ(l.rExtrai(1, QStringLiteral("det")), QStringLiteral("<det y=\"2\">b</det>"));
        // With no better form in reach, the tag with a suffix after the colon is accepted, and it
        // closes on the plain end tag.
        l.setArquivo(grupoDe(QStringLiteral("<g>"), QStringLiteral("<det:x>1</det></g>"), longo));
        EXPECT_EQ(l.rExtrai(1, QStringLiteral("det")), QStringLiteral("<det:x>1</det>"));
        // The name has to end where the tag name ends: det does not match detalhe.
        l.setArquivo(grupoDe(QStringLiteral("<g>"), QStringLiteral("<detalhe>1</detalhe></g>"), longo));
        EXPECT_TRUE(l.rExtrai(1, QStringLiteral("det")).isEmpty());
        // The second of three, the closing tag with a prefix after the name, and none past the end.
        l.setArquivo(grupoDe(QStringLiteral("<g>"), QStringLiteral("<MP>1</MP><MP>2</MP:x><MP>3</MP></g>"), longo));
        // The end tag with a colon does not close item 2 while a plain one follows, so the cut
        // runs on through the third element. That element is then used up and item 3 is empty.
        EXPECT_EQ(l.rExtrai(1, QStringLiteral("MP"), QString(), 2), QStringLiteral("<MP>2</MP:x><MP>3</MP>"));
        EXPECT_EQ(l.rExtrai(1, QStringLiteral("MP"), QString(), 3), QString());
    }
}

TEST(Leitor, TagDeParada)
{
    TLeitor l;
    // CNPJ stands after dest. With dest as the stop tag the search ends before reaching it;
    // without a stop tag it is found.
    l.setGrupo(QStringLiteral("<infCFe><dest><CPF>11144477735</CPF></dest><CNPJ>1</CNPJ></infCFe>"));
    EXPECT_EQ(l.rCampo(tcStr, QStringLiteral("CNPJ"), QStringLiteral("dest")).toString(), QString());
    EXPECT_EQ(l.rCampo(tcStr, QStringLiteral("CNPJ")).toString(), QStringLiteral("1"));
    // The CNPJ wins although a CPF stands earlier in the text; in the next group, which has no
    // CNPJ, the CPF is returned.
    EXPECT_EQ(l.rCampoCNPJCPF(), QStringLiteral("1"));
    l.setGrupo(QStringLiteral("<dest><CPF>11144477735</CPF></dest>"));
    EXPECT_EQ(l.rCampoCNPJCPF(), QStringLiteral("11144477735"));
}

struct LeituraCaso
{
    const char *nome;
    TpcnTipoCampo tipo;
    QString conteudo;
    QVariant esperado;
};

class LeitorTipos : public ::testing::TestWithParam<LeituraCaso>
{
};

TEST_P(LeitorTipos, LeValor)
{
    const auto &c = GetParam();
    TLeitor l;
    l.setGrupo(QStringLiteral("<g><v>") + c.conteudo + QStringLiteral("</v></g>"));
    const QVariant v = l.rCampo(c.tipo, QStringLiteral("v"));
    EXPECT_EQ(v, c.esperado) << v.toString().toStdString();
}

// Blanks around a number and its leading zeros are ignored, and a point or a comma serves as the
// decimal separator. The time zone of a date and time is dropped, not converted: 07:08:09-03:00
// stays 07:08:09. An empty number is 0 and an empty date is a null QDate, so neither throws.
// Entities are decoded once, so a doubly escaped character comes back still escaped once, while
// tcEsp returns its text undecoded.
INSTANTIATE_TEST_SUITE_P(
    Tipos, LeitorTipos,
    ::testing::Values(
        LeituraCaso{"IntNegativo", tcInt, "-5", qlonglong(-5)},
        LeituraCaso{"IntVazio", tcInt, "", qlonglong(0)},
        LeituraCaso{"IntZeros", tcInt, " 007 ", qlonglong(7)},
        LeituraCaso{"DecPonto", tcDe2, "10.50", 10.5},
        LeituraCaso{"DecVirgula", tcDe2, "10,50", 10.5},
        LeituraCaso{"DecNegativo", tcDe4, "-0.0001", -0.0001},
        LeituraCaso{"DecVazio", tcDe2, "", 0.0},
        LeituraCaso{"DecSinalMais", tcDe2, "+2.25", 2.25},
        LeituraCaso{"DecZerosAEsquerda", tcDe2, "007.50", 7.5},
        LeituraCaso{"DecVirgulaDecimo", tcDe2, "0,1", 0.1},
        LeituraCaso{"DecDezCasas", tcDe10, "1234567.1234567891", 1234567.1234567891},
        LeituraCaso{"DecSemSeparador", tcDe2, "-42", -42.0},
        LeituraCaso{"Dat", tcDat, "2016-03-05", QDate(2016, 3, 5)},
        LeituraCaso{"DatCFe", tcDatCFe, "20160305", QDate(2016, 3, 5)},
        LeituraCaso{"DatVcto", tcDatVcto, "05/03/2016", QDate(2016, 3, 5)},
        LeituraCaso{"DatHorComFuso", tcDatHor, "2016-03-05T07:08:09-03:00",
                    QDateTime(QDate(2016, 3, 5), QTime(7, 8, 9))},
        LeituraCaso{"Hor", tcHor, "07:08:09", QTime(7, 8, 9)},
        LeituraCaso{"HorCFe", tcHorCFe, "070809", QTime(7, 8, 9)},
        LeituraCaso{"DatVazia", tcDat, "", QDate()},
        LeituraCaso{"StrEntidade", tcStr, "A &amp; B", QStringLiteral("A & B")},
        LeituraCaso{"StrEntidadeUmaVez", tcStr, "&amp;lt;", QStringLiteral("&lt;")},
        LeituraCaso{"EspSemDecodificar", tcEsp, "A &amp; B", QStringLiteral("A &amp; B")}),
    [](const ::testing::TestParamInfo<LeituraCaso> &i) { return std::string(i.param.nome); });

TEST(Leitor, RejeitaOQueNaoENumeroNemData)
{
    TLeitor l;
    // Refused by both kinds: a thousands separator beside the decimal one, trailing letters, a
    // sign without digits, an exponent and a double sign. For a decimal, a comma alone would be
    // accepted, as in 10,50.
    for (const char *c : {"1.234,56", "12a", "-", "1e5", "--1"}) {
        SCOPED_TRACE(c);
        l.setGrupo(QStringLiteral("<v>%1</v>").arg(QLatin1String(c)));
        EXPECT_THROW(l.rCampo(tcDe2, QStringLiteral("v")), EConvertError);
        EXPECT_THROW(l.rCampo(tcInt, QStringLiteral("v")), EConvertError);
    }
    // The shape is right but February has no 30th, so the calendar is checked and not only the
    // digits.
    l.setGrupo(QStringLiteral("<v>2016-02-30</v>"));
    EXPECT_THROW(l.rCampo(tcDat, QStringLiteral("v")), EConvertError);
    l.setGrupo(QStringLiteral("<v>2016-0X-01</v>"));
    EXPECT_THROW(l.rCampo(tcDat, QStringLiteral("v")), EConvertError);
    l.setGrupo(QStringLiteral("<v>25:00:00</v>"));
    EXPECT_THROW(l.rCampo(tcHor, QStringLiteral("v")), EConvertError);
}

TEST(Leitor, Atributos)
{
    TLeitor l;
    l.setArquivo(nota(1));
    // The cut covers the whole NFe, so attributes of elements nested in it are in the current
    // group too.
    l.rExtrai(1, QStringLiteral("NFe"));
    EXPECT_EQ(l.rAtributo(QStringLiteral("versao")).toString(), QStringLiteral("3.10"));
    EXPECT_EQ(l.rAtributo(QStringLiteral("Id=")).toString(), QStringLiteral("NFe123"));
    // The second argument picks the tag in which the attribute is sought, here the start of det.
    EXPECT_EQ(l.rAtributo(QStringLiteral("nItem"), QStringLiteral("<det")).toString(), QStringLiteral("1"));
    // A value without quotes is not recognised and reads like a missing attribute.
    l.setGrupo(QStringLiteral("<a versao=3.10>x</a>"));
    EXPECT_EQ(l.rAtributo(QStringLiteral("versao")).toString(), QString());
    l.setGrupo(QStringLiteral("<a b=\"x &amp; y\">"));
    EXPECT_EQ(l.rAtributo(QStringLiteral("b")).toString(), QStringLiteral("x & y"));
    EXPECT_EQ(l.rAtributo(QStringLiteral("c")).toString(), QString());
}

TEST(Leitor, CarregarArquivoJuntaLinhasComCRLF)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString caminho = dir.filePath(QStringLiteral("cfe.xml"));
    QFile f(caminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // UTF-8 with a byte order mark and bare line feeds. The mark is dropped, each line gets CRLF,
    // and the last line gets one although the file has none.
    f.write("\xEF\xBB\xBF<a>\n<b>P\xC3\xA3o</b>\n</a>");
    f.close();
    TLeitor l;
    EXPECT_TRUE(l.CarregarArquivo(caminho));
    EXPECT_EQ(l.Arquivo(), QStringLiteral("<a>\r\n<b>Pão</b>\r\n</a>\r\n"));

    // WriteOnly truncates, so each case replaces the content of the one before.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The byte 0xE3 followed by 'o' is not valid UTF-8, so the text can only come out right when
    // read as Latin-1.
    f.write("<b>P\xE3o</b>"); // Latin-1 without a mark
    f.close();
    l.CarregarArquivo(caminho);
    EXPECT_EQ(l.Arquivo(), QStringLiteral("<b>Pão</b>\r\n"));

    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the text contains zero bytes: 2 for the mark plus 10 characters
    // of 2 bytes each make 22. The file already ends in CRLF and gets no second one.
    f.write(QByteArray("\xFF\xFE<\0b\0>\0\xE3\0<\0/\0b\0>\0\r\0\n\0", 22)); // UTF-16 LE
    f.close();
    l.CarregarArquivo(caminho);
    EXPECT_EQ(l.Arquivo(), QStringLiteral("<b>ã</b>\r\n"));

    EXPECT_THROW(l.CarregarArquivo(dir.filePath(QStringLiteral("nao_existe.xml"))), EInOutError);
}

// Whatever the generator writes, the reader gives back.
TEST(Leitor, LeDeVoltaOQueOGeradorEscreve)
{
    TGerador g;
    // With accents removed on writing, the name could not come back equal.
    g.Opcoes().RetirarAcentos = false;
    g.wGrupo(QStringLiteral("doc versao=\"0.07\""));
    g.wCampo(tcStr, "A", "xNome", 1, 60, 1, QStringLiteral("Pão & Leite <Ltda> \"X\" 'Y'"));
    // Written as 007 because of the minimum of 3 and read back as 7.
    g.wCampo(tcInt, "B", "nItem", 3, 3, 1, 7);
    g.wCampo(tcInt, "B", "neg", 1, 9, 1, -42);
    g.wCampo(tcDe2, "C", "vProd", 1, 15, 1, 1234.5);
    g.wCampo(tcDe3, "C", "qCom", 1, 15, 1, -0.125);
    g.wCampo(tcDe4, "C", "pAliq", 1, 15, 1, 18.0);
    // Ten places hold this value completely, so the comparison below is not spoilt by rounding.
    g.wCampo(tcDe10, "C", "vUnCom", 1, 21, 1, 0.1234567891);
    g.wCampo(tcDat, "D", "dEmiNFe", 10, 10, 1, QDate(2016, 5, 1));
    g.wCampo(tcDatCFe, "D", "dEmi", 8, 8, 1, QDate(2016, 5, 1));
    g.wCampo(tcDatVcto, "D", "dVenc", 10, 10, 1, QDate(2016, 5, 31));
    g.wCampo(tcDatHor, "D", "dhEmi", 19, 19, 1, QDateTime(QDate(2016, 5, 1), QTime(23, 59, 58)));
    g.wCampo(tcHor, "E", "hSaiEnt", 8, 8, 1, QTime(12, 0, 1));
    g.wCampo(tcHorCFe, "E", "hEmi", 6, 6, 1, QTime(9, 5, 0));
    g.wCampo(tcEsp, "F", "CFOP", 4, 4, 1, QStringLiteral("5102"));
    g.wGrupo(QStringLiteral("/doc"));
    ASSERT_TRUE(g.ListaDeAlertas().isEmpty()) << g.ListaDeAlertas().join('\n').toStdString();

    TLeitor l;
    l.setArquivo(g.ArquivoFormatoXML());
    ASSERT_FALSE(l.rExtrai(1, QStringLiteral("doc")).isEmpty());
    EXPECT_EQ(l.rAtributo(QStringLiteral("versao")).toString(), QStringLiteral("0.07"));
    EXPECT_EQ(l.rCampo(tcStr, "xNome").toString(), QStringLiteral("Pão & Leite <Ltda> \"X\" 'Y'"));
    EXPECT_EQ(l.rCampo(tcInt, "nItem").toLongLong(), 7);
    EXPECT_EQ(l.rCampo(tcInt, "neg").toLongLong(), -42);
    EXPECT_DOUBLE_EQ(l.rCampo(tcDe2, "vProd").toDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(l.rCampo(tcDe3, "qCom").toDouble(), -0.125);
    EXPECT_DOUBLE_EQ(l.rCampo(tcDe4, "pAliq").toDouble(), 18.0);
    EXPECT_DOUBLE_EQ(l.rCampo(tcDe10, "vUnCom").toDouble(), 0.1234567891);
    EXPECT_EQ(l.rCampo(tcDat, "dEmiNFe").toDate(), QDate(2016, 5, 1));
    EXPECT_EQ(l.rCampo(tcDatCFe, "dEmi").toDate(), QDate(2016, 5, 1));
    EXPECT_EQ(l.rCampo(tcDatVcto, "dVenc").toDate(), QDate(2016, 5, 31));
    EXPECT_EQ(l.rCampo(tcDatHor, "dhEmi").toDateTime(), QDateTime(QDate(2016, 5, 1), QTime(23, 59, 58)));
    EXPECT_EQ(l.rCampo(tcHor, "hSaiEnt").toTime(), QTime(12, 0, 1));
    EXPECT_EQ(l.rCampo(tcHorCFe, "hEmi").toTime(), QTime(9, 5, 0));
    EXPECT_EQ(l.rCampo(tcEsp, "CFOP").toString(), QStringLiteral("5102"));
}

} // namespace

// Variants of one document that XML treats as equal must normalise to one form and read the same.
// The reader gets the raw variant, so setArquivo has to cope with it without a prior NormalizaTags
// by the caller.
TEST(Leitor, TagsEscritasDeQualquerFormaQueOXMLAceita)
{
    struct Caso { const char *nome; QString texto; };
    // Target form: one blank between attributes, double quotes, and no blanks around the equals
    // sign or before the closing bracket.
    const QString forma = QStringLiteral("<NFe><infNFe Id=\"NFe123\" versao=\"3.10\"><ide><cNF>12</cNF></ide>"
                                         "<det nItem=\"1\"><xProd>Pão &amp; leite</xProd></det></infNFe></NFe>");
    const Caso casos[] = {
        {"forma única", forma},
        {"quebra de linha e tabulação na tag de abertura",
         QStringLiteral("<NFe><infNFe\n\tId=\"NFe123\"\r\n  versao=\"3.10\"><ide><cNF>12</cNF></ide>"
                        "<det\nnItem=\"1\"><xProd>Pão &amp; leite</xProd></det></infNFe></NFe>")},
        {"brancos antes de > e em volta de =",
         QStringLiteral("<NFe ><infNFe Id = \"NFe123\" versao=\"3.10\" ><ide\t><cNF >12</cNF ></ide>"
                        "<det nItem= \"1\"><xProd>Pão &amp; leite</xProd\r\n></det></infNFe ></NFe>")},
        {"aspas simples", QStringLiteral("<NFe><infNFe Id='NFe123' versao='3.10'><ide><cNF>12</cNF></ide>"
                                         "<det nItem='1'><xProd>Pão &amp; leite</xProd></det></infNFe></NFe>")},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        // The first row is already in this form, so it also shows that a second pass changes
        // nothing.
        EXPECT_EQ(TLeitor::NormalizaTags(k.texto), forma);
        TLeitor l;
        l.setArquivo(k.texto);
        ASSERT_FALSE(l.rExtrai(1, QStringLiteral("infNFe")).isEmpty());
        EXPECT_EQ(l.rAtributo(QStringLiteral("Id=")).toString(), QStringLiteral("NFe123"));
        EXPECT_EQ(l.rAtributo(QStringLiteral("versao")).toString(), QStringLiteral("3.10"));
        // Again level 1, so the search covers the whole document and not the infNFe cut above;
        // that is why det is found afterwards as well, though ide was the last group.
        ASSERT_FALSE(l.rExtrai(1, QStringLiteral("ide")).isEmpty());
        EXPECT_EQ(l.rCampo(tcInt, QStringLiteral("cNF")).toLongLong(), 12);
        ASSERT_FALSE(l.rExtrai(1, QStringLiteral("det")).isEmpty());
        EXPECT_EQ(l.rCampo(tcStr, QStringLiteral("xProd")).toString(), QStringLiteral("Pão & leite"));
    }
    // Attributes run together or a blank before "/>": not yet in the one form.
    EXPECT_EQ(TLeitor::NormalizaTags(QStringLiteral("<a b=\"1\"c=\"2\">")), QStringLiteral("<a b=\"1\" c=\"2\">"));
    EXPECT_EQ(TLeitor::NormalizaTags(QStringLiteral("<a b=\"1\" /><c />")), QStringLiteral("<a b=\"1\"/><c/>"));
    EXPECT_EQ(TLeitor::NormalizaTags(QStringLiteral("<a  b=\"1\"></a >")), QStringLiteral("<a b=\"1\"></a>"));
    // A quote of the other kind inside a value survives the change of quotes.
    EXPECT_EQ(TLeitor::NormalizaTags(QStringLiteral("<a t='x\"y'/>")), QStringLiteral("<a t=\"x&quot;y\"/>"));
    // Text, comments, CDATA and declarations are left alone.
    const QString resto = QStringLiteral("<?xml version='1.0'?><!-- <a  b='1' > --><a><![CDATA[<b  c='2' >]]> x  y </a>");
    // The samples inside the comment and the CDATA section would be rewritten if they stood as
    // real tags, and the declaration keeps its single quotes.
    EXPECT_EQ(TLeitor::NormalizaTags(resto), resto);
}

TEST(Leitor, VerificaXMLRecusaDocumentoIncompleto)
{
    EXPECT_NO_THROW(TLeitor::VerificaXML(QStringLiteral("<a><b>1</b></a>"), QStringLiteral("XML")));
    // In order: root left open, b left open inside a, nothing at all, text without an element, two
    // roots, and a quote that never closes.
    for (const char *t : {"<a><b>1</b>", "<a><b>1</a>", "", "texto", "<a><b>1</b></a><c/>", "<a x='1></a>"}) {
        SCOPED_TRACE(t);
        EXPECT_THROW(TLeitor::VerificaXML(QString::fromUtf8(t), QStringLiteral("XML")), EConvertError);
    }
}

// Well formed or not by the rules of XML 1.0, in the shapes documents arrive in.
TEST(Leitor, VerificaXMLSegueAsRegrasDoXML)
{
    const struct
    {
        // UTF-8 bytes. The four-byte character in one row becomes two UTF-16 units in a QString,
        // and such a pair must not be taken for forbidden characters.
        const char *texto;
        bool bom;
    } casos[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<CFe><infCFe Id=\"CFe1\" versao=\"0.07\"><v>1</v></infCFe></CFe>\r\n", true},
        {"<?xml version='1.0' encoding='utf-8' standalone='yes'?><a/>", true},
        {"<a b=\"x &amp; &lt;y&gt; &quot;z&quot; &apos;\" c='&#60;&#x41;'>P&#227;o &amp; leite</a>", true},
        {"<a>P\xc3\xa3o \xf0\x9f\x8d\x9e</a>", true},
        {"<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature>", true},
        {"<a><!-- nota --><![CDATA[<b>]]></a>", true},
        {"<n:a xmlns:n=\"urn:x\"><n:b/></n:a>", true},
        {"<a >1</a >", true},
        {"<a>&nbsp;</a>", false},             // an entity nobody declared
        {"<a>&amp</a>", false},               // a reference without its end
        {"<a>&#1;</a>", false},               // a reference to a character XML forbids
        {"<a>x]]>y</a>", false},              // the end of a CDATA section in text
        {"<a b=\"1\" b=\"2\"/>", false},      // an attribute twice
        {"<a b=\"1\"c=\"2\"/>", false},       // attributes without a blank between them
        {"<a b=\"<\"/>", false},               // '<' in a value
        {"<a b=1/>", false},                  // a value without quotes
        {"<a>\x01</a>", false},               // a control character
        {"<1a/>", false},                     // a name starting with a digit
        {"<a></b>", false},
        {"<a/>x", false},                     // text after the root
        {"x<a/>", false},                     // text before it
        {"  <?xml version=\"1.0\"?><a/>", false}, // the declaration not at the start
        {"<?xml encoding=\"UTF-8\"?><a/>", false}, // a declaration without its version
        {"<n:a><n:b/></n:a>", false},         // a prefix nobody declared
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        const QString texto = QString::fromUtf8(c.texto);
        if (c.bom)
            EXPECT_NO_THROW(TLeitor::VerificaXML(texto, QStringLiteral("XML")));
        else
            EXPECT_THROW(TLeitor::VerificaXML(texto, QStringLiteral("XML")), EConvertError);
    }
}
