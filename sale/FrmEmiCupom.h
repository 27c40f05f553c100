#pragma once
#include "app/FrmPadrao.h"
#include "data/ClientDataSet.h"
#include "platform/Exception.h"

#include <QString>
#include <QDate>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class RelogioFila;
class TDmNorvikSAT;
class TDmNorvikNFCe;
struct TNFCeTela;
class TPBMVidaLink;

// A CF-e the device refused to cancel by its own rule (not its last sale, or past its time):
// no later try cancels it.
class ECFeNaoCancelavel : public Exception
{
public:
    using Exception::Exception;
};

// The sale screen: the operator types product codes, sees the coupon lines and the running
// totals, and drives the sale by function keys. Opened modally by the main form once the cash
// is open; left with F10 or Esc.
//
// Its methods are split by subject: set-up, keys and the shared helpers in FrmEmiCupom.cpp,
// item entry in FrmEmiCupomItens.cpp. The closing, cancelling, TEF and the other commands come
// with their own files; until a file brings a command, its action runs the hook of the same
// name below, which says that the function is not available yet.
class TFrmEmiCupom : public TFrmPadrao
{
    Q_OBJECT
public:
    explicit TFrmEmiCupom(QWidget *parent = nullptr);
    ~TFrmEmiCupom() override;

    // --- controls ---
    QWidget *Image1 = nullptr;
    QLabel *PnInforma = nullptr, *PnProduto = nullptr;
    QLabel *EdtPreco = nullptr, *EdtQuant = nullptr, *EdtTotalItem = nullptr, *EdtTotalCupom = nullptr;
    QLabel *LbTroco = nullptr, *ImgProduto = nullptr;
    // The consumer identified for the open sale (document and name), empty when none.
    QLabel *LbConsumidor = nullptr;
    QPlainTextEdit *Memo = nullptr, *MemoXML = nullptr;
    QLineEdit *EdtProduto = nullptr;
    QWidget *StatusBar1 = nullptr;
    QLabel *Panels[6] = {};
    // The ten clickable key labels, F2 to F11 (LbDav is F8).
    QLabel *LbF2 = nullptr, *LbF3 = nullptr, *LbF4 = nullptr, *LbF5 = nullptr, *LbF6 = nullptr, *LbF7 = nullptr,
           *LbDav = nullptr, *LbF9 = nullptr, *LbF10 = nullptr, *LbF11 = nullptr;
    QMenu *PopupMenu1 = nullptr, *OpcoesNFCe1 = nullptr;

    // --- actions (ActionList1) ---
    QAction *ActIncluirCupom = nullptr, *ActConsultaProd = nullptr, *ActFechamentoCupom = nullptr,
            *ActCancelarCupom = nullptr, *ActCancelarItem = nullptr, *ActAcionarGaveta = nullptr,
            *ActImprimirDAV = nullptr, *ActTEFAdm = nullptr, *ActEncerrar = nullptr, *ActLePesoBalanca = nullptr,
            *ActFecharMesa = nullptr, *ActAbastecimento = nullptr, *ActMenuFiscal = nullptr,
            *ActEmitirCupomVidaLink = nullptr, *ActIncluirItem = nullptr, *ActPrevenda = nullptr,
            *ActVendaTEF = nullptr;
    // --- entries of the popup menu without an action of the list ---
    QAction *ConsultarPreco1 = nullptr, *AtivarDescontoAcrescimonoItem1 = nullptr, *EmitirNotaManual1 = nullptr,
            *RecargaPrePago1 = nullptr, *StatusServico1 = nullptr, *InutilizarNumeracao1 = nullptr,
            *GerarPDF1 = nullptr, *ReenviarNFCe1 = nullptr, *ContingenciaNFCe1 = nullptr, *ListaPedidos1 = nullptr,
            *ReenviarCFe1 = nullptr;
    // The menu's entry of ActMenuFiscal: hidden outside mode 0 while the key stays live.
    QAction *MenuFiscal1 = nullptr;

