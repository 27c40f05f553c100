#pragma once
#include "testing/FakeFiscalPrinter.h"

// Quattro: ESC "." command "}" with no checksum and no acknowledgement byte; answers ".+…}" or
// ".-…}".
class FakeQuattro : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
};
