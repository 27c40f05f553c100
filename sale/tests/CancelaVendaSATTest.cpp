// F5 in mode 2 without an open order: this register's last CF-e sale cancelled on the SAT
// emulator from the order's key and stored answer, after a restart of the program; only the
// device's 7000 marks the order cancelled and undoes its stock, receivables and cash.
#include "VendaSATFixture.h"

#include "sale/FrmEmiCupom.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

using namespace vendasat;

namespace {
QStringList estado(int id)
{
    return {valor(QString("select cancelado, coalesce(idusuariocanc, 0) from pedido where id = %1").arg(id)),
            linhas("select idproduto, quantidade from estoque order by idproduto").join(","),
            linhas("select valor_conta from contas order by serie").join(","),
            linhas("select id_caixa, dc, valor, idpedido from caixa_mov order by id").join(",")};
}
} // namespace

TEST_F(VendaSATTest, F5AfterARestartCancelsThisRegistersLastSaleOnlyOn7000)
{
    const int id = m.pedido({{1, 1}, {2, 2}, {3, 4}});
    ASSERT_GT(id, 0);
    m.fecha(id, 2.00, {{2, 3, 20.00, 0, nullptr}, {1, 0, 13.00, 5.00, nullptr}});
    ASSERT_TRUE(m.sat->EmiteVendaSAT(id).Gravado);
    const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
    // The program starts again: nothing of the sale is left in the components.
    m.destroi();
    m.cria();
    const QStringList vendida{"N|0", "1|99,2|98,3|96", "10,10", QString("7|C|8|%1").arg(id)};
    ASSERT_EQ(estado(id), vendida);

    TFrmEmiCupom tela;
    tela.DmSAT = m.sat.get();
    tela.Libera = [] { return 2; };
    tela.show();
    tela.activateWindow();
    QApplication::setActiveWindow(&tela);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela, 2000));
    tela.EdtProduto->setFocus();

    // Answered No: nothing.
    dialogs.clear();
    dialogs.answerNo();
    QTest::keyClick(tela.EdtProduto, Qt::Key_F5);
    EXPECT_EQ(estado(id), vendida);

    // A settled receivable refuses it before the device is asked.
    exec("update contas set data_quit = current_timestamp, valor_quitato = 10 where serie = 1");
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela.EdtProduto, Qt::Key_F5);
    ASSERT_EQ(dialogs.count(), 2);
    EXPECT_EQ(dialogs.texts()[1], "Esta venda possui contas a receber já quitadas e não pode ser cancelada!");
    EXPECT_FALSE(chamada().startsWith("CancelarUltimaVenda")) << chamada().toStdString();
    EXPECT_EQ(estado(id), vendida);
    exec("update contas set data_quit = null, valor_quitato = 0");

    // The device refuses: its message, nothing changed.
    configurar("codigo.CancelarUltimaVenda", "7007");
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela.EdtProduto, Qt::Key_F5);
    EXPECT_TRUE(chamada().contains("CFe" + chave)) << chamada().toStdString();
    ASSERT_EQ(dialogs.count(), 2);
    EXPECT_TRUE(dialogs.texts()[1].contains("7007")) << dialogs.texts()[1].toStdString();
    EXPECT_EQ(estado(id), vendida);
    configurar("codigo.CancelarUltimaVenda", nullptr);

    // 7000: cancelled by the releasing user, stock back, receivables gone, a debit of the cash.
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela.EdtProduto, Qt::Key_F5);
    // Asked naming the sale, and its result told.
    ASSERT_EQ(dialogs.count(), 2) << dialogs.last().text.toStdString();
    EXPECT_EQ(dialogs.texts()[0], "Confirma o cancelamento da ultima venda?\r\nCF-e " + chave.mid(31, 6) + " - valor R$ 28,00");
    EXPECT_EQ(dialogs.texts()[1], "CF-e " + chave.mid(31, 6) + " cancelado. Valor R$ 28,00");
    EXPECT_TRUE(chamada().contains("CFe" + chave)) << chamada().toStdString();
    EXPECT_EQ(estado(id), (QStringList{"S|2", "1|100,2|100,3|100", "",
                                       QString("7|C|8|%1,7|D|8|%1").arg(id)}));
    EXPECT_EQ(tela.PnInforma->text(), "Caixa Livre");

    // Once only: said before anything is asked.
    dialogs.clear();
    QTest::keyClick(tela.EdtProduto, Qt::Key_F5);
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{"A última venda já esta cancelada."}));
}

