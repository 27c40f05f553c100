// The transfer list of the management reports, read from the open tables.
#include "paf/RelatoriosGerenciais.h"

#include "data/SqlQuery.h"

namespace RelatoriosGerenciais {

// Reads the items that sit on a table with status 0 and carry an id_mesa_origem above 0; a null
// origin fails that test and is left out. The origin number comes from the item, the current
// number from the table joined to it.
QList<ItemMesaTransferida> ItensMesasTransferidas()
{
    SqlQuery q;
    q.SQL = QStringList{QStringLiteral("select i.numero_mesa_orig,m.numero_mesa,"),
                        QStringLiteral("i.id_produto,i.descricao,i.preco_total,i.quant"),
                        QStringLiteral("from mesas_abertas m, mesas_itens i"), QStringLiteral("where i.id_mesa = m.id"),
                        QStringLiteral("and m.status = 0"), QStringLiteral("and i.id_mesa_origem > 0")};
    q.Open();
    QList<ItemMesaTransferida> itens;
    for (q.First(); !q.Eof(); q.Next()) {
        auto f = [&](const char *nome) -> const Field & { return q.FieldByName(QLatin1String(nome)); };
        ItemMesaTransferida i;
        i.numero_mesa_orig = f("NUMERO_MESA_ORIG").AsString();
        i.numero_mesa = f("NUMERO_MESA").AsString();
        i.descricao = f("DESCRICAO").AsString();
        // A null quantity or price becomes 0, so the item still appears in the list.
        i.quant = f("QUANT").IsNull() ? 0 : f("QUANT").AsFloat();
        i.preco_total = f("PRECO_TOTAL").IsNull() ? 0 : f("PRECO_TOTAL").AsFloat();
        itens << i;
    }
    return itens;
}

// Shorthand that reads the list now and passes it to the overload taking one.
bool MesasTransferidas(RelatorioGerencialECF &ecf, int gIndiceTransfMesa)
{
    return MesasTransferidas(ecf, gIndiceTransfMesa, ItensMesasTransferidas());
}

} // namespace RelatoriosGerenciais
