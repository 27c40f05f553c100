// The test program's own definitions of these client-library entries stand in front of the
// library's (the executable is searched first); each counts and forwards to the library's.
#include "ChamadasDoBanco.h"

#include <ibase.h>

#include <QHash>
#include <QRegularExpression>
#include <iostream>
#include <dlfcn.h>
#include <unistd.h>

namespace {

bool g_armado = false;
// Numbered as arma's points; 0 matches nothing, because the k-th call gives 2k-1 and 2k and k
// starts at 1.
int g_alvo = 0;
QStringList g_chamadas;
// First five words of each prepared statement, kept by handle value because an execute receives
// only the handle.
QHash<quintptr, QString> g_textos;
// The library's own entries call one another (execute through execute2): one call of ours is
// the outermost one.
thread_local int g_profundidade = 0;
QString g_recusada;
void (*g_observador)() = nullptr;

// Fills the status vector as an engine error would: isc_random with the text below as its
// argument. The wrappers then return s[1], which is not zero, and the call is neither forwarded
// nor counted.
bool recusada(ISC_STATUS *s, const QString &nome)
{
    if (g_recusada.isEmpty() || g_profundidade != 1 || !nome.startsWith(g_recusada, Qt::CaseInsensitive))
        return false;
    // Static because the vector carries only the address, which the caller reads after this
    // function has returned.
    static const char motivo[] = "recusado pelo teste";
    s[0] = isc_arg_gds;
    s[1] = isc_random;
    s[2] = isc_arg_string;
    s[3] = ISC_STATUS(reinterpret_cast<intptr_t>(motivo));
    s[4] = isc_arg_end;
    return true;
}

// RTLD_NEXT searches the objects after this one and so finds the library's entry; calling the
// plain name would lead back to the wrapper and recurse.
template <typename F> F real(const char *nome)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, nome));
}

// A read changes nothing: a kill around it is the kill before the next call that writes.
bool conta(const QString &nome)
{
    return g_armado && g_profundidade == 1 && !nome.startsWith(QLatin1String("select"), Qt::CaseInsensitive);
}

struct Nivel
{
    Nivel() { ++g_profundidade; }
    ~Nivel() { --g_profundidade; }
};

// The name is appended before the test, so the size is already k: with target 5 the process ends
// as the third call is about to go out. _exit runs no destructors or exit handlers, so nothing is
// closed in order.
void antes(const QString &nome)
{
    if (!conta(nome))
        return;
    g_chamadas << nome;
    if (2 * g_chamadas.size() - 1 == g_alvo)
        _exit(3);
}

void observado()
{
    if (g_observador && g_profundidade == 1)
        g_observador();
}

// Appends nothing, so the size is still k: target 6 ends the process once the third call has
// answered.
void depois(const QString &nome)
{
    if (conta(nome) && 2 * g_chamadas.size() == g_alvo)
        _exit(3);
}

QString texto(isc_stmt_handle *h)
{
    return h ? g_textos.value(quintptr(*h), QStringLiteral("?")) : QStringLiteral("?");
}

} // namespace

namespace chamadasbd {
void arma(int ponto)
{
    g_chamadas.clear();
    g_alvo = ponto;
    g_armado = true;
}
QStringList chamadas() { return g_chamadas; }
void recusa(const QString &inicio) { g_recusada = inicio; }
void observa(void (*antes)()) { g_observador = antes; }

std::vector<int> pontosDaVarredura(const QStringList &chamadas)
{
    // Index of the first "commit" after the first call that starts with inicio, or -1 if either is
    // absent. The pattern must match a whole entry, hence the trailing .*; "commit retaining" is
    // not taken for "commit".
    const auto depoisDe = [&](const QString &inicio, const QString &alvo) {
        const int i = int(chamadas.indexOf(QRegularExpression("^" + QRegularExpression::escape(inicio) + ".*")));
        return i < 0 ? -1 : int(chamadas.indexOf(alvo, i));
    };
    const int gravacao = depoisDe("update or insert into extrato_pendente", "commit");
    const int marca = depoisDe("update extrato_pendente e set", "commit");
    const int baixa = int(chamadas.indexOf(QRegularExpression("^delete from extrato_pendente.*")));
    if (!(gravacao >= 0 && marca > gravacao && baixa > marca))
        return {};
    std::vector<int> pontos;
    if (qEnvironmentVariableIntValue("PALMETRA_VARREDURA") == 1) {
        for (int i = 0; i < int(chamadas.size()); ++i)
            std::cout << "chamada " << i + 1 << ": " << chamadas[i].toStdString() << "\n";
        for (int p = 1; p <= 2 * int(chamadas.size()); ++p)
            pontos.push_back(p);
        return pontos;
    }
    // Index i is call i+1, with points 2i+1 and 2i+2. Indexes 4, 7 and 8 give 9, 10, 16 and 17:
    // before and after the commit of the writing, after the commit of the mark, before the delete.
    return {2 * gravacao + 1, 2 * gravacao + 2, 2 * marca + 2, 2 * baixa + 1};
}
} // namespace chamadasbd

