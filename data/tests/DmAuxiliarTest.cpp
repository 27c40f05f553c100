/*
 * Runs the readers of TDmAuxiliar against a test database and compares the rows they return. Tests
 * insert their data with plain SQL, call a reader with a period, a day, a printer serial or an id,
 * and then read the dataset it leaves open. Several readers share one dataset, so a result has to
 * be read before the next call replaces it. The company and the connection are globals: the
 * fixture sets gIDEmpresa, and one test takes gConexaoBD away to see how errors surface.
 * ScriptedDialogs records the messages a reader shows, so tests can also assert that none
 * appeared.
 */
#include "data/DmAuxiliar.h"

#include "data/Library.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

class DmAuxiliarTest : public DatabaseTest
{
protected:
    // The base set-up runs first because it prepares the database. The company is a global that
    // another test could have changed, so it is set to 1 again for each test.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        gIDEmpresa = 1;
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    // Names come back in field order, so comparing the list also pins the order of the columns.
    QStringList campos(const DataSet &ds)
    {
        QStringList out;
        for (const Field *f : ds.Fields())
            out << f->FieldName();
        return out;
    }
};

TEST_F(DmAuxiliarTest, InMemoryListsAreReadyAndEmptyAtCreation)
{
    TDmAuxiliar dm;
    // Both lists must be usable straight after construction, without a call to Open or
    // CreateDataSet by the user of the module.
    for (ClientDataSet *c : {&dm.CdsRegAuxVP, &dm.CdsListaEstoque}) {
        SCOPED_TRACE(c->Name.toStdString());
        EXPECT_TRUE(c->Active());
        EXPECT_TRUE(c->IsEmpty());
    }
    // Fields defined in code keep the case they were written in, unlike the upper-case names that
    // the tests expect from queries.
    EXPECT_EQ(campos(dm.CdsRegAuxVP), (QStringList{"Registro", "Total"}));
    EXPECT_EQ(dm.CdsRegAuxVP.FieldByName("Registro").Size(), 2);
    EXPECT_EQ(campos(dm.CdsListaEstoque), (QStringList{"IDPRODUTO", "DESCRICAO", "UNIDADE"}));
    EXPECT_EQ(dm.CdsListaEstoque.FieldByName("DESCRICAO").Size(), 50);
    EXPECT_EQ(dm.CdsListaEstoque.FieldByName("UNIDADE").Size(), 3);
    dm.CdsListaEstoque.Append();
    dm.CdsListaEstoque.FieldByName("IDPRODUTO").setAsInteger(4);
    dm.CdsListaEstoque.Post();
    EXPECT_EQ(dm.CdsListaEstoque.RecordCount(), 1);
}

