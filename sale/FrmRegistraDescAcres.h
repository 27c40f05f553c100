#pragma once
#include "app/FrmPadrao.h"

class QAction;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The discount or surcharge of the next item, armed on the sale screen (Ctrl+Alt+D). The
// limits against the item's value are the item insertion's.
class TFrmRegistraDescAcres : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmRegistraDescAcres(QWidget *parent = nullptr);

    double xValDesc = 0;
    double xValAcres = 0;
    bool xPercentual = false;

    // " Aplicar ": 0 "Acrescimo", 1 "Desconto"; " Tipo ": 0 "Real", 1 "Percentual".
    QGroupBox *RadioAplicar = nullptr, *RadioTipo = nullptr, *GrpValor = nullptr;
    QRadioButton *RadioAplicar0 = nullptr, *RadioAplicar1 = nullptr, *RadioTipo0 = nullptr, *RadioTipo1 = nullptr;
    QLineEdit *EdtValor = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;
    QAction *ActMenuFiscal = nullptr;

    void BitBtn1Click();   // Confirmar
    void BitBtn2Click();   // Cancelar

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void RadioTipoClick();
    void EdtValorExit();
};
