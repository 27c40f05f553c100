// The pharmacy-benefit coupon and the prepaid recharge by keys on the sale screen of mode 2:
// the fake PBM program behind the authorisation and the confirmation, the fake TEF manager
// behind the recharge, the SAT emulator behind the CF-e.
#include "ImpressoraECFFalsa.h"
#include "CaixaSimples.h"
#include "TelaVendaTeclado.h"
#include "VendaSATFixture.h"

#include "app/LibraryForms.h"
#include "data/DmClientes.h"
#include "paf/ImpressoraSimulada.h"
#include "paf/PBMVidaLink.h"
#include "paf/TefCliente.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmMensageemProd.h"
#include "sale/FrmRecargaPre.h"
#include "sale/PagamentosCartao.h"
#include "testing/PBMVidaLinkFalso.h"
#include "testing/TefGerenciadorFalso.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

using namespace vendasat;
using namespace telavenda;

namespace {

// One clock for both outside programs: each pause lets them look at their folders.
struct RelogioFalsos : Tef::Relogio
{
    // Milliseconds of pretended time. It moves only in pausa, and the tests set it back to 0
    // before a case whose waiting time they measure.
    qint64 decorrido = 0;
    PBMVidaLinkFalso *pbm = nullptr;
    TefGerenciadorFalso *gp = nullptr;
    // A fixed start plus the elapsed milliseconds, so after pausa(1500) the clock reads
    // 10:00:01.500 however long the test really took.
    QDateTime agora() override { return QDateTime(QDate(2026, 12, 17), QTime(10, 0)).addMSecs(decorrido); }
    // Nothing sleeps here: the pause adds to the counter and gives the fakes their turn at once.
    // Code that waits for an answer file therefore meets it, or runs into its timeout, without
    // real waiting.
    void pausa(int ms) override
    {
        decorrido += ms;
        if (pbm)
            pbm->passo(decorrido);
        // The TEF fake may take several steps in one pause, as long as passo reports that it did
        // something. The limit of ten keeps a fake that always reports work from holding the pause
        // forever.
        for (int i = 0; gp && i < 10 && gp->passo(decorrido); ++i) {
        }
    }
};

// Stands in for the printer of the TEF slip. What is sent goes to a list that belongs to the
// fixture, with markers for the opening and the closing, so the text can still be read after this
// object is gone.
struct SlipFalso : TefSaidaCupom
{
    // A reference, so the list must outlive the slip; the fixture's own list does.
    QStringList &saida;
    bool falha = false;
    std::function<void()> aoAbrir;
    explicit SlipFalso(QStringList &s) : saida(s) {}
    void OpenDoc(const QString &) override
    {
        // The hook runs before the failure and before the marker, so a test can look at the
        // database and the TEF folders at the moment when printing begins.
        if (aoAbrir)
            aoAbrir();
        // Thrown before the marker is added: a printer that fails to open leaves no trace in the
        // list.
        if (falha)
            throw Exception(QStringLiteral("Impressora sem papel"));
        saida << QStringLiteral("<ABRE>");
    }
    void SendData(const QString &t) override { saida << t; }
    void CloseDoc() override { saida << QStringLiteral("<FECHA>"); }
};

// Presses a button by the keyboard, as an operator would: focus first, then Space. Without such a
// button it does nothing, so a wrong name shows up only in the expectations that follow.
void clica(QWidget *form, const char *botao)
{
    auto *b = filho<QPushButton>(form, botao);
    if (!b)
        return;
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
}

} // namespace

