// Cash opening, till float, withdrawal and closing from the main form's buttons, by keys.
#include "AppFixture.h"

#include "app/FrmAbreCaixa.h"
#include "app/FrmFechaCaixa.h"
#include "platform/CupsRawJob.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "testing/CupsSandbox.h"
#include "testing/FerramentaAusente.h"
#include "testing/TcpFake.h"

#include <QComboBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/qtestmouse.h>

using namespace formtest;

namespace {
// The click is delivered synchronously, so when this returns the button's handler has finished,
// along with the modal forms it ran. Answers and modal handlers must therefore be set up before
// the call.
void clica(QToolButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton);
}

// The receipt printer for one test: a private scheduler with a raw queue to a loopback sink.
struct Impressora {
    // Members are destroyed in reverse order, so the scheduler goes away before the sink that its
    // queue prints to.
    TcpFake sink;
    CupsSandbox cups;
    bool ok = false;
    QString motivo;
    // Setup problems never throw from here: ok stays false and motivo says why. A test must look
    // at ok before it prints anything.
    Impressora()
    {
        motivo = CupsSandbox::unavailableReason();
        if (!motivo.isEmpty())
            return;
        // The sink starts first because its port becomes part of the queue's address.
        sink.run();
        cups.addRawQueue("Recibo", QStringLiteral("socket://127.0.0.1:%1").arg(sink.port()));
        ok = cups.start(&motivo);
        // The print server and the printer name are global, so they are switched only after the
        // scheduler has started. A failed start leaves both untouched.
        if (ok) {
            CupsPrinters::setServer(cups.server());
            gImpressoraCupom = "Recibo";
        }
    }
    // Runs after a failed setup too. Without it, later tests would go on printing to a scheduler
    // that no longer exists.
    ~Impressora() { CupsPrinters::setServer({}); }
    QByteArray recebido()
    {
        // The job is complete only when the sender closes its connection, hence the wait of up to
        // 15 seconds. A timeout fails the test without ending it, and whatever arrived is still
        // returned for comparison.
        EXPECT_TRUE(sink.waitClosed(15000)) << cups.errorLog().toStdString();
        return sink.received();
    }
};
} // namespace

TEST_F(AppTest, OpeningWithAFloatWritesTheCashAndItsFloatRow)
{
    operador();
    auto f = formSemTimer();
    // Registered before the click, since the click does not come back until the form has been
    // closed from inside this handler.
    quandoModal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Abre caixa");
        auto *combo = filho<QComboBox>(w, "ComboFuncionario");
        EXPECT_EQ(w->focusWidget(), combo);
        // The installation's only employee is already chosen.
        EXPECT_EQ(combo->currentText(), "JOAO CAIXA");
        QTest::keyClick(combo, Qt::Key_Return);   // Enter as Tab
        EXPECT_EQ(w->focusWidget()->objectName(), "DbValor");
        digita(w, "DbValor", "150,75");
        QTest::keyClick(filho<QPushButton>(w, "BtnConfirmar"), Qt::Key_Space);
    });
    clica(f->SpeedButton1);
    // The streamed text is evaluated only when the check fails, and then the list has at least one
    // entry, so front() is not reached on an empty list.
    EXPECT_EQ(dlg->count(), 0) << dlg->texts().front().toStdString();
    const QString hoje = QDate::currentDate().toString(Qt::ISODate);
    // The opening timestamp is cast to a date so that the time of day does not matter. The closing
    // date is still null and shows up as the empty field after the last bar.
    const QStringList caixa = linhas("select caixa, idfunc, idoperador, idempresa, valor_abertura, fechado, "
                                     "cast(data_abertura as date), data_fechamento from caixa");
    // The employee chosen in the combo is 1 and the operator at the till is 2: two separate
    // columns. The 150,75 typed with a comma is stored as 150.75.
    EXPECT_EQ(caixa, QStringList{"001|1|2|1|150.75|N|" + hoje + "|"});
    EXPECT_EQ(linhas("select historico, origem, dc, valor, idfunc, idpedido from caixa_mov"),
              QStringList{"SUPRIMENTO DE CAIXA|MOVIMENTO|C|150.75|1|0"});
    // The float's voucher on the receipt printer (the simulated one here), in the CF-e mode too.
    QFile roll(Paths::besideProgram("Impressora/cupom.txt"));
    ASSERT_TRUE(roll.open(QIODevice::ReadOnly));
    const QString voucher = QString::fromUtf8(roll.readAll());
    // Only the start is compared, so the blank lines or feed that follow the amount are left out
    // of this check.
    EXPECT_TRUE(voucher.startsWith("           SUPRIMENTO DE CAIXA              " + QString(44, ' ') + "\nCAIXA: 001\n"
                                   "OPERADOR: MARIA\nDATA: " + QDate::currentDate().toString("dd/MM/yyyy")
                                   + "\nVALOR: 150,75\n"))
        << voucher.toStdString();

    // A second opening is refused while this one is open.
    clica(f->SpeedButton1);
    // The first opening left the count at 0, so this one message belongs to the second click. The
    // assertion stops the test before last() would be asked for a message that is not there.
    ASSERT_EQ(dlg->count(), 1);
    EXPECT_EQ(dlg->last().text, "O caixa esta aberto para MARIA na data " + QDate::currentDate().toString("dd/MM/yyyy")
                                    + ". Proceda o fechamento!");
    EXPECT_EQ(linhas("select count(*) from caixa"), QStringList{"1"});
}