// Every reader on a period without data: false, and its dataset open and empty, with the
// columns the Sintegra writer reads.
TEST_F(DmAuxiliarTest, RecordReadersOnAnEmptyPeriod)
{
    TDmAuxiliar dm;
    const QDate i(2024, 3, 1), f(2024, 3, 31);
    // One reader per case: abre runs it, ds is the dataset in which it leaves its result, and
    // colunas are the columns that must exist there.
    struct Case
    {
        const char *nome;
        // The lambdas capture the module and the dates by reference, so they may run only while
        // the locals of the test are alive.
        std::function<bool()> abre;
        SqlQuery *ds;
        QStringList colunas;
    };
    const std::vector<Case> casos = {
        {"50", [&] { return dm.AbreDadosRegistro50(i, f); }, &dm.CdsRegistros,
         {"UF", "DATADOCUMENTO", "VALORCONTABIL", "BASEDECALCULO", "ICMS", "ISENTAS", "OUTRAS", "ALIQUOTA"}},
        {"54", [&] { return dm.AbreDadosRegistro54(i, f); }, &dm.CdsRegistros,
         {"NUMEROITEM", "QUANTIDADE", "VALOR", "VALORDESCONTO", "BASEDECALCULO", "BASEST", "VALORIPI", "ALIQUOTA"}},
        {"60M", [&] { return dm.AbreDadosRegistro60M(i, f); }, &dm.CdsRegistros,
         {"EMISSAO", "NUMSERIE", "NUMORDEM", "MODELODOC", "COOINICIAL", "COOFINAL", "CRZ", "CRO", "VENDABRUTA",
          "VALORGT", "CD_REGISTRO60M"}},
        {"60A", [&] { return dm.AbreDadosRegistro60A(1); }, &dm.CdsRegAuxiliar, {"STALIQUOTA", "VALOR"}},
        {"60D", [&] { return dm.AbreDadosRegistro60D(i); }, &dm.CdsRegAuxiliar1,
         {"QUANTIDADE", "VALOR", "BASEDECALCULO", "VALORICMS", "PERC_ICMS"}},
        {"60I", [&] { return dm.AbreDadosRegistro60I(i); }, &dm.CdsRegAuxiliar1,
         {"CUPOM", "ITEM", "CODIGO", "QUANTIDADE", "VALOR", "BASEDECALCULO", "STALIQUOTA", "VALORICMS"}},
        {"60R", [&] { return dm.AbreDadosRegistro60R("BE0101", i, f); }, &dm.CdsRegAuxiliar1,
         {"MESANO", "CODIGO", "QUANTIDADE", "VALOR", "BASEDECALCULO", "STALIQUOTA"}},
        {"61", [&] { return dm.AbreDadosRegistro61(i, f); }, &dm.CdsRegistros,
         {"EMISSAO", "MODELO", "SERIE", "SUBSERIE", "NUMORDEMINICIAL", "NUMORDEMFINAL", "VALOR", "BASEDECALCULO",
          "VALORICMS", "ISENTAS", "OUTRAS", "ALIQUOTA"}},
        {"R04", [&] { return dm.AbreDadosReg61R4(i, f); }, &dm.CdsGeral,
         {"NUM_ORDEM", "DATA_EMISSAO", "NOME", "CNPJ_CPF", "VALOR"}},
        {"R05", [&] { return dm.AbreDadosReg61R5(i, f); }, &dm.CdsGeral,
         {"NUM_ORDEM", "IDPRODUTO", "DESCRICAO", "QUANTIDADE", "UNIDADE", "VALOR", "TOTAL", "CST", "ALIQ_ICMS"}},
    };
    // Created before the first call so that a message from any of the readers is recorded.
    ScriptedDialogs dialogs;
    for (const Case &c : casos) {
        SCOPED_TRACE(c.nome);
        // The reader has to run before the dataset is examined. Several cases share CdsRegistros,
        // CdsRegAuxiliar1 or CdsGeral, so each is checked before the next one reuses it.
        EXPECT_FALSE(c.abre());
        EXPECT_TRUE(c.ds->Active());
        EXPECT_TRUE(c.ds->IsEmpty());
        // Only presence is checked; a reader may return further columns without failing here.
        for (const QString &col : c.colunas)
            EXPECT_NE(c.ds->FindField(col), nullptr) << col.toStdString();
    }
    // An empty period is a normal result and must not bother the user with a message.
    EXPECT_EQ(dialogs.count(), 0);
}

