// The sale's order of the main data module: new-row defaults, order and item rules, opening the
// document, inserting items, kept totals, receivables and the small checks beside them.
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/PedidoECF.h"
#include "paf/FuncoesPAFECF.h"

#include "data/Library.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include "data/FbStatement.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs the order rules against a real test database with scripted dialogs, so a refusal is checked
// both by its message and by what is left in the tables. Most tests open an order with abre, add
// items with insere, or fill the item dataset directly when they need a price the product does not
// have, and read the result back by SQL.
class DmNorvikPedidoTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The program settings are globals that outlive a test, so each one that a test here may
        // change is put back before the modules are built.
        gIDEmpresa = 1;
        gModoDocumento = 2;
        gEstoqueNegativo = "N";
        gPermitirValorNegativo = "N";
        gAtualizarPreco = "N";
        gNumPedSeq = "N";
        // A fresh object drops the callbacks that another test may have installed.
        gPedidoECF = TPedidoECF();
        norvik = std::make_unique<TDmNorvik>();
        DmNorvik = norvik.get();
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
        exec("insert into contato (id, nome, ativo) values (1, 'CONSUMIDOR', 'T')");
        exec("insert into contato (id, nome, ativo) values (2, 'Cliente', 'T')");
        // The defaults use different numbers on purpose: customer 1, seller 3, classification 10
        // or 20, payment form 4. A field filled from the wrong column then shows its wrong source.
        exec("insert into config (id_empresa, cliente_padrao, vendedor_padrao, classifica_padrao, classifica_nfce, "
             "formapag_padrao, tipodoc_padrao) values (1, 1, 3, 10, 20, 4, 0)");
        // The third value is the kind that the order rules look at: 0 for a sale, 2 for a
        // pre-sale, 3 for a DAV and 4 for a DAV OS.
        const char *classes[] = {"(10, 'VENDA ECF', 0, 1, '2D', 'VENDA ECF')", "(20, 'VENDA', 0, 1, '59', 'VENDA')",
                                 "(30, 'PRE-VENDA', 2, 1, '59', 'PRE')", "(40, 'DAV', 3, 1, '59', 'DAV')",
                                 "(50, 'DAV OS', 4, 1, '59', 'DAV OS')"};
        // Each text holds a single closing parenthesis, so the replacement appends a seventh
        // value, 'N', for apropriar_icms_ap. A description containing a parenthesis would break
        // this.
        for (const char *c : classes)
            exec(QString("insert into classificacao (id, descricao, tipo, tipo_movimento, modelo, natop, "
                         "apropriar_icms_ap) values %1").arg(QString(c).replace(")", ", 'N')")));
        // Comes after the inserts, because it loads the configuration row written above.
        norvik->Dados_Config(1);
    }
    void TearDown() override
    {
        gPedidoECF = TPedidoECF();
        produtos.reset();
        norvik.reset();
        DatabaseTest::TearDown();
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    // First column of the first row as a number. No row and a null both give -999, which no check
    // here expects, so missing data cannot pass as a zero.
    double valor(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.IsEmpty() || q.Fields().front()->IsNull() ? -999 : q.Fields().front()->AsFloat();
    }
    // Returns a marker when there is no row, so that a missing row is not mistaken for an empty
    // text.
    QString texto(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.IsEmpty() ? QString("<none>") : q.Fields().front()->AsString();
    }
    // A product with its stock row in company 1.
    void produto(int id, double preco, double estoque = 100, double compra = 1, const char *cst = "000",
                 double aliquota = 18, double reducao = 0, double mva = 0, double margem = 0)
    {
        // The arguments are filled in as id, stock, sale price, cost, not in the order of the
        // parameters. The id also serves as barcode and as part of the description.
        exec(QString("insert into produtos (id, descricao, ean13, estoque, preco_venda, preco_compra, cst_interno, "
                     "aliquota_icms, reducao_base, mva, margem_lucro, aliquota_pis, aliquota_cofins, aliquota_ipi, "
                     "tributacao, controlar_estoque) values (%1, 'P%1', '%1', %2, %3, %4, '%5', %6, %7, %8, %9, 1.65, 7.6, 0, 2, 'S')")
                 .arg(id).arg(estoque).arg(preco).arg(compra).arg(cst).arg(aliquota).arg(reducao).arg(mva).arg(margem));
        // The stock is written a second time in the company's own table, and the id is reused as
        // the key of that row, so a product can be created once per cleared table.
        exec(QString("insert into estoque (id, idempresa, idproduto, quantidade) values (%1, 1, %1, %2)").arg(id).arg(estoque));
    }
    // Opens the document of a new order in the current mode.
    void abre()
    {
        norvik->Dados_Pedido(0, 0);
        QString msg;
        ASSERT_TRUE(norvik->IncluirCupomExecute(msg, false, false));
        norvik->Dados_PedidoItens(idPedido());
    }
    // InsereItemCupom receives no product id: it sells the product currently loaded in the
    // products module, so that has to be loaded first.
    bool insere(int idProduto, double quant, double acres = 0, double desc = 0, bool perc = false)
    {
        produtos->Dados_Produto(idProduto);
        return norvik->InsereItemCupom(quant, acres, desc, perc);
    }
    // These two give the field of the current row, so the result changes when the dataset moves or
    // is reloaded.
    Field &item(const char *c) { return norvik->CdsPedidoItens.FieldByName(c); }
    Field &pedido(const char *c) { return norvik->CdsPedidos.FieldByName(c); }
    int idPedido() { return pedido("ID").AsInteger(); }

    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmProdutos> produtos;
    ScriptedDialogs dialogs;
};

