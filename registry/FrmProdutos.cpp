/*
 * Searches the products with the stock of one company and shows them in a grid that either returns
 * a product or maintains it, as sApenasConsulta says. ActLocalizarExecute fills CdsConsulta, and
 * the actions on a product take its id from the current row, so they work on the last search. New,
 * change, delete and reactivate end with a fresh search. sApenasConsulta must be set before exec,
 * since showEvent decides by it which controls appear.
 */
#include "registry/FrmProdutos.h"

#include "app/LibraryForms.h"
#include "data/DataSetModel.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FormatBR.h"
#include "registry/Cadastros.h"
#include "registry/FrmCadProdutos.h"
#include "registry/FrmEstoqueLoja.h"
#include "registry/FrmProdutoCores.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

TFrmProdutos::TFrmProdutos(QWidget *parent) : TFrmConsPadrao(parent)
{
    setObjectName(QStringLiteral("FrmProdutos"));
    setWindowTitle(QStringLiteral("Consulta de Produtos"));
    resize(900, 520);
    // textEdited fires for typing but not for setText, so the rewrite in capitals does not call
    // this slot again. setText moves the cursor to the end; the saved position keeps it in place
    // when a letter is typed mid-text.
    connect(EdtLocalizar, &QLineEdit::textEdited, EdtLocalizar, [this](const QString &t) {
        if (t != t.toUpper()) {
            const int pos = EdtLocalizar->cursorPosition();
            EdtLocalizar->setText(t.toUpper());
            EdtLocalizar->setCursorPosition(pos);
        }
    });
    // The two extra buttons sit beside the base's, before "Fechar".
    auto cria = [&](QPushButton *&b, const char *nome, const QString &texto) {
        b = new QPushButton(texto, this);
        b->setObjectName(QString::fromLatin1(nome));
        b->setAutoDefault(false);
        // Finds the row layout that holds SbImprimir and inserts right after that button, pushing
        // earlier additions along: the three calls below give Imprimir, Reativar, Clonar, Estoque
        // in that order. If no such row is found, the button belongs to no layout.
        if (auto *l = qobject_cast<QBoxLayout *>(SbImprimir->parentWidget()->layout())) {
            for (int i = 0; i < l->count(); ++i)
                if (auto *sub = qobject_cast<QBoxLayout *>(l->itemAt(i)->layout()); sub && sub->indexOf(SbImprimir) >= 0) {
                    sub->insertWidget(sub->indexOf(SbImprimir) + 1, b);
                    return;
                }
        }
    };
    cria(SbEstoque, "SbEstoque", QStringLiteral("Estoque Lojas"));
    cria(SbClonar, "SbClonar", QStringLiteral("Clonar Produto"));
    cria(SbReativar, "SbReativar", QStringLiteral("Rea&tivar"));
    // A product that has sales is deactivated instead of deleted; here it is found again.
    ChkInativos = new QCheckBox(QStringLiteral("Somente &inativos"), SbLocalizar->parentWidget());
    ChkInativos->setObjectName(QStringLiteral("ChkInativos"));
    if (auto *l = qobject_cast<QBoxLayout *>(SbLocalizar->parentWidget()->layout()))
        l->insertWidget(l->indexOf(SbLocalizar) + 1, ChkInativos);
    // Searching again on each toggle keeps the rows in step with the box; SbReativarClick takes a
    // ticked box to mean that the current row is inactive.
    connect(ChkInativos, &QCheckBox::toggled, this, [this](bool inativos) {
        SbReativar->setEnabled(inativos);
        executa([this] { ActLocalizarExecute(); });
    });
    // toggled is not emitted for the initial unticked state, so the button is disabled by hand.
    SbReativar->setEnabled(false);
    connect(SbReativar, &QPushButton::clicked, this, [this] { executa([this] { SbReativarClick(); }); });
    connect(SbEstoque, &QPushButton::clicked, this, [this] { executa([this] { SbEstoqueClick(); }); });
    connect(SbClonar, &QPushButton::clicked, this, [this] { executa([this] { SbClonarClick(); }); });
    connect(GridDados, &QTableView::doubleClicked, this, [this] { executa([this] { escolhe(); }); });
    SbClonar->setVisible(DmNorvik && DmNorvik->sClonarProdutos == QLatin1String("S"));
}

