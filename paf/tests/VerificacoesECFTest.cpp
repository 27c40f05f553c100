// The consistency checks between the settings file, the printer and the last Z reduction in the
// database, and the counters' readers.
#include "PAFECFFixture.h"

#include "data/FbStatement.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QFile>

namespace {

const QString kSerie = QStringLiteral("XY000067890A");

QString dadosZ(const char *crz, const char *cro, const char *vb)
{
    return QStringLiteral("[ECF]\r\nNumCRZ=%1\r\nNumCRO=%2\r\n[Totalizadores]\r\nVendaBruta=%3\r\n")
        .arg(QLatin1String(crz), QLatin1String(cro), QLatin1String(vb));
}

} // namespace

class Verificacoes : public PAFECFTest
{
protected:
    void SetUp() override
    {
        PAFECFTest::SetUp();
        gModoDocumento = 0;
        CriaDataSetMapaBicos();
        responde("GetNumSerie", kSerie);
        responde("GetDataHora", QDateTime::currentDateTime());
        abre();
    }
    // The settings file as the last run left it.
    void arquivo(const QString &serial, const QString &gt)
    {
        paf->gPosto = false;
        paf->GravaArqINI(serial, gt, QString(), paf->gModeloECF);
    }
    void z60m(const QString &serie, int crz, int cro, double vb)
    {
        FbTransaction tr(*conn);
        tr.Start();
        FbStatement st(*conn);
        st.Prepare(tr, "insert into registro60m (id, seriaecf, contador_reducao, contador_reinicio, venda_bruta) "
                       "values (gen_id(registro60m_id, 1), :pSerie, :pCRZ, :pCRO, :pVB)");
        st.setParam("pSerie", serie);
        st.setParam("pCRZ", crz);
        st.setParam("pCRO", cro);
        st.setParam("pVB", vb);
        st.Execute(tr);
        tr.Commit();
    }
};

TEST_F(Verificacoes, TheCheckReadsThePrinterItselfBeforeComparingTheSerial)
{
    // Nothing captured the printer's data in this run.
    arquivo(kSerie, "1000,00");
    responde("GetGrandeTotal", 1000.0);
    QString m;
    EXPECT_TRUE(paf->VerificacoesPAFECF(m)) << m.toStdString();
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(gDadosECF.Serial, kSerie);

    arquivo("OUTRA SERIE", "1000,00");
    EXPECT_FALSE(paf->VerificacoesPAFECF(m));
    EXPECT_EQ(m, "Serial do ECF não confere. Verifique!");

    QFile::remove(TFuncoesPAF::ArquivoINI());
    EXPECT_FALSE(paf->VerificacoesPAFECF(m));
    EXPECT_EQ(m, "Arquivo de configuração não encontrado. Verifique!");
}

TEST_F(Verificacoes, GrandTotalsWithinOneCentAreAcceptedInCents)
{
    struct Caso
    {
        double gtECF;
        bool comparaZ;
    };
    const Caso casos[] = {{1000.00, false}, {1000.01, false}, {999.99, false}, {1000.02, true}, {999.98, true}};
    arquivo(kSerie, "1000,00");
    responde("GetDadosUltimaReducaoZ", dadosZ("0", "0", "0"));
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.gtECF);
        drv->limpa();
        responde("GetGrandeTotal", c.gtECF);
        QString m;
        EXPECT_TRUE(paf->VerificacoesPAFECF(m)) << m.toStdString();
        EXPECT_EQ(drv->conta("GetDadosUltimaReducaoZ"), c.comparaZ ? 1 : 0);
        arquivo(kSerie, "1000,00");
    }
}

