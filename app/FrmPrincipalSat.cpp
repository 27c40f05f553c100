#include "app/FrmPrincipalSat.h"
#include "data/Repeticao.h"
#include "app/MenuFiscalAtalho.h"

#include "app/FrmAbreCaixa.h"
#include "app/FrmFechaCaixa.h"
#include "app/FrmImforma.h"
#include "app/FrmLiberacao.h"
#include "app/FrmLoginUsuario.h"
#include "app/FrmPadrao.h"
#include "app/Inicializacao.h"
#include "app/LibraryForms.h"
#include "data/CaixaDiario.h"
#include "app/Mensagem.h"
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "platform/SystemInfo.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "ecf/VURiECF.h"
#include "paf/FuncoesPAFECF.h"
#include "paf/ImpressoraSimulada.h"
#include "paf/RelatoriosGerenciais.h"
#include "platform/FormatBR.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

TFrmPrincipalSat::TFrmPrincipalSat(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FrmPrincipalSat"));
    setWindowTitle(QStringLiteral("Palmetra 16 - MÓDULO SAT"));
    // The start timer runs from the form's creation: its interval passes while the rest of the
    // form is built and shown. Precise: a coarse timer may fire up to 5 % late.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { TFrmPadrao::executa([this] { Timer1Timer(); }); });
    Timer1->start();
    TimerData = new QTimer(this);
    TimerData->setObjectName(QStringLiteral("TimerData"));
    TimerData->setInterval(30 * 1000);
    connect(TimerData, &QTimer::timeout, this, [this] { AtualizaData(); });
    TimerData->start();
    montaTela();
    TFrmPadrao::executa([this] { FormCreate(); });
}

TFrmPrincipalSat::~TFrmPrincipalSat() = default;

std::function<void()> &TFrmPrincipalSat::abreTelaVenda()
{
    static std::function<void()> f = [] {
        ShowInformation(QStringLiteral("A tela de vendas ainda não está disponível nesta versão."));
    };
    return f;
}

std::function<void()> &TFrmPrincipalSat::verificaPendentesSAT()
{
    static std::function<void()> f;
    return f;
}

std::function<void()> &TFrmPrincipalSat::abreProdutos()
{
    static std::function<void()> f;
    return f;
}

std::function<void()> &TFrmPrincipalSat::abreClientes()
{
    static std::function<void()> f;
    return f;
}

std::function<void()> &TFrmPrincipalSat::importaTabelaNCM()
{
    static std::function<void()> f;
    return f;
}

std::function<void()> &TFrmPrincipalSat::importaArquivoIBPT()
{
    static std::function<void()> f;
    return f;
}

