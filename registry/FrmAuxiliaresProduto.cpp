/*
 * Holds the common base of small registry forms and three product forms built on it (groups with
 * subgroups, composition, suppliers), plus a separate dialog that fills the stock list. A derived
 * showEvent sets DataWork, loads the data, builds the VinculoCampos bindings if there are none and
 * then calls liga(), which connects grid and buttons. Confirming moves the editors' text into the
 * record before the base save runs. Closing asks podeFechar(), then drops bindings, model and
 * dataset in that order. The composition and supplier forms share DmNorvik's CdsConsulta and load
 * their own query into it on show.
 */
#include "registry/FrmAuxiliaresProduto.h"

#include "app/FrameBotoes.h"
#include "app/LibraryForms.h"
#include "data/DataSetModel.h"
#include "data/DmAuxiliar.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "platform/Currency.h"
#include "platform/Dialogs.h"
#include "registry/FrmProdutos.h"
#include "registry/VinculoCampos.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {
// The object name is the key by which the forms find the editor again with findChild(), so it has
// to match the name used there.
QLineEdit *novoEdit(QWidget *pai, const char *nome, bool habilitado = true)
{
    auto *e = new QLineEdit(pai);
    e->setObjectName(QLatin1String(nome));
    e->setEnabled(habilitado);
    return e;
}
} // namespace

// --- base --------------------------------------------------------------------------------------

TFrmCadAuxiliar::TFrmCadAuxiliar(const QString &nome, const QString &titulo, const QString &pagLista,
                                 const QString &pagCadastro, QWidget *parent)
    : TFrmCadPadrao(parent)
{
    setObjectName(nome);
    setWindowTitle(titulo);
    resize(640, 420);
    auto *lay = new QHBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    m_lista = new QWidget;
    // This page is left without a layout, because the derived constructors install their own and a
    // widget takes only one.
    m_cadastro = new QWidget;
    auto *ll = new QVBoxLayout(m_lista);
    DBGrid1 = new QTableView(m_lista);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ll->addWidget(DBGrid1);
    PageControl1->addTab(m_lista, pagLista);
    PageControl1->addTab(m_cadastro, pagCadastro);
    lay->addWidget(PageControl1, 1);
    FrameBotoes = new TFrameBotaoVertical(this);
    lay->addWidget(FrameBotoes);
    ligaBotoes(FrameBotoes);
    ActPesquisar->setEnabled(false);
    ActRelatorio->setEnabled(false);
}

// fechaDados() already does this on an ordinary close and leaves null pointers, which delete
// accepts. Here it covers a form destroyed without being closed.
TFrmCadAuxiliar::~TFrmCadAuxiliar()
{
    DBGrid1->setModel(nullptr);
    delete m_modelo;
    delete m_campos;
}

// Runs on each show, after the derived form has set DataWork. The connections are made only
// together with a new model; repeating them on each show would make the handlers run several times
// per event. Editors and buttons are refreshed every time.
void TFrmCadAuxiliar::liga()
{
    if (!m_modelo) {
        m_modelo = new DataSetModel(DataWork, this);
        DBGrid1->setModel(m_modelo);
        connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
            // A grid row with no record behind it is not passed on: with 3 records, rows 0 to 2 go
            // through and row 3 does not.
            if (i.isValid() && i.row() < DataWork->rowCount())
                m_modelo->setCurrentRow(i.row());
        });
        // The buttons depend on the state of the dataset, so they are set again both when that
        // state changes and when the model is reloaded.
        connect(m_modelo, &DataSetModel::stateChanged, this, [this] { atualizaBotoes(); });
        connect(m_modelo, &QAbstractItemModel::modelReset, this, [this] { atualizaBotoes(); });
    }
    if (m_campos)
        m_campos->recarrega();
    atualizaBotoes();
}

void TFrmCadAuxiliar::atualizaBotoes()
{
    HabilitaBotoesCadastro(FrameBotoes, DataWork);
}

bool TFrmCadAuxiliar::keyPreview(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return ProcessaTeclaEnter(this, e);
    return false;
}

