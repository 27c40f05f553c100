/*
 * Keeps the block D records of an EFD file as a tree and writes them out parent before child. The
 * New methods append to the last parent added, so callers must create records in document order.
 * Constant layouts map record members to fields, with formats, code tables and conditions on date
 * or document situation. WriteRegistroD001 writes the opening record and, if IND_MOV says there is
 * data, walks the tree and pairs records with layouts through Escreve; WriteRegistroD990 closes
 * the block after it. CriaRegistros swaps in an empty tree, so it must run before records of
 * another file are added.
 */
#include "sped/efd/VURiEFDBloco_D.h"

#include "sped/efd/VURiEFDVersoes.h"

using Sped::F;
using Sped::Fx;
using Sped::Layout;

// Normalises on assignment, so later readers get the stripped text without cleaning it again.
// Whitespace and the characters ( ) , - . / are dropped and the rest is kept in order: "5.353" and
// "5-353 " both become "5353". Neither length nor digits are checked, so a letter stays in the
// value and an empty input gives an empty value.
TCfopDigitos &TCfopDigitos::operator=(const QString &v)
{
    QString s;
    // The result can't be longer than the input, so one reservation covers the whole loop.
    s.reserve(v.size());
    for (QChar c : v)
        if (!c.isSpace() && !QStringLiteral("(),-./").contains(c))
            s += c;
    m_valor = s;
    return *this;
}

