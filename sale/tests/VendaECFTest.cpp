// Document mode 0 on the sale screen, by keys: the coupon opened by the first item, items
// printed as they are registered (a refused one removed again), the closing on the printer with
// cash and card and the recording once it is issued, F6 and F5 on the printer, and the recovery
// of a coupon left open when the screen opens again. The printer is the recording model driver
// with a coupon's states, behind the real fiscal-printer component.
#include "ImpressoraECFFalsa.h"
#include "RelogioTEFTeste.h"
#include "VendaECFFixture.h"

#include "data/DmClientes.h"
#include "paf/DmVuRi.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmIdenticaCliente.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include "platform/IniFile.h"
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

using namespace vendasat;
using namespace telavenda;

class VendaECFTest : public vendaecf::VendaECFTela
{
protected:
    void SetUp() override
    {
        VendaECFTela::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        imp.instala(*m.vuri, *m.norvik->PAFECF);
    }
    // The first code opens the coupon here (no F2 first): the consumer dialog answered by F2.
    int abreCupomComItens(const QStringList &codigos)
    {
        quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); });
        for (const QString &c : codigos)
            digita(c);
        if (!tela->pedidoAberto())
            ADD_FAILURE() << "no coupon: " << textos().join(" / ").toStdString() << " | " << paineis.join(" / ").toStdString();
        return tela->pedidoAberto() ? m.norvik->CdsPedidos.FieldByName("ID").AsInteger() : 0;
    }
    QStringList comandos(const QStringList &quais) const { return imp.comandos(quais); }

    ImpressoraECFFalsa imp;
};

TEST_F(VendaECFTest, ItemsPrintAsRegisteredAndTheClosingIsRecordedOnceTheCouponIsIssued)
{
    abreTela();
    ASSERT_TRUE(m.vuri->VURiECF1.Ativo());
    imp.recusaItem = "7896005800027";
    const int id = abreCupomComItens({"7891234567895", "0000000000002", "7896005800027", "7891234567895"});
    ASSERT_GT(id, 0);
    EXPECT_EQ(paineis, QStringList{"Erro ao incluir item. Verifique!"});
    // The refused item is not in the order; the others are, as printed.
    EXPECT_EQ(linhas(QString("select num_item, idproduto from pedido_itens where idpedido = %1 order by num_item").arg(id)),
              (QStringList{"1|1", "2|2", "3|1"}));
    EXPECT_EQ(comandos({"AbreCupom", "VendeItem"}), (QStringList{"AbreCupom", "VendeItem", "VendeItem", "VendeItem", "VendeItem"}));
    // The rate as the printer's index of 18%.
    EXPECT_EQ(imp.drv->args("VendeItem", 1).value(2).toString(), "01");
    EXPECT_EQ(valor(QString("select coo, ccf, numserieecf from pedido where id = %1").arg(id)), "121|41|BE0001");
    EXPECT_EQ(linhas("select sigla, coo from controledocecf"), QStringList{"RV|121"});

    // 25,50 of items: 5,00 on the card, 30,00 cash, 9,50 of change.
    dialogs.clear();
    fechaComCartaoEDinheiro("30");
    EXPECT_EQ(QStringList(dialogs.texts().begin(), dialogs.texts().end()),
              QStringList{"Deseja emitir documento vinculado para o pagamento?"});
    EXPECT_EQ(comandos({"SubtotalizaCupom", "EfetuaPagamento", "FechaCupom"}),
              (QStringList{"SubtotalizaCupom", "EfetuaPagamento", "EfetuaPagamento", "FechaCupom"}));
    EXPECT_TRUE(imp.drv->args("FechaCupom", 1).value(0).toString().contains("Obrigado! Volte sempre!!!"));
    EXPECT_EQ(valor(QString("select confirmada, modelo, coo, ccf, ecf_emitido from pedido where id = %1").arg(id)),
              "S|2D|121|41|S");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|98", "2|99", "3|100"}));
    EXPECT_EQ(linhas("select historico, valor from caixa_mov"), QStringList{"EMISSAO DE CUPOM FISCAL No: 000121|20,5"});
    EXPECT_EQ(linhas("select descricao, cod_tipo, valor from paf_registro_a2 order by descricao"),
              (QStringList{"Cartão|1|5", "Dinheiro|1|20,5"}));
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo Cupom: 000121");
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(imp.estado, TVURiECFEstado::estLivre);
}