TEST_F(DmAuxiliarTest, ManualNotesOfThePeriodPerNoteAndPerItem)
{
    exec("insert into contato (id, nome, cnpj_cpf, ativo) values (1, 'Cliente A', '11222333000181', 'T')");
    exec("insert into contato (id, nome, cnpj_cpf, ativo) values (2, 'Cliente B', '12345678909', 'T')");
    exec("insert into produtos (id, descricao, unidade) values (10, 'ARROZ', 'KG')");
    exec("insert into produtos (id, descricao, unidade) values (11, 'OLEO', 'UN')");
    // Each call stores one item. A note with several items is several rows with the same number,
    // and quantity 1 makes price and total equal, so one value fills both.
    auto nota = [&](int id, const char *num, const char *data, int cliente, int produto, double valor, int empresa) {
        exec(QString("insert into registro61 (id, num_ordem, data_emissao, id_cliente, idproduto, descricao, quantidade, "
                     "valor, total, cst, aliq_icms, idempresa) values (%1, '%2', '%3', %4, %5, 'item', 1, %6, %6, '000', 18, %7)")
                 .arg(id)
                 .arg(num, data)
                 .arg(cliente)
                 .arg(produto)
                 .arg(valor)
                 .arg(empresa));
    };
    // The first two rows are items of one note, so the per-note reader must add them: 3.5 + 6.5 =
    // 10. The third is a note of its own with 2.
    nota(1, "000010", "2024-03-05", 1, 10, 3.5, 1);
    nota(2, "000010", "2024-03-05", 1, 11, 6.5, 1);
    nota(3, "000011", "2024-03-06", 2, 10, 2, 1);
    nota(4, "000012", "2024-03-06", 2, 10, 50, 2);   // another company
    nota(5, "000013", "2024-04-01", 2, 10, 70, 1);   // after the period

    TDmAuxiliar dm;
    ASSERT_TRUE(dm.AbreDadosReg61R4(QDate(2024, 3, 1), QDate(2024, 3, 31)));
    // Sorting by number makes the two checks below independent of the order in which the reader
    // returns the notes.
    dm.CdsGeral.setIndexFieldNames("NUM_ORDEM");
    // Five rows shrink to two notes: two items merge, and the other company and the April note
    // fall away.
    ASSERT_EQ(dm.CdsGeral.RecordCount(), 2);
    dm.CdsGeral.First();
    EXPECT_EQ(dm.CdsGeral.FieldByName("NUM_ORDEM").AsString(), "000010");
    EXPECT_EQ(dm.CdsGeral.FieldByName("NOME").AsString(), "Cliente A");
    EXPECT_EQ(dm.CdsGeral.FieldByName("CNPJ_CPF").AsString(), "11222333000181");
    EXPECT_DOUBLE_EQ(dm.CdsGeral.FieldByName("VALOR").AsFloat(), 10);
    dm.CdsGeral.Next();
    EXPECT_DOUBLE_EQ(dm.CdsGeral.FieldByName("VALOR").AsFloat(), 2);

    // Uses the same CdsGeral, so the totals per note are gone from here on. The same period now
    // gives three rows, one for each item.
    ASSERT_TRUE(dm.AbreDadosReg61R5(QDate(2024, 3, 1), QDate(2024, 3, 31)));
    EXPECT_EQ(dm.CdsGeral.RecordCount(), 3);
    // Product 11 occurs once in the period, which makes the row unambiguous.
    ASSERT_TRUE(dm.CdsGeral.Locate("IDPRODUTO", 11));
    EXPECT_EQ(dm.CdsGeral.FieldByName("UNIDADE").AsString(), "UN");
    EXPECT_DOUBLE_EQ(dm.CdsGeral.FieldByName("TOTAL").AsFloat(), 6.5);
}

TEST_F(DmAuxiliarTest, DailyPaymentTotalFoundByDateDescriptionAndType)
{
    // The two rows agree in date and description and differ in cod_tipo, so a search that ignored
    // the type could return the wrong id.
    exec("insert into paf_registro_a2 (id, data_movimento, descricao, cod_tipo, valor) values (5, '2024-03-15', 'DINHEIRO', 1, 10)");
    exec("insert into paf_registro_a2 (id, data_movimento, descricao, cod_tipo, valor) values (6, '2024-03-15', 'DINHEIRO', 3, 20)");
    TDmAuxiliar dm;
    struct Case { const char *descricao; int tipo; QDate data; int id; };
    // An id of 0 stands for no match. After the two hits, each case changes one of the three
    // criteria; the last description contains quotes and must be compared as plain text, so it
    // matches nothing.
    const Case casos[] = {
        {"DINHEIRO", 1, QDate(2024, 3, 15), 5},
        {"DINHEIRO", 3, QDate(2024, 3, 15), 6},
        {"DINHEIRO", 1, QDate(2024, 3, 16), 0},   // another date
        {"CARTAO", 1, QDate(2024, 3, 15), 0},
        {"DINHEIRO", 2, QDate(2024, 3, 15), 0},
        {"DINHEIRO' or '1'='1", 1, QDate(2024, 3, 15), 0},
    };
    ScriptedDialogs dialogs;
    for (const Case &c : casos) {
        SCOPED_TRACE(c.descricao);
        EXPECT_EQ(dm.RetornaIDA2Movimento(c.descricao, c.tipo, c.data), c.id);
    }
    EXPECT_EQ(dialogs.count(), 0);
    // The lookup closes the shared dataset behind itself, on a hit as well as on a miss.
    EXPECT_FALSE(dm.CdsGeral.Active());
}

