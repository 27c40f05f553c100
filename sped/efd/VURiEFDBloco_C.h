/*
 * Holds the block's records in memory as a tree and declares the class that builds, writes and
 * counts them. Plain data classes nest through typed lists: TRegistroC001 is the root, its lists
 * hold the top-level groups, and those hold their own detail records. A caller creates records
 * through the New methods of TBloco_C, parents before children, fills the public fields, and then
 * calls WriteRegistroC001 and WriteRegistroC990. The record classes have no methods of their own,
 * so a total, a count and the details below it agree only if whoever fills them makes them agree.
 */
#pragma once
// Block C: invoices (C100 with their complements, items and totals), consumer invoices (C300 to
// C390), the fiscal-printer groups (C400 to C495), utility bills (C500 to C790) and the CF-e
// (C800 to C890).
#include "sped/efd/VURiEFDBloco_0.h"
#include "sped/efd/VURiEFDTipos.h"

#include "platform/Currency.h"

// The enumerators in this group have no explicit values, so numbering starts at 0 in the order
// written. Inserting one in the middle shifts those after it, which matters to code that converts
// to or from integers: here toLeasingVeiculos is 1.
enum TVURiIndOperST { toCombustiveisLubrificantes, toLeasingVeiculos };
enum TVURiDoctoArrecada { daEstadualArrecadacao, daGNRE };
enum TVURiDoctoImporta { diImportacao, diSimplificadaImport };
// tcOutros is 4 and stands last, so a new kind added after it leaves the five existing values
// unchanged. TRegistroC140 has DESC_TIT next to the kind for a text description.
enum TVURiTipoTitulo { tcDuplicata, tcCheque, tcPromissoria, tcRecibo, tcOutros };
enum TVURiTipoBaseMedicamento {
    bmCalcTabeladoSugerido, bmCalMargemAgregado, bmCalListNegativa, bmCalListaPositiva, bmCalListNeutra
};
enum TVURiTipoProduto { tpSimilar, tpGenerico, tpMarca };
enum TVURiTipoArmaFogo { tafPermitido, tafRestrito };
// The prefix of each value is tov, and tovVendaPConcess and tovVendaDConcess differ by a single
// letter. Mixing them up still compiles, because both belong to the same enum.
enum TVURiIndVeicOper { tovVendaPConcess, tovFaturaDireta, tovVendaDireta, tovVendaDConcess, tovVendaOutros };

// ---- complements of an invoice item (C172 to C179) -------------------------------------------

class TRegistroC172
{
public:
    Currency VL_BC_ISSQN, ALIQ_ISSQN, VL_ISSQN;
};
using TRegistroC172List = TRegistroList<TRegistroC172>;

// IND_MED and TP_PROD start at the first value of their enums. A record where the caller forgot
// them therefore looks the same as one where bmCalcTabeladoSugerido and tpSimilar were chosen on
// purpose.
class TRegistroC173
{
public:
    QString LOTE_MED;
    double QTD_ITEM = 0;
    // A default-constructed QDate is null and isValid() returns false for it, so an unset date can
    // be told apart from a real one, unlike the enum fields below.
    QDate DT_FAB, DT_VAL;
    TVURiTipoBaseMedicamento IND_MED = bmCalcTabeladoSugerido;
    TVURiTipoProduto TP_PROD = tpSimilar;
    Currency VL_TAB_MAX;
};
using TRegistroC173List = TRegistroList<TRegistroC173>;

class TRegistroC174
{
public:
    TVURiTipoArmaFogo IND_ARM = tafPermitido;
    QString NUM_ARM, DESCR_COMPL;
};
using TRegistroC174List = TRegistroList<TRegistroC174>;

class TRegistroC175
{
public:
    TVURiIndVeicOper IND_VEIC_OPER = tovVendaPConcess;
    QString CNPJ, UF, CHASSI_VEIC;
};
using TRegistroC175List = TRegistroList<TRegistroC175>;

class TRegistroC176
{
public:
    QString COD_MOD_ULT_E, NUM_DOC_ULT_E, SER_ULT_E;
    QDate DT_ULT_E;
    QString COD_PART_ULT_E;
    // Unit values are double here, whereas the money fields of most records are Currency. Binary
    // rounding applies: 0.1 has no exact double, so compare these with a tolerance and not with
    // ==.
    double QUANT_ULT_E = 0, VL_UNIT_ULT_E = 0, VL_UNIT_BC_ST = 0;
};
using TRegistroC176List = TRegistroList<TRegistroC176>;

class TRegistroC177
{
public:
    QString COD_SELO_IPI;
    // A quantity held as Currency, while QTDE in C171 and QTD in C170 are double. Mixing them in a
    // calculation involves a conversion between the two types.
    Currency QT_SELO_IPI;
};
using TRegistroC177List = TRegistroList<TRegistroC177>;

class TRegistroC178
{
public:
    QString CL_ENQ;
    Currency VL_UNID;
    double QUANT_PAD = 0;
};
using TRegistroC178List = TRegistroList<TRegistroC178>;

