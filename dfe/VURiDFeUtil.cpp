/*
 * Free functions over text, with no state of their own. The number checks first reduce their input
 * to digits through SomenteDigitos, then test length, year and check digit, so punctuation in the
 * input does not matter. Years are judged against the DFeClock passed in, which lets a caller fix
 * the date. The XML helpers search plain text and do not parse.
 */
#include "dfe/VURiDFeUtil.h"

#include "dfe/VURiDFeException.h"
#include "dfe/VURiUtil.h"

namespace {

// Modulo 11 with weights from `primeiro` at the rightmost digit growing to `ultimo`, then again.
int digitoModulo11(const QString &digitos, int primeiro, int ultimo)
{
    // For "12345678" with weights 2 to 9 the sum is 8*2 + 7*3 + 6*4 + 5*5 + 4*6 + 3*7 + 2*8 + 1*9
    // = 156. 156 % 11 is 2, so the digit is 9.
    int soma = 0;
    int peso = primeiro;
    for (int i = digitos.size() - 1; i >= 0; --i) {
        // digitValue gives -1 for a character that is not a digit, so callers must pass digits
        // only.
        soma += digitos.at(i).digitValue() * peso;
        peso = peso >= ultimo ? primeiro : peso + 1;
    }
    const int r = soma % 11;
    // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so both become 0.
    return (r == 0 || r == 1) ? 0 : 11 - r;
}

// Accepts the clock's year and one on each side: in 2025 the values 24, 25 and 26 pass.
bool anoCorrente(const QString &doisDigitos, const DFeClock &clock)
{
    const int yy = clock.now().date().year() % 100;
    const int a = doisDigitos.toInt();
    return a >= yy - 1 && a <= yy + 1;
}

} // namespace

QString FormataNumeroDocumento(const QString &ANumero)
{
    QString s = ANumero.trimmed();
    // Afterwards s has exactly nine characters, so the three groups below are always full.
    s = s.size() > 9 ? s.left(9) : s.rightJustified(9, QLatin1Char('0'));
    return s.left(3) + QLatin1Char('.') + s.mid(3, 3) + QLatin1Char('.') + s.mid(6, 3);
}

QString FormataChaveAcesso(const QString &AChave)
{
    const QString d = VURiUtil::SomenteDigitos(AChave);
    QString r;
    for (int i = 0; i < d.size(); i += 4) {
        if (i)
            r += QLatin1Char(' ');
        r += d.mid(i, 4);
    }
    return r.trimmed();
}

bool VerificaNumeroDSI(const QString &ANumero, const DFeClock &clock)
{
    const QString d = VURiUtil::SomenteDigitos(ANumero);
    if (d.size() != 11 && d.size() != 12)
        return false;
    if (d.at(0) != QLatin1Char('2') && d.at(0) != QLatin1Char('4'))
        return false;
    if (!anoCorrente(d.mid(1, 2), clock))
        return false;
    return d.back().digitValue() == digitoModulo11(d.left(d.size() - 1), 2, 9);
}

bool VerificaNumeroDI(const QString &ANumero, const DFeClock &clock)
{
    const QString d = VURiUtil::SomenteDigitos(ANumero);
    return d.size() == 12 && anoCorrente(d.left(2), clock);
}

bool VerificaNumeroRE(const QString &ANumero, const DFeClock &clock)
{
    const QString d = VURiUtil::SomenteDigitos(ANumero);
    if (d.size() != 12 || !anoCorrente(d.left(2), clock))
        return false;
    // Three digits cannot exceed 999, so in effect this refuses only 000.
    const int seq = d.mid(9, 3).toInt();
    return seq >= 1 && seq <= 999;
}

bool VerificaNumeroDrawback(const QString &ANumero, const DFeClock &clock)
{
    QString d = VURiUtil::SomenteDigitos(ANumero);
    // The eleven-digit form carries two extra leading digits. Without them both forms share the
    // nine-digit layout: year first, check digit last.
    if (d.size() == 11)
        d = d.mid(2);
    if (d.size() != 9 || !anoCorrente(d.left(2), clock))
        return false;
    return d.at(8).digitValue() == digitoModulo11(d.left(8), 2, 9);
}

bool VerificaNumeroRECOPI(const QString &ANumero)
{
    const QString d = VURiUtil::SomenteDigitos(ANumero);
    if (d.size() != 20)
        return false;
    // Weights start at 1 here and reach the length of the text, so none repeats. The second check
    // digit also covers the first one.
    return d.at(18).digitValue() == digitoModulo11(d.left(18), 1, 18) &&
           d.at(19).digitValue() == digitoModulo11(d.left(19), 1, 19);
}

bool VerificaNVE(const QString &)
{
    return true;
}

QString ExtraiURI(const QString &AXML)
{
    const int id = AXML.indexOf(QLatin1String("Id="), 5);
    if (id < 0)
        return QString();
    // The value must open right after the "=": a quote found further on belongs to another attribute.
    int abre = id + 3;
    while (abre < AXML.size() && AXML.at(abre) == QLatin1Char(' '))
        ++abre;
    if (abre >= AXML.size() || AXML.at(abre) != QLatin1Char('"'))
        throw EVURiDFeException(QStringLiteral("Não encontrei inicio do URI: aspas inicial"));
    const int fecha = AXML.indexOf(QLatin1Char('"'), abre + 1);
    if (fecha < 0)
        throw EVURiDFeException(QStringLiteral("Não encontrei inicio do URI: aspas final"));
    return AXML.mid(abre + 1, fecha - abre - 1);
}

// Finds an unprefixed signature tag in any letter case. It tells presence only, not whether the
// signature is valid.
bool XMLPossuiAssinatura(const QString &AXML)
{
    return AXML.contains(QLatin1String("<signature"), Qt::CaseInsensitive);
}
