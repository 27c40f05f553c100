// The fuel data module on a fresh database: registration with its stock, statuses, the screen's
// list, the communication-loss checks and the look-ups.
#include "PostoFixture.h"

#include "data/PedidoECF.h"

using namespace postoteste;

namespace {
// PostoTest supplies the station, the module dm and the clock agora. GoogleTest builds a new
// fixture object for each test, so a clock that one test moves is back at 10:30 in the next.
class DmPostoTest : public PostoTest
{
};
} // namespace

// Registration pads the nozzle to two digits, finds the product through the nozzle's tank, and
// writes the dispense, both stock figures and one movement row. The checks read the tables
// directly, so they hold whatever the module keeps in memory.
TEST_F(DmPostoTest, RegistrationKeepsTheControllersValuesAndMovesTheStockInOneGo)
{
    // 10 litres at 5,4999 with 2 money decimals: the price keeps the pump's three decimals, 5,499;
    // the amount is the controller's when it gave one, price × litres when it did not.
    const int id = dm->RegistraAbastecimentos("5", "16/12/2026", "23:58:10", 210, 10, 5.4999, 55.0, false, false, "");
    // The price is cut, not rounded: 5.4999 rounded to three decimals would be 5,500. The amount
    // stays at the 55 passed in, although 10 × 5.499 is 54.99. The last column is the length of
    // the MD5 text, 32 hex digits.
    EXPECT_EQ(valor(QString("select num_bico, status_abastec, preco_unit, valor_total, idproduto, descricao, "
                            "cast(data_abast as date), cast(hora_abastec as time), remanecente, automatico, "
                            "char_length(md5registro) from abastecimentos where id = %1")
                        .arg(id)),
              "05|1|5,499|55|10|GASOLINA COMUM|16/12/2026|23:58:10|N|N|32");
    // The stock is held twice, in estoque and in produtos, and both must go from 1000 to 990. The
    // movement is compared as a whole list, so a second row for the same dispense would fail too.
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 10"), "990");
    EXPECT_EQ(valor("select estoque from produtos where id = 10"), "990");
    EXPECT_EQ(linhas("select idproduto, quantidade, idempresa from movimento_est"), QStringList{"10|-10|1"});

    // Empty date and time texts are filled from the fixture's clock, 17/12/2026 10:30. A zero
    // amount is worked out as 10 × 5.499 = 54.99, and a note number makes the row start at status
    // 3 instead of 1.
    const int nota = dm->RegistraAbastecimentos("01", "", "", 1010, 10, 5.4999, 0, true, true, "123");
    EXPECT_EQ(valor(QString("select status_abastec, notafiscal_num, valor_total, remanecente, automatico, "
                            "cast(data_abast as date), cast(hora_abastec as time) from abastecimentos where id = %1")
                        .arg(nota)),
              "3|123|54,99|S|S|17/12/2026|10:30:00");
}

// Registration is all or nothing: whichever step fails, no dispense row may remain and the stock
// must still read 1000.
TEST_F(DmPostoTest, AnUnknownNozzleOrAFailedRowLeavesNothing)
{
    EXPECT_THROW(dm->RegistraAbastecimentos("09", "", "", 10, 10, 5, 50, false, false, ""), EPosto);
    exec("create exception e_falha_teste 'gravação recusada'");
    // The trigger makes the database refuse the stock movement, a failure inside the registration
    // rather than in its arguments. The dispense row and the stock change must not survive it.
    exec("create trigger falha_mov for movimento_est before insert as begin exception e_falha_teste; end");
    EXPECT_THROW(dm->RegistraAbastecimentos("01", "", "", 1010, 10, 5, 50, false, false, ""), Exception);
    EXPECT_EQ(valor("select count(*) from abastecimentos"), "0");
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 10"), "1000");
    // Day 32 of month 13 does not convert, and the error must come before anything reaches
    // abast_pendente.
    EXPECT_THROW(dm->RegistraAbastTemporario("01", "32/13/2026", "10:00:00", 1010, 10, 5, 50, false, false, ""),
                 EConvertError);
    EXPECT_EQ(valor("select count(*) from abast_pendente"), "0");
}

