/*
 * Builds a strip of seven bold buttons from one table, in a row or a column according to the
 * orientation each subclass passes. The function keys appear only as caption text: no shortcut or
 * click is wired here, so the host form has to connect them.
 */
#include "app/FrameBotoes.h"

#include <QBoxLayout>
#include <QPushButton>

TFrameBotoes::TFrameBotoes(Qt::Orientation o, const QString &nome, QWidget *parent) : QFrame(parent)
{
    setObjectName(nome);
    auto *lay = new QBoxLayout(o == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    struct B {
        QPushButton **campo;
        const char *nome;
        const char *caption;
    };
    const B botoes[] = {
        {&BtnIncluir, "BtnIncluir", "F2 - Incluir"},       {&BtnExcluir, "BtnExcluir", "F3 - Excluir"},
        {&BtnConfirmar, "BtnConfirmar", "F4 - Confirmar"}, {&BtnCancelar, "BtnCancelar", "F5 - Cancelar"},
        {&BtnPesquisar, "BtnPesquisar", "F6 - Pesquisar"}, {&BtnRelatorio, "BtnRelatorio", "F7 - Relatório"},
        {&BtnEncerrar, "BtnEncerrar", "F10 - Encerrar"},
    };
    for (const B &b : botoes) {
        auto *btn = new QPushButton(QString::fromUtf8(b.caption), this);
        // TFrmCadPadrao::ligaBotoes looks buttons up by this name; a renamed button stays unlinked
        // without an error.
        btn->setObjectName(QString::fromLatin1(b.nome));
        QFont f = btn->font();
        f.setBold(true);
        btn->setFont(f);
        btn->setCursor(Qt::PointingHandCursor);
        btn->setAutoDefault(false);
        // A click leaves the keyboard focus in the field being edited, and Tab skips the buttons.
        btn->setFocusPolicy(Qt::NoFocus);
        lay->addWidget(btn);
        *b.campo = btn;
    }
    lay->addStretch(1);
}

TFrameBotaoHorizontal::TFrameBotaoHorizontal(QWidget *parent)
    : TFrameBotoes(Qt::Horizontal, QStringLiteral("FrameBotaoHorizontal1"), parent)
{
}

TFrameBotaoVertical::TFrameBotaoVertical(QWidget *parent)
    : TFrameBotoes(Qt::Vertical, QStringLiteral("FrameBotaoVertical1"), parent)
{
}
