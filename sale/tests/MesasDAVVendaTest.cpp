// Restaurant tables and DAV documents on the sale screen, by keys, sold as CF-e on the SAT
// emulator: a table closed by Ctrl+Alt+R, a DAV imported and loaded by F8, a pre-sale cancelled,
// and a broken order file kept aside.
#include "CaixaSimples.h"
#include "ImpressoraECFFalsa.h"
#include "TelaVendaTeclado.h"
#include "VendaSATFixture.h"

#include "data/CaixaDiario.h"
#include "data/DmClientes.h"
#include "data/LibraryText.h"
#include "paf/ImpressoraSimulada.h"
#include "paf/RelatoriosGerenciais.h"
#include "platform/CupsRawJob.h"
#include "sale/FrmCupomDAVPV.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmFechaMesa.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

using namespace vendasat;
using namespace telavenda;

// Drives the sale screen by key presses and checks the database, the CF-e or fiscal printer
// commands, and the messages shown. A test prepares rows or an order file, opens the screen with
// abreTela, queues with quandoModal what to do in the coming modal form, and then sends the key
// that opens it. A completed sale goes through fechaEmDinheiro, after which order, table, stock or
// cash rows are read back. Sales go to the SAT unless modoECF is called, which the tests do before
// abreTela. Static hooks outlive a test, so TearDown resets them.
class MesasDAVVendaTest : public VendaSATTest
{
protected:
    void SetUp() override
    {
        VendaSATTest::SetUp();
        // A skip or fatal failure in the base returns from the base's SetUp alone, so it is tested
        // here before m.norvik is dereferenced.
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("update produtos set tributacao = 1 where aliquota_icms = 0");
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        telavenda::preparaCaixaSimples(paf, clientes, paineis);
        // Both file options start off; the DAV tests turn on gArqTXTDav, and the folder poll test
        // turns on gTXTAutomatico as well.
        paf.gArqTXTDav = paf.gTXTAutomatico = false;
        // The function returns a reference to a static hook. The lambda collects the raw slip in
        // slips, and it captures this fixture, so it must not stay installed after the test.
        TFrmFechaMesa::impressoraConferencia() = [this](const QByteArray &b) { slips << b; };
        dialogs.allowLeftovers();
    }
    void TearDown() override
    {
        // The screen is destroyed first, while the client module and the database it worked on
        // still exist.
        tela.reset();
        telavenda::liberaCaixaSimples(clientes);
        // Both hooks may hold lambdas made by this test; left in place, the first would point to a
        // destroyed fixture.
        TFrmFechaMesa::impressoraConferencia() = nullptr;
        TFrmCupomDAVPV::escolheArquivo() = nullptr;
        // The document mode is global, so it is put back to 2 after a test that ran in mode 0.
        gModoDocumento = 2;
        VendaSATTest::TearDown();
    }
    // Assigning to tela builds the new screen before the old one is destroyed. The test that opens
    // two screens therefore calls tela.reset() in between.
    TFrmEmiCupom &abreTela()
    {
        tela = std::make_unique<TFrmEmiCupom>();
        InstalaSATNaTelaVenda(*tela);
        // relogio is passed by address and is declared after tela, so it would be destroyed before
        // the screen if TearDown had not already reset it.
        tela->setRelogio(&relogio);
        tela->show();
        reativa();
        tela->EdtProduto->setFocus();
        return *tela;
    }
    void reativa() { reativaJanela(tela.get()); }
    // The window is made active before the key so that the key finds it ready, and again
    // afterwards because a form opened by the key may have kept the activation.
    void teclaNaTela(Qt::Key k, Qt::KeyboardModifiers mod = Qt::NoModifier)
    {
        reativa();
        QTest::keyClick(tela->EdtProduto, k, mod);
        reativa();
    }
    // F4 on the screen made active again (a table's dialog may hold the activation), then the whole
    // value in cash (F1) in the closing form.
    void fechaEmDinheiro(const QString &valor)
    {
        reativa();
        fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, valor, FicaAberto::Falha);
    }
    // The order file dated today (or the given day).
    QString copia(const char *fixture, const QString &destino, QDate dia = QDate::currentDate())
    {
        // Creates the folder if needed and overwrites an older copy. The fixture's date 17/12/2026
        // is replaced by the wanted day in the same ten-character form, on raw bytes, so the
        // encoding of the rest stays as it was. An empty fixture is reported with EXPECT because
        // ASSERT cannot be used in a function that returns a value.
        QDir().mkpath(QFileInfo(destino).path());
        QFile::remove(destino);
        QByteArray texto = leArquivo(QStringLiteral(PALMETRA_TEST_DATA "/") + fixture);
        EXPECT_FALSE(texto.isEmpty()) << fixture;
        texto.replace("17/12/2026", dia.toString(QStringLiteral("dd/MM/yyyy")).toLatin1());
        gravaArquivo(destino, texto);
        return destino;
    }

    // Ctrl+Alt+R: in the tables' form F2 (the conference) when asked, F4 (the closing), then F2
    // in the consumer dialog of the coupon.
    void fechaMesa(bool conferencia)
    {
        // Queued before the key is sent, because the form opens while the key is being handled and
        // the code after the key runs once it is closed.
        quandoModal([conferencia](QWidget *f) {
            EXPECT_EQ(f->objectName(), "FrmFechaMesa");
            if (conferencia)
                pressiona(f, Qt::Key_F2);
            // The consumer dialog opens on top of f during F4, so its handler has to be queued
            // before F4 is pressed. The key goes to the widget with the focus, or to the dialog
            // itself when none has it.
            quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); }, f);
            pressiona(f, Qt::Key_F4);
        });
        teclaNaTela(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    }
    // The fiscal printer of mode 0 behind the screen.
    void modoECF()
    {
        // ecf.drv is used by the tests after this call. The printer is attached to the fixture's
        // data modules, so this must come after SetUp has built them.
        ecf.instala(*m.vuri, *m.norvik->PAFECF);
        InstalaFuncoesPAFNoPedido();
    }

    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TFrmEmiCupom> tela;
    RelogioPasso relogio;
    QStringList paineis;
    // Each entry is one conference slip as raw bytes. It stays empty in the mode 0 conference,
    // which goes to the fiscal printer as a report.
    QList<QByteArray> slips;
    ImpressoraECFFalsa ecf;
};

