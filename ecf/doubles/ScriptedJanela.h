#pragma once
#include "ecf/VURiECFJanela.h"

#include <QList>
#include <QPair>

// The wait window for tests: installs itself for its lifetime, records what was painted, has a
// clock of its own that only waits for keys advance (pauses take no real time), and gives keys
// scheduled by paint count ("C" typed once the third text is shown).
class ScriptedJanela : public ECFJanelaEspera
{
public:
    ScriptedJanela() : m_previous(&ECFJanelaEspera::current()) { ECFJanelaEspera::setCurrent(this); }
    ~ScriptedJanela() override { ECFJanelaEspera::setCurrent(m_previous == this ? nullptr : m_previous); }
    ScriptedJanela(const ScriptedJanela &) = delete;
    ScriptedJanela &operator=(const ScriptedJanela &) = delete;

    // The key is typed once `aposPinturas` texts were painted.
    void teclaApos(int aposPinturas, int tecla) { m_teclas.append({aposPinturas, tecla}); }
    // The key is typed during the n-th wait for a key (from 1).
    void teclaNaEspera(int espera, int tecla) { m_teclasEspera.append({espera, tecla}); }

    bool disponivel() override { return Disponivel; }
    void abrir() override { ++aberturas; aberta = true; }
    void fechar() override { aberta = false; }
    void pinta(const QString &texto) override { pinturas << texto; }
    void encolhe() override { ++encolhimentos; }
    int teclaPendente() override;
    int esperaTecla(int ms) override;
    qint64 agoraMs() override { return m_agora; }
    void avanca(qint64 ms) { m_agora += ms; }

    bool Disponivel = true;
    QStringList pinturas;
    int aberturas = 0;
    int encolhimentos = 0;
    int esperas = 0;
    bool aberta = false;

private:
    ECFJanelaEspera *m_previous;
    QList<QPair<int, int>> m_teclas;
    QList<QPair<int, int>> m_teclasEspera;
    qint64 m_agora = 1000000;
};
