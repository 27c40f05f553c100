/*
 * Runs the counter's sale screen: it builds the controls, prepares the counter for the document
 * mode in gModoDocumento and decides whether the screen may be left. A typed code passes from
 * EdtProduto to the queue CdsListaProd, and a clock then calls TimerItensTimer to take it. Keys,
 * menu entries and key labels trigger shared QActions, many of them running a replaceable
 * function. The current order lives in the datasets of DmNorvik, which the sale's methods share.
 * FormShow prepares those datasets, and FormClose refuses to leave by throwing EAbort.
 */
#include "sale/FrmEmiCupom.h"

#include "app/Mensagem.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/Paths.h"
#include "sale/DmNorvikSAT.h"
#include "sale/FrmMensageemProd.h"
#include "sale/FrmNFCe.h"
#include "sale/PagamentosCartao.h"
#include "sale/RelogioFila.h"
#include "sale/VendaECF.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// Needs both pointers to be valid. The destructor can run when they are gone, so it tests them
// before calling this.
TFuncoesPAF &PAF()
{
    return *DmNorvik->PAFECF;
}

QLabel *valor(QWidget *pai, const char *nome, const QString &texto)
{
    auto *l = new QLabel(texto, pai);
    l->setObjectName(QString::fromLatin1(nome));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(p);
    QFont f = l->font();
    f.setPixelSize(28);
    f.setBold(true);
    l->setFont(f);
    return l;
}

