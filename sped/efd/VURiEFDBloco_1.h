/*
 * Holds one block of the file in memory as a tree of records and gives callers the entry points to
 * build, write and count it. Each record type is plain data whose repeated children sit in lists
 * inside their parent, so position in the tree is the link between the two. TBloco_1 owns the root
 * of that tree, hands out references for filling records in place, and keeps the closing line
 * counter outside the tree. A parent has to be created before its children, and the tree has to
 * exist before any accessor that reaches into it is called.
 */
#pragma once
// Block 1: the indicators of the period (1010), exports, credit control, the fuel station's
// daily movement and pumps, mill production, value added per municipality, electricity bills,
// card totals, document forms, air transport and the sub-assessments of other ICMS obligations.
#include "sped/efd/VURiEFDBloco_0.h"
#include "sped/efd/VURiEFDTipos.h"

// Unscoped enums put their enumerators in the surrounding scope, hence the prefix on each name; a
// new value needs a prefix that does not clash with the other headers included here.
enum TVURiTipoDocto { docDeclaracaoExportacao, docDeclaracaoSimplesExportacao };
enum TVURiExportacao { exDireta, exIndireta };
// Values are implicit and follow position from 0, so ceAWB is 0 and ceBL is 8. Inserting an entry
// in the middle renumbers those after it, which matters to any code that indexes a table or stores
// the number.
enum TVURiConhecEmbarque {
    ceAWB, ceMAWB, ceHAWB, ceCOMAT, ceRExpressas, ceEtiqREspressas, ceHrExpressas, ceAV7, ceBL, ceMBL, ceHBL, ceCTR,
    ceDSIC, ceComatBL, ceRWB, ceHRWB, ceTifDta, ceCP2, ceNaoIATA, ceMNaoIATA, ceHNaoIATA, ceCOutros
};
enum TVURiMedicao { medAnalogico, medDigital };
enum TVURiClasseConsumo {
    ccComercial, ccConsumoProprio, ccIluminacaoPublica, ccIndustrial, ccPoderPublico, ccResidencial, ccRural,
    ccServicoPublico
};
enum TVURiDispositivo { cdaFormSeguranca, cdaFSDA, cdaNFe, cdaFormContinuo, cdaBlocos, cdaJogosSoltos };

// The indicators on the next line have no initializer and start as empty strings, unlike the later
// ones that start at "N". The caller has to give each of them a value.
class TRegistro1010
{
public:
    QString IND_EXP, IND_CCRF, IND_COMB, IND_USINA, IND_VA, IND_EE, IND_CART, IND_FORM, IND_AER;
    // From 013 (the three GIAF indicators of Pernambuco) and 014 (record 1250), "S" or "N".
    QString IND_GIAF1 = QStringLiteral("N"), IND_GIAF3 = QStringLiteral("N"), IND_GIAF4 = QStringLiteral("N"),
            IND_REST_RESSARC_COMPL_ICMS = QStringLiteral("N");
};
using TRegistro1010List = TRegistroList<TRegistro1010>;

class TRegistro1110
{
public:
    QString COD_PART, COD_MOD, SER, NUM_DOC;
    QDate DT_DOC;
    QString CHV_NFE, NR_MEMO;
    double QTD = 0;
    QString UNID;
};
using TRegistro1110List = TRegistroList<TRegistro1110>;

// Child types are declared before their parents throughout, because a parent holds the child's
// list by value and needs its alias first: 1110, then 1105, then 1100.
class TRegistro1105
{
public:
    QString COD_MOD, SERIE, NUM_DOC, CHV_NFE;
    QDate DT_DOC;
    QString COD_ITEM;
    TRegistro1110List Registro1110;
};
using TRegistro1105List = TRegistroList<TRegistro1105>;

class TRegistro1100
{
public:
    // An enum field left unset looks the same as one deliberately set to its default. The caller
    // should assign IND_DOC, NAT_EXP and TP_CHC explicitly, whereas an unset QDate can be
    // recognised as null.
    TVURiTipoDocto IND_DOC = docDeclaracaoExportacao;
    QString NRO_DE;
    QDate DT_DE;
    TVURiExportacao NAT_EXP = exDireta;
    QString NRO_RE;
    QDate DT_RE;
    QString CHC_EMB;
    QDate DT_CHC, DT_AVB;
    TVURiConhecEmbarque TP_CHC = ceAWB;
    QString PAIS;
    TRegistro1105List Registro1105;
};
using TRegistro1100List = TRegistroList<TRegistro1100>;

