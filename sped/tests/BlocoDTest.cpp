/*
 * Checks the text that block D of the EFD file comes out as, by filling a record tree through the
 * New calls of TBloco_D, generating with SaveFileTXT() and comparing the lines that start with |D.
 * A new child goes under the last record of its parent type, so the order of the calls decides
 * both the nesting and the order of the lines. The tests cover the full tree, the block without
 * data, formats that depend on period or document situation, order and counters, hooks, the
 * profile rule of D600 and children made without a parent. Tests that generate call inicia()
 * before each generation.
 */
#include "EfdFixtures.h"

#include <functional>

namespace {

// Fixture of the block D tests. A test first calls inicia(), then either fills the block with
// arvore() or adds the few records it needs, and only then saves; expectations are read from the
// file through the helpers of EfdTeste.
class BlocoD : public EfdTeste
{
protected:
    // Profile B is the default because arvore() contains a D600, which the generation refuses
    // under profile A (see D600PorPerfil). Tests that save several times call this again before
    // each round, since period, entity and profile have to be in place for every generation.
    void inicia(int ano = 2017, int mes = 1, TVURiIndPerfil perfil = pfPerfilB)
    {
        periodo(ano, mes);
        entidadeValida();
        efd.Bloco_0().Registro0000().IND_PERFIL = perfil;
    }
    // Gives a reference into efd, so that every d() call adds to the same tree that SaveFileTXT()
    // writes.
    TBloco_D &d() { return efd.Bloco_D(); }

