#pragma once
#include "app/FrmPadrao.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The data of a card paid on a POS terminal: brand, operation and transaction number. The
// caller reads sOK, CbxTipoOperacao's index (0 credit, 1 debit), CbxBandeiras' text and
// EdtNSU's text.
class TFrmDadosPOS : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmDadosPOS(QWidget *parent = nullptr);

    bool sOK = false;

    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr;
    QComboBox *CbxBandeiras = nullptr;
    QComboBox *CbxTipoOperacao = nullptr;
    QLineEdit *EdtNSU = nullptr;
    QPushButton *BtnOk = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;
    void reject() override;

private:
    void BtnOkClick();
};
