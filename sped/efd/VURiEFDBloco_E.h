/*
 * Keeps the block in memory as a tree of plain records and then offers it for writing.
 * TRegistroE001 holds the four top lists, and the assessment records below it carry their details
 * as nested lists, so a child belongs to the record whose list it sits in. TBloco_E owns that tree
 * through m_abertura and keeps the closing record apart in m_fechamento. Callers fill the tree
 * first, then write E001 and, last, E990, which carries the line count. The record classes compute
 * and check nothing: totals are stored as given.
 */
#pragma once
// Block E: the period's ICMS assessment (E100 to E116), the ICMS-ST assessment per state (E200
// to E250), DIFAL/FCP per state (E300 to E316) and the IPI assessment (E500 to E530).
#include "sped/efd/VURiEFDBloco_0.h"
#include "sped/efd/VURiEFDTipos.h"

// No explicit values are given, so mstSemOperacaoST is 0 and mstComOperacaoST is 1; a member
// inserted ahead of the others would shift theirs.
enum TVURiMovimentoST { mstSemOperacaoST, mstComOperacaoST };
enum TVURiMovimentoDIFAL { mDifalSemOperacaoICMS, mDifalComOperacaoICMS };
enum TVURiTipoAjuste { ajDebito, ajCredito };
// odOutros is 3 by position, so a file code with another number has to be mapped where the value
// is converted.
enum TVURiOrigemDocto { odPorcessoJudicial, odProcessoAdminist, odPerDcomp, odOutros };

// E112, E230, E312.
class TRegistroE112
{
public:
    // E230 and E312 are aliases of this class, so a member added or retyped here changes all three
    // records.
    QString NUM_DA, NUM_PROC;
    // A record whose origin was not filled in looks the same as one set to opSefaz on purpose.
    TVURiOrigemProcesso IND_PROC = opSefaz;
    QString PROC, TXT_COMPL;
};
using TRegistroE112List = TRegistroList<TRegistroE112>;
using TRegistroE230 = TRegistroE112;
using TRegistroE230List = TRegistroE112List;

// E113, E240.
class TRegistroE113
{
public:
    QString COD_PART, COD_MOD, SER, SUB, NUM_DOC;
    QDate DT_DOC;
    QString CHV_NFE, COD_ITEM;
    Currency VL_AJ_ITEM;
};
using TRegistroE113List = TRegistroList<TRegistroE113>;
using TRegistroE240 = TRegistroE113;
using TRegistroE240List = TRegistroE113List;

// One adjustment with its support: process references go into RegistroE112 and fiscal documents
// into RegistroE113. Either list may stay empty.
class TRegistroE111
{
public:
    QString COD_AJ_APUR, DESCR_COMPL_AJ;
    Currency VL_AJ_APUR;
    TRegistroE112List RegistroE112;
    TRegistroE113List RegistroE113;
};
using TRegistroE111List = TRegistroList<TRegistroE111>;

class TRegistroE115
{
public:
    QString COD_INF_ADIC;
    Currency VL_INF_ADIC;
    QString DESCR_COMPL_AJ;
};
using TRegistroE115List = TRegistroList<TRegistroE115>;

// E116, E250, E316.
class TRegistroE116
{
public:
    QString COD_OR;
    Currency VL_OR;
    QDate DT_VCTO;
    QString COD_REC, NUM_PROC;
    // E250 and E316 are aliases of this class, so this default applies to the ICMS-ST and DIFAL
    // obligations as well.
    TVURiOrigemProcesso IND_PROC = opSefaz;
    QString PROC, TXT_COMPL, MES_REF;
};
using TRegistroE116List = TRegistroList<TRegistroE116>;
using TRegistroE250 = TRegistroE116;
using TRegistroE250List = TRegistroE116List;

class TRegistroE110
{
public:
    // VL_AJ_DEBITOS and VL_TOT_AJ_DEBITOS are separate values, as are VL_AJ_CREDITOS and
    // VL_TOT_AJ_CREDITOS. Nothing here derives one from another, so the caller fills each one.
    Currency VL_TOT_DEBITOS, VL_AJ_DEBITOS, VL_TOT_AJ_DEBITOS, VL_ESTORNOS_CRED, VL_TOT_CREDITOS, VL_AJ_CREDITOS,
        VL_TOT_AJ_CREDITOS, VL_ESTORNOS_DEB, VL_SLD_CREDOR_ANT, VL_SLD_APURADO, VL_TOT_DED, VL_ICMS_RECOLHER,
        VL_SLD_CREDOR_TRANSPORTAR, DEB_ESP;
    TRegistroE111List RegistroE111;
    TRegistroE115List RegistroE115;
    TRegistroE116List RegistroE116;
};

class TRegistroE100
{
public:
    QDate DT_INI, DT_FIN;
    // Held by value, not in a list: an E100 has exactly one E110, which exists from the start even
    // if nobody fills it.
    TRegistroE110 RegistroE110;
};
using TRegistroE100List = TRegistroList<TRegistroE100>;

