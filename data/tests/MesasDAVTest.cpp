// Restaurant tabs closed into orders, the list of DAV and pre-sale documents without a document,
// the order-file import (one file, one transaction) and the composite-stock file.
#include "data/DmClientes.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "data/Library.h"
#include "data/PedidoECF.h"
#include "data/SqlQuery.h"
#include "platform/Paths.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Gives each test a seeded database and freshly built data modules, published through the global
// pointers that the application code uses. The helpers write tabs and import files and read tables
// back as text, so the tests compare stored rows and not just what the datasets hold.
class MesasDAVTest : public DatabaseTest
{
protected:
    // The base class goes first because exec needs its connection. The rows must exist before the
    // modules load the company and its configuration, and the globals are set before the modules
    // are built.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // Forms 5 and 7 share document kind 3, but 5 is inactive, so an import of that kind has to
        // settle on 7. Company 2 exists to show that rows of another company are left out. The NCM
        // row supplies the rates 10, 12 and 2 % behind the tax burdens expected below.
        const char *seed[] = {
            "insert into empresa (id, razao_social, uf) values (1, 'RESTAURANTE BOM PRATO LTDA', 'SP')",
            "insert into empresa (id, razao_social, uf) values (2, 'FILIAL', 'SP')",
            "insert into config (id_empresa, cliente_padrao, vendedor_padrao, classifica_padrao, classifica_nfce, "
            "formapag_padrao, tipodoc_padrao, estoque_negatico, permitirvalornegativo, numped_seq) "
            "values (1, 1, 1, 20, 20, 1, 0, 'S', 'S', 'N')",
            "insert into contato (id, nome, ativo) values (1, 'CONSUMIDOR', 'T')",
            "insert into classificacao (id, descricao, tipo, tipo_movimento, baixar_estoque, modelo, natop, "
            "apropriar_icms_ap) values (20, 'VENDA', 0, 1, 'S', '59', 'VENDA', 'N')",
            "insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
            "quant_pagtos) values (1, 'DINHEIRO', 0, 'N', 'S', 'T', '0', 1)",
            "insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
            "quant_pagtos) values (5, 'A PRAZO ANTIGO', 3, 'S', 'N', 'F', '30', 1)",
            "insert into forma_pagto (id, descricao, tipo_documento, gerar_conta, movimeno_caixa, ativo, forma_pagto, "
            "quant_pagtos) values (7, 'A PRAZO', 3, 'S', 'N', 'T', '30', 1)",
            "insert into ncm (codigo, excecao, aliq_nacional, aliq_estadual, aliq_municipal) values ('21069090', 0, 10, 12, 2)",
        };
        for (const char *s : seed)
            exec(QString::fromUtf8(s));
        // Just products 12, 34 and 56 are registered, each at 10,00 with that NCM code. The tests
        // use 77 and 999 as products that do not exist.
        for (int id : {12, 34, 56})
            exec(QString("insert into produtos (id, descricao, ean13, preco_venda, preco_compra, cst_interno, "
                         "aliquota_icms, cst_pis, cst_cofins, aliquota_pis, aliquota_cofins, codigo_ncm, unidade, "
                         "estoque, reducao_base, mva, margem_lucro, aliquota_ipi, tributacao, controlar_estoque) "
                         "values (%1, 'PRATO %1', '789000000%1', 10, 1, '000', 18, '01', '01', 0, 0, '21069090', "
                         "'UN', 100, 0, 0, 0, 0, 2, 'S')")
                     .arg(id));
        gIDEmpresa = 1;
        gModoDocumento = 2;
        gPedidoECF = TPedidoECF();
        // This counter is register 001; the import tests rely on it to tell its own orders from
        // those of other registers.
        gPedidoECF.Caixa = [] { return QStringLiteral("001"); };
        gPedidoECF.Decimais = [] { return 2; };
        produtos = std::make_unique<TDmProdutos>(QStringLiteral("###,##0.00"), 2);
        DmProdutos = produtos.get();
        clientes = std::make_unique<TDmClientes>(QStringLiteral("###,##0.00"));
        DmClientes = clientes.get();
        norvik = std::make_unique<TDmNorvik>();
        DmNorvik = norvik.get();
        norvik->Dados_Empresa(1);
        norvik->Dados_Config(1);
        norvik->CarregaDadosEmpresa();
        dialogs.allowLeftovers();
    }
    // The modules are destroyed while the database of the base class still stands, in the reverse
    // order of their creation. Each global pointer is cleared with its module, so none is left
    // pointing to a destroyed object.
    void TearDown() override
    {
        norvik.reset();
        DmNorvik = nullptr;
        clientes.reset();
        DmClientes = nullptr;
        produtos.reset();
        DmProdutos = nullptr;
        gPedidoECF = TPedidoECF();
        DatabaseTest::TearDown();
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    // Turns each row into one string with its fields joined by '|'. Values are trimmed, so the
    // padding of fixed-width columns does not matter, and a null reads the same as an empty text.
    // Decimals appear with a comma and no trailing zeros, as in "10,5".
    QStringList linhas(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        QStringList r;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList c;
            for (Field *f : q.Fields())
                c << (f->IsNull() ? QString() : f->AsString().trimmed());
            r << c.join('|');
        }
        return r;
    }
    // WriteOnly empties a file left by an earlier case, so the same name can be used again. The
    // QFile closes on return, which puts the content on disk before the import reads it and frees
    // the file for deletion.
    QString arquivo(const QString &nome, const QByteArray &conteudo)
    {
        const QString p = Paths::besideProgram(nome);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
        return p;
    }
    // Opens the order, item and payment datasets for number 0, which no test uses as an order. The
    // tests call it before each import, so that records of an earlier one are not still loaded.
    void vazios()
    {
        norvik->Dados_Pedido(0, 0);
        norvik->Dados_PedidoItens(0);
        norvik->Dados_PedidoFP(0, false);
    }
    // A tab with its items: (product, quantity, unit price, line total, cancelled, origin table).
    struct ItemMesa
    {
        int produto;
        double quant, unit, total;
        const char *cancelado;
        const char *origem;
    };
    // Writes the id into both id and id_mesa, and the items refer to it. valor is stored as given
    // and not summed from the items, which lets a test make the two disagree. data is pasted in as
    // an SQL expression, so "current_date - 3" works. An item with an origin gets 90 as its source
    // tab and the quoted number; without one it gets 0 and null.
    void mesa(int id, const char *numero, double valor, const std::vector<ItemMesa> &itens, const char *data = "current_date")
    {
        exec(QString("insert into mesas_abertas (id, id_mesa, numero_mesa, data, hora, valor, cer_conferencia, coo, "
                     "status) values (%1, %1, '%2', %3, cast('now' as timestamp), %4, 0, 0, 0)")
                 .arg(id).arg(numero).arg(data).arg(valor));
        for (const ItemMesa &i : itens)
            exec(QString("insert into mesas_itens (id, id_mesa, id_produto, descricao, quant, preco_unit, preco_total, "
                         "cancelado, id_mesa_origem, numero_mesa_orig) values (gen_id(mesas_itens_id, 1), %1, %2, "
                         "'PRATO %2', %3, %4, %5, '%6', %7, %8)")
                     .arg(id).arg(i.produto).arg(i.quant).arg(i.unit).arg(i.total).arg(i.cancelado)
                     .arg(i.origem ? 90 : 0).arg(i.origem ? QString("'%1'").arg(i.origem) : QString("null")));
    }

    // A header for register caixa, DAV numero, total 30,00.
    static QByteArray cabecalho(const char *caixa, const char *numero)
    {
        // Counting the empty text before the first bar as field 1, the register is field 3 and the
        // document number field 4. Amounts in the file use a decimal point, though the database
        // rows are later compared with a comma.
        QByteArray l = QByteArray("|N|") + caixa + "|" + numero + "|17/12/2026|17/12/2026 10:30:00|30.00|0.00|0.00|0.00|30.00|"
                       "RUA A|10||CENTRO|SAO PAULO|SP|01000-000|JOSE DA SILVA|12345678909||VENDA|0|0|0|0|0|0|0|0|0|0|9|"
                       "0|0|0|59|\r\n";
        return l;
    }
    static QByteArray item(int produto, const char *quant, const char *valor)
    {
        // The product is field 3, the quantity field 5 and the unit price field 7; the tests vary
        // these three. The line carries no total for the item, so the import has to work it out.
        return QByteArray("|I|") + QByteArray::number(produto) + "|PRATO|" + quant + "|UN|" + valor
               + "|0|0|0|789|000|5102|18|0|0|0|0|0|0|0|01|0|0|0|01|0|0|0|99|0|0|0|\r\n";
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<TDmProdutos> produtos;
    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TDmNorvik> norvik;
};