TEST_F(DmNorvikPedidoTest, NewOrderTakesTheClassificationOfItsModeAndTheDefaults)
{
    for (int modo : {0, 1, 2, 3}) {
        SCOPED_TRACE(modo);
        gModoDocumento = modo;
        norvik->Dados_Pedido(0, 0);
        norvik->CdsPedidos.Append();
        // Mode 0 takes classifica_padrao, 10; the other three modes take classifica_nfce, 20.
        EXPECT_EQ(pedido("ID_CLASSIFICACAO").AsInteger(), modo == 0 ? 10 : 20);
        EXPECT_EQ(pedido("IDCLIENTE").AsInteger(), 1);
        EXPECT_EQ(pedido("ID_VENDEDOR").AsInteger(), 3);
        EXPECT_EQ(pedido("ID_FORMAPAG").AsInteger(), 4);
        // The order number is the row's own id padded to ten digits: id 7 gives 0000000007.
        EXPECT_EQ(pedido("PEDIDO_NUM").AsString(), QString("%1").arg(pedido("ID").AsInteger(), 10, 10, QChar('0')));
        EXPECT_EQ(pedido("CONFIRMADA").AsString(), "N");
        EXPECT_EQ(pedido("COO").AsInteger(), 0);
        EXPECT_EQ(norvik->sNumItem, 0);
        // Drops the pending row, so that the next mode starts without an unsaved insert.
        norvik->CdsPedidos.Cancel();
    }
}

TEST_F(DmNorvikPedidoTest, AClosedMonthRefusesTheNewOrder)
{
    // Closes the current month for company 1. The month is stored as two digits, so March is
    // written as 03.
    const QDate hoje = QDate::currentDate();
    exec(QString("insert into fechamento_est (id, id_produto, mes, ano, idempresa) values (1, 1, '%1', '%2', 1)")
             .arg(hoje.month(), 2, 10, QChar('0')).arg(hoje.year()));
    norvik->Dados_Pedido(0, 0);
    // The refusal comes from Append itself, before any field can be typed, and has to leave the
    // dataset browsing with no half-made row.
    EXPECT_THROW(norvik->CdsPedidos.Append(), EAbort);
    EXPECT_TRUE(norvik->CdsPedidos.IsEmpty());
    EXPECT_EQ(norvik->CdsPedidos.State(), dsBrowse);
    EXPECT_EQ(dialogs.last().text, "Não é permitido movimentação de pedidos para o mes fechado!!!");
}

TEST_F(DmNorvikPedidoTest, ModeTwoOpensWithZeroCountersNowAndNoSerialAndASecondF2ChangesNothing)
{
    // One second of slack on each side, so that a stored time without fractions still falls within
    // the limits.
    const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
    abre();
    // The stamp is kept to show that the second call below does not write the order again.
    const QString md5 = texto(QString("select md5registro from pedido where id = %1").arg(idPedido()));
    // In SQL a null in any of the three makes the sum null, which valor turns into -999. A result
    // of 0 therefore also shows that none of the counters was left unset.
    EXPECT_EQ(valor(QString("select coo + ccf + gnf from pedido where id = %1").arg(idPedido())), 0);
    // Null and empty are both accepted as having no serial, but a missing order would give the
    // marker of texto and fail.
    EXPECT_EQ(texto(QString("select coalesce(numserieecf, '') from pedido where id = %1").arg(idPedido())), "");
    for (const char *c : {"DATA_ENTREGA", "HORA_ENTREGA"}) {
        SCOPED_TRACE(c);
        EXPECT_GE(pedido(c).AsDateTime(), antes);
        EXPECT_LE(pedido(c).AsDateTime(), QDateTime::currentDateTime().addSecs(1));
    }
    // Only the default classification is loaded: the order's own is not among them.
    EXPECT_EQ(pedido("NATOP").AsString(), "VENDA DE MERCADORIAS");
    QString msg;
    // The order is still open, so the call succeeds without creating a second one: one row in the
    // table and the same stamp.
    EXPECT_TRUE(norvik->IncluirCupomExecute(msg, false, false));
    EXPECT_EQ(valor("select count(*) from pedido"), 1);
    EXPECT_EQ(texto(QString("select md5registro from pedido where id = %1").arg(idPedido())), md5);
}

TEST_F(DmNorvikPedidoTest, TheStartUpGivesTheOrderTheRegisterAndZeroesTheCountersOutsideModeZero)
{
    // As the start-up does: the fiscal library fills the seams before the module is created.
    InstalaFuncoesPAFNoDmNorvik();
    // The existing modules were created without those functions, so both are destroyed, the
    // products module first, and built again in the order SetUp uses.
    DmProdutos = nullptr;
    produtos.reset();
    norvik.reset();
    norvik = std::make_unique<TDmNorvik>();
    DmNorvik = norvik.get();
    produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
    DmProdutos = produtos.get();
    // The new module starts without the configuration that SetUp loaded into the old one.
    norvik->Dados_Config(1);
    ASSERT_NE(norvik->PAFECF, nullptr);
    norvik->PAFECF->gCaixa = "007";
    // The counters start at values other than zero, so the zeros checked after opening show that
    // they were really reset, in the order and in the object alike.
    norvik->PAFECF->gCOO = 55;
    norvik->PAFECF->gCCF = 12;
    abre();
    EXPECT_EQ(texto(QString("select caixa from pedido where id = %1").arg(idPedido())), "007");
    EXPECT_EQ(valor(QString("select coo + ccf + gnf from pedido where id = %1").arg(idPedido())), 0);
    EXPECT_EQ(norvik->PAFECF->gCOO, 0);
    EXPECT_EQ(norvik->PAFECF->gCCF, 0);
    // Mode 0 still has no printer to open a coupon on: refused, and the program goes consult-only.
    norvik->CdsPedidos.Close();
    norvik->Dados_Pedido(0, 0);
    gModoDocumento = 0;
    QString msg;
    EXPECT_FALSE(norvik->IncluirCupomExecute(msg, false, false));
    EXPECT_EQ(norvik->PAFECF->sControleECFAtivo, 2);
    gModoDocumento = 2;
}

