// The fiscal menu by keys: its enabling table in each document mode and consult-only state,
// Ctrl+Alt+M of the main window, and "Vendas do Período" writing a signed EFD file.
#include "AppFixture.h"

#include "app/FrmMenuFiscal.h"
#include "app/MenuFiscalAtalho.h"
#include "testing/EfdChecker.h"
#include "testing/MesDeVendas.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QDateEdit>
#include <QMap>
#include <QPushButton>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>

using namespace formtest;

namespace {

const QStringList kTodos = {"BtnLeituraX",   "BtnReducaoZ",   "BtnLMF",       "BtnArqMF",      "BtnArquivo",   "BtnArq1704",
                            "BtnIdentifica", "BtnVendas",    "BtnTabIndTec",  "BtnParamentros", "BtnMovimento",
                            "BtnTransfMesa", "BtnEncerrantes", "BtnAbastecPend", "BtnEspelho",  "BtnFiscoRedZ",
                            "BtnFiscoEst",   "BtnVendasIdent", "BtnEncerrar"};

QStringList desabilitados(QWidget *menu)
{
    QStringList r;
    for (const QString &n : kTodos) {
        auto *b = menu->findChild<QPushButton *>(n);
        EXPECT_NE(b, nullptr) << n.toStdString();
        if (b && !b->isEnabled())
            r << n;
    }
    return r;
}

class MenuFiscal : public AppTest
{
protected:
    QByteArray vendasDoPeriodo(const QString &resposta, QString &nome,
                               const std::function<void(QWidget *)> &dados = {}, bool gera = true);
    bool preparado = false;
};

} // namespace

TEST_F(MenuFiscal, EachEntryIsEnabledAsTheTableSaysForTheModeAndState)
{
    operador();
    const QStringList estado1 = {"BtnLeituraX",   "BtnReducaoZ",   "BtnLMF",        "BtnIdentifica", "BtnParamentros",
                                 "BtnTransfMesa", "BtnEncerrantes", "BtnAbastecPend"};
    const QStringList estado2 = {"BtnIdentifica", "BtnParamentros", "BtnTransfMesa", "BtnEncerrantes",
                                 "BtnAbastecPend"};
    // Without a fiscal printer its memory and MFD files are off too.
    const QStringList semEcf = {"BtnLeituraX",   "BtnReducaoZ",   "BtnLMF",        "BtnArqMF",       "BtnArquivo",
                                "BtnArq1704",    "BtnIdentifica", "BtnParamentros", "BtnTransfMesa",
                                "BtnEncerrantes", "BtnAbastecPend", "BtnEspelho"};
    struct Caso
    {
        int modo, controle;
        QStringList esperado;
    } casos[] = {
        {0, 0, {}}, {0, 1, estado1}, {0, 2, estado2},
        // Without a fiscal printer the menu opens as state 1, the consult-only state untouched.
        {1, 0, semEcf}, {2, 0, semEcf}, {3, 0, semEcf},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(QStringLiteral("modo %1, estado %2").arg(c.modo).arg(c.controle).toStdString());
        gModoDocumento = c.modo;
        DmNorvik->PAFECF->sControleECFAtivo = c.controle;
        QStringList visto;
        quandoModal([&](QWidget *w) {
            visto = desabilitados(w);
            QTest::mouseClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::LeftButton);
        });
        AbreMenuFiscal();
        EXPECT_EQ(visto, c.esperado);
        if (c.modo == 0)
            EXPECT_EQ(TFrmMenuFiscal::BotoesDesabilitados(c.controle), c.esperado);
        EXPECT_EQ(DmNorvik->PAFECF->sControleECFAtivo, c.controle);
    }
}

