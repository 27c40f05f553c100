/*
 * Runs the dialog in which an operator picks an open fuel dispense to sell on a coupon, sends one
 * to calibration, or records one by hand when communication is lost. A timer drives the controller
 * cycle in Ciclos, and each cycle is followed by a fresh read of the list from DmPosto. The chosen
 * dispense leaves through the global gAbastecimento, which the constructor clears, the F4 action
 * fills and EscolheAbastecimento completes with nozzle, pump and tank. Modal work that must not
 * overlap with polling stops the timer and restores its former state afterwards.
 */
#include "fuel/FrmCupomAbastecimento.h"
#include "data/Repeticao.h"

#include "data/DataSetModel.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "fuel/FrmPerdasEstoque.h"
#include "fuel/FrmProdPosto.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString txt(const DataSet &ds, const char *c)
{
    return ds.FieldByName(QLatin1String(c)).AsString().trimmed();
}
// A null field counts as 0.0, so sums and copies into gAbastecimento need no null test of their
// own.
double num(const DataSet &ds, const char *c)
{
    const Field &f = ds.FieldByName(QLatin1String(c));
    return f.IsNull() ? 0.0 : f.AsFloat();
}

// Grey is the one light background and takes black text; green and brown take white.
void corDoPainel(QLabel *l, TCiclosPosto::Cor c)
{
    const char *cor = c == TCiclosPosto::Cor::Verde ? "#008000" : c == TCiclosPosto::Cor::Marrom ? "#800000" : "#c0c0c0";
    const char *texto = c == TCiclosPosto::Cor::Cinza ? "black" : "white";
    l->setStyleSheet(QStringLiteral("background-color: %1; color: %2; padding: 4px;")
                         .arg(QLatin1String(cor), QLatin1String(texto)));
}

} // namespace

