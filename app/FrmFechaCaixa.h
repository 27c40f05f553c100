/*
 * Declares the cash-closing dialog, whose four doubles are the result the caller reads once it has
 * closed.
 */
#pragma once
#include "app/FrmPadrao.h"

class QLabel;
class QLineEdit;
class TFrameConfirmaCancela;

// Cash closing: the four amounts the operator counts.
class TFrmFechaCaixa : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmFechaCaixa(QWidget *parent = nullptr);

    QLineEdit *DbDinheiro = nullptr;
    QLineEdit *DbCartao = nullptr;
    QLineEdit *DbCheque = nullptr;
    QLineEdit *DbOutros = nullptr;
    TFrameConfirmaCancela *FrameConfirmaCancela1 = nullptr;
    QAction *ActMenuFiscal = nullptr;

    // Zero until a confirm has parsed the four fields; the cancel button sets them back to zero.
    double sDinheiro = 0, sCartao = 0, sCheque = 0, sOutros = 0;

protected:
    bool keyPreview(QKeyEvent *e) override;
    void showEvent(QShowEvent *event) override;

private:
    void BtnConfirmarClick();
    void BtnCancelarClick();
};
