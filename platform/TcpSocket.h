#pragma once
#include "platform/DeviceTransport.h"

// A TCP client connection to a device (a network receipt printer on port 9100, a fiscal printer
// behind a serial server). Connect, reads and writes are bounded by their time-outs.
class TcpSocket : public FdTransport
{
public:
    // Resolves the host and connects within timeoutMs; EDeviceError on failure.
    void connectTo(const QString &host, quint16 port, int timeoutMs);
    void close() override;

protected:
    QString endpoint() const override { return m_endpoint; }
    ssize_t writeSome(const char *data, size_t size) override;

private:
    QString m_endpoint;
};
