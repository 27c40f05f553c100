#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The driver's wait window, behind one process-wide service like the dialogs: app/ installs a
// frameless top window that repaints at once and reads only its own keys, so no other handler of
// the program runs while a printer command waits. Nothing here runs the event loop. With nothing
// installed, the headless default records what was painted, has no keys, and keeps real time.
class ECFJanelaEspera
{
public:
    virtual ~ECFJanelaEspera() = default;

    // The application shows its main form (a window may be shown).
    virtual bool disponivel() = 0;
    virtual void abrir() = 0;
    virtual void fechar() = 0;
    // Shows the text now (line feeds already turned to blanks).
    virtual void pinta(const QString &texto) = 0;
    // A zero-size window (before a question box).
    virtual void encolhe() {}
    // The next key typed into the window, 0 when none; never waits.
    virtual int teclaPendente() = 0;
    // Waits up to ms for a key typed into the window; 0 when none came.
    virtual int esperaTecla(int ms) = 0;
    // Monotonic milliseconds, the clock of the pauses between copies.
    virtual qint64 agoraMs() = 0;

    static ECFJanelaEspera &current();
    // nullptr restores the headless default.
    static void setCurrent(ECFJanelaEspera *janela);
};

class ECFJanelaHeadless : public ECFJanelaEspera
{
public:
    bool disponivel() override { return true; }
    void abrir() override { ++aberturas; }
    void fechar() override {}
    // Keeps the last texts only: a program without a window must not grow without end.
    void pinta(const QString &texto) override
    {
        pinturas << texto;
        if (pinturas.size() > 200)
            pinturas.removeFirst();
    }
    int teclaPendente() override { return 0; }
    int esperaTecla(int ms) override;
    qint64 agoraMs() override;

    QStringList pinturas;
    int aberturas = 0;
};
