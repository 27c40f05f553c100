// The sale's order: its datasets and before-post rules, opening a document on it, inserting
// items, moving the stock of its items and writing the receivables of its payments.
#include "data/DmNorvik.h"

#include "data/DmClientes.h"
#include "data/DmProdutos.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/Repeticao.h"
#include "data/LibraryText.h"
#include "data/EstoquePedido.h"
#include "platform/Decimal.h"
#include "data/PedidoECF.h"
#include "data/ConferenciaItensECF.h"
#include "platform/Dialogs.h"
#include "platform/FormatBR.h"

#include <QElapsedTimer>
#include <QThread>
#include <cmath>

namespace {

const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

// The twelve tax columns, in RetornaValoresTributarios' order.
const char *const kTributos[12] = {"BASE_ICMS", "VALOR_ICMS", "BASE_ICMS_ST", "VALOR_ICMS_ST",
                                   "BASE_PIS",  "VALOR_PIS",  "BASE_COFINS",  "VALOR_COFINS",
                                   "BASE_IPI",  "VALOR_IPI",  "BASE_ISS",     "VALOR_ISS"};

// The number of money decimals comes from the register's hook, and is 2 when no hook is installed.
int decimais() { return gPedidoECF.Decimais ? gPedidoECF.Decimais() : 2; }

Field &campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)); }
QString txt(const DataSet &ds, const char *nome) { return campo(ds, nome).AsString(); }
double num(const DataSet &ds, const char *nome) { return campo(ds, nome).AsFloat(); }
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0 : f.AsInteger();
}
void define(DataSet &ds, const char *nome, const QVariant &v) { campo(ds, nome).setValue(v); }

// A configuration value of the current company (0 without a configuration row).
int config(const DataSet &cfg, const char *nome)
{
    if (!cfg.Active() || cfg.IsEmpty())
        return 0;
    // A column the configuration table does not have is treated like a null one and gives 0, so
    // callers need no check of their own.
    const Field *f = cfg.FindField(QLatin1String(nome));
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// Prices compared with four decimals.
qint64 quatroCasas(double v) { return qint64(std::llround(v * 10000.0)); }

// Two counters typing the same order number one after the other: the company row, locked in
// the transaction that writes the number until it ends, makes the second test see the first
// number once it is committed.
void bloqueiaNumerosPedido()
{
    FbTransaction *tr = LibrarySql::conexao().currentTransaction();
    // Without a transaction that can write there is no number to protect, so no lock is taken and
    // the caller's test simply runs.
    if (!tr || tr->ReadOnly())
        return;
    for (int tentativa = 1;; ++tentativa) {
        try {
            FbStatementLease stLease = LibrarySql::conexao().statement(*tr, QStringLiteral("select e.id from empresa e where e.id = :pID with lock"));
            FbStatement &st = *stLease;
            st.setParam(QStringLiteral("pID"), gIDEmpresa);
            st.Execute(*tr);
            // Firebird takes the lock as the row is fetched, so the cursor has to be read even
            // though its value is not used.
            while (st.Fetch()) {
            }
            return;
        } catch (const EDatabaseError &e) {
            // The other counter's order committed: its number is there now, lock again, while a
            // whole wait of this transaction still fits in the recording's bound.
            const int espera = tr->EsperaBloqueio();
            const QDeadlineTimer &prazo = LibrarySql::conexao().PrazoEspera;
            // The wait is in seconds and the remaining time in milliseconds: a 10 second lock wait
            // is tried again only while at least 10000 ms are left. A wait of 0 or an unlimited
            // deadline always fits.
            const bool cabe = espera == 0 || prazo.isForever() || prazo.remainingTime() >= qint64(espera) * 1000;
            // Only a conflict is worth another try. Any other database error, an exhausted wait,
            // the fifth attempt or too little time left goes up to the caller unchanged.
            if (!e.Conflito() || e.EsperaEsgotada() || tentativa >= 5 || !cabe)
                throw;
        }
    }
}

[[noreturn]] void recusa(const QString &texto)
{
    // The operator is told here, and EAbort then stops the post. Handlers such as the one in
    // InsereItemCupom stay silent on EAbort because of this, so a refusal is shown once.
    ShowWarning(texto);
    throw EAbort();
}

bool editando(const DataSet &ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }

// A select on the shared connection, in the transaction in progress or a read-only one.
void consulta(const QString &sql, const std::vector<std::pair<QString, QVariant>> &params,
              const std::function<void(FbStatement &)> &linha)
{
    // The callback runs once per fetched row and not at all when nothing matches, so callers set
    // their result to the "not found" value beforehand.
    LibrarySql::emTransacao(
        [&](FbTransaction &tr) {
            FbStatementLease stLease = LibrarySql::conexao().statement(tr, sql);
            FbStatement &st = *stLease;
            for (const auto &[nome, valor] : params)
                st.setParam(nome, valor);
            st.Execute(tr);
            while (st.Fetch())
                linha(st);
        },
        true);
}

// An item's share of the order's kept totals: nothing while cancelled.
TDmNorvik::TotaisPedido parcelaItem(const std::vector<QVariant> &valores, bool cancelado)
{
    // The values must come in the order valoresItem builds: the twelve taxes at 0 to 11 and
    // VALOR_TOTAL at 12. A cancelled item returns all zeros, which is what turns a cancellation
    // into a subtraction when the old share is taken from the new one.
    TDmNorvik::TotaisPedido p;
    if (cancelado)
        return p;
    for (int i = 0; i < 12; ++i)
        p.v[i] = valores[size_t(i)].toDouble();
    p.totalItens = TruncaValor(decimais(), valores[12].toDouble());
    return p;
}

std::vector<QVariant> valoresItem(const DataSet &ds, bool antigos)
{
    std::vector<QVariant> v;
    // With antigos set, the values are those the row had before the edit in progress; otherwise
    // they are the ones about to be posted.
    for (const char *c : kTributos)
        v.push_back(antigos ? campo(ds, c).OldValue() : campo(ds, c).Value());
    v.push_back(antigos ? campo(ds, "VALOR_TOTAL").OldValue() : campo(ds, "VALOR_TOTAL").Value());
    return v;
}

} // namespace

// --- datasets, openers and rules -------------------------------------------------------------

