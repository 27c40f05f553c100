#include "app/Application.h"
#include "app/FrmPrincipalSat.h"
#include "app/Inicializacao.h"
#include "app/WidgetDialogs.h"
#include "ecf/drivers/bematech/VURiECFBematech.h"
#include "ecf/drivers/epson/VURiECFEpson.h"
#include "sale/FrmEmiCupom.h"

#include <QGuiApplication>
#include <QScreen>

int main(int argc, char **argv)
{
    Application app(argc, argv);
    // The fiscal-printer models of this build (a static registrar in a library would be dropped
    // by the linker).
    RegistrarDriverBematech();
    RegistrarDriverEpson();
    WidgetDialogs dialogs;
    DialogService::setCurrent(&dialogs);
    // The main form's sale button opens the sale screen, modally, over the whole screen.
    TFrmPrincipalSat::abreTelaVenda() = [] {
        TFrmEmiCupom tela(Inicializacao::formPrincipal());
        InstalaSATNaTelaVenda(tela);
        InstalaBalancaNaTelaVenda(tela);
        if (QScreen *s = QGuiApplication::primaryScreen())
            tela.setGeometry(s->availableGeometry());
        tela.exec();
    };
    TFrmPrincipalSat::verificaPendentesSAT() = [] { VerificaPendentesSATInicio(); };
    const int rc = Inicializacao::executa();
    DialogService::setCurrent(nullptr);
    return rc;
}
