#pragma once
// Document mode 0 of the sale screen: the fiscal printer's coupon closed with the sale's
// payments and text, the sale recorded once the printer issued it, and the printer recovered
// when the screen opens.
#include "sale/DmNorvikSAT.h"

class TFrmEmiCupom;

// Before the closing form: with the state check switched on, a printer that does not answer or
// a coupon already in payment refuses; then the printer must hold a sale open. False after the
// box that says why.
bool ECFPronta(TFrmEmiCupom &tela);

// The coupon of order pIDPedido (open on the printer) subtotalled, paid and closed, retried
// from the step reached while the operator asks for it; then the sale recorded in one
// transaction. A coupon the printer closed is never cancelled: a recording that fails is
// retried on request and otherwise finished at the next opening of the screen (Pendente).
// When the operator gives up before the coupon closed, the TEF transactions are undone and the
// coupon is cancelled if the printer answers; EAbort follows (the order stays on the screen).
// pDescontoTEF: the discounts granted by the sale's TEF transactions.
TResultadoVenda EmiteCupomECF(TFrmEmiCupom &tela, TDmNorvikSAT &sat, int pIDPedido, double pDescontoTEF);

// This register's orders whose coupon the printer closed and whose sale is not recorded:
// recorded now. One result per order.
QList<TResultadoVenda> GravaCuponsEmitidosPendentes(TDmNorvikSAT &sat);
// Marks as issued the order of the coupon pCOO of that printer and register when it was never
// marked or recorded but its payments were (the printer closed it, the database failed): its
// id, or 0 when there is none.
int MarcaCupomFechadoPelaImpressora(int pCOO, const QString &pSerieECF, const QString &pCaixa);

// The serial the printer answers, whose orders are its own; the settings file's when it gives none.
QString SerieDaImpressora();

// The opening of the screen in mode 0: the port opened, the sales the printer issued recorded
// (the screen left free), then by the printer's state: an open sale shown again, a coupon in
// payment finished with the order's payments and recorded, a report or non-fiscal receipt
// closed. A coupon that cannot be finished is cancelled with its order, the operator told first.
void RecuperaECFNaAbertura(TFrmEmiCupom &tela);
// A coupon left in payment by the previous run, finished: the order's payments the printer has
// not registered, the closing with the footer, the sale recorded. False with why not (a TEF card
// among the payments, payments that do not cover the coupon, a refusal of the printer).
bool ConcluiCupomEmPagamento(TFrmEmiCupom &tela, int id, QString &motivo);

// The coupon of order id, just closed, whose card slip did not print (its cards undone): cancelled
// on the printer (a slip left open there closed first) and the order reversed. Empty when it was
// cancelled; otherwise why the printer did not cancel it.
QString CancelaCupomSemComprovanteTEF(int id);
