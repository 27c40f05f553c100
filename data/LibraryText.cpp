/*
 * Pads, cuts and formats text and numbers, finds month ends, checks CNPJ, CPF, EAN-13 and postal
 * codes, and makes MD5 digests, a XOR text transform and a signature-free rewrite of a text file.
 * The functions keep no state between calls, except for the wait that setEsperaRemoveAssinaturaEAD
 * stores and RemoveAssinaturaEAD reads. ValidaCNPJ and ValidaCPF share one path: collect the base
 * digits, weigh and sum them, reduce each sum modulo 11 and compare the two results with the last
 * two characters. Bad input to a validator gives false, but a stray character among those base
 * digits raises EConvertError; file failures raise EInOutError.
 */
#include "data/LibraryText.h"

#include "platform/CodePage.h"
#include "platform/Currency.h"
#include "platform/Decimal.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/SystemInfo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

namespace {
// Default of the transform key: ASCII text maps into U+00A0..U+00FF, so encoded values hold no
// control characters, blanks or quotes and survive INI files and database text columns.
constexpr quint8 kChaveCriptografiaPadrao = 0x80;

// Returns a reference to a function-local static, so the setter can assign through it and the
// value exists from the first use on.
std::chrono::milliseconds &esperaEAD()
{
    static std::chrono::milliseconds w{2000};
    return w;
}

// Accepts only ASCII digits. QChar::isDigit also takes digits of other scripts, for which
// subtracting '0' would not give 0..9.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

int digitValue(QChar c, const QString &whole)
{
    if (!isDigit(c))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(c));
    Q_UNUSED(whole);
    return c.unicode() - '0';
}

// Remainders 0 and 1 give 0 and 2..10 give 9..1, so the result is one digit in every case. A sum
// of 102 leaves 3 and gives 8.
int checkDigit(int sum)
{
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

bool allSameDigit(const QString &s)
{
    QString d = RetornaSomenteNumeros(s);
    return !d.isEmpty() && d.count(d[0]) == d.size();
}

// Base digits (before the two check digits) with '.', '/' and '-' skipped.
std::vector<int> baseDigits(const QString &text)
{
    std::vector<int> out;
    // Stops before the last two characters, which are the check digits. They are never parsed: a
    // letter there makes the comparison fail instead of raising.
    for (int i = 0; i < text.size() - 2; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('-'))
            continue;
        out.push_back(digitValue(c, text));
    }
    return out;
}

bool checkDigitsMatch(const QString &text, int d1, int d2)
{
    return text.right(2) == QString::number(d1) + QString::number(d2);
}

// An inclusive range of prefixes held as integers, so "01000" is 1000. A state has several rows
// where another state's range lies inside its own, as RR does within AM.
struct FaixaCEP
{
    int de, ate;   // first five digits
    const char *uf;
};

// Postal-code ranges of the states (by the first five digits).
const FaixaCEP kFaixasCEP[] = {
    {1000, 19999, "SP"},  {20000, 28999, "RJ"}, {29000, 29999, "ES"}, {30000, 39999, "MG"},
    {40000, 48999, "BA"}, {49000, 49999, "SE"}, {50000, 56999, "PE"}, {57000, 57999, "AL"},
    {58000, 58999, "PB"}, {59000, 59999, "RN"}, {60000, 63999, "CE"}, {64000, 64999, "PI"},
    {65000, 65999, "MA"}, {66000, 68899, "PA"}, {68900, 68999, "AP"}, {69000, 69299, "AM"},
    {69300, 69399, "RR"}, {69400, 69899, "AM"}, {69900, 69999, "AC"}, {70000, 72799, "DF"},
    {72800, 72999, "GO"}, {73000, 73699, "DF"}, {73700, 76799, "GO"}, {76800, 76999, "RO"},
    {77000, 77999, "TO"}, {78000, 78899, "MT"}, {78900, 78999, "RO"}, {79000, 79999, "MS"},
    {80000, 87999, "PR"}, {88000, 89999, "SC"}, {90000, 99999, "RS"},
};

// Reduces a postal code to its eight digits, or to an empty text when it has another length or any
// unexpected character. Separators count only in their place: a point after two digits, a hyphen
// after five.
QString cepDigits(const QString &cep)
{
    QString t = cep.trimmed();
    QString d;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (isDigit(c))
            d += c;
        else if (c == QLatin1Char('-') && d.size() == 5)
            continue;
        else if (c == QLatin1Char('.') && d.size() == 2)
            continue;
        else
            return QString();
    }
    return d.size() == 8 ? d : QString();
}
} // namespace

QString PreencheZerosEsquerda(const QString &text, int width)
{
    const QString t = text.trimmed();
    return t.size() >= width ? t : QString(width - t.size(), QLatin1Char('0')) + t;
}

