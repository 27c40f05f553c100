/*
 * Builds the XML text of a document one element at a time and collects alerts about values that
 * break the rules of their fields. wGrupo writes the group tags and keeps the indentation level
 * and the path of open groups; wCampo turns a variant into text by its kind, checks its length and
 * appends the element to m_xml. Alerts quote the path as it stands when they are raised, so a
 * group has to be opened before its fields and closed after them. A number that cannot be read
 * raises an alert and counts as 0, whereas unreadable dates and times throw EConvertError.
 */
#include "dfe/fdocGerador.h"

#include "dfe/fdocAuxiliar.h"
#include "platform/Currency.h"
#include "platform/Decimal.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace {

// Day zero of the Delphi calendar, which dataVazia counts as no date.
const QDate kDataZero(1899, 12, 30);

bool ehDecimal(TpcnTipoCampo t)
{
    return t == tcDe2 || t == tcDe3 || t == tcDe4 || t == tcDe6 || t == tcDe10;
}

int casasDecimais(TpcnTipoCampo t)
{
    switch (t) {
    case tcDe2: return 2;
    case tcDe3: return 3;
    case tcDe4: return 4;
    case tcDe6: return 6;
    default: return 10;
    }
}

// The value as the alert shows it (the Delphi VarToStr of a variant).
QString valorComoTexto(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.metaType() == QMetaType::fromType<Currency>())
        return v.value<Currency>().toString();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(v.toDouble());
    case QMetaType::QDate:
        return DateToStr(v.toDate());
    case QMetaType::QDateTime:
        return DateTimeToStr(v.toDateTime());
    case QMetaType::QTime:
        return TimeToStr(v.toTime());
    default:
        return v.toString();
    }
}

// Text of a number with "." or "," as its decimal separator and no thousands separator.
bool lerNumeroTexto(const QString &texto, double &valor)
{
    QString s = texto.trimmed();
    // With the comma turned into a dot, "1.234,56" has two dots and is refused below rather than
    // misread. Letters are refused too, so "1e5" is no number here.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    int pontos = 0, digitos = 0;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.unicode() >= '0' && c.unicode() <= '9')
            ++digitos;
        else if (c == QLatin1Char('.'))
            ++pontos;
        else if (!(i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            return false;
    }
    if (digitos == 0 || pontos > 1)
        return false;
    bool ok = false;
    valor = s.toDouble(&ok);
    return ok && std::isfinite(valor);
}

// False means missing or unreadable, and valor must then not be used: a NaN, for one, is left in
// it.
bool paraDecimal(const QVariant &v, double &valor)
{
    valor = 0;
    if (!v.isValid() || v.isNull())
        return false;
    if (v.metaType() == QMetaType::fromType<Currency>()) {
        valor = v.value<Currency>().toDouble();
        return true;
    }
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        valor = v.toDouble();
        return std::isfinite(valor);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        valor = v.toDouble();
        return true;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return lerNumeroTexto(v.toString(), valor);
    default:
        return false;
    }
}

bool paraInteiro(const QVariant &v, qint64 &valor)
{
    valor = 0;
    if (!v.isValid() || v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // llround needs a result that fits qint64, whose limit is about 9.22e18. Halves round away
        // from zero: 2.5 becomes 3 and -2.5 becomes -3.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return false;
        valor = qint64(std::llround(d));
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        valor = v.toString().trimmed().toLongLong(&ok);
        return ok;
    }
    default:
        if (v.metaType() == QMetaType::fromType<Currency>()) {
            valor = qint64(std::llround(v.value<Currency>().toDouble()));
            return true;
        }
        bool ok = false;
        valor = v.toLongLong(&ok);
        return ok;
    }
}

// The text of a number, put together in place: every value of a document passes here.
using Numero = QVarLengthArray<char16_t, 64>;

