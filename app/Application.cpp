#include "app/Application.h"
#include "data/Repeticao.h"

#include "data/SinalTermino.h"
#include "ecf/VURiECFJanela.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/SaidaLimitada.h"

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(applicationTitle());
    DialogService::setCurrent(&m_dialogs);
    ECFJanelaEspera::setCurrent(&m_janela);
    // SIGTERM (a shutdown, `kill`): the client library has closed the database; every event loop,
    // open dialogs included, ends and the program frees its lock on the way out.
    // The embedded engine was once seen spinning in its detach after the signal: the way out is
    // bounded, the engine having already rolled back and closed every attachment.
    fb::AoSinalTermino() = [] {
        SaiSeNaoTerminarEm(10000, 0);
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
}

Application::~Application()
{
    fb::AoSinalTermino() = nullptr;
    if (&DialogService::current() == &m_dialogs)
        DialogService::setCurrent(nullptr);
    if (&ECFJanelaEspera::current() == &m_janela)
        ECFJanelaEspera::setCurrent(nullptr);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    return guarded([&] { return QApplication::notify(receiver, event); });
}

bool Application::guarded(const std::function<bool()> &deliver)
{
    try {
        return deliver();
    } catch (...) {
        handleException(std::current_exception());
    }
    return false;
}

void Application::handleException(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const EAbort &) {
        // silent by design
    } catch (const Exception &ex) {
        ShowError(TextoOperador(ex), applicationTitle());
    } catch (const std::exception &ex) {
        ShowError(QString::fromUtf8(ex.what()), applicationTitle());
    } catch (...) {
        ShowError(QStringLiteral("Erro desconhecido."), applicationTitle());
    }
}
