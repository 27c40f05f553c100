// The main form: creation, the start timer's login, the sale-screen refusals and its keys.
#include "AppFixture.h"
#include "app/Inicializacao.h"
#include "platform/IniFile.h"

#include "platform/Paths.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest/qtestmouse.h>

using namespace formtest;

namespace {
void loginPorTeclas(QWidget *w, const QString &usuario, const QString &senha)
{
    digita(w, "EdtUsuario", usuario);
    digita(w, "EdtSenha", senha);   // to the company list
    enter(w);                       // to Confirmar
    QTest::keyClick(w->focusWidget(), Qt::Key_Return);
}

bool esperaTimer(TFrmPrincipalSat &f)
{
    return QTest::qWaitFor([&] { return !f.Timer1->isActive(); }, 5000);
}
} // namespace

TEST_F(AppTest, CreationWritesTheSettingsFileAndSelectsSatMode)
{
    ASSERT_FALSE(QFile::exists(TFuncoesPAF::ArquivoINI()));
    auto f = formSemTimer();
    EXPECT_TRUE(QFile::exists(TFuncoesPAF::ArquivoINI()));
    EXPECT_EQ(DmNorvik->PAFECF->gCaixa, "001");
    EXPECT_EQ(DmNorvik->PAFECF->gPortaECF, "003");
    EXPECT_TRUE(DmNorvik->PAFECF->gPathArqMenu.endsWith("Menu Fiscal/"));
    EXPECT_EQ(gModoDocumento, 2);
    EXPECT_EQ(gIDEmpresa, 1);
    EXPECT_EQ(f->windowTitle(), "Palmetra 16 - MÓDULO SAT");
    EXPECT_EQ(f->SpeedButton3->text(), "Registrar\n&suprimento");
    EXPECT_EQ(f->SpeedButton5->text(), "&Emitir Doc.\nFiscal");
    EXPECT_EQ(f->SpeedButton9->text(), "So&bre o Sistema");
    EXPECT_EQ(f->Timer1->interval(), 100);
    EXPECT_FALSE(f->ImgLogoMarca->isVisible());
}

// A document mode the program does not take is refused at the start, with what to write instead;
// the modes it takes are taken.
TEST_F(AppTest, ADocumentModeThatIsNotTakenIsRefusedAtTheStart)
{
    const struct
    {
        const char *valor;
        int modo;
        bool recusado;
    } casos[] = {{"0", 0, false}, {"1", 1, false}, {"2", 2, false}, {"", 2, false}, {"3", 2, true}, {"x", 2, true}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.valor);
        Inicializacao::reinicia();
        dlg->clear();
        IniFile(TFuncoesPAF::ArquivoINI()).WriteString("PAFECF", "MODODOCUMENTO", c.valor);
        auto f = formSemTimer();
        EXPECT_EQ(gModoDocumento, c.modo);
        EXPECT_EQ(Inicializacao::terminado(), c.recusado);
        if (c.recusado)
            EXPECT_FALSE(f->Timer1->isActive());   // no login after the refusal
        if (c.recusado) {
            ASSERT_EQ(dlg->count(), 1);
            EXPECT_EQ(dlg->last().kind, DlgKind::Error);
            EXPECT_TRUE(dlg->last().text.startsWith(QString("ArqVerifica.ini, seção [PAFECF]: MODODOCUMENTO=%1 não é "
                                                            "aceito.").arg(c.valor)))
                << dlg->last().text.toStdString();
            EXPECT_TRUE(dlg->last().text.contains("F1 da tela de venda"));
        } else {
            EXPECT_EQ(dlg->count(), 0);
        }
    }
    Inicializacao::reinicia();
    gModoDocumento = 2;
}