TEST_F(DmNorvikPedidoTest, ModeZeroWithoutAFiscalPrinterRefusesClearly)
{
    // Nothing has installed the fiscal functions here, so mode 0 has no printer to use. The
    // refusal must be said in a dialog and must come before an order row is written.
    gModoDocumento = 0;
    norvik->Dados_Pedido(0, 0);
    QString msg;
    EXPECT_FALSE(norvik->IncluirCupomExecute(msg, false, false));
    EXPECT_EQ(dialogs.last().text, kSemImpressoraFiscal);
    EXPECT_EQ(valor("select count(*) from pedido"), 0);
}

TEST_F(DmNorvikPedidoTest, ItemRules)
{
    // One item as typed, with the product data that matter to it, and the values expected in the
    // saved row. A refused case leaves out the values after aceito, which are then zero and are
    // not read. A margem of -1 means that the margin is not checked.
    struct Caso
    {
        const char *nome;
        double preco, quant, valorReal;
        const char *cst;
        double reducao, mva, margemProduto;
        bool aceito;
        double total, margem, baseIcms, valorIcms, baseSt, valorSt, basePis;
    };
    // The products cost 7.5 and carry 18 % ICMS. Price 10 gives a margin of (10 - 7.5) / 10 = 25
    // %; with VALOR_REAL filled, the product's own 33.339 is used, cut to 33.33. For 9.99 the ICMS
    // is 1.7982, cut to 1.79. With an mva of 40, the substitution base is 100 x 1.40 = 140 and its
    // tax 25.2. CST 060 keeps that part alone, 010 keeps both, 040 neither. A reduction of 40 %
    // lowers the base to 60, and the tax to 10.8.
    const Caso casos[] = {
        {"preço 0", 0, 1, 0, "000", 0, 0, 0, false},
        {"quantidade 0", 10, 0, 0, "000", 0, 0, 0, false},
        {"margem pelo preço", 10, 1, 0, "000", 0, 0, 0, true, 10, 25, 10, 1.8, 0, 0, 10},
        {"margem do produto", 10, 1, 10, "000", 0, 0, 33.339, true, 10, 33.33, 10, 1.8, 0, 0, 10},
        // 3,3333 x 3 = 9,9999: the item total is cut to the money decimals, and so its bases.
        {"total cortado", 3.3333, 3, 0, "000", 0, 0, 0, true, 9.99, -1, 9.99, 1.79, 0, 0, 9.99},
        {"CST 060", 100, 1, 0, "060", 0, 40, 0, true, 100, -1, 0, 0, 140, 25.2, 100},
        {"CST 010", 100, 1, 0, "010", 0, 40, 0, true, 100, -1, 100, 18, 140, 25.2, 100},
        {"CST 040", 100, 1, 0, "040", 0, 40, 0, true, 100, -1, 0, 0, 0, 0, 100},
        {"redução 40 %", 100, 1, 0, "000", 40, 0, 0, true, 100, -1, 60, 10.8, 0, 0, 60},
    };
    int id = 0;
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ++id;
        exec(QString("insert into produtos (id, descricao, estoque, preco_venda, preco_compra, cst_interno, aliquota_icms, "
                     "reducao_base, mva, margem_lucro, aliquota_pis) values (%1, 'P', 100, 10, 7.5, '%2', 18, %3, %4, %5, 1.65)")
                 .arg(id).arg(c.cst).arg(c.reducao).arg(c.mva).arg(c.margemProduto));
        exec(QString("insert into estoque (id, idempresa, idproduto, quantidade) values (%1, 1, %1, 100)").arg(id));
        // A price below cost would be refused before the cut could be seen, so it is allowed for
        // the 3.3333 case. Price 0 is left out of the condition because its refusal is what that
        // case tests.
        if (c.preco < 7.5 && c.preco > 0)
            gPermitirValorNegativo = "S";
        abre();
        norvik->CdsPedidoItens.Append();
        item("IDPRODUTO").setAsInteger(id);
        item("VALOR").setAsFloat(c.preco);
        item("QUANTIDADE").setAsFloat(c.quant);
        item("VALOR_REAL").setAsFloat(c.valorReal);
        item("CST").setAsString("999");   // the item's own code does not choose the ICMS
        EXPECT_EQ(GravaDataSet(norvik->CdsPedidoItens), c.aceito);
        gPermitirValorNegativo = "N";
        if (!c.aceito) {
            // The first message is compared, because the failed save may be followed by others.
            EXPECT_EQ(dialogs.texts().front(), "Não é permitido valores negativos!!!");
            // The refused row is still pending and has to be dropped before the next case opens
            // its order.
            norvik->CdsPedidoItens.Cancel();
            dialogs.clear();
            continue;
        }
        // This fills in %1 with the item id and leaves %2 in the text, so that each sel.arg call
        // below puts in a column name.
        const QString sel = QString("select %2 from pedido_itens where id = %1").arg(item("ID").AsInteger());
        EXPECT_DOUBLE_EQ(valor(sel.arg("valor_total")), c.total);
        if (c.margem >= 0)
            EXPECT_DOUBLE_EQ(valor(sel.arg("margem")), c.margem);
        EXPECT_DOUBLE_EQ(valor(sel.arg("base_icms")), c.baseIcms);
        EXPECT_DOUBLE_EQ(valor(sel.arg("valor_icms")), c.valorIcms);
        EXPECT_DOUBLE_EQ(valor(sel.arg("base_icms_st")), c.baseSt);
        EXPECT_DOUBLE_EQ(valor(sel.arg("valor_icms_st")), c.valorSt);
        EXPECT_DOUBLE_EQ(valor(sel.arg("base_pis")), c.basePis);
        EXPECT_DOUBLE_EQ(valor(sel.arg("base_ipi")), c.basePis);
        // The typed code is stored as it was, although the tax was worked out from the product's
        // cst_interno.
        EXPECT_EQ(texto(sel.arg("cst")), "999");
        dialogs.clear();
    }
}

