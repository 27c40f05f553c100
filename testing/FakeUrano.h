#pragma once
#include "testing/FakeFiscalPrinter.h"

// The Urano wire: ESC "f", the command text, "XXXXX". The printer answers a status byte and the
// data, or the data alone for the status query "23" and the sensor queries "27...". No
// acknowledgement byte.
class FakeUrano : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
    QByteArray nak() const override { return {}; }
    static FakeReply bytes(const QByteArray &b);
};

#include "testing/MemoriaFiscalFake.h"

// An Urano printer that keeps its coupon and its day: the state letter of "23" ('v' free, 'w' sale
// or voucher, 'x' payment, '}' report, '2' Z due, '|' blocked), the registers "24" nn (21
// characters: subtotal, grand total, COO, GNF, CRO, CRZ, serial, clock, rates, payment forms,
// non-fiscal vouchers), the coupon's and the voucher's commands applied to the fiscal memory
// (the first payment of a coupon not subtotalled closes its items, as the printer does). Answers
// start with the status byte: '!' accepted, else the reason's code.
class FakeUranoFiscal : public ImpressoraFiscalFake
{
public:
    FakeUranoFiscal();
    QByteArray serie = "UR00012345";
    QList<QByteArray> aliquotas = {"18,00", "12,00", "07,00"}; // indexes 00..
    QList<QByteArray> formas = {"DINHEIRO", "CARTAO"};
    QList<QByteArray> comprovantes = {"SUPRIMENTO", "SANGRIA"}; // non-fiscal vouchers, registers 62..

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    FakeReply resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao);
    QByteArray registro(int n);
    QByteArray m_rodape;
};