TEST_F(MesasDAVTest, FieldsAreCountedFromTheTextBeforeTheFirstSeparator)
{
    // A leading bar means field 1 is empty and the kind letter is field 2. In "|N||x" field 3 is
    // the empty text between the two bars and x is field 4. A closing bar opens one more field,
    // also empty.
    const struct { const char *texto; int n; const char *esperado; } casos[] = {
        {"|N|001|0000000042", 2, "N"},
        {"|N|001|0000000042", 4, "0000000042"},
        {"|N|001|0000000042|", 5, ""},
        // A field the line does not have is empty, not the line's last field.
        {"|N|001", 7, ""},
        {"|N||x", 3, ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(TDmNorvik::RetornaCampoTexto(QString::fromLatin1(c.texto), '|', c.n), QString::fromLatin1(c.esperado));
    }
}

TEST_F(MesasDAVTest, AFileOfThisRegisterIsImportedWhole)
{
    // Three orders share the file. Register "1" is accepted as 001, register 5 is skipped together
    // with its item, and 000 is taken in spite of its lower-case kind and bare LF line ends. The
    // unknown kind X is passed over without an error.
    const QByteArray texto = cabecalho("1", "0000000101") + item(12, "2.000", "10.00") + item(34, "1", "10.5")
                             + "|P|20.00|0.00|0|DINHEIRO|N|\r\n" + "|P|11.00|0.00|3|A PRAZO|S|\r\n"
                             // another register's order, with its lines, is not this counter's
                             + cabecalho("5", "0000000102") + item(56, "1", "10.00")
                             + "|X|ignored line|\r\n"
                             // register 000 is every register's; a lower-case kind is a header
                             + cabecalho("000", "0000000103").replace("|N|", "|n|").replace("\r\n", "\n")
                             + item(56, "1", "10.00");
    const QString caminho = arquivo("pedidos.txt", texto);
    vazios();
    TDmNorvik::ImportacaoPedido r;
    ASSERT_TRUE(norvik->CarregaDadosClientDataSet(caminho, &r)) << dialogs.texts().size();
    // Linha stays 0 when no line failed; otherwise it holds the number of the broken line.
    EXPECT_EQ(r.Linha, 0);
    // A successful import removes the file, even though the order of register 5 in it was not
    // taken.
    EXPECT_FALSE(QFile::exists(caminho));
    ASSERT_EQ(r.Pedidos.size(), 2);
    // After several orders the dataset stands on the last one imported.
    EXPECT_EQ(norvik->CdsPedidos.FieldByName("ID").AsInteger(), r.Pedidos.back());
    // The order sent to register 000 is stored under 001, the register that took it in.
    EXPECT_EQ(linhas("select numdav, caixa, confirmada, entregue, tipo_frete, cliente, cnpjcpf, modelo from pedido "
                     "order by id"),
              (QStringList{"0000000101|001|S|S|1|JOSE DA SILVA|12345678909|59",
                           "0000000103|001|S|S|1|JOSE DA SILVA|12345678909|59"}));
    // The totals are quantity times price: 2.000 at 10.00 gives 20, and 1 at 10.5 gives 10,5.
    // Their sum, 30,50, is the base of the burden below, not the 30.00 written in the header: 10 %
    // is 3,05, 12 % is 3,66 and 2 % is 0,61.
    EXPECT_EQ(linhas(QString("select idproduto, quantidade, valor, valor_total from pedido_itens where idpedido = %1 "
                             "order by num_item").arg(r.Pedidos[0])),
              (QStringList{"12|2|10|20", "34|1|10,5|10,5"}));
    // Each payment gets the active form of its kind.
    EXPECT_EQ(linhas(QString("select tipo_documento, id_formapag_cupom, valor, vincular from pedido_formapag "
                             "where idpedido = %1 order by id").arg(r.Pedidos[0])),
              (QStringList{"0|1|20|N", "3|7|11|S"}));
    // The tax burden of the NCM rows (10 %, 12 %, 2 %) over the items: 30,50 and 10,00.
    EXPECT_EQ(linhas("select valor_carga_trib, val_carga_fed, val_carga_est, val_carga_mun from pedido order by id"),
              (QStringList{"3,05|3,05|3,66|0,61", "1|1|1,2|0,2"}));
}

TEST_F(MesasDAVTest, ABrokenLineLeavesNoOrderAndKeepsTheFile)
{
    const struct { const char *caso; QByteArray ruim; int linha; } casos[] = {
        {"thousands separator", item(34, "1", "1.234,50"), 3},
        {"empty decimal", item(34, "", "10"), 3},
        {"unknown product", item(999, "1", "10"), 3},
        {"payment kind not registered", "|P|10.00|0|4|CARNE|N|\r\n", 3},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // Drops the messages of the previous case, so that the last text checked below belongs to
        // this one.
        dialogs.clear();
        const QString caminho = arquivo("quebrado.txt", cabecalho("001", "0000000201") + item(12, "1", "10") + c.ruim
                                                          + item(56, "1", "10"));
        vazios();
        TDmNorvik::ImportacaoPedido r;
        EXPECT_FALSE(norvik->CarregaDadosClientDataSet(caminho, &r));
        EXPECT_EQ(r.Linha, c.linha);
        EXPECT_TRUE(QFile::exists(caminho));
        // The header and item 12 were valid and came before the broken line, yet neither may
        // remain: the whole file is one transaction.
        EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"0"});
        EXPECT_EQ(linhas("select count(*) from pedido_itens"), QStringList{"0"});
        ASSERT_FALSE(dialogs.texts().empty());
        // The operator is told which line to look at, with the same number that the caller finds
        // in Linha.
        EXPECT_TRUE(dialogs.texts().back().contains(QStringLiteral("linha %1").arg(c.linha)))
            << dialogs.texts().back().toStdString();
        // The datasets hold nothing of it either.
        EXPECT_TRUE(norvik->CdsPedidos.IsEmpty());
        EXPECT_TRUE(norvik->CdsPedidoItens.IsEmpty());
        // A second reading fails the same way: nothing half-imported makes it look duplicated.
        vazios();
        EXPECT_FALSE(norvik->CarregaDadosClientDataSet(caminho, &r));
        EXPECT_EQ(r.Linha, c.linha);
        EXPECT_TRUE(QFile::exists(caminho));
    }
}

