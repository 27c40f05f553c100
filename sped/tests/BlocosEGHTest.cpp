/*
 * Fills SPED Fiscal records through the generator's API, saves the file, and compares the text
 * lines with literal expectations for blocks E, G and H, plus the C113 and D100 lines. The
 * fixture's helpers all add to one shared efd: the period, entity and version come first, then any
 * mix of the builders, and SaveFileTXT turns the result into the lines and bytes that the tests
 * read. A table of cases pins which version and period bring in a record or field, and a second
 * table asks the EfdVersoes functions the same question directly. The remaining tests cover sums,
 * missing items, missing parents and a damaged file handed to EfdChecker.
 */
#include "EfdFixtures.h"

#include "sped/efd/VURiEFDVersoes.h"

#include <functional>

namespace {

// The builders work on separate blocks (H, G, E, C with D, and 0), so their order among themselves
// is free. They only fill records; a test sees nothing in the output until it calls SaveFileTXT.
class BlocosGH : public EfdTeste
{
protected:
    // Call this before apuracao(), which copies efd.DT_INI() and efd.DT_FIN() into its records.
    // Version and period are independent arguments, so a case can pair a version with a month far
    // from it, as layout 004 with January 2017.
    void inicia(int ano, int mes, TVURiCodVer versao)
    {
        periodo(ano, mes);
        entidadeValida();
        versaoFixa(versao);
    }

    // One inventory with one item and its ICMS line, every field distinct.
    void inventario()
    {
        efd.Bloco_H().RegistroH001New().IND_MOV = imComDados;
        TRegistroH005 &h = efd.Bloco_H().RegistroH005New();
        // Fixed whatever period the case uses, which is why the H005 lines expected for 2012 also
        // read 31122016.
        h.DT_INV = QDate(2016, 12, 31);
        h.VL_INV = M("1234,5");
        h.MOT_INV = miBaixaCadastral;
        TRegistroH010 &i = efd.Bloco_H().RegistroH010New();
        i.COD_ITEM = "77";
        i.UNID = "KG";
        // Quantity and unit price have their own precision in the output: 2.5 becomes 2,500 with
        // three decimals and 10.125 becomes 10,125000 with six, while VL_ITEM keeps two.
        i.QTD = 2.5;
        i.VL_UNIT = 10.125;
        i.VL_ITEM = M("25,31");
        i.IND_PROP = piTerceiroNoInformante;
        i.COD_PART = "F00012";
        i.TXT_COMPL = "DEPOSITO";
        i.COD_CTA = "1.1.3";
        // Reaches the H010 line only in periods from January 2015; the December 2014 case ends at
        // COD_CTA.
        i.VL_ITEM_IR = 20.75;
        // Created through the item's own list, so the H020 belongs to this H010 without any search
        // for a parent.
        TRegistroH020 &t = i.RegistroH020.New();
        t.CST_ICMS = "060";
        t.BC_ICMS = M("25,31");
        t.VL_ICMS = M("4,56");
    }

    // One asset movement with an instalment, a document and its item.
    void ciap(const QString &item = "77")
    {
        efd.Bloco_G().RegistroG001New().IND_MOV = imComDados;
        // No dates are set on the G110. The expected lines carry the file's period in their place,
        // such as 01012011 and 31012011 for January 2011.
        TRegistroG110 &g = efd.Bloco_G().RegistroG110New();
        // MODO_CIAP and SALDO_FN_ICMS appear only in the 003 form of the line. From 004 on the
        // values go straight from 1,00 to 3,00, so a shifted or leftover field shows up at once.
        g.MODO_CIAP = "A";
        g.SALDO_IN_ICMS = M("1");
        g.SALDO_FN_ICMS = M("2");
        g.SOM_PARC = M("3");
        g.VL_TRIB_EXP = M("4");
        g.VL_TOTAL = M("5");
        // Written with eight decimals, 0,50000000, unlike the money fields around it. The 0.25 in
        // the G126 follows the same rule.
        g.IND_PER_SAI = 0.5;
        g.ICMS_APROP = M("6");
        g.SOM_ICMS_OC = M("7");
        TRegistroG125 &b = efd.Bloco_G().RegistroG125New();
        b.COD_IND_BEM = "BEM1";
        b.DT_MOV = QDate(2017, 1, 5);
        b.TIPO_MOV = mbcIM;
        b.VL_IMOB_ICMS_OP = M("8");
        b.VL_IMOB_ICMS_ST = M("9");
        b.VL_IMOB_ICMS_FRT = M("10");
        b.VL_IMOB_ICMS_DIF = M("11");
        // Padded to three digits in the output, so 4 is expected as 004; the G126's 3 becomes 003
        // likewise.
        b.NUM_PARC = 4;
        b.VL_PARC_PASS = M("12");
        // The 13 closes the G125 line at 003 and is gone from 004 on, the version that brings in
        // the G126 with its own VL_PARC_APROP of 17.
        b.VL_PARC_APROP = M("13");
        TRegistroG126 &p = b.RegistroG126.New();
        p.DT_INI = QDate(2016, 11, 1);
        p.DT_FIN = QDate(2016, 11, 30);
        p.NUM_PARC = 3;
        p.VL_PARC_PASS = M("14");
        p.VL_TRIB_OC = M("15");
        p.VL_TOTAL = M("16");
        p.IND_PER_SAI = 0.25;
        p.VL_PARC_APROP = M("17");
        TRegistroG130 &d = efd.Bloco_G().RegistroG130New();
        d.IND_EMIT = edTerceiros;
        d.COD_PART = "F00003";
        d.COD_MOD = "55";
        d.SERIE = "2";
        d.NUM_DOC = "4567";
        d.CHV_NFE_CTE = "35170111222333000181550020000045671000045670";
        d.DT_DOC = QDate(2017, 1, 4);
        TRegistroG140 &e = efd.Bloco_G().RegistroG140New();
        e.NUM_ITEM = "1";
        // Looked up in the 0200 records when the file is generated. The default "77" resolves
        // after item0200("77"); any code without a 0200 gives an ITENS error.
        e.COD_ITEM = item;
    }