// Same shape as TRegistroE111 but a class of its own, because its children are reached as
// RegistroE230 and RegistroE240. Those lists still have the E112 and E113 list types.
class TRegistroE220
{
public:
    QString COD_AJ_APUR, DESCR_COMPL_AJ;
    Currency VL_AJ_APUR;
    TRegistroE230List RegistroE230;
    TRegistroE240List RegistroE240;
};
using TRegistroE220List = TRegistroList<TRegistroE220>;

class TRegistroE210
{
public:
    // Filling the amounts below does not change this flag; a state with ST operations needs it set
    // to mstComOperacaoST explicitly.
    TVURiMovimentoST IND_MOV_ST = mstSemOperacaoST;
    Currency VL_SLD_CRED_ANT_ST, VL_DEVOL_ST, VL_RESSARC_ST, VL_OUT_CRED_ST, VL_AJ_CREDITOS_ST, VL_RETENCAO_ST,
        VL_OUT_DEB_ST, VL_AJ_DEBITOS_ST, VL_SLD_DEV_ANT_ST, VL_DEDUCOES_ST, VL_ICMS_RECOL_ST,
        VL_SLD_CRED_ST_TRANSPORTAR, DEB_ESP_ST;
    TRegistroE220List RegistroE220;
    TRegistroE250List RegistroE250;
};
using TRegistroE210List = TRegistroList<TRegistroE210>;

class TRegistroE200
{
public:
    QString UF;
    QDate DT_INI, DT_FIN;
    TRegistroE210List RegistroE210;
};
using TRegistroE200List = TRegistroList<TRegistroE200>;

using TRegistroE312 = TRegistroE112;
using TRegistroE312List = TRegistroE112List;

// Not an alias of TRegistroE113: the document key is CHV_DOCe here, not CHV_NFE, and it is
// declared before DT_DOC.
class TRegistroE313
{
public:
    QString COD_PART, COD_MOD, SER, SUB, NUM_DOC, CHV_DOCe;
    QDate DT_DOC;
    QString COD_ITEM;
    Currency VL_AJ_ITEM;
};
using TRegistroE313List = TRegistroList<TRegistroE313>;

class TRegistroE311
{
public:
    QString COD_AJ_APUR, DESCR_COMPL_AJ;
    Currency VL_AJ_APUR;
    TRegistroE312List RegistroE312;
    TRegistroE313List RegistroE313;
};
using TRegistroE311List = TRegistroList<TRegistroE311>;

using TRegistroE316 = TRegistroE116;
using TRegistroE316List = TRegistroE116List;

class TRegistroE310
{
public:
    // As with E210, the flag is independent of the amounts and stays at "no operation" until the
    // caller sets it.
    TVURiMovimentoDIFAL IND_MOV_DIFAL = mDifalSemOperacaoICMS;
    // Two parallel sets of balances, one for DIFAL and one for FCP. VL_RECOL and
    // VL_SLD_CRED_TRANSPORTAR, without a suffix, are further members and are not sums kept up to
    // date here.
    Currency VL_SLD_CRED_ANT_DIF, VL_TOT_DEBITOS_DIFAL, VL_OUT_DEB_DIFAL, VL_TOT_CREDITOS_DIFAL, VL_OUT_CRED_DIFAL,
        VL_SLD_DEV_ANT_DIFAL, VL_DEDUCOES_DIFAL, DEB_ESP_DIFAL, VL_RECOL_DIFAL, VL_SLD_CRED_TRANSPORTAR_DIFAL,
        VL_SLD_CRED_ANT_FCP, VL_TOT_DEB_FCP, VL_OUT_DEB_FCP, VL_TOT_CRED_FCP, VL_OUT_CRED_FCP, VL_SLD_DEV_ANT_FCP,
        VL_DEDUCOES_FCP, VL_RECOL_FCP, VL_SLD_CRED_TRANSPORTAR_FCP, DEB_ESP_FCP, VL_RECOL, VL_SLD_CRED_TRANSPORTAR;
    TRegistroE311List RegistroE311;
    TRegistroE316List RegistroE316;
};
using TRegistroE310List = TRegistroList<TRegistroE310>;

class TRegistroE300
{
public:
    QString UF;
    QDate DT_INI, DT_FIN;
    TRegistroE310List RegistroE310;
};
using TRegistroE300List = TRegistroList<TRegistroE300>;

class TRegistroE510
{
public:
    QString CFOP, CST_IPI;
    Currency VL_CONT_IPI, VL_BC_IPI, VL_IPI;
};
using TRegistroE510List = TRegistroList<TRegistroE510>;

class TRegistroE530
{
public:
    // An adjustment left at its defaults counts as a debit, so a credit must set ajCredito.
    TVURiTipoAjuste IND_AJ = ajDebito;
    Currency VL_AJ;
    QString COD_AJ;
    TVURiOrigemDocto IND_DOC = odPorcessoJudicial;
    QString NUM_DOC, DESCR_AJ;
};
using TRegistroE530List = TRegistroList<TRegistroE530>;

