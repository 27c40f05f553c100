// The sale screen's set-up, keys, labels and closing, driven by keys.
#include "VendaFixture.h"

#include <QLabel>
#include <QMenu>
#include <QtTest/qtestmouse.h>

using namespace vendatest;

TEST_F(VendaTest, SetUpFillsTheStatusLineAndTheSatPanel)
{
    TFrmEmiCupom &t = abreTela();
    EXPECT_EQ(t.windowTitle(), "Emissor de Cupom Fiscal");
    EXPECT_EQ(t.Panels[0]->text(), "Ultimo Documento: ");
    EXPECT_EQ(t.Panels[1]->text(), "Operador: Maria da Silva");
    EXPECT_EQ(t.Panels[2]->text(), "PDV: 001");
    EXPECT_EQ(t.Panels[3]->text(), "Pressione Ctrl+Alt+M para o menu fiscal");
    EXPECT_EQ(t.Panels[4]->text(), "SAT não Inicializado");
    EXPECT_EQ(t.Panels[5]->text(), "MODO: Normal");
    EXPECT_EQ(t.PnInforma->text(), "Caixa Livre");
    EXPECT_EQ(t.EdtTotalCupom->text(), "0,00");
    EXPECT_FALSE(t.MenuFiscal1->isVisible());
    EXPECT_FALSE(t.OpcoesNFCe1->menuAction()->isVisible());
    // The re-send of a refused CF-e stays reachable in mode 2.
    EXPECT_TRUE(t.ReenviarCFe1->isVisible());
    EXPECT_EQ(t.focusWidget(), t.EdtProduto);
    EXPECT_TRUE(dlg.texts().empty());
    // The fiscal-device object writes its progress texts on the status line.
    DmNorvik->PAFECF->ExibeMensagem(0, "Aguardando TEF...");
    EXPECT_EQ(t.PnInforma->text(), "Aguardando TEF...");
    t.close();

    // Shown again with a SAT that answers.
    int inicializacoes = 0;
    t.InicializaSAT = [&] { return ++inicializacoes > 0; };
    ASSERT_TRUE(ativa(&t));
    EXPECT_EQ(t.Panels[4]->text(), "SAT Inicializado");
    EXPECT_EQ(inicializacoes, 1);
}

TEST_F(VendaTest, ProfileRestaurantFuelAndDavDecideTheEntries)
{
    struct Caso
    {
        const char *perfil;
        bool davpv, restaurante, posto;
        bool notaManual, dav, mesa, abastecimento;
    } casos[] = {
        {"Z", false, false, false, false, false, false, false},
        {"Y", true, false, false, false, true, false, false},
        {"V", true, false, true, true, true, false, true},
        {"", false, true, false, true, false, true, false},
        {"V", true, true, false, true, false, true, false},   // a restaurant hides the DAV even with gDAVPV
    };
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    for (const Caso &c : casos) {
        SCOPED_TRACE(QString("%1 %2 %3 %4").arg(c.perfil).arg(c.davpv).arg(c.restaurante).arg(c.posto).toStdString());
        exec(QString("update empresa set perfil_pafecf = '%1'").arg(c.perfil));
        paf.gDAVPV = c.davpv;
        paf.gRestaurante = c.restaurante;
        paf.gPosto = c.posto;
        TFrmEmiCupom &t = abreTela();
        EXPECT_EQ(t.EmitirNotaManual1->isVisible(), c.notaManual);
        EXPECT_EQ(t.ActImprimirDAV->isVisible(), c.dav);
        EXPECT_EQ(t.ActImprimirDAV->isEnabled(), c.dav);
        EXPECT_EQ(t.LbDav->isVisible(), !c.restaurante);
        EXPECT_EQ(t.ActFecharMesa->isVisible(), c.mesa);
        EXPECT_EQ(t.ActFecharMesa->isEnabled(), c.mesa);
        EXPECT_EQ(t.ActAbastecimento->isVisible(), c.abastecimento);
        t.close();
    }
}