class TRegistro1210
{
public:
    QString TIPO_UTIL, NR_DOC;
    Currency VL_CRED_UTIL;
};
using TRegistro1210List = TRegistroList<TRegistro1210>;

class TRegistro1200
{
public:
    QString COD_AJ_APUR;
    // The closing balance is stored, not derived. Setting SLD_CRED to 100 and CRED_UTIL to 30
    // leaves SLD_CRED_FIM as it was until the caller assigns it.
    Currency SLD_CRED, CRED_APR, CRED_RECEB, CRED_UTIL, SLD_CRED_FIM;
    TRegistro1210List Registro1210;
};
using TRegistro1200List = TRegistroList<TRegistro1200>;

class TRegistro1320
{
public:
    QString NUM_BICO, NR_INTERV, MOT_INTERV, NOM_INTERV, CNPJ_INTERV, CPF_INTERV;
    // Meter readings and volumes are independent values: VAL_ABERT 1000 and VAL_FECHA 1200 still
    // leave VOL_VENDAS at 0 until it is set.
    double VAL_FECHA = 0, VAL_ABERT = 0, VOL_AFERI = 0, VOL_VENDAS = 0;
};
using TRegistro1320List = TRegistroList<TRegistro1320>;

class TRegistro1310
{
public:
    QString NUM_TANQUE;
    double ESTQ_ABERT = 0, VOL_ENTR = 0, VOL_DISP = 0, VOL_SAIDAS = 0, ESTQ_ESCR = 0, VAL_AJ_PERDA = 0,
           VAL_AJ_GANHO = 0, FECH_FISICO = 0;
    // A whole number among doubles: assigning 15000.5 stores 15000, so round beforehand if the
    // fraction matters.
    qint64 CAP_TANQUE = 0;   // litres, from 020
    TRegistro1320List Registro1320;
};
using TRegistro1310List = TRegistroList<TRegistro1310>;

class TRegistro1300
{
public:
    QString COD_ITEM;
    QDate DT_FECH;
    // The same measures appear per tank in 1310, and nothing here adds the tanks up or works out
    // one measure from another. With ESTQ_ABERT 10000 and VOL_ENTR 5000, VOL_DISP remains 0 until
    // assigned, so the caller keeps both levels consistent.
    double ESTQ_ABERT = 0, VOL_ENTR = 0, VOL_DISP = 0, VOL_SAIDAS = 0, ESTQ_ESCR = 0, VAL_AJ_PERDA = 0,
           VAL_AJ_GANHO = 0, FECH_FISICO = 0;
    TRegistro1310List Registro1310;
};
using TRegistro1300List = TRegistroList<TRegistro1300>;

class TRegistro1360
{
public:
    QString NUM_LACRE;
    QDate DT_APLICACAO;
};
using TRegistro1360List = TRegistroList<TRegistro1360>;

class TRegistro1370
{
public:
    // Nozzle and tank numbers are text and have no link to the NUM_BICO of 1320 or the NUM_TANQUE
    // of 1310. Use one spelling everywhere, since "1" and "01" are different strings.
    QString NUM_BICO, COD_ITEM, NUM_TANQUE;
};
using TRegistro1370List = TRegistroList<TRegistro1370>;

class TRegistro1350
{
public:
    QString SERIE, FABRICANTE, MODELO;
    TVURiMedicao TIPO_MEDICAO = medAnalogico;
    TRegistro1360List Registro1360;
    TRegistro1370List Registro1370;
};
using TRegistro1350List = TRegistroList<TRegistro1350>;

class TRegistro1391
{
public:
    QDate DT_REGISTRO;
    // Quantities here are Currency rather than the double used for fuel volumes, so their
    // precision is that of the Currency type.
    Currency QTD_MOID, ESTQ_INI, QTD_PRODUZ, ENT_ANID_HID, OUTR_ENTR, PERDA, CONS, SAI_ANI_HID, SAIDAS, ESTQ_FIN,
        ESTQ_INI_MEL, PROD_DIA_MEL, UTIL_MEL, PROD_ALC_MEL;
    QString OBS;
};
using TRegistro1391List = TRegistroList<TRegistro1391>;

