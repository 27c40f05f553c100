/*
 * Plays back scripted keys: one planned for the current wait wins and costs 1 ms, otherwise the
 * full wait passes and paint-scheduled keys are tried.
 */
#include "ecf/doubles/ScriptedJanela.h"

int ScriptedJanela::teclaPendente()
{
    for (int i = 0; i < m_teclas.size(); ++i)
        if (pinturas.size() >= m_teclas[i].first) {
            const int k = m_teclas[i].second;
            // Removed on delivery, so it is typed once.
            m_teclas.removeAt(i);
            return k;
        }
    return 0;
}

int ScriptedJanela::esperaTecla(int ms)
{
    ++esperas;
    for (int i = 0; i < m_teclasEspera.size(); ++i)
        if (m_teclasEspera[i].first == esperas) {
            const int k = m_teclasEspera[i].second;
            m_teclasEspera.removeAt(i);
            m_agora += 1;
            return k;
        }
    m_agora += ms;
    return teclaPendente();
}
