/*
 * Models block D of an EFD file in memory as a tree of plain record classes, together with the
 * class that fills, writes and counts it. A parent record keeps its children in TRegistroList
 * members, so the nesting of the lists is the nesting of the registers, with TRegistroD001 at the
 * root. TBloco_D owns that root through m_abertura: the New methods add records parent first, then
 * WriteRegistroD001 and, last, WriteRegistroD990 put the block out. LiberaRegistros drops the
 * whole tree at once, after which nothing that goes through m_abertura may be called until a new
 * tree exists.
 */
#pragma once
// Block D: transport documents (D100 to D197), ticket summaries (D300), ECF equipment (D350),
// movement summaries (D400), communication and telecommunication bills (D500), D600 and the
// master-file volumes (D695).
#include "sped/efd/VURiEFDBloco_0.h"
#include "sped/efd/VURiEFDTipos.h"

// Unscoped, like the other enums here, so the names land in the global namespace and must not
// clash with those of the included headers. Values count from 0 in this order (frNenhum is 4), so
// one inserted in the middle renumbers those after it.
enum TVURiTipoFreteRedespacho { frSemRedespacho, frPorContaEmitente, frPorContaDestinatario, frOutros, frNenhum };
enum TVURiTipoVeiculo { tvEmbarcacao, tvEmpuradorRebocador };
enum TVURiTipoNavegacao { tnInterior, tnCabotagem };
enum TVURiTipoTarifa { tipExp, tipEnc, tipCI, tipOutra };
enum TVURiNaturezaFrete { nfNegociavel, nfNaoNegociavel };
// D500 starts out with assComercialIndustrial, which has the value 0, and not with assNenhum, so a
// bill without a subscriber type has to set assNenhum itself.
enum TVURiTpAssinante {
    assComercialIndustrial, assPodrPublico, assResidencial, assPublico, assSemiPublico, assOutros, assNenhum
};
enum TVURiIndReceita {
    recServicoPrestado, recCobrancaDebitos, recVendaMerc, recServicoPrePago, recOutrasProprias,
    recTerceiroCoFaturamento, recTerceiroOutras
};
enum TVURiServicoPrestado { spTelefonia, spComunicacaoDados, spTVAssinatura, spAcessoInternet, spMultimidia, spOutros };

// A CFOP kept as its digits: blanks and the punctuation of a formatted code are dropped when
// it is assigned ("5.353" is stored as "5353").
class TCfopDigitos
{
public:
    TCfopDigitos() = default;
    // Delegates to the assignment, so the filter also runs on construction. It is not explicit: a
    // QString converts silently wherever a TCfopDigitos is expected.
    TCfopDigitos(const QString &v) { *this = v; }
    // The one place where text is filtered. The constructor and the const char overload both end
    // here, so a change to the filter reaches them too.
    TCfopDigitos &operator=(const QString &v);
    // Taken by string literals, which are then filtered by the QString overload. QString::fromUtf8
    // turns a null pointer into a null string.
    TCfopDigitos &operator=(const char *v) { return *this = QString::fromUtf8(v); }
    // Lets the field be read as a QString without a copy. The reference lives only as long as this
    // object, so take a copy if the register may be released first.
    operator const QString &() const { return m_valor; }
    // Needed where the implicit conversion does not apply, such as calling a QString method:
    // CFOP.valor().size().
    const QString &valor() const { return m_valor; }

private:
    // Private so that text can enter only through the filter; assigning another TCfopDigitos
    // copies digits that were filtered before.
    QString m_valor;
};

// ---- D100 group ------------------------------------------------------------------------------

class TRegistroD101
{
public:
    // Amounts only, with no key: the D100 whose list holds the record tells which document they
    // belong to.
    Currency VL_FCP_UF_DEST, VL_ICMS_UF_DEST, VL_ICMS_UF_REM;
};
using TRegistroD101List = TRegistroList<TRegistroD101>;

