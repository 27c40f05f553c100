/*
 * Binds named parameters and runs SQL inside LibrarySql::emTransacao, either as a plain statement
 * or as a query that hands its rows to a callback.
 */
#include "sale/SqlDaVenda.h"

#include "data/FbStatement.h"
#include "data/LibrarySql.h"

namespace sqlvenda {

void executa(const QString &sql, const Parametros &params)
{
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        FbStatementLease stLease = LibrarySql::conexao().statement(tr, sql);
        FbStatement &st = *stLease;
        for (const auto &[nome, valor] : params)
            st.setParam(nome, valor);
        st.Execute(tr);
    });
}

void consulta(const QString &sql, const Parametros &params, const std::function<void(FbStatement &)> &linha)
{
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatementLease stLease = LibrarySql::conexao().statement(tr, sql);
            FbStatement &st = *stLease;
            for (const auto &[nome, valor] : params)
                st.setParam(nome, valor);
            st.Execute(tr);
            // The callback gets the live statement at the current row, so it must take its values
            // before returning; the next Fetch moves on.
            while (st.Fetch())
                linha(st);
        },
        true);
}

} // namespace sqlvenda