class TRegistroC179
{
public:
    Currency BC_ST_ORIG_DEST, ICMS_ST_REP, ICMS_ST_COMPL, BC_RET, ICMS_RET;
};
using TRegistroC179List = TRegistroList<TRegistroC179>;

// Stands after C172 to C179 although its number is lower. The order among these siblings is free;
// what matters is that each list alias exists before TRegistroC170 uses it.
class TRegistroC171
{
public:
    QString NUM_TANQUE;
    double QTDE = 0;
};
using TRegistroC171List = TRegistroList<TRegistroC171>;

// One invoice item, and the parent of the nine lists at its end. Those lists are members by value,
// so the detail records belong to the item, and their aliases must be declared above this class.
class TRegistroC170
{
public:
    QString NUM_ITEM, COD_ITEM, DESCR_COMPL;
    // Numeric members such as this one carry an initialiser because a built-in type without one
    // can be left indeterminate. QString and QDate need none, since their constructors start them
    // out null.
    double QTD = 0;
    QString UNID;
    Currency VL_ITEM, VL_DESC;
    TVURiIndMovFisica IND_MOV = mfSim;
    QString CST_ICMS, CFOP, COD_NAT;
    Currency VL_BC_ICMS, ALIQ_ICMS, VL_ICMS, VL_BC_ICMS_ST, ALIQ_ST, VL_ICMS_ST;
    TVURiApuracaoIPI IND_APUR = iaMensal;
    QString CST_IPI, COD_ENQ;
    Currency VL_BC_IPI, ALIQ_IPI, VL_IPI;
    QString CST_PIS;
    // PIS can be expressed in two ways, and the fields for both exist side by side: a percentage
    // on a value, or an amount per unit on a quantity. For example, 1000.00 at 1.65 percent gives
    // 16.50, while 200 units at 0.05 each give 10.00. VL_PIS is a separate field and does not
    // follow from either pair by itself.
    Currency VL_BC_PIS, ALIQ_PIS_PERC;
    double QUANT_BC_PIS = 0, ALIQ_PIS_R = 0;
    Currency VL_PIS;
    QString CST_COFINS;
    // COFINS repeats the layout used for PIS: value and percentage here, quantity and amount per
    // unit on the next line, and the resulting amount in VL_COFINS. A change to one contribution
    // usually has a counterpart in the other.
    Currency VL_BC_COFINS, ALIQ_COFINS_PERC;
    double QUANT_BC_COFINS = 0, ALIQ_COFINS_R = 0;
    Currency VL_COFINS;
    QString COD_CTA;
    Currency VL_ABAT_NT;   // from layout 013
    TRegistroC171List RegistroC171;
    TRegistroC172List RegistroC172;
    TRegistroC173List RegistroC173;
    TRegistroC174List RegistroC174;
    TRegistroC175List RegistroC175;
    TRegistroC176List RegistroC176;
    TRegistroC177List RegistroC177;
    TRegistroC178List RegistroC178;
    TRegistroC179List RegistroC179;
};
using TRegistroC170List = TRegistroList<TRegistroC170>;

class TRegistroC190
{
public:
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST, VL_RED_BC, VL_IPI;
    QString COD_OBS;
};
using TRegistroC190List = TRegistroList<TRegistroC190>;

// ---- complements of an invoice (C101 to C165, C195, C197) -------------------------------------

class TRegistroC101
{
public:
    Currency VL_FCP_UF_DEST, VL_ICMS_UF_DEST, VL_ICMS_UF_REM;
};
using TRegistroC101List = TRegistroList<TRegistroC101>;

class TRegistroC105
{
public:
    TVURiIndOperST OPER = toCombustiveisLubrificantes;
    QString UF;
};
using TRegistroC105List = TRegistroList<TRegistroC105>;

class TRegistroC111
{
public:
    QString NUM_PROC;
    TVURiOrigemProcesso IND_PROC = opSefaz;
};
using TRegistroC111List = TRegistroList<TRegistroC111>;

class TRegistroC112
{
public:
    TVURiDoctoArrecada COD_DA = daEstadualArrecadacao;
    QString UF, NUM_DA, COD_AUT;
    Currency VL_DA;
    QDate DT_VCTO, DT_PGTO;
};
using TRegistroC112List = TRegistroList<TRegistroC112>;

// Describes another document that the invoice refers to. IND_OPER and IND_EMIT belong to that
// other document and start at their own defaults; they are not taken from the C100 above, so set
// them even when both documents agree.
class TRegistroC113
{
public:
    TVURiIndOper IND_OPER = tpEntradaAquisicao;
    TVURiIndEmit IND_EMIT = edEmissaoPropria;
    QString COD_PART, COD_MOD, SER, SUB, NUM_DOC;
    QDate DT_DOC;
    QString CHV_DOCe;
};
using TRegistroC113List = TRegistroList<TRegistroC113>;

class TRegistroC114
{
public:
    QString COD_MOD, ECF_FAB, ECF_CX, NUM_DOC;
    QDate DT_DOC;
};
using TRegistroC114List = TRegistroList<TRegistroC114>;

