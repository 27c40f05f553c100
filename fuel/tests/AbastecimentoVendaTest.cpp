// By keys on the sale screen: Ctrl+Alt+P opens the dispense list, F4 there hands the dispense to
// the sale, F4 closes it as a CF-e on the SAT emulator with the dispense's data on its item, and
// F5 cancels the sale and frees the dispense again; in mode 0, a coupon left open when the screen
// opens again.
#include "sale/tests/CaixaSimples.h"
#include "sale/tests/TelaVendaTeclado.h"
#include "sale/tests/VendaSATFixture.h"

#include "data/DmClientes.h"
#include "data/Instalacao.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "platform/IniFile.h"
#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingECFDriver.h"
#include "paf/DmVuRi.h"
#include "fuel/DmPosto.h"
#include "fuel/FrmCupomAbastecimento.h"
#include "fuel/InstalaPosto.h"
#include "fuel/FrmPerdasEstoque.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

using namespace vendasat;
using namespace telavenda;

namespace {

class AbastecimentoVendaTest : public VendaSATTest
{
protected:
    void SetUp() override
    {
        VendaSATTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("update produtos set tributacao = 1 where aliquota_icms = 0");
        exec("insert into produtos (id, descricao, ean13, preco_venda, cst_interno, aliquota_icms, cst_pis, cst_cofins, "
             "aliquota_pis, aliquota_cofins, codigo_ncm, unidade, estoque, preco_compra, reducao_base, mva, "
             "margem_lucro, aliquota_ipi, tributacao, controlar_estoque, cfop_interno, combustivel, fracionado) values "
             "(10, 'GASOLINA COMUM', '7890000000011', 5.499, '060', 0, '01', '01', 1.65, 7.6, '27101259', 'LT', 1000, "
             "4, 0, 0, 0, 0, 1, 'S', '5656', 'S', 'S')");
        exec("insert into estoque (id, idempresa, idproduto, quantidade) values (10, 1, 10, 1000)");
        exec("insert into tanques_abastec (id, tanque_numero, id_produto, descricao) values (1, 1, 10, 'TANQUE 1')");
        exec("insert into bombas_abastec (id, descricao, bomba_numero) values (3, 'BOMBA 3', 3)");
        exec("insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador, encerrante, ativo) values "
             "(4, 1, 3, '04', 1000, 'S')");
        // No controller set: the list shows what was read before.
        exec("insert into config_posto (id, concentrador, tipo_cbc) values (1, 0, 0)");
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        telavenda::preparaCaixaSimples(paf, clientes, paineis);
        InstalaPostoNoPedido();
        paf.gPosto = true;
        paf.gAbastCupom = 2;
        dialogs.allowLeftovers();
        TDmPosto posto;
        // The pump's dispense: 10 litres at 5,499 the litre, 54,99 on its display.
        idAbastecimento = posto.RegistraAbastecimentos("4", "17/12/2026", "08:10:00", 1010, 10, 5.499, 54.99, false,
                                                       false, "");
    }
    void TearDown() override
    {
        tela.reset();
        telavenda::liberaCaixaSimples(clientes);
        VendaSATTest::TearDown();
    }
    void abreTela()
    {
        tela = std::make_unique<TFrmEmiCupom>();
        InstalaSATNaTelaVenda(*tela);
        tela->EscolheAbastecimento = [this] { return EscolheAbastecimento(tela.get(), PreparaTelaAbastecimento); };
        tela->setRelogio(&relogio);
        tela->show();
        reativa();
        tela->EdtProduto->setFocus();
    }
    void reativa()
    {
        if (tela && tela->isVisible() && !tela->isActiveWindow()) {
            tela->activateWindow();
            QApplication::setActiveWindow(tela.get());
            EXPECT_TRUE(QTest::qWaitForWindowActive(tela.get(), 2000));
        }
    }
    // Ctrl+Alt+P, and on the dispense list the keys of `lista`.
    void abastecimentos(std::function<void(QWidget *)> lista)
    {
        quandoModal([lista](QWidget *w) {
            EXPECT_EQ(w->objectName(), "FrmCupomAbastecimento");
            lista(w);
            if (w->isVisible()) {
                ADD_FAILURE() << "the dispense list stayed open";
                w->close();
            }
        });
        QTest::keyClick(tela->EdtProduto, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        reativa();
    }
    QString abastecimento()
    {
        return valor(QString("select status_abastec, coalesce(coo_cupom, 0) from abastecimentos where id = %1")
                         .arg(idAbastecimento));
    }

    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TFrmEmiCupom> tela;
    RelogioPasso relogio;
    QStringList paineis;
    int idAbastecimento = 0;
};

} // namespace

TEST_F(AbastecimentoVendaTest, ADispenseIsSoldAsACFeAndFreedAgainByTheCancel)
{
    abreTela();
    ASSERT_GT(idAbastecimento, 0);
    // The list shows the dispense; F4 and Yes hand it to the sale.
    abastecimentos([this](QWidget *w) {
        auto *grade = filho<QTableView>(w, "DBGrid1");
        ASSERT_NE(grade->model(), nullptr);
        EXPECT_EQ(grade->model()->rowCount(), 1);
        EXPECT_EQ(grade->model()->headerData(0, Qt::Horizontal).toString(), "Data");
        EXPECT_EQ(grade->model()->headerData(7, Qt::Horizontal).toString(), "NF");
        dialogs.answerYes();
        grade->setFocus();
        pressiona(w, Qt::Key_F4);
    });
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"Confirma a emissão do cupom deste abastecimento?"});
    EXPECT_EQ(gAbastecimento.ID, idAbastecimento);
    EXPECT_EQ(gAbastecimento.ID_Bico, 4);
    EXPECT_EQ(gAbastecimento.ID_Bomba, 3);
    EXPECT_EQ(gAbastecimento.ID_Tanque, 1);
    // Queued as litres x EAN; the next turn of the queue opens the document and registers it.
    quandoModal([](QWidget *w) {
        EXPECT_EQ(w->objectName(), "FrmIdenticaCliente");
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2);
    });
    relogio.avanca(TFrmEmiCupom::IntervaloFila);
    reativa();
    ASSERT_TRUE(tela->pedidoAberto()) << paineis.join(" / ").toStdString();
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    EXPECT_EQ(valor(QString("select idproduto, quantidade, valor, valor_total, id_abastecimento, id_bico, id_bomba, "
                            "id_tanque, ei, ef from pedido_itens where idpedido = %1").arg(id)),
              QString("10|10|5,499|54,99|%1|4|3|1|1000|1010").arg(idAbastecimento));
    EXPECT_EQ(tela->EdtTotalCupom->text(), "54,99");
    EXPECT_EQ(abastecimento(), "4|0");
    EXPECT_EQ(valor(QString("select abastecimento from pedido where id = %1").arg(id)), "S");
    EXPECT_EQ(gAbastecimento.ID, 0);

    // F4: the closing form, 60,00 cash; the CF-e is authorised and carries the fuel item.
    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "60", FicaAberto::Falha);
    EXPECT_TRUE(valor(QString("select confirmada, modelo from pedido where id = %1").arg(id)).startsWith("S|59"));
    // The SAT's answer as stored: the CF-e in Base64 is its seventh field.
    const QStringList resposta = valor("select arquivo_xml from nfe_xml").split('|');
    ASSERT_GE(resposta.size(), 7);
    const QString xml = QString::fromUtf8(QByteArray::fromBase64(resposta.at(6).toLatin1()));
    EXPECT_TRUE(xml.contains("<xProd>GASOLINA COMUM</xProd>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<qCom>10.0000</qCom>")) << xml.toStdString();
    // A fuel item: the pump's price with its three decimals, truncated, and the pump's amount.
    EXPECT_TRUE(xml.contains("<vUnCom>5.499</vUnCom>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<vProd>54.99</vProd>")) << xml.toStdString();
    EXPECT_EQ(valor(QString("select valor_total from pedido where id = %1").arg(id)), "54,99");
    EXPECT_TRUE(xml.contains("<indRegra>T</indRegra>")) << xml.toStdString();
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 10"), "990");

    // F5 cancels the sale on the SAT; the dispense is open and listed again.
    tela->Libera = [] { return 2; };
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(valor(QString("select cancelado from pedido where id = %1").arg(id)), "S");
    EXPECT_EQ(abastecimento(), "1|0");
    TDmPosto posto;
    ASSERT_TRUE(posto.Dados_Abastecimentos1(0, 0));
    EXPECT_EQ(posto.CdsAbastecimentos1.FieldByName("ID").AsInteger(), idAbastecimento);
}

