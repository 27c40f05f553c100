// The closing form driven by its keys over a fresh database: payments of each kind, change,
// discount and surcharge, removal, confirm and cancel.
#include "FechamentoFixture.h"

#include "sale/FrmValorFormaPag.h"

#include <QComboBox>
#include <QPushButton>
#include <QHeaderView>
#include <QTableView>

using namespace fechamento;

namespace {

// Presses the payment key on the closing form and answers the value dialog with `valor`
// (nothing typed: the dialog is cancelled by Escape). The dialog's caption is kept.
void paga(QWidget *form, Qt::Key key, const QString &valor, QString *titulo = nullptr, QString *sugerido = nullptr)
{
    quandoModal(
        [=](QWidget *d) {
            if (titulo)
                *titulo = d->windowTitle();
            if (sugerido)
                *sugerido = filho<QLineEdit>(d, "DBEdit1")->text();
            if (valor.isEmpty()) {
                QTest::keyClick(filho<QLineEdit>(d, "DBEdit1"), Qt::Key_Escape);
                return;
            }
            digita(d, "DBEdit1", valor);   // Enter moves to the confirm button
            tecla(d, Qt::Key_Return);
        },
        form);
    pressiona(form, key);
}

QString texto(QWidget *form, const char *edit)
{
    return filho<QLineEdit>(form, edit)->text();
}

} // namespace

TEST_F(FechamentoTest, CashPaymentsAddUpInOneRowAndTheChangeConfirmsByItself)
{
    TFrmFecharCupom f;
    QString titulo, sugerido;
    bool aberta = false;
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Fechamento do Cupom");
        EXPECT_EQ(texto(w, "DbValorProd"), "100,00");   // the cancelled item is not counted
        EXPECT_EQ(texto(w, "DbTotal"), "100,00");
        EXPECT_EQ(texto(w, "DbRestante"), "100,00");
        paga(w, Qt::Key_F1, "30", &titulo, &sugerido);
        EXPECT_EQ(titulo, "Dinheiro");
        EXPECT_EQ(sugerido, "100,00");
        paga(w, Qt::Key_F1, "50", nullptr, &sugerido);
        EXPECT_EQ(sugerido, "70,00");
        EXPECT_EQ(pagamentos(), QStringList{"0|Dinheiro|80.00|0.00|N|1"});
        EXPECT_EQ(texto(w, "DbValorPago"), "80,00");
        EXPECT_EQ(texto(w, "DbRestante"), "20,00");
        EXPECT_FALSE(filho<QLineEdit>(w, "DbDesc")->isEnabled());
        EXPECT_FALSE(filho<QLineEdit>(w, "DbAcres")->isEnabled());
        paga(w, Qt::Key_F1, "40");
        aberta = w->isVisible();
    });
    f.exec();
    EXPECT_FALSE(aberta);
    EXPECT_EQ(dlg->count(), 0) << dlg->texts().front().toStdString();
    EXPECT_TRUE(f.sOK);
    EXPECT_DOUBLE_EQ(f.sTroco, 20.0);
    EXPECT_EQ(pagamentos(), QStringList{"0|Dinheiro|120.00|20.00|N|1"});
    EXPECT_EQ(totais(), QStringList{"100.00|0.00|0.00|100.00|20.00|1"});
}

TEST_F(FechamentoTest, ConfirmWithoutPaymentAddsTheRemainingAsCash)
{
    TFrmFecharCupom f;
    quandoModal([&](QWidget *w) { pressiona(w, Qt::Key_F10); });
    f.exec();
    EXPECT_TRUE(f.sOK);
    EXPECT_DOUBLE_EQ(f.sTroco, 0.0);
    EXPECT_EQ(pagamentos(), QStringList{"0|Dinheiro|100.00|0.00|N|1"});
    EXPECT_EQ(totais(), QStringList{"100.00|0.00|0.00|100.00|0.00|1"});
}