TEST_F(VendaECFTest, F6CancelsAnItemAndF5ACouponOnThePrinterWithStockAndMoneyBack)
{
    abreTela();
    tela->Libera = [] { return 2; };
    const int id = abreCupomComItens({"7891234567895", "0000000000002"});
    ASSERT_GT(id, 0);
    dialogs.clear();
    dialogs.input("2");
    QTest::keyClick(tela->EdtProduto, Qt::Key_F6);
    reativa();
    EXPECT_EQ(imp.drv->args("CancelaItemVendido", 1).value(0).toInt(), 2);
    EXPECT_EQ(valor(QString("select cancelado from pedido_itens where idpedido = %1 and num_item = 2").arg(id)), "S");
    EXPECT_TRUE(tela->Memo->toPlainText().contains("Item cancelado: 002"));

    fechaComCartaoEDinheiro("10");
    ASSERT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "S");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|99", "2|100", "3|100"}));

    // The last coupon, cancelled on the printer: stock, cash and the day's totals come back.
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(QStringList(dialogs.texts().begin(), dialogs.texts().end()),
              QStringList{"Confirma o Cancelamento do documento?\r\nCupom 000121 - valor R$ 10,00"});
    EXPECT_EQ(comandos({"CancelaCupom"}), QStringList{"CancelaCupom"});
    EXPECT_EQ(valor(QString("select cancelado, idusuariocanc from pedido where id = %1").arg(id)), "S|2");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|100", "2|100", "3|100"}));
    EXPECT_EQ(linhas("select dc, valor from caixa_mov order by id"), (QStringList{"C|5", "D|5"}));
    EXPECT_EQ(linhas("select descricao, valor from paf_registro_a2 order by descricao"),
              (QStringList{"Cartão|0", "Dinheiro|0"}));
}

TEST_F(VendaECFTest, ACouponLeftOpenIsShownAgainAtTheNextOpening)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895", "0000000000002"});
    ASSERT_GT(id, 0);
    // The program goes away with the coupon open on the printer.
    tela.reset();
    m.norvik->Dados_Pedido(0, 0);
    abreTela();
    EXPECT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(m.norvik->CdsPedidos.FieldByName("ID").AsInteger(), id);
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Ocupado!");
    fechaComCartaoEDinheiro("20");
    EXPECT_EQ(valor(QString("select confirmada, coo from pedido where id = %1").arg(id)), "S|121");
}

TEST_F(VendaECFTest, APrinterSilentDuringThePaymentsHasItsCouponFinishedAtTheNextOpening)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    // The printer stops answering after the subtotal; the operator does not try again.
    imp.drv->AoChamar = [this](const RecordingECFDriver::Chamada &c) {
        imp.chamada(c);
        if (c.nome == "SubtotalizaCupom")
            imp.muda = true;
    };
    dialogs.answerNo();
    dialogs.answerNo();
    fechaComCartaoEDinheiro("10");
    EXPECT_EQ(valor(QString("select confirmada, cancelado from pedido where id = %1").arg(id)), "N|N");
    EXPECT_EQ(imp.estado, TVURiECFEstado::estPagamento);
    // Back, at the next opening: the coupon in payment takes the sale's payments and closes, and
    // the sale is recorded.
    imp.muda = false;
    tela.reset();
    abreTela();
    EXPECT_EQ(imp.estado, TVURiECFEstado::estLivre);
    EXPECT_EQ(comandos({"EfetuaPagamento", "FechaCupom", "CancelaCupom"}),
              (QStringList{"EfetuaPagamento", "EfetuaPagamento", "FechaCupom"}));
    EXPECT_EQ(valor(QString("select confirmada, cancelado from pedido where id = %1").arg(id)), "S|N");
    EXPECT_FALSE(tela->pedidoAberto());
}

// A closing the printer refused is asked again as a refusal, not as a printer that does not
// answer; asked again, the coupon closes.
TEST_F(VendaECFTest, AClosingThePrinterRefusedIsAskedAgainAsARefusalAndASilentOneAsSilence)
{
    const struct
    {
        const char *nome;
        bool silencio;
        const char *pergunta;
    } casos[] = {
        {"refused", false, "A impressora recusou o fechamento do cupom, deseja tentar novamente"},
        {"silent", true, "Impressora não responde, deseja tentar novamente"},
    };
    abreTela();
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        const int id = abreCupomComItens({"7891234567895"});
        ASSERT_GT(id, 0);
        imp.drv->falhaEm("FechaCupom", imp.drv->conta("FechaCupom") + 1, [s = c.silencio] {
            if (s)
                throw EVURiECFSemResposta("Impressora não responde");
            throw EVURiECFErro("Erro retornado pela Impressora: pagamento insuficiente");
        });
        dialogs.clear();
        dialogs.OnShow = [&](const ScriptedDialogs::Shown &s) {
            if (s.text == "Erro ao fechar o cupom fiscal. Verifique o ECF!")
                dialogs.answerYes();
        };
        fechaComCartaoEDinheiro("10");
        dialogs.OnShow = nullptr;
        EXPECT_EQ(textos(), (QStringList{"Deseja emitir documento vinculado para o pagamento?",
                                         "Erro ao fechar o cupom fiscal. Verifique o ECF!", c.pergunta}));
        EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "S");
    }
}

