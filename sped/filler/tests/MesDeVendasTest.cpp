// A month of a store's sales filled from the database: the EFD file and the Sintegra file hold
// one record per document of the month, and their totals are the sums of the month's rows.
#include "data/ClientDataSet.h"
#include "data/Library.h"
#include "data/SqlQuery.h"
#include "platform/CodePage.h"
#include "sped/efd/VURiSPEDFiscal.h"
#include "sped/filler/DmNorvikSintegra.h"
#include "sped/filler/Rotinas_EFD.h"
#include "sped/sintegra/VURiSintegra.h"
#include "testing/EfdChecker.h"
#include "testing/FbTestDatabase.h"
#include "testing/MesDeVendas.h"

#include <QFile>

namespace {

// "1.234,56" or "1234,56" of an EFD field.
double numero(const QString &campo)
{
    // The thousands dots have to go before the comma becomes a dot, or the decimal point would be
    // removed too: "1.234,56" turns into "1234,56" and then 1234.56. An empty field gives 0.
    QString t = campo;
    t.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
    return t.toDouble();
}

// Gives each test a database holding the month's movement of company 1, with the company and
// accountant rows open for the fillers. The helpers read a generated file by record and field, and
// ask the database for the figure it should show.
class MesDeVendas : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the lines below already use its connection.
        DatabaseTest::SetUp();
        // The global company has to be the one the tests' queries name in idempresa = 1.
        gIDEmpresa = 1;
        mesdevendas::empresa(*conn, true);
        mesdevendas::movimento(*conn);
        empresa.setSQL(QStringLiteral("select * from empresa where id = 1"));
        empresa.Open();
        contador.setSQL(QStringLiteral("select * from contador where id = 1"));
        contador.Open();
    }

    // Fills the blocks in the order GeraSPED uses, saves and returns the bytes read back.
    // Component, filler and lists are new in each call, so two calls in one test share the
    // database and the open company and accountant rows, but no records.
    QByteArray geraEfd(int perfil)
    {
        TVURiSPEDFiscal efd;
        // The clock is pinned so that the file does not depend on the day the test runs; the byte
        // comparison of two files needs that.
        efd.setClock([] { return QDate(2016, 4, 10); });
        TSPED_EFD f(efd);
        TCdsInventario inv;
        TCdsUFST ufst;
        const QDate di = mesdevendas::kInicio, df = mesdevendas::kFim;
        f.sNotasEntrada = true;
        // The layout index is given outright, not left to the period. The inventory moment is the
        // last millisecond of 31 March, worked out as in GeraSPED.
        f.DadosBloco_0(inv, ufst, empresa, contador, di, df, "1", false, true, 9, perfil, 0, 0, false,
                       QDateTime(QDate(2016, 4, 1), QTime(0, 0)).addMSecs(-1));
        f.DadosBloco_C(ufst, "10", "1000", "1", di, df, false, false, perfil);
        f.DadosBloco_D();
        f.DadosBloco_E(ufst, di, df, QStringLiteral("046-2"), "1", true, 0);
        f.DadosBloco_G(di, df, "1");
        // Both dates are the last day, as in GeraSPED: the inventory belongs to the end of the
        // range, not to the whole of it.
        f.DadosBloco_H(inv, true, df, df);
        f.DadosBloco_1(di, df);
        efd.setPath(db->dir());
        // A second call writes over the first file, so a test that compares two runs has to keep
        // the returned bytes.
        efd.setArquivo(QStringLiteral("EFD.TXT"));
        efd.setDT_INI(di);
        efd.setDT_FIN(df);
        efd.SaveFileTXT();
        QFile arq(db->dir() + QStringLiteral("/EFD.TXT"));
        EXPECT_TRUE(arq.open(QIODevice::ReadOnly));
        return arq.readAll();
    }

    // One figure of the fixture's rows.
    double valor(const QString &sql)
    {
        // The figure is read from a column called V, so a query passed here has to name its result
        // "as v".
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.FieldByName(QStringLiteral("V")).AsFloat();
    }
    // Counts pass through a double, which holds whole numbers of this size exactly.
    int conta(const QString &sql) { return int(valor(sql)); }

    // The prefix includes both bars, so the code has to fill the first field entirely; the same
    // text further along a line does not match.
    static QStringList registros(const QByteArray &b, const char *reg)
    {
        QStringList r;
        for (const QString &l : CodePage::fromWindows1252(b).split(QStringLiteral("\r\n")))
            if (l.startsWith(QStringLiteral("|%1|").arg(QLatin1String(reg))))
                r << l;
        return r;
    }
    // A line begins with a bar, so part 0 is empty and n is the field's number in the layout, the
    // record code being 1. In "|C460|2D|02|" field 2 is "2D". A field past the end gives an empty
    // string.
    static QString campo(const QString &linha, int n) { return linha.split(QLatin1Char('|')).value(n); }
    // Empty or absent fields add 0, so a record with blank amounts does not disturb the sum.
    static double soma(const QStringList &linhas, int n)
    {
        double t = 0;
        for (const QString &l : linhas)
            t += numero(campo(l, n));
        return t;
    }

    // Opened once in SetUp and handed to the fillers, which take the rows by reference.
    ClientDataSet empresa, contador;
};