// Fixture that places the sale screen between the two fake outside programs. The fakes, the clock
// and the printer hooks are handed to long-lived program objects as raw pointers or callbacks into
// this fixture, so whatever SetUp installs there TearDown has to take out again.
class VidaLinkRecargaTest : public VendaSATTest
{
protected:
    void SetUp() override
    {
        VendaSATTest::SetUp();
        // The base may have skipped or failed before the program's objects exist, and the lines
        // below dereference m.norvik.
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("update produtos set tributacao = 1 where aliquota_icms = 0");
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        telavenda::preparaCaixaSimples(paf, clientes, paineis);
        paf.sTipoTef = 1;
        dialogs.allowLeftovers();

        // The PBM program's folders, as the settings file names them.
        paf.gVLEnvio = tmp.path() + "/PDV01/ENVIO";
        paf.gVLResposta = tmp.path() + "/PDV01/RESPOSTA";
        pbm = std::make_unique<PBMVidaLinkFalso>(paf.gVLEnvio, paf.gVLResposta);
        relogio.pbm = pbm.get();
        // PBMVidaLink1() hands out an object that outlives the test, so the clock, the callback
        // and the request set here are cleared in TearDown. The empty request keeps an
        // authorisation of an earlier test from being taken for one of this test.
        PBMVidaLink1().Relogio = &relogio;
        PBMVidaLink1().Sorteio = [] { return 42; };
        PBMVidaLink1().Solicitacao = TSolicitacao();

        const QString raiz = tmp.path() + "/tef/";
        gp = std::make_unique<TefGerenciadorFalso>(raiz);
        relogio.gp = gp.get();
        // The same clock serves both clients, so a pause made while waiting for one outside
        // program also moves the other.
        paf.RelogioTEF = &relogio;
        paf.gPathTEF = raiz;
        paf.ArqTemp = Paths::besideProgram("INTPOS.001");
        // Called after the TEF kind and the folder are set. A test that changes sTipoTef later has
        // to call it again, as the recharge test for kind 0 does.
        paf.CarregarDadosPathTEF();
        // Runs when the program asks for a slip printer and copies slipFalha and aoImprimirSlip at
        // that moment. A test must set both before the recharge starts; a later change reaches
        // only the next slip.
        paf.ImpressoraCupomTEF = [this] {
            auto s = std::make_unique<SlipFalso>(slip);
            s->falha = slipFalha;
            s->aoAbrir = aoImprimirSlip;
            return s;
        };
        ImpressoraSimulada::prepara();
        // Emptied so that impresso() returns what this test printed and nothing from an earlier
        // one.
        QFile::resize(ImpressoraSimulada::arquivo(), 0);
    }
    void TearDown() override
    {
        // The screen goes first, while the queue clock it points to and the clients it uses are
        // still in place. Left to the destructor, it would outlive fila, which is declared after
        // it and so destroyed before it.
        tela.reset();
        PBMVidaLink1().Relogio = nullptr;
        PBMVidaLink1().Sorteio = nullptr;
        PBMVidaLink1().Solicitacao = TSolicitacao();
        // Null when SetUp stopped early, in which case there is nothing to take back.
        if (m.norvik) {
            m.norvik->PAFECF->RelogioTEF = nullptr;
            m.norvik->PAFECF->ImpressoraCupomTEF = nullptr;
            m.norvik->PAFECF->gVLEnvio.clear();
            m.norvik->PAFECF->gVLResposta.clear();
        }
        telavenda::liberaCaixaSimples(clientes);
        // A global that outlives the test, put back to 2 whatever mode the test worked in.
        gModoDocumento = 2;
        VendaSATTest::TearDown();
    }

    // Opens the sale screen ready for typing. make_unique builds the new screen before the
    // assignment destroys an old one, so a test that needs the old screen closed first resets tela
    // itself.
    TFrmEmiCupom &abreTela()
    {
        tela = std::make_unique<TFrmEmiCupom>();
        InstalaSATNaTelaVenda(*tela);
        // The screen's queue runs on a clock that the test moves by hand, so typed codes wait
        // until fila.avanca is called.
        tela->setRelogio(&fila);
        tela->show();
        reativa();
        tela->EdtProduto->setFocus();
        return *tela;
    }
    // Gives the sale window the activation back, which a modal dialog took while it was open.
    void reativa() { reativaJanela(tela.get()); }
    // Ctrl+Alt+V, the number typed, "Consultar", then "Confirmar" or "Cancelar".
    void autoriza(const QString &numero, const char *depois = "BtnConfirma")
    {
        // Registered before the shortcut is pressed, because the key click does not return until
        // the dialog has closed. The copies captured by value stay valid whenever the handler
        // runs.
        quandoModal([=, this](QWidget *d) {
            EXPECT_EQ(d->objectName(), "FrmAutorizaVidaLink");
            auto *e = filho<QLineEdit>(d, "EdtAutorizacao");
            QTest::keyClicks(e, numero);
            clica(d, "BtnLocalizar");
            // Kept in the fixture because the text disappears with the dialog.
            lista = filho<QPlainTextEdit>(d, "RichEdit1")->toPlainText();
            clica(d, depois);
            // A refused confirmation leaves the dialog open. Cancelling it here lets the key click
            // below return; otherwise the test would hang in the modal loop.
            if (d->isVisible())
                clica(d, "BtnCancelar");
        });
        QTest::keyClick(tela->EdtProduto, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        reativa();
    }
    // F4 and 30,00 cash, which closes the closing form by itself.
    void fechaEmDinheiro() { fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "30", FicaAberto::Falha); }
    QString impresso() const { return QString::fromUtf8(leArquivo(ImpressoraSimulada::arquivo())); }
    // Looks for a message by its beginning among those shown since the last dialogs.clear(). A
    // test that checks several cases clears the list before each, or an earlier message would
    // satisfy a later check.
    bool mostrou(const QString &inicio) const
    {
        for (const QString &t : dialogs.texts())
            if (t.startsWith(inicio))
                return true;
        return false;
    }
    // The recharge dialog: both numbers and the postal code typed, F2, Yes, then F3 once it is
    // back to waiting.
    void recarga(const QString &ddd, const QString &cel, const QString &ddd2, const QString &cel2)
    {
        // Unlike autoriza, this only prepares the answer: the caller opens the dialog afterwards.
        quandoModal([=, this](QWidget *d) {
            EXPECT_EQ(d->objectName(), "FrmRecargaPre");
            auto *cep = filho<QLineEdit>(d, "EdtCEP");
            // Tests that use this helper write the company's postal code before opening the
            // screen. It may be stored as 01310-100 or as 01310100; the field shows the digits
            // alone in both cases.
            EXPECT_EQ(cep->text(), "01310100");   // the company's
            EXPECT_EQ(d->focusWidget(), filho<QLineEdit>(d, "EdtDDD1"));
            const std::pair<const char *, QString> campos[] = {
                {"EdtDDD1", ddd}, {"EdtCelular1", cel}, {"EdtDDD2", ddd2}, {"EdtCelular2", cel2}};
            for (const auto &[nome, texto] : campos) {
                auto *e = filho<QLineEdit>(d, nome);
                e->setFocus();
                // Typing starts at the first position, wherever the change of focus left the
                // cursor.
                e->setCursorPosition(0);
                QTest::keyClicks(e, texto);
            }
            // F2 runs the whole exchange before it returns, questions and slip included, with the
            // answers taken from those queued in dialogs. The two values read next therefore show
            // the dialog after the recharge, not before it.
            QTest::keyClick(d->focusWidget(), Qt::Key_F2);
            painelFinal = filho<QLabel>(d, "PnInforma")->text();
            dddFinal = filho<QLineEdit>(d, "EdtDDD1")->text();
            // After the exchange no field may have the focus, and then the key goes to the dialog
            // itself. If F3 does not close it, the next line does, so that the caller gets control
            // back.
            QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_F3);
            if (d->isVisible())
                d->close();
        });
    }

    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TFrmEmiCupom> tela;
    RelogioPasso fila;
    // Holds plain pointers to the two fakes, which pbm and gp own.
    RelogioFalsos relogio;
    QTemporaryDir tmp;
    std::unique_ptr<PBMVidaLinkFalso> pbm;
    std::unique_ptr<TefGerenciadorFalso> gp;
    QStringList paineis, slip;
    // Read, like aoImprimirSlip, when a slip printer is created; see SetUp.
    bool slipFalha = false;
    std::function<void()> aoImprimirSlip;
    // Texts copied out of the dialogs by autoriza and recarga before they close.
    QString lista, painelFinal, dddFinal;
    ImpressoraECFFalsa ecf;
};

