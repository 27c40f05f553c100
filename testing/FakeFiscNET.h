#pragma once
#include "testing/FakeFiscalPrinter.h"

#include <QMap>

// FiscNET: text commands "{Cont;Name;name=value ...;Length}" with no acknowledgement byte; the
// answer is "{Cont;Code;name=value ...;Length}".
class FakeFiscNET : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    QByteArray ack() const override { return {}; }
    // The parameters of a frame by name, values without their quotes or "#".
    static QMap<QByteArray, QByteArray> parametros(const FakeFrame &f);
    static QByteArray resposta(int cont, int codigo, const QByteArray &valores = {});
};

#include "testing/MemoriaFiscalFake.h"

// A FiscNET printer with its coupon and day: "EstadoFiscal", "Indicadores", the day indicators and
// the counters follow the memory, the rates, payment forms and non-fiscal vouchers are read by their
// indices, and a refusal answers its code with "NomeErro".
class FakeFiscNETFiscal : public ImpressoraFiscalFake
{
public:
    FakeFiscNETFiscal();
    QByteArray serie = "FN0123456789";
    QMap<int, QByteArray> aliquotas{{0, "18,00"}, {1, "12,00"}};
    QMap<int, QByteArray> formas{{-2, "DINHEIRO"}, {1, "CARTAO"}};
    QMap<int, QByteArray> comprovantes{{0, "SUPRIMENTO"}, {1, "SANGRIA"}}; // non-fiscal vouchers

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    FakeReply ok(const FakeFrame &f, const QByteArray &valores = {});
    FakeReply falha(const FakeFrame &f, int codigo, const QByteArray &nome);
    FakeReply resultado(const FakeFrame &f, MemoriaFiscalFake::Erro e, const QByteArray &operacao);
    // The index of an array register ("VendaBrutaReducao[11]").
    static int indice(const QByteArray &registro);
    QByteArray ultimaReducao();
};
