#pragma once
#include "app/FrmPadrao.h"

#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A prepaid phone recharge through the TEF client: area code and number typed twice, the postal
// code, then the recharge, its slip and the confirmation. The recharge is recorded together with
// the confirmation of its transaction, never without it. The dialog stays open for the next one.
class TFrmRecargaPre : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmRecargaPre(QWidget *parent = nullptr);
    ~TFrmRecargaPre() override;

    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr;
    QLineEdit *EdtDDD1 = nullptr, *EdtCelular1 = nullptr, *EdtDDD2 = nullptr, *EdtCelular2 = nullptr, *EdtCEP = nullptr;
    QLabel *PnInforma = nullptr;
    QPushButton *BtnConfirmar = nullptr, *BtnCancelar = nullptr;
    QAction *ActConfirmar = nullptr, *ActCancelar = nullptr;

    void ActConfirmarExecute();

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;

private:
    void aguarda();
    // The recharge recorded, then its transaction confirmed; the row taken back when the
    // confirmation does not go out, the transaction undone when the row cannot be written.
    bool registraEConfirma(const QString &ddd, const QString &celular);
    std::function<void(const QString &)> m_painelAnterior;
};