namespace {

// Picks the most recently added record, which is how a new child finds its parent. The index is
// Count() - 1, so the list must hold at least one item; with none the index would be -1.
template <class T>
T &ultimo(const TRegistroList<T> &lista)
{
    return lista.Items(lista.Count() - 1);
}

// Cancelled, cancelled late, denied and voided documents ("02" to "05") leave zero amounts empty;
// a voided number ("05") has no key.
enum : unsigned { kCancelado = 1, kInutilizado = 2 };
// The range test relies on the order of the TVURiCodSit enumerators: a new one placed between
// sdCancelado and sdDoctoNumInutilizada would count as cancelled here, and reordering them would
// change which amounts are left empty.
bool cancelado(TVURiCodSit s)
{
    return s >= sdCancelado && s <= sdDoctoNumInutilizada;
}
// Turns the situation of a document into the flag bits that the .se() conditions of a layout test.
// The second parameter is unused and is there to match the function type Layout takes. It works
// for any record type with a COD_SIT member; D100 and D500 pass it.
template <class R>
unsigned marcasSituacao(const R &r, const TVURiSPED &)
{
    unsigned m = 0;
    if (cancelado(r.COD_SIT))
        m |= kCancelado;
    // This adds to the cancelled bit instead of replacing it: a voided number falls in both tests
    // and yields 1 | 2 = 3, a cancelled document yields 1, and a situation outside the range
    // yields 0.
    if (r.COD_SIT == sdDoctoNumInutilizada)
        m |= kInutilizado;
    return m;
}

// Local code tables pair an enumerator name with the text written to the file. The text is not the
// row position: frOutros is the fourth row but writes 9, so a code must not be worked out from the
// enumerator's number.
const Sped::Codigo kIndFrtRed[] = {{"frSemRedespacho", "0"}, {"frPorContaEmitente", "1"},
                                   {"frPorContaDestinatario", "2"}, {"frOutros", "9"}, {"frNenhum", ""}};
const Sped::Codigo kIndTfa[] = {{"tipExp", "0"}, {"tipEnc", "1"}, {"tipCI", "2"}, {"tipOutra", "9"}};
// assNenhum stands last but writes "0", while the rows before it write "1" to "6". The row count
// is repeated by hand where D500 looks up TP_ASSINANTE, so adding a row here means changing the
// count there.
const Sped::Codigo kTpAssinante[] = {{"assComercialIndustrial", "1"}, {"assPodrPublico", "2"},
                                     {"assResidencial", "3"},         {"assPublico", "4"},
                                     {"assSemiPublico", "5"},         {"assOutros", "6"},
                                     {"assNenhum", "0"}};
// The codes run from 0 to 5 and then jump to 9 for recTerceiroOutras.
const Sped::Codigo kIndRec[] = {{"recServicoPrestado", "0"}, {"recCobrancaDebitos", "1"}, {"recVendaMerc", "2"},
                                {"recServicoPrePago", "3"},  {"recOutrasProprias", "4"},
                                {"recTerceiroCoFaturamento", "5"}, {"recTerceiroOutras", "9"}};
const Sped::Codigo kIndServ[] = {{"spTelefonia", "0"},     {"spComunicacaoDados", "1"}, {"spTVAssinatura", "2"},
                                 {"spAcessoInternet", "3"}, {"spMultimidia", "4"},       {"spOutros", "9"}};

// ---- D100 group ------------------------------------------------------------------------------

// The IND_FRT table of D100 changed on 2012-07-01 (C100's changed on 2012-01-01).
using D100 = TRegistroD100;
// The two IND_FRT entries are one field with two code tables. They share the boundary 2012-07-01,
// one before it and one from it on, so one of them applies for any date; moving one boundary alone
// would leave a gap or write the field twice. The .se() formats replace the normal one when their
// flag is set: a voided number has both flags, so its amounts use "v/e" and CHV_CTE uses "-",
// while a cancelled document still writes its key.
const Layout<D100> kD100{"D100", 'D', {
    F("IND_OPER", &D100::IND_OPER, "i"),
    F("IND_EMIT", &D100::IND_EMIT, "i"),
    F("COD_PART", &D100::COD_PART),
    F("COD_MOD", &D100::COD_MOD),
    F("COD_SIT", &D100::COD_SIT, "c").codigos(EfdCodigos::CodSit),
    F("SER", &D100::SER),
    F("SUB", &D100::SUB),
    F("NUM_DOC", &D100::NUM_DOC),
    F("CHV_CTE", &D100::CHV_CTE).se(kInutilizado, "-"),
    F("DT_DOC", &D100::DT_DOC, "D/e"),
    F("DT_A_P", &D100::DT_A_P, "D/e"),
    F("TP_CT_e", &D100::TP_CT_e),
    F("CHV_CTE_REF", &D100::CHV_CTE_REF),
    F("VL_DOC", &D100::VL_DOC, "v").se(kCancelado, "v/e"),
    F("VL_DESC", &D100::VL_DESC, "v").se(kCancelado, "v/e"),
    F("IND_FRT", &D100::IND_FRT, "c").codigos(EfdCodigos::IndFrtAte2011).antes(2012, 7, 1),
    F("IND_FRT", &D100::IND_FRT, "c").codigos(EfdCodigos::IndFrt).desde(2012, 7, 1),
    F("VL_SERV", &D100::VL_SERV, "v").se(kCancelado, "v/e"),
    F("VL_BC_ICMS", &D100::VL_BC_ICMS, "v").se(kCancelado, "v/e"),
    F("VL_ICMS", &D100::VL_ICMS, "v").se(kCancelado, "v/e"),
    F("VL_NT", &D100::VL_NT, "v").se(kCancelado, "v/e"),
    F("COD_INF", &D100::COD_INF),
    F("COD_CTA", &D100::COD_CTA),
}, marcasSituacao<D100>};

// The empty last argument means no situation function, so this layout has no flags to test and its
// amounts keep the plain "v" format even under a cancelled D100. The same goes for the other
// layouts of D100's children below.
const Layout<TRegistroD101> kD101{"D101", 'D', {
    F("VL_FCP_UF_DEST", &TRegistroD101::VL_FCP_UF_DEST, "v"),
    F("VL_ICMS_UF_DEST", &TRegistroD101::VL_ICMS_UF_DEST, "v"),
    F("VL_ICMS_UF_REM", &TRegistroD101::VL_ICMS_UF_REM, "v"),
}, {}};

using D110 = TRegistroD110;
const Layout<D110> kD110{"D110", 'D', {
    F("NUN_ITEM", &D110::NUN_ITEM, "i3"),
    F("COD_ITEM", &D110::COD_ITEM),
    F("VL_SERV", &D110::VL_SERV, "v"),
    F("VL_OUT", &D110::VL_OUT, "v"),
}, {}};

using D120 = TRegistroD120;
const Layout<D120> kD120{"D120", 'D', {
    F("COD_MUN_ORIG", &D120::COD_MUN_ORIG),
    F("COD_MUN_DEST", &D120::COD_MUN_DEST),
    F("VEIC_ID", &D120::VEIC_ID),
    F("UF_ID", &D120::UF_ID),
}, {}};

using D130 = TRegistroD130;
// IND_FRT_RED has its own table, with no date split, so the 2012 change handled in D100 does not
// touch it.
const Layout<D130> kD130{"D130", 'D', {
    F("COD_PART_CONSG", &D130::COD_PART_CONSG),
    F("COD_PART_RED", &D130::COD_PART_RED),
    F("IND_FRT_RED", &D130::IND_FRT_RED, "c").codigos(kIndFrtRed),
    F("COD_MUN_ORIG", &D130::COD_MUN_ORIG),
    F("COD_MUN_DEST", &D130::COD_MUN_DEST),
    F("VEIC_ID", &D130::VEIC_ID),
    F("VL_LIQ_FRT", &D130::VL_LIQ_FRT, "v"),
    F("VL_SEC_CAT", &D130::VL_SEC_CAT, "v"),
    F("VL_DESP", &D130::VL_DESP, "v"),
    F("VL_PEDG", &D130::VL_PEDG, "v"),
    F("VL_OUT", &D130::VL_OUT, "v"),
    F("VL_FRT", &D130::VL_FRT, "v"),
    F("UF_ID", &D130::UF_ID),
}, {}};

using D140 = TRegistroD140;
// The freight members here are VL_FRT_LIQ and VL_FRT_BRT, where D130 and D170 have VL_LIQ_FRT and
// VL_FRT; take care when copying entries between these layouts.
const Layout<D140> kD140{"D140", 'D', {
    F("COD_PART_CONSG", &D140::COD_PART_CONSG),
    F("COD_MUN_ORIG", &D140::COD_MUN_ORIG),
    F("COD_MUN_DEST", &D140::COD_MUN_DEST),
    F("IND_VEIC", &D140::IND_VEIC, "i"),
    F("VEIC_ID", &D140::VEIC_ID),
    F("IND_NAV", &D140::IND_NAV, "i"),
    F("VIAGEM", &D140::VIAGEM),
    F("VL_FRT_LIQ", &D140::VL_FRT_LIQ, "v"),
    F("VL_DESP_PORT", &D140::VL_DESP_PORT, "v"),
    F("VL_DESP_CAR_DESC", &D140::VL_DESP_CAR_DESC, "v"),
    F("VL_OUT", &D140::VL_OUT, "v"),
    F("VL_FRT_BRT", &D140::VL_FRT_BRT, "v"),
    F("VL_FRT_MM", &D140::VL_FRT_MM, "v"),
}, {}};

using D150 = TRegistroD150;
const Layout<D150> kD150{"D150", 'D', {
    F("COD_MUN_ORIG", &D150::COD_MUN_ORIG),
    F("COD_MUN_DEST", &D150::COD_MUN_DEST),
    F("VEIC_ID", &D150::VEIC_ID),
    F("VIAGEM", &D150::VIAGEM),
    F("IND_TFA", &D150::IND_TFA, "c").codigos(kIndTfa),
    F("VL_PESO_TX", &D150::VL_PESO_TX, "v"),
    F("VL_TX_TERR", &D150::VL_TX_TERR, "v"),
    F("VL_TX_RED", &D150::VL_TX_RED, "v"),
    F("VL_OUT", &D150::VL_OUT, "v"),
    F("VL_TX_ADV", &D150::VL_TX_ADV, "v"),
}, {}};

using D160 = TRegistroD160;
const Layout<D160> kD160{"D160", 'D', {
    F("DESPACHO", &D160::DESPACHO),
    F("CNPJ_CPF_REM", &D160::CNPJ_CPF_REM),
    F("IE_REM", &D160::IE_REM),
    F("COD_MUN_ORI", &D160::COD_MUN_ORI),
    F("CNPJ_CPF_DEST", &D160::CNPJ_CPF_DEST),
    F("IE_DEST", &D160::IE_DEST),
    F("COD_MUN_DEST", &D160::COD_MUN_DEST),
}, {}};

using D161 = TRegistroD161;
// IND_CARGA takes its codes from the shared EfdCodigos tables, so a change to that table reaches
// beyond this block, unlike a change to the local tables above.
const Layout<D161> kD161{"D161", 'D', {
    F("IND_CARGA", &D161::IND_CARGA, "c").codigos(EfdCodigos::IndCarga),
    F("CNPJ_COL", &D161::CNPJ_COL),
    F("IE_COL", &D161::IE_COL),
    F("COD_MUN_COL", &D161::COD_MUN_COL),
    F("CNPJ_ENTG", &D161::CNPJ_ENTG),
    F("IE_ENTG", &D161::IE_ENTG),
    F("COD_MUN_ENTG", &D161::COD_MUN_ENTG),
}, {}};

using D162 = TRegistroD162;
// QTD_VOL is formatted as an integer while both weights use the amount format, so switching one of
// these members between a whole and a decimal type means changing its format too.
const Layout<D162> kD162{"D162", 'D', {
    F("COD_MOD", &D162::COD_MOD),
    F("SER", &D162::SER),
    F("NUM_DOC", &D162::NUM_DOC),
    F("DT_DOC", &D162::DT_DOC, "D/e"),
    F("VL_DOC", &D162::VL_DOC, "v"),
    F("VL_MERC", &D162::VL_MERC, "v"),
    F("QTD_VOL", &D162::QTD_VOL, "i"),
    F("PESO_BRT", &D162::PESO_BRT, "v"),
    F("PESO_LIQ", &D162::PESO_LIQ, "v"),
}, {}};

using D170 = TRegistroD170;
const Layout<D170> kD170{"D170", 'D', {
    F("COD_PART_CONSG", &D170::COD_PART_CONSG),
    F("COD_PART_RED", &D170::COD_PART_RED),
    F("COD_MUN_ORIG", &D170::COD_MUN_ORIG),
    F("COD_MUN_DEST", &D170::COD_MUN_DEST),
    F("OTM", &D170::OTM),
    F("IND_NAT_FRT", &D170::IND_NAT_FRT, "i"),
    F("VL_LIQ_FRT", &D170::VL_LIQ_FRT, "v"),
    F("VL_GRIS", &D170::VL_GRIS, "v"),
    F("VL_PDG", &D170::VL_PDG, "v"),
    F("VL_OUT", &D170::VL_OUT, "v"),
    F("VL_FRT", &D170::VL_FRT, "v"),
    F("VEIC_ID", &D170::VEIC_ID),
    F("UF_ID", &D170::UF_ID),
}, {}};

using D180 = TRegistroD180;
const Layout<D180> kD180{"D180", 'D', {
    F("NUM_SEQ", &D180::NUM_SEQ),
    F("IND_EMIT", &D180::IND_EMIT, "i"),
    F("CNPJ_EMIT", &D180::CNPJ_EMIT),
    F("UF_EMIT", &D180::UF_EMIT),
    F("IE_EMIT", &D180::IE_EMIT),
    F("COD_MUN_ORIG", &D180::COD_MUN_ORIG),
    F("CNPJ_CPF_TOM", &D180::CNPJ_CPF_TOM),
    F("UF_TOM", &D180::UF_TOM),
    F("IE_TOM", &D180::IE_TOM),
    F("COD_MUN_DEST", &D180::COD_MUN_DEST),
    F("COD_MOD", &D180::COD_MOD),
    F("SER", &D180::SER),
    F("SUB", &D180::SUB),
    F("NUM_DOC", &D180::NUM_DOC),
    F("DT_DOC", &D180::DT_DOC, "D/e"),
    F("VL_DOC", &D180::VL_DOC, "v"),
}, {}};

using D190 = TRegistroD190;
// CFOP needs a lambda because the member is an object whose text is read through valor(), not a
// plain member that F can take by pointer as in D300 or D410.
const Layout<D190> kD190{"D190", 'D', {
    F("CST_ICMS", &D190::CST_ICMS),
    Fx<D190>("CFOP", [](const D190 &r) { return r.CFOP.valor(); }),
    F("ALIQ_ICMS", &D190::ALIQ_ICMS, "v"),
    F("VL_OPR", &D190::VL_OPR, "v"),
    F("VL_BC_ICMS", &D190::VL_BC_ICMS, "v"),
    F("VL_ICMS", &D190::VL_ICMS, "v"),
    F("VL_RED_BC", &D190::VL_RED_BC, "v"),
    F("COD_OBS", &D190::COD_OBS),
}, {}};

const Layout<TRegistroD195> kD195{"D195", 'D', {
    F("COD_OBS", &TRegistroD195::COD_OBS),
    F("TXT_COMPL", &TRegistroD195::TXT_COMPL),
}, {}};

using D197 = TRegistroD197;
// D197 repeats the tax base, rate and tax of the adjustment itself; the D195 above it has only the
// observation code and its text.
const Layout<D197> kD197{"D197", 'D', {
    F("COD_AJ", &D197::COD_AJ),
    F("DESCR_COMPL_AJ", &D197::DESCR_COMPL_AJ),
    F("COD_ITEM", &D197::COD_ITEM),
    F("VL_BC_ICMS", &D197::VL_BC_ICMS, "v"),
    F("ALIQ_ICMS", &D197::ALIQ_ICMS, "v"),
    F("VL_ICMS", &D197::VL_ICMS, "v"),
    F("VL_OUTROS", &D197::VL_OUTROS, "v"),
}, {}};

// ---- D300 to D390 ----------------------------------------------------------------------------

using D300 = TRegistroD300;
// CFOP is a plain member here and is written as it was stored, without the digit clean-up that
// D190 gets from valor().
const Layout<D300> kD300{"D300", 'D', {
    F("COD_MOD", &D300::COD_MOD),
    F("SER", &D300::SER),
    F("SUB", &D300::SUB),
    F("NUM_DOC_INI", &D300::NUM_DOC_INI),
    F("NUM_DOC_FIN", &D300::NUM_DOC_FIN),
    F("CST_ICMS", &D300::CST_ICMS),
    F("CFOP", &D300::CFOP),
    F("ALIQ_ICMS", &D300::ALIQ_ICMS, "v"),
    F("DT_DOC", &D300::DT_DOC, "D/e"),
    F("VL_OPR", &D300::VL_OPR, "v"),
    F("VL_DESC", &D300::VL_DESC, "v"),
    F("VL_SERV", &D300::VL_SERV, "v"),
    F("VL_SEG", &D300::VL_SEG, "v"),
    F("VL_OUT_DESP", &D300::VL_OUT_DESP, "v"),
    F("VL_BC_ICMS", &D300::VL_BC_ICMS, "v"),
    F("VL_ICMS", &D300::VL_ICMS, "v"),
    F("VL_RED_BC", &D300::VL_RED_BC, "v"),
    F("COD_OBS", &D300::COD_OBS),
    F("COD_CTA", &D300::COD_CTA),
}, {}};

// Builds the one-field layout that D301 and D411 share, so a change to the field reaches both
// registers and only the register code differs.
Layout<TRegistroD301> numeroCancelado(const char *reg)
{
    return {reg, 'D', {F("NUM_DOC_CANC", &TRegistroD301::NUM_DOC_CANC)}, {}};
}

using D310 = TRegistroD310;
// Builds the per-municipality totals that D310 and D420 share. Both are written from
// TRegistroD310, so a field needed by just one of them would call for separate layouts.
Layout<D310> municipio(const char *reg)
{
    return {reg, 'D', {
        F("COD_MUN_ORIG", &D310::COD_MUN_ORIG),
        F("VL_SERV", &D310::VL_SERV, "v"),
        F("VL_BC_ICMS", &D310::VL_BC_ICMS, "v"),
        F("VL_ICMS", &D310::VL_ICMS, "v"),
    }, {}};
}

using D350 = TRegistroD350;
// Identifies the equipment only. The daily figures sit one level down in D355, and the totals and
// summaries hang from that D355 rather than from here.
const Layout<D350> kD350{"D350", 'D', {
    F("COD_MOD", &D350::COD_MOD),
    F("ECF_MOD", &D350::ECF_MOD),
    F("ECF_FAB", &D350::ECF_FAB),
    F("ECF_CX", &D350::ECF_CX),
}, {}};

using D355 = TRegistroD355;
const Layout<D355> kD355{"D355", 'D', {
    F("DT_DOC", &D355::DT_DOC, "D/e"),
    F("CRO", &D355::CRO, "i3"),
    F("CRZ", &D355::CRZ, "i6"),
    F("NUM_COO_FIN", &D355::NUM_COO_FIN, "i6"),
    F("GT_FIN", &D355::GT_FIN, "v"),
    F("VL_BRT", &D355::VL_BRT, "v"),
}, {}};

const Layout<TRegistroD360> kD360{"D360", 'D', {
    F("VL_PIS", &TRegistroD360::VL_PIS, "v"),
    F("VL_COFINS", &TRegistroD360::VL_COFINS, "v"),
}, {}};

using D365 = TRegistroD365;
const Layout<D365> kD365{"D365", 'D', {
    F("COD_TOT_PAR", &D365::COD_TOT_PAR),
    F("VLR_ACUM_TOT", &D365::VLR_ACUM_TOT, "v"),
    F("NR_TOT", &D365::NR_TOT),
    F("DESCR_NR_TOT", &D365::DESCR_NR_TOT),
}, {}};

using D370 = TRegistroD370;
// Close to what municipio() builds, but QTD_BILH stands between VL_SERV and VL_BC_ICMS, so the
// shared layout can't be used for it.
const Layout<D370> kD370{"D370", 'D', {
    F("COD_MUN_ORIG", &D370::COD_MUN_ORIG),
    F("VL_SERV", &D370::VL_SERV, "v"),
    F("QTD_BILH", &D370::QTD_BILH, "v"),
    F("VL_BC_ICMS", &D370::VL_BC_ICMS, "v"),
    F("VL_ICMS", &D370::VL_ICMS, "v"),
}, {}};

using D390 = TRegistroD390;
// Has the ISSQN base, rate and tax between VL_OPR and VL_BC_ICMS and no _UF amounts, which is why
// it does not come from resumo().
const Layout<D390> kD390{"D390", 'D', {
    F("CST_ICMS", &D390::CST_ICMS),
    F("CFOP", &D390::CFOP),
    F("ALIQ_ICMS", &D390::ALIQ_ICMS, "v"),
    F("VL_OPR", &D390::VL_OPR, "v"),
    F("VL_BC_ISSQN", &D390::VL_BC_ISSQN, "v"),
    F("ALIQ_ISSQN", &D390::ALIQ_ISSQN, "v"),
    F("VL_ISSQN", &D390::VL_ISSQN, "v"),
    F("VL_BC_ICMS", &D390::VL_BC_ICMS, "v"),
    F("VL_ICMS", &D390::VL_ICMS, "v"),
    F("COD_OBS", &D390::COD_OBS),
}, {}};

// ---- D400 to D420 ----------------------------------------------------------------------------

// Unlike D100 and D500, zero amounts stay zero whatever the situation.
using D400 = TRegistroD400;
const Layout<D400> kD400{"D400", 'D', {
    F("COD_PART", &D400::COD_PART),
    F("COD_MOD", &D400::COD_MOD),
    F("COD_SIT", &D400::COD_SIT, "c").codigos(EfdCodigos::CodSit),
    F("SER", &D400::SER),
    F("SUB", &D400::SUB),
    F("NUM_DOC", &D400::NUM_DOC),
    F("DT_DOC", &D400::DT_DOC, "D/e"),
    F("VL_DOC", &D400::VL_DOC, "v"),
    F("VL_DESC", &D400::VL_DESC, "v"),
    F("VL_SERV", &D400::VL_SERV, "v"),
    F("VL_BC_ICMS", &D400::VL_BC_ICMS, "v"),
    F("VL_ICMS", &D400::VL_ICMS, "v"),
    F("VL_PIS", &D400::VL_PIS, "v"),
    F("VL_COFINS", &D400::VL_COFINS, "v"),
    F("COD_CTA", &D400::COD_CTA),
}, {}};

using D410 = TRegistroD410;
// Overlaps D300 but in another order: DT_DOC comes before CST_ICMS here and after ALIQ_ICMS there.
// Entries copied between the two must be put back in place.
const Layout<D410> kD410{"D410", 'D', {
    F("COD_MOD", &D410::COD_MOD),
    F("SER", &D410::SER),
    F("SUB", &D410::SUB),
    F("NUM_DOC_INI", &D410::NUM_DOC_INI),
    F("NUM_DOC_FIN", &D410::NUM_DOC_FIN),
    F("DT_DOC", &D410::DT_DOC, "D/e"),
    F("CST_ICMS", &D410::CST_ICMS),
    F("CFOP", &D410::CFOP),
    F("ALIQ_ICMS", &D410::ALIQ_ICMS, "v"),
    F("VL_OPR", &D410::VL_OPR, "v"),
    F("VL_DESC", &D410::VL_DESC, "v"),
    F("VL_SERV", &D410::VL_SERV, "v"),
    F("VL_BC_ICMS", &D410::VL_BC_ICMS, "v"),
    F("VL_ICMS", &D410::VL_ICMS, "v"),
}, {}};

// ---- D500 to D590 ----------------------------------------------------------------------------

using D500 = TRegistroD500;
// The ten amount fields switch to "v/e" through the cancelled flag; a new amount needs the same
// .se() or it will print zeros for cancelled bills. There is no key field here, so the voided flag
// is set but not tested.
const Layout<D500> kD500{"D500", 'D', {
    F("IND_OPER", &D500::IND_OPER, "i"),
    F("IND_EMIT", &D500::IND_EMIT, "i"),
    F("COD_PART", &D500::COD_PART),
    F("COD_MOD", &D500::COD_MOD),
    F("COD_SIT", &D500::COD_SIT, "c").codigos(EfdCodigos::CodSit),
    F("SER", &D500::SER),
    F("SUB", &D500::SUB),
    F("NUM_DOC", &D500::NUM_DOC),
    F("DT_DOC", &D500::DT_DOC, "D/e"),
    F("DT_A_P", &D500::DT_A_P, "D/e"),
    F("VL_DOC", &D500::VL_DOC, "v").se(kCancelado, "v/e"),
    F("VL_DESC", &D500::VL_DESC, "v").se(kCancelado, "v/e"),
    F("VL_SERV", &D500::VL_SERV, "v").se(kCancelado, "v/e"),
    F("VL_SERV_NT", &D500::VL_SERV_NT, "v").se(kCancelado, "v/e"),
    F("VL_TERC", &D500::VL_TERC, "v").se(kCancelado, "v/e"),
    F("VL_DA", &D500::VL_DA, "v").se(kCancelado, "v/e"),
    F("VL_BC_ICMS", &D500::VL_BC_ICMS, "v").se(kCancelado, "v/e"),
    F("VL_ICMS", &D500::VL_ICMS, "v").se(kCancelado, "v/e"),
    F("COD_INF", &D500::COD_INF),
    F("VL_PIS", &D500::VL_PIS, "v").se(kCancelado, "v/e"),
    F("VL_COFINS", &D500::VL_COFINS, "v").se(kCancelado, "v/e"),
    F("COD_CTA", &D500::COD_CTA),
    // The code 0 (no subscriber type) is an empty field for a cancelled, denied or voided bill.
    Fx<D500>("TP_ASSINANTE",
             [](const D500 &r) {
                 // The lambda gets the record and not the flags, so it repeats the cancelado()
                 // test itself. Only assNenhum is blanked: a cancelled bill with assResidencial
                 // still writes "3", and a regular bill with assNenhum writes "0".
                 if (r.TP_ASSINANTE == assNenhum && cancelado(r.COD_SIT))
                     return QString();
                 // 7 is the number of rows in kTpAssinante, six subscriber types plus assNenhum.
                 return Sped::textoCodigo(kTpAssinante, 7, r.TP_ASSINANTE);
             }),
}, marcasSituacao<D500>};

using D510 = TRegistroD510;
// CST_ICMS and CFOP carry the formats "t3" and "t4", the same as in resumo(), so item lines and
// their D590 summary show these codes alike. Change them together.
const Layout<D510> kD510{"D510", 'D', {
    F("NUM_ITEM", &D510::NUM_ITEM),
    F("COD_ITEM", &D510::COD_ITEM),
    F("COD_CLASS", &D510::COD_CLASS),
    F("QTD", &D510::QTD, "v"),
    F("UNID", &D510::UNID),
    F("VL_ITEM", &D510::VL_ITEM, "v"),
    F("VL_DESC", &D510::VL_DESC, "v"),
    F("CST_ICMS", &D510::CST_ICMS, "t3"),
    F("CFOP", &D510::CFOP, "t4"),
    F("VL_BC_ICMS", &D510::VL_BC_ICMS, "v"),
    F("ALIQ_ICMS", &D510::ALIQ_ICMS, "v"),
    F("VL_ICMS", &D510::VL_ICMS, "v"),
    F("VL_BC_ICMS_UF", &D510::VL_BC_ICMS_UF, "v"),
    F("VL_ICMS_UF", &D510::VL_ICMS_UF, "v"),
    F("IND_REC", &D510::IND_REC, "c").codigos(kIndRec),
    F("COD_PART", &D510::COD_PART),
    F("VL_PIS", &D510::VL_PIS, "v"),
    F("VL_COFINS", &D510::VL_COFINS, "v"),
    F("COD_CTA", &D510::COD_CTA),
}, {}};

using D530 = TRegistroD530;
const Layout<D530> kD530{"D530", 'D', {
    F("IND_SERV", &D530::IND_SERV, "c").codigos(kIndServ),
    F("DT_INI_SERV", &D530::DT_INI_SERV, "D/e"),
    F("DT_FIN_SERV", &D530::DT_FIN_SERV, "D/e"),
    F("PER_FISCAL", &D530::PER_FISCAL),
    F("COD_AREA", &D530::COD_AREA),
    F("TERMINAL", &D530::TERMINAL),
}, {}};

// D590, D696.
using D590 = TRegistroD590;
// Builds the summary by CST, CFOP and rate for two registers from the fields of TRegistroD590. Any
// field added here appears in both of them.
Layout<D590> resumo(const char *reg)
{
    return {reg, 'D', {
        F("CST_ICMS", &D590::CST_ICMS, "t3"),
        F("CFOP", &D590::CFOP, "t4"),
        F("ALIQ_ICMS", &D590::ALIQ_ICMS, "v"),
        F("VL_OPR", &D590::VL_OPR, "v"),
        F("VL_BC_ICMS", &D590::VL_BC_ICMS, "v"),
        F("VL_ICMS", &D590::VL_ICMS, "v"),
        F("VL_BC_ICMS_UF", &D590::VL_BC_ICMS_UF, "v"),
        F("VL_ICMS_UF", &D590::VL_ICMS_UF, "v"),
        F("VL_RED_BC", &D590::VL_RED_BC, "v"),
        F("COD_OBS", &D590::COD_OBS),
    }, {}};
}

// ---- D600 and D695 ---------------------------------------------------------------------------

const Layout<TRegistroD600> kD600{"D600", 'D', {}, {}};
const Layout<TRegistroD610> kD610{"D610", 'D', {}, {}};
// Uses the D610 record type, so a field that belongs to D690 alone would first need a record type
// of its own.
const Layout<TRegistroD610> kD690{"D690", 'D', {}, {}};

using D695 = TRegistroD695;
// D695 is a top-level record next to D600, not part of its group, so the profile check made for
// D600 does not apply to it.
const Layout<D695> kD695{"D695", 'D', {
    F("COD_MOD", &D695::COD_MOD),
    F("SER", &D695::SER),
    F("NRO_ORD_INI", &D695::NRO_ORD_INI, "i9"),
    F("NRO_ORD_FIN", &D695::NRO_ORD_FIN, "i9"),
    F("DT_DOC_INI", &D695::DT_DOC_INI, "D/e"),
    F("DT_DOC_FIN", &D695::DT_DOC_FIN, "D/e"),
    F("NOM_MEST", &D695::NOM_MEST),
    F("CHV_COD_DIG", &D695::CHV_COD_DIG),
}, {}};

using D697 = TRegistroD697;
const Layout<D697> kD697{"D697", 'D', {
    F("UF", &D697::UF, "t2"),
    F("VL_BC_ICMS", &D697::VL_BC_ICMS, "v"),
    F("VL_ICMS", &D697::VL_ICMS, "v"),
}, {}};

// These constants are separate copies made from the factories above, one per register code. The
// factories must stay defined ahead of them.
const Layout<TRegistroD301> kD301 = numeroCancelado("D301");
const Layout<TRegistroD301> kD411 = numeroCancelado("D411");
const Layout<D310> kD310 = municipio("D310");
const Layout<D310> kD420 = municipio("D420");
const Layout<TRegistroD590> kD590 = resumo("D590");
// Built on TRegistroD590 although D696 records also have RegistroD697 children; the writer
// therefore casts each D696 to the D590 type and reads the children from the original object.
const Layout<TRegistroD590> kD696 = resumo("D696");

} // namespace

