/*
 * Runs the SQL behind stock, orders, cash, restaurant tables and the fuel station. Most routines
 * pass a statement and its parameters to primeiro, existe, seleciona or executa, and these reach
 * the database through emTransacao. That function decides the transaction: the connection's
 * current one if there is one, otherwise the connection's read transaction or a new one committed
 * at the end. The same routine can therefore stand alone or take part in a larger save. Shared
 * state is gConexaoBD, gIDEmpresa as company filter, and the two daily totals.
 */
#include "data/LibrarySql.h"

#include "data/DataSet.h"
#include "data/FbConnection.h"
#include "data/FbNumeric.h"
#include "data/FbStatement.h"
#include "data/Library.h"

#include <QTime>
#include <cmath>
#include <limits>

namespace LibrarySql {

// Each call checks the pointer and runs GaranteConexao again, so routines fetch the connection
// here when they need it rather than keep it between calls.
FbConnection &conexao()
{
    if (!gConexaoBD)
        throw EDatabaseError(QStringLiteral("Sem conexão com o banco de dados."));
    gConexaoBD->GaranteConexao();
    return *gConexaoBD;
}

void emTransacao(const std::function<void(FbTransaction &)> &f, bool readOnly)
{
    FbConnection &c = conexao();
    // In a joined transaction nothing is committed or rolled back here; the owner decides.
    // readOnly has no effect on this path, so a select sees the rows its own save has written but
    // not yet committed.
    if (FbTransaction *cur = c.currentTransaction()) {
        f(*cur);
        return;
    }
    if (readOnly) {
        // This transaction belongs to the connection, so it is neither started nor ended here.
        f(c.transacaoLeitura());
        return;
    }
    FbTransaction tr(c);
    tr.Start(readOnly);
    f(tr);   // the destructor rolls back when this raises
    tr.Commit();
}

// Null and an absent value both become 0, so callers cannot tell a missing row from a stored zero.
double paraDouble(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return 0;
    if (v.canConvert<FbNumeric>() && v.userType() == qMetaTypeId<FbNumeric>())
        return v.value<FbNumeric>().toDouble();
    return v.toDouble();
}

} // namespace LibrarySql

using LibrarySql::emTransacao;
using LibrarySql::paraDouble;

namespace {

using Binds = std::initializer_list<std::pair<const char *, QVariant>>;

// Names are given without the colon and must match the placeholders in the SQL. Binds is an
// initializer_list, which does not own its elements; that works because the statement runs before
// the caller's expression ends, so a Binds must not be stored for later.
void bindAll(FbStatement &st, Binds binds)
{
    for (const auto &b : binds)
        st.setParam(QString::fromLatin1(b.first), b.second);
}

// Runs a select and hands each row to `row`.
void seleciona(const QString &sql, Binds binds, const std::function<void(FbStatement &)> &row)
{
    // The final true asks for a read transaction, but inside a writing one the select runs there.
    // The locking selects of RetornaQuantidadeEstoque and RetornaProximoCOO depend on that. The
    // row callback runs while the cursor is open and must copy out what it wants to keep.
    emTransacao(
        [&](FbTransaction &tr) {
            FbStatementLease stLease = LibrarySql::conexao().statement(tr, sql);
            FbStatement &st = *stLease;
            bindAll(st, binds);
            st.Execute(tr);
            while (st.Fetch())
                row(st);
        },
        true);
}

// First column of the first row; an invalid QVariant when there is no row.
QVariant primeiro(const QString &sql, Binds binds)
{
    QVariant v;
    bool got = false;
    seleciona(sql, binds, [&](FbStatement &st) {
        // Later rows are still fetched but ignored, so a query that can return many rows should
        // narrow them itself.
        if (!got)
            v = st.value(0);
        got = true;
    });
    return v;
}

// A row counts whatever its columns hold, null included. An ungrouped aggregate such as max()
// yields a row even over no data, so it would make this true every time.
bool existe(const QString &sql, Binds binds)
{
    bool got = false;
    seleciona(sql, binds, [&](FbStatement &) { got = true; });
    return got;
}

// Runs a change and returns the rows it touched.
qint64 executa(const QString &sql, Binds binds)
{
    // With no transaction current, the change is committed before this returns; inside one it
    // waits for the owner's commit. Zero rows is not an error here, and callers turn it into
    // false.
    qint64 rows = 0;
    emTransacao([&](FbTransaction &tr) {
        FbStatementLease stLease = LibrarySql::conexao().statement(tr, sql);
        FbStatement &st = *stLease;
        bindAll(st, binds);
        st.Execute(tr);
        rows = st.RowsAffected();
    });
    return rows;
}

// Gives a day as its midnight, the form in which the date parameters below are bound.
QDateTime diaDe(const QDate &d) { return QDateTime(d, QTime(0, 0)); }

} // namespace

