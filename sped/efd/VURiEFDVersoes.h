#pragma once
// Which form of a record the layout version (and with it the period) calls for. The gates on the
// period alone are the layouts' own .desde()/.antes() marks (H010 VL_ITEM_IR from 2015-01-01).
#include "sped/efd/VURiEFDTipos.h"

#include <QDate>

namespace EfdVersoes {

// Field count of E116 and E250, REG included; 0 when no line is written (before 003).
inline int camposE116(TVURiCodVer v)
{
    if (v < vlVersao102)
        return 0;
    return v == vlVersao102 ? 9 : 10;
}

// E113 and E240 carry CHV_NFE up to 003.
inline bool chvNfeE113(TVURiCodVer v) { return v <= vlVersao102; }

// The E300 group is written from 010.
inline bool grupoE300(TVURiCodVer v) { return v >= vlVersao109; }

// E310 has 14 fields for a period ending up to 2016-12-31, 22 after it.
inline int camposE310(const QDate &dtFin) { return dtFin <= QDate(2016, 12, 31) ? 14 : 22; }

// Block G: the 003 form, the form from 004, or no record at all before 003.
enum FormaG { gNenhuma, g003, g004 };
inline FormaG formaG(TVURiCodVer v)
{
    if (v < vlVersao102)
        return gNenhuma;
    return v == vlVersao102 ? g003 : g004;
}
inline bool registroG126(TVURiCodVer v) { return formaG(v) == g004; }

// H005 MOT_INV: from 005, for a period ending on or after 2012-07-01.
inline bool motInvH005(TVURiCodVer v, const QDate &dtFin) { return v >= vlVersao104 && dtFin >= QDate(2012, 7, 1); }
// H020: from 005, for a period starting on or after 2012-07-01.
inline bool registroH020(TVURiCodVer v, const QDate &dtIni) { return v >= vlVersao104 && dtIni >= QDate(2012, 7, 1); }

// C113 CHV_DOCe: from 011.
inline bool chvDoceC113(TVURiCodVer v) { return v >= vlVersao110; }

} // namespace EfdVersoes
