#include "sat/VURiSATExtratoTexto.h"

#include <gtest/gtest.h>

using namespace ExtratoTexto;

namespace {
// Printed width of a finished line whose only tags are the ones the test put in.
int larguraImpressa(QString s, const QStringList &tags)
{
    for (const QString &t : tags)
        s.remove(t);
    return int(s.size());
}
} // namespace

TEST(ExtratoTexto, LegendSpreadsTheRoomOverSeparators)
{
    const QString legenda = QStringLiteral("#|COD|DESC|QTD|UN|VL UN R$|(VLTR R$)*|VL ITEM R$");
    EXPECT_EQ(justificar(literal(legenda), 48), QStringLiteral("# COD DESC QTD UN VL UN R$ (VLTR R$)* VL ITEM R$"));
    EXPECT_EQ(justificar(literal(legenda), 64),
              QStringLiteral("#   COD   DESC   QTD   UN   VL UN R$    (VLTR R$)*    VL ITEM R$"));
    for (int w : {40, 48, 53, 57, 64, 80}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(justificar(literal(legenda), w).size(), w);
    }
}

TEST(ExtratoTexto, TagsTakeNoColumnsSoTheValueEndsAtTheMargin)
{
    // The tax line carries a bold tag before its value: the value must still end at column W.
    for (int w : {53, 57, 64}) { // the condensed widths of 40, 45 and 48 columns
        SCOPED_TRACE(w);
        const QString s = justificar({T(QStringLiteral("Valor aproximado dos tributos deste cupom R$ ")), Sep(),
                                      Tag(QStringLiteral("<n>")), T(QStringLiteral("1,23"))},
                                     w);
        EXPECT_EQ(larguraImpressa(s, {QStringLiteral("<n>")}), w) << s.toStdString();
        EXPECT_TRUE(s.endsWith(QStringLiteral("<n>1,23"))) << s.toStdString();
    }
}

TEST(ExtratoTexto, OutsideTextIsCutThenEscapedAndItsBarsAreNoSeparators)
{
    const Escape esc = [](const QString &s) { return QString(s).replace(QLatin1Char('<'), QLatin1String("{lt}")); };
    // A description holding "|" and a tag: one text piece, so no extra separator appears.
    const QString s = justificar({T(QStringLiteral("CX|<n>")), Sep(), T(QStringLiteral("9,90"))}, 20, esc);
    EXPECT_EQ(s, QStringLiteral("CX|{lt}n>") + QString(10, QLatin1Char(' ')) + QStringLiteral("9,90"));
    // Cut to W before escaping: the escape's own characters never push text off the line.
    EXPECT_EQ(justificar({T(QStringLiteral("<<<<<<<<<<"))}, 4, esc), QStringLiteral("{lt}{lt}{lt}{lt}"));
    // No separator: padded to W; trimmed blanks with separators.
    EXPECT_EQ(justificar(literal(QStringLiteral("abc")), 6), QStringLiteral("abc   "));
    EXPECT_EQ(justificar(literal(QStringLiteral("  a|b  ")), 5), QStringLiteral("a   b"));
    EXPECT_EQ(justificar(literal(QStringLiteral("abcdef|gh")), 4), QStringLiteral("abcd"));
}

TEST(ExtratoTexto, DocumentAndNumberForms)
{
    struct Caso {
        QString obtido, esperado;
    } casos[] = {
        {formatarCNPJ(QStringLiteral("8723218000186")), QStringLiteral("08.723.218/0001-86")},
        {formatarCNPJouCPF(QStringLiteral("08723218000186")), QStringLiteral("08.723.218/0001-86")},
        {formatarCNPJouCPF(QStringLiteral("123.456.789-09")), QStringLiteral("123.456.789-09")},
        {formatarCNPJouCPF(QStringLiteral("1234")), QStringLiteral("000.000.012-34")},
        {formatarCNPJouCPF(QStringLiteral("  ")), QString()},
        {formatarCEP(1310100), QStringLiteral("01310-100")},
        {formatarCEP(12345), QStringLiteral("12345-000")},
        {formatarCEP(123), QStringLiteral("00123-000")},
        {numeroItem(7), QStringLiteral("007")},
        {chaveEmGrupos(QStringLiteral("12345678")), QStringLiteral("1234 5678")},
        {valor(Currency::fromDouble(9876.5)), QStringLiteral("9.876,50")},
        {valor(Currency::fromDouble(1.5), QStringLiteral("-,0.00")), QStringLiteral("-1,50")},
        {valor(Currency::fromDouble(1.5), QStringLiteral("+,0.00")), QStringLiteral("+1,50")},
        {quantidade(Currency(2), QStringLiteral("0.0000")), QStringLiteral("2")},
        {quantidade(Currency(1000), QStringLiteral("0.0000")), QStringLiteral("1000")},
        {quantidade(Currency::fromDouble(1.5), QStringLiteral("0.0000")), QStringLiteral("1,5000")},
        {padR(QStringLiteral("abc"), 5) + QLatin1Char('|'), QStringLiteral("abc  |")},
        {padL(QStringLiteral("abcdef"), 3), QStringLiteral("abc")},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(c.obtido, c.esperado);
    EXPECT_EQ(quebrarPalavras(QStringLiteral("um dois tres quatro"), 8),
              (QStringList{QStringLiteral("um dois"), QStringLiteral("tres"), QStringLiteral("quatro")}));
    // Blanks inside a line are kept as written.
    EXPECT_EQ(quebrarPalavras(QStringLiteral("pelo aplicativo  \"De olho\""), 20),
              (QStringList{QStringLiteral("pelo aplicativo  \"De"), QStringLiteral("olho\"")}));
    EXPECT_EQ(quebrarPalavras(QStringLiteral("a  b c"), 10), QStringList{QStringLiteral("a  b c")});
    EXPECT_EQ(quebrarPalavras(QStringLiteral("abcdefghij"), 4),
              (QStringList{QStringLiteral("abcd"), QStringLiteral("efgh"), QStringLiteral("ij")}));
}