// Declared ahead of TRegistroD110 because that class holds a list of it by value. The same
// child-first order runs through the header and has to be kept when a register is added.
class TRegistroD120
{
public:
    QString COD_MUN_ORIG, COD_MUN_DEST, VEIC_ID, UF_ID;
};
using TRegistroD120List = TRegistroList<TRegistroD120>;

class TRegistroD110
{
public:
    // The int and enum members get an initial value because the language would otherwise leave
    // them undefined in a new record; QString and QDate start out null by themselves.
    int NUN_ITEM = 0;
    QString COD_ITEM;
    Currency VL_SERV, VL_OUT;
    // Children of this item, not of the document: under one D100 each D110 carries its own D120
    // entries.
    TRegistroD120List RegistroD120;
};
using TRegistroD110List = TRegistroList<TRegistroD110>;

class TRegistroD130
{
public:
    QString COD_PART_CONSG, COD_PART_RED;
    // An untouched D130 says frSemRedespacho; frNenhum is a separate value that has to be set on
    // purpose.
    TVURiTipoFreteRedespacho IND_FRT_RED = frSemRedespacho;
    QString COD_MUN_ORIG, COD_MUN_DEST, VEIC_ID;
    Currency VL_LIQ_FRT, VL_SEC_CAT, VL_DESP, VL_PEDG, VL_OUT, VL_FRT;
    QString UF_ID;
};
using TRegistroD130List = TRegistroList<TRegistroD130>;

class TRegistroD140
{
public:
    QString COD_PART_CONSG, COD_MUN_ORIG, COD_MUN_DEST;
    // This indicator and IND_NAV start at their first value, so a caller who sets neither gets
    // tvEmbarcacao with tnInterior.
    TVURiTipoVeiculo IND_VEIC = tvEmbarcacao;
    QString VEIC_ID;
    TVURiTipoNavegacao IND_NAV = tnInterior;
    QString VIAGEM;
    Currency VL_FRT_LIQ, VL_DESP_PORT, VL_DESP_CAR_DESC, VL_OUT, VL_FRT_BRT, VL_FRT_MM;
};
using TRegistroD140List = TRegistroList<TRegistroD140>;

class TRegistroD150
{
public:
    QString COD_MUN_ORIG, COD_MUN_DEST, VEIC_ID, VIAGEM;
    // tipExp is one of the real choices and not a blank, so an unset field cannot be told apart
    // from one set to tipExp.
    TVURiTipoTarifa IND_TFA = tipExp;
    Currency VL_PESO_TX, VL_TX_TERR, VL_TX_RED, VL_OUT, VL_TX_ADV;
};
using TRegistroD150List = TRegistroList<TRegistroD150>;

class TRegistroD161
{
public:
    TVURiTipoTransporte IND_CARGA = ttRodoviario;
    QString CNPJ_COL, IE_COL, COD_MUN_COL, CNPJ_ENTG, IE_ENTG, COD_MUN_ENTG;
};
using TRegistroD161List = TRegistroList<TRegistroD161>;

class TRegistroD162
{
public:
    QString COD_MOD, SER, NUM_DOC;
    QDate DT_DOC;
    Currency VL_DOC, VL_MERC;
    // A whole number, whereas the two weights below are held in Currency and so share the
    // precision of the amounts.
    int QTD_VOL = 0;
    Currency PESO_BRT, PESO_LIQ;
};
using TRegistroD162List = TRegistroList<TRegistroD162>;

// D161 and D162 are sibling lists under the same D160; nothing ties an entry of one to an entry of
// the other.
class TRegistroD160
{
public:
    QString DESPACHO, CNPJ_CPF_REM, IE_REM, COD_MUN_ORI, CNPJ_CPF_DEST, IE_DEST, COD_MUN_DEST;
    TRegistroD161List RegistroD161;
    TRegistroD162List RegistroD162;
};
using TRegistroD160List = TRegistroList<TRegistroD160>;