TEST_F(MesasDAVTest, DuplicatesAndOtherRegisters)
{
    // A file with a single order, imported once so that its number is already taken when the
    // second file repeats it.
    const QByteArray umPedido = cabecalho("001", "0000000301") + item(12, "1", "10");
    QString caminho = arquivo("um.txt", umPedido);
    vazios();
    ASSERT_TRUE(norvik->CarregaDadosClientDataSet(caminho));
    // The same file again: warned, nothing new, the file goes.
    caminho = arquivo("um.txt", umPedido + cabecalho("001", "0000000302") + item(34, "1", "10"));
    dialogs.clear();
    vazios();
    TDmNorvik::ImportacaoPedido r;
    // A duplicate is a warning and not a failure: the call returns true, the file is removed and
    // reading goes on with the next order.
    EXPECT_TRUE(norvik->CarregaDadosClientDataSet(caminho, &r));
    EXPECT_EQ(dialogs.texts(),
              std::vector<QString>{"O pedido número: 0000000301, já foi importado anteriormente. Verifique!"});
    EXPECT_FALSE(QFile::exists(caminho));
    // The order after the duplicate is not lost.
    EXPECT_EQ(linhas("select numdav from pedido order by id"), (QStringList{"0000000301", "0000000302"}));
    // Another register's file stays for that register.
    caminho = arquivo("outro.txt", cabecalho("002", "0000000303") + item(12, "1", "10"));
    vazios();
    // No order in this file is for register 001, so nothing is imported and the call returns
    // false. Linha stays 0 because no line is broken, and the file is kept, unlike a mixed file
    // from which at least one order was taken.
    EXPECT_FALSE(norvik->CarregaDadosClientDataSet(caminho, &r));
    EXPECT_TRUE(QFile::exists(caminho));
    EXPECT_EQ(r.Linha, 0);
    // The duplicate test is of this company, its number bound as it stands.
    EXPECT_TRUE(norvik->VerificaExistenciaDAV("0000000301"));
    // The same number under another company does not count as imported.
    gIDEmpresa = 2;
    EXPECT_FALSE(norvik->VerificaExistenciaDAV("0000000301"));
    // The quotes are part of the value looked for. Were they pasted into the SQL, the condition
    // would hold for any row and the answer would be true.
    EXPECT_FALSE(norvik->VerificaExistenciaDAV("1' or '1' = '1"));
}

