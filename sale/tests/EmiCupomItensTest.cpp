// Item entry of the sale screen, driven by keys: codes with quantity prefixes, scale labels,
// refusals, the queue's cadence, the coupon lines and the tax burden.
#include "VendaFixture.h"

#include "paf/DmVuRi.h"
#include "platform/SerialPort.h"
#include "sale/FrmRegistraDescAcres.h"
#include "scale/VURiBAL.h"
#include "testing/FerramentaAusente.h"
#include "testing/ScaleSimulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>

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
        // Emptied with nothing to undo: a day of codes is not kept in the field's history.
        EXPECT_FALSE(tela->EdtProduto->isUndoAvailable());
    }
    // The zero-price product's own check of the product data box is not reached either.
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Ocupado!");
}

TEST_F(VendaTest, ABurstTypedWhileAnItemRegistersIsTakenInOrderWithoutWaitingForTicks)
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
        EXPECT_EQ(tela->CdsListaProd.RecordCount(), 10);
    };
    digita("999");
    const qint64 inicio = relogio.agora;
    // No time passes on the queue's clock: each entry is taken as soon as the one before it
    // is registered.
    relogio.avanca(0);
    ASSERT_EQ(paineis.size(), 1u);
    EXPECT_TRUE(editavel);
    EXPECT_EQ(relogio.agora, inicio);
    QStringList quantidades;
    for (const QString &l : itens())
        quantidades << l.section('|', 2, 2);
    EXPECT_EQ(quantidades, (QStringList{"1.000", "1.000", "2.000", "3.000", "4.000", "5.000", "6.000", "7.000",
                                        "8.000", "9.000", "10.000"}));
    EXPECT_TRUE(tela->CdsListaProd.IsEmpty());
    // Idle, the queue keeps its tick.
    EXPECT_TRUE(relogio.armado());
    EXPECT_EQ(relogio.quando(), relogio.agora + TFrmEmiCupom::IntervaloFila);
}

TEST_F(VendaTest, TwentyCodesAtAScannersPaceAreOnTheScreenWithinTwoSecondsOfTheLast)
{
    abreTela();
    confirmaIdentificacao();
    // A reader sends a code every 50 ms of the queue's clock; the first one opens the sale.
    for (int k = 1; k <= 20; ++k) {
        digita(QString("%1x4711").arg(k));
        relogio.avanca(50);
        reativa();
    }
    const qint64 ultimo = relogio.agora - 50;
    while (itens().size() < 20 && relogio.agora - ultimo <= 2000)
        relogio.avanca(10);
    EXPECT_LE(relogio.agora - ultimo, 2000);
    const QStringList l = itens();
    ASSERT_EQ(l.size(), 20);
    for (int k = 1; k <= 20; ++k)
        EXPECT_EQ(l[k - 1].section('|', 0, 2), QString("%1|4711|%2.000").arg(k).arg(k));
    // All twenty on the coupon lines, the last one shown: 20 x 2,50.
    EXPECT_EQ(tela->Memo->toPlainText().count("  4711  "), 20);
    EXPECT_EQ(tela->EdtTotalItem->text(), "50,00");
    EXPECT_EQ(tela->EdtTotalCupom->text(), "525,00");   // 2,50 x (1 + ... + 20)
    EXPECT_TRUE(paineis.empty());
}

// The program's own clock: the queue drains while the event loop turns, with no tick between
// two registrations. The wall time is recorded, not judged (the bound only ends a hung run).
TEST_F(VendaTest, TheProgramsOwnClockDrainsTheQueueAsTheEventLoopTurns)
{
    tela = std::make_unique<TFrmEmiCupom>();
    ASSERT_TRUE(ativa(tela.get()));
    tela->EdtProduto->setFocus();
    confirmaIdentificacao();
    digita("4711");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tela->pedidoAberto() && itens().size() == 1; }, 10000));
    reativa();
    QElapsedTimer relogioParede;
    relogioParede.start();
    for (int k = 2; k <= 20; ++k)
        digita(QString("%1x4711").arg(k));
    const qint64 digitados = relogioParede.elapsed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return itens().size() == 20; }, 15000));
    RecordProperty("ms_apos_o_ultimo", int(relogioParede.elapsed() - digitados));
    EXPECT_EQ(itens().last().section('|', 0, 2), "20|4711|20.000");
    EXPECT_TRUE(tela->CdsListaProd.IsEmpty());
    EXPECT_TRUE(paineis.empty());
}

