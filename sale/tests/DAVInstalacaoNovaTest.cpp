// README's order file on a new installation as the set-up tool leaves it (its demonstration
// products and NCM rows): imported with F8's button, sold as a CF-e on the SAT emulator, the
// CF-e carrying the tax burden its items' NCM rows give.
#include "CaixaSimples.h"
#include "TelaVendaTeclado.h"
#include "VendaSATFixture.h"

#include "data/DmClientes.h"
#include "data/FbConnection.h"
#include "data/Instalacao.h"
#include "sale/FrmCupomDAVPV.h"
#include "sale/FrmEmiCupom.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/qtestkeyboard.h>
#include <dlfcn.h>

using namespace vendasat;
using namespace telavenda;

namespace {

// Each test gets an installation of its own in a temporary directory, with the connection, the
// modules and the sale screen built on it; SetUp builds from the database up and TearDown takes
// down from the screen back.
class DAVInstalacaoNovaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emulador = caminhoEmulador();
        // TearDown still runs after a skip, so it has to cope with a null emu and a connection
        // that was not opened.
        if (emulador.isEmpty())
            GTEST_SKIP() << "libsatemu.so not built (target satemu in testing/satemu)";
        ResetLibraryState(true);
        ASSERT_TRUE(dir.isValid());
        const QString bin = dir.filePath(QStringLiteral("bin"));
        // The database password given here must be the one conn opens with just below.
        inst = CriaInstalacao(bin, testdb::sourceSchemaDir(), QStringLiteral("adm-1234"), QStringLiteral("senha-banco"),
                              QString(), emulador);
        conn.Database = inst.database;
        conn.Password = QStringLiteral("senha-banco");
        conn.Open();
        gConexaoBD = &conn;
        Paths::setProgramDir(bin);
        emu = dlopen(emulador.toLocal8Bit().constData(), RTLD_NOW);
        ASSERT_NE(emu, nullptr) << dlerror();
        // A library that is still loaded comes back from dlopen with the state it had, so the
        // emulator is reset before use.
        auto reiniciar = reinterpret_cast<void (*)()>(dlsym(emu, "SatEmu_Reiniciar"));
        ASSERT_TRUE(reiniciar);
        reiniciar();
        // The register's cash as Alt+A opens it.
        exec("insert into caixa (id, data_abertura, valor_abertura, idfunc, fechado, idempresa, caixa, idoperador) "
             "values (gen_id(caixa_id, 1), current_date, 0, (select min(id) from funcionario), 'N', 1, '001', "
             "(select min(id) from usuarios))");
        m.cria();
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        preparaCaixaSimples(paf, clientes, paineis);
        // Set after preparaCaixaSimples, which turns gDAVPV off.
        paf.gDAVPV = paf.gArqTXTDav = true;
        paf.gTXTAutomatico = false;
        dialogs.allowLeftovers();
    }
    void TearDown() override
    {
        // The screen goes first: it holds the address of relogio, and the customer module and the
        // SAT components must outlive it. The connection closes only after the modules are
        // destroyed.
        tela.reset();
        liberaCaixaSimples(clientes);
        // The hook outlives the test, so the lambda with this test's path must not stay in it.
        TFrmCupomDAVPV::escolheArquivo() = nullptr;
        m.destroi();
        if (emu)
            dlclose(emu);
        ResetLibraryState(true);
        if (conn.Connected())
            conn.Close();
        Paths::setProgramDir(QString());
    }
    // The window is activated again after the key as well, because a modal form opened by it takes
    // the activation away.
    void teclaNaTela(Qt::Key k)
    {
        reativaJanela(tela.get());
        QTest::keyClick(tela->EdtProduto, k);
        reativaJanela(tela.get());
    }

    QString emulador;
    QTemporaryDir dir;
    ResultadoInstalacao inst;
    FbConnection conn;
    void *emu = nullptr;
    ScriptedDialogs dialogs;
    Modulos m;
    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TFrmEmiCupom> tela;
    RelogioPasso relogio;
    QStringList paineis;
};

} // namespace

