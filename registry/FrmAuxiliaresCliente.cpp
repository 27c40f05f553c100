/*
 * Builds three dialogs of the customer registry: a picker over addresses already loaded in
 * DmClientes, an editor for the extra contacts of one contact, and a search for a municipality
 * code. The two pickers show a dataset through a DataSetModel and hand it the grid's current row,
 * so the choice is the record the dataset stands on. The contact editor fills in the steps of
 * TFrmCadAuxiliar: it sets DataWork, builds the bindings and then calls liga(). sIDContato and sUF
 * are read on show and must be set before it; sOK and sCodCidade carry the results.
 */
#include "registry/FrmAuxiliaresCliente.h"

#include "app/LibraryForms.h"
#include "data/DataSetModel.h"
#include "data/DmClientes.h"
#include "data/Library.h"
#include "registry/VinculoCampos.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

// --- known-address picker ----------------------------------------------------------------------

TFrmSelEndereco::TFrmSelEndereco(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmSelEndereco"));
    setWindowTitle(QStringLiteral("Endereços"));
    resize(520, 260);
    auto *lay = new QVBoxLayout(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(DBGrid1);
}

// The model is a child of the form, so deleting it here also takes it off the child list and Qt
// does not delete it again. The grid is still alive at this point, so it lets go of the model
// first.
TFrmSelEndereco::~TFrmSelEndereco()
{
    DBGrid1->setModel(nullptr);
    delete m_modelo;
}

void TFrmSelEndereco::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    sOK = false;
    DataSet &e = DmClientes->CdsEndereco;
    // Visibility is set on the fields of the shared dataset, not on this grid, and nothing here
    // puts it back afterwards.
    for (Field *f : e.Fields())
        f->setVisible(f->FieldName() == QLatin1String("ENDERECO") || f->FieldName() == QLatin1String("CIDADE")
                      || f->FieldName() == QLatin1String("UF"));
    // The connection has to follow setModel(), because the view gets a new selection model with
    // each model it is given.
    if (!m_modelo) {
        m_modelo = new DataSetModel(&e, this);
        DBGrid1->setModel(m_modelo);
        connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
            if (i.isValid())
                m_modelo->setCurrentRow(i.row());
        });
    }
    if (e.rowCount() > 0)
        DBGrid1->setCurrentIndex(m_modelo->index(0, 0));
    DBGrid1->setFocus();
}

// Escape carries a control character as its text, so it lands in the rejecting branch together
// with letters and Space.
bool TFrmSelEndereco::keyPreview(QKeyEvent *e)
{
    if (e->text().isEmpty())
        return false;   // arrows move in the list
    sOK = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (sOK)
        accept();
    else
        reject();
    return true;
}

// --- additional contacts -----------------------------------------------------------------------

TFrmContatosADC::TFrmContatosADC(QWidget *parent)
    : TFrmCadAuxiliar(QStringLiteral("FrmContatosADC"), QStringLiteral("Contatos Adcionais"),
                      QStringLiteral("Contatos Cadastrados"), QStringLiteral("Cadastro"), parent)
{
    auto *f = new QFormLayout(paginaCadastro());
    // The first column becomes the object name by which showEvent finds the editor, so a name
    // changed here must also change in the table there.
    const struct { const char *n, *r; } campos[] = {{"ID", "Código"}, {"ID_CONTATO", "Contato"}, {"DbNome", "Nome"},
                                                   {"TELEFONE", "Telefone"}, {"RAMAL", "Ramal"}, {"EMAIL1", "E-mail"},
                                                   {"EMAIL2", "E-mail 2"}, {"SITE", "Site"}};
    for (const auto &c : campos) {
        auto *e = new QLineEdit(paginaCadastro());
        e->setObjectName(QLatin1String(c.n));
        e->setEnabled(QByteArray(c.n) != "ID" && QByteArray(c.n) != "ID_CONTATO");
        f->addRow(QString::fromUtf8(c.r), e);
    }
}