// The discount may not take the total to zero or below; a refused value leaves no discount.
TEST_F(FechamentoTest, DiscountKeepsTheTotalAboveZero)
{
    struct Caso {
        const char *digitado;
        const char *mensagem;   // empty: accepted
        const char *total;
    };
    const Caso casos[] = {
        {"100", "O desconto não pode ser igual ou maior que o valor dos produtos!", "100,00"},
        {"150,5", "O desconto não pode ser igual ou maior que o valor dos produtos!", "100,00"},
        {"-5", "Não é permitido desconto negativo!!!", "100,00"},
        {"99,99", "", "0,01"},
        {"10", "", "90,00"},
    };
    TFrmFecharCupom f;
    quandoModal([&](QWidget *w) {
        auto *desc = filho<QLineEdit>(w, "DbDesc");
        for (const Caso &c : casos) {
            SCOPED_TRACE(c.digitado);
            dlg->clear();
            digita(w, "DbDesc", QString::fromUtf8(c.digitado));
            if (*c.mensagem) {
                ASSERT_EQ(dlg->count(), 1);
                EXPECT_EQ(dlg->last().text, QString::fromUtf8(c.mensagem));
                EXPECT_EQ(dlg->last().kind, DlgKind::Warning);
                EXPECT_EQ(w->focusWidget(), desc);
                EXPECT_EQ(desc->text(), "0,00");
            } else {
                EXPECT_EQ(dlg->count(), 0);
                EXPECT_NE(w->focusWidget(), desc);
            }
            EXPECT_EQ(texto(w, "DbTotal"), QString::fromUtf8(c.total));
            EXPECT_EQ(texto(w, "DbRestante"), QString::fromUtf8(c.total));
        }
        // The last one stands: paying the discounted total does not close by itself, F10 does.
        paga(w, Qt::Key_F1, "90");
        EXPECT_TRUE(w->isVisible());
        pressiona(w, Qt::Key_F10);
    });
    f.exec();
    EXPECT_TRUE(f.sOK);
    EXPECT_EQ(totais(), QStringList{"100.00|10.00|0.00|90.00|0.00|1"});
    EXPECT_EQ(pagamentos(), QStringList{"0|Dinheiro|90.00|0.00|N|1"});
}

TEST_F(FechamentoTest, SurchargeMustBePaidAndIsNoChange)
{
    TFrmFecharCupom f;
    quandoModal([&](QWidget *w) {
        digita(w, "DbAcres", "5");
        EXPECT_EQ(texto(w, "DbTotal"), "105,00");
        // Paying the products value runs the confirm, which wants the surcharge too.
        paga(w, Qt::Key_F1, "100");
        EXPECT_EQ(dlg->texts(),
                  std::vector<QString>{"O total de pagamento informado não pode ser menor que o total a pagar"});
        EXPECT_EQ(w->focusWidget(), filho<QPushButton>(w, "BitBtn3"));
        paga(w, Qt::Key_F1, "5");
    });
    f.exec();
    EXPECT_TRUE(f.sOK);
    EXPECT_DOUBLE_EQ(f.sTroco, 0.0);
    EXPECT_EQ(totais(), QStringList{"100.00|0.00|5.00|105.00|0.00|1"});

    // Shown again over the paid order: the surcharge paid is not taken for change.
    dlg->clear();
    ASSERT_TRUE(DmNorvik->Dados_Pedido(1, 0));
    TFrmFecharCupom g;
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(texto(w, "DbTroco"), "0,00");
        EXPECT_EQ(texto(w, "DbRestante"), "0,00");
        EXPECT_FALSE(filho<QLineEdit>(w, "DbDesc")->isEnabled());   // a payment exists
        pressiona(w, Qt::Key_F11);
    });
    g.exec();
    EXPECT_FALSE(g.sOK);
    EXPECT_EQ(totais(), QStringList{"100.00|0.00|5.00|105.00|0.00|1"});
}