TEST_F(MesasDAVVendaTest, ATableTransferredAndClosedByCtrlAltRIsSoldAsACFe)
{
    m.norvik->PAFECF->gRestaurante = true;
    // Table 12, stored total 99,00 (not what it holds): rice 10,00; two beans 11,00 moved from
    // table 7; sugar 2,25 cancelled.
    exec("insert into mesas_abertas (id, id_mesa, numero_mesa, data, hora, valor, cer_conferencia, coo, status) "
         "values (5, 12, '12', current_date, cast('now' as timestamp), 99, 0, 0, 0)");
    // Item 1 stays on its own table: origin 0 and no origin number keep it out of the transfer
    // list.
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado, "
         "id_mesa_origem, numero_mesa_orig) values (1, 5, 1, 'ARROZ TIPO 1 5KG', 1, 10, 10, 'N', 0, null)");
    // Origin id 4 and origin number '7' differ on purpose for the check below, which expects the
    // number, 7, in the printed line.
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado, "
         "id_mesa_origem, numero_mesa_orig) values (2, 5, 2, 'FEIJÃO CARIOCA', 2, 5.5, 11, 'N', 4, '7')");
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado, "
         "id_mesa_origem, numero_mesa_orig) values (3, 5, 3, 'AÇÚCAR CRISTAL', 1, 2.25, 2.25, 'S', 0, null)");
    // The management reports' transfer list sees the moved item.
    const QList<RelatoriosGerenciais::ItemMesaTransferida> transf = RelatoriosGerenciais::ItensMesasTransferidas();
    // Of the three items just inserted, one has an origin table, so the list has one entry.
    ASSERT_EQ(transf.size(), 1);
    // value(2) reads the third line and gives an empty string when the list is shorter, so a
    // missing line fails the comparison instead of stopping the program.
    EXPECT_EQ(RelatoriosGerenciais::linhasMesasTransferidas(transf).value(2),
              QString("Orig.: 7 Dest.: 12 Prod.: FEIJÃO CARIOCA Qtde: 2,000 Valor: 11,00"));

    abreTela();
    // gRestaurante was set before the screen was built, and the table action must then be
    // available.
    EXPECT_TRUE(tela->ActFecharMesa->isEnabled());
    quandoModal([this](QWidget *f) {
        EXPECT_EQ(f->objectName(), "FrmFechaMesa");
        auto *grade = filho<QTableView>(f, "DBGrid1");
        // One open table, one row; its three items are not rows of this grid.
        EXPECT_EQ(grade->model()->rowCount(), 1);
        // The titles read whole: no column narrower than its title.
        const QHeaderView *cab = grade->horizontalHeader();
        for (int c = 0; c < grade->model()->columnCount(); ++c) {
            if (cab->isSectionHidden(c))
                continue;
            SCOPED_TRACE(grade->model()->headerData(c, Qt::Horizontal).toString().toStdString());
            EXPECT_GE(cab->sectionSize(c), cab->sectionSizeHint(c));
        }
        EXPECT_EQ(grade->model()->headerData(0, Qt::Horizontal).toString(), "Número da Mesa");
        // The conference comes before F4, while the table is still open and the form is still
        // there to take the key.
        pressiona(f, Qt::Key_F2);
        // The handler for the consumer dialog is tied to f and queued before F4, because F4 does
        // not come back until that dialog has been answered.
        quandoModal(
            [](QWidget *w) {
                EXPECT_EQ(w->objectName(), "FrmIdenticaCliente");
                QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2);
            },
            f);
        pressiona(f, Qt::Key_F4);
    });
    teclaNaTela(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);

    // The conference slip of this mode: raw text on the default printer, the table untouched.
    ASSERT_EQ(slips.size(), 1);
    // The slip begins with ESC @, the printer's initialise command, and ends with a form feed
    // after its last line.
    EXPECT_TRUE(slips[0].startsWith("\x1b@"));
    EXPECT_TRUE(slips[0].endsWith("\r\n\x0c"));
    EXPECT_TRUE(slips[0].contains("Mesa No.: 12\r\n"));
    EXPECT_TRUE(slips[0].contains("Produto 00002 - Transf.da mesa: 7\r\n"));
    EXPECT_TRUE(slips[0].contains("Produto 00003 - Cancelado\r\n"));
    // The total is worked out from the items that stand: 10,00 + 11,00 = 21,00. Neither the stored
    // 99,00 nor the cancelled 2,25 enters it.
    EXPECT_TRUE(slips[0].contains("Total da Mesa: 21,00\r\n"));
    // The row keeps the zeros it was inserted with. The same conference in mode 0 writes both
    // counters.
    EXPECT_EQ(valor("select cer_conferencia, coo from mesas_abertas where id = 5"), "0|0");

    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    // The cancelled item is still entered as number 3 and then cancelled, so the numbering on
    // screen follows the tab's.
    EXPECT_TRUE(tela->Memo->toPlainText().contains("Item cancelado: 003")) << tela->Memo->toPlainText().toStdString();
    EXPECT_EQ(tela->EdtTotalCupom->text(), "21,00");

    fechaEmDinheiro("21");
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    // The access key must have its 44 digits before it is used in the comparison with the stored
    // one.
    ASSERT_EQ(chave.size(), 44);
    // The columns are joined by a bar. The last one, 5, is the id of the row in mesas_abertas and
    // not the table's own id 12.
    EXPECT_EQ(valor(QString("select confirmada, modelo, chave_nfe, valor_total, id_mesa from pedido where id = %1").arg(id)),
              QString("S|59|%1|21|5").arg(chave));
    // The status went from 0, open, to 3, sold. A table settled with nothing to sell ends with 2
    // instead.
    EXPECT_EQ(valor("select status from mesas_abertas where id = 5"), "3");
    // The cancelled item sold nothing.
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|98", "3|100"}));
    EXPECT_FALSE(tela->pedidoAberto());
}

