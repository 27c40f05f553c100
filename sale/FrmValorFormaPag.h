#pragma once
#include "app/FrmPadrao.h"
#include "data/DataSet.h"

#include <functional>

class QGroupBox;
class QLineEdit;
class TFrameConfirmaCancela;

// The value of one payment of the closing form. It starts from the closing form's remaining
// value, so it is only shown while a closing form exists.
class TFrmValorFormaPag : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmValorFormaPag(QWidget *parent = nullptr);

    bool sOK = false;
    double sValor = 0;
    // Told the value each time the operator changes it (the closing form shows the change
    // while it is typed); a text that is no number reads as 0.
    std::function<void(double)> AoAlterarValor;

    DataSet CdsValor;
    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *DBEdit1 = nullptr;
    TFrameConfirmaCancela *FrameConfirmaCancela1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;
    void reject() override;

private:
    void BtnConfirmarClick();
    void BtnCancelarClick();
    QString mascara() const;
};
