#pragma once
#include <QFrame>

class QPushButton;
class QBoxLayout;

// The seven buttons of a registration form; the host links each to its action of the same
// name. TFrameBotaoHorizontal lays them in a row, TFrameBotaoVertical in a column.
class TFrameBotoes : public QFrame
{
    Q_OBJECT
public:
    QPushButton *BtnIncluir = nullptr;
    QPushButton *BtnExcluir = nullptr;
    QPushButton *BtnConfirmar = nullptr;
    QPushButton *BtnCancelar = nullptr;
    QPushButton *BtnPesquisar = nullptr;
    QPushButton *BtnRelatorio = nullptr;
    QPushButton *BtnEncerrar = nullptr;

protected:
    TFrameBotoes(Qt::Orientation o, const QString &nome, QWidget *parent);
};

class TFrameBotaoHorizontal : public TFrameBotoes
{
    Q_OBJECT
public:
    explicit TFrameBotaoHorizontal(QWidget *parent = nullptr);
};

class TFrameBotaoVertical : public TFrameBotoes
{
    Q_OBJECT
public:
    explicit TFrameBotaoVertical(QWidget *parent = nullptr);
};
