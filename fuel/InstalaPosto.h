#pragma once
// The fuel module in the running program: the order routines' hooks (a dispense marked sold at
// the item insertion, an order's dispenses given back on a cancel) and the program's services
// on the dispense screen.
class TFrmCupomAbastecimento;

void InstalaPostoNoPedido();
// The loss and calibration reports on the fiscal printer (mode 0 only: the other modes have
// none) and the fiscal-menu shortcut.
void PreparaTelaAbastecimento(TFrmCupomAbastecimento &tela);
// The fiscal menu's fuel reports: the totaliser control since the last Z reduction and the
// pending dispenses, through the fiscal printer's management report.
void InstalaPostoNoMenuFiscal();
