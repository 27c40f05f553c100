/*
 * Writes a TRede it does not own; the text and the alerts stay in its generator after GerarXml.
 */
#pragma once
#include "dfe/fdocGerador.h"
#include "sat/fdocRede.h"

class TRedeW
{
public:
    explicit TRedeW(const TRede *AOwner) : m_rede(AOwner) {}
    bool GerarXml();
    TGerador &Gerador() { return m_gerador; }
    const TRede *Rede() const { return m_rede; }
    TGeradorOpcoes &Opcoes() { return m_gerador.Opcoes(); }

private:
    TGerador m_gerador;
    const TRede *m_rede;
};
