#pragma once
#include "scale/VURiBALClass.h"

// ENQ without emptying the buffers; the frame is the second line of the reply.
class TVURiBALToledo2090 : public TVURiBALClass
{
public:
    explicit TVURiBALToledo2090(TVURiBAL *AOwner);
    void SolicitarPeso() override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
