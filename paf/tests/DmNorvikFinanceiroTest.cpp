// Payment forms, card brands, accounts, commission bands and the product clone of the main data
// module.
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"

#include "data/Library.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

// Builds both data modules over the test database and points the global pointers at them, because
// the modules reach each other through those globals as well as through the test's own members.
class DmNorvikFinanceiroTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Company 2 rather than 1, so that the IDEMPRESA expected on a new account can be traced
        // to this global.
        gIDEmpresa = 2;
        norvik = std::make_unique<TDmNorvik>();
        DmNorvik = norvik.get();
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation: the products module goes before the main one,
        // and both before the database.
        produtos.reset();
        norvik.reset();
        DatabaseTest::TearDown();
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    // Reads the first column of the first row, so the query must return a row; a count does so
    // even on an empty table.
    int conta(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.Fields().front()->AsInteger();
    }

    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmProdutos> produtos;
};

TEST_F(DmNorvikFinanceiroTest, PaymentFormsInNameOrderActiveOrNotAndCardBrands)
{
    EXPECT_FALSE(norvik->Dados_FormaPagto());
    // The rows go in as PIX, DINHEIRO, CARTAO, the reverse of the name order expected below, so
    // neither insertion order nor id order would pass. DINHEIRO is inactive and must still be
    // listed.
    exec("insert into forma_pagto (id, descricao, tipo_documento, ativo, forma_pagto) values (1, 'PIX', 6, 'T', '0')");
    exec("insert into forma_pagto (id, descricao, tipo_documento, ativo, forma_pagto) values (2, 'DINHEIRO', 0, 'F', '0')");
    exec("insert into forma_pagto (id, descricao, tipo_documento, ativo, forma_pagto) values (3, 'CARTAO', 2, 'T', '30/60')");
    ASSERT_TRUE(norvik->Dados_FormaPagto());
    QStringList nomes;
    for (norvik->CdsFormaPag.First(); !norvik->CdsFormaPag.Eof(); norvik->CdsFormaPag.Next())
        nomes << norvik->CdsFormaPag.FieldByName("DESCRICAO").AsString();
    EXPECT_EQ(nomes, (QStringList{"CARTAO", "DINHEIRO", "PIX"}));
    ASSERT_TRUE(norvik->CdsFormaPag.Locate("ID", 3));
    EXPECT_EQ(norvik->CdsFormaPag.FieldByName("FORMA_PAGTO").AsString(), "30/60");

    EXPECT_FALSE(norvik->Dados_Bandeiras());
    exec("insert into bandeiras_tef (codigo, descricao) values (1, 'VISA')");
    EXPECT_TRUE(norvik->Dados_Bandeiras());
}

TEST_F(DmNorvikFinanceiroTest, NewAccountStartsOpenReceivableZeroedAndDatedToday)
{
    exec("insert into contato (id, nome, ativo) values (8, 'Cliente', 'T')");
    DataSet &c = norvik->CdsContas;
    norvik->CdsContas.Open();   // as its parameters left it: no row
    EXPECT_TRUE(c.IsEmpty());
    c.Append();
    // The id is already assigned by Append, before anything is saved.
    EXPECT_GT(c.FieldByName("ID").AsInteger(), 0);
    EXPECT_EQ(c.FieldByName("IDEMPRESA").AsInteger(), 2);
    EXPECT_EQ(c.FieldByName("DATA_LANC").AsDateTime().date(), QDate::currentDate());
    EXPECT_EQ(c.FieldByName("STATUS").AsInteger(), 0);
    EXPECT_EQ(c.FieldByName("TIPO").AsInteger(), 0);
    for (const char *v : {"VALOR_CONTA", "VALOR_DESCONTO", "VALOR_ACRESCIMO", "JUROS", "MULTA", "VALOR_QUITATO"}) {
        SCOPED_TRACE(v);
        // Null is tested apart from the value, so that a field left empty cannot pass as a zero.
        EXPECT_FALSE(c.FieldByName(v).IsNull());
        EXPECT_DOUBLE_EQ(c.FieldByName(v).AsFloat(), 0);
    }
    c.FieldByName("IDCONTATO").setAsInteger(8);
    c.FieldByName("IDPEDIDO").setAsInteger(40);
    c.FieldByName("NUMCONTA").setAsString("0000000040");
    c.FieldByName("SERIE").setAsInteger(1);
    c.FieldByName("VALOR_CONTA").setAsFloat(25.5);
    ASSERT_TRUE(GravaDataSet(norvik->CdsContas));

    // The look-up fills CdsContasAux, not the CdsContas the row was entered in. Both arguments
    // have to match: order 40 with 0 finds the account, order 40 with 1 does not.
    EXPECT_TRUE(norvik->Dados_ContasPedido(40, 0));
    EXPECT_DOUBLE_EQ(norvik->CdsContasAux.FieldByName("VALOR_CONTA").AsFloat(), 25.5);
    EXPECT_FALSE(norvik->Dados_ContasPedido(40, 1));
    EXPECT_FALSE(norvik->Dados_ContasPedido(41, 0));   // a sale paid without receivables
    // Finding nothing still leaves the dataset open, so a caller can go on to read its emptiness.
    EXPECT_TRUE(norvik->CdsContasAux.Active());
}

