#pragma once
#include <QFrame>

class QPushButton;

// Confirm / cancel pair; the host form binds the clicks.
class TFrameConfirmaCancela : public QFrame
{
    Q_OBJECT
public:
    explicit TFrameConfirmaCancela(QWidget *parent = nullptr);
    QPushButton *BtnConfirmar = nullptr;
    QPushButton *BtnCancelar = nullptr;
};
