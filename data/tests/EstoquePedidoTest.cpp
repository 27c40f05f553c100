// The stock walk of an order's items: one transaction for product rows, stock rows, the movement
// log and composite parts; kind 1 undoes kind 0; a failure leaves nothing; two counters both count.
#include "data/DmProdutos.h"
#include "data/EstoquePedido.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/SqlQuery.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

class EstoquePedidoTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        gIDEmpresa = 1;
        gControlarEstComp = "N";
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
        itens.addFieldDef("IDPRODUTO", ftInteger);
        itens.addFieldDef("QUANTIDADE", ftFloat);
        itens.addFieldDef("CANCELADO", ftString, 1);
        itens.CreateDataSet();
    }
    void TearDown() override
    {
        DmProdutos = nullptr;
        produtos.reset();
        DatabaseTest::TearDown();
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    double valor(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.IsEmpty() ? -999 : q.Fields().front()->AsFloat();
    }
    // A product with its stock row of company 1 (and a different product column, so that the
    // walk is seen to write it from the stock row).
    void produto(int id, double estoque, const char *controla = "S", int tipo = 0, const char *combustivel = "N")
    {
        exec(QString("insert into produtos (id, descricao, estoque, controlar_estoque, tipoprod, combustivel, "
                     "preco_venda) values (%1, 'P%1', %2, '%3', %4, '%5', 10)")
                 .arg(id).arg(estoque + 100).arg(controla).arg(tipo).arg(combustivel));
        exec(QString("insert into estoque (id, idempresa, idproduto, quantidade) values (%1, 1, %1, %2)").arg(id).arg(estoque));
    }
    void item(int idProduto, double quant, const char *cancelado = "N")
    {
        itens.Append();
        itens.FieldByName("IDPRODUTO").setAsInteger(idProduto);
        itens.FieldByName("QUANTIDADE").setAsFloat(quant);
        itens.FieldByName("CANCELADO").setAsString(cancelado);
        itens.Post();
    }
    double estoque(int id) { return valor(QString("select quantidade from estoque where idproduto = %1").arg(id)); }
    double estoqueProduto(int id) { return valor(QString("select estoque from produtos where id = %1").arg(id)); }
    int logs(int id) { return int(valor(QString("select count(*) from movimento_est where idproduto = %1").arg(id))); }
    // Products 1 to 3 as a failed walk must leave them: stock 10, product stock 110, no log row.
    void nadaMovido()
    {
        for (int id : {1, 2, 3}) {
            SCOPED_TRACE(id);
            EXPECT_DOUBLE_EQ(estoque(id), 10);
            EXPECT_DOUBLE_EQ(estoqueProduto(id), 110);
            EXPECT_EQ(logs(id), 0);
        }
    }
    double somaLog(int id) { return valor(QString("select coalesce(sum(quantidade), 0) from movimento_est where idproduto = %1").arg(id)); }

    std::unique_ptr<TDmProdutos> produtos;
    ClientDataSet itens;
    ScriptedDialogs dialogs;
};

TEST_F(EstoquePedidoTest, SkipsCancelledUncontrolledAndFuelItems)
{
    produto(1, 10);
    produto(2, 10, "N");
    produto(3, 10, "S", 0, "S");
    item(1, 2, "S");
    item(2, 2);
    item(3, 2);
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(MovimentaEstoquePedido(kind, itens));
        for (int id : {1, 2, 3}) {
            EXPECT_DOUBLE_EQ(estoque(id), 10);
            EXPECT_EQ(logs(id), 0);
        }
    }
}

