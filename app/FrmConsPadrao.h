#pragma once
#include "app/FrmPadrao.h"
#include "data/ClientDataSet.h"

class DataSetModel;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTableView;

// Base of the list and query forms: a search panel, the grid over CdsConsulta (whose SQL the
// derived form sets) and the bottom buttons New / Change / Delete / Print / Close.
class TFrmConsPadrao : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmConsPadrao(QWidget *parent = nullptr);
    ~TFrmConsPadrao() override;

    QFrame *PnConsulta = nullptr;
    QComboBox *CbxTipoPesq = nullptr;
    QLineEdit *EdtLocalizar = nullptr;
    QPushButton *SbLocalizar = nullptr;
    QPushButton *SbNovo = nullptr, *SbAlterar = nullptr, *SbExcluir = nullptr, *SbImprimir = nullptr,
                *BitBtn1 = nullptr;
    QTableView *GridDados = nullptr;
    // The query, provider and client dataset of the list in one (the data layer's chain).
    ClientDataSet CdsConsulta;
    DataSetModel *DataConsulta = nullptr;

    QAction *ActLocalizar = nullptr, *ActNovo = nullptr, *ActAlterar = nullptr, *ActExcluir = nullptr,
            *ActImprimir = nullptr, *ActFechar = nullptr;

    // Base handlers: nothing but Fechar; derived forms add their steps.
    virtual void ActLocalizarExecute() {}
    virtual void ActNovoExecute() {}
    virtual void ActAlterarExecute() {}
    virtual void ActExcluirExecute() {}
    virtual void ActImprimirExecute() {}
    virtual void ActFecharExecute() { close(); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};
