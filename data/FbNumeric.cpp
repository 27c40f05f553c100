/*
 * Exact decimal arithmetic on a 64-bit integer and a scale. Currency conversion, comparison and
 * padding after a double is read all go through rescaled, which either fits the result into qint64
 * or raises EDatabaseError. Text is the bridge to and from double, and the parser reports bad
 * input by returning false.
 */
#include "data/FbNumeric.h"
#include "data/FbConnection.h"
#include "platform/Currency.h"
#include "platform/Decimal.h"

#include <cmath>
#include <limits>

namespace {

// Fits qint64 up to n = 18, which covers the difference between two scales in the 0..18 range.
qint64 pow10(int n)
{
    qint64 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

[[noreturn]] void overflow(const QString &what)
{
    throw EDatabaseError(QStringLiteral("Valor numérico fora da faixa: %1").arg(what));
}

} // namespace

QString FbNumeric::toString() const
{
    const bool neg = unscaled < 0;
    // Magnitude as unsigned so that the minimum value has a text too.
    const quint64 mag = neg ? quint64(0) - quint64(unscaled) : quint64(unscaled);
    QString digits = QString::number(mag);
    if (scale > 0) {
        // Pads so that one digit stays before the point: unscaled 5 at scale 2 becomes "005", then
        // "0.05".
        if (digits.size() <= scale)
            digits = QString(scale - digits.size() + 1, QLatin1Char('0')) + digits;
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    }
    return neg ? QLatin1Char('-') + digits : digits;
}

double FbNumeric::toDouble() const
{
    return toString().toDouble();
}

Currency FbNumeric::toCurrency() const
{
    const FbNumeric c = rescaled(4);
    return Currency::fromRaw(c.unscaled);
}

FbNumeric FbNumeric::rescaled(int newScale) const
{
    if (newScale == scale)
        return *this;
    if (newScale > scale) {
        const qint64 f = pow10(newScale - scale);
        qint64 r;
        if (__builtin_mul_overflow(unscaled, f, &r))
            overflow(toString());
        return {r, newScale};
    }
    const qint64 f = pow10(scale - newScale);
    qint64 q = unscaled / f;
    const qint64 rem = unscaled % f;
    // The remainder keeps the sign of the value, so its magnitude decides: -1.25 to one place
    // gives q = -12, rem = -5, and 10 >= 10 moves q to -13.
    if (2 * (rem < 0 ? -rem : rem) >= f)
        q += unscaled < 0 ? -1 : 1;
    return {q, newScale};
}

// Digits gather in value while scale counts those after the separator: "12,5" gives 125 at scale
// 1. A second separator or an overflow returns false, and out is then left untouched.
bool FbNumeric::fromString(const QString &text, FbNumeric &out)
{
    const QString t = text.trimmed();
    int i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        neg = t[i++] == QLatin1Char('-');
    qint64 value = 0;
    int scale = 0;
    bool sep = false;
    int digits = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            if (sep)
                return false;
            sep = true;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        if (__builtin_mul_overflow(value, qint64(10), &value)
            || __builtin_add_overflow(value, qint64(c.unicode() - '0'), &value))
            return false;
        ++digits;
        if (sep)
            ++scale;
    }
    if (digits == 0 || scale > 18)
        return false;
    out = {neg ? -value : value, scale};
    return true;
}

FbNumeric FbNumeric::fromDouble(double value, int scale)
{
    if (!std::isfinite(value))
        overflow(QString::number(value));
    const Decimal::Digits d = Decimal::roundDigits(Decimal::shortest(value), scale);
    FbNumeric n;
    if (!fromString(QString::fromStdString(Decimal::toPlainString(d)), n))
        overflow(QString::number(value, 'g', 17));
    // Text with fewer fraction digits than asked is brought up to the scale: 2.5 at two places
    // becomes 250.
    if (n.scale < scale)
        n = n.rescaled(scale);
    return n;
}

FbNumeric FbNumeric::fromCurrency(const Currency &value)
{
    return {value.raw(), 4};
}

bool operator==(const FbNumeric &a, const FbNumeric &b)
{
    const int s = std::max(a.scale, b.scale);
    try {
        return a.rescaled(s).unscaled == b.rescaled(s).unscaled;
    } catch (const EDatabaseError &) {
        // One side already has the larger scale; if the other cannot be expressed there, the two
        // values differ.
        return false;
    }
}
