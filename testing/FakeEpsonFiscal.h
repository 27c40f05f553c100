#pragma once
#include "testing/MemoriaFiscalFake.h"

// An Epson thermal fiscal printer that keeps its coupon: the fiscal status word and state query
// (0810), the counters (0907), totals (0906), fiscal day (080A), identification (0402, 0507),
// rates (0542), payment forms (0901/050D), non-fiscal and report tables (0902), and the coupon's
// commands applied to the fiscal memory. A refusal answers the return code of the reason.
class FakeEpsonFiscal : public ImpressoraFiscalFake
{
public:
    FakeEpsonFiscal();

    // Identity and tables (change before the driver activates).
    QByteArray serie = "EP091010100011223344";
    QByteArray subModelo = "TM-T81 FBIII";
    QList<QPair<QByteArray, int>> aliquotas = {{"T01", 1800}, {"T02", 1200}, {"T03", 700}}; // percent × 100
    QList<QByteArray> formas = {"Dinheiro", "Cartao", "Cheque"};
    QList<QByteArray> naoFiscais = {"SANGRIA", "FUNDO DE TROCO"};
    QList<QByteArray> relatorios = {"RELATORIO", "TEF"};
    QByteArray operador;

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    FakeReply resposta(const FakeFrame &f, const QByteArray &retorno, const QList<QByteArray> &dados = {});
    FakeReply resultado(const FakeFrame &f, MemoriaFiscalFake::Erro e, const QByteArray &operacao,
                        const QList<QByteArray> &dados = {});
    quint16 statusFiscal();
    bool aliquotaConhecida(const QByteArray &a) const;
    int ultimoDocumento = 0; // 0908's code of the last document
};