class TRegistroD170
{
public:
    QString COD_PART_CONSG, COD_PART_RED, COD_MUN_ORIG, COD_MUN_DEST, OTM;
    TVURiNaturezaFrete IND_NAT_FRT = nfNegociavel;
    Currency VL_LIQ_FRT, VL_GRIS, VL_PDG, VL_OUT, VL_FRT;
    QString VEIC_ID, UF_ID;
};
using TRegistroD170List = TRegistroList<TRegistroD170>;

class TRegistroD180
{
public:
    // Text rather than a number, so leading zeros given by the caller survive: 001 stays 001.
    QString NUM_SEQ;
    TVURiIndEmit IND_EMIT = edEmissaoPropria;
    QString CNPJ_EMIT, UF_EMIT, IE_EMIT, COD_MUN_ORIG, CNPJ_CPF_TOM, UF_TOM, IE_TOM, COD_MUN_DEST, COD_MOD, SER,
        SUB, NUM_DOC;
    QDate DT_DOC;
    Currency VL_DOC;
};
using TRegistroD180List = TRegistroList<TRegistroD180>;

class TRegistroD190
{
public:
    QString CST_ICMS;
    // The only CFOP of the block with the filtering type. D300, D390, D410, D510 and D590 declare
    // a plain QString and hold the code just as it was assigned, dots included.
    TCfopDigitos CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS, VL_RED_BC;
    QString COD_OBS;
};
using TRegistroD190List = TRegistroList<TRegistroD190>;

class TRegistroD197
{
public:
    QString COD_AJ, DESCR_COMPL_AJ, COD_ITEM;
    Currency VL_BC_ICMS, ALIQ_ICMS, VL_ICMS, VL_OUTROS;
};
using TRegistroD197List = TRegistroList<TRegistroD197>;

// D197 entries hang from the D195, not from the D100, so the D195 has to be there before its first
// D197.
class TRegistroD195
{
public:
    QString COD_OBS, TXT_COMPL;
    TRegistroD197List RegistroD197;
};
using TRegistroD195List = TRegistroList<TRegistroD195>;

// Ten lists hang directly from a document. D120, D161, D162 and D197 are one level lower, inside
// D110, D160 and D195.
class TRegistroD100
{
public:
    // The indicators have no blank state: an untouched record is tpEntradaAquisicao,
    // edEmissaoPropria, sdRegular and tfPorContaEmitente. Whatever differs from that must be set
    // by the caller.
    TVURiIndOper IND_OPER = tpEntradaAquisicao;
    TVURiIndEmit IND_EMIT = edEmissaoPropria;
    QString COD_PART, COD_MOD;
    TVURiCodSit COD_SIT = sdRegular;
    QString SER, SUB, NUM_DOC, CHV_CTE;
    QDate DT_DOC, DT_A_P;
    QString TP_CT_e, CHV_CTE_REF;
    Currency VL_DOC, VL_DESC;
    TVURiIndFrt IND_FRT = tfPorContaEmitente;
    Currency VL_SERV, VL_BC_ICMS, VL_ICMS, VL_NT;
    QString COD_INF, COD_CTA;
    TRegistroD101List RegistroD101;
    TRegistroD110List RegistroD110;
    TRegistroD130List RegistroD130;
    TRegistroD140List RegistroD140;
    TRegistroD150List RegistroD150;
    TRegistroD160List RegistroD160;
    TRegistroD170List RegistroD170;
    TRegistroD180List RegistroD180;
    TRegistroD190List RegistroD190;
    TRegistroD195List RegistroD195;
};
using TRegistroD100List = TRegistroList<TRegistroD100>;

// ---- D300 to D390 ----------------------------------------------------------------------------

class TRegistroD301
{
public:
    // TRegistroD411 is a second name for this very type, so a field added here also appears under
    // D410, and overloads cannot tell the two apart.
    QString NUM_DOC_CANC;
};
using TRegistroD301List = TRegistroList<TRegistroD301>;
using TRegistroD411 = TRegistroD301;
using TRegistroD411List = TRegistroD301List;

