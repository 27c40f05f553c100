#include "platform/DeviceTransport.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

QString systemErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QByteArray DeviceTransport::read(int count, int timeoutMs)
{
    if (count <= 0)
        return {};
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_input.size() < count) {
        int left = msLeft(deadline);
        if (!fill(left) && left == 0)
            break;
    }
    if (m_input.size() < count) {
        QByteArray partial = m_input;
        m_input.clear();
        throw EDeviceTimeout(QStringLiteral("Tempo esgotado aguardando %1 bytes (recebidos %2)")
                                 .arg(count).arg(partial.size()), partial);
    }
    QByteArray out = m_input.left(count);
    m_input.remove(0, count);
    return out;
}

QByteArray DeviceTransport::readUntil(const QByteArray &terminator, int timeoutMs)
{
    if (terminator.isEmpty())
        return readPacket(timeoutMs);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype at;
    while ((at = m_input.indexOf(terminator)) < 0) {
        int left = msLeft(deadline);
        if (!fill(left) && left == 0)
            break;
    }
    if (at < 0) {
        QByteArray partial = m_input;
        m_input.clear();
        throw EDeviceTimeout(QStringLiteral("Tempo esgotado aguardando o terminador (recebidos %1 bytes)")
                                 .arg(partial.size()), partial);
    }
    QByteArray out = m_input.left(at);
    m_input.remove(0, at + terminator.size());
    return out;
}

QByteArray DeviceTransport::readPacket(int timeoutMs)
{
    if (m_input.isEmpty()) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_input.isEmpty()) {
            int left = msLeft(deadline);
            if (!fill(left) && left == 0)
                break;
        }
        if (m_input.isEmpty())
            throw EDeviceTimeout(QStringLiteral("Tempo esgotado aguardando resposta"), {});
    }
    fill(0); // whatever else already came with the first bytes
    QByteArray out = m_input;
    m_input.clear();
    return out;
}

int DeviceTransport::bytesAvailable()
{
    return int(m_input.size()) + pendingInSystem();
}

void DeviceTransport::purge()
{
    m_input.clear();
}

void DeviceTransport::throttle(qint64 written)
{
    if (m_maxBandwidth > 0 && written > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(written * 1000000 / m_maxBandwidth));
}

// ---------------------------------------------------------------------------------------------

FdTransport::~FdTransport()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FdTransport::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_input.clear();
}

ssize_t FdTransport::writeSome(const char *data, size_t size)
{
    return ::write(m_fd, data, size);
}

qint64 FdTransport::write(const QByteArray &data)
{
    if (m_fd < 0)
        throw EDeviceError(QStringLiteral("Porta não está aberta: %1").arg(endpoint()));
    qint64 done = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_writeTimeoutMs);
    while (done < data.size()) {
        ssize_t n = writeSome(data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            if (done > 0)
                break;
            int err = errno;
            throw EDeviceError(QStringLiteral("Erro ao escrever em %1: %2").arg(endpoint(), systemErrorText(err)), err);
        }
        int left = msLeft(deadline);
        if (left == 0)
            break;
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, left);
    }
    throttle(done);
    return done;
}

bool FdTransport::fill(int timeoutMs)
{
    if (m_fd < 0)
        throw EDeviceError(QStringLiteral("Porta não está aberta: %1").arg(endpoint()));
    bool got = false;
    int wait = timeoutMs;
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            throw EDeviceError(QStringLiteral("Erro ao ler de %1: %2").arg(endpoint(), systemErrorText(err)), err);
        }
        if (r == 0)
            return got;
        char buf[4096];
        ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0) {
            m_input.append(buf, n);
            got = true;
            wait = 0; // take what is already there, then return
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return got;
        if (got)
            return true;
        // End of stream or a hung-up line: the peer is gone.
        int err = n < 0 ? errno : 0;
        throw EDeviceError(QStringLiteral("Conexão encerrada pelo dispositivo: %1").arg(endpoint()), err);
    }
}

int FdTransport::pendingInSystem()
{
    if (m_fd < 0)
        return 0;
    int n = 0;
    if (::ioctl(m_fd, FIONREAD, &n) < 0)
        return 0;
    return n;
}

void FdTransport::discardSystemInput()
{
    char buf[4096];
    while (m_fd >= 0 && ::read(m_fd, buf, sizeof buf) > 0) {
    }
}

void FdTransport::purge()
{
    DeviceTransport::purge();
    discardSystemInput();
}
