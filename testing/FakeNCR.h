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

#include "testing/MemoriaFiscalFake.h"

// An NCR printer with its coupon: a packet is acknowledged and its answer kept for the next ENQ,
// SYN answers the sequence; the document and phase ("64"), the counters ("220") and the
// document's totals ("70") and the day ("65", "60": a Z due, blocked after today's Z) follow the
// memory, vouchers ("21" 07, "201"), X ("18"/"19") and Z ("17") reach it, and a refusal answers
// CAN with its group/detail.
class FakeNCRFiscal : public ImpressoraFiscalFake
{
public:
    FakeNCRFiscal();
    QByteArray serie = "NC0123456789";
    QList<QByteArray> aliquotas = {"1800", "1200"}; // × 100, indices 01, 02 ..
    QList<QByteArray> formas = {"DINHEIRO", "CARTAO"}; // codes 01, 02 ..
    QList<QByteArray> comprovantes = {"SUPRIMENTO", "SANGRIA"}; // non-fiscal vouchers 01, 02 ..

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    QByteArray dados(int cmd, const QList<QByteArray> &p, bool &recusa);
    QByteArray resultado(const FakeFrame &f, MemoriaFiscalFake::Erro e, const QByteArray &operacao);
    QByteArray m_pendente;
    int m_seq = 40;
    int m_proximaForma = 0, m_proximoComprovante = 0;
};
