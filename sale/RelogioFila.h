#pragma once
#include <QObject>
#include <functional>

class QTimer;

// The clock of the sale screen's item queue: one armed call at a time. The screen runs on Qt
// timers; tests step a manual clock so the queue's cadence is checked without waiting.
class RelogioFila
{
public:
    virtual ~RelogioFila() = default;
    // Arms `acao` to run once after `ms` milliseconds, replacing what was armed.
    virtual void arma(int ms, std::function<void()> acao) = 0;
    virtual void desarma() = 0;
    virtual bool armado() const = 0;
};

// The program's clock: a single-shot timer (objectName TimerItens) owned by the screen.
class RelogioQt : public RelogioFila
{
public:
    explicit RelogioQt(QObject *dono);
    void arma(int ms, std::function<void()> acao) override;
    void desarma() override;
    bool armado() const override;

private:
    QTimer *m_timer;
    std::function<void()> m_acao;
};
