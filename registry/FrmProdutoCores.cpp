/*
 * Lists product colours and sizes in a common grid form that either edits them or, with
 * sApenasConsulta set, returns one. The base class handles showing, keys and closing; the derived
 * classes supply the dataset through lista(), load and label it in abre() and copy the chosen
 * values in devolve(). The grid's current row is passed on through the model, so devolve() reads
 * the row the user is on.
 */
#include "registry/FrmProdutoCores.h"

#include "app/LibraryForms.h"
#include "data/DataSetModel.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "platform/Dialogs.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>

TFrmListaGrade::TFrmListaGrade(const QString &nome, const QString &titulo, QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(nome);
    setWindowTitle(titulo);
    resize(360, 380);
    auto *lay = new QVBoxLayout(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
    lay->addWidget(DBGrid1);
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] {
        executa([this] {
            if (sApenasConsulta)
                escolhe();
        });
    });
}

TFrmListaGrade::~TFrmListaGrade()
{
    // The grid lets go of the model before it is deleted; the dataset belongs to DmProdutos and
    // stays as it is.
    DBGrid1->setModel(nullptr);
    delete m_modelo;
}

void TFrmListaGrade::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    // Loading waits for the show event because abre() and lista() are virtual, and a call from the
    // base constructor wouldn't reach the derived class.
    executa([this] {
        abre();
        if (!m_modelo) {
            m_modelo = new DataSetModel(&lista(), this);
            DBGrid1->setModel(m_modelo);
            // setModel gives the grid a new selection model, so this connection has to come after
            // it.
            connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                    [this](const QModelIndex &i) {
                        if (i.isValid() && i.row() < lista().rowCount())
                            m_modelo->setCurrentRow(i.row());
                    });
        }
        // In selection mode a double click has to choose the row and not open a cell editor.
        if (sApenasConsulta)
            DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
        if (lista().rowCount() > 0)
            DBGrid1->setCurrentIndex(m_modelo->index(0, 0));
        DBGrid1->setFocus();
    });
}

void TFrmListaGrade::escolhe()
{
    ClientDataSet &ds = lista();
    // With no rows there is nothing to return, and the dialog stays open.
    if (!ds.Active() || ds.IsEmpty())
        return;
    devolve();
    accept();
}

bool TFrmListaGrade::keyPreview(QKeyEvent *e)
{
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    // Enter inside a cell editor ends the edit first.
    if (focusWidget() != DBGrid1)
        return false;
    if (sApenasConsulta) {
        escolhe();
        return true;
    }
    // Outside selection mode Enter is the save key: after the question the changes are written and
    // the list is loaded again.
    if (ConfirmaMensagem(QStringLiteral("Confirma os dados?"))) {
        GravaDataSet(lista());
        abre();
    }
    return true;
}

TFrmProdutoCores::TFrmProdutoCores(QWidget *parent)
    : TFrmListaGrade(QStringLiteral("FrmProdutoCores"), QStringLiteral("Cores para produtos"), parent)
{
}

ClientDataSet &TFrmProdutoCores::lista()
{
    return DmProdutos->CdsProdutoCor;
}

void TFrmProdutoCores::abre()
{
    DmProdutos->Dados_ProdCor();
    DataSet &ds = lista();
    ds.FieldByName(QStringLiteral("ID")).setDisplayLabel(QStringLiteral("Cód."));
    ds.FieldByName(QStringLiteral("ID")).setReadOnly(true);
    ds.FieldByName(QStringLiteral("NOME")).setDisplayLabel(QStringLiteral("Nome da Cor"));
}

void TFrmProdutoCores::devolve()
{
    sIDCor = lista().FieldByName(QStringLiteral("ID")).AsInteger();
    sNomeCor = lista().FieldByName(QStringLiteral("NOME")).AsString();
}

TFrmProdutoTamanho::TFrmProdutoTamanho(QWidget *parent)
    : TFrmListaGrade(QStringLiteral("FrmProdutoTamanho"), QStringLiteral("Tamanhos para produtos"), parent)
{
}

ClientDataSet &TFrmProdutoTamanho::lista()
{
    return DmProdutos->CdsProdutoTamanho;
}

void TFrmProdutoTamanho::abre()
{
    DmProdutos->Dados_ProdTamanho();
    DataSet &ds = lista();
    ds.FieldByName(QStringLiteral("ID")).setDisplayLabel(QStringLiteral("Cód."));
    ds.FieldByName(QStringLiteral("ID")).setReadOnly(true);
    ds.FieldByName(QStringLiteral("NUMERO")).setDisplayLabel(QStringLiteral("Número"));
    ds.FieldByName(QStringLiteral("METRAGEM")).setDisplayLabel(QStringLiteral("Metragem"));
}

// Runs before accept() in escolhe, so the opener can read both values once the dialog returns.
void TFrmProdutoTamanho::devolve()
{
    sIDTamanho = lista().FieldByName(QStringLiteral("ID")).AsInteger();
    xTamanho = lista().FieldByName(QStringLiteral("METRAGEM")).AsString();
}
