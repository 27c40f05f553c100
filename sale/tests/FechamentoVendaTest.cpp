// The closing of a sale on the sale screen, driven by keys: payments in the closing form, the
// CF-e on the SAT emulator and the recording; a refusal and the re-send; the modes whose
// document is not there; the return to idle.
#include "CaixaSimples.h"
#include "TelaVendaTeclado.h"
#include "VendaSATFixture.h"
#include "ItensPesados.h"

#include "data/CaixaDiario.h"
#include "data/DmClientes.h"
#include "data/FbStatement.h"
#include "paf/ImpressoraSimulada.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"
#include "sale/RelogioFila.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

using namespace vendasat;
using namespace telavenda;

namespace {



QString hoje(int dias)
{
    return QDate::currentDate().addDays(dias).toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

class FechamentoVendaTest : public VendaSATTest
{
protected:
    void SetUp() override
    {
        VendaSATTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
             "quant_pagtos) values (4, 'DUPLICATA 30/60', 6, 'S', 'N', 'S', '30/60', 2)");
        // The screen refuses a taxed product without its rate: these two are not taxed here.
        exec("update produtos set tributacao = 1 where aliquota_icms = 0");
        telavenda::preparaCaixaSimples(*m.norvik->PAFECF, clientes, paineis);
        dialogs.allowLeftovers();
    }
    void TearDown() override
    {
        tela.reset();
        telavenda::liberaCaixaSimples(clientes);
        VendaSATTest::TearDown();
    }

    TFrmEmiCupom &abreTela()
    {
        tela = std::make_unique<TFrmEmiCupom>();
        InstalaSATNaTelaVenda(*tela);
        tela->setRelogio(&relogio);
        tela->show();
        reativa();
        tela->EdtProduto->setFocus();
        return *tela;
    }
    void reativa() { reativaJanela(tela.get()); }
    void digita(const QString &codigo) { digitaCodigo(*tela, relogio, codigo); }
    // The three products of the counter: 10,00 + 5,50 + 2,25 = 17,75.
    int tresItens()
    {
        quandoModal([](QWidget *w) {
            EXPECT_EQ(w->objectName(), "FrmIdenticaCliente");
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2);
        });
        for (const char *c : {"7891234567895", "0000000000002", "7896005800027"})
            digita(QString::fromLatin1(c));
        EXPECT_TRUE(tela->pedidoAberto());
        return tela->pedidoAberto() ? m.norvik->CdsPedidos.FieldByName("ID").AsInteger() : 0;
    }
    // F4, and in the closing form: 10,00 on the "30/60" term (F7), then 10,00 cash (F1), which
    // leaves 2,25 of change and closes the form by itself.
    void fechaComPrazoEDinheiro()
    {
        fechaPagando(*tela, {{"DUPLICATA 30/60", Qt::Key_F7, "10"}, {"DINHEIRO", Qt::Key_F1, "10"}}, FicaAberto::Falha);
    }
    // The screen back to idle with its actions on and the queue running.
    // The change of a recorded sale stays on the idle screen; none is shown otherwise.
    void confereOcioso(const QString &troco = QString())
    {
        EXPECT_FALSE(tela->pedidoAberto());
        EXPECT_FALSE(tela->xFechamento);
        EXPECT_TRUE(relogio.armado());
        for (QAction *a : {tela->ActFechamentoCupom, tela->ActIncluirCupom, tela->ActCancelarCupom, tela->ActEncerrar,
                           tela->ActIncluirItem})
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
        EXPECT_EQ(tela->EdtTotalCupom->text(), "0,00");
        EXPECT_TRUE(tela->Memo->toPlainText().isEmpty());
        EXPECT_EQ(tela->LbTroco->text(), troco.isEmpty() ? QString() : "Valor do troco: R$" + troco);
    }
    QString pedido(int id)
    {
        return valor(QString("select confirmada, coalesce(modelo, ''), coalesce(chave_nfe, ''), "
                             "coalesce(numerosessao, 0) from pedido where id = %1").arg(id));
    }

    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TFrmEmiCupom> tela;
    RelogioPasso relogio;
    QStringList paineis;
};

TEST_F(FechamentoVendaTest, ThreeItemsClosedByKeysAreIssuedAndRecorded)
{
    abreTela();
    EXPECT_EQ(tela->Panels[4]->text(), "SAT Inicializado");
    const int id = tresItens();
    ASSERT_GT(id, 0);
    fechaComPrazoEDinheiro();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();

    TVURiSAT &sat = m.vuri->VURiSAT1;
    const QString chave = sat.CFe().infCFe.ID;
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(sat.Resposta().codigoDeRetorno, 6000);
    EXPECT_EQ(valor(QString("select confirmada, modelo, chave_nfe, numerosessao, coalesce(codigosefaz, 0), "
                            "valor_total, valor_troco from pedido where id = %1").arg(id)),
              QString("S|59|%1|%2|%3|17,75|2,25").arg(chave).arg(sat.Resposta().numeroSessao)
                  .arg(sat.Resposta().codigoSEFAZ));
    EXPECT_EQ(linhas("select chave_nfe, usuario from nfe_xml"), QStringList{chave + "|MARIA"});
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|99", "3|99"}));
    EXPECT_EQ(linhas("select serie, valor_conta, cast(data_venc as date) from contas order by serie"),
              (QStringList{QString("1|5|%1").arg(hoje(30)), QString("2|5|%1").arg(hoje(60))}));
    // Cash: VALOR - TROCO = 10,00 - 2,25, in this register's open cash, with the CF-e number.
    EXPECT_EQ(linhas("select id_caixa, historico, dc, valor, idpedido from caixa_mov"),
              QStringList{QString("7|EMISSAO DE CUPOM FISCAL No: %1|C|7,75|%2").arg(chave.mid(31, 6)).arg(id)});
    confereOcioso("2,25");
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo CF-e: " + chave.mid(31, 6));
    // The receipt on the ESC/POS port: the total and the key (printed in groups of four digits).
    const QByteArray extrato = leArquivo(Paths::besideProgram("extrato.txt"));
    EXPECT_TRUE(extrato.contains("17,75"));
    QByteArray semBrancos = extrato;
    semBrancos.replace(' ', QByteArray());
    EXPECT_TRUE(semBrancos.contains(chave.mid(3).toLatin1())) << chave.toStdString();
    EXPECT_EQ(valor("select count(*) from extrato_pendente"), "0");   // printed: nothing owed
}

