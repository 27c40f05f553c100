#pragma once
#include "data/CaixaDiario.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// Non-fiscal texts of the counter (cash withdrawal and float vouchers, credit-sale promissory
// text, pharmacy-benefit receipt, cash-closing summary, table transfers), laid out for 44
// columns. Each text is built as data first, then sent through one of two frames:
//  - the fiscal printer's management report (open with an index, one call per line, close);
//  - a raw job on the receipt printer (ESC @, the chunks as given, form feed).
namespace RelatoriosGerenciais {

// The fiscal printer's wrappers that the management-report frame needs. Each shows its own
// message when the printer fails and tells the failure by its result.
class RelatorioGerencialECF
{
public:
    virtual ~RelatorioGerencialECF() = default;
    virtual bool Abre_RelatorioGerencial(int Indice) = 0;
    // One line of the open report (the line end is added).
    virtual bool ImprimeRelatorioGerencial(const QString &pTexto) = 0;
    // Closes the report and records it ("RG", or "CM" with pTipoDoc 1).
    virtual bool FechaRelatorioGerencial(int pTipoDoc) = 0;
    // Linked receipt of coupon pCOO for its payment pFormaPag; false when the printer refused it.
    virtual bool AbreCupomVinculado(const QString &pCOO, const QString &pFormaPag, double pValor) = 0;
    // One line of the open linked receipt (the line end is added).
    virtual bool ImprimeLinhaVinculado(const QString &pTexto) = 0;
    // Closes the linked receipt and records it ("CC").
    virtual bool FechaCupomVinculado() = 0;
};

// Raw job on the receipt printer: receives the chunks to send after ESC @ and before the form
// feed. Throws when the job cannot be printed, so a caller records nothing after a failure.
using ImpressoraRaw = std::function<void(const QStringList &chunks)>;

// The default receipt printer: the raw spooler printer on the printer named in cupom.ini, or
// the simulated printer's file when cupom.ini names none.
ImpressoraRaw impressoraCupom();

// Text layout ---------------------------------------------------------------------------
QString formataValor(double v);          // "0.00" with the decimal comma
QString formataData(const QDate &d);     // dd/mm/yyyy
QString formataHora(const QTime &t);     // hh:mm:ss

QStringList linhasSangriaECF(const QString &pCaixa, const QString &pOperador, const QDate &pData, double pValor);
QStringList chunksSangriaNFCe(const QString &pCaixa, const QString &pOperador, const QDate &pData, double pValor);
QStringList chunksSuprimentoNFCe(const QString &pCaixa, const QString &pOperador, const QDate &pData,
                                 double pValor);
QStringList linhasVendaPrazoECF(const QString &pCliente, const QDate &pData, double pValor);
QStringList chunksVendaPrazoNFCe(const QString &pCliente, const QDate &pData, double pValor);
QStringList chunksVidaLinkNFCe(const QString &Texto);
QStringList linhasFechamentoCaixa(const QString &Operador, const QString &Caixa, double Valor,
                                  const QDateTime &agora);

// The cash-closing report of the receipt printer: float, sales by payment kind, supplies,
// withdrawals, then expected against counted by kind, the totals and the difference.
struct ContagemFechamento {
    double dinheiro = 0, cartao = 0, cheque = 0, outros = 0;
    double total() const;
};
QStringList linhasRelatorioFechamento(const QString &pCaixa, const QString &pOperador, const QDate &pAbertura,
                                      const QDateTime &pFechamento, const CaixaDiario::Resumo &resumo,
                                      const ContagemFechamento &contado);
QStringList chunksRelatorioFechamento(const QStringList &linhas);
// Counted minus expected, as the operator hears it: "Falta de R$ 8,86 no caixa", "Sobra de ...",
// or "Caixa sem diferença".
QString textoDiferenca(double diferenca);

// One transferred table item for the transfer list.
struct ItemMesaTransferida {
    QString numero_mesa_orig;
    QString numero_mesa;
    QString descricao;
    double quant = 0;
    double preco_total = 0;
};
QStringList linhasMesasTransferidas(const QList<ItemMesaTransferida> &itens);

// Frames ------------------------------------------------------------------------------------
// The management report: opened with the index, the lines one by one, closed and recorded
// (pTipoDoc as FechaRelatorioGerencial takes it). False when it could not be opened (nothing
// printed), when a line failed (the lines after it are not sent: the report stops where the
// printer stopped) or when it could not be closed. A report that failed half-way is closed all
// the same, so the printer is not left inside it.
bool imprimeGerencial(RelatorioGerencialECF &ecf, int indice, const QStringList &linhas, int pTipoDoc = 0);

// The operations by name ------------------------------------------------------------------
bool EmiteGerencialSangria(RelatorioGerencialECF &ecf, int gIndiceGerencial, const QString &pCaixa,
                           const QString &pOperador, const QDate &pData, double pValor);
void EmiteGerencialSangriaNFCe(const ImpressoraRaw &imp, const QString &pCaixa, const QString &pOperador,
                               const QDate &pData, double pValor);
void EmiteGerencialSSuprimentoNFCe(const ImpressoraRaw &imp, const QString &pCaixa, const QString &pOperador,
                                   const QDate &pData, double pValor);
bool EmiteGerencialVendaPrazo(RelatorioGerencialECF &ecf, int gIndiceGerencial, const QString &pCliente,
                              const QDate &pData, double pValor);
void EmiteGerencialVendaPrazoNFCe(const ImpressoraRaw &imp, const QString &pCliente, const QDate &pData,
                                  double pValor);
// The pharmacy-benefit receipt: a linked receipt of the coupon for the agreement's payment, or,
// when the printer refuses it (the sale was not paid that way), the default management report.
bool EmiteGerencialVidaLink(RelatorioGerencialECF &ecf, const QString &Texto, const QString &pCOO,
                            const QString &pFormaPag, double pValor);
void EmiteGerencialVidaLinkNFCe(const ImpressoraRaw &imp, const QString &Texto);
bool ImprimirFechamentoCaixa(RelatorioGerencialECF &ecf, int gIndiceGerencial, const QString &Operador,
                             const QString &Caixa, double Valor);
// Nothing is opened when there are no transferred items.
bool MesasTransferidas(RelatorioGerencialECF &ecf, int gIndiceTransfMesa, const QList<ItemMesaTransferida> &itens);
// The items of open tables that came from another table, in the database's order.
QList<ItemMesaTransferida> ItensMesasTransferidas();
// The transfer list of the open tables as they stand; nothing is opened without transfers.
bool MesasTransferidas(RelatorioGerencialECF &ecf, int gIndiceTransfMesa);

} // namespace RelatoriosGerenciais
