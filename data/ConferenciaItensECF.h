#pragma once
// What a fiscal printer holds of the open coupon against what the order expects, from two reads
// (its last item number and its subtotal). A printer that took a command late may have
// registered an item that the program was told was not, or once for each time it was sent.
#include <QList>
#include <optional>

namespace conferenciaecf {

struct Leitura
{
    int numUltItem = 0;   // 0 where the model does not report it
    double subtotal = 0;
};

// The difference allowed between the two sums: a weighed item's total may be rounded by the
// printer where the order cuts it.
double Tolerancia(int itensFracionados);

// After an item the printer did not confirm: how many times the printer holds it, from the
// coupon's subtotal before it and the item's value; -1 when the reads do not fit (nothing can be
// told), or show more copies than the item's sends (maxCopias) could have made. The subtotal
// decides: some models give as their last item number the driver's own count, which an answer
// that never arrived left behind.
int CopiasDoItem(const Leitura &l, double totalAntes, double valorItem, double tol, int maxCopias);

// The items numbered after numPedido that the printer holds and the order does not: the numbers
// to cancel, empty when the sums agree, nothing when they cannot be reconciled. valorDuvida is
// the value of an item left in doubt (its copies found by the subtotal where the printer's item
// number does not show them), 0 when there is none. No more than maxCopias (the sends of the item
// in doubt, at least one) are ever named, nor a number past kMaxItemECF: beyond that the reads
// are no copies the program made, and the coupon does not reconcile.
std::optional<QList<int>> Excedentes(const Leitura &l, int numPedido, double totalPedido, double valorDuvida,
                                     double tol, int maxCopias);

} // namespace conferenciaecf
