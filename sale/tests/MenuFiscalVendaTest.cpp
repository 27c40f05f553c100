// Ctrl+Alt+M on the sale screen opens the fiscal menu itself, as the program wires it: with the
// printer free in mode 0 every entry is enabled; with a coupon open nothing opens; in the modes
// without a fiscal printer the menu opens with the printer's entries disabled; a printer's file
// whose name is already taken is refused.
#include "ImpressoraECFFalsa.h"
#include "VendaECFFixture.h"

#include "app/FrmMenuFiscal.h"
#include "app/MenuFiscalAtalho.h"
#include "platform/Paths.h"
#include "sale/FrmEmiCupom.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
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
        // A menu that does not open leaves the wait polling after this returns: it must not
        // take the next test's window.
        auto vivo = std::make_shared<bool>(true);
        quandoModal([&, vivo](QWidget *w) {
            if (!*vivo || w->objectName() != QLatin1String("FrmMenuFiscal"))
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
        *vivo = false;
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

// The printer's files are named by its serial, the day and the time to the second (the MF's and
// the MFD's text files alike): one already there is kept, the file refused with its reason,
// before the printer is asked.
TEST_F(MenuFiscalVenda, APrintersFileOfAnExistingNameIsRefusedAndTheOneThereKept)
{
    imp.instala(*m.vuri, *m.norvik->PAFECF);
    TFrmMenuFiscal::relogio() = [] { return QDateTime(QDate(2026, 3, 2), QTime(8, 0, 7)); };
    TFrmEmiCupom &t = abreTela();
    // The installation's folder of the fiscal menu's files.
    const QString pasta = Paths::besideProgram(QStringLiteral("Menu Fiscal/"));
    ASSERT_TRUE(QDir().mkpath(pasta));
    t.ExibeMenuFiscal = [&t] { AbreMenuFiscal(&t); };
    struct Caso
    {
        const char *botao, *existente;
    } casos[] = {
        {"BtnArqMF", "BE0001_02032026_080007.MF"},
        {"BtnArquivo", "BE0001_02032026_080007.MFD"},
        // the MF's text file of the same second
        {"BtnArquivo", "BE0001_02032026_080007.TXT"},
        {"BtnArq1704", "MFDBE0001_02032026_080007.TXT"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string(c.botao) + " " + c.existente);
        const QString nome = QDir(pasta).filePath(QString::fromLatin1(c.existente));
        {
            QFile f(nome);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("gerado antes\r\n");
        }
        dialogs.clear();
        bool aberto = false;
        quandoModal([&](QWidget *w) {
            if (w->objectName() != QLatin1String("FrmMenuFiscal"))
                return;
            aberto = true;
            auto *b = filho<QPushButton>(w, c.botao);
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Space);
            QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
        });
        QTest::keyClick(t.EdtProduto, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        reativa();
        ASSERT_TRUE(aberto) << textos().join(" / ").toStdString();
        EXPECT_EQ(textos(), QStringList{"O arquivo " + nome
                                        + " já existe e não foi substituído: o nome leva a hora da geração, ao segundo. "
                                          "Gere o arquivo de novo daqui a um segundo."});
        QFile f(nome);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("gerado antes\r\n"));
        f.close();
        QFile::remove(nome);
    }
    TFrmMenuFiscal::relogio() = nullptr;
}