TEST_F(VidaLinkRecargaTest, AnAuthorisationBecomesTheCouponAndTheClosingConfirmsIt)
{
    abreTela();
    // The script gives one answer per request, in order: the first for the consultation, the
    // second for the confirmation of the sale. An item carries its EAN, its quantity and amounts
    // in cents, so 2:990 means two units at 9,90.
    pbm->roteiro({"aprova itens=7891234567895:2:990:200:150:300,7896005800027:1:225:0:0:0",
                  "aprova cupom=COMPROVANTE_VIDALINK@CONVENIO_XYZ@"});
    // Typed with punctuation on purpose: only the digits 76548 count, and they are stored filled
    // with zeros to twelve places.
    autoriza("7.654,8");
    EXPECT_TRUE(lista.contains("EAN...........: 7891234567895\nQtd Autorizada: 2\nPreço Medio...: 9,90"))
        << lista.toStdString();
    EXPECT_TRUE(lista.contains("Vlr. Reembolso: 2,00\n% Reposição...: 10,00\n% Vidalink....: 20,00\n" + QString(75, '-')));
    // The order of the authorisation is on the screen, and takes no other item.
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    // 2 x 9,90 + 2,25 = 22,05. The reimbursement and the subsidy do not lower the order's total.
    EXPECT_EQ(valor(QString("select nautoriza_vidalink, valor_total from pedido where id = %1").arg(id)),
              "000000076548|22,05");
    // The subsidy of 4,5 is the sum of the item's last two amounts, 150 + 300 cents, while the 200
    // cents stay apart as the reimbursement of 2.
    EXPECT_EQ(linhas(QString("select idproduto, quantidade, valor, valor_reenbolso, valor_subsidio from pedido_itens "
                             "where idpedido = %1 order by num_item").arg(id)),
              (QStringList{"1|2|9,9|2|4,5", "3|1|2,25|0|0"}));
    dialogs.clear();
    QTest::keyClicks(tela->EdtProduto, "0000000000002");
    QTest::keyClick(tela->EdtProduto, Qt::Key_Return);
    // The typed code is only queued by Enter; this step of the clock makes the screen process it
    // and refuse it.
    fila.avanca(TFrmEmiCupom::IntervaloFila);
    reativa();
    EXPECT_TRUE(mostrou("Não é permitido inserir itens em cupom de autorização VidaLink!!!"));
    EXPECT_EQ(linhas(QString("select count(*) from pedido_itens where idpedido = %1").arg(id)), QStringList{"2"});

    fechaEmDinheiro();
    // The CF-e first, then the PBM's confirmation with the register, the CF-e number and the
    // items sold.
    const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
    // An assertion, since the confirmation expected below is cut out of the key: the six
    // characters from index 31 are the number of the CF-e.
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(valor(QString("select confirmada, modelo from pedido where id = %1").arg(id)), "S|59");
    const auto venda = pbm->recebidas("Venda.txt");
    ASSERT_EQ(venda.size(), 1);
    // Each item line is the EAN followed by a quantity of two digits: 7891234567895 and 02, then
    // 7896005800027 and 01.
    EXPECT_EQ(venda[0].linhas, (QStringList{"0001130001" + chave.mid(31, 6) + "000000076548", "789123456789502",
                                            "789600580002701"}));
    EXPECT_TRUE(impresso().contains("CUPOM VIDALINK")) << impresso().toStdString();
    // In the script an underscore stands for a space and @ for a line break, so the receipt comes
    // out on two lines.
    EXPECT_TRUE(impresso().contains("COMPROVANTE VIDALINK\nCONVENIO XYZ")) << impresso().toStdString();
    EXPECT_FALSE(mostrou("Erro ao confirmar a autorização!"));
    // Per unit 2,00 + 4,50, times 2 units, is 13,00; the second item adds nothing.
    EXPECT_DOUBLE_EQ(m.norvik->RetornaReembolsoVidaLink(id), 13.0);
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");

    // The same authorisation again: refused, nothing recorded.
    dialogs.clear();
    pbm->roteiro({"aprova itens=7891234567895:1:990:0:0:0"});
    // Without the punctuation it is still the same authorisation, so the order recorded above
    // blocks it.
    autoriza("76548");
    EXPECT_TRUE(mostrou("Foi encontrado um cupom emitido para esta autorização!"));
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"1"});
    // Once that order is cancelled, the authorisation is free again.
    exec(QString("update pedido set cancelado = 'S' where id = %1").arg(id));
    pbm->roteiro({"aprova itens=7891234567895:1:990:0:0:0"});
    autoriza("76548");
    EXPECT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(linhas("select count(*) from pedido where cancelado = 'N' and nautoriza_vidalink = '000000076548'"),
              QStringList{"1"});
}

