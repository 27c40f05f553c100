/*
 * Declares a form whose opener sets sIDCliente before showing it; showEvent loads that contact,
 * and the leave checks and actions work on it until the form closes.
 */
#pragma once
#include "app/FrmCadPadrao.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class VinculoCampos;

// The customer form: one contact of DmClientes.CdsContatos with its address, delivery address
// and other data; the known-address picker, the internet address search, the municipality
// search and the additional contacts.
class TFrmCadastroCliente : public TFrmCadPadrao
{
    Q_OBJECT
public:
    explicit TFrmCadastroCliente(QWidget *parent = nullptr);
    ~TFrmCadastroCliente() override;

    // 0 asks for a new customer. A successful confirm leaves the stored ID here, and a deletion
    // sets it back to 0.
    int sIDCliente = 0;

    QTabWidget *Pagina = nullptr;
    QComboBox *ComboUF = nullptr;
    QCheckBox *ChAtivo = nullptr;
    QButtonGroup *RadioTipo = nullptr;
    QPlainTextEdit *DbObservacoes = nullptr;
    QPushButton *BtnEndereco = nullptr, *BtnContatos = nullptr;
    QAction *ActContatos = nullptr, *ActBuscaEndereco = nullptr;

    void ActExcluirExecute() override;
    void ActConfirmarExecute() override;
    void ActCancelarExecute() override;
    void ActPesquisarExecute() override;
    void CepExit(bool entrega);
    void CNPJExit();
    void CodCidadeExit();
    void BuscaEndereco();
    void ContatosAdicionais();

    QLineEdit *campo(const char *nome) const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool keyPreview(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void montaTela();
    void abre();
    void fechaDados();
    bool editando() const;
    void foca(const char *nome);

    // Owned by the form: created in abre, deleted in fechaDados or the destructor, and null
    // outside that span.
    VinculoCampos *m_campos = nullptr;
    bool m_aberto = false;
    // True while a leave check runs, so the focus changes it causes start no other check.
    bool m_saindo = false;
};
