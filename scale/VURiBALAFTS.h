#pragma once
#include "scale/VURiBALClass.h"

// ENQ; seven characters from the second, written backwards.
class TVURiBALAFTS : public TVURiBALClass
{
public:
    explicit TVURiBALAFTS(TVURiBAL *AOwner);
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
