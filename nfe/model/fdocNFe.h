/*
 * Holds one invoice as a tree of plain values with TNFe at its root, which NotaFiscal keeps and
 * its reader and writer work on. Groups are direct members, so a group missing from the XML looks
 * just like one whose fields still have their starting values. Copying or comparing a TNFe goes
 * down member by member to the items of its lists, and TInfNFe alone adds a rule of its own, for
 * an unset version. Nothing here adds up totals, works out taxes or checks codes: whoever fills
 * the model sets those values.
 */
#pragma once
// One NF-e (model 55) or NFC-e (model 65) as plain data: one class per XML group, fields named
// after their tags. Every group owns its sub-groups and lists for its whole life; Assign is a
// deep copy between objects of the same class only.
#include "dfe/fdocConversao.h"
#include "dfe/fdocConversaoNFe.h"
#include "dfe/fdocSignature.h"
#include "nfe/model/NFeColecao.h"
#include "nfe/model/fdocProcNFe.h"
#include "platform/Currency.h"

#include <QDateTime>
#include <QString>

// TNFe has a TSignature member, and its defaulted operator== would be deleted if that type had no
// usable comparison, so this must be declared before TNFe is. It compares four named fields by
// hand: a field that must count in the comparison has to be added there too.
bool operator==(const TSignature &a, const TSignature &b);

// Typed deep copy and field-by-field equality of a group.
#define NFE_GRUPO(T)                                                                                          \
    void Assign(const T &Source)                                                                             \
    {                                                                                                        \
        if (this != &Source)                                                                                 \
            *this = Source;                                                                                  \
    }                                                                                                        \
    bool operator==(const T &) const = default;

// dec4 of the model: exact four decimals.
using dec4 = Currency;

// ---- root, header and parties ----------------------------------------------------------------

class TInfNFe
{
public:
    // Needed because declaring the copy constructor below stops the compiler from supplying a
    // default one.
    TInfNFe() = default;
    // ID and m_versao are first set to their starting values, then Assign overwrites both, so
    // construction and assignment follow the same version rule.
    TInfNFe(const TInfNFe &o) { Assign(o); }
    // Declaring the copy operations by hand also means there are no implicit moves: moving a TNFe
    // still copies this part and applies the version rule.
    TInfNFe &operator=(const TInfNFe &o)
    {
        // There is no self-assignment test: assigning an object to itself can at most turn a
        // stored 0 into 2.0, and Versao() already answered 2.0 before.
        Assign(o);
        return *this;
    }
    // Copies the version as read, so a copy of an unset version holds 2.0.
    void Assign(const TInfNFe &Source)
    {
        // Copied field by field, unlike the groups that use NFE_GRUPO: a new field of this class
        // is lost in copies unless it is added here and in operator==.
        ID = Source.ID;
        // Goes through Versao(), not m_versao: a source that holds 0 gives a copy that holds 2.0,
        // while 3.1 is copied as 3.1.
        m_versao = Source.Versao();
    }
    // Compares the versions as read. With the raw field, an unset object (0) and its own copy
    // (2.0) would differ; here both read 2.0 and are equal.
    bool operator==(const TInfNFe &o) const { return ID == o.ID && Versao() == o.Versao(); }

    QString ID;
    // Zero and negative values count as unset and read as 2.0, so setVersao(0) brings the default
    // back.
    double Versao() const { return m_versao <= 0 ? 2.0 : m_versao; }
    void setVersao(double v) { m_versao = v; }
    // versao="3.10": two decimals and a point whatever the locale.
    QString VersaoStr() const;

private:
    // Raw value, where 0 stands for unset. Use Versao() to read it, as an unset 0 must not reach a
    // text or a comparison.
    double m_versao = 0;
};

class TRefNF
{
public:
    // Copy and equality come from the compiler, so a field added to a class with this macro is
    // included in both without further work. A member type without a usable operator== makes the
    // group's own one deleted, which shows as an error where groups are compared. Null and empty
    // strings compare equal.
    NFE_GRUPO(TRefNF)
    int cUF = 0;
    // Text, so that leading zeros survive: "0512" as an int would become 512.
    QString AAMM;
    QString CNPJ;
    int modelo = 0;
    int serie = 0;
    // An int is wide enough for the nine digits of a note number: 999999999 is below 2147483647.
    int nNF = 0;
};

