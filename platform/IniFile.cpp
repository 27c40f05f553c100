#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <QFile>
#include <QSaveFile>
#include <atomic>
#include <vector>

// The file as lines, with what is needed to write it back the way it was.
struct IniFileDoc
{
    QStringList lines;
    QString eol = QStringLiteral("\r\n");
    bool finalEol = true;
    bool utf8 = true;
    bool bom = false;
    bool unreadable = false;   // the file is there but could not be read
};

namespace {

using Doc = IniFileDoc;

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString trimBlanks(const QString &s)
{
    int b = 0, e = int(s.size());
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

std::atomic<quint64> g_leituras{0};

Doc load(const QString &fileName)
{
    ++g_leituras;
    Doc doc;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        doc.unreadable = f.exists();
        return doc;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        doc.unreadable = true;
        return doc;
    }
    doc.bom = bytes.startsWith("\xEF\xBB\xBF");
    QString text = CodePage::decodeAnsiOrUtf8(bytes, &doc.utf8);
    if (text.isEmpty())
        return doc;
    doc.eol = text.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    doc.finalEol = text.endsWith(QLatin1Char('\n'));
    if (doc.finalEol)
        text.chop(1);
    doc.lines = text.split(QLatin1Char('\n'));
    for (QString &l : doc.lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return doc;
}

// A write goes over what was read: a file that could not be read is never replaced by the few
// keys of this write.
Doc loadForWrite(const QString &fileName)
{
    Doc doc = load(fileName);
    if (doc.unreadable)
        throw EInOutError(QStringLiteral("Não foi possível ler o arquivo %1: a gravação foi recusada para não "
                                         "perder o seu conteúdo.").arg(fileName));
    return doc;
}

QByteArray encode(Doc &doc, const QString &text)
{
    if (!doc.utf8) {
        // The next read guesses the code page again: ANSI bytes that would read back as other
        // text (they form UTF-8 once the line with the only invalid byte is gone, or a value
        // has a character ANSI lacks) go out as UTF-8, every value the same text.
        const QByteArray ansi = CodePage::toWindows1252(text);
        if (CodePage::decodeAnsiOrUtf8(ansi) == text)
            return ansi;
        doc.utf8 = true;
        doc.bom = false;
    }
    QByteArray bytes = text.toUtf8();
    if (doc.bom)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

void save(const QString &fileName, Doc doc, bool privado)
{
    QString text = doc.lines.join(doc.eol);
    if (doc.finalEol && !doc.lines.isEmpty())
        text += doc.eol;
    const QByteArray bytes = encode(doc, text);
    QSaveFile f(fileName);
    const bool novo = !QFile::exists(fileName);
    bool ok = f.open(QIODevice::WriteOnly);
    // A new file holding secrets is readable by its owner only before its first byte; an
    // existing one keeps the mode it has.
    if (ok && novo && privado)
        ok = f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!ok || f.write(bytes) != bytes.size() || !f.commit())
        throw EInOutError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(fileName, f.errorString()));
}

// Section name of a header line, or a null string when the line is no header.
QString headerName(const QString &line)
{
    const QString t = trimBlanks(line);
    if (!t.startsWith(QLatin1Char('[')))
        return QString();
    int close = int(t.indexOf(QLatin1Char(']')));
    QString name = close < 0 ? t.mid(1) : t.mid(1, close - 1);
    name = trimBlanks(name);
    return name.isNull() ? QStringLiteral("") : name;
}

bool isComment(const QString &line)
{
    const QString t = trimBlanks(line);
    return t.startsWith(QLatin1Char(';'));
}

// Key of a key line ("key=value"), or a null string.
QString keyOf(const QString &line)
{
    if (isComment(line) || !headerName(line).isNull())
        return QString();
    const int eq = int(line.indexOf(QLatin1Char('=')));
    if (eq < 0)
        return QString();
    const QString k = trimBlanks(line.left(eq));
    return k.isEmpty() ? QString() : k;
}

QString valueOf(const QString &line)
{
    QString v = trimBlanks(line.mid(line.indexOf(QLatin1Char('=')) + 1));
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

int findSection(const Doc &doc, const QString &section)
{
    for (int i = 0; i < doc.lines.size(); ++i) {
        const QString h = headerName(doc.lines[i]);
        if (!h.isNull() && same(h, trimBlanks(section)))
            return i;
    }
    return -1;
}

int sectionEnd(const Doc &doc, int header)
{
    int i = header + 1;
    while (i < doc.lines.size() && headerName(doc.lines[i]).isNull())
        ++i;
    return i;
}

int findKey(const Doc &doc, int header, const QString &ident)
{
    const QString key = trimBlanks(ident);
    const int end = sectionEnd(doc, header);
    for (int i = header + 1; i < end; ++i)
        if (same(keyOf(doc.lines[i]), key))
            return i;
    return -1;
}

// A value with line breaks would break the file into bogus lines: they are written as blanks.
QString oneLine(QString v)
{
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

} // namespace

struct IniFile::Lote
{
    Doc doc;
    bool mudou = false;
};

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

namespace {
// The file as it is now: the update's copy, or the disk.
Doc atual(const QString &fileName, const Doc *lote) { return lote ? *lote : load(fileName); }
} // namespace

void IniFile::BeginUpdate()
{
    auto lote = std::make_shared<Lote>();
    lote->doc = loadForWrite(m_fileName);
    m_lote = std::move(lote);
}

bool IniFile::EndUpdate()
{
    if (!m_lote)
        return false;
    const std::shared_ptr<Lote> lote = std::move(m_lote);
    m_lote.reset();
    if (lote->mudou)
        save(m_fileName, lote->doc, m_privado);
    return lote->mudou;
}

QString IniFile::ReadString(const QString &section, const QString &ident, const QString &def) const
{
    const Doc doc = atual(m_fileName, m_lote ? &m_lote->doc : nullptr);
    const int h = findSection(doc, section);
    if (h < 0)
        return def;
    const int k = findKey(doc, h, ident);
    return k < 0 ? def : valueOf(doc.lines[k]);
}

int IniFile::ReadInteger(const QString &section, const QString &ident, int def) const
{
    const QString s = ReadString(section, ident, QString());
    return s.isEmpty() ? def : StrToIntDef(s, def);
}

bool IniFile::ReadBool(const QString &section, const QString &ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString &section, const QString &ident, double def) const
{
    const QString s = ReadString(section, ident, QString());
    return s.isEmpty() ? def : StrToFloatDef(s, def);
}

QDate IniFile::ReadDate(const QString &section, const QString &ident, const QDate &def) const
{
    QDate d;
    return TryStrToDate(ReadString(section, ident, QString()), d) ? d : def;
}

QDateTime IniFile::ReadDateTime(const QString &section, const QString &ident, const QDateTime &def) const
{
    QDateTime d;
    return TryStrToDateTime(ReadString(section, ident, QString()), d) ? d : def;
}

QTime IniFile::ReadTime(const QString &section, const QString &ident, const QTime &def) const
{
    try {
        return StrToTime(ReadString(section, ident, QString()));
    } catch (const EConvertError &) {
        return def;
    }
}

void IniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    Doc doc = m_lote ? m_lote->doc : loadForWrite(m_fileName);
    const QStringList antes = doc.lines;
    const QString line = trimBlanks(ident) + QLatin1Char('=') + oneLine(value);
    const int h = findSection(doc, section);
    if (h < 0) {
        doc.lines << QLatin1Char('[') + trimBlanks(section) + QLatin1Char(']') << line;
        doc.finalEol = true;
    } else {
        const int k = findKey(doc, h, ident);
        if (k >= 0) {
            // The key keeps the spelling the user gave it.
            const QString &old = doc.lines[k];
            // The value a reader gets is already this one: the file stays as it is.
            if (valueOf(old) == oneLine(value))
                return;
            // Blanks and tabs only, as the reader strips them: any other space is part of the key.
            doc.lines[k] = trimBlanks(old.left(old.indexOf(QLatin1Char('=')))) + QLatin1Char('=') + oneLine(value);
        } else {
            // After the section's last key: blank lines and comments before the next header
            // belong to that header.
            int at = h + 1;
            const int end = sectionEnd(doc, h);
            for (int i = h + 1; i < end; ++i)
                if (!keyOf(doc.lines[i]).isNull())
                    at = i + 1;
            doc.lines.insert(at, line);
            if (at == doc.lines.size() - 1)
                doc.finalEol = true;
        }
    }
    // The same value already there: the file stays as it is.
    if (doc.lines == antes)
        return;
    grava(doc);
}

void IniFile::grava(const IniFileDoc &doc)
{
    if (m_lote) {
        m_lote->doc = doc;
        m_lote->mudou = true;
        return;
    }
    save(m_fileName, doc, m_privado);
}

void IniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteFloat(const QString &section, const QString &ident, double value)
{
    WriteString(section, ident, FloatToStr(value));
}

void IniFile::WriteDate(const QString &section, const QString &ident, const QDate &value)
{
    WriteString(section, ident, DateToStr(value));
}

void IniFile::WriteDateTime(const QString &section, const QString &ident, const QDateTime &value)
{
    WriteString(section, ident, DateTimeToStr(value));
}

void IniFile::WriteTime(const QString &section, const QString &ident, const QTime &value)
{
    WriteString(section, ident, TimeToStr(value));
}

bool IniFile::SectionExists(const QString &section) const
{
    return findSection(atual(m_fileName, m_lote ? &m_lote->doc : nullptr), section) >= 0;
}

bool IniFile::ValueExists(const QString &section, const QString &ident) const
{
    const Doc doc = atual(m_fileName, m_lote ? &m_lote->doc : nullptr);
    const int h = findSection(doc, section);
    return h >= 0 && findKey(doc, h, ident) >= 0;
}

QStringList IniFile::ReadSection(const QString &section) const
{
    return LeSecao(section).Chaves();
}

IniSecao IniFile::LeSecao(const QString &section) const
{
    IniSecao s;
    const Doc doc = atual(m_fileName, m_lote ? &m_lote->doc : nullptr);
    const int h = findSection(doc, section);
    if (h < 0)
        return s;
    s.m_existe = true;
    const int end = sectionEnd(doc, h);
    for (int i = h + 1; i < end; ++i) {
        const QString k = keyOf(doc.lines[i]);
        if (k.isNull())
            continue;
        const QString dobrada = k.toCaseFolded();
        if (s.m_valores.contains(dobrada))
            continue;
        s.m_valores.insert(dobrada, valueOf(doc.lines[i]));
        s.m_chaves << k;
    }
    return s;
}

QString IniSecao::ReadString(const QString &ident, const QString &def) const
{
    const auto it = m_valores.constFind(trimBlanks(ident).toCaseFolded());
    return it == m_valores.constEnd() ? def : *it;
}

quint64 IniFile::LeiturasDoDisco()
{
    return g_leituras.load();
}

QStringList IniFile::ReadSections() const
{
    QStringList out;
    const Doc doc = atual(m_fileName, m_lote ? &m_lote->doc : nullptr);
    for (const QString &l : doc.lines) {
        const QString h = headerName(l);
        if (h.isNull())
            continue;
        bool dup = false;
        for (const QString &seen : out)
            dup = dup || same(seen, h);
        if (!dup)
            out << h;
    }
    return out;
}

QStringList IniFile::ReadSectionValues(const QString &section) const
{
    QStringList out;
    const IniSecao s = LeSecao(section);
    for (const QString &k : s.Chaves())
        out << k + QLatin1Char('=') + s.ReadString(k, QString());
    return out;
}

void IniFile::EraseSection(const QString &section)
{
    Doc doc = m_lote ? m_lote->doc : loadForWrite(m_fileName);
    bool changed = false;
    for (int h = findSection(doc, section); h >= 0; h = findSection(doc, section)) {
        const int end = sectionEnd(doc, h);
        for (int i = end - 1; i >= h; --i)
            doc.lines.removeAt(i);
        changed = true;
    }
    if (changed)
        grava(doc);
}

void IniFile::DeleteKey(const QString &section, const QString &ident)
{
    Doc doc = m_lote ? m_lote->doc : loadForWrite(m_fileName);
    const int h = findSection(doc, section);
    if (h < 0)
        return;
    const int k = findKey(doc, h, ident);
    if (k < 0)
        return;
    doc.lines.removeAt(k);
    grava(doc);
}