void TFrmContatosADC::showEvent(QShowEvent *event)
{
    TFrmCadAuxiliar::showEvent(event);
    executa([this] {
        DataWork = &DmClientes->CdsContatosADC;
        DmClientes->Dados_ContatoADC(sIDContato);
        for (Field *f : DataWork->Fields()) {
            const QString n = f->FieldName();
            f->setVisible(n == QLatin1String("NOME") || n == QLatin1String("TELEFONE") || n == QLatin1String("RAMAL")
                          || n == QLatin1String("EMAIL1") || n == QLatin1String("EMAIL2") || n == QLatin1String("SITE"));
        }
        // Bindings are built when there are none: on the first show, or after fechaDados() has
        // dropped them. The editor DbNome is bound to the column NOME; the other pairs have equal
        // names.
        if (!m_campos) {
            m_campos = new VinculoCampos(DataWork);
            const struct { const char *n, *c; } campos[] = {{"ID", "ID"}, {"ID_CONTATO", "ID_CONTATO"}, {"DbNome", "NOME"},
                                                           {"TELEFONE", "TELEFONE"}, {"RAMAL", "RAMAL"}, {"EMAIL1", "EMAIL1"},
                                                           {"EMAIL2", "EMAIL2"}, {"SITE", "SITE"}};
            for (const auto &c : campos)
                m_campos->edit(findChild<QLineEdit *>(QLatin1String(c.n)), QLatin1String(c.c), QByteArray(c.c) == "NOME");
        }
        // Comes after the bindings, because liga() refreshes the editors through m_campos and
        // passes over them while it is null.
        liga();
        PageControl1->setCurrentIndex(0);
        DBGrid1->setFocus();
    });
}

void TFrmContatosADC::ActIncluirExecute()
{
    PageControl1->setCurrentIndex(1);
    TFrmCadAuxiliar::ActIncluirExecute();
    // The editor of ID_CONTATO is disabled, so the link to the owning contact is written here. The
    // state check keeps it off an existing record when the base did not start an insert.
    if (DataWork->State() == dsInsert)
        DataWork->FieldByName(QStringLiteral("ID_CONTATO")).setAsInteger(sIDContato);
    findChild<QLineEdit *>(QStringLiteral("DbNome"))->setFocus();
}

void TFrmContatosADC::ActConfirmarExecute()
{
    // Typed text must be in the record before the base confirms, or the save would miss it.
    m_campos->atualizaRegistro();
    TFrmCadAuxiliar::ActConfirmarExecute();
    PageControl1->setCurrentIndex(0);
}

// --- municipality search -----------------------------------------------------------------------

TFrmMunicipio::TFrmMunicipio(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmMunicipio"));
    setWindowTitle(QStringLiteral("Localizar Código do Município"));
    resize(620, 380);
    QryCidade.Name = QStringLiteral("QryCidade");
    // The state and the typed name are parameters: the text never becomes part of the statement.
    QryCidade.SQL = {QStringLiteral("select * from cod_mun_ibge c"),
                     QStringLiteral("where upper(c.uf_sigla) = cast(:pUF as varchar(2))"),
                     // Accents and case aside: "sao paulo" finds "São Paulo".
                     QStringLiteral("and c.municipio collate unicode_ci_ai like cast(:pCidade as varchar(200))"),
                     QStringLiteral("order by c.municipio")};
    auto *lay = new QVBoxLayout(this);
    auto *f = new QFormLayout;
    ComboUF = new QComboBox(this);
    ComboUF->setObjectName(QStringLiteral("ComboUF"));
    EdtCidade = new QLineEdit(this);
    EdtCidade->setObjectName(QStringLiteral("EdtCidade"));
    f->addRow(QStringLiteral("UF"), ComboUF);
    f->addRow(QStringLiteral("Cidade"), EdtCidade);
    lay->addLayout(f);
    GridCidade = new QTableView(this);
    GridCidade->setObjectName(QStringLiteral("GridCidade"));
    GridCidade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridCidade->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(GridCidade, 1);
    // The model starts without a dataset and stays for the life of the form; pesquisa() swaps the
    // dataset inside it. The selection connection below therefore holds from one search to the
    // next.
    m_modelo = new DataSetModel(nullptr, this);
    GridCidade->setModel(m_modelo);
    connect(GridCidade->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        if (i.isValid())
            m_modelo->setCurrentRow(i.row());
    });
    connect(GridCidade, &QTableView::doubleClicked, this, [this] { executa([this] { escolhe(); }); });
    EdtCidade->installEventFilter(this);
    sCodCidade.clear();
}

