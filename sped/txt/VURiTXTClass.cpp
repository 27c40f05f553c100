/*
 * Formats values as delimited fields and gathers finished lines into a text file. Each filler puts
 * the delimiter before its value, and Add closes the line with one more and stores it in Conteudo.
 * With a buffer size set, Add calls WriteBuffer once enough lines are waiting, so NomeArquivo must
 * be set by then; WriteBuffer appends to the file, so Reset has to come first when an old file
 * must go. The SpedFormat functions do the number and date work, using a local buffer for usual
 * cases and the general formatter for the rest.
 */
#include "sped/txt/VURiTXTClass.h"

#include "platform/CodePage.h"
#include "platform/Decimal.h"
#include "platform/DelphiStr.h"
#include "platform/FormatBR.h"

#include <QFile>

#include <cmath>

namespace SpedFormat {

// "#0.00", "0.000", "##0": leading '#', at least one '0', then optionally '.' and zeros only.
bool mascaraSimples(const QString &mask, int &minInt, int &dec)
{
    int i = 0;
    const int n = int(mask.size());
    while (i < n && mask.at(i) == QLatin1Char('#'))
        ++i;
    minInt = 0;
    while (i < n && mask.at(i) == QLatin1Char('0')) {
        ++minInt;
        ++i;
    }
    dec = 0;
    if (i < n && mask.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < n && mask.at(i) == QLatin1Char('0')) {
            ++dec;
            ++i;
        }
        // A point with no zeros after it is left to the general formatter.
        if (dec == 0)
            return false;
    }
    // Anything left over, such as a thousands separator or a second section, makes the mask not
    // simple, and so does a mask without an integer '0'.
    return i == n && minInt > 0;
}


int moedaEm(char *buf, Currency value, int minInt, int dec)
{
    // These limits keep the digits, sign and comma inside the 64-character buffers and the scaled
    // value inside 128 bits.
    if (dec > 20 || minInt > 20)
        return -1;
    using u128 = unsigned __int128;
    const qint64 raw = value.raw();
    const bool neg = raw < 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the lowest qint64, whose
    // signed negation would overflow.
    u128 mag = neg ? u128(quint64(0) - quint64(raw)) : u128(quint64(raw));
    // The raw value carries four places. For 12.345 with two places, raw 123450 is divided by 100,
    // giving 1234 and a remainder of 50; twice 50 reaches 100, so it becomes 1235 and prints
    // "12,35". Rounding the magnitude sends halves away from zero for negative values too.
    if (dec < 4) {
        u128 div = 1;
        for (int i = dec; i < 4; ++i)
            div *= 10;
        const u128 resto = mag % div;
        mag /= div;
        if (resto * 2 >= div)
            ++mag;
    } else {
        for (int i = 4; i < dec; ++i)
            mag *= 10;
    }
    // Digits from the right: the places, then the integer part padded to minInt.
    char tmp[64];
    int n = 0;
    // Tested after rounding, so -0.004 with two places prints "0,00" without a sign.
    const bool zero = mag == 0;
    // Runs until the places and at least one integer digit exist: 0.5 with two places is 50, and
    // the extra turn supplies the 0 of "0,50".
    while (mag > 0 || n < dec + std::max(minInt, 1)) {
        tmp[n++] = char('0' + int(mag % 10));
        mag /= 10;
        if (n >= 60)
            break;
    }
    int len = 0;
    if (neg && !zero)
        buf[len++] = '-';
    for (int i = n - 1; i >= dec; --i)
        buf[len++] = tmp[i];
    if (dec > 0) {
        buf[len++] = ',';
        for (int i = dec - 1; i >= 0; --i)
            buf[len++] = tmp[i];
    }
    return len;
}

