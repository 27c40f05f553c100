/*
 * Keeps at most one wait window, reached through static calls. The first CriaMensAguarde sets the
 * wait cursor and creates the window, later ones change its text, and FechaMensAguarde undoes
 * both. Cursor and window are set and removed together, so Qt's stack of override cursors stays
 * balanced.
 */
#include "app/FrmMensagem.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace {
// QPointer turns null when the form is destroyed elsewhere, so the callers never test a dangling
// pointer.
QPointer<TFrmMensagem> &unica()
{
    static QPointer<TFrmMensagem> form;
    return form;
}
} // namespace

TFrmMensagem::TFrmMensagem(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FrmMensagem"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF3, 0xF3, 0xF3));
    setPalette(pal);

    auto *lay = new QHBoxLayout(this);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    PanelMens = new QLabel(QStringLiteral("Aguarde..."), this);
    PanelMens->setObjectName(QStringLiteral("PanelMens"));
    QFont f = PanelMens->font();
    f.setBold(true);
    PanelMens->setFont(f);
    PanelMens->setAlignment(Qt::AlignCenter);
    lay->addWidget(Image1);
    lay->addWidget(PanelMens, 1);
    resize(360, 90);
}

TFrmMensagem *TFrmMensagem::instancia()
{
    return unica().data();
}

void TFrmMensagem::CriaMensAguarde(const QString &Mens)
{
    if (!unica()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        unica() = new TFrmMensagem();
    }
    TFrmMensagem *f = unica();
    f->PanelMens->setText(Mens);
    f->show();
    // Painted at once because the caller is about to block. The events handled next leave out user
    // input, so no click or key gets in meanwhile.
    f->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFrmMensagem::FechaMensAguarde()
{
    // Without an open window there is no cursor to restore either.
    if (!unica())
        return;
    QApplication::restoreOverrideCursor();
    delete unica().data();
    unica() = nullptr;
}
