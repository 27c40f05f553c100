/*
 * Runs the program from the log and single-instance check to an orderly shutdown. executa builds
 * the database connection behind the splash, then the data modules and the main form, enters the
 * message loop, and afterwards takes the modules down in reverse. One termination flag is shared
 * by the whole run: solicitaTermino sets it, and executa reads it after the connection and again
 * after the main form is built, so a request at either point skips straight to the teardown. The
 * PAF helper gets its wait panel and window restore through hooks installed before TDmNorvik is
 * created.
 */
#include "app/Inicializacao.h"

#include "app/AquecimentoBanco.h"
#include "app/DmShells.h"
#include "app/FrmPrincipalSat.h"
#include "app/FrmSplash.h"
#include "app/Mensagem.h"
#include "data/DmAuxiliar.h"
#include "data/DmClientes.h"
#include "data/DmConexao.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "paf/DmVuRi.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/SystemInfo.h"
#include "platform/SingleInstance.h"

#include <QFileInfo>

#include <QApplication>
#include <QDir>
#include <QPointer>

namespace Inicializacao {

namespace {
bool g_terminado = false;
bool g_loopAtivo = false;
// The pointer turns null by itself when the form is destroyed, so formPrincipal() cannot return a
// dead window.
QPointer<TFrmPrincipalSat> g_principal;
} // namespace

void solicitaTermino()
{
    g_terminado = true;
    // exit() has no effect on a loop that has not started, so before exec() only the flag carries
    // the request.
    if (g_loopAtivo)
        QCoreApplication::exit(0);
}

bool terminado()
{
    return g_terminado;
}

void verificaTermino()
{
    if (g_terminado)
        throw EAbort();
}

void reinicia()
{
    g_terminado = false;
}

TFrmPrincipalSat *formPrincipal()
{
    return g_principal.data();
}

void setFormPrincipal(TFrmPrincipalSat *f)
{
    g_principal = f;
}

void fechaPortaSerial()
{
    if (DmNorvik && DmNorvik->PAFECF)
        DmNorvik->PAFECF->FechaPortaSerial();
}

void instalaPaineisPAF()
{
    // The checks' wait panel: the borderless message panel, closed by what it returns.
    TFuncoesPAF::PainelEspera() = [](const QString &texto) -> std::function<void()> {
        // The returned function shares ownership of the panel, which stays alive until the caller
        // drops that function; a std::function must be copyable, so a unique_ptr could not be
        // captured here.
        auto painel = std::make_shared<TFormMensagem>(texto, 550, 150, Qt::white, TFormMensagem::clSilver());
        painel->mostrar();
        return [painel] { painel->destruir(); };
    };
    TFuncoesPAF::RestauraJanelaPrincipal() = [] {
        TFrmPrincipalSat *f = formPrincipal();
        if (!f)
            return;
        // Only the minimised bit is cleared, so a window that was maximised comes back maximised.
        if (f->windowState() & Qt::WindowMinimized)
            f->setWindowState(f->windowState() & ~Qt::WindowMinimized);
        f->show();
        f->raise();
        f->activateWindow();
    };
}

namespace {
QtMessageHandler g_handlerAnterior = nullptr;

// Qt's own warnings (a failed file, a widget problem) reach the support log as well.
void registraMensagemQt(QtMsgType tipo, const QMessageLogContext &ctx, const QString &texto)
{
    if (tipo == QtCriticalMsg || tipo == QtFatalMsg)
        Log::erro(QStringLiteral("Qt"), texto);
    else if (tipo == QtWarningMsg)
        Log::aviso(QStringLiteral("Qt"), texto);
    // Messages of every type, including the debug and info ones not logged here, go on to the
    // handler that was there before.
    if (g_handlerAnterior)
        g_handlerAnterior(tipo, ctx, texto);
}
} // namespace

void iniciaLog()
{
    Log::configura(Paths::besideProgram(QStringLiteral("palmetra.log")));
    // A second run in the same process (tests) must not chain the handler to itself.
    const QtMessageHandler anterior = qInstallMessageHandler(registraMensagemQt);
    if (anterior != registraMensagemQt)
        g_handlerAnterior = anterior;
    Log::info(QStringLiteral("Início"), QStringLiteral("%1 versão %2 em %3")
                                            .arg(applicationTitle(), SystemInfo::programVersion(), Paths::programDir()));
}

int executa(const QString &pastaTrava)
{
    iniciaLog();
    const QString titulo = applicationTitle();
    // One program per installation: its lock lives in the program's folder, so another user or
    // display starting the same installation is refused and another installation is not.
    QString pasta = pastaTrava;
    if (pasta.isEmpty() && QFileInfo(Paths::programDir()).isWritable())
        pasta = Paths::programDir();
    SingleInstance instancia(titulo, pasta, Paths::programDir());
    if (!instancia.tryAcquire()) {
        ShowInformation(QStringLiteral("Aplicativo ja esta em uso. Verifique!"));
        instancia.notifyRunning();
        return 0;
    }
    // Clears a request left by an earlier run in the same process; it has to come before the
    // connection is built, which may set the flag again.
    reinicia();
    // The engine starts and the database opens while the splash is put on screen.
    AquecimentoBanco aquecimento(TDmConexao::arquivoConfig());

    auto *splash = new TFrmSplash();
    splash->show();
    splash->repaint();
    // The main loop is not running yet, so pending window events are handled here once to get the
    // splash drawn; clicks and keys stay queued.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    QCoreApplication::setApplicationName(titulo);
    QGuiApplication::setApplicationDisplayName(titulo);

    // The data modules in their order, then the main form. A failed connection asks the run
    // to end: nothing after it is created.
    TDmConexao::OnSolicitaTermino = [] { solicitaTermino(); };
    aquecimento.aguardaConexao();
    std::unique_ptr<TDmConexao> conexao(new TDmConexao());
    aquecimento.libera();
    // Declared outside the block so that the teardown below serves both paths: reset() on a
    // pointer never filled does nothing.
    std::unique_ptr<TDmAuxiliar> auxiliar;
    std::unique_ptr<TDmNorvik> norvik;
    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TDmProdutos> produtos;
    std::unique_ptr<TDmSPED> sped;
    std::unique_ptr<TDmPosto> posto;
    std::unique_ptr<TDmVuRi> vuri;
    std::unique_ptr<TFrmPrincipalSat> principal;
    int rc = 0;
    if (!terminado()) {
        auxiliar.reset(new TDmAuxiliar());
        DmAuxiliar = auxiliar.get();
        InstalaFuncoesPAFNoDmNorvik();
        instalaPaineisPAF();
        norvik.reset(new TDmNorvik());
        DmNorvik = norvik.get();
        // The mask is read through DmNorvik->PAFECF, so that module and its global must be set
        // before the customer and product modules are created.
        clientes.reset(new TDmClientes(DmNorvik->PAFECF->gMascaraDec));
        DmClientes = clientes.get();
        produtos.reset(new TDmProdutos(DmNorvik->PAFECF->gMascaraDec));
        DmProdutos = produtos.get();
        sped.reset(new TDmSPED());
        posto.reset(new TDmPosto());
        vuri.reset(new TDmVuRi());
        DmVuRi = vuri.get();
        vuri->FuncoesPAF = DmNorvik->PAFECF;
        principal.reset(new TFrmPrincipalSat());
        setFormPrincipal(principal.get());
        instancia.OnActivate = [p = principal.get()] {
            p->showMaximized();
            p->raise();
            p->activateWindow();
        };
        if (!terminado()) {
            principal->show();
            splash->hide();
            g_loopAtivo = true;
            rc = QCoreApplication::exec();
            g_loopAtivo = false;
        }
    }
    delete splash;
    principal.reset();
    setFormPrincipal(nullptr);
    // It was given DmNorvik's PAFECF, so it goes before norvik does.
    vuri.reset();
    DmVuRi = nullptr;
    posto.reset();
    sped.reset();
    produtos.reset();
    DmProdutos = nullptr;
    clientes.reset();
    DmClientes = nullptr;
    norvik.reset();
    DmNorvik = nullptr;
    auxiliar.reset();
    DmAuxiliar = nullptr;
    conexao.reset();
    TDmConexao::OnSolicitaTermino = nullptr;
    Log::info(QStringLiteral("Fim"), QStringLiteral("Programa encerrado (%1)").arg(rc));
    // Takes this file's handler out again; a null pointer here gives Qt its default one.
    qInstallMessageHandler(g_handlerAnterior);
    return rc;
}

} // namespace Inicializacao