TEST_F(AppTest, StartTimerLogsInAndOpensTheSaleScreen)
{
    instalacao();
    abreCaixaDireto(0, 2, 0);
    TFrmPrincipalSat f;
    quandoModal([](QWidget *w) {
        EXPECT_EQ(w->objectName(), "FrmLoginUsuario");
        loginPorTeclas(w, "maria", "1234");
    });
    f.show();
    ASSERT_TRUE(esperaTimer(f));
    EXPECT_FALSE(Inicializacao::terminado());
    EXPECT_EQ(f.windowTitle(), "Emissor de Documento Fiscal - versão 16.0.1");
    EXPECT_EQ(f.painel(0), QDate::currentDate().toString("dd/MM/yyyy"));
    EXPECT_TRUE(f.painel(1).startsWith("IP: "));
    EXPECT_EQ(f.painel(2), "Maria da Silva");
    EXPECT_EQ(f.painel(3), "EMPRESA TESTE LTDA");
    EXPECT_EQ(f.painel(4), "Aplicativo para Emissão de Documento Fiscal - Versão: 16.0.0.1");   // the build's
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    EXPECT_EQ(paf.gOperador, "MARIA");
    EXPECT_EQ(paf.gIDOperador, 2);
    EXPECT_EQ(f.sIDPerfil, 20);   // the login keeps the user's profile
    EXPECT_EQ(paf.gNOME_APLICACAO, "PALMETRA");
    EXPECT_FALSE(paf.gMD5.isEmpty());
    EXPECT_TRUE(QFile::exists(Paths::besideProgram("ArqMD5.txt")));
    EXPECT_EQ(gIDEmpresa, 1);
    EXPECT_EQ(telaVendaAberta, 1);
    EXPECT_EQ(dlg->count(), 0);
}

// The program's pending CF-e check runs once, with the register's company loaded and before the
// login; an error in it is shown and the start goes on.
TEST_F(AppTest, StartTimerRunsThePendingCFeCheckBeforeTheLogin)
{
    instalacao();
    abreCaixaDireto(0, 2, 0);
    int chamadas = 0;
    int operador = -1;
    TFrmPrincipalSat::verificaPendentesSAT() = [&] {
        ++chamadas;
        operador = DmNorvik->PAFECF->gIDOperador;
        EXPECT_TRUE(DmNorvik->CdsEmpresa.Active() && !DmNorvik->CdsEmpresa.IsEmpty());
        throw Exception("SAT sem resposta");
    };
    TFrmPrincipalSat f;
    quandoModal([](QWidget *w) {
        EXPECT_EQ(w->objectName(), "FrmLoginUsuario");
        loginPorTeclas(w, "maria", "1234");
    });
    f.show();
    const bool disparou = esperaTimer(f);
    TFrmPrincipalSat::verificaPendentesSAT() = nullptr;
    ASSERT_TRUE(disparou);
    EXPECT_EQ(chamadas, 1);
    EXPECT_EQ(operador, 0);
    EXPECT_EQ(dlg->texts(), std::vector<QString>{"SAT sem resposta"});
    EXPECT_EQ(telaVendaAberta, 1);
}

TEST_F(AppTest, ThreeWrongPasswordsEndTheRun)
{
    instalacao();
    TFrmPrincipalSat f;
    quandoModal([](QWidget *w) {
        for (int i = 0; i < 3; ++i)
            loginPorTeclas(w, "MARIA", "errada");
    });
    f.show();
    ASSERT_TRUE(esperaTimer(f));
    EXPECT_TRUE(Inicializacao::terminado());
    EXPECT_EQ(dlg->count(), 3);
    EXPECT_EQ(telaVendaAberta, 0);
    EXPECT_TRUE(f.painel(2).isEmpty());
}

TEST_F(AppTest, ALoginToAMissingCompanyEndsTheRunAndNothingFollows)
{
    instalacao();
    abreCaixaDireto();
    TFrmPrincipalSat f;
    quandoModal([](QWidget *w) {
        auto *combo = filho<QComboBox>(w, "ComboEmpresa");
        combo->addItem("EMPRESA QUE SAIU", 99);
        combo->setCurrentIndex(combo->count() - 1);
        loginPorTeclas(w, "MARIA", "1234");
    });
    f.show();
    ASSERT_TRUE(esperaTimer(f));
    EXPECT_TRUE(Inicializacao::terminado());
    EXPECT_EQ(dlg->texts(), std::vector<QString>{"Não foi encontrado dados da configuração da empresa!"});
    EXPECT_EQ(telaVendaAberta, 0);
}

