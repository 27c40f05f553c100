/*
 * Gives derived dialogs guarded command execution, form-level key handling and initial placement.
 * Showing the form installs it as event filter on its widget tree, so a key press reaches
 * keyPreview before the focused control. Button presses by Enter, key previews and shortcut
 * actions all run through executa, which turns exceptions into messages instead of letting them
 * escape into Qt's event loop.
 */
#include "app/FrmPadrao.h"

#include <QAbstractButton>

#include "data/Repeticao.h"
#include "platform/Exception.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include "platform/Dialogs.h"

TFrmPadrao::TFrmPadrao(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setAttribute(Qt::WA_AlwaysShowToolTips);
}

void TFrmPadrao::executa(const std::function<void()> &corpo)
{
    try {
        // Handlers are tried in order: EAbort ends the command silently, while the others show
        // their text.
        corpo();
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        ShowError(TextoOperador(e));
    } catch (const std::exception &e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
}

void TFrmPadrao::instalaFiltro(QObject *o)
{
    if (o->isWidgetType()) {
        // Reinstalling on a later show is harmless, since Qt keeps one entry per filter object.
        o->installEventFilter(this);
        for (QObject *c : o->children())
            instalaFiltro(c);
    }
}

bool TFrmPadrao::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // Child dialogs are in the filtered tree too; their keys are not this form's to preview.
        if (w->window() == this) {
            // Enter on a focused button presses it, in every form (the forms' Enter-as-Tab
            // handling is for edits and lists).
            const auto *k = static_cast<QKeyEvent *>(event);
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier) {
                if (auto *b = qobject_cast<QAbstractButton *>(w); b && b == focusWidget() && b->isEnabled()) {
                    executa([b] { b->click(); });
                    return true;
                }
            }
            // Stays false if keyPreview throws, so the key still reaches the control after the
            // message.
            bool tratado = false;
            executa([&] { tratado = keyPreview(static_cast<QKeyEvent *>(event)); });
            if (tratado)
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmPadrao::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Key preview covers every control the form holds once it is shown.
    for (QObject *c : children())
        instalaFiltro(c);
    // Centres once, so a reopened form keeps its position. An 800x600 form in a 1920x1040 area at
    // the origin moves to (560, 220).
    if (!m_centrado && !parentWidget()) {
        m_centrado = true;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
}

QAction *TFrmPadrao::criaAcao(const QString &objectName, const QString &caption, const QKeySequence &atalho,
                              const std::function<void()> &corpo)
{
    auto *a = new QAction(caption, this);
    a->setObjectName(objectName);
    a->setShortcut(atalho);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [corpo] { executa(corpo); });
    // The shortcut works only once the action is added to a widget; parentage alone gives just
    // ownership.
    addAction(a);
    return a;
}
