// Ctrl+Alt+M on the sale screen opens the fiscal menu itself, as the program wires it: with the
// printer free in mode 0 every entry is enabled; with a coupon open nothing opens; in the modes
// without a fiscal printer the menu opens with the printer's entries disabled.
#include "ImpressoraECFFalsa.h"
#include "VendaECFFixture.h"

#include "app/FrmMenuFiscal.h"
#include "app/MenuFiscalAtalho.h"
#include "sale/FrmEmiCupom.h"

#include <QPushButton>
#include <QtTest/qtestkeyboard.h>

using namespace vendasat;
using namespace telavenda;

namespace {

const QStringList kBotoes = {"BtnLeituraX",    "BtnLMF",       "BtnArqMF",       "BtnArquivo",     "BtnArq1704",
                             "BtnIdentifica",  "BtnVendas",    "BtnTabIndTec",   "BtnParamentros", "BtnMovimento",
                             "BtnTransfMesa",  "BtnEncerrantes", "BtnAbastecPend", "BtnEspelho",   "BtnFiscoRedZ",
                             "BtnFiscoEst",    "BtnVendasIdent", "BtnEncerrar"};
// The entries that read the printer, disabled when there is none (consult-only state 1).
// The printer's readings and files (MF, MFD, AC 17/04, MFD mirror) among them.
const QStringList kSemImpressora = {"BtnLeituraX",    "BtnLMF",        "BtnArqMF",       "BtnArquivo",
                                    "BtnArq1704",     "BtnIdentifica", "BtnParamentros", "BtnTransfMesa",
                                    "BtnEncerrantes", "BtnAbastecPend", "BtnEspelho"};

class MenuFiscalVenda : public vendaecf::VendaECFTela
{
protected:
    // Ctrl+Alt+M in the code field; the disabled entries of the menu that opened, or nothing.
    std::optional<QStringList> ctrlAltM(TFrmEmiCupom &t)
    {
        t.ExibeMenuFiscal = [&t] { AbreMenuFiscal(&t); };
        std::optional<QStringList> visto;
        quandoModal([&](QWidget *w) {
            if (w->objectName() != QLatin1String("FrmMenuFiscal"))
                return;
            QStringList r;
            for (const QString &n : kBotoes) {
                auto *b = w->findChild<QPushButton *>(n);
                EXPECT_NE(b, nullptr) << n.toStdString();
                if (b && !b->isEnabled())
                    r << n;
            }
            visto = r;
            QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
        });
        QTest::keyClick(t.EdtProduto, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        reativa();
        return visto;
    }
    ImpressoraECFFalsa imp;
};

} // namespace

TEST_F(MenuFiscalVenda, WithThePrinterFreeEveryEntryIsEnabledAndWithACouponOpenNothingOpens)
{
    imp.instala(*m.vuri, *m.norvik->PAFECF);
    TFrmEmiCupom &t = abreTela();
    ASSERT_TRUE(m.vuri->VURiECF1.Ativo());
    const auto livre = ctrlAltM(t);
    ASSERT_TRUE(livre.has_value()) << textos().join(" / ").toStdString();
    EXPECT_EQ(*livre, QStringList{}) << textos().join(" / ").toStdString();
    EXPECT_EQ(m.norvik->PAFECF->sControleECFAtivo, 0);
    // A coupon open on the printer: the menu stays shut.
    imp.estado = TVURiECFEstado::estVenda;
    imp.publica();
    dialogs.clear();
    EXPECT_FALSE(ctrlAltM(t).has_value());
}

TEST_F(MenuFiscalVenda, WithoutAFiscalPrinterThePrintersEntriesAreDisabled)
{
    for (int modo : {1, 2, 3}) {
        SCOPED_TRACE(modo);
        gModoDocumento = modo;
        m.norvik->PAFECF->sControleECFAtivo = 0;
        TFrmEmiCupom &t = abreTela();
        const auto visto = ctrlAltM(t);
        ASSERT_TRUE(visto.has_value()) << textos().join(" / ").toStdString();
        EXPECT_EQ(*visto, kSemImpressora);
        // Without a printer the counter keeps selling.
        EXPECT_EQ(m.norvik->PAFECF->sControleECFAtivo, 0);
        tela.reset();
    }
}