void TFrmPrincipalSat::montaTela()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    setCentralWidget(central);
    auto *lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);

    Panel1 = new QFrame(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto *botoes = new QHBoxLayout(Panel1);
    lay->addWidget(Panel1);

    ImgLogoMarca = new QLabel(central);
    ImgLogoMarca->setObjectName(QStringLiteral("ImgLogoMarca"));
    ImgLogoMarca->setScaledContents(true);
    ImgLogoMarca->setVisible(false);
    lay->addWidget(ImgLogoMarca, 1);
    lay->addStretch(1);

    auto acao = [this](QAction *&a, const char *nome, const QString &texto, const QString &hint,
                       void (TFrmPrincipalSat::*cmd)()) {
        a = new QAction(texto, this);
        a->setObjectName(QString::fromLatin1(nome));
        if (!hint.isEmpty()) {
            a->setToolTip(hint);
            a->setStatusTip(hint);
        }
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, cmd] { TFrmPadrao::executa([this, cmd] { (this->*cmd)(); }); });
        addAction(a);
    };
    // The keys live on the buttons (their mnemonics) and on the menu bar; a menu entry shows the
    // key after its tab stop, so that no key is bound twice in the window.
    acao(ActAbreCaixa, "ActAbreCaixa", QStringLiteral("&Abrir Caixa\tAlt+A"), {},
         &TFrmPrincipalSat::ActAbreCaixaExecute);
    acao(ActFechaCaixa, "ActFechaCaixa", QStringLiteral("&Fechar Caixa\tAlt+F"), {},
         &TFrmPrincipalSat::ActFechaCaixaExecute);
    acao(ActSuprimento, "ActSuprimento", QStringLiteral("Lançar &Suprimento\tAlt+S"), QStringLiteral("Lançar Suprimento"),
         &TFrmPrincipalSat::btSuprimentoClick);
    acao(ActSangria, "ActSangria", QStringLiteral("Efetuar San&gria\tAlt+G"), QStringLiteral("Efetuar Sangria"),
         &TFrmPrincipalSat::btSangriaClick);
    acao(ActCupomFiscal, "ActCupomFiscal", QStringLiteral("&Emissor do Sat\tAlt+E"),
         QStringLiteral("Emissão de Cupons Fiscais"), &TFrmPrincipalSat::btVendasClick);
    acao(ActEncerrar, "ActEncerrar", QStringLiteral("Encerrar (F10)"), QStringLiteral("Encerrar o Aplicativo"),
         &TFrmPrincipalSat::EncerrarClick);
    acao(ActSobre, "ActSobre", QStringLiteral("Sobre o A&plicativo"), {},
         &TFrmPrincipalSat::SobreClick);
    ActEncerrar->setShortcut(QKeySequence(Qt::Key_F10));
    acao(ActMenuFiscal, "ActMenuFiscal", QStringLiteral("Menu Fiscal"), {}, &TFrmPrincipalSat::ActMenuFiscalExecute);
    ActMenuFiscal->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));

    auto botao = [&](QToolButton *&b, const char *nome, const QString &caption, QAction *a) {
        b = new QToolButton(Panel1);
        b->setObjectName(QString::fromLatin1(nome));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumSize(110, 60);
        b->setText(caption);
        b->setToolTip(a->toolTip());
        b->setStatusTip(a->statusTip());
        // Tab walks the buttons; Space or Enter presses the one with the focus.
        b->setFocusPolicy(Qt::StrongFocus);
        b->installEventFilter(this);
        connect(b, &QToolButton::clicked, a, &QAction::trigger);
        botoes->addWidget(b);
    };
    botao(SpeedButton1, "SpeedButton1", QStringLiteral("&Abrir o Caixa"), ActAbreCaixa);
    botao(SpeedButton2, "SpeedButton2", QStringLiteral("&Fechar o Caixa"), ActFechaCaixa);
    botao(SpeedButton3, "SpeedButton3", QStringLiteral("Registrar &suprimento"), ActSuprimento);
    botao(SpeedButton4, "SpeedButton4", QStringLiteral("Registrar San&gria"), ActSangria);
    botao(SpeedButton5, "SpeedButton5", QStringLiteral("&Emitir Documento Fiscal"), ActCupomFiscal);
    botao(SpeedButton9, "SpeedButton9", QStringLiteral("So&bre o Sistema"), ActSobre);
    botao(SpeedButton10, "SpeedButton10", QStringLiteral("Encerrar (F10)"), ActEncerrar);
    botoes->addStretch(1);
    // The focus must be seen from across the counter.
    Panel1->setStyleSheet(QStringLiteral("QToolButton:focus { border: 3px solid #1a5fb4; background: #dce8fa; }"));

    QMenuBar *mb = menuBar();
    mb->setObjectName(QStringLiteral("MainMenu1"));
    QMenu *menuSat = mb->addMenu(QStringLiteral("&Menu Sat"));
    menuSat->setObjectName(QStringLiteral("MenuSat"));
    menuSat->addAction(ActAbreCaixa);
    menuSat->addAction(ActFechaCaixa);
    menuSat->addAction(ActSuprimento);
    menuSat->addAction(ActSangria);
    menuSat->addAction(ActCupomFiscal);
    // Registration: Alt+D, then P (products), C (customers) or I (the IBPT table of NCM codes).
    QMenu *cadastros = mb->addMenu(QStringLiteral("Ca&dastros"));
    cadastros->setObjectName(QStringLiteral("MenuCadastros"));
    auto cadastro = [&](QAction *&a, const char *nome, const QString &texto, std::function<void()> &(*gancho)()) {
        a = cadastros->addAction(texto);
        a->setObjectName(QString::fromLatin1(nome));
        connect(a, &QAction::triggered, this, [gancho] {
            TFrmPadrao::executa([gancho] {
                if (gancho())
                    gancho()();
                else
                    ShowInformation(QStringLiteral("O cadastro ainda não está disponível nesta versão."));
            });
        });
    };
    cadastro(ActProdutos, "ActProdutos", QStringLiteral("&Produtos"), &TFrmPrincipalSat::abreProdutos);
    cadastro(ActClientes, "ActClientes", QStringLiteral("&Clientes"), &TFrmPrincipalSat::abreClientes);
    cadastros->addSeparator();
    cadastro(ActImportaIBPT, "ActImportaIBPT", QStringLiteral("&Importar tabela IBPT (NCM)..."),
             &TFrmPrincipalSat::importaArquivoIBPT);
    mb->addAction(ActSobre);
    mb->addAction(ActEncerrar);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);
    const int larguras[5] = {80, 80, 100, 200, 400};
    for (int i = 0; i < 5; ++i) {
        Panels[i] = new QLabel(StatusBar1);
        Panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        Panels[i]->setMinimumWidth(larguras[i]);
        Panels[i]->setFrameShape(QFrame::Panel);
        Panels[i]->setFrameShadow(QFrame::Sunken);
        StatusBar1->addWidget(Panels[i], i == 4 ? 1 : 0);
    }
}