void TDmNorvik::criaPedidos()
{
    CdsPedidoClass.Name = QStringLiteral("CdsPedidoClass");
    CdsRecargas.Name = QStringLiteral("CdsRecargas");
    CdsRecargas.OnGetTableName = [] { return QStringLiteral("RECARGAS"); };

    // These defaults run on every Append of an order. The closed-month test comes before the id is
    // generated, so a refused order uses up no id.
    CdsPedidos.OnNewRecord = [this](DataSet &ds) {
        // 1.
        if (VerificaMesFechado(DataAtual()))
            recusa(QStringLiteral("Não é permitido movimentação de pedidos para o mes fechado!!!"));
        // 2., 3.
        const int id = GeraIDTabela(QStringLiteral("PEDIDO"));
        define(ds, "ID", id);
        // With typed numbering InformaNumped writes PEDIDO_NUM into this same record, which is
        // already in insert state. Otherwise the number is the id padded to ten digits: 123 gives
        // 0000000123.
        if (gNumPedSeq == S) {
            // No number, no order: the prompt cancelled opens nothing.
            if (!InformaNumped())
                throw EAbort();
        } else
            define(ds, "PEDIDO_NUM", PreencheZerosEsquerda(QString::number(id), 10));
        // 4.
        define(ds, "DATA_PEDIDO", QDateTime(DataAtual(), QTime(0, 0)));
        define(ds, "HORA_PEDIDO", QDateTime(DataAtual(), HoraAtual()));
        define(ds, "IDEMPRESA", gIDEmpresa);
        // 5.
        for (const char *c : {"VALOR", "VALOR_REAL", "DESCONTO", "ACRESCIMO", "OUTRAS_DESPESAS", "VALOR_TOTAL",
                              "MARGEM_VENDA"})
            define(ds, c, 0.0);
        // 6.
        define(ds, "TIPODOC", config(CdsConfig, "TIPODOC_PADRAO"));
        define(ds, "IDCLIENTE", config(CdsConfig, "CLIENTE_PADRAO"));
        define(ds, "ID_VENDEDOR", config(CdsConfig, "VENDEDOR_PADRAO"));
        // The default classification depends on the document mode: mode 0 and the other modes read
        // different configuration columns.
        define(ds, "ID_CLASSIFICACAO",
               config(CdsConfig, gModoDocumento == 0 ? "CLASSIFICA_PADRAO" : "CLASSIFICA_NFCE"));
        define(ds, "ID_FORMAPAG", config(CdsConfig, "FORMAPAG_PADRAO"));
        // 7.
        for (const char *c : {"CONFIRMADA", "ENTREGUE", "CANCELADO", "DAV", "ABASTECIMENTO", "DEVOLUCAO", "NOTAMANUAL"})
            define(ds, c, N);
        for (const char *c : {"DAV_IMPRESSO", "ID_MESA", "CER", "STATUS_ABASTEC", "COO", "CCF", "GNF"})
            define(ds, c, 0);
        define(ds, "VALOR_CARGA_TRIB", 0.0);
        // 8.
        sNumItem = 0;
        // A new order starts with no doubt about the printer's items and with item numbering back
        // at zero. Its kept totals are zero but already carry its id, so the first post reads them
        // from memory instead of summing an order that has no items yet.
        sItensECFEmDuvida = false;
        sValorItemECFEmDuvida = 0;
        sEnviosItemECFEmDuvida = 0;
        m_totais = TotaisPedido();
        m_totais.idPedido = id;
        m_deltaItens = TotaisPedido();
    };

    CdsPedidos.BeforePost = [this](DataSet &ds) {
        // While xAtMD5 is set the post only renews the row's MD5: none of the rules, numbers or
        // flags below may change a row that is merely being stamped again.
        if (!xAtMD5) {
            // 1.
            if (num(ds, "DESCONTO") < 0 || num(ds, "ACRESCIMO") < 0 || num(ds, "VALOR") < 0)
                recusa(QStringLiteral("Não é permitido valores negativos!!!"));
            // 2., 3.
            if (!CdsPedidoClass.Active())
                Dados_PedidoClassificacao(1, 0, false);
            // Locate searches the classifications loaded at the moment and leaves the cursor on
            // the one found, and the fields read below depend on that position. A list opened
            // earlier by another method is used as it is.
            const bool achou = !CdsPedidoClass.IsEmpty()
                               && CdsPedidoClass.Locate(QStringLiteral("ID"), inteiro(ds, "ID_CLASSIFICACAO"));
            // Without a match, TIPO_PEDIDO keeps its earlier value, while the type-dependent steps
            // below work with 0.
            int tipo = 0;   // not found: a plain sale
            if (achou) {
                define(ds, "NATOP", txt(CdsPedidoClass, "NATOP"));
                define(ds, "MODELO", txt(CdsPedidoClass, "MODELO"));
                tipo = inteiro(CdsPedidoClass, "TIPO");
                define(ds, "TIPO_PEDIDO", tipo);
                // 4.
                const QString devolucao = txt(CdsPedidoClass, "DEVOLUCAO");
                // An empty DEVOLUCAO in the classification leaves the order's own value alone, so
                // the N set on a new record survives.
                if (!devolucao.isEmpty())
                    define(ds, "DEVOLUCAO", devolucao);
            } else {
                define(ds, "NATOP", QStringLiteral("VENDA DE MERCADORIAS"));
            }
            // 5., 6.
            if (tipo == 3 && inteiro(ds, "IDCLIENTE") == config(CdsConfig, "CLIENTE_PADRAO"))
                recusa(QStringLiteral("Não é permitido DAV com cliente padrão!!!"));
            // The null test is separate because inteiro turns null into 0, and 0 by itself passes
            // this rule.
            if (campo(ds, "IDCLIENTE").IsNull() || inteiro(ds, "IDCLIENTE") < 0)
                recusa(QStringLiteral("É necessário informar o cliente!!!"));
            // A typed number is tested again in the transaction that writes it.
            const QString numero = txt(ds, "PEDIDO_NUM");
            // The check is limited to typed numbers that are new or changed, so posting an order
            // again with the same number takes no lock.
            if (gNumPedSeq == S && !numero.isEmpty()
                && (ds.State() == dsInsert || campo(ds, "PEDIDO_NUM").OldValue().toString() != numero)) {
                // The lock has to come before the select: with the order reversed, two counters
                // could both find the number free and both write it.
                bloqueiaNumerosPedido();
                bool outro = false;
                // The order's own id is excluded, otherwise editing a saved order would find
                // itself. The cast gives the parameter a width of its own, so a long typed number
                // compares as different instead of failing on the column's size.
                consulta(QStringLiteral("select pedido.id from pedido where pedido.pedido_num = cast(:pNumPed as "
                                        "varchar(100)) and pedido.id <> :pID"),
                         {{QStringLiteral("pNumPed"), numero}, {QStringLiteral("pID"), inteiro(ds, "ID")}},
                         [&](FbStatement &) { outro = true; });
                if (outro)
                    recusa(QStringLiteral("Pedido já cadastrado no aplicativo. verifique!!!"));
            }
            // 7.
            double t[12];
            // The header's tax columns are copied from the kept item totals at every post, so a
            // value typed into them by hand does not last.
            if (RetornaValoresTributarios(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11],
                                          inteiro(ds, "ID")))
                for (int i = 0; i < 12; ++i)
                    define(ds, kTributos[i], t[i]);
            // A DAV or pre-sale taken into a sale keeps its numbers: DAV_IMPRESSO marks it where no
            // printer coupon (COO) does.
            const bool aberto = txt(ds, "CONFIRMADA") == N && inteiro(ds, "COO") == 0 && inteiro(ds, "DAV_IMPRESSO") == 0;
            // 8.
            if (tipo != 2) {
                // Changing an open order away from type 2 removes its pre-sale number. Going back
                // to type 2 takes a new one from the generator, since the old number is gone.
                if (!txt(ds, "NUMPV").isEmpty() && aberto)
                    define(ds, "NUMPV", QString());
            } else if (txt(ds, "NUMPV").isEmpty() && aberto) {
                define(ds, "NUMPV", PreencheZerosEsquerda(QString::number(GeraIDTabela(QStringLiteral("NUMPV"))), 10));
            }
            // 9.
            if (tipo != 3 && tipo != 4) {
                // The same rule for a DAV, with types 3 and 4. An open order moved from type 3 to
                // type 0 gets DAV = N and an empty NUMDAV, and moved back it gets S and a newly
                // generated number.
                if (txt(ds, "DAV") == S && aberto) {
                    define(ds, "DAV", N);
                    define(ds, "NUMDAV", QString());
                }
            } else if (txt(ds, "DAV") == N && aberto) {
                define(ds, "DAV", S);
                define(ds, "NUMDAV", PreencheZerosEsquerda(QString::number(GeraIDTabela(QStringLiteral("NUMDAV"))), 10));
            }
            // 10.
            define(ds, "SINCRONIZADO", N);
        }
        // 11.
        define(ds, "MD5REGISTRO", GeraMD5Registro(ds));
    };

    CdsPedidoItens.OnNewRecord = [this](DataSet &ds) {
        // The counter rises before the item is known to be good, so a caller whose item is refused
        // has to put it back, as InsereItemCupom does. Numbers follow sNumItem and not the row
        // count, because the printer's numbering may have moved it ahead.
        ++sNumItem;
        define(ds, "ID", GeraIDTabela(QStringLiteral("PEDIDO_ITENS")));
        define(ds, "IDPEDIDO", CdsPedidos.Active() && !CdsPedidos.IsEmpty() ? inteiro(CdsPedidos, "ID") : 0);
        for (const char *c : {"VALOR", "VALOR_REAL", "DESCONTO", "ACRESCIMO", "VALOR_TOTAL", "VALOR_REENBOLSO",
                              "VALOR_SUBSIDIO"})
            define(ds, c, 0.0);
        define(ds, "CANCELADO", N);
        define(ds, "NUM_ITEM", sNumItem);
    };

    CdsPedidoItens.BeforePost = [this](DataSet &ds) {
        // The flag is read once and used twice: to skip the sale rules when an existing item is
        // being cancelled, and to count the item as zero in the totals further down.
        const bool cancelado = txt(ds, "CANCELADO") == S;
        // Marking an item cancelled runs no sale rule: only the stamp.
        if (!xAtMD5 && !(cancelado && ds.State() == dsEdit)) {
            const int idProduto = inteiro(ds, "IDPRODUTO");
            const double quant = num(ds, "QUANTIDADE");
            // 1.
            if (num(ds, "DESCONTO") < 0 || num(ds, "ACRESCIMO") < 0 || num(ds, "VALOR") <= 0 || quant <= 0)
                recusa(QStringLiteral("Não é permitido valores negativos!!!"));
            // A dispense's litres left the tank's stock when the pump reported them; what was
            // dispensed is sold whatever the stock says (a shortfall is recorded as a tank loss).
            const int idAbastecimento = inteiro(ds, "ID_ABASTECIMENTO");
            // 2. The product's uncancelled quantities in the order, this item included, against the
            // company's stock row. Read, not locked: the item writes no stock (the closing moves it),
            // and a lock would version the row at every item and wait on another counter's closing.
            if (gEstoqueNegativo == N && idAbastecimento <= 0) {
                // The sum leaves out this item's saved quantity, because the quantity being posted
                // is added separately and an edit would otherwise count it twice. RDB$DATABASE is
                // Firebird's one-row table, used here to bring both figures back in one query.
                double outros = 0, estoque = 0;
                consulta(QStringLiteral("select (select sum(i.quantidade) from pedido_itens i where i.idpedido = :pIDPedido "
                                        "and i.idproduto = :pIDProd and i.cancelado = 'N' and i.id <> :pID), "
                                        "(select first 1 e.quantidade from estoque e where e.idproduto = :pIDProd "
                                        "and e.idempresa = :pIDEmpresa) from rdb$database"),
                         {{QStringLiteral("pIDPedido"), inteiro(ds, "IDPEDIDO")},
                          {QStringLiteral("pIDProd"), idProduto},
                          {QStringLiteral("pID"), inteiro(ds, "ID")},
                          {QStringLiteral("pIDEmpresa"), gIDEmpresa}},
                         [&](FbStatement &st) {
                             outros = LibrarySql::paraDouble(st.value(0));
                             estoque = LibrarySql::paraDouble(st.value(1));
                         });
                // With 5 in stock and 3 on other lines, a quantity of 2 passes and 2.5 is refused.
                // The small tolerance covers binary sums: 0.1 + 0.2 comes out slightly above 0.3
                // and must not be refused against a stock of exactly 0.3.
                if (estoque + 1e-9 < outros + quant)
                    recusa(QStringLiteral("O produto não pode fica com estoque negativo. Verifique!!!"));
            }
            // 3.
            if (idProduto == 0)
                recusa(QStringLiteral("É necessário selecionar o produto!!!"));
            // 4.
            const bool estadual = CdsPedidos.Active() && !CdsPedidos.IsEmpty() && inteiro(CdsPedidos, "TIPO_PEDIDO") == 0
                                  && txt(CdsPedidos, "MODELO").trimmed() == QLatin1String("55");
            // For these orders the rate row of the delivery state must exist, and this call also
            // loads it into CdsProduto_Aliquota, from which step 9 reads. Without a row the item
            // is refused here, before any tax is worked out.
            if (estadual && !DmProdutos->Dados_Produto_Aliquota(idProduto, txt(CdsPedidos, "UF_END_ENTREGA")))
                recusa(QStringLiteral("É necessário cadastrar a aliquota do produto para o estado do cliente!!!"));
            // 5. A new item is saved from the product row the sale screen loaded (its price,
            // code and description came from it): the same row serves the rules.
            DataSet &p = DmProdutos->CdsProdutos;
            // The loaded product row is reused only while InsereItemCupom is saving, which is when
            // m_idProdutoDoItem is set, and only if the row is really that product and is not
            // being edited. In every other case the product is read again, and CdsProdutos moves
            // to it.
            const bool carregado = m_idProdutoDoItem == idProduto && ds.State() == dsInsert && p.Active()
                                   && !p.IsEmpty() && p.State() == dsBrowse && inteiro(p, "ID") == idProduto;
            if (!carregado)
                DmProdutos->Dados_Produto(idProduto);
            // Step 1 has already refused a price of zero or less, so the margin below can divide
            // by valor. A price of 10 with a cost of 8 gives (10 - 8) / 10 * 100 = 20. When the
            // price equals VALOR_REAL the product's registered margin is used instead.
            const double valor = num(ds, "VALOR");
            const double compra = num(p, "PRECO_COMPRA");
            // 6.
            if (gPermitirValorNegativo == N && quatroCasas(valor) < quatroCasas(compra))
                recusa(QStringLiteral("O Preco de Venda não pode ser menor que preço de compra!!!"));
            // 7.
            if (quatroCasas(num(ds, "VALOR_REAL")) != quatroCasas(valor))
                define(ds, "MARGEM", TruncaValor(2, (valor - compra) / valor * 100));
            else
                define(ds, "MARGEM", TruncaValor(2, num(p, "MARGEM_LUCRO")));
            // 8. A dispense is charged what the pump showed: its total, not price x litres again.
            double bruto = valor * quant;
            // The pump's total replaces price times quantity only when it is above zero, so a
            // dispense row without a total still yields a priced item. Discount and surcharge are
            // applied afterwards in both cases.
            if (idAbastecimento > 0) {
                consulta(QStringLiteral("select a.valor_total from abastecimentos a where a.id = :pID"),
                         {{QStringLiteral("pID"), idAbastecimento}}, [&](FbStatement &st) {
                             const double bomba = LibrarySql::paraDouble(st.value(0));
                             if (bomba > 0)
                                 bruto = bomba;
                         });
            }
            // The item total is cut to the register's decimals, as the screen and the order's
            // sums show it; the documents carry the same rule, so every copy holds one total.
            double base = TruncaValor(decimais(), bruto - num(ds, "DESCONTO") + num(ds, "ACRESCIMO"));
            // VALOR_TOTAL is written here, before any base reduction: base is reused below as the
            // tax base, and what the customer pays must not shrink with it. For example 3 x 1.999
            // = 5.997 is stored as 5.99 with 2 decimals.
            define(ds, "VALOR_TOTAL", base);
            // 9.
            auto vazio = [&](const char *c) { return txt(ds, c).trimmed().isEmpty(); };
            // CST, CSOSN and CFOP are filled only when blank, so codes already on the item are
            // kept. The reduction, the rate and the code that selects the ICMS case come from the
            // state row or the product at every post.
            double aliquota = 0;
            QString codigo;
            if (estadual) {
                DataSet &a = DmProdutos->CdsProduto_Aliquota;
                if (vazio("CST")) define(ds, "CST", txt(a, "CST"));
                if (vazio("CSOSN")) define(ds, "CSOSN", txt(a, "CSOSN"));
                if (vazio("CFOP")) define(ds, "CFOP", txt(a, "CFOP"));
                define(ds, "REDUCAO_BASE", num(a, "REDUCAO_BASE"));
                aliquota = num(a, "ALIQUOTA");
                codigo = txt(a, "CST");
            } else {
                if (vazio("CST")) define(ds, "CST", txt(p, "CST_INTERNO"));
                if (vazio("CSOSN")) define(ds, "CSOSN", txt(p, "CSOSN_INTERNO"));
                if (vazio("CFOP")) define(ds, "CFOP", txt(p, "CFOP_INTERNO"));
                define(ds, "REDUCAO_BASE", num(p, "REDUCAO_BASE"));
                aliquota = num(p, "ALIQUOTA_ICMS");
                codigo = txt(p, "CST_INTERNO");
            }
            const double mva = num(p, "MVA");
            define(ds, "MVA", mva);
            const double reducao = num(ds, "REDUCAO_BASE");
            // A reduction of 30 turns a base of 100.00 into 70.00. PIS, COFINS, IPI and ICMS are
            // all worked out on the reduced value.
            if (reducao > 0)
                base = TruncaValor(2, (100 - reducao) / 100 * base);
            define(ds, "CST_PIS", txt(p, "CST_PIS"));
            define(ds, "BASE_PIS", base);
            define(ds, "ALIQ_PIS", num(p, "ALIQUOTA_PIS"));
            define(ds, "VALOR_PIS", TruncaValor(2, base * num(p, "ALIQUOTA_PIS") / 100));
            define(ds, "CST_COFINS", txt(p, "CST_COFINS"));
            define(ds, "BASE_COFINS", base);
            define(ds, "ALIQ_COFINS", num(p, "ALIQUOTA_COFINS"));
            define(ds, "VALOR_COFINS", TruncaValor(2, base * num(p, "ALIQUOTA_COFINS") / 100));
            define(ds, "BASE_IPI", base);
            define(ds, "ALIQ_IPI", num(p, "ALIQUOTA_IPI"));
            define(ds, "VALOR_IPI", TruncaValor(2, base * num(p, "ALIQUOTA_IPI") / 100));
            // The ICMS fields are cleared before the case is chosen, because an edited item may
            // still hold amounts from an earlier tax situation that no branch below would
            // overwrite.
            for (const char *c : {"BASE_ICMS", "ALIQ_ICMS", "VALOR_ICMS", "BASE_ICMS_ST", "ALIQ_ICMS_ST", "VALOR_ICMS_ST"})
                define(ds, c, 0.0);
            // The first character of the code is the origin of the goods and the next two are the
            // tax situation: 060 gives 60. A code of only two characters leaves a single one here,
            // matches no case and keeps the zeros.
            const QString sit = codigo.mid(1, 2);
            if (sit == QLatin1String("00") || sit == QLatin1String("10") || sit == QLatin1String("20")) {
                define(ds, "BASE_ICMS", base);
                define(ds, "ALIQ_ICMS", aliquota);
                define(ds, "VALOR_ICMS", TruncaValor(2, base * aliquota / 100));
            }
            // Code 10 passes through both blocks and gets its own ICMS as well as the substitution
            // fields, while 60 and 70 get only the latter. The substitution base is the base
            // raised by the MVA: 100.00 with an MVA of 40 gives 140.00.
            if (sit == QLatin1String("10") || sit == QLatin1String("60") || sit == QLatin1String("70")) {
                const double baseST = base + base * mva / 100;
                define(ds, "BASE_ICMS_ST", baseST);
                define(ds, "ALIQ_ICMS_ST", aliquota);
                define(ds, "VALOR_ICMS_ST", TruncaValor(2, aliquota * baseST / 100));
            }
            // 10.
            if (gAtualizarPreco == S && std::llabs(quatroCasas(valor) - quatroCasas(num(p, "PRECO_VENDA"))) > 100)
                AtualizaPrecoProduto(idProduto, 1, Currency::fromDouble(valor));
            // 11.
            if (CdsPedidos.Active() && !CdsPedidos.IsEmpty()) {
                // The item repeats the coupon numbers and the printer's serial of its order, so
                // the header must have them before the item is posted.
                for (const char *c : {"COO", "CCF", "GNF"})
                    define(ds, c, inteiro(CdsPedidos, c));
                define(ds, "NUMSERIEECF", txt(CdsPedidos, "NUMSERIEECF"));
            }
        }
        // The order's kept totals change by what this post changes.
        if (!xAtMD5) {
            // Only the change is kept: raising an item from 10.00 to 12.00 adds 2.00, and
            // cancelling a 10.00 item adds -10.00. An inserted item has no earlier share and
            // counts in full. Posts made only for the stamp are left out because they change no
            // amount.
            const TotaisPedido novo = parcelaItem(valoresItem(ds, false), cancelado);
            TotaisPedido antigo;
            if (ds.State() == dsEdit)
                antigo = parcelaItem(valoresItem(ds, true), campo(ds, "CANCELADO").OldValue().toString() == S);
            for (int i = 0; i < 12; ++i)
                m_deltaItens.v[i] += novo.v[i] - antigo.v[i];
            m_deltaItens.totalItens += novo.totalItens - antigo.totalItens;
            // The difference waits in m_deltaItens until the rows are applied, and the id tells
            // AfterApplyUpdates which order it belongs to.
            m_deltaItens.idPedido = inteiro(ds, "IDPEDIDO");
        }
        // 12.
        define(ds, "MD5REGISTRO", GeraMD5Registro(ds));
    };
    CdsPedidoItens.AfterApplyUpdates = [this](DataSet &) {
        // The waiting difference enters the kept totals only after the rows were applied, so a
        // post that is cancelled does not disturb them. If the totals held belong to another
        // order, their id is set to -1, which makes the next reader sum from the database.
        if (m_deltaItens.idPedido == m_totais.idPedido) {
            for (int i = 0; i < 12; ++i)
                m_totais.v[i] += m_deltaItens.v[i];
            m_totais.totalItens += m_deltaItens.totalItens;
        } else {
            m_totais.idPedido = -1;   // summed again when next asked
        }
        m_deltaItens = TotaisPedido();
    };

    CdsPedidoFP.OnNewRecord = [this](DataSet &ds) {
        define(ds, "ID", GeraIDTabela(QStringLiteral("PEDIDO_FORMAPAG")));
        // A payment without an open order gets IDPEDIDO 0. CONFIRMADO and VINCULAR start as N.
        define(ds, "IDPEDIDO", CdsPedidos.Active() && !CdsPedidos.IsEmpty() ? inteiro(CdsPedidos, "ID") : 0);
        for (const char *c : {"VALOR", "TROCO", "DESCONTO"})
            define(ds, c, 0.0);
        define(ds, "CONFIRMADO", N);
        define(ds, "VINCULAR", N);
    };
    CdsPedidoFP.BeforePost = [this](DataSet &ds) {
        // As with the items, the coupon numbers are copied from the order at each post, and the
        // stamp is taken after them so that it covers the values just written.
        if (CdsPedidos.Active() && !CdsPedidos.IsEmpty()) {
            for (const char *c : {"COO", "CCF", "GNF"})
                define(ds, c, inteiro(CdsPedidos, c));
            define(ds, "NUMSERIEECF", txt(CdsPedidos, "NUMSERIEECF"));
        }
        define(ds, "MD5REGISTRO", GeraMD5Registro(ds));
    };
}

