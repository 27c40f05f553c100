#include "app/MenuFiscalAtalho.h"

#include "app/FrmMenuFiscal.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"

#include <QApplication>

void AtalhoMenuFiscal()
{
    TFuncoesPAF &paf = *DmNorvik->PAFECF;
    // Only a fiscal printer is probed and checked: the SAT and NFC-e modes have none, and a
    // marker set here would leave the run in consult-only state.
    if (gModoDocumento == 0) {
        if (paf.VerificaImpressoraLigada()) {
            QString mensagem;
            if (!paf.VerificacoesPAFECF(mensagem)) {
                ShowMessage(mensagem);
                paf.Bloqueia(2, mensagem);
            }
        } else {
            paf.Bloqueia(1, QString());
        }
    }
    AbreMenuFiscal();
}

void AbreMenuFiscal(QWidget *parent)
{
    if (!parent)
        parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    TFrmMenuFiscal menu(parent);
    menu.exec();
}
