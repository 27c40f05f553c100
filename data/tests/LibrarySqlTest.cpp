/*
 * Runs the SQL helper functions against a Firebird test database and compares what they return or
 * store with rows the tests insert themselves. The fixture opens the database through its base
 * class, creates the tables the schema lacks and selects company 1. Each test then inserts its
 * rows with direct SQL, calls the helpers and reads the tables back where a helper writes. The
 * helpers take the current company from the global gIDEmpresa rather than from an argument, so
 * several tests change it midway to show that the same call then sees other rows. The inserted
 * numbers differ on purpose, so that a result tells which row or column it came from.
 */
#include "data/LibrarySql.h"

#include "data/Library.h"
#include "testing/FbTestDatabase.h"

#include <gtest/gtest.h>

namespace {

class LibrarySqlTest : public DatabaseTest
{
protected:
    // The base set-up has to come first: the table checks below already run queries and need a
    // working connection.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Tables of modules whose schema files come later: only the columns the helpers use.
        garanteTabela("produtos", "create table produtos (id integer not null primary key, tipoprod integer, "
                                  "estoque double precision, preco_compra double precision, "
                                  "preco_venda double precision, combustivel char(1))");
        garanteTabela("pedido", "create table pedido (id integer not null primary key, pedido_num varchar(10), "
                                "coo integer, idempresa integer, caixa varchar(3), numserieecf varchar(30), "
                                "data_entrega timestamp)");
        garanteTabela("pedido_itens", "create table pedido_itens (id integer not null primary key, idpedido integer, "
                                      "id_tanque integer, id_bomba integer, id_bico integer, "
                                      "id_abastecimento integer, ei double precision, ef double precision)");
        garanteTabela("os_horas", "create table os_horas (id integer not null primary key, id_os integer, "
                                  "tempo_gasto time, realizado varchar(100))");
        garanteTabela("registro61", "create table registro61 (id integer not null primary key, "
                                    "num_ordem varchar(10), data_emissao timestamp, idempresa integer)");
        // Several tests set this global to 2. Setting it here makes every test start from company
        // 1, whatever ran before it.
        gIDEmpresa = 1;
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    // Asks the system catalogue for the table and runs the ddl only when it is not there. An
    // existing table keeps its own definition, so the columns given here count only on a database
    // without that table.
    void garanteTabela(const QString &nome, const QString &ddl)
    {
        SqlQuery q;
        q.setSQL("select count(*) from rdb$relations where rdb$relation_name = :pNome");
        // Firebird stores unquoted names in upper case and compares them exactly, so "produtos"
        // has to be looked up as "PRODUTOS".
        q.ParamByName("pNome").setAsString(nome.toUpper());
        q.Open();
        if (q.Fields().front()->AsInteger() == 0)
            exec(ddl);
    }
    // Returns the first column of the first row as an integer. It serves for any single number, so
    // the tests also read a quantity or a status with it.
    int conta(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.Fields().front()->AsInteger();
    }
};

// Product 1 has 10.7 in its own record but 8.5 and 99 in the rows of companies 1 and 2, so each
// result shows its source. Product 2 has 4 in its own record and no stock row: the expected 0
// means that the company's stock never falls back on the product's figure.
TEST_F(LibrarySqlTest, StockOfTheCurrentCompany)
{
    exec("insert into produtos (id, tipoprod, estoque, preco_compra, preco_venda) values (1, 2, 10.7, 3, 5)");
    exec("insert into produtos (id, tipoprod, estoque, preco_compra, preco_venda) values (2, 0, 4, 2.5, 4)");
    exec("insert into estoque (id, idempresa, idproduto, quantidade) values (1, 1, 1, 8.5)");
    exec("insert into estoque (id, idempresa, idproduto, quantidade) values (2, 2, 1, 99)");

    EXPECT_DOUBLE_EQ(RetornaQuantidadeEstoque(1), 8.5);
    EXPECT_DOUBLE_EQ(RetornaQuantidadeEstoque(2), 0);
    EXPECT_TRUE(GravaQuantidadeEstoque(1, 7.25));
    EXPECT_DOUBLE_EQ(RetornaQuantidadeEstoque(1), 7.25);
    EXPECT_FALSE(GravaQuantidadeEstoque(2, 3));   // no stock row: reported, not "done"
    gIDEmpresa = 2;
    EXPECT_DOUBLE_EQ(RetornaQuantidadeEstoque(1), 99);   // the other company's row is untouched

    EXPECT_EQ(RetornaTipoProduto(1), 2);
    // An unknown product gives 0, the same as a product whose type is 0, so a caller cannot tell
    // the two apart by the result.
    EXPECT_EQ(RetornaTipoProduto(42), 0);
    // This check uses the product's own stock of 10.7. Company 2 is current here and its row holds
    // 99, so a check against the company's row would also accept 10.71. An amount equal to the
    // stock is enough.
    EXPECT_TRUE(VerificaEstoqueSuficiente(1, 10.7));
    EXPECT_FALSE(VerificaEstoqueSuficiente(1, 10.71));

    // The second argument chooses the column: 0 writes the purchase price and 1 the sale price.
    // The text uses a decimal comma, and the four decimals of 3,4567 have to survive the update.
    EXPECT_TRUE(AtualizaPrecoProduto(1, 0, Currency::fromString("3,4567")));
    EXPECT_TRUE(AtualizaPrecoProduto(1, 1, Currency::fromString("6,99")));
    EXPECT_FALSE(AtualizaPrecoProduto(42, 1, Currency::fromString("1")));
    // A choice other than the two columns raises an exception, while a product that does not exist
    // only gives false.
    EXPECT_THROW(AtualizaPrecoProduto(1, 2, Currency::fromString("1")), EDatabaseError);
    SqlQuery q;
    q.setSQL("select preco_compra, preco_venda from produtos where id = 1");
    q.Open();
    EXPECT_DOUBLE_EQ(q.FieldByName("PRECO_COMPRA").AsFloat(), 3.4567);
    EXPECT_DOUBLE_EQ(q.FieldByName("PRECO_VENDA").AsFloat(), 6.99);
}

// The arguments are the product (0 for all of them), the company and the quantity. With product 0
// the quantity comes from each product's own stock instead of the argument.
TEST_F(LibrarySqlTest, InitialStockCreatesOnlyMissingRows)
{
    exec("insert into produtos (id, estoque) values (1, 10.7)");
    exec("insert into produtos (id, estoque) values (2, 4)");
    exec("insert into produtos (id, estoque) values (3, 0)");
    // The existing row holds 1 while the product holds 4, so overwriting it would show in the
    // check below.
    exec("insert into estoque (id, idempresa, idproduto, quantidade) values (100, 5, 2, 1)");

    EXPECT_TRUE(GeraEstoqueInicial(0, 5, 0));
    EXPECT_EQ(conta("select count(*) from estoque where idempresa = 5"), 3);
    EXPECT_EQ(conta("select quantidade from estoque where idempresa = 5 and idproduto = 1"), 10);   // whole number
    EXPECT_EQ(conta("select quantidade from estoque where idempresa = 5 and idproduto = 2"), 1);    // kept
    // With nothing left to create the routine still reports success and adds no second set of
    // rows.
    EXPECT_TRUE(GeraEstoqueInicial(0, 5, 0));
    EXPECT_EQ(conta("select count(*) from estoque where idempresa = 5"), 3);

    // With a product given, only that product gets a row, and its 12 comes from the argument: the
    // product's own stock is 0.
    EXPECT_TRUE(GeraEstoqueInicial(3, 6, 12));
    EXPECT_EQ(conta("select quantidade from estoque where idempresa = 6 and idproduto = 3"), 12);
    EXPECT_EQ(conta("select count(*) from estoque where idempresa = 6"), 1);
    EXPECT_FALSE(GeraEstoqueInicial(77, 6, 1));
}

TEST_F(LibrarySqlTest, ProductHelpers)
{
    exec("insert into produtos (id, preco_compra) values (1, 2.5)");
    exec("insert into produtos (id, preco_compra) values (2, 1.2)");
    // The id column holds the composite product and repeats for each component. The cost is 2 x
    // 2.5 + 3 x 1.2 = 8.6; component 99 has no product row and adds nothing.
    exec("insert into produto_composto (id, id_produto, quantidade) values (10, 1, 2)");
    exec("insert into produto_composto (id, id_produto, quantidade) values (10, 2, 3)");
    exec("insert into produto_composto (id, id_produto, quantidade) values (10, 99, 5)");   // component gone
    EXPECT_DOUBLE_EQ(RetornaCustoProdutoComposto(10), 8.6);
    EXPECT_DOUBLE_EQ(RetornaCustoProdutoComposto(11), 0);

    // An empty table starts the numbering at 1. After that it is the highest number plus one, so 7
    // gives 8.
    EXPECT_EQ(RetornaProximoNumeroTamanho(), 1);
    exec("insert into produto_tamanho (id, numero) values (1, 7)");
    EXPECT_EQ(RetornaProximoNumeroTamanho(), 8);

    exec("insert into produto_fornecedor (id, idproduto, idfornecedor, valor_compra) values (1, 1, 3, 1)");
    // The row is found by product and supplier together. Supplier 4 has none for this product, so
    // the call returns false.
    EXPECT_TRUE(AtualizaUltimaCompraFornecedor(1, 3, QDate(2024, 5, 2), 2.75));
    EXPECT_FALSE(AtualizaUltimaCompraFornecedor(1, 4, QDate(2024, 5, 2), 2.75));
    SqlQuery q;
    q.setSQL("select valor_compra, data_ultcompra from produto_fornecedor where id = 1");
    q.Open();
    EXPECT_DOUBLE_EQ(q.FieldByName("VALOR_COMPRA").AsFloat(), 2.75);
    EXPECT_EQ(q.FieldByName("DATA_ULTCOMPRA").AsDateTime().date(), QDate(2024, 5, 2));

    // The month is stored as two-character text, so March has to be looked up as '03'. Month, year
    // and company must all match: each refusal below changes just one of them.
    exec("insert into fechamento_est (id, mes, ano, id_produto, idempresa) values (1, '03', '2024', 1, 1)");
    EXPECT_TRUE(VerificaMesFechado(QDate(2024, 3, 15)));
    EXPECT_FALSE(VerificaMesFechado(QDate(2024, 4, 15)));
    EXPECT_FALSE(VerificaMesFechado(QDate(2023, 3, 15)));
    gIDEmpresa = 2;
    EXPECT_FALSE(VerificaMesFechado(QDate(2024, 3, 15)));
}

TEST_F(LibrarySqlTest, OrdersAndPayments)
{
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, pedido_num, coo, idempresa, caixa) values (1, 1, 1, 1, '0000000001', 120, 1, '001')");
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, pedido_num, coo, idempresa, caixa) values (2, 1, 1, 1, '0000000002', 121, 1, '002')");
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, pedido_num, coo, idempresa, caixa) values (3, 1, 1, 1, '0000000003', 500, 2, '001')");
    EXPECT_TRUE(VerificaNumeroPedido("0000000002"));
    EXPECT_FALSE(VerificaNumeroPedido("0000000009"));
    // Order 3 is also on register 001 and has both a higher COO and a higher id, but belongs to
    // company 2. Getting 120 and 1 shows that the company is part of the condition.
    EXPECT_EQ(RetornaUltimoCOO("001"), 120);
    EXPECT_EQ(RetornaUltimoCOO("003"), 0);
    EXPECT_EQ(RetornaUltimoIDPedido("001"), 1);
    EXPECT_EQ(RetornaUltimoIDPedido("002"), 2);
    gIDEmpresa = 2;
    EXPECT_EQ(RetornaUltimoCOO("001"), 500);

    // Only types 1 and 2 marked 'S' count. The first two rows qualify; the third fails on the
    // mark, the last two on the type.
    const struct { int tipo; const char *vincular; } fps[] = {{1, "S"}, {2, "S"}, {2, "N"}, {0, "S"}, {3, "S"}};
    int id = 1;
    for (const auto &f : fps)
        exec(QString("insert into pedido_formapag (id, idpedido, id_formapag_cupom, tipo_documento, vincular) "
                     "values (%1, 1, 1, %2, '%3')").arg(id++).arg(f.tipo).arg(f.vincular));
    EXPECT_EQ(RetornaQuantPagtoVinculado(1), 2);
    EXPECT_EQ(RetornaQuantPagtoVinculado(2), 0);
}

