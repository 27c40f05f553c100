/*
 * Closes a sale by collecting payments until they cover the order's total. FormShow recomputes the
 * order's values, then a payment key runs pagamento, which checks the kind and leaves it in
 * sFormaPag and sVincular for ActIncluirExecute to record; ActConfirmarExecute saves the order and
 * ends in done. The order, its payments and the payment terms are datasets of DmNorvik, so the
 * form works on their current records and DmNorvik must exist before it is built. Paid and
 * remaining amounts sit in the one-row CdsTotalPago. The value edits are plain copies, so
 * mostraValores has to follow a change of the data. A refused step warns and usually throws
 * EAbort, which skips whatever was to come after it.
 */
#include "sale/FrmFecharCupom.h"

#include "data/CaixaDiario.h"

#include "app/LibraryForms.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/Paths.h"
#include "sale/FrmValorFormaPag.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// Set by the constructor and cleared by the destructor, there only if it still points to the form
// being destroyed, so a newer form keeps its pointer.
TFrmFecharCupom *FrmFecharCupom = nullptr;

namespace {

// Flag values as the datasets hold them: VINCULAR is written with one of the two, and CONFIRMADO
// is compared with N before a payment is removed.
const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

// A null field counts as 0, so totals can be summed without testing each field, for example an
// order whose DESCONTO was not filled in yet.
double num(const DataSet &ds, const char *nome)
{
    const Field &f = ds.FieldByName(QLatin1String(nome));
    return f.IsNull() ? 0.0 : f.AsFloat();
}
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = ds.FieldByName(QLatin1String(nome));
    return f.IsNull() ? 0 : f.AsInteger();
}
void define(DataSet &ds, const char *nome, const QVariant &v)
{
    ds.FieldByName(QLatin1String(nome)).setValue(v);
}
// Tells whether a record is open for writing. Callers use it to avoid a second Edit and to call
// Cancel only when there is something to cancel.
bool editando(const DataSet &ds)
{
    return ds.State() == dsEdit || ds.State() == dsInsert;
}

// The grid's three columns of the payments, in this order, with their own titles.
constexpr std::pair<const char *, const char *> kColunasPagamento[] = {
    {"DESCRICAO", "Descrição"}, {"VALOR", "Valor"}, {"CONFIRMADO", "Conf."}};

// Replaces header texts and nothing else. Being an identity proxy, it keeps the source's rows and
// columns, which is why the form can use a row or column number of the grid directly on
// DataPagamento and the other way round.
class TitulosPagamento : public QIdentityProxyModel
{
public:
    explicit TitulosPagamento(DataSetModel *origem, QObject *parent) : QIdentityProxyModel(parent), m_origem(origem)
    {
        setSourceModel(origem);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // A field missing from kColunasPagamento, another role or the vertical header falls
        // through to the source's own answer.
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            if (const Field *f = m_origem->fieldAt(section))
                for (const auto &[campo, titulo] : kColunasPagamento)
                    if (f->FieldName() == QLatin1String(campo))
                        return QString::fromUtf8(titulo);
        return QIdentityProxyModel::headerData(section, o, role);
    }

private:
    DataSetModel *m_origem;
};

// One payment kind: its action, button, shortcut and dialog title. The kind's number is not stored
// here, since it is the position in kTipos.
struct Tipo
{
    const char *acao;
    const char *botao;
    const char *legenda;
    Qt::Key tecla;
    const char *titulo;   // of the value dialog
};
// The position is the payment kind, 0 to 6: it is passed to pagamento and stored in
// TIPO_DOCUMENTO. Reordering the rows would change the meaning of recorded payments and break the
// match with the campos and acoes arrays of the constructor.
const Tipo kTipos[7] = {
    {"ActDinheiro", "BitBtn3", "F1 - Dinheiro", Qt::Key_F1, "Dinheiro"},
    {"ActCheque", "BitBtn4", "F2 - Cheque  ", Qt::Key_F2, "Cheque"},
    {"ActCartao", "BitBtn5", "F3 - Cartao   ", Qt::Key_F3, "Cartão"},
    {"ActPromissoria", "BitBtn6", "F4 - Promissória", Qt::Key_F4, "A Prazo"},
    {"ActCarnet", "BitBtn7", "F5 - Carnê         ", Qt::Key_F5, "A Prazo"},
    {"ActBoleto", "BitBtn8", "F6 - Boleto        ", Qt::Key_F6, "A Prazo"},
    {"ActOutras", "BitBtn9", "F7 - Outras       ", Qt::Key_F7, "A Prazo"},
};

} // namespace

