#pragma once
#include "app/FrmPadrao.h"
#include "data/SqlQuery.h"
#include "registry/FrmAuxiliaresProduto.h"

class DataSetModel;
class QComboBox;
class QLineEdit;
class QTableView;

// The known addresses of a postal code (DmClientes.CdsEndereco as the caller left it): Enter
// chooses, any other character key closes without a choice.
class TFrmSelEndereco : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmSelEndereco(QWidget *parent = nullptr);
    ~TFrmSelEndereco() override;
    bool sOK = false;
    QTableView *DBGrid1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;

private:
    DataSetModel *m_modelo = nullptr;
};

// The additional contact persons of a contact.
class TFrmContatosADC : public TFrmCadAuxiliar
{
    Q_OBJECT
public:
    explicit TFrmContatosADC(QWidget *parent = nullptr);
    int sIDContato = 0;
    void ActIncluirExecute() override;
    void ActConfirmarExecute() override;

protected:
    void showEvent(QShowEvent *event) override;
};

// The IBGE code of a municipality, found by state and part of the name.
class TFrmMunicipio : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmMunicipio(QWidget *parent = nullptr);
    ~TFrmMunicipio() override;
    QString sCodCidade;
    QString sUF; // the state it opens on (the customer's); empty: the first of the list
    QComboBox *ComboUF = nullptr;
    QLineEdit *EdtCidade = nullptr;
    QTableView *GridCidade = nullptr;
    SqlQuery QryCidade;
    void pesquisa();

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void escolhe();
    DataSetModel *m_modelo = nullptr;
};
