// The registration lists reached from the sale by keys: F3 in the item entry chooses a product,
// F4 in the consumer identification chooses a customer. The hooks are set as the program sets them.
#include "VendaFixture.h"

#include "registry/FrmClientes.h"
#include "registry/FrmProdutos.h"
#include "sale/FrmIdenticaCliente.h"

#include <QPushButton>
#include <QTableView>

using vendatest::quandoModal;

namespace {
// Types the search text, then Enter on "Localizar" and Enter on the first row.
void escolheNaLista(QWidget *w, const QString &texto)
{
    auto *busca = w->findChild<QLineEdit *>("EdtLocalizar");
    ASSERT_NE(busca, nullptr);
    busca->setFocus();
    QTest::keyClicks(busca, texto);
    QTest::keyClick(busca, Qt::Key_Return);                // moves to "Localizar"
    QTest::keyClick(w->focusWidget(), Qt::Key_Return);     // searches; the grid takes the focus
    auto *grade = w->findChild<QTableView *>("GridDados");
    ASSERT_EQ(w->focusWidget(), grade);
    QTest::keyClick(grade, Qt::Key_Return);
}
} // namespace

TEST_F(VendaTest, F3ChoosesAProductInTheListAndItIsSold)
{
    TFrmEmiCupom &t = abreTela();
    t.SelecionaProduto = [&t] { return TFrmProdutos::Seleciona(DmNorvik->PAFECF->gPosto, &t); };
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Consulta de Produtos");
        escolheNaLista(w, "QUEIJO");
        confirmaIdentificacao();
    });
    QTest::keyClicks(t.EdtProduto, "2x");
    QTest::keyClick(t.EdtProduto, Qt::Key_F3);
    umItem();
    EXPECT_EQ(itens(), QStringList{"1|0000000004567|2.000|10.000|0.000|0.000"});
    // Fuel is not listed at a counter that is no fuel station.
    quandoModal([&](QWidget *w) {
        escolheNaLista(w, "GASOLINA");
        EXPECT_TRUE(w->isVisible());
        w->findChild<QPushButton *>("BitBtn1")->click();
    });
    QTest::keyClick(t.EdtProduto, Qt::Key_F3);
    reativa();
    umItem();
    EXPECT_EQ(itens().size(), 1);
}

TEST_F(VendaTest, F4InTheIdentificationChoosesACustomerInTheList)
{
    const auto anterior = TFrmIdenticaCliente::selecionaCliente();
    TFrmIdenticaCliente::selecionaCliente() = [] { return TFrmClientes::Seleciona(QApplication::activeModalWidget()); };
    TFrmIdenticaCliente f;
    quandoModal([&](QWidget *w) {
        vendatest::ativa(w);
        quandoModal([&](QWidget *lista) {
            EXPECT_EQ(lista->windowTitle(), "Consulta de Clientes");
            escolheNaLista(lista, "MARIA");
        }, w);
        QTest::keyClick(f.EdtCliente, Qt::Key_F4);
        EXPECT_EQ(f.EdtCliente->text(), "MARIA CLIENTE");
        vendatest::ativa(w);   // the list closed: the identification is active again for F2
        QTest::keyClick(f.EdtCliente, Qt::Key_F2);
    });
    f.exec();
    TFrmIdenticaCliente::selecionaCliente() = anterior;
    EXPECT_TRUE(f.sOK);
    EXPECT_EQ(gClienteCupom.ID, 2);
}
