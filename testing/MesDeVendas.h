/*
 * Fills a test database in two steps: empresa() writes company 1 and its accountant, and
 * movimento() writes the products, contacts, sales, Z reductions, purchases and notes that refer
 * to that company. movimento() runs nothing while it builds: its lambdas queue insert statements
 * in one list and hand out the ids that tie items to their order and totalisers to their Z, and a
 * final loop executes the list in order. Order totals, Z figures and tax amounts are typed beside
 * the items they sum up and nothing compares them, so a changed quantity, price or rate must be
 * carried by hand into each of them.
 */
#pragma once
// A month of sales of one store (March 2016, company 1), written row by row into a database
// built from db/: fiscal-printer coupons on two printers with their Z reductions and
// totalisers, NF-e, NFC-e, CF-e, purchases, hand-written sale notes and fuel. Rows outside the
// month or of another company lie around it and must never reach a file. Header only; a test
// that includes it links the `data` library.
//
// The figures the files must show are not stored here: the tests add up the rows themselves.

#include "data/FbConnection.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace mesdevendas {

// First and last day of the month, both included.
inline const QDate kInicio(2016, 3, 1);
// Sales on the 31st carry times from 09:00 on, so a filter on date and time has to cover the whole
// of this day, not stop at its midnight.
inline const QDate kFim(2016, 3, 31);

// 44 digits: state 35, year-month, CNPJ, model, series, number, emission type, code, check digit.
inline QString chave(const char *modelo, int numero)
{
    // The parts add up to 6 + 14 + 2 + 3 + 9 + 1 + 8 + 1 = 44 digits, and `numero` goes in twice,
    // padded to 9 and then to 8. Padding never cuts, so a number above 8 digits would lengthen the
    // key. The year-month is fixed: the February row gets a 1603 key too and is out of the month
    // by its dates alone.
    return QStringLiteral("351603") + QStringLiteral("11111111000191") + QString::fromLatin1(modelo)
           + QStringLiteral("001") + QStringLiteral("%1").arg(numero, 9, 10, QLatin1Char('0')) + QStringLiteral("1")
           + QStringLiteral("%1").arg(numero, 8, 10, QLatin1Char('0')) + QStringLiteral("0");
}

// The CF-e key: SAT serial 900001234 at characters 23-31, the CF-e number at 32-37.
inline QString chaveCFe(int numero)
{
    // The literal is 22 characters (state, year-month, CNPJ, model 59), which puts the serial at
    // 23; the seven closing digits bring the key to 44. `numero` must fit in 6 digits or
    // everything after it shifts.
    return QStringLiteral("3516031111111100019159%1%2%3")
        .arg(QStringLiteral("900001234"))
        .arg(numero, 6, 10, QLatin1Char('0'))
        .arg(QStringLiteral("1234561"));
}

// The result already has its SQL quotes, as in '2016-03-04 10:00', so it goes into a statement
// bare. It can only name days of March 2016; dates outside the month are written out by hand.
inline QString dia(int d, const char *hora = "10:00") { return QStringLiteral("'2016-03-%1 %2'").arg(d, 2, 10, QLatin1Char('0')).arg(QString::fromLatin1(hora)); }

// The company and its accountant, when the database has none yet.
inline void empresa(FbConnection &c, bool inserir)
{
    // Shared by both cases, so company 1 ends up with the same data whether it was just inserted
    // or already there.
    const QString campos = QStringLiteral(
        "razao_social = 'POSTO TESTE LTDA', fantasia = 'POSTO', cnpj_cpf = '11111111000191', "
        "inscricao_rg = '111.111.111.111', uf = 'SP', cidade = 'SAO PAULO', cod_municipio = '3550308', "
        "cep = '01001-000', endereco = 'RUA A', numero = '10', bairro = 'CENTRO', telefone = '(11) 3333-4444', "
        "idcontador = 1, crt = 2");
    // Only a minimal row, enough for the update below to find id 1. Pass false when the database
    // already has company 1.
    if (inserir)
        c.ExecuteDirect(QStringLiteral("insert into empresa (id, razao_social) values (1, 'X')"));
    // With no company 1 in the table this update would match no row, hence the insert above.
    c.ExecuteDirect(QStringLiteral("update empresa set %1 where id = 1").arg(campos));
    // Runs whatever `inserir` says, so accountant 1 must not exist beforehand.
    c.ExecuteDirect(QStringLiteral("insert into contador (id, contabilidade, cpf_contador, crc_contador, cep, "
                                   "cod_municipio) values (1, 'CONTABIL', '12345678909', 'SP123', '01001000', "
                                   "'3550308')"));
}