TEST_F(AbastecimentoVendaTest, TheItemIsChargedThePumpsAmountNotPriceTimesLitresAgain)
{
    // 10,123 L at 5,499 is 55,666377; the pump showed and charged 55,66.
    exec("delete from abastecimentos");
    TDmPosto posto;
    idAbastecimento = posto.RegistraAbastecimentos("4", "17/12/2026", "08:20:00", 1020.123, 10.123, 5.499, 55.66,
                                                   false, false, "");
    abreTela();
    abastecimentos([this](QWidget *w) {
        dialogs.answerYes();
        filho<QTableView>(w, "DBGrid1")->setFocus();
        pressiona(w, Qt::Key_F4);
    });
    quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); });
    relogio.avanca(TFrmEmiCupom::IntervaloFila);
    reativa();
    ASSERT_TRUE(tela->pedidoAberto()) << paineis.join(" / ").toStdString();
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    EXPECT_EQ(valor(QString("select quantidade, valor, valor_total from pedido_itens where idpedido = %1").arg(id)),
              "10,123|5,499|55,66");
    // The item's panel shows what the pump showed, not 5,50 and 10,123 x 5,50.
    EXPECT_EQ(tela->EdtPreco->text(), "5,499");
    EXPECT_EQ(tela->EdtTotalItem->text(), "55,66");
    EXPECT_TRUE(tela->Memo->toPlainText().contains("10,123  LT  5,499  55,66")) << tela->Memo->toPlainText().toStdString();
    EXPECT_EQ(tela->EdtTotalCupom->text(), "55,66");
}

