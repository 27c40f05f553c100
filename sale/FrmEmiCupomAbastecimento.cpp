// Ctrl+Alt+P: a fuel dispense brought into the sale through the dispense list the program
// installs (EscolheAbastecimento), queued as an automatic entry of its litres and product.
#include "sale/FrmEmiCupom.h"

#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"

#include <QLabel>
#include <QLineEdit>

// Refuses while the register is blocked, runs the fiscal checks in document mode 0, holds an open
// order to its limit of dispenses, and only then asks for a choice. The choice comes back in two
// parts: the product id as the return value, and the litres, ID and document number in the shared
// gAbastecimento, from which the queue entry is built.
void TFrmEmiCupom::ActAbastecimentoExecute()
{
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    // 1. and 2. Only a fiscal printer blocks and is checked.
    if (paf.sControleECFAtivo >= 1) {
        ShowMessage(paf.MensagemBloqueio());
        return;
    }
    if (gModoDocumento == 0) {
        QString msg;
        if (!paf.VerificacoesPAFECF(msg)) {
            ShowMessage(msg);
            paf.Bloqueia(2, msg);
            return;
        }
    }
    // 3.
    if (pedidoAberto()) {
        const int id = DmNorvik->CdsPedidos.FieldByName(QStringLiteral("ID")).AsInteger();
        // Reaching the limit is enough to refuse: with gAbastCupom at 1, a total of 1 already
        // stops here. The abort ends the action before another dispense can be chosen.
        if (paf.RetornaTotalAbastcimentoCupom(id) >= paf.gAbastCupom) {
            PnInforma->setText(QStringLiteral("Total de abastecimentos permitidos já atingido!"));
            EdtProduto->setFocus();
            throw EAbort();
        }
    }
    if (!EscolheAbastecimento) {
        avisaIndisponivel(QStringLiteral("Emitir Abastecimentos"));
        return;
    }
    // 4.
    const int idProduto = EscolheAbastecimento();
    if (idProduto <= 0 || gAbastecimento.ID <= 0) {
        EdtProduto->setFocus();
        return;
    }
    sNotaEletronica = gAbastecimento.NumeroDoc;
    if (!DmProdutos->Dados_Produto(idProduto)) {
        // A zero ID is what the test above reads as no dispense chosen, so the rejected one does
        // not stay selected.
        gAbastecimento.ID = 0;
        ShowWarning(QStringLiteral("O produto do abastecimento não está cadastrado!"));
        return;
    }
    const QString ean = DmProdutos->CdsProdutos.FieldByName(QStringLiteral("EAN13")).AsString().trimmed();
    enfileira(FormatFloat(QStringLiteral("0.000"), gAbastecimento.Litros) + QLatin1Char('x') + ean, true);
    EdtProduto->setFocus();
}
