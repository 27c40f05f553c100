#pragma once
#include "testing/FakeFiscalPrinter.h"

// The Urano wire: ESC "f", the command text, "XXXXX". The printer answers a status byte and the
// data, or the data alone for the status query "23" and the sensor queries "27...". No
// acknowledgement byte.
class FakeUrano : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
    QByteArray nak() const override { return {}; }
    static FakeReply bytes(const QByteArray &b);
};
