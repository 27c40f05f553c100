/*
 * Plays a scripted device against a file descriptor. The DeviceScript calls only queue steps;
 * ScriptRunner::start() hands the list to a thread, where run() carries them out in order and
 * readSome() gathers the input. m_mutex guards the received bytes, the errors and m_done, which
 * the calling thread reads too, while m_stop and m_closed are atomic. waitDone() tells that the
 * script ended, errors() whether a step failed.
 */
#include "testing/DeviceScript.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

DeviceScript &DeviceScript::expect(const QByteArray &bytes, int timeoutMs)
{
    m_steps.push_back({Step::Expect, bytes, timeoutMs});
    return *this;
}

DeviceScript &DeviceScript::reply(const QByteArray &bytes)
{
    m_steps.push_back({Step::Reply, bytes});
    return *this;
}

DeviceScript &DeviceScript::delay(int ms)
{
    m_steps.push_back({Step::Delay, {}, ms});
    return *this;
}

DeviceScript &DeviceScript::lines(bool cts, bool dsr)
{
    Step s{Step::Lines, {}};
    s.cts = cts;
    s.dsr = dsr;
    m_steps.push_back(s);
    return *this;
}

ScriptRunner::~ScriptRunner()
{
    stop();
}

void ScriptRunner::start(int fd, DeviceScript script, std::function<void(bool, bool)> onLines)
{
    // The previous thread must be joined before the state is reset, as it writes the same members
    // and a joinable std::thread cannot be assigned over.
    stop();
    m_stop = false;
    m_closed = false;
    {
        std::lock_guard lock(m_mutex);
        m_done = false;
        m_received.clear();
        m_consumed = 0;
        m_errors.clear();
    }
    m_thread = std::thread(&ScriptRunner::run, this, fd, std::move(script), std::move(onLines));
}

bool ScriptRunner::waitDone(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; });
}

void ScriptRunner::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QByteArray ScriptRunner::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

QStringList ScriptRunner::errors() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

bool ScriptRunner::readSome(int fd, int timeoutMs)
{
    if (m_closed)
        return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
        std::lock_guard lock(m_mutex);
        m_received.append(buf, n);
        return true;
    }
    // Zero is end of stream; a pty master on Linux gives EIO instead once the other side closes.
    // EAGAIN and EINTR just mean trying again later.
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        m_closed = true;
    return false;
}

void ScriptRunner::run(int fd, DeviceScript script, std::function<void(bool, bool)> onLines)
{
    using Clock = std::chrono::steady_clock;
    for (const DeviceScript::Step &s : script.steps()) {
        if (m_stop)
            break;
        bool failed = false;
        switch (s.kind) {
        case DeviceScript::Step::Expect: {
            const auto deadline = Clock::now() + std::chrono::milliseconds(s.ms);
            for (;;) {
                {
                    std::lock_guard lock(m_mutex);
                    // Bytes that came in earlier count too: with 10 received and 4 consumed, a
                    // 6-byte step passes without reading. The lock ends before readSome(), which
                    // takes the same mutex.
                    if (m_received.size() - m_consumed >= s.bytes.size())
                        break;
                }
                if (m_stop || m_closed || Clock::now() >= deadline)
                    break;
                readSome(fd, 20);
            }
            std::lock_guard lock(m_mutex);
            // After a timeout this is shorter than the step, so the comparison fails and the
            // message shows what did arrive.
            const QByteArray got = m_received.mid(m_consumed, s.bytes.size());
            if (got != s.bytes) {
                m_errors << QStringLiteral("expected %1, got %2")
                                .arg(QString::fromLatin1(s.bytes.toHex(' ')), QString::fromLatin1(got.toHex(' ')));
                failed = true;
            }
            m_consumed += got.size();
            break;
        }
        case DeviceScript::Step::Reply: {
            qsizetype done = 0;
            while (done < s.bytes.size()) {
                // write() may take only part of the bytes; done marks where the next call goes on.
                ssize_t n = ::write(fd, s.bytes.constData() + done, size_t(s.bytes.size() - done));
                if (n <= 0) {
                    std::lock_guard lock(m_mutex);
                    m_errors << QStringLiteral("reply not written");
                    failed = true;
                    break;
                }
                done += n;
            }
            break;
        }
        case DeviceScript::Step::Delay: {
            const auto until = Clock::now() + std::chrono::milliseconds(s.ms);
            // Input is recorded during the pause as well, ready for the next expect.
            while (!m_stop && Clock::now() < until)
                readSome(fd, 5);
            break;
        }
        case DeviceScript::Step::Lines:
            if (onLines)
                onLines(s.cts, s.dsr);
            break;
        }
        // The first failure skips the remaining steps. m_done is still set, so waitDone()
        // returning true does not mean success.
        if (failed)
            break;
    }
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_cv.notify_all();
    while (!m_stop && !m_closed)
        readSome(fd, 20);
}
