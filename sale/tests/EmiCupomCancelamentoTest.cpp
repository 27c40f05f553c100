// Cancelling items and open orders, the manual-note coupon, the fiscal-menu shortcut outside
// mode 0, the order list and the TEF sale of the sale screen, driven by keys.
#include "VendaFixture.h"
#include "RelogioTEFTeste.h"

#include "paf/TefCliente.h"
#include "platform/DeviceTransport.h"
#include "sale/PagamentosCartao.h"
#include "testing/TefGerenciadorFalso.h"

#include <QDir>
#include <algorithm>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

using namespace vendatest;

// Presses keys on the sale screen and compares the boxes recorded in dlg, the screen's widgets and
// the order's rows read back by SQL. Answers to boxes are queued in dlg before the key, because
// the key press returns only when the whole dialogue is over. libera() replaces the release
// callback of the current screen, so it comes after abreTela() and again for each new screen;
// liberaComo then sets its answer. The two TEF tests connect a scripted payment manager and a test
// clock to the global PAFECF object, and detach the clock before those local objects end.
class CancelamentoTest : public VendaTest
{
protected:
    // The four burden columns joined by bars, in the order total, federal, state, municipal. With
    // no matching row, value(0) gives an empty string, so a comparison fails instead of reading
    // past the list.
    QString carga()
    {
        return linhas(QString("select valor_carga_trib, val_carga_fed, val_carga_est, val_carga_mun from pedido "
                              "where id = %1").arg(idPedido()))
            .value(0);
    }
    QString item(int n)
    {
        return linhas(QString("select cancelado from pedido_itens where idpedido = %1 and num_item = %2")
                          .arg(idPedido())
                          .arg(n))
            .value(0);
    }
    // Counts calls of the release callback, which lets a test tell a refusal made before the
    // release from one made after it.
    int liberacoes = 0;
    // What the callback answers: 0 refuses. The F5 test expects the default, 2, in idusuariocanc
    // of the cancelled order.
    int liberaComo = 2;
    void libera()
    {
        // The lambda captures the fixture, not the value, so a change of liberaComo after libera()
        // counts from the next key on.
        tela->Libera = [this] {
            ++liberacoes;
            return liberaComo;
        };
    }
};

TEST_F(CancelamentoTest, F6CancelsAnItemOnceAndTakesItsBurdenOffOnce)
{
    abreTela();
    libera();
    vendaAberta();
    digita("3x4711");
    umItem();
    // 2,50 and 7,50 at 10 % federal, 5 % state and 1 % municipal.
    ASSERT_EQ(carga(), "1.000|1.000|0.500|0.100");

    // Not released: nothing asked, nothing changed.
    liberaComo = 0;
    QTest::keyClick(tela->EdtProduto, Qt::Key_F6);
    // No box at all shows that the release comes before the question for the item number.
    EXPECT_TRUE(dlg.texts().empty());
    liberaComo = 2;

    struct Caso
    {
        const char *digitado;
        const char *caixa;   // nullptr: cancelled without a box
        const char *carga;
        const char *item2;
    } casos[] = {
        {"7", "Numero do Item inválido!", "1.000|1.000|0.500|0.100", "N"},
        {"x", "Numero do Item inválido!", "1.000|1.000|0.500|0.100", "N"},
        {"2", nullptr, "0.250|0.250|0.125|0.025", "S"},
        {"2", "O item 002 já está cancelado!", "0.250|0.250|0.125|0.025", "S"},
    };
    // The cases share one order and depend on their sequence: the third cancels item 2 and the
    // fourth needs it already cancelled. After the third only the 2,50 of item 1 bears tax: 10 %
    // is 0.250, 5 % is 0.125 and 1 % is 0.025. A second deduction would show in the fourth.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.digitado);
        dlg.clear();
        dlg.input(QString::fromUtf8(c.digitado));
        QTest::keyClick(tela->EdtProduto, Qt::Key_F6);
        // The prompt for the number is recorded in dlg too, so it comes first in every case and
        // the refusal, if there is one, second.
        std::vector<QString> esperado{"Numero do Item"};
        if (c.caixa)
            esperado.push_back(QString::fromUtf8(c.caixa));
        EXPECT_EQ(dlg.texts(), esperado);
        EXPECT_EQ(carga(), c.carga);
        EXPECT_EQ(item(2), c.item2);
        EXPECT_EQ(item(1), "N");
        EXPECT_TRUE(tela->ActCancelarItem->isEnabled());
    }
    // "2" was entered twice, yet the coupon has one cancellation line, and it is the last: the
    // refused repeat writes nothing.
    EXPECT_EQ(tela->Memo->toPlainText().count("Item cancelado: 002"), 1);
    EXPECT_TRUE(tela->Memo->toPlainText().endsWith("Item cancelado: 002"));
    // The cancelled item leaves the total.
    EXPECT_EQ(tela->EdtTotalCupom->text(), "2,50");
}

