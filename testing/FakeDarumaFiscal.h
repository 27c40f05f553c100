#pragma once
#include "testing/FakeDaruma.h"
#include "testing/MemoriaFiscalFake.h"

// A Daruma MFD printer whose coupon, counters and day live in the fiscal memory: the FS 'F'
// coupon commands (open, items, item cancel, subtotal, payments, close, cancel), the X and Z
// readings, and the FS 'R' registers of state, counters, totals and movement date. Everything
// else (identification, tables, reports, vouchers, readings as text) is answered by the MFD
// printer of FakeDarumaImpressora.
class FakeDarumaFiscal : public ImpressoraFiscalFake
{
public:
    FakeDarumaFiscal();

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    FakeReply resposta(const QByteArray &dados);
    FakeReply resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao, const QByteArray &dados);
    bool registro(int n, QByteArray &valor);
    FakeDarumaImpressora m_resto{FakeDarumaImpressora::Geracao::MFD};
};
