// The order's stock walk and the write scope of the order operations.
#include "data/EstoquePedido.h"

#include "data/DmProdutos.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/Repeticao.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "platform/Dialogs.h"

TPedidoECF gPedidoECF;

namespace {
int g_profundidade = 0;
}

EscopoGravacao::EscopoGravacao(const QString &nome)
{
    FbConnection &c = LibrarySql::conexao();
    if (FbTransaction *atual = c.currentTransaction()) {
        m_tr = atual;
        // Named by nesting depth, unique among the savepoints open: the same few statement
        // texts come back, prepared once per connection.
        m_savepoint = QStringLiteral("%1_%2").arg(nome).arg(++g_profundidade);
        m_aninhado = true;
        executa(QStringLiteral("SAVEPOINT ") + m_savepoint);
    } else {
        m_proprio = IniciaTransacao();
        m_tr = m_proprio.get();
    }
}

EscopoGravacao::~EscopoGravacao()
{
    if (!m_fim)
        desfaz();
    if (m_aninhado)
        --g_profundidade;
}

void EscopoGravacao::confirma()
{
    if (m_proprio)
        m_proprio->Commit();
    else
        executa(QStringLiteral("RELEASE SAVEPOINT ") + m_savepoint);
    m_fim = true;
}

void EscopoGravacao::desfaz()
{
    m_fim = true;
    try {
        if (m_proprio) {
            if (m_proprio->Active())
                m_proprio->Rollback();
        } else {
            executa(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_savepoint);
        }
    } catch (const Exception &) {
        // A lost connection has nothing left to undo.
    }
}

void EscopoGravacao::executa(const QString &sql)
{
    FbStatementLease stLease = LibrarySql::conexao().statement(*m_tr, sql, false);
    FbStatement &st = *stLease;
    st.Execute(*m_tr);
}

namespace {

const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

Field &campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)); }
QString txt(const DataSet &ds, const char *nome) { return campo(ds, nome).AsString(); }
double num(const DataSet &ds, const char *nome) { return campo(ds, nome).AsFloat(); }
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0 : f.AsInteger();
}
void define(DataSet &ds, const char *nome, const QVariant &v) { campo(ds, nome).setValue(v); }
bool editando(const DataSet &ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

// Adds diferenca to the company's stock row of the product in the walk's transaction and answers
// the quantity it then holds; the row stays locked until the walk ends. No row: 0 + diferenca,
// nothing written.
double somaEstoque(FbTransaction &tr, int idProduto, double diferenca)
{
    try {
        // One statement: the update locks the row and hands back what it wrote.
        FbStatementLease st = LibrarySql::conexao().statement(
            tr, QStringLiteral("update estoque set estoque.quantidade = coalesce(estoque.quantidade, 0) + :pDiferenca "
                               "where estoque.idproduto = :pIDProd and estoque.idempresa = :pIDEmpresa "
                               "returning estoque.quantidade"));
        st->setParam(QStringLiteral("pDiferenca"), diferenca);
        st->setParam(QStringLiteral("pIDProd"), idProduto);
        st->setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
        st->Execute(tr);
        // No row gives a null: a row always holds a number once updated.
        const QVariant v = st->value(0);
        return v.isValid() && !v.isNull() ? LibrarySql::paraDouble(v) : diferenca;
    } catch (const EDatabaseError &e) {
        // A database older than the unique key may hold two rows of one product: both change,
        // the first one answers.
        if (e.GdsCode() != 335544652L /* isc_sing_select_err */)
            throw;
    }
    if (!AtualizaQuantidadeEstoque(idProduto, diferenca))
        return diferenca;
    return RetornaQuantidadeEstoque(idProduto);
}

// While the walk runs, the products dataset moves without reopening the stock dataset; at its
// end the stock dataset follows the last product once.
struct SemEstoqueSeguindo
{
    SemEstoqueSeguindo() { DmProdutos->SeguirEstoque(false); }
    ~SemEstoqueSeguindo()
    {
        try {
            DmProdutos->SeguirEstoque(true);
        } catch (const Exception &) {
            // The database went away: the stock dataset keeps what it showed.
        }
    }
};

} // namespace

