/*
 * Turns a value of a record into the delimited text of its field, guided by a short notation such
 * as "t8" or "v:#0.000/e". Notacao::parse reads the notation and throws on a malformed one.
 * formataCampo is the general path and works through the block's LFill, DFill and VLFill.
 * acrescentaCampo appends common cases straight to the line and hands the rest to formataCampo, so
 * a change to the format of one has to be made in the other. Doubtful values are reported through
 * the block's Check and the field is still written.
 */
#include "sped/txt/SpedLayout.h"

#include "platform/DelphiStr.h"

#include <charconv>
#include <cstring>

namespace Sped {

// Ties a key to this index and to its place in the list. The key keeps a plain pointer and a
// number, so the index must outlive later assignments to the key, and a key whose position changes
// must be linked again.
void IndiceLista::liga(Chave &c, int posicao)
{
    c.m_indice = this;
    c.m_posicao = posicao;
}

Chave &Chave::operator=(const QString &v)
{
    // Stored before the notice, so that the index finds the new value if it reads the key. A key
    // not linked to an index just takes the value.
    m_valor = v;
    if (m_indice)
        m_indice->alterada(m_posicao);
    return *this;
}

// A code is one letter, an optional width or mask, and an optional "/e" that leaves a zero or
// empty value blank: "t8/e" gives Texto, tamanho 8 and nulo. Case matters, as 'd' is a decimal and
// 'D' a date.
Notacao Notacao::parse(const char *codigo)
{
    QString c = QString::fromLatin1(codigo);
    Notacao n;
    auto erro = [&]() { return EVURiTXTClassErro(QStringLiteral("Notação de campo desconhecida: \"%1\"").arg(c)); };
    if (c == QLatin1String("-")) {
        n.tipo = Vazio;
        return n;
    }
    // Must come before the first letter is read, since at(0) needs a character.
    if (c.isEmpty())
        throw erro();
    QString resto = c;
    if (resto.endsWith(QLatin1String("/e"))) {
        n.nulo = true;
        resto.chop(2);
    } else if (resto == QLatin1String("v/n")) {
        // Matched whole here; otherwise "/n" would reach the 'v' case as an argument and be
        // refused.
        n.tipo = MoedaVariante;
        return n;
    }
    const QChar k = resto.at(0);
    const QString arg = resto.mid(1);
    auto tamanho = [&]() {
        // No number means width 0, which the writers take as no fixed width and no limit.
        if (arg.isEmpty())
            return 0;
        bool ok = false;
        const int t = arg.toInt(&ok);
        if (!ok || t < 0)
            throw erro();
        return t;
    };
    switch (k.unicode()) {
    case 't':
        n.tipo = Texto;
        n.tamanho = tamanho();
        break;
    case 'i':
        n.tipo = Inteiro;
        n.tamanho = tamanho();
        break;
    case 'd':
        n.tipo = Decimal;
        // The number of places has to be stated: "d0" is a decimal without places, while "d" alone
        // is an error.
        if (arg.isEmpty())
            throw erro();
        n.tamanho = tamanho();
        break;
    case 'v':
        // Without ":" the mask stays empty, and the fast path then uses the block's current mask.
        n.tipo = Moeda;
        if (arg.startsWith(QLatin1Char(':')))
            n.mascara = arg.mid(1);
        else if (!arg.isEmpty())
            throw erro();
        break;
    case 'D':
        n.tipo = Data;
        n.mascara = QStringLiteral("ddmmyyyy");
        if (arg.startsWith(QLatin1Char(':')))
            n.mascara = arg.mid(1);
        else if (!arg.isEmpty())
            throw erro();
        break;
    case 'c':
        n.tipo = Codigo;
        if (!arg.isEmpty())
            throw erro();
        break;
    default:
        throw erro();
    }
    return n;
}

// Gives the opening shared by the messages: letter '1' and record "1600" make "(1-1600) ".
QString prefixo(char letraBloco, const char *reg)
{
    return QStringLiteral("(%1-%2) ").arg(QLatin1Char(letraBloco)).arg(QLatin1String(reg));
}

QString textoCodigo(const Codigo *tabela, int n, qint64 ordinal)
{
    // The range is tested before the table is read. An ordinal outside it and an entry without
    // text both give a null string.
    if (!tabela || ordinal < 0 || ordinal >= n || !tabela[ordinal].texto)
        return QString();
    return QString::fromLatin1(tabela[ordinal].texto);
}

namespace {

QString comoTexto(const Valor &v)
{
    // Only text, integers and variants have a text form here; the other kinds give an empty string
    // and need a notation of their own.
    switch (v.tipo) {
    case Valor::Texto:
        return v.s;
    case Valor::Inteiro:
        return QString::number(v.i);
    case Valor::Variante:
        return v.v.toString();
    default:
        return QString();
    }
}

// "|" (the delimiter), CR and LF inside a value would move every later field.
QString semDelimitador(TVURiSPED &bloco, const QString &valor, const char *reg, char letra, const char *campo)
{
    const QString &d = bloco.Delimitador;
    const bool temDelim = !d.isEmpty() && valor.contains(d);
    // Most values need no change and are returned as they came.
    if (!temDelim && !valor.contains(QLatin1Char('\r')) && !valor.contains(QLatin1Char('\n')))
        return valor;
    QString r = valor;
    if (temDelim)
        r.replace(d, QStringLiteral(" "));
    // CR and LF are replaced one by one, so a CR LF pair becomes two blanks and the length checked
    // afterwards is still that of the value.
    r.replace(QLatin1Char('\r'), QLatin1Char(' '));
    r.replace(QLatin1Char('\n'), QLatin1Char(' '));
    bloco.Check(false, prefixo(letra, reg) +
                           QStringLiteral("Campo %1: o valor \"%2\" contém o delimitador \"%3\" ou quebra de linha, "
                                          "trocados por espaço!")
                               .arg(QLatin1String(campo), r, d));
    return r;
}

void confereTamanho(TVURiSPED &bloco, const QString &valor, int tamanho, const char *reg, char letra,
                    const char *campo)
{
    // Only reports: the value is not cut, because callers go on to write it whole. A width of 0
    // sets no limit.
    if (tamanho <= 0 || valor.size() <= tamanho)
        return;
    // Blanks at the end are dropped on writing when TrimString is on, so "ABC" with two trailing
    // blanks still fits a width of 3.
    if (bloco.TrimString && TrimRight(valor).size() <= tamanho)
        return;
    bloco.Check(false, prefixo(letra, reg) +
                           QStringLiteral("Campo %1: o valor \"%2\" excede o tamanho de %3 caracteres!")
                               .arg(QLatin1String(campo), valor)
                               .arg(tamanho));
}

} // namespace

// Returns the field with its leading delimiter, so an empty field is the delimiter alone and not
// an empty string.
QString formataCampo(TVURiSPED &bloco, const char *reg, char letra, const char *campo, const Notacao &n,
                     const Valor &v, const Codigo *tabela, int nTabela)
{
    switch (n.tipo) {
    case Notacao::Vazio:
        return bloco.Delimitador;
    case Notacao::Texto: {
        // Replacement comes first, so that the length check and the padding work on the text that
        // is really written.
        const QString t = semDelimitador(bloco, comoTexto(v), reg, letra, campo);
        confereTamanho(bloco, t, n.tamanho, reg, letra, campo);
        return bloco.LFill(t, n.tamanho, n.nulo);
    }
    case Notacao::Inteiro: {
        // Text that is not a number converts to 0, which "/e" then leaves blank.
        const qint64 i = v.tipo == Valor::Texto ? v.s.toLongLong() : v.i;
        if (!(n.nulo && i == 0))
            confereTamanho(bloco, QString::number(i), n.tamanho, reg, letra, campo);
        return bloco.LFill(i, n.tamanho, n.nulo);
    }
    case Notacao::Decimal: {
        const double d = v.tipo == Valor::Moeda ? v.m.toDouble() : v.tipo == Valor::Inteiro ? double(v.i) : v.d;
        return bloco.DFill(d, n.tamanho, n.nulo);
    }
    case Notacao::Moeda:
        // A Currency goes to its own overload and not through double, which could change the last
        // places of a large amount.
        if (v.tipo == Valor::Moeda)
            return bloco.LFill(v.m, 0, 2, n.nulo, QLatin1Char('0'), n.mascara);
        return bloco.LFill(v.tipo == Valor::Inteiro ? double(v.i) : v.d, 0, 2, n.nulo, QLatin1Char('0'), n.mascara);
    case Notacao::MoedaVariante:
        return bloco.VLFill(v.v, 0, 2, QLatin1Char('0'), n.mascara);
    case Notacao::Data:
        return bloco.LFill(v.dt, n.mascara, n.nulo);
    case Notacao::Codigo: {
        const qint64 ordinal = v.i;
        // An entry without text is a value that the period has no code for; it is reported by its
        // name and left empty. An ordinal outside the table falls through to the last return and
        // gives an empty field without a message.
        if (tabela && ordinal >= 0 && ordinal < nTabela && !tabela[ordinal].texto) {
            bloco.Check(false, prefixo(letra, reg) +
                                   QStringLiteral("Campo %1: o valor \"%2\" não possui código para o período do "
                                                  "arquivo; campo deixado vazio!")
                                       .arg(QLatin1String(campo), QLatin1String(tabela[ordinal].nome)));
            return bloco.Delimitador;
        }
        return bloco.LFill(textoCodigo(tabela, nTabela, ordinal), 0, false);
    }
    }
    return bloco.Delimitador;
}

void acrescentaCampo(QString &linha, TVURiSPED &bloco, const char *reg, char letra, const char *campo, const Notacao &n,
                     const Valor &v, const Codigo *tabela, int nTabela)
{
    const QString &delim = bloco.Delimitador;
    // The direct path appends the delimiter as a single visible character; any other delimiter
    // takes the general path for the whole field.
    if (delim.size() != 1 || delim.front().unicode() <= ' ') {
        linha += formataCampo(bloco, reg, letra, campo, n, v, tabela, nTabela);
        return;
    }
    const QChar d = delim.front();
    // Drops trailing blanks and control characters by shortening a view, so no copy of the text is
    // made.
    auto semFinal = [&](QStringView s) {
        qsizetype fim = s.size();
        if (bloco.TrimString)
            while (fim > 0 && s.at(fim - 1).unicode() <= ' ')
                --fim;
        return s.left(fim);
    };
    char buf[64];
    switch (n.tipo) {
    case Notacao::Vazio:
        linha += d;
        return;
    case Notacao::Texto: {
        if (v.tipo != Valor::Texto)
            break;
        const QString &s = v.s;
        bool limpo = true;
        for (QChar c : s)
            if (c == d || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                limpo = false;
                break;
            }
        // Text with a delimiter or line break has to be cleaned, and text shorter than its width
        // has to be padded, as "123" at width 8. Both are left to the general path. An empty text
        // with "/e" needs no padding and stays here.
        if (!limpo || (n.tamanho > 0 && s.size() < n.tamanho && !(n.nulo && s.isEmpty())))
            break;
        if (n.tamanho > 0 && s.size() > n.tamanho)
            confereTamanho(bloco, s, n.tamanho, reg, letra, campo);
        linha += d;
        linha += semFinal(s);
        return;
    }
    case Notacao::Inteiro: {
        const qint64 i = v.tipo == Valor::Texto ? v.s.toLongLong() : v.i;
        linha += d;
        if (n.nulo && i == 0)
            return;
        // Uses the upper half of buf: 32 characters are enough for any qint64, which needs at most
        // 20 with its sign.
        const auto r = std::to_chars(buf + 32, buf + 64, i);
        int len = int(r.ptr - (buf + 32));
        if (n.tamanho > 0 && len > n.tamanho)
            confereTamanho(bloco, QString::fromLatin1(buf + 32, len), n.tamanho, reg, letra, campo);
        // Adds the missing zeros in front: 7 at width 6 has length 1, so five zeros make 000007.
        for (int k = len; k < n.tamanho && k < 32; ++k)
            linha += QLatin1Char('0');
        linha += QLatin1StringView(buf + 32, len);
        return;
    }
    case Notacao::Moeda: {
        if (v.tipo != Valor::Moeda && v.tipo != Valor::Real)
            break;
        const QString &mask = n.mascara.isEmpty() ? bloco.CurMascara() : n.mascara;
        int minInt = 0, dec = 0;
        if (!SpedFormat::mascaraSimples(mask, minInt, dec))
            break;
        // The test is on the value before rounding, so a double of 0.00004 is not blank and a
        // two-place mask writes it as 0,00.
        if (n.nulo && (v.tipo == Valor::Moeda ? v.m.raw() == 0 : v.d == 0.0)) {
            linha += d;
            return;
        }
        const int len = SpedFormat::moedaEm(buf, v.tipo == Valor::Moeda ? v.m : Currency::fromDouble(v.d), minInt, dec);
        // Nothing has been added to the line at this point, so the general path can still write
        // the field with its delimiter. A new case that breaks must keep to this, or the delimiter
        // would appear twice.
        if (len < 0)
            break;
        linha += d;
        linha += QLatin1StringView(buf, len);
        return;
    }
    case Notacao::Decimal: {
        const double x = v.tipo == Valor::Moeda ? v.m.toDouble() : v.tipo == Valor::Inteiro ? double(v.i) : v.d;
        if (n.nulo && x == 0.0) {
            linha += d;
            return;
        }
        const int len = SpedFormat::decimalEm(buf, x, n.tamanho);
        if (len < 0)
            break;
        linha += d;
        linha += QLatin1StringView(buf, len);
        return;
    }
    case Notacao::Data:
        if (n.nulo && !v.dt.isValid()) {
            linha += d;
            return;
        }
        // Only a valid date in the default mask is written here. A null date without "/e" goes on
        // to LFill, which writes 30121899.
        if (n.mascara == QLatin1String("ddmmyyyy") && v.dt.isValid()) {
            linha += d;
            linha += SpedFormat::data(v.dt, n.mascara);
            return;
        }
        break;
    case Notacao::Codigo:
        if (tabela && v.i >= 0 && v.i < nTabela && tabela[v.i].texto) {
            linha += d;
            linha += semFinal(QString::fromLatin1(tabela[v.i].texto));
            return;
        }
        break;
    case Notacao::MoedaVariante:
        break;
    }
    // Reached by each case that left the switch with break, with the line still unchanged for this
    // field.
    linha += formataCampo(bloco, reg, letra, campo, n, v, tabela, nTabela);
}

} // namespace Sped
