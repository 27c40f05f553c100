/*
 * Keeps the product catalogue, its side tables and the stock rows in client datasets, and runs the
 * registration form's stock commands. The constructor wires the datasets once with table names,
 * fixed statements, formats and event handlers; after that each Dados_ method closes and reopens
 * one dataset on its parameters and tells whether it found a row. The datasets are shared state:
 * the current row of CdsProdutos gives new rate, supplier and composition rows their product, and
 * can pull the stock row along. A caller therefore has to position the product, or the group for
 * subgroups, before it appends a dependent row.
 */
#include "data/DmProdutos.h"

#include "data/Repeticao.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"

#include <cmath>

// The constructor here does not set this pointer, but the destructor clears it. Users test it for
// null first, as the recording of a benefit order does.
TDmProdutos *DmProdutos = nullptr;

namespace {

const QString kFormatoData = QStringLiteral("dd/mm/yyyy");
const QString kMascaraData = QStringLiteral("!99/99/0000;1; ");
const QString kFormato2 = QStringLiteral("##,##0.00");
const QString kFormato3 = QStringLiteral("###,###,###0.000");

// A text parameter compared with a short column: cast wide, so that a longer text finds nothing
// instead of failing with a truncation error.
QString texto(const char *param)
{
    // Just the parameter's name goes into the text: "pUF" gives cast(:pUF as varchar(8191)). The
    // value is bound later, so what the operator types never becomes SQL.
    return QStringLiteral("cast(:%1 as varchar(8191))").arg(QLatin1String(param));
}

// Works on the declared field, so the formats can be set in the constructor, before any dataset
// has been opened.
void formata(DataSet &ds, const QString &campo, const QString &exibe, const QString &edita)
{
    Field &f = ds.declareField(campo);
    f.setDisplayFormat(exibe);
    f.setEditFormat(edita);
}

// For datasets whose statement changes from call to call. The order matters: the parameters of the
// former text are dropped, those of the new one are fetched, and after that they can be set by
// name. Each name in params must occur in the text.
void reabre(SqlQuery &q, const QStringList &sql, const std::vector<std::pair<QString, QVariant>> &params)
{
    q.Close();
    q.SQL = sql;
    q.params().Clear();
    q.FetchParams();
    for (const auto &[nome, valor] : params)
        q.ParamByName(nome).setValue(valor);
    q.Open();
}

// Reopens a dataset on the text it holds since creation.
void reabreFixo(SqlQuery &q, const std::vector<std::pair<QString, QVariant>> &params)
{
    // The statement and its parameters stay as they are, so the names passed must match those
    // written in the constructor. With no parameters this is a plain refresh.
    q.Close();
    for (const auto &[nome, valor] : params)
        q.ParamByName(nome).setValue(valor);
    q.Open();
}

// Gives 0 for a closed or empty dataset, so handlers can call it at any moment. Callers pass that
// 0 on as a product or group id that stands for no selection.
int idAtual(const DataSet &ds)
{
    return ds.Active() && !ds.IsEmpty() ? ds.FieldByName(QStringLiteral("ID")).AsInteger() : 0;
}

void define(DataSet &ds, const char *campo, const QVariant &v)
{
    ds.FieldByName(QLatin1String(campo)).setValue(v);
}

// The LIKE pattern of a prefix: the text with its wildcards and the escape taken literally.
QString padraoPrefixo(const QString &prefixo)
{
    // For example 30_4 becomes 30\_4%, where the underscore matches just itself and the final %
    // matches any ending. An empty prefix gives % alone, which matches every text that is not
    // null.
    QString p;
    p.reserve(prefixo.size() + 2);
    for (const QChar c : prefixo) {
        // The backslash is escaped too, because the query in Dados_Cest declares it as the escape
        // character; left alone, it would change the meaning of the character after it.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            p += QLatin1Char('\\');
        p += c;
    }
    return p + QLatin1Char('%');
}

// Two counters creating the same missing stock row at once: the later insert fails on the
// unique key once the first commits; the row then exists and is left alone.
constexpr long kChaveDuplicada = -803;

} // namespace