TEST_F(AppTest, OpeningWithoutEmployeeOrCancelledRecordsNothing)
{
    // With two employees none is chosen for the operator.
    conn->ExecuteDirect("insert into funcionario (id, nome, ativo) values (2, 'ANA CAIXA', 'T')");
    operador();
    auto f = formSemTimer();
    // Both keys are pressed inside one handler because the refusal must leave the same form open.
    // The visibility check between them proves that the confirm button did not close it.
    quandoModal([](QWidget *w) {
        QTest::keyClick(filho<QPushButton>(w, "BtnConfirmar"), Qt::Key_Space);   // no employee chosen
        EXPECT_TRUE(w->isVisible());
        QTest::keyClick(filho<QPushButton>(w, "BtnCancelar"), Qt::Key_Space);
    });
    clica(f->SpeedButton1);
    // A single message: the refusal gives one and the cancel adds none.
    EXPECT_EQ(dlg->texts(), std::vector<QString>{"É necessário selefionar o funcinário!!!"});
    EXPECT_EQ(linhas("select count(*) from caixa"), QStringList{"0"});
}

TEST_F(AppTest, FloatAndWithdrawalWriteTheirRowsAndPrintTheVoucher)
{
    Impressora imp;
    if (!imp.ok)
        PALMETRA_FERRAMENTA_AUSENTE(imp.motivo.toStdString());
    operador();
    // Opened without a float, this cash has no movement row of its own, so the single row expected
    // at the end is the one written by the button.
    abreCaixaDireto();
    auto f = formSemTimer();
    // The answer is queued before the click because the input box is served during it. "25,5" has
    // one decimal on purpose: voucher and row must both show two.
    dlg->input("25,5");
    clica(f->SpeedButton3);
    // The input box counts as a dialog, so a count of 1 means that it appeared and no message
    // followed it.
    EXPECT_EQ(dlg->count(), 1);
    EXPECT_EQ(dlg->last().caption, "Suprimento de Caixa");
    EXPECT_EQ(dlg->last().text, "Valor");
    const QByteArray voucher = imp.recebido();
    const QString data = QDate::currentDate().toString("dd/MM/yyyy");
    // The raw queue passes bytes through unchanged, so the whole job can be compared: ESC @ first,
    // CR LF after each line, two lines of 44 blanks and a form feed at the end.
    const QByteArray esperado = "\x1b@           SUPRIMENTO DE CAIXA              " + QByteArray(44, ' ') + "\r\n"
                                "CAIXA: 001\r\nOPERADOR: MARIA\r\nDATA: " + data.toLatin1() + "\r\nVALOR: 25,50\r\n"
                                + QByteArray(44, ' ') + "\r\n" + QByteArray(44, ' ') + "\r\n\x0c";
    EXPECT_EQ(voucher, esperado);
    EXPECT_EQ(linhas("select historico, origem, dc, valor from caixa_mov"),
              QStringList{"SUPRIMENTO DE CAIXA|MOVIMENTO|C|25.50"});
}

TEST_F(AppTest, WithdrawalPrintsItsVoucherAndRoundsTheAmount)
{
    Impressora imp;
    if (!imp.ok)
        PALMETRA_FERRAMENTA_AUSENTE(imp.motivo.toStdString());
    operador();
    // The arguments are the age of the cash in days, the operator's id and the float. A float
    // above zero also writes its own movement row, which is the first one in the query below.
    abreCaixaDireto(0, 2, 100);
    auto f = formSemTimer();
    // Three decimals check the rounding to cents: 40,456 becomes 40,46, and the voucher and the
    // recorded row must agree on it.
    dlg->input("40,456");
    clica(f->SpeedButton4);
    EXPECT_EQ(dlg->last().caption, "Sangria de Caixa");
    const QByteArray voucher = imp.recebido();
    EXPECT_TRUE(voucher.startsWith("\x1b@              SANGRIA DE CAIXA              "));
    EXPECT_TRUE(voucher.contains("VALOR: 40,46\r\n"));
    // Ordering by id gives the order of writing. Money coming in is marked C and money going out
    // D, and the amounts themselves stay positive.
    EXPECT_EQ(linhas("select historico, dc, valor from caixa_mov order by id"),
              (QStringList{"SUPRIMENTO DE CAIXA|C|100.00", "SANGRIA DE CAIXA|D|40.46"}));
}

