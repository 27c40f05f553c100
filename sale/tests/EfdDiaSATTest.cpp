// A day of CF-e sold through the closing (order, payment, device) and the fiscal menu's EFD of
// that day, compared document by document with the CF-e itself, read from the device's answer
// kept under its key: each C800 against its totals, its C850 against its items grouped by
// situation, CFOP and rate, E110 against their sum; the order keeps the ICMS the device rounded.
#include "EfdDoDia.h"

#include "sat/VURiSATClass.h"
#include "sat/fdocCFe.h"

#include <QRegularExpression>

#include <array>
#include <map>

using namespace vendasat;

namespace {

QString dinheiro(double v) { return dinheiroEfd(v); }
QString dinheiro(Currency c) { return dinheiro(c.toDouble()); }
double numero(QString t) { return t.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(); }

class EfdDiaSAT : public VendaSATTest
{
protected:
    // One sale of the items (product, quantity), paid in cash, through the device.
    TResultadoVenda vende(const std::vector<std::pair<int, double>> &itens, double desconto = 0)
    {
        const int id = m.pedido(itens);
        EXPECT_GT(id, 0);
        const double total = m.norvik->RetornaTotalCupom(id) - desconto;
        m.fecha(id, desconto, {{1, 0, total, 0, nullptr}});
        const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
        EXPECT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
        return r;
    }

    QStringList efdDoDia() { return vendasat::efdDoDia(m); }

    // The golden files' day: 4,99 at 18 % once, twice with the beans, once with two soaps.
    void vendeOsTresDoGolden()
    {
        exec("update empresa set crt = 2");
        exec("update produtos set preco_venda = 4.99 where id = 1");
        m.sat->AjustaVURiSAT();
        for (const auto &v : std::vector<std::vector<std::pair<int, double>>>{{{1, 1}}, {{1, 2}, {2, 1}}, {{3, 2}, {1, 1}}})
            ASSERT_TRUE(vende(v).Gravado);
    }

    // Today's file against the golden one, the day, its month and the CF-e keys put as names.
    void confereGolden(const QString &nome)
    {
        QString texto = efdDoDia().join("\n") + "\n";
        texto.replace(QDate::currentDate().toString("ddMMyyyy"), "DDMMAAAA");
        texto.replace("|" + QDate::currentDate().toString("MMyyyy") + "|", "|MMAAAA|");
        int n = 0;
        for (const QString &chave : linhas("select chave_nfe from pedido where chave_nfe is not null order by id"))
            texto.replace(chave, QString("CHAVE_CFE_%1").arg(++n));
        EXPECT_EQ(n, 3);
        const QString golden = QStringLiteral(PALMETRA_TEST_DATA "/") + nome;
        QFile f(golden);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << golden.toStdString();
        const QString esperado = QString::fromLatin1(f.readAll());
        if (texto != esperado) {
            QFile novo(golden + ".novo");
            if (novo.open(QIODevice::WriteOnly))
                novo.write(texto.toLatin1());
        }
        EXPECT_EQ(texto, esperado);
    }

