#pragma once
#include "sat/VURiSATDinamico_cdecl.h"

// Same library binding as the cdecl driver (x86-64 has a single calling convention).
class TVURiSATDinamico_stdcall : public SatBibliotecaDinamica
{
public:
    using SatBibliotecaDinamica::SatBibliotecaDinamica;
    QString GetModeloStr() const override { return QStringLiteral("Emulador_SAT_Dinamico"); }
};
