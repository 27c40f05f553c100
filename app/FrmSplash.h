#pragma once
#include "app/FrmPadrao.h"

class QLabel;

// Borderless start-up picture; the maximised main form covers it later.
class TFrmSplash : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmSplash(QWidget *parent = nullptr);
    QLabel *Image1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
