// The fiscal-printer road by keys for Epson, Sweda, DataRegis, Daruma and ESC/ECF: each maker's real driver
// against its stateful fake printer on a pseudo-terminal. F2 opens the coupon, items print (one
// refused and taken out of the order), F6 cancels one on the printer, F4 pays with card and cash
// and closes, the order takes the printer's coupon number once, and F5 cancels the coupon.
#include "ItensPesados.h"
#include "VendaECFFixture.h"

#include "ecf/drivers/daruma/VURiECFDaruma.h"
#include "ecf/drivers/dataregis/VURiECFDataRegis.h"
#include "ecf/drivers/epson/VURiECFEpson.h"
#include "ecf/drivers/escecf/VURiECFEscECF.h"
#include "ecf/drivers/sweda/VURiECFSweda.h"
#include "platform/SerialPort.h"
#include "testing/FakeDarumaFiscal.h"
#include "testing/FakeDataRegisFiscal.h"
#include "testing/FakeEpsonFiscal.h"
#include "testing/FakeEscECF.h"
#include "testing/FakeSwedaFiscal.h"
#include "testing/MemoriaFiscalFake.h"

#include <QElapsedTimer>

using namespace vendaecf;

namespace {

struct Fabricante
{
    const char *nome;
    TVURiECFModelo modelo;
    void (*registra)();
    std::function<std::unique_ptr<ImpressoraFiscalFake>()> cria;
    // Commands of one item: the ESC/ECF driver also reads the day's gross sales its mirror file
    // of the coupon is checked against.
    quint64 comandosPorItem = 1;
    // Sweda's driver reads the programmed vouchers only, not the withdrawal and the float.
    LeituraNaoFiscais naoFiscais = LeituraNaoFiscais::TotaisEContadores;
    friend void PrintTo(const Fabricante &m, std::ostream *os) { *os << m.nome; }
};

const Fabricante kFabricantes[] = {
    {"Epson", TVURiECFModelo::ecfEpson, &RegistrarDriverEpson, [] { return std::make_unique<FakeEpsonFiscal>(); }},
    {"Sweda", TVURiECFModelo::ecfSweda, &RegistrarDriverSweda, [] { return std::make_unique<FakeSwedaFiscal>(); }, 1,
     LeituraNaoFiscais::Nenhuma},
    {"DataRegis", TVURiECFModelo::ecfDataRegis, &RegistrarDriverDataRegis,
     [] { return std::make_unique<FakeDataRegisFiscal>(); }},
    {"Daruma", TVURiECFModelo::ecfDaruma, &RegistrarDriverDaruma, [] { return std::make_unique<FakeDarumaFiscal>(); }},
    {"EscECF", TVURiECFModelo::ecfEscECF, &RegistrarDriverEscECF, [] { return std::make_unique<FakeEscECFFiscal>(); },
     2},
};

} // namespace

class VendaECFFabricantesTest : public VendaECFTela, public ::testing::WithParamInterface<Fabricante>
{
protected:
    void SetUp() override
    {
        VendaECFTela::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const Fabricante &f = GetParam();
        f.registra();
        imp = f.cria();
        ligaImpressoraFalsa(imp->pty(), f.modelo);
        if (HasFatalFailure())
            return;
        m.norvik->PAFECF->AtualizaINI(false);
    }
    void TearDown() override
    {
        if (HasFailure() && imp)
            conversa(*imp);
        VendaECFTela::TearDown();
        imp.reset();
        PortNames::reset();
    }
    QString pedido(int id, const char *colunas) { return valor(QString("select %1 from pedido where id = %2").arg(colunas).arg(id)); }
    MemoriaFiscalFake::Dados impressora() { return imp->memoria().copia(); }

    std::unique_ptr<ImpressoraFiscalFake> imp;
};

