// The main form's cash commands in document mode 0 (fiscal printer) and the fiscal-menu key,
// driven by keys on the offscreen forms, with the device data module's fiscal printer on the
// recording driver.
#include "AppFixture.h"

#include "data/RegistrosFiscais.h"
#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingECFDriver.h"
#include "paf/DmVuRi.h"

#include <QPushButton>
#include <QToolButton>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>

using namespace formtest;

namespace {

const QString kSerie = QStringLiteral("XY000067890A");

class CaixaECF : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        vuri = std::make_unique<TDmVuRi>();
        DmVuRi = vuri.get();
        vuri->VURiECF1.setFabricaDriver(TVURiECFModelo::ecfBematech, [this](TVURiECF &c) {
            auto d = std::make_unique<RecordingECFDriver>(&c);
            d->Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estLivre);
            d->Respostas[QStringLiteral("GetDataMovimento")] = QDateTime(QDate::currentDate(), QTime(0, 0));
            d->Respostas[QStringLiteral("GetDataHora")] = QDateTime::currentDateTime();
            d->Respostas[QStringLiteral("GetNumSerie")] = kSerie;
            d->Respostas[QStringLiteral("GetGrandeTotal")] = 1000.0;
            drv = d.get();
            int n = 0;
            for (const char *cnf : {"SANGRIA", "SUPRIMENTO"}) {
                auto *c = d->tabelaComprovantesNaoFiscais().New();
                c->Indice = QStringLiteral("%1").arg(++n, 2, 10, QLatin1Char('0'));
                c->Descricao = QString::fromLatin1(cnf);
            }
            auto *fp = d->tabelaFormasPagamento().New();
            fp->Indice = QStringLiteral("01");
            fp->Descricao = QStringLiteral("DINHEIRO");
            for (const char *c : {"GetNumCDC", "GetNumCupom", "GetNumGNF", "GetNumGRG", "GetNumCCF"})
                d->Respostas[QString::fromLatin1(c)] = QStringLiteral("1");
            if (aoCriar)
                aoCriar(*d);
            return d;
        });
        operador();
    }
    void TearDown() override
    {
        vuri.reset();
        DmVuRi = nullptr;
        AppTest::TearDown();
    }
    // The installation of a fiscal printer: the settings file names its model and port, and the
    // serial and grand total last seen.
    void modoECF(const QString &serialArquivo = kSerie)
    {
        TFuncoesPAF &paf = *DmNorvik->PAFECF;
        gModoDocumento = 0;
        paf.gModeloECF = int(TVURiECFModelo::ecfBematech);
        paf.gPortaECF = QStringLiteral("COM7");
        paf.gPosto = false;
        paf.GravaArqINI(serialArquivo, QStringLiteral("1000,00"), QString(), paf.gModeloECF);
    }

    std::unique_ptr<TDmVuRi> vuri;
    RecordingECFDriver *drv = nullptr;
    std::function<void(RecordingECFDriver &)> aoCriar;
};