bool TDmNorvik::Dados_Pedido(int fID, int pCOO)
{
    // With pCOO equal to 1 the first argument is a coupon number, and with any other value it is
    // the order's id. The totals are therefore summed for the id of the row that was found, not
    // for fID.
    reabre(CdsPedidos,
           {QStringLiteral("select * from pedido"),
            pCOO == 1 ? QStringLiteral("where pedido.coo = :pID") : QStringLiteral("where pedido.id = :pID")},
           {{QStringLiteral("pID"), fID}});
    if (!CdsPedidos.IsEmpty())
        RecalculaTotaisPedido(inteiro(CdsPedidos, "ID"));
    return !CdsPedidos.IsEmpty();
}

bool TDmNorvik::Dados_PedidoECF(int pCOO, const QString &pSerieECF)
{
    // A coupon number can occur on more than one printer, so the serial number is part of the
    // search, trimmed on both sides. The newest order comes first and is the one whose totals are
    // loaded. The coalesce keeps orders without a model from being dropped by the <> test.
    reabre(CdsPedidos,
           {QStringLiteral("select * from pedido"), QStringLiteral("where pedido.coo = :pCOO"),
            QStringLiteral("and trim(pedido.numserieecf) = cast(:pSerie as varchar(100))"),
            QStringLiteral("and coalesce(pedido.modelo, '') <> '65'"), QStringLiteral("order by pedido.id desc")},
           {{QStringLiteral("pCOO"), pCOO}, {QStringLiteral("pSerie"), pSerieECF.trimmed()}});
    if (!CdsPedidos.IsEmpty())
        RecalculaTotaisPedido(inteiro(CdsPedidos, "ID"));
    return !CdsPedidos.IsEmpty();
}