class TRegistroC115
{
public:
    TVURiTipoTransporte IND_CARGA = ttRodoviario;
    // Collection and delivery each have a CNPJ, IE and CPF field plus a municipality. They are
    // independent strings, so nothing in the type stops a company number and a personal number
    // from being filled in together.
    QString CNPJ_COL, IE_COL, CPF_COL, COD_MUN_COL, CNPJ_ENTG, IE_ENTG, CPF_ENTG, COD_MUN_ENTG;
};
using TRegistroC115List = TRegistroList<TRegistroC115>;

class TRegistroC116
{
public:
    QString COD_MOD, NR_SAT, CHV_CFE, NUM_CFE;
    QDate DT_DOC;
};
using TRegistroC116List = TRegistroList<TRegistroC116>;

// Second level of the invoice tree: the C111 to C116 references hang from this record and not from
// C100 directly. An invoice that has such a reference therefore needs a C110 first.
class TRegistroC110
{
public:
    QString COD_INF, TXT_COMPL;
    TRegistroC111List RegistroC111;
    TRegistroC112List RegistroC112;
    TRegistroC113List RegistroC113;
    TRegistroC114List RegistroC114;
    TRegistroC115List RegistroC115;
    TRegistroC116List RegistroC116;
};
using TRegistroC110List = TRegistroList<TRegistroC110>;

class TRegistroC120
{
public:
    TVURiDoctoImporta COD_DOC_IMP = diImportacao;
    // The doubled underscore is part of the member's name, and callers must spell it that way.
    QString NUM_DOC__IMP;
    Currency PIS_IMP, COFINS_IMP;
    QString NUM_ACDRAW;
};
using TRegistroC120List = TRegistroList<TRegistroC120>;

class TRegistroC130
{
public:
    Currency VL_SERV_NT, VL_BC_ISSQN, VL_ISSQN, VL_BC_IRRF, VL_IRRF, VL_BC_PREV, VL_PREV;
};
using TRegistroC130List = TRegistroList<TRegistroC130>;

class TRegistroC141
{
public:
    QString NUM_PARC;
    QDate DT_VCTO;
    Currency VL_PARC;
};
using TRegistroC141List = TRegistroList<TRegistroC141>;

class TRegistroC140
{
public:
    TVURiIndEmit IND_EMIT = edEmissaoPropria;
    TVURiTipoTitulo IND_TIT = tcDuplicata;
    QString DESC_TIT, NUM_TIT;
    // Kept apart from the size of RegistroC141. A title of 300.00 in three parcels of 100.00 needs
    // QTD_PARC set to 3 as well as three C141 records; adding the records alone leaves this field
    // at 0.
    int QTD_PARC = 0;
    Currency VL_TIT;
    TRegistroC141List RegistroC141;
};
using TRegistroC140List = TRegistroList<TRegistroC140>;

class TRegistroC160
{
public:
    QString COD_PART, VEIC_ID;
    int QTD_VOL = 0;
    Currency PESO_BRT, PESO_LIQ;
    QString UF_ID;
};
using TRegistroC160List = TRegistroList<TRegistroC160>;

class TRegistroC165
{
public:
    // HORA and TEMPER are text, so an empty value stays distinct from midnight or from zero
    // degrees. The format is left to whoever fills them.
    QString COD_PART, VEIC_ID, COD_AUT, NR_PASSE, HORA, TEMPER;
    int QTD_VOL = 0;
    Currency PESO_BRT, PESO_LIQ;
    QString NOM_MOT, CPF, UF_ID;
};
using TRegistroC165List = TRegistroList<TRegistroC165>;

class TRegistroC197
{
public:
    QString COD_AJ, DESCR_COMPL_AJ, COD_ITEM;
    Currency VL_BC_ICMS, ALIQ_ICMS, VL_ICMS, VL_OUTROS;
};
using TRegistroC197List = TRegistroList<TRegistroC197>;

// An observation and the adjustments that depend on it. C197 is reached only through this record,
// so an adjustment for an invoice needs a C195 to hold it.
class TRegistroC195
{
public:
    QString COD_OBS, TXT_COMPL;
    TRegistroC197List RegistroC197;
};
using TRegistroC195List = TRegistroList<TRegistroC195>;