QString TFrmPrincipalSat::painel(int i) const
{
    return (i >= 0 && i < 5) ? Panels[i]->text() : QString();
}

bool TFrmPrincipalSat::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *b = qobject_cast<QToolButton *>(watched);
        const auto *k = static_cast<QKeyEvent *>(e);
        if (b && b->hasFocus() && b->isEnabled() && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            && k->modifiers() == Qt::NoModifier) {
            b->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

bool TFrmPrincipalSat::event(QEvent *e)
{
    // The application's hint goes to panel 4 (status tips are Qt's hints).
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(e)->tip();
        if (!tip.isEmpty())
            Panels[4]->setText(tip);
        return true;
    }
    return QMainWindow::event(e);
}

void TFrmPrincipalSat::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_mostrado) {
        m_mostrado = true;
        TFrmPadrao::executa([this] { FormShow(); });
    }
}

void TFrmPrincipalSat::closeEvent(QCloseEvent *event)
{
    TFrmPadrao::executa([] { Inicializacao::fechaPortaSerial(); });
    QMainWindow::closeEvent(event);
}

void TFrmPrincipalSat::ActMenuFiscalExecute()
{
    AtalhoMenuFiscal();
}

void TFrmPrincipalSat::SobreClick()
{
    ExibeFormModal<TFrmImforma>();
}

void TFrmPrincipalSat::EncerrarClick()
{
    Inicializacao::solicitaTermino();
}

// ---------------------------------------------------------------------------------------------
// Start-up, sale screen and cash commands
// ---------------------------------------------------------------------------------------------

namespace {

TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}

CaixaDiario caixas()
{
    return CaixaDiario(*gConexaoBD);
}

QString dataCurta(const QDate &d)
{
    return DateToStr(d);
}

// Document mode 0: the fiscal printer's port open (its wrapper reports a failure), or the silent
// abort.
void garanteECF()
{
    TFuncoesPAF &paf = PAF();
    if (paf.VURiECF && paf.VURiECF->Ativo())
        return;
    if (!paf.AbrePortaSerial())
        throw EAbort();
}

// A day left open on the printer from an earlier date takes no document until its Z: said, and
// offered. True when the Z was issued now.
bool ofereceReducaoZPendente()
{
    TFuncoesPAF &paf = PAF();
    bool pendente = false;
    try {
        TVURiECF &e = *paf.VURiECF;
        const QDate movimento = e.DataMovimento().date();
        pendente = e.Estado() == TVURiECFEstado::estRequerZ
                   || (movimento.isValid() && movimento > QDate(1899, 12, 30) && movimento < QDate::currentDate());
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        return false;
    }
    if (!pendente)
        return false;
    if (!ConfirmaMensagem(QStringLiteral("Redução Z de dia anterior não emitida.\nEmitir a Redução Z agora?")))
        return false;
    return paf.ReducaoZ();
}

QString valorTexto(double v)
{
    return FormatFloat(QStringLiteral("0.00"), v);
}

// The open cash of this register for the current operator, or the refusal messages.
CaixaDiario::Aberto caixaDoOperador()
{
    const std::optional<CaixaDiario::Aberto> c = caixas().VerificaCaixaAberto(PAF().gCaixa);
    if (!c) {
        ShowInformation(QStringLiteral("Não há caixa aberto para realização do procedimento!"));
        throw EAbort();
    }
    if (c->usuario.trimmed() != PAF().gOperador.trimmed()) {
        ShowWarning(QStringLiteral("Operador atual difere do operador do caixa aberto!"));
        throw EAbort();
    }
    return *c;
}

// The float or withdrawal voucher on the receipt printer, inside the movement's transaction: a
// voucher that cannot print records nothing, and the operator hears it and why.
void imprimeComprovanteCaixa(bool sangria, const QString &naoRegistrado, const QString &caixa, const QString &operador,
                             double valor)
{
    const auto imp = RelatoriosGerenciais::impressoraCupom();
    try {
        if (sangria)
            RelatoriosGerenciais::EmiteGerencialSangriaNFCe(imp, caixa, operador, QDate::currentDate(), valor);
        else
            RelatoriosGerenciais::EmiteGerencialSSuprimentoNFCe(imp, caixa, operador, QDate::currentDate(), valor);
    } catch (const Exception &e) {
        ShowWarning(naoRegistrado + QStringLiteral(": o comprovante não pôde ser impresso na impressora \"")
                    + (ImpressoraSimulada::emUso() ? ImpressoraSimulada::nomeRelativo() : gImpressoraCupom.trimmed())
                    + QStringLiteral("\".\nDetalhe: ") + TextoOperador(e));
        throw EAbort();
    }
}