// --- stock and products ---------------------------------------------------------------------

double RetornaQuantidadeEstoque(int pIDProd)
{
    // Inside a writing transaction the row stays locked until it ends, so a value written back
    // from this one cannot lose another counter's change.
    const FbTransaction *cur = LibrarySql::conexao().currentTransaction();
    // The lock is requested only in a writing transaction: Firebird refuses it in a read-only one,
    // and outside a save there is no later write to protect. A product without a stock row in the
    // current company reads as 0.
    const bool bloqueia = cur && !cur->ReadOnly();
    return paraDouble(primeiro(QStringLiteral("select estoque.quantidade from estoque "
                                              "where estoque.idproduto = :pIDProd "
                                              "and estoque.idempresa = :pIDEmpresa")
                                   + (bloqueia ? QStringLiteral(" with lock") : QString()),
                               {{"pIDProd", pIDProd}, {"pIDEmpresa", gIDEmpresa}}));
}

bool AtualizaQuantidadeEstoque(int pIDProd, double pDiferenca)
{
    // The addition happens inside the database, so no earlier read is needed: 10 with a difference
    // of -2 becomes 8, and a null quantity counts as 0 and becomes -2. False means that the
    // product has no row for the current company; none is created here, which is the work of
    // GeraEstoqueInicial.
    return executa(QStringLiteral("update estoque set "
                                  "estoque.quantidade = coalesce(estoque.quantidade, 0) + :pDiferenca "
                                  "where estoque.idproduto = :pIDProd "
                                  "and estoque.idempresa = :pIDempresa"),
                   {{"pDiferenca", pDiferenca}, {"pIDProd", pIDProd}, {"pIDempresa", gIDEmpresa}})
           > 0;
}

bool GravaQuantidadeEstoque(int pIDProd, double pQuant)
{
    // Replaces the quantity instead of adding to it. A value computed from an earlier read should
    // come from RetornaQuantidadeEstoque in the same writing transaction, whose lock keeps other
    // changes out in between.
    return executa(QStringLiteral("update estoque set "
                                  "estoque.quantidade = :pQuant "
                                  "where estoque.idproduto = :pIDProd "
                                  "and estoque.idempresa = :pIDempresa"),
                   {{"pQuant", pQuant}, {"pIDProd", pIDProd}, {"pIDempresa", gIDEmpresa}})
           > 0;
}

int RetornaTipoProduto(int pID)
{
    // A missing product and a null type both give 0, the same as a stored 0.
    return primeiro(QStringLiteral("select produtos.TIPOPROD from produtos where produtos.id = :pID"),
                    {{"pID", pID}})
        .toInt();
}

bool VerificaEstoqueSuficiente(int pIDProd, double pQuant)
{
    // Compares with produtos.estoque, the figure on the product itself, and not with the
    // per-company estoque.quantidade that RetornaQuantidadeEstoque reads. An exact match is
    // enough: 5 in stock covers a request for 5. An unknown product counts as 0.
    const QVariant v = primeiro(QStringLiteral("select produtos.estoque from produtos where produtos.id = :pIDProd"),
                                {{"pIDProd", pIDProd}});
    return paraDouble(v) >= pQuant;
}

