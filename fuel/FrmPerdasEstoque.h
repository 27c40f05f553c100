#pragma once
// The tank shortfalls not yet cleared: what the dispenses took beyond the system stock of their
// tank. F4 clears the one under the cursor once a supervisor released it (it stays recorded);
// Esc or F10 closes.
#include "app/FrmPadrao.h"

#include <functional>

class DataSetModel;
class QPushButton;
class QTableView;
class TDmPosto;

class TFrmPerdasEstoque : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmPerdasEstoque(TDmPosto &dm, QWidget *parent = nullptr);

    QTableView *DBGrid1 = nullptr;
    QPushButton *BtnLiberar = nullptr, *BtnEncerrar = nullptr;
    QAction *ActLiberar = nullptr, *ActEncerrar = nullptr;

    // The supervisor's release: the user's id (above 0), -1 released without one, 0 refused.
    // Unset, the release form.
    std::function<int()> Libera;

    void ActLiberarExecute();

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;

private:
    void atualiza();
    TDmPosto &m_dm;
    DataSetModel *m_modelo = nullptr;
};
