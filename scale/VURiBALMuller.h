#pragma once
#include "scale/VURiBALClass.h"

// ENQ; seven characters after "+"; without the closing ETX only the digits count.
class TVURiBALMuller : public TVURiBALClass
{
public:
    explicit TVURiBALMuller(TVURiBAL *AOwner);
    double LePeso(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