extern "C" {

ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS *s, isc_tr_handle *t, isc_stmt_handle *h, unsigned short n,
                                       const ISC_SCHAR *sql, unsigned short d, XSQLDA *x)
{
    static const auto f = real<decltype(&isc_dsql_prepare)>("isc_dsql_prepare");
    const ISC_STATUS r = f(s, t, h, n, sql, d, x);
    // Line breaks and repeated spaces are folded first, so the layout of the SQL does not matter;
    // a recusa prefix longer than five words matches nothing.
    if (h && sql)
        g_textos.insert(quintptr(*h), QString::fromUtf8(n ? QByteArray(sql, n) : QByteArray(sql))
                                          .simplified()
                                          .section(QLatin1Char(' '), 0, 4));
    return r;
}

ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS *s, isc_tr_handle *t, isc_stmt_handle *h, unsigned short d,
                                       const XSQLDA *x)
{
    static const auto f = real<decltype(&isc_dsql_execute)>("isc_dsql_execute");
    // The depth is raised first because the checks act only at depth 1; the refusal comes before
    // antes so that a refused call takes no point.
    const Nivel nivel;
    observado();
    const QString nome = texto(h);
    if (recusada(s, nome))
        return s[1];
    antes(nome);
    const ISC_STATUS r = f(s, t, h, d, x);
    depois(nome);
    return r;
}

// Reached from the library's own execute it runs at depth 2 and only forwards: no observer,
// refusal, count or kill.
ISC_STATUS ISC_EXPORT isc_dsql_execute2(ISC_STATUS *s, isc_tr_handle *t, isc_stmt_handle *h, unsigned short d,
                                        const XSQLDA *i, const XSQLDA *o)
{
    static const auto f = real<decltype(&isc_dsql_execute2)>("isc_dsql_execute2");
    const Nivel nivel;
    observado();
    const QString nome = texto(h);
    if (recusada(s, nome))
        return s[1];
    antes(nome);
    const ISC_STATUS r = f(s, t, h, d, i, o);
    depois(nome);
    return r;
}

ISC_STATUS ISC_EXPORT isc_dsql_execute_immediate(ISC_STATUS *s, isc_db_handle *db, isc_tr_handle *t, unsigned short n,
                                                 const ISC_SCHAR *sql, unsigned short d, const XSQLDA *x)
{
    static const auto f = real<decltype(&isc_dsql_execute_immediate)>("isc_dsql_execute_immediate");
    const Nivel nivel;
    observado();
    const QString nome = sql ? QString::fromUtf8(sql).simplified().section(QLatin1Char(' '), 0, 4) : QStringLiteral("?");
    antes(nome);
    const ISC_STATUS r = f(s, db, t, n, sql, d, x);
    depois(nome);
    return r;
}

ISC_STATUS ISC_EXPORT isc_commit_transaction(ISC_STATUS *s, isc_tr_handle *t)
{
    static const auto f = real<decltype(&isc_commit_transaction)>("isc_commit_transaction");
    const Nivel nivel;
    observado();
    antes(QStringLiteral("commit"));
    const ISC_STATUS r = f(s, t);
    depois(QStringLiteral("commit"));
    return r;
}

ISC_STATUS ISC_EXPORT isc_commit_retaining(ISC_STATUS *s, isc_tr_handle *t)
{
    static const auto f = real<decltype(&isc_commit_retaining)>("isc_commit_retaining");
    const Nivel nivel;
    observado();
    antes(QStringLiteral("commit retaining"));
    const ISC_STATUS r = f(s, t);
    depois(QStringLiteral("commit retaining"));
    return r;
}
}
