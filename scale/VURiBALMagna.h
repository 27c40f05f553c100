#pragma once
#include "scale/VURiBALClass.h"

// Asks with "P"; the weight between the first blank and "k" of the first line.
class TVURiBALMagna : public TVURiBALClass
{
public:
    explicit TVURiBALMagna(TVURiBAL *AOwner);
    void SolicitarPeso() override;
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