void poeDigitos(Numero &t, quint64 u)
{
    // Digits come out from the last to the first, so they fill the buffer from its end; 24 places
    // hold the 20 digits of the largest quint64. The do-while writes one digit even for 0.
    char16_t b[24];
    char16_t *fim = b + 24;
    char16_t *p = fim;
    do {
        *--p = char16_t(u'0' + u % 10);
        u /= 10;
    } while (u);
    t.append(p, fim - p);
}

// As QString::number.
void poeInteiro(Numero &t, qint64 n)
{
    if (n < 0)
        t.append(u'-');
    // Negated as unsigned, since the lowest qint64 has no positive counterpart and -n would
    // overflow.
    poeDigitos(t, n < 0 ? 0 - quint64(n) : quint64(n));
}

void poeLatin1(Numero &t, std::string_view s)
{
    for (char c : s)
        t.append(char16_t(uchar(c)));
}

// Exactly `casas` decimals, rounded half away from zero on the decimal value.
void formatarDecimal(Numero &t, double valor, int casas, QChar separador)
{
    // Nearly every value already has at most `casas` decimals (a price, a rate): then r / 10^casas
    // gives the value back exactly and, r being below 2^51, no other decimal of that many places
    // does, so it is the value's shortest text and rounding leaves it as it is.
    static constexpr double kPotencia[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    if (casas >= 0 && casas <= 10 && std::isfinite(valor)) {
        const double escala = kPotencia[casas];
        const double bruto = valor * escala;
        // For 12.5 with two places, r = 1250 and 1250 / 100 is 12.5 again, so the loop puts "50"
        // at the end of fb and leaves u = 12. For 1.005, r = 100, and 1 is not 1.005, so the value
        // goes on to the decimal path.
        if (std::fabs(bruto) < 2251799813685248.0) { // 2^51
            const qint64 r = std::llround(bruto);
            if (double(r) / escala == valor) {
                char16_t fb[16];
                char16_t *fim = fb + sizeof fb / sizeof *fb;
                char16_t *p = fim;
                quint64 u = quint64(r < 0 ? -r : r);
                for (int k = 0; k < casas; ++k) {
                    *--p = char16_t(u'0' + u % 10);
                    u /= 10;
                }
                if (r < 0)
                    t.append(u'-');
                poeDigitos(t, u);
                if (casas > 0) {
                    t.append(separador.unicode());
                    t.append(p, fim - p);
                }
                return;
            }
        }
    }
    // Rounds the digits of the shortest text, not the binary product: 1.005 * 100 comes out just
    // below 100.5 and would round down.
    const Decimal::Digits r = Decimal::roundDigits(Decimal::shortest(valor), casas);
    const std::string plano = Decimal::toPlainString(r);
    std::string_view s(plano);
    const bool negativo = !s.empty() && s.front() == '-';
    if (negativo)
        s.remove_prefix(1);
    const size_t ponto = s.find('.');
    std::string_view inteira = ponto == std::string_view::npos ? s : s.substr(0, ponto);
    const std::string_view fracao = ponto == std::string_view::npos ? std::string_view() : s.substr(ponto + 1);
    if (inteira.empty())
        inteira = "0";
    // The sign waits for the rounding: -0.004 with two places is zero by then and comes out as
    // 0.00, not -0.00.
    if (negativo && !r.isZero())
        t.append(u'-');
    poeLatin1(t, inteira);
    if (casas > 0) {
        t.append(separador.unicode());
        const size_t usadas = qMin<size_t>(size_t(casas), fracao.size());
        poeLatin1(t, fracao.substr(0, usadas));
        for (size_t i = usadas; i < size_t(casas); ++i)
            t.append(u'0');
    }
}

// As rightJustified with zeros, after the sign.
void preencherZeros(Numero &t, int tamanho)
{
    if (t.size() >= tamanho)
        return;
    // Zeros go in after the minus sign, which counts towards tamanho: "-5" filled to 4 is "-005".
    const qsizetype inicio = !t.isEmpty() && t.front() == u'-' ? 1 : 0;
    t.insert(t.begin() + inicio, tamanho - t.size(), u'0');
}

// The value is missing (as opposed to unreadable).
bool semValor(const QVariant &v)
{
    // wCampo uses this to stay silent on an optional number that was not given; text such as "abc"
    // is not missing and gets reported.
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
}

QDate paraData(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QDate();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate();
    case QMetaType::QDateTime:
        return v.toDateTime().date();
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return QDate();
        // Ten characters are the date part of an ISO text, so a time after it is dropped:
        // "2024-05-10T08:30:00" gives May 10.
        QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        if (!d.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(s));
        return d;
    }
    default:
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(v.toString()));
    }
}

