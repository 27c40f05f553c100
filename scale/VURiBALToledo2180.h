#pragma once
#include "scale/VURiBALClass.h"

// Streams lines ending in CR; five are read and the last three must agree.
class TVURiBALToledo2180 : public TVURiBALClass
{
public:
    explicit TVURiBALToledo2180(TVURiBAL *AOwner);
    void LeSerial(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
