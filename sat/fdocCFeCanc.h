#pragma once
// The cancellation of the last sale: request written from the sale's key, answer read back.
#include "sat/fdocCFe.h"

class TCFeCanc
{
public:
    // The groups share the sale model's names but are smaller classes of their own.
    struct TInfCFe : CFeDataHora
    {
        double versao = 0;
        QString ID;     // the 44-digit key of this document
        QString chCanc; // "CFe" + the key of the CF-e cancelled
    };
    struct Tide : CFeDataHora
    {
        int cUF = 0, cNF = 0, modelo = 0, nserieSAT = 0, nCFe = 0, cDV = 0;
        QString CNPJ, signAC, assinaturaQRCODE;
        int numeroCaixa = 0;
    };
    struct TEmit
    {
        QString CNPJ, xNome, xFant;
        TenderEmit EnderEmit;
        QString IE, IM;
    };
    struct TDest
    {
        QString CNPJCPF;
    };
    struct TTotal
    {
        Currency vCFe;
    };
    struct TInfAdic
    {
        TobsFiscoCollection obsFisco;
    };

    TCFeCanc() { Clear(); }
    void Assign(const TCFeCanc &Source) { *this = Source; }

    TInfCFe infCFe;
    Tide ide;
    TEmit Emit;
    TDest Dest;
    TTotal Total;
    TInfAdic InfAdic;
    TSignature signature;
    SatLido Lido;
    bool RetirarAcentos = true;
    bool IdentarXML = false;
    int TamanhoIdentacao = 3;
    QString NomeArquivo;

    void Clear();
    void ClearSessao();

    QByteArray GerarXML(bool ApenasTagsAplicacao = false);
    QByteArray AsXMLString();
    void SetXMLString(const QByteArray &AValue);
    void setAsXMLString(const QByteArray &AValue) { SetXMLString(AValue); }
    const QByteArray &XMLOriginal() const { return m_xmlOriginal; }
    bool LoadFromFile(const QString &AFileName);
    bool SaveToFile(const QString &AFileName);

private:
    QByteArray m_xmlOriginal;
};