QString mascara(Currency value, const QString &mask)
{
    int minInt = 0;
    int dec = 0;
    char buf[64];
    int len = -1;
    if (mascaraSimples(mask, minInt, dec))
        len = moedaEm(buf, value, minInt, dec);
    // Masks outside the simple form, or too wide for the buffer, go through the general formatter
    // as a double.
    if (len < 0)
        return FormatFloat(mask, value.toDouble(), FormatBR());
    return QString::fromLatin1(buf, len);
}

int decimalEm(char *buf, double value, int decimais)
{
    if (!std::isfinite(value) || decimais > 20)
        return -1;
    if (decimais < 0)
        decimais = 0;
    // Reducing to 15 significant digits first removes binary noise: 1.005 is stored slightly below
    // that value, yet rounds to "1,01" with two places.
    const Decimal::Digits d = Decimal::roundDigits(Decimal::toSignificant(value, 15), decimais);
    // The exponent is the number of digits before the comma; this limit, with the one on the
    // places, keeps the result within the 64-character buffer.
    if (d.exponent > 30)
        return -1;
    int len = 0;
    if (d.negative && !d.isZero())
        buf[len++] = '-';
    const long nd = long(d.digits.size());
    if (d.isZero() || d.exponent <= 0) {
        buf[len++] = '0';
    } else {
        // Positions past the stored digits are zeros, so a large round number needs no digits of
        // its own there.
        for (long i = 0; i < d.exponent; ++i)
            buf[len++] = i < nd ? d.digits[size_t(i)] : '0';
    }
    if (decimais > 0) {
        buf[len++] = ',';
        for (int i = 0; i < decimais; ++i) {
            // A negative index is a zero between the comma and the first digit. For 0.05 the
            // digits are "5" and the exponent is -1, so the places read index -1, then 0, giving
            // "05".
            const long idx = d.isZero() ? -1 : long(d.exponent) + i;
            buf[len++] = idx >= 0 && idx < nd ? d.digits[size_t(idx)] : '0';
        }
    }
    return len;
}

QString decimal(double value, int decimais)
{
    char buf[64];
    const int len = decimalEm(buf, value, decimais);
    if (len < 0)
        return FormatFloat(QStringLiteral("0"), value, FormatBR());
    return QString::fromLatin1(buf, len);
}

QString data(const QDate &value, const QString &mask)
{
    const QDate d = value.isValid() ? value : QDate(1899, 12, 30);
    if (mask == QLatin1String("ddmmyyyy")) {
        char buf[9];
        const int dia = d.day(), mes = d.month(), ano = d.year();
        buf[0] = char('0' + dia / 10);
        buf[1] = char('0' + dia % 10);
        buf[2] = char('0' + mes / 10);
        buf[3] = char('0' + mes % 10);
        // A year outside four digits does not fit the fixed buffer.
        if (ano < 0 || ano > 9999)
            return FormatDateTime(mask, d, FormatBR());
        buf[4] = char('0' + ano / 1000);
        buf[5] = char('0' + ano / 100 % 10);
        buf[6] = char('0' + ano / 10 % 10);
        buf[7] = char('0' + ano % 10);
        buf[8] = 0;
        return QString::fromLatin1(buf, 8);
    }
    return FormatDateTime(mask, d, FormatBR());
}

} // namespace SpedFormat

// ---- TVURiTXTClass ---------------------------------------------------------------------------

void TVURiTXTClass::setCurMascara(const QString &m)
{
    m_curMascara = m;
}

QString TVURiTXTClass::apara(const QString &s) const
{
    // Works on the whole field with its delimiter in front, so blanks right after a visible
    // delimiter stay and those at the end go.
    return TrimString ? Trim(s) : s;
}

int TVURiTXTClass::Add(const QString &AString, bool AddDelimiter)
{
    // Works on a copy, so the caller's line stays unchanged.
    return Add(QString(AString), AddDelimiter);
}

