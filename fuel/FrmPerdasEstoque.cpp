/*
 * Shows the losses and totaliser gaps still pending in a grid and clears them one at a time. The
 * rows live in CdsPerdasPendentes of the TDmPosto passed in, held by reference, so that object
 * must outlive the form. The first show loads the dataset and puts a model on it.
 * ActLiberarExecute then takes the current row through release, confirmation and write, and
 * atualiza reloads the same dataset under the same model.
 */
#include "fuel/FrmPerdasEstoque.h"

#include "app/FrmLiberacao.h"
#include "data/DataSetModel.h"
#include "fuel/DmPosto.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"
#include "platform/Log.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFrmPerdasEstoque::TFrmPerdasEstoque(TDmPosto &dm, QWidget *parent) : TFrmPadrao(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("FrmPerdasEstoque"));
    setWindowTitle(QStringLiteral("Perdas de Estoque de Combustível"));
    resize(900, 320);
    auto *lay = new QVBoxLayout(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    lay->addWidget(DBGrid1);
    auto *barra = new QHBoxLayout();
    BtnLiberar = new QPushButton(QStringLiteral("F4 - Liberar perda (supervisor)"), this);
    BtnLiberar->setObjectName(QStringLiteral("BtnLiberar"));
    BtnEncerrar = new QPushButton(QStringLiteral("F10 - Encerrar"), this);
    BtnEncerrar->setObjectName(QStringLiteral("BtnEncerrar"));
    for (QPushButton *b : {BtnLiberar, BtnEncerrar}) {
        // Without focus the buttons leave the keyboard on the grid when clicked, so the arrows
        // keep moving through the rows.
        b->setFocusPolicy(Qt::NoFocus);
        barra->addWidget(b);
    }
    lay->addLayout(barra);
    ActLiberar = criaAcao(QStringLiteral("ActLiberar"), BtnLiberar->text(), QKeySequence(Qt::Key_F4),
                          [this] { ActLiberarExecute(); });
    ActEncerrar = criaAcao(QStringLiteral("ActEncerrar"), BtnEncerrar->text(), QKeySequence(Qt::Key_F10),
                           [this] { reject(); });
    connect(BtnLiberar, &QPushButton::clicked, ActLiberar, &QAction::trigger);
    connect(BtnEncerrar, &QPushButton::clicked, ActEncerrar, &QAction::trigger);
}

void TFrmPerdasEstoque::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    // The model marks the load as done. It is created after the query and the titles, so a load
    // that fails there is tried again on the next show.
    if (m_modelo)
        return;
    executa([this] {
        m_dm.Dados_PerdasPendentes();
        static const std::pair<const char *, const char *> titulos[] = {
            {"ID", "Registro"}, {"TIPO", "Tipo"}, {"DATA", "Data"}, {"TANQUE_NUMERO", "Tanque"}, {"NUM_BICO", "Bico"},
            {"DESCRICAO", "Combustível"}, {"QUANTIDADE", "Litros"}, {"IMPRESSO", "Relatório"}};
        for (const auto &[c, t] : titulos)
            m_dm.CdsPerdasPendentes.FieldByName(QLatin1String(c)).setDisplayLabel(QString::fromUtf8(t));
        m_modelo = new DataSetModel(&m_dm.CdsPerdasPendentes, this);
        DBGrid1->setModel(m_modelo);
        DBGrid1->resizeColumnsToContents();
        // selectRow also makes the row current, and the current index is what ActLiberarExecute
        // reads.
        if (!m_dm.CdsPerdasPendentes.IsEmpty())
            DBGrid1->selectRow(0);
        DBGrid1->setFocus();
    });
}

bool TFrmPerdasEstoque::keyPreview(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

void TFrmPerdasEstoque::atualiza()
{
    m_dm.Dados_PerdasPendentes();
    if (!m_dm.CdsPerdasPendentes.IsEmpty())
        DBGrid1->selectRow(0);
}

void TFrmPerdasEstoque::ActLiberarExecute()
{
    ClientDataSet &ds = m_dm.CdsPerdasPendentes;
    if (!ds.Active() || ds.IsEmpty()) {
        ShowWarning(QStringLiteral("Não há perda de estoque pendente!"));
        return;
    }
    // The grid's cursor and the dataset's are separate. Without this step the fields below could
    // come from another row than the one highlighted.
    if (m_modelo && DBGrid1->currentIndex().isValid())
        m_modelo->setCurrentRow(DBGrid1->currentIndex().row());
    const int id = ds.FieldByName(QStringLiteral("ID")).AsInteger();
    // TIPO decides which release runs: "Descontinuidade do encerrante" starts with "Desc" and goes
    // to the nozzle's gap, "Estoque do tanque" does not and goes to the tank's loss.
    const bool descontinuidade = ds.FieldByName(QStringLiteral("TIPO")).AsString().startsWith(QLatin1String("Desc"));
    const QString bico = ds.FieldByName(QStringLiteral("NUM_BICO")).AsString().trimmed();
    const QString litros = FormatFloat(QStringLiteral("0.000"), ds.FieldByName(QStringLiteral("QUANTIDADE")).AsFloat());
    int supervisor = 0;
    if (Libera) {
        supervisor = Libera();
    } else {
        TFrmLiberacao f(this);
        f.exec();
        // An accepted release with no user id becomes -1, since 0 means refused: accepted with id
        // 7 gives 7, accepted with id 0 gives -1, not accepted gives 0.
        supervisor = f.sOk ? (f.sIDUsuario > 0 ? f.sIDUsuario : -1) : 0;
    }
    if (supervisor == 0)
        return;
    const QString oque = descontinuidade ? QStringLiteral("descontinuidade") : QStringLiteral("perda");
    if (!ConfirmaMensagem(QStringLiteral("Confirma a liberação da %1 de %2 L do bico %3?").arg(oque, litros, bico)))
        return;
    // The id was read before the dialogs, so the write and the log concern the row the question
    // named. The log entry depends on the release returning true.
    if (descontinuidade ? m_dm.LiberaDescontinuidadeBico(id) : m_dm.LiberaPerdaCombustivel(id))
        Log::info(QStringLiteral("Posto"),
                  QStringLiteral("%1 %2 (%3 L, bico %4) liberada pelo usuário %5")
                      .arg(descontinuidade ? QStringLiteral("Descontinuidade de encerrante")
                                           : QStringLiteral("Perda de estoque"))
                      .arg(id)
                      .arg(litros, bico)
                      .arg(supervisor));
    // Reloaded whatever the release returned, so the grid follows the database.
    atualiza();
}
