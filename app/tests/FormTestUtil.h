#pragma once
// Driving modal forms by keys: a step runs once the next modal window is up, types on its
// widgets and may queue the step for the window after it.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>
#include <functional>
#include <gtest/gtest.h>

#include <ostream>

// Readable texts in gtest's messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace formtest {

// Runs `step` with the modal window that opens next (other than `anterior`).
inline void quandoModal(std::function<void(QWidget *)> step, QWidget *anterior = nullptr, int timeoutMs = 5000)
{
    auto tempo = std::make_shared<QElapsedTimer>();
    tempo->start();
    auto tenta = std::make_shared<std::function<void()>>();
    *tenta = [=] {
        QWidget *w = QApplication::activeModalWidget();
        if (w && w != anterior && w->isVisible()) {
            step(w);
            return;
        }
        if (tempo->elapsed() > timeoutMs) {
            ADD_FAILURE() << "no modal window opened";
            if (w)
                w->close();
            return;
        }
        QTimer::singleShot(10, *tenta);
    };
    QTimer::singleShot(0, *tenta);
}

template <class T>
T *filho(QWidget *w, const char *nome)
{
    T *c = w->findChild<T *>(QString::fromLatin1(nome));
    EXPECT_NE(c, nullptr) << "no child " << nome << " in " << w->objectName().toStdString();
    return c;
}

// Types the text into the named edit (focused first), then presses Enter there.
inline void digita(QWidget *form, const char *edit, const QString &texto, bool enter = true)
{
    auto *e = filho<QLineEdit>(form, edit);
    if (!e)
        return;
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, texto);
    if (enter)
        QTest::keyClick(e, Qt::Key_Return);
}

// Presses Enter on the focused control of the form (the default of Enter as Tab).
inline void enter(QWidget *form)
{
    QWidget *f = form->focusWidget() ? form->focusWidget() : form;
    QTest::keyClick(f, Qt::Key_Return);
}

// Makes a top-level window active so that its shortcuts fire.
inline bool ativa(QWidget *w)
{
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w, 2000);
}

} // namespace formtest
