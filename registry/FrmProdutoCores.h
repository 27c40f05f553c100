#pragma once
#include "app/FrmPadrao.h"

class ClientDataSet;
class DataSetModel;
class QTableView;

// The colour and size lists: one editable grid over the module's list, returning the chosen
// row in selection mode and saving the list in maintenance mode.
class TFrmListaGrade : public TFrmPadrao
{
    Q_OBJECT
public:
    bool sApenasConsulta = false;
    QTableView *DBGrid1 = nullptr;

protected:
    TFrmListaGrade(const QString &nome, const QString &titulo, QWidget *parent);
    ~TFrmListaGrade() override;
    virtual ClientDataSet &lista() = 0;
    virtual void abre() = 0;
    virtual void devolve() = 0;
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;
    void escolhe();
    DataSetModel *m_modelo = nullptr;
};

class TFrmProdutoCores : public TFrmListaGrade
{
    Q_OBJECT
public:
    explicit TFrmProdutoCores(QWidget *parent = nullptr);
    int sIDCor = 0;
    QString sNomeCor;

protected:
    ClientDataSet &lista() override;
    void abre() override;
    void devolve() override;
};

class TFrmProdutoTamanho : public TFrmListaGrade
{
    Q_OBJECT
public:
    explicit TFrmProdutoTamanho(QWidget *parent = nullptr);
    int sIDTamanho = 0;
    QString xTamanho;

protected:
    ClientDataSet &lista() override;
    void abre() override;
    void devolve() override;
};
