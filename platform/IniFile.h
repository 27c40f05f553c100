#pragma once
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTime>
#include <memory>

// An INI file read and written like the Windows profile functions behind Delphi's TIniFile:
// - sections and keys match case-insensitively; keys, section names and values are read with
//   surrounding blanks/tabs removed, and one pair of matching quotes ('..' or "..") around a
//   value is dropped; the first of two equal keys (or sections) wins;
// - lines starting with ';' are comments; lines without '=' are kept but are no keys;
// - every read looks at the file as it is on disk now; every write goes to disk at once
//   (atomically and durably: one sync, one rename), changing only the line of that key: order,
//   comments, blank lines, unknown lines and the file's line ending stay as the user wrote them;
//   a write that changes nothing leaves the file alone;
// - between BeginUpdate and EndUpdate the reads and writes work on one copy in memory, which
//   EndUpdate writes once, when something changed;
// - code page: a file that is valid UTF-8 is read as UTF-8, any other as Windows-1252 (the old
//   ANSI files), and written back in the code page it was read in (new files: UTF-8), unless
//   the ANSI bytes would then read back as other text (they happen to form UTF-8, or a value
//   has a character ANSI lacks): then the file is written in UTF-8, every value the same text.
// A missing or unreadable file reads as empty; a write that cannot reach the disk, or that would
// replace a file that exists but cannot be read, raises EInOutError naming the file.
struct IniFileDoc;

// Every key of one section with its value, taken from one read of the file: a caller that reads
// a whole section reads it here, not key by key (each IniFile read reads the file again).
class IniSecao
{
public:
    bool Existe() const { return m_existe; }
    // Key names in file order, as written in the file; the first of two equal keys wins.
    const QStringList &Chaves() const { return m_chaves; }
    QString ReadString(const QString &ident, const QString &def) const;

private:
    friend class IniFile;
    bool m_existe = false;
    QStringList m_chaves;
    QHash<QString, QString> m_valores;   // by the case-folded key
};

class IniFile
{
public:
    explicit IniFile(QString fileName);

    const QString &FileName() const { return m_fileName; }
    // A file this object creates is readable and writable by its owner only (0600); an
    // existing file keeps its mode.
    void setPrivado(bool on) { m_privado = on; }

    QString ReadString(const QString &section, const QString &ident, const QString &def) const;
    // Decimal or "$"/"0x" hexadecimal; the default when missing or not a number.
    int ReadInteger(const QString &section, const QString &ident, int def) const;
    // ReadInteger(...) != 0, as TIniFile: "True" is not a number and gives the default.
    bool ReadBool(const QString &section, const QString &ident, bool def) const;
    // pt-BR number text (decimal comma); the default when missing or malformed.
    double ReadFloat(const QString &section, const QString &ident, double def) const;
    // dd/mm/yyyy, dd/mm/yyyy hh:nn:ss and hh:nn:ss; the default when missing or malformed.
    QDate ReadDate(const QString &section, const QString &ident, const QDate &def) const;
    QDateTime ReadDateTime(const QString &section, const QString &ident, const QDateTime &def) const;
    QTime ReadTime(const QString &section, const QString &ident, const QTime &def) const;

    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, int value);
    void WriteBool(const QString &section, const QString &ident, bool value);   // "1" / "0"
    void WriteFloat(const QString &section, const QString &ident, double value); // FloatToStr
    void WriteDate(const QString &section, const QString &ident, const QDate &value);
    void WriteDateTime(const QString &section, const QString &ident, const QDateTime &value);
    void WriteTime(const QString &section, const QString &ident, const QTime &value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    // Key names of a section, in file order, as written in the file.
    QStringList ReadSection(const QString &section) const;
    QStringList ReadSections() const;
    // "key=value" of every key of a section, in file order.
    QStringList ReadSectionValues(const QString &section) const;
    // The whole section in one read and one pass.
    IniSecao LeSecao(const QString &section) const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &ident);
    // Writes are never buffered outside BeginUpdate; kept for callers written against TIniFile.
    void UpdateFile() {}

    // Reads the file once; the writes that follow change the copy in memory only.
    void BeginUpdate();
    // Writes the copy when some value changed (true) and ends the update; nothing is written
    // when nothing changed. An update abandoned by an error writes nothing.
    bool EndUpdate();

    // Files this process has read from disk so far (how often a caller reads a file).
    static quint64 LeiturasDoDisco();

private:
    struct Lote;
    void grava(const IniFileDoc &doc);
    QString m_fileName;
    bool m_privado = false;
    std::shared_ptr<Lote> m_lote;
};