    // --- state of the screen ---
    QString sNotaManual, sNotaEletronica;
    bool sDAV = false, sMesa = false, xAtivaDesconto = false, xFechamento = false;
    double pPesoBalanca = 0;
    double xValDesc = 0, xValAcres = 0;
    bool xPercentual = false;
    bool JaHouveErroFechamento = false;
    // The day the screen was opened, and whether the operator was told that the date changed
    // while the cash of an earlier day stayed open (once per screen).
    QDate DiaAbertura = QDate::currentDate();
    bool AvisouVirada = false;
    // Asked to close the earlier day's cash after this sale: the screen closes after the next
    // recorded sale and its caller offers the closing.
    bool FechaCaixaAoSair = false;
    // The day the open cash of the register was opened (an invalid date when none); the
    // database's by default.
    std::function<QDate()> DataCaixaAberto;

    // The item queue: codigo (text, 30) and automatico (from the fuel-dispense command).
    ClientDataSet CdsListaProd;

    // --- shared helpers ---
    void HabilitaAcoes(bool habilita);
    void AtualizaTotais();
    void AparenciaLivre(bool comImagem = true);   // the idle look
    // The consumer of gClienteCupom on the screen (nothing for an unidentified one).
    void MostraConsumidor();
    bool pedidoAberto() const;
    void esvaziaFila();
    // The order, item and payment datasets open and empty: no sale on the screen.
    void pedidoVazio();
    // Appends one entry to the queue (the entry field and the fuel-dispense command).
    void enfileira(const QString &codigo, bool automatico);

    // --- item entry (FrmEmiCupomItens.cpp) ---
    void EdtProdutoEnter();
    void EdtProdutoExit();
    void TimerItensTimer();
    void ActIncluirItemExecute();
    void ActIncluirCupomExecute();
    void ActLePesoBalancaExecute();
    void ActConsultaProdExecute();
    void AtivarDescontoAcrescimonoItem1Click();
    bool IdentificaCliente();
    void ExibeItemCupom();
    QString RetornaTributacaoItem() const;
    void CarregaPedidoTela(int idPedido);
    void DesconfirmaPagamentos(int idPedido);

    // --- set-up and closing (FrmEmiCupom.cpp) ---
    void FormShow();
    void FormClose();
    void ActEncerrarExecute();

    // --- commands of other files, declared for them ---
    void ActFechamentoCupomExecute();      // F4
    void ActCancelarCupomExecute();        // F5
    void ActCancelarItemExecute();         // F6
    void ActTEFAdmExecute();               // F9
    void ReenviarCFe1Click();              // re-send of this register's unconfirmed orders (mode 2)

    // --- cancelling (FrmEmiCupomCancelamento.cpp) ---
    void CancelaDocumento(bool semPergunta, int idUsuario);
    void CancelaNFCe(int idUsuario);
    void CancelaVendaSAT(int idUsuario);
    // The device's cancel of the issued CF-e of order id and the reversal of its sale, without
    // questions; throws with the reason when either does not happen (ECFeNaoCancelavel when the
    // device will never cancel it).
    void CancelaCFeEmitido(int id, int idUsuario);
    // Leaving the screen with an open order: the release of F5, then the order cancelled as F5
    // cancels it, with the releasing user. False when not released or not cancelled.
    bool CancelaAbertoAoSair();
    // The supervisor's release of a cancel: the releasing user's id, 0 when not released.
    // Unset, the release form is shown.
    std::function<int()> Libera;
    // The CF-e back-end of mode 2 (the SAT cancel); set by whoever creates it. The program's
    // own lives as long as the screen (DmSATProprio).
    TDmNorvikSAT *DmSAT = nullptr;
    std::shared_ptr<TDmNorvikSAT> DmSATProprio;
    // The NFC-e back-end of mode 1 (closing, pending check, cancellation by event), set by
    // whoever creates it; the program's own (with its DANFE printer) lives as long as the screen.
    TDmNorvikNFCe *DmNFCe = nullptr;
    std::shared_ptr<TNFCeTela> NFCeProprio;
    // The file dialog of "Gerar Arquivo PDF" (an NF-e XML; empty when none was chosen).
    static std::function<QString(QWidget *, const QString &pasta)> &escolheXMLNFe();