TEST_F(VendaTest, AWrongCodesPanelNeverTakesTheNextScan)
{
    abreTela();
    vendaAberta();
    // The program's own panel, over the screen.
    TFrmMensageemProd::avisador() = &TFrmMensageemProd::AvisaNaTela;
    // Queued around a wrong code, the codes before and after it register.
    for (const char *c : {"2x4711", "999", "3x4711"}) {
        QTest::keyClicks(tela->EdtProduto, c);
        QTest::keyClick(tela->EdtProduto, Qt::Key_Return);
    }
    umItem();
    QStringList quantidades;
    for (const QString &l : itens())
        quantidades << l.section('|', 2, 2);
    EXPECT_EQ(quantidades, (QStringList{"1.000", "2.000", "3.000"}));
    auto *painel = tela->findChild<QLabel *>("PnAviso");
    ASSERT_NE(painel, nullptr);
    EXPECT_TRUE(painel->isVisible());
    EXPECT_EQ(painel->text(), "Produto não cadastrado!");
    // The keyboard stayed with the entry field.
    ASSERT_EQ(QApplication::focusWidget(), tela->EdtProduto);
    // A reader's lone Enter and the ticks leave it up.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    umItem();
    EXPECT_TRUE(painel->isVisible());

    // The next scan, typed wherever the keys go, takes the panel away and registers.
    ASSERT_EQ(QApplication::focusWidget(), tela->EdtProduto);
    QTest::keyClicks(QApplication::focusWidget(), "4x4711");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(painel->isVisible());
    umItem();
    EXPECT_EQ(itens().size(), 4);
    EXPECT_EQ(itens().last().section('|', 2, 2), "4.000");

    // Escape with the panel up takes it away and asks nothing; the next Escape asks to leave.
    digita("999");
    umItem();
    ASSERT_TRUE(painel->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(painel->isVisible());
    EXPECT_TRUE(tela->isVisible());
    EXPECT_EQ(dlg.count(), 0);
    dlg.answerNo();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"Deseja realmente sair da Tela de Venda ?"});
    EXPECT_TRUE(tela->isVisible());
}

TEST_F(VendaTest, CouponLinesTaxCodesDiscountAndTaxBurden)
{
    // The transactions that write the order and its items: one commit per item, its share of
    // the burden included (each commit is synchronous writes on a store's disk).
    exec("create table transacoes (t bigint)");
    for (const char *t : {"pedido", "pedido_itens"})
        exec(QString("create trigger anota_%1 for %1 after insert or update as begin "
                     "insert into transacoes (t) values (current_transaction); end").arg(t));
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
    exec("delete from transacoes");
    digita("3x4711");
    umItem();
    EXPECT_FALSE(tela->xAtivaDesconto);
    EXPECT_EQ(itens().last(), "2|4711|3.000|2.500|0.750|0.000");
    EXPECT_EQ(linhas("select count(distinct t) from transacoes"), QStringList{"1"});
    // 7,50 - 0,75 = 6,75 more at the same rates: 5,675, 2,8375 and 0,5675 (in ten-thousandths).
    EXPECT_EQ(linhas("select valor_carga_trib * 10000, val_carga_fed * 10000, val_carga_est * 10000, "
                     "val_carga_mun * 10000 from pedido where id = " + id),
              QStringList{"56750.000|56750.000|28375.000|5675.000"});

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

// F11 on the program's own binding: the fiscal-device object's scale reading on a Filizola
// scale (ENQ asks, STX + five digits of grams + ETX answers) on a pseudo-terminal.
TEST_F(VendaTest, F11ReadsTheScaleOnTheSerialLineAndTheNextItemIsWeighed)
{
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    ScaleSimulator sim;
    PortNames::reset();
    PortNames::setMapping(QStringLiteral("COM9"), sim.slavePath());
    auto vuri = std::make_unique<TDmVuRi>();
    DmVuRi = vuri.get();
    paf.gModeloBal = int(TVURiBALModelo::balFilizola);
    paf.gPortaBal = QStringLiteral("COM9");
    paf.gBaudRate = 9600;
    paf.gDataBits = 8;
    paf.gHandShake = paf.gParity = paf.gStopBits = 0;
    abreTela();
    InstalaBalancaNaTelaVenda(*tela);
    // The scale answers once the line is open (opening it empties what waits in it).
    auto ativa = tela->balanca.Ativar;
    tela->balanca.Ativar = [&] {
        const bool ok = ativa();
        sim.answer("\x05", "\x02" "01250" "\x03").start();
        return ok;
    };
    vendaAberta();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F11);
    EXPECT_TRUE(sim.waitDone(3000));
    EXPECT_EQ(sim.received(), QByteArray("\x05"));
    EXPECT_TRUE(sim.errors().isEmpty()) << sim.errors().join(" / ").toStdString();
    EXPECT_TRUE(dlg.texts().empty()) << dlg.texts().front().toStdString();
    EXPECT_EQ(tela->Panels[2]->text(), "O peso capturado da balança é: 1,250");
    EXPECT_FALSE(vuri->VURiBAL1.Ativo());   // the reading ends with the port closed
    digita("0000000004567");
    umItem();
    const QStringList l = itens();
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[1].section('|', 1, 3), "0000000004567|1.250|10.000");
    EXPECT_EQ(tela->EdtTotalItem->text(), "12,50");

    // A scale that does not answer: the error box, no weight pending, the port closed again.
    dlg.clear();
    tela->balanca.Ativar = [&] {
        const bool ok = ativa();
        sim.silence("\x05").start();
        return ok;
    };
    QTest::keyClick(tela->EdtProduto, Qt::Key_F11);
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"Erro ao capturar peso da balança. Verifique!\r\nA balança não "
                                                "respondeu: verifique o cabo, a porta e se ela está ligada."});
    EXPECT_EQ(tela->pPesoBalanca, 0);
    EXPECT_FALSE(vuri->VURiBAL1.Ativo());

    // Each failure says what it is; an unstable pan is asked again until it settles.
    const struct
    {
        const char *nome;
        QList<QByteArray> respostas;
        const char *motivo;   // null: the weight is read
    } casos[] = {
        {"negativo", {"\x02NNNNN\x03"}, "Peso negativo: retire o que está no prato, zere a balança e pese de novo."},
        {"sobrecarga", {"\x02SSSSS\x03"}, "Sobrecarga: o peso passa do limite da balança."},
        {"assenta", {"\x02IIIII\x03", "\x02IIIII\x03", "\x02" "01111" "\x03"}, nullptr},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        dlg.clear();
        tela->balanca.Ativar = [&] {
            const bool ok = ativa();
            for (const QByteArray &r : c.respostas)
                sim.answer("\x05", r);
            sim.start();
            return ok;
        };
        QTest::keyClick(tela->EdtProduto, Qt::Key_F11);
        EXPECT_TRUE(sim.waitDone(3000));
        if (c.motivo) {
            EXPECT_EQ(dlg.texts(), std::vector<QString>{QString("Erro ao capturar peso da balança. Verifique!\r\n")
                                                        + QString::fromUtf8(c.motivo)});
            EXPECT_EQ(tela->pPesoBalanca, 0);
        } else {
            EXPECT_TRUE(dlg.texts().empty());
            EXPECT_EQ(tela->Panels[2]->text(), "O peso capturado da balança é: 1,111");
        }
    }
    // The weight waits through a refused item (a unit product) for the weighed one.
    paineis.clear();
    digita("4711");
    umItem();
    EXPECT_EQ(paineis, std::vector<QString>{"Este produto não pode ser vendido com quantidade fracionada!"});
    EXPECT_EQ(tela->Panels[2]->text(), "O peso capturado da balança é: 1,111");
    digita("0000000004567");
    umItem();
    EXPECT_EQ(itens().last().section('|', 1, 2), "0000000004567|1.111");
    EXPECT_TRUE(tela->Panels[2]->text().isEmpty());
    // Escape on the empty code field gives a waiting weight up.
    tela->balanca.Ativar = [&] {
        const bool ok = ativa();
        sim.answer("\x05", "\x02" "00800" "\x03").start();
        return ok;
    };
    QTest::keyClick(tela->EdtProduto, Qt::Key_F11);
    EXPECT_TRUE(sim.waitDone(3000));
    EXPECT_EQ(tela->Panels[2]->text(), "O peso capturado da balança é: 0,800");
    QTest::keyClick(tela->EdtProduto, Qt::Key_Escape);
    EXPECT_EQ(tela->pPesoBalanca, 0);
    EXPECT_TRUE(tela->Panels[2]->text().isEmpty());
    digita("0000000004567");
    umItem();
    EXPECT_EQ(itens().last().section('|', 1, 2), "0000000004567|1.000");

    tela.reset();
    sim.stop();
    vuri.reset();
    DmVuRi = nullptr;
    PortNames::reset();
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