// Builds the widgets, routes buttons and double-click through the same actions as the shortcut
// keys, and hooks Ciclos to the panels. Nothing is read from the database here and the timer stays
// stopped; both wait for the first showEvent.
TFrmCupomAbastecimento::TFrmCupomAbastecimento(QWidget *parent) : TFrmPadrao(parent), Ciclos(DmPosto)
{
    setObjectName(QStringLiteral("FrmCupomAbastecimento"));
    setWindowTitle(QStringLiteral("Emitir Cupom Fiscal de Abastecimentos"));
    resize(940, 580);
    auto *lay = new QVBoxLayout(this);
    auto *grupo = new QGroupBox(this);
    auto *lg = new QVBoxLayout(grupo);
    DBGrid1 = new QTableView(grupo);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    lg->addWidget(DBGrid1);
    PnAvisos = new QLabel(grupo);
    PnAvisos->setObjectName(QStringLiteral("PnAvisos"));
    PnAvisos->setStyleSheet(QStringLiteral("color: #800000; font-weight: bold;"));
    PnAvisos->setWordWrap(true);
    lg->addWidget(PnAvisos);
    PnInforma = new QLabel(QStringLiteral("Sem Conexão"), grupo);
    PnInforma->setObjectName(QStringLiteral("PnInforma"));
    PnInforma->setAlignment(Qt::AlignCenter);
    corDoPainel(PnInforma, TCiclosPosto::Cor::Cinza);
    lg->addWidget(PnInforma);
    lay->addWidget(grupo, 1);

    auto *barra = new QHBoxLayout();
    auto botao = [&](QPushButton *&b, const char *nome, const QString &caption) {
        b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(nome));
        // Buttons never take the focus, so it stays on the grid after a click. keyPreview depends
        // on this, since it handles Enter and Esc only while the grid has the focus.
        b->setFocusPolicy(Qt::NoFocus);
        barra->addWidget(b);
    };
    botao(BtnAfericao, "BtnAfericao", QStringLiteral("F2 - Enviar para aferição"));
    botao(BtnEncerrar, "BtnEncerrar", QStringLiteral("F10 - Encerrar"));
    botao(BtnEmitirCupom, "BtnEmitirCupom", QStringLiteral("F4 - Emitir Cupom"));
    botao(BtnAtualizar, "BtnAtualizar", QStringLiteral("F5 - Atualizar"));
    botao(BtnConexao, "BtnConexao", QStringLiteral("Ativar Conexão"));
    botao(BtnPerdas, "BtnPerdas", QStringLiteral("F6 - Perdas de estoque"));
    botao(BtnSemComunicacao, "BtnSemComunicacao", QStringLiteral("Gerar abastecimento sem comunicação"));
    lay->addLayout(barra);

    ActAfericao = criaAcao(QStringLiteral("ActAfericao"), QStringLiteral("F2 - Enviar para aferição"),
                           QKeySequence(Qt::Key_F2), [this] { ActAfericaoExecute(); });
    ActEncerrar = criaAcao(QStringLiteral("ActEncerrar"), QStringLiteral("F10 - Encerrar"), QKeySequence(),
                           [this] { reject(); });
    ActEmitirCupom = criaAcao(QStringLiteral("ActEmitirCupom"), QStringLiteral("F4 - Emitir Cupom"),
                              QKeySequence(Qt::Key_F4), [this] { ActEmitirCupomExecute(); });
    ActAtualizar = criaAcao(QStringLiteral("ActAtualizar"), QStringLiteral("F5 - Atualizar"), QKeySequence(Qt::Key_F5),
                            [this] { ActAtualizarExecute(); });
    ActPerdas = criaAcao(QStringLiteral("ActPerdas"), QStringLiteral("F6 - Perdas de estoque"), QKeySequence(Qt::Key_F6),
                         [this] { ActPerdasExecute(); });
    ActMenuFiscal = criaAcao(QStringLiteral("ActMenuFiscal"), QStringLiteral("Menu Fiscal"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M), [this] { ActMenuFiscalExecute(); });
    connect(BtnAfericao, &QPushButton::clicked, ActAfericao, &QAction::trigger);
    connect(BtnEncerrar, &QPushButton::clicked, ActEncerrar, &QAction::trigger);
    connect(BtnEmitirCupom, &QPushButton::clicked, ActEmitirCupom, &QAction::trigger);
    connect(BtnAtualizar, &QPushButton::clicked, ActAtualizar, &QAction::trigger);
    connect(BtnPerdas, &QPushButton::clicked, ActPerdas, &QAction::trigger);
    connect(BtnConexao, &QPushButton::clicked, this, [this] { executa([this] { AtivaConexaoConcentrador(); }); });
    connect(BtnSemComunicacao, &QPushButton::clicked, this,
            [this] { executa([this] { GeraAbastecimentoSemComunicacao(); }); });
    connect(DBGrid1, &QTableView::doubleClicked, ActEmitirCupom, &QAction::trigger);

    // Fires every 2 seconds while running, but Timer1Timer stops it during a cycle, so the 2
    // seconds count from the end of one cycle to the start of the next. Whether it is active also
    // serves as the on/off state of the connection.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(2000);
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, [this] { executa([this] { Timer1Timer(); }); });

    // Ciclos knows no widgets: it reports text, colour and warnings through these callbacks. They
    // capture this, so they are valid only while the screen exists.
    Ciclos.Painel = [this](const QString &t) { PnInforma->setText(t); };
    Ciclos.CorPainel = [this](TCiclosPosto::Cor c) { corDoPainel(PnInforma, c); };
    Ciclos.Aviso = [this](const QString &m) { PnAvisos->setText(m); };

    // Creation: nothing chosen yet.
    gAbastecimento.ID = 0;
    gAbastecimento.Num_Bico.clear();
    gAbastecimento.Data = gAbastecimento.Hora = QDateTime();
    gAbastecimento.Encerrante = gAbastecimento.Litros = gAbastecimento.Preco_Unit = gAbastecimento.Valor_Total = 0;
    gAbastecimento.ID_Bico = gAbastecimento.ID_Bomba = gAbastecimento.ID_Tanque = 0;
}

TFrmCupomAbastecimento::~TFrmCupomAbastecimento()
{
    Timer1->stop();
}