class TRefNFP
{
public:
    NFE_GRUPO(TRefNFP)
    int cUF = 0;
    QString AAMM;
    QString CNPJCPF;
    QString IE;
    // Text here but an int in TRefNF: a model such as "04" keeps its zero, and the two fields
    // cannot be assigned to each other directly.
    QString modelo;
    int serie = 0;
    int nNF = 0;
};

class TRefECF
{
public:
    NFE_GRUPO(TRefECF)
    TpcnECFModRef modelo = ECFModRefVazio;
    QString nECF;
    QString nCOO;
};

// Has room for every kind of reference at once and does not record which one is meant; that shows
// only in which member was filled. The schema takes one kind per NFref, so two referenced notes
// need two items.
class TNFrefCollectionItem
{
public:
    NFE_GRUPO(TNFrefCollectionItem)
    QString refNFe;
    // Access keys are text because their 44 digits fit in no built-in integer type.
    QString refCTe;
    TRefNF RefNF;
    TRefNFP RefNFP;
    TRefECF RefECF;
};
class TNFrefCollection : public TNFeColecao<TNFrefCollectionItem>
{
public:
    // Hides the Assign of the base class, so a call by this name accepts the same collection class
    // and not some other list. The other collections below repeat the pattern.
    void Assign(const TNFrefCollection &s) { TNFeColecao::Assign(s); }
};

class TIde
{
public:
    NFE_GRUPO(TIde)
    int cUF = 0;
    // Held as a number, so leading zeros are gone: 00001234 is kept as 1234, and the text form has
    // to be padded back to its width.
    int cNF = 0;
    QString natOp;
    TpcnIndicadorPagamento indPag = ipVista;
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
    // Qt compares date-times as moments: 10:00 at offset -03:00 equals 13:00 UTC, so equal notes
    // may still hold different offsets. A date never set is null, which can be tested, unlike the
    // enum fields with their ready values.
    QDateTime dEmi;
    QDateTime dSaiEnt;
    // Kept apart from dSaiEnt: setting the date does not set the time, nor the other way round.
    QDateTime hSaiEnt;
    TpcnTipoNFe tpNF = tnEntrada;
    TpcnDestinoOperacao idDest = doInterna;
    int cMunFG = 0;
    TNFrefCollection NFref;
    TpcnTipoImpressao tpImp = tiSemGeracao;
    TpcnTipoEmissao tpEmis = teNormal;
    int cDV = 0;
    // A fresh identification starts as taProducao, so a test note must have its environment set
    // explicitly.
    TpcnTipoAmbiente tpAmb = taProducao;
    TpcnFinalidadeNFe finNFe = fnNormal;
    TpcnConsumidorFinal indFinal = cfNao;
    TpcnPresencaComprador indPres = pcNao;
    TpcnProcessoEmissao procEmi = peAplicativoContribuinte;
    QString verProc;
    // Goes with xJust and describes a contingency issue. Changing tpEmis neither fills nor clears
    // the two.
    QDateTime dhCont;
    QString xJust;
};

class TenderEmit
{
public:
    NFE_GRUPO(TenderEmit)
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    int cMun = 0;
    QString xMun;
    QString UF;
    // A number again: the postal code 01310-100 is kept as 1310100 and needs padding to eight
    // digits when shown.
    int CEP = 0;
    // This code and the name in xPais are defaults that belong together; changing one does not
    // change the other, so set both for another country.
    int cPais = 1058;
    QString xPais = QStringLiteral("BRASIL");
    QString fone;
};

// Same fields as TenderEmit but a separate type, so Assign between the two does not compile and an
// address must be copied field by field.
class TenderDest
{
public:
    NFE_GRUPO(TenderDest)
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    int cMun = 0;
    QString xMun;
    QString UF;
    int CEP = 0;
    int cPais = 1058;
    QString xPais = QStringLiteral("BRASIL");
    QString fone;
};

class TEmit
{
public:
    NFE_GRUPO(TEmit)
    QString CNPJCPF;
    QString xNome;
    QString xFant;
    TenderEmit EnderEmit;
    QString IE;
    QString IEST;
    QString IM;
    QString CNAE;
    TpcnCRT CRT = crtRegimeNormal;
};

