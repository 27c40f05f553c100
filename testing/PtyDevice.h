#pragma once
#include "platform/SerialPort.h"
#include "testing/DeviceScript.h"

#include <atomic>
#include <memory>

// A fake serial device on the master side of a pseudo-terminal. The code under test opens
// slavePath() as its serial port (map a COM name to it with PortNames::setMapping). A pty has no
// modem lines, so the harness gives its own ModemLines: plug modemLines() into the SerialPort
// (TVURiDevice::Serial().setModemLines(...)); the script's lines() steps set CTS/DSR, and rts()/dtr()
// tell what the code under test raised. A pty keeps the rate, stop bits and flow control of the
// line but forces 8 data bits and no parity (check those on SerialPort::applyToTermios).
class PtyDevice
{
public:
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    const QString &slavePath() const { return m_slavePath; }
    void run(DeviceScript script);
    bool waitDone(int ms = 5000) { return m_runner.waitDone(ms); }
    void stop() { m_runner.stop(); }
    QByteArray received() const { return m_runner.received(); }
    QStringList errors() const { return m_runner.errors(); }

    // The line settings the code under test applied to its end.
    SerialPort::Settings settings() const;

    std::shared_ptr<ModemLines> modemLines() const;
    void setCts(bool on);
    void setDsr(bool on);
    bool rts() const;
    bool dtr() const;

private:
    struct Lines;
    int m_master = -1;
    int m_slave = -1; // kept open so the line stays up while the code under test reopens it
    QString m_slavePath;
    std::shared_ptr<Lines> m_lines;
    ScriptRunner m_runner;
};
