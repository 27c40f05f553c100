#include "dfe/fdocLeitor.h"

#include "dfe/VURiDFeException.h"
#include "dfe/fdocAuxiliar.h"
#include "platform/Exception.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

int posicao(const QString &sub, const QString &s, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return s.indexOf(sub, 0, cs) + 1; // 1-based, 0 when absent
}

// A tag to look for, put together on the stack: the reads look for thousands of them.
class Agulha
{
public:
    Agulha(QLatin1StringView antes, QStringView nome, QLatin1StringView depois = {})
    {
        m_b.reserve(antes.size() + nome.size() + depois.size());
        for (char c : antes)
            m_b.append(char16_t(uchar(c)));
        m_b.append(nome.utf16(), nome.size());
        for (char c : depois)
            m_b.append(char16_t(uchar(c)));
    }
    QStringView v() const { return QStringView(m_b.constData(), m_b.size()); }

private:
    QVarLengthArray<char16_t, 80> m_b;
};

// A character as Qt::CaseInsensitive compares it with an ASCII one: ASCII letters in lower case,
// and the two other characters whose case folding is an ASCII letter (KELVIN SIGN, LONG S).
inline char16_t dobra(char16_t c)
{
    if (c >= 'A' && c <= 'Z')
        return char16_t(c + 32);
    if (c == 0x212A)
        return 'k';
    if (c == 0x017F)
        return 's';
    return c;
}