// The program's own wiring: the sale closed by F4 is the one F5 cancels on the device, and the
// cancel gives back everything the closing recorded.
TEST_F(FechamentoVendaTest, TheSaleClosedByKeysIsCancelledByF5AndReversed)
{
    abreTela();
    ASSERT_NE(tela->DmSAT, nullptr);
    const int id = tresItens();
    ASSERT_GT(id, 0);
    fechaComPrazoEDinheiro();
    ASSERT_TRUE(pedido(id).startsWith("S|59|")) << pedido(id).toStdString();

    const QString numero = valor(QString("select chave_nfe from pedido where id = %1").arg(id)).mid(31, 6);
    const qint64 antesExtrato = leArquivo(Paths::besideProgram("extrato.txt")).size();
    tela->Libera = [] { return 2; };
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    // Asked naming the sale, No the default answer, and told its result.
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{"Confirma o cancelamento da ultima venda?\r\nCF-e " + numero
                                                         + " - valor R$ 17,75",
                                                     "CF-e " + numero + " cancelado. Valor R$ 17,75"}));
    EXPECT_EQ(dialogs.shown().front().buttons, DlgButtons::YesNoDefaultNo);
    EXPECT_EQ(valor(QString("select cancelado, idusuariocanc from pedido where id = %1").arg(id)), "S|2");
    // The cancellation receipt after the sale's on the receipt printer; the change of the
    // cancelled sale is no longer shown.
    const QByteArray canc = leArquivo(Paths::besideProgram("extrato.txt")).mid(antesExtrato);
    EXPECT_TRUE(canc.contains("DE CANCELAMENTO")) << canc.constData();
    EXPECT_TRUE(canc.contains("17,75"));
    EXPECT_EQ(tela->LbTroco->text(), "");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|100", "2|100", "3|100"}));
    EXPECT_EQ(linhas("select count(*) from contas"), QStringList{"0"});
    EXPECT_EQ(linhas("select dc, valor, idpedido from caixa_mov order by id"),
              (QStringList{QString("C|7,75|%1").arg(id), QString("D|7,75|%1").arg(id)}));
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
}

// A CF-e, then two order receipts by F1: F5 names the last receipt (which no cancel undoes) and
// offers nothing, the CF-e before it untouched. The bar shows the last document from the
// screen's opening (read from the database), through the next sale, until the next document.
TEST_F(FechamentoVendaTest, F5NamesTheCountersLastDocumentWhateverItsKindAndTheBarKeepsIt)
{
    abreTela();
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo Documento: ");
    const int cfe = tresItens();
    ASSERT_GT(cfe, 0);
    fechaComPrazoEDinheiro();
    const QString numeroCFe = valor(QString("select chave_nfe from pedido where id = %1").arg(cfe)).mid(31, 6);
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo CF-e: " + numeroCFe);
    QString ultimoPedido;
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const int id = tresItens();
        ASSERT_GT(id, 0);
        EXPECT_EQ(tela->Panels[0]->text(), n == 0 ? "Ultimo CF-e: " + numeroCFe : "Ultimo Pedido: " + ultimoPedido);
        fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "20", FicaAberto::Tolera, Qt::Key_F1);
        ultimoPedido = valor(QString("select pedido_num from pedido where id = %1").arg(id));
        ASSERT_EQ(valor(QString("select confirmada, modelo from pedido where id = %1").arg(id)), "S|XX");
        EXPECT_EQ(tela->Panels[0]->text(), "Ultimo Pedido: " + ultimoPedido);
    }
    tela->Libera = [] { return 2; };
    dialogs.clear();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(dialogs.texts(),
              std::vector<QString>{"A última venda deste caixa é o comprovante do pedido " + ultimoPedido
                                   + " (sem valor fiscal) - valor R$ 17,75, que não tem cancelamento pelo F5. Nenhuma "
                                     "venda foi cancelada."});
    EXPECT_EQ(valor("select count(*) from pedido where cancelado = 'S'"), "0");
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo Pedido: " + ultimoPedido);
    // A new opening of the screen: the last document of the counter's mode, from the database.
    tela->close();
    tela.reset();
    abreTela();
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo CF-e: " + numeroCFe);
}

