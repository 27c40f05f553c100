#pragma once
#include "app/FrmCadPadrao.h"

#include <functional>

class DataSetModel;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QWidget;
class VinculoCampos;

// The product registration form: one product of DmProdutos.CdsProdutos with its codes, unit,
// group, taxes, prices and price calculator, flags, colour and size, picture, per-state tax rows
// and commission ranges; its composition, suppliers, groups, colours and sizes through the
// auxiliary forms; and the two stock commands.
class TFrmCadProdutos : public TFrmCadPadrao
{
    Q_OBJECT
public:
    explicit TFrmCadProdutos(QWidget *parent = nullptr);
    ~TFrmCadProdutos() override;

    // In: the product to edit, 0 for a new one. Out: the product shown when the form closed.
    int sIDProduto = 0;

    // The online check of a code picked in the NCM search (the program sets it); unset, only
    // the local NCM table is looked at. Raises with the lookup's message when it cannot answer.
    static std::function<bool(const QString &codigo)> &validaNCM();

    QTabWidget *PageControl1 = nullptr;
    QLineEdit *EdtDUN14 = nullptr, *EdtEstoque = nullptr, *EdtMetragem = nullptr;
    QComboBox *CbxUnidade = nullptr, *CbxGrupo = nullptr, *CbxSubGrupo = nullptr, *CbxCest = nullptr,
              *CbxCstPis = nullptr, *CbxCstCofins = nullptr, *CbxCor = nullptr, *CbxTamanho = nullptr,
              *CbxCFOP = nullptr, *CbxCST = nullptr, *CbxCSOSN = nullptr;
    QButtonGroup *RgTipoProd = nullptr, *RgTributacao = nullptr;
    QPlainTextEdit *MemoFinalidade = nullptr;
    QGroupBox *GbAtivoPermanente = nullptr, *GbComissao = nullptr;
    QTableView *GridComissao = nullptr, *GridAliquotas = nullptr;
    QLabel *ImgProduto = nullptr;
    QPushButton *BtnCalcular = nullptr, *BtnImagem = nullptr, *BtnFornecedores = nullptr, *BtnComposicao = nullptr,
                *BtnGrupo = nullptr, *BtnCor = nullptr, *BtnTamanho = nullptr, *BtnIsentar = nullptr,
                *BtnConfirmar = nullptr, *BtnCancelar = nullptr, *BtnEstoque = nullptr;
    QWidget *PnAliquota = nullptr;
    QComboBox *CbxAliqUF = nullptr;
    QPushButton *BtnConfirmaAliq = nullptr, *BtnCancelaAliq = nullptr;
    QAction *ActFornecedores = nullptr, *ActAcertarEstoque = nullptr, *ActGerarEstoque = nullptr;

    // Base actions of the form.
    void ActIncluirExecute() override;
    void ActExcluirExecute() override;
    void ActConfirmarExecute() override;
    void ActCancelarExecute() override;
    void ActPesquisarExecute() override;

    void EAN13Exit();
    void CODIGO_NCMExit();
    void BtnCalcularClick();
    void BtnIsentarClick();
    void BtnComposicaoClick();
    void BtnFornecedoresClick();
    void BtnGrupoClick();
    void BtnCorClick();
    void BtnTamanhoClick();
    void BtnImagemClick();
    // Ctrl+Alt+G: the stock count; a new product is stored first so that it can take one.
    void AcertaEstoque();
    // The CFOP, CST and CSOSN against their lists and the company's regime; a refusal is told
    // and the focus goes to the box.
    bool tributacaoAceita();
    void InsereAliquota();
    void EditaAliquota();
    void ConfirmaAliquota();
    void CancelaAliquota();
    void ExcluiAliquota();

    // The units of Unid.txt (written with the 15 standard units when missing).
    static QStringList CarregaUnidades();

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
    void atualizaLookups();
    void aposMudanca();
    void carregaImagem();
    bool produtoEmEdicao() const;
    bool gravaProdutoAntes();
    void editaProduto();
    void fechaDados();
    void focaCampo(const char *nome);
    void atualizaRegistro();

    VinculoCampos *m_produto = nullptr, *m_estoque = nullptr, *m_aliquota = nullptr;
    DataSetModel *m_modeloAliquotas = nullptr, *m_modeloComissao = nullptr;
    bool m_aberto = false;
    bool m_saindo = false;
    bool m_recusado = false;   // the last code or NCM check refused the box
};
