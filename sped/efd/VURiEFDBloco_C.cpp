/*
 * Turns a tree of block C records into text lines. The builder methods append a record under the
 * last parent already in the tree, so callers add a parent, then its children, before the next
 * parent. WriteRegistroC001 walks the tree in record order, runs the checks and hooks, and formats
 * each record through the Layout table of its type. The writers empty their lists when done, so
 * the caller can fill and write in batches; the opening line goes out only while the block's line
 * count is zero. WriteRegistroC990 closes the block and comes last.
 */
#include "sped/efd/VURiEFDBloco_C.h"

#include "sped/efd/VURiEFDVersoes.h"
#include "sped/txt/SpedValida.h"

#include "platform/FormatBR.h"

using Sped::F;
using Sped::Layout;

namespace {

// Bits of the mark that marcasC100 and marcasC800 compute for a record; a field's se() names the
// bits that switch it to its second format. They are powers of two so that one record can carry
// both: a cancelled model 65 document gives 1 | 2 = 3.
enum : unsigned { kCancelado = 1, kModelo65 = 2 };

// ---- C100 and its children -------------------------------------------------------------------

// A cancelled, denied or voided document ("02" to "05") has no dates, no indicators and no
// zero amounts; a model 65 document has no ST or IPI amounts when they are zero.
unsigned marcasC100(const TRegistroC100 &r, const TVURiSPED &)
{
    unsigned m = 0;
    // A substring search in one text. It works because the codes are two digits long and
    // separated: "02" is found, while "00" or "06" is not.
    if (QStringLiteral("02, 03, 04, 05").contains(Sped::textoCodigo(EfdCodigos::CodSit, 9, r.COD_SIT)))
        m |= kCancelado;
    // Set independently of the first bit: a regular model 65 document has mark 2, so it keeps its
    // dates and indicators and loses just the zero ST and IPI amounts.
    if (r.COD_MOD == QLatin1String("65"))
        m |= kModelo65;
    return m;
}

using C100 = TRegistroC100;
// The order of the entries is the order of the fields on the line. Where a name appears twice, the
// two entries are one column split by date: before 2012-07-01 IND_PGTO uses IndPgtoAte2012, from
// that day IndPgto. Both limits must carry the same day, or the column would appear twice or not
// at all for some dates. The mask kCancelado | kModelo65 reacts to either bit. VL_PIS to
// VL_COFINS_ST have "v/e" whatever the mark, so their zeros are left empty in regular documents
// too.
const Layout<C100> kC100{"C100", 'C', {
    F("IND_OPER", &C100::IND_OPER, "i"),
    F("IND_EMIT", &C100::IND_EMIT, "i"),
    F("COD_PART", &C100::COD_PART),
    F("COD_MOD", &C100::COD_MOD),
    F("COD_SIT", &C100::COD_SIT, "c").codigos(EfdCodigos::CodSit),
    F("SER", &C100::SER),
    F("NUM_DOC", &C100::NUM_DOC),
    F("CHV_NFE", &C100::CHV_NFE),
    F("DT_DOC", &C100::DT_DOC, "D/e").se(kCancelado, "-"),
    F("DT_E_S", &C100::DT_E_S, "D/e").se(kCancelado, "-"),
    F("VL_DOC", &C100::VL_DOC, "v").se(kCancelado, "v/e"),
    F("IND_PGTO", &C100::IND_PGTO, "c").codigos(EfdCodigos::IndPgtoAte2012).antes(2012, 7, 1).se(kCancelado, "-"),
    F("IND_PGTO", &C100::IND_PGTO, "c").codigos(EfdCodigos::IndPgto).desde(2012, 7, 1).se(kCancelado, "-"),
    F("VL_DESC", &C100::VL_DESC, "v").se(kCancelado, "v/e"),
    F("VL_ABAT_NT", &C100::VL_ABAT_NT, "v").se(kCancelado, "v/e"),
    F("VL_MERC", &C100::VL_MERC, "v").se(kCancelado, "v/e"),
    F("IND_FRT", &C100::IND_FRT, "c").codigos(EfdCodigos::IndFrtAte2011).antes(2012, 1, 1).se(kCancelado, "-"),
    F("IND_FRT", &C100::IND_FRT, "c").codigos(EfdCodigos::IndFrt).desde(2012, 1, 1).se(kCancelado, "-"),
    F("VL_FRT", &C100::VL_FRT, "v").se(kCancelado, "v/e"),
    F("VL_SEG", &C100::VL_SEG, "v").se(kCancelado, "v/e"),
    F("VL_OUT_DA", &C100::VL_OUT_DA, "v").se(kCancelado, "v/e"),
    F("VL_BC_ICMS", &C100::VL_BC_ICMS, "v").se(kCancelado, "v/e"),
    F("VL_ICMS", &C100::VL_ICMS, "v").se(kCancelado, "v/e"),
    F("VL_BC_ICMS_ST", &C100::VL_BC_ICMS_ST, "v").se(kCancelado | kModelo65, "v/e"),
    F("VL_ICMS_ST", &C100::VL_ICMS_ST, "v").se(kCancelado | kModelo65, "v/e"),
    F("VL_IPI", &C100::VL_IPI, "v").se(kCancelado | kModelo65, "v/e"),
    F("VL_PIS", &C100::VL_PIS, "v/e"),
    F("VL_COFINS", &C100::VL_COFINS, "v/e"),
    F("VL_PIS_ST", &C100::VL_PIS_ST, "v/e"),
    F("VL_COFINS_ST", &C100::VL_COFINS_ST, "v/e"),
}, marcasC100};

using C170 = TRegistroC170;
// The percentage rates of PIS and COFINS gain two decimals on 2012-01-01: 1.65 is formatted with
// #0.00 before that day and with #0.0000, as 1.6500, from it on. VL_ABAT_NT has an entry from
// vlVersao112 on and no empty counterpart for older versions, so there the line ends with COD_CTA.
// That keeps the other columns in place only while VL_ABAT_NT stays the last one.
const Layout<C170> kC170{"C170", 'C', {
    F("NUM_ITEM", &C170::NUM_ITEM),
    F("COD_ITEM", &C170::COD_ITEM),
    F("DESCR_COMPL", &C170::DESCR_COMPL),
    F("QTD", &C170::QTD, "v:#0.00000"),
    F("UNID", &C170::UNID),
    F("VL_ITEM", &C170::VL_ITEM, "v"),
    F("VL_DESC", &C170::VL_DESC, "v"),
    F("IND_MOV", &C170::IND_MOV, "i"),
    F("CST_ICMS", &C170::CST_ICMS, "t3"),
    F("CFOP", &C170::CFOP, "t4"),
    F("COD_NAT", &C170::COD_NAT),
    F("VL_BC_ICMS", &C170::VL_BC_ICMS, "v"),
    F("ALIQ_ICMS", &C170::ALIQ_ICMS, "v"),
    F("VL_ICMS", &C170::VL_ICMS, "v"),
    F("VL_BC_ICMS_ST", &C170::VL_BC_ICMS_ST, "v"),
    F("ALIQ_ST", &C170::ALIQ_ST, "v"),
    F("VL_ICMS_ST", &C170::VL_ICMS_ST, "v"),
    F("IND_APUR", &C170::IND_APUR, "c").codigos(EfdCodigos::ApuracaoIPI),
    F("CST_IPI", &C170::CST_IPI, "t2/e"),
    F("COD_ENQ", &C170::COD_ENQ),
    F("VL_BC_IPI", &C170::VL_BC_IPI, "v"),
    F("ALIQ_IPI", &C170::ALIQ_IPI, "v"),
    F("VL_IPI", &C170::VL_IPI, "v"),
    F("CST_PIS", &C170::CST_PIS, "t2/e"),
    F("VL_BC_PIS", &C170::VL_BC_PIS, "v/e"),
    F("ALIQ_PIS_PERC", &C170::ALIQ_PIS_PERC, "v:#0.00/e").antes(2012, 1, 1),
    F("ALIQ_PIS_PERC", &C170::ALIQ_PIS_PERC, "v:#0.0000/e").desde(2012, 1, 1),
    F("QUANT_BC_PIS", &C170::QUANT_BC_PIS, "v:#0.000/e"),
    F("ALIQ_PIS_R", &C170::ALIQ_PIS_R, "v:#0.0000/e"),
    F("VL_PIS", &C170::VL_PIS, "v/e"),
    F("CST_COFINS", &C170::CST_COFINS, "t2/e"),
    F("VL_BC_COFINS", &C170::VL_BC_COFINS, "v/e"),
    F("ALIQ_COFINS_PERC", &C170::ALIQ_COFINS_PERC, "v:#0.00/e").antes(2012, 1, 1),
    F("ALIQ_COFINS_PERC", &C170::ALIQ_COFINS_PERC, "v:#0.0000/e").desde(2012, 1, 1),
    F("QUANT_BC_COFINS", &C170::QUANT_BC_COFINS, "v:#0.000/e"),
    F("ALIQ_COFINS_R", &C170::ALIQ_COFINS_R, "v:#0.0000/e"),
    F("VL_COFINS", &C170::VL_COFINS, "v/e"),
    F("COD_CTA", &C170::COD_CTA),
    F("VL_ABAT_NT", &C170::VL_ABAT_NT, "v").daVersao(vlVersao112),
}, {}};

const Layout<TRegistroC171> kC171{"C171", 'C', {
    F("NUM_TANQUE", &TRegistroC171::NUM_TANQUE, "t3"),
    F("QTDE", &TRegistroC171::QTDE, "d3"),
}, {}};

using C190 = TRegistroC190;
// The writer does not sum these amounts from the C170 items: they go out as the caller set them.
// None of the formats here ends in "/e", so a zero amount is written as a number and not left
// empty.
const Layout<C190> kC190{"C190", 'C', {
    F("CST_ICMS", &C190::CST_ICMS, "t3"),
    F("CFOP", &C190::CFOP, "t4"),
    F("ALIQ_ICMS", &C190::ALIQ_ICMS, "v"),
    F("VL_OPR", &C190::VL_OPR, "v"),
    F("VL_BC_ICMS", &C190::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C190::VL_ICMS, "v"),
    F("VL_BC_ICMS_ST", &C190::VL_BC_ICMS_ST, "v"),
    F("VL_ICMS_ST", &C190::VL_ICMS_ST, "v"),
    F("VL_RED_BC", &C190::VL_RED_BC, "v"),
    F("VL_IPI", &C190::VL_IPI, "v"),
    F("COD_OBS", &C190::COD_OBS),
}, {}};

// ---- C300 to C390 ----------------------------------------------------------------------------

using C300 = TRegistroC300;
// The table sets only the columns and their formats. The rule on which profile may declare this
// record and its children is kept in WriteRegistroC300.
const Layout<C300> kC300{"C300", 'C', {
    F("COD_MOD", &C300::COD_MOD, "t2"),
    F("SER", &C300::SER),
    F("SUB", &C300::SUB),
    F("NUM_DOC_INI", &C300::NUM_DOC_INI),
    F("NUM_DOC_FIN", &C300::NUM_DOC_FIN),
    F("DT_DOC", &C300::DT_DOC, "D/e"),
    F("VL_DOC", &C300::VL_DOC, "v"),
    F("VL_PIS", &C300::VL_PIS, "v"),
    F("VL_COFINS", &C300::VL_COFINS, "v"),
    F("COD_CTA", &C300::COD_CTA),
}, {}};

const Layout<TRegistroC310> kC310{"C310", 'C', {
    F("NUM_DOC_CANC", &TRegistroC310::NUM_DOC_CANC),
}, {}};

using C320 = TRegistroC320;
// Has the same columns as kC390, but a Layout is tied to one record type through its member
// pointers, so each type needs its own table. A change to the common columns has to be made in
// both.
const Layout<C320> kC320{"C320", 'C', {
    F("CST_ICMS", &C320::CST_ICMS, "t3"),
    F("CFOP", &C320::CFOP, "t4"),
    F("ALIQ_ICMS", &C320::ALIQ_ICMS, "v"),
    F("VL_OPR", &C320::VL_OPR, "v"),
    F("VL_BC_ICMS", &C320::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C320::VL_ICMS, "v"),
    F("VL_RED_BC", &C320::VL_RED_BC, "v"),
    F("COD_OBS", &C320::COD_OBS),
}, {}};

using C321 = TRegistroC321;
const Layout<C321> kC321{"C321", 'C', {
    F("COD_ITEM", &C321::COD_ITEM),
    F("QTD", &C321::QTD, "d3"),
    F("UNID", &C321::UNID),
    F("VL_ITEM", &C321::VL_ITEM, "v"),
    F("VL_DESC", &C321::VL_DESC, "v"),
    F("VL_BC_ICMS", &C321::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C321::VL_ICMS, "v"),
    F("VL_PIS", &C321::VL_PIS, "v"),
    F("VL_COFINS", &C321::VL_COFINS, "v"),
}, {}};

using C350 = TRegistroC350;
// Unlike C300 it has no model column and one document number in place of a range, so the two
// tables cannot be merged.
const Layout<C350> kC350{"C350", 'C', {
    F("SER", &C350::SER),
    F("SUB_SER", &C350::SUB_SER),
    F("NUM_DOC", &C350::NUM_DOC),
    F("DT_DOC", &C350::DT_DOC, "D/e"),
    F("CNPJ_CPF", &C350::CNPJ_CPF),
    F("VL_MERC", &C350::VL_MERC, "v"),
    F("VL_DOC", &C350::VL_DOC, "v"),
    F("VL_DESC", &C350::VL_DESC, "v"),
    F("VL_PIS", &C350::VL_PIS, "v"),
    F("VL_COFINS", &C350::VL_COFINS, "v"),
    F("COD_CTA", &C350::COD_CTA),
}, {}};

using C370 = TRegistroC370;
const Layout<C370> kC370{"C370", 'C', {
    F("NUM_ITEM", &C370::NUM_ITEM, "t3"),
    F("COD_ITEM", &C370::COD_ITEM),
    F("QTD", &C370::QTD, "d3"),
    F("UNID", &C370::UNID),
    F("VL_ITEM", &C370::VL_ITEM, "v"),
    F("VL_DESC", &C370::VL_DESC, "v"),
}, {}};

using C390 = TRegistroC390;
const Layout<C390> kC390{"C390", 'C', {
    F("CST_ICMS", &C390::CST_ICMS, "t3"),
    F("CFOP", &C390::CFOP, "t4"),
    F("ALIQ_ICMS", &C390::ALIQ_ICMS, "v"),
    F("VL_OPR", &C390::VL_OPR, "v"),
    F("VL_BC_ICMS", &C390::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C390::VL_ICMS, "v"),
    F("VL_RED_BC", &C390::VL_RED_BC, "v"),
    F("COD_OBS", &C390::COD_OBS),
}, {}};

// ---- C400 to C490 ----------------------------------------------------------------------------

using C400 = TRegistroC400;
const Layout<C400> kC400{"C400", 'C', {
    F("COD_MOD", &C400::COD_MOD),
    F("ECF_MOD", &C400::ECF_MOD),
    F("ECF_FAB", &C400::ECF_FAB),
    F("ECF_CX", &C400::ECF_CX),
}, {}};

// The COO grew from six to nine digits on 2013-10-01.
using C405 = TRegistroC405;
// The two NUM_COO_FIN entries are one column, as with IND_PGTO in C100. NUM_DOC of C460 changes
// its width on the same day, so the limits in the two tables belong together.
const Layout<C405> kC405{"C405", 'C', {
    F("DT_DOC", &C405::DT_DOC, "D/e"),
    F("CRO", &C405::CRO, "i3"),
    F("CRZ", &C405::CRZ, "i6"),
    F("NUM_COO_FIN", &C405::NUM_COO_FIN, "i6").antes(2013, 10, 1),
    F("NUM_COO_FIN", &C405::NUM_COO_FIN, "i9").desde(2013, 10, 1),
    F("GT_FIN", &C405::GT_FIN, "v"),
    F("VL_BRT", &C405::VL_BRT, "v"),
}, {}};

using C420 = TRegistroC420;
const Layout<C420> kC420{"C420", 'C', {
    F("COD_TOT_PAR", &C420::COD_TOT_PAR),
    F("VLR_ACUM_TOT", &C420::VLR_ACUM_TOT, "v"),
    F("NR_TOT", &C420::NR_TOT, "i2/e"),
    F("DESCR_NR_TOT", &C420::DESCR_NR_TOT),
}, {}};

using C425 = TRegistroC425;
const Layout<C425> kC425{"C425", 'C', {
    F("COD_ITEM", &C425::COD_ITEM),
    F("QTD", &C425::QTD, "d3"),
    F("UNID", &C425::UNID),
    F("VL_ITEM", &C425::VL_ITEM, "v"),
    F("VL_PIS", &C425::VL_PIS, "v"),
    F("VL_COFINS", &C425::VL_COFINS, "v"),
}, {}};

using C460 = TRegistroC460;
// COD_SIT goes through the same code table as in C100, but this layout has no marks function. The
// amounts carry "v/e" for any situation, so a zero is left empty in a regular coupon as well as in
// a cancelled one.
const Layout<C460> kC460{"C460", 'C', {
    F("COD_MOD", &C460::COD_MOD),
    F("COD_SIT", &C460::COD_SIT, "c").codigos(EfdCodigos::CodSit),
    F("NUM_DOC", &C460::NUM_DOC, "t6").antes(2013, 10, 1),
    F("NUM_DOC", &C460::NUM_DOC, "t9").desde(2013, 10, 1),
    F("DT_DOC", &C460::DT_DOC, "D/e"),
    F("VL_DOC", &C460::VL_DOC, "v/e"),
    F("VL_PIS", &C460::VL_PIS, "v/e"),
    F("VL_COFINS", &C460::VL_COFINS, "v/e"),
    F("CPF_CNPJ", &C460::CPF_CNPJ),
    F("NOM_ADQ", &C460::NOM_ADQ),
}, {}};

using C470 = TRegistroC470;
const Layout<C470> kC470{"C470", 'C', {
    F("COD_ITEM", &C470::COD_ITEM),
    F("QTD", &C470::QTD, "d3"),
    F("QTD_CANC", &C470::QTD_CANC, "d3"),
    F("UNID", &C470::UNID),
    F("VL_ITEM", &C470::VL_ITEM, "v"),
    F("CST_ICMS", &C470::CST_ICMS, "t3"),
    F("CFOP", &C470::CFOP, "t4"),
    F("ALIQ_ICMS", &C470::ALIQ_ICMS, "v"),
    F("VL_PIS", &C470::VL_PIS, "v"),
    F("VL_COFINS", &C470::VL_COFINS, "v"),
}, {}};

using C490 = TRegistroC490;
// This summary has no VL_RED_BC column, unlike kC320 and kC390: COD_OBS follows VL_ICMS directly.
const Layout<C490> kC490{"C490", 'C', {
    F("CST_ICMS", &C490::CST_ICMS, "t3"),
    F("CFOP", &C490::CFOP, "t4"),
    F("ALIQ_ICMS", &C490::ALIQ_ICMS, "v"),
    F("VL_OPR", &C490::VL_OPR, "v"),
    F("VL_BC_ICMS", &C490::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C490::VL_ICMS, "v"),
    F("COD_OBS", &C490::COD_OBS),
}, {}};


// ---- complements of C100 and C170 ------------------------------------------------------------

const Sped::Codigo kOperST[] = {{"toCombustiveisLubrificantes", "0"}, {"toLeasingVeiculos", "1"}};
// The code is not the position in the list: the fifth entry is "99", not "04". Writing the enum
// value as a number would give a wrong code, so the field uses format "c" with this table and not
// "i".
const Sped::Codigo kIndTit[] = {{"tcDuplicata", "00"}, {"tcCheque", "01"}, {"tcPromissoria", "02"},
                                {"tcRecibo", "03"}, {"tcOutros", "99"}};
// Jumps in the same way: the codes run from "0" to "3" and the last one is "9".
const Sped::Codigo kVeicOper[] = {{"tovVendaPConcess", "0"}, {"tovFaturaDireta", "1"}, {"tovVendaDireta", "2"},
                                  {"tovVendaDConcess", "3"}, {"tovVendaOutros", "9"}};

const Layout<TRegistroC101> kC101{"C101", 'C', {
    F("VL_FCP_UF_DEST", &TRegistroC101::VL_FCP_UF_DEST, "v"),
    F("VL_ICMS_UF_DEST", &TRegistroC101::VL_ICMS_UF_DEST, "v"),
    F("VL_ICMS_UF_REM", &TRegistroC101::VL_ICMS_UF_REM, "v"),
}, {}};

const Layout<TRegistroC105> kC105{"C105", 'C', {
    F("OPER", &TRegistroC105::OPER, "c").codigos(kOperST),
    F("UF", &TRegistroC105::UF),
}, {}};

const Layout<TRegistroC110> kC110{"C110", 'C', {
    F("COD_INF", &TRegistroC110::COD_INF),
    F("TXT_COMPL", &TRegistroC110::TXT_COMPL),
}, {}};

const Layout<TRegistroC111> kC111{"C111", 'C', {
    F("NUM_PROC", &TRegistroC111::NUM_PROC),
    F("IND_PROC", &TRegistroC111::IND_PROC, "c").codigos(EfdCodigos::IndProcInteiro),
}, {}};

using C112 = TRegistroC112;
const Layout<C112> kC112{"C112", 'C', {
    F("COD_DA", &C112::COD_DA, "i"),
    F("UF", &C112::UF),
    F("NUM_DA", &C112::NUM_DA),
    F("COD_AUT", &C112::COD_AUT),
    F("VL_DA", &C112::VL_DA, "v"),
    F("DT_VCTO", &C112::DT_VCTO, "D/e"),
    F("DT_PGTO", &C112::DT_PGTO, "D/e"),
}, {}};

// CHV_DOCe only from 011.
using C113 = TRegistroC113;
// Holds the columns that the two forms of the C113 line have in common, so that they cannot drift
// apart. The chave flag decides about the one column that differs.
Layout<C113> referenciado(bool chave)
{
    Layout<C113> l{"C113", 'C', {
        F("IND_OPER", &C113::IND_OPER, "i"),
        F("IND_EMIT", &C113::IND_EMIT, "i"),
        F("COD_PART", &C113::COD_PART),
        F("COD_MOD", &C113::COD_MOD),
        F("SER", &C113::SER),
        F("SUB", &C113::SUB),
        F("NUM_DOC", &C113::NUM_DOC),
        F("DT_DOC", &C113::DT_DOC, "D/e"),
    }, {}};
    // Appended after the eight common columns, so those keep their places in both forms and the
    // key becomes the ninth.
    if (chave)
        l.campos.push_back(F("CHV_DOCe", &C113::CHV_DOCe));
    return l;
}
// Both forms are built once and kept. WriteRegistroC100 chooses between them once per call from
// the layout version, so the C113 lines of one call have the same number of columns.
const Layout<C113> kC113 = referenciado(false);
const Layout<C113> kC113ComChave = referenciado(true);

using C114 = TRegistroC114;
const Layout<C114> kC114{"C114", 'C', {
    F("COD_MOD", &C114::COD_MOD),
    F("ECF_FAB", &C114::ECF_FAB),
    F("ECF_CX", &C114::ECF_CX),
    F("NUM_DOC", &C114::NUM_DOC),
    F("DT_DOC", &C114::DT_DOC, "D/e"),
}, {}};

using C115 = TRegistroC115;
const Layout<C115> kC115{"C115", 'C', {
    F("IND_CARGA", &C115::IND_CARGA, "c").codigos(EfdCodigos::IndCarga),
    F("CNPJ_COL", &C115::CNPJ_COL),
    F("IE_COL", &C115::IE_COL),
    F("CPF_COL", &C115::CPF_COL),
    F("COD_MUN_COL", &C115::COD_MUN_COL),
    F("CNPJ_ENTG", &C115::CNPJ_ENTG),
    F("IE_ENTG", &C115::IE_ENTG),
    F("CPF_ENTG", &C115::CPF_ENTG),
    F("COD_MUN_ENTG", &C115::COD_MUN_ENTG),
}, {}};

using C116 = TRegistroC116;
const Layout<C116> kC116{"C116", 'C', {
    F("COD_MOD", &C116::COD_MOD),
    F("NR_SAT", &C116::NR_SAT),
    F("CHV_CFE", &C116::CHV_CFE),
    F("NUM_CFE", &C116::NUM_CFE),
    F("DT_DOC", &C116::DT_DOC, "D/e"),
}, {}};

using C120 = TRegistroC120;
const Layout<C120> kC120{"C120", 'C', {
    F("COD_DOC_IMP", &C120::COD_DOC_IMP, "i"),
    F("NUM_DOC__IMP", &C120::NUM_DOC__IMP),
    F("PIS_IMP", &C120::PIS_IMP, "v"),
    F("COFINS_IMP", &C120::COFINS_IMP, "v"),
    F("NUM_ACDRAW", &C120::NUM_ACDRAW),
}, {}};

using C130 = TRegistroC130;
const Layout<C130> kC130{"C130", 'C', {
    F("VL_SERV_NT", &C130::VL_SERV_NT, "v"),
    F("VL_BC_ISSQN", &C130::VL_BC_ISSQN, "v"),
    F("VL_ISSQN", &C130::VL_ISSQN, "v"),
    F("VL_BC_IRRF", &C130::VL_BC_IRRF, "v"),
    F("VL_IRRF", &C130::VL_IRRF, "v"),
    F("VL_BC_PREV", &C130::VL_BC_PREV, "v"),
    F("VL_PREV", &C130::VL_PREV, "v"),
}, {}};

using C140 = TRegistroC140;
// QTD_PARC is taken from the record as the caller set it; the writer does not derive it from the
// number of C141 children.
const Layout<C140> kC140{"C140", 'C', {
    F("IND_EMIT", &C140::IND_EMIT, "i"),
    F("IND_TIT", &C140::IND_TIT, "c").codigos(kIndTit),
    F("DESC_TIT", &C140::DESC_TIT),
    F("NUM_TIT", &C140::NUM_TIT),
    F("QTD_PARC", &C140::QTD_PARC, "i2"),
    F("VL_TIT", &C140::VL_TIT, "v"),
}, {}};

const Layout<TRegistroC141> kC141{"C141", 'C', {
    F("NUM_PARC", &TRegistroC141::NUM_PARC),
    F("DT_VCTO", &TRegistroC141::DT_VCTO, "D/e"),
    F("VL_PARC", &TRegistroC141::VL_PARC, "v"),
}, {}};

using C160 = TRegistroC160;
const Layout<C160> kC160{"C160", 'C', {
    F("COD_PART", &C160::COD_PART),
    F("VEIC_ID", &C160::VEIC_ID),
    F("QTD_VOL", &C160::QTD_VOL, "i"),
    F("PESO_BRT", &C160::PESO_BRT, "v"),
    F("PESO_LIQ", &C160::PESO_LIQ, "v"),
    F("UF_ID", &C160::UF_ID),
}, {}};

using C165 = TRegistroC165;
const Layout<C165> kC165{"C165", 'C', {
    F("COD_PART", &C165::COD_PART),
    F("VEIC_ID", &C165::VEIC_ID),
    F("COD_AUT", &C165::COD_AUT),
    F("NR_PASSE", &C165::NR_PASSE),
    F("HORA", &C165::HORA),
    F("TEMPER", &C165::TEMPER),
    F("QTD_VOL", &C165::QTD_VOL, "i"),
    F("PESO_BRT", &C165::PESO_BRT, "v"),
    F("PESO_LIQ", &C165::PESO_LIQ, "v"),
    F("NOM_MOT", &C165::NOM_MOT),
    F("CPF", &C165::CPF),
    F("UF_ID", &C165::UF_ID),
}, {}};

const Layout<TRegistroC172> kC172{"C172", 'C', {
    F("VL_BC_ISSQN", &TRegistroC172::VL_BC_ISSQN, "v"),
    F("ALIQ_ISSQN", &TRegistroC172::ALIQ_ISSQN, "v"),
    F("VL_ISSQN", &TRegistroC172::VL_ISSQN, "v"),
}, {}};

using C173 = TRegistroC173;
// The "/e" on the two dates matters: a product without DT_FAB or DT_VAL gets an empty column, so
// the columns after it do not move.
const Layout<C173> kC173{"C173", 'C', {
    F("LOTE_MED", &C173::LOTE_MED),
    F("QTD_ITEM", &C173::QTD_ITEM, "d3"),
    F("DT_FAB", &C173::DT_FAB, "D/e"),
    F("DT_VAL", &C173::DT_VAL, "D/e"),
    F("IND_MED", &C173::IND_MED, "i"),
    F("TP_PROD", &C173::TP_PROD, "i"),
    F("VL_TAB_MAX", &C173::VL_TAB_MAX, "v"),
}, {}};

const Layout<TRegistroC174> kC174{"C174", 'C', {
    F("IND_ARM", &TRegistroC174::IND_ARM, "i"),
    F("NUM_ARM", &TRegistroC174::NUM_ARM),
    F("DESCR_COMPL", &TRegistroC174::DESCR_COMPL),
}, {}};

using C175 = TRegistroC175;
const Layout<C175> kC175{"C175", 'C', {
    F("IND_VEIC_OPER", &C175::IND_VEIC_OPER, "c").codigos(kVeicOper),
    F("CNPJ", &C175::CNPJ),
    F("UF", &C175::UF),
    F("CHASSI_VEIC", &C175::CHASSI_VEIC),
}, {}};

using C176 = TRegistroC176;
// The two unit values use d3, the format of the quantity beside them, and not the plain v of
// amounts such as VL_ITEM in C170.
const Layout<C176> kC176{"C176", 'C', {
    F("COD_MOD_ULT_E", &C176::COD_MOD_ULT_E),
    F("NUM_DOC_ULT_E", &C176::NUM_DOC_ULT_E),
    F("SER_ULT_E", &C176::SER_ULT_E),
    F("DT_ULT_E", &C176::DT_ULT_E, "D/e"),
    F("COD_PART_ULT_E", &C176::COD_PART_ULT_E),
    F("QUANT_ULT_E", &C176::QUANT_ULT_E, "d3"),
    F("VL_UNIT_ULT_E", &C176::VL_UNIT_ULT_E, "d3"),
    F("VL_UNIT_BC_ST", &C176::VL_UNIT_BC_ST, "d3"),
}, {}};

const Layout<TRegistroC177> kC177{"C177", 'C', {
    F("COD_SELO_IPI", &TRegistroC177::COD_SELO_IPI),
    F("QT_SELO_IPI", &TRegistroC177::QT_SELO_IPI, "v"),
}, {}};

const Layout<TRegistroC178> kC178{"C178", 'C', {
    F("CL_ENQ", &TRegistroC178::CL_ENQ),
    F("VL_UNID", &TRegistroC178::VL_UNID, "v"),
    F("QUANT_PAD", &TRegistroC178::QUANT_PAD, "d3"),
}, {}};

using C179 = TRegistroC179;
const Layout<C179> kC179{"C179", 'C', {
    F("BC_ST_ORIG_DEST", &C179::BC_ST_ORIG_DEST, "v"),
    F("ICMS_ST_REP", &C179::ICMS_ST_REP, "v"),
    F("ICMS_ST_COMPL", &C179::ICMS_ST_COMPL, "v"),
    F("BC_RET", &C179::BC_RET, "v"),
    F("ICMS_RET", &C179::ICMS_RET, "v"),
}, {}};

const Layout<TRegistroC195> kC195{"C195", 'C', {
    F("COD_OBS", &TRegistroC195::COD_OBS),
    F("TXT_COMPL", &TRegistroC195::TXT_COMPL),
}, {}};

using C197 = TRegistroC197;
const Layout<C197> kC197{"C197", 'C', {
    F("COD_AJ", &C197::COD_AJ),
    F("DESCR_COMPL_AJ", &C197::DESCR_COMPL_AJ),
    F("COD_ITEM", &C197::COD_ITEM),
    F("VL_BC_ICMS", &C197::VL_BC_ICMS, "v"),
    F("ALIQ_ICMS", &C197::ALIQ_ICMS, "v"),
    F("VL_ICMS", &C197::VL_ICMS, "v"),
    F("VL_OUTROS", &C197::VL_OUTROS, "v"),
}, {}};

const Layout<TRegistroC410> kC410{"C410", 'C', {
    F("VL_PIS", &TRegistroC410::VL_PIS, "v"),
    F("VL_COFINS", &TRegistroC410::VL_COFINS, "v"),
}, {}};

// ---- C495 to C890 ----------------------------------------------------------------------------

using C495 = TRegistroC495;
// Stands directly under C001 and is written as a flat list by WriteRegistroC495aC890, with no
// children, profile check or hook.
const Layout<C495> kC495{"C495", 'C', {
    F("ALIQ_ICMS", &C495::ALIQ_ICMS, "v"),
    F("COD_ITEM", &C495::COD_ITEM),
    F("QTD", &C495::QTD, "d3"),
    F("QTD_CANC", &C495::QTD_CANC, "d3"),
    F("UNID", &C495::UNID),
    F("VL_ITEM", &C495::VL_ITEM, "v"),
    F("VL_DESC", &C495::VL_DESC, "v"),
    F("VL_CANC", &C495::VL_CANC, "v"),
    F("VL_ACMO", &C495::VL_ACMO, "v"),
    F("VL_BC_ICMS", &C495::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C495::VL_ICMS, "v"),
    F("VL_ISEN", &C495::VL_ISEN, "v"),
    F("VL_NT", &C495::VL_NT, "v"),
    F("VL_ICMS_ST", &C495::VL_ICMS_ST, "v"),
}, {}};

using C500 = TRegistroC500;
// COD_MOD and COD_CONS are checked together in WriteRegistroC495aC890 before the line is built.
// There is no marks function here, so a cancelled C500 keeps the plain "v" and writes its zero
// amounts, where a cancelled C100 leaves them empty.
const Layout<C500> kC500{"C500", 'C', {
    F("IND_OPER", &C500::IND_OPER, "i"),
    F("IND_EMIT", &C500::IND_EMIT, "i"),
    F("COD_PART", &C500::COD_PART),
    F("COD_MOD", &C500::COD_MOD, "t2"),
    F("COD_SIT", &C500::COD_SIT, "c").codigos(EfdCodigos::CodSit),
    F("SER", &C500::SER),
    F("SUB", &C500::SUB),
    F("COD_CONS", &C500::COD_CONS),
    F("NUM_DOC", &C500::NUM_DOC, "t9"),
    F("DT_DOC", &C500::DT_DOC, "D/e"),
    F("DT_E_S", &C500::DT_E_S, "D/e"),
    F("VL_DOC", &C500::VL_DOC, "v"),
    F("VL_DESC", &C500::VL_DESC, "v"),
    F("VL_FORN", &C500::VL_FORN, "v"),
    F("VL_SERV_NT", &C500::VL_SERV_NT, "v"),
    F("VL_TERC", &C500::VL_TERC, "v"),
    F("VL_DA", &C500::VL_DA, "v"),
    F("VL_BC_ICMS", &C500::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C500::VL_ICMS, "v"),
    F("VL_BC_ICMS_ST", &C500::VL_BC_ICMS_ST, "v"),
    F("VL_ICMS_ST", &C500::VL_ICMS_ST, "v"),
    F("COD_INF", &C500::COD_INF),
    F("VL_PIS", &C500::VL_PIS, "v"),
    F("VL_COFINS", &C500::VL_COFINS, "v"),
    F("TP_LIGACAO", &C500::TP_LIGACAO, "c").codigos(EfdCodigos::TpLigacao),
    F("COD_GRUPO_TENSAO", &C500::COD_GRUPO_TENSAO, "c").codigos(EfdCodigos::GrupoTensao),
}, {}};

using C510 = TRegistroC510;
const Layout<C510> kC510{"C510", 'C', {
    F("NUM_ITEM", &C510::NUM_ITEM, "t3"),
    F("COD_ITEM", &C510::COD_ITEM),
    F("COD_CLASS", &C510::COD_CLASS, "t4"),
    F("QTD", &C510::QTD, "d3"),
    F("UNID", &C510::UNID),
    F("VL_ITEM", &C510::VL_ITEM, "v"),
    F("VL_DESC", &C510::VL_DESC, "v"),
    F("CST_ICMS", &C510::CST_ICMS, "t3"),
    F("CFOP", &C510::CFOP, "t4"),
    F("VL_BC_ICMS", &C510::VL_BC_ICMS, "v"),
    F("ALIQ_ICMS", &C510::ALIQ_ICMS, "v"),
    F("VL_ICMS", &C510::VL_ICMS, "v"),
    F("VL_BC_ICMS_ST", &C510::VL_BC_ICMS_ST, "v"),
    F("ALIQ_ST", &C510::ALIQ_ST, "v"),
    F("VL_ICMS_ST", &C510::VL_ICMS_ST, "v"),
    F("IND_REC", &C510::IND_REC, "i"),
    F("COD_PART", &C510::COD_PART),
    F("VL_PIS", &C510::VL_PIS, "v"),
    F("VL_COFINS", &C510::VL_COFINS, "v"),
    F("COD_CTA", &C510::COD_CTA),
}, {}};

// C590, C790.
using C590 = TRegistroC590;
// Makes the table for the record named by reg, so that both summaries share one column list and
// differ just in the name that starts the line. A change here changes both.
Layout<C590> resumoUtilidade(const char *reg)
{
    return {reg, 'C', {
        F("CST_ICMS", &C590::CST_ICMS, "t3"),
        F("CFOP", &C590::CFOP, "t4"),
        F("ALIQ_ICMS", &C590::ALIQ_ICMS, "v"),
        F("VL_OPR", &C590::VL_OPR, "v"),
        F("VL_BC_ICMS", &C590::VL_BC_ICMS, "v"),
        F("VL_ICMS", &C590::VL_ICMS, "v"),
        F("VL_BC_ICMS_ST", &C590::VL_BC_ICMS_ST, "v"),
        F("VL_ICMS_ST", &C590::VL_ICMS_ST, "v"),
        F("VL_RED_BC", &C590::VL_RED_BC, "v"),
        F("COD_OBS", &C590::COD_OBS),
    }, {}};
}
const Layout<C590> kC590 = resumoUtilidade("C590");
// Typed on C590 although it formats C790 items, so the writer converts those items to
// TRegistroC590 at the call.
const Layout<C590> kC790 = resumoUtilidade("C790");

using C600 = TRegistroC600;
const Layout<C600> kC600{"C600", 'C', {
    F("COD_MOD", &C600::COD_MOD, "t2"),
    F("COD_MUN", &C600::COD_MUN, "t7"),
    F("SER", &C600::SER, "t4"),
    F("SUB", &C600::SUB, "t3"),
    F("COD_CONS", &C600::COD_CONS, "t2"),
    F("QTD_CONS", &C600::QTD_CONS, "v"),
    F("QTD_CANC", &C600::QTD_CANC, "v"),
    F("DT_DOC", &C600::DT_DOC, "D/e"),
    F("VL_DOC", &C600::VL_DOC, "v"),
    F("VL_DESC", &C600::VL_DESC, "v"),
    F("CONS", &C600::CONS, "v"),
    F("VL_FORN", &C600::VL_FORN, "v"),
    F("VL_SERV_NT", &C600::VL_SERV_NT, "v"),
    F("VL_TERC", &C600::VL_TERC, "v"),
    F("VL_DA", &C600::VL_DA, "v"),
    F("VL_BC_ICMS", &C600::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C600::VL_ICMS, "v"),
    F("VL_BC_ICMS_ST", &C600::VL_BC_ICMS_ST, "v"),
    F("VL_ICMS_ST", &C600::VL_ICMS_ST, "v"),
    F("VL_PIS", &C600::VL_PIS, "v"),
    F("VL_COFINS", &C600::VL_COFINS, "v"),
}, {}};

const Layout<TRegistroC601> kC601{"C601", 'C', {F("NUM_DOC_CANC", &TRegistroC601::NUM_DOC_CANC)}, {}};

using C610 = TRegistroC610;
const Layout<C610> kC610{"C610", 'C', {
    F("COD_CLASS", &C610::COD_CLASS, "t4"),
    F("COD_ITEM", &C610::COD_ITEM),
    F("QTD", &C610::QTD, "v"),
    F("UNID", &C610::UNID),
    F("VL_ITEM", &C610::VL_ITEM, "v"),
    F("VL_DESC", &C610::VL_DESC, "v"),
    F("CST_ICMS", &C610::CST_ICMS, "t3"),
    F("CFOP", &C610::CFOP, "t4"),
    F("ALIQ_ICMS", &C610::ALIQ_ICMS, "v"),
    F("VL_BC_ICMS", &C610::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C610::VL_ICMS, "v"),
    F("VL_BC_ICMS_ST", &C610::VL_BC_ICMS_ST, "v"),
    F("VL_ICMS_ST", &C610::VL_ICMS_ST, "v"),
    F("VL_PIS", &C610::VL_PIS, "v"),
    F("VL_COFINS", &C610::VL_COFINS, "v"),
    F("COD_CTA", &C610::COD_CTA),
}, {}};

using C690 = TRegistroC690;
// VL_RED_BC stands before the two ST amounts here and after them in resumoUtilidade. The set of
// columns is the same, but the order differs, so C690 cannot use that function.
const Layout<C690> kC690{"C690", 'C', {
    F("CST_ICMS", &C690::CST_ICMS, "t3"),
    F("CFOP", &C690::CFOP, "t4"),
    F("ALIQ_ICMS", &C690::ALIQ_ICMS, "v"),
    F("VL_OPR", &C690::VL_OPR, "v"),
    F("VL_BC_ICMS", &C690::VL_BC_ICMS, "v"),
    F("VL_ICMS", &C690::VL_ICMS, "v"),
    F("VL_RED_BC", &C690::VL_RED_BC, "v"),
    F("VL_BC_ICMS_ST", &C690::VL_BC_ICMS_ST, "v"),
    F("VL_ICMS_ST", &C690::VL_ICMS_ST, "v"),
    F("COD_OBS", &C690::COD_OBS),
}, {}};

using C700 = TRegistroC700;
const Layout<C700> kC700{"C700", 'C', {
    F("COD_MOD", &C700::COD_MOD, "t2"),
    F("SER", &C700::SER, "t4"),
    F("NRO_ORD_INI", &C700::NRO_ORD_INI, "i9"),
    F("NRO_ORD_FIN", &C700::NRO_ORD_FIN, "i9"),
    F("DT_DOC_INI", &C700::DT_DOC_INI, "D/e"),
    F("DT_DOC_FIN", &C700::DT_DOC_FIN, "D/e"),
    F("NOM_MEST", &C700::NOM_MEST),
    F("CHV_COD_DIG", &C700::CHV_COD_DIG),
}, {}};

const Layout<TRegistroC791> kC791{"C791", 'C', {
    F("UF", &TRegistroC791::UF),
    F("VL_BC_ICMS_ST", &TRegistroC791::VL_BC_ICMS_ST, "v"),
    F("VL_ICMS_ST", &TRegistroC791::VL_ICMS_ST, "v"),
}, {}};

// A cancelled CF-e ("02" to "05") leaves zero amounts empty; a CF-e without a date has an empty
// date (and a failed check), never 30/12/1899.
unsigned marcasC800(const TRegistroC800 &r, const TVURiSPED &)
{
    // A range test on enum values: it is right only while sdCancelado to sdDoctoNumInutilizada are
    // declared in a row. A value added between them would count as cancelled too.
    // WriteRegistroC495aC890 repeats the test for the date check, and the two must change
    // together, or a CF-e could be formatted as cancelled and checked as regular.
    return r.COD_SIT >= sdCancelado && r.COD_SIT <= sdDoctoNumInutilizada ? kCancelado : 0u;
}
using C800 = TRegistroC800;
// The two CNPJ_CPF entries are one column chosen by version. The second, with format "-", writes
// no content but keeps the place, so NR_SAT and the columns after it do not move. A zero VL_CFE is
// written as a number in a regular CF-e and left empty in a cancelled one.
const Layout<C800> kC800{"C800", 'C', {
    F("COD_MOD", &C800::COD_MOD, "t2"),
    F("COD_SIT", &C800::COD_SIT, "c").codigos(EfdCodigos::CodSit),
    F("NUM_CFE", &C800::NUM_CFE, "t6"),
    F("DT_DOC", &C800::DT_DOC, "D/e"),
    F("VL_CFE", &C800::VL_CFE, "v").se(kCancelado, "v/e"),
    F("VL_PIS", &C800::VL_PIS, "v").se(kCancelado, "v/e"),
    F("VL_COFINS", &C800::VL_COFINS, "v").se(kCancelado, "v/e"),
    // From 017 the buyer is no longer declared: the field stays, empty.
    F("CNPJ_CPF", &C800::CNPJ_CPF).ateVersao(vlVersao116),
    F("CNPJ_CPF", &C800::CNPJ_CPF, "-").daVersao(vlVersao116),
    F("NR_SAT", &C800::NR_SAT, "t9"),
    F("CHV_CFE", &C800::CHV_CFE),
    F("VL_DESC", &C800::VL_DESC, "v").se(kCancelado, "v/e"),
    F("VL_MERC", &C800::VL_MERC, "v").se(kCancelado, "v/e"),
    F("VL_OUT_DA", &C800::VL_OUT_DA, "v").se(kCancelado, "v/e"),
    F("VL_ICMS", &C800::VL_ICMS, "v").se(kCancelado, "v/e"),
    F("VL_PIS_ST", &C800::VL_PIS_ST, "v").se(kCancelado, "v/e"),
    F("VL_COFINS_ST", &C800::VL_COFINS_ST, "v").se(kCancelado, "v/e"),
}, marcasC800};

// C850, C890.
using C850 = TRegistroC850;
// Works like resumoUtilidade, for a summary without ST amounts and without VL_RED_BC. The items of
// both records go into the layout without a conversion.
Layout<C850> resumoCfe(const char *reg)
{
    return {reg, 'C', {
        F("CST_ICMS", &C850::CST_ICMS, "t3"),
        F("CFOP", &C850::CFOP, "t4"),
        F("ALIQ_ICMS", &C850::ALIQ_ICMS, "v"),
        F("VL_OPR", &C850::VL_OPR, "v"),
        F("VL_BC_ICMS", &C850::VL_BC_ICMS, "v"),
        F("VL_ICMS", &C850::VL_ICMS, "v"),
        F("COD_OBS", &C850::COD_OBS),
    }, {}};
}
const Layout<C850> kC850 = resumoCfe("C850");
const Layout<C850> kC890 = resumoCfe("C890");

using C860 = TRegistroC860;
const Layout<C860> kC860{"C860", 'C', {
    F("COD_MOD", &C860::COD_MOD, "t2"),
    F("NR_SAT", &C860::NR_SAT),
    F("DT_DOC", &C860::DT_DOC, "D/e"),
    F("DOC_INI", &C860::DOC_INI),
    F("DOC_FIN", &C860::DOC_FIN),
}, {}};

// Gives the last record by reference, so that a child can be appended to the record itself and not
// to a copy. The list must hold at least one record: with three the index is 2, with none there is
// no valid index.
template <class T>
T &ultimo(const TRegistroList<T> &lista)
{
    return lista.Items(lista.Count() - 1);
}

} // namespace

