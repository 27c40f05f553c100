/*
 * Pins down the conversions between text and numbers or dates, in both directions. Most cases sit
 * in tables run by a loop, with SCOPED_TRACE naming the failing row. The default settings use a
 * decimal comma, a thousands point and day/month/year, while FormatInvariant switches to a decimal
 * point. Parsers throw EConvertError on bad text, and the Def variants return the fallback
 * instead.
 */
#include <limits>
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(FloatToStr, GeneralFormatFifteenDigits)
{
    // Values are rounded to 15 significant digits, so 0.1 + 0.2 (0.30000000000000004) gives 0,3.
    // The notation turns scientific from 1E15 upward and below 0,0001: 999999999999999 stays plain
    // and 1e15 becomes 1E15, 0.0001 stays plain and 1e-5 becomes 1E-5. Negative zero loses its
    // sign.
    struct Case { double v; const char *text; } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {-0.5, "-0,5"},
        {10.5, "10,5"},
        {3.0, "3"},
        {2.3, "2,3"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3.0, "0,333333333333333"},
        {2.0 / 3.0, "0,666666666666667"},
        {100.0, "100"},
        {999999999999999.0, "999999999999999"},
        {123456789012345.6, "123456789012346"},
        {1e15, "1E15"},
        {1e16, "1E16"},
        {-1.5e20, "-1,5E20"},
        {123456789012345678.0, "1,23456789012346E17"},
        {1000000000000005.0, "1,00000000000001E15"},
        {0.0001, "0,0001"},
        {0.00012345, "0,00012345"},
        {1e-5, "1E-5"},
        {1.5e-5, "1,5E-5"},
        {-2.5e-10, "-2,5E-10"},
        {5e-324, "5E-324"},   // the decimal value of the double, not its binary expansion
        {1.7976931348623157e308, "1,79769313486232E308"},
        {19.9, "19,9"},
        {0.07, "0,07"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatToStr(c.v), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(FloatToStr(10.5, FormatInvariant()), "10.5");
    EXPECT_EQ(FloatToStr(NAN), "NAN");
    EXPECT_EQ(FloatToStr(-INFINITY), "-INF");
}

TEST(FormatFloat, MasksOfTheProgram)
{
    // Rounding works on the decimal digits, half away from zero: 1.005 is stored slightly below
    // that value yet gives 1,01, and 1.15 * 3 (3.4499999999999997) counts as 3,45 and gives 3,5. A
    // result that rounds to zero drops its minus. A comma in the mask turns on grouping by
    // thousands wherever it stands, 0 forces a digit and # shows one only if needed. Sections
    // split by semicolons serve positive, negative and zero values, and the negative section
    // brings its own sign, as in (2,50).
    struct Case { const char *mask; double v; const char *text; } cases[] = {
        {"0.00", 2.675, "2,68"},
        {"0.00", 1.005, "1,01"},
        {"0.00", -1.005, "-1,01"},
        {"0.00", 0.0, "0,00"},
        {"0.00", -0.001, "0,00"},
        {"0.00", 1234567.5, "1234567,50"},
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", 0.5, "0,50"},
        {"#,##0.00", -999.999, "-1.000,00"},
        {"###,###,###0.000", 5678.25, "5.678,250"},
        {"#,###,##0.00", 12.0, "12,00"},
        {",0.00", 1234.5, "1.234,50"},
        {"-,0.00", 1234.5, "-1.234,50"},
        {"+,0.00", 0.5, "+0,50"},
        {"#0.00", 0.5, "0,50"},
        {"#.00", 0.5, ",50"},
        {"0.000", 1.0005, "1,001"},
        {"0.0000", 0.1 + 0.2, "0,3000"},
        {"0", 7.5, "8"},
        {"0", -7.5, "-8"},
        {"000000", 42.0, "000042"},
        {"0.##", 3.0, "3"},
        {"0.##", 3.1, "3,1"},
        {"0.0#", 3.0, "3,0"},
        {"0.", 3.0, "3"},
        {"R$ #,##0.00", 1500.0, "R$ 1.500,00"},
        {"'Total: '0.00", 2.5, "Total: 2,50"},
        {"0.00;(0.00);'zero'", -2.5, "(2,50)"},
        {"0.00;(0.00);'zero'", 0.0, "zero"},
        {"0.00E+00", 1234.0, "1,23E+03"},
        {"0.00", 1e20, "100000000000000000000,00"},
        {"0.00", 1.5e-5, "0,00"},
        {"0.0", 1.15 * 3, "3,5"},
        {"0.00", 2.3 * 100, "230,00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " / " + c.text);
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.mask), c.v), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(FormatFloat("0.00", 1234.5, FormatInvariant()), "1234.50");
    // An empty mask falls back to the general format of FloatToStr.
    EXPECT_EQ(FormatFloat("", 10.5), "10,5");
}

TEST(StrToFloat, AcceptsPtBrNumbersAndRejectsTheRest)
{
    // Outer blanks are ignored and digits may be missing on one side of the comma. A value too
    // small for a double, such as 1e-400, becomes 0 rather than an error.
    struct Ok { const char *text; double v; } ok[] = {
        {"10,5", 10.5}, {" 10,5 ", 10.5}, {"-0,5", -0.5}, {"+3", 3}, {"7,", 7}, {",5", 0.5},
        {"1E-5", 1e-5}, {"1,5e3", 1500}, {"2,3", 2.3}, {"1e-400", 0}, {"0", 0},
    };
    for (const auto &c : ok) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToFloat(QString::fromUtf8(c.text)), c.v);
    }
    // The point is refused even as a thousands separator, so text made by a grouping mask, such as
    // 1.000,00, can't be read back. Overflow (1e999) is an error, unlike underflow.
    for (const char *bad : {"", " ", "abc", "10.5", "1.000,00", "1,5E", "1,5E-", "1,,5", "--1", ",", "1e999", "12a", "1 2"}) {
        SCOPED_TRACE(bad);
        try {
            StrToFloat(QString::fromUtf8(bad));
            ADD_FAILURE() << "no error";
        } catch (const EConvertError &e) {
            // The message quotes the text as given, blanks included.
            EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid floating point value").arg(bad));
        }
    }
    EXPECT_EQ(StrToFloat("10.5", FormatInvariant()), 10.5);
    EXPECT_EQ(StrToFloatDef("x", 1.25), 1.25);
}