// Bindings and model work on DataWork, so they go before it closes. The pointers are set to null
// because the form can be shown again: showEvent and liga() build new objects only where they find
// null. DataWork itself is null until a derived showEvent has set it.
void TFrmCadAuxiliar::fechaDados()
{
    delete m_campos;
    m_campos = nullptr;
    DBGrid1->setModel(nullptr);
    delete m_modelo;
    m_modelo = nullptr;
    if (DataWork)
        DataWork->Close();
}

void TFrmCadAuxiliar::closeEvent(QCloseEvent *event)
{
    // The window's close button arrives here, while a rejection such as Escape goes to reject(),
    // so both paths ask podeFechar() and release the data. Ignoring the event keeps the window
    // open with its edits.
    if (!podeFechar()) {
        event->ignore();
        return;
    }
    fechaDados();
    TFrmCadPadrao::closeEvent(event);
}

void TFrmCadAuxiliar::reject()
{
    if (!podeFechar())
        return;
    fechaDados();
    TFrmPadrao::reject();
}

// --- groups ------------------------------------------------------------------------------------

TFrmCadGrupo::TFrmCadGrupo(QWidget *parent)
    : TFrmCadAuxiliar(QStringLiteral("FrmCadGrupo"), QStringLiteral("Cadastro de Grupos/SubGrupos"),
                      QStringLiteral("&Grupos"), QStringLiteral("&SubGrupo"), parent)
{
    // Page "Grupos" holds the fields above its list; page "SubGrupo" the editable subgroup grid.
    QWidget *grupos = paginaLista();
    auto *f = new QFormLayout;
    f->addRow(QStringLiteral("Código"), novoEdit(grupos, "ID", false));
    f->addRow(QStringLiteral("Descrição"), novoEdit(grupos, "DESCRICAO"));
    auto *ativo = new QCheckBox(QStringLiteral("Ativo"), grupos);
    ativo->setObjectName(QStringLiteral("ATIVO"));
    auto *venda = new QCheckBox(QStringLiteral("Ativo para Venda"), grupos);
    venda->setObjectName(QStringLiteral("ATIVO_VENDA"));
    f->addRow(ativo);
    f->addRow(venda);
    // The cast holds because the base constructor gave this page a QVBoxLayout. Position 0 puts
    // the fields above the grid that is already in it.
    static_cast<QVBoxLayout *>(grupos->layout())->insertLayout(0, f);
    auto *sl = new QVBoxLayout(paginaCadastro());
    auto *desc = novoEdit(paginaCadastro(), "EdtGrupoAtual", false);
    sl->addWidget(desc);
    GridSubGrupo = new QTableView(paginaCadastro());
    GridSubGrupo->setObjectName(QStringLiteral("GridSubGrupo"));
    sl->addWidget(GridSubGrupo, 1);
    sl->addWidget(new QLabel(QStringLiteral(" Tipos : 0 - Marca  1 - Modelo  2 - Detalhe  3 - Cor  4 - Categoria  "
                                            "5 - Derivação"),
                             paginaCadastro()));
    auto *bt = new QPushButton(QStringLiteral("Confirmar os Dados"), paginaCadastro());
    bt->setObjectName(QStringLiteral("BtnConfirmarSub"));
    sl->addWidget(bt);
    connect(bt, &QPushButton::clicked, this, [this] { executa([this] { gravaSubGrupos(); }); });
    // Subgroups are loaded again whenever the second page (index 1) opens, since another group may
    // have been selected on the first. The page can also change before DataWork is set or open,
    // hence the checks.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) {
        executa([this, i] {
            if (i != 1 || !DataWork || !DataWork->Active())
                return;
            // A pending edit of the group is settled first, so that ID and DESCRICAO below come
            // from a finished record.
            DmProdutos->CdsGrupo.CheckBrowseMode();
            const DataSet &g = DmProdutos->CdsGrupo;
            if (!g.IsEmpty()) {
                DmProdutos->Dados_SubGrupo(g.FieldByName(QStringLiteral("ID")).AsInteger());
                findChild<QLineEdit *>(QStringLiteral("EdtGrupoAtual"))->setText(g.FieldByName(QStringLiteral("DESCRICAO")).AsString());
            }
        });
    });
}

// Runs before the base destructor, which handles DBGrid1 and its model but not this second pair.
TFrmCadGrupo::~TFrmCadGrupo()
{
    GridSubGrupo->setModel(nullptr);
    delete m_sub;
}