// ---- block -----------------------------------------------------------------------------------

TBloco_C::TBloco_C() : TBlocoEFD('C')
{
    // A new block needs its C001 record at once, because the builder methods reach their lists
    // through m_c001 without testing it.
    CriaRegistros();
}

// Starts the block afresh. Assigning a new C001 destroys the former one with the lists it holds,
// and a new C990 drops the old line count, so the next WriteRegistroC001 writes an opening line
// again.
void TBloco_C::CriaRegistros()
{
    m_c001 = std::make_unique<TRegistroC001>();
    // The block counts as having no movement until this becomes imComDados. Otherwise
    // WriteRegistroC001 stops after the opening line, whatever the lists hold.
    m_c001->IND_MOV = imSemDados;
    m_c990 = TRegistroC990();
    ZeraContagem();
}

// Destroys C001 together with its record lists. CriaRegistros has to run again before a builder
// method or WriteRegistroC001 is called, since both go through m_c001.
void TBloco_C::LiberaRegistros()
{
    m_c001.reset();
}

// Starts a document; the caller fills the returned record. Children added next belong to it until
// the following call. With the calls C100 (A), C170, C100 (B), C170, the second item lands under
// B, and these methods cannot reach A any more.
TRegistroC100 &TBloco_C::RegistroC100New() { return m_c001->RegistroC100.New(); }