bool TDmNorvik::RelePedido(int fID)
{
    // The header is read again without summing the items when the kept totals already belong to
    // this order, which spares two queries. Otherwise the full opener does both.
    if (m_totais.idPedido != fID)
        return Dados_Pedido(fID, 0);
    reabre(CdsPedidos, {QStringLiteral("select * from pedido"), QStringLiteral("where pedido.id = :pID")},
           {{QStringLiteral("pID"), fID}});
    return !CdsPedidos.IsEmpty();
}

namespace {

// The period conditions of the fiscal records, every value bound.
void periodo(QStringList &sql, std::vector<std::pair<QString, QVariant>> &params, const QDateTime &pDatai,
             const QDateTime &pDataf, const QString &pCaixa, int pTipo, bool ApenasConfirmados)
{
    sql << QStringLiteral("and pedido.data_entrega >= :pDatai") << QStringLiteral("and pedido.data_entrega <= :pDataf");
    params.emplace_back(QStringLiteral("pDatai"), QDateTime(pDatai.date(), QTime(0, 0)));
    params.emplace_back(QStringLiteral("pDataf"), QDateTime(pDataf.date(), QTime(0, 0)));
    // The confirmed filter takes effect only for type 0, together with the conditions that limit
    // the list to printer coupons. For other types ApenasConfirmados has no influence.
    if (pTipo == 0) {
        if (ApenasConfirmados)
            sql << QStringLiteral("and pedido.confirmada = 'S'");
        sql << QStringLiteral("and pedido.coo > 0") << QStringLiteral("and pedido.modelo <> '65'");
    }
    if (!pCaixa.isEmpty()) {
        sql << QStringLiteral("and pedido.caixa = cast(:pCaixa as varchar(100))");
        params.emplace_back(QStringLiteral("pCaixa"), pCaixa);
    }
    // The ordering must stay the last entry of the list, because the item version of
    // Dados_PedidoItens replaces exactly that entry with its own.
    sql << QStringLiteral("order by pedido.pedido_num");
}

} // namespace

bool TDmNorvik::Dados_Pedido(const QDateTime &pDatai, const QDateTime &pDataf, const QString &pCaixa, int pTipo,
                             bool ApenasConfirmados)
{
    // The neutral condition gives the "and" pieces added by periodo something to follow. A period
    // list does not sum any order, so the kept totals stay with the order they had before.
    QStringList sql{QStringLiteral("select * from pedido"), QStringLiteral("where 1 = 1")};
    std::vector<std::pair<QString, QVariant>> params;
    periodo(sql, params, pDatai, pDataf, pCaixa, pTipo, ApenasConfirmados);
    reabre(CdsPedidos, sql, params);
    return !CdsPedidos.IsEmpty();
}

bool TDmNorvik::Dados_PedidoItens(int fID)
{
    reabre(CdsPedidoItens,
           {QStringLiteral("select pedido_itens.*,pedido.coo,pedido.ccf"), QStringLiteral("from pedido_itens"),
            QStringLiteral("inner join pedido on pedido.id = pedido_itens.idpedido"),
            QStringLiteral("where pedido_itens.idpedido = :pID"), QStringLiteral("order by pedido_itens.num_item")},
           {{QStringLiteral("pID"), fID}});
    return !CdsPedidoItens.IsEmpty();
}

bool TDmNorvik::Dados_PedidoItens(const QDateTime &pDatai, const QDateTime &pDataf, const QString &pCaixa, int pTipo,
                                  bool ApenasConfirmados)
{
    QStringList sql{QStringLiteral("select pedido_itens.*,pedido.coo,pedido.ccf"),
                    QStringLiteral("from pedido, pedido_itens"), QStringLiteral("where pedido.id = pedido_itens.idpedido")};
    std::vector<std::pair<QString, QVariant>> params;
    periodo(sql, params, pDatai, pDataf, pCaixa, pTipo, ApenasConfirmados);
    // The entry replaced is periodo's "order by": items need the item number as a second key to
    // stay in coupon order within each order.
    sql.last() = QStringLiteral("order by pedido.pedido_num, pedido_itens.num_item");
    reabre(CdsPedidoItens, sql, params);
    return !CdsPedidoItens.IsEmpty();
}

bool TDmNorvik::Dados_PedidoFP(int fID, bool pOrdemConf)
{
    QStringList sql{QStringLiteral("select * from pedido_formapag f"), QStringLiteral("where f.idpedido = :pIDPedido")};
    // In confirmation order only linked payments of document types 1 and 2 are listed, the
    // unconfirmed ones first, since N sorts before S.
    if (pOrdemConf) {
        sql << QStringLiteral("and (f.tipo_documento = 1 or f.tipo_documento = 2)") << QStringLiteral("and f.VINCULAR = 'S'")
            << QStringLiteral("order by f.confirmado");
    } else {
        // The sort direction of the document type depends on the TEF kind in use: kinds 0 and 2
        // sort ascending and the others descending. The id breaks ties, so payments of one type
        // keep the order in which they were entered.
        const int tef = gPedidoECF.TipoTef ? gPedidoECF.TipoTef() : 0;
        sql << (tef != 0 && tef != 2 ? QStringLiteral("order by f.tipo_documento desc, f.id")
                                     : QStringLiteral("order by f.tipo_documento, f.id"));
    }
    reabre(CdsPedidoFP, sql, {{QStringLiteral("pIDPedido"), fID}});
    return !CdsPedidoFP.IsEmpty();
}

bool TDmNorvik::Dados_PedidoClassificacao(int fTipo, int fID, bool Lista)
{
    QStringList sql{QStringLiteral("select * from classificacao")};
    std::vector<std::pair<QString, QVariant>> params;
    // An id takes precedence over the type. Without an id, a type of zero or more filters, and a
    // negative one lists every classification. Lista counts only together with a type.
    if (fID != 0) {
        sql << QStringLiteral("where classificacao.id = :pID");
        params.emplace_back(QStringLiteral("pID"), fID);
    } else if (fTipo >= 0) {
        sql << QStringLiteral("where classificacao.tipo_movimento = :pTipo");
        params.emplace_back(QStringLiteral("pTipo"), fTipo);
        if (Lista)
            sql << QStringLiteral("and classificacao.exibe_lista = 'S'");
    }
    sql << QStringLiteral("order by classificacao.descricao");
    reabre(CdsPedidoClass, sql, params);
    return !CdsPedidoClass.IsEmpty();
}

bool TDmNorvik::Dados_Recargas(const QDate &pData)
{
    // The list covers one date at this register. Without the register hook the cashier parameter
    // is an empty text.
    reabre(CdsRecargas,
           {QStringLiteral("select * from recargas"), QStringLiteral("where recargas.data = :pData"),
            QStringLiteral("and recargas.caixa = cast(:pCaixa as varchar(100))")},
           {{QStringLiteral("pData"), pData}, {QStringLiteral("pCaixa"), gPedidoECF.Caixa ? gPedidoECF.Caixa() : QString()}});
    return !CdsRecargas.IsEmpty();
}

bool TDmNorvik::InformaNumped()
{
    QString numero;
    for (;;) {
        // The prompt repeats until a free number is typed or the operator gives up. Cancelling
        // returns false in both cases, but the warning appears only when the order has no number
        // yet.
        if (!InputQuery(QStringLiteral("Número do Pedido"), QStringLiteral("Informe o Numero do Pedido"), numero)) {
            if (CdsPedidos.Active() && !CdsPedidos.IsEmpty() && !txt(CdsPedidos, "PEDIDO_NUM").isEmpty())
                return false;
            ShowWarning(QStringLiteral("Será necessário informar o número do pedido para inserir dados!!!"));
            return false;
        }
        try {
            // The typed number is padded to six digits before it is tested, so 123 is checked and
            // stored as 000123. The variable numero keeps what was typed, and the prompt shows it
            // again after a duplicate.
            const QString num = PreencheZerosEsquerda(numero, 6);
            if (VerificaNumeroPedido(num)) {
                ShowWarning(QStringLiteral("Pedido já cadastrado no aplicativo. verifique!!!"));
                continue;
            }
            // When called from the new-record event the dataset is already in insert state. An
            // order that is only being browsed has to be put in edit first.
            if (!editando(CdsPedidos))
                CdsPedidos.Edit();
            // Saved with the order's first complete post, whose before-post tests it again.
            define(CdsPedidos, "PEDIDO_NUM", num);
            return true;
        } catch (const Exception &) {
            ShowError(QStringLiteral("Erro ao informar o número do pedido"));
            return false;
        }
    }
}

double TDmNorvik::CargaTributariaTotal(const DataSet &pedido)
{
    // Each part is rounded before it is added, so the total equals the sum of the parts as they
    // are shown: three parts of 0.334 give 0.33 x 3 = 0.99, where rounding their sum would give
    // 1.00.
    double total = 0;
    for (const char *parte : {"VAL_CARGA_FED", "VAL_CARGA_EST", "VAL_CARGA_MUN"})
        total += Decimal::round(num(pedido, parte), 2);
    return Decimal::round(total, 2);
}

