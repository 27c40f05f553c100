#pragma once
#include "app/FrmPadrao.h"

#include <functional>

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;

// Who the consumer of the sale is: starts from the default customer, lets the operator type
// the consumer's data or pick a registered customer, and on confirmation writes gClienteCupom.
class TFrmIdenticaCliente : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmIdenticaCliente(QWidget *parent = nullptr);

    bool sOK = false;

    QLineEdit *EdtCliente = nullptr, *EdtEndereco = nullptr, *EdtNumero = nullptr, *EdtComplemento = nullptr,
              *EdtBairro = nullptr, *EdtCidade = nullptr, *EdtCep = nullptr, *EdtCPF = nullptr,
              *EdtIdentidade = nullptr, *EdtPlaca = nullptr, *EdtOdometro = nullptr;
    QComboBox *ComboUF = nullptr;
    QPushButton *BtnPesquisar = nullptr, *BtnConfirmar = nullptr, *BtnCancelar = nullptr;
    QAction *ActConfirmar = nullptr, *ActCancelar = nullptr, *ActLocalizar = nullptr, *ActMenuFiscal = nullptr;

    void ActConfirmarExecute();   // F2
    void ActCancelarExecute();    // F3
    void ActLocalizarExecute();   // F4

    // The customer list in selection mode: the chosen customer's id, 0 for none. It comes with
    // the registration forms; until then the lookup says it is not available.
    static std::function<int()> &selecionaCliente();

    // Whether a document (CPF or CNPJ, any punctuation) passes: empty, 11 digits with the CPF
    // check or 14 with the CNPJ check.
    static bool documentoValido(const QString &texto);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;
    bool keyPreview(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void PreencheDadosPadrao();
    void EdtCPFExit();
    void copiaParaRegistro();
    void selecionaUF(const QString &uf);
    int IDCLiente = 0;
};
