#pragma once
#include "platform/DeviceTransport.h"
#include "testing/DeviceScript.h"

#include <chrono>
#include <deque>

// An in-memory device for protocol tests on one thread: plug it into a channel with
// TVURiDevice::setTransporte(). What is written is checked against the script's expect steps; the
// reply steps after an expectation become readable at once, or after the script's delay steps.
// Modem-line steps do not apply here (use PtyDevice for those).
class ScriptedTransport : public DeviceTransport
{
public:
    explicit ScriptedTransport(DeviceScript script = {});
    bool isOpen() const override { return true; }
    void close() override {}
    qint64 write(const QByteArray &data) override;
    void purge() override;

    QByteArray written() const { return m_written; }
    QStringList errors() const { return m_errors; }
    // Every step ran.
    bool done() const { return m_step >= m_script.steps().size() && m_pending.empty(); }

protected:
    bool fill(int timeoutMs) override;
    int pendingInSystem() override;

private:
    using Clock = std::chrono::steady_clock;
    void advance();

    DeviceScript m_script;
    size_t m_step = 0;
    QByteArray m_written;
    qsizetype m_matched = 0;
    std::deque<std::pair<Clock::time_point, QByteArray>> m_pending;
    QStringList m_errors;
};