TEST_F(MenuFiscal, CtrlAltMOpensTheMenuFromTheMainWindow)
{
    operador();
    gModoDocumento = 2;
    auto f = formSemTimer();
    f->show();
    ASSERT_TRUE(ativa(f.get()));
    QString aberto;
    quandoModal([&](QWidget *w) {
        aberto = w->windowTitle();
        QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
    });
    QTest::keyClick(f.get(), Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(aberto, "Menu Fiscal");
    // The SAT road keeps selling.
    EXPECT_EQ(DmNorvik->PAFECF->sControleECFAtivo, 0);
}

// "Vendas do Período" by keys over the month of the fixture; the file's name and text. The SPED
// form gets its activity, then whatever `dados` does to it.
QByteArray MenuFiscal::vendasDoPeriodo(const QString &resposta, QString &nome,
                                       const std::function<void(QWidget *)> &dados, bool gera)
{
    if (!preparado) {
        instalacao();
        DmNorvik->PAFECF->LeArquivoINI();
        operador();
        gModoDocumento = 2;
        mesdevendas::empresa(*conn, false);
        mesdevendas::movimento(*conn);
        conn->ExecuteDirect(QStringLiteral("update dados_tecnicos set nr_laudo_tecnico = '77'"));
        preparado = true;
    }
    nome.clear();
    TFrmMenuFiscal::relogio() = [] { return QDateTime(QDate(2016, 4, 5), QTime(14, 5, 9)); };
    quandoModal([&](QWidget *w) {
        auto *menu = static_cast<TFrmMenuFiscal *>(w);
        filho<QDateEdit>(w, "Datai")->setDate(QDate(2016, 3, 1));
        filho<QDateEdit>(w, "Dataf")->setDate(QDate(2016, 3, 31));
        dlg->input(resposta);
        if (resposta.trimmed().toUpper() == QLatin1String("E"))
            quandoModal(
                [&](QWidget *d) {
                    filho<QComboBox>(d, "CbxAtividade")->setCurrentIndex(1);
                    auto *codRec = filho<QLineEdit>(d, "EdtCodRec");
                    codRec->clear();
                    QTest::keyClicks(codRec, QStringLiteral("046-2"));
                    if (dados)
                        dados(d);
                    QTest::keyClick(filho<QPushButton>(d, "BtnOk"), Qt::Key_Space);
                },
                w);
        // Its Alt letter, from wherever the focus is (offscreen, the window is made the active one).
        EXPECT_TRUE(ativa(w));
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_V, Qt::AltModifier);
        // A mnemonic presses the button as a click does, which ends a moment later.
        EXPECT_EQ(QTest::qWaitFor([&] { return !menu->NomeArquivo.isEmpty(); }, gera ? 3000 : 300), gera);
        nome = menu->NomeArquivo;
        QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
    });
    AbreMenuFiscal();
    TFrmMenuFiscal::relogio() = nullptr;
    if (!gera)
        return {};
    EXPECT_FALSE(nome.isEmpty());
    EXPECT_TRUE(nome.endsWith(QStringLiteral("/7701032016140509.TXT"))) << nome.toStdString();
    // The question, then the completion message.
    EXPECT_GE(dlg->count(), 2);
    if (dlg->count() >= 2) {
        EXPECT_EQ(dlg->texts().at(0), "S - Sintegra / E - SPED EFD");
        EXPECT_EQ(dlg->texts().at(1), QStringLiteral("Arquios gerados em: ") + nome);
    }
    QFile f(nome);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray b = f.readAll();
    // The EAD line closes the file; looked up at a line start (the signature's hex digits may hold
    // "EAD" too).
    const int ead = int(b.lastIndexOf("\nEAD"));
    EXPECT_GT(ead, 0);
    b.truncate(ead + 1);
    return b;
}

