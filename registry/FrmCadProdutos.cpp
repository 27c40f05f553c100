/*
 * Edits one product together with its stock display, its tax rows per state and its commission
 * table. The constructor only builds the widgets; the first show runs abre, which loads the
 * datasets for sIDProduto, fills the lists, binds the widgets and puts the product row in edit or
 * insert. Typed text waits in the boxes until atualizaRegistro passes it to the row, so actions
 * that read or save the product call that first. Leaving the EAN13 or NCM box runs its check, and
 * m_recusado tells the saving actions that it failed. The exits go through fechaDados, which
 * releases the bindings before closing the datasets.
 */
#include "registry/FrmCadProdutos.h"

#include "app/LibraryForms.h"
#include "data/DataSetModel.h"
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "registry/Cadastros.h"
#include "registry/FrmAuxiliaresProduto.h"
#include "registry/FrmProdutoCores.h"
#include "registry/FrmProdutos.h"
#include "registry/CodigosFiscais.h"
#include "registry/FrmTabNCM.h"
#include "registry/VinculoCampos.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>

#include <tuple>

namespace {

// Each name serves twice, as a dataset field and as the object name of the line edit that
// montaTela creates. abre finds the box by that name and binds it, so a name added here also needs
// its box there.
const char *const kCamposProduto[] = {
    "ID", "DESCRICAO", "REFERENCIA", "EAN13", "QUANT_CAIXA", "CODIGO_NCM", "EXCECAO_NCM", "ALIQUOTA_ICMS",
    "ALIQUOTA_IPI", "ALIQUOTA_PIS", "ALIQUOTA_COFINS", "MVA", "REDUCAO_BASE", "INDICEA",
    "PRECO_COMPRA", "MARGEM_LUCRO", "PRECO_VENDA", "PERC_DESC", "PERC_COM",
    "FRETE", "CUSTO_OPER", "OUTRAS_DESP", "ALIQ_SSIMPLES", "IDPRODPRINCIPAL", "VIDAUTIL_MESES",
};

DataSet &produto()
{
    return DmProdutos->CdsProdutos;
}

// Null and blank-only text both count as empty, but a stored 0 does not. That lets
// BtnCalcularClick tell a price never given from a price of zero.
bool vazio(const DataSet &ds, const char *campo)
{
    const Field &f = ds.FieldByName(QLatin1String(campo));
    return f.IsNull() || f.AsString().trimmed().isEmpty();
}

// Empty fields count as 0, so the price formula needs no special cases.
double valor(const DataSet &ds, const char *campo)
{
    return vazio(ds, campo) ? 0.0 : ds.FieldByName(QLatin1String(campo)).AsFloat();
}

} // namespace

// An optional extra check that starts without a function. CODIGO_NCMExit tests it before calling
// and otherwise relies on the local NCM table alone.
std::function<bool(const QString &)> &TFrmCadProdutos::validaNCM()
{
    static std::function<bool(const QString &)> f;
    return f;
}

// No data is loaded here, so the caller can still set sIDProduto between creating the form and
// showing it. montaTela connects its buttons to ActConfirmar and ActCancelar, which therefore must
// already exist when it runs.
TFrmCadProdutos::TFrmCadProdutos(QWidget *parent) : TFrmCadPadrao(parent)
{
    setObjectName(QStringLiteral("FrmCadProdutos"));
    setWindowTitle(QStringLiteral("Cadastro de Produtos"));
    sIDProduto = 0;
    DataWork = &DmProdutos->CdsProdutos;
    montaTela();
    ActFornecedores = criaAcao(QStringLiteral("ActFornecedores"), QStringLiteral("F8 - Fornecedores"),
                               QKeySequence(Qt::Key_F8), [this] { BtnFornecedoresClick(); });
    ActAcertarEstoque = criaAcao(QStringLiteral("ActAcertarEstoque"), QStringLiteral("Acertar Estoque Manual"),
                                 QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G), [this] { AcertaEstoque(); });
    ActGerarEstoque = criaAcao(QStringLiteral("ActGerarEstoque"), QStringLiteral("Gerar Dados do Estoque"),
                               QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K), [] { DmProdutos->geraDadosEstoque(); });
    // Qt builds the right-click menu from the actions attached to the form.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    ActRelatorio->setEnabled(false);
}

// The grids let go of the models before these are deleted. After a normal close fechaDados has
// already deleted the three bindings and set them to null, so deleting them again does nothing;
// the two models live until here.
TFrmCadProdutos::~TFrmCadProdutos()
{
    GridAliquotas->setModel(nullptr);
    GridComissao->setModel(nullptr);
    delete m_modeloAliquotas;
    delete m_modeloComissao;
    delete m_produto;
    delete m_estoque;
    delete m_aliquota;
}

// Searches the whole form, both pages included, and gives null when no line edit has the name. The
// boxes of the second page carry the prefix "Aliq" because a field such as REDUCAO_BASE exists on
// both pages and the names must stay distinct.
QLineEdit *TFrmCadProdutos::campo(const char *nome) const
{
    return findChild<QLineEdit *>(QLatin1String(nome));
}

