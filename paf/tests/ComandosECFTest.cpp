// The fiscal printer's command wrappers through the device data module's component: what reaches
// the model driver, what each returns and what it shows when the printer refuses.
#include "PAFECFFixture.h"

#include "platform/FormatBR.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// Makes the next call of the operation throw, counting from the calls already recorded: after one
// successful call, conta gives 1 and call number 2 is refused. Calls made before this one are not
// affected, so a test can check success first and refusal after it on the same driver.
void recusa(RecordingECFDriver &d, const QString &operacao)
{
    d.falhaEm(operacao, d.conta(operacao) + 1, [] { throw EVURiECFErro(QStringLiteral("recusado pelo ECF")); });
}

// One row of the wrapper table: how to call the wrapper, which driver operation it must reach and
// with what arguments, and what the user sees on refusal. A new wrapper is covered by adding a
// row, without touching the test loop.
struct Comando
{
    const char *nome;
    std::function<bool(TFuncoesPAF &)> chama;
    const char *operacao;                      // the driver's operation
    std::function<void(const QVariantList &)> confere;   // its arguments
    // Null does not skip the refusal check: it demands that the wrapper return false without
    // showing a box.
    const char *mensagemFalha;                 // box shown when the printer refuses (null: none)
};

// The inputs are chosen to show what the wrappers convert on the way. Item " 3" must arrive as the
// number 3 and report index -3 as 0. A management report line gains CR LF, while a linked receipt
// line goes out exactly as given.
std::vector<Comando> comandos()
{
    return {
        {"ImprimeItemECF",
         [](TFuncoesPAF &p) {
             // The wrapper takes the unit first, but the driver receives it as argument 6, after
             // the quantity, price and discount. The distinct values 2.5, 10.0 and 1.5 would
             // expose any swap between those three.
             return p.ImprimeItemECF("KG", "7891000100103", "ARROZ TIPO 1", "T01", "x", "A", 2.5, 10.0, 1.5);
         },
         "VendeItem",
         [](const QVariantList &a) {
             EXPECT_EQ(a.at(0).toString(), "7891000100103");
             EXPECT_EQ(a.at(1).toString(), "ARROZ TIPO 1");
             EXPECT_DOUBLE_EQ(a.at(3).toDouble(), 2.5);
             EXPECT_DOUBLE_EQ(a.at(4).toDouble(), 10.0);
             EXPECT_DOUBLE_EQ(a.at(5).toDouble(), 1.5);
             EXPECT_EQ(a.at(6).toString(), "KG");
             EXPECT_EQ(a.at(7).toString(), "$");   // an amount, not a percentage
             EXPECT_EQ(a.at(8).toString(), "A");
             EXPECT_EQ(a.at(9).toInt(), -1);       // no department
         },
         nullptr},
        {"CancelarItemCupom", [](TFuncoesPAF &p) { return p.CancelarItemCupom(" 3"); }, "CancelaItemVendido",
         [](const QVariantList &a) { EXPECT_EQ(a.at(0).toInt(), 3); }, nullptr},
        {"IniciaFechamentoCupom", [](TFuncoesPAF &p) { return p.IniciaFechamentoCupom("D", "1,50"); },
         "SubtotalizaCupom",
         [](const QVariantList &a) {
             // The amount comes in as text with a decimal comma: "1,50" must reach the driver as
             // 1.5.
             EXPECT_DOUBLE_EQ(a.at(0).toDouble(), 1.5);
             EXPECT_TRUE(a.at(1).toByteArray().isEmpty());
         },
         "Erro ao subtotalizar o cupom fiscal. Verifique o ECF!"},
        {"RegistraFormaPagtoCupom", [](TFuncoesPAF &p) { return p.RegistraFormaPagtoCupom("01", 20.0); },
         "EfetuaPagamento",
         [](const QVariantList &a) {
             // The index stays text, so the leading zero of "01" is kept.
             EXPECT_EQ(a.at(0).toString(), "01");
             EXPECT_DOUBLE_EQ(a.at(1).toDouble(), 20.0);
             EXPECT_FALSE(a.at(3).toBool());
         },
         "Erro ao registrar o pagamento no cupom fiscal. Verifique o ECF!"},
        {"TerminaFechamentoCupom", [](TFuncoesPAF &p) { return p.TerminaFechamentoCupom("Volte sempre"); },
         "FechaCupom", [](const QVariantList &a) { EXPECT_TRUE(a.at(0).toByteArray().startsWith("Volte sempre")); },
         "Erro ao fechar o cupom fiscal. Verifique o ECF!"},
        {"CancelaCupomECF", [](TFuncoesPAF &p) { return p.CancelaCupomECF(); }, "CancelaCupom",
         [](const QVariantList &) {}, "Erro ao comunicar com a impressora!"},
        {"Abre_RelatorioGerencial", [](TFuncoesPAF &p) { return p.Abre_RelatorioGerencial(-3); },
         "AbreRelatorioGerencial", [](const QVariantList &a) { EXPECT_EQ(a.at(0).toInt(), 0); },
         "Erro ao comunicar com a impressora!!!"},
        {"ImprimeRelatorioGerencial", [](TFuncoesPAF &p) { return p.ImprimeRelatorioGerencial("SALDO: 10,00"); },
         "LinhaRelatorioGerencial",
         [](const QVariantList &a) { EXPECT_EQ(a.at(0).toByteArray(), QByteArray("SALDO: 10,00\r\n")); },
         "Erro ao comunicar com a impressora!!!"},
        {"LeituraX", [](TFuncoesPAF &p) { return p.LeituraX(false, QString()); }, "LeituraX",
         [](const QVariantList &) {}, "Falha de comunicação com ECF!"},
        {"FechaCupomNaoFiscalECF", [](TFuncoesPAF &p) { return p.FechaCupomNaoFiscalECF(); }, "FechaRelatorio",
         [](const QVariantList &) {}, nullptr},
        {"ImprimeLinhaDocNaoFiscalECF", [](TFuncoesPAF &p) { return p.ImprimeLinhaDocNaoFiscalECF(0, "VIA CLIENTE"); },
         "LinhaCupomVinculado", [](const QVariantList &a) { EXPECT_EQ(a.at(0).toByteArray(), QByteArray("VIA CLIENTE")); },
         nullptr},
    };
}

} // namespace

