// A fresh installation as the set-up tool leaves it, run through the program's own start-up and
// driven by keys only: login, cash opened with a float, the sale screen, three entries (a bar
// code, a quantity prefix, a wrong code), F4 and cash with change; the CF-e comes from the SAT
// emulator named in the configuration and the receipt lands in the simulated printer's file.
#include "TelaVendaTeclado.h"
#include "VendaSATFixture.h"

#include "app/FrmPrincipalSat.h"
#include "app/Inicializacao.h"
#include "data/FbConnection.h"
#include "data/Instalacao.h"
#include "platform/Log.h"
#include "sale/FrmEmiCupom.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest/qtestsystem.h>

using namespace telavenda;

namespace {

// Steps still waiting for a window stop once the test is over.
bool g_ativo = false;

// Waits (with the event loop running) until nothing modal is up but `w`.
bool esperaSomente(QWidget *w, int ms = 10000)
{
    return QTest::qWaitFor([&] { return QApplication::activeModalWidget() == w || (!w && !QApplication::activeModalWidget()); }, ms);
}

// The next modal window (other than `anterior`); the start-up under a loaded machine may take a
// while, so the wait is longer than the screen tests'.
void proximoModal(std::function<void(QWidget *)> step, QWidget *anterior = nullptr)
{
    auto tempo = std::make_shared<QElapsedTimer>();
    tempo->start();
    auto tenta = std::make_shared<std::function<void()>>();
    *tenta = [=] {
        if (!g_ativo)
            return;
        QWidget *w = QApplication::activeModalWidget();
        if (w && w != anterior && w->isVisible()) {
            w->activateWindow();
            QApplication::setActiveWindow(w);
            step(w);
            return;
        }
        if (tempo->elapsed() > 60000) {
            ADD_FAILURE() << "no modal window opened";
            return;
        }
        QTimer::singleShot(20, *tenta);
    };
    QTimer::singleShot(0, *tenta);
}

// The red banner of a refusal, if one comes within 3 s, closed by Esc.
void fechaFaixa()
{
    auto tempo = std::make_shared<QElapsedTimer>();
    tempo->start();
    auto tenta = std::make_shared<std::function<void()>>();
    *tenta = [=] {
        if (!g_ativo || tempo->elapsed() > 3000)
            return;
        QWidget *w = QApplication::activeModalWidget();
        if (w && w->objectName() == QLatin1String("FrmMensageemProd")) {
            QTest::keyClick(w, Qt::Key_Escape);
            return;
        }
        QTimer::singleShot(20, *tenta);
    };
    QTimer::singleShot(0, *tenta);
}

void teclaAtiva(QWidget *janela, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    janela->activateWindow();
    QApplication::setActiveWindow(janela);
    QWidget *f = QApplication::focusWidget() && QApplication::focusWidget()->window() == janela
                     ? QApplication::focusWidget()
                     : janela;
    QTest::keyClick(f, k, m);
}

} // namespace