    // Every CF-e kept by the device against its C800 and C850 lines; answers the ICMS the
    // documents' own-tax items carry.
    double confereDocumentos(const QStringList &efd)
    {
        double debitos = 0;
        int documentos = 0;
        for (const QString &linha : linhas("select chave_nfe, arquivo_xml from nfe_xml")) {
            const QString chave = linha.section('|', 0, 0);
            SCOPED_TRACE(chave.toStdString());
            TVURiSATResposta resp;
            resp.setRetornoStr(linha.section('|', 1));
            const auto xml = QByteArray::fromBase64Encoding(resp.RetornoLst.value(6).toLatin1());
            EXPECT_TRUE(xml) << linha.toStdString();
            if (!xml)
                continue;
            TCFe cfe;
            cfe.SetXMLString(*xml);
            // The analytic lines the CF-e's items make: situation, CFOP, rate -> value, base, tax.
            std::map<QString, std::array<Currency, 3>> grupos;
            for (int i = 0; i < cfe.Det.Count(); ++i) {
                const TDetCollectionItem &d = cfe.Det[i];
                const TICMS &icms = d.Imposto.ICMS;
                const bool sn = icms.CSOSN != csosnVazio;
                const QString sit = sn ? CSOSNIcmsToStr(icms.CSOSN) : QString::number(int(icms.orig)) + CSTIcmsToStr(icms.CST);
                auto &g = grupos[sit + "|" + d.Prod.CFOP + "|" + dinheiro(icms.pICMS)];
                g[0] += d.Prod.vItem;
                if (icms.pICMS.raw() != 0)
                    g[1] += d.Prod.vItem;
                g[2] += icms.vICMS;
                if (!sn && (icms.CST == cst00 || icms.CST == cst10 || icms.CST == cst20 || icms.CST == cst70))
                    debitos += icms.vICMS.toDouble();
            }
            QStringList esperado;
            for (const auto &[k, v] : grupos)
                esperado << "|C850|" + k + "|" + dinheiro(v[0]) + "|" + dinheiro(v[1]) + "|" + dinheiro(v[2]) + "||";
            const int pos = int(efd.indexOf(QRegularExpression("\\|C800\\|59\\|00\\|.*\\|" + chave + "\\|.*")));
            EXPECT_GE(pos, 0);
            if (pos < 0)
                continue;
            const QString c800 = efd.at(pos);
            EXPECT_EQ(c800.section('|', 4, 4), QString::number(cfe.ide.nCFe).rightJustified(6, '0'));
            EXPECT_EQ(c800.section('|', 6, 6), dinheiro(cfe.Total.vCFe));
            EXPECT_EQ(c800.section('|', 9, 9), "");   // no buyer from 2023
            EXPECT_EQ(c800.section('|', 7, 7), dinheiro(cfe.Total.ICMSTot.vPIS));
            EXPECT_EQ(c800.section('|', 8, 8), dinheiro(cfe.Total.ICMSTot.vCOFINS));
            EXPECT_EQ(c800.section('|', 12, 12), dinheiro(cfe.Total.ICMSTot.vDesc + cfe.Total.DescAcrEntr.vDescSubtot));
            EXPECT_EQ(c800.section('|', 13, 13), dinheiro(cfe.Total.ICMSTot.vProd));
            EXPECT_EQ(c800.section('|', 14, 14), dinheiro(cfe.Total.ICMSTot.vOutro + cfe.Total.DescAcrEntr.vAcresSubtot));
            EXPECT_EQ(c800.section('|', 15, 15), dinheiro(cfe.Total.ICMSTot.vICMS));
            QStringList c850;
            for (int i = pos + 1; i < efd.size() && efd.at(i).startsWith("|C850|"); ++i)
                c850 << efd.at(i);
            std::sort(c850.begin(), c850.end());
            std::sort(esperado.begin(), esperado.end());
            EXPECT_EQ(c850, esperado);
            // The order keeps the document's ICMS, item by item and in total.
            const QString pedido = valor("select id from pedido where chave_nfe = '" + chave + "'");
            EXPECT_NEAR(numero(valor("select valor_icms from pedido where id = " + pedido)),
                        cfe.Total.ICMSTot.vICMS.toDouble(), 0.0001);
            QStringList itens, doc;
            for (const QString &l : linhas("select valor_icms from pedido_itens where idpedido = " + pedido
                                           + " and cancelado = 'N' order by num_item"))
                itens << dinheiro(numero(l));
            for (int i = 0; i < cfe.Det.Count(); ++i)
                doc << dinheiro(cfe.Det[i].Imposto.ICMS.vICMS);
            EXPECT_EQ(itens, doc);
            ++documentos;
        }
        EXPECT_EQ(documentos, int(efd.filter(QRegularExpression("^\\|C800\\|")).size()));
        return debitos;
    }
};

// The suite that runs under a clock of 2017.
class EfdDiaSAT2017 : public EfdDiaSAT
{
};

} // namespace

// Nine CF-e of a company in the normal regime: items at 18 % whose tax the device rounds
// (4,99 × 18 % = 0,898, 0,90 on the CF-e where the order cut 0,89), tax-substituted and untaxed
// items; the file of 2026 at layout 020 with block B and 1010 of 14 fields.
TEST_F(EfdDiaSAT, NormalRegimeDayIsDeclaredAsEachCFeCarriedIt)
{
    exec("update empresa set crt = 2");
    exec("update produtos set preco_venda = 4.99 where id = 1");
    m.sat->AjustaVURiSAT();
    const std::vector<std::vector<std::pair<int, double>>> vendas = {
        {{1, 1}}, {{1, 1}, {2, 1}}, {{2, 2}}, {{1, 1}, {3, 2}}, {{3, 1}},
        {{1, 3}}, {{2, 1}, {3, 1}}, {{1, 1}, {2, 1}, {3, 1}}, {{1, 2}},
    };
    for (const auto &v : vendas)
        ASSERT_TRUE(vende(v).Gravado);
    const QStringList efd = efdDoDia();
    EXPECT_EQ(efd.value(0).section('|', 2, 2), "020");
    EXPECT_TRUE(efd.contains("|B001|1|") && efd.contains("|B990|2|"));
    ASSERT_EQ(efd.filter(QRegularExpression("^\\|1010\\|")).size(), 1);
    EXPECT_EQ(efd.filter(QRegularExpression("^\\|1010\\|")).first().count('|') - 1, 14);
    EXPECT_EQ(efd.filter(QRegularExpression("^\\|C800\\|")).size(), 9);
    const double debitos = confereDocumentos(efd);
    // 4,99 at 18 % is 0,8982, rounded 0,90 (four items); 9,98 is 1,7964, 1,80; 14,97 is 2,6946,
    // 2,69: 8,09 on the CF-e, where cutting each item would give 8,04.
    EXPECT_NEAR(debitos, 8.09, 0.005);
    const QStringList e110 = efd.filter(QRegularExpression("^\\|E110\\|"));
    ASSERT_EQ(e110.size(), 1);
    EXPECT_EQ(e110.first().section('|', 2, 2), dinheiro(debitos));
}

