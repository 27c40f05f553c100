/*
 * Opens a TCP connection by trying the resolved addresses in turn until one accepts. Each socket
 * is non-blocking, so connect returns at once and poll does the waiting under one shared deadline.
 * The winning descriptor goes to m_fd, which writeSome and close then use.
 */
#include "platform/TcpSocket.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

void TcpSocket::connectTo(const QString &host, quint16 port, int timeoutMs)
{
    close();
    if (timeoutMs <= 0)
        timeoutMs = 30000; // no limit asked: the usual system connect time-out, never forever
    m_endpoint = QStringLiteral("%1:%2").arg(host).arg(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const QByteArray h = host.toUtf8();
    const QByteArray p = QByteArray::number(port);
    int rc = ::getaddrinfo(h.constData(), p.constData(), &hints, &list);
    if (rc != 0)
        throw EDeviceError(QStringLiteral("Endereço não encontrado: %1 (%2)")
                               .arg(host, QString::fromLocal8Bit(::gai_strerror(rc))));
    int lastErr = ETIMEDOUT;
    // One deadline for the whole list, started after the name lookup: with 3000 ms, a first
    // address that uses 2000 leaves 1000 for the next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (addrinfo *ai = list; ai && m_fd < 0; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) < 0) {
            if (errno != EINPROGRESS) {
                lastErr = errno;
                ::close(fd);
                continue;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
            pollfd pf{fd, POLLOUT, 0};
            int r;
            do
                r = ::poll(&pf, 1, left > 0 ? int(left) : 0);
            while (r < 0 && errno == EINTR);
            int soErr = 0;
            socklen_t len = sizeof soErr;
            if (r <= 0) {
                lastErr = ETIMEDOUT;
                ::close(fd);
                continue;
            }
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
            // poll only tells that the attempt has ended; SO_ERROR tells whether it succeeded, and
            // a refused connection shows up here.
            if (soErr != 0) {
                lastErr = soErr;
                ::close(fd);
                continue;
            }
        }
        // Small writes go out at once instead of waiting for earlier data to be acknowledged.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_fd = fd;
    }
    ::freeaddrinfo(list);
    if (m_fd < 0)
        throw EDeviceError(QStringLiteral("Erro ao conectar em %1: %2").arg(m_endpoint, systemErrorText(lastErr)), lastErr);
}

void TcpSocket::close()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    FdTransport::close();
}

ssize_t TcpSocket::writeSome(const char *data, size_t size)
{
    // A connection closed by the peer gives EPIPE here instead of a SIGPIPE, which by default
    // would end the program.
    return ::send(m_fd, data, size, MSG_NOSIGNAL);
}
