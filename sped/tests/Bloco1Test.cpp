/*
 * Exercises block 1, from the full tree of records down to single fields, and checks the lines,
 * their order, the counts and the recorded checks. Records are built through the New methods,
 * which attach a child to the most recently created parent, so the order of calls defines the
 * tree. Tests that generate several files call inicia before each one, since a save leaves a fresh
 * 0000 without a period. Missing parents raise exceptions at creation, whereas bad field values
 * only add messages during the save and the line is still written.
 */
#include "EfdFixtures.h"

#include <functional>

namespace {

class Bloco1 : public EfdTeste
{
protected:
    void inicia()
    {
        periodo(2017, 1);
        entidadeValida();
    }
    TBloco_1 &b() { return efd.Bloco_1(); }

    // Sets all nine indicators to N, then overrides the fuel one with the argument. The returned
    // reference lets a caller switch on others, as arvore does for IND_EXP and IND_FORM.
    TRegistro1010 &indicadores(const char *comb = "S")
    {
        TRegistro1010 &i = b().Registro1010New();
        for (QString *c : {&i.IND_EXP, &i.IND_CCRF, &i.IND_COMB, &i.IND_USINA, &i.IND_VA, &i.IND_EE, &i.IND_CART,
                           &i.IND_FORM, &i.IND_AER})
            *c = "N";
        i.IND_COMB = comb;
        return i;
    }

    // One product in one tank with the given nozzles.
    void produto(const char *item, const char *tanque, std::initializer_list<const char *> bicos)
    {
        TRegistro1300 &p = b().Registro1300New();
        p.COD_ITEM = item;
        p.DT_FECH = QDate(2017, 1, 31);
        p.ESTQ_ABERT = 1500;
        // No parent is passed: the tank goes under the product just created, and the nozzles below
        // go under this tank. Calling produto twice therefore gives two separate branches.
        TRegistro1310 &t = b().Registro1310New();
        t.NUM_TANQUE = tanque;
        for (const char *n : bicos)
            b().Registro1320New().NUM_BICO = n;
    }

