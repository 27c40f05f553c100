// Document mode 0 by keys with the real Bematech driver against a fake Bematech printer on a
// pseudo-terminal that keeps its coupon: F2 opens the coupon, items print as registered (a refused
// one removed again), F4 pays with card and cash and closes with the footer, the order takes the
// printer's counters once; F6 and F5 on the printer; a printer that stops answering in the middle
// of a coupon settled at the next opening of the screen.
#include "ItensPesados.h"
#include "RelogioTEFTeste.h"
#include "VendaECFFixture.h"
#include <QMap>

#include "ecf/doubles/ScriptedJanela.h"
#include "ecf/drivers/bematech/VURiECFBematech.h"
#include "platform/IniFile.h"
#include "platform/SerialPort.h"
#include "testing/FakeBematechFiscal.h"
#include "testing/TefGerenciadorFalso.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <sys/stat.h>

using namespace vendaecf;

namespace {

QStringList codigos(const QList<MemoriaFiscalFake::Item> &itens, bool comCancelados = true)
{
    QStringList r;
    for (const auto &i : itens)
        if (comCancelados || !i.cancelado)
            r << QString::fromLatin1(i.codigo) + (i.cancelado ? "*" : "");
    return r;
}

} // namespace

class VendaECFBematechTest : public VendaECFTela
{
protected:
    void SetUp() override
    {
        VendaECFTela::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegistrarDriverBematech();
        PortNames::setMapping(QStringLiteral("COM7"), imp.pty().slavePath());
        TVURiECF &ecf = m.vuri->VURiECF1;
        ecf.Device().Serial().setModemLines(imp.pty().modemLines());
        // A printer that does not answer costs one second per try.
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        // The means of payment as the printer names them.
        paf.gDINHEIRO = "Dinheiro";
        paf.gCARTAO = "Cartao";
        configuraImpressora(TVURiECFModelo::ecfBematech, "COM7", QString::fromLatin1(imp.serie), "1000,00");
    }
    void TearDown() override
    {
        if (HasFailure())
            conversa(imp);
        VendaECFTela::TearDown();
        PortNames::reset();
    }
    MemoriaFiscalFake::Dados impressora() { return imp.memoria().copia(); }
    // Another printer put in this one's place on the same port, its last document a closed coupon
    // of its own numbered coo.
    void poeNoLugar(FakeBematechFiscal &outra, int coo)
    {
        outra.serie = "BE091010100099887766";
        outra.memoria().altera([&](MemoriaFiscalFake::Dados &d) { d.coo = coo - 1; });
        {
            MemoriaFiscalFake &mf = outra.memoria();
            std::lock_guard l(mf.mutex);
            MemoriaFiscalFake::Item item;
            item.codigo = "7890000000001";
            item.descricao = "OUTRO";
            item.aliquota = "01";
            item.qtd = 1;
            item.unitario = 3;
            ASSERT_EQ(mf.abre(), MemoriaFiscalFake::Erro::Nenhum);
            ASSERT_EQ(mf.vende(item), MemoriaFiscalFake::Erro::Nenhum);
            ASSERT_EQ(mf.pagaComSubtotal("01", 3), MemoriaFiscalFake::Erro::Nenhum);
            ASSERT_EQ(mf.fecha({}), MemoriaFiscalFake::Erro::Nenhum);
        }
        ASSERT_EQ(outra.memoria().copia().emitidos.value(0).coo, coo);
        m.vuri->VURiECF1.Desativar();
        PortNames::setMapping(QStringLiteral("COM7"), outra.pty().slavePath());
        m.vuri->VURiECF1.Device().Serial().setModemLines(outra.pty().modemLines());
    }
    QString pedido(int id, const char *colunas) { return valor(QString("select %1 from pedido where id = %2").arg(colunas).arg(id)); }

    FakeBematechFiscal imp;
};

TEST_F(VendaECFBematechTest, ACouponPrintedItemByItemPaidAndClosedIsRecordedOnceWithThePrintersCounters)
{
    // Tax burden rates of the rice (4 %, 2 %, 1 %) and of the sugar the printer refuses (50 % each).
    exec("insert into ncm (codigo, excecao, aliq_nacional, aliq_estadual, aliq_municipal) values ('10063021', 0, 4, 2, 1)");
    exec("insert into ncm (codigo, excecao, aliq_nacional, aliq_estadual, aliq_municipal) values ('17019900', 0, 50, 50, 50)");
    abreTela();
    ASSERT_TRUE(m.vuri->VURiECF1.Ativo());
    imp.memoria().altera([](auto &d) { d.recusaCodigo = "7896005800027"; });
    const int id = abreCupomComItens({"7891234567895", "0000000000002", "7896005800027", "7891234567895"});
    ASSERT_GT(id, 0);
    auto d = impressora();
    EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Venda);
    // The refused item is neither on the printer's coupon nor in the order.
    EXPECT_EQ(codigos(d.atual.itens), (QStringList{"7891234567895", "0000000000002", "7891234567895"}));
    EXPECT_EQ(paineis, QStringList{"Erro ao incluir item. Verifique!"});
    EXPECT_EQ(linhas(QString("select num_item, idproduto from pedido_itens where idpedido = %1 order by num_item").arg(id)),
              (QStringList{"1|1", "2|2", "3|1"}));
    // The burden of the two rice items (20,00) alone: the refused sugar took its share away.
    EXPECT_EQ(pedido(id, "cast(valor_carga_trib * 10000 as integer) || '|' || cast(val_carga_fed * 10000 as integer) || '|' "
                         "|| cast(val_carga_est * 10000 as integer) || '|' || cast(val_carga_mun * 10000 as integer)"),
              "8000|8000|4000|2000");
    // 18 % is the printer's first rate; the tax-substituted item goes as FF.
    EXPECT_EQ(d.atual.itens[0].aliquota, "01");
    EXPECT_EQ(d.atual.itens[1].aliquota, "FF");
    EXPECT_EQ(d.atual.subtotal(), 25.50);
    // The order holds the counters of the coupon the printer opened.
    EXPECT_EQ(pedido(id, "coo, ccf, gnf, numserieecf"), QString("121|41|15|%1").arg(QString::fromLatin1(imp.serie)));
    EXPECT_EQ(linhas("select sigla, coo from controledocecf"), QStringList{"RV|121"});

    // 25,50 of items: 5,00 on the card, 30,00 cash: the printer gives 9,50 of change.
    dialogs.clear();
    fechaComCartaoEDinheiro("30");
    d = impressora();
    ASSERT_EQ(d.emitidos.size(), 1);
    const MemoriaFiscalFake::Cupom &c = d.emitidos[0];
    EXPECT_TRUE(c.fechado);
    EXPECT_EQ(c.coo, 121);
    EXPECT_EQ(c.descontoAcrescimo, 0.0);
    ASSERT_EQ(c.pagamentos.size(), 2);
    EXPECT_EQ(c.pagamentos[0].forma, "02");
    EXPECT_EQ(c.pagamentos[0].valor, 5.0);
    EXPECT_EQ(c.pagamentos[1].forma, "01");
    EXPECT_EQ(c.pagamentos[1].valor, 30.0);
    // The closing text with the PAF lines, the operator last.
    const QString rodape = QString::fromLatin1(c.rodape);
    EXPECT_TRUE(rodape.contains("Val Aprox trib. Fed. R$")) << rodape.toStdString();
    EXPECT_TRUE(rodape.contains("Obrigado! Volte sempre!!!")) << rodape.toStdString();
    EXPECT_TRUE(rodape.endsWith("Operador: 001\n")) << rodape.toStdString();
    EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);

    EXPECT_EQ(pedido(id, "confirmada, modelo, coo, ccf, gnf, ecf_emitido"), "S|2D|121|41|15|S");
    EXPECT_EQ(valor("select count(*) from pedido where coo = 121"), "1");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|98", "2|99", "3|100"}));
    EXPECT_EQ(linhas("select historico, valor from caixa_mov"), QStringList{"EMISSAO DE CUPOM FISCAL No: 000121|20,5"});
    EXPECT_EQ(linhas("select descricao, cod_tipo, valor from paf_registro_a2 order by descricao"),
              (QStringList{"Cartão|1|5", "Dinheiro|1|20,5"}));
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo Cupom: 000121");
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_TRUE(imp.desconhecidos().isEmpty()) << QString::fromLatin1(imp.desconhecidos().value(0).toHex()).toStdString();

    // The next coupon: the settings file kept up with the grand total, so F2 opens it at once.
    const int id2 = abreCupomComItens({"0000000000002"});
    ASSERT_GT(id2, 0);
    EXPECT_EQ(pedido(id2, "coo, ccf"), "122|42");
}

