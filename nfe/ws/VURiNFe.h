#pragma once
// The NF-e/NFC-e component: its settings, its invoices, the authority's status codes, the
// schema of each message and the two NFC-e addresses of the consumer receipt.
#include "dfe/VURiDFe.h"
#include "dfe/VURiNFeConfiguracoes.h"
#include "platform/Currency.h"

#include <memory>

class TNotasFiscais;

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

    TStatusVURiNFe Status() const { return FStatus; }
    void SetStatus(TStatusVURiNFe stNewStatus);

    QString GetAbout() const override { return QStringLiteral("VURiNFe Ver: 2.0.0a"); }
    QString GetNomeModeloDFe() const override;
    QString GetNameSpaceURI() const override { return QStringLiteral("http://www.portalfiscal.inf.br/nfe"); }
    QString NomeServicoToNomeSchema(const QString &NomeServico) const override;

    // Documents the authority has processed (authorised or denied); cancelled ones.
    static bool CstatConfirmada(int AValue);
    static bool CstatProcessado(int AValue);
    static bool CstatCancelada(int AValue);
    // True selects the authorisation services (and their layout) over the older batch ones.
    static bool EhAutorizacao(TpcnVersaoDF AVersao, TpcnModeloDF AModelo, int AUFCodigo);
    // Full name of the schema file of a layout's message in Arquivos.PathSchemas; empty when none.
    QString GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico);

    QString GetURLConsultaNFCe(int CUF, TpcnTipoAmbiente TipoAmbiente);
    // The address by key of the 4.00 supplement: the table's "URL-ChaveNFCe", else the above.
    QString GetURLChaveNFCe(int CUF, TpcnTipoAmbiente TipoAmbiente);
    // The NFC-e QR-code text (version 1.00). An empty CSC raises: no key is made up here.
    QString GetURLQRCode(int CUF, TpcnTipoAmbiente TipoAmbiente, const QString &AChaveNFe,
                         const QString &Destinatario, const QDateTime &DataHoraEmissao, Currency ValorTotalNF,
                         Currency ValorTotalICMS, const QString &DigestValue);

    std::function<void()> OnStatusChange;

private:
    std::unique_ptr<TNotasFiscais> FNotasFiscais;
    TStatusVURiNFe FStatus = stIdle;
};