void TFrmCadGrupo::showEvent(QShowEvent *event)
{
    TFrmCadAuxiliar::showEvent(event);
    executa([this] {
        DataWork = &DmProdutos->CdsGrupo;
        DmProdutos->Dados_Grupo();
        const DataSet &g = DmProdutos->CdsGrupo;
        // With no groups at all, ID 0 is asked for, so that no field is read from an empty
        // dataset.
        DmProdutos->Dados_SubGrupo(g.IsEmpty() ? 0 : g.FieldByName(QStringLiteral("ID")).AsInteger());
        if (!m_campos) {
            m_campos = new VinculoCampos(DataWork);
            m_campos->edit(findChild<QLineEdit *>(QStringLiteral("ID")), QStringLiteral("ID"));
            m_campos->edit(findChild<QLineEdit *>(QStringLiteral("DESCRICAO")), QStringLiteral("DESCRICAO"), true);
            m_campos->check(findChild<QCheckBox *>(QStringLiteral("ATIVO")), QStringLiteral("ATIVO"), QStringLiteral("T"),
                            QStringLiteral("F"));
            m_campos->check(findChild<QCheckBox *>(QStringLiteral("ATIVO_VENDA")), QStringLiteral("ATIVO_VENDA"),
                            QStringLiteral("T"), QStringLiteral("F"));
        }
        liga();
        // The second grid has its own model, which liga() does not know about. Like the first, it
        // is built again only after fechaDados() has set the pointer to null.
        if (!m_sub) {
            m_sub = new DataSetModel(&DmProdutos->CdsSubGrupo, this);
            GridSubGrupo->setModel(m_sub);
        }
        PageControl1->setCurrentIndex(0);
        findChild<QLineEdit *>(QStringLiteral("DESCRICAO"))->setFocus();
    });
}

void TFrmCadGrupo::ActConfirmarExecute()
{
    // Covers the group's own fields; the rows of the subgroup grid are saved by gravaSubGrupos().
    if (m_campos)
        m_campos->atualizaRegistro();
    TFrmCadAuxiliar::ActConfirmarExecute();
}

void TFrmCadGrupo::gravaSubGrupos()
{
    GravaDataSet(DmProdutos->CdsSubGrupo);
}

bool TFrmCadGrupo::keyPreview(QKeyEvent *e)
{
    // Enter on the subgroup grid saves its rows instead of going to ProcessaTeclaEnter. While a
    // cell is being edited the focus is on the cell's editor, not on the grid, so Enter then takes
    // the base path.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && focusWidget() == GridSubGrupo) {
        gravaSubGrupos();
        return true;
    }
    return TFrmCadAuxiliar::keyPreview(e);
}

// Same order as in the base: the grid lets go, the model is deleted, then the dataset closes. The
// base call comes last and does this for the groups.
void TFrmCadGrupo::fechaDados()
{
    GridSubGrupo->setModel(nullptr);
    delete m_sub;
    m_sub = nullptr;
    DmProdutos->CdsSubGrupo.Close();
    TFrmCadAuxiliar::fechaDados();
}

// --- composition -------------------------------------------------------------------------------

TFrmProdComposto::TFrmProdComposto(QWidget *parent)
    : TFrmCadAuxiliar(QStringLiteral("FrmProdComposto"), QStringLiteral("Composição do Produto"),
                      QStringLiteral("Composição"), QStringLiteral("Cadastro"), parent)
{
    auto *f = new QFormLayout(paginaCadastro());
    f->addRow(QStringLiteral("Código"), novoEdit(paginaCadastro(), "ID", false));
    f->addRow(QStringLiteral("ID Produto"), novoEdit(paginaCadastro(), "ID_PRODUTO"));
    // The component can be typed as a code or picked here: this combo and the ID_PRODUTO editor
    // are bound to the same field in showEvent.
    CbxComponente = new QComboBox(paginaCadastro());
    CbxComponente->setObjectName(QStringLiteral("CbxComponente"));
    f->addRow(QStringLiteral("Produto"), CbxComponente);
    f->addRow(QStringLiteral("Quantidade"), novoEdit(paginaCadastro(), "QUANTIDADE"));
    f->addRow(QStringLiteral("Unidade"), novoEdit(paginaCadastro(), "UNIDADE", false));
    f->addRow(QStringLiteral("Valor"), novoEdit(paginaCadastro(), "VALOR", false));
}

