#pragma once
#include "testing/MemoriaFiscalFake.h"

// A Bematech thermal printer of the MFD generation (FS-prefixed commands, answers with ST1, ST2
// and ST3) that keeps its coupon: the registers the driver reads (state flags 17 and 65, COO,
// CCF, GNF, CRZ, CRO, grand total, clock, serial, model, payment forms), the rate table, and the
// sale coupon's commands applied to the fiscal memory. A refusal answers ST2 bit 0 ("Comando não
// executado") with the ST3 code of the reason.
class FakeBematechFiscal : public ImpressoraFiscalFake
{
public:
    FakeBematechFiscal();

    // Identity and tables (change before the driver activates).
    QByteArray serie = "BE091010100011223344";
    QByteArray modelo = "BEMATECH       MP-4200 TH FI II";
    QList<int> aliquotas = {1800, 1200, 700}; // percent × 100, indexes 01, 02, 03
    QList<QByteArray> formas = {"Dinheiro", "Cartao", "Cheque"};

    // Data bytes of register n, as the printer's layout sizes them.
    static int tamanhoRegistro(int n);

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    QByteArray registro(int n);
    // The last Z's figures in the digits of the MFD command 'X' (1242) and of the older ">7" (616).
    QByteArray ultimaReducaoMFD() const;
    QByteArray ultimaReducao() const;
    FakeReply ok(const QByteArray &dados = {});
    FakeReply recusa(int st3);
    FakeReply resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao);
};
