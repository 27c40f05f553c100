#pragma once
// In-memory form of one CF-e (electronic fiscal coupon, CF-e-SAT layout): one object per XML
// group, collections for the repeated groups. Money, quantities, rates and taxes are Currency
// (four decimals, exact); only the unit price and the layout versions are doubles.
#include "dfe/fdocConversao.h"
#include "dfe/fdocSignature.h"
#include "platform/Currency.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <memory>
#include <vector>

// The CF-e model lives in its own namespace: its structures share names with the NF-e model's
// (TEmit, TProd, TTotal...) and both are linked into the program.
class QFile;

namespace cfe {

// Owned, ordered items with stable addresses: Add() returns a reference that stays valid while
// more items are added. Copying copies the items.
template <typename T>
class CFeColecao
{
public:
    CFeColecao() = default;
    CFeColecao(const CFeColecao &o) { *this = o; }
    CFeColecao &operator=(const CFeColecao &o)
    {
        if (this != &o) {
            m_items.clear();
            for (const auto &i : o.m_items)
                m_items.push_back(std::make_unique<T>(*i));
        }
        return *this;
    }
    CFeColecao(CFeColecao &&) = default;
    CFeColecao &operator=(CFeColecao &&) = default;

    T &Add()
    {
        m_items.push_back(std::make_unique<T>());
        return *m_items.back();
    }
    int Count() const { return int(m_items.size()); }
    T &Items(int i) { return *m_items.at(size_t(i)); }
    const T &Items(int i) const { return *m_items.at(size_t(i)); }
    T &operator[](int i) { return Items(i); }
    const T &operator[](int i) const { return Items(i); }
    void setItems(int i, const T &value) { Items(i) = value; }
    void Clear() { m_items.clear(); }

    struct It {
        typename std::vector<std::unique_ptr<T>>::const_iterator i;
        T &operator*() const { return **i; }
        It &operator++() { ++i; return *this; }
        bool operator!=(const It &o) const { return i != o.i; }
    };
    It begin() const { return {m_items.begin()}; }
    It end() const { return {m_items.end()}; }

private:
    std::vector<std::unique_ptr<T>> m_items;
};

// One stored date-time read as its date (dEmi) and its time (hEmi); a null date is "not set".
class CFeDataHora
{
public:
    QDate dEmi() const { return m_data; }
    QTime hEmi() const { return m_hora; }
    void setdEmi(const QDate &d) { m_data = d; }
    void sethEmi(const QTime &t) { m_hora = t; }
    QDateTime DataHora() const
    {
        return m_data.isValid() ? QDateTime(m_data, m_hora.isValid() ? m_hora : QTime(0, 0)) : QDateTime();
    }
    void ClearDataHora() { m_data = QDate(); m_hora = QTime(); }
    bool operator==(const CFeDataHora &) const = default;

private:
    QDate m_data;
    QTime m_hora;
};

struct TInfCFe
{
    double versao = 0;
    double versaoDadosEnt = 0;
    int versaoSB = 0;
    QString ID; // the 44-digit key, without "CFe"
    void Clear() { *this = TInfCFe(); }
};

struct Tide : CFeDataHora
{
    int cUF = 0;
    int cNF = 0;
    int modelo = 0;
    int nserieSAT = 0;
    int nCFe = 0;
    int cDV = 0;
    TpcnTipoAmbiente tpAmb = taHomologacao;
    QString CNPJ;   // software house
    QString signAC; // software house's signature, up to 344 characters
    QString assinaturaQRCODE;
    int numeroCaixa = 0;
    void Clear() { *this = Tide(); }
};

struct TenderEmit
{
    QString xLgr, nro, xCpl, xBairro, xMun;
    int CEP = 0;
    void Clear() { *this = TenderEmit(); }
};

struct TEmit
{
    QString CNPJ, xNome, xFant;
    TenderEmit EnderEmit;
    QString IE, IM;
    TpcnRegTrib cRegTrib = RTSimplesNacional;
    TpcnRegTribISSQN cRegTribISSQN = RTISSNenhum;
    TpcnindRatISSQN indRatISSQN = irSim;
    void Clear() { *this = TEmit(); }
};

struct TDest
{
    QString CNPJCPF;
    QString xNome;
    void Clear() { *this = TDest(); }
};

struct TEntrega
{
    QString xLgr, nro, xCpl, xBairro, xMun, UF;
    void Clear() { *this = TEntrega(); }
};

struct TobsFiscoDetCollectionItem
{
    QString xCampoDet;
    QString xTextoDet;
};
using TobsFiscoDetCollection = CFeColecao<TobsFiscoDetCollectionItem>;

struct TProd
{
    QString cProd, cEAN, xProd, NCM, CEST, CFOP, uCom;
    bool EhCombustivel = false;
    Currency qCom;
    double vUnCom = 0;
    Currency vProd;
    TpcnindRegra indRegra = irArredondamento;
    Currency vDesc, vOutro, vItem, vRatDesc, vRatAcr;
    TobsFiscoDetCollection obsFiscoDet;
    void Clear() { *this = TProd(); }
};

struct TICMS
{
    TpcnOrigemMercadoria orig = oeNacional;
    TpcnCSTIcms CST = cst00;
    TpcnCSOSNIcms CSOSN = csosnVazio;
    Currency pICMS, vICMS;
};

struct TPIS
{
    TpcnCstPis CST = pis01;
    Currency vBC, pPIS, vPIS, qBCProd, vAliqProd;
};

struct TPISST
{
    Currency vBc, pPis, qBCProd, vAliqProd, vPIS;
};

struct TCOFINS
{
    TpcnCstCofins CST = cof01;
    Currency vBC, pCOFINS, vCOFINS, vAliqProd, qBCProd;
};

struct TCOFINSST
{
    Currency vBC, pCOFINS, qBCProd, vAliqProd, vCOFINS;
};

struct TISSQN
{
    Currency vDeducISSQN, vBC, vAliq, vISSQN;
    int cMunFG = 0;
    QString cListServ, cServTribMun;
    int cNatOp = 0; // above 0: a service item
    TpcnindIncentivo indIncFisc = iiNao;
};

struct TImposto
{
    Currency vItem12741;
    TICMS ICMS;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TISSQN ISSQN;
    void Clear() { *this = TImposto(); }
};

struct TDetCollectionItem
{
    int nItem = 0;
    TProd Prod;
    TImposto Imposto;
    QString infAdProd;
};
using TDetCollection = CFeColecao<TDetCollectionItem>;

struct TICMSTot
{
    Currency vICMS, vProd, vDesc, vPIS, vCOFINS, vPISST, vCOFINSST, vOutro;
};

struct TISSQNtot
{
    Currency vBC, vISS, vPIS, vCOFINS, vPISST, vCOFINSST;
};

struct TDescAcrEntr
{
    Currency vDescSubtot, vAcresSubtot;
};

struct TTotal
{
    TICMSTot ICMSTot;
    Currency vCFe;
    TISSQNtot ISSQNtot;
    TDescAcrEntr DescAcrEntr;
    Currency vCFeLei12741;
    void Clear() { *this = TTotal(); }
};

struct TMPCollectionItem
{
    TpcnCodigoMP cMP = mpDinheiro;
    Currency vMP;
    int cAdmC = 0;
};

class TMPCollection : public CFeColecao<TMPCollectionItem>
{
public:
    Currency vTroco;
    void Clear()
    {
        CFeColecao::Clear();
        vTroco = Currency();
    }
};

struct TobsFiscoCollectionItem
{
    QString xCampo;
    QString xTexto;
};
using TobsFiscoCollection = CFeColecao<TobsFiscoCollectionItem>;

struct TInfAdic
{
    QString infCpl;
    TobsFiscoCollection obsFisco;
    void Clear() { *this = TInfAdic(); }
};

// Texts of a document read back that the writer would otherwise write its own way: the
// signature's algorithms and the numbers whose zeros or form the device chose.
struct SatLido
{
    QString CanonicalizationMethod, SignatureMethod, DigestMethod;
    QString nCFe;      // as written, "000000" included
    QString nroEmit;   // the emitter's street number as written
    void Clear() { *this = SatLido(); }
};

class TCFe
{
public:
    TCFe();
    TCFe(const TCFe &o) = default;
    TCFe &operator=(const TCFe &o) = default;
    TCFe(TCFe &&o) = default;
    TCFe &operator=(TCFe &&o) = default;
    void Assign(const TCFe &Source) { *this = Source; }