TEST_F(DmNorvikFinanceiroTest, CommissionBandBelongsToTheCurrentProduct)
{
    exec("insert into produtos (id, descricao) values (4, 'A')");
    exec("insert into produtos (id, descricao) values (5, 'B')");
    // The product is loaded before the band is appended, and the test never sets IDPRODUTO itself:
    // the new row has to pick up the 5 on its own.
    ASSERT_TRUE(produtos->Dados_Produto(5));
    // No band exists yet, but this call also opens the dataset for product 5, which the Append
    // below needs.
    EXPECT_FALSE(norvik->Dados_TabelaComissao(5));
    norvik->CdsTabelaComissao.Append();
    EXPECT_EQ(norvik->CdsTabelaComissao.FieldByName("IDPRODUTO").AsInteger(), 5);
    EXPECT_GT(norvik->CdsTabelaComissao.FieldByName("ID").AsInteger(), 0);
    norvik->CdsTabelaComissao.FieldByName("FAIXA_INI").setAsFloat(0);
    norvik->CdsTabelaComissao.FieldByName("FAIXA_FIM").setAsFloat(100);
    norvik->CdsTabelaComissao.FieldByName("COMISSAO").setAsFloat(2.5);
    ASSERT_TRUE(GravaDataSet(norvik->CdsTabelaComissao));
    EXPECT_TRUE(norvik->Dados_TabelaComissao(5));
    EXPECT_FALSE(norvik->Dados_TabelaComissao(4));
}