class TRegistro1390
{
public:
    QString COD_PROD;
    TRegistro1391List Registro1391;
};
using TRegistro1390List = TRegistroList<TRegistro1390>;

class TRegistro1400
{
public:
    QString COD_ITEM, MUN;
    Currency VALOR;
};
using TRegistro1400List = TRegistroList<TRegistro1400>;

class TRegistro1510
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
using TRegistro1510List = TRegistroList<TRegistro1510>;

class TRegistro1500
{
public:
    // Codes are kept as text so that leading zeros survive: "06" stays "06", where an integer
    // would turn it into 6.
    QString IND_OPER, IND_EMIT, COD_PART, COD_MOD;
    TVURiCodSit COD_SIT = sdRegular;
    QString SER, SUB;
    TVURiClasseConsumo COD_CONS = ccComercial;
    QString NUM_DOC;
    QDate DT_DOC, DT_E_S;
    Currency VL_DOC, VL_DESC, VL_FORN, VL_SERV_NT, VL_TERC, VL_DA, VL_BC_ICMS, VL_ICMS, VL_BC_ICMS_ST, VL_ICMS_ST;
    QString COD_INF;
    Currency VL_PIS, VL_COFINS;
    // These two start at a value meaning none, so an unset field can be told apart. COD_CONS
    // cannot: it starts as ccComercial, a real class.
    TVURiTpLigacao TP_LIGACAO = tlNenhum;
    TVURiGrupoTensao COD_GRUPO_TENSAO = gtNenhum;
    TRegistro1510List Registro1510;
};
using TRegistro1500List = TRegistroList<TRegistro1500>;

class TRegistro1600
{
public:
    QString COD_PART;
    Currency TOT_CREDITO, TOT_DEBITO;
};
using TRegistro1600List = TRegistroList<TRegistro1600>;

// The card and payment-institution totals from 016 (2022) on, in place of 1600.
class TRegistro1601
{
public:
    QString COD_PART_IP, COD_PART_IT;
    Currency TOT_VS, TOT_ISS, TOT_OUTROS;
};
using TRegistro1601List = TRegistroList<TRegistro1601>;

class TRegistro1710
{
public:
    // The ends of the range are text, so comparing them directly gives the wrong order: "9" sorts
    // after "10". Convert to numbers before checking a range.
    QString NUM_DOC_INI, NUM_DOC_FIN;
};
using TRegistro1710List = TRegistroList<TRegistro1710>;

class TRegistro1700
{
public:
    TVURiDispositivo COD_DISP = cdaFormSeguranca;
    QString COD_MOD, SER, SUB, NUM_DOC_INI, NUM_DOC_FIN, NUM_AUT;
    TRegistro1710List Registro1710;
};
using TRegistro1700List = TRegistroList<TRegistro1700>;

class TRegistro1800
{
public:
    Currency VL_CARGA, VL_PASS, VL_FAT, IND_RAT, VL_ICMS_ANT, VL_BC_ICMS, VL_ICMS_APUR, VL_BC_ICMS_APUR, VL_DIF;
};
using TRegistro1800List = TRegistroList<TRegistro1800>;

class TRegistro1922
{
public:
    QString NUM_DA, NUM_PROC, IND_PROC, PROC, TXT_COMPL;
};
using TRegistro1922List = TRegistroList<TRegistro1922>;

class TRegistro1923
{
public:
    QString COD_PART, COD_MOD, SER, SUB, NUM_DOC;
    QDate DT_DOC;
    QString COD_ITEM;
    Currency VL_AJ_ITEM;
};
using TRegistro1923List = TRegistroList<TRegistro1923>;

// One adjustment has two independent sets of detail, the supporting processes in 1922 and the
// documents in 1923; either list may be empty.
class TRegistro1921
{
public:
    QString COD_AJ_APUR, DESCR_COMPL_AJ;
    Currency VL_AJ_APUR;
    TRegistro1922List Registro1922;
    TRegistro1923List Registro1923;
};
using TRegistro1921List = TRegistroList<TRegistro1921>;

