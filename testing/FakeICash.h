#pragma once
#include "testing/FakeFiscalPrinter.h"

// ICash: STX, command, ETX, 16-bit sum (high, low); ACK acknowledges the frame. Answers carry the
// phase ST1 and the error ST2: alone, before a framed payload, or after a serial report's FF.
class FakeICash : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    static QByteArray quadro(const QByteArray &conteudo);
    static QByteArray status(char st1 = '0', char st2 = ' ');
    // ST1, ST2, STX, two filler bytes + dados, ETX, sum.
    static QByteArray resposta(const QByteArray &dados, char st1 = '0', char st2 = ' ');
    // Five leading bytes, the report, FF, ST1, ST2.
    static QByteArray serial(const QByteArray &relatorio, char st1 = '0', char st2 = ' ');
};
