/*
 * Lists the printers of a CUPS scheduler and sends it raw jobs over IPP. A job creates itself on
 * the scheduler, then opens a document request whose body is left unfinished while data is
 * written, and reads the answer only at the end, so the calls must come in the order open, write,
 * finish. One connection carries all of that; a positive job id means the job is open. Failures
 * become EDeviceError, and a job abandoned on the way is withdrawn.
 */
#include "platform/CupsRawJob.h"

#include <QMutex>

#include <cups/cups.h>

namespace {

// Guards g_server, which one thread may set while another is connecting.
QMutex g_serverMutex;
QString g_server;

QString lastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// A connection of our own to the scheduler (not the library's shared default), closed by its owner.
http_t *connectScheduler()
{
    QByteArray host;
    int port;
    {
        // The lock covers only the copy. Connecting may take up to its ten-second limit, and other
        // threads must not wait on the mutex for that long.
        QMutexLocker lock(&g_serverMutex);
        host = g_server.toUtf8();
    }
    if (host.isEmpty()) {
        host = cupsServer();
        port = ippPort();
    } else if (!host.startsWith('/') && host.contains(':')) {
        // A setting that starts with '/' is a socket path and is never split. "localhost:8631"
        // gives host localhost and port 8631.
        const qsizetype c = host.lastIndexOf(':');
        port = host.mid(c + 1).toInt();
        host = host.left(c);
    } else {
        port = ippPort();
    }
    http_t *http = httpConnect2(host.constData(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                10000, nullptr);
    if (!http)
        throw EDeviceError(QStringLiteral("Servidor de impressão não disponível (%1): %2")
                               .arg(QString::fromUtf8(host), lastCupsError()));
    return http;
}

// Closes the connection on every way out of the scope, exceptions included.
struct HttpCloser
{
    http_t *http;
    ~HttpCloser() { httpClose(http); }
};

} // namespace

namespace CupsPrinters {

void setServer(const QString &server)
{
    QMutexLocker lock(&g_serverMutex);
    g_server = server;
}

QString server()
{
    QMutexLocker lock(&g_serverMutex);
    return g_server;
}

QStringList installed()
{
    http_t *http = connectScheduler();
    HttpCloser closer{http};
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    // cupsDoRequest frees the request itself, whether or not it succeeds; only the response is
    // left to delete.
    ipp_t *response = cupsDoRequest(http, request, "/");
    if (!response)
        throw EDeviceError(QStringLiteral("Erro ao listar as impressoras: %1").arg(lastCupsError()));
    QStringList names;
    for (ipp_attribute_t *a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
         a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
        names << QString::fromUtf8(ippGetString(a, 0, nullptr));
    ippDelete(response);
    return names;
}

// Asks for the marked default first and falls back to the first queue listed. A scheduler that
// answers without a default, or fails to answer this request, leads to the fallback; one that
// can't be reached raises EDeviceError from the connection.
QString defaultPrinter()
{
    QString def;
    {
        // The inner scope closes this connection before installed() opens its own.
        http_t *http = connectScheduler();
        HttpCloser closer{http};
        ipp_t *response = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
        if (response) {
            if (ipp_attribute_t *a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME))
                def = QString::fromUtf8(ippGetString(a, 0, nullptr));
            ippDelete(response);
        }
    }
    if (!def.isEmpty())
        return def;
    const QStringList all = installed();
    return all.isEmpty() ? QString() : all.first();
}

} // namespace CupsPrinters

CupsRawJob::CupsRawJob() = default;

CupsRawJob::~CupsRawJob()
{
    // An exception must not leave a destructor. After a successful finish() the job is no longer
    // open and cancel() does nothing.
    try {
        cancel();
    } catch (...) {
    }
    closeConnection();
}

void CupsRawJob::closeConnection()
{
    // Clearing the pointer makes a second call harmless, which matters because several failure
    // paths and the destructor all end here.
    if (m_http) {
        httpClose(static_cast<http_t *>(m_http));
        m_http = nullptr;
    }
}

void CupsRawJob::open(const QString &printer, const QString &title, const char *format)
{
    // An object can be used again: a job still open is withdrawn first, so it doesn't stay
    // unfinished on the scheduler.
    if (isOpen())
        cancel();
    closeConnection();
    http_t *http = connectScheduler();
    m_http = http;
    const QByteArray name = printer.toUtf8();
    const QByteArray docTitle = title.toUtf8();
    char uri[HTTP_MAX_URI];
    // Assembled by the library so that a queue name with spaces or other special characters is
    // escaped in the URI.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     name.constData());
    const QByteArray resource = "/printers/" + name;

    ipp_t *request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!docTitle.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, docTitle.constData());
    ipp_t *response = cupsDoRequest(http, request, resource.constData());
    int id = 0;
    // Status codes up to OK_CONFLICTING are the successful ones. Anything else, or an answer
    // without a job id, leaves id at 0 and is treated as a refusal.
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
        if (ipp_attribute_t *a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
            id = ippGetInteger(a, 0);
    ippDelete(response);
    if (id <= 0) {
        // Read before the connection is closed, so the text still belongs to the refused request.
        const QString why = lastCupsError();
        closeConnection();
        throw EDeviceError(QStringLiteral("Impressora não encontrada ou recusou o trabalho [%1]: %2").arg(printer, why));
    }

    request = ippNewRequest(IPP_OP_SEND_DOCUMENT);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!docTitle.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, docTitle.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 format ? format : CUPS_FORMAT_RAW);
    // The job has this single document; the scheduler need not wait for another one before it
    // completes the job.
    ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
    // The total size isn't known yet, so the body goes in chunks. CONTINUE means the scheduler is
    // ready to take the data that write() sends.
    const http_status_t st = cupsSendRequest(http, request, resource.constData(), CUPS_LENGTH_VARIABLE);
    // Unlike cupsDoRequest, cupsSendRequest leaves the request to its caller.
    ippDelete(request);
    // Set before the status is looked at: the job already exists on the scheduler, and cancel()
    // needs both its id and its queue to withdraw it.
    m_printer = printer;
    m_jobId = id;
    if (st != HTTP_STATUS_CONTINUE) {
        const QString why = lastCupsError();
        cancel();
        throw EDeviceError(QStringLiteral("Erro ao iniciar a impressão em [%1]: %2").arg(printer, why));
    }
}

