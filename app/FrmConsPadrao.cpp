/*
 * Builds a query form: a search panel, a read-only grid over CdsConsulta and a row of buttons that
 * trigger actions. Each action calls a virtual handler, which derived forms override to do the
 * real work. DataConsulta joins dataset and grid, and follows the grid's current row. The dataset
 * starts closed at every show and is closed again by the close event, so a derived form has to
 * open it in between.
 */
#include "app/FrmConsPadrao.h"

#include "app/LibraryForms.h"
#include "data/DataSetModel.h"
#include "data/Library.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFrmConsPadrao::TFrmConsPadrao(QWidget *parent) : TFrmPadrao(parent)
{
    setObjectName(QStringLiteral("FrmConsPadrao"));
    setWindowTitle(QStringLiteral("Consulta"));
    CdsConsulta.Name = QStringLiteral("CdsConsulta");
    auto *lay = new QVBoxLayout(this);

    PnConsulta = new QFrame(this);
    PnConsulta->setObjectName(QStringLiteral("PnConsulta"));
    auto *pl = new QHBoxLayout(PnConsulta);
    CbxTipoPesq = new QComboBox(PnConsulta);
    CbxTipoPesq->setObjectName(QStringLiteral("CbxTipoPesq"));
    CbxTipoPesq->addItems({QStringLiteral("Código"), QStringLiteral("Descrição")});
    // Index 1 starts the search on "Descrição"; derived code that tests the index depends on the
    // order of the two items.
    CbxTipoPesq->setCurrentIndex(1);
    EdtLocalizar = new QLineEdit(PnConsulta);
    EdtLocalizar->setObjectName(QStringLiteral("EdtLocalizar"));
    SbLocalizar = new QPushButton(QStringLiteral("Localizar"), PnConsulta);
    SbLocalizar->setObjectName(QStringLiteral("SbLocalizar"));
    pl->addWidget(CbxTipoPesq);
    pl->addWidget(EdtLocalizar, 1);
    pl->addWidget(SbLocalizar);
    lay->addWidget(PnConsulta);

    GridDados = new QTableView(this);
    GridDados->setObjectName(QStringLiteral("GridDados"));
    GridDados->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridDados->setSelectionMode(QAbstractItemView::SingleSelection);
    GridDados->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataConsulta = new DataSetModel(&CdsConsulta, this);
    GridDados->setModel(DataConsulta);
    connect(GridDados->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { executa([this, col] { OrdenaGridTitulo(&CdsConsulta, GridDados, col); }); });
    // setModel() gives the view a new selection model, so this connection must come after it. A
    // derived form that sets another model has to connect again.
    connect(GridDados->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &atual) {
                // The current index is invalid when the grid has no current row, for example after
                // the model is reset; the model's row is then left as it was.
                if (atual.isValid())
                    DataConsulta->setCurrentRow(atual.row());
            });
    lay->addWidget(GridDados, 1);
    // The search box, then its button, then the list: Tab and Space search as a click does.
    setTabOrder(CbxTipoPesq, EdtLocalizar);
    setTabOrder(EdtLocalizar, SbLocalizar);
    setTabOrder(SbLocalizar, GridDados);

    auto *rodape = new QHBoxLayout;
    // Takes the member by reference to fill it, and adds to the footer in call order: the stretch
    // placed before BitBtn1 pushes "Fechar" to the right edge.
    auto botao = [&](QPushButton *&b, const char *nome, const char *texto) {
        b = new QPushButton(QString::fromUtf8(texto), this);
        b->setObjectName(QString::fromLatin1(nome));
        b->setAutoDefault(false);
        rodape->addWidget(b);
    };
    botao(SbNovo, "SbNovo", "Novo");
    botao(SbAlterar, "SbAlterar", "Alterar");
    botao(SbExcluir, "SbExcluir", "Excluir");
    botao(SbImprimir, "SbImprimir", "Imprimir");
    rodape->addStretch(1);
    botao(BitBtn1, "BitBtn1", "Fechar");
    lay->addLayout(rodape);

    struct A {
        QAction **campo;
        const char *nome;
        const char *texto;
        QPushButton *botao;
        void (TFrmConsPadrao::*acao)();
    };
    // The table copies the button pointers, so all the buttons must exist by now; a null one could
    // not be connected below.
    const A acoes[] = {
        {&ActLocalizar, "ActLocalizar", "Localizar", SbLocalizar, &TFrmConsPadrao::ActLocalizarExecute},
        {&ActNovo, "ActNovo", "Novo", SbNovo, &TFrmConsPadrao::ActNovoExecute},
        {&ActAlterar, "ActAlterar", "Alterar", SbAlterar, &TFrmConsPadrao::ActAlterarExecute},
        {&ActExcluir, "ActExcluir", "Excluir", SbExcluir, &TFrmConsPadrao::ActExcluirExecute},
        {&ActImprimir, "ActImprimir", "Imprimir", SbImprimir, &TFrmConsPadrao::ActImprimirExecute},
        {&ActFechar, "ActFechar", "Fechar", BitBtn1, &TFrmConsPadrao::ActFecharExecute},
    };
    for (const A &a : acoes) {
        auto fn = a.acao;
        // The empty key sequence gives these actions no shortcut. As the handlers are virtual, the
        // member pointer runs the derived form's version.
        QAction *act = criaAcao(QString::fromLatin1(a.nome), QString::fromUtf8(a.texto), QKeySequence(),
                                [this, fn] { (this->*fn)(); });
        connect(a.botao, &QPushButton::clicked, act, &QAction::trigger);
        *a.campo = act;
    }
}

// DataConsulta is a child of the form, and Qt would delete it only after the member CdsConsulta is
// destroyed. Deleting it here ends the model while its dataset still exists, and the grid lets go
// of it first.
TFrmConsPadrao::~TFrmConsPadrao()
{
    GridDados->setModel(nullptr);
    delete DataConsulta;
    DataConsulta = nullptr;
}

void TFrmConsPadrao::showEvent(QShowEvent *event)
{
    TFrmPadrao::showEvent(event);
    // The connection is taken at each show, so the form uses whatever gConexaoBD holds then, not
    // when it was built.
    CdsConsulta.SQLConnection = gConexaoBD;
    // The list opens empty. An override that loads it at show must do so after calling this
    // method, or its rows are closed here.
    CdsConsulta.Close();
    EdtLocalizar->setFocus();
}

void TFrmConsPadrao::closeEvent(QCloseEvent *event)
{
    CdsConsulta.Close();
    TFrmPadrao::closeEvent(event);
}