// A negative decimais means that the caller gives none, and decimaisPreco then looks it up at each
// use. An empty mascaraDecimal falls back on the main data module, and without its device object
// on an empty mask.
TDmProdutos::TDmProdutos(const QString &mascaraDecimal, int decimais) : m_decimais(decimais)
{
    // The money mask comes from the fiscal-device object of the main data module, created before.
    const QString mascaraDec = !mascaraDecimal.isEmpty() ? mascaraDecimal
                               : DmNorvik && DmNorvik->PAFECF ? DmNorvik->MascaraDec() : QString();

    // CdsProdutos and CdsProdutos2 sit on the same table, so that a product listing does not
    // disturb the product being edited. A null table, as for CdsCSTPisCofins, leaves the dataset
    // without a table-name handler.
    const struct { ClientDataSet *cds; const char *nome; const char *tabela; } nomes[] = {
        {&CdsProdutos, "CdsProdutos", "PRODUTOS"},
        {&CdsProdutos2, "CdsProdutos2", "PRODUTOS"},
        {&CdsGrupo, "CdsGrupo", "GRUPO"},
        {&CdsSubGrupo, "CdsSubGrupo", "SUBGRUPO"},
        {&CdsNCM, "CdsNCM", "NCM"},
        {&CdsCest, "CdsCest", "TAB_CEST"},
        {&CdsCSTPisCofins, "CdsCSTPisCofins", nullptr},
        {&CdsProduto_Aliquota, "CdsProduto_Aliquota", "PRODUTO_ALIQUOTA"},
        {&CdsProdutoComposto, "CdsProdutoComposto", "PRODUTO_COMPOSTO"},
        {&CdsProdutoFornecedor, "CdsProdutoFornecedor", "PRODUTO_FORNECEDOR"},
        {&CdsProdutoCor, "CdsProdutoCor", "PRODUTO_CORES"},
        {&CdsProdutoTamanho, "CdsProdutoTamanho", "PRODUTO_TAMANHO"},
        {&CdsEstoque, "CdsEstoque", "ESTOQUE"},
        {&CdsMovimentoEst, "CdsMovimentoEst", "MOVIMENTO_EST"},
    };
    for (const auto &n : nomes) {
        n.cds->Name = QLatin1String(n.nome);
        // An update finds its row by the key alone. A change that another counter made to the row
        // in the meantime does not stop the save.
        n.cds->updateMode = upWhereKeyOnly;
        if (n.tabela) {
            // The handler outlives this loop, so it holds its own copy of the name and no
            // reference to the local array.
            const QString tabela = QLatin1String(n.tabela);
            n.cds->OnGetTableName = [tabela] { return tabela; };
        }
    }

    // Design texts of the datasets opened on their fixed statement.
    CdsGrupo.SQL = {QStringLiteral("select * from grupo"), QStringLiteral("order by grupo.descricao")};
    // The parameter names here are a contract with the Dados_ methods that call reabreFixo:
    // renaming pID in one place means renaming it in the other. Datasets without a text in this
    // block get one at each opening, through reabre.
    CdsSubGrupo.SQL = {QStringLiteral("select * from subgrupo"), QStringLiteral("where idgrupo = :pID")};
    CdsCSTPisCofins.SQL = {QStringLiteral("select * from cst_pis_cofins")};
    CdsProdutoComposto.SQL = {QStringLiteral("select * from produto_composto"),
                              QStringLiteral("where produto_composto.id = :pID")};
    CdsProdutoFornecedor.SQL = {QStringLiteral("Select * from produto_fornecedor"),
                                QStringLiteral("where produto_fornecedor.idProduto = :pIDProd")};
    CdsProdutoCor.SQL = {QStringLiteral("select * from produto_cores p"), QStringLiteral("order by p.nome")};
    CdsProdutoTamanho.SQL = {QStringLiteral("select * from produto_tamanho p"), QStringLiteral("order by p.numero")};
    CdsEstoque.SQL = {QStringLiteral("select * from estoque"), QStringLiteral("where estoque.idproduto = :pIDProd"),
                      QStringLiteral("and estoque.idempresa = :pIDEmpresa")};
    CdsMovimentoEst.SQL = {QStringLiteral("select * from movimento_est"),
                           QStringLiteral("where movimento_est.idproduto = :pID")};

    // Display and edit formats.
    for (const char *c : {"PRECO_COMPRA", "PRECO_VENDA"})
        formata(CdsProdutos, QLatin1String(c), mascaraDec, mascaraDec);
    for (const char *c : {"ALIQUOTA_ICMS", "ALIQUOTA_IPI", "MARGEM_LUCRO", "REDUCAO_BASE", "FRETE", "OUTRAS_DESP",
                          "CUSTO_OPER", "ALIQ_SSIMPLES"})
        formata(CdsProdutos, QLatin1String(c), kFormato2, kFormato2);
    formata(CdsProdutoTamanho, QStringLiteral("METRAGEM"), kFormato2, kFormato2);
    formata(CdsProdutoComposto, QStringLiteral("VALOR"), mascaraDec, mascaraDec);
    formata(CdsProdutoComposto, QStringLiteral("QUANTIDADE"), kFormato3, kFormato3);
    formata(CdsProdutoFornecedor, QStringLiteral("VALOR_COMPRA"), mascaraDec, QString());
    {
        Field &f = CdsProdutoFornecedor.declareField(QStringLiteral("DATA_ULTCOMPRA"));
        f.setDisplayFormat(kFormatoData);
        f.setEditMask(kMascaraData);
    }

    // --- products ---
    CdsProdutos.OnNewRecord = [](DataSet &ds) {
        // The id is taken when the row is appended, not when it is saved, because BeforePost may
        // need it to build the product's code.
        define(ds, "ID", GeraIDTabela(QStringLiteral("PRODUTOS")));
        define(ds, "ATIVO", QStringLiteral("T"));
        define(ds, "CONTROLAR_ESTOQUE", QStringLiteral("S"));
        for (const char *c : {"PERC_DESC", "PERC_COM", "PRECO_COMPRA", "PRECO_VENDA", "ESTOQUE", "ALIQUOTA_ICMS",
                              "ALIQUOTA_IPI"})
            define(ds, c, 0.0);
        define(ds, "QUANT_CAIXA", 1.0);
        define(ds, "TIPOPROD", 0);
        define(ds, "TIPO_PRODUTO", 0);
        // This default margin feeds the price calculation in BeforePost when the operator leaves
        // the sale price at 0.
        define(ds, "MARGEM_LUCRO", gMargemLucro);
        define(ds, "IPPT", QStringLiteral("T"));
        define(ds, "IAT", QStringLiteral("T"));
        define(ds, "EDITA_DESC_PED", QStringLiteral("N"));
        define(ds, "EXCECAO_NCM", 0);
        for (const char *c : {"BENS_CONSUMO", "PROD_COMPONENTE", "FRACIONADO", "PESAVEL", "COMBUSTIVEL"})
            define(ds, c, QStringLiteral("N"));
    };
    // Throwing from here refuses the row. The steps run in a fixed order: the price and the code
    // may still change fields, so the record's MD5 is taken last.
    CdsProdutos.BeforePost = [this](DataSet &ds) {
        // 1. The sale price from cost and margin, only while it is 0.
        Field &venda = ds.FieldByName(QStringLiteral("PRECO_VENDA"));
        // A price that is already there is kept, so changing the cost or margin later does not
        // reprice the product; setting the price back to 0 does. With a cost of 0 the result is 0
        // again, and the next post tries once more.
        if (venda.AsFloat() == 0) {
            const double compra = ds.FieldByName(QStringLiteral("PRECO_COMPRA")).AsFloat();
            const double margem = ds.FieldByName(QStringLiteral("MARGEM_LUCRO")).AsFloat();
            if (gTipoCalcPerc == 0) {
                // In this mode the margin is applied to the cost by multiplication, so a margin of
                // 100 % or more is accepted here.
                venda.setAsFloat(TruncaValor(decimaisPreco(), compra * RetornaFatorPercentual(QStringLiteral("P"), margem)));
            } else if (gTipoCalcPerc == 1) {
                // A margin on the sale price of 100 % or more has no price: refused, the row stays in edit.
                if (margem >= 100) {
                    ShowWarning(QStringLiteral("Margem de lucro de %1% inválida: no cálculo sobre o preço de venda a "
                                               "margem deve ser menor que 100%. Informe o preço de venda ou corrija a margem.")
                                    .arg(FormatFloat(QStringLiteral("0.##"), margem)));
                    throw EAbort();
                }
                // Here the margin is a share of the sale price, so the cost is divided by the
                // factor. The test above has already turned away the margins that leave nothing to
                // divide by.
                venda.setAsFloat(TruncaValor(decimaisPreco(), compra / RetornaFatorPercentual(QStringLiteral("N"), margem)));
            }
            // Any other price mode leaves the price as it is.
        }
        // 2. A product without a code sells under its id.
        Field &ean = ds.FieldByName(QStringLiteral("EAN13"));
        // A code made of blanks counts as missing. Product 1234 gets 0000000001234, padded to the
        // 13 places of an EAN13.
        if (ean.AsString().trimmed().isEmpty())
            ean.setAsString(PreencheZerosEsquerda(QString::number(ds.FieldByName(QStringLiteral("ID")).AsInteger()), 13));
        // 3., 4.: the stamp covers everything set above.
        define(ds, "SINCRONIZADO", QStringLiteral("N"));
        define(ds, "MD5REGISTRO", GeraMD5Registro(ds));
    };
    CdsProdutos.AfterScroll = [this](DataSet &ds) {
        // Following the stock costs one more query for each row the cursor passes, hence the
        // switch in SeguirEstoque.
        if (m_seguirEstoque)
            Dados_Estoque(idAtual(ds), gIDEmpresa);
    };

    // --- side tables ---
    CdsGrupo.OnNewRecord = [](DataSet &ds) {
        define(ds, "ID", GeraIDTabela(QStringLiteral("GRUPO")));
        define(ds, "ATIVO", QStringLiteral("T"));
        define(ds, "ATIVO_VENDA", QStringLiteral("T"));
    };
    // Keeps the subgroups in step with the group under the cursor. With no group the id is 0, and
    // the former group's list does not stay on show.
    CdsGrupo.AfterScroll = [this](DataSet &ds) { Dados_SubGrupo(idAtual(ds)); };
    CdsSubGrupo.OnNewRecord = [this](DataSet &ds) {
        define(ds, "ID", GeraIDTabela(QStringLiteral("SUBGRUPO")));
        // The new subgroup belongs to whichever group is current at the append, so CdsGrupo must
        // be on the right row by then.
        define(ds, "IDGRUPO", idAtual(CdsGrupo));
        define(ds, "ATIVO", QStringLiteral("T"));
    };
    CdsNCM.OnNewRecord = [](DataSet &ds) { define(ds, "EXCECAO", 0); };
    CdsProduto_Aliquota.OnNewRecord = [this](DataSet &ds) {
        define(ds, "ID", GeraIDTabela(QStringLiteral("PRODUTO_ALIQUOTA")));
        define(ds, "IDPRODUTO", idAtual(CdsProdutos));
        define(ds, "ALIQUOTA", 0.0);
        define(ds, "REDUCAO_BASE", 0.0);
    };
    // The ID of this table is the owning product's id, not a generated one: Dados_ProdComposto
    // selects the components by it.
    CdsProdutoComposto.OnNewRecord = [this](DataSet &ds) { define(ds, "ID", idAtual(CdsProdutos)); };
    CdsProdutoFornecedor.OnNewRecord = [this](DataSet &ds) {
        define(ds, "ID", GeraIDTabela(QStringLiteral("PRODUTO_FORNECEDOR")));
        define(ds, "IDPRODUTO", idAtual(CdsProdutos));
    };
    // The supplier's name is copied into the row at each post. When the consultation dataset is
    // closed or empty, the name already in the row stays.
    CdsProdutoFornecedor.BeforePost = [](DataSet &ds) {
        // The supplier form keeps the main module's consultation dataset on the chosen supplier.
        const DataSet *consulta = DmNorvik ? &DmNorvik->CdsConsulta : nullptr;
        if (consulta && consulta->Active() && !consulta->IsEmpty())
            define(ds, "NOME_FORNECEDOR", consulta->FieldByName(QStringLiteral("NOME")).Value());
    };
    CdsProdutoCor.OnNewRecord = [](DataSet &ds) { define(ds, "ID", GeraIDTabela(QStringLiteral("PRODUTO_CORES"))); };
    CdsProdutoTamanho.OnNewRecord = [](DataSet &ds) {
        define(ds, "ID", GeraIDTabela(QStringLiteral("PRODUTO_TAMANHO")));
        define(ds, "NUMERO", RetornaProximoNumeroTamanho());
    };

    // --- stock ---
    CdsEstoque.OnNewRecord = [](DataSet &ds) {
        define(ds, "ID", GeraIDTabela(QStringLiteral("ESTOQUE")));
        define(ds, "IDEMPRESA", gIDEmpresa);
    };
    // Grava_TabMovEst relies on this handler for the id, date and time of a movement and fills in
    // the rest itself.
    CdsMovimentoEst.OnNewRecord = [](DataSet &ds) {
        define(ds, "ID", GeraIDTabela(QStringLiteral("MOVIMENTO_EST")));
        define(ds, "IDEMPRESA", gIDEmpresa);
        define(ds, "DATA", DataAtual());
        define(ds, "HORA", HoraAtual());
    };
}

