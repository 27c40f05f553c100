#pragma once
#include "app/FrmPadrao.h"
#include "data/SqlQuery.h"

class DataSetModel;
class QLineEdit;
class QTableView;

// The NCM search: the codes whose description contains the typed text; Enter or a double click
// returns the row's code and exception, Esc returns nothing.
class TFrmTabNCM : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmTabNCM(QWidget *parent = nullptr);
    ~TFrmTabNCM() override;

    QString sCodigo;
    int sExcecao = 0;

    QLineEdit *EdtDescricao = nullptr;
    QTableView *DBGrid1 = nullptr;
    SqlQuery QryNCM;

    void pesquisa();

protected:
    bool keyPreview(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void escolhe();
    DataSetModel *m_modelo = nullptr;
};
