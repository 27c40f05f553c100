// The sale screen on a database of a Firebird server that dies and comes back while the screen
// stays open, driven by keys: what the operator sees while the server is away, how long the
// screen is held, and that the next sale after the restart is recorded with nothing restarted.
// The server is a private one of this suite (testing/firebird/fbserver.sh), killed and started
// again here; without the server binary the suite is skipped.
#include "CaixaSimples.h"
#include "TelaVendaTeclado.h"
#include "VendaSATFixture.h"

#include "data/DmClientes.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/qtestkeyboard.h>

using namespace vendasat;
using namespace telavenda;

namespace {

const QString kServidor = QStringLiteral("/usr/sbin/firebird");

// A text an operator reads: Portuguese, not a server's English text on its own.
bool emPortugues(const QString &t)
{
    return t.contains(QStringLiteral("banco de dados não está respondendo"));
}

class ServidorReiniciadoVenda : public VendaSATTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!QFileInfo(kServidor).isExecutable())
            return;
        s_estado = new QTemporaryDir;
        if (!s_estado->isValid() || !servidor(QStringLiteral("start"))) {
            s_erro = QStringLiteral("the private Firebird server did not start");
            return;
        }
        QFile f(s_estado->filePath(QStringLiteral("server.env")));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &l : f.readAll().split('\n')) {
                const int eq = int(l.indexOf('='));
                if (eq > 0)
                    s_env.insert(QString::fromUtf8(l.left(eq)), QString::fromUtf8(l.mid(eq + 1)).trimmed());
            }
        if (s_env.value(QStringLiteral("HOST")).isEmpty())
            s_erro = QStringLiteral("the private Firebird server wrote no server.env");
    }
    static void TearDownTestSuite()
    {
        if (s_estado)
            servidor(QStringLiteral("stop"));
        delete s_estado;
        s_estado = nullptr;
        s_env.clear();
        s_erro.clear();
    }
    static bool servidor(const QString &comando)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("bash"), {QStringLiteral(PALMETRA_SOURCE_DIR "/testing/firebird/fbserver.sh"), comando,
                                         s_estado->path()});
        return p.waitForFinished(90000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    void SetUp() override
    {
        if (!QFileInfo(kServidor).isExecutable())
            GTEST_SKIP() << kServidor.toStdString() << " missing (package firebird3.0-server)";
        ASSERT_TRUE(s_erro.isEmpty()) << s_erro.toStdString();
        // The test database goes to this suite's server; the environment is read once, by it.
        const QByteArray antes = qgetenv("PALMETRA_FB_SERVER_FILE");
        qunsetenv("PALMETRA_FB_SERVER_FILE");
        qputenv("PALMETRA_FB_SERVER", s_env.value(QStringLiteral("HOST")).toUtf8());
        qputenv("PALMETRA_FB_USER", s_env.value(QStringLiteral("USER")).toUtf8());
        qputenv("PALMETRA_FB_PASSWORD", s_env.value(QStringLiteral("PASSWORD")).toUtf8());
        VendaSATTest::SetUp();
        for (const char *v : {"PALMETRA_FB_SERVER", "PALMETRA_FB_USER", "PALMETRA_FB_PASSWORD"})
            qunsetenv(v);
        if (!antes.isEmpty())
            qputenv("PALMETRA_FB_SERVER_FILE", antes);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(db->overServer());
        // The screen refuses a taxed product without its rate: these two are not taxed here.
        exec("update produtos set tributacao = 1 where aliquota_icms = 0");
        telavenda::preparaCaixaSimples(*m.norvik->PAFECF, clientes, paineis);
        dialogs.allowLeftovers();
    }
    void TearDown() override
    {
        // The connection is closed on a running server at the end, whatever the test left.
        if (s_estado && m_parado)
            servidor(QStringLiteral("again"));
        tela.reset();
        telavenda::liberaCaixaSimples(clientes);
        VendaSATTest::TearDown();
    }

    void mata()
    {
        ASSERT_TRUE(servidor(QStringLiteral("kill")));
        m_parado = true;
    }
    void volta()
    {
        ASSERT_TRUE(servidor(QStringLiteral("again")));
        m_parado = false;
    }

    void abreTela()
    {
        tela = std::make_unique<TFrmEmiCupom>();
        InstalaSATNaTelaVenda(*tela);
        tela->setRelogio(&relogio);
        tela->show();
        reativaJanela(tela.get());
        tela->EdtProduto->setFocus();
    }
    // A code typed with Return and the queue stepped past it; how long the screen held the keys.
    qint64 digita(const QString &codigo)
    {
        QElapsedTimer t;
        t.start();
        digitaCodigo(*tela, relogio, codigo);
        return t.elapsed();
    }
    // The first code of a sale: the consumer left unidentified (F2).
    void abreVenda(const QString &codigo)
    {
        quandoModal([](QWidget *w) {
            EXPECT_EQ(w->objectName(), "FrmIdenticaCliente");
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2);
        });
        digita(codigo);
    }
    // The screen opened and a first sale of 10,00 closed in cash and recorded as a CF-e.
    void primeiraVenda(int &id)
    {
        abreTela();
        abreVenda("7891234567895");
        id = pedidoNaTela();
        ASSERT_GT(id, 0);
        fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "10", FicaAberto::Falha);
        ASSERT_EQ(gravado(id), "S|59|44|10");
    }
    int pedidoNaTela() const
    {
        return tela->pedidoAberto() ? m.norvik->CdsPedidos.FieldByName("ID").AsInteger() : 0;
    }
    // What a sale recorded, read on a connection of its own after the restart.
    QString gravado(int id)
    {
        return valor(QString("select confirmada, modelo, char_length(chave_nfe), valor_total from pedido where id = %1")
                         .arg(id));
    }
    QStringList estoque() { return linhas("select idproduto, quantidade from estoque order by idproduto"); }

    static inline QTemporaryDir *s_estado = nullptr;
    static inline QHash<QString, QString> s_env;
    static inline QString s_erro;

    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TFrmEmiCupom> tela;
    RelogioPasso relogio;
    QStringList paineis;
    bool m_parado = false;
};