// Each case fails at the consultation. Confirming after that must give a second message and no
// order, which leaves autoriza to cancel the dialog.
TEST_F(VidaLinkRecargaTest, ARefusalOrASilenceOfThePBMLeavesNothingRecorded)
{
    abreTela();
    const struct
    {
        const char *nome;
        const char *passo;
        // Turns the fake PBM off altogether, as opposed to one that runs but gives no answer.
        bool inativo;
        const char *mensagem;
    } casos[] = {
        {"refused", "recusa msg=AUTORIZACAO_NAO_ENCONTRADA", false, "Erro no retorno da consulta: \r\rAUTORIZACAO NAO"},
        {"program down", "", true, "Servidor VIDALINK INATIVO !"},
        {"consultation unanswered", "silencio", false, "Erro no retorno da consulta: \r\rO servidor VIDALINK não"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        dialogs.clear();
        // Back to zero, so that the limit below measures this case alone.
        relogio.decorrido = 0;
        pbm->inativo = c.inativo;
        pbm->roteiro(QString(c.passo).isEmpty() ? QStringList() : QStringList{c.passo});
        autoriza("1234");
        EXPECT_TRUE(mostrou(c.mensagem));
        EXPECT_TRUE(mostrou("É necessário selecionar uma autorização!"));
        // Both waits are in seconds and the clock in milliseconds, hence the factor of 1000. The 2
        // leaves room for pauses that run a little past a limit.
        EXPECT_LE(relogio.decorrido, (PBMVidaLink1().EsperaAtividade + PBMVidaLink1().EsperaResposta + 2) * 1000);
        EXPECT_FALSE(tela->pedidoAberto());
        EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"0"});
    }
}

// The request object is shared between openings of the dialog. After a complete sale, the number
// typed again must not bring back the items of the earlier answer: they count only after a new
// query that succeeds.
TEST_F(VidaLinkRecargaTest, TheDialogOpenedAgainHoldsNoEarlierAuthorisation)
{
    abreTela();
    pbm->roteiro({"aprova itens=7891234567895:1:990:200:0:0", "aprova cupom=COMPROVANTE"});
    autoriza("321");
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    fechaEmDinheiro();
    // That sale's order cancelled: its authorisation is free, but only a query names it.
    exec(QString("update pedido set cancelado = 'S' where id = %1").arg(id));

    const struct
    {
        const char *caso;
        const char *passo;   // empty: "Confirmar" without a query
    } casos[] = {
        {"confirmed without a query", ""},
        {"a refused query", "recusa msg=AUTORIZACAO_NAO_ENCONTRADA"},
        {"an unanswered query", "silencio"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        dialogs.clear();
        relogio.decorrido = 0;
        // Without a query the script stays empty as well, so no answer could come from the PBM.
        const bool consulta = *c.passo != 0;
        pbm->roteiro(consulta ? QStringList{c.passo} : QStringList());
        // Written out instead of calling autoriza, which always presses the query button.
        quandoModal([consulta](QWidget *d) {
            QTest::keyClicks(filho<QLineEdit>(d, "EdtAutorizacao"), "321");
            if (consulta)
                clica(d, "BtnLocalizar");
            clica(d, "BtnConfirma");
            if (d->isVisible())
                clica(d, "BtnCancelar");
        });
        QTest::keyClick(tela->EdtProduto, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        reativa();
        EXPECT_TRUE(mostrou("É necessário selecionar uma autorização!"));
        EXPECT_FALSE(tela->pedidoAberto());
        // The one order left is the cancelled sale made at the start.
        EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"1"});
    }
}

