#pragma once
#include "app/FrmPadrao.h"

class QLabel;
class QLineEdit;

// Supervisor release before a supervised operation (the cash closing).
class TFrmLiberacao : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmLiberacao(QWidget *parent = nullptr);

    // Wrong passwords or unknown users allowed before the release ends refused.
    static constexpr int MaxTentativas = 3;

    bool sOk = false;
    int sIDUsuario = 0;
    int sTentativas = 0;

    QLabel *Image1 = nullptr;
    QLineEdit *EdtUsuario = nullptr;
    QLineEdit *EdtSenha = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;
    void reject() override;

private:
    void EdtSenhaEnter();
    void falhou(QLineEdit *foco);
};
