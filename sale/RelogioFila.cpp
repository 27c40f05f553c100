/*
 * Keeps one pending action and runs it when a single-shot Qt timer fires.
 */
#include "sale/RelogioFila.h"

#include <QTimer>

RelogioQt::RelogioQt(QObject *dono) : m_timer(new QTimer(dono))
{
    m_timer->setObjectName(QStringLiteral("TimerItens"));
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
        // Taken out and cleared before running, so an action that calls arma() again keeps its new
        // one.
        auto acao = std::move(m_acao);
        m_acao = nullptr;
        if (acao)
            acao();
    });
}

void RelogioQt::arma(int ms, std::function<void()> acao)
{
    m_acao = std::move(acao);
    m_timer->start(ms);
}

void RelogioQt::desarma()
{
    m_timer->stop();
    m_acao = nullptr;
}

bool RelogioQt::armado() const
{
    return m_timer->isActive();
}