// Past midnight with yesterday's cash still open: the first sale is told once (the sale goes
// into that cash) and offered its closing after the sale. Declined, the next sale asks nothing;
// accepted on a screen opened again, the screen makes way for the closing once the sale is recorded.
TEST_F(FechamentoVendaTest, PastMidnightTheFirstSaleIsToldOnceAndOfferedTheEarlierDaysClosing)
{
    exec("update caixa set data_abertura = current_date - 1 where id = 7");
    const QString ontem = QDate::currentDate().addDays(-1).toString("dd/MM/yyyy");
    const QString pergunta = "A data mudou: o caixa aberto em " + ontem + " continua aberto e esta venda entra nele."
                             "\r\nFechar o caixa de " + ontem + " logo após esta venda?";
    abreTela();
    tela->DiaAbertura = QDate::currentDate().addDays(-1);   // opened before midnight
    dialogs.clear();
    dialogs.answerNo();
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_GT(tresItens(), 0);
        fechaComPrazoEDinheiro();
    }
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{pergunta});
    EXPECT_FALSE(tela->FechaCaixaAoSair);
    EXPECT_TRUE(tela->isVisible());
    EXPECT_EQ(linhas("select distinct id_caixa from caixa_mov"), QStringList{"7"});

    tela->close();
    tela.reset();
    abreTela();
    tela->DiaAbertura = QDate::currentDate().addDays(-1);
    dialogs.clear();
    dialogs.answerYes();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(tela->FechaCaixaAoSair);
    EXPECT_TRUE(tela->isVisible());   // the sale goes on first
    quandoModal([](QWidget *f) {
        paga(f, "DUPLICATA 30/60", Qt::Key_F7, "10");
        if (f->isVisible())
            paga(f, "DINHEIRO", Qt::Key_F1, "10");
    });
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tela->isVisible(); }, 3000));
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{pergunta});
    EXPECT_TRUE(pedido(id).startsWith("S|59|")) << pedido(id).toStdString();
    EXPECT_FALSE(tela->isVisible());
    EXPECT_TRUE(tela->FechaCaixaAoSair);
}

// After F5 cancels the open sale, the next customers are served as any other: the first item
// opens the identification, which confirms, and each sale closes with its CF-e.
TEST_F(FechamentoVendaTest, TwoSalesInARowAfterAnF5Cancel)
{
    abreTela();
    const int cancelada = tresItens();
    ASSERT_GT(cancelada, 0);
    tela->Libera = [] { return 2; };
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{QString("Confirma o Cancelamento do documento?\r\nPedido %1 - "
                                                            "valor R$ 17,75").arg(cancelada)});
    EXPECT_EQ(dialogs.shown().front().buttons, DlgButtons::YesNoDefaultNo);
    EXPECT_EQ(valor(QString("select cancelado, idusuariocanc from pedido where id = %1").arg(cancelada)), "S|2");
    EXPECT_FALSE(tela->pedidoAberto());

    QList<int> vendas;
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        dialogs.clear();
        const int id = tresItens();
        ASSERT_GT(id, 0);
        ASSERT_NE(id, cancelada);
        EXPECT_EQ(tela->EdtTotalCupom->text(), "17,75");
        fechaComPrazoEDinheiro();
        EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
        EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
        EXPECT_TRUE(pedido(id).startsWith("S|59|")) << pedido(id).toStdString();
        confereOcioso("2,25");
        vendas << id;
    }
    EXPECT_NE(vendas[0], vendas[1]);
    EXPECT_EQ(valor("select count(*) from nfe_xml"), "2");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|98", "2|98", "3|98"}));
}

TEST_F(FechamentoVendaTest, RefusedCFeRecordsNothingAndTheResendRecordsItOnce)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    configurar("codigo.EnviarDadosVenda", "6010");
    fechaComPrazoEDinheiro();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_TRUE(dialogs.texts().front().startsWith("Messagem do retorno: ")) << dialogs.texts().front().toStdString();
    EXPECT_TRUE(dialogs.texts().front().contains("\r\nMensagem da seFaz: "));
    EXPECT_EQ(paineis, QStringList{"Erro ao emitir o SAT. Use a opção de pendentes!"});
    EXPECT_EQ(pedido(id), "N|||0");
    for (const char *t : {"nfe_xml", "caixa_mov", "contas", "movimento_est"})
        EXPECT_EQ(valor(QString("select count(*) from %1").arg(t)), "0") << t;
    EXPECT_EQ(valor("select sum(quantidade) from estoque"), "300");
    confereOcioso();

    // The re-send entry lists this register's unconfirmed order and loads it back.
    configurar("codigo.EnviarDadosVenda", nullptr);
    dialogs.clear();
    ASSERT_TRUE(tela->ReenviarCFe1->isVisible());
    dialogs.input(QString::number(id));
    tela->ReenviarCFe1->trigger();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown().front().input);
    EXPECT_TRUE(dialogs.shown().front().text.startsWith(QString("Pedidos pendentes: %1").arg(id)));
    ASSERT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(m.norvik->CdsPedidos.FieldByName("ID").AsInteger(), id);
    EXPECT_EQ(tela->EdtTotalCupom->text(), "17,75");
    EXPECT_EQ(linhas(QString("select distinct confirmado from pedido_formapag where idpedido = %1").arg(id)),
              QStringList{"N"});
    // F4: the payments are there; F10 confirms them and the CF-e goes out once.
    dialogs.clear();
    quandoModal([](QWidget *f) { pressiona(f, Qt::Key_F10); });
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    reativa();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    EXPECT_EQ(valor(QString("select confirmada, modelo, chave_nfe from pedido where id = %1").arg(id)),
              "S|59|" + chave);
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "1");
    EXPECT_EQ(valor("select count(*) from contas"), "2");
    EXPECT_EQ(valor("select count(*) from nfe_xml"), "1");
    confereOcioso("2,25");
    // Nothing is left to re-send.
    dialogs.clear();
    tela->ReenviarCFe1->trigger();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"Não há pedidos pendentes neste caixa!"});
}

// The last sale's change stays until the next sale opens; a pending order put back on the screen
// by the re-send entry is a sale too, and the change shown is not its own.
TEST_F(FechamentoVendaTest, AnOrderPutBackOnTheScreenDoesNotShowTheLastSalesChange)
{
    abreTela();
    const int pendente = tresItens();
    ASSERT_GT(pendente, 0);
    configurar("codigo.EnviarDadosVenda", "6010");
    fechaComPrazoEDinheiro();
    ASSERT_EQ(pedido(pendente), "N|||0");
    configurar("codigo.EnviarDadosVenda", nullptr);
    const int id = tresItens();
    ASSERT_GT(id, 0);
    fechaComPrazoEDinheiro();
    ASSERT_TRUE(pedido(id).startsWith("S|59|")) << pedido(id).toStdString();
    ASSERT_EQ(tela->LbTroco->text(), "Valor do troco: R$2,25");

    dialogs.clear();
    dialogs.input(QString::number(pendente));
    tela->ReenviarCFe1->trigger();
    ASSERT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(m.norvik->CdsPedidos.FieldByName("ID").AsInteger(), pendente);
    EXPECT_EQ(tela->LbTroco->text(), "");
}