class TAvulsa
{
public:
    NFE_GRUPO(TAvulsa)
    QString CNPJ;
    QString xOrgao;
    QString matr;
    QString xAgente;
    QString fone;
    QString UF;
    QString nDAR;
    QDateTime dEmi;
    dec4 vDAR;
    QString repEmi;
    QDateTime dPag;
};

// CNPJCPF holds either number in one field, told apart by length: 14 digits for a CNPJ, 11 for a
// CPF. A buyer from abroad is identified by idEstrangeiro instead.
class TDest
{
public:
    NFE_GRUPO(TDest)
    QString CNPJCPF;
    QString idEstrangeiro;
    QString xNome;
    TenderDest EnderDest;
    TpcnindIEDest indIEDest = inContribuinte;
    QString IE;
    QString ISUF;
    QString IM;
    QString Email;
};

class TRetirada
{
public:
    NFE_GRUPO(TRetirada)
    QString CNPJCPF;
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    int cMun = 0;
    QString xMun;
    QString UF;
};

// Repeats the fields of TRetirada as its own type, so pick-up and delivery places cannot be
// exchanged by mistake through Assign.
class TEntrega
{
public:
    NFE_GRUPO(TEntrega)
    QString CNPJCPF;
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    int cMun = 0;
    QString xMun;
    QString UF;
};

class TautXMLCollectionItem
{
public:
    NFE_GRUPO(TautXMLCollectionItem)
    QString CNPJCPF;
};
class TautXMLCollection : public TNFeColecao<TautXMLCollectionItem>
{
public:
    void Assign(const TautXMLCollection &s) { TNFeColecao::Assign(s); }
};

// ---- items -----------------------------------------------------------------------------------

class TNVECollectionItem
{
public:
    NFE_GRUPO(TNVECollectionItem)
    QString NVE;
};
class TNVECollection : public TNFeColecao<TNVECollectionItem>
{
public:
    void Assign(const TNVECollection &s) { TNFeColecao::Assign(s); }
};

class TAdiCollectionItem
{
public:
    NFE_GRUPO(TAdiCollectionItem)
    int nAdicao = 0;
    int nSeqAdi = 0;
    QString cFabricante;
    dec4 vDescDI;
    QString nDraw;
};
class TAdiCollection : public TNFeColecao<TAdiCollectionItem>
{
public:
    void Assign(const TAdiCollection &s) { TNFeColecao::Assign(s); }
};

class TDICollectionItem
{
public:
    NFE_GRUPO(TDICollectionItem)
    QString nDi;
    QDateTime dDi;
    QString xLocDesemb;
    QString UFDesemb;
    QDateTime dDesemb;
    TpcnTipoViaTransp tpViaTransp = tvMaritima;
    dec4 vAFRMM;
    TpcnTipoIntermedio tpIntermedio = tiContaPropria;
    QString CNPJ;
    QString UFTerceiro;
    QString cExportador;
    TAdiCollection adi;
};
class TDICollection : public TNFeColecao<TDICollectionItem>
{
public:
    void Assign(const TDICollection &s) { TNFeColecao::Assign(s); }
};

class TdetExportCollectionItem
{
public:
    NFE_GRUPO(TdetExportCollectionItem)
    QString nDraw;
    QString nRE;
    QString chNFe;
    dec4 qExport;
};
class TdetExportCollection : public TNFeColecao<TdetExportCollectionItem>
{
public:
    void Assign(const TdetExportCollection &s) { TNFeColecao::Assign(s); }
};

class TrastroCollectionItem
{
public:
    NFE_GRUPO(TrastroCollectionItem)
    QString nLote;
    dec4 qLote;
    QDateTime dFab;
    QDateTime dVal;
};
class TrastroCollection : public TNFeColecao<TrastroCollectionItem>
{
public:
    void Assign(const TrastroCollection &s) { TNFeColecao::Assign(s); }
};

