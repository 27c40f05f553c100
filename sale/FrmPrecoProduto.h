#pragma once
#include "app/FrmPadrao.h"

class QAction;
class QLineEdit;

// The price query of the sale screen: description and price of a product by id (up to six
// characters) or by EAN-13 (longer codes, zero-padded to 13), without selling it.
class TFrmPrecoProduto : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmPrecoProduto(QWidget *parent = nullptr);

    QLineEdit *EdtCodigo = nullptr, *EdtDescricao = nullptr, *EdtPreco = nullptr;
    QAction *ActMenuFiscal = nullptr;

    void EdtCodigoExit();

protected:
    bool keyPreview(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
