#pragma once
#include <QString>
#include <functional>
#include <memory>

class QLockFile;
class QLocalServer;

// One running program per installation, keyed by the application title and the installation
// (its folder): a lock file (freed by the system when the holder dies, so a crash leaves no stale
// lock) and a local server of the same name through which a second start can ask the first to
// come to the front. Two installations run side by side, whoever starts them and on whichever
// display. The start-up decides what to show; this only answers "am I the first?".
class SingleInstance
{
public:
    // `folder`: where the lock file lives; empty: the user's runtime folder (XDG_RUNTIME_DIR),
    // else the temporary folder. `installation` empty: the lock folder names the installation.
    explicit SingleInstance(const QString &title, const QString &folder = QString(),
                            const QString &installation = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when no other instance runs: this one then holds the lock and listens for knocks
    // until destroyed. False when another instance holds it.
    bool tryAcquire();
    bool isPrimary() const { return m_primary; }
    // From a second start: knocks at the running instance (its OnActivate runs there).
    bool notifyRunning(int timeoutMs = 1000) const;

    // In the primary: another start knocked (bring the main window to the front).
    std::function<void()> OnActivate;

    QString lockFileName() const { return m_lockName; }
    QString serverName() const { return m_serverName; }

private:
    QString m_lockName;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_primary = false;
};