void recusaCaixaDeOutroDia(const CaixaDiario::Aberto &c)
{
    if (QDate::currentDate() > c.DATA_ABERTURA) {
        ShowWarning(QStringLiteral("A Data do caixa aberto não conhecide com a data atual do sistema. Verfique!"));
        throw EAbort();
    }
}

} // namespace

void TFrmPrincipalSat::FormCreate()
{
    gIDEmpresa = 1;
    const QString fundo = Paths::besideProgram(QStringLiteral("imagens\\fundosys.jpg"));
    if (QFile::exists(fundo)) {
        ImgLogoMarca->setPixmap(QPixmap(fundo));
        ImgLogoMarca->setVisible(true);
    }
    TFuncoesPAF &paf = PAF();
    if (!QFile::exists(TFuncoesPAF::ArquivoINI())) {
        if (paf.gPortaECF.isEmpty())
            paf.gPortaECF = QStringLiteral("003");
        if (paf.gCaixa.isEmpty())
            paf.gCaixa = QStringLiteral("001");
        if (paf.gPathArqMenu.isEmpty())
            paf.gPathArqMenu = Paths::besideProgram(QStringLiteral("Menu Fiscal\\"));
        paf.GravaArqINI(QStringLiteral("0"), QStringLiteral("0,00"), QString(), 0);
    }
    paf.LeArquivoINI();
    setWindowState(windowState() | Qt::WindowMaximized);
    gModoDocumento = 2;
    // The fiscal printer's road (0), the NFC-e road (1) or the CF-e's (2, also when unset). Any
    // other value is refused with its reason: the program never sells in a mode it was not
    // told (the order receipt without fiscal value is F1 on the sale screen, not a mode).
    const QString modoTexto =
        IniFile(TFuncoesPAF::ArquivoINI()).ReadString(QStringLiteral("PAFECF"), QStringLiteral("MODODOCUMENTO"), QString()).trimmed();
    bool modoOk = modoTexto.isEmpty();
    const int modo = modoOk ? 2 : modoTexto.toInt(&modoOk);
    if (modoOk && modo >= 0 && modo <= 2) {
        gModoDocumento = modo;
    } else {
        // No login behind the box: the start ends here.
        Timer1->stop();
        ShowError(QStringLiteral("ArqVerifica.ini, seção [PAFECF]: MODODOCUMENTO=%1 não é aceito. Os modos são 0 "
                                 "(impressora fiscal), 1 (NFC-e) e 2 (CF-e SAT); o comprovante de pedido sem valor "
                                 "fiscal é emitido pela tecla F1 da tela de venda, em qualquer modo. Corrija o arquivo "
                                 "e inicie o programa de novo.")
                      .arg(modoTexto));
        Inicializacao::solicitaTermino();
    }
    // The cash menu says which document the counter issues (Alt+M in every mode).
    if (QMenu *menu = findChild<QMenu *>(QStringLiteral("MenuSat")))
        menu->setTitle(gModoDocumento == 0   ? QStringLiteral("&Menu ECF")
                       : gModoDocumento == 1 ? QStringLiteral("&Menu NFC-e")
                                             : QStringLiteral("&Menu Sat"));
    SpeedButton3->setText(QStringLiteral("Registrar\n&suprimento"));
    SpeedButton4->setText(QStringLiteral("Registrar\nSan&gria"));
    SpeedButton5->setText(QStringLiteral("&Emitir Doc.\nFiscal"));
}

void TFrmPrincipalSat::FormShow()
{
    PAF().ArqTemp = Paths::besideProgram(QStringLiteral("INTPOS.001"));
    AtualizaData();
    Panels[1]->setText(QStringLiteral("IP: ") + RetornaIPLocal());
    // The one version of the program: the build's.
    Panels[4]->setText(QStringLiteral("Aplicativo para Emissão de Documento Fiscal - Versão: ") + SystemInfo::programVersion());
    SpeedButton1->setFocus();
}

void TFrmPrincipalSat::AtualizaData()
{
    const QString hoje = dataCurta(QDate::currentDate());
    if (Panels[0] && Panels[0]->text() != hoje)
        Panels[0]->setText(hoje);
}

