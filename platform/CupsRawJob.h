#pragma once
#include "platform/DeviceTransport.h"

#include <QStringList>

// Printers of the CUPS scheduler (the spooler of this platform).
namespace CupsPrinters {
// Scheduler to talk to: "host:port" or a socket path; empty = the system's default (CUPS_SERVER,
// client.conf). Tests point it at a private scheduler.
void setServer(const QString &server);
QString server();
// Names of the queues the scheduler has; EDeviceError when it cannot be reached.
QStringList installed();
// The default queue; when none is marked default, the first queue; empty when there is none.
QString defaultPrinter();
} // namespace CupsPrinters

// One raw job (data type "RAW": the bytes reach the printer untouched, no filter renders them).
// Every failure - no scheduler, no such queue, a refused job, a failed write - raises EDeviceError,
// so a receipt that was not printed is never reported as printed.
class CupsRawJob
{
public:
    CupsRawJob();
    ~CupsRawJob(); // cancels a job still open
    CupsRawJob(const CupsRawJob &) = delete;
    CupsRawJob &operator=(const CupsRawJob &) = delete;

    // `format`: the document's MIME type; the default sends the bytes raw.
    void open(const QString &printer, const QString &title, const char *format = nullptr);
    void write(const QByteArray &data);
    // Ends the document; the scheduler then has the whole job.
    void finish();
    // Withdraws an open job.
    void cancel();
    bool isOpen() const { return m_jobId > 0; }
    int jobId() const { return m_jobId; }

    // One job with all the bytes.
    static void print(const QString &printer, const QString &title, const QByteArray &data,
                      const char *format = nullptr);

private:
    void closeConnection();
    void *m_http = nullptr;
    QString m_printer;
    int m_jobId = 0;
};
