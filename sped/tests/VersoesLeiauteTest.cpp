// The layout version by the period's last day and the records each version asks, from the
// external table of layout versions and the practical guides compared record by record: block B
// from 013, C170 field 38 from 013, the 1010 indicators of 013 and 014, 1601 in place of 1600 from
// 016, no denied or voided NF-e and no C800 buyer from 017, 1310 CAP_TANQUE in 020.
#include "EfdFixtures.h"

namespace {

// Counts the fields of a record, its name included. A line has a delimiter at both ends, so n
// fields need n + 1 bars: "|B001|1|" has three bars and two fields.
int campos(const QString &linha)
{
    return int(linha.count(QLatin1Char('|'))) - 1;
}

TEST(VersaoDoPeriodo, TheVersionValidOnThePeriodsLastDay)
{
    // The version does not always change in January: the period ending on 30 June 2012 gives 005
    // and the one ending on 31 July 2012 gives 006.
    const struct
    {
        QDate fim;
        const char *codVer;
    } casos[] = {
        {QDate(2009, 1, 31), "002"},   {QDate(2011, 12, 31), "004"}, {QDate(2012, 6, 30), "005"},
        {QDate(2012, 7, 31), "006"},   {QDate(2016, 12, 31), "010"}, {QDate(2017, 1, 31), "011"},
        {QDate(2017, 12, 31), "011"},  {QDate(2018, 1, 31), "012"},  {QDate(2019, 3, 31), "013"},
        {QDate(2020, 1, 31), "014"},   {QDate(2021, 1, 31), "015"},  {QDate(2022, 1, 31), "016"},
        {QDate(2023, 1, 31), "017"},   {QDate(2024, 2, 29), "018"},  {QDate(2025, 12, 31), "019"},
        {QDate(2026, 1, 31), "020"},   {QDate(2026, 12, 31), "020"},
    };
    for (const auto &c : casos) {
        const int v = EfdVersoes::versaoDoPeriodo(c.fim);
        // Stops the test here, because v is cast to the version enum next and -1 stands for no
        // version.
        ASSERT_GE(v, 0) << c.fim.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(CodVerToStr(TVURiCodVer(v)), QString::fromLatin1(c.codVer)) << c.fim.toString(Qt::ISODate).toStdString();
    }
    // No published version covers these days.
    EXPECT_EQ(EfdVersoes::versaoDoPeriodo(QDate(2008, 12, 31)), -1);
    EXPECT_EQ(EfdVersoes::versaoDoPeriodo(QDate(2027, 1, 31)), -1);
    // A null date counts as a day without a version and must not fall to the first or last one.
    EXPECT_EQ(EfdVersoes::versaoDoPeriodo(QDate()), -1);
}

// Fills one file with data for each difference between versions, so that the same input can be
// saved under several years and only the layout changes the result.
class Leiaute : public EfdTeste
{
protected:
    // One purchase invoice with an item, a denied and a voided NF-e, a CF-e with its buyer, the
    // indicators of block 1, a tank of fuel and the card totals in the form of the period.
    void preenche(int ano)
    {
        // The period goes in first, since the choice of card record at the end of this method
        // reads the version from record 0000.
        periodo(ano, 3);
        entidadeValida();
        complementoValido();
        TBloco_C &c = efd.Bloco_C();
        c.RegistroC001New().IND_MOV = imComDados;
        TRegistroC100 &nf = c.RegistroC100New();
        nf.IND_OPER = tpEntradaAquisicao;
        nf.IND_EMIT = edTerceiros;
        nf.COD_MOD = QStringLiteral("55");
        nf.SER = QStringLiteral("1");
        nf.NUM_DOC = QStringLiteral("10");
        nf.CHV_NFE = QStringLiteral("35180311222333000181550010000000101000000107");
        nf.DT_DOC = nf.DT_E_S = QDate(ano, 3, 5);
        // The New calls take no parent, so the order of creation matters: the item is made while
        // its own C100 is the latest one, before the loop below adds more. The same goes for C850
        // after C800 and 1310 after 1300.
        TRegistroC170 &item = c.RegistroC170New();
        item.NUM_ITEM = QStringLiteral("1");
        item.COD_ITEM = QStringLiteral("1");
        item.QTD = 1;
        item.UNID = QStringLiteral("UN");
        item.VL_ITEM = M("10.00");
        item.CST_ICMS = QStringLiteral("000");
        item.CFOP = QStringLiteral("1102");
        // Both documents are added for every year, although they are expected in the file only up
        // to 2022; leaving them out from 2023 is the writer's work. Only the denied one carries an
        // access key.
        for (TVURiCodSit sit : {sdDoctoDenegado, sdDoctoNumInutilizada}) {
            TRegistroC100 &d = c.RegistroC100New();
            d.IND_OPER = tpSaidaPrestacao;
            d.COD_MOD = QStringLiteral("65");
            d.COD_SIT = sit;
            d.SER = QStringLiteral("1");
            d.NUM_DOC = sit == sdDoctoDenegado ? QStringLiteral("7") : QStringLiteral("8");
            if (sit == sdDoctoDenegado)
                d.CHV_NFE = QStringLiteral("35180311222333000181650010000000071000000075");
        }
        TRegistroC800 &cfe = c.RegistroC800New();
        cfe.COD_MOD = QStringLiteral("59");
        cfe.NUM_CFE = QStringLiteral("000101");
        cfe.DT_DOC = QDate(ano, 3, 6);
        cfe.VL_CFE = cfe.VL_MERC = M("20.00");
        // Set for every year as well: the test expects it in the line up to 2022 and an empty
        // field from 2023.
        cfe.CNPJ_CPF = QStringLiteral("12345678909");
        cfe.NR_SAT = QStringLiteral("900004019");
        cfe.CHV_CFE = QStringLiteral("35180311222333000181599000040190001010007074");
        TRegistroC850 &a = c.RegistroC850New();
        a.CST_ICMS = QStringLiteral("000");
        a.CFOP = QStringLiteral("5102");
        a.VL_OPR = M("20.00");

        TBloco_1 &b1 = efd.Bloco_1();
        b1.Registro1001New().IND_MOV = imComDados;
        TRegistro1010 &ind = b1.Registro1010New();
        ind.IND_EXP = ind.IND_CCRF = ind.IND_COMB = ind.IND_USINA = ind.IND_VA = ind.IND_EE = ind.IND_CART =
            ind.IND_FORM = ind.IND_AER = QStringLiteral("N");
        // Overrides the "N" of the chain above, because the fuel records 1300 and 1310 follow.
        ind.IND_COMB = QStringLiteral("S");
        TRegistro1300 &comb = b1.Registro1300New();
        comb.COD_ITEM = QStringLiteral("1");
        comb.DT_FECH = QDate(ano, 3, 6);
        TRegistro1310 &tanque = b1.Registro1310New();
        tanque.NUM_TANQUE = QStringLiteral("1");
        // Given in every year but expected only under version 020, where it becomes field 11 of
        // the record.
        tanque.CAP_TANQUE = 15000;
        // Only the form that the version accepts is created; the other one would add an error to
        // the save, which has a test of its own.
        if (EfdVersoes::registro1601(efd.Bloco_0().Registro0000().COD_VER)) {
            TRegistro1601 &t = b1.Registro1601New();
            t.COD_PART_IP = QStringLiteral("F00001");
            t.TOT_VS = M("35.00");
        } else {
            TRegistro1600 &t = b1.Registro1600New();
            t.COD_PART = QStringLiteral("F00001");
            t.TOT_CREDITO = M("35.00");
        }
    }
};

TEST_F(Leiaute, EachVersionWritesTheRecordsOfItsGuide)
{
    // Each row holds what one version must write. The field totals include the record name, so
    // C170 going from 37 to 38 in 2019 means one new field at its end.
    const struct
    {
        int ano;
        const char *codVer;
        bool blocoB;
        int camposC170, campos1010, campos1310;
        bool denegadas, comprador;
        const char *cartoes;
    } casos[] = {
        {2017, "011", false, 37, 10, 10, true, true, "1600"},
        {2018, "012", false, 37, 10, 10, true, true, "1600"},
        {2019, "013", true, 38, 13, 10, true, true, "1600"},
        {2020, "014", true, 38, 14, 10, true, true, "1600"},
        {2021, "015", true, 38, 14, 10, true, true, "1600"},
        {2022, "016", true, 38, 14, 10, true, true, "1601"},
        {2023, "017", true, 38, 14, 10, false, false, "1601"},
        {2025, "019", true, 38, 14, 10, false, false, "1601"},
        {2026, "020", true, 38, 14, 11, false, false, "1601"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.ano);
        // The same efd object is filled again in each pass, so the counts of exactly one further
        // down also show that nothing of the previous year is left in it.
        preenche(c.ano);
        efd.SaveFileTXT();
        const QStringList l = linhas();
        // Must stop the test on an empty list, since first() needs at least one line.
        ASSERT_FALSE(l.isEmpty());
        // A line starts with the delimiter, so section 0 is empty, section 1 is the record name
        // and section 2 the version.
        EXPECT_EQ(l.first().section('|', 2, 2), QString::fromLatin1(c.codVer));
        // Block B sits between blocks 0 and C, without data outside the Distrito Federal.
        const int c001 = int(l.indexOf(QStringLiteral("|C001|0|")));
        if (c.blocoB) {
            // Takes the two lines just before C001. The total of 2 in B990 counts B001 and B990
            // itself. Both records must also be listed in the 9900 totals.
            EXPECT_EQ(l.mid(c001 - 2, 2), (QStringList{"|B001|1|", "|B990|2|"}));
            EXPECT_TRUE(l.contains("|9900|B001|1|") && l.contains("|9900|B990|1|"));
        } else {
            EXPECT_TRUE(linhasDe("|B").isEmpty());
            // Without block B the line before C001 is the closing record of block 0.
            EXPECT_TRUE(l.value(c001 - 1).startsWith("|0990|"));
        }
        ASSERT_EQ(linhasDe("|C170|").size(), 1);
        EXPECT_EQ(campos(linhasDe("|C170|").first()), c.camposC170);
        // Field 38 was never filled, yet it is written as 0,00 and not left empty; the empty field
        // before it is the 37th.
        if (c.camposC170 == 38)
            EXPECT_TRUE(linhasDe("|C170|").first().endsWith("||0,00|"));
        // The denied (04) and voided (05) documents, written only up to 2022.
        QStringList situacoes;
        for (const QString &x : linhasDe("|C100|"))
            situacoes << x.section('|', 6, 6);
        // The list keeps the order of creation, with the ordinary invoice first.
        EXPECT_EQ(situacoes, c.denegadas ? QStringList({"00", "04", "05"}) : QStringList({"00"}));
        ASSERT_EQ(linhasDe("|C800|").size(), 1);
        EXPECT_EQ(linhasDe("|C800|").first().section('|', 9, 9), c.comprador ? "12345678909" : "");
        // The number of fields is the same in all versions: without a buyer the field is emptied,
        // not removed, so the later ones keep their place.
        EXPECT_EQ(campos(linhasDe("|C800|").first()), 17);
        ASSERT_EQ(linhasDe("|1010|").size(), 1);
        EXPECT_EQ(campos(linhasDe("|1010|").first()), c.campos1010);
        // The indicators after the tenth field are not set by preenche, so these endings show that
        // unset ones are written as "N": three in the 13-field form, four in the 14-field form.
        if (c.campos1010 > 10)
            EXPECT_TRUE(linhasDe("|1010|").first().endsWith(c.campos1010 == 14 ? "|N|N|N|N|" : "|N|N|N|"));
        ASSERT_EQ(linhasDe("|1310|").size(), 1);
        EXPECT_EQ(campos(linhasDe("|1310|").first()), c.campos1310);
        if (c.campos1310 == 11)
            EXPECT_TRUE(linhasDe("|1310|").first().endsWith("|15000|"));
        // Together with the next check this shows that exactly one card record is written and that
        // it is of the form due in that year.
        EXPECT_EQ(linhasDe("|1600|").size() + linhasDe("|1601|").size(), 1);
        EXPECT_EQ(linhasDe(QStringLiteral("|%1|").arg(QLatin1String(c.cartoes))).size(), 1);
        if (QLatin1String(c.cartoes) == QLatin1String("1601"))
            EXPECT_EQ(linhasDe("|1601|").first(), "|1601|F00001||35,00|0,00|0,00|");
        confereEstrutura();
    }
}

// A card total of the wrong form for the version is named and not written.
TEST_F(Leiaute, CardTotalsOfTheOtherFormAreRefusedByTheirCheck)
{
    // The data for 2022 already hold a valid 1601; the 1600 added next is the wrong form for the
    // period.
    preenche(2022);
    efd.Bloco_1().Registro1600New().COD_PART = QStringLiteral("F00002");
    efd.SaveFileTXT();
    EXPECT_TRUE(linhasDe("|1600|").isEmpty());
    // The save does not throw: the refused record is left out, its message is kept in errosGeracao
    // and the rest of the file is still written.
    EXPECT_TRUE(efd.errosGeracao().contains(
        QStringLiteral("(1-1600) O registro 1600 vale até 31/12/2021; a partir de 2022 informe o 1601!")))
        << efd.errosGeracao().join('\n').toStdString();
    confereEstrutura();
}

// The empty file of January 2026, typed by hand from the layout: block B between 0 and C.
TEST_F(Leiaute, TheEmptyFileOfJanuary2026)
{
    periodo(2026, 1);
    efd.SaveFileTXT();
    // The totals can be counted by hand. There are 23 lines of 9900, including those for 9900,
    // 9990 and 9999. Block 9 has 26 lines: 9001, the 23, 9990 and 9999. The file has 45: 3 of
    // block 0, 14 of blocks B to K, 2 of block 1 and 26 of block 9.
    const QStringList esperado = {
        "|0000|020|0|01012026|31012026||||||0000000|||A|0|",
        "|0001|1|", "|0990|3|",
        "|B001|1|", "|B990|2|",
        "|C001|1|", "|C990|2|", "|D001|1|", "|D990|2|", "|E001|1|", "|E990|2|",
        "|G001|1|", "|G990|2|", "|H001|1|", "|H990|2|", "|K001|1|", "|K990|2|",
        "|1001|1|", "|1990|2|",
        "|9001|0|",
        "|9900|0000|1|", "|9900|0001|1|", "|9900|0990|1|", "|9900|B001|1|", "|9900|B990|1|",
        "|9900|C001|1|", "|9900|C990|1|", "|9900|D001|1|", "|9900|D990|1|", "|9900|E001|1|",
        "|9900|E990|1|", "|9900|G001|1|", "|9900|G990|1|", "|9900|H001|1|", "|9900|H990|1|",
        "|9900|K001|1|", "|9900|K990|1|", "|9900|1001|1|", "|9900|1990|1|", "|9900|9001|1|",
        "|9900|9900|23|", "|9900|9990|1|", "|9900|9999|1|",
        "|9990|26|", "|9999|45|",
    };
    EXPECT_EQ(linhas(), esperado);
}

} // namespace
