// Products and stock per company on a fresh database (embedded, and over TCP in the server run).
#include "data/DmProdutos.h"

#include "data/FbConnection.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "platform/FormatBR.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QThread>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Gives each test its own product module on the test database. Rows reach the tables in two ways:
// novoProduto goes through the dataset and so through the defaults, price and stamp logic of a
// save, while produtoDireto and estoqueDireto insert by SQL and skip all of it. The results are
// read back with valor and conta, which query the tables instead of trusting what the dataset
// holds in memory. A test that depends on gTipoCalcPerc or gMargemLucro sets it itself.
class DmProdutosTest : public DatabaseTest
{
protected:
    // The base opens the database first, because the module is built on top of it. The company
    // goes back to 1 here since several tests change that global, and DmProdutos is pointed at the
    // new module for code that reaches it through the global.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        gIDEmpresa = 1;
        dm = std::make_unique<TDmProdutos>(QStringLiteral("###,###,##0.00"), 2);
        DmProdutos = dm.get();
    }
    // The module is destroyed before the base takes the database down, so its datasets never
    // outlive the connection they work on.
    void TearDown() override
    {
        dm.reset();
        DatabaseTest::TearDown();
    }

    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    QVariant valor(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.IsEmpty() ? QVariant() : q.Fields().front()->Value();
    }
    // Also accepts a grouped query: with no group left there is no row, and the result is 0.
    int conta(const QString &sql) { return valor(sql).toInt(); }
    // Lists the column in the dataset's current order and leaves the cursor at the end. A caller
    // that compares whole lists has to set an index first.
    QStringList coluna(DataSet &ds, const char *campo)
    {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(campo).AsString();
        return out;
    }
    // A product through the dataset, saved; its id.
    int novoProduto(const QString &descricao, double compra, double margem, double venda = 0)
    {
        // Opens the dataset without looking for a stored product, ready for Append. The sale price
        // is passed as 0 by default, which asks the save to work it out from cost and margin.
        dm->Dados_Produto(0);
        dm->CdsProdutos.Append();
        dm->CdsProdutos.FieldByName("DESCRICAO").setAsString(descricao);
        dm->CdsProdutos.FieldByName("CODIGO_NCM").setAsString("21069090");
        dm->CdsProdutos.FieldByName("PRECO_COMPRA").setAsFloat(compra);
        dm->CdsProdutos.FieldByName("MARGEM_LUCRO").setAsFloat(margem);
        dm->CdsProdutos.FieldByName("PRECO_VENDA").setAsFloat(venda);
        // Read before the save, while the new row is certainly the current one.
        const int id = dm->CdsProdutos.FieldByName("ID").AsInteger();
        EXPECT_TRUE(GravaDataSet(dm->CdsProdutos));
        return id;
    }
    // The row as stored carries the stamp of its own values and is marked not synchronised.
    void confereCarimbo(int id)
    {
        // Loads the row again so that the stamp is recomputed from what the table holds, not from
        // values still in the edit buffer. As a side effect the product stays current in
        // CdsProdutos, and callers go on editing it from there.
        ASSERT_TRUE(dm->Dados_Produto(id));
        EXPECT_EQ(dm->CdsProdutos.FieldByName("SINCRONIZADO").AsString(), "N");
        const QString md5 = dm->CdsProdutos.FieldByName("MD5REGISTRO").AsString();
        // An MD5 digest written in hexadecimal has 32 characters.
        EXPECT_EQ(md5.size(), 32);
        EXPECT_EQ(md5, GeraMD5Registro(dm->CdsProdutos));
    }
    // A null QString is stored as SQL null, any other text goes between quotes as it is. For
    // example, id 1 with \"111\" inserts product 1, described as P1, with code 111 and stock 0.
    void produtoDireto(int id, const QString &ean13, double estoque = 0)
    {
        exec(QString("insert into produtos (id, descricao, ean13, estoque) values (%1, 'P%1', %2, %3)")
                 .arg(id)
                 .arg(ean13.isNull() ? QString("null") : "'" + ean13 + "'")
                 .arg(estoque));
    }
    // Mind the order: the product comes first in the parameters, but the company comes first in
    // the insert.
    void estoqueDireto(int idProduto, int idEmpresa, double quantidade)
    {
        exec(QString("insert into estoque (id, idempresa, idproduto, quantidade) values (gen_id(estoque_id, 1), %1, %2, %3)")
                 .arg(idEmpresa)
                 .arg(idProduto)
                 .arg(quantidade));
    }
    // Gives 0 for a missing row as well, so a test that cares about the difference also counts the
    // rows.
    double quantidadeEstoque(int idProduto, int idEmpresa = 1)
    {
        return valor(QString("select quantidade from estoque where idproduto = %1 and idempresa = %2")
                         .arg(idProduto)
                         .arg(idEmpresa))
            .toDouble();
    }

    // Owns the module; the global DmProdutos only borrows it.
    std::unique_ptr<TDmProdutos> dm;
};

// --- schema ------------------------------------------------------------------------------------