TEST_F(MesasDAVTest, TheListHoldsOnlyDocumentsNotYetIssued)
{
    // Rows 1 and 2 are the two kinds of waiting document, and the others differ from them in what
    // should keep them off the list. Row 5 is both unconfirmed and marked as printed, and row 8
    // has neither a DAV nor a pre-sale number.
    const struct { int id; const char *numdav, *numpv, *confirmada, *cancelado; int coo; const char *chave; int impresso, empresa; } pedidos[] = {
        {1, "0000000001", "", "S", "N", 0, "", 0, 1},    // DAV waiting
        {2, "", "0000000002", "S", "N", 0, "", 0, 1},    // pre-sale waiting
        {3, "0000000003", "", "S", "N", 15, "", 0, 1},   // issued on the fiscal printer
        {4, "0000000004", "", "S", "N", 0, "35261211111111000191590000000000010000000017", 0, 1},   // a CF-e
        {5, "0000000005", "", "N", "N", 0, "", 1, 1},    // taken into a sale on a counter
        {6, "0000000006", "", "S", "S", 0, "", 0, 1},    // cancelled
        {7, "0000000007", "", "S", "N", 0, "", 0, 2},    // another company's
        {8, "", "", "S", "N", 0, "", 0, 1},              // a plain order
    };
    for (const auto &p : pedidos)
        exec(QString("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa, caixa, "
                     "confirmada, cancelado, abastecimento, valor_total, coo, numdav, numpv, chave_nfe, dav_impresso, "
                     "data_pedido) values (%1, '%1', 1, 1, 20, %9, '001', '%4', '%5', 'N', 10, %6, '%2', '%3', '%7', %8, "
                     "current_date)")
                 .arg(p.id).arg(p.numdav).arg(p.numpv).arg(p.confirmada).arg(p.cancelado).arg(p.coo).arg(p.chave)
                 .arg(p.impresso).arg(p.empresa));
    // Type 0 lists both kinds, 1 just the DAV and 2 just the pre-sales.
    const struct { int tipo; std::vector<int> ids; } casos[] = {{0, {1, 2}}, {1, {1}}, {2, {2}}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.tipo);
        // The return value tells whether the list holds any row.
        EXPECT_EQ(norvik->Dados_DavPrevendaAbertos(c.tipo), !c.ids.empty());
        std::vector<int> ids;
        DataSet &l = norvik->CdsDavPV;
        for (l.First(); !l.Eof(); l.Next())
            ids.push_back(l.FieldByName("ID").AsInteger());
        // The vectors are compared in sequence, so the list must also come in order of id.
        EXPECT_EQ(ids, c.ids);
    }
    // The same test on one order, as the sale screen makes it before the sale.
    for (const auto &p : pedidos) {
        SCOPED_TRACE(p.id);
        ASSERT_TRUE(norvik->Dados_Pedido(p.id, 0));
        // This check looks at the state of the one loaded order, not at its company or numbers.
        // Orders 7 and 8 therefore pass here, although the list leaves them out.
        EXPECT_EQ(TDmNorvik::DavPrevendaEmAberto(norvik->CdsPedidos), p.id == 1 || p.id == 2 || p.id == 7 || p.id == 8);
    }
}