TEST_F(DmNorvikFinanceiroTest, CloneGetsColourSizeTaxRowsAndAValidStampOnceSaved)
{
    gTipoCalcPerc = 0;
    // Id 0 matches no product; the call serves to open the dataset empty so that a row can be
    // appended.
    produtos->Dados_Produto(0);
    produtos->CdsProdutos.Append();
    // Kept in a variable because the products dataset is reloaded on other rows later.
    const int original = produtos->CdsProdutos.FieldByName("ID").AsInteger();
    produtos->CdsProdutos.FieldByName("DESCRICAO").setAsString("CAMISA");
    produtos->CdsProdutos.FieldByName("CODIGO_NCM").setAsString("61051000");
    produtos->CdsProdutos.FieldByName("EAN13").setAsString("7891234567895");
    produtos->CdsProdutos.FieldByName("PRECO_VENDA").setAsFloat(59.9);
    produtos->CdsProdutos.FieldByName("ESTOQUE").setAsFloat(12);
    produtos->CdsProdutos.FieldByName("ID_COR").setAsInteger(1);
    produtos->CdsProdutos.FieldByName("ID_TAMANHO").setAsInteger(1);
    ASSERT_TRUE(GravaDataSet(produtos->CdsProdutos));
    // Two tax rows, so that the clone has to copy the whole set and not just the first one.
    for (const char *uf : {"SP", "RJ"}) {
        produtos->Dados_Produto_Aliquota(original, "");
        produtos->CdsProduto_Aliquota.Append();
        produtos->CdsProduto_Aliquota.FieldByName("UF").setAsString(uf);
        produtos->CdsProduto_Aliquota.FieldByName("ALIQUOTA").setAsFloat(18);
        ASSERT_TRUE(GravaDataSet(produtos->CdsProduto_Aliquota));
    }

    // The new row asks for colour 4 and size 6, both different from the original's 1 and 1, so a
    // plain copy would fail the checks below.
    const int clone = norvik->ClonarProdutoCodTamanho(original, 4, 6);
    ASSERT_GT(clone, original);
    ASSERT_TRUE(produtos->Dados_Produto(clone));
    // A reference to the dataset, not to a row: after each later Dados_Produto call, p shows
    // whichever product was loaded last.
    DataSet &p = produtos->CdsProdutos;
    EXPECT_EQ(p.FieldByName("DESCRICAO").AsString(), "CAMISA");
    EXPECT_DOUBLE_EQ(p.FieldByName("PRECO_VENDA").AsFloat(), 59.9);
    EXPECT_EQ(p.FieldByName("ID_COR").AsInteger(), 4);
    EXPECT_EQ(p.FieldByName("ID_TAMANHO").AsInteger(), 6);
    // The barcode is not copied, or two products would answer to the same code.
    EXPECT_TRUE(p.FieldByName("EAN13").IsNull());
    EXPECT_NE(p.FieldByName("MD5REGISTRO").AsString(), GeraMD5Registro(p));   // not valid until saved
    EXPECT_TRUE(produtos->Dados_Produto_Aliquota(clone, ""));
    EXPECT_EQ(produtos->CdsProduto_Aliquota.RecordCount(), 2);
    EXPECT_TRUE(produtos->Dados_Produto_Aliquota(clone, "RJ"));

    // The caller saves the new row through the products dataset.
    ASSERT_TRUE(produtos->Dados_Produto(clone));
    // No field is changed. Putting the row in edit state is enough for the save to run and fill in
    // the barcode, the synchronisation mark and the stamp.
    p.Edit();
    ASSERT_TRUE(GravaDataSet(produtos->CdsProdutos));
    ASSERT_TRUE(produtos->Dados_Produto(clone));
    // The clone's barcode is its own id padded to 13 digits: an id of 2 gives 0000000000002.
    EXPECT_EQ(p.FieldByName("EAN13").AsString(), QString("%1").arg(clone, 13, 10, QLatin1Char('0')));
    EXPECT_EQ(p.FieldByName("SINCRONIZADO").AsString(), "N");
    EXPECT_EQ(p.FieldByName("MD5REGISTRO").AsString(), GeraMD5Registro(p));
    // The original is untouched.
    EXPECT_TRUE(produtos->Dados_Produto(QString("7891234567895")));
    // One match for the original's barcode confirms that the clone did not keep it.
    EXPECT_EQ(p.RecordCount(), 1);
    EXPECT_EQ(p.FieldByName("ID_COR").AsInteger(), 1);

    // An unknown source returns 0 and adds no row, so the table still holds just the original and
    // its clone.
    EXPECT_EQ(norvik->ClonarProdutoCodTamanho(9999, 4, 6), 0);
    EXPECT_EQ(conta("select count(*) from produtos"), 2);
}

TEST_F(DmNorvikFinanceiroTest, SupplierNameComesFromTheConsultationRow)
{
    exec("insert into contato (id, nome, ativo) values (3, 'Fornecedor Um', 'T')");
    exec("insert into produtos (id, descricao) values (4, 'A')");
    produtos->Dados_Produto(4);
    // The consultation holds one contact, id 3, the same one set as IDFORNECEDOR below. The test
    // never writes NOME_FORNECEDOR, so the name read after the reload has to be found by the
    // module.
    norvik->CdsConsulta.setSQL("select contato.id,contato.nome from contato");
    norvik->CdsConsulta.Open();
    produtos->Dados_ProdFornecedor(4);
    produtos->CdsProdutoFornecedor.Append();
    EXPECT_EQ(produtos->CdsProdutoFornecedor.FieldByName("IDPRODUTO").AsInteger(), 4);
    produtos->CdsProdutoFornecedor.FieldByName("IDFORNECEDOR").setAsInteger(3);
    ASSERT_TRUE(GravaDataSet(produtos->CdsProdutoFornecedor));
    ASSERT_TRUE(produtos->Dados_ProdFornecedor(4));
    EXPECT_EQ(produtos->CdsProdutoFornecedor.FieldByName("NOME_FORNECEDOR").AsString(), "Fornecedor Um");
}

} // namespace