// Batch, quantity and dates are also found in TrastroCollectionItem. The two lists are
// independent: filling med adds nothing to rastro.
class TmedCollectionItem
{
public:
    NFE_GRUPO(TmedCollectionItem)
    QString cProdANVISA;
    QString nLote;
    dec4 qLote;
    QDateTime dFab;
    QDateTime dVal;
    dec4 vPMC;
};
class TmedCollection : public TNFeColecao<TmedCollectionItem>
{
public:
    void Assign(const TmedCollection &s) { TNFeColecao::Assign(s); }
};

class TarmaCollectionItem
{
public:
    NFE_GRUPO(TarmaCollectionItem)
    TpcnTipoArma tpArma = taUsoPermitido;
    QString nSerie;
    QString nCano;
    QString descr;
};
class TarmaCollection : public TNFeColecao<TarmaCollectionItem>
{
public:
    void Assign(const TarmaCollection &s) { TNFeColecao::Assign(s); }
};

// Power, weights and several codes are text, kept exactly as given, with no rounding or loss of
// leading zeros; elsewhere, as in TVolCollectionItem, weights are dec4.
class TveicProd
{
public:
    NFE_GRUPO(TveicProd)
    TpcnTipoOperacao tpOP = toVendaConcessionaria;
    QString chassi;
    QString cCor;
    QString xCor;
    QString pot;
    QString Cilin;
    QString pesoL;
    QString pesoB;
    QString nSerie;
    QString tpComb;
    QString nMotor;
    QString CMT;
    QString dist;
    int anoMod = 0;
    int anoFab = 0;
    QString tpPint;
    int tpVeic = 0;
    int espVeic = 0;
    QString VIN;
    TpcnCondicaoVeiculo condVeic = cvAcabado;
    QString cMod;
    QString cCorDENATRAN;
    int lota = 0;
    int tpRest = 0;
};

class TCIDE
{
public:
    NFE_GRUPO(TCIDE)
    dec4 qBCProd;
    dec4 vAliqProd;
    dec4 vCIDE;
};

class TICMSComb
{
public:
    NFE_GRUPO(TICMSComb)
    dec4 vBCICMS;
    dec4 vICMS;
    dec4 vBCICMSST;
    dec4 vICMSST;
};

class TICMSInter
{
public:
    NFE_GRUPO(TICMSInter)
    dec4 vBCICMSSTDest;
    dec4 vICMSSTDest;
};

class TICMSCons
{
public:
    NFE_GRUPO(TICMSCons)
    dec4 vBCICMSSTCons;
    dec4 vICMSSTCons;
    QString UFcons;
};

class Tencerrante
{
public:
    NFE_GRUPO(Tencerrante)
    int nBico = 0;
    int nBomba = 0;
    int nTanque = 0;
    dec4 vEncIni;
    dec4 vEncFin;
};

// Its ICMS member is a TICMSComb, not the TICMS of TImposto: amounts set in one do not reach the
// other.
class TComb
{
public:
    NFE_GRUPO(TComb)
    int cProdANP = 0;
    dec4 pMixGN;
    QString descANP;
    dec4 pGLP;
    dec4 pGNn;
    dec4 pGNi;
    dec4 vPart;
    QString CODIF;
    dec4 qTemp;
    QString UFcons;
    TCIDE CIDE;
    TICMSComb ICMS;
    TICMSInter ICMSInter;
    TICMSCons ICMSCons;
    Tencerrante encerrante;
};

class TProd
{
public:
    NFE_GRUPO(TProd)
    QString cProd;
    // Starts at 0 and is not tied to the item's place in Det, so inserting or reordering items
    // leaves the old numbers in place.
    int nItem = 0;
    QString cEAN;
    QString xProd;
    QString NCM;
    TNVECollection NVE;
    QString EXTIPI;
    QString CFOP;
    QString uCom;
    dec4 qCom;
    // A double because a unit price may need more than the four decimals of dec4: 0.12345 would
    // not fit. Equality is then exact binary comparison, so a price computed as 0.1 + 0.2 differs
    // from one typed as 0.3.
    double vUnCom = 0;
    dec4 vProd;
    QString cEANTrib;
    QString uTrib;
    dec4 qTrib;
    double vUnTrib = 0;
    dec4 vFrete;
    dec4 vSeg;
    dec4 vDesc;
    dec4 vOutro;
    TpcnIndicadorTotal IndTot = itSomaTotalNFe;
    TDICollection DI;
    QString xPed;
    QString nItemPed;
    TdetExportCollection detExport;
    TrastroCollection rastro;
    TveicProd veicProd;
    TmedCollection med;
    TarmaCollection arma;
    TComb comb;
    QString nRECOPI;
    QString nFCI;
    QString CEST;
};