void clica(QToolButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

TEST_F(CaixaECF, WithdrawalIssuesTheDocumentAndWritesTheMovement)
{
    auto f = formSemTimer();
    modoECF();
    abreCaixaDireto();
    DmNorvik->PAFECF->gIndiceGerencial = 2;
    dlg->input("12,50");
    clica(f->SpeedButton4);
    EXPECT_EQ(dlg->count(), 1) << dlg->texts().back().toStdString();   // the amount's input box
    ASSERT_TRUE(drv);
    ASSERT_EQ(drv->conta("Sangria"), 1) << drv->nomes().join(' ').toStdString();
    EXPECT_DOUBLE_EQ(drv->args("Sangria").at(0).toDouble(), 12.5);
    EXPECT_EQ(drv->args("Sangria").at(2).toString(), "SANGRIA");
    // The withdrawal's management text follows on the printer.
    EXPECT_EQ(drv->args("AbreRelatorioGerencial").at(0).toInt(), 2);
    EXPECT_EQ(linhas("select historico, dc, valor from caixa_mov"), QStringList{"SANGRIA DE CAIXA|D|12.50"});
    EXPECT_EQ(linhas("select sigla from controledocecf order by id"), (QStringList{"CN", "RG"}));

    // A till float goes the same road.
    dlg->input("30,00");
    clica(f->SpeedButton3);
    EXPECT_EQ(drv->conta("Suprimento"), 1);
    EXPECT_EQ(linhas("select historico, dc, valor from caixa_mov order by id"),
              (QStringList{"SANGRIA DE CAIXA|D|12.50", "SUPRIMENTO DE CAIXA|C|30.00"}));
}

TEST_F(CaixaECF, ARefusingPrinterWritesNoMovement)
{
    aoCriar = [](RecordingECFDriver &d) {
        d.falhaEm("Sangria", 1, [] { throw EVURiECFErro(QStringLiteral("sem papel")); });
    };
    auto f = formSemTimer();
    modoECF();
    abreCaixaDireto();
    dlg->input("12,50");
    clica(f->SpeedButton4);
    ASSERT_EQ(dlg->count(), 2);
    EXPECT_EQ(dlg->last().text, "Falha de comunicação com ECF!");
    EXPECT_TRUE(linhas("select id from caixa_mov").isEmpty());
    EXPECT_TRUE(linhas("select id from controledocecf").isEmpty());
    EXPECT_EQ(drv->conta("AbreRelatorioGerencial"), 0);
}

TEST_F(CaixaECF, ClosingWithdrawsTheTotalOnThePrinterAndReadsX)
{
    auto f = formSemTimer();
    modoECF();
    DmNorvik->PAFECF->gLXFechaCaixa = true;
    DmNorvik->PAFECF->gGerFechaCaixa = true;
    const int id = abreCaixaDireto(0, 2, 100);
    auto fechamento = [](QWidget *lib) {
        quandoModal(
            [](QWidget *fecha) {
                digita(fecha, "DbDinheiro", "100");
                QTest::keyClick(filho<QPushButton>(fecha, "BtnConfirmar"), Qt::Key_Space);
            },
            lib);
        digita(lib, "EdtUsuario", "ADMIN");
        digita(lib, "EdtSenha", "segredo");
    };

    // Refused by the printer: the cash stays open and nothing is recorded.
    aoCriar = [](RecordingECFDriver &d) {
        d.falhaEm("Sangria", 1, [] { throw EVURiECFErro(QStringLiteral("sem papel")); });
    };
    quandoModal(fechamento);
    dlg->answerYes();
    clica(f->SpeedButton2);
    EXPECT_EQ(dlg->last().text, "Falha de comunicação com ECF!");
    EXPECT_EQ(linhas(QStringLiteral("select fechado from caixa where id = %1").arg(id)), QStringList{"N"});
    EXPECT_EQ(linhas("select count(*) from caixa_mov"), QStringList{"1"});
    EXPECT_EQ(drv->conta("LeituraX"), 0);

    dlg->clear();
    quandoModal(fechamento);
    dlg->answerYes();
    dlg->answerNo();   // no Z yet
    clica(f->SpeedButton2);
    EXPECT_EQ(dlg->last().text, "Caixa fechado. Deseja emitir a Redução Z do dia?");
    EXPECT_EQ(drv->conta("ReducaoZ"), 0);
    ASSERT_EQ(drv->conta("Sangria"), 2) << (dlg->count() ? dlg->last().text.toStdString() : std::string());
    EXPECT_DOUBLE_EQ(drv->args("Sangria", 2).at(0).toDouble(), 100.0);
    EXPECT_EQ(drv->conta("LeituraX"), 1);
    EXPECT_EQ(drv->conta("AbreRelatorioGerencial"), 1);   // the closing report
    // The withdrawal, the closing report and the X reading, each a document of R06.
    EXPECT_EQ(linhas("select sigla from controledocecf order by id"), (QStringList{"CN", "RG", "LX"}));
    EXPECT_EQ(linhas(QStringLiteral("select fechado from caixa where id = %1").arg(id)), QStringList{"S"});
    EXPECT_EQ(linhas("select historico, dc, valor from caixa_mov order by id"),
              (QStringList{"SUPRIMENTO DE CAIXA|C|100.00", "SANGRIA DE CAIXA|D|100.00"}));
}

TEST_F(CaixaECF, FiscalMenuKeyOutsideModeZeroLeavesSalesOpen)
{
    auto f = formSemTimer();
    gModoDocumento = 2;
    quandoModal([](QWidget *w) {
        EXPECT_TRUE(ativa(w));
        quandoModal([](QWidget *menu) { QTest::keyClick(filho<QPushButton>(menu, "BtnEncerrar"), Qt::Key_Space); }, w);
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(filho<QPushButton>(w, "BtnCancelar"), Qt::Key_Space);
    });
    clica(f->SpeedButton1);
    EXPECT_EQ(DmNorvik->PAFECF->sControleECFAtivo, 0);
    EXPECT_EQ(drv, nullptr);   // no printer was probed
    abreCaixaDireto();
    dlg->clear();
    clica(f->SpeedButton5);
    EXPECT_EQ(telaVendaAberta, 1) << (dlg->count() ? dlg->last().text.toStdString() : std::string());
}

TEST_F(CaixaECF, FiscalMenuKeyInModeZeroWithAnotherPrinterLeavesConsultOnly)
{
    auto f = formSemTimer();
    modoECF(QStringLiteral("OUTRA SERIE"));
    quandoModal([](QWidget *w) {
        EXPECT_TRUE(ativa(w));
        quandoModal([](QWidget *menu) { QTest::keyClick(filho<QPushButton>(menu, "BtnEncerrar"), Qt::Key_Space); }, w);
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(filho<QPushButton>(w, "BtnCancelar"), Qt::Key_Space);
    });
    clica(f->SpeedButton1);
    EXPECT_EQ(DmNorvik->PAFECF->sControleECFAtivo, 2);
    ASSERT_GE(dlg->count(), 1);
    EXPECT_EQ(dlg->texts().front(), "Serial do ECF não confere. Verifique!");

    abreCaixaDireto();
    dlg->clear();
    clica(f->SpeedButton5);
    EXPECT_EQ(telaVendaAberta, 0);
    ASSERT_EQ(dlg->count(), 1);
    // Entering again looks again, and says why it stays so.
    EXPECT_EQ(dlg->last().text, "Sistema habilitado apenas para consultas!\nSerial do ECF não confere. Verifique!");
}

TEST_F(CaixaECF, ClosingTheMainFormClosesThePrinterPort)
{
    auto f = formSemTimer();
    modoECF();
    ASSERT_TRUE(DmNorvik->PAFECF->AbrePortaSerial());
    EXPECT_TRUE(vuri->VURiECF1.Ativo());
    f->show();
    f->close();
    EXPECT_FALSE(vuri->VURiECF1.Ativo());
    EXPECT_EQ(drv->conta("Desativar"), 1);
}

namespace {

// The closing form, then the supervisor's release.
void fechamentoComDinheiro(QWidget *lib)
{
    quandoModal(
        [](QWidget *fecha) {
            digita(fecha, "DbDinheiro", "100");
            QTest::keyClick(filho<QPushButton>(fecha, "BtnConfirmar"), Qt::Key_Space);
        },
        lib);
    digita(lib, "EdtUsuario", "ADMIN");
    digita(lib, "EdtSenha", "segredo");
}

} // namespace

// The day's Z follows the cash closing when the operator says so; a model without its own record
// of the last Z gives the day's totals read before it and the counters the Z moved on, recorded
// stamped for the fiscal files.
TEST_F(CaixaECF, ClosingTheCashIssuesTheDaysZAndRecordsItsFigures)
{
    aoCriar = [](RecordingECFDriver &d) {
        d.Respostas[QStringLiteral("GetNumCRZ")] = QStringLiteral("0011");
        d.Respostas[QStringLiteral("GetNumCRO")] = QStringLiteral("0001");
        d.Respostas[QStringLiteral("GetNumCOOInicial")] = QStringLiteral("000122");
        d.Respostas[QStringLiteral("GetVendaBruta")] = 40.5;
        // The Z moves the counters on.
        d.AoChamar = [&d](const RecordingECFDriver::Chamada &c) {
            if (c.nome == QLatin1String("ReducaoZ")) {
                d.Respostas[QStringLiteral("GetNumCRZ")] = QStringLiteral("0012");
                d.Respostas[QStringLiteral("GetNumCupom")] = QStringLiteral("000131");
            }
        };
    };
    auto f = formSemTimer();
    modoECF();
    abreCaixaDireto(0, 2, 100);
    quandoModal(fechamentoComDinheiro);
    dlg->answerYes();
    dlg->answerYes();
    clica(f->SpeedButton2);
    EXPECT_EQ(dlg->last().text, "Caixa fechado. Deseja emitir a Redução Z do dia?");
    ASSERT_EQ(drv->conta("ReducaoZ"), 1) << drv->nomes().join(' ').toStdString();
    // The withdrawal before the Z, on the day it closes.
    EXPECT_LT(drv->nomes().indexOf("Sangria"), drv->nomes().indexOf("ReducaoZ"));
    const QString hoje = QDate::currentDate().toString(Qt::ISODate);
    EXPECT_EQ(linhas("select cast(data_movimento as date), seriaecf, contador_reinicio, contador_reducao, coo_inicial, "
                     "coo_final, venda_bruta, grande_total, caixa, idempresa, automatica from registro60m"),
              QStringList{hoje + "|" + kSerie + "|1|12|122|131|40.50|1000.00|001|1|N"});
    const QString id = linhas("select id from registro60m").value(0);
    EXPECT_TRUE(VerificaMD5Registro(5, id.toInt()));
    for (const QString &t : linhas("select id from registro60a"))
        EXPECT_TRUE(VerificaMD5Registro(6, id.toInt(), t.toInt())) << t.toStdString();
}

// A day the printer left open on an earlier date: the opening says so and offers its Z; once
// issued, the cash opens on the new day.
TEST_F(CaixaECF, ADayLeftOpenIsOfferedItsZAtTheOpeningThenTheCashOpens)
{
    aoCriar = [](RecordingECFDriver &d) {
        d.Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estRequerZ);
        d.Respostas[QStringLiteral("GetDataMovimento")] = QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0));
        d.Respostas[QStringLiteral("GetNumCRZ")] = QStringLiteral("0011");
        d.AoChamar = [&d](const RecordingECFDriver::Chamada &c) {
            if (c.nome == QLatin1String("ReducaoZ")) {
                d.Respostas[QStringLiteral("GetEstado")] = int(TVURiECFEstado::estLivre);
                d.Respostas[QStringLiteral("GetDataMovimento")] = QDateTime(QDate::currentDate(), QTime(0, 0));
                d.Respostas[QStringLiteral("GetNumCRZ")] = QStringLiteral("0012");
            }
        };
    };
    auto f = formSemTimer();
    modoECF();
    // Declined: nothing is issued and the cash stays closed.
    dlg->answerNo();
    clica(f->SpeedButton1);
    ASSERT_GE(dlg->count(), 2);
    EXPECT_EQ(dlg->texts()[0], "Redução Z de dia anterior não emitida.\nEmitir a Redução Z agora?");
    EXPECT_EQ(dlg->last().text, "A jornada fiscal esta fechada no ECF. Favor abrir caixa pela opção!");
    EXPECT_EQ(drv->conta("ReducaoZ"), 0);

    dlg->clear();
    dlg->answerYes();
    quandoModal([](QWidget *w) {
        digita(w, "DbValor", "0");
        QTest::keyClick(filho<QPushButton>(w, "BtnConfirmar"), Qt::Key_Space);
    });
    clica(f->SpeedButton1);
    EXPECT_EQ(drv->conta("ReducaoZ"), 1);
    EXPECT_EQ(linhas("select count(*) from caixa where fechado = 'N'"), QStringList{"1"})
        << (dlg->count() ? dlg->last().text.toStdString() : std::string());
    // The Z closed yesterday's day.
    EXPECT_EQ(linhas("select cast(data_movimento as date), contador_reducao from registro60m"),
              QStringList{QDate::currentDate().addDays(-1).toString(Qt::ISODate) + "|12"});
}

