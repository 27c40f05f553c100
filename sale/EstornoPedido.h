#pragma once
// Undoing a sale on its order: the cancel of the sale screen (F5) and the pending check, which
// finishes a cancellation the SAT accepted but whose reversal was not recorded.
#include <QString>

// Before any device is asked: a settled receivable, or cash to give back without an open cash
// on this register, refuses the cancel (the reason in erro).
bool PodeEstornarPedido(int idPedido, QString &erro);

// The order marked cancelled by the user and, when it was confirmed, its stock, receivables and
// cash undone: all in one transaction, or nothing (the reason in erro).
bool EstornaPedido(int idPedido, int idUsuario, bool limpaNota, QString &erro);