namespace {
struct CasoVendas {
    const char *nome;
    int diasCaixa;   // -1: none
    int idOperadorCaixa;
    int marcador;
    double saldo;
    double limite;
    std::vector<QString> mensagens;
    int abre;
};
} // namespace

TEST_F(AppTest, EverySaleScreenRefusalShowsItsText)
{
    const CasoVendas casos[] = {
        {"no open cash", -1, 2, 0, 0, 0, {"Não há caixa aberto para realização do procedimento!"}, 0},
        {"another operator", 0, 3, 0, 0, 0, {"Operador atual difere do operador do caixa aberto!"}, 0},
        // The way on is offered (declined here: the next test takes it).
        {"opened yesterday", 1, 2, 0, 0, 0,
         {"A Data do caixa aberto não conhecide com a data atual do sistema. Verfique!",
          "O caixa aberto em " + QDate::currentDate().addDays(-1).toString("dd/MM/yyyy")
              + " deve ser fechado antes das vendas de hoje. Fechar o caixa de "
              + QDate::currentDate().addDays(-1).toString("dd/MM/yyyy") + " agora?"},
         0},
        {"consult-only", 0, 2, 2, 0, 0, {"Sistema habilitado apenas para consultas!"}, 0},
        {"withdrawal due", 0, 2, 0, 150, 100, {"É necessário a realização de sangria no caixa!"}, 1},
        {"under the threshold", 0, 2, 0, 50, 100, {}, 1},
    };
    for (const CasoVendas &c : casos) {
        SCOPED_TRACE(c.nome);
        conn->ExecuteDirect("delete from caixa_mov");
        conn->ExecuteDirect("delete from caixa");
        auto f = formSemTimer();
        operador();
        if (c.diasCaixa >= 0)
            abreCaixaDireto(c.diasCaixa, c.idOperadorCaixa, c.saldo);
        DmNorvik->PAFECF->sControleECFAtivo = c.marcador;
        DmNorvik->PAFECF->gValorSangria = c.limite;
        dlg->clear();
        if (c.diasCaixa == 1)
            dlg->answerNo();
        telaVendaAberta = 0;
        QTest::mouseClick(f->SpeedButton5, Qt::LeftButton);
        EXPECT_EQ(dlg->texts(), c.mensagens);
        EXPECT_EQ(telaVendaAberta, c.abre);
    }
}

