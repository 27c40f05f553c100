#pragma once
#include "testing/DeviceScript.h"

// A fake network device on 127.0.0.1 (port chosen by the system). It accepts one connection and
// runs its script on it; with an empty script it is a sink that records every byte until the peer
// closes (the far end of a spooler's socket:// queue).
class TcpFake
{
public:
    TcpFake();
    ~TcpFake();
    TcpFake(const TcpFake &) = delete;
    TcpFake &operator=(const TcpFake &) = delete;

    quint16 port() const { return m_port; }
    void run(DeviceScript script = {});
    // The script ran to its end.
    bool waitDone(int ms = 5000);
    // The peer connected and closed again.
    bool waitClosed(int ms = 5000);
    void stop();
    QByteArray received() const { return m_runner.received(); }
    QStringList errors() const;
    int connections() const { return m_connections; }

private:
    void acceptLoop(DeviceScript script);

    int m_listen = -1;
    int m_conn = -1;
    quint16 m_port = 0;
    std::thread m_accept;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_acceptFailed{false};
    ScriptRunner m_runner;
};