QLabel *titulo(QWidget *pai, const QString &texto)
{
    auto *l = new QLabel(texto, pai);
    QFont f = l->font();
    f.setPixelSize(14);
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

// The order of the calls matters. The labels of montaTela keep pointers to the actions, criaMenu
// attaches to EdtProduto, and LigaComandos comes after criaAcoes because comando puts a notice
// into each hook and would overwrite one set earlier.
TFrmEmiCupom::TFrmEmiCupom(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmEmiCupom"));
    setWindowTitle(QStringLiteral("Emissor de Cupom Fiscal"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(1059, 688);
    criaAcoes();
    montaTela();
    criaMenu();
    LigaComandos();
    // FormCreate: the queue, created when not active and emptied.
    CdsListaProd.Name = QStringLiteral("CdsListaProd");
    if (!CdsListaProd.Active()) {
        // The 30 characters match the cut made in enfileira; a change to one needs the other.
        CdsListaProd.addFieldDef(QStringLiteral("codigo"), ftString, 30);
        CdsListaProd.addFieldDef(QStringLiteral("automatico"), ftBoolean);
        CdsListaProd.CreateDataSet();
    }
    CdsListaProd.EmptyDataSet();
    // The screen's own clock must exist before setRelogio, which falls back on it when given null.
    m_relogioProprio = std::make_unique<RelogioQt>(this);
    setRelogio(m_relogioProprio.get());
}

// Disarms the clock first, so no tick reaches a window being destroyed. The two callbacks in the
// PAF object captured this window and that object can outlive it, so they are emptied; a later
// call would otherwise run on freed memory.
TFrmEmiCupom::~TFrmEmiCupom()
{
    if (m_relogio)
        m_relogio->desarma();
    gTEFVenda = TTEFVenda();
    if (DmNorvik && DmNorvik->PAFECF) {
        PAF().Painel = nullptr;
        PAF().OnRestauraAplicativo = nullptr;
    }
}

// Swaps the clock that drives the queue. The old one is disarmed so that two never run together,
// and null goes back to the screen's own. A clock passed in is not owned: it must live until it is
// replaced or the window is destroyed.
void TFrmEmiCupom::setRelogio(RelogioFila *relogio)
{
    if (m_relogio)
        m_relogio->desarma();
    m_relogio = relogio ? relogio : m_relogioProprio.get();
    // The queue's timer runs from creation.
    armaFila(IntervaloFila);
}

// The single place that arms the queue. IntervaloFila is the usual wait; enfileira passes 0 to
// have a new code taken as soon as the event loop turns.
void TFrmEmiCupom::armaFila(int ms)
{
    m_relogio->arma(ms, [this] { executa([this] { TimerItensTimer(); }); });
}

// ---------------------------------------------------------------------------------------------
// Controls, actions and menu
// ---------------------------------------------------------------------------------------------

QAction *TFrmEmiCupom::acao(QAction *&a, const char *nome, const QString &caption, const QKeySequence &atalho,
                            const std::function<void()> &corpo)
{
    // Stores the action in the member given by reference, so the labels, the menu and
    // HabilitaAcoes can use it afterwards.
    a = criaAcao(QString::fromLatin1(nome), caption, atalho, corpo);
    return a;
}

void TFrmEmiCupom::avisaIndisponivel(const QString &funcao)
{
    ShowInformation(QStringLiteral("A função \"") + funcao + QStringLiteral("\" ainda não está disponível nesta versão."));
}

QAction *TFrmEmiCupom::comando(QAction *&a, const char *nome, const QString &caption, const QKeySequence &atalho,
                               std::function<void()> &gancho, const QString &funcao)
{
    // The hook starts as a notice that the function is not available. The action below holds a
    // reference to the hook and not a copy, so a function assigned later is the one that runs,
    // with no new connection. The hook must therefore live as long as the action; an emptied one
    // does nothing.
    gancho = [funcao] { avisaIndisponivel(funcao); };
    return acao(a, nome, caption, atalho, [&gancho] {
        if (gancho)
            gancho();
    });
}

void TFrmEmiCupom::criaAcoes()
{
    const auto tecla = [](int k) { return QKeySequence(k); };
    const auto ctrlAlt = [](Qt::Key k) { return QKeySequence(Qt::CTRL | Qt::ALT | k); };
    acao(ActIncluirCupom, "ActIncluirCupom", QStringLiteral("Incluir Doc. Fiscal"), tecla(Qt::Key_F2),
         [this] { ActIncluirCupomExecute(); });
    acao(ActConsultaProd, "ActConsultaProd", QStringLiteral("Consultar Produto"), tecla(Qt::Key_F3),
         [this] { ActConsultaProdExecute(); });
    comando(ActFechamentoCupom, "ActFechamentoCupom", QStringLiteral("Fechar Doc. Fiscal"), tecla(Qt::Key_F4),
            OnFechamentoCupom, QStringLiteral("Fechar Doc. Fiscal"));
    comando(ActCancelarCupom, "ActCancelarCupom", QStringLiteral("Cancelar Doc. Fiscal"), tecla(Qt::Key_F5),
            OnCancelarCupom, QStringLiteral("Cancelar Doc. Fiscal"));
    comando(ActCancelarItem, "ActCancelarItem", QStringLiteral("Cancelar Item"), tecla(Qt::Key_F6), OnCancelarItem,
            QStringLiteral("Cancelar Item"));
    comando(ActAcionarGaveta, "ActAcionarGaveta", QStringLiteral("Acionar Gaveta"), tecla(Qt::Key_F7),
            OnAcionarGaveta, QStringLiteral("Acionar Gaveta"));
    comando(ActImprimirDAV, "ActImprimirDAV", QStringLiteral("Imprimir Pedido DAV"), tecla(Qt::Key_F8), OnImprimirDAV,
            QStringLiteral("Imprimir Pedido DAV"));
    comando(ActTEFAdm, "ActTEFAdm", QStringLiteral("Efetuar TEF Administrativo"), tecla(Qt::Key_F9), OnTEFAdm,
            QStringLiteral("TEF Administrativo"));
    acao(ActEncerrar, "ActEncerrar", QStringLiteral("Encerrar Emissão de Cupom"), tecla(Qt::Key_F10),
         [this] { ActEncerrarExecute(); });
    acao(ActLePesoBalanca, "ActLePesoBalanca", QStringLiteral("Lê Peso Balanca"), tecla(Qt::Key_F11),
         [this] { ActLePesoBalancaExecute(); });
    comando(ActFecharMesa, "ActFecharMesa", QStringLiteral("Realizar Fechamento de mesas"), ctrlAlt(Qt::Key_R),
            OnFecharMesa, QStringLiteral("Fechamento de mesas"));
    comando(ActAbastecimento, "ActAbastecimento", QStringLiteral("Emitir Abastecimentos"), ctrlAlt(Qt::Key_P),
            OnAbastecimento, QStringLiteral("Emitir Abastecimentos"));
    comando(ActMenuFiscal, "ActMenuFiscal", QStringLiteral("Menu Fiscal"), ctrlAlt(Qt::Key_M), OnMenuFiscal,
            QStringLiteral("Menu Fiscal"));
    comando(ActEmitirCupomVidaLink, "ActEmitirCupomVidaLink", QStringLiteral("Emitir Cupom VidaLink"),
            ctrlAlt(Qt::Key_V), OnEmitirCupomVidaLink, QStringLiteral("Emitir Cupom VidaLink"));
    // Run by the item timer only.
    acao(ActIncluirItem, "ActIncluirItem", QString(), QKeySequence(), [this] { ActIncluirItemExecute(); });
    acao(ActPrevenda, "ActPrevenda", QStringLiteral("Processar Pré-vendas"), QKeySequence(), [] {});
    acao(ActVendaTEF, "ActVendaTEF", QString(), QKeySequence(), [] {});

    comando(ConsultarPreco1, "ConsultarPreco1", QStringLiteral("Consultar preço do produto"),
            QKeySequence(Qt::CTRL | Qt::Key_P), OnConsultarPreco, QStringLiteral("Consultar preço do produto"));
    acao(AtivarDescontoAcrescimonoItem1, "AtivarDescontoAcrescimonoItem1",
         QStringLiteral("Ativar Desconto/Acrescimo no Item"), ctrlAlt(Qt::Key_D),
         [this] { AtivarDescontoAcrescimonoItem1Click(); });
    comando(EmitirNotaManual1, "EmitirNotaManual1", QStringLiteral("Emitir cupom fiscal de nota manual"),
            ctrlAlt(Qt::Key_E), OnNotaManual, QStringLiteral("Emitir cupom fiscal de nota manual"));
    comando(RecargaPrePago1, "RecargaPrePago1", QStringLiteral("Realiza recarga de pré pago"), QKeySequence(),
            OnRecargaPrePago, QStringLiteral("Recarga de pré pago"));
    comando(StatusServico1, "StatusServico1", QStringLiteral("Verificar o status do serviço"), QKeySequence(),
            OnStatusServico, QStringLiteral("Verificar o status do serviço"));
    comando(InutilizarNumeracao1, "InutilizarNumeracao1", QStringLiteral("Inutilizar numeração"), QKeySequence(),
            OnInutilizarNumeracao, QStringLiteral("Inutilizar numeração"));
    comando(GerarPDF1, "GerarPDF1", QStringLiteral("Gerar Arquivo PDF"), QKeySequence(), OnGerarPDF,
            QStringLiteral("Gerar Arquivo PDF"));
    comando(ReenviarNFCe1, "ReenviarNFCe1", QStringLiteral("Reenviar NFCe com pendentes"), QKeySequence(),
            OnReenviarNFCe, QStringLiteral("Reenviar NFCe com pendentes"));
    comando(ContingenciaNFCe1, "ContingenciaNFCe1", QStringLiteral("Emitir NFCe em contingência"), QKeySequence(),
            OnContingenciaNFCe, QStringLiteral("Emitir NFCe em contingência"));
    comando(ListaPedidos1, "ListaPedidos1", QStringLiteral("Lista de Pedidos"), tecla(Qt::Key_F1), OnListaPedidos,
            QStringLiteral("Lista de Pedidos"));
    comando(ReenviarCFe1, "ReenviarCFe1", QStringLiteral("Reenviar CF-e pendentes"), QKeySequence(),
            OnReenviarCFe, QStringLiteral("Reenviar CF-e pendentes"));
    // Hidden until FormShow finds mode 2, the mode this re-send belongs to.
    ReenviarCFe1->setVisible(false);
    // The closing and the re-send of mode 2 (FrmEmiCupomFechamento.cpp).
    OnFechamentoCupom = [this] { ActFechamentoCupomExecute(); };
    OnReenviarCFe = [this] { ReenviarCFe1Click(); };
}

// Makes a label that acts as a button. The action is stored as a plain QObject pointer because
// eventFilter reads the property back as that type; storing it as QAction would change the type
// held in the property. The filter is what makes the click work.
QLabel *TFrmEmiCupom::rotulo(QLabel *&l, const char *nome, const QString &texto, QAction *a)
{
    l = new QLabel(texto, this);
    l->setObjectName(QString::fromLatin1(nome));
    l->setCursor(Qt::PointingHandCursor);
    l->setProperty("acao", QVariant::fromValue(static_cast<QObject *>(a)));
    l->installEventFilter(this);
    QFont f = l->font();
    f.setPixelSize(14);
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Builds the layout and gives the controls their first texts. It must run after criaAcoes, because
// the label table copies the action pointers at this moment.
void TFrmEmiCupom::montaTela()
{
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    Image1 = new QWidget(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAutoFillBackground(true);
    QPalette fundo = Image1->palette();
    fundo.setColor(QPalette::Window, QColor(0xEE, 0xF2, 0xF7));
    Image1->setPalette(fundo);
    raiz->addWidget(Image1, 1);

    auto *grade = new QGridLayout(Image1);
    grade->setContentsMargins(12, 8, 12, 8);

    PnInforma = new QLabel(QStringLiteral("Caixa Livre"), Image1);
    PnInforma->setObjectName(QStringLiteral("PnInforma"));
    PnInforma->setAlignment(Qt::AlignCenter);
    {
        QFont f = PnInforma->font();
        f.setPixelSize(35);
        f.setBold(true);
        PnInforma->setFont(f);
    }
    grade->addWidget(PnInforma, 0, 0, 1, 2);

    // Left: picture and the key labels.
    auto *esquerda = new QVBoxLayout;
    ImgProduto = new QLabel(Image1);
    ImgProduto->setObjectName(QStringLiteral("ImgProduto"));
    ImgProduto->setScaledContents(true);
    ImgProduto->setMinimumSize(320, 240);
    ImgProduto->setFrameShape(QFrame::StyledPanel);
    esquerda->addWidget(ImgProduto, 1);
    auto *teclas = new QGridLayout;
    // Holds the address of each label member, so the loop can fill the member itself. A new label
    // needs just a row here and its action created earlier.
    const struct { QLabel **l; const char *nome; const char *texto; QAction *a; } rotulos[] = {
        {&LbF2, "LbF2", "F2 - Abrir Doc. Fiscal", ActIncluirCupom},
        {&LbF3, "LbF3", "F3 - Consulta Produtos", ActConsultaProd},
        {&LbF4, "LbF4", "F4 - Fechar Doc.Fiscal", ActFechamentoCupom},
        {&LbF5, "LbF5", "F5 - Cancelar Doc. Fiscal", ActCancelarCupom},
        {&LbF6, "LbF6", "F6 - Cancela Item", ActCancelarItem},
        {&LbF7, "LbF7", "F7 - Acionar Gaveta", ActAcionarGaveta},
        {&LbDav, "LbDav", "F8 - Imprimir Pedido DAV", ActImprimirDAV},
        {&LbF9, "LbF9", "F9 - TEF Administrativo", ActTEFAdm},
        {&LbF10, "LbF10", "F10 - Fechar tela de emissão", ActEncerrar},
        {&LbF11, "LbF11", "F11 - Lê Peso Balanca", ActLePesoBalanca},
    };
    int i = 0;
    for (const auto &r : rotulos) {
        // Two labels to a row: the index halved gives the row and its remainder the column. LbF5
        // is index 3, so it goes to row 1, column 1.
        teclas->addWidget(rotulo(*r.l, r.nome, QString::fromUtf8(r.texto), r.a), i / 2, i % 2);
        ++i;
    }
    esquerda->addLayout(teclas);
    grade->addLayout(esquerda, 1, 0);

    // Right: the coupon, the last item and the totals, the entry field.
    auto *direita = new QVBoxLayout;
    Memo = new QPlainTextEdit(Image1);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    // The coupon takes no focus, so a click on it does not pull the keyboard away from the code
    // field.
    Memo->setFocusPolicy(Qt::NoFocus);
    {
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setStyleHint(QFont::Monospace);
        f.setPixelSize(14);
        Memo->setFont(f);
    }
    LbConsumidor = new QLabel(Image1);
    LbConsumidor->setObjectName(QStringLiteral("LbConsumidor"));
    {
        QFont f = LbConsumidor->font();
        f.setPixelSize(16);
        f.setBold(true);
        LbConsumidor->setFont(f);
    }
    direita->addWidget(LbConsumidor);
    direita->addWidget(Memo, 1);
    // Created hidden and placed in no layout, so it takes no room on the screen.
    MemoXML = new QPlainTextEdit(Image1);
    MemoXML->setObjectName(QStringLiteral("MemoXML"));
    MemoXML->setVisible(false);

    PnProduto = new QLabel(QStringLiteral("Descrição do Produto"), Image1);
    PnProduto->setObjectName(QStringLiteral("PnProduto"));
    {
        QFont f = PnProduto->font();
        f.setPixelSize(22);
        f.setBold(true);
        PnProduto->setFont(f);
    }
    direita->addWidget(PnProduto);
    auto *totais = new QGridLayout;
    EdtPreco = valor(Image1, "EdtPreco", QStringLiteral("R$ 0.000"));
    EdtQuant = valor(Image1, "EdtQuant", QStringLiteral("0.000"));
    EdtTotalItem = valor(Image1, "EdtTotalItem", QStringLiteral("R$ 0.000"));
    EdtTotalCupom = valor(Image1, "EdtTotalCupom", QStringLiteral("R$ 0.000"));
    totais->addWidget(titulo(Image1, QStringLiteral("Preço unitário")), 0, 0);
    totais->addWidget(titulo(Image1, QStringLiteral("Quantidade")), 0, 1);
    totais->addWidget(titulo(Image1, QStringLiteral("Total do item")), 0, 2);
    totais->addWidget(EdtPreco, 1, 0);
    totais->addWidget(EdtQuant, 1, 1);
    totais->addWidget(EdtTotalItem, 1, 2);
    totais->addWidget(titulo(Image1, QStringLiteral("Total do cupom")), 2, 0, 1, 2);
    totais->addWidget(EdtTotalCupom, 2, 2);
    direita->addLayout(totais);
    LbTroco = new QLabel(Image1);
    LbTroco->setObjectName(QStringLiteral("LbTroco"));
    {
        // The change stays readable from the customer's side of the counter.
        QFont f = LbTroco->font();
        f.setPixelSize(36);
        f.setBold(true);
        LbTroco->setFont(f);
        QPalette p = LbTroco->palette();
        p.setColor(QPalette::WindowText, QColor(0x00, 0x60, 0x20));
        LbTroco->setPalette(p);
    }
    direita->addWidget(LbTroco);
    direita->addWidget(titulo(Image1, QStringLiteral("Código do produto")));
    EdtProduto = new QLineEdit(Image1);
    EdtProduto->setObjectName(QStringLiteral("EdtProduto"));
    // Limits what can be typed. The queue accepts up to 30 characters, so a code queued by another
    // route may be longer than one entered here.
    EdtProduto->setMaxLength(20);
    EdtProduto->setFrame(false);
    {
        QFont f = EdtProduto->font();
        f.setPixelSize(26);
        f.setBold(true);
        EdtProduto->setFont(f);
    }
    // This filter turns entering and leaving the field into EdtProdutoEnter and EdtProdutoExit.
    EdtProduto->installEventFilter(this);
    direita->addWidget(EdtProduto);
    grade->addLayout(direita, 1, 1);
    grade->setColumnStretch(0, 2);
    grade->setColumnStretch(1, 3);

    StatusBar1 = new QWidget(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    auto *barra = new QHBoxLayout(StatusBar1);
    barra->setContentsMargins(2, 2, 2, 2);
    const int larguras[6] = {130, 180, 80, 300, 200, 50};
    for (int p = 0; p < 6; ++p) {
        Panels[p] = new QLabel(StatusBar1);
        Panels[p]->setObjectName(QStringLiteral("StatusPanel%1").arg(p));
        Panels[p]->setMinimumWidth(larguras[p]);
        Panels[p]->setFrameShape(QFrame::Panel);
        Panels[p]->setFrameShadow(QFrame::Sunken);
        // The widths above are minimums. The last panel alone stretches and takes the room left
        // over.
        barra->addWidget(Panels[p], p == 5 ? 1 : 0);
    }
    raiz->addWidget(StatusBar1);
}

// MenuFiscal1 is an entry of its own that forwards to ActMenuFiscal. FormShow can hide the entry
// outside mode 0 while ActMenuFiscal keeps its key, since a hidden QAction would lose its
// shortcut. The submenu is a member because FormShow switches it by mode.
void TFrmEmiCupom::criaMenu()
{
    MenuFiscal1 = new QAction(QStringLiteral("Menu Fiscal"), this);
    MenuFiscal1->setObjectName(QStringLiteral("MenuFiscal1"));
    connect(MenuFiscal1, &QAction::triggered, ActMenuFiscal, &QAction::trigger);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    for (QAction *a : {ActIncluirCupom, ActConsultaProd, ActFechamentoCupom, ActCancelarCupom, ActCancelarItem,
                       ActAcionarGaveta, ActImprimirDAV, ActTEFAdm, ActEncerrar, ActLePesoBalanca, ConsultarPreco1,
                       MenuFiscal1, AtivarDescontoAcrescimonoItem1, ActFecharMesa, ActAbastecimento,
                       ActEmitirCupomVidaLink, EmitirNotaManual1, RecargaPrePago1})
        PopupMenu1->addAction(a);
    OpcoesNFCe1 = PopupMenu1->addMenu(QStringLiteral("Opções de NFCe"));
    OpcoesNFCe1->setObjectName(QStringLiteral("OpcoesNFCe1"));
    for (QAction *a : {StatusServico1, InutilizarNumeracao1, GerarPDF1, ReenviarNFCe1, ContingenciaNFCe1})
        OpcoesNFCe1->addAction(a);
    PopupMenu1->addAction(ReenviarCFe1);
    PopupMenu1->addAction(ListaPedidos1);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives a point inside the widget and popup expects a screen position, hence the
    // mapping.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(mapToGlobal(p)); });
    // The code field holds the focus: its menu key and right click open the screen's menu, not
    // the field's own cut and paste (the NFC-e options and the recharge have no key of their own).
    EdtProduto->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EdtProduto, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(EdtProduto->mapToGlobal(p)); });
}

// ---------------------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------------------

bool TFrmEmiCupom::eventFilter(QObject *watched, QEvent *event)
{
    // Serves two kinds of watched object: the code field, for its focus, and the key labels, for
    // their clicks. Focus events are not swallowed; they go on to the base class, so the field
    // still shows its cursor.
    if (watched == EdtProduto) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // Entering and leaving the field, not the window gaining or losing the focus.
            const Qt::FocusReason r = static_cast<QFocusEvent *>(event)->reason();
            if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason) {
                if (event->type() == QEvent::FocusIn)
                    executa([this] { EdtProdutoEnter(); });
                else
                    executa([this] { EdtProdutoExit(); });
            }
        }
    } else if (event->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) {
        // A key label triggers its action, which refuses while it is disabled: a click during a
        // closing starts no second one.
        const auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton) {
            // Finds the action rotulo stored. A widget without the property yields null and its
            // click goes on as usual. On a label the click ends here even when the action is
            // disabled.
            if (auto *a = qobject_cast<QAction *>(watched->property("acao").value<QObject *>())) {
                if (a->isEnabled() && a->isVisible())
                    a->trigger();
                return true;
            }
        }
    }
    return TFrmPadrao::eventFilter(watched, event);
}