    // One record of every type, each field with a value of its own.
    void arvore()
    {
        // The opening record has to announce data, or nothing of this tree but the opening and
        // closing lines would be written, as SemDadosSoAbreEFecha shows. imComDados comes out as
        // 0.
        d().RegistroD001New().IND_MOV = imComDados;
        // Each New call returns the record it has just added, so the fields are set through the
        // reference. Children follow their parent at once, because a later D100New() would become
        // the parent of whatever is added after it.
        TRegistroD100 &t = d().RegistroD100New();
        t.IND_OPER = tpSaidaPrestacao;
        t.IND_EMIT = edTerceiros;
        t.COD_PART = "F00001";
        t.COD_MOD = "57";
        // Enumerations reach the file as their layout codes: sdExtempRegular becomes 01 here,
        // while tpSaidaPrestacao and edTerceiros above both become 1.
        t.COD_SIT = sdExtempRegular;
        t.SER = "1";
        t.SUB = "2";
        t.NUM_DOC = "345";
        t.CHV_CTE = "CTE1";
        t.DT_DOC = QDate(2017, 1, 5);
        t.DT_A_P = QDate(2017, 1, 6);
        t.TP_CT_e = "0";
        t.CHV_CTE_REF = "REF1";
        t.VL_DOC = M("100");
        t.VL_DESC = M("1");
        t.IND_FRT = tfPorContaDestinatario;
        t.VL_SERV = M("99");
        t.VL_BC_ICMS = M("98");
        // Amounts are given to M() with a decimal comma and are written with two decimals: 11,76
        // stays 11,76 and the 100 of VL_DOC becomes 100,00.
        t.VL_ICMS = M("11,76");
        t.VL_NT = M("2");
        t.COD_INF = "INF1";
        t.COD_CTA = "3.1";
        TRegistroD101 &d101 = d().RegistroD101New();
        d101.VL_FCP_UF_DEST = M("3");
        d101.VL_ICMS_UF_DEST = M("4");
        d101.VL_ICMS_UF_REM = M("5");
        TRegistroD110 &d110 = d().RegistroD110New();
        // An item number below 100 shows the zero padding to three digits: 7 is expected as 007.
        d110.NUN_ITEM = 7;
        d110.COD_ITEM = "77";
        d110.VL_SERV = M("6");
        d110.VL_OUT = M("7");
        TRegistroD120 &d120 = d().RegistroD120New();
        d120.COD_MUN_ORIG = "3550308";
        d120.COD_MUN_DEST = "3304557";
        d120.VEIC_ID = "ABC1234";
        d120.UF_ID = "SP";
        TRegistroD130 &d130 = d().RegistroD130New();
        d130.COD_PART_CONSG = "F00002";
        d130.COD_PART_RED = "F00003";
        d130.IND_FRT_RED = frOutros;
        d130.COD_MUN_ORIG = "3550308";
        d130.COD_MUN_DEST = "3304557";
        d130.VEIC_ID = "XYZ9876";
        d130.VL_LIQ_FRT = M("8");
        d130.VL_SEC_CAT = M("9");
        d130.VL_DESP = M("10");
        d130.VL_PEDG = M("11");
        d130.VL_OUT = M("12");
        d130.VL_FRT = M("13");
        d130.UF_ID = "RJ";
        TRegistroD140 &d140 = d().RegistroD140New();
        d140.COD_PART_CONSG = "F00004";
        d140.COD_MUN_ORIG = "1302603";
        d140.COD_MUN_DEST = "1501402";
        d140.IND_VEIC = tvEmpuradorRebocador;
        d140.VEIC_ID = "BARCA7";
        d140.IND_NAV = tnCabotagem;
        d140.VIAGEM = "V12";
        d140.VL_FRT_LIQ = M("14");
        d140.VL_DESP_PORT = M("15");
        d140.VL_DESP_CAR_DESC = M("16");
        d140.VL_OUT = M("17");
        d140.VL_FRT_BRT = M("18");
        d140.VL_FRT_MM = M("19");
        TRegistroD150 &d150 = d().RegistroD150New();
        d150.COD_MUN_ORIG = "5300108";
        d150.COD_MUN_DEST = "2927408";
        d150.VEIC_ID = "PR-ABC";
        d150.VIAGEM = "V13";
        d150.IND_TFA = tipCI;
        d150.VL_PESO_TX = M("20");
        d150.VL_TX_TERR = M("21");
        d150.VL_TX_RED = M("22");
        d150.VL_OUT = M("23");
        d150.VL_TX_ADV = M("24");
        TRegistroD160 &d160 = d().RegistroD160New();
        d160.DESPACHO = "DSP1";
        d160.CNPJ_CPF_REM = "11222333000181";
        d160.IE_REM = "110042490114";
        d160.COD_MUN_ORI = "3550308";
        d160.CNPJ_CPF_DEST = "44555666000199";
        d160.IE_DEST = "ISENTO";
        d160.COD_MUN_DEST = "3304557";
        TRegistroD161 &d161 = d().RegistroD161New();
        d161.IND_CARGA = ttAereo;
        d161.CNPJ_COL = "11111111000111";
        d161.IE_COL = "IE1";
        d161.COD_MUN_COL = "3106200";
        d161.CNPJ_ENTG = "22222222000122";
        d161.IE_ENTG = "IE2";
        d161.COD_MUN_ENTG = "4106902";
        TRegistroD162 &d162 = d().RegistroD162New();
        d162.COD_MOD = "55";
        d162.SER = "3";
        d162.NUM_DOC = "678";
        d162.DT_DOC = QDate(2017, 1, 4);
        d162.VL_DOC = M("25");
        d162.VL_MERC = M("26");
        d162.QTD_VOL = 4;
        d162.PESO_BRT = M("27");
        d162.PESO_LIQ = M("28");
        TRegistroD170 &d170 = d().RegistroD170New();
        d170.COD_PART_CONSG = "F00005";
        d170.COD_PART_RED = "F00006";
        d170.COD_MUN_ORIG = "4314902";
        d170.COD_MUN_DEST = "4205407";
        d170.OTM = "OTM1";
        d170.IND_NAT_FRT = nfNaoNegociavel;
        d170.VL_LIQ_FRT = M("29");
        d170.VL_GRIS = M("30");
        d170.VL_PDG = M("31");
        d170.VL_OUT = M("32");
        d170.VL_FRT = M("33");
        d170.VEIC_ID = "QWE1234";
        d170.UF_ID = "SC";
        TRegistroD180 &d180 = d().RegistroD180New();
        d180.NUM_SEQ = "1";
        d180.IND_EMIT = edTerceiros;
        d180.CNPJ_EMIT = "33333333000133";
        d180.UF_EMIT = "MG";
        d180.IE_EMIT = "IE3";
        d180.COD_MUN_ORIG = "3106200";
        d180.CNPJ_CPF_TOM = "44444444000144";
        d180.UF_TOM = "PR";
        d180.IE_TOM = "IE4";
        d180.COD_MUN_DEST = "4106902";
        d180.COD_MOD = "57";
        d180.SER = "4";
        d180.SUB = "5";
        d180.NUM_DOC = "910";
        d180.DT_DOC = QDate(2017, 1, 7);
        d180.VL_DOC = M("34");
        TRegistroD190 &d190 = d().RegistroD190New();
        d190.CST_ICMS = "090";
        // The dot is deliberate input: the line must carry 5353, digits only. OrdemEContagens
        // feeds the same field with a blank and with parentheses.
        d190.CFOP = "5.353";
        d190.ALIQ_ICMS = M("12");
        d190.VL_OPR = M("100");
        d190.VL_BC_ICMS = M("98");
        d190.VL_ICMS = M("11,76");
        d190.VL_RED_BC = M("35");
        d190.COD_OBS = "OBS1";
        TRegistroD195 &d195 = d().RegistroD195New();
        d195.COD_OBS = "OBS1";
        d195.TXT_COMPL = "TEXTO";
        TRegistroD197 &d197 = d().RegistroD197New();
        d197.COD_AJ = "SP10090001";
        d197.DESCR_COMPL_AJ = "AJ";
        d197.COD_ITEM = "77";
        d197.VL_BC_ICMS = M("36");
        d197.ALIQ_ICMS = M("37");
        d197.VL_ICMS = M("38");
        d197.VL_OUTROS = M("39");

        TRegistroD300 &d300 = d().RegistroD300New();
        d300.COD_MOD = "13";
        d300.SER = "A";
        d300.SUB = "1";
        d300.NUM_DOC_INI = "100";
        d300.NUM_DOC_FIN = "199";
        d300.CST_ICMS = "000";
        d300.CFOP = "5357";
        d300.ALIQ_ICMS = M("17");
        d300.DT_DOC = QDate(2017, 1, 8);
        d300.VL_OPR = M("40");
        d300.VL_DESC = M("41");
        d300.VL_SERV = M("42");
        d300.VL_SEG = M("43");
        d300.VL_OUT_DESP = M("44");
        d300.VL_BC_ICMS = M("45");
        d300.VL_ICMS = M("46");
        d300.VL_RED_BC = M("47");
        d300.COD_OBS = "OBS2";
        d300.COD_CTA = "3.2";
        d().RegistroD301New().NUM_DOC_CANC = "150";
        TRegistroD310 &d310 = d().RegistroD310New();
        d310.COD_MUN_ORIG = "3550308";
        d310.VL_SERV = M("48");
        d310.VL_BC_ICMS = M("49");
        d310.VL_ICMS = M("50");

        // The D350 group is nested deeper than the ones before it, so its calls go from the
        // outside in. D360 is not a link of that chain: OrdemEContagens adds D365 straight after
        // D355.
        TRegistroD350 &d350 = d().RegistroD350New();
        d350.COD_MOD = "2E";
        d350.ECF_MOD = "ECF-X";
        d350.ECF_FAB = "FAB123";
        d350.ECF_CX = "001";
        TRegistroD355 &d355 = d().RegistroD355New();
        d355.DT_DOC = QDate(2017, 1, 9);
        // The three counters are integers padded to different widths: 5 becomes 005, 42 becomes
        // 000042 and 4567 becomes 004567.
        d355.CRO = 5;
        d355.CRZ = 42;
        d355.NUM_COO_FIN = 4567;
        d355.GT_FIN = M("51");
        d355.VL_BRT = M("52");
        TRegistroD360 &d360 = d().RegistroD360New();
        d360.VL_PIS = M("53");
        d360.VL_COFINS = M("54");
        TRegistroD365 &d365 = d().RegistroD365New();
        d365.COD_TOT_PAR = "01T1700";
        d365.VLR_ACUM_TOT = M("55");
        d365.NR_TOT = "1";
        d365.DESCR_NR_TOT = "TOTAL";
        TRegistroD370 &d370 = d().RegistroD370New();
        d370.COD_MUN_ORIG = "3304557";
        d370.VL_SERV = M("56");
        d370.QTD_BILH = M("57");
        d370.VL_BC_ICMS = M("58");
        d370.VL_ICMS = M("59");
        TRegistroD390 &d390 = d().RegistroD390New();
        d390.CST_ICMS = "020";
        d390.CFOP = "5357";
        d390.ALIQ_ICMS = M("7");
        d390.VL_OPR = M("60");
        d390.VL_BC_ISSQN = M("61");
        d390.ALIQ_ISSQN = M("2");
        d390.VL_ISSQN = M("62");
        d390.VL_BC_ICMS = M("63");
        d390.VL_ICMS = M("64");
        d390.COD_OBS = "OBS3";

        TRegistroD400 &d400 = d().RegistroD400New();
        d400.COD_PART = "F00007";
        d400.COD_MOD = "18";
        d400.COD_SIT = sdFiscalCompl;
        d400.SER = "B";
        d400.SUB = "3";
        d400.NUM_DOC = "1112";
        d400.DT_DOC = QDate(2017, 1, 10);
        d400.VL_DOC = M("65");
        d400.VL_DESC = M("66");
        d400.VL_SERV = M("67");
        d400.VL_BC_ICMS = M("68");
        d400.VL_ICMS = M("69");
        d400.VL_PIS = M("70");
        d400.VL_COFINS = M("71");
        d400.COD_CTA = "3.3";
        TRegistroD410 &d410 = d().RegistroD410New();
        d410.COD_MOD = "13";
        d410.SER = "C";
        d410.SUB = "4";
        d410.NUM_DOC_INI = "200";
        d410.NUM_DOC_FIN = "299";
        d410.DT_DOC = QDate(2017, 1, 11);
        d410.CST_ICMS = "040";
        d410.CFOP = "5359";
        d410.ALIQ_ICMS = M("4");
        d410.VL_OPR = M("72");
        d410.VL_DESC = M("73");
        d410.VL_SERV = M("74");
        d410.VL_BC_ICMS = M("75");
        d410.VL_ICMS = M("76");
        d().RegistroD411New().NUM_DOC_CANC = "250";
        TRegistroD420 &d420 = d().RegistroD420New();
        d420.COD_MUN_ORIG = "3106200";
        d420.VL_SERV = M("77");
        d420.VL_BC_ICMS = M("78");
        d420.VL_ICMS = M("79");

        TRegistroD500 &d500 = d().RegistroD500New();
        d500.IND_OPER = tpSaidaPrestacao;
        d500.IND_EMIT = edEmissaoPropria;
        d500.COD_PART = "C00008";
        d500.COD_MOD = "22";
        d500.COD_SIT = sdRegular;
        d500.SER = "D";
        d500.SUB = "5";
        d500.NUM_DOC = "1314";
        d500.DT_DOC = QDate(2017, 1, 12);
        d500.DT_A_P = QDate(2017, 1, 13);
        d500.VL_DOC = M("80");
        d500.VL_DESC = M("81");
        d500.VL_SERV = M("82");
        d500.VL_SERV_NT = M("83");
        d500.VL_TERC = M("84");
        d500.VL_DA = M("85");
        d500.VL_BC_ICMS = M("86");
        d500.VL_ICMS = M("87");
        d500.COD_INF = "INF2";
        d500.VL_PIS = M("88");
        d500.VL_COFINS = M("89");
        d500.COD_CTA = "3.4";
        d500.TP_ASSINANTE = assResidencial;
        TRegistroD510 &d510 = d().RegistroD510New();
        d510.NUM_ITEM = "1";
        d510.COD_ITEM = "77";
        d510.COD_CLASS = "0101";
        // The quantity keeps two decimals like the amounts, so 1,5 is expected as 1,50.
        d510.QTD = M("1,5");
        d510.UNID = "UN";
        d510.VL_ITEM = M("90");
        d510.VL_DESC = M("91");
        // A single digit, unlike the other CST_ICMS values of this tree, to show the padding: 0 is
        // expected as 000.
        d510.CST_ICMS = "0";
        d510.CFOP = "5303";
        d510.VL_BC_ICMS = M("92");
        d510.ALIQ_ICMS = M("18");
        d510.VL_ICMS = M("93");
        d510.VL_BC_ICMS_UF = M("94");
        d510.VL_ICMS_UF = M("95");
        d510.IND_REC = recTerceiroOutras;
        d510.COD_PART = "F00009";
        d510.VL_PIS = M("96");
        d510.VL_COFINS = M("97");
        d510.COD_CTA = "3.5";
        TRegistroD530 &d530 = d().RegistroD530New();
        d530.IND_SERV = spMultimidia;
        d530.DT_INI_SERV = QDate(2017, 1, 1);
        d530.DT_FIN_SERV = QDate(2017, 1, 31);
        d530.PER_FISCAL = "012017";
        d530.COD_AREA = "11";
        d530.TERMINAL = "33334444";
        TRegistroD590 &d590 = d().RegistroD590New();
        d590.CST_ICMS = "000";
        d590.CFOP = "5303";
        d590.ALIQ_ICMS = M("25");
        d590.VL_OPR = M("98");
        d590.VL_BC_ICMS = M("99");
        d590.VL_ICMS = M("100");
        d590.VL_BC_ICMS_UF = M("101");
        d590.VL_ICMS_UF = M("102");
        d590.VL_RED_BC = M("103");
        d590.COD_OBS = "OBS4";

        // No field is set on these three, and none is expected: their lines consist of the record
        // code alone. They also tie this tree to profile B.
        d().RegistroD600New();
        d().RegistroD610New();
        d().RegistroD690New();

        TRegistroD695 &d695 = d().RegistroD695New();
        d695.COD_MOD = "21";
        d695.SER = "E";
        // Order numbers are padded to nine digits, so 1 and 999 become 000000001 and 000000999.
        d695.NRO_ORD_INI = 1;
        d695.NRO_ORD_FIN = 999;
        d695.DT_DOC_INI = QDate(2017, 1, 1);
        d695.DT_DOC_FIN = QDate(2017, 1, 31);
        d695.NOM_MEST = "MESTRE.DAT";
        d695.CHV_COD_DIG = "ABCDEF0123";
        TRegistroD696 &d696 = d().RegistroD696New();
        d696.CST_ICMS = "010";
        d696.CFOP = "5301";
        d696.ALIQ_ICMS = M("12");
        d696.VL_OPR = M("104");
        d696.VL_BC_ICMS = M("105");
        d696.VL_ICMS = M("106");
        d696.VL_BC_ICMS_UF = M("107");
        d696.VL_ICMS_UF = M("108");
        d696.VL_RED_BC = M("109");
        d696.COD_OBS = "OBS5";
        TRegistroD697 &d697 = d().RegistroD697New();
        // One letter instead of two exposes the fixed width of this field: the value is filled on
        // the left with a zero and comes out as 0S.
        d697.UF = "S";
        d697.VL_BC_ICMS = M("110");
        d697.VL_ICMS = M("111");
    }
};

// The lines of the fixture, from the record layouts of the practical guide.
const QStringList kArvore{
    "|D001|0|",
    "|D100|1|1|F00001|57|01|1|2|345|CTE1|05012017|06012017|0|REF1|100,00|1,00|1|99,00|98,00|11,76|2,00|INF1|3.1|",
    "|D101|3,00|4,00|5,00|",
    "|D110|007|77|6,00|7,00|",
    "|D120|3550308|3304557|ABC1234|SP|",
    "|D130|F00002|F00003|9|3550308|3304557|XYZ9876|8,00|9,00|10,00|11,00|12,00|13,00|RJ|",
    "|D140|F00004|1302603|1501402|1|BARCA7|1|V12|14,00|15,00|16,00|17,00|18,00|19,00|",
    "|D150|5300108|2927408|PR-ABC|V13|2|20,00|21,00|22,00|23,00|24,00|",
    "|D160|DSP1|11222333000181|110042490114|3550308|44555666000199|ISENTO|3304557|",
    "|D161|5|11111111000111|IE1|3106200|22222222000122|IE2|4106902|",
    "|D162|55|3|678|04012017|25,00|26,00|4|27,00|28,00|",
    "|D170|F00005|F00006|4314902|4205407|OTM1|1|29,00|30,00|31,00|32,00|33,00|QWE1234|SC|",
    "|D180|1|1|33333333000133|MG|IE3|3106200|44444444000144|PR|IE4|4106902|57|4|5|910|07012017|34,00|",
    "|D190|090|5353|12,00|100,00|98,00|11,76|35,00|OBS1|",
    "|D195|OBS1|TEXTO|",
    "|D197|SP10090001|AJ|77|36,00|37,00|38,00|39,00|",
    "|D300|13|A|1|100|199|000|5357|17,00|08012017|40,00|41,00|42,00|43,00|44,00|45,00|46,00|47,00|OBS2|3.2|",
    "|D301|150|",
    "|D310|3550308|48,00|49,00|50,00|",
    "|D350|2E|ECF-X|FAB123|001|",
    "|D355|09012017|005|000042|004567|51,00|52,00|",
    "|D360|53,00|54,00|",
    "|D365|01T1700|55,00|1|TOTAL|",
    "|D370|3304557|56,00|57,00|58,00|59,00|",
    "|D390|020|5357|7,00|60,00|61,00|2,00|62,00|63,00|64,00|OBS3|",
    "|D400|F00007|18|06|B|3|1112|10012017|65,00|66,00|67,00|68,00|69,00|70,00|71,00|3.3|",
    "|D410|13|C|4|200|299|11012017|040|5359|4,00|72,00|73,00|74,00|75,00|76,00|",
    "|D411|250|",
    "|D420|3106200|77,00|78,00|79,00|",
    "|D500|1|0|C00008|22|00|D|5|1314|12012017|13012017|80,00|81,00|82,00|83,00|84,00|85,00|86,00|87,00|INF2|88,00|"
    "89,00|3.4|3|",
    "|D510|1|77|0101|1,50|UN|90,00|91,00|000|5303|92,00|18,00|93,00|94,00|95,00|9|F00009|96,00|97,00|3.5|",
    "|D530|4|01012017|31012017|012017|11|33334444|",
    "|D590|000|5303|25,00|98,00|99,00|100,00|101,00|102,00|103,00|OBS4|",
    "|D600|",
    "|D610|",
    "|D690|",
    "|D695|21|E|000000001|000000999|01012017|31012017|MESTRE.DAT|ABCDEF0123|",
    "|D696|010|5301|12,00|104,00|105,00|106,00|107,00|108,00|109,00|OBS5|",
    "|D697|0S|110,00|111,00|",
    "|D990|40|",
};

// Compares the whole block at once, so a wrong field, a missing record or a changed order shows up
// in the same assertion. The closing line counts itself: 39 records from D001 to D697 plus D990
// make the 40 in |D990|40|.
TEST_F(BlocoD, TodosOsRegistrosPassamNoVerificador)
{
    inicia();
    arvore();
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|D"), kArvore);
    // Block 9 must list these types with a count of 1, including the D600 group, whose lines hold
    // no data. The record code is streamed into the failure text because the loop has one
    // assertion for all of them.
    for (const char *reg : {"D100", "D190", "D355", "D600", "D610", "D690", "D697"})
        EXPECT_TRUE(linhas().contains(QStringLiteral("|9900|%1|1|").arg(QLatin1String(reg)))) << reg;
    // A generation can finish and still collect messages, so the list is checked apart from the
    // lines; its content is printed when it is not empty.
    EXPECT_TRUE(efd.errosGeracao().isEmpty()) << efd.errosGeracao().join('\n').toStdString();
    confereEstrutura();
}

// The tree is the full one on purpose: the flag on D001 alone must suppress it. What remains is
// the opening line with 1 and a D990 that counts 2, itself and D001.
TEST_F(BlocoD, SemDadosSoAbreEFecha)
{
    inicia();
    arvore();
    // Reads the existing D001 instead of creating one, so the records already hanging in the tree
    // stay there and only the flag changes.
    d().RegistroD001().IND_MOV = imSemDados;
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|D"), (QStringList{"|D001|1|", "|D990|2|"}));
    // The suppressed records must not leak into the totals of block 9 either.
    EXPECT_FALSE(linhas().contains("|9900|D100|1|"));
    confereEstrutura();
}

// D100's IND_FRT table switches on 2012-07-01 (C100's on 2012-01-01); no other D format depends
// on the version or the period.
TEST_F(BlocoD, PortaIndFrtD100)
{
    // One row per freight value and month. The rows come in pairs around the switch, June and July
    // 2012, so that an off-by-one in the date comparison changes a result: tfPorContaTerceiros
    // gives 0 in June and 2 in July.
    struct Caso
    {
        const char *caso;
        int ano, mes;
        TVURiIndFrt frt;
        const char *campo;
    };
    const Caso casos[] = {
        {"third party up to 2012-06", 2012, 6, tfPorContaTerceiros, "0"},
        {"third party from 2012-07", 2012, 7, tfPorContaTerceiros, "2"},
        {"issuer up to 2012-06", 2012, 6, tfPorContaEmitente, "1"},
        {"issuer from 2012-07", 2012, 7, tfPorContaEmitente, "0"},
        {"receiver up to 2012-06", 2012, 6, tfPorContaDestinatario, "2"},
        {"receiver from 2012-07", 2012, 7, tfPorContaDestinatario, "1"},
        {"no charge, either period", 2012, 1, tfSemCobrancaFrete, "9"},
        {"none up to 2012-06", 2012, 6, tfNenhum, ""},
        {"none from 2012-07", 2012, 7, tfNenhum, ""},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.caso);
        inicia(c.ano, c.mes);
        // Holds the layout version still while the month varies, so a difference between two rows
        // can only come from the period.
        versaoFixa(vlVersao105);
        d().RegistroD001New().IND_MOV = imComDados;
        d().RegistroD100New().IND_FRT = c.frt;
        efd.SaveFileTXT();
        // This is the line of an otherwise untouched D100: codes at their defaults, texts and
        // dates empty, amounts 0,00. Only c.campo varies, in the place of IND_FRT between VL_DESC
        // and VL_SERV.
        const QString esperado = linha({"D100", "0", "0", "", "", "00", "", "", "", "", "", "", "", "", "0,00", "0,00",
                                        c.campo, "0,00", "0,00", "0,00", "0,00", "", ""});
        EXPECT_EQ(linhasDe("|D100|"), QStringList{esperado});
        confereEstrutura();
    }
}