// A Simples Nacional company's product with its own CSOSN 500 and no CST: the CF-e carries
// CSOSN 500 and so does C850, with no ICMS; nothing goes to the assessment.
TEST_F(EfdDiaSAT, SimplesProductWithItsOwnCsosnIsDeclaredWithIt)
{
    exec("update empresa set crt = 0");
    exec("update produtos set cst_interno = null, csosn_interno = '500' where id = 2");
    m.sat->AjustaVURiSAT();
    ASSERT_TRUE(vende({{2, 1}}).Gravado);
    ASSERT_TRUE(vende({{1, 1}, {2, 2}}).Gravado);
    const QStringList efd = efdDoDia();
    EXPECT_EQ(efd.filter(QRegularExpression("^\\|C850\\|500\\|")).size(), 2);
    EXPECT_TRUE(efd.filter(QRegularExpression("^\\|C850\\|102\\|5102\\|0,00\\|5,50\\|")).isEmpty());
    EXPECT_NEAR(confereDocumentos(efd), 0, 0.005);
    EXPECT_EQ(efd.filter(QRegularExpression("^\\|E110\\|")).value(0).section('|', 2, 2), "0,00");
}

// CF-e sold in the normal regime and a company moved to the Simples Nacional before the file: the
// C800 keep the PIS/COFINS and the C850 the CST and ICMS each CF-e carried; a discount on the
// subtotal is C800's discount.
TEST_F(EfdDiaSAT, ARegimeChangedAfterTheDayLeavesEachCFeAsItWent)
{
    exec("update empresa set crt = 2");
    m.sat->AjustaVURiSAT();
    ASSERT_TRUE(vende({{1, 1}, {2, 1}}).Gravado);
    ASSERT_TRUE(vende({{1, 2}}).Gravado);
    ASSERT_TRUE(vende({{1, 1}}, 1.00).Gravado);
    exec("update empresa set crt = 0");
    const QStringList efd = efdDoDia();
    // Every CF-e carries PIS (the rice and beans pay it) and the rice's 18 %.
    const QStringList c800 = efd.filter(QRegularExpression("^\\|C800\\|59\\|00\\|"));
    ASSERT_EQ(c800.size(), 3);
    EXPECT_TRUE(c800.filter(QRegularExpression("^(\\|[^|]*){6}\\|0,00\\|")).isEmpty()) << c800.join("\n").toStdString();
    EXPECT_EQ(c800.value(2).section('|', 6, 6), "9,00");
    EXPECT_EQ(c800.value(2).section('|', 12, 13), "1,00|10,00");
    const double debitos = confereDocumentos(efd);
    EXPECT_GT(debitos, 5.40);
    EXPECT_EQ(efd.filter(QRegularExpression("^\\|E110\\|")).value(0).section('|', 2, 2), dinheiro(debitos));
}

// Three CF-e of a company in the normal regime sold through the closing: the whole day's file
// against its golden copy (checked by hand once against the layout of 2026), the day's date, its
// month and the CF-e keys (the device draws their code) put as names; a difference leaves the new
// file beside the golden one to look at.
TEST_F(EfdDiaSAT, ADayOfCFeMatchesItsGoldenFile)
{
    vendeOsTresDoGolden();
    confereGolden(QStringLiteral("efd_dia_cfe_2026.txt"));
}

// The same three sales on a day of 2017 (the clock of this suite's own entry): layout 011, no
// block B, 1010 with its 10 fields; the golden copy checked by hand once against the layout table.
TEST_F(EfdDiaSAT2017, ADayOfCFeAtTheLayoutOf2017MatchesItsGoldenFile)
{
    ASSERT_EQ(QDate::currentDate().year(), 2017) << "runs under the 2017 clock of its test entry";
    vendeOsTresDoGolden();
    confereGolden(QStringLiteral("efd_dia_cfe_2017.txt"));
}