TEST_F(DmAuxiliarTest, DatabaseErrorsShownWhereTheReadersSaySo)
{
    TDmAuxiliar dm;
    // Without a connection every query fails, which stands in for a database error. The module is
    // created beforehand, while the connection still exists.
    gConexaoBD = nullptr;
    ScriptedDialogs dialogs;
    // The result is the same 0 as for no match; the error dialog is what tells the two apart.
    EXPECT_EQ(dm.RetornaIDA2Movimento("DINHEIRO", 1, QDate(2024, 3, 15)), 0);
    // Fatal, because last() needs at least one recorded dialog.
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().kind, DlgKind::Error);
    EXPECT_EQ(dialogs.last().buttons, DlgButtons::Ok);
    // Emptied so that the next count covers the three following calls alone.
    dialogs.clear();

    // These three readers handle the error themselves: they show a plain message and return false,
    // just as for a day without data. A caller cannot tell the cases apart by the result.
    EXPECT_FALSE(dm.AbreDadosRegistro60D(QDate(2024, 3, 15)));
    EXPECT_FALSE(dm.AbreDadosRegistro60I(QDate(2024, 3, 15)));
    EXPECT_FALSE(dm.AbreDadosRegistro60R("X", QDate(2024, 3, 1), QDate(2024, 3, 31)));
    ASSERT_EQ(dialogs.count(), 3);
    for (const auto &s : dialogs.shown())
        EXPECT_EQ(s.kind, DlgKind::Plain);
    // The others leave the error to their caller.
    EXPECT_THROW(dm.AbreDadosRegistro50(QDate(2024, 3, 1), QDate(2024, 3, 31)), EDatabaseError);
    // The global outlives this test, so the fixture's connection is put back for whatever runs
    // next.
    gConexaoBD = conn;
}