// Runs every row of the table on both models, first accepted and then refused. The Epson round
// matters because a refusal must come back as false there too, not only on the Bematech.
TEST_F(PAFECFTest, EachWrapperCallsItsOperationAndTurnsARefusalIntoFalse)
{
    for (TVURiECFModelo modelo : {TVURiECFModelo::ecfBematech, TVURiECFModelo::ecfEpson}) {
        for (const Comando &c : comandos()) {
            SCOPED_TRACE(std::string(c.nome) + (modelo == TVURiECFModelo::ecfEpson ? " (Epson)" : ""));
            // Opening anew for each row gives counts that start from zero, which is why exactly
            // one call is expected below.
            abre(modelo);
            EXPECT_TRUE(c.chama(*paf));
            ASSERT_EQ(drv->conta(c.operacao), 1) << drv->nomes().join(' ').toStdString();
            c.confere(drv->args(c.operacao));
            EXPECT_EQ(dlg->count(), 0);

            // Refused: false on every model (the Epson too), with the wrapper's box.
            recusa(*drv, c.operacao);
            // The same call as before, now refused: the exception thrown in the driver must not
            // leave the wrapper.
            EXPECT_FALSE(c.chama(*paf));
            if (c.mensagemFalha) {
                ASSERT_EQ(dlg->count(), 1);
                EXPECT_EQ(dlg->last().text, QString::fromUtf8(c.mensagemFalha));
            } else {
                EXPECT_EQ(dlg->count(), 0);
            }
            // Closed so that the next row, possibly of the other model, can open its own port.
            paf->FechaPortaSerial();
        }
    }
}

