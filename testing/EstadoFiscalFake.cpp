/*
 * Saves a fake printer's fiscal state to an INI file and loads it back, in three groups: the
 * counters and dates, the last Z and the open day's totals. The last two share one helper pair, so
 * a key added to the writer needs its match in the reader. Saving works from a whole memory under
 * its mutex, while loading and the shift of a day work directly on a Dados that the caller
 * provides. The day's totals come back as an accumulated figure, not as coupons.
 */
#include "testing/EstadoFiscalFake.h"

#include <QFile>
#include <QSettings>

namespace {

QString dinheiro(double v) { return QString::number(v, 'f', 2); }
// An invalid date is stored as empty text, which parses back to an invalid date.
QString data(const QDate &d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); }
QString dataHora(const QDateTime &d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); }

void gravaReducao(QSettings &s, const QString &grupo, const MemoriaFiscalFake::Reducao &z)
{
    s.beginGroup(grupo);
    // Clears the group so that no key of an earlier save survives beside the new ones.
    s.remove(QString());
    s.setValue("crz", z.crz);
    s.setValue("cro", z.cro);
    s.setValue("coo", z.coo);
    s.setValue("gnf", z.gnf);
    s.setValue("ccf", z.ccf);
    s.setValue("grg", z.grg);
    s.setValue("cdc", z.cdc);
    s.setValue("cooInicial", z.cooInicial);
    s.setValue("gt", dinheiro(z.gt));
    s.setValue("vendaBruta", dinheiro(z.vendaBruta));
    s.setValue("cancelamentos", dinheiro(z.cancelamentos));
    s.setValue("descontos", dinheiro(z.descontos));
    s.setValue("acrescimos", dinheiro(z.acrescimos));
    s.setValue("movimento", data(z.movimento));
    s.setValue("emissao", dataHora(z.emissao));
    // Pairs joined by ';', as in "01=150.00;II=20.00"; the codes themselves must not hold '=' or
    // ';'.
    QStringList t;
    for (const auto &p : z.porAliquota)
        t << QString::fromLatin1(p.first) + QLatin1Char('=') + dinheiro(p.second);
    s.setValue("aliquotas", t.join(QLatin1Char(';')));
    QStringList n;
    // One more field than the rates: code=total/counter, as in "29=50.00/2".
    for (const auto &c : z.naoFiscais)
        n << QString::fromLatin1(c.codigo) + QLatin1Char('=') + dinheiro(c.total) + QLatin1Char('/') + QString::number(c.contador);
    s.setValue("naoFiscais", n.join(QLatin1Char(';')));
    s.endGroup();
}

// The "crz" key tells whether the group was ever saved; without it padrao comes back unchanged.
MemoriaFiscalFake::Reducao leReducao(QSettings &s, const QString &grupo, const MemoriaFiscalFake::Reducao &padrao)
{
    MemoriaFiscalFake::Reducao z = padrao;
    s.beginGroup(grupo);
    if (s.contains("crz")) {
        // Starts from a blank record because the lists below are appended to; entries of padrao
        // would otherwise remain in front of the saved ones.
        z = MemoriaFiscalFake::Reducao();
        z.crz = s.value("crz").toInt();
        z.cro = s.value("cro").toInt();
        z.coo = s.value("coo").toInt();
        z.gnf = s.value("gnf").toInt();
        z.ccf = s.value("ccf").toInt();
        z.grg = s.value("grg").toInt();
        z.cdc = s.value("cdc").toInt();
        z.cooInicial = s.value("cooInicial").toInt();
        z.gt = s.value("gt").toDouble();
        z.vendaBruta = s.value("vendaBruta").toDouble();
        z.cancelamentos = s.value("cancelamentos").toDouble();
        z.descontos = s.value("descontos").toDouble();
        z.acrescimos = s.value("acrescimos").toDouble();
        z.movimento = QDate::fromString(s.value("movimento").toString(), Qt::ISODate);
        z.emissao = QDateTime::fromString(s.value("emissao").toString(), Qt::ISODate);
        for (const QString &p : s.value("aliquotas").toString().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const qsizetype e = p.indexOf(QLatin1Char('='));
            z.porAliquota << qMakePair(p.left(e).toLatin1(), p.mid(e + 1).toDouble());
        }
        for (const QString &p : s.value("naoFiscais").toString().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // For "29=50.00/2", e is 2 and b is 8, so the total is the 5 characters from 3 and the
            // counter starts at 9.
            const qsizetype e = p.indexOf(QLatin1Char('=')), b = p.indexOf(QLatin1Char('/'), e);
            z.naoFiscais << MemoriaFiscalFake::TotalNaoFiscal{p.left(e).toLatin1(), p.mid(e + 1, b - e - 1).toDouble(),
                                                              p.mid(b + 1).toInt()};
        }
    }
    s.endGroup();
    return z;
}

} // namespace