// QryCidade is a member and is destroyed after this body ends, so the model goes before the
// dataset it points at.
TFrmMunicipio::~TFrmMunicipio()
{
    GridCidade->setModel(nullptr);
    delete m_modelo;
}

void TFrmMunicipio::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    executa([this] {
        DmClientes->Dados_UF();
        ComboUF->clear();
        const DataSet &uf = DmClientes->CdsUF;
        for (int r = 0; r < uf.rowCount(); ++r)
            ComboUF->addItem(uf.valueAt(r, uf.FieldByName(QStringLiteral("UF"))).toString().trimmed());
        // findText() compares whole text and case by default, so " sp" is turned into "SP" to meet
        // the list item. A state that is not in the list gives -1, and the combo stays on its
        // first item.
        const int i = ComboUF->findText(sUF.trimmed().toUpper());
        if (i >= 0)
            ComboUF->setCurrentIndex(i);
        ComboUF->setFocus();
    });
}

// Leaving the name field starts the search. Switching windows or opening a popup also takes the
// focus away, so those two reasons are left out and do not rerun the query.
bool TFrmMunicipio::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EdtCidade && event->type() == QEvent::FocusOut) {
        const auto r = static_cast<QFocusEvent *>(event)->reason();
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
            executa([this] { pesquisa(); });
    }
    return TFrmPadrao::eventFilter(watched, event);
}

void TFrmMunicipio::pesquisa()
{
    // The model lets go of the query before it closes, so the grid does not read rows that are
    // being replaced.
    m_modelo->setDataSet(nullptr);
    QryCidade.Close();
    QryCidade.ParamByName(QStringLiteral("pUF")).setAsString(ComboUF->currentText().toUpper());
    // "paulo" becomes "%PAULO%" and matches anywhere in the name; an empty box becomes "%%" and
    // lists the named municipalities of the whole state.
    QryCidade.ParamByName(QStringLiteral("pCidade"))
        .setAsString(QLatin1Char('%') + EdtCidade->text().trimmed().toUpper() + QLatin1Char('%'));
    QryCidade.Open();
    for (Field *f : QryCidade.Fields())
        f->setVisible(true);
    m_modelo->setDataSet(&QryCidade);
    if (QryCidade.rowCount() > 0)
        GridCidade->setCurrentIndex(m_modelo->index(0, 0));
    GridCidade->setFocus();
}

void TFrmMunicipio::escolhe()
{
    if (!QryCidade.Active() || QryCidade.IsEmpty())
        return;
    // The parts are joined as text, not added: "35" and "50308" give "3550308". Both are trimmed,
    // since padding would end up inside the code.
    sCodCidade = QryCidade.FieldByName(QStringLiteral("COD_UF")).AsString().trimmed()
                 + QryCidade.FieldByName(QStringLiteral("COD_MUNICIPIO")).AsString().trimmed();
    accept();
}

// In the grid, Enter is consumed even when there is no row to choose, so the dialog then stays
// open. Escape there also wipes a code left from before. Outside the grid, keys other than Enter
// are left alone.
bool TFrmMunicipio::keyPreview(QKeyEvent *e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (focusWidget() == GridCidade) {
        if (enter) {
            escolhe();
            return true;
        }
        if (e->key() == Qt::Key_Escape) {
            sCodCidade.clear();
            reject();
            return true;
        }
        return false;
    }
    return enter && ProcessaTeclaEnter(this, e);
}
