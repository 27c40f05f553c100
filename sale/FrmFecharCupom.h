#pragma once
#include "app/FrmPadrao.h"
#include "data/DataSet.h"

class ClientDataSet;
class DataSetModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

// The closing form of a sale: the order's values, its payment term, one discount or one
// surcharge before the first payment, the payments by function key, their removal and the
// confirmation. It works on the open order of the main data module (CdsPedidos, its payments
// CdsPedidoFP and the payment forms CdsFormaPag): the caller positions CdsPedidos on the order,
// shows the form modally, then reads sOK and sTroco.
//
// sOK true: the order row holds the committed VALOR, DESCONTO, ACRESCIMO, VALOR_TOTAL,
// VALOR_TROCO and ID_FORMAPAG, and every payment row is committed. sOK false: the order's
// uncommitted edits are discarded; payments added meanwhile stay committed.
class TFrmFecharCupom : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmFecharCupom(QWidget *parent = nullptr);
    ~TFrmFecharCupom() override;

    bool sOK = false;
    double sTroco = 0;

    // TATALPAGO (paid) and RESTANTE (remaining), one record.
    DataSet CdsTotalPago;

    QLabel *ImgFundo = nullptr;
    QComboBox *ComboFormaPag = nullptr;
    QPushButton *BitBtn3 = nullptr, *BitBtn4 = nullptr, *BitBtn5 = nullptr, *BitBtn6 = nullptr, *BitBtn7 = nullptr,
                *BitBtn8 = nullptr, *BitBtn9 = nullptr;
    QPushButton *BitBtn1 = nullptr;   // F10 - Confirmar
    QPushButton *BitBtn2 = nullptr;   // F11 - Cancelar
    QTableView *DBGrid1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QLineEdit *DbValorProd = nullptr, *DbDesc = nullptr, *DbAcres = nullptr, *DbTotal = nullptr,
              *DbValorPago = nullptr, *DbRestante = nullptr, *DbTroco = nullptr;

    QAction *ActDinheiro = nullptr, *ActCheque = nullptr, *ActCartao = nullptr, *ActPromissoria = nullptr,
            *ActCarnet = nullptr, *ActBoleto = nullptr, *ActOutras = nullptr;
    QAction *ActConfirmar = nullptr, *ActCancelar = nullptr, *ActIncluir = nullptr;
    QAction *Excluirformadepagamento1 = nullptr;
    QAction *ActPagamentos = nullptr;   // F8: the payments grid
    QLabel *LbAjudaPagamentos = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool keyPreview(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int r) override;
    void reject() override;

private:
    void FormShow();
    void DbDescExit();
    void DbAcresExit();
    void pagamento(int kind);
    void ActIncluirExecute();
    void ActConfirmarExecute();
    void ActCancelarExecute();
    void ExcluirFormaPagamento();
    void ComboFormaPagChange(int index);

    // Helpers over the order and its payments.
    ClientDataSet &pedido() const;
    ClientDataSet &pagamentos() const;
    ClientDataSet &formas() const;
    int idPedido() const;
    double trunca(double v) const;
    QString mascara() const;
    void editaPedido();
    void atualizaTotalPago(bool truncado);
    void recalculaTroco();
    void aplicaEdicaoPendente();
    void habilitaDescAcres();
    void mostraValores();
    void carregaFormas();
    void posicionaFormaPedido();
    void gravaPedido();

    int sFormaPag = 0;
    QString sVincular = QStringLiteral("N");
    double sValorPago = 0;
    DataSetModel *DataPagamento = nullptr;
    bool m_carregandoFormas = false;
};

// The closing form being shown (the value dialog reads its remaining value); null otherwise.
extern TFrmFecharCupom *FrmFecharCupom;