// The device accepts the cancellation (7000) and the reversal cannot be recorded (the cash
// movement's id is taken): the answer is kept with the order, the sale stays as it was, and the
// reversal is finished once, without asking the device again: by a second F5, or by the pending
// check at the next opening of the screen.
TEST_F(VendaSATTest, A7000WhoseReversalFailedIsFinishedWithoutASecondDeviceCall)
{
    const struct
    {
        const char *caminho;
        bool novoF5;
    } casos[] = {{"a second F5", true}, {"the next opening", false}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caminho);
        exec("update estoque set quantidade = 100");
        const int id = m.pedido({{1, 1}, {2, 2}, {3, 4}});
        ASSERT_GT(id, 0);
        m.fecha(id, 2.00, {{2, 3, 20.00, 0, nullptr}, {1, 0, 13.00, 5.00, nullptr}});
        ASSERT_TRUE(m.sat->EmiteVendaSAT(id).Gravado);
        const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
        const QString venda = valor(QString("select max(id) from caixa_mov where idpedido = %1").arg(id));
        const QStringList vendida{"N|0", "1|99,2|98,3|96", "10,10", QString("7|C|8|%1").arg(id)};
        auto deste = [&] {
            return QStringList{valor(QString("select cancelado, coalesce(idusuariocanc, 0) from pedido where id = %1").arg(id)),
                               linhas("select idproduto, quantidade from estoque order by idproduto").join(","),
                               linhas(QString("select valor_conta from contas where idpedido = %1 order by serie").arg(id))
                                   .join(","),
                               linhas(QString("select id_caixa, dc, valor, idpedido from caixa_mov where idpedido = %1 "
                                              "order by id").arg(id))
                                   .join(",")};
        };
        ASSERT_EQ(deste(), vendida);

        auto tela = std::make_unique<TFrmEmiCupom>();
        tela->DmSAT = m.sat.get();
        tela->Libera = [] { return 2; };
        tela->show();
        tela->activateWindow();
        QApplication::setActiveWindow(tela.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(tela.get(), 2000));
        tela->EdtProduto->setFocus();

        exec("set generator caixa_mov_id to " + QString::number(venda.toInt() - 1));
        dialogs.clear();
        dialogs.answerYes();
        QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
        const QString cancelamento = chamada();
        ASSERT_TRUE(cancelamento.startsWith("CancelarUltimaVenda")) << cancelamento.toStdString();
        ASSERT_EQ(dialogs.count(), 2);
        EXPECT_TRUE(dialogs.texts()[1].contains("cancelada no SAT")) << dialogs.texts()[1].toStdString();
        // Nothing reversed; the device's answer and the releasing user kept with the order.
        EXPECT_EQ(deste(), (QStringList{"N|2"} + vendida.mid(1)));
        EXPECT_TRUE(valor(QString("select arquivo_xml from nfe_xml where chave_nfe = 'CFeCanc%1'").arg(chave))
                        .startsWith(QString::number(m.vuri->VURiSAT1.Resposta().numeroSessao) + "|07000|"));
        exec("set generator caixa_mov_id to " + QString::number(venda.toInt() + 100));

        dialogs.clear();
        if (c.novoF5) {
            dialogs.answerYes();
            QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
            ASSERT_EQ(dialogs.count(), 2);
            EXPECT_TRUE(dialogs.texts()[0].startsWith("Confirma o cancelamento da ultima venda?\r\nCF-e "));
            EXPECT_TRUE(dialogs.texts()[1].endsWith(" cancelado. Valor R$ 28,00")) << dialogs.texts()[1].toStdString();
        } else {
            tela.reset();
            tela = std::make_unique<TFrmEmiCupom>();
            InstalaSATNaTelaVenda(*tela);
            tela->show();
            ASSERT_EQ(dialogs.count(), 1);
            EXPECT_TRUE(dialogs.texts()[0].contains("foi concluído")) << dialogs.texts()[0].toStdString();
        }
        EXPECT_EQ(chamada(), cancelamento);
        EXPECT_EQ(deste(), (QStringList{"S|2", "1|100,2|100,3|100", "",
                                        QString("7|C|8|%1,7|D|8|%1").arg(id)}));
        // Once: neither road does it again.
        dialogs.clear();
        m.sat->VerificaPendentesSAT();
        EXPECT_EQ(deste().front(), "S|2");
        EXPECT_EQ(valor(QString("select count(*) from caixa_mov where idpedido = %1").arg(id)), "2");
    }
}
