#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private CUPS scheduler for one test: its own configuration and spool in a temporary folder,
// listening on 127.0.0.1:<free port>, with raw queues that send to socket:// sinks on loopback.
// The system's scheduler and its configuration are never touched (no cupsctl, no lpadmin).
class CupsSandbox
{
public:
    CupsSandbox();
    ~CupsSandbox();

    // Empty when cupsd is installed, else the reason a test skips.
    static QString unavailableReason();

    // Queues must be added before start().
    void addRawQueue(const QString &name, const QString &deviceUri);
    // False with *error set when the scheduler does not come up.
    bool start(QString *error);
    void stop();
    // "127.0.0.1:<port>" for CupsPrinters::setServer.
    QString server() const;
    QString errorLog() const;

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QProcess m_cupsd;
    quint16 m_port = 0;
    QString m_printers;
};
