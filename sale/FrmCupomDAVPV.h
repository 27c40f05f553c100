#pragma once
#include "app/FrmPadrao.h"

#include <QString>
#include <functional>

class DataSetModel;
class QPushButton;
class QTableView;
class QTimer;

// The DAV and pre-sale documents still without a document: one is chosen for the sale (Enter),
// a pre-sale cancelled, order files imported from a chosen file or, on an automatic
// installation, from the folder txt beside the program, polled every second.
class TFrmCupomDAVPV : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmCupomDAVPV(QWidget *parent = nullptr);

    QTableView *DBGrid1 = nullptr;
    DataSetModel *DataDavPV = nullptr;
    QPushButton *BtnImprimir = nullptr, *BtnCancelar = nullptr, *BtnEncerrar = nullptr, *BtnAtualizar = nullptr,
                *BtnImpTXTDav = nullptr;
    QAction *ActImprimir = nullptr, *ActCancelar = nullptr, *ActEncerrar = nullptr, *ActAtualizar = nullptr,
            *ActImportarTXT = nullptr, *ActMenuFiscal = nullptr;
    QTimer *Timer1 = nullptr;

    // The chosen or imported order (0 for none) and whether it is a pre-sale to cancel.
    int sIDPedido = 0;
    bool sCancelado = false;

    void ActImprimirExecute();
    void ActCancelarExecute();
    void ActAtualizarExecute();
    void ActImportarTXTExecute();
    void Timer1Timer();

    // The folder of the automatic import.
    static QString pastaTXT();
    // The file dialog of the import (a file path, empty when none was chosen).
    static std::function<QString(QWidget *, const QString &pasta)> &escolheArquivo();
    // A file that failed is kept beside the others under this name, out of the poll.
    static QString nomeRejeitado(const QString &arquivo);
    // One order file imported, by F8's button and by the poll alike: True when an order came of
    // it; a file refused at one of its lines is kept under nomeRejeitado.
    static bool importa(const QString &arquivo);

protected:
    void showEvent(QShowEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;

private:
    void armaTimer();
    bool comLinhas() const;
    void pedidosVazios();
};