// Creating the records here means m_abertura is set from the start, which the New and write
// methods rely on, since they use it without testing for null.
TBloco_D::TBloco_D() : TBlocoEFD('D')
{
    CriaRegistros();
}

// Starts the block afresh. Replacing m_abertura drops the old opening record with its lists, so
// references handed out by the New methods before this call must not be used afterwards.
void TBloco_D::CriaRegistros()
{
    m_abertura = std::make_unique<TRegistroD001>();
    // The block starts as having no data. While this value stays, WriteRegistroD001 stops after
    // the opening record, even if records were added to the lists.
    m_abertura->IND_MOV = imSemDados;
    m_fechamento = TRegistroD990();
    // The closing record and the count are reset together with the tree, so that nothing from
    // earlier contents carries over into the next D990.
    ZeraContagem();
}

// Only D110 names its missing parent; the others fail on the empty list, creating nothing.
TRegistroD101 &TBloco_D::RegistroD101New() { return ultimo(m_abertura->RegistroD100).RegistroD101.New(); }
TRegistroD110 &TBloco_D::RegistroD110New()
{
    return UltimoPai(m_abertura->RegistroD100, "D110", "D100").RegistroD110.New();
}
// Both levels must exist. With a first D100 holding two D110 records, the new D120 goes under the
// second D110; once another D100 is added, this fails until that D100 gets a D110 of its own, and
// it never falls back to the earlier document.
TRegistroD120 &TBloco_D::RegistroD120New()
{
    return ultimo(ultimo(m_abertura->RegistroD100).RegistroD110).RegistroD120.New();
}
TRegistroD130 &TBloco_D::RegistroD130New() { return ultimo(m_abertura->RegistroD100).RegistroD130.New(); }
TRegistroD140 &TBloco_D::RegistroD140New() { return ultimo(m_abertura->RegistroD100).RegistroD140.New(); }
TRegistroD150 &TBloco_D::RegistroD150New() { return ultimo(m_abertura->RegistroD100).RegistroD150.New(); }
TRegistroD160 &TBloco_D::RegistroD160New() { return ultimo(m_abertura->RegistroD100).RegistroD160.New(); }
// D161 and D162 both hang from the last D160, so either may be created first; the writer puts D161
// ahead of D162 in any case.
TRegistroD161 &TBloco_D::RegistroD161New()
{
    return ultimo(ultimo(m_abertura->RegistroD100).RegistroD160).RegistroD161.New();
}
TRegistroD162 &TBloco_D::RegistroD162New()
{
    return ultimo(ultimo(m_abertura->RegistroD100).RegistroD160).RegistroD162.New();
}
TRegistroD170 &TBloco_D::RegistroD170New() { return ultimo(m_abertura->RegistroD100).RegistroD170.New(); }
TRegistroD180 &TBloco_D::RegistroD180New() { return ultimo(m_abertura->RegistroD100).RegistroD180.New(); }
TRegistroD190 &TBloco_D::RegistroD190New() { return ultimo(m_abertura->RegistroD100).RegistroD190.New(); }
TRegistroD195 &TBloco_D::RegistroD195New() { return ultimo(m_abertura->RegistroD100).RegistroD195.New(); }
// Needs a D195 under the current D100. Several D197 may follow one D195, and adding the next D195
// moves the target for later calls.
TRegistroD197 &TBloco_D::RegistroD197New()
{
    return ultimo(ultimo(m_abertura->RegistroD100).RegistroD195).RegistroD197.New();
}
TRegistroD301 &TBloco_D::RegistroD301New() { return ultimo(m_abertura->RegistroD300).RegistroD301.New(); }
TRegistroD310 &TBloco_D::RegistroD310New() { return ultimo(m_abertura->RegistroD300).RegistroD310.New(); }
TRegistroD355 &TBloco_D::RegistroD355New() { return ultimo(m_abertura->RegistroD350).RegistroD355.New(); }
TRegistroD360 &TBloco_D::RegistroD360New()
{
    return ultimo(ultimo(m_abertura->RegistroD350).RegistroD355).RegistroD360.New();
}
TRegistroD365 &TBloco_D::RegistroD365New()
{
    return ultimo(ultimo(m_abertura->RegistroD350).RegistroD355).RegistroD365.New();
}
// The deepest chain in the block: last D350, its last D355, and that one's last D365. Adding a
// D355 starts a new branch, so a D365 must be created under it before the next D370.
TRegistroD370 &TBloco_D::RegistroD370New()
{
    return ultimo(ultimo(ultimo(m_abertura->RegistroD350).RegistroD355).RegistroD365).RegistroD370.New();
}
// Attaches to the D355 and not to a D365, so adding D365 or D370 records in between does not
// change where it lands.
TRegistroD390 &TBloco_D::RegistroD390New()
{
    return ultimo(ultimo(m_abertura->RegistroD350).RegistroD355).RegistroD390.New();
}
TRegistroD410 &TBloco_D::RegistroD410New() { return ultimo(m_abertura->RegistroD400).RegistroD410.New(); }
// Goes under the last D410 of the last D400, whereas D420 attaches straight to the D400 and needs
// no D410.
TRegistroD411 &TBloco_D::RegistroD411New()
{
    return ultimo(ultimo(m_abertura->RegistroD400).RegistroD410).RegistroD411.New();
}
TRegistroD420 &TBloco_D::RegistroD420New() { return ultimo(m_abertura->RegistroD400).RegistroD420.New(); }
TRegistroD510 &TBloco_D::RegistroD510New() { return ultimo(m_abertura->RegistroD500).RegistroD510.New(); }
TRegistroD530 &TBloco_D::RegistroD530New() { return ultimo(m_abertura->RegistroD500).RegistroD530.New(); }
TRegistroD590 &TBloco_D::RegistroD590New() { return ultimo(m_abertura->RegistroD500).RegistroD590.New(); }
TRegistroD610 &TBloco_D::RegistroD610New() { return ultimo(m_abertura->RegistroD600).RegistroD610.New(); }
TRegistroD690 &TBloco_D::RegistroD690New() { return ultimo(m_abertura->RegistroD600).RegistroD690.New(); }
TRegistroD696 &TBloco_D::RegistroD696New() { return ultimo(m_abertura->RegistroD695).RegistroD696.New(); }
// Needs both a D695 and a D696 beneath it; adding a new D695 leaves no target until it has its own
// D696.
TRegistroD697 &TBloco_D::RegistroD697New()
{
    return ultimo(ultimo(m_abertura->RegistroD695).RegistroD696).RegistroD697.New();
}

