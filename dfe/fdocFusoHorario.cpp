// Time zones of the fiscal date-times: the offset text of a state at a moment, with the
// Brazilian summer-time rule, and its settings object.
#include "dfe/fdocAuxiliar.h"

#include "platform/Exception.h"

namespace {

// Each code stands between dots so that naLista matches whole codes only; a code added without
// them would not be found.
const QString kEstadosVerao = QStringLiteral(".MT.MS.GO.MG.ES.RJ.SP.PR.SC.RS.DF.");
const QString kFuso4 = QStringLiteral(".AM.RR.RO.MT.MS.");
const QString kFuso3 = QStringLiteral(".AP.PA.MA.PI.TO.GO.CE.RN.PB.PE.AL.SE.BA.MG.ES.RJ.SP.PR.SC.RS.DF.");
const QString kFuso5 = QStringLiteral(".AC.");

bool naLista(const QString &lista, const QString &UF)
{
    return !UF.isEmpty() && lista.contains(QLatin1Char('.') + UF + QLatin1Char('.'));
}

QString textoFuso(int minutos)
{
    const int a = qAbs(minutos);
    return QString(minutos < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QString::number(a / 60).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':') +
           QString::number(a % 60).rightJustified(2, QLatin1Char('0'));
}

bool doisDigitos(const QString &s, int &valor)
{
    // isDigit also accepts digits of other scripts, so the comparison with '9' keeps ASCII digits
    // alone. On failure valor stays untouched.
    if (s.size() != 2 || !s.at(0).isDigit() || !s.at(1).isDigit() || s.at(0).unicode() > '9' ||
        s.at(1).unicode() > '9')
        return false;
    valor = s.toInt();
    return true;
}

} // namespace

// An invalid date-time comes out as 1899-12-30T00:00:00, not as an empty text; no offset is
// appended.
QString FormataDataHoraXML(const QDateTime &DataHora)
{
    const QDate d = DataHora.isValid() ? DataHora.date() : QDate(1899, 12, 30);
    const QTime t = DataHora.isValid() ? DataHora.time() : QTime(0, 0);
    return QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') +
           QString::number(d.month()).rightJustified(2, QLatin1Char('0')) + QLatin1Char('-') +
           QString::number(d.day()).rightJustified(2, QLatin1Char('0')) + QLatin1Char('T') +
           t.toString(QStringLiteral("HH:mm:ss"));
}

QString FusoHorarioSistema(const DFeClock &clock)
{
    return textoFuso(clock.utcOffsetSeconds(clock.now()) / 60);
}

QDate TerceiroDomingo(int Ano, int Mes)
{
    // February 2012 starts on a Wednesday, so d stops at the first Sunday, the 5th, and two more
    // weeks give the 19th.
    QDate d(Ano, Mes, 1);
    while (d.dayOfWeek() != Qt::Sunday)
        d = d.addDays(1);
    return d.addDays(14);
}

QDate DataPascoa(int Ano)
{
    // For 2012, d = (19 * 17 + 24) % 30 = 17 and e = (0 + 12 + 102 + 5) % 7 = 0; d + e is over 9,
    // so Easter is April 8.
    const int d = (19 * (Ano % 19) + 24) % 30;
    const int e = (2 * (Ano % 4) + 4 * (Ano % 7) + 6 * d + 5) % 7;
    if (d + e <= 9)
        return QDate(Ano, 3, 22 + d + e);
    return QDate(Ano, 4, d + e - 9);
}

QDate DataCarnaval(int Ano)
{
    return DataPascoa(Ano).addDays(-47);
}

QDate InicioHorarioVerao(int Ano)
{
    return TerceiroDomingo(Ano, 10);
}

QDate FimHorarioVerao(int Ano)
{
    // In 2012 the third Sunday is February 19, and Carnival Tuesday, the 21st, less two days is
    // the 19th as well, so the end moves to the 26th.
    const QDate fim = TerceiroDomingo(Ano, 2);
    // Summer time never ends on Carnival Sunday: it is held one more week.
    if (DataCarnaval(Ano).addDays(-2) == fim)
        return fim.addDays(7);
    return fim;
}

bool VerificaHorarioVerao(const QString &UF, const QDateTime &DataHora)
{
    if (!DataHora.isValid())
        return false;
    const QDate d = DataHora.date();
    const int ano = d.year();
    // The period crosses the new year, so a date before October belongs to the one that started
    // last year: January 10, 2018 is tested against October 15, 2017 and February 18, 2018.
    const QDate inicio = d.month() >= 10 ? InicioHorarioVerao(ano) : InicioHorarioVerao(ano - 1);
    const QDate fim = d.month() >= 10 ? FimHorarioVerao(ano + 1) : FimHorarioVerao(ano);
    // Summer time was abolished in 2019: the period that ended that February was the last.
    if (inicio.year() >= 2019)
        return false;
    // From 00:00 of the first day to 00:00 of the end date, that instant included.
    const bool depoisInicio = d >= inicio;
    const bool antesFim = d < fim || (d == fim && DataHora.time() == QTime(0, 0));
    return depoisInicio && antesFim && naLista(kEstadosVerao, UF);
}

