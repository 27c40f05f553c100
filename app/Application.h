#pragma once
#include "app/JanelaEspera.h"
#include "app/WidgetDialogs.h"

#include <QApplication>
#include <exception>
#include <functional>

// The program's application object: an exception that escapes an event handler ends there.
// The silent abort (EAbort) is swallowed with no message; any other exception is shown once,
// by its message, in an error box with the application title as caption. It also installs the
// widget dialogs as the dialogs service and the printer's wait window for its lifetime.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);
    ~Application() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // The handling above, for code that catches on its own (e.g. a handler body run by hand).
    static void handleException(std::exception_ptr e);
    // Runs one delivery with that handling; false when it raised.
    static bool guarded(const std::function<bool()> &deliver);

private:
    WidgetDialogs m_dialogs;
    JanelaEspera m_janela;
};