TEST_F(Verificacoes, AMovedGrandTotalIsAcceptedOnlyWithTheLastZReduction)
{
    z60m(kSerie, 10, 2, 500.00);
    z60m("OUTRO", 99, 99, 1.0);
    arquivo(kSerie, "1000,00");
    responde("GetGrandeTotal", 1500.0);
    QStringList painel;
    TFuncoesPAF::PainelEspera() = [&](const QString &t) {
        painel << t;
        return [&] { painel << "fechado"; };
    };

    responde("GetDadosUltimaReducaoZ", dadosZ("10", "3", "500,00"));
    QString m;
    EXPECT_TRUE(paf->VerificacoesPAFECF(m)) << m.toStdString();
    EXPECT_EQ(painel, (QStringList{"Aguarde... GT Invalido. Conferindo dados do sistema!", "fechado"}));
    // The settings file now holds the printer's grand total.
    TFuncoesPAF lido;
    lido.LeArquivoINI();
    EXPECT_EQ(lido.gGT, "1500,00");
    EXPECT_EQ(lido.gSerial, kSerie);
    // The printer's Z data were saved beside the program.
    EXPECT_EQ(IniFile(Paths::besideProgram("TempECF.ini")).ReadString("ECF", "NumCRO", ""), "3");

    // A refusal says what differs (after the grand totals), then what to do.
    struct Caso
    {
        const char *crz, *cro, *vb;
        const char *mensagem;
    };
    const QString gts = "O GT, CRO, CRZ ou Venda bruta não confere. Verifique!\n"
                        "Grande total do ECF: R$ 1.500,00; gravado no sistema: R$ 1.000,00.\n";
    const Caso recusas[] = {
        {"10", "1", "500,00", "CRO do ECF: 1; última redução Z gravada no sistema: 2."},
        {"11", "3", "500,00", "CRZ do ECF: 11; última redução Z gravada no sistema: 10."},
        {"10", "3", "500,01", "Venda bruta da última redução Z do ECF: R$ 500,01; última redução Z gravada no sistema: "
                              "R$ 500,00."},
        {"1O", "3", "500,00", "Dados da última redução Z do ECF inválidos: NumCRZ = \"1O\""},
        {"10", "", "500,00", "Dados da última redução Z do ECF inválidos: NumCRO = \"\""},
    };
    for (const Caso &c : recusas) {
        SCOPED_TRACE(std::string(c.crz) + "/" + c.cro + "/" + c.vb);
        arquivo(kSerie, "1000,00");
        painel.clear();
        responde("GetDadosUltimaReducaoZ", dadosZ(c.crz, c.cro, c.vb));
        m.clear();
        EXPECT_FALSE(paf->VerificacoesPAFECF(m));
        if (QString::fromUtf8(c.mensagem).startsWith("Dados"))
            EXPECT_EQ(m, QString::fromUtf8(c.mensagem));
        else {
            EXPECT_TRUE(m.startsWith(gts + QString::fromUtf8(c.mensagem) + "\nConfira se esta é a impressora deste caixa"))
                << m.toStdString();
        }
        EXPECT_EQ(painel.value(1), "fechado");
        TFuncoesPAF naoMudou;
        naoMudou.LeArquivoINI();
        EXPECT_EQ(naoMudou.gGT, "1000,00");
    }
    TFuncoesPAF::PainelEspera() = nullptr;
}

// A model whose driver gives no last-Z data (the base driver's refusal) ends the check with its
// message, not the driver's raw refusal.
TEST_F(Verificacoes, AModelWithoutLastZDataEndsTheCheckWithAMessage)
{
    z60m(kSerie, 10, 2, 500.00);
    arquivo(kSerie, "1000,00");
    responde("GetGrandeTotal", 1500.0);
    QStringList painel;
    TFuncoesPAF::PainelEspera() = [&](const QString &t) {
        painel << t;
        return [&] { painel << "fechado"; };
    };
    QString m;
    EXPECT_FALSE(paf->VerificacoesPAFECF(m));
    EXPECT_TRUE(m.startsWith("O ECF ")) << m.toStdString();
    EXPECT_TRUE(m.endsWith(" não informa os dados da última redução Z: o CRZ, o CRO e a venda bruta não podem ser conferidos. Verifique!"))
        << m.toStdString();
    EXPECT_EQ(painel.value(1), "fechado");
    TFuncoesPAF naoMudou;
    naoMudou.LeArquivoINI();
    EXPECT_EQ(naoMudou.gGT, "1000,00");
    TFuncoesPAF::PainelEspera() = nullptr;
}

TEST_F(Verificacoes, LastZFromTheDatabaseBindsTheSerial)
{
    int crz = -1, cro = -1;
    double vb = -1;
    paf->CapturaDadosUltimaZBanco(crz, cro, vb, kSerie);
    EXPECT_EQ(crz, 0);
    EXPECT_EQ(cro, 0);
    EXPECT_DOUBLE_EQ(vb, 0);

    z60m("AB'12", 4, 1, 10.0);
    z60m("AB'12", 5, 1, 20.5);
    paf->CapturaDadosUltimaZBanco(crz, cro, vb, "AB'12");
    EXPECT_EQ(crz, 5);
    EXPECT_EQ(cro, 1);
    EXPECT_DOUBLE_EQ(vb, 20.5);
    paf->CapturaDadosUltimaZBanco(crz, cro, vb, "x' or '1'='1");
    EXPECT_EQ(crz, 0);
}