TEST_F(EstoquePedidoTest, CompositeMovesItsPartsAndItselfOnlyWithItsOwnStock)
{
    struct Caso { const char *flag; double composto, parte; int logsComposto; };
    const Caso casos[] = {{"N", 10, 9, 0}, {"S", 8, 9, 1}, {"", 8, 9, 1}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.flag);
        exec("delete from movimento_est");
        exec("delete from produto_composto");
        exec("delete from estoque");
        exec("delete from produtos");
        produto(1, 10, "S", 1);
        produto(2, 10);
        exec("insert into produto_composto (id, id_produto, quantidade) values (1, 2, 0.5)");
        itens.EmptyDataSet();
        item(1, 2);
        gControlarEstComp = c.flag;
        ASSERT_TRUE(MovimentaEstoquePedido(0, itens));
        EXPECT_DOUBLE_EQ(estoque(1), c.composto);
        EXPECT_DOUBLE_EQ(estoque(2), c.parte);
        EXPECT_DOUBLE_EQ(estoqueProduto(1), c.logsComposto ? c.composto : 110);
        EXPECT_DOUBLE_EQ(estoqueProduto(2), c.parte);
        EXPECT_EQ(logs(1), c.logsComposto);
        EXPECT_EQ(logs(2), 1);
        EXPECT_DOUBLE_EQ(somaLog(2), -1);
    }
}

TEST_F(EstoquePedidoTest, KindOneAfterKindZeroRestoresEveryStockWithTwoLogRowsPerProduct)
{
    produto(1, 10);
    produto(2, 4);
    item(1, 3);
    item(2, 1.5);
    item(1, 1);   // the same product twice
    ASSERT_TRUE(MovimentaEstoquePedido(0, itens));
    EXPECT_DOUBLE_EQ(estoque(1), 6);
    EXPECT_DOUBLE_EQ(estoqueProduto(1), 6);
    EXPECT_DOUBLE_EQ(estoque(2), 2.5);
    ASSERT_TRUE(MovimentaEstoquePedido(1, itens));
    EXPECT_DOUBLE_EQ(estoque(1), 10);
    EXPECT_DOUBLE_EQ(estoqueProduto(1), 10);
    EXPECT_DOUBLE_EQ(estoque(2), 4);
    EXPECT_DOUBLE_EQ(estoqueProduto(2), 4);
    EXPECT_EQ(logs(2), 2);
    EXPECT_DOUBLE_EQ(valor("select min(quantidade) from movimento_est where idproduto = 2"), -1.5);
    EXPECT_DOUBLE_EQ(valor("select max(quantidade) from movimento_est where idproduto = 2"), 1.5);
    EXPECT_EQ(logs(1), 4);   // one row per item moved
    EXPECT_DOUBLE_EQ(somaLog(1), 0);
}

// Each product row written carries the stamp of what it holds once the walk ends (a product sold
// twice included), and the stock dataset shows the last product with its new quantity.
TEST_F(EstoquePedidoTest, EveryProductRowKeepsTheStampOfWhatItHoldsAndTheStockDatasetFollows)
{
    produto(1, 10);
    produto(2, 4);
    item(1, 3);
    item(2, 1);
    item(1, 2);
    ASSERT_TRUE(MovimentaEstoquePedido(0, itens));
    const DataSet &estoqueDs = DmProdutos->CdsEstoque;
    ASSERT_TRUE(estoqueDs.Active());
    ASSERT_FALSE(estoqueDs.IsEmpty());
    EXPECT_EQ(estoqueDs.FieldByName("IDPRODUTO").AsInteger(), 1);
    EXPECT_DOUBLE_EQ(estoqueDs.FieldByName("QUANTIDADE").AsFloat(), 5);
    for (int id : {1, 2}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(DmProdutos->Dados_Produto(id));
        const DataSet &p = DmProdutos->CdsProdutos;
        EXPECT_EQ(p.FieldByName("MD5REGISTRO").AsString(), GeraMD5Registro(p));
        EXPECT_DOUBLE_EQ(p.FieldByName("ESTOQUE").AsFloat(), estoque(id));
        EXPECT_EQ(p.FieldByName("DATA_ESTOQUE").AsDateTime().date(), QDate::currentDate());
    }
    EXPECT_DOUBLE_EQ(estoque(1), 5);
    EXPECT_DOUBLE_EQ(estoque(2), 3);
}

