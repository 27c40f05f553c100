/*
 * Builds and checks access keys, validates the codes and numbers a fiscal document carries, and
 * converts text to and from its XML form. A key is assembled from fixed-width fields by
 * FormataComZeros, closed by CalculaDigitoChave, and taken apart again by the same offsets in the
 * functions that validate or read it. Code checks search constant tables or recompute a check
 * digit; CNPJ, CPF and state registration are handed to VURiUtil.
 */
#include "dfe/fdocAuxiliar.h"

#include "dfe/VURiDFeException.h"
#include "dfe/VURiUtil.h"
#include "platform/DelphiStr.h"
#include "platform/Exception.h"

#include <QVarLengthArray>

#include <openssl/rand.h>

#include <algorithm>

namespace {

// Runs parallel to kSiglasUF: 12 belongs to AC, 27 to AL and so on, so an insertion must be made
// at the same place in both. The lookups by position loop over exactly 27 entries.
constexpr int kCodigosUF[] = {12, 27, 16, 13, 29, 23, 53, 32, 52, 21, 51, 50, 31, 15,
                              25, 41, 26, 22, 33, 24, 43, 11, 14, 42, 35, 28, 17};
constexpr const char *kSiglasUF[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                                     "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};

// Codes whose last digit does not follow the check-digit rule: 2201919 ends in 9 where the sum in
// VerificaCodigoMunicipio would give 1.
constexpr int kMunicipiosExcecao[] = {2201919, 2202251, 2201988, 2611533, 3117836,
                                      3152131, 4305871, 5203939, 5203962};

// Four digits each, one space apart. The pieces of the literal are joined as they stand, so each
// but the last must end with a space or two codes would merge.
const char *const kPaises =
    "0132 7560 0175 0230 0370 0400 0418 0434 0477 0531 0590 0639 0647 0655 0698 0728 0736 0779 0809 0817 0833 "
    "0850 0876 0884 2291 0906 0973 0981 1015 1058 1082 1112 0310 1155 1198 1279 1457 1414 1490 1511 1546 1376 "
    "1538 7889 1589 1600 1635 5118 7412 1651 1694 1732 1775 8885 1830 1872 1902 1937 1961 1988 1953 1996 2321 "
    "7838 2356 2402 6874 2445 2399 2437 2470 2461 2453 2496 2518 2534 2550 2593 8702 2674 2712 1619 2755 2810 "
    "2852 2895 2917 2933 2976 3018 3050 3093 3131 3174 1504 3379 3255 3298 3344 3310 3417 3450 3514 3557 3573 "
    "3611 3654 3727 3697 3751 3794 3832 3867 3913 3999 1508 3964 4030 4111 4200 4235 4260 4278 4316 4340 4383 "
    "4405 4421 4456 4472 4499 4502 4525 4553 4588 4618 4642 4677 3595 4723 4740 4766 4774 4855 4880 4936 0930 "
    "4995 4901 5053 4944 4952 4979 4985 5010 5070 5088 5177 5215 5258 5282 5312 5355 5380 5428 5487 5568 5665 "
    "5738 5754 5800 5452 5762 5860 5894 5932 5991 6033 6114 6076 6238 6254 6289 6408 6475 6602 6700 6750 6769 "
    "6858 6781 6777 6904 6912 6971 7102 7153 6955 7005 7056 7285 7358 7370 7315 7447 7480 7501 7544 7595 7641 "
    "7676 7706 7722 7765 7803 7919 7820 7951 8001 8109 8052 8150 8206 8230 8249 8273 8281 8311 8338 8451 8478 "
    "5517 8486 8508 8583 8630 8664 8737 8907 6653";

// Written without leading zeros, as QString::number writes the item that VerificaItemListaServico
// looks for.
const char *const kItensServico =
    "101 102 103 104 105 106 107 108 201 302 303 304 305 401 402 403 404 405 406 407 408 409 410 411 412 413 "
    "414 415 416 417 418 419 420 421 422 423 501 502 503 504 505 506 507 508 509 601 602 603 604 605 701 702 "
    "703 704 705 706 707 708 709 710 711 712 713 716 717 718 719 720 721 722 801 802 901 902 903 1001 1002 1003 "
    "1004 1005 1006 1007 1008 1009 1010 1101 1102 1103 1104 1201 1202 1203 1204 1205 1206 1207 1208 1209 1210 "
    "1211 1212 1213 1214 1215 1216 1217 1302 1303 1304 1305 1401 1402 1403 1404 1405 1406 1407 1408 1409 1410 "
    "1411 1412 1413 1501 1502 1503 1504 1505 1506 1507 1508 1509 1510 1511 1512 1513 1514 1515 1516 1517 1518 "
    "1601 1701 1702 1703 1704 1705 1706 1708 1709 1710 1711 1712 1713 1714 1715 1716 1717 1718 1719 1720 1721 "
    "1722 1723 1724 1801 1901 2001 2002 2003 2101 2201 2301 2401 2501 2502 2503 2504 2601 2701 2801 2901 3001 "
    "3101 3201 3301 3401 3501 3601 3701 3801 3901 4001";

bool emListaSeparada(const char *lista, const QString &item)
{
    // The spaces around the list and the item make whole entries match: "101" is not found inside
    // "1101".
    return (QLatin1Char(' ') + QLatin1String(lista) + QLatin1Char(' '))
        .contains(QLatin1Char(' ') + item + QLatin1Char(' '));
}

int digito(QChar c)
{
    return c.unicode() - '0';
}

// Whole text read as a non-negative decimal; false when it is empty or holds anything else.
bool lerNatural(const QString &s, qint64 &valor)
{
    // Any eighteen digits fit in a qint64, so the conversion below cannot overflow; a longer text
    // is refused and valor is left alone.
    if (s.isEmpty() || s.size() > 18 || !VerificaSomenteDigitos(s))
        return false;
    valor = s.toLongLong();
    return true;
}

qint64 exigeNatural(const QString &s)
{
    qint64 v = 0;
    if (!lerNatural(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

// Uniform in [1, 99999998] from the operating system's cryptographic source.
int codigoNumericoAleatorio()
{
    constexpr quint32 faixa = 99999998u;
    // This is 4199999916, or 42 times the range. Draws at or above it are thrown away, so each
    // remainder is equally likely.
    constexpr quint32 limite = 0xFFFFFFFFu - (0xFFFFFFFFu % faixa); // no modulo bias
    for (;;) {
        quint32 r = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char *>(&r), sizeof r) != 1)
            throw EVURiDFeException(QStringLiteral("Fonte de números aleatórios indisponível"));
        if (r < limite)
            return int(r % faixa) + 1;
    }
}

} // namespace

// ---- access key ------------------------------------------------------------------------------

int GeraCodigoNumerico(int ANumero)
{
    // The sum below would read a minus sign as a digit.
    if (ANumero < 0)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(ANumero));
    // Ten copies give at least the nine characters the first sum reads, even for a one-digit
    // number.
    QString t = QString::number(ANumero).repeated(10);
    // Each round puts its remainder in front, where the next round reads it. For number 1 the
    // first sum is 54, remainder 10, and both characters go in. Nine rounds add at least nine
    // characters, so the eight taken at the end come from remainders alone, and the same number
    // gives the same code each time.
    for (int vez = 0; vez < 9; ++vez) {
        int soma = 0;
        for (int i = 0; i < 9; ++i)
            soma += digito(t.at(i)) * (i + 2);
        t = QString::number(soma % 11) + t;
    }
    return t.left(8).toInt();
}

bool CalculaDigitoChave(int &Digito, const QString &Chave)
{
    // One weight for each of the 43 digits: 2 to 9 from the right, then starting again.
    static const char kPesos[] = "4329876543298765432987654329876543298765432";
    Digito = 0;
    const QString d = ExtraiDigitos(Chave);
    if (d.size() < 43)
        return false;
    int soma = 0;
    for (int i = 0; i < 43; ++i)
        soma += digito(d.at(i)) * (kPesos[i] - '0');
    const int resto = soma % 11;
    Digito = (resto == 0 || resto == 1) ? 0 : 11 - resto;
    // A longer text still gets a Digito, from its first 43 digits, but the answer is then false.
    return d.size() == 43;
}

// On success AChave holds "NFe" followed by 44 digits. An Exception raised on the way ends as
// false with an empty key, so the result has to be tested.
bool GeraChaveAcesso(QString &AChave, int AUF, int ACodigo, const QString &ADocumento, const QDate &AData,
                     int ATpEmi, int ANumero, int ASerie, int AModelo)
{
    AChave.clear();
    try {
        // 0 asks for a random code, -1 for one derived from the number and -2 for a code of zeros;
        // another value is used as given and has to fit in eight digits.
        int cnf = ACodigo;
        if (cnf == 0) {
            // The authority refuses a numeric code equal to the document's number.
            do
                cnf = codigoNumericoAleatorio();
            while (cnf == ANumero % 100000000);
        } else if (cnf == -1)
            cnf = GeraCodigoNumerico(ANumero);
        else if (cnf == -2)
            cnf = 0;
        // An invalid date has year and month 0, which would pass the formatting below as "0000".
        if (!AData.isValid())
            throw EConvertError(QStringLiteral("Data de emissão inválida"));
        // March 2024 gives "2403".
        const QString aamm = QString::number(AData.year()).rightJustified(4, QLatin1Char('0')).mid(2, 2) +
                             QString::number(AData.month()).rightJustified(2, QLatin1Char('0'));
        const QString documento = (ExtraiDigitos(ADocumento) + QString(14, QLatin1Char('0'))).left(14);
        // Widths 2, 4, 14, 2, 3, 9, 1 and 8 make 43 digits, so the answer of CalculaDigitoChave
        // needs no test below; it skips the letters "NFe" by itself. A change of width moves the
        // offsets the reading functions use.
        QString chave = QStringLiteral("NFe") + FormataComZeros(AUF, 2) + aamm + documento +
                        FormataComZeros(AModelo, 2) + FormataComZeros(ASerie, 3) + FormataComZeros(ANumero, 9) +
                        FormataComZeros(ATpEmi, 1) + FormataComZeros(cnf, 8);
        int dv = 0;
        CalculaDigitoChave(dv, chave);
        AChave = chave + QString::number(dv);
        return true;
    } catch (const Exception &) {
        AChave.clear();
        return false;
    }
}

bool ValidaAnoMes(const QString &AAMM)
{
    if (AAMM.size() != 4 || !VerificaSomenteDigitos(AAMM))
        return false;
    // The year may be any two digits; the month alone has a range.
    const int mes = AAMM.mid(2, 2).toInt();
    return mes >= 1 && mes <= 12;
}

bool ValidaChaveAcesso(const QString &AChave)
{
    // Working on the digits alone accepts a key with or without its "NFe" prefix.
    const QString d = ExtraiDigitos(AChave);
    if (d.size() != 44)
        return false;
    int dv = 0;
    if (!CalculaDigitoChave(dv, d.left(43)) || dv != digito(d.at(43)))
        return false;
    if (!VerificaCodigoUF(d.left(2).toInt()))
        return false;
    if (!ValidaAnoMes(d.mid(2, 4)))
        return false;
    return VerificaCNPJ(d.mid(6, 14));
}

int ExtraiCodigoNumericoChave(const QString &AChave, double AVersao)
{
    const QString d = ExtraiDigitos(AChave);
    // GeraChaveAcesso puts ATpEmi at offset 34 and the code in the eight digits after it; below
    // version 2 the nine digits from 34 on are all code. The small margin keeps a version that
    // came out slightly under 2.0 on the right side.
    const QString parte = AVersao >= 2.0 - 1e-9 ? d.mid(35, 8) : d.mid(34, 9);
    return int(exigeNatural(parte));
}

int RetornaUltimoDigito(const QString &Texto)
{
    // isDigit also accepts the digits of other scripts, which the comparison with '9' shuts out.
    if (Texto.isEmpty() || !Texto.back().isDigit() || Texto.back().unicode() > '9')
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Texto.right(1)));
    return digito(Texto.back());
}

