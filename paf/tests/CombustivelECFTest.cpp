// Fuel-station reports on the fiscal printer and the fuel look-ups. The expected lines are written
// out by hand from the report layouts (pt-BR numbers: decimal comma, thousands point).
#include "PAFECFFixture.h"

#include "data/FbStatement.h"

namespace {

// Rebuilds the printed report from the recorded driver calls: it keeps the LinhaRelatorioGerencial
// calls in call order and reads the first argument of each as Latin-1 text. Calls with other names
// are skipped, so opening and closing are asserted separately.
QStringList linhasImpressas(const RecordingECFDriver &d)
{
    QStringList r;
    for (const auto &c : d.chamadas())
        if (c.nome == QLatin1String("LinhaRelatorioGerencial")) {
            QByteArray b = c.args.at(0).toByteArray();
            // Each printer line must end in its own CR LF. A failed check does not stop the
            // helper, so such a line still loses two characters below and then also differs from
            // the expected text.
            EXPECT_TRUE(b.endsWith("\r\n"));
            b.chop(2);
            r << QString::fromLatin1(b);
        }
    return r;
}

// A blank report line is 44 spaces, not an empty string; the padded titles below have the same
// width.
const QString k44 = QString(44, QLatin1Char(' '));

} // namespace

class Combustivel : public PAFECFTest
{
protected:
    void SetUp() override
    {
        PAFECFTest::SetUp();
        responde("GetDataHora", QDateTime(QDate(2026, 3, 5), QTime(9, 30, 0)));
        abre();
        // Four different indices, so that the first argument of AbreRelatorioGerencial tells which
        // report was opened.
        paf->gIndiceAfericao = 5;
        paf->gIndicePerdaEst = 6;
        paf->gIndicePerdaCom = 7;
        paf->gIndiceRetCom = 8;
        exec("insert into tanque_perdas (id, data, tanque_numero, quantidade, impresso, descricao) "
             "values (1, '2026-03-05', 1, 12.5, 0, 'GASOLINA COMUM')");
        exec("insert into tanque_perdas (id, data, tanque_numero, quantidade, impresso, descricao) "
             "values (2, '2026-03-05', 12, 1234.567, 0, 'DIESEL S10')");
        // The fuel name has 50 characters, more than the report lines leave for it, and ei and ef
        // differ so that a line printing the wrong totaliser shows.
        exec("insert into bico_comunica (id, id_bico, comunicacao, inicio, fim, num_bico, combustivel, ei, ef, "
             "data_movimento, impresso, id_produto) values (1, 7, 0, '08:15:00', '09:20:30', '7', "
             "'GASOLINA ADITIVADA PREMIUM COM DETERGENTE DISPERSA', 12000.5, 12345.678, '2026-03-05', 0, 42)");
    }
    void exec(const char *sql) { conn->ExecuteDirect(QString::fromUtf8(sql)); }
};

TEST_F(Combustivel, CalibrationReportEndsWithItsCodedLine)
{
    EXPECT_TRUE(paf->RelatorioAfericao(42, "3", "GASOLINA ADITIVADA PREMIUM COM DETERGENTE DISPERSA", 10.0,
                                       45678.9, 45688.9));
    EXPECT_EQ(drv->args("AbreRelatorioGerencial").at(0).toInt(), 5);
    // The name is cut to its first 32 characters here. The totalisers take seven whole digits and
    // three decimals, 45678.9 giving 0045678,900, while the volume is not padded.
    EXPECT_EQ(linhasImpressas(*drv), (QStringList{
                                         "AFERICAO DE BICO                            ",
                                         k44,
                                         "COD.PROD: 42",
                                         "NUM.BICO: 3",
                                         "ESPPECIE: GASOLINA ADITIVADA PREMIUM COM D",
                                         "QUANTIDADE: 10,000",
                                         k44,
                                         "#AB:B3 EI0045678,900 EF0045688,900 V10,000",
                                     }));
    EXPECT_EQ(drv->conta("FechaRelatorio"), 1);
    EXPECT_EQ(linhas("select sigla from controledocecf"), QStringList{"RG"});
}