// The Sintegra procedures over a fixture month: invoices (model 55) for records 50 and 54, the
// reductions and their totalisers for 60M and 60A, the fiscal-printer coupons for 60D, 60I and
// 60R, and the hand-written notes for 61. Rows of another company, another month, a SAT or
// NFC-e document, a cancelled coupon or a cancelled item are left out.
class SintegraProcedimentosTest : public DmAuxiliarTest
{
protected:
    void SetUp() override
    {
        // Comes first, since it sets company 1, the one whose rows the readers are expected to
        // return.
        DmAuxiliarTest::SetUp();
        // The states matter for an invoice without a delivery state: the reader then takes the
        // customer's, RJ for Cliente B.
        exec("insert into contato (id, nome, uf_end, ativo) values (1, 'Cliente A', 'MG', 'T')");
        exec("insert into contato (id, nome, uf_end, ativo) values (2, 'Cliente B', 'RJ', 'T')");
        // Products precede the order items because item() copies from this table. The third
        // product has no barcode, so the readers must fall back to its id as the code.
        exec("insert into produtos (id, descricao, ean13, unidade, tributacao, aliquota_icms) "
             "values (1, 'ARROZ', '7891000100103', 'KG', 2, 18)");
        exec("insert into produtos (id, descricao, ean13, unidade, tributacao, aliquota_icms) "
             "values (2, 'REFRIGERANTE', '7894900011517', 'UN', 1, 0)");
        exec("insert into produtos (id, descricao, ean13, unidade, tributacao, aliquota_icms) "
             "values (3, 'SACOLA', '', 'UN', 0, 0)");
        // Invoices.
        pedido(1, 1, "55", 0, "2024-03-05", "S", "N", "11.222.333/0001-81", "SP", "000123");
        // Items 1 and 2 share CFOP and rate and are summed in record 50: 100 + 50 = 150, with tax
        // 18 + 9 = 27. Item 3 has another CFOP and forms its own row; item 4 is cancelled, and its
        // 999 would stand out in any total.
        item(1, 1, 1, 1, 2, 50, 100, "5102", "000", 18, 100, 18, "N");
        item(2, 1, 2, 1, 1, 50, 50, "5102", "000", 18, 50, 9, "N");
        item(3, 1, 3, 2, 3, 10, 30, "5405", "060", 0, 0, 0, "N");
        item(4, 1, 4, 1, 1, 999, 999, "5102", "000", 18, 999, 179.82, "S");
        // A cancelled invoice is still reported, with situation S and its items, whereas a
        // cancelled coupon further down disappears. The empty delivery state exercises the
        // fallback to the customer's state.
        pedido(2, 2, "55", 0, "2024-03-08", "N", "S", "123.456.789-09", "", "000124");   // cancelled
        item(5, 2, 1, 3, 1, 10, 10, "5102", "040", 0, 0, 0, "N");
        pedido(3, 1, "55", 0, "2024-04-02", "S", "N", "", "SP", "000125");               // next month
        item(6, 3, 1, 1, 1, 10, 10, "5102", "000", 18, 10, 1.8, "N");
        pedido(4, 1, "55", 0, "2024-03-05", "S", "N", "", "SP", "000126", 2);            // other company
        item(7, 4, 1, 1, 1, 10, 10, "5102", "000", 18, 10, 1.8, "N");
        // Fiscal-printer coupons of 5 March on two printers, and one later in the month.
        pedido(10, 1, "2D", 5, "2024-03-05", "S", "N", "", "", "", 1, "BE0101");
        // Items 10 and 12 sell the same product on one coupon: record 60D adds them up to 3 units,
        // while 60I lists them separately.
        item(10, 10, 1, 1, 1, 10, 10, "5102", "000", 18, 10, 1.8, "N");
        item(11, 10, 2, 2, 1, 5, 5, "5405", "060", 0, 0, 0, "N");
        item(12, 10, 3, 1, 2, 10, 20, "5102", "000", 18, 20, 3.6, "N");
        item(13, 10, 4, 3, 1, 7, 7, "5102", "040", 0, 0, 0, "S");
        // The same product on the same day but on another printer, which must stay a row of its
        // own in 60D and be left out of the monthly summary of BE0101.
        pedido(11, 1, "2D", 6, "2024-03-05", "S", "N", "", "", "", 1, "EP0202");
        item(14, 11, 1, 1, 1, 10, 10, "5102", "000", 18, 10, 1.8, "N");
        pedido(12, 1, "2D", 7, "2024-03-05", "N", "S", "", "", "", 1, "BE0101");         // cancelled coupon
        item(15, 12, 1, 1, 5, 10, 50, "5102", "000", 18, 50, 9, "N");
        pedido(13, 1, "59", 0, "2024-03-05", "S", "N", "", "", "");                       // CF-e
        item(16, 13, 1, 1, 9, 10, 90, "5102", "000", 18, 90, 16.2, "N");
        // Same printer, later day: it counts in the monthly summary but not in the readers for 5
        // March.
        pedido(14, 1, "2D", 40, "2024-03-20", "S", "N", "", "", "", 1, "BE0101");
        item(17, 14, 1, 1, 1, 10, 10, "5102", "000", 18, 10, 1.8, "N");
        pedido(15, 1, "2D", 41, "2024-04-01", "S", "N", "", "", "", 1, "BE0101");         // next month
        item(18, 15, 1, 1, 1, 10, 10, "5102", "000", 18, 10, 1.8, "N");
        // Reductions and their totalisers.
        reducao(1, "2024-03-05 22:00:00", "BE0101", 1, 5, 1, 10, 200, 5000);
        // The second reduction of the same printer continues the first: its coupons run from 11 to
        // 20, and the grand total grows by its gross sale, 5000 + 300 = 5300.
        reducao(2, "2024-03-06 22:00:00", "BE0101", 1, 6, 11, 20, 300, 5300);
        reducao(3, "2024-03-05 22:00:00", "XX9999", 2, 9, 1, 2, 10, 10);   // other company
        reducao(4, "2024-04-01 22:00:00", "BE0101", 1, 7, 21, 30, 10, 5310);
        // The second value ties each totaliser to a reduction: four of them belong to reduction 1
        // and one to reduction 2.
        exec("insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) values (1, 1, '1800', 150)");
        exec("insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) values (2, 1, 'F', 30)");
        exec("insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) values (3, 1, 'CANC', 5)");
        exec("insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) values (4, 2, '1800', 300)");
        // A surcharge totaliser: kept for the PAF-ECF and EFD records, no code of record 60A.
        exec("insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) values (5, 1, 'ACRE', 2)");
        // Notes by hand.
        nota(1, "000010", "2024-03-05", 1, 3.5, 3.5, 0.63, "000", 18, 1);
        // Notes 000010 and 000011 fall on one day at one rate and become a single row: 3.5 + 6.5 +
        // 2 = 12, with tax 0.63 + 1.17 + 0.36 = 2.16.
        nota(2, "000010", "2024-03-05", 2, 6.5, 6.5, 1.17, "000", 18, 1);
        nota(3, "000011", "2024-03-05", 1, 2, 2, 0.36, "000", 18, 1);
        // Has no tax base and CST 040, so its total of 4 must appear under ISENTAS.
        nota(4, "000012", "2024-03-06", 3, 4, 0, 0, "040", 0, 1);
        nota(5, "000013", "2024-03-06", 1, 50, 50, 9, "000", 18, 2);   // other company
    }
    // Inserts one order, be it an invoice or a coupon. The company defaults to 1 and the printer
    // serial to empty, so invoices can leave both out.
    void pedido(int id, int cliente, const char *modelo, int coo, const char *data, const char *confirmada,
                const char *cancelado, const char *cnpjcpf, const char *uf, const char *numero, int empresa = 1,
                const char *serie = "")
    {
        // The seven texts are filled in by one arg call, so a percent sign inside one of them is
        // not taken for a later marker. Qt reads markers of two digits, so %10 is not %1 followed
        // by a zero.
        exec(QString("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, modelo, coo, "
                     "data_entrega, confirmada, cancelado, cnpjcpf, uf_end_entrega, numero_doc, numserieecf) "
                     "values (%1, %2, 1, 1, %3, '%4', %5, '%6', '%7', '%8', '%9', '%10', '%11', '%12')")
                 .arg(id).arg(cliente).arg(empresa).arg(modelo).arg(coo)
                 .arg(data, confirmada, cancelado, cnpjcpf, uf, numero, serie));
    }
    // Adds an item to an order, with the barcode and description copied from the product.
    void item(int id, int pedido, int num, int produto, double quant, double valor, double total, const char *cfop,
              const char *cst, double aliq, double base, double icms, const char *cancelado)
    {
        // The insert selects from produtos: an unknown product id matches no row, and the
        // statement then adds nothing and raises no error. The arg calls follow the marker
        // numbers, not the parameter order, which is why produto comes last as %13.
        exec(QString("insert into pedido_itens (id, idpedido, num_item, idproduto, quantidade, valor, valor_total, "
                     "desconto, cfop, cst, aliq_icms, base_icms, valor_icms, cancelado, ean13, descricao) "
                     "select %1, %2, %3, p.id, %4, %5, %6, 0, '%7', '%8', %9, %10, %11, '%12', p.ean13, p.descricao "
                     "from produtos p where p.id = %13")
                 .arg(id).arg(pedido).arg(num).arg(quant).arg(valor).arg(total)
                 .arg(cfop, cst).arg(aliq).arg(base).arg(icms).arg(cancelado).arg(produto));
    }
    // Stores one reduction; cooi and coof are the first and last coupon numbers, vb the gross sale
    // and gt the running total. The register and the restart counter are the same for every
    // reduction.
    void reducao(int id, const char *data, const char *serie, int empresa, int crz, int cooi, int coof, double vb,
                 double gt)
    {
        exec(QString("insert into registro60m (id, data_movimento, seriaecf, caixa, idempresa, contador_reducao, "
                     "contador_reinicio, coo_inicial, coo_final, venda_bruta, grande_total) "
                     "values (%1, '%2', '%3', '001', %4, %5, 1, %6, %7, %8, %9)")
                 .arg(id).arg(data, serie).arg(empresa).arg(crz).arg(cooi).arg(coof).arg(vb).arg(gt));
    }
    // Here too the quantity is 1, so total fills both valor and total. Model and series are fixed
    // and no subseries is given, which is why SUBSERIE is expected empty.
    void nota(int id, const char *num, const char *data, int produto, double total, double base, double icms,
              const char *cst, double aliq, int empresa)
    {
        exec(QString("insert into registro61 (id, num_ordem, data_emissao, idproduto, quantidade, valor, total, "
                     "base_icms, valor_icms, cst, aliq_icms, modelo, serie, idempresa) "
                     "values (%1, '%2', '%3', %4, 1, %5, %5, %6, %7, '%8', %9, '02', 'D', %10)")
                 .arg(id).arg(num, data).arg(produto).arg(total).arg(base).arg(icms).arg(cst).arg(aliq).arg(empresa));
    }
    // The rows of ds as text, columns joined by '|' (amounts with two decimals).
    static QStringList linhas(DataSet &ds, const QStringList &colunas)
    {
        // Rows are gathered from the first to the last in dataset order, so comparing the lists
        // also checks the sorting done by the reader.
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList l;
            for (const QString &c : colunas) {
                const Field &f = ds.FieldByName(c);
                // The format follows the field's type: a float 150 becomes "150.00", an integer
                // stays "1", and a date drops its time of day. A reader that changes a column's
                // type therefore fails here even if the value is equal.
                if (f.DataType() == ftFloat)
                    l << QString::number(f.AsFloat(), 'f', 2);
                else if (f.DataType() == ftDate || f.DataType() == ftTimeStamp)
                    l << f.AsDateTime().date().toString("yyyyMMdd");
                else
                    l << f.AsString();
            }
            out << l.join('|');
        }
        return out;
    }
    // The fixture places rows just outside this period, on 1 and 2 April, to check the upper
    // limit.
    const QDate ini{2024, 3, 1}, fim{2024, 3, 31};
};

