/*
 * Cuts SQL scripts into single statements and runs them against a database connection. splitScript
 * scans the text once, applySchema feeds it the files that schemaFiles lists, and defaultSchemaDir
 * picks a folder that has at least one such file. The first error ends the run, and statements
 * already executed are not undone here.
 */
#include "data/DbSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace DbSchema {

QStringList splitScript(const QString &text)
{
    QStringList out;
    QString term = QStringLiteral(";");
    QString cur;
    const int n = int(text.size());
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Ends the statement gathered in cur. A SET TERM line is a directive for this splitter, so it
    // changes term and is not output: after "SET TERM ^ ;" the text up to the next ^ is one
    // statement, inner semicolons included.
    auto flush = [&]() {
        const QString s = cur.trimmed();
        cur.clear();
        if (s.isEmpty())
            return;
        const auto m = setTerm.match(s);
        if (m.hasMatch()) {
            term = m.captured(1);
            return;
        }
        out << s;
    };
    for (int i = 0; i < n;) {
        const QChar c = text[i];
        // Quoted text is copied whole, so a terminator or comment mark inside it has no effect. A
        // doubled quote does not end it: 'it''s; ok' is one literal.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int start = i++;
            while (i < n) {
                if (text[i] == c) {
                    if (i + 1 < n && text[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            cur += QStringView(text).mid(start, i - start);
        } else if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            // The newline is left for the next pass, which keeps the words on both sides apart.
            while (i < n && text[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
            const int end = int(text.indexOf(QStringLiteral("*/"), i + 2));
            i = end < 0 ? n : end + 2;
            cur += QLatin1Char(' ');
        } else if (QStringView(text).mid(i).startsWith(term)) {
            i += int(term.size());
            flush();
        } else {
            cur += c;
            ++i;
        }
    }
    // The last statement may lack a terminator.
    flush();
    return out;
}

QStringList schemaFiles(const QString &dir)
{
    QDir d(dir);
    QStringList names = d.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    QStringList out;
    for (const QString &n : names)
        out << d.filePath(n);
    return out;
}

void applySchema(FbConnection &conn, const QString &dir)
{
    const QStringList files = schemaFiles(dir);
    if (files.isEmpty())
        throw EDatabaseError(QStringLiteral("No schema files in %1").arg(dir));
    for (const QString &file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw EDatabaseError(QStringLiteral("Cannot read %1").arg(file));
        const QStringList statements = splitScript(QString::fromUtf8(f.readAll()));
        for (const QString &st : statements) {
            try {
                conn.ExecuteDirect(st);
            } catch (const EDatabaseError &e) {
                throw EDatabaseError(QStringLiteral("%1: %2\n%3")
                                         .arg(QFileInfo(file).fileName(), st.left(80), e.Message()),
                                     e.SqlCode(), e.GdsCode());
            }
        }
    }
}

QString defaultSchemaDir()
{
    const QString env = qEnvironmentVariable("PALMETRA_SCHEMA_DIR");
    // A folder without .sql files is passed over in favour of the one beside the executable.
    if (!env.isEmpty() && !schemaFiles(env).isEmpty())
        return env;
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/db");
        if (!schemaFiles(beside).isEmpty())
            return beside;
    }
    return {};
}

} // namespace DbSchema