// Any side other than 0 pads on the right.
QString PreencheEspacos(const QString &text, int side, int width)
{
    if (text.size() >= width)
        return text;
    const QString pad(width - text.size(), QLatin1Char(' '));
    return side == 0 ? pad + text : text + pad;
}

QString PreencheInterrogacao(const QString &text, int count)
{
    if (count <= 0)
        return QString();
    return text.size() >= count ? text.left(count) : text + QString(count - text.size(), QLatin1Char('?'));
}

QString RetornaSomenteNumeros(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (isDigit(c))
            out += c;
    return out;
}

// Builds a new text in one pass, so a replacement that itself contains the character is not
// replaced again.
QString TrocaCaractere(const QString &text, QChar character, const QString &replacement)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == character)
            out += replacement;
        else
            out += c;
    }
    return out;
}

QString FormataValorDireita(int width, int decimals, double value)
{
    const QString mask = QStringLiteral("0.") + QString(qMax(decimals, 0), QLatin1Char('0'));
    return PreencheEspacos(FormatFloat(mask, value), 0, width);
}

QString FormataVolume(double value)
{
    // Two integer digits, the thousands point, three more and three decimals.
    return FormatFloat(QStringLiteral("00,000.000"), value);
}

// Works on decimal digits, because 2.3 has no exact binary form and a cut on the double could lose
// a cent. NaN and infinity give 0.
double TruncaValor(int decimals, double value)
{
    if (!std::isfinite(value))
        return 0.0;
    Decimal::Digits d = Decimal::truncDigits(Decimal::toSignificant(value, 15), qMax(decimals, 0));
    // Needed only when more than four places were kept: with 6 decimals 1.234567 survives the cut
    // and becomes 1.2346 here.
    if (decimals > 4)
        d = Decimal::roundDigits(d, 4);
    return Decimal::toDouble(d);
}

double RetornaFatorPercentual(const QString &mode, double percentage)
{
    if (mode == QLatin1String("P"))
        return (100.0 + percentage) / 100.0;
    if (mode == QLatin1String("N"))
        return (100.0 - percentage) / 100.0;
    return 1.0;
}

// Only the chosen part is converted, so a bad part elsewhere raises nothing. For "30/60/90",
// position 2 gives 60 at the second separator; position 3 or 5 runs out of separators and gives
// 90, as does position 0, which no count matches.
int RetornaPrazoParcela(int position, const QString &text)
{
    QString part;
    int separators = 0;
    for (QChar c : text) {
        if (c != QLatin1Char('/')) {
            part += c;
            continue;
        }
        if (++separators == position)
            return StrToInt(part);
        part.clear();
    }
    return StrToInt(part);
}

QDate DataAtual() { return QDate::currentDate(); }
QTime HoraAtual() { return QTime::currentTime(); }

QDate PrimeiroDiaMes(const QDate &value) { return QDate(value.year(), value.month(), 1); }

QDate UltimoDiaMes(const QDate &value)
{
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = dias[value.month() - 1];
    if (value.month() == 2 && AnoBissexto(value.year()))
        last = 29;
    return QDate(value.year(), value.month(), last);
}

QDateTime PrimeiroDiaMes(const QDateTime &value) { return QDateTime(PrimeiroDiaMes(value.date()), value.time()); }
QDateTime UltimoDiaMes(const QDateTime &value) { return QDateTime(UltimoDiaMes(value.date()), value.time()); }

bool AnoBissexto(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
bool AnoBissexto(const QDate &date) { return AnoBissexto(date.year()); }

QString RetornaVersaoArquivo() { return SystemInfo::programVersion(); }
QString RetornaIPLocal() { return SystemInfo::localIPv4Address(); }

bool ValidaCNPJ(const QString &digits)
{
    static const int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3};
    const std::vector<int> d = baseDigits(digits);
    // The size test guards the fixed indexes 0..11 below. The repeated-digit test is needed
    // because fourteen zeros would pass the arithmetic: both sums are 0 and give 0.
    if (d.size() < 12 || allSameDigit(digits))
        return false;
    int s1 = 0, s2 = 0;
    for (int i = 0; i < 12; ++i) {
        s1 += d[size_t(i)] * w1[i];
        s2 += d[size_t(i)] * w2[i];
    }
    const int c1 = checkDigit(s1);
    // The first check digit takes part in the second sum with weight 2, so c1 must be computed
    // first.
    const int c2 = checkDigit(s2 + c1 * 2);
    return checkDigitsMatch(digits, c1, c2);
}