// A missing time, a blank text or an invalid QTime becomes midnight, which wCampo takes as empty;
// text that cannot be read, or a variant of another kind, throws.
QTime paraHora(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QTime(0, 0);
    switch (v.typeId()) {
    case QMetaType::QTime:
        return v.toTime().isValid() ? v.toTime() : QTime(0, 0);
    case QMetaType::QDateTime:
        return v.toDateTime().time().isValid() ? v.toDateTime().time() : QTime(0, 0);
    case QMetaType::QDate:
        return QTime(0, 0);
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return QTime(0, 0);
        QTime t = QTime::fromString(s, Qt::ISODate);
        if (!t.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(s));
        return t;
    }
    default:
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(v.toString()));
    }
}

QDateTime paraDataHora(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QDateTime();
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QDate:
        return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return QDateTime();
        // Nineteen characters reach as far as the seconds. An offset such as -03:00 after them is
        // cut, so the clock reading stays as written and is not converted.
        QDateTime d = QDateTime::fromString(s.left(19), Qt::ISODate);
        if (!d.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(s));
        return d;
    }
    default:
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(v.toString()));
    }
}

// trimmed() without its call when both ends are printable ASCII, which is never space.
QStringView aparadoV(QStringView s)
{
    if (s.isEmpty())
        return s;
    const char16_t a = s.front().unicode();
    const char16_t b = s.back().unicode();
    if (a > u' ' && a < 0x7F && b > u' ' && b < 0x7F)
        return s;
    return s.trimmed();
}

// The same as a text, shared when nothing is cut.
QString aparado(const QString &s)
{
    return aparadoV(s).size() == s.size() ? s : s.trimmed();
}

// indexOf for the short path of open groups, searched at every closing: a plain scan.
qsizetype primeira(QStringView texto, QStringView alvo)
{
    const auto p = std::search(texto.begin(), texto.end(), alvo.begin(), alvo.end());
    return p == texto.end() ? -1 : p - texto.begin();
}

bool dataVazia(const QDate &d)
{
    return !d.isValid() || d == kDataZero;
}

QString doisDigitos(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// May 10, 2024 gives 20240510 for tcDatCFe, 10/05/2024 for tcDatVcto and 2024-05-10 for the other
// kinds.
QString textoData(const QDate &d, TpcnTipoCampo tipo)
{
    const QString a = QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
    const QString m = doisDigitos(d.month());
    const QString dd = doisDigitos(d.day());
    if (tipo == tcDatCFe)
        return a + m + dd;
    if (tipo == tcDatVcto)
        return dd + QLatin1Char('/') + m + QLatin1Char('/') + a;
    return a + QLatin1Char('-') + m + QLatin1Char('-') + dd;
}

QString textoHora(const QTime &t, bool separada)
{
    const QString sep = separada ? QStringLiteral(":") : QString();
    return doisDigitos(t.hour()) + sep + doisDigitos(t.minute()) + sep + doisDigitos(t.second());
}

} // namespace

TGerador::TGerador() = default;

QString TGerador::indent() const
{
    const int n = m_opcoes.TamanhoIdentacao * m_opcoes.NivelIdentacao;
    return n > 0 ? QString(n, QLatin1Char(' ')) : QString();
}

