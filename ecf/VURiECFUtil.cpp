/*
 * Does the arithmetic and text conversion for printer data: rounding or truncating amounts,
 * filling checked message placeholders, and converting texts to and from a printer code page. The
 * rounding functions scale by a power of ten in long double, choose an integer and divide back,
 * except MeioAcima, which hands over to Decimal. Code page conversions pass through Windows-1252,
 * with iconv added for pages other than 0 and 1252.
 */
#include "ecf/VURiECFUtil.h"

#include "ecf/VURiECFTipos.h"
#include "platform/CodePage.h"
#include "platform/Decimal.h"

#include <cerrno>
#include <cmath>
#include <iconv.h>

namespace {

long double pot10(int d)
{
    return powl(10.0L, (long double)d);
}

} // namespace

namespace ArredondaECF {

double ParEven(double value, int decimals)
{
    const long double p = pot10(decimals);
    const long double s = (long double)value * p;
    // nearbyintl follows the current floating-point rounding mode; ties go to the even neighbour
    // under the default mode.
    return double(nearbyintl(s) / p);
}

double MeioAcima(double value, int decimals)
{
    return Decimal::round(value, decimals);
}

double ABNT(double value, int decimals)
{
    // The sign is set aside so that floorl works on the magnitude and a negative value rounds as
    // the mirror of the positive one.
    const bool neg = value < 0;
    const long double p = pot10(decimals);
    const long double s = fabsl((long double)value) * p;
    const long double fl = floorl(s);
    const long double frac = s - fl;
    long double r;
    // The tolerance catches halves that binary storage misses: 2.675 scales to just under 267.5,
    // counts as a half, and the odd 267 goes up to give 2.68.
    if (fabsl(frac - 0.5L) < 0.00001L)
        r = fmodl(fl, 2.0L) == 0 ? fl : fl + 1;
    else
        r = frac > 0.5L ? fl + 1 : fl;
    r /= p;
    return double(neg ? -r : r);
}

long double TruncaEscalado(long double scaled)
{
    // 0.29 times 100 comes out just under 29; rounding at nine decimals first restores 29, where
    // truncl alone would give 28.
    const long double limpo = roundl(scaled * 1e9L) / 1e9L;
    return truncl(limpo);
}

double Trunca(double value, int decimals)
{
    const long double p = pot10(decimals);
    return double(TruncaEscalado((long double)value * p) / p);
}

} // namespace ArredondaECF

QString FormataMensagemECF(const QString &formato, const QString &esperados, const QVariantList &valores)
{
    QString out;
    int n = 0;
    for (qsizetype i = 0; i < formato.size(); ++i) {
        const QChar c = formato.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // A percent sign at the very end has no type letter, so the original text is returned and
        // what was already filled is dropped.
        if (i + 1 >= formato.size())
            return formato;
        const QChar t = formato.at(i + 1).toLower();
        ++i;
        if (t == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        // With "d" expected, "%d de %d" stops at the second placeholder and comes back unchanged.
        // Fewer placeholders than expected are accepted.
        if (n >= esperados.size() || n >= valores.size() || t != esperados.at(n))
            return formato;
        const QVariant &v = valores.at(n++);
        out += t == QLatin1Char('d') ? QString::number(v.toLongLong()) : v.toString();
    }
    return out;
}

namespace PaginaCodigoECF {

QByteArray NomeIconv(quint16 pagina)
{
    // 28592 gives ISO-8859-2. 28605 lies outside this run and has its own case below.
    if (pagina >= 28591 && pagina <= 28599)
        return "ISO-8859-" + QByteArray::number(pagina - 28590);
    if (pagina == 28605)
        return "ISO-8859-15";
    if (pagina == 65001)
        return "UTF-8";
    if (pagina == 20127)
        return "ASCII";
    return "CP" + QByteArray::number(pagina);
}

namespace {

// One conversion by iconv; characters without an equivalent become '?'.
QByteArray converte(const QByteArray &in, const QByteArray &de, const QByteArray &para, quint16 pagina)
{
    iconv_t cd = iconv_open(para.constData(), de.constData());
    if (cd == iconv_t(-1))
        throw EVURiECFErro(QStringLiteral("Página de código %1 não suportada").arg(pagina));
    QByteArray out;
    QByteArray buf(4096, '\0');
    char *inp = const_cast<char *>(in.constData());
    size_t inLeft = size_t(in.size());
    while (inLeft > 0) {
        char *outp = buf.data();
        size_t outLeft = size_t(buf.size());
        const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        // The converted bytes are kept before the result is tested: on E2BIG the buffer was merely
        // full, and iconv has already moved inp and inLeft on.
        out.append(buf.constData(), buf.size() - qsizetype(outLeft));
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // Invalid or unmappable byte: replaced, then on with the next one.
            out += '?';
            ++inp;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

QByteArray Codificar(const QString &texto, quint16 pagina)
{
    if (pagina == 0)
        return CodePage::toWindows1252(TiraAcentosECF(texto));
    const QByteArray ansi = CodePage::toWindows1252(texto);
    if (pagina == 1252)
        return ansi;
    return converte(ansi, "CP1252", NomeIconv(pagina), pagina);
}

QString Decodificar(const QByteArray &bytes, quint16 pagina)
{
    // Page 0 is read as Windows-1252, the page in which Codificar writes its accent-free text.
    if (pagina == 0 || pagina == 1252)
        return CodePage::fromWindows1252(bytes);
    return CodePage::fromWindows1252(converte(bytes, NomeIconv(pagina), "CP1252", pagina));
}

} // namespace PaginaCodigoECF