TEST_F(CancelamentoTest, F6WithoutAnOrderOrWithItemsQueued)
{
    abreTela();
    libera();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F6);
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"Não há documento em aberto no ECF!"});
    // The release was asked for although no order is open, so it comes before the check for an
    // open document. The count must stay at 1 in the queued case below.
    EXPECT_EQ(liberacoes, 1);
    // Queued codes: the panel before any release.
    tela->enfileira("4711", false);
    QTest::keyClick(tela->EdtProduto, Qt::Key_F6);
    EXPECT_EQ(paineis, std::vector<QString>{"Aguarde o registro de todos os itens!"});
    EXPECT_EQ(liberacoes, 1);
    tela->esvaziaFila();
}

TEST_F(CancelamentoTest, F5CancelsTheOpenOrderInModesTwoAndThree)
{
    for (int modo : {2, 3}) {
        SCOPED_TRACE(modo);
        gModoDocumento = modo;
        abreTela();
        libera();
        vendaAberta();
        // Read while the order is still open; the row is looked up by this id after F5 has closed
        // it on the screen.
        const int id = idPedido();
        dlg.clear();
        dlg.answerYes();
        QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
        // Asked first, naming the order.
        ASSERT_EQ(dlg.texts().size(), 1u);
        // Only the start is compared, as the order's value follows the text.
        EXPECT_TRUE(dlg.texts()[0].startsWith(QString("Confirma o Cancelamento do documento?\r\nPedido %1 - valor R$ ")
                                                  .arg(id)))
            << dlg.texts()[0].toStdString();
        EXPECT_EQ(linhas(QString("select cancelado, idusuariocanc from pedido where id = %1").arg(id)),
                  QStringList{"S|2"});
        EXPECT_FALSE(tela->pedidoAberto());
        EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
        EXPECT_TRUE(tela->Memo->toPlainText().isEmpty());
        EXPECT_EQ(tela->EdtTotalCupom->text(), "0,00");
        EXPECT_EQ(gModoDocumento, modo);
        // Destroys the screen so that the next mode starts with a new one; the rows of this pass
        // stay in the database, hence the queries by id.
        tela.reset();
    }
    // Not released: the order stays open.
    gModoDocumento = 3;
    abreTela();
    libera();
    liberaComo = 0;
    vendaAberta();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    EXPECT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(linhas(QString("select cancelado from pedido where id = %1").arg(idPedido())), QStringList{"N"});
}

TEST_F(CancelamentoTest, ManualNoteIsCheckedBeforeTheDocumentOpens)
{
    abreTela();
    struct Caso
    {
        const char *nota;
        const char *caixa;
    } recusas[] = {
        {"", "É necessário informar um numero!"},
        {"A-B", "O número informado não é valido. Verifique!"},
    };
    for (const Caso &c : recusas) {
        SCOPED_TRACE(c.nota);
        dlg.clear();
        dlg.input(QString::fromUtf8(c.nota));
        QTest::keyClick(tela->EdtProduto, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
        // Exactly two texts: the prompt and the refusal. The customer identification is not
        // reached with a bad number.
        EXPECT_EQ(dlg.texts(), (std::vector<QString>{"Nº da Nota:", QString::fromUtf8(c.caixa)}));
        EXPECT_FALSE(tela->pedidoAberto());
        EXPECT_TRUE(tela->sNotaManual.isEmpty());
    }
    // Cancelled: nothing.
    dlg.clear();
    dlg.cancelInput();
    QTest::keyClick(tela->EdtProduto, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(tela->pedidoAberto());
    // Accepted as typed: the document opens with it.
    dlg.clear();
    dlg.input("45/6");
    // Arranged before the key, since the identification opens while the key press is still being
    // handled.
    confirmaIdentificacao();
    QTest::keyClick(tela->EdtProduto, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    reativa();
    ASSERT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(linhas(QString("select numero_doc, notamanual from pedido where id = %1").arg(idPedido())),
              QStringList{"45/6|S"});
    // The same note again is a used one.
    dlg.clear();
    dlg.input("45/6");
    QTest::keyClick(tela->EdtProduto, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(dlg.texts(), (std::vector<QString>{"Nº da Nota:", "O nota informada já esta emitida. Verifique!"}));
    // The first note's order is still the only row, so the repeated number was refused before a
    // second order was written.
    EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"1"});
}

TEST_F(CancelamentoTest, FiscalMenuKeyOutsideModeZeroAnswersAndBlocksNothing)
{
    gModoDocumento = 2;
    abreTela();
    // No fiscal printer, so no printer state: the key still says why no menu opens.
    QTest::keyClick(tela->EdtProduto, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(DmNorvik->PAFECF->sControleECFAtivo, 0);
    EXPECT_EQ(dlg.texts(),
              std::vector<QString>{"A função \"Menu Fiscal\" ainda não está disponível nesta versão."});
    dlg.clear();
    vendaAberta();
    EXPECT_EQ(itens().size(), 1);
}

TEST_F(CancelamentoTest, F1ClosesTheOpenOrderAsAReceiptAndKeepsTheMode)
{
    gModoDocumento = 2;
    abreTela();
    std::vector<int> modos;
    // Stands in for the closing and notes the mode in force at that moment. It closes nothing, so
    // the order stays open for the F4 further down.
    tela->OnFechamentoCupom = [&] { modos.push_back(gModoDocumento); };
    QTest::keyClick(tela->EdtProduto, Qt::Key_F1);
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"Não há registro para o fechamento!"});
    EXPECT_TRUE(modos.empty());
    EXPECT_EQ(gModoDocumento, 2);
    vendaAberta();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F1);
    // F1 switches to mode 3 just for the closing; the mode read after the key is 2 again.
    EXPECT_EQ(modos, std::vector<int>{3});
    EXPECT_EQ(gModoDocumento, 2);
    // The next closing is the mode's own.
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    EXPECT_EQ(modos, (std::vector<int>{3, 2}));
}