TEST_F(PAFECFTest, OpeningTheCouponNamesTheConsumerUnlessAnonymous)
{
    abre();
    // The blank after the eleven ones is deliberate: the customer must still count as anonymous,
    // and no consumer is passed to the printer.
    gClienteCupom.CPF = QStringLiteral("11111111111 ");
    gClienteCupom.Cliente = QStringLiteral("CONSUMIDOR");
    EXPECT_TRUE(paf->AbreCupomFiscal());
    EXPECT_EQ(drv->conta("AbreCupom"), 1);
    EXPECT_FALSE(vuri->VURiECF1.Consumidor().Atribuido());

    gClienteCupom.CPF = QStringLiteral("12345678909");
    gClienteCupom.Cliente = QStringLiteral("ANA PAULA");
    gClienteCupom.Endereco = QStringLiteral("RUA DAS FLORES");
    gClienteCupom.Numero = QStringLiteral("10");
    gClienteCupom.Bairro = QStringLiteral("CENTRO");
    EXPECT_TRUE(paf->AbreCupomFiscal());
    EXPECT_EQ(vuri->VURiECF1.Consumidor().Documento(), "12345678909");
    EXPECT_EQ(vuri->VURiECF1.Consumidor().Nome(), "ANA PAULA");
    // Street, number and district are joined into one text, with a comma before the number and a
    // hyphen before the district.
    EXPECT_EQ(vuri->VURiECF1.Consumidor().Endereco(), "RUA DAS FLORES,10-CENTRO");

    for (TVURiECFModelo modelo : {TVURiECFModelo::ecfBematech, TVURiECFModelo::ecfEpson}) {
        // The port from the previous step is still open and has to be closed before another model
        // can be chosen.
        paf->FechaPortaSerial();
        abre(modelo);
        recusa(*drv, "AbreCupom");
        EXPECT_FALSE(paf->AbreCupomFiscal());
        ASSERT_EQ(dlg->count(), 1);
        EXPECT_EQ(dlg->last().text, "Erro ao abrir cupom fiscal. Verifique o ECF!");
    }
}

TEST_F(PAFECFTest, PortSettingsComeFromTheSettingsFileOrdinals)
{
    // These fields must be set before the port is opened, because that is when they are carried
    // over to the device. The settings hold ordinals, so each number has to land on the matching
    // enum value: 2 is even parity, two stop bits and RTS/CTS in turn.
    paf->gBaudRateECF = 115200;
    paf->gDataBitsECF = 7;
    paf->gParityECF = 2;       // even
    paf->gStopBitsECF = 2;     // two
    paf->gHandShakingECF = 2;  // RTS/CTS
    paf->gHardFlowECF = true;
    paf->gSoftFlowECF = false;
    abre();
    TVURiDevice &d = vuri->VURiECF1.Device();
    EXPECT_EQ(d.Baud(), 115200);
    EXPECT_EQ(d.Parity(), TVURiSerialParity::pEven);
    EXPECT_EQ(d.Stop(), TVURiSerialStop::s2);
    EXPECT_EQ(d.HandShake(), TVURiHandShake::hsRTS_CTS);
    EXPECT_EQ(vuri->VURiECF1.Porta(), "COM7");
    EXPECT_EQ(vuri->VURiECF1.Operador(), "001");

    // No model configured: the box, the run asked to end, and no port.
    paf->FechaPortaSerial();
    paf->gModeloECF = 0;
    EXPECT_FALSE(paf->AbrePortaSerial());
    // Order matters: the cause comes first, then the general message about the failed opening.
    EXPECT_EQ(dlg->texts(), (std::vector<QString>{"É necessário configurar uma impressora!",
                                                  "Erro ao comunicar com ECF. Verifique o ECF!"}));
}