// Does the opening work once, on the first showing; Qt can send further show events to the same
// window, and repeating the work would toggle the connection off. The settings and the company are
// checked before polling starts, so a screen that is about to close never talks to the controller.
void TFrmCupomAbastecimento::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    if (m_mostrado)
        return;
    m_mostrado = true;
    executa([this] {
        // 1.
        if (!m_modelo) {
            DmPosto.Dados_Abastecimentos1(0, 0);
            m_modelo = new DataSetModel(&DmPosto.CdsAbastecimentos1, this);
            DBGrid1->setModel(m_modelo);
        } else {
            atualizaLista();
        }
        // 2.
        BtnSemComunicacao->setVisible(DmPosto.VerificaPerdaComunicacaoGeral());
        // 3. and 4. Without them the screen closes (the sale goes on).
        if (!DmPosto.Dados_ConfigPosto()) {
            ShowWarning(QStringLiteral("É necessário inserir as configurações de posto!!!"));
            m_semConfig = true;
            // The close is queued because this still runs inside the show event; reject() is
            // called once the event loop gets control. m_semConfig keeps done() from giving the
            // same warning a second time.
            QTimer::singleShot(0, this, [this] { reject(); });
            return;
        }
        if (gIDEmpresa <= 0) {
            ShowError(QStringLiteral("É necessário configurar os dados da empresa!!"));
            QTimer::singleShot(0, this, [this] { reject(); });
            return;
        }
        // 5.
        try {
            // Has its own try so that a failed loss report ends as text in the warning panel and
            // the connection is still started below. A pending-loss notice that follows replaces
            // that text, as both use PnAvisos.
            Ciclos.EmiteRelatoriosPerda();
        } catch (const Exception &e) {
            PnAvisos->setText(TextoOperador(e));
        }
        avisaPerdasPendentes();
        // 6.
        AtivaConexaoConcentrador();
        // 7.
        DBGrid1->setFocus();
    });
}

void TFrmCupomAbastecimento::done(int r)
{
    // Every way out (F4, Esc, F10, the window's close) ends here.
    Timer1->stop();
    executa([this] {
        if (m_semConfig)
            return;   // already said at the showing
        // The settings are read again at closing, and the connection is closed only for this
        // combination of type and controller. The timer was stopped first, so no cycle can start
        // on a link being closed.
        if (!DmPosto.Dados_ConfigPosto())
            ShowWarning(QStringLiteral("É necessário inserir as configurações de posto!!!"));
        else if (DmPosto.Config.TIPO_CBC == 1 && DmPosto.Config.CONCENTRADOR == 0)
            Ciclos.FechaConexao();
    });
    TFrmPadrao::done(r);
}

bool TFrmCupomAbastecimento::keyPreview(QKeyEvent *e)
{
    if (focusWidget() == DBGrid1) {
        if (e->key() == Qt::Key_Escape) {
            ActEncerrar->trigger();
            return true;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            ActEmitirCupom->trigger();
            return true;
        }
    }
    return false;
}

// One polling cycle. The timer is stopped for its duration because a message box opened inside it
// would run an event loop, where a second cycle could start within the first. Tick returning false
// leaves polling off; an exception switches it back on before going up to the caller, so one
// failed cycle does not end the polling.
void TFrmCupomAbastecimento::Timer1Timer()
{
    Timer1->stop();
    bool continua = true;
    try {
        continua = Ciclos.Tick();
        atualizaLista();
    } catch (...) {
        Timer1->start();
        throw;
    }
    if (continua)
        Timer1->start();
}

// Re-reads the open dispenses and finds the former row by ID, not by position: if a new dispense
// is listed above the one in row 3, that one is found again in row 4.
void TFrmCupomAbastecimento::atualizaLista()
{
    // The row under the cursor stays under it when the list is read again.
    int id = 0;
    if (DmPosto.CdsAbastecimentos1.Active() && !DmPosto.CdsAbastecimentos1.IsEmpty())
        id = DmPosto.CdsAbastecimentos1.FieldByName(QStringLiteral("ID")).AsInteger();
    DmPosto.Dados_Abastecimentos1(0, 0);
    if (id > 0)
        DmPosto.CdsAbastecimentos1.Locate(QStringLiteral("ID"), id);
    // The dataset's position and the grid's selection are separate, so the highlight has to be
    // moved to the row just located.
    if (m_modelo && m_modelo->currentRow() >= 0)
        DBGrid1->selectRow(m_modelo->currentRow());
}

