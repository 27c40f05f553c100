#include "data/FbConnection.h"
#include "data/FbStatement.h"
#include "data/Repeticao.h"
#include "data/SinalTermino.h"

#include <ibase.h>

#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fb {

namespace {
std::atomic<quint64> g_conflitos{0};
std::atomic<int> g_reconexoes{0};
}

quint64 conflitosVistos()
{
    return g_conflitos.load();
}

int reconexoes()
{
    return g_reconexoes.load();
}

bool codigoConexaoPerdida(long gds)
{
    switch (gds) {
    case isc_network_error:
    case isc_connect_reject:   // a server still starting, or refusing new attachments
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_att_shutdown:
    case isc_bad_db_handle:
        return true;
    default:
        return false;
    }
}

QString textoConexaoPerdida()
{
    return QStringLiteral("O banco de dados não está respondendo (servidor parado ou rede fora do ar).");
}

void raiseStatus(const long *status, const QString &context)
{
    const ISC_STATUS *vector = reinterpret_cast<const ISC_STATUS *>(status);
    const long gds = status[1];
    // Conflicts, deadlocks and lock time-outs share the first code (isc_deadlock); any of them
    // anywhere in the vector means another counter holds the row.
    bool conflito = false, esgotada = false, gravacao = false, leitura = false, abertura = false;
    bool semPermissao = false;
    for (const ISC_STATUS *q = vector; *q != isc_arg_end;) {
        const ISC_STATUS kind = *q++;
        if (kind == isc_arg_gds && (*q == isc_deadlock || *q == isc_update_conflict || *q == isc_lock_timeout
                                    || *q == isc_lock_conflict))
            conflito = true;
        if (kind == isc_arg_gds && *q == isc_lock_timeout)
            esgotada = true;
        if (kind == isc_arg_gds && (*q == isc_io_write_err || *q == isc_io_create_err))
            gravacao = true;
        if (kind == isc_arg_gds && (*q == isc_io_open_err || *q == isc_io_access_err))
            abertura = true;
        if (kind == isc_arg_gds && *q == isc_read_only_database)
            leitura = true;
        if (kind == isc_arg_gds && *q == isc_no_priv)
            semPermissao = true;
        // "no permission for read-write access to database": the file itself is read-only.
        if (kind == isc_arg_string && semPermissao && !leitura
            && qstrcmp(reinterpret_cast<const char *>(*q), "read-write") == 0)
            leitura = true;
        if (kind == isc_arg_cstring)
            q += 2;
        else
            ++q;
    }
    // An I/O error without a finer code: the engine was writing (a read fails otherwise).
    if (gds == isc_io_error && !abertura && !gravacao)
        gravacao = true;
    const long sqlcode = isc_sqlcode(vector);
    QStringList parts;
    char buf[1024];
    const ISC_STATUS *p = vector;
    while (fb_interpret(buf, sizeof buf, &p) > 0)
        parts << QString::fromUtf8(buf);
    QString message = parts.join(QLatin1Char('\n'));
    if (message.isEmpty())
        message = QStringLiteral("Erro %1 do Firebird").arg(gds);
    if (conflito)
        g_conflitos.fetch_add(1);
    // Whatever shows the error to the operator shows what it means first.
    using M = EDatabaseError::Motivo;
    M motivo = M::Outro;
    QString linha;
    if (conflito) {
        motivo = M::Conflito;
        linha = QStringLiteral("O registro está em uso por outro terminal e não foi gravado. Tente novamente.");
    } else if (codigoConexaoPerdida(gds)) {
        motivo = M::ConexaoPerdida;
        linha = textoConexaoPerdida();
    } else if (leitura) {
        motivo = M::SomenteLeitura;
        linha = QStringLiteral("O banco de dados está somente para leitura e não aceita gravações (verifique as "
                               "permissões do arquivo e o modo do banco).");
    } else if (abertura) {
        motivo = M::FalhaAbertura;
        linha = QStringLiteral("O arquivo do banco de dados não pôde ser aberto (não existe ou está sem permissão "
                               "de acesso).");
    } else if (gravacao) {
        motivo = M::FalhaGravacao;
        linha = QStringLiteral("O banco de dados não conseguiu gravar (disco cheio ou com defeito).");
    }
    if (!linha.isEmpty())
        message = linha + QLatin1Char('\n') + message;
    if (!context.isEmpty())
        message = context + QLatin1Char('\n') + message;
    EDatabaseError e(message, sqlcode, gds);
    e.setConflito(conflito);
    e.setEsperaEsgotada(esgotada);
    e.setMotivoBanco(motivo, linha);
    throw e;
}