TEST_F(DmProdutosTest, ProductTableHoldsTheColumnsInDatasetOrderAndEveryKeyHasItsGenerator)
{
    // Both the names and their order count, because the lists are compared as a whole. Adding or
    // moving a column of the table means changing this list too.
    const QStringList esperadas = {
        "ID", "DESCRICAO", "REFERENCIA", "EAN13", "DUN14", "GRUPO", "SUBGRUPO", "UNIDADE", "QUANT_CAIXA",
        "ALIQUOTA_ICMS", "ALIQUOTA_IPI", "ESTOQUE", "PRECO_COMPRA", "PRECO_VENDA", "TIPOPROD", "PERC_DESC",
        "PERC_COM", "ATIVO", "TIPO_PRODUTO", "MARGEM_LUCRO", "CONTROLAR_ESTOQUE", "TRIBUTACAO", "FRACIONADO",
        "CODIGO_NCM", "REDUCAO_BASE", "EDITA_DESC_PED", "MD5REGISTRO", "GARANTIA", "GARANTIA_MESES",
        "DATA_ESTOQUE", "HORA_ESTOQUE", "COMBUSTIVEL", "IPPT", "IAT", "MVA", "ALIQUOTA_PIS", "ALIQUOTA_COFINS",
        "SINCRONIZADO", "EXCECAO_NCM", "INDICEA", "CST_INTERNO", "CFOP_INTERNO", "BENS_CONSUMO",
        "PROD_COMPONENTE", "IDPRODPRINCIPAL", "PROD_FINALIDADE", "VIDAUTIL_MESES", "COD_CEST", "PESAVEL",
        "CST_PIS", "CST_COFINS", "DT_INI_PROMO", "DT_FIM_PROMO", "PRECO_PROMOCAO", "ID_COR", "ID_TAMANHO",
        "PATH_IMAGEM", "CSOSN_INTERNO", "FRETE", "CUSTO_OPER", "OUTRAS_DESP", "ALIQ_SSIMPLES"};
    // Guards the list itself: a name lost while editing it shows up here, before the comparison
    // with the dataset.
    ASSERT_EQ(esperadas.size(), 62);
    dm->Dados_Produto(0);
    QStringList campos;
    for (const Field *f : dm->CdsProdutos.Fields())
        campos << f->FieldName();
    EXPECT_EQ(campos, esperadas);
    for (const char *c : {"ID", "DESCRICAO", "CODIGO_NCM", "ATIVO", "EDITA_DESC_PED", "BENS_CONSUMO", "PROD_COMPONENTE"}) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(dm->CdsProdutos.FieldByName(c).Required());
    }
    EXPECT_FALSE(dm->CdsProdutos.FieldByName("EAN13").Required());

    // Each of these tables must be able to give out a new id. A missing generator would otherwise
    // surface only when somebody saves the first row.
    for (const char *t : {"PRODUTOS", "GRUPO", "SUBGRUPO", "PRODUTO_ALIQUOTA", "PRODUTO_FORNECEDOR", "PRODUTO_CORES",
                          "PRODUTO_TAMANHO", "ESTOQUE", "MOVIMENTO_EST", "CONTAS", "TABELA_COMISSAO", "REGISTRO61",
                          "PAF_REGISTRO_A2"}) {
        SCOPED_TRACE(t);
        EXPECT_GT(GeraIDTabela(t), 0);
    }
    // The code and the description are searched at the counter.
    for (const char *c : {"EAN13", "DESCRICAO"}) {
        SCOPED_TRACE(c);
        // Only indexes made of this single column are counted, and exactly one is expected:
        // neither a compound index containing the column nor a duplicate index satisfies the
        // check.
        EXPECT_EQ(conta(QString("select count(*) from rdb$index_segments s join rdb$indices i on i.rdb$index_name = s.rdb$index_name "
                                "where i.rdb$relation_name = 'PRODUTOS' and s.rdb$field_name = '%1' and i.rdb$segment_count = 1")
                            .arg(c)),
                  1);
    }
}

// --- products ----------------------------------------------------------------------------------

TEST_F(DmProdutosTest, SalePriceFromCostAndMarginByPriceMode)
{
    // A venda of 0 means that no price was given. With cost 10 and margin 30, mode 0 gives 10 x
    // 1.30 = 13.00, and mode 1 gives 10 / 0.70 = 14.2857, cut to 14.28. The 2.30 case is there
    // because that value has no exact binary form, and cutting to cents could then turn 4.60 into
    // 4.59.
    struct Case { int modo; double compra, margem, venda, esperado; const char *nome; };
    const Case casos[] = {
        {0, 10.00, 30, 0, 13.00, "markup on the cost"},
        {1, 10.00, 30, 0, 14.28, "margin on the sale price, cut not rounded (14.2857)"},
        {0, 10.00, 30, 25.00, 25.00, "a stored price is kept"},
        {1, 10.00, 30, 25.00, 25.00, "a stored price is kept in mode 1"},
        {1, 10.00, 0, 0, 10.00, "no margin"},
        {0, 2.30, 100, 0, 4.60, "decimal cost doubled"},
        {2, 10.00, 30, 0, 0, "another mode leaves the price"},
    };
    for (const Case &c : casos) {
        SCOPED_TRACE(c.nome);
        // Set before the product is saved, since the price is worked out on the way to the table.
        gTipoCalcPerc = c.modo;
        ScriptedDialogs dialogs;
        const int id = novoProduto("ARROZ", c.compra, c.margem, c.venda);
        EXPECT_EQ(dialogs.count(), 0);
        // Read from the table, so that the price proves to have been stored and not merely shown
        // in the dataset.
        EXPECT_DOUBLE_EQ(valor(QString("select preco_venda from produtos where id = %1").arg(id)).toDouble(), c.esperado);
        confereCarimbo(id);
    }
}

TEST_F(DmProdutosTest, MarginOfAHundredOrMoreOnTheSalePriceIsRefusedAndTheRowStaysInEdit)
{
    gTipoCalcPerc = 1;
    // These are the margins for which the mode 1 formula has no usable answer: at 100 the divisor
    // 1 - 1.00 is zero, and at 120 it is -0.20, which would turn a cost of 10 into a price of -50.
    for (double margem : {100.0, 120.0}) {
        SCOPED_TRACE(margem);
        ScriptedDialogs dialogs;
        dm->Dados_Produto(0);
        dm->CdsProdutos.Append();
        dm->CdsProdutos.FieldByName("DESCRICAO").setAsString("FEIJAO");
        dm->CdsProdutos.FieldByName("CODIGO_NCM").setAsString("07133319");
        dm->CdsProdutos.FieldByName("PRECO_COMPRA").setAsFloat(10);
        dm->CdsProdutos.FieldByName("MARGEM_LUCRO").setAsFloat(margem);
        EXPECT_FALSE(GravaDataSet(dm->CdsProdutos));
        ASSERT_EQ(dialogs.count(), 1);
        EXPECT_EQ(dialogs.last().kind, DlgKind::Warning);
        EXPECT_TRUE(dialogs.last().text.contains("margem")) << dialogs.last().text.toStdString();
        // The warning must quote the margin without needless decimals, so 100 is looked for as
        // 100%.
        EXPECT_TRUE(dialogs.last().text.contains(FormatFloat("0.##", margem) + "%")) << dialogs.last().text.toStdString();
        // The refused row stays in insert state with its values, which is what lets the operator
        // correct it and save again below.
        EXPECT_EQ(dm->CdsProdutos.State(), dsInsert);
        EXPECT_EQ(conta("select count(*) from produtos"), 0);
        // A price typed by the operator needs no computation: the save goes through.
        dm->CdsProdutos.FieldByName("PRECO_VENDA").setAsFloat(30);
        EXPECT_TRUE(GravaDataSet(dm->CdsProdutos));
        // The second margin needs an empty table again, because it too expects a count of 0 after
        // the refusal.
        exec("delete from produtos");
    }
}