// No receipt printer named in cupom.ini: the float and the withdrawal are recorded and their
// vouchers land, readable, at the end of the simulated printer's file beside the program.
TEST_F(AppTest, WithoutAReceiptPrinterTheVouchersGoToTheSimulatedPrinter)
{
    // A name made of one blank counts as no name. Both vouchers then go to the file, and neither
    // click gives a message.
    gImpressoraCupom = " ";
    operador();
    abreCaixaDireto();
    auto f = formSemTimer();
    dlg->input("25,5");
    clica(f->SpeedButton3);
    dlg->input("10");
    clica(f->SpeedButton4);
    std::vector<QString> textos;
    // shown() holds the input boxes as well as the messages. The two boxes are expected here, so
    // they are left out and only real messages would remain.
    for (const auto &s : dlg->shown())
        if (!s.input)
            textos.push_back(s.text);
    EXPECT_EQ(textos, std::vector<QString>{});
    EXPECT_EQ(linhas("select historico, dc, valor from caixa_mov order by id"),
              (QStringList{"SUPRIMENTO DE CAIXA|C|25.50", "SANGRIA DE CAIXA|D|10.00"}));
    QFile roll(Paths::besideProgram("Impressora/cupom.txt"));
    ASSERT_TRUE(roll.open(QIODevice::ReadOnly));
    // Neither the group nor other users may read the file.
    EXPECT_FALSE(roll.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QString texto = QString::fromUtf8(roll.readAll());
    const QString data = QDate::currentDate().toString("dd/MM/yyyy");
    // The vouchers' lines as the printer would print them, with no control codes in between.
    const QString suprimento = "           SUPRIMENTO DE CAIXA              " + QString(44, ' ') + "\n"
                               "CAIXA: 001\nOPERADOR: MARIA\nDATA: " + data + "\nVALOR: 25,50\n";
    // The float's voucher must be the very first thing in the file, so this also fails if
    // something was left there earlier.
    EXPECT_TRUE(texto.startsWith(suprimento)) << texto.toStdString();
    EXPECT_TRUE(texto.contains("              SANGRIA DE CAIXA              ")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("VALOR: 10,00\n"));
    // The second voucher is added after the first and does not replace it.
    EXPECT_LT(texto.indexOf("SUPRIMENTO"), texto.indexOf("SANGRIA"));
    // Characters 27 and 12 are the escape and the form feed that a real printer receives. With the
    // carriage return, they must all be gone from the readable file.
    EXPECT_FALSE(texto.contains(QChar(27)));
    EXPECT_FALSE(texto.contains(QChar(12)));
    EXPECT_FALSE(texto.contains('\r'));
}

namespace {
// One refusal, run once as a float and once as a withdrawal. The name only labels the failure
// output.
struct CasoMovimento {
    const char *nome;
    int diasCaixa;          // -1: no open cash
    // Compared by text in the loop: JOSE opens the cash as operator 3, anything else as operator
    // 2. It has no effect when there is no open cash.
    const char *operadorCaixa;
    std::optional<QString> valor;   // nullopt: input box cancelled
    QString mensagem;      // empty: none
};
} // namespace

TEST_F(AppTest, FloatAndWithdrawalRefusalsRecordNothing)
{
    // The first three cases are refused before an amount is asked for, and the others depend on
    // the answer. "0,004" is above zero as typed but is 0,00 in cents, so it gets the same message
    // as zero.
    const CasoMovimento casos[] = {
        {"no open cash", -1, "MARIA", "10", "Não há caixa aberto para realização do procedimento!"},
        {"another operator's cash", 0, "JOSE", "10", "Operador atual difere do operador do caixa aberto!"},
        {"cash of an earlier day", 1, "MARIA", "10",
         "A Data do caixa aberto não conhecide com a data atual do sistema. Verfique!"},
        {"cancelled", 0, "MARIA", std::nullopt, ""},
        {"not a number", 0, "MARIA", "dez", "O Valor informado é inválido!"},
        {"zero", 0, "MARIA", "0", "O valor informado deve ser maior que zero!"},
        {"negative", 0, "MARIA", "-5,00", "O valor informado deve ser maior que zero!"},
        {"below a cent", 0, "MARIA", "0,004", "O valor informado deve ser maior que zero!"},
    };
    for (const CasoMovimento &c : casos) {
        for (bool sangria : {false, true}) {
            SCOPED_TRACE(std::string(c.nome) + (sangria ? " (withdrawal)" : " (float)"));
            // Movements are deleted before the cash they point to through id_caixa. Each round
            // starts from empty tables, which is what lets the final count be compared with 0.
            conn->ExecuteDirect("delete from caixa_mov");
            conn->ExecuteDirect("delete from caixa");
            operador();
            if (c.diasCaixa >= 0)
                abreCaixaDireto(c.diasCaixa, QString(c.operadorCaixa) == "JOSE" ? 3 : 2);
            auto f = formSemTimer();
            dlg->clear();
            // The input box appears only for a cash opened today by the current operator. In the
            // other cases no answer is queued, because nothing would use it. For "cash of an
            // earlier day" diasCaixa is 1, so this is false.
            const bool pedeValor = c.diasCaixa == 0 && QString(c.operadorCaixa) == "MARIA";
            if (pedeValor) {
                if (c.valor)
                    dlg->input(*c.valor);
                else
                    dlg->cancelInput();
            }
            clica(sangria ? f->SpeedButton4 : f->SpeedButton3);
            std::vector<QString> textos;
            for (const auto &s : dlg->shown())
                if (!s.input)
                    textos.push_back(s.text);
            // Cancelling the box is a choice, not an error, so it must end without any message.
            if (c.mensagem.isEmpty())
                EXPECT_TRUE(textos.empty());
            else
                EXPECT_EQ(textos, std::vector<QString>{c.mensagem});
            EXPECT_EQ(linhas("select count(*) from caixa_mov"), QStringList{"0"});
        }
    }
}

TEST_F(AppTest, AFailedVoucherRecordsNoMovement)
{
    CupsPrinters::setServer("127.0.0.1:1");   // no scheduler there
    gImpressoraCupom = "Recibo";
    operador();
    abreCaixaDireto();
    auto f = formSemTimer();
    dlg->input("30");
    clica(f->SpeedButton4);
    // Reset before the assertion below, which leaves the test at once when it fails and would
    // otherwise keep the dead server set for the tests after this one.
    CupsPrinters::setServer({});
    // The input box and the warning. The amount is thus asked for before printing is tried.
    ASSERT_EQ(dlg->count(), 2);
    // Said in Portuguese: what was not recorded, and why (the print server's own text after it).
    EXPECT_EQ(dlg->last().kind, DlgKind::Warning);
    EXPECT_TRUE(dlg->last().text.startsWith("A sangria não foi registrada: o comprovante não pôde ser impresso "
                                            "na impressora \"Recibo\".\nDetalhe: "))
        << dlg->last().text.toStdString();
    // A voucher that cannot be printed must leave no movement behind, so recorded movements and
    // printed vouchers stay in step.
    EXPECT_EQ(linhas("select count(*) from caixa_mov"), QStringList{"0"});
}

TEST_F(AppTest, FiscalPrinterModeRefusesWithoutAPrinter)
{
    operador();
    abreCaixaDireto();
    auto f = formSemTimer();
    // Mode 0 works with a fiscal printer, and none is connected here.
    gModoDocumento = 0;
    clica(f->SpeedButton3);
    // One click gives both messages and no input box: the printer is checked before the amount is
    // asked for, so no answer had to be queued.
    EXPECT_EQ(dlg->texts(), (std::vector<QString>{"É necessário configurar uma impressora!",
                                                  "Erro ao comunicar com ECF. Verifique o ECF!"}));
    dlg->clear();
    // The state is set by hand to reach the other refusal, the one for a system already limited to
    // consultation.
    DmNorvik->PAFECF->sControleECFAtivo = 2;
    clica(f->SpeedButton4);
    // Looked at again: still no printer, and the operator is told so.
    EXPECT_EQ(dlg->texts(), std::vector<QString>{"Sistema habilitado apenas para consultas!\nA impressora fiscal não "
                                                 "respondeu: verifique se está ligada e conectada e tente de novo."});
    EXPECT_EQ(linhas("select count(*) from caixa_mov"), QStringList{"0"});
}

TEST_F(AppTest, ClosingWithTheReleaseWritesTheClosingRowAndClosesTheCash)
{
    operador();
    const int id = abreCaixaDireto(0, 2, 100);
    {
        // A sale of 500 on the same day.
        CaixaDiario c(*conn);
        // The dereference relies on the cash opened just above. With the float of 100 this sale
        // brings the expected total to 600, the same as the 350 + 200 + 50 counted below.
        c.GravaMovimento(*c.VerificaCaixaAberto("001"), "EMISSAO DE CUPOM FISCAL No: 1", "C", 500);
    }
    auto f = formSemTimer();
    quandoModal([&](QWidget *lib) {
        EXPECT_EQ(lib->windowTitle(), "Liberação");
        // The closing form opens while the release's handler is still at work, so its own handler
        // is registered first, before the credentials are typed. lib is passed as the window that
        // is already on screen.
        quandoModal(
            [](QWidget *fecha) {
                EXPECT_EQ(fecha->windowTitle(), "Fechamento de Caixa");
                EXPECT_EQ(fecha->focusWidget(), filho<QLineEdit>(fecha, "DbDinheiro"));
                digita(fecha, "DbDinheiro", "350");
                digita(fecha, "DbCartao", "200,00");
                digita(fecha, "DbCheque", "50");
                QTest::keyClick(filho<QPushButton>(fecha, "BtnConfirmar"), Qt::Key_Space);
            },
            lib);
        digita(lib, "EdtUsuario", "ADMIN");
        // No button of the release form is pressed: entering the password is the last step and
        // leads on to the closing form.
        digita(lib, "EdtSenha", "segredo");
    });
    // Answers the confirmation that comes after the summary. It has to be queued before the click.
    dlg->answerYes();
    clica(f->SpeedButton2);
    // Sales read "nenhuma" although 500 came in, because this test inserts no order with payments,
    // only a movement. The expected total still takes the movement in: 100 + 500 = 600.
    EXPECT_EQ(dlg->texts(), (std::vector<QString>{"Fechamento do caixa 001\nFundo de troco: R$ 100,00\nVendas: "
                                                  "nenhuma\nSuprimentos: R$ 0,00\nSangrias: R$ 0,00\nEsperado: R$ "
                                                  "600,00\nContado: R$ 600,00\nCaixa sem diferença",
                                                  "Confirma o fechamento do caixa aberto para MARIA"}));
    // The closing withdraws everything that was counted, in one row of 600 covering cash, card and
    // cheque together.
    EXPECT_EQ(linhas("select historico, origem, dc, valor from caixa_mov order by id"),
              (QStringList{"SUPRIMENTO DE CAIXA|MOVIMENTO|C|100.00", "EMISSAO DE CUPOM FISCAL No: 1|MOVIMENTO|C|500.00",
                           "SANGRIA DE CAIXA|MOVIMENTO|D|600.00"}));
    // The closing balance is 100 + 500 - 600 = 0. The amounts counted are kept by kind, and the
    // one left untouched on the form is stored as 0.00.
    EXPECT_EQ(linhas(QStringLiteral("select fechado, valor_fechamento, valor_dinheiro, valor_cartao, valor_cheque, "
                                    "valor_outros, cast(data_fechamento as date) from caixa where id = %1")
                         .arg(id)),
              QStringList{"S|0.00|350.00|200.00|50.00|0.00|" + QDate::currentDate().toString(Qt::ISODate)});
}

// Before it asks, the closing says what the cash should hold against what was counted, and
// once closed it prints the report on the receipt printer and tells the support log. Float 100,
// a supply of 20 and a withdrawal of 30 typed in, a sale of 58,86 in cash and one of 40 by card:
// 140 counted in cash and 40 in card leave 8,86 short.
TEST_F(AppTest, ClosingSaysAndPrintsTheShortageBeforeItAsks)
{
    gImpressoraCupom = " ";
    // The log gets its file before the closing runs, because the test reads the closing's entry
    // back from it.
    Log::configura(Paths::besideProgram("palmetra.log"));
    operador();
    abreCaixaDireto(0, 2, 100);
    conn->ExecuteDirect("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, "
                        "forma_pagto, quant_pagtos) values (1, 'DINHEIRO', 0, 'N', 'S', 'T', '0', 1)");
    conn->ExecuteDirect("insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, "
                        "forma_pagto, quant_pagtos) values (3, 'CARTAO', 2, 'N', 'N', 'T', '0', 1)");
    // The cash customer handed over 60 and got 1,14 back, so the sale counts as 58,86. The card
    // sale has no change and counts in full.
    const struct
    {
        int id, forma, tipo;
        double valor, troco;
        const char *descricao;
    } vendas[] = {{51, 1, 0, 60, 1.14, "DINHEIRO"}, {52, 3, 2, 40, 0, "Cartao"}};   // as other roads wrote them
    for (const auto &v : vendas) {
        conn->ExecuteDirect(QString("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, "
                                    "idempresa, caixa, cancelado, confirmada, data_pedido, hora_pedido) values (%1, "
                                    "'%1', 1, 1, 1, 1, '001', 'N', 'S', current_date, current_timestamp)")
                                .arg(v.id));
        // A marker used more than once is filled by a single arg(), so the id serves both as row
        // id and as order id. arg() writes doubles with a dot whatever the locale, as SQL needs.
        conn->ExecuteDirect(QString("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, troco, "
                                    "tipo_documento, descricao, vincular) values (%1, %1, %2, %3, %4, %5, '%6', 'N')")
                                .arg(v.id)
                                .arg(v.forma)
                                .arg(v.valor)
                                .arg(v.troco)
                                .arg(v.tipo)
                                .arg(v.descricao));
    }
    {
        CaixaDiario c(*conn);
        // One reading of the open cash serves all three movements.
        const auto a = *c.VerificaCaixaAberto("001");
        c.GravaMovimento(a, "SUPRIMENTO DE CAIXA", "C", 20);
        c.GravaMovimento(a, "SANGRIA DE CAIXA", "D", 30);
        // Only the cash sale gets a movement; the card sale of 40 is known from its order's
        // payment alone. The drawer should hold 100 + 20 - 30 + 58,86 = 148,86, and the card
        // brings the total to 188,86.
        c.GravaMovimento(a, "EMISSAO DE CUPOM FISCAL No: 000051", "C", 58.86);
    }
    auto f = formSemTimer();
    quandoModal([&](QWidget *lib) {
        quandoModal(
            [](QWidget *fecha) {
                digita(fecha, "DbDinheiro", "140");
                digita(fecha, "DbCartao", "40");
                QTest::keyClick(filho<QPushButton>(fecha, "BtnConfirmar"), Qt::Key_Space);
            },
            lib);
        digita(lib, "EdtUsuario", "ADMIN");
        digita(lib, "EdtSenha", "segredo");
    });
    dlg->answerYes();
    clica(f->SpeedButton2);
    // Asserted because the entries are read by index below.
    ASSERT_EQ(dlg->shown().size(), 2u);
    // A difference turns the summary into a warning, but does not stop the closing: the
    // confirmation is still asked and Yes closes the cash.
    EXPECT_EQ(dlg->shown()[0].kind, DlgKind::Warning);
    // Each kind under its one name, whatever the road wrote.
    EXPECT_EQ(dlg->shown()[0].text, "Fechamento do caixa 001\nFundo de troco: R$ 100,00\nVendas: Dinheiro R$ 58,86; "
                                    "Cartão R$ 40,00\nSuprimentos: R$ 20,00\nSangrias: R$ 30,00\nEsperado: R$ "
                                    "188,86\nContado: R$ 180,00\nFalta de R$ 8,86 no caixa");
    EXPECT_EQ(dlg->shown()[1].text, "Confirma o fechamento do caixa aberto para MARIA");
    // What is stored is the amount counted, not the amount expected, so the shortage stays visible
    // in the record.
    EXPECT_EQ(linhas("select fechado, valor_dinheiro, valor_cartao from caixa"), QStringList{"S|140.00|40.00"});

    QFile roll(Paths::besideProgram("Impressora/cupom.txt"));
    ASSERT_TRUE(roll.open(QIODevice::ReadOnly));
    const QStringList rel = QString::fromUtf8(roll.readAll()).split('\n');
    // Pads the label so that label and value fill 44 columns together. For "100,00", six
    // characters, the label is stretched to 38.
    const auto linha = [](const QString &rotulo, const QString &v) { return rotulo.leftJustified(44 - v.size()) + v; };
    // Three columns of 20, 12 and 12, again 44 in total, with both amounts aligned to the right.
    const auto colunas = [](const QString &r, const QString &a, const QString &b) {
        return r.leftJustified(20) + a.rightJustified(12) + b.rightJustified(12);
    };
    // Each entry must match a whole line of the report, blanks included, but the order of the
    // lines is not checked. The cash line sets 148,86 expected against 140,00 counted, which is
    // the whole difference of -8,86.
    for (const QString &l : {QString("            FECHAMENTO DE CAIXA             "),
                             QString("CAIXA: 001  OPERADOR: MARIA"),
                             linha("FUNDO DE TROCO (ABERTURA)", "100,00"),
                             linha("  DINHEIRO", "58,86"),
                             linha("  CARTÃO", "40,00"),
                             linha("SUPRIMENTOS", "20,00"),
                             linha("SANGRIAS", "30,00"),
                             colunas("", "ESPERADO", "CONTADO"),
                             colunas("DINHEIRO", "148,86", "140,00"),
                             colunas("CARTAO", "40,00", "40,00"),
                             colunas("TOTAL", "188,86", "180,00"),
                             linha("DIFERENCA", "-8,86"),
                             QString("FALTA NO CAIXA")})
        EXPECT_TRUE(rel.contains(l)) << l.toStdString() << "\n" << rel.join('\n').toStdString();

    QFile log(Paths::besideProgram("palmetra.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(log.readAll());
    // The log is detached from the file once its text is in memory, so later tests do not write to
    // it.
    Log::configura(QString());
    EXPECT_TRUE(texto.contains("Fechamento do caixa 001 por MARIA: contado R$ 180,00 (dinheiro 140,00, cartão 40,00, "
                               "cheque 0,00, outros 0,00), esperado R$ 188,86, diferença R$ -8,86"))
        << texto.toStdString();
    // The administrator's password was typed during this closing and must not reach the log.
    EXPECT_FALSE(texto.contains("segredo"));
}

// A prepaid recharge is money of the cash by its kind: 20,00 in cash is in the drawer, 15,00 by
// card in the card line; a drawer holding the float and the recharge closes without difference.
TEST_F(AppTest, ClosingCountsTheCashsRechargesByKind)
{
    gImpressoraCupom = " ";
    operador();
    abreCaixaDireto(0, 2, 100);
    // One of this register after the opening, one of another register, one of the day before.
    for (const char *r : {"(1, current_date, current_time, '11', '999990001', 20, '1001', 'REDE', '001', 0)",
                          "(2, current_date, current_time, '11', '999990002', 15, '1002', 'REDE', '001', 2)",
                          "(3, current_date, current_time, '11', '999990003', 50, '1003', 'REDE', '002', 0)",
                          "(4, current_date - 1, current_time, '11', '999990004', 70, '1004', 'REDE', '001', 0)"})
        conn->ExecuteDirect(QString("insert into recargas (id, data, hora, ddd, celular, valor, nsu, nome_rede, caixa, "
                                    "tipo_documento) values %1").arg(r));
    auto f = formSemTimer();
    quandoModal([&](QWidget *lib) {
        quandoModal(
            [](QWidget *fecha) {
                // Only the first two recharges count: the third belongs to register 002 and the
                // fourth to the day before. That leaves 100 + 20 in the drawer and 15 by card.
                digita(fecha, "DbDinheiro", "120");
                digita(fecha, "DbCartao", "15");
                QTest::keyClick(filho<QPushButton>(fecha, "BtnConfirmar"), Qt::Key_Space);
            },
            lib);
        digita(lib, "EdtUsuario", "ADMIN");
        digita(lib, "EdtSenha", "segredo");
    });
    dlg->answerYes();
    clica(f->SpeedButton2);
    // The recharges get a line of their own, 20 + 15 = 35, which is absent from the summary of a
    // cash without any. The expected total is 100 + 35 = 135.
    EXPECT_EQ(dlg->texts(), (std::vector<QString>{"Fechamento do caixa 001\nFundo de troco: R$ 100,00\nVendas: "
                                                  "nenhuma\nRecargas: R$ 35,00\nSuprimentos: R$ 0,00\nSangrias: R$ "
                                                  "0,00\nEsperado: R$ 135,00\nContado: R$ 135,00\nCaixa sem diferença",
                                                  "Confirma o fechamento do caixa aberto para MARIA"}));
    QFile roll(Paths::besideProgram("Impressora/cupom.txt"));
    ASSERT_TRUE(roll.open(QIODevice::ReadOnly));
    const QStringList rel = QString::fromUtf8(roll.readAll()).split('\n');
    const auto linha = [](const QString &rotulo, const QString &v) { return rotulo.leftJustified(44 - v.size()) + v; };
    const auto colunas = [](const QString &r, const QString &a, const QString &b) {
        return r.leftJustified(20) + a.rightJustified(12) + b.rightJustified(12);
    };
    // The single recharge line of 35,00 is split by kind in the comparison: 20,00 raises the cash
    // from 100,00 to 120,00 and 15,00 makes up the card line.
    for (const QString &l : {linha("RECARGAS", "35,00"), colunas("DINHEIRO", "120,00", "120,00"),
                             colunas("CARTAO", "15,00", "15,00"), linha("DIFERENCA", "0,00")})
        EXPECT_TRUE(rel.contains(l)) << l.toStdString() << "\n" << rel.join('\n').toStdString();
}

// The closing's balance of the drawer takes the cash recharges as it takes the sales' cash.
TEST_F(AppTest, TheClosingBalanceTakesTheCashRecharge)
{
    operador();
    abreCaixaDireto(0, 2, 50);
    conn->ExecuteDirect("insert into recargas (id, data, hora, ddd, celular, valor, nsu, nome_rede, caixa, "
                        "tipo_documento) values (1, current_date, current_time, '11', '999990001', 20, '1001', 'REDE', "
                        "'001', 0)");
    CaixaDiario c(*conn);
    // Called directly, without the forms, with the amounts in the order cash, card, cheque,
    // others. The balance is 50 + 20 - 70 = 0; if the recharge were left out it would be -20.
    c.FechaCaixa(*c.VerificaCaixaAberto("001"), 70, 0, 0, 0);
    EXPECT_EQ(linhas("select fechado, valor_fechamento from caixa"), QStringList{"S|0.00"});
}

TEST_F(AppTest, ClosingRefusalsLeaveTheCashOpen)
{
    operador();
    abreCaixaDireto();
    auto f = formSemTimer();
    // An operator may not release; the release ends refused and nothing is recorded.
    quandoModal([](QWidget *lib) {
        digita(lib, "EdtUsuario", "JOSE");
        digita(lib, "EdtSenha", "abcd");
    });
    clica(f->SpeedButton2);
    // One handler was registered, for the release alone, so the closing form is not expected to
    // appear after the refusal.
    EXPECT_EQ(dlg->texts(),
              std::vector<QString>{"A liberação deve ser realizada por um administrador ou supervisor!"});

    // Released, but all amounts zero, confirmed by Enter on the focused button: nothing
    // recorded, and the operator hears why.
    dlg->clear();
    quandoModal([](QWidget *lib) {
        quandoModal([](QWidget *fecha) {
            auto *b = filho<QPushButton>(fecha, "BtnConfirmar");
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Return);
        }, lib);
        digita(lib, "EdtUsuario", "MARIA");
        digita(lib, "EdtSenha", "1234");
    });
    clica(f->SpeedButton2);
    EXPECT_EQ(dlg->texts(), std::vector<QString>{"O caixa não foi fechado: informe o valor de ao menos uma forma de "
                                                 "pagamento (dinheiro, cartão, cheque ou outros)."});
    // Checked after both attempts, so it covers the refused release as well as the closing with no
    // amounts.
    EXPECT_EQ(linhas("select fechado from caixa"), QStringList{"N"});
    EXPECT_EQ(linhas("select count(*) from caixa_mov"), QStringList{"0"});

    // Another operator's cash asks first; No stops there.
    dlg->clear();
    // The operator changes while the main form stays open, and the next click must already go by
    // the new one.
    operador("JOSE", 3);
    dlg->answerNo();
    clica(f->SpeedButton2);
    // The question comes before the release form: no modal handler is waiting here, and No ends
    // the closing at once.
    EXPECT_EQ(dlg->texts(),
              std::vector<QString>{"Operador atual difere do operador do caixa aberto. Prosseguir mesmo assim?"});

    // With the cash gone, the same button reaches the refusal for no open cash, even though the
    // operator is still JOSE.
    conn->ExecuteDirect("delete from caixa");
    dlg->clear();
    clica(f->SpeedButton2);
    EXPECT_EQ(dlg->texts(), std::vector<QString>{"Não há caixa aberto para o fechamento!"});
}

// A sale of this cash whose document failed still waits for it: the closing says so first, and
// No leaves the cash open. A cancelled order, or one of another register, is not named.
TEST_F(AppTest, ClosingWarnsOfThisCashsSalesWithoutTheirDocument)
{
    operador();
    abreCaixaDireto();
    // Three unconfirmed orders of today that differ only in register and cancellation. Order 41
    // alone meets both conditions, so its number is the only one in the message.
    const struct
    {
        int id;
        const char *caixa, *cancelado;
    } pedidos[] = {{41, "001", "N"}, {42, "001", "S"}, {43, "002", "N"}};
    for (const auto &p : pedidos) {
        // The two texts go into one arg() call, which fills %2 and %3 in a single pass.
        conn->ExecuteDirect(QString("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, "
                                    "idempresa, caixa, cancelado, confirmada, data_pedido, hora_pedido) values (%1, "
                                    "'%1', 1, 1, 1, 1, '%2', '%3', 'N', current_date, current_timestamp)")
                                .arg(p.id)
                                .arg(p.caixa, p.cancelado));
        conn->ExecuteDirect(QString("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, vincular) "
                                    "values (%1, %1, 1, 10, 'N')").arg(p.id));
    }
    auto f = formSemTimer();
    dlg->answerNo();
    clica(f->SpeedButton2);
    // No release form is handled in this test, so the warning must come before it and No must stop
    // the closing there.
    EXPECT_EQ(dlg->texts(),
              std::vector<QString>{"Há vendas deste caixa sem documento fiscal (pedidos 41). Reenvie-as na tela de "
                                   "venda (Reenviar CF-e pendentes) antes de fechar o caixa: o movimento delas "
                                   "será lançado neste caixa quando o documento for emitido.\r\nFechar o caixa "
                                   "mesmo assim?"});
    EXPECT_EQ(linhas("select fechado from caixa"), QStringList{"N"});
}

TEST_F(AppTest, AClosingThatFailsLeavesNoHalfRecord)
{
    operador();
    abreCaixaDireto(0, 2, 100);
    CaixaDiario c(*conn);
    // Read once and used for all three closings. By the last one it still describes an open cash,
    // so that refusal has to come from the state in the database and not from this copy.
    const auto aberto = *c.VerificaCaixaAberto("001");
    // The operation after the writes fails: neither the withdrawal nor the close stay.
    EXPECT_THROW(c.FechaCaixa(aberto, 100, 0, 0, 0, [] { throw Exception("impressora"); }), Exception);
    // The one row left is the float's from the opening; the closing withdrawal was undone together
    // with the close.
    EXPECT_EQ(linhas("select count(*) from caixa_mov"), QStringList{"1"});
    EXPECT_EQ(linhas("select fechado from caixa"), QStringList{"N"});
    // Closed once; a second close of the same cash is refused without a second withdrawal row.
    c.FechaCaixa(aberto, 100, 0, 0, 0);
    EXPECT_THROW(c.FechaCaixa(aberto, 100, 0, 0, 0), EDatabaseError);
    // One D row only: neither the failed closing nor the refused one left a second.
    EXPECT_EQ(linhas("select dc, valor from caixa_mov order by id"), (QStringList{"C|100.00", "D|100.00"}));
    EXPECT_EQ(linhas("select fechado, valor_fechamento from caixa"), QStringList{"S|0.00"});
}

// The closing keeps the balance of the cash's opening day: float 100, sales 500, 600 counted
// leave 0 on the opening day and 600 on a later day (the closing withdrawal is dated that day).
TEST_F(AppTest, ClosingKeepsTheOpeningDaysBalance)
{
    for (int dias : {0, 1}) {
        SCOPED_TRACE(dias);
        conn->ExecuteDirect("delete from caixa_mov");
        conn->ExecuteDirect("delete from caixa");
        operador();
        const int id = abreCaixaDireto(dias, 2, 100);
        // The sale takes its date from the cash's own opening, so it falls on the opening day in
        // both rounds, whatever the value of dias.
        conn->ExecuteDirect(QString("insert into caixa_mov (id, id_caixa, data_mov, historico, origem, dc, valor, idfunc, idpedido) "
                     "select 900, id, data_abertura, 'EMISSAO DE CUPOM FISCAL No: 000001', 'MOVIMENTO', 'C', 500, 1, 1 "
                     "from caixa where id = %1").arg(id));
        CaixaDiario c(*conn);
        c.FechaCaixa(*c.VerificaCaixaAberto("001"), 600, 0, 0, 0);
        // Opened today, the closing withdrawal falls on the same day: 100 + 500 - 600 = 0. Opened
        // yesterday, the withdrawal is dated today and does not enter the opening day's balance,
        // which stays at 600.
        EXPECT_EQ(linhas("select fechado, valor_fechamento from caixa"), QStringList{dias == 0 ? "S|0.00" : "S|600.00"});
    }
}

TEST_F(AppTest, FiscalMenuShortcutOnTheCashForms)
{
    operador();
    TFrmFechaCaixa f;
    // Key shortcuts reach only the active window, so the test stops here if the form cannot be
    // activated.
    ASSERT_TRUE(ativa(&f));
    QString aberto;
    // Serves both forms. It notes the name of the window that opened and then closes it, since the
    // key press does not return while that window is up.
    const auto fechaMenu = [&](QWidget *w) {
        aberto = w->objectName();
        QTest::mouseClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::LeftButton);
    };
    quandoModal(fechaMenu, &f);
    QTest::keyClick(f.DbDinheiro, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(aberto, "FrmMenuFiscal");
    // Mode 0 without a printer: the probe leaves the consult-only state.
    EXPECT_EQ(DmNorvik->PAFECF->sControleECFAtivo, 1);

    // Cleared so that the second check cannot pass on the name left by the first form.
    aberto.clear();
    TFrmAbreCaixa a;
    ASSERT_TRUE(ativa(&a));
    quandoModal(fechaMenu, &a);
    QTest::keyClick(a.ComboFuncionario, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(aberto, "FrmMenuFiscal");
}