// Writes the opening record and then the groups in ascending register order. Each record goes out
// before its children, and a child's whole subtree is finished before the next sibling, because in
// the file a line belongs to the parent line above it. Keep that nesting when adding a register.
void TBloco_D::WriteRegistroD001()
{
    WriteAbertura();
    // The opening record is written even for an empty block; only the content depends on IND_MOV.
    if (m_abertura->IND_MOV != imComDados)
        return;
    WriteRegistroD100();
    for (const auto &d300 : m_abertura->RegistroD300) {
        Escreve(kD300, *d300);
        for (const auto &c : d300->RegistroD301)
            Escreve(kD301, *c);
        for (const auto &m : d300->RegistroD310)
            Escreve(kD310, *m);
    }
    for (const auto &d350 : m_abertura->RegistroD350) {
        Escreve(kD350, *d350);
        for (const auto &d355 : d350->RegistroD355) {
            Escreve(kD355, *d355);
            for (const auto &d360 : d355->RegistroD360)
                Escreve(kD360, *d360);
            // A D365 is followed by its own D370 lines before the next D365, and the D390
            // summaries come after all of them, still within the same D355.
            for (const auto &d365 : d355->RegistroD365) {
                Escreve(kD365, *d365);
                for (const auto &d370 : d365->RegistroD370)
                    Escreve(kD370, *d370);
            }
            for (const auto &d390 : d355->RegistroD390)
                Escreve(kD390, *d390);
        }
    }
    for (const auto &d400 : m_abertura->RegistroD400) {
        Escreve(kD400, *d400);
        for (const auto &d410 : d400->RegistroD410) {
            Escreve(kD410, *d410);
            for (const auto &c : d410->RegistroD411)
                Escreve(kD411, *c);
        }
        for (const auto &m : d400->RegistroD420)
            Escreve(kD420, *m);
    }
    for (const auto &d500 : m_abertura->RegistroD500) {
        Escreve(kD500, *d500);
        // The before and after events surround the loop and not the single line, so they are
        // raised for each D500, even one without items. Two D500 records with three and zero D510
        // raise each of them twice, while the OnWrite event is handed over with three lines.
        Gancho(Events.OnBeforeWriteRegistroD510);
        for (const auto &d510 : d500->RegistroD510)
            Escreve(kD510, *d510, Events.OnWriteRegistroD510);
        Gancho(Events.OnAfterWriteRegistroD510);
        for (const auto &d530 : d500->RegistroD530)
            Escreve(kD530, *d530);
        for (const auto &d590 : d500->RegistroD590)
            Escreve(kD590, *d590);
    }
    // This call can throw. By then the groups up to D500 have already been passed to Escreve, and
    // the D695 group is not reached.
    WriteRegistroD600();
    for (const auto &d695 : m_abertura->RegistroD695) {
        Escreve(kD695, *d695);
        for (const auto &d696 : d695->RegistroD696) {
            // The kD696 layout is typed on TRegistroD590, so the record is passed as that type;
            // the D697 children below are still read from d696 itself.
            Escreve(kD696, static_cast<const TRegistroD590 &>(*d696));
            for (const auto &d697 : d696->RegistroD697)
                Escreve(kD697, *d697);
        }
    }
}