TFrmFecharCupom::TFrmFecharCupom(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmFecharCupom"));
    setWindowTitle(QStringLiteral("Fechamento do Cupom"));
    // Without the close button and system menu, the user leaves by confirming or cancelling, so
    // sOK gets its value on a known path.
    setWindowFlags(windowFlags() & ~(Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    FrmFecharCupom = this;

    ImgFundo = new QLabel(this);
    ImgFundo->setObjectName(QStringLiteral("ImgFundo"));
    ImgFundo->setScaledContents(true);
    // 1. The background picture, when the installation has one.
    const QString fundo = Paths::besideProgram(QStringLiteral("imagens/fechamento.jpg"));
    if (QFileInfo::exists(fundo))
        ImgFundo->setPixmap(QPixmap(fundo));
    ImgFundo->lower();

    auto *lay = new QVBoxLayout(this);
    auto *lbPrazo = new QLabel(QStringLiteral("Prazo de Pagamento"), this);
    ComboFormaPag = new QComboBox(this);
    ComboFormaPag->setObjectName(QStringLiteral("ComboFormaPag"));
    ComboFormaPag->setMinimumWidth(300);
    lay->addWidget(lbPrazo);
    lay->addWidget(ComboFormaPag);
    connect(ComboFormaPag, &QComboBox::currentIndexChanged, this,
            [this](int i) { executa([this, i] { ComboFormaPagChange(i); }); });

    auto *meio = new QHBoxLayout;
    auto *botoes = new QVBoxLayout;
    // Both arrays run parallel to kTipos, so the loop can fill the button and action members by
    // kind.
    QPushButton **campos[7] = {&BitBtn3, &BitBtn4, &BitBtn5, &BitBtn6, &BitBtn7, &BitBtn8, &BitBtn9};
    QAction **acoes[7] = {&ActDinheiro, &ActCheque, &ActCartao, &ActPromissoria, &ActCarnet, &ActBoleto, &ActOutras};
    for (int k = 0; k < 7; ++k) {
        const Tipo &t = kTipos[k];
        auto *b = new QPushButton(QString::fromUtf8(t.legenda), this);
        b->setObjectName(QString::fromLatin1(t.botao));
        // An auto-default button of a dialog answers Enter, which here could start a payment while
        // the user is only typing a value.
        b->setAutoDefault(false);
        botoes->addWidget(b);
        *campos[k] = b;
        *acoes[k] = criaAcao(QString::fromLatin1(t.acao), QString::fromUtf8(t.legenda), QKeySequence(t.tecla),
                             [this, k] { pagamento(k); });
        // The click triggers the action, so button and function key share one path into pagamento.
        connect(b, &QPushButton::clicked, *acoes[k], &QAction::trigger);
    }
    ActIncluir = new QAction(QStringLiteral("Adicionar Pagamentos"), this);
    ActIncluir->setObjectName(QStringLiteral("ActIncluir"));
    connect(ActIncluir, &QAction::triggered, this, [this] { executa([this] { ActIncluirExecute(); }); });
    meio->addLayout(botoes);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataPagamento = new DataSetModel(&pagamentos(), this);
    DBGrid1->setModel(new TitulosPagamento(DataPagamento, this));
    // Moves the listed fields to the first visual places and hides what lies beyond them. With ID,
    // TIPO_DOCUMENTO, DESCRICAO, VALOR, CONFIRMADO, the last three move to places 0, 1 and 2,
    // visual ends at 3, and ID, now at place 3, is hidden. Only visual positions move; the logical
    // column numbers stay those of the dataset.
    auto escondeColunas = [this] {
        QHeaderView *h = DBGrid1->horizontalHeader();
        int visual = 0;
        for (const auto &[campo, titulo] : kColunasPagamento)
            for (int c = 0; c < DataPagamento->columnCount(); ++c)
                if (const Field *f = DataPagamento->fieldAt(c); f && f->FieldName() == QLatin1String(campo))
                    h->moveSection(h->visualIndex(c), visual++);
        for (int c = 0; c < DataPagamento->columnCount(); ++c)
            DBGrid1->setColumnHidden(c, h->visualIndex(c) >= visual);
    };
    // Runs again whenever the columns may have changed, as when the dataset is reopened. It is
    // connected before segueDataSet, which needs the hidden columns settled to choose a visible
    // one.
    connect(DataPagamento, &QAbstractItemModel::modelReset, this, escondeColunas);
    connect(DataPagamento, &QAbstractItemModel::columnsInserted, this, escondeColunas);
    escondeColunas();
    // Grid to dataset; segueDataSet is the way back. Both compare the rows before moving, and that
    // ends what would otherwise be an endless exchange of signals.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        if (i.isValid() && i.row() != DataPagamento->currentRow())
            DataPagamento->setCurrentRow(i.row());
    });
    // The grid's current row is the dataset's, as the dataset moves (locating a kind, reopening).
    auto segueDataSet = [this] {
        const int row = DataPagamento->currentRow();
        if (row < 0 || row >= DataPagamento->rowCount() || DBGrid1->currentIndex().row() == row)
            return;
        // The dataset's first column may be hidden, so the first visible one is taken: with
        // columns 0 and 1 hidden, col stops at 2. If no column is visible, the current index is
        // left alone.
        int col = 0;
        while (col < DataPagamento->columnCount() && DBGrid1->isColumnHidden(col))
            ++col;
        if (col < DataPagamento->columnCount())
            DBGrid1->setCurrentIndex(DBGrid1->model()->index(row, col));
    };
    connect(DataPagamento, &DataSetModel::currentRowChanged, this, segueDataSet);
    connect(DataPagamento, &QAbstractItemModel::modelReset, this, segueDataSet);
    connect(DataPagamento, &QAbstractItemModel::rowsInserted, this, segueDataSet);
    connect(DataPagamento, &QAbstractItemModel::rowsRemoved, this, segueDataSet);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Excluirformadepagamento1 = new QAction(QStringLiteral("Excluir forma de pagamento"), DBGrid1);
    Excluirformadepagamento1->setObjectName(QStringLiteral("Excluirformadepagamento1"));
    Excluirformadepagamento1->setShortcut(QKeySequence(Qt::Key_Delete));
    // Limits Del to the grid, so that in the discount and surcharge edits it still erases a
    // character.
    Excluirformadepagamento1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(Excluirformadepagamento1, &QAction::triggered, this,
            [this] { executa([this] { ExcluirFormaPagamento(); }); });
    DBGrid1->addAction(Excluirformadepagamento1);
    PopupMenu1->addAction(Excluirformadepagamento1);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, so it is mapped through the viewport; mapping
    // through the grid would shift the menu by the headers.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    // The payments are reached by a key of their own, show where the focus is, and the form
    // says how to remove one.
    DBGrid1->setStyleSheet(QStringLiteral("QTableView:focus { border: 2px solid #1e64c8; }"));
    ActPagamentos = criaAcao(QStringLiteral("ActPagamentos"), QStringLiteral("F8 - Pagamentos"),
                             QKeySequence(Qt::Key_F8), [this] {
                                 DBGrid1->setFocus(Qt::ShortcutFocusReason);
                                 if (!DBGrid1->currentIndex().isValid() && DataPagamento->rowCount() > 0)
                                     DBGrid1->selectRow(0);
                             });
    // Opens the same menu from the keyboard, at the centre of the current cell. Without a current
    // cell the rectangle is invalid and the menu opens at the corner of the viewport.
    auto *menuTeclado = new QAction(DBGrid1);
    menuTeclado->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
    menuTeclado->setShortcutContext(Qt::WidgetShortcut);
    connect(menuTeclado, &QAction::triggered, this, [this] {
        const QRect r = DBGrid1->visualRect(DBGrid1->currentIndex());
        PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(r.isValid() ? r.center() : QPoint(0, 0)));
    });
    DBGrid1->addAction(menuTeclado);
    auto *gradeCaixa = new QVBoxLayout;
    gradeCaixa->addWidget(DBGrid1, 1);
    LbAjudaPagamentos = new QLabel(QStringLiteral("F8 - Pagamentos: Del exclui o pagamento selecionado"), this);
    LbAjudaPagamentos->setObjectName(QStringLiteral("LbAjudaPagamentos"));
    gradeCaixa->addWidget(LbAjudaPagamentos);
    meio->addLayout(gradeCaixa, 1);

    auto *valores = new QGridLayout;
    struct E {
        QLineEdit **campo;
        const char *nome;
        const char *rotulo;
        bool editavel;
    };
    // Only the discount and the surcharge accept typing. The others are results, refreshed by
    // mostraValores.
    const E edits[] = {
        {&DbValorProd, "DbValorProd", "Valor Produtos", false}, {&DbDesc, "DbDesc", "Valor Desconto", true},
        {&DbAcres, "DbAcres", "Valor Acrescimo", true},         {&DbTotal, "DbTotal", "Valor Total", false},
        {&DbValorPago, "DbValorPago", "Valor Pago", false},     {&DbRestante, "DbRestante", "Valor Restante", false},
        {&DbTroco, "DbTroco", "Valor Troco", false},
    };
    int linha = 0;
    for (const E &e : edits) {
        auto *ed = new QLineEdit(this);
        ed->setObjectName(QString::fromLatin1(e.nome));
        ed->setAlignment(Qt::AlignRight);
        ed->setEnabled(e.editavel);
        valores->addWidget(new QLabel(QString::fromUtf8(e.rotulo), this), linha, 0);
        valores->addWidget(ed, linha, 1);
        ++linha;
        *e.campo = ed;
    }
    // The filter catches the loss of focus, the moment a typed amount is applied to the order.
    DbDesc->installEventFilter(this);
    DbAcres->installEventFilter(this);
    meio->addLayout(valores);
    lay->addLayout(meio, 1);

    auto *rodape = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("F10 - Confirmar"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("F11 - Cancelar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton *b : {BitBtn1, BitBtn2}) {
        b->setAutoDefault(false);
        rodape->addWidget(b);
    }
    lay->addLayout(rodape);
    // F10 does not take the focus out of an edit, so a typed discount or surcharge is applied
    // first. If its text is not a number, EAbort skips the confirmation.
    ActConfirmar = criaAcao(QStringLiteral("ActConfirmar"), QStringLiteral("F10 - Confirmar"), QKeySequence(Qt::Key_F10),
                            [this] {
                                aplicaEdicaoPendente();
                                ActConfirmarExecute();
                            });
    ActCancelar = criaAcao(QStringLiteral("ActCancelar"), QStringLiteral("F11 - Cancelar"), QKeySequence(Qt::Key_F11),
                           [this] { ActCancelarExecute(); });
    connect(BitBtn1, &QPushButton::clicked, ActConfirmar, &QAction::trigger);
    connect(BitBtn2, &QPushButton::clicked, ActCancelar, &QAction::trigger);

    // 1.
    sTroco = 0;
    // An in-memory dataset with exactly one row, emptied and appended again here. The row must
    // exist because FormShow and atualizaTotalPago call Edit without appending. RESTANTE stays
    // null until then and num reads it as 0.
    CdsTotalPago.Name = QStringLiteral("CdsTotalPago");
    if (!CdsTotalPago.Active()) {
        CdsTotalPago.addFieldDef(QStringLiteral("TATALPAGO"), ftFloat);
        CdsTotalPago.addFieldDef(QStringLiteral("RESTANTE"), ftFloat);
        CdsTotalPago.CreateDataSet();
    }
    CdsTotalPago.EmptyDataSet();
    CdsTotalPago.Append();
    define(CdsTotalPago, "TATALPAGO", 0.0);
    CdsTotalPago.Post();
    CdsTotalPago.FieldByName(QStringLiteral("TATALPAGO")).setDisplayFormat(mascara());
    CdsTotalPago.FieldByName(QStringLiteral("RESTANTE")).setDisplayFormat(mascara());
}