// A closing left with a card and a cash payment that gave change (the order was not issued):
// removing the card takes the change back from the order and from the cash row.
TEST_F(FechamentoTest, RemovingAPaymentRecomputesTheChange)
{
    pagamento(1, 0, 70, 20, "N", "N", 1, "Dinheiro");
    pagamento(2, 2, 50, 0, "N", "N", 2, "Cartão");
    TFrmFecharCupom f;
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(texto(w, "DbTroco"), "20,00");
        auto *grade = filho<QTableView>(w, "DBGrid1");
        // The payments as the operator reads them: their three columns titled, in this order.
        QStringList titulos;
        const QHeaderView *h = grade->horizontalHeader();
        for (int v = 0; v < h->count(); ++v)
            if (!h->isSectionHidden(h->logicalIndex(v)))
                titulos << grade->model()->headerData(h->logicalIndex(v), Qt::Horizontal).toString();
        EXPECT_EQ(titulos, (QStringList{"Descrição", "Valor", "Conf."}));
        ativa(w);
        grade->setFocus();
        QTest::keyClick(grade, Qt::Key_Down);
        EXPECT_EQ(DmNorvik->CdsPedidoFP.FieldByName("DESCRICAO").AsString(), "Cartão");
        dlg->answerYes();
        QTest::keyClick(grade, Qt::Key_Delete);
        EXPECT_EQ(texto(w, "DbTroco"), "0,00");
        EXPECT_EQ(texto(w, "DbValorPago"), "70,00");
        EXPECT_EQ(texto(w, "DbRestante"), "30,00");
        pressiona(w, Qt::Key_F11);
    });
    f.exec();
    EXPECT_EQ(dlg->texts(), std::vector<QString>{"Confirma a exclusão desta forma de pagamento?"});
    EXPECT_FALSE(f.sOK);
    EXPECT_DOUBLE_EQ(f.sTroco, 0.0);
    EXPECT_EQ(pagamentos(), QStringList{"0|Dinheiro|70.00|0.00|N|1"});
    EXPECT_EQ(totais(), QStringList{"100.00|0.00|0.00|100.00|0.00|1"});
}

TEST_F(FechamentoTest, RemovingTheCashRowThatGaveChangeLeavesNone)
{
    TFrmFecharCupom f;
    quandoModal([&](QWidget *w) {
        digita(w, "DbDesc", "10");
        paga(w, Qt::Key_F1, "95");   // 5 of change on 90, still open (products 100)
        EXPECT_EQ(texto(w, "DbTroco"), "5,00");
        EXPECT_EQ(pagamentos(), QStringList{"0|Dinheiro|95.00|5.00|N|1"});
        auto *grade = filho<QTableView>(w, "DBGrid1");
        ativa(w);
        grade->setFocus();
        dlg->answerYes();
        QTest::keyClick(grade, Qt::Key_Delete);
        EXPECT_EQ(texto(w, "DbTroco"), "0,00");
        EXPECT_EQ(texto(w, "DbRestante"), "90,00");
        EXPECT_TRUE(filho<QLineEdit>(w, "DbDesc")->isEnabled());
        pressiona(w, Qt::Key_F11);
    });
    f.exec();
    EXPECT_TRUE(pagamentos().isEmpty());
    EXPECT_EQ(linhas("select valor_troco from pedido where id = 1"), QStringList{"0.00"});
}

TEST_F(FechamentoTest, ConfirmedPaymentIsKept)
{
    pagamento(1, 2, 50, 0, "N", "S", 2, "Cartão");
    TFrmFecharCupom f;
    quandoModal([&](QWidget *w) {
        auto *grade = filho<QTableView>(w, "DBGrid1");
        ativa(w);
        grade->setFocus();
        dlg->answerYes();
        QTest::keyClick(grade, Qt::Key_Delete);
        pressiona(w, Qt::Key_F11);
    });
    f.exec();
    EXPECT_EQ(dlg->texts(), (std::vector<QString>{"Confirma a exclusão desta forma de pagamento?",
                                                  "Forma de pagamento confirmada não pode ser excluída!"}));
    EXPECT_EQ(pagamentos().size(), 1);
}