TEST_F(DmPostoTest, StatusChangesAndTheCancelGivesTheDispenseBack)
{
    // The serial number checked below in numserieecf comes from this callback. gPedidoECF is
    // global, so the test puts a default object back at its end; otherwise later tests would still
    // see BE0123.
    gPedidoECF.NumSerieECF = [] { return QStringLiteral("BE0123"); };
    const int id = dm->RegistraAbastecimentos("01", "", "", 1010, 10, 5.499, 54.99, false, false, "");
    const QDateTime emissao(QDate(2026, 12, 17), QTime(10, 40, 0));
    // The same moment is passed twice because the date and the time go to separate columns,
    // data_emissao and hora_emissao.
    dm->AlteraStatusAbastecimento(id, 4, 77, QString(), emissao, emissao);
    EXPECT_EQ(valor("select status_abastec, coo_cupom, numserieecf, cast(data_emissao as date), "
                    "cast(hora_emissao as time) from abastecimentos"),
              "4|77|BE0123|17/12/2026|10:40:00");
    // No emission date: the stored one stays.
    dm->AlteraStatusAbastecimento(id, 4, 78, QString(), QDateTime(), QDateTime());
    // The move from 77 to 78 shows that the update did run, so the unchanged date was really kept
    // and not just left by a skipped call.
    EXPECT_EQ(valor("select coo_cupom, cast(data_emissao as date) from abastecimentos"), "78|17/12/2026");
    dm->AlteraStatusAbastecimento(999, 4, 1, QString(), QDateTime(), QDateTime());   // not found: nothing

    // Order 50 is tied to the dispense by its item's id_abastecimento. Order 51 has an item of the
    // same product without that link, so going by product alone would wrongly reopen the dispense.
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, cancelado) "
         "values (50, 1, 1, 1, 1, 'N')");
    exec(QString("insert into pedido_itens (id, idpedido, idproduto, id_abastecimento, id_bico) "
                 "values (500, 50, 10, %1, 1)")
             .arg(id));
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, cancelado) "
         "values (51, 1, 1, 1, 1, 'N')");
    exec("insert into pedido_itens (id, idpedido, idproduto) values (510, 51, 10)");
    dm->RetornaStatusAbastecCupom(51);   // no fuel item: nothing
    EXPECT_EQ(valor("select status_abastec from abastecimentos"), "4");
    dm->RetornaStatusAbastecCupom(50);
    // The dispense is back at status 1 and can be sold again. The coalesce calls let the cleared
    // receipt and note numbers be either null or zero and empty.
    EXPECT_EQ(valor("select status_abastec, coalesce(coo_cupom, 0), coalesce(notafiscal_num, '') from abastecimentos"),
              "1|0|");
    gPedidoECF = TPedidoECF();
}