// The situation of D100 and D500: cancelled, denied and voided documents leave zero amounts
// empty; a voided D100 has no key; D400 keeps its zeros.
TEST_F(BlocoD, CamposPorSituacao)
{
    // Building blocks for the long D500 lines: five empty fields from SER to DT_A_P, then the
    // eight amounts from VL_DOC to VL_ICMS, either as zeros or as empties. D400 has seven amounts
    // in a row, hence the mid(1) in its row, which drops one.
    const QStringList vazios5{"", "", "", "", ""};
    const QStringList zeros8{"0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00", "0,00"};
    const QStringList vazios8{"", "", "", "", "", "", "", ""};
    struct Caso
    {
        const char *caso;
        // Fills the tree for one row. It runs after D001 has been created and must leave exactly
        // one record of type reg, since the loop compares the lines of that type with a list of
        // one.
        std::function<void(TBloco_D &)> monta;
        const char *reg;
        QStringList campos;
    };
    const Caso casos[] = {
        {"D100 cancelled, zero document", [](TBloco_D &b) { b.RegistroD100New().COD_SIT = sdCancelado; }, "D100",
         {"D100", "0", "0", "", "", "02", "", "", "", "", "", "", "", "", "", "", "0", "", "", "", "", "", ""}},
        {"D100 cancelled, document 10",
         [](TBloco_D &b) {
             // Only zeros are blanked, not every amount: the 10,00 of VL_DOC survives the
             // cancellation while the untouched amounts beside it are empty. The key survives as
             // well, in contrast to the voided number below.
             TRegistroD100 &r = b.RegistroD100New();
             r.COD_SIT = sdCancelado;
             r.VL_DOC = M("10");
             r.CHV_CTE = "CHAVE";
         },
         "D100", {"D100", "0", "0", "", "", "02", "", "", "", "CHAVE", "", "", "", "", "10,00", "", "0", "", "", "", "", "", ""}},
        {"D100 regular, zero document", [](TBloco_D &b) { b.RegistroD100New(); }, "D100",
         {"D100", "0", "0", "", "", "00", "", "", "", "", "", "", "", "", "0,00", "0,00", "0", "0,00", "0,00", "0,00",
          "0,00", "", ""}},
        {"D100 voided number: no key",
         [](TBloco_D &b) {
             // The key is filled in so that its absence from the line proves it was dropped, not
             // merely never set.
             TRegistroD100 &r = b.RegistroD100New();
             r.COD_SIT = sdDoctoNumInutilizada;
             r.CHV_CTE = "CHAVE";
         },
         "D100", {"D100", "0", "0", "", "", "05", "", "", "", "", "", "", "", "", "", "", "0", "", "", "", "", "", ""}},
        {"D500 cancelled late, no subscriber type",
         [](TBloco_D &b) {
             // The subscriber type follows the same rule as the amounts: assNenhum is left empty
             // on a cancelled document, but written as 0 on a regular one, as the next row shows.
             TRegistroD500 &r = b.RegistroD500New();
             r.COD_SIT = sdCanceladoExtemp;
             r.TP_ASSINANTE = assNenhum;
         },
         "D500", QStringList{"D500", "0", "0", "", "", "03"} + vazios5 + vazios8 + QStringList{"", "", "", "", ""}},
        {"D500 regular, no subscriber type",
         [](TBloco_D &b) { b.RegistroD500New().TP_ASSINANTE = assNenhum; }, "D500",
         QStringList{"D500", "0", "0", "", "", "00"} + vazios5 + zeros8 + QStringList{"", "0,00", "0,00", "", "0"}},
        {"D500 cancelled, residential",
         [](TBloco_D &b) {
             // A subscriber type that is set stays, whatever the situation: assResidencial is
             // still 3 on the cancelled document.
             TRegistroD500 &r = b.RegistroD500New();
             r.COD_SIT = sdCancelado;
             r.TP_ASSINANTE = assResidencial;
         },
         "D500", QStringList{"D500", "0", "0", "", "", "02"} + vazios5 + vazios8 + QStringList{"", "", "", "", "3"}},
        {"D500 new: commercial", [](TBloco_D &b) { b.RegistroD500New(); }, "D500",
         QStringList{"D500", "0", "0", "", "", "00"} + vazios5 + zeros8 + QStringList{"", "0,00", "0,00", "", "1"}},
        {"D400 cancelled keeps zeros", [](TBloco_D &b) { b.RegistroD400New().COD_SIT = sdCancelado; }, "D400",
         QStringList{"D400", "", "", "02", "", "", "", ""} + zeros8.mid(1) + QStringList{""}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.caso);
        inicia();
        d().RegistroD001New().IND_MOV = imComDados;
        // The same efd serves every row. inicia() and a new D001 come first, and the comparison
        // below would fail if a record of the previous row were still in the tree.
        c.monta(d());
        efd.SaveFileTXT();
        EXPECT_EQ(linhasDe(QStringLiteral("|%1|").arg(QLatin1String(c.reg))), QStringList{linha(c.campos)});
        confereEstrutura();
    }
}