// One class serves all tax situations, with the fields of each side by side. Changing CST or CSOSN
// clears nothing, so amounts set for an earlier situation stay until they are overwritten.
class TICMS
{
public:
    NFE_GRUPO(TICMS)
    TpcnOrigemMercadoria orig = oeNacional;
    TpcnCSTIcms CST = cst00;
    TpcnCSOSNIcms CSOSN = csosnVazio;
    TpcnDeterminacaoBaseIcms modBC = dbiMargemValorAgregado;
    dec4 pRedBC;
    dec4 vBC;
    dec4 pICMS;
    dec4 vICMS;
    TpcnDeterminacaoBaseIcmsST modBCST = dbisPrecoTabelado;
    dec4 pMVAST;
    dec4 pRedBCST;
    dec4 vBCST;
    dec4 pICMSST;
    dec4 vICMSST;
    QString UFST;
    dec4 pBCOp;
    dec4 vBCSTRet;
    dec4 vICMSSTRet;
    TpcnMotivoDesoneracaoICMS motDesICMS = mdiTaxi;
    dec4 pCredSN;
    dec4 vCredICMSSN;
    dec4 vBCSTDest;
    dec4 vICMSSTDest;
    dec4 vICMSDeson;
    dec4 vICMSOp;
    dec4 pDif;
    dec4 vICMSDif;
    dec4 vBCFCP;
    dec4 pFCP;
    dec4 vFCP;
    dec4 vBCFCPST;
    dec4 pFCPST;
    dec4 vFCPST;
    dec4 vBCFCPSTRet;
    dec4 pFCPSTRet;
    dec4 vFCPSTRet;
    dec4 pST;
};

// The tax can rest on a value (vBC with pIPI) or on a quantity (qUnid with vUnid). Both pairs are
// always present, and vIPI is stored, not derived from either.
class TIPI
{
public:
    NFE_GRUPO(TIPI)
    QString clEnq;
    QString CNPJProd;
    QString cSelo;
    int qSelo = 0;
    QString cEnq;
    TpcnCstIpi CST = ipi00;
    dec4 vBC;
    dec4 qUnid;
    dec4 vUnid;
    dec4 pIPI;
    dec4 vIPI;
};

class TII
{
public:
    NFE_GRUPO(TII)
    dec4 vBc;
    dec4 vDespAdu;
    dec4 vII;
    dec4 vIOF;
};

// Two ways to reach vPIS: a base of 200.00 at pPIS 1.65 percent gives 3.30, while qBCProd 200 at
// vAliqProd 0.05 per unit gives 10.00. The caller does the sum and stores the result.
class TPIS
{
public:
    NFE_GRUPO(TPIS)
    TpcnCstPis CST = pis01;
    dec4 vBC;
    dec4 pPIS;
    dec4 vPIS;
    dec4 qBCProd;
    dec4 vAliqProd;
};

class TPISST
{
public:
    NFE_GRUPO(TPISST)
    dec4 vBc;
    dec4 pPis;
    dec4 qBCProd;
    dec4 vAliqProd;
    dec4 vPIS;
};

class TCOFINS
{
public:
    NFE_GRUPO(TCOFINS)
    TpcnCstCofins CST = cof01;
    dec4 vBC;
    dec4 pCOFINS;
    dec4 vCOFINS;
    dec4 vBCProd;
    dec4 vAliqProd;
    dec4 qBCProd;
};

class TCOFINSST
{
public:
    NFE_GRUPO(TCOFINSST)
    dec4 vBC;
    dec4 pCOFINS;
    dec4 qBCProd;
    dec4 vAliqProd;
    dec4 vCOFINS;
};