// Creates and connects the widgets without touching a row. The object names given here are what
// campo, focaCampo and abre search for, so renaming one breaks its binding or its focus jump
// without a compile error.
void TFrmCadProdutos::montaTela()
{
    resize(980, 640);
    auto *lay = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    lay->addWidget(PageControl1, 1);

    // --- page "Dados do produto" ---
    auto *pag1 = new QWidget;
    pag1->setObjectName(QStringLiteral("TabDados"));
    PageControl1->addTab(pag1, QStringLiteral("Dados do produto"));
    auto *g = new QGridLayout(pag1);
    auto edit = [&](const char *nome, QWidget *pai) {
        auto *e = new QLineEdit(pai);
        e->setObjectName(QLatin1String(nome));
        return e;
    };
    // The label takes the given column and the widget the next one, over span columns. "Descrição"
    // at column 2 with span 5 has its label in 2 and its box in 3 to 7.
    auto rotulado = [&](QGridLayout *gl, int linha, int coluna, const QString &rotulo, QWidget *w, int span = 1) {
        gl->addWidget(new QLabel(rotulo, w->parentWidget()), linha, coluna);
        gl->addWidget(w, linha, coluna + 1, 1, span);
    };
    auto combo = [&](QComboBox *&c, const char *nome, QWidget *pai) {
        c = new QComboBox(pai);
        c->setObjectName(QLatin1String(nome));
        return c;
    };

    rotulado(g, 0, 0, QStringLiteral("Código"), edit("ID", pag1));
    // Display only, yet its text is used: EAN13Exit copies it into an empty EAN13 box and compares
    // typed codes with it.
    campo("ID")->setEnabled(false);
    rotulado(g, 0, 2, QStringLiteral("Descrição"), edit("DESCRICAO", pag1), 5);
    rotulado(g, 1, 0, QStringLiteral("Referência"), edit("REFERENCIA", pag1));
    rotulado(g, 1, 2, QStringLiteral("EAN13"), edit("EAN13", pag1));
    EdtDUN14 = edit("EdtDUN14", pag1);
    rotulado(g, 1, 4, QStringLiteral("DUN14"), EdtDUN14);
    CbxUnidade = combo(CbxUnidade, "UNIDADE", pag1);
    // Editable, so a unit that is not in the Unid.txt list can still be typed.
    CbxUnidade->setEditable(true);
    rotulado(g, 1, 6, QStringLiteral("Unidade"), CbxUnidade);
    rotulado(g, 2, 0, QStringLiteral("Embalagem"), edit("QUANT_CAIXA", pag1));
    rotulado(g, 2, 2, QStringLiteral("NCM"), edit("CODIGO_NCM", pag1));
    rotulado(g, 2, 4, QStringLiteral("Ex. NCM"), edit("EXCECAO_NCM", pag1));
    campo("EXCECAO_NCM")->setEnabled(false);
    EdtEstoque = edit("EdtEstoque", pag1);
    EdtEstoque->setEnabled(false);
    rotulado(g, 2, 6, QStringLiteral("Estoque"), EdtEstoque);
    // The stock is not typed here: the button (and its key) opens the count.
    BtnEstoque = new QPushButton(QStringLiteral("Acertar Estoque (Ctrl+Alt+G)"), pag1);
    BtnEstoque->setObjectName(QStringLiteral("BtnEstoque"));
    BtnEstoque->setToolTip(QStringLiteral("Informe a quantidade contada do produto nesta loja"));
    connect(BtnEstoque, &QPushButton::clicked, this, [this] { executa([this] { AcertaEstoque(); }); });
    g->addWidget(BtnEstoque, 2, 8);
    rotulado(g, 3, 0, QStringLiteral("Grupo"), combo(CbxGrupo, "GRUPO", pag1));
    rotulado(g, 3, 2, QStringLiteral("SubGrupo"), combo(CbxSubGrupo, "SUBGRUPO", pag1));
    BtnGrupo = new QPushButton(QStringLiteral("..."), pag1);
    BtnGrupo->setObjectName(QStringLiteral("BtnGrupo"));
    BtnGrupo->setToolTip(QStringLiteral("Cadastrar Grupo"));
    g->addWidget(BtnGrupo, 3, 4);
    rotulado(g, 3, 5, QStringLiteral("CEST"), combo(CbxCest, "COD_CEST", pag1), 2);
    rotulado(g, 4, 0, QStringLiteral("CST PIS"), combo(CbxCstPis, "CST_PIS", pag1));
    rotulado(g, 4, 2, QStringLiteral("CST COFINS"), combo(CbxCstCofins, "CST_COFINS", pag1));
    rotulado(g, 4, 4, QStringLiteral("Cor"), combo(CbxCor, "ID_COR", pag1));
    BtnCor = new QPushButton(QStringLiteral("Cores"), pag1);
    BtnCor->setObjectName(QStringLiteral("BtnCor"));
    g->addWidget(BtnCor, 4, 6);
    rotulado(g, 5, 0, QStringLiteral("Tamanho"), combo(CbxTamanho, "ID_TAMANHO", pag1));
    EdtMetragem = edit("EdtMetragem", pag1);
    EdtMetragem->setReadOnly(true);
    g->addWidget(EdtMetragem, 5, 2);
    BtnTamanho = new QPushButton(QStringLiteral("Tamanhos"), pag1);
    BtnTamanho->setObjectName(QStringLiteral("BtnTamanho"));
    g->addWidget(BtnTamanho, 5, 3);

    // The button's id is its position in the list, and code elsewhere depends on it: TIPOPROD 1
    // means the second button, "Composto", and tributacaoAceita tests TRIBUTACAO 2 and 4.
    // Inserting or reordering items changes the meaning of stored products. The names get the same
    // number, as in "TRIBUTACAO_0".
    auto radios = [&](QButtonGroup *&grupo, const char *nome, const QString &titulo, const QStringList &itens) {
        auto *box = new QGroupBox(titulo, pag1);
        box->setObjectName(QLatin1String(nome));
        auto *l = new QHBoxLayout(box);
        grupo = new QButtonGroup(box);
        grupo->setObjectName(QLatin1String(nome));
        for (int i = 0; i < itens.size(); ++i) {
            auto *r = new QRadioButton(itens[i], box);
            r->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(nome)).arg(i));
            grupo->addButton(r, i);
            l->addWidget(r);
        }
        return box;
    };
    g->addWidget(radios(RgTipoProd, "TIPOPROD", QStringLiteral(" Tipo de Produto "),
                        {QStringLiteral("Normal"), QStringLiteral("Composto")}),
                 6, 0, 1, 3);
    g->addWidget(radios(RgTributacao, "TRIBUTACAO", QStringLiteral(" Tipo de Tributação "),
                        {QStringLiteral("0 - Isento"), QStringLiteral("1 - Sub. Tributária"), QStringLiteral("2 - Tributado"),
                         QStringLiteral("3 - Não Tributado"), QStringLiteral("4 - Serviço")}),
                 6, 3, 1, 5);

    // Lays the fields out row by row, each taking two grid columns. With 3 per row, MVA is item 4:
    // row 4 / 3 = 1, label in column (4 % 3) * 2 = 2 and box in column 3.
    auto grupoCampos = [&](const QString &titulo, const std::vector<std::pair<const char *, QString>> &campos, int colunas) {
        auto *box = new QGroupBox(titulo, pag1);
        auto *gl = new QGridLayout(box);
        int i = 0;
        for (const auto &[nome, rotulo] : campos) {
            auto *e = new QLineEdit(box);
            e->setObjectName(QLatin1String(nome));
            rotulado(gl, i / colunas, (i % colunas) * 2, rotulo, e);
            ++i;
        }
        return box;
    };
    g->addWidget(grupoCampos(QStringLiteral(" Tributação "),
                             {{"ALIQUOTA_ICMS", QStringLiteral("Aliq. ICMS")}, {"ALIQUOTA_IPI", QStringLiteral("Aliq. IPI")},
                              {"ALIQUOTA_PIS", QStringLiteral("Aliq. PIS")}, {"ALIQUOTA_COFINS", QStringLiteral("Aliq. COFINS")},
                              {"MVA", QStringLiteral("MVA")}, {"REDUCAO_BASE", QStringLiteral("Red. Base")}},
                             3),
                 7, 0, 1, 4);
    {
        // CFOP, CST and CSOSN are chosen from their lists (typing the code's digits finds it).
        auto *box = grupoCampos(QStringLiteral(" Tributação Interna "), {{"INDICEA", QStringLiteral("Índice(A)")}}, 2);
        // grupoCampos gives its box a QGridLayout, so the cast holds. Row 0 already has INDICEA,
        // so the lists start at row 1.
        auto *gl = static_cast<QGridLayout *>(box->layout());
        int linha = 1;
        // One pass per list: the combo member to fill, its field name, its label and its codes.
        // Every list begins with a blank entry without a value, so a product can be left without a
        // code.
        for (auto [cbx, nome, rotulo, lista] :
             {std::tuple{&CbxCFOP, "CFOP_INTERNO", "CFOP", &CodigosFiscais::CFOPs()},
              std::tuple{&CbxCST, "CST_INTERNO", "CST", &CodigosFiscais::CSTs()},
              std::tuple{&CbxCSOSN, "CSOSN_INTERNO", "CSOSN", &CodigosFiscais::CSOSNs()}}) {
            *cbx = combo(*cbx, nome, box);
            (*cbx)->addItem(QString(), QVariant());
            // The text shows code and description, but the item's value is the code alone.
            for (const CodigosFiscais::Codigo &c : *lista)
                (*cbx)->addItem(c.codigo + QStringLiteral(" - ") + c.descricao, c.codigo);
            (*cbx)->setMinimumContentsLength(24);
            (*cbx)->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            rotulado(gl, linha++, 0, QString::fromLatin1(rotulo), *cbx, 3);
        }
        g->addWidget(box, 7, 4, 1, 4);
    }
    auto *valores = grupoCampos(QStringLiteral(" Valores "),
                                {{"PRECO_COMPRA", QStringLiteral("R$Compra")}, {"MARGEM_LUCRO", QStringLiteral("%Lucro")},
                                 {"PRECO_VENDA", QStringLiteral("R$Venda")}, {"PERC_DESC", QStringLiteral("Desc.máx.")},
                                 {"PERC_COM", QStringLiteral("Comissão")}, {"FRETE", QStringLiteral("Frete")},
                                 {"CUSTO_OPER", QStringLiteral("Custos Op.")}, {"OUTRAS_DESP", QStringLiteral("Outras desp.")},
                                 {"ALIQ_SSIMPLES", QStringLiteral("Aliq.S.Simples")}},
                                5);
    BtnCalcular = new QPushButton(QStringLiteral("Calcular Valores"), valores);
    BtnCalcular->setObjectName(QStringLiteral("BtnCalcular"));
    // Nine fields at 5 per row end at item 8, in row 1, columns 6 and 7. The button takes the next
    // place, columns 8 and 9; a tenth field would land on top of it.
    static_cast<QGridLayout *>(valores->layout())->addWidget(BtnCalcular, 1, 8, 1, 2);
    g->addWidget(valores, 8, 0, 1, 8);

    auto *opcoes = new QGroupBox(QStringLiteral("Outras Opções"), pag1);
    auto *ol = new QGridLayout(opcoes);
    // These names are both field names and object names. abre searches for each check box by name
    // to bind it, with its own pair of stored values, so the two tables must list the same names.
    const struct { const char *nome; const char *rotulo; } checks[] = {
        {"ATIVO", "Ativo"}, {"FRACIONADO", "Fracionada"}, {"EDITA_DESC_PED", "Mudar Descrição Ped."},
        {"COMBUSTIVEL", "Combustível"}, {"IPPT", "Produção Propria"}, {"IAT", "Arredondamento"},
        {"BENS_CONSUMO", "Bens de Consumo"}, {"PROD_COMPONENTE", "Tipo Prod.Componente"},
        {"CONTROLAR_ESTOQUE", "Controlar Estoque"}, {"PESAVEL", "Pesável"},
    };
    int n = 0;
    for (const auto &c : checks) {
        auto *cb = new QCheckBox(QString::fromUtf8(c.rotulo), opcoes);
        cb->setObjectName(QLatin1String(c.nome));
        ol->addWidget(cb, n / 5, n % 5);
        ++n;
    }
    g->addWidget(opcoes, 9, 0, 1, 8);

    GbAtivoPermanente = new QGroupBox(QStringLiteral(" Ativo Permanente "), pag1);
    GbAtivoPermanente->setObjectName(QStringLiteral("GbAtivoPermanente"));
    auto *al = new QGridLayout(GbAtivoPermanente);
    rotulado(al, 0, 0, QStringLiteral("Produto"), edit("IDPRODPRINCIPAL", GbAtivoPermanente));
    rotulado(al, 0, 2, QStringLiteral("Vida útil"), edit("VIDAUTIL_MESES", GbAtivoPermanente));
    MemoFinalidade = new QPlainTextEdit(GbAtivoPermanente);
    MemoFinalidade->setObjectName(QStringLiteral("MemoFinalidade"));
    MemoFinalidade->setTabChangesFocus(true);
    MemoFinalidade->setMaximumHeight(50);
    rotulado(al, 1, 0, QStringLiteral("Finalidade"), MemoFinalidade, 3);
    g->addWidget(GbAtivoPermanente, 10, 0, 1, 4);

    GbComissao = new QGroupBox(QStringLiteral(" Faixa de Comissão "), pag1);
    GbComissao->setObjectName(QStringLiteral("GbComissao"));
    auto *cl = new QVBoxLayout(GbComissao);
    GridComissao = new QTableView(GbComissao);
    GridComissao->setObjectName(QStringLiteral("GridComissao"));
    GridComissao->setMaximumHeight(90);
    cl->addWidget(GridComissao);
    g->addWidget(GbComissao, 10, 4, 1, 4);

    auto *botoes = new QHBoxLayout;
    auto botao = [&](QPushButton *&b, const char *nome, const QString &texto) {
        b = new QPushButton(texto, pag1);
        b->setObjectName(QLatin1String(nome));
        // Qt lets Enter press an auto-default button of a dialog. These buttons are taken out of
        // that, as Enter is handled in keyPreview.
        b->setAutoDefault(false);
        botoes->addWidget(b);
    };
    ImgProduto = new QLabel(pag1);
    ImgProduto->setObjectName(QStringLiteral("ImgProduto"));
    ImgProduto->setFixedSize(96, 72);
    ImgProduto->setScaledContents(true);
    botoes->addWidget(ImgProduto);
    botao(BtnImagem, "BtnImagem", QStringLiteral("Imagem do Produto"));
    botao(BtnFornecedores, "BtnFornecedores", QStringLiteral("F8 - Fornecedores"));
    botao(BtnComposicao, "BtnComposicao", QStringLiteral("Composição"));
    botao(BtnIsentar, "BtnIsentar", QStringLiteral("Isentar Trib/Aliq Simples"));
    botoes->addStretch(1);
    botao(BtnConfirmar, "BtnConfirmar", QStringLiteral("F4 - &Confirmar"));
    botao(BtnCancelar, "BtnCancelar", QStringLiteral("F5 - C&ancelar"));
    g->addLayout(botoes, 11, 0, 1, 8);

    // --- page "Aliquotas para NFe e NFCe" ---
    auto *pag2 = new QWidget;
    pag2->setObjectName(QStringLiteral("TabAliquotas"));
    PageControl1->addTab(pag2, QStringLiteral("Aliquotas para NFe e NFCe"));
    auto *l2 = new QVBoxLayout(pag2);
    GridAliquotas = new QTableView(pag2);
    GridAliquotas->setObjectName(QStringLiteral("GridAliquotas"));
    // Rows are not edited in the grid; PnAliquota below it does that, opened by a double click or
    // the Insert key.
    GridAliquotas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridAliquotas->setSelectionBehavior(QAbstractItemView::SelectRows);
    l2->addWidget(GridAliquotas, 1);
    PnAliquota = new QWidget(pag2);
    PnAliquota->setObjectName(QStringLiteral("PnAliquota"));
    auto *pl = new QGridLayout(PnAliquota);
    CbxAliqUF = new QComboBox(PnAliquota);
    CbxAliqUF->setObjectName(QStringLiteral("AliqUF"));
    rotulado(pl, 0, 0, QStringLiteral("UF"), CbxAliqUF);
    rotulado(pl, 0, 2, QStringLiteral("CST"), edit("AliqCST", PnAliquota));
    rotulado(pl, 0, 4, QStringLiteral("CSOSN"), edit("AliqCSOSN", PnAliquota));
    rotulado(pl, 1, 0, QStringLiteral("CFOP"), edit("AliqCFOP", PnAliquota));
    rotulado(pl, 1, 2, QStringLiteral("Aliquota"), edit("AliqALIQUOTA", PnAliquota));
    rotulado(pl, 1, 4, QStringLiteral("Redução"), edit("AliqREDUCAO_BASE", PnAliquota));
    BtnConfirmaAliq = new QPushButton(QStringLiteral("Confirmar"), PnAliquota);
    BtnConfirmaAliq->setObjectName(QStringLiteral("BtnConfirmaAliq"));
    BtnCancelaAliq = new QPushButton(QStringLiteral("Cancelar"), PnAliquota);
    BtnCancelaAliq->setObjectName(QStringLiteral("BtnCancelaAliq"));
    pl->addWidget(BtnConfirmaAliq, 2, 4);
    pl->addWidget(BtnCancelaAliq, 2, 5);
    l2->addWidget(PnAliquota);

    // --- events ---
    auto liga = [this](QPushButton *b, void (TFrmCadProdutos::*f)()) {
        // Runs the member function inside executa, as the form's other handlers do.
        connect(b, &QPushButton::clicked, this, [this, f] { executa([this, f] { (this->*f)(); }); });
    };
    liga(BtnCalcular, &TFrmCadProdutos::BtnCalcularClick);
    liga(BtnIsentar, &TFrmCadProdutos::BtnIsentarClick);
    liga(BtnComposicao, &TFrmCadProdutos::BtnComposicaoClick);
    liga(BtnFornecedores, &TFrmCadProdutos::BtnFornecedoresClick);
    liga(BtnGrupo, &TFrmCadProdutos::BtnGrupoClick);
    liga(BtnCor, &TFrmCadProdutos::BtnCorClick);
    liga(BtnTamanho, &TFrmCadProdutos::BtnTamanhoClick);
    liga(BtnImagem, &TFrmCadProdutos::BtnImagemClick);
    liga(BtnConfirmaAliq, &TFrmCadProdutos::ConfirmaAliquota);
    liga(BtnCancelaAliq, &TFrmCadProdutos::CancelaAliquota);
    connect(BtnConfirmar, &QPushButton::clicked, ActConfirmar, &QAction::trigger);
    connect(BtnCancelar, &QPushButton::clicked, ActCancelar, &QAction::trigger);
    connect(GridAliquotas, &QTableView::doubleClicked, this, [this] { executa([this] { EditaAliquota(); }); });
    // Follows the user's choice while editing; aposMudanca sets the same button from the stored
    // value when the product is opened.
    connect(RgTipoProd, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            BtnComposicao->setEnabled(id == 1);
    });
    // The signal also comes when code fills the list or shows another row, not just on a user's
    // choice. Hence the tests for an item without a value and for a closed groups dataset.
    connect(CbxGrupo, &QComboBox::currentIndexChanged, this, [this] {
        executa([this] {
            // Choosing a group moves the groups' cursor, which reloads its subgroups.
            const QVariant id = CbxGrupo->currentData();
            DataSet &grupos = DmProdutos->CdsGrupo;
            if (id.isValid() && grupos.Active() && grupos.Locate(QStringLiteral("ID"), id))
                VinculoCampos::preencheLookup(CbxSubGrupo, DmProdutos->CdsSubGrupo, QStringLiteral("ID"),
                                              {QStringLiteral("DESCRICAO")});
        });
    });
    // Looks the size up by reading row values directly, which leaves the cursor of the sizes where
    // it is. Without a match the measure box is emptied.
    connect(CbxTamanho, &QComboBox::currentIndexChanged, this, [this] {
        const DataSet &t = DmProdutos->CdsProdutoTamanho;
        const QVariant id = CbxTamanho->currentData();
        QString m;
        if (id.isValid() && t.Active())
            for (int r = 0; r < t.rowCount(); ++r)
                if (t.valueAt(r, t.FieldByName(QStringLiteral("ID"))) == id)
                    m = t.FieldByName(QStringLiteral("METRAGEM")).displayTextOf(t.valueAt(r, t.FieldByName(QStringLiteral("METRAGEM"))));
        EdtMetragem->setText(m);
    });
    // These two boxes have checks to run when they are left; eventFilter receives their focus
    // events.
    campo("EAN13")->installEventFilter(this);
    campo("CODIGO_NCM")->installEventFilter(this);
}

