#pragma once
#include "app/FrmPadrao.h"

#include <QByteArray>
#include <functional>

class DataSetModel;
class QPushButton;
class QTableView;

// The restaurant's open tables: a table's conference printed (F2), a table closed into an order
// (F4) that the sale screen then loads as its sale, F10 to leave.
class TFrmFechaMesa : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmFechaMesa(QWidget *parent = nullptr);

    QTableView *DBGrid1 = nullptr;
    DataSetModel *DataMesasAbertas = nullptr;
    QPushButton *BtnConfere = nullptr, *BtnFechar = nullptr, *BtnEncerrar = nullptr;
    QAction *ActConferencia = nullptr, *ActFecharMesa = nullptr, *ActEncerrar = nullptr, *ActMenuFiscal = nullptr;

    // The order made from the closed table; 0 when none.
    int sIDPedido = 0;

    void ActConferenciaExecute();
    void ActFecharMesaExecute();

    // The conference slip of modes 1 to 3 (ESC @, the lines, a form feed) and where it goes:
    // a raw job on the spooler's default printer unless replaced.
    static QByteArray ConferenciaMesaNFCe(int pID);
    static std::function<void(const QByteArray &)> &impressoraConferencia();
    // The slip on the system's default printer; on an installation still printing to the
    // simulated printer and without one, into the simulated printer's file.
    static void ImprimeConferencia(const QByteArray &slip);
    static void EmitirConferenciaMesaNFCe(int pID);
    // The conference as a management report of the fiscal printer (mode 0).
    static void EmitirConferenciaMesa(int pID);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool semItens() const;
};