// Acts while the code field has the focus; elsewhere keys keep their usual meaning. Escape is
// tried from the smallest effect to the largest: take away a refusal's panel, give up a waiting
// weight, ask to leave. One press does one of these, so clearing a panel can never close the sale.
bool TFrmEmiCupom::keyPreview(QKeyEvent *e)
{
    if (focusWidget() != EdtProduto)
        return false;
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // A refusal's panel up: Escape takes it away and nothing more.
        if (TFrmMensageemProd::RetiraAviso(this))
            return true;
        // A weight waiting for its item: Escape on the empty field gives it up.
        if (pPesoBalanca > 0 && EdtProduto->text().isEmpty()) {
            // Dropping the weight also clears the panel that showed it. With a code already typed
            // this branch is passed over, and Escape goes on to the question about leaving.
            pPesoBalanca = 0;
            Panels[2]->clear();
            return true;
        }
        // EdtProdutoKeyDown: No keeps the screen as it is (the key goes no further).
        if (AskYesNo(QStringLiteral("Deseja realmente sair da Tela de Venda ?"), QStringLiteral("Atenção")))
            close();
        return true;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Enter leaves the field, which queues the code and comes back to it.
        EdtProdutoExit();
        return true;
    }
    return false;
}

void TFrmEmiCupom::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    executa([this] { FormShow(); });
}

