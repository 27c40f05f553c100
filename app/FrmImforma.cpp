/*
 * Builds a fixed information dialog entirely in its constructor: an image label, a framed panel
 * with one label per text line, and a closing button.
 */
#include "app/FrmImforma.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFrmImforma::TFrmImforma(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmImforma"));
    setWindowTitle(QStringLiteral("Palmetra 16 Verdance"));
    auto *lay = new QVBoxLayout(this);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    lay->addWidget(Image1);

    auto *painel = new QFrame(this);
    painel->setObjectName(QStringLiteral("Panel1"));
    painel->setFrameShape(QFrame::StyledPanel);
    auto *pl = new QVBoxLayout(painel);
    const char *linhas[] = {
        "Palmetra 16 - Emissor de Documento Fiscal",
        "Suporte: suporte@palmetra.com.br",
        "Telefone: (11) 4000-0000",
        "Responsável técnico: equipe Palmetra",
    };
    int n = 1;
    // Adding a line to the array is enough to show it. The names count from 1, so the four lines
    // become Label1 to Label4; fromUtf8 keeps the accented letters.
    for (const char *l : linhas) {
        auto *lb = new QLabel(QString::fromUtf8(l), painel);
        lb->setObjectName(QStringLiteral("Label%1").arg(n++));
        pl->addWidget(lb);
    }
    lay->addWidget(painel);

    BitBtn1 = new QPushButton(QStringLiteral("&Fechar"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Wired straight to QDialog::close, so no handler is needed here.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);
    lay->addWidget(BitBtn1, 0, Qt::AlignRight);
}