// The caller must fill exactly n characters, since the new ones have no set content, and must
// finish before m_xml changes again: another resize may move the buffer and leave the pointer
// dangling.
char16_t *TGerador::reservarFim(qsizetype n)
{
    const qsizetype antes = m_xml.size();
    m_xml.resize(antes + n); // grows geometrically, keeps what the text had
    return reinterpret_cast<char16_t *>(m_xml.data()) + antes;
}

bool TGerador::ignorarNivel(const QString &TAG)
{
    // The list is kept shared: a caller's change to it detaches, so the same data is the same list.
    if (FIgnorarTagNivel.constData() != m_listaNivel.constData() || FIgnorarTagNivel.size() != m_listaNivel.size()) {
        // Holding a copy keeps its buffer alive, so no other list can turn up at the same address
        // and pass for this one.
        m_listaNivel = FIgnorarTagNivel;
        m_iniciaisNivel[0] = m_iniciaisNivel[1] = 0;
        m_iniciaisForaAscii = false;
        const QStringView l(m_listaNivel);
        for (qsizetype i = 0; i < l.size();) {
            qsizetype j = l.indexOf(u'|', i);
            if (j < 0)
                j = l.size();
            if (j > i) {
                const char16_t c = l[i].unicode();
                // The two words form a 128-bit set of initials: 'd' is 100, so it sets bit 36 of
                // word 1.
                if (c < 128)
                    m_iniciaisNivel[c >> 6] |= quint64(1) << (c & 63);
                else
                    m_iniciaisForaAscii = true;
            }
            i = j + 1;
        }
    }
    if (TAG.isEmpty())
        return false;
    // The set only rules tags out; a tag whose initial is in it still goes to TagNaLista. A
    // non-ASCII initial, in the tag or in the list, skips the shortcut.
    const char16_t c = TAG.front().unicode();
    if (c < 128 && !m_iniciaisForaAscii && !(m_iniciaisNivel[c >> 6] >> (c & 63) & 1))
        return false;
    return TagNaLista(TAG, FIgnorarTagNivel);
}

void TGerador::wGrupo(const QString &TAG, const QString &ID, bool Identar)
{
    gtNivel(ID);
    const bool fechando = TAG.startsWith(QLatin1Char('/'));

    if (!ignorarNivel(TAG)) {
        if (!fechando) {
            // A self-closing element opens no group: keeping it would poison every later path.
            if (!TAG.endsWith(QLatin1Char('/'))) {
                QVarLengthArray<char16_t, 128> a;
                a.append(u'<');
                a.append(QStringView(TAG).utf16(), TAG.size());
                a.append(u'>');
                m_tagNivel.append(reinterpret_cast<const QChar *>(a.constData()), a.size());
            }
        } else {
            const QStringView nome = QStringView(TAG).mid(1);
            if (nome.startsWith(QLatin1String("det"))) {
                // The search leaves out the closing bracket, so a det that was opened with
                // attributes is found as well. The path is cut from there on, inner groups
                // included.
                const qsizetype p = primeira(m_tagNivel, u"<det");
                if (p >= 0)
                    m_tagNivel.truncate(p);
            } else {
                QVarLengthArray<char16_t, 128> alvo;
                alvo.append(u'<');
                alvo.append(nome.utf16(), nome.size());
                alvo.append(u'>');
                const qsizetype p = primeira(m_tagNivel, QStringView(alvo.constData(), alvo.size()));
                // Other groups lose just their own entry: with a and b open, closing b leaves a in
                // the path.
                if (p >= 0)
                    m_tagNivel.remove(p, alvo.size());
            }
        }
    }

    // Lowered before a closing tag is written and raised after an opening one, so both stand in
    // the same column with their content one step deeper.
    if (Identar && fechando)
        --m_opcoes.NivelIdentacao;
    // A listed tag is written one level further out. If it opens a group with Identar set, the
    // increment at the end restores the level, so its content does not move deeper.
    if (TagNaLista(TAG, FIgnorarTagIdentacao))
        --m_opcoes.NivelIdentacao;

    // The level can fall below zero, so the width is held at 0 or more. What is reserved next must
    // match what is written: indentation, name, two brackets and the line end.
    const qsizetype recuo = m_opcoes.IdentarXML ? qMax(0, m_opcoes.TamanhoIdentacao * m_opcoes.NivelIdentacao) : 0;
    char16_t *p = reservarFim(recuo + TAG.size() + 2 + (m_opcoes.IdentarXML ? 2 : 0));
    p = std::fill_n(p, recuo, u' ');
    *p++ = u'<';
    p = std::copy_n(QStringView(TAG).utf16(), TAG.size(), p);
    *p++ = u'>';
    if (m_opcoes.IdentarXML) {
        *p++ = u'\r';
        *p++ = u'\n';
    }

    if (Identar && !fechando)
        ++m_opcoes.NivelIdentacao;
}

