#pragma once
#include "platform/Exception.h"
#include <QByteArray>
#include <QString>
#include <functional>

// A device port that failed: not found, busy, configuration refused, write without progress.
class EDeviceError : public Exception
{
public:
    explicit EDeviceError(QString message, int code = 0) : Exception(std::move(message)), m_code(code) {}
    // errno of the failed system call, 0 when the failure is not a system error.
    int code() const { return m_code; }

private:
    int m_code;
};

// A read that did not get its answer within its time-out. What did arrive is kept, so a caller
// can log or inspect a device's partial answer.
class EDeviceTimeout : public EDeviceError
{
public:
    EDeviceTimeout(QString message, QByteArray partial)
        : EDeviceError(std::move(message)), m_partial(std::move(partial)) {}
    const QByteArray &partial() const { return m_partial; }

private:
    QByteArray m_partial;
};

// An answer that outgrew the input limit of the transport; the bytes kept are in partial().
class EDeviceOverflow : public EDeviceError
{
public:
    EDeviceOverflow(QString message, QByteArray partial)
        : EDeviceError(std::move(message)), m_partial(std::move(partial)) {}
    const QByteArray &partial() const { return m_partial; }

private:
    QByteArray m_partial;
};

// One byte stream to a device (serial line, TCP socket, or a scripted double in tests).
// Every wait is bounded by its time-out and blocks the calling thread: nothing here runs an
// event loop, so a protocol is never re-entered by the user interface mid-exchange.
class DeviceTransport
{
public:
    virtual ~DeviceTransport() = default;

    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // Writes what it can within the write time-out; returns the count written (0 = no progress).
    virtual qint64 write(const QByteArray &data) = 0;

    // Every read ends by its deadline, however fast bytes keep coming, and never buffers more
    // than maxInput() bytes (EDeviceOverflow past it).
    // Exactly `count` bytes; EDeviceTimeout when they do not arrive in time.
    QByteArray read(int count, int timeoutMs);
    // Up to (not including) `terminator`, which is consumed; EDeviceTimeout when it does not come.
    QByteArray readUntil(const QByteArray &terminator, int timeoutMs);
    // What arrives first: waits up to the time-out for the first bytes, then takes what is there.
    QByteArray readPacket(int timeoutMs);
    // Bytes received and not read yet.
    int bytesAvailable();
    // Discards pending input (and output, where the line has an output queue).
    virtual void purge();

    // Send limit in bytes per second; 0 = none.
    void setMaxBandwidth(int bytesPerSecond) { m_maxBandwidth = bytesPerSecond < 0 ? 0 : bytesPerSecond; }
    int maxBandwidth() const { return m_maxBandwidth; }
    // Most bytes held unread (1 MiB by default).
    void setMaxInput(int bytes) { m_maxInput = bytes < 1 ? 1 : bytes; }
    int maxInput() const { return m_maxInput; }

protected:
    // Appends to m_input whatever arrives within timeoutMs (0 = only what is already there);
    // false when nothing arrived. A closed peer raises EDeviceError.
    virtual bool fill(int timeoutMs) = 0;
    // Bytes waiting in the system below m_input.
    virtual int pendingInSystem() = 0;
    // Sleeps after a write as long as the bandwidth limit asks.
    void throttle(qint64 written);
    // Bytes fill may still append before the limit.
    int roomLeft() const { return m_input.size() >= m_maxInput ? 0 : int(m_maxInput - m_input.size()); }

    QByteArray m_input;
    int m_maxBandwidth = 0;
    int m_maxInput = 1 << 20;

private:
    // fill until `done` holds or the deadline passes; raises EDeviceOverflow past the limit.
    bool waitFor(int timeoutMs, const std::function<bool()> &done);
};

// Base of the transports over a POSIX file descriptor (serial line, socket).
class FdTransport : public DeviceTransport
{
public:
    ~FdTransport() override;
    bool isOpen() const override { return m_fd >= 0; }
    void close() override;
    qint64 write(const QByteArray &data) override;
    void purge() override;

    // How long a write may wait for the line to take bytes (the serial dead-lock time-out).
    void setWriteTimeout(int ms) { m_writeTimeoutMs = ms < 0 ? 0 : ms; }
    int writeTimeout() const { return m_writeTimeoutMs; }
    int fd() const { return m_fd; }

protected:
    bool fill(int timeoutMs) override;
    int pendingInSystem() override;
    virtual void discardSystemInput();
    // Name of the endpoint for messages.
    virtual QString endpoint() const = 0;
    virtual ssize_t writeSome(const char *data, size_t size);

    int m_fd = -1;
    int m_writeTimeoutMs = 3000;
};

// Text of an errno value for messages.
QString systemErrorText(int err);