TEST_P(VendaECFFabricantesTest, ACouponWithAnItemCancelledPaidClosedRecordedOnceAndCancelled)
{
    abreTela();
    tela->Libera = [] { return 2; };
    ASSERT_TRUE(m.vuri->VURiECF1.Ativo());
    const int id = abreCupomComItens({"7891234567895", "0000000000002"});
    ASSERT_GT(id, 0);
    imp->memoria().altera([](auto &d) { d.recusaCodigo = "7896005800027"; });
    digita("7896005800027");
    digita("7891234567895");
    EXPECT_EQ(impressora().estado, MemoriaFiscalFake::Estado::Venda);
    EXPECT_EQ(paineis, QStringList{"Erro ao incluir item. Verifique!"});
    EXPECT_EQ(linhas(QString("select num_item, idproduto from pedido_itens where idpedido = %1 order by num_item").arg(id)),
              (QStringList{"1|1", "2|2", "3|1"}));
    const int coo = impressora().atual.coo;
    EXPECT_EQ(pedido(id, "coo"), QString::number(coo));

    // F6: item 2 cancelled on the printer and in the order.
    dialogs.clear();
    dialogs.input("2");
    QTest::keyClick(tela->EdtProduto, Qt::Key_F6);
    reativa();
    {
        const auto d = impressora();
        ASSERT_EQ(d.atual.itens.size(), 3);
        EXPECT_FALSE(d.atual.itens[0].cancelado);
        EXPECT_TRUE(d.atual.itens[1].cancelado);
        EXPECT_EQ(d.atual.itens[1].codigo.trimmed(), "0000000000002");
        EXPECT_FALSE(d.atual.itens[2].cancelado);
    }
    EXPECT_EQ(valor(QString("select cancelado from pedido_itens where idpedido = %1 and num_item = 2").arg(id)), "S");

    dialogs.clear();
    fechaComCartaoEDinheiro("30");
    {
        const auto d = impressora();
        EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);
        ASSERT_EQ(d.emitidos.size(), 1);
        EXPECT_TRUE(d.emitidos[0].fechado);
        EXPECT_EQ(d.emitidos[0].coo, coo);
        EXPECT_EQ(d.emitidos[0].total(), 20.0);
        EXPECT_GE(d.emitidos[0].pago(), 20.0);
        // The PAF footer reached the printer (DataRegis: before the payment that closes the coupon).
        EXPECT_FALSE(d.emitidos[0].rodape.trimmed().isEmpty());
    }
    EXPECT_EQ(pedido(id, "confirmada, modelo, coo, ecf_emitido"), QString("S|2D|%1|S").arg(coo));
    EXPECT_EQ(valor(QString("select count(*) from pedido where coo = %1").arg(coo)), "1");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|98", "2|100", "3|100"}));
    EXPECT_EQ(linhas("select historico, valor from caixa_mov"),
              QStringList{QString("EMISSAO DE CUPOM FISCAL No: %1|15").arg(coo, 6, 10, QLatin1Char('0'))});

    // F5: the last coupon cancelled on the printer, stock and the cash part (20 - 5 on the card) back.
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(textos(), QStringList{QString("Confirma o Cancelamento do documento?\r\nCupom %1 - valor R$ 20,00")
                                        .arg(coo, 6, 10, QLatin1Char('0'))});
    EXPECT_TRUE(impressora().emitidos.value(0).cancelado);
    EXPECT_EQ(pedido(id, "cancelado"), "S");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|100", "2|100", "3|100"}));
    EXPECT_EQ(linhas("select dc, valor from caixa_mov order by id"), (QStringList{"C|15", "D|15"}));
    EXPECT_TRUE(imp->desconhecidos().isEmpty()) << imp->desconhecidos().value(0).toHex().toStdString();
}

// The printer takes the card and then stops answering; the program dies and starts again: the
// coupon is finished with the payment the printer lacks, not paid twice and cancelled.
TEST_P(VendaECFFabricantesTest, ACouponLeftInPaymentIsFinishedAfterARestartWithWhatThePrinterAlreadyTook)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    const int coo = impressora().atual.coo;
    imp->memoria().altera([](auto &d) { d.mudoApos = "pagamento"; });
    dialogs.clear();
    dialogs.answerNo();
    fechaComCartaoEDinheiro("10");
    {
        const auto d = impressora();
        ASSERT_EQ(d.estado, MemoriaFiscalFake::Estado::Pagamento);
        EXPECT_EQ(d.atual.pago(), 5.0);
    }
    EXPECT_EQ(pedido(id, "confirmada, cancelado, coalesce(ecf_emitido, 'N')"), "N|N|N");

    // The restart: the printer answers again, the program opens its port anew.
    tela.reset();
    m.vuri->VURiECF1.Desativar();
    imp->memoria().altera([](auto &d) { d.mudo = false; });
    dialogs.clear();
    abreTela();
    const auto d = impressora();
    EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);
    ASSERT_EQ(d.emitidos.size(), 1);
    EXPECT_TRUE(d.emitidos[0].fechado);
    EXPECT_FALSE(d.emitidos[0].cancelado);
    EXPECT_EQ(d.emitidos[0].pago(), 15.0);
    EXPECT_EQ(textos(), QStringList{QString("O cupom %1 (pedido %2) ficou em pagamento na impressora: os pagamentos da "
                                            "venda foram registrados, o cupom fechado e a venda gravada.")
                                        .arg(coo, 6, 10, QLatin1Char('0'))
                                        .arg(id)});
    EXPECT_EQ(pedido(id, "confirmada, cancelado, ecf_emitido"), "S|N|S");
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
    // The grand total the coupon moved is in the settings file again: the next check of the
    // printer passes, also on a model that gives no last Z to fall back on.
    EXPECT_DOUBLE_EQ(QString(m.norvik->PAFECF->gGT).replace(',', '.').toDouble(), d.gt);
    QString msg;
    EXPECT_TRUE(m.norvik->PAFECF->VerificacoesPAFECF(msg)) << msg.toStdString();
}

