// Document mode 0 on the sale screen, by keys: the coupon opened by the first item, items
// printed as they are registered (a refused one removed again), the closing on the printer with
// cash and card and the recording once it is issued, F6 and F5 on the printer, and the recovery
// of a coupon left open when the screen opens again. The printer is the recording model driver
// with a coupon's states, behind the real fiscal-printer component.
#include "VendaECFFixture.h"

#include "ecf/doubles/RecordingECFDriver.h"

using namespace vendaecf;

namespace {

// A printer's coupon: its state and counters follow the commands.
struct Impressora
{
    int coo = 120, ccf = 40;
    TVURiECFEstado estado = TVURiECFEstado::estLivre;
    bool muda = false;                 // stops answering
    QString recusaItem;                // an item code the printer refuses
    RecordingECFDriver *drv = nullptr;

    void publica()
    {
        drv->Respostas["GetEstado"] = int(estado);
        drv->Respostas["GetNumCupom"] = QString("%1").arg(coo, 6, 10, QLatin1Char('0'));
        drv->Respostas["GetNumCCF"] = QString("%1").arg(ccf, 6, 10, QLatin1Char('0'));
    }
    void chamada(const RecordingECFDriver::Chamada &c)
    {
        if (muda && c.nome != "Ativar" && c.nome != "Desativar")
            throw EVURiECFErro("Impressora não responde");
        if (c.nome == "AbreCupom") {
            ++coo;
            ++ccf;
            estado = TVURiECFEstado::estVenda;
        } else if (c.nome == "VendeItem" && !recusaItem.isEmpty() && c.args.value(0).toString() == recusaItem) {
            throw EVURiECFErro("Item recusado");
        } else if (c.nome == "SubtotalizaCupom") {
            estado = TVURiECFEstado::estPagamento;
        } else if (c.nome == "FechaCupom" || c.nome == "CancelaCupom") {
            estado = TVURiECFEstado::estLivre;
        }
        publica();
    }
};

} // namespace

class VendaECFTest : public VendaECFTela
{
protected:
    void SetUp() override
    {
        VendaECFTela::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (TVURiECFModelo mod : {TVURiECFModelo::ecfBematech})
            m.vuri->VURiECF1.setFabricaDriver(mod, [this](TVURiECF &c) {
                auto d = std::make_unique<RecordingECFDriver>(&c);
                imp.drv = d.get();
                d->Respostas["GetNumSerie"] = QStringLiteral("BE0001");
                d->Respostas["GetGrandeTotal"] = 1000.0;
                d->Respostas["GetDataHora"] = QDateTime::currentDateTime();
                for (const char *n : {"GetNumCDC", "GetNumGNF", "GetNumGRG", "GetNumCRZ", "GetNumCRO"})
                    d->Respostas[n] = QStringLiteral("0");
                auto *a = d->tabelaAliquotas().New();
                a->Indice = "01";
                a->Aliquota = 18.0;
                for (const char *fp : {"DINHEIRO", "CARTAO"}) {
                    auto *f = d->tabelaFormasPagamento().New();
                    f->Indice = QString("%1").arg(d->tabelaFormasPagamento().Count(), 2, 10, QLatin1Char('0'));
                    f->Descricao = QString::fromLatin1(fp);
                }
                d->AoChamar = [this](const RecordingECFDriver::Chamada &ch) { imp.chamada(ch); };
                imp.publica();
                return d;
            });
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        // The printer's indexes of the two means of payment.
        paf.gDINHEIRO = "01";
        paf.gCARTAO = "02";
        configuraImpressora(TVURiECFModelo::ecfBematech, "COM7", "BE0001", "1000,00");
    }
    QStringList comandos(const QStringList &quais)
    {
        QStringList r;
        if (!imp.drv)
            return r;
        for (const auto &c : imp.drv->chamadas())
            if (quais.contains(c.nome))
                r << c.nome;
        return r;
    }

    Impressora imp;
};

TEST_F(VendaECFTest, ItemsPrintAsRegisteredAndTheClosingIsRecordedOnceTheCouponIsIssued)
{
    abreTela();
    ASSERT_TRUE(m.vuri->VURiECF1.Ativo());
    imp.recusaItem = "7896005800027";
    const int id = abreCupomComItens({"7891234567895", "0000000000002", "7896005800027", "7891234567895"});
    ASSERT_GT(id, 0);
    EXPECT_EQ(paineis, QStringList{"Erro ao incluir item. Verifique!"});
    // The refused item is not in the order; the others are, as printed.
    EXPECT_EQ(linhas(QString("select num_item, idproduto from pedido_itens where idpedido = %1 order by num_item").arg(id)),
              (QStringList{"1|1", "2|2", "3|1"}));
    EXPECT_EQ(comandos({"AbreCupom", "VendeItem"}), (QStringList{"AbreCupom", "VendeItem", "VendeItem", "VendeItem", "VendeItem"}));
    // The rate as the printer's index of 18%.
    EXPECT_EQ(imp.drv->args("VendeItem", 1).value(2).toString(), "01");
    EXPECT_EQ(valor(QString("select coo, ccf, numserieecf from pedido where id = %1").arg(id)), "121|41|BE0001");
    EXPECT_EQ(linhas("select sigla, coo from controledocecf"), QStringList{"RV|121"});

    // 25,50 of items: 5,00 on the card, 30,00 cash, 9,50 of change.
    dialogs.clear();
    fechaComCartaoEDinheiro("30");
    EXPECT_EQ(QStringList(dialogs.texts().begin(), dialogs.texts().end()),
              QStringList{"Deseja emitir documento vinculado para o pagamento?"});
    EXPECT_EQ(comandos({"SubtotalizaCupom", "EfetuaPagamento", "FechaCupom"}),
              (QStringList{"SubtotalizaCupom", "EfetuaPagamento", "EfetuaPagamento", "FechaCupom"}));
    EXPECT_TRUE(imp.drv->args("FechaCupom", 1).value(0).toString().contains("Obrigado! Volte sempre!!!"));
    EXPECT_EQ(valor(QString("select confirmada, modelo, coo, ccf, ecf_emitido from pedido where id = %1").arg(id)),
              "S|2D|121|41|S");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|98", "2|99", "3|100"}));
    EXPECT_EQ(linhas("select historico, valor from caixa_mov"), QStringList{"EMISSAO DE CUPOM FISCAL No: 000121|20,5"});
    EXPECT_EQ(linhas("select descricao, cod_tipo, valor from paf_registro_a2 order by descricao"),
              (QStringList{"Cartão|1|5", "Dinheiro|1|20,5"}));
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo Cupom: 000121");
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(imp.estado, TVURiECFEstado::estLivre);
}

