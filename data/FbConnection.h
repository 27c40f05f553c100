#pragma once
#include "platform/Exception.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// A thin layer over the Firebird client library (C API of ibase.h): one attachment, SQL dialect
// 3, UTF8 as the connection character set, read-committed transactions that wait on locks.
// A database name without a host ("/path/DADOS.GDB") opens the file with the embedded engine; any
// other Firebird connection string ("127.0.0.1/3050:/path/file.fdb") goes to a server.

// Any error of the data layer; for server errors the message is the server's own text.
class EDatabaseError : public Exception
{
public:
    explicit EDatabaseError(QString message, long sqlCode = 0, long gdsCode = 0)
        : Exception(std::move(message)), m_sqlCode(sqlCode), m_gdsCode(gdsCode)
    {
    }
    long SqlCode() const { return m_sqlCode; }   // e.g. -803 for a duplicate key
    long GdsCode() const { return m_gdsCode; }   // the first isc_ error code of the status
    // A row held by another transaction: update conflict, deadlock or lock time-out.
    bool Conflito() const { return m_conflito; }
    void setConflito(bool on) { m_conflito = on; }
    // The conflict is a wait that ran out (isc_lock_timeout): the row is still held.
    bool EsperaEsgotada() const { return m_esgotada; }
    void setEsperaEsgotada(bool on) { m_esgotada = on; }
    // What the server's error means where the operator can do something about it; the message
    // then starts with a Portuguese line saying so, the server's text after it.
    enum class Motivo { Outro, Conflito, ConexaoPerdida, FalhaGravacao, SomenteLeitura, FalhaAbertura };
    Motivo MotivoBanco() const { return m_motivo; }
    // That Portuguese line alone (empty for Motivo::Outro).
    QString TextoMotivo() const { return m_textoMotivo; }
    void setMotivoBanco(Motivo m, const QString &texto = {}) { m_motivo = m; m_textoMotivo = texto; }

private:
    long m_sqlCode;
    long m_gdsCode;
    bool m_conflito = false;
    bool m_esgotada = false;
    Motivo m_motivo = Motivo::Outro;
    QString m_textoMotivo;
};

class FbTransaction;
class FbStatement;
class FbConnection;

// A prepared statement lent from its connection's cache to one user: back in the cache when the
// lease ends (cursor closed, parameters cleared), so the next use of the same text skips the
// prepare. Two leases of one text at once hold two handles. A lease never outlives its
// connection object.
class FbStatementLease
{
public:
    FbStatementLease() = default;
    FbStatementLease(FbStatementLease &&other) noexcept;
    FbStatementLease &operator=(FbStatementLease &&other) noexcept;
    ~FbStatementLease();
    FbStatement *operator->() const { return m_st.get(); }
    FbStatement &operator*() const { return *m_st; }
    FbStatement *get() const { return m_st.get(); }
    explicit operator bool() const { return bool(m_st); }
    void release();   // gives the statement back now

private:
    friend class FbConnection;
    FbConnection *m_conn = nullptr;
    QString m_key;
    quint64 m_gen = 0;
    std::unique_ptr<FbStatement> m_st;
};

class FbConnection
{
public:
    FbConnection() = default;
    ~FbConnection();
    FbConnection(const FbConnection &) = delete;
    FbConnection &operator=(const FbConnection &) = delete;

    // Connection parameters (the Delphi connection's Database, User_Name, Password, RoleName).
    QString Database;
    QString UserName = QStringLiteral("SYSDBA");
    QString Password;
    QString RoleName;
    // Forced (synchronous) writes of the database file, set at attach by its owner: -1 leaves the
    // file's setting, 0 turns it off (scratch databases of the tests), 1 on.
    int ForcedWrites = -1;
    // Seconds a statement waits on a row another transaction holds before it fails with
    // EDatabaseError (isc_tpb_lock_timeout); 0 waits without bound. config.ini [DADOS]
    // TEMPO_BLOQUEIO sets it for the program.
    int LockTimeout = 5;
    // The end of a retried recording's whole wait (forever: no such bound). A new writing
    // transaction then waits on a row only the whole seconds left, and not at all with less than
    // one, so the tries together stay within LockTimeout.
    QDeadlineTimer PrazoEspera{QDeadlineTimer::Forever};

    void Open();                 // attaches; raises EDatabaseError with the server's message
    void Close();                // rolls back open transactions, detaches
    bool Connected() const { return m_handle != 0; }
    // Attaches again a connection that was lost (server restarted, network down) and whose
    // attachment could not be made again then; raises EDatabaseError with the server's text while
    // it is still away, and "not connected" for a connection never opened or closed on purpose.
    void GaranteConexao();
    void setConnected(bool on) { on ? Open() : Close(); }

    // Creates a new database file (page size 8192, default character set UTF8) and stays
    // attached to it. The name follows the same rules as Database.
    void CreateDatabase();

    // Runs one statement with no parameters in its own committed transaction (DDL, scripts).
    void ExecuteDirect(const QString &sql);

    // The innermost transaction started through FbTransaction::Start on this connection and not
    // yet ended: statements run without an explicit transaction join it, so that what one
    // commit routine writes (including the writes of before-post rules) commits or rolls back
    // together. nullptr when none is active.
    FbTransaction *currentTransaction() const { return m_active.empty() ? nullptr : m_active.back(); }
    bool InTransaction() const { return !m_active.empty(); }