// D310, D420.
class TRegistroD310
{
public:
    // These fields serve D420 as well, which hangs straight from D400 beside D410, while D310
    // hangs from D300.
    QString COD_MUN_ORIG;
    Currency VL_SERV, VL_BC_ICMS, VL_ICMS;
};
using TRegistroD310List = TRegistroList<TRegistroD310>;
using TRegistroD420 = TRegistroD310;
using TRegistroD420List = TRegistroD310List;

class TRegistroD300
{
public:
    // Both ends of the document range are text, and this class neither orders them nor checks that
    // the first is not above the last.
    QString COD_MOD, SER, SUB, NUM_DOC_INI, NUM_DOC_FIN, CST_ICMS, CFOP;
    Currency ALIQ_ICMS;
    QDate DT_DOC;
    Currency VL_OPR, VL_DESC, VL_SERV, VL_SEG, VL_OUT_DESP, VL_BC_ICMS, VL_ICMS, VL_RED_BC;
    QString COD_OBS, COD_CTA;
    TRegistroD301List RegistroD301;
    TRegistroD310List RegistroD310;
};
using TRegistroD300List = TRegistroList<TRegistroD300>;

class TRegistroD360
{
public:
    Currency VL_PIS, VL_COFINS;
};
using TRegistroD360List = TRegistroList<TRegistroD360>;

class TRegistroD370
{
public:
    QString COD_MUN_ORIG;
    // QTD_BILH is a quantity but uses Currency like the amounts next to it.
    Currency VL_SERV, QTD_BILH, VL_BC_ICMS, VL_ICMS;
};
using TRegistroD370List = TRegistroList<TRegistroD370>;

class TRegistroD365
{
public:
    QString COD_TOT_PAR;
    Currency VLR_ACUM_TOT;
    QString NR_TOT, DESCR_NR_TOT;
    TRegistroD370List RegistroD370;
};
using TRegistroD365List = TRegistroList<TRegistroD365>;

class TRegistroD390
{
public:
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_BC_ISSQN, ALIQ_ISSQN, VL_ISSQN, VL_BC_ICMS, VL_ICMS;
    QString COD_OBS;
};
using TRegistroD390List = TRegistroList<TRegistroD390>;

// Gathers three sibling lists, D360, D365 and D390; D370 is reached only through a D365.
class TRegistroD355
{
public:
    QDate DT_DOC;
    int CRO = 0, CRZ = 0, NUM_COO_FIN = 0;
    Currency GT_FIN, VL_BRT;
    TRegistroD360List RegistroD360;
    TRegistroD365List RegistroD365;
    TRegistroD390List RegistroD390;
};
using TRegistroD355List = TRegistroList<TRegistroD355>;

// Top of the deepest branch of the block: D350, D355, D365, D370. A D370 therefore needs all three
// ancestors added before it.
class TRegistroD350
{
public:
    QString COD_MOD, ECF_MOD, ECF_FAB, ECF_CX;
    TRegistroD355List RegistroD355;
};
using TRegistroD350List = TRegistroList<TRegistroD350>;

// ---- D400 to D420 ----------------------------------------------------------------------------

class TRegistroD410
{
public:
    QString COD_MOD, SER, SUB, NUM_DOC_INI, NUM_DOC_FIN;
    QDate DT_DOC;
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_DESC, VL_SERV, VL_BC_ICMS, VL_ICMS;
    TRegistroD411List RegistroD411;
};
using TRegistroD410List = TRegistroList<TRegistroD410>;

// D410 and D420 are siblings here; only D411 sits deeper, inside D410.
class TRegistroD400
{
public:
    QString COD_PART, COD_MOD;
    TVURiCodSit COD_SIT = sdRegular;
    QString SER, SUB, NUM_DOC;
    QDate DT_DOC;
    Currency VL_DOC, VL_DESC, VL_SERV, VL_BC_ICMS, VL_ICMS, VL_PIS, VL_COFINS;
    QString COD_CTA;
    TRegistroD410List RegistroD410;
    TRegistroD420List RegistroD420;
};
using TRegistroD400List = TRegistroList<TRegistroD400>;

