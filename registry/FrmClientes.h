#pragma once
#include "app/FrmConsPadrao.h"

// The customer list: finds contacts, returns the chosen one in selection mode and opens the
// customer form for a new or an existing customer.
class TFrmClientes : public TFrmConsPadrao
{
    Q_OBJECT
public:
    explicit TFrmClientes(QWidget *parent = nullptr);

    bool sApenasConsulta = false;
    int sCodCli = 0;

    void ActLocalizarExecute() override;
    void ActNovoExecute() override;
    void ActAlterarExecute() override;
    void ActExcluirExecute() override;
    void ActImprimirExecute() override;
    void escolhe();

    // The list in selection mode, as the consumer identification opens it: the chosen
    // customer's id, 0 for none.
    static int Seleciona(QWidget *parent = nullptr);

protected:
    bool keyPreview(QKeyEvent *e) override;

private:
    void abreCadastro(int id);
};