void TFrmProdComposto::showEvent(QShowEvent *event)
{
    TFrmCadAuxiliar::showEvent(event);
    executa([this] {
        DataWork = &DmProdutos->CdsProdutoComposto;
        DmProdutos->Dados_ProdComposto(sIdProduto);
        // The query fills the combo and stays open afterwards, because ActConfirmarExecute looks
        // up the unit and the purchase price in it. A change to the column list must keep id,
        // descricao, unidade and PRECO_COMPRA.
        ClientDataSet &c = DmNorvik->CdsConsulta;
        c.Close();
        c.SQL = {QStringLiteral("select produtos.id,produtos.descricao,"),
                 QStringLiteral("produtos.unidade,produtos.PRECO_COMPRA from produtos"),
                 QStringLiteral("order by produtos.descricao")};
        c.Open();
        VinculoCampos::preencheLookup(CbxComponente, c, QStringLiteral("ID"), {QStringLiteral("DESCRICAO")});
        VinculoCampos::mostraColunas(*DataWork, {{"ID_PRODUTO", "Código"}, {"DESCRICAO", "Descrição"},
                                                 {"QUANTIDADE", "Quant."}, {"UNIDADE", "Unid."}, {"VALOR", "Valor"}});
        if (!m_campos) {
            m_campos = new VinculoCampos(DataWork);
            for (const char *n : {"ID", "ID_PRODUTO", "QUANTIDADE", "UNIDADE", "VALOR"})
                m_campos->edit(findChild<QLineEdit *>(QLatin1String(n)), QLatin1String(n));
            m_campos->lookup(CbxComponente, QStringLiteral("ID_PRODUTO"));
        }
        liga();
        PageControl1->setCurrentIndex(0);
        DBGrid1->setFocus();
    });
}

void TFrmProdComposto::ActIncluirExecute()
{
    PageControl1->setCurrentIndex(1);
    TFrmCadAuxiliar::ActIncluirExecute();
    // In a composition row, ID holds the product being composed and ID_PRODUTO the component, so
    // the owner goes into ID. The state check keeps this off an existing row when no insert was
    // started.
    if (DataWork->State() == dsInsert)
        DataWork->FieldByName(QStringLiteral("ID")).setAsInteger(sIdProduto);
    findChild<QLineEdit *>(QStringLiteral("ID_PRODUTO"))->setFocus();
}

void TFrmProdComposto::ActConfirmarExecute()
{
    // Comes first because the calculation below reads ID_PRODUTO and QUANTIDADE from the record,
    // not from the editors.
    m_campos->atualizaRegistro();
    // Nothing typed: the base confirm only saves what is pending.
    if (emEdicao()) {
        const int comp = DataWork->FieldByName(QStringLiteral("ID_PRODUTO")).AsInteger();
        ClientDataSet &c = DmNorvik->CdsConsulta;
        // Locate() also moves the query to the component, and the reads below rely on that
        // position. If the component is not found, UNIDADE and VALOR keep what they had and the
        // confirm goes on.
        if (c.Active() && c.Locate(QStringLiteral("ID"), comp)) {
            DataWork->FieldByName(QStringLiteral("UNIDADE")).setValue(c.FieldByName(QStringLiteral("UNIDADE")).Value());
            // Worked through: quantity 3 at a cost of 1.23456 is 3.70368; times 10000 and rounded
            // that is 37037, stored as 3.7037.
            const double q = DataWork->FieldByName(QStringLiteral("QUANTIDADE")).AsFloat();
            const double custo = c.FieldByName(QStringLiteral("PRECO_COMPRA")).AsFloat();
            // Four decimals, as the fixed-point value of the old form.
            DataWork->FieldByName(QStringLiteral("VALOR")).setAsFloat(std::round(q * custo * 10000.0) / 10000.0);
        }
    }
    // The base confirm comes last, since UNIDADE and VALOR have to be in the record before it is
    // saved.
    TFrmCadAuxiliar::ActConfirmarExecute();
    PageControl1->setCurrentIndex(0);
}