void TDmNorvik::DefineCargaTributaria(int pID)
{
    const int dec = decimais();
    double fed = 0, est = 0, mun = 0;
    // The inner joins mean that an item whose product has no matching NCM row adds nothing to the
    // burden. A null exception on the product is matched as 0, and cancelled items are left out.
    consulta(QStringLiteral("select i.quantidade, i.valor, i.desconto, i.acrescimo, n.aliq_nacional, n.aliq_estadual, "
                            "n.aliq_municipal from pedido_itens i join produtos p on p.id = i.idproduto "
                            "join ncm n on n.codigo = p.codigo_ncm and n.excecao = coalesce(p.excecao_ncm, 0) "
                            "where i.idpedido = :pID and i.cancelado = 'N'"),
             {{QStringLiteral("pID"), pID}}, [&](FbStatement &st) {
                 auto d = [&](int i) { return LibrarySql::paraDouble(st.value(i)); };
                 // The rates apply to the line total after discount and surcharge: 2 x 10.00 -
                 // 1.00 gives 19.00, and at 10 percent that is 1.90.
                 const double base = TruncaValor(dec, d(0) * d(1) - d(2) + d(3));
                 fed += base * d(4) / 100;
                 est += base * d(5) / 100;
                 mun += base * d(6) / 100;
             });
    // The order is left in edit with the new values and is not saved here, so the caller must post
    // it. VALOR_CARGA_TRIB repeats the federal part; the three parts are added together in
    // CargaTributariaTotal.
    if (!editando(CdsPedidos))
        CdsPedidos.Edit();
    define(CdsPedidos, "VALOR_CARGA_TRIB", fed);
    define(CdsPedidos, "VAL_CARGA_FED", fed);
    define(CdsPedidos, "VAL_CARGA_EST", est);
    define(CdsPedidos, "VAL_CARGA_MUN", mun);
}

bool TDmNorvik::RetornaValoresTributarios(double &abase_icms, double &avalor_icms, double &abase_icms_st,
                                          double &avalor_icms_st, double &abase_pis, double &avalor_pis,
                                          double &abase_cofins, double &avalor_cofins, double &abase_ipi,
                                          double &avalor_ipi, double &abase_iss, double &avalor_iss, int pID)
{
    // The kept totals answer when they belong to this order, and only another id costs queries.
    // That makes it cheap enough to be called in each before-post of the header.
    if (m_totais.idPedido != pID)
        RecalculaTotaisPedido(pID);
    // The pointers must stay in the order of kTributos, because the loop below copies by position
    // alone.
    double *saidas[12] = {&abase_icms, &avalor_icms, &abase_icms_st, &avalor_icms_st, &abase_pis,  &avalor_pis,
                          &abase_cofins, &avalor_cofins, &abase_ipi, &avalor_ipi, &abase_iss, &avalor_iss};
    for (int i = 0; i < 12; ++i)
        *saidas[i] = m_totais.v[i];
    return true;
}

void TDmNorvik::RecalculaTotaisPedido(int pID)
{
    // The sums are built in a local value and put in place only at the end, so a query that fails
    // leaves the earlier totals untouched.
    TotaisPedido t;
    t.idPedido = pID;
    QString sql = QStringLiteral("select ");
    for (const char *c : kTributos)
        sql += QStringLiteral("sum(i.%1), ").arg(QLatin1String(c).toString().toLower());
    sql += QStringLiteral("count(*) from pedido_itens i where i.idpedido = :pID and i.cancelado = 'N'");
    consulta(sql, {{QStringLiteral("pID"), pID}}, [&](FbStatement &st) {
        for (int i = 0; i < 12; ++i)
            t.v[i] = LibrarySql::paraDouble(st.value(i));
    });
    const int dec = decimais();
    // Item totals are read row by row instead of with sum(), because each one has to be cut to the
    // money decimals before it is added, as parcelaItem does for the running difference.
    consulta(QStringLiteral("select pedido_itens.valor_total as valor from pedido_itens "
                            "where pedido_itens.idpedido = :pID and pedido_itens.cancelado = 'N'"),
             {{QStringLiteral("pID"), pID}},
             [&](FbStatement &st) { t.totalItens += TruncaValor(dec, LibrarySql::paraDouble(st.value(0))); });
    // The database figures replace both the totals and any difference still waiting, which would
    // otherwise be added on top of them at the next apply.
    m_totais = t;
    m_deltaItens = TotaisPedido();
}

// --- opening the document and inserting items ---------------------------------------------------

bool TDmNorvik::IncluirCupomExecute(QString &Mensagem, bool pDAV, bool pPV)
{
    const bool temPedido = CdsPedidos.Active() && !CdsPedidos.IsEmpty();
    // 1. A plain order already open.
    if (!pDAV && !pPV && temPedido && inteiro(CdsPedidos, "ID_MESA") <= 0 && txt(CdsPedidos, "ABASTECIMENTO") != S) {
        // An order that is already open needs no new document, and true lets the sale continue. In
        // printer mode a coupon still in sale state on the printer stops it with a warning.
        if (gModoDocumento == 0 && gPedidoECF.EstadoECF && gPedidoECF.EstadoECF() == TPedidoECF::estVenda) {
            ShowWarning(QStringLiteral("Verifique a existencia de cupom fiscal em aberto!"));
            return false;
        }
        return true;
    }
    // Mode 0 opens a coupon on the fiscal printer before the order is written. The other modes
    // skip all printer checks and only refresh the counters.
    if (gModoDocumento != 0) {
        // 2.
        if (gPedidoECF.CapturaContadoresECF)
            gPedidoECF.CapturaContadoresECF(1);
    } else {
        // 3. The fiscal printer.
        if (!gPedidoECF.VerificacoesPAFECF || !gPedidoECF.EstadoECF || !gPedidoECF.AbreCupomFiscal) {
            ShowMessage(kSemImpressoraFiscal);
            if (gPedidoECF.ControleECFAtivo)
                gPedidoECF.ControleECFAtivo(2, kSemImpressoraFiscal);
            return false;
        }
        QString erro;
        if (!gPedidoECF.VerificacoesPAFECF(erro)) {
            ShowMessage(erro);
            if (gPedidoECF.ControleECFAtivo)
                gPedidoECF.ControleECFAtivo(2, erro);
            return false;
        }
        // The customer's document goes to the printer as digits only, and an empty one is replaced
        // by a fixed eleven-digit filler.
        QString cpf = RetornaSomenteNumeros(gClienteCupom.CPF).trimmed();
        if (cpf.isEmpty())
            cpf = QStringLiteral("11111111111");
        const TPedidoECF::Estado estado = gPedidoECF.EstadoECF();
        if (estado == TPedidoECF::estRelatorio) {
            if (gPedidoECF.FechaRelatorioGerencial)
                gPedidoECF.FechaRelatorioGerencial();
            QThread::msleep(500);
        }
        if (estado != TPedidoECF::estLivre) {
            ShowWarning(QStringLiteral("Impressora já esta em estado de venda. Verifique!"));
            return false;
        }
        if (!gPedidoECF.AbreCupomFiscal(cpf)) {
            // The printer refusals above show their own text. This one is handed back through
            // Mensagem, so the caller has to display it.
            Mensagem = QStringLiteral("Erro ao comunicar com o ECF!");
            return false;
        }
        if (gPedidoECF.GravaDadosDocECF)
            gPedidoECF.GravaDadosDocECF();
    }
    // 4.
    if (gPedidoECF.CapturaContadoresECF)
        gPedidoECF.CapturaContadoresECF(gModoDocumento);
    // The counters are read after the coupon was opened, because the COO stored with the order
    // must be that coupon's own. In the other modes the structure keeps its initial values.
    TPedidoECF::Contadores cont;
    if (gModoDocumento == 0 && gPedidoECF.LeContadores)
        cont = gPedidoECF.LeContadores();
    // 5.
    Dados_PedidoClassificacao(0, config(CdsConfig, "CLASSIFICA_PADRAO"), false);
    // An empty dataset starts a new order with all its defaults, while a loaded table, DAV or
    // pre-sale is edited and keeps its id and items. EAbort here means the new record was refused
    // or its number prompt cancelled, and the operator has already seen why.
    try {
        // 6.
        if (CdsPedidos.IsEmpty())
            CdsPedidos.Append();
        else
            CdsPedidos.Edit();
    } catch (const EAbort &) {
        return false;
    }
    // 7.
    define(CdsPedidos, "COO", cont.COO);
    define(CdsPedidos, "CCF", cont.CCF);
    define(CdsPedidos, "GNF", cont.GNF);
    define(CdsPedidos, "CAIXA", gPedidoECF.Caixa ? gPedidoECF.Caixa() : QString());
    define(CdsPedidos, "NUMSERIEECF", gPedidoECF.NumSerieECF ? gPedidoECF.NumSerieECF() : QString());
    // The money is taken from now on, at this register: an earlier order taken into the sale (a
    // table, a DAV or pre-sale, a benefit authorisation) belongs to the cash open here now, not to
    // the one open when (or where) it was written. Its own date stays.
    define(CdsPedidos, "HORA_PEDIDO", QDateTime(DataAtual(), HoraAtual()));
    // 8.
    if (gModoDocumento == 0) {
        // In printer mode the delivery date and time are those of the fiscal document, not of the
        // computer's clock.
        define(CdsPedidos, "DATA_ENTREGA", gDataDocECF);
        define(CdsPedidos, "HORA_ENTREGA", gHoraDocECF);
    } else {
        const QDateTime agora = QDateTime::currentDateTime();
        define(CdsPedidos, "DATA_ENTREGA", agora);
        define(CdsPedidos, "HORA_ENTREGA", agora);
    }
    // 9.
    define(CdsPedidos, "DAV", pDAV ? S : N);
    // 10.
    if (gClienteCupom.ID > 0 && DmClientes && DmClientes->Dados_Contato(gClienteCupom.ID)) {
        // The customer identified at the register replaces the one on the order, provided the
        // contact exists. The contact is only looked up for that: name, address and documents are
        // taken from gClienteCupom, so data typed for this coupon prevails.
        define(CdsPedidos, "IDCLIENTE", gClienteCupom.ID);
        define(CdsPedidos, "CLIENTE", gClienteCupom.Cliente);
        define(CdsPedidos, "END_ENTREGA", gClienteCupom.Endereco);
        define(CdsPedidos, "NUM_END_ENTREGA", gClienteCupom.Numero);
        define(CdsPedidos, "COMPL_END_ENTREGA", gClienteCupom.Complemento);
        define(CdsPedidos, "BAIRRO_END_ENTREGA", gClienteCupom.Bairro);
        define(CdsPedidos, "CID_END_ENTREGA", gClienteCupom.Cidade);
        define(CdsPedidos, "UF_END_ENTREGA", gClienteCupom.UF);
        define(CdsPedidos, "CEP_END_ENTREGA", gClienteCupom.Cep);
        define(CdsPedidos, "CNPJCPF", gClienteCupom.CPF);
        define(CdsPedidos, "INSCEST", gClienteCupom.Identidade);
        define(CdsPedidos, "PLACA_VEIC", gClienteCupom.Placa);
        define(CdsPedidos, "ODOMETRO", gClienteCupom.Odometro);
    }
    // 11. A refused order is no open document: the row goes back.
    if (!GravaDataSet(CdsPedidos)) {
        // Two states are possible after a failed save. A row still being edited is cancelled, and
        // one that was posted locally but not stored has its pending change undone, so CdsPedidos
        // does not show a document that does not exist.
        if (editando(CdsPedidos))
            CdsPedidos.Cancel();
        if (CdsPedidos.updateStatus() != usUnmodified)
            CdsPedidos.CancelUpdates();
        return false;
    }
    return true;
}