// QStringView::indexOf(agulha, de) for the tags the reads look for in groups of a few hundred
// characters: a walk to each occurrence of the first character, where the library's general
// search costs more to set up than the walk. Long texts keep the library's skipping search.
qsizetype acha(QStringView t, QStringView agulha, qsizetype de = 0)
{
    const qsizetype n = t.size();
    const qsizetype m = agulha.size();
    if (m == 0 || de < 0 || n - de > 2048)
        return t.indexOf(agulha, de);
    const char16_t *h = t.utf16();
    const char16_t *a = agulha.utf16();
    const char16_t a0 = a[0];
    for (qsizetype i = de; i + m <= n; ++i) {
        if (h[i] != a0)
            continue;
        qsizetype k = 1;
        while (k < m && h[i + k] == a[k])
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

// A character of the names the tag index records: the rest ends a name (':' too, so that a
// prefix after the name is seen as in "</tag:").
bool corrido(char16_t c)
{
    return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/' || c == '=' || c == '<' || c == '"'
             || c == '\'' || c == ':');
}

// A name the index answers for exactly: not empty, its characters all recorded ones (and ASCII
// for the searches that ignore case).
bool nomeIndexavel(QStringView nome, bool ascii)
{
    if (nome.isEmpty())
        return false;
    for (const QChar c : nome)
        if (!corrido(c.unicode()) || (ascii && c.unicode() >= 0x80))
            return false;
    return true;
}

// QStringView::indexOf(agulha, de, Qt::CaseInsensitive), done without folding the whole text
// when the needle is ASCII (every tag name of the layouts is).
qsizetype indiceSemCaixa(QStringView t, QStringView agulha, qsizetype de = 0)
{
    const qsizetype m = agulha.size();
    bool ascii = m > 0 && de >= 0;
    for (qsizetype k = 0; ascii && k < m; ++k)
        ascii = agulha.utf16()[k] < 0x80;
    if (!ascii)
        return t.indexOf(agulha, de, Qt::CaseInsensitive);
    const char16_t *h = t.utf16();
    const char16_t *a = agulha.utf16();
    const qsizetype n = t.size();
    const char16_t a0 = dobra(a[0]);
    // A first character that no other folds onto is found by the plain search.
    const bool primeiroExato = !(a0 >= 'a' && a0 <= 'z');
    for (qsizetype i = de; i + m <= n; ++i) {
        if (primeiroExato ? h[i] != a0 : dobra(h[i]) != a0)
            continue;
        qsizetype k = 1;
        while (k < m && dobra(h[i + k]) == dobra(a[k]))
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

[[noreturn]] void conteudoInvalido(const QString &tag, const QString &conteudo)
{
    throw EConvertError(QStringLiteral("Tag <%1> com conteúdo inválido. %2").arg(tag, conteudo));
}

// Optional sign and decimal digits only.
qint64 lerInteiro(const QString &tag, const QString &c)
{
    int i = 0;
    if (!c.isEmpty() && (c.at(0) == QLatin1Char('-') || c.at(0) == QLatin1Char('+')))
        i = 1;
    if (i >= c.size())
        conteudoInvalido(tag, c);
    for (int k = i; k < c.size(); ++k)
        if (c.at(k).unicode() < '0' || c.at(k).unicode() > '9')
            conteudoInvalido(tag, c);
    bool ok = false;
    const qint64 v = c.toLongLong(&ok);
    if (!ok)
        conteudoInvalido(tag, c);
    return v;
}

// Optional sign, digits, at most one separator, "." or ",": a thousands separator is no number.
double lerDecimal(const QString &tag, const QString &c)
{
    int pontos = 0, digitos = 0;
    qsizetype ponto = -1;
    for (int k = 0; k < c.size(); ++k) {
        const ushort u = c.at(k).unicode();
        if (u >= '0' && u <= '9') {
            ++digitos;
        } else if (u == '.' || u == ',') {
            ++pontos;
            ponto = k;
        } else if (!(k == 0 && (u == '-' || u == '+'))) {
            conteudoInvalido(tag, c);
        }
    }
    if (digitos == 0 || pontos > 1)
        conteudoInvalido(tag, c);
    // The usual shape, digits with a separator between digits, converted without the locale
    // machinery (both round correctly, so the value is the same).
    const qsizetype sinal = (c.at(0) == QLatin1Char('-') || c.at(0) == QLatin1Char('+')) ? 1 : 0;
    if (c.size() < 64 && c.size() > sinal && (ponto < 0 || (ponto > sinal && ponto + 1 < c.size()))) {
        char buf[64];
        qsizetype n = 0;
        if (c.at(0) == QLatin1Char('-'))
            buf[n++] = '-';
        for (qsizetype k = sinal; k < c.size(); ++k)
            buf[n++] = k == ponto ? '.' : char(c.at(k).unicode());
        double v = 0;
        const auto r = std::from_chars(buf, buf + n, v);
        if (r.ec == std::errc() && r.ptr == buf + n && std::isfinite(v))
            return v;
    }
    QString s = c;
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        conteudoInvalido(tag, c);
    return v;
}

int numeroEm(const QString &c, int inicio, int tamanho)
{
    const QString parte = c.mid(inicio - 1, tamanho);
    if (parte.size() != tamanho || !VerificaSomenteDigitos(parte))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(parte));
    return parte.toInt();
}

QDate montaData(int a, int m, int d, const QString &c)
{
    const QDate r(a, m, d);
    if (!r.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(c));
    return r;
}

QTime montaHora(int h, int n, int s, const QString &c)
{
    const QTime r(h, n, s);
    if (!r.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(c));
    return r;
}

bool ehEspaco(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

bool ehNome(QChar c)
{
    return !ehEspaco(c) && c != QLatin1Char('>') && c != QLatin1Char('/') && c != QLatin1Char('=') && c != QLatin1Char('<')
           && c != QLatin1Char('"') && c != QLatin1Char('\'');
}

// The tag at i (the '<') when it is well made and already in the one form, as nearly every tag
// a program writes is: its end in fim. Anything else goes to reescreveTag.
bool tagJaNormal(const QString &s, qsizetype i, qsizetype &fim)
{
    const qsizetype n = s.size();
    const QChar *d = s.constData();
    qsizetype k = i + 1;
    const bool fecho = k < n && d[k] == QLatin1Char('/');
    if (fecho)
        ++k;
    const qsizetype ini = k;
    while (k < n && ehNome(d[k]))
        ++k;
    if (k == ini)
        return false;
    for (;;) {
        if (k >= n)
            return false;
        if (d[k] == QLatin1Char('>')) {
            fim = k + 1;
            return true;
        }
        if (fecho)
            return false;
        if (d[k] == QLatin1Char('/')) {
            if (k + 1 < n && d[k + 1] == QLatin1Char('>')) {
                fim = k + 2;
                return true;
            }
            return false;
        }
        // One blank, a name, '=' and a value in double quotes without '<'.
        if (d[k] != QLatin1Char(' '))
            return false;
        ++k;
        const qsizetype a = k;
        while (k < n && ehNome(d[k]))
            ++k;
        if (k == a || k + 1 >= n || d[k] != QLatin1Char('=') || d[k + 1] != QLatin1Char('"'))
            return false;
        k += 2;
        while (k < n && d[k] != QLatin1Char('"')) {
            if (d[k] == QLatin1Char('<'))
                return false;
            ++k;
        }
        if (k >= n)
            return false;
        ++k;
    }
}

// One start or end tag at i (the '<'), rewritten; false when it is not a well-made tag.
bool reescreveTag(const QString &s, qsizetype &i, QString &out)
{
    qsizetype pronta = 0;
    if (tagJaNormal(s, i, pronta)) {
        out += QStringView(s).mid(i, pronta - i);
        i = pronta;
        return true;
    }
    const qsizetype n = s.size();
    qsizetype k = i + 1;
    const bool fim = k < n && s.at(k) == QLatin1Char('/');
    if (fim)
        ++k;
    const qsizetype ini = k;
    while (k < n && ehNome(s.at(k)))
        ++k;
    if (k == ini)
        return false;
    QString r = (fim ? QStringLiteral("</") : QStringLiteral("<")) + s.mid(ini, k - ini);
    for (;;) {
        while (k < n && ehEspaco(s.at(k)))
            ++k;
        if (k >= n)
            return false;
        const QChar c = s.at(k);
        if (c == QLatin1Char('>')) {
            r += QLatin1Char('>');
            ++k;
            break;
        }
        if (!fim && c == QLatin1Char('/') && k + 1 < n && s.at(k + 1) == QLatin1Char('>')) {
            r += QStringLiteral("/>");
            k += 2;
            break;
        }
        if (fim)
            return false;
        const qsizetype a = k;
        while (k < n && ehNome(s.at(k)))
            ++k;
        if (k == a)
            return false;
        const QString nome = s.mid(a, k - a);
        while (k < n && ehEspaco(s.at(k)))
            ++k;
        if (k >= n || s.at(k) != QLatin1Char('='))
            return false;
        ++k;
        while (k < n && ehEspaco(s.at(k)))
            ++k;
        if (k >= n || (s.at(k) != QLatin1Char('"') && s.at(k) != QLatin1Char('\'')))
            return false;
        const QChar aspa = s.at(k);
        const qsizetype v = k + 1;
        const qsizetype e = s.indexOf(aspa, v);
        if (e < 0)
            return false;
        QString valor = s.mid(v, e - v);
        if (valor.contains(QLatin1Char('<')))
            return false;
        valor.replace(QLatin1Char('"'), QLatin1String("&quot;"));
        r += QLatin1Char(' ') + nome + QStringLiteral("=\"") + valor + QLatin1Char('"');
        k = e + 1;
    }
    out += r;
    i = k;
    return true;
}

} // namespace

// Every tag in one form: single blanks between attributes, double quotes, nothing before '>'
// or "/>", so that the text searches below find what XML allows to be written many ways.
QString TLeitor::NormalizaTags(const QString &s)
{
    // Only a tag that needs rewriting makes a new text; stretches in between are copied whole,
    // and a text already in the one form (what a program writes) is kept as it is.
    QString out;
    bool mudou = false;
    qsizetype copiado = 0;
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto pula = [&](const QLatin1String &fim) {
        const qsizetype e = s.indexOf(fim, i + 1);
        i = e < 0 ? n : e + fim.size();
    };
    while (i < n) {
        if (s.at(i) != QLatin1Char('<')) {
            const qsizetype p = s.indexOf(QLatin1Char('<'), i);
            i = p < 0 ? n : p;
            continue;
        }
        const QChar proximo = i + 1 < n ? s.at(i + 1) : QChar();
        if (proximo != QLatin1Char('!') && proximo != QLatin1Char('?')) {
            qsizetype pronta = 0;
            if (tagJaNormal(s, i, pronta)) {
                i = pronta;
                continue;
            }
            QString r;
            qsizetype j = i;
            if (reescreveTag(s, j, r)) {
                if (!mudou) {
                    out.reserve(n);
                    mudou = true;
                }
                out += QStringView(s).mid(copiado, i - copiado);
                out += r;
                copiado = i = j;
            } else {
                ++i;
            }
            continue;
        }
        const QStringView resto = QStringView(s).mid(i);
        if (resto.startsWith(QLatin1String("<!--")))
            pula(QLatin1String("-->"));
        else if (resto.startsWith(QLatin1String("<![CDATA[")))
            pula(QLatin1String("]]>"));
        else if (proximo == QLatin1Char('?'))
            pula(QLatin1String("?>"));
        else
            pula(QLatin1String(">"));
    }
    if (!mudou) {
        // A text without a buffer of its own (raw data) is copied: the reader outlives it.
        if (s.capacity() == 0 && !s.isEmpty())
            return QString(s.constData(), s.size());
        return s;
    }
    out += QStringView(s).mid(copiado);
    return out;
}

void TLeitor::setArquivo(const QString &s)
{
    m_arquivo = NormalizaTags(s);
    novaVersao(0);
}

void TLeitor::setArquivoNormalizado(const QString &s)
{
    m_arquivo = s;
    novaVersao(0);
}

namespace {

bool ehBranco(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool inicioNome(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool restoNome(char16_t c) { return inicioNome(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// An XML character at d[i] (a surrogate pair counts as one): its length, 0 when it is none.
int caractereXML(const char16_t *d, qsizetype i, qsizetype n)
{
    const char16_t c = d[i];
    if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD))
        return 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && d[i + 1] >= 0xDC00 && d[i + 1] <= 0xDFFF)
        return 2;
    return 0;
}

// One of the five entities or a reference to an XML character at d[i] (the '&'): its length,
// 0 when it is anything else.
qsizetype referenciaXML(const char16_t *d, qsizetype i, qsizetype n)
{
    const QStringView resto(d + i, n - i);
    for (const char *e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (resto.startsWith(QLatin1StringView(e)))
            return qsizetype(qstrlen(e));
    if (resto.size() < 4 || resto.at(1) != QLatin1Char('#'))
        return 0;
    const bool hexa = resto.at(2) == QLatin1Char('x');
    qsizetype k = hexa ? 3 : 2;
    quint32 v = 0;
    const qsizetype ini = k;
    for (; k < resto.size() && k - ini < 7; ++k) {
        const char16_t c = resto.utf16()[k];
        if (c >= '0' && c <= '9')
            v = v * (hexa ? 16 : 10) + (c - '0');
        else if (hexa && c >= 'a' && c <= 'f')
            v = v * 16 + (c - 'a' + 10);
        else if (hexa && c >= 'A' && c <= 'F')
            v = v * 16 + (c - 'A' + 10);
        else
            break;
    }
    if (k == ini || k >= resto.size() || resto.at(k) != QLatin1Char(';'))
        return 0;
    const bool valido = v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v < 0xD800) || (v >= 0xE000 && v <= 0xFFFD)
                        || (v >= 0x10000 && v <= 0x10FFFF);
    return valido ? k + 1 : 0;
}

// The plain shape in which the layouts and the devices write their documents (a UTF-8
// declaration, elements with unprefixed names, attributes, text with the five entities and
// character references) checked in one pass. True only when the text is certainly well formed;
// anything else (comments, CDATA, prefixes, a fault) goes to QXmlStreamReader, which also says
// where the fault is.
bool bemFormadoSimples(QStringView t)
{
    const char16_t *d = t.utf16();
    const qsizetype n = t.size();
    qsizetype i = 0;
    if (t.startsWith(QLatin1StringView("<?xml "))) {
        // version="1.0" [encoding="UTF-8"] [standalone="yes"|"no"], in that order.
        i = 5;
        const char *pseudo[] = {"version", "encoding", "standalone"};
        int proximo = 0;
        while (i < n && d[i] == ' ') {
            ++i;
            int qual = -1;
            for (int p = proximo; p < 3 && qual < 0; ++p)
                if (t.mid(i).startsWith(QLatin1StringView(pseudo[p])))
                    qual = p;
            if (qual < 0 || (qual > 0 && proximo == 0))
                return false;
            i += qsizetype(qstrlen(pseudo[qual]));
            if (i + 1 >= n || d[i] != '=' || (d[i + 1] != '"' && d[i + 1] != '\''))
                return false;
            const char16_t aspa = d[i + 1];
            const qsizetype v = i + 2;
            const qsizetype fim = t.indexOf(QChar(aspa), v);
            if (fim < 0)
                return false;
            const QStringView valor = t.mid(v, fim - v);
            if ((qual == 0 && valor != QLatin1StringView("1.0"))
                || (qual == 1 && valor.compare(QLatin1StringView("utf-8"), Qt::CaseInsensitive) != 0)
                || (qual == 2 && valor != QLatin1StringView("yes") && valor != QLatin1StringView("no")))
                return false;
            proximo = qual + 1;
            i = fim + 1;
        }
        if (proximo == 0 || !t.mid(i).startsWith(QLatin1StringView("?>")))
            return false;
        i += 2;
    }
    QVarLengthArray<QStringView, 32> abertos;
    QVarLengthArray<QStringView, 16> atributos;
    bool raiz = false;
    while (i < n) {
        const char16_t c = d[i];
        if (c == '<') {
            if (i + 1 >= n)
                return false;
            if (d[i + 1] == '/') {
                qsizetype k = i + 2;
                const qsizetype ini = k;
                while (k < n && restoNome(d[k]))
                    ++k;
                if (abertos.isEmpty() || QStringView(d + ini, k - ini) != abertos.last())
                    return false;
                while (k < n && ehBranco(d[k]))
                    ++k;
                if (k >= n || d[k] != '>')
                    return false;
                abertos.removeLast();
                i = k + 1;
                continue;
            }
            if (raiz && abertos.isEmpty())
                return false; // a second root
            qsizetype k = i + 1;
            if (!inicioNome(d[k]))
                return false;
            const qsizetype ini = k;
            while (k < n && restoNome(d[k]))
                ++k;
            const QStringView nome(d + ini, k - ini);
            atributos.clear();
            bool vazio = false;
            for (;;) {
                const qsizetype antes = k;
                while (k < n && ehBranco(d[k]))
                    ++k;
                if (k >= n)
                    return false;
                if (d[k] == '>') {
                    ++k;
                    break;
                }
                if (d[k] == '/') {
                    if (k + 1 >= n || d[k + 1] != '>')
                        return false;
                    k += 2;
                    vazio = true;
                    break;
                }
                if (k == antes || !inicioNome(d[k]))
                    return false;
                const qsizetype a = k;
                while (k < n && restoNome(d[k]))
                    ++k;
                const QStringView atributo(d + a, k - a);
                for (const QStringView &outro : atributos)
                    if (outro == atributo)
                        return false;
                atributos.append(atributo);
                while (k < n && ehBranco(d[k]))
                    ++k;
                if (k >= n || d[k] != '=')
                    return false;
                ++k;
                while (k < n && ehBranco(d[k]))
                    ++k;
                if (k >= n || (d[k] != '"' && d[k] != '\''))
                    return false;
                const char16_t aspa = d[k++];
                const qsizetype v = k;
                while (k < n && d[k] != aspa) {
                    if (d[k] == '<')
                        return false;
                    const qsizetype passo = d[k] == '&' ? referenciaXML(d, k, n) : caractereXML(d, k, n);
                    if (passo == 0)
                        return false;
                    k += passo;
                }
                if (k >= n)
                    return false;
                // The namespaces reserved for XML itself may not be declared as the default.
                if (atributo == QLatin1StringView("xmlns")) {
                    const QStringView uri(d + v, k - v);
                    if (uri.contains(QLatin1Char('&')) || uri == QLatin1StringView("http://www.w3.org/XML/1998/namespace")
                        || uri == QLatin1StringView("http://www.w3.org/2000/xmlns/"))
                        return false;
                }
                ++k;
            }
            raiz = true;
            if (!vazio)
                abertos.append(nome);
            i = k;
            continue;
        }
        if (abertos.isEmpty()) {
            // Outside the root only blanks.
            if (!ehBranco(c))
                return false;
            ++i;
            continue;
        }
        if (c == '>' && i >= 2 && d[i - 1] == ']' && d[i - 2] == ']')
            return false;
        const qsizetype passo = c == '&' ? referenciaXML(d, i, n) : caractereXML(d, i, n);
        if (passo == 0)
            return false;
        i += passo;
    }
    return raiz && abertos.isEmpty();
}

} // namespace

void TLeitor::VerificaXML(const QString &texto, const QString &documento)
{
    if (bemFormadoSimples(texto))
        return;
    QXmlStreamReader r(texto);
    bool raiz = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement())
            raiz = true;
    }
    if (r.hasError() || !raiz)
        throw EConvertError(QStringLiteral("%1 mal formado ou incompleto: %2 (linha %3, coluna %4)")
                                .arg(documento, raiz ? r.errorString() : QStringLiteral("nenhum elemento"))
                                .arg(r.lineNumber())
                                .arg(r.columnNumber()));
}

TLeitor::TLeitor() : m_nivel(10) {}

bool TLeitor::CarregarArquivo(const QString &CaminhoArquivo)
{
    QFile f(CaminhoArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Não foi possível abrir o arquivo %1: %2").arg(CaminhoArquivo, f.errorString()));
    const QByteArray bytes = f.readAll();
    QString texto;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        texto = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringDecoder::Utf16); // the mark gives the byte order and is dropped
        texto = dec.decode(bytes);
    } else {
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        texto = dec.decode(bytes);
        if (dec.hasError())
            texto = QString::fromLatin1(bytes);
    }
    // Lines joined with CR LF, the last one closed as well.
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList linhas = texto.split(QLatin1Char('\n'));
    if (!linhas.isEmpty() && linhas.last().isEmpty())
        linhas.removeLast();
    QString r;
    r.reserve(texto.size() + linhas.size());
    for (const QString &l : linhas)
        r += l + QLatin1String("\r\n");
    m_arquivo = NormalizaTags(r);
    novaVersao(0);
    return true;
}