bool AtualizaPrecoProduto(int pID, int pTipo, const Currency &pValor)
{
    // The column text comes from these two literals: 0 selects the purchase price, 1 the sale
    // price. Another value raises before SQL is run, so a wrong type cannot write to the wrong
    // column.
    QString coluna;
    if (pTipo == 0)
        coluna = QStringLiteral("produtos.preco_compra = :pValor ");
    else if (pTipo == 1)
        coluna = QStringLiteral("produtos.preco_venda = :pValor ");
    else
        throw EDatabaseError(QStringLiteral("Tipo de preço inválido: %1").arg(pTipo));
    // The price is bound as a fixed-point FbNumeric rather than a double, so the decimal amount is
    // not turned into a binary fraction on the way.
    return executa(QStringLiteral("update produtos set ") + coluna + QStringLiteral("where produtos.id = :pID"),
                   {{"pValor", QVariant::fromValue(FbNumeric::fromCurrency(pValor))}, {"pID", pID}})
           > 0;
}

double RetornaCustoProdutoComposto(int pID)
{
    // Summed exactly at four places, like the fixed-point amounts of the original.
    Currency total;
    // Each component's quantity times price becomes a Currency before it is added: 2 at 1.50 and
    // 0.5 at 3.00 give 3.00 + 1.50 = 4.50. The outer join keeps components whose product is
    // missing, and their null price counts as 0. A component that is itself composite contributes
    // its own purchase price; its parts are not followed.
    seleciona(QStringLiteral("select produto_composto.quantidade, "
                             "produtos.preco_compra from produto_composto "
                             "left outer join produtos on "
                             "produto_composto.id_produto = produtos.id "
                             "where produto_composto.id = :pID"),
              {{"pID", pID}}, [&](FbStatement &st) {
                  total = total + Currency::fromDouble(paraDouble(st.value(0)) * paraDouble(st.value(1)));
              });
    return total.toDouble();
}

int RetornaProximoNumeroTamanho()
{
    // From a generator, so two counters never get the same number; a generator behind numbers
    // written without it jumps past the highest one in a single atomic step.
    qint64 numero = 0;
    emTransacao([&](FbTransaction &tr) {
        // An invalid QVariant, written as {} by the callers, means that the statement has no
        // pPasso parameter. The result of Fetch is not tested because both kinds of query yield
        // exactly one row: rdb$database holds one, and so does an ungrouped max().
        auto valor = [&](const QString &sql, const QVariant &passo) {
            FbStatementLease stLease = LibrarySql::conexao().statement(tr, sql);
            FbStatement &st = *stLease;
            if (passo.isValid())
                st.setParam(QStringLiteral("pPasso"), passo);
            st.Execute(tr);
            st.Fetch();
            return st.value(0).toLongLong();
        };
        numero = valor(QStringLiteral("select gen_id(produto_tamanho_numero, 1) from rdb$database"), {});
        const qint64 maior = valor(QStringLiteral("select coalesce(max(p.numero), 0) from produto_tamanho p"), {});
        // If the generator gives 5 and the highest stored number is 9, the step is 9 - 5 + 1 = 5
        // and the second draw gives 10. If another counter drew in between, the result is higher
        // still, so it stays above 9. A first draw of 10 would be used as it is.
        if (numero <= maior)
            numero = valor(QStringLiteral("select gen_id(produto_tamanho_numero, cast(:pPasso as bigint)) "
                                          "from rdb$database"),
                           maior - numero + 1);
    });
    if (numero > std::numeric_limits<int>::max())
        throw EDatabaseError(QStringLiteral("O gerador de números de tamanho passou do limite."));
    return int(numero);
}

bool AtualizaUltimaCompraFornecedor(int pIDProd, int pIDFor, const QDate &pData, double pValor)
{
    // Updates an existing product and supplier pair and returns false when there is none; no row
    // is inserted.
    return executa(QStringLiteral("update produto_fornecedor set "
                                  "produto_fornecedor.valor_compra = :pValor, "
                                  "produto_fornecedor.data_ultcompra = :pData "
                                  "where produto_fornecedor.idproduto = :pIDProd "
                                  "and produto_fornecedor.idfornecedor = :pIDFor"),
                   {{"pValor", pValor}, {"pData", diaDe(pData)}, {"pIDProd", pIDProd}, {"pIDFor", pIDFor}})
           > 0;
}