QString ExtraiModeloChave(const QString &AChave)
{
    // The whole key has to be valid here, unlike in ExtraiCodigoUFChave, which reads the first two
    // digits of what it is given and answers 0 when there are none.
    if (!ValidaChaveAcesso(AChave))
        return QString();
    return ExtraiDigitos(AChave).mid(20, 2);
}

int ExtraiCodigoUFChave(const QString &AChave)
{
    qint64 v = 0;
    return lerNatural(ExtraiDigitos(AChave).left(2), v) ? int(v) : 0;
}

// ---- states and codes ------------------------------------------------------------------------

bool VerificaCodigoUF(int ACodigo)
{
    // 90 and 91 are accepted besides the table, and RetornaSiglaUF gives DF for both; the way
    // back, RetornaCodigoUF, gives 53 for DF.
    if (ACodigo == 90 || ACodigo == 91)
        return true;
    for (int c : kCodigosUF)
        if (c == ACodigo)
            return true;
    return false;
}

QString RetornaSiglaUF(int ACodigo)
{
    if (!VerificaCodigoUF(ACodigo))
        return QString();
    if (ACodigo == 90 || ACodigo == 91)
        return QStringLiteral("DF");
    for (int i = 0; i < 27; ++i)
        if (kCodigosUF[i] == ACodigo)
            return QString::fromLatin1(kSiglasUF[i]);
    return QString();
}

