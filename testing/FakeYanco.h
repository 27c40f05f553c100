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

#include "testing/MemoriaFiscalFake.h"

// A Yanco printer that keeps its coupon and day: status "25" (day state at 3: "2" free, "3" X
// first, "4" blocked; document state at 11: "2"
// sale, "4" payment, "1" a coupon just closed; movement date at 45), the registers "34" nnn (subtotal, grand total,
// COO, clock), identification "2D0" (serial, version), configuration "2E" (rates, payment forms,
// CRO, CRZ), and the coupon's commands applied to the fiscal memory (values in thousandths; the
// first payment of a coupon not subtotalled closes its items), X "121"/"241", Z "221", the
// management report ("120"/"240", "2A0", "2C"), the linked coupon ("132", "2B0"), daylight-saving
// time and the fiscal memory reads. A refusal is the printer's two-digit code; a command it does
// not know is refused with "40".
class FakeYancoFiscal : public ImpressoraFiscalFake
{
public:
    FakeYancoFiscal();
    QByteArray serie = "YA00012345";
    QList<int> aliquotas = {1800, 1200, 700}; // × 100, slots 01..
    QList<QByteArray> formas = {"DINHEIRO", "CARTAO"};

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    FakeReply resposta(const FakeFrame &f, const QByteArray &dados);
    FakeReply resultado(const FakeFrame &f, MemoriaFiscalFake::Erro e, const QByteArray &operacao);
    bool m_verao = false; // daylight-saving time, shown after the clock's minutes
};