void TFrmEmiCupom::reject()
{
    // Esc outside the entry field and the window's close go through the closing checks.
    close();
}

// FormClose throws to refuse, so pode stays false unless it ran to its end, and the event is then
// ignored. The dialog is ended with done and not through the base closeEvent, which calls reject;
// reject here calls close, and that would come back to this method.
void TFrmEmiCupom::closeEvent(QCloseEvent *event)
{
    bool pode = false;
    executa([&] {
        FormClose();
        pode = true;
    });
    if (!pode) {
        event->ignore();
        return;
    }
    event->accept();
    done(QDialog::Rejected);
}

void TFrmEmiCupom::ActEncerrarExecute()
{
    close();
}

// ---------------------------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------------------------

bool TFrmEmiCupom::pedidoAberto() const
{
    // An order counts as open when its dataset holds a row; no status column is looked at. Loading
    // order 0 is therefore the way to leave this state.
    return DmNorvik->CdsPedidos.Active() && !DmNorvik->CdsPedidos.IsEmpty();
}

// Switches the sale commands together, so that a step under way cannot be interrupted by another.
// Entries such as the menu fiscal and the NFC-e options are not in the list and keep their state.
// Visibility is not touched, so a command FormShow hid does not return to the menu.
void TFrmEmiCupom::HabilitaAcoes(bool habilita)
{
    for (QAction *a : {ActIncluirCupom, ActIncluirItem, ActFechamentoCupom, ActCancelarCupom, ActCancelarItem,
                       ActAcionarGaveta, ActImprimirDAV, ActTEFAdm, ActEncerrar, ActVendaTEF, ActLePesoBalanca,
                       ActConsultaProd, ActFecharMesa, ActPrevenda, ActAbastecimento})
        a->setEnabled(habilita);
}

