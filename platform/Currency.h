#pragma once
#include <QString>
#include <QtGlobal>
#include <compare>
#include <limits>

// Fixed-point money with four decimals in a 64-bit integer (the Delphi Currency): exact sums
// and differences; products and quotients round half away from zero at the fourth place.
// Overflow raises EOverflow, a bad text EConvertError; nothing wraps silently.
class Currency
{
public:
    static constexpr qint64 Scale = 10000;

    constexpr Currency() = default;
    // Whole units: Currency(5) is 5,0000.
    constexpr explicit Currency(int units) : m_raw(qint64(units) * Scale) {}

    static constexpr Currency fromRaw(qint64 raw) { Currency c; c.m_raw = raw; return c; }
    // By the decimal value of the double, rounded half away from zero at the fourth place
    // (0.1 + 0.2 gives 0,3000). NaN, infinities and out-of-range values raise EOverflow.
    static Currency fromDouble(double value);
    // Decimal text with the pt-BR comma ("1234,5", "-0,0001"); '.' accepted as well when the
    // text holds no comma. More than four decimals round half away from zero. Raises EConvertError.
    static Currency fromString(const QString &text);

    static constexpr Currency max() { return fromRaw(std::numeric_limits<qint64>::max()); }
    static constexpr Currency min() { return fromRaw(std::numeric_limits<qint64>::min()); }

    constexpr qint64 raw() const { return m_raw; }
    double toDouble() const;
    // General text: decimal comma, no trailing zeros, no thousands ("10,5", "3", "-0,0001").
    QString toString() const;

    Currency operator-() const;
    Currency &operator+=(Currency o);
    Currency &operator-=(Currency o);
    friend Currency operator+(Currency a, Currency b) { return a += b; }
    friend Currency operator-(Currency a, Currency b) { return a -= b; }
    friend Currency operator*(Currency a, Currency b);   // rounded at the fourth place
    friend Currency operator*(Currency a, qint64 n);
    friend Currency operator*(qint64 n, Currency a) { return a * n; }
    friend Currency operator/(Currency a, Currency b);   // rounded; division by zero raises EZeroDivide
    friend Currency operator/(Currency a, qint64 n);

    friend constexpr auto operator<=>(Currency a, Currency b) = default;
    friend constexpr bool operator==(Currency a, Currency b) = default;

private:
    qint64 m_raw = 0;
};