int TVURiTXTClass::Add(QString &&AString, bool AddDelimiter)
{
    QString linha = std::move(AString);
    // Trimmed only when there is something to trim: most lines start and end with the delimiter.
    if (TrimString && !linha.isEmpty() && (linha.front().unicode() <= ' ' || linha.back().unicode() <= ' '))
        linha = Trim(linha);
    // Tested before the delimiter is added; otherwise an empty line would be stored as a lone
    // delimiter.
    if (linha.isEmpty())
        return -1;
    if (AddDelimiter)
        linha += Delimitador;
    Conteudo.append(std::move(linha));
    // Taken before a possible flush. It is a position in the buffer, not in the file, and starts
    // again from 0 after each flush.
    const int indice = int(Conteudo.size()) - 1;
    if (m_linhasBuffer > 0 && Conteudo.size() >= m_linhasBuffer)
        WriteBuffer();
    return indice;
}

void TVURiTXTClass::WriteBuffer()
{
    if (NomeArquivo.isEmpty())
        throw EVURiTXTClassErro(QStringLiteral("\"NomeArquivo\" não especificado"));
    // Two extra characters per line for the CR LF.
    qsizetype tamanho = 0;
    for (const QString &l : std::as_const(Conteudo))
        tamanho += l.size() + 2;
    QString texto;
    texto.reserve(tamanho);
    for (const QString &l : std::as_const(Conteudo)) {
        texto += l;
        texto += QLatin1String("\r\n");
    }
    // Plain ASCII (most of a file) converts in one pass; anything else through the code page.
    bool ascii = true;
    for (QChar c : std::as_const(texto))
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    const QByteArray bytes = ascii ? texto.toLatin1() : CodePage::toWindows1252(texto);
    QFile f(NomeArquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EInOutError(QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2").arg(NomeArquivo, f.errorString()));
    const qint64 gravados = f.write(bytes);
    // QFile buffers its writes, so a full disk may show up only at the flush.
    const bool ok = gravados == bytes.size() && f.flush();
    // Read before close, which can clear the error text.
    const QString erro = f.errorString();
    f.close();
    if (!ok || f.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Erro ao gravar o arquivo \"%1\": %2").arg(NomeArquivo, erro));
    // Reached only after a successful write, so a failure leaves the lines in place. Without a
    // buffer size they stay in Conteudo, and a second call appends them again.
    if (m_linhasBuffer > 0)
        Conteudo.clear();
}

void TVURiTXTClass::Reset()
{
    Conteudo.clear();
    if (!NomeArquivo.isEmpty() && QFile::exists(NomeArquivo))
        QFile::remove(NomeArquivo);
}

void TVURiTXTClass::Check(bool Condicao, const QString &Msg)
{
    // A failed check is reported and the caller carries on; with no handler it is silently
    // dropped.
    if (!Condicao && OnError)
        OnError(Msg);
}

void TVURiTXTClass::Check(bool Condicao, const QString &Msg, const QStringList &Fmt)
{
    if (Condicao || !OnError)
        return;
    // One pass over the message, so a "%s" inside an argument is not expanded again, and
    // placeholders beyond the last argument stay as written.
    QString r;
    r.reserve(Msg.size());
    int arg = 0;
    for (qsizetype i = 0; i < Msg.size(); ++i) {
        if (Msg.at(i) == QLatin1Char('%') && i + 1 < Msg.size() && Msg.at(i + 1) == QLatin1Char('s') &&
            arg < Fmt.size()) {
            r += Fmt.at(arg++);
            ++i;
        } else {
            r += Msg.at(i);
        }
    }
    OnError(r);
}

QString TVURiTXTClass::LFill(const QString &Value, int Size, bool Nulo, QChar Caracter)
{
    if (Nulo && Value.isEmpty())
        return Delimitador;
    // A value longer than its width is kept whole: cutting it would write another number. The
    // record writers report it as a failed check.
    QString r = Delimitador;
    // With "|" as delimiter, "7" at size 3 gives "|007"; size 0 means no padding.
    if (Size > 0 && Value.size() < Size)
        r += QString(Size - Value.size(), Caracter);
    r += Value;
    return apara(r);
}

QString TVURiTXTClass::LFill(qint64 Value, int Size, bool Nulo, QChar Caracter)
{
    if (Nulo && Value == 0)
        return Delimitador;
    return LFill(QString::number(Value), Size, false, Caracter);
}

QString TVURiTXTClass::LFill(Currency Value, int Size, int Decimal, bool Nulo, QChar Caracter, const QString &Mascara)
{
    const QString mask = Mascara.isEmpty() ? m_curMascara : Mascara;
    // Looks at the exact value before rounding: 0.0001 is not zero, so under "#0.00" it is written
    // as "0,00" rather than left empty.
    if (Nulo && Value.raw() == 0)
        return Delimitador;
    // A real mask decides the whole text, so Size, Decimal and Caracter have no effect; an empty
    // mask or "#" selects implied decimals.
    if (!mask.isEmpty() && mask != QLatin1String("#"))
        return Delimitador + SpedFormat::mascara(Value, mask);
    return LFill(Value.toDouble(), Size, Decimal, Nulo, Caracter, Mascara.isEmpty() ? QStringLiteral("#") : Mascara);
}

QString TVURiTXTClass::LFill(double Value, int Size, int Decimal, bool Nulo, QChar Caracter, const QString &Mascara)
{
    const QString mask = Mascara.isEmpty() ? m_curMascara : Mascara;
    if (Nulo && Value == 0.0)
        return Delimitador;
    // Going through Currency limits the value to four places, so further mask places show zeros.
    if (!mask.isEmpty() && mask != QLatin1String("#"))
        return Delimitador + SpedFormat::mascara(Currency::fromDouble(Value), mask);
    // Implied decimals: 1.5 with two places is the digits 150.
    QString digitos = SpedFormat::decimal(Value, Decimal);
    // Removes the comma, which sits just before the last Decimal digits: in "1,50" that is index
    // 1, leaving "150".
    if (Decimal > 0)
        digitos.remove(digitos.size() - Decimal - 1, 1);
    // The integer form drops leading zeros, so 0.5 with two places gives "50" instead of "050",
    // and a value that rounds to zero, such as 0.001, becomes an empty field.
    if (Nulo)
        return LFill(digitos.toLongLong(), Size, Nulo, Caracter);
    return LFill(digitos, Size, false, Caracter);
}

QString TVURiTXTClass::LFill(const QDate &Value, const QString &Mask, bool Nulo)
{
    if (Nulo && !Value.isValid())
        return Delimitador;
    return Delimitador + SpedFormat::data(Value, Mask);
}

QString TVURiTXTClass::DFill(double Value, int Decimal, bool Nulo)
{
    if (Nulo && Value == 0.0)
        return Delimitador;
    return Delimitador + SpedFormat::decimal(Value, Decimal);
}

QString TVURiTXTClass::VLFill(const QVariant &Value, int Size, int Decimal, QChar Caracter, const QString &Mascara)
{
    if (!Value.isValid() || Value.isNull())
        return Delimitador;
    bool numero = false;
    double v = 0;
    switch (Value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        v = Value.toDouble(&numero);
        break;
    case QMetaType::QString: {
        const QString s = Value.toString();
        if (s.isEmpty())
            return Delimitador;
        numero = TryStrToFloat(s, v, FormatBR());
        break;
    }
    // Other held types, a boolean for instance, leave numero false and raise below.
    default:
        break;
    }
    if (!numero)
        throw EVURiTXTClassErro(QStringLiteral("Parâmetro \"Value\" não possui um valor numérico."));
    // Nulo is off because an absent value has already returned; a zero held by the variant is
    // written as a zero.
    return LFill(v, Size, Decimal, false, Caracter, Mascara);
}

void TVURiSPED::LimpaRegistros()
{
    // The old records are released first; in the reverse order the ones just created would be
    // released. The file on disk and Gravado are left alone.
    LiberaRegistros();
    Conteudo.clear();
    CriaRegistros();
}
