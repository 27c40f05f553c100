// Restaurant tabs: the open tabs and their items, the conference lines, and a tab closed into an
// order of the sale road.
#include "data/DmNorvik.h"

#include "data/DmClientes.h"
#include "data/DmProdutos.h"
#include "data/EstoquePedido.h"
#include "data/Library.h"
#include "data/LibraryText.h"
#include "data/PedidoECF.h"
#include "platform/FormatBR.h"

namespace {

const QString S = QStringLiteral("S");

Field &campo(const DataSet &ds, const char *nome) { return ds.FieldByName(QLatin1String(nome)); }
QString txt(const DataSet &ds, const char *nome) { return campo(ds, nome).AsString(); }
double num(const DataSet &ds, const char *nome)
{
    // A null column reads as 0 here and in inteiro below, so a tab or item row with unfilled
    // amounts adds nothing to a sum and an unset id compares as 0.
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0.0 : f.AsFloat();
}
int inteiro(const DataSet &ds, const char *nome)
{
    const Field &f = campo(ds, nome);
    return f.IsNull() ? 0 : f.AsInteger();
}
void define(DataSet &ds, const char *nome, const QVariant &v) { campo(ds, nome).setValue(v); }

int decimais() { return gPedidoECF.Decimais ? gPedidoECF.Decimais() : 2; }

// One tab, or its items, read on the shared connection.
void abre(SqlQuery &q, const QString &sql, int pID)
{
    q.setSQL(sql);
    q.ParamByName(QStringLiteral("pID")).setAsInteger(pID);
    q.Open();
}
void abreMesa(SqlQuery &q, int pID)
{
    abre(q, QStringLiteral("select * from mesas_abertas where mesas_abertas.id = :pID"), pID);
}
void abreItensMesa(SqlQuery &q, int pID)
{
    abre(q, QStringLiteral("select * from mesas_itens where mesas_itens.id_mesa = :pID order by mesas_itens.id"), pID);
}

// The flag is trimmed before the comparison, so a value padded with blanks still counts as
// cancelled.
bool cancelado(const DataSet &item) { return txt(item, "CANCELADO").trimmed() == S; }

// What the tab is worth: its uncancelled items, each cut to the money decimals.
double totalItensMesa(SqlQuery &itens)
{
    // Each item is cut before it is added, so the order of the two steps matters: with 2 decimals,
    // two items of 1.239 give 1.23 + 1.23 = 2.46, while cutting the sum 2.478 would give 2.47. The
    // query is rewound first, so a caller may have read it already; it is left at its end.
    double total = 0;
    for (itens.First(); !itens.Eof(); itens.Next())
        if (!cancelado(itens))
            total += TruncaValor(decimais(), num(itens, "PRECO_TOTAL"));
    return total;
}

} // namespace

void TDmNorvik::gravaEmEscopo(ClientDataSet &ds)
{
    // A failed save becomes an exception so that the caller leaves its EscopoGravacao without
    // confirming it. After a good save the change log is merged, so the next Edit on the same row
    // is recorded as a fresh change against what was just written.
    if (!GravaDataSet(ds))
        throw EAbort();
    ds.MergeChangeLog();
}

void TDmNorvik::criaMesasDAV()
{
    CdsMesasAbertas.OnGetTableName = [] { return QStringLiteral("MESAS_ABERTAS"); };
    // Every move to another tab reloads its items. With no tab left the id asked for is 0, so the
    // items of the tab shown before do not stay on screen.
    CdsMesasAbertas.AfterScroll = [this](DataSet &ds) {
        Dados_MesasItens(ds.IsEmpty() ? 0 : inteiro(ds, "ID"));
    };
    CdsMesasItens.addCalcField(QStringLiteral("TRANSFERIDA"), ftString, 30);
    CdsMesasItens.addCalcField(QStringLiteral("INFORMA"), ftString, 50);
    // The transfer text is built only for items whose ID_MESA_ORIGEM is above zero; a null origin
    // reads as 0 and leaves the field empty.
    CdsMesasItens.OnCalcFields = [](DataSet &ds) {
        if (ds.Active() && inteiro(ds, "ID_MESA_ORIGEM") > 0)
            define(ds, "TRANSFERIDA", QStringLiteral("Mesa Transf. ") + txt(ds, "NUMERO_MESA_ORIG"));
    };
    CdsDavPV.Name = QStringLiteral("CdsDavPV");
}

