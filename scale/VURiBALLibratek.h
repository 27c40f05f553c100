#pragma once
#include "scale/VURiBALClass.h"

// Streams "ST", "US" or "OL" frames; read until a stable weight or the time-out.
class TVURiBALLibratek : public TVURiBALClass
{
public:
    explicit TVURiBALLibratek(TVURiBAL *AOwner);
    void LeSerial(int MillisecTimeOut) override;
    double LePeso(int MillisecTimeOut) override;
};