TFrmFecharCupom::~TFrmFecharCupom()
{
    if (FrmFecharCupom == this)
        FrmFecharCupom = nullptr;
}

// --- helpers ------------------------------------------------------------------------------------

ClientDataSet &TFrmFecharCupom::pedido() const { return DmNorvik->CdsPedidos; }
// The recorded payments, one row each. The dataset is shared with the grid, so a Locate here also
// moves the grid's current row through DataPagamento's signals.
ClientDataSet &TFrmFecharCupom::pagamentos() const { return DmNorvik->CdsPedidoFP; }
// The payment terms. The current record matters: its ID, TIPO_DOCUMENTO and CNPJ_OPERADORA are
// read when a payment is added, so the combo has to keep it in step.
ClientDataSet &TFrmFecharCupom::formas() const { return DmNorvik->CdsFormaPag; }
int TFrmFecharCupom::idPedido() const { return inteiro(pedido(), "ID"); }

// Amounts pass through here before they are compared, so that both sides have the configured
// number of decimals and a floating-point residue does not decide whether a sale is paid.
double TFrmFecharCupom::trunca(double v) const
{
    return TruncaValor(DmNorvik->Decimais(), v);
}

// Falls back to a two-decimal mask when the data module supplies none.
QString TFrmFecharCupom::mascara() const
{
    const QString m = DmNorvik ? DmNorvik->MascaraDec() : QString();
    return m.isEmpty() ? QStringLiteral("###,###,###,##0.00") : m;
}

