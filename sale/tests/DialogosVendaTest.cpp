// The small windows of the sale road: the message panel, the price query and the item
// discount dialog.
#include "VendaFixture.h"

#include "sale/FrmPrecoProduto.h"
#include "sale/FrmRegistraDescAcres.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using namespace vendatest;

// Drives three modal windows with simulated key presses and checks what the user would see and
// what the windows hand back. Since exec() blocks until its window closes, each test first gives
// quandoModal a callback that activates the window, types, copies out what it needs and ends the
// dialog; the expectations after exec() then judge those copies. The price and discount tests
// share the fixture's dlg, whose recorded message texts are cleared before each round so that one
// case cannot see another's warnings.
TEST_F(VendaTest, TheMessagePanelClosesOnEscapeAlone)
{
    TFrmMensageemProd painel;
    painel.PnMensagem->setText("Produto não cadastrado!");
    // Both start false, so the test also fails if the callback never runs.
    bool depoisEnter = false, depoisOutras = false;
    quandoModal([&](QWidget *w) {
        ativa(w);
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter);
        depoisEnter = w->isVisible();
        QTest::keyClick(w, Qt::Key_Space);
        QTest::keyClick(w, Qt::Key_A);
        w->close();
        // Sampled after the close() request as well, so a true here covers Space, a letter and a
        // programmatic close together.
        depoisOutras = w->isVisible();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    painel.exec();
    EXPECT_TRUE(depoisEnter);
    EXPECT_TRUE(depoisOutras);
    EXPECT_FALSE(painel.isVisible());
    EXPECT_EQ(painel.size(), QSize(852, 60));
}

TEST_F(VendaTest, ThePriceQueryFindsByIdUpToSixCharactersAndByPaddedEanBeyond)
{
    // digitado is what gets typed; codigo is what the field must hold after Return, which differs
    // once padding applies: the seven characters of "0004567" become "0000000004567", while the
    // six of "000002" stay as they are.
    struct Caso
    {
        const char *digitado, *codigo, *descricao, *preco;
        bool aviso;
    } casos[] = {
        {"1", "1", "PRODUTO TESTE COM UM NOME BEM COMPRIDO", "R$2,50", false},
        {"000002", "000002", "QUEIJO MINAS", "R$10,00", false},
        {"0004567", "0000000004567", "QUEIJO MINAS", "R$10,00", false},   // padded to 13
        {"7891000000011", "7891000000011", "GASOLINA COMUM", "R$5,99", false},
        {"4711", "4711", "", "", true},            // id 4711 does not exist
        {"ABC", "ABC", "", "", true},              // a short code that is no id finds nothing
        {"99999999", "0000099999999", "", "", true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.digitado);
        dlg.clear();
        TFrmPrecoProduto f;
        QString codigo, descricao, preco;
        quandoModal([&](QWidget *w) {
            ativa(w);
            auto *e = filho<QLineEdit>(w, "EdtCodigo");
            e->setFocus();
            QTest::keyClicks(e, QString::fromUtf8(c.digitado));
            QTest::keyClick(e, Qt::Key_Return);
            // Read after Return, because that key triggers both the lookup and the rewriting of
            // the code.
            codigo = e->text();
            descricao = filho<QLineEdit>(w, "EdtDescricao")->text();
            preco = filho<QLineEdit>(w, "EdtPreco")->text();
            // Sent to whichever widget holds the focus by now, so the step does not depend on
            // where Return left it.
            QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
        });
        f.exec();
        EXPECT_EQ(codigo, QString::fromUtf8(c.codigo));
        EXPECT_EQ(descricao, QString::fromUtf8(c.descricao));
        EXPECT_EQ(preco, QString::fromUtf8(c.preco));
        // Comparing the whole list demands exactly one warning for a miss and none for a hit.
        if (c.aviso)
            EXPECT_EQ(dlg.texts(), std::vector<QString>{"Produto não encontrado no cadastro. Verifique!!!"});
        else
            EXPECT_TRUE(dlg.texts().empty());
    }
}

TEST_F(VendaTest, TheDiscountDialogReturnsWhatWasChosenAndRefusesANonNumber)
{
    // Snapshot of one run, needed because the form is local to roda and is destroyed when it
    // returns.
    struct Resultado
    {
        double desc = -1, acres = -1;
        bool perc = false;
        std::vector<QString> avisos;
        bool aberto = false;
    };
    auto roda = [&](const std::function<void(QWidget *)> &passos) {
        Resultado r;
        dlg.clear();
        TFrmRegistraDescAcres f;
        quandoModal([&](QWidget *w) {
            ativa(w);
            passos(w);
            // Taken before the cleanup below, otherwise a dialog that refused its input would look
            // closed.
            r.aberto = w->isVisible();
            // A dialog still open is cancelled here so that exec() can return; desc and acres are
            // therefore read after that cancel.
            if (w->isVisible())
                QTest::keyClick(filho<QPushButton>(w, "BitBtn2"), Qt::Key_Space);
        });
        f.exec();
        r.desc = f.xValDesc;
        r.acres = f.xValAcres;
        r.perc = f.xPercentual;
        r.avisos = dlg.texts();
        return r;
    };
    auto confirma = [](QWidget *w) { QTest::keyClick(filho<QPushButton>(w, "BitBtn1"), Qt::Key_Space); };
    auto valor = [](QWidget *w, const char *t) {
        auto *e = filho<QLineEdit>(w, "EdtValor");
        e->setFocus();
        // Selecting first makes the typed text replace the initial "0,00" instead of being
        // inserted into it.
        e->selectAll();
        QTest::keyClicks(e, t);
    };

    // Opened and confirmed as it comes: a discount of 0.
    Resultado r = roda([&](QWidget *w) {
        EXPECT_EQ(filho<QLineEdit>(w, "EdtValor")->text(), "0,00");
        confirma(w);
    });
    EXPECT_FALSE(r.aberto);
    EXPECT_EQ(r.desc, 0);
    EXPECT_EQ(r.acres, 0);
    EXPECT_FALSE(r.perc);

    // With RadioAplicar0 and RadioTipo1 chosen, the typed 10 must land in xValAcres, leave
    // xValDesc at 0 and set xPercentual.
    r = roda([&](QWidget *w) {
        QTest::keyClick(filho<QRadioButton>(w, "RadioAplicar0"), Qt::Key_Space);
        QTest::keyClick(filho<QRadioButton>(w, "RadioTipo1"), Qt::Key_Space);
        EXPECT_EQ(filho<QGroupBox>(w, "GrpValor")->title(), " Percentual ");
        valor(w, "10");
        confirma(w);
    });
    EXPECT_EQ(r.acres, 10);
    EXPECT_EQ(r.desc, 0);
    EXPECT_TRUE(r.perc);

    // Cancelled after choosing "Percentual": both 0, the type as set.
    r = roda([&](QWidget *w) {
        QTest::keyClick(filho<QRadioButton>(w, "RadioTipo1"), Qt::Key_Space);
        valor(w, "5");
        // Cancels within the steps, so roda finds the window hidden and skips its own cancel.
        QTest::keyClick(filho<QPushButton>(w, "BitBtn2"), Qt::Key_Space);
    });
    EXPECT_EQ(r.desc, 0);
    EXPECT_EQ(r.acres, 0);
    EXPECT_FALSE(r.perc);

    // A text that is no number: "Valor inválido!" and the dialog stays open with both 0.
    r = roda([&](QWidget *w) {
        valor(w, "dez");
        confirma(w);
    });
    EXPECT_TRUE(r.aberto);
    // ASSERT stops the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(r.avisos.empty());
    EXPECT_EQ(r.avisos.back(), "Valor inválido!");
    EXPECT_EQ(r.desc, 0);

    r = roda([&](QWidget *w) {
        valor(w, "-3");
        QTest::keyClick(filho<QLineEdit>(w, "EdtValor"), Qt::Key_Return);   // leaving the field
        EXPECT_EQ(w->focusWidget()->objectName(), "EdtValor");
    });
    // The exact list also shows that the cancel done by roda adds no second message.
    EXPECT_EQ(r.avisos, std::vector<QString>{"O valor não pode ser negativo!"});
}