TEST(StrToInt, DecimalHexAndErrors)
{
    EXPECT_EQ(StrToInt("42"), 42);
    EXPECT_EQ(StrToInt("  -17"), -17);
    EXPECT_EQ(StrToInt("$1F"), 31);
    EXPECT_EQ(StrToInt("0x10"), 16);
    // Hexadecimal may fill all 32 bits and is then read as two's complement, so $FFFFFFFF is -1,
    // while the decimal 2147483648 below is out of range.
    EXPECT_EQ(StrToInt("$FFFFFFFF"), -1);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<qint64>::max());
    // Leading blanks are accepted but a trailing one is not, and digits outside ASCII are refused
    // although Unicode classes them as digits.
    for (const char *bad : {"", "abc", "12 ", "1,5", "2147483648", "-", "0x", "١٢"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(StrToInt(QString::fromUtf8(bad)), EConvertError);
    }
    EXPECT_EQ(StrToIntDef("x", 9), 9);
}

TEST(DateText, FormatsAndDayZero)
{
    const QDateTime midnight(QDate(2024, 3, 1), QTime(0, 0));
    const QDateTime afternoon(QDate(2024, 3, 1), QTime(14, 5, 9));
    // A time of exactly midnight is left out of the text.
    EXPECT_EQ(DateTimeToStr(midnight), "01/03/2024");
    EXPECT_EQ(DateTimeToStr(afternoon), "01/03/2024 14:05:09");
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(1899, 12, 30), QTime(14, 5, 9))), "30/12/1899 14:05:09");
    // A null date is written as day zero of the date scale, 30/12/1899, not as empty text.
    EXPECT_EQ(DateTimeToStr(QDateTime()), "30/12/1899");
    EXPECT_EQ(DateToStr(QDate(2024, 12, 31)), "31/12/2024");
    EXPECT_EQ(DateToStr(QDate()), "30/12/1899");
    EXPECT_EQ(TimeToStr(QTime(7, 3, 0)), "07:03:00");

    // The letters mm mean the month, except right after the hours, where they mean minutes: hh:mm
    // gives 14:05 but dd/mm gives 01/03. The letters nn are minutes in every row. Quoted text is
    // copied as it stands, and c stands for the DateTimeToStr format.
    struct Case { const char *pattern; const char *text; } cases[] = {
        {"dd/mm/yyyy", "01/03/2024"}, {"hh:nn:ss", "14:05:09"}, {"yyyymmdd", "20240301"},
        {"yymmdd", "240301"}, {"hhnnss", "140509"}, {"hh:mm", "14:05"}, {"d/m/yy", "1/3/24"},
        {"dd 'de' mmmm", "01 de março"}, {"ddd", "sex"}, {"dddd", "sexta-feira"},
        {"mmm/yyyy", "mar/2024"}, {"yyyy-mm-dd\"T\"hh:nn:ss", "2024-03-01T14:05:09"},
        {"c", "01/03/2024 14:05:09"}, {"dd/mm/yyyy hh:nn:ss.zzz", "01/03/2024 14:05:09.000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), afternoon), QString::fromUtf8(c.text));
    }
}

