/*
 * Lays out two bold buttons at the right edge of a frame and leaves their clicks to the host form.
 */
#include "app/FrameConfirmaCancela.h"

#include <QHBoxLayout>
#include <QPushButton>

TFrameConfirmaCancela::TFrameConfirmaCancela(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FrameConfirmaCancela1"));
    auto *lay = new QHBoxLayout(this);
    lay->addStretch(1);
    BtnConfirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    BtnConfirmar->setObjectName(QStringLiteral("BtnConfirmar"));
    BtnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
    for (QPushButton *b : {BtnConfirmar, BtnCancelar}) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        // In a QDialog, push buttons are auto-default, so Enter in another field could press one
        // of them.
        b->setAutoDefault(false);
        lay->addWidget(b);
    }
}
