#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Rounding of the fiscal-printer road, in one place: every amount sent to or read from a printer
// goes through these.
namespace ArredondaECF {
// Times 10^decimals to the nearest integer in extended precision, a tie going to the even
// neighbour (10.125 -> 10.12, 10.375 -> 10.38).
double ParEven(double value, int decimals);
// Half away from zero on the decimal value (platform/Decimal.h).
double MeioAcima(double value, int decimals);
// ABNT NBR 5891: halves to the even digit, a half being anything within 0.00001 of it.
double ABNT(double value, int decimals);
// Truncated toward zero after dropping the binary noise below 1e-9 of the scaled value.
double Trunca(double value, int decimals);
// The scaled value with its noise below 1e-9 removed, truncated (Trunca without the division).
long double TruncaEscalado(long double scaled);
} // namespace ArredondaECF

// Operator-set message texts ("Aguardando ... %d segundos"): only the placeholders the caller
// expects, in order ('d' a number, 's' a text; "%%" a percent sign), are filled; a text with any
// other placeholder is shown unchanged, so a typed text never drives a formatter.
QString FormataMensagemECF(const QString &formato, const QString &esperados, const QVariantList &valores);

// The printer's code pages. Page 0 means no conversion: accents are removed. The system's text
// side is Windows-1252 ("ANSI"), as on the counters' machines.
namespace PaginaCodigoECF {
QByteArray Codificar(const QString &texto, quint16 pagina);
QString Decodificar(const QByteArray &bytes, quint16 pagina);
// The iconv name of a Windows code page number (850 -> "CP850", 28591 -> "ISO-8859-1").
QByteArray NomeIconv(quint16 pagina);
} // namespace PaginaCodigoECF
