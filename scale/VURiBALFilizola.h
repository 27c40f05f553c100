#pragma once
#include "scale/VURiBALClass.h"

// STX, the weight, ETX; read with the wait loop, ENQ in every turn.
class TVURiBALFilizola : public TVURiBALClass
{
public:
    explicit TVURiBALFilizola(TVURiBAL *AOwner);
    double LePeso(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