// Opens the order for writing unless it already is. The edit stays open across several steps,
// until the order is saved or cancelled.
void TFrmFecharCupom::editaPedido()
{
    if (!editando(pedido()))
        pedido().Edit();
}

// Turns a failed save into EAbort, so a caller can't go on as if the order were stored;
// ActConfirmarExecute relies on this before it sets sOK.
void TFrmFecharCupom::gravaPedido()
{
    if (!GravaDataSet(pedido()))
        throw EAbort();
}

// Refreshes paid and remaining from the recorded payments, so it must run after they are saved. A
// total of 50.00 with 20.00 paid leaves 30.00; with 60.00 paid the difference is -10.00 and 0 is
// stored, the excess being change. The flag decides whether total and paid are truncated before
// subtracting; the paid amount itself is stored as read.
void TFrmFecharCupom::atualizaTotalPago(bool truncado)
{
    const double pago = DmNorvik->RetornaTotalFormaPafCupom(idPedido());
    const double total = num(pedido(), "VALOR_TOTAL");
    const double restante = truncado ? trunca(total) - trunca(pago) : total - pago;
    CdsTotalPago.Edit();
    define(CdsTotalPago, "TATALPAGO", pago);
    define(CdsTotalPago, "RESTANTE", restante < 0 ? 0.0 : restante);
    CdsTotalPago.Post();
}

// Discount and surcharge can be typed only while there is no payment, since the recorded amounts
// and change were worked out against the total. Removing the last payment opens the edits again.
void TFrmFecharCupom::habilitaDescAcres()
{
    // 3.
    if (!pagamentos().Active())
        return;
    const bool semPagamento = pagamentos().IsEmpty();
    DbDesc->setEnabled(semPagamento);
    DbAcres->setEnabled(semPagamento);
}

// Copies the datasets into the edits. setText also clears an edit's modified flag, which marks a
// typed amount as already applied and keeps it from being applied twice.
void TFrmFecharCupom::mostraValores()
{
    const QString m = mascara();
    auto mostra = [&](QLineEdit *ed, double v) { ed->setText(FormatFloat(m, v)); };
    mostra(DbValorProd, num(pedido(), "VALOR"));
    mostra(DbDesc, num(pedido(), "DESCONTO"));
    mostra(DbAcres, num(pedido(), "ACRESCIMO"));
    mostra(DbTotal, num(pedido(), "VALOR_TOTAL"));
    mostra(DbTroco, num(pedido(), "VALOR_TROCO"));
    mostra(DbValorPago, num(CdsTotalPago, "TATALPAGO"));
    mostra(DbRestante, num(CdsTotalPago, "RESTANTE"));
    habilitaDescAcres();
}

void TFrmFecharCupom::carregaFormas()
{
    // clear and the first addItem change the combo's index and emit its signal. Without the flag,
    // filling the list would write the first term into the order.
    m_carregandoFormas = true;
    ComboFormaPag->clear();
    const DataSet &f = formas();
    if (f.Active()) {
        const Field &id = f.FieldByName(QStringLiteral("ID"));
        const Field &descricao = f.FieldByName(QStringLiteral("DESCRICAO"));
        // Reads by row number, which leaves the dataset's current record where it is. The ID kept
        // as item data is what posicionaFormaPedido searches for.
        for (int r = 0; r < f.rowCount(); ++r)
            ComboFormaPag->addItem(f.valueAt(r, descricao).toString(), f.valueAt(r, id));
    }
    m_carregandoFormas = false;
}

// Call after carregaFormas, since it searches the filled list. An order without a term, or with
// one not in the list, leaves the combo with no selection and the terms dataset on its present
// record.
void TFrmFecharCupom::posicionaFormaPedido()
{
    // The list follows the order's term, as a lookup combo does.
    m_carregandoFormas = true;
    const Field &campo = pedido().FieldByName(QStringLiteral("ID_FORMAPAG"));
    const int i = campo.IsNull() ? -1 : ComboFormaPag->findData(campo.AsInteger());
    ComboFormaPag->setCurrentIndex(i);
    // The dataset must stand on the same term as the combo, because the payment methods read the
    // dataset and not the combo.
    if (i >= 0)
        formas().Locate(QStringLiteral("ID"), campo.AsInteger());
    m_carregandoFormas = false;
}

