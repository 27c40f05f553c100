// The totaliser control and the pending dispenses as the fiscal printer's management report
// receives them. Totalisers are "0.000" texts left-padded with zeros to 11 characters, as in the
// other coded fuel lines (#AB, #PC).
#include "PostoFixture.h"

#include "fuel/RelatoriosPosto.h"
#include "testing/ScriptedDialogs.h"

using namespace postoteste;

namespace {

// Records what a report sends to the printer as one flat list of texts, so a test can check the
// opening, the lines and the closing in a single ordered comparison. The two fixed dates are the
// day of the last Z and the trading day after it.
class RelatoriosTest : public PostoTest
{
protected:
    // The callbacks capture this, so the returned object must not outlive the fixture; the tests
    // pass it as a temporary.
    ImpressoraGerencial impressora()
    {
        ImpressoraGerencial g;
        g.Abre = [this](int i) {
            impresso << QString("<abre %1>").arg(i);
            return true;
        };
        g.Imprime = [this](const QString &l) {
            impresso << l;
            // The line is recorded before the result is decided and the opening mark counts too,
            // so falhaNaLinha is a position in impresso: 2 is the first line after the opening.
            // Zero switches the failure off.
            return !(falhaNaLinha > 0 && impresso.size() == falhaNaLinha);
        };
        g.Fecha = [this] {
            impresso << "<fecha>";
            return true;
        };
        return g;
    }
    QStringList impresso;
    int falhaNaLinha = 0;
    const QDate ultimaZ = QDate(2026, 12, 16), movimento = QDate(2026, 12, 17);
};

} // namespace

TEST_F(RelatoriosTest, PendingDispensesOneLinePerOpenDispense)
{
    // The reading after the dispense and its litres are given; the opening reading expected below
    // is their difference, 4821.375 - 10.5 = 4810.875.
    dm->RegistraAbastecimentos("01", "", "", 4821.375, 10.5, 5.499, 57.74, false, false, "");
    const int vendido = dm->RegistraAbastecimentos("02", "", "", 520, 20, 4.899, 97.98, false, false, "");
    // This status change is what keeps nozzle 02 out of the expected lines.
    dm->AlteraStatusAbastecimento(vendido, 4, 5, QString(), QDateTime(), QDateTime());
    // The nozzle comes without padding here and is expected as B05.
    dm->RegistraAbastecimentos("5", "", "", 210, 10, 5.499, 54.99, false, false, "");
    EXPECT_TRUE(AbastecimentosPendentes(*dm, impressora(), 3));
    EXPECT_EQ(impresso, (QStringList{"<abre 3>", "ABASTECIMENTOS PENDENTES",
                                     "#AP:B01 EI0004810,875 EF0004821,375 V10,500 ",
                                     "#AP:B05 EI0000200,000 EF0000210,000 V10,000 ", "<fecha>"}));
}

TEST_F(RelatoriosTest, NoPendingDispenseIsSaidAndNothingPrinted)
{
    ScriptedDialogs dialogs;
    EXPECT_FALSE(AbastecimentosPendentes(*dm, impressora(), 3));
    // Not even the opening mark may be there: the list has to be found empty before the report is
    // opened.
    EXPECT_TRUE(impresso.isEmpty());
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"Não há abastecimentos pendentes!!"});
}

TEST_F(RelatoriosTest, AFailedLineStillClosesTheReport)
{
    dm->RegistraAbastecimentos("01", "", "", 1010, 10, 5.499, 54.99, false, false, "");
    falhaNaLinha = 2;   // the title
    EXPECT_FALSE(AbastecimentosPendentes(*dm, impressora(), 3));
    // The dispense line is absent because printing stops at the first refused line, while the
    // closing still runs.
    EXPECT_EQ(impresso, (QStringList{"<abre 3>", "ABASTECIMENTOS PENDENTES", "<fecha>"}));
}