TEST_F(VendaECFTest, F6CancelsAnItemAndF5ACouponOnThePrinterWithStockAndMoneyBack)
{
    abreTela();
    tela->Libera = [] { return 2; };
    const int id = abreCupomComItens({"7891234567895", "0000000000002"});
    ASSERT_GT(id, 0);
    dialogs.clear();
    dialogs.input("2");
    QTest::keyClick(tela->EdtProduto, Qt::Key_F6);
    reativa();
    EXPECT_EQ(imp.drv->args("CancelaItemVendido", 1).value(0).toInt(), 2);
    EXPECT_EQ(valor(QString("select cancelado from pedido_itens where idpedido = %1 and num_item = 2").arg(id)), "S");
    EXPECT_TRUE(tela->Memo->toPlainText().contains("Item cancelado: 002"));

    fechaComCartaoEDinheiro("10");
    ASSERT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "S");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|99", "2|100", "3|100"}));

    // The last coupon, cancelled on the printer: stock, cash and the day's totals come back.
    dialogs.clear();
    dialogs.answerYes();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(QStringList(dialogs.texts().begin(), dialogs.texts().end()),
              QStringList{"Confirma o Cancelamento do documento?"});
    EXPECT_EQ(comandos({"CancelaCupom"}), QStringList{"CancelaCupom"});
    EXPECT_EQ(valor(QString("select cancelado, idusuariocanc from pedido where id = %1").arg(id)), "S|2");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"), (QStringList{"1|100", "2|100", "3|100"}));
    EXPECT_EQ(linhas("select dc, valor from caixa_mov order by id"), (QStringList{"C|5", "D|5"}));
    EXPECT_EQ(linhas("select descricao, valor from paf_registro_a2 order by descricao"),
              (QStringList{"Cartão|0", "Dinheiro|0"}));
}

TEST_F(VendaECFTest, ACouponLeftOpenIsShownAgainAtTheNextOpening)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895", "0000000000002"});
    ASSERT_GT(id, 0);
    // The program goes away with the coupon open on the printer.
    tela.reset();
    m.norvik->Dados_Pedido(0, 0);
    abreTela();
    EXPECT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(m.norvik->CdsPedidos.FieldByName("ID").AsInteger(), id);
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Ocupado!");
    fechaComCartaoEDinheiro("20");
    EXPECT_EQ(valor(QString("select confirmada, coo from pedido where id = %1").arg(id)), "S|121");
}

TEST_F(VendaECFTest, APrinterSilentDuringThePaymentsIsCancelledWithItsOrderAtTheNextOpening)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    // The printer stops answering after the subtotal; the operator does not try again.
    imp.drv->AoChamar = [this](const RecordingECFDriver::Chamada &c) {
        imp.chamada(c);
        if (c.nome == "SubtotalizaCupom")
            imp.muda = true;
    };
    dialogs.answerNo();
    dialogs.answerNo();
    fechaComCartaoEDinheiro("10");
    EXPECT_EQ(valor(QString("select confirmada, cancelado from pedido where id = %1").arg(id)), "N|N");
    EXPECT_EQ(imp.estado, TVURiECFEstado::estPagamento);
    // Back, at the next opening: the coupon in payment is cancelled, and its order with it.
    imp.muda = false;
    tela.reset();
    abreTela();
    EXPECT_EQ(imp.estado, TVURiECFEstado::estLivre);
    EXPECT_EQ(valor(QString("select confirmada, cancelado from pedido where id = %1").arg(id)), "N|S");
    EXPECT_FALSE(tela->pedidoAberto());
}

TEST_F(VendaECFTest, ASaleTheDatabaseDidNotTakeAfterTheCouponClosedIsRecordedAtTheNextOpening)
{
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    ASSERT_GT(id, 0);
    // The daily totals cannot be written: the recording fails after the printer closed the coupon.
    exec("alter table paf_registro_a2 add constraint ck_a2_teste check (valor < 0)");
    dialogs.answerNo();
    fechaComCartaoEDinheiro("10");
    EXPECT_EQ(imp.estado, TVURiECFEstado::estLivre);
    EXPECT_EQ(comandos({"CancelaCupom"}), QStringList{});
    EXPECT_EQ(valor(QString("select confirmada, cancelado, ecf_emitido from pedido where id = %1").arg(id)), "N|N|S");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "0");
    exec("alter table paf_registro_a2 drop constraint ck_a2_teste");
    tela.reset();
    abreTela();
    EXPECT_EQ(valor(QString("select confirmada, modelo from pedido where id = %1").arg(id)), "S|2D");
    EXPECT_EQ(linhas("select historico from caixa_mov"), QStringList{"EMISSAO DE CUPOM FISCAL No: 000121"});
}
