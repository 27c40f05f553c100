#pragma once
#include "testing/FakeFiscalPrinter.h"

// Quattro: ESC "." command "}" with no checksum and no acknowledgement byte; answers ".+…}" or
// ".-…}".
class FakeQuattro : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
};

#include "testing/MemoriaFiscalFake.h"

// A Quattro printer with its coupon: the status block of "28" and the flags of "5605", "5606" and
// "5608" follow the memory's state, the registers carry counters, rates and payment forms, and a
// refusal answers ".-" with its number. As the printer, it refuses to cancel a coupon in payment.
class FakeQuattroFiscal : public ImpressoraFiscalFake
{
public:
    FakeQuattroFiscal();
    QByteArray serie = "QT0123";
    // Rates "T01" 18 %, "T02" 12 %; payment forms in slots 01, 02 ..
    QList<QByteArray> formas = {"DINHEIRO", "CARTAO"};
    QList<QByteArray> comprovantes = {"SUPRIMENTO", "SANGRIA"}; // non-fiscal vouchers 11..

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    QByteArray estado();
    QByteArray registro(const QByteArray &k);
    FakeReply resposta(const QByteArray &corpo);
    FakeReply resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao);
};
