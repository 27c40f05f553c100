#pragma once
#include "scale/VURiBALClass.h"

// Streams lines with net, tare and gross; four are read and the last three must agree.
class TVURiBALLucasTec : public TVURiBALClass
{
public:
    explicit TVURiBALLucasTec(TVURiBAL *AOwner);
    void LeSerial(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
