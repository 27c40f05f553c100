#include "dfe/fdocGerador.h"

#include "dfe/fdocAuxiliar.h"
#include "platform/Currency.h"
#include "platform/Decimal.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <QVarLengthArray>

#include <cmath>
#include <string>
#include <string_view>

namespace {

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

// Exactly `casas` decimals, rounded half away from zero on the decimal value.
QString formatarDecimal(double valor, int casas, QChar separador)
{
    // Nearly every value already has at most `casas` decimals (a price, a rate): then r / 10^casas
    // gives the value back exactly and, r being below 2^51, no other decimal of that many places
    // does, so it is the value's shortest text and rounding leaves it as it is.
    static constexpr double kPotencia[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    if (casas >= 0 && casas <= 10 && std::isfinite(valor)) {
        const double escala = kPotencia[casas];
        const double bruto = valor * escala;
        if (std::fabs(bruto) < 2251799813685248.0) { // 2^51
            const qint64 r = std::llround(bruto);
            if (double(r) / escala == valor) {
                char buf[40];
                char *fim = buf + sizeof buf;
                char *p = fim;
                quint64 u = quint64(r < 0 ? -r : r);
                for (int k = 0; k < casas; ++k) {
                    *--p = char('0' + u % 10);
                    u /= 10;
                }
                QString t;
                t.reserve(qsizetype(fim - p) + 24);
                if (r < 0)
                    t += QLatin1Char('-');
                char ib[24];
                char *q = ib + sizeof ib;
                do {
                    *--q = char('0' + u % 10);
                    u /= 10;
                } while (u);
                t += QLatin1StringView(q, qsizetype(ib + sizeof ib - q));
                if (casas > 0) {
                    t += separador;
                    t += QLatin1StringView(p, qsizetype(fim - p));
                }
                return t;
            }
        }
    }
    const Decimal::Digits r = Decimal::roundDigits(Decimal::shortest(valor), casas);
    // Put together in one text: every value of a document passes here.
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
    QString t;
    t.reserve(qsizetype(inteira.size()) + casas + 2);
    if (negativo && !r.isZero())
        t += QLatin1Char('-');
    t += QLatin1StringView(inteira.data(), qsizetype(inteira.size()));
    if (casas > 0) {
        t += separador;
        const qsizetype usadas = qMin<qsizetype>(casas, qsizetype(fracao.size()));
        t += QLatin1StringView(fracao.data(), usadas);
        for (qsizetype i = usadas; i < casas; ++i)
            t += QLatin1Char('0');
    }
    return t;
}

QString preencherZeros(const QString &t, int tamanho)
{
    if (t.size() >= tamanho)
        return t;
    if (t.startsWith(QLatin1Char('-')))
        return QLatin1Char('-') + t.mid(1).rightJustified(tamanho - 1, QLatin1Char('0'));
    return t.rightJustified(tamanho, QLatin1Char('0'));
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
        QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        if (!d.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(s));
        return d;
    }
    default:
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(v.toString()));
    }
}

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
        QDateTime d = QDateTime::fromString(s.left(19), Qt::ISODate);
        if (!d.isValid())
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(s));
        return d;
    }
    default:
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(v.toString()));
    }
}

// trimmed() without its call for the names and ids the writers pass, which never need it.
QString aparado(const QString &s)
{
    if (s.isEmpty() || (!s.front().isSpace() && !s.back().isSpace()))
        return s;
    return s.trimmed();
}

bool dataVazia(const QDate &d)
{
    return !d.isValid() || d == kDataZero;
}