TDmProdutos::~TDmProdutos()
{
    // Another instance may have taken the global meanwhile, and destroying this one must not clear
    // that.
    if (DmProdutos == this)
        DmProdutos = nullptr;
}

// The constructor's value wins when it is 0 or more, then the main data module's, then 2. The main
// module is asked at each call, so a later change of its setting takes effect.
int TDmProdutos::decimaisPreco() const
{
    if (m_decimais >= 0)
        return m_decimais;
    return DmNorvik ? DmNorvik->Decimais() : 2;
}

// --- products ----------------------------------------------------------------------------------

bool TDmProdutos::Dados_Produto(int fID)
{
    // Replaces the statement of CdsProdutos, which the three product lookups share, so the rows of
    // the lookup before are gone. When nothing is found the dataset stays open and empty, and the
    // result is false.
    reabre(CdsProdutos, {QStringLiteral("select * from produtos"), QStringLiteral("where produtos.id = :pID")},
           {{QStringLiteral("pID"), fID}});
    return !CdsProdutos.IsEmpty();
}

// The code is compared as given, without trimming, so the caller trims it, as the recording of a
// benefit order does with its EAN. On success the cursor is on the row to sell.
bool TDmProdutos::Dados_Produto(const QString &fEAN13)
{
    // In id order: a code shared by two products always sells the same one. "+ 0" sorts the
    // few rows of the code instead of walking the whole catalogue down the primary key.
    reabre(CdsProdutos,
           {QStringLiteral("select * from produtos"), QStringLiteral("where produtos.EAN13 = ") + texto("pEAN13"),
            QStringLiteral("order by produtos.id + 0")},
           {{QStringLiteral("pEAN13"), fEAN13}});
    return !CdsProdutos.IsEmpty();
}

