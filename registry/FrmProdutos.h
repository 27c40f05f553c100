#pragma once
#include "app/FrmConsPadrao.h"

class QCheckBox;
class QPushButton;

// The product list: finds products and returns the chosen one (selection mode) or opens the
// product maintenance (new, change, delete, print, stock per company, cloning).
class TFrmProdutos : public TFrmConsPadrao
{
    Q_OBJECT
public:
    explicit TFrmProdutos(QWidget *parent = nullptr);

    bool sApenasConsulta = false;
    bool sPermitirCombustivel = true;
    int sIDProd = 0;
    int xIDCor = 0, xIDTamanho = 0;
    QString xNomeCor, xTamanho;

    QPushButton *SbEstoque = nullptr, *SbClonar = nullptr;
    // Maintenance only: the deactivated products, listed to be reactivated.
    QCheckBox *ChkInativos = nullptr;
    QPushButton *SbReativar = nullptr;

    void ActLocalizarExecute() override;
    void ActNovoExecute() override;
    void ActAlterarExecute() override;
    void ActExcluirExecute() override;
    void ActImprimirExecute() override;
    void SbEstoqueClick();
    void SbClonarClick();
    void SbReativarClick();
    void escolhe();

    // The list in selection mode, as the sale screen and the other forms open it: the chosen
    // product's id, 0 for none.
    static int Seleciona(bool permitirCombustivel, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;

private:
    int idAtual() const;
    void abreCadastro(int id);
};