TEST_F(DmProdutosTest, NewProductDefaultsCodeFromItsIdAndEverySaveRestamps)
{
    // Has to be in place before Append, where the default margin is taken from it.
    gMargemLucro = 35;
    // The generator moves on before it gives a value, so the next id is 57 and the code derived
    // from it can be written out in full below.
    exec("set generator produtos_id to 56");
    dm->Dados_Produto(0);
    dm->CdsProdutos.Append();
    const DataSet &p = dm->CdsProdutos;
    EXPECT_EQ(p.FieldByName("ID").AsInteger(), 57);
    EXPECT_EQ(p.FieldByName("ATIVO").AsString(), "T");
    EXPECT_EQ(p.FieldByName("CONTROLAR_ESTOQUE").AsString(), "S");
    EXPECT_DOUBLE_EQ(p.FieldByName("QUANT_CAIXA").AsFloat(), 1);
    EXPECT_DOUBLE_EQ(p.FieldByName("MARGEM_LUCRO").AsFloat(), 35);
    EXPECT_EQ(p.FieldByName("IPPT").AsString(), "T");
    EXPECT_EQ(p.FieldByName("EDITA_DESC_PED").AsString(), "N");
    for (const char *c : {"BENS_CONSUMO", "PROD_COMPONENTE", "FRACIONADO", "PESAVEL", "COMBUSTIVEL"})
        EXPECT_EQ(p.FieldByName(c).AsString(), "N") << c;
    // The code is still empty at this point; it is filled in by the save.
    EXPECT_TRUE(p.FieldByName("EAN13").IsNull());
    dm->CdsProdutos.FieldByName("DESCRICAO").setAsString("SABAO");
    dm->CdsProdutos.FieldByName("CODIGO_NCM").setAsString("34011190");
    dm->CdsProdutos.FieldByName("PRECO_VENDA").setAsFloat(4.99);
    ASSERT_TRUE(GravaDataSet(dm->CdsProdutos));
    // The id is padded on the left with zeros to the 13 digits of the code: 57 becomes eleven
    // zeros followed by 57.
    EXPECT_EQ(valor("select ean13 from produtos where id = 57").toString(), "0000000000057");
    confereCarimbo(57);

    // Marked synchronised and stamped elsewhere: a save without any change marks and stamps again.
    exec("update produtos set sincronizado = 'S', md5registro = 'X' where id = 57");
    // The update above went around the dataset, so the row is loaded again before it is edited;
    // otherwise the save would start from the old values.
    ASSERT_TRUE(dm->Dados_Produto(57));
    dm->CdsProdutos.Edit();
    ASSERT_TRUE(GravaDataSet(dm->CdsProdutos));
    confereCarimbo(57);
    // A change of a column the fiscal records do not print changes the stamp too.
    const QString antes = valor("select md5registro from produtos where id = 57").toString();
    dm->CdsProdutos.Edit();
    dm->CdsProdutos.FieldByName("REFERENCIA").setAsString("REF-1");
    ASSERT_TRUE(GravaDataSet(dm->CdsProdutos));
    // Compared with the stamp taken before the edit, because confereCarimbo alone would also
    // accept a stamp that ignores this column.
    EXPECT_NE(valor("select md5registro from produtos where id = 57").toString(), antes);
    confereCarimbo(57);
    // A code the operator typed is kept.
    dm->CdsProdutos.Edit();
    dm->CdsProdutos.FieldByName("EAN13").setAsString("7891234567895");
    ASSERT_TRUE(GravaDataSet(dm->CdsProdutos));
    EXPECT_EQ(valor("select ean13 from produtos where id = 57").toString(), "7891234567895");
}

TEST_F(DmProdutosTest, StockRowFollowsTheProductAndTheCompany)
{
    // Products 2 and 3 share the code 222 on purpose, for the search by code at the end. Every
    // stock row has a different quantity, so a value read from the wrong product or company cannot
    // pass unnoticed.
    produtoDireto(1, "111");
    produtoDireto(2, "222");
    produtoDireto(3, "222");
    estoqueDireto(1, 1, 5);
    estoqueDireto(1, 2, 7);
    estoqueDireto(2, 1, 3);
    estoqueDireto(3, 1, 9);

    struct Case { int empresa; int produto; bool temLinha; double quantidade; };
    // Product 2 exists but has no row in company 2, and product 99 does not exist at all. In both
    // cases the stock dataset must be open and empty rather than closed or still showing the
    // previous product.
    const Case casos[] = {{1, 1, true, 5}, {2, 1, true, 7}, {2, 2, false, 0}, {1, 2, true, 3}, {1, 99, false, 0}};
    for (const Case &c : casos) {
        SCOPED_TRACE(QString("empresa %1 produto %2").arg(c.empresa).arg(c.produto).toStdString());
        // The company is set before the load because the stock row is chosen by it.
        gIDEmpresa = c.empresa;
        EXPECT_EQ(dm->Dados_Produto(c.produto), c.produto != 99);
        ASSERT_TRUE(dm->CdsEstoque.Active());
        EXPECT_EQ(!dm->CdsEstoque.IsEmpty(), c.temLinha);
        if (c.temLinha) {
            EXPECT_EQ(dm->CdsEstoque.FieldByName("IDPRODUTO").AsInteger(), c.produto);
            EXPECT_EQ(dm->CdsEstoque.FieldByName("IDEMPRESA").AsInteger(), c.empresa);
            EXPECT_DOUBLE_EQ(dm->CdsEstoque.FieldByName("QUANTIDADE").AsFloat(), c.quantidade);
        }
    }

    // By code: the whole code only, and a code of two products always gives the lower id first;
    // moving the shared cursor moves the stock row with it.
    gIDEmpresa = 1;
    // The explicit QString selects the search by code; an integer argument searches by id. The
    // texts try a part of the code, a longer one and one with a quote, all of which must be
    // compared as plain values.
    EXPECT_FALSE(dm->Dados_Produto(QString("22")));
    EXPECT_FALSE(dm->Dados_Produto(QString("2222")));
    EXPECT_FALSE(dm->Dados_Produto(QString("' or 1=1 --")));
    EXPECT_FALSE(dm->Dados_Produto(QString(40, '2')));   // longer than the column: not found, no error
    ASSERT_TRUE(dm->Dados_Produto(QString("222")));
    EXPECT_EQ(dm->CdsProdutos.RecordCount(), 2);
    EXPECT_EQ(dm->CdsProdutos.FieldByName("ID").AsInteger(), 2);
    EXPECT_DOUBLE_EQ(dm->CdsEstoque.FieldByName("QUANTIDADE").AsFloat(), 3);
    dm->CdsProdutos.Next();
    EXPECT_EQ(dm->CdsProdutos.FieldByName("ID").AsInteger(), 3);
    EXPECT_DOUBLE_EQ(dm->CdsEstoque.FieldByName("QUANTIDADE").AsFloat(), 9);
}