    // --- TEF (FrmEmiCupomTEF.cpp) ---
    bool ExecutaVendaTEF(int tipoDocumento, int transacao);
    bool ImprimeComprovanteTEF(const QString &meio, const QString &coo, int transacao, double valor);
    // The closing's TEF hooks (gTEFVenda) on this screen; emptied when it goes.
    void LigaTEF();

    // --- pharmacy benefit and prepaid recharge (FrmEmiCupomVidaLink.cpp) ---
    void ActEmitirCupomVidaLinkExecute();  // Ctrl+Alt+V
    void Realizarrecargadeprpago1Click();
    // The PBM confirmation of a recorded sale of an authorisation, with its benefit receipt;
    // true when the order has none.
    bool ConfirmaVidaLink(int idPedido);
    void LigaVidaLink();
    // The register's PBM client, its folders from the settings file.
    TPBMVidaLink &clienteVidaLink();

    // --- other commands (FrmEmiCupomComandos.cpp) ---
    void ActAcionarGavetaExecute();        // F7
    void ActMenuFiscalExecute();           // Ctrl+Alt+M
    void Emitircupomfiscaldenotamanual1Click();   // Ctrl+Alt+E
    void Consultarpreodoproduto1Click();   // Ctrl+P
    void ListadePedidos1Click();           // F1
    void ActAbastecimentoExecute();        // Ctrl+Alt+P (FrmEmiCupomAbastecimento.cpp)
    // The fuel-dispense list, shown modally: the fuel product's id of the dispense it left in
    // gAbastecimento (with its nozzle, pump and tank ids), 0 for none. Set by the program.
    std::function<int()> EscolheAbastecimento;
    // Fills the hooks of the commands built so far (called by the constructor).
    void LigaComandos();
    // The fiscal menu form (mode 0); unset, says it is not available yet.
    std::function<void()> ExibeMenuFiscal;

    // --- restaurant tables (FrmFechaMesa.cpp) and DAV / pre-sale documents (FrmCupomDAVPV.cpp) ---
    void ActFecharMesaExecute();           // Ctrl+Alt+R
    void ActImprimirDAVExecute();          // F8
    // The order's items shown one by one (registered on the fiscal printer in mode 0); false
    // when an item failed there and the coupon was cancelled.
    bool ExibeItensDocumento(bool porEAN, bool regrava);
    // False, with the reason shown, while a sale is open on the screen.
    bool semDocumentoAberto();
    // The coupon message of a pre-sale cancelled on the fiscal printer (each line ends in CR LF).
    QString MensagemCancelamentoPV() const;
    // The coupon's consumer (gClienteCupom) taken from the order itself, for the documents made
    // elsewhere (DAV, pre-sale, pharmacy benefit), which the counter does not identify.
    static void ConsumidorDoPedido(const DataSet &pedido);

    // The hooks the actions of those commands run (see the class comment).
    std::function<void()> OnFechamentoCupom, OnCancelarCupom, OnCancelarItem, OnAcionarGaveta, OnImprimirDAV,
        OnTEFAdm, OnFecharMesa, OnAbastecimento, OnMenuFiscal, OnEmitirCupomVidaLink, OnConsultarPreco,
        OnNotaManual, OnRecargaPrePago, OnStatusServico, OnInutilizarNumeracao, OnGerarPDF, OnReenviarNFCe,
        OnContingenciaNFCe, OnListaPedidos, OnReenviarCFe;