// ---- D500 to D590 ----------------------------------------------------------------------------

class TRegistroD510
{
public:
    // Text, unlike the int NUN_ITEM of D110: 001 keeps its zeros here, while there it can only be
    // 1.
    QString NUM_ITEM, COD_ITEM, COD_CLASS;
    Currency QTD;
    QString UNID;
    Currency VL_ITEM, VL_DESC;
    QString CST_ICMS, CFOP;
    Currency VL_BC_ICMS, ALIQ_ICMS, VL_ICMS, VL_BC_ICMS_UF, VL_ICMS_UF;
    TVURiIndReceita IND_REC = recServicoPrestado;
    // An item-level field, apart from the COD_PART of the parent D500; neither class copies one
    // into the other.
    QString COD_PART;
    Currency VL_PIS, VL_COFINS;
    QString COD_CTA;
};
using TRegistroD510List = TRegistroList<TRegistroD510>;

class TRegistroD530
{
public:
    TVURiServicoPrestado IND_SERV = spTelefonia;
    QDate DT_INI_SERV, DT_FIN_SERV;
    QString PER_FISCAL, COD_AREA, TERMINAL;
};
using TRegistroD530List = TRegistroList<TRegistroD530>;

// D590, D696.
class TRegistroD590
{
public:
    // Inherited by TRegistroD696 too, so a field added, renamed or dropped here changes the D696
    // record as well.
    QString CST_ICMS, CFOP;
    Currency ALIQ_ICMS, VL_OPR, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_UF, VL_ICMS_UF, VL_RED_BC;
    QString COD_OBS;
};
using TRegistroD590List = TRegistroList<TRegistroD590>;

class TRegistroD500
{
public:
    TVURiIndOper IND_OPER = tpEntradaAquisicao;
    TVURiIndEmit IND_EMIT = edEmissaoPropria;
    QString COD_PART, COD_MOD;
    TVURiCodSit COD_SIT = sdRegular;
    QString SER, SUB, NUM_DOC;
    QDate DT_DOC, DT_A_P;
    Currency VL_DOC, VL_DESC, VL_SERV, VL_SERV_NT, VL_TERC, VL_DA, VL_BC_ICMS, VL_ICMS;
    QString COD_INF;
    Currency VL_PIS, VL_COFINS;
    QString COD_CTA;
    TVURiTpAssinante TP_ASSINANTE = assComercialIndustrial;
    TRegistroD510List RegistroD510;
    TRegistroD530List RegistroD530;
    TRegistroD590List RegistroD590;
};
using TRegistroD500List = TRegistroList<TRegistroD500>;

// ---- D600 and D695 ---------------------------------------------------------------------------

class TRegistroD610
{
};
using TRegistroD610List = TRegistroList<TRegistroD610>;
using TRegistroD690 = TRegistroD610;
using TRegistroD690List = TRegistroD610List;

// The two lists have the same C++ type, as TRegistroD690 is an alias, so the compiler will not
// notice one used in place of the other.
class TRegistroD600
{
public:
    TRegistroD610List RegistroD610;
    TRegistroD690List RegistroD690;
};
using TRegistroD600List = TRegistroList<TRegistroD600>;

class TRegistroD697
{
public:
    QString UF;
    Currency VL_BC_ICMS, VL_ICMS;
};
using TRegistroD697List = TRegistroList<TRegistroD697>;

// Adds a list of D697 to the D590 fields. The base has no virtual destructor, so hold and destroy
// the object as a TRegistroD696; copying it into a TRegistroD590 cuts RegistroD697 off.
class TRegistroD696 : public TRegistroD590
{
public:
    TRegistroD697List RegistroD697;
};
using TRegistroD696List = TRegistroList<TRegistroD696>;