TEST_F(LibrarySqlTest, DayTotalsOfOneRegister)
{
    exec("insert into caixa (id, data_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
         "values (1, '2024-03-15', 1, 'N', 1, '001', 1)");
    exec("insert into caixa (id, data_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
         "values (2, '2024-03-15', 1, 'N', 1, '002', 1)");
    exec("insert into caixa (id, data_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
         "values (3, '2024-03-15', 1, 'N', 2, '001', 1)");
    // For register 001 of company 1 on the 15th the credits are 100.10 + 0.20 = 100.30 and the
    // debit is 30. The 'X' row is neither, the 1000 falls on the next day, 555 and 5 belong to
    // register 002, and 777 to the other company's register 001.
    const struct { int caixa; const char *dc; const char *valor; const char *data; } movs[] = {
        {1, "C", "100.10", "2024-03-15"}, {1, "C", "0.20", "2024-03-15"}, {1, "D", "30", "2024-03-15"},
        {1, "X", "7", "2024-03-15"},      {1, "C", "1000", "2024-03-16"}, {2, "C", "555", "2024-03-15"},
        {2, "D", "5", "2024-03-15"},      {3, "C", "777", "2024-03-15"}};
    int id = 1;
    // The last arg call takes three texts and fills %3 to %5 in one pass, after the two numbers
    // have taken %1 and %2.
    for (const auto &m : movs)
        exec(QString("insert into caixa_mov (id, id_caixa, data_mov, dc, valor, idfunc) values (%1, %2, '%3', '%4', %5, 1)")
                 .arg(id++).arg(m.caixa).arg(m.data, m.dc, m.valor));

    // The routine leaves its results in two globals, so they have to be checked before the next
    // call replaces them.
    CalculaTotaisCaixaDia(QDate(2024, 3, 15), "001");
    EXPECT_EQ(gTotalCreditoDia, Currency::fromString("100,30"));
    EXPECT_EQ(gTotalDebitoDia, Currency::fromString("30"));
    CalculaTotaisCaixaDia(QDate(2024, 3, 15), "002");
    EXPECT_EQ(gTotalCreditoDia, Currency::fromString("555"));
    EXPECT_EQ(gTotalDebitoDia, Currency::fromString("5"));
    // A day without movements has to set both totals to zero; otherwise the 555 and 5 of the
    // previous call would remain.
    CalculaTotaisCaixaDia(QDate(2024, 3, 14), "001");
    EXPECT_EQ(gTotalCreditoDia, Currency());
    EXPECT_EQ(gTotalDebitoDia, Currency());
    gIDEmpresa = 2;
    CalculaTotaisCaixaDia(QDate(2024, 3, 15), "001");
    EXPECT_EQ(gTotalCreditoDia, Currency::fromString("777"));
}