void TFrmPrincipalSat::Timer1Timer()
{
    TFuncoesPAF &paf = PAF();
    {
        TFormMensagem aguarde(QStringLiteral("Aguarde... enquanto o sistema é inicializado!"), 550, 150, Qt::white,
                              TFormMensagem::clSilver());
        aguarde.mostrar();
        repaint();
        Timer1->stop();

        gIDEmpresa = paf.RetornaIDEmpresaCaixa();
        if (DmNorvik->Dados_Empresa(gIDEmpresa))
            DmNorvik->CarregaDadosEmpresa();
        // A sale whose CF-e was authorised but not recorded is recorded before its card
        // payments are settled (the settling looks at whether the order is confirmed).
        if (const auto &pendentesSAT = verificaPendentesSAT())
            TFrmPadrao::executa(pendentesSAT);
        // A card payment left pending by the previous run is settled by the state of the
        // register's last order. The register's company stays current until the login chooses one.
        const int ultimo = RetornaUltimoIDPedido(paf.gCaixa);
        // An answer the manager wrote after the previous run died is settled, never deleted unread.
        paf.ResolveRespostaDeixadaTEF(ultimo);
        if (ultimo > 0 && DmNorvik->Dados_PedidoFP(ultimo, true))
            paf.VerificaResolvePendenciaTEF(DmNorvik->CdsPedidoFP, false, true);
        paf.sControleECFAtivo = 0;
        paf.gMD5 = paf.GeraMD5PAFECF();
        if (DmNorvik->Dados_DadosTecnicos()) {
            DataSet &dt = DmNorvik->CdsDadosTecnicos;
            paf.gNOME_EXECUTAVEL = dt.FieldByName(QStringLiteral("PAFECF")).AsString();
            paf.gNOME_APLICACAO = dt.FieldByName(QStringLiteral("DENOMINACAO")).AsString();
            paf.gVERSAO = dt.FieldByName(QStringLiteral("VERSAO")).AsString();
            paf.gRazao_social = dt.FieldByName(QStringLiteral("EMPRESA")).AsString();
        }
        setWindowTitle(QStringLiteral("Emissor de Documento Fiscal - versão ") + paf.gVERSAO);
        paf.Verifica_Campo9();
    }
    if (Inicializacao::terminado())
        return;

    TFrmLoginUsuario login(this);
    login.sOK = false;
    login.sSelEmpresa = true;
    login.exec();
    if (!login.sOK) {
        Inicializacao::solicitaTermino();
        return;
    }
    const UsuarioLogin &u = login.sUsuario;
    Panels[2]->setText(u.NOME_USUAIO);
    paf.gIDOperador = u.ID;
    paf.gOperador = u.USUARIO;
    paf.gNomeOperador = u.NOME_USUAIO;
    sIDPerfil = u.ID_PERFIL;
    if (DmNorvik->Dados_Empresa(gIDEmpresa)) {
        Panels[3]->setText(DmNorvik->CdsEmpresa.FieldByName(QStringLiteral("RAZAO_SOCIAL")).AsString());
        DmNorvik->CarregaDadosEmpresa();
    } else {
        ShowWarning(QStringLiteral("Não foi encontrado dados da configuração da empresa!"));
        Inicializacao::solicitaTermino();
        return;
    }
    // An empty NCM table is filled from the tax-burden file once, after the login.
    if (importaTabelaNCM())
        importaTabelaNCM()();
    Inicializacao::verificaTermino();
    btVendasClick();
}

void TFrmPrincipalSat::btVendasClick()
{
    CaixaDiario::Aberto c = caixaDoOperador();
    if (QDate::currentDate() > c.DATA_ABERTURA) {
        // A cash left open on an earlier day (the counter went past midnight): it is closed with
        // its report, and today's opened, before the next sale.
        AtualizaData();
        ShowWarning(QStringLiteral("A Data do caixa aberto não conhecide com a data atual do sistema. Verfique!"));
        if (!ConfirmaMensagem(QStringLiteral("O caixa aberto em %1 deve ser fechado antes das vendas de hoje. Fechar o "
                                             "caixa de %1 agora?")
                                  .arg(dataCurta(c.DATA_ABERTURA))))
            throw EAbort();
        ActFechaCaixaExecute();
        if (caixas().VerificaCaixaAberto(PAF().gCaixa))
            throw EAbort();
        if (!ConfirmaMensagem(QStringLiteral("Abrir o caixa de hoje (%1) agora?").arg(dataCurta(QDate::currentDate()))))
            throw EAbort();
        ActAbreCaixaExecute();
        c = caixaDoOperador();
        recusaCaixaDeOutroDia(c);
    }
    if (!DmNorvik->Dados_Caixa(c.DATA_ABERTURA, false))
        return;
    TFuncoesPAF &paf = PAF();
    // Entering again looks again: a block whose cause is gone ends here.
    if (paf.sControleECFAtivo != 0 && !paf.ConfereBloqueio()) {
        ShowWarning(QStringLiteral("Sistema habilitado apenas para consultas!")
                    + (paf.MotivoBloqueio().isEmpty() ? QString() : QStringLiteral("\n") + paf.MotivoBloqueio()));
        return;
    }
    if (paf.RetornaSaldoCaixa(paf.gCaixa, c.DATA_ABERTURA) > paf.gValorSangria)
        ShowWarning(QStringLiteral("É necessário a realização de sangria no caixa!"));
    Inicializacao::verificaTermino();
    abreTelaVenda()();
}