// An error inside the processing (the SAT not initialised) is shown and the screen comes back:
// actions on, the queue running, the order still there and unconfirmed.
TEST_F(FechamentoVendaTest, AnErrorInsideTheClosingIsShownAndTheScreenComesBack)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    m.vuri->VURiSAT1.setInicializado(false);
    dialogs.clear();
    fechaComPrazoEDinheiro();
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_EQ(pedido(id).left(1), "N");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "0");
    EXPECT_FALSE(tela->xFechamento);
    EXPECT_TRUE(relogio.armado());
    EXPECT_TRUE(tela->ActFechamentoCupom->isEnabled());
    EXPECT_TRUE(tela->ActIncluirCupom->isEnabled());
}

TEST_F(FechamentoVendaTest, RefusalsAndModesWithoutTheirDocument)
{
    abreTela();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    EXPECT_EQ(paineis, QStringList{"Não há registro para o fechamento!"});
    const int id = tresItens();
    ASSERT_GT(id, 0);
    // An item still queued.
    paineis.clear();
    QTest::keyClicks(tela->EdtProduto, "7891234567895");
    QTest::keyClick(tela->EdtProduto, Qt::Key_Return);
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    EXPECT_EQ(paineis, QStringList{"Aguarde o registro de todos os itens!"});
    relogio.avanca(TFrmEmiCupom::IntervaloFila);
    reativa();
    const struct
    {
        int modo;
        const char *texto;
    } casos[] = {
        // No fiscal printer answers.
        {0, "Impressora desligada ou sem comunicação. verifique!"},
        {1, "Nenhum serviço de NFC-e configurado! O pedido continua aberto."},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.modo);
        gModoDocumento = c.modo;
        dialogs.clear();
        QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
        EXPECT_EQ(dialogs.texts(), std::vector<QString>{QString::fromUtf8(c.texto)});
        EXPECT_TRUE(tela->pedidoAberto());
        EXPECT_EQ(pedido(id), "N|||0");
        EXPECT_EQ(valor(QString("select count(*) from pedido_formapag where idpedido = %1").arg(id)), "0");
        EXPECT_TRUE(tela->ActFechamentoCupom->isEnabled());
    }
    gModoDocumento = 2;
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "0");
}

// Authorised but not recorded (the term's text is broken): the sale stays pending, the screen
// comes back idle without the refusal panel, and the next opening of the screen records it.
TEST_F(FechamentoVendaTest, AnAuthorisedSaleNotRecordedIsRecordedAtTheNextOpening)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    exec("update forma_pagto set forma_pagto = '30/x' where id = 4");
    fechaComPrazoEDinheiro();
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_TRUE(dialogs.texts().back().contains(chave)) << dialogs.texts().back().toStdString();
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
    EXPECT_EQ(pedido(id).left(3), "N||");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "0");
    confereOcioso();

    exec("update forma_pagto set forma_pagto = '30/60' where id = 4");
    const QString antes = chamada();
    tela->close();
    tela.reset();
    dialogs.clear();
    abreTela();
    EXPECT_EQ(dialogs.texts(),
              std::vector<QString>{QString("A venda pendente do pedido %1 foi gravada (CF-e %2).").arg(id).arg(chave.mid(31, 6))});
    EXPECT_EQ(chamada(), antes);
    EXPECT_EQ(valor(QString("select confirmada, modelo, chave_nfe from pedido where id = %1").arg(id)), "S|59|" + chave);
    EXPECT_EQ(linhas("select valor from caixa_mov"), QStringList{"7,75"});
    EXPECT_EQ(valor("select count(*) from contas"), "2");
}

// An authorised CF-e the database did not take stops every new document: F4 says so and offers
// the pending check; declined, nothing is sent; accepted, the pending sale is recorded once and
// the new one closes.
TEST_F(FechamentoVendaTest, AnAuthorisedSaleNotRecordedStopsTheNextDocumentUntilItIsRecorded)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    exec("update forma_pagto set forma_pagto = '30/x' where id = 4");
    fechaComPrazoEDinheiro();
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    ASSERT_EQ(pedido(id).left(3), "N||");
    confereOcioso();

    const int id2 = tresItens();
    ASSERT_GT(id2, 0);
    const QString antes = chamada();
    dialogs.clear();
    dialogs.answerNo();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    reativa();
    const QString pergunta = QString("Existe venda enviada ao SAT que ainda não foi gravada (pedido %1). Nenhum novo "
                                     "documento será emitido até que ela seja gravada.\r\nVerificar as pendências agora?")
                                 .arg(id);
    const QString aviso = QString("A venda do pedido %1 ainda não foi gravada. Nenhum novo documento será emitido até "
                                  "que ela seja gravada: use a verificação de pendentes.")
                              .arg(id);
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{pergunta, aviso}));
    EXPECT_EQ(chamada(), antes);
    EXPECT_TRUE(tela->pedidoAberto());

    exec("update forma_pagto set forma_pagto = '30/60' where id = 4");
    dialogs.clear();
    dialogs.answerYes();
    fechaComPrazoEDinheiro();
    ASSERT_GE(dialogs.texts().size(), 2u);
    EXPECT_EQ(dialogs.texts()[0], pergunta);
    EXPECT_EQ(dialogs.texts()[1], QString("A venda pendente do pedido %1 foi gravada (CF-e %2).").arg(id).arg(chave.mid(31, 6)));
    EXPECT_EQ(pedido(id).left(5), "S|59|");
    EXPECT_EQ(pedido(id2).left(5), "S|59|");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "2");
    confereOcioso("2,25");
}