class TRegistroD695
{
public:
    QString COD_MOD, SER;
    // Numbers here, whereas D300 and D410 keep the ends of their document range as text.
    int NRO_ORD_INI = 0, NRO_ORD_FIN = 0;
    QDate DT_DOC_INI, DT_DOC_FIN;
    QString NOM_MEST, CHV_COD_DIG;
    TRegistroD696List RegistroD696;
};
using TRegistroD695List = TRegistroList<TRegistroD695>;

// ---- block -----------------------------------------------------------------------------------

class TRegistroD001 : public TOpenBlocos
{
public:
    // Only these seven groups are top-level; the other registers of the block are reached through
    // them.
    TRegistroD100List RegistroD100;
    TRegistroD300List RegistroD300;
    TRegistroD350List RegistroD350;
    TRegistroD400List RegistroD400;
    TRegistroD500List RegistroD500;
    TRegistroD600List RegistroD600;
    TRegistroD695List RegistroD695;
};

class TRegistroD990
{
public:
    // Handed to the base class by reference through QtdLinhas(), so the base can change it in
    // place.
    int QTD_LIN_D = 0;
};

// Only D100, D110 and D510 have hooks. A handler for another register needs a new trio here and
// the calls where that register is written.
class TEventsBloco_D
{
public:
    TWriteRegistroEvent OnBeforeWriteRegistroD100, OnWriteRegistroD100, OnAfterWriteRegistroD100;
    TWriteRegistroEvent OnBeforeWriteRegistroD110, OnWriteRegistroD110, OnAfterWriteRegistroD110;
    TWriteRegistroEvent OnBeforeWriteRegistroD510, OnWriteRegistroD510, OnAfterWriteRegistroD510;
};

// Cannot be copied, since m_abertura is a unique_ptr; pass the block by reference.
class TBloco_D : public TBlocoEFD
{
public:
    TBloco_D();

    // Block 0 of the same file: the D600 group is refused under profile A.
    TBloco_0 *Bloco_0 = nullptr;
    TEventsBloco_D Events;

    // Valid only while the tree exists: m_abertura is null after LiberaRegistros.
    TRegistroD001 &RegistroD001() { return *m_abertura; }
    // Held by value, so it stays readable after the tree has been released, line count included.
    TRegistroD990 &RegistroD990() { return m_fechamento; }
    // Returns the existing opening record, the same object as RegistroD001(), so calling it again
    // does not clear what was added.
    TRegistroD001 &RegistroD001New() { return *m_abertura; }

    // Top-level groups are appended straight to the root and need no earlier record. The reference
    // points into the tree and dies with it.
    TRegistroD100 &RegistroD100New() { return m_abertura->RegistroD100.New(); }
    // Like the other child methods it takes no parent argument, so the order of calls is all that
    // can tie a child to its parent: add the D100, then its D110, then the D120 entries of that
    // item.
    TRegistroD101 &RegistroD101New();
    TRegistroD110 &RegistroD110New();
    TRegistroD120 &RegistroD120New();
    TRegistroD130 &RegistroD130New();
    TRegistroD140 &RegistroD140New();
    TRegistroD150 &RegistroD150New();
    TRegistroD160 &RegistroD160New();
    TRegistroD161 &RegistroD161New();
    TRegistroD162 &RegistroD162New();
    TRegistroD170 &RegistroD170New();
    TRegistroD180 &RegistroD180New();
    TRegistroD190 &RegistroD190New();
    TRegistroD195 &RegistroD195New();
    TRegistroD197 &RegistroD197New();
    TRegistroD300 &RegistroD300New() { return m_abertura->RegistroD300.New(); }
    TRegistroD301 &RegistroD301New();
    TRegistroD310 &RegistroD310New();
    TRegistroD350 &RegistroD350New() { return m_abertura->RegistroD350.New(); }
    TRegistroD355 &RegistroD355New();
    TRegistroD360 &RegistroD360New();
    TRegistroD365 &RegistroD365New();
    TRegistroD370 &RegistroD370New();
    TRegistroD390 &RegistroD390New();
    TRegistroD400 &RegistroD400New() { return m_abertura->RegistroD400.New(); }
    TRegistroD410 &RegistroD410New();
    TRegistroD411 &RegistroD411New();
    TRegistroD420 &RegistroD420New();
    TRegistroD500 &RegistroD500New() { return m_abertura->RegistroD500.New(); }
    TRegistroD510 &RegistroD510New();
    TRegistroD530 &RegistroD530New();
    TRegistroD590 &RegistroD590New();
    TRegistroD600 &RegistroD600New() { return m_abertura->RegistroD600.New(); }
    TRegistroD610 &RegistroD610New();
    TRegistroD690 &RegistroD690New();
    TRegistroD695 &RegistroD695New() { return m_abertura->RegistroD695.New(); }
    TRegistroD696 &RegistroD696New();
    TRegistroD697 &RegistroD697New();

