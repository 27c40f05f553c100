// The pharmacy-benefit orders of the main data module: the test of an authorisation already
// used, the order recorded from an authorisation, the reimbursement of an order; and the undoing
// of a prepaid recharge whose card transaction was not confirmed.
#include "data/DmNorvik.h"
#include "data/Repeticao.h"

#include "data/DmProdutos.h"
#include "data/EstoquePedido.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "data/VdlnkTSolicitacao.h"
#include "platform/Dialogs.h"

namespace {

Field &campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)); }
void define(DataSet &ds, const char *nome, const QVariant &v) { campo(ds, nome).setValue(v); }
bool editando(const DataSet &ds) { return ds.State() == dsEdit || ds.State() == dsInsert; }
int decimais() { return gPedidoECF.Decimais ? gPedidoECF.Decimais() : 2; }

void consulta(const QString &sql, const std::vector<std::pair<QString, QVariant>> &params,
              const std::function<void(FbStatement &)> &linha)
{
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

void descarta(ClientDataSet &ds)
{
    if (!ds.Active())
        return;
    if (editando(ds))
        ds.Cancel();
    ds.CancelUpdates();
}

} // namespace

bool TDmNorvik::VerificaAutorizacao(const QString &NAutorizacao)
{
    // A cancelled order gives its authorisation back.
    bool achou = false;
    consulta(QStringLiteral("select first 1 p.id from pedido p where p.nautoriza_vidalink = cast(:pAut as varchar(20)) "
                            "and coalesce(p.cancelado, 'N') <> 'S'"),
             {{QStringLiteral("pAut"), NAutorizacao.trimmed()}}, [&](FbStatement &) { achou = true; });
    return achou;
}

int TDmNorvik::RetornaPedidoNaoEmitidoAutorizacao(const QString &NAutorizacao)
{
    // Nothing went to a device for it yet: no coupon, no key, no SAT session.
    int id = 0;
    consulta(QStringLiteral("select first 1 p.id from pedido p where p.nautoriza_vidalink = cast(:pAut as varchar(20)) "
                            "and coalesce(p.cancelado, 'N') <> 'S' and coalesce(p.confirmada, 'N') <> 'S' "
                            "and coalesce(p.coo, 0) = 0 and coalesce(p.chave_nfe, '') = '' "
                            "and coalesce(p.numerosessao, 0) = 0 order by p.id desc"),
             {{QStringLiteral("pAut"), NAutorizacao.trimmed()}}, [&](FbStatement &st) { id = st.value(0).toInt(); });
    return id;
}

