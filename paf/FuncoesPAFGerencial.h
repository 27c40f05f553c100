/*
 * The inline overrides hand their arguments on to one TFuncoesPAF and return its result; the only
 * state here is the reference to it.
 */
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
    bool ImprimeRelatorioGerencial(const QString &pTexto) override { return m_paf.ImprimeRelatorioGerencial(pTexto); }
    bool FechaRelatorioGerencial(int pTipoDoc) override { return m_paf.FechaRelatorioGerencial(pTipoDoc); }
    bool AbreCupomVinculado(const QString &pCOO, const QString &pFormaPag, double pValor) override;
    bool ImprimeLinhaVinculado(const QString &pTexto) override
    {
        // The line end is added here, so callers pass bare text; ImprimeRelatorioGerencial passes
        // its text on as given.
        return m_paf.ImprimeLinhaDocNaoFiscalECF(0, pTexto + QStringLiteral("\r\n"));
    }
    bool FechaCupomVinculado() override { return m_paf.FechaCupomVinculadoECF(); }

private:
    // Held by reference: the helper must outlive this object.
    TFuncoesPAF &m_paf;
};
