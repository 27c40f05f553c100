// The card step after the closing form: POS data typed for cards not bound to TEF, the TEF
// hook for bound ones, and the clear refusal while TEF is not available.
#include "FechamentoFixture.h"

#include "sale/FrmDadosPOS.h"

#include <QComboBox>
#include <QPushButton>

using namespace fechamento;

namespace {

// Fills the POS dialog by keys: it opens on the brand, picked by Down presses; Enter to the
// operation, Down for debit; Enter to the number, then OK.
void dadosPOS(int descidasBandeira, bool debito, const QString &nsu, QString *titulo = nullptr)
{
    quandoModal([=](QWidget *d) {
        if (titulo)
            *titulo = d->windowTitle();
        auto *bandeira = filho<QComboBox>(d, "CbxBandeiras");
        EXPECT_EQ(d->focusWidget(), bandeira);
        for (int i = 0; i < descidasBandeira; ++i)
            QTest::keyClick(bandeira, Qt::Key_Down);
        QTest::keyClick(bandeira, Qt::Key_Return);
        auto *operacao = filho<QComboBox>(d, "CbxTipoOperacao");
        EXPECT_EQ(d->focusWidget(), operacao);
        if (debito)
            QTest::keyClick(operacao, Qt::Key_Down);
        QTest::keyClick(operacao, Qt::Key_Return);
        EXPECT_EQ(d->focusWidget(), filho<QLineEdit>(d, "EdtNSU"));
        digita(d, "EdtNSU", nsu);   // Enter moves on to OK
        tecla(d, Qt::Key_Return);
    });
}

} // namespace

class PagamentosCartaoTest : public FechamentoTest
{
protected:
    QStringList linhasCartao()
    {
        return linhas("select id, tipo_tef, nome_rede, nsu_doc, parcelas_tef, confirmado, troco, desconto "
                      "from pedido_formapag where idpedido = 1 order by id");
    }
};

TEST_F(PagamentosCartaoTest, BoundCardGoesThroughTheTEFHookAndPOSCardThroughItsDialog)
{
    pagamento(1, 2, 60, 0, "S", "N", 2, "Cartão");
    pagamento(2, 2, 40, 0, "N", "N", 2, "Cartão");
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    paf.gCartoes = 2;
    paf.sTipoTef = 1;
    std::vector<std::pair<int, int>> chamadas;
    int tentativas = 0;
    gTEFVenda.ExecutaVendaTEF = [&](int tipo, int transacao) {
        chamadas.emplace_back(tipo, transacao);
        if (++tentativas == 1)
            return false;   // refused once, retried on the operator's Yes
        paf.gNomeRede = "REDECARD";
        paf.gNSU = "123456";
        paf.gParcelas = 3;
        paf.gCodTrans = "33";   // a debit for this TEF kind
        paf.gVrOriginalTEF = 62;
        paf.gVrSaqueTEF = 0;
        paf.gVrDescontoTEF = 2;
        return true;
    };
    dlg->answerYes();
    QString titulo;
    dadosPOS(2, false, "998877", &titulo);
    TCartoesFechamento r;
    EXPECT_TRUE(ProcessaPagamentosCartao(r));
    EXPECT_EQ(titulo, "Informar Dados Cartão POS");
    EXPECT_EQ(chamadas, (std::vector<std::pair<int, int>>{{2, 1}, {2, 1}}));
    EXPECT_EQ(dlg->texts(), std::vector<QString>{"Erro ao realizar TEF. Tentar novamente?"});
    EXPECT_EQ(r.ContadorTEF, 1);
    EXPECT_DOUBLE_EQ(r.DescontosTEF, 2.0);
    EXPECT_EQ(linhasCartao(), (QStringList{"1|DEBITO|REDECARD|123456|3|N|0.00|2.00",
                                           "2|CREDITO|MASTERCARD|998877||S|0.00|0.00"}));
}

TEST_F(PagamentosCartaoTest, WithoutTEFABoundCardEndsTheClosingWithAClearMessage)
{
    pagamento(1, 2, 100, 0, "S", "N", 2, "Cartão");
    DmNorvik->PAFECF->gCartoes = 1;
    TCartoesFechamento r;
    EXPECT_FALSE(ProcessaPagamentosCartao(r));
    EXPECT_EQ(dlg->texts(), std::vector<QString>{kTEFIndisponivel});
    EXPECT_EQ(linhasCartao(), QStringList{"1|||||N|0.00|0.00"});
}

TEST_F(PagamentosCartaoTest, POSDialogWantsBrandAndNumberAndEscapeGivesUp)
{
    pagamento(1, 2, 100, 0, "N", "N", 2, "Cartão");
    quandoModal([](QWidget *d) {
        QTest::keyClick(filho<QPushButton>(d, "BtnOk"), Qt::Key_Space);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->focusWidget(), filho<QComboBox>(d, "CbxBandeiras"));
        auto *nsu = filho<QLineEdit>(d, "EdtNSU");
        nsu->setFocus();
        QTest::keyClick(nsu, Qt::Key_Escape);
    });
    TCartoesFechamento r;
    EXPECT_FALSE(ProcessaPagamentosCartao(r));
    EXPECT_EQ(dlg->texts(), (std::vector<QString>{"É necessário informar a bandeira e o Número da transação!",
                                                  "Abortado pelo usuário. Tente novamente!"}));
    EXPECT_EQ(linhas("select confirmado from pedido_formapag"), QStringList{"N"});
}
