/*
 * Looks up NCM codes by part of their description and hands the chosen code and exception back in
 * sCodigo and sExcecao. Leaving the description field starts pesquisa, which reopens QryNCM and
 * moves the focus to the grid; from there Enter or a double click runs escolhe. The grid, the
 * model and the query share one current row, which is what escolhe reads.
 */
#include "registry/FrmTabNCM.h"
#include "registry/VURiNCMs.h"

#include "app/LibraryForms.h"
#include "data/DataSetModel.h"
#include "registry/VinculoCampos.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

TFrmTabNCM::TFrmTabNCM(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmTabNCM"));
    setWindowTitle(QStringLiteral("Consultar Código NCM"));
    resize(760, 420);
    QryNCM.Name = QStringLiteral("QryNCM");
    // An empty search text makes the pattern "%%", which matches every row that has a description.
    QryNCM.SQL = {QStringLiteral("select * from ncm"),
                  // Accents and case aside, as the IBPT files write them ("cafe" finds "Café").
                  QStringLiteral("where ncm.descricao collate unicode_ci_ai like '%'||cast(:pDesc as varchar(400))||'%'"),
                  QStringLiteral("order by ncm.descricao")};
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Descrição"), this));
    EdtDescricao = new QLineEdit(this);
    EdtDescricao->setObjectName(QStringLiteral("EdtDescricao"));
    lay->addWidget(EdtDescricao);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(DBGrid1, 1);
    if (TVURiNCMs().UrlConsulta.trimmed().isEmpty()) {
        auto *aviso = new QLabel(QStringLiteral("A consulta do NCM pela internet está desligada (config.ini, seção [SERVICOS], "
                                                "NCM_URL): o código é conferido só na tabela NCM, que se importa da "
                                                "tabela IBPT em Cadastros, Importar tabela IBPT (NCM)."),
                                 this);
        aviso->setObjectName(QStringLiteral("LbServico"));
        aviso->setWordWrap(true);
        lay->addWidget(aviso);
    }
    m_modelo = new DataSetModel(nullptr, this);
    DBGrid1->setModel(m_modelo);
    // Moves the query to the row selected in the grid; without it escolhe would read another
    // record. The connection must come after setModel, which gives the view a new selection model.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &i) {
        if (i.isValid())
            m_modelo->setCurrentRow(i.row());
    });
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { executa([this] { escolhe(); }); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { executa([this, col] { OrdenaGridTitulo(&QryNCM, DBGrid1, col); }); });
    EdtDescricao->installEventFilter(this);
}

// The model points at QryNCM, a member destroyed before the base class deletes its child objects.
// Deleting the model here keeps it from outliving its dataset.
TFrmTabNCM::~TFrmTabNCM()
{
    DBGrid1->setModel(nullptr);
    delete m_modelo;
}

// Switching to another window or opening a popup also takes the focus away, but the user has not
// finished typing then, so those two reasons start no search.
bool TFrmTabNCM::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EdtDescricao && event->type() == QEvent::FocusOut) {
        const auto r = static_cast<QFocusEvent *>(event)->reason();
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason)
            executa([this] { pesquisa(); });
    }
    return TFrmPadrao::eventFilter(watched, event);
}

// The model is detached while the query closes and reopens, so the grid does not read a set in
// between. It is attached again once the columns are set up.
void TFrmTabNCM::pesquisa()
{
    m_modelo->setDataSet(nullptr);
    QryNCM.Close();
    QryNCM.ParamByName(QStringLiteral("pDesc")).setAsString(EdtDescricao->text());
    QryNCM.Open();
    VinculoCampos::mostraColunas(QryNCM, {{"CODIGO", "Código"}, {"EXCECAO", "Ex"}, {"TABELA", "Tab."},
                                          {"ALIQ_NACIONAL", "Aliq.Nac"}, {"ALIQ_IMPORTACAO", "Aliq.Imp"},
                                          {"DESCRICAO", "Descrição"}});
    m_modelo->setDataSet(&QryNCM);
    if (QryNCM.rowCount() > 0)
        DBGrid1->setCurrentIndex(m_modelo->index(0, 0));
    DBGrid1->setFocus();
}

void TFrmTabNCM::escolhe()
{
    if (!QryNCM.Active() || QryNCM.IsEmpty())
        return;
    sCodigo = QryNCM.FieldByName(QStringLiteral("CODIGO")).AsString().trimmed();
    sExcecao = QryNCM.FieldByName(QStringLiteral("EXCECAO")).AsInteger();
    accept();
}

// Esc on the grid clears both results before closing, so a caller that reads them finds no code.
// Outside the grid Esc is not handled here.
bool TFrmTabNCM::keyPreview(QKeyEvent *e)
{
    if (focusWidget() == DBGrid1) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            escolhe();
            return true;
        }
        if (e->key() == Qt::Key_Escape) {
            sCodigo.clear();
            sExcecao = 0;
            reject();
            return true;
        }
        return false;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return ProcessaTeclaEnter(this, e);
    return false;
}