    // Fiscal components, configured at every showing by the fiscal component set-up. Mode 2:
    // adjusts, configures the network and the printing, initialises the SAT when it is not, and
    // answers whether it is initialised. Mode 1: configures the NF-e component. Unset, the SAT
    // reads as not initialised and mode 1 says that no NF-e service is configured.
    std::function<bool()> InicializaSAT;
    std::function<void()> AtualizaConfigVuRi;
    // The pending-contingency warning (mode 1), at the showing and at the closing.
    std::function<void()> VerificaContingenciaPendente;
    // The pending CF-e check of mode 2, at the showing (the closing module runs it and shows its
    // re-send entry ReenviarCFe1).
    std::function<void()> VerificaPendentesSAT;
    // The pending NFC-e check of mode 1: each order sent and not recorded asked for, recorded
    // once when authorised, never sent again from here.
    std::function<void()> VerificaPendentesNFCe;
    // Mode 1, between sales (after each one and on its timer): the contingency documents sent
    // by themselves while the authority answers, and the files of authorised ones written again.
    std::function<void()> EnviaContingenciasNFCe;

    // The product list in selection mode (F3): the chosen id, 0 for none. Comes with the
    // registration forms; unset, F3 says it is not available yet.
    std::function<int()> SelecionaProduto;
    // The scale of the counter (F11): activation, the weight read, the end of the reading.
    struct Balanca
    {
        std::function<bool()> Ativar;
        std::function<double()> CapturarPeso;
        std::function<void()> FinalizaLeitura;
        // Why the last reading gave no weight (unstable, negative, overload, no answer).
        std::function<QString(double peso)> Motivo;
    } balanca;

    // The queue's clock (Qt timers unless a test sets its own before showing the screen).
    void setRelogio(RelogioFila *relogio);
    RelogioFila &relogio() { return *m_relogio; }
    // The idle queue's tick. A queued code and the entry after a registration are taken on the
    // next turn of the event loop: registering never waits for a tick.
    static constexpr int IntervaloFila = 500;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool keyPreview(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void montaTela();
    void criaAcoes();
    void criaMenu();
    QAction *acao(QAction *&a, const char *nome, const QString &caption, const QKeySequence &atalho,
                  const std::function<void()> &corpo);
    QAction *comando(QAction *&a, const char *nome, const QString &caption, const QKeySequence &atalho,
                     std::function<void()> &gancho, const QString &funcao);
    // What a command whose module is not in this build tells the operator.
    static void avisaIndisponivel(const QString &funcao);
    QLabel *rotulo(QLabel *&l, const char *nome, const QString &texto, QAction *a);
    void armaFila(int ms);
    void fechamentoAposGravacao(int idPedido, int quantVinculados);
    // A recorded sale whose card slip did not print: its cards were undone, its document is
    // cancelled and the operator told.
    void cancelaVendaSemComprovante(int idPedido);
    // The sales of this register's open cash closed without their document, told at the opening
    // with the road to finish them.
    void avisaVendasSemDocumento();
    void voltaCaixaLivre();
    void registraEntrada(const QString &codigo, bool automatico);
    void carregaImagem(const QString &codigo);
    std::unique_ptr<RelogioFila> m_relogioProprio;
    RelogioFila *m_relogio = nullptr;
    // An entry is being registered (its dialogs may run the event loop): no second one starts.
    bool m_registrando = false;
};

// The screen's SAT hooks (InicializaSAT, VerificaPendentesSAT) over DmNorvik and DmVuRi: the
// component set up and initialised at each mode-2 opening, and the pending CF-e check.
void InstalaSATNaTelaVenda(TFrmEmiCupom &tela);
// The screen's scale (F11) on the fiscal-device object: activation, weight and end of reading
// with the [BALANCA] settings.
void InstalaBalancaNaTelaVenda(TFrmEmiCupom &tela);
// The PBM confirmation of a recorded sale of an authorisation, with its benefit receipt, as the
// closing sends it (the pending check sends it for a sale it records); true when the order has
// none. A refusal is told and the sale stays recorded.
bool ConfirmaVidaLinkPedido(int idPedido);
// The screen's NFC-e hooks (mode 1) are installed by InstalaNFCeNaTelaVenda (sale/FrmNFCe.h).
// The pending CF-e check of the program's start (mode 2): the SAT set up and initialised, what
// the check records or leaves pending shown. Runs before the pending-TEF resolution.
void VerificaPendentesSATInicio();
