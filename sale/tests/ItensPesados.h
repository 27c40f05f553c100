#pragma once
// Six weighed items, each quantity x price cut to the cent as the order computes it: the cases
// where the cut drops half a cent or more (6,495; 16,02966; 3,495; 8,62566) and where it does
// not (30,46155; 16,39155).
#include <QString>
#include <QStringList>

namespace pesados {

struct Item
{
    const char *codigo;   // typed at the sale screen: quantity, "X", EAN
    const char *quantidade, *preco;
    const char *total;    // quantity x price, cut
};

// Products 4 (12,99/kg) and 5 (6,99/kg), sold by fraction.
inline const char *kEanTomate = "7894900011517";
inline const char *kEanBanana = "7891000315507";

inline const Item kItens[] = {
    {"0,500X7894900011517", "0.500", "12.99", "6.49"},  {"1,234X7894900011517", "1.234", "12.99", "16.02"},
    {"2,345X7894900011517", "2.345", "12.99", "30.46"}, {"0,500X7891000315507", "0.500", "6.99", "3.49"},
    {"1,234X7891000315507", "1.234", "6.99", "8.62"},   {"2,345X7891000315507", "2.345", "6.99", "16.39"},
};
inline const char *kTotal = "81.47";        // the sum of the cut totals
inline const char *kTotalTela = "81,47";
inline const char *kPago = "100.00";
inline const char *kTroco = "18.53";

// The insert of the two products for a table with these columns and a stock row each.
inline QStringList produtos(const QString &colunasExtras = QString(), const QString &valoresExtras = QString())
{
    const QString cols = QStringLiteral("insert into produtos (id, descricao, ean13, preco_venda, preco_compra, unidade, "
                                        "fracionado, cst_interno, aliquota_icms, tributacao, codigo_ncm, excecao_ncm, "
                                        "controlar_estoque, estoque, cst_pis, cst_cofins, aliquota_pis, aliquota_cofins, "
                                        "cfop_interno, reducao_base, mva, margem_lucro, aliquota_ipi, combustivel%1) values ")
                             .arg(colunasExtras);
    const QString resto = QStringLiteral(", 'KG', 'S', '000', 18, 2, '07020000', 0, 'N', 1000, '01', '01', 1.65, 7.6, "
                                         "'5102', 0, 0, 0, 0, 'N'%1)")
                              .arg(valoresExtras);
    return {cols + QStringLiteral("(4, 'TOMATE ITALIANO KG', '%1', 12.99, 5").arg(QLatin1String(kEanTomate)) + resto,
            cols + QStringLiteral("(5, 'BANANA PRATA KG', '%1', 6.99, 3").arg(QLatin1String(kEanBanana)) + resto,
            QStringLiteral("insert into estoque (id, idempresa, idproduto, quantidade) values (4, 1, 4, 1000)"),
            QStringLiteral("insert into estoque (id, idempresa, idproduto, quantidade) values (5, 1, 5, 1000)")};
}

// The item totals expected, one "quantity|total" per item.
inline QStringList totaisEsperados()
{
    QStringList r;
    for (const Item &i : kItens)
        r << QStringLiteral("%1|%2").arg(QLatin1String(i.quantidade), QLatin1String(i.total));
    return r;
}

} // namespace pesados
