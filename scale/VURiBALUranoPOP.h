#pragma once
#include "scale/VURiBALClass.h"

// ENQ, a 600 ms pause, then "PESO L:" and the weight up to "kg".
class TVURiBALUranoPOP : public TVURiBALClass
{
public:
    explicit TVURiBALUranoPOP(TVURiBAL *AOwner);
    double LePeso(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
