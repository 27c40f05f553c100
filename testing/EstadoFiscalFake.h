#pragma once
#include "testing/MemoriaFiscalFake.h"

#include <QString>

// What a fake fiscal printer keeps of its day between runs, in an INI file: the counters, the grand
// total, the fiscal day open or closed, the last Z's figures and the day's totals so far (its
// coupons only as their totals).
namespace estadofiscal {

void grava(const QString &arquivo, const MemoriaFiscalFake &m);
// Nothing changes when the file does not exist.
void le(const QString &arquivo, MemoriaFiscalFake::Dados &d);
// The kept day one calendar day back: the printer started the morning after.
void voltaUmDia(MemoriaFiscalFake::Dados &d);

} // namespace estadofiscal