bool TDmProdutos::Dados_ProdutosPedido(int fIDPedido)
{
    // The order's distinct products first (its item index), then each row by its key.
    reabre(CdsProdutos,
           {QStringLiteral("select p.* from (select distinct i.idproduto from pedido_itens i"),
            QStringLiteral("where i.idpedido = :pIDPedido) x"),
            QStringLiteral("inner join produtos p on p.id = x.idproduto"), QStringLiteral("order by p.id")},
           {{QStringLiteral("pIDPedido"), fIDPedido}});
    return !CdsProdutos.IsEmpty();
}

// Without ApenasProdMovto the dates and the branch are ignored and the whole catalogue is listed.
// With it, both limits are inclusive and the join gives one row per order item: a product on three
// items of confirmed orders appears three times.
bool TDmProdutos::Dados_Produto2(const QDateTime &pDatai, const QDateTime &pDataf, bool ApenasProdMovto)
{
    if (!ApenasProdMovto) {
        reabre(CdsProdutos2, {QStringLiteral("select * from produtos")}, {});
        return !CdsProdutos2.IsEmpty();
    }
    // Only the day of each limit counts, as the dates the orders are delivered on.
    reabre(CdsProdutos2,
           {QStringLiteral("select p.* from pedido n"), QStringLiteral("inner join pedido_itens i on n.id = i.idpedido"),
            QStringLiteral("inner join produtos p on i.idproduto = p.id"),
            QStringLiteral("where n.data_entrega between :pDatai and :pDataf"),
            QStringLiteral("and n.idempresa = :pIDEmpresa"), QStringLiteral("and n.confirmada = 'S'")},
           {{QStringLiteral("pDatai"), pDatai.date().startOfDay()},
            {QStringLiteral("pDataf"), pDataf.date().startOfDay()},
            {QStringLiteral("pIDEmpresa"), gIDEmpresa}});
    return !CdsProdutos2.IsEmpty();
}

