#include "data/ConferenciaItensECF.h"

#include <algorithm>
#include <cmath>

namespace conferenciaecf {

double Tolerancia(int itensFracionados) { return 0.005 + 0.01 * std::max(0, itensFracionados); }

int CopiasDoItem(const Leitura &l, double totalAntes, double valorItem, double tol)
{
    if (valorItem <= 0)
        return -1;
    const double dif = l.subtotal - totalAntes;
    const long long c = std::llround(dif / valorItem);
    if (c < 0 || std::fabs(dif - double(c) * valorItem) > tol)
        return -1;
    return int(c);
}

std::optional<QList<int>> Excedentes(const Leitura &l, int numPedido, double totalPedido, double valorDuvida,
                                     double tol)
{
    const double dif = l.subtotal - totalPedido;
    if (std::fabs(dif) <= tol)
        return QList<int>();
    if (dif < 0)
        return std::nullopt;   // the printer lacks what the order holds: nothing to cancel
    QList<int> r;
    if (l.numUltItem > numPedido) {
        for (int n = numPedido + 1; n <= l.numUltItem; ++n)
            r << n;
        return r;
    }
    if (valorDuvida > 0) {
        const long long c = std::llround(dif / valorDuvida);
        if (c >= 1 && std::fabs(dif - double(c) * valorDuvida) <= tol) {
            for (int n = numPedido + 1; n <= numPedido + int(c); ++n)
                r << n;
            return r;
        }
    }
    return std::nullopt;
}

} // namespace conferenciaecf
