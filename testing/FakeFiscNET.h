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