// UltimoPai picks the last record of the parent list. It is also given the names of the child
// wanted and of the parent it needs.
TRegistroC170 &TBloco_C::RegistroC170New()
{
    return UltimoPai(m_c001->RegistroC100, "C170", "C100").RegistroC170.New();
}

// Goes down two levels: the last C100, then the last C170 inside it. Items of earlier documents
// are not considered, so a new C100 needs its own C170 before this call.
TRegistroC171 &TBloco_C::RegistroC171New()
{
    TRegistroC100 &c100 = UltimoPai(m_c001->RegistroC100, "C171", "C100");
    return UltimoPai(c100.RegistroC170, "C171", "C170").RegistroC171.New();
}

TRegistroC190 &TBloco_C::RegistroC190New()
{
    return UltimoPai(m_c001->RegistroC100, "C190", "C100").RegistroC190.New();
}

// C300, C350 and C400 have their own lists under C001. Adding one of them does not change which
// C100 is the last, so the groups may be filled in any order.
TRegistroC300 &TBloco_C::RegistroC300New() { return m_c001->RegistroC300.New(); }

TRegistroC310 &TBloco_C::RegistroC310New()
{
    return UltimoPai(m_c001->RegistroC300, "C310", "C300").RegistroC310.New();
}

TRegistroC320 &TBloco_C::RegistroC320New()
{
    return UltimoPai(m_c001->RegistroC300, "C320", "C300").RegistroC320.New();
}