// Several indicators start at a definite answer, such as iirSim and iiSim. Goods items carry these
// values too, so an indicator alone does not show that the service tax applies.
class TISSQN
{
public:
    NFE_GRUPO(TISSQN)
    dec4 vBC;
    dec4 vAliq;
    dec4 vISSQN;
    int cMunFG = 0;
    QString cListServ;
    TpcnISSQNcSitTrib cSitTrib = ISSQNcSitTribVazio;
    dec4 vDeducao;
    dec4 vOutro;
    dec4 vDescIncond;
    dec4 vDescCond;
    TpcnindISSRet indISSRet = iirSim;
    dec4 vISSRet;
    TpcnindISS indISS = iiExigivel;
    QString cServico;
    int cMun = 0;
    int cPais = 0;
    QString nProcesso;
    TpcnindIncentivo indIncentivo = iiSim;
};

class TICMSUFDest
{
public:
    NFE_GRUPO(TICMSUFDest)
    dec4 vBCUFDest;
    dec4 vBCFCPUFDest;
    dec4 pFCPUFDest;
    dec4 pICMSUFDest;
    dec4 pICMSInter;
    dec4 pICMSInterPart;
    dec4 vFCPUFDest;
    dec4 vICMSUFDest;
    dec4 vICMSUFRemet;
};

// Every tax group is there for every item, so its members can be read without a null test; whether
// a tax applies has to be judged from its contents.
class TImposto
{
public:
    NFE_GRUPO(TImposto)
    dec4 vTotTrib;
    TICMS ICMS;
    TIPI IPI;
    TII II;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TISSQN ISSQN;
    TICMSUFDest ICMSUFDest;
};

class TDetCollectionItem
{
public:
    NFE_GRUPO(TDetCollectionItem)
    TProd Prod;
    TImposto Imposto;
    dec4 pDevol;
    dec4 vIPIDevol;
    QString infAdProd;
};
class TDetCollection : public TNFeColecao<TDetCollectionItem>
{
public:
    void Assign(const TDetCollection &s) { TNFeColecao::Assign(s); }
};

// ---- totals, transport, billing, payment, later groups -----------------------------------------

class TICMSTot
{
public:
    // Stored totals, independent of Det: with two items of vProd 10.00 and 5.50, vProd here stays
    // as it was until the caller sets 15.50. Any change to an item's amounts therefore calls for
    // updating this group as well.
    NFE_GRUPO(TICMSTot)
    dec4 vBC;
    dec4 vICMS;
    dec4 vICMSDeson;
    dec4 vFCPUFDest;
    dec4 vICMSUFDest;
    dec4 vICMSUFRemet;
    dec4 vFCP;
    dec4 vBCST;
    dec4 vST;
    dec4 vFCPST;
    dec4 vFCPSTRet;
    dec4 vProd;
    dec4 vFrete;
    dec4 vSeg;
    dec4 vDesc;
    dec4 vII;
    dec4 vIPI;
    dec4 vIPIDevol;
    dec4 vPIS;
    dec4 vCOFINS;
    dec4 vOutro;
    // The note's final amount is an ordinary field too; changing vDesc or vFrete does not move it.
    dec4 vNF;
    dec4 vTotTrib;
};

class TISSQNtot
{
public:
    NFE_GRUPO(TISSQNtot)
    dec4 vServ;
    dec4 vBC;
    dec4 vISS;
    dec4 vPIS;
    dec4 vCOFINS;
    QDateTime dCompet;
    dec4 vDeducao;
    dec4 vOutro;
    dec4 vDescIncond;
    dec4 vDescCond;
    dec4 vISSRet;
    TpcnRegTribISSQN cRegTrib = RTISSMicroempresaMunicipal;
};

class TretTrib
{
public:
    NFE_GRUPO(TretTrib)
    dec4 vRetPIS;
    dec4 vRetCOFINS;
    dec4 vRetCSLL;
    dec4 vBCIRRF;
    dec4 vIRRF;
    dec4 vBCRetPrev;
    dec4 vRetPrev;
};

class TTotal
{
public:
    NFE_GRUPO(TTotal)
    TICMSTot ICMSTot;
    TISSQNtot ISSQNtot;
    TretTrib retTrib;
};

class TTransporta
{
public:
    NFE_GRUPO(TTransporta)
    QString CNPJCPF;
    QString xNome;
    QString IE;
    QString xEnder;
    QString xMun;
    QString UF;
};

