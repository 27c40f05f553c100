/*
 * Tests EfdChecker, which takes the bytes of a fiscal file and returns the problems found, tagged
 * with the name of the rule broken. Two hand-typed empty files, for January 2017 and January 2026,
 * are the starting points: they must pass, and a case then spoils one spot and expects a given
 * rule in the answer. acrescenta() adds a record and corrects the totals, for tests where the
 * record itself must be the sole cause of a problem. The lists hold lines without line ends;
 * arquivo() turns them into bytes last.
 */
#include "testing/EfdChecker.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

namespace {

// The empty file of January 2017, typed by hand.
QStringList vazio2017()
{
    // The tests below address these lines by position: 0 is 0000, 1 is 0001, 2 is 0990 and 3 opens
    // block C. The totals include their own lines: 21 entries of 9900, the one for 9900 among
    // them; 9990 counts 9001 + 21 + 9990 + 9999 = 24; and 9999 counts 17 + 24 = 41.
    return {
        "|0000|011|0|01012017|31012017|EMPRESA|11222333000181||SP|110042490114|3550308|||A|1|",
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

// The empty file of January 2026 (020), typed by hand: block B after block 0.
QStringList vazio2026()
{
    // Block B adds two lines and two 9900 entries to the 2017 file, so 21 becomes 23, 24 becomes
    // 26 and 41 becomes 45. It sits at positions 3 and 4, which moves block C to 5 and 6.
    return {
        "|0000|020|0|01012026|31012026|EMPRESA|11222333000181||SP|110042490114|3550308|||A|1|",
        "|0001|1|", "|0990|3|", "|B001|1|", "|B990|2|",
        "|C001|1|", "|C990|2|", "|D001|1|", "|D990|2|", "|E001|1|", "|E990|2|",
        "|G001|1|", "|G990|2|", "|H001|1|", "|H990|2|", "|K001|1|", "|K990|2|",
        "|1001|1|", "|1990|2|",
        "|9001|0|",
        "|9900|0000|1|", "|9900|0001|1|", "|9900|0990|1|", "|9900|B001|1|", "|9900|B990|1|",
        "|9900|C001|1|", "|9900|C990|1|", "|9900|D001|1|", "|9900|D990|1|", "|9900|E001|1|",
        "|9900|E990|1|", "|9900|G001|1|", "|9900|G990|1|", "|9900|H001|1|", "|9900|H990|1|",
        "|9900|K001|1|", "|9900|K990|1|", "|9900|1001|1|", "|9900|1990|1|", "|9900|9001|1|",
        "|9900|9900|23|", "|9900|9990|1|", "|9900|9999|1|",
        "|9990|26|", "|9999|45|",
    };
}

// One record put in an empty 2026 file, under the opening of its block (set to "with data"),
// with every count adjusted.
QStringList acrescenta(QStringList l, const QString &reg, const QString &linhaReg)
{
    const QString b = reg.left(1);
    // Adds n to the number that ends the first line starting with the prefix. For "|9999|45|" and
    // the prefix "|9999|", what remains is "45|"; dropping the bar gives 45, and adding 2 writes
    // "|9999|47|".
    const auto soma = [&l](const QString &prefixo, int n) {
        for (QString &x : l)
            if (x.startsWith(prefixo)) {
                x = prefixo + QString::number(x.mid(prefixo.size()).chopped(1).toInt() + n) + "|";
                return;
            }
    };
    // Not found when an earlier call already marked the block as having data; the opening then
    // stays as it is.
    const int abertura = int(l.indexOf("|" + b + "001|1|"));
    if (abertura >= 0)
        l[abertura] = "|" + b + "001|0|";
    // The record goes right before the block's closing line, so a parent must be added before its
    // children. A pattern is needed because the closing count changes with each insertion. It has
    // to match the whole line, so the entry "|9900|0990|1|" is not taken for the closing of block
    // 0.
    l.insert(int(l.indexOf(QRegularExpression("\\|" + b + "990\\|.*"))), linhaReg);
    soma("|" + b + "990|", 1);
    // A second record of the same kind adds one line to the file and no new entry: its 9900 count
    // goes from 1 to 2 and block 9 keeps its size.
    if (l.contains("|9900|" + reg + "|1|")) {
        soma("|9900|" + reg + "|", 1);
        soma("|9999|", 1);
        return l;
    }
    // Placed before the entry of the closing record, so the entries keep the order in which the
    // records were added.
    l.insert(int(l.indexOf("|9900|" + b + "990|1|")), "|9900|" + reg + "|1|");
    soma("|9900|9900|", 1);
    soma("|9990|", 1);
    // Two more lines in the file: the record and its 9900 entry.
    soma("|9999|", 2);
    return l;
}
QStringList com2026(const QString &reg, const QString &linhaReg)
{
    return acrescenta(vazio2026(), reg, linhaReg);
}

QByteArray arquivo(const QStringList &l)
{
    // The last line gets its CR LF too. The lines typed here are plain ASCII, so Latin-1 gives the
    // same bytes as Windows-1252; the cases about encoding change the bytes afterwards.
    return (l.join("\r\n") + "\r\n").toLatin1();
}

TEST(EfdChecker, ArquivoCorretoPassa)
{
    const auto p = EfdChecker::confere(arquivo(vazio2017()));
    EXPECT_TRUE(p.isEmpty()) << EfdChecker::texto(p).toStdString();
}

TEST(EfdChecker, ArquivosQuebradosNomeiamARegra)
{
    // In the "undefined byte" case the literal is split after \x81 because the E that follows is a
    // hexadecimal digit and would be read as part of the escape. The byte 0x81 has no character in
    // Windows-1252.
    struct Caso
    {
        const char *nome;
        // Returns bytes and not lines, since some cases break what exists only after joining: a
        // lone LF, a missing final CR LF, a BOM.
        std::function<QByteArray()> arquivo;
        const char *regra;
    } casos[] = {
        {"wrong 9900 count", [] { auto l = vazio2017(); l.replaceInStrings("|9900|C001|1|", "|9900|C001|2|"); return arquivo(l); }, "9900"},
        {"missing entry", [] { auto l = vazio2017(); l.removeAll("|9900|D990|1|"); return arquivo(l); }, "9900"},
        {"duplicate entry", [] { auto l = vazio2017(); l.insert(20, "|9900|0990|1|"); return arquivo(l); }, "9900"},
        {"stray bar", [] { auto l = vazio2017(); l[0] = "|0000|011|0|01012017|31012017|EMP|RESA|11222333000181||SP|110042490114|3550308|||A|1|"; return arquivo(l); }, "CAMPOS"},
        {"wrong 9999", [] { auto l = vazio2017(); l.last() = "|9999|40|"; return arquivo(l); }, "9999"},
        {"wrong 9990", [] { auto l = vazio2017(); l[l.size() - 2] = "|9990|23|"; return arquivo(l); }, "9990"},
        {"wrong X990", [] { auto l = vazio2017(); l[2] = "|0990|4|"; return arquivo(l); }, "X990"},
        {"LF only", [] { return arquivo(vazio2017()).replace("|0001|1|\r\n", "|0001|1|\n"); }, "CRLF"},
        {"no final CR LF", [] { auto b = arquivo(vazio2017()); b.chop(2); return b; }, "CRLF"},
        {"BOM", [] { return QByteArray("\xEF\xBB\xBF") + arquivo(vazio2017()); }, "BOM"},
        {"undefined byte", [] { auto l = vazio2017(); auto b = arquivo(l); b.replace("EMPRESA", "EMP\x81" "ESA"); return b; }, "CP1252"},
        {"COD_VER", [] { auto l = vazio2017(); l[0].replace("|011|", "|11|"); return arquivo(l); }, "COD_VER"},
        {"0002 without IND_ATIV 0", [] {
             auto l = vazio2017();
             // The last field of 0000 is 1 here, which does not go with a 0002 record. 0990 is
             // raised to 4 to match the added line.
             l.insert(2, "|0002|00|");
             l.replaceInStrings("|0990|3|", "|0990|4|");
             return arquivo(l);
         }, "0002"},
        {"FONE", [] {
             auto l = vazio2017();
             l[1] = "|0001|0|";
             // The phone has 12 digits. 0990 still says 3 with four lines in block 0, which brings
             // other problems as well; the test asks just for the presence of FONE.
             l.insert(2, "|0005|EMP|01310100|RUA||||119999988887|||");
             return arquivo(l);
         }, "FONE"},
        {"unknown record", [] { auto l = vazio2017(); l.insert(1, "|0XYZ|1|"); return arquivo(l); }, "REGISTRO"},
        {"not a line", [] { auto l = vazio2017(); l[3] = "C001|1|"; return arquivo(l); }, "LINHA"},
        {"last line not 9999", [] { auto l = vazio2017(); l.removeLast(); return arquivo(l); }, "ORDEM"},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        const auto p = EfdChecker::confere(k.arquivo());
        // One break can upset several rules: removing a 9900 entry also makes the totals of 9900,
        // 9990 and 9999 wrong. So the expected rule must be present, not alone.
        EXPECT_TRUE(EfdChecker::temRegra(p, k.regra)) << EfdChecker::texto(p).toStdString();
    }
}

// The rules that follow the layout version: the version valid on DT_FIN, block B from 013 (with
// no data outside the Distrito Federal), field counts of 013 to 020, the buyer of C800 and the
// denied and voided NF-e from 017, 1600 up to 015 and 1601 from 016.
TEST(EfdChecker, RegrasDaVersaoDoLeiaute)
{
    // The field between the two bars before 900004019 is the buyer, left blank as 2026 requires; a
    // case below fills it with a CPF.
    const QString c800 = "|C800|59|00|000101|06032026|20,00|0,00|0,00||900004019|"
                         "35260311222333000181599000040190001010007074|0,00|20,00|0,00|0,00|0,00|0,00|";
    const QString linha1010 = "|1010|N|N|N|N|N|N|N|N|N|N|N|N|N|";
    // Valid with no participant and with the PIS and COFINS fields blank; two cases below fill one
    // or the other by text replacement. If a replacement found nothing, the line would stay valid
    // and the case would fail.
    const QString nfce = "|C100|1|0||65|00|1|7|35260311222333000181650010000000071000000075|06032026|06032026|10,00|0|"
                         "0,00|0,00|10,00|9|0,00|0,00|0,00|10,00|1,80||||||||";
    EXPECT_TRUE(EfdChecker::confere(arquivo(vazio2026())).isEmpty())
        << EfdChecker::texto(EfdChecker::confere(arquivo(vazio2026()))).toStdString();
    // The sample lines must pass unchanged first; otherwise the rules found in the broken versions
    // would prove nothing.
    for (const auto &l : {com2026("C800", c800), com2026("1010", linha1010), com2026("C100", nfce),
                          acrescenta(com2026("1010", linha1010), "1601", "|1601|F00001||35,00|0,00|0,00|")})
        EXPECT_TRUE(EfdChecker::confere(arquivo(l)).isEmpty()) << EfdChecker::texto(EfdChecker::confere(arquivo(l))).toStdString();
    const struct
    {
        const char *nome;
        // The lambdas in the table are called on the spot, so this holds finished lines, unlike
        // the functions kept in the table of the previous test.
        QStringList linhas;
        const char *regra;
    } casos[] = {
        {"2026 at 011", [] { auto l = vazio2026(); l[0].replace("|020|", "|011|"); return l; }(), "COD_VER"},
        {"2018 at 011", [] { auto l = vazio2017(); l[0].replace("01012017|31012017", "01012018|31012018"); return l; }(), "COD_VER"},
        {"2026 without block B", [] {
             auto l = vazio2026();
             for (const char *x : {"|B001|1|", "|B990|2|", "|9900|B001|1|", "|9900|B990|1|"})
                 l.removeAll(x);
             // Four lines are gone, two of them 9900 entries, so the totals drop from 23 to 21, 26
             // to 24 and 45 to 41. With the counts right again, the absence of block B is what
             // remains wrong.
             l.replaceInStrings("|9900|9900|23|", "|9900|9900|21|");
             l.replaceInStrings("|9990|26|", "|9990|24|");
             l.replaceInStrings("|9999|45|", "|9999|41|");
             return l;
         }(), "BLOCO_B"},
        {"block B with data outside DF", [] { auto l = vazio2026(); l.replaceInStrings("|B001|1|", "|B001|0|"); return l; }(), "BLOCO_B"},
        {"block B in 011", [] {
             auto l = vazio2017();
             l.insert(3, "|B001|1|");
             l.insert(4, "|B990|2|");
             return l;
         }(), "BLOCO_B"},
        {"block B after C", [] { auto l = vazio2026(); l.swapItemsAt(3, 5); l.swapItemsAt(4, 6); return l; }(), "ORDEM"},
        {"C800 buyer in 2026", com2026("C800", QString(c800).replace("|0,00||900004019|", "|0,00|12345678909|900004019|")), "C800"},
        {"denied NFC-e in 2026", com2026("C100", "|C100|1|0||65|04|1|7|35260311222333000181650010000000071000000075" + QString(20, '|') + "|"), "C100"},
        {"NFC-e with PIS/COFINS", com2026("C100", QString(nfce).replace("1,80||||||||", "1,80||||0,17|0,76|||")), "C100"},
        {"NFC-e with a participant", com2026("C100", QString(nfce).replace("|1|0||65|", "|1|0|C00001|65|")), "C100"},
        {"1010 with 10 fields in 2026", com2026("1010", "|1010|N|N|N|N|N|N|N|N|N|"), "CAMPOS"},
        {"1600 in 2026", acrescenta(com2026("1010", linha1010), "1600", "|1600|F00001|35,00|0,00|"), "1600"},
        {"C170 with 37 fields in 2026", [] {
             auto l = com2026("C100", "|C100|0|1|F00001|55|00|1|10|35260311222333000181550010000000101000000107|05032026|"
                                      "05032026|10,00|1|0,00|0,00|10,00|9|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|||||");
             // Added after its C100, so it lands between that record and the closing of block C,
             // with the counts adjusted.
             return acrescenta(l, "C170", "|C170|1|1||1,00000|UN|10,00|0,00|0|000|1102||0,00|0,00|0,00|0,00|"
                                          "0,00|0,00|0||||0,00|0,00|0,00|||||||||||||");
         }(), "CAMPOS"},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nome);
        const auto p = EfdChecker::confere(arquivo(k.linhas));
        EXPECT_TRUE(EfdChecker::temRegra(p, k.regra)) << EfdChecker::texto(p).toStdString();
    }
}

// Each amount due carries the state's revenue code it is paid under (a required field), and the
// amounts add up to what E110 leaves to pay.
TEST(EfdChecker, E116PedeOCodigoDeReceitaESomaOQueOE110DeixaARecolher)
{
    const auto com = [](const QString &e116) {
        const QString e110 = "|E110|3,60|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|3,60|0,00|3,60|0,00|0,00|";
        // Built from the inside out: E100, then E110, then E116, each placed before E990, which
        // gives the parent-to-child order.
        return arquivo(acrescenta(acrescenta(com2026("E100", "|E100|01012026|31012026|"), "E110", e110), "E116", e116));
    };
    const auto bom = EfdChecker::confere(com("|E116|000|3,60|31012026|046-2|||||012026|"));
    EXPECT_TRUE(bom.isEmpty()) << EfdChecker::texto(bom).toStdString();
    // The first line lacks the revenue code and has the right amount; the second has the code but
    // pays 3,50 of the 3,60 left by E110.
    for (const char *e116 : {"|E116|000|3,60|31012026||||||012026|", "|E116|000|3,50|31012026|046-2|||||012026|"}) {
        SCOPED_TRACE(e116);
        const auto p = EfdChecker::confere(com(QString::fromLatin1(e116)));
        EXPECT_TRUE(EfdChecker::temRegra(p, "E116")) << EfdChecker::texto(p).toStdString();
        // Exactly one problem can be required here because acrescenta() keeps the totals correct.
        EXPECT_EQ(p.size(), 1) << EfdChecker::texto(p).toStdString();
    }
}

// The 0200 line gained CEST in 2017: the count follows the period of 0000.
TEST(EfdChecker, CamposDo0200PeloPeriodo)
{
    // dtIni replaces just the start date in 0000. With 01122016 the end stays at 31/01/2017, so
    // version 011 remains valid and the change in the expected number of fields comes from the
    // start date.
    auto com = [](const char *dtIni, const char *linha0200) {
        QStringList l = vazio2017();
        l[0].replace("01012017", dtIni);
        l[1] = "|0001|0|";
        l.insert(2, linha0200);
        l.replaceInStrings("|0990|3|", "|0990|4|");
        // After the insertion above, position 21 is the 9900 entry of 0990, so the entry for 0200
        // goes right before it.
        l.insert(21, "|9900|0200|1|");
        l.replaceInStrings("|9900|9900|21|", "|9900|9900|22|");
        l.replaceInStrings("|9990|24|", "|9990|25|");
        l.replaceInStrings("|9999|41|", "|9999|43|");
        return EfdChecker::confere(arquivo(l));
    };
    // With CEST the line has 13 fields, without it 12. From January 2017 the shorter line is
    // refused under CAMPOS; with a start in December 2016 the same line passes.
    EXPECT_TRUE(com("01012017", "|0200|1|A|||UN|00||||||1234567|").isEmpty());
    EXPECT_TRUE(EfdChecker::temRegra(com("01012017", "|0200|1|A|||UN|00||||||"), "CAMPOS"));
    EXPECT_TRUE(com("01122016", "|0200|1|A|||UN|00||||||").isEmpty()) << EfdChecker::texto(com("01122016", "|0200|1|A|||UN|00||||||")).toStdString();
}

} // namespace
