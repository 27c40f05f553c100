// State registration (inscrição estadual) check digits, one rule per state, as the states publish them.
#include "dfe/VURiUtil.h"

#include <initializer_list>

namespace VURiUtil {
namespace {

// Checks neither the index nor the character: the rules test the length first, and ValidarIE
// passes on ASCII digits alone.
int dig(const QString &s, int i)
{
    return s.at(i).unicode() - '0';
}

// Sum of the first weights.size() digits of s times the weights, left to right.
int somaPesos(const QString &s, std::initializer_list<int> pesos)
{
    int soma = 0, i = 0;
    for (int p : pesos)
        soma += dig(s, i++) * p;
    return soma;
}

// 11 - remainder, 0 when that is 10 or 11.
int dv11(int soma)
{
    const int d = 11 - soma % 11;
    return d >= 10 ? 0 : d;
}

// Remainder 0 or 1 gives 0, else 11 - remainder.
int dv11r(int soma)
{
    // Gives the same digit as dv11, which also turns 11 (remainder 0) and 10 (remainder 1) into 0.
    const int r = soma % 11;
    return r <= 1 ? 0 : 11 - r;
}

// Weights from n down to 2.
int somaDecrescente(const QString &s, int n)
{
    // Reads n - 1 digits, so n = 9 covers the eight digits before a check digit in ninth place.
    int soma = 0;
    for (int i = 0, p = n; p >= 2; ++i, --p)
        soma += dig(s, i) * p;
    return soma;
}

// A dv of 10 or 11 matches no digit, so a rule that ends with one refuses the number.
bool confere(const QString &s, int pos, int dv)
{
    return dig(s, pos) == dv;
}

bool ieAC(const QString &s)
{
    if (s.size() != 13 || !s.startsWith(QLatin1String("01")))
        return false;
    // The first check digit covers eleven digits; the second covers twelve, the first check digit
    // included.
    return confere(s, 11, dv11(somaPesos(s, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}))) &&
           confere(s, 12, dv11(somaPesos(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool ieAL(const QString &s)
{
    if (s.size() != 9 || !s.startsWith(QLatin1String("24")))
        return false;
    // Base 24000004 sums to 58; 580 divided by 11 leaves 8, so the ninth digit must be 8.
    int d = (somaDecrescente(s, 9) * 10) % 11;
    if (d == 10)
        d = 0;
    return confere(s, 8, d);
}

bool ieAP(const QString &s)
{
    if (s.size() != 9 || !s.startsWith(QLatin1String("03")))
        return false;
    // The first eight digits pick p, which is added to the sum, and d, the digit used when the
    // result is 11. Base 03012345 falls in the first range: 74 + 5 = 79, remainder 2, digit 9.
    const int n = s.left(8).toInt();
    int p = 0, d = 0;
    if (n >= 3000001 && n <= 3017000) {
        p = 5;
        d = 0;
    } else if (n >= 3017001 && n <= 3019022) {
        p = 9;
        d = 1;
    }
    int dv = 11 - (p + somaDecrescente(s, 9)) % 11;
    if (dv == 10)
        dv = 0;
    else if (dv == 11)
        dv = d;
    return confere(s, 8, dv);
}

bool ieAM(const QString &s)
{
    if (s.size() != 9)
        return false;
    const int soma = somaDecrescente(s, 9);
    // The first branch differs from dv11r just for a sum of zero: it gives 11, which confere never
    // matches, so nine zeros are refused.
    const int dv = soma < 11 ? 11 - soma : dv11r(soma);
    return confere(s, 8, dv);
}

bool ieBA(const QString &s)
{
    if (s.size() != 8 && s.size() != 9)
        return false;
    const int base = s.size() - 2; // digits before the two check digits
    // The digit tested is the first of eight or the second of nine; 0 to 5 and 8 select modulo 10,
    // while 6, 7 and 9 select modulo 11.
    const int teste = dig(s, s.size() == 8 ? 0 : 1);
    const bool mod10 = teste <= 5 || teste == 8;
    auto calc = [&](int soma) {
        if (mod10) {
            const int d = 10 - soma % 10;
            return d == 10 ? 0 : d;
        }
        return dv11r(soma);
    };
    // The second check digit comes first, over the base alone.
    int soma2 = 0;
    // The weights end at 2 on the last base digit. Base 123456 sums to 77, so d2 is 3.
    for (int i = 0, p = base + 1; i < base; ++i, --p)
        soma2 += dig(s, i) * p;
    const int d2 = calc(soma2);
    int soma1 = 0;
    // The weights now end at 3, leaving 2 for d2, which follows the base in this sum though it is
    // written last. For 123456: 98 + 6 = 104, so d1 is 6 and the number ends in 63.
    for (int i = 0, p = base + 2; i < base; ++i, --p)
        soma1 += dig(s, i) * p;
    soma1 += d2 * 2;
    const int d1 = calc(soma1);
    return dig(s, base) == d1 && dig(s, base + 1) == d2;
}

bool ieDigito9x2Dv11(const QString &s) // CE, PB, PI, SE
{
    return s.size() == 9 && confere(s, 8, dv11(somaDecrescente(s, 9)));
}

bool ieDigito9x2Dv11r(const QString &s) // ES, SC, PA, MA
{
    return s.size() == 9 && confere(s, 8, dv11r(somaDecrescente(s, 9)));
}

bool ieDF(const QString &s)
{
    if (s.size() != 13 || !(s.startsWith(QLatin1String("07")) || s.startsWith(QLatin1String("08"))))
        return false;
    return confere(s, 11, dv11(somaPesos(s, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}))) &&
           confere(s, 12, dv11(somaPesos(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool ieGO(const QString &s)
{
    if (s.size() != 9)
        return false;
    const int prefixo = s.left(2).toInt();
    if (!(prefixo == 10 || prefixo == 11 || prefixo == 15 || (prefixo >= 20 && prefixo <= 29)))
        return false;
    const int n = s.left(8).toInt();
    // This one number is accepted with either check digit, so it is settled before the sum.
    if (n == 11094402)
        return dig(s, 8) == 0 || dig(s, 8) == 1;
    const int r = somaDecrescente(s, 9) % 11;
    int dv;
    // Remainder 1 would give 10, which is no digit; it becomes 1 inside the range of numbers below
    // and 0 outside it.
    if (r == 0)
        dv = 0;
    else if (r == 1)
        dv = (n >= 10103105 && n <= 10119997) ? 1 : 0;
    else
        dv = 11 - r;
    return confere(s, 8, dv);
}

bool ieMA(const QString &s)
{
    return s.startsWith(QLatin1String("12")) && ieDigito9x2Dv11r(s);
}

bool iePA(const QString &s)
{
    return s.startsWith(QLatin1String("15")) && ieDigito9x2Dv11r(s);
}

bool ieMT(const QString &s0)
{
    if (s0.size() > 11)
        return false;
    // A shorter number is filled with zeros on the left, so one typed without its leading zeros
    // meets the same weights.
    const QString s = s0.rightJustified(11, QLatin1Char('0'));
    return confere(s, 10, dv11r(somaPesos(s, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool ieMS(const QString &s)
{
    if (s.size() != 9 || !(s.startsWith(QLatin1String("28")) || s.startsWith(QLatin1String("50"))))
        return false;
    const int r = somaDecrescente(s, 9) % 11;
    int dv = r == 0 ? 0 : 11 - r;
    if (dv > 9)
        dv = 0;
    return confere(s, 8, dv);
}

bool ieMG(const QString &s)
{
    if (s.size() != 13)
        return false;
    // A zero goes in after the third digit to make twelve, over which the weights 1 and 2
    // alternate. Base 06230790400 becomes 062030790400.
    const QString base = s.left(3) + QLatin1Char('0') + s.mid(3, 8);
    int soma = 0;
    for (int i = 0; i < 12; ++i) {
        const int p = dig(base, i) * (i % 2 ? 2 : 1);
        // A two-digit product counts as the sum of its digits, 18 as 9. The example sums to 32,
        // and d1 is the 8 missing to reach 40.
        soma += p / 10 + p % 10;
    }
    const int d1 = (10 - soma % 10) % 10;
    if (dig(s, 11) != d1)
        return false;
    // This sum runs over the number as given, without the inserted zero, and takes in d1.
    return confere(s, 12, dv11r(somaPesos(s, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool iePR(const QString &s)
{
    if (s.size() != 10)
        return false;
    return confere(s, 8, dv11r(somaPesos(s, {3, 2, 7, 6, 5, 4, 3, 2}))) &&
           confere(s, 9, dv11r(somaPesos(s, {4, 3, 2, 7, 6, 5, 4, 3, 2})));
}

bool iePE(const QString &s)
{
    // The eighth digit checks the seven before it, and the ninth checks eight, that first check
    // digit included.
    if (s.size() == 9)
        return confere(s, 7, dv11r(somaDecrescente(s, 8))) && confere(s, 8, dv11r(somaDecrescente(s, 9)));
    if (s.size() == 14) {
        int d = 11 - somaPesos(s, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
        // 10 becomes 0 and 11 becomes 1, unlike in dv11, which gives 0 for both.
        if (d > 9)
            d -= 10;
        return confere(s, 13, d);
    }
    return false;
}

bool ieRJ(const QString &s)
{
    return s.size() == 8 && confere(s, 7, dv11r(somaPesos(s, {2, 7, 6, 5, 4, 3, 2})));
}

bool ieRN(const QString &s)
{
    if ((s.size() != 9 && s.size() != 10) || !s.startsWith(QLatin1String("20")))
        return false;
    // The weights start at the length, 9 or 10, so one call serves both sizes and the check digit
    // is the last.
    int d = (somaDecrescente(s, s.size()) * 10) % 11;
    if (d == 10)
        d = 0;
    return confere(s, s.size() - 1, d);
}

bool ieRS(const QString &s)
{
    return s.size() == 10 && confere(s, 9, dv11(somaPesos(s, {2, 9, 8, 7, 6, 5, 4, 3, 2})));
}

bool ieRO(const QString &s)
{
    if (s.size() == 14) {
        int d = 11 - somaPesos(s, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
        if (d >= 10)
            d -= 10;
        return confere(s, 13, d);
    }
    if (s.size() == 9) {
        // In the nine-digit form the first three digits take no part in the sum; the five after
        // them get weights 6 to 2.
        const QString n = s.mid(3);
        int d = 11 - somaPesos(n, {6, 5, 4, 3, 2}) % 11;
        if (d >= 10)
            d -= 10;
        return confere(s, 8, d);
    }
    return false;
}

bool ieRR(const QString &s)
{
    if (s.size() != 9 || !s.startsWith(QLatin1String("24")))
        return false;
    return confere(s, 8, somaPesos(s, {1, 2, 3, 4, 5, 6, 7, 8}) % 9);
}

bool ieSP(const QString &s)
{
    if (s.size() != 12)
        return false;
    // A remainder of 10 keeps its last digit, 0: base 11004249 sums to 164, remainder 10, so the
    // ninth digit must be 0. The second sum covers eleven digits, that check digit included.
    return confere(s, 8, (somaPesos(s, {1, 3, 4, 5, 6, 7, 8, 10}) % 11) % 10) &&
           confere(s, 11, (somaPesos(s, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}) % 11) % 10);
}

bool ieSPProdutor(const QString &s) // the digits after the letter P
{
    // One check digit, the ninth; the three digits after it take no part.
    return s.size() == 12 && confere(s, 8, (somaPesos(s, {1, 3, 4, 5, 6, 7, 8, 10}) % 11) % 10);
}

bool ieTO(const QString &s)
{
    if (s.size() == 9)
        return confere(s, 8, dv11r(somaDecrescente(s, 9)));
    if (s.size() == 11) {
        const QString tipo = s.mid(2, 2);
        if (tipo != QLatin1String("01") && tipo != QLatin1String("02") && tipo != QLatin1String("03") &&
            tipo != QLatin1String("99"))
            return false;
        // The two-digit type was checked above and is left out of the sum, which leaves the layout
        // of the nine-digit form.
        const QString base = s.left(2) + s.mid(4);
        return confere(s, 10, dv11r(somaDecrescente(base, 9)));
    }
    return false;
}

} // namespace

QString ValidarIE(const QString &inscricao, const QString &UF)
{
    const QString texto = inscricao.trimmed();
    // Tested before the state, so the word is accepted even with an unknown UF.
    if (texto.compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0)
        return QString();
    if (texto.isEmpty())
        return QStringLiteral("Inscrição estadual não informada");
    const QString uf = UF.trimmed().toUpper();
    bool produtorSP = false;
    QString corpo = texto;
    // The P is accepted for SP alone; for another state it stays in the text and the character
    // test refuses it.
    if (uf == QLatin1String("SP") && corpo.startsWith(QLatin1Char('P'), Qt::CaseInsensitive)) {
        produtorSP = true;
        corpo.remove(0, 1);
    }
    for (QChar c : corpo)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('/') ||
              c == QLatin1Char(' ')))
            return QStringLiteral("Inscrição estadual com caracteres inválidos");
    const QString s = SomenteDigitos(corpo);
    // Without this, punctuation alone would reach ieMT as empty text, be filled to eleven zeros
    // and pass, since a zero sum gives digit 0.
    if (s.isEmpty())
        return QStringLiteral("Inscrição estadual inválida");

    // Each rule tests the length itself, so the digits go in unmeasured. A state without a branch
    // here is reported as an invalid UF.
    bool ok = false;
    if (uf == QLatin1String("AC")) ok = ieAC(s);
    else if (uf == QLatin1String("AL")) ok = ieAL(s);
    else if (uf == QLatin1String("AP")) ok = ieAP(s);
    else if (uf == QLatin1String("AM")) ok = ieAM(s);
    else if (uf == QLatin1String("BA")) ok = ieBA(s);
    else if (uf == QLatin1String("CE") || uf == QLatin1String("PB") || uf == QLatin1String("PI") ||
             uf == QLatin1String("SE")) ok = ieDigito9x2Dv11(s);
    else if (uf == QLatin1String("DF")) ok = ieDF(s);
    else if (uf == QLatin1String("ES") || uf == QLatin1String("SC")) ok = ieDigito9x2Dv11r(s);
    else if (uf == QLatin1String("GO")) ok = ieGO(s);
    else if (uf == QLatin1String("MA")) ok = ieMA(s);
    else if (uf == QLatin1String("MT")) ok = ieMT(s);
    else if (uf == QLatin1String("MS")) ok = ieMS(s);
    else if (uf == QLatin1String("MG")) ok = ieMG(s);
    else if (uf == QLatin1String("PA")) ok = iePA(s);
    else if (uf == QLatin1String("PR")) ok = iePR(s);
    else if (uf == QLatin1String("PE")) ok = iePE(s);
    else if (uf == QLatin1String("RJ")) ok = ieRJ(s);
    else if (uf == QLatin1String("RN")) ok = ieRN(s);
    else if (uf == QLatin1String("RS")) ok = ieRS(s);
    else if (uf == QLatin1String("RO")) ok = ieRO(s);
    else if (uf == QLatin1String("RR")) ok = ieRR(s);
    else if (uf == QLatin1String("SP")) ok = produtorSP ? ieSPProdutor(s) : ieSP(s);
    else if (uf == QLatin1String("TO")) ok = ieTO(s);
    else
        return QStringLiteral("UF inválida para inscrição estadual: %1").arg(UF);
    return ok ? QString() : QStringLiteral("Inscrição estadual inválida para %1").arg(uf);
}

} // namespace VURiUtil