int RetornaCodigoUF(const QString &ASigla)
{
    // The match is exact, so lower case gives 0; so does "EX", which VerificaSiglaUF accepts.
    for (int i = 0; i < 27; ++i)
        if (ASigla == QLatin1String(kSiglasUF[i]))
            return kCodigosUF[i];
    return 0;
}

bool VerificaSiglaUF(const QString &ASigla)
{
    if (ASigla == QLatin1String("EX"))
        return true;
    for (const char *s : kSiglasUF)
        if (ASigla == QLatin1String(s))
            return true;
    return false;
}

bool VerificaCodigoMunicipio(int ACodigo)
{
    if (ACodigo == 9999999)
        return true;
    const QString c = QString::number(ACodigo);
    // Has to come before the general rule: when the first six digits are those of a listed code,
    // the listed code alone is right, not the one with a computed check digit.
    for (int excecao : kMunicipiosExcecao)
        if (c.left(6) == QString::number(excecao).left(6))
            return ACodigo == excecao;
    if (c.size() != 7 || !VerificaCodigoUF(c.left(2).toInt()) || c.mid(2, 4) == QLatin1String("0000"))
        return false;
    // A two-digit product counts as the sum of its digits, and the check digit itself weighs 0.
    // For 3550308: 3 + 1 + 5 + 0 + 3 + 0 = 12, so the last digit must be 8.
    static const int pesos[7] = {1, 2, 1, 2, 1, 2, 0};
    int soma = 0;
    for (int i = 0; i < 7; ++i) {
        const int p = digito(c.at(i)) * pesos[i];
        soma += p >= 10 ? p / 10 + p % 10 : p;
    }
    const int dv = soma % 10 == 0 ? 0 : 10 - soma % 10;
    return digito(c.at(6)) == dv;
}

