#pragma once
#include "testing/FakeFiscalPrinter.h"

// NCR: command packets SOH, sequence, command byte, length, parameters each ended by "\", byte
// sum; the host then polls with ENQ and synchronises with SYN. ENQ and SYN reach the handler as
// one-byte frames ("\x05", "\x16") so that the script answers them.
class FakeNCR : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    // SOH, sequence, command, data length (low, high), data, sum of bytes 2..L-1.
    static QByteArray resposta(int seq, int cmd, const QByteArray &dados);
    static QByteArray can(int grupo, int detalhe);
};
