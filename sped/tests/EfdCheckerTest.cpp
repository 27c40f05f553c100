#include "testing/EfdChecker.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The empty file of January 2017, typed by hand.
QStringList vazio2017()
{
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

QByteArray arquivo(const QStringList &l)
{
    return (l.join("\r\n") + "\r\n").toLatin1();
}

TEST(EfdChecker, ArquivoCorretoPassa)
{
    const auto p = EfdChecker::confere(arquivo(vazio2017()));
    EXPECT_TRUE(p.isEmpty()) << EfdChecker::texto(p).toStdString();
}

TEST(EfdChecker, ArquivosQuebradosNomeiamARegra)
{
    struct Caso
    {
        const char *nome;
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
             l.insert(2, "|0002|00|");
             l.replaceInStrings("|0990|3|", "|0990|4|");
             return arquivo(l);
         }, "0002"},
        {"FONE", [] {
             auto l = vazio2017();
             l[1] = "|0001|0|";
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
        EXPECT_TRUE(EfdChecker::temRegra(p, k.regra)) << EfdChecker::texto(p).toStdString();
    }
}

// The 0200 line gained CEST in 2017: the count follows the period of 0000.
TEST(EfdChecker, CamposDo0200PeloPeriodo)
{
    auto com = [](const char *dtIni, const char *linha0200) {
        QStringList l = vazio2017();
        l[0].replace("01012017", dtIni);
        l[1] = "|0001|0|";
        l.insert(2, linha0200);
        l.replaceInStrings("|0990|3|", "|0990|4|");
        l.insert(21, "|9900|0200|1|");
        l.replaceInStrings("|9900|9900|21|", "|9900|9900|22|");
        l.replaceInStrings("|9990|24|", "|9990|25|");
        l.replaceInStrings("|9999|41|", "|9999|43|");
        return EfdChecker::confere(arquivo(l));
    };
    EXPECT_TRUE(com("01012017", "|0200|1|A|||UN|00||||||1234567|").isEmpty());
    EXPECT_TRUE(EfdChecker::temRegra(com("01012017", "|0200|1|A|||UN|00||||||"), "CAMPOS"));
    EXPECT_TRUE(com("01122016", "|0200|1|A|||UN|00||||||").isEmpty()) << EfdChecker::texto(com("01122016", "|0200|1|A|||UN|00||||||")).toStdString();
}

} // namespace