// Six dispenses are registered and three belong on the list: the free one, the one with a note and
// the one whose order item has CFOP 5929. The sold one (status 4), the calibration (status 2) and
// the one in order 60 under CFOP 5102 stay off.
TEST_F(DmPostoTest, TheScreensListHoldsOpenDispensesNoLiveOrderUses)
{
    const int livre = dm->RegistraAbastecimentos("01", "", "", 1010, 10, 5.499, 54.99, false, false, "");
    const int nota = dm->RegistraAbastecimentos("01", "", "", 1020, 10, 5.499, 54.99, false, false, "77");
    const int noPedido = dm->RegistraAbastecimentos("02", "", "", 520, 20, 4.899, 97.98, false, false, "");
    const int remessa = dm->RegistraAbastecimentos("02", "", "", 540, 20, 4.899, 97.98, false, false, "");
    const int vendido = dm->RegistraAbastecimentos("05", "", "", 210, 10, 5.499, 54.99, false, false, "");
    dm->AlteraStatusAbastecimento(vendido, 4, 12, QString(), QDateTime(), QDateTime());
    const int afericao = dm->RegistraAbastecimentos("05", "", "", 220, 10, 5.499, 54.99, false, false, "");
    dm->EnviaAfericao(afericao);
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, cancelado) "
         "values (60, 1, 1, 1, 1, 'N')");
    exec(QString("insert into pedido_itens (id, idpedido, idproduto, id_abastecimento, cfop) values (600, 60, 11, %1, '5102')")
             .arg(noPedido));
    // A shipment for calibration (CFOP 5929) does not take the dispense off the list.
    exec(QString("insert into pedido_itens (id, idpedido, idproduto, id_abastecimento, cfop) values (601, 60, 11, %1, '5929')")
             .arg(remessa));
    // The first argument selects a pump and the second a dispense id; zero leaves that filter out.
    EXPECT_TRUE(dm->Dados_Abastecimentos1(0, 0));
    QStringList ids;
    for (dm->CdsAbastecimentos1.First(); !dm->CdsAbastecimentos1.Eof(); dm->CdsAbastecimentos1.Next())
        ids << dm->CdsAbastecimentos1.FieldByName("ID").AsString();
    // The lists are compared element by element, so the order of the rows counts as well as their
    // ids.
    EXPECT_EQ(ids, (QStringList{QString::number(livre), QString::number(nota), QString::number(remessa)}));
    // By id whatever the status; by pump.
    EXPECT_TRUE(dm->Dados_Abastecimentos1(0, vendido));
    EXPECT_TRUE(dm->Dados_Abastecimentos1(2, 0));
    // Pump 2 has two dispenses from nozzle 02, but one is taken by order 60, which leaves one.
    EXPECT_EQ(dm->CdsAbastecimentos1.RecordCount(), 1);
    // The calibration: status 2 and its litres back in the stock.
    EXPECT_EQ(valor(QString("select status_abastec from abastecimentos where id = %1").arg(afericao)), "2");
    // Four petrol dispenses of 10 litres took the stock from 1000 to 960, and the calibration
    // returned 10, hence 970.
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 10"), "970");
    // The answer is a number of calibrations, not litres: one calibration of 10 litres gives 1.
    EXPECT_EQ(dm->RetornaTotalAfericoesBico("5"), 1);
}