TEST_F(PAFECFTest, CashDocumentsIssueOnlyPositiveAmountsAndRecordTheirControlRow)
{
    abre();
    responde("GetDataHora", QDateTime(QDate(2026, 3, 5), QTime(10, 0, 0)));
    responde("GetNumCupom", "000123");
    gDataDocECF = QDateTime(QDate(2026, 3, 5), QTime(0, 0));
    // 30 December 1899 is day zero of the Delphi date type, so this value stands for a time of day
    // alone.
    gHoraDocECF = QDateTime(QDate(1899, 12, 30), QTime(10, 0, 0));

    // Nothing to issue is not an error: zero and negative amounts return true, yet neither reach
    // the printer nor leave a control row.
    for (const char *v : {"0", "-5,00", "0,00"}) {
        SCOPED_TRACE(v);
        EXPECT_TRUE(paf->EfetuaSangria(QString::fromLatin1(v)));
        EXPECT_TRUE(paf->EfetuaSuprimento(QString::fromLatin1(v)));
    }
    EXPECT_EQ(drv->conta("Sangria") + drv->conta("Suprimento"), 0);
    EXPECT_TRUE(linhas("select id from controledocecf").isEmpty());

    EXPECT_TRUE(paf->EfetuaSangria("12,50"));
    ASSERT_EQ(drv->conta("Sangria"), 1);
    const QVariantList a = drv->args("Sangria");
    EXPECT_DOUBLE_EQ(a.at(0).toDouble(), 12.5);
    EXPECT_TRUE(a.at(1).toByteArray().isEmpty());
    EXPECT_EQ(a.at(2).toString(), "SANGRIA");
    EXPECT_EQ(a.at(3).toString(), "DINHEIRO");
    EXPECT_TRUE(paf->EfetuaSuprimento("7,00"));
    const QVariantList s = drv->args("Suprimento");
    EXPECT_DOUBLE_EQ(s.at(0).toDouble(), 7.0);
    EXPECT_EQ(s.at(2).toString(), "SUPRIMENTO");
    // Both kinds of cash document are recorded under the same code, CN. The coupon number loses
    // its zeros on the way to the table: 000123 becomes 123.
    EXPECT_EQ(linhas("select sigla, coo, caixa, idempresa from controledocecf order by id"),
              (QStringList{"CN|123|001|1", "CN|123|001|1"}));

    // Refused: the message, false, no control row.
    recusa(*drv, "Sangria");
    EXPECT_FALSE(paf->EfetuaSangria("3,00"));
    EXPECT_EQ(dlg->last().text, "Falha de comunicação com ECF!");
    // Still the two rows of the accepted documents: the row is written only after the printer has
    // issued the document.
    EXPECT_EQ(linhas("select id from controledocecf").size(), 2);
}

TEST_F(PAFECFTest, ControlRowTakesThePrinterTimeOneSecondBackAndItsCounters)
{
    abre();
    responde("GetNumCDC", "4");
    responde("GetNumCupom", "000777");
    responde("GetNumGNF", "55");
    responde("GetNumGRG", "9");
    responde("GetNumCCF", "321");
    responde("GetNumCRZ", "10");
    responde("GetNumCRO", "2");
    gDataDocECF = QDateTime(QDate(2026, 3, 5), QTime(0, 0));
    gHoraDocECF = QDateTime(QDate(1899, 12, 30), QTime(10, 0, 0));
    EXPECT_TRUE(paf->GravaDadosDocECF("RG", 0));
    // The shared time variable itself is moved back, not only the stored value: 10:00:00 becomes
    // 09:59:59. A caller that saves twice must set it again, as this test does below.
    EXPECT_EQ(gHoraDocECF.time(), QTime(9, 59, 59));
    // The printer's counters arrive as text and are also kept as numbers in the helper's fields,
    // besides the ones stored in the row.
    EXPECT_EQ(paf->gCCF, 321);
    EXPECT_EQ(paf->gCRZ, 10);
    EXPECT_EQ(paf->gCRO, 2);
    EXPECT_EQ(linhas("select sigla, cast(data as date), cast(hora as time), coo, gnf, grg, cdc, caixa, idempresa "
                     "from controledocecf"),
              QStringList{"RG|05/03/2026|09:59:59|777|55|9|4|001|1"});

    // Two seconds back, borrowing from the hour.
    gHoraDocECF = QDateTime(QDate(1899, 12, 30), QTime(11, 0, 1));
    // This kind of document goes back two seconds instead of one: 11:00:01 becomes 10:59:59.
    EXPECT_TRUE(paf->GravaDadosDocECF("CM", 1));
    EXPECT_EQ(gHoraDocECF.time(), QTime(10, 59, 59));

    // A row the database refuses (its key already taken) is no success.
    dlg->clear();
    // With the generator at 0 the next id is 1, which the first row already holds, so the insert
    // breaks the primary key.
    conn->ExecuteDirect("set generator controledocecf_id to 0");
    EXPECT_FALSE(paf->GravaDadosDocECF("XX", 2));
    EXPECT_EQ(linhas("select sigla from controledocecf order by id"), (QStringList{"RG", "CM"}));
    EXPECT_EQ(dlg->count(), 1);
}