void TDmNorvik::somaCargaTributaria(const CargaTributariaItem &c, int sinal)
{
    // The item's line total, as the screen shows it.
    const double total = TruncaValor(decimais(), num(CdsPedidoItens, "QUANTIDADE") * num(CdsPedidoItens, "VALOR")
                                                    - num(CdsPedidoItens, "DESCONTO") + num(CdsPedidoItens, "ACRESCIMO"));
    const double fed = sinal * c.nacional * total / 100, est = sinal * c.estadual * total / 100,
                 mun = sinal * c.municipal * total / 100;
    // The shares are added to what the header holds, with sinal 1 to add an item and -1 to take
    // one out. CdsPedidos must already be in edit, as InsereItemCupom makes sure before calling.
    define(CdsPedidos, "VALOR_CARGA_TRIB", num(CdsPedidos, "VALOR_CARGA_TRIB") + fed);
    define(CdsPedidos, "VAL_CARGA_FED", num(CdsPedidos, "VAL_CARGA_FED") + fed);
    define(CdsPedidos, "VAL_CARGA_EST", num(CdsPedidos, "VAL_CARGA_EST") + est);
    define(CdsPedidos, "VAL_CARGA_MUN", num(CdsPedidos, "VAL_CARGA_MUN") + mun);
}

bool TDmNorvik::InsereItemCupom(double pQuant, double pAcres, double pDesc, bool pPercentual,
                                const CargaTributariaItem *pCarga)
{
    // The product to sell is whatever row CdsProdutos holds, so the caller has to load it first.
    // The item number is remembered because a refused item must give it back.
    DataSet &p = DmProdutos->CdsProdutos;
    const int numAntes = sNumItem;
    bool anexou = false;
    try {
        const double preco = num(p, "PRECO_VENDA");
        // 1. A percentage is of the item: price × quantity.
        const double desconto = pPercentual ? preco * pQuant * pDesc / 100 : pDesc;
        // As a percentage, 5 on two units at 10.00 is 20.00 x 5 / 100 = 1.00. Without the flag the
        // argument is already an amount.
        const double acrescimo = pPercentual ? preco * pQuant * pAcres / 100 : pAcres;
        // 2.
        if (quatroCasas(desconto) >= quatroCasas(preco * pQuant) && desconto > 0) {
            ShowMessage(QStringLiteral("O desconto deve ser menor que o preço total!"));
            return false;
        }
        // The two limits differ at the edge: a discount equal to the full price is refused, while
        // a surcharge equal to it is accepted. Both compare with four decimals, before the cut to
        // money decimals below.
        if (quatroCasas(acrescimo) > quatroCasas(preco * pQuant)) {
            ShowMessage(QStringLiteral("O acrescimo não pode exceder à 100% do total!"));
            return false;
        }
        const int dec = decimais();
        // 3.
        CdsPedidoItens.Append();
        anexou = true;
        // The product's fields are written before the dispense's, because the latter overwrite the
        // price. Posting runs the before-post rules, which set the final VALOR_TOTAL.
        define(CdsPedidoItens, "IDPRODUTO", inteiro(p, "ID"));
        define(CdsPedidoItens, "QUANTIDADE", pQuant);
        define(CdsPedidoItens, "VALOR", TruncaValor(dec, preco));
        define(CdsPedidoItens, "DESCONTO", TruncaValor(dec, desconto));
        define(CdsPedidoItens, "ACRESCIMO", TruncaValor(dec, acrescimo));
        define(CdsPedidoItens, "EAN13", txt(p, "EAN13"));
        define(CdsPedidoItens, "DESCRICAO", txt(p, "DESCRICAO"));
        // 4.
        const TAbastecimento abast = gAbastecimento;
        // When a dispense is pending, its price and its pump data replace the catalogue's. The
        // opening meter reading is derived from the closing one: 1500 less 40 litres gives 1460.
        if (abast.ID > 0) {
            define(CdsPedidoItens, "ID_ABASTECIMENTO", abast.ID);
            define(CdsPedidoItens, "VALOR", abast.Preco_Unit);
            define(CdsPedidoItens, "VALOR_TOTAL", abast.Valor_Total);
            define(CdsPedidoItens, "ID_BICO", abast.ID_Bico);
            define(CdsPedidoItens, "ID_BOMBA", abast.ID_Bomba);
            define(CdsPedidoItens, "ID_TANQUE", abast.ID_Tanque);
            define(CdsPedidoItens, "EI", abast.Encerrante - abast.Litros);
            define(CdsPedidoItens, "EF", abast.Encerrante);
        }
        // 5. to 6.: the item, the dispense marked sold and the order's fuel flag in one transaction.
        bool gravou = false;
        {
            EscopoGravacao escopo(QStringLiteral("ITEM"));
            // This guard keeps m_idProdutoDoItem set only while the block runs, which tells the
            // before-post rules that the loaded product row may be reused. The destructor clears
            // it on exceptions too, so a later post of another item cannot take it for its own.
            struct ProdutoDoItem
            {
                int &id;
                ProdutoDoItem(int &v, int produto) : id(v) { id = produto; }
                ~ProdutoDoItem() { id = 0; }
            } produtoDoItem(m_idProdutoDoItem, inteiro(p, "ID"));
            // The scope undoes the item and the dispense whole: no savepoint per save.
            GravacaoDesfeitaPeloChamador semSavepoint;
            if (GravaDataSet(CdsPedidoItens)) {
                gravou = true;
                bool cabecalho = false;
                if (abast.ID > 0) {
                    // The exception leaves the block before confirma, so the item just saved is
                    // undone along with it: no dispense can be sold without being marked.
                    if (!gPedidoECF.AlteraStatusAbastecimento)
                        throw Exception(QStringLiteral("Módulo de abastecimentos não disponível."));
                    gPedidoECF.AlteraStatusAbastecimento(abast.ID, 4, inteiro(CdsPedidos, "COO"), QString(),
                                                         campo(CdsPedidos, "DATA_ENTREGA").AsDateTime(),
                                                         campo(CdsPedidos, "HORA_ENTREGA").AsDateTime());
                    // The header is touched only for a dispense or when a tax burden was passed
                    // in. A plain item without either costs a single save.
                    if (!editando(CdsPedidos))
                        CdsPedidos.Edit();
                    define(CdsPedidos, "ABASTECIMENTO", S);
                    cabecalho = true;
                }
                if (pCarga) {
                    if (!editando(CdsPedidos))
                        CdsPedidos.Edit();
                    somaCargaTributaria(*pCarga, 1);
                    cabecalho = true;
                }
                if (cabecalho) {
                    // The header's result overrides the item's: if it cannot be saved, the scope
                    // stays unconfirmed and the item goes too.
                    gravou = GravaDataSet(CdsPedidos);
                    if (!gravou && editando(CdsPedidos))
                        CdsPedidos.Cancel();
                }
            }
            if (gravou)
                escopo.confirma();
        }
        if (!gravou) {
            // The item's apply may already have added its amount to the kept totals, which the
            // undone scope then contradicts. The id -1 forces a new sum.
            m_totais.idPedido = -1;   // summed again from what the database kept
            throw EAbort();
        }
        // 7.
        gAbastecimento.ID = 0;
        // The pending dispense is cleared only after a successful sale. After a refusal it stays,
        // so the same dispense can be tried again, and the next ordinary item is not taken for
        // one.
        gAbastecimento.Num_Bico.clear();
        gAbastecimento.Data = gAbastecimento.Hora = QDateTime();
        gAbastecimento.Encerrante = gAbastecimento.Litros = gAbastecimento.Preco_Unit = gAbastecimento.Valor_Total = 0;
        gAbastecimento.ID_Bico = gAbastecimento.ID_Bomba = gAbastecimento.ID_Tanque = 0;
        return true;
    } catch (const Exception &e) {
        // An EAbort was explained to the operator where it was raised, so only other errors are
        // shown here.
        if (!dynamic_cast<const EAbort *>(&e))
            ShowMessage(TextoOperador(e));
    }
    // A refused item leaves no row behind.
    if (anexou) {
        // A row still being edited is cancelled, and one posted but still pending as an insert is
        // deleted. The waiting difference and the item number go back as well, so the next item
        // takes the number this one had.
        if (editando(CdsPedidoItens))
            CdsPedidoItens.Cancel();
        else if (CdsPedidoItens.updateStatus() == usInserted)
            CdsPedidoItens.Delete();
        m_deltaItens = TotaisPedido();
        sNumItem = numAntes;
    }
    return false;
}

namespace {

using conferenciaecf::Leitura;

bool leItensECF(Leitura &l)
{
    // A register without this hook and a reading given up by EAbort both count as "no reading".
    // Other errors pass through to the caller.
    if (!gPedidoECF.LeItensECF)
        return false;
    try {
        return gPedidoECF.LeItensECF(l.numUltItem, l.subtotal);
    } catch (const EAbort &) {
        return false;
    }
}

bool cancelaItemECF(int n)
{
    // As with the reading, a missing hook or an EAbort gives false, which tells the caller that
    // the cancellation is not confirmed.
    if (!gPedidoECF.CancelaItemECF)
        return false;
    try {
        return gPedidoECF.CancelaItemECF(n);
    } catch (const EAbort &) {
        return false;
    }
}

// Weighed items: their totals may differ by a cent between the printer and the order.
int itensFracionados(int idPedido)
{
    int n = 0;
    // A quantity counts as weighed when it differs from its integer cast: 1.5 does, 2.000 does
    // not. The count feeds the tolerance used to compare the printer with the order.
    consulta(QStringLiteral("select count(*) from pedido_itens i where i.idpedido = :pID and i.cancelado = 'N' "
                            "and i.quantidade <> cast(i.quantidade as integer)"),
             {{QStringLiteral("pID"), idPedido}}, [&](FbStatement &st) { n = st.value(0).toInt(); });
    return n;
}

QString divergencia(double impressora, double venda)
{
    return QStringLiteral("O cupom da impressora (R$ %1) não confere com a venda (R$ %2). Verifique o ECF!")
        .arg(FormatFloat(QStringLiteral("0.00"), impressora), FormatFloat(QStringLiteral("0.00"), venda));
}

} // namespace

