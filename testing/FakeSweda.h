#pragma once
#include "testing/FakeFiscalPrinter.h"

// The Sweda wire: ESC "." command "}". Answers ".+" + four-character sequence + data + "}",
// ".-" + code + text + "}", or ".-P" + status digits. No acknowledgement byte.
class FakeSweda : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
    QByteArray nak() const override { return {}; }
    static FakeReply bytes(const QByteArray &b);
    static FakeReply ok(const QByteArray &dados = {}, const QByteArray &seq = "0001");
    static FakeReply recusa(const QByteArray &texto, const QByteArray &codigo = "0012");
};