bool MovimentaEstoquePedido(int fTipoMov, DataSet &fItens)
{
    const double sinal = fTipoMov == 0 ? -1.0 : 1.0;
    bool ok = false;
    bool emConjunto = false;   // the products dataset holds the order's products
    int ultimo = 0;
    try {
        // Before the scope: on a failure the stock dataset follows once the writes are undone.
        SemEstoqueSeguindo semEstoque;
        EscopoGravacao escopo(QStringLiteral("ESTOQUE"));
        // Any failure below undoes the walk's scope whole: its rows need no savepoint each.
        GravacaoDesfeitaPeloChamador semSavepointPorLinha;
        DmProdutos->Dados_MovimentoEst(0);
        DataSet &p = DmProdutos->CdsProdutos;
        // Items of one saved order: all their products in one read of this transaction, each
        // then found in it; a product the read did not bring is read alone (the set is let go).
        if (fItens.FindField(QStringLiteral("IDPEDIDO")) && !fItens.IsEmpty()) {
            fItens.First();
            const int idPedido = inteiro(fItens, "IDPEDIDO");
            emConjunto = idPedido > 0 && DmProdutos->Dados_ProdutosPedido(idPedido);
        }
        auto carrega = [&](int idProduto) {
            ultimo = idProduto;
            if (emConjunto && p.Locate(QStringLiteral("ID"), idProduto))
                return;
            emConjunto = false;
            DmProdutos->Dados_Produto(idProduto);
        };
        // Stock row, product row and log of one product, all in the walk's transaction. The
        // item's own product is already loaded (in this transaction; the stock update does not
        // touch its row); a part is loaded here.
        auto move = [&](int idProduto, double quant, bool carregado) {
            const double novo = somaEstoque(escopo.tr(), idProduto, sinal * quant);
            if (!carregado)
                carrega(idProduto);
            if (p.IsEmpty())
                throw Exception(QStringLiteral("Produto %1 não encontrado.").arg(idProduto));
            if (!editando(p))
                p.Edit();
            define(p, "ESTOQUE", novo);
            define(p, "DATA_ESTOQUE", QDateTime(DataAtual(), QTime(0, 0)));
            define(p, "HORA_ESTOQUE", QDateTime(DataAtual(), HoraAtual()));
            if (!GravaDataSet(DmProdutos->CdsProdutos))
                throw EAbort();   // already shown
            // Written in the walk's transaction: the next row's post must not write it again.
            if (emConjunto)
                p.MergeChangeLog();
            if (!DmProdutos->Grava_TabMovEst(fTipoMov, idProduto, quant))
                throw EAbort();
        };
        for (fItens.First(); !fItens.Eof(); fItens.Next()) {
            const int idProduto = inteiro(fItens, "IDPRODUTO");
            const double quant = num(fItens, "QUANTIDADE");
            carrega(idProduto);
            if (p.IsEmpty() || txt(p, "CONTROLAR_ESTOQUE") != S || txt(fItens, "CANCELADO") != N
                || txt(p, "COMBUSTIVEL") == S)
                continue;
            // The product's row as just read answers its kind.
            const bool composto = inteiro(p, "TIPOPROD") == 1;
            if (!composto || gControlarEstComp != N)
                move(idProduto, quant, true);
            if (composto) {
                std::vector<std::pair<int, double>> partes;
                DmProdutos->Dados_ProdComposto(idProduto);
                DataSet &c = DmProdutos->CdsProdutoComposto;
                for (c.First(); !c.Eof(); c.Next())
                    partes.emplace_back(inteiro(c, "ID_PRODUTO"), num(c, "QUANTIDADE"));
                for (const auto &[parte, porUnidade] : partes)
                    move(parte, porUnidade * quant, false);
            }
        }
        // As after a walk product by product: the dataset holds the last product read.
        if (emConjunto && p.RecordCount() > 1)
            DmProdutos->Dados_Produto(ultimo);
        emConjunto = false;
        DmProdutos->SeguirEstoque(true);
        escopo.confirma();
        ok = true;
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        const auto *db = dynamic_cast<const EDatabaseError *>(&e);
        if (db && db->Conflito() && EmRepeticao()) {
            DmProdutos->CdsMovimentoEst.Close();
            throw;   // the whole recording is tried again
        }
        ShowMessage(QStringLiteral("Erro ao movimentar o estoque: ") + TextoOperador(e));
    }
    if (!ok) {
        // What was saved went back with the transaction: the cursors show the database again.
        DataSet &p = DmProdutos->CdsProdutos;
        if (editando(p))
            p.Cancel();
        if (p.Active())
            p.CancelUpdates();
        // Rows of the set already written were merged: read back what the undo left.
        if (emConjunto) {
            try {
                DmProdutos->Dados_Produto(ultimo);
            } catch (const Exception &) {
                // The database went away: the dataset keeps what it showed.
            }
        }
    }
    DmProdutos->CdsMovimentoEst.Close();
    return ok;
}