// The confirmation comes after the CF-e has been issued, so its refusal cannot undo the sale: the
// operator is told, the order stays confirmed, and no benefit receipt is printed.
TEST_F(VidaLinkRecargaTest, APBMRefusingTheSaleConfirmationIsToldAndTheIssuedSaleStays)
{
    abreTela();
    pbm->roteiro({"aprova itens=7891234567895:1:990:200:0:0", "recusa msg=PRAZO_EXPIRADO"});
    autoriza("555");
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    fechaEmDinheiro();
    EXPECT_TRUE(mostrou("Problemas no retorno da venda !\r\rPRAZO EXPIRADO"));
    EXPECT_TRUE(mostrou("Erro ao confirmar a autorização!"));
    EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "S");
    EXPECT_FALSE(impresso().contains("CUPOM VIDALINK"));
}

TEST_F(VidaLinkRecargaTest, AnApprovedRechargePrintsItsSlipIsConfirmedAndRecordedOnce)
{
    exec("update empresa set cep = '01310-100' where id = 1");
    abreTela();
    ASSERT_TRUE(tela->RecargaPrePago1->isVisible());
    // The amount is in cents: 2000 here is recorded as 20 below.
    gp->roteiro({"aprova original=2000 bin=411111 nsu=555 rede=CLARO"});
    dialogs.answerYes();   // "Confirma a recarga?"
    // Runs inside OpenDoc, between the manager's approval and the confirmation. It pins the order:
    // slip first, then the CNF and the row in recargas, so a slip that does not print leaves
    // nothing to take back from the table.
    aoImprimirSlip = [this] {
        // Nothing recorded and nothing confirmed while the slip prints.
        EXPECT_EQ(linhas("select count(*) from recargas"), QStringList{"0"});
        EXPECT_TRUE(gp->recebidas({"CNF"}).isEmpty());
    };
    // Prepared before the action is triggered, because the trigger blocks while the dialog is
    // open.
    recarga("11", "987654321", "11", "987654321");
    tela->RecargaPrePago1->trigger();
    reativa();

    const auto cel = gp->recebidas({"CEL"});
    ASSERT_EQ(cel.size(), 1);
    EXPECT_TRUE(cel[0].linhas.contains("150-001 = 11"));
    EXPECT_TRUE(cel[0].linhas.contains("150-002 = 987654321"));
    EXPECT_TRUE(cel[0].linhas.contains("210-036 = 01310100"));
    EXPECT_TRUE(slip.join("\n").contains("COMPROVANTE")) << slip.join("\n").toStdString();
    // Exactly one confirmation and no undo: the two are opposite ends of the same transaction.
    ASSERT_EQ(gp->recebidas({"CNF"}).size(), 1);
    EXPECT_TRUE(gp->recebidas({"NCN"}).isEmpty());
    EXPECT_EQ(linhas("select ddd, celular, valor, nsu, nome_rede, caixa, tipo_documento from recargas"),
              QStringList{"11|98765-4321|20|555|CLARO|001|2"});
    // Back to waiting for the next one.
    EXPECT_EQ(painelFinal, "Aguardando os dados para recarga");
    EXPECT_EQ(dddFinal, "");
}

TEST_F(VidaLinkRecargaTest, TheMenuKeyOnTheCodeFieldReachesTheRechargeEntry)
{
    exec("update empresa set cep = '01310100' where id = 1");
    abreTela();
    ASSERT_EQ(tela->focusWidget(), tela->EdtProduto);
    // The menu key, as the window system hands it to the field that has the focus.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(2, 2), tela->EdtProduto->mapToGlobal(QPoint(2, 2)));
    // The call returns with the menu still open, which lets the next lines look at its entries.
    QApplication::sendEvent(tela->EdtProduto, &menu);
    ASSERT_TRUE(tela->PopupMenu1->isVisible());
    EXPECT_TRUE(tela->PopupMenu1->actions().contains(tela->RecargaPrePago1));
    ASSERT_TRUE(tela->RecargaPrePago1->isVisible() && tela->RecargaPrePago1->isEnabled());
    // Its entry chosen with Enter opens the recharge dialog.
    bool abriu = false;
    quandoModal([&abriu](QWidget *d) {
        abriu = d->objectName() == "FrmRecargaPre";
        d->close();
    });
    tela->PopupMenu1->setActiveAction(tela->RecargaPrePago1);
    QTest::keyClick(tela->PopupMenu1, Qt::Key_Return);
    // The event loop gets a moment to finish what the key started before the result is judged.
    QTest::qWait(50);
    reativa();
    EXPECT_TRUE(abriu);
    EXPECT_FALSE(tela->PopupMenu1->isVisible());
}

