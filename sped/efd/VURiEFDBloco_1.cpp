/*
 * Builds the tree of block 1 records and writes it out parent first. The New methods hang each
 * record on the latest parent added, so callers must add records in file order, a parent before
 * its children. WriteRegistro1001 then walks the tree, passing each record with its layout table
 * to Escreve, and WriteRegistro1990 closes the block. The choice between 1600 and 1601 depends on
 * the layout version held in block 0, which therefore has to be filled in first.
 */
#include "sped/efd/VURiEFDBloco_1.h"

#include "sped/efd/VURiEFDVersoes.h"

using Sped::F;
using Sped::Layout;

namespace {

// Gives the most recently added record of a list. The list must not be empty: with a count of 0
// the position asked for would be -1.
template <class T>
T &ultimo(const TRegistroList<T> &lista)
{
    return lista.Items(lista.Count() - 1);
}

// The position of an entry does not give its code, because the codes have gaps: there is no 05 or
// 15, so ceRExpressas is the fifth entry but has code 06, and after 20 the codes jump to 91.
const Sped::Codigo kTpChc[] = {
    {"ceAWB", "01"},  {"ceMAWB", "02"}, {"ceHAWB", "03"},    {"ceCOMAT", "04"}, {"ceRExpressas", "06"},
    {"ceEtiqREspressas", "07"},         {"ceHrExpressas", "08"},                {"ceAV7", "09"},
    {"ceBL", "10"},   {"ceMBL", "11"},  {"ceHBL", "12"},     {"ceCTR", "13"},   {"ceDSIC", "14"},
    {"ceComatBL", "16"},                {"ceRWB", "17"},     {"ceHRWB", "18"},  {"ceTifDta", "19"},
    {"ceCP2", "20"},  {"ceNaoIATA", "91"},                   {"ceMNaoIATA", "92"},
    {"ceHNaoIATA", "93"},               {"ceCOutros", "99"}};
const Sped::Codigo kCodCons[] = {{"ccComercial", "01"},   {"ccConsumoProprio", "02"}, {"ccIluminacaoPublica", "03"},
                                 {"ccIndustrial", "04"},  {"ccPoderPublico", "05"},   {"ccResidencial", "06"},
                                 {"ccRural", "07"},       {"ccServicoPublico", "08"}};
// These codes start at 00, unlike the consumption classes above, which start at 01.
const Sped::Codigo kCodDisp[] = {{"cdaFormSeguranca", "00"}, {"cdaFSDA", "01"},   {"cdaNFe", "02"},
                                 {"cdaFormContinuo", "03"},  {"cdaBlocos", "04"}, {"cdaJogosSoltos", "05"}};

using R1010 = TRegistro1010;
// The fields bound to a version stand last, three from vlVersao112 and one from vlVersao113, so
// their presence never shifts the nine before them. A field for a later version belongs after
// these.
const Layout<R1010> k1010{"1010", '1', {
    F("IND_EXP", &R1010::IND_EXP),
    F("IND_CCRF", &R1010::IND_CCRF),
    F("IND_COMB", &R1010::IND_COMB),
    F("IND_USINA", &R1010::IND_USINA),
    F("IND_VA", &R1010::IND_VA),
    F("IND_EE", &R1010::IND_EE),
    F("IND_CART", &R1010::IND_CART),
    F("IND_FORM", &R1010::IND_FORM),
    F("IND_AER", &R1010::IND_AER),
    F("IND_GIAF1", &R1010::IND_GIAF1).daVersao(vlVersao112),
    F("IND_GIAF3", &R1010::IND_GIAF3).daVersao(vlVersao112),
    F("IND_GIAF4", &R1010::IND_GIAF4).daVersao(vlVersao112),
    F("IND_REST_RESSARC_COMPL_ICMS", &R1010::IND_REST_RESSARC_COMPL_ICMS).daVersao(vlVersao113),
}, {}};

using R1100 = TRegistro1100;
// None of the four dates is compulsory for the table: each has the /e suffix and leaves an empty
// column when unset.
const Layout<R1100> k1100{"1100", '1', {
    F("IND_DOC", &R1100::IND_DOC, "i"),
    F("NRO_DE", &R1100::NRO_DE),
    F("DT_DE", &R1100::DT_DE, "D/e"),
    F("NAT_EXP", &R1100::NAT_EXP, "i"),
    F("NRO_RE", &R1100::NRO_RE),
    F("DT_RE", &R1100::DT_RE, "D/e"),
    F("CHC_EMB", &R1100::CHC_EMB),
    F("DT_CHC", &R1100::DT_CHC, "D/e"),
    F("DT_AVB", &R1100::DT_AVB, "D/e"),
    F("TP_CHC", &R1100::TP_CHC, "c").codigos(kTpChc),
    F("PAIS", &R1100::PAIS),
}, {}};

using R1105 = TRegistro1105;
const Layout<R1105> k1105{"1105", '1', {
    F("COD_MOD", &R1105::COD_MOD),
    F("SERIE", &R1105::SERIE),
    F("NUM_DOC", &R1105::NUM_DOC),
    F("CHV_NFE", &R1105::CHV_NFE),
    F("DT_DOC", &R1105::DT_DOC, "D/e"),
    F("COD_ITEM", &R1105::COD_ITEM),
}, {}};

using R1110 = TRegistro1110;
// The date comes before the NF-e key here, while in 1105 the key comes before the date. Columns
// are found by position, so the two tables cannot be aligned with each other.
const Layout<R1110> k1110{"1110", '1', {
    F("COD_PART", &R1110::COD_PART),
    F("COD_MOD", &R1110::COD_MOD),
    F("SER", &R1110::SER),
    F("NUM_DOC", &R1110::NUM_DOC),
    F("DT_DOC", &R1110::DT_DOC, "D/e"),
    F("CHV_NFE", &R1110::CHV_NFE),
    F("NR_MEMO", &R1110::NR_MEMO),
    F("QTD", &R1110::QTD, "d3"),
    F("UNID", &R1110::UNID),
}, {}};

using R1200 = TRegistro1200;
// These amounts use plain v, without the /e that 1800 has, so a zero is not turned into an empty
// column.
const Layout<R1200> k1200{"1200", '1', {
    F("COD_AJ_APUR", &R1200::COD_AJ_APUR),
    F("SLD_CRED", &R1200::SLD_CRED, "v"),
    F("CRED_APR", &R1200::CRED_APR, "v"),
    F("CRED_RECEB", &R1200::CRED_RECEB, "v"),
    F("CRED_UTIL", &R1200::CRED_UTIL, "v"),
    F("SLD_CRED_FIM", &R1200::SLD_CRED_FIM, "v"),
}, {}};

using R1210 = TRegistro1210;
const Layout<R1210> k1210{"1210", '1', {
    F("TIPO_UTIL", &R1210::TIPO_UTIL),
    F("NR_DOC", &R1210::NR_DOC),
    F("VL_CRED_UTIL", &R1210::VL_CRED_UTIL, "v"),
}, {}};

// Fuel volumes: three places, zero included, written as stored.
using R1300 = TRegistro1300;
const Layout<R1300> k1300{"1300", '1', {
    F("COD_ITEM", &R1300::COD_ITEM),
    F("DT_FECH", &R1300::DT_FECH, "D/e"),
    F("ESTQ_ABERT", &R1300::ESTQ_ABERT, "d3"),
    F("VOL_ENTR", &R1300::VOL_ENTR, "d3"),
    F("VOL_DISP", &R1300::VOL_DISP, "d3"),
    F("VOL_SAIDAS", &R1300::VOL_SAIDAS, "d3"),
    F("ESTQ_ESCR", &R1300::ESTQ_ESCR, "d3"),
    F("VAL_AJ_PERDA", &R1300::VAL_AJ_PERDA, "d3"),
    F("VAL_AJ_GANHO", &R1300::VAL_AJ_GANHO, "d3"),
    F("FECH_FISICO", &R1300::FECH_FISICO, "d3"),
}, {}};

using R1310 = TRegistro1310;
// Repeats for one tank the volume columns that 1300 has for the product, in the same order.
// CAP_TANQUE closes the table and is bound to vlVersao119; with its /e suffix, a capacity of zero
// is an empty column.
const Layout<R1310> k1310{"1310", '1', {
    F("NUM_TANQUE", &R1310::NUM_TANQUE),
    F("ESTQ_ABERT", &R1310::ESTQ_ABERT, "d3"),
    F("VOL_ENTR", &R1310::VOL_ENTR, "d3"),
    F("VOL_DISP", &R1310::VOL_DISP, "d3"),
    F("VOL_SAIDAS", &R1310::VOL_SAIDAS, "d3"),
    F("ESTQ_ESCR", &R1310::ESTQ_ESCR, "d3"),
    F("VAL_AJ_PERDA", &R1310::VAL_AJ_PERDA, "d3"),
    F("VAL_AJ_GANHO", &R1310::VAL_AJ_GANHO, "d3"),
    F("FECH_FISICO", &R1310::FECH_FISICO, "d3"),
    F("CAP_TANQUE", &R1310::CAP_TANQUE, "i/e").daVersao(vlVersao119),
}, {}};

using R1320 = TRegistro1320;
// The closing reading comes before the opening one. Keep that order, since both are d3 numbers and
// a swap would still produce a well-formed line.
const Layout<R1320> k1320{"1320", '1', {
    F("NUM_BICO", &R1320::NUM_BICO),
    F("NR_INTERV", &R1320::NR_INTERV),
    F("MOT_INTERV", &R1320::MOT_INTERV),
    F("NOM_INTERV", &R1320::NOM_INTERV),
    F("CNPJ_INTERV", &R1320::CNPJ_INTERV),
    F("CPF_INTERV", &R1320::CPF_INTERV),
    F("VAL_FECHA", &R1320::VAL_FECHA, "d3"),
    F("VAL_ABERT", &R1320::VAL_ABERT, "d3"),
    F("VOL_AFERI", &R1320::VOL_AFERI, "d3"),
    F("VOL_VENDAS", &R1320::VOL_VENDAS, "d3"),
}, {}};

using R1350 = TRegistro1350;
const Layout<R1350> k1350{"1350", '1', {
    F("SERIE", &R1350::SERIE),
    F("FABRICANTE", &R1350::FABRICANTE),
    F("MODELO", &R1350::MODELO),
    F("TIPO_MEDICAO", &R1350::TIPO_MEDICAO, "i"),
}, {}};

const Layout<TRegistro1360> k1360{"1360", '1', {
    F("NUM_LACRE", &TRegistro1360::NUM_LACRE),
    F("DT_APLICACAO", &TRegistro1360::DT_APLICACAO, "D/e"),
}, {}};

const Layout<TRegistro1370> k1370{"1370", '1', {
    F("NUM_BICO", &TRegistro1370::NUM_BICO),
    F("COD_ITEM", &TRegistro1370::COD_ITEM),
    F("NUM_TANQUE", &TRegistro1370::NUM_TANQUE),
}, {}};

const Layout<TRegistro1390> k1390{"1390", '1', {F("COD_PROD", &TRegistro1390::COD_PROD)}, {}};

using R1391 = TRegistro1391;
// All the quantities of this record use the v format, unlike the d3 volumes of 1300 to 1320.
const Layout<R1391> k1391{"1391", '1', {
    F("DT_REGISTRO", &R1391::DT_REGISTRO, "D/e"),
    F("QTD_MOID", &R1391::QTD_MOID, "v"),
    F("ESTQ_INI", &R1391::ESTQ_INI, "v"),
    F("QTD_PRODUZ", &R1391::QTD_PRODUZ, "v"),
    F("ENT_ANID_HID", &R1391::ENT_ANID_HID, "v"),
    F("OUTR_ENTR", &R1391::OUTR_ENTR, "v"),
    F("PERDA", &R1391::PERDA, "v"),
    F("CONS", &R1391::CONS, "v"),
    F("SAI_ANI_HID", &R1391::SAI_ANI_HID, "v"),
    F("SAIDAS", &R1391::SAIDAS, "v"),
    F("ESTQ_FIN", &R1391::ESTQ_FIN, "v"),
    F("ESTQ_INI_MEL", &R1391::ESTQ_INI_MEL, "v"),
    F("PROD_DIA_MEL", &R1391::PROD_DIA_MEL, "v"),
    F("UTIL_MEL", &R1391::UTIL_MEL, "v"),
    F("PROD_ALC_MEL", &R1391::PROD_ALC_MEL, "v"),
    F("OBS", &R1391::OBS),
}, {}};

const Layout<TRegistro1400> k1400{"1400", '1', {
    F("COD_ITEM", &TRegistro1400::COD_ITEM),
    F("MUN", &TRegistro1400::MUN),
    F("VALOR", &TRegistro1400::VALOR, "v"),
}, {}};

using R1500 = TRegistro1500;
// The document status, the connection type and the voltage group take their codes from the shared
// EfdCodigos tables; only the consumption class uses a list local to this block.
const Layout<R1500> k1500{"1500", '1', {
    F("IND_OPER", &R1500::IND_OPER),
    F("IND_EMIT", &R1500::IND_EMIT),
    F("COD_PART", &R1500::COD_PART),
    F("COD_MOD", &R1500::COD_MOD),
    F("COD_SIT", &R1500::COD_SIT, "c").codigos(EfdCodigos::CodSit),
    F("SER", &R1500::SER),
    F("SUB", &R1500::SUB),
    F("COD_CONS", &R1500::COD_CONS, "c").codigos(kCodCons),
    F("NUM_DOC", &R1500::NUM_DOC),
    F("DT_DOC", &R1500::DT_DOC, "D/e"),
    F("DT_E_S", &R1500::DT_E_S, "D/e"),
    F("VL_DOC", &R1500::VL_DOC, "v"),
    F("VL_DESC", &R1500::VL_DESC, "v"),
    F("VL_FORN", &R1500::VL_FORN, "v"),
    F("VL_SERV_NT", &R1500::VL_SERV_NT, "v"),
    F("VL_TERC", &R1500::VL_TERC, "v"),
    F("VL_DA", &R1500::VL_DA, "v"),
    F("VL_BC_ICMS", &R1500::VL_BC_ICMS, "v"),
    F("VL_ICMS", &R1500::VL_ICMS, "v"),
    F("VL_BC_ICMS_ST", &R1500::VL_BC_ICMS_ST, "v"),
    F("VL_ICMS_ST", &R1500::VL_ICMS_ST, "v"),
    F("COD_INF", &R1500::COD_INF),
    F("VL_PIS", &R1500::VL_PIS, "v"),
    F("VL_COFINS", &R1500::VL_COFINS, "v"),
    // No connection type is an empty field, as in C500.
    F("TP_LIGACAO", &R1500::TP_LIGACAO, "c").codigos(EfdCodigos::TpLigacao),
    F("COD_GRUPO_TENSAO", &R1500::COD_GRUPO_TENSAO, "c").codigos(EfdCodigos::GrupoTensao),
}, {}};

using R1510 = TRegistro1510;
// The quantity has three decimal places while the amounts beside it, and both tax rates, use the v
// format.
const Layout<R1510> k1510{"1510", '1', {
    F("NUM_ITEM", &R1510::NUM_ITEM),
    F("COD_ITEM", &R1510::COD_ITEM),
    F("COD_CLASS", &R1510::COD_CLASS),
    F("QTD", &R1510::QTD, "d3"),
    F("UNID", &R1510::UNID),
    F("VL_ITEM", &R1510::VL_ITEM, "v"),
    F("VL_DESC", &R1510::VL_DESC, "v"),
    F("CST_ICMS", &R1510::CST_ICMS, "t3"),
    F("CFOP", &R1510::CFOP, "t4"),
    F("VL_BC_ICMS", &R1510::VL_BC_ICMS, "v"),
    F("ALIQ_ICMS", &R1510::ALIQ_ICMS, "v"),
    F("VL_ICMS", &R1510::VL_ICMS, "v"),
    F("VL_BC_ICMS_ST", &R1510::VL_BC_ICMS_ST, "v"),
    F("ALIQ_ST", &R1510::ALIQ_ST, "v"),
    F("VL_ICMS_ST", &R1510::VL_ICMS_ST, "v"),
    F("IND_REC", &R1510::IND_REC, "i"),
    F("COD_PART", &R1510::COD_PART),
    F("VL_PIS", &R1510::VL_PIS, "v"),
    F("VL_COFINS", &R1510::VL_COFINS, "v"),
    F("COD_CTA", &R1510::COD_CTA),
}, {}};

const Layout<TRegistro1600> k1600{"1600", '1', {
    F("COD_PART", &TRegistro1600::COD_PART),
    F("TOT_CREDITO", &TRegistro1600::TOT_CREDITO, "v"),
    F("TOT_DEBITO", &TRegistro1600::TOT_DEBITO, "v"),
}, {}};

// Stands in for 1600 in later layouts and is never written together with it. It names two
// participants where 1600 has one, and splits the totals differently, so one record cannot be
// derived from the other.
const Layout<TRegistro1601> k1601{"1601", '1', {
    F("COD_PART_IP", &TRegistro1601::COD_PART_IP),
    F("COD_PART_IT", &TRegistro1601::COD_PART_IT),
    F("TOT_VS", &TRegistro1601::TOT_VS, "v"),
    F("TOT_ISS", &TRegistro1601::TOT_ISS, "v"),
    F("TOT_OUTROS", &TRegistro1601::TOT_OUTROS, "v"),
}, {}};

using R1700 = TRegistro1700;
// The document numbers and the authorization number are texts, which keeps leading zeros. That is
// why WriteRegistro1001 checks them for digits with Numero before writing.
const Layout<R1700> k1700{"1700", '1', {
    F("COD_DISP", &R1700::COD_DISP, "c").codigos(kCodDisp),
    F("COD_MOD", &R1700::COD_MOD, "t2"),
    F("SER", &R1700::SER, "t4"),
    F("SUB", &R1700::SUB, "t3"),
    F("NUM_DOC_INI", &R1700::NUM_DOC_INI, "t12"),
    F("NUM_DOC_FIN", &R1700::NUM_DOC_FIN, "t12"),
    F("NUM_AUT", &R1700::NUM_AUT, "t60"),
}, {}};

const Layout<TRegistro1710> k1710{"1710", '1', {
    F("NUM_DOC_INI", &TRegistro1710::NUM_DOC_INI, "t12"),
    F("NUM_DOC_FIN", &TRegistro1710::NUM_DOC_FIN, "t12"),
}, {}};

// Every amount of 1800 is an empty field when zero.
using R1800 = TRegistro1800;
const Layout<R1800> k1800{"1800", '1', {
    F("VL_CARGA", &R1800::VL_CARGA, "v/e"),
    F("VL_PASS", &R1800::VL_PASS, "v/e"),
    F("VL_FAT", &R1800::VL_FAT, "v/e"),
    F("IND_RAT", &R1800::IND_RAT, "v/e"),
    F("VL_ICMS_ANT", &R1800::VL_ICMS_ANT, "v/e"),
    F("VL_BC_ICMS", &R1800::VL_BC_ICMS, "v/e"),
    F("VL_ICMS_APUR", &R1800::VL_ICMS_APUR, "v/e"),
    F("VL_BC_ICMS_APUR", &R1800::VL_BC_ICMS_APUR, "v/e"),
    F("VL_DIF", &R1800::VL_DIF, "v/e"),
}, {}};

// Root of the deepest branch of the block: 1910 hangs on it, 1920 on 1910, and the adjustments and
// payments on 1920.
const Layout<TRegistro1900> k1900{"1900", '1', {
    F("IND_APUR_ICMS", &TRegistro1900::IND_APUR_ICMS, "t1"),
    F("DESCR_COMPL_OUT_APUR", &TRegistro1900::DESCR_COMPL_OUT_APUR),
}, {}};

const Layout<TRegistro1910> k1910{"1910", '1', {
    F("DT_INI", &TRegistro1910::DT_INI, "D/e"),
    F("DT_FIN", &TRegistro1910::DT_FIN, "D/e"),
}, {}};

using R1920 = TRegistro1920;
const Layout<R1920> k1920{"1920", '1', {
    F("VL_TOT_TRANSF_DEBITOS_OA", &R1920::VL_TOT_TRANSF_DEBITOS_OA, "v"),
    F("VL_TOT_AJ_DEBITOS_OA", &R1920::VL_TOT_AJ_DEBITOS_OA, "v"),
    F("VL_ESTORNOS_CRED_OA", &R1920::VL_ESTORNOS_CRED_OA, "v"),
    F("VL_TOT_TRANSF_CREDITOS_OA", &R1920::VL_TOT_TRANSF_CREDITOS_OA, "v"),
    F("VL_TOT_AJ_CREDITOS_OA", &R1920::VL_TOT_AJ_CREDITOS_OA, "v"),
    F("VL_ESTORNOS_DEB_OA", &R1920::VL_ESTORNOS_DEB_OA, "v"),
    F("VL_SLD_CREDOR_ANT_OA", &R1920::VL_SLD_CREDOR_ANT_OA, "v"),
    F("VL_SLD_APURADO_OA", &R1920::VL_SLD_APURADO_OA, "v"),
    F("VL_TOT_DED", &R1920::VL_TOT_DED, "v"),
    F("VL_ICMS_RECOLHER_OA", &R1920::VL_ICMS_RECOLHER_OA, "v"),
    F("VL_SLD_CREDOR_TRANSP_OA", &R1920::VL_SLD_CREDOR_TRANSP_OA, "v"),
    F("DEB_ESP_OA", &R1920::DEB_ESP_OA, "v"),
}, {}};

// The description comes before the amount here, whereas in 1925 the amount comes before the
// description.
const Layout<TRegistro1921> k1921{"1921", '1', {
    F("COD_AJ_APUR", &TRegistro1921::COD_AJ_APUR),
    F("DESCR_COMPL_AJ", &TRegistro1921::DESCR_COMPL_AJ),
    F("VL_AJ_APUR", &TRegistro1921::VL_AJ_APUR, "v"),
}, {}};

using R1922 = TRegistro1922;
const Layout<R1922> k1922{"1922", '1', {
    F("NUM_DA", &R1922::NUM_DA),
    F("NUM_PROC", &R1922::NUM_PROC),
    F("IND_PROC", &R1922::IND_PROC),
    F("PROC", &R1922::PROC),
    F("TXT_COMPL", &R1922::TXT_COMPL),
}, {}};

using R1923 = TRegistro1923;
const Layout<R1923> k1923{"1923", '1', {
    F("COD_PART", &R1923::COD_PART),
    F("COD_MOD", &R1923::COD_MOD),
    F("SER", &R1923::SER),
    F("SUB", &R1923::SUB),
    F("NUM_DOC", &R1923::NUM_DOC),
    F("DT_DOC", &R1923::DT_DOC, "D/e"),
    F("COD_ITEM", &R1923::COD_ITEM),
    F("VL_AJ_ITEM", &R1923::VL_AJ_ITEM, "v"),
}, {}};

const Layout<TRegistro1925> k1925{"1925", '1', {
    F("COD_INF_ADIC", &TRegistro1925::COD_INF_ADIC),
    F("VL_INF_ADIC", &TRegistro1925::VL_INF_ADIC, "v"),
    F("DESCR_COMPL_AJ", &TRegistro1925::DESCR_COMPL_AJ),
}, {}};

using R1926 = TRegistro1926;
// PROC and TXT_COMPL stand in the same relative order as in 1922, but MES_REF comes after them and
// closes the record.
const Layout<R1926> k1926{"1926", '1', {
    F("COD_OR", &R1926::COD_OR),
    F("VL_OR", &R1926::VL_OR, "v"),
    F("DT_VCTO", &R1926::DT_VCTO, "D/e"),
    F("COD_REC", &R1926::COD_REC),
    F("NUM_PROC", &R1926::NUM_PROC),
    F("IND_PROC", &R1926::IND_PROC),
    F("PROC", &R1926::PROC),
    F("TXT_COMPL", &R1926::TXT_COMPL),
    F("MES_REF", &R1926::MES_REF),
}, {}};

// Tests characters instead of converting, so a long number such as NUM_AUT cannot overflow.
// "000123" passes; "-5", "1.0" and "12A" fail.
bool numeroInteiro(const QString &v)
{
    // Spaces around the number are ignored for the test only; the caller's string is left as it
    // is.
    const QString t = v.trimmed();
    // Without this test an empty value would pass, since the loop below would find nothing to
    // reject.
    if (t.isEmpty())
        return false;
    // The range is compared directly because QChar::isDigit would also accept the decimal digits
    // of other scripts.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

TBloco_1::TBloco_1() : TBlocoEFD('1')
{
    // Makes m_abertura exist before any other method runs; they all dereference it without a test.
    // The virtual call made in a constructor resolves to this class's version.
    CriaRegistros();
}

void TBloco_1::CriaRegistros()
{
    // Replacing the opening record destroys the whole tree below it, so references returned
    // earlier by the New methods become invalid.
    m_abertura = std::make_unique<TRegistro1001>();
    // With this default only the opening record is written by WriteRegistro1001; a caller that
    // adds records must also set IND_MOV to imComDados.
    m_abertura->IND_MOV = imSemDados;
    m_fechamento = TRegistro1990();
    ZeraContagem();
}

TRegistro1105 &TBloco_1::Registro1105New()
{
    // The pattern for a second-level record: UltimoPai yields the latest parent, with the child
    // and parent codes passed along, and the new record goes into that parent's own list.
    return UltimoPai(m_abertura->Registro1100, "1105", "1100").Registro1105.New();
}
TRegistro1110 &TBloco_1::Registro1110New()
{
    // Goes down two levels. The 1100 is taken with ultimo, so one must already exist, and
    // UltimoPai then picks the latest 1105 inside it. A 1105 under an earlier 1100 is not
    // considered.
    return UltimoPai(ultimo(m_abertura->Registro1100).Registro1105, "1110", "1105").Registro1110.New();
}
TRegistro1210 &TBloco_1::Registro1210New()
{
    return UltimoPai(m_abertura->Registro1200, "1210", "1200").Registro1210.New();
}
TRegistro1310 &TBloco_1::Registro1310New()
{
    return UltimoPai(m_abertura->Registro1300, "1310", "1300").Registro1310.New();
}
TRegistro1320 &TBloco_1::Registro1320New()
{
    // Nozzles go to the latest tank of the latest product. After adding a second 1300, add its
    // 1310 before the first 1320.
    return UltimoPai(ultimo(m_abertura->Registro1300).Registro1310, "1320", "1310").Registro1320.New();
}
TRegistro1360 &TBloco_1::Registro1360New()
{
    // Seals and nozzles have separate lists under the same pump, so 1360 and 1370 may be added in
    // turns; writing still puts all the seals first.
    return UltimoPai(m_abertura->Registro1350, "1360", "1350").Registro1360.New();
}
TRegistro1370 &TBloco_1::Registro1370New()
{
    return UltimoPai(m_abertura->Registro1350, "1370", "1350").Registro1370.New();
}
TRegistro1391 &TBloco_1::Registro1391New()
{
    return UltimoPai(m_abertura->Registro1390, "1391", "1390").Registro1391.New();
}
TRegistro1510 &TBloco_1::Registro1510New()
{
    // Items always go to the latest 1500, so finish one document before starting the next.
    return UltimoPai(m_abertura->Registro1500, "1510", "1500").Registro1510.New();
}
TRegistro1710 &TBloco_1::Registro1710New()
{
    return UltimoPai(m_abertura->Registro1700, "1710", "1700").Registro1710.New();
}
TRegistro1910 &TBloco_1::Registro1910New()
{
    return UltimoPai(m_abertura->Registro1900, "1910", "1900").Registro1910.New();
}
TRegistro1920 &TBloco_1::Registro1920New()
{
    // From this level down each parent is taken with ultimo, so a 1900 and a 1910 must be there
    // before the call.
    return ultimo(ultimo(m_abertura->Registro1900).Registro1910).Registro1920.New();
}
TRegistro1921 &TBloco_1::Registro1921New()
{
    // Needs the full chain 1900, 1910, 1920. A new 1910 starts with no 1920 of its own, so after
    // adding one, add a 1920 before the next adjustment.
    return ultimo(ultimo(ultimo(m_abertura->Registro1900).Registro1910).Registro1920).Registro1921.New();
}
TRegistro1922 &TBloco_1::Registro1922New()
{
    // The chain is split in two steps only for length: r is the latest 1920, and the record goes
    // to the latest adjustment in it. After two 1921 records, a 1922 belongs to the second, and
    // the first can take no more.
    TRegistro1920 &r = ultimo(ultimo(ultimo(m_abertura->Registro1900).Registro1910).Registro1920);
    return ultimo(r.Registro1921).Registro1922.New();
}
TRegistro1923 &TBloco_1::Registro1923New()
{
    // Same path as for 1922 but into a list of its own, so the two kinds can be added in either
    // order under one 1921.
    TRegistro1920 &r = ultimo(ultimo(ultimo(m_abertura->Registro1900).Registro1910).Registro1920);
    return ultimo(r.Registro1921).Registro1923.New();
}
TRegistro1925 &TBloco_1::Registro1925New()
{
    // Hangs on 1920 and not on 1921, so it can be added even when the assessment has no
    // adjustments.
    return ultimo(ultimo(ultimo(m_abertura->Registro1900).Registro1910).Registro1920).Registro1925.New();
}
TRegistro1926 &TBloco_1::Registro1926New()
{
    // A sibling of 1921 and 1925 under the latest 1920, not a child of the last record added.
    return ultimo(ultimo(ultimo(m_abertura->Registro1900).Registro1910).Registro1920).Registro1926.New();
}

// Checks one number of 1700 or 1710 and builds the message around it. For "12A" in the first
// document number, the text after the prefix reads: Documento Fiscal: Numeração incorreta "12A"
// para Documento Inicial. Since documento and campo become part of the format text, they must not
// contain %s; valor is passed as the argument.
void TBloco_1::Numero(const QString &valor, const char *reg, const QString &documento, const QString &campo)
{
    Check(numeroInteiro(valor),
          Prefixo(reg) + documento + QStringLiteral(": Numeração incorreta \"%s\" para ") + campo, {valor});
}

void TBloco_1::WriteRegistro1001()
{
    // The opening record is written in either case; the lists are looked at only when IND_MOV says
    // there is data.
    WriteAbertura();
    if (m_abertura->IND_MOV != imComDados)
        return;
    const TRegistro1001 &a = *m_abertura;
    // The official validator refuses block 1 with data but no indicators.
    Check(!a.Registro1010.isEmpty(),
          Prefixo("1010") + QStringLiteral("O registro 1010 é obrigatório quando o bloco 1 possui dados!"));
    for (const auto &r : a.Registro1010)
        Escreve(k1010, *r);
    // Each record is followed by its own children before the next sibling, because the file has no
    // other link between parent and child. A 1100 with two 1105 records, the first with one 1110,
    // gives 1100, 1105, 1110, 1105.
    for (const auto &r : a.Registro1100) {
        Escreve(k1100, *r);
        for (const auto &d : r->Registro1105) {
            Escreve(k1105, *d);
            for (const auto &i : d->Registro1110)
                Escreve(k1110, *i);
        }
    }
    for (const auto &r : a.Registro1200) {
        Escreve(k1200, *r);
        for (const auto &u : r->Registro1210)
            Escreve(k1210, *u);
    }
    // Product, tank, nozzle: three levels, written in the same parent-first way.
    for (const auto &produto : a.Registro1300) {
        Escreve(k1300, *produto);
        for (const auto &tanque : produto->Registro1310) {
            Escreve(k1310, *tanque);
            for (const auto &bico : tanque->Registro1320)
                Escreve(k1320, *bico);
        }
    }
    for (const auto &bomba : a.Registro1350) {
        Escreve(k1350, *bomba);
        // All the seals of a pump come before its nozzles, whatever the order in which they were
        // added.
        for (const auto &lacre : bomba->Registro1360)
            Escreve(k1360, *lacre);
        for (const auto &bico : bomba->Registro1370)
            Escreve(k1370, *bico);
    }
    for (const auto &r : a.Registro1390) {
        Escreve(k1390, *r);
        for (const auto &p : r->Registro1391)
            Escreve(k1391, *p);
    }
    for (const auto &r : a.Registro1400)
        Escreve(k1400, *r);
    for (const auto &r : a.Registro1500) {
        Escreve(k1500, *r);
        for (const auto &i : r->Registro1510)
            Escreve(k1510, *i);
    }
    // 1600 ends with 2021; from 016 the card totals go in 1601, and neither form is written out of
    // its versions.
    const bool com1601 = EfdVersoes::registro1601(Bloco_0 ? Bloco_0->Registro0000().COD_VER : vlVersao110);
    // This check and the next report records filled in for the wrong version. The two conditions
    // below already keep such records out of the file, so without the checks they would be dropped
    // with no notice.
    Check(com1601 || a.Registro1601.isEmpty(),
          Prefixo("1601") + QStringLiteral("O registro 1601 só existe a partir da versão 016 do leiaute (2022)!"));
    Check(!com1601 || a.Registro1600.isEmpty(),
          Prefixo("1600") + QStringLiteral("O registro 1600 vale até 31/12/2021; a partir de 2022 informe o 1601!"));
    // The two conditions are opposites, so exactly one of the two lists is written, and the other
    // is skipped even if it has records.
    if (!com1601)
        for (const auto &r : a.Registro1600)
            Escreve(k1600, *r);
    if (com1601)
        for (const auto &r : a.Registro1601)
            Escreve(k1601, *r);
    // Message labels shared by all the passes of the loop: the first for the 1700 range, the
    // second for the cancelled documents in 1710.
    const QString doc = QStringLiteral("Documento Fiscal");
    const QString docCanc = QStringLiteral("Documento Fiscal Cancelado");
    for (const auto &r : a.Registro1700) {
        // The three numbers are checked one by one, so each message names its own field. The ends
        // of the range are not compared with each other.
        Numero(r->NUM_DOC_INI, "1700", doc, QStringLiteral("Documento Inicial"));
        Numero(r->NUM_DOC_FIN, "1700", doc, QStringLiteral("Documento Final"));
        Numero(r->NUM_AUT, "1700", doc, QStringLiteral("Número Autorização"));
        Escreve(k1700, *r);
        for (const auto &c : r->Registro1710) {
            // A cancelled range is only checked for digits; whether it lies inside the range of
            // its 1700 is not tested here.
            Numero(c->NUM_DOC_INI, "1710", docCanc, QStringLiteral("Documento Inicial"));
            Numero(c->NUM_DOC_FIN, "1710", docCanc, QStringLiteral("Documento Final"));
            Escreve(k1710, *c);
        }
    }
    for (const auto &r : a.Registro1800)
        Escreve(k1800, *r);
    // Five levels deep. All the adjustments of a 1920, each with its details, come before its 1925
    // and 1926 records. For two adjustments, the first with one 1922 and one 1923, and then one
    // 1925 and one 1926, the order is 1920, 1921, 1922, 1923, 1921, 1925, 1926.
    for (const auto &r : a.Registro1900) {
        Escreve(k1900, *r);
        for (const auto &p : r->Registro1910) {
            Escreve(k1910, *p);
            for (const auto &ap : p->Registro1920) {
                Escreve(k1920, *ap);
                for (const auto &aj : ap->Registro1921) {
                    Escreve(k1921, *aj);
                    // 1922 and 1923 are both children of the adjustment, so they must be finished
                    // before the next 1921 begins.
                    for (const auto &x : aj->Registro1922)
                        Escreve(k1922, *x);
                    for (const auto &x : aj->Registro1923)
                        Escreve(k1923, *x);
                }
                // Placed after the loop over the adjustments because 1925 and 1926 belong to the
                // 1920 as a whole.
                for (const auto &x : ap->Registro1925)
                    Escreve(k1925, *x);
                for (const auto &x : ap->Registro1926)
                    Escreve(k1926, *x);
            }
        }
    }
}

void TBloco_1::WriteRegistro1990()
{
    // Closes the block with no hooks, unlike block 0, which passes three event handlers. Call it
    // after WriteRegistro1001, since it ends the block.
    WriteFechamento();
}