// F7 on a receivable term of "30/60": one "Duplicata" row of that form, which the recording
// turns into two instalments adding up to it.
TEST_F(FechamentoTest, OtherKindOnATermFormGivesItsInstalments)
{
    TFrmFecharCupom f;
    QString titulo;
    quandoModal([&](QWidget *w) {
        auto *combo = filho<QComboBox>(w, "ComboFormaPag");
        EXPECT_EQ(combo->currentText(), "A VISTA");
        ativa(w);
        combo->setFocus();
        while (combo->currentText() != "DUPLICATA 30/60" && combo->currentIndex() < combo->count() - 1)
            QTest::keyClick(combo, Qt::Key_Down);
        EXPECT_EQ(combo->currentText(), "DUPLICATA 30/60");
        paga(w, Qt::Key_F7, "100", &titulo);
    });
    f.exec();
    EXPECT_EQ(titulo, "A Prazo");
    EXPECT_TRUE(f.sOK);
    EXPECT_EQ(pagamentos(), QStringList{"6|Duplicata|100.00|0.00|N|3"});
    EXPECT_EQ(totais(), QStringList{"100.00|0.00|0.00|100.00|0.00|3"});

    // What the recording does with it.
    DataSet &fp = DmNorvik->CdsPedidoFP;
    DmNorvik->Dados_PedidoFP(1, false);
    ASSERT_TRUE(DmNorvik->CdsFormaPag.Locate("ID", fp.FieldByName("ID_FORMAPAG_CUPOM").AsInteger()));
    const DataSet &forma = DmNorvik->CdsFormaPag;
    const QDateTime base(QDate(2026, 3, 2), QTime(0, 0));
    ASSERT_TRUE(DmNorvik->Gerar_Contas(0, 1, 0, 1, forma.FieldByName("QUANT_PAGTOS").AsInteger(),
                                       forma.FieldByName("FORMA_PAGTO").AsString(), "CONSUMIDOR", "", base,
                                       fp.FieldByName("VALOR").AsFloat()));
    EXPECT_EQ(linhas("select serie, cast(data_venc as date), valor_conta from contas where idpedido = 1 order by serie"),
              (QStringList{"1|2026-04-01|50.00", "2|2026-05-01|50.00"}));
}

// The other keys: their captions, descriptions, linked flags and refusals.
TEST_F(FechamentoTest, PaymentKeysOfEachKind)
{
    DmNorvik->PAFECF->gCartoes = 1;
    TFrmFecharCupom f;
    QString titulo;
    quandoModal([&](QWidget *w) {
        // F2, no consultation: an unlinked cheque.
        dlg->answerNo();
        paga(w, Qt::Key_F2, "10", &titulo);
        EXPECT_EQ(titulo, "Cheque");
        // F3 on a term that is no card form.
        dlg->clear();
        pressiona(w, Qt::Key_F3);
        EXPECT_EQ(dlg->texts(), std::vector<QString>{"É necessário selecionar uma forma da pagamento vinculada a Cartão!"});
        // F3 on the card form, linked to TEF.
        auto *combo = filho<QComboBox>(w, "ComboFormaPag");
        combo->setCurrentIndex(combo->findText("CARTAO CREDITO"));
        dlg->clear();
        dlg->answerYes();
        paga(w, Qt::Key_F3, "20", &titulo);
        EXPECT_EQ(titulo, "Cartão");
        EXPECT_EQ(dlg->texts(), std::vector<QString>{"Deseja emitir documento vinculado para o pagamento?"});
        // The limit of one bound transaction is used: neither a second TEF card nor a consultation.
        dlg->clear();
        pressiona(w, Qt::Key_F3);
        dlg->answerYes();
        pressiona(w, Qt::Key_F2);
        EXPECT_EQ(dlg->texts(), (std::vector<QString>{"Numero de transações permitidas já atingido!",
                                                      "Deseja realizar consulta do cheque?",
                                                      "Numero de transações permitidas já atingido!"}));
        // Credit kinds refused while the sale's consumer is the default one.
        dlg->clear();
        gClienteCupom.ID = 1;
        pressiona(w, Qt::Key_F4);
        EXPECT_EQ(dlg->texts(),
                  std::vector<QString>{"Não é permitido venda a prazo para cupom identificado para consumidor final!"});
        gClienteCupom.ID = 7;
        dlg->answerNo();
        paga(w, Qt::Key_F4, "5", &titulo);
        EXPECT_EQ(titulo, "A Prazo");
        dlg->answerYes();
        paga(w, Qt::Key_F5, "5");
        dlg->answerNo();
        paga(w, Qt::Key_F6, "5");
        // A cancelled value dialog and a value of zero add nothing.
        dlg->clear();
        paga(w, Qt::Key_F7, "");
        quandoModal(
            [&](QWidget *d) {
                digita(d, "DBEdit1", "0");
                tecla(d, Qt::Key_Return);
                EXPECT_TRUE(d->isVisible());
                QTest::keyClick(filho<QLineEdit>(d, "DBEdit1"), Qt::Key_Escape);
            },
            w);
        pressiona(w, Qt::Key_F7);
        EXPECT_EQ(dlg->texts(), std::vector<QString>{"É necessário informar um valor!"});
        // With no limit of bound transactions, a second card giving change is refused.
        DmNorvik->PAFECF->gCartoes = 0;
        dlg->clear();
        dlg->answerNo();
        paga(w, Qt::Key_F3, "60");
        EXPECT_EQ(dlg->texts(), (std::vector<QString>{"Deseja emitir documento vinculado para o pagamento?",
                                                      "Apenas é permitido troco em dinheiro!"}));
        pressiona(w, Qt::Key_F11);
    });
    f.exec();
    EXPECT_FALSE(f.sOK);
    // Cancelled: the payments stay, each with its kind's description, term form and link.
    EXPECT_EQ(pagamentos(), (QStringList{"1|Cheque|10.00|0.00|N|1", "2|Cartão|20.00|0.00|S|2",
                                         "3|A Prazo|5.00|0.00|N|2", "4|Carnet|5.00|0.00|S|2",
                                         "5|Boleto|5.00|0.00|N|2"}));
    EXPECT_EQ(linhas("select cnpj_operadora from pedido_formapag where tipo_documento = 2"),
              QStringList{"11222333000181"});
    // The term chosen on the form was not committed.
    EXPECT_EQ(totais(), QStringList{"100.00|0.00|0.00|100.00|0.00|1"});
}

