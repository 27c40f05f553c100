#pragma once
#include "testing/FakeFiscalPrinter.h"

// ICash: STX, command, ETX, 16-bit sum (high, low); ACK acknowledges the frame. Answers carry the
// phase ST1 and the error ST2: alone, before a framed payload, or after a serial report's FF.
class FakeICash : public FakeProtocol
{
public:
    bool takeFrame(QByteArray &buf, FakeFrame &out, QByteArray &controle, QString &erro) override;
    static QByteArray quadro(const QByteArray &conteudo);
    static QByteArray status(char st1 = '0', char st2 = ' ');
    // ST1, ST2, STX, two filler bytes + dados, ETX, sum.
    static QByteArray resposta(const QByteArray &dados, char st1 = '0', char st2 = ' ');
    // Five leading bytes, the report, FF, ST1, ST2.
    static QByteArray serial(const QByteArray &relatorio, char st1 = '0', char st2 = ' ');
};

#include "testing/MemoriaFiscalFake.h"

// An ICash printer with its coupon and day: the phase ST1 follows the memory's state ("D" the day
// closed, "E" a Z due), the registers
// ("67nnn") carry the counters, rates, vouchers and payment forms; "41" issues a whole voucher,
// "510" is the X and "72" the Z; a refused operation answers its ST2.
class FakeICashFiscal : public ImpressoraFiscalFake
{
public:
    FakeICashFiscal();
    QByteArray serie = "IC00012345";
    QList<QByteArray> aliquotas = {"T18,00", "T12,00"}; // registers 19, 20 ..
    QList<QByteArray> formas = {"DINHEIRO", "CARTAO"};  // registers 65, 66 ..
    QList<QByteArray> comprovantes = {"FUNDO DE CAIXA", "SANGRIA"}; // registers 45, 46 .. (indexes 01, 02 ..)

protected:
    FakeReply responde(const FakeFrame &f) override;

private:
    char fase();
    QByteArray registrador(int n);
    FakeReply status(char st2 = ' ');
    FakeReply resultado(MemoriaFiscalFake::Erro e, const QByteArray &operacao);
};