TEST(DateText, ParsesAndRejects)
{
    EXPECT_EQ(StrToDate("01/03/2024"), QDate(2024, 3, 1));
    EXPECT_EQ(StrToDate(" 1/3/2024 "), QDate(2024, 3, 1));
    // A two-digit year lands in this century here, and a missing year, as in the next line, is
    // taken from today.
    EXPECT_EQ(StrToDate("29/02/24"), QDate(2024, 2, 29));
    EXPECT_EQ(StrToDate("15/06").year(), QDate::currentDate().year());
    EXPECT_EQ(StrToDateTime("01/03/2024 14:05:09"), QDateTime(QDate(2024, 3, 1), QTime(14, 5, 9)));
    EXPECT_EQ(StrToDateTime("01/03/2024"), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    // A time alone is placed on day zero, 30/12/1899.
    EXPECT_EQ(StrToDateTime("14:05"), QDateTime(QDate(1899, 12, 30), QTime(14, 5)));
    EXPECT_EQ(StrToTime("14:05:09"), QTime(14, 5, 9));
    // An impossible day such as 31/02 is refused, not rolled into March, and so are year-first
    // order and trailing characters.
    for (const char *bad : {"", "31/02/2024", "2024-03-01", "01/13/2024", "ab/cd/efgh", "01/03/2024x", "1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(StrToDate(QString::fromUtf8(bad)), EConvertError);
    }
    EXPECT_THROW(StrToTime("25:00"), EConvertError);
    // A bad time part rejects the whole text instead of falling back to midnight.
    EXPECT_THROW(StrToDateTime("01/03/2024 99:00"), EConvertError);
    try {
        StrToDate("x");
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'x' is not a valid date");
    }
}

TEST(DateText, DelphiDateTimeScale)
{
    // The scale counts days from 30/12/1899, with the time as a fraction of a day: 45352.5 is noon
    // on 1 March 2024 and 0.25 is six in the morning.
    EXPECT_EQ(DateTimeToDouble(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_EQ(DateTimeToDouble(QDateTime(QDate(2024, 3, 1), QTime(12, 0))), 45352.5);
    EXPECT_EQ(DoubleToDateTime(45352.5), QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    EXPECT_EQ(DoubleToDateTime(0.25), QDateTime(QDate(1899, 12, 30), QTime(6, 0)));
    // The ends of the range, and what lies past them (a huge day count was undefined behaviour).
    EXPECT_EQ(DoubleToDateTime(-693593.0).date(), QDate(1, 1, 1));
    EXPECT_EQ(DoubleToDateTime(2958465.0).date(), QDate(9999, 12, 31));
    // NaN compares false with both bounds, so a plain check for too small or too large would let
    // it through; it must be refused as well.
    for (double v : {2958466.0, -693594.5, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(v);
        EXPECT_THROW(DoubleToDateTime(v), EConvertError);
    }
}