bool TDmNorvik::RegistraItemECF(const QString &sQuant, QString *pAviso)
{
    // The item must already be in the order: price, discount and surcharge are read from the
    // current CdsPedidoItens row, and unit, code and description from the loaded product. A false
    // result before printing means that nothing was sent.
    DataSet &p = DmProdutos->CdsProdutos;
    bool confirmado = false;
    int envios = 1;
    try {
        QString aliquota;
        const int trib = inteiro(p, "TRIBUTACAO");
        const bool umaLetra = gPedidoECF.ModeloECF && gPedidoECF.ModeloECF() == 1;
        // Taxations 2 and 4 send the rate itself, padded to five characters so that a rate of 7
        // gets a leading zero. The others send a fixed code, which for taxation 1 is one letter on
        // printer model 1 and two on the rest. An unlisted value leaves the text empty and the
        // item is refused.
        switch (trib) {
        case 2:
        case 4: aliquota = PreencheZerosEsquerda(FormatFloat(QStringLiteral("0.00"), num(p, "ALIQUOTA_ICMS")), 5); break;
        case 1: aliquota = umaLetra ? QStringLiteral("F") : QStringLiteral("FF"); break;
        case 0: aliquota = QStringLiteral("II"); break;
        case 3: aliquota = QStringLiteral("NN"); break;
        default: break;
        }
        if (aliquota.isEmpty()) {
            ShowWarning(QStringLiteral("Aliquota do produto não esta definida!!!"));
            return false;
        }
        if (!gPedidoECF.ImprimeItemECF) {
            ShowMessage(kSemImpressoraFiscal);
            return false;
        }
        const double quant = StrToFloat(sQuant);
        const QString descricao = txt(p, "DESCRICAO").left(29).trimmed();
        const double valor = TruncaValor(decimais(), num(CdsPedidoItens, "VALOR"));
        QString tipo = QStringLiteral("D");
        double desconto = 0;
        // The printer takes one adjustment per item, with its type: D for a discount, A for a
        // surcharge. Both are cut to two decimals whatever the register's own setting is.
        if (num(CdsPedidoItens, "DESCONTO") > 0)
            desconto = TruncaValor(2, num(CdsPedidoItens, "DESCONTO"));
        if (num(CdsPedidoItens, "ACRESCIMO") > 0) {
            tipo = QStringLiteral("A");
            desconto = TruncaValor(2, num(CdsPedidoItens, "ACRESCIMO"));
        }
        QElapsedTimer relogio;
        relogio.start();
        // The write counter before and after the command shows how many times it really went out:
        // 120 before and 122 after means two sends, so the coupon may hold two copies. The figure
        // is capped at kMaxItemECF and stays 1 when there is no counter.
        const quint64 escritas = gPedidoECF.EscritasECF ? gPedidoECF.EscritasECF() : 0;
        envios = 1;
        try {
            confirmado = gPedidoECF.ImprimeItemECF(txt(p, "UNIDADE"), txt(p, "EAN13"), descricao, aliquota, tipo,
                                                   quant, valor, desconto);
        } catch (...) {
            // The sends are counted on failure as well, because an item whose answer was lost may
            // still be on the coupon.
            if (gPedidoECF.EscritasECF)
                envios = int(std::min<quint64>(gPedidoECF.EscritasECF() - escritas, kMaxItemECF));
            throw;
        }
        if (gPedidoECF.EscritasECF)
            envios = int(std::min<quint64>(gPedidoECF.EscritasECF() - escritas, kMaxItemECF));
        // Confirmed within one wait: sent once, held once. The reads below are only for an
        // item in doubt, so a sale's item costs the printer the item alone.
        const int espera = gPedidoECF.EsperaECFms ? gPedidoECF.EsperaECFms() : 0;
        // Without a known waiting time the confirmation alone is enough. A confirmation that
        // arrived later than one wait is checked against the coupon, since the command may have
        // been repeated.
        if (confirmado && (espera <= 0 || relogio.elapsed() < espera))
            return true;
    } catch (const Exception &) {
        // An error is not taken as proof that the item was not printed: it becomes "not
        // confirmed", and the comparison below decides.
        confirmado = false;
    }
    return conciliaItemECF(confirmado, pAviso, envios);
}

bool TDmNorvik::conciliaItemECF(bool confirmado, QString *pAviso, int envios)
{
    using namespace conferenciaecf;
    try {
        // The result says whether the item is to be treated as registered on the printer. The
        // item's row must already be saved, because the order's total is summed from the database
        // with it included.
        const int idPedido = inteiro(CdsPedidos, "ID");
        const int numItem = inteiro(CdsPedidoItens, "NUM_ITEM");
        const double valor = TruncaValor(decimais(), num(CdsPedidoItens, "VALOR_TOTAL"));
        // Puts the item's value and number of sends aside for ConfereItensECF, which uses them to
        // tell surplus copies from a real difference. It hands back the answer it was given, so
        // doubt and result are settled in one return.
        auto emDuvida = [&](bool registrado) {
            sItensECFEmDuvida = true;
            sValorItemECFEmDuvida = valor;
            sEnviosItemECFEmDuvida = envios;
            return registrado;
        };
        // Given up by the operator: no more waiting on that printer now; the next code or the
        // total compares the coupon with the order first.
        if (!confirmado && gPedidoECF.DesistiuECF && gPedidoECF.DesistiuECF())
            return emDuvida(false);
        Leitura l;
        if (!leItensECF(l))
            return emDuvida(confirmado);
        // The order's sums only once the printer gave its own.
        RecalculaTotaisPedido(idPedido);
        const double total = m_totais.totalItens;   // this item's row included
        // The printer's subtotal is compared with the order's total without this item. With a
        // total of 30.00 and an item of 10.00, the sum before it is 20.00. The tolerance grows out
        // of the count of weighed items.
        const double tol = Tolerancia(itensFracionados(idPedido));
        const int copias = CopiasDoItem(l, total - valor, valor, tol, envios);
        // A negative count means the reading does not settle the matter, so the printer's own
        // confirmation stands and the coupon is marked for a later comparison.
        if (copias < 0)
            return emDuvida(confirmado);
        if (copias == 0) {
            // Not on the printer; numbers it took meanwhile are followed at the next check.
            if (l.numUltItem > numItem - 1)
                emDuvida(false);
            return false;
        }
        // On the printer: the row stays, numbered as its first copy; the others are cancelled.
        int cancelados = 0;
        // Item 5 found three times keeps number 5 and cancels 6 and 7. The loop stops at the first
        // copy that cannot be cancelled and leaves the rest to the later check.
        for (int n = numItem + 1; n < numItem + copias; ++n) {
            if (!cancelaItemECF(n)) {
                emDuvida(true);
                break;
            }
            // Cancelled copies still use up numbers on the printer, so the order's counter follows
            // them: after copies 6 and 7 the next item is 8 on both sides.
            sNumItem = n;
            ++cancelados;
        }
        if (!sItensECFEmDuvida && l.numUltItem > sNumItem && l.numUltItem <= numItem - 1 + copias)
            sNumItem = l.numUltItem;
        // The operator is told only when every surplus copy was cancelled; otherwise the coupon is
        // still marked as doubtful.
        if (cancelados > 0 && cancelados == copias - 1 && pAviso)
            *pAviso = cancelados == 1
                          ? QStringLiteral("A impressora registrou o item duas vezes: a cópia foi cancelada no cupom.")
                          : QStringLiteral("A impressora registrou o item %1 vezes: as cópias foram canceladas no cupom.")
                                .arg(copias);
        return true;
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        // A failure during the comparison proves nothing about the item, so the printer's first
        // answer is returned and the coupon is checked again later.
        sItensECFEmDuvida = true;
        return confirmado;
    }
}

TDmNorvik::ConferenciaECF TDmNorvik::ConfereItensECF(QString &pMensagem, QString *pAviso)
{
    using namespace conferenciaecf;
    const QString semLeitura = QStringLiteral("Não foi possível conferir os itens do cupom na impressora. Verifique o ECF!");
    const int idPedido = CdsPedidos.Active() && !CdsPedidos.IsEmpty() ? inteiro(CdsPedidos, "ID") : 0;
    // The order's side is summed again from the database, so the comparison does not rest on
    // running totals. Without an open order the id is 0.
    RecalculaTotaisPedido(idPedido);
    const double total = m_totais.totalItens;
    const double tol = Tolerancia(itensFracionados(idPedido));
    Leitura l;
    if (!leItensECF(l)) {
        pMensagem = semLeitura;
        return ConferenciaECF::SemLeitura;
    }
    // There are three outcomes: an empty list means coupon and order agree, a list holds the
    // printer items to cancel, and no value means the difference cannot be explained by surplus
    // items. With no item in doubt the value passed is 0 and the sends are 1.
    const std::optional<QList<int>> extras =
        Excedentes(l, sNumItem, total, sItensECFEmDuvida ? sValorItemECFEmDuvida : 0, tol,
                   sItensECFEmDuvida ? sEnviosItemECFEmDuvida : 1);
    // The counter takes the highest number seen on either side, so the next item cannot reuse one
    // the printer has already given. The doubt is cleared only here; when the check fails it
    // remains for the next attempt.
    auto confere = [&](int ultimo) {
        sNumItem = std::max({sNumItem, ultimo, l.numUltItem});
        sItensECFEmDuvida = false;
        sValorItemECFEmDuvida = 0;
        sEnviosItemECFEmDuvida = 0;
        return ConferenciaECF::Confere;
    };
    if (extras && extras->isEmpty())
        return confere(0);
    if (!extras) {
        pMensagem = divergencia(l.subtotal, total);
        return ConferenciaECF::Diverge;
    }
    // A refused cancellation may be an item already cancelled: the subtotal read again judges.
    for (int n : *extras)
        cancelaItemECF(n);
    // The coupon is read again after the cancellations, because their individual results were
    // ignored. Only a subtotal within the tolerance counts as agreement; a failed reading is
    // reported as such and not as a divergence.
    if (!leItensECF(l)) {
        pMensagem = semLeitura;
        return ConferenciaECF::SemLeitura;
    }
    if (std::fabs(l.subtotal - total) <= tol) {
        if (pAviso)
            *pAviso = QStringLiteral("Itens que a impressora registrou a mais foram cancelados no cupom.");
        return confere(extras->last());
    }
    pMensagem = divergencia(l.subtotal, total);
    return ConferenciaECF::Diverge;
}