// Writes each D100 with its full subtree before going on to the next document. The outer before
// and after events are raised once per call, also when the list is empty.
void TBloco_D::WriteRegistroD100()
{
    Gancho(Events.OnBeforeWriteRegistroD100);
    for (const auto &d100 : m_abertura->RegistroD100) {
        Escreve(kD100, *d100, Events.OnWriteRegistroD100);
        for (const auto &d101 : d100->RegistroD101)
            Escreve(kD101, *d101);
        // Raised once per D100, whether or not it has D110 records. The D120 lines are written
        // inside this pair, so a handler for the after event runs once items and their complements
        // are done.
        Gancho(Events.OnBeforeWriteRegistroD110);
        for (const auto &d110 : d100->RegistroD110) {
            Escreve(kD110, *d110, Events.OnWriteRegistroD110);
            for (const auto &d120 : d110->RegistroD120)
                Escreve(kD120, *d120);
        }
        Gancho(Events.OnAfterWriteRegistroD110);
        for (const auto &d130 : d100->RegistroD130)
            Escreve(kD130, *d130);
        for (const auto &d140 : d100->RegistroD140)
            Escreve(kD140, *d140);
        for (const auto &d150 : d100->RegistroD150)
            Escreve(kD150, *d150);
        // Each D160 is followed by its D161 and then its D162 lines, before the next D160 starts.
        for (const auto &d160 : d100->RegistroD160) {
            Escreve(kD160, *d160);
            for (const auto &d161 : d160->RegistroD161)
                Escreve(kD161, *d161);
            for (const auto &d162 : d160->RegistroD162)
                Escreve(kD162, *d162);
        }
        for (const auto &d170 : d100->RegistroD170)
            Escreve(kD170, *d170);
        for (const auto &d180 : d100->RegistroD180)
            Escreve(kD180, *d180);
        for (const auto &d190 : d100->RegistroD190)
            Escreve(kD190, *d190);
        // An observation and its D197 adjustments stay together and close the document's group,
        // after the D190 summaries.
        for (const auto &d195 : d100->RegistroD195) {
            Escreve(kD195, *d195);
            for (const auto &d197 : d195->RegistroD197)
                Escreve(kD197, *d197);
        }
    }
    Gancho(Events.OnAfterWriteRegistroD100);
}

