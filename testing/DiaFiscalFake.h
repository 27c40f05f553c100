#pragma once
#include "testing/MemoriaFiscalFake.h"

#include <QDate>

// The movement date a printer answers: the day open, today's when a Z of today closed it, else
// the printer's today (the next document opens it).
inline QDate dataMovimentoFake(const MemoriaFiscalFake &m)
{
    const MemoriaFiscalFake::Dados &d = const_cast<MemoriaFiscalFake &>(m).dados();
    if (d.movimento.isValid())
        return d.movimento;
    if (m.dia() == MemoriaFiscalFake::Dia::Bloqueado)
        return d.diaFechado;
    return m.agora().date();
}
