#pragma once
#include "testing/MemoriaFiscalFake.h"

// A Sweda thermal printer of the ST line (model letter 'H', ST100) that keeps its coupon: the
// registers "27x" the driver reads (model and version, counters, grand total, movement date), the
// tables "29x" (rates, payment forms, non-fiscal receipts, management reports, owner), the status
// "28" with its fields around "!", the end-of-printing poll "23", and the coupon's commands applied
// to the fiscal memory. A refusal answers ".-" + code + the printer's text.
class FakeSwedaFiscal : public ImpressoraFiscalFake
{
public:
    FakeSwedaFiscal();

    // Identity and tables (change before the driver activates).
    char modelo = 'H';
    QByteArray versao = "01.00.05";
    QByteArray serie = "SW091010100011223344";
    QList<QByteArray> aliquotas = {"T1800", "T1200", "T0700"}; // letter and percent × 100, indexes 01..
    QList<QByteArray> formas = {"DINHEIRO", "CARTAO", "CHEQUE"};
    QList<QByteArray> naoFiscais = {"SANGRIA", "SUPRIMENTO"};
    QList<QByteArray> relatorios = {"GERAL", "TEF"};

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    QByteArray registro(char r);
    QByteArray tabela(char t);
    QByteArray status28();
    FakeReply resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao);
    QByteArray seq();
    int m_seq = 0;
    double m_naoFiscal = 0; // amount of the open non-fiscal receipt
};