// A database made before the one-row-per-product key may hold two stock rows of a product: both
// move, and the product takes the first one's quantity.
TEST_F(EstoquePedidoTest, TwoStockRowsOfOneProductBothMove)
{
    if (valor("select count(*) from rdb$indices where rdb$index_name = 'ESTOQUE_PRODUTO'") > 0)
        exec("drop index estoque_produto");
    produto(1, 10);
    exec("insert into estoque (id, idempresa, idproduto, quantidade) values (50, 1, 1, 4)");
    item(1, 2);
    ASSERT_TRUE(MovimentaEstoquePedido(0, itens));
    EXPECT_DOUBLE_EQ(valor("select quantidade from estoque where id = 1"), 8);
    EXPECT_DOUBLE_EQ(valor("select quantidade from estoque where id = 50"), 2);
    EXPECT_DOUBLE_EQ(estoqueProduto(1), 8);
    EXPECT_EQ(logs(1), 1);
}

TEST_F(EstoquePedidoTest, AFailureAtTheThirdItemLeavesNoChangeAndNoLogRow)
{
    for (int id : {1, 2, 3})
        produto(id, 10);
    exec("create exception falha_injetada 'falha injetada'");
    exec("create trigger movimento_falha for movimento_est before insert as begin "
         "if (new.idproduto = 3) then exception falha_injetada; end");
    item(1, 1);
    item(2, 1);
    item(3, 1);
    EXPECT_FALSE(MovimentaEstoquePedido(0, itens));
    EXPECT_GE(dialogs.count(), 1);
    nadaMovido();
    EXPECT_FALSE(gConexaoBD->InTransaction());
}

TEST_F(EstoquePedidoTest, TheWalkCommitsOnceAndJoinsAClosingsTransaction)
{
    for (int id = 1; id <= 5; ++id) {
        produto(id, 10);
        item(id, 1);
    }
    // Every row the walk writes records the transaction that wrote it.
    exec("create table transacoes (t bigint)");
    for (const char *t : {"estoque", "produtos", "movimento_est"})
        exec(QString("create trigger anota_%1 for %1 after insert or update as begin "
                     "insert into transacoes (t) values (current_transaction); end").arg(t));
    ASSERT_TRUE(MovimentaEstoquePedido(0, itens));
    EXPECT_EQ(valor("select count(*) from transacoes"), 15);
    EXPECT_EQ(valor("select count(distinct t) from transacoes"), 1);

    // Inside a closing's transaction: nothing of it stays when the closing rolls back.
    {
        TransacaoBD fechamento = IniciaTransacao();
        ASSERT_TRUE(MovimentaEstoquePedido(0, itens));
        EXPECT_DOUBLE_EQ(estoque(1), 8);   // read inside the closing's transaction
        fechamento->Rollback();
    }
    EXPECT_DOUBLE_EQ(estoque(1), 9);
    EXPECT_EQ(logs(1), 1);
}

TEST_F(EstoquePedidoTest, TwoCountersSellingTheSameProductBothSubtract)
{
    produto(1, 10);
    auto outro = db->connect();
    TDmProdutos produtosOutro(QStringLiteral("###,##0.00"), 2);
    // Both counters have the product loaded before either sells.
    produtos->Dados_Produto(1);
    gConexaoBD = outro.get();
    produtosOutro.Dados_Produto(1);

    gConexaoBD = conn;
    DmProdutos = produtos.get();
    item(1, 1);
    ASSERT_TRUE(MovimentaEstoquePedido(0, itens));

    gConexaoBD = outro.get();
    DmProdutos = &produtosOutro;
    ClientDataSet itensOutro;
    itensOutro.addFieldDef("IDPRODUTO", ftInteger);
    itensOutro.addFieldDef("QUANTIDADE", ftFloat);
    itensOutro.addFieldDef("CANCELADO", ftString, 1);
    itensOutro.CreateDataSet();
    itensOutro.Append();
    itensOutro.FieldByName("IDPRODUTO").setAsInteger(1);
    itensOutro.FieldByName("QUANTIDADE").setAsFloat(2);
    itensOutro.FieldByName("CANCELADO").setAsString("N");
    itensOutro.Post();
    ASSERT_TRUE(MovimentaEstoquePedido(0, itensOutro));

    gConexaoBD = conn;
    DmProdutos = produtos.get();
    EXPECT_DOUBLE_EQ(estoque(1), 7);
    EXPECT_DOUBLE_EQ(estoqueProduto(1), 7);
    EXPECT_EQ(logs(1), 2);
}