// Works in a fixed order: text by kind, alerts, then output. With ocorrencias = 1 the element is
// written even if empty; with another value an empty field is left out. A number 0 counts as empty
// only when ocorrencias is 0.
void TGerador::wCampo(TpcnTipoCampo Tipo, const QString &ID_, const QString &TAG_, int min, int max,
                      int ocorrencias, const QVariant &valor, const QString &Descricao, bool ParseTextoXML,
                      const QString &Atributo_)
{
    // Names as views; the trimmed copies only when an alert needs them.
    const QStringView TAG = aparadoV(TAG_);
    const QStringView Atributo = aparadoV(Atributo_);
    const auto alertar = [&](const QString &msg) { wAlerta(aparado(ID_), aparado(TAG_), Descricao, msg); };

    int Min = min;
    int Max = max;
    if (ehDecimal(Tipo) && !m_opcoes.SuprimirDecimais) {
        // The limits passed in leave out the decimal separator, so it gets a place of its own: a
        // maximum of 15 lets 16 characters through.
        ++Min;
        ++Max;
    }

    // The text is held by T, by num (numbers) or by the value itself (text); texto points at it.
    QString T;
    Numero num;
    QStringView texto;
    bool vazio = false;
    // Set when the value could not be read as the kind asks; still written as 0, but reported.
    bool invalido = false;

    switch (Tipo) {
    case tcStr:
        if (valor.metaType() == QMetaType::fromType<QString>()) {
            // A view straight into the variant's own string: valor lives until the end of the
            // call, so no copy is needed.
            texto = aparadoV(*static_cast<const QString *>(valor.constData()));
        } else {
            T = valorComoTexto(valor).trimmed();
            texto = T;
        }
        vazio = texto.isEmpty();
        break;
    case tcEsp:
        T = valorComoTexto(valor).trimmed();
        texto = T;
        vazio = T.isEmpty();
        if (!VerificaSomenteDigitos(T))
            alertar(ERR_MSG_INVALIDO);
        break;
    case tcInt: {
        qint64 n = 0;
        if (!paraInteiro(valor, n))
            invalido = !(semValor(valor) && ocorrencias == 0);
        poeInteiro(num, n);
        vazio = n == 0 && ocorrencias == 0;
        preencherZeros(num, Min);
        texto = QStringView(num.constData(), num.size());
        break;
    }
    case tcDat:
    case tcDatCFe:
    case tcDatVcto: {
        const QDate d = paraData(valor);
        vazio = dataVazia(d);
        if (!vazio)
            T = textoData(d, Tipo);
        texto = T;
        break;
    }
    case tcDatHor: {
        const QDateTime dh = paraDataHora(valor);
        vazio = dataVazia(dh.date());
        if (!vazio)
            T = textoData(dh.date(), tcDat) + QLatin1Char('T') + textoHora(dh.time(), true);
        texto = T;
        break;
    }
    case tcHor:
    case tcHorCFe: {
        const QTime h = paraHora(valor);
        // paraHora returns midnight for a missing time, so 00:00:00 counts as empty.
        vazio = h == QTime(0, 0);
        if (!vazio)
            T = textoHora(h, Tipo == tcHor);
        texto = T;
        break;
    }
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe6:
    case tcDe10: {
        const int casas = casasDecimais(Tipo);
        double d = 0;
        if (!paraDecimal(valor, d)) {
            d = 0;
            invalido = !(semValor(valor) && ocorrencias == 0);
        }
        vazio = d == 0 && ocorrencias == 0;
        // Only whole values lose their decimals: 12.00 becomes 12, while 12.5 in tcDe2 is still
        // 12.50. The 1e18 limit keeps the cast inside qint64.
        if (m_opcoes.SuprimirDecimais && std::trunc(d) == d && std::fabs(d) < 1e18)
            poeInteiro(num, qint64(d));
        else
            formatarDecimal(num, d, casas, m_opcoes.DecimalChar);
        preencherZeros(num, Min);
        texto = QStringView(num.constData(), num.size());
        break;
    }
    }

    if (invalido)
        alertar(ERR_MSG_INVALIDO + QStringLiteral(" [") + valorComoTexto(valor) + QLatin1Char(']'));

    // The length is taken before escaping: "a & b" counts as 5, whatever PreparaTextoXML makes of
    // it.
    const qsizetype tamanho = texto.size();
    QString alerta;
    if (ocorrencias == 1 && vazio && Min > 0)
        alerta = ERR_MSG_VAZIO;
    else if (!vazio && tamanho > 0 && tamanho < Min)
        alerta = ERR_MSG_MENOR;
    if (tamanho > Max)
        alerta = ERR_MSG_MAIOR;
    if (!alerta.isEmpty()) {
        if (!alerta.contains(ERR_MSG_VAZIO) && !vazio)
            alerta += QStringLiteral(" [") + valorComoTexto(valor) + QLatin1Char(']');
        alertar(alerta);
    }

    if (m_opcoes.SomenteValidar)
        return;

    if (ocorrencias != 1 && vazio)
        return;
    // Escaped only when the text needs it: most values are written as they are.
    QString preparado;
    QStringView V;
    if (!vazio) {
        // With ParseTextoXML off the text goes in unescaped, so it must already be valid XML
        // content.
        if (!ParseTextoXML || TextoXMLLimpo(texto, m_opcoes.RetirarEspacos)) {
            V = texto;
        } else {
            PreparaTextoXML(m_opcoes.RetirarEspacos, texto.toString(), m_opcoes.RetirarAcentos, preparado, true);
            V = preparado;
        }
    }
    // The element written straight at the end of the text: every field of a document passes here.
    const bool resumido = vazio && m_opcoes.TagVaziaNoFormatoResumido;
    const qsizetype recuo = m_opcoes.IdentarXML ? qMax(0, m_opcoes.TamanhoIdentacao * m_opcoes.NivelIdentacao) : 0;
    // Must equal the count of characters written below. For a field abc with the value 12, no
    // attribute and no indentation, it is 1 + 3 + (1 + 2 + 2 + 3 + 1) = 13: 5 for the opening tag,
    // 2 for the value and 6 for the closing tag.
    const qsizetype n = recuo + 1 + TAG.size() + (Atributo.isEmpty() ? 0 : 1 + Atributo.size()) +
                        (resumido ? 2 : 1 + V.size() + 2 + TAG.size() + 1) + (m_opcoes.IdentarXML ? 2 : 0);
    char16_t *p = reservarFim(n);
    const auto poe = [&p](QStringView v) { p = std::copy_n(v.utf16(), v.size(), p); };
    p = std::fill_n(p, recuo, u' ');
    *p++ = u'<';
    poe(TAG);
    if (!Atributo.isEmpty()) {
        *p++ = u' ';
        poe(Atributo);
    }
    if (resumido) {
        *p++ = u'/';
        *p++ = u'>';
    } else {
        *p++ = u'>';
        poe(V);
        *p++ = u'<';
        *p++ = u'/';
        poe(TAG);
        *p++ = u'>';
    }
    if (m_opcoes.IdentarXML) {
        *p++ = u'\r';
        *p++ = u'\n';
    }
}