TEST_F(MenuFiscal, PeriodSalesByKeysWritesTheMonthsEfdFile)
{
    QString nome;
    const QByteArray b = vendasDoPeriodo(QStringLiteral(" e "), nome);
    const auto problemas = EfdChecker::confere(b);
    EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
    QMap<QString, QStringList> reg;
    for (const QString &l : QString::fromLatin1(b).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        reg[l.section(QLatin1Char('|'), 1, 1)] << l;
    const auto soma = [&](const char *r, int campo) {
        double t = 0;
        for (const QString &l : reg.value(QLatin1String(r)))
            t += l.section(QLatin1Char('|'), campo, campo).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        return t;
    };
    // The month as written: 4 NF-e, 2 NFC-e and 3 purchases; 31 Z of ECF001 (4 totalisers each)
    // and 10 of ECF002 (one); three coupons a day on ECF001 (four items: 18 %, 7 %, exempt, fuel)
    // and one every third day on ECF002; 10 CF-e; 4 hand notes.
    EXPECT_EQ(reg.value("C100").size(), 9);
    EXPECT_EQ(reg.value("C400").size(), 2);
    EXPECT_EQ(reg.value("C405").size(), 41);
    EXPECT_EQ(reg.value("C420").size(), 134);
    EXPECT_EQ(reg.value("C460").size(), 104);   // and the coupon cancelled on the printer, by its number
    EXPECT_EQ(reg.value("C470").size(), 134);
    EXPECT_EQ(reg.value("C800").size(), 10);
    EXPECT_EQ(reg.value("C350").size(), 4);
    // Gross sales 31 × 78,00 + 10 × 15,00: every coupon item is declared, so the items and the
    // analytic lines add up to the coupons and to the Z.
    EXPECT_NEAR(soma("C405", 7), 2568.00, 0.005);
    EXPECT_NEAR(soma("C460", 6), 2568.00, 0.005);
    EXPECT_NEAR(soma("C470", 6), 2568.00, 0.005);
    EXPECT_NEAR(soma("C490", 5), 2568.00, 0.005);
    EXPECT_NEAR(soma("C100", 12), 4 * 130 + 2 * 20 + 15000 + 600 + 200, 0.005);
    // Debits: NF-e 4 × 18,00, NFC-e 2 × 3,60, CF-e 10 × 1,46, coupons 31 × 2,36 + 10 × 2,70,
    // hand notes 4 × 0,90; credits: the taxed purchase's 108,00.
    ASSERT_EQ(reg.value("E110").size(), 1);
    EXPECT_NEAR(soma("E110", 2), 197.56, 0.005);
    EXPECT_NEAR(soma("E110", 6), 108.00, 0.005);
    // 89,56 to pay under the revenue code typed in the SPED form, due on the period's last day.
    EXPECT_EQ(reg.value("E116"), QStringList{QStringLiteral("|E116|000|89,56|31032016|046-2|||||032016|")});
}

// A month with ICMS to pay and no revenue code in the SPED form: the operator is told what to give
// and where, and no file is named.
TEST_F(MenuFiscal, ICMSToPayWithoutTheRevenueCodeWritesNoFile)
{
    QString nome;
    vendasDoPeriodo(QStringLiteral("E"), nome, [](QWidget *d) { filho<QLineEdit>(d, "EdtCodRec")->clear(); }, false);
    EXPECT_TRUE(nome.isEmpty());
    ASSERT_EQ(dlg->count(), 2);
    EXPECT_EQ(dlg->texts().at(1),
              QStringLiteral("O arquivo do SPED não foi gerado: o período tem R$ 89,56 de ICMS a recolher, e o registro "
                             "E116 pede o código de receita do estado. Informe-o em \"Código de receita do ICMS\" nos "
                             "dados do arquivo do SPED ([SPED] CODREC do config.ini)."));
}

// The SPED form offers every version up to 020 after "A vigente no período"; a version the
// period does not take is refused with its reason before any file; the stock of the last day is
// declared as an inventory only when the form is ticked for it.
TEST_F(MenuFiscal, TheSpedFormRefusesAVersionThePeriodDoesNotTakeAndAsksForTheInventory)
{
    QString nome;
    vendasDoPeriodo(QStringLiteral("E"), nome,
                    [](QWidget *d) {
                        auto *v = filho<QComboBox>(d, "CbxVersao");
                        EXPECT_EQ(v->count(), 21);
                        EXPECT_EQ(v->itemText(0), "A vigente no período");
                        EXPECT_EQ(v->itemText(20), "020");
                        v->setCurrentIndex(v->findText(QStringLiteral("011")));
                    },
                    false);
    EXPECT_TRUE(nome.isEmpty());
    // March 2016 is layout 010's.
    ASSERT_EQ(dlg->count(), 2);
    EXPECT_EQ(dlg->texts().at(1),
              "O arquivo do SPED não foi gerado: a versão 011 do leiaute, escolhida nos dados do SPED, não vale "
              "para um período terminado em 31/03/2016: o validador só aceita a 010 (escolha \"A vigente no "
              "período\").");
    // The file of the month without the box ticked has no inventory.
    dlg->clear();
    QByteArray b = vendasDoPeriodo(QStringLiteral("E"), nome, [](QWidget *d) {
        filho<QComboBox>(d, "CbxVersao")->setCurrentIndex(0);
        EXPECT_FALSE(filho<QCheckBox>(d, "ChkInventario")->isChecked());
    });
    EXPECT_TRUE(b.contains("|0000|010|0|01032016|31032016|"));
    EXPECT_TRUE(b.contains("|H001|1|\r\n|H990|2|\r\n")) << b.constData();
    dlg->clear();
    // The next run stands for a later second: the helper's clock does not move.
    QFile::remove(nome);
    b = vendasDoPeriodo(QStringLiteral("E"), nome, [](QWidget *d) {
        auto *c = filho<QCheckBox>(d, "ChkInventario");
        c->setFocus();
        QTest::keyClick(c, Qt::Key_Space);
        EXPECT_TRUE(c->isChecked());
    });
    EXPECT_TRUE(b.contains("|H001|0|\r\n|H005|31032016|")) << b.constData();
    const auto problemas = EfdChecker::confere(b);
    EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
}

TEST_F(MenuFiscal, PeriodSalesByKeysWritesTheMonthsSintegraFile)
{
    QString nome;
    const QByteArray b = vendasDoPeriodo(QStringLiteral(" s"), nome);
    QMap<QString, QStringList> reg;
    for (const QString &l : QString::fromLatin1(b).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        EXPECT_EQ(l.size(), 126) << l.toStdString();
        reg[l.startsWith(QLatin1String("60")) ? l.left(3) : l.left(2)] << l;
    }
    EXPECT_EQ(reg.value("50").size(), 8);
    EXPECT_EQ(reg.value("54").size(), 8);
    EXPECT_EQ(reg.value("60M").size(), 41);
    EXPECT_EQ(reg.value("60A").size(), 134);
    EXPECT_EQ(reg.value("60D").size(), 134);
    EXPECT_EQ(reg.value("60I").size(), 31 * 4 + 10);
    EXPECT_EQ(reg.value("60R").size(), 5);
    EXPECT_EQ(reg.value("61").size(), 2);
    EXPECT_EQ(reg.value("75").size(), 5);
    // The first Z: ECF001 on 01/03/2016, COO 1 to 5, CRZ 1, gross 78,00, GT 1078,00.
    ASSERT_FALSE(reg.value("60M").isEmpty());
    EXPECT_EQ(reg.value("60M").first().mid(3, 86),
              "20160301ECF001              0012D000001000005000001001" "0000000000007800" "0000000000107800");
    // The first invoice's taxed row: customer, IE, date, state, model, series, number, CFOP.
    ASSERT_FALSE(reg.value("50").isEmpty());
    EXPECT_EQ(reg.value("50").first().left(56), "502222222200019177777777      20160304RJ551  0010015102P");
    ASSERT_FALSE(reg.value("10").isEmpty());
    EXPECT_EQ(reg.value("10").first().mid(107, 16), "2016030120160331");
}

// Sintegra and EFD files share their name (report number, start date, time to the second): a
// second file in the same second is refused with its reason, and the first one stays as written.
TEST_F(MenuFiscal, ASecondFileInTheSameSecondIsRefusedAndTheFirstKept)
{
    QString nome;
    vendasDoPeriodo(QStringLiteral("S"), nome);
    QFile f(nome);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray antes = f.readAll();
    f.close();
    ASSERT_TRUE(antes.startsWith("10"));
    dlg->clear();
    QString segundo;
    vendasDoPeriodo(QStringLiteral("E"), segundo, {}, false);
    EXPECT_TRUE(segundo.isEmpty());
    ASSERT_EQ(dlg->count(), 2);
    EXPECT_EQ(dlg->texts().at(1), QStringLiteral("O arquivo ") + nome
                                      + QStringLiteral(" já existe e não foi substituído: o nome leva a hora da geração, "
                                                       "ao segundo. Gere o arquivo de novo daqui a um segundo."));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), antes);
}