TEST_F(Verificacoes, DateAndTimeDifferencesWarnButPass)
{
    arquivo(kSerie, "1000,00");
    responde("GetGrandeTotal", 1000.0);
    responde("GetDataHora", QDateTime::currentDateTime().addDays(-1));
    QString m;
    EXPECT_TRUE(paf->VerificacoesPAFECF(m));
    EXPECT_EQ(m, "A Data ECF não confere. Verifique!");

    const QDateTime agora = QDateTime::currentDateTime();
    const QDateTime atrasado = agora.addSecs(-20 * 60);
    if (atrasado.date() == agora.date()) {
        responde("GetDataHora", atrasado);
        m.clear();
        EXPECT_TRUE(paf->VerificacoesPAFECF(m));
        EXPECT_EQ(m, "A hora do ECF não confere. Verifique!");
    }
    responde("GetDataHora", agora.addSecs(agora.time().hour() > 0 ? -10 * 60 : 0));
    m.clear();
    EXPECT_TRUE(paf->VerificacoesPAFECF(m));
    EXPECT_TRUE(m.isEmpty()) << m.toStdString();
}

TEST_F(Verificacoes, FuelStationNeedsItsNozzleMap)
{
    arquivo(kSerie, "1000,00");
    paf->gPosto = true;
    paf->GravaArqINI(kSerie, "1000,00", QString(), paf->gModeloECF);
    responde("GetGrandeTotal", 1000.0);
    QString m;
    EXPECT_FALSE(paf->VerificacoesPAFECF(m));
    EXPECT_EQ(m, "Não foi detectado a configuração dos bicos. Verifique!");
}

TEST_F(Verificacoes, FiscalDayIsOpenOnlyOnTheMovementDateOnceReadingXIsDone)
{
    struct Caso
    {
        int dias;   // movement date relative to today
        TVURiECFEstado estado;
        bool aberta;
    };
    constexpr int kSemDia = 999;
    const Caso casos[] = {
        {0, TVURiECFEstado::estLivre, true},
        {0, TVURiECFEstado::estRequerX, false},
        {-1, TVURiECFEstado::estLivre, false},
        {1, TVURiECFEstado::estRequerX, true},
        // No day open after the last Z: the next document opens it, unless a reading comes first.
        {kSemDia, TVURiECFEstado::estLivre, true},
        {kSemDia, TVURiECFEstado::estRequerX, false},
        {kSemDia, TVURiECFEstado::estRequerZ, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.dias);
        responde("GetDataMovimento", c.dias == kSemDia ? QDateTime() : QDateTime(QDate::currentDate().addDays(c.dias), QTime(0, 0)));
        responde("GetEstado", int(c.estado));
        EXPECT_EQ(paf->VerificaJornadaFiscal(), c.aberta);
    }
    drv->falhaEm("GetDataMovimento", drv->conta("GetDataMovimento") + 1,
                 [] { throw EVURiECFTimeOut(QStringLiteral("sem resposta")); });
    EXPECT_THROW(paf->VerificaJornadaFiscal(), EAbort);
    EXPECT_EQ(dlg->last().text, "Erro ao comunicar com a impressora!!!");
}

TEST_F(Verificacoes, CountersReadInOrderAndKeptUpToAFailure)
{
    responde("GetNumCDC", "1");
    responde("GetNumCupom", "2");
    responde("GetNumGNF", "3");
    responde("GetNumGRG", "4");
    responde("GetNumCCF", "5");
    responde("GetNumCRZ", "6");
    responde("GetNumCRO", "7");
    paf->CapturaContadoresECF(0);
    EXPECT_EQ((QList<int>{paf->gCDC, paf->gCOO, paf->gGNF, paf->gGRG, paf->gCCF, paf->gCRZ, paf->gCRO}),
              (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(drv->nomes().filter("GetNum"),
              (QStringList{"GetNumCDC", "GetNumCupom", "GetNumGNF", "GetNumGRG", "GetNumCCF", "GetNumCRZ", "GetNumCRO"}));

    responde("GetNumCDC", "10");
    drv->falhaEm("GetNumGNF", 2, [] { throw EVURiECFErro(QStringLiteral("x")); });
    paf->CapturaContadoresECF(0);
    EXPECT_EQ(paf->gCDC, 10);
    EXPECT_EQ(paf->gGNF, 3);
    EXPECT_EQ(dlg->last().text, "Erro ao comunicar com o ECF!");

    paf->CapturaContadoresECF(2);
    EXPECT_EQ(paf->gCDC + paf->gCOO + paf->gCRO, 0);
}

TEST_F(Verificacoes, PrinterCheckReopensThePort)
{
    EXPECT_TRUE(paf->VerificaImpressoraLigada());
    EXPECT_EQ(drv->nomes().mid(0, 2), (QStringList{"Desativar", "Ativar"}));
    drv->falhaEm("Ativar", drv->conta("Ativar") + 1, [] { throw EVURiECFErro(QStringLiteral("porta")); });
    paf->sControleECFAtivo = 0;
    EXPECT_FALSE(paf->VerificaImpressoraLigada());
    EXPECT_EQ(paf->sControleECFAtivo, 0);
}
