/*
 * Compares the coupon's subtotal with the sum the order expects, divides the difference by one
 * item's value and accepts the rounded quotient only when it fits the tolerance. The functions
 * hold no state.
 */
#include "data/ConferenciaItensECF.h"

#include "data/PedidoECF.h"

#include <algorithm>
#include <cmath>

namespace conferenciaecf {

double Tolerancia(int itensFracionados) { return 0.005 + 0.01 * std::max(0, itensFracionados); }

int CopiasDoItem(const Leitura &l, double totalAntes, double valorItem, double tol, int maxCopias)
{
    if (valorItem <= 0 || !std::isfinite(l.subtotal))
        return -1;
    const double dif = l.subtotal - totalAntes;
    // With totalAntes 10.00, valorItem 2.50 and subtotal 15.00, c is 2 and nothing is left over.
    // With subtotal 16.00, c is again 2, but the 1.00 left over exceeds the tolerance and gives
    // -1.
    const double c = std::round(dif / valorItem);
    if (c < 0 || c > std::max(1, maxCopias) || std::fabs(dif - c * valorItem) > tol)
        return -1;
    return int(c);
}

std::optional<QList<int>> Excedentes(const Leitura &l, int numPedido, double totalPedido, double valorDuvida,
                                     double tol, int maxCopias)
{
    if (!std::isfinite(l.subtotal) || l.numUltItem < 0 || l.numUltItem > kMaxItemECF)
        return std::nullopt;
    const double dif = l.subtotal - totalPedido;
    if (std::fabs(dif) <= tol)
        return QList<int>();
    if (dif < 0)
        return std::nullopt;   // the printer lacks what the order holds: nothing to cancel
    const int limite = std::max(1, maxCopias);
    QList<int> r;
    if (l.numUltItem > numPedido) {
        if (l.numUltItem - numPedido > limite)
            return std::nullopt;
        for (int n = numPedido + 1; n <= l.numUltItem; ++n)
            r << n;
        return r;
    }
    if (valorDuvida > 0) {
        const double q = std::round(dif / valorDuvida);
        // The quotient stays a double until its range is checked, so a huge one is never cast to
        // int.
        const int c = q >= 1 && q <= limite && numPedido + q <= kMaxItemECF ? int(q) : 0;
        if (c >= 1 && std::fabs(dif - double(c) * valorDuvida) <= tol) {
            for (int n = numPedido + 1; n <= numPedido + int(c); ++n)
                r << n;
            return r;
        }
    }
    return std::nullopt;
}

} // namespace conferenciaecf