int TDmNorvik::RegistraCupomAutorizaaco(const TSolicitacao &Solicitacao)
{
    if (Solicitacao.Count() == 0) {
        ShowWarning(QStringLiteral("A autorização não tem medicamentos: nenhum pedido foi gravado."));
        return 0;
    }
    const int dec = decimais();
    int id = 0;
    bool gravou = false;
    try {
        // The order and all its items, or nothing: each dataset is saved once, in one transaction.
        double soma = 0;
        for (const TMedicamentos &m : Solicitacao.Itens())
            soma += TruncaValor(dec, m.Preco_Venda.toDouble() * m.Qtd_Autorizada);
        EscopoGravacao escopo(QStringLiteral("VIDALINK"));
        Dados_Pedido(0, 0);
        CdsPedidos.Append();
        const QDateTime agora = QDateTime::currentDateTime();
        define(CdsPedidos, "DATA_PEDIDO", QDateTime(agora.date(), QTime(0, 0)));
        define(CdsPedidos, "HORA_PEDIDO", agora);
        define(CdsPedidos, "DATA_ENTREGA", agora);
        define(CdsPedidos, "HORA_ENTREGA", agora);
        define(CdsPedidos, "VALOR", TruncaValor(dec, soma));
        define(CdsPedidos, "VALOR_TOTAL", TruncaValor(dec, soma));
        define(CdsPedidos, "NAUTORIZA_VIDALINK", Solicitacao.Autorizacao.trimmed());
        id = campo(CdsPedidos, "ID").AsInteger();
        if (!GravaDataSet(CdsPedidos))
            throw EAbort();
        Dados_PedidoItens(id);
        for (const TMedicamentos &m : Solicitacao.Itens()) {
            // An EAN the register does not know would put another product on the coupon.
            if (!DmProdutos || !DmProdutos->Dados_Produto(m.Ean.trimmed())) {
                ShowWarning(QStringLiteral("O medicamento de EAN %1 da autorização não está cadastrado. "
                                           "Nenhum pedido foi gravado.")
                                .arg(m.Ean.trimmed()));
                throw EAbort();
            }
            const DataSet &p = DmProdutos->CdsProdutos;
            const double preco = m.Preco_Venda.toDouble();
            CdsPedidoItens.Append();
            define(CdsPedidoItens, "IDPRODUTO", campo(p, "ID").AsInteger());
            define(CdsPedidoItens, "QUANTIDADE", m.Qtd_Autorizada);
            define(CdsPedidoItens, "VALOR", preco);
            define(CdsPedidoItens, "DESCONTO", 0.0);
            define(CdsPedidoItens, "ACRESCIMO", 0.0);
            define(CdsPedidoItens, "EAN13", campo(p, "EAN13").AsString().trimmed());
            define(CdsPedidoItens, "DESCRICAO", campo(p, "DESCRICAO").AsString().trimmed());
            define(CdsPedidoItens, "VALOR_TOTAL", TruncaValor(dec, preco * m.Qtd_Autorizada));
            define(CdsPedidoItens, "CANCELADO", QStringLiteral("N"));
            define(CdsPedidoItens, "VALOR_REENBOLSO", m.Valor_Reembolso.toDouble());
            define(CdsPedidoItens, "VALOR_SUBSIDIO", (m.Preco_AReceber + m.Valor_Subsidio).toDouble());
            CdsPedidoItens.Post();   // the item rules run here
        }
        if (!GravaDataSet(CdsPedidoItens))
            throw EAbort();
        // The order row is in the database already: its burden is one more change of it.
        CdsPedidos.MergeChangeLog();
        DefineCargaTributaria(id);
        gravaEmEscopo(CdsPedidos);
        escopo.confirma();
        gravou = true;
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        ShowMessage(TextoOperador(e));
    }
    if (gravou)
        return id;
    // Rolled back: the datasets forget what they had posted.
    descarta(CdsPedidoItens);
    descarta(CdsPedidos);
    Dados_Pedido(0, 0);
    Dados_PedidoItens(0);
    return 0;
}

double TDmNorvik::RetornaReembolsoVidaLink(int pID)
{
    // Cancelled items were not sold: the benefit does not pay them.
    double soma = 0;
    consulta(QStringLiteral("select sum((coalesce(i.valor_reenbolso, 0) + coalesce(i.valor_subsidio, 0)) * i.quantidade) "
                            "from pedido_itens i where i.idpedido = :pID and coalesce(i.cancelado, 'N') <> 'S'"),
             {{QStringLiteral("pID"), pID}}, [&](FbStatement &st) { soma = LibrarySql::paraDouble(st.value(0)); });
    return soma;
}

bool TDmNorvik::ExcluiDadosRecarga(int pID)
{
    try {
        bool ok = false;
        LibrarySql::emTransacao([&](FbTransaction &tr) {
            FbStatementLease stLease =
                LibrarySql::conexao().statement(tr, QStringLiteral("delete from recargas where id = :pID"));
            stLease->setParam(QStringLiteral("pID"), pID);
            stLease->Execute(tr);
            ok = true;
        });
        return ok;
    } catch (const Exception &e) {
        ShowMessage(TextoOperador(e));
        return false;
    }
}