// A sale recorded; the server killed with the next sale on the screen; an item and F4 while it is
// away are refused in Portuguese, at once, and write nothing; the server back, the same screen
// closes that sale and the counts are exact.
TEST_F(ServidorReiniciadoVenda, TheSaleOnTheScreenWhenTheServerDiesIsRecordedOnceItIsBack)
{
    int primeira = 0;
    ASSERT_NO_FATAL_FAILURE(primeiraVenda(primeira));
    EXPECT_FALSE(tela->pedidoAberto());

    abreVenda("0000000000002");
    const int segunda = pedidoNaTela();
    ASSERT_GT(segunda, 0);
    EXPECT_EQ(tela->EdtTotalCupom->text(), "5,50");
    const QString chamadas = chamada();
    mata();

    // An item while the server is away: refused on the panel, in Portuguese, at once.
    paineis.clear();
    dialogs.clear();
    const qint64 msItem = digita("7896005800027");
    std::printf("the item while the server was away held the screen %lld ms\n", static_cast<long long>(msItem));
    EXPECT_LT(msItem, 5000);
    QStringList vistos = paineis;
    for (const QString &t : dialogs.texts())
        vistos << t;
    ASSERT_EQ(vistos.size(), 1) << vistos.join(" / ").toStdString();
    EXPECT_TRUE(vistos.front().startsWith("O item não foi registrado: ")) << vistos.front().toStdString();
    EXPECT_TRUE(emPortugues(vistos.front())) << vistos.front().toStdString();
    EXPECT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(tela->EdtTotalCupom->text(), "5,50");

    // F4 while it is away: the sale cannot close now, it stays open; nothing reached the device.
    paineis.clear();
    dialogs.clear();
    QElapsedTimer t;
    t.start();
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    const qint64 msF4 = t.elapsed();
    reativaJanela(tela.get());
    std::printf("F4 while the server was away held the screen %lld ms\n", static_cast<long long>(msF4));
    EXPECT_LT(msF4, 5000);
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("A venda não pode ser fechada agora: ")) << dialogs.texts()[0].toStdString();
    EXPECT_TRUE(emPortugues(dialogs.texts()[0])) << dialogs.texts()[0].toStdString();
    EXPECT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(chamada(), chamadas);

    // Back: the same screen, nothing restarted, closes the sale with the one item it holds.
    volta();
    paineis.clear();
    dialogs.clear();
    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "5,50", FicaAberto::Falha);
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
    EXPECT_EQ(gravado(segunda), "S|59|44|5,5");
    EXPECT_EQ(linhas(QString("select idproduto, quantidade from pedido_itens where idpedido = %1").arg(segunda)),
              QStringList{"2|1"});
    EXPECT_EQ(valor("select count(*) from pedido"), "2");
    EXPECT_EQ(valor("select count(*) from pedido where confirmada = 'S'"), "2");
    EXPECT_EQ(linhas("select idpedido, valor from caixa_mov order by idpedido"),
              (QStringList{QString("%1|10").arg(primeira), QString("%1|5,5").arg(segunda)}));
    EXPECT_EQ(estoque(), (QStringList{"1|99", "2|99", "3|100"}));
    EXPECT_EQ(valor("select count(*) from movimento_est"), "2");
    EXPECT_EQ(valor("select count(*) from nfe_xml"), "2");
}

