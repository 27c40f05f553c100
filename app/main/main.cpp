#include "app/Application.h"
#include "app/FrmMenuFiscal.h"
#include "app/MenuFiscalAtalho.h"
#include "app/FrmPrincipalSat.h"
#include "app/Inicializacao.h"
#include "app/WidgetDialogs.h"
#include "data/DmNorvik.h"
#include "ecf/drivers/bematech/VURiECFBematech.h"
#include "ecf/drivers/dataregis/VURiECFDataRegis.h"
#include "ecf/drivers/daruma/VURiECFDaruma.h"
#include "ecf/drivers/emulacao/VURiECFNaoFiscal.h"
#include "ecf/drivers/epson/VURiECFEpson.h"
#include "ecf/drivers/escecf/VURiECFEscECF.h"
#include "ecf/drivers/fiscnet/VURiECFFiscNET.h"
#include "ecf/drivers/icash/VURiECFICash.h"
#include "ecf/drivers/mecaf/VURiECFMecaf.h"
#include "ecf/drivers/ncr/VURiECFNCR.h"
#include "ecf/drivers/quattro/VURiECFQuattro.h"
#include "ecf/drivers/schalter/VURiECFSchalter.h"
#include "ecf/drivers/sweda/VURiECFSweda.h"
#include "ecf/drivers/swedastx/VURiECFSwedaSTX.h"
#include "ecf/drivers/urano/VURiECFUrano.h"
#include "ecf/drivers/yanco/VURiECFYanco.h"
#include "fuel/FrmCupomAbastecimento.h"
#include "fuel/InstalaPosto.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/BarramentoSessao.h"
#include "registry/FrmAuxiliaresProduto.h"
#include "registry/FrmCadProdutos.h"
#include "registry/FrmClientes.h"
#include "registry/FrmProdutos.h"
#include "registry/ImportaTabelaNCM.h"
#include "registry/VURiNCMs.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmNFCe.h"
#include "sale/FrmIdenticaCliente.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

int main(int argc, char **argv)
{
    // Before the first thread: the toolkit's bus connection must never fork the program.
    DefineBarramentoSessao();
    Application app(argc, argv);
    // The fiscal-printer models of this build (a static registrar in a library would be dropped
    // by the linker).
    RegistrarDriverBematech();
    RegistrarDriverDaruma();
    RegistrarDriverEpson();
    RegistrarDriverSchalter();
    RegistrarDriverMecaf();
    RegistrarDriverUrano();
    RegistrarDriverDataRegis();
    RegistrarDriverSweda();
    RegistrarDriverYanco();
    RegistrarDriverICash();
    RegistrarDriverNCR();
    RegistrarDriverSwedaSTX();
    RegistrarDriverFiscNET();
    RegistrarDriverQuattro();
    RegistrarDriverEscECF();
    RegistrarDriverNaoFiscal();
    WidgetDialogs dialogs;
    DialogService::setCurrent(&dialogs);
    // The main form's sale button opens the sale screen, modally, over the whole screen.
    TFrmPrincipalSat::abreTelaVenda() = [] {
        TFrmEmiCupom tela(Inicializacao::formPrincipal());
        InstalaSATNaTelaVenda(tela);
        InstalaNFCeNaTelaVenda(tela);
        InstalaBalancaNaTelaVenda(tela);
        // Ctrl+Alt+P: the fuel-dispense list.
        tela.EscolheAbastecimento = [&tela] { return EscolheAbastecimento(&tela, PreparaTelaAbastecimento); };
        // F3: the product list for choosing; fuel only at a fuel station.
        tela.SelecionaProduto = [&tela] { return TFrmProdutos::Seleciona(DmNorvik && DmNorvik->PAFECF && DmNorvik->PAFECF->gPosto, &tela); };
        // Ctrl+Alt+M: the fiscal menu (the screen has run the printer checks).
        tela.ExibeMenuFiscal = [&tela] { AbreMenuFiscal(&tela); };
        if (QScreen *s = QGuiApplication::primaryScreen())
            tela.setGeometry(s->availableGeometry());
        tela.exec();
        // The operator asked, past midnight, to close the earlier day's cash after a sale.
        if (tela.FechaCaixaAoSair && Inicializacao::formPrincipal())
            TFrmPadrao::executa([] { Inicializacao::formPrincipal()->FechaCaixaDeOutroDia(); });
    };
    // The start's check of documents sent and not recorded: the CF-e (mode 2) or the NFC-e (mode 1).
    TFrmPrincipalSat::verificaPendentesSAT() = [] {
        VerificaPendentesSATInicio();
        VerificaPendentesNFCeInicio();
    };
    // The registration forms of the main window, F4 of the consumer identification and the
    // NCM table import of the start.
    TFrmPrincipalSat::abreProdutos() = [] {
        TFrmProdutos lista(Inicializacao::formPrincipal());
        lista.exec();
    };
    TFrmPrincipalSat::abreClientes() = [] {
        TFrmClientes lista(Inicializacao::formPrincipal());
        lista.exec();
    };
    TFrmPrincipalSat::importaTabelaNCM() = [] { ImportaDadosTabelaNCM(); };
    TFrmPrincipalSat::importaArquivoIBPT() = [] { ImportaDadosTabelaNCM(false); };
    TFrmIdenticaCliente::selecionaCliente() = [] { return TFrmClientes::Seleciona(QApplication::activeModalWidget()); };
    // A code picked in the NCM search is checked on the query page when one is configured.
    TFrmCadProdutos::validaNCM() = [](const QString &codigo) {
        TVURiNCMs ncm;
        return ncm.UrlConsulta.isEmpty() || ncm.Validar(codigo);
    };
    // The item insertion and the cancels reach the fuel dispenses; the fiscal menu its fuel
    // reports and the partial stock list.
    InstalaPostoNoPedido();
    InstalaPostoNoMenuFiscal();
    TFrmMenuFiscal::selecionaListaEstoque() = [] {
        TFrmSelListaEstoque lista(QApplication::activeModalWidget());
        lista.exec();
    };
    const int rc = Inicializacao::executa();
    DialogService::setCurrent(nullptr);
    return rc;
}