bool VerificaMesFechado(const QDate &pData)
{
    // The existence of a row for the month, year and company is what marks the month as closed.
    // The month is bound as two-digit text, so March 2024 looks for "03" and "2024"; an unpadded
    // "3" would not match that text.
    return existe(QStringLiteral("select * from fechamento_est "
                                 "where fechamento_est.mes = :pMes "
                                 "and fechamento_est.ano = :pAno "
                                 "and fechamento_est.idempresa = :pIDEmpresa"),
                  {{"pMes", QStringLiteral("%1").arg(pData.month(), 2, 10, QLatin1Char('0'))},
                   {"pAno", QString::number(pData.year())},
                   {"pIDEmpresa", gIDEmpresa}});
}

// Adds the missing stock rows of one company, given as a parameter and not taken from gIDEmpresa.
// A pIDProd of 0 or less means all products. Existing rows are left as they are, so the routine
// can be repeated. The result is false only when a single requested product does not exist; a run
// over all products returns true even if there are none.
bool GeraEstoqueInicial(int pIDProd, int pIDEmpresa, double pQuant)
{
    bool found = false;
    emTransacao([&](FbTransaction &tr) {
        FbConnection &c = LibrarySql::conexao();
        FbStatementLease aLease = c.statement(tr, pIDProd > 0 ? QStringLiteral("select produtos.id,produtos.estoque from produtos "
                                                   "where produtos.id = :pIDProd")
                                  : QStringLiteral("select produtos.id,produtos.estoque from produtos"));
        FbStatement &a = *aLease;
        if (pIDProd > 0)
            a.setParam(QStringLiteral("pIDProd"), pIDProd);
        a.Execute(tr);
        // The products are read into memory first, so the select is finished before rows are
        // looked up and inserted.
        std::vector<std::pair<int, double>> produtos;
        while (a.Fetch())
            produtos.emplace_back(a.value(0).toInt(), paraDouble(a.value(1)));
        found = pIDProd <= 0 || !produtos.empty();
        if (produtos.empty())
            return;

        // Both statements are obtained once and executed again for each product with new
        // parameters.
        FbStatementLease bLease = c.statement(tr, QStringLiteral("select * from estoque "
                                     "where estoque.idproduto = :pIDProd "
                                     "and estoque.idempresa = :pIDEmpresa"));
        FbStatement &b = *bLease;
        FbStatementLease insLease = c.statement(tr, QStringLiteral("insert into estoque(id,idempresa,idproduto,quantidade) "
                                       "values(gen_id(estoque_id,1),:pIDEmpresa,:pidProd,:pQuant)"));
        FbStatement &ins = *insLease;
        for (const auto &[id, estoque] : produtos) {
            b.setParam(QStringLiteral("pIDProd"), id);
            b.setParam(QStringLiteral("pIDEmpresa"), pIDEmpresa);
            b.Execute(tr);
            const bool temLinha = b.Fetch();
            // The cursor must be closed before the same statement can be executed for the next
            // product.
            b.CloseCursor();
            if (temLinha)
                continue;
            ins.setParam(QStringLiteral("pIDEmpresa"), pIDEmpresa);
            ins.setParam(QStringLiteral("pidProd"), id);
            // The product's own stock as a whole number when no quantity is given.
            ins.setParam(QStringLiteral("pQuant"), pQuant > 0 ? pQuant : std::trunc(estoque));
            try {
                ins.Execute(tr);
            } catch (const EDatabaseError &e) {
                // Another counter created the same row meanwhile (unique product and company):
                // the row exists, which is all this routine promises.
                if (e.SqlCode() != -803)
                    throw;
            }
        }
    });
    return found;
}

// --- orders, payments and cash ----------------------------------------------------------------

bool VerificaNumeroPedido(const QString &pNumPed)
{
    // The search covers all companies, since gIDEmpresa is not part of the condition. The cast
    // fixes the parameter's type instead of leaving it to be taken from the column.
    return existe(QStringLiteral("select pedido.pedido_num from pedido where pedido.pedido_num = cast(:pNumPed as varchar(100))"),
                  {{"pNumPed", pNumPed}});
}

