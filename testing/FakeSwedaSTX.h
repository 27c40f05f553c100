#pragma once
#include "testing/FakeFiscalPrinter.h"

// Sweda STX: STX, sequence byte, command with "|" parameters, ETX, byte sum; ACK acknowledges the
// frame, then the answer comes as checked blocks STX, sequence, task, type, four-digit code, data,
// ETX, sum. The host acknowledges every block.
class FakeSwedaSTX : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    static QByteArray bloco(int seq, const QByteArray &tarefa, char tipo, int codigo, const QByteArray &dados = {});
    // A ">" block of a reading sent to the computer: its data from the seventh byte on.
    static QByteArray blocoDados(int seq, const QByteArray &tarefa, const QByteArray &dados);
};

#include "testing/MemoriaFiscalFake.h"

// A Sweda STX printer with its coupon and day: the status of "34" (mode 'A', 'B' closed by today's
// Z, 'C' a Z due; document, flags of the sale and payment phases) and the registers "34|xx"
// (counters A4, totals A1/L1, movement date A2, rates D4, payment forms B4, vouchers C4 ..) follow
// the memory, vouchers ("20", "21|"), X ("15") and Z ("16") reach it, and a refusal answers a
// final block with its code.
class FakeSwedaSTXFiscal : public ImpressoraFiscalFake
{
public:
    FakeSwedaSTXFiscal();
    QByteArray serie = "SW123456789";
    QByteArray aliquotas = "18001200";                 // D4: four digits each, T01, T02 ..
    QList<QByteArray> formas = {"DINHEIRO", "CARTAO"}; // B4: 01, 02 ..
    QList<QByteArray> comprovantes = {"SUPRIMENTO", "SANGRIA"}; // C4: 01, 02 ..

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    QByteArray registro(const QByteArray &nome);
    // A day's total of the items sold at a rate ("1800") or in a totaliser ("F1").
    static double total(const MemoriaFiscalFake::Reducao &z, const QByteArray &taxa);
    // The Z data of "65|": the last Z's, or the day's so far with `doDia`.
    QByteArray dadosReducao(bool doDia);
    FakeReply bloco(const FakeFrame &f, int codigo, const QByteArray &dados = {});
    FakeReply resultado(const FakeFrame &f, MemoriaFiscalFake::Erro e, const QByteArray &operacao);
};