TEST_F(RelatoriosTest, TotaliserControlSinceTheLastZ)
{
    // Nozzle 01: a dispense up to the last Z (1000 → 1010) and today's sold on a coupon
    // (1010 → 1030). Nozzle 02: nothing since. Nozzle 05: an intervention today at 12:00 splits it.
    auto registra = [&](const char *bico, const QDate &d, const char *hora, double enc, double litros) {
        // Set together with the date and hour texts, so that both tell the same moment.
        agora = QDateTime(d, QTime::fromString(hora, "hh:mm:ss"));
        return dm->RegistraAbastecimentos(bico, d.toString("dd/MM/yyyy"), hora, enc, litros, 5, litros * 5, false,
                                          false, "");
    };
    registra("01", ultimaZ, "18:00:00", 1010, 10);
    const int hoje = registra("01", movimento, "09:00:00", 1030, 20);
    dm->AlteraStatusAbastecimento(hoje, 4, 9, QString(), QDateTime(movimento, QTime(9, 1)),
                                  QDateTime(movimento, QTime(9, 1)));
    registra("05", ultimaZ, "17:00:00", 200, 10);
    const int manha = registra("05", movimento, "10:00:00", 215, 15);
    // 331 less 25 litres is 306, the encerrante_in of the intervention below, so the afternoon
    // goes on from the new reading and not from 215.
    const int tarde = registra("05", movimento, "14:00:00", 331, 25);
    dm->AlteraStatusAbastecimento(manha, 4, 10, QString(), QDateTime(movimento, QTime(10, 1)),
                                  QDateTime(movimento, QTime(10, 1)));
    dm->AlteraStatusAbastecimento(tarde, 4, 11, QString(), QDateTime(movimento, QTime(14, 1)),
                                  QDateTime(movimento, QTime(14, 1)));
    exec("insert into placas_abastec (id, id_tanque, id_bomba, id_bico, data, hora, encerrante_out, encerrante_in, "
         "vespeb) values (1, 1, 1, 5, '2026-12-17', '2026-12-17 12:00:00', 215, 306, 0)");
    // Nozzle 01 opens at 1010, where the dispense of the last Z's day ended, and 1030 - 1010 = 20.
    // Nozzle 02 still gets a line, all zeros, and nozzle 05 gets one for each side of the
    // intervention.
    EXPECT_EQ(LinhasControleEncerrante(*dm, ultimaZ, movimento),
              (QStringList{"#CE:B01  EI0001010,000 EF0001030,000 V20,000",
                           "#CE:B02  EI0000000,000 EF0000000,000 V0,000",
                           "#CE:B05  EI0000200,000 EF0000215,000 V15,000",
                           "#CE:B05  EI0000306,000 EF0000331,000 V25,000"}));
    EXPECT_TRUE(EmiteControleEncerranteReducaoZ(*dm, impressora(), 4, ultimaZ, movimento));
    EXPECT_EQ(impresso.mid(0, 2), (QStringList{"<abre 4>", "CONTROLE DE ENCERRANTES"}));
    EXPECT_EQ(impresso.last(), "<fecha>");
}

// The last Z is the till's own, taken on the printer; before a station's first Z every dispense
// is after it, so the day's sold litres are in the control.
TEST_F(RelatoriosTest, TheLastZIsTheTillsOwnAndBeforeEveryDispenseWhenThereIsNone)
{
    EXPECT_EQ(RetornaDataUltimaRedZ("001"), QDate(1899, 12, 30));
    exec("insert into registro60m (id, data_movimento, caixa, automatica) values (1, '2026-12-15', '001', 'N')");
    exec("insert into registro60m (id, data_movimento, caixa, automatica) values (2, '2026-12-16', '002', 'N')");
    exec("insert into registro60m (id, data_movimento, caixa, automatica) values (3, '2026-12-16', '001', 'S')");
    // Row 2 belongs to another till and row 3, though newer, has automatica 'S', so row 1 gives
    // the date.
    EXPECT_EQ(RetornaDataUltimaRedZ("001"), QDate(2026, 12, 15));

    agora = QDateTime(movimento, QTime(9, 0));
    const int id = dm->RegistraAbastecimentos("01", "", "", 1010, 10, 5, 50, false, false, "");
    // Qt takes midnight when a valid date is joined with an invalid QTime, so the first stamp is
    // the bare day.
    dm->AlteraStatusAbastecimento(id, 4, 9, QString(), QDateTime(movimento, QTime()), QDateTime(movimento, QTime(9, 1)));
    const QStringList linhas = LinhasControleEncerrante(*dm, QDate(1899, 12, 30), movimento);
    ASSERT_FALSE(linhas.isEmpty());
    // The opening reading is 0 while the volume is 10: the volume is the litres sold, not the
    // difference of the two readings.
    EXPECT_EQ(linhas.first(), "#CE:B01  EI0000000,000 EF0001010,000 V10,000");
}
