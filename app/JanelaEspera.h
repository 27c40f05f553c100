#pragma once
#include "ecf/VURiECFJanela.h"

#include <QElapsedTimer>
#include <QList>
#include <QWidget>

// The printer's wait window: a frameless window on top of the others that paints each text at
// once and reads only its own keys, without ever running the event loop, so no other handler
// of the program runs while a printer command waits. The program installs one at start-up.
class JanelaEspera : public QWidget, public ECFJanelaEspera
{
public:
    JanelaEspera();
    ~JanelaEspera() override;

    bool disponivel() override;
    void abrir() override;
    void fechar() override;
    void pinta(const QString &texto) override;
    void encolhe() override;
    int teclaPendente() override;
    int esperaTecla(int ms) override;
    qint64 agoraMs() override;

    QString texto() const { return m_texto; }
    // Texts actually drawn by the window's own paint handler.
    const QStringList &pintados() const { return m_pintados; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void guardaTecla(int tecla);
    void mostraNoX();
    void leTeclasDoX();
    void enviaPedidosDoQt();

    QString m_texto;
    QStringList m_pintados;
    QList<int> m_teclas;
    bool m_aberta = false;
    bool m_pintou = false;
    void *m_x = nullptr;        // private X connection (Display *), only under X
    unsigned long m_janelaX = 0;
    unsigned long m_focoAnterior = 0;
    QElapsedTimer m_relogio;
};