TEST_F(VendaECFBematechTest, F6CancelsAnItemAndF5TheCouponOnThePrinterWithStockAndMoneyBack)
{
    abreTela();
    tela->Libera = [] { return 2; };
    const int id = abreCupomComItens({"7891234567895", "0000000000002"});
    ASSERT_GT(id, 0);
    dialogs.clear();
    dialogs.input("2");
    QTest::keyClick(tela->EdtProduto, Qt::Key_F6);
    reativa();
    EXPECT_EQ(codigos(impressora().atual.itens), (QStringList{"7891234567895", "0000000000002*"}));
    EXPECT_EQ(pedido(id, "cancelado") , "N");
    EXPECT_EQ(valor(QString("select cancelado from pedido_itens where idpedido = %1 and num_item = 2").arg(id)), "S");
    EXPECT_TRUE(tela->Memo->toPlainText().contains("Item cancelado: 002"));
    // An item that is not on the coupon: refused before the printer hears of it.
    dialogs.clear();
    dialogs.input("7");
    const qsizetype ouvidos = imp.pty().comandos().size();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F6);
    reativa();
    EXPECT_EQ(textos(), (QStringList{"Numero do Item", "Numero do Item inválido!"}));
    EXPECT_EQ(imp.pty().comandos().size(), ouvidos);

    fechaComCartaoEDinheiro("10");
    ASSERT_EQ(pedido(id, "confirmada"), "S");
    EXPECT_EQ(impressora().emitidos.value(0).total(), 10.0);
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|99", "2|100", "3|100"}));
    EXPECT_EQ(tela->LbTroco->text(), "Valor do troco: R$5,00");

    // The last coupon cancelled on the printer: stock, cash and the day's totals come back.
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(textos(), QStringList{"Confirma o Cancelamento do documento?\r\nCupom 000121 - valor R$ 10,00"});
    auto d = impressora();
    EXPECT_TRUE(d.emitidos.value(0).cancelado);
    EXPECT_EQ(d.coo, 122); // the cancellation is a document of its own
    EXPECT_EQ(pedido(id, "cancelado, idusuariocanc"), "S|2");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|100", "2|100", "3|100"}));
    EXPECT_EQ(linhas("select dc, valor from caixa_mov order by id"), (QStringList{"C|5", "D|5"}));
    EXPECT_EQ(linhas("select descricao, valor from paf_registro_a2 order by descricao"), (QStringList{"Cartão|0", "Dinheiro|0"}));
    // The change of the cancelled sale is not left on the screen.
    EXPECT_EQ(tela->LbTroco->text(), "");
    // A second F5: the printer has nothing to cancel, and the program says so before asking.
    dialogs.clear();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(textos(), QStringList{"Ultimo cupom já esta cancelado!!!"});
}

