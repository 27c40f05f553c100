#pragma once
#include "testing/MemoriaFiscalFake.h"

// A DataRegis printer of firmware 04 that keeps its coupon: commands are answered ACK CR and their
// status comes with the next "R" (state letter, paper, drawer, status character); queries answer
// BS CR and data blocks ("PA" identification, "d" clock and COO, "gSN" counters and totals, "o" CRO
// and CCF, "C" subtotal, "Q" rates, "f" payment forms). The coupon opens with its first item and
// closes when the payments cover it, as the printer does.
class FakeDataRegisFiscal : public ImpressoraFiscalFake
{
public:
    FakeDataRegisFiscal();

    // Identity and tables (change before the driver activates).
    QByteArray versao = "01.04";
    QByteArray serie = "DR1234";
    QList<QByteArray> aliquotas = {"T1800", "T1200", "T0700", "F0000", "I0000", "N0000"}; // indexes 00..
    QList<QByteArray> formas = {"DINHEIRO", "CARTAO", "CHEQUE"};                          // indexes 00..

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    FakeReply comando(MemoriaFiscalFake::Erro e, const QByteArray &operacao);
    FakeReply recusa(char status);
    FakeReply paga(const QByteArray &forma, double valor);
    char m_status = 'K'; // of the last command, reported by the next "R"
    QByteArray m_silenciaAposResposta; // silent once that "R" has answered this operation
};