// sIDProd stays 0 unless escolhe fills it, so closing without a choice returns 0. The colour and
// size are lost with the form: a caller that needs them must create the form itself and read them
// after exec.
int TFrmProdutos::Seleciona(bool permitirCombustivel, QWidget *parent)
{
    TFrmProdutos f(parent);
    f.sApenasConsulta = true;
    f.sPermitirCombustivel = permitirCombustivel;
    f.sIDProd = 0;
    f.exec();
    return f.sIDProd;
}

// Settled at show time because callers such as Seleciona can set sApenasConsulta only after the
// constructor has run.
void TFrmProdutos::showEvent(QShowEvent *event)
{
    TFrmConsPadrao::showEvent(event);
    // Choosing for a sale or another form lists active products only.
    ChkInativos->setVisible(!sApenasConsulta);
    SbReativar->setVisible(!sApenasConsulta);
    SbClonar->setVisible(DmNorvik && DmNorvik->sClonarProdutos == QLatin1String("S"));
}

bool TFrmProdutos::keyPreview(QKeyEvent *e)
{
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        return false;
    if (focusWidget() == GridDados) {
        escolhe();
        return true;
    }
    return ProcessaTeclaEnter(this, e);
}

// Gives 0 when no search is open or nothing was found, and callers take 0 as no product.
int TFrmProdutos::idAtual() const
{
    return CdsConsulta.Active() && !CdsConsulta.IsEmpty() ? CdsConsulta.FieldByName(QStringLiteral("ID")).AsInteger() : 0;
}

