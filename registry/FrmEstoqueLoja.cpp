/*
 * Shows how much of one product each company has in stock, in a grid that can't be edited. The
 * constructor prepares the query and the grid; showEvent fills in sIDProduto, runs the query and
 * attaches the model, so the product has to be set before the form is shown.
 */
#include "registry/FrmEstoqueLoja.h"

#include "data/DataSetModel.h"

#include <QTableView>
#include <QVBoxLayout>

TFrmEstoqueLoja::TFrmEstoqueLoja(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmEstoqueLoja"));
    setWindowTitle(QStringLiteral("Estoque por lojas"));
    resize(460, 300);
    QryEstoque.Name = QStringLiteral("QryEstoque");
    QryEstoque.SQL = {QStringLiteral("select e.idempresa,x.razao_social,e.quantidade from estoque e"),
                      QStringLiteral("inner join empresa x on e.idempresa = x.id"),
                      QStringLiteral("where e.idproduto = :pIDProduto")};
    auto *lay = new QVBoxLayout(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(DBGrid1);
}

TFrmEstoqueLoja::~TFrmEstoqueLoja()
{
    // The model works on QryEstoque, a member already destroyed by the time Qt deletes the form's
    // children, so the model is detached and deleted here.
    DBGrid1->setModel(nullptr);
    delete m_modelo;
}

void TFrmEstoqueLoja::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    executa([this] {
        // Closed first so that a later show queries again with the current product.
        QryEstoque.Close();
        QryEstoque.ParamByName(QStringLiteral("pIDProduto")).setAsInteger(sIDProduto);
        QryEstoque.Open();
        QryEstoque.FieldByName(QStringLiteral("IDEMPRESA")).setDisplayLabel(QStringLiteral("Loja"));
        QryEstoque.FieldByName(QStringLiteral("RAZAO_SOCIAL")).setDisplayLabel(QStringLiteral("Razão Social"));
        QryEstoque.FieldByName(QStringLiteral("QUANTIDADE")).setDisplayLabel(QStringLiteral("Estoque"));
        QryEstoque.FieldByName(QStringLiteral("QUANTIDADE")).setDisplayFormat(QStringLiteral("###,###,###0.000"));
        if (!m_modelo) {
            m_modelo = new DataSetModel(&QryEstoque, this);
            DBGrid1->setModel(m_modelo);
        }
        DBGrid1->setFocus();
    });
}
