// The pharmacy-benefit orders of the main data module: an authorisation already used, the order
// recorded from an authorisation (whole or not at all), and its reimbursement.
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/PedidoECF.h"
#include "data/SqlQuery.h"
#include "data/VdlnkTSolicitacao.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

// Fixture for the authorisation orders and recharge rows of the main data module, run against a
// real test database. Each test starts from the same small register (one customer, one config row,
// two products with stock), calls the data module and then reads the tables back as text, so what
// is checked is what was stored, not only what was returned. The modules are reached through
// globals as well as through the fixture's own pointers, so set-up and tear-down have to keep the
// two in step.
class VidaLinkPedidoTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first: the inserts below already use its connection.
        DatabaseTest::SetUp();
        gIDEmpresa = 1;
        gModoDocumento = 2;
        gEstoqueNegativo = "N";
        gPermitirValorNegativo = "N";
        gNumPedSeq = "N";
        // A fresh object drops any callback that was set before; only the number of decimals is
        // then supplied. Those 2 decimals are why 3,333 x 3 is stored as 9,99 in the first test.
        gPedidoECF = TPedidoECF();
        gPedidoECF.Decimais = [] { return 2; };
        norvik = std::make_unique<TDmNorvik>();
        DmNorvik = norvik.get();
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
        exec("insert into contato (id, nome, ativo) values (1, 'CONSUMIDOR', 'T')");
        // The ids here tie the fixture together: customer 1 is the contact inserted above and
        // classification 20 is the row inserted next.
        exec("insert into config (id_empresa, cliente_padrao, vendedor_padrao, classifica_padrao, classifica_nfce, "
             "formapag_padrao, tipodoc_padrao) values (1, 1, 3, 10, 20, 4, 0)");
        exec("insert into classificacao (id, descricao, tipo, tipo_movimento, modelo, natop, apropriar_icms_ap) "
             "values (20, 'VENDA', 0, 1, '59', 'VENDA', 'N')");
        // One arg() call replaces every %1, so id, description and the last digit of the EAN
        // agree: product 1 gets 7890000000001 and product 2 gets 7890000000002, the codes the
        // tests put in their medicines.
        for (int id : {1, 2})
            exec(QString("insert into produtos (id, descricao, ean13, estoque, preco_venda, preco_compra, cst_interno, "
                         "aliquota_icms, tributacao, controlar_estoque) values (%1, 'REMEDIO %1', '789000000000%1', "
                         "100, 50, 1, '000', 18, 2, 'S')")
                     .arg(id));
        for (int id : {1, 2})
            exec(QString("insert into estoque (id, idempresa, idproduto, quantidade) values (%1, 1, %1, 100)").arg(id));
        // Called only after the config row of company 1 exists; moved above the inserts, it would
        // run against an empty config table.
        norvik->Dados_Config(1);
        dialogs.allowLeftovers();
    }
    void TearDown() override
    {
        // The modules go before the base tear-down, in the reverse order of their creation, and
        // each global is cleared right after its object is destroyed so that it does not keep a
        // dangling address.
        gPedidoECF = TPedidoECF();
        produtos.reset();
        DmProdutos = nullptr;
        norvik.reset();
        DmNorvik = nullptr;
        DatabaseTest::TearDown();
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    // Returns one string for each row, with the columns joined by '|' in select order. A NULL
    // becomes an empty text, so it can't be told apart from an empty string here, and trimming
    // removes the padding of fixed-width columns.
    QStringList linhas(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        QStringList r;
        for (; !q.Eof(); q.Next()) {
            QStringList c;
            for (Field *f : q.Fields())
                c << (f->IsNull() ? QString() : f->AsString().trimmed());
            r << c.join('|');
        }
        return r;
    }
    // Amounts are given as text with a decimal comma and pass through Currency::fromString, so
    // "1,5" is exactly 1,5000 and never goes through a double.
    static TMedicamentos medicamento(const char *ean, double qtd, const char *venda, const char *reembolso,
                                     const char *subsidio, const char *aReceber)
    {
        TMedicamentos m;
        m.Ean = ean;
        m.Qtd_Autorizada = qtd;
        m.Preco_Venda = Currency::fromString(venda);
        m.Valor_Reembolso = Currency::fromString(reembolso);
        m.Valor_Subsidio = Currency::fromString(subsidio);
        m.Preco_AReceber = Currency::fromString(aReceber);
        return m;
    }

    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmProdutos> produtos;
    ScriptedDialogs dialogs;
};