// Answers 1 for a listed code, 0 for one not listed whose check digit is right, and -1 otherwise.
int VerificaCodigoPais(int ACodigo)
{
    // Padded to four digits, as the list has them: 132 is looked up as "0132".
    const QString c = QString::number(qAbs(ACodigo)).right(4).rightJustified(4, QLatin1Char('0'));
    if (emListaSeparada(kPaises, c))
        return 1;
    const int s = digito(c.at(0)) * 4 + digito(c.at(1)) * 3 + digito(c.at(2)) * 2;
    const int resto = s % 11;
    if ((resto == 0 || resto == 1) && c.at(3) == QLatin1Char('0'))
        return 0;
    // 1058 sums to 14, remainder 3, and 11 - 3 is its last digit, 8. Remainders 0 and 1 give "11"
    // and "10" here, which match no single digit, so their valid case is settled above.
    return QString::number(11 - resto) == QString(c.at(3)) ? 0 : -1;
}

bool VerificaItemListaServico(int AItem)
{
    return emListaSeparada(kItensServico, QString::number(AItem));
}

bool VerificaModeloNFReferenciada(int AModelo, double AVersao)
{
    return AModelo == 1 || (AVersao >= 4.0 - 1e-9 && AModelo == 2);
}

// ValidarCNPJ answers with a message, empty when the number is valid; this and the two functions
// below turn that into yes or no.
bool VerificaCNPJ(const QString &ACNPJ)
{
    return VURiUtil::ValidarCNPJ(ACNPJ).isEmpty();
}

