#pragma once
#include "scale/VURiBALClass.h"

// ENQ; the digits come with the high bit set (B0h..B9h) before "E" or "O".
class TVURiBALSaturno : public TVURiBALClass
{
public:
    explicit TVURiBALSaturno(TVURiBAL *AOwner);
    double InterpretarRepostaPeso(const QByteArray &aResposta) override;
};