// Shows the current item's price, quantity and total, and the total of the order. The datasets
// must already be on the item to show, as no cursor is moved here. With no items the three item
// values are zero.
void TFrmEmiCupom::AtualizaTotais()
{
    const TFuncoesPAF &paf = PAF();
    const DataSet &itens = DmNorvik->CdsPedidoItens;
    // The -1 in totalAbastecimento means "not a dispense". Zero would not do, since a dispense may
    // carry a zero amount, which is why the tests below ask for >= 0.
    double preco = 0, quant = 0, desconto = 0, acrescimo = 0, totalAbastecimento = -1;
    if (itens.Active() && !itens.IsEmpty()) {
        preco = itens.FieldByName(QStringLiteral("VALOR")).AsFloat();
        quant = itens.FieldByName(QStringLiteral("QUANTIDADE")).AsFloat();
        desconto = itens.FieldByName(QStringLiteral("DESCONTO")).AsFloat();
        acrescimo = itens.FieldByName(QStringLiteral("ACRESCIMO")).AsFloat();
        // A dispense shows what the pump showed: its price per litre to three decimals and its amount.
        if (itens.FieldByName(QStringLiteral("ID_ABASTECIMENTO")).AsInteger() > 0)
            totalAbastecimento = itens.FieldByName(QStringLiteral("VALOR_TOTAL")).AsFloat();
    }
    EdtPreco->setText(FormatFloat(totalAbastecimento >= 0 ? QStringLiteral("0.000") : paf.gFormatoDec, preco));
    EdtQuant->setText(FormatFloat(QStringLiteral("0.000"), quant));
    // A dispense shows its stored total. Another item is worked out as quantity times price, less
    // discount, plus surcharge: 3 at 2.50 with 0.50 off gives 7.00.
    EdtTotalItem->setText(FormatFloat(paf.gFormatoDec, totalAbastecimento >= 0
                                                           ? totalAbastecimento
                                                           : TruncaValor(paf.gDecimais, quant * preco - desconto + acrescimo)));
    // Without an open order the id is 0, and the total is shown as zero without asking the
    // database.
    const int id = pedidoAberto() ? DmNorvik->CdsPedidos.FieldByName(QStringLiteral("ID")).AsInteger() : 0;
    EdtTotalCupom->setText(FormatFloat(paf.gFormatoDec, id > 0 ? DmNorvik->RetornaTotalCupom(id) : 0.0));
}