int RetornaUltimoCOO(const QString &pCaixa)
{
    // max() over no orders is null, which toInt turns into 0; RetornaProximoCOO relies on this to
    // number a register's first order 1.
    return primeiro(QStringLiteral("select max(pedido.coo) as coo from pedido "
                                   "where pedido.idempresa = :pEmpresa "
                                   "and pedido.caixa = cast(:pCaixa as varchar(100))"),
                    {{"pEmpresa", gIDEmpresa}, {"pCaixa", pCaixa}})
        .toInt();
}

int RetornaUltimoCOOECF(const QString &pSerieECF)
{
    // Both sides are trimmed, so padding around the serial does not prevent a match. The coalesce
    // keeps orders whose modelo is null: without it, null <> '65' would be unknown and those rows
    // would drop out.
    return primeiro(QStringLiteral("select max(pedido.coo) as coo from pedido "
                                   "where pedido.idempresa = :pEmpresa "
                                   "and trim(pedido.numserieecf) = cast(:pSerie as varchar(100)) "
                                   "and coalesce(pedido.modelo, '') <> '65'"),
                    {{"pEmpresa", gIDEmpresa}, {"pSerie", pSerieECF.trimmed()}})
        .toInt();
}

int RetornaProximoCOO(const QString &pCaixa)
{
    // A writing transaction must already be current. Otherwise the lock below would not last until
    // the order is stored, and two counters could take the same number. The caller has to save the
    // order in this same transaction.
    FbTransaction *tr = LibrarySql::conexao().currentTransaction();
    if (!tr || tr->ReadOnly())
        throw EDatabaseError(QStringLiteral("O próximo COO só pode ser tomado dentro da gravação do pedido."));
    // The register's row stays locked until the order commits: a second counter of the same
    // register waits (up to the lock time-out) and then sees this order's number.
    if (!existe(QStringLiteral("select dados_pdv.caixa from dados_pdv "
                               "where dados_pdv.caixa = cast(:pCaixa as varchar(3)) with lock"),
                {{"pCaixa", pCaixa}}))
        throw EDatabaseError(QStringLiteral("Caixa %1 não cadastrado.").arg(pCaixa));
    // Widened before adding, so the largest int plus one is caught by the check below instead of
    // overflowing. A last COO of 41 gives 42.
    const qint64 proximo = qint64(RetornaUltimoCOO(pCaixa)) + 1;
    if (proximo > std::numeric_limits<int>::max())
        throw EDatabaseError(QStringLiteral("O COO do caixa %1 passou do limite.").arg(pCaixa));
    return int(proximo);
}

int RetornaUltimoIDPedido(const QString &pCaixa)
{
    // Gives 0 when the register has no orders in the current company, because max() is then null.
    return primeiro(QStringLiteral("select max(pedido.id) as id from pedido "
                                   "where pedido.idempresa = :pEmpresa "
                                   "and pedido.caixa = cast(:pCaixa as varchar(100))"),
                    {{"pEmpresa", gIDEmpresa}, {"pCaixa", pCaixa}})
        .toInt();
}

int RetornaQuantPagtoVinculado(int pIDPedido)
{
    // Counts payments that meet both conditions, tipo_documento 1 or 2 and VINCULAR 'S'. A row
    // with null in either column is left out, and an order without matches gives 0.
    return primeiro(QStringLiteral("select count(p.id) from pedido_formapag p "
                                   "where p.idpedido = :pID "
                                   "and (p.tipo_documento = 1 or p.tipo_documento = 2) "
                                   "and p.VINCULAR = 'S'"),
                    {{"pID", pIDPedido}})
        .toInt();
}

bool MarcaPagamentoConfirmado(int pIDPagamento)
{
    // The update does not test the old value, so confirming a payment twice returns true both
    // times; false means that the id does not exist.
    return executa(QStringLiteral("update pedido_formapag set confirmado = 'S' where id = :pID"), {{"pID", pIDPagamento}})
           > 0;
}

QString RetornaNomeUsuario(int pID)
{
    // An id of 0 or less is answered with an empty name without a query. An unknown positive id
    // also ends as an empty string, since the missing value converts to one.
    if (pID <= 0)
        return QString();
    return primeiro(QStringLiteral("select u.usuario from usuarios u where u.id = :pID"), {{"pID", pID}})
        .toString()
        .trimmed();
}

