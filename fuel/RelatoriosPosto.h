#pragma once
// The fuel station's management reports: the totaliser control since the last Z reduction
// ("#CE:" lines) and the pending dispenses ("#AP:" lines), printed through the fiscal printer.
#include <QDate>
#include <QStringList>
#include <functional>

class TDmPosto;
class TFuncoesPAF;

struct ImpressoraGerencial
{
    std::function<bool(int indice)> Abre;
    std::function<bool(const QString &linha)> Imprime;
    std::function<bool()> Fecha;
};
// The fiscal-device object's management report.
ImpressoraGerencial GerencialDoPAF(TFuncoesPAF &paf);

// "#CE:B01  EI00001000,000 EF00001010,000 V10,000": one line per nozzle, two when a pump
// intervention on the movement date splits it. Each nozzle's controller totaliser is read on its
// own (a nozzle that cannot be read does not stop the reads of the others).
QStringList LinhasControleEncerrante(TDmPosto &dm, const QDate &ultimaZ, const QDate &movimento);
// "#AP:B01 EI00001000,000 EF00001010,000 V10,000 ": one line per open dispense.
QStringList LinhasAbastecimentosPendentes(TDmPosto &dm);

// The title and the lines in one report, closed even when a line fails. False when the printer
// refused a step (the printing functions have shown why) or there was nothing to print.
bool EmiteControleEncerranteReducaoZ(TDmPosto &dm, const ImpressoraGerencial &imp, int indice, const QDate &ultimaZ,
                                     const QDate &movimento);
// No open dispense: the warning "Não há abastecimentos pendentes!!" and False.
bool AbastecimentosPendentes(TDmPosto &dm, const ImpressoraGerencial &imp, int indice);

// The movement date of the till's last Z reduction taken on the printer (the automatic ones do
// not count); the zero date 30/12/1899 when there is none, so that every dispense is after it.
QDate RetornaDataUltimaRedZ(const QString &caixa);