// The units come from a text file beside the program, one per line, which can be edited to change
// the list. If it does not exist it is first written with the default units and then read like any
// other. Blank lines are skipped, and when the file can be neither created nor read the list comes
// back empty.
QStringList TFrmCadProdutos::CarregaUnidades()
{
    const QString arquivo = Paths::besideProgram(QStringLiteral("Unid.txt"));
    if (!QFile::exists(arquivo)) {
        QFile f(arquivo);
        if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
            for (const char *u : {"UN", "CX", "DZ", "PR", "FD", "PC", "LT", "VD", "M2", "M3", "CM", "MM", "PA", "MT", "GG"})
                f.write(QByteArray(u) + "\r\n");
        }
    }
    QStringList unidades;
    QFile f(arquivo);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString u = in.readLine().trimmed();
            if (!u.isEmpty())
                unidades << u;
        }
    }
    return unidades;
}

bool TFrmCadProdutos::produtoEmEdicao() const
{
    return produto().State() == dsEdit || produto().State() == dsInsert;
}

// Does nothing when the row is already in edit or insert, so a new product keeps its insert state.
// Saving takes the row out of editing, and callers use this to let the user carry on.
void TFrmCadProdutos::editaProduto()
{
    if (!produtoEmEdicao())
        produto().Edit();
}