// The server dies while the consumer's identification is open: Esc still closes it and no sale
// opens. A code typed while the server is away opens no window and says why in Portuguese; once
// the server is back the next code opens the sale and F4 records it.
TEST_F(ServidorReiniciadoVenda, NoSaleOpensWhileTheServerIsAwayAndTheNextOneIsRecorded)
{
    int primeira = 0;
    ASSERT_NO_FATAL_FAILURE(primeiraVenda(primeira));

    bool fechou = false;
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(w->objectName(), "FrmIdenticaCliente");
        mata();
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Escape);
        fechou = !w->isVisible();
        if (!fechou)
            static_cast<QDialog *>(w)->done(QDialog::Rejected);
    });
    digita("7891234567895");
    ASSERT_TRUE(m_parado);
    EXPECT_TRUE(fechou) << "Esc left the identification open";
    EXPECT_FALSE(tela->pedidoAberto());

    // No window opens while the server is away: whatever would is recorded and closed.
    QStringList janelas;
    QTimer vigia;
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget(); w && w->isVisible()) {
            janelas << w->objectName();
            static_cast<QDialog *>(w)->done(QDialog::Rejected);
        }
    });
    vigia.start(10);
    paineis.clear();
    dialogs.clear();
    const qint64 ms = digita("7891234567895");
    vigia.stop();
    std::printf("the first code while the server was away held the screen %lld ms\n", static_cast<long long>(ms));
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(janelas, QStringList{});
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("A venda não pode ser aberta agora: ")) << dialogs.texts()[0].toStdString();
    EXPECT_TRUE(emPortugues(dialogs.texts()[0])) << dialogs.texts()[0].toStdString();
    EXPECT_FALSE(tela->pedidoAberto());
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");

    volta();
    paineis.clear();
    dialogs.clear();
    abreVenda("7896005800027");
    const int segunda = pedidoNaTela();
    ASSERT_GT(segunda, 0);
    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "2,25", FicaAberto::Falha);
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
    EXPECT_EQ(gravado(segunda), "S|59|44|2,25");
    // Nothing of the attempts made while the server was away.
    EXPECT_EQ(valor("select count(*) from pedido"), "2");
    EXPECT_EQ(linhas("select idpedido, valor from caixa_mov order by idpedido"),
              (QStringList{QString("%1|10").arg(primeira), QString("%1|2,25").arg(segunda)}));
    EXPECT_EQ(estoque(), (QStringList{"1|99", "2|100", "3|99"}));
    EXPECT_EQ(valor("select count(*) from movimento_est"), "2");
}

} // namespace
