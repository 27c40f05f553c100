#pragma once
// Driving the sale screen and its modal windows by keys: the queue's clock stepped by hand, the
// next modal window, the payments of the closing form.
#include "sale/RelogioFila.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace telavenda {

// The queue's clock stepped by hand.
class RelogioPasso : public RelogioFila
{
public:
    qint64 agora = 0;
    void arma(int ms, std::function<void()> acao) override
    {
        m_quando = agora + ms;
        m_acao = std::move(acao);
        m_armado = true;
    }
    void desarma() override
    {
        m_armado = false;
        m_acao = nullptr;
    }
    bool armado() const override { return m_armado; }
    void avanca(int ms)
    {
        const qint64 fim = agora + ms;
        while (m_armado && m_quando <= fim) {
            agora = m_quando;
            auto acao = std::move(m_acao);
            desarma();
            acao();
        }
        agora = fim;
    }

private:
    bool m_armado = false;
    qint64 m_quando = 0;
    std::function<void()> m_acao;
};

// The screen back in front with the keyboard, after a window closed over it.
inline void reativaJanela(QWidget *tela)
{
    if (tela && tela->isVisible() && !tela->isActiveWindow()) {
        tela->activateWindow();
        QApplication::setActiveWindow(tela);
        EXPECT_TRUE(QTest::qWaitForWindowActive(tela, 2000));
    }
}

// A code typed into the sale screen's code field with Return, the queue's clock stepped past it.
template <class Tela>
inline void digitaCodigo(Tela &tela, RelogioPasso &relogio, const QString &codigo)
{
    QTest::keyClicks(tela.EdtProduto, codigo);
    QTest::keyClick(tela.EdtProduto, Qt::Key_Return);
    relogio.avanca(Tela::IntervaloFila);
    reativaJanela(&tela);
}

// Runs `step` with the modal window that opens next (other than `anterior`), made the active
// window first (the offscreen platform activates none); on time out the modal window in front is
// closed, so the test fails instead of hanging.
inline void quandoModal(std::function<void(QWidget *)> step, QWidget *anterior = nullptr, int timeoutMs = 5000)
{
    auto tempo = std::make_shared<QElapsedTimer>();
    tempo->start();
    auto tenta = std::make_shared<std::function<void()>>();
    *tenta = [=] {
        QWidget *w = QApplication::activeModalWidget();
        if (w && w != anterior && w->isVisible()) {
            w->activateWindow();
            QApplication::setActiveWindow(w);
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
inline T *filho(QWidget *w, const char *nome)
{
    T *c = w->findChild<T *>(QString::fromLatin1(nome));
    EXPECT_NE(c, nullptr) << "no child " << nome;
    return c;
}

inline void pressiona(QWidget *form, Qt::Key k)
{
    form->activateWindow();
    QApplication::setActiveWindow(form);
    QTest::keyClick(form, k);
}

// One payment of the closing form: the term chosen in its combo, the key, the value typed.
inline void paga(QWidget *form, const char *forma, Qt::Key key, const QString &valor)
{
    auto *combo = filho<QComboBox>(form, "ComboFormaPag");
    combo->setCurrentIndex(combo->findText(QString::fromLatin1(forma)));
    ASSERT_EQ(combo->currentText(), QString::fromLatin1(forma));
    quandoModal(
        [=](QWidget *d) {
            auto *e = filho<QLineEdit>(d, "DBEdit1");
            e->setFocus();
            e->selectAll();
            QTest::keyClicks(e, valor);
            QTest::keyClick(e, Qt::Key_Return);
            QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Return);
        },
        form);
    pressiona(form, key);
}

struct Pagamento
{
    const char *forma;
    Qt::Key tecla;
    QString valor;
};

// A closing form still open after its payments: a fault, or allowed (a declined card); closed
// either way, so the screen gets its keys back.
enum class FicaAberto { Falha, Tolera };

// `teclaTela` (F4) on the sale screen; in the closing form it opens, each payment while the form
// stays open; then the screen given back.
template <class Tela>
inline void fechaPagando(Tela &tela, std::vector<Pagamento> pagamentos, FicaAberto aberto,
                         Qt::Key teclaTela = Qt::Key_F4)
{
    quandoModal([pagamentos = std::move(pagamentos), aberto](QWidget *f) {
        EXPECT_EQ(f->objectName().toStdString(), "FrmFecharCupom");
        for (const Pagamento &p : pagamentos)
            if (f->isVisible())
                paga(f, p.forma, p.tecla, p.valor);
        if (f->isVisible()) {
            if (aberto == FicaAberto::Falha)
                ADD_FAILURE() << "the closing form stayed open";
            f->close();
        }
    });
    QTest::keyClick(tela.EdtProduto, teclaTela);
    reativaJanela(&tela);
}
template <class Tela>
inline void fechaPagando(Tela &tela, const char *forma, Qt::Key tecla, const QString &valor, FicaAberto aberto,
                         Qt::Key teclaTela = Qt::Key_F4)
{
    fechaPagando(tela, {{forma, tecla, valor}}, aberto, teclaTela);
}

} // namespace telavenda