bool VerificaCPF(const QString &ACPF)
{
    return VURiUtil::ValidarCPF(ACPF).isEmpty();
}

bool VerificaIE(const QString &AIE, const QString &AUF)
{
    return VURiUtil::ValidarIE(AIE, AUF).isEmpty();
}

bool VerificaInscricaoSuframa(const QString &AInscricao)
{
    const QString d = ExtraiDigitos(AInscricao);
    if (d.size() < 9)
        return false;
    int soma = 0;
    for (int i = 0; i < 9; ++i)
        soma += digito(d.at(i)) * (9 - i);
    int dv = 11 - soma % 11;
    if (dv > 9)
        dv = 0;
    return digito(d.at(8)) == dv;
}

// ---- text ------------------------------------------------------------------------------------

namespace {

// Keeps printable ASCII, backspace and line breaks, maps the accented letters listed to their base
// letter and turns the rest into a space, so the length stays the same. Letters must come
// composed: an accent stored as its own character becomes a space.
QChar semAcento(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 0x20 && u <= 0x7E)
        return c;
    if (u == 0x08 || u == 0x0A || u == 0x0D)
        return c;
    if (u >= 0xC0 && u <= 0xC4) return QLatin1Char('A');
    if (u == 0xC7) return QLatin1Char('C');
    if (u >= 0xC8 && u <= 0xCB) return QLatin1Char('E');
    if (u >= 0xCC && u <= 0xCF) return QLatin1Char('I');
    if (u == 0xD1) return QLatin1Char('N');
    if (u >= 0xD2 && u <= 0xD6) return QLatin1Char('O');
    if (u >= 0xD9 && u <= 0xDC) return QLatin1Char('U');
    if (u >= 0xE0 && u <= 0xE4) return QLatin1Char('a');
    if (u == 0xE7) return QLatin1Char('c');
    if (u >= 0xE8 && u <= 0xEB) return QLatin1Char('e');
    if (u >= 0xEC && u <= 0xEF) return QLatin1Char('i');
    if (u == 0xF1) return QLatin1Char('n');
    if (u >= 0xF2 && u <= 0xF6) return QLatin1Char('o');
    if (u >= 0xF9 && u <= 0xFC) return QLatin1Char('u');
    return QLatin1Char(' ');
}

bool isHexDigit(QChar h)
{
    const ushort u = h.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

} // namespace

bool TextoXMLLimpo(QStringView Texto, bool RetirarEspacos)
{
    const qsizetype n = Texto.size();
    // Knowing that the first character is no space is also what allows reading t[i - 1] below.
    if (n == 0 || Texto.front() == u' ' || Texto.back() == u' ')
        return false;
    const char16_t *t = Texto.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = t[i];
        if (u < 0x20 || u > 0x7E || u == '&' || u == '<' || u == '>' || u == '"' || u == '\'' ||
            (u == ' ' && RetirarEspacos && t[i - 1] == u' '))
            return false;
    }
    return true;
}

