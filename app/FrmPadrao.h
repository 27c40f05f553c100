#pragma once
#include <QDialog>
#include <functional>

class QAction;

// Base of nearly every form: single border, system menu only, centred, hints shown, key
// preview (derived forms see every key first through keyPreview()).
class TFrmPadrao : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmPadrao(QWidget *parent = nullptr);

    // Runs one handler body: the silent abort ends it quietly, any other exception is shown in
    // the error box. Event handlers of the forms run through here so nothing unwinds into Qt.
    static void executa(const std::function<void()> &corpo);

protected:
    // Key preview: return true when the key was handled by the form.
    virtual bool keyPreview(QKeyEvent *) { return false; }
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // An action with a shortcut that works anywhere inside this form (Ctrl+Alt+M, F2...).
    QAction *criaAcao(const QString &objectName, const QString &caption, const QKeySequence &atalho,
                      const std::function<void()> &corpo);

private:
    void instalaFiltro(QObject *o);
    bool m_centrado = false;
};
