#pragma once
#include "app/FrmPadrao.h"

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TPBMVidaLink;

// The pharmacy-benefit authorisation: the operator types the number, "Consultar" asks the PBM
// client and lists the authorised medicines, "Confirmar" records the order of the authorisation.
// sIDPedido > 0 afterwards: an unconfirmed order holding those medicines, for the sale screen.
class TFrmAutorizaVidaLink : public TFrmPadrao
{
    Q_OBJECT
public:
    // The register's PBM client unless another is given.
    explicit TFrmAutorizaVidaLink(QWidget *parent = nullptr, TPBMVidaLink *cliente = nullptr);

    int sIDPedido = 0;

    QLineEdit *EdtAutorizacao = nullptr;
    QPushButton *BtnLocalizar = nullptr, *BtnConfirma = nullptr, *BtnCancelar = nullptr;
    QPlainTextEdit *RichEdit1 = nullptr;
    QAction *ActMenuFiscal = nullptr;

    void BtnLocalizarClick();
    void BtnConfirmaClick();
    void BtnCancelarClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;
    void reject() override;

private:
    TPBMVidaLink &m_pbm;
};