// m_produto exists only between abre and fechaDados; outside that time there is nothing to pass
// on.
void TFrmCadProdutos::atualizaRegistro()
{
    if (m_produto)
        m_produto->atualizaRegistro();
}

// The first page is brought forward before the focus is set, because a widget on a hidden page
// cannot show it. Use it only for widgets of that page; an unknown name is ignored.
void TFrmCadProdutos::focaCampo(const char *nome)
{
    if (QWidget *w = findChild<QWidget *>(QLatin1String(nome))) {
        PageControl1->setCurrentIndex(0);
        w->setFocus();
        if (auto *e = qobject_cast<QLineEdit *>(w))
            e->selectAll();
    }
}

// Qt sends a show event each time the form is shown again. m_aberto keeps abre to the first one,
// since a second run would load the data over the user's edits and create the bindings twice.
void TFrmCadProdutos::showEvent(QShowEvent *event)
{
    TFrmCadPadrao::showEvent(event);
    if (m_aberto)
        return;
    m_aberto = true;
    executa([this] { abre(); });
}

// The order matters: load the datasets, fill the lists from them, bind the widgets, then put the
// row in edit and show it. Binding to a list still unfilled would leave the product's value
// without a matching item.
void TFrmCadProdutos::abre()
{
    TDmProdutos &dm = *DmProdutos;
    CbxUnidade->clear();
    CbxUnidade->addItems(CarregaUnidades());
    PageControl1->setCurrentIndex(0);

    dm.Dados_Produto(sIDProduto);
    dm.Dados_Estoque(sIDProduto, gIDEmpresa);
    dm.Dados_Grupo();
    // The commission data module is optional: the uses of DmNorvik in this form are guarded in
    // this way.
    if (DmNorvik)
        DmNorvik->Dados_TabelaComissao(sIDProduto);
    dm.Dados_CST_Pis_Cofins();
    dm.Dados_Cest(QString());
    dm.Dados_ProdCor();
    dm.Dados_ProdTamanho();
    if (DmClientes)
        DmClientes->Dados_UF();
    dm.Dados_Produto_Aliquota(sIDProduto, QString());
    // Neither binding exists yet, so this call only fills the lists; the product's values are
    // shown further down by recarrega.
    atualizaLookups();

    // The data-aware controls.
    m_produto = new VinculoCampos(&dm.CdsProdutos);
    for (const char *c : kCamposProduto)
        m_produto->edit(campo(c), QLatin1String(c), QByteArray(c) == "DESCRICAO");
    m_produto->combo(CbxUnidade, QStringLiteral("UNIDADE"));
    m_produto->lookup(CbxGrupo, QStringLiteral("GRUPO"));
    m_produto->lookup(CbxSubGrupo, QStringLiteral("SUBGRUPO"));
    m_produto->lookup(CbxCest, QStringLiteral("COD_CEST"));
    m_produto->lookup(CbxCFOP, QStringLiteral("CFOP_INTERNO"));
    m_produto->lookup(CbxCST, QStringLiteral("CST_INTERNO"));
    m_produto->lookup(CbxCSOSN, QStringLiteral("CSOSN_INTERNO"));
    m_produto->lookup(CbxCstPis, QStringLiteral("CST_PIS"));
    m_produto->lookup(CbxCstCofins, QStringLiteral("CST_COFINS"));
    m_produto->lookup(CbxCor, QStringLiteral("ID_COR"));
    m_produto->lookup(CbxTamanho, QStringLiteral("ID_TAMANHO"));
    m_produto->radio(RgTipoProd, QStringLiteral("TIPOPROD"));
    m_produto->radio(RgTributacao, QStringLiteral("TRIBUTACAO"));
    m_produto->texto(MemoFinalidade, QStringLiteral("PROD_FINALIDADE"), 250);
    // The field, then the value for ticked and the value for unticked. The pairs differ (ATIVO
    // uses T and F, IPPT uses P and T), and other code compares them literally, as EAN13Exit does
    // with "S" in PESAVEL, so a change here must be made there as well.
    const struct { const char *c, *sim, *nao; } checks[] = {
        {"ATIVO", "T", "F"}, {"FRACIONADO", "S", "N"}, {"EDITA_DESC_PED", "S", "N"}, {"COMBUSTIVEL", "S", "N"},
        {"IPPT", "P", "T"}, {"IAT", "A", "T"}, {"BENS_CONSUMO", "S", "N"}, {"PROD_COMPONENTE", "S", "N"},
        {"CONTROLAR_ESTOQUE", "S", "N"}, {"PESAVEL", "S", "N"},
    };
    for (const auto &c : checks)
        m_produto->check(findChild<QCheckBox *>(QLatin1String(c.c)), QLatin1String(c.c), QLatin1String(c.sim),
                         QLatin1String(c.nao));
    // Stock and state taxes live in other datasets, so each has a binding of its own and
    // atualizaRegistro does not cover them.
    m_estoque = new VinculoCampos(&dm.CdsEstoque);
    m_estoque->edit(EdtEstoque, QStringLiteral("QUANTIDADE"));
    m_aliquota = new VinculoCampos(&dm.CdsProduto_Aliquota);
    m_aliquota->lookup(CbxAliqUF, QStringLiteral("UF"));
    m_aliquota->edit(campo("AliqCST"), QStringLiteral("CST"));
    m_aliquota->edit(campo("AliqCSOSN"), QStringLiteral("CSOSN"));
    m_aliquota->edit(campo("AliqCFOP"), QStringLiteral("CFOP"));
    m_aliquota->edit(campo("AliqALIQUOTA"), QStringLiteral("ALIQUOTA"));
    m_aliquota->edit(campo("AliqREDUCAO_BASE"), QStringLiteral("REDUCAO_BASE"));

    m_modeloAliquotas = new DataSetModel(&dm.CdsProduto_Aliquota);
    GridAliquotas->setModel(m_modeloAliquotas);
    // setModel gives the grid a new selection model, so this connection has to come after it. The
    // handler moves the dataset's cursor to the selected row, which is the one that editing and
    // deleting act on.
    connect(GridAliquotas->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        if (i.isValid() && i.row() < DmProdutos->CdsProduto_Aliquota.rowCount())
            m_modeloAliquotas->setCurrentRow(i.row());
    });
    if (DmNorvik) {
        m_modeloComissao = new DataSetModel(&DmNorvik->CdsTabelaComissao);
        GridComissao->setModel(m_modeloComissao);
    }

    PnAliquota->setEnabled(false);
    // The commission table can be used only when gTipoComissao is 2.
    GbComissao->setEnabled(gTipoComissao == 2);
    // No row for sIDProduto means a new product: one is appended with the first unit of the list
    // as its default. A product that was found goes straight into edit.
    if (dm.CdsProdutos.IsEmpty()) {
        dm.CdsProdutos.Append();
        if (CbxUnidade->count() > 0) {
            CbxUnidade->setCurrentIndex(0);
            dm.CdsProdutos.FieldByName(QStringLiteral("UNIDADE")).setAsString(CbxUnidade->itemText(0));
        }
    } else {
        dm.CdsProdutos.Edit();
    }
    // Called once the row is in its final state, so the widgets show the values of the appended or
    // edited row, the default unit included. The dependent boxes are then set from it.
    m_produto->recarrega();
    aposMudanca();
    carregaImagem();
    focaCampo("EAN13");
}

