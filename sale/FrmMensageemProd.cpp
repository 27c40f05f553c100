#include "sale/FrmMensageemProd.h"

#include "platform/Log.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QSize kTamanho(852, 60);

// The red panel's text: white, bold, centred.
QLabel *painelVermelho(QWidget *pai, const char *nome)
{
    auto *l = new QLabel(QStringLiteral("Mensagem"), pai);
    l->setObjectName(QString::fromLatin1(nome));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, Qt::red);
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    QFont f(QStringLiteral("Arial Black"));
    f.setPixelSize(21);
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

TFrmMensageemProd::TFrmMensageemProd(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmMensageemProd"));
    setFixedSize(kTamanho);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    PnMensagem = painelVermelho(this, "PnMensagem");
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

// A child of the screen, not a window of its own: the keyboard stays with the screen's entry
// field whatever the window system does with focus.
void TFrmMensageemProd::AvisaNaTela(QWidget *tela, const QString &mensagem)
{
    Log::aviso(QStringLiteral("Venda"), mensagem);
    if (!tela) {
        ExibeModal(mensagem);
        return;
    }
    auto *painel = tela->findChild<QLabel *>(QStringLiteral("PnAviso"), Qt::FindDirectChildrenOnly);
    if (!painel) {
        painel = painelVermelho(tela, "PnAviso");
        painel->setFocusPolicy(Qt::NoFocus);
        painel->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    painel->setText(mensagem);
    const QSize t = kTamanho.boundedTo(tela->size());
    painel->setGeometry(QRect(QPoint((tela->width() - t.width()) / 2, (tela->height() - t.height()) / 2), t));
    painel->raise();
    painel->show();
}

std::function<void(QWidget *, const QString &)> &TFrmMensageemProd::avisador()
{
    static std::function<void(QWidget *, const QString &)> f = &TFrmMensageemProd::AvisaNaTela;
    return f;
}

void TFrmMensageemProd::Avisa(QWidget *tela, const QString &mensagem)
{
    avisador()(tela, mensagem);
}

bool TFrmMensageemProd::RetiraAviso(QWidget *tela)
{
    auto *painel = tela ? tela->findChild<QLabel *>(QStringLiteral("PnAviso"), Qt::FindDirectChildrenOnly) : nullptr;
    if (!painel || !painel->isVisible())
        return false;
    painel->hide();
    return true;
}