// Follows the nesting from the calls to the file: children stay with their own parent, siblings
// keep the order of creation, and block 9 counts over all parents.
TEST_F(BlocoD, OrdemEContagens)
{
    inicia();
    d().RegistroD001New().IND_MOV = imComDados;
    // Two documents with two D190 each. Because each D190 joins the last D100, the lines must
    // alternate parent and children instead of listing both D100 first; the total for D190 is 2 x
    // 2 = 4.
    for (const char *doc : {"1", "2"}) {
        d().RegistroD100New().NUM_DOC = doc;
        // Both CFOP values carry characters that must not reach the file: for document 1, "5 351"
        // becomes 5351 and "(6.351)" becomes 6351.
        d().RegistroD190New().CFOP = QStringLiteral("5 35%1").arg(QLatin1String(doc));
        d().RegistroD190New().CFOP = QStringLiteral("(6.35%1)").arg(QLatin1String(doc));
    }
    d().RegistroD350New();
    d().RegistroD355New();
    d().RegistroD365New().COD_TOT_PAR = "A";
    d().RegistroD370New().COD_MUN_ORIG = "1";
    d().RegistroD370New().COD_MUN_ORIG = "2";
    d().RegistroD390New().CFOP = "5357";
    efd.SaveFileTXT();
    QStringList regs;
    // Reduces each line to its record code, adding two fields for the types that occur several
    // times. Lines begin with a bar, so section 0 is empty and the code is section 1. A D190
    // without CST_ICMS therefore gives ":|5351", a D370 gives ":1|0,00".
    for (const QString &l : linhasDe("|D"))
        regs << l.section('|', 1, 1) + (l.startsWith("|D190|") || l.startsWith("|D370|") ? ":" + l.section('|', 2, 3) : "");
    EXPECT_EQ(regs, (QStringList{"D001", "D100", "D190:|5351", "D190:|6351", "D100", "D190:|5352", "D190:|6352",
                                 "D350", "D355", "D365", "D370:1|0,00", "D370:2|0,00", "D390", "D990"}));
    // The counters, as block 9 lists them.
    EXPECT_TRUE(linhas().contains("|9900|D190|4|"));
    EXPECT_TRUE(linhas().contains("|9900|D370|2|"));
    confereEstrutura();
}