// A new item takes its rates from the product it was made from; an item edited later while the
// products dataset shows another product still takes its own product's rates.
TEST_F(DmNorvikPedidoTest, AnItemTakesTheRatesOfItsOwnProductWhateverTheScreenShows)
{
    // The two products differ in the ICMS rate alone, 18 and 7, so the tax of the item tells which
    // product it was worked out from.
    produto(1, 10, 100, 1, "000", 18);
    produto(2, 10, 100, 1, "000", 7);
    abre();
    ASSERT_TRUE(insere(1, 1));
    const int itemId = item("ID").AsInteger();
    const QString sel = QString("select %2 from pedido_itens where id = %1").arg(itemId);
    EXPECT_DOUBLE_EQ(valor(sel.arg("aliq_icms")), 18);
    EXPECT_DOUBLE_EQ(valor(sel.arg("valor_icms")), 1.8);
    // Another product is now current in the products module, as if the operator had looked it up
    // before going back to the item.
    ASSERT_TRUE(produtos->Dados_Produto(2));
    ASSERT_TRUE(norvik->CdsPedidoItens.Locate("ID", itemId));
    norvik->CdsPedidoItens.Edit();
    item("QUANTIDADE").setAsFloat(2);
    ASSERT_TRUE(GravaDataSet(norvik->CdsPedidoItens));
    EXPECT_DOUBLE_EQ(valor(sel.arg("aliq_icms")), 18);
    // 18 % of 2 x 10 is 3.60; the rate of the product on screen would have given 1.40.
    EXPECT_DOUBLE_EQ(valor(sel.arg("valor_icms")), 3.6);
    EXPECT_DOUBLE_EQ(valor(sel.arg("valor_total")), 20);
}

