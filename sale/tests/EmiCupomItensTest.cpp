// Item entry of the sale screen, driven by keys: codes with quantity prefixes, scale labels,
// refusals, the queue's cadence, the coupon lines and the tax burden.
#include "VendaFixture.h"

#include "sale/FrmRegistraDescAcres.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

using namespace vendatest;

namespace {
QString textoArquivo(const QString &nome)
{
    QFile f(QStringLiteral(PALMETRA_TEST_DATA "/") + nome);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome.toStdString();
    return QString::fromUtf8(f.readAll());
}
} // namespace

TEST_F(VendaTest, TypedCodesRegisterOrGiveTheirMessage)
{
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    paf.gNumDigito = 5;
    paf.gDigito = "2";
    abreTela();
    vendaAberta();
    ASSERT_EQ(itens(), QStringList{"1|4711|1.000|2.500|0.000|0.000"});
    struct Caso
    {
        const char *codigo;
        const char *painel;     // nullptr: no message
        const char *item;       // the item registered, nullptr: none
    } casos[] = {
        {"3x4711", nullptr, "4711|3.000|2.500"},
        {"3X4711", nullptr, "4711|3.000|2.500"},
        {"X4711", "Código informado de forma incorreta. Verifique!", nullptr},
        {"3X", nullptr, nullptr},
        {"0X4711", "A quantidade não pode ser zero ou negativa!", nullptr},
        {"-1X4711", "A quantidade não pode ser zero ou negativa!", nullptr},
        {"AX4711", "Q quantidade informada para o produto é inválida!", nullptr},
        // A label of the scale: product 04567 priced at 2,50 for 0,250 kg at 10,00.
        {"2045670002500", nullptr, "0000000004567|0.250|10.000"},
        // Twelve characters are a plain code.
        {"204567000250", "Produto não cadastrado!", nullptr},
        {"1,5x4711", "Este produto não pode ser vendido com quantidade fracionada!", nullptr},
        {"1,5x0000000004567", nullptr, "0000000004567|1.500|10.000"},
        {"7891000000011", "Não é permitido vender combustível desta forma!", nullptr},
        // A label of a product without a price is refused before it divides.
        {"2077770002500", "Produto sem preço de venda. Verifique!!!", nullptr},
        {"999", "Produto não cadastrado!", nullptr},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.codigo);
        paineis.clear();
        dlg.clear();
        const int antes = itens().size();
        digita(QString::fromUtf8(c.codigo));
        umItem();
        if (c.painel)
            EXPECT_EQ(paineis, std::vector<QString>{QString::fromUtf8(c.painel)});
        else
            EXPECT_TRUE(paineis.empty()) << paineis.front().toStdString();
        const QStringList agora = itens();
        if (c.item) {
            ASSERT_EQ(agora.size(), antes + 1);
            EXPECT_EQ(agora.last().section('|', 1, 3), QString::fromUtf8(c.item));
        } else {
            EXPECT_EQ(agora.size(), antes);
        }
        EXPECT_TRUE(tela->CdsListaProd.IsEmpty());
        EXPECT_FALSE(tela->EdtProduto->isReadOnly());
        EXPECT_EQ(tela->EdtProduto->text(), "");
    }
    // The zero-price product's own check of the product data box is not reached either.
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Ocupado!");
}

TEST_F(VendaTest, ABurstTypedWhileAnItemRegistersDrainsInOrderOncePerSecond)
{
    abreTela();
    vendaAberta();
    const QStringList codigos{"4711",  "2x4711", "3x4711", "4x4711", "5x4711",
                              "6x4711", "7x4711", "8x4711", "9x4711", "10x4711"};
    // An unknown code shows its panel; while it is up (the registration still running) a
    // reader sends ten codes.
    bool editavel = true, lidos = false;
    OnPainel = [&](const QString &) {
        if (lidos)
            return;
        lidos = true;
        for (const QString &c : codigos) {
            editavel = editavel && !tela->EdtProduto->isReadOnly() && tela->EdtProduto->isEnabled();
            digita(c);
        }
    };
    digita("999");
    const qint64 inicio = relogio.agora;
    umItem();
    ASSERT_EQ(paineis.size(), 1u);
    EXPECT_TRUE(editavel);
    EXPECT_EQ(tela->CdsListaProd.RecordCount(), 10);
    // One entry per second of the queue's clock, never two in one tick.
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        relogio.avanca(TFrmEmiCupom::IntervaloFila - 1);
        EXPECT_EQ(itens().size(), k);   // the first item, plus k-1 of the burst
        relogio.avanca(1);
        EXPECT_EQ(itens().size(), k + 1);
        EXPECT_FALSE(tela->EdtProduto->isReadOnly());
        relogio.avanca(TFrmEmiCupom::PausaFila);
    }
    EXPECT_EQ(relogio.agora - inicio, 11 * 1000);
    QStringList quantidades;
    for (const QString &l : itens())
        quantidades << l.section('|', 2, 2);
    EXPECT_EQ(quantidades, (QStringList{"1.000", "1.000", "2.000", "3.000", "4.000", "5.000", "6.000", "7.000",
                                        "8.000", "9.000", "10.000"}));
    EXPECT_TRUE(tela->CdsListaProd.IsEmpty());
}

