/*
 * Runs the daily cash of a register against the database: opening, movements, closing, and the
 * figures for the closing count. A cash is one caixa row plus its caixa_mov rows, where "C" adds
 * and "D" subtracts. The methods that write do so in one transaction, run the caller's optional
 * operacao inside it and commit last, so an exception on the way skips the commit. Orders and
 * recharges are matched to a cash by register and opening moment, through the two shared
 * subqueries. ResumoFechamento builds on Saldo and fills the lists from which the expected amounts
 * are summed.
 */
#include "data/CaixaDiario.h"

#include <iterator>

#include "data/FbConnection.h"
#include "data/FbStatement.h"

#include <QDateTime>
#include <cmath>
#include <optional>

namespace {
// A time of day as the database keeps it (the date part is the zero date).
QDateTime horaAtual()
{
    // The clock is read once, so hour, minute and second belong to the same instant; the
    // milliseconds are dropped.
    const QTime t = QTime::currentTime();
    return QDateTime(QDate(1899, 12, 30), QTime(t.hour(), t.minute(), t.second()));
}

// Today at midnight. The time goes to a separate column, and the subqueries that find a cash add
// the two together to get the opening moment.
QDateTime dataAtual()
{
    return QDateTime(QDate::currentDate(), QTime(0, 0));
}

// Rounds to cents, halves away from zero: 2.346 becomes 234.6, then 235, then 2.35. It also clears
// the binary residue that sums of doubles leave behind.
double arredonda2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// Advances the named generator and returns its new value. Firebird generators stand outside
// transaction control, so a rollback does not give the number back and gaps in the ids are normal.
// The name is pasted into the SQL because an identifier cannot be a parameter; pass only constants
// from the code.
int proximoID(FbConnection &con, FbTransaction &tr, const char *gerador)
{
    FbStatementLease stLease = con.statement(tr, QStringLiteral("select gen_id(%1, 1) from rdb$database").arg(QLatin1String(gerador)));
    FbStatement &st = *stLease;
    st.Execute(tr);
    st.Fetch();
    return st.value(0).toInt();
}

// Writes one movement in the caller's transaction and leaves the commit to the caller. The fixed
// idpedido of 0 marks it as belonging to no order, which is what ResumoFechamento filters on to
// find supplies and withdrawals. The value is stored as given, with dc alone telling its
// direction.
void insereMovimento(FbConnection &con, FbTransaction &tr, int idCaixa, int idFunc, const QString &historico,
                     const QString &dc, double valor)
{
    FbStatementLease stLease = con.statement(tr, QStringLiteral("insert into caixa_mov (id, id_caixa, data_mov, historico, origem, dc, valor, "
                                  "idfunc, idpedido) values (:pID, :pIDCaixa, :pData, :pHistorico, :pOrigem, :pDC, "
                                  ":pValor, :pIDFunc, 0)"));
    FbStatement &st = *stLease;
    st.setParam(QStringLiteral("pID"), proximoID(con, tr, "CAIXA_MOV_ID"));
    st.setParam(QStringLiteral("pIDCaixa"), idCaixa);
    st.setParam(QStringLiteral("pData"), dataAtual());
    st.setParam(QStringLiteral("pHistorico"), historico);
    st.setParam(QStringLiteral("pOrigem"), QStringLiteral("MOVIMENTO"));
    st.setParam(QStringLiteral("pDC"), dc);
    st.setParam(QStringLiteral("pValor"), valor);
    st.setParam(QStringLiteral("pIDFunc"), idFunc);
    st.Execute(tr);
}
// The id of the cash of order p: its register's cash opened last at or before the order.
const char *const kCaixaDoPedido =
    "(select first 1 c.id from caixa c where c.caixa = p.caixa and c.idempresa = p.idempresa "
    "and cast(c.data_abertura as date) + coalesce(cast(c.hora_abertura as time), cast('00:00:00' as time)) "
    "<= coalesce(p.hora_pedido, p.data_pedido) order by c.id desc)";
// The id of the cash of recharge r: its register's cash opened last at or before it.
const char *const kCaixaDaRecarga =
    "(select first 1 c.id from caixa c where c.caixa = r.caixa "
    "and cast(c.data_abertura as date) + coalesce(cast(c.hora_abertura as time), cast('00:00:00' as time)) "
    "<= r.data + r.hora order by c.id desc)";

// The prepaid recharges this cash took, by kind (0 cash, 2 card).
QList<std::pair<int, double>> recargasDoCaixa(FbConnection &con, FbTransaction &tr, int idCaixa)
{
    QList<std::pair<int, double>> r;
    // The subquery put in place of %1 refers to the outer row as r, so the recargas table must
    // keep that alias here.
    FbStatementLease st = con.statement(tr, QStringLiteral("select r.tipo_documento, sum(r.valor) from recargas r "
                                                           "where %1 = :pIDCaixa group by r.tipo_documento "
                                                           "order by r.tipo_documento")
                                                .arg(QLatin1String(kCaixaDaRecarga)));
    st->setParam(QStringLiteral("pIDCaixa"), idCaixa);
    st->Execute(tr);
    while (st->Fetch())
        r << std::pair<int, double>{st->value(0).toInt(), arredonda2(st->value(1).toDouble())};
    st->CloseCursor();
    return r;
}
} // namespace

