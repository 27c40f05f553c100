/*
 * Reverses a sale held in the database. PodeEstornarPedido only reads and says whether the sale
 * may be undone; EstornaPedido runs that check itself, then does the writing inside one
 * transaction opened with IniciaTransacao. The order row comes first, then stock, receivables,
 * cash and coupon totals for a confirmed order, and last the fuel dispenses. A step that fails
 * throws, and the single catch rolls back, fills erro and reloads the order, so the shared
 * DmNorvik datasets do not keep showing a cancel that was undone.
 */
#include "sale/EstornoPedido.h"
#include "data/Repeticao.h"

#include "data/DmNorvik.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "data/RegistrosFiscais.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Exception.h"

#include <cmath>
#include <optional>

namespace {

const QString S = QStringLiteral("S");

TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}

Field &campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)); }
QString txt(const DataSet &ds, const char *nome) { return campo(ds, nome).AsString().trimmed(); }
// A null column reads as 0, so the COO tests below treat a missing coupon number and a zero one
// alike.
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0 : f.AsInteger();
}
// Insert counts as well as edit, because either state leaves unposted changes that the failure
// path has to cancel.
bool editando(const DataSet &ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

void executa(const QString &sql, const std::vector<std::pair<QString, QVariant>> &params)
{
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        FbStatement st(LibrarySql::conexao());
        st.Prepare(tr, sql);
        for (const auto &[nome, valor] : params)
            st.setParam(nome, valor);
        st.Execute(tr);
    });
}

// First column of the first row, or an invalid QVariant when the query returns no row; callers
// convert the result themselves.
QVariant valor(const QString &sql, const std::vector<std::pair<QString, QVariant>> &params)
{
    QVariant v;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            st.Prepare(tr, sql);
            for (const auto &[nome, valor] : params)
                st.setParam(nome, valor);
            st.Execute(tr);
            if (st.Fetch())
                v = st.value(0);
        },
        true);
    return v;
}

// What the order's payments put in the cash, net of what was taken back already.
double caixaDoPedido(int id)
{
    // Debits count as negative and everything else as positive. A sale that brought in 50.00 gives
    // 50.00; once its cancel has added a 'D' row of 50.00 it gives 0, so the money is not given
    // back twice. Rounding to cents keeps floating-point residue from passing the "> 0" tests of
    // the callers.
    return std::round(LibrarySql::paraDouble(valor(
                          QStringLiteral("select sum(case when m.dc = 'D' then -m.valor else m.valor end) "
                                         "from caixa_mov m where m.idpedido = :pID"),
                          {{QStringLiteral("pID"), id}}))
                      * 100.0)
           / 100.0;
}

// This register's open cash, where a cancel gives the money back: id and idfunc.
std::optional<std::pair<int, int>> caixaAberto()
{
    std::optional<std::pair<int, int>> r;
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatement st(LibrarySql::conexao());
            // The highest id wins if several cashes are open for this register and company. The
            // cast gives the parameter a length of its own instead of the column's.
            st.Prepare(tr, QStringLiteral("select first 1 c.id, c.idfunc from caixa c where c.fechado = 'N' "
                                          "and c.caixa = cast(:pCaixa as varchar(100)) and c.idempresa = :pIDEmpresa "
                                          "order by c.id desc"));
            st.setParam(QStringLiteral("pCaixa"), PAF().gCaixa);
            st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
            st.Execute(tr);
            if (st.Fetch())
                r = std::make_pair(st.value(0).toInt(), st.value(1).toInt());
        },
        true);
    return r;
}

} // namespace

bool PodeEstornarPedido(int id, QString &erro)
{
    // A partial payment is enough to block: a receivable with 30.00 in valor_quitato and no
    // data_quit still counts as settled. Only tipo 0 is looked at, the same rows EstornaPedido
    // deletes.
    const int quitadas = valor(QStringLiteral("select count(*) from contas c where c.idpedido = :pID and c.tipo = 0 "
                                              "and (c.data_quit is not null or coalesce(c.valor_quitato, 0) > 0)"),
                               {{QStringLiteral("pID"), id}})
                             .toInt();
    if (quitadas > 0) {
        erro = QStringLiteral("Esta venda possui contas a receber já quitadas e não pode ser cancelada!");
        return false;
    }
    // The open cash is required only when there is money to return; an order with no net cash
    // movement passes without one.
    if (caixaDoPedido(id) > 0 && !caixaAberto()) {
        erro = QStringLiteral("Não há caixa aberto neste caixa para o estorno do movimento da venda!");
        return false;
    }
    return true;
}