// Refills the lists after their tables were loaded or changed in a sub-form. Rebuilding a list
// loses its selected item, so the bindings are reloaded at the end to select the row's values
// again. During abre they do not exist yet and that step is skipped.
void TFrmCadProdutos::atualizaLookups()
{
    TDmProdutos &dm = *DmProdutos;
    VinculoCampos::preencheLookup(CbxGrupo, dm.CdsGrupo, QStringLiteral("ID"), {QStringLiteral("DESCRICAO")});
    VinculoCampos::preencheLookup(CbxSubGrupo, dm.CdsSubGrupo, QStringLiteral("ID"), {QStringLiteral("DESCRICAO")});
    VinculoCampos::preencheLookup(CbxCest, dm.CdsCest, QStringLiteral("CEST"), {QStringLiteral("CEST"), QStringLiteral("DESCRICAO")});
    VinculoCampos::preencheLookup(CbxCstPis, dm.CdsCSTPisCofins, QStringLiteral("COD_CST_PIS_COFINS"),
                                  {QStringLiteral("COD_CST_PIS_COFINS"), QStringLiteral("DESCRICAO")});
    // PIS and COFINS share one table of codes, so the same dataset fills both lists.
    VinculoCampos::preencheLookup(CbxCstCofins, dm.CdsCSTPisCofins, QStringLiteral("COD_CST_PIS_COFINS"),
                                  {QStringLiteral("COD_CST_PIS_COFINS"), QStringLiteral("DESCRICAO")});
    VinculoCampos::preencheLookup(CbxCor, dm.CdsProdutoCor, QStringLiteral("ID"), {QStringLiteral("NOME")});
    VinculoCampos::preencheLookup(CbxTamanho, dm.CdsProdutoTamanho, QStringLiteral("ID"),
                                  {QStringLiteral("NUMERO"), QStringLiteral("METRAGEM")});
    if (DmClientes)
        VinculoCampos::preencheLookup(CbxAliqUF, DmClientes->CdsUF, QStringLiteral("UF"), {QStringLiteral("UF")});
    if (m_produto)
        m_produto->recarrega();
    if (m_aliquota)
        m_aliquota->recarrega();
}

// Sets what depends on other fields of the row: composition only for TIPOPROD 1, and the
// fixed-asset box only for goods for own use. Without a current row there is nothing to read and
// the widgets stay as they are.
void TFrmCadProdutos::aposMudanca()
{
    const DataSet &p = produto();
    if (!p.Active() || p.currentRow() < 0)
        return;
    BtnComposicao->setEnabled(p.FieldByName(QStringLiteral("TIPOPROD")).AsInteger() == 1);
    // The fixed-asset data belongs to goods for own use, the box this form ticks with 'S'.
    GbAtivoPermanente->setEnabled(p.FieldByName(QStringLiteral("BENS_CONSUMO")).AsString() == QLatin1String("S"));
}

void TFrmCadProdutos::carregaImagem()
{
    // Product pictures are shown only when gTipoEmpresa is 2. The row holds the path of the
    // picture, not the picture itself.
    if (gTipoEmpresa != 2)
        return;
    const QString caminho = produto().FieldByName(QStringLiteral("PATH_IMAGEM")).AsString();
    if (caminho.isEmpty())
        ImgProduto->clear();
    else if (QFile::exists(caminho))
        ImgProduto->setPixmap(QPixmap(caminho));
}

bool TFrmCadProdutos::eventFilter(QObject *watched, QEvent *event)
{
    // The checks open message boxes and move the focus, which can send another FocusOut from the
    // same box. m_saindo stops such an event from starting a second check inside the first.
    if (event->type() == QEvent::FocusOut && !m_saindo
        && (watched == campo("EAN13") || watched == campo("CODIGO_NCM"))) {
        const auto r = static_cast<QFocusEvent *>(event)->reason();
        // Going to another window or opening a popup is not leaving the box, and a form that is
        // being hidden no longer checks anything.
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason && isVisible()) {
            m_saindo = true;
            executa([this, watched] {
                if (watched == campo("EAN13"))
                    EAN13Exit();
                else
                    CODIGO_NCMExit();
            });
            m_saindo = false;
        }
    }
    return TFrmCadPadrao::eventFilter(watched, event);
}

// Insert and Delete act on the state taxes only while their grid has the focus; elsewhere they
// keep their normal use in text boxes. The rest concerns Enter alone. Returning true means the key
// was used, false lets it go on to the widget.
bool TFrmCadProdutos::keyPreview(QKeyEvent *e)
{
    QWidget *foco = focusWidget();
    if (foco == GridAliquotas) {
        if (e->key() == Qt::Key_Insert) {
            InsereAliquota();
            return true;
        }
        if (e->key() == Qt::Key_Delete) {
            ExcluiAliquota();
            return true;
        }
    }
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    // The last value of the price group leads to the button that calculates the sale price.
    if (foco == campo("ALIQ_SSIMPLES")) {
        BtnCalcular->setFocus();
        return true;
    }
    // Enter in the commission grid saves its rows.
    if (foco == GridComissao) {
        if (DmNorvik)
            GravaDataSet(DmNorvik->CdsTabelaComissao);
        return true;
    }
    // In the multi-line text Enter has to reach the widget, where it starts a new line.
    if (foco == MemoFinalidade)
        return false;
    return ProcessaTeclaEnter(this, e);
}

// --- code and NCM checks -----------------------------------------------------------------------

void TFrmCadProdutos::EAN13Exit()
{
    // An empty box takes the product's own ID as its code, marked as modified so that it counts as
    // typed. The code is then checked, and after that either replaced by a generated one or stored
    // in the row.
    QLineEdit *box = campo("EAN13");
    if (box->text().trimmed().isEmpty()) {
        box->setText(campo("ID")->text());
        box->setModified(true);
    }
    if (!produtoEmEdicao())
        return;
    DataSet &p = produto();
    const QString valorCampo = p.FieldByName(QStringLiteral("EAN13")).AsString().trimmed();
    const QString digitado = box->text().trimmed();
    // The code as it will be stored: what the box holds (it reaches the field at the post).
    const QString codigo = box->isModified() ? digitado : valorCampo;
    const bool pesavel = p.FieldByName(QStringLiteral("PESAVEL")).AsString() == QLatin1String("S");
    // The check is skipped for the product's own ID, for goods sold by weight and when
    // gVerificaGTIN is not "S".
    if (!codigo.isEmpty() && codigo != campo("ID")->text() && gVerificaGTIN == QLatin1String("S") && !pesavel) {
        bool temDigito = false, soDigitos = true;
        for (const QChar c : codigo) {
            temDigito = temDigito || c.isDigit();
            soDigitos = soDigitos && c.isDigit() && c.unicode() < 128;
        }
        QString numero = codigo;
        // Leading zeros are dropped before comparing with the ID, down to a single digit at least.
        // For product 42, "0000000000042" becomes "42", equals the ID and is not checked, so
        // generated codes pass. "00123" becomes "123", which is too short to check, while
        // "7891234567895" has more than 5 digits and is checked.
        while (numero.size() > 1 && numero.startsWith(QLatin1Char('0')))
            numero.remove(0, 1);
        // A code with other characters is not a GTIN: the check says so instead of failing on the
        // number conversion.
        const bool verifica = temDigito && (!soDigitos || (numero != QString::number(p.FieldByName(QStringLiteral("ID")).AsInteger())
                                                          && numero.size() > 5));
        if (verifica) {
            const QString erro = Cadastros::ValidaGTIN(codigo);
            if (!erro.isEmpty()) {
                // Tells ActConfirmarExecute and AcertaEstoque that the check failed, so they stop.
                // The return leaves the field unchanged, and the refused text stays selected in
                // the box for correction.
                m_recusado = true;
                ShowError(erro);
                box->setFocus();
                box->selectAll();
                return;
            }
        }
    }
    // A code is generated only when the field was still empty and the user gave none of their own:
    // product 42 gets "0000000000042", its ID padded to 13 digits. The box is set to the same text
    // and marked unmodified, since the row already has it.
    if (valorCampo.isEmpty() && gGerarGTIN == QLatin1String("S") && (codigo.isEmpty() || codigo == campo("ID")->text())) {
        const QString gerado = PreencheZerosEsquerda(QString::number(p.FieldByName(QStringLiteral("ID")).AsInteger()), 13);
        p.FieldByName(QStringLiteral("EAN13")).setAsString(gerado);
        box->setText(gerado);
        box->setModified(false);
    } else if (box->isModified()) {
        p.FieldByName(QStringLiteral("EAN13")).setAsString(digitado);
        box->setModified(false);
    }
}

