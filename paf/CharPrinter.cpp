/*
 * Sends text to a raw spooler job in the order OpenDoc, SendData, CloseDoc; the held stream is
 * itself the open state, so sending without one raises while closing without one does nothing.
 */
#include "paf/CharPrinter.h"

#include "device/VURiEscPosPaginaCodigo.h"

TPrinterStream::TPrinterStream(const QString &printer, const QString &title)
{
    fJob.open(printer, title);
}

TPrinterStream::~TPrinterStream()
{
    try {
        fJob.finish();
    } catch (const EDeviceError &) {
        // A destructor cannot report; CloseDoc is where the caller hears of it.
    }
}

qint64 TPrinterStream::Write(const QByteArray &bytes)
{
    fJob.write(bytes);
    // The size of the bytes passed in, not a count reported by the job.
    return bytes.size();
}

void TPrinterStream::Close()
{
    fJob.finish();
}

TCharPrinter::~TCharPrinter()
{
    fStream.reset();
}

void TCharPrinter::OpenDoc(const QString &title)
{
    if (fStream)
        return; // the job already open stays, title included
    QString printer = Impressora;
    if (printer.isEmpty()) {
        printer = CupsPrinters::defaultPrinter();
        if (printer.isEmpty())
            throw EDeviceError(QStringLiteral("Erro Nenhuma impressora Padrão foi detectada"));
    }
    fStream = std::make_unique<TPrinterStream>(printer, title);
}

void TCharPrinter::SendData(const QString &text)
{
    if (!fStream)
        throw EDeviceError(QStringLiteral("Nenhum trabalho de impressão aberto"));
    fStream->Write(codificarPagina(text, TVURiPosPaginaCodigo::pc1252));
}

void TCharPrinter::CloseDoc()
{
    if (!fStream)
        return;
    // Moved out before Close so that a raise still leaves no job held: JobAberto then gives false
    // and the next OpenDoc starts a new one.
    std::unique_ptr<TPrinterStream> s = std::move(fStream);
    s->Close();
}