TEST_F(MesasDAVVendaTest, WithoutASystemPrinterTheConferenceSlipGoesToTheSimulatedPrinter)
{
    QString padrao;
    // Asking for the default printer may throw; padrao then stays empty, which counts as having
    // none.
    try {
        padrao = CupsPrinters::defaultPrinter();
    } catch (const Exception &) {
    }
    // With a real default printer the slip would not go to the simulated one, so the test has
    // nothing to check on such a machine.
    if (!padrao.isEmpty())
        GTEST_SKIP() << "this machine has a default printer";
    ImpressoraSimulada::prepara();
    // Empties the simulated printer's file, so that what is read back comes from this slip and not
    // from an earlier test.
    QFile::resize(ImpressoraSimulada::arquivo(), 0);
    ASSERT_TRUE(ImpressoraSimulada::emUso());
    // The byte C3 is the letter à in Windows-1252, and the O after it is no hexadecimal digit, so
    // the escape ends there. The paper must show it as readable text, with plain line feeds in
    // place of CR LF.
    TFrmFechaMesa::ImprimeConferencia(QByteArray("\x1b@      * * * Conferencia de Mesa * * *      \r\n"
                                                 "Mesa No.: 12\r\nAGUARDE A EMISS\xc3O DO CUPOM FISCAL\r\n\r\n\x0c"));
    const QString papel = QString::fromUtf8(leArquivo(ImpressoraSimulada::arquivo()));
    EXPECT_TRUE(papel.contains("      * * * Conferencia de Mesa * * *      \nMesa No.: 12\nAGUARDE A EMISSÃO DO CUPOM FISCAL"))
        << papel.toStdString();
    // Character 27 is ESC: the printer command must be taken out of the paper's text, not written
    // into it.
    EXPECT_FALSE(papel.contains(QChar(27)));
}

TEST_F(MesasDAVVendaTest, ATableWithEveryItemCancelledIsSettledWithoutADocument)
{
    m.norvik->PAFECF->gRestaurante = true;
    exec("insert into mesas_abertas (id, id_mesa, numero_mesa, data, hora, valor, status) "
         "values (6, 3, '3', current_date, cast('now' as timestamp), 10, 0)");
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado) "
         "values (9, 6, 1, 'ARROZ', 1, 10, 10, 'S')");
    abreTela();
    const QString antes = chamada();
    // The outer handler queues the answer for the consumer dialog first and then presses F4, which
    // opens that dialog even though no item is left to sell.
    quandoModal([](QWidget *f) {
        quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); }, f);
        pressiona(f, Qt::Key_F4);
    });
    teclaNaTela(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    // Status 2 marks the table as settled without a sale, against 3 for a sold one.
    EXPECT_EQ(valor("select status from mesas_abertas where id = 6"), "2");
    // An order was made for the table and then cancelled. coalesce turns a null key into an empty
    // text, so "S|" means cancelled with no key.
    EXPECT_EQ(valor("select cancelado, coalesce(chave_nfe, '') from pedido"), "S|");
    // Nothing was sent to the device and the screen is free.
    EXPECT_EQ(chamada(), antes);
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
}

TEST_F(MesasDAVVendaTest, ADavImportedAndLoadedByF8IsSoldOnceAndLeavesTheList)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    // gDAVPV enables the F8 list and gArqTXTDav shows its import button; the handler below checks
    // that the button is visible.
    paf.gDAVPV = paf.gArqTXTDav = true;
    const QString arquivo = copia("pedido_dav_teste.txt", TFrmCupomDAVPV::pastaTXT() + "/pedido_dav.txt");
    // Stands in for the file chooser and returns the prepared path. The path is captured by value,
    // so the hook does not depend on a local variable.
    TFrmCupomDAVPV::escolheArquivo() = [arquivo](QWidget *, const QString &) { return arquivo; };
    abreTela();
    ASSERT_TRUE(tela->ActImprimirDAV->isEnabled());
    quandoModal([](QWidget *f) {
        EXPECT_EQ(f->objectName(), "FrmCupomDAVPV");
        auto *importar = filho<QPushButton>(f, "BtnImpTXTDav");
        // An ASSERT inside the lambda leaves the lambda alone; the test itself goes on and fails
        // further down at the open order.
        ASSERT_TRUE(importar && importar->isVisible());
        // By keys: Tab from the list to the button, Space presses it.
        for (int i = 0; i < 6 && f->focusWidget() != importar; ++i)
            QTest::keyClick(f->focusWidget() ? f->focusWidget() : f, Qt::Key_Tab);
        // The loop gives up after six Tabs, so this confirms that the focus really arrived before
        // Space is sent.
        ASSERT_EQ(f->focusWidget(), importar);
        QTest::keyClick(importar, Qt::Key_Space);
    });
    teclaNaTela(Qt::Key_F8);
    // A file that was taken in does not stay in the folder under its name, where it could be
    // picked up again.
    EXPECT_FALSE(QFile::exists(arquivo));
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    // One rice at 10,00 and one beans at 5,50 make 15,50.
    EXPECT_EQ(tela->EdtTotalCupom->text(), "15,50");
    EXPECT_TRUE(tela->Memo->toPlainText().contains("7891234567895")) << tela->Memo->toPlainText().toStdString();
    // The second item is product 2, shown with a code of thirteen digits.
    EXPECT_TRUE(tela->Memo->toPlainText().contains("0000000000002"));
    // Taken into this sale: no other counter lists it meanwhile.
    EXPECT_FALSE(m.norvik->Dados_DavPrevendaAbertos(0));

    // 20,00 is handed over for 15,50, so the change stored below is 4,50.
    fechaEmDinheiro("20");
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(valor(QString("select confirmada, cancelado, chave_nfe, numdav, cliente, valor_total, valor_troco "
                            "from pedido where id = %1").arg(id)),
              QString("S|N|%1|0000000777|MARIA DE SOUZA|15,5|4,5").arg(chave));
    // The DAV's customer is the CF-e's (the file gives no CPF here).
    EXPECT_EQ(m.vuri->VURiSAT1.CFe().Dest.xNome, "MARIA DE SOUZA");
    EXPECT_TRUE(RetornaSomenteNumeros(m.vuri->VURiSAT1.CFe().Dest.CNPJCPF).isEmpty());
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|99", "3|100"}));

    // F8 again: the list is empty, Enter asks nothing, and the same file is refused.
    copia("pedido_dav_teste.txt", arquivo);
    // The file had to be copied again because the first import removed it. Its order number,
    // 0000000777, is already in pedido, and that is what the import refuses. The handler checks
    // that neither Enter on the empty list nor the refusal closes the form, so it must leave
    // through BtnEncerrar.
    quandoModal([](QWidget *f) {
        EXPECT_EQ(filho<QTableView>(f, "DBGrid1")->model()->rowCount(), 0);
        pressiona(f, Qt::Key_Return);
        EXPECT_TRUE(f->isVisible());
        QTest::mouseClick(filho<QPushButton>(f, "BtnImpTXTDav"), Qt::LeftButton);
        EXPECT_TRUE(f->isVisible());
        QTest::mouseClick(filho<QPushButton>(f, "BtnEncerrar"), Qt::LeftButton);
    });
    teclaNaTela(Qt::Key_F8);
    EXPECT_EQ(dialogs.texts(),
              std::vector<QString>{"O pedido número: 0000000777, já foi importado anteriormente. Verifique!"});
    EXPECT_FALSE(tela->pedidoAberto());
    // The refused second import left no row behind: the one order is the sale made above.
    EXPECT_EQ(valor("select count(*) from pedido"), "1");
}

