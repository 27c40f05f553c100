#pragma once
#include <QString>

class FbConnection;
class FbTransaction;

// The IBGE states and municipalities of a new database, read from the data files kept with the
// schema (db/ibge/estados.tsv and municipios.tsv: tab-separated UTF-8, one header line).
struct ContagemIBGE
{
    int estados = 0;
    int municipios = 0;
};

// The folder of the data files beside a schema folder.
QString PastaTabelasIBGE(const QString &schemaDir);

// Fills COD_UF_IBGE and COD_MUN_IBGE in the transaction given (they are expected empty). Raises
// EInOutError when a file is missing or a line is malformed (a 7-digit code whose state is not
// in the states' file included), so that no installation is left with half a table.
ContagemIBGE CarregaTabelasIBGE(FbConnection &c, FbTransaction &tr, const QString &pasta);