bool isLocalDatabase(const QString &database)
{
    // "host:path", "host/port:path", "inet://..." name a server; "C:/x" is a drive, not a host.
    static const QRegularExpression remote(
        QStringLiteral("^(inet[46]?://|xnet://|wnet://|[^/:\\\\]{2,}(/[^/:\\\\]+)?:)"));
    return !remote.match(database).hasMatch();
}

QString quoteLiteral(const QString &s)
{
    QString out = s;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

} // namespace fb

namespace {

// Attaches may run in two threads at once (the start warms the engine in its own).
std::atomic<quint64> g_generation{0};

// The client's answer to a confirmation callback: go on with the shutdown. Refusing it leaves the
// embedded engine half shut, and its detach at the program's exit then never ends.
constexpr int kDesligaSim = 0;

// Set once the client library shut down (SIGTERM, SIGINT): its attachments are gone for good and
// none is made again, or the program would go on holding the database while it quits.
std::atomic<bool> g_clienteDesligado{false};

int ISC_EXPORT aoDesligarCliente(const int reason, const int, void *)
{
    g_clienteDesligado = true;
    if (reason == fb_shutrsn_signal && fb::AoSinalTermino())
        fb::AoSinalTermino()();
    return kDesligaSim;
}

// The client's own signal path loses a signal that arrives while its watcher thread is starting,
// and runs the shutdown in a thread of its own that the exit of the process does not wait for:
// the engine's code was seen unloaded under it. The signals are taken here instead, the shutdown
// runs in a thread whose end is known, and a process that exits after it leaves without running
// the libraries' exit handlers.
int g_pipeSinal[2] = {-1, -1};
std::mutex g_desligaMutex;
std::condition_variable g_desligaFim;
std::atomic<bool> g_sinalRecebido{false};
bool g_desligamentoConcluido = false;

extern "C" void aoSinalTermino(int)
{
    g_sinalRecebido = true;
    const int salvo = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_pipeSinal[1], &c, 1);
    errno = salvo;
}

void executaDesligamento()
{
    char c;
    while (::read(g_pipeSinal[0], &c, 1) < 0 && errno == EINTR) {
    }
    fb_shutdown(5000, fb_shutrsn_signal);
    {
        std::lock_guard<std::mutex> lock(g_desligaMutex);
        g_desligamentoConcluido = true;
    }
    g_desligaFim.notify_all();
    // Later signals: the shutdown is done, the program is on its way out.
    while (true) {
        if (::read(g_pipeSinal[0], &c, 1) == 0)
            return;
    }
}

void aoSairDoProcesso(int codigo, void *)
{
    if (!g_sinalRecebido)
        return;   // an ordinary exit: the client closes itself in its own exit handler
    std::unique_lock<std::mutex> lock(g_desligaMutex);
    g_desligaFim.wait_for(lock, std::chrono::seconds(15), [] { return g_desligamentoConcluido; });
    std::fflush(nullptr);
    ::_exit(codigo);
}

void instalaSinais()
{
    struct sigaction sa {};
    sa.sa_handler = aoSinalTermino;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// Before the first attach: a signal that arrives while it runs reaches us too (the client's own
// handler, installed during the attach, calls the one it found).
void preparaSinalTermino()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ISC_STATUS_ARRAY status;
        fb_shutdown_callback(status, aoDesligarCliente, fb_shut_confirmation, nullptr);
        if (::pipe2(g_pipeSinal, O_CLOEXEC) == 0) {
            std::thread(executaDesligamento).detach();
            instalaSinais();
        }
    });
}

// After the first attach, whether it worked or not: the client installed its handlers during it and
// ours replace them; the exit handler comes after the client's own, so it runs before them.
void registraSinalTermino()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (g_pipeSinal[1] < 0)
            return;
        ::on_exit(aoSairDoProcesso, nullptr);
        instalaSinais();
    });
}

struct PrimeiroAttach
{
    PrimeiroAttach() { preparaSinalTermino(); }
    ~PrimeiroAttach() { registraSinalTermino(); }
};

void addString(std::string &dpb, char tag, const QByteArray &value)
{
    if (value.isEmpty())
        return;
    const int n = std::min<int>(value.size(), 255);
    dpb += tag;
    dpb += char(n);
    dpb.append(value.constData(), size_t(n));
}

} // namespace

FbConnection::~FbConnection()
{
    try {
        Close();
    } catch (...) {
        // Destruction never raises; the attachment is gone with the process anyway.
    }
}