// No card is charged without its slip: the printer stops answering once it opened the card
// coupon's slip, so the slip does not print and the operator answers No. The card is undone (NCN, never
// confirmed); a printer that answers again has the coupon cancelled (stock back) and the operator
// told to sell again; one still silent keeps it, and the operator hears which sale lost its card
// payment and how much.
TEST_F(VendaECFBematechTest, ACardSlipThatDoesNotPrintUndoesTheCardAndCancelsTheCoupon)
{
    QTemporaryDir tmp;
    const QString raiz = tmp.path() + "/tef/";
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    RelogioTEFTeste relogioTEF;
    paf.RelogioTEF = &relogioTEF;
    const struct
    {
        const char *nome;
        bool volta;   // the printer answers again while the question is on the screen
    } casos[] = {{"printer back", true}, {"printer silent", false}};
    int nsu = 710;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        TefGerenciadorFalso gp(raiz);
        relogioTEF.gp = &gp;
        gp.roteiro({QString("aprova nsu=%1 rede=VISA").arg(++nsu)});
        abreTela();
        paf.gPathTEF = QStringLiteral("C:") + QString(raiz).replace(QLatin1Char('/'), QLatin1Char('\\'));
        {
            IniFile ini(paf.ArquivoINI());
            ini.WriteString("TEF", "PathTEFDial", paf.gPathTEF);
            ini.WriteInteger("TEF", "NumCartoes", 1);
            ini.WriteInteger("TEF", "TIPOTEF", 0);
        }
        paf.ArqTemp = Paths::besideProgram("INTPOS.001");
        paf.CarregarDadosPathTEF();
        const int id = abreCupomComItens({"7891234567895"});   // 10,00
        ASSERT_GT(id, 0);
        // The coupon is open: the next document the printer opens is the card's slip.
        imp.memoria().altera([](auto &d) { d.mudoApos = "abre"; });
        bool perguntou = false;
        dialogs.clear();
        dialogs.OnShow = [&](const ScriptedDialogs::Shown &s) {
            if (s.text != "Impressora não responde. Tentar novamente?")
                return;
            perguntou = true;
            if (c.volta)
                imp.memoria().altera([](auto &d) { d.mudo = false; });
        };
        dialogs.answerYes();   // "Deseja emitir documento vinculado para o pagamento?"
        dialogs.answerNo();    // "Impressora não responde. Tentar novamente?"
        fechaPagando(*tela, "CARTAO", Qt::Key_F3, "10", FicaAberto::Falha);
        dialogs.OnShow = nullptr;
        EXPECT_TRUE(perguntou) << textos().join(" / ").toStdString();
        const auto d = impressora();
        ASSERT_FALSE(d.emitidos.isEmpty());
        const MemoriaFiscalFake::Cupom cupom = d.emitidos.last();
        EXPECT_TRUE(cupom.fechado);
        const QString coo = QString("%1").arg(cupom.coo, 6, 10, QChar('0'));
        EXPECT_EQ(pedido(id, "coo"), QString::number(cupom.coo));
        // The card undone, never confirmed.
        EXPECT_EQ(gp.recebidas({"CNF"}).size(), 0);
        const auto ncn = gp.recebidas({"NCN"});
        ASSERT_EQ(ncn.size(), 1);
        EXPECT_EQ(campoTEF(ncn[0], "012-000"), QString::number(nsu));
        if (c.volta) {
            EXPECT_TRUE(cupom.cancelado);
            EXPECT_EQ(pedido(id, "confirmada, cancelado"), "S|S");
            EXPECT_TRUE(textos().contains("O comprovante TEF não foi impresso: os cartões da venda foram desfeitos e o "
                                          "cupom " + coo + " foi cancelado. A venda deve ser feita novamente."))
                << textos().join(" / ").toStdString();
            EXPECT_EQ(linhas("select idproduto, quantidade from estoque where idproduto = 1"), QStringList{"1|100"});
        } else {
            EXPECT_FALSE(cupom.cancelado);
            EXPECT_EQ(pedido(id, "confirmada, cancelado"), "S|N");
            EXPECT_TRUE(textos().contains(
                QString("O comprovante TEF não foi impresso e os cartões da venda foram desfeitos, mas o cupom %1 não "
                        "pôde ser cancelado: a impressora fiscal não responde\r\nA venda do pedido %2 (R$ 10,00) ficou "
                        "sem o pagamento em cartão: receba-o de outra forma ou cancele o documento.")
                    .arg(coo)
                    .arg(id)))
                << textos().join(" / ").toStdString();
        }
        EXPECT_EQ(tela->LbTroco->text(), "");
        imp.memoria().altera([](auto &d) { d.mudo = false; });
        tela.reset();
    }
    paf.RelogioTEF = nullptr;
}

// Orders of other printers with the same or a later COO: the register's former printer (its
// numbers ran further) and the printer of a second register on the same server. F5 reverses the
// order of the coupon this printer cancelled, and none of theirs.
TEST_F(VendaECFBematechTest, F5ReversesTheOrderOfThePrinterThatCancelledNotAnotherPrintersOfTheSameCOO)
{
    abreTela();
    tela->Libera = [] { return 2; };
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    fechaComCartaoEDinheiro("10");
    ASSERT_EQ(pedido(id, "confirmada"), "S");
    const int coo = impressora().emitidos.value(0).coo;
    const auto outro = [&](int idPedido, const char *caixa, const char *serie, int c) {
        exec(QString("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, caixa, coo, "
                     "numserieecf, modelo, confirmada, cancelado, ecf_emitido, valor, valor_total, data_pedido, "
                     "data_entrega) values (%1, 1, 1, 1, 1, '%2', %3, '%4', '2D', 'S', 'N', 'S', 7, 7, "
                     "current_timestamp, current_timestamp)")
                 .arg(idPedido)
                 .arg(caixa)
                 .arg(c)
                 .arg(serie));
    };
    outro(9001, "001", "EP0000000000OLD", coo + 2);
    outro(9002, "002", "BE0000000000OTHER", coo);

    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(textos(), QStringList{QString("Confirma o Cancelamento do documento?\r\nCupom %1 - valor R$ 10,00")
                                        .arg(coo, 6, 10, QLatin1Char('0'))});
    EXPECT_TRUE(impressora().emitidos.value(0).cancelado);
    EXPECT_EQ(pedido(id, "cancelado"), "S");
    EXPECT_EQ(linhas("select id, cancelado from pedido where id > 9000 order by id"), (QStringList{"9001|N", "9002|N"}));
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|100", "2|100", "3|100"}));
}

// The database fails right after the printer closed the coupon: neither the issued mark nor the
// sale reach it. The next opening finds the printer's last coupon without its record and records
// the sale once.
TEST_F(VendaECFBematechTest, ACouponThePrinterClosedWhileTheDatabaseFailedIsRecordedOnceAtTheNextOpening)
{
    exec("create table falha_banco (x integer)");
    exec("create exception banco_fora 'banco de dados fora do ar'");
    exec("create trigger pedido_falha for pedido before update as begin "
         "if (exists (select 1 from falha_banco) and (new.confirmada = 'S' or new.ecf_emitido = 'S')) then "
         "exception banco_fora; end");
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    exec("insert into falha_banco values (1)");
    dialogs.answerNo();   // "Tentar gravar novamente?"
    fechaComCartaoEDinheiro("10");
    const auto d = impressora();
    ASSERT_EQ(d.emitidos.size(), 1);
    ASSERT_TRUE(d.emitidos[0].fechado);
    EXPECT_EQ(pedido(id, "coalesce(confirmada, 'N'), coalesce(ecf_emitido, 'N')"), "N|N");
    EXPECT_TRUE(textos().join(" / ").contains("será gravada na próxima abertura")) << textos().join(" / ").toStdString();

    exec("delete from falha_banco");
    tela.reset();
    dialogs.clear();
    abreTela();
    EXPECT_EQ(pedido(id, "confirmada, ecf_emitido, coo"), QString("S|S|%1").arg(d.emitidos[0].coo));
    EXPECT_TRUE(textos().join(" / ").contains("foi gravada")) << textos().join(" / ").toStdString();
    // The sale recorded is done: the screen is free, and neither Esc nor F5 takes it for an open one.
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|99", "2|100", "3|100"}));
    EXPECT_EQ(valor("select count(*) from caixa_mov where historico starting with 'EMISSAO DE CUPOM'"), "1");
    // Once: the next opening has nothing more to record.
    tela.reset();
    dialogs.clear();
    abreTela();
    EXPECT_EQ(valor("select count(*) from caixa_mov where historico starting with 'EMISSAO DE CUPOM'"), "1");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|99", "2|100", "3|100"}));
}

