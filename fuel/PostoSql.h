#pragma once
// Short statements of the fuel module on the shared connection: every value bound, joining the
// transaction in progress (a registration's) or committed on their own.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <utility>
#include <vector>

namespace posto {

using Params = std::vector<std::pair<QString, QVariant>>;

void executa(const QString &sql, const Params &params = {});
// Rows of a select, each as its column values.
std::vector<QVariantList> linhas(const QString &sql, const Params &params = {});
// First column of the first row; an invalid QVariant when there is none.
QVariant valor(const QString &sql, const Params &params = {});
bool existe(const QString &sql, const Params &params = {});
double numero(const QVariant &v);

} // namespace posto
