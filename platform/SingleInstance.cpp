#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace {
QString keyFor(const QString &title, const QString &installation)
{
    const QByteArray h = QCryptographicHash::hash((title + QLatin1Char('|') + installation).toUtf8(),
                                                  QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("palmetra-") + QString::fromLatin1(h);
}

// One folder reached by two paths (a link) is still one installation.
QString canonico(const QString &pasta)
{
    const QString c = QDir(pasta).canonicalPath();
    return c.isEmpty() ? QDir(pasta).absolutePath() : c;
}
} // namespace

SingleInstance::SingleInstance(const QString &title, const QString &folder, const QString &installation)
{
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    // A lock folder that does not exist yet would read as "already running".
    QDir().mkpath(dir);
    const QString key = keyFor(title, canonico(installation.isEmpty() ? dir : installation));
    m_lockName = QDir(dir).filePath(key + QStringLiteral(".lock"));
    // The socket stays in the user's runtime folder: a path inside a deep installation folder
    // may pass the socket name's length limit.
    QString sockDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (sockDir.isEmpty() || !folder.isEmpty())
        sockDir = dir;
    m_serverName = QDir(sockDir).filePath(key + QStringLiteral(".sock"));
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::tryAcquire()
{
    if (m_primary)
        return true;
    m_lock = std::make_unique<QLockFile>(m_lockName);
    m_lock->setStaleLockTime(0);   // only a dead holder's lock is stale
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    m_primary = true;
    QLocalServer::removeServer(m_serverName);   // a socket left by a crashed holder
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            s->disconnectFromServer();
            if (OnActivate)
                OnActivate();
        }
    });
    m_server->listen(m_serverName);   // a failed listen only loses the knock
    return true;
}

bool SingleInstance::notifyRunning(int timeoutMs) const
{
    QLocalSocket s;
    s.connectToServer(m_serverName);
    if (!s.waitForConnected(timeoutMs))
        return false;
    s.disconnectFromServer();
    return true;
}