TEST_F(MesasDAVTest, ATabBecomesAnOrderWorthItsUncancelledItems)
{
    // Stored total 31,00; the items: 2 × 10,00, 10,00 from table 7, and a cancelled 5,00.
    mesa(3, "12", 31.0,
         {{12, 2, 10, 20, "N", nullptr}, {34, 1, 10, 10, "N", "7"}, {56, 1, 5, 5, "S", nullptr}});
    // The order is worth 2 × 10,00 + 10,00 = 30,00. The stored 31,00 is not used, and neither is
    // the cancelled 5,00.
    const int id = norvik->RegistraFechamentoMesa(3);
    ASSERT_GT(id, 0);
    EXPECT_EQ(norvik->CdsPedidos.FieldByName("ID").AsInteger(), id);
    // CONSUMIDOR is contact 1, the cliente_padrao of the configuration, since the tab names no
    // customer. The order starts unconfirmed and keeps the tab's id in id_mesa. Its burden is 10 %
    // of 30, which is 3.
    EXPECT_EQ(linhas(QString("select valor, valor_total, id_mesa, confirmada, cliente, valor_carga_trib from pedido "
                             "where id = %1").arg(id)),
              QStringList{"30|30|3|N|CONSUMIDOR|3"});
    // The burden of the uncancelled items at the NCM row's three rates, as the sale screen adds it.
    EXPECT_EQ(linhas(QString("select val_carga_fed, val_carga_est, val_carga_mun from pedido where id = %1").arg(id)),
              QStringList{"3|3,6|0,6"});
    // The cancelled item is copied too, with its mark, so the order shows what was on the tab
    // while its value leaves that line out.
    EXPECT_EQ(linhas(QString("select idproduto, quantidade, valor, valor_total, cancelado from pedido_itens "
                             "where idpedido = %1 order by num_item").arg(id)),
              (QStringList{"12|2|10|20|N", "34|1|10|10|N", "56|1|5|5|S"}));
    // The tab itself waits for the document.
    EXPECT_EQ(linhas("select status from mesas_abertas where id = 3"), QStringList{"0"});
    // A tab that is not there makes nothing.
    EXPECT_EQ(norvik->RegistraFechamentoMesa(99), 0);
    // Closing the unknown tab 99 returned 0 and added no row; the one order is still that of tab
    // 3.
    EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"1"});
}