bool TDmProdutos::Dados_Grupo()
{
    reabreFixo(CdsGrupo, {});
    return !CdsGrupo.IsEmpty();
}

bool TDmProdutos::Dados_SubGrupo(int fIDGrupo)
{
    reabreFixo(CdsSubGrupo, {{QStringLiteral("pID"), fIDGrupo}});
    return !CdsSubGrupo.IsEmpty();
}

bool TDmProdutos::Dados_NCM()
{
    reabre(CdsNCM, {QStringLiteral("select * from NCM")}, {});
    return !CdsNCM.IsEmpty();
}

// Finds one code together with its exception number. A code with exceptions has a row for each,
// and new rows start at exception 0.
bool TDmProdutos::Dados_NCM(const QString &pCodigo, int pExcecao)
{
    reabre(CdsNCM,
           {QStringLiteral("select * from NCM"), QStringLiteral("where NCM.codigo = ") + texto("pCodigo"),
            QStringLiteral("and NCM.excecao = :pExcecao")},
           {{QStringLiteral("pCodigo"), pCodigo}, {QStringLiteral("pExcecao"), pExcecao}});
    return !CdsNCM.IsEmpty();
}

// Uses a query of its own, so that the rows a form has open in CdsNCM are left alone, and asks for
// a single row instead of loading the table.
bool TDmProdutos::existeNCM()
{
    SqlQuery q;
    q.Name = QStringLiteral("existeNCM");
    q.setSQL(QStringLiteral("select first 1 ncm.codigo from ncm"));
    q.Open();
    return !q.IsEmpty();
}

