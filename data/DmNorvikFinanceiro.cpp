// The main data module's payment forms, card brands, accounts, commission bands and the
// cloning of a product into a colour and size variant.
#include "data/DmNorvik.h"

#include "data/DmProdutos.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"

namespace {

void define(DataSet &ds, const char *campo, const QVariant &v)
{
    ds.FieldByName(QLatin1String(campo)).setValue(v);
}

void reabreFixo(SqlQuery &q, const std::vector<std::pair<QString, QVariant>> &params)
{
    q.Close();
    for (const auto &[nome, valor] : params)
        q.ParamByName(nome).setValue(valor);
    q.Open();
}

} // namespace

void TDmNorvik::criaFinanceiro()
{
    CdsFormaPag.Name = QStringLiteral("CdsFormaPag");
    CdsBandeiras.Name = QStringLiteral("CdsBandeiras");
    CdsConsulta.Name = QStringLiteral("CdsConsulta");
    CdsContas.OnGetTableName = [] { return QStringLiteral("CONTAS"); };
    CdsContasAux.OnGetTableName = [] { return QStringLiteral("CONTAS"); };
    CdsTabelaComissao.OnGetTableName = [] { return QStringLiteral("TABELA_COMISSAO"); };
    for (ClientDataSet *c : {&CdsFormaPag, &CdsBandeiras, &CdsContas, &CdsContasAux, &CdsTabelaComissao})
        c->updateMode = upWhereKeyOnly;

    CdsFormaPag.SQL = {QStringLiteral("select * from forma_pagto"), QStringLiteral("order by forma_pagto.descricao")};
    CdsBandeiras.SQL = {QStringLiteral("select * from bandeiras_tef")};
    // Opened as its last parameters left it by whoever appends the receivables of a sale.
    CdsContas.SQL = {QStringLiteral("select * from contas"), QStringLiteral("where contas.id = :pID")};
    CdsContasAux.SQL = {QStringLiteral("select * from contas"), QStringLiteral("where contas.idpedido = :pID"),
                        QStringLiteral("and contas.tipo = :pTipo")};
    CdsTabelaComissao.SQL = {QStringLiteral("select * from tabela_comissao"),
                             QStringLiteral("where tabela_comissao.idproduto = :pIDProd")};

    // A new account starts open, as a receivable of the current company, entered today and
    // zeroed, before the caller fills its own columns.
    CdsContas.OnNewRecord = [](DataSet &ds) {
        define(ds, "ID", GeraIDTabela(QStringLiteral("CONTAS")));
        define(ds, "IDEMPRESA", gIDEmpresa);
        define(ds, "DATA_LANC", DataAtual());
        define(ds, "STATUS", 0);
        define(ds, "TIPO", 0);
        for (const char *c : {"VALOR_CONTA", "VALOR_DESCONTO", "VALOR_ACRESCIMO", "JUROS", "MULTA", "VALOR_QUITATO"})
            define(ds, c, 0.0);
    };
    // A band belongs to the product open in the products dataset when it is appended.
    CdsTabelaComissao.OnNewRecord = [](DataSet &ds) {
        define(ds, "ID", GeraIDTabela(QStringLiteral("TABELA_COMISSAO")));
        const DataSet *produtos = DmProdutos ? &DmProdutos->CdsProdutos : nullptr;
        const int id = produtos && produtos->Active() && !produtos->IsEmpty()
                           ? produtos->FieldByName(QStringLiteral("ID")).AsInteger()
                           : 0;
        define(ds, "IDPRODUTO", id);
    };
}

bool TDmNorvik::Dados_FormaPagto()
{
    reabreFixo(CdsFormaPag, {});
    return !CdsFormaPag.IsEmpty();
}

bool TDmNorvik::Dados_Bandeiras()
{
    reabreFixo(CdsBandeiras, {});
    return !CdsBandeiras.IsEmpty();
}

bool TDmNorvik::Dados_ContasPedido(int fIDPedido, int fTipo)
{
    reabreFixo(CdsContasAux, {{QStringLiteral("pID"), fIDPedido}, {QStringLiteral("pTipo"), fTipo}});
    return !CdsContasAux.IsEmpty();
}

bool TDmNorvik::Dados_TabelaComissao(int fIDProduto)
{
    reabreFixo(CdsTabelaComissao, {{QStringLiteral("pIDProd"), fIDProduto}});
    return !CdsTabelaComissao.IsEmpty();
}

int TDmNorvik::ClonarProdutoCodTamanho(int IDProduto, int IDCor, int IDTamanho)
{
    int novo = 0;
    // The procedure writes: it runs read-write, in the transaction in progress when there is one.
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        FbStatementLease stLease = LibrarySql::conexao().statement(tr, QStringLiteral("select * from proc_clonar_produto (\n    :pID,:pIDCor,:pIDTamanho)"));
        FbStatement &st = *stLease;
        st.setParam(QStringLiteral("pID"), IDProduto);
        st.setParam(QStringLiteral("pIDCor"), IDCor);
        st.setParam(QStringLiteral("pIDTamanho"), IDTamanho);
        st.Execute(tr);
        if (st.Fetch())
            novo = st.value(0).toInt();
        st.CloseCursor();
    });
    return novo;
}