QString TLeitor::rExtrai(int nivel, const QString &TagInicio_, const QString &TagFim_, int item)
{
    if (nivel < 1 || nivel > 9)
        throw EVURiDFeException(QStringLiteral("Nível %1 fora da faixa de 1 a 9").arg(nivel));
    const QString TagInicio = TagInicio_.trimmed();
    QString TagFim = TagFim_.trimmed();

    m_nivel[0] = m_arquivo; // its version changes with the text (setArquivo, CarregarArquivo)
    if (TagFim.isEmpty())
        TagFim = TagInicio;
    m_grupo.clear();

    // Offsets into the parent level instead of copies; the close tags found are remembered, so
    // reading items 1, 2, 3 ... of a level searches its text once, with or without end tags.
    const QString &pai = m_nivel[nivel - 1];
    const qsizetype n = pai.size();
    const QString fecho = QStringLiteral("</") + TagFim + QLatin1Char('>');
    const QString fechoSufixo = QStringLiteral("</") + TagFim + QLatin1Char(':');
    const qsizetype L = TagFim.size() + 2;
    auto posFecho = [&](qsizetype de) -> qsizetype { // 1-based from de, 0 when absent
        qsizetype e = proximo(nivel - 1, m_buscaFecho[nivel], fecho, de);
        if (e < 0)
            e = proximo(nivel - 1, m_buscaSufixo[nivel], fechoSufixo, de);
        return e < 0 ? 0 : e - de + 1;
    };

    Passeio &w = m_passeio[nivel];
    if (w.versao != m_versao[nivel - 1] || w.fecho != fecho || w.saltados > item - 1) {
        w.versao = m_versao[nivel - 1];
        w.fecho = fecho;
        w.saltados = 0;
        w.inicio = 0;
    }
    qsizetype off = w.inicio;
    for (int i = w.saltados + 1; i < item; ++i) {
        const qsizetype p = proximo(nivel - 1, m_buscaFecho[nivel], fecho, off);
        if (p >= 0) {
            off = p + fecho.size();
        } else {
            // No close tag left: each remaining item only steps over the tag's length.
            off = qMin<qsizetype>(n, off + L * qsizetype(item - i));
            break;
        }
    }
    w.saltados = qMax(item - 1, 0);
    w.inicio = off;

    qsizetype E = posFecho(off);
    QStringView T = QStringView(pai).mid(off);
    T = T.left(qMin<qsizetype>(T.size(), E + TagFim.size() + 3));

    // The first "<tag>"; without one the first "<tag " (attributes), then "<tag:" (a prefix
    // after the name): one walk over the stretch for the three.
    qsizetype S = 0;
    const Indice *ixPai = nomeIndexavel(TagInicio, false) ? indice(pai) : nullptr;
    if (ixPai) {
        for (const char16_t depois : {u'>', u' ', u':'}) {
            const qsizetype p = achaTag(*ixPai, off, false, TagInicio, depois, off + T.size(), false);
            if (p >= 0) {
                S = p - off + 1;
                break;
            }
        }
    } else {
        const Agulha inicioTag(QLatin1StringView("<"), TagInicio);
        const QStringView ag = inicioTag.v();
        qsizetype comBranco = 0, comPrefixo = 0;
        for (qsizetype p = acha(T, ag); p >= 0 && p + ag.size() < T.size(); p = acha(T, ag, p + 1)) {
            const QChar depois = T.at(p + ag.size());
            if (depois == QLatin1Char('>')) {
                S = p + 1;
                break;
            }
            if (depois == QLatin1Char(' ') && comBranco == 0)
                comBranco = p + 1;
            else if (depois == QLatin1Char(':') && comPrefixo == 0)
                comPrefixo = p + 1;
        }
        if (S == 0)
            S = comBranco != 0 ? comBranco : comPrefixo;
    }
    if (S == 0)
        return QString();

    const qsizetype inicio = off + S - 1;
    E = posFecho(inicio);
    QStringView rv = QStringView(pai).mid(inicio);
    rv = rv.left(qMin<qsizetype>(rv.size(), E + TagFim.size() + 2));
    while (!rv.isEmpty() && rv.back().unicode() <= ' ')
        rv.chop(1);

    // The same stretch of the same parent as the level holds (a group read again, as the tax
    // groups are): the level keeps its text, and with it its tag index and its searches.
    Corte &c = m_corte[nivel];
    if (c.versaoPai != m_versao[nivel - 1] || c.inicio != inicio || c.tamanho != rv.size()
        || m_nivel[nivel].size() != rv.size()) {
        m_nivel[nivel] = rv.toString();
        novaVersao(nivel);
        if (ixPai)
            indiceDoTrecho(*ixPai, inicio, m_nivel[nivel]);
        c = {m_versao[nivel - 1], inicio, rv.size()};
    }
    m_grupo = m_nivel[nivel];
    return m_grupo;
}