// A document the program left open on the printer (the card's slip when it was killed, a management
// report, a voucher) is ended at the opening of the sale screen, with no box: a linked coupon or a
// report cannot be cancelled, so it is closed; a voucher is cancelled.
TEST_F(VendaECFBematechTest, TheOpeningEndsTheDocumentLeftOpenOnThePrinterWithNoBox)
{
    using M = MemoriaFiscalFake;
    const struct
    {
        const char *nome;
        std::function<void(M &)> abre;
        bool cancelaVoucher;
    } casos[] = {
        {"linked coupon", [](M &f) { ASSERT_EQ(f.abreVinculado(), M::Erro::Nenhum); }, false},
        {"management report", [](M &f) { ASSERT_EQ(f.abreNaoFiscal(true), M::Erro::Nenhum); }, false},
        {"voucher",
         [](M &f) {
             ASSERT_EQ(f.abreNaoFiscal(false), M::Erro::Nenhum);
             ASSERT_EQ(f.itemNaoFiscal("01", 5), M::Erro::Nenhum);
         },
         true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        int relatorios = 0, vouchers = 0;
        {
            std::lock_guard l(imp.memoria().mutex);
            c.abre(imp.memoria());
            relatorios = int(imp.memoria().dados().relatorios.size());
            vouchers = int(imp.memoria().dados().naoFiscais.size());
        }
        tela.reset();
        dialogs.clear();
        abreTela();
        const auto d = impressora();
        EXPECT_EQ(d.estado, M::Estado::Livre);
        EXPECT_TRUE(textos().isEmpty()) << textos().join(" / ").toStdString();
        if (c.cancelaVoucher) {
            ASSERT_EQ(d.naoFiscais.size(), vouchers + 1);
            EXPECT_TRUE(d.naoFiscais.last().cancelado);
        } else {
            EXPECT_EQ(d.relatorios.size(), relatorios + 1);
        }
    }
}

// The opening looks the printer's coupon up among the orders of the serial the printer answers,
// not the settings file's: an edited file still finds the sale the printer closed, and a printer
// put in place of another takes none of the other's orders for a coupon of the same number.
TEST_F(VendaECFBematechTest, TheOpeningFindsTheOrdersOfThePrinterBySerialItAnswers)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    exec("create table falha_banco (x integer)");
    exec("create exception banco_fora 'banco de dados fora do ar'");
    exec("create trigger pedido_falha for pedido before update as begin "
         "if (exists (select 1 from falha_banco) and (new.confirmada = 'S' or new.ecf_emitido = 'S')) then "
         "exception banco_fora; end");
    abreTela();
    int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    exec("insert into falha_banco values (1)");
    dialogs.answerNo(); // "Tentar gravar novamente?"
    fechaComCartaoEDinheiro("10");
    ASSERT_TRUE(impressora().emitidos.value(0).fechado);
    EXPECT_EQ(pedido(id, "coalesce(ecf_emitido, 'N'), numserieecf"), "N|" + QString::fromLatin1(imp.serie));
    exec("delete from falha_banco");
    // The settings file edited while the program was away.
    paf.GravaArqINI(QStringLiteral("BE000000000000EDITADO"), paf.gGT, QString(), paf.gModeloECF);
    paf.LeArquivoINI();
    ASSERT_EQ(paf.gSerial, QStringLiteral("BE000000000000EDITADO"));
    tela.reset();
    dialogs.clear();
    abreTela();
    EXPECT_EQ(pedido(id, "confirmada, ecf_emitido"), "S|S") << textos().join(" / ").toStdString();
    EXPECT_TRUE(textos().join(" / ").contains("foi gravada")) << textos().join(" / ").toStdString();
    paf.GravaArqINI(QString::fromLatin1(imp.serie), paf.gGT, QString(), paf.gModeloECF);
    paf.LeArquivoINI();

    // The next coupon is left in payment; another printer takes this one's place. Its last
    // coupon has the same number, issued by it, not by this register's order.
    tela.reset();
    dialogs.clear();
    abreTela();
    id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    const int coo = impressora().atual.coo;
    imp.memoria().altera([](auto &d) { d.mudoApos = "subtotal"; });
    dialogs.answerNo();
    fechaComCartaoEDinheiro("10");
    ASSERT_EQ(impressora().estado, MemoriaFiscalFake::Estado::Pagamento);
    tela.reset();
    FakeBematechFiscal outra;
    poeNoLugar(outra, coo);
    dialogs.clear();
    abreTela();
    EXPECT_EQ(pedido(id, "coalesce(confirmada, 'N'), coalesce(ecf_emitido, 'N'), cancelado"), "N|N|N")
        << textos().join(" / ").toStdString();
    EXPECT_FALSE(textos().join(" / ").contains("foi gravada")) << textos().join(" / ").toStdString();
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_FALSE(outra.memoria().copia().emitidos.value(0).cancelado);
    tela.reset();
    m.vuri->VURiECF1.Desativar();
}

// The last coupon's order is looked up among the orders of the serial the printer answers: the
// settings file may be edited, or name the printer this one replaced. The cancellation itself, as
// the roads that call it without a check before it; by F5, the check refuses both cases first.
TEST_F(VendaECFBematechTest, TheLastCouponsOrderIsThePrintersBySerialItAnswers)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    abreTela();
    tela->Libera = [] { return 2; };
    int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    fechaComCartaoEDinheiro("10");
    ASSERT_EQ(pedido(id, "confirmada, cancelado"), "S|N");
    const QString serie = QString::fromLatin1(imp.serie);

    // The settings file edited while the program was away.
    paf.GravaArqINI(QStringLiteral("BE000000000000EDITADO"), paf.gGT, QString(), paf.gModeloECF);
    dialogs.clear();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(textos(), QStringList{"Serial do ECF não confere. Verifique!"});
    EXPECT_FALSE(impressora().emitidos.value(0).cancelado);
    EXPECT_EQ(pedido(id, "cancelado"), "N");
    ASSERT_EQ(paf.gSerial, QStringLiteral("BE000000000000EDITADO"));
    paf.Bloqueia(0, QString());
    tela->CancelaDocumento(true, 0);
    EXPECT_TRUE(impressora().emitidos.value(0).cancelado);
    EXPECT_EQ(pedido(id, "cancelado"), "S");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|100", "2|100", "3|100"}));
    paf.GravaArqINI(serie, paf.gGT, QString(), paf.gModeloECF);
    paf.LeArquivoINI();

    // Another printer in this one's place, the file still naming this one: its last coupon has the
    // number of this register's last sale.
    id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    fechaComCartaoEDinheiro("10");
    ASSERT_EQ(pedido(id, "confirmada, cancelado"), "S|N");
    const int coo = impressora().emitidos.value(1).coo;
    ASSERT_EQ(valor(QString("select coo from pedido where id = %1").arg(id)), QString::number(coo));
    FakeBematechFiscal outra;
    poeNoLugar(outra, coo);
    dialogs.clear();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(textos(), QStringList{"Serial do ECF não confere. Verifique!"});
    EXPECT_FALSE(outra.memoria().copia().emitidos.value(0).cancelado);
    paf.Bloqueia(0, QString());
    ASSERT_EQ(paf.gSerial, serie);
    tela->CancelaDocumento(true, 0);
    EXPECT_TRUE(outra.memoria().copia().emitidos.value(0).cancelado);
    EXPECT_EQ(pedido(id, "cancelado, confirmada"), "N|S");
    EXPECT_FALSE(impressora().emitidos.value(1).cancelado);
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|99", "2|100", "3|100"}));
    tela.reset();
    m.vuri->VURiECF1.Desativar();
}