TEST_F(AbastecimentoVendaTest, TheListRefusesABlockedNozzleAndEscLeavesNothingChosen)
{
    abreTela();
    TDmPosto posto;
    posto.AdicionaPerdaBico("04", "S", 5, 1000, 1005);
    abastecimentos([this](QWidget *w) {
        auto *grade = filho<QTableView>(w, "DBGrid1");
        grade->setFocus();
        pressiona(w, Qt::Key_F4);
        EXPECT_EQ(dialogs.texts(), std::vector<QString>{"Existe descontinuidade registrada pra este bico. Verifique!"});
        EXPECT_TRUE(w->isVisible());
        grade->setFocus();
        pressiona(w, Qt::Key_Escape);
    });
    EXPECT_EQ(gAbastecimento.ID, 0);
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(abastecimento(), "1|0");
}

TEST_F(AbastecimentoVendaTest, ADispenseBeyondTheStockIsSoldAndItsLossClearedByASupervisor)
{
    // The pump dispensed 10 litres with 4 in the system stock: a loss of 6 recorded, the stock
    // below zero, the no-negative-stock rule on.
    const QString estoqueNegativo = gEstoqueNegativo;
    gEstoqueNegativo = "N";
    exec("update estoque set quantidade = -6 where idproduto = 10");
    TDmPosto posto;
    posto.GravaPerdaCombustivel("04", 6);
    abreTela();
    abastecimentos([this](QWidget *w) {
        EXPECT_EQ(filho<QLabel>(w, "PnAvisos")->text(),
                  "Há perda de estoque de combustível não liberada: F6 - Perdas de estoque.");
        dialogs.answerYes();
        filho<QTableView>(w, "DBGrid1")->setFocus();
        pressiona(w, Qt::Key_F4);
    });
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"Confirma a emissão do cupom deste abastecimento?"});
    quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); });
    relogio.avanca(TFrmEmiCupom::IntervaloFila);
    reativa();
    ASSERT_TRUE(tela->pedidoAberto()) << paineis.join(" / ").toStdString();
    EXPECT_EQ(tela->EdtTotalCupom->text(), "54,99");
    EXPECT_EQ(abastecimento(), "4|0");

    // F6 on the list: the loss, which a release refused leaves pending and a supervisor clears.
    int liberacoes = 0, liberador = 0;
    tela->EscolheAbastecimento = [&] {
        return EscolheAbastecimento(tela.get(), [&](TFrmCupomAbastecimento &t) {
            PreparaTelaAbastecimento(t);
            t.LiberaPerda = [&] {
                ++liberacoes;
                return liberador;
            };
        });
    };
    abastecimentos([&](QWidget *w) {
        quandoModal(
            [&](QWidget *p) {
                EXPECT_EQ(p->objectName(), "FrmPerdasEstoque");
                auto *grade = filho<QTableView>(p, "DBGrid1");
                ASSERT_EQ(grade->model()->rowCount(), 1);
                QStringList linha;
                for (int c = 1; c < grade->model()->columnCount(); ++c)
                    linha << grade->model()->index(0, c).data().toString().trimmed();
                EXPECT_EQ(linha.join('|').toStdString(),
                          ("Estoque do tanque|" + QDate::currentDate().toString("dd/MM/yyyy") + "|1|04|GASOLINA COMUM|6,000|0").toStdString());
                pressiona(p, Qt::Key_F4);   // refused
                EXPECT_EQ(valor("select resolvido from tanque_perdas"), "N");
                liberador = 7;
                dialogs.answerYes();
                pressiona(p, Qt::Key_F4);
                EXPECT_EQ(grade->model()->rowCount(), 0);
                pressiona(p, Qt::Key_Escape);
            },
            w);
        pressiona(w, Qt::Key_F6);
        EXPECT_EQ(filho<QLabel>(w, "PnAvisos")->text(), "");
        filho<QTableView>(w, "DBGrid1")->setFocus();
        pressiona(w, Qt::Key_Escape);
    });
    EXPECT_EQ(liberacoes, 2);
    EXPECT_EQ(dialogs.texts().back(), "Confirma a liberação da perda de 6,000 L do bico 04?");
    // Cleared, still recorded.
    EXPECT_EQ(valor("select quantidade, resolvido from tanque_perdas"), "6|S");
    gEstoqueNegativo = estoqueNegativo;
}

