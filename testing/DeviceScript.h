#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// What a fake device does, step by step: expect these bytes, answer those, wait, change its modem
// lines. Runs on its own thread against a file descriptor (the master side of a pty, a socket), so
// the code under test can block in its reads exactly as it does on a real line.
class DeviceScript
{
public:
    // The next bytes the device receives must be exactly these, within timeoutMs.
    DeviceScript &expect(const QByteArray &bytes, int timeoutMs = 3000);
    // Sends bytes to the code under test.
    DeviceScript &reply(const QByteArray &bytes);
    DeviceScript &delay(int ms);
    // CTS and DSR as the code under test will read them (pty harness only).
    DeviceScript &lines(bool cts, bool dsr);

    struct Step
    {
        enum Kind { Expect, Reply, Delay, Lines } kind;
        QByteArray bytes;
        int ms = 0;
        bool cts = false, dsr = false;
    };
    const std::vector<Step> &steps() const { return m_steps; }

private:
    std::vector<Step> m_steps;
};

// Runs a script on a thread and records everything the device received.
class ScriptRunner
{
public:
    ScriptRunner() = default;
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner &) = delete;
    ScriptRunner &operator=(const ScriptRunner &) = delete;

    // onLines is called for a Lines step. The runner keeps reading (recording) after the last
    // step until stop().
    void start(int fd, DeviceScript script, std::function<void(bool cts, bool dsr)> onLines = {});
    // True when every step ran (or failed) within ms.
    bool waitDone(int ms);
    void stop();

    QByteArray received() const;
    QStringList errors() const;
    // True once the peer closed its end (read gave end of stream).
    bool peerClosed() const { return m_closed; }

private:
    void run(int fd, DeviceScript script, std::function<void(bool, bool)> onLines);
    bool readSome(int fd, int timeoutMs);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closed{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    QByteArray m_received;
    qsizetype m_consumed = 0; // bytes of m_received matched by expect steps
    QStringList m_errors;
};