// A DAV written days ago (by another register) and sold today: its money goes to this
// register's cash open now, never to a cash of its own day that is closed.
// Cash 7 took the tab's first round and was closed; cash 9 was opened after. The tab closed
// with Ctrl+Alt+R and F4 is paid into cash 9, which took the money: its movement, its closing's
// sales, and no word about a closed cash.
TEST_F(MesasDAVVendaTest, ATabWrittenInAnEarlierShiftIsPaidIntoTheCashOpenWhenTheMoneyIsTaken)
{
    m.norvik->PAFECF->gRestaurante = true;
    // Closes the two earlier cashes, so that cash 9, inserted below, is the open one for register
    // 001.
    exec("update caixa set fechado = 'S', data_fechamento = current_date where id in (6, 7)");
    // The tab is stamped one second after midnight and cash 9 opens at two seconds after, so the
    // tab is older than the cash that must receive its money.
    exec("insert into mesas_abertas (id, id_mesa, numero_mesa, data, hora, valor, status) "
         "values (7, 4, '4', current_date, current_date + cast('00:00:01' as time), 21, 0)");
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado) "
         "values (11, 7, 1, 'ARROZ TIPO 1 5KG', 1, 10, 10, 'N')");
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado) "
         "values (12, 7, 2, 'FEIJÃO CARIOCA', 2, 5.5, 11, 'N')");
    // The opening time is stored as a timestamp on 1899-12-30, day zero of Delphi's date type, so
    // the row carries a time of day and the date stands in data_abertura.
    exec("insert into caixa (id, data_abertura, hora_abertura, valor_abertura, idfunc, fechado, idempresa, caixa, "
         "idoperador) values (9, current_date, cast('1899-12-30' as date) + cast('00:00:02' as time), 0, 1, 'N', 1, "
         "'001', 2)");
    abreTela();
    fechaMesa(false);
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    fechaEmDinheiro("21");
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    EXPECT_EQ(valor(QString("select confirmada, valor_total from pedido where id = %1").arg(id)), "S|21");
    // One movement in all, and it belongs to cash 9: value 21, tied to this order.
    EXPECT_EQ(linhas("select id_caixa, valor, idpedido from caixa_mov"), QStringList{QString("9|21|%1").arg(id)});
    CaixaDiario caixas(*gConexaoBD);
    const auto aberto = caixas.VerificaCaixaAberto("001");
    // Checked before the result is dereferenced, and the id after it makes sure the summary is
    // that of cash 9.
    ASSERT_TRUE(aberto);
    ASSERT_EQ(aberto->ID, 9);
    const CaixaDiario::Resumo r = caixas.ResumoFechamento(*aberto);
    // The cash opened with 0, so the expected money is the 21,00 of this sale.
    EXPECT_DOUBLE_EQ(r.esperadoDinheiro(), 21.0);
    ASSERT_EQ(r.vendas.size(), 1);
    EXPECT_DOUBLE_EQ(r.vendas.front().valor, 21.0);
    // The closed cash 7 must not have received the money, even though the tab dates from before
    // cash 9.
    EXPECT_DOUBLE_EQ(caixas.Saldo(7), 0.0);
    // A DAV's cash payment (its file writes "DINHEIRO") and the typed one are one line, one name.
    exec("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, "
         "cancelado, data_pedido, hora_pedido, valor_total) values (950, '0000000950', 1, 1, 20, 1, '001', 'S', 'N', "
         "current_date, current_timestamp, 5)");
    // This payment has the same form id, 1, as the one typed on the screen but another spelling.
    // No caixa_mov row is inserted for it, and the sales of the summary must grow all the same.
    exec("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, troco, tipo_documento, descricao, "
         "vincular) values (950, 950, 1, 5, 0, 0, 'DINHEIRO', 'N')");
    const CaixaDiario::Resumo comDAV = caixas.ResumoFechamento(*aberto);
    // Still one line: 21,00 + 5,00 = 26,00, under the name "Dinheiro" and not the file's spelling.
    ASSERT_EQ(comDAV.vendas.size(), 1);
    EXPECT_EQ(comDAV.vendas.front().descricao, "Dinheiro");
    EXPECT_DOUBLE_EQ(comDAV.vendas.front().valor, 26.0);
    EXPECT_EQ(valor(QString("select descricao from pedido_formapag where idpedido = %1").arg(id)), "Dinheiro");
}