// Resets the look of the counter and the two note fields, but no dataset: a caller ending a sale
// has to empty the order itself. Passing false keeps the picture now on the screen.
void TFrmEmiCupom::AparenciaLivre(bool comImagem)
{
    PnInforma->setText(QStringLiteral("Caixa Livre"));
    PnProduto->clear();
    LbConsumidor->clear();
    // The change of the sale just closed stays until the next sale opens (ActIncluirCupom).
    // A refusal of the sale just ended is not left over the next one.
    TFrmMensageemProd::RetiraAviso(this);
    sNotaManual.clear();
    sNotaEletronica.clear();
    if (comImagem)
        carregaImagem(QString());
}

void TFrmEmiCupom::MostraConsumidor()
{
    // Reduced to digits first, so punctuation in the document affects neither the comparison with
    // the placeholder nor the length test below.
    const QString doc = RetornaSomenteNumeros(gClienteCupom.CPF);
    const QString nome = gClienteCupom.Cliente.trimmed();
    // The placeholder document of the unidentified consumer is no identification.
    if (doc.isEmpty() || doc == QLatin1String("11111111111")) {
        LbConsumidor->clear();
        return;
    }
    // The length decides the label: 14 digits is a company's CNPJ, another length is shown as CPF.
    QString t = QStringLiteral("Consumidor: ") + (doc.size() == 14 ? QStringLiteral("CNPJ ") : QStringLiteral("CPF "))
                + doc;
    if (!nome.isEmpty())
        t += QStringLiteral(" - ") + nome;
    LbConsumidor->setText(t);
}

// Tries the product's photo, then the general background, and clears the picture when neither
// exists. Code 789 looks for 789.jpg in the folder imagens beside the program; an empty code goes
// straight to the background.
void TFrmEmiCupom::carregaImagem(const QString &codigo)
{
    if (!codigo.isEmpty()) {
        const QString foto = Paths::besideProgram(QStringLiteral("imagens\\") + codigo + QStringLiteral(".jpg"));
        if (QFile::exists(foto)) {
            ImgProduto->setPixmap(QPixmap(foto));
            return;
        }
    }
    const QString fundo = Paths::besideProgram(QStringLiteral("imagens\\fundovenda.jpg"));
    if (QFile::exists(fundo))
        ImgProduto->setPixmap(QPixmap(fundo));
    else
        ImgProduto->clear();
}

// A row still being inserted or edited is posted first, so the dataset is back to browsing before
// it is emptied.
void TFrmEmiCupom::esvaziaFila()
{
    if (CdsListaProd.State() == dsInsert || CdsListaProd.State() == dsEdit)
        CdsListaProd.Post();
    CdsListaProd.EmptyDataSet();
}

// Adds a code at the end of the queue, cut to the field's 30 characters. During a registration or
// a closing the row is stored and the clock left alone, so the queue is not started in the middle
// of either. The automatico mark stays with the code.
void TFrmEmiCupom::enfileira(const QString &codigo, bool automatico)
{
    CdsListaProd.Append();
    CdsListaProd.FieldByName(QStringLiteral("codigo")).setAsString(codigo.left(30));
    CdsListaProd.FieldByName(QStringLiteral("automatico")).setAsBoolean(automatico);
    CdsListaProd.Post();
    // Taken on the next turn of the event loop; a registration under way takes it when it ends.
    if (!m_registrando && !xFechamento)
        armaFila(0);
}

// Loads order 0 into the three datasets, the state in which no sale is open. The order, its items
// and its payments change together, so items of one order are never left beside another.
void TFrmEmiCupom::pedidoVazio()
{
    DmNorvik->Dados_Pedido(0, 0);
    DmNorvik->Dados_PedidoItens(0);
    DmNorvik->Dados_PedidoFP(0, false);
}

// ---------------------------------------------------------------------------------------------
// Set-up and closing
// ---------------------------------------------------------------------------------------------

