#pragma once
#include "scale/VURiBALClass.h"

// ENQ; "PESO" with the weight after ":"; the wait loop.
class TVURiBALUrano : public TVURiBALClass
{
public:
    explicit TVURiBALUrano(TVURiBAL *AOwner);
    double LePeso(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
