#pragma once
#include "app/FrmCadPadrao.h"
#include "app/FrmPadrao.h"

class DataSetModel;
class QComboBox;
class QTabWidget;
class QTableView;
class TFrameBotaoVertical;
class VinculoCampos;

// The small registration forms around a product: a page with the list, a page with the fields,
// the vertical button frame following the dataset's state.
class TFrmCadAuxiliar : public TFrmCadPadrao
{
    Q_OBJECT
public:
    QTabWidget *PageControl1 = nullptr;
    QTableView *DBGrid1 = nullptr;
    TFrameBotaoVertical *FrameBotoes = nullptr;

protected:
    TFrmCadAuxiliar(const QString &nome, const QString &titulo, const QString &pagLista, const QString &pagCadastro,
                    QWidget *parent);
    ~TFrmCadAuxiliar() override;
    // Binds the grid and the fields to the main dataset (DataWork), once it is open.
    void liga();
    QWidget *paginaCadastro() const { return m_cadastro; }
    QWidget *paginaLista() const { return m_lista; }
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool keyPreview(QKeyEvent *e) override;
    virtual void fechaDados();
    void atualizaBotoes();

    VinculoCampos *m_campos = nullptr;
    DataSetModel *m_modelo = nullptr;

private:
    QWidget *m_lista = nullptr, *m_cadastro = nullptr;
};

// Groups and their subgroups.
class TFrmCadGrupo : public TFrmCadAuxiliar
{
    Q_OBJECT
public:
    explicit TFrmCadGrupo(QWidget *parent = nullptr);
    ~TFrmCadGrupo() override;
    QTableView *GridSubGrupo = nullptr;
    void ActConfirmarExecute() override;
    void gravaSubGrupos();

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;
    void fechaDados() override;

private:
    DataSetModel *m_sub = nullptr;
};

// The components of a composite product.
class TFrmProdComposto : public TFrmCadAuxiliar
{
    Q_OBJECT
public:
    explicit TFrmProdComposto(QWidget *parent = nullptr);
    int sIdProduto = 0;
    QComboBox *CbxComponente = nullptr;
    void ActIncluirExecute() override;
    void ActConfirmarExecute() override;

protected:
    void showEvent(QShowEvent *event) override;
};

// The suppliers of a product.
class TFrmCadProdFornecedor : public TFrmCadAuxiliar
{
    Q_OBJECT
public:
    explicit TFrmCadProdFornecedor(QWidget *parent = nullptr);
    int sIDProduto = 0;
    QComboBox *CbxFornecedor = nullptr;
    void ActIncluirExecute() override;
    void ActConfirmarExecute() override;

protected:
    void showEvent(QShowEvent *event) override;
};

// The products picked for a stock list of the fiscal menu (in memory).
class TFrmSelListaEstoque : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmSelListaEstoque(QWidget *parent = nullptr);
    ~TFrmSelListaEstoque() override;
    QTableView *DBGrid1 = nullptr;
    void IncluirItem();
    void ExcluirItem();

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;

private:
    DataSetModel *m_modelo = nullptr;
};