QString doisDigitos(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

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

void TGerador::wGrupo(const QString &TAG, const QString &ID, bool Identar)
{
    gtNivel(ID);
    const bool fechando = TAG.startsWith(QLatin1Char('/'));

    if (!TagNaLista(TAG, FIgnorarTagNivel)) {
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
                const qsizetype p = m_tagNivel.indexOf(QLatin1String("<det"));
                if (p >= 0)
                    m_tagNivel.truncate(p);
            } else {
                QVarLengthArray<char16_t, 128> alvo;
                alvo.append(u'<');
                alvo.append(nome.utf16(), nome.size());
                alvo.append(u'>');
                const qsizetype p = m_tagNivel.indexOf(QStringView(alvo.constData(), alvo.size()));
                if (p >= 0)
                    m_tagNivel.remove(p, alvo.size());
            }
        }
    }

    if (Identar && fechando)
        --m_opcoes.NivelIdentacao;
    if (TagNaLista(TAG, FIgnorarTagIdentacao))
        --m_opcoes.NivelIdentacao;

    // Put together first and appended once: a document of a few hundred groups.
    QVarLengthArray<char16_t, 128> e;
    if (m_opcoes.IdentarXML) {
        const int n = m_opcoes.TamanhoIdentacao * m_opcoes.NivelIdentacao;
        for (int k = 0; k < n; ++k)
            e.append(u' ');
    }
    e.append(u'<');
    e.append(QStringView(TAG).utf16(), TAG.size());
    e.append(u'>');
    if (m_opcoes.IdentarXML) {
        e.append(u'\r');
        e.append(u'\n');
    }
    m_xml.append(reinterpret_cast<const QChar *>(e.constData()), e.size());

    if (Identar && !fechando)
        ++m_opcoes.NivelIdentacao;
}