// The database went away while the device authorised (the attachment dropped, attaching again
// refused): the operator is told once that the CF-e exists and will be recorded, the counter is
// free again, and once the database is back the pending check records the sale once.
TEST_F(FechamentoVendaTest, DatabaseGoneWhileTheDeviceAuthorisesLeavesOneMessageAndAFreeCounter)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    auto outro = db->connect();
    const QString banco = conn->Database;
    const int meu = valor("select current_connection from rdb$database").toInt();
    TVURiSAT &sat = m.vuri->VURiSAT1;
    sat.OnEnviarDadosVenda = [&](const QString &, QString &) {
        FbTransaction tr(*outro);
        tr.Start(false, false);
        FbStatement st(*outro);
        st.Prepare(tr, "delete from mon$attachments where mon$attachment_id = :pID");
        st.setParam("pID", meu);
        st.Execute(tr);
        tr.Commit();
        conn->Database = banco + QStringLiteral(".ausente");
    };
    dialogs.clear();
    fechaComPrazoEDinheiro();
    sat.OnEnviarDadosVenda = nullptr;
    const QString chave = sat.CFe().infCFe.ID;
    ASSERT_EQ(chave.size(), 44);
    ASSERT_EQ(dialogs.texts().size(), 1u) << dialogs.texts().back().toStdString();
    EXPECT_TRUE(dialogs.texts()[0].startsWith(
        "A venda foi autorizada pelo SAT e será gravada assim que o banco de dados voltar (CF-e " + chave))
        << dialogs.texts()[0].toStdString();
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
    EXPECT_EQ(tela->EdtTotalCupom->text(), "0,00");
    EXPECT_TRUE(tela->Memo->toPlainText().isEmpty());

    conn->Database = banco;
    const QList<TResultadoVenda> pend = m.sat->VerificaPendentesSAT();
    ASSERT_EQ(pend.size(), 1);
    EXPECT_TRUE(pend.front().Gravado) << pend.front().Mensagens.join(" / ").toStdString();
    EXPECT_EQ(pedido(id).left(5 + 44), "S|59|" + chave);
    EXPECT_EQ(linhas("select valor from caixa_mov"), QStringList{"7,75"});
    EXPECT_TRUE(m.sat->VerificaPendentesSAT().isEmpty());
}

// Mode 3: the order receipt; with no queue for it the message is shown and the sale stays
// recorded under the order's number.
TEST_F(FechamentoVendaTest, ModeThreeRecordsTheSaleAndSaysTheReceiptDidNotPrint)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    gModoDocumento = 3;
    const QString antesImpressora = gImpressoraCupom;
    gImpressoraCupom = "Inexistente";
    const QString antesSAT = chamada();
    fechaComPrazoEDinheiro();
    gImpressoraCupom = antesImpressora;
    gModoDocumento = 2;
    // (without a print server the reason follows in brackets)
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_TRUE(dialogs.texts().front().startsWith("Impressora \"Inexistente\" não encontrada. Defina a impressora de cupom em cupom.ini, seção [IMPRESSORA], chave NOME (vazia: o arquivo Impressora/cupom.txt ao lado do programa)."))
        << dialogs.texts().front().toStdString();
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
    EXPECT_EQ(chamada(), antesSAT);
    const QString numero = valor(QString("select pedido_num from pedido where id = %1").arg(id));
    EXPECT_EQ(valor(QString("select confirmada, coalesce(chave_nfe, '') from pedido where id = %1").arg(id)), "S|");
    EXPECT_EQ(linhas("select historico, valor from caixa_mov"),
              QStringList{"EMISSAO DE CUPOM FISCAL No: " + numero + "|7,75"});
    EXPECT_EQ(valor("select count(*) from contas"), "2");
    confereOcioso("2,25");
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo Pedido: " + numero);
}

// The recording owes the receipt from its commit on. A CF-e receipt whose port could not be
// written, and an order receipt whose printer is not there, are printed at the next opening of
// the screen (as after a crash between the commit and the print), each one named; once.
TEST_F(FechamentoVendaTest, AReceiptThatDidNotPrintAfterTheRecordingIsPrintedAtTheNextOpening)
{
    const QString porta = Paths::besideProgram("extrato.txt");
    abreTela();
    const int cfe = tresItens();
    ASSERT_GT(cfe, 0);
    QFile::remove(porta);
    ASSERT_TRUE(QDir().mkdir(porta));   // the port cannot be written
    fechaComPrazoEDinheiro();
    ASSERT_TRUE(QDir().rmdir(porta));
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    ASSERT_EQ(pedido(cfe).left(5), "S|59|");
    EXPECT_EQ(dialogs.texts().size(), 1u);
    EXPECT_EQ(linhas("select idpedido, caixa, modelo, numero from extrato_pendente"),
              QStringList{QString("%1|001|59|%2").arg(cfe).arg(chave.mid(31, 6))});

    const int pedidoNum = tresItens();
    ASSERT_GT(pedidoNum, 0);
    gModoDocumento = 3;
    const QString antesImpressora = gImpressoraCupom;
    gImpressoraCupom = "Inexistente";
    fechaComPrazoEDinheiro();
    gImpressoraCupom = antesImpressora;
    gModoDocumento = 2;
    const QString numero = valor(QString("select pedido_num from pedido where id = %1").arg(pedidoNum));
    EXPECT_EQ(linhas("select idpedido, modelo, numero from extrato_pendente order by idpedido"),
              (QStringList{QString("%1|59|%2").arg(cfe).arg(chave.mid(31, 6)), QString("%1|XX|%2").arg(pedidoNum).arg(numero)}));

    tela->close();
    tela.reset();
    dialogs.clear();
    QFile::resize(ImpressoraSimulada::arquivo(), 0);
    abreTela();
    EXPECT_EQ(dialogs.texts(),
              (std::vector<QString>{
                  QString("O extrato do CF-e %1 (pedido %2) não tinha sido impresso: foi impresso agora.").arg(chave.mid(31, 6)).arg(cfe),
                  QString("O comprovante do pedido %1 (comprovante %2) não tinha sido impresso: foi impresso agora.").arg(pedidoNum).arg(numero)}));
    QByteArray extrato = leArquivo(porta);
    EXPECT_TRUE(extrato.contains("17,75"));
    extrato.replace(' ', QByteArray());
    EXPECT_TRUE(extrato.contains(chave.mid(3).toLatin1()));
    EXPECT_TRUE(QString::fromUtf8(leArquivo(ImpressoraSimulada::arquivo())).contains("PEDIDO NUM.: " + numero));
    EXPECT_EQ(valor("select count(*) from extrato_pendente"), "0");
    // Printed once: the next opening has nothing owed.
    const qint64 tamanho = QFileInfo(porta).size();
    tela->close();
    tela.reset();
    dialogs.clear();
    abreTela();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    EXPECT_EQ(QFileInfo(porta).size(), tamanho);
}