// The month's rows the files must report.
const char *kMes = "between '2016-03-01 00:00' and '2016-03-31 23:59:59'";
// The upper limit carries the time 23:59:59, so a sale stamped in the evening of the 31st counts;
// a bare date would stop at its midnight.
QString noMes(const char *coluna) { return QStringLiteral("%1 %2").arg(QLatin1String(coluna), QLatin1String(kMes)); }

// The items of live coupons: both counters above zero, neither the order nor the item cancelled.
// The text starts at "from" and ends in "and", so the caller puts a select before it and a date
// condition after it. It yields a row per item, so coupons have to be counted with distinct.
const QString kCupons = QStringLiteral(
    "from pedido p join pedido_itens i on i.idpedido = p.id where p.coo > 0 and p.ccf > 0 and p.cancelado = 'N' "
    "and p.idempresa = 1 and i.cancelado = 'N' and ");

TEST_F(MesDeVendas, EfdFileHoldsEveryDocumentOfTheMonthOnceWithTheRowsTotals)
{
    // The checker looks at the file as a whole first; the comparisons below then set its records
    // against the rows they came from.
    const QByteArray b = geraEfd(0);
    const auto problemas = EfdChecker::confere(b);
    EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();

    // Invoices: the sales with status 100 and a number, the purchases not cancelled.
    const QString vendas = QStringLiteral("from pedido where status_nfe = '100' and numero_doc is not null and "
                                          "cancelado = 'N' and idempresa = 1 and ") + noMes("data_entrega");
    // Purchases belong to the month by their purchase date, sales by their delivery date.
    const QString compras = QStringLiteral("from compras where cancelado = 'N' and idempresa = 1 and ")
                            + noMes("data_compra");
    const QStringList c100 = registros(b, "C100");
    EXPECT_EQ(c100.size(), conta("select count(*) as v " + vendas) + conta("select count(*) as v " + compras));
    // The fixed number backs the comparison above: had the fixture lost its rows, query and file
    // would both give 0 and still agree.
    EXPECT_EQ(c100.size(), 9);   // 4 NF-e, 2 NFC-e, 3 purchases: the fixture as written
    // Field 12 is the document's total and field 22 its ICMS. Sales and purchases share the
    // record, so both tables enter the expected sum. The tolerance of half a cent absorbs the
    // rounding of added doubles.
    EXPECT_NEAR(soma(c100, 12), valor("select sum(valor_total) as v " + vendas) +
                                    valor("select sum(valor_total) as v " + compras), 0.005);
    EXPECT_NEAR(soma(c100, 22), valor("select sum(valor_icms) as v " + vendas) +
                                    valor("select sum(valor_icms) as v " + compras), 0.005);
    // Items only for the purchases (the own NF-e carry their key), the fuel one with its tank.
    EXPECT_EQ(registros(b, "C170").size(),
              conta("select count(*) as v from compras_itens i join compras c on c.id = i.idcompra where "
                    "c.cancelado = 'N' and " + noMes("c.data_compra")));
    EXPECT_EQ(registros(b, "C171").size(), 1);

    // Fiscal printers: one C400 per printer, one C405 per Z, one C420 per non-zero totaliser.
    const QString zs = QStringLiteral("from registro60m m where m.idempresa = 1 and ") + noMes("m.data_movimento");
    // Distinct serials, because the Z reductions of one printer are grouped under a single C400.
    EXPECT_EQ(registros(b, "C400").size(), conta("select count(distinct seriaecf) as v " + zs));
    const QStringList c405 = registros(b, "C405");
    EXPECT_EQ(c405.size(), conta("select count(*) as v " + zs));
    // One Z a day on ECF001 and one every third day on ECF002: 31 + 10.
    EXPECT_EQ(c405.size(), 41);
    EXPECT_NEAR(soma(c405, 7), valor("select sum(venda_bruta) as v " + zs), 0.005);
    const QStringList c420 = registros(b, "C420");
    const QString totais = QStringLiteral("from registro60a a join registro60m m on m.id = a.id_reg60m where "
                                          "a.totalizador > 0 and m.idempresa = 1 and ") + noMes("m.data_movimento");
    EXPECT_EQ(c420.size(), conta("select count(*) as v " + totais));
    EXPECT_NEAR(soma(c420, 3), valor("select sum(a.totalizador) as v " + totais), 0.005);

    // Every coupon with a live item in C460 and every live item in C470, taxed or not; the
    // cancelled one in C460 by its number and situation 02 only, without items.
    const QString tributados = kCupons + noMes("p.data_entrega");
    // Takes the live coupons only; the cancelled one is compared as a whole line in the loop, so a
    // stray amount or date in it would show.
    QStringList c460;
    for (const QString &l : registros(b, "C460"))
        if (l.startsWith(QLatin1String("|C460|2D|02|")))
            EXPECT_EQ(l, "|C460|2D|02|000000074|||||||");   // COO 74 of ECF001, the 15th
        else
            c460 << l;
    // Shows that the cancelled coupon is there exactly once. The loop alone would pass if it were
    // missing, since its comparison would not run.
    EXPECT_EQ(registros(b, "C460").size(), c460.size() + 1);
    EXPECT_EQ(c460.size(), conta("select count(distinct p.id) as v " + tributados));
    // 31 × 3 on ECF001 and 10 on ECF002.
    EXPECT_EQ(c460.size(), 103);   // three a day on ECF001, one every third day on ECF002
    // The totals come from the orders through a subselect. Summing them over the joined rows would
    // count a coupon with two items twice.
    EXPECT_NEAR(soma(c460, 6),
                valor("select sum(valor_total) as v from pedido where id in (select p.id " + tributados + ")"), 0.005);
    const QStringList c470 = registros(b, "C470");
    EXPECT_EQ(c470.size(), conta("select count(*) as v " + tributados));
    EXPECT_NEAR(soma(c470, 6), valor("select sum(i.valor_total) as v " + tributados), 0.005);
    // C490 sums up the coupons' items, so its ICMS has to match the same item rows that C470 was
    // compared with.
    EXPECT_NEAR(soma(registros(b, "C490"), 7), valor("select sum(i.valor_icms) as v " + tributados), 0.005);

    // Sale notes by hand: one C350 per note.
    const QString notas = QStringLiteral("from registro61 where idempresa = 1 and ") + noMes("data_emissao");
    // A note may take several rows of registro61, so the records are counted by distinct number
    // while the total below adds up the rows.
    EXPECT_EQ(registros(b, "C350").size(), conta("select count(distinct num_ordem) as v " + notas));
    EXPECT_NEAR(soma(registros(b, "C350"), 8), valor("select sum(total) as v " + notas), 0.005);

    // CF-e: one C800 each.
    const QString cfe = QStringLiteral("from pedido where modelo = '59' and cancelado = 'N' and idempresa = 1 and ")
                        + noMes("data_entrega");
    const QStringList c800 = registros(b, "C800");
    EXPECT_EQ(c800.size(), conta("select count(*) as v " + cfe));
    EXPECT_NEAR(soma(c800, 6), valor("select sum(valor_total) as v " + cfe), 0.005);

    // Own ICMS: the invoices' and CF-e items', the taxed coupon items', the hand notes'.
    const double debitos =
        valor("select sum(i.valor_icms) as v from pedido p join pedido_itens i on i.idpedido = p.id where "
              "p.cancelado = 'N' and p.idempresa = 1 and (p.status_nfe = '100' or p.modelo = '59') and "
              "i.cst in ('000', '010', '020', '070') and " + noMes("p.data_entrega"))
        + valor("select sum(i.valor_icms) as v " + tributados) + valor("select sum(valor_icms) as v " + notas);
    // Credits take the items of the live purchases whatever their CST, while the debits above
    // limit invoices and CF-e to four CSTs, leaving out items such as those under 060.
    const double creditos =
        valor("select sum(i.valor_icms) as v from compras c join compras_itens i on i.idcompra = c.id where "
              "c.cancelado = 'N' and c.idempresa = 1 and " + noMes("c.data_compra"));
    const QStringList e110 = registros(b, "E110");
    // Stops the test here when the record is missing, because the lines below index the list.
    ASSERT_EQ(e110.size(), 1);
    // In E110 field 2 holds the debits and field 6 the credits.
    EXPECT_NEAR(numero(campo(e110[0], 2)), debitos, 0.005);
    EXPECT_NEAR(numero(campo(e110[0], 6)), creditos, 0.005);

    // Participants: the NF-e customer and the two suppliers; the inventory of the stock.
    EXPECT_EQ(registros(b, "0150").size(), 3);
    const QStringList h010 = registros(b, "H010");
    // Products with no stock or a negative one are not inventoried, hence the condition on the
    // quantity.
    EXPECT_EQ(h010.size(), conta("select count(*) as v from estoque where idempresa = 1 and quantidade > 0"));
    // Fuel: one 1300 per day with movement (31 sale days, the purchase on the 2nd among them).
    EXPECT_EQ(registros(b, "1300").size(), 31);
}