TEST_F(VidaLinkPedidoTest, AnAuthorisationBecomesOneOrderWithItsMedicinesAndItsReimbursement)
{
    // The first medicine's NCM row: 10 % national, 20 % state; the second has none.
    exec("update produtos set codigo_ncm = '30049099' where id = 1");
    // With 20,00 sold of the first medicine, 10 % gives the 2 expected in val_carga_fed and 20 %
    // gives the 4 expected in val_carga_est.
    exec("insert into ncm (codigo, excecao, aliq_nacional, aliq_estadual, aliq_municipal) values "
         "('30049099', 0, 10, 20, 0)");
    TSolicitacao s;
    s.Autorizacao = "000000076548";
    // The amounts differ from one another so that a swapped column shows: 1,5 of subsidy plus 3 to
    // receive must be stored as 4,5, apart from the reimbursement of 2.
    s.Add() = medicamento("7890000000001", 2, "10", "2", "1,5", "3");
    s.Add() = medicamento("7890000000002", 3, "3,333", "0", "0", "0");
    const int id = norvik->RegistraCupomAutorizaaco(s);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front().toStdString();
    // Item totals cut, not rounded, to the money decimals (3,333 x 3 = 9,999 -> 9,99), and the
    // order holds their sum. The subsidy kept is the amount to receive plus the subsidy.
    EXPECT_EQ(linhas(QString("select idproduto, quantidade, valor, valor_total, cancelado, valor_reenbolso, "
                             "valor_subsidio from pedido_itens where idpedido = %1 order by num_item")
                         .arg(id)),
              (QStringList{"1|2|10|20|N|2|4,5", "2|3|3,333|9,99|N|0|0"}));
    // 20 + 9,99 = 29,99: the header has to agree with the cut item totals, not with 20 + 9,999.
    // The leading zeros of the authorisation must survive too.
    EXPECT_EQ(linhas(QString("select valor, valor_total, nautoriza_vidalink, confirmada from pedido where id = %1").arg(id)),
              QStringList{"29,99|29,99|000000076548|N"});
    // Its tax burden, as the sale screen would add it: 20,00 of the first medicine.
    EXPECT_EQ(linhas(QString("select valor_carga_trib, val_carga_fed, val_carga_est, val_carga_mun from pedido "
                             "where id = %1").arg(id)),
              QStringList{"2|2|4|0"});
    // (2 + 4,50) x 2 for the first medicine, nothing for the second.
    EXPECT_DOUBLE_EQ(norvik->RetornaReembolsoVidaLink(id), 13.0);
    // A cancelled item was not sold: the benefit does not pay it.
    exec(QString("update pedido_itens set cancelado = 'S' where idpedido = %1 and idproduto = 1").arg(id));
    // Only the second medicine is left, with no reimbursement or subsidy, so the sum falls from 13
    // to 0. An order id that does not exist also gives 0.
    EXPECT_DOUBLE_EQ(norvik->RetornaReembolsoVidaLink(id), 0.0);
    EXPECT_DOUBLE_EQ(norvik->RetornaReembolsoVidaLink(99999), 0.0);
}

TEST_F(VidaLinkPedidoTest, AMedicineTheRegisterDoesNotKnowLeavesNoOrderAtAll)
{
    TSolicitacao s;
    s.Autorizacao = "000000000111";
    // The known medicine comes first on purpose: the failure arrives with the second one, so an
    // item or header stored for the first would show up in the counts below.
    s.Add() = medicamento("7890000000001", 1, "10", "0", "0", "0");
    s.Add() = medicamento("7899999999999", 1, "10", "0", "0", "0");
    EXPECT_EQ(norvik->RegistraCupomAutorizaaco(s), 0);
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_TRUE(dialogs.texts().back().contains("7899999999999")) << dialogs.texts().back().toStdString();
    EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"0"});
    EXPECT_EQ(linhas("select count(*) from pedido_itens"), QStringList{"0"});
    // The failed attempt must not hold the authorisation, or the same one could not be registered
    // again.
    EXPECT_FALSE(norvik->VerificaAutorizacao("000000000111"));
}

TEST_F(VidaLinkPedidoTest, OnlyAnOrderThatIsNotCancelledHoldsItsAuthorisation)
{
    // One order is taken through three states: just recorded, given a session number, and
    // cancelled. The authorisation is held in the first and free in the last, while the order is
    // offered for reuse only before it has a session number.
    TSolicitacao s;
    s.Autorizacao = "000000000222";
    s.Add() = medicamento("7890000000001", 1, "10", "0", "0", "0");
    const int id = norvik->RegistraCupomAutorizaaco(s);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(norvik->VerificaAutorizacao("000000000222"));
    EXPECT_FALSE(norvik->VerificaAutorizacao("000000000223"));
    // Never sent to a device: it is the order to use again.
    EXPECT_EQ(norvik->RetornaPedidoNaoEmitidoAutorizacao("000000000222"), id);
    // A session number marks the order as sent, so the lookup answers 0 instead of its id even
    // though the order is not cancelled.
    exec(QString("update pedido set numerosessao = 12 where id = %1").arg(id));
    EXPECT_EQ(norvik->RetornaPedidoNaoEmitidoAutorizacao("000000000222"), 0);
    exec(QString("update pedido set cancelado = 'S' where id = %1").arg(id));
    EXPECT_FALSE(norvik->VerificaAutorizacao("000000000222"));
    // The authorisation as text: a quote in it is only a character.
    EXPECT_FALSE(norvik->VerificaAutorizacao("' or 1=1 --"));
}

TEST_F(VidaLinkPedidoTest, ARechargeRowTakenBackIsGone)
{
    // The till and the last card transaction come from callbacks, not from arguments; only the
    // area code, the phone and the id's address are passed in. The tear-down replaces gPedidoECF,
    // so these lambdas do not reach the next test.
    gPedidoECF.Caixa = [] { return QStringLiteral("001"); };
    gPedidoECF.UltimoTEF = [] { return TPedidoECF::DadosTEF{"411111", "998877", "REDE", 20}; };
    int id = 0;
    ASSERT_TRUE(norvik->GravaDadosRecarga("11", "98765-4321", &id));
    ASSERT_GT(id, 0);
    // The transaction's 998877, REDE and 20 must land in nsu, nome_rede and valor, and the id
    // handed back must be that of the stored row, since the removal below relies on it.
    EXPECT_EQ(linhas("select id, ddd, celular, valor, nsu, nome_rede, caixa, tipo_documento from recargas"),
              QStringList{QString("%1|11|98765-4321|20|998877|REDE|001|2").arg(id)});
    EXPECT_TRUE(norvik->ExcluiDadosRecarga(id));
    EXPECT_EQ(linhas("select count(*) from recargas"), QStringList{"0"});
}

} // namespace
