#pragma once
// Settings of the page-printer receipt: paper width, margins, final blank space and printer.
#include "sat/VURiSATExtratoClass.h"

class TVURiSATExtratoFortesClass : public TVURiSATExtratoClass
{
public:
    QString About() const override { return QStringLiteral("VURiSATExtratoFortes ver: 0.1.0"); }

    int LarguraBobina = 302;          // report width in screen pixels (96 per inch): 302 is 80 mm
    TVURiSATExtratoMargem Margens;    // millimetres
    int EspacoFinal = 0;              // pixels of blank space at the end of the receipt
    // Printer to use; empty = the default printer.
    const QString &PrinterName() const { return m_printerName; }
    void setPrinterName(const QString &value) { m_printerName = value.trimmed(); }
};
