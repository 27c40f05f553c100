#include "dfe/fdocLeitor.h"

#include "dfe/VURiDFeException.h"
#include "dfe/fdocAuxiliar.h"
#include "platform/Exception.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cmath>

namespace {

int posicao(const QString &sub, const QString &s, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return s.indexOf(sub, 0, cs) + 1; // 1-based, 0 when absent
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
    QString s = c;
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    int pontos = 0, digitos = 0;
    for (int k = 0; k < s.size(); ++k) {
        const ushort u = s.at(k).unicode();
        if (u >= '0' && u <= '9')
            ++digitos;
        else if (u == '.')
            ++pontos;
        else if (!(k == 0 && (u == '-' || u == '+')))
            conteudoInvalido(tag, c);
    }
    if (digitos == 0 || pontos > 1)
        conteudoInvalido(tag, c);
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

// One start or end tag at i (the '<'), rewritten; false when it is not a well-made tag.
bool reescreveTag(const QString &s, qsizetype &i, QString &out)
{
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
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto copiaAte = [&](const QLatin1String &fim) {
        const qsizetype e = s.indexOf(fim, i + 1);
        const qsizetype ate = e < 0 ? n : e + fim.size();
        out += QStringView(s).mid(i, ate - i);
        i = ate;
    };
    while (i < n) {
        const QChar c = s.at(i);
        if (c != QLatin1Char('<')) {
            const qsizetype p = s.indexOf(QLatin1Char('<'), i);
            const qsizetype ate = p < 0 ? n : p;
            out += QStringView(s).mid(i, ate - i);
            i = ate;
            continue;
        }
        const QStringView resto = QStringView(s).mid(i);
        if (resto.startsWith(QLatin1String("<!--")))
            copiaAte(QLatin1String("-->"));
        else if (resto.startsWith(QLatin1String("<![CDATA[")))
            copiaAte(QLatin1String("]]>"));
        else if (resto.startsWith(QLatin1String("<?")))
            copiaAte(QLatin1String("?>"));
        else if (resto.startsWith(QLatin1String("<!")))
            copiaAte(QLatin1String(">"));
        else if (!reescreveTag(s, i, out)) {
            out += c;
            ++i;
        }
    }
    return out;
}

void TLeitor::setArquivo(const QString &s)
{
    m_arquivo = NormalizaTags(s);
    novaVersao(0);
}

void TLeitor::VerificaXML(const QString &texto, const QString &documento)
{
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

    qsizetype S = T.indexOf(QString(QLatin1Char('<') + TagInicio + QLatin1Char('>'))) + 1;
    if (S == 0)
        S = T.indexOf(QString(QLatin1Char('<') + TagInicio + QLatin1Char(' '))) + 1;
    if (S == 0)
        S = T.indexOf(QString(QLatin1Char('<') + TagInicio + QLatin1Char(':'))) + 1;
    if (S == 0)
        return QString();

    const qsizetype inicio = off + S - 1;
    E = posFecho(inicio);
    QStringView rv = QStringView(pai).mid(inicio);
    rv = rv.left(qMin<qsizetype>(rv.size(), E + TagFim.size() + 2));
    while (!rv.isEmpty() && rv.back().unicode() <= ' ')
        rv.chop(1);
    const QString r = rv.toString();

    m_nivel[nivel] = r;
    novaVersao(nivel);
    m_grupo = r;
    return r;
}

qsizetype TLeitor::proximo(int nivelPai, Busca &b, const QString &alvo, qsizetype de)
{
    if (b.versao == m_versao[nivelPai] && b.alvo == alvo && b.de <= de && (b.pos < 0 || de <= b.pos))
        return b.pos;
    b.versao = m_versao[nivelPai];
    b.alvo = alvo;
    b.de = de;
    b.pos = m_nivel[nivelPai].indexOf(alvo, de);
    return b.pos;
}

QVariant TLeitor::rCampo(TpcnTipoCampo Tipo, const QString &TAG, const QString &TAGparada)
{
    const QString T = TAG.trimmed();
    const QString abre = QLatin1Char('<') + T + QLatin1Char('>');
    const int P = posicao(abre, m_grupo, Qt::CaseInsensitive);
    int Q = P;
    const QString parada = TAGparada.trimmed();
    if (!parada.isEmpty()) {
        const int p = posicao(QLatin1Char('<') + parada + QLatin1Char('>'), m_grupo, Qt::CaseInsensitive);
        if (p > 0)
            Q = p;
    }

    QString conteudo;
    if (P > 0 && Q >= P) {
        const int ini = P - 1 + abre.size();
        const int fim = m_grupo.indexOf(QStringLiteral("</") + T + QLatin1Char('>'), ini, Qt::CaseInsensitive);
        if (fim >= 0)
            conteudo = m_grupo.mid(ini, fim - ini).trimmed();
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