// --- stock movements and daily stock ---------------------------------------------------------------

TEST_F(DmProdutosTest, MovementSignFollowsTheKind)
{
    struct Case { int tipo; double esperado; };
    const Case casos[] = {{0, -2.5}, {1, 2.5}, {2, 2.5}};
    // A company other than the fixture's 1, so the movement row shows that it took its company
    // from the global.
    gIDEmpresa = 3;
    for (const Case &c : casos) {
        SCOPED_TRACE(c.tipo);
        exec("delete from movimento_est");
        // Opens the movements dataset on an empty result, so that Grava_TabMovEst starts from a
        // dataset without rows.
        ASSERT_FALSE(dm->Dados_MovimentoEst(0));
        // The quantity is passed as a positive number for every kind. Kind 0 stores 2.5 as -2.5,
        // kinds 1 and 2 store it unchanged.
        ASSERT_TRUE(dm->Grava_TabMovEst(c.tipo, 7, 2.5));
        SqlQuery q;
        q.setSQL("select idproduto, quantidade, idempresa, data, hora from movimento_est");
        q.Open();
        ASSERT_EQ(q.RecordCount(), 1);
        EXPECT_EQ(q.FieldByName("IDPRODUTO").AsInteger(), 7);
        EXPECT_DOUBLE_EQ(q.FieldByName("QUANTIDADE").AsFloat(), c.esperado);
        EXPECT_EQ(q.FieldByName("IDEMPRESA").AsInteger(), 3);
        EXPECT_EQ(q.FieldByName("DATA").AsDateTime().date(), QDate::currentDate());
        EXPECT_FALSE(q.FieldByName("HORA").IsNull());
    }
    ASSERT_TRUE(dm->Dados_MovimentoEst(7));
    // Each pass of the loop deletes the earlier movements, so only the one of the last kind is
    // left.
    EXPECT_EQ(dm->CdsMovimentoEst.RecordCount(), 1);
}

TEST_F(DmProdutosTest, MovementsJoinTheTransactionInProgress)
{
    // A second connection stands for another counter. It can see committed rows only, which is how
    // the test tells a commit from a mere write.
    auto outro = db->connect();
    // Builds a new query at every call, so the count is read again instead of being repeated from
    // an earlier result.
    auto contaOutro = [&] {
        SqlQuery q(outro.get());
        q.setSQL("select count(*) from movimento_est");
        q.Open();
        return q.Fields().front()->AsInteger();
    };
    for (bool confirma : {false, true}) {
        SCOPED_TRACE(confirma ? "committed" : "rolled back");
        exec("delete from movimento_est");
        // One stock walk: the outer transaction is the only commit.
        std::unique_ptr<FbTransaction> tr(IniciaTransacao());
        // Runs inside the transaction opened above, as do both movements. If one of the calls
        // committed on its own, the other connection would see rows too early and the rollback
        // pass would leave some behind.
        dm->Dados_MovimentoEst(0);
        ASSERT_TRUE(dm->Grava_TabMovEst(0, 7, 1));
        ASSERT_TRUE(dm->Grava_TabMovEst(1, 8, 2));
        EXPECT_EQ(conta("select count(*) from movimento_est"), 2);   // inside the walk
        EXPECT_EQ(contaOutro(), 0);                                  // another counter sees nothing yet
        if (confirma)
            tr->Commit();
        else
            tr->Rollback();
        // The finished transaction is released before the connection is queried again, so that the
        // count below no longer runs within it.
        tr.reset();
        EXPECT_EQ(conta("select count(*) from movimento_est"), confirma ? 2 : 0);
        EXPECT_EQ(contaOutro(), confirma ? 2 : 0);
    }
}

TEST_F(DmProdutosTest, DailyStockTakesTheQuantityOfTheCompanyRowOnly)
{
    // The two companies hold different quantities, so taking the wrong row, or the sum of both,
    // would show in ESTOQUE_DIA.
    estoqueDireto(1, 1, 4.5);
    estoqueDireto(1, 2, 8);
    dm->Grava_EstoqueDia(1);
    EXPECT_DOUBLE_EQ(valor("select estoque_dia from estoque where idproduto = 1 and idempresa = 1").toDouble(), 4.5);
    // Compared with the date of the database server, not of the test machine, as the two may
    // differ when the server runs elsewhere.
    EXPECT_EQ(valor("select data_estoque from estoque where idproduto = 1 and idempresa = 1").toDateTime().date(),
              valor("select current_date from rdb$database").toDate());
    EXPECT_DOUBLE_EQ(valor("select estoque_dia from estoque where idproduto = 1 and idempresa = 2").toDouble(), 0);
    EXPECT_TRUE(valor("select data_estoque from estoque where idproduto = 1 and idempresa = 2").isNull());
    // No row in the company: nothing changes, nothing raised.
    EXPECT_NO_THROW(dm->Grava_EstoqueDia(2));
    EXPECT_EQ(conta("select count(*) from estoque"), 2);
}

// --- the registration form's stock commands ------------------------------------------------------

