/*
 * Checks that decimal rounding and money arithmetic give the digits a person would expect, where
 * plain binary doubles would not. The Decimal cases run from one table of value, digits and both
 * expected results. The Currency cases look mostly at raw(), the count of ten-thousandths, so that
 * an error of a single unit shows.
 */
#include "platform/Currency.h"
#include "platform/Decimal.h"
#include "platform/Exception.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(Decimal, TruncatesAndRoundsTheDecimalValue)
{
    // The written decimal counts, not its binary neighbour: 1.005 is stored slightly below itself
    // and must still round to 1.01. Halves go away from zero, and a negative n works left of the
    // point, so 1234.5 with -2 gives 1200.
    struct Case { double v; int n; double trunc; double round; } cases[] = {
        {2.3, 2, 2.3, 2.3},
        {1.15, 2, 1.15, 1.15},
        {2.999, 2, 2.99, 3.0},
        {-1.239, 2, -1.23, -1.24},
        {10.999, 2, 10.99, 11.0},
        {2.675, 2, 2.67, 2.68},
        {1.005, 2, 1.0, 1.01},
        {0.1 + 0.2, 2, 0.3, 0.3},
        {4.35 * 100, 0, 435, 435},   // 434.99999999999994 in binary
        {2.3 * 100, 0, 230, 230},    // 229.99999999999997 in binary
        {1.1 * 1.1, 2, 1.21, 1.21},  // 1.2100000000000002
        {7.9, 0, 7, 8},
        {1.5e-5, 2, 0, 0},
        {1.5e-5, 5, 1e-5, 2e-5},
        {1e20, 2, 1e20, 1e20},
        {123456789.987654, 3, 123456789.987, 123456789.988},
        {-0.001, 2, 0, 0},
        {1234.5, -2, 1200, 1200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.v) + " n=" + std::to_string(c.n));
        EXPECT_EQ(Decimal::truncate(c.v, c.n), c.trunc);
        EXPECT_EQ(Decimal::round(c.v, c.n), c.round);
    }
    // -0.0 equals 0.0 in the table's comparison, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(Decimal::truncate(-0.001, 2)));
    EXPECT_TRUE(std::isnan(Decimal::truncate(NAN, 2)));
    EXPECT_EQ(Decimal::truncate(INFINITY, 2), INFINITY);
    EXPECT_EQ(Decimal::toPlainString(Decimal::shortest(-1.5e-5)), "-0.000015");
    EXPECT_EQ(Decimal::toPlainString(Decimal::shortest(1230)), "1230");
}

TEST(Currency, ExactArithmeticAndLimits)
{
    EXPECT_EQ(Currency::fromDouble(0.1 + 0.2).raw(), 3000);
    EXPECT_EQ(Currency::fromDouble(2.3).raw(), 23000);
    // 0.00005 is half a unit and rounds away from zero on both sides, to 1 and -1.
    EXPECT_EQ(Currency::fromDouble(0.00005).raw(), 1);
    EXPECT_EQ(Currency::fromDouble(-0.00005).raw(), -1);
    EXPECT_EQ(Currency::fromDouble(-2.5).raw(), -25000);
    EXPECT_EQ(Currency::fromDouble(1.23456).raw(), 12346);
    EXPECT_EQ(Currency::fromDouble(1.00005).raw(), 10001);
    EXPECT_EQ(Currency::fromRaw(12345).toDouble(), 1.2345);
    EXPECT_EQ(Currency::fromRaw(-7).toDouble(), -0.0007);
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; converting raw to
    // double before dividing would lose its last unit.
    EXPECT_EQ(Currency::fromRaw(9007199254740993).toDouble(), 900719925474.0993);
    EXPECT_EQ(Currency::fromDouble(922337203685477.0).raw(), 9223372036854770000);
    EXPECT_THROW(Currency::fromDouble(1e15), EOverflow);
    EXPECT_THROW(Currency::fromDouble(NAN), EOverflow);

    // Ten additions of 0.1 in doubles end just below 1; here each adds exactly 1000 units, 10000
    // in all.
    Currency sum;
    for (int i = 0; i < 10; ++i)
        sum += Currency::fromDouble(0.1);
    EXPECT_EQ(sum, Currency(1));
    EXPECT_EQ(sum.toDouble(), 1.0);
    EXPECT_EQ(Currency::fromDouble(0.1).toDouble(), 0.1);

    EXPECT_EQ((Currency::fromString("2,5") * Currency::fromString("0,3333")).raw(), 8333);   // 0,83325 rounds up
    EXPECT_EQ((Currency(10) / Currency(3)).toString(), "3,3333");
    EXPECT_EQ((Currency(-20) / Currency(3)).toString(), "-6,6667");
    EXPECT_EQ((Currency(7) * qint64(3)).toString(), "21");
    EXPECT_THROW(Currency(1) / Currency(), EZeroDivide);

    EXPECT_EQ(Currency::max().toString(), "922337203685477,5807");
    EXPECT_EQ(Currency::min().toString(), "-922337203685477,5808");
    EXPECT_THROW(Currency::max() + Currency::fromRaw(1), EOverflow);
    EXPECT_THROW(Currency::min() - Currency::fromRaw(1), EOverflow);
    // The 64-bit range has one more negative value than positive, so the minimum has no opposite.
    EXPECT_THROW(-Currency::min(), EOverflow);
    EXPECT_THROW(Currency::max() * Currency(2), EOverflow);

    EXPECT_EQ(Currency::fromString("1234,5").toString(), "1234,5");
    EXPECT_EQ(Currency::fromString(" -0,0001 ").raw(), -1);
    EXPECT_EQ(Currency::fromString("12.34").raw(), 123400);
    EXPECT_EQ(Currency::fromString("0,00005").raw(), 1);
    EXPECT_EQ(Currency::fromString("922337203685477,5807"), Currency::max());
    // Thousands separators and exponents are refused. The value one unit above the maximum raises
    // EConvertError too, not the EOverflow of arithmetic.
    for (const char *bad : {"", "abc", "1.234,5", "1,2,3", "922337203685477,5808", "1e3"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Currency::fromString(QString::fromUtf8(bad)), EConvertError);
    }
    EXPECT_LT(Currency::fromString("-1"), Currency());
}
