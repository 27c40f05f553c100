/*
 * Runs a private cupsd for a test. start() makes a temporary root, writes the configuration and
 * the queues gathered by addRawQueue() into it, launches the scheduler and returns true only once
 * its port accepts a connection. The root and the port are kept in members, from which server()
 * and errorLog() build their answers. Queues reach the scheduler only through printers.conf, which
 * start() writes before the launch, so a queue added later has no effect on that run.
 */
#include "testing/CupsSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <thread>

namespace {

const char *kCupsd = "/usr/sbin/cupsd";

bool writeFile(const QString &name, const QByteArray &text)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Port 0 lets the kernel choose an unused port. The listener closes when the function returns,
// which leaves the number for cupsd to bind; 0 reports failure.
quint16 freePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

} // namespace

CupsSandbox::CupsSandbox() = default;

// The scheduler is ended before the members go, since destroying m_root deletes the folder it
// works in.
CupsSandbox::~CupsSandbox()
{
    stop();
}

QString CupsSandbox::unavailableReason()
{
    if (!QFileInfo(QString::fromLatin1(kCupsd)).isExecutable())
        return QStringLiteral("cupsd is not installed (package cups-daemon)");
    return {};
}

void CupsSandbox::addRawQueue(const QString &name, const QString &deviceUri)
{
    // A queue without a PPD is a raw queue: the bytes go to the device untouched.
    m_printers += QStringLiteral("<Printer %1>\nDeviceURI %2\nState Idle\nAccepting Yes\nShared No\n</Printer>\n")
                      .arg(name, deviceUri);
}

bool CupsSandbox::start(QString *error)
{
    // Returns false so that each exit can be a single return; error may be null.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString why = unavailableReason();
    if (!why.isEmpty())
        return fail(why);
    m_root = std::make_unique<QTemporaryDir>();
    if (!m_root->isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString r = m_root->path();
    // The backends run as the scheduler's unprivileged user: it must reach the spool.
    QFile::setPermissions(r, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                 | QFileDevice::ExeOther);
    for (const char *d : {"etc", "state", "cache", "spool", "tmp", "log"})
        QDir(r).mkpath(QString::fromLatin1(d));
    m_port = freePort();
    if (m_port == 0)
        return fail(QStringLiteral("no free loopback port"));

    const QByteArray conf = QStringLiteral(
        "Listen 127.0.0.1:%1\nLogLevel warn\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n")
                                .arg(m_port)
                                .toUtf8();
    // arg() fills every %1 with the temporary root, so state, spool and logs stay inside it, while
    // the programs and data come from the installed CUPS.
    const QByteArray files = QStringLiteral(
        "ServerRoot %1/etc\nStateDir %1/state\nCacheDir %1/cache\nRequestRoot %1/spool\nTempDir %1/tmp\n"
        "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\nErrorLog %1/log/error_log\n"
        "AccessLog %1/log/access_log\nPageLog %1/log/page_log\nFileDevice No\nPrintcap %1/etc/printcap\n")
                                 .arg(r)
                                 .toUtf8();
    if (!writeFile(r + "/etc/cupsd.conf", conf) || !writeFile(r + "/etc/cups-files.conf", files)
        || !writeFile(r + "/etc/printers.conf", m_printers.toUtf8()))
        return fail(QStringLiteral("cannot write the scheduler configuration"));

    m_cupsd.setProgram(QString::fromLatin1(kCupsd));
    // -f keeps cupsd in the foreground, so m_cupsd follows the scheduler itself and stop() can end
    // it.
    m_cupsd.setArguments({"-f", "-c", r + "/etc/cupsd.conf", "-s", r + "/etc/cups-files.conf"});
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    m_cupsd.start();
    if (!m_cupsd.waitForStarted(5000))
        return fail(QStringLiteral("cupsd did not start: ") + m_cupsd.errorString());
    // A started process may not be listening yet, so the port is probed for about ten seconds. An
    // exit in between is reported at once with the log.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (m_cupsd.state() != QProcess::Running)
            return fail(QStringLiteral("cupsd ended: ") + errorLog());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fail(QStringLiteral("cupsd does not listen: ") + errorLog());
}

void CupsSandbox::stop()
{
    // SIGTERM gets five seconds for an orderly end, then the process is killed. m_root is kept, so
    // errorLog() can still read the log after a stop.
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(2000);
        }
    }
}

QString CupsSandbox::server() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString CupsSandbox::errorLog() const
{
    if (!m_root)
        return {};
    QFile f(m_root->path() + "/log/error_log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