TEST_P(VendaECFFabricantesTest, TheFloatTheWithdrawalAndTheXReadingArePrinted)
{
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    const int coo = impressora().coo;
    dialogs.clear();
    EXPECT_TRUE(paf.LeituraX(false, {})) << textos().join(" / ").toStdString();
    const bool semComprovantes = GetParam().modelo == TVURiECFModelo::ecfDataRegis;
    // DataRegis of firmware 03/04 has no non-fiscal vouchers: the float cannot be printed there.
    EXPECT_EQ(paf.EfetuaSuprimento("10,00"), !semComprovantes) << textos().join(" / ").toStdString();
    EXPECT_EQ(paf.EfetuaSangria("5,00"), !semComprovantes) << textos().join(" / ").toStdString();
    const auto d = impressora();
    EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);
    EXPECT_EQ(d.coo, coo + (semComprovantes ? 1 : 3));
    EXPECT_EQ(d.movimento, QDate::currentDate()) << "the X reading opened the day";
    // The reading is one of the printer's documents the registry file's R06 lists.
    EXPECT_EQ(linhas("select sigla, coo from controledocecf where sigla = 'LX'"),
              QStringList{QString("LX|%1").arg(coo + 1)});

    // The opening's record of the printer on the register: with commands the printer answers.
    exec("update or insert into dados_pdv (caixa) values ('001') matching (caixa)");
    QElapsedTimer relogio;
    relogio.start();
    paf.GravaDadosImpressoraPDV(QStringLiteral("001"));
    EXPECT_LT(relogio.elapsed(), 3000);
    EXPECT_EQ(valor("select serial_ecf from dados_pdv where caixa = '001'"), m.vuri->VURiECF1.NumSerie().trimmed().left(20));
    EXPECT_EQ(valor("select tipo_ecf from dados_pdv where caixa = '001'"), "ECF-IF");
    EXPECT_NE(valor("select coalesce(marca_ecf, '') || coalesce(modelo_ecf, '') from dados_pdv where caixa = '001'"), "");
    EXPECT_TRUE(imp->desconhecidos().isEmpty()) << imp->desconhecidos().value(0).toHex().toStdString();
}

TEST_P(VendaECFFabricantesTest, TheDayLeftOpenAsksForAZAndTodaysZBlocksThePrinter)
{
    TVURiECF &ecf = m.vuri->VURiECF1;
    imp->memoria().altera([](auto &d) { d.movimento = QDate::currentDate().addDays(-1); });
    EXPECT_EQ(ecf.Estado(), TVURiECFEstado::estRequerZ);
    ecf.ReducaoZ();
    // A Z of yesterday's day leaves today free; a second one (today's, no movement) blocks it.
    EXPECT_EQ(ecf.Estado(), TVURiECFEstado::estLivre);
    ecf.ReducaoZ();
    // DataRegis reports "X" both for blocked and for still printing: its fake stays free and
    // refuses the documents.
    EXPECT_EQ(ecf.Estado(), GetParam().modelo == TVURiECFModelo::ecfDataRegis ? TVURiECFEstado::estLivre
                                                                             : TVURiECFEstado::estBloqueada);
    EXPECT_EQ(impressora().crz, 12);
    EXPECT_THROW(ecf.LeituraX(), std::exception) << "nothing until midnight";
}

TEST_P(VendaECFFabricantesTest, ADayOfSalesAndItsZAreRecordedAsThePrintersFiscalMemoryKeptThem)
{
    // DataRegis of firmware 03/04 has no non-fiscal vouchers.
    const bool comprovantes = GetParam().modelo != TVURiECFModelo::ecfDataRegis;
    vendeDiaEConfereZ(imp->memoria(), comprovantes ? GetParam().naoFiscais : LeituraNaoFiscais::Nenhuma, comprovantes);
    EXPECT_TRUE(imp->desconhecidos().isEmpty()) << imp->desconhecidos().value(0).toHex().toStdString();
}

// A scanned item costs the printer the item alone (the coupon's second, once the tables its first
// loaded are there), which prints and so is followed by the rest; the reads of a state, a counter
// or a total print nothing and take none.
TEST_P(VendaECFFabricantesTest, AnItemSendsOnlyItselfAndOnlyCommandsThatPrintRest)
{
    abreTela();
    const CustoItem c = custoDoSegundoItem("7891234567895", "7891234567895");
    EXPECT_EQ(c.comandos, GetParam().comandosPorItem);
    EXPECT_EQ(c.pausas, 1u);
    EXPECT_EQ(c.pausasLeituras, 0u);
    EXPECT_EQ(paineis, QStringList());
}

