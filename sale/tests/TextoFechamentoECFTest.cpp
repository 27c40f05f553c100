// The closing text of a fiscal-printer coupon, line by line as the fiscal rules of each state
// and the kinds of order want it.
#include "sale/TextoFechamentoECF.h"

#include <gtest/gtest.h>

namespace {

// The text ends here without a line break, unlike the lines before it, which each end in \r\n.
const QString kFim = QStringLiteral("Obrigado! Volte sempre!!!");

QString tributos(const char *fed = "1.234,50", const char *est = "0,45", const char *mun = "0,00")
{
    return QStringLiteral("Val Aprox trib. Fed. R$%1 Est. R$%2 Mun. R$%3 Fonte IBPT\r\n")
        .arg(QString::fromUtf8(fed), QString::fromUtf8(est), QString::fromUtf8(mun));
}

// The plain order each case starts from: no document, note, table or plate, and a state that adds
// no lines of its own.
TDadosFechamentoECF base()
{
    TDadosFechamentoECF d;
    d.UF = QStringLiteral("SP");
    d.CNPJEmpresa = QStringLiteral("11.222.333/0001-81");
    // Fixed, because the Minas Gerais and Paraiba lines print it as 02032026.
    d.DataEntrega = QDate(2026, 3, 2);
    // The cents tell two formats apart: Minas Gerais expects 123, cut and not rounded to 124,
    // while Paraiba expects 12399, the value in cents.
    d.ValorTotal = 123.99;
    d.ValCargaFed = 1234.5;
    d.ValCargaEst = 0.45;
    d.Caixa = QStringLiteral("001");
    return d;
}

} // namespace

TEST(TextoFechamentoECF, LinesOfEachKindOfOrderAndState)
{
    struct Caso
    {
        const char *nome;
        std::function<void(TDadosFechamentoECF &)> ajusta;
        // Joined directly to the tax line, so each line here must carry its own \r\n.
        QString antes;   // the lines before the tax line
        QString depois;  // the lines between the tax line and the end (none in the layout)
    };
    const QList<Caso> casos = {
        {"plain", [](TDadosFechamentoECF &) {}, QString(), QString()},
        {"pre-sale wins over the DAV",
         [](TDadosFechamentoECF &d) {
             // Both numbers and the service-order class are set, yet only the PV line may appear.
             d.DAV = true;
             d.NUMPV = "0000000012";
             d.NUMDAV = "0000000034";
             d.TipoClassificacao = 4;
         },
         "PV0000000012\r\n", QString()},
        {"service-order DAV",
         [](TDadosFechamentoECF &d) {
             d.DAV = true;
             d.NUMDAV = "0000000034";
             d.TipoClassificacao = 4;
         },
         "DAV-OS No.: 0000000034 \r\n", QString()},
        {"DAV",
         [](TDadosFechamentoECF &d) {
             d.DAV = true;
             d.NUMDAV = "0000000034";
         },
         "DAV0000000034 \r\n", QString()},
        {"document numbers only from a document",
         [](TDadosFechamentoECF &d) { d.NUMPV = "0000000012"; }, QString(), QString()},
        {"notes, blank ones left out",
         [](TDadosFechamentoECF &d) {
             d.NotaManual = "123";
             // Spaces only, so a check for an empty string alone would print a stray NF line.
             d.NotaEletronica = "  ";
         },
         "NF: 123\r\n", QString()},
        {"both notes and the benefit authorisation",
         [](TDadosFechamentoECF &d) {
             d.NotaManual = "123";
             d.NotaEletronica = "456";
             d.AutorizacaoVidaLink = "998877";
         },
         "NF: 123\r\nNF: 456\r\nAutorização No.: 998877\r\n", QString()},
        {"table without conference, after the lines before it",
         [](TDadosFechamentoECF &d) {
             // The note is here only to pin the order: its line comes before the table's.
             d.NotaManual = "123";
             d.IDMesa = 5;
             d.NumeroMesa = "12";
         },
         "NF: 123\r\nConsumo da Mesa 12 – SEM EMISSÃO DE CONFERÊNCIA DE MESA\r\n", QString()},
        {"table with its conference coupon",
         [](TDadosFechamentoECF &d) {
             d.IDMesa = 5;
             d.NumeroMesa = "12";
             // Printed with leading zeros: 7 as 0007 in four digits, 345 as 000345 in six.
             d.CER = 7;
             d.COOConfMesa = 345;
         },
         "ECF: 001 - Conferência de Mesa - CER nº 0007 - COO nº 000345\r\n", QString()},
        {"fuel dispenses",
         [](TDadosFechamentoECF &d) {
             d.Abastecimento = true;
             // The volume is the final reading less the initial one: 1250.25 - 1234.5 = 15,750 and
             // 12.5 - 10 = 2,500. The true flag adds the closing A.
             d.Abastecimentos = {{"01", 1234.5, 1250.25, true}, {"02", 10, 12.5, false}};
         },
         "#CF:B01 EI0001234,500 EF0001250,250 V15,750A\r\n#CF:B02 EI0000010,000 EF0000012,500 V2,500\r\n", QString()},
        {"Minas Gerais",
         [](TDadosFechamentoECF &d) { d.UF = "MG"; }, "MINAS LEGAL: 1122233302032026123\r\n", QString()},
        {"Distrito Federal",
         [](TDadosFechamentoECF &d) {
             d.UF = "DF";
             d.ValorTotal = 200;
             // The line shows the tax as a percentage of the total: 24.68 / 200 * 100 = 12,34.
             d.ValorCargaTrib = 24.68;
         },
         "ESTABELECIMENTO INCLUIDO NO PROGRAMA DE\r\nCONCESSAO DE CREDITOS - LEI Nº 4.159/08\r\n"
         "NOTA LEGAL: ICMS: 12,34\r\n",
         QString()},
        {"Distrito Federal, order of no value",
         [](TDadosFechamentoECF &d) {
             d.UF = "DF";
             // With a tax of 1 over a total of zero there is no percentage to work out, and 0,00
             // is expected.
             d.ValorTotal = 0;
             d.ValorCargaTrib = 1;
         },
         "ESTABELECIMENTO INCLUIDO NO PROGRAMA DE\r\nCONCESSAO DE CREDITOS - LEI Nº 4.159/08\r\n"
         "NOTA LEGAL: ICMS: 0,00\r\n",
         QString()},
        {"Paraiba",
         [](TDadosFechamentoECF &d) {
             d.UF = "PB";
             // Punctuation is dropped from this number and from the company's, leaving digits
             // only.
             d.CNPJCPF = "529.982.247-25";
         },
         "PARAIBA LEGAL - RECEITA CIDADÃ\r\nTORPEDO PREMIADO: 11222333000181 02032026 12399 52998224725\r\n",
         QString()},
        {"plate",
         [](TDadosFechamentoECF &d) {
             d.Placa = "ABC1234";
             d.Odometro = "5678";
         },
         "Placa: ABC1234 - Hodometro: 5678\r\n", QString()},
    };
    for (const Caso &c : casos) {
        // Names the case in a failure, since EXPECT_EQ lets the loop go on to the next ones.
        SCOPED_TRACE(c.nome);
        // A fresh copy, so no case sees the fields another one set.
        TDadosFechamentoECF d = base();
        c.ajusta(d);
        EXPECT_EQ(TextoFechamentoECF(d).toStdString(), (c.antes + tributos() + c.depois + kFim).toStdString());
    }
}