// Root of the deepest invoice branch: C100, then C170, then C171 to C179. The amounts in the
// header are stored values with no link to the items. With two items of 40.00 and 60.00, VL_MERC
// does not become 100.00 until someone assigns it.
class TRegistroC100
{
public:
    // The enum fields of the header start at valid values, so a new record already reads as an
    // incoming, own-issue, regular document paid at sight. For an outgoing or a cancelled invoice,
    // assign IND_OPER or COD_SIT explicitly.
    TVURiIndOper IND_OPER = tpEntradaAquisicao;
    TVURiIndEmit IND_EMIT = edEmissaoPropria;
    QString COD_PART, COD_MOD;
    TVURiCodSit COD_SIT = sdRegular;
    QString SER, NUM_DOC, CHV_NFE;
    QDate DT_DOC, DT_E_S;
    Currency VL_DOC;
    TVURiIndPgto IND_PGTO = tpVista;
    Currency VL_DESC, VL_ABAT_NT, VL_MERC;
    TVURiIndFrt IND_FRT = tfPorContaEmitente;
    Currency VL_FRT, VL_SEG, VL_OUT_DA, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST, VL_IPI, VL_PIS, VL_COFINS,
        VL_PIS_ST, VL_COFINS_ST;
    TRegistroC101List RegistroC101;
    TRegistroC105List RegistroC105;
    TRegistroC110List RegistroC110;
    TRegistroC120List RegistroC120;
    TRegistroC130List RegistroC130;
    TRegistroC140List RegistroC140;
    TRegistroC160List RegistroC160;
    TRegistroC165List RegistroC165;
    TRegistroC170List RegistroC170;
    TRegistroC190List RegistroC190;
    TRegistroC195List RegistroC195;
};
using TRegistroC100List = TRegistroList<TRegistroC100>;

// Holds just the number of one cancelled document. Its parent C300 covers a run from NUM_DOC_INI
// to NUM_DOC_FIN, so several cancellations inside the run take several records.
class TRegistroC310
{
public:
    QString NUM_DOC_CANC;
};
using TRegistroC310List = TRegistroList<TRegistroC310>;

class TRegistroC321
{
public:
    QString COD_ITEM;
    double QTD = 0;
    QString UNID;
    Currency VL_ITEM, VL_DESC, VL_BC_ICMS, VL_ICMS, VL_PIS, VL_COFINS;
};
using TRegistroC321List = TRegistroList<TRegistroC321>;

// Sits between C300 and the C321 items, so items are grouped under a CST_ICMS, CFOP and ALIQ_ICMS
// combination and not directly under the daily record.
class TRegistroC320
{
public:
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS, VL_RED_BC;
    QString COD_OBS;
    TRegistroC321List RegistroC321;
};
using TRegistroC320List = TRegistroList<TRegistroC320>;

class TRegistroC300
{
public:
    // The limits of the run are strings, which preserves leading zeros. Compare them as numbers
    // only after conversion: as text, "10" sorts before "9".
    QString COD_MOD, SER, SUB, NUM_DOC_INI, NUM_DOC_FIN;
    QDate DT_DOC;
    Currency VL_DOC, VL_PIS, VL_COFINS;
    QString COD_CTA;
    TRegistroC310List RegistroC310;
    TRegistroC320List RegistroC320;
};
using TRegistroC300List = TRegistroList<TRegistroC300>;

class TRegistroC370
{
public:
    QString NUM_ITEM, COD_ITEM;
    double QTD = 0;
    QString UNID;
    Currency VL_ITEM, VL_DESC;
};
using TRegistroC370List = TRegistroList<TRegistroC370>;

class TRegistroC390
{
public:
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS, VL_RED_BC;
    QString COD_OBS;
};
using TRegistroC390List = TRegistroList<TRegistroC390>;

// A single document with its items in C370 and its totals in C390. The two lists are siblings, in
// contrast to C300, where the items lie beneath the totals.
class TRegistroC350
{
public:
    QString SER, SUB_SER, NUM_DOC;
    QDate DT_DOC;
    // The tax number is called CNPJ_CPF here and in C800 but CPF_CNPJ in C460, so code copied
    // between these records needs the name adjusted.
    QString CNPJ_CPF;
    Currency VL_MERC, VL_DOC, VL_DESC, VL_PIS, VL_COFINS;
    QString COD_CTA;
    TRegistroC370List RegistroC370;
    TRegistroC390List RegistroC390;
};
using TRegistroC350List = TRegistroList<TRegistroC350>;

class TRegistroC425
{
public:
    QString COD_ITEM;
    double QTD = 0;
    QString UNID;
    Currency VL_ITEM, VL_PIS, VL_COFINS;
};
using TRegistroC425List = TRegistroList<TRegistroC425>;

// One totaliser of a C405 reduction, with the items that make it up in C425. VLR_ACUM_TOT is
// stored separately and is not recalculated when a C425 is added.
class TRegistroC420
{
public:
    QString COD_TOT_PAR;
    Currency VLR_ACUM_TOT;
    int NR_TOT = 0;
    QString DESCR_NR_TOT;
    TRegistroC425List RegistroC425;
};
using TRegistroC420List = TRegistroList<TRegistroC420>;

class TRegistroC470
{
public:
    QString COD_ITEM;
    // The cancelled quantity has its own field. The type does not say whether QTD already excludes
    // it, so keep the two in agreement with the code that fills them.
    double QTD = 0, QTD_CANC = 0;
    QString UNID;
    Currency VL_ITEM;
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_PIS, VL_COFINS;
};
using TRegistroC470List = TRegistroList<TRegistroC470>;

class TRegistroC460
{
public:
    QString COD_MOD;
    TVURiCodSit COD_SIT = sdRegular;
    QString NUM_DOC;
    QDate DT_DOC;
    Currency VL_DOC, VL_PIS, VL_COFINS;
    QString CPF_CNPJ, NOM_ADQ;
    TRegistroC470List RegistroC470;
};
using TRegistroC460List = TRegistroList<TRegistroC460>;