double TDmNorvik::RetornaTotalCupom(int pIDCupom)
{
    // Answers from the kept totals when they are this order's, otherwise sums first. The result
    // covers uncancelled items only, each cut to the money decimals.
    if (m_totais.idPedido != pIDCupom)
        RecalculaTotaisPedido(pIDCupom);
    return m_totais.totalItens;
}

double TDmNorvik::RetornaTotalFormaPafCupom(int pID)
{
    // The sum is cut once, after adding, unlike the item totals, which are cut one by one. An
    // order without payments gives 0.
    double total = 0;
    consulta(QStringLiteral("select sum(fp.valor) as total from pedido_formapag fp where fp.idpedido = :pID"),
             {{QStringLiteral("pID"), pID}}, [&](FbStatement &st) { total = LibrarySql::paraDouble(st.value(0)); });
    return TruncaValor(decimais(), total);
}

bool TDmNorvik::VerificaDadosProduto()
{
    DataSet &p = DmProdutos->CdsProdutos;
    // With no product loaded there is nothing to object to, and the answer is true.
    if (!p.Active() || p.IsEmpty())
        return true;
    bool ok = true;
    if (campo(p, "TRIBUTACAO").IsNull()) {
        ShowWarning(QStringLiteral("Produto sem classificação. Verifique!!!"));
        ok = false;
    }
    // A null taxation was already reported above and reads as 0 here, so it does not also raise
    // the rate warning. The checks do not stop at the first problem: one product can show a
    // warning about its taxation or rate and another about its price.
    const int trib = inteiro(p, "TRIBUTACAO");
    if ((trib == 2 || trib == 4) && num(p, "ALIQUOTA_ICMS") <= 0) {
        ShowWarning(QStringLiteral("É necessário cadastrar a aliquota do produto!!!"));
        ok = false;
    }
    if (num(p, "PRECO_VENDA") <= 0) {
        ShowWarning(QStringLiteral("Produto sem preço de venda. Verifique!!!"));
        return false;
    }
    return ok;
}

// --- stock movement and receivables -------------------------------------------------------------

bool TDmNorvik::Movimenta_Estoque(int fTipoMov, DataSet &fItens)
{
    return MovimentaEstoquePedido(fTipoMov, fItens);
}

bool TDmNorvik::VerificaFormaPagtoConta(int fQuantPagtos, const QString &fFormaPag, QString &Mensagem)
{
    // Checked before any receivable is created; Gerar_Contas turns the message into an exception.
    // The instalment count also becomes a divisor there, so it has to be at least one.
    if (fQuantPagtos < 1) {
        Mensagem = QStringLiteral("A forma de pagamento deve ter ao menos uma parcela. Verifique!");
        return false;
    }
    // The terms are days separated by slashes, such as 30/60/90, and blanks around a number are
    // accepted. An empty text or a trailing slash yields an empty part, which is not a number and
    // is refused.
    for (const QString &campo : fFormaPag.split(QLatin1Char('/'))) {
        bool ok = false;
        campo.trimmed().toInt(&ok);
        if (!ok) {
            Mensagem = QStringLiteral("Prazo \"%1\" da forma de pagamento não é um número de dias. Verifique!").arg(fFormaPag);
            return false;
        }
    }
    return true;
}

bool TDmNorvik::Gerar_Contas(int fTipo, int fIDPedido, int fIDOS, int fIDContato, int fQuantPagtos,
                             const QString &fFormaPag, const QString &fContato, const QString &fDocContato,
                             const QDateTime &fDataBase, double fValor)
{
    try {
        QString erro;
        if (!VerificaFormaPagtoConta(fQuantPagtos, fFormaPag, erro))
            throw Exception(erro);
        // Instalments cut to the money decimals; the remainder goes to the last.
        const int dec = decimais();
        // 100.00 in three instalments gives 33.33 for the first two and 100.00 - 66.66 = 33.34 for
        // the last, so the instalments add up to the full value.
        const double parcela = TruncaValor(dec, fValor / fQuantPagtos);
        // The small addition, 0.00005 with 2 decimals, is there because this value is cut and not
        // rounded: a binary 33.3399999 would otherwise become 33.33 and lose a cent.
        const double ultima = TruncaValor(dec, fValor - parcela * (fQuantPagtos - 1) + 0.5 * std::pow(10.0, -dec - 2));
        if (!CdsContas.Active())
            CdsContas.Open();
        for (int i = 1; i <= fQuantPagtos; ++i) {
            const int dias = RetornaPrazoParcela(i, fFormaPag);
            CdsContas.Append();
            define(CdsContas, "IDPEDIDO", fIDPedido);
            define(CdsContas, "IDOS", fIDOS);
            define(CdsContas, "IDCONTATO", fIDContato);
            define(CdsContas, "TIPO", fTipo);
            // All instalments of an order share the account number, its id padded to ten digits,
            // and SERIE tells them apart starting from 1.
            define(CdsContas, "NUMCONTA", PreencheZerosEsquerda(QString::number(fIDPedido), 10));
            define(CdsContas, "SERIE", i);
            // The due date counts from the day of fDataBase. Its time of day is dropped, so each
            // instalment falls due at midnight of a calendar date.
            define(CdsContas, "DATA_VENC", QDateTime(fDataBase.date().addDays(dias), QTime(0, 0)));
            define(CdsContas, "VALOR_CONTA", i == fQuantPagtos ? ultima : parcela);
            define(CdsContas, "CONTATO", fContato);
            define(CdsContas, "DOC_CONTATO", fDocContato);
            CdsContas.Post();
        }
        // The rows are posted locally in the loop and saved together here. If the save fails, all
        // the pending ones are discarded before the dataset is closed, so none is sent along with
        // a later order.
        const bool ok = GravaDataSet(CdsContas);
        if (!ok)
            CdsContas.CancelUpdates();
        CdsContas.Close();
        return ok;
    } catch (const Exception &e) {
        // The same cleaning after an error: first the row being edited, then the posted ones,
        // because a row still in edit is not yet part of the pending changes.
        if (CdsContas.Active()) {
            if (editando(CdsContas))
                CdsContas.Cancel();
            CdsContas.CancelUpdates();
            CdsContas.Close();
        }
        const auto *db = dynamic_cast<const EDatabaseError *>(&e);
        // Inside a repeated recording a lock conflict must reach the outer loop, so it is neither
        // shown nor turned into false. Outside one it is reported like any other error.
        if (db && db->Conflito() && EmRepeticao())
            throw;   // the whole recording is tried again
        if (!dynamic_cast<const EAbort *>(&e))
            ShowMessage(TextoOperador(e));
        return false;
    }
}

bool TDmNorvik::GravaDadosRecarga(const QString &pDDD, const QString &pCelular, int *pID)
{
    try {
        const TPedidoECF::DadosTEF tef = gPedidoECF.UltimoTEF ? gPedidoECF.UltimoTEF() : TPedidoECF::DadosTEF();
        // The document type follows the last TEF transaction: without a card BIN it is 0, with one
        // it is 2.
        const int tipo = tef.BinCartao.trimmed().isEmpty() ? 0 : 2;
        const QDateTime agora = QDateTime::currentDateTime();
        // Opening today's top-ups gives the Append below an active dataset and replaces whatever
        // day was loaded before.
        Dados_Recargas(agora.date());
        CdsRecargas.Append();
        const int id = GeraIDTabela(QStringLiteral("RECARGAS"));
        define(CdsRecargas, "ID", id);
        define(CdsRecargas, "DATA", agora.date());
        define(CdsRecargas, "HORA", agora.time());
        define(CdsRecargas, "DDD", pDDD);
        define(CdsRecargas, "CELULAR", pCelular);
        define(CdsRecargas, "VALOR", tef.VrOriginal);
        define(CdsRecargas, "NSU", tef.NSU);
        define(CdsRecargas, "NOME_REDE", tef.NomeRede);
        define(CdsRecargas, "CAIXA", gPedidoECF.Caixa ? gPedidoECF.Caixa() : QString());
        define(CdsRecargas, "TIPO_DOCUMENTO", tipo);
        // The caller's pID is written only after a successful save, so on failure it keeps its old
        // value.
        if (GravaDataSet(CdsRecargas)) {
            if (pID)
                *pID = id;
            return true;
        }
    } catch (const Exception &e) {
        ShowMessage(TextoOperador(e));
    }
    // Reached both when the save returned false and after an exception, so neither path leaves a
    // half-filled or pending row in the dataset.
    if (CdsRecargas.Active()) {
        if (editando(CdsRecargas))
            CdsRecargas.Cancel();
        CdsRecargas.CancelUpdates();
    }
    return false;
}

bool TDmNorvik::VerificaNotaManualEmitida(const QString &Numero)
{
    bool achou = false;
    // A cancelled note frees its number, and the search is limited to the current company, so two
    // companies may use the same number.
    consulta(QStringLiteral("select x.id from pedido x where x.numero_doc = cast(:pNumero as varchar(100)) "
                            "and x.notamanual = 'S' and x.cancelado = 'N' and x.idempresa = :pIDEmpresa"),
             {{QStringLiteral("pNumero"), Numero}, {QStringLiteral("pIDEmpresa"), gIDEmpresa}},
             [&](FbStatement &) { achou = true; });
    return achou;
}

bool TDmNorvik::VerificaProdutoGrade(int IDProduto, int IDCor, int IDTamanho)
{
    bool achou = false;
    // True only when this very product has both the colour and the size asked for; it does not
    // look for another product with that combination.
    consulta(QStringLiteral("select p.id from produtos p where p.id = :pID and p.id_cor = :pIDCor "
                            "and p.id_tamanho = :pIDTamanho"),
             {{QStringLiteral("pID"), IDProduto}, {QStringLiteral("pIDCor"), IDCor},
              {QStringLiteral("pIDTamanho"), IDTamanho}},
             [&](FbStatement &) { achou = true; });
    return achou;
}
