/*
 * Builds receipt lines of an exact column count and puts document numbers, postal codes, keys and
 * amounts into their printed form. A line travels as a list of pieces: justificar cuts it,
 * measures it with colunas, turns its separators into blanks and escapes the text pieces last.
 * literal makes such a list from a plain string. The functions share no state, and the CNPJ and
 * CPF ones first reduce their input to digits through soNumeros, so punctuated input is accepted
 * too.
 */
#include "sat/VURiSATExtratoTexto.h"

#include "platform/FormatBR.h"

namespace ExtratoTexto {

int colunas(const QList<Trecho> &linha)
{
    int n = 0;
    for (const Trecho &t : linha)
        n += t.tipo == Trecho::Texto ? int(t.texto.size()) : t.tipo == Trecho::Separador ? 1 : 0;
    return n;
}

QString justificar(const QList<Trecho> &entrada, int W, const Escape &escapar)
{
    if (W < 0)
        W = 0;
    // 1. Cut to W columns (tags past the cut stay: they take no room and may close a style).
    QList<Trecho> linha;
    int usado = 0;
    for (const Trecho &t : entrada) {
        if (t.tipo == Trecho::Tag) {
            linha.append(t);
            continue;
        }
        const int w = t.tipo == Trecho::Separador ? 1 : int(t.texto.size());
        const int cabe = W - usado;
        // Skips instead of stopping, so that tags further on are still kept. A separator with no
        // column left is dropped and no longer counts in step 3.
        if (cabe <= 0)
            continue;
        if (w <= cabe) {
            linha.append(t);
            usado += w;
        } else if (t.tipo == Trecho::Texto) {
            linha.append(T(t.texto.left(cabe)));
            usado += cabe;
        }
    }

    int separadores = 0;
    for (const Trecho &t : linha)
        separadores += t.tipo == Trecho::Separador;

    if (separadores == 0) {
        // The cut keeps usado at or below W, so this count is never negative.
        linha.append(T(QString(W - usado, QLatin1Char(' '))));
    } else {
        // 2. Trim blanks at both ends of the printed text.
        for (int i = 0; i < linha.size(); ++i) {
            if (linha[i].tipo == Trecho::Tag)
                continue;
            // A separator ends the trim: blanks beyond it are inside the line and belong to the
            // text.
            if (linha[i].tipo == Trecho::Separador)
                break;
            int k = 0;
            while (k < linha[i].texto.size() && linha[i].texto.at(k).isSpace())
                ++k;
            linha[i].texto.remove(0, k);
            if (!linha[i].texto.isEmpty())
                break;
        }
        for (qsizetype i = linha.size() - 1; i >= 0; --i) {
            if (linha[i].tipo == Trecho::Tag)
                continue;
            if (linha[i].tipo == Trecho::Separador)
                break;
            while (!linha[i].texto.isEmpty() && linha[i].texto.back().isSpace())
                linha[i].texto.chop(1);
            if (!linha[i].texto.isEmpty())
                break;
        }
        // 3. Spread the room: every separator n blanks, the last `resto` ones one more.
        const int L = colunas(linha);
        // L already counts one column per separator, so adding separadores back gives the blanks
        // to share out, at least one each. For A|B|C in 10 columns L is 5 and espaco 7, so n is 3
        // and resto 1: the first gap gets 3 blanks, the second 4.
        const int espaco = W - L + separadores;
        const int n = espaco / separadores;
        const int resto = espaco - n * separadores;
        int visto = 0;
        for (Trecho &t : linha) {
            if (t.tipo != Trecho::Separador)
                continue;
            ++visto;
            t.tipo = Trecho::Tag; // blanks of our own: never escaped
            t.texto = QString(n + (visto > separadores - resto ? 1 : 0), QLatin1Char(' '));
        }
    }

    QString out;
    // Escaping may lengthen the text, so it has to wait until the columns are settled.
    for (const Trecho &t : linha)
        out += (t.tipo == Trecho::Texto && escapar) ? escapar(t.texto) : t.texto;
    return out;
}

QList<Trecho> literal(const QString &s)
{
    QList<Trecho> r;
    const QStringList partes = s.split(QLatin1Char('|'));
    for (int i = 0; i < partes.size(); ++i) {
        // An empty part adds no piece but its separator stays: "A||B" gives A, two separators and
        // B.
        if (i > 0)
            r.append(Sep());
        if (!partes.at(i).isEmpty())
            r.append(T(partes.at(i)));
    }
    return r;
}

QString padR(const QString &s, int n)
{
    // left() returns the whole string for a negative count, hence the guard. The cut comes first
    // because leftJustified does not shorten a longer text.
    return n <= 0 ? QString() : s.left(n).leftJustified(n, QLatin1Char(' '));
}

QString padL(const QString &s, int n)
{
    return n <= 0 ? QString() : s.left(n).rightJustified(n, QLatin1Char(' '));
}

QString soNumeros(const QString &s)
{
    QString r;
    for (QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

QString formatarCNPJ(const QString &cnpj)
{
    // Restores leading zeros: 12345 becomes 00.000.000/0123-45.
    const QString d = soNumeros(cnpj).rightJustified(14, QLatin1Char('0'));
    return d.mid(0, 2) + QLatin1Char('.') + d.mid(2, 3) + QLatin1Char('.') + d.mid(5, 3) + QLatin1Char('/') +
           d.mid(8, 4) + QLatin1Char('-') + d.mid(12, 2);
}

QString formatarCNPJouCPF(const QString &doc)
{
    const QString d = soNumeros(doc);
    if (d.isEmpty())
        return QString();
    if (d.size() == 14)
        return formatarCNPJ(d);
    // Digit counts other than 14 take the CPF form; 1234567890 regains its zero and gives
    // 012.345.678-90.
    const QString c = d.rightJustified(11, QLatin1Char('0')).left(11);
    return c.mid(0, 3) + QLatin1Char('.') + c.mid(3, 3) + QLatin1Char('.') + c.mid(6, 3) + QLatin1Char('-') +
           c.mid(9, 2);
}

QString formatarCEP(int cep)
{
    QString d = soNumeros(QString::number(cep));
    // An int has lost its leading zeros. Up to five digits are taken as the part before the
    // hyphen, so 1310 becomes 01310-000; six or seven are a full number short of zeros on the
    // left, so 1310100 gives 01310-100.
    if (d.size() < 5)
        d = d.rightJustified(5, QLatin1Char('0'));
    if (d.size() == 5)
        d = d.leftJustified(8, QLatin1Char('0'));
    else
        d = d.rightJustified(8, QLatin1Char('0')).left(8);
    return d.left(5) + QLatin1Char('-') + d.mid(5, 3);
}

QString numeroItem(int nItem)
{
    return QString::number(nItem).rightJustified(3, QLatin1Char('0'));
}

QString chaveEmGrupos(const QString &chave)
{
    QStringList g;
    // mid() stops at the end of the text, so a length that is not a multiple of four leaves a
    // shorter last group.
    for (int i = 0; i < chave.size(); i += 4)
        g.append(chave.mid(i, 4));
    return g.join(QLatin1Char(' '));
}

QString valor(Currency v, const QString &mascara)
{
    return FormatFloat(mascara, v.toDouble());
}

QString valor(double v, const QString &mascara)
{
    return FormatFloat(mascara, v);
}

QString quantidade(Currency q, const QString &mascara)
{
    // raw() counts units of 1/Scale, so a zero remainder means there are no decimals.
    if (q.raw() % Currency::Scale == 0)
        return QString::number(q.raw() / Currency::Scale);
    return valor(q, mascara);
}

QStringList quebrarPalavras(const QString &s, int W)
{
    // Breaks at the last blank that keeps the line within W (that blank is dropped); other
    // blanks stay as written. A word longer than W is cut.
    if (W <= 0)
        return {s};
    QStringList linhas;
    QString resto = s;
    while (resto.size() > W) {
        // The search starts at index W, one past the last column, so a word that exactly fills the
        // line stays whole: "abcde fg" at width 5 gives "abcde" and "fg".
        qsizetype corte = resto.lastIndexOf(QLatin1Char(' '), W);
        // A blank at index 0 counts as none, since cutting there would add an empty line.
        if (corte <= 0) {
            linhas.append(resto.left(W));
            resto = resto.mid(W);
        } else {
            linhas.append(resto.left(corte));
            resto = resto.mid(corte + 1);
        }
    }
    linhas.append(resto);
    return linhas;
}

} // namespace ExtratoTexto