// --- suppliers ---------------------------------------------------------------------------------

TFrmCadProdFornecedor::TFrmCadProdFornecedor(QWidget *parent)
    : TFrmCadAuxiliar(QStringLiteral("FrmCadProdFornecedor"), QStringLiteral("Cadastro de Fornecedores do produto"),
                      QStringLiteral("Consultar"), QStringLiteral("Cadastrar"), parent)
{
    auto *f = new QFormLayout(paginaCadastro());
    f->addRow(QStringLiteral("Código"), novoEdit(paginaCadastro(), "ID", false));
    f->addRow(QStringLiteral("Cód. Produto"), novoEdit(paginaCadastro(), "IDPRODUTO", false));
    f->addRow(QStringLiteral("Cód. Fornecedor"), novoEdit(paginaCadastro(), "IDFORNECEDOR"));
    CbxFornecedor = new QComboBox(paginaCadastro());
    CbxFornecedor->setObjectName(QStringLiteral("CbxFornecedor"));
    f->addRow(QStringLiteral("Fornecedor"), CbxFornecedor);
    f->addRow(QStringLiteral("Valor Compra"), novoEdit(paginaCadastro(), "VALOR_COMPRA"));
    f->addRow(QStringLiteral("Data Ult. Compra"), novoEdit(paginaCadastro(), "DATA_ULTCOMPRA"));
    // DataWork is read at the time of the click. It gets its dataset in showEvent, so its value in
    // this constructor would be of no use.
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { executa([this, col] { OrdenaGridTitulo(DataWork, DBGrid1, col); }); });
}

void TFrmCadProdFornecedor::showEvent(QShowEvent *event)
{
    TFrmCadAuxiliar::showEvent(event);
    executa([this] {
        DataWork = &DmProdutos->CdsProdutoFornecedor;
        DmProdutos->Dados_ProdFornecedor(sIDProduto);
        // This is the same query object the composition form uses, so it is closed and given its
        // own statement on each show. Only contacts of type 'F' or 'A' can be picked.
        ClientDataSet &c = DmNorvik->CdsConsulta;
        c.Close();
        c.SQL = {QStringLiteral("select contato.id,contato.nome from contato"),
                 QStringLiteral("where (contato.tipo_contato = 'F'"), QStringLiteral(" or contato.tipo_contato = 'A')")};
        c.Open();
        VinculoCampos::preencheLookup(CbxFornecedor, c, QStringLiteral("ID"), {QStringLiteral("NOME")});
        VinculoCampos::mostraColunas(*DataWork, {{"IDFORNECEDOR", "Código"}, {"NOME_FORNECEDOR", "Nome Fornecedor"},
                                                 {"VALOR_COMPRA", "Valor compra"}, {"DATA_ULTCOMPRA", "Data Ult. Compra"}});
        if (!m_campos) {
            m_campos = new VinculoCampos(DataWork);
            for (const char *n : {"ID", "IDPRODUTO", "IDFORNECEDOR", "VALOR_COMPRA", "DATA_ULTCOMPRA"})
                m_campos->edit(findChild<QLineEdit *>(QLatin1String(n)), QLatin1String(n));
            // The combo and the IDFORNECEDOR editor are two ways into one field, by name or by
            // code.
            m_campos->lookup(CbxFornecedor, QStringLiteral("IDFORNECEDOR"));
        }
        liga();
        PageControl1->setCurrentIndex(0);
        DBGrid1->setFocus();
    });
}

void TFrmCadProdFornecedor::ActIncluirExecute()
{
    PageControl1->setCurrentIndex(1);
    TFrmCadAuxiliar::ActIncluirExecute();
    // The IDPRODUTO editor is disabled, so the link to the product is written here, and only when
    // the base has really begun an insert.
    if (DataWork->State() == dsInsert)
        DataWork->FieldByName(QStringLiteral("IDPRODUTO")).setAsInteger(sIDProduto);
    findChild<QLineEdit *>(QStringLiteral("IDFORNECEDOR"))->setFocus();
}