TEST_F(PAFECFTest, TaxRatesComeOnlyFromThePrinter)
{
    // The hook is set before opening because it fills the rate table of the driver as that driver
    // is created.
    aoCriar = [](RecordingECFDriver &d) {
        d.tabelaAliquotas().Clear();
        // An Epson index carries the kind before the position.
        for (auto [indice, aliquota] : {std::pair{"1", 7.0}, std::pair{"02", 18.0}, std::pair{"T03", 12.0}}) {
            auto *a = d.tabelaAliquotas().New();
            a->Indice = QString::fromLatin1(indice);
            a->Aliquota = aliquota;
        }
    };
    abre();
    ClientDataSet cds;
    cds.addFieldDef("TOTALIZADOR", ftString, 2);
    cds.addFieldDef("ALIQUOTA", ftFloat);
    cds.CreateDataSet();

    // With this flag at 1 the printer must not be asked at all: the result is false, the dataset
    // stays empty and no read is counted.
    paf->sControleECFAtivo = 1;
    EXPECT_FALSE(paf->RetornaIndiceAliquota(cds));
    EXPECT_TRUE(cds.IsEmpty());
    EXPECT_EQ(drv->conta("LerTotaisAliquota"), 0);

    paf->sControleECFAtivo = 0;
    EXPECT_TRUE(paf->RetornaIndiceAliquota(cds));
    EXPECT_EQ(drv->conta("LerTotaisAliquota"), 1);
    // All three spellings of the index end as two digits: "1" is padded to "01", "02" stays and
    // "T03" loses its letter. The two-character field has no room for the prefix.
    ASSERT_EQ(cds.RecordCount(), 3);
    cds.First();
    EXPECT_EQ(cds.FieldByName("TOTALIZADOR").AsString(), "01");
    EXPECT_DOUBLE_EQ(cds.FieldByName("ALIQUOTA").AsFloat(), 7.0);
    cds.Next();
    EXPECT_EQ(cds.FieldByName("TOTALIZADOR").AsString(), "02");
    EXPECT_DOUBLE_EQ(cds.FieldByName("ALIQUOTA").AsFloat(), 18.0);
    cds.Next();
    EXPECT_EQ(cds.FieldByName("TOTALIZADOR").AsString(), "03");
}

