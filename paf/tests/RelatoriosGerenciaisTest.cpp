/*
 * Checks the text of the management reports and the way they are printed on two kinds of printer.
 * For the receipt printer a report is one list of chunks handed to a callback. For the fiscal
 * printer it is an open call, one call per line and a close call on an interface. The fake below
 * answers those calls and logs them in order, so a test can compare the returned result with the
 * exact sequence the printer saw. The linked receipt is a third path, which falls back to the
 * default report when it cannot be opened.
 */
#include "paf/RelatoriosGerenciais.h"
#include "platform/Exception.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace RelatoriosGerenciais;

namespace {
// Records what the fiscal printer's management-report wrappers receive.
struct EcfFalso : RelatorioGerencialECF {
    // The calls are logged before these answers are returned, so a refused open or close still
    // shows in the log.
    bool abre = true, fecha = true;
    bool vinculadoFalha = false;
    QString recusaLinha;   // a line the printer refuses (none when empty)
    // Without the isEmpty test a blank report line would equal the empty default and be refused;
    // MesasTransferidas sends such a line.
    bool aceita(const QString &l) const { return recusaLinha.isEmpty() || l != recusaLinha; }
    QStringList log;
    bool Abre_RelatorioGerencial(int Indice) override
    {
        log << QStringLiteral("ABRE %1").arg(Indice);
        return abre;
    }
    bool ImprimeRelatorioGerencial(const QString &pTexto) override
    {
        log << pTexto;
        return aceita(pTexto);
    }
    bool FechaRelatorioGerencial(int pTipoDoc) override
    {
        log << QStringLiteral("FECHA %1").arg(pTipoDoc);
        return fecha;
    }
    // The amount is left out of the log, so no test here checks the value given to the linked
    // receipt.
    bool AbreCupomVinculado(const QString &pCOO, const QString &pFormaPag, double) override
    {
        log << QStringLiteral("VINCULADO %1 %2").arg(pCOO, pFormaPag);
        return !vinculadoFalha;
    }
    bool ImprimeLinhaVinculado(const QString &pTexto) override
    {
        log << QStringLiteral("LINHA VINCULADO ") + pTexto;
        return aceita(pTexto);
    }
    bool FechaCupomVinculado() override
    {
        log << QStringLiteral("FECHA VINCULADO");
        return fecha;
    }
};
const QString B44(44, QLatin1Char(' '));
} // namespace

TEST(RelatoriosGerenciais, TitlesAndBlankLinesAre44Wide)
{
    const QDate d(2024, 3, 5);
    const QList<QStringList> textos = {linhasSangriaECF("001", "JOAO", d, 1), linhasVendaPrazoECF("X", d, 1)};
    for (const QStringList &t : textos) {
        SCOPED_TRACE(t.first().toStdString());
        EXPECT_EQ(t.first().size(), 44);
        for (const QString &l : t) {
            if (l.trimmed().isEmpty()) {
                EXPECT_EQ(l.size(), 44);
            }
        }
    }
    // Exactly 44 and not 46: the first chunk is the title alone, without CR LF.
    EXPECT_EQ(chunksSuprimentoNFCe("001", "J", d, 1).first().size(), 44);
}

TEST(RelatoriosGerenciais, WithdrawalOnReceiptPrinterIsSentChunkByChunk)
{
    QStringList enviado;
    // The callback replaces the list instead of appending, so the comparison passes only if one
    // call delivers the whole report. 1234.5 comes out as "1234,50": decimal comma, two places, no
    // thousands separator.
    EmiteGerencialSangriaNFCe([&](const QStringList &c) { enviado = c; }, "001", "MARIA", QDate(2024, 3, 5), 1234.5);
    const QStringList esperado = {
        "              SANGRIA DE CAIXA              ", B44 + "\r\n", "CAIXA: 001\r\n", "OPERADOR: MARIA\r\n",
        "DATA: 05/03/2024\r\n", "VALOR: 1234,50\r\n", B44 + "\r\n", B44 + "\r\n"};
    EXPECT_EQ(enviado, esperado);

    EmiteGerencialSSuprimentoNFCe([&](const QStringList &c) { enviado = c; }, "002", "ANA", QDate(2024, 12, 31), 0.1);
    // Not centred like the other title: 11 blanks, 19 characters of text and 14 blanks still add
    // up to 44.
    EXPECT_EQ(enviado.first(), "           SUPRIMENTO DE CAIXA              ");
    EXPECT_EQ(enviado.at(5), "VALOR: 0,10\r\n");
}