TEST_F(VendaECFTest, ASaleTheDatabaseDidNotTakeAfterTheCouponClosedIsRecordedAtTheNextOpening)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    // The daily totals cannot be written: the recording fails after the printer closed the coupon.
    exec("alter table paf_registro_a2 add constraint ck_a2_teste check (valor < 0)");
    dialogs.answerNo();
    fechaComCartaoEDinheiro("10");
    EXPECT_EQ(imp.estado, TVURiECFEstado::estLivre);
    EXPECT_EQ(comandos({"CancelaCupom"}), QStringList{});
    EXPECT_EQ(valor(QString("select confirmada, cancelado, ecf_emitido from pedido where id = %1").arg(id)), "N|N|S");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "0");
    exec("alter table paf_registro_a2 drop constraint ck_a2_teste");
    tela.reset();
    abreTela();
    EXPECT_EQ(valor(QString("select confirmada, modelo from pedido where id = %1").arg(id)), "S|2D");
    EXPECT_EQ(linhas("select historico from caixa_mov"), QStringList{"EMISSAO DE CUPOM FISCAL No: 000121"});
}

TEST_F(VendaECFTest, F7OpensTheDrawerThroughThePrinter)
{
    abreTela();
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    const struct
    {
        const char *nome;
        bool aberta, muda;
        int bloqueio;
        int aberturas;
        std::vector<QString> mensagens;
    } casos[] = {
        {"closed: opened", false, false, 0, 1, {}},
        {"already open: nothing sent", true, false, 0, 0, {}},
        {"printer silent", false, true, 0, 0, {"Erro de cominucação com a impressora!!!"}},
        {"blocked", false, false, 1, 0,
         {"Sistema bloqueado. Tenter entrar novamente!\nA impressora fiscal não respondeu: verifique se está ligada e "
          "conectada e tente de novo."}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        imp.drv->Respostas["GetGavetaAberta"] = c.aberta;
        imp.muda = c.muda;
        paf.sControleECFAtivo = c.bloqueio;
        imp.drv->limpa();
        dialogs.clear();
        QTest::keyClick(tela->EdtProduto, Qt::Key_F7);
        reativa();
        EXPECT_EQ(imp.drv->conta("AbreGaveta"), c.aberturas);
        EXPECT_EQ(dialogs.texts(), c.mensagens);
    }
    imp.muda = false;
    paf.sControleECFAtivo = 0;
}

TEST_F(VendaECFTest, ACreditSaleClosesWithItsPromissoryTextOnAManagementReport)
{
    exec("insert into contato (id, nome, cnpj_cpf, ativo) values (7, 'JOSÉ DA SILVA', '529.982.247-25', 'T')");
    m.norvik->PAFECF->gIndiceGerencial = 2;
    ImpressoraECFFalsa::grava(*m.norvik->PAFECF);
    abreTela();
    // F2 with the customer chosen from the register (F4 of the consumer dialog).
    const auto lista = TFrmIdenticaCliente::selecionaCliente();
    TFrmIdenticaCliente::selecionaCliente() = [] { return 7; };
    quandoModal([](QWidget *w) {
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F4);
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2);
    });
    digita("7891234567895");
    TFrmIdenticaCliente::selecionaCliente() = lista;
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    EXPECT_EQ(imp.consumidor, "529.982.247-25");

    // F4: the whole 10,00 on the term "30/60" (F4 of the closing form), with its receipt.
    dialogs.answerYes();   // "Deseja emitir documento vinculado para o pagamento?"
    imp.drv->limpa();
    fechaPagando(*tela, "A PRAZO", Qt::Key_F4, "10", FicaAberto::Falha);
    EXPECT_EQ(valor(QString("select confirmada, modelo from pedido where id = %1").arg(id)), "S|2D");
    EXPECT_EQ(valor(QString("select count(*) from contas where idpedido = %1").arg(id)), "2");
    EXPECT_EQ(imp.drv->args("EfetuaPagamento").value(0).toString(), "03");
    // After the coupon, the promissory text as a management report of the configured index.
    EXPECT_EQ(comandos({"FechaCupom", "AbreRelatorioGerencial", "FechaRelatorio"}),
              (QStringList{"FechaCupom", "AbreRelatorioGerencial", "FechaRelatorio"}));
    EXPECT_EQ(imp.drv->args("AbreRelatorioGerencial").value(0).toInt(), 2);
    // The printer's code page has no accents.
    const QString B44(44, ' ');
    const QStringList esperado{"              VENDA A PRAZO                 \r\n",
                               "DATA: " + QDate::currentDate().toString("dd/MM/yyyy") + "\r\n",
                               "VALOR DO COMPRA: 10,00\r\n",
                               "CLIENTE: JOSE DA SILVA\r\n",
                               B44 + "\r\n",
                               B44 + "\r\n",
                               B44 + "\r\n",
                               "   --------------------------------------   \r\n",
                               "           ASSINATURA DO CLIENTE            \r\n",
                               B44 + "\r\n",
                               "     RECONHECO E PAGAREI A DIVIDA ACIMA     \r\n",
                               B44 + "\r\n"};
    EXPECT_EQ(imp.linhasImpressas(), esperado);
    EXPECT_EQ(linhas("select sigla from controledocecf order by id"), (QStringList{"RV", "RG"}));
    EXPECT_EQ(imp.estado, TVURiECFEstado::estLivre);
}