TEST_F(Combustivel, LossReportMarksItsRowsOnlyAfterTheReportClosed)
{
    ClientDataSet cds;
    cds.setSQL("select * from tanque_perdas order by id");
    cds.Open();
    EXPECT_TRUE(paf->RelatorioPerdaCombustive(cds));
    // Volumes are padded to five whole digits with the thousands point kept: 12.5 becomes
    // 00.012,500 and 1234.567 becomes 01.234,567.
    EXPECT_EQ(linhasImpressas(*drv), (QStringList{
                                         // Code page 0: the printer gets the text without accents.
                                         "PERDA DE COMBUSTIVEIS",
                                         "#PE:TQ=01 VOL=00.012,500 GASOLINA COMUM",
                                         "#PE:TQ=12 VOL=01.234,567 DIESEL S10",
                                     }));
    EXPECT_EQ(drv->args("AbreRelatorioGerencial").at(0).toInt(), 6);
    EXPECT_EQ(linhas("select id, impresso from tanque_perdas order by id"), (QStringList{"1|1", "2|1"}));

    // A refused close or a refused opening leaves the rows to be reported again.
    exec("update tanque_perdas set impresso = 0");
    for (const char *falha : {"FechaRelatorio", "AbreRelatorioGerencial", "LinhaRelatorioGerencial"}) {
        SCOPED_TRACE(falha);
        // The successful report above already made these calls, so the failure is set for the next
        // one: the count so far plus one.
        drv->falhaEm(QString::fromLatin1(falha), drv->conta(QString::fromLatin1(falha)) + 1,
                     [] { throw EVURiECFErro(QStringLiteral("recusado")); });
        cds.First();
        EXPECT_FALSE(paf->RelatorioPerdaCombustive(cds));
        // With a refused close both lines have already been printed, so marking the rows while
        // printing would show here as 1.
        EXPECT_EQ(linhas("select id, impresso from tanque_perdas order by id"), (QStringList{"1|0", "2|0"}));
        EXPECT_EQ(dlg->last().text, "Erro ao comunicar com a impressora!!!");
    }
}

TEST_F(Combustivel, CommunicationReportsCarryTheNozzleAndTheClosingTotaliser)
{
    ClientDataSet cds;
    cds.setSQL("select * from bico_comunica");
    cds.Open();
    EXPECT_TRUE(paf->RelatorioPerdaComunicacao(cds));
    // This layout keeps 35 characters of the name, and nozzle 7 is padded to B07 in the coded
    // line.
    EXPECT_EQ(linhasImpressas(*drv), (QStringList{
                                         "ALERTA: PERDA DE COMUNICACAO                ",
                                         k44,
                                         "COD.PROD: 42",
                                         "BICO: 7-GASOLINA ADITIVADA PREMIUM COM DETE",
                                         "INICIO: 08:15:00",
                                         "#PC:B07 EF0012345,678",
                                         k44,
                                     }));
    EXPECT_EQ(drv->args("AbreRelatorioGerencial").at(0).toInt(), 7);
    EXPECT_EQ(linhas("select impresso from bico_comunica"), QStringList{"1"});

    // Drops the calls of the first report; otherwise its lines would precede those of the second.
    drv->limpa();
    cds.First();
    EXPECT_TRUE(paf->RelatorioRetornoComunicacao(cds));
    // TEMPO is the end minus the start: 09:20:30 less 08:15:00 gives 01:05:30.
    EXPECT_EQ(linhasImpressas(*drv), (QStringList{
                                         "ALERTA: RETORNO DE COMUNICACAO              ",
                                         k44,
                                         "COD.PROD: 42",
                                         "BICO:7-GASOLINA ADITIVADA PREMIUM COM DETE",
                                         "INICIO: 08:15:00 FIM: 09:20:30 TEMPO: 01:05:30",
                                         // The end of the loss (EF), not its start.
                                         "#RC:B07 EF0012345,678",
                                         k44,
                                     }));
    EXPECT_EQ(drv->args("AbreRelatorioGerencial").at(0).toInt(), 8);
    // The same column records the stage reached: 1 after the loss report, 2 after the return
    // report.
    EXPECT_EQ(linhas("select impresso from bico_comunica"), QStringList{"2"});
}

TEST_F(Combustivel, FuelLookUpsBindTheirValues)
{
    exec("insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador, encerrante) "
         "values (1, 1, 1, '07', 500.25)");
    exec("insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador, encerrante) "
         "values (2, 1, 1, '08', 0)");
    // With no refuelling recorded yet, the answer is the totaliser kept on the nozzle's own row.
    EXPECT_DOUBLE_EQ(paf->RetornaUltimoEncerranteBico("07"), 500.25);
    exec("insert into abastecimentos (id, num_bico, encerrante, litros) values (1, '07', 600.5, 10)");
    exec("insert into abastecimentos (id, num_bico, encerrante, litros) values (2, '07', 610.75, 10)");
    exec("insert into abastecimentos (id, num_bico, encerrante, litros) values (3, '08', 99.0, 10)");
    // Refuellings now take precedence over the nozzle row, and the later one wins: 610.75, not
    // 600.5. The 99.0 belongs to nozzle 08.
    EXPECT_DOUBLE_EQ(paf->RetornaUltimoEncerranteBico("07"), 610.75);
    // The quote is part of the value looked for; no such nozzle exists, so the result is 0.
    EXPECT_DOUBLE_EQ(paf->RetornaUltimoEncerranteBico("9'"), 0);

    exec("insert into placas_abastec (id, id_tanque, id_bomba, id_bico, data) values (1, 1, 1, 1, '2026-03-05')");
    // The look-up is given the concentrator code, but the row stores the nozzle id: 07 is id 1,
    // which has a row on that date, and 08 is id 2, which has none.
    EXPECT_TRUE(paf->VerificaRegistro1320("07", QDate(2026, 3, 5)));
    EXPECT_FALSE(paf->VerificaRegistro1320("07", QDate(2026, 3, 6)));
    EXPECT_FALSE(paf->VerificaRegistro1320("08", QDate(2026, 3, 5)));
}