TEST_F(EstoquePedidoTest, ACounterWaitingOnAnotherCountersSaleFailsCleanlyAndCountsOnceItCommits)
{
    produto(1, 10);
    conn->LockTimeout = 1;
    auto outro = db->connect();
    outro->LockTimeout = 1;
    TDmProdutos produtosOutro(QStringLiteral("###,##0.00"), 2);
    ClientDataSet itensOutro;
    itensOutro.addFieldDef("IDPRODUTO", ftInteger);
    itensOutro.addFieldDef("QUANTIDADE", ftFloat);
    itensOutro.addFieldDef("CANCELADO", ftString, 1);
    itensOutro.CreateDataSet();
    itensOutro.Append();
    itensOutro.FieldByName("IDPRODUTO").setAsInteger(1);
    itensOutro.FieldByName("QUANTIDADE").setAsFloat(2);
    itensOutro.FieldByName("CANCELADO").setAsString("N");
    itensOutro.Post();
    item(1, 1);

    // The first counter's closing has moved the stock and not committed yet.
    TransacaoBD fechamento = IniciaTransacao();
    ASSERT_TRUE(MovimentaEstoquePedido(0, itens));

    gConexaoBD = outro.get();
    DmProdutos = &produtosOutro;
    EXPECT_FALSE(MovimentaEstoquePedido(0, itensOutro));
    EXPECT_GE(dialogs.count(), 1);
    EXPECT_FALSE(outro->InTransaction());

    gConexaoBD = conn;
    DmProdutos = produtos.get();
    fechamento->Commit();
    EXPECT_DOUBLE_EQ(estoque(1), 9);

    gConexaoBD = outro.get();
    DmProdutos = &produtosOutro;
    ASSERT_TRUE(MovimentaEstoquePedido(0, itensOutro));
    gConexaoBD = conn;
    DmProdutos = produtos.get();
    EXPECT_DOUBLE_EQ(estoque(1), 7);
    EXPECT_DOUBLE_EQ(estoqueProduto(1), 7);
    EXPECT_EQ(logs(1), 2);
}

// Items of a saved order, as the closing reads them: the order's products come in one read and
// each item finds its own in it; an item the database does not hold for the order (its product
// is not in that read) is served by a read of its own, and the walk goes on.
class EstoquePedidoSalvoTest : public EstoquePedidoTest
{
protected:
    void SetUp() override
    {
        EstoquePedidoTest::SetUp();
        doPedido.addFieldDef("IDPEDIDO", ftInteger);
        doPedido.addFieldDef("IDPRODUTO", ftInteger);
        doPedido.addFieldDef("QUANTIDADE", ftFloat);
        doPedido.addFieldDef("CANCELADO", ftString, 1);
        doPedido.CreateDataSet();
    }
    void itemSalvo(int idPedido, int idProduto, double quant, bool gravado = true)
    {
        if (gravado)
            exec(QString("insert into pedido_itens (id, idpedido, idproduto, quantidade, cancelado) "
                         "values (gen_id(pedido_itens_id, 1), %1, %2, %3, 'N')")
                     .arg(idPedido).arg(idProduto).arg(quant));
        doPedido.Append();
        doPedido.FieldByName("IDPEDIDO").setAsInteger(idPedido);
        doPedido.FieldByName("IDPRODUTO").setAsInteger(idProduto);
        doPedido.FieldByName("QUANTIDADE").setAsFloat(quant);
        doPedido.FieldByName("CANCELADO").setAsString("N");
        doPedido.Post();
    }
    ClientDataSet doPedido;
};