namespace {

quint32 chaveDoNome(const char16_t *d, qsizetype n)
{
    quint32 h = 2166136261u;
    for (qsizetype k = 0; k < n; ++k)
        h = (h ^ dobra(d[k])) * 16777619u;
    return h;
}

int baldeDa(quint32 chave, int baldes) { return int((chave ^ (chave >> 16)) & quint32(baldes - 1)); }

} // namespace

TLeitor::Indice &TLeitor::slotLivre()
{
    Indice *livre = &m_indices[0];
    for (Indice &ix : m_indices)
        if (ix.uso < livre->uso)
            livre = &ix;
    return *livre;
}

void TLeitor::montaBaldes(Indice &ix)
{
    quint32 conta[kBaldes + 1] = {};
    for (const Marca &m : ix.marcas)
        ++conta[baldeDa(m.chave, kBaldes) + 1];
    for (int b = 0; b < kBaldes; ++b)
        conta[b + 1] += conta[b];
    std::copy(conta, conta + kBaldes + 1, ix.inicioBalde);
    ix.ordem.resize(ix.marcas.size());
    for (quint32 i = 0; i < quint32(ix.marcas.size()); ++i)
        ix.ordem[conta[baldeDa(ix.marcas[i].chave, kBaldes)]++] = i;
}

