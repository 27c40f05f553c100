#pragma once
#include <QList>
#include <QString>
#include <functional>

// The TEF operations of the closing. The TEF client fills them at start-up; until then a
// payment bound to TEF is refused with kTEFIndisponivel and the closing ends.
struct TTEFVenda
{
    // One TEF sale for the current payment row (document type, transaction number 1, 2, ... of
    // this sale): true when the TEF client approved. The answer stays in the fiscal-device
    // object (gNSU, gNomeRede, gParcelas, gCodTrans, gVrOriginalTEF, gVrSaqueTEF, gVrDescontoTEF).
    std::function<bool(int tipoDocumento, int transacao)> ExecutaVendaTEF;
    // The receipt of transaction n once the document is issued (means name, n, value), printed
    // and confirmed: true when it printed.
    std::function<bool(const QString &meio, int transacao, double valor)> ImprimeComprovanteTEF;
};
extern TTEFVenda gTEFVenda;

inline const QString kTEFIndisponivel =
    QStringLiteral("Pagamento TEF não disponível neste aplicativo! Exclua o pagamento vinculado e informe-o sem TEF.");

// What the card step leaves for the rest of the closing.
struct TCartoesFechamento
{
    int ContadorTEF = 0;        // TEF transactions made, in order
    double DescontosTEF = 0;    // sum of the discounts the TEF transactions granted
    // The transactions confirmed at once because another TEF row followed (TEF kinds 0 and 2:
    // the manager holds one open transaction at a time); undoing one takes its cancellation.
    QList<int> ConfirmadasTEF;
};

// The closing ended without its document: each TEF transaction of the card step is undone
// (NCN while open, its cancellation once confirmed), and the order's TEF-bound card and cheque
// rows, paid by none of them now, are removed so that the next closing does not count them.
void DesfazCartoesDoFechamento(const TCartoesFechamento &cartoes, int idPedido);

// The card step of the closing, after the closing form confirmed: each cheque row, and each
// card row not yet confirmed, of the open order (DmNorvik->CdsPedidos), in the payments' stored
// order. A card not bound to TEF gets its brand, operation and number from the POS dialog; a row
// bound to TEF (with the register's TEF transaction limit above 0) goes through the TEF sale,
// retried while the operator asks, and left unconfirmed (CONFIRMADO "N") until the document is
// authorised, unless another TEF row follows with TEF kind 0 or 2: then it is confirmed at once
// (CONFIRMADO "S"). Every row is saved as it is done. False when the closing ends here (the message
// was shown; the order stays open and unconfirmed).
bool ProcessaPagamentosCartao(TCartoesFechamento &resultado);

// One TEF transaction of an order: its number in the sale (1, 2, ... as the card step made them),
// the means name of its receipt and the value the receipt shows.
struct TTransacaoTEF
{
    int Numero = 0;
    QString Meio;
    double Valor = 0;
    bool Confirmada = false;   // confirmed in the closing (a TEF row followed it)
    int IdPagamento = 0;       // its payment row
};
// The order's card and cheque rows bound to TEF, in the order the card step takes them.
QList<TTransacaoTEF> TransacoesTEFDoPedido(int idPedido);

// Transaction n of the order was confirmed at the manager: its row says so (CONFIRMADO "S").
void MarcaTransacaoConfirmada(int idPedido, int transacao);

// The receipts and confirmations of a recorded sale's TEF transactions, in their order:
// `imprimeEConfirma` prints one receipt and confirms its transaction (false when it did not
// print). From a receipt that did not print on, the transactions are confirmed without one (the
// sale stands), or, with `desfazSemComprovante` (TEF kinds 0 and 2: no card is charged without
// its slip), every transaction of the sale is undone: the open ones by NCN, the confirmed ones
// by their cancellation. Then the transactions' files are deleted.
enum class TDesfechoTEF { Impressos, ConfirmadosSemComprovante, Desfeitos };
TDesfechoTEF ConcluiTransacoesTEF(int idPedido, const std::function<bool(const TTransacaoTEF &)> &imprimeEConfirma,
                                  bool desfazSemComprovante = false);

// A cancelled sale's cards: each approved TEF card or cheque of the recorded order is cancelled
// at the manager (its network, NSU, value and the approval's date and time), its slip printed. The operator
// is told each card undone and, for each the manager refused or did not answer, that it must be
// undone by "TEF Administrativo" (F9); the support log keeps both.
void CancelaCartoesDoPedido(int idPedido);
