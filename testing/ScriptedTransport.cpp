/*
 * Plays a device script in memory on the caller's thread. The constructor and each write run the
 * script as far as the bytes written so far allow, and replies join a queue stamped with the
 * moment they become readable. A read moves the due ones into the input, sleeping until then if it
 * must.
 */
#include "testing/ScriptedTransport.h"

#include <thread>

ScriptedTransport::ScriptedTransport(DeviceScript script) : m_script(std::move(script))
{
    advance();
}

void ScriptedTransport::advance()
{
    // Delays add up from here: delay 50, reply, delay 30, reply come due 50 and 80 ms later. A met
    // expectation restarts the count from now.
    auto at = m_pending.empty() ? Clock::now() : std::max(Clock::now(), m_pending.back().first);
    const auto &steps = m_script.steps();
    while (m_step < steps.size()) {
        const DeviceScript::Step &s = steps[m_step];
        if (s.kind == DeviceScript::Step::Expect) {
            if (m_written.size() - m_matched < s.bytes.size())
                return; // waits for more writes
            const QByteArray got = m_written.mid(m_matched, s.bytes.size());
            // A mismatch is recorded but its bytes still count as matched, so the script goes on
            // with the bytes after them.
            if (got != s.bytes)
                m_errors << QStringLiteral("expected %1, got %2")
                                .arg(QString::fromLatin1(s.bytes.toHex(' ')), QString::fromLatin1(got.toHex(' ')));
            m_matched += s.bytes.size();
            at = Clock::now();
        } else if (s.kind == DeviceScript::Step::Reply) {
            m_pending.emplace_back(at, s.bytes);
        } else if (s.kind == DeviceScript::Step::Delay) {
            at += std::chrono::milliseconds(s.ms);
        }
        ++m_step;
    }
}

qint64 ScriptedTransport::write(const QByteArray &data)
{
    m_written += data;
    advance();
    throttle(data.size());
    return data.size();
}

void ScriptedTransport::purge()
{
    DeviceTransport::purge();
    // Replies not yet due survive a purge.
    while (!m_pending.empty() && m_pending.front().first <= Clock::now())
        m_pending.pop_front();
}

bool ScriptedTransport::fill(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool got = false;
    for (;;) {
        while (!m_pending.empty() && m_pending.front().first <= Clock::now()) {
            m_input += m_pending.front().second;
            m_pending.pop_front();
            got = true;
        }
        if (got || m_pending.empty() || m_pending.front().first > deadline) {
            // With nothing due in time the whole timeout is waited out, as on a silent line.
            if (!got && Clock::now() < deadline)
                std::this_thread::sleep_until(deadline);
            return got;
        }
        std::this_thread::sleep_until(m_pending.front().first);
    }
}

int ScriptedTransport::pendingInSystem()
{
    int n = 0;
    for (const auto &p : m_pending)
        if (p.first <= Clock::now())
            n += int(p.second.size());
    return n;
}
