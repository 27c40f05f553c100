#pragma once
#include "scale/VURiBALClass.h"

// Streams SOH, the weight, a status letter, STX; never asked.
class TVURiBALLider : public TVURiBALClass
{
public:
    explicit TVURiBALLider(TVURiBAL *AOwner);
    void LeSerial(int MillisecTimeOut) override;
    double LePeso(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