TEST_F(DmNorvikPedidoTest, StockOfTheCompanyAgainstEveryUncancelledItemOfTheProduct)
{
    produto(1, 5, 5);
    exec("update produtos set estoque = 50 where id = 1");   // one column for every company
    struct Caso { const char *nome; double primeiro, segundo; bool primeiroAceito, segundoAceito; };
    // A segundo of 0 means that no second item is tried. Reaching the stock exactly is accepted
    // and one thousandth above it is refused, both for one item and for the sum of two.
    const Caso casos[] = {
        {"5 de 5", 5, 0, true, true},
        {"5.001 de 5", 5.001, 0, false, true},
        {"3 + 2", 3, 2, true, true},
        {"3 + 2.001", 3, 2.001, true, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // A new order for each case. The 5 sold in the first case does not stop the 3 + 2 of the
        // third, so items of earlier orders are not counted against the stock.
        abre();
        EXPECT_EQ(insere(1, c.primeiro), c.primeiroAceito);
        if (c.segundo > 0)
            EXPECT_EQ(insere(1, c.segundo), c.segundoAceito);
        // A refused item leaves no pending row.
        EXPECT_EQ(norvik->CdsPedidoItens.State(), dsBrowse);
        EXPECT_EQ(norvik->CdsPedidoItens.ChangeCount(), 0);
        EXPECT_EQ(norvik->CdsPedidoItens.RecordCount(),
                  int(c.primeiroAceito) + int(c.segundo > 0 && c.segundoAceito));
        // A refused item does not use up a number: the item counter stays equal to the rows kept.
        EXPECT_EQ(norvik->sNumItem, norvik->CdsPedidoItens.RecordCount());
        dialogs.clear();
    }
    // With this setting the same 5.001 that was refused above is accepted.
    gEstoqueNegativo = "S";
    abre();
    EXPECT_TRUE(insere(1, 5.001));
}

// Another counter's closing moves the product's stock and holds its row until it commits: an item
// of the same product scanned meanwhile is checked against the stock last committed and taken,
// neither waiting for that closing nor refused on a conflict with it.
TEST_F(DmNorvikPedidoTest, AnItemIsTakenWhileAnotherCounterHoldsTheStockRowOfItsProduct)
{
    produto(1, 5, 5);
    // A short lock timeout, so that an item wrongly waiting for the held row fails soon instead of
    // hanging the test.
    conn->LockTimeout = 1;
    // A second connection with its own transaction plays the other counter; its update stays
    // uncommitted until the Commit below.
    auto outro = db->connect();
    FbTransaction dele(*outro);
    dele.Start(false, false);
    {
        FbStatement st(*outro);
        st.Prepare(dele, "update estoque set quantidade = quantidade - 4 where idproduto = 1 and idempresa = 1");
        st.Execute(dele);
    }
    abre();
    // The last committed stock is still 5, so selling 5 fits, although the other counter has
    // already taken 4 in its open transaction.
    EXPECT_TRUE(insere(1, 5));
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(valor(QString("select count(*) from pedido_itens where idpedido = %1").arg(idPedido())), 1);
    dele.Commit();
    // 5 - 4 leaves 1, which also shows that adding the item did not itself move the stock.
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 1"), 1);
    // Once committed, the other counter's sale counts.
    abre();
    EXPECT_FALSE(insere(1, 2));
    EXPECT_EQ(dialogs.last().text, "O produto não pode fica com estoque negativo. Verifique!!!");
}

TEST_F(DmNorvikPedidoTest, CancellingAnItemRunsNoSaleRuleAndTotalsFollowEachItem)
{
    gAtualizarPreco = "S";
    produto(1, 1.005, 10);
    produto(2, 2.005, 10);
    abre();
    // The item fields are set directly, so that the prices keep their third decimal; insere goes
    // through InsereItemCupom, which cuts the price first.
    for (auto [id, preco] : {std::pair{1, 1.005}, {2, 2.005}}) {
        norvik->CdsPedidoItens.Append();
        item("IDPRODUTO").setAsInteger(id);
        item("VALOR").setAsFloat(preco);
        item("QUANTIDADE").setAsFloat(1);
        ASSERT_TRUE(GravaDataSet(norvik->CdsPedidoItens));
    }
    // Each item is cut before the sum: 1.00 + 2.00 = 3.00. Adding first would give 3.01.
    EXPECT_DOUBLE_EQ(norvik->RetornaTotalCupom(idPedido()), 3.00);
    // Now the stock is gone and the price floor is above the item: the cancel still posts.
    exec("update estoque set quantidade = 0");
    exec("update produtos set preco_compra = 50, preco_venda = 70 where id = 1");
    norvik->CdsPedidoItens.First();
    norvik->CdsPedidoItens.Edit();
    item("CANCELADO").setAsString("S");
    ASSERT_TRUE(GravaDataSet(norvik->CdsPedidoItens));
    // Price updating is switched on, yet the cancelled item's 1.005 is not written over the 70.
    EXPECT_DOUBLE_EQ(valor("select preco_venda from produtos where id = 1"), 70);
    EXPECT_DOUBLE_EQ(norvik->RetornaTotalCupom(idPedido()), 2.00);
    double t[12];
    ASSERT_TRUE(norvik->RetornaValoresTributarios(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10],
                                                  t[11], idPedido()));
    // A copy is taken because RecalculaTotaisPedido replaces the kept totals. The totals adjusted
    // item by item must equal those worked out afresh from the rows, otherwise the two ways of
    // computing have drifted apart.
    const TDmNorvik::TotaisPedido mantidos = norvik->totaisPedido();
    norvik->RecalculaTotaisPedido(idPedido());
    for (int i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ(mantidos.v[i], norvik->totaisPedido().v[i]) << i;
    EXPECT_DOUBLE_EQ(mantidos.totalItens, norvik->totaisPedido().totalItens);
    EXPECT_DOUBLE_EQ(t[0], 2.00);   // the cancelled item is left out; 2,005 cut to 2,00
}

TEST_F(DmNorvikPedidoTest, PriceUpdateOnlyAboveOneCent)
{
    gAtualizarPreco = "S";
    // The product costs the customer 10. A typed price of 10.01 is exactly one cent above and
    // leaves it alone; 10.011 goes past the cent and becomes the new price.
    for (auto [preco, atualiza] : {std::pair{10.01, false}, {10.011, true}}) {
        SCOPED_TRACE(preco);
        // Both tables are emptied so that produto can create id 1 again with its price back at 10.
        exec("delete from estoque");
        exec("delete from produtos");
        produto(1, 10);
        abre();
        // The price is typed into the item directly, since insere would sell at the product's own
        // price.
        norvik->CdsPedidoItens.Append();
        item("IDPRODUTO").setAsInteger(1);
        item("VALOR").setAsFloat(preco);
        item("QUANTIDADE").setAsFloat(1);
        ASSERT_TRUE(GravaDataSet(norvik->CdsPedidoItens));
        EXPECT_DOUBLE_EQ(valor("select preco_venda from produtos where id = 1"), atualiza ? preco : 10);
    }
}

TEST_F(DmNorvikPedidoTest, DiscountLimitsPercentOfTheItemAndPriceCut)
{
    produto(1, 5);
    produto(2, 2.999);
    abre();
    // Three at 5.00 make 15.00. A discount has to stay below that, so 15 is refused, while a
    // surcharge may reach it: 15 passes and 15.01 does not.
    EXPECT_FALSE(insere(1, 3, 0, 15));   // a discount equal to the item
    EXPECT_EQ(dialogs.last().text, "O desconto deve ser menor que o preço total!");
    EXPECT_EQ(norvik->CdsPedidoItens.RecordCount(), 0);
    EXPECT_FALSE(insere(1, 3, 15.01, 0));
    EXPECT_EQ(dialogs.last().text, "O acrescimo não pode exceder à 100% do total!");
    EXPECT_TRUE(insere(1, 3, 15, 0));    // a surcharge equal to it
    // With the last argument true, the 10 is a percentage of the item and not an amount.
    EXPECT_TRUE(insere(1, 3, 0, 10, true));
    EXPECT_DOUBLE_EQ(item("DESCONTO").AsFloat(), 1.50);   // 10 % of 3 × 5.00
    EXPECT_DOUBLE_EQ(item("VALOR_TOTAL").AsFloat(), 13.50);
    EXPECT_TRUE(insere(2, 1));
    // The price is cut to two decimals, not rounded: 2.999 becomes 2.99.
    EXPECT_DOUBLE_EQ(item("VALOR").AsFloat(), 2.99);
    // The third accepted item gets number 3, so the two refusals above used none.
    EXPECT_EQ(item("NUM_ITEM").AsInteger(), 3);
    // Reloaded from the database, so the numbers checked are those really saved and in the order a
    // reader gets them.
    norvik->Dados_PedidoItens(idPedido());
    QList<int> numeros;
    for (norvik->CdsPedidoItens.First(); !norvik->CdsPedidoItens.Eof(); norvik->CdsPedidoItens.Next())
        numeros << item("NUM_ITEM").AsInteger();
    EXPECT_EQ(numeros, (QList<int>{1, 2, 3}));
}

TEST_F(DmNorvikPedidoTest, PreSaleAndDavNumbersAndTheDefaultCustomer)
{
    abre();
    // gen_id with a step of 0 reads the generator without moving it, so the next number handed out
    // is this one plus 1.
    const double numpv = valor("select gen_id(numpv_id, 0) from rdb$database") + 1;
    norvik->CdsPedidos.Edit();
    pedido("ID_CLASSIFICACAO").setAsInteger(30);
    // Loads the classifications before the save, so that the rules can find the kind of number 30
    // and not just the default one.
    norvik->Dados_PedidoClassificacao(1, 0, false);
    ASSERT_TRUE(GravaDataSet(norvik->CdsPedidos));
    const QString pv = pedido("NUMPV").AsString();
    EXPECT_EQ(pv, QString("%1").arg(qint64(numpv), 10, 10, QChar('0')));
    // A second save without changes must keep the number already given and not take another from
    // the generator.
    norvik->CdsPedidos.Edit();
    ASSERT_TRUE(GravaDataSet(norvik->CdsPedidos));
    EXPECT_EQ(pedido("NUMPV").AsString(), pv);   // once

    // A DAV with the default customer is refused; a DAV of kind 4 takes it.
    norvik->CdsPedidos.Edit();
    // The order still has customer 1, the default of the configuration, which a DAV of kind 3 does
    // not accept.
    pedido("ID_CLASSIFICACAO").setAsInteger(40);
    EXPECT_FALSE(GravaDataSet(norvik->CdsPedidos));
    EXPECT_EQ(dialogs.texts().front(), "Não é permitido DAV com cliente padrão!!!");
    // The refused save leaves the row in edit state; cancelling brings back the saved pre-sale
    // before the next attempt.
    norvik->CdsPedidos.Cancel();
    norvik->CdsPedidos.Edit();
    pedido("ID_CLASSIFICACAO").setAsInteger(50);
    ASSERT_TRUE(GravaDataSet(norvik->CdsPedidos));
    EXPECT_EQ(pedido("DAV").AsString(), "S");
    // Becoming a DAV clears the pre-sale number: an order holds one of the two numbers, not both.
    EXPECT_EQ(pedido("NUMPV").AsString(), "");
    const QString dav = pedido("NUMDAV").AsString();
    EXPECT_EQ(dav.size(), 10);
    // Back to a plain sale: both go; an unknown classification is a plain sale too.
    norvik->CdsPedidos.Edit();
    pedido("ID_CLASSIFICACAO").setAsInteger(999);
    ASSERT_TRUE(GravaDataSet(norvik->CdsPedidos));
    EXPECT_EQ(pedido("DAV").AsString(), "N");
    EXPECT_EQ(pedido("NUMDAV").AsString(), "");
    EXPECT_EQ(pedido("NATOP").AsString(), "VENDA DE MERCADORIAS");
}

TEST_F(DmNorvikPedidoTest, StampOnlyModeRestampsAndChecksNothing)
{
    abre();
    const QString md5 = pedido("MD5REGISTRO").AsString();
    // While this flag is set, a save renews the stamp and skips the order rules. It has to be
    // cleared afterwards, or the following saves would go unchecked too.
    norvik->xAtMD5 = true;
    norvik->CdsPedidos.Edit();
    // Both changes would matter to an ordinary save: a negative discount, and a pre-sale
    // classification that would ask for a number.
    pedido("DESCONTO").setAsFloat(-1);
    pedido("ID_CLASSIFICACAO").setAsInteger(30);
    ASSERT_TRUE(GravaDataSet(norvik->CdsPedidos));
    norvik->xAtMD5 = false;
    EXPECT_NE(pedido("MD5REGISTRO").AsString(), md5);
    EXPECT_EQ(pedido("MD5REGISTRO").AsString(), GeraMD5Registro(norvik->CdsPedidos));
    EXPECT_EQ(pedido("NUMPV").AsString(), "");   // no rule ran
    EXPECT_EQ(dialogs.count(), 0);
}

TEST_F(DmNorvikPedidoTest, PaymentCopiesTheCountersAndIsStamped)
{
    abre();
    norvik->CdsPedidos.Edit();
    // The order is saved with a COO of 77 before the payment is added; the test never sets the
    // payment's COO, so the 77 found there is copied from the order.
    pedido("COO").setAsInteger(77);
    ASSERT_TRUE(GravaDataSet(norvik->CdsPedidos));
    norvik->Dados_PedidoFP(idPedido(), false);
    norvik->CdsPedidoFP.Append();
    norvik->CdsPedidoFP.FieldByName("ID_FORMAPAG_CUPOM").setAsInteger(1);
    norvik->CdsPedidoFP.FieldByName("VALOR").setAsFloat(12.5);
    ASSERT_TRUE(GravaDataSet(norvik->CdsPedidoFP));
    EXPECT_EQ(valor("select coo from pedido_formapag"), 77);
    // The stamp stored in the database is compared with one worked out from the saved row, so it
    // must have been made after the counters were copied.
    EXPECT_EQ(texto("select md5registro from pedido_formapag"), GeraMD5Registro(norvik->CdsPedidoFP));
    EXPECT_DOUBLE_EQ(norvik->RetornaTotalFormaPafCupom(idPedido()), 12.5);
}

TEST_F(DmNorvikPedidoTest, TypedOrderNumberIsTestedAgainWhenTheOrderIsWritten)
{
    // With this setting the operator types the order number instead of getting one made from the
    // id.
    gNumPedSeq = "S";
    exec("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa) "
         "values (900, '000011', 1, 1, 20, 1)");
    // The answers are given in turn: 11 is padded to 000011, which exists, so the prompt comes
    // back and takes 12.
    dialogs.input("11").input("12");
    norvik->Dados_Pedido(0, 0);
    norvik->CdsPedidos.Append();
    EXPECT_EQ(pedido("PEDIDO_NUM").AsString(), "000012");
    // Position 0 is the first prompt, so the refusal message stands at 1, ahead of the second
    // prompt.
    EXPECT_EQ(dialogs.shown()[1].text, "Pedido já cadastrado no aplicativo. verifique!!!");
    // Another counter takes 000012 before this order is saved.
    exec("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa) "
         "values (901, '000012', 1, 1, 20, 1)");
    // The number was free when typed, so this refusal can come only from a second test made while
    // saving.
    EXPECT_FALSE(GravaDataSet(norvik->CdsPedidos));
    EXPECT_EQ(dialogs.last().text, "Pedido já cadastrado no aplicativo. verifique!!!");
    EXPECT_EQ(valor("select count(*) from pedido where pedido_num = '000012'"), 1);
}

// Two counters typing the same number at once: the second sees the first once it is written and
// is refused; a cancelled prompt opens no order at all.
TEST_F(DmNorvikPedidoTest, TypedOrderNumbersAreUniqueAcrossCountersAndACancelledPromptOpensNothing)
{
    gNumPedSeq = "S";
    // The company row has to exist, because it is the row locked to make counters take turns.
    exec("insert into empresa (id, razao_social) values (1, 'MERCADO')");
    dialogs.cancelInput();
    norvik->Dados_Pedido(0, 0);
    EXPECT_ANY_THROW(norvik->CdsPedidos.Append());
    EXPECT_NE(norvik->CdsPedidos.State(), dsInsert);
    EXPECT_EQ(dialogs.last().text, "Será necessário informar o número do pedido para inserir dados!!!");
    EXPECT_EQ(valor("select count(*) from pedido"), 0);

    // The other counter is writing its order with 000012 (the company row held, as the program
    // holds it) when this one types 12 and saves.
    auto outro = db->connect();
    FbTransaction dele(*outro);
    dele.Start(false, false);
    // The lock on the company row comes before the insert, the same order the program follows, so
    // two counters saving at once queue at that row.
    for (const char *sql : {"select e.id from empresa e where e.id = 1 with lock",
                            "insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa) "
                            "values (901, '000012', 1, 1, 20, 1)"}) {
        FbStatement st(*outro);
        st.Prepare(dele, sql);
        st.Execute(dele);
        if (QString(sql).startsWith("select"))
            while (st.Fetch()) {   // the lock is taken as the row is read
            }
    }
    dialogs.input("12");
    norvik->Dados_Pedido(0, 0);
    norvik->CdsPedidos.Append();
    // The typed number passes the first test, because the other counter's row is not committed and
    // cannot be seen yet.
    EXPECT_EQ(pedido("PEDIDO_NUM").AsString(), "000012");
    // The commit comes 300 ms later from another thread, because the save below blocks this one
    // while it waits for the company row. Committing before the save would not exercise the wait.
    std::thread confirma([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dele.Commit();
    });
    const bool gravou = GravaDataSet(norvik->CdsPedidos);
    // Joined before the checks, so the other transaction has ended by the time the table is
    // counted.
    confirma.join();
    EXPECT_FALSE(gravou);
    EXPECT_EQ(dialogs.last().text, "Pedido já cadastrado no aplicativo. verifique!!!");
    EXPECT_EQ(valor("select count(*) from pedido where pedido_num = '000012'"), 1);
}

TEST_F(DmNorvikPedidoTest, Receivables)
{
    exec("insert into contato (id, nome, ativo) values (8, 'Cliente', 'T')");
    const QDateTime base(QDate(2024, 1, 10), QTime(0, 0));
    // Four instalments with three terms: the last term is repeated for the fourth, so the days are
    // 30, 60, 90 and 90. The account number is the order number padded to ten digits.
    ASSERT_TRUE(norvik->Gerar_Contas(0, 4567, 0, 8, 4, "30/60/90", "Cliente", "", base, 100));
    SqlQuery q;
    q.setSQL("select numconta, serie, data_venc, valor_conta from contas order by serie");
    q.Open();
    const int dias[] = {30, 60, 90, 90};
    const double valores[] = {25, 25, 25, 25};
    int i = 0;
    for (q.First(); !q.Eof(); q.Next(), ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q.FieldByName("NUMCONTA").AsString(), "0000004567");
        EXPECT_EQ(q.FieldByName("SERIE").AsInteger(), i + 1);
        EXPECT_EQ(q.FieldByName("DATA_VENC").AsDateTime().date(), base.date().addDays(dias[i]));
        EXPECT_DOUBLE_EQ(q.FieldByName("VALOR_CONTA").AsFloat(), valores[i]);
    }
    // Without this count the loop would also pass on an empty result.
    EXPECT_EQ(i, 4);

    exec("delete from contas");
    ASSERT_TRUE(norvik->Gerar_Contas(0, 4567, 0, 8, 3, "30/60/90", "Cliente", "", base, 100));
    // Closed and opened again, so the query runs anew on the accounts just written.
    q.Close();
    q.Open();
    QList<double> parcelas;
    for (q.First(); !q.Eof(); q.Next())
        parcelas << q.FieldByName("VALOR_CONTA").AsFloat();
    // 100 / 3 is cut to 33.33 and the last instalment takes what is left, 33.34, so the parts add
    // up to the total.
    EXPECT_EQ(parcelas, (QList<double>{33.33, 33.33, 33.34}));

    QString msg;
    EXPECT_TRUE(TDmNorvik::VerificaFormaPagtoConta(1, "0", msg));
    // Two slashes in a row leave a term empty, which is refused with a message; so is a plan of 0
    // instalments.
    EXPECT_FALSE(TDmNorvik::VerificaFormaPagtoConta(2, "30//60", msg));
    EXPECT_FALSE(msg.isEmpty());
    EXPECT_FALSE(TDmNorvik::VerificaFormaPagtoConta(0, "30", msg));
    exec("delete from contas");
    // The same bad plan is refused before any account is written, so no partial set of instalments
    // remains.
    EXPECT_FALSE(norvik->Gerar_Contas(0, 4567, 0, 8, 2, "30//60", "Cliente", "", base, 100));
    EXPECT_EQ(valor("select count(*) from contas"), 0);
}

