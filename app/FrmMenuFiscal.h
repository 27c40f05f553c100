#pragma once
#include "app/FrmPadrao.h"
#include "sped/filler/Rotinas_EFD.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QLabel;
class TFuncoesPAF;
class TVURiECF;

// The fiscal menu: the fiscal printer's readings and reports, the period's fiscal files (SPED
// EFD or Sintegra), the PAF-ECF files and the counts of files waiting to be sent. Every file goes
// into the fiscal-device helper's folder and is signed with an EAD line.
class TFrmMenuFiscal : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmMenuFiscal(QWidget *parent = nullptr);
    ~TFrmMenuFiscal() override;

    // Range controls.
    QGroupBox *GrpFaixa = nullptr;
    QLineEdit *EdInicio = nullptr, *EdFim = nullptr;
    QDateEdit *Datai = nullptr, *Dataf = nullptr;
    QCheckBox *ChData = nullptr, *ChCOO = nullptr;
    QRadioButton *RdLMFCompleta = nullptr, *RdLMFSimplificada = nullptr;
    QRadioButton *RdEstoqueTotal = nullptr, *RdEstoqueParcial = nullptr;
    QComboBox *CbxMes = nullptr, *CbxAno = nullptr;
    QLineEdit *EdtCNPJCPF = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *PainelStatus = nullptr;
    QProgressBar *ProgressBar1 = nullptr, *ProgressBar2 = nullptr;

    QPushButton *BtnLeituraX = nullptr, *BtnLMF = nullptr, *BtnArqMF = nullptr, *BtnArquivo = nullptr,
                *BtnArq1704 = nullptr, *BtnIdentifica = nullptr, *BtnVendas = nullptr, *BtnTabIndTec = nullptr,
                *BtnParamentros = nullptr, *BtnMovimento = nullptr, *BtnTransfMesa = nullptr,
                *BtnEncerrantes = nullptr, *BtnAbastecPend = nullptr, *BtnEspelho = nullptr,
                *BtnFiscoRedZ = nullptr, *BtnFiscoEst = nullptr, *BtnVendasIdent = nullptr, *BtnEncerrar = nullptr;

    QString NomeArquivo;
    TCdsInventario CdsInventario;
    TCdsUFST CdsUFST;

    // The state the buttons were enabled by: the consult-only state in document mode 0; 1 (no
    // fiscal printer) in the other modes, without touching the consult-only state.
    int estadoMenu() const { return m_estado; }
    // The buttons a state disables.
    static QStringList BotoesDesabilitados(int estado);
    // Disabled in the document modes without a fiscal printer (1 to 3).
    static QStringList BotoesSemImpressora();

    void ChDataClick();
    void ChCOOClick();
    void BtnLeituraXClick();
    void BtnLMFClick();
    void BtnArqMFClick();
    void BtnArquivoClick();
    void BtnArq1704Click();
    void BtnIdentificaClick();
    void BtnVendasClick();
    void BtnTabIndTecClick();
    void BtnParamentrosClick();
    void BtnMovimentoClick();
    void BtnTransfMesaClick();
    void BtnEncerrantesClick();
    void BtnAbastecPendClick();
    void BtnEspelhoClick();
    void BtnFiscoRedZClick();
    void BtnFiscoEstClick();
    void BtnVendasIdentClick();
    // Writes and signs the Sintegra ("S") or SPED EFD ("E") file of the range.
    void GeraVendasPeriodo(const QString &Tipo, const QDate &pDatai, const QDate &pDataf);
    bool confirmaDadosSPED();

    // The fuel station's reports and the stock-list form live above this folder; the program
    // sets them. Unset: the command says it is not available.
    static std::function<bool()> &emiteControleEncerrantes();
    static std::function<bool()> &abastecimentosPendentes();
    static std::function<void()> &selecionaListaEstoque();
    // The moment file names are built from (the system clock unless set).
    static std::function<QDateTime()> &relogio();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void HabilitaBotoes(int estado);
    TFuncoesPAF &paf();
    TVURiECF *ecf();
    // The printer's state is one of the allowed ones; otherwise the warning and a silent stop.
    void exigeEstado(bool bloqueadaPermitida);
    QString pasta();
    QString serialECF();
    // Shows the wait panel; the returned function closes it (also called by the destructor).
    std::function<void()> painel(const QString &texto);
    // The MF and MFD downloads: one clock reading names the file and its text companion.
    void geraArquivoMemoria(const QString &tipo, const std::function<bool(const QString &)> &gera);
    void assina(const QString &arquivo);
    bool m_mostrado = false;
    int m_estado = 0;
};