const TLeitor::Indice *TLeitor::indice(const QString &texto)
{
    // Short texts are searched as they are; texts without a buffer of their own (literals,
    // raw data) could be freed under a copy, so they are never indexed.
    if (texto.size() < 128 || texto.capacity() == 0)
        return nullptr;
    for (Indice &ix : m_indices) {
        if (ix.texto.constData() == texto.constData() && ix.texto.size() == texto.size()) {
            ix.uso = ++m_usos;
            return &ix;
        }
    }
    Indice &ix = slotLivre();
    ix.texto = texto;
    ix.uso = ++m_usos;
    ix.marcas.clear();
    const char16_t *d = QStringView(texto).utf16();
    const qsizetype n = texto.size();
    for (qsizetype p = 0; p < n;) {
        if (d[p] != u'<') {
            ++p;
            continue;
        }
        Marca m{p, p + 1, 0, 0, false, 0};
        qsizetype k = p + 1;
        if (k < n && d[k] == u'/') {
            m.fecho = true;
            ++k;
        }
        m.nome = k;
        while (k < n && corrido(d[k]))
            ++k;
        m.tamanho = k - m.nome;
        m.depois = k < n ? d[k] : 0;
        m.chave = chaveDoNome(d + m.nome, m.tamanho);
        ix.marcas.push_back(m);
        p = k;
    }
    montaBaldes(ix);
    return &ix;
}