// The change is the operator's cue to hand money back: shown once the printer took every payment,
// never while it is saying the payment was not registered.
TEST_F(VendaECFBematechTest, TheChangeShowsOnlyOnceThePrinterTookEveryPayment)
{
    exec("create table falha_banco (x integer)");
    exec("create exception banco_fora 'banco de dados fora do ar'");
    exec("create trigger pedido_falha for pedido before update as begin "
         "if (exists (select 1 from falha_banco) and new.confirmada = 'S') then exception banco_fora; end");
    QMap<QString, QString> trocoAoMostrar;
    dialogs.OnShow = [&](const ScriptedDialogs::Shown &s) { trocoAoMostrar[s.text.section('\n', 0, 0)] = tela->LbTroco->text(); };
    abreTela();
    // 10,00 of items, 5,00 on the card and 10,00 cash: 5,00 of change.
    int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    imp.memoria().altera([](auto &d) { d.mudoApos = "subtotal"; });
    dialogs.answerNo();   // the component's "try again?"
    fechaComCartaoEDinheiro("10");
    ASSERT_TRUE(trocoAoMostrar.contains("Impressora Bematech não responde (ACK = 0)")) << textos().join(" / ").toStdString();
    EXPECT_EQ(trocoAoMostrar["Impressora Bematech não responde (ACK = 0)"], "");
    EXPECT_EQ(tela->LbTroco->text(), "");

    // The printer takes both payments and closes; the database then fails: the change is due.
    imp.memoria().altera([](auto &d) { d.mudo = false; });
    tela.reset();
    dialogs.clear();
    trocoAoMostrar.clear();
    abreTela();
    id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    exec("insert into falha_banco values (1)");
    dialogs.answerNo();   // "Tentar gravar novamente?"
    fechaComCartaoEDinheiro("10");
    ASSERT_TRUE(impressora().emitidos.last().fechado);
    const QString gravar = QString("O cupom %1 foi emitido pela impressora, mas a venda não foi gravada: ")
                               .arg(impressora().emitidos.last().coo, 6, 10, QChar('0'));
    bool visto = false;
    for (auto it = trocoAoMostrar.cbegin(); it != trocoAoMostrar.cend(); ++it)
        if (it.key().startsWith(gravar)) {
            visto = true;
            EXPECT_EQ(it.value(), "Valor do troco: R$5,00");
        }
    EXPECT_TRUE(visto) << textos().join(" / ").toStdString();
    exec("delete from falha_banco");
}

TEST_F(VendaECFBematechTest, APrinterSilentWithTheCouponOpenIsShownAgainAtTheNextOpening)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895", "0000000000002"});
    ASSERT_GT(id, 0);
    // The printer stops answering after the items; the program goes away with the coupon open.
    imp.memoria().altera([](auto &d) { d.mudo = true; });
    tela.reset();
    m.norvik->Dados_Pedido(0, 0);
    // Back: the sale is shown again with its items, its payments unconfirmed.
    imp.memoria().altera([](auto &d) { d.mudo = false; });
    abreTela();
    ASSERT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(m.norvik->CdsPedidos.FieldByName("ID").AsInteger(), id);
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Ocupado!");
    EXPECT_EQ(impressora().atual.itens.size(), 2);
    fechaComCartaoEDinheiro("20");
    EXPECT_EQ(pedido(id, "confirmada, coo"), "S|121");
    EXPECT_EQ(impressora().emitidos.value(0).total(), 15.5);
}

// The printer stops acknowledging an item: with the program's own waits (3 s a try, the wait
// window after 3 s) Esc in the window gives it up at once instead of after the three tries;
// nothing is asked, the item stays out of the coupon and the order, and once the printer is back
// the same screen sells on.
TEST_F(VendaECFBematechTest, EscInTheWaitWindowGivesUpAnItemThePrinterNeverAcknowledged)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    TVURiECF &ecf = m.vuri->VURiECF1;
    ecf.setTimeOut(3);
    ecf.setTempoInicioMsg(3);
    ecf.setExibeMensagem(true);
    ecf.setBloqueiaMouseTeclado(true);
    ScriptedJanela janela;
    janela.teclaApos(1, 'x');
    janela.teclaApos(2, 27);
    imp.memoria().altera([](auto &d) { d.mudo = true; });
    QElapsedTimer t;
    t.start();
    digita("0000000000002");
    EXPECT_LT(t.elapsed(), 6000) << "the three tries take 9 s";
    EXPECT_EQ(janela.aberturas, 1);
    EXPECT_FALSE(janela.aberta);
    ASSERT_FALSE(janela.pinturas.isEmpty());
    EXPECT_TRUE(janela.pinturas.first().startsWith("Aguardando a resposta da Impressora: ")) << janela.pinturas.first().toStdString();
    EXPECT_TRUE(textos().isEmpty()) << textos().join(" / ").toStdString();
    EXPECT_EQ(paineis, QStringList{"Erro ao incluir item. Verifique!"});
    EXPECT_EQ(valor(QString("select count(*) from pedido_itens where idpedido = %1").arg(id)), "1");

    // Given up, the printer is not asked again at once: the next code compares the coupon with the
    // order first, and a copy the printer took late is cancelled there.
    imp.memoria().altera([](auto &d) { d.mudo = false; });
    paineis.clear();
    t.restart();
    digita("0000000000002");
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(paineis.isEmpty() || paineis == QStringList{"Itens que a impressora registrou a mais foram cancelados no cupom."})
        << paineis.join(" / ").toStdString();
    EXPECT_EQ(codigos(impressora().atual.itens, false), (QStringList{"7891234567895", "0000000000002"}));
    EXPECT_DOUBLE_EQ(impressora().atual.subtotal(), 15.5);
    EXPECT_EQ(valor(QString("select count(*) from pedido_itens where idpedido = %1 and cancelado = 'N'").arg(id)), "2");
}

