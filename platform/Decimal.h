#pragma once
#include <string>

// Decimal arithmetic on doubles by their decimal value: a double is read as the shortest text
// that reads back to it (2.3 is "2.3", not 2.29999...), so truncating or rounding an amount
// typed or stored as a decimal gives the decimal answer. Never raises: non-finite values pass
// through, huge values (no fraction left at the asked place) come back unchanged.
// truncate() and round() first take the value to 15 significant digits, as the general float
// text shows it, so that the binary noise of a product (2.3 * 100 = 229.99999999999997) does
// not cost a cent: truncate(2.3 * 100, 0) == 230.
namespace Decimal {

// value = (negative ? -1 : 1) * 0.d1d2d3... * 10^exponent, digits without leading or trailing
// zeros; zero has no digits and exponent 0.
struct Digits
{
    bool negative = false;
    std::string digits;
    int exponent = 0;
    bool isZero() const { return digits.empty(); }
};

// Shortest round-trip digits of a finite double (at most 17 significant digits).
Digits shortest(double value);

// The shortest digits rounded half away from zero to at most `significant` digits.
Digits toSignificant(double value, int significant);

// Rounds the digits half away from zero so that at most `decimals` fraction digits remain
// (decimals may be negative: -2 rounds to hundreds).
Digits roundDigits(Digits d, int decimals);
// Drops every fraction digit after `decimals`.
Digits truncDigits(Digits d, int decimals);

// Back to the nearest double (correctly rounded).
double toDouble(const Digits &d);

// The value cut (toward zero) to `decimals` places: truncate(2.3, 2) == 2.3, truncate(-1.239, 2) == -1.23.
double truncate(double value, int decimals);
// The value rounded half away from zero to `decimals` places: round(2.675, 2) == 2.68.
double round(double value, int decimals);

// Digits of a plain decimal text "[-+]ddd[.ddd]" (".5" and "7." allowed, at least one digit);
// false on anything else.
bool parsePlain(const std::string &text, Digits &out);

// Plain decimal text with '.' and no exponent ("-0.00001", "1230"), for logs and parsers.
std::string toPlainString(const Digits &d);

} // namespace Decimal