class TRegistroC490
{
public:
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS;
    QString COD_OBS;
};
using TRegistroC490List = TRegistroList<TRegistroC490>;

class TRegistroC410
{
public:
    Currency VL_PIS, VL_COFINS;
};
using TRegistroC410List = TRegistroList<TRegistroC410>;

// Middle level of the printer branch: C400 identifies the device, and this record gathers what
// belongs to one date. Contribution totals, totalisers, individual coupons and tax totals are four
// separate lists, so the same sale can be reflected in C420, C460 and C490 without any link
// between them.
class TRegistroC405
{
public:
    QDate DT_DOC;
    // Plain integers starting at 0, so an unset counter cannot be told from a counter that really
    // is zero. Leading zeros are lost: 0042 is held as 42.
    int CRO = 0, CRZ = 0, NUM_COO_FIN = 0;
    Currency GT_FIN, VL_BRT;
    TRegistroC410List RegistroC410;
    TRegistroC420List RegistroC420;
    TRegistroC460List RegistroC460;
    TRegistroC490List RegistroC490;
};
using TRegistroC405List = TRegistroList<TRegistroC405>;

class TRegistroC400
{
public:
    QString COD_MOD, ECF_MOD, ECF_FAB, ECF_CX;
    TRegistroC405List RegistroC405;
};
using TRegistroC400List = TRegistroList<TRegistroC400>;

// ---- C495 to C890 ----------------------------------------------------------------------------

class TRegistroC495
{
public:
    Currency ALIQ_ICMS;
    QString COD_ITEM;
    double QTD = 0, QTD_CANC = 0;
    QString UNID;
    Currency VL_ITEM, VL_DESC, VL_CANC, VL_ACMO, VL_BC_ICMS, VL_ICMS, VL_ISEN, VL_NT, VL_ICMS_ST;
};
using TRegistroC495List = TRegistroList<TRegistroC495>;

class TRegistroC510
{
public:
    QString NUM_ITEM, COD_ITEM, COD_CLASS;
    double QTD = 0;
    QString UNID;
    Currency VL_ITEM, VL_DESC;
    QString CST_ICMS, CFOP;
    Currency VL_BC_ICMS, ALIQ_ICMS, VL_ICMS, VL_BC_ICMS_ST, ALIQ_ST, VL_ICMS_ST;
    TVURiIndRec IND_REC = trPropria;
    QString COD_PART;
    Currency VL_PIS, VL_COFINS;
    QString COD_CTA;
};
using TRegistroC510List = TRegistroList<TRegistroC510>;

// C590, C790.
class TRegistroC590
{
public:
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST, VL_RED_BC;
    QString COD_OBS;
};
using TRegistroC590List = TRegistroList<TRegistroC590>;

// One utility bill, with its items in C510 and its totals in C590. It has the same header defaults
// as C100, so an outgoing bill needs IND_OPER set.
class TRegistroC500
{
public:
    TVURiIndOper IND_OPER = tpEntradaAquisicao;
    TVURiIndEmit IND_EMIT = edEmissaoPropria;
    QString COD_PART, COD_MOD;
    TVURiCodSit COD_SIT = sdRegular;
    QString SER, SUB, COD_CONS, NUM_DOC;
    QDate DT_DOC, DT_E_S;
    Currency VL_DOC, VL_DESC, VL_FORN, VL_SERV_NT, VL_TERC, VL_DA, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST;
    QString COD_INF;
    Currency VL_PIS, VL_COFINS;
    // Unlike IND_OPER above, these two enums have a value for "none" and start with it, so a bill
    // that leaves them alone does not claim a connection type or voltage group.
    TVURiTpLigacao TP_LIGACAO = tlNenhum;
    TVURiGrupoTensao COD_GRUPO_TENSAO = gtNenhum;
    TRegistroC510List RegistroC510;
    TRegistroC590List RegistroC590;
};
using TRegistroC500List = TRegistroList<TRegistroC500>;

class TRegistroC601
{
public:
    QString NUM_DOC_CANC;
};
using TRegistroC601List = TRegistroList<TRegistroC601>;

class TRegistroC610
{
public:
    QString COD_CLASS, COD_ITEM;
    double QTD = 0;
    QString UNID;
    Currency VL_ITEM, VL_DESC;
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST, VL_PIS, VL_COFINS;
    QString COD_CTA;
};
using TRegistroC610List = TRegistroList<TRegistroC610>;

class TRegistroC690
{
public:
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS, VL_RED_BC, VL_BC_ICMS_ST, VL_ICMS_ST;
    QString COD_OBS;
};
using TRegistroC690List = TRegistroList<TRegistroC690>;

