#pragma once
#include <QDateTime>
#include <QString>
#include <functional>

// What the order routines of the main data module need of the fiscal-device object and of the
// fuel module, both above this folder: they fill it at start-up. Unfilled, the program has no
// fiscal printer (mode 0 refuses with kSemImpressoraFiscal), money has two decimals, the register
// and the serial are empty and the counters stay 0.
struct TPedidoECF
{
    // Counters of the coupon (gCOO, gCCF, gGNF of the fiscal-device object).
    struct Contadores
    {
        int COO = 0, CCF = 0, GNF = 0;
    };
    // The money decimals (gDecimais).
    std::function<int()> Decimais;
    // The register number (gCaixa).
    std::function<QString()> Caixa;
    // The printer's serial number; empty without a printer model.
    std::function<QString()> NumSerieECF;
    // gModeloECF (1: single-letter tax codes).
    std::function<int()> ModeloECF;
    // The TEF kind (sTipoTef).
    std::function<int()> TipoTef;
    // CapturaContadoresECF(modo): reads the seven counters in mode 0, zeroes them in any other.
    std::function<void(int modo)> CapturaContadoresECF;
    std::function<Contadores()> LeContadores;

    // --- fiscal printer (mode 0) ---
    // VerificacoesPAFECF: true when the consistency checks pass; Mensagem says why not.
    std::function<bool(QString &Mensagem)> VerificacoesPAFECF;
    enum Estado { estLivre, estVenda, estRelatorio, estOutro, estPagamento, estNaoFiscal };
    std::function<Estado()> EstadoECF;
    std::function<void()> FechaRelatorioGerencial;
    // Opens the fiscal coupon for the consumer's document ("11111111111": anonymous).
    std::function<bool(const QString &cpf)> AbreCupomFiscal;
    // Records the opened document ("RV", kind 0) and leaves its date and time in gDataDocECF and
    // gHoraDocECF.
    std::function<void()> GravaDadosDocECF;
    std::function<bool(const QString &unidade, const QString &ean, const QString &descricao,
                       const QString &aliquota, const QString &tipoDesc, double quant, double valor,
                       double desconto)>
        ImprimeItemECF;
    // The printer's last item number (0 where the model has none) and the coupon's subtotal, read
    // once without the retry question; false when the printer does not answer.
    std::function<bool(int &numUltItem, double &subtotal)> LeItensECF;
    // Cancels item n of the open coupon on the printer.
    std::function<bool(int numItem)> CancelaItemECF;
    // Frames written to the printer so far (resends included); unset or 0 without a printer.
    std::function<quint64()> EscritasECF;
    // The component's wait for an acknowledgement, in ms: an item that took longer was sent again.
    std::function<int()> EsperaECFms;
    // The operator gave the printer up (Esc) in the last command's wait.
    std::function<bool()> DesistiuECF;
    // Sets sControleECFAtivo, with why.
    std::function<void(int, const QString &motivo)> ControleECFAtivo;

    // --- the last card transaction (the recharge) ---
    struct DadosTEF
    {
        QString BinCartao, NSU, NomeRede;
        double VrOriginal = 0;
    };
    std::function<DadosTEF()> UltimoTEF;

    // --- fuel: TDmPosto.AlteraStatusAbastecimento ---
    std::function<void(int id, int status, int coo, const QString &notaFiscal, const QDateTime &data,
                       const QDateTime &hora)>
        AlteraStatusAbastecimento;
    // TDmPosto.RetornaStatusAbastecCupom: the order's dispenses open again (a cancel).
    std::function<void(int idPedido)> RetornaStatusAbastecCupom;
};
extern TPedidoECF gPedidoECF;

// An item number of a coupon has three digits on the printers: a higher one is no item's.
inline constexpr int kMaxItemECF = 999;

// The refusal of every fiscal-printer step while no printer is linked.
inline const QString kSemImpressoraFiscal = QStringLiteral("Nenhuma impressora fiscal configurada!");
