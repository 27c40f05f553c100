#pragma once
// The plain counter the sale-screen tests start from: the order's PAF functions, the customer
// module the screen asks for, two decimals, no fiscal printer, DAV, fuel, tables, scale or TEF;
// the panel's messages land in a list instead of a window. A test changes what it needs after.
#include "data/DmClientes.h"
#include "data/Library.h"
#include "paf/FuncoesPAFECF.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"

#include <QStringList>
#include <memory>

namespace telavenda {

inline void preparaCaixaSimples(TFuncoesPAF &paf, std::unique_ptr<TDmClientes> &clientes, QStringList &paineis)
{
    InstalaFuncoesPAFNoPedido();
    clientes = std::make_unique<TDmClientes>(QStringLiteral("###,##0.00"));
    DmClientes = clientes.get();
    paf.gDecimais = 2;
    paf.AjustaMascaras();
    paf.sControleECFAtivo = 0;
    paf.gDAVPV = paf.gPosto = paf.gRestaurante = false;
    paf.gDigito.clear();
    paf.gModeloBal = 0;
    paf.sTipoTef = 0;
    paf.gCartoes = 0;
    gClienteCupom = TClienteCupom();
    gTEFVenda = TTEFVenda();
    TFrmMensageemProd::exibidor() = [&paineis](const QString &t) { paineis << t; };
    TFrmMensageemProd::avisador() = [&paineis](QWidget *, const QString &t) { paineis << t; };
}

// After the screen is gone.
inline void liberaCaixaSimples(std::unique_ptr<TDmClientes> &clientes)
{
    TFrmMensageemProd::exibidor() = &TFrmMensageemProd::ExibeModal;
    TFrmMensageemProd::avisador() = &TFrmMensageemProd::AvisaNaTela;
    gTEFVenda = TTEFVenda();
    clientes.reset();
    DmClientes = nullptr;
}

} // namespace telavenda
