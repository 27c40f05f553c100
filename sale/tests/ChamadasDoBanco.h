#pragma once
// Counts the calls this process makes to the database engine that may change it (statements
// other than reads, commits) and ends the process at a chosen point, for the kill sweeps: point 2k-1
// is just before the k-th call reaches the engine, point 2k just after its answer. Or refuses
// chosen statements, as a database that cannot take them.
#include <QString>
#include <QStringList>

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
} // namespace chamadasbd