TEST(RelatoriosGerenciais, ReceiptPrinterFailureReachesTheCaller)
{
    auto falha = [](const QStringList &) { throw std::runtime_error("offline"); };
    EXPECT_THROW(EmiteGerencialSangriaNFCe(falha, "001", "A", QDate::currentDate(), 1), std::runtime_error);
    // The pharmacy-benefit courtesy copy does not undo the sale, and says it did not print.
    ScriptedDialogs dlg;
    auto offline = [](const QStringList &) { throw EInOutError("impressora desligada"); };
    EXPECT_NO_THROW(EmiteGerencialVidaLinkNFCe(offline, "texto"));
    // The box is a fixed sentence followed by the exception's own text.
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"O comprovante do benefício não foi impresso: impressora desligada"});
    // Anything outside the program's errors is no printer fault: it is not swallowed.
    EXPECT_THROW(EmiteGerencialVidaLinkNFCe(falha, "texto"), std::runtime_error);
}

TEST(RelatoriosGerenciais, CreditSaleCutsTheCustomerTo33)
{
    const QString cliente = QString(40, QLatin1Char('C'));
    const QStringList l = linhasVendaPrazoECF(cliente, QDate(2024, 1, 2), 10);
    // The label takes 9 characters, so with 33 of the name the line is 42 long and stays within
    // the 44 columns.
    EXPECT_EQ(l.at(3), "CLIENTE: " + QString(33, QLatin1Char('C')));
    EXPECT_EQ(l.at(2), "VALOR DO COMPRA: 10,00");
    const QStringList c = chunksVendaPrazoNFCe(cliente, QDate(2024, 1, 2), 10);
    EXPECT_EQ(c.first(), l.first());   // the title carries no line end
    EXPECT_EQ(c.size(), l.size());
    EXPECT_EQ(c.last(), B44 + "\r\n");
}

TEST(RelatoriosGerenciais, FiscalPrinterFrame)
{
    EcfFalso ecf;
    EXPECT_TRUE(EmiteGerencialSangria(ecf, 3, "001", "JOAO", QDate(2024, 3, 5), 50));
    // Opening, seven report lines and closing. The opening takes index 0, so the date at index 5
    // is the fifth line of the report.
    ASSERT_EQ(ecf.log.size(), 9);
    EXPECT_EQ(ecf.log.first(), "ABRE 3");
    EXPECT_EQ(ecf.log.at(5), "DATA: 05/03/2024");
    EXPECT_EQ(ecf.log.last(), "FECHA 0");

    EcfFalso fechado;
    fechado.abre = false;
    EXPECT_FALSE(ImprimirFechamentoCaixa(fechado, 1, "A", "B", 10));
    // After a refused opening neither a line nor a close may follow.
    EXPECT_EQ(fechado.log, QStringList{"ABRE 1"});

    const QStringList f = linhasFechamentoCaixa("ANA", "JOAO", 600, QDateTime(QDate(2024, 3, 5), QTime(9, 8, 7)));
    EXPECT_EQ(f, (QStringList{"Relatorio de fechamento de caixa", "Data Fechamento: 05/03/2024",
                              "Hora Fechamento: 09:08:07", "Operador Atual: ANA", "Caixa aberto para: JOAO",
                              "Valor informado na sangria: 600,00"}));
}