TEST_F(MesDeVendas, ADatabaseWithoutTheIndexesOfKindAndDateWritesTheSameFile)
{
    // The bytes are kept before the indexes go, because the second run writes to the same path.
    const QByteArray comIndices = geraEfd(0);
    for (const char *i : {"pedido_status_data", "pedido_modelo_data", "pedido_notamanual_data"})
        conn->ExecuteDirect(QStringLiteral("drop index %1").arg(QLatin1String(i)));
    // The second run uses a new filler, which looks the indexes up again instead of remembering
    // the first answer. Equal bytes mean that the query without them returns the same rows in the
    // same order.
    EXPECT_EQ(geraEfd(0), comIndices);
}

TEST_F(MesDeVendas, SintegraFileCarriesTheMonthAtTheLayoutPositions)
{
    TVURiSintegra s;
    s.FileName = db->dir() + QStringLiteral("/SINTEGRA.TXT");
    TDmNorvikSintegra f(s, empresa);
    const QDate di = mesdevendas::kInicio, df = mesdevendas::kFim;
    f.GerarRegistro10(di, df, "3", "3", "1");
    f.GerarRegistro11();
    f.GerarRegistro50(di, df);
    f.GerarRegistro54(di, df);
    f.GerarRegistro60M(di, df, true, true, true);
    f.GerarRegistro61(di, df);
    s.GeraArquivo();
    QFile arq(s.FileName);
    ASSERT_TRUE(arq.open(QIODevice::ReadOnly));
    // The empty parts are skipped because the line break that ends the last record would otherwise
    // add an empty line and fail the length check.
    const QStringList linhas = QString::fromLatin1(arq.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Sintegra lines have a fixed width of 126. The checks by position further down mean something
    // only if this holds.
    for (const QString &l : linhas)
        EXPECT_EQ(l.size(), 126) << l.toStdString();
    // Two-character types are matched at the start of the line. Type 60 has to be asked for with
    // its subtype, as in "60M"; a bare "60" gives an empty list, so subtypes cannot be mixed by
    // mistake.
    const auto tipo = [&](const char *t) {
        QStringList r;
        for (const QString &l : linhas)
            if (l.startsWith(QLatin1String(t)) && (strlen(t) == 3 || !l.startsWith(QStringLiteral("60"))))
                r << l;
        return r;
    };
    // Positions count from 1, as the layout states them: position 3 with size 14 reads the
    // characters at indexes 2 to 15.
    const auto pos = [](const QString &l, int de, int tam) { return l.mid(de - 1, tam); };
    // Amounts are written in cents without a separator, so "0000000010000" adds 100.00.
    const auto centavos = [&](const QStringList &ls, int de, int tam) {
        double t = 0;
        for (const QString &l : ls)
            t += pos(l, de, tam).toLongLong() / 100.0;
        return t;
    };

    // 50: one per NF-e and rate (the taxed item and the one under substitution).
    const QStringList r50 = tipo("50");
    // 4 NF-e with two rates each. The assertion also protects the indexes used below.
    ASSERT_EQ(r50.size(), 8);
    EXPECT_EQ(pos(r50[0], 3, 14), "22222222000191");
    // Text is left-aligned and filled with blanks, numbers are right-aligned and filled with
    // zeros; the widths are part of what is tested.
    EXPECT_EQ(pos(r50[0], 17, 14), "77777777      ");
    EXPECT_EQ(pos(r50[0], 31, 8), "20160304");
    EXPECT_EQ(pos(r50[0], 39, 2), "RJ");
    EXPECT_EQ(pos(r50[0], 41, 2), "55");
    EXPECT_EQ(pos(r50[0], 43, 3), "1  ");
    EXPECT_EQ(pos(r50[0], 46, 6), "001001");
    EXPECT_EQ(pos(r50[0], 52, 4), "5102");
    EXPECT_EQ(pos(r50[0], 56, 1), "P");
    EXPECT_EQ(pos(r50[0], 57, 13), "0000000010000");   // 100,00
    EXPECT_EQ(pos(r50[0], 70, 13), "0000000010000");
    EXPECT_EQ(pos(r50[0], 83, 13), "0000000001800");   // 18,00
    EXPECT_EQ(pos(r50[0], 96, 13), "0000000000000");
    EXPECT_EQ(pos(r50[0], 109, 13), "0000000000000");
    EXPECT_EQ(pos(r50[0], 122, 4), "1800");
    EXPECT_EQ(pos(r50[0], 126, 1), "N");
    // The second line belongs to the same first invoice: its item under substitution, 30,00 at
    // rate zero, apart from the 100,00 taxed at 18 %.
    EXPECT_EQ(pos(r50[1], 52, 4), "5405");
    EXPECT_EQ(pos(r50[1], 57, 13), "0000000003000");
    EXPECT_EQ(pos(r50[1], 109, 13), "0000000003000");   // no base, not exempt: "outras"
    EXPECT_EQ(pos(r50[1], 122, 4), "0000");
    // Each of the four invoices is worth 100,00 + 30,00, so the type adds up to 520,00.
    EXPECT_NEAR(centavos(r50, 57, 13), 4 * 130, 0.001);

    // 54: one per item of those invoices.
    const QStringList r54 = tipo("54");
    // 4 invoices with two items each.
    ASSERT_EQ(r54.size(), 8);
    EXPECT_EQ(pos(r54[0], 3, 14), "22222222000191");
    EXPECT_EQ(pos(r54[0], 17, 2), "55");
    EXPECT_EQ(pos(r54[0], 19, 3), "1  ");
    EXPECT_EQ(pos(r54[0], 22, 6), "001001");
    EXPECT_EQ(pos(r54[0], 28, 4), "5102");
    EXPECT_EQ(pos(r54[0], 32, 3), "000");
    EXPECT_EQ(pos(r54[0], 35, 3), "001");
    EXPECT_EQ(pos(r54[0], 38, 14), "1             ");
    // Quantities have three decimals and values two: 20000 reads as 20 units, and the 10000 that
    // follows as 100,00.
    EXPECT_EQ(pos(r54[0], 52, 11), "00000020000");    // 20,000
    EXPECT_EQ(pos(r54[0], 63, 12), "000000010000");
    EXPECT_EQ(pos(r54[0], 75, 12), "000000000000");
    EXPECT_EQ(pos(r54[0], 87, 12), "000000010000");
    EXPECT_EQ(pos(r54[0], 99, 12), "000000000000");
    EXPECT_EQ(pos(r54[0], 111, 12), "000000000000");
    EXPECT_EQ(pos(r54[0], 123, 4), "1800");
    // The second item of the same invoice: number 002, product 5, with the CST of substitution.
    EXPECT_EQ(pos(r54[1], 32, 3), "060");
    EXPECT_EQ(pos(r54[1], 35, 3), "002");
    EXPECT_EQ(pos(r54[1], 38, 14), "5             ");

    // 60M: one per Z, by day and then counter; on the 3rd the second printer's first Z comes first.
    const QStringList m = tipo("60M");
    ASSERT_EQ(m.size(), conta("select count(*) as v from registro60m where idempresa = 1 and "
                              + noMes("data_movimento")));
    EXPECT_EQ(pos(m[0], 4, 8), "20160301");
    EXPECT_EQ(pos(m[0], 12, 20), "ECF001              ");
    EXPECT_EQ(pos(m[0], 32, 3), "001");
    EXPECT_EQ(pos(m[0], 35, 2), "2D");
    // First and last coupon number of the day, 1 to 5, followed by the number of the Z itself.
    EXPECT_EQ(pos(m[0], 37, 6), "000001");
    EXPECT_EQ(pos(m[0], 43, 6), "000005");
    EXPECT_EQ(pos(m[0], 49, 6), "000001");
    EXPECT_EQ(pos(m[0], 55, 3), "001");
    // The day's gross sale, 78,00, and the printer's running total after it, 1.078,00.
    EXPECT_EQ(pos(m[0], 58, 16), "0000000000007800");
    EXPECT_EQ(pos(m[0], 74, 16), "0000000000107800");
    // Index 2 is the first line of the 3rd, because the first two days have a single Z each.
    // ECF002 is at Z 1 and ECF001 at Z 3, so the lower counter comes first although its serial
    // sorts later.
    EXPECT_EQ(pos(m[2], 4, 8), "20160303");
    EXPECT_EQ(pos(m[2], 12, 6), "ECF002");
    EXPECT_EQ(pos(m[2], 32, 3), "002");
    EXPECT_EQ(pos(m[2], 49, 6), "000001");
    EXPECT_EQ(pos(m[3], 4, 8), "20160303");
    EXPECT_EQ(pos(m[3], 12, 6), "ECF001");
    EXPECT_EQ(pos(m[3], 49, 6), "000003");
    EXPECT_NEAR(centavos(m, 58, 16),
                valor("select sum(venda_bruta) as v from registro60m where idempresa = 1 and "
                      + noMes("data_movimento")), 0.001);

    // 60A: every totaliser of every Z.
    const QStringList a = tipo("60A");
    // Four totalisers a day on ECF001 and one for each of the ten Z of ECF002: 134.
    EXPECT_EQ(a.size(), 31 * 4 + 10);
    EXPECT_EQ(pos(a[0], 4, 8), "20160301");
    EXPECT_EQ(pos(a[0], 12, 20), "ECF001              ");
    EXPECT_EQ(pos(a[0], 32, 4), "1800");
    EXPECT_EQ(pos(a[0], 36, 12), "000000001000");
    // An exempt totaliser carries a letter filled with blanks where a taxed one carries its rate,
    // as "1800" for 18 %.
    EXPECT_EQ(pos(a[2], 32, 4), "I   ");
    EXPECT_EQ(pos(a[2], 36, 12), "000000002000");
    EXPECT_NEAR(centavos(a, 36, 12), valor("select sum(a.totalizador) as v from registro60a a join registro60m m "
                                           "on m.id = a.id_reg60m where " + noMes("m.data_movimento")), 0.001);

    // 60D: per printer, day and product; 60I: per coupon item; 60R: per printer, product and rate.
    const QString itens = kCupons + noMes("p.data_entrega");
    const QStringList d = tipo("60D");
    // Four products a day on ECF001 and one on each of the ten days of ECF002.
    EXPECT_EQ(d.size(), 31 * 4 + 10);
    EXPECT_EQ(pos(d[0], 4, 8), "20160301");
    EXPECT_EQ(pos(d[0], 12, 20), "ECF001              ");
    EXPECT_EQ(pos(d[0], 32, 14), "1             ");
    EXPECT_EQ(pos(d[0], 46, 13), "0000000002000");      // 2,000
    EXPECT_EQ(pos(d[0], 59, 16), "0000000000001000");
    EXPECT_EQ(pos(d[0], 75, 16), "0000000000001000");
    EXPECT_EQ(pos(d[0], 91, 4), "1800");
    // 18 % of the base of 10,00 gives 1,80.
    EXPECT_EQ(pos(d[0], 95, 13), "0000000000180");
    EXPECT_EQ(pos(d[3], 32, 14), "4             ");    // the fuel: substitution, no base
    EXPECT_EQ(pos(d[3], 75, 16), "0000000000000000");
    EXPECT_EQ(pos(d[3], 91, 4), "F   ");
    EXPECT_NEAR(centavos(d, 59, 16), valor("select sum(i.valor_total) as v " + itens), 0.001);
    const QStringList i = tipo("60I");
    // Nothing is grouped here: each live coupon item has a line, so the count is that of the item
    // rows.
    EXPECT_EQ(i.size(), conta("select count(*) as v " + itens));
    EXPECT_EQ(pos(i[1], 4, 8), "20160301");
    EXPECT_EQ(pos(i[1], 32, 2), "2D");
    // Index 1 is already the second coupon, the first having a single item. Its two items are
    // numbered from 001 again, and index 2 is its second item, an exempt one.
    EXPECT_EQ(pos(i[1], 34, 6), "000002");
    EXPECT_EQ(pos(i[1], 40, 3), "001");
    EXPECT_EQ(pos(i[1], 43, 14), "2             ");
    EXPECT_EQ(pos(i[1], 57, 13), "0000000001000");
    EXPECT_EQ(pos(i[1], 70, 13), "0000000000800");
    EXPECT_EQ(pos(i[1], 95, 4), "0700");
    // 7 % of 8,00 gives 0,56.
    EXPECT_EQ(pos(i[1], 99, 12), "000000000056");
    EXPECT_EQ(pos(i[2], 34, 6), "000002");
    EXPECT_EQ(pos(i[2], 40, 3), "002");
    EXPECT_EQ(pos(i[2], 95, 4), "I   ");
    const QStringList r = tipo("60R");
    ASSERT_EQ(r.size(), 5);
    // The period is month and year, "032016", unlike the year-first dates of the other lines.
    EXPECT_EQ(pos(r[0], 4, 6), "032016");
    EXPECT_EQ(pos(r[0], 10, 14), "1             ");
    EXPECT_EQ(pos(r[0], 24, 13), "0000000062000");     // 31 × 2
    EXPECT_EQ(pos(r[0], 37, 16), "0000000000031000");  // 31 × 10,00
    EXPECT_EQ(pos(r[0], 69, 4), "1800");
    EXPECT_NEAR(centavos(r, 37, 16), valor("select sum(i.valor_total) as v " + itens), 0.001);

    // 61: the hand notes by day, model, series and rate.
    const QStringList r61 = tipo("61");
    // Notes 1 and 2 share day, model, series and rate and so make a single line; note 3 has its
    // own.
    ASSERT_EQ(r61.size(), 2);
    // A hand note names no buyer, so the 28 positions of the buyer's registrations stay blank.
    EXPECT_EQ(pos(r61[0], 3, 28), QString(28, QLatin1Char(' ')));
    EXPECT_EQ(pos(r61[0], 31, 8), "20160314");
    EXPECT_EQ(pos(r61[0], 39, 2), "02");
    EXPECT_EQ(pos(r61[0], 41, 3), "D  ");
    EXPECT_EQ(pos(r61[0], 44, 2), "  ");
    // Two fields bound the group, its first and last note number: 1 to 2 here, with their amounts
    // summed in the same line.
    EXPECT_EQ(pos(r61[0], 46, 6), "000001");
    EXPECT_EQ(pos(r61[0], 52, 6), "000002");
    EXPECT_EQ(pos(r61[0], 58, 13), "0000000001000");
    EXPECT_EQ(pos(r61[0], 71, 13), "0000000001000");
    EXPECT_EQ(pos(r61[0], 84, 12), "000000000180");
    EXPECT_EQ(pos(r61[0], 122, 4), "1800");
    EXPECT_EQ(pos(r61[1], 46, 6), "000003");
    EXPECT_NEAR(centavos(r61, 58, 13), valor("select sum(total) as v from registro61 where idempresa = 1 and "
                                             + noMes("data_emissao")), 0.001);

    // 75: each product of 54 and 60D once, in code order.
    const QStringList r75 = tipo("75");
    ASSERT_EQ(r75.size(), 5);
    // The validity of a product record is the period asked for, first to last day.
    EXPECT_EQ(pos(r75[0], 3, 8), "20160301");
    EXPECT_EQ(pos(r75[0], 11, 8), "20160331");
    EXPECT_EQ(pos(r75[0], 19, 14), "1             ");
    EXPECT_EQ(pos(r75[0], 41, 53).trimmed(), "ARROZ");
    EXPECT_EQ(pos(r75[0], 94, 6), "UN    ");
    EXPECT_EQ(pos(r75[0], 105, 4), "1800");
    // The first line holds code 1 and the fifth code 5, which shows the order and that a product
    // sold on many days is not repeated.
    EXPECT_EQ(pos(r75[4], 19, 14), "5             ");
}

} // namespace
