#pragma once
// The two files of "Vendas do Período": the SPED EFD ICMS/IPI file filled block by block and
// the Sintegra file, each written in full before it replaces a file of the same name.
#include "sped/filler/Rotinas_EFD.h"

#include <QDate>
#include <QString>
#include <QStringList>

class DataSet;
class TDmSPED;

namespace VendasPeriodo {

// What record 0000 or 0100 needs and the company row, the accountant row and the SPED settings
// do not give, in Portuguese, one item a line; empty when the file can be written.
QStringList DadosFaltandoSPED(const TDmSPED &dm, DataSet &empresa, DataSet &contador);
// Why no file can be written in the layout the settings ask for that period; empty when it can.
QString VersaoRecusada(const TDmSPED &dm, const QDate &dataf);
// The refusal the operator reads before any file of the period is touched: the layout's reason
// alone, else what is missing; empty when the file can be written.
QString RecusaSPED(const TDmSPED &dm, DataSet &empresa, DataSet &contador, const QDate &dataf);

// The EFD file of the range into pasta/arquivo with the module's settings. The inventory and
// the fuel movement are taken at the end of the range. Answers the record checks that failed
// (the file is written all the same); a failed step leaves no records for the next file. Throws,
// with no file touched, RecusaSPED's refusal, or when the period has ICMS to pay (E116) and the
// settings give no revenue code.
QStringList GeraSPED(TDmSPED &dm, TCdsInventario &inventario, TCdsUFST &ufst, DataSet &empresa, DataSet &contador,
                     int idEmpresa, const QDate &datai, const QDate &dataf, const QString &pasta,
                     const QString &arquivo);
void GeraSintegra(DataSet &empresa, const QString &nomeArquivo, const QDate &datai, const QDate &dataf);

} // namespace VendasPeriodo
