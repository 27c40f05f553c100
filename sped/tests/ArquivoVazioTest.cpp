/*
 * Generates EFD text files with no detail records and checks the skeleton that remains: opening
 * and closing lines per block, the 9900 list and the totals. Each test sets the period, saves, and
 * reads the result back through the fixture as lines or raw bytes. The January 2017 list is also
 * the base from which the January 2015 test derives its expectation, so an edit there reaches
 * both. The period decides the version code in 0000 and whether blocks G and K appear.
 */
#include "EfdFixtures.h"

namespace {

class ArquivoVazio : public EfdTeste
{};

// Blocks 0 to 1 give 17 lines. Block 9 adds 24: 9001, 21 lines of 9900 (which also list 9900, 9990
// and 9999 themselves), 9990 and 9999. Hence 41 in all.
QStringList esperado2017()
{
    return {
        "|0000|011|0|01012017|31012017||||||0000000|||A|0|",
        "|0001|1|", "|0990|3|",
        "|C001|1|", "|C990|2|", "|D001|1|", "|D990|2|", "|E001|1|", "|E990|2|",
        "|G001|1|", "|G990|2|", "|H001|1|", "|H990|2|", "|K001|1|", "|K990|2|",
        "|1001|1|", "|1990|2|",
        "|9001|0|",
        "|9900|0000|1|", "|9900|0001|1|", "|9900|0990|1|", "|9900|C001|1|", "|9900|C990|1|",
        "|9900|D001|1|", "|9900|D990|1|", "|9900|E001|1|", "|9900|E990|1|", "|9900|G001|1|",
        "|9900|G990|1|", "|9900|H001|1|", "|9900|H990|1|", "|9900|K001|1|", "|9900|K990|1|",
        "|9900|1001|1|", "|9900|1990|1|", "|9900|9001|1|", "|9900|9900|21|", "|9900|9990|1|",
        "|9900|9999|1|",
        "|9990|24|", "|9999|41|",
    };
}

TEST_F(ArquivoVazio, Janeiro2017Tem41Linhas)
{
    periodo(2017, 1);
    efd.SaveFileTXT();
    const QStringList l = linhas();
    EXPECT_EQ(l.size(), 41);
    EXPECT_EQ(l, esperado2017());
    // Every line ends with CR LF, the last one too; no byte-order mark.
    const QByteArray b = bytes();
    EXPECT_TRUE(b.endsWith("|9999|41|\r\n"));
    EXPECT_EQ(b.count("\r\n"), 41);
    EXPECT_EQ(b.count('\n'), 41);
    EXPECT_TRUE(b.startsWith("|0000|"));
    confereEstrutura();
    // An empty 0000 fails the state, registration and municipality checks, silently.
    EXPECT_EQ(efd.errosGeracao().size(), 3);
}

TEST_F(ArquivoVazio, Janeiro2015SemBlocoK)
{
    periodo(2015, 1);
    efd.SaveFileTXT();
    QStringList e = esperado2017();
    e[0] = "|0000|009|0|01012015|31012015||||||0000000|||A|0|";
    // Dropping block K removes its two lines and their two 9900 entries, so the totals fall to 19,
    // 22 and 41 - 4 = 37.
    e.removeAll("|K001|1|");
    e.removeAll("|K990|2|");
    e.removeAll("|9900|K001|1|");
    e.removeAll("|9900|K990|1|");
    e.replaceInStrings("|9900|9900|21|", "|9900|9900|19|");
    e.replaceInStrings("|9990|24|", "|9990|22|");
    e.replaceInStrings("|9999|41|", "|9999|37|");
    EXPECT_EQ(linhas(), e);
    confereEstrutura();
}

TEST_F(ArquivoVazio, Dezembro2010SemBlocosGeK)
{
    periodo(2010, 12);
    efd.SaveFileTXT();
    const QStringList l = linhas();
    for (const QString &x : l) {
        EXPECT_FALSE(x.startsWith("|G") || x.startsWith("|K") || x.startsWith("|9900|G") || x.startsWith("|9900|K")) << x.toStdString();
    }
    // Without G and K, four block lines and four 9900 entries go: 41 - 8 = 33, and 21 - 4 = 17.
    EXPECT_EQ(l.size(), 33);
    EXPECT_EQ(l.last(), "|9999|33|");
    EXPECT_TRUE(l.contains("|9900|9900|17|"));
    confereEstrutura();
}

TEST_F(ArquivoVazio, BlocosComDadosSemRegistros)
{
    periodo(2017, 1);
    efd.Bloco_C().RegistroC001New().IND_MOV = imComDados;
    efd.Bloco_E().RegistroE001New().IND_MOV = imComDados;
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|C"), QStringList({"|C001|0|", "|C990|2|"}));
    // Block E with data lists E100 and E110 even without records.
    const QStringList e9900 = linhasDe("|9900|E");
    EXPECT_EQ(e9900, QStringList({"|9900|E001|1|", "|9900|E100|0|", "|9900|E110|0|", "|9900|E990|1|"}));
    confereEstrutura();
}

TEST_F(ArquivoVazio, SegundaGeracaoSemPeriodoNoRegistro0000)
{
    periodo(2017, 1);
    efd.SaveFileTXT();
    efd.SaveFileTXT();
    // The new 0000 got no period: the component copies it only when DT_INI/DT_FIN are set.
    EXPECT_EQ(linhas().first(), "|0000|001|0||||||||0000000|||A|0|");
    EXPECT_EQ(linhas().size(), 41);
}

} // namespace