TEST_F(LibrarySqlTest, ServiceOrdersAndManualNotes)
{
    exec("insert into os_horas (id, id_os, tempo_gasto, realizado) values (1, 9, '01:30:00', 'troca ')");
    exec("insert into os_horas (id, id_os, tempo_gasto, realizado) values (2, 9, '00:30:00', 'de peça')");
    // Times are added up as fractions of a day: 1:30 plus 0:30 is two hours, or 2/24.
    EXPECT_DOUBLE_EQ(RetornaTempoGastoOS(9), 2.0 / 24.0);
    EXPECT_DOUBLE_EQ(RetornaTempoGastoOS(8), 0);
    // The texts are joined with nothing between them. The space in the result is the trailing
    // blank of 'troca ', which must not be trimmed away.
    EXPECT_EQ(RetornaRealizadoOS(9), "troca de peça");
    EXPECT_EQ(RetornaRealizadoOS(8), "");

    exec("insert into registro61 (id, num_ordem, data_emissao, idempresa) values (1, '000020', '2024-03-15', 1)");
    // The lower number is inserted second, so taking the rows in insertion order would give the
    // wrong first number. The still lower '000001' belongs to company 2.
    exec("insert into registro61 (id, num_ordem, data_emissao, idempresa) values (2, '000018', '2024-03-15', 1)");
    exec("insert into registro61 (id, num_ordem, data_emissao, idempresa) values (3, '000001', '2024-03-15', 2)");
    QString primeiro = "x", ultimo = "y";
    RetornaNumOrdemRegistro61(QDate(2024, 3, 15), primeiro, ultimo);
    EXPECT_EQ(primeiro, "000018");
    EXPECT_EQ(ultimo, "000020");
    RetornaNumOrdemRegistro61(QDate(2024, 3, 16), primeiro, ultimo);
    EXPECT_EQ(primeiro, "");
    EXPECT_EQ(ultimo, "000020");   // left as it was
}

