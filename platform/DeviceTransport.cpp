/*
 * Moves bytes between callers and a device's file descriptor, measuring its waits against
 * steady-clock deadlines. Reads are served from m_input: waitFor() calls fill() until a condition
 * on that buffer holds, and fill() polls the descriptor and appends what came. Bytes beyond what a
 * read takes stay for the next one, while a time-out or overflow hands the buffer to the exception
 * and empties it. Writes bypass the buffer and loop until all is sent, an error stops them or the
 * write time-out ends, then sleep for the bandwidth limit.
 */
#include "platform/DeviceTransport.h"

#include <algorithm>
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
    // Never negative, because poll() takes a negative time-out as "wait forever".
    return left > 0 ? int(left) : 0;
}

} // namespace

QString systemErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool DeviceTransport::waitFor(int timeoutMs, const std::function<bool()> &done)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    bool last = false;
    // The condition is tested before the first fill, so a request the buffer can already meet
    // returns without touching the device.
    while (!done()) {
        if (last)
            return false;
        const int left = msLeft(deadline);
        last = left == 0;   // one look at what is already there, then the deadline holds
        fill(left);
        // A full buffer is an error only if it still does not satisfy the caller. It is emptied
        // before the throw, since with no room left fill() could not take another byte.
        if (m_input.size() >= m_maxInput && !done()) {
            QByteArray partial = m_input;
            m_input.clear();
            throw EDeviceOverflow(QStringLiteral("Resposta do dispositivo passou do limite de %1 bytes sem terminar")
                                      .arg(m_maxInput), partial);
        }
    }
    return true;
}

QByteArray DeviceTransport::read(int count, int timeoutMs)
{
    if (count <= 0)
        return {};
    // Past the limit the count could never be reached; below or at it, a full buffer always
    // satisfies the wait that follows.
    if (count > m_maxInput)
        throw EDeviceError(QStringLiteral("Leitura de %1 bytes passa do limite de %2 bytes").arg(count).arg(m_maxInput));
    waitFor(timeoutMs, [&] { return m_input.size() >= count; });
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
    qsizetype at = -1;
    // The search restarts at the beginning after each fill, so a terminator split between two
    // arrivals is still found.
    waitFor(timeoutMs, [&] { return (at = m_input.indexOf(terminator)) >= 0; });
    if (at < 0) {
        QByteArray partial = m_input;
        m_input.clear();
        throw EDeviceTimeout(QStringLiteral("Tempo esgotado aguardando o terminador (recebidos %1 bytes)")
                                 .arg(partial.size()), partial);
    }
    QByteArray out = m_input.left(at);
    // With "\r\n" as terminator and "OK\r\nNEXT" buffered, at is 2: "OK" is returned, 4 bytes go
    // and "NEXT" remains.
    m_input.remove(0, at + terminator.size());
    return out;
}

QByteArray DeviceTransport::readPacket(int timeoutMs)
{
    // Bytes left over from an earlier read count as the first arrival, so there is no waiting
    // then.
    if (m_input.isEmpty()) {
        waitFor(timeoutMs, [&] { return !m_input.isEmpty(); });
        if (m_input.isEmpty())
            throw EDeviceTimeout(QStringLiteral("Tempo esgotado aguardando resposta"), {});
    }
    if (roomLeft() > 0)
        fill(0); // whatever else already came with the first bytes (up to the limit)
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
    // Writing 500 bytes under a limit of 1000 per second sleeps 500000 microseconds, half a
    // second.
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
        // Marks the port as closed for isOpen() and keeps a second close, or the destructor, from
        // closing a descriptor number the system may have reused.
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
            // Bytes already sent must be reported, so a failure after partial progress returns the
            // short count instead of raising.
            if (done > 0)
                break;
            int err = errno;
            throw EDeviceError(QStringLiteral("Erro ao escrever em %1: %2").arg(endpoint(), systemErrorText(err)), err);
        }
        int left = msLeft(deadline);
        // Checked only after an attempt, so even a zero time-out sends what the line accepts at
        // once.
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
    // A bounded take per call, so a device that never stops sending cannot hold the caller
    // past its deadline, nor fill memory past the limit.
    for (int reads = 0; reads < 16 && roomLeft() > 0; ++reads) {
        // Sixteen rounds of at most 4096 bytes cap one call at 65536 bytes. Only the rounds before
        // the first bytes wait; later ones poll with 0.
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
        // Limiting the read to the room left keeps m_input within m_maxInput. The loop condition
        // makes that at least 1, so a result of 0 means end of stream and not an empty request.
        ssize_t n = ::read(m_fd, buf, std::min<size_t>(sizeof buf, size_t(roomLeft())));
        if (n > 0) {
            m_input.append(buf, n);
            got = true;
            wait = 0; // take what is already there, then return
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return got;
        // Bytes taken before the line ended are delivered first; the next fill() meets the end
        // again and raises.
        if (got)
            return true;
        // End of stream or a hung-up line: the peer is gone.
        int err = n < 0 ? errno : 0;
        throw EDeviceError(QStringLiteral("Conexão encerrada pelo dispositivo: %1").arg(endpoint()), err);
    }
    return got;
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
    // Ends when a read brings nothing, which needs a non-blocking descriptor: a blocking one would
    // wait here for new input.
    while (m_fd >= 0 && ::read(m_fd, buf, sizeof buf) > 0) {
    }
}

void FdTransport::purge()
{
    // Both levels must be emptied, or a late answer still queued in the system would be read as
    // the reply to the next command.
    DeviceTransport::purge();
    discardSystemInput();
}