TEST_F(MenuFiscal, AWrongAnswerOrANumberRangeWritesNothing)
{
    operador();
    gModoDocumento = 2;
    quandoModal([&](QWidget *w) {
        dlg->input(QStringLiteral("X"));
        QTest::keyClick(filho<QPushButton>(w, "BtnVendas"), Qt::Key_Space);
        QTest::mouseClick(filho<QCheckBox>(w, "ChData"), Qt::LeftButton);
        QTest::keyClick(filho<QPushButton>(w, "BtnVendas"), Qt::Key_Space);
        QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
    });
    AbreMenuFiscal();
    EXPECT_EQ(dlg->texts(), (std::vector<QString>{"S - Sintegra / E - SPED EFD",
                                                  "O tipo de relatório selecionado é inválido!",
                                                  "Apenas por intervado de data!"}));
}

// Every entry of the menu is one Alt letter away, and no two share one ("Encerrar" is Esc).
TEST(MenuFiscalTeclas, EveryEntryHasItsOwnAltLetter)
{
    TFrmMenuFiscal menu;
    QMap<QChar, QString> letras;
    for (const QString &nome : kTodos) {
        if (nome == QLatin1String("BtnEncerrar"))
            continue;
        auto *b = menu.findChild<QPushButton *>(nome);
        ASSERT_NE(b, nullptr) << nome.toStdString();
        const QString t = b->text();
        const int i = t.indexOf(QLatin1Char('&'));
        ASSERT_GE(i, 0) << nome.toStdString() << " has no Alt letter";
        ASSERT_LT(i + 1, t.size());
        const QChar letra = t.at(i + 1).toUpper();
        EXPECT_FALSE(letras.contains(letra)) << nome.toStdString() << " and " << letras.value(letra).toStdString();
        letras.insert(letra, nome);
    }
}