void TFrmPrincipalSat::FechaCaixaDeOutroDia()
{
    const auto c = caixas().VerificaCaixaAberto(PAF().gCaixa);
    if (!c || QDate::currentDate() <= c->DATA_ABERTURA)
        return;
    AtualizaData();
    ActFechaCaixaExecute();
    if (caixas().VerificaCaixaAberto(PAF().gCaixa))
        return;
    if (ConfirmaMensagem(QStringLiteral("Abrir o caixa de hoje (%1) agora?").arg(dataCurta(QDate::currentDate()))))
        ActAbreCaixaExecute();
}

void TFrmPrincipalSat::ActAbreCaixaExecute()
{
    TFuncoesPAF &paf = PAF();
    if (gModoDocumento == 0) {
        garanteECF();
        if (!paf.VerificaJornadaFiscal() && !(ofereceReducaoZPendente() && paf.VerificaJornadaFiscal())) {
            ShowInformation(QStringLiteral("A jornada fiscal esta fechada no ECF. Favor abrir caixa pela opção!"));
            throw EAbort();
        }
    }
    if (const auto c = caixas().VerificaCaixaAberto(paf.gCaixa)) {
        ShowInformation(QStringLiteral("O caixa esta aberto para ") + c->usuario + QStringLiteral(" na data ")
                        + dataCurta(c->DATA_ABERTURA) + QStringLiteral(". Proceda o fechamento!"));
        throw EAbort();
    }
    TFrmAbreCaixa f(this);
    QList<QPair<int, QString>> funcionarios;
    if (DmClientes->Dados_Funcionario()) {
        DataSet &ds = DmClientes->CdsFuncionarios;
        for (ds.First(); !ds.Eof(); ds.Next())
            funcionarios << qMakePair(ds.FieldByName(QStringLiteral("ID")).AsInteger(),
                                      ds.FieldByName(QStringLiteral("NOME")).AsString());
    }
    f.carregaFuncionarios(funcionarios);
    f.exec();
    if (!f.sConfirmado)
        return;
    caixas().AbreCaixa(paf.gCaixa, gIDEmpresa, f.sIDFunc, paf.gIDOperador, paf.gSerial, f.sValor, [&] {
        // The float document goes out inside the opening: a refused one records nothing.
        if (f.sValor <= 0)
            return;
        if (gModoDocumento == 0) {
            if (!paf.EfetuaSuprimento(valorTexto(f.sValor)))
                throw EAbort();
            return;
        }
        imprimeComprovanteCaixa(false, QStringLiteral("O caixa não foi aberto"), paf.gCaixa, paf.gOperador, f.sValor);
    });
    Log::info(QStringLiteral("Caixa"), QStringLiteral("Abertura do caixa %1 por %2, fundo de troco R$ %3")
                                           .arg(paf.gCaixa, paf.gOperador, valorTexto(f.sValor)));
    paf.AtualizaINI(false);
    if (gModoDocumento == 0) {
        // The cash is open: a printer that does not say who it is leaves the register's row as it was.
        try {
            paf.GravaDadosImpressoraPDV(paf.gCaixa);
        } catch (const std::exception &e) {
            Log::aviso(QStringLiteral("Caixa"), QStringLiteral("Dados da impressora fiscal não gravados: %1")
                                                   .arg(QString::fromUtf8(e.what())));
        }
    }
}