// With negative stock allowed a stock row another attachment holds stops the closing before the
// SAT: the box gives the reason, the panel after it says the CF-e was not sent (never that the SAT
// failed), and the order stays open for the pending road.
TEST_F(FechamentoVendaTest, AHeldStockRowIsToldAsNotSentByTheBoxAndThePanel)
{
    conn->LockTimeout = 1;
    abreTela();
    const QString antesNegativo = gEstoqueNegativo;
    gEstoqueNegativo = "S";
    const int id = tresItens();
    ASSERT_GT(id, 0);
    auto outro = db->connect();
    FbTransaction dele(*outro);
    dele.Start(false, false);
    {
        FbStatement st(*outro);
        st.Prepare(dele, "update estoque set quantidade = quantidade - 1 where idproduto = 3");
        st.Execute(dele);
    }
    const QString antes = chamada();
    dialogs.clear();
    paineis.clear();
    fechaComPrazoEDinheiro();
    dele.Rollback();
    gEstoqueNegativo = antesNegativo;
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"O CF-e não foi enviado: outro terminal estava gravando os mesmos "
                                                    "registros e a gravação não terminou a tempo."});
    EXPECT_EQ(paineis, QStringList{"O CF-e não foi enviado. Use a opção de pendentes!"});
    EXPECT_EQ(chamada(), antes);
    EXPECT_EQ(pedido(id), "N|||0");
}

// A termination signal closes the database while the box of a recorded sale is up (its receipt
// did not print): what fails after the box says the sale is recorded, never that it is open,
// and the counter is free.
TEST_F(FechamentoVendaTest, TheDatabaseClosedUnderARecordedSalesBoxNeverCallsTheSaleOpen)
{
    const QString porta = Paths::besideProgram("extrato.txt");
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    QFile::remove(porta);
    ASSERT_TRUE(QDir().mkdir(porta));   // the receipt's port cannot be written: a box after the recording
    auto outro = db->connect();
    const QString banco = conn->Database;
    const int meu = valor("select current_connection from rdb$database").toInt();
    dialogs.clear();
    dialogs.OnShow = [&](const ScriptedDialogs::Shown &b) {
        if (!b.text.contains(porta))
            return;
        FbTransaction tr(*outro);
        tr.Start(false, false);
        FbStatement st(*outro);
        st.Prepare(tr, "delete from mon$attachments where mon$attachment_id = :pID");
        st.setParam("pID", meu);
        st.Execute(tr);
        tr.Commit();
        conn->Database = banco + QStringLiteral(".ausente");
    };
    fechaComPrazoEDinheiro();
    dialogs.OnShow = nullptr;
    conn->Database = banco;
    ASSERT_TRUE(QDir().rmdir(porta));
    const QString numero = m.vuri->VURiSAT1.CFe().infCFe.ID.mid(31, 6);
    ASSERT_EQ(dialogs.texts().size(), 2u) << dialogs.texts().front().toStdString();
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Erro ao abrir " + porta)) << dialogs.texts()[0].toStdString();
    EXPECT_TRUE(dialogs.texts()[1].startsWith("A venda está gravada (CF-e " + numero + "), mas o fechamento não "
                                              "terminou: "))
        << dialogs.texts()[1].toStdString();
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
    EXPECT_TRUE(pedido(id).startsWith("S|59|")) << pedido(id).toStdString();
}

// A sale refused by the SAT took its money in cash 7; that cash is closed and cash 9 opened
// before it is re-sent. Its movement goes to its own cash, 7, not to the one open at the re-send.
TEST_F(FechamentoVendaTest, AResentSaleBooksItsCashInTheCashThatTookTheMoney)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    configurar("codigo.EnviarDadosVenda", "6010");
    fechaComPrazoEDinheiro();
    ASSERT_EQ(pedido(id), "N|||0");
    configurar("codigo.EnviarDadosVenda", nullptr);
    // Cash 7 has a sale still without its document.
    CaixaDiario caixas(*gConexaoBD);
    EXPECT_EQ(caixas.PedidosSemDocumento(7), QList<int>{id});
    EXPECT_EQ(caixas.PedidosSemDocumento(8), QList<int>{});
    exec("update caixa set fechado = 'S', data_fechamento = current_date where id = 7");
    exec(QString("insert into caixa (id, data_abertura, hora_abertura, valor_abertura, idfunc, fechado, idempresa, "
                 "caixa, idoperador) select 9, cast(p.hora_pedido as date), cast('1899-12-30' as date) + "
                 "(cast(p.hora_pedido as time) + 1), 0, 1, 'N', 1, '001', 2 from pedido p where p.id = %1")
             .arg(id));
    EXPECT_EQ(caixas.PedidosSemDocumento(9), QList<int>{});

    dialogs.clear();
    dialogs.input(QString::number(id));
    tela->ReenviarCFe1->trigger();
    ASSERT_TRUE(tela->pedidoAberto());
    dialogs.clear();
    quandoModal([](QWidget *f) { pressiona(f, Qt::Key_F10); });
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    reativa();
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    ASSERT_EQ(pedido(id).left(5), "S|59|");
    EXPECT_EQ(linhas("select id_caixa, valor, idpedido from caixa_mov"), QStringList{QString("7|7,75|%1").arg(id)});
    EXPECT_EQ(dialogs.texts(),
              std::vector<QString>{QString("O movimento do cupom %1 foi lançado no caixa 7 do pedido, já fechado.")
                                       .arg(chave.mid(31, 6))});
    EXPECT_EQ(caixas.PedidosSemDocumento(7), QList<int>{});
}