// Finds the rows whose NCM begins with pNCM: 3004 also brings 30049099. An empty pNCM lists every
// row that has an NCM.
bool TDmProdutos::Dados_Cest(const QString &pNCM)
{
    reabre(CdsCest,
           {QStringLiteral("select * from tab_cest c"),
            QStringLiteral("where c.ncm like ") + texto("pNCM") + QStringLiteral(" escape '\\'")},
           {{QStringLiteral("pNCM"), padraoPrefixo(pNCM)}});
    return !CdsCest.IsEmpty();
}

bool TDmProdutos::Dados_CST_Pis_Cofins()
{
    reabreFixo(CdsCSTPisCofins, {});
    return !CdsCSTPisCofins.IsEmpty();
}

// An empty pUF brings the product's rates for all states. The clause and its parameter are added
// together, because reabre sets by name each parameter it is given.
bool TDmProdutos::Dados_Produto_Aliquota(int pIDProd, const QString &pUF)
{
    QStringList sql{QStringLiteral("select * from produto_aliquota"),
                    QStringLiteral("where produto_aliquota.idproduto = :pID")};
    std::vector<std::pair<QString, QVariant>> params{{QStringLiteral("pID"), pIDProd}};
    if (!pUF.isEmpty()) {
        sql << QStringLiteral("and produto_aliquota.uf = ") + texto("pUF");
        params.emplace_back(QStringLiteral("pUF"), pUF);
    }
    reabre(CdsProduto_Aliquota, sql, params);
    return !CdsProduto_Aliquota.IsEmpty();
}

bool TDmProdutos::Dados_ProdComposto(int fID)
{
    reabreFixo(CdsProdutoComposto, {{QStringLiteral("pID"), fID}});
    return !CdsProdutoComposto.IsEmpty();
}

bool TDmProdutos::Dados_ProdFornecedor(int fIDProduto)
{
    reabreFixo(CdsProdutoFornecedor, {{QStringLiteral("pIDProd"), fIDProduto}});
    return !CdsProdutoFornecedor.IsEmpty();
}

bool TDmProdutos::Dados_ProdCor()
{
    reabreFixo(CdsProdutoCor, {});
    return !CdsProdutoCor.IsEmpty();
}