TEST_F(VidaLinkRecargaTest, AfterATEFExchangeTheDialogItRanFromIsOnTopWithTheKeys)
{
    exec("update empresa set cep = '01310100' where id = 1");
    abreTela();
    QWidget *dialogo = nullptr;
    bool ativo = false;
    quandoModal([&](QWidget *d) {
        dialogo = d;
        // The TEF client had the screen in front; the exchange ends by restoring the program.
        tela->activateWindow();
        QApplication::setActiveWindow(tela.get());
        m.norvik->PAFECF->RestauraAplicativo();
        // Window activation may arrive through later events, so the test waits for it, two seconds
        // at the longest.
        ativo = QTest::qWaitFor([d] { return QApplication::activeWindow() == d; }, 2000);
        d->close();
    });
    tela->RecargaPrePago1->trigger();
    reativa();
    // Tells a dialog that never opened from one that opened but did not get the activation back.
    ASSERT_NE(dialogo, nullptr);
    EXPECT_TRUE(ativo);
}

// Four failures, each at a later point: before any request, at the manager's answer, at the
// confirmation, and at the printing of the slip. The count at the end covers them all.
TEST_F(VidaLinkRecargaTest, ARefusedOrUnconfirmedRechargeRecordsNothing)
{
    exec("update empresa set cep = '01310100' where id = 1");
    abreTela();
    TFuncoesPAF &paf = *m.norvik->PAFECF;

    // Numbers that differ: refused before any request.
    recarga("11", "987654321", "11", "987654320");
    tela->RecargaPrePago1->trigger();
    reativa();
    EXPECT_TRUE(mostrou("Nº do celular diferente. Verifique!"));
    EXPECT_TRUE(gp->recebidas().isEmpty());

    // Refused by the manager.
    dialogs.clear();
    gp->roteiro({"recusa msg=OPERADORA_INDISPONIVEL"});
    dialogs.answerYes();
    recarga("11", "987654321", "11", "987654321");
    tela->RecargaPrePago1->trigger();
    reativa();
    EXPECT_TRUE(mostrou("OPERADORA INDISPONIVEL"));

    // Approved, then the manager gone before the confirmation: the row written for it goes.
    dialogs.clear();
    gp->roteiro({"aprova original=1500 nsu=556"});
    // The manager disappears while the slip opens, so the approval has already arrived but the
    // confirmation finds nobody to take it.
    aoImprimirSlip = [this] { gp->inativo = true; };
    // The answers are used in the order in which they are queued, so Yes goes to the recharge and
    // No to the retry.
    dialogs.answerYes();   // "Confirma a recarga?"
    dialogs.answerNo();    // the manager not answering: try again?
    recarga("21", "912345678", "21", "912345678");
    tela->RecargaPrePago1->trigger();
    reativa();
    EXPECT_TRUE(mostrou("A transação TEF da recarga não foi confirmada: a recarga não foi registrada."));
    EXPECT_TRUE(gp->recebidas({"CNF"}).isEmpty());
    // The manager is back and the hook removed, or the next case would fail for this case's
    // reason.
    gp->inativo = false;
    aoImprimirSlip = nullptr;

    // TEF kind 0: the slip does not print and the operator gives up: the transaction is undone.
    dialogs.clear();
    paf.sTipoTef = 0;
    // Loads the TEF settings again for the kind just changed; SetUp had loaded them for kind 1.
    paf.CarregarDadosPathTEF();
    // Makes OpenDoc throw, so the approved transaction reaches the question about the printer with
    // nothing printed.
    slipFalha = true;
    gp->roteiro({"aprova original=1000 nsu=557"});
    dialogs.answerYes();   // "Confirma a recarga?"
    dialogs.answerNo();    // "Impressora não responde. Tentar novamente? "
    recarga("31", "923456789", "31", "923456789");
    ExibeFormModal<TFrmRecargaPre>();
    reativa();
    EXPECT_EQ(gp->recebidas({"NCN"}).size(), 1);
    EXPECT_TRUE(gp->recebidas({"CNF"}).isEmpty());

    EXPECT_EQ(linhas("select count(*) from recargas"), QStringList{"0"});
}