// A cash left open since yesterday (the counter went past midnight): after the refusal the
// operator is offered, by keys, to close yesterday's cash with its report and to open today's,
// and the sale screen opens on today's cash.
TEST_F(AppTest, ACashOpenedYesterdayIsClosedAndTodaysOpenedOnTheWayToTheSaleScreen)
{
    gImpressoraCupom = " ";
    auto f = formSemTimer();
    operador();
    abreCaixaDireto(1, 2, 0);
    conn->ExecuteDirect("update caixa set valor_abertura = 50");
    {
        CaixaDiario c(*conn);
        c.GravaMovimento(*c.VerificaCaixaAberto("001"), "SUPRIMENTO DE CAIXA", "C", 50);
    }
    dlg->clear();
    dlg->answerYes();   // close yesterday's
    dlg->answerYes();   // the closing's confirmation
    dlg->answerYes();   // open today's
    // Today's opening form comes once its question is answered.
    dlg->OnShow = [](const ScriptedDialogs::Shown &sh) {
        if (!sh.text.startsWith("Abrir o caixa de hoje"))
            return;
        quandoModal([](QWidget *abre) {
            EXPECT_EQ(abre->windowTitle(), "Abre caixa");
            QTest::keyClick(abre->focusWidget(), Qt::Key_Return);
            digita(abre, "DbValor", "30");
            QTest::keyClick(filho<QPushButton>(abre, "BtnConfirmar"), Qt::Key_Space);
        });
    };
    quandoModal([&](QWidget *lib) {
        quandoModal(
            [&](QWidget *fecha) {
                EXPECT_EQ(fecha->windowTitle(), "Fechamento de Caixa");
                digita(fecha, "DbDinheiro", "50");
                QTest::keyClick(filho<QPushButton>(fecha, "BtnConfirmar"), Qt::Key_Space);
            },
            lib);
        digita(lib, "EdtUsuario", "ADMIN");
        digita(lib, "EdtSenha", "segredo");
    });
    telaVendaAberta = 0;
    QTest::mouseClick(f->SpeedButton5, Qt::LeftButton);
    const QString ontem = QDate::currentDate().addDays(-1).toString("dd/MM/yyyy");
    EXPECT_EQ(dlg->texts(),
              (std::vector<QString>{"A Data do caixa aberto não conhecide com a data atual do sistema. Verfique!",
                                    "O caixa aberto em " + ontem + " deve ser fechado antes das vendas de hoje. "
                                    "Fechar o caixa de " + ontem + " agora?",
                                    "Fechamento do caixa 001\nFundo de troco: R$ 50,00\nVendas: nenhuma\nSuprimentos: "
                                    "R$ 0,00\nSangrias: R$ 0,00\nEsperado: R$ 50,00\nContado: R$ 50,00\nCaixa sem "
                                    "diferença",
                                    "Confirma o fechamento do caixa aberto para MARIA",
                                    "Abrir o caixa de hoje (" + QDate::currentDate().toString("dd/MM/yyyy") + ") agora?",
                                    // today's float is above the threshold of 0
                                    "É necessário a realização de sangria no caixa!"}));
    EXPECT_EQ(linhas("select fechado, cast(data_abertura as date), valor_abertura from caixa order by id"),
              (QStringList{"S|" + QDate::currentDate().addDays(-1).toString(Qt::ISODate) + "|50.00",
                           "N|" + QDate::currentDate().toString(Qt::ISODate) + "|30.00"}));
    dlg->OnShow = nullptr;
    EXPECT_EQ(telaVendaAberta, 1);
    EXPECT_EQ(f->painel(0), QDate::currentDate().toString("dd/MM/yyyy"));
}

TEST_F(AppTest, SaleScreenNeedsTheCashRowsOfTheOpeningDay)
{
    // The register's open cash belongs to another company: its rows of the opening day are not
    // among the current company's, so the sale screen does not open, and nothing is said.
    auto f = formSemTimer();
    operador();
    abreCaixaDireto();
    conn->ExecuteDirect("insert into empresa (id, razao_social, uf) values (2, 'FILIAL LTDA', 'SP')");
    conn->ExecuteDirect("update caixa set idempresa = 2");
    dlg->clear();
    telaVendaAberta = 0;
    QTest::mouseClick(f->SpeedButton5, Qt::LeftButton);
    EXPECT_EQ(dlg->count(), 0);
    EXPECT_EQ(telaVendaAberta, 0);
}

TEST_F(AppTest, MainFormKeysAndAboutBox)
{
    auto f = formSemTimer();
    ASSERT_TRUE(ativa(f.get()));
    quandoModal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Palmetra 16 Verdance");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QTest::mouseClick(f->SpeedButton9, Qt::LeftButton);
    EXPECT_FALSE(Inicializacao::terminado());
    ASSERT_TRUE(ativa(f.get()));
    QTest::keyClick(f->SpeedButton1, Qt::Key_F10);
    EXPECT_TRUE(Inicializacao::terminado());
}