void TFrmCadProdutos::CODIGO_NCMExit()
{
    // The typed code goes into the row first and is then looked up; a failure puts the old one
    // back. With an empty code the search form opens instead, and what is chosen there goes
    // through the same lookup.
    QLineEdit *box = campo("CODIGO_NCM");
    DataSet &p = produto();
    // The row holds only codes that passed: a refused one goes back to the last valid code, so
    // neither Esc in the search nor F4 can store it.
    const QString anterior = p.FieldByName(QStringLiteral("CODIGO_NCM")).AsString();
    // The exception number belongs to the code, so both are kept and restored together.
    const int excecaoAnterior = p.FieldByName(QStringLiteral("EXCECAO_NCM")).AsInteger();
    if (produtoEmEdicao() && box->isModified()) {
        p.FieldByName(QStringLiteral("CODIGO_NCM")).setAsString(box->text().trimmed());
        box->setModified(false);
    }
    // Shared by both refusals. The old code is put back only if the row really changed; in either
    // case m_recusado is set and the focus returns to the box.
    const auto aviso = [&] {
        m_recusado = true;
        const QString recusado = p.FieldByName(QStringLiteral("CODIGO_NCM")).AsString();
        if (produtoEmEdicao() && recusado != anterior) {
            p.FieldByName(QStringLiteral("CODIGO_NCM")).setAsString(anterior);
            p.FieldByName(QStringLiteral("EXCECAO_NCM")).setAsInteger(excecaoAnterior);
            m_produto->recarrega();
            box->setText(anterior);
            box->setModified(false);
        }
        ShowWarning(QStringLiteral("O código NCM informação não possui no cadastro. Verifique!"));
        box->setFocus();
        box->selectAll();
    };
    QString codigo = p.FieldByName(QStringLiteral("CODIGO_NCM")).AsString().trimmed();
    if (codigo.isEmpty()) {
        // The search writes into the row, which is possible only while the row is being edited.
        if (!produtoEmEdicao())
            return;
        TFrmTabNCM busca(this);
        busca.exec();
        // Esc in the search chooses nothing: the product keeps the code it had.
        if (busca.sCodigo.isEmpty()) {
            p.FieldByName(QStringLiteral("CODIGO_NCM")).setAsString(anterior);
            box->setText(anterior);
            box->setModified(false);
            return;
        }
        p.FieldByName(QStringLiteral("CODIGO_NCM")).setAsString(busca.sCodigo);
        p.FieldByName(QStringLiteral("EXCECAO_NCM")).setAsInteger(busca.sExcecao);
        codigo = busca.sCodigo;
        // An exception from the optional check leaves valido true, so a check that could not be
        // made does not refuse the code. Only an explicit false does, and that returns before the
        // CEST list is touched.
        if (validaNCM()) {
            bool valido = true;
            try {
                valido = validaNCM()(codigo);
            } catch (const Exception &e) {
                // Offline: the local table decides.
                ShowWarning(e.Message());
            }
            if (!valido) {
                aviso();
                return;
            }
        }
        // The CEST list is narrowed to the chosen NCM. When that finds nothing, the load that abre
        // uses is repeated, and the product's value is selected again after the list is refilled.
        if (!DmProdutos->Dados_Cest(codigo))
            DmProdutos->Dados_Cest(QString());
        VinculoCampos::preencheLookup(CbxCest, DmProdutos->CdsCest, QStringLiteral("CEST"),
                                      {QStringLiteral("CEST"), QStringLiteral("DESCRICAO")});
        m_produto->recarrega();
    }
    // The last word belongs to the local table, which is asked for the code together with its
    // exception number. Typed and chosen codes both end here.
    if (!DmProdutos->Dados_NCM(codigo, p.FieldByName(QStringLiteral("EXCECAO_NCM")).AsInteger()))
        aviso();
}

// Makes its checks in order and stops at the first that fails, showing the reason and moving the
// focus to the field to correct. It reads the row, not the boxes, so atualizaRegistro must run
// before it.
bool TFrmCadProdutos::tributacaoAceita()
{
    const DataSet &p = produto();
    // What the sale refuses to sell is refused here, where it can be put right.
    const Field &tributacao = p.FieldByName(QStringLiteral("TRIBUTACAO"));
    if (tributacao.IsNull() || tributacao.AsString().trimmed().isEmpty()) {
        ShowWarning(QStringLiteral("Produto sem classificação. Verifique!!!"));
        focaCampo("TRIBUTACAO_0");
        return false;
    }
    const int tipo = tributacao.AsInteger();
    // Types 2 (taxed) and 4 (service) need an ICMS rate above zero: type 2 with 0 is refused, type
    // 0 with 0 goes on to the next check.
    if ((tipo == 2 || tipo == 4) && p.FieldByName(QStringLiteral("ALIQUOTA_ICMS")).AsFloat() <= 0) {
        ShowWarning(QStringLiteral("É necessário cadastrar a aliquota do produto!!!"));
        focaCampo("ALIQUOTA_ICMS");
        return false;
    }
    // Which codes are accepted depends on the company's tax regime and the document mode. An empty
    // message means accepted; otherwise r.campo names the field, which is also the name of its
    // widget, so focaCampo can go there.
    const CodigosFiscais::Recusa r = CodigosFiscais::ValidaICMS(
        CodigosFiscais::RegimeEmpresa(gIDEmpresa), gModoDocumento, p.FieldByName(QStringLiteral("CFOP_INTERNO")).AsString(),
        p.FieldByName(QStringLiteral("CST_INTERNO")).AsString(), p.FieldByName(QStringLiteral("CSOSN_INTERNO")).AsString());
    if (r.mensagem.isEmpty())
        return true;
    ShowWarning(r.mensagem);
    focaCampo(r.campo.toLatin1().constData());
    return false;
}

// Stock is counted for a stored product, so a new one is saved first with the same steps as F4,
// and any refusal ends the action with the form still open. An existing product only has its
// pending text passed to the row.
void TFrmCadProdutos::AcertaEstoque()
{
    if (produto().State() == dsInsert) {
        // Stored as F4 stores it (its checks included), the form staying open on it.
        QWidget *foco = focusWidget();
        // The shortcut key leaves the focus in the box, so no focus event has run the check yet. A
        // click on the button moves the focus away and the check has then already been made.
        if (foco == campo("EAN13") || foco == campo("CODIGO_NCM")) {
            m_recusado = false;
            if (foco == campo("EAN13"))
                EAN13Exit();
            else
                CODIGO_NCMExit();
            if (m_recusado)
                return;
        }
        atualizaRegistro();
        if (!tributacaoAceita())
            return;
        // After a failed save the row goes back to editing, so the user can correct it.
        if (!GravaDataSet(DmProdutos->CdsProdutos)) {
            editaProduto();
            return;
        }
        const int id = produto().FieldByName(QStringLiteral("ID")).AsInteger();
        sIDProduto = id;
        if (DmNorvik)
            DmNorvik->GravaPDVNaoSincronizado();
        // A product without a stock row in this company gets one with quantity 0, so there is
        // something to adjust. Both datasets are then read again.
        if (!DmProdutos->Dados_Estoque(id, gIDEmpresa))
            GeraEstoqueInicial(id, gIDEmpresa, 0);
        DmProdutos->Dados_Produto(id);
        DmProdutos->Dados_Estoque(id, gIDEmpresa);
    } else {
        atualizaRegistro();
    }
    DmProdutos->acertaEstoqueManual();
    // The adjustment is done outside the bindings, so the row is put back in edit and both
    // bindings are reloaded to show the new stock.
    editaProduto();
    m_produto->recarrega();
    m_estoque->recarrega();
}

// --- prices and taxes --------------------------------------------------------------------------