// Needs a C320 in the last C300; a C320 of an earlier C300 does not count.
TRegistroC321 &TBloco_C::RegistroC321New()
{
    TRegistroC300 &c300 = UltimoPai(m_c001->RegistroC300, "C321", "C300");
    return UltimoPai(c300.RegistroC320, "C321", "C320").RegistroC321.New();
}

TRegistroC350 &TBloco_C::RegistroC350New() { return m_c001->RegistroC350.New(); }

TRegistroC370 &TBloco_C::RegistroC370New()
{
    return UltimoPai(m_c001->RegistroC350, "C370", "C350").RegistroC370.New();
}

TRegistroC390 &TBloco_C::RegistroC390New()
{
    return UltimoPai(m_c001->RegistroC350, "C390", "C350").RegistroC390.New();
}

TRegistroC400 &TBloco_C::RegistroC400New() { return m_c001->RegistroC400.New(); }

TRegistroC405 &TBloco_C::RegistroC405New()
{
    return UltimoPai(m_c001->RegistroC400, "C405", "C400").RegistroC405.New();
}

TRegistroC420 &TBloco_C::RegistroC420New()
{
    TRegistroC400 &c400 = UltimoPai(m_c001->RegistroC400, "C420", "C400");
    return UltimoPai(c400.RegistroC405, "C420", "C405").RegistroC420.New();
}

