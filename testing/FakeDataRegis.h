#pragma once
#include "testing/FakeFiscalPrinter.h"

// The DataRegis wire: 254, sequence, code, length, parameters, checksum of code..parameters. The
// printer answers an acknowledgement and CR (EOT done; ACK: ask "R" for the status; BS: data
// follow), then blocks 254, sequence, code, length, data, checksum [SUB on the last], CR. The host
// acknowledges every block with EOT.
class FakeDataRegis : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
    QByteArray nak() const override { return {}; }
    // BS CR and the data in blocks of at most `porBloco` bytes for the command `codigo`.
    static FakeReply dados(char codigo, const QByteArray &dados, int seq = 1, int porBloco = 200);
    static FakeReply aceito();   // ACK CR: the status is asked with "R"
    static FakeReply feito();    // EOT CR
};