void TFrmCadProdutos::BtnCalcularClick()
{
    // The sale price is built in three steps: cost plus margin, raised by the sum of freight,
    // other expenses and operating costs, plus the S.Simples rate on that result. All but the
    // purchase price are percentages. With cost 100, margin 50, expenses 5 + 3 + 2 and rate 5: 150
    // * 1.10 = 165, tax 8.25, price 173.25.
    atualizaRegistro();
    const DataSet &p = produto();
    if (vazio(p, "PRECO_COMPRA")) {
        ShowMessage(QStringLiteral("É necessário informar um valor para o preço de compra"));
        return;
    }
    editaProduto();
    // Blank percentages are written to the row as 0, so the stored product shows the values that
    // were used.
    for (const char *c : {"MARGEM_LUCRO", "FRETE", "OUTRAS_DESP", "CUSTO_OPER", "ALIQ_SSIMPLES"})
        if (vazio(p, c))
            produto().FieldByName(QLatin1String(c)).setAsFloat(0);
    const double C = valor(p, "PRECO_COMPRA"), M = valor(p, "MARGEM_LUCRO");
    const double E = valor(p, "FRETE") + valor(p, "OUTRAS_DESP") + valor(p, "CUSTO_OPER");
    const double S = valor(p, "ALIQ_SSIMPLES");
    const double B = (C + C * M / 100) * (1 + E / 100);
    const double T = B * S / 100;
    QLineEdit *venda = campo("PRECO_VENDA");
    venda->setText(FormatFloat(QStringLiteral("0.000"), B + T));
    // The price is put only in the box. Marking it as modified makes it count as typed, so it
    // reaches the row with the next atualizaRegistro.
    venda->setModified(true);
    BtnConfirmar->setFocus();
}

// Applies a ready-made tax profile from tributos.ini to the product and to one state's tax row.
// The state row is saved at once, while the product's own taxes stay in the row being edited until
// the user confirms.
void TFrmCadProdutos::BtnIsentarClick()
{
    const QString arquivo = Paths::besideProgram(QStringLiteral("tributos.ini"));
    if (!QFile::exists(arquivo)) {
        // Without the profile nothing is applied: the product keeps its taxes.
        ShowWarning(QStringLiteral("O arquivo tributos.ini não foi encontrado na pasta do programa. "
                                   "Nenhum tributo do produto foi alterado."));
        return;
    }
    atualizaRegistro();
    if (!gravaProdutoAntes())
        return;
    IniFile ini(arquivo);
    // A key that the profile does not have gives an empty text, and that is what gets written to
    // the field.
    const auto le = [&](const char *chave) { return ini.ReadString(QStringLiteral("TRIBUTOS"), QLatin1String(chave), QString()); };
    editaProduto();
    for (const char *c : {"ALIQUOTA_ICMS", "ALIQUOTA_IPI", "TRIBUTACAO", "ALIQUOTA_PIS", "ALIQUOTA_COFINS", "CST_INTERNO",
                          "CFOP_INTERNO", "CST_PIS", "CST_COFINS", "CSOSN_INTERNO"})
        produto().FieldByName(QLatin1String(c)).setAsString(le(c));
    ClientDataSet &aliq = DmProdutos->CdsProduto_Aliquota;
    const QString uf = le("AliquotaUF");
    bool achou = false;
    const auto preenche = [&] {
        aliq.FieldByName(QStringLiteral("CST")).setAsString(le("AliquotaCST"));
        aliq.FieldByName(QStringLiteral("CFOP")).setAsString(le("AliquotaCFOP"));
        aliq.FieldByName(QStringLiteral("ALIQUOTA")).setAsString(le("AliquotaALIQUOTA"));
        aliq.FieldByName(QStringLiteral("REDUCAO_BASE")).setAsString(le("REDUCAO_BASE"));
        aliq.FieldByName(QStringLiteral("CSOSN")).setAsString(le("AliquotaCSOSN"));
    };
    // Every row of the profile's state is overwritten and saved separately. Only when no row has
    // that state is a new one added, so running this again does not add duplicates.
    for (aliq.First(); !aliq.Eof(); aliq.Next()) {
        if (aliq.FieldByName(QStringLiteral("UF")).AsString().trimmed() == uf) {
            achou = true;
            aliq.Edit();
            preenche();
            GravaDataSet(aliq);
        }
    }
    if (!achou) {
        aliq.Append();
        aliq.FieldByName(QStringLiteral("UF")).setAsString(uf);
        preenche();
        GravaDataSet(aliq);
    }
    m_produto->recarrega();
}

// The rows that hang on the product need it stored first: a new product is saved and edited on.
bool TFrmCadProdutos::gravaProdutoAntes()
{
    // Only a row in insert has to be stored; in any other state the product already exists. False
    // means the save failed and the caller must not add dependent rows.
    if (produto().State() != dsInsert)
        return true;
    if (!GravaDataSet(DmProdutos->CdsProdutos))
        return false;
    produto().Edit();
    return true;
}

// --- base actions ------------------------------------------------------------------------------

void TFrmCadProdutos::ActIncluirExecute()
{
    PageControl1->setCurrentIndex(0);
    // A row already being edited or inserted is kept, together with what was typed; a new one is
    // appended only when none is open.
    if (!produtoEmEdicao()) {
        produto().Append();
        if (CbxUnidade->count() > 0)
            produto().FieldByName(QStringLiteral("UNIDADE")).setAsString(CbxUnidade->itemText(0));
    }
    if (DmNorvik)
        DmNorvik->Dados_TabelaComissao(produto().FieldByName(QStringLiteral("ID")).AsInteger());
    focaCampo("DESCRICAO");
}

void TFrmCadProdutos::ActExcluirExecute()
{
    // The product is always being edited here: F3 deletes the product shown, or drops the new
    // one that was never stored.
    if (!ConfirmaMensagem(QStringLiteral("Confirma a exclusão deste registro?")))
        return;
    DataSet &p = produto();
    // A product that was never stored has nothing to delete in the database: cancelling the insert
    // is enough.
    if (p.State() == dsInsert) {
        p.Cancel();
        fechaDados();
        accept();
        return;
    }
    const int id = p.FieldByName(QStringLiteral("ID")).AsInteger();
    // Pending edits are dropped before the deletion. If ExcluiProduto refuses, the row returns to
    // editing and the form stays open.
    if (p.State() == dsEdit)
        p.Cancel();
    if (!Cadastros::ExcluiProduto(id)) {
        editaProduto();
        return;
    }
    sIDProduto = 0;
    fechaDados();
    accept();
}

void TFrmCadProdutos::ActConfirmarExecute()
{
    // F4 from inside the code or NCM box: the box's check runs first, as on leaving it.
    QWidget *foco = focusWidget();
    if (foco == campo("EAN13") || foco == campo("CODIGO_NCM")) {
        // Cleared first, because it may still hold the result of an earlier check.
        m_recusado = false;
        if (foco == campo("EAN13"))
            EAN13Exit();
        else
            CODIGO_NCMExit();
        if (m_recusado)
            return;
    }
    atualizaRegistro();
    if (MemoFinalidade->toPlainText() != produto().FieldByName(QStringLiteral("PROD_FINALIDADE")).AsString() && produtoEmEdicao())
        produto().FieldByName(QStringLiteral("PROD_FINALIDADE")).setAsString(MemoFinalidade->toPlainText());
    // The tax rules are tested on the row after the boxes were passed to it, and before anything
    // is saved.
    if (produtoEmEdicao() && !tributacaoAceita())
        return;
    if (!GravaDataSet(DmProdutos->CdsProdutos)) {
        editaProduto();
        return;
    }
    DataSet &p = produto();
    const int id = p.FieldByName(QStringLiteral("ID")).AsInteger();
    // Handed back to whoever opened the form; for a new product this is where its number becomes
    // known.
    sIDProduto = id;
    if (vazio(p, "PRECO_COMPRA")) {
        ShowMessage(QStringLiteral("É necessário informar um valor para o preço de compra"));
        editaProduto();
        return;
    }
    if (DmNorvik)
        DmNorvik->GravaPDVNaoSincronizado();
    // The first save of a product in this company also creates its stock row, with quantity 0.
    if (!DmProdutos->Dados_Estoque(id, gIDEmpresa)) {
        GeraEstoqueInicial(id, gIDEmpresa, 0);
        DmProdutos->Dados_Produto(id);
        DmProdutos->Dados_Estoque(id, gIDEmpresa);
    }
    fechaDados();
    accept();
}

