#pragma once
#include "platform/CupsRawJob.h"

#include <QString>
#include <memory>

// The output of one raw spooler job (data type "RAW": a receipt printer gets its own control
// codes, no driver renders the page).
class TPrinterStream
{
public:
    // Opens the job on the printer; raises EDeviceError when the printer is missing or the job
    // cannot start, so a management report is never lost in silence.
    TPrinterStream(const QString &printer, const QString &title);
    ~TPrinterStream(); // ends the job
    TPrinterStream(const TPrinterStream &) = delete;
    TPrinterStream &operator=(const TPrinterStream &) = delete;

    qint64 Write(const QByteArray &bytes);
    // Ends the document; raises when the spooler did not take it.
    void Close();

private:
    CupsRawJob fJob;
};

// Prints plain text straight to the spooler of a printer, one byte per character in the ANSI code
// page (Windows-1252): the callers send ESC @, the lines (with their own CR LF) and a form feed.
class TCharPrinter
{
public:
    TCharPrinter() = default;
    virtual ~TCharPrinter();

    // The spooler queue; empty = the default printer of the spooler (the platform's current printer).
    QString Impressora;

    virtual void OpenDoc(const QString &title = QString());
    void SendData(const QString &text);
    virtual void CloseDoc();
    bool JobAberto() const { return bool(fStream); }

private:
    std::unique_ptr<TPrinterStream> fStream;
};
