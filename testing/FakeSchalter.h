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

#include "testing/MemoriaFiscalFake.h"

// A Schalter printer of the newer firmware that keeps its coupon: status 223 (the state letter:
// 'x' free, 'A' sale, '{' payment, 'z' report), register 224 (ECF, document kind, COO, clock,
// subtotal, grand total), identification 228 (version, serial), the rate, payment-form and voucher
// tables, the X data block 18 (CRZ, movement date, CRO), the coupon's and the non-fiscal voucher's
// commands applied to the fiscal memory, X (20) and Z (19); 'q' asks for a Z, 's' is blocked.
// The closing's text lines (ESC "n") become the coupon's footer. A refusal is the status byte of
// the reason.
class FakeSchalterFiscal : public ImpressoraFiscalFake
{
public:
    FakeSchalterFiscal();
    QByteArray serie = "SC12345678";
    QList<QByteArray> aliquotas = {"17,00", "18,00", "12,00"}; // indexes 00..
    QList<QByteArray> formas = {"DINHEIRO", "CARTAO"};
    QList<QByteArray> comprovantes = {"SUPRIMENTO", "SANGRIA"}; // non-fiscal vouchers, 00..

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    FakeReply resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao);
    QByteArray m_linhas; // text lines since the last command
};
