#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;

// The large red message panel of the sale road: no button, no time-out; only Escape closes it.
class TFrmMensageemProd : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmMensageemProd(QWidget *parent = nullptr);

    QLabel *PnMensagem = nullptr;

    // Create, set the text, show modally, free. The caller goes on once the operator has
    // dismissed it.
    static void Exibe(const QString &mensagem);
    // What Exibe runs (ExibeModal); tests replace it to read the texts.
    static std::function<void(const QString &)> &exibidor();
    static void ExibeModal(const QString &mensagem);

    // The panel of a refused code over the sale screen `tela`: shown without taking the
    // keyboard, so a code scanned while it is up goes into the entry field like any other. The
    // screen takes it away on Escape and when the next code is queued.
    static void Avisa(QWidget *tela, const QString &mensagem);
    // What Avisa runs (AvisaNaTela); tests replace it to read the texts.
    static std::function<void(QWidget *, const QString &)> &avisador();
    static void AvisaNaTela(QWidget *tela, const QString &mensagem);
    // Takes the panel away; false when none was up.
    static bool RetiraAviso(QWidget *tela);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    bool m_escape = false;
};