TEST_F(AbastecimentoVendaTest, ATotaliserGapHoldsItsNozzleUntilASupervisorClearsIt)
{
    // The next dispense started 5 litres past the last reading: the gap holds the nozzle, the
    // dispense that revealed it is parked.
    TDmPosto posto;
    posto.AdicionaPerdaBico("04", "S", 5, 1010, 1015);
    posto.RegistraAbastTemporario("04", "17/12/2026", "08:20:00", 1025, 10, 5.499, 54.99, false, false, "");
    abreTela();
    tela->EscolheAbastecimento = [&] {
        return EscolheAbastecimento(tela.get(), [&](TFrmCupomAbastecimento &t) {
            PreparaTelaAbastecimento(t);
            t.LiberaPerda = [] { return 7; };
        });
    };
    abastecimentos([&](QWidget *w) {
        EXPECT_EQ(filho<QLabel>(w, "PnAvisos")->text(),
                  "Há perda de estoque de combustível não liberada: F6 - Perdas de estoque.");
        auto *grade = filho<QTableView>(w, "DBGrid1");
        grade->setFocus();
        pressiona(w, Qt::Key_F4);
        EXPECT_EQ(dialogs.texts(), std::vector<QString>{"Existe descontinuidade registrada pra este bico. Verifique!"});
        quandoModal(
            [&](QWidget *p) {
                auto *perdas = filho<QTableView>(p, "DBGrid1");
                ASSERT_EQ(perdas->model()->rowCount(), 1);
                QStringList linha;
                for (int c = 1; c < perdas->model()->columnCount(); ++c)
                    linha << perdas->model()->index(0, c).data().toString().trimmed();
                EXPECT_EQ(linha.join('|').toStdString(),
                          ("Descontinuidade do encerrante|" + QDate::currentDate().toString("dd/MM/yyyy") + "|1|04|GASOLINA COMUM|5,000|")
                              .toStdString());
                dialogs.answerYes();
                pressiona(p, Qt::Key_F4);
                EXPECT_EQ(perdas->model()->rowCount(), 0);
                pressiona(p, Qt::Key_Escape);
            },
            w);
        ASSERT_EQ(grade->model()->rowCount(), 1);
        pressiona(w, Qt::Key_F6);
        EXPECT_EQ(dialogs.texts().back(), "Confirma a liberação da descontinuidade de 5,000 L do bico 04?");
        // Released: the parked dispense is in the list with its stock movement, the nozzle's
        // totaliser at its end, and the dispense held before is taken now.
        EXPECT_EQ(grade->model()->rowCount(), 2);
        EXPECT_EQ(valor("select count(*) from abast_pendente"), "0");
        EXPECT_EQ(valor("select encerrante, litros, preco_unit, valor_total, status_abastec from abastecimentos "
                        "where encerrante = 1025"),
                  "1025|10|5,499|54,99|1");
        EXPECT_EQ(valor("select b.encerrante, x.quantidade from bicos_abastec b, estoque x "
                        "where b.id = 4 and x.idproduto = 10"),
                  "1025|980");
        dialogs.answerYes();
        grade->setFocus();
        pressiona(w, Qt::Key_F4);
    });
    EXPECT_EQ(valor("select volume, pendente, trava_abast from bico_perdas"), "5|N|S");
    quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); });
    relogio.avanca(TFrmEmiCupom::IntervaloFila);
    reativa();
    ASSERT_TRUE(tela->pedidoAberto()) << paineis.join(" / ").toStdString();
    EXPECT_EQ(tela->EdtTotalCupom->text(), "54,99");
}

