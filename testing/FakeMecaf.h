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

#include "testing/MemoriaFiscalFake.h"

// A Mecaf printer of the full firmware that keeps its coupon: status "32" (S1 bit 0 coupon open,
// 0x04 day closed, 0x20 Z due; S3 0x80 X due; S4 0x32 in payment), document state "34M84", the registers "34M" nn (version, serial, ECF, CRO,
// COO, CCF, CRZ, subtotal, balance, movement date, rates, payment forms), the clock "33", the
// rates "30", GNF in "31", and the coupon's commands applied to the fiscal memory. A refusal is
// "-" and the code of the reason.
class FakeMecafFiscal : public ImpressoraFiscalFake
{
public:
    FakeMecafFiscal();
    QByteArray serie = "MC00012345";
    QList<int> aliquotas = {1800, 1200, 700}; // × 100, indexes T00..
    QList<QByteArray> formas = {"Dinheiro", "Cartao"};
    QList<QByteArray> comprovantes = {"Suprimento", "Sangria"}; // non-fiscal vouchers, 16..

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    FakeReply resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao, const QByteArray &dados = "00");
    QByteArray registro(int n);
};