void TFrmCadProdutos::ActCancelarExecute()
{
    if (!ConfirmaMensagem(QStringLiteral("Confirma o cancelamento dos dados informados?"))) {
        // The base close check keeps the form open over the unsaved data.
        close();
        return;
    }
    if (produtoEmEdicao())
        produto().Cancel();
    // Cancel ends the edit of the current row, and CancelUpdates then discards the changes the
    // dataset still keeps. With nothing pending the close check has no unsaved data to ask about.
    produto().CancelUpdates();
    close();
}

void TFrmCadProdutos::ActPesquisarExecute()
{
    const int id = TFrmProdutos::Seleciona(true, this);
    if (id > 0) {
        // The edit in progress is dropped before another product is loaded into the same dataset.
        if (produtoEmEdicao())
            produto().Cancel();
        if (DmProdutos->Dados_Produto(id)) {
            DmProdutos->Dados_Estoque(id, gIDEmpresa);
            DmProdutos->Dados_Produto_Aliquota(id, QString());
            if (produto().FieldByName(QStringLiteral("TIPOPROD")).AsInteger() == 1) {
                // A composite product takes its purchase price from its components. A cost of 0 is
                // ignored, so the stored price stays.
                const double custo = RetornaCustoProdutoComposto(id);
                if (custo > 0) {
                    produto().Edit();
                    produto().FieldByName(QStringLiteral("PRECO_COMPRA")).setAsFloat(custo);
                }
            }
            if (DmNorvik)
                DmNorvik->Dados_TabelaComissao(id);
            carregaImagem();
            editaProduto();
            focaCampo("DESCRICAO");
        }
    }
    // Runs even when nothing was chosen. atualizaLookups ends by reloading the bindings, which is
    // also what shows the newly loaded product.
    DmProdutos->Dados_Grupo();
    atualizaLookups();
}

// --- sub-forms ---------------------------------------------------------------------------------

void TFrmCadProdutos::BtnComposicaoClick()
{
    atualizaRegistro();
    // The components hang on the product's ID, so the product is saved first; if that fails the
    // sub-form does not open.
    if (produtoEmEdicao()) {
        if (!GravaDataSet(DmProdutos->CdsProdutos))
            return;
    }
    const int id = produto().FieldByName(QStringLiteral("ID")).AsInteger();
    {
        // The inner braces destroy the sub-form before the product is read again.
        TFrmProdComposto f(this);
        f.sIdProduto = id;
        f.exec();
    }
    DmProdutos->Dados_Produto(id);
    editaProduto();
    const double custo = RetornaCustoProdutoComposto(id);
    if (custo > 0)
        produto().FieldByName(QStringLiteral("PRECO_COMPRA")).setAsFloat(custo);
    m_produto->recarrega();
}

void TFrmCadProdutos::BtnFornecedoresClick()
{
    const DataSet &p = produto();
    // A product not stored yet cannot have suppliers, so the request is ignored without a message.
    if (!p.Active() || p.IsEmpty() || p.State() == dsInsert)
        return;
    TFrmCadProdFornecedor f(this);
    f.sIDProduto = p.FieldByName(QStringLiteral("ID")).AsInteger();
    f.exec();
}

void TFrmCadProdutos::BtnGrupoClick()
{
    ExibeFormModal<TFrmCadGrupo>();
    // The group table is read again after the sub-form closes, so new groups appear in the list
    // without reopening this form.
    DmProdutos->Dados_Grupo();
    atualizaLookups();
}

void TFrmCadProdutos::BtnCorClick()
{
    {
        TFrmProdutoCores f(this);
        // Opens the colours for editing instead of as a list to pick from.
        f.sApenasConsulta = false;
        f.exec();
    }
    DmProdutos->Dados_ProdCor();
    atualizaLookups();
}

void TFrmCadProdutos::BtnTamanhoClick()
{
    {
        TFrmProdutoTamanho f(this);
        f.sApenasConsulta = false;
        f.exec();
    }
    DmProdutos->Dados_ProdTamanho();
    atualizaLookups();
}

void TFrmCadProdutos::BtnImagemClick()
{
    // The row has to be in edit before the path can be written. An empty result means no file was
    // chosen, and the old picture stays. Only the path is stored, so the file must remain where it
    // is.
    editaProduto();
    const QString arquivo = Cadastros::EscolheArquivo(QStringLiteral("Imagem do Produto"), Paths::programDir(),
                                                      QStringLiteral("Imagem JPeg|*.jpg|Todos os arquivos|*.*"));
    if (arquivo.isEmpty())
        return;
    produto().FieldByName(QStringLiteral("PATH_IMAGEM")).setAsString(arquivo);
    if (QFile::exists(arquivo))
        ImgProduto->setPixmap(QPixmap(arquivo));
}

// --- per-state tax rows ------------------------------------------------------------------------

void TFrmCadProdutos::InsereAliquota()
{
    // The product is stored before the row is appended, because a new one has no saved ID to
    // attach it to. The panel is enabled only after that has worked.
    atualizaRegistro();
    if (!gravaProdutoAntes())
        return;
    PnAliquota->setEnabled(true);
    DmProdutos->CdsProduto_Aliquota.Append();
    CbxAliqUF->setFocus();
}

void TFrmCadProdutos::EditaAliquota()
{
    ClientDataSet &a = DmProdutos->CdsProduto_Aliquota;
    if (!a.Active() || a.IsEmpty())
        return;
    PnAliquota->setEnabled(true);
    a.Edit();
    CbxAliqUF->setFocus();
}

void TFrmCadProdutos::ConfirmaAliquota()
{
    m_aliquota->atualizaRegistro();
    // If the save fails the panel stays enabled with the typed values, so they can be corrected
    // and confirmed again.
    if (!GravaDataSet(DmProdutos->CdsProduto_Aliquota))
        return;
    PnAliquota->setEnabled(false);
    GridAliquotas->setFocus();
}

void TFrmCadProdutos::CancelaAliquota()
{
    if (!ConfirmaMensagem(QStringLiteral("Confirma o cancelamento deste registro?")))
        return;
    ClientDataSet &a = DmProdutos->CdsProduto_Aliquota;
    // The panel is closed even when no row was in edit or insert; the test only avoids cancelling
    // nothing.
    if (a.State() == dsEdit || a.State() == dsInsert)
        a.Cancel();
    PnAliquota->setEnabled(false);
    GridAliquotas->setFocus();
}

void TFrmCadProdutos::ExcluiAliquota()
{
    ClientDataSet &a = DmProdutos->CdsProduto_Aliquota;
    if (!a.Active() || a.IsEmpty())
        return;
    if (!ConfirmaMensagem(QStringLiteral("Confirma a exclusão desta aliquota?")))
        return;
    // Deletes the row at the cursor, which follows the grid's selection; GravaDataSet then makes
    // the deletion permanent.
    a.Delete();
    GravaDataSet(a);
    GridAliquotas->setFocus();
}

// --- closing -----------------------------------------------------------------------------------

void TFrmCadProdutos::fechaDados()
{
    // Releases in this order: the ID is kept for the caller, the bindings go, the grids drop their
    // models, and only then do the datasets close. A binding that outlived this would point at
    // closed data. The pointers are set to null so that a second call or the destructor does no
    // harm. m_aberto stays set, so showing the same form again does not reload it.
    TDmProdutos &dm = *DmProdutos;
    const DataSet &p = dm.CdsProdutos;
    if (p.Active() && !p.IsEmpty())
        sIDProduto = p.FieldByName(QStringLiteral("ID")).AsInteger();
    delete m_produto;
    m_produto = nullptr;
    delete m_estoque;
    m_estoque = nullptr;
    delete m_aliquota;
    m_aliquota = nullptr;
    GridAliquotas->setModel(nullptr);
    GridComissao->setModel(nullptr);
    for (ClientDataSet *ds : {&dm.CdsProdutos, &dm.CdsGrupo, &dm.CdsSubGrupo, &dm.CdsProduto_Aliquota, &dm.CdsNCM})
        ds->Close();
    if (DmNorvik)
        DmNorvik->CdsTabelaComissao.Close();
}

void TFrmCadProdutos::closeEvent(QCloseEvent *event)
{
    // The data must still be open when podeFechar decides, so fechaDados comes after it. A refusal
    // ignores the event and leaves everything as it was.
    if (!podeFechar()) {
        event->ignore();
        return;
    }
    fechaDados();
    TFrmCadPadrao::closeEvent(event);
}

void TFrmCadProdutos::reject()
{
    // Esc comes through here and needs the same check as closing the window. With that done, the
    // call goes straight to TFrmPadrao::reject, past the direct base class.
    if (!podeFechar())
        return;
    fechaDados();
    TFrmPadrao::reject();
}