// Applies a term chosen by the user: the terms dataset moves to it and the order receives its ID.
// The order is left in edit and saved by a later step.
void TFrmFecharCupom::ComboFormaPagChange(int index)
{
    if (m_carregandoFormas || index < 0)
        return;
    const int id = ComboFormaPag->itemData(index).toInt();
    formas().Locate(QStringLiteral("ID"), id);
    editaPedido();
    define(pedido(), "ID_FORMAPAG", id);
}

// A value typed in the discount or surcharge edit reaches the order when the edit is left; a
// key pressed while it still holds the typed text leaves it first.
void TFrmFecharCupom::aplicaEdicaoPendente()
{
    // The modified flag is set by typing and cleared by setText, so an edit that merely shows the
    // order's value is skipped.
    if (DbDesc->isModified())
        DbDescExit();
    if (DbAcres->isModified())
        DbAcresExit();
}

// Applies a typed amount when its edit loses the focus. The event still goes on to the base class,
// so the edit finishes its own handling.
bool TFrmFecharCupom::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && (watched == DbDesc || watched == DbAcres)) {
        // A warning shown by valorDigitado takes the window's activation while the text is still
        // marked as modified. Without this test, that focus loss would apply the same text again
        // and open a second warning.
        const Qt::FocusReason r = static_cast<QFocusEvent *>(event)->reason();
        // A box or menu over the form does not leave the edit.
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason && r != Qt::MenuBarFocusReason
            && static_cast<QLineEdit *>(watched)->isModified()) {
            if (watched == DbDesc)
                executa([this] { DbDescExit(); });
            else
                executa([this] { DbAcresExit(); });
        }
    }
    return TFrmPadrao::eventFilter(watched, event);
}

bool TFrmFecharCupom::keyPreview(QKeyEvent *e)
{
    // Enter gets its special handling in these two edits alone; with the focus elsewhere the
    // method returns false.
    if (focusWidget() == DbDesc || focusWidget() == DbAcres)
        return ProcessaTeclaEnter(this, e);
    return false;
}

void TFrmFecharCupom::resizeEvent(QResizeEvent *event)
{
    TFrmPadrao::resizeEvent(event);
    ImgFundo->setGeometry(rect());   // the background covers the whole form
}

// --- 2. showing ---------------------------------------------------------------------------------

void TFrmFecharCupom::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    executa([this] { FormShow(); });
}

// Rebuilds the order's values on showing instead of trusting those stored, as items or payments
// may have changed since. The terms must be loaded before the combo is filled, and the combo
// filled before it is positioned. Items of 100.00 plus a surcharge of 10.00 give a total of
// 110.00; with 120.00 already paid, nothing remains and the change is 10.00.
void TFrmFecharCupom::FormShow()
{
    sOK = false;
    const int id = idPedido();
    DmNorvik->Dados_PedidoFP(id, false);
    DmNorvik->Dados_FormaPagto();
    carregaFormas();
    posicionaFormaPedido();
    const double itens = DmNorvik->RetornaTotalCupom(id);
    const double pago = DmNorvik->RetornaTotalFormaPafCupom(id);
    editaPedido();
    define(pedido(), "VALOR", itens);
    define(pedido(), "VALOR_TOTAL", itens + num(pedido(), "ACRESCIMO") - num(pedido(), "DESCONTO"));
    // Remaining and change come from the total to pay (surcharge and discount included), so a
    // paid surcharge is no change.
    const double total = trunca(num(pedido(), "VALOR_TOTAL"));
    CdsTotalPago.Edit();
    define(CdsTotalPago, "TATALPAGO", pago);
    define(CdsTotalPago, "RESTANTE", total - pago < 0 ? 0.0 : total - pago);
    CdsTotalPago.Post();
    define(pedido(), "VALOR_TROCO", trunca(pago) - total < 0 ? 0.0 : trunca(pago) - total);
    GravaDataSet(pedido());
    mostraValores();
    // Starts on the cash button, outside the edits whose focus loss applies a value.
    BitBtn3->setFocus();
}

// --- 4., 5. discount and surcharge --------------------------------------------------------------

namespace {
// The typed amount; a text that is no number is refused in the edit.
double valorDigitado(QLineEdit *ed)
{
    // An empty edit means 0, so clearing the text removes the discount or surcharge.
    const QString t = ed->text().trimmed();
    if (t.isEmpty())
        return 0;
    double v = 0;
    // Dots are dropped as thousands separators: 1.234,56 becomes 1234,56. A dot is therefore not a
    // decimal mark, and 12.50 reads as 1250.
    if (!TryStrToFloat(QString(t).remove(QLatin1Char('.')), v)) {
        ShowWarning(QStringLiteral("'%1' não é um valor válido!").arg(t));
        ed->setFocus();
        ed->selectAll();
        // Thrown before the caller touches the order, so its old amount stands while the wrong
        // text remains selected for correction.
        throw EAbort();
    }
    return v;
}
} // namespace