// A consolidated record: QTD_CONS and QTD_CANC are document counts, and there is no participant or
// document number as in C500. Cancelled numbers go one by one into C601, and adding one does not
// raise QTD_CANC.
class TRegistroC600
{
public:
    QString COD_MOD, COD_MUN, SER, SUB, COD_CONS;
    Currency QTD_CONS, QTD_CANC;
    QDate DT_DOC;
    Currency VL_DOC, VL_DESC, CONS, VL_FORN, VL_SERV_NT, VL_TERC, VL_DA, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_ST,
        VL_ICMS_ST, VL_PIS, VL_COFINS;
    TRegistroC601List RegistroC601;
    TRegistroC610List RegistroC610;
    TRegistroC690List RegistroC690;
};
using TRegistroC600List = TRegistroList<TRegistroC600>;

class TRegistroC791
{
public:
    QString UF;
    Currency VL_BC_ICMS_ST, VL_ICMS_ST;
};
using TRegistroC791List = TRegistroList<TRegistroC791>;

// Inherits the C590 fields and adds the per-state list. A field added to C590 appears here too.
// Copying a C790 into a variable of type TRegistroC590 slices off RegistroC791, so pass it by
// reference. Lists of the two types are also unrelated, so one cannot stand in for the other.
class TRegistroC790 : public TRegistroC590
{
public:
    TRegistroC791List RegistroC791;
};
using TRegistroC790List = TRegistroList<TRegistroC790>;

class TRegistroC700
{
public:
    QString COD_MOD, SER;
    // Order numbers are integers here, while the document limits in C300 and C860 are strings. The
    // run is inclusive by its names: 1 to 250 covers 250 documents.
    int NRO_ORD_INI = 0, NRO_ORD_FIN = 0;
    QDate DT_DOC_INI, DT_DOC_FIN;
    QString NOM_MEST, CHV_COD_DIG;
    TRegistroC790List RegistroC790;
};
using TRegistroC700List = TRegistroList<TRegistroC700>;

// C850, C890.
class TRegistroC850
{
public:
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS;
    QString COD_OBS;
};
using TRegistroC850List = TRegistroList<TRegistroC850>;
using TRegistroC890 = TRegistroC850;
using TRegistroC890List = TRegistroC850List;

// One CF-e with its totals in C850. CHV_CFE and NUM_CFE are text, which keeps long keys and
// leading zeros intact.
class TRegistroC800
{
public:
    QString COD_MOD;
    TVURiCodSit COD_SIT = sdRegular;
    QString NUM_CFE;
    QDate DT_DOC;
    Currency VL_CFE, VL_PIS, VL_COFINS;
    QString CNPJ_CPF, NR_SAT, CHV_CFE;
    Currency VL_DESC, VL_MERC, VL_OUT_DA, VL_ICMS, VL_PIS_ST, VL_COFINS_ST;
    TRegistroC850List RegistroC850;
};
using TRegistroC800List = TRegistroList<TRegistroC800>;

// Covers a range of documents from one device, where C800 describes a single one. Its C890 totals
// are the very same type as C850, because the alias creates no new class: a field changed for one
// changes for the other, and overloads cannot tell them apart.
class TRegistroC860
{
public:
    QString COD_MOD, NR_SAT;
    QDate DT_DOC;
    QString DOC_INI, DOC_FIN;
    TRegistroC890List RegistroC890;
};
using TRegistroC860List = TRegistroList<TRegistroC860>;

// Root of the tree; destroying it destroys the lists below it. C495 is a top-level list here and
// not a child of C400, even though it also concerns coupon items.
class TRegistroC001 : public TOpenBlocos
{
public:
    TRegistroC100List RegistroC100;
    TRegistroC300List RegistroC300;
    TRegistroC350List RegistroC350;
    TRegistroC400List RegistroC400;
    TRegistroC495List RegistroC495;
    TRegistroC500List RegistroC500;
    TRegistroC600List RegistroC600;
    TRegistroC700List RegistroC700;
    TRegistroC800List RegistroC800;
    TRegistroC860List RegistroC860;
};

// Closing record, kept outside the C001 tree. Replacing the tree does not touch QTD_LIN_C, so the
// counter needs its own reset.
class TRegistroC990
{
public:
    int QTD_LIN_C = 0;
};

using TCheckRegistroEvent = std::function<void(TRegistroC100 &ARegistro, bool &AAbortar)>;

// Hooks exist for a chosen set of records, not for the whole block. A record without a member here
// offers its caller no place to attach a handler.
class TEventsBloco_C
{
public:
    TWriteRegistroEvent OnBeforeWriteRegistroC111, OnWriteRegistroC111, OnAfterWriteRegistroC111;
    TWriteRegistroEvent OnBeforeWriteRegistroC120, OnWriteRegistroC120, OnAfterWriteRegistroC120;
    TWriteRegistroEvent OnBeforeWriteRegistroC170, OnWriteRegistroC170, OnAfterWriteRegistroC170;
    // C460 has this single hook; there is no before or after variant as there is for the other
    // records of this class.
    TWriteRegistroEvent OnWriteRegistroC460;
    TWriteRegistroEvent OnBeforeWriteRegistroC470, OnWriteRegistroC470, OnAfterWriteRegistroC470;
    TWriteRegistroEvent OnBeforeWriteRegistroC510, OnWriteRegistroC510, OnAfterWriteRegistroC510;
};