namespace {
void movimentoAvulso(bool sangria)
{
    TFuncoesPAF &paf = PAF();
    const CaixaDiario::Aberto c = caixaDoOperador();
    // A cash left open on an earlier day takes no more movements: it must be closed first.
    recusaCaixaDeOutroDia(c);
    if (gModoDocumento == 0) {
        if (paf.sControleECFAtivo != 0 && !paf.ConfereBloqueio()) {
            ShowWarning(QStringLiteral("Sistema habilitado apenas para consultas!")
                    + (paf.MotivoBloqueio().isEmpty() ? QString() : QStringLiteral("\n") + paf.MotivoBloqueio()));
            return;
        }
        garanteECF();
        if (!paf.VerificaJornadaFiscal()) {
            ShowWarning(QStringLiteral("É necessário abrir a jornada fiscal!!!"));
            return;
        }
    }
    QString texto = QStringLiteral("0");
    // The printer's operation only in mode 0; elsewhere the voucher of the cash.
    const QString titulo = gModoDocumento == 0 ? (sangria ? QStringLiteral("Sangria no ECF") : QStringLiteral("Suprimento no ECF"))
                                               : (sangria ? QStringLiteral("Sangria de Caixa") : QStringLiteral("Suprimento de Caixa"));
    if (!InputQuery(titulo,
                    QStringLiteral("Valor"), texto))
        return;
    double valor = 0;
    if (!TryStrToFloat(texto.trimmed(), valor)) {
        ShowMessage(QStringLiteral("O Valor informado é inválido!"));
        throw EAbort();
    }
    valor = StrToFloat(FormatFloat(QStringLiteral("0.00"), valor));
    if (valor <= 0) {
        ShowWarning(QStringLiteral("O valor informado deve ser maior que zero!"));
        throw EAbort();
    }
    const QString operador = paf.gOperador;
    const QString caixa = paf.gCaixa;
    const QDate hoje = QDate::currentDate();
    caixas().GravaMovimento(c, sangria ? QStringLiteral("SANGRIA DE CAIXA") : QStringLiteral("SUPRIMENTO DE CAIXA"),
                            sangria ? QStringLiteral("D") : QStringLiteral("C"), valor, [&] {
                                if (gModoDocumento == 0) {
                                    // The document inside the movement's transaction: a refused
                                    // one (its wrapper said so) records no movement.
                                    const QString v = valorTexto(valor);
                                    if (!(sangria ? paf.EfetuaSangria(v) : paf.EfetuaSuprimento(v)))
                                        throw EAbort();
                                    return;
                                }
                                imprimeComprovanteCaixa(sangria,
                                                        sangria ? QStringLiteral("A sangria não foi registrada")
                                                                : QStringLiteral("O suprimento não foi registrado"),
                                                        caixa, operador, valor);
                            });
    Log::info(QStringLiteral("Caixa"), QStringLiteral("%1 de R$ %2 no caixa %3 por %4")
                                           .arg(sangria ? QStringLiteral("Sangria") : QStringLiteral("Suprimento"),
                                                valorTexto(valor), caixa, operador));
    // The withdrawal's management text, once the movement is recorded (its own control row).
    if (gModoDocumento == 0 && sangria)
        paf.EmiteGerencialSangria(caixa, operador, hoje, valor);
    paf.AtualizaINI(false);
}
} // namespace

void TFrmPrincipalSat::btSuprimentoClick()
{
    movimentoAvulso(false);
}

void TFrmPrincipalSat::btSangriaClick()
{
    movimentoAvulso(true);
}