// The file is dated yesterday and sold today; the movement must be found in the cash that is open
// for this register, whatever the date of the order.
TEST_F(MesasDAVVendaTest, ADavOfAnEarlierDayIsBookedIntoTodaysOpenCash)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    paf.gDAVPV = paf.gArqTXTDav = true;
    const QString arquivo =
        copia("pedido_dav_teste.txt", TFrmCupomDAVPV::pastaTXT() + "/pedido_dav.txt", QDate::currentDate().addDays(-1));
    // This DAV's customer has her CPF in the file.
    QByteArray texto = leArquivo(arquivo);
    // Guards the replacement below: if the fixture's layout changed, replace() would silently do
    // nothing and the CPF check would fail for a reason hard to see.
    ASSERT_TRUE(texto.contains("|MARIA DE SOUZA|||"));
    // Fills the first of the two empty fields after the name and keeps the number of separators,
    // so the later fields do not move.
    texto.replace("|MARIA DE SOUZA|||", "|MARIA DE SOUZA|529.982.247-25||");
    gravaArquivo(arquivo, texto);
    TFrmCupomDAVPV::escolheArquivo() = [arquivo](QWidget *, const QString &) { return arquivo; };
    abreTela();
    quandoModal([](QWidget *f) { QTest::mouseClick(filho<QPushButton>(f, "BtnImpTXTDav"), Qt::LeftButton); });
    teclaNaTela(Qt::Key_F8);
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    fechaEmDinheiro("20");
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    EXPECT_EQ(m.vuri->VURiSAT1.CFe().Dest.xNome, "MARIA DE SOUZA");
    // Punctuation is removed before comparing, so the check does not depend on how the CF-e holds
    // the CPF.
    EXPECT_EQ(RetornaSomenteNumeros(m.vuri->VURiSAT1.CFe().Dest.CNPJCPF), "52998224725");
    // Both sides are read from the database: the cash of the movement, and the open cash of this
    // register. The test needs no fixed cash id.
    EXPECT_EQ(valor(QString("select m.id_caixa from caixa_mov m where m.idpedido = %1").arg(id)),
              valor(QString("select c.id from caixa c where c.fechado = 'N' and c.caixa = '%1'").arg(paf.gCaixa)));
    // Also counts movements of this order in closed cashes, which would show a second booking that
    // the comparison above does not name.
    EXPECT_EQ(valor(QString("select count(*) from caixa_mov m join caixa c on c.id = m.id_caixa "
                            "where m.idpedido = %1 and c.fechado = 'S'").arg(id)),
              "0");
}

// Puts a broken and a good file in the polled folder. The broken one must neither stop the poll
// nor be lost, and the good one must end up on the screen without a button being pressed.
TEST_F(MesasDAVVendaTest, TheFolderPollKeepsABrokenFileAsideAndTakesTheNextOne)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    paf.gDAVPV = paf.gArqTXTDav = paf.gTXTAutomatico = true;
    const QString pasta = TFrmCupomDAVPV::pastaTXT();
    // The prefixes a_ and b_ put the broken file before the good one in name order.
    const QString quebrado = copia("pedido_dav_quebrado.txt", pasta + "/a_quebrado.txt");
    copia("pedido_dav_teste.txt", pasta + "/b_bom.txt");
    abreTela();
    // The form closes by itself once the poll took an order.
    quandoModal([](QWidget *f) { EXPECT_EQ(f->objectName(), "FrmCupomDAVPV"); });
    teclaNaTela(Qt::Key_F8);
    ASSERT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(tela->EdtTotalCupom->text(), "15,50");
    // The query has no condition, so it also relies on there being a single order, that of the
    // good file.
    EXPECT_EQ(valor("select numdav from pedido"), "0000000777");
    // The broken file made no order, is kept beside the others and its line was named.
    EXPECT_FALSE(QFile::exists(quebrado));
    EXPECT_TRUE(QFile::exists(TFrmCupomDAVPV::nomeRejeitado(quebrado)));
    // One message for the two files; the size is asserted first because the next line reads
    // element 0.
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_TRUE(dialogs.texts()[0].contains("linha 3")) << dialogs.texts()[0].toStdString();
    EXPECT_EQ(valor("select count(*) from pedido where numdav = '0000000778'"), "0");
}

TEST_F(MesasDAVVendaTest, AFileRefusedByTheImportButtonIsKeptAsideAsThePollKeepsIt)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    paf.gDAVPV = paf.gArqTXTDav = true;
    // The same broken fixture as in the poll test, this time chosen by hand, with gTXTAutomatico
    // left off so that the poll does not take it first.
    const QString quebrado = copia("pedido_dav_quebrado.txt", TFrmCupomDAVPV::pastaTXT() + "/quebrado.txt");
    TFrmCupomDAVPV::escolheArquivo() = [quebrado](QWidget *, const QString &) { return quebrado; };
    abreTela();
    quandoModal([](QWidget *f) {
        QTest::mouseClick(filho<QPushButton>(f, "BtnImpTXTDav"), Qt::LeftButton);
        // A refused file does not close the form, so the handler closes it itself; otherwise the
        // key that opened it would not return.
        EXPECT_TRUE(f->isVisible());
        QTest::mouseClick(filho<QPushButton>(f, "BtnEncerrar"), Qt::LeftButton);
    });
    teclaNaTela(Qt::Key_F8);
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_TRUE(dialogs.texts()[0].contains("linha 3")) << dialogs.texts()[0].toStdString();
    // The file is no longer under its old name but under the one given by nomeRejeitado, so it can
    // still be looked at and is not offered again as it was.
    EXPECT_FALSE(QFile::exists(quebrado));
    EXPECT_TRUE(QFile::exists(TFrmCupomDAVPV::nomeRejeitado(quebrado)));
    // The refusal must leave no half-written order, neither a row in pedido nor one open on the
    // screen.
    EXPECT_EQ(valor("select count(*) from pedido"), "0");
    EXPECT_FALSE(tela->pedidoAberto());
}

