/*
 * Builds a fixed-size borderless picture window: the constructor prepares one label with bold
 * fallback text, and each show looks for an image beside the program to put in its place.
 */
#include "app/FrmSplash.h"

#include "platform/Paths.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>

TFrmSplash::TFrmSplash(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmSplash"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Controle Comercial"));
    setFixedSize(546, 213);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 546, 213);
    Image1->setScaledContents(true);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setText(QStringLiteral("Palmetra 16"));
    QFont f = Image1->font();
    f.setPointSize(28);
    f.setBold(true);
    Image1->setFont(f);
}

void TFrmSplash::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    const QString arq = Paths::besideProgram(QStringLiteral("imagens\\ZunoloJPG.jpg"));
    // A label shows either text or a pixmap, so a loaded picture replaces the text; a missing or
    // unreadable file leaves it.
    if (QFile::exists(arq)) {
        QPixmap p(arq);
        if (!p.isNull())
            Image1->setPixmap(p);
    }
}
