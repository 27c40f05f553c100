#include "app/MenuFiscalAtalho.h"

#include "data/DmNorvik.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"

void AtalhoMenuFiscal()
{
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    // The fiscal printer and its consistency checks come with the fiscal-printer component:
    // until then the printer never answers, which leaves the run in consult-only state as a
    // silent printer does.
    paf.sControleECFAtivo = 1;
    ShowInformation(QStringLiteral("O Menu Fiscal ainda não está disponível nesta versão."));
}