TEST_F(DAVInstalacaoNovaTest, TheReadmeSampleIsImportedByF8AndSoldWithItsTaxBurden)
{
    const QString arquivo = TFrmCupomDAVPV::pastaTXT() + QStringLiteral("/pedido_dav.txt");
    QDir().mkpath(TFrmCupomDAVPV::pastaTXT());
    // A copy, because the import removes the file it has read, as checked further down; the sample
    // itself has to stay.
    ASSERT_TRUE(QFile::copy(QStringLiteral(PALMETRA_TEST_DATA "/pedido_dav.txt"), arquivo));
    TFrmCupomDAVPV::escolheArquivo() = [arquivo](QWidget *, const QString &) { return arquivo; };
    tela = std::make_unique<TFrmEmiCupom>();
    InstalaSATNaTelaVenda(*tela);
    tela->setRelogio(&relogio);
    tela->show();
    reativaJanela(tela.get());
    tela->EdtProduto->setFocus();

    // F8, Tab to "Importar de arquivo texto", Space.
    quandoModal([](QWidget *f) {
        EXPECT_EQ(f->objectName(), "FrmCupomDAVPV");
        auto *importar = filho<QPushButton>(f, "BtnImpTXTDav");
        ASSERT_TRUE(importar && importar->isVisible());
        // At most six Tabs, so a button that cannot be reached fails the assertion below instead
        // of looping for ever. Without a focused widget the key goes to the form.
        for (int i = 0; i < 6 && f->focusWidget() != importar; ++i)
            QTest::keyClick(f->focusWidget() ? f->focusWidget() : f, Qt::Key_Tab);
        ASSERT_EQ(f->focusWidget(), importar);
        QTest::keyClick(importar, Qt::Key_Space);
    });
    teclaNaTela(Qt::Key_F8);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    ASSERT_TRUE(tela->pedidoAberto());
    EXPECT_FALSE(QFile::exists(arquivo));
    // 22,90 + 2 x 8,49.
    EXPECT_EQ(tela->EdtTotalCupom->text(), "39,88");
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    // Both NCM rows of the demonstration products: 4,20 % national, 12,00 % state, no municipal.
    EXPECT_EQ(valor(QString("select cast(valor_carga_trib as numeric(15,4)), cast(val_carga_fed as numeric(15,4)), "
                            "cast(val_carga_est as numeric(15,4)), cast(val_carga_mun as numeric(15,4)) from pedido "
                            "where id = %1").arg(id)),
              "1,675|1,675|4,7856|0");

    // F4: the file's cash payment covers it; F10 confirms.
    quandoModal([](QWidget *f) {
        EXPECT_EQ(f->objectName(), "FrmFecharCupom");
        pressiona(f, Qt::Key_F10);
        // A form left open would keep the F4 key call from returning, so it is closed here and the
        // test fails instead of hanging.
        if (f->isVisible()) {
            ADD_FAILURE() << "the closing form stayed open";
            f->close();
        }
    });
    teclaNaTela(Qt::Key_F4);
    EXPECT_EQ(valor(QString("select confirmada, modelo, numdav, valor_total from pedido where id = %1").arg(id)),
              "S|59|0000000777|39,88");
    // The device's answer as stored: the CF-e in Base64 is its seventh field.
    const QStringList resposta = valor("select arquivo_xml from nfe_xml").split('|');
    // Checked before at(6), which must not be called on a shorter list.
    ASSERT_GE(resposta.size(), 7);
    const QString xml = QString::fromUtf8(QByteArray::fromBase64(resposta.at(6).toLatin1()));
    // 4,20 % of 39,88 is 1,675 and 12,00 % is 4,7856; together 6,4606, written with two decimals
    // as 6.46. The national share stands in two columns of the order but enters the sum once.
    EXPECT_TRUE(xml.contains("<vCFeLei12741>6.46</vCFeLei12741>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<vCFe>39.88</vCFe>")) << xml.toStdString();
    // One unit of the first product and two of the second were sold, so the stocks end one apart,
    // at 99 and 98.
    EXPECT_EQ(linhas("select p.ean13, e.quantidade from estoque e join produtos p on p.id = e.idproduto "
                     "where p.ean13 in ('7891000100103', '7891000100110') order by p.ean13"),
              (QStringList{"7891000100103|99", "7891000100110|98"}));
}