void CalculaTotaisCaixaDia(const QDate &pData, const QString &pCaixa)
{
    // Summed in local variables and published after the query, so an error leaves the previous
    // globals in place. A day without movements sets both to zero.
    Currency debito, credito;
    seleciona(QStringLiteral("select m.dc, sum(m.valor) from caixa_mov m "
                             "join caixa c on c.id = m.id_caixa "
                             "where m.data_mov = :pData "
                             "and c.caixa = cast(:pCaixa as varchar(100)) "
                             "and c.idempresa = :pIDEmpresa "
                             "group by m.dc"),
              {{"pData", diaDe(pData)}, {"pCaixa", pCaixa}, {"pIDEmpresa", gIDEmpresa}},
              [&](FbStatement &st) {
                  const QString dc = st.value(0).toString();
                  const Currency soma = Currency::fromDouble(paraDouble(st.value(1)));
                  // The query returns one row per dc value. "D" goes to the debit total and "C" to
                  // the credit total; other values, null included, enter neither.
                  if (dc == QLatin1String("D"))
                      debito = debito + soma;
                  else if (dc == QLatin1String("C"))
                      credito = credito + soma;
              });
    gTotalDebitoDia = debito;
    gTotalCreditoDia = credito;
}

double RetornaTempoGastoOS(int pIDOS)
{
    qint64 ms = 0;
    seleciona(QStringLiteral("select os_horas.tempo_gasto from os_horas where os_horas.id_os = :pID"),
              {{"pID", pIDOS}}, [&](FbStatement &st) {
                  const QVariant v = st.value(0);
                  // A column may arrive as a time or as a timestamp; of a timestamp, the date is
                  // ignored and the time of day is added.
                  if (v.userType() == QMetaType::QTime)
                      ms += v.toTime().msecsSinceStartOfDay();
                  else if (v.userType() == QMetaType::QDateTime)
                      ms += v.toDateTime().time().msecsSinceStartOfDay();
              });
    // Milliseconds become a fraction of a day: 1:30 and 0:30 add up to 7200000 ms, or about
    // 0.0833. Totals beyond 24 hours go above 1, so 36 hours give 1.5 and the result cannot be
    // read as a plain time of day.
    return double(ms) / 86400000.0;
}

QString RetornaRealizadoOS(int pIDOS)
{
    QString texto;
    // The texts are joined end to end with nothing between them, and a null adds nothing. An order
    // without entries gives an empty string.
    seleciona(QStringLiteral("select os_horas.realizado from os_horas where os_horas.id_os = :pID"),
              {{"pID", pIDOS}}, [&](FbStatement &st) { texto += st.value(0).toString(); });
    return texto;
}

void RetornaNumOrdemRegistro61(const QDate &pData, QString &pPrimeiro, QString &pUltimo)
{
    QStringList numeros;
    seleciona(QStringLiteral("select registro61.num_ordem from registro61 "
                             "where registro61.data_emissao = :pData "
                             "and registro61.idempresa = :pIDEmpresa "
                             "order by registro61.num_ordem"),
              {{"pData", diaDe(pData)}, {"pIDEmpresa", gIDEmpresa}},
              [&](FbStatement &st) { numeros << st.value(0).toString(); });
    // The query sorts the numbers, so the ends of the list are the lowest and highest in the
    // column's own order. When the day has no entries, pPrimeiro becomes empty while pUltimo keeps
    // the value the caller passed in.
    pPrimeiro = numeros.isEmpty() ? QString() : numeros.first();
    if (!numeros.isEmpty())
        pUltimo = numeros.last();
}

// --- restaurant tables -------------------------------------------------------------------------

QString RetornaNumeroMesa(int pID)
{
    // An unknown id gives an empty string.
    return primeiro(QStringLiteral("select m.numero_mesa from mesas_abertas m where m.id = :pID"), {{"pID", pID}})
        .toString();
}