// Lies three parents deep: C400, C405, C420. Each step looks only inside the last record of the
// step before, so after a new C405 a C420 has to be added before the next C425.
TRegistroC425 &TBloco_C::RegistroC425New()
{
    TRegistroC400 &c400 = UltimoPai(m_c001->RegistroC400, "C425", "C400");
    TRegistroC405 &c405 = UltimoPai(c400.RegistroC405, "C425", "C405");
    return UltimoPai(c405.RegistroC420, "C425", "C420").RegistroC425.New();
}

// C420 and C460 are separate lists of the same C405, so their calls may be mixed: a new C460
// leaves the last C420 as it was.
TRegistroC460 &TBloco_C::RegistroC460New()
{
    TRegistroC400 &c400 = UltimoPai(m_c001->RegistroC400, "C460", "C400");
    return UltimoPai(c400.RegistroC405, "C460", "C405").RegistroC460.New();
}

// Lies as deep as C425 but goes through C460: items belong to the last coupon of the last C405.
TRegistroC470 &TBloco_C::registroC470New()
{
    TRegistroC400 &c400 = UltimoPai(m_c001->RegistroC400, "C470", "C400");
    TRegistroC405 &c405 = UltimoPai(c400.RegistroC405, "C470", "C405");
    return UltimoPai(c405.RegistroC460, "C470", "C460").RegistroC470.New();
}