namespace {
// The receipt printer: records what it gets, whether input was held meanwhile, and tries to type
// in the sale screen's entry field while it prints.
struct CupomTeste : TefSaidaCupom
{
    // A reference to the caller's list, which must outlive each printer made with it; that way the
    // output of several attempts gathers in one place.
    QStringList &saida;
    bool falha;
    std::function<void()> durante;
    CupomTeste(QStringList &s, bool f, std::function<void()> d) : saida(s), falha(f), durante(std::move(d)) {}
    void OpenDoc(const QString &) override
    {
        // Runs before the failure is thrown, so the held input is also recorded for an attempt
        // that does not print.
        if (durante)
            durante();
        if (falha)
            throw EDeviceError(QStringLiteral("impressora ausente"));
        saida << QStringLiteral("<ABRE>");
    }
    void SendData(const QString &t) override { saida << t; }
    void CloseDoc() override { saida << QStringLiteral("<FECHA>"); }
};
} // namespace

TEST_F(CancelamentoTest, TEFSaleSendsThePaymentRowAndTheCoupon)
{
    QTemporaryDir tmp;
    const QString raiz = tmp.path() + "/tef/";
    TefGerenciadorFalso gp(raiz);
    RelogioTEFTeste relogioTEF;
    relogioTEF.gp = &gp;
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    paf.RelogioTEF = &relogioTEF;
    // Gives the path in Windows form: /tmp/x/tef/ becomes C:\tmp\x\tef\, with the closing
    // separator kept.
    paf.gPathTEF = QStringLiteral("C:") + QString(raiz).replace(QLatin1Char('/'), QLatin1Char('\\'));
    paf.ArqTemp = tmp.path() + "/INTPOS.001";
    paf.gCartoes = 4;
    paf.CarregarDadosPathTEF();
    abreTela();
    vendaAberta();
    // The hook is there once the screen exists, and the end of the test checks that it goes away
    // with the screen.
    ASSERT_TRUE(gTEFVenda.ExecutaVendaTEF);
    const int id = idPedido();
    exec(QString("update pedido set coo = 42 where id = %1").arg(id));
    exec(QString("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, troco, tipo_documento, "
                 "descricao, confirmado, vincular) values (1, %1, 4, 12.50, 0, 2, 'CARTAO', 'N', 'S')")
             .arg(id));
    // The order number and the payment row were written by plain SQL, so the data sets are loaded
    // again before the sale uses them.
    DmNorvik->Dados_Pedido(id, 0);
    DmNorvik->Dados_PedidoFP(id, false);
    gp.roteiro({QStringLiteral("aprova nsu=555")});
    EXPECT_TRUE(gTEFVenda.ExecutaVendaTEF(2, 1));
    const auto crt = gp.recebidas({QStringLiteral("CRT")});
    ASSERT_EQ(crt.size(), 1);
    // The amount travels in cents without a separator, 12.50 as 1250, and the order's coo is
    // filled to six digits, 42 as 000042.
    EXPECT_TRUE(crt[0].linhas.contains("003-000 = 1250")) << crt[0].bytes.constData();
    EXPECT_TRUE(crt[0].linhas.contains("002-000 = 000042")) << crt[0].bytes.constData();
    EXPECT_EQ(paf.gNSU, "555");

    // Its receipt: input held while it prints (kind 0), released on each path; a printer that
    // fails asked again, and given up leaves the transaction unconfirmed.
    QStringList cupom;
    bool falha = true;
    std::vector<bool> retido;
    paf.ImpressoraCupomTEF = [&] {
        // falha is read when a printer is made and copied into it, so a later change affects only
        // printers made after it.
        return std::make_unique<CupomTeste>(cupom, falha, [&] {
            retido.push_back(QApplication::overrideCursor() != nullptr);
            QTest::keyClicks(tela->EdtProduto, "9");
        });
    };
    dlg.clear();
    dlg.answerNo();
    EXPECT_FALSE(tela->ImprimeComprovanteTEF("CARTAO", "", 1, 12.50));
    EXPECT_EQ(dlg.texts().back(), "Impressora não responde. Tentar novamente?");
    EXPECT_TRUE(gp.recebidas({QStringLiteral("CNF")}).isEmpty());
    dlg.clear();
    dlg.answerYes();
    EXPECT_FALSE(retido.empty());
    falha = false;
    // Asked again after a first failure, then printed and confirmed.
    int aberturas = 0;
    paf.ImpressoraCupomTEF = [&] {
        // Only the first printer made fails. The Yes queued above answers the retry question, and
        // the retry gets a new printer, for which aberturas is already 1.
        return std::make_unique<CupomTeste>(cupom, aberturas++ == 0, [&] {
            retido.push_back(QApplication::overrideCursor() != nullptr);
            QTest::keyClicks(tela->EdtProduto, "9");
        });
    };
    EXPECT_TRUE(tela->ImprimeComprovanteTEF("CARTAO", "", 1, 12.50));
    EXPECT_TRUE(cupom.contains("<ABRE>"));
    EXPECT_EQ(gp.recebidas({QStringLiteral("CNF")}).size(), 1);
    EXPECT_TRUE(std::all_of(retido.begin(), retido.end(), [](bool b) { return b; }));
    // The "9" typed during each attempt was dropped, not kept for later. The same key typed after
    // the printing does arrive, so the hold has ended.
    EXPECT_EQ(tela->EdtProduto->text(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::keyClicks(tela->EdtProduto, "9");
    EXPECT_EQ(tela->EdtProduto->text(), "9");
    tela->EdtProduto->clear();
    // The factory refers to locals of this test, so it is removed before they go out of scope.
    paf.ImpressoraCupomTEF = nullptr;
    // A refusal deletes the transaction's files and shows the manager's text.
    gp.roteiro({QStringLiteral("recusa msg=CARTAO_BLOQUEADO")});
    dlg.clear();
    EXPECT_FALSE(tela->ExecutaVendaTEF(2, 2));
    // The underscore in the script stands for a space in the text the manager sends.
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"CARTAO BLOQUEADO"});
    paf.RelogioTEF = nullptr;
    tela.reset();
    EXPECT_FALSE(gTEFVenda.ExecutaVendaTEF);
}

