/*
 * Connects the fuel module to the order routines, the dispense screen and the fiscal menu by
 * assigning callbacks. Those that need fuel data create a TDmPosto for the length of the call, so
 * no dataset stays open between calls. Until the install functions have run, these callbacks are
 * not in place.
 */
#include "fuel/InstalaPosto.h"

#include "app/FrmMenuFiscal.h"
#include "app/MenuFiscalAtalho.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "fuel/DmPosto.h"
#include "fuel/FrmCupomAbastecimento.h"
#include "fuel/RelatoriosPosto.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"

void InstalaPostoNoPedido()
{
    gPedidoECF.AlteraStatusAbastecimento = [](int id, int status, int coo, const QString &nota, const QDateTime &data,
                                              const QDateTime &hora) {
        TDmPosto dm;
        dm.AlteraStatusAbastecimento(id, status, coo, nota, data, hora);
    };
    gPedidoECF.RetornaStatusAbastecCupom = [](int idPedido) {
        TDmPosto dm;
        dm.RetornaStatusAbastecCupom(idPedido);
    };
}

void PreparaTelaAbastecimento(TFrmCupomAbastecimento &tela)
{
    // Set before the test below, so the shortcut works in every document mode, with or without the
    // fiscal object.
    tela.ExibeMenuFiscal = [] { AtalhoMenuFiscal(); };
    if (gModoDocumento != 0 || !DmNorvik || !DmNorvik->PAFECF)
        return;
    // The hooks keep this raw pointer, so the object must live as long as the screen can call
    // them.
    TFuncoesPAF *paf = DmNorvik->PAFECF;
    tela.Ciclos.relatorios.PerdaComunicacao = [paf](DataSet &ds) { return paf->RelatorioPerdaComunicacao(ds); };
    tela.Ciclos.relatorios.RetornoComunicacao = [paf](DataSet &ds) { return paf->RelatorioRetornoComunicacao(ds); };
    tela.Ciclos.relatorios.PerdaCombustivel = [paf](DataSet &ds) { return paf->RelatorioPerdaCombustive(ds); };
    tela.RelatorioAfericao = [paf](int codigo, const QString &bico, const QString &combustivel, double litros,
                                   double ei, double ef) {
        return paf->RelatorioAfericao(codigo, bico, combustivel, litros, ei, ef);
    };
}

void InstalaPostoNoMenuFiscal()
{
    TFrmMenuFiscal::emiteControleEncerrantes() = [] {
        // DmNorvik is dereferenced when the report is requested, not at installation; it and its
        // PAFECF must exist by then.
        TFuncoesPAF &paf = *DmNorvik->PAFECF;
        TDmPosto dm;
        // The day the printer is working on, which a day left open before its Z keeps.
        QDate movimento = DmVuRi ? DmVuRi->VURiECF1.DataMovimento().date() : QDate();
        // No printer module, an invalid date or one up to the zero date 30/12/1899 falls back to
        // the current date.
        if (!movimento.isValid() || movimento <= QDate(1899, 12, 30))
            movimento = DataAtual();
        return EmiteControleEncerranteReducaoZ(dm, GerencialDoPAF(paf), paf.gIndiceEncerrante,
                                               RetornaDataUltimaRedZ(paf.gCaixa), movimento);
    };
    TFrmMenuFiscal::abastecimentosPendentes() = [] {
        TFuncoesPAF &paf = *DmNorvik->PAFECF;
        TDmPosto dm;
        return AbastecimentosPendentes(dm, GerencialDoPAF(paf), paf.gIndiceAbastec);
    };
}