// Hooks around the D100 list run once even when it is empty; those of D110 and D510 around the
// list of every parent. Their lines are counted nowhere.
TEST_F(BlocoD, Ganchos)
{
    inicia();
    QStringList chamadas;
    // Makes a handler that notes its name and leaves the QString it receives alone, so the hooks
    // add no text to the file. chamadas is captured by reference and has to outlive every
    // generation below; nome points to a string literal.
    auto gancho = [&chamadas](const char *nome) {
        return [&chamadas, nome](QString &) { chamadas << QLatin1String(nome); };
    };
    efd.EventsBloco_D().OnBeforeWriteRegistroD100 = gancho("antes D100");
    efd.EventsBloco_D().OnAfterWriteRegistroD100 = gancho("depois D100");
    efd.EventsBloco_D().OnBeforeWriteRegistroD110 = gancho("antes D110");
    efd.EventsBloco_D().OnWriteRegistroD110 = gancho("D110");
    efd.EventsBloco_D().OnBeforeWriteRegistroD510 = gancho("antes D510");
    efd.EventsBloco_D().OnWriteRegistroD510 = gancho("D510");
    d().RegistroD001New().IND_MOV = imComDados;
    efd.SaveFileTXT();
    // With no D100 and no D500 in the tree, the hooks of D110 and D510 have no parent to run
    // under, so only the pair around the D100 list is noted.
    EXPECT_EQ(chamadas, (QStringList{"antes D100", "depois D100"}));
    EXPECT_EQ(linhasDe("|D"), (QStringList{"|D001|0|", "|D990|2|"}));

    // The handlers are not assigned again: they are still attached to efd in the second
    // generation, and just the notes are cleared.
    chamadas.clear();
    inicia();
    d().RegistroD001New().IND_MOV = imComDados;
    d().RegistroD100New();
    d().RegistroD110New();
    d().RegistroD100New();
    d().RegistroD500New();
    d().RegistroD510New();
    efd.SaveFileTXT();
    // The first D100 gives "antes D110" and "D110"; the second has no D110 and gives only "antes
    // D110". "depois D100" comes once, after both documents and before the D500 part starts.
    EXPECT_EQ(chamadas, (QStringList{"antes D100", "antes D110", "D110", "antes D110", "depois D100", "antes D510",
                                     "D510"}));
    confereEstrutura();
}

