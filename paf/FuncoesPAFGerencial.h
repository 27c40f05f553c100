#pragma once
#include "paf/FuncoesPAFECF.h"
#include "paf/RelatoriosGerenciais.h"

// The management-report frame of the non-fiscal texts, printed on the fiscal printer through the
// fiscal-device helper's wrappers.
class GerencialFuncoesPAF : public RelatoriosGerenciais::RelatorioGerencialECF
{
public:
    explicit GerencialFuncoesPAF(TFuncoesPAF &paf) : m_paf(paf) {}
    bool Abre_RelatorioGerencial(int Indice) override { return m_paf.Abre_RelatorioGerencial(Indice); }
    void ImprimeRelatorioGerencial(const QString &pTexto) override { m_paf.ImprimeRelatorioGerencial(pTexto); }
    void FechaRelatorioGerencial(int pTipoDoc) override { m_paf.FechaRelatorioGerencial(pTipoDoc); }
    void AbreCupomVinculado(const QString &pCOO, const QString &pFormaPag, double pValor) override
    {
        m_paf.AbreCupomNaoFiscalECF(0, pFormaPag, pCOO, pValor);
    }

private:
    TFuncoesPAF &m_paf;
};