TEST(InstalacaoNova, TheFirstSaleByKeysEndsWithAnAuthorisedCFeAndItsReceipt)
{
    const QString emulador = vendasat::caminhoEmulador();
    if (emulador.isEmpty())
        GTEST_SKIP() << "libsatemu.so not built (target satemu in testing/satemu)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    ResetLibraryState(true);
    const ResultadoInstalacao inst = CriaInstalacao(bin, testdb::sourceSchemaDir(), QStringLiteral("adm-1234"),
                                                    QStringLiteral("senha-banco"), QString(), emulador);

    g_ativo = true;
    ScriptedDialogs dlg;
    dlg.allowLeftovers();
    // The program's own hooks (as app/main sets them), put back afterwards.
    const std::function<void()> telaAntes = TFrmPrincipalSat::abreTelaVenda();
    const std::function<void()> pendentesAntes = TFrmPrincipalSat::verificaPendentesSAT();
    TFrmPrincipalSat::abreTelaVenda() = [] {
        TFrmEmiCupom tela(Inicializacao::formPrincipal());
        InstalaSATNaTelaVenda(tela);
        tela.exec();
    };
    TFrmPrincipalSat::verificaPendentesSAT() = [] { VerificaPendentesSATInicio(); };

    QString chaveVista, trocoNaTela;
    // Whatever happens, the run ends.
    QTimer limite;
    limite.setSingleShot(true);
    QObject::connect(&limite, &QTimer::timeout, [] {
        ADD_FAILURE() << "the road did not finish in time";
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
        Inicializacao::solicitaTermino();
    });
    limite.start(180000);
    proximoModal([&](QWidget *login) {
        EXPECT_EQ(login->objectName(), "FrmLoginUsuario");
        auto digitaEm = [&](const char *nome, const QString &t) {
            auto *e = filho<QLineEdit>(login, nome);
            e->setFocus();
            QTest::keyClicks(e, t);
            QTest::keyClick(e, Qt::Key_Return);
        };
        digitaEm("EdtUsuario", QStringLiteral("ADMIN"));
        digitaEm("EdtSenha", QStringLiteral("adm-1234"));   // to the company list
        QTest::keyClick(login->focusWidget(), Qt::Key_Return);   // to Confirmar
        QTest::keyClick(login->focusWidget(), Qt::Key_Return);
    });
    // The main window once the start timer has logged the operator in.
    QTimer espera;
    espera.setInterval(50);
    QObject::connect(&espera, &QTimer::timeout, [&] {
        TFrmPrincipalSat *principal = Inicializacao::formPrincipal();
        if (!principal || principal->painel(2).isEmpty() || QApplication::activeModalWidget())
            return;
        espera.stop();
        [&] {
            TFrmPrincipalSat *p = Inicializacao::formPrincipal();
            ASSERT_TRUE(p);
            EXPECT_NE(std::find(dlg.texts().begin(), dlg.texts().end(),
                                QStringLiteral("Não há caixa aberto para realização do procedimento!")),
                      dlg.texts().end());

            // Alt+A: the cash with a float of 50,00 (its only employee already chosen).
            // (A button's key presses it a moment later, as a click does: each step says when it ran.)
            bool caixaAberto = false, telaFechada = false;
            proximoModal([&](QWidget *f) {
                caixaAberto = true;
                EXPECT_EQ(f->windowTitle(), "Abre caixa");
                EXPECT_EQ(filho<QComboBox>(f, "ComboFuncionario")->currentText(), "OPERADOR");
                QTest::keyClick(f->focusWidget(), Qt::Key_Return);   // to the value
                QTest::keyClicks(f->focusWidget(), "50");
                QTest::keyClick(f->focusWidget(), Qt::Key_Return);   // to Confirmar
                QTest::keyClick(f->focusWidget(), Qt::Key_Return);
            });
            teclaAtiva(p, Qt::Key_A, Qt::AltModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return caixaAberto && !QApplication::activeModalWidget(); }, 30000));

            // Alt+E: the sale screen.
            proximoModal([&](QWidget *w) {
                auto *tela = qobject_cast<TFrmEmiCupom *>(w);
                ASSERT_TRUE(tela);
                EXPECT_TRUE(QTest::qWaitFor([&] { return tela->Panels[4]->text() == "SAT Inicializado"; }, 10000))
                    << tela->Panels[4]->text().toStdString();
                auto registra = [&](const QString &codigo, int linhasMemo) {
                    tela->EdtProduto->setFocus();
                    QTest::keyClicks(tela->EdtProduto, codigo);
                    QTest::keyClick(tela->EdtProduto, Qt::Key_Return);
                    EXPECT_TRUE(QTest::qWaitFor(
                        [&] { return tela->Memo->document()->blockCount() >= linhasMemo && QApplication::activeModalWidget() == tela; },
                        10000))
                        << codigo.toStdString() << ": " << tela->Memo->toPlainText().toStdString();
                };
                // The first item opens the consumer identification: F2 goes on without one.
                proximoModal([](QWidget *c) {
                    EXPECT_EQ(c->objectName(), "FrmIdenticaCliente");
                    QTest::keyClick(c->focusWidget() ? c->focusWidget() : c, Qt::Key_F2);
                }, tela);
                registra(QStringLiteral("7891000100103"), 2);
                registra(QStringLiteral("3X7891000100110"), 4);
                // A wrong code is refused: its banner, when it waits for the operator, goes with Esc.
                fechaFaixa();
                tela->EdtProduto->setFocus();
                QTest::keyClicks(tela->EdtProduto, QStringLiteral("7890000000001"));
                QTest::keyClick(tela->EdtProduto, Qt::Key_Return);
                QTest::qWait(3000);
                ASSERT_TRUE(esperaSomente(tela));
                registra(QStringLiteral("7891000100127"), 6);
                EXPECT_EQ(tela->Memo->document()->blockCount(), 6) << tela->Memo->toPlainText().toStdString();

                // F4, F1 (cash) 100,00: 22,90 + 3 x 8,49 + 4,99 = 53,36, change 46,64.
                proximoModal([](QWidget *f) {
                    EXPECT_EQ(f->objectName(), "FrmFecharCupom");
                    proximoModal([](QWidget *v) {
                        auto *e = filho<QLineEdit>(v, "DBEdit1");
                        e->setFocus();
                        e->selectAll();   // the amount still to pay comes typed in
                        QTest::keyClicks(e, "100");
                        QTest::keyClick(e, Qt::Key_Return);
                        QTest::keyClick(v->focusWidget() ? v->focusWidget() : v, Qt::Key_Return);
                    }, f);
                    pressiona(f, Qt::Key_F1);
                }, tela);
                // The banner took the window's activation: F4 is a key of the screen's window.
                tela->activateWindow();
                QApplication::setActiveWindow(tela);
                QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !tela->pedidoAberto() && QApplication::activeModalWidget() == tela; }, 20000));
                chaveVista = DmVuRi ? DmVuRi->VURiSAT1.CFe().infCFe.ID : QString();
                // The change, readable once the closing form is gone.
                trocoNaTela = tela->LbTroco->text();
                // Esc leaves the idle screen after its question.
                dlg.answerYes();
                tela->activateWindow();
                QApplication::setActiveWindow(tela);
                QTest::keyClick(tela->EdtProduto, Qt::Key_Escape);
                telaFechada = true;
            });
            teclaAtiva(p, Qt::Key_E, Qt::AltModifier);
            ASSERT_TRUE(QTest::qWaitFor([&] { return telaFechada && !QApplication::activeModalWidget(); }, 120000));
            teclaAtiva(p, Qt::Key_F10);
        }();
    });
    espera.start();
    QDir().mkpath(dir.filePath(QStringLiteral("trava")));
    const int rc = Inicializacao::executa(dir.filePath(QStringLiteral("trava")));
    g_ativo = false;
    limite.stop();
    TFrmPrincipalSat::abreTelaVenda() = telaAntes;
    TFrmPrincipalSat::verificaPendentesSAT() = pendentesAntes;
    Log::configura(QString());
    ResetLibraryState(true);
    Paths::setProgramDir(QString());
    EXPECT_EQ(rc, 0);

    for (const QString &t : dlg.texts())
        EXPECT_FALSE(t.contains("Erro") || t.contains("erro")) << t.toStdString();
    QStringList mostrados;
    for (const QString &t : dlg.texts())
        mostrados << t;
    SCOPED_TRACE(("boxes shown: " + mostrados.join(" / ")).toStdString());

    // What the sale left in the database.
    FbConnection c;
    c.Database = inst.database;
    c.Password = QStringLiteral("senha-banco");
    c.Open();
    auto linhas = [&](const QString &sql) {
        SqlQuery q(&c);
        q.setSQL(sql);
        q.Open();
        QStringList out;
        for (; !q.Eof(); q.Next()) {
            QStringList cols;
            for (Field *f : q.Fields())
                cols << (f->IsNull() ? QString() : f->AsString().trimmed());
            out << cols.join(QLatin1Char('|'));
        }
        return out;
    };
    const QStringList pedido = linhas(QStringLiteral(
        "select confirmada, modelo, chave_nfe, valor_total, valor_troco, numerosessao from pedido"));
    ASSERT_EQ(pedido.size(), 1);
    const QStringList p = pedido[0].split(QLatin1Char('|'));
    EXPECT_EQ(p[0], "S");
    EXPECT_EQ(p[1], "59");
    ASSERT_EQ(p[2].size(), 44) << pedido[0].toStdString();
    EXPECT_EQ(p[2], chaveVista);
    EXPECT_EQ(p[3], "53,36");
    EXPECT_EQ(p[4], "46,64");
    EXPECT_NE(p[5], "");
    EXPECT_EQ(trocoNaTela, "Valor do troco: R$46,64");
    // The device's answer: the CF-e it returned, kept under its key.
    const QStringList xml = linhas(QStringLiteral("select chave_nfe from nfe_xml"));
    EXPECT_EQ(xml, QStringList{p[2]});
    // One tax story: the company in the normal regime, its products taxed by CST at 18 % with
    // PIS/COFINS 01, and the CF-e says so.
    const QStringList resposta = linhas(QStringLiteral("select arquivo_xml from nfe_xml")).value(0).split(QLatin1Char('|'));
    ASSERT_GT(resposta.size(), 6);
    const QByteArray cfe = QByteArray::fromBase64(resposta[6].toLatin1());
    EXPECT_TRUE(cfe.contains("<cRegTrib>3</cRegTrib>")) << cfe.constData();
    EXPECT_TRUE(cfe.contains("<ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS>")) << cfe.constData();
    EXPECT_TRUE(cfe.contains("<PISAliq><CST>01</CST>"));
    EXPECT_TRUE(cfe.contains("<COFINSAliq><CST>01</CST>"));
    EXPECT_FALSE(cfe.contains("CSOSN"));
    EXPECT_FALSE(cfe.contains("PISSN"));
    // Stock: one, three and one out of 100.
    EXPECT_EQ(linhas(QStringLiteral("select p.ean13, e.quantidade from estoque e join produtos p on p.id = e.idproduto "
                                    "order by p.ean13")),
              (QStringList{"7891000100103|99", "7891000100110|97", "7891000100127|99", "7891000100134|100",
                           "7891000100141|100"}));
    // The cash: the float and the sale (what was paid less the change).
    EXPECT_EQ(linhas(QStringLiteral("select historico, dc, valor from caixa_mov order by id")),
              (QStringList{"SUPRIMENTO DE CAIXA|C|50", "EMISSAO DE CUPOM FISCAL No: " + p[2].mid(31, 6) + "|C|53,36"}));
    const QString idPedido = linhas(QStringLiteral("select id from pedido")).value(0);
    c.Close();

    // The receipt, readable, in the simulated printer's file: the total and the key.
    QFile roll(bin + QStringLiteral("/Impressora/cupom.txt"));
    ASSERT_TRUE(roll.open(QIODevice::ReadOnly));
    EXPECT_FALSE(roll.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QString recibo = QString::fromUtf8(roll.readAll());
    EXPECT_TRUE(recibo.contains("53,36")) << recibo.toStdString();
    QString semBrancos = recibo;
    semBrancos.remove(QLatin1Char(' '));
    EXPECT_TRUE(semBrancos.contains(p[2].mid(3))) << recibo.toStdString();
    EXPECT_FALSE(recibo.contains(QChar(27)));
    EXPECT_FALSE(recibo.contains("Simples Nacional"));
    // The float's voucher, before the sale's receipt.
    EXPECT_TRUE(recibo.contains("SUPRIMENTO DE CAIXA")) << recibo.toStdString();
    EXPECT_TRUE(recibo.contains("VALOR: 50,00\n"));
    EXPECT_LT(recibo.indexOf("SUPRIMENTO DE CAIXA"), recibo.indexOf("53,36"));

    // The support log: the device calls with the activation code masked, the refused code.
    QFile log(bin + QStringLiteral("/palmetra.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const QString texto = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(texto.contains("- Comando: EnviarDadosVenda( [XML de ")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("|06000|")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("AVISO [Venda] Produto não cadastrado!")) << texto.toStdString();
    EXPECT_FALSE(texto.contains("12345678"));
    // The money of the day: the opening with its float, the sale with its payment and change.
    EXPECT_TRUE(texto.contains("[Caixa] Abertura do caixa 001 por ADMIN, fundo de troco R$ 50,00")) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QString("[Venda] Pedido %1, CF-e %2: total R$ 53,36; pagamentos: Dinheiro R$ 100,00; "
                                       "troco R$ 46,64; operador ADMIN, caixa 001")
                                   .arg(idPedido, p[2].mid(31, 6))))
        << texto.toStdString();
    EXPECT_FALSE(texto.contains("adm-1234"));
    EXPECT_FALSE(texto.contains("<CFe"));
}