class TretTransp
{
public:
    NFE_GRUPO(TretTransp)
    dec4 vServ;
    dec4 vBCRet;
    dec4 pICMSRet;
    dec4 vICMSRet;
    QString CFOP;
    int cMunFG = 0;
};

class TveicTransp
{
public:
    NFE_GRUPO(TveicTransp)
    QString placa;
    QString UF;
    QString RNTC;
};

// Same three fields as TveicTransp, yet a type of its own because trailers form a list while the
// towing vehicle is single.
class TreboqueCollectionItem
{
public:
    NFE_GRUPO(TreboqueCollectionItem)
    QString placa;
    QString UF;
    QString RNTC;
};
class TreboqueCollection : public TNFeColecao<TreboqueCollectionItem>
{
public:
    void Assign(const TreboqueCollection &s) { TNFeColecao::Assign(s); }
};

class TLacresCollectionItem
{
public:
    NFE_GRUPO(TLacresCollectionItem)
    QString nLacre;
};
class TLacresCollection : public TNFeColecao<TLacresCollectionItem>
{
public:
    void Assign(const TLacresCollection &s) { TNFeColecao::Assign(s); }
};

class TVolCollectionItem
{
public:
    NFE_GRUPO(TVolCollectionItem)
    int qVol = 0;
    QString esp;
    QString marca;
    QString nVol;
    dec4 pesoL;
    dec4 pesoB;
    // A list inside a list item: copying TTransp copies the volumes and, with each volume, its
    // seals.
    TLacresCollection Lacres;
};
class TVolCollection : public TNFeColecao<TVolCollectionItem>
{
public:
    void Assign(const TVolCollection &s) { TNFeColecao::Assign(s); }
};

class TTransp
{
public:
    NFE_GRUPO(TTransp)
    TpcnModalidadeFrete modFrete = mfContaEmitente;
    TTransporta Transporta;
    TretTransp retTransp;
    TveicTransp veicTransp;
    TVolCollection Vol;
    TreboqueCollection Reboque;
    QString vagao;
    QString balsa;
};

class TFat
{
public:
    NFE_GRUPO(TFat)
    QString nFat;
    dec4 vOrig;
    dec4 vDesc;
    dec4 vLiq;
};

class TDupCollectionItem
{
public:
    NFE_GRUPO(TDupCollectionItem)
    QString nDup;
    // A due date still carries a time of day, and equality looks at it: the same day at 00:00 and
    // at 12:00 compares as different.
    QDateTime dVenc;
    dec4 vDup;
};
class TDupCollection : public TNFeColecao<TDupCollectionItem>
{
public:
    void Assign(const TDupCollection &s) { TNFeColecao::Assign(s); }
};

class TCobr
{
public:
    NFE_GRUPO(TCobr)
    TFat Fat;
    TDupCollection Dup;
};

class TpagCollectionItem
{
public:
    NFE_GRUPO(TpagCollectionItem)
    // 4.00: cash or instalments; ipOutras (not told) takes the identification's indPag.
    TpcnIndicadorPagamento indPag = ipOutras;
    // Decides how to read the rest of the item, since the card fields below exist for every form
    // of payment.
    TpcnFormaPagamento tPag = fpDinheiro;
    QString xPag; // 4.00: the description of "other" (99)
    dec4 vPag;
    TtpIntegra tpIntegra = tiNaoInformado;
    QString CNPJ;
    // Starts at an actual card brand, so a cash payment holds one as well; look at tPag before
    // using it.
    TpcnBandeiraCartao tBand = bcVisa;
    QString cAut;
    dec4 vTroco;
};
class TpagCollection : public TNFeColecao<TpagCollectionItem>
{
public:
    void Assign(const TpagCollection &s) { TNFeColecao::Assign(s); }
};

class TobsContCollectionItem
{
public:
    NFE_GRUPO(TobsContCollectionItem)
    QString xCampo;
    QString xTexto;
};
class TobsContCollection : public TNFeColecao<TobsContCollectionItem>
{
public:
    void Assign(const TobsContCollection &s) { TNFeColecao::Assign(s); }
};

// Same shape as TobsContCollectionItem, but the separate type keeps the issuer's remarks and the
// tax authority's from being assigned to each other.
class TobsFiscoCollectionItem
{
public:
    NFE_GRUPO(TobsFiscoCollectionItem)
    QString xCampo;
    QString xTexto;
};
class TobsFiscoCollection : public TNFeColecao<TobsFiscoCollectionItem>
{
public:
    void Assign(const TobsFiscoCollection &s) { TNFeColecao::Assign(s); }
};