TEST_F(BlocoD, D600PorPerfil)
{
    // Profile B: the three lines, each the record code alone.
    inicia(2017, 1, pfPerfilB);
    d().RegistroD001New().IND_MOV = imComDados;
    d().RegistroD600New();
    d().RegistroD610New();
    d().RegistroD690New();
    efd.SaveFileTXT();
    EXPECT_EQ(linhasDe("|D"), (QStringList{"|D001|0|", "|D600|", "|D610|", "|D690|", "|D990|5|"}));
    confereEstrutura();
    // The bytes of this accepted file are the reference for the refused generations that follow.
    const QByteArray anterior = bytes();

    // Profile A refuses the group, with or without children, and the earlier file stays.
    for (bool filhos : {true, false}) {
        // Both rounds must fail in the same way, which shows that the D600 itself is refused and
        // not one of its children.
        SCOPED_TRACE(filhos ? "with D610 and D690" : "alone");
        inicia(2017, 1, pfPerfilA);
        d().RegistroD001New().IND_MOV = imComDados;
        d().RegistroD600New();
        if (filhos) {
            d().RegistroD610New();
            d().RegistroD690New();
        }
        try {
            efd.SaveFileTXT();
            // Reached only when SaveFileTXT() returns normally. try and catch stand here instead
            // of EXPECT_THROW because the text of the message is compared too.
            ADD_FAILURE() << "no exception";
        } catch (const EVURiSPEDFiscalException &x) {
            EXPECT_EQ(x.Message(),
                      QStringLiteral("O RegistroD600, não deve ser gerado em movimentações de entrada nem saída, no PerfilA"));
        }
        EXPECT_EQ(bytes(), anterior);
        // The directory must hold nothing but the finished file, so a refused generation may not
        // leave a partial or temporary one beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"SPED.TXT"});
    }

    // An empty D600 list passes under profile A.
    inicia(2017, 1, pfPerfilA);
    d().RegistroD001New().IND_MOV = imComDados;
    d().RegistroD100New();
    efd.SaveFileTXT();
    // D001, D100 and D990. The count also shows that the D600 of the refused rounds is gone from
    // the tree.
    EXPECT_EQ(linhasDe("|D").size(), 3);
}

