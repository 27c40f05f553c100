/*
 * Checks how dates and UTC offsets are worked out for fiscal documents. The tests go from the
 * calendar rules (Easter, Carnival, start and end of summer time) to the offset of each state, and
 * then to TTimeZoneConf, whose mode decides whether that offset comes from the state table, the
 * system clock or a text set by hand. Fixed clocks stand in for the system where its offset
 * matters, so the expected values do not depend on the machine. Expected offsets are texts of six
 * characters such as "-03:00".
 */
#include "dfe/fdocAuxiliar.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

namespace {

// Noon is the default so that a row about a day stays clear of the changes at midnight; rows about
// a change give the hour.
QDateTime dh(int a, int m, int d, int h = 12, int n = 0)
{
    return QDateTime(QDate(a, m, d), QTime(h, n));
}

TEST(FusoHorario, FormataDataHoraXML)
{
    // The half second is cut, not rounded, and the text carries no offset.
    EXPECT_EQ(FormataDataHoraXML(QDateTime(QDate(2016, 3, 5), QTime(7, 8, 9, 500))),
              QStringLiteral("2016-03-05T07:08:09"));
}

TEST(FusoHorario, Datas)
{
    EXPECT_EQ(DataPascoa(2016), QDate(2016, 3, 27));
    // Carnival Tuesday is 47 days before Easter: 27 March 2016 less 47 days is 9 February.
    EXPECT_EQ(DataCarnaval(2016), QDate(2016, 2, 9));
    EXPECT_EQ(DataCarnaval(2016).dayOfWeek(), Qt::Tuesday);
    EXPECT_EQ(DataPascoa(2019), QDate(2019, 4, 21));
    // October 2015 has Sundays on the 4th, 11th and 18th, and summer time starts on that third
    // one.
    EXPECT_EQ(TerceiroDomingo(2015, 10), QDate(2015, 10, 18));
    EXPECT_EQ(InicioHorarioVerao(2015), QDate(2015, 10, 18));
    // The third Sunday of February 2016 is the 21st, and Carnival Sunday was the 7th, so nothing
    // is postponed.
    EXPECT_EQ(FimHorarioVerao(2016), QDate(2016, 2, 21));
    // Carnival Sunday fell on the third Sunday of February 2012: one week more.
    EXPECT_EQ(FimHorarioVerao(2012), QDate(2012, 2, 26));
}

struct FusoCaso
{
    const char *uf;
    // Wall-clock time in the state, not an instant to be converted.
    QDateTime quando;
    const char *fuso;
};

// Pins the edges of the summer period and the states that stay out of it. SP and MT move one hour
// between summer and winter, while AC keeps -05:00 in both. An unknown code such as "XX" gets
// -03:00 even in November.
TEST(FusoHorario, TabelaPorUF)
{
    TTimeZoneConf conf;
    // Only this mode is tested against the table; under tzSistema the state is ignored, as
    // SistemaPeloRelogio shows.
    conf.setModoDeteccao(tzPCN);
    const FusoCaso casos[] = {
        {"SP", dh(2015, 11, 1), "-02:00"},
        {"SP", dh(2016, 2, 20, 23, 59), "-02:00"},
        {"SP", dh(2016, 2, 21, 0, 0), "-02:00"},  // the end date's 00:00 is still inside
        {"SP", dh(2016, 2, 21, 10, 0), "-03:00"},
        {"SP", dh(2015, 10, 17, 23, 59), "-03:00"},
        {"SP", dh(2015, 10, 18, 0, 0), "-02:00"},
        {"SP", dh(2016, 7, 1), "-03:00"},
        {"AM", dh(2015, 11, 1), "-04:00"},
        {"MT", dh(2015, 11, 1), "-03:00"},
        {"MT", dh(2016, 7, 1), "-04:00"},
        {"AC", dh(2015, 11, 1), "-05:00"},
        {"AC", dh(2016, 7, 1), "-05:00"},
        {"BA", dh(2015, 11, 1), "-03:00"},
        {"91", dh(2015, 11, 1), "-02:00"},
        {"90", dh(2016, 7, 1), "-03:00"},
        {"", dh(2015, 11, 1), "-02:00"},
        {"sp", dh(2015, 11, 1), "-03:00"},  // lists are case-sensitive
        {"XX", dh(2015, 11, 1), "-03:00"},
        {"RJ", dh(2012, 2, 25), "-02:00"},  // held one week longer over Carnival
        {"RJ", dh(2012, 2, 27), "-03:00"},
        // Abolished in 2019: the period ending 17 February 2019 was the last.
        {"SP", dh(2019, 2, 16), "-02:00"},
        {"SP", dh(2019, 11, 1), "-03:00"},
        {"SP", dh(2026, 12, 19), "-03:00"},
        {"MS", dh(2026, 1, 10), "-04:00"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.uf) + " " + c.quando.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(RetornaFusoHorario(QString::fromLatin1(c.uf), c.quando, conf), QLatin1String(c.fuso));
    }
}

TEST(FusoHorario, SistemaPeloRelogio)
{
    const FixedDFeClock brasilia(QDateTime(QDate(2016, 1, 1), QTime(10, 0)), -3 * 3600);
    // The second argument is the offset in seconds: 5 * 3600 + 1800 is 19800, or five and a half
    // hours. It checks that minutes are kept, and the zero offset below that the sign is a plus.
    const FixedDFeClock india(QDateTime(QDate(2016, 1, 1), QTime(10, 0)), 5 * 3600 + 1800);
    const FixedDFeClock utc(QDateTime(QDate(2016, 1, 1), QTime(10, 0)), 0);
    EXPECT_EQ(FusoHorarioSistema(brasilia), QStringLiteral("-03:00"));
    EXPECT_EQ(FusoHorarioSistema(india), QStringLiteral("+05:30"));
    EXPECT_EQ(FusoHorarioSistema(utc), QStringLiteral("+00:00"));

    TTimeZoneConf conf(brasilia);
    EXPECT_EQ(conf.ModoDeteccao(), tzSistema);
    // The table would give AM -04:00 on this date; -03:00 proves that the clock decides.
    EXPECT_EQ(RetornaFusoHorario(QStringLiteral("AM"), dh(2015, 11, 1), conf), QStringLiteral("-03:00"));
}

TEST(FusoHorario, ConfiguracaoManual)
{
    // An offset of -4 hours differs from every value set by hand below, so a fallback to the
    // system can be told from a value that was kept.
    const FixedDFeClock relogio(QDateTime(QDate(2016, 1, 1), QTime(10, 0)), -4 * 3600);
    TTimeZoneConf conf(relogio);
    conf.setTimeZoneStr(QStringLiteral("-03:00"));
    EXPECT_TRUE(conf.TimeZoneStr().isEmpty()); // only kept in tzManual

    conf.setModoDeteccao(tzManual);
    EXPECT_EQ(conf.TimeZoneStr(), QStringLiteral("-04:00")); // filled from the system offset

    struct Caso
    {
        const char *valor;
        const char *mensagem;
    };
    // Each row breaks one rule. " 03:00" must fail on its first character and not on its length,
    // so the text is not trimmed before the check. A letter in the hour or minute gets the same
    // message as a number out of range.
    const Caso ruins[] = {
        {"-0300", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
        {" 03:00", "Primeiro caractere deve ser \"+,-\". Ex: -03:00"},
        {"-03-00", "Quarto caractere deve ser \":\". Ex: -03:00"},
        {"-12:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"+15:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"-x3:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"-03:60", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
        {"-03:a0", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
    };
    for (const auto &c : ruins) {
        SCOPED_TRACE(c.valor);
        try {
            conf.setTimeZoneStr(QString::fromLatin1(c.valor));
            ADD_FAILURE() << "aceitou";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.mensagem));
        }
        // A refused value must leave the previous one in place.
        EXPECT_EQ(conf.TimeZoneStr(), QStringLiteral("-04:00"));
    }
    // Both ends of the hour range are accepted. The state plays no part in this mode: SP would
    // have -02:00 on this date.
    for (const char *bom : {"+14:00", "-11:00", "-03:30"}) {
        conf.setTimeZoneStr(QString::fromLatin1(bom));
        EXPECT_EQ(conf.TimeZoneStr(), QLatin1String(bom));
        EXPECT_EQ(RetornaFusoHorario(QStringLiteral("SP"), dh(2015, 11, 1), conf), QLatin1String(bom));
    }
    // A blank text is not an error: it replaces the "-03:30" left by the loop with the system
    // offset.
    conf.setTimeZoneStr(QStringLiteral("  "));
    EXPECT_EQ(conf.TimeZoneStr(), QStringLiteral("-04:00"));

    TTimeZoneConf copia;
    // The mode has to be copied along with the text, since the text is only kept in tzManual.
    copia.Assign(conf);
    EXPECT_EQ(copia.ModoDeteccao(), tzManual);
    EXPECT_EQ(copia.TimeZoneStr(), QStringLiteral("-04:00"));

    // Leaving tzManual drops the text, so a stale offset cannot linger.
    conf.setModoDeteccao(tzPCN);
    EXPECT_TRUE(conf.TimeZoneStr().isEmpty());
}

// 10 January 2016 lies in the period that began in October 2015, so the test needs the previous
// year's start. An invalid date answers false.
TEST(FusoHorario, VerificaHorarioVeraoSoNosEstadosDaLista)
{
    EXPECT_TRUE(VerificaHorarioVerao(QStringLiteral("DF"), dh(2016, 1, 10)));
    EXPECT_FALSE(VerificaHorarioVerao(QStringLiteral("BA"), dh(2016, 1, 10)));
    EXPECT_FALSE(VerificaHorarioVerao(QStringLiteral("AM"), dh(2016, 1, 10)));
    EXPECT_FALSE(VerificaHorarioVerao(QStringLiteral("DF"), QDateTime()));
}

// Takes an instant with a known offset and gives the state's wall clock. For AC, 04:00 at +01:00
// is 03:00 UTC, and five hours less is 22:00 on the day before.
TEST(FusoHorario, HoraLegalDaUFIndependeDoFusoDaMaquina)
{
    struct Caso {
        const char *uf;
        QDateTime instante;
        QDateTime esperado;
    } casos[] = {
        {"SP", QDateTime(QDate(2026, 12, 19), QTime(13, 5), Qt::UTC), dh(2026, 12, 19, 10, 5)},
        {"AM", QDateTime(QDate(2026, 12, 19), QTime(2, 0), Qt::UTC), dh(2026, 12, 18, 22, 0)},
        {"AC", QDateTime(QDate(2026, 7, 1), QTime(4, 0), Qt::OffsetFromUTC, 3600), dh(2026, 6, 30, 22, 0)},
        {"RJ", QDateTime(QDate(2016, 1, 10), QTime(12, 0), Qt::UTC), dh(2016, 1, 10, 10, 0)}, // summer time then
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.uf);
        const QDateTime r = HoraLegalDaUF(QString::fromLatin1(c.uf), c.instante);
        // Date and time are compared apart because comparing two QDateTime values compares
        // instants, which would bring the machine's own zone into the result.
        EXPECT_EQ(r.date(), c.esperado.date());
        EXPECT_EQ(r.time().toString(), c.esperado.time().toString());
    }
}

} // namespace
