/*
 * Fixes the results of the Delphi-style string functions, whose positions count from 1 and whose
 * out-of-range arguments are clamped or ignored instead of failing.
 */
#include "platform/DelphiStr.h"

#include <gtest/gtest.h>

TEST(DelphiStr, OneBasedPositionsAndClamping)
{
    EXPECT_EQ(Copy("ABCDEF", 2, 3), "BCD");
    EXPECT_EQ(Copy("ABCDEF", 0, 2), "AB");
    EXPECT_EQ(Copy("ABCDEF", 5, 10), "EF");
    EXPECT_EQ(Copy("ABCDEF", 7, 1), "");
    EXPECT_EQ(Copy("ABCDEF", 3), "CDEF");
    // 0 means not found, and an empty search text is never found.
    EXPECT_EQ(Pos("CD", "ABCDCD"), 3);
    EXPECT_EQ(Pos("X", "ABC"), 0);
    EXPECT_EQ(Pos("", "ABC"), 0);
    EXPECT_EQ(PosEx("CD", "ABCDCD", 4), 5);
    EXPECT_EQ(PosEx("CD", "ABCDCD", 7), 0);
    QString s = "ABCDEF";
    Delete(s, 2, 2);
    EXPECT_EQ(s, "ADEF");
    // A start past the end removes nothing, while Insert below appends at such a position.
    Delete(s, 9, 1);
    EXPECT_EQ(s, "ADEF");
    Insert("xy", s, 2);
    EXPECT_EQ(s, "AxyDEF");
    Insert("!", s, 99);
    EXPECT_EQ(s, "AxyDEF!");
}

TEST(DelphiStr, TextHelpers)
{
    EXPECT_EQ(Trim(QString::fromUtf8("\t\r\n Café \x01")), QString::fromUtf8("Café"));
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    // UpperCase changes ASCII letters only, so "ç" and "ã" stay; AnsiUpperCase also raises the
    // accented ones.
    EXPECT_EQ(UpperCase(QString::fromUtf8("ação")), QString::fromUtf8("AçãO"));
    EXPECT_EQ(AnsiUpperCase(QString::fromUtf8("ação")), QString::fromUtf8("AÇÃO"));
    EXPECT_TRUE(SameText("Abc", "aBC"));
    EXPECT_EQ(StringOfChar('0', 3), "000");
    EXPECT_EQ(StringOfChar('0', -1), "");
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(QuotedStr("D'Avila"), "'D''Avila'");
    // Without rfReplaceAll only the first match is replaced.
    EXPECT_EQ(StringReplace("a.b.c", ".", ",", 0), "a,b.c");
    EXPECT_EQ(StringReplace("a.b.c", ".", ",", rfReplaceAll), "a,b,c");
    EXPECT_EQ(StringReplace("xAxa", "a", "-", rfReplaceAll | rfIgnoreCase), "x-x-");
}
