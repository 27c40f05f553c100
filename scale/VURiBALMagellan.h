#pragma once
#include "scale/VURiBALClass.h"

// Asks with "W"; a long reply with a status byte, or STX, the weight, ETX.
class TVURiBALMagellan : public TVURiBALClass
{
public:
    explicit TVURiBALMagellan(TVURiBAL *AOwner);
    void SolicitarPeso() override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;

    int Divisor() const { return fpDivisor; }

private:
    int fpDivisor = 1000;
};