// The kind is the index into the table, so the order of the names matters: 2 gives "Cartão", while
// -1 or 7 falls outside and gives "Outros".
QString NomeFormaPagamento(int tipoDocumento)
{
    static const char *const nomes[] = {"Dinheiro", "Cheque", "Cartão", "A Prazo", "Carnet", "Boleto", "Duplicata"};
    if (tipoDocumento >= 0 && tipoDocumento < int(std::size(nomes)))
        return QString::fromUtf8(nomes[tipoDocumento]);
    return QStringLiteral("Outros");
}

// Returns the cash of this register that has no closing date, or an empty optional when there is
// none. The inner join on usuarios means a cash is found only if its operator still has a user
// row.
std::optional<CaixaDiario::Aberto> CaixaDiario::VerificaCaixaAberto(const QString &caixa) const
{
    FbTransaction tr(m_con);
    tr.Start(true);
    FbStatementLease stLease = m_con.statement(tr, QStringLiteral("select c.id, c.data_abertura, c.idoperador, c.idfunc, u.usuario "
                                  "from caixa c, usuarios u "
                                  "where c.idoperador = u.id "
                                  "and c.data_fechamento is null "
                                  "and c.caixa = :pCaixa "
                                  "order by c.id"));
    FbStatement &st = *stLease;
    st.setParam(QStringLiteral("pCaixa"), caixa);
    st.Execute(tr);
    std::optional<Aberto> r;
    // Only the first row is read; should there be several, the order by makes it the one with the
    // lowest id.
    if (st.Fetch()) {
        Aberto a;
        a.ID = st.value(0).toInt();
        a.DATA_ABERTURA = st.value(1).toDateTime().date();
        a.IDOPERADOR = st.value(2).toInt();
        a.IDFUNC = st.value(3).toInt();
        a.usuario = st.value(4).toString();
        r = a;
    }
    st.CloseCursor();
    tr.Commit();
    return r;
}

