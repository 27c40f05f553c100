#include "sale/FrmMensageemProd.h"

#include "platform/Log.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TFrmMensageemProd::TFrmMensageemProd(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmMensageemProd"));
    setFixedSize(852, 60);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    PnMensagem = new QLabel(QStringLiteral("Mensagem"), this);
    PnMensagem->setObjectName(QStringLiteral("PnMensagem"));
    PnMensagem->setAlignment(Qt::AlignCenter);
    PnMensagem->setWordWrap(true);
    PnMensagem->setAutoFillBackground(true);
    QPalette pal = PnMensagem->palette();
    pal.setColor(QPalette::Window, Qt::red);
    pal.setColor(QPalette::WindowText, Qt::white);
    PnMensagem->setPalette(pal);
    QFont f(QStringLiteral("Arial Black"));
    f.setPixelSize(21);
    f.setBold(true);
    PnMensagem->setFont(f);
    lay->addWidget(PnMensagem);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFrmMensageemProd::keyPressEvent(QKeyEvent *e)
{
    // Enter and every other key are ignored: a scanner's trailing Enter must not dismiss it.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        m_escape = true;
        done(QDialog::Rejected);
    }
    e->accept();
}

void TFrmMensageemProd::closeEvent(QCloseEvent *e)
{
    // No close box and no Alt+F4: only Escape.
    if (!m_escape)
        e->ignore();
}

std::function<void(const QString &)> &TFrmMensageemProd::exibidor()
{
    static std::function<void(const QString &)> f = &TFrmMensageemProd::ExibeModal;
    return f;
}

void TFrmMensageemProd::ExibeModal(const QString &mensagem)
{
    TFrmMensageemProd painel;
    painel.PnMensagem->setText(mensagem);
    painel.exec();
}

void TFrmMensageemProd::Exibe(const QString &mensagem)
{
    // A refusal of the sale road (a code not found, a quantity refused): kept for support.
    Log::aviso(QStringLiteral("Venda"), mensagem);
    exibidor()(mensagem);
}