TEST_F(AbastecimentoVendaTest, AHandTypedVolumeThatCannotBeReadRecordsNothing)
{
    TDmPosto posto;
    // A general loss: every nozzle out of communication, typed dispenses allowed.
    posto.GravaPerdaComunicacaoBico(1, QString(), 0);
    posto.AdicionaPerdaBico("04", "N", 1, 1000, 1001);   // a pending discontinuity lets the fuel be chosen
    abreTela();
    abastecimentos([this](QWidget *w) {
        auto *botao = filho<QPushButton>(w, "BtnSemComunicacao");
        EXPECT_TRUE(botao->isVisible());
        // The nozzle list: Enter takes the only fuel; the volume typed is not a number.
        quandoModal(
            [](QWidget *l) {
                EXPECT_EQ(l->objectName(), "FrmProdPosto");
                QTest::keyClick(l->focusWidget() ? l->focusWidget() : l, Qt::Key_Return);
            },
            w);
        dialogs.input("dez");
        botao->click();
        EXPECT_EQ(dialogs.texts().back(), "'dez' não é um volume válido. Nenhum abastecimento foi gravado.");
        EXPECT_EQ(valor("select count(*) from abastecimentos"), "1");
        // A readable one is recorded from the nozzle's last totaliser, at the product's price.
        quandoModal([](QWidget *l) { QTest::keyClick(l->focusWidget() ? l->focusWidget() : l, Qt::Key_Return); }, w);
        dialogs.input("12,5");
        botao->click();
        EXPECT_EQ(valor("select num_bico, litros, encerrante, preco_unit from abastecimentos "
                        "order by id desc"),
                  "04|12,5|1022,5|5,499");
        filho<QTableView>(w, "DBGrid1")->setFocus();
        pressiona(w, Qt::Key_Escape);
    });
}

