#pragma once
#include "scale/VURiBALClass.h"

// ENQ; seven characters after "+"; the wait loop.
class TVURiBALRinnert : public TVURiBALClass
{
public:
    explicit TVURiBALRinnert(TVURiBAL *AOwner);
    double LePeso(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