TEST_F(VendaTest, EscAndF10AskBeforeLeavingAndAnOpenOrderIsCancelledOnlyOnYes)
{
    TFrmEmiCupom &t = abreTela();
    dlg.answerNo();
    QTest::keyClick(t.EdtProduto, Qt::Key_Escape);
    EXPECT_TRUE(t.isVisible());
    ASSERT_EQ(dlg.count(), 1);
    EXPECT_EQ(dlg.last().text, "Deseja realmente sair da Tela de Venda ?");
    EXPECT_EQ(dlg.last().caption, "Atenção");

    vendaAberta();
    const QString id = QString::number(idPedido());
    dlg.clear();
    dlg.answerNo();
    QTest::keyClick(t.EdtProduto, Qt::Key_F10);
    EXPECT_TRUE(t.isVisible());
    EXPECT_EQ(dlg.texts(), (std::vector<QString>{"O lançamento em aberto será cancelado. Prosseguir?",
                                                 "Proceda o fechamento do lançamento!"}));
    EXPECT_EQ(linhas("select cancelado from pedido where id = " + id), QStringList{"N"});

    // Yes asks the supervisor's release, as F5 does: not released, the screen stays with the
    // order; released, the order is cancelled by the user who released it.
    int liberacoes = 0, liberaComo = 0;
    t.Libera = [&] {
        ++liberacoes;
        return liberaComo;
    };
    dlg.clear();
    dlg.answerYes();
    QTest::keyClick(t.EdtProduto, Qt::Key_F10);
    EXPECT_TRUE(t.isVisible());
    EXPECT_EQ(liberacoes, 1);
    EXPECT_EQ(linhas("select cancelado, idusuariocanc from pedido where id = " + id), QStringList{"N|"});
    EXPECT_TRUE(t.pedidoAberto());

    // Esc, Yes, Yes: the same release.
    liberaComo = 2;
    dlg.clear();
    dlg.answerYes();
    dlg.answerYes();
    QTest::keyClick(t.EdtProduto, Qt::Key_Escape);
    EXPECT_EQ(dlg.texts(), (std::vector<QString>{"Deseja realmente sair da Tela de Venda ?",
                                                 "O lançamento em aberto será cancelado. Prosseguir?"}));
    EXPECT_EQ(liberacoes, 2);
    EXPECT_FALSE(t.isVisible());
    EXPECT_EQ(linhas("select cancelado, idusuariocanc from pedido where id = " + id), QStringList{"S|2"});
    EXPECT_EQ(t.result(), int(QDialog::Rejected));
}

TEST_F(VendaTest, EscAnsweredYesWithoutAnOrderLeaves)
{
    TFrmEmiCupom &t = abreTela();
    dlg.answerYes();
    QTest::keyClick(t.EdtProduto, Qt::Key_Escape);
    EXPECT_FALSE(t.isVisible());
    EXPECT_EQ(dlg.count(), 1);
}

TEST_F(VendaTest, ALabelTriggersItsActionOnlyWhileItIsEnabled)
{
    TFrmEmiCupom &t = abreTela();
    t.HabilitaAcoes(false);
    QTest::mouseClick(t.LbF4, Qt::LeftButton);
    QTest::mouseClick(t.LbF2, Qt::LeftButton);   // no identification opens
    QTest::mouseClick(t.LbF10, Qt::LeftButton);
    EXPECT_TRUE(dlg.texts().empty());
    EXPECT_TRUE(t.isVisible());
    t.HabilitaAcoes(true);
    int fechamentos = 0;
    t.OnFechamentoCupom = [&] { ++fechamentos; };
    QTest::mouseClick(t.LbF4, Qt::LeftButton);
    EXPECT_EQ(fechamentos, 1);
    QTest::keyClick(t.EdtProduto, Qt::Key_F4);
    EXPECT_EQ(fechamentos, 2);
    // Ctrl+Alt+M stays live while the others are disabled.
    t.HabilitaAcoes(false);
    QTest::keyClick(t.EdtProduto, Qt::Key_F4);
    EXPECT_EQ(fechamentos, 2);
    int menus = 0;
    t.ExibeMenuFiscal = [&] { ++menus; };
    gPedidoECF.EstadoECF = [] { return TPedidoECF::estLivre; };
    QTest::keyClick(t.EdtProduto, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(dlg.texts().empty());
}

TEST_F(VendaTest, CommandsOfLaterModulesSayTheyAreNotAvailableYet)
{
    TFrmEmiCupom &t = abreTela();
    dlg.clear();
    QTest::keyClick(t.EdtProduto, Qt::Key_F3);
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"A consulta de produtos ainda não está disponível nesta versão."});
    // F3 with the product list: the chosen product's code joins what was typed (a prefix applies).
    t.SelecionaProduto = [] { return 2; };
    confirmaIdentificacao();
    QTest::keyClicks(t.EdtProduto, "2x");
    QTest::keyClick(t.EdtProduto, Qt::Key_F3);
    umItem();
    EXPECT_EQ(itens(), QStringList{"1|0000000004567|2.000|10.000|0.000|0.000"});
}

TEST_F(VendaTest, F2AndTheDiscountKeyFollowTheOrderState)
{
    TFrmEmiCupom &t = abreTela();
    QTest::keyClick(t.EdtProduto, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"É necessário abrir o cupom para ativar o desconto no item!"});
    EXPECT_FALSE(t.xAtivaDesconto);
    // F2 opens the document after the identification.
    confirmaIdentificacao();
    QTest::keyClick(t.EdtProduto, Qt::Key_F2);
    reativa();
    ASSERT_TRUE(t.pedidoAberto());
    EXPECT_EQ(t.PnInforma->text(), "Caixa Ocupado!");
    // No document yet on this counter: the bar says so, and keeps saying so during the sale.
    EXPECT_EQ(t.Panels[0]->text(), "Ultimo Documento: ");
    EXPECT_EQ(linhas("select count(*), max(caixa) from pedido"), QStringList{"1|001"});
    // A second F2 while it is open asks nothing and keeps the coupon.
    dlg.clear();
    QTest::keyClick(t.EdtProduto, Qt::Key_F2);
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"Já existe um documento fiscal em aberto. Verifique!"});
    EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"1"});
}
