/*
 * Money arithmetic on a 64-bit integer that counts ten-thousandths, so 1,5 is held as 15000. Sums,
 * products and quotients are computed in 128 bits and pass one range check on the way back, which
 * raises EOverflow instead of wrapping. Conversions from text and from most unusual doubles go
 * through decimal digits, so binary fractions do not decide the rounding.
 */
#include "platform/Currency.h"

#include "platform/Decimal.h"
#include "platform/Exception.h"

#include <cmath>

namespace {
using i128 = __int128;

constexpr i128 kMax = std::numeric_limits<qint64>::max();
constexpr i128 kMin = std::numeric_limits<qint64>::min();

qint64 checked(i128 v)
{
    if (v > kMax || v < kMin)
        throw EOverflow(QStringLiteral("Currency value out of range"));
    return qint64(v);
}

// n / d rounded half away from zero.
i128 divRound(i128 n, i128 d)
{
    // Division truncates toward zero and the remainder takes the sign of n. For -7 / 2, q is -3
    // and r becomes 1; 2 x 1 reaches 2, so the result is -4.
    i128 q = n / d;
    i128 r = n % d;
    if (r < 0)
        r = -r;
    i128 ad = d < 0 ? -d : d;
    // The direction comes from the operands, not from q, which may be 0: -1 / 2 must give -1.
    if (2 * r >= ad)
        q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

// Raw value of digits rounded at four decimals; false when out of range.
bool rawFromDigits(const Decimal::Digits &in, qint64 &raw)
{
    Decimal::Digits d = Decimal::roundDigits(in, 4);
    if (d.isZero()) {
        raw = 0;
        return true;
    }
    // The digits stand for 0.digits x 10^exponent. 12.5 is "125" with exponent 2, so shift is 2 +
    // 4 - 3 = 3 and 125 becomes 125000.
    long shift = long(d.exponent) + 4 - long(d.digits.size());
    // Twenty digits are more than a 64-bit value can hold and still far from overflowing 128 bits,
    // so the loops below can't wrap; the exact limit is tested after them.
    if (shift < 0 || long(d.digits.size()) + shift > 20)
        return false;
    i128 v = 0;
    for (char c : d.digits)
        v = v * 10 + (c - '0');
    for (long i = 0; i < shift; ++i)
        v *= 10;
    if (d.negative)
        v = -v;
    if (v > kMax || v < kMin)
        return false;
    raw = qint64(v);
    return true;
}
} // namespace

Currency Currency::fromDouble(double value)
{
    // A value with at most four decimals: r / 10^4 gives it back exactly and, below 2^51, no
    // other number of four decimals does, so r is what its shortest text rounds to.
    if (std::isfinite(value) && std::fabs(value) < 225179981368.0) { // 2^51 / 10^4
        const qint64 r = std::llround(value * 10000.0);
        if (double(r) / 10000.0 == value)
            return fromRaw(r);
    }
    qint64 raw = 0;
    if (!std::isfinite(value) || !rawFromDigits(Decimal::shortest(value), raw))
        throw EOverflow(QStringLiteral("Currency value out of range"));
    return fromRaw(raw);
}

Currency Currency::fromString(const QString &text)
{
    const QString t = text.trimmed();
    auto bad = [&]() { return EConvertError(QStringLiteral("'%1' is not a valid currency value").arg(text)); };
    QString plain = t;
    // Comma and point are both taken as the decimal separator, but not together: "1,5" and "1.5"
    // are equal, while "1.234,56" is refused rather than guessed at.
    if (t.contains(QLatin1Char(','))) {
        if (t.contains(QLatin1Char('.')))
            throw bad();
        plain.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    Decimal::Digits d;
    if (!Decimal::parsePlain(plain.toStdString(), d))
        throw bad();
    qint64 raw = 0;
    // A number out of range is reported as a conversion error here, whereas fromDouble raises
    // EOverflow.
    if (!rawFromDigits(d, raw))
        throw bad();
    return fromRaw(raw);
}

double Currency::toDouble() const
{
    // Both the division and the decimal text's conversion give the double nearest raw / 10^4
    // while raw is exact in a double.
    if (m_raw > -(qint64(1) << 53) && m_raw < (qint64(1) << 53))
        return double(m_raw) / 10000.0;
    // Through the decimal text so that 0,1000 is exactly the double 0.1.
    const Decimal::Digits d = [this] {
        Decimal::Digits r;
        if (m_raw == 0)
            return r;
        r.negative = m_raw < 0;
        // Negated as unsigned, because the smallest qint64 has no positive counterpart.
        quint64 u = r.negative ? quint64(0) - quint64(m_raw) : quint64(m_raw);
        r.digits = std::to_string(u);
        // Taken before the trailing zeros go, since dropping them doesn't move the point: raw 1000
        // gives exponent 0 and digits "1", which is 0.1.
        r.exponent = int(r.digits.size()) - 4;
        while (!r.digits.empty() && r.digits.back() == '0')
            r.digits.pop_back();
        return r;
    }();
    return Decimal::toDouble(d);
}

QString Currency::toString() const
{
    const bool neg = m_raw < 0;
    quint64 u = neg ? quint64(0) - quint64(m_raw) : quint64(m_raw);
    QString s = QString::number(u / quint64(Scale));
    quint64 frac = u % quint64(Scale);
    if (frac) {
        // Padded to four places before the zeros are cut: raw 10500 leaves 500, which becomes
        // "0500", then "05", and the text is 1,05.
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char(',') + f;
    }
    // The sign is added apart because -0,5 has a whole part of 0, which would lose it.
    return neg ? QLatin1Char('-') + s : s;
}

// Negating the smallest value raises EOverflow.
Currency Currency::operator-() const { return fromRaw(checked(-i128(m_raw))); }
Currency &Currency::operator+=(Currency o) { m_raw = checked(i128(m_raw) + o.m_raw); return *this; }
Currency &Currency::operator-=(Currency o) { m_raw = checked(i128(m_raw) - o.m_raw); return *this; }

Currency operator*(Currency a, Currency b)
{
    // The raw product carries the scale twice, so one is divided out: 15000 x 15000 / 10000 =
    // 22500, or 2,25.
    return Currency::fromRaw(checked(divRound(i128(a.m_raw) * b.m_raw, Currency::Scale)));
}

Currency operator*(Currency a, qint64 n) { return Currency::fromRaw(checked(i128(a.m_raw) * n)); }

Currency operator/(Currency a, Currency b)
{
    if (b.m_raw == 0)
        throw EZeroDivide(QStringLiteral("Division by zero"));
    // Scaled up before dividing to keep four decimals: 1 / 3 is 10000 x 10000 / 30000 = 3333, or
    // 0,3333.
    return Currency::fromRaw(checked(divRound(i128(a.m_raw) * Currency::Scale, b.m_raw)));
}

Currency operator/(Currency a, qint64 n)
{
    if (n == 0)
        throw EZeroDivide(QStringLiteral("Division by zero"));
    // A plain integer divisor has no scale to make up for; 0,0001 / 2 rounds up to 0,0001.
    return Currency::fromRaw(checked(divRound(i128(a.m_raw), n)));
}