TEST(RelatoriosGerenciais, AReportThatFailsHalfWayStopsThereAndIsClosedAllTheSame)
{
    const QStringList linhas{"A", "B", "C"};
    // Each row gives the printer's answers, the expected result and the full call log. Refusing
    // "B" means "C" is not sent but the close still is; a failed close alone turns the result to
    // false although the three lines were printed.
    const struct
    {
        const char *nome;
        bool abre, fecha;
        const char *recusa;
        bool resultado;
        QStringList log;
    } casos[] = {
        {"printed", true, true, "", true, {"ABRE 5", "A", "B", "C", "FECHA 1"}},
        {"not opened", false, true, "", false, {"ABRE 5"}},
        {"a line refused", true, true, "B", false, {"ABRE 5", "A", "B", "FECHA 1"}},
        {"not closed", true, false, "", false, {"ABRE 5", "A", "B", "C", "FECHA 1"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        EcfFalso ecf;
        ecf.abre = c.abre;
        ecf.fecha = c.fecha;
        ecf.recusaLinha = QString::fromLatin1(c.recusa);
        EXPECT_EQ(imprimeGerencial(ecf, 5, linhas, 1), c.resultado);
        EXPECT_EQ(ecf.log, c.log);
    }
}

TEST(RelatoriosGerenciais, PharmacyBenefitGoesOnALinkedReceiptOrTheDefaultReport)
{
    // The coupon was paid with the agreement: the text goes on its linked receipt.
    EcfFalso ecf;
    EXPECT_TRUE(EmiteGerencialVidaLink(ecf, "linha1\r\nlinha2", "000123", "CONVENIO", 5));
    // The text goes over in a single call with its line break inside; it is not split into lines.
    EXPECT_EQ(ecf.log, (QStringList{"VINCULADO 000123 CONVENIO", "LINHA VINCULADO linha1\r\nlinha2", "FECHA VINCULADO"}));

    // The printer refused it: the default management report instead.
    EcfFalso semVinculo;
    semVinculo.vinculadoFalha = true;
    EXPECT_TRUE(EmiteGerencialVidaLink(semVinculo, "linha1\r\nlinha2", "000123", "CONVENIO", 5));
    // The fallback opens report 0 and closes with document type 0.
    EXPECT_EQ(semVinculo.log, (QStringList{"VINCULADO 000123 CONVENIO", "ABRE 0", "linha1\r\nlinha2", "FECHA 0"}));

    // A text the linked receipt did not take is not printed: the receipt is closed and false told.
    EcfFalso recusa;
    recusa.recusaLinha = "texto";
    EXPECT_FALSE(EmiteGerencialVidaLink(recusa, "texto", "000123", "CONVENIO", 5));
    // Once the linked receipt is open a refusal does not lead to the default report: nothing is
    // logged after this close.
    EXPECT_EQ(recusa.log.last(), "FECHA VINCULADO");
}

TEST(RelatoriosGerenciais, TableTransfers)
{
    EcfFalso ecf;
    // An empty list returns false before the printer is touched.
    EXPECT_FALSE(MesasTransferidas(ecf, 4, {}));
    EXPECT_TRUE(ecf.log.isEmpty());

    ItemMesaTransferida i{" 12 ", "7 ", QString(30, QLatin1Char('D')), 1.5, 20};
    EXPECT_TRUE(MesasTransferidas(ecf, 4, {i}));
    EXPECT_EQ(ecf.log.at(0), "ABRE 4");
    EXPECT_EQ(ecf.log.at(1), "TRANSFERENCIAS ENTRE MESAS");
    EXPECT_EQ(ecf.log.at(2), "");
    // Table numbers are trimmed, the 30-letter product is cut to 22, the quantity has three
    // decimals and the value two.
    EXPECT_EQ(ecf.log.at(3), "Orig.: 12 Dest.: 7 Prod.: " + QString(22, QLatin1Char('D')) + " Qtde: 1,500 Valor: 20,00");
}