    // The transaction of the reads that run outside any other (never the current one): read
    // only and read committed, kept open from its first use to the end of the attachment. Each
    // transaction start writes the database's header page (a synchronous write with forced
    // writes), and a read-only read-committed transaction holds back no garbage collection, so
    // one serves every such read. Checked alive before it is handed out: a lost attachment gives
    // a fresh transaction, whose start attaches again.
    FbTransaction &transacaoLeitura();

    // Raw handle for the statement layer.
    unsigned int *handlePtr() { return &m_handle; }
    // Changes at every attach: statements prepared on an older attachment are stale.
    quint64 generation() const { return m_generation; }

    // Primary-key columns of a table (upper case, in key order); cached per connection.
    QStringList primaryKeyColumns(const QString &table);

    // The statement cache: sql prepared once on this attachment and lent out for each use
    // (paramCheck as FbStatement::setParamCheck). A text in use is prepared again for a second
    // user, and both handles stay cached. The cache empties when the attachment ends or changes
    // and before any DDL runs on this connection (a changed table is prepared afresh).
    FbStatementLease statement(FbTransaction &tr, const QString &sql, bool paramCheck = true);
    void clearStatementCache();
    int cachedStatements() const { return int(m_cache.size()); }
    // Statements held ready at most; the least recently used one goes first.
    static constexpr int kStatementCacheLimit = 256;
    // Every prepare on this connection, cached or not (for the benchmarks and tests).
    quint64 prepareCount() const { return m_prepares; }

private:
    friend class FbTransaction;
    friend class FbStatement;
    friend class FbStatementLease;
    void attach(bool create);
    void giveBack(const QString &key, quint64 gen, std::unique_ptr<FbStatement> st);

    struct CachedStatement
    {
        QString key;
        std::unique_ptr<FbStatement> st;
        quint64 used = 0;
    };

    void encerraLeitura(bool chamaServidor);

    unsigned int m_handle = 0;
    std::unique_ptr<FbTransaction> m_leitura;
    quint64 m_generation = 0;
    bool m_perdida = false;   // dropped when lost, to be attached again at the next use
    std::vector<FbTransaction *> m_active;
    std::vector<std::pair<QString, QStringList>> m_keyCache;
    std::vector<CachedStatement> m_cache;
    quint64 m_cacheGen = 0;
    quint64 m_useTick = 0;
    quint64 m_prepares = 0;
};

class FbTransaction
{
public:
    explicit FbTransaction(FbConnection &connection);
    ~FbTransaction();   // rolls back when still active
    FbTransaction(const FbTransaction &) = delete;
    FbTransaction &operator=(const FbTransaction &) = delete;

    // Read committed, record versions, wait on locks; readOnly for pure reads. A shared
    // transaction becomes the connection's current one (statements without their own join it);
    // the private ones of single statements do not.
    void Start(bool readOnly = false, bool shared = true);
    void Commit();
    void Rollback();
    void CommitRetaining();
    bool Active() const { return m_handle != 0; }
    bool ReadOnly() const { return m_readOnly; }
    // Seconds a statement of this transaction waits on a held row: 0 not at all, -1 without bound.
    int EsperaBloqueio() const { return m_espera; }

    FbConnection &connection() const { return m_conn; }
    unsigned int *handlePtr() { return &m_handle; }

    // Work to run once this transaction committed (a nested commit routine hands its dataset's
    // change log here), or once it rolled back.
    void onCommitted(std::function<void()> f) { m_onCommit.push_back(std::move(f)); }
    // A part of this transaction failed and could not be undone on its own: Commit refuses (the
    // reason as EDatabaseError) and the caller rolls back.
    void setRollbackOnly(const QString &reason) { if (m_rollbackOnly.isEmpty()) m_rollbackOnly = reason; }
    bool RollbackOnly() const { return !m_rollbackOnly.isEmpty(); }
    void onRolledBack(std::function<void()> f) { m_onRollback.push_back(std::move(f)); }

private:
    friend class FbConnection;
    void finish(bool committed);
    void forget();   // the handle of an attachment that is gone: dropped without a call

    FbConnection &m_conn;
    unsigned int m_handle = 0;
    bool m_registered = false;
    bool m_readOnly = false;
    int m_espera = -1;
    QString m_rollbackOnly;
    std::vector<std::function<void()>> m_onCommit;
    std::vector<std::function<void()>> m_onRollback;
};

// The shared connection of the program (set by TDmConexao once connected; see data/Library.h).
extern FbConnection *gConexaoBD;

namespace fb {
// Raises EDatabaseError from a client status vector (const long *status).
[[noreturn]] void raiseStatus(const long *status, const QString &context = {});
// True for the codes of an attachment that is gone (server stopped, network down, killed).
bool codigoConexaoPerdida(long gds);
// The Portuguese line put before the server's text of such an error.
QString textoConexaoPerdida();
// True when the database name has no host part, i.e. opens the embedded engine.
bool isLocalDatabase(const QString &database);
// An SQL string literal: 'text' with inner quotes doubled.
QString quoteLiteral(const QString &s);
} // namespace fb