// Ids are fixed, so this expects a database where they are still free, and is meant to run once on
// it. Company 2 appears only as the owner of one order; no row is written for it here.
inline void movimento(FbConnection &c)
{
    // Base rows come first because later statements point at them by literal id: contacts 10 and
    // 11 are used by sales, 20 and 21 by purchases, products 1 to 5 by the items.
    QStringList s = {
        "insert into classificacao (id, descricao, apropriar_icms_ap) values (1, 'VENDA', 'N')",
        "insert into contato (id, nome, cnpj_cpf, insc_rg, uf_end, codcidade, ativo) "
        "values (10, 'CLIENTE NF', '22222222000191', '77.777.777', 'RJ', '3304557', 'T')",
        "insert into contato (id, nome, cnpj_cpf, insc_rg, uf_end, codcidade, ativo) "
        "values (11, 'CONSUMIDOR', '11111111111', '', 'SP', '3550308', 'T')",
        "insert into contato (id, nome, cnpj_cpf, insc_rg, uf_end, codcidade, ativo) "
        "values (20, 'DISTRIBUIDORA', '33333333000191', '123456', 'SP', '3550308', 'T')",
        "insert into contato (id, nome, cnpj_cpf, insc_rg, uf_end, codcidade, ativo) "
        "values (21, 'ATACADO', '44444444000191', '654321', 'SP', '3550308', 'T')",
        "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel, tributacao) "
        "values (1, 'ARROZ', 'UN', 18, 3, '10063021', 'N', 2)",
        "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel, tributacao) "
        "values (2, 'FEIJAO', 'KG', 7, 4, '07133319', 'N', 2)",
        "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel, tributacao) "
        "values (3, 'LIVRO', 'UN', 0, 10, '49019900', 'N', 0)",
        "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel, tributacao) "
        "values (4, 'GASOLINA', 'LT', 0, 3, '27101259', 'S', 1)",
        "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel, tributacao) "
        "values (5, 'REFRIGERANTE', 'UN', 0, 2, '22021000', 'N', 1)",
        "insert into estoque (id, idempresa, idproduto, quantidade) values (1, 1, 1, 500)",
        "insert into estoque (id, idempresa, idproduto, quantidade) values (2, 1, 2, 200)",
        "insert into estoque (id, idempresa, idproduto, quantidade) values (3, 1, 3, 50)",
        "insert into estoque (id, idempresa, idproduto, quantidade) values (4, 1, 4, 9000)",
        "insert into estoque (id, idempresa, idproduto, quantidade) values (5, 1, 5, 300)",
        "insert into tanques_abastec (id, tanque_numero, id_produto) values (1, 1, 4)",
        "insert into bombas_abastec (id, bomba_numero, serie, fabricante, modelo, tipo_medicao) "
        "values (1, 1, 'B001', 'FABRICA', 'M1', 1)",
        "insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador, encerrante) values (1, 1, 1, '01', 0)",
        "insert into bombas_lacres (id, id_bomba, num_lacre, data_aplic) values (1, 1, 'L123', '2016-01-05')",
    };
    // Each counter is raised before use, so the first order and the first item are both 1001 and
    // the first Z is 1. The lambdas capture them by reference and share them across all the blocks
    // below.
    int idPedido = 1000, idItem = 1000, idZ = 0, idTot = 0;
    const auto pedido = [&](const QString &colunas, const QString &valores) {
        // `valores` must start with the five fixed columns after the id (customer, seller,
        // classification, confirmed, company) and go on in the order of `colunas`. That is why
        // callers begin with "11, 1, 1, 'S', 1".
        s << QStringLiteral("insert into pedido (id, idcliente, id_vendedor, id_classificacao, confirmada, idempresa, "
                            "%1) values (%2, %3)")
                 .arg(colunas)
                 .arg(++idPedido)
                 .arg(valores);
        // The id of the order just queued, which the caller passes to item() as `ped`.
        return idPedido;
    };
    // produto, quantidade, preço, cst, cfop, alíquota; the ICMS is the rate applied to the total.
    const auto item = [&](int ped, int num, int prod, double qtd, double preco, const char *cst, const char *cfop,
                          double aliq, const QString &extraCol = {}, const QString &extraVal = {}) {
        // Two units at 5 with rate 18 give total 10, base 10 and ICMS 1.8. With rate 0 the base is
        // 0 as well, not the total.
        const double total = qtd * preco;
        const double base = aliq > 0 ? total : 0, icms = aliq > 0 ? total * aliq / 100 : 0;
        // `extraCol` and `extraVal` are pasted straight after the last column and value, so each
        // must bring its own leading comma and both must list the same number of fields. Left
        // empty, they add nothing.
        s << QStringLiteral("insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, "
                            "cancelado, cst, cfop, aliq_icms, base_icms, valor_icms, num_item%1) values (%2, %3, %4, "
                            "%5, %6, %7, 'N', '%8', '%9', %10, %11, %12, %13%14)")
                 .arg(extraCol)
                 .arg(++idItem)
                 .arg(ped)
                 .arg(prod)
                 .arg(qtd)
                 .arg(preco)
                 .arg(total)
                 .arg(QString::fromLatin1(cst), QString::fromLatin1(cfop))
                 .arg(aliq)
                 .arg(base)
                 .arg(icms)
                 .arg(num)
                 .arg(extraVal);
    };
    // `total` has to equal the sum of the items queued afterwards. `data` arrives already quoted,
    // and the one `coo` also fills the ccf column. Cancelling changes only the `cancelado` flag:
    // the order stays confirmed and keeps its value.
    const auto cupom = [&](const QString &data, const char *serie, int coo, double total, bool cancelado = false) {
        return pedido(QStringLiteral("data_pedido, data_entrega, cancelado, coo, ccf, numserieecf, modelo, valor, "
                                     "valor_total"),
                      QStringLiteral("11, 1, 1, 'S', 1, %1, %1, '%2', %3, %3, '%4', '2D', %5, %5")
                          .arg(data)
                          .arg(cancelado ? QStringLiteral("S") : QStringLiteral("N"))
                          .arg(coo)
                          .arg(QString::fromLatin1(serie))
                          .arg(total));
    };
    // `gt` is the grand total after the day's sales, so callers add the day before calling. The
    // amounts in `totais` should sum to `bruta`.
    const auto reducao = [&](int d, const char *serie, const char *caixa, int crz, int cooIni, int cooFim, double bruta,
                             double gt, const QList<QPair<QString, double>> &totais) {
        s << QStringLiteral("insert into registro60m (id, data_movimento, seriaecf, contador_reinicio, "
                            "contador_reducao, coo_inicial, coo_final, venda_bruta, grande_total, caixa, idempresa) "
                            "values (%1, '2016-03-%2', '%3', 1, %4, %5, %6, %7, %8, '%9', 1)")
                 .arg(++idZ)
                 .arg(d, 2, 10, QLatin1Char('0'))
                 .arg(QString::fromLatin1(serie))
                 .arg(crz)
                 .arg(cooIni)
                 .arg(cooFim)
                 .arg(bruta)
                 .arg(gt)
                 .arg(QString::fromLatin1(caixa));
        // `idZ` still holds the id of the Z queued just above, which links these rows to it.
        for (const auto &t : totais)
            s << QStringLiteral("insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) "
                                "values (%1, %2, '%3', %4)")
                     .arg(++idTot)
                     .arg(idZ)
                     .arg(t.first)
                     .arg(t.second);
    };

    // Fiscal printers: ECF001 every day, ECF002 every third day.
    double gt1 = 1000, gt2 = 500;
    // ECF001 derives its COO and Z number from the day; ECF002 sells only on some days, so its
    // numbers need counters of their own.
    int crz2 = 0, coo2 = 0;
    for (int d = 1; d <= 31; ++d) {
        // Five numbers a day: three coupons, one used only by the cancelled coupon of day 15, and
        // the last for the Z. Day 15 runs from 71 to 75, with the cancelled coupon at 74; day 31
        // ends at 155.
        const int coo = (d - 1) * 5 + 1;
        // First coupon: 2 x 5 = 10, all at 18%.
        int p = cupom(dia(d, "09:00"), "ECF001", coo, 10);
        item(p, 1, 1, 2, 5, "000", "5102", 18);
        // Two items under different treatments: 8 at 7% plus 20 at rate 0, giving 28.
        p = cupom(dia(d, "09:10"), "ECF001", coo + 1, 28);
        item(p, 1, 2, 1, 8, "000", "5102", 7);
        item(p, 2, 3, 1, 20, "040", "5102", 0);
        p = cupom(dia(d, "09:20"), "ECF001", coo + 2, 40);
        // The pump readings advance by the 10 sold, 0 to 10 on day 1 and 300 to 310 on day 31, so
        // each day starts where the previous one ended. Changing the quantity means changing both
        // readings.
        item(p, 1, 4, 10, 4, "060", "5656", 0, QStringLiteral(", id_bico, id_tanque, id_bomba, ei, ef"),
             QStringLiteral(", 1, 1, 1, %1, %2").arg((d - 1) * 10).arg(d * 10));
        if (d == 15) {
            // Cancelled on the printer: in no Sintegra record; the EFD declares it by its number alone.
            p = cupom(dia(d, "09:30"), "ECF001", coo + 3, 500, true);
            // The item itself is written with `cancelado` 'N'; only its order says 'S'. A sum over
            // items must look at the order too, or it picks up these 500.
            item(p, 1, 1, 100, 5, "000", "5102", 18);
        }
        // 10 + 28 + 40, the three valid coupons; the cancelled 500 stays out. The total goes from
        // 1078 on day 1 to 3418 on day 31.
        gt1 += 78;
        // The totalisers split the same 78 by tax treatment: 10 at 18%, 8 at 7%, 20 for the book
        // and 40 for the fuel.
        reducao(d, "ECF001", "001", d, coo, coo + 4, 78, gt1,
                {{QStringLiteral("1800"), 10}, {QStringLiteral("0700"), 8}, {QStringLiteral("I"), 20},
                 {QStringLiteral("F"), 40}});
        // Ten days, 3 to 30.
        if (d % 3 == 0) {
            ++coo2;
            p = cupom(dia(d, "15:00"), "ECF002", coo2, 15);
            item(p, 1, 1, 3, 5, "000", "5102", 18);
            gt2 += 15;
            // The coupon, then the Z on the next COO.
            reducao(d, "ECF002", "002", ++crz2, coo2, coo2 + 1, 15, gt2, {{QStringLiteral("1800"), 15}});
            // Takes the number the Z used: day 3 has coupon 1 and Z 2, day 6 has coupon 3 and Z 4,
            // and day 30 ends at 20.
            ++coo2;
        }
    }
    // NF-e to a customer: a taxed item and one under tax substitution.
    int nf = 0;
    // `nf` runs on into the NFC-e loop, so these are notes 1001 to 1004 and those are 55 and 56.
    for (int d : {4, 11, 18, 25}) {
        ++nf;
        // The order carries the customer's CNPJ with punctuation while contact 10 holds bare
        // digits, so the two match only once the punctuation is dropped. Value 130 is 100 + 30,
        // but base 100 and ICMS 18 come from the first item alone.
        const int p = pedido(QStringLiteral("data_pedido, data_entrega, cancelado, status_nfe, numero_doc, chave_nfe, "
                                            "modelo, cnpjcpf, inscest, valor, desconto, valor_total, base_icms, "
                                            "valor_icms"),
                             QStringLiteral("10, 1, 1, 'S', 1, %1, %1, 'N', '100', '%2', '%3', '55', "
                                            "'22.222.222/0001-91', '77.777.777', 130, 0, 130, 100, 18")
                                 .arg(dia(d))
                                 .arg(QStringLiteral("%1").arg(1000 + nf, 6, 10, QLatin1Char('0')))
                                 .arg(chave("55", 1000 + nf)));
        item(p, 1, 1, 20, 5, "000", "5102", 18);
        item(p, 2, 5, 10, 3, "060", "5405", 0);
    }
    // NFC-e (no participant).
    for (int d : {7, 21}) {
        ++nf;
        // No CNPJ or state registration is written on the order, although its customer id is still
        // contact 11. ICMS 3.6 is 18% of 4 x 5.
        const int p = pedido(QStringLiteral("data_pedido, data_entrega, cancelado, status_nfe, numero_doc, chave_nfe, "
                                            "modelo, valor, valor_total, base_icms, valor_icms"),
                             QStringLiteral("11, 1, 1, 'S', 1, %1, %1, 'N', '100', '%2', '%3', '65', 20, 20, 20, 3.6")
                                 .arg(dia(d, "22:30"))
                                 .arg(50 + nf)
                                 .arg(chave("65", 50 + nf)));
        item(p, 1, 1, 4, 5, "000", "5102", 18);
    }
    // CF-e of the SAT, one a day in the first ten days.
    for (int d = 1; d <= 10; ++d) {
        // Number and SAT serial exist only inside the key, since neither the document number nor
        // the printer serial column is filled. The stored key has "CFe" in front, which moves the
        // positions given at chaveCFe() by three. ICMS 1.46 is 0.90 on the 5 plus 0.56 on the 8.
        const int p = pedido(QStringLiteral("data_pedido, data_entrega, cancelado, modelo, chave_nfe, valor, "
                                            "valor_total, valor_icms"),
                             QStringLiteral("11, 1, 1, 'S', 1, %1, %1, 'N', '59', 'CFe%2', 13, 13, 1.46")
                                 .arg(dia(d, "12:00"))
                                 .arg(chaveCFe(100 + d)));
        item(p, 1, 1, 1, 5, "000", "5102", 18);
        item(p, 2, 2, 1, 8, "000", "5102", 7);
    }
    // Outside the month, or of another company.
    {
        // Each of these three orders fails one condition only. This one belongs to company 1 but
        // falls on 29 February, the day before kInicio.
        int p = pedido(QStringLiteral("data_pedido, data_entrega, cancelado, status_nfe, numero_doc, chave_nfe, modelo, "
                                      "valor, valor_total, base_icms, valor_icms"),
                       QStringLiteral("10, 1, 1, 'S', 1, '2016-02-29 18:00', '2016-02-29 18:00', 'N', '100', '999', "
                                      "'%1', '55', 50, 50, 50, 9")
                           .arg(chave("55", 999)));
        item(p, 1, 1, 10, 5, "000", "5102", 18);
        // Inside the month but of company 2, so only a company filter keeps it out.
        p = pedido(QStringLiteral("data_pedido, data_entrega, cancelado, status_nfe, numero_doc, chave_nfe, modelo, "
                                  "valor, valor_total, base_icms, valor_icms"),
                   QStringLiteral("10, 1, 1, 'S', 2, %1, %1, 'N', '100', '998', '%2', '55', 50, 50, 50, 9")
                       .arg(dia(15))
                       .arg(chave("55", 998)));
        item(p, 1, 1, 10, 5, "000", "5102", 18);
        // The day after kFim, on a printer that does have sales in the month. COO 200 is clear of
        // the 155 that ECF001 reaches on the 31st, and no Z is written for it.
        p = cupom(QStringLiteral("'2016-04-01 09:00'"), "ECF001", 200, 10);
        item(p, 1, 1, 2, 5, "000", "5102", 18);
    }
    // Purchases: fuel, a taxed product, one under tax substitution.
    s << QStringLiteral("insert into compras (id, idfornecedor, idempresa, id_classificacao, nota, data_compra, "
                        "cancelado, devolucao, valor, valor_total, base_icms, valor_icms) values (1, 20, 1, 1, '900', "
                        "'2016-03-02', 'N', 'N', 15000, 15000, 0, 0)")
      << QStringLiteral("insert into compras_itens (id, idcompra, idproduto, quantidade, valor, valor_total, cancelado, "
                        "cst, cfop, aliq_icms, base_icms, valor_icms) values (1, 1, 4, 5000, 3, 15000, 'N', '060', "
                        "'1652', 0, 0, 0)")
      << QStringLiteral("insert into compras (id, idfornecedor, idempresa, id_classificacao, nota, data_compra, "
                        "cancelado, devolucao, valor, valor_total, base_icms, valor_icms) values (2, 21, 1, 1, '901', "
                        "'2016-03-09', 'N', 'N', 600, 600, 600, 108)")
      << QStringLiteral("insert into compras_itens (id, idcompra, idproduto, quantidade, valor, valor_total, cancelado, "
                        "cst, cfop, aliq_icms, base_icms, valor_icms) values (2, 2, 1, 200, 3, 600, 'N', '000', "
                        "'1102', 18, 600, 108)")
      << QStringLiteral("insert into compras (id, idfornecedor, idempresa, id_classificacao, nota, data_compra, "
                        "cancelado, devolucao, valor, valor_total, base_icms, valor_icms) values (3, 21, 1, 1, '902', "
                        "'2016-03-16', 'N', 'N', 200, 200, 0, 0)")
      << QStringLiteral("insert into compras_itens (id, idcompra, idproduto, quantidade, valor, valor_total, cancelado, "
                        "cst, cfop, aliq_icms, base_icms, valor_icms) values (3, 3, 5, 100, 2, 200, 'N', '060', "
                        "'1403', 0, 0, 0)")
      << QStringLiteral("insert into compras (id, idfornecedor, idempresa, id_classificacao, nota, data_compra, "
                        "cancelado, devolucao, valor, valor_total, base_icms, valor_icms) values (4, 21, 1, 1, '903', "
                        "'2016-03-20', 'S', 'N', 999, 999, 0, 0)");
    // Sale notes written by hand (model 02, series D).
    int r61 = 0;
    for (int d : {14, 28})
        for (int k = 0; k < 2; ++k) {
            // Notes 1 and 2 fall on the 14th, 3 and 4 on the 28th, each a single row with its own
            // product and tax: 1 x 5 at 18% gives 0.9. The day is inserted without padding, so the
            // list above should keep to two-digit days.
            ++r61;
            s << QStringLiteral("insert into registro61 (id, data_emissao, num_ordem, serie, modelo, idproduto, "
                                "quantidade, valor, total, idempresa, id_cliente, cst, cfop, base_icms, aliq_icms, "
                                "valor_icms) values (%1, '2016-03-%2 11:00', '%3', 'D', '02', 1, 1, 5, 5, 1, 11, "
                                "'000', '5102', 5, 18, 0.9)")
                     .arg(r61)
                     .arg(d)
                     .arg(r61);
        }
    // Runs in the order queued, so every order precedes its items and every Z its totalisers. The
    // loop makes no transaction call of its own.
    for (const QString &sql : s)
        c.ExecuteDirect(sql);
}

} // namespace mesdevendas