// Creates the cash row, its opening movement and whatever operacao does as one unit, and returns
// the new id.
int CaixaDiario::AbreCaixa(const QString &caixa, int idEmpresa, int idFunc, int idOperador,
                           const QString &numSerieFab, double valorAbertura, const Operacao &operacao)
{
    FbTransaction tr(m_con);
    tr.Start();
    const int id = proximoID(m_con, tr, "CAIXA_ID");
    {
        // The block gives the statement lease back before the next statements are asked for.
        FbStatementLease stLease = m_con.statement(tr, QStringLiteral("insert into caixa (id, data_abertura, hora_abertura, valor_abertura, idfunc, "
                                      "valor_fechamento, fechado, idempresa, caixa, numseriefab, idoperador) "
                                      "values (:pID, :pData, :pHora, :pValor, :pIDFunc, 0, 'N', :pIDEmpresa, "
                                      ":pCaixa, :pSerie, :pIDOperador)"));
        FbStatement &st = *stLease;
        st.setParam(QStringLiteral("pID"), id);
        st.setParam(QStringLiteral("pData"), dataAtual());
        st.setParam(QStringLiteral("pHora"), horaAtual());
        st.setParam(QStringLiteral("pValor"), valorAbertura);
        st.setParam(QStringLiteral("pIDFunc"), idFunc);
        st.setParam(QStringLiteral("pIDEmpresa"), idEmpresa);
        st.setParam(QStringLiteral("pCaixa"), caixa);
        st.setParam(QStringLiteral("pSerie"), numSerieFab);
        st.setParam(QStringLiteral("pIDOperador"), idOperador);
        // Only the duplicate key error, -803, is turned into a message for the user, keeping its
        // codes; other errors go up unchanged.
        try {
            st.Execute(tr);
        } catch (const EDatabaseError &e) {
            // The database holds one open cash per register (caixa_um_aberto).
            if (e.SqlCode() == -803)
                throw EDatabaseError(QStringLiteral("O caixa %1 já está aberto em outro terminal. "
                                                    "Feche-o antes de abrir um novo.").arg(caixa),
                                     e.SqlCode(), e.GdsCode());
            throw;
        }
    }
    // The opening float is kept twice, on the caixa row and as a credit movement. Saldo therefore
    // already contains it, and ResumoFechamento has to take it out of the supplies. A zero float
    // writes no movement.
    if (valorAbertura > 0)
        insereMovimento(m_con, tr, id, idFunc, QStringLiteral("SUPRIMENTO DE CAIXA"), QStringLiteral("C"),
                        valorAbertura);
    if (operacao)
        operacao();
    tr.Commit();
    return id;
}

// Adds a movement to an open cash, under the employee recorded on that cash. The dc must be "C" or
// "D", since the balances skip other values, and only the two texts "SUPRIMENTO DE CAIXA" and
// "SANGRIA DE CAIXA" count as supplies and withdrawals in ResumoFechamento.
void CaixaDiario::GravaMovimento(const Aberto &caixa, const QString &historico, const QString &dc, double valor,
                                 const Operacao &operacao)
{
    FbTransaction tr(m_con);
    tr.Start();
    insereMovimento(m_con, tr, caixa.ID, caixa.IDFUNC, historico, dc, arredonda2(valor));
    if (operacao)
        operacao();
    tr.Commit();
}