// D600 carries no data under profile A: refused before any line of the group. The component's
// temporary file keeps an earlier file of the same name in place.
void TBloco_D::WriteRegistroD600()
{
    const TRegistroD600List &lista = m_abertura->RegistroD600;
    // Tested ahead of the profile, so a profile A file without D600 records passes with no error.
    if (lista.isEmpty())
        return;
    // The profile is read from block 0 at this moment, so its 0000 record must be filled before
    // block D is written. With no block 0 linked the profile is unknown, and the group is written
    // without this check.
    if (Bloco_0 && Bloco_0->Registro0000().IND_PERFIL == pfPerfilA)
        throw EVURiSPEDFiscalException(
            QStringLiteral("O RegistroD600, não deve ser gerado em movimentações de entrada nem saída, no PerfilA"));
    for (const auto &d600 : lista) {
        Escreve(kD600, *d600);
        for (const auto &d610 : d600->RegistroD610)
            Escreve(kD610, *d610);
        for (const auto &d690 : d600->RegistroD690)
            Escreve(kD690, *d690);
    }
}

// Kept apart from WriteRegistroD001 so the caller decides when the block ends; call it after the
// content, because the closing record must be the last line of the block.
void TBloco_D::WriteRegistroD990()
{
    WriteFechamento();
}
