/*
 * Lists the nozzles with the fuel of their tanks and leaves the chosen product's id in sIDProd.
 * The first show runs the query and attaches the model; Enter goes to escolhe, which either closes
 * the form or refuses the row and keeps the list open. The result is sIDProd, not the dialog's
 * return code.
 */
#include "fuel/FrmProdPosto.h"

#include "data/DataSetModel.h"
#include "fuel/DmPosto.h"
#include "platform/Dialogs.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>

TFrmProdPosto::TFrmProdPosto(TDmPosto &dm, QWidget *parent) : TFrmPadrao(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("FrmProdPosto"));
    setWindowTitle(QStringLiteral("Lista de produtos combustivel"));
    resize(549, 288);
    auto *lay = new QVBoxLayout(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    lay->addWidget(DBGrid1);
}

void TFrmProdPosto::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    if (m_modelo)
        return;
    executa([this] {
        // Inner joins leave out a nozzle without a tank or a tank without a product. A fuel served
        // by two nozzles appears twice, because the check in escolhe is made per nozzle.
        CdsGeral.setSQL(QStringLiteral("select b.bico_concentrador, t.id_produto, p.descricao, b.ativo "
                                       "from bicos_abastec b "
                                       "join tanques_abastec t on t.id = b.id_tanque "
                                       "join produtos p on p.id = t.id_produto "
                                       "order by b.bico_concentrador"));
        CdsGeral.Open();
        static const std::pair<const char *, const char *> titulos[] = {
            {"BICO_CONCENTRADOR", "Num. Bico"}, {"ID_PRODUTO", "Cod.Prod"}, {"DESCRICAO", "Descrição"},
            {"ATIVO", "Ativo"}};
        for (const auto &[c, t] : titulos)
            CdsGeral.FieldByName(QLatin1String(c)).setDisplayLabel(QString::fromUtf8(t));
        m_modelo = new DataSetModel(&CdsGeral, this);
        DBGrid1->setModel(m_modelo);
        if (!CdsGeral.IsEmpty())
            DBGrid1->selectRow(0);
        DBGrid1->setFocus();
    });
}

bool TFrmProdPosto::keyPreview(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        sIDProd = 0;
        reject();
        return true;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        executa([this] { escolhe(); });
        return true;
    }
    return false;
}

void TFrmProdPosto::escolhe()
{
    // With nothing to choose the form is still accepted, with id 0, so a caller has to test
    // sIDProd.
    if (!CdsGeral.Active() || CdsGeral.IsEmpty()) {
        sIDProd = 0;
        accept();
        return;
    }
    if (DBGrid1->currentIndex().isValid())
        m_modelo->setCurrentRow(DBGrid1->currentIndex().row());
    const QString bico = CdsGeral.FieldByName(QStringLiteral("BICO_CONCENTRADOR")).AsString().trimmed();
    // The loss lookup runs just for an active nozzle; one whose ATIVO is not "S" is taken straight
    // away. Trimming keeps padding from defeating the comparison.
    if (CdsGeral.FieldByName(QStringLiteral("ATIVO")).AsString().trimmed() == QLatin1String("S")
        && !m_dm.Dados_Bicos_Perda(bico, QStringLiteral("S"), 0)) {
        ShowWarning(QStringLiteral("Não pode gerar nota em contigência para produto com bico ativo!"));
        return;
    }
    sIDProd = CdsGeral.FieldByName(QStringLiteral("ID_PRODUTO")).AsInteger();
    accept();
}