// The order is fixed: accents, runs of spaces, escapes, line breaks, trim. The text must not be
// escaped yet, or "&amp;" would become "&amp;amp;". With all options on, "  A & B\r\n" becomes "A
// &amp; B;".
void PreparaTextoXML(bool RetirarEspacos, const QString &Texto, bool RetirarAcentos, QString &Resultado,
                     bool SubstituirQuebras)
{
    // Most values are plain printable ASCII with nothing to escape, collapse or trim.
    if (TextoXMLLimpo(Texto, RetirarEspacos)) {
        Resultado = Texto;
        return;
    }
    // Put together in a buffer: names and places with accents come this way.
    QVarLengthArray<char16_t, 256> r;
    const auto poe = [&r](QLatin1StringView e) {
        for (char c : e)
            r.append(char16_t(c));
    };
    bool ultimoBranco = false;
    bool algoAlemDeBrancos = false; // something Trim keeps
    for (QChar c : Texto) {
        // Done before the test for repeated spaces, so the spaces that replace unknown characters
        // are collapsed as well.
        if (RetirarAcentos)
            c = semAcento(c);
        if (RetirarEspacos && c == QLatin1Char(' ')) {
            if (ultimoBranco)
                continue;
            ultimoBranco = true;
        } else {
            ultimoBranco = false;
        }
        switch (c.unicode()) {
        case '&': poe(QLatin1StringView("&amp;")); break;
        case '<': poe(QLatin1StringView("&lt;")); break;
        case '>': poe(QLatin1StringView("&gt;")); break;
        case '"': poe(QLatin1StringView("&quot;")); break;
        case '\'': poe(QLatin1StringView("&#39;")); break;
        default: r.append(c.unicode());
        }
        algoAlemDeBrancos = algoAlemDeBrancos || c.unicode() > ' ';
    }
    // Line breaks become ";" ("\r\n" one), in one pass, before the trim as the text is.
    qsizetype n = r.size();
    // Text made of blanks and breaks alone skips this step, so the trim empties it instead of
    // leaving ";".
    if (SubstituirQuebras && algoAlemDeBrancos) {
        // k never passes i, so the buffer can be rewritten in place.
        qsizetype k = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = r[i];
            if (c == u'\r' && i + 1 < n && r[i + 1] == u'\n') {
                r[k++] = u';';
                ++i;
            } else {
                r[k++] = c == u'\r' || c == u'\n' ? u';' : c;
            }
        }
        n = k;
    }
    // Trim: every character up to the space off both ends.
    qsizetype ini = 0;
    while (ini < n && r[ini] <= u' ')
        ++ini;
    while (n > ini && r[n - 1] <= u' ')
        --n;
    Resultado = QString(reinterpret_cast<const QChar *>(r.constData()) + ini, n - ini);
}

QString PreparaTextoXML(const QString &Texto, bool RetirarEspacos, bool RetirarAcentos, bool SubstituirQuebras)
{
    QString r;
    PreparaTextoXML(RetirarEspacos, Texto, RetirarAcentos, r, SubstituirQuebras);
    return r;
}

// Undoes the escapes of PreparaTextoXML, not its changes to accents, spaces and line breaks.
// "&amp;lt;" gives "&lt;", not "<". A reference it does not know, such as "&#10;", stays as
// written.
QString RestauraTextoXML(const QString &Texto)
{
    static const struct
    {
        QLatin1String entidade;
        QChar caractere;
    } kEntidades[] = {{QLatin1String("&amp;"), QLatin1Char('&')},
                      {QLatin1String("&lt;"), QLatin1Char('<')},
                      {QLatin1String("&gt;"), QLatin1Char('>')},
                      {QLatin1String("&quot;"), QLatin1Char('"')},
                      {QLatin1String("&#39;"), QLatin1Char('\'')}};
    if (!Texto.contains(QLatin1Char('&')))
        return Trim(Texto);
    // One pass from left to right, so the text produced by one reference is never read again.
    QString r;
    r.reserve(Texto.size());
    int i = 0;
    const int n = Texto.size();
    while (i < n) {
        const QChar c = Texto.at(i);
        if (c != QLatin1Char('&')) {
            r += c;
            ++i;
            continue;
        }
        bool feito = false;
        for (const auto &e : kEntidades) {
            if (QStringView(Texto).mid(i).startsWith(e.entidade)) {
                r += e.caractere;
                i += e.entidade.size();
                feito = true;
                break;
            }
        }
        if (feito)
            continue;
        if (QStringView(Texto).mid(i).startsWith(QLatin1String("&#x"))) {
            // Without a closing ";" the rest of the text is taken as the number, and raises unless
            // it is a valid one. An empty "&#x;" disappears.
            int fim = Texto.indexOf(QLatin1Char(';'), i + 3);
            const int ate = fim < 0 ? n : fim;
            const QString hex = Texto.mid(i + 3, ate - i - 3);
            if (!hex.isEmpty()) {
                // Eight hexadecimal digits fit in the 32 bits toUInt reads; zero and values above
                // 10FFFF, the last Unicode code point, are refused below.
                bool ok = hex.size() <= 8;
                for (QChar h : hex)
                    if (!isHexDigit(h))
                        ok = false;
                const char32_t cp = ok ? char32_t(hex.toUInt(&ok, 16)) : 0;
                if (!ok || cp == 0 || cp > 0x10FFFF)
                    throw EConvertError(QStringLiteral("'%1' is not a valid hexadecimal reference").arg(hex));
                r += QString::fromUcs4(&cp, 1);
            }
            i = fim < 0 ? n : fim + 1;
            continue;
        }
        r += c;
        ++i;
    }
    // Trimmed after decoding, so a space written as a reference at either end goes too.
    return Trim(r);
}