TEST_F(VendaTest, CouponLinesTaxCodesDiscountAndTaxBurden)
{
    abreTela();
    confirmaIdentificacao();
    digita("20x4711");
    umItem();
    ASSERT_TRUE(tela->pedidoAberto());
    const QString id = QString::number(idPedido());
    // Total 50,00 with ALIQ_NACIONAL 10, ALIQ_ESTADUAL 5 and ALIQ_MUNICIPAL 1.
    EXPECT_EQ(linhas("select valor_carga_trib, val_carga_fed, val_carga_est, val_carga_mun from pedido where id = " + id),
              QStringList{"5.000|5.000|2.500|0.500"});
    EXPECT_EQ(tela->EdtTotalItem->text(), "50,00");

    // Ctrl+Alt+D arms a discount of the next item: 10 % of price x quantity.
    QTest::keyClick(tela->EdtProduto, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(tela->xAtivaDesconto);
    quandoModal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Desconto/Acrescimo");
        ativa(w);
        QTest::keyClick(filho<QRadioButton>(w, "RadioTipo1"), Qt::Key_Space);
        auto *e = filho<QLineEdit>(w, "EdtValor");
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, "10");
        QTest::keyClick(e, Qt::Key_Return);   // on to Confirmar
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    });
    digita("3x4711");
    umItem();
    EXPECT_FALSE(tela->xAtivaDesconto);
    EXPECT_EQ(itens().last(), "2|4711|3.000|2.500|0.750|0.000");

    digita("2045670002500");   // no scale digit set: a plain code
    umItem();
    digita("1,5x0000000004567");
    umItem();
    EXPECT_EQ(tela->Memo->toPlainText() + "\n", textoArquivo("cupom_linhas.txt"));
    EXPECT_EQ(tela->EdtTotalCupom->text(), "71,75");   // 50,00 + 6,75 + 15,00
    EXPECT_EQ(paineis, std::vector<QString>{"Produto não cadastrado!"});
}

TEST_F(VendaTest, CancelledIdentificationAtTheFirstItemLeavesNoOrder)
{
    abreTela();
    quandoModal([](QWidget *w) {
        ativa(w);
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F3);
    });
    digita("4711");
    umItem();
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"0"});
    EXPECT_EQ(linhas("select count(*) from pedido_itens"), QStringList{"0"});
    EXPECT_TRUE(tela->CdsListaProd.IsEmpty());
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
    EXPECT_EQ(gClienteCupom.ID, 1);
    EXPECT_EQ(gClienteCupom.CPF, "11111111111");
}

TEST_F(VendaTest, AScaleWeightGoesToTheNextItemOnly)
{
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    abreTela();
    vendaAberta();
    // No scale model: the message of the Part, nothing pending.
    QTest::keyClick(tela->EdtProduto, Qt::Key_F11);
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"Não há balança configurada no sistema. Verifique1"});
    paf.gModeloBal = 1;
    tela->balanca.Ativar = [] { return true; };
    tela->balanca.CapturarPeso = [] { return 0.4567; };
    QTest::keyClick(tela->EdtProduto, Qt::Key_F11);
    EXPECT_EQ(tela->Panels[2]->text(), "O peso capturado da balança é: 0,456");
    digita("0000000004567");
    umItem();
    digita("0000000004567");
    umItem();
    const QStringList l = itens();
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l[1].section('|', 2, 2), "0.456");
    EXPECT_EQ(l[2].section('|', 2, 2), "1.000");
}

TEST_F(VendaTest, ADatabaseErrorOfTheRegistrationIsShownInThePanel)
{
    abreTela();
    vendaAberta();
    // The database goes away: the product lookup fails with the connection's own text, which the
    // panel shows; the entry is dropped and the screen goes on.
    conn->Close();
    digita("4711");
    umItem();
    ASSERT_EQ(paineis.size(), 1u);
    EXPECT_FALSE(paineis.front().isEmpty());
    EXPECT_NE(paineis.front(), "Produto não cadastrado!");
    EXPECT_TRUE(tela->CdsListaProd.IsEmpty());
    EXPECT_TRUE(tela->ActIncluirCupom->isEnabled());
    conn->Open();
    paineis.clear();
    digita("2x4711");
    umItem();
    EXPECT_TRUE(paineis.empty());
    EXPECT_EQ(itens().size(), 2);
}