class TRegistro1925
{
public:
    QString COD_INF_ADIC;
    Currency VL_INF_ADIC;
    QString DESCR_COMPL_AJ;
};
using TRegistro1925List = TRegistroList<TRegistro1925>;

class TRegistro1926
{
public:
    QString COD_OR;
    Currency VL_OR;
    QDate DT_VCTO;
    // MES_REF is text, unlike DT_VCTO, because a QDate cannot hold a month without a day. The
    // caller supplies it already formatted.
    QString COD_REC, NUM_PROC, IND_PROC, PROC, TXT_COMPL, MES_REF;
};
using TRegistro1926List = TRegistroList<TRegistro1926>;

class TRegistro1920
{
public:
    // Totals are not summed from the child lists. Two 1921 rows of 100 and 50 do not change
    // VL_TOT_AJ_DEBITOS_OA, so the caller must set it to agree with them.
    Currency VL_TOT_TRANSF_DEBITOS_OA, VL_TOT_AJ_DEBITOS_OA, VL_ESTORNOS_CRED_OA, VL_TOT_TRANSF_CREDITOS_OA,
        VL_TOT_AJ_CREDITOS_OA, VL_ESTORNOS_DEB_OA, VL_SLD_CREDOR_ANT_OA, VL_SLD_APURADO_OA, VL_TOT_DED,
        VL_ICMS_RECOLHER_OA, VL_SLD_CREDOR_TRANSP_OA, DEB_ESP_OA;
    TRegistro1921List Registro1921;
    TRegistro1925List Registro1925;
    TRegistro1926List Registro1926;
};
using TRegistro1920List = TRegistroList<TRegistro1920>;

// A sub-assessment can cover several periods, each with its own 1920 totals below it.
class TRegistro1910
{
public:
    QDate DT_INI, DT_FIN;
    TRegistro1920List Registro1920;
};
using TRegistro1910List = TRegistroList<TRegistro1910>;

class TRegistro1900
{
public:
    QString IND_APUR_ICMS, DESCR_COMPL_OUT_APUR;
    TRegistro1910List Registro1910;
};
using TRegistro1900List = TRegistroList<TRegistro1900>;

// Root of the tree. It holds the top-level lists by value, so destroying it destroys them as well.
class TRegistro1001 : public TOpenBlocos
{
public:
    TRegistro1010List Registro1010;
    TRegistro1100List Registro1100;
    TRegistro1200List Registro1200;
    TRegistro1300List Registro1300;
    TRegistro1350List Registro1350;
    TRegistro1390List Registro1390;
    TRegistro1400List Registro1400;
    TRegistro1500List Registro1500;
    TRegistro1600List Registro1600;
    TRegistro1601List Registro1601;
    TRegistro1700List Registro1700;
    TRegistro1800List Registro1800;
    TRegistro1900List Registro1900;
};

class TRegistro1990
{
public:
    int QTD_LIN_1 = 0;
};

class TBloco_1 : public TBlocoEFD
{
public:
    TBloco_1();

    // Borrowed pointer, null until someone sets it. This class declares no destructor that would
    // delete it, so the other block must outlive its use here.
    TBloco_0 *Bloco_0 = nullptr;

    // Dereferences without a null check, so it is valid only while the opening record exists.
    TRegistro1001 &Registro1001() { return *m_abertura; }
    TRegistro1990 &Registro1990() { return m_fechamento; }
    // Despite the name it creates nothing: a block has a single opening record, and repeated calls
    // return that same object with its contents intact.
    TRegistro1001 &Registro1001New() { return *m_abertura; }

