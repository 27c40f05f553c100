#pragma once
// The NF-e/NFC-e component: its settings, its invoices, the authority's status codes, the
// schema of each message and the two NFC-e addresses of the consumer receipt.
#include "dfe/VURiDFe.h"
#include "dfe/VURiNFeConfiguracoes.h"
#include "platform/Currency.h"

#include <functional>
#include <memory>

class TNotasFiscais;
class NotaFiscal;
class TEventoNFe;
class TWebServices;
class TVURiNFe;

// What the component needs of a DANFE printer; the printers derive from it. The link with the
// component is two-way and undone by whichever of the two goes first.
class TVURiNFeDANFEClass
{
public:
    TVURiNFeDANFEClass() = default;
    virtual ~TVURiNFeDANFEClass();
    TVURiNFeDANFEClass(const TVURiNFeDANFEClass &) = delete;
    TVURiNFeDANFEClass &operator=(const TVURiNFeDANFEClass &) = delete;

    TVURiNFe *VURiNFe() const { return FVURiNFe; }
    void setVURiNFe(TVURiNFe *Value);
    virtual void ImprimirDANFE(NotaFiscal &Nota) = 0;

private:
    TVURiNFe *FVURiNFe = nullptr;
};

// Checks raised by the component and its invoice collection.
class EVURiNFeException : public EVURiDFeException
{
public:
    using EVURiDFeException::EVURiDFeException;
};

class TVURiNFe : public TVURiDFe
{
public:
    TVURiNFe();
    ~TVURiNFe() override;

    TConfiguracoesNFe &Configuracoes() const { return static_cast<TConfiguracoesNFe &>(TVURiDFe::Configuracoes()); }
    TNotasFiscais &NotasFiscais() const { return *FNotasFiscais; }
    TEventoNFe &EventoNFe() const { return *FEventoNFe; }
    TWebServices &WebServices() const { return *FWebServices; }
    TVURiNFeDANFEClass *DANFE() const { return FDANFE; }
    void setDANFE(TVURiNFeDANFEClass *Value);

    TStatusVURiNFe Status() const { return FStatus; }
    void SetStatus(TStatusVURiNFe stNewStatus);

    QString GetAbout() const override { return QStringLiteral("VURiNFe Ver: 2.0.0a"); }
    QString GetNomeModeloDFe() const override;
    QString GetNameSpaceURI() const override { return QStringLiteral("http://www.portalfiscal.inf.br/nfe"); }
    QString NomeServicoToNomeSchema(const QString &NomeServico) const override;

    // Authorised documents only: a denied one is processed but never confirmed.
    static bool CstatConfirmada(int AValue);
    // Documents the authority has processed (authorised or denied); denied; cancelled ones.
    static bool CstatProcessado(int AValue);
    static bool CstatDenegada(int AValue);
    static bool CstatCancelada(int AValue);
    // True selects the authorisation services (and their layout) over the older batch ones.
    static bool EhAutorizacao(TpcnVersaoDF AVersao, TpcnModeloDF AModelo, int AUFCodigo);
    // Full name of the schema file of a layout's message in Arquivos.PathSchemas; empty when none.
    QString GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico);

    QString GetURLConsultaNFCe(int CUF, TpcnTipoAmbiente TipoAmbiente);
    // The address by key of the 4.00 supplement: the table's "URL-ChaveNFCe", else the above.
    QString GetURLChaveNFCe(int CUF, TpcnTipoAmbiente TipoAmbiente);
    // The NFC-e QR-code text: version 1 for documents before 4.00, else the version the service
    // table names for the state and environment (2 with the CSC hash, 3 without the CSC and, off
    // line, signed with the certificate). A version that needs the CSC raises when it is empty:
    // no key is made up here. VersaoNFe 0 takes the configured layout.
    QString GetURLQRCode(int CUF, TpcnTipoAmbiente TipoAmbiente, const QString &AChaveNFe,
                         const QString &Destinatario, const QDateTime &DataHoraEmissao, Currency ValorTotalNF,
                         Currency ValorTotalICMS, const QString &DigestValue, double VersaoNFe = 0,
                         bool DestinatarioEstrangeiro = false);
    int VersaoQRCode(int CUF, TpcnTipoAmbiente TipoAmbiente);

    // Signs, validates and sends the invoices as one batch (at most 50) and applies the
    // authority's protocols. True when at least one invoice was authorised; raises otherwise.
    bool Enviar(const QString &ALote, bool Imprimir = false, bool Sincrono = false);
    // Sends the events of EventoNFe (at most 20); raises unless every event was registered.
    bool EnviarEvento(qint64 idLote);
    // A batch number no earlier call of this run gave, 15 digits at most: yyMMddHHmmss + counter.
    qint64 GerarLote();

    // Where every wait of the services goes (the batch wait, the spacing of queries). Blocks the
    // calling thread without running its event loop; tests put a recorder here.
    std::function<void(int ms)> Esperar;

    using TVURiDFe::LerServicoDeParams;
    using TVURiDFe::LerVersaoDeParams;
    QString LerVersaoDeParams(TLayOut LayOutServico);
    void LerServicoDeParams(TLayOut LayOutServico, double &Versao, QString &URL);

private:
    QString QRCodeVersao1(const QString &base, int CUF, TpcnTipoAmbiente TipoAmbiente, const QString &AChaveNFe,
                          const QString &Destinatario, const QDateTime &DataHoraEmissao, Currency ValorTotalNF,
                          Currency ValorTotalICMS, const QString &DigestValue);
    std::unique_ptr<TNotasFiscais> FNotasFiscais;
    std::unique_ptr<TEventoNFe> FEventoNFe;
    std::unique_ptr<TWebServices> FWebServices;
    TVURiNFeDANFEClass *FDANFE = nullptr;
    int FSeqLote = 0;
    TStatusVURiNFe FStatus = stIdle;
};
