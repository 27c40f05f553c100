/*
 * Cuts identification values to their stored form as they are set, and sorts and sums the list of
 * DAVs. The setters do all the normalising, so the getters hand out text that is already cut.
 */
#include "ecf/VURiECFIdentificacaoPAF.h"

#include "platform/DelphiStr.h"

#include <algorithm>

namespace {

QString digitos14(const QString &v)
{
    QString d;
    // Only ASCII digits pass, so "12.345-6" becomes "123456".
    for (QChar c : v)
        if (c.isDigit() && c.unicode() < 128)
            d += c;
    return d.left(14).trimmed();
}

} // namespace

void TVURiECFEmpresa::setCNPJ(const QString &v) { fsCNPJ = digitos14(v); }
void TVURiECFEmpresa::setIE(const QString &v) { fsIE = v == QLatin1String("ISENTO") ? v : digitos14(v); }
void TVURiECFEmpresa::setIM(const QString &v) { fsIM = digitos14(v); }

void TVURiECFArquivo::setNome(const QString &v) { fsNome = v.left(40).trimmed(); }
void TVURiECFArquivo::setMD5(const QString &v) { fsMD5 = v.left(32).trimmed().toUpper(); }

int TVURiECFArquivos::Add(const QString &Nome)
{
    auto *a = new TVURiECFArquivo;
    a->setNome(Nome);
    return Add(a);
}

void TVURiECFDAVs::Ordenar()
{
    // 5 March 2024 with number " 7 " gives "202403057"; an invalid date counts as 30/12/1899 and
    // so sorts before present-day ones. Numbers compare as text: "10" comes before "9".
    auto key = [](const TVURiECFDAV &d) {
        const QString dia = d.DtEmissao.isValid() ? d.DtEmissao.date().toString(QStringLiteral("yyyyMMdd"))
                                                  : QStringLiteral("18991230");
        return dia + Trim(d.Numero);
    };
    std::stable_sort(m_items.begin(), m_items.end(),
                     [&](const auto &a, const auto &b) { return key(*a).compare(key(*b)) < 0; });
}

double TVURiECFDAVs::ValorTotalAcumulado() const
{
    double s = 0;
    for (const auto &d : m_items)
        s += d->Valor;
    return s;
}
