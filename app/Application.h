#pragma once
#include <QApplication>
#include <exception>
#include <functional>

// The program's application object: an exception that escapes an event handler ends there.
// The silent abort (EAbort) is swallowed with no message; any other exception is shown once,
// by its message, in an error box with the application title as caption.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // The handling above, for code that catches on its own (e.g. a handler body run by hand).
    static void handleException(std::exception_ptr e);
    // Runs one delivery with that handling; false when it raised.
    static bool guarded(const std::function<bool()> &deliver);
};