TRegistroC490 &TBloco_C::RegistroC490New()
{
    TRegistroC400 &c400 = UltimoPai(m_c001->RegistroC400, "C490", "C400");
    return UltimoPai(c400.RegistroC405, "C490", "C405").RegistroC490.New();
}

// Reaches the parent through ultimo, so a C100 must already have been added.
TRegistroC101 &TBloco_C::RegistroC101New() { return ultimo(m_c001->RegistroC100).RegistroC101.New(); }
TRegistroC105 &TBloco_C::RegistroC105New()
{
    return UltimoPai(m_c001->RegistroC100, "C105", "C100").RegistroC105.New();
}
TRegistroC110 &TBloco_C::RegistroC110New()
{
    return UltimoPai(m_c001->RegistroC100, "C110", "C100").RegistroC110.New();
}
// C111 to C116 hang on the last C110 of the last C100. A new C100 starts with an empty C110 list,
// so it needs its own C110 before these six methods are called.
TRegistroC111 &TBloco_C::RegistroC111New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC110).RegistroC111.New(); }
TRegistroC112 &TBloco_C::RegistroC112New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC110).RegistroC112.New(); }
TRegistroC113 &TBloco_C::RegistroC113New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC110).RegistroC113.New(); }
TRegistroC114 &TBloco_C::RegistroC114New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC110).RegistroC114.New(); }
TRegistroC115 &TBloco_C::RegistroC115New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC110).RegistroC115.New(); }
TRegistroC116 &TBloco_C::RegistroC116New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC110).RegistroC116.New(); }
// C120, C130, C140, C160 and C165 hang on the document and not on its items. They may be added
// before or after the C170 records, because WriteRegistroC100 sets the order of the lines.
TRegistroC120 &TBloco_C::RegistroC120New() { return ultimo(m_c001->RegistroC100).RegistroC120.New(); }
TRegistroC130 &TBloco_C::RegistroC130New() { return ultimo(m_c001->RegistroC100).RegistroC130.New(); }
TRegistroC140 &TBloco_C::RegistroC140New() { return ultimo(m_c001->RegistroC100).RegistroC140.New(); }
// Belongs to the last C140, so the C141 records of one title have to be added before the next
// title.
TRegistroC141 &TBloco_C::RegistroC141New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC140).RegistroC141.New(); }
TRegistroC160 &TBloco_C::RegistroC160New() { return ultimo(m_c001->RegistroC100).RegistroC160.New(); }
TRegistroC165 &TBloco_C::RegistroC165New() { return ultimo(m_c001->RegistroC100).RegistroC165.New(); }
// C172 to C179 hang on the last C170, as C171 does. Details of an item have to be added before the
// next item, or they end up under the wrong one.
TRegistroC172 &TBloco_C::RegistroC172New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC170).RegistroC172.New(); }
TRegistroC173 &TBloco_C::RegistroC173New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC170).RegistroC173.New(); }
TRegistroC174 &TBloco_C::RegistroC174New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC170).RegistroC174.New(); }
TRegistroC175 &TBloco_C::RegistroC175New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC170).RegistroC175.New(); }
TRegistroC176 &TBloco_C::RegistroC176New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC170).RegistroC176.New(); }
TRegistroC177 &TBloco_C::RegistroC177New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC170).RegistroC177.New(); }
TRegistroC178 &TBloco_C::RegistroC178New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC170).RegistroC178.New(); }
TRegistroC179 &TBloco_C::RegistroC179New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC170).RegistroC179.New(); }
TRegistroC195 &TBloco_C::RegistroC195New() { return ultimo(m_c001->RegistroC100).RegistroC195.New(); }
// Needs a C195 in the last C100 first; several C197 can share one C195.
TRegistroC197 &TBloco_C::RegistroC197New() { return ultimo(ultimo(m_c001->RegistroC100).RegistroC195).RegistroC197.New(); }
// Needs both a C400 and a C405 inside it; it is a sibling of C420 and C460.
TRegistroC410 &TBloco_C::RegistroC410New() { return ultimo(ultimo(m_c001->RegistroC400).RegistroC405).RegistroC410.New(); }
// For the builders from here to C890 the parent record must already be in its list under C001.
TRegistroC510 &TBloco_C::RegistroC510New() { return ultimo(m_c001->RegistroC500).RegistroC510.New(); }
TRegistroC590 &TBloco_C::RegistroC590New() { return ultimo(m_c001->RegistroC500).RegistroC590.New(); }
TRegistroC601 &TBloco_C::RegistroC601New() { return ultimo(m_c001->RegistroC600).RegistroC601.New(); }
TRegistroC610 &TBloco_C::RegistroC610New() { return ultimo(m_c001->RegistroC600).RegistroC610.New(); }
TRegistroC690 &TBloco_C::RegistroC690New() { return ultimo(m_c001->RegistroC600).RegistroC690.New(); }
TRegistroC790 &TBloco_C::RegistroC790New() { return ultimo(m_c001->RegistroC700).RegistroC790.New(); }
// Goes through the last C790 of the last C700, so each C790 gets its C791 records before the next
// one is added.
TRegistroC791 &TBloco_C::registroC791New() { return ultimo(ultimo(m_c001->RegistroC700).RegistroC790).RegistroC791.New(); }
TRegistroC850 &TBloco_C::RegistroC850New() { return ultimo(m_c001->RegistroC800).RegistroC850.New(); }
TRegistroC890 &TBloco_C::RegistroC890New() { return ultimo(m_c001->RegistroC860).RegistroC890.New(); }

// Without a block 0 the file counts as profile A. The checks on the C300 group then fail when it
// has records, and those on the C350 group pass.
TVURiIndPerfil TBloco_C::IndPerfil() const
{
    return Bloco_0 ? Bloco_0->Registro0000().IND_PERFIL : pfPerfilA;
}