// A database that refuses writes (switched to read-only by the Firebird tool): the item is
// refused on the panel in Portuguese, no box shows the server's English text, and the next item
// goes in once the database takes writes again.
TEST_F(VendaTest, AnItemRefusedByAReadOnlyDatabaseIsToldInPortuguese)
{
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    if (gfix.isEmpty())
        PALMETRA_FERRAMENTA_AUSENTE("gfix (firebird3.0-utils)");
    auto modo = [&](const char *m) {
        conn->Close();
        QProcess p;
        p.start(gfix, {QStringLiteral("-mode"), QString::fromLatin1(m), QStringLiteral("-user"), conn->UserName,
                       QStringLiteral("-password"), conn->Password, db->file()});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        conn->Open();
    };
    abreTela();
    vendaAberta();
    const int antes = itens().size();
    const int escritas = conn->ForcedWrites;
    conn->ForcedWrites = -1;   // setting it at attach is a write of its own
    modo("read_only");
    digita("4711");
    umItem();
    ASSERT_EQ(paineis.size(), 1u);
    EXPECT_EQ(paineis.front(), "Erro ao incluir item no banco de dados. Verifique!");
    QStringList vistos(paineis.begin(), paineis.end());
    for (const QString &t : dlg.texts())
        vistos << t;
    EXPECT_TRUE(vistos.filter(QStringLiteral("somente para leitura")).size() == 1) << vistos.join('|').toStdString();
    for (const QString &t : vistos)
        for (const char *ingles : {"permission", "read-only", "database", "attempted"})
            EXPECT_FALSE(t.contains(QLatin1String(ingles))) << t.toStdString();
    conn->ForcedWrites = escritas;
    modo("read_write");
    paineis.clear();
    dlg.clear();
    digita("4711");
    umItem();
    EXPECT_TRUE(paineis.empty()) << (paineis.empty() ? std::string() : paineis.front().toStdString());
    EXPECT_EQ(itens().size(), antes + 1);
}
