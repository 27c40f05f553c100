#pragma once
// Block C: invoices (C100 with C170, C171, C190), consumer invoices (C300 to C390) and the
// fiscal-printer groups (C400 to C490).
#include "sped/efd/VURiEFDBloco_0.h"
#include "sped/efd/VURiEFDTipos.h"

#include "platform/Currency.h"

class TRegistroC171
{
public:
    QString NUM_TANQUE;
    double QTDE = 0;
};
using TRegistroC171List = TRegistroList<TRegistroC171>;

class TRegistroC170
{
public:
    QString NUM_ITEM, COD_ITEM, DESCR_COMPL;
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
    Currency VL_BC_PIS, ALIQ_PIS_PERC;
    double QUANT_BC_PIS = 0, ALIQ_PIS_R = 0;
    Currency VL_PIS;
    QString CST_COFINS;
    Currency VL_BC_COFINS, ALIQ_COFINS_PERC;
    double QUANT_BC_COFINS = 0, ALIQ_COFINS_R = 0;
    Currency VL_COFINS;
    QString COD_CTA;
    TRegistroC171List RegistroC171;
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

class TRegistroC100
{
public:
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
    TRegistroC170List RegistroC170;
    TRegistroC190List RegistroC190;
};
using TRegistroC100List = TRegistroList<TRegistroC100>;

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

class TRegistroC350
{
public:
    QString SER, SUB_SER, NUM_DOC;
    QDate DT_DOC;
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

class TRegistroC405
{
public:
    QDate DT_DOC;
    int CRO = 0, CRZ = 0, NUM_COO_FIN = 0;
    Currency GT_FIN, VL_BRT;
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

class TRegistroC001 : public TOpenBlocos
{
public:
    TRegistroC100List RegistroC100;
    TRegistroC300List RegistroC300;
    TRegistroC350List RegistroC350;
    TRegistroC400List RegistroC400;
};

class TRegistroC990
{
public:
    int QTD_LIN_C = 0;
};

using TCheckRegistroEvent = std::function<void(TRegistroC100 &ARegistro, bool &AAbortar)>;

class TEventsBloco_C
{
public:
    TWriteRegistroEvent OnBeforeWriteRegistroC111, OnWriteRegistroC111, OnAfterWriteRegistroC111;
    TWriteRegistroEvent OnBeforeWriteRegistroC120, OnWriteRegistroC120, OnAfterWriteRegistroC120;
    TWriteRegistroEvent OnBeforeWriteRegistroC170, OnWriteRegistroC170, OnAfterWriteRegistroC170;
    TWriteRegistroEvent OnWriteRegistroC460;
    TWriteRegistroEvent OnBeforeWriteRegistroC470, OnWriteRegistroC470, OnAfterWriteRegistroC470;
    TWriteRegistroEvent OnBeforeWriteRegistroC510, OnWriteRegistroC510, OnAfterWriteRegistroC510;
};

class TChecksBloco_C
{
public:
    TCheckRegistroEvent OnCheckRegistroC100;
};

class TBloco_C : public TBlocoEFD
{
public:
    TBloco_C();

    // Block 0 of the same file: record 0000 and the item list.
    TBloco_0 *Bloco_0 = nullptr;
    TEventsBloco_C Events;
    TChecksBloco_C Checks;

    TRegistroC001 &RegistroC001() { return *m_c001; }
    TRegistroC990 &RegistroC990() { return m_c990; }

    TRegistroC001 &RegistroC001New() { return *m_c001; }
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
    TRegistroC470 &RegistroC470New() { return registroC470New(); }
    TRegistroC490 &RegistroC490New();

    // C001 on the first call of a generation, then the groups created since the last call.
    void WriteRegistroC001();
    void WriteRegistroC990();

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

    TOpenBlocos &Abertura() override { return *m_c001; }
    int &QtdLinhas() override { return m_c990.QTD_LIN_C; }

    void CriaRegistros() override;
    void LiberaRegistros() override;

private:
    void WriteRegistroC100();
    void WriteRegistroC300();
    void WriteRegistroC350();
    void WriteRegistroC400();
    void Perfil(bool falha, const char *reg, const char *perfil);
    TVURiIndPerfil IndPerfil() const;

    std::unique_ptr<TRegistroC001> m_c001;
    TRegistroC990 m_c990;
};