bool AlteraStatusMesa(int pID, int pStatus)
{
    // pStatus is written as given, with no range check, so valid values are up to the caller.
    // False means that no row has this id.
    return executa(QStringLiteral("update mesas_abertas set "
                                  "mesas_abertas.STATUS = :pStatus "
                                  "where mesas_abertas.id = :pID"),
                   {{"pStatus", pStatus}, {"pID", pID}})
           > 0;
}

// --- fuel station --------------------------------------------------------------------------------

double RetornaEstoqueBico(const QString &pNumBico)
{
    // Goes from the nozzle to its tank, from the tank to the product stored in it, and from there
    // to that product's stock in the current company. A nozzle that is not registered gives 0 just
    // like an empty tank; VerificaBicoCadastrado tells the two apart.
    return paraDouble(primeiro(QStringLiteral("select estoque.quantidade from "
                                              "estoque,tanques_abastec,bicos_abastec "
                                              "where estoque.idproduto = tanques_abastec.id_produto "
                                              "and tanques_abastec.id = bicos_abastec.id_tanque "
                                              "and bicos_abastec.bico_concentrador = cast(:pNumBico as varchar(100)) "
                                              "and estoque.idempresa = :pIDEmpresa"),
                               {{"pNumBico", pNumBico}, {"pIDEmpresa", gIDEmpresa}}));
}

int RetornaQuantBicos()
{
    // Counts the whole table, with no company filter.
    return primeiro(QStringLiteral("select count(x.id) from bicos_abastec x"), {}).toInt();
}

bool VerificaBicoCadastrado(const QString &pNumBico)
{
    // Matches the text in bico_concentrador, not the row's id, the same key that
    // RetornaEstoqueBico uses.
    return existe(QStringLiteral("select x.id from bicos_abastec x where x.bico_concentrador = cast(:pNumBico as varchar(100))"),
                  {{"pNumBico", pNumBico}});
}

bool VerificaBombaCadastrada(int pNumBomba)
{
    // Takes the pump's number, not its id; RetornaDadosAbastecPedido, by contrast, links pumps by
    // id.
    return existe(QStringLiteral("select x.id from bombas_abastec x where x.bomba_numero = :pNumBomba"),
                  {{"pNumBomba", pNumBomba}});
}

bool VerificaTanqueCadastrado(int pNumTanque)
{
    // Likewise compares the tank's number and not its id.
    return existe(QStringLiteral("select x.id from tanques_abastec x where x.tanque_numero = :pNumTanque"),
                  {{"pNumTanque", pNumTanque}});
}

void RetornaDadosAbastecPedido(DataSet &pCds, int pIDPedido)
{
    // The joins are inner ones: an item appears only if its tank, pump, nozzle and fuelling record
    // all exist, so other items of the order are skipped.
    seleciona(QStringLiteral("select t.tanque_numero,bo.bomba_numero, "
                             "bi.bico_concentrador,i.ei,i.ef,a.automatico "
                             "from pedido_itens i, tanques_abastec t, "
                             "bombas_abastec bo, bicos_abastec bi,abastecimentos a "
                             "where t.id = i.id_tanque "
                             "and bo.id = i.id_bomba "
                             "and bi.id = i.id_bico "
                             "and i.idpedido = :pID "
                             "and a.id = i.id_abastecimento"),
              {{"pID", pIDPedido}}, [&](FbStatement &st) {
                  // Rows are added to what pCds already holds, so calling this twice for one order
                  // doubles its rows; start from a fresh CriaDataSetAbastecPedido to avoid that.
                  // The dataset must be open and have these six fields.
                  pCds.Append();
                  pCds.FieldByName(QStringLiteral("TANQUE")).setValue(st.value(0));
                  pCds.FieldByName(QStringLiteral("BOMBA")).setValue(st.value(1));
                  pCds.FieldByName(QStringLiteral("BICO")).setValue(st.value(2));
                  // Null readings are stored as 0 here, whereas the tank, pump, nozzle and AUTO
                  // values are passed on as they come.
                  pCds.FieldByName(QStringLiteral("EI")).setValue(paraDouble(st.value(3)));
                  pCds.FieldByName(QStringLiteral("EF")).setValue(paraDouble(st.value(4)));
                  pCds.FieldByName(QStringLiteral("AUTO")).setValue(st.value(5));
                  pCds.Post();
              });
}