// Each sale is paid in cash; only the means code set for the agreement differs. With 01 it matches
// the cash payment and the linked receipt opens. With 03 the linked receipt is tried first and the
// receipt then goes out as a management report.
TEST_F(VidaLinkRecargaTest, InModeZeroTheAuthorisedItemsPrintAndTheBenefitReceiptGoesOnTheFiscalPrinter)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    // The fiscal printer and the order's functions are installed before the screen opens, so the
    // screen starts with them in place.
    ecf.instala(*m.vuri, paf);
    InstalaFuncoesPAFNoPedido();
    abreTela();
    const struct
    {
        const char *nome;
        const char *autorizacao;
        const char *convenio;   // the agreement's means on the printer
        // The printer commands expected after the coupon closes, in order; the attempt at the
        // linked receipt appears in both cases.
        QStringList documento;
        const char *sigla;
    } casos[] = {
        {"the sale not paid with the agreement: the default report", "555", "03",
         {"AbreCupomVinculado", "AbreRelatorioGerencial", "LinhaRelatorioGerencial", "FechaRelatorio"}, "RG"},
        {"paid with it: its linked receipt", "556", "01",
         {"AbreCupomVinculado", "LinhaCupomVinculado", "FechaRelatorio"}, "CC"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        // What the last sale's identification left: not this coupon's consumer.
        gClienteCupom.ID = 7;
        gClienteCupom.CPF = "529.982.247-25";
        gClienteCupom.Cliente = "JOSÉ DA SILVA";
        paf.gCONVENIO = c.convenio;
        ImpressoraECFFalsa::grava(paf);
        ecf.drv->limpa();
        dialogs.clear();
        pbm->roteiro({"aprova itens=7891234567895:1:990:200:0:0,7896005800027:1:225:0:0:0",
                      "aprova cupom=COMPROVANTE_VIDALINK@CONVENIO_XYZ@"});
        autoriza(c.autorizacao);
        ASSERT_TRUE(tela->pedidoAberto());
        const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
        // The order of the authorisation becomes the printer's coupon, item by item.
        EXPECT_EQ(ecf.comandos({"AbreCupom", "VendeItem"}), (QStringList{"AbreCupom", "VendeItem", "VendeItem"}));
        EXPECT_EQ(ecf.consumidor, "");
        EXPECT_EQ(valor(QString("select idcliente, coalesce(cnpjcpf, '') from pedido where id = %1").arg(id)), "1|");
        EXPECT_EQ(ecf.drv->args("VendeItem", 1).value(0).toString(), "7891234567895");
        EXPECT_DOUBLE_EQ(ecf.drv->args("VendeItem", 1).value(4).toDouble(), 9.9);
        // Read while this coupon is open. The later checks need its number, not that of a document
        // printed after it.
        const int coo = ecf.coo;

        // Drops the commands of the opening and the items, so the sequence checked below starts at
        // the closing.
        ecf.drv->limpa();
        fechaEmDinheiro();
        EXPECT_EQ(valor(QString("select confirmada, modelo, coo from pedido where id = %1").arg(id)),
                  QString("S|2D|%1").arg(coo));
        EXPECT_TRUE(ecf.rodape().startsWith("Autorizacao No.: 000000000" + QString(c.autorizacao) + "Val Aprox"))
            << ecf.rodape().toStdString();
        // The PBM hears the printer's number and the coupon's.
        const auto venda = pbm->recebidas("Venda.txt");
        // The fake keeps the sales of earlier cases too, so the last one is the one that counts.
        ASSERT_FALSE(venda.isEmpty());
        // The first six characters are skipped. What follows is 0007 for the printer, the coupon
        // number in six digits and the authorisation in twelve.
        EXPECT_EQ(venda.back().linhas.value(0).mid(6),
                  "0007" + QString("%1").arg(coo, 6, 10, QChar('0')) + "000000000" + c.autorizacao);
        // After the coupon, the PBM's receipt on the fiscal printer.
        EXPECT_EQ(ecf.comandos({"FechaCupom", "AbreCupomVinculado", "AbreRelatorioGerencial", "LinhaRelatorioGerencial",
                                "LinhaCupomVinculado", "FechaRelatorio"}),
                  QStringList{"FechaCupom"} + c.documento);
        const QVariantList vinculado = ecf.drv->args("AbreCupomVinculado");
        EXPECT_EQ(vinculado.value(0).toString(), QString("%1").arg(coo, 6, 10, QChar('0')));
        EXPECT_EQ(vinculado.value(1).toString(), c.convenio);
        EXPECT_DOUBLE_EQ(vinculado.value(3).toDouble(), m.norvik->RetornaReembolsoVidaLink(id));
        // The fiscal printer gets both lines in a single call, separated by CR LF.
        EXPECT_EQ(ecf.linhasImpressas(), QStringList{"COMPROVANTE VIDALINK\r\nCONVENIO XYZ\r\n"});
        EXPECT_EQ(valor("select first 1 sigla from controledocecf order by id desc"), c.sigla);
        EXPECT_FALSE(impresso().contains("CUPOM VIDALINK"));
        EXPECT_FALSE(mostrou("Erro ao confirmar a autorização!"));
        EXPECT_FALSE(mostrou("O comprovante do benefício não foi impresso"));
        EXPECT_EQ(ecf.estado, TVURiECFEstado::estLivre);
        EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
    }
}