    // Creates one record of each type used in this block, parents before children. Most amounts
    // follow one rising sequence that runs on from record to record, so a swapped or skipped field
    // shows up as a wrong number in the expected line. Inserting a field in the middle means
    // renumbering what follows, here and in the expected list.
    void arvore()
    {
        b().Registro1001New().IND_MOV = imComDados;
        TRegistro1010 &ind = indicadores();
        ind.IND_EXP = "S";
        ind.IND_FORM = "S";
        TRegistro1100 &e = b().Registro1100New();
        // Enum values are turned into codes on output. In this record the document type and the
        // export nature both become 1, and the ceRExpressas transport type becomes 06.
        e.IND_DOC = docDeclaracaoSimplesExportacao;
        e.NRO_DE = "DE1";
        e.DT_DE = QDate(2017, 1, 2);
        e.NAT_EXP = exIndireta;
        e.NRO_RE = "RE1";
        e.DT_RE = QDate(2017, 1, 3);
        e.CHC_EMB = "CHC1";
        e.DT_CHC = QDate(2017, 1, 4);
        e.DT_AVB = QDate(2017, 1, 5);
        e.TP_CHC = ceRExpressas;
        e.PAIS = "249";
        TRegistro1105 &ed = b().Registro1105New();
        ed.COD_MOD = "55";
        ed.SERIE = "1";
        ed.NUM_DOC = "123";
        ed.CHV_NFE = "CHV1";
        ed.DT_DOC = QDate(2017, 1, 6);
        ed.COD_ITEM = "77";
        TRegistro1110 &er = b().Registro1110New();
        er.COD_PART = "F00001";
        er.COD_MOD = "55";
        er.SER = "2";
        er.NUM_DOC = "456";
        er.DT_DOC = QDate(2017, 1, 7);
        er.CHV_NFE = "CHV2";
        er.NR_MEMO = "MEMO1";
        // Quantities have three decimals: 2.5 is expected as 2,500.
        er.QTD = 2.5;
        er.UNID = "UN";
        TRegistro1200 &c = b().Registro1200New();
        c.COD_AJ_APUR = "SP1";
        c.SLD_CRED = M("1");
        c.CRED_APR = M("2");
        c.CRED_RECEB = M("3");
        c.CRED_UTIL = M("4");
        c.SLD_CRED_FIM = M("5");
        TRegistro1210 &cu = b().Registro1210New();
        cu.TIPO_UTIL = "SP01";
        cu.NR_DOC = "DOC1";
        cu.VL_CRED_UTIL = M("6");
        TRegistro1300 &p = b().Registro1300New();
        p.COD_ITEM = "10";
        p.DT_FECH = QDate(2017, 1, 31);
        p.ESTQ_ABERT = 1500;
        p.VOL_ENTR = 2;
        p.VOL_DISP = 3;
        p.VOL_SAIDAS = 4;
        p.ESTQ_ESCR = 5;
        // A zero volume is not blanked: it is written as 0,000.
        p.VAL_AJ_PERDA = 0;
        p.VAL_AJ_GANHO = 6;
        p.FECH_FISICO = 7;
        TRegistro1310 &t = b().Registro1310New();
        t.NUM_TANQUE = "1";
        // The pointers stand in the order of the output fields, so the loop gives the first 8 and
        // the last 15. The array size and the loop limit must change together.
        double *vt[] = {&t.ESTQ_ABERT, &t.VOL_ENTR, &t.VOL_DISP, &t.VOL_SAIDAS, &t.ESTQ_ESCR, &t.VAL_AJ_PERDA,
                        &t.VAL_AJ_GANHO, &t.FECH_FISICO};
        for (int i = 0; i < 8; ++i)
            *vt[i] = 8 + i;
        TRegistro1320 &n = b().Registro1320New();
        n.NUM_BICO = "01";
        n.NR_INTERV = "INT1";
        n.MOT_INTERV = "MOT";
        n.NOM_INTERV = "NOME";
        n.CNPJ_INTERV = "11222333000181";
        n.CPF_INTERV = "11144477735";
        n.VAL_FECHA = 16;
        n.VAL_ABERT = 17;
        n.VOL_AFERI = 18;
        // Uses all three decimals, so a rounding to two places would be noticed.
        n.VOL_VENDAS = 19.125;
        TRegistro1350 &bomba = b().Registro1350New();
        bomba.SERIE = "SER1";
        bomba.FABRICANTE = "FAB";
        bomba.MODELO = "MOD";
        bomba.TIPO_MEDICAO = medDigital;
        TRegistro1360 &l = b().Registro1360New();
        l.NUM_LACRE = "L1";
        l.DT_APLICACAO = QDate(2017, 1, 8);
        TRegistro1370 &bb = b().Registro1370New();
        bb.NUM_BICO = "01";
        bb.COD_ITEM = "10";
        bb.NUM_TANQUE = "1";
        b().Registro1390New().COD_PROD = "CANA";
        TRegistro1391 &u = b().Registro1391New();
        u.DT_REGISTRO = QDate(2017, 1, 9);
        // Fourteen amounts from 20 to 33, in the order of the output fields; moedas(20, 14)
        // produces the same series on the expected side.
        Currency *vu[] = {&u.QTD_MOID, &u.ESTQ_INI, &u.QTD_PRODUZ, &u.ENT_ANID_HID, &u.OUTR_ENTR, &u.PERDA, &u.CONS,
                          &u.SAI_ANI_HID, &u.SAIDAS, &u.ESTQ_FIN, &u.ESTQ_INI_MEL, &u.PROD_DIA_MEL, &u.UTIL_MEL,
                          &u.PROD_ALC_MEL};
        for (int i = 0; i < 14; ++i)
            *vu[i] = Currency::fromDouble(20 + i);
        u.OBS = "OBS";
        TRegistro1400 &va = b().Registro1400New();
        va.COD_ITEM = "77";
        va.MUN = "3550308";
        va.VALOR = M("34");
        TRegistro1500 &ee = b().Registro1500New();
        ee.IND_OPER = "1";
        ee.IND_EMIT = "0";
        ee.COD_PART = "C00001";
        ee.COD_MOD = "06";
        ee.SER = "1";
        ee.SUB = "2";
        // Written as 06, whereas a 1500 with no consumption class set gives 01. The situation code
        // is not set here and comes out as 00 between the model and the series.
        ee.COD_CONS = ccResidencial;
        ee.NUM_DOC = "789";
        ee.DT_DOC = QDate(2017, 1, 10);
        ee.DT_E_S = QDate(2017, 1, 11);
        ee.VL_DOC = M("100");
        ee.VL_DESC = M("10");
        // Continues with 35 to 42. VL_DOC and VL_DESC keep their round values, 100 and 10, and
        // stand just before this series in the line.
        Currency *ve[] = {&ee.VL_FORN, &ee.VL_SERV_NT, &ee.VL_TERC, &ee.VL_DA, &ee.VL_BC_ICMS, &ee.VL_ICMS,
                          &ee.VL_BC_ICMS_ST, &ee.VL_ICMS_ST};
        for (int i = 0; i < 8; ++i)
            *ve[i] = Currency::fromDouble(35 + i);
        ee.COD_INF = "INF";
        ee.VL_PIS = M("43");
        ee.VL_COFINS = M("44");
        // These two become 3 and 05 at the end of the line.
        ee.TP_LIGACAO = tlTrifasico;
        ee.COD_GRUPO_TENSAO = gtA4;
        TRegistro1510 &ei = b().Registro1510New();
        ei.NUM_ITEM = "1";
        ei.COD_ITEM = "77";
        ei.COD_CLASS = "0101";
        ei.QTD = 3.25;
        ei.UNID = "KWH";
        ei.VL_ITEM = M("45");
        ei.VL_DESC = M("46");
        // Padded to three digits, 000, in the output.
        ei.CST_ICMS = "0";
        ei.CFOP = "5258";
        // Values 47 to 52, written between the CFOP and the receipt indicator, which trTerceiro
        // turns into 1.
        Currency *vi[] = {&ei.VL_BC_ICMS, &ei.ALIQ_ICMS, &ei.VL_ICMS, &ei.VL_BC_ICMS_ST, &ei.ALIQ_ST, &ei.VL_ICMS_ST};
        for (int i = 0; i < 6; ++i)
            *vi[i] = Currency::fromDouble(47 + i);
        ei.IND_REC = trTerceiro;
        ei.COD_PART = "F00002";
        ei.VL_PIS = M("53");
        ei.VL_COFINS = M("54");
        ei.COD_CTA = "3.1";
        TRegistro1600 &ct = b().Registro1600New();
        ct.COD_PART = "F00003";
        ct.TOT_CREDITO = M("55");
        ct.TOT_DEBITO = M("56");
        TRegistro1700 &f = b().Registro1700New();
        // This record has fixed-width fields filled with zeros on the left: series 1 becomes 0001,
        // the empty subseries 000, and document number 100 becomes 000000000100. The authorization
        // number has 60 digits, so 12345 is preceded by 55 zeros. The cdaNFe value gives 02.
        f.COD_DISP = cdaNFe;
        f.COD_MOD = "55";
        f.SER = "1";
        f.NUM_DOC_INI = "1";
        f.NUM_DOC_FIN = "100";
        f.NUM_AUT = "12345";
        TRegistro1710 &fc = b().Registro1710New();
        fc.NUM_DOC_INI = "5";
        fc.NUM_DOC_FIN = "6";
        TRegistro1800 &ar = b().Registro1800New();
        // Values 57 to 65. They must not all be zero, because a 1800 with only zeros is written
        // with empty fields.
        Currency *va8[] = {&ar.VL_CARGA, &ar.VL_PASS, &ar.VL_FAT, &ar.IND_RAT, &ar.VL_ICMS_ANT, &ar.VL_BC_ICMS,
                           &ar.VL_ICMS_APUR, &ar.VL_BC_ICMS_APUR, &ar.VL_DIF};
        for (int i = 0; i < 9; ++i)
            *va8[i] = Currency::fromDouble(57 + i);
        TRegistro1900 &o = b().Registro1900New();
        o.IND_APUR_ICMS = "3";
        o.DESCR_COMPL_OUT_APUR = "OUTRA";
        TRegistro1910 &op = b().Registro1910New();
        op.DT_INI = QDate(2017, 1, 1);
        op.DT_FIN = QDate(2017, 1, 31);
        TRegistro1920 &oa = b().Registro1920New();
        // Twelve totals from 66 to 77, in output order. This record has to exist before the 1921,
        // 1925 and 1926 records created below.
        Currency *vo[] = {&oa.VL_TOT_TRANSF_DEBITOS_OA, &oa.VL_TOT_AJ_DEBITOS_OA, &oa.VL_ESTORNOS_CRED_OA,
                          &oa.VL_TOT_TRANSF_CREDITOS_OA, &oa.VL_TOT_AJ_CREDITOS_OA, &oa.VL_ESTORNOS_DEB_OA,
                          &oa.VL_SLD_CREDOR_ANT_OA, &oa.VL_SLD_APURADO_OA, &oa.VL_TOT_DED, &oa.VL_ICMS_RECOLHER_OA,
                          &oa.VL_SLD_CREDOR_TRANSP_OA, &oa.DEB_ESP_OA};
        for (int i = 0; i < 12; ++i)
            *vo[i] = Currency::fromDouble(66 + i);
        TRegistro1921 &oj = b().Registro1921New();
        oj.COD_AJ_APUR = "SP2";
        oj.DESCR_COMPL_AJ = "AJ";
        oj.VL_AJ_APUR = M("78");
        // The 1922 and the 1923 after it are both children of the 1921 above, so they come out
        // right after it and before 1925.
        TRegistro1922 &pr = b().Registro1922New();
        pr.NUM_DA = "DA";
        pr.NUM_PROC = "PROC";
        pr.IND_PROC = "0";
        pr.PROC = "DESC";
        pr.TXT_COMPL = "COMPL";
        TRegistro1923 &dc = b().Registro1923New();
        dc.COD_PART = "F00004";
        dc.COD_MOD = "55";
        dc.SER = "3";
        dc.SUB = "4";
        dc.NUM_DOC = "999";
        dc.DT_DOC = QDate(2017, 1, 12);
        dc.COD_ITEM = "77";
        dc.VL_AJ_ITEM = M("79");
        TRegistro1925 &ia = b().Registro1925New();
        ia.COD_INF_ADIC = "INF2";
        ia.VL_INF_ADIC = M("80");
        ia.DESCR_COMPL_AJ = "DESC2";
        TRegistro1926 &ob = b().Registro1926New();
        ob.COD_OR = "000";
        ob.VL_OR = M("81");
        ob.DT_VCTO = QDate(2017, 2, 10);
        ob.COD_REC = "046-2";
        ob.NUM_PROC = "P1";
        ob.IND_PROC = "1";
        ob.PROC = "PR";
        ob.TXT_COMPL = "TX";
        ob.MES_REF = "012017";
    }
};

// Builds the expected text of n consecutive whole amounts: moedas(35, 3) would give 35,00, 36,00
// and 37,00. It matches the loops in arvore that fill fields by position.
QStringList moedas(int de, int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QStringLiteral("%1,00").arg(de + i);
    return l;
}

TEST_F(Bloco1, TodosOsRegistrosPassamNoVerificador)
{
    inicia();
    arvore();
    efd.SaveFileTXT();
    const QStringList esperado{
        "|1001|0|",
        linha({"1010", "S", "N", "S", "N", "N", "N", "N", "S", "N"}),
        linha({"1100", "1", "DE1", "02012017", "1", "RE1", "03012017", "CHC1", "04012017", "05012017", "06", "249"}),
        linha({"1105", "55", "1", "123", "CHV1", "06012017", "77"}),
        linha({"1110", "F00001", "55", "2", "456", "07012017", "CHV2", "MEMO1", "2,500", "UN"}),
        linha({"1200", "SP1", "1,00", "2,00", "3,00", "4,00", "5,00"}),
        linha({"1210", "SP01", "DOC1", "6,00"}),
        linha({"1300", "10", "31012017", "1500,000", "2,000", "3,000", "4,000", "5,000", "0,000", "6,000", "7,000"}),
        linha({"1310", "1", "8,000", "9,000", "10,000", "11,000", "12,000", "13,000", "14,000", "15,000"}),
        linha({"1320", "01", "INT1", "MOT", "NOME", "11222333000181", "11144477735", "16,000", "17,000", "18,000",
               "19,125"}),
        linha({"1350", "SER1", "FAB", "MOD", "1"}),
        linha({"1360", "L1", "08012017"}),
        linha({"1370", "01", "10", "1"}),
        linha({"1390", "CANA"}),
        linha(QStringList{"1391", "09012017"} + moedas(20, 14) + QStringList{"OBS"}),
        linha({"1400", "77", "3550308", "34,00"}),
        linha(QStringList{"1500", "1", "0", "C00001", "06", "00", "1", "2", "06", "789", "10012017", "11012017",
                          "100,00", "10,00"} +
              moedas(35, 8) + QStringList{"INF", "43,00", "44,00", "3", "05"}),
        linha(QStringList{"1510", "1", "77", "0101", "3,250", "KWH", "45,00", "46,00", "000", "5258"} + moedas(47, 6) +
              QStringList{"1", "F00002", "53,00", "54,00", "3.1"}),
        linha({"1600", "F00003", "55,00", "56,00"}),
        linha({"1700", "02", "55", "0001", "000", "000000000001", "000000000100",
               QString(55, QLatin1Char('0')) + "12345"}),
        linha({"1710", "000000000005", "000000000006"}),
        linha(QStringList{"1800"} + moedas(57, 9)),
        linha({"1900", "3", "OUTRA"}),
        linha({"1910", "01012017", "31012017"}),
        linha(QStringList{"1920"} + moedas(66, 12)),
        linha({"1921", "SP2", "AJ", "78,00"}),
        linha({"1922", "DA", "PROC", "0", "DESC", "COMPL"}),
        linha({"1923", "F00004", "55", "3", "4", "999", "12012017", "77", "79,00"}),
        linha({"1925", "INF2", "80,00", "DESC2"}),
        linha({"1926", "000", "81,00", "10022017", "046-2", "P1", "1", "PR", "TX", "012017"}),
        "|1990|31|",
    };
    // The prefix picks up only block 1, since the 9900 entries begin with |9. There are 30 records
    // from 1001 to 1926, and 1990 counts itself, hence 31.
    EXPECT_EQ(linhasDe("|1"), esperado);
    EXPECT_TRUE(efd.errosGeracao().isEmpty()) << efd.errosGeracao().join('\n').toStdString();
    confereEstrutura();
}

TEST_F(Bloco1, SemDadosSoAbreEFecha)
{
    for (TVURiIndMov mov : {imSemDados, imComDados}) {
        SCOPED_TRACE(mov == imSemDados ? "no data" : "data, empty lists");
        inicia();
        if (mov == imSemDados)
            arvore();
        // Must come after arvore, which has already marked the block as having data; the last
        // assignment decides. In the imSemDados round the whole tree exists but nothing of it is
        // written.
        b().Registro1001New().IND_MOV = mov;
        efd.SaveFileTXT();
        // The parentheses around the expected list are needed: the preprocessor does not treat
        // braces as grouping, so the commas inside would otherwise split the macro arguments.
        EXPECT_EQ(linhasDe("|1"), (QStringList{mov == imSemDados ? "|1001|1|" : "|1001|0|", "|1990|2|"}));
    }
}

// A fuel station: one product in one tank with two nozzles; then two products, each followed by
// its own tank and nozzles.
TEST_F(Bloco1, OrdemDoCombustivel)
{
    inicia();
    b().Registro1001New().IND_MOV = imComDados;
    indicadores("S");
    produto("10", "1", {"01", "02"});
    efd.SaveFileTXT();
    QStringList regs;
    for (const QString &l : linhasDe("|1"))
        regs << l.section('|', 1, 1);
    // Each record is followed by its children before the next sibling. Seven lines in all,
    // counting 1001 and 1990.
    EXPECT_EQ(regs, (QStringList{"1001", "1010", "1300", "1310", "1320", "1320", "1990"}));
    EXPECT_EQ(linhasDe("|1990|"), QStringList{"|1990|7|"});
    EXPECT_EQ(linhasDe("|1010|"), QStringList{"|1010|N|N|S|N|N|N|N|N|N|"});
    EXPECT_TRUE(linhas().contains("|9900|1320|2|"));
    EXPECT_TRUE(linhas().contains("|9900|1310|1|"));
    confereEstrutura();

    // Starts a second file with the same object: the period and entity are set again, and the
    // records of the first file are gone after its save.
    inicia();
    b().Registro1001New().IND_MOV = imComDados;
    indicadores("S");
    produto("10", "1", {"01"});
    produto("11", "2", {"02", "03"});
    // The pump has no product above it. Its seals and nozzles hang on the pump itself, so 1350 and
    // its children come after the last product branch.
    TRegistro1350 &bomba = b().Registro1350New();
    bomba.SERIE = "B1";
    b().Registro1360New().NUM_LACRE = "L1";
    b().Registro1360New().NUM_LACRE = "L2";
    for (const char *n : {"01", "02", "03"})
        b().Registro1370New().NUM_BICO = n;
    efd.SaveFileTXT();
    QStringList dois;
    for (const QString &l : linhasDe("|1"))
        dois << l.section('|', 1, 2);
    // The second product begins only after the first one's tank and nozzle. With 15 lines before
    // it, the closing line reads 16.
    EXPECT_EQ(dois, (QStringList{"1001|0", "1010|N", "1300|10", "1310|1", "1320|01", "1300|11", "1310|2", "1320|02",
                                 "1320|03", "1350|B1", "1360|L1", "1360|L2", "1370|01", "1370|02", "1370|03",
                                 "1990|16"}));
    confereEstrutura();
}

// Single fields: the record's line after the change, and the failed checks it raises.
TEST_F(Bloco1, Campos)
{
    struct Caso
    {
        // Label shown by SCOPED_TRACE when a row fails.
        const char *caso;
        // Adds the record under test to a block that already has its 1001 and 1010.
        std::function<void(TBloco_1 &)> monta;
        // Selects both the line to compare and the messages to compare, so effects on other record
        // types are ignored.
        const char *reg;
        QStringList campos;
        QStringList erros;
    };
    const QString zeros12(12, QLatin1Char('0'));
    // Zero amounts are treated differently by type: 1800 with only zeros gives nine empty fields,
    // while an unfilled 1500 gives ten times 0,00. Likewise an empty document number in 1700 is
    // written as zeros and raises a check.
    const Caso casos[] = {
        {"1800 all zero: nine empty fields", [](TBloco_1 &b) { b.Registro1800New(); }, "1800",
         {"1800", "", "", "", "", "", "", "", "", ""}, {}},
        {"1700 empty: zeros, three checks", [](TBloco_1 &b) { b.Registro1700New(); }, "1700",
         {"1700", "00", "00", "0000", "000", zeros12, zeros12, QString(60, QLatin1Char('0'))},
         {"(1-1700) Documento Fiscal: Numeração incorreta \"\" para Documento Inicial",
          "(1-1700) Documento Fiscal: Numeração incorreta \"\" para Documento Final",
          "(1-1700) Documento Fiscal: Numeração incorreta \"\" para Número Autorização"}},
        {"1700 12A: still written",
         [](TBloco_1 &b) {
             TRegistro1700 &r = b.Registro1700New();
             // Padding works on the text, not on a number: 12A becomes 00000000012A. Only this
             // field is reported, as 20 and 7 are plain digits.
             r.NUM_DOC_INI = "12A";
             r.NUM_DOC_FIN = "20";
             r.NUM_AUT = "7";
         },
         "1700", {"1700", "00", "00", "0000", "000", "00000000012A", "000000000020", QString(59, QLatin1Char('0')) + "7"},
         {"(1-1700) Documento Fiscal: Numeração incorreta \"12A\" para Documento Inicial"}},
        {"1710 letters",
         [](TBloco_1 &b) {
             // The empty parent raises its own three messages, but the comparison filters on
             // (1-1710), so only the child's message counts in this row.
             b.Registro1700New();
             TRegistro1710 &c = b.Registro1710New();
             c.NUM_DOC_INI = "X";
             c.NUM_DOC_FIN = "2";
         },
         "1710", {"1710", "00000000000X", "000000000002"},
         {"(1-1710) Documento Fiscal Cancelado: Numeração incorreta \"X\" para Documento Inicial"}},
        {"1500 no connection type: empty", [](TBloco_1 &b) { b.Registro1500New(); }, "1500",
         QStringList{"1500", "", "", "", "", "00", "", "", "01", "", "", ""} + QStringList(10, "0,00") +
             QStringList{"", "0,00", "0,00", "", ""},
         {}},
        {"1500 single phase, A4",
         [](TBloco_1 &b) {
             TRegistro1500 &r = b.Registro1500New();
             // Together with the previous row this shows that an unset connection type and voltage
             // group stay empty, while set ones become 1 and 05.
             r.TP_LIGACAO = tlMonofasico;
             r.COD_GRUPO_TENSAO = gtA4;
         },
         "1500",
         QStringList{"1500", "", "", "", "", "00", "", "", "01", "", "", ""} + QStringList(10, "0,00") +
             QStringList{"", "0,00", "0,00", "1", "05"},
         {}},
        {"1100 rapid courier: 06", [](TBloco_1 &b) { b.Registro1100New().TP_CHC = ceRExpressas; }, "1100",
         {"1100", "0", "", "", "0", "", "", "", "", "", "06", ""}, {}},
        {"1300 without closing date", [](TBloco_1 &b) { b.Registro1300New().ESTQ_ABERT = 1500; }, "1300",
         {"1300", "", "", "1500,000", "0,000", "0,000", "0,000", "0,000", "0,000", "0,000", "0,000"}, {}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.caso);
        inicia();
        b().Registro1001New().IND_MOV = imComDados;
        // A 1010 has to be present in each round, otherwise its check would be recorded and the
        // last expectation of the loop would fail.
        indicadores("N");
        c.monta(b());
        efd.SaveFileTXT();
        // Compares the complete list, so the record must be written exactly once; a line left over
        // from the previous round would fail here.
        EXPECT_EQ(linhasDe(QStringLiteral("|%1|").arg(QLatin1String(c.reg))), QStringList{linha(c.campos)});
        EXPECT_EQ(efd.errosGeracao().filter(QStringLiteral("(1-%1)").arg(QLatin1String(c.reg))), c.erros);
        EXPECT_TRUE(efd.errosGeracao().filter("(1-1010)").isEmpty());
    }
}

// The official validator refuses block 1 with data and no 1010: a failed check, and the file is
// still written.
TEST_F(Bloco1, SemO1010EhChecagemEOArquivoSai)
{
    inicia();
    b().Registro1001New().IND_MOV = imComDados;
    // Gives the block real content, so that the file shows the 1300 line written in spite of the
    // failed check.
    produto("10", "1", {"01"});
    efd.SaveFileTXT();
    EXPECT_EQ(efd.errosGeracao(), QStringList{"(1-1010) O registro 1010 é obrigatório quando o bloco 1 possui dados!"});
    EXPECT_EQ(linhasDe("|1300|").size(), 1);
    // The checker is called directly because one finding is expected: the rule for 1010 must be
    // reported, and nothing else.
    const auto p = EfdChecker::confere(bytes());
    EXPECT_TRUE(EfdChecker::temRegra(p, "1010")) << EfdChecker::texto(p).toStdString();
    EXPECT_EQ(p.size(), 1) << EfdChecker::texto(p).toStdString();
}

TEST_F(Bloco1, CriacaoSemPai)
{
    struct Caso
    {
        // Creates the ancestors that should exist before the call under test; nada leaves the
        // block empty.
        std::function<void(TBloco_1 &)> prepara;
        std::function<void(TBloco_1 &)> cria;
        const char *mensagem;   // nullptr: the list's index error
    };
    const auto nada = [](TBloco_1 &) {};
    // When the direct parent is absent but the level above exists, the call names the parent: 1110
    // after a lone 1100 complains about 1105. When that upper level is absent too, reaching for
    // its last element gives the index error instead, as with 1110 or 1320 on an empty block.
    const Caso casos[] = {
        {nada, [](TBloco_1 &b) { b.Registro1105New(); }, "O registro 1105 deve ser filho do registro 1100, e não existe nenhum 1100 pai!"},
        {nada, [](TBloco_1 &b) { b.Registro1110New(); }, nullptr},
        {[](TBloco_1 &b) { b.Registro1100New(); }, [](TBloco_1 &b) { b.Registro1110New(); },
         "O registro 1110 deve ser filho do registro 1105, e não existe nenhum 1105 pai!"},
        {nada, [](TBloco_1 &b) { b.Registro1210New(); }, "O registro 1210 deve ser filho do registro 1200, e não existe nenhum 1200 pai!"},
        {nada, [](TBloco_1 &b) { b.Registro1310New(); }, "O registro 1310 deve ser filho do registro 1300, e não existe nenhum 1300 pai!"},
        {nada, [](TBloco_1 &b) { b.Registro1320New(); }, nullptr},
        {[](TBloco_1 &b) { b.Registro1300New(); }, [](TBloco_1 &b) { b.Registro1320New(); },
         "O registro 1320 deve ser filho do registro 1310, e não existe nenhum 1310 pai!"},
        {nada, [](TBloco_1 &b) { b.Registro1360New(); }, "O registro 1360 deve ser filho do registro 1350, e não existe nenhum 1350 pai!"},
        {nada, [](TBloco_1 &b) { b.Registro1370New(); }, "O registro 1370 deve ser filho do registro 1350, e não existe nenhum 1350 pai!"},
        {nada, [](TBloco_1 &b) { b.Registro1391New(); }, "O registro 1391 deve ser filho do registro 1390, e não existe nenhum 1390 pai!"},
        {nada, [](TBloco_1 &b) { b.Registro1510New(); }, "O registro 1510 deve ser filho do registro 1500, e não existe nenhum 1500 pai!"},
        {nada, [](TBloco_1 &b) { b.Registro1710New(); }, "O registro 1710 deve ser filho do registro 1700, e não existe nenhum 1700 pai!"},
        {nada, [](TBloco_1 &b) { b.Registro1910New(); }, "O registro 1910 deve ser filho do registro 1900, e não existe nenhum 1900 pai!"},
        {[](TBloco_1 &b) {
             // Goes down to 1910 and stops before 1920. Unlike 1110 and 1320, this row expects the
             // index error even though only the direct parent is absent.
             b.Registro1900New();
             b.Registro1910New();
         },
         [](TBloco_1 &b) { b.Registro1921New(); }, nullptr},
        {nada, [](TBloco_1 &b) { b.Registro1926New(); }, nullptr},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.mensagem ? c.mensagem : "index error");
        // A new block for each row, so no parent from an earlier row can satisfy the call.
        TBloco_1 b;
        c.prepara(b);
        try {
            c.cria(b);
            // Records the failure without leaving the function, so the checks below and the
            // remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const EVURiSPEDFiscalException &x) {
            // A row that expects the index error must not arrive here. ASSERT ends the test at
            // once, so the text comparison below runs only with a real message.
            ASSERT_NE(c.mensagem, nullptr) << x.Message().toStdString();
            EXPECT_EQ(x.Message(), QString::fromUtf8(c.mensagem));
        } catch (const EVURiSPEDException &) {
            // Takes what is not an EVURiSPEDFiscalException, which is correct only for the rows
            // with a null message.
            EXPECT_EQ(c.mensagem, nullptr);
        }
        // Nothing was created under the parents that exist.
        const TRegistro1001 &r = b.Registro1001();
        // A rejected child must leave the lists as they were: after the 1110 failure, the 1100
        // still has no 1105. The isEmpty test comes first so that Last is not called on an empty
        // list.
        EXPECT_TRUE(r.Registro1100.isEmpty() || r.Registro1100.Last()->Registro1105.isEmpty());
        EXPECT_TRUE(r.Registro1300.isEmpty() || r.Registro1300.Last()->Registro1310.isEmpty());
        // Goes straight to the last 1910, which holds because the row that creates a 1900 also
        // creates a 1910. A new row with a 1900 must keep to that.
        EXPECT_TRUE(r.Registro1900.isEmpty() || r.Registro1900.Last()->Registro1910.Last()->Registro1920.isEmpty());
    }
}

} // namespace