// Mode 0: the dispense is an item of a fiscal-printer coupon; the program goes away with the
// coupon open and the sale screen opens again. A coupon still taking items brings its order back
// with the dispense in it; a coupon left in its payments is cancelled with its order, and the
// dispense can be sold again.
class AbastecimentoECFTest : public AbastecimentoVendaTest
{
protected:
    void SetUp() override
    {
        AbastecimentoVendaTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        m.vuri->VURiECF1.setFabricaDriver(TVURiECFModelo::ecfBematech, [this](TVURiECF &c) {
            auto d = std::make_unique<RecordingECFDriver>(&c);
            drv = d.get();
            d->Respostas["GetNumSerie"] = QStringLiteral("BE0001");
            d->Respostas["GetGrandeTotal"] = 1000.0;
            d->Respostas["GetDataHora"] = QDateTime::currentDateTime();
            for (const char *n : {"GetNumCDC", "GetNumGNF", "GetNumGRG", "GetNumCRZ", "GetNumCRO"})
                d->Respostas[n] = QStringLiteral("0");
            d->tabelaAliquotas().New()->Indice = "01";
            auto *f = d->tabelaFormasPagamento().New();
            f->Indice = "01";
            f->Descricao = "DINHEIRO";
            // The coupon's state and number follow the commands.
            d->AoChamar = [this](const RecordingECFDriver::Chamada &ch) {
                if (ch.nome == "AbreCupom") {
                    ++coo;
                    estado = TVURiECFEstado::estVenda;
                } else if (ch.nome == "CancelaCupom" || ch.nome == "FechaCupom") {
                    estado = TVURiECFEstado::estLivre;
                }
                publica();
            };
            publica();
            return d;
        });
        paf.gCaixa = "001";
        paf.gModeloECF = int(TVURiECFModelo::ecfBematech);
        paf.gPortaECF = "COM7";
        paf.gMascaraDec = "#,##0.00";
        paf.AjustaMascaras();
        paf.gDINHEIRO = "01";
        paf.GravaArqINI("BE0001", "1000,00", QString(), paf.gModeloECF);
        // The nozzle map of the settings file, which the printer's checks compare with the tables,
        // as the set-up tool writes it.
        ASSERT_EQ(GravaArquivoConfigPosto(*gConexaoBD, paf.ArquivoINI()), 1);
        gModoDocumento = 0;
    }
    void TearDown() override
    {
        tela.reset();
        IniFile(TFuncoesPAF::ArquivoINI()).EraseSection("POSTO");
        if (gCdsMapaBicos && gCdsMapaBicos->Active())
            gCdsMapaBicos->EmptyDataSet();
        gModoDocumento = 2;
        AbastecimentoVendaTest::TearDown();
    }
    void publica()
    {
        drv->Respostas["GetEstado"] = int(estado);
        drv->Respostas["GetNumCupom"] = QString("%1").arg(coo, 6, 10, QLatin1Char('0'));
        drv->Respostas["GetNumCCF"] = QString("%1").arg(coo, 6, 10, QLatin1Char('0'));
    }
    // Ctrl+Alt+P, F4 and Yes on the list: the coupon opens on the printer with the dispense.
    int vendeNoECF()
    {
        abastecimentos([this](QWidget *w) {
            dialogs.answerYes();
            filho<QTableView>(w, "DBGrid1")->setFocus();
            pressiona(w, Qt::Key_F4);
        });
        quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); });
        relogio.avanca(TFrmEmiCupom::IntervaloFila);
        reativa();
        if (!tela->pedidoAberto()) {
            ADD_FAILURE() << "no coupon: " << QStringList(dialogs.texts().begin(), dialogs.texts().end()).join(" / ").toStdString()
                          << " | " << paineis.join(" / ").toStdString();
            return 0;
        }
        return m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    }
    // The program goes away with the coupon as it is; the screen opens again.
    void reabre()
    {
        tela.reset();
        m.norvik->Dados_Pedido(0, 0);
        dialogs.clear();
        abreTela();
    }

    RecordingECFDriver *drv = nullptr;
    int coo = 300;
    TVURiECFEstado estado = TVURiECFEstado::estLivre;
};

TEST_F(AbastecimentoECFTest, ACouponStillTakingItemsComesBackWithItsDispense)
{
    abreTela();
    const int id = vendeNoECF();
    ASSERT_GT(id, 0);
    EXPECT_EQ(estado, TVURiECFEstado::estVenda);
    EXPECT_EQ(abastecimento(), "4|301");
    reabre();
    ASSERT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(m.norvik->CdsPedidos.FieldByName("ID").AsInteger(), id);
    EXPECT_EQ(valor(QString("select p.cancelado, i.id_abastecimento from pedido p join pedido_itens i on i.idpedido = p.id "
                            "where p.id = %1").arg(id)),
              QString("N|%1").arg(idAbastecimento));
    EXPECT_EQ(abastecimento(), "4|301");
}

TEST_F(AbastecimentoECFTest, ACouponLeftInItsPaymentsIsCancelledAndItsDispenseIsFreeAgain)
{
    abreTela();
    const int id = vendeNoECF();
    ASSERT_GT(id, 0);
    // The subtotal went to the printer; then the program went away.
    estado = TVURiECFEstado::estPagamento;
    publica();
    reabre();
    EXPECT_EQ(estado, TVURiECFEstado::estLivre);
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(valor(QString("select cancelado from pedido where id = %1").arg(id)), "S");
    EXPECT_EQ(abastecimento(), "1|0");
    TDmPosto posto;
    ASSERT_TRUE(posto.Dados_Abastecimentos1(0, 0));
    EXPECT_EQ(posto.CdsAbastecimentos1.FieldByName("ID").AsInteger(), idAbastecimento);
}