// Works as a toggle on the timer: running means switch off, stopped means switch on. At the first
// showing the timer is stopped, so the call from showEvent starts the polling.
void TFrmCupomAbastecimento::AtivaConexaoConcentrador()
{
    corDoPainel(PnInforma, TCiclosPosto::Cor::Cinza);
    if (Timer1->isActive()) {
        corDoPainel(PnInforma, TCiclosPosto::Cor::Marrom);
        Timer1->stop();
        PnInforma->setText(QStringLiteral("Desconectado..."));
    } else {
        // Any earlier link is closed before polling begins, so each activation starts from a
        // closed connection. The panel keeps "Sem Conexão..." until a cycle reports something
        // else.
        Ciclos.FechaConexao();
        Timer1->start();
        PnInforma->setText(QStringLiteral("Sem Conexão..."));
    }
}

// Gives the ID and nozzle of the selected dispense, or false when the list is closed, empty or has
// no valid ID. Callers must check the result, since id and bico may be left untouched.
bool TFrmCupomAbastecimento::linhaAtual(int &id, QString &bico)
{
    ClientDataSet &ds = DmPosto.CdsAbastecimentos1;
    if (!ds.Active() || ds.IsEmpty())
        return false;
    // Fields are read from the dataset's current record, so that record is first aligned with the
    // grid's cursor; otherwise the action could apply to a row other than the highlighted one.
    if (m_modelo && DBGrid1->currentIndex().isValid())
        m_modelo->setCurrentRow(DBGrid1->currentIndex().row());
    id = ds.FieldByName(QStringLiteral("ID")).AsInteger();
    bico = txt(ds, "NUM_BICO");
    return id > 0;
}

// Returns the reason a nozzle's dispense cannot be used, or an empty string when it can. A general
// communication loss changes two rules: an inactive nozzle is accepted, and calibrations are
// limited to three, so with 2 recorded another passes and with 3 it is refused. Without such a
// loss the count is not checked. A gap that blocks the nozzle refuses both sale and calibration.
QString TFrmCupomAbastecimento::recusaBico(const QString &bico, bool afericao)
{
    TDmPosto::Bico b;
    const bool geral = DmPosto.VerificaPerdaComunicacaoGeral();
    if (DmPosto.Dados_Bicos(bico, b) && b.ATIVO == QLatin1String("N") && !geral)
        return QStringLiteral("O Bico não esta ativo. Verifique!");
    if (afericao && geral && DmPosto.RetornaTotalAfericoesBico(bico) >= 3)
        return QStringLiteral("Já foram realizadas 3 aferições para esse bico. Verifique!");
    if (DmPosto.Dados_Bicos_Perda(bico, QStringLiteral("S"), 2))
        return QStringLiteral("Existe descontinuidade registrada pra este bico. Verifique!");
    // A stock shortfall holds no nozzle: it is recorded, reported and cleared by a supervisor (F6).
    return QString();
}

void TFrmCupomAbastecimento::ActEmitirCupomExecute()
{
    int id = 0;
    QString bico;
    if (!linhaAtual(id, bico))
        return;
    // sPerdeConexao stays false only when the dispense is accepted; refusal, a "no" and an
    // exception each set it back to true. A new way out of this method has to do the same.
    sPerdeConexao = false;
    try {
        const QString recusa = recusaBico(bico, false);
        if (!recusa.isEmpty()) {
            ShowWarning(recusa);
            sPerdeConexao = true;
            return;
        }
        if (!ConfirmaMensagem(QStringLiteral("Confirma a emissão do cupom deste abastecimento?"))) {
            sPerdeConexao = true;
            return;
        }
        const ClientDataSet &ds = DmPosto.CdsAbastecimentos1;
        // The row is copied into the global before accept(), because the screen and its dataset
        // are gone by the time the sale uses it. The nozzle, pump and tank IDs are not known here;
        // EscolheAbastecimento adds them.
        gAbastecimento.ID = id;
        gAbastecimento.Num_Bico = bico;
        gAbastecimento.Data = ds.FieldByName(QStringLiteral("DATA")).AsDateTime();
        gAbastecimento.Hora = ds.FieldByName(QStringLiteral("HORA")).AsDateTime();
        gAbastecimento.Encerrante = num(ds, "ENCERRANTE");
        gAbastecimento.Litros = num(ds, "LITROS");
        gAbastecimento.Preco_Unit = num(ds, "PRECO_UNIT");
        gAbastecimento.Valor_Total = num(ds, "VALOR_TOTAL");
        gAbastecimento.Automatico = txt(ds, "AUTOMATICO");
        gAbastecimento.NumeroDoc = txt(ds, "NOTAFISCAL_NUM");
        accept();
    } catch (const Exception &) {
        sPerdeConexao = true;
    }
}