TEST_F(MesasDAVVendaTest, APreSaleCancelledFromTheListIssuesNoDocument)
{
    m.norvik->PAFECF->gDAVPV = true;
    // A pre-sale as the list expects it: confirmed, not cancelled, dav 'N', with a number in numpv
    // and coo 0.
    exec("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, "
         "cancelado, abastecimento, valor, valor_total, coo, numpv, id_formapag, data_pedido, dav, dav_impresso) "
         "values (40, '40', 1, 1, 20, 1, '001', 'S', 'N', 'N', 10, 10, 0, '0000000040', 1, current_date, 'N', 0)");
    exec("insert into pedido_itens (id, idpedido, num_item, idproduto, descricao, ean13, quantidade, valor, valor_total, "
         "cancelado) values (400, 40, 1, 1, 'ARROZ TIPO 1 5KG', '7891234567895', 1, 10, 10, 'N')");
    // The cancellation asks for confirmation; the answer is set beforehand because the question
    // appears while the button's click is being handled.
    dialogs.answerYes();
    abreTela();
    const QString antes = chamada();
    quandoModal([](QWidget *f) {
        EXPECT_EQ(filho<QTableView>(f, "DBGrid1")->model()->rowCount(), 1);
        // No closing button is pressed after this: once the pre-sale is cancelled the form closes
        // by itself, unlike after a refusal.
        QTest::mouseClick(filho<QPushButton>(f, "BtnCancelar"), Qt::LeftButton);
    });
    teclaNaTela(Qt::Key_F8);
    // The row is kept but marked cancelled and no longer confirmed, and its key is empty.
    EXPECT_EQ(valor("select cancelado, confirmada, coalesce(chave_nfe, '') from pedido where id = 40"), "S|N|");
    // The value taken before F8 is unchanged, so the cancellation made no call to the device.
    EXPECT_EQ(chamada(), antes);
    // No payment is recorded here. In mode 0 the same cancellation does write one, because a
    // coupon is issued first.
    EXPECT_EQ(valor("select count(*) from pedido_formapag"), "0");
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_FALSE(m.norvik->Dados_DavPrevendaAbertos(0));
}

TEST_F(MesasDAVVendaTest, RefusalsOfTheTwoLists)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    paf.gRestaurante = true;
    abreTela();
    // No open table: F2 and F4 say so and the form stays; F10 leaves with nothing to sell.
    quandoModal([](QWidget *f) {
        // Both keys lead to the same message, so the list of texts below must hold it twice. F10
        // is needed at the end because the form stays open after each refusal.
        pressiona(f, Qt::Key_F2);
        pressiona(f, Qt::Key_F4);
        EXPECT_TRUE(f->isVisible());
        pressiona(f, Qt::Key_F10);
    });
    teclaNaTela(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{"Não itens para conferencia!!!", "Não itens para conferencia!!!"}));
    EXPECT_FALSE(tela->pedidoAberto());
    // Ends the first screen before the options change, so the second one is built with the new
    // settings and the two do not exist together.
    tela.reset();

    // A DAV is no pre-sale to cancel.
    paf.gRestaurante = false;
    paf.gDAVPV = true;
    // Differs from a pre-sale in dav 'S' and in having its number in numdav instead of numpv.
    exec("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, "
         "cancelado, abastecimento, valor, valor_total, coo, numdav, id_formapag, data_pedido, dav, dav_impresso) "
         "values (41, '41', 1, 1, 20, 1, '001', 'S', 'N', 'N', 10, 10, 0, '0000000041', 1, current_date, 'S', 0)");
    // Drops the two messages of the first half, so the exact comparison below sees the refusal
    // alone.
    dialogs.clear();
    abreTela();
    quandoModal([](QWidget *f) {
        QTest::mouseClick(filho<QPushButton>(f, "BtnCancelar"), Qt::LeftButton);
        EXPECT_TRUE(f->isVisible());
        QTest::mouseClick(filho<QPushButton>(f, "BtnEncerrar"), Qt::LeftButton);
    });
    teclaNaTela(Qt::Key_F8);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"O registro selecionado não é uma Pré-venda!!!"});
    // The row is as it was inserted: neither cancelled nor marked as printed.
    EXPECT_EQ(valor("select cancelado, dav_impresso from pedido where id = 41"), "N|0");
    EXPECT_FALSE(tela->pedidoAberto());
}

TEST_F(MesasDAVVendaTest, ATableWhoseConsumerDialogIsCancelledStaysOpen)
{
    m.norvik->PAFECF->gRestaurante = true;
    exec("insert into mesas_abertas (id, id_mesa, numero_mesa, data, hora, valor, status) "
         "values (7, 4, '4', current_date, cast('now' as timestamp), 10, 0)");
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado) "
         "values (10, 7, 1, 'ARROZ', 1, 10, 10, 'N')");
    abreTela();
    quandoModal([](QWidget *f) {
        // F3 gives up in the consumer dialog, where the other tests press F2 to go on.
        quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F3); }, f);
        pressiona(f, Qt::Key_F4);
    });
    teclaNaTela(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(tela->pedidoAberto());
    // The table must still be open, status 0, so it can be closed later.
    EXPECT_EQ(valor("select status from mesas_abertas where id = 7"), "0");
    // The order made for it is cancelled: no second open order of the tab waits anywhere.
    EXPECT_EQ(valor("select cancelado, confirmada from pedido where id_mesa = 7"), "S|N");
}

// Document mode 0: the same documents on the fiscal printer.