void TFrmPrincipalSat::ActFechaCaixaExecute()
{
    TFuncoesPAF &paf = PAF();
    const std::optional<CaixaDiario::Aberto> c = caixas().VerificaCaixaAberto(paf.gCaixa);
    if (!c) {
        ShowInformation(QStringLiteral("Não há caixa aberto para o fechamento!"));
        return;
    }
    // Money this cash took for sales still without their document: their movement comes with
    // the document, into this cash.
    if (const QList<int> pendentes = caixas().PedidosSemDocumento(c->ID); !pendentes.isEmpty()) {
        QStringList ids;
        for (int id : pendentes)
            ids << QString::number(id);
        if (!ConfirmaMensagem(QStringLiteral("Há vendas deste caixa sem documento fiscal (pedidos %1). Reenvie-as na "
                                             "tela de venda (%2) antes de fechar o caixa: o "
                                             "movimento delas será lançado neste caixa quando o documento for "
                                             "emitido.\r\nFechar o caixa mesmo assim?")
                                  .arg(ids.join(QStringLiteral(", ")),
                                       gModoDocumento == 2 ? QStringLiteral("Reenviar CF-e pendentes")
                                                           : QStringLiteral("Reenviar NFCe com pendentes"))))
            return;
    }
    if (c->usuario.trimmed() != paf.gOperador.trimmed()
        && !ConfirmaMensagem(QStringLiteral("Operador atual difere do operador do caixa aberto. Prosseguir mesmo assim?")))
        throw EAbort();

    TFrmLiberacao liberacao(this);
    liberacao.exec();
    if (!liberacao.sOk)
        return;

    double dinheiro = 0, cartao = 0, cheque = 0, outros = 0;
    bool confirmado = false;
    {
        TFrmFechaCaixa f(this);
        confirmado = f.exec() == QDialog::Accepted;
        dinheiro = f.sDinheiro;
        cartao = f.sCartao;
        cheque = f.sCheque;
        outros = f.sOutros;
    }
    const double total = dinheiro + cartao + cheque + outros;
    if (total <= 0) {
        // Confirmed with nothing declared: the cash stays open, and the operator hears why.
        if (confirmado)
            ShowWarning(QStringLiteral("O caixa não foi fechado: informe o valor de ao menos uma forma de "
                                       "pagamento (dinheiro, cartão, cheque ou outros)."));
        return;
    }
    // What the cash should hold against what was counted, said before the confirmation.
    RelatoriosGerenciais::ContagemFechamento contado{dinheiro, cartao, cheque, outros};
    const CaixaDiario::Resumo resumo = caixas().ResumoFechamento(*c);
    const double diferenca = std::round((contado.total() - resumo.esperado()) * 100.0) / 100.0;
    {
        QStringList vendas;
        for (const CaixaDiario::Resumo::Forma &fp : resumo.vendas)
            vendas << fp.descricao + QStringLiteral(" R$ ") + valorTexto(fp.valor);
        const QString texto =
            QStringLiteral("Fechamento do caixa %1\n").arg(paf.gCaixa)
            + QStringLiteral("Fundo de troco: R$ ") + valorTexto(resumo.abertura) + QStringLiteral("\n")
            + QStringLiteral("Vendas: ") + (vendas.isEmpty() ? QStringLiteral("nenhuma") : vendas.join(QStringLiteral("; ")))
            + (resumo.recargas.isEmpty() ? QString()
                                         : QStringLiteral("\nRecargas: R$ ") + valorTexto(resumo.totalRecargas()))
            + QStringLiteral("\nSuprimentos: R$ ") + valorTexto(resumo.suprimentos)
            + QStringLiteral("\nSangrias: R$ ") + valorTexto(resumo.sangrias)
            + QStringLiteral("\nEsperado: R$ ") + valorTexto(resumo.esperado())
            + QStringLiteral("\nContado: R$ ") + valorTexto(contado.total()) + QStringLiteral("\n")
            + RelatoriosGerenciais::textoDiferenca(diferenca);
        if (diferenca != 0)
            ShowWarning(texto);
        else
            ShowInformation(texto);
    }
    if (!ConfirmaMensagem(QStringLiteral("Confirma o fechamento do caixa aberto para ") + c->usuario))
        return;
    bool reducaoEmitida = false;
    if (gModoDocumento == 0) {
        garanteECF();
        // The closing's withdrawal cannot go out on a day the printer still wants closed.
        reducaoEmitida = ofereceReducaoZPendente();
    }
    try {
        caixas().FechaCaixa(*c, dinheiro, cartao, cheque, outros, [&] {
            if (gModoDocumento != 0)
                return;
            // A model with no non-fiscal voucher at all prints no withdrawal: the closing row is
            // its only record, and the day's Z still follows.
            if (paf.ECFSemComprovantesNaoFiscais()) {
                Log::info(QStringLiteral("Caixa"),
                          QStringLiteral("Fechamento do caixa %1: a impressora não emite comprovante não fiscal, "
                                         "a sangria de R$ %2 fica só no caixa")
                              .arg(paf.gCaixa, valorTexto(dinheiro + cartao + cheque + outros)));
                return;
            }
            // The withdrawal of the total goes out inside the closing: refused, nothing closes.
            if (!paf.EfetuaSangria(valorTexto(dinheiro + cartao + cheque + outros)))
                throw EAbort();
        });
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        ShowWarning(QStringLiteral("Erro ao efetuar fechamento!!!") + QStringLiteral("\n") + TextoOperador(e));
        throw EAbort();
    }
    Log::info(QStringLiteral("Caixa"),
              QStringLiteral("Fechamento do caixa %1 por %2: contado R$ %3 (dinheiro %4, cartão %5, cheque %6, outros "
                             "%7), esperado R$ %8, diferença R$ %9")
                  .arg(paf.gCaixa, paf.gOperador, valorTexto(contado.total()), valorTexto(dinheiro), valorTexto(cartao),
                       valorTexto(cheque), valorTexto(outros), valorTexto(resumo.esperado()), valorTexto(diferenca)));
    // The closing report on the receipt printer once the cash is closed: a report that does not
    // print is told, the cash stays closed.
    if (gModoDocumento != 0) {
        try {
            RelatoriosGerenciais::impressoraCupom()(RelatoriosGerenciais::chunksRelatorioFechamento(
                RelatoriosGerenciais::linhasRelatorioFechamento(paf.gCaixa, paf.gOperador, c->DATA_ABERTURA,
                                                                QDateTime::currentDateTime(), resumo, contado)));
        } catch (const Exception &e) {
            ShowWarning(QStringLiteral("O caixa foi fechado, mas o relatório de fechamento não foi impresso: ")
                        + TextoOperador(e));
        }
    }
    // The closing report once the cash is closed: it records its own control row.
    if (gModoDocumento == 0 && paf.gGerFechaCaixa)
        paf.ImprimirFechamentoCaixa(paf.gOperador, c->usuario, dinheiro + cartao + cheque + outros);
    if (gModoDocumento == 0 && paf.gLXFechaCaixa)
        paf.LeituraX(false, QString());
    // The register's cash is the last of its day: its printer's day closes with it.
    if (gModoDocumento == 0 && !reducaoEmitida
        && ConfirmaMensagem(QStringLiteral("Caixa fechado. Deseja emitir a Redução Z do dia?")))
        paf.ReducaoZ();
}