// Sends the selected dispense to calibration, which gives it status 2 and returns its litres to
// stock. Status 2 is not among those listed, so the row disappears at the refresh.
void TFrmCupomAbastecimento::ActAfericaoExecute()
{
    int id = 0;
    QString bico;
    if (!linhaAtual(id, bico))
        return;
    const QString recusa = recusaBico(bico, true);
    if (!recusa.isEmpty()) {
        ShowWarning(recusa);
        return;
    }
    if (!ConfirmaMensagem(QStringLiteral("Confirma o envio do abastecimento para aferição?")))
        return;
    const ClientDataSet &ds = DmPosto.CdsAbastecimentos1;
    const double litros = num(ds, "LITROS"), enc = num(ds, "ENCERRANTE");
    // The report comes before the change of status, so a report that fails leaves the dispense
    // open for sale. The starting totaliser is derived: ending at 1500 with 20 litres, it began at
    // 1480. With no report callback set, the dispense is sent without one.
    if (RelatorioAfericao
        && !RelatorioAfericao(ds.FieldByName(QStringLiteral("IDPRODUTO")).AsInteger(), bico, txt(ds, "DESCRICAO"),
                              litros, enc - litros, enc)) {
        ShowWarning(QStringLiteral("O relatório de aferição não foi impresso: o abastecimento não foi enviado "
                                   "para aferição."));
        return;
    }
    DmPosto.EnviaAfericao(id);
    atualizaLista();
}

void TFrmCupomAbastecimento::ActAtualizarExecute()
{
    atualizaLista();
}

// Only ever writes the notice and never removes it; a caller that wants an outdated notice gone
// must clear the panel first, as ActPerdasExecute does.
void TFrmCupomAbastecimento::avisaPerdasPendentes()
{
    if (DmPosto.Dados_PerdasPendentes())
        PnAvisos->setText(QStringLiteral("Há perda de estoque de combustível não liberada: F6 - Perdas de estoque."));
}

void TFrmCupomAbastecimento::ActPerdasExecute()
{
    const bool ativo = Timer1->isActive();
    Timer1->stop();
    // Restarts the timer on every way out of the method, exceptions included, but only if it was
    // running before. It is declared ahead of the dialog, so the dialog is destroyed before
    // polling resumes.
    struct Religa
    {
        QTimer *t;
        bool ativo;
        ~Religa()
        {
            if (ativo)
                t->start();
        }
    } religa{Timer1, ativo};
    TFrmPerdasEstoque f(DmPosto, this);
    if (LiberaPerda)
        f.Libera = LiberaPerda;
    f.exec();
    PnAvisos->clear();
    avisaPerdasPendentes();
    // A released gap brings its nozzle's parked dispenses into the list.
    atualizaLista();
    DBGrid1->setFocus();
}

