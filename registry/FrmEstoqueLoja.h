/*
 * Declares a stock list for one product; the opener sets sIDProduto before showing it, because
 * showEvent passes that id to QryEstoque.
 */
#pragma once
#include "app/FrmPadrao.h"
#include "data/ClientDataSet.h"

class DataSetModel;
class QTableView;

// The stock of one product in every company.
class TFrmEstoqueLoja : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmEstoqueLoja(QWidget *parent = nullptr);
    ~TFrmEstoqueLoja() override;
    int sIDProduto = 0;
    QTableView *DBGrid1 = nullptr;
    SqlQuery QryEstoque;

protected:
    void showEvent(QShowEvent *event) override;

private:
    DataSetModel *m_modelo = nullptr;
};