// Without Esc the item's three tries run out (about 9 s); the look-up of the coupon on the same
// silent printer that follows is short, not the item's whole wait again.
TEST_F(VendaECFBematechTest, AnItemOnASilentPrinterIsLookedUpOnItWithAShortWait)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    TVURiECF &ecf = m.vuri->VURiECF1;
    ecf.setTimeOut(3);
    ecf.setTempoInicioMsg(3);
    ecf.setExibeMensagem(true);
    ecf.setBloqueiaMouseTeclado(true);
    ScriptedJanela janela;
    imp.memoria().altera([](auto &d) { d.mudo = true; });
    QElapsedTimer t;
    t.start();
    digita("0000000000002");
    EXPECT_LT(t.elapsed(), 14000) << "the look-up waited as long as the item";
    EXPECT_EQ(ecf.TimeOut(), 3);
    EXPECT_EQ(paineis, QStringList{"Erro ao incluir item. Verifique!"});
    EXPECT_EQ(valor(QString("select count(*) from pedido_itens where idpedido = %1").arg(id)), "1");
    EXPECT_FALSE(janela.aberta);
}

// The printer stopped answering after the subtotal, with the sale's payments recorded: at the
// next opening the coupon is finished with them and the sale recorded, not cancelled. A coupon
// that cannot be finished (a TEF card among its payments, undone at the restart; a coupon no
// sale of this register holds) is cancelled, the operator told first.
TEST_F(VendaECFBematechTest, ACouponLeftInPaymentIsFinishedAtTheNextOpeningOrCancelledSayingSo)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    const int coo = impressora().atual.coo;
    // The printer takes the subtotal and then stops answering; the operator gives up when the
    // component asks to try again, and the closing stops there.
    imp.memoria().altera([](auto &d) { d.mudoApos = "subtotal"; });
    dialogs.answerNo();
    fechaComCartaoEDinheiro("10");
    EXPECT_EQ(textos(), (QStringList{"Deseja emitir documento vinculado para o pagamento?",
                                     "Impressora Bematech não responde (ACK = 0)"}));
    EXPECT_EQ(pedido(id, "confirmada, cancelado, coalesce(ecf_emitido, 'N')"), "N|N|N");
    EXPECT_EQ(impressora().estado, MemoriaFiscalFake::Estado::Pagamento);
    imp.memoria().altera([](auto &d) { d.mudo = false; });
    tela.reset();
    dialogs.clear();
    abreTela();
    auto d = impressora();
    EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);
    ASSERT_EQ(d.emitidos.size(), 1);
    EXPECT_TRUE(d.emitidos[0].fechado);
    EXPECT_FALSE(d.emitidos[0].cancelado);
    EXPECT_EQ(d.emitidos[0].pago(), 15.0);
    EXPECT_FALSE(d.emitidos[0].rodape.trimmed().isEmpty());
    EXPECT_EQ(textos(), QStringList{QString("O cupom %1 (pedido %2) ficou em pagamento na impressora: os pagamentos da "
                                            "venda foram registrados, o cupom fechado e a venda gravada.")
                                        .arg(coo, 6, 10, QLatin1Char('0'))
                                        .arg(id)});
    EXPECT_EQ(pedido(id, "confirmada, cancelado, ecf_emitido"), "S|N|S");
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|99", "2|100", "3|100"}));

    // The next one: its card bound to TEF.
    const int id2 = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id2, 0);
    const int coo2 = impressora().atual.coo;
    imp.memoria().altera([](auto &x) { x.mudoApos = "subtotal"; });
    dialogs.clear();
    dialogs.answerNo();
    fechaComCartaoEDinheiro("10");
    ASSERT_EQ(impressora().estado, MemoriaFiscalFake::Estado::Pagamento);
    exec(QString("update pedido_formapag set vincular = 'S' where idpedido = %1 and tipo_documento = 2").arg(id2));
    imp.memoria().altera([](auto &x) { x.mudo = false; });
    tela.reset();
    dialogs.clear();
    abreTela();
    EXPECT_EQ(textos(), QStringList{QString("O cupom %1 ficou aberto na impressora e não pode ser concluído: a venda "
                                            "tinha pagamento com cartão por TEF, desfeito ao reiniciar.\nEle será "
                                            "cancelado na impressora: a venda deve ser feita de novo.")
                                        .arg(coo2, 6, 10, QLatin1Char('0'))});
    d = impressora();
    EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);
    EXPECT_TRUE(d.emitidos.value(1).cancelado);
    EXPECT_EQ(pedido(id2, "confirmada, cancelado"), "N|S");
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|99", "2|100", "3|100"}));

    // Another program left a coupon open on the printer.
    tela.reset();
    imp.memoria().altera([](auto &x) {
        x.estado = MemoriaFiscalFake::Estado::Venda;
        x.coo = 300;
        x.atual = MemoriaFiscalFake::Cupom();
        x.atual.coo = 300;
    });
    dialogs.clear();
    abreTela();
    EXPECT_EQ(textos(), QStringList{"O cupom 000300 ficou aberto na impressora e não pode ser concluído: nenhuma venda "
                                    "deste caixa tem esse cupom.\nEle será cancelado na impressora: a venda deve ser "
                                    "feita de novo."});
    d = impressora();
    EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);
    EXPECT_TRUE(d.emitidos.last().cancelado);
    EXPECT_FALSE(tela->pedidoAberto());
}

// A scanned item costs the printer the item alone (the coupon's second, once the tables its first
// loaded are there), which prints and so is followed by the rest; the reads of a state, a counter
// or a total print nothing and take none.
TEST_F(VendaECFBematechTest, AnItemSendsOnlyItselfAndOnlyCommandsThatPrintRest)
{
    abreTela();
    ASSERT_TRUE(m.vuri->VURiECF1.Ativo());
    const CustoItem c = custoDoSegundoItem("7891234567895", "7891234567895");
    EXPECT_EQ(c.comandos, 1u);
    EXPECT_EQ(c.pausas, 1u);
    EXPECT_EQ(c.pausasLeituras, 0u);
    EXPECT_EQ(paineis, QStringList());
    EXPECT_EQ(codigos(impressora().atual.itens), (QStringList{"7891234567895", "7891234567895"}));
}