class TChecksBloco_C
{
public:
    // The handler receives the C100 by non-const reference, so it can alter the record, and hands
    // its decision back through AAbortar. Without a handler the std::function is empty and calling
    // it throws std::bad_function_call, so test it before the call.
    TCheckRegistroEvent OnCheckRegistroC100;
};

// Owns the record tree through a std::unique_ptr, which also makes the block non-copyable. Bloco_0
// is a plain pointer that starts null; the constructor takes no argument, so the link is assigned
// from outside and must stay valid while this block uses it.
class TBloco_C : public TBlocoEFD
{
public:
    TBloco_C();

    // Block 0 of the same file: record 0000 and the item list.
    TBloco_0 *Bloco_0 = nullptr;
    TEventsBloco_C Events;
    TChecksBloco_C Checks;

    // Dereferences m_c001 without a test, so the tree must exist before this or any other inline
    // accessor of the block is called.
    TRegistroC001 &RegistroC001() { return *m_c001; }
    TRegistroC990 &RegistroC990() { return m_c990; }

    // Creates nothing: it returns the same root as RegistroC001(), so calling it twice neither
    // adds a record nor clears the first.
    TRegistroC001 &RegistroC001New() { return *m_c001; }
    // The creation methods take no parent argument, so a child's parent has to come from what the
    // tree already holds. Work from the top down: C100, then C170, then C171, and finish one
    // invoice's details before starting the next.
    TRegistroC100 &RegistroC100New();
    TRegistroC170 &RegistroC170New();
    TRegistroC171 &RegistroC171New();
    TRegistroC190 &RegistroC190New();
    TRegistroC300 &RegistroC300New();
    TRegistroC310 &RegistroC310New();
    TRegistroC320 &RegistroC320New();
    TRegistroC321 &RegistroC321New();
    TRegistroC350 &RegistroC350New();
    TRegistroC370 &RegistroC370New();
    TRegistroC390 &RegistroC390New();
    TRegistroC400 &RegistroC400New();
    TRegistroC405 &RegistroC405New();
    TRegistroC420 &RegistroC420New();
    TRegistroC425 &RegistroC425New();
    TRegistroC460 &RegistroC460New();
    TRegistroC470 &registroC470New();
    // A second spelling that forwards to registroC470New. Each call to either name creates one
    // record, so use one or the other and not both; C791 has the same pair.
    TRegistroC470 &RegistroC470New() { return registroC470New(); }
    TRegistroC490 &RegistroC490New();
    TRegistroC101 &RegistroC101New();
    TRegistroC105 &RegistroC105New();
    TRegistroC110 &RegistroC110New();
    TRegistroC111 &RegistroC111New();
    TRegistroC112 &RegistroC112New();
    TRegistroC113 &RegistroC113New();
    TRegistroC114 &RegistroC114New();
    TRegistroC115 &RegistroC115New();
    TRegistroC116 &RegistroC116New();
    TRegistroC120 &RegistroC120New();
    TRegistroC130 &RegistroC130New();
    TRegistroC140 &RegistroC140New();
    TRegistroC141 &RegistroC141New();
    TRegistroC160 &RegistroC160New();
    TRegistroC165 &RegistroC165New();
    TRegistroC172 &RegistroC172New();
    TRegistroC173 &RegistroC173New();
    TRegistroC174 &RegistroC174New();
    TRegistroC175 &RegistroC175New();
    TRegistroC176 &RegistroC176New();
    TRegistroC177 &RegistroC177New();
    TRegistroC178 &RegistroC178New();
    TRegistroC179 &RegistroC179New();
    TRegistroC195 &RegistroC195New();
    TRegistroC197 &RegistroC197New();
    TRegistroC410 &RegistroC410New();
    // C495 lies directly under the root, so this goes straight to its list and needs no earlier
    // C400. C500, C600, C700, C800 and C860 work in the same way.
    TRegistroC495 &RegistroC495New() { return m_c001->RegistroC495.New(); }
    TRegistroC500 &RegistroC500New() { return m_c001->RegistroC500.New(); }
    TRegistroC510 &RegistroC510New();
    TRegistroC590 &RegistroC590New();
    TRegistroC600 &RegistroC600New() { return m_c001->RegistroC600.New(); }
    TRegistroC601 &RegistroC601New();
    TRegistroC610 &RegistroC610New();
    TRegistroC690 &RegistroC690New();
    TRegistroC700 &RegistroC700New() { return m_c001->RegistroC700.New(); }
    TRegistroC790 &RegistroC790New();
    TRegistroC791 &registroC791New();
    TRegistroC791 &RegistroC791New() { return registroC791New(); }
    TRegistroC800 &RegistroC800New() { return m_c001->RegistroC800.New(); }
    TRegistroC850 &RegistroC850New();
    TRegistroC860 &RegistroC860New() { return m_c001->RegistroC860.New(); }
    TRegistroC890 &RegistroC890New();

    // C001 on the first call of a generation, then the groups created since the last call.
    void WriteRegistroC001();
    void WriteRegistroC990();

