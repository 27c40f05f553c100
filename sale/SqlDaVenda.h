#pragma once
// Statements of the sale's data modules on the shared connection, with named parameters: run in
// the transaction in progress, or in their own (committed at once, rolled back on a failure).
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

class FbStatement;

namespace sqlvenda {
using Parametros = std::vector<std::pair<QString, QVariant>>;
// Runs a statement.
void executa(const QString &sql, const Parametros &params);
// Runs a query (read-only when on its own), each row to linha.
void consulta(const QString &sql, const Parametros &params, const std::function<void(FbStatement &)> &linha);
} // namespace sqlvenda
