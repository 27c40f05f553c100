#pragma once
#include "scale/VURiBALClass.h"

#include <QString>

// Protocols A, B and C, told apart in every reply; the divisor 100 of protocol A
// holds for the reply whose status says so.
class TVURiBALToledo : public TVURiBALClass
{
public:
    explicit TVURiBALToledo(TVURiBAL *AOwner);
    void LeSerial(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;

    const QString &Protocolo() const { return fpProtocolo; }
    int Divisor() const { return fpDivisor; }

private:
    QString fpProtocolo = QStringLiteral("Não Definido");
    int fpDivisor = 1000;
};
