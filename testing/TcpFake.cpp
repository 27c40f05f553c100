/*
 * Listens on the loopback address and hands the first connection to a script runner. A thread
 * started by run() waits for the peer and starts the runner on the accepted socket; the wait
 * methods poll the connection count and then the runner. The listener lives from constructor to
 * destructor, the connection until stop().
 */
#include "testing/TcpFake.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TcpFake::TcpFake()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname() below reads back the choice.
    a.sin_port = 0;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 || ::listen(m_listen, 4) < 0)
        throw std::runtime_error("loopback listener not available");
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
}

TcpFake::~TcpFake()
{
    stop();
    if (m_listen >= 0)
        ::close(m_listen);
}

void TcpFake::run(DeviceScript script)
{
    m_stop = false;
    // Assigning to a thread that is still joinable ends the program, so a second run() needs
    // stop() first.
    m_accept = std::thread(&TcpFake::acceptLoop, this, std::move(script));
}

void TcpFake::acceptLoop(DeviceScript script)
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // The 20 ms timeout lets the loop notice m_stop when no peer ever connects.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        m_conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_conn < 0) {
            m_acceptFailed = true;
            return;
        }
        ++m_connections;
        m_runner.start(m_conn, std::move(script));
        return;
    }
}

bool TcpFake::waitDone(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (m_connections == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (m_connections == 0)
        return false;
    // One deadline covers both waits: with 5000 ms and a connection after 1200, the runner gets
    // the remaining 3800.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return m_runner.waitDone(int(left > 0 ? left : 0));
}

bool TcpFake::waitClosed(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!waitDone(ms))
        return false;
    while (!m_runner.peerClosed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return m_runner.peerClosed();
}

void TcpFake::stop()
{
    m_stop = true;
    // The join comes first because the accept thread sets m_conn and starts the runner; the runner
    // is stopped before its socket is closed.
    if (m_accept.joinable())
        m_accept.join();
    m_runner.stop();
    if (m_conn >= 0) {
        ::close(m_conn);
        m_conn = -1;
    }
}

QStringList TcpFake::errors() const
{
    QStringList e = m_runner.errors();
    if (m_acceptFailed)
        e << QStringLiteral("accept failed");
    return e;
}