    void WriteRegistroD001();
    void WriteRegistroD990();

    // Counts are asked for by register code and not taken from list sizes, so the string must
    // match the code exactly. Registers that share a class stay apart this way: D301 and D411 have
    // separate counts.
    int RegistroD100Count() const { return Count("D100"); }
    int RegistroD101Count() const { return Count("D101"); }
    int RegistroD110Count() const { return Count("D110"); }
    int RegistroD120Count() const { return Count("D120"); }
    int RegistroD130Count() const { return Count("D130"); }
    int RegistroD140Count() const { return Count("D140"); }
    int RegistroD150Count() const { return Count("D150"); }
    int RegistroD160Count() const { return Count("D160"); }
    int RegistroD161Count() const { return Count("D161"); }
    int RegistroD162Count() const { return Count("D162"); }
    int RegistroD170Count() const { return Count("D170"); }
    int RegistroD180Count() const { return Count("D180"); }
    int RegistroD190Count() const { return Count("D190"); }
    int RegistroD195Count() const { return Count("D195"); }
    int RegistroD197Count() const { return Count("D197"); }
    int RegistroD300Count() const { return Count("D300"); }
    int RegistroD301Count() const { return Count("D301"); }
    int RegistroD310Count() const { return Count("D310"); }
    int RegistroD350Count() const { return Count("D350"); }
    int RegistroD355Count() const { return Count("D355"); }
    int RegistroD360Count() const { return Count("D360"); }
    int RegistroD365Count() const { return Count("D365"); }
    int RegistroD370Count() const { return Count("D370"); }
    int RegistroD390Count() const { return Count("D390"); }
    int RegistroD400Count() const { return Count("D400"); }
    int RegistroD410Count() const { return Count("D410"); }
    int RegistroD411Count() const { return Count("D411"); }
    int RegistroD420Count() const { return Count("D420"); }
    int RegistroD500Count() const { return Count("D500"); }
    int RegistroD510Count() const { return Count("D510"); }
    int RegistroD530Count() const { return Count("D530"); }
    int RegistroD590Count() const { return Count("D590"); }
    int RegistroD600Count() const { return Count("D600"); }
    int RegistroD610Count() const { return Count("D610"); }
    int RegistroD690Count() const { return Count("D690"); }
    int RegistroD695Count() const { return Count("D695"); }
    int RegistroD696Count() const { return Count("D696"); }
    int RegistroD697Count() const { return Count("D697"); }

    // Gives TBlocoEFD the opening record under its base type, so the shared code need not know
    // which block it serves.
    TOpenBlocos &Abertura() override { return *m_abertura; }
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_D; }
    void CriaRegistros() override;
    // One reset destroys the root and, with it, the nested lists; references handed out by the New
    // methods dangle afterwards. m_fechamento is left as it is.
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    // Neither group writer takes an argument: both work on the tree in m_abertura, which has to be
    // filled beforehand.
    void WriteRegistroD100();
    void WriteRegistroD600();

    std::unique_ptr<TRegistroD001> m_abertura;
    TRegistroD990 m_fechamento;
};