bool ValidaCPF(const QString &digits)
{
    const std::vector<int> d = baseDigits(digits);
    // Without the repeated-digit test 11111111111 would pass: the sum 54 gives 1, then 63 + 2 = 65
    // gives 1 again.
    if (d.size() < 9 || allSameDigit(digits))
        return false;
    int s1 = 0, s2 = 0;
    for (int i = 0; i < 9; ++i) {
        // Weights run 10..2 for the first digit and 11..3 for the second. Base 123456789 sums to
        // 210, giving 0, then to 255 + 0, giving 9, so the number ends in 09.
        s1 += d[size_t(i)] * (10 - i);
        s2 += d[size_t(i)] * (11 - i);
    }
    const int c1 = checkDigit(s1);
    const int c2 = checkDigit(s2 + c1 * 2);
    return checkDigitsMatch(digits, c1, c2);
}

bool ValidaEAN13(const QString &code)
{
    if (code.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 13; ++i) {
        if (!isDigit(code[i]))
            return false;
        if (i < 12)
            sum += (code[i].unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    }
    // The outer modulo turns 10 into 0 when the sum is a multiple of ten; a sum of 89 gives 1.
    return (10 - sum % 10) % 10 == code[12].unicode() - '0';
}

QString UFDoCEP(const QString &cep)
{
    const QString d = cepDigits(cep);
    if (d.isEmpty())
        return QString();
    // The table is compared by number, so leading zeros drop out: 69350-000 becomes 69350 and
    // gives RR. Prefixes below 1000 fall in no range and give an empty text.
    const int prefix = d.left(5).toInt();
    for (const FaixaCEP &f : kFaixasCEP)
        if (prefix >= f.de && prefix <= f.ate)
            return QString::fromLatin1(f.uf);
    return QString();
}

bool ValidaCEP(const QString &cep) { return !UFDoCEP(cep).isEmpty(); }

QString GeraMD5Texto(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QString GeraMD5Arquivo(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Não foi possível abrir o arquivo %1: %2").arg(fileName, f.errorString()));
    QCryptographicHash h(QCryptographicHash::Md5);
    if (!h.addData(&f))
        throw EInOutError(QStringLiteral("Erro ao ler o arquivo %1: %2").arg(fileName, f.errorString()));
    return QString::fromLatin1(h.result().toHex().toUpper());
}

// With key 0x80 'A' (0x41) becomes 0xC1, and a second pass with the same key brings it back. The
// high byte is dropped first, so a character above U+00FF cannot be restored.
QString CriptografaTexto(const QString &text, quint8 key)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out += QChar(char16_t((c.unicode() & 0xFF) ^ key));
    return out;
}

quint8 ChaveCriptografia()
{
    const QByteArray env = qgetenv("PALMETRA_CHAVE_TEXTO");
    if (!env.isEmpty()) {
        bool ok = false;
        // Base 0 picks the base from the prefix: "0x80" is 128, but a leading zero alone means
        // octal, so "010" is 8. Text that is no number, or one above 255, falls through to the
        // default without an error.
        const uint v = QString::fromLatin1(env).trimmed().toUInt(&ok, 0);
        if (ok && v <= 255)
            return quint8(v);
    }
    return kChaveCriptografiaPadrao;
}

void setEsperaRemoveAssinaturaEAD(std::chrono::milliseconds wait) { esperaEAD() = wait; }

void RemoveAssinaturaEAD(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return;
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Não foi possível abrir o arquivo %1: %2").arg(fileName, in.errorString()));
    const QByteArray bytes = in.readAll();
    in.close();
    bool utf8 = false;
    QString text = CodePage::decodeAnsiOrUtf8(bytes, &utf8);
    // Drops the final line break so that split yields no extra empty last line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QString kept;
    // An empty file skips the loop and ends up as a single CR LF. A file holding just a line break
    // has an empty text but some bytes, so its blank line is kept.
    if (!text.isEmpty() || !bytes.isEmpty()) {
        for (QString line : text.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            // The match is case-sensitive and only at the very start of the line; "EAD" further in
            // leaves the line in place.
            if (!line.startsWith(QLatin1String("EAD")))
                kept += line + QStringLiteral("\r\n");
        }
    }
    // Blocks the calling thread. The test also keeps a negative wait from turning into a huge
    // unsigned one.
    if (esperaEAD().count() > 0)
        QThread::msleep(static_cast<unsigned long>(esperaEAD().count()));
    kept += QStringLiteral("\r\n");
    // Writes back in the encoding detected on reading, so the accented characters of the kept
    // lines stay readable to whoever reads the file in that encoding.
    const QByteArray out = utf8 ? kept.toUtf8() : CodePage::toWindows1252(kept);
    // Replaced in one step: the file is never left half-written or gone.
    QSaveFile f(fileName);
    // The order matters: after a failed open or a short write, commit is not reached and the
    // existing file stays as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw EInOutError(QStringLiteral("Erro ao gravar o arquivo %1: %2").arg(fileName, f.errorString()));
}