// Authorised and not recorded, the order carries its session: it is never cancelled here before
// its outcome is known. Reloaded through the re-send entry, F5 asks the outcome first and refuses
// while it cannot be recorded; leaving the screen keeps it; the next opening records it.
TEST_F(FechamentoVendaTest, AnOrderWithASessionIsNeverCancelledLocally)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    exec("update forma_pagto set forma_pagto = '30/x' where id = 4");
    fechaComPrazoEDinheiro();
    ASSERT_EQ(pedido(id).left(3), "N||");
    ASSERT_NE(pedido(id).section('|', 3), "0");
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    const QString antes = chamada();

    dialogs.clear();
    dialogs.input(QString::number(id));
    tela->ReenviarCFe1->trigger();
    ASSERT_TRUE(tela->pedidoAberto());
    tela->Libera = [] { return 2; };
    dialogs.clear();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_TRUE(dialogs.texts().back().contains("não pode ser cancelado antes disso"))
        << dialogs.texts().back().toStdString();
    EXPECT_EQ(valor(QString("select cancelado, confirmada from pedido where id = %1").arg(id)), "N|N");
    EXPECT_TRUE(tela->pedidoAberto());

    // Leaving the screen with it open: kept, not cancelled.
    dialogs.clear();
    dialogs.answerYes();
    tela->close();
    tela.reset();
    EXPECT_EQ(valor(QString("select cancelado, confirmada from pedido where id = %1").arg(id)), "N|N");

    exec("update forma_pagto set forma_pagto = '30/60' where id = 4");
    dialogs.clear();
    abreTela();
    EXPECT_EQ(valor(QString("select cancelado, confirmada, chave_nfe from pedido where id = %1").arg(id)),
              "N|S|" + chave);
    EXPECT_EQ(chamada(), antes);
}

// The change shows in the closing form while the cash amount is typed, and after the form
// closes it stays on the sale screen, however the idle screen turns, until the next sale opens.
// The consumer identified for that next sale is shown on the screen until it ends.
TEST_F(FechamentoVendaTest, TheChangeStaysOnTheScreenUntilTheNextSaleAndTheConsumerIsShown)
{
    abreTela();
    const int id = tresItens();   // 17,75
    ASSERT_GT(id, 0);
    EXPECT_EQ(tela->LbConsumidor->text(), "");   // unidentified
    QString trocoDigitado, trocoAntes;
    quandoModal([&](QWidget *f) {
        auto *combo = filho<QComboBox>(f, "ComboFormaPag");
        combo->setCurrentIndex(combo->findText("DINHEIRO"));
        trocoAntes = filho<QLineEdit>(f, "DbTroco")->text();
        quandoModal(
            [&](QWidget *d) {
                auto *e = filho<QLineEdit>(d, "DBEdit1");
                e->setFocus();
                e->selectAll();
                QTest::keyClicks(e, "20");
                trocoDigitado = filho<QLineEdit>(f, "DbTroco")->text();
                QTest::keyClick(e, Qt::Key_Return);
                QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Return);
            },
            f);
        pressiona(f, Qt::Key_F1);
        if (f->isVisible()) {
            ADD_FAILURE() << "the closing form stayed open";
            f->close();
        }
    });
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    reativa();
    EXPECT_EQ(trocoAntes, "0,00");
    EXPECT_EQ(trocoDigitado, "2,25");
    ASSERT_TRUE(pedido(id).startsWith("S|59|")) << pedido(id).toStdString();
    EXPECT_EQ(valor(QString("select valor_troco from pedido where id = %1").arg(id)), "2,25");
    EXPECT_EQ(tela->LbTroco->text(), "Valor do troco: R$2,25");
    EXPECT_GE(tela->LbTroco->font().pixelSize(), 30);
    // The idle screen's own turns: the entry field entered again, the queue's ticks.
    tela->EdtProdutoEnter();
    relogio.avanca(3 * TFrmEmiCupom::IntervaloFila);
    EXPECT_EQ(tela->LbTroco->text(), "Valor do troco: R$2,25");

    // The next code opens the next sale: the change goes, the consumer identified comes.
    quandoModal([](QWidget *w) {
        EXPECT_EQ(w->objectName(), "FrmIdenticaCliente");
        auto *nome = filho<QLineEdit>(w, "EdtCliente");
        nome->setFocus();
        QTest::keyClicks(nome, "JOAO DA SILVA");
        auto *cpf = filho<QLineEdit>(w, "EdtCPF");
        cpf->setFocus();
        QTest::keyClicks(cpf, "52998224725");
        QTest::keyClick(cpf, Qt::Key_F2);
    });
    digita("7891234567895");
    ASSERT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(tela->LbTroco->text(), "");
    EXPECT_EQ(tela->LbConsumidor->text(), "Consumidor: CPF 52998224725 - JOAO DA SILVA");
    digita("0000000000002");
    EXPECT_EQ(tela->LbConsumidor->text(), "Consumidor: CPF 52998224725 - JOAO DA SILVA");
    // Paid exactly: no change; the sale ends and the consumer goes with it.
    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "15,50", FicaAberto::Tolera);
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(tela->LbConsumidor->text(), "");
    EXPECT_EQ(tela->LbTroco->text(), "");
}