// Applies the typed discount; an accepted one clears the surcharge, as the two exclude each other.
// With products of 100.00, a discount of 10.00 gives a total of 90.00, while 100.00 is refused,
// the discount returns to 0 and a surcharge already there stays. The order is left in edit.
void TFrmFecharCupom::DbDescExit()
{
    const double desconto = valorDigitado(DbDesc);
    editaPedido();
    define(pedido(), "DESCONTO", desconto);
    QString recusa;
    if (desconto < 0)
        recusa = QStringLiteral("Não é permitido desconto negativo!!!");
    else if (desconto > 0 && trunca(num(pedido(), "VALOR") - desconto) <= 0)
        // The total to pay stays above zero.
        recusa = QStringLiteral("O desconto não pode ser igual ou maior que o valor dos produtos!");
    if (!recusa.isEmpty()) {
        ShowWarning(recusa);
        define(pedido(), "DESCONTO", 0.0);
    } else if (desconto > 0) {
        define(pedido(), "ACRESCIMO", 0.0);
    }
    // The total follows the fields as they stand, refused value or not.
    sValorPago = num(pedido(), "VALOR") + num(pedido(), "ACRESCIMO") - num(pedido(), "DESCONTO");
    define(pedido(), "VALOR_TOTAL", sValorPago);
    atualizaTotalPago(true);
    mostraValores();
    if (!recusa.isEmpty()) {
        // Comes after mostraValores, which has rewritten the text, so the selection covers the
        // value now shown.
        DbDesc->setFocus();
        DbDesc->selectAll();
    }
}

// The counterpart of DbDescExit without an upper limit: 5.00 on products of 100.00 gives a total
// of 105.00 and sets the discount to 0. A negative amount is reset to 0 and leaves the discount as
// it was.
void TFrmFecharCupom::DbAcresExit()
{
    const double acrescimo = valorDigitado(DbAcres);
    editaPedido();
    define(pedido(), "ACRESCIMO", acrescimo);
    const bool negativo = acrescimo < 0;
    if (negativo) {
        ShowWarning(QStringLiteral("Não é permitido acrescimo negativo!!!"));
        define(pedido(), "ACRESCIMO", 0.0);
    } else if (acrescimo > 0) {
        define(pedido(), "DESCONTO", 0.0);
    }
    sValorPago = num(pedido(), "VALOR") + num(pedido(), "ACRESCIMO") - num(pedido(), "DESCONTO");
    define(pedido(), "VALOR_TOTAL", sValorPago);
    atualizaTotalPago(true);
    mostraValores();
    if (negativo) {
        DbAcres->setFocus();
        DbAcres->selectAll();
    }
}

// --- 6. payment keys ----------------------------------------------------------------------------

void TFrmFecharCupom::pagamento(int kind)
{
    // The total has to include a typed discount or surcharge before a payment is measured against
    // it.
    aplicaEdicaoPendente();
    TFuncoesPAF *paf = DmNorvik->PAFECF;
    const int cartoes = paf ? paf->gCartoes : 0;
    // A limit of 0, also used without a PAFECF object, means no limit. With a limit of 2, the
    // check holds from the second linked payment on, so a third is refused.
    auto limiteAtingido = [&] {
        return cartoes != 0 && RetornaQuantPagtoVinculado(idPedido()) >= cartoes;
    };
    // The member keeps its value between payments, so it goes back to N here and turns to S only
    // if the user agrees.
    sVincular = N;
    switch (kind) {
    case 1:
        if (ConfirmaMensagem(QStringLiteral("Deseja realizar consulta do cheque?"))) {
            // The limit concerns a cheque only when it is to be linked; answering no still records
            // it as an ordinary one.
            if (limiteAtingido()) {
                ShowInformation(QStringLiteral("Numero de transações permitidas já atingido!"));
                return;
            }
            sVincular = S;
        }
        break;
    case 2:
        // A card needs a selected term of document type 2, because the term's ID and
        // CNPJ_OPERADORA go into the payment.
        if (!formas().Active() || formas().IsEmpty() || inteiro(formas(), "TIPO_DOCUMENTO") != 2) {
            ShowInformation(QStringLiteral("É necessário selecionar uma forma da pagamento vinculada a Cartão!"));
            return;
        }
        // Unlike for the cheque, the limit is tested before the question, so once it is reached no
        // card payment is accepted, linked or not.
        if (limiteAtingido()) {
            ShowInformation(QStringLiteral("Numero de transações permitidas já atingido!"));
            return;
        }
        if (ConfirmaMensagem(QStringLiteral("Deseja emitir documento vinculado para o pagamento?")))
            sVincular = S;
        break;
    case 3:
    case 4:
    case 5: {
        const DataSet &cfg = DmNorvik->CdsConfig;
        // Without a configuration record the default customer is 0, so a sale whose customer ID is
        // 0 is refused as well.
        const int padrao = cfg.Active() && !cfg.IsEmpty() ? inteiro(cfg, "CLIENTE_PADRAO") : 0;
        if (padrao == gClienteCupom.ID) {
            ShowWarning(QStringLiteral("Não é permitido venda a prazo para cupom identificado para consumidor final!"));
            return;
        }
        if (ConfirmaMensagem(QStringLiteral("Deseja emitir documento vinculado para o documento?")))
            sVincular = S;
        break;
    }
    default:
        break;
    }
    // ActIncluirExecute takes the kind from this member. It is set after the checks, so a refused
    // kind does not replace the previous one.
    sFormaPag = kind;
    ActIncluirExecute();
}

// --- 7. adding a payment ------------------------------------------------------------------------

