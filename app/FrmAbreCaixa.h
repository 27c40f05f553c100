#pragma once
#include "app/FrmPadrao.h"

class QComboBox;
class QLabel;
class QLineEdit;
class TFrameConfirmaCancela;

// Cash opening: the employee responsible and the opening float. The form only collects them;
// the main form's command records the opening and its float together once both are known.
class TFrmAbreCaixa : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmAbreCaixa(QWidget *parent = nullptr);

    // Employees offered in the list: id and name.
    void carregaFuncionarios(const QList<QPair<int, QString>> &funcionarios);

    QLabel *LbFuncionario = nullptr;
    QComboBox *ComboFuncionario = nullptr;
    QLabel *LbValor = nullptr;
    QLineEdit *DbValor = nullptr;
    TFrameConfirmaCancela *FrameConfirmaCancela1 = nullptr;
    QAction *ActMenuFiscal = nullptr;

    // Results: confirmed, the float confirmed (0 otherwise) and the chosen employee.
    bool sConfirmado = false;
    double sValor = 0;
    int sIDFunc = 0;

protected:
    bool keyPreview(QKeyEvent *e) override;
    void showEvent(QShowEvent *event) override;

private:
    void BtnConfirmarClick();
    void BtnCancelarClick();
};