void TLeitor::indiceDoTrecho(const Indice &pai, qsizetype inicio, const QString &trecho)
{
    const qsizetype n = trecho.size();
    if (n < 128 || trecho.capacity() == 0)
        return;
    const auto &ms = pai.marcas;
    auto it = std::lower_bound(ms.begin(), ms.end(), inicio, [](const Marca &m, qsizetype p) { return m.pos < p; });
    // The slot is taken after the parent's marks were read: it may be the parent's own.
    std::vector<Marca> marcas;
    for (; it != ms.end() && it->pos < inicio + n; ++it) {
        Marca m = *it;
        m.pos -= inicio;
        m.nome -= inicio;
        if (m.nome + m.tamanho >= n) {
            // The text ends within or right after the name.
            m.tamanho = n - m.nome;
            m.depois = 0;
            m.chave = chaveDoNome(QStringView(trecho).utf16() + m.nome, m.tamanho);
        }
        marcas.push_back(m);
    }
    Indice &ix = slotLivre();
    ix.texto = trecho;
    ix.uso = ++m_usos;
    ix.marcas = std::move(marcas);
    montaBaldes(ix);
}

// The first tag of the index from position de on: closing or not, with that name (its case
// ignored or not) followed by that character, lying whole before `ate`; -1 when there is none.
qsizetype TLeitor::achaTag(const Indice &ix, qsizetype de, bool fecho, QStringView nome, char16_t depois, qsizetype ate,
                           bool semCaixa)
{
    const char16_t *d = QStringView(ix.texto).utf16();
    const char16_t *a = nome.utf16();
    const qsizetype m = nome.size();
    const quint32 chave = chaveDoNome(a, m);
    const int b = baldeDa(chave, kBaldes);
    const quint32 *ini = ix.ordem.data() + ix.inicioBalde[b];
    const quint32 *fim = ix.ordem.data() + ix.inicioBalde[b + 1];
    const Marca *ms = ix.marcas.data();
    const quint32 *it = std::lower_bound(ini, fim, de, [ms](quint32 i, qsizetype p) { return ms[i].pos < p; });
    for (; it != fim; ++it) {
        const Marca &mk = ms[*it];
        if (mk.nome + m + 1 > ate)
            return -1;
        if (mk.chave != chave || mk.fecho != fecho || mk.tamanho != m || mk.depois != depois)
            continue;
        const char16_t *h = d + mk.nome;
        qsizetype k = 0;
        if (semCaixa) {
            while (k < m && dobra(h[k]) == dobra(a[k]))
                ++k;
        } else {
            while (k < m && h[k] == a[k])
                ++k;
        }
        if (k == m)
            return mk.pos;
    }
    return -1;
}