// Takes the counted amounts and closes the cash. The withdrawal of the whole count is inserted
// first because the balance query below must see it. With 100 of float, 50 of cash sales and 20 of
// cash recharges, credits are 170; a count of 170 closed the same day leaves 0.
void CaixaDiario::FechaCaixa(const Aberto &caixa, double dinheiro, double cartao, double cheque, double outros,
                             const Operacao &operacao)
{
    const double total = arredonda2(dinheiro + cartao + cheque + outros);
    FbTransaction tr(m_con);
    tr.Start();
    insereMovimento(m_con, tr, caixa.ID, caixa.IDFUNC, QStringLiteral("SANGRIA DE CAIXA"), QStringLiteral("D"),
                    total);
    double creditos = 0, debitos = 0;
    {
        // The balance of the cash's opening day: closed that day, the closing withdrawal is among
        // its debits (0 when the count agrees); closed on a later day, the withdrawal is dated
        // that day and the opening day's balance stays on the row.
        FbStatementLease stLease = m_con.statement(tr, QStringLiteral("select m.dc, sum(m.valor) from caixa_mov m "
                                      "where m.id_caixa = :pID and cast(m.data_mov as date) = :pDia group by m.dc"));
        FbStatement &st = *stLease;
        st.setParam(QStringLiteral("pID"), caixa.ID);
        st.setParam(QStringLiteral("pDia"), caixa.DATA_ABERTURA);
        st.Execute(tr);
        while (st.Fetch()) {
            // Trimmed so that padding blanks in the column do not defeat the comparison.
            const QString dc = st.value(0).toString().trimmed();
            const double v = st.value(1).toDouble();
            if (dc == QLatin1String("C"))
                creditos += v;
            else if (dc == QLatin1String("D"))
                debitos += v;
        }
        st.CloseCursor();
    }
    // The cash recharges are money in the drawer as the sales' cash is.
    for (const auto &[tipo, valor] : recargasDoCaixa(m_con, tr, caixa.ID))
        if (tipo == 0)
            creditos += valor;
    {
        // The condition fechado = 'N' lets only one closing succeed.
        FbStatementLease stLease = m_con.statement(tr, QStringLiteral("update caixa set data_fechamento = :pData, hora_fechamento = :pHora, "
                                      "valor_fechamento = :pSaldo, valor_dinheiro = :pDinheiro, "
                                      "valor_cartao = :pCartao, valor_cheque = :pCheque, valor_outros = :pOutros, "
                                      "fechado = 'S' where id = :pID and fechado = 'N'"));
        FbStatement &st = *stLease;
        st.setParam(QStringLiteral("pData"), dataAtual());
        st.setParam(QStringLiteral("pHora"), horaAtual());
        st.setParam(QStringLiteral("pSaldo"), arredonda2(creditos - debitos));
        st.setParam(QStringLiteral("pDinheiro"), dinheiro);
        st.setParam(QStringLiteral("pCartao"), cartao);
        st.setParam(QStringLiteral("pCheque"), cheque);
        st.setParam(QStringLiteral("pOutros"), outros);
        st.setParam(QStringLiteral("pID"), caixa.ID);
        st.Execute(tr);
        // No row changed means the cash was no longer open. Throwing here, before the commit,
        // keeps the withdrawal inserted above from being committed.
        if (st.RowsAffected() != 1)
            throw EDatabaseError(QStringLiteral("O caixa já foi fechado por outro terminal."));
    }
    if (operacao)
        operacao();
    tr.Commit();
}

// Credits less debits over all the days of the cash, unlike the one-day balance in FechaCaixa.
// Recharges are not movements and are not included, and the result is not rounded. Once the cash
// is closed, the closing withdrawal counts too.
double CaixaDiario::Saldo(int idCaixa) const
{
    FbTransaction tr(m_con);
    tr.Start(true);
    FbStatementLease stLease = m_con.statement(tr, QStringLiteral("select m.dc, sum(m.valor) from caixa_mov m where m.id_caixa = :pID group by m.dc"));
    FbStatement &st = *stLease;
    st.setParam(QStringLiteral("pID"), idCaixa);
    st.Execute(tr);
    double saldo = 0;
    while (st.Fetch()) {
        const QString dc = st.value(0).toString().trimmed();
        if (dc == QLatin1String("C"))
            saldo += st.value(1).toDouble();
        else if (dc == QLatin1String("D"))
            saldo -= st.value(1).toDouble();
    }
    st.CloseCursor();
    tr.Commit();
    return saldo;
}