void TFrmFecharCupom::ActIncluirExecute()
{
    // Must lie between 0 and 6, as it indexes kTipos without a check.
    const int kind = sFormaPag;
    if (!formas().Active() || formas().IsEmpty()) {
        ShowWarning(QStringLiteral("Nenhuma forma de pagamento cadastrada!"));
        throw EAbort();
    }
    // 7.1
    double valor = 0;
    {
        TFrmValorFormaPag dlg(this);
        dlg.setWindowTitle(QString::fromUtf8(kTipos[kind].titulo));
        if (kind == 0) {
            // The change is shown while the cash amount is typed: what is paid by the other
            // kinds, plus the amount typed (which replaces the order's cash row), over the total.
            ClientDataSet &pag = pagamentos();
            // The cash row's amount is separated because the callback adds it back with the typed
            // value. If there is no such row it is 0.
            const double dinheiro = pag.Locate(QStringLiteral("TIPO_DOCUMENTO"), 0) ? num(pag, "VALOR") : 0.0;
            const double outros = DmNorvik->RetornaTotalFormaPafCupom(idPedido()) - dinheiro;
            const double total = trunca(num(pedido(), "VALOR_TOTAL"));
            dlg.AoAlterarValor = [this, dinheiro, outros, total](double v) {
                // The typed amount adds to the cash already recorded. With a total of 100.00, a
                // card of 30.00 and cash of 20.00, typing 60.00 gives 30 + 20 + 60 - 100, a change
                // of 10.00.
                const double troco = trunca(outros + dinheiro + v) - total;
                DbTroco->setText(FormatFloat(mascara(), troco > 0 ? troco : 0.0));
            };
        }
        dlg.exec();
        if (!dlg.sOK) {
            // The callback wrote a provisional change into DbTroco; giving up restores the order's
            // own figures.
            mostraValores();
            throw EAbort();
        }
        valor = dlg.sValor;
    }
    const int id = idPedido();
    // 7.2 A cash remainder beside TEF payments must leave something for them.
    TFuncoesPAF *paf = DmNorvik->PAFECF;
    const int tipoTef = paf ? paf->sTipoTef : 0;
    if (RetornaQuantPagtoVinculado(id) > 0 && kind == 0 && (tipoTef == 0 || tipoTef == 2)
        && !(num(pedido(), "VALOR_TOTAL") > valor)) {
        // Compares the amount just typed, before earlier cash is added: with a total of 100.00,
        // 100.00 is refused and 99.00 goes on.
        ShowWarning(QStringLiteral("O valor do restante não pode ser igual ou maior que o total da venda!"));
        throw EAbort();
    }
    // 7.3
    ClientDataSet &pag = pagamentos();
    // Locate also places the dataset on the row that is deleted further down, so nothing in
    // between may move it.
    const bool existe = pag.Locate(QStringLiteral("TIPO_DOCUMENTO"), kind);
    // Cheques and cards keep one row per payment. The other kinds hold a single row, replaced by
    // one with the sum: cash of 20.00 followed by 30.00 becomes a row of 50.00.
    const bool substitui = existe && kind != 1 && kind != 2;
    const double anterior = substitui ? num(pag, "VALOR") : 0.0;
    if (substitui)
        valor += anterior;
    const double pago = DmNorvik->RetornaTotalFormaPafCupom(id);
    // The paid total already contains the row being replaced, so its old amount is taken off. In
    // that example 20 + 50 - 20 gives 50.00 paid, and a total of 45.00 leaves a change of 5.00.
    double troco = trunca(pago + valor - anterior) - trunca(num(pedido(), "VALOR_TOTAL"));
    if (troco < 0)
        troco = 0;
    // 7.4
    if (troco > 0 && kind != 0) {
        // Raised before any row is touched. A card of 120.00 for a total of 100.00 stops here,
        // while the same amount in cash gives a change of 20.00.
        ShowWarning(QStringLiteral("Apenas é permitido troco em dinheiro!"));
        throw EAbort();
    }
    // 7.5 The payment first: the order's change is written once its payment is recorded.
    if (substitui)
        pag.Delete();
    pag.Append();
    define(pag, "ID_FORMAPAG_CUPOM", inteiro(formas(), "ID"));
    define(pag, "TIPO_DOCUMENTO", kind);
    define(pag, "VALOR", valor);
    define(pag, "VINCULAR", sVincular);
    define(pag, "CNPJ_OPERADORA", formas().FieldByName(QStringLiteral("CNPJ_OPERADORA")).AsString());
    define(pag, "DESCRICAO", NomeFormaPagamento(kind));
    if (kind == 0)
        define(pag, "TROCO", troco);
    if (!GravaDataSet(pag)) {
        // The open row is cancelled first, then the pending changes are undone. These include the
        // deletion of the replaced row, so a failed save does not lose the earlier payment.
        if (editando(pag))
            pag.Cancel();
        pag.CancelUpdates();
        throw EAbort();
    }
    if (troco > 0) {
        editaPedido();
        define(pedido(), "VALOR_TROCO", troco);
        gravaPedido();
    }
    // 7.6
    atualizaTotalPago(true);
    mostraValores();
    // 7.7
    if (!(trunca(num(pedido(), "VALOR")) > num(CdsTotalPago, "TATALPAGO")))
        ActConfirmarExecute();
}

// --- 8. confirm, 9. closing, 10. cancel ---------------------------------------------------------