void BloqueiaEstoquePedido(int idPedido)
{
    FbConnection &c = LibrarySql::conexao();
    FbTransaction *tr = c.currentTransaction();
    if (!tr || tr->ReadOnly())
        throw EDatabaseError(QStringLiteral("A reserva do estoque precisa de uma transação de gravação."));
    FbStatementLease stLease = c.statement(
        *tr, QStringLiteral("select e.quantidade from estoque e where e.idempresa = :pIDEmpresa and e.idproduto in "
                            "(select i.idproduto from pedido_itens i join produtos p on p.id = i.idproduto "
                            "where i.idpedido = :pID and i.cancelado = 'N' and p.controlar_estoque = 'S' "
                            "and coalesce(p.combustivel, 'N') <> 'S') order by e.idproduto with lock"));
    FbStatement &st = *stLease;
    st.setParam(QStringLiteral("pID"), idPedido);
    st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
    st.Execute(*tr);
    while (st.Fetch()) {
    }
}

bool EstoqueDisponivelPedido(int idPedido, QString &falta)
{
    FbConnection &c = LibrarySql::conexao();
    FbTransaction *tr = c.currentTransaction();
    if (!tr || tr->ReadOnly())
        throw EDatabaseError(QStringLiteral("A verificação do estoque precisa de uma transação de gravação."));
    struct Item
    {
        int id;
        double quant;
        QString descricao;
    };
    std::vector<Item> itens;
    {
        FbStatementLease stLease = c.statement(*tr, QStringLiteral("select i.idproduto, sum(i.quantidade), max(p.descricao) from pedido_itens i "
                                       "join produtos p on p.id = i.idproduto where i.idpedido = :pID "
                                       "and i.cancelado = 'N' and p.controlar_estoque = 'S' "
                                       "and coalesce(p.combustivel, 'N') <> 'S' group by i.idproduto "
                                       "order by i.idproduto"));
        FbStatement &st = *stLease;
        st.setParam(QStringLiteral("pID"), idPedido);
        st.Execute(*tr);
        while (st.Fetch())
            itens.push_back({st.value(0).toInt(), LibrarySql::paraDouble(st.value(1)), st.value(2).toString().trimmed()});
    }
    for (const Item &i : itens) {
        double estoque = 0;
        {
            FbStatementLease stLease = c.statement(*tr, QStringLiteral("select e.quantidade from estoque e where e.idproduto = :pIDProd "
                                           "and e.idempresa = :pIDEmpresa with lock"));
            FbStatement &st = *stLease;
            st.setParam(QStringLiteral("pIDProd"), i.id);
            st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
            st.Execute(*tr);
            while (st.Fetch())
                estoque += LibrarySql::paraDouble(st.value(0));
        }
        double reservado = 0;
        {
            // From the few orders still open to their items: a product's items across the
            // store's whole history ("+ 0" keeps its index out) would be walked at every sale.
            FbStatementLease stLease = c.statement(*tr, QStringLiteral("select sum(i.quantidade) from pedido p join pedido_itens i on i.idpedido = p.id "
                                           "where p.confirmada = 'N' and p.idempresa = :pIDEmpresa and p.cancelado = 'N' "
                                           "and p.id <> :pID and (p.numerosessao > 0 or (coalesce(p.chave_nfe, '') <> '' "
                                           "and p.status_nfe is null and p.nfe_tipoemiss is null)) "
                                           "and i.idproduto + 0 = :pIDProd and i.cancelado = 'N'"));
            FbStatement &st = *stLease;
            st.setParam(QStringLiteral("pIDProd"), i.id);
            st.setParam(QStringLiteral("pID"), idPedido);
            st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
            st.Execute(*tr);
            if (st.Fetch())
                reservado = LibrarySql::paraDouble(st.value(0));
        }
        if (estoque - reservado + 1e-9 < i.quant) {
            const double livre = std::max(0.0, estoque - reservado);
            falta = QStringLiteral("Estoque insuficiente de %1: há %2 disponível e a venda pede %3. "
                                   "A venda não foi emitida.")
                        .arg(i.descricao, QString::number(livre, 'f', 3), QString::number(i.quant, 'f', 3));
            return false;
        }
    }
    return true;
}