// The road from a closed cash to the sale screen by keys only: every button's key, Tab through
// the buttons with the focus drawn, Enter on the focused one, and each menu entry naming its key.
TEST_F(AppTest, EveryMainFormCommandHasItsKeyAndTabWalksTheButtons)
{
    auto f = formSemTimer();
    operador();
    ASSERT_TRUE(ativa(f.get()));
    const QList<QToolButton *> botoes = {f->SpeedButton1, f->SpeedButton2, f->SpeedButton3, f->SpeedButton4,
                                         f->SpeedButton5, f->SpeedButton9, f->SpeedButton10};
    // Each button shows its key, and no key is bound twice.
    QSet<QString> teclas;
    for (QToolButton *b : botoes) {
        SCOPED_TRACE(b->objectName().toStdString());
        QString tecla = QKeySequence::mnemonic(b->text()).toString();
        if (tecla.isEmpty() && b->text().contains("(F10)"))
            tecla = "F10";
        EXPECT_FALSE(tecla.isEmpty()) << b->text().toStdString();
        EXPECT_FALSE(teclas.contains(tecla)) << tecla.toStdString();
        teclas << tecla;
        EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
    }
    EXPECT_TRUE(teclas.contains("Alt+A") && teclas.contains("Alt+E")) << QStringList(teclas.values()).join(' ').toStdString();
    for (QAction *a : f->findChild<QMenu *>("MenuSat")->actions()) {
        SCOPED_TRACE(a->objectName().toStdString());
        const QString mostrada = a->text().section('\t', 1);
        EXPECT_TRUE(teclas.contains(mostrada)) << a->text().toStdString();
    }

    // Alt+A: the opening form, its only employee chosen, the float typed, Enter to the end.
    quandoModal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Abre caixa");
        EXPECT_EQ(filho<QComboBox>(w, "ComboFuncionario")->currentText(), "JOAO CAIXA");
        enter(w);   // to the value
        QTest::keyClicks(w->focusWidget(), "50");
        enter(w);   // to Confirmar
        EXPECT_EQ(w->focusWidget()->objectName(), "BtnConfirmar");
        enter(w);
    });
    // A button's key presses it a moment later, as a click does.
    QTest::keyClick(f->SpeedButton1, Qt::Key_A, Qt::AltModifier);
    QTest::qWaitFor([&] { return linhas("select count(*) from caixa") == QStringList{"1"}; }, 3000);
    EXPECT_EQ(linhas("select valor_abertura, fechado from caixa"), QStringList{"50.00|N"});
    ASSERT_TRUE(ativa(f.get()));

    // Alt+S and Alt+G ask their amount; Alt+F asks the release; Alt+E opens the sale screen.
    dlg->cancelInput();
    QTest::keyClick(f->SpeedButton1, Qt::Key_S, Qt::AltModifier);
    QTest::qWaitFor([&] { return dlg->count() == 1; }, 3000);
    dlg->cancelInput();
    QTest::keyClick(f->SpeedButton1, Qt::Key_G, Qt::AltModifier);
    QTest::qWaitFor([&] { return dlg->count() == 2; }, 3000);
    std::vector<QString> perguntas;
    for (const auto &s : dlg->shown())
        perguntas.push_back(s.caption);
    EXPECT_EQ(perguntas, (std::vector<QString>{"Suprimento de Caixa", "Sangria de Caixa"}));
    bool liberacao = false;
    quandoModal([&](QWidget *w) {
        liberacao = true;
        EXPECT_EQ(w->windowTitle(), "Liberação");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QTest::keyClick(f->SpeedButton1, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return liberacao && !QApplication::activeModalWidget(); }, 3000));
    ASSERT_TRUE(ativa(f.get()));
    DmNorvik->PAFECF->gValorSangria = 1000;
    QTest::keyClick(f->SpeedButton1, Qt::Key_E, Qt::AltModifier);
    QTest::qWaitFor([&] { return telaVendaAberta == 1; }, 3000);
    EXPECT_EQ(telaVendaAberta, 1);

    // Tab walks the seven buttons in their order and comes back; the focused one is drawn apart.
    f->SpeedButton1->setFocus();
    const QImage semFoco = f->SpeedButton2->grab().toImage();
    for (int i = 1; i <= botoes.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), botoes[i % botoes.size()]) << i;
    }
    f->SpeedButton2->setFocus();
    EXPECT_NE(f->SpeedButton2->grab().toImage(), semFoco);
    // Enter presses the focused button.
    f->SpeedButton5->setFocus();
    QTest::keyClick(f->SpeedButton5, Qt::Key_Return);
    QTest::qWaitFor([&] { return telaVendaAberta == 2; }, 3000);
    EXPECT_EQ(telaVendaAberta, 2);
}