// F2 opens the next sale as the next code does: the change of the last one goes with it.
TEST_F(FechamentoVendaTest, F2OpeningTheNextSaleTakesTheChangeAway)
{
    abreTela();
    ASSERT_GT(tresItens(), 0);
    fechaComPrazoEDinheiro();
    ASSERT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(tela->LbTroco->text(), "Valor do troco: R$2,25");
    quandoModal([](QWidget *w) {
        EXPECT_EQ(w->objectName(), "FrmIdenticaCliente");
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2);
    });
    QTest::keyClick(tela->EdtProduto, Qt::Key_F2);
    reativa();
    EXPECT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(tela->LbTroco->text(), "");
}

// An order whose every item was cancelled (F6) is refused by F4 before any device, and F5 asks
// before it cancels it.
TEST_F(FechamentoVendaTest, AnOrderWithEveryItemCancelledIsNeverSentAndItsCancelAsksFirst)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    tela->Libera = [] { return 2; };
    for (int item = 1; item <= 3; ++item) {
        dialogs.input(QString::number(item));
        QTest::keyClick(tela->EdtProduto, Qt::Key_F6);
        reativa();
    }
    ASSERT_EQ(valor(QString("select count(*) from pedido_itens where idpedido = %1 and cancelado = 'S'").arg(id)), "3");
    const QString antes = chamada();
    paineis.clear();
    dialogs.clear();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);   // no closing form opens
    reativa();
    EXPECT_EQ(paineis, QStringList{"Todos os itens do pedido estão cancelados: registre um item ou cancele o pedido (F5)."});
    EXPECT_EQ(chamada(), antes);
    EXPECT_EQ(pedido(id), "N|||0");
    EXPECT_EQ(valor(QString("select count(*) from pedido_formapag where idpedido = %1").arg(id)), "0");
    EXPECT_TRUE(tela->pedidoAberto());

    // F5: No keeps the order; Yes cancels it.
    const QString pergunta = QString("Confirma o Cancelamento do documento?\r\nPedido %1 - valor R$ 0,00").arg(id);
    dialogs.clear();
    dialogs.answerNo();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{pergunta});
    EXPECT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(valor(QString("select cancelado from pedido where id = %1").arg(id)), "N");
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{pergunta});
    EXPECT_EQ(valor(QString("select cancelado, idusuariocanc from pedido where id = %1").arg(id)), "S|2");
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(chamada(), antes);
}

// Weighed goods: each item's total is cut as the order cuts it, and the CF-e tells the device
// that rule, so the screen, the order, the payment, the device's CF-e and the receipt hold one
// total (the device refuses a payment below its own total) and the cash's change is the
// device's.
TEST_F(FechamentoVendaTest, WeighedItemsHoldOneTotalFromTheScreenToTheDevice)
{
    for (const QString &s : pesados::produtos())
        exec(s);
    abreTela();
    quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); });
    for (const pesados::Item &i : pesados::kItens)
        digita(QString::fromLatin1(i.codigo));
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
    // The screen.
    EXPECT_EQ(tela->EdtTotalCupom->text(), pesados::kTotalTela);
    const QString memo = tela->Memo->toPlainText();
    for (const pesados::Item &i : pesados::kItens)
        EXPECT_TRUE(memo.contains(QString::fromLatin1(i.total).replace('.', ','))) << i.total;

    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "100", FicaAberto::Falha);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();

    // The order and its payment.
    const auto br = [](const char *v) { return QString::number(QString::fromLatin1(v).toDouble()).replace('.', ','); };
    QStringList esperados;
    for (const pesados::Item &i : pesados::kItens)
        esperados << br(i.quantidade) + "|" + br(i.total);
    EXPECT_EQ(linhas(QString("select quantidade, valor_total from pedido_itens where idpedido = %1 order by num_item")
                         .arg(id)),
              esperados);
    EXPECT_EQ(valor(QString("select confirmada, valor_total, valor_troco from pedido where id = %1").arg(id)),
              "S|" + br(pesados::kTotal) + "|" + br(pesados::kTroco));
    EXPECT_EQ(linhas(QString("select valor, troco from pedido_formapag where idpedido = %1").arg(id)),
              QStringList{br(pesados::kPago) + "|" + br(pesados::kTroco)});
    // The request tells the rule; the device's CF-e computed the same items, total and change.
    const QString pedidoAoSAT = chamada();
    EXPECT_EQ(pedidoAoSAT.count("<indRegra>T</indRegra>"), 6) << pedidoAoSAT.toStdString();
    EXPECT_TRUE(pedidoAoSAT.contains(QString("<vMP>%1</vMP>").arg(pesados::kPago)));
    TCFe &cfe = m.vuri->VURiSAT1.CFe();
    ASSERT_EQ(cfe.Det.Count(), 6);
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(cfe.Det[n].Prod.vItem.toString(), br(pesados::kItens[n].total)) << n;
    EXPECT_EQ(cfe.Total.vCFe.toString(), br(pesados::kTotal));
    EXPECT_EQ(cfe.Pagto.vTroco.toString(), br(pesados::kTroco));
    // The receipt.
    const QByteArray extrato = leArquivo(Paths::besideProgram("extrato.txt"));
    EXPECT_TRUE(extrato.contains(QByteArray(pesados::kTotalTela))) << extrato.constData();
    EXPECT_TRUE(extrato.contains(QString::fromLatin1(pesados::kTroco).replace('.', ',').toLatin1()));
}