TEST_F(LibrarySqlTest, RestaurantTables)
{
    exec("insert into mesas_abertas (id, id_mesa, numero_mesa, status) values (1, 4, '04', 0)");
    // The tables are looked up by the row's own id, here 1, and not by id_mesa, which is 4.
    EXPECT_EQ(RetornaNumeroMesa(1), "04");
    EXPECT_EQ(RetornaNumeroMesa(2), "");
    EXPECT_TRUE(AlteraStatusMesa(1, 3));
    EXPECT_EQ(conta("select status from mesas_abertas where id = 1"), 3);
    EXPECT_FALSE(AlteraStatusMesa(2, 3));
}

// A nozzle code leads to its tank, the tank to product 30, and the product to the current
// company's stock row.
TEST_F(LibrarySqlTest, FuelStation)
{
    exec("insert into produtos (id, combustivel) values (30, 'S')");
    exec("insert into estoque (id, idempresa, idproduto, quantidade) values (1, 1, 30, 5000.5)");
    exec("insert into estoque (id, idempresa, idproduto, quantidade) values (2, 2, 30, 12)");
    exec("insert into tanques_abastec (id, tanque_numero, id_produto) values (1, 1, 30)");
    exec("insert into bombas_abastec (id, bomba_numero) values (1, 2)");
    exec("insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador) values (1, 1, 1, '07')");
    exec("insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador) values (2, 1, 1, '08')");
    exec("insert into abastecimentos (id, num_bico, automatico) values (50, '07', 'S')");
    exec("insert into pedido_itens (id, idproduto, idpedido, id_tanque, id_bomba, id_bico, id_abastecimento, ei, ef) "
         "values (1, 1, 9, 1, 1, 1, 50, 100.5, 130.25)");

    EXPECT_DOUBLE_EQ(RetornaEstoqueBico("07"), 5000.5);
    gIDEmpresa = 2;
    EXPECT_DOUBLE_EQ(RetornaEstoqueBico("07"), 12);
    EXPECT_DOUBLE_EQ(RetornaEstoqueBico("99"), 0);
    // The nozzles are counted without regard to the company: company 2 is current here and both
    // still count.
    EXPECT_EQ(RetornaQuantBicos(), 2);
    EXPECT_TRUE(VerificaBicoCadastrado("08"));
    // The argument is compared as plain text, quotes included, so it matches no nozzle code.
    EXPECT_FALSE(VerificaBicoCadastrado("0' or '1'='1"));
    // The pump is looked up by its number, not its row id: the only row has id 1 and number 2.
    EXPECT_TRUE(VerificaBombaCadastrada(2));
    EXPECT_FALSE(VerificaBombaCadastrada(1));
    EXPECT_TRUE(VerificaTanqueCadastrado(1));
    EXPECT_FALSE(VerificaTanqueCadastrado(2));

    // The global dataset has to be created before it is dereferenced and filled.
    CriaDataSetAbastecPedido();
    DataSet &ds = *gCdsAbastecPedido;
    RetornaDadosAbastecPedido(ds, 9);
    RetornaDadosAbastecPedido(ds, 9);   // appends, does not empty
    ASSERT_EQ(ds.RecordCount(), 2);
    ds.First();
    EXPECT_EQ(ds.FieldByName("TANQUE").AsInteger(), 1);
    // The dataset shows what the station calls things: pump number 2 and nozzle code 07, where the
    // order item holds row id 1 for both. AUTO comes from the linked dispense, row 50.
    EXPECT_EQ(ds.FieldByName("BOMBA").AsInteger(), 2);
    EXPECT_EQ(ds.FieldByName("BICO").AsString(), "07");
    EXPECT_DOUBLE_EQ(ds.FieldByName("EI").AsFloat(), 100.5);
    EXPECT_DOUBLE_EQ(ds.FieldByName("EF").AsFloat(), 130.25);
    EXPECT_EQ(ds.FieldByName("AUTO").AsString(), "S");
}

TEST_F(LibrarySqlTest, NoConnectionIsAClearError)
{
    // Only the global pointer is cleared. A helper that takes no connection argument must answer
    // with a database error instead of using the null pointer.
    gConexaoBD = nullptr;
    EXPECT_THROW(RetornaQuantBicos(), EDatabaseError);
}

} // namespace
