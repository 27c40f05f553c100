/*
 * Declares a dialog that shows fixed text and a closing button.
 */
#pragma once
#include "app/FrmPadrao.h"

class QLabel;
class QPushButton;

// The about box.
class TFrmImforma : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmImforma(QWidget *parent = nullptr);
    QLabel *Image1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
};