// A search type other than Código or Descrição adds no condition, so the list is limited only by
// state and fuel. The company is tested in the join and not in the where, so a product with no
// stock row for gIDEmpresa is still listed, with an empty quantity.
void TFrmProdutos::ActLocalizarExecute()
{
    CdsConsulta.Close();
    QStringList sql{
        QStringLiteral("select produtos.id,produtos.EAN13,produtos.descricao,"),
        QStringLiteral("produtos.referencia,produtos.unidade,produtos.cst_interno,"),
        QStringLiteral("produtos.cfop_interno,estoque.quantidade,produtos.preco_venda,"),
        QStringLiteral("produtos.ippt,produtos.iat,produtos.ALIQUOTA_ICMS,produtos.id_cor,"),
        QStringLiteral("produtos.id_tamanho,produto_cores.nome,produto_tamanho.metragem from produtos"),
        QStringLiteral("left outer join estoque on (estoque.idproduto = produtos.id and estoque.idempresa = :pIDEmpresa)"),
        QStringLiteral("left outer join grupo on produtos.grupo = grupo.id"),
        QStringLiteral("left outer join produto_cores on produtos.id_cor = produto_cores.id"),
        QStringLiteral("left outer join produto_tamanho on produtos.id_tamanho = produto_tamanho.id"),
        QStringLiteral("where produtos.ativo = :pAtivo"),
    };
    if (!sPermitirCombustivel)
        sql << QStringLiteral("and produtos.combustivel = 'N'");
    const QString texto = CbxTipoPesq->currentText();
    int id = 0;
    const bool porCodigo = texto == QStringLiteral("Código");
    const bool porDescricao = texto == QStringLiteral("Descrição");
    // The same two flags decide below which parameter is filled, so both places must change
    // together. With Descrição, "cam" is sent as "CAM" and finds "CAMISA" but not "MINI CAMISA".
    if (porCodigo) {
        id = StrToInt(EdtLocalizar->text());
        sql << QStringLiteral("and produtos.id = :pID");
    } else if (porDescricao) {
        sql << QStringLiteral("and produtos.descricao starting with cast(:pLoc as varchar(400))");
    }
    sql << QStringLiteral("order by produtos.descricao");
    CdsConsulta.SQL = sql;
    // The SQL must be complete before FetchParams reads it. The old parameters are cleared first
    // because pID and pLoc come and go with the search type.
    CdsConsulta.params().Clear();
    CdsConsulta.FetchParams();
    CdsConsulta.ParamByName(QStringLiteral("pIDEmpresa")).setAsInteger(gIDEmpresa);
    CdsConsulta.ParamByName(QStringLiteral("pAtivo"))
        .setAsString(!sApenasConsulta && ChkInativos->isChecked() ? QStringLiteral("F") : QStringLiteral("T"));
    if (porCodigo)
        CdsConsulta.ParamByName(QStringLiteral("pID")).setAsInteger(id);
    else if (porDescricao) {
        // A literal prefix (what is typed has no wildcards), which the description index answers.
        CdsConsulta.ParamByName(QStringLiteral("pLoc")).setAsString(EdtLocalizar->text().toUpper());
    }
    // Kept out of the grid but still fetched, because escolhe reads both ids.
    CdsConsulta.declareField(QStringLiteral("ID_COR")).setVisible(false);
    CdsConsulta.declareField(QStringLiteral("ID_TAMANHO")).setVisible(false);
    CdsConsulta.Open();
    const struct { const char *campo; const char *titulo; } titulos[] = {
        {"EAN13", "EAN"}, {"DESCRICAO", "Descrição"}, {"NOME", "Cor"}, {"METRAGEM", "Tam."}, {"UNIDADE", "Unid."},
        {"QUANTIDADE", "Estoque"}, {"PRECO_VENDA", "Preço Unit."}, {"CST_INTERNO", "CST"}, {"CFOP_INTERNO", "CFOP"},
        {"ALIQUOTA_ICMS", "Aliq.ICMS"}, {"IPPT", "IPPT"}, {"IAT", "IAT"}, {"ID", "Cód.Interno"},
        {"REFERENCIA", "Referência"},
    };
    for (const auto &t : titulos)
        if (Field *f = CdsConsulta.FindField(QLatin1String(t.campo)))
            f->setDisplayLabel(QString::fromUtf8(t.titulo));
    const QString mascara = DmNorvik ? DmNorvik->MascaraDec() : QString();
    CdsConsulta.FieldByName(QStringLiteral("PRECO_VENDA"))
        .setDisplayFormat(mascara.isEmpty() ? QStringLiteral("###,###,##0.00") : mascara);
    CdsConsulta.FieldByName(QStringLiteral("QUANTIDADE")).setDisplayFormat(QStringLiteral("###,###,###0.000"));
    CdsConsulta.FieldByName(QStringLiteral("ALIQUOTA_ICMS")).setDisplayFormat(QStringLiteral("###,###0.00"));
    DataConsulta->setDataSet(&CdsConsulta);
    GridDados->setFocus();
    if (!CdsConsulta.IsEmpty()) {
        CdsConsulta.First();
        GridDados->setCurrentIndex(DataConsulta->index(0, 0));
    }
}

// Double click and Enter on the grid both end here. Without a row the dialog just stays open; in
// selection mode the fields are copied before accept, so they are ready when exec returns.
void TFrmProdutos::escolhe()
{
    if (!CdsConsulta.Active() || CdsConsulta.IsEmpty())
        return;
    if (!sApenasConsulta) {
        ActAlterarExecute();
        return;
    }
    const DataSet &c = CdsConsulta;
    sIDProd = c.FieldByName(QStringLiteral("ID")).AsInteger();
    xIDCor = c.FieldByName(QStringLiteral("ID_COR")).AsInteger();
    xIDTamanho = c.FieldByName(QStringLiteral("ID_TAMANHO")).AsInteger();
    xNomeCor = c.FieldByName(QStringLiteral("NOME")).AsString();
    xTamanho = c.FieldByName(QStringLiteral("METRAGEM")).AsString();
    accept();
}

// An id of 0 stands for a new product. The inner block destroys the form before the search, which
// runs whatever exec returned and puts the current row back on the first one.
void TFrmProdutos::abreCadastro(int id)
{
    {
        TFrmCadProdutos cad(this);
        cad.sIDProduto = id;
        cad.exec();
    }
    ActLocalizarExecute();
}

void TFrmProdutos::ActNovoExecute()
{
    abreCadastro(0);
}

void TFrmProdutos::ActAlterarExecute()
{
    if (idAtual() > 0)
        abreCadastro(idAtual());
}