// The printer took an item and hung before its answer left; the driver's resends of it went
// unanswered and unexecuted, and the printer answers the next command. Every maker's driver goes
// through the same look at the printer: the item is registered once, with no error, and the
// coupon closes with the screen's total.
TEST_P(VendaECFFabricantesTest, AnItemThePrinterTookButDidNotConfirmIsRegisteredOnce)
{
    if (GetParam().modelo == TVURiECFModelo::ecfEscECF)
        GTEST_SKIP() << "the ESC/ECF driver answers the last item number and the subtotal from its mirror of the "
                        "printer's answers, which the lost answer left behind";
    abreTela();
    const int id = abreCupomComItens({"0000000000002"});
    ASSERT_GT(id, 0);
    imp->memoria().altera([](auto &d) {
        d.caladoEm = "item";
        d.caladoAteOutroQuadro = true;
    });
    digita("7891234567895");
    EXPECT_EQ(paineis, QStringList());
    QStringList naImpressora;
    for (const auto &i : impressora().atual.itens)
        naImpressora << QString::fromLatin1(i.codigo.trimmed()) + (i.cancelado ? "*" : "");
    EXPECT_EQ(naImpressora, (QStringList{"0000000000002", "7891234567895"}));
    EXPECT_EQ(linhas(QString("select num_item, idproduto from pedido_itens where idpedido = %1 order by num_item").arg(id)),
              (QStringList{"1|2", "2|1"}));
    EXPECT_EQ(tela->EdtTotalCupom->text(), "15,50");
    ASSERT_FALSE(HasFailure());
    fechaComCartaoEDinheiro("20");
    const auto d = impressora();
    ASSERT_EQ(d.emitidos.size(), 1) << textos().join(" / ").toStdString();
    EXPECT_TRUE(d.emitidos[0].fechado);
    EXPECT_EQ(d.emitidos[0].total(), 15.5);
    EXPECT_EQ(pedido(id, "confirmada"), "S");
}

// Weighed goods on the printer: each item is cut to the cent as the order cuts it, so the
// printer's coupon, the screen, the order and the cash hold one total.
TEST_P(VendaECFFabricantesTest, WeighedItemsHoldOneTotalOnThePrinterAndTheOrder)
{
    for (const QString &s : pesados::produtos())
        exec(s);
    abreTela();
    ASSERT_TRUE(m.vuri->VURiECF1.Ativo());
    QStringList codigos;
    for (const pesados::Item &i : pesados::kItens)
        codigos << QString::fromLatin1(i.codigo);
    const int id = abreCupomComItens(codigos);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
    EXPECT_EQ(tela->EdtTotalCupom->text(), pesados::kTotalTela);
    const auto br = [](const char *v) { return QString::number(QString::fromLatin1(v).toDouble()).replace('.', ','); };
    {
        const auto d = impressora();
        ASSERT_EQ(d.atual.itens.size(), 6);
        for (int n = 0; n < 6; ++n)
            EXPECT_DOUBLE_EQ(d.atual.itens[n].total(), QString::fromLatin1(pesados::kItens[n].total).toDouble()) << n;
    }
    dialogs.clear();
    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "100", FicaAberto::Falha);
    EXPECT_TRUE(textos().isEmpty()) << textos().join(" / ").toStdString();
    const auto d = impressora();
    ASSERT_EQ(d.emitidos.size(), 1);
    EXPECT_TRUE(d.emitidos[0].fechado);
    EXPECT_DOUBLE_EQ(d.emitidos[0].total(), QString::fromLatin1(pesados::kTotal).toDouble());
    EXPECT_DOUBLE_EQ(d.emitidos[0].pago(), 100.0);
    QStringList esperados;
    for (const pesados::Item &i : pesados::kItens)
        esperados << br(i.total);
    EXPECT_EQ(linhas(QString("select valor_total from pedido_itens where idpedido = %1 order by num_item").arg(id)),
              esperados);
    EXPECT_EQ(pedido(id, "confirmada, valor_total, valor_troco"),
              "S|" + br(pesados::kTotal) + "|" + br(pesados::kTroco));
    EXPECT_EQ(linhas("select valor from caixa_mov"), QStringList{br(pesados::kTotal)});
}

INSTANTIATE_TEST_SUITE_P(Fabricantes, VendaECFFabricantesTest, ::testing::ValuesIn(kFabricantes),
                         [](const ::testing::TestParamInfo<Fabricante> &i) { return std::string(i.param.nome); });