// Records a dispense typed in by the operator when the controller cannot deliver it. Each step can
// end the method with nothing written; only the last one registers.
void TFrmCupomAbastecimento::GeraAbastecimentoSemComunicacao()
{
    // 1.
    QString mensagem;
    if (!DmPosto.VerificaPermissaoImprimirCupomLivre(mensagem)) {
        ShowWarning(mensagem);
        return;
    }
    // 2.
    int idProduto = 0;
    if (EscolheProduto) {
        idProduto = EscolheProduto();
    } else {
        TFrmProdPosto f(DmPosto, this);
        f.exec();
        idProduto = f.sIDProd;
    }
    // A cancelled choice, an unknown product and one not marked as fuel all end here without a
    // message.
    if (idProduto <= 0 || !DmProdutos || !DmProdutos->Dados_Produto(idProduto)
        || txt(DmProdutos->CdsProdutos, "COMBUSTIVEL") != QLatin1String("S"))
        return;
    const double preco = num(DmProdutos->CdsProdutos, "PRECO_VENDA");
    // 3. A volume that cannot be read, or none, records nothing.
    QString texto = QStringLiteral("0");
    if (!InputQuery(QStringLiteral("Volume do abastecimento"), QStringLiteral("Volume (litros):"), texto))
        return;
    double volume = 0;
    if (!TryStrToFloat(texto.trimmed(), volume) || volume <= 0) {
        ShowWarning(QStringLiteral("'%1' não é um volume válido. Nenhum abastecimento foi gravado.").arg(texto.trimmed()));
        return;
    }
    volume = TruncaValor(3, volume);
    // 4.
    const QString bico = DmPosto.RetornaBicoProduto(idProduto);
    // The final totaliser is reckoned from the nozzle's last one: after 1000, a volume of 25.5
    // gives 1025.5, and at a price of 4 the total is 102. The product's sale price is used, not a
    // price from the pump.
    const double encerrante = DmPosto.RetornaUltimoEncerranteBico(bico) + volume;
    // Prefers the module's own clock, so that a test's fixed time also applies here; the system
    // clock is the fallback when none is set.
    const QDateTime agora = DmPosto.Agora ? DmPosto.Agora() : QDateTime::currentDateTime();
    DmPosto.RegistraAbastecimentos(bico, agora.toString(QStringLiteral("dd/MM/yyyy")),
                                   agora.toString(QStringLiteral("hh:mm:ss")), encerrante, volume, preco,
                                   preco * volume, false, false, QString());
    atualizaLista();
}

// Polling pauses while the fiscal menu is open. The timer is restored on both the normal and the
// exception path, and stays off if the operator had disconnected.
void TFrmCupomAbastecimento::ActMenuFiscalExecute()
{
    const bool ativo = Timer1->isActive();
    Timer1->stop();
    try {
        if (ExibeMenuFiscal)
            ExibeMenuFiscal();
    } catch (...) {
        if (ativo)
            Timer1->start();
        throw;
    }
    if (ativo)
        Timer1->start();
}

// Shows the screen modally and returns the product ID of the chosen dispense, or 0 when there is
// none. prepara runs before the screen is shown, which is the moment to set its callbacks.
int EscolheAbastecimento(QWidget *parent, const std::function<void(TFrmCupomAbastecimento &)> &prepara)
{
    int produto = 0;
    {
        TFrmCupomAbastecimento tela(parent);
        if (prepara)
            prepara(tela);
        tela.exec();
        // The dialog's result code is not consulted: the constructor set the ID to 0 and only an
        // accepted choice makes it positive.
        if (gAbastecimento.ID <= 0)
            return 0;
        TDmPosto::Bico b;
        TDmPosto::Tanque t;
        // The product is reached through two lookups, nozzle to tank and tank to product. If
        // either fails, the ID goes back to 0, so code reading the global does not take the
        // dispense as chosen.
        if (!tela.DmPosto.Dados_Bicos(gAbastecimento.Num_Bico, b) || !tela.DmPosto.Dados_Tanque(b.ID_TANQUE, t)) {
            ShowWarning(QStringLiteral("O bico %1 do abastecimento não está cadastrado com tanque e produto!")
                            .arg(gAbastecimento.Num_Bico));
            gAbastecimento.ID = 0;
            return 0;
        }
        gAbastecimento.ID_Bico = b.ID;
        gAbastecimento.ID_Bomba = b.ID_BOMBA;
        gAbastecimento.ID_Tanque = b.ID_TANQUE;
        produto = t.ID_PRODUTO;
    }
    return produto;
}