void estadofiscal::grava(const QString &arquivo, const MemoriaFiscalFake &m)
{
    // Held until the return, so a thread that takes the same mutex cannot change the figures
    // between one group and the next.
    std::lock_guard l(m.mutex);
    const MemoriaFiscalFake::Dados &d = const_cast<MemoriaFiscalFake &>(m).dados();
    QSettings s(arquivo, QSettings::IniFormat);
    s.beginGroup("ECF");
    s.setValue("coo", d.coo);
    s.setValue("ccf", d.ccf);
    s.setValue("gnf", d.gnf);
    s.setValue("grg", d.grg);
    s.setValue("cdc", d.cdc);
    s.setValue("crz", d.crz);
    s.setValue("cro", d.cro);
    s.setValue("gt", dinheiro(d.gt));
    s.setValue("movimento", data(d.movimento));
    s.setValue("diaFechado", data(d.diaFechado));
    s.setValue("ultimaZ", dataHora(d.ultimaZ));
    s.endGroup();
    gravaReducao(s, "UltimaZ", d.reducao);
    gravaReducao(s, "Dia", m.totaisDoDia());
    // Writes the file out before returning, so a reader can open it straight away.
    s.sync();
}

// Takes no lock, unlike grava: access to d is the caller's concern.
void estadofiscal::le(const QString &arquivo, MemoriaFiscalFake::Dados &d)
{
    if (!QFile::exists(arquivo))
        return;
    QSettings s(arquivo, QSettings::IniFormat);
    s.beginGroup("ECF");
    // A missing key keeps the value d already has; the dates below have no such fallback and
    // become invalid.
    d.coo = s.value("coo", d.coo).toInt();
    d.ccf = s.value("ccf", d.ccf).toInt();
    d.gnf = s.value("gnf", d.gnf).toInt();
    d.grg = s.value("grg", d.grg).toInt();
    d.cdc = s.value("cdc", d.cdc).toInt();
    d.crz = s.value("crz", d.crz).toInt();
    d.cro = s.value("cro", d.cro).toInt();
    d.gt = s.value("gt", d.gt).toDouble();
    d.movimento = QDate::fromString(s.value("movimento").toString(), Qt::ISODate);
    d.diaFechado = QDate::fromString(s.value("diaFechado").toString(), Qt::ISODate);
    d.ultimaZ = QDateTime::fromString(s.value("ultimaZ").toString(), Qt::ISODate);
    s.endGroup();
    d.reducao = leReducao(s, "UltimaZ", d.reducao);
    // The blank default means a file without this group starts the day at zero.
    d.acumulado = leReducao(s, "Dia", MemoriaFiscalFake::Reducao());
    d.acumulado.coo = 0;
}

// Moves the day and the last Z together, so the distance between them stays the same; an unset
// date stays unset. 2024-03-01 becomes 2024-02-29.
void estadofiscal::voltaUmDia(MemoriaFiscalFake::Dados &d)
{
    const auto volta = [](QDate &x) {
        if (x.isValid())
            x = x.addDays(-1);
    };
    const auto voltaHora = [](QDateTime &x) {
        if (x.isValid())
            x = x.addDays(-1);
    };
    volta(d.movimento);
    volta(d.diaFechado);
    voltaHora(d.ultimaZ);
    volta(d.reducao.movimento);
    voltaHora(d.reducao.emissao);
}