bool TDmNorvik::Dados_MesasAbertas(const QDate &pDataBase)
{
    QStringList sql{QStringLiteral("select * from mesas_abertas"), QStringLiteral("where mesas_abertas.status = 0")};
    std::vector<std::pair<QString, QVariant>> params;
    if (pDataBase.isValid()) {
        // The whole day: a tab opened at any hour of that date is on or before it.
        sql << QStringLiteral("and mesas_abertas.data < :pDataBase");
        // The bound is midnight of the following day and is exclusive: for 10 March the parameter
        // is 11 March 00:00, which keeps a tab stamped 10 March 23:59. An invalid date adds no
        // condition, and every tab with status 0 is listed.
        params.emplace_back(QStringLiteral("pDataBase"), QDateTime(pDataBase.addDays(1), QTime(0, 0)));
    }
    sql << QStringLiteral("order by mesas_abertas.id");
    reabre(CdsMesasAbertas, sql, params);
    // The items follow the first tab as they follow every scroll.
    Dados_MesasItens(CdsMesasAbertas.IsEmpty() ? 0 : inteiro(CdsMesasAbertas, "ID"));
    return !CdsMesasAbertas.IsEmpty();
}

bool TDmNorvik::Dados_MesasItens(int pID)
{
    reabre(CdsMesasItens,
           {QStringLiteral("select * from mesas_itens"), QStringLiteral("where mesas_itens.id_mesa = :pID"),
            QStringLiteral("order by mesas_itens.id")},
           {{QStringLiteral("pID"), pID}});
    return !CdsMesasItens.IsEmpty();
}

QStringList TDmNorvik::LinhasConferenciaMesa(int pID, const QDateTime &agora)
{
    // The tab and its items are read through local queries, so printing a conference does not move
    // the datasets bound to the open tabs. An unknown id gives an empty list instead of a header
    // without items.
    SqlQuery mesa;
    abreMesa(mesa, pID);
    if (mesa.IsEmpty())
        return {};
    SqlQuery itens;
    abreItensMesa(itens, pID);
    const QString tracos(40, QLatin1Char('-'));
    // An invalid agora means the date and time stored on the tab are printed in place of the
    // caller's clock.
    const QDate data = agora.isValid() ? agora.date() : campo(mesa, "DATA").AsDateTime().date();
    const QTime hora = agora.isValid() ? agora.time() : campo(mesa, "HORA").AsDateTime().time();
    QStringList l{QStringLiteral("      * * * Conferencia de Mesa * * *      "),
                  QStringLiteral("Data: ") + data.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" - Hora: ")
                      + hora.toString(QStringLiteral("HH:mm:ss")),
                  QStringLiteral("Mesa No.: ") + txt(mesa, "NUMERO_MESA").trimmed(),
                  tracos,
                  QStringLiteral("Codigo   Descricao"),
                  QStringLiteral("Quant.  x  Preco    =     Total"),
                  tracos};
    const QString f3 = QStringLiteral("0.000");
    for (itens.First(); !itens.Eof(); itens.Next()) {
        // The product code is padded to five digits, so product 42 prints as 00042. The same text
        // is reused in the cancelled and transferred lines below, which lets them be matched to
        // their item.
        const QString codigo = PreencheZerosEsquerda(QString::number(inteiro(itens, "ID_PRODUTO")), 5);
        l << codigo + QStringLiteral(" - ") + txt(itens, "DESCRICAO").left(32);
        l << FormatFloat(f3, num(itens, "QUANT")) + QStringLiteral("   x   ") + FormatFloat(f3, num(itens, "PRECO_UNIT"))
                 + QStringLiteral("   =   ") + FormatFloat(f3, num(itens, "PRECO_TOTAL"));
        if (cancelado(itens))
            l << QStringLiteral("Produto ") + codigo + QStringLiteral(" - Cancelado");
        const QString origem = txt(itens, "NUMERO_MESA_ORIG").trimmed();
        if (!origem.isEmpty())
            l << QStringLiteral("Produto ") + codigo + QStringLiteral(" - Transf.da mesa: ") + origem;
    }
    // The total the coupon will carry: the uncancelled items, not a stored figure.
    l << tracos << QStringLiteral("Total da Mesa: ") + FormatFloat(QStringLiteral("0.00"), totalItensMesa(itens))
      << tracos << QStringLiteral("AGUARDE A EMISSÃO DO CUPOM FISCAL") << QString();
    return l;
}