void FbConnection::attach(bool create)
{
    if (m_handle)
        return;
    if (g_clienteDesligado)
        throw EDatabaseError(QStringLiteral("O banco de dados foi fechado no encerramento do programa"));
    if (Database.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("Falta o nome do banco de dados"));
    const PrimeiroAttach sinais;
    ISC_STATUS_ARRAY status;
    if (create) {
        QString sql = QStringLiteral("CREATE DATABASE %1 USER %2")
                          .arg(fb::quoteLiteral(Database), fb::quoteLiteral(UserName));
        if (!Password.isEmpty())
            sql += QStringLiteral(" PASSWORD ") + fb::quoteLiteral(Password);
        sql += QStringLiteral(" PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
        const QByteArray text = sql.toUtf8();
        isc_db_handle db = 0;
        isc_tr_handle tr = 0;
        if (isc_dsql_execute_immediate(status, &db, &tr, 0, text.constData(), SQL_DIALECT_V6, nullptr))
            fb::raiseStatus(status);
        m_handle = db;
        m_generation = ++g_generation;
        m_cache.clear();
        return;
    }
    std::string dpb;
    dpb += char(isc_dpb_version1);
    addString(dpb, isc_dpb_user_name, UserName.toUtf8());
    addString(dpb, isc_dpb_password, Password.toUtf8());
    addString(dpb, isc_dpb_sql_role_name, RoleName.toUtf8());
    addString(dpb, isc_dpb_lc_ctype, QByteArrayLiteral("UTF8"));
    dpb += char(isc_dpb_sql_dialect);
    dpb += char(1);
    dpb += char(3);
    dpb += char(isc_dpb_utf8_filename);
    dpb += char(0);
    if (ForcedWrites >= 0) {
        dpb += char(isc_dpb_force_write);
        dpb += char(1);
        dpb += char(ForcedWrites ? 1 : 0);
    }
    const QByteArray name = Database.toUtf8();
    isc_db_handle db = 0;
    if (isc_attach_database(status, short(name.size()), name.constData(), &db, short(dpb.size()),
                            dpb.data()))
        fb::raiseStatus(status);
    encerraLeitura(false);   // one of an earlier attachment
    m_handle = db;
    m_generation = ++g_generation;
    m_perdida = false;
    m_cache.clear();   // handles of an earlier attachment: dropped without a call
}

std::function<void()> &fb::AoSinalTermino()
{
    static std::function<void()> f;
    return f;
}

void FbConnection::Open()
{
    attach(false);
}

void FbConnection::CreateDatabase()
{
    if (m_handle)
        throw EDatabaseError(QStringLiteral("A conexão já está aberta"));
    attach(true);
}

void FbConnection::GaranteConexao()
{
    if (m_handle)
        return;
    if (!m_perdida || Database.isEmpty())
        throw EDatabaseError(QStringLiteral("O banco de dados não está conectado"));
    attach(false);
    fb::g_reconexoes.fetch_add(1);
    qWarning("Conexão com o banco de dados restabelecida (%s)", qPrintable(Database));
}

void FbConnection::Close()
{
    m_perdida = false;
    if (!m_handle)
        return;
    if (g_clienteDesligado) {
        // The client closed every attachment itself: its handles are dead and a call on them
        // may never return (the engine's detach spun at the program's exit).
        m_handle = 0;
        encerraLeitura(false);
        while (!m_active.empty())
            m_active.back()->Rollback();   // forgets its handle
        m_keyCache.clear();
        clearStatementCache();           // not connected: nothing is freed on the server
        return;
    }
    encerraLeitura(true);
    while (!m_active.empty()) {
        FbTransaction *t = m_active.back();
        t->Rollback();   // unregisters itself
    }
    m_keyCache.clear();
    clearStatementCache();
    ISC_STATUS_ARRAY status;
    isc_db_handle db = m_handle;
    m_handle = 0;
    if (isc_detach_database(status, &db))
        fb::raiseStatus(status);
}

void FbConnection::ExecuteDirect(const QString &sql)
{
    if (!m_handle)
        throw EDatabaseError(QStringLiteral("O banco de dados não está conectado"));
    FbTransaction tr(*this);
    tr.Start(false, false);
    FbStatement st(*this);
    st.setParamCheck(false);
    st.Prepare(tr, sql);
    st.Execute(tr);
    st.Free();
    tr.Commit();
}

QStringList FbConnection::primaryKeyColumns(const QString &table)
{
    const QString key = table.toUpper();
    for (const auto &entry : m_keyCache)
        if (entry.first == key)
            return entry.second;
    QStringList cols;
    FbTransaction &tr = transacaoLeitura();
    FbStatement st(*this);
    st.Prepare(tr, QStringLiteral(
                       "select trim(s.rdb$field_name) from rdb$relation_constraints c "
                       "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                       "where c.rdb$relation_name = :t and c.rdb$constraint_type = 'PRIMARY KEY' "
                       "order by s.rdb$field_position"));
    st.setParam(QStringLiteral("t"), key);
    st.Execute(tr);
    while (st.Fetch())
        cols << st.value(0).toString();
    st.Free();
    m_keyCache.emplace_back(key, cols);
    return cols;
}

FbTransaction &FbConnection::transacaoLeitura()
{
    // One object for the connection's life: a reference handed out earlier never dangles, it
    // finds the transaction ended at worst.
    if (!m_leitura)
        m_leitura = std::make_unique<FbTransaction>(*this);
    if (m_leitura->Active()) {
        // A killed attachment or a server gone answers the smallest call with an error.
        static const char item = isc_info_tra_id;
        char buf[16];
        ISC_STATUS_ARRAY status;
        if (isc_transaction_info(status, m_leitura->handlePtr(), 1, &item, sizeof buf, buf) == 0)
            return *m_leitura;
        m_leitura->forget();
    }
    m_leitura->Start(true, false);
    return *m_leitura;
}

void FbConnection::encerraLeitura(bool chamaServidor)
{
    if (!m_leitura || !m_leitura->Active())
        return;
    if (!chamaServidor || g_clienteDesligado) {
        m_leitura->forget();
        return;
    }
    try {
        m_leitura->Commit();   // read only: nothing to keep or undo
    } catch (const EDatabaseError &) {
        m_leitura->forget();   // the attachment is gone with it
    }
}

// --- statement cache ---------------------------------------------------------------------

FbStatementLease::FbStatementLease(FbStatementLease &&other) noexcept
    : m_conn(other.m_conn), m_key(std::move(other.m_key)), m_gen(other.m_gen), m_st(std::move(other.m_st))
{
    other.m_conn = nullptr;
}

FbStatementLease &FbStatementLease::operator=(FbStatementLease &&other) noexcept
{
    if (this != &other) {
        release();
        m_conn = other.m_conn;
        m_key = std::move(other.m_key);
        m_gen = other.m_gen;
        m_st = std::move(other.m_st);
        other.m_conn = nullptr;
    }
    return *this;
}

FbStatementLease::~FbStatementLease()
{
    release();
}

void FbStatementLease::release()
{
    if (m_conn && m_st)
        m_conn->giveBack(m_key, m_gen, std::move(m_st));
    m_st.reset();
    m_conn = nullptr;
}

FbStatementLease FbConnection::statement(FbTransaction &tr, const QString &sql, bool paramCheck)
{
    if (!m_handle)
        throw EDatabaseError(QStringLiteral("O banco de dados não está conectado"));
    if (m_cacheGen != m_generation) {
        m_cache.clear();
        m_cacheGen = m_generation;
    }
    FbStatementLease lease;
    lease.m_conn = this;
    lease.m_gen = m_generation;
    lease.m_key = (paramCheck ? QLatin1Char('P') : QLatin1Char('R')) + sql;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if (it->key == lease.m_key) {
            lease.m_st = std::move(it->st);
            m_cache.erase(it);
            return lease;
        }
    auto st = std::make_unique<FbStatement>(*this);
    st->setParamCheck(paramCheck);
    st->Prepare(tr, sql);
    lease.m_st = std::move(st);
    return lease;
}

void FbConnection::giveBack(const QString &key, quint64 gen, std::unique_ptr<FbStatement> st)
{
    // A statement of an earlier attachment, or a DDL one, is not worth keeping.
    if (!st || gen != m_generation || !m_handle || !st->Prepared() || st->Type() == FbStatementType::DDL)
        return;
    st->CloseCursor();
    st->clearParams();
    m_cache.push_back(CachedStatement{key, std::move(st), ++m_useTick});
    if (m_cache.size() > size_t(kStatementCacheLimit)) {
        auto oldest = std::min_element(m_cache.begin(), m_cache.end(),
                                       [](const CachedStatement &a, const CachedStatement &b) { return a.used < b.used; });
        m_cache.erase(oldest);
    }
}

void FbConnection::clearStatementCache()
{
    std::vector<CachedStatement> old;
    old.swap(m_cache);
    old.clear();   // each handle freed on this attachment
}

// --- transactions ------------------------------------------------------------------------

FbTransaction::FbTransaction(FbConnection &connection) : m_conn(connection) {}

FbTransaction::~FbTransaction()
{
    if (m_handle) {
        try {
            Rollback();
        } catch (...) {
        }
    }
}

void FbTransaction::Start(bool readOnly, bool shared)
{
    if (m_handle)
        throw EDatabaseError(QStringLiteral("A transação já está ativa"));
    // Dropped when a reconnection failed: tried again now.
    m_conn.GaranteConexao();
    qint64 espera = m_conn.LockTimeout;
    const bool limitada = !readOnly && !m_conn.PrazoEspera.isForever();
    if (limitada) {
        const qint64 restante = std::max<qint64>(0, m_conn.PrazoEspera.remainingTime()) / 1000;
        espera = espera > 0 ? std::min(espera, restante) : restante;
    }
    const bool semEspera = limitada && espera == 0;
    m_espera = semEspera ? 0 : (espera > 0 ? int(espera) : -1);
    std::string tpb{char(isc_tpb_version3), char(readOnly ? isc_tpb_read : isc_tpb_write),
                    char(isc_tpb_read_committed), char(isc_tpb_rec_version),
                    char(semEspera ? isc_tpb_nowait : isc_tpb_wait)};
    if (espera > 0) {
        // Nobody waits on a row lock without bound.
        const quint32 t = quint32(espera);
        tpb += char(isc_tpb_lock_timeout);
        tpb += char(4);
        for (int i = 0; i < 4; ++i)
            tpb += char((t >> (8 * i)) & 0xFF);
    }
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    if (isc_start_transaction(status, &tr, 1, m_conn.handlePtr(), short(tpb.size()), tpb.data())) {
        // A server restarted since the last operation: with nothing in progress on this
        // connection, attach again once and go on.
        bool perdida = false;
        try {
            fb::raiseStatus(status);
        } catch (const EDatabaseError &e) {
            if (!ConexaoPerdida(e) || !m_conn.m_active.empty())
                throw;
            perdida = true;
        }
        if (perdida) {
            try {
                m_conn.Close();   // the old attachment cannot be detached cleanly: it is forgotten
            } catch (const EDatabaseError &) {
            }
            // Left lost when the server is still away: the next use tries again.
            m_conn.m_perdida = true;
            m_conn.GaranteConexao();
            tr = 0;
            if (isc_start_transaction(status, &tr, 1, m_conn.handlePtr(), short(tpb.size()), tpb.data()))
                fb::raiseStatus(status);
        }
    }
    m_handle = tr;
    m_readOnly = readOnly;
    m_rollbackOnly.clear();
    m_onCommit.clear();
    m_onRollback.clear();
    if (shared) {
        m_conn.m_active.push_back(this);
        m_registered = true;
    }
}

void FbTransaction::finish(bool committed)
{
    if (m_registered) {
        auto &v = m_conn.m_active;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        m_registered = false;
    }
    auto callbacks = committed ? std::move(m_onCommit) : std::move(m_onRollback);
    m_onCommit.clear();
    m_onRollback.clear();
    for (auto &f : callbacks)
        f();
}

void FbTransaction::forget()
{
    m_handle = 0;
    finish(false);
}

void FbTransaction::Commit()
{
    if (!m_handle)
        throw EDatabaseError(QStringLiteral("A transação não está ativa"));
    if (!m_rollbackOnly.isEmpty())
        throw EDatabaseError(m_rollbackOnly);   // still active: the caller rolls back
    ISC_STATUS_ARRAY status;
    if (isc_commit_transaction(status, &m_handle))
        fb::raiseStatus(status);   // still active: the caller rolls back
    m_handle = 0;
    finish(true);
}

void FbTransaction::Rollback()
{
    if (!m_handle || g_clienteDesligado) {
        // After the client's shutdown there is nothing left to roll back.
        m_handle = 0;
        finish(false);
        return;
    }
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = isc_rollback_transaction(status, &m_handle);
    if (rc) {
        // A lost connection leaves nothing to roll back: forget the handle either way.
        m_handle = 0;
        finish(false);
        fb::raiseStatus(status);
    }
    m_handle = 0;
    finish(false);
}

void FbTransaction::CommitRetaining()
{
    if (!m_handle)
        throw EDatabaseError(QStringLiteral("A transação não está ativa"));
    ISC_STATUS_ARRAY status;
    if (isc_commit_retaining(status, &m_handle))
        fb::raiseStatus(status);
}