TEST_F(DmPostoTest, LossReportIsDueAfterTenMinutesCountedAcrossMidnight)
{
    // A null fim means the loss is still open, and its length runs up to agora; otherwise it runs
    // up to fim. From 23:50 to 00:05 the next day is 15 minutes, which needs the date as well as
    // the time. The loss from 10:00 to 10:02 stays at 2 minutes even when checked at 11:00.
    const struct
    {
        const char *nome;
        QDateTime agora;
        const char *data, *inicio, *fim;
        bool devido;
    } casos[] = {
        {"9 minutes", QDateTime(QDate(2026, 12, 17), QTime(10, 39)), "2026-12-17", "10:30:00", nullptr, false},
        {"11 minutes", QDateTime(QDate(2026, 12, 17), QTime(10, 41)), "2026-12-17", "10:30:00", nullptr, true},
        {"across an hour", QDateTime(QDate(2026, 12, 17), QTime(11, 6)), "2026-12-17", "10:55:00", nullptr, true},
        {"across midnight", QDateTime(QDate(2026, 12, 18), QTime(0, 5)), "2026-12-17", "23:50:00", nullptr, true},
        {"ended before it was reported", QDateTime(QDate(2026, 12, 18), QTime(9, 0)), "2026-12-17", "10:00:00",
         "10:30:00", true},
        {"ended after 2 minutes", QDateTime(QDate(2026, 12, 17), QTime(11, 0)), "2026-12-17", "10:00:00", "10:02:00",
         false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case must be judged on its own row, and the insert below uses id 1 every time.
        exec("delete from bico_comunica");
        // An open loss has comunicacao 1 and an ended one 0. The end time brings its own quotes
        // because null has to go into the SQL unquoted.
        exec(QString("insert into bico_comunica (id, id_bico, comunicacao, inicio, fim, num_bico, data_movimento, "
                     "impresso) values (1, 1, %1, '%2', %3, '01', '%4', 0)")
                 .arg(c.fim ? 0 : 1)
                 .arg(c.inicio)
                 .arg(c.fim ? QString("'%1'").arg(c.fim) : QString("null"))
                 .arg(c.data));
        // The module reads this member through its Agora callback, so setting it is enough to move
        // the module's clock.
        agora = c.agora;
        EXPECT_EQ(dm->VerificaComunicacaoBicos(false, false, QDate()), c.devido);
    }
    // Printed (1) and ended: the return report is due, also on a later day.
    exec("update bico_comunica set impresso = 1");
    // The row is the one left by the last case, 10:00 to 10:02. It was too short for a loss
    // report, but once marked as printed its return is still due.
    EXPECT_TRUE(dm->VerificaRetornoComunicacaoBico(false));
}

TEST_F(DmPostoTest, LookUpsAndTheStationsDefaults)
{
    EXPECT_DOUBLE_EQ(dm->RetornaEncerranteUltZ(QDate(2026, 12, 17), "01"), 0);
    // The nozzle is found as 01 although the text has no leading zero; 1000 is the encerrante the
    // fixture gave it.
    EXPECT_DOUBLE_EQ(dm->RetornaUltimoEncerranteBico("1"), 1000);
    EXPECT_EQ(dm->RetornaBicoProduto(11), "02");
    EXPECT_FALSE(dm->Dados_ConfigPosto());
    exec("insert into config_posto (id) values (1)");
    // The row was inserted with its id alone, so the values below are what a station with no
    // settings of its own gets. ASSERT stops the test here because Config means nothing if the
    // load failed.
    ASSERT_TRUE(dm->Dados_ConfigPosto());
    EXPECT_EQ(dm->Config.TIPO_CBC, 0);
    EXPECT_EQ(dm->Config.PORTA_CBC, 0);
    EXPECT_EQ(dm->Config.IP_CBC, "localhost");
    EXPECT_EQ(dm->Config.PORTA_IP_CBC, 2001);
    EXPECT_EQ(dm->Config.CBC_IDENTIFICADOR, "N");
    // A general loss is in force once every nozzle has an open loss.
    EXPECT_FALSE(dm->VerificaPerdaComunicacaoGeral());
    QString msg;
    EXPECT_FALSE(dm->VerificaPermissaoImprimirCupomLivre(msg));
    EXPECT_FALSE(msg.isEmpty());
    // The first argument is 1 to open a loss and 0 to end it. Nozzle 5 is recorded as 05, and with
    // 01 and 02 still communicating the loss is not general.
    dm->GravaPerdaComunicacaoBico(1, "5", 0);
    EXPECT_TRUE(dm->VerificaRegistroSemComunicacao("05"));
    EXPECT_FALSE(dm->VerificaPerdaComunicacaoGeral());
    // An empty nozzle text stands for all nozzles. Nozzle 05 already has an open loss and gets no
    // second row, so three nozzles give the three rows counted below.
    dm->GravaPerdaComunicacaoBico(1, QString(), 0);
    EXPECT_TRUE(dm->VerificaPerdaComunicacaoGeral());
    // The permission follows the general loss: refused with a message while no nozzle was out,
    // granted now that all three are.
    EXPECT_TRUE(dm->VerificaPermissaoImprimirCupomLivre(msg));
    EXPECT_EQ(valor("select count(*) from bico_comunica"), "3");
    // Ending a loss that is not open does nothing.
    dm->GravaPerdaComunicacaoBico(0, "01", 1000);
    dm->GravaPerdaComunicacaoBico(0, "01", 1000);
    EXPECT_EQ(valor("select count(*) from bico_comunica where fim is not null"), "1");
}