TEST_F(MesasDAVVendaTest, InModeZeroATableIsPrintedItemByItemAndClosedOnThePrinterWithItsConference)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    paf.gRestaurante = true;
    // Index 3 selects the report that is opened, and the counter starts at 4 so that the
    // conference's own number is 5.
    paf.gIndiceConfMesa = 3;
    paf.sContaCER = 4;
    // The printer is installed before the screen is opened, and its driver exists from here on.
    modoECF();
    exec("insert into mesas_abertas (id, id_mesa, numero_mesa, data, hora, valor, cer_conferencia, coo, status) "
         "values (5, 12, '12', current_date, cast('now' as timestamp), 99, 0, 0, 0)");
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado) "
         "values (1, 5, 1, 'ARROZ TIPO 1 5KG', 1, 10, 10, 'N')");
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado) "
         "values (2, 5, 2, 'FEIJÃO CARIOCA', 2, 5.5, 11, 'N')");
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado) "
         "values (3, 5, 3, 'AÇÚCAR CRISTAL', 1, 2.25, 2.25, 'S')");
    abreTela();
    // Forgets the commands sent while the screen was opening, so the sequences below hold what the
    // table caused.
    ecf.drv->limpa();
    fechaMesa(true);

    // The conference is a management report of its index, not a slip; the table keeps its CER and
    // the report's COO.
    EXPECT_TRUE(slips.isEmpty());
    // 4 + 1 = 5 for the CER. The report takes coupon number 121, so the sale that follows gets
    // 122.
    EXPECT_EQ(valor("select cer_conferencia, coo from mesas_abertas where id = 5"), "5|121");
    // Then the coupon: the three items as the tab holds them, the cancelled one cancelled by its
    // number on the printer.
    EXPECT_EQ(ecf.comandos({"AbreRelatorioGerencial", "FechaRelatorio", "AbreCupom", "VendeItem", "CancelaItemVendido"}),
              (QStringList{"AbreRelatorioGerencial", "FechaRelatorio", "AbreCupom", "VendeItem", "VendeItem", "VendeItem",
                           "CancelaItemVendido"}));
    EXPECT_EQ(ecf.drv->args("AbreRelatorioGerencial").value(0).toInt(), 3);
    // Looks at the second item sold: argument 0 is its code, 3 the quantity and 4 the unit price.
    EXPECT_EQ(ecf.drv->args("VendeItem", 2).value(0).toString(), "0000000000002");
    EXPECT_DOUBLE_EQ(ecf.drv->args("VendeItem", 2).value(3).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(ecf.drv->args("VendeItem", 2).value(4).toDouble(), 5.5);
    // The cancelled item was sold third, so the printer is told to cancel number 3. The numbers
    // agree because the cancelled item was printed too.
    EXPECT_EQ(ecf.drv->args("CancelaItemVendido").value(0).toInt(), 3);
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    EXPECT_TRUE(tela->Memo->toPlainText().contains("Item cancelado: 003"));
    // 10,00 + 11,00 = 21,00, with the cancelled item printed but not charged.
    EXPECT_EQ(tela->EdtTotalCupom->text(), "21,00");

    fechaEmDinheiro("21");
    EXPECT_EQ(ecf.comandos({"SubtotalizaCupom", "EfetuaPagamento", "FechaCupom"}),
              (QStringList{"SubtotalizaCupom", "EfetuaPagamento", "FechaCupom"}));
    // The footer names the conference that came before the sale: the CER with four digits and the
    // report's number with six, 000121, not the 122 of the coupon itself.
    EXPECT_TRUE(ecf.rodape().startsWith("ECF: 001 - Conferencia de Mesa - CER n  0005 - COO n  000121Val Aprox"))
        << ecf.rodape().toStdString();
    // In this mode the order is stored with model 2D and the coupon's number, where the SAT sale
    // has model 59 and a key.
    EXPECT_EQ(valor(QString("select confirmada, modelo, coo, valor_total, id_mesa from pedido where id = %1").arg(id)),
              "S|2D|122|21|5");
    // Two documents left the printer, the report and the coupon, and each has its own row with its
    // own number.
    EXPECT_EQ(linhas("select sigla, coo from controledocecf order by id"), (QStringList{"CM|121", "RV|122"}));
    EXPECT_EQ(valor("select status from mesas_abertas where id = 5"), "3");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|98", "3|100"}));
    EXPECT_FALSE(tela->pedidoAberto());
    // The closing must leave the printer free, with no coupon still open.
    EXPECT_EQ(ecf.estado, TVURiECFEstado::estLivre);
}

// Unlike on the SAT, a table without a valid item does leave a document here: the coupon is
// opened, its item sold and cancelled, and then the whole coupon is cancelled.
TEST_F(MesasDAVVendaTest, InModeZeroATableWithEveryItemCancelledIsIssuedAndCancelledOnThePrinter)
{
    m.norvik->PAFECF->gRestaurante = true;
    modoECF();
    exec("insert into mesas_abertas (id, id_mesa, numero_mesa, data, hora, valor, status) "
         "values (6, 3, '3', current_date, cast('now' as timestamp), 10, 0)");
    exec("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, cancelado) "
         "values (9, 6, 1, 'ARROZ', 1, 10, 10, 'S')");
    abreTela();
    ecf.drv->limpa();
    fechaMesa(false);
    // Neither a subtotal nor a payment is in the list of commands looked at; the coupon goes from
    // the item's cancellation straight to its own.
    EXPECT_EQ(ecf.comandos({"AbreCupom", "VendeItem", "CancelaItemVendido", "CancelaCupom"}),
              (QStringList{"AbreCupom", "VendeItem", "CancelaItemVendido", "CancelaCupom"}));
    EXPECT_EQ(ecf.estado, TVURiECFEstado::estLivre);
    EXPECT_EQ(valor("select status from mesas_abertas where id = 6"), "2");
    // No conference was asked for, so the coupon takes 121, the first number. The cancelled order
    // keeps it.
    EXPECT_EQ(valor("select cancelado, coo from pedido"), "S|121");
    // Nothing was sold, nothing comes back.
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|100", "2|100", "3|100"}));
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
}