// Here falha means that the rule is broken, while Check wants a condition that holds, hence the
// negation. Callers pass "the file has the forbidden profile" and call it only when the record
// exists.
void TBloco_C::Perfil(bool falha, const char *reg, const char *perfil)
{
    // The text is filled in two stages: arg() replaces %1 with the record name and leaves %s
    // alone, which takes the profile name from the list given to Check.
    Check(!falha,
          QStringLiteral("O Registro%1, não deve ser gerado em movimentações de saída, no %s, conforme ATO COTEPE 09/08")
              .arg(QLatin1String(reg)),
          {QLatin1String(perfil)});
}

void TBloco_C::WriteRegistroC001()
{
    // Keeps a later call from repeating the opening line. When the caller writes in batches, the
    // count is above zero from the second batch on and only the new records go out.
    if (m_c990.QTD_LIN_C == 0)
        WriteAbertura();
    if (m_c001->IND_MOV != imComDados)
        return;
    // The lines of the block must ascend by record, so the order of these calls matters. Each call
    // also empties its own list.
    WriteRegistroC100();
    WriteRegistroC300();
    WriteRegistroC350();
    WriteRegistroC400();
    Check(!(!(DT_INI < QDate(2014, 1, 1)) && Bloco_0 && Bloco_0->Registro0000().UF == QLatin1String("BA")),
          QStringLiteral("A partir de 01/01/2014, os contribuintes situados na Bahia obrigados a este registro devem "
                         "apresentar o registro C425."));
    WriteRegistroC495aC890();
}

// Reports a record that does not fit the direction of its document, for example C130 in an entry.
// The rule is the same for profiles A and B, so both names go into the text and the actual profile
// is not consulted.
void TBloco_C::Sentido(bool falha, const char *reg, const char *sentido)
{
    // The direction comes as a narrow string with an accent ("saída") and has to be read as UTF-8;
    // the record name is plain ASCII, so Latin-1 is enough for it.
    Check(!falha,
          QStringLiteral("O Registro%1, não deve ser gerado em movimentações de %2, no %s e no %s, conforme ATO COTEPE 09/08")
              .arg(QLatin1String(reg), QString::fromUtf8(sentido)),
          {QStringLiteral("PerfilA"), QStringLiteral("PerfilB")});
}

// Counterpart of Perfil for the utility records, where the rule covers entries as well as exits.
// It too takes a true falha as a broken rule.
void TBloco_C::PerfilUtilidade(bool falha, const char *reg, const char *perfil)
{
    Check(!falha,
          QStringLiteral("O Registro%1, não deve ser gerado em movimentações de entrada nem saída, no %s , conforme ATO "
                         "COTEPE 09/08")
              .arg(QLatin1String(reg)),
          {QLatin1String(perfil)});
}

// Writes the groups from C495 to C890, each list cleared once its lines are out. The profile is
// read once, since it is the same for the whole call.
void TBloco_C::WriteRegistroC495aC890()
{
    TRegistroC001 &c = *m_c001;
    const TVURiIndPerfil perfil = IndPerfil();
    for (const auto &r : c.RegistroC495)
        Escreve(kC495, *r);
    c.RegistroC495.Clear();
    for (const auto &conta : c.RegistroC500) {
        // Compares whole list elements, unlike the substring search in marcasC100: "06" passes,
        // while "6" or an empty model does not.
        Check(QStringList{"06", "28", "29"}.contains(conta->COD_MOD),
              QStringLiteral("Registro C500 : O código do modelo \"%s\" não está na lista de valores válidos \"%s\" !"),
              {conta->COD_MOD, QStringLiteral("[06, 28, 29]")});
        // The valid classes depend on the model, so both values go into the check. The placeholder
        // in the text receives the list of classes and not the value found.
        Check(SpedValidaClasseConsumo(conta->COD_MOD, conta->COD_CONS),
              QStringLiteral("Registro C500 : Se o modelo for 06 (energia elétrica) ou 28 (gás canalizado), os valores "
                             "válidos são \"%s\". Se o modelo for 29 (água canalizada), o valor deve constar da Tabela "
                             "4.4.2 do Ato COTEPE/ICMS nº 09, de 18 de abril de 2008. !"),
              {QStringLiteral("[01, 02, 03, 04, 05, 06, 07, 08]")});
        Escreve(kC500, *conta);
        // The rule is tested only when there are C510 records, so a C500 without items passes in
        // profile B.
        if (!conta->RegistroC510.isEmpty())
            PerfilUtilidade(perfil == pfPerfilB, "C510", "PerfilB");
        // Runs once per C500, even when it has no C510, and is paired with the after hook below.
        // The event passed to Escreve belongs to the single record instead.
        Gancho(Events.OnBeforeWriteRegistroC510);
        for (const auto &r : conta->RegistroC510)
            Escreve(kC510, *r, Events.OnWriteRegistroC510);
        Gancho(Events.OnAfterWriteRegistroC510);
        for (const auto &r : conta->RegistroC590)
            Escreve(kC590, *r);
    }
    c.RegistroC500.Clear();
    // Tested once for the whole list, while the checks on C601, C610 and C690 run once per C600
    // that has such children. In profile A, three C600 with two C690 each give one failed check
    // for C600 and three for C690.
    if (!c.RegistroC600.isEmpty())
        PerfilUtilidade(perfil == pfPerfilA, "C600", "PerfilA");
    for (const auto &cons : c.RegistroC600) {
        Escreve(kC600, *cons);
        if (!cons->RegistroC601.isEmpty())
            PerfilUtilidade(perfil == pfPerfilA, "C601", "PerfilA");
        for (const auto &r : cons->RegistroC601)
            Escreve(kC601, *r);
        if (!cons->RegistroC610.isEmpty())
            PerfilUtilidade(perfil == pfPerfilA, "C610", "PerfilA");
        for (const auto &r : cons->RegistroC610)
            Escreve(kC610, *r);
        if (!cons->RegistroC690.isEmpty())
            PerfilUtilidade(perfil == pfPerfilA, "C690", "PerfilA");
        for (const auto &r : cons->RegistroC690)
            Escreve(kC690, *r);
    }
    c.RegistroC600.Clear();
    for (const auto &mestre : c.RegistroC700) {
        Escreve(kC700, *mestre);
        for (const auto &r : mestre->RegistroC790) {
            // The layout is typed on TRegistroC590, so the item is passed as that type. The
            // reference r keeps the C790 type, which is needed for its C791 list in the next loop.
            Escreve(kC790, static_cast<const TRegistroC590 &>(*r));
            for (const auto &uf : r->RegistroC791)
                Escreve(kC791, *uf);
        }
    }
    c.RegistroC700.Clear();
    for (const auto &cfe : c.RegistroC800) {
        // A regular CF-e always has a date; without one the field stays empty and the check fails.
        const bool cancelado = cfe->COD_SIT >= sdCancelado && cfe->COD_SIT <= sdDoctoNumInutilizada;
        // A cancelled CF-e may lack its date, so the check passes at once for it. For the others
        // the number of the CF-e goes into the message to identify it.
        Check(cancelado || cfe->DT_DOC.isValid(),
              Prefixo("C800") + QStringLiteral("DT_DOC: A data de emissão do CF-e \"%s\" não foi informada!"),
              {cfe->NUM_CFE});
        Escreve(kC800, *cfe);
        for (const auto &r : cfe->RegistroC850)
            Escreve(kC850, *r);
    }
    c.RegistroC800.Clear();
    // C860 has its own list beside C800, not below it, so its C890 summaries are written after the
    // last CF-e.
    for (const auto &sat : c.RegistroC860) {
        Escreve(kC860, *sat);
        for (const auto &r : sat->RegistroC890)
            Escreve(kC890, *r);
    }
    c.RegistroC860.Clear();
}