// The register's row takes the identification of the printer the cash opens on, which the
// registry file's printer records (R01, R04 to R07) read; a printer put in its place replaces it.
TEST_F(CaixaECF, OpeningRecordsThePrintersIdentificationForTheRegister)
{
    aoCriar = [](RecordingECFDriver &d) {
        d.Respostas[QStringLiteral("GetModeloStr")] = QStringLiteral("Epson");
        d.Respostas[QStringLiteral("GetSubModeloECF")] = QStringLiteral("TM-T81 FBIII");
        d.Respostas[QStringLiteral("GetNumVersao")] = QStringLiteral("01.00.03");
    };
    auto f = formSemTimer();
    modoECF();
    quandoModal([](QWidget *w) {
        digita(w, "DbValor", "0");
        QTest::keyClick(filho<QPushButton>(w, "BtnConfirmar"), Qt::Key_Space);
    });
    clica(f->SpeedButton1);
    ASSERT_EQ(linhas("select count(*) from caixa where fechado = 'N'"), QStringList{"1"});
    const QString sql = QStringLiteral(
        "select serial_ecf, marca_ecf, modelo_ecf, tipo_ecf, versao_ecf, letra_add, sincronizado from dados_pdv "
        "where caixa = '001'");
    // The serial's final letter is the additional memory's.
    EXPECT_EQ(linhas(sql), QStringList{"XY000067890A|Epson|TM-T81 FBIII|ECF-IF|01.00.03|A|N"});
    // Nothing that needs a reading of the fiscal memory at each opening.
    EXPECT_EQ(drv->conta("GetDataHoraSB"), 0);

    // Another printer on the register: its own identification.
    drv->Respostas[QStringLiteral("GetNumSerie")] = QStringLiteral("BE0000000000000012");
    drv->Respostas[QStringLiteral("GetModeloStr")] = QStringLiteral("Bematech MP-4200 TH FI");
    drv->Respostas[QStringLiteral("GetSubModeloECF")] = QString();
    DmNorvik->PAFECF->GravaDadosImpressoraPDV(QStringLiteral("001"));
    EXPECT_EQ(linhas(sql), QStringList{"BE0000000000000012|Bematech|MP-4200 TH FI|ECF-IF|01.00.03||N"});
}
