#pragma once
#include <QColor>
#include <QString>

class QWidget;
class QFrame;
class QLabel;

// A borderless progress panel built at run time around one long step. The caller frees it in
// a protected block (or keeps it in a scope guard) so that it disappears also when the step fails.
class TFormMensagem
{
public:
    TFormMensagem(const QString &pMensagem, int pLargura, int pAltura, const QColor &pCorFonte,
                  const QColor &pCorPainel);
    ~TFormMensagem();
    TFormMensagem(const TFormMensagem &) = delete;
    TFormMensagem &operator=(const TFormMensagem &) = delete;

    void mostrar();
    void destruir();

    int getLargura() const { return largura; }
    int getAltura() const { return altura; }
    QColor getCorPainel() const { return corPainel; }
    QColor getCorFonte() const { return corFonte; }
    QString getMensagem() const { return mensagem; }
    void setLargura(int pLargura) { largura = pLargura == 0 ? 350 : pLargura; }
    void setAltura(int pAltura) { altura = pAltura == 0 ? 35 : pAltura; }
    void setCorFonte(const QColor &c) { corFonte = c; }
    void setCorPainel(const QColor &c) { corPainel = c; }

    // The window (null after destruir), for tests and for callers that reposition it.
    QWidget *window() const { return formMensagem; }

    // Colours of the Delphi palette used by the callers ($C0C0C0 silver).
    static QColor clSilver() { return QColor(0xC0, 0xC0, 0xC0); }

private:
    QWidget *formMensagem = nullptr;
    QString mensagem;
    QFrame *borda = nullptr;
    QLabel *display = nullptr;
    int largura = 350;
    int altura = 35;
    QColor corPainel;
    QColor corFonte;
};