TEST_F(SintegraProcedimentosTest, InvoicesByCfopAndRateThenTheirItems)
{
    TDmAuxiliar dm;
    ASSERT_TRUE(dm.AbreDadosRegistro50(ini, fim));
    // One row per invoice, CFOP and rate. The tax number loses its punctuation, so
    // 11.222.333/0001-81 becomes 11222333000181. Amounts without a tax base are split by CST: 060
    // puts 30 into OUTRAS, 040 puts 10 into ISENTAS.
    EXPECT_EQ(linhas(dm.CdsRegistros, {"CPFCNPJ", "INSCRICAO", "DATADOCUMENTO", "UF", "MODELO", "NUMERO", "CFOP",
                                       "EMISSORDOCUMENTO", "VALORCONTABIL", "BASEDECALCULO", "ICMS", "ISENTAS",
                                       "OUTRAS", "ALIQUOTA", "SITUACAO"}),
              (QStringList{
                  "11222333000181|ISENTO|20240305|SP|55|000123|5102|P|150.00|150.00|27.00|0.00|0.00|18.00|N",
                  "11222333000181|ISENTO|20240305|SP|55|000123|5405|P|30.00|0.00|0.00|0.00|30.00|0.00|N",
                  // no delivery state: the customer's
                  "12345678909|ISENTO|20240308|RJ|55|000124|5102|P|10.00|0.00|0.00|10.00|0.00|0.00|S",
              }));
    // Replaces the contents of CdsRegistros, so the rows of record 50 had to be compared before
    // this call.
    ASSERT_TRUE(dm.AbreDadosRegistro54(ini, fim));
    // Nothing is summed here: each item that is not cancelled keeps its row and number. The last
    // row shows the product id 3 standing in for the missing barcode.
    EXPECT_EQ(linhas(dm.CdsRegistros, {"NUMERO", "CFOP", "CST", "NUMEROITEM", "CODIGO", "UNIDADE", "QUANTIDADE",
                                       "VALOR", "BASEDECALCULO", "ALIQUOTA"}),
              (QStringList{
                  "000123|5102|000|1|7891000100103|KG|2.00|100.00|100.00|18.00",
                  "000123|5102|000|2|7891000100103|KG|1.00|50.00|50.00|18.00",
                  "000123|5405|060|3|7894900011517|UN|3.00|30.00|0.00|0.00",
                  "000124|5102|040|1|3|UN|1.00|10.00|0.00|0.00",
              }));
}