TEST_F(CancelamentoTest, F9ApprovedWithNothingToPrintShowsOnlyTheManagersText)
{
    QTemporaryDir tmp;
    const QString raiz = tmp.path() + "/tef/";
    TefGerenciadorFalso gp(raiz);
    RelogioTEFTeste relogioTEF;
    relogioTEF.gp = &gp;
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    paf.RelogioTEF = &relogioTEF;
    paf.gPathTEF = QStringLiteral("C:") + QString(raiz).replace(QLatin1Char('/'), QLatin1Char('\\'));
    paf.ArqTemp = tmp.path() + "/INTPOS.001";
    paf.CarregarDadosPathTEF();
    abreTela();
    gp.roteiro({QStringLiteral("aprova linhas=0")});
    QTest::keyClick(tela->EdtProduto, Qt::Key_F9);
    EXPECT_EQ(gp.recebidas({QStringLiteral("ADM")}).size(), 1);
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"TRANSACAO APROVADA"});
    // Kept as a base instead of being judged: recebidas() counts from the start of the test, so
    // the refusal must leave this number unchanged while the ADM requests rise from 1 to 2.
    const int confirmacoes = gp.recebidas({QStringLiteral("CNF")}).size();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Refused: the manager's text, nothing confirmed.
    dlg.clear();
    gp.roteiro({QStringLiteral("recusa msg=OPERACAO_CANCELADA")});
    QTest::keyClick(tela->EdtProduto, Qt::Key_F9);
    EXPECT_EQ(gp.recebidas({QStringLiteral("ADM")}).size(), 2);
    EXPECT_EQ(gp.recebidas({QStringLiteral("CNF")}).size(), confirmacoes);
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"OPERACAO CANCELADA"});
    // The clock is a local object, so the global one must not keep pointing to it after the test.
    paf.RelogioTEF = nullptr;
}