// Stops without asking when Dados_Produto returns false. CdsProdutos is closed before the delete,
// so it does not stay open on a row that is about to go.
void TFrmProdutos::ActExcluirExecute()
{
    const int id = idAtual();
    if (id <= 0 || !DmProdutos->Dados_Produto(id))
        return;
    if (!ConfirmaMensagem(QStringLiteral("Confirma a exclusão do produto selecionado?")))
        return;
    DmProdutos->CdsProdutos.Close();
    Cadastros::ExcluiProduto(id);
    ActLocalizarExecute();
}

// Prints the rows of the last search, with no query of its own. Nothing happens when no report
// function is set.
void TFrmProdutos::ActImprimirExecute()
{
    const std::vector<Cadastros::ColunaRelatorio> colunas = {
        {QStringLiteral("Código"), QStringLiteral("ID"), 8, true},
        {QStringLiteral("Descrição"), QStringLiteral("DESCRICAO"), 40},
        {QStringLiteral("Und."), QStringLiteral("UNIDADE"), 5},
        {QStringLiteral("Estoque"), QStringLiteral("QUANTIDADE"), 11, true},
        {QStringLiteral("CST"), QStringLiteral("CST_INTERNO"), 5},
        {QStringLiteral("ICMS"), QStringLiteral("ALIQUOTA_ICMS"), 7, true},
        {QStringLiteral("Preço Venda"), QStringLiteral("PRECO_VENDA"), 12, true},
    };
    if (Cadastros::exibeRelatorio())
        Cadastros::exibeRelatorio()(QStringLiteral("Relatorio de Produtos e Estoque"), colunas, CdsConsulta);
}

// A failed save returns before the mark for the PDV and the message. The closing search still
// lists inactive products, so the reactivated one drops out of the grid.
void TFrmProdutos::SbReativarClick()
{
    const int id = idAtual();
    if (id == 0 || !ChkInativos->isChecked())
        return;
    if (!ConfirmaMensagem(QStringLiteral("Confirma a reativação do produto selecionado?")))
        return;
    // Through the product's dataset, so that its before-post rules stamp the row again.
    if (!DmProdutos->Dados_Produto(id))
        return;
    DataSet &p = DmProdutos->CdsProdutos;
    p.Edit();
    p.FieldByName(QStringLiteral("ATIVO")).setAsString(QStringLiteral("T"));
    if (!GravaDataSet(DmProdutos->CdsProdutos))
        return;
    if (DmNorvik)
        DmNorvik->GravaPDVNaoSincronizado();
    ShowInformation(QStringLiteral("Produto reativado: volta a ser listado e vendido."));
    ActLocalizarExecute();
}

void TFrmProdutos::SbEstoqueClick()
{
    TFrmEstoqueLoja f(this);
    f.sIDProduto = idAtual();
    f.exec();
}

// Counts on DmNorvik being there, which holds because SbClonar is shown only when it exists and
// its sClonarProdutos is "S".
void TFrmProdutos::SbClonarClick()
{
    const int id = idAtual();
    if (id <= 0)
        return;
    // An id stays 0 when its list sets none, and is passed on as 0. Each block destroys its window
    // before the next step.
    int idCor = 0, idTamanho = 0;
    {
        TFrmProdutoCores cores(this);
        cores.sApenasConsulta = true;
        cores.exec();
        idCor = cores.sIDCor;
    }
    {
        TFrmProdutoTamanho tamanhos(this);
        tamanhos.sApenasConsulta = true;
        tamanhos.exec();
        idTamanho = tamanhos.sIDTamanho;
    }
    if (DmNorvik->VerificaProdutoGrade(id, idCor, idTamanho))
        return;
    const int novo = DmNorvik->ClonarProdutoCodTamanho(id, idCor, idTamanho);
    if (novo > 0) {
        // Saved once through the products' rules: its code, synchronisation mark and stamp.
        if (DmProdutos->Dados_Produto(novo)) {
            DmProdutos->CdsProdutos.Edit();
            GravaDataSet(DmProdutos->CdsProdutos);
        }
    } else
        ShowWarning(QStringLiteral("Erro ao clonar o produto. Verifique!!!"));
}