TEST_F(PAFECFTest, ReportCloseKeepsThePrinterClockFromOneReadingAndRecordsItsKind)
{
    abre();
    // Just before midnight: both parts from the same reading.
    responde("GetDataHora", QDateTime(QDate(2026, 3, 5), QTime(23, 59, 59)));
    // Report kind 1 is recorded as CM, which takes two seconds off the clock: 23:59:59 is stored
    // as 23:59:57. Had date and time come from separate readings, the date could already belong to
    // the next day.
    EXPECT_TRUE(paf->FechaRelatorioGerencial(1));
    EXPECT_EQ(gDataDocECF, QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
    EXPECT_EQ(linhas("select sigla, cast(hora as time) from controledocecf"), QStringList{"CM|23:59:57"});

    // The after-event of an X reading: date without time, time without date.
    responde("GetDataHora", QDateTime(QDate(2016, 2, 3), QTime(14, 5, 9, 400)));
    EXPECT_TRUE(paf->LeituraX(false, QString()));
    EXPECT_EQ(gDataDocECF, QDateTime(QDate(2016, 2, 3), QTime(0, 0)));
    // The printer answered with 400 milliseconds as well; they are dropped, so the time compares
    // equal to whole seconds.
    EXPECT_EQ(gHoraDocECF.time(), QTime(14, 5, 9));
    EXPECT_EQ(gHoraDocECF.date(), QDate(1899, 12, 30));
}

// Asks the drawer's state before each opening: when it is already open, the command must not be
// sent at all.
TEST_F(PAFECFTest, DrawerOpensOnlyWhenClosed)
{
    abre();
    responde("GetGavetaAberta", true);
    paf->AbreGavetaDinheiro();
    EXPECT_EQ(drv->conta("AbreGaveta"), 0);
    responde("GetGavetaAberta", false);
    paf->AbreGavetaDinheiro();
    EXPECT_EQ(drv->conta("AbreGaveta"), 1);
    // One opening has been counted by now, so the refusal falls on the second.
    recusa(*drv, "AbreGaveta");
    paf->AbreGavetaDinheiro();
    EXPECT_EQ(dlg->last().text, "Erro de cominucação com a impressora!!!");
}

TEST_F(PAFECFTest, CashManagementTextsPrintThroughTheWrappers)
{
    abre();
    paf->gIndiceGerencial = 4;
    // Follows a complete report through the wrappers: opened at the configured index, lines
    // printed, closed once and recorded as RG. The number of lines is left open, so the layout may
    // change without breaking the test.
    EXPECT_TRUE(paf->EmiteGerencialSangria("001", "MARIA", QDate(2026, 3, 5), 12.5));
    EXPECT_EQ(drv->args("AbreRelatorioGerencial").at(0).toInt(), 4);
    EXPECT_GT(drv->conta("LinhaRelatorioGerencial"), 0);
    EXPECT_EQ(drv->conta("FechaRelatorio"), 1);
    EXPECT_EQ(linhas("select sigla from controledocecf"), QStringList{"RG"});
}

TEST_F(PAFECFTest, ManagementReportFrameStopsAtARefusedLineAndClosesTheReport)
{
    abre();
    recusa(*drv, "LinhaRelatorioGerencial");
    // The calls are cleared after the refusal is armed, so the counts below cover the report alone
    // while the next line is still refused.
    drv->limpa();
    // The first line is refused: nothing more is sent, the report is closed and recorded.
    EXPECT_FALSE(paf->RelatorioGerencial(2, {"LINHA 1", "LINHA 2", "LINHA 3"}));
    // The refused line counts as a call, so 1 means that the second and third lines were never
    // tried.
    EXPECT_EQ(drv->conta("LinhaRelatorioGerencial"), 1);
    EXPECT_EQ(drv->conta("FechaRelatorio"), 1);
    ASSERT_EQ(dlg->count(), 1);
    EXPECT_EQ(dlg->last().text, "Erro ao comunicar com a impressora!!!");
    EXPECT_EQ(linhas("select sigla from controledocecf"), QStringList{"RG"});

    // Not opened: no line, no close, no record.
    drv->limpa();
    recusa(*drv, "AbreRelatorioGerencial");
    EXPECT_FALSE(paf->RelatorioGerencial(2, {"LINHA 1"}));
    // The filter keeps only report operations, and the sole one left is the refused attempt to
    // open.
    EXPECT_EQ(drv->nomes().filter("Relatorio").join(' '), "AbreRelatorioGerencial");
    // The one row is from the first half of the test; the report that never opened added none.
    EXPECT_EQ(linhas("select count(*) from controledocecf"), QStringList{"1"});
}

TEST_F(PAFECFTest, PharmacyBenefitReceiptIsTheAgreementsLinkedReceiptOrTheDefaultReport)
{
    abre();
    // Drops the calls made while opening the port, so the lists below hold only what the receipt
    // caused.
    drv->limpa();
    EXPECT_TRUE(paf->EmiteGerencialVidaLink("COMPROVANTE\r\nCONVENIO XYZ", "000121", "05", 13));
    // Other queries to the printer are filtered out, which leaves the order of the receipt
    // operations: open, print, close.
    EXPECT_EQ(drv->nomes().filter(QRegularExpression("Vinculado|Relatorio")),
              (QStringList{"AbreCupomVinculado", "LinhaCupomVinculado", "FechaRelatorio"}));
    const QVariantList abertura = drv->args("AbreCupomVinculado");
    EXPECT_EQ(abertura.at(0).toString(), "000121");
    EXPECT_EQ(abertura.at(1).toString(), "05");
    EXPECT_DOUBLE_EQ(abertura.at(3).toDouble(), 13.0);
    // The whole text goes out in one call with its inner line breaks untouched, and a final CR LF
    // is added.
    EXPECT_EQ(drv->args("LinhaCupomVinculado").at(0).toByteArray(), QByteArray("COMPROVANTE\r\nCONVENIO XYZ\r\n"));
    EXPECT_EQ(linhas("select sigla from controledocecf"), QStringList{"CC"});

    // The coupon has no payment of the agreement: the printer refuses, the default report prints it.
    drv->limpa();
    // Cleared first, then armed: the count is back at zero, so the very next opening is refused.
    recusa(*drv, "AbreCupomVinculado");
    EXPECT_TRUE(paf->EmiteGerencialVidaLink("COMPROVANTE", "000122", "05", 13));
    EXPECT_EQ(drv->nomes().filter(QRegularExpression("Vinculado|Relatorio")),
              (QStringList{"AbreCupomVinculado", "AbreRelatorioGerencial", "LinhaRelatorioGerencial", "FechaRelatorio"}));
    EXPECT_EQ(drv->args("AbreRelatorioGerencial").at(0).toInt(), 0);
    // Here the refusal is an expected answer that leads to the default report, so the user must
    // see no box. The row is then recorded as RG instead of CC.
    EXPECT_EQ(dlg->count(), 0);
    EXPECT_EQ(linhas("select sigla from controledocecf order by id"), (QStringList{"CC", "RG"}));
}

TEST_F(PAFECFTest, TheTEFLinkedReceiptOpensOnThePaymentFormTheMeansNames)
{
    abre();
    // Taken by reference, so the two forms are added to the driver's own table and not to a copy.
    TVURiECFFormasPagamento &formas = drv->tabelaFormasPagamento();
    for (const auto &[indice, descricao] : {std::pair{"01", "Dinheiro"}, std::pair{"02", "Cartao"}}) {
        TVURiECFFormaPagamento *f = formas.New();
        f->Indice = QString::fromLatin1(indice);
        f->Descricao = QString::fromLatin1(descricao);
    }
    // By the means' name, by the index itself, and a name the printer does not know (left to it).
    for (const auto &[dado, enviado] : {std::pair{"Cartao", "02"}, std::pair{"02", "02"}, std::pair{"Convenio", "Convenio"}}) {
        // Clearing on each round makes sure the arguments read below belong to this receipt and
        // not to the one before.
        drv->limpa();
        EXPECT_TRUE(paf->AbreCupomNaoFiscalECF(0, QString::fromLatin1(dado), "000121", 20));
        // Reading with value() gives an empty variant if the argument is absent, so a missing call
        // shows up as a failed comparison and not as a crash.
        EXPECT_EQ(drv->args("AbreCupomVinculado").value(1).toString(), QString::fromLatin1(enviado)) << dado;
    }
}
