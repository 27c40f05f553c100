/*
 * Turns a field of a scale's reply into a weight or one of the PesoCodigo values. The converters
 * unify the separators, trim, and try a strict number check; only a field that does not even begin
 * like a number is then looked up as a status letter. That order keeps a damaged number from
 * passing as "no weight".
 */
#include "scale/PesoTexto.h"

#include "platform/DelphiStr.h"
#include "platform/FormatBR.h"
#include "scale/VURiBALClass.h"

namespace PesoTexto {

QString texto(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QChar em(const QString &s, int pos)
{
    // The range test comes first because QString::at needs a valid index.
    return pos >= 1 && pos <= s.size() ? s.at(pos - 1) : QChar();
}

// A field holding both signs, such as "1.234,5", ends up with two separators, which decimal() then
// refuses.
QString trocarSeparadores(QString campo, bool soPonto)
{
    const QChar sep = FormatBR().DecimalSeparator;
    campo.replace(QLatin1Char('.'), sep);
    if (!soPonto)
        campo.replace(QLatin1Char(','), sep);
    return campo;
}

// A letter counts only if it is in `letras` and also has a case below; the match is
// case-sensitive, so "i" gives 0.
double status(const QString &campo, const char *letras)
{
    if (campo.isEmpty())
        return PesoCodigo::SemPeso;
    const char c = campo.at(0).toLatin1();
    for (const char *l = letras; *l; ++l) {
        if (c != *l)
            continue;
        switch (c) {
        case 'I': return PesoCodigo::Instavel;
        case 'N': return PesoCodigo::Negativo;
        case 'S': return PesoCodigo::Sobrecarga;
        default: break;
        }
    }
    return PesoCodigo::SemPeso;
}

namespace {
// A field that starts as a number and is not one ("+1E9", "1.2.3") is a damaged reply.
bool pareceNumero(const QString &campo)
{
    const QChar c = campo.isEmpty() ? QChar() : campo.at(0);
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == FormatBR().DecimalSeparator;
}
} // namespace

// Expects the separators to be replaced already.
bool decimal(const QString &campo, double &valor)
{
    // Digits with at most one decimal separator, after the sign some replies carry: no
    // exponent, thousands or second sign.
    const QString t = Trim(campo);
    const QChar sep = FormatBR().DecimalSeparator;
    int digitos = 0, separadores = 0;
    const qsizetype inicio = t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')) ? 1 : 0;
    for (QChar c : QStringView(t).mid(inicio)) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digitos;
        else if (c == sep)
            ++separadores;
        else
            return false;
    }
    // The limit counts digits only: "-12345,678" has eight and passes, one digit more fails.
    if (digitos == 0 || separadores > 1 || digitos > kMaxDigitosPeso)
        return false;
    return TryStrToFloat(t, valor, FormatBR());
}

// Takes no sign, so converter() reports "-5" as a read error. Eight digits always fit an int.
bool inteiro(const QString &campo, int &valor)
{
    const QString t = Trim(campo);
    if (t.isEmpty() || t.size() > kMaxDigitosPeso)
        return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return TryStrToInt(t, valor);
}

// With the default divisor "001250" gives 1.25, "1.250" gives 1.25 undivided, and "I" gives -1.
double converter(QString campo, int divisor, const char *letras, bool soPonto)
{
    campo = Trim(trocarSeparadores(campo, soPonto));
    if (campo.isEmpty())
        return PesoCodigo::ErroLeitura;
    if (campo.contains(FormatBR().DecimalSeparator)) {
        double v = 0;
        if (decimal(campo, v))
            return v;
    } else {
        int n = 0;
        if (inteiro(campo, n) && divisor != 0)
            return double(n) / divisor;
    }
    return pareceNumero(campo) ? PesoCodigo::ErroLeitura : status(campo, letras);
}

// Never divides: "1250" stays 1250.
double converterDecimal(QString campo, const char *letras)
{
    campo = Trim(trocarSeparadores(campo));
    if (campo.isEmpty())
        return PesoCodigo::ErroLeitura;
    double v = 0;
    if (decimal(campo, v))
        return v;
    return pareceNumero(campo) ? PesoCodigo::ErroLeitura : status(campo, letras);
}

// The length is measured before trimming, so blanks count. "001250" followed by five more
// characters gives 1250 / 1000 = 1.25.
double converterFilizola(const QString &campo, const char *letras)
{
    if (campo.size() > 10) {
        double v = 0;
        if (decimal(trocarSeparadores(Copy(campo, 1, 6)), v))
            return v / 1000;
        return status(Trim(campo), letras);
    }
    return converter(campo, 1000, letras);
}

} // namespace PesoTexto