// Finds the cash an order belongs to, open or closed. The result is empty if the order does not
// exist or its register had no cash opened by then, as the subquery is then null and matches no
// row.
std::optional<CaixaDiario::DoPedido> CaixaDiario::CaixaDoPedido(int idPedido) const
{
    // Inside a recording it reads in the recording's own transaction.
    std::optional<FbTransaction> proprio;
    // From here on tr points either to the running transaction or to the local one, so the query
    // is written once.
    FbTransaction *tr = m_con.currentTransaction();
    if (!tr) {
        proprio.emplace(m_con);
        proprio->Start(true);
        tr = &*proprio;
    }
    std::optional<DoPedido> r;
    {
        // The inner block returns the lease before the local transaction is committed.
        FbStatementLease st = m_con.statement(*tr, QStringLiteral("select c.id, c.idfunc, c.fechado from pedido p, caixa c "
                                                                  "where p.id = :pID and c.id = %1")
                                                       .arg(QLatin1String(kCaixaDoPedido)));
        st->setParam(QStringLiteral("pID"), idPedido);
        st->Execute(*tr);
        if (st->Fetch())
            r = DoPedido{st->value(0).toInt(), st->value(1).toInt(), st->value(2).toString().trimmed() != QLatin1String("N")};
    }
    // Only the transaction started here is committed; a borrowed one stays open for its owner to
    // finish.
    if (proprio)
        proprio->Commit();
    return r;
}

// Lists, by id, the orders of this cash that have at least one payment row but are neither
// confirmed nor cancelled.
QList<int> CaixaDiario::PedidosSemDocumento(int idCaixa) const
{
    FbTransaction tr(m_con);
    tr.Start(true);
    FbStatement st(m_con);
    st.Prepare(tr, QStringLiteral("select p.id from pedido p where p.confirmada = 'N' and p.cancelado = 'N' "
                                  "and exists (select 1 from pedido_formapag f where f.idpedido = p.id) "
                                  "and %1 = :pIDCaixa order by p.id").arg(QLatin1String(kCaixaDoPedido)));
    st.setParam(QStringLiteral("pIDCaixa"), idCaixa);
    st.Execute(tr);
    QList<int> r;
    while (st.Fetch())
        r << st.value(0).toInt();
    st.CloseCursor();
    tr.Commit();
    return r;
}

namespace {
// Adds up the entries whose kind the predicate accepts; an empty list gives 0.
double somaTipos(const QList<CaixaDiario::Resumo::Forma> &l, const std::function<bool(int)> &tipo)
{
    double v = 0;
    for (const CaixaDiario::Resumo::Forma &f : l)
        if (tipo(f.tipo))
            v += f.valor;
    return arredonda2(v);
}
} // namespace

// The whole movement balance counts as cash. On top come only the cash sales kept out of the
// movements, so that sales already in the balance are not added twice, and the cash recharges: 150
// of balance, 30 of such sales and 20 of recharges give 200.
double CaixaDiario::Resumo::esperadoDinheiro() const
{
    return arredonda2(saldo + somaTipos(foraDoCaixa, [](int t) { return t == 0; })
                      + somaTipos(recargas, [](int t) { return t == 0; }));
}
double CaixaDiario::Resumo::esperadoCartao() const
{
    return arredonda2(somaTipos(foraDoCaixa, [](int t) { return t == 2; })
                      + somaTipos(recargas, [](int t) { return t == 2; }));
}
double CaixaDiario::Resumo::totalRecargas() const
{
    return somaTipos(recargas, [](int) { return true; });
}
double CaixaDiario::Resumo::esperadoCheque() const
{
    return somaTipos(foraDoCaixa, [](int t) { return t == 1; });
}
// Takes the kinds left over by the other three, which use 0, 1 and 2, so each entry of foraDoCaixa
// falls under exactly one expected amount.
double CaixaDiario::Resumo::esperadoOutros() const
{
    return somaTipos(foraDoCaixa, [](int t) { return t < 0 || t > 2; });
}

double CaixaDiario::Resumo::esperado() const
{
    return arredonda2(esperadoDinheiro() + esperadoCartao() + esperadoCheque() + esperadoOutros());
}