TEST_F(SintegraProcedimentosTest, ReductionsAndTheirTotalisers)
{
    TDmAuxiliar dm;
    ASSERT_TRUE(dm.AbreDadosRegistro60M(ini, fim));
    // Two of the four reductions remain; one belongs to another company and one to April. The last
    // column is the id of the reduction, the value that the reader for 60A takes.
    EXPECT_EQ(linhas(dm.CdsRegistros, {"EMISSAO", "NUMSERIE", "NUMORDEM", "MODELODOC", "COOINICIAL", "COOFINAL",
                                       "CRZ", "CRO", "VENDABRUTA", "VALORGT", "CD_REGISTRO60M"}),
              (QStringList{"20240305|BE0101|1|2D|1|10|5|1|200.00|5000.00|1",
                           "20240306|BE0101|1|2D|11|20|6|1|300.00|5300.00|2"}));
    ASSERT_TRUE(dm.AbreDadosRegistro60A(1));
    // Reduction 1 has four totalisers but three come back: ACRE is left out. The order is that of
    // insertion, not of the code.
    EXPECT_EQ(linhas(dm.CdsRegAuxiliar, {"STALIQUOTA", "VALOR"}),
              (QStringList{"1800|150.00", "F|30.00", "CANC|5.00"}));
    // No reduction has the id 103, and the reader answers false instead of failing.
    EXPECT_FALSE(dm.AbreDadosRegistro60A(3 + 100));
}

