#pragma once
#include "testing/FakeFiscalPrinter.h"

// Sweda STX: STX, sequence byte, command with "|" parameters, ETX, byte sum; ACK acknowledges the
// frame, then the answer comes as checked blocks STX, sequence, task, type, four-digit code, data,
// ETX, sum. The host acknowledges every block.
class FakeSwedaSTX : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    static QByteArray bloco(int seq, const QByteArray &tarefa, char tipo, int codigo, const QByteArray &dados = {});
    // A ">" block of a reading sent to the computer: its data from the seventh byte on.
    static QByteArray blocoDados(int seq, const QByteArray &tarefa, const QByteArray &dados);
};