TEST_F(DmProdutosTest, ManualAdjustmentWritesTheCount)
{
    // The product's own stock column gets 40 while the company row starts at 3. Whichever of the
    // two a command writes can then be recognised by its value.
    produtoDireto(1, "111", 40);
    struct Case { const char *digitado; double esperado; const char *mensagem; };
    // Text typed, quantity expected afterwards, and message expected, with nullptr for none. A
    // refused text leaves the 3 set at the start of each pass; the comma in 2,5 is the decimal
    // separator.
    const Case casos[] = {
        {"0", 0, nullptr},   // zero is a real count
        {"-1", 3, "O estoque informado não pode ser negativo!"},
        {"abc", 3, "Erro ao executar comando!!!"},
        {"", 3, "Erro ao executar comando!!!"},
        {"5", 5, nullptr},
        {"2,5", 2.5, nullptr},
    };
    estoqueDireto(1, 1, 3);
    for (const Case &c : casos) {
        SCOPED_TRACE(c.digitado);
        // The reset comes before the load, so the dataset starts from 3 too and does not carry the
        // previous case's count.
        exec("update estoque set quantidade = 3");
        ASSERT_TRUE(dm->Dados_Produto(1));
        ScriptedDialogs dialogs;
        // The answer has to be queued before the command runs, because the command asks for it
        // while it is running.
        dialogs.input(c.digitado);
        dm->acertaEstoqueManual();
        // The input box itself counts as one dialog, so a message after it makes two.
        ASSERT_EQ(dialogs.count(), c.mensagem ? 2 : 1);
        EXPECT_EQ(dialogs.shown().front().caption, "Acerto Manual de Estoque");
        EXPECT_EQ(dialogs.shown().front().text, "Estoque Atual");
        if (c.mensagem) {
            EXPECT_EQ(dialogs.last().text, c.mensagem);
        }
        EXPECT_DOUBLE_EQ(quantidadeEstoque(1), c.esperado);
        // The form shows what was written.
        EXPECT_DOUBLE_EQ(dm->CdsEstoque.FieldByName("QUANTIDADE").AsFloat(), c.esperado);
    }
    // A count is no movement, and the product's own column stays.
    EXPECT_EQ(conta("select count(*) from movimento_est"), 0);
    EXPECT_DOUBLE_EQ(valor("select estoque from produtos where id = 1").toDouble(), 40);
    EXPECT_EQ(conta("select count(*) from estoque"), 1);

    // Cancelled: nothing changes.
    {
        ScriptedDialogs dialogs;
        dialogs.cancelInput();
        dm->acertaEstoqueManual();
        EXPECT_EQ(dialogs.count(), 1);
        // 2.5 is what the last case of the table left; the cancelled box must not touch it.
        EXPECT_DOUBLE_EQ(quantidadeEstoque(1), 2.5);
    }
}

TEST_F(DmProdutosTest, ManualAdjustmentCreatesAMissingRowAndNeedsAStoredProduct)
{
    produtoDireto(1, "111", 40);
    // Company 2 has no stock row for the product, so the command has to insert one instead of
    // updating.
    gIDEmpresa = 2;
    ASSERT_TRUE(dm->Dados_Produto(1));
    ASSERT_TRUE(dm->CdsEstoque.IsEmpty());
    {
        ScriptedDialogs dialogs;
        dialogs.input("6");
        dm->acertaEstoqueManual();
        // Only the input box: creating the row is neither announced nor asked about.
        EXPECT_EQ(dialogs.count(), 1);
    }
    EXPECT_EQ(conta("select count(*) from estoque where idproduto = 1 and idempresa = 2"), 1);
    EXPECT_DOUBLE_EQ(quantidadeEstoque(1, 2), 6);
    EXPECT_DOUBLE_EQ(dm->CdsEstoque.FieldByName("QUANTIDADE").AsFloat(), 6);
    // Counted over the whole table as well, to show that no row was made for company 1.
    EXPECT_EQ(conta("select count(*) from estoque"), 1);

    // A product being inserted, or none at all: the warning, no question.
    for (bool inserindo : {true, false}) {
        SCOPED_TRACE(inserindo);
        // Two ways to have no stored product: 0 followed by Append leaves a row that is still
        // being inserted, and 99 finds nothing. No input is queued, since the command must stop
        // before asking.
        dm->Dados_Produto(inserindo ? 0 : 99);
        if (inserindo)
            dm->CdsProdutos.Append();
        ScriptedDialogs dialogs;
        dm->acertaEstoqueManual();
        ASSERT_EQ(dialogs.count(), 1);
        EXPECT_EQ(dialogs.last().text, "É necessário selecionar um produto para atualizar os dados!");
        EXPECT_EQ(dialogs.last().kind, DlgKind::Warning);
        // Ends the insert so that the next pass can load from a dataset at rest.
        if (inserindo)
            dm->CdsProdutos.Cancel();
    }
}