TEST_F(FechamentoTest, PaymentsBelowTheTotalDoNotConfirm)
{
    TFrmFecharCupom f;
    quandoModal([&](QWidget *w) {
        paga(w, Qt::Key_F7, "40");
        pressiona(w, Qt::Key_F10);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(dlg->texts(),
                  std::vector<QString>{"O total de pagamento informado não pode ser menor que o total a pagar"});
        pressiona(w, Qt::Key_Escape);
    });
    f.exec();
    EXPECT_FALSE(f.sOK);
    EXPECT_EQ(pagamentos(), QStringList{"6|Duplicata|40.00|0.00|N|1"});
}

// Items of 15,20 and 30,40 sum to 45.599999999999994 as doubles; paid with 100,00 the order keeps
// 45,60 and a change of 54,40 in cents, as the database stores them, not their binary neighbours.
TEST_F(FechamentoTest, AmountsAreStoredInCents)
{
    conn->ExecuteDirect("update pedido_itens set valor = 15.2, valor_total = 15.2 where id = 1");
    conn->ExecuteDirect("update pedido_itens set valor = 30.4, valor_total = 30.4 where id = 2");
    DmNorvik->RecalculaTotaisPedido(1);
    TFrmFecharCupom f;
    quandoModal([&](QWidget *w) { paga(w, Qt::Key_F1, "100"); });
    f.exec();
    ASSERT_TRUE(f.sOK);
    FbTransaction tr(*conn);
    tr.Start(true);
    FbStatement st(*conn);
    st.Prepare(tr, "select p.valor, p.valor_total, p.valor_troco, f.valor, f.troco from pedido p "
                   "join pedido_formapag f on f.idpedido = p.id where p.id = 1");
    st.Execute(tr);
    ASSERT_TRUE(st.Fetch());
    const double esperado[] = {45.6, 45.6, 54.4, 100.0, 54.4};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(st.value(i).toDouble(), esperado[i]) << QString::number(st.value(i).toDouble(), 'g', 17).toStdString();
    }
    st.CloseCursor();
    tr.Commit();
}
