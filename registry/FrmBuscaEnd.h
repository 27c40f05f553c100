#pragma once
#include "app/FrmPadrao.h"
#include "data/ClientDataSet.h"

class DataSetModel;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTableView;
class TConsultaCEP;

// The internet address search: by postal code or by street name, through the two postal-code
// services; the chosen (or, by code, the found) address goes back in sCEP ... sUF.
class TFrmBuscaEnd : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmBuscaEnd(QWidget *parent = nullptr);
    ~TFrmBuscaEnd() override;

    QString sCEP, sEndereco, sBairro, sCidade, sUF;
    QString sUsuario, sSenha;

    QButtonGroup *RadioOpcao = nullptr;
    QLabel *LbLocalizar = nullptr;
    QLabel *LbServico = nullptr;   // says so while the service addresses are not set
    QLineEdit *EdLocalizar = nullptr, *EdtUF = nullptr, *EdNumRegistro = nullptr;
    QTableView *DBGrid1 = nullptr;
    ClientDataSet CdsEndereco;

    void Pesquisar();
    // The street service's text, one address per line ("cep - street - district - city - uf").
    void leLogradouros(const QString &texto);

    // The client the form uses (tests point it at a local service).
    static std::function<std::unique_ptr<TConsultaCEP>()> &criaCliente();

protected:
    bool keyPreview(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void escolhe();
    DataSetModel *m_modelo = nullptr;
};