void TFrmEmiCupom::FormShow()
{
    // Prepares the counter at each showing, so steps such as the DAV, table and fuel commands
    // first switch a command off and then on if its setting asks for it. The general datasets are
    // opened before the mode's own service, and pending documents are dealt with before the field
    // receives the focus.
    TFuncoesPAF &paf = PAF();
    // FormClose disarms the clock, so a screen shown a second time has to arm it again.
    if (!m_relogio->armado())
        armaFila(IntervaloFila);
    // 1.
    TFormMensagem aguarde(QStringLiteral("Aguarde... inicializa a tela de emissão de cupom fiscal!"), 550, 150,
                          Qt::white, TFormMensagem::clSilver());
    aguarde.mostrar();
    // Paints now, because the loading that follows keeps the event loop from doing it.
    repaint();
    // 2.
    ActImprimirDAV->setEnabled(false);
    ActImprimirDAV->setVisible(false);
    // Step 4 has the last word: with gDAVPV and gRestaurante both on, the DAV command ends up
    // disabled and hidden.
    if (paf.gDAVPV) {
        ActImprimirDAV->setEnabled(true);
        ActImprimirDAV->setVisible(true);
    }
    // 3.
    DmNorvik->Dados_Empresa(gIDEmpresa);
    EmitirNotaManual1->setVisible(true);
    // The company row or the column may be absent. The pointer is then null and the manual note
    // entry stays visible, as set just above.
    const Field *perfil = DmNorvik->CdsEmpresa.Active() && !DmNorvik->CdsEmpresa.IsEmpty()
                              ? DmNorvik->CdsEmpresa.FindField(QStringLiteral("PERFIL_PAFECF"))
                              : nullptr;
    if (perfil) {
        // The profile is trimmed before the comparison, so padding in the column does not matter.
        // Z and Y take the manual note away.
        const QString p = perfil->AsString().trimmed();
        if (p == QLatin1String("Z") || p == QLatin1String("Y"))
            EmitirNotaManual1->setVisible(false);
    }
    // 4.
    ActFecharMesa->setEnabled(false);
    ActFecharMesa->setVisible(false);
    if (paf.gRestaurante) {
        ActFecharMesa->setEnabled(true);
        ActFecharMesa->setVisible(true);
        LbDav->setVisible(false);
        ActImprimirDAV->setEnabled(false);
        ActImprimirDAV->setVisible(false);
    }
    // 5.
    ActAbastecimento->setEnabled(false);
    ActAbastecimento->setVisible(false);
    if (paf.gPosto) {
        ActAbastecimento->setEnabled(true);
        ActAbastecimento->setVisible(true);
    }
    // 6.
    MenuFiscal1->setVisible(gModoDocumento == 0);
    // A submenu is hidden through its menuAction. It begins hidden in every mode, and step 9 shows
    // it again for mode 1.
    OpcoesNFCe1->menuAction()->setVisible(false);
    RecargaPrePago1->setVisible(paf.sTipoTef == 1);
    RecargaPrePago1->setEnabled(paf.sTipoTef == 1);
    // 7.
    Panels[5]->setText(QStringLiteral("MODO: Normal"));
    // Lets the PAF code write on this screen's panel while a device is busy. It holds this
    // window's address, which is why the destructor empties it.
    paf.Painel = [this](const QString &texto) {
        PnInforma->setText(texto);
        // The whole screen, not the panel alone: a box closed over it during a device's wait
        // would stay drawn there until the wait ends.
        repaint();
    };
    // The program's windows back from minimised (a card-payment client may have covered them).
    paf.OnRestauraAplicativo = [this] {
        QWidget *principal = parentWidget() ? parentWidget()->window() : nullptr;
        // The main window is raised first and the sale screen second, so the sale screen ends
        // above it. A screen without a parent has no main window, and the null entry is passed
        // over.
        for (QWidget *w : {principal, static_cast<QWidget *>(this)}) {
            if (w && w->isMinimized())
                w->showNormal();
            if (w)
                w->raise();
        }
        // The dialog the exchange ran from goes on top again and takes the keys: raising the
        // screen alone would leave it behind, and no window manager gives the focus back.
        QWidget *topo = QApplication::activeModalWidget();
        // With no modal dialog visible, this screen itself is the one to bring forward.
        if (!topo || !topo->isVisible())
            topo = this;
        topo->raise();
        topo->activateWindow();
    };
    // 8.
    DmProdutos->Dados_Produto(0);
    // Order 0 opens the datasets without a sale, so the later steps and AtualizaTotais can read
    // them and find no open order.
    DmNorvik->Dados_Pedido(0, 0);
    DmNorvik->Dados_PedidoItens(0);
    DmNorvik->Dados_PedidoFP(0, false);
    DmNorvik->Dados_FormaPagto();
    // The NCM row of each item is opened when it is registered: no need for the whole table.
    DmProdutos->Dados_NCM(QString(), 0);
    DmNorvik->Dados_Config(gIDEmpresa);
    // 9.
    if (gModoDocumento == 1) {
        static const char *const formas[] = {"MODO: Normal",  "MODO: Contingência", "MODO: SCAN",
                                             "MODO: DPEC",    "MODO: FSDA",         "MODO: SVCAN",
                                             "MODO: SVCRS",   "MODO: SVCSP",        "MODO: OffLine"};
        const int f = DmNorvik->sFormas;
        // The values run from 1 and the table from 0: 1 shows "MODO: Normal" and 9 "MODO:
        // OffLine". A value outside 1 to 9 leaves the panel as it was. Any value other than 1 also
        // brings the contingency warning.
        if (f >= 1 && f <= 9)
            Panels[4]->setText(QString::fromUtf8(formas[f - 1]));
        if (f != 1)
            ShowWarning(QStringLiteral("É importante ressaltar que a utilização de contingência off-line\r\n"
                                       "deve se restringir as situações de efetiva impossibilidade de\r\n"
                                       "autorização da NFC-e em tempo real, haja vista que pode vir a\r\n"
                                       "representar custos e riscos adicionais ao contribuinte."));
        OpcoesNFCe1->menuAction()->setVisible(true);
        // The NFC-e service is reached through functions that may be unset, so each is tested
        // before use. Without this one the operator is warned and the screen still opens.
        if (AtualizaConfigVuRi)
            AtualizaConfigVuRi();
        else
            ShowWarning(QStringLiteral("Nenhum serviço de NFC-e configurado!"));
        // Sent and not answered: asked for again at each opening.
        if (VerificaPendentesNFCe)
            VerificaPendentesNFCe();
        if (VerificaContingenciaPendente)
            VerificaContingenciaPendente();
    }
    // 10. The re-send of a refused CF-e stays reachable in this mode.
    ReenviarCFe1->setVisible(gModoDocumento == 2);
    if (gModoDocumento == 2) {
        // A missing initialiser counts as a device not initialised. The pending check runs
        // whatever the result was.
        const bool inicializado = InicializaSAT ? InicializaSAT() : false;
        Panels[4]->setText(inicializado ? QStringLiteral("SAT Inicializado") : QStringLiteral("SAT não Inicializado"));
        if (VerificaPendentesSAT)
            VerificaPendentesSAT();
    }
    // A sale the start found recorded without its card slip: its cards were undone there, its
    // document goes now that the device is ready.
    const auto cancelaSemComprovante = [&] {
        // The id is copied and the shared field cleared before the attempt. If the cancel fails,
        // the second test in step 12 finds 0 and does not try the same sale again. Order 0 is
        // loaded afterwards, so the cancelled sale does not stay open on the screen.
        const int semComprovante = paf.gPedidoSemComprovanteTEF;
        paf.gPedidoSemComprovanteTEF = 0;
        executa([&] { cancelaVendaSemComprovante(semComprovante); });
        DmNorvik->Dados_Pedido(0, 0);
    };
    // Modes 1 and 2 can cancel here, since their service was set up above. In mode 0 the cancel
    // waits for the printer recovery in step 12.
    if (paf.gPedidoSemComprovanteTEF > 0 && (gModoDocumento == 1 || gModoDocumento == 2))
        cancelaSemComprovante();
    avisaVendasSemDocumento();
    // 11.
    sDAV = false;
    sMesa = false;
    // Must be false before codes arrive: while it is set, enfileira stores a code without arming
    // the clock.
    xFechamento = false;
    Memo->clear();
    // 12.
    if (gModoDocumento == 0) {
        // The recovery may bring back an order that was open. The cancel below is then held, as it
        // would replace that order in the datasets, and the pending id is kept.
        RecuperaECFNaAbertura(*this);
        // The printer is open and free now: the coupon whose slip never printed can go.
        if (paf.gPedidoSemComprovanteTEF > 0 && !pedidoAberto())
            cancelaSemComprovante();
    }
    EdtProduto->setFocus();
    // 13.
    DmNorvik->Dados_Empresa(gIDEmpresa);
    // Comes after the recovery, so the totals are those of a recovered order, or zero when there
    // is none.
    AtualizaTotais();
    // The last document of the counter's mode, as the database has it, until the next one.
    {
        const QString modelo = ModeloDoModo(gModoDocumento);
        TUltimoDocumento ultimo;
        try {
            ultimo = UltimoDocumento(paf.gCaixa, modelo);
        } catch (const EDatabaseError &) {
            // The database away: the bar waits for the next document.
        }
        Panels[0]->setText(ultimo.IDPedido > 0 ? TextoUltimoDocumento(modelo, ultimo.Numero)
                                               : QStringLiteral("Ultimo Documento: "));
    }
    Panels[1]->setText(QStringLiteral("Operador: ") + paf.gNomeOperador);
    Panels[2]->setText(QStringLiteral("PDV: ") + paf.gCaixa);
    Panels[3]->setText(QStringLiteral("Pressione Ctrl+Alt+M para o menu fiscal"));
    // 14.
    carregaImagem(QString());
}