// Two kinds of failure are expected. D110 names the missing parent in a message of its own, while
// the other operations raise EVURiSPEDException, of which only the type is checked.
TEST_F(BlocoD, CriacaoSemPai)
{
    TVURiSPEDFiscal e;
    try {
        e.Bloco_D().RegistroD110New();
        ADD_FAILURE() << "no exception";
    } catch (const EVURiSPEDFiscalException &x) {
        EXPECT_EQ(x.Message(), QStringLiteral("O registro D110 deve ser filho do registro D100, e não existe nenhum D100 pai!"));
    }
    // The other operations fail on the empty parent list and create nothing.
    const std::function<void(TBloco_D &)> outras[] = {
        [](TBloco_D &b) { b.RegistroD101New(); }, [](TBloco_D &b) { b.RegistroD120New(); },
        [](TBloco_D &b) { b.RegistroD161New(); }, [](TBloco_D &b) { b.RegistroD197New(); },
        [](TBloco_D &b) { b.RegistroD370New(); }, [](TBloco_D &b) { b.RegistroD411New(); },
        [](TBloco_D &b) { b.RegistroD510New(); }, [](TBloco_D &b) { b.RegistroD610New(); },
        [](TBloco_D &b) { b.RegistroD697New(); },
    };
    // All of them run on the same object, so an operation that quietly created a parent would let
    // a later one succeed and fail the test.
    for (const auto &cria : outras)
        EXPECT_THROW(cria(e.Bloco_D()), EVURiSPEDException);
    // With a D100 present the missing link moves one level down: D120New() still throws because
    // there is no D110. The count of 0 then confirms that the failed call added none to the D100.
    e.Bloco_D().RegistroD100New();
    EXPECT_THROW(e.Bloco_D().RegistroD120New(), EVURiSPEDException);
    EXPECT_EQ(e.Bloco_D().RegistroD001().RegistroD100.Last()->RegistroD110.Count(), 0);
}

} // namespace