TEST_F(DmNorvikPedidoTest, ManualNoteRechargeAndGridChecks)
{
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, numero_doc, notamanual, cancelado) "
         "values (1, 1, 1, 20, 1, '123', 'S', 'N')");
    EXPECT_TRUE(norvik->VerificaNotaManualEmitida("123"));
    // The quotes are part of the number looked for: these values match no note and raise no
    // database error, which the dialog count below confirms.
    EXPECT_FALSE(norvik->VerificaNotaManualEmitida("12'3"));
    EXPECT_FALSE(norvik->VerificaNotaManualEmitida("' or '1'='1"));
    EXPECT_EQ(dialogs.count(), 0);

    exec("insert into produtos (id, descricao, id_cor, id_tamanho) values (7, 'Camisa', 2, 3)");
    // The product exists in colour 2 and size 3. Changing the size alone is enough for the
    // combination to be reported as absent.
    EXPECT_TRUE(norvik->VerificaProdutoGrade(7, 2, 3));
    EXPECT_FALSE(norvik->VerificaProdutoGrade(7, 2, 4));

    // Callbacks stand for the till number and the last card transaction, so no terminal is needed;
    // the recharge takes its value of 20 from there.
    gPedidoECF.Caixa = [] { return QStringLiteral("001"); };
    gPedidoECF.UltimoTEF = [] { return TPedidoECF::DadosTEF{"411111", "998877", "REDE", 20}; };
    EXPECT_TRUE(norvik->GravaDadosRecarga("11", "987654321"));
    EXPECT_EQ(valor("select tipo_documento from recargas"), 2);
    EXPECT_DOUBLE_EQ(valor("select valor from recargas"), 20);
    gPedidoECF.UltimoTEF = [] { return TPedidoECF::DadosTEF{"", "", "", 5}; };
    EXPECT_TRUE(norvik->GravaDadosRecarga("11", "987654321"));
    // Two rows exist by now, with types 2 and 0; the minimum picks out the second.
    EXPECT_EQ(valor("select min(tipo_documento) from recargas"), 0);
    // A row the database refuses is said and reported.
    exec("create exception recusa_recarga 'recarga recusada'");
    // From here on each insert into recargas raises an exception, which makes the database refuse
    // a row that is otherwise valid.
    exec("create trigger recargas_recusa for recargas before insert as begin exception recusa_recarga; end");
    EXPECT_FALSE(norvik->GravaDadosRecarga("11", "987654321"));
    EXPECT_GE(dialogs.count(), 1);
    // The refused recharge left nothing behind: just the two earlier rows remain.
    EXPECT_EQ(valor("select count(*) from recargas"), 2);
}

} // namespace
