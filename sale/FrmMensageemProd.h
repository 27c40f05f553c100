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

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    bool m_escape = false;
};