qsizetype TLeitor::proximo(int nivelPai, Busca &b, const QString &alvo, qsizetype de)
{
    if (b.versao == m_versao[nivelPai] && b.alvo == alvo && b.de <= de && (b.pos < 0 || de <= b.pos))
        return b.pos;
    b.versao = m_versao[nivelPai];
    b.alvo = alvo;
    b.de = de;
    const QString &texto = m_nivel[nivelPai];
    // A closing tag ("</tag>" or "</tag:") is looked up among the tags of the text.
    if (alvo.size() >= 4 && alvo.startsWith(QLatin1StringView("</"))
        && (alvo.back() == QLatin1Char('>') || alvo.back() == QLatin1Char(':'))) {
        const QStringView nome = QStringView(alvo).mid(2, alvo.size() - 3);
        if (nomeIndexavel(nome, false)) {
            if (const Indice *ix = indice(texto)) {
                b.pos = achaTag(*ix, de, true, nome, alvo.back().unicode(), texto.size(), false);
                return b.pos;
            }
        }
    }
    b.pos = acha(texto, alvo, de);
    return b.pos;
}

QVariant TLeitor::rCampo(TpcnTipoCampo Tipo, const QString &TAG, const QString &TAGparada)
{
    const QString T = TAG.trimmed();
    // "<T>" and "</T>" with the case ignored: among the tags of the group when it has many.
    const Indice *ix = nomeIndexavel(T, true) ? indice(m_grupo) : nullptr;
    const qsizetype P = (ix ? achaTag(*ix, 0, false, T, u'>', m_grupo.size(), true)
                            : indiceSemCaixa(m_grupo, Agulha(QLatin1StringView("<"), T, QLatin1StringView(">")).v()))
                        + 1;
    qsizetype Q = P;
    const QString parada = TAGparada.trimmed();
    if (!parada.isEmpty()) {
        const qsizetype p =
            (ix && nomeIndexavel(parada, true)
                 ? achaTag(*ix, 0, false, parada, u'>', m_grupo.size(), true)
                 : indiceSemCaixa(m_grupo, Agulha(QLatin1StringView("<"), parada, QLatin1StringView(">")).v()))
            + 1;
        if (p > 0)
            Q = p;
    }

    QString conteudo;
    if (P > 0 && Q >= P) {
        const qsizetype ini = P - 1 + T.size() + 2;
        const qsizetype fim = ix ? achaTag(*ix, ini, true, T, u'>', m_grupo.size(), true)
                                 : indiceSemCaixa(m_grupo, Agulha(QLatin1StringView("</"), T, QLatin1StringView(">")).v(), ini);
        if (fim >= 0)
            conteudo = QStringView(m_grupo).mid(ini, fim - ini).trimmed().toString();
    }

    switch (Tipo) {
    case tcStr:
        return RestauraTextoXML(conteudo);
    case tcEsp:
        return conteudo;
    case tcInt:
        return conteudo.isEmpty() ? qlonglong(0) : qlonglong(lerInteiro(T, conteudo));
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe6:
    case tcDe10:
        return conteudo.isEmpty() ? 0.0 : lerDecimal(T, conteudo);
    case tcDat:
        if (conteudo.isEmpty())
            return QDate();
        return montaData(numeroEm(conteudo, 1, 4), numeroEm(conteudo, 6, 2), numeroEm(conteudo, 9, 2), conteudo);
    case tcDatCFe:
        if (conteudo.isEmpty())
            return QDate();
        return montaData(numeroEm(conteudo, 1, 4), numeroEm(conteudo, 5, 2), numeroEm(conteudo, 7, 2), conteudo);
    case tcDatVcto:
        if (conteudo.isEmpty())
            return QDate();
        return montaData(numeroEm(conteudo, 7, 4), numeroEm(conteudo, 4, 2), numeroEm(conteudo, 1, 2), conteudo);
    case tcDatHor: {
        if (conteudo.isEmpty())
            return QDateTime();
        const QDate d =
            montaData(numeroEm(conteudo, 1, 4), numeroEm(conteudo, 6, 2), numeroEm(conteudo, 9, 2), conteudo);
        const QTime h =
            montaHora(numeroEm(conteudo, 12, 2), numeroEm(conteudo, 15, 2), numeroEm(conteudo, 18, 2), conteudo);
        return QDateTime(d, h);
    }
    case tcHor:
        if (conteudo.isEmpty())
            return QTime();
        return montaHora(numeroEm(conteudo, 1, 2), numeroEm(conteudo, 4, 2), numeroEm(conteudo, 7, 2), conteudo);
    case tcHorCFe:
        if (conteudo.isEmpty())
            return QTime();
        return montaHora(numeroEm(conteudo, 1, 2), numeroEm(conteudo, 3, 2), numeroEm(conteudo, 5, 2), conteudo);
    }
    conteudoInvalido(T, conteudo);
}

