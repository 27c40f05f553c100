#pragma once
#include "app/FrmPadrao.h"

class ClientDataSet;
class QAction;

// Base of the registration forms: the standard actions F2..F7 and F10 over the dataset the
// derived form edits (DataWork), and no closing over unsaved edits.
class TFrmCadPadrao : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmCadPadrao(QWidget *parent = nullptr);

    // The dataset of DataWork (the data source); set by the derived form.
    ClientDataSet *DataWork = nullptr;

    QAction *ActIncluir = nullptr, *ActExcluir = nullptr, *ActConfirmar = nullptr, *ActCancelar = nullptr,
            *ActPesquisar = nullptr, *ActRelatorio = nullptr, *ActEncerrar = nullptr;

    // Base handlers; derived forms call them before or after their own steps.
    virtual void ActIncluirExecute();
    virtual void ActExcluirExecute();
    virtual void ActConfirmarExecute();
    virtual void ActCancelarExecute();
    virtual void ActPesquisarExecute() {}
    virtual void ActRelatorioExecute() {}
    virtual void ActEncerrarExecute();

    // Links the seven buttons of a button frame to the actions of the same name.
    void ligaBotoes(QWidget *frame);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool emEdicao() const;
    bool podeFechar();
};
