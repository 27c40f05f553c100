#pragma once
#include "testing/FakeFiscalPrinter.h"

// The Schalter wire as the printer sees it: ESC "f", the command (its length fixed by its code),
// one byte that makes the frame sum to 0 mod 256; a text line is ESC "n" ... CR. No
// acknowledgement byte: the answer is a status byte or a data answer.
class FakeSchalter : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
    QByteArray nak() const override { return {}; }
    // Bytes of the command after ESC "f" (the code included); 0 for an unknown code.
    static int tamanho(quint8 codigo);
    // A data answer: ESC "f" code, the data cut or filled with blanks to make `total` bytes with
    // the checksum, the checksum.
    static QByteArray resposta(quint8 codigo, const QByteArray &dados, int total);
    // A reply of one status byte / of bytes as they stand, with no acknowledgement.
    static FakeReply bytes(const QByteArray &b);
};