TEST_F(DmProdutosTest, CreatingMissingStockRowsInsertsEachOnce)
{
    // 4.7 is chosen because cutting gives 4 and rounding gives 5. Product 2 has 2 in its own
    // column but 9 in its stock row, and product 3 has no stock at all, yet it still gets a row in
    // the run over all products.
    produtoDireto(1, "111", 4.7);
    produtoDireto(2, "222", 2);
    produtoDireto(3, "333", 0);
    estoqueDireto(2, 1, 9);

    // The shown product already has its row: the information box, no insert.
    ASSERT_TRUE(dm->Dados_Produto(2));
    {
        ScriptedDialogs dialogs;
        dm->geraDadosEstoque();
        ASSERT_EQ(dialogs.count(), 1);
        EXPECT_EQ(dialogs.last().kind, DlgKind::Information);
        EXPECT_EQ(dialogs.last().text, "Já existe a informação de estoque do produto nesta filial!!");
    }
    EXPECT_EQ(conta("select count(*) from estoque"), 1);

    // The shown product without a row: only its row, with the product's stock as a whole number.
    ASSERT_TRUE(dm->Dados_Produto(1));
    {
        ScriptedDialogs dialogs;
        dm->geraDadosEstoque();
        EXPECT_EQ(dialogs.count(), 0);
    }
    EXPECT_EQ(conta("select count(*) from estoque"), 2);
    // 4.7 cut to its whole part.
    EXPECT_DOUBLE_EQ(quantidadeEstoque(1), 4);
    EXPECT_FALSE(dm->CdsEstoque.IsEmpty());

    // While a new product is typed: the all-products question. Yes stops; No creates every
    // missing row, twice in a row inserts each once, and the product being typed is kept.
    dm->Dados_Produto(0);
    // The insert state is what makes the command turn from the product shown to the whole
    // catalogue.
    dm->CdsProdutos.Append();
    dm->CdsProdutos.FieldByName("DESCRICAO").setAsString("NOVO");
    {
        ScriptedDialogs dialogs;
        // The question asks whether to interrupt, so Yes is the answer that creates nothing.
        dialogs.answerYes();
        dm->geraDadosEstoque();
        ASSERT_EQ(dialogs.count(), 1);
        EXPECT_EQ(dialogs.last().text, "Será Gerado Informação de estoque para todos os produtos. Interromper?");
        EXPECT_EQ(dialogs.last().buttons, DlgButtons::YesNo);
    }
    EXPECT_EQ(conta("select count(*) from estoque"), 2);
    for (int vez = 0; vez < 2; ++vez) {
        ScriptedDialogs dialogs;
        dialogs.answerNo();
        dm->geraDadosEstoque();
        EXPECT_EQ(dialogs.count(), 1);
        // One row for each of the three stored products. The product being typed is not in the
        // table yet and gets none, and the second pass finds nothing left to insert.
        EXPECT_EQ(conta("select count(*) from estoque"), 3);
        // No product with more than one row means no group at all, which conta gives back as 0.
        EXPECT_EQ(conta("select count(*) from estoque where idempresa = 1 group by idproduto having count(*) > 1"), 0);
    }
    EXPECT_EQ(dm->CdsProdutos.State(), dsInsert);
    EXPECT_EQ(dm->CdsProdutos.FieldByName("DESCRICAO").AsString(), "NOVO");
    EXPECT_DOUBLE_EQ(quantidadeEstoque(2), 9);   // an existing row is never changed
}

// Another counter creates the same missing row at the same moment: its insert holds the row's
// key until it commits, ours then finds the row there and leaves it alone.
TEST_F(DmProdutosTest, MissingRowCreatedByAnotherCounterMeanwhileIsLeftAlone)
{
    // The unique key on product and company is what makes the second insert wait and fail.
    if (conta("select count(*) from rdb$indices i where i.rdb$relation_name = 'ESTOQUE' and i.rdb$unique_flag = 1 "
              "and i.rdb$segment_count = 2 "
              "and exists (select 1 from rdb$index_segments s where s.rdb$index_name = i.rdb$index_name and s.rdb$field_name = 'IDPRODUTO') "
              "and exists (select 1 from rdb$index_segments s where s.rdb$index_name = i.rdb$index_name and s.rdb$field_name = 'IDEMPRESA')")
        == 0)
        exec("create unique index estoque_produto_empresa_teste on estoque (idproduto, idempresa)");
    // Our own insert would bring the quantity 4 from here and the other counter brings 9, so the
    // final value tells whose row survived.
    produtoDireto(1, "111", 4);

    auto outro = db->connect();
    // Signals that the other insert has been executed. Without it the main thread might get there
    // first and no conflict would arise.
    std::promise<void> inseriu;
    std::thread balcao([&] {
        FbTransaction tr(*outro);
        tr.Start();
        FbStatement st(*outro);
        st.Prepare(tr, "insert into estoque (id, idempresa, idproduto, quantidade) values (gen_id(estoque_id, 1), 1, 1, 9)");
        st.Execute(tr);
        // Sent after Execute but before Commit: from here on the key is taken, though the row is
        // still invisible to other connections.
        inseriu.set_value();
        // Keeps the row uncommitted long enough for geraDadosEstoque to run into the held key.
        QThread::msleep(300);
        tr.Commit();
    });
    inseriu.get_future().wait();
    // The other row is not committed yet, so the stock dataset is normally empty here and the
    // command below sets out to insert.
    ASSERT_TRUE(dm->Dados_Produto(1));
    ScriptedDialogs dialogs;
    dm->geraDadosEstoque();
    // The thread has to be finished, and its row committed, before anything is counted.
    balcao.join();
    // The clash must stay silent, with neither an error nor the box saying that the row already
    // exists.
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    EXPECT_EQ(conta("select count(*) from estoque"), 1);
    EXPECT_DOUBLE_EQ(quantidadeEstoque(1), 9);
    // The dataset has to show the other counter's row too, not the empty result it had before.
    EXPECT_DOUBLE_EQ(dm->CdsEstoque.FieldByName("QUANTIDADE").AsFloat(), 9);
}

// --- lookups -----------------------------------------------------------------------------------------

TEST_F(DmProdutosTest, CestPrefixSearchTakesTheTextLiterally)
{
    // Pairs of CEST and NCM; the search goes by the second. Some codes contain a percent sign, an
    // underscore, a quote or a backslash, characters with a meaning in a LIKE pattern or in an SQL
    // text.
    const char *linhas[][2] = {{"0100100", "2106"}, {"0100200", "21069010"}, {"0100300", "3106"},
                               {"0100400", "21%9"}, {"0100500", "2_06"},     {"0100600", "O'NE"},
                               {"0100700", "21\\0"}};
    // Only the quote needs doubling for the insert; the other characters are stored as written.
    for (const auto &l : linhas)
        exec(QString("insert into tab_cest (cest, ncm, descricao) values ('%1', '%2', 'x')")
                 .arg(l[0], QString(l[1]).replace("'", "''")));
    struct Case { QString texto; QStringList esperados; };
    // As a pattern, 21% would also find 2106 and 21069010, and 2_ nearly every row; taken
    // literally each finds one. An empty text is a prefix of everything. 2106 does not find 3106,
    // and sixty percent signs must give an empty result without raising an error.
    const Case casos[] = {
        {"2106", {"0100100", "0100200"}},
        {"", {"0100100", "0100200", "0100300", "0100400", "0100500", "0100600", "0100700"}},
        {"21%", {"0100400"}},
        {"2_", {"0100500"}},
        {"O'", {"0100600"}},
        {"21\\", {"0100700"}},
        {"x' or '1'='1", {}},
        {QString(60, '%'), {}},
    };
    for (const Case &c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        bool achou = false;
        ASSERT_NO_THROW(achou = dm->Dados_Cest(c.texto));
        EXPECT_EQ(achou, !c.esperados.isEmpty());
        // Gives the rows a fixed order for the comparison of the lists; it is removed again below
        // so that the next search starts without an index.
        dm->CdsCest.setIndexFieldNames("CEST");
        EXPECT_EQ(coluna(dm->CdsCest, "CEST"), c.esperados);
        dm->CdsCest.setIndexFieldNames(QString());
    }
}

