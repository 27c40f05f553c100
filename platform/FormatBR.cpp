/*
 * Converts numbers, dates and times to and from text under a FormatSettings passed in by the
 * caller, without consulting the process locale. Number output works on a decimal digit string
 * taken from Decimal::toSignificant: FloatToStr lays it out directly, while FormatFloat splits the
 * mask into sections, measures the one that applies, rounds to its places and writes it. On input,
 * the inner helpers and the Try functions report failure with a bool, and the throwing and
 * defaulting forms wrap them. Date output ends in the QDateTime overload of FormatDateTime, which
 * calls itself for composite codes. Shared state is limited to two settings objects and the
 * day-zero date, built on first use and constant afterwards.
 */
#include "platform/FormatBR.h"

#include "platform/Decimal.h"
#include "platform/Exception.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// Fills in just the name lists; separators and patterns come from the member defaults of
// FormatSettings, so a change there reaches both FormatBR() and FormatInvariant().
FormatSettings makeBR()
{
    FormatSettings fs;
    fs.ShortMonthNames = QStringList{"jan", "fev", "mar", "abr", "mai", "jun",
                                     "jul", "ago", "set", "out", "nov", "dez"};
    fs.LongMonthNames = QStringList{"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho",
                                    "agosto", "setembro", "outubro", "novembro", "dezembro"};
    // Sunday must stay first: FormatDateTime indexes with dayOfWeek() % 7, and Qt numbers Monday 1
    // to Sunday 7, so Sunday becomes 0.
    fs.ShortDayNames = QStringList{"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
    fs.LongDayNames = QStringList{"domingo", "segunda-feira", "terça-feira", "quarta-feira",
                                  "quinta-feira", "sexta-feira", "sábado"};
    return fs;
}

QString digitsText(const std::string &s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Day 0 of the date-time scale. It also stands in for a null date on output and carries a time
// that has no date of its own.
const QDate &dayZero()
{
    static const QDate d(1899, 12, 30);
    return d;
}

// ---- FormatFloat ------------------------------------------------------------------------

// Splits a mask into its ';' sections, quotes respected.
QStringList maskSections(const QString &mask)
{
    // The quote characters stay in the section text, because analyse and applySection each track
    // quoting again. An empty mask still gives one empty section, so sections[0] exists for every
    // mask.
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

// Measurements of one mask section, taken before any output because both the rounding and the
// number of digits to place depend on the whole section.
struct MaskInfo
{
    int intPlaces = 0;       // '0' and '#' before the point (or before the exponent)
    int intZeros = 0;        // places from the first '0' on (minimum integer digits)
    int fracPlaces = 0;      // '0' and '#' after the point
    int fracZeros = 0;       // places up to the last '0' after the point
    bool thousands = false;
    bool scientific = false;
    bool expPlus = false;    // "E+": sign always shown
    // Count of '0' after "E+" or "E-", used as the minimum width of the exponent.
    int expDigits = 0;
    // Tells a section with digit places from one holding literals alone or nothing at all.
    bool hasPlaceholder = false;
};

// Walks a section once and counts its places. "#,##0.00" gives intPlaces 4, intZeros 1, fracPlaces
// 2, fracZeros 2 and thousands set; "0.0#" gives fracPlaces 2 but fracZeros 1, so the second
// decimal is optional.
MaskInfo analyse(const QString &sec)
{
    MaskInfo m;
    bool point = false, inExp = false;
    int firstZero = -1;
    QChar quote;
    for (int i = 0; i < sec.size(); ++i) {
        QChar c = sec[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            // Quoted text is literal, so a '0' or ';' inside it must not count as a place.
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (inExp) {
            if (c == QLatin1Char('0'))
                ++m.expDigits;
            else
                inExp = false;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            m.hasPlaceholder = true;
            if (!point) {
                // Remembers where the first '0' stood. Every place from there to the point is
                // mandatory, even a '#' that follows it.
                if (c == QLatin1Char('0') && firstZero < 0)
                    firstZero = m.intPlaces;
                ++m.intPlaces;
            } else {
                ++m.fracPlaces;
                if (c == QLatin1Char('0'))
                    m.fracZeros = m.fracPlaces;
            }
        } else if (c == QLatin1Char('.')) {
            point = true;
        } else if (c == QLatin1Char(',')) {
            if (!point)
                m.thousands = true;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < sec.size() &&
                   (sec[i + 1] == QLatin1Char('+') || sec[i + 1] == QLatin1Char('-')) && !m.scientific) {
            m.scientific = true;
            m.expPlus = sec[i + 1] == QLatin1Char('+');
            inExp = true;
            // Steps over the sign, so that the exponent's zeros are the next characters read.
            ++i;
        }
    }
    // For "#,##0" the first '0' is at index 3 of 4 places, which leaves 4 - 3 = 1 mandatory digit.
    if (firstZero >= 0)
        m.intZeros = m.intPlaces - firstZero;
    return m;
}

// Writes the rounded digits into the section, character by character. The digits in d must already
// be rounded to m.fracPlaces, since surplus decimals would be dropped here without rounding. The
// sign comes from `minus`, not from d.
QString applySection(const QString &sec, const MaskInfo &m, const Decimal::Digits &d, int exp10,
                     bool minus, const FormatSettings &fs)
{
    // Integer and fraction digit strings of the (already rounded) value.
    std::string intDigits, fracDigits;
    {
        // The digits read as 0.DIGITS times ten to the exponent. 12.5 is "125" with exponent 2,
        // giving "12" and "5"; 0.05 is "5" with exponent -1, giving no integer digits and "05";
        // 1200 held as "12" with exponent 4 is filled up to "1200". Zero leaves both strings empty
        // and the padding below supplies its digits.
        const long n = long(d.digits.size());
        if (!d.isZero()) {
            if (d.exponent > 0) {
                intDigits = d.digits.substr(0, size_t(std::min<long>(n, d.exponent)));
                if (d.exponent > n)
                    intDigits.append(size_t(d.exponent - n), '0');
                if (d.exponent < n)
                    fracDigits = d.digits.substr(size_t(d.exponent));
            } else {
                fracDigits = std::string(size_t(-d.exponent), '0') + d.digits;
            }
        }
    }
    // Must precede the computation of `extra`, which counts these zeros as real digits. With "000"
    // the value 5 becomes "005"; with "#" a zero value keeps no integer digit.
    if (long(intDigits.size()) < m.intZeros)
        intDigits.insert(0, size_t(m.intZeros - long(intDigits.size())), '0');
    // Guarantees at least fracPlaces characters, which the indexing in the next loop and in the
    // fraction branch relies on.
    if (long(fracDigits.size()) < m.fracPlaces)
        fracDigits.append(size_t(m.fracPlaces - long(fracDigits.size())), '0');
    // Optional trailing places drop their zeros.
    int fracShown = m.fracPlaces;
    // For 2.5 under "0.0##" the padded "500" shrinks to one shown digit, stopping at fracZeros.
    while (fracShown > m.fracZeros && fracDigits[size_t(fracShown - 1)] == '0')
        --fracShown;

    QString out;
    if (minus)
        out += QLatin1Char('-');
    // Positive when the number is longer than the mask: 1234 under "0" gives 3. Negative when it
    // is shorter: 5 under "###" gives -2, and the first two places print nothing.
    const int extra = int(intDigits.size()) - m.intPlaces;   // digits beyond the placeholders
    int intIndex = 0, fracIndex = 0;
    bool point = false, inExp = false;
    QChar quote;
    // Appends one integer digit, then a separator if a multiple of three digits still follows. In
    // 1234567 the '1' has six after it and the '4' three, giving 1.234.567 in pt-BR; `after > 0`
    // prevents a separator behind the last digit.
    auto putIntDigit = [&](int pos) {
        out += QLatin1Char(intDigits[size_t(pos)]);
        int after = int(intDigits.size()) - 1 - pos;
        if (m.thousands && after > 0 && after % 3 == 0)
            out += fs.ThousandSeparator;
    };
    for (int i = 0; i < sec.size(); ++i) {
        QChar c = sec[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        // The exponent was written in full when the 'E' was met, so its mask zeros are skipped.
        // The first other character ends the exponent and is handled normally below.
        if (inExp) {
            if (c == QLatin1Char('0'))
                continue;
            inExp = false;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!point) {
                // The surplus leading digits all go out at the first integer place, so a number is
                // never cut to the width of its mask: 1234 under "0" writes 123 here and then the
                // 4.
                if (intIndex == 0)
                    for (int k = 0; k < extra; ++k)
                        putIntDigit(k);
                int pos = extra + intIndex;
                if (pos >= 0)
                    putIntDigit(pos);
                ++intIndex;
            } else {
                if (fracIndex < fracShown)
                    out += QLatin1Char(fracDigits[size_t(fracIndex)]);
                ++fracIndex;
            }
        } else if (c == QLatin1Char('.')) {
            // A mask such as ".00" has no integer place to carry the digits, so 12.5 writes its
            // "12" here, ahead of the separator.
            if (!point && intIndex == 0)
                for (int k = 0; k < extra; ++k)
                    putIntDigit(k);
            // The separator depends on a decimal being shown, so 3 under "0.##" is "3" and not
            // "3,".
            if (!point && fracShown > 0)
                out += fs.DecimalSeparator;
            point = true;
        } else if (c == QLatin1Char(',')) {
            // grouping flag, not shown
        } else if (m.scientific && (c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < sec.size() &&
                   (sec[i + 1] == QLatin1Char('+') || sec[i + 1] == QLatin1Char('-'))) {
            // Covers an exponent mask with neither an integer place nor a point before the 'E',
            // where no earlier branch has written the digits.
            if (!point && m.intPlaces == 0 && extra > 0)
                for (int k = 0; k < extra; ++k)
                    putIntDigit(k);
            point = true;
            out += c;
            if (exp10 < 0)
                out += QLatin1Char('-');
            else if (m.expPlus)
                out += QLatin1Char('+');
            // expDigits is a minimum width: 3 under "E+00" gives "03", while a longer exponent is
            // written whole.
            out += QStringLiteral("%1").arg(std::abs(exp10), m.expDigits, 10, QLatin1Char('0'));
            inExp = true;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// ---- parsing helpers ----------------------------------------------------------------------

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Common reader of the 32-bit and 64-bit integer forms. Blanks are skipped at the front only; a
// trailing blank fails as a non-digit. `value` is written on success alone. hexWrap32 selects the
// width at which an unsigned hexadecimal pattern folds into a negative number.
bool parseInt64(const QString &text, qint64 &value, qint64 lo, qint64 hi, bool hexWrap32)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && isBlank(text[i]))
        ++i;
    bool neg = false;
    // The sign comes before the base prefix, so "-$10" reads as -16.
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        neg = text[i++] == QLatin1Char('-');
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Rejects empty text, a lone sign and a bare "$" or "0x".
    if (i >= n)
        return false;
    // 128 bits let the magnitude of the lowest qint64, one more than the highest positive value,
    // be read before the sign is applied.
    unsigned __int128 acc = 0;
    for (; i < n; ++i) {
        int v = QChar(text[i]).digitValue();
        ushort u = text[i].unicode();
        // digitValue() also recognises decimal digits of other scripts; this limits the text to
        // ASCII.
        if (u > 127)
            return false;
        if (base == 16 && v < 0) {
            if (u >= 'a' && u <= 'f')
                v = u - 'a' + 10;
            else if (u >= 'A' && u <= 'F')
                v = u - 'A' + 10;
        }
        if (v < 0 || v >= base)
            return false;
        acc = acc * unsigned(base) + unsigned(v);
        // Stops long input well before the accumulator could wrap. 2^80 is far above either
        // caller's range, so no acceptable number is lost, and leading zeros remain harmless.
        if (acc > ((unsigned __int128)1 << 80))
            return false;
    }
    __int128 s = neg ? -(__int128)acc : (__int128)acc;
    // With the wrap "$80000000" becomes -2147483648. A pattern wider than 32 bits is left as it is
    // and fails the range check, and an explicit minus turns the folding off.
    if (base == 16 && hexWrap32 && !neg && acc <= 0xFFFFFFFFu)
        s = qint32(quint32(acc));   // "$FFFFFFFF" is -1, as the old code read it
    // The 64-bit counterpart: "$FFFFFFFFFFFFFFFF" is -1, while "$FFFFFFFF" stays 4294967295.
    if (base == 16 && !hexWrap32 && !neg && acc <= 0xFFFFFFFFFFFFFFFFull)
        s = qint64(quint64(acc));
    if (s < lo || s > hi)
        return false;
    value = qint64(s);
    return true;
}

// Reads "d/m[/y]" at pos; advances pos past it.
bool scanDate(const QString &t, int &pos, QDate &out, const FormatSettings &fs)
{
    // Order is fixed as day, month, year, whatever ShortDateFormat says; of the settings, the
    // separator and the century window matter here.
    int vals[3] = {0, 0, 0};
    int lens[3] = {0, 0, 0};
    int count = 0;
    int i = pos;
    while (i < t.size() && isBlank(t[i]))
        ++i;
    while (count < 3) {
        int start = i;
        int v = 0;
        // At most four digits per part. A fifth one stays unread at pos, and the caller's check of
        // the remaining text rejects it.
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9') && i - start < 4) {
            v = v * 10 + (t[i].unicode() - '0');
            ++i;
        }
        // Also refuses a dangling separator: "15/3/" consumes the second '/' and then finds no
        // digits.
        if (i == start)
            return false;
        vals[count] = v;
        lens[count] = i - start;
        ++count;
        if (count < 3 && i < t.size() && t[i] == fs.DateSeparator)
            ++i;
        else
            break;
    }
    if (count < 2)
        return false;
    int day = vals[0], month = vals[1], year;
    if (count == 3) {
        year = vals[2];
        // The number of digits typed decides, not the value, so "0024" is the year 24. With the
        // current year 2025 and a window of 50, base is 1975: "80" becomes 1980, while "24"
        // becomes 1924, lies below base and moves to 2024. A window of 0 keeps the current
        // century.
        if (lens[2] <= 2) {
            const int now = QDate::currentDate().year();
            int base = now - fs.TwoDigitYearCenturyWindow;
            year += base / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && year < base)
                year += 100;
        }
    } else {
        year = QDate::currentDate().year();
    }
    // QDate does the calendar check, so 31/2 fails, and "29/2" without a year passes only when the
    // current year is a leap year.
    QDate d(year, month, day);
    if (!d.isValid() || year < 1)
        return false;
    out = d;
    pos = i;
    return true;
}

// Time counterpart of scanDate: hours and minutes are required, seconds optional, and pos and out
// change only on success.
bool scanTime(const QString &t, int &pos, QTime &out, const FormatSettings &fs)
{
    int i = pos;
    while (i < t.size() && isBlank(t[i]))
        ++i;
    int parts[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
        int start = i, v = 0;
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9') && i - start < 2) {
            v = v * 10 + (t[i].unicode() - '0');
            ++i;
        }
        if (i == start)
            return false;
        parts[count++] = v;
        if (count < 3 && i < t.size() && t[i] == fs.TimeSeparator)
            ++i;
        else
            break;
    }
    if (count < 2)
        return false;
    int ms = 0;
    // A fraction is accepted after seconds only, behind a '.' or the settings' decimal separator.
    if (count == 3 && i < t.size() && (t[i] == QLatin1Char('.') || t[i] == fs.DecimalSeparator)) {
        ++i;
        int start = i;
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9') && i - start < 3) {
            ms = ms * 10 + (t[i].unicode() - '0');
            ++i;
        }
        if (i == start)
            return false;
        // Scales a short fraction to milliseconds: ".5" reads 5 and becomes 500, ".25" becomes
        // 250.
        for (int k = i - start; k < 3; ++k)
            ms *= 10;
    }
    QTime tm(parts[0], parts[1], parts[2], ms);
    if (!tm.isValid())
        return false;
    out = tm;
    pos = i;
    return true;
}

// The scanners stop at the first character they cannot use, so callers need this to refuse
// trailing text. It is also true when pos is at the end.
bool onlyBlanksFrom(const QString &t, int pos)
{
    for (int i = pos; i < t.size(); ++i)
        if (!isBlank(t[i]))
            return false;
    return true;
}

// Zero-fills to a minimum width; a longer number is not cut.
QString pad(int v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

} // namespace

const FormatSettings &FormatBR()
{
    static const FormatSettings fs = makeBR();
    return fs;
}

const FormatSettings &FormatInvariant()
{
    // Starts from the pt-BR set and swaps two separators, so month and day names stay Portuguese.
    static const FormatSettings fs = [] {
        FormatSettings f = makeBR();
        f.DecimalSeparator = QLatin1Char('.');
        f.ThousandSeparator = QLatin1Char(',');
        return f;
    }();
    return fs;
}

// ---- numbers ----------------------------------------------------------------------------

QString FloatToStr(double value, const FormatSettings &fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Nothing below trims zeros, so the layout relies on digits arriving without trailing ones.
    const Decimal::Digits d = Decimal::toSignificant(value, 15);
    if (d.isZero())
        return QStringLiteral("0");
    QString s = d.negative ? QStringLiteral("-") : QString();
    const int n = int(d.digits.size());
    // The exponent counts digits before the point, one more than the scientific exponent, hence
    // the `- 1` below: 1e15 has exponent 16 and prints "1E15". 0.0001 has exponent -3 and is the
    // last magnitude shown in plain form.
    if (d.exponent > 15 || d.exponent < -3) {
        s += QLatin1Char(d.digits[0]);
        if (n > 1)
            s += fs.DecimalSeparator + digitsText(d.digits.substr(1));
        s += QLatin1Char('E') + QString::number(d.exponent - 1);
    } else if (d.exponent <= 0) {
        // The zeros between the point and the first digit number -exponent: none for 0.5, three
        // for 0.0001.
        s += QLatin1Char('0') + QString(fs.DecimalSeparator) + QString(-d.exponent, QLatin1Char('0')) + digitsText(d.digits);
    } else if (d.exponent >= n) {
        s += digitsText(d.digits) + QString(d.exponent - n, QLatin1Char('0'));
    } else {
        // 10.5 is "105" with exponent 2, split into "10" and "5".
        s += digitsText(d.digits.substr(0, size_t(d.exponent))) + fs.DecimalSeparator +
             digitsText(d.digits.substr(size_t(d.exponent)));
    }
    return s;
}

QString FormatFloat(const QString &mask, double value, const FormatSettings &fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const QStringList sections = maskSections(mask);
    // Rounds the magnitude to what one section can show; the sign is decided separately by the
    // caller. It runs again whenever another section is chosen, since that section may have a
    // different number of decimals.
    auto round = [](const MaskInfo &m, double v, int &exp10) {
        // 15 significant digits first, as the general text: 1.15 * 3 (3.4499999999999997) is 3,45.
        Decimal::Digits d = Decimal::toSignificant(v, 15);
        d.negative = false;
        exp10 = 0;
        if (m.scientific && !d.isZero()) {
            // Puts as many digits before the point as the mask has integer places, at least one.
            // For 1234.5 under "0.00E+00", three significant digits give "123" with exponent 4;
            // exp10 becomes 3 and the text is "1,23E+03".
            const int lead = std::max(1, m.intPlaces);
            d = Decimal::toSignificant(std::fabs(v), lead + m.fracPlaces);
            exp10 = d.exponent - lead;
            d.exponent = lead;
            return d;
        }
        return Decimal::roundDigits(d, m.fracPlaces);
    };
    QString sec = sections[0];
    MaskInfo m = analyse(sec);
    // An empty or blank first section means general format. A section with literals but no places
    // goes on and prints its literals.
    if (!m.hasPlaceholder && sec.trimmed().isEmpty())
        return FloatToStr(value, fs);
    int exp10 = 0;
    Decimal::Digits d = round(m, value, exp10);
    // Tested after rounding, so -0.001 under "0.00" is "0,00" without a minus and can still take
    // the zero section.
    bool minus = value < 0 && !d.isZero();
    if (minus && sections.size() > 1 && !sections[1].isEmpty()) {
        sec = sections[1];
        m = analyse(sec);
        d = round(m, value, exp10);
        // A negative section supplies its own sign or brackets, so none is added automatically.
        minus = false;
    }
    // Comes after the negative choice because a value may round to zero only under that section's
    // decimals. An empty third section leaves the section already chosen in force.
    if (d.isZero() && sections.size() > 2 && !sections[2].isEmpty()) {
        sec = sections[2];
        m = analyse(sec);
        d = round(m, 0.0, exp10);
        minus = false;
    }
    return applySection(sec, m, d, exp10, minus, fs);
}

// Rewrites the text into the point-decimal form std::from_chars reads, validating each character
// on the way. A thousands separator ends the digit loop and fails the text, so "1.234,5" is
// refused under pt-BR. `value` is untouched on failure.
bool TryStrToFloat(const QString &text, double &value, const FormatSettings &fs)
{
    const QString t = text.trimmed();
    std::string s;
    s.reserve(size_t(t.size()));
    int i = 0;
    const int n = int(t.size());
    if (i < n && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        s.push_back(char(t[i++].unicode()));
    bool digits = false, sep = false;
    for (; i < n; ++i) {
        QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            s.push_back(char(c.unicode()));
            digits = true;
        } else if (c == fs.DecimalSeparator && !sep) {
            s.push_back('.');
            sep = true;
        } else {
            break;
        }
    }
    // Refuses a lone sign or separator, which the fix-ups further down would otherwise have to
    // deal with.
    if (!digits)
        return false;
    int expValue = 0;
    if (i < n && (t[i] == QLatin1Char('E') || t[i] == QLatin1Char('e'))) {
        s.push_back('e');
        ++i;
        if (i < n && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
            s.push_back(char(t[i++].unicode()));
        bool expDigits = false;
        for (; i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); ++i) {
            s.push_back(char(t[i].unicode()));
            expDigits = true;
            if (expValue < 100000)
                expValue = expValue * 10 + (t[i].unicode() - '0');
        }
        if (!expDigits)
            return false;
    }
    // Anything left after the number or its exponent makes the whole text invalid.
    if (i != n)
        return false;
    if (s.size() >= 2 && s[s.size() - 1] == '.')
        s.pop_back();   // "7," reads as 7
    else if (s.find(".e") != std::string::npos)
        s.erase(s.find(".e"), 1);
    // Gives a bare fraction its leading zero, behind the sign if there is one: ",5" becomes "0.5"
    // and "-,5" becomes "-0.5".
    if (!s.empty() && (s[0] == '.' || ((s[0] == '-' || s[0] == '+') && s.size() > 1 && s[1] == '.')))
        s.insert(s[0] == '.' ? 0 : 1, "0");
    const char *b = s.data();
    // std::from_chars accepts a leading minus but not a plus.
    if (*b == '+')
        ++b;
    double v = 0;
    auto res = std::from_chars(b, s.data() + s.size(), v);
    if (res.ptr != s.data() + s.size())
        return false;
    // from_chars uses this one code for both too large and too small, so the sign of the exponent
    // has to tell them apart.
    if (res.ec == std::errc::result_out_of_range) {
        // Below the smallest double is zero; above the largest is an error.
        const size_t e = s.find('e');
        if (e == std::string::npos || s[e + 1] != '-')
            return false;
        v = 0.0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    value = v;
    return true;
}

double StrToFloat(const QString &text, const FormatSettings &fs)
{
    double v = 0;
    // The message quotes the text as received, before trimming.
    if (!TryStrToFloat(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

double StrToFloatDef(const QString &text, double def, const FormatSettings &fs)
{
    double v = 0;
    return TryStrToFloat(text, v, fs) ? v : def;
}

bool TryStrToInt(const QString &text, int &value)
{
    qint64 v = 0;
    // The int limits are applied inside parseInt64, so the narrowing below cannot lose bits.
    if (!parseInt64(text, v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), true))
        return false;
    value = int(v);
    return true;
}

bool TryStrToInt64(const QString &text, qint64 &value)
{
    return parseInt64(text, value, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), false);
}

int StrToInt(const QString &text)
{
    int v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

qint64 StrToInt64(const QString &text)
{
    qint64 v = 0;
    if (!TryStrToInt64(text, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

int StrToIntDef(const QString &text, int def)
{
    int v = 0;
    // Out-of-range text yields the default just as malformed text does.
    return TryStrToInt(text, v) ? v : def;
}

qint64 StrToInt64Def(const QString &text, qint64 def)
{
    qint64 v = 0;
    return TryStrToInt64(text, v) ? v : def;
}

// ---- dates ------------------------------------------------------------------------------

QString DateToStr(const QDate &date, const FormatSettings &fs)
{
    return FormatDateTime(fs.ShortDateFormat, date, fs);
}

QString TimeToStr(const QTime &time, const FormatSettings &fs)
{
    // The date is a mere carrier for the time pattern; an invalid time is shown as midnight.
    return FormatDateTime(fs.LongTimeFormat, QDateTime(dayZero(), time.isValid() ? time : QTime(0, 0)), fs);
}

QString DateTimeToStr(const QDateTime &value, const FormatSettings &fs)
{
    return FormatDateTime(QStringLiteral("c"), value, fs);
}

QString FormatDateTime(const QString &pattern, const QDate &value, const FormatSettings &fs)
{
    // An invalid date travels on as a null QDateTime, which the main overload shows as day zero.
    return FormatDateTime(pattern, value.isValid() ? QDateTime(value, QTime(0, 0)) : QDateTime(), fs);
}

// Reads the pattern as runs of one letter, ignoring case, where the run length selects the form.
// Composite codes (ddddd, dddddd, t, c) call back in with a pattern, mostly from the settings;
// those settings patterns must not contain the code that expands to them, or the recursion would
// not end.
QString FormatDateTime(const QString &pattern, const QDateTime &value, const FormatSettings &fs)
{
    const QDate date = value.isValid() ? value.date() : dayZero();
    const QTime time = value.isValid() ? value.time() : QTime(0, 0);
    QString out;
    // Last format letter handled. Separators, quoted text and unknown letters leave it alone, so
    // in "hh:mm" the 'H' is still remembered when "mm" is reached.
    QChar prevLetter;
    const int n = int(pattern.size());
    int i = 0;
    while (i < n) {
        QChar c = pattern[i];
        // Copies up to the matching quote without the quotes themselves. An unclosed quote takes
        // the rest of the pattern.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n && pattern[j] != c)
                out += pattern[j++];
            i = j + 1;
            continue;
        }
        const QChar u = c.toUpper();
        int run = 1;
        while (i + run < n && pattern[i + run].toUpper() == u)
            ++run;
        if (u == QLatin1Char('D')) {
            if (run == 1)
                out += QString::number(date.day());
            else if (run == 2)
                out += pad(date.day(), 2);
            else if (run == 3)
                out += fs.ShortDayNames.value(date.dayOfWeek() % 7);
            else if (run == 4)
                out += fs.LongDayNames.value(date.dayOfWeek() % 7);
            else if (run == 5)
                out += FormatDateTime(fs.ShortDateFormat, QDateTime(date, QTime(0, 0)), fs);
            else
                out += FormatDateTime(QStringLiteral("dddd, d' de 'mmmm' de 'yyyy"), QDateTime(date, QTime(0, 0)), fs);
        } else if (u == QLatin1Char('M')) {
            // In "dd/mm hh:mm" the first "mm" follows 'D' and is the month, the second follows 'H'
            // and is the minutes. Three or more letters are a month name even after an hour.
            if (prevLetter == QLatin1Char('H') && run <= 2) {
                out += run == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
            } else if (run == 1) {
                out += QString::number(date.month());
            } else if (run == 2) {
                out += pad(date.month(), 2);
            } else if (run == 3) {
                out += fs.ShortMonthNames.value(date.month() - 1);
            } else {
                out += fs.LongMonthNames.value(date.month() - 1);
            }
        } else if (u == QLatin1Char('Y')) {
            out += run <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
        } else if (u == QLatin1Char('H')) {
            out += run == 1 ? QString::number(time.hour()) : pad(time.hour(), 2);
        } else if (u == QLatin1Char('N')) {
            out += run == 1 ? QString::number(time.minute()) : pad(time.minute(), 2);
        } else if (u == QLatin1Char('S')) {
            out += run == 1 ? QString::number(time.second()) : pad(time.second(), 2);
        } else if (u == QLatin1Char('Z')) {
            out += run < 3 ? QString::number(time.msec()) : pad(time.msec(), 3);
        } else if (u == QLatin1Char('T')) {
            out += FormatDateTime(run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, QDateTime(date, time), fs);
        } else if (u == QLatin1Char('C')) {
            // The value itself: the same date and time, without building a local moment twice.
            out += FormatDateTime(fs.ShortDateFormat, value, fs);
            // The comparison includes milliseconds, so a time of 00:00:00.500 is still written, as
            // 00:00:00.
            if (time != QTime(0, 0))
                out += QLatin1Char(' ') + FormatDateTime(fs.LongTimeFormat, value, fs);
        } else if (c == QLatin1Char('/')) {
            out += QString(fs.DateSeparator).repeated(run);
        } else if (c == QLatin1Char(':')) {
            out += QString(fs.TimeSeparator).repeated(run);
        } else {
            // An unknown run is copied as typed, and `continue` keeps it from replacing
            // prevLetter.
            out += pattern.mid(i, run);
            i += run;
            continue;
        }
        if (u.isLetter())
            prevLetter = u;
        i += run;
    }
    return out;
}

bool TryStrToDate(const QString &text, QDate &value, const FormatSettings &fs)
{
    int pos = 0;
    QDate d;
    // The date must fill the text apart from blanks, so a date followed by a time is refused here.
    if (!scanDate(text, pos, d, fs) || !onlyBlanksFrom(text, pos))
        return false;
    value = d;
    return true;
}

QDate StrToDate(const QString &text, const FormatSettings &fs)
{
    QDate d;
    if (!TryStrToDate(text, d, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return d;
}

QTime StrToTime(const QString &text, const FormatSettings &fs)
{
    int pos = 0;
    QTime t;
    if (!scanTime(text, pos, t, fs) || !onlyBlanksFrom(text, pos))
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    return t;
}

bool TryStrToDateTime(const QString &text, QDateTime &value, const FormatSettings &fs)
{
    int pos = 0;
    QDate d;
    QTime t(0, 0);
    // The date is tried first. "10:30" fails there because ':' is not the date separator, and is
    // then read as a time on day zero; a date with only blanks after it keeps midnight.
    if (scanDate(text, pos, d, fs)) {
        if (!onlyBlanksFrom(text, pos)) {
            // The time must be set off from the date by at least one blank.
            if (pos >= text.size() || !isBlank(text[pos]) || !scanTime(text, pos, t, fs) || !onlyBlanksFrom(text, pos))
                return false;
        }
    } else {
        pos = 0;
        if (!scanTime(text, pos, t, fs) || !onlyBlanksFrom(text, pos))
            return false;
        d = dayZero();
    }
    value = QDateTime(d, t);
    return true;
}

QDateTime StrToDateTime(const QString &text, const FormatSettings &fs)
{
    QDateTime v;
    if (!TryStrToDateTime(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return v;
}

double DateTimeToDouble(const QDateTime &value)
{
    if (!value.isValid())
        return 0.0;
    // Whole days carry the sign and the time adds to the magnitude: 31/12/1899 12:00 is 1.5, and
    // 29/12/1899 06:00 is -1.25, not -0.75. Plain subtraction of two such doubles is therefore not
    // elapsed time when one is negative.
    const double days = double(dayZero().daysTo(value.date()));
    const double frac = value.time().msecsSinceStartOfDay() / 86400000.0;
    return days >= 0 ? days + frac : days - frac;
}

QDateTime DoubleToDateTime(double value)
{
    // The date-time range: 01/01/0001 to 31/12/9999 (beyond it the day count overflows).
    if (!std::isfinite(value) || value < -693594.0 || value >= 2958466.0)
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time value").arg(value, 0, 'g', 17));
    // Truncation toward zero undoes that layout: -1.25 splits into day -1 and 0.25, which is
    // 21600000 ms or 06:00 on 29/12/1899.
    double whole = std::trunc(value);
    qint64 ms = qint64(std::llround(std::fabs(value - whole) * 86400000.0));
    // Rounding to the millisecond can reach a full day, which QTime cannot hold: 1.999999999999
    // rounds to 86400000 ms and becomes day 2 at 00:00.
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += value >= 0 ? 1 : -1;
    }
    return QDateTime(dayZero().addDays(qint64(whole)), QTime::fromMSecsSinceStartOfDay(int(ms)));
}
