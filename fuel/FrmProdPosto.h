#pragma once
// The fuel of a dispense typed by hand, picked by its nozzle: Enter takes the row (refused for
// an active nozzle without a pending discontinuity), Esc leaves with nothing.
#include "app/FrmPadrao.h"
#include "data/SqlQuery.h"

class DataSetModel;
class QTableView;
class TDmPosto;

class TFrmProdPosto : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmProdPosto(TDmPosto &dm, QWidget *parent = nullptr);

    QTableView *DBGrid1 = nullptr;
    SqlQuery CdsGeral;
    int sIDProd = 0;   // 0: nothing chosen

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;

private:
    void escolhe();
    TDmPosto &m_dm;
    DataSetModel *m_modelo = nullptr;
};