// The SPED form by keys: the accountant comes from the company's row, the activity must be chosen;
// what is missing is named and no file is written; what is typed stays in the settings.
TEST_F(MenuFiscal, TheSpedFormNamesWhatIsMissingBeforeAnyFile)
{
    instalacao();
    DmNorvik->PAFECF->LeArquivoINI();
    operador();
    gModoDocumento = 2;
    conn->ExecuteDirect(QStringLiteral("update empresa set razao_social = 'LOJA', cnpj_cpf = '11111111000191', "
                                       "uf = 'SP', cod_municipio = null"));
    QString nome, contabilista;
    quandoModal([&](QWidget *w) {
        filho<QDateEdit>(w, "Datai")->setDate(QDate(2016, 3, 1));
        filho<QDateEdit>(w, "Dataf")->setDate(QDate(2016, 3, 31));
        dlg->input(QStringLiteral("E"));
        quandoModal(
            [&](QWidget *d) {
                contabilista = filho<QLineEdit>(d, "EdtNome")->text();
                QTest::keyClick(filho<QPushButton>(d, "BtnOk"), Qt::Key_Space);
            },
            w);
        QTest::keyClick(filho<QPushButton>(w, "BtnVendas"), Qt::Key_Space);
        nome = static_cast<TFrmMenuFiscal *>(w)->NomeArquivo;
        QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
    });
    AbreMenuFiscal();
    EXPECT_TRUE(contabilista.isEmpty());
    EXPECT_TRUE(nome.isEmpty());
    ASSERT_EQ(dlg->count(), 2);
    EXPECT_EQ(dlg->texts().at(1),
              QStringLiteral("O arquivo do SPED não foi gerado. Falta informar:\r\n"
                             "- o código do município (IBGE, 7 dígitos) da empresa\r\n"
                             "- o CEP da empresa (8 dígitos)\r\n"
                             "- o indicador de atividade (industrial ou outros)\r\n"
                             "- o nome do contabilista\r\n- o CPF do contabilista\r\n- o CRC do contabilista\r\n"
                             "- o código do município (IBGE, 7 dígitos) do contabilista"));
}

// The two "Envio ao FISCO" entries count the files waiting in the menu's folder, and say so when
// there are none.
TEST_F(MenuFiscal, SendToTheTaxAuthorityCountsThePendingFiles)
{
    instalacao();
    DmNorvik->PAFECF->LeArquivoINI();
    operador();
    gModoDocumento = 2;
    // The folder as the start timer sets it.
    DmNorvik->PAFECF->gPathArqMenu = Paths::besideProgram(QStringLiteral("Menu Fiscal\\"));
    const QString pasta = Paths::besideProgram(QStringLiteral("Menu Fiscal/"));
    QDir().mkpath(pasta);
    for (const char *n : {"REDUCAO_1.xml", "REDUCAO_2.xml", "ESTOQUE_X.txt"}) {
        QFile f(QDir(pasta).filePath(QString::fromLatin1(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    quandoModal([&](QWidget *w) {
        QTest::keyClick(filho<QPushButton>(w, "BtnFiscoRedZ"), Qt::Key_Space);
        QTest::keyClick(filho<QPushButton>(w, "BtnFiscoEst"), Qt::Key_Space);
        QTest::keyClick(filho<QPushButton>(w, "BtnEncerrar"), Qt::Key_Space);
    });
    AbreMenuFiscal();
    EXPECT_EQ(dlg->texts(), (std::vector<QString>{QStringLiteral("Arquivo pendentes de envio: 2"),
                                                  QStringLiteral("Não há arquivos de estoque pendentes de envio ao "
                                                                 "fisco em ") + pasta + QStringLiteral(".")}));
}