// Loading the DAV already prints its items; the payment then finishes that same coupon and must
// not open another.
TEST_F(MesasDAVVendaTest, InModeZeroADavLoadedByF8IsPrintedAndClosedWithItsNumberOnce)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    paf.gDAVPV = paf.gArqTXTDav = true;
    modoECF();
    const QString arquivo = copia("pedido_dav_teste.txt", TFrmCupomDAVPV::pastaTXT() + "/pedido_dav.txt");
    TFrmCupomDAVPV::escolheArquivo() = [arquivo](QWidget *, const QString &) { return arquivo; };
    abreTela();
    ecf.drv->limpa();
    quandoModal([](QWidget *f) { QTest::mouseClick(filho<QPushButton>(f, "BtnImpTXTDav"), Qt::LeftButton); });
    teclaNaTela(Qt::Key_F8);
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    // The commands are read before any payment: the coupon is open and both items are printed as
    // soon as F8 returns.
    EXPECT_EQ(ecf.comandos({"AbreCupom", "VendeItem"}), (QStringList{"AbreCupom", "VendeItem", "VendeItem"}));
    EXPECT_EQ(ecf.drv->args("VendeItem", 1).value(0).toString(), "7891234567895");
    EXPECT_EQ(ecf.drv->args("VendeItem", 2).value(0).toString(), "0000000000002");
    EXPECT_EQ(tela->EdtTotalCupom->text(), "15,50");
    EXPECT_FALSE(m.norvik->Dados_DavPrevendaAbertos(0));

    fechaEmDinheiro("20");
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    // The DAV's number stands at the start of the footer, before the tax line.
    EXPECT_TRUE(ecf.rodape().startsWith("DAV0000000777 Val Aprox")) << ecf.rodape().toStdString();
    // Change is 20,00 - 15,50 = 4,50; the order keeps both the coupon's number and the DAV's.
    EXPECT_EQ(valor(QString("select confirmada, cancelado, modelo, coo, numdav, valor_total, valor_troco "
                            "from pedido where id = %1").arg(id)),
              "S|N|2D|121|0000000777|15,5|4,5");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|99", "3|100"}));
    EXPECT_FALSE(m.norvik->Dados_DavPrevendaAbertos(0));
    // Counted since the driver was cleared, over loading and payment together: one AbreCupom means
    // one coupon for the whole sale.
    EXPECT_EQ(ecf.comandos({"AbreCupom"}), QStringList{"AbreCupom"});
}

// The pre-sale has no coupon yet, so in mode 0 one is issued in full for it and cancelled at once.
// On the SAT the same action sends nothing to the device.
TEST_F(MesasDAVVendaTest, InModeZeroAPreSaleCancelledFromTheListIsIssuedAndCancelledOnThePrinter)
{
    m.norvik->PAFECF->gDAVPV = true;
    modoECF();
    exec("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, "
         "cancelado, abastecimento, valor, valor_total, coo, numpv, id_formapag, data_pedido, dav, dav_impresso) "
         "values (40, '40', 1, 1, 10, 1, '001', 'S', 'N', 'N', 10, 10, 0, '0000000040', 1, current_date, 'N', 0)");
    exec("insert into pedido_itens (id, idpedido, num_item, idproduto, descricao, ean13, quantidade, valor, valor_total, "
         "cancelado) values (400, 40, 1, 1, 'ARROZ TIPO 1 5KG', '7891234567895', 1, 10, 10, 'N')");
    // Must be set before F8, because the confirmation is asked while the handler's click on
    // BtnCancelar is still running.
    dialogs.answerYes();
    abreTela();
    ecf.drv->limpa();
    quandoModal([](QWidget *f) { QTest::mouseClick(filho<QPushButton>(f, "BtnCancelar"), Qt::LeftButton); });
    teclaNaTela(Qt::Key_F8);
    // Opened, its item printed, totalised with no discount, paid in cash, closed with the
    // pre-sale's number, then cancelled.
    EXPECT_EQ(ecf.comandos({"AbreCupom", "VendeItem", "SubtotalizaCupom", "EfetuaPagamento", "FechaCupom", "CancelaCupom"}),
              (QStringList{"AbreCupom", "VendeItem", "SubtotalizaCupom", "EfetuaPagamento", "FechaCupom", "CancelaCupom"}));
    EXPECT_DOUBLE_EQ(ecf.drv->args("SubtotalizaCupom").value(0).toDouble(), 0.0);
    // The payment has to cover the coupon before it can be closed: form "01" with the whole 10,00.
    EXPECT_EQ(ecf.drv->args("EfetuaPagamento").value(0).toString(), "01");
    EXPECT_DOUBLE_EQ(ecf.drv->args("EfetuaPagamento").value(1).toDouble(), 10.0);
    const QString texto = ecf.rodape();
    // The pre-sale's number is followed directly by the tax line, and the thank-you text must not
    // appear on a coupon issued to be cancelled.
    EXPECT_TRUE(texto.startsWith("PV0000000040Val Aprox trib. Fed. R$")) << texto.toStdString();
    EXPECT_FALSE(texto.contains("Obrigado"));
    EXPECT_EQ(ecf.estado, TVURiECFEstado::estLivre);
    EXPECT_EQ(valor("select cancelado, coo from pedido where id = 40"), "S|121");
    // The payment of the issued coupon stays recorded although the order is cancelled.
    EXPECT_EQ(linhas("select tipo_documento, descricao, valor from pedido_formapag where idpedido = 40"),
              QStringList{"0|Dinheiro|10"});
    // The stock stays at 100 for the three products: what the issued coupon might take out, its
    // cancellation must not leave out.
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|100", "2|100", "3|100"}));
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_FALSE(m.norvik->Dados_DavPrevendaAbertos(0));
}