void TGerador::wCampo(TpcnTipoCampo Tipo, const QString &ID_, const QString &TAG_, int min, int max,
                      int ocorrencias, const QVariant &valor, const QString &Descricao, bool ParseTextoXML,
                      const QString &Atributo_)
{
    const QString ID = aparado(ID_);
    const QString TAG = aparado(TAG_);
    const QString Atributo = aparado(Atributo_);

    int Min = min;
    int Max = max;
    if (ehDecimal(Tipo) && !m_opcoes.SuprimirDecimais) {
        ++Min;
        ++Max;
    }

    QString T;
    bool vazio = false;
    // Set when the value could not be read as the kind asks; still written as 0, but reported.
    bool invalido = false;

    switch (Tipo) {
    case tcStr:
        T = valorComoTexto(valor).trimmed();
        vazio = T.isEmpty();
        break;
    case tcEsp:
        T = valorComoTexto(valor).trimmed();
        vazio = T.isEmpty();
        if (!VerificaSomenteDigitos(T))
            wAlerta(ID, TAG, Descricao, ERR_MSG_INVALIDO);
        break;
    case tcInt: {
        qint64 n = 0;
        const bool ok = paraInteiro(valor, n);
        const bool semValor = !valor.isValid() || valor.isNull() ||
                              (valor.typeId() == QMetaType::QString && valor.toString().trimmed().isEmpty());
        if (!ok)
            invalido = !(semValor && ocorrencias == 0);
        T = QString::number(n);
        vazio = n == 0 && ocorrencias == 0;
        T = preencherZeros(T, Min);
        break;
    }
    case tcDat:
    case tcDatCFe:
    case tcDatVcto: {
        const QDate d = paraData(valor);
        vazio = dataVazia(d);
        if (!vazio)
            T = textoData(d, Tipo);
        break;
    }
    case tcDatHor: {
        const QDateTime dh = paraDataHora(valor);
        vazio = dataVazia(dh.date());
        if (!vazio)
            T = textoData(dh.date(), tcDat) + QLatin1Char('T') + textoHora(dh.time(), true);
        break;
    }
    case tcHor:
    case tcHorCFe: {
        const QTime h = paraHora(valor);
        vazio = h == QTime(0, 0);
        if (!vazio)
            T = textoHora(h, Tipo == tcHor);
        break;
    }
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe6:
    case tcDe10: {
        const int casas = casasDecimais(Tipo);
        double d = 0;
        const bool ok = paraDecimal(valor, d);
        const bool semValor = !valor.isValid() || valor.isNull() ||
                              (valor.typeId() == QMetaType::QString && valor.toString().trimmed().isEmpty());
        if (!ok) {
            d = 0;
            invalido = !(semValor && ocorrencias == 0);
        }
        vazio = d == 0 && ocorrencias == 0;
        if (m_opcoes.SuprimirDecimais && std::trunc(d) == d && std::fabs(d) < 1e18)
            T = QString::number(qint64(d));
        else
            T = formatarDecimal(d, casas, m_opcoes.DecimalChar);
        T = preencherZeros(T, Min);
        break;
    }
    }

    if (invalido)
        wAlerta(ID, TAG, Descricao, ERR_MSG_INVALIDO + QStringLiteral(" [") + valorComoTexto(valor) +
                                        QLatin1Char(']'));

    QString alerta;
    if (ocorrencias == 1 && vazio && Min > 0)
        alerta = ERR_MSG_VAZIO;
    else if (!vazio && !T.isEmpty() && T.size() < Min)
        alerta = ERR_MSG_MENOR;
    if (T.size() > Max)
        alerta = ERR_MSG_MAIOR;
    if (!alerta.isEmpty() && !alerta.contains(ERR_MSG_VAZIO) && !vazio)
        alerta += QStringLiteral(" [") + valorComoTexto(valor) + QLatin1Char(']');

    wAlerta(ID, TAG, Descricao, alerta);

    if (m_opcoes.SomenteValidar)
        return;

    if (ocorrencias != 1 && vazio)
        return;
    QString V;
    if (!vazio) {
        if (ParseTextoXML)
            PreparaTextoXML(m_opcoes.RetirarEspacos, T, m_opcoes.RetirarAcentos, V, true);
        else
            V = T;
    }
    // The element put together first and appended once: every field of a document passes here.
    QVarLengthArray<char16_t, 256> e;
    const auto poe = [&e](QStringView v) { e.append(v.utf16(), v.size()); };
    const auto poeL = [&e](QLatin1StringView v) {
        for (char c : v)
            e.append(char16_t(uchar(c)));
    };
    if (m_opcoes.IdentarXML) {
        const int n = m_opcoes.TamanhoIdentacao * m_opcoes.NivelIdentacao;
        for (int k = 0; k < n; ++k)
            e.append(u' ');
    }
    e.append(u'<');
    poe(TAG);
    if (!Atributo.isEmpty()) {
        e.append(u' ');
        poe(Atributo);
    }
    if (vazio && m_opcoes.TagVaziaNoFormatoResumido) {
        poeL(QLatin1StringView("/>"));
    } else {
        e.append(u'>');
        poe(V);
        poeL(QLatin1StringView("</"));
        poe(TAG);
        e.append(u'>');
    }
    if (m_opcoes.IdentarXML)
        poeL(QLatin1StringView("\r\n"));
    m_xml.append(reinterpret_cast<const QChar *>(e.constData()), e.size());
}

void TGerador::wCampoCNPJCPF(const QString &ID1, const QString &ID2, const QString &CNPJCPF, bool obrigatorio,
                             bool PreencheZeros)
{
    QString S = ExtraiDigitos(CNPJCPF.trimmed());
    int n = S.size();
    const int ocorrencias = obrigatorio ? 1 : 0;

    if (n == 0 || n > 11) {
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

    if (n != 0 && n != 11 && n != 14)
        wAlerta(ID1 + QLatin1Char('-') + ID2, QStringLiteral("CNPJ-CPF"), QStringLiteral("CNPJ/CPF"),
                ERR_MSG_INVALIDO);
}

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

void TGerador::wTexto(const QString &Texto)
{
    m_xml += Texto;
}

void TGerador::gtNivel(const QString &ID)
{
    m_idNivel = ID.toUpper();
}

void TGerador::gtCampo(const QString &, const QString &)
{
    // No fixed-layout definition is ever loaded in this system.
}

void TGerador::gtAjustarRegistros(const QString &)
{
}
