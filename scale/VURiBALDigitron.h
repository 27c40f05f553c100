#pragma once
#include "scale/VURiBALClass.h"

// ENQ; seven characters from the second, in hundredths when they have no separator.
class TVURiBALDigitron : public TVURiBALClass
{
public:
    explicit TVURiBALDigitron(TVURiBAL *AOwner);
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
