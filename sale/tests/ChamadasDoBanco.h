#pragma once
// Counts the calls this process makes to the database engine that may change it (statements
// other than reads, commits) and ends the process at a chosen point, for the kill sweeps: point 2k-1
// is just before the k-th call reaches the engine, point 2k just after its answer. Or refuses
// chosen statements, as a database that cannot take them.
#include <QString>
#include <QStringList>

#include <vector>

namespace chamadasbd {
// From now on calls are counted; at point `ponto` (0: none) the process ends with _exit(3).
void arma(int ponto);
// The calls counted since arma, each named by its statement's first words or "commit".
QStringList chamadas();
// Statements that start with `inicio` (empty: none) are refused with an engine error, as a
// database that cannot take them would.
void recusa(const QString &inicio);
// Called before every call (reads too) that reaches the engine from outside the library; null: none.
void observa(void (*antes)());
// The points of a sweep over a recording's calls: every one with PALMETRA_VARREDURA=1 (the calls
// printed), otherwise those around the owed receipt's row (written, marked, cleared); empty when
// the calls do not hold that row in that order.
std::vector<int> pontosDaVarredura(const QStringList &chamadas);
} // namespace chamadasbd