TEST_F(SintegraProcedimentosTest, CouponItemsOfADayAndTheMonthlySummaryOfOnePrinter)
{
    TDmAuxiliar dm;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(dm.AbreDadosRegistro60D(QDate(2024, 3, 5)));
    // Grouped by printer and product: ARROZ on BE0101 adds 1 + 2 units, 10 + 20 in value and 1.80
    // + 3.60 in tax. The rate is written without its decimal point, 18.00 as 1800, and an item
    // with CST 060 gets F instead of a number.
    EXPECT_EQ(linhas(dm.CdsRegAuxiliar1, {"NUMSERIE", "CODIGO", "DESCRICAO", "UNIDADE", "QUANTIDADE", "VALOR",
                                          "BASEDECALCULO", "STALIQUOTA", "VALORICMS", "PERC_ICMS"}),
              (QStringList{"BE0101|7891000100103|ARROZ|KG|3.00|30.00|30.00|1800|5.40|18.00",
                           "BE0101|7894900011517|REFRIGERANTE|UN|1.00|5.00|0.00|F|0.00|0.00",
                           "EP0202|7891000100103|ARROZ|KG|1.00|10.00|10.00|1800|1.80|18.00"}));
    ASSERT_TRUE(dm.AbreDadosRegistro60I(QDate(2024, 3, 5)));
    // The same coupons item by item, ordered by printer, coupon and item. The cancelled fourth
    // item of coupon 5 and all of coupon 7 are missing.
    EXPECT_EQ(linhas(dm.CdsRegAuxiliar1, {"NUMSERIE", "CUPOM", "ITEM", "CODIGO", "QUANTIDADE", "VALOR",
                                          "BASEDECALCULO", "STALIQUOTA", "VALORICMS"}),
              (QStringList{"BE0101|5|1|7891000100103|1.00|10.00|10.00|1800|1.80",
                           "BE0101|5|2|7894900011517|1.00|5.00|0.00|F|0.00",
                           "BE0101|5|3|7891000100103|2.00|20.00|20.00|1800|3.60",
                           "EP0202|6|1|7891000100103|1.00|10.00|10.00|1800|1.80"}));
    // 6 March has a reduction and notes by hand but no coupon, and only coupons count for this
    // record.
    EXPECT_FALSE(dm.AbreDadosRegistro60D(QDate(2024, 3, 6)));
    ASSERT_TRUE(dm.AbreDadosRegistro60R("BE0101", ini, fim));
    // Adds the coupon of 20 March to that of the 5th: 3 + 1 = 4 units of ARROZ for 40. The unit
    // sold on EP0202 is left out, since the serial selects one printer. MESANO is the month
    // followed by the year.
    EXPECT_EQ(linhas(dm.CdsRegAuxiliar1, {"MESANO", "CODIGO", "QUANTIDADE", "VALOR", "BASEDECALCULO", "STALIQUOTA"}),
              (QStringList{"032024|7891000100103|4.00|40.00|40.00|1800",
                           "032024|7894900011517|1.00|5.00|0.00|F"}));
    EXPECT_EQ(dialogs.count(), 0);
}

TEST_F(SintegraProcedimentosTest, NotesByHandPerDayAndRate)
{
    TDmAuxiliar dm;
    ASSERT_TRUE(dm.AbreDadosRegistro61(ini, fim));
    // One row per day and rate, with the lowest and highest note number as plain numbers, so
    // 000010 becomes 10. On 6 March one note remains, and it is both first and last; the 50 of the
    // other company is not added.
    EXPECT_EQ(linhas(dm.CdsRegistros, {"EMISSAO", "MODELO", "SERIE", "SUBSERIE", "NUMORDEMINICIAL", "NUMORDEMFINAL",
                                       "VALOR", "BASEDECALCULO", "VALORICMS", "ISENTAS", "OUTRAS", "ALIQUOTA"}),
              (QStringList{"20240305|02|D||10|11|12.00|12.00|2.16|0.00|0.00|18.00",
                           "20240306|02|D||12|12|4.00|0.00|0.00|4.00|0.00|0.00"}));
}

} // namespace