    // The whole assessment tree, every field distinct; the amount due adds up.
    void apuracao()
    {
        TBloco_E &e = efd.Bloco_E();
        e.RegistroE001New().IND_MOV = imComDados;
        TRegistroE100 &a = e.RegistroE100New();
        a.DT_INI = efd.DT_INI();
        a.DT_FIN = efd.DT_FIN();
        TRegistroE110 &t = e.RegistroE110New();
        // Entry i goes to the field at position i of the pointer array below, so the two lists
        // must keep the same order and length. The twelfth and fourteenth values matter together:
        // VL_ICMS_RECOLHER 12,50 plus DEB_ESP 1,25 gives 13,75, the VL_OR of the E116 further
        // down.
        const char *v[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12,5", "13", "1,25"};
        Currency *c[] = {&t.VL_TOT_DEBITOS, &t.VL_AJ_DEBITOS, &t.VL_TOT_AJ_DEBITOS, &t.VL_ESTORNOS_CRED,
                         &t.VL_TOT_CREDITOS, &t.VL_AJ_CREDITOS, &t.VL_TOT_AJ_CREDITOS, &t.VL_ESTORNOS_DEB,
                         &t.VL_SLD_CREDOR_ANT, &t.VL_SLD_APURADO, &t.VL_TOT_DED, &t.VL_ICMS_RECOLHER,
                         &t.VL_SLD_CREDOR_TRANSPORTAR, &t.DEB_ESP};
        // The bound is written by hand and must equal the length of both arrays; a larger one
        // would read past their ends.
        for (int i = 0; i < 14; ++i)
            *c[i] = M(v[i]);
        TRegistroE111 &aj = t.RegistroE111.New();
        aj.COD_AJ_APUR = "SP000001";
        aj.DESCR_COMPL_AJ = "AJUSTE";
        aj.VL_AJ_APUR = M("2");
        TRegistroE112 &p = aj.RegistroE112.New();
        p.NUM_DA = "DA1";
        p.NUM_PROC = "PROC1";
        p.IND_PROC = opNenhum;
        p.PROC = "DESCR";
        p.TXT_COMPL = "COMPL";
        TRegistroE113 &d = aj.RegistroE113.New();
        d.COD_PART = "F00001";
        d.COD_MOD = "55";
        d.SER = "1";
        d.SUB = "2";
        d.NUM_DOC = "321";
        d.DT_DOC = QDate(2017, 1, 3);
        // Only the 003 form of the E113 prints this key. From 004 on the number's date is followed
        // directly by COD_ITEM.
        d.CHV_NFE = "CHAVE";
        d.COD_ITEM = "77";
        d.VL_AJ_ITEM = M("0,5");
        TRegistroE115 &inf = t.RegistroE115.New();
        inf.COD_INF_ADIC = "SP01";
        inf.VL_INF_ADIC = M("3,5");
        inf.DESCR_COMPL_AJ = "INFO";
        TRegistroE116 &o = e.RegistroE116New();
        o.COD_OR = "000";
        // Must stay equal to VL_ICMS_RECOLHER plus DEB_ESP of the E110, otherwise the generator
        // reports the E-E116 error and the tests that expect no errors fail.
        o.VL_OR = M("13,75");
        o.DT_VCTO = QDate(2017, 2, 10);
        o.COD_REC = "046-2";
        o.NUM_PROC = "";
        o.IND_PROC = opNenhum;
        o.MES_REF = "012017";
        TRegistroE200 &st = e.RegistroE200New();
        st.UF = "RJ";
        st.DT_INI = efd.DT_INI();
        st.DT_FIN = efd.DT_FIN();
        TRegistroE210 &s = e.RegistroE210New();
        s.IND_MOV_ST = mstComOperacaoST;
        s.VL_RETENCAO_ST = M("21");
        s.VL_ICMS_RECOL_ST = M("21");
        TRegistroE220 &sa = s.RegistroE220.New();
        sa.COD_AJ_APUR = "RJ100001";
        sa.VL_AJ_APUR = M("22");
        TRegistroE230 &sp = sa.RegistroE230.New();
        sp.NUM_DA = "DA2";
        sp.IND_PROC = opOutros;
        TRegistroE240 &sd = sa.RegistroE240.New();
        sd.NUM_DOC = "654";
        sd.CHV_NFE = "CHAVE2";
        sd.COD_ITEM = "77";
        TRegistroE250 &so = s.RegistroE250.New();
        so.COD_OR = "999";
        // Equals the VL_ICMS_RECOL_ST of 21 in the parent E210, so the tax substitution amount
        // adds up too.
        so.VL_OR = M("21");
        so.IND_PROC = opJusticaFederal;
        so.MES_REF = "012017";
        // Hangs from the E001 itself, not from the E100 or E200 above, so it is created through
        // the opening record's list.
        TRegistroE300 &df = e.RegistroE001().RegistroE300.New();
        df.UF = "MG";
        df.DT_INI = efd.DT_INI();
        df.DT_FIN = efd.DT_FIN();
        TRegistroE310 &dm = df.RegistroE310.New();
        dm.IND_MOV_DIFAL = mDifalComOperacaoICMS;
        Currency *f[] = {&dm.VL_SLD_CRED_ANT_DIF, &dm.VL_TOT_DEBITOS_DIFAL, &dm.VL_OUT_DEB_DIFAL,
                         &dm.VL_TOT_CREDITOS_DIFAL, &dm.VL_OUT_CRED_DIFAL, &dm.VL_SLD_DEV_ANT_DIFAL,
                         &dm.VL_DEDUCOES_DIFAL, &dm.DEB_ESP_DIFAL, &dm.VL_RECOL_DIFAL,
                         &dm.VL_SLD_CRED_TRANSPORTAR_DIFAL, &dm.VL_SLD_CRED_ANT_FCP, &dm.VL_TOT_DEB_FCP,
                         &dm.VL_OUT_DEB_FCP, &dm.VL_TOT_CRED_FCP, &dm.VL_OUT_CRED_FCP, &dm.VL_SLD_DEV_ANT_FCP,
                         &dm.VL_DEDUCOES_FCP, &dm.VL_RECOL_FCP, &dm.VL_SLD_CRED_TRANSPORTAR_FCP, &dm.DEB_ESP_FCP,
                         &dm.VL_RECOL, &dm.VL_SLD_CRED_TRANSPORTAR};
        // Must match the 22 pointers above. The values run from 31 to 52, with no repeats, so two
        // swapped fields cannot give the same line.
        for (int i = 0; i < 22; ++i)
            *f[i] = Currency::fromDouble(31 + i);
        TRegistroE311 &da = dm.RegistroE311.New();
        da.COD_AJ_APUR = "MG000001";
        da.VL_AJ_APUR = M("60");
        TRegistroE312 &dp = da.RegistroE312.New();
        dp.NUM_DA = "DA3";
        dp.IND_PROC = opSecexRFB;
        TRegistroE313 &dd = da.RegistroE313.New();
        dd.NUM_DOC = "987";
        dd.CHV_DOCe = "CHAVE3";
        dd.DT_DOC = QDate(2017, 1, 9);
        dd.COD_ITEM = "77";
        TRegistroE316 &dob = dm.RegistroE316.New();
        dob.COD_OR = "006";
        dob.VL_OR = M("61");
        dob.MES_REF = "012017";
        // Parent of both the E510 and the E520 below; creating either without an E500 throws, as
        // CriacaoSemPai shows.
        TRegistroE500 &ipi = e.RegistroE500New();
        ipi.IND_APUR = iaMensal;
        ipi.DT_INI = efd.DT_INI();
        ipi.DT_FIN = efd.DT_FIN();
        TRegistroE510 &ic = e.RegistroE510New();
        ic.CFOP = "5101";
        ic.CST_IPI = "50";
        ic.VL_CONT_IPI = M("70");
        ic.VL_BC_IPI = M("71");
        ic.VL_IPI = M("72");
        TRegistroE520 &is = e.RegistroE520New();
        is.VL_DEB_IPI = M("73");
        is.VL_SD_IPI = M("74");
        TRegistroE530 &ia = is.RegistroE530.New();
        ia.IND_AJ = ajCredito;
        ia.VL_AJ = M("75");
        ia.COD_AJ = "001";
        ia.IND_DOC = odOutros;
        ia.NUM_DOC = "76";
        ia.DESCR_AJ = "AJ IPI";
    }

    // A referenced document under an invoice, and a transport document paid by a third party.
    void documentos()
    {
        efd.Bloco_C().RegistroC001New().IND_MOV = imComDados;
        efd.Bloco_C().RegistroC100New();
        // The C113 needs this chain of C100 and C110 above it. Their fields stay at the defaults
        // because only the C113 line is compared.
        efd.Bloco_C().RegistroC110New();
        TRegistroC113 &r = efd.Bloco_C().RegistroC113New();
        r.NUM_DOC = "9";
        r.DT_DOC = QDate(2017, 1, 2);
        r.CHV_DOCe = "CHAVE";
        efd.Bloco_D().RegistroD001New().IND_MOV = imComDados;
        // The same enum value is written as 0 up to June 2012 and as 2 from July 2012, so the D100
        // cases test a change of code and not of field count.
        efd.Bloco_D().RegistroD100New().IND_FRT = tfPorContaTerceiros;
    }

    // Gives the codes used by the builders a 0200 to point to, and adds the 0190 for its unit so
    // that UN is declared as well.
    void item0200(const QString &codigo)
    {
        TRegistro0200 &p = efd.Bloco_0().Registro0200New();
        p.COD_ITEM = codigo;
        p.DESCR_ITEM = QStringLiteral("MAQUINA");
        p.UNID_INV = QStringLiteral("UN");
        p.TIPO_ITEM = tiAtivoImobilizado;
        TRegistro0190 &u = efd.Bloco_0().Registro0190New();
        u.UNID = QStringLiteral("UN");
        u.DESCR = QStringLiteral("UNIDADE");
    }
};

// Every gate of the version and the period: record, COD_VER, period → the line (or none).
struct Porta
{
    // Shown by SCOPED_TRACE when a row fails; it plays no part in the check.
    const char *caso;
    // Record name without pipes; the test adds them on both sides before it searches.
    const char *reg;
    TVURiCodVer versao;
    int ano, mes;
    const char *linha;   // nullptr: no line of that record
};

// Labels give the layout number and the enum has another suffix: 002 is vlVersao101, 003 is
// vlVersao102, and so on up to 011, which is vlVersao110. Rows sit on both sides of a gate. Where
// version and period both count, each is tested alone: MOT_INV is missing at 004 even in 2017,
// missing at 005 in June 2012, and present at 005 in July 2012.
const Porta kPortas[] = {
    {"E116 at 002: none", "E116", vlVersao101, 2012, 1, nullptr},
    {"E116 at 003: no MES_REF", "E116", vlVersao102, 2012, 1, "|E116|000|13,75|10022017|046-2|||||"},
    {"E116 at 004: MES_REF", "E116", vlVersao103, 2012, 1, "|E116|000|13,75|10022017|046-2|||||012017|"},
    {"E250 at 002: none", "E250", vlVersao101, 2012, 1, nullptr},
    {"E250 at 003: no MES_REF", "E250", vlVersao102, 2012, 1, "|E250|999|21,00||||1|||"},
    {"E250 from 004", "E250", vlVersao110, 2017, 1, "|E250|999|21,00||||1|||012017|"},
    {"E113 at 003: CHV_NFE", "E113", vlVersao102, 2012, 1, "|E113|F00001|55|1|2|321|03012017|CHAVE|77|0,50|"},
    {"E113 at 004: no CHV_NFE", "E113", vlVersao103, 2012, 1, "|E113|F00001|55|1|2|321|03012017|77|0,50|"},
    {"E240 at 003: CHV_NFE", "E240", vlVersao102, 2012, 1, "|E240|||||654||CHAVE2|77|0,00|"},
    {"E240 at 004: no CHV_NFE", "E240", vlVersao103, 2012, 1, "|E240|||||654||77|0,00|"},
    {"E300 at 009: none", "E300", vlVersao108, 2016, 1, nullptr},
    {"E300 at 010", "E300", vlVersao109, 2016, 12, "|E300|MG|01122016|31122016|"},
    {"E310 ending 2016-12-31: 14 fields", "E310", vlVersao109, 2016, 12,
     "|E310|1|31,00|32,00|33,00|42,00|34,00|44,00|35,00|36,00|37,00|51,00|52,00|38,00|"},
    {"E310 ending 2017-01-31: 22 fields", "E310", vlVersao110, 2017, 1,
     "|E310|1|31,00|32,00|33,00|34,00|35,00|36,00|37,00|39,00|40,00|38,00|41,00|42,00|43,00|44,00|45,00|46,00|"
     "47,00|48,00|49,00|50,00|"},
    {"H005 at 004: no MOT_INV", "H005", vlVersao103, 2017, 1, "|H005|31122016|1234,50|"},
    {"H005 at 005 ending 2012-06-30: no MOT_INV", "H005", vlVersao104, 2012, 6, "|H005|31122016|1234,50|"},
    {"H005 at 005 ending 2012-07-31: MOT_INV", "H005", vlVersao104, 2012, 7, "|H005|31122016|1234,50|03|"},
    {"H005 at 011", "H005", vlVersao110, 2017, 1, "|H005|31122016|1234,50|03|"},
    {"H010 from 2014-12-01: 10 fields", "H010", vlVersao108, 2014, 12,
     "|H010|77|KG|2,500|10,125000|25,31|2|F00012|DEPOSITO|1.1.3|"},
    {"H010 from 2015-01-01: VL_ITEM_IR", "H010", vlVersao108, 2015, 1,
     "|H010|77|KG|2,500|10,125000|25,31|2|F00012|DEPOSITO|1.1.3|20,75|"},
    {"H020 at 004: none", "H020", vlVersao103, 2012, 7, nullptr},
    {"H020 at 005 from 2012-06-01: none", "H020", vlVersao104, 2012, 6, nullptr},
    {"H020 at 005 from 2012-07-01", "H020", vlVersao104, 2012, 7, "|H020|060|25,31|4,56|"},
    {"G110 at 003", "G110", vlVersao102, 2011, 1, "|G110|01012011|31012011|A|1,00|2,00|3,00|4,00|5,00|0,50000000|6,00|7,00|"},
    {"G110 from 004", "G110", vlVersao103, 2011, 1, "|G110|01012011|31012011|1,00|3,00|4,00|5,00|0,50000000|6,00|7,00|"},
    {"G110 at 002: none", "G110", vlVersao101, 2011, 1, nullptr},
    {"G125 at 003", "G125", vlVersao102, 2011, 1, "|G125|BEM1|05012017|IM|8,00|9,00|10,00|11,00|004|12,00|13,00|"},
    {"G125 from 004", "G125", vlVersao110, 2017, 1, "|G125|BEM1|05012017|IM|8,00|9,00|10,00|11,00|004|12,00|"},
    {"G126 at 003: none", "G126", vlVersao102, 2011, 1, nullptr},
    {"G126 from 004", "G126", vlVersao103, 2011, 1, "|G126|01112016|30112016|003|14,00|15,00|16,00|0,25000000|17,00|"},
    {"C113 at 010: no CHV_DOCe", "C113", vlVersao109, 2016, 1, "|C113|0|0|||||9|02012017|"},
    {"C113 at 011: CHV_DOCe", "C113", vlVersao110, 2017, 1, "|C113|0|0|||||9|02012017|CHAVE|"},
    {"D100 third-party freight up to 2012-06", "D100", vlVersao104, 2012, 6, "|D100|0|0|||00|||||||||0,00|0,00|0|0,00|0,00|0,00|0,00|||"},
    {"D100 third-party freight from 2012-07", "D100", vlVersao104, 2012, 7, "|D100|0|0|||00|||||||||0,00|0,00|2|0,00|0,00|0,00|0,00|||"},
    {"D100 third-party freight, C100's switch 2012-01", "D100", vlVersao104, 2012, 1, "|D100|0|0|||00|||||||||0,00|0,00|0|0,00|0,00|0,00|0,00|||"},
};

TEST_F(BlocosGH, PortasPorVersaoEPeriodo)
{
    // All rows share one efd and the builders add records each time. Since a row expects exactly
    // one line, nothing from the previous row may survive into the next file.
    for (const Porta &p : kPortas) {
        SCOPED_TRACE(p.caso);
        inicia(p.ano, p.mes, p.versao);
        // The code must be the "77" that inventario, ciap and apuracao put in their item fields.
        item0200("77");
        inventario();
        ciap();
        apuracao();
        documentos();
        efd.SaveFileTXT();
        // The closing pipe limits the match to one record type; other tests pass a shorter prefix
        // such as "|E" to get a whole block.
        const QStringList l = linhasDe(QLatin1Char('|') + QLatin1String(p.reg) + QLatin1Char('|'));
        // Comparing the whole list also catches a duplicate line, which a search for the text
        // would let through.
        if (p.linha)
            EXPECT_EQ(l, QStringList{QString::fromLatin1(p.linha)});
        else
            EXPECT_TRUE(l.isEmpty()) << l.join(' ').toStdString();
        // Runs for rows with no expected line too, so a record left out must not upset the
        // structure of the rest.
        confereEstrutura();
    }
}

// The gates of records written by other blocks' tables: the field count they call for.
TEST(PortasEfd, ContagensPorVersao)
{
    // No file is generated here. The lambdas let functions that take a version, a date, or return
    // a yes or no share one table, with yes and no cast to 1 and 0.
    struct Caso
    {
        const char *caso;
        std::function<int()> valor;
        // Field counts include the record name: the 003 line of E116 has the name, four filled
        // fields and four empty ones, which makes 9, and MES_REF makes it 10. Zero means the
        // record is not written.
        int esperado;
    };
    const Caso casos[] = {
        {"E116 at 002: none", [] { return EfdVersoes::camposE116(vlVersao101); }, 0},
        {"E116 at 003: 9 fields", [] { return EfdVersoes::camposE116(vlVersao102); }, 9},
        {"E116 at 004: 10 fields", [] { return EfdVersoes::camposE116(vlVersao103); }, 10},
        {"E116 at 011: 10 fields", [] { return EfdVersoes::camposE116(vlVersao110); }, 10},
        {"E113 CHV_NFE at 003", [] { return int(EfdVersoes::chvNfeE113(vlVersao102)); }, 1},
        {"E113 no CHV_NFE at 004", [] { return int(EfdVersoes::chvNfeE113(vlVersao103)); }, 0},
        {"E300 group not at 009", [] { return int(EfdVersoes::grupoE300(vlVersao108)); }, 0},
        {"E300 group at 010", [] { return int(EfdVersoes::grupoE300(vlVersao109)); }, 1},
        {"E310 ending 2016-12-31: 14", [] { return EfdVersoes::camposE310(QDate(2016, 12, 31)); }, 14},
        {"E310 ending 2017-01-31: 22", [] { return EfdVersoes::camposE310(QDate(2017, 1, 31)); }, 22},
        {"C113 CHV_DOCe not at 010", [] { return int(EfdVersoes::chvDoceC113(vlVersao109)); }, 0},
        {"C113 CHV_DOCe at 011", [] { return int(EfdVersoes::chvDoceC113(vlVersao110)); }, 1},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(c.valor(), c.esperado);
    }
}

// E100, E110 and E116: five lines from 004 on, four when E116 has no form (002).
TEST_F(BlocosGH, ApuracaoCincoOuQuatroLinhas)
{
    struct Caso
    {
        TVURiCodVer versao;
        QStringList linhas;
        // 1 when block 9 must count one E116, 0 when it must not mention the record.
        int e116;
    };
    // E990 counts itself: E001, E100, E110, E116 and E990 give 5, and without the E116 the total
    // falls to 4. The empty field after 5,00 is DT_VCTO, which the test leaves unset.
    const Caso casos[] = {
        {vlVersao110, {"|E001|0|", "|E100|01012017|31012017|", "|E110|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|5,00|0,00|0,00|",
                       "|E116|000|5,00||046-2|||||012017|", "|E990|5|"}, 1},
        {vlVersao101, {"|E001|0|", "|E100|01012017|31012017|", "|E110|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|0,00|5,00|0,00|0,00|",
                       "|E990|4|"}, 0},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(CodVerToStr(c.versao).toStdString());
        inicia(2017, 1, c.versao);
        efd.Bloco_E().RegistroE001New().IND_MOV = imComDados;
        TRegistroE100 &a = efd.Bloco_E().RegistroE100New();
        a.DT_INI = QDate(2017, 1, 1);
        a.DT_FIN = QDate(2017, 1, 31);
        efd.Bloco_E().RegistroE110New().VL_ICMS_RECOLHER = M("5");
        TRegistroE116 &o = efd.Bloco_E().RegistroE116New();
        o.COD_OR = "000";
        // Same 5 as VL_ICMS_RECOLHER, with DEB_ESP left at zero, so the sum check between E116 and
        // E110 holds.
        o.VL_OR = M("5");
        o.COD_REC = "046-2";
        o.IND_PROC = opNenhum;
        o.MES_REF = "012017";
        efd.SaveFileTXT();
        EXPECT_EQ(linhasDe("|E"), c.linhas);
        // Comparing two booleans also makes the 002 case fail if a 9900 line for E116 appears.
        EXPECT_EQ(linhas().contains("|9900|E116|1|"), c.e116 == 1);
        confereEstrutura();
    }
}

// IND_PROC opNenhum: "9" where it is an integer (E112, E230, E312), empty where a code (E116, E250).
TEST_F(BlocosGH, IndProcNenhum)
{
    inicia(2017, 1, vlVersao110);
    item0200("77");
    apuracao();
    // Returns the E110 that apuracao already made instead of a second one; that is why its E111
    // list has a last element to reach.
    TRegistroE110 &t = efd.Bloco_E().RegistroE110New();
    t.RegistroE111.Last()->RegistroE112.Last()->IND_PROC = opNenhum;
    // Replaces the opJusticaFederal set by apuracao, which would print 1. The walk with Last()
    // relies on apuracao having created one record at each level.
    efd.Bloco_E().RegistroE001().RegistroE200.Last()->RegistroE210.Last()->RegistroE250.Last()->IND_PROC = opNenhum;
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|E112|"), QStringList{"|E112|DA1|PROC1|9|DESCR|COMPL|"});
    // This 9 comes from the opOutros set in apuracao, and the 3 in the E312 from opSecexRFB. Among
    // the integer fields only the E112 holds opNenhum in this test.
    EXPECT_EQ(linhasDe("|E230|"), QStringList{"|E230|DA2||9|||"});
    EXPECT_EQ(linhasDe("|E116|"), QStringList{"|E116|000|13,75|10022017|046-2|||||012017|"});
    EXPECT_EQ(linhasDe("|E250|"), QStringList{"|E250|999|21,00|||||||012017|"});
    EXPECT_EQ(linhasDe("|E312|"), QStringList{"|E312|DA3||3|||"});
}

// An amount due that does not add up is a failed check, and the file is still written.
TEST_F(BlocosGH, SomaDoE116DiferenteDoE110)
{
    inicia(2017, 1, vlVersao110);
    item0200("77");
    apuracao();
    // Changes the existing E110, so VL_ICMS_RECOLHER keeps its 12,50 and the sum becomes 14,50
    // against the 13,75 of the E116.
    efd.Bloco_E().RegistroE110New().DEB_ESP = M("2");
    efd.SaveFileTXT();
    EXPECT_TRUE(efd.errosGeracao().contains(
        "(E-E116) A soma dos campos VL_OR (13,75) deve ser igual à soma dos campos VL_ICMS_RECOLHER e DEB_ESP do "
        "registro E110 (14,50)!"))
        << efd.errosGeracao().join('\n').toStdString();
    EXPECT_EQ(linhasDe("|E116|").size(), 1);
    // EfdChecker works from the saved bytes alone, so it has to find the mismatch independently of
    // the generator's own list. The count of one shows that the altered DEB_ESP trips no other
    // rule.
    const auto p = EfdChecker::confere(bytes());
    EXPECT_TRUE(EfdChecker::temRegra(p, "E116")) << EfdChecker::texto(p).toStdString();
    EXPECT_EQ(p.size(), 1) << EfdChecker::texto(p).toStdString();
}

// An H005 with no H010 below it is still written and counted. VL_INV is never set and comes out as
// 0,00, and the three lines include the H990 itself.
TEST_F(BlocosGH, InventarioSemItensTresLinhas)
{
    inicia(2017, 1, vlVersao110);
    efd.Bloco_H().RegistroH001New().IND_MOV = imComDados;
    TRegistroH005 &h = efd.Bloco_H().RegistroH005New();
    h.DT_INV = QDate(2017, 1, 31);
    h.MOT_INV = miFinalPeriodo;
    efd.SaveFileTXT();
    // The extra parentheses around the list are needed: the macro would otherwise take the commas
    // inside the braces as separators between its arguments.
    EXPECT_EQ(linhasDe("|H"), (QStringList{"|H001|0|", "|H005|31012017|0,00|01|", "|H990|3|"}));
    EXPECT_TRUE(linhas().contains("|9900|H005|1|"));
    confereEstrutura();
}

TEST_F(BlocosGH, TodosOsRegistrosPassamNoVerificador)
{
    inicia(2017, 1, vlVersao110);
    item0200("77");
    inventario();
    ciap();
    apuracao();
    efd.SaveFileTXT();
    // One line for each of the 24 records that apuracao creates, E001 included, plus the E990.
    EXPECT_EQ(linhasDe("|E").size(), 25);
    EXPECT_EQ(linhasDe("|G"),
              (QStringList{"|G001|0|", "|G110|01012017|31012017|1,00|3,00|4,00|5,00|0,50000000|6,00|7,00|",
                           "|G125|BEM1|05012017|IM|8,00|9,00|10,00|11,00|004|12,00|",
                           "|G126|01112016|30112016|003|14,00|15,00|16,00|0,25000000|17,00|",
                           "|G130|1|F00003|55|2|4567|35170111222333000181550020000045671000045670|04012017|",
                           "|G140|001|77|", "|G990|7|"}));
    // H001, H005, H010, H020 and H990.
    EXPECT_EQ(linhasDe("|H").size(), 5);
    EXPECT_TRUE(efd.errosGeracao().isEmpty()) << efd.errosGeracao().join('\n').toStdString();
    confereEstrutura();
}

// Before 003 the block keeps only its frame, and block 9 counts what was written.
TEST_F(BlocosGH, VersaoAnteriorA003SoAbreEFechaG)
{
    // ciap fills the same records as in the other tests; at 002 the generator drops them while
    // writing, and the G990 total counts just the two lines left.
    inicia(2011, 1, vlVersao101);
    item0200("77");
    ciap();
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|G"), (QStringList{"|G001|0|", "|G990|2|"}));
    EXPECT_FALSE(linhas().contains("|9900|G110|1|"));
    confereEstrutura();
}

// No 0200 is created, so both codes are unknown. The comparison of the full list fixes one message
// per G140, in record order, and no other error; both lines are still written.
TEST_F(BlocosGH, ItemDoG140AusenteDo0200)
{
    inicia(2017, 1, vlVersao110);
    ciap("99");
    TRegistroG140 &outro = efd.Bloco_G().RegistroG140New();
    outro.NUM_ITEM = "2";
    outro.COD_ITEM = "98";
    efd.SaveFileTXT();
    const QStringList esperado{"(G-G140) ITENS: O código do item \"99\" não existe no registro 0200!",
                               "(G-G140) ITENS: O código do item \"98\" não existe no registro 0200!"};
    EXPECT_EQ(efd.errosGeracao(), esperado);
    EXPECT_EQ(linhasDe("|G140|").size(), 2);
}

TEST_F(BlocosGH, CriacaoSemPai)
{
    struct Caso
    {
        const char *caso;
        // Builds the ancestors that must already exist, so that the missing record is the direct
        // parent named in the message. Without a G110, creating a G130 ends in a different
        // exception, checked after the loop.
        std::function<void(TVURiSPEDFiscal &)> prepara;
        std::function<void(TVURiSPEDFiscal &)> cria;
        const char *mensagem;
    };
    const Caso casos[] = {
        {"E116 without E100", [](TVURiSPEDFiscal &) {}, [](TVURiSPEDFiscal &e) { e.Bloco_E().RegistroE116New(); },
         "O registro E116 deve ser filho do registro E110, e não existe nenhum E110 pai!"},
        {"E210 without E200", [](TVURiSPEDFiscal &) {}, [](TVURiSPEDFiscal &e) { e.Bloco_E().RegistroE210New(); },
         "O registro E210 deve ser filho do registro E200, e não existe nenhum E200 pai!"},
        {"E510 without E500", [](TVURiSPEDFiscal &) {}, [](TVURiSPEDFiscal &e) { e.Bloco_E().RegistroE510New(); },
         "O registro E510 deve ser filho do registro E500, e não existe nenhum E500 pai!"},
        {"E520 without E500", [](TVURiSPEDFiscal &) {}, [](TVURiSPEDFiscal &e) { e.Bloco_E().RegistroE520New(); },
         "O registro E520 deve ser filho do registro E500, e não existe nenhum E500 pai!"},
        {"H010 without H005", [](TVURiSPEDFiscal &) {}, [](TVURiSPEDFiscal &e) { e.Bloco_H().RegistroH010New(); },
         "O registro H010 deve ser filho do registro H005, e não existe nenhum H005 pai!"},
        {"G125 without G110", [](TVURiSPEDFiscal &) {}, [](TVURiSPEDFiscal &e) { e.Bloco_G().RegistroG125New(); },
         "O registro G125 deve ser filho do registro G110, e não existe nenhum G110 pai!"},
        {"G130 without G125", [](TVURiSPEDFiscal &e) { e.Bloco_G().RegistroG110New(); },
         [](TVURiSPEDFiscal &e) { e.Bloco_G().RegistroG130New(); },
         "O registro G130 deve ser filho do registro G125, e não existe nenhum G125 pai!"},
        {"G140 without G130",
         [](TVURiSPEDFiscal &e) {
             // Both levels are needed for the search to get as far as the missing G130.
             e.Bloco_G().RegistroG110New();
             e.Bloco_G().RegistroG125New();
         },
         [](TVURiSPEDFiscal &e) { e.Bloco_G().RegistroG140New(); },
         "O registro G140 deve ser filho do registro G130, e não existe nenhum G130 pai!"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.caso);
        // A new object for each case, apart from the fixture's efd, so no parent created by an
        // earlier case can satisfy this one.
        TVURiSPEDFiscal e;
        c.prepara(e);
        try {
            c.cria(e);
            // Reached only when the call above did not throw.
            ADD_FAILURE() << "no exception";
        } catch (const EVURiSPEDFiscalException &x) {
            EXPECT_EQ(x.Message(), QString::fromUtf8(c.mensagem));
        }
    }
    // No G110 at all above a G130 or G140: the list's index error, and nothing is created.
    TVURiSPEDFiscal e;
    EXPECT_THROW(e.Bloco_E().RegistroE110New(), EVURiSPEDException);
    EXPECT_THROW(e.Bloco_G().RegistroG130New(), EVURiSPEDException);
    EXPECT_THROW(e.Bloco_G().RegistroG140New(), EVURiSPEDException);
    // The failed calls must not leave a G110 behind as a side effect of looking for one.
    EXPECT_EQ(e.Bloco_G().RegistroG001().RegistroG110.Count(), 0);
}

TEST_F(BlocosGH, VerificadorApontaFilhoSemPai)
{
    inicia(2017, 1, vlVersao110);
    item0200("77");
    inventario();
    efd.SaveFileTXT();
    QByteArray b = bytes();
    // Stops the test unless the intact file passes, so that the problem found later can only come
    // from the removed line.
    ASSERT_TRUE(EfdChecker::confere(b).isEmpty());
    // The first match is the record itself, because block 9, whose 9900 line also contains this
    // text, comes after block H.
    const int i = b.indexOf("|H005|");
    // Removes from the leading pipe through the line break. The H005 line has 26 characters, so
    // with i at 1000 the break is at 1026 and 1026 + 2 - 1000 removes 28 bytes, leaving no blank
    // line.
    b.remove(i, b.indexOf("\r\n", i) + 2 - i);
    const auto p = EfdChecker::confere(b);
    // Looks for the rule without fixing the number of problems: the cut also leaves the H990 total
    // and the 9900 count of H005 one too high.
    EXPECT_TRUE(EfdChecker::temRegra(p, "HIERARQUIA")) << EfdChecker::texto(p).toStdString();
}

} // namespace
