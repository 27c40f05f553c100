#pragma once
// Which form of a record the layout version (and with it the period) calls for. The gates on the
// period alone are the layouts' own .desde()/.antes() marks (H010 VL_ITEM_IR from 2015-01-01).
#include "sped/efd/VURiEFDTipos.h"

#include <QDate>

namespace EfdVersoes {

// The layout version valid on a period's last day (the validator accepts only that one), or -1
// when no published version covers that day: before 2009 and from 2027 on.
inline int versaoDoPeriodo(const QDate &dtFin)
{
    struct Vigencia
    {
        QDate desde;
        TVURiCodVer versao;
    };
    static const Vigencia tabela[] = {
        {QDate(2026, 1, 1), vlVersao119}, {QDate(2025, 1, 1), vlVersao118}, {QDate(2024, 1, 1), vlVersao117},
        {QDate(2023, 1, 1), vlVersao116}, {QDate(2022, 1, 1), vlVersao115}, {QDate(2021, 1, 1), vlVersao114},
        {QDate(2020, 1, 1), vlVersao113}, {QDate(2019, 1, 1), vlVersao112}, {QDate(2018, 1, 1), vlVersao111},
        {QDate(2017, 1, 1), vlVersao110}, {QDate(2016, 1, 1), vlVersao109}, {QDate(2015, 1, 1), vlVersao108},
        {QDate(2014, 1, 1), vlVersao107}, {QDate(2013, 1, 1), vlVersao106}, {QDate(2012, 7, 1), vlVersao105},
        {QDate(2012, 1, 1), vlVersao104}, {QDate(2011, 1, 1), vlVersao103}, {QDate(2010, 1, 1), vlVersao102},
        {QDate(2009, 1, 1), vlVersao101},
    };
    if (!dtFin.isValid() || dtFin > QDate(2026, 12, 31))
        return -1;
    for (const Vigencia &v : tabela)
        if (dtFin >= v.desde)
            return int(v.versao);
    return -1;
}
// The last version this writer knows.
constexpr TVURiCodVer kUltimaVersao = vlVersao119;

// Block B (ISS of the Distrito Federal): every file from 013 on carries its opening and closing.
inline bool blocoB(TVURiCodVer v) { return v >= vlVersao112; }
// 1010: 10 fields up to 012, 13 from 013 (the three GIAF indicators), 14 from 014.
inline int campos1010(TVURiCodVer v) { return v >= vlVersao113 ? 14 : v >= vlVersao112 ? 13 : 10; }
// 1600 up to 015 (2021); 1601 from 016 (2022).
inline bool registro1601(TVURiCodVer v) { return v >= vlVersao115; }
// C170 VL_ABAT_NT (field 38) from 013.
inline bool abatimentoC170(TVURiCodVer v) { return v >= vlVersao112; }
// From 017 (2023): no denied or voided NF-e/NFC-e in C100, no buyer in C800.
inline bool semDenegadaInutilizada(TVURiCodVer v) { return v >= vlVersao116; }
inline bool compradorC800(TVURiCodVer v) { return v < vlVersao116; }
// 1310 CAP_TANQUE (field 11) from 020.
inline bool capacidade1310(TVURiCodVer v) { return v >= vlVersao119; }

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