QString TLeitor::rCampoCNPJCPF(const QString &TAGparada)
{
    QString r = rCampo(tcStr, QStringLiteral("CNPJ"), TAGparada).toString();
    if (r.trimmed().isEmpty())
        r = rCampo(tcStr, QStringLiteral("CPF"), TAGparada).toString();
    return r;
}

QVariant TLeitor::rAtributo(const QString &Atributo_, const QString &Tag_)
{
    const QString Atributo = Atributo_.trimmed();
    const QString Tag = Tag_.trimmed();
    if (Atributo.isEmpty())
        return QString();
    const int T = Tag.isEmpty() ? 0 : posicao(Tag, m_grupo);
    int A = posicao(Atributo, m_grupo);
    if (T > 0 && A < T)
        A = m_grupo.indexOf(Atributo, T - 1) + 1;
    if (A <= 0)
        return QString();

    const QString R = m_grupo.mid(A - 1 + Atributo.size()).trimmed();
    const int aspasDuplas = R.indexOf(QLatin1Char('"'));
    const int aspasSimples = R.indexOf(QLatin1Char('\''));
    int abre = -1;
    if (aspasDuplas >= 0 && (aspasSimples < 0 || aspasDuplas < aspasSimples))
        abre = aspasDuplas;
    else
        abre = aspasSimples;
    if (abre < 0)
        return QString();
    const int fecha = R.indexOf(R.at(abre), abre + 1);
    if (fecha < 0)
        return QString();
    const QString valor = R.mid(abre + 1, fecha - abre - 1);
    if (valor.isEmpty())
        return QString();
    return RestauraTextoXML(valor);
}