TEST_F(VidaLinkRecargaTest, InModeZeroTheRechargeSlipPrintsAsAManagementReportOfTheFiscalPrinter)
{
    exec("update empresa set cep = '01310-100' where id = 1");
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    ecf.instala(*m.vuri, paf);
    InstalaFuncoesPAFNoPedido();
    paf.gIndiceGerencial = 2;
    ImpressoraECFFalsa::grava(paf);
    abreTela();
    ecf.drv->limpa();
    gp->roteiro({"aprova original=2000 bin=411111 nsu=555 rede=CLARO"});
    dialogs.answerYes();   // "Confirma a recarga?"
    recarga("11", "987654321", "11", "987654321");
    tela->RecargaPrePago1->trigger();
    reativa();
    EXPECT_EQ(ecf.comandos({"AbreRelatorioGerencial", "AbreCupomVinculado", "FechaRelatorio"}),
              (QStringList{"AbreRelatorioGerencial", "FechaRelatorio"}));
    // The index set in gIndiceGerencial above goes to the printer as the first argument.
    EXPECT_EQ(ecf.drv->args("AbreRelatorioGerencial").value(0).toInt(), 2);
    EXPECT_TRUE(ecf.linhasImpressas().join(QString()).contains("COMPROVANTE")) << ecf.linhasImpressas().join("|").toStdString();
    // With the fiscal printer in use, nothing reaches the slip printer that SetUp installed.
    EXPECT_TRUE(slip.isEmpty());
    ASSERT_EQ(gp->recebidas({"CNF"}).size(), 1);
    EXPECT_EQ(linhas("select ddd, celular, valor, nsu from recargas"), QStringList{"11|98765-4321|20|555"});
    EXPECT_EQ(linhas("select sigla from controledocecf"), QStringList{"RG"});
    EXPECT_EQ(ecf.estado, TVURiECFEstado::estLivre);
}

// The CF-e of an authorisation authorised with its answer lost: the closing leaves the sale
// pending and confirms nothing; the next opening's pending check records it and sends the PBM
// confirmation once, as the closing does. A refused confirmation is told; the sale stays.
TEST_F(VidaLinkRecargaTest, ThePendingCheckThatRecordsAnAuthorisationsSaleConfirmsItOnce)
{
    const struct
    {
        const char *nome;
        const char *autorizacao;
        const char *confirmacao;
        bool aceita;
    } casos[] = {
        {"accepted", "555", "aprova cupom=COMPROVANTE_VIDALINK@CONVENIO_XYZ@", true},
        {"refused", "556", "recusa msg=PRAZO_EXPIRADO", false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        abreTela();
        // The second answer is not used by the closing. It stays in the script until the next
        // opening of the screen sends the confirmation.
        pbm->roteiro({"aprova itens=7891234567895:1:990:200:0:0", c.confirmacao});
        autoriza(c.autorizacao);
        ASSERT_TRUE(tela->pedidoAberto());
        const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
        // The fake keeps what it received across both cases, so the checks compare with the count
        // taken before this closing.
        const auto vendas = pbm->recebidas("Venda.txt").size();
        configurar("defeito.EnviarDadosVenda", "cortado");
        fechaEmDinheiro();
        // Removed before the screen opens again, so that the pending check can get an intact
        // answer from the SAT.
        configurar("defeito.EnviarDadosVenda", "");
        EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "N");
        EXPECT_EQ(pbm->recebidas("Venda.txt").size(), vendas);

        // Closed before abreTela, which would otherwise build the new screen, and run its pending
        // check, while the old one still exists.
        tela.reset();
        dialogs.clear();
        // Emptied so that a receipt found below can only come from the new opening.
        QFile::resize(ImpressoraSimulada::arquivo(), 0);
        abreTela();
        EXPECT_TRUE(mostrou(QString("A venda pendente do pedido %1 foi gravada").arg(id)));
        EXPECT_EQ(valor(QString("select confirmada, modelo from pedido where id = %1").arg(id)), "S|59");
        const auto venda = pbm->recebidas("Venda.txt");
        ASSERT_EQ(venda.size(), vendas + 1);
        const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
        // The same layout as after a normal closing: the CF-e number cut from the key, then the
        // authorisation filled to twelve digits, 555 becoming 000000000555.
        EXPECT_EQ(venda.back().linhas.value(0), "0001130001" + chave.mid(31, 6) + QString("%1").arg(c.autorizacao, 12, '0'));
        EXPECT_EQ(impresso().contains("CUPOM VIDALINK"), c.aceita) << impresso().toStdString();
        EXPECT_EQ(mostrou("Erro ao confirmar a autorização!"), !c.aceita);
        // The screen is idle, the recorded sale is not on it.
        EXPECT_FALSE(tela->pedidoAberto());
        EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");

        // Recorded once, confirmed once.
        tela.reset();
        // A third opening finds nothing pending. The count must stay the same even when the PBM
        // refused, so a refused confirmation is not sent again.
        abreTela();
        EXPECT_EQ(pbm->recebidas("Venda.txt").size(), vendas + 1);
        tela.reset();
    }
}