// Writes each document with its whole subtree before the next one, children in ascending record
// order. A document skipped near the top loses its children with it, because they are written
// later in the same pass of the loop.
void TBloco_C::WriteRegistroC100()
{
    TRegistroC100List &lista = m_c001->RegistroC100;
    // Without a block 0 the file is treated as vlVersao110. The two decisions that depend on the
    // version are taken once here, so they cannot differ between documents of one call.
    const TVURiCodVer versao = Bloco_0 ? Bloco_0->Registro0000().COD_VER : vlVersao110;
    const bool chaveC113 = EfdVersoes::chvDoceC113(versao);
    const bool semDenegadas = EfdVersoes::semDenegadaInutilizada(versao);
    for (const auto &p : lista) {
        TRegistroC100 &d = *p;
        // From 017 a denied NF-e/NFC-e or a voided number is not declared at all.
        if (semDenegadas && (d.COD_SIT == sdDoctoDenegado || d.COD_SIT == sdDoctoNumInutilizada))
            continue;
        // Each document gets its own answer from the hook: one abort drops only that document.
        bool abortar = false;
        if (Checks.OnCheckRegistroC100)
            Checks.OnCheckRegistroC100(d, abortar);
        // The aborted document and its children are left out of the file, but it still leaves
        // memory when the list is cleared at the end.
        if (abortar)
            continue;
        // A key made only of spaces counts as missing. A voided number is exempt here, while a
        // cancelled or denied model 55 document still needs its key.
        if (d.COD_MOD == QLatin1String("55") && d.COD_SIT != sdDoctoNumInutilizada && d.CHV_NFE.trimmed().isEmpty()) {
            const QString recuo = QStringLiteral("\r\n         ");
            // The condition was decided above, so the check gets a plain false. The values fill
            // the placeholders in order: number, series, date, model, key. An invalid date is
            // shown as 30/12/1899; this affects the message alone, since the C100 line leaves such
            // a date empty.
            Check(false,
                  QStringLiteral("(C-C100) Nota: %s") + recuo + QStringLiteral("Série: %s") + recuo +
                      QStringLiteral("Emitida no dia: %s") + recuo + QStringLiteral("Modelo: %s") + recuo +
                      QStringLiteral("ChaveNF: %s\r\n"),
                  {d.NUM_DOC, d.SER, FormatDateTime(QStringLiteral("dd/mm/yyyy"), d.DT_DOC.isValid() ? d.DT_DOC : QDate(1899, 12, 30)),
                   d.COD_MOD, d.CHV_NFE});
        }
        Escreve(kC100, d);
        for (const auto &r : d.RegistroC101)
            Escreve(kC101, *r);
        for (const auto &r : d.RegistroC105) {
            // Tested per C105 and before its line, so each invalid UF gives its own message with
            // the value found.
            Check(SpedValidaUF(r->UF), QStringLiteral("(C-C105) UF DESTINO: A UF \"%s\" informada é inválida!"), {r->UF});
            Escreve(kC105, *r);
        }
        for (const auto &inf : d.RegistroC110) {
            Escreve(kC110, *inf);
            // The two C111 hooks run for each C110, also when it has no C111, and close before the
            // C112 lines begin.
            Gancho(Events.OnBeforeWriteRegistroC111);
            for (const auto &r : inf->RegistroC111)
                Escreve(kC111, *r, Events.OnWriteRegistroC111);
            Gancho(Events.OnAfterWriteRegistroC111);
            for (const auto &r : inf->RegistroC112)
                Escreve(kC112, *r);
            for (const auto &r : inf->RegistroC113)
                Escreve(chaveC113 ? kC113ComChave : kC113, *r);
            for (const auto &r : inf->RegistroC114)
                Escreve(kC114, *r);
            for (const auto &r : inf->RegistroC115)
                Escreve(kC115, *r);
            for (const auto &r : inf->RegistroC116)
                Escreve(kC116, *r);
        }
        // The direction is tested once per document and only when there are C120 records. C120
        // does not belong in an exit, whereas C130, C160 and C165 below do not belong in an entry.
        if (!d.RegistroC120.isEmpty())
            Sentido(d.IND_OPER == tpSaidaPrestacao, "C120", "saída");
        // Outside the test above, so both hooks also run for a document without C120.
        Gancho(Events.OnBeforeWriteRegistroC120);
        for (const auto &r : d.RegistroC120)
            Escreve(kC120, *r, Events.OnWriteRegistroC120);
        Gancho(Events.OnAfterWriteRegistroC120);
        if (!d.RegistroC130.isEmpty())
            Sentido(d.IND_OPER == tpEntradaAquisicao, "C130", "entrada");
        for (const auto &r : d.RegistroC130)
            Escreve(kC130, *r);
        for (const auto &t : d.RegistroC140) {
            Escreve(kC140, *t);
            // The name p now stands for a C141 record and hides the document pointer of the outer
            // loop; the document itself stays reachable as d.
            for (const auto &p : t->RegistroC141)
                Escreve(kC141, *p);
        }
        if (!d.RegistroC160.isEmpty())
            Sentido(d.IND_OPER == tpEntradaAquisicao, "C160", "entrada");
        for (const auto &r : d.RegistroC160)
            Escreve(kC160, *r);
        if (!d.RegistroC165.isEmpty())
            Sentido(d.IND_OPER == tpEntradaAquisicao, "C165", "entrada");
        for (const auto &r : d.RegistroC165)
            Escreve(kC165, *r);
        // The pair of C170 hooks encloses the items with their children C171 to C179. The before
        // hook runs ahead of the first item and the after hook once the children of the last item
        // are out.
        Gancho(Events.OnBeforeWriteRegistroC170);
        for (const auto &item : d.RegistroC170) {
            Escreve(kC170, *item, Events.OnWriteRegistroC170);
            // The children follow their own item directly: on the lines, an item and its details
            // are tied together only by their order, so these loops must stay inside the item
            // loop.
            for (const auto &tanque : item->RegistroC171)
                Escreve(kC171, *tanque);
            for (const auto &r : item->RegistroC172)
                Escreve(kC172, *r);
            for (const auto &r : item->RegistroC173)
                Escreve(kC173, *r);
            for (const auto &r : item->RegistroC174)
                Escreve(kC174, *r);
            for (const auto &r : item->RegistroC175)
                Escreve(kC175, *r);
            for (const auto &r : item->RegistroC176)
                Escreve(kC176, *r);
            for (const auto &r : item->RegistroC177)
                Escreve(kC177, *r);
            for (const auto &r : item->RegistroC178)
                Escreve(kC178, *r);
            for (const auto &r : item->RegistroC179)
                Escreve(kC179, *r);
        }
        Gancho(Events.OnAfterWriteRegistroC170);
        // The summaries follow after the last item and its details, because C190 belongs to the
        // document and not to an item.
        for (const auto &t : d.RegistroC190)
            Escreve(kC190, *t);
        // Each C195 is followed at once by its C197 lines, before the next C195.
        for (const auto &o : d.RegistroC195) {
            Escreve(kC195, *o);
            for (const auto &a : o->RegistroC197)
                Escreve(kC197, *a);
        }
    }
    // Written, skipped and aborted documents all leave the list, so the next call writes only what
    // was added since. References obtained from RegistroC100New should not be used after this.
    lista.Clear();
}

// The C300 group does not belong in profile A, and WriteRegistroC350 applies the opposite rule to
// profile B. One result serves the whole tree.
void TBloco_C::WriteRegistroC300()
{
    TRegistroC300List &lista = m_c001->RegistroC300;
    const bool perfilA = IndPerfil() == pfPerfilA;
    // Tested once for the list, but C310 and C320 are tested per C300 and C321 per C320, so one
    // wrong profile can give several messages. An empty list gives none.
    if (!lista.isEmpty())
        Perfil(perfilA, "C300", "PerfilA");
    for (const auto &p : lista) {
        Escreve(kC300, *p);
        if (!p->RegistroC310.isEmpty())
            Perfil(perfilA, "C310", "PerfilA");
        for (const auto &c : p->RegistroC310)
            Escreve(kC310, *c);
        if (!p->RegistroC320.isEmpty())
            Perfil(perfilA, "C320", "PerfilA");
        // Each C320 is followed by its own C321 items before the next C320, since the position is
        // what links an item to its summary.
        for (const auto &t : p->RegistroC320) {
            Escreve(kC320, *t);
            if (!t->RegistroC321.isEmpty())
                Perfil(perfilA, "C321", "PerfilA");
            for (const auto &i : t->RegistroC321)
                Escreve(kC321, *i);
        }
    }
    lista.Clear();
}

void TBloco_C::WriteRegistroC350()
{
    TRegistroC350List &lista = m_c001->RegistroC350;
    // The forbidden profile here is B, so the flag must not be exchanged with the one in
    // WriteRegistroC300.
    const bool perfilB = IndPerfil() == pfPerfilB;
    if (!lista.isEmpty())
        Perfil(perfilB, "C350", "PerfilB");
    for (const auto &p : lista) {
        Escreve(kC350, *p);
        if (!p->RegistroC370.isEmpty())
            Perfil(perfilB, "C370", "PerfilB");
        // The items come out before the C390 summaries of the same C350.
        for (const auto &i : p->RegistroC370)
            Escreve(kC370, *i);
        if (!p->RegistroC390.isEmpty())
            Perfil(perfilB, "C390", "PerfilB");
        for (const auto &t : p->RegistroC390)
            Escreve(kC390, *t);
    }
    lista.Clear();
}

// Walks up to four levels: C400, its C405, then either C420 with C425 or C460 with C470. The first
// branch does not suit profile A at C425 and the second does not suit profile B at C460 and C470,
// so both tests are needed.
void TBloco_C::WriteRegistroC400()
{
    TRegistroC400List &lista = m_c001->RegistroC400;
    const TVURiIndPerfil perfil = IndPerfil();
    for (const auto &ecf : lista) {
        Escreve(kC400, *ecf);
        for (const auto &rz : ecf->RegistroC405) {
            Escreve(kC405, *rz);
            // C410, C420, C460 and C490 are siblings below one C405. They are written in this
            // order and completed before the next C405 starts.
            for (const auto &r : rz->RegistroC410)
                Escreve(kC410, *r);
            for (const auto &tot : rz->RegistroC420) {
                Escreve(kC420, *tot);
                if (!tot->RegistroC425.isEmpty())
                    Perfil(perfil == pfPerfilA, "C425", "PerfilA");
                for (const auto &item : tot->RegistroC425) {
                    // Looks the item up in the 0200 list of block 0, so that list must still be
                    // filled when this block is written. Without a block 0 the result is false and
                    // the check fails for each C425.
                    const bool existe = Bloco_0 && Bloco_0->Registro0001().Registro0200.LocalizaRegistro(item->COD_ITEM);
                    Check(existe, QStringLiteral("(C-C425) ITENS: O código do item \"%s\" não existe no registro 0200!"),
                          {item->COD_ITEM});
                    Escreve(kC425, *item);
                }
            }
            if (!rz->RegistroC460.isEmpty())
                Perfil(perfil == pfPerfilB, "C460", "PerfilB");
            for (const auto &cupom : rz->RegistroC460) {
                // Each coupon passes through its own event, and there are no hooks around the C460
                // group in this method. The C470 group has them.
                Escreve(kC460, *cupom, Events.OnWriteRegistroC460);
                if (!cupom->RegistroC470.isEmpty())
                    Perfil(perfil == pfPerfilB, "C470", "PerfilB");
                // Runs once per coupon, also for one without items, and after the profile test.
                Gancho(Events.OnBeforeWriteRegistroC470);
                for (const auto &item : cupom->RegistroC470)
                    Escreve(kC470, *item, Events.OnWriteRegistroC470);
                Gancho(Events.OnAfterWriteRegistroC470);
            }
            for (const auto &t : rz->RegistroC490)
                Escreve(kC490, *t);
        }
    }
    lista.Clear();
}

// Has to be called after the last WriteRegistroC001, because the closing line carries the line
// count of the block and nothing of the block may follow it.
void TBloco_C::WriteRegistroC990()
{
    WriteFechamento();
}