QString ExtraiDigitos(const QString &Texto)
{
    return VURiUtil::SomenteDigitos(Texto);
}

bool VerificaSomenteDigitos(const QString &Texto)
{
    if (Texto.isEmpty())
        return false;
    for (QChar c : Texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Takes the first Inicio and the first Fim after it, leaving both out. An empty answer means a
// missing mark or nothing between them; the caller cannot tell which.
QString ExtraiTextoEntre(const QString &Texto, const QString &Inicio, const QString &Fim)
{
    const int i = Texto.indexOf(Inicio);
    if (i < 0)
        return QString();
    const int ini = i + Inicio.size();
    const int f = Texto.indexOf(Fim, ini);
    if (f < 0)
        return QString();
    return Texto.mid(ini, f - ini);
}

bool TagNaLista(const QString &Tag, const QString &Lista)
{
    // Walked in place: the writers ask it twice for every group they open.
    const char16_t *l = QStringView(Lista).utf16();
    const char16_t *t = QStringView(Tag).utf16();
    const qsizetype n = Lista.size();
    const qsizetype nt = Tag.size();
    for (qsizetype i = 0; i < n;) {
        // The entry compared as it is walked: most differ from the tag at their first character.
        qsizetype j = i;
        while (j < n && l[j] != u'|' && j - i < nt && l[j] == t[j - i])
            ++j;
        if (j > i && (j == n || l[j] == u'|'))
            return true;
        while (j < n && l[j] != u'|')
            ++j;
        i = j + 1;
    }
    return false;
}

// Positions count from 1, with 0 for not found: "a" in "banana" from 3 gives 4. indexOf counts
// from 0, and the added 1 turns its -1 into 0.
int PosicaoDesde(const QString &SubTexto, const QString &Texto, int Inicio)
{
    if (SubTexto.isEmpty() || Inicio < 1 || Inicio > Texto.size())
        return 0;
    return Texto.indexOf(SubTexto, Inicio - 1) + 1;
}

QString FormataComZeros(qint64 Numero, int Largura)
{
    const QString s = QString::number(Numero);
    // A number too wide is refused, not cut: an extra digit would shift the fields after it in the
    // access key. 5 in width 3 gives "005".
    if (Numero < 0 || s.size() > Largura)
        throw EVURiDFeException(QStringLiteral("Valor %1 não cabe em %2 dígitos").arg(s).arg(Largura));
    return s.rightJustified(Largura, QLatin1Char('0'));
}

QString AjustaNumeroEndereco(bool Ajustar, const QString &Numero)
{
    QString r = Trim(Numero);
    // One or two digits are filled to three, 7 to "007"; "12A", empty text and longer numbers are
    // just trimmed.
    if (Ajustar && VerificaSomenteDigitos(r)) {
        if (r.size() == 1)
            r = QStringLiteral("00") + r;
        else if (r.size() == 2)
            r = QStringLiteral("0") + r;
    }
    return r;
}

QString HexParaTexto(const QString &Hex)
{
    QString r;
    // Each pair of digits is one character code, so "4142" gives "AB"; the bytes of a UTF-8
    // sequence would come out as separate characters.
    for (int i = 0; i < Hex.size(); i += 2) {
        bool ok = false;
        const uint v = Hex.mid(i, 2).toUInt(&ok, 16);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Hex.mid(i, 2)));
        r += QChar(v);
    }
    return r;
}

qint64 HexParaInteiro(const QString &Hex)
{
    bool ok = false;
    // The reading is signed: a value above 7FFFFFFFFFFFFFFF does not fit and raises.
    const qint64 v = Hex.trimmed().toLongLong(&ok, 16);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(Hex));
    return v;
}
