#pragma once
// The device data module: the fiscal and device components of the program with the settings
// they are stored with, and the handlers that feed the SAT component its activation code and
// signature and the file signer its private key. It configures nothing when created; the
// sale screen's set-up and the fiscal-device helper do that.
#include "paf/VURiEAD.h"
#include "device/VURiPosPrinter.h"
#include "ecf/VURiECF.h"
#include "ecf/VURiECFAssinador.h"
#include "nfe/ws/VURiNFe.h"
#include "scale/VURiBAL.h"
#include "sat/VURiSAT.h"
#include "sat/VURiSATExtratoESCPOS.h"
#include "sat/VURiSATExtratoFortesFr.h"

#include <QByteArray>
#include <QString>

class TFuncoesPAF;
class TDmNorvik;

class TDmVuRi
{
public:
    TDmVuRi();
    ~TDmVuRi();
    TDmVuRi(const TDmVuRi &) = delete;
    TDmVuRi &operator=(const TDmVuRi &) = delete;

    // Declared so that whatever links to another component is destroyed before it.
    TVURiEAD VURiEAD1;
    // VURiEAD1 as the fiscal printer's file signer (its EAD link).
    class AssinadorEAD : public ECFAssinador
    {
    public:
        explicit AssinadorEAD(TVURiEAD &ead) : m_ead(ead) {}
        QByteArray AssinarArquivoComEAD(const QString &NomeArquivo, bool RemoveEADSeExistir) override;
        QByteArray CalcularEADArquivo(const QString &NomeArquivo) override;

    private:
        TVURiEAD &m_ead;
    };
    AssinadorEAD AssinadorVURiEAD1{VURiEAD1};
    TVURiECF VURiECF1;
    TVURiBAL VURiBAL1;
    TVURiSAT VURiSAT1;
    TVURiPosPrinter VURiPosPrinter1;
    TVURiSATExtratoFortes VURiSATExtratoFortes1;
    TVURiSATExtratoESCPOS VURiSATExtratoESCPOS1;
    // The NF-e/NFC-e component, configured by the sale screen's set-up in NFC-e mode.
    TVURiNFe VURiNFe1;

    // Loaded from the company and technical data (COD_ATV_SAT, SWH_ASSINATURA): created after the
    // main data module (DmNorvik), the module binds its OnDadosSAT and takes its PAFECF.
    QString sCodAtivacao;
    QString sSwHAssinatura;

    // The fiscal-device helper whose working state holds the installation's RSA private key
    // (set by the main data module that owns it).
    TFuncoesPAF *FuncoesPAF = nullptr;

    // Event handlers bound at creation.
    void VURiSAT1GetcodigoDeAtivacao(QByteArray &Chave) const;
    void VURiSAT1GetsignAC(QByteArray &Chave) const;
    void VURiEAD1GetChavePrivada(QByteArray &Chave) const;
    // The five after-document events: the printer's date and time, both from one reading.
    void VURiECF1DepoisDocumento();
    void VURiECF1ErrorSemPapel();

    // The SAT device's driver (SAT_MODELO), library (NOME_DLL_SAT), log (PATH_ARQ_LOG_SAT) and
    // environment (AMBIENTE_SAT) as the main data module loaded them from the configuration.
    void ConfiguraBibliotecaSAT(const TDmNorvik &n);

    // Hands the fiscal printer and the scale to the fiscal-device helper (and the helper to this
    // module).
    void LigaFuncoesPAF(TFuncoesPAF *paf);

private:
    TDmNorvik *m_norvik = nullptr;
};

// The module's single instance, created at start-up (nullptr before and after).
extern TDmVuRi *DmVuRi;

// A device's log line as the support log keeps it: XML documents and Base64 blocks replaced by
// their size (they hold the customer's document and the signatures).
QString LinhaLogDispositivo(QString linha);

// Lets a fiscal-printer component with no signer linked sign with the RSA file signer, asking its
// OnPAFGetKeyRSA for the private key. The device data module registers it when created.
void RegistraAssinadorProprioECF();
