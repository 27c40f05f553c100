/*
 * Declares the writer that turns a TCFeCanc into XML; it keeps only a pointer, so the model must
 * outlive it, and options are set before GerarXml.
 */
#pragma once
#include "dfe/fdocGerador.h"
#include "sat/fdocCFeCanc.h"
#include "sat/fdocCFeW.h"

class TCFeCancW
{
public:
    explicit TCFeCancW(TCFeCanc *AOwner);
    bool GerarXml(bool ApenasTagsAplicacao);
    QString ObterNomeArquivo() const;
    TGerador &Gerador() { return m_gerador; }
    TCFeCanc *CFeCanc() const { return m_canc; }
    fdocCFeW::TGeradorOpcoes &Opcoes() { return m_opcoes; }

private:
    TGerador m_gerador;
    TCFeCanc *m_canc;
    fdocCFeW::TGeradorOpcoes m_opcoes;
};
