// The test program's own definitions of these client-library entries stand in front of the
// library's (the executable is searched first); each counts and forwards to the library's.
#include "ChamadasDoBanco.h"

#include <ibase.h>

#include <QHash>
#include <dlfcn.h>
#include <unistd.h>

namespace {

bool g_armado = false;
int g_alvo = 0;
QStringList g_chamadas;
QHash<quintptr, QString> g_textos;

template <typename F> F real(const char *nome)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, nome));
}

// A read changes nothing: a kill around it is the kill before the next call that writes.
bool conta(const QString &nome)
{
    return g_armado && !nome.startsWith(QLatin1String("select"), Qt::CaseInsensitive);
}

void antes(const QString &nome)
{
    if (!conta(nome))
        return;
    g_chamadas << nome;
    if (2 * g_chamadas.size() - 1 == g_alvo)
        _exit(3);
}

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
} // namespace chamadasbd

extern "C" {

ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS *s, isc_tr_handle *t, isc_stmt_handle *h, unsigned short n,
                                       const ISC_SCHAR *sql, unsigned short d, XSQLDA *x)
{
    static const auto f = real<decltype(&isc_dsql_prepare)>("isc_dsql_prepare");
    const ISC_STATUS r = f(s, t, h, n, sql, d, x);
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
    const QString nome = texto(h);
    antes(nome);
    const ISC_STATUS r = f(s, t, h, d, x);
    depois(nome);
    return r;
}

ISC_STATUS ISC_EXPORT isc_dsql_execute2(ISC_STATUS *s, isc_tr_handle *t, isc_stmt_handle *h, unsigned short d,
                                        const XSQLDA *i, const XSQLDA *o)
{
    static const auto f = real<decltype(&isc_dsql_execute2)>("isc_dsql_execute2");
    const QString nome = texto(h);
    antes(nome);
    const ISC_STATUS r = f(s, t, h, d, i, o);
    depois(nome);
    return r;
}

ISC_STATUS ISC_EXPORT isc_dsql_execute_immediate(ISC_STATUS *s, isc_db_handle *db, isc_tr_handle *t, unsigned short n,
                                                 const ISC_SCHAR *sql, unsigned short d, const XSQLDA *x)
{
    static const auto f = real<decltype(&isc_dsql_execute_immediate)>("isc_dsql_execute_immediate");
    const QString nome = sql ? QString::fromUtf8(sql).simplified().section(QLatin1Char(' '), 0, 4) : QStringLiteral("?");
    antes(nome);
    const ISC_STATUS r = f(s, db, t, n, sql, d, x);
    depois(nome);
    return r;
}

ISC_STATUS ISC_EXPORT isc_commit_transaction(ISC_STATUS *s, isc_tr_handle *t)
{
    static const auto f = real<decltype(&isc_commit_transaction)>("isc_commit_transaction");
    antes(QStringLiteral("commit"));
    const ISC_STATUS r = f(s, t);
    depois(QStringLiteral("commit"));
    return r;
}

ISC_STATUS ISC_EXPORT isc_commit_retaining(ISC_STATUS *s, isc_tr_handle *t)
{
    static const auto f = real<decltype(&isc_commit_retaining)>("isc_commit_retaining");
    antes(QStringLiteral("commit retaining"));
    const ISC_STATUS r = f(s, t);
    depois(QStringLiteral("commit retaining"));
    return r;
}
}
