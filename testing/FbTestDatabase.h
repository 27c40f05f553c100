#pragma once
// A fresh Firebird database per test, built from db/: the schema is applied once per test
// process into a template file, which each TestDatabase copies into its own temporary folder.
// Header only; a test binary that includes it links the `data` library.
//
// With PALMETRA_FB_SERVER_FILE naming the file the server fixture wrote (testing/firebird/), or
// PALMETRA_FB_SERVER="127.0.0.1/<port>" (+ PALMETRA_FB_USER, PALMETRA_FB_PASSWORD), every
// connection goes over TCP to that server instead of the embedded engine.
//
//     class MyTest : public DatabaseTest {};
//     TEST_F(MyTest, X) { ClientDataSet ds; ds.setSQL("select * from empresa"); ds.Open(); ... }
//
// DatabaseTest sets gConexaoBD to the test's connection, points Paths at the test's folder and
// resets the library's process-wide state before and after each test.

#include "data/DbSchema.h"
#include "data/FbConnection.h"
#include "data/Library.h"
#include "platform/Paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace testdb {

struct ServerSettings
{
    bool use = false;
    QString host;      // "127.0.0.1/<port>"
    QString user = QStringLiteral("SYSDBA");
    QString password;
};

inline ServerSettings serverSettings()
{
    ServerSettings s;
    const QString file = qEnvironmentVariable("PALMETRA_FB_SERVER_FILE");
    if (!file.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("PALMETRA_FB_SERVER_FILE names a file that cannot be read: the server fixture did not start");
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            const int eq = int(line.indexOf(QLatin1Char('=')));
            if (eq < 0)
                continue;
            const QString key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
            if (key == QLatin1String("HOST"))
                s.host = value;
            else if (key == QLatin1String("USER"))
                s.user = value;
            else if (key == QLatin1String("PASSWORD"))
                s.password = value;
        }
        s.use = !s.host.isEmpty();
        return s;
    }
    s.host = qEnvironmentVariable("PALMETRA_FB_SERVER");
    if (!qEnvironmentVariable("PALMETRA_FB_USER").isEmpty())
        s.user = qEnvironmentVariable("PALMETRA_FB_USER");
    s.password = qEnvironmentVariable("PALMETRA_FB_PASSWORD");
    s.use = !s.host.isEmpty();
    return s;
}

inline QString sourceSchemaDir()
{
#ifdef PALMETRA_SOURCE_DIR
    return QStringLiteral(PALMETRA_SOURCE_DIR "/db");
#else
    return DbSchema::defaultSchemaDir();
#endif
}

// Builds a database file from a schema folder with the embedded engine.
inline void buildDatabaseFile(const QString &file, const QString &schemaDir)
{
    {
        FbConnection c;
        c.Database = file;
        c.CreateDatabase();
    }
    // Scratch databases need no synchronous writes: a schema of a few hundred statements then
    // builds in a fraction of the time.
    FbConnection c;
    c.Database = file;
    c.ForcedWrites = 0;
    c.Open();
    DbSchema::applySchema(c, schemaDir);
    c.Close();
}

// On: the template ends as the set-up leaves an installation's database (built without
// synchronous writes, then switched on for good; page size and buffers as created), so that what
// a store pays for each commit is paid here too. The benchmarks set it before any database.
inline bool &comoInstalacao()
{
    static bool on = false;
    return on;
}

inline QTemporaryDir &templateDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A process that ends by exit() after a termination signal skips the later exit handlers (so the
// client's own cannot hang), the template's destructor with them: such a process removes it itself.
inline void removeTemplate()
{
    templateDir().remove();
}

// The schema applied once per process.
inline QString templateFile()
{
    QTemporaryDir &dir = templateDir();
    static QString file;
    if (file.isEmpty()) {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder for the template database");
        const QString f = dir.filePath(QStringLiteral("template.fdb"));
        buildDatabaseFile(f, sourceSchemaDir());
        if (comoInstalacao()) {
            FbConnection c;
            c.Database = f;
            c.ForcedWrites = 1;
            c.Open();
            c.Close();
        }
        file = f;
    }
    return file;
}

class TestDatabase
{
public:
    TestDatabase()
    {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary folder for the test database");
        m_file = m_dir.filePath(QStringLiteral("DADOS.GDB"));
        if (!QFile::copy(templateFile(), m_file))
            throw std::runtime_error("cannot copy the template database");
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
        m_server = serverSettings();
    }
    ~TestDatabase()
    {
        if (m_conn)
            m_conn->Close();
    }

    QString dir() const { return m_dir.path(); }
    QString file() const { return m_file; }
    bool overServer() const { return m_server.use; }
    // The name a connection opens: the file, or host/port:file on the server.
    QString database() const { return m_server.use ? m_server.host + QLatin1Char(':') + m_file : m_file; }
    QString user() const { return m_server.user; }
    QString password() const { return m_server.password; }

    // A new, open connection to this database.
    std::unique_ptr<FbConnection> connect() const
    {
        auto c = std::make_unique<FbConnection>();
        c->Database = database();
        c->UserName = m_server.user;
        c->Password = m_server.password;
        c->Open();
        return c;
    }
    // The test's main connection, opened on first use.
    FbConnection &connection()
    {
        if (!m_conn)
            m_conn = connect();
        return *m_conn;
    }

private:
    QTemporaryDir m_dir;
    QString m_file;
    ServerSettings m_server;
    std::unique_ptr<FbConnection> m_conn;
};

} // namespace testdb

class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLibraryState(true);
        db = std::make_unique<testdb::TestDatabase>();
        conn = &db->connection();
        gConexaoBD = conn;
        Paths::setProgramDir(db->dir());
    }
    void TearDown() override
    {
        ResetLibraryState(true);
        db.reset();
        Paths::setProgramDir(QString());
    }

    std::unique_ptr<testdb::TestDatabase> db;
    FbConnection *conn = nullptr;
};