TEST_F(DmProdutosTest, PerStateTaxRowsOfOneOrEveryState)
{
    exec("insert into produto_aliquota (id, idproduto, uf, aliquota) values (gen_id(produto_aliquota_id, 1), 5, 'SP', 18)");
    exec("insert into produto_aliquota (id, idproduto, uf, aliquota) values (gen_id(produto_aliquota_id, 1), 5, 'RJ', 20)");
    exec("insert into produto_aliquota (id, idproduto, uf, aliquota) values (gen_id(produto_aliquota_id, 1), 6, 'SP', 12)");
    struct Case { const char *uf; int linhas; };
    // An empty state stands for all of them: product 5 has two rows, and the row of product 6 must
    // not be counted. The texts with a quote must match nothing and raise nothing.
    const Case casos[] = {{"", 2}, {"SP", 1}, {"MG", 0}, {"S'P", 0}, {"SP' or '1'='1", 0}};
    for (const Case &c : casos) {
        SCOPED_TRACE(c.uf);
        EXPECT_EQ(dm->Dados_Produto_Aliquota(5, c.uf), c.linhas > 0);
        EXPECT_EQ(dm->CdsProduto_Aliquota.RecordCount(), c.linhas);
    }
    // A new row belongs to the product in hand.
    produtoDireto(6, "666");
    // Makes product 6 the current one, since a new tax row takes its IDPRODUTO from the product in
    // hand.
    dm->Dados_Produto(6);
    dm->Dados_Produto_Aliquota(6, "");
    dm->CdsProduto_Aliquota.Append();
    EXPECT_EQ(dm->CdsProduto_Aliquota.FieldByName("IDPRODUTO").AsInteger(), 6);
    EXPECT_DOUBLE_EQ(dm->CdsProduto_Aliquota.FieldByName("ALIQUOTA").AsFloat(), 0);
    dm->CdsProduto_Aliquota.FieldByName("UF").setAsString("MG");
    ASSERT_TRUE(GravaDataSet(dm->CdsProduto_Aliquota));
    EXPECT_TRUE(dm->Dados_Produto_Aliquota(6, "MG"));
}

TEST_F(DmProdutosTest, ProductsOfThePeriodComeOncePerItemOfConfirmedOrders)
{
    // Creates a table only when the database does not have it. The name is compared in upper case
    // because that is how Firebird stores names written without quotes.
    auto garante = [&](const QString &nome, const QString &ddl) {
        if (conta(QString("select count(*) from rdb$relations where rdb$relation_name = '%1'").arg(nome.toUpper())) == 0)
            exec(ddl);
    };
    garante("pedido", "create table pedido (id integer not null primary key, idempresa integer, "
                      "data_entrega timestamp, confirmada char(1))");
    garante("pedido_itens", "create table pedido_itens (id integer not null primary key, idpedido integer, idproduto integer)");
    produtoDireto(1, "111");
    produtoDireto(2, "222");
    produtoDireto(3, "333");
    // The five orders differ in one respect each: the first falls on the first day of the period,
    // the second on its last day, the third is not confirmed, the fourth belongs to company 2, and
    // the fifth is one day late.
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, data_entrega, confirmada) values (1, 1, 1, 1, 1, '2024-03-01', 'S')");
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, data_entrega, confirmada) values (2, 1, 1, 1, 1, '2024-03-31', 'S')");
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, data_entrega, confirmada) values (3, 1, 1, 1, 1, '2024-03-10', 'N')");
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, data_entrega, confirmada) values (4, 1, 1, 1, 2, '2024-03-10', 'S')");
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, data_entrega, confirmada) values (5, 1, 1, 1, 1, '2024-04-01', 'S')");
    int item = 0;
    // Order 1 holds product 1 twice, to show that the list repeats a product per item. Product 3
    // appears only in the orders that company 1 must leave out.
    for (auto [pedido, produto] : {std::pair{1, 1}, {1, 1}, {2, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 3}})
        exec(QString("insert into pedido_itens (id, idpedido, idproduto) values (%1, %2, %3)").arg(++item).arg(pedido).arg(produto));

    // The start carries 15:00 although order 1 is dated at midnight of that day, and the order
    // must still be found: the hour given does not narrow the period.
    ASSERT_TRUE(dm->Dados_Produto2(QDateTime(QDate(2024, 3, 1), QTime(15, 0)), QDateTime(QDate(2024, 3, 31), QTime(0, 0)), true));
    dm->CdsProdutos2.setIndexFieldNames("ID");
    // Product 1 comes twice from order 1 and once from order 2, and product 2 once from order 2.
    EXPECT_EQ(coluna(dm->CdsProdutos2, "ID"), (QStringList{"1", "1", "1", "2"}));
    // With false the period plays no part, and every product comes once whether it was sold or
    // not.
    ASSERT_TRUE(dm->Dados_Produto2(QDateTime(), QDateTime(), false));
    EXPECT_EQ(dm->CdsProdutos2.RecordCount(), 3);
    gIDEmpresa = 2;
    EXPECT_TRUE(dm->Dados_Produto2(QDateTime(QDate(2024, 3, 1), QTime()), QDateTime(QDate(2024, 3, 31), QTime()), true));
    // Only order 4 belongs to company 2, and it has a single item.
    EXPECT_EQ(dm->CdsProdutos2.RecordCount(), 1);
    // The shared product cursor is not touched.
    EXPECT_FALSE(dm->CdsProdutos.Active());
}

