#pragma once
#include "testing/FakeFiscalPrinter.h"

// The Mecaf wire: STX ESC "$" command ETX; the answer is STX, "+" or "-", four bytes, the code or
// the data from position 6, ETX. No acknowledgement byte.
class FakeMecaf : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
    QByteArray nak() const override { return {}; }
    // An accepted answer carrying `dados` from position 6.
    static FakeReply aceita(const QByteArray &dados = "00");
    // A refusal with a two-digit code.
    static FakeReply recusa(int codigo);
};