QString RetornaFusoHorario(const QString &UF_, const QDateTime &DataHora, const TTimeZoneConf &Conf)
{
    switch (Conf.ModoDeteccao()) {
    case tzSistema:
        return FusoHorarioSistema(Conf.Clock());
    case tzManual:
        return Conf.TimeZoneStr();
    case tzPCN:
        break;
    }
    QString UF = UF_;
    if (UF == QLatin1String("90") || UF == QLatin1String("91") || UF.isEmpty())
        UF = QStringLiteral("DF");
    const bool verao = VerificaHorarioVerao(UF, DataHora);
    if (naLista(kFuso4, UF))
        return verao ? QStringLiteral("-03:00") : QStringLiteral("-04:00");
    if (naLista(kFuso3, UF))
        return verao ? QStringLiteral("-02:00") : QStringLiteral("-03:00");
    if (naLista(kFuso5, UF))
        return QStringLiteral("-05:00");
    // A code in none of the lists gets -03:00 all year, since kEstadosVerao does not hold it
    // either.
    return QStringLiteral("-03:00");
}

// Takes two passes, because the offset depends on the local date and the local date on the offset.
// The date of local0 decides the offset that is applied. For SP at 12:00 UTC on January 10, 2018
// both passes give -02:00 and the result is 10:00.
QDateTime HoraLegalDaUF(const QString &UF, const QDateTime &Instante)
{
    if (!Instante.isValid())
        return Instante;
    const QDateTime utc = Instante.toUTC();
    TTimeZoneConf tabela;
    tabela.setModoDeteccao(tzPCN);
    // The summer-time test wants the state's date: the standard offset gives it near enough.
    const QString padrao = RetornaFusoHorario(UF, utc.addSecs(-3 * 3600), tabela);
    const QDateTime local0 = utc.addSecs((padrao.mid(1, 2).toInt() * 60 + padrao.mid(4, 2).toInt()) * 60 *
                                         (padrao.startsWith(QLatin1Char('-')) ? -1 : 1));
    const QString fuso = RetornaFusoHorario(UF, QDateTime(local0.date(), local0.time()), tabela);
    const int minutos = (fuso.mid(1, 2).toInt() * 60 + fuso.mid(4, 2).toInt()) * (fuso.startsWith(QLatin1Char('-')) ? -1 : 1);
    const QDateTime local = utc.addSecs(minutos * 60);
    return QDateTime(local.date(), local.time());
}

// Keeps the text in step with the mode: a change to another mode empties it, and a change to
// tzManual fills an empty one from the clock.
void TTimeZoneConf::setModoDeteccao(TTimeZoneModoDeteccao modo)
{
    if (modo == m_modo)
        return;
    m_modo = modo;
    if (m_modo != tzManual)
        m_timeZoneStr.clear();
    else if (m_timeZoneStr.isEmpty())
        m_timeZoneStr = FusoHorarioSistema(*m_clock);
}

// The mode has to be tzManual first: in the others a new text only empties the field. The value is
// stored after the last check, so an exception leaves the old offset in place.
void TTimeZoneConf::setTimeZoneStr(const QString &valor)
{
    if (valor == m_timeZoneStr)
        return;
    if (m_modo != tzManual) {
        m_timeZoneStr.clear();
        return;
    }
    if (valor.trimmed().isEmpty()) {
        m_timeZoneStr = FusoHorarioSistema(*m_clock);
        return;
    }
    if (valor.size() != 6)
        throw Exception(QStringLiteral("Tamanho de TimeZone deve ser 6. Ex: -03:00"));
    if (valor.at(0) != QLatin1Char('+') && valor.at(0) != QLatin1Char('-'))
        throw Exception(QStringLiteral("Primeiro caractere deve ser \"+,-\". Ex: -03:00"));
    if (valor.at(3) != QLatin1Char(':'))
        throw Exception(QStringLiteral("Quarto caractere deve ser \":\". Ex: -03:00"));
    int hora = 0, minuto = 0;
    if (!doisDigitos(valor.mid(1, 2), hora))
        throw Exception(QStringLiteral("Hora deve estar entre -11 a +14. Ex: -03:00"));
    // The sign goes in before the range test because the limits differ: -11 is the lowest hour and
    // +14 the highest.
    if (valor.at(0) == QLatin1Char('-'))
        hora = -hora;
    if (hora < -11 || hora > 14)
        throw Exception(QStringLiteral("Hora deve estar entre -11 a +14. Ex: -03:00"));
    if (!doisDigitos(valor.mid(4, 2), minuto) || minuto > 59)
        throw Exception(QStringLiteral("Minuto deve estar entre 0 a 59. Ex: -03:00"));
    m_timeZoneStr = valor;
}

void TTimeZoneConf::Assign(const TTimeZoneConf &Source)
{
    // The fields are copied directly, since the setters could clear or refill the text. The clock
    // is not copied, so this object goes on using its own.
    m_modo = Source.m_modo;
    m_timeZoneStr = Source.m_timeZoneStr;
}