    // The counters differ only in the record code passed to Count(). The code is a string literal,
    // so the compiler cannot notice a mismatch: "C171" in the C170 method would quietly report the
    // wrong record. A new record type needs its own line here with the matching code.
    int RegistroC100Count() const { return Count("C100"); }
    int RegistroC170Count() const { return Count("C170"); }
    int RegistroC171Count() const { return Count("C171"); }
    int RegistroC190Count() const { return Count("C190"); }
    int RegistroC300Count() const { return Count("C300"); }
    int RegistroC310Count() const { return Count("C310"); }
    int RegistroC320Count() const { return Count("C320"); }
    int RegistroC321Count() const { return Count("C321"); }
    int RegistroC350Count() const { return Count("C350"); }
    int RegistroC370Count() const { return Count("C370"); }
    int RegistroC390Count() const { return Count("C390"); }
    int RegistroC400Count() const { return Count("C400"); }
    int RegistroC405Count() const { return Count("C405"); }
    int RegistroC420Count() const { return Count("C420"); }
    int RegistroC425Count() const { return Count("C425"); }
    int RegistroC460Count() const { return Count("C460"); }
    int RegistroC470Count() const { return Count("C470"); }
    int RegistroC490Count() const { return Count("C490"); }
    int RegistroC101Count() const { return Count("C101"); }
    int RegistroC105Count() const { return Count("C105"); }
    int RegistroC110Count() const { return Count("C110"); }
    int RegistroC111Count() const { return Count("C111"); }
    int RegistroC112Count() const { return Count("C112"); }
    int RegistroC113Count() const { return Count("C113"); }
    int RegistroC114Count() const { return Count("C114"); }
    int RegistroC115Count() const { return Count("C115"); }
    int RegistroC116Count() const { return Count("C116"); }
    int RegistroC120Count() const { return Count("C120"); }
    int RegistroC130Count() const { return Count("C130"); }
    int RegistroC140Count() const { return Count("C140"); }
    int RegistroC141Count() const { return Count("C141"); }
    int RegistroC160Count() const { return Count("C160"); }
    int RegistroC165Count() const { return Count("C165"); }
    int RegistroC172Count() const { return Count("C172"); }
    int RegistroC173Count() const { return Count("C173"); }
    int RegistroC174Count() const { return Count("C174"); }
    int RegistroC175Count() const { return Count("C175"); }
    int RegistroC176Count() const { return Count("C176"); }
    int RegistroC177Count() const { return Count("C177"); }
    int RegistroC178Count() const { return Count("C178"); }
    int RegistroC179Count() const { return Count("C179"); }
    int RegistroC195Count() const { return Count("C195"); }
    int RegistroC197Count() const { return Count("C197"); }
    int RegistroC410Count() const { return Count("C410"); }
    int RegistroC495Count() const { return Count("C495"); }
    int RegistroC500Count() const { return Count("C500"); }
    int RegistroC510Count() const { return Count("C510"); }
    int RegistroC590Count() const { return Count("C590"); }
    int RegistroC600Count() const { return Count("C600"); }
    int RegistroC601Count() const { return Count("C601"); }
    int RegistroC610Count() const { return Count("C610"); }
    int RegistroC690Count() const { return Count("C690"); }
    int RegistroC700Count() const { return Count("C700"); }
    int RegistroC790Count() const { return Count("C790"); }
    int RegistroC791Count() const { return Count("C791"); }
    int RegistroC800Count() const { return Count("C800"); }
    int RegistroC850Count() const { return Count("C850"); }
    int RegistroC860Count() const { return Count("C860"); }
    int RegistroC890Count() const { return Count("C890"); }

    // Gives base-class code the opening record as a TOpenBlocos, without knowledge of the C lists.
    // The same precondition applies: m_c001 must not be null.
    TOpenBlocos &Abertura() override { return *m_c001; }
    // Returns a reference to the counter and not a copy, so code working through the base class
    // can change QTD_LIN_C itself.
    int &QtdLinhas() override { return m_c990.QTD_LIN_C; }

    void CriaRegistros() override;
    void LiberaRegistros() override;

private:
    void WriteRegistroC100();
    void WriteRegistroC300();
    void WriteRegistroC350();
    void WriteRegistroC400();
    // Covers the range C495 to C890 in a single step, whereas C100, C300, C350 and C400 each have
    // their own. A new top-level group in that range needs no further declaration here.
    void WriteRegistroC495aC890();
    // These three take the outcome of a test as falha, already evaluated by the caller, together
    // with the record code and the expected profile or direction as text.
    void Perfil(bool falha, const char *reg, const char *perfil);
    void Sentido(bool falha, const char *reg, const char *sentido);
    void PerfilUtilidade(bool falha, const char *reg, const char *perfil);
    TVURiIndPerfil IndPerfil() const;

    // References returned by the accessors and New methods point into this object. They dangle
    // once it is replaced or released, so fetch them again afterwards and do not keep them across
    // generations.
    std::unique_ptr<TRegistroC001> m_c001;
    TRegistroC990 m_c990;
};