class TprocRefCollectionItem
{
public:
    NFE_GRUPO(TprocRefCollectionItem)
    QString nProc;
    TpcnIndicadorProcesso indProc = ipSEFAZ;
};
class TprocRefCollection : public TNFeColecao<TprocRefCollectionItem>
{
public:
    void Assign(const TprocRefCollection &s) { TNFeColecao::Assign(s); }
};

class TInfAdic
{
public:
    NFE_GRUPO(TInfAdic)
    QString infAdFisco;
    QString infCpl;
    TobsContCollection obsCont;
    TobsFiscoCollection obsFisco;
    TprocRefCollection procRef;
};

class TExporta
{
public:
    NFE_GRUPO(TExporta)
    QString UFembarq;
    QString xLocEmbarq;
    QString UFSaidaPais;
    QString xLocExporta;
    QString xLocDespacho;
};

class TCompra
{
public:
    NFE_GRUPO(TCompra)
    QString xNEmp;
    QString xPed;
    QString xCont;
};

class TForDiaCollectionItem
{
public:
    NFE_GRUPO(TForDiaCollectionItem)
    int dia = 0;
    dec4 qtde;
};
class TForDiaCollection : public TNFeColecao<TForDiaCollectionItem>
{
public:
    void Assign(const TForDiaCollection &s) { TNFeColecao::Assign(s); }
};

class TDeducCollectionItem
{
public:
    NFE_GRUPO(TDeducCollectionItem)
    QString xDed;
    dec4 vDed;
};
class TDeducCollection : public TNFeColecao<TDeducCollectionItem>
{
public:
    void Assign(const TDeducCollection &s) { TNFeColecao::Assign(s); }
};

// The daily amounts in fordia and the deductions in deduc do not feed the totals here: qTotMes,
// vTotDed and vLiqFor must be set along with the lists.
class TCana
{
public:
    NFE_GRUPO(TCana)
    QString safra;
    QString ref;
    TForDiaCollection fordia;
    // These three are doubles, so they can hold more than four decimals, unlike the daily qtde;
    // compare computed sums with a tolerance, as operator== is exact.
    double qTotMes = 0;
    double qTotAnt = 0;
    double qTotGer = 0;
    TDeducCollection deduc;
    dec4 vFor;
    dec4 vTotDed;
    dec4 vLiqFor;
};

// The software house that answers for the program (layout 4.00).
class TinfRespTec
{
public:
    NFE_GRUPO(TinfRespTec)
    QString CNPJ;
    QString xContato;
    QString email;
    QString fone;
};

// Its XML group stands outside infNFe, the part that the signature covers, so it can be filled
// after signing without changing the signed digest.
class TinfNFeSupl
{
public:
    NFE_GRUPO(TinfNFeSupl)
    QString qrCode;
    QString urlChave; // the consultation address by key, written from layout 4.00 on
};

// ---- the document ----------------------------------------------------------------------------

class TNFe
{
public:
    NFE_GRUPO(TNFe)
    TInfNFe infNFe;
    TIde Ide;
    TEmit Emit;
    TAvulsa Avulsa;
    TDest Dest;
    TRetirada Retirada;
    TEntrega Entrega;
    TautXMLCollection autXML;
    // The items of the note, each with its own product and tax groups; the amounts in Total are
    // not linked to this list.
    TDetCollection Det;
    TTotal Total;
    TTransp Transp;
    TCobr Cobr;
    TpagCollection pag;
    TInfAdic InfAdic;
    TExporta exporta;
    TCompra compra;
    TCana cana;
    TinfRespTec infRespTec;
    TinfNFeSupl infNFeSupl;
    // Plain data like the rest: editing a field after signing neither clears nor updates it, so
    // the model may hold a signature that belongs to earlier contents.
    TSignature signature;
    // The answer to the note, read by NotaFiscal::Msg. It takes part in copy and equality, so a
    // copy carries the answer along, and two otherwise equal notes differ when their answers do.
    TProcNFe procNFe;
};
