#pragma once
#include <QMainWindow>

class QAction;
class QLabel;
class QStatusBar;
class QTimer;
class QToolButton;
class QFrame;

// The main window: button panel, "Menu Sat", status bar and the one-shot start timer that
// loads the company, logs the operator in and opens the sale screen.
class TFrmPrincipalSat : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFrmPrincipalSat(QWidget *parent = nullptr);
    ~TFrmPrincipalSat() override;

    QLabel *ImgLogoMarca = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *Panels[5] = {};
    QFrame *Panel1 = nullptr;
    QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton3 = nullptr,
                *SpeedButton4 = nullptr, *SpeedButton5 = nullptr, *SpeedButton9 = nullptr,
                *SpeedButton10 = nullptr;
    QAction *ActCupomFiscal = nullptr, *ActEncerrar = nullptr, *ActSangria = nullptr, *ActSuprimento = nullptr,
            *ActAbreCaixa = nullptr, *ActFechaCaixa = nullptr, *ActSobre = nullptr, *ActMenuFiscal = nullptr;
    QTimer *Timer1 = nullptr;
    // Keeps the date panel on the clock's day across midnight.
    QTimer *TimerData = nullptr;
    void AtualizaData();
    // ID_PERFIL of the user logged in (kept while the operator stays logged in).
    int sIDPerfil = 0;

    // Commands (also reached by the buttons, menu items and actions).
    void ActAbreCaixaExecute();
    void ActFechaCaixaExecute();
    void btSuprimentoClick();
    void btSangriaClick();
    void btVendasClick();
    // After a sale screen left for it: the cash of an earlier day closed (release, counted
    // amounts, report) and today's offered.
    void FechaCaixaDeOutroDia();
    void SobreClick();
    void ActMenuFiscalExecute();   // Ctrl+Alt+M
    void EncerrarClick();
    void Timer1Timer();

    // Status panel i's text.
    QString painel(int i) const;

    // What opens the sale screen; until the sale screen exists it shows that it is not there.
    // Tests replace it to see that the sale screen would open.
    static std::function<void()> &abreTelaVenda();
    // The pending CF-e check of the start timer, before the pending-TEF resolution; the program
    // sets it (the SAT lives above this folder). Unset: nothing is checked.
    static std::function<void()> &verificaPendentesSAT();
    // The registration forms (product list, customer list) and the NCM table import of the
    // start, which live above this folder; the program sets them. Unset: not available / nothing.
    static std::function<void()> &abreProdutos();
    static std::function<void()> &abreClientes();
    static std::function<void()> &importaTabelaNCM();
    // The menu's IBPT import: a new table at any time, updating the codes already there.
    static std::function<void()> &importaArquivoIBPT();
    QAction *ActProdutos = nullptr, *ActClientes = nullptr, *ActImportaIBPT = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void FormCreate();
    void FormShow();
    void montaTela();
    bool m_mostrado = false;
};
