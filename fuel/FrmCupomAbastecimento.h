#pragma once
// The fuel-dispense screen: the open dispenses, kept up to date by the poll cycles while it is
// open; F4 hands the chosen one to the sale (gAbastecimento), F2 sends it to calibration, F5
// refreshes, F6 lists the tank shortfalls a supervisor clears, "Ativar Conexão" stops and
// restarts polling and, during a general communication loss, a dispense can be typed by hand.
// Messages of the poll cycles show on its notice panel.
#include "app/FrmPadrao.h"
#include "fuel/CiclosPosto.h"
#include "fuel/DmPosto.h"

#include <functional>

class DataSetModel;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

class TFrmCupomAbastecimento : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmCupomAbastecimento(QWidget *parent = nullptr);
    ~TFrmCupomAbastecimento() override;

    TDmPosto DmPosto;
    TCiclosPosto Ciclos;

    QTableView *DBGrid1 = nullptr;
    QLabel *PnInforma = nullptr, *PnAvisos = nullptr;
    QPushButton *BtnAfericao = nullptr, *BtnEncerrar = nullptr, *BtnEmitirCupom = nullptr, *BtnAtualizar = nullptr,
                *BtnConexao = nullptr, *BtnSemComunicacao = nullptr, *BtnPerdas = nullptr;
    QAction *ActAfericao = nullptr, *ActEncerrar = nullptr, *ActEmitirCupom = nullptr, *ActAtualizar = nullptr,
            *ActMenuFiscal = nullptr, *ActPerdas = nullptr;
    QTimer *Timer1 = nullptr;
    bool sPerdeConexao = true;

    // --- hooks ---
    // The fiscal menu (Ctrl+Alt+M); unset, nothing opens.
    std::function<void()> ExibeMenuFiscal;
    // The calibration report on the fiscal printer; unset (no printer), nothing is printed.
    std::function<bool(int codigo, const QString &bico, const QString &combustivel, double litros, double ei,
                       double ef)>
        RelatorioAfericao;
    // The fuel of a dispense typed by hand (the nozzle list); unset, TFrmProdPosto.
    std::function<int()> EscolheProduto;
    // The supervisor's release of the stock-loss list (F6); unset, the release form.
    std::function<int()> LiberaPerda;

    void AtivaConexaoConcentrador();
    void ActEmitirCupomExecute();
    void ActAfericaoExecute();
    void ActAtualizarExecute();
    // F6: the tank shortfalls not yet cleared, which a supervisor clears.
    void ActPerdasExecute();
    void GeraAbastecimentoSemComunicacao();
    void ActMenuFiscalExecute();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;
    bool keyPreview(QKeyEvent *e) override;

private:
    bool linhaAtual(int &id, QString &bico);
    // The refusals shared by selling and calibrating; empty when the nozzle may be used.
    QString recusaBico(const QString &bico, bool afericao);
    void atualizaLista();
    void avisaPerdasPendentes();
    bool m_mostrado = false, m_semConfig = false;
    DataSetModel *m_modelo = nullptr;
};

// Shows the screen modally (prepara sets its hooks first). When a dispense was chosen it is
// left in gAbastecimento with its nozzle, pump and tank ids, and the fuel product's id is
// returned; 0 otherwise.
int EscolheAbastecimento(QWidget *parent, const std::function<void(TFrmCupomAbastecimento &)> &prepara = {});