TEST_F(MesasDAVTest, ATabThatCannotBeClosedWholeLeavesNoOrder)
{
    // Product 77 is not registered: the items before it are not kept either.
    mesa(4, "15", 20.0, {{12, 1, 10, 10, "N", nullptr}, {77, 1, 10, 10, "N", nullptr}});
    // Closing a tab reports a failure by raising, where the file import returns false and shows a
    // message. A caller has to catch it.
    EXPECT_THROW(norvik->RegistraFechamentoMesa(4), Exception);
    // Product 12 was valid and came first, so these counts show that the header and the items
    // already written are undone with the rest.
    EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"0"});
    EXPECT_EQ(linhas("select count(*) from pedido_itens"), QStringList{"0"});
    // The dataset must be empty as well, or the screen would go on showing an order that the
    // database does not have.
    EXPECT_TRUE(norvik->CdsPedidos.IsEmpty());
}

TEST_F(MesasDAVTest, TheOpenTabsAndTheirItemsFollowTheGrid)
{
    // Tab 1 is three days old and tab 2 is from today, which lets the date filter at the end
    // separate them.
    mesa(1, "1", 10, {{12, 1, 10, 10, "N", nullptr}}, "current_date - 3");
    mesa(2, "2", 10, {{34, 1, 10, 10, "N", "9"}, {56, 1, 5, 5, "N", nullptr}});
    // A tab with status 3 does not belong in the list, so the count below is 2 although three rows
    // exist.
    exec("insert into mesas_abertas (id, id_mesa, numero_mesa, data, valor, status) values (5, 5, '5', current_date, 0, 3)");
    // An invalid QDate sets no date limit.
    EXPECT_TRUE(norvik->Dados_MesasAbertas(QDate()));
    EXPECT_EQ(norvik->CdsMesasAbertas.RecordCount(), 2);
    // The items dataset holds the rows of the current tab alone: one for tab 1, then two once Next
    // moves to tab 2, with no call here to reload them.
    EXPECT_EQ(norvik->CdsMesasItens.RecordCount(), 1);
    norvik->CdsMesasAbertas.Next();
    EXPECT_EQ(norvik->CdsMesasItens.RecordCount(), 2);
    // The text is made from the number of the tab the item came from; an item that was not
    // transferred leaves it empty.
    EXPECT_EQ(norvik->CdsMesasItens.FieldByName("TRANSFERIDA").AsString(), "Mesa Transf. 9");
    norvik->CdsMesasItens.Next();
    EXPECT_EQ(norvik->CdsMesasItens.FieldByName("TRANSFERIDA").AsString(), "");
    // With a date: the tabs opened on or before it.
    EXPECT_TRUE(norvik->Dados_MesasAbertas(QDate::currentDate().addDays(-1)));
    // With yesterday as the limit, today's tab 2 drops out and tab 1 stays.
    EXPECT_EQ(norvik->CdsMesasAbertas.RecordCount(), 1);
    EXPECT_EQ(norvik->CdsMesasAbertas.FieldByName("ID").AsInteger(), 1);
}

