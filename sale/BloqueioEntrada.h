#pragma once
#include <QApplication>
#include <QEvent>
#include <QObject>

// Keyboard and mouse input of the whole application held while it lives; the dialogs asked by
// the TEF steps come after it is released.
class BloqueioEntrada : public QObject
{
public:
    BloqueioEntrada()
    {
        if (qApp) {
            qApp->installEventFilter(this);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    }
    ~BloqueioEntrada() override
    {
        if (qApp) {
            qApp->removeEventFilter(this);
            QApplication::restoreOverrideCursor();
        }
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }
};