void TFrmEmiCupom::FormClose()
{
    // 1.
    if (VerificaContingenciaPendente)
        VerificaContingenciaPendente();
    // 2.
    if (gModoDocumento == 0 && gPedidoECF.EstadoECF && gPedidoECF.EstadoECF() == TPedidoECF::estVenda) {
        ShowWarning(QStringLiteral("É necessário finalizar o cupom aberto!"));
        throw EAbort();
    }
    // 3. An order sent to the SAT whose outcome is not known stays as it is, for the pending check.
    const int idAberto = pedidoAberto() ? DmNorvik->CdsPedidos.FieldByName(QStringLiteral("ID")).AsInteger() : 0;
    // Two ways of having been sent without a recorded answer: a pending SAT session for this order
    // or, in mode 1, an NFC-e sent and not yet saved. This branch warns but does not throw, so the
    // screen closes and the order is kept for the check.
    if (idAberto > 0 && (TDmNorvikSAT::SessaoPendente(idAberto) > 0
                         || (gModoDocumento == 1 && NFCeEnviadasSemGravacao(0).contains(idAberto)))) {
        ShowWarning(QStringLiteral("O pedido %1 foi enviado %2 e o resultado ainda não está gravado: ele não será "
                                   "cancelado e fica pendente para a verificação de pendentes.")
                        .arg(idAberto)
                        .arg(gModoDocumento == 1 ? QStringLiteral("à SEFAZ") : QStringLiteral("ao SAT")));
    } else if (pedidoAberto()) {
        // Answering no is a refusal to leave: the warning asks for the closing and EAbort keeps
        // the screen with its order.
        if (!ConfirmaCancelamento(QStringLiteral("O lançamento em aberto será cancelado. Prosseguir?"))) {
            ShowWarning(QStringLiteral("Proceda o fechamento do lançamento!"));
            throw EAbort();
        }
        // A cancel needs the same release as F5, whoever leaves the screen; not released, or not
        // cancelled (the cancel said why), the screen stays with the order.
        if (!CancelaAbertoAoSair())
            throw EAbort();
    }
    // 4.
    DmNorvik->CdsPedidos.Close();
    // The datasets are closed after the last possible refusal, so a screen that stays open still
    // has its order, items and payments loaded.
    DmNorvik->CdsPedidoItens.Close();
    DmProdutos->CdsProdutos.Close();
    DmNorvik->CdsPedidoFP.Close();
    DmNorvik->CdsFormaPag.Close();
    // Codes still waiting in the queue are dropped, so they cannot enter a sale at the next
    // showing.
    CdsListaProd.EmptyDataSet();
    // With the order datasets closed, a tick would have nothing to work on. FormShow arms the
    // clock again.
    m_relogio->desarma();
}
