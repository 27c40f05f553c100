/*
 * Builds the whole panel hidden in the constructor; mostrar paints it and destruir tears it down.
 * Both test formMensagem first, so after destruir either call does nothing, and the destructor may
 * follow an explicit destruir.
 */
#include "app/Mensagem.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

TFormMensagem::TFormMensagem(const QString &pMensagem, int pLargura, int pAltura, const QColor &pCorFonte,
                             const QColor &pCorPainel)
    : mensagem(pMensagem), corPainel(pCorPainel), corFonte(pCorFonte)
{
    formMensagem = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    formMensagem->setObjectName(QStringLiteral("FormMensagem"));
    formMensagem->setAttribute(Qt::WA_ShowWithoutActivating);
    // A size of 0 becomes 350 by 35 here, so the geometry below reads the members, not the
    // parameters: width 0 gives a label 348 wide.
    setLargura(pLargura);
    setAltura(pAltura);
    formMensagem->setFixedSize(largura, altura);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        formMensagem->move(area.center() - QPoint(largura / 2, altura / 2));
    }

    borda = new QFrame(formMensagem);
    borda->setObjectName(QStringLiteral("borda"));
    borda->setFrameShape(QFrame::Box);
    borda->setGeometry(0, 0, largura, altura);

    display = new QLabel(formMensagem);
    display->setObjectName(QStringLiteral("display"));
    // One pixel in on each side, or the label's filled background would cover the border.
    display->setGeometry(1, 1, largura - 2, altura - 2);
    display->setAlignment(Qt::AlignCenter);
    display->setWordWrap(true);
    display->setText(mensagem);
    display->setAutoFillBackground(true);
    QPalette pal = display->palette();
    pal.setColor(QPalette::Window, corPainel);
    pal.setColor(QPalette::WindowText, corFonte);
    display->setPalette(pal);
    QFont f = display->font();
    f.setBold(true);
    f.setPointSize(14);
    display->setFont(f);
}

TFormMensagem::~TFormMensagem()
{
    destruir();
}

void TFormMensagem::mostrar()
{
    if (!formMensagem)
        return;
    formMensagem->show();
    formMensagem->repaint();
    // Pending paints run now, before the caller's long step; user input stays queued so that no
    // click starts another command.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormMensagem::destruir()
{
    if (!formMensagem)
        return;
    formMensagem->repaint();
    // Deleting the window also frees its children, the border and the label.
    delete formMensagem;
    formMensagem = nullptr;
    borda = nullptr;
    display = nullptr;
}
