#pragma once
#include "testing/FakeFiscalPrinter.h"

// Yanco: STX, four-digit sequence, command, ETX, sum high, sum low; DC4 acknowledges a frame.
class FakeYanco : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return QByteArray(1, '\x14'); }
    // STX, the sequence, two filler characters, data, ETX, two sum bytes.
    static QByteArray resposta(int seq, const QByteArray &dados);
};