void TFrmCadProdFornecedor::ActConfirmarExecute()
{
    // The order of the three steps matters: the typed supplier code enters the record, Locate()
    // reads it there and moves the consultation, and the base confirm then posts with the
    // consultation in place.
    m_campos->atualizaRegistro();
    // The row's before-post rule copies the name of the supplier the consultation stands on.
    if (emEdicao())
        DmNorvik->CdsConsulta.Locate(QStringLiteral("ID"), DataWork->FieldByName(QStringLiteral("IDFORNECEDOR")).AsInteger());
    TFrmCadAuxiliar::ActConfirmarExecute();
    PageControl1->setCurrentIndex(0);
}

// --- stock-list selection ----------------------------------------------------------------------

TFrmSelListaEstoque::TFrmSelListaEstoque(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmSelListaEstoque"));
    setWindowTitle(QStringLiteral("Selecione Produtos Lista de Estoque"));
    resize(520, 380);
    auto *lay = new QVBoxLayout(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    lay->addWidget(DBGrid1);
    // The actions are added to the grid, whose ActionsContextMenu policy shows them as its
    // right-click menu. The menu and the keys Insert and Delete lead to the same methods.
    auto *inc = criaAcao(QStringLiteral("ActIncluirItem"), QStringLiteral("Incluir item"), QKeySequence(Qt::Key_Insert),
                         [this] { IncluirItem(); });
    auto *exc = criaAcao(QStringLiteral("ActExcluirItem"), QStringLiteral("Excluir Item"), QKeySequence(Qt::Key_Delete),
                         [this] { ExcluirItem(); });
    DBGrid1->addAction(inc);
    DBGrid1->addAction(exc);
}

// Only the view side is released. The list belongs to DmAuxiliar and is neither closed nor emptied
// here, so its items outlive the form.
TFrmSelListaEstoque::~TFrmSelListaEstoque()
{
    DBGrid1->setModel(nullptr);
    delete m_modelo;
}

void TFrmSelListaEstoque::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    executa([this] {
        DataSet &l = DmAuxiliar->CdsListaEstoque;
        // Created only while it is not active, so items added in an earlier showing are still
        // there. The fields are looked up after this point.
        if (!l.Active())
            l.CreateDataSet();
        l.FieldByName(QStringLiteral("IDPRODUTO")).setDisplayLabel(QStringLiteral("Código"));
        l.FieldByName(QStringLiteral("DESCRICAO")).setDisplayLabel(QStringLiteral("Descrição"));
        l.FieldByName(QStringLiteral("UNIDADE")).setDisplayLabel(QStringLiteral("Unid"));
        if (!m_modelo) {
            m_modelo = new DataSetModel(&l, this);
            DBGrid1->setModel(m_modelo);
        }
        DBGrid1->setFocus();
    });
}

// Nothing is intercepted, so each key goes on to the grid and the actions, Enter included.
bool TFrmSelListaEstoque::keyPreview(QKeyEvent *)
{
    return false;
}

void TFrmSelListaEstoque::IncluirItem()
{
    const int id = TFrmProdutos::Seleciona(true, this);
    // An id of zero or less counts as no choice. Dados_Produto() loads the product into
    // CdsProdutos, which is read below. Both checks come before Append(), so a cancelled or failed
    // selection leaves no half-filled row.
    if (id <= 0 || !DmProdutos->Dados_Produto(id))
        return;
    DataSet &l = DmAuxiliar->CdsListaEstoque;
    const DataSet &p = DmProdutos->CdsProdutos;
    l.Append();
    l.FieldByName(QStringLiteral("IDPRODUTO")).setAsInteger(id);
    // A description of 60 characters keeps its first 50; one of 50 or fewer is stored whole.
    l.FieldByName(QStringLiteral("DESCRICAO")).setAsString(p.FieldByName(QStringLiteral("DESCRICAO")).AsString().left(50));
    l.FieldByName(QStringLiteral("UNIDADE")).setAsString(p.FieldByName(QStringLiteral("UNIDADE")).AsString());
    l.Post();
}

void TFrmSelListaEstoque::ExcluirItem()
{
    DataSet &l = DmAuxiliar->CdsListaEstoque;
    // With a closed or empty list there is nothing to remove, so the operator is not asked for a
    // confirmation.
    if (!l.Active() || l.IsEmpty())
        return;
    if (ConfirmaMensagem(QStringLiteral("Confirma a exclusão do item")))
        l.Delete();
}
