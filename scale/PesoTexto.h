#pragma once
#include <QByteArray>
#include <QChar>
#include <QString>

// Pieces shared by the scale parsers. Replies are bytes; they are read as Latin-1 text so that
// every byte is one character at its own position (1-based, as the protocols count) and comes
// back unchanged. Positions outside the text are "no match", never a read past the end.
namespace PesoTexto {

QString texto(const QByteArray &bytes);
// The character at a 1-based position, or a null QChar when the position is outside the text.
QChar em(const QString &s, int pos);
// Every "." and "," (only "." with soPonto) becomes the decimal separator of the pt-BR settings.
QString trocarSeparadores(QString campo, bool soPonto = false);
// The status letter of a field that is no number: its first character, among `letras`
// (I -1, N -2, S -10); anything else 0.
double status(const QString &campo, const char *letras = "INS");
// The most digits a weight field of any model carries (six to seven in the replies; a longer
// number is no weight).
constexpr int kMaxDigitosPeso = 8;
// A weight: an optional sign, then digits with at most one decimal separator of the pt-BR
// settings (blanks around allowed); an exponent ("+1E9") or a second separator is no weight.
bool decimal(const QString &campo, double &valor);
// Digits only (blanks around allowed), at most kMaxDigitosPeso of them.
bool inteiro(const QString &campo, int &valor);
// The weight conversion: separators replaced; with a decimal separator a decimal number,
// otherwise an integer divided by `divisor`; a field that is no number gives its status letter.
// An empty field has neither a number nor a letter: a read error (-9).
double converter(QString campo, int divisor = 1000, const char *letras = "INS", bool soPonto = false);
// Separators replaced and always read as a decimal number; otherwise as converter().
double converterDecimal(QString campo, const char *letras = "INS");

// Filizola and Magna: a field of more than ten characters carries the weight in grams in its
// first six; a shorter one goes through converter().
double converterFilizola(const QString &campo, const char *letras);

} // namespace PesoTexto
