/*
 * Puts Delphi string behaviour on top of QString: 1-based positions are first clamped or refused,
 * then lowered by one for Qt. Copy without a count, Pos, Trim and SameText are built on the fuller
 * routines here. Delete and Insert edit the caller's string in place, while the other routines
 * leave their arguments alone.
 */
#include "platform/DelphiStr.h"

#include <algorithm>

QString Copy(const QString &s, int index, int count)
{
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return QString();
    return s.mid(index - 1, count);
}

// The whole length is a large enough count from any start, since mid() stops at the end of the
// text.
QString Copy(const QString &s, int index) { return Copy(s, index, int(s.size())); }

int Pos(const QString &sub, const QString &s) { return PosEx(sub, s, 1); }

int PosEx(const QString &sub, const QString &s, int offset)
{
    // Qt finds an empty string at the starting offset, so the empty sub has to be refused here to
    // give 0.
    if (sub.isEmpty() || offset < 1 || offset > s.size())
        return 0;
    // indexOf answers -1 when nothing is found, and the + 1 turns that into 0.
    return int(s.indexOf(sub, offset - 1)) + 1;
}

void Delete(QString &s, int index, int count)
{
    if (index < 1 || index > s.size() || count <= 0)
        return;
    s.remove(index - 1, count);
}

void Insert(const QString &sub, QString &s, int index)
{
    if (index < 1)
        index = 1;
    // Without this clamp QString::insert would pad the gap past the end with spaces.
    if (index > s.size() + 1)
        index = int(s.size()) + 1;
    s.insert(index - 1, sub);
}

namespace {
// Takes in tab, line breaks and NUL, but not the no-break space (code 160).
bool isTrimmed(QChar c) { return c.unicode() <= ' '; }
} // namespace

QString TrimLeft(const QString &s)
{
    int i = 0;
    while (i < s.size() && isTrimmed(s[i]))
        ++i;
    return s.mid(i);
}

QString TrimRight(const QString &s)
{
    int n = int(s.size());
    while (n > 0 && isTrimmed(s[n - 1]))
        --n;
    return s.left(n);
}

QString Trim(const QString &s) { return TrimLeft(TrimRight(s)); }

QString UpperCase(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return r;
}

QString LowerCase(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return r;
}

QString AnsiUpperCase(const QString &s) { return s.toUpper(); }
QString AnsiLowerCase(const QString &s) { return s.toLower(); }
// Accented letters must match exactly, because UpperCase leaves them alone: "ç" and "Ç" differ
// here.
bool SameText(const QString &a, const QString &b) { return UpperCase(a) == UpperCase(b); }

QString StringOfChar(QChar c, int count) { return count > 0 ? QString(count, c) : QString(); }
QString IntToStr(qint64 value) { return QString::number(value); }

QString IntToHex(quint64 value, int digits)
{
    // The width is a minimum: 255 with 4 digits gives "00FF", with 1 digit still "FF".
    return QStringLiteral("%1").arg(value, std::max(digits, 0), 16, QLatin1Char('0')).toUpper();
}

QString QuotedStr(const QString &s)
{
    QString r = s;
    // Doubling comes before the outer quotes are added, so those stay single: d'água becomes
    // 'd''água'.
    r.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}

QString LeftStr(const QString &s, int count) { return count > 0 ? s.left(count) : QString(); }
QString RightStr(const QString &s, int count) { return count > 0 ? s.right(count) : QString(); }

QString StringReplace(const QString &s, const QString &oldPattern, const QString &newPattern, int flags)
{
    // An empty pattern would match at every position, so the text is returned as it is.
    if (oldPattern.isEmpty())
        return s;
    const Qt::CaseSensitivity cs = (flags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (flags & rfReplaceAll) {
        QString r = s;
        return r.replace(oldPattern, newPattern, cs);
    }
    const qsizetype at = s.indexOf(oldPattern, 0, cs);
    if (at < 0)
        return s;
    QString r = s;
    return r.replace(at, oldPattern.size(), newPattern);
}