// The number of digits picks the element: 1 to 11 make a CPF with ID2, none or more than 11 a CNPJ
// with ID1.
void TGerador::wCampoCNPJCPF(const QString &ID1, const QString &ID2, const QString &CNPJCPF, bool obrigatorio,
                             bool PreencheZeros)
{
    QString S = ExtraiDigitos(CNPJCPF.trimmed());
    int n = S.size();
    const int ocorrencias = obrigatorio ? 1 : 0;

    if (n == 0 || n > 11) {
        // Filled or cut to 14: 12 digits get two zeros in front, 16 lose the last two. An empty
        // optional value is left alone so that wCampo drops it. n has to follow, or the length
        // test at the end would raise an alert.
        if (PreencheZeros && (obrigatorio || n > 0) && n != 14) {
            S = S.size() > 14 ? S.left(14) : S.rightJustified(14, QLatin1Char('0'));
            n = 14;
        }
        wCampo(tcStr, ID1, QStringLiteral("CNPJ"), 0, 14, ocorrencias, S);
        if (n > 0 && !VerificaCNPJ(S))
            wAlerta(ID1, QStringLiteral("CNPJ"), QStringLiteral("CNPJ"), ERR_MSG_INVALIDO);
    } else {
        if (PreencheZeros && n != 11) {
            S = S.rightJustified(11, QLatin1Char('0'));
            n = 11;
        }
        wCampo(tcStr, ID2, QStringLiteral("CPF"), 0, 11, ocorrencias, S);
        if (!VerificaCPF(S))
            wAlerta(ID2, QStringLiteral("CPF"), QStringLiteral("CPF"), ERR_MSG_INVALIDO);
    }

    // wCampo is called with a minimum of 0, so a short number is reported here: 9 digits without
    // PreencheZeros, for example.
    if (n != 0 && n != 11 && n != 14)
        wAlerta(ID1 + QLatin1Char('-') + ID2, QStringLiteral("CNPJ-CPF"), QStringLiteral("CNPJ/CPF"),
                ERR_MSG_INVALIDO);
}

