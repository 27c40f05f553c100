#include "platform/Decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace Decimal {

namespace {
void stripTrailingZeros(Digits &d)
{
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty()) {
        d.exponent = 0;
        d.negative = false;
    }
}

// Keeps the first `keep` digits, rounding half away from zero by the next one.
Digits roundAt(Digits d, long keep)
{
    if (keep >= long(d.digits.size()))
        return d;
    // The first digit lies at least one place below the rounding digit, so the value is under a
    // tenth of a unit: 0.04 to 0 decimals has keep -1.
    if (keep < 0)
        return Digits{};
    // With keep 0 the first digit still decides: 0.5 to 0 decimals drops the 5, carries, and
    // becomes 1.
    bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        long i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') {
            d.digits[size_t(i)] = '0';
            --i;
        }
        // The carry ran through every kept digit: 0.999 kept to 2 digits turns "99" into "00",
        // then "100" with exponent 1, stripped to "1", which is 1.
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[size_t(i)];
        }
    }
    stripTrailingZeros(d);
    return d;
}
} // namespace

Digits shortest(double value)
{
    Digits d;
    if (!std::isfinite(value) || value == 0.0)
        return d;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    size_t pos = 0;
    if (s[pos] == '-') {
        d.negative = true;
        ++pos;
    }
    size_t e = s.find('e');
    for (size_t i = pos; i < e; ++i)
        if (s[i] != '.')
            d.digits.push_back(s[i]);
    // Scientific text has one digit before the point, Digits has none, hence the + 1: 2.3 prints
    // as 2.3e+00 and is stored as 0.23 * 10^1.
    d.exponent = std::atoi(s.c_str() + e + 1) + 1;
    stripTrailingZeros(d);
    return d;
}

Digits toSignificant(double value, int significant)
{
    return roundAt(shortest(value), significant);
}

Digits roundDigits(Digits d, int decimals)
{
    // The exponent counts the digits before the point, so adding decimals gives the digits to
    // keep: 2.675 has exponent 1, keeps 3 for two decimals, and "2675" becomes "268".
    return roundAt(std::move(d), long(d.exponent) + decimals);
}

Digits truncDigits(Digits d, int decimals)
{
    long keep = long(d.exponent) + decimals;
    if (keep >= long(d.digits.size()))
        return d;
    if (keep <= 0)
        return Digits{};
    d.digits.resize(size_t(keep));
    stripTrailingZeros(d);
    return d;
}

double toDouble(const Digits &d)
{
    if (d.isZero())
        return 0.0;
    std::string s;
    if (d.negative)
        s.push_back('-');
    s += "0.";
    s += d.digits;
    s += 'e';
    s += std::to_string(d.exponent);
    double v = 0.0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars leaves v untouched when out of range, so the exponent's sign separates overflow
    // from underflow.
    if (res.ec == std::errc::result_out_of_range)
        v = d.exponent > 0 ? (d.negative ? -HUGE_VAL : HUGE_VAL) : 0.0;
    return v;
}

double truncate(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    return toDouble(truncDigits(toSignificant(value, 15), decimals));
}

double round(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    return toDouble(roundDigits(toSignificant(value, 15), decimals));
}

bool parsePlain(const std::string &text, Digits &out)
{
    Digits d;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        d.negative = text[i++] == '-';
    bool any = false, point = false;
    int intDigits = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            d.digits.push_back(c);
            if (!point)
                ++intDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (!any)
        return false;
    size_t lead = 0;
    while (lead < d.digits.size() && d.digits[lead] == '0')
        ++lead;
    d.digits.erase(0, lead);
    // For "007.50", 3 integer digits less 2 leading zeros give exponent 1 with digits "75"; ".05"
    // gives 0 - 1 = -1 with "5".
    d.exponent = intDigits - int(lead);
    stripTrailingZeros(d);
    out = d;
    return true;
}

std::string toPlainString(const Digits &d)
{
    if (d.isZero())
        return "0";
    std::string s = d.negative ? "-" : "";
    const long n = long(d.digits.size());
    // Digits "123" show the three shapes: exponent -1 gives 0.0123, 5 gives 12300, 1 gives 1.23.
    if (d.exponent <= 0) {
        s += "0.";
        s.append(size_t(-d.exponent), '0');
        s += d.digits;
    } else if (d.exponent >= n) {
        s += d.digits;
        s.append(size_t(d.exponent - n), '0');
    } else {
        s += d.digits.substr(0, size_t(d.exponent));
        s += '.';
        s += d.digits.substr(size_t(d.exponent));
    }
    return s;
}

} // namespace Decimal