void TFrmFecharCupom::ActConfirmarExecute()
{
    ClientDataSet &pag = pagamentos();
    const int id = idPedido();
    // 8.1
    if (pag.IsEmpty()) {
        if (!formas().Active() || formas().IsEmpty()) {
            ShowWarning(QStringLiteral("Nenhuma forma de pagamento cadastrada!"));
            throw EAbort();
        }
        sVincular = N;
        sFormaPag = 0;
        // Confirming without a payment means cash for the whole remainder: a total of 90.00
        // creates a cash row of 90.00. The amount is exact, so the change is 0.
        pag.Append();
        define(pag, "ID_FORMAPAG_CUPOM", inteiro(formas(), "ID"));
        define(pag, "TIPO_DOCUMENTO", 0);
        define(pag, "VALOR", num(CdsTotalPago, "RESTANTE"));
        define(pag, "VINCULAR", N);
        define(pag, "DESCRICAO", NomeFormaPagamento(0));
        define(pag, "TROCO", 0.0);
        if (!GravaDataSet(pag)) {
            if (editando(pag))
                pag.Cancel();
            pag.CancelUpdates();
            throw EAbort();
        }
        atualizaTotalPago(true);
        mostraValores();
    }
    // 8.2
    if (trunca(DmNorvik->RetornaTotalFormaPafCupom(id)) < trunca(num(pedido(), "VALOR_TOTAL"))) {
        // The paid sum is read again rather than taken from CdsTotalPago. With 50.00 paid of 90.00
        // the form stays open, focused on the cash button.
        ShowWarning(QStringLiteral("O total de pagamento informado não pode ser menor que o total a pagar"));
        BitBtn3->setFocus();
        throw EAbort();
    }
    // 8.3
    gravaPedido();
    // Reached only if the order was saved, as gravaPedido throws otherwise. It must precede
    // accept, because done checks the payments only when sOK is set.
    sOK = true;
    accept();
}

// Both ways out pass here: accept calls it, and ActCancelarExecute calls it directly.
void TFrmFecharCupom::done(int r)
{
    // A return inside the lambda leaves only the lambda, so this flag carries the decision to stay
    // open to the code after it.
    bool fica = false;
    executa([&] {
        // 9.
        if (sOK && pagamentos().Active() && !pagamentos().IsEmpty()
            && trunca(DmNorvik->RetornaTotalFormaPafCupom(idPedido())) < trunca(num(pedido(), "VALOR_TOTAL"))) {
            ShowWarning(QStringLiteral("É necessário informar o valor pago!"));
            fica = true;
            return;
        }
        // Keeps the change in a member that can be read without the order's dataset; without
        // change it retains its earlier value, 0 from the constructor.
        if (pedido().Active() && !pedido().IsEmpty() && num(pedido(), "VALOR_TROCO") > 0)
            sTroco = num(pedido(), "VALOR_TROCO");
    });
    if (fica) {
        // The form stays open, so it must no longer count as confirmed.
        sOK = false;
        return;
    }
    TFrmPadrao::done(r);
}

// Drops the order's unsaved edits only. Payments were saved as they were added, so they remain and
// FormShow counts them at the next showing. It calls done and not reject, since reject comes back
// to this method.
void TFrmFecharCupom::ActCancelarExecute()
{
    if (editando(pedido()))
        pedido().Cancel();
    sOK = false;
    done(Rejected);
}

void TFrmFecharCupom::reject()
{
    // Escape cancels like F11.
    executa([this] { ActCancelarExecute(); });
}

// --- 11. removing a payment ---------------------------------------------------------------------

void TFrmFecharCupom::ExcluirFormaPagamento()
{
    ClientDataSet &pag = pagamentos();
    if (!pag.Active() || pag.IsEmpty())
        return;
    // The row chosen in the grid.
    const QModelIndex atual = DBGrid1->currentIndex();
    // Delete works on the dataset's current record, so that record is set to the grid's row first;
    // the row is checked against the record count in case the grid points past the end.
    if (atual.isValid() && atual.row() < pag.RecordCount())
        DataPagamento->setCurrentRow(atual.row());
    if (!ConfirmaMensagem(QStringLiteral("Confirma a exclusão desta forma de pagamento?")))
        return;
    // Anything other than exactly N blocks the removal.
    if (pag.FieldByName(QStringLiteral("CONFIRMADO")).AsString() != N) {
        ShowWarning(QStringLiteral("Forma de pagamento confirmada não pode ser excluída!"));
        return;
    }
    pag.Delete();
    if (!GravaDataSet(pag)) {
        // Brings the deleted row back when the deletion could not be saved.
        pag.CancelUpdates();
        throw EAbort();
    }
    // The change is recalculated after the deletion is saved, and the edits are refreshed last so
    // that they show both results.
    recalculaTroco();
    atualizaTotalPago(false);
    mostraValores();
}

// The change after a removal: what is left paid over the total, on the order and on its cash row.
void TFrmFecharCupom::recalculaTroco()
{
    // With a total of 100.00, a card of 60.00 and cash of 60.00 gave a change of 20.00. After the
    // card is removed 60.00 is paid, the difference is -40.00, and the change becomes 0 on the
    // cash row and the order.
    const double pago = DmNorvik->RetornaTotalFormaPafCupom(idPedido());
    double troco = trunca(pago) - trunca(num(pedido(), "VALOR_TOTAL"));
    if (troco < 0)
        troco = 0;
    ClientDataSet &pag = pagamentos();
    // Locate moves the current row, so the position is kept and restored at the end if it is still
    // valid.
    const Bookmark marca = pag.GetBookmark();
    // Saves only a change that differs after truncation; without a cash row, only the order is
    // updated.
    if (pag.Locate(QStringLiteral("TIPO_DOCUMENTO"), 0) && trunca(num(pag, "TROCO")) != trunca(troco)) {
        pag.Edit();
        define(pag, "TROCO", troco);
        if (!GravaDataSet(pag)) {
            if (editando(pag))
                pag.Cancel();
            pag.CancelUpdates();
            // Stops before the order is written, so it does not receive a change its cash row
            // failed to store.
            throw EAbort();
        }
    }
    if (marca && pag.BookmarkValid(marca))
        pag.GotoBookmark(marca);
    if (trunca(num(pedido(), "VALOR_TROCO")) != trunca(troco)) {
        editaPedido();
        define(pedido(), "VALOR_TROCO", troco);
        gravaPedido();
    }
}
