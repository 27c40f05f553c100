#pragma once
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QtGlobal>

// Number and date texts the way the counters' Windows regional settings (pt-BR) gave them,
// fixed here and never taken from the process locale. The free functions keep the names of the
// Delphi routines they stand for; each takes the pt-BR settings by default and accepts another
// FormatSettings (FormatInvariant(): '.' decimal, for files and protocols that want a point).
// Numbers are formatted from the decimal value of the double (its shortest round-trip text, taken
// to 15 significant digits as the general text shows it), so 2.675 with two decimals is "2,68"
// and 1.15 * 3 (3.4499999999999997 in binary) with one decimal is "3,5".
struct FormatSettings
{
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QLatin1Char('.');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QStringList ShortMonthNames;   // "jan" .. "dez"
    QStringList LongMonthNames;    // "janeiro" .. "dezembro"
    QStringList ShortDayNames;     // "dom" .. "sáb" (Sunday first)
    QStringList LongDayNames;      // "domingo" .. "sábado"
    int TwoDigitYearCenturyWindow = 50;
};

// The pt-BR settings: decimal comma, thousands '.', dd/mm/yyyy, hh:nn:ss.
const FormatSettings &FormatBR();
// Same names and date formats, with '.' as decimal and ',' as thousands separator.
const FormatSettings &FormatInvariant();

// --- numbers ------------------------------------------------------------------------------

// FloatToStr (general format, 15 significant digits): no trailing zeros, no thousands,
// exponent only when the decimal exponent is above 15 or the value below 0.0001:
// 10.5 -> "10,5", 3 -> "3", 1e15 -> "1E15", 1e-5 -> "1E-5", 1.5e-5 -> "1,5E-5", 0.0001 -> "0,0001".
QString FloatToStr(double value, const FormatSettings &fs = FormatBR());

// FormatFloat with a Delphi mask: '0' digit, '#' optional digit, '.' decimal point, ',' in the
// integer part turns grouping on, "E+"/"E-" exponent, '...' or "..." literal, up to three
// sections "positive;negative;zero"; other characters are literal ("-,0.00" -> "-1.234,50").
// Rounds half away from zero on the decimal value.
QString FormatFloat(const QString &mask, double value, const FormatSettings &fs = FormatBR());

// StrToFloat: surrounding blanks allowed, optional sign, digits with the settings' decimal
// separator (no thousands), optional exponent ("1,5E-3"); "7," and ",5" are numbers. Anything
// else raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(const QString &text, const FormatSettings &fs = FormatBR());
bool TryStrToFloat(const QString &text, double &value, const FormatSettings &fs = FormatBR());
double StrToFloatDef(const QString &text, double def, const FormatSettings &fs = FormatBR());

// StrToInt: optional blanks before, optional sign, decimal digits or "$"/"0x" hexadecimal;
// out of range or anything else raises EConvertError "'<text>' is not a valid integer value".
int StrToInt(const QString &text);
qint64 StrToInt64(const QString &text);
bool TryStrToInt(const QString &text, int &value);
bool TryStrToInt64(const QString &text, qint64 &value);
int StrToIntDef(const QString &text, int def);
qint64 StrToInt64Def(const QString &text, qint64 def);

// --- dates and times ----------------------------------------------------------------------
// A null QDate/QDateTime stands for the Delphi date-time 0 and is shown as 30/12/1899; a null
// QTime as 00:00:00.

// "dd/mm/yyyy".
QString DateToStr(const QDate &date, const FormatSettings &fs = FormatBR());
// "hh:nn:ss".
QString TimeToStr(const QTime &time, const FormatSettings &fs = FormatBR());
// "dd/mm/yyyy hh:nn:ss", the time left out when it is exactly midnight (DateTimeToStr).
QString DateTimeToStr(const QDateTime &value, const FormatSettings &fs = FormatBR());

// FormatDateTime: d dd ddd dddd ddddd(short date) m mm mmm mmmm (minutes right after h/hh),
// yy yyyy, h hh, n nn, s ss, z zzz, t(short time) tt(long time), c(DateTimeToStr), am/pm,
// '/' and ':' as the settings' separators, '...' and "..." literal, anything else as it stands.
QString FormatDateTime(const QString &pattern, const QDateTime &value, const FormatSettings &fs = FormatBR());
QString FormatDateTime(const QString &pattern, const QDate &value, const FormatSettings &fs = FormatBR());

// StrToDate: "d/m/y" (two-digit years by the century window) or "d/m" (this year), blanks
// around allowed; raises EConvertError "'<text>' is not a valid date".
QDate StrToDate(const QString &text, const FormatSettings &fs = FormatBR());
// StrToTime: "h:n" or "h:n:s" (optional ".zzz"); raises "'<text>' is not a valid time".
QTime StrToTime(const QString &text, const FormatSettings &fs = FormatBR());
// StrToDateTime: a date, optionally followed by a blank and a time, or a time alone (on the
// day 30/12/1899); raises EConvertError "'<text>' is not a valid date and time".
QDateTime StrToDateTime(const QString &text, const FormatSettings &fs = FormatBR());
bool TryStrToDate(const QString &text, QDate &value, const FormatSettings &fs = FormatBR());
bool TryStrToDateTime(const QString &text, QDateTime &value, const FormatSettings &fs = FormatBR());

// The Delphi date-time scale (days since 30/12/1899, time as the fraction), for values stored
// or computed as doubles. A null QDateTime is 0.
double DateTimeToDouble(const QDateTime &value);
// EConvertError outside 01/01/0001 .. 31/12/9999 (and for NaN or infinity).
QDateTime DoubleToDateTime(double value);