bool TDmProdutos::Dados_ProdTamanho()
{
    reabreFixo(CdsProdutoTamanho, {});
    return !CdsProdutoTamanho.IsEmpty();
}

// --- stock -------------------------------------------------------------------------------------

bool TDmProdutos::Dados_Estoque(int pIDProduto, int pIDEmpresa)
{
    reabreFixo(CdsEstoque, {{QStringLiteral("pIDProd"), pIDProduto}, {QStringLiteral("pIDEmpresa"), pIDEmpresa}});
    return !CdsEstoque.IsEmpty();
}

// Switching on loads the current product's stock at once, since AfterScroll would wait for the
// next move. Switching off leaves the last stock row open, and repeating the same value costs no
// query.
void TDmProdutos::SeguirEstoque(bool seguir)
{
    if (seguir == m_seguirEstoque)
        return;
    m_seguirEstoque = seguir;
    if (seguir && CdsProdutos.Active())
        Dados_Estoque(idAtual(CdsProdutos), gIDEmpresa);
}

bool TDmProdutos::Dados_MovimentoEst(int fID)
{
    reabreFixo(CdsMovimentoEst, {{QStringLiteral("pID"), fID}});
    return !CdsMovimentoEst.IsEmpty();
}

// Records the movement and leaves the quantity in the stock row alone. Type 0 is stored as
// negative and any other type with the sign given: a quantity of 5 becomes -5 for type 0 and 5 for
// type 1. CdsMovimentoEst must be open already, as Dados_MovimentoEst leaves it.
bool TDmProdutos::Grava_TabMovEst(int fTipoMov, int fIdProduto, double fQuant)
{
    CdsMovimentoEst.Append();
    define(CdsMovimentoEst, "IDPRODUTO", fIdProduto);
    define(CdsMovimentoEst, "IDEMPRESA", gIDEmpresa);
    define(CdsMovimentoEst, "QUANTIDADE", fTipoMov == 0 ? -fQuant : fQuant);
    // GravaDataSet joins the transaction in progress on the connection, when there is one.
    const bool dentro = gConexaoBD && gConexaoBD->Connected() && gConexaoBD->InTransaction();
    // The transaction was tested before this call on purpose: what counts is whether the caller
    // had one open, not what the save does on the connection.
    if (!GravaDataSet(CdsMovimentoEst))
        return false;
    // Inside a stock walk the row is already in the walk's transaction: the next movement of the
    // same walk must not insert it again. Rolled back, it is gone with the walk.
    if (dentro)
        CdsMovimentoEst.MergeChangeLog();
    return true;
}

// Copies the present quantity into the day's stock, stamped with the database server's date and
// time, for the current branch alone. A product without a stock row there changes nothing and
// raises no error. CdsEstoque, if open, shows the new values after its next opening.
void TDmProdutos::Grava_EstoqueDia(int pIDProd)
{
    LibrarySql::emTransacao([&](FbTransaction &tr) {
        FbStatementLease stLease = LibrarySql::conexao().statement(tr, QStringLiteral("update estoque x set\n"
                                      "x.estoque_dia = x.quantidade,\n"
                                      "x.data_estoque = current_date,\n"
                                      "x.hora_estoque = current_time\n"
                                      "where x.idproduto = :pIDProd\n"
                                      "and x.idempresa = :pIDEmpresa"));
        FbStatement &st = *stLease;
        st.setParam(QStringLiteral("pIDProd"), pIDProd);
        st.setParam(QStringLiteral("pIDEmpresa"), gIDEmpresa);
        st.Execute(tr);
    });
}

// --- the registration form's stock commands ----------------------------------------------------

bool TDmProdutos::produtoGravado() const
{
    // A row still being inserted already carries an id from OnNewRecord, but no product is stored
    // under it yet, so stock must not be created for it. A row in edit does count.
    return CdsProdutos.Active() && !CdsProdutos.IsEmpty() && CdsProdutos.State() != dsInsert;
}

// The 0 returned for no saved product is a case of its own in geraDadosEstoque, where it stands
// for the whole catalogue.
int TDmProdutos::produtoAtual() const
{
    return produtoGravado() ? CdsProdutos.FieldByName(QStringLiteral("ID")).AsInteger() : 0;
}