    TRegistro1010 &Registro1010New() { return m_abertura->Registro1010.New(); }
    TRegistro1100 &Registro1100New() { return m_abertura->Registro1100.New(); }
    // Child creators take no parent argument, so call order decides where a record belongs: 1100,
    // then 1105, then 1110. Finish one parent's children before creating the next parent.
    TRegistro1105 &Registro1105New();
    TRegistro1110 &Registro1110New();
    TRegistro1200 &Registro1200New() { return m_abertura->Registro1200.New(); }
    TRegistro1210 &Registro1210New();
    TRegistro1300 &Registro1300New() { return m_abertura->Registro1300.New(); }
    TRegistro1310 &Registro1310New();
    TRegistro1320 &Registro1320New();
    TRegistro1350 &Registro1350New() { return m_abertura->Registro1350.New(); }
    TRegistro1360 &Registro1360New();
    TRegistro1370 &Registro1370New();
    TRegistro1390 &Registro1390New() { return m_abertura->Registro1390.New(); }
    TRegistro1391 &Registro1391New();
    TRegistro1400 &Registro1400New() { return m_abertura->Registro1400.New(); }
    TRegistro1500 &Registro1500New() { return m_abertura->Registro1500.New(); }
    TRegistro1510 &Registro1510New();
    TRegistro1600 &Registro1600New() { return m_abertura->Registro1600.New(); }
    TRegistro1601 &Registro1601New() { return m_abertura->Registro1601.New(); }
    TRegistro1700 &Registro1700New() { return m_abertura->Registro1700.New(); }
    TRegistro1710 &Registro1710New();
    TRegistro1800 &Registro1800New() { return m_abertura->Registro1800.New(); }
    TRegistro1900 &Registro1900New() { return m_abertura->Registro1900.New(); }
    TRegistro1910 &Registro1910New();
    TRegistro1920 &Registro1920New();
    // The deepest branch: 1900, 1910, 1920 and 1921 must exist before a 1922 or 1923 can be
    // placed.
    TRegistro1921 &Registro1921New();
    TRegistro1922 &Registro1922New();
    TRegistro1923 &Registro1923New();
    TRegistro1925 &Registro1925New();
    TRegistro1926 &Registro1926New();

    // Needs the tree, so it has to run before LiberaRegistros.
    void WriteRegistro1001();
    void WriteRegistro1990();

    // The counters take only a record code, so the figure is for the block, not for one parent.
    // The literal must match the code exactly; a mistyped one still compiles.
    int Registro1010Count() const { return Count("1010"); }
    int Registro1100Count() const { return Count("1100"); }
    int Registro1105Count() const { return Count("1105"); }
    int Registro1110Count() const { return Count("1110"); }
    int Registro1200Count() const { return Count("1200"); }
    int Registro1210Count() const { return Count("1210"); }
    int Registro1300Count() const { return Count("1300"); }
    int Registro1310Count() const { return Count("1310"); }
    int Registro1320Count() const { return Count("1320"); }
    int Registro1350Count() const { return Count("1350"); }
    int Registro1360Count() const { return Count("1360"); }
    int Registro1370Count() const { return Count("1370"); }
    int Registro1390Count() const { return Count("1390"); }
    int Registro1391Count() const { return Count("1391"); }
    int Registro1400Count() const { return Count("1400"); }
    int Registro1500Count() const { return Count("1500"); }
    int Registro1510Count() const { return Count("1510"); }
    int Registro1600Count() const { return Count("1600"); }
    int Registro1601Count() const { return Count("1601"); }
    int Registro1700Count() const { return Count("1700"); }
    int Registro1710Count() const { return Count("1710"); }
    int Registro1800Count() const { return Count("1800"); }
    int Registro1900Count() const { return Count("1900"); }
    int Registro1910Count() const { return Count("1910"); }
    int Registro1920Count() const { return Count("1920"); }
    int Registro1921Count() const { return Count("1921"); }
    int Registro1922Count() const { return Count("1922"); }
    int Registro1923Count() const { return Count("1923"); }
    int Registro1925Count() const { return Count("1925"); }
    int Registro1926Count() const { return Count("1926"); }

    TOpenBlocos &Abertura() override { return *m_abertura; }
    // Returns a reference, so the base class can update the closing record's counter in place.
    int &QtdLinhas() override { return m_fechamento.QTD_LIN_1; }
    void CriaRegistros() override;
    // Drops the whole tree and leaves m_abertura null, which invalidates references obtained
    // earlier from the accessors or creators. The closing record is untouched, so QTD_LIN_1 keeps
    // its value.
    void LiberaRegistros() override { m_abertura.reset(); }

private:
    void Numero(const QString &valor, const char *reg, const QString &documento, const QString &campo);

    // Sole owner of the records; holding it in a unique_ptr also makes the block non-copyable.
    std::unique_ptr<TRegistro1001> m_abertura;
    TRegistro1990 m_fechamento;
};