TEST_F(EstoquePedidoSalvoTest, EveryItemMovesItsOwnProductAndTheDatasetEndsOnTheLastOne)
{
    for (int id = 1; id <= 5; ++id)
        produto(id, 10);
    // Another order's item: its product is not touched.
    exec("insert into pedido_itens (id, idpedido, idproduto, quantidade, cancelado) values (100, 6, 5, 1, 'N')");
    itemSalvo(5, 3, 1);
    itemSalvo(5, 1, 2);
    itemSalvo(5, 4, 1, false);   // not in the database: read alone
    itemSalvo(5, 1, 0.5);   // the same product again, after the set was let go
    itemSalvo(5, 2, 3);
    ASSERT_TRUE(MovimentaEstoquePedido(0, doPedido));
    const struct { int id; double estoque; int logs; } esperado[] = {{1, 7.5, 2}, {2, 7, 1}, {3, 9, 1}, {4, 9, 1}, {5, 10, 0}};
    for (const auto &e : esperado) {
        SCOPED_TRACE(e.id);
        EXPECT_DOUBLE_EQ(estoque(e.id), e.estoque);
        EXPECT_DOUBLE_EQ(estoqueProduto(e.id), e.logs ? e.estoque : 110);
        EXPECT_EQ(logs(e.id), e.logs);
    }
    // Every written row's stamp covers what it holds.
    SqlQuery q;
    q.setSQL("select * from produtos order by id");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        if (q.FieldByName("ID").AsInteger() == 5)
            continue;
        EXPECT_EQ(q.FieldByName("MD5REGISTRO").AsString(), GeraMD5Registro(q)) << q.FieldByName("ID").AsInteger();
    }
    DataSet &p = produtos->CdsProdutos;
    EXPECT_EQ(p.RecordCount(), 1);
    EXPECT_EQ(p.FieldByName("ID").AsInteger(), 2);
    EXPECT_DOUBLE_EQ(p.FieldByName("ESTOQUE").AsFloat(), 7);
    EXPECT_EQ(p.ChangeCount(), 0);

    // Undone by kind 1 through the same one read.
    ASSERT_TRUE(MovimentaEstoquePedido(1, doPedido));
    for (int id = 1; id <= 4; ++id)
        EXPECT_DOUBLE_EQ(estoqueProduto(id), 10) << id;
}

TEST_F(EstoquePedidoSalvoTest, AFailureAfterRowsOfTheSetWereWrittenShowsTheUndoneRows)
{
    for (int id = 1; id <= 3; ++id)
        produto(id, 10);
    exec("create exception falha_injetada 'falha injetada'");
    exec("create trigger movimento_falha for movimento_est before insert as begin "
         "if (new.idproduto = 3) then exception falha_injetada; end");
    itemSalvo(5, 1, 1);
    itemSalvo(5, 2, 1);
    itemSalvo(5, 3, 1);
    EXPECT_FALSE(MovimentaEstoquePedido(0, doPedido));
    EXPECT_GE(dialogs.count(), 1);
    nadaMovido();
    DataSet &p = produtos->CdsProdutos;
    EXPECT_EQ(p.ChangeCount(), 0);
    for (p.First(); !p.Eof(); p.Next())
        EXPECT_DOUBLE_EQ(p.FieldByName("ESTOQUE").AsFloat(), 110) << p.FieldByName("ID").AsInteger();
    EXPECT_FALSE(gConexaoBD->InTransaction());
}

} // namespace