// A scanner reads 20 codes, one every 50 ms, on the program's own clock; the printer refuses the
// tenth. Each item is registered on the printer before the next is taken; the codes read
// meanwhile wait in the keyboard's queue and are taken in order: the other 19 on the coupon and
// in the order in the order they were read, none lost, none twice, the refusal in the panel.
// The settings file is not rewritten for the items: none of its values changed.
TEST_F(VendaECFBematechTest, TwentyCodesAtScannerPaceWithOneRefusedAreRegisteredInOrderOnceEach)
{
    tela = std::make_unique<TFrmEmiCupom>();   // the screen's own timer, not the stepped clock
    tela->show();
    reativa();
    tela->EdtProduto->setFocus();
    ASSERT_TRUE(m.vuri->VURiECF1.Ativo());
    const QString recusado = "7896005800027";
    imp.memoria().altera([&](auto &d) { d.recusaCodigo = recusado.toLatin1(); });
    QStringList lidos, esperados;
    for (int i = 0; i < 20; ++i) {
        const QString c = i == 9 ? recusado : (i % 3 == 2 ? "0000000000002" : "7891234567895");
        lidos << c;
        if (i != 9)
            esperados << c;
    }
    quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); });
    QTest::keyClick(tela->EdtProduto, Qt::Key_F2);
    reativa();
    ASSERT_TRUE(tela->pedidoAberto()) << textos().join(" / ").toStdString();
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    struct stat antes{};
    ASSERT_EQ(::stat(QFile::encodeName(TFuncoesPAF::ArquivoINI()).constData(), &antes), 0);

    // The scanner: one code and its Return every 50 ms, whenever the screen reads the keyboard.
    int proximo = 0;
    QTimer scanner;
    QObject::connect(&scanner, &QTimer::timeout, [&] {
        if (proximo >= lidos.size()) {
            scanner.stop();
            return;
        }
        QTest::keyClicks(tela->EdtProduto, lidos[proximo++]);
        QTest::keyClick(tela->EdtProduto, Qt::Key_Return);
    });
    scanner.start(50);
    const bool todos = QTest::qWaitFor(
        [&] { return proximo == lidos.size() && impressora().atual.itens.size() >= esperados.size() && !paineis.isEmpty(); },
        20000);
    QTest::qWait(600);   // a last turn of the queue: nothing more may come
    EXPECT_TRUE(todos) << "read " << proximo << ", on the printer " << impressora().atual.itens.size();

    EXPECT_EQ(codigos(impressora().atual.itens), esperados);
    QStringList noPedido;
    for (const QString &l : linhas(QString("select p.ean13 from pedido_itens i join produtos p on p.id = i.idproduto "
                                           "where i.idpedido = %1 order by i.num_item").arg(id)))
        noPedido << l;
    EXPECT_EQ(noPedido, esperados);
    QStringList numeros;
    for (int n = 1; n <= esperados.size(); ++n)
        numeros << QString::number(n);
    EXPECT_EQ(linhas(QString("select num_item from pedido_itens where idpedido = %1 order by num_item").arg(id)), numeros);
    EXPECT_EQ(paineis, QStringList{"Erro ao incluir item. Verifique!"});
    struct stat depois{};
    ASSERT_EQ(::stat(QFile::encodeName(TFuncoesPAF::ArquivoINI()).constData(), &depois), 0);
    EXPECT_EQ(depois.st_ino, antes.st_ino);
}

// At the closing the printer's coupon is compared with the order: an item the printer holds
// beyond the order's is cancelled there before the payment; a printer that holds less refuses the
// closing, and the coupon stays open (the sale is not lost).
TEST_F(VendaECFBematechTest, TheClosingCancelsAnItemThePrinterHoldsBeyondTheOrder)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    // The printer registered an item the program never heard of.
    {
        std::lock_guard l(imp.memoria().mutex);
        MemoriaFiscalFake::Item i;
        i.codigo = "0000000000002";
        i.descricao = "REFRIGERANTE";
        i.aliquota = "FF";
        i.unidade = "UN";
        i.qtd = 1;
        i.unitario = 5.5;
        ASSERT_EQ(imp.memoria().vende(i), MemoriaFiscalFake::Erro::Nenhum);
    }
    fechaComCartaoEDinheiro("10");
    const auto d = impressora();
    ASSERT_EQ(d.emitidos.size(), 1) << textos().join(" / ").toStdString();
    EXPECT_EQ(codigos(d.emitidos[0].itens), (QStringList{"7891234567895", "0000000000002*"}));
    EXPECT_EQ(d.emitidos[0].total(), 10.0);
    EXPECT_TRUE(textos().contains("Itens que a impressora registrou a mais foram cancelados no cupom."))
        << textos().join(" / ").toStdString();
    EXPECT_EQ(pedido(id, "confirmada"), "S");
    EXPECT_EQ(linhas(QString("select num_item, idproduto from pedido_itens where idpedido = %1").arg(id)), QStringList{"1|1"});
}

TEST_F(VendaECFBematechTest, AClosingWhosePrinterHoldsLessThanTheOrderIsRefusedAndTheCouponStaysOpen)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895", "0000000000002"});
    ASSERT_GT(id, 0);
    {
        std::lock_guard l(imp.memoria().mutex);
        ASSERT_EQ(imp.memoria().cancelaItem(2), MemoriaFiscalFake::Erro::Nenhum);
    }
    dialogs.clear();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    reativa();
    EXPECT_EQ(textos(), QStringList{"O cupom da impressora (R$ 10,00) não confere com a venda (R$ 15,50). Verifique o ECF!"});
    EXPECT_EQ(impressora().estado, MemoriaFiscalFake::Estado::Venda);
    EXPECT_TRUE(impressora().emitidos.isEmpty());
    EXPECT_EQ(pedido(id, "confirmada, cancelado"), "N|N");
    EXPECT_TRUE(tela->pedidoAberto());
}

// A printer that took an item's bytes late: the driver sent the item three times (twice without
// asking) within its waits. What the printer holds is looked up before the screen says anything,
// so the grid, the order and the printer's coupon agree, and the coupon closes with the screen's
// total. The first code (10,00) meets the fault; the second (5,50) goes in normally.
struct ItemAtrasado
{
    const char *nome;
    std::function<void(FakeBematechFiscal &)> falha;
    // Called once the first code is over (the printer goes on then), when given.
    std::function<void(FakeBematechFiscal &)> depois;
    QStringList naImpressora;  // the coupon's items ("*" cancelled)
    QStringList noPedido;      // num_item|idproduto
    QStringList paineis;
    double total;
    const char *naTela;
};