// An idProduto of 0 covers all products, as geraDadosEstoque uses it. Just the duplicate key is
// retried, and once: any other error, or a failure of the second pass, reaches the caller, which
// shows it.
void TDmProdutos::criaEstoqueFaltante(int idProduto)
{
    try {
        GeraEstoqueInicial(idProduto, gIDEmpresa, 0);
    } catch (const EDatabaseError &e) {
        if (e.SqlCode() != kChaveDuplicada)
            throw;
        // Another counter created one of the rows meanwhile: a second pass sees it and skips it.
        GeraEstoqueInicial(idProduto, gIDEmpresa, 0);
    }
}

void TDmProdutos::reabreProduto(int idProduto)
{
    // The form may hold typed changes of the product: reopening would throw them away.
    if (CdsProdutos.State() == dsBrowse || !CdsProdutos.Active())
        Dados_Produto(idProduto);
    // The stock is reopened even when the product was not, because the commands have just changed
    // it.
    Dados_Estoque(idProduto, gIDEmpresa);
}

// Sets the current product's stock in this branch to a counted quantity. It writes no movement
// row, so the history in MOVIMENTO_EST does not show the correction.
void TDmProdutos::acertaEstoqueManual()
{
    if (!produtoGravado()) {
        ShowWarning(QStringLiteral("É necessário selecionar um produto para atualizar os dados!"));
        return;
    }
    const int id = produtoAtual();
    QString texto = QStringLiteral("0");
    if (!InputQuery(QStringLiteral("Acerto Manual de Estoque"), QStringLiteral("Estoque Atual"), texto))
        return;
    double quantidade = 0;
    // A text can convert and still give infinity or not-a-number, and neither may reach the stock.
    // Zero is a valid count and passes the next test too.
    if (!TryStrToFloat(texto, quantidade) || !std::isfinite(quantidade)) {
        ShowWarning(QStringLiteral("Erro ao executar comando!!!"));
        return;
    }
    if (quantidade < 0) {
        ShowWarning(QStringLiteral("O estoque informado não pode ser negativo!"));
        return;
    }
    try {
        // The row must exist before it can be edited. The creation goes past CdsEstoque, so the
        // dataset is opened a second time to see the new row.
        if (!Dados_Estoque(id, gIDEmpresa)) {
            criaEstoqueFaltante(id);
            if (!Dados_Estoque(id, gIDEmpresa)) {
                ShowWarning(QStringLiteral("Não foi possível criar o estoque do produto nesta filial!"));
                return;
            }
        }
    } catch (const Exception &e) {
        ShowMessage(TextoOperador(e));
        return;
    }
    // The count the operator typed replaces the quantity: a count, not a movement.
    CdsEstoque.Edit();
    CdsEstoque.FieldByName(QStringLiteral("QUANTIDADE")).setAsFloat(quantidade);
    if (!GravaDataSet(CdsEstoque)) {
        // Already reported; the form goes back to what the database holds.
        if (CdsEstoque.State() == dsEdit)
            CdsEstoque.Cancel();
        // Cancel drops an edit that is still open, and CancelUpdates drops a change already posted
        // to the dataset but not stored. Without it the refused quantity would go out with the
        // next save.
        CdsEstoque.CancelUpdates();
        return;
    }
    reabreProduto(id);
}

// Creates missing stock rows for the current product or, with no saved product current, for the
// whole catalogue after a question. It does not touch a stock row that is already there.
void TDmProdutos::geraDadosEstoque()
{
    const int id = produtoAtual();
    if (id > 0 && Dados_Estoque(id, gIDEmpresa)) {
        ShowInformation(QStringLiteral("Já existe a informação de estoque do produto nesta filial!!"));
        return;
    }
    // The question asks whether to stop, so Yes leaves without doing anything and No goes on to
    // generate the stock of all products.
    if (id == 0
        && AskYesNo(QStringLiteral("Será Gerado Informação de estoque para todos os produtos. Interromper?"),
                    QStringLiteral("Confirmação")))
        return;
    try {
        criaEstoqueFaltante(id);
    } catch (const Exception &e) {
        ShowMessage(TextoOperador(e));
        return;
    }
    reabreProduto(id);
}