TEST_F(DmProdutosTest, NcmTableAndTheSideTablesDefaults)
{
    // Both checks on the empty table have to come before the insert below.
    EXPECT_FALSE(dm->existeNCM());
    EXPECT_FALSE(dm->Dados_NCM());
    exec("insert into ncm (codigo, excecao, descricao) values ('21069090', 0, 'Outras')");
    EXPECT_TRUE(dm->existeNCM());
    EXPECT_TRUE(dm->Dados_NCM("21069090", 0));
    // Code and exception are matched together, so the same code with another exception is not
    // found.
    EXPECT_FALSE(dm->Dados_NCM("21069090", 1));
    EXPECT_FALSE(dm->Dados_NCM("2106909O' --", 0));

    // Groups carry their subgroups.
    ASSERT_FALSE(dm->Dados_Grupo());
    dm->CdsGrupo.Append();
    EXPECT_EQ(dm->CdsGrupo.FieldByName("ATIVO").AsString(), "T");
    EXPECT_EQ(dm->CdsGrupo.FieldByName("ATIVO_VENDA").AsString(), "T");
    dm->CdsGrupo.FieldByName("DESCRICAO").setAsString("BEBIDAS");
    const int grupo = dm->CdsGrupo.FieldByName("ID").AsInteger();
    ASSERT_TRUE(GravaDataSet(dm->CdsGrupo));
    // The group is loaded again so that its subgroups are opened for the stored row; the new
    // subgroup then takes its IDGRUPO from it.
    ASSERT_TRUE(dm->Dados_Grupo());
    ASSERT_TRUE(dm->CdsSubGrupo.Active());
    dm->CdsSubGrupo.Append();
    EXPECT_EQ(dm->CdsSubGrupo.FieldByName("IDGRUPO").AsInteger(), grupo);
    dm->CdsSubGrupo.FieldByName("DESCRICAO").setAsString("SUCOS");
    ASSERT_TRUE(GravaDataSet(dm->CdsSubGrupo));
    ASSERT_TRUE(dm->Dados_Grupo());
    EXPECT_EQ(dm->CdsSubGrupo.RecordCount(), 1);

    // Sizes are numbered after the highest one, even with gaps below.
    dm->Dados_ProdTamanho();
    dm->CdsProdutoTamanho.Append();
    EXPECT_EQ(dm->CdsProdutoTamanho.FieldByName("NUMERO").AsInteger(), 1);
    ASSERT_TRUE(GravaDataSet(dm->CdsProdutoTamanho));
    // Leaves the numbers 1 and 5 in the table. The next one must be 5 + 1 = 6; counting the rows
    // would give 3, and filling the gap would give 2.
    exec("insert into produto_tamanho (id, numero) values (100, 5)");
    // Loaded again after the insert by SQL, which the open dataset knows nothing about.
    dm->Dados_ProdTamanho();
    dm->CdsProdutoTamanho.Append();
    EXPECT_EQ(dm->CdsProdutoTamanho.FieldByName("NUMERO").AsInteger(), 6);
    dm->CdsProdutoTamanho.Cancel();

    // This is the mask given to the constructor in SetUp; the formats checked below differ from
    // it.
    EXPECT_EQ(dm->CdsProdutos.FieldByName("PRECO_VENDA").DisplayFormat(), "###,###,##0.00");
    EXPECT_EQ(dm->CdsProdutos.FieldByName("MARGEM_LUCRO").EditFormat(), "##,##0.00");
    EXPECT_EQ(dm->CdsProdutoComposto.FieldByName("QUANTIDADE").DisplayFormat(), "###,###,###0.000");
    EXPECT_EQ(dm->CdsProdutoFornecedor.FieldByName("VALOR_COMPRA").EditFormat(), "");
    EXPECT_EQ(dm->CdsProdutoFornecedor.FieldByName("DATA_ULTCOMPRA").EditMask(), "!99/99/0000;1; ");
}

} // namespace

// A code looked up at the counter reads the rows of that code, not the catalogue: the cost is the
// same with 3 products as with 30,000. A code two products share sells the lowest id.
TEST_F(DmProdutosTest, ACodeLookUpReadsOnlyItsOwnRowsWhateverTheCatalogueSize)
{
    // Pages this attachment fetched since it opened (the engine's own counters): a walk down the
    // primary key fetches its leaf pages, however few rows it returns.
    auto lidos = [&] {
        // Each reading needs a transaction of its own: Firebird keeps its monitoring tables fixed
        // from the first time a transaction reads them, so a reused one would return the same
        // number again.
        FbTransaction tr(*conn);
        tr.Start(true, false);
        FbStatement st(*conn);
        st.Prepare(tr, QStringLiteral("select i.mon$page_fetches from mon$attachments a "
                                      "join mon$io_stats i on i.mon$stat_id = a.mon$stat_id "
                                      "where a.mon$attachment_id = current_connection"));
        st.Execute(tr);
        const qint64 n = st.Fetch() ? st.value(0).toLongLong() : -1;
        tr.Commit();
        return n;
    };
    // Page fetches between two readings of the counter. The readings cost something themselves,
    // but about the same each time, so this hardly affects the comparison of the two results.
    auto custo = [&](const QString &codigo) {
        dm->Dados_Produto(codigo);   // prepared once before the count
        // Taken after the first call, so that the work of preparing the statement stays out of the
        // measured difference.
        const qint64 antes = lidos();
        EXPECT_TRUE(dm->Dados_Produto(codigo)) << codigo.toStdString();
        return lidos() - antes;
    };
    // The higher id is inserted first, so that product 3 cannot come out on top merely because it
    // was stored first.
    exec("insert into produtos (id, descricao, ean13) values (5, 'B', '7890000000005')");
    exec("insert into produtos (id, descricao, ean13) values (3, 'A', '7890000000005')");
    exec("insert into produtos (id, descricao, ean13) values (4, 'C', '7890000000004')");
    const qint64 pequeno = custo("7890000000005");
    EXPECT_EQ(dm->CdsProdutos.FieldByName("ID").AsInteger(), 3);
    // Adds the ids 10 to 30009, that is 30,000 rows, each with its id padded to 13 digits as the
    // code. None of them equals the code being searched, so the search still has two rows to
    // return out of 30,003.
    exec("execute block as declare i integer = 10; begin while (i < 30010) do begin "
         "insert into produtos (id, descricao, ean13) values (:i, 'X', lpad(:i, 13, '0')); i = i + 1; end end");
    const qint64 grande = custo("7890000000005");
    EXPECT_EQ(dm->CdsProdutos.FieldByName("ID").AsInteger(), 3);
    // A deeper index may cost a page or two more on the way down; a walk costs hundreds.
    EXPECT_LE(grande, pequeno + 4) << "3 products: " << pequeno << " pages, 30,003: " << grande;
}