// A printer programmed to round the item total would make 1,234 kg x 12,99 (16,02966) 16,03
// where the order cuts it to 16,02: opened with no coupon, it is programmed to cut first. One
// already cutting is not programmed again.
TEST_F(VendaECFBematechTest, APrinterProgrammedToRoundIsProgrammedToCutAsTheOrderCuts)
{
    for (const QString &sql : pesados::produtos())
        exec(sql);
    for (const bool arredondava : {true, false}) {
        SCOPED_TRACE(arredondava ? "rounding" : "cutting");
        imp.memoria().altera([&](auto &d) { d.arredondaProgramado = arredondava; });
        const qsizetype antes = imp.pty().comandos().size();
        abreTela();
        ASSERT_TRUE(m.vuri->VURiECF1.Ativo());
        qsizetype programacoes = 0;
        const QList<QByteArray> cmds = imp.pty().comandos();
        for (qsizetype i = antes; i < cmds.size(); ++i)
            programacoes += cmds[i].contains(QByteArray("\x1c\x27", 2)) ? 1 : 0;
        EXPECT_EQ(programacoes, arredondava ? 1 : 0);
        EXPECT_FALSE(impressora().arredondaProgramado);
        const int id = abreCupomComItens({QString::fromLatin1(pesados::kItens[1].codigo)});
        ASSERT_GT(id, 0);
        const auto d = impressora();
        ASSERT_FALSE(d.atual.itens.isEmpty());
        EXPECT_DOUBLE_EQ(d.atual.itens.last().total(), 16.02);
        EXPECT_EQ(valor(QString("select cast(valor_total as numeric(15,2)) from pedido_itens where idpedido = %1").arg(id)),
                  "16,02");
        EXPECT_TRUE(textos().isEmpty()) << textos().join(" / ").toStdString();
        dialogs.answerYes();
        tela->Libera = [] { return 2; };
        QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
        reativa();
        tela.reset();
        dialogs.clear();
    }
}

class VendaECFItemAtrasadoTest : public VendaECFBematechTest, public ::testing::WithParamInterface<ItemAtrasado>
{
};

namespace {

bool ehItem(const FakeFrame &f) { return f.comando.startsWith(QByteArray("\x1c?", 2)); }

// Continued: the frames that waited are taken and answered before the program speaks again.
void continuaParado(FakeBematechFiscal &imp)
{
    imp.pty().continua();
    for (int i = 0; i < 200 && imp.pty().retidos() > 0; ++i)
        QThread::msleep(10);
    QThread::msleep(100);
}

const QString kNaoRegistrado = "Erro ao incluir item. Verifique!";

} // namespace

TEST_P(VendaECFItemAtrasadoTest, TheScreenTheOrderAndThePrintersCouponAgreeAndTheCouponCloses)
{
    const ItemAtrasado &c = GetParam();
    abreTela();
    quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); });
    QTest::keyClick(tela->EdtProduto, Qt::Key_F2);
    reativa();
    ASSERT_TRUE(tela->pedidoAberto()) << textos().join(" / ").toStdString();
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();

    c.falha(imp);
    digita("7891234567895");
    const QList<FakeFrame> quadros = imp.pty().frames();
    EXPECT_EQ(std::count_if(quadros.cbegin(), quadros.cend(), ehItem), 3);
    if (c.depois)
        c.depois(imp);
    digita("0000000000002");

    EXPECT_EQ(paineis, c.paineis);
    EXPECT_EQ(codigos(impressora().atual.itens), c.naImpressora);
    EXPECT_EQ(impressora().atual.subtotal(), c.total);
    EXPECT_EQ(linhas(QString("select num_item, idproduto from pedido_itens where idpedido = %1 and cancelado = 'N' "
                             "order by num_item").arg(id)),
              c.noPedido);
    // The grid: one line per item of the order, numbered as the printer numbers it.
    QStringList grade;
    for (const QString &l : tela->Memo->toPlainText().split('\n'))
        if (l.size() > 5 && l.at(0).isDigit() && l.mid(3, 2) == "  ")
            grade << QString::number(l.left(3).toInt()) + "|" + l.mid(5, 13);
    QStringList esperada;
    for (const QString &r : c.noPedido)
        esperada << r.section('|', 0, 0) + "|" + (r.section('|', 1) == "1" ? "7891234567895" : "0000000000002");
    EXPECT_EQ(grade, esperada) << tela->Memo->toPlainText().toStdString();
    EXPECT_EQ(tela->EdtTotalCupom->text(), c.naTela);
    ASSERT_FALSE(HasFailure());

    dialogs.clear();
    fechaComCartaoEDinheiro("20");
    const auto d = impressora();
    ASSERT_EQ(d.emitidos.size(), 1) << textos().join(" / ").toStdString();
    EXPECT_TRUE(d.emitidos[0].fechado);
    EXPECT_EQ(d.emitidos[0].total(), c.total);
    EXPECT_EQ(pedido(id, "confirmada, ecf_emitido, cancelado"), "S|S|N");
    EXPECT_FALSE(tela->pedidoAberto());
}

INSTANTIATE_TEST_SUITE_P(
    ImpressoraLenta, VendaECFItemAtrasadoTest,
    ::testing::Values(
        // Stopped at the item, it goes on while the driver waits for the third send: the item
        // and both resends are registered, and the driver takes the first answer as the last.
        ItemAtrasado{"TresVezes", [](FakeBematechFiscal &i) { i.pty().paraEm(ehItem, 3, 400); }, {},
                     {"7891234567895", "7891234567895*", "7891234567895*", "0000000000002"},
                     {"1|1", "4|2"},
                     {"A impressora registrou o item 3 vezes: as cópias foram canceladas no cupom."},
                     15.50, "15,50"},
        // It took the item and hung before answering; the two resends were lost.
        ItemAtrasado{"UmaVez",
                     [](FakeBematechFiscal &i) {
                         i.memoria().altera([](auto &d) {
                             d.caladoEm = "item";
                             d.silenciosRestantes = 2;
                         });
                     },
                     {}, {"7891234567895", "0000000000002"}, {"1|1", "2|2"}, {}, 15.50, "15,50"},
        // It heard nothing of the three sends.
        ItemAtrasado{"Nenhuma",
                     [](FakeBematechFiscal &i) {
                         for (int k = 0; k < 3; ++k)
                             i.pty().once(QByteArray("\x1c?", 2), FakeReply::Silencio());
                     },
                     {}, {"0000000000002"}, {"1|2"}, {kNaoRegistrado}, 5.50, "5,50"},
        // Still stopped when the program looks: the item is told not registered; the printer
        // goes on afterwards, and the next code first cancels the three copies it registered.
        ItemAtrasado{"SemLeitura", [](FakeBematechFiscal &i) { i.pty().paraEm(ehItem); }, continuaParado,
                     {"7891234567895*", "7891234567895*", "7891234567895*", "0000000000002"},
                     {"4|2"},
                     {kNaoRegistrado, "Itens que a impressora registrou a mais foram cancelados no cupom."},
                     5.50, "5,50"}),
    [](const ::testing::TestParamInfo<ItemAtrasado> &i) { return std::string(i.param.nome); });