TEST_F(MesasDAVTest, TheConferenceShowsCancelledAndTransferredItems)
{
    // The blanks around the number must not reach the printed "Mesa No.: 8". The stored 31,00
    // differs on purpose from the printed total, 20,00, which leaves out the cancelled 12,50.
    mesa(8, " 8 ", 31.0, {{12, 1, 12.5, 12.5, "S", nullptr}, {34, 2, 10, 20, "N", "7"}});
    // The code and dash take 8 of the 40 columns, so 32 characters of this description remain: it
    // ends at "LEGUM".
    exec("update mesas_itens set descricao = 'FILE DE PEIXE GRELHADO COM LEGUMES NO VAPOR' where id_produto = 34");
    const QDateTime quando(QDate(2026, 12, 17), QTime(20, 5, 9));
    // Each item takes a line with its code padded to five digits, then quantity, price and total
    // with three decimals, then a line saying that it was cancelled or transferred. The tab's
    // total has two decimals. The time is passed in, so the heading can be compared exactly.
    EXPECT_EQ(norvik->LinhasConferenciaMesa(8, quando),
              (QStringList{"      * * * Conferencia de Mesa * * *      ",
                           "Data: 17/12/2026 - Hora: 20:05:09",
                           "Mesa No.: 8",
                           QString(40, '-'),
                           "Codigo   Descricao",
                           "Quant.  x  Preco    =     Total",
                           QString(40, '-'),
                           "00012 - PRATO 12",
                           "1,000   x   12,500   =   12,500",
                           "Produto 00012 - Cancelado",
                           "00034 - FILE DE PEIXE GRELHADO COM LEGUM",
                           "2,000   x   10,000   =   20,000",
                           "Produto 00034 - Transf.da mesa: 7",
                           QString(40, '-'),
                           "Total da Mesa: 20,00",
                           QString(40, '-'),
                           "AGUARDE A EMISSÃO DO CUPOM FISCAL",
                           ""}));
    // An unknown tab gives no lines at all, not a heading with an empty body.
    EXPECT_TRUE(norvik->LinhasConferenciaMesa(99).isEmpty());
}

TEST_F(MesasDAVTest, CompositeStockIsOneLinePerPartOfThisCompany)
{
    // Here id is the composite product, 12, and id_produto the part it is made of.
    exec("insert into produto_composto (id, id_produto, quantidade, descricao, unidade) values (12, 34, 2, 'PARTE A', 'UN')");
    exec("insert into produto_composto (id, id_produto, quantidade, descricao, unidade) values (12, 56, 1, 'PARTE B', 'KG')");
    // Part 34 has stock in both companies. The report must show the 15,5 of company 1, neither the
    // 99 of company 2 nor their sum.
    exec("insert into estoque (id, idempresa, idproduto, quantidade) values (1, 1, 34, 15.5)");
    exec("insert into estoque (id, idempresa, idproduto, quantidade) values (2, 2, 34, 99)");
    const QString caminho = Paths::besideProgram("TAB.IND.TEC.PRODUCAO.TXT");
    ASSERT_TRUE(norvik->GeraRelatorioEstoqueComposto(caminho));
    QFile f(caminho);
    // In the expected text the composite has its own line, and the part follows with "---" in
    // front and the next number, 002. The part's line gives the quantity used, 2,000, and then the
    // stock, 15,500, both with three decimals.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Product 56 has no stock row: the composite keeps only its other component.
    EXPECT_EQ(f.readAll(), QByteArray("|001|12|PRATO 12|UN|\r\n|---|002|34|PARTE A|UN|2,000|15,500|\r\n"));
}

} // namespace