void CupsRawJob::write(const QByteArray &data)
{
    if (!isOpen())
        throw EDeviceError(QStringLiteral("Nenhum trabalho de impressão aberto"));
    if (data.isEmpty())
        return;
    if (cupsWriteRequestData(static_cast<http_t *>(m_http), data.constData(), size_t(data.size())) != HTTP_STATUS_CONTINUE) {
        // Kept before cancel(), whose own calls to the library would replace the last error. The
        // job is closed afterwards, so a later write() raises too.
        const QString why = lastCupsError();
        cancel();
        throw EDeviceError(QStringLiteral("Erro ao enviar dados para a impressora [%1]: %2").arg(m_printer, why));
    }
}

void CupsRawJob::finish()
{
    if (!isOpen())
        return;
    http_t *http = static_cast<http_t *>(m_http);
    const QByteArray resource = "/printers/" + m_printer.toUtf8();
    // Ends the request body and waits for the scheduler's answer; only here is it known whether
    // the document was accepted.
    ipp_t *response = cupsGetResponse(http, resource.constData());
    const ipp_status_t st = cupsLastError();
    ippDelete(response);
    // Cleared before the result is judged, so after a failure the job counts as closed and the
    // destructor does not try to cancel it.
    m_jobId = 0;
    closeConnection();
    if (!response || st > IPP_STATUS_OK_CONFLICTING)
        throw EDeviceError(QStringLiteral("Erro ao concluir a impressão em [%1]: %2").arg(m_printer, lastCupsError()));
}

void CupsRawJob::cancel()
{
    if (!isOpen())
        return;
    const int id = m_jobId;
    // Cleared before anything that can fail, so a job is cancelled at most once. The id lives on
    // in the local copy.
    m_jobId = 0;
    if (m_http) {
        http_t *http = static_cast<http_t *>(m_http);
        // The request still open on this connection is dropped with it; cancel on a fresh one.
        closeConnection();
        // Best effort: an unreachable scheduler is ignored, because callers are usually about to
        // raise the error that led here and it must not be replaced.
        try {
            http = connectScheduler();
            HttpCloser closer{http};
            cupsCancelJob2(http, m_printer.toUtf8().constData(), id, 0);
        } catch (const EDeviceError &) {
        }
    }
}

void CupsRawJob::print(const QString &printer, const QString &title, const QByteArray &data, const char *format)
{
    // If write() or finish() raises, the destructor of this local job withdraws whatever is still
    // open.
    CupsRawJob job;
    job.open(printer, title, format);
    job.write(data);
    job.finish();
}