bool EstornaPedido(int id, int idUsuario, bool limpaNota, QString &erro)
{
    TDmNorvik &N = *DmNorvik;
    // Declared outside the try so that the catch can reach it; it is still empty if the failure
    // comes before IniciaTransacao.
    TransacaoBD tr;
    try {
        // Refused here, nothing has been opened or edited, so returning without a rollback or a
        // reload is enough. erro is already filled.
        if (!PodeEstornarPedido(id, erro))
            return false;
        tr = IniciaTransacao();
        if (!N.Dados_Pedido(id, 0))
            throw Exception(QStringLiteral("Pedido %1 não encontrado.").arg(id));
        ClientDataSet &ped = N.CdsPedidos;
        const bool confirmada = txt(ped, "CONFIRMADA") == S;
        // The coupon's COO on the fiscal printer, else the CF-e or NFC-e number (COO is 0 there).
        const QString doc = txt(ped, "NUMERO_DOC").trimmed();
        // COO 152 gives "152"; COO 0 with NUMERO_DOC "000010" gives "000010"; with neither, order
        // 42 gives "42". It must be worked out before the edit below, since limpaNota empties
        // NUMERO_DOC and the cash history still needs the number.
        const QString numero = inteiro(ped, "COO") > 0 ? QString::number(inteiro(ped, "COO"))
                               : !doc.isEmpty()        ? doc
                                                       : QString::number(id);
        const int idClassificacao = inteiro(ped, "ID_CLASSIFICACAO");
        const bool abastecimento = txt(ped, "ABASTECIMENTO") == S;
        // Only a confirmed "2D" document with a COO has payment totals to take back further down.
        const bool cupomECF = confirmada && txt(ped, "MODELO") == QLatin1String("2D") && inteiro(ped, "COO") > 0;
        ped.Edit();
        campo(ped, "IDUSUARIOCANC").setValue(idUsuario);
        campo(ped, "STATUS_ABASTEC").setValue(0);
        campo(ped, "CANCELADO").setAsString(S);
        if (limpaNota) {
            campo(ped, "NUMERO_DOC").setAsString(QString());
            campo(ped, "NOTAMANUAL").setAsString(QStringLiteral("N"));
        }
        if (!GravaDataSet(ped))
            throw EAbort();
        if (confirmada) {
            N.Dados_PedidoItens(id);
            // Stock moves only when the classification is found and its BAIXAR_ESTOQUE is "S";
            // otherwise this step is skipped without error. The items must be loaded just before,
            // because Movimenta_Estoque works from CdsPedidoItens.
            if (N.Dados_PedidoClassificacao(0, idClassificacao, false) && txt(N.CdsPedidoClass, "BAIXAR_ESTOQUE") == S
                && !N.Movimenta_Estoque(1, N.CdsPedidoItens))
                throw EAbort();
            executa(QStringLiteral("delete from contas c where c.idpedido = :pID and c.tipo = 0"),
                    {{QStringLiteral("pID"), id}});
            const double noCaixa = caixaDoPedido(id);
            if (noCaixa > 0) {
                // Looked up again although the check at the top passed: the cash may have been
                // closed from elsewhere in between, and the id is needed for the insert.
                const auto aberto = caixaAberto();
                if (!aberto)
                    throw Exception(QStringLiteral("Não há caixa aberto neste caixa para o estorno do movimento da venda!"));
                // The movement carries the idfunc of the open cash, not idUsuario, which is kept
                // on the order. Its idpedido is what makes caixaDoPedido net to zero afterwards.
                executa(QStringLiteral("insert into caixa_mov (id, id_caixa, data_mov, historico, origem, dc, valor, "
                                       "idfunc, idpedido) values (:pID, :pIDCaixa, :pData, :pHistorico, 'MOVIMENTO', "
                                       "'D', :pValor, :pIDFunc, :pIDPedido)"),
                        {{QStringLiteral("pID"), GeraIDTabela(QStringLiteral("CAIXA_MOV"))},
                         {QStringLiteral("pIDCaixa"), aberto->first},
                         {QStringLiteral("pData"), QDateTime(DataAtual(), QTime(0, 0))},
                         {QStringLiteral("pHistorico"), QStringLiteral("CANCELAMENTO DE CUPOM No: ") + numero},
                         {QStringLiteral("pValor"), noCaixa},
                         {QStringLiteral("pIDFunc"), aberto->second},
                         {QStringLiteral("pIDPedido"), id}});
            }
            // The day's payment totals of the fiscal printer lose the cancelled coupon's payments.
            if (cupomECF) {
                N.Dados_PedidoFP(id, false);
                DataSet &fp = N.CdsPedidoFP;
                // Each payment is taken net of change: 100.00 handed over with 12.30 of change
                // gives 87.70. One refused row aborts the whole cancel.
                for (fp.First(); !fp.Eof(); fp.Next())
                    if (!GravaRegistroA2(DataAtual(), txt(fp, "DESCRICAO"), 1,
                                         std::round((campo(fp, "VALOR").AsFloat() - campo(fp, "TROCO").AsFloat()) * 100) / 100,
                                         false))
                        throw EAbort();
            }
        }
        // The order's fuel dispenses can be sold again, with the cancel or not at all.
        if (abastecimento && PAF().gPosto) {
            // RetornaStatusAbastecCupom is a hook that may be unset. Throwing then undoes the
            // steps above, rather than cancelling the order with its dispenses still held.
            if (!gPedidoECF.RetornaStatusAbastecCupom)
                throw Exception(QStringLiteral("Módulo de abastecimentos não disponível."));
            gPedidoECF.RetornaStatusAbastecCupom(id);
        }
        tr->Commit();
        return true;
    } catch (const Exception &e) {
        // EAbort carries no text for the operator, so a general sentence stands in for it; other
        // exceptions give their own message.
        erro = dynamic_cast<const EAbort *>(&e) ? QStringLiteral("a gravação foi recusada (veja a mensagem anterior)")
                                                : TextoOperador(e);
        if (tr && tr->Active()) {
            try {
                // A failing rollback is swallowed so that erro keeps the first cause.
                tr->Rollback();
            } catch (const Exception &) {
            }
        }
        // Leaves edit mode before the reload, which then replaces the cancelled flags still in
        // memory with what the database holds.
        for (ClientDataSet *ds : {&N.CdsPedidos, &N.CdsPedidoItens})
            if (editando(*ds))
                ds->Cancel();
        N.Dados_Pedido(id, 0);
        return false;
    }
}