    TInfCFe infCFe;
    Tide ide;
    TEmit Emit;
    TDest Dest;
    TEntrega Entrega;
    TDetCollection Det;
    TTotal Total;
    TMPCollection Pagto;
    TInfAdic InfAdic;
    TSignature signature;
    // What a document read from the device wrote its own way, so that writing it again keeps it.
    SatLido Lido;
    bool RetirarAcentos = true;
    bool IdentarXML = false;
    int TamanhoIdentacao = 3;
    bool AjustarTagNro = true;
    QString NomeArquivo;

    void Clear();
    // Clears one sale and keeps the till's identity (ide's fixed part, infCFe and Emit).
    void ClearSessao();

    // The XML as UTF-8 bytes: true the sale request, false the complete CF-e.
    QByteArray GerarXML(bool ApenasTagsAplicacao = false);
    // XMLOriginal when set, else the complete CF-e.
    QByteArray AsXMLString();
    // Fills the model from UTF-8 XML and keeps the text unchanged as XMLOriginal.
    void SetXMLString(const QByteArray &AValue);
    void setAsXMLString(const QByteArray &AValue) { SetXMLString(AValue); }
    const QByteArray &XMLOriginal() const { return m_xmlOriginal; }

    bool LoadFromFile(const QString &AFileName);
    bool SaveToFile(const QString &AFileName);

private:
    QByteArray m_xmlOriginal;
};

} // namespace cfe
using namespace cfe;

// Text of a SAT document's bytes: UTF-8, or Windows-1252 when the bytes are not UTF-8.
QString satTextoXML(const QByteArray &bytes);
// File helpers of the SAT documents: a text file read as lines joined by CR LF (the last one
// included), and bytes written whole; both raise EInOutError.
QByteArray satLerLinhasCRLF(const QString &AFileName);
void satGravarBytes(const QString &AFileName, const QByteArray &bytes);
// Opens a file to be written whole, readable by its owner only (an existing one is truncated).
bool satAbreParaGravar(QFile &f);
