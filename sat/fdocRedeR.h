/*
 * Reads configuration XML into a TRede that it points to but does not own.
 */
#pragma once
#include "dfe/fdocLeitor.h"
#include "sat/fdocRede.h"

class TRedeR
{
public:
    explicit TRedeR(TRede *AOwner) : m_rede(AOwner) {}
    bool LerXml();
    TLeitor &Leitor() { return m_leitor; }
    TRede *Rede() const { return m_rede; }

private:
    TLeitor m_leitor;
    TRede *m_rede;
};