// Gathers the figures to compare with the count. It belongs before FechaCaixa, whose closing
// withdrawal would otherwise lower the balance and swell the withdrawals.
CaixaDiario::Resumo CaixaDiario::ResumoFechamento(const Aberto &caixa) const
{
    Resumo r;
    r.saldo = arredonda2(Saldo(caixa.ID));
    FbTransaction tr(m_con);
    tr.Start(true);
    {
        FbStatementLease st = m_con.statement(tr, QStringLiteral("select coalesce(c.valor_abertura, 0) from caixa c where c.id = :pID"));
        st->setParam(QStringLiteral("pID"), caixa.ID);
        st->Execute(tr);
        if (st->Fetch())
            r.abertura = st->value(0).toDouble();
        st->CloseCursor();
    }
    {
        // The movements typed at the counter (no order); the opening float is one of the supplies.
        FbStatementLease st = m_con.statement(tr, QStringLiteral("select m.dc, sum(m.valor) from caixa_mov m where m.id_caixa = :pID "
                                                                 "and coalesce(m.idpedido, 0) = 0 and m.historico in "
                                                                 "('SUPRIMENTO DE CAIXA', 'SANGRIA DE CAIXA') group by m.dc"));
        st->setParam(QStringLiteral("pID"), caixa.ID);
        st->Execute(tr);
        while (st->Fetch()) {
            const QString dc = st->value(0).toString().trimmed();
            // The credits include the opening float, so it is subtracted: a float of 100 and a
            // later supply of 50 sum to 150 and show as 50.
            if (dc == QLatin1String("C"))
                r.suprimentos = arredonda2(st->value(1).toDouble() - r.abertura);
            else if (dc == QLatin1String("D"))
                r.sangrias = arredonda2(st->value(1).toDouble());
        }
        st->CloseCursor();
    }
    {
        // Confirmed sales net of change: 50 paid with 8 of change counts 42. The 4 in the group by
        // is the fourth column, the flag, so one kind can come back in several rows. A payment
        // with no matching forma_pagto row gets 'N'.
        FbStatementLease st = m_con.statement(
            tr, QStringLiteral("select f.tipo_documento, max(f.descricao), sum(f.valor - coalesce(f.troco, 0)), "
                               "coalesce(fp.movimeno_caixa, 'N') "
                               "from pedido p join pedido_formapag f on f.idpedido = p.id "
                               "left join forma_pagto fp on fp.id = f.id_formapag_cupom "
                               "where p.confirmada = 'S' and p.cancelado = 'N' and %1 = :pIDCaixa "
                               "group by f.tipo_documento, 4 order by f.tipo_documento")
                    .arg(QLatin1String(kCaixaDoPedido)));
        st->setParam(QStringLiteral("pIDCaixa"), caixa.ID);
        st->Execute(tr);
        while (st->Fetch()) {
            // By kind, under its one name: a DAV's "DINHEIRO" and a typed "Dinheiro" are one line.
            const int tipo = st->value(0).toInt();
            const Resumo::Forma f{tipo, NomeFormaPagamento(tipo), arredonda2(st->value(2).toDouble())};
            // Rows of one kind arrive next to each other thanks to the order by, so looking at the
            // last entry is enough to merge them. Cash of 30 flagged 'S' and 12 flagged 'N' become
            // one sales line of 42, while only the 12 goes to foraDoCaixa.
            if (!r.vendas.isEmpty() && r.vendas.back().tipo == f.tipo)
                r.vendas.back().valor = arredonda2(r.vendas.back().valor + f.valor);
            else
                r.vendas << f;
            if (st->value(3).toString().trimmed() != QLatin1String("S"))
                r.foraDoCaixa << f;
        }
        st->CloseCursor();
    }
    // Recharges keep their own list, apart from the sales, and their kind decides whether they
    // count as expected cash or card.
    for (const auto &[tipo, valor] : recargasDoCaixa(m_con, tr, caixa.ID))
        r.recargas << Resumo::Forma{tipo, QStringLiteral("Recargas"), valor};
    tr.Commit();
    return r;
}