// F5 of a coupon paid by a TEF card: the coupon is cancelled on the printer, then the card at the
// manager (network, NSU, value, the approval's date and time), its slip printed on the printer
// and the card named; a cancellation the manager refuses is told with the road to undo it (F9).
TEST_F(VendaECFTest, F5OfACardCouponCancelsTheCardAtTheManager)
{
    QTemporaryDir tmp;
    const QString raiz = tmp.path() + "/tef/";
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    RelogioTEFTeste relogioTEF;
    paf.RelogioTEF = &relogioTEF;
    struct Caso
    {
        const char *nome, *cancelamento, *aviso;
        bool cancelado;
    } const casos[] = {
        {"cancelled", "aprova nsu=902", "Cartão cancelado: VISA NSU 611 R$ 10,00", true},
        {"refused", "recusa msg=\"TRANSACAO NAO ENCONTRADA\"",
         "O gerenciador TEF não cancelou o cartão VISA NSU 611 R$ 10,00. O cliente continua cobrado: cancele a "
         "transação pelo \"TEF Administrativo\" (F9).", false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        TefGerenciadorFalso gp(raiz);
        relogioTEF.gp = &gp;
        gp.roteiro({"aprova nsu=611 rede=VISA quando=18122026235930", c.cancelamento});
        abreTela();
        // The printer's checks read the settings again: the manager's folder is in them.
        paf.gPathTEF = QStringLiteral("C:") + QString(raiz).replace(QLatin1Char('/'), QLatin1Char('\\'));
        {
            IniFile ini(paf.ArquivoINI());
            ini.WriteString("TEF", "PathTEFDial", paf.gPathTEF);
            ini.WriteInteger("TEF", "NumCartoes", 1);
            ini.WriteInteger("TEF", "TIPOTEF", 0);
        }
        paf.ArqTemp = Paths::besideProgram("INTPOS.001");
        paf.CarregarDadosPathTEF();
        tela->Libera = [] { return 2; };
        const int id = abreCupomComItens({"7891234567895"});
        ASSERT_GT(id, 0);
        dialogs.clear();
        dialogs.answerYes();   // "Deseja emitir documento vinculado para o pagamento?"
        fechaPagando(*tela, "CARTAO", Qt::Key_F3, "10", FicaAberto::Falha);
        ASSERT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "S") << textos().join(" / ").toStdString();
        ASSERT_EQ(gp.recebidas({"CNF"}).size(), 1);

        dialogs.clear();
        dialogs.answerYes();   // "Confirma o Cancelamento do documento?"
        const qsizetype relatorios = imp.comandos({"AbreRelatorioGerencial"}).size();
        const qsizetype cancelamentos = comandos({"CancelaCupom"}).size();
        const qsizetype linhas = imp.linhasImpressas().size();
        QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
        reativa();
        EXPECT_EQ(comandos({"CancelaCupom"}).size(), cancelamentos + 1);
        EXPECT_EQ(valor(QString("select cancelado from pedido where id = %1").arg(id)), "S");
        const auto cnc = gp.recebidas({"CNC"});
        ASSERT_EQ(cnc.size(), 1);
        EXPECT_EQ(QStringList({campoTEF(cnc[0], "010-000"), campoTEF(cnc[0], "012-000"), campoTEF(cnc[0], "003-000"),
                               campoTEF(cnc[0], "022-000"), campoTEF(cnc[0], "023-000")}),
                  (QStringList{"VISA", "611", "1000", "18122026", "235930"}));
        EXPECT_TRUE(textos().contains(c.aviso)) << textos().join(" / ").toStdString();
        if (c.cancelado) {
            // The cancellation's slip on the printer, and its confirmation.
            EXPECT_EQ(imp.comandos({"AbreRelatorioGerencial"}).size(), relatorios + 1);
            // The printer's text has no accents.
            EXPECT_TRUE(imp.linhasImpressas().mid(linhas).join("\n").contains("COMPROVANTE CARTAO LINHA 01"))
                << imp.linhasImpressas().join(" / ").toStdString();
            EXPECT_EQ(gp.recebidas({"CNF"}).size(), 2);
        }
        tela.reset();
    }
    paf.RelogioTEF = nullptr;
}