// Works on a copy of the template, so FormatoAlerta keeps its placeholders for the next alert. A
// blank message adds nothing.
void TGerador::wAlerta(const QString &ID, const QString &TAG, const QString &Descricao, const QString &Alerta)
{
    if (Alerta.trimmed().isEmpty())
        return;
    QString s = m_opcoes.FormatoAlerta;
    s.replace(QLatin1String("%TAGNIVEL%"), m_tagNivel);
    s.replace(QLatin1String("%TAG%"), TAG);
    s.replace(QLatin1String("%ID%"), ID);
    s.replace(QLatin1String("%MSG%"), Alerta);
    s.replace(QLatin1String("%DESCRICAO%"), Descricao.trimmed());
    m_alertas.append(s);
}

// Appended as it stands, with no escaping, indentation or change to the path, so the caller has to
// supply finished XML.
void TGerador::wTexto(const QString &Texto)
{
    m_xml += Texto;
}

void TGerador::gtNivel(const QString &ID)
{
    // The writers' ids are already upper case: kept shared, not converted.
    const QStringView v(ID);
    // Text outside ASCII fails this test too and takes the toUpper path, which also handles
    // accented letters.
    const bool maiusculo = std::all_of(v.begin(), v.end(), [](QChar c) {
        return c.unicode() < 0x80 && !(c.unicode() >= 'a' && c.unicode() <= 'z');
    });
    m_idNivel = maiusculo ? ID : ID.toUpper();
}

void TGerador::gtCampo(const QString &, const QString &)
{
    // No fixed-layout definition is ever loaded in this system.
}

// Empty like gtCampo: a call changes neither the text nor the alerts.
void TGerador::gtAjustarRegistros(const QString &)
{
}
