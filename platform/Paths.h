#pragma once
#include <QString>

// Files the program keeps "beside the executable" (config.ini, ArqVerifica.ini, Dados/, SAT/...).
// Tests point this at a temporary folder so that parallel test binaries never share files.
namespace Paths {

// The program's folder, without a trailing separator.
QString programDir();

// Overrides the program's folder (tests, the set-up tool); an empty text restores the default.
void setProgramDir(const QString &dir);

// programDir() + "/" + a relative name. Names written with '\' in the old layout are accepted
// and turned into '/', keeping their case ("SAT\\CFeVenda\\" -> "<dir>/SAT/CFeVenda/").
QString besideProgram(const QString &relative);

} // namespace Paths
