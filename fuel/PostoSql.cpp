/*
 * Runs the module's SQL through roda, which prepares, binds, executes and optionally walks the
 * rows inside emTransacao; linhas copies the whole result into memory, and valor and existe build
 * on it.
 */
#include "fuel/PostoSql.h"

#include "data/FbStatement.h"
#include "data/LibrarySql.h"

#include <functional>

namespace posto {

namespace {

void roda(const QString &sql, const Params &params, bool leitura, const std::function<void(FbStatement &)> &linha)
{
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            st.Prepare(tr, sql);
            for (const auto &[nome, v] : params)
                st.setParam(nome, v);
            st.Execute(tr);
            if (linha)
                while (st.Fetch())
                    linha(st);
        },
        leitura);
}

} // namespace

void executa(const QString &sql, const Params &params)
{
    roda(sql, params, false, nullptr);
}

std::vector<QVariantList> linhas(const QString &sql, const Params &params)
{
    std::vector<QVariantList> r;
    roda(sql, params, true, [&](FbStatement &st) {
        QVariantList l;
        for (int i = 0; i < int(st.Columns().size()); ++i)
            l << st.value(i);
        r.push_back(l);
    });
    return r;
}

QVariant valor(const QString &sql, const Params &params)
{
    const auto l = linhas(sql, params);
    // A null in the first column is passed on as it is, so callers of an aggregate such as max()
    // also test isNull.
    return l.empty() || l.front().isEmpty() ? QVariant() : l.front().front();
}

bool existe(const QString &sql, const Params &params)
{
    // Tests for a row, not its content: a select count(*) would be true even when it counts 0.
    return !linhas(sql, params).empty();
}

double numero(const QVariant &v)
{
    return LibrarySql::paraDouble(v);
}

} // namespace posto
