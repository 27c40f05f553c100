/*
 * Converts text between Windows-1252 bytes and Unicode, and decides which of UTF-8 and
 * Windows-1252 a byte sequence holds. Both directions share one table for 0x80..0x9F, the only
 * range where the code page and Unicode differ; other codes up to 0xFF pass through with the same
 * number.
 */
#include "platform/CodePage.h"

#include <QStringDecoder>

namespace CodePage {

namespace {
// 0x80..0x9F; the five unassigned codes map to themselves, as Windows does.
const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

QString fromWindows1252(const QByteArray &bytes)
{
    QString s;
    s.reserve(bytes.size());
    for (char ch : bytes) {
        // Plain char may be signed; without the cast 0x80 would be negative and miss the table. As
        // a uchar it takes entry 0, U+20AC.
        const uchar b = uchar(ch);
        s += (b >= 0x80 && b <= 0x9F) ? QChar(kHigh[b - 0x80]) : QChar(b);
    }
    return s;
}

QByteArray toWindows1252(const QString &text, char replacement)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        // Stays the replacement unless the table has the character. A character outside the basic
        // plane is two QChars and so gives two replacements.
        char b = replacement;
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] == u) {
                b = char(0x80 + i);
                break;
            }
        out += b;
    }
    return out;
}

bool isValidUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of input still awaited.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(bytes);
    Q_UNUSED(s);
    return !dec.hasError();
}

QString decodeAnsiOrUtf8(const QByteArray &bytes, bool *wasUtf8)
{
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    // Tested after the mark is removed, so wasUtf8 speaks of the remaining bytes only; empty input
    // counts as UTF-8.
    const bool utf8 = isValidUtf8(b);
    if (wasUtf8)
        *wasUtf8 = utf8;
    return utf8 ? QString::fromUtf8(b) : fromWindows1252(b);
}

} // namespace CodePage