class TRegistroE520
{
public:
    Currency VL_SD_ANT_IPI, VL_DEB_IPI, VL_CRED_IPI, VL_OD_IPI, VL_OC_IPI, VL_SC_IPI, VL_SD_IPI;
    TRegistroE530List RegistroE530;
};
using TRegistroE520List = TRegistroList<TRegistroE520>;

class TRegistroE500
{
public:
    // The period dates do not influence this value; an assessment that is not monthly has to
    // change it together with DT_INI and DT_FIN.
    TVURiApuracaoIPI IND_APUR = iaMensal;
    QDate DT_INI, DT_FIN;
    TRegistroE510List RegistroE510;
    TRegistroE520List RegistroE520;
};
using TRegistroE500List = TRegistroList<TRegistroE500>;

// Root of the block: destroying it destroys the four lists. IND_MOV, the flag for whether the
// block has data, is not declared here and comes from TOpenBlocos.
class TRegistroE001 : public TOpenBlocos
{
public:
    TRegistroE100List RegistroE100;
    TRegistroE200List RegistroE200;
    TRegistroE300List RegistroE300;
    TRegistroE500List RegistroE500;
};

class TRegistroE990
{
public:
    int QTD_LIN_E = 0;
};

// Handlers exist for the closing record alone; hooking another record needs new members here.
class TEventsBloco_E
{
public:
    TWriteRegistroEvent OnBeforeWriteRegistroE990, OnWriteRegistroE990, OnAfterWriteRegistroE990;
};

class TBloco_E : public TBlocoEFD
{
public:
    TBloco_E();

    // Not owned: the block does not delete it, and it is null until someone assigns it.
    TBloco_0 *Bloco_0 = nullptr;
    TEventsBloco_E Events;

    TRegistroE001 &RegistroE001() { return *m_abertura; }
    TRegistroE990 &RegistroE990() { return m_fechamento; }
    // Creates nothing. It returns the same opening record as RegistroE001(), since a block has
    // just one.
    TRegistroE001 &RegistroE001New() { return *m_abertura; }
    TRegistroE100 &RegistroE100New() { return m_abertura->RegistroE100.New(); }
    // Records without a New method here, such as E111, E220, E300 or E530, are added through the
    // list of their parent, for example e110.RegistroE111.New().
    TRegistroE110 &RegistroE110New();
    TRegistroE116 &RegistroE116New();
    TRegistroE200 &RegistroE200New() { return m_abertura->RegistroE200.New(); }
    TRegistroE210 &RegistroE210New();
    TRegistroE500 &RegistroE500New() { return m_abertura->RegistroE500.New(); }
    TRegistroE510 &RegistroE510New();
    TRegistroE520 &RegistroE520New();

    void WriteRegistroE001();
    void WriteRegistroE990();

    // The counts are asked for by record name and not read from a list. Shared classes need this:
    // E112, E230 and E312 are one type but three separate counts.
    int RegistroE100Count() const { return Count("E100"); }
    int RegistroE110Count() const { return Count("E110"); }
    int RegistroE111Count() const { return Count("E111"); }
    int RegistroE112Count() const { return Count("E112"); }
    int RegistroE113Count() const { return Count("E113"); }
    int RegistroE115Count() const { return Count("E115"); }
    int RegistroE116Count() const { return Count("E116"); }
    int RegistroE200Count() const { return Count("E200"); }
    int RegistroE210Count() const { return Count("E210"); }
    int RegistroE220Count() const { return Count("E220"); }
    int RegistroE230Count() const { return Count("E230"); }
    int RegistroE240Count() const { return Count("E240"); }
    int RegistroE250Count() const { return Count("E250"); }
    int RegistroE300Count() const { return Count("E300"); }
    int RegistroE310Count() const { return Count("E310"); }
    int RegistroE311Count() const { return Count("E311"); }
    int RegistroE312Count() const { return Count("E312"); }
    int RegistroE313Count() const { return Count("E313"); }
    int RegistroE316Count() const { return Count("E316"); }
    int RegistroE500Count() const { return Count("E500"); }
    int RegistroE510Count() const { return Count("E510"); }
    int RegistroE520Count() const { return Count("E520"); }
    int RegistroE530Count() const { return Count("E530"); }

    TOpenBlocos &Abertura() override { return *m_abertura; }
    // Returned by reference so that the base class can update the total kept in E990.
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_E; }
    void CriaRegistros() override;
    // Frees the records but leaves m_fechamento, so the line total stays readable. References into
    // the tree dangle afterwards, and CriaRegistros() must run before the accessors that
    // dereference m_abertura are used again.
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    std::unique_ptr<TRegistroE001> m_abertura;
    TRegistroE990 m_fechamento;
};