int TDmNorvik::RegistraFechamentoMesa(int pIDMesa)
{
    // 1.
    Dados_Pedido(0, 0);
    // Opening the three datasets with id 0 clears the previous order from them before anything of
    // this tab is written, and leaves them open for the Append calls that follow.
    Dados_PedidoItens(0);
    Dados_PedidoFP(0, false);
    // 2.
    SqlQuery mesa;
    abreMesa(mesa, pIDMesa);
    if (mesa.IsEmpty())
        return 0;
    SqlQuery itensMesa;
    abreItensMesa(itensMesa, pIDMesa);

    int id = 0;
    try {
        // Everything up to confirma belongs to this scope. An exception on the way leaves it
        // unconfirmed, and the catch block then clears the datasets to match.
        EscopoGravacao escopo(QStringLiteral("MESA"));
        // 3.
        CdsPedidos.Append();
        // Append has already run the new-record rules, so IDCLIENTE holds the configured default
        // customer here. Its name and address are copied by hand, and contact columns that do not
        // exist are skipped.
        const int idCliente = inteiro(CdsPedidos, "IDCLIENTE");
        if (DmClientes && DmClientes->Dados_Contato(idCliente)) {
            const DataSet &c = DmClientes->CdsContatos;
            const struct { const char *pedido, *contato; } copia[] = {
                {"CLIENTE", "NOME"},
                {"END_ENTREGA", "END_ENTREGA"},
                {"NUM_END_ENTREGA", "NUM_END_ENTREGA"},
                {"COMPL_END_ENTREGA", "COMPL_ENT"},
                {"BAIRRO_END_ENTREGA", "BAIRRO_END_ENTREGA"},
                {"CID_END_ENTREGA", "CID_END_ENTREGA"},
                {"UF_END_ENTREGA", "UF_END_ENT"},
                {"CEP_END_ENTREGA", "CEP_END_ENTREGA"},
                {"CNPJCPF", "CNPJ_CPF"},
                {"INSCEST", "INSC_RG"},
            };
            for (const auto &k : copia)
                if (const Field *f = c.FindField(QLatin1String(k.contato)))
                    define(CdsPedidos, k.pedido, f->AsString());
        }
        // 4.
        for (const char *c : {"DATA_PEDIDO", "DATA_ENTREGA"})
            define(CdsPedidos, c, campo(mesa, "DATA").Value());
        for (const char *c : {"HORA_PEDIDO", "HORA_ENTREGA"})
            define(CdsPedidos, c, campo(mesa, "HORA").Value());
        define(CdsPedidos, "CER", inteiro(mesa, "CER_CONFERENCIA"));
        define(CdsPedidos, "COO_CONF_MESA", inteiro(mesa, "COO"));
        define(CdsPedidos, "ID_MESA", inteiro(mesa, "ID"));
        gravaEmEscopo(CdsPedidos);
        // The header is saved before its items because each of them takes its IDPEDIDO from the
        // current CdsPedidos row.
        id = inteiro(CdsPedidos, "ID");
        Dados_PedidoItens(id);

        // 5.
        for (itensMesa.First(); !itensMesa.Eof(); itensMesa.Next()) {
            // InsereItemCupom works on the product row that is loaded at the time, so this lookup
            // has to come before it for each item. A product missing from the catalogue abandons
            // the whole closing, unlike an item refused by the rules.
            if (!DmProdutos->Dados_Produto(inteiro(itensMesa, "ID_PRODUTO")))
                throw Exception(QStringLiteral("O produto %1 da mesa não está cadastrado.")
                                    .arg(inteiro(itensMesa, "ID_PRODUTO")));
            const DataSet &p = DmProdutos->CdsProdutos;
            DmProdutos->Dados_NCM(txt(p, "CODIGO_NCM"), inteiro(p, "EXCECAO_NCM"));
            // A refusal by the item's rules was shown; the other items go on.
            if (!InsereItemCupom(num(itensMesa, "QUANT"), 0, 0, false))
                continue;
            CdsPedidoItens.MergeChangeLog();
            // InsereItemCupom priced the item from the catalogue, so a second save puts the tab's
            // own price on it. An uncancelled item passes through the before-post rules again,
            // which work out VALOR_TOTAL from the new VALOR; a cancelled one skips them and keeps
            // the tab's figure.
            CdsPedidoItens.Edit();
            define(CdsPedidoItens, "VALOR", num(itensMesa, "PRECO_UNIT"));
            define(CdsPedidoItens, "VALOR_TOTAL", num(itensMesa, "PRECO_TOTAL"));
            define(CdsPedidoItens, "CANCELADO", cancelado(itensMesa) ? S : QStringLiteral("N"));
            gravaEmEscopo(CdsPedidoItens);
        }
        // The order is worth what its items are; only what is sold carries a tax burden.
        RecalculaTotaisPedido(id);
        // This must follow the fresh sum above, since it answers from the kept totals.
        // DefineCargaTributaria then leaves CdsPedidos in edit, which the two writes after it
        // need.
        const double total = RetornaTotalCupom(id);
        DefineCargaTributaria(id);
        define(CdsPedidos, "VALOR", total);
        define(CdsPedidos, "VALOR_TOTAL", total);
        gravaEmEscopo(CdsPedidos);
        escopo.confirma();
    } catch (...) {
        // Nothing of the tab's order stays, in the database or in the datasets.
        m_totais = TotaisPedido();
        Dados_Pedido(0, 0);
        Dados_PedidoItens(0);
        throw;
    }
    // 6.
    Dados_Pedido(id, 0);
    // The order is read again from the database after the scope is confirmed, and the cursor is
    // put on its last item.
    Dados_PedidoItens(id);
    CdsPedidoItens.Last();
    return id;
}
