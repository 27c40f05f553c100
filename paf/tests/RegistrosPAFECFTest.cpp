// The registry file and the identified-sales file of a fixture database: the whole file against
// a golden file checked by hand against the record layouts, the "?" marking of a row changed
// outside the program, the EAD line checked with the openssl command, and the row-stamp check.
#include "PAFECFFixture.h"

#include "data/DmAuxiliar.h"
#include "data/RegistrosFiscais.h"
#include "paf/RegistrosPAFECF.h"
#include "paf/VURiEAD.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Reads the bytes untranslated, so CR LF stays visible to the comparisons. A file that cannot be
// opened gives an empty array, the same as an empty file; a caller that cares must check for it.
QByteArray leArquivo(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Returns void because the ASSERT macros need it. A failure here ends this helper but not the
// calling test, which goes on with the file missing or short.
void gravaArquivo(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class RegistrosPAFECFTest : public PAFECFTest
{
protected:
    // The base class goes first, since the settings object and the connection used here come from
    // it. The global DmAuxiliar merely borrows the object that aux owns. The database is filled
    // last.
    void SetUp() override
    {
        PAFECFTest::SetUp();
        aux = std::make_unique<TDmAuxiliar>();
        DmAuxiliar = aux.get();
        paf->gPosto = false;
        paf->gRestaurante = false;
        // The serial of register 001 in the fixture, which the orders and the reduction also
        // carry.
        paf->gSerial = QStringLiteral("BE091010100011250069");
        paf->sTipoTef = 0;
        fixture();
    }
    void TearDown() override
    {
        // The global is emptied before its object is destroyed, so it does not point to freed
        // memory while the base class closes down.
        DmAuxiliar = nullptr;
        aux.reset();
        PAFECFTest::TearDown();
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }

    // Builds the database with plain SQL and stamps the rows at the end. A test that later changes
    // a row by SQL leaves the old stamp in place, which is how it plays a change made outside the
    // program. The golden file and many expected numbers rest on these values.
    void fixture()
    {
        exec("insert into empresa (id, razao_social, cnpj_cpf, inscricao_rg, insc_munic, uf) values "
             "(1, 'MERCADO EXEMPLO LTDA', '11222333000181', '110042490114', '12345', 'SP')");
        exec("insert into dados_tecnicos (id, empresa, nr_laudo_tecnico, cnpj, inscest, inscmun, denominacao, versao, md5, "
             "versao_erpafecf, data_estoque, hora_estoque) values (1, 'SOFTHOUSE EXEMPLO LTDA', 'LAU0012024', "
             "'99888777000166', '123456789', '9876', 'PALMETRA', '16.0', 'ABCDEF0123456789ABCDEF0123456789', '02.06', "
             "'2024-03-31 00:00:00', '1899-12-30 18:30:00')");
        exec("insert into dados_pdv (caixa, serial_ecf, letra_add, modelo_ecf, tipo_ecf, marca_ecf, versao_ecf, data_sb, "
             "hora_sb, idempresa) values ('001', 'BE091010100011250069', 'A', 'MP-4000 TH FI', 'ECF-IF', 'BEMATECH', "
             "'01.01.01', '2023-01-10', '08:00:00', 1)");
        // The second register has no additional letter and no date or time of its basic software,
        // so the null fields get written too.
        exec("insert into dados_pdv (caixa, serial_ecf, letra_add, modelo_ecf, tipo_ecf, marca_ecf, versao_ecf, idempresa) "
             "values ('002', 'EP101110000000012345', null, 'TM-T81 FBIII', 'ECF-IF', 'EPSON', '01.00.00', 1)");
        // The product's own column says 10 while its stock row below says 12; the difference shows
        // which of the two a report took.
        exec("insert into produtos (id, descricao, ean13, unidade, tributacao, aliquota_icms, preco_venda, estoque) "
             "values (1, 'ARROZ', '7891000100103', 'KG', 2, 18, 5.5, 10)");
        exec("insert into produtos (id, descricao, ean13, unidade, tributacao, aliquota_icms, preco_venda, estoque) "
             "values (2, 'REFRIGERANTE', '7894900011517', 'UN', 1, 0, 7.99, 0)");
        // The awkward product: a two-digit code where the others have thirteen, and a stock below
        // zero.
        exec("insert into produtos (id, descricao, ean13, unidade, tributacao, aliquota_icms, preco_venda, estoque) "
             "values (3, 'SERVICO', '45', 'UN', 4, 5, 20, -2.5)");
        exec("insert into estoque (id, idempresa, idproduto, quantidade, estoque_dia) values (1, 1, 1, 12, 12)");
        exec("insert into paf_registro_a2 (id, data_movimento, descricao, cod_tipo, valor) "
             "values (1, '2024-03-05', 'DINHEIRO', 1, 25.5)");
        exec("insert into paf_registro_a2 (id, data_movimento, descricao, cod_tipo, valor) "
             "values (2, '2024-03-05', 'CARTAO', 1, 10)");
        // One day after the period the tests ask for, so it must stay out of the March file.
        exec("insert into paf_registro_a2 (id, data_movimento, descricao, cod_tipo, valor) "
             "values (3, '2024-04-01', 'DINHEIRO', 1, 99)");
        // A DAV of the period, not yet printed.
        pedido(20, "0000000020", 0, 0, "2024-03-04 09:00:00", 11, 0, 0, 11, "N", "JOSE DA SILVA", "12345678909", "");
        // The helper has no parameters for the DAV columns, so they are set afterwards. This is
        // still before the stamping, and the row counts as saved by the program.
        exec("update pedido set dav = 'S', numdav = '42' where id = 20");
        item(30, 20, 1, 1, 2, 5.5, 11, "N");
        // Two coupons of register 001: the default consumer with a discount, and a cancelled one.
        pedido(10, "0000000010", 123, 45, "2024-03-05 10:15:00", 18.99, 1.5, 0, 17.49, "N", "CONSUMIDOR", "11111111111",
               "001");
        item(1, 10, 1, 1, 2, 5.5, 11, "N");
        item(2, 10, 2, 2, 1, 7.99, 7.99, "N");
        // A cancelled item, left out of the order's value: 11 + 7.99 = 18.99, and 17.49 after the
        // discount of 1.50.
        item(3, 10, 3, 3, 1, 20, 20, "S");
        // Paid 20 for 17.49, which gives the change of 2.51.
        pagamento(1, 10, 0, "DINHEIRO", 20, 2.51);
        pedido(11, "0000000011", 124, 46, "2024-03-05 11:00:00", 5.5, 0, 0, 5.5, "S", "MARIA SOUZA", "98765432100", "001");
        // The coupon is cancelled as a whole, yet its item keeps 'N'. The marking test relies on
        // this order and its item being separate rows with separate stamps.
        item(4, 11, 1, 1, 1, 5.5, 5.5, "N");
        pagamento(2, 11, 0, "DINHEIRO", 3, 0);
        pagamento(3, 11, 2, "CARTAO", 2.5, 0);
        // The day's reduction and its totalisers.
        exec("insert into registro60m (id, data_emissao, hora_emissao, data_movimento, seriaecf, contador_reinicio, "
             "contador_reducao, coo_inicial, coo_final, venda_bruta, grande_total, caixa, idempresa, automatica) values "
             "(1, '2024-03-05', '1899-12-30 22:10:05', '2024-03-05', 'BE091010100011250069', 1, 15, 120, 125, 23.48, "
             "1023.48, '001', 1, 'N')");
        // Numbers the totalisers from 1 in the order of the list, and tests refer to them by that
        // number: 2 is F and 3 is CANC. The values follow from the coupons: 11 and 7.99 are the
        // two valid items, 5.5 the cancelled coupon, 1.5 the discount.
        int n = 0;
        for (const auto &[st, v] : std::initializer_list<std::pair<const char *, double>>{
                 {"1800", 11}, {"F", 7.99}, {"CANC", 5.5}, {"DESC", 1.5}})
            exec(QString("insert into registro60a (id, id_reg60m, aliquota_trib, totalizador, caixa, seriaecf) "
                         "values (%1, 1, '%2', %3, '001', 'BE091010100011250069')")
                     .arg(++n)
                     .arg(st)
                     .arg(v));
        // Document control: the sale coupon is not an R06; a management report and a linked receipt are.
        exec("insert into controledocecf (id, coo, gnf, grg, cdc, sigla, data, hora, caixa, idempresa) values "
             "(1, 123, 0, 0, 0, 'RV', '2024-03-05', '1899-12-30 10:15:00', '001', 1)");
        exec("insert into controledocecf (id, coo, gnf, grg, cdc, sigla, data, hora, caixa, idempresa) values "
             "(2, 125, 10, 3, 0, 'RG', '2024-03-05', '1899-12-30 18:00:00', '001', 1)");
        exec("insert into controledocecf (id, coo, gnf, grg, cdc, sigla, data, hora, caixa, idempresa) values "
             "(3, 126, 11, 4, 1, 'CC', '2024-03-05', '1899-12-30 18:05:30', '001', 1)");
        // A note issued by hand with two items.
        exec("insert into contato (id, nome, cnpj_cpf, ativo) values (5, 'PEDRO', '11122233344', 'T')");
        // Both rows carry the number 000077: one note is stored as one row per item.
        exec("insert into registro61 (id, data_emissao, num_ordem, idproduto, descricao, quantidade, valor, total, cst, "
             "aliq_icms, idempresa, id_cliente) values (1, '2024-03-06', '000077', 1, 'ARROZ', 1, 5.5, 5.5, '000', 18, 1, 5)");
        exec("insert into registro61 (id, data_emissao, num_ordem, idproduto, descricao, quantidade, valor, total, cst, "
             "aliq_icms, idempresa, id_cliente) values (2, '2024-03-06', '000077', 2, 'REFRIGERANTE', 2, 7.99, 15.98, "
             "'060', 0, 1, 5)");
        // The rows above took the ids 1 to 3 by hand without moving the generator. Set to 10, it
        // hands out ids that cannot collide with them when GravaRegistroA2 adds a row.
        exec("set generator paf_registro_a2_id to 10");
        // Must stay the last step, because a stamp covers the row as it stands and a later change
        // would make it false. Tables not named here, such as estoque and registro61, get no
        // stamp.
        for (const char *t : {"pedido", "pedido_itens", "produtos", "dados_tecnicos", "registro60m", "registro60a",
                              "controledocecf", "pedido_formapag", "paf_registro_a2"})
            carimba(QString::fromLatin1(t));
    }
    // One date fills both the order and the delivery column, and the serial and model are the same
    // for each order made here. An order without a coupon is given COO and CCF 0 and an empty
    // register.
    void pedido(int id, const char *num, int coo, int ccf, const char *data, double valor, double desconto,
                double acrescimo, double total, const char *cancelado, const char *cliente, const char *doc,
                const char *caixa)
    {
        exec(QString("insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa, coo, ccf, "
                     "data_pedido, data_entrega, valor, desconto, acrescimo, valor_total, cancelado, confirmada, cliente, "
                     "cnpjcpf, caixa, numserieecf, modelo) values (%1, '%2', 1, 1, 1, 1, %3, %4, '%5', '%5', %6, %7, %8, "
                     "%9, '%10', 'S', '%11', '%12', '%13', 'BE091010100011250069', '2D')")
                 .arg(id)
                 .arg(num)
                 .arg(coo)
                 .arg(ccf)
                 .arg(data)
                 .arg(valor)
                 .arg(desconto)
                 .arg(acrescimo)
                 .arg(total)
                 .arg(cancelado, cliente, doc, caixa));
    }
    // The Ean and the description are copied from the product by the select, so the product must
    // exist already: with an unknown id the statement inserts nothing and reports no error.
    void item(int id, int pedido, int num, int produto, double quant, double valor, double total, const char *cancelado)
    {
        exec(QString("insert into pedido_itens (id, idpedido, num_item, idproduto, quantidade, valor, desconto, acrescimo, "
                     "valor_total, cancelado, ean13, descricao) select %1, %2, %3, p.id, %4, %5, 0, 0, %6, '%7', p.ean13, "
                     "p.descricao from produtos p where p.id = %8")
                 .arg(id)
                 .arg(pedido)
                 .arg(num)
                 .arg(quant)
                 .arg(valor)
                 .arg(total)
                 .arg(cancelado)
                 .arg(produto));
    }
    // The type and description come before the amounts in the parameters but after them in the
    // SQL; keep the order of the arg calls in step with the placeholders.
    void pagamento(int id, int pedido, int tipo, const char *descricao, double valor, double troco)
    {
        exec(QString("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, troco, tipo_documento, "
                     "descricao, confirmado, vincular, desconto) values (%1, %2, 1, %3, %4, %5, '%6', 'S', 'N', 0)")
                 .arg(id)
                 .arg(pedido)
                 .arg(valor)
                 .arg(troco)
                 .arg(tipo)
                 .arg(descricao));
    }
    // Every row of the table stamped as the program saves it.
    void carimba(const QString &tabela)
    {
        ClientDataSet ds;
        ds.setSQL(QStringLiteral("select * from ") + tabela);
        ds.Open();
        // Without an ID column the update below has no where clause and stamps the whole table,
        // which suits a table of a single row.
        const bool temId = ds.FindField(QStringLiteral("ID")) != nullptr;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            const QString md5 = GeraMD5Registro(ds);
            if (temId)
                exec(QString("update %1 set md5registro = '%2' where id = %3")
                         .arg(tabela, md5)
                         .arg(ds.FieldByName(QStringLiteral("ID")).AsInteger()));
            else
                exec(QString("update %1 set md5registro = '%2'").arg(tabela, md5));
        }
    }
    // Built from the source directory, so the test finds its data whatever folder it is run from.
    QString golden(const char *nome) const { return QStringLiteral(PALMETRA_SOURCE_DIR "/paf/tests/data/") + QLatin1String(nome); }

    std::unique_ptr<TDmAuxiliar> aux;
    // Removed with its files when the test object is destroyed.
    QTemporaryDir tmp;
};

TEST_F(RegistrosPAFECFTest, RegistryFileOfTheFixtureEqualsTheGoldenFile)
{
    abre();
    TRegistrosPAFECF r(*paf);
    const QString arquivo = tmp.filePath("registros.txt");
    ASSERT_TRUE(r.RegistrosECF(arquivo, QDate(2024, 3, 1), QDate(2024, 3, 31), false));
    const QByteArray esperado = leArquivo(golden("registros_paf.txt"));
    // A golden file that cannot be read comes back empty; stopping here tells that apart from a
    // wrong report.
    ASSERT_FALSE(esperado.isEmpty());
    const QByteArray obtido = leArquivo(arquivo);
    // Splitting at LF leaves the CR at the end of each line, so the line endings are compared as
    // well.
    const QList<QByteArray> le = esperado.split('\n'), lo = obtido.split('\n');
    // Stops at the shorter of the two files, so neither is read past its end. The comparison of
    // sizes that follows catches missing or extra lines.
    for (int k = 0; k < std::min(le.size(), lo.size()); ++k)
        EXPECT_EQ(lo[k], le[k]) << "line " << k + 1;
    EXPECT_EQ(lo.size(), le.size());
    // The printer data of the last register read stay loaded.
    EXPECT_EQ(paf->pSerial, "EP101110000000012345");
}

TEST_F(RegistrosPAFECFTest, RowsChangedOutsideTheProgramAreMarked)
{
    // These updates leave md5registro as it was, so the stored stamp no longer fits the row.
    // Deleting the technical data is the other case: there is no row left to check.
    exec("update paf_registro_a2 set valor = 99 where id = 2");
    exec("update pedido set cliente = 'FULANO' where id = 11");
    exec("update registro60a set totalizador = 1 where id = 2");
    exec("update controledocecf set gnf = 99 where id = 3");
    exec("update pedido_formapag set valor = 1 where id = 3");
    exec("update produtos set preco_venda = 1 where id = 2");
    exec("delete from dados_tecnicos");
    TRegistrosPAFECF r(*paf);
    ASSERT_TRUE(r.RegistrosECF(tmp.filePath("r.txt"), QDate(2024, 3, 1), QDate(2024, 3, 31), false));
    // Notes each marked line as its record type and its count of '?'. The marks take the place of
    // the blanks that fill a field, so the count is the width less the text: CARTAO has 6 letters,
    // and 25 - 6 = 19.
    QStringList marcadas;
    for (const QString &l : r.Linhas())
        if (l.contains(QLatin1Char('?')))
            marcadas << (l.startsWith(QLatin1Char('R')) ? l.left(3) : l.left(2)) + QLatin1Char(':')
                            + QString::number(l.count(QLatin1Char('?')));
    // CARTAO in a field of 25; the cancelled coupon's R04 (not its item); the second totaliser;
    // the linked receipt; the card payment; the product's unit in P2 and E2; every R01 without
    // technical data.
    EXPECT_EQ(marcadas, (QStringList{"A2:19", "P2:4", "E2:4", "R01:7", "R01:8", "R03:7", "R04:7", "R06:7", "R07:7"}));
    // The line shows the amount now in the table, 99.00 as 000000009900, and not the 10 first
    // stored: a change is marked, not undone.
    EXPECT_TRUE(r.Linhas().contains(QStringLiteral("A2") + "20240305" + "CARTAO" + QString(19, '?') + "1" + "000000009900"));
}

TEST_F(RegistrosPAFECFTest, SignedRegistryFileVerifiesWithTheProgramsKeyThroughOpenssl)
{
    // A fresh key pair for this run; the private half signs through the program and the public
    // half goes to openssl.
    TVURiEAD gerador;
    QByteArray pub, priv;
    gerador.GerarChaves(pub, priv);
    paf->gChavePriv = QString::fromLatin1(priv);
    paf->gChavePub = QString::fromLatin1(pub);
    // The expected name is 7531 widened to six digits, the last 14 characters of the serial, and
    // the date as day, month and year: 007531, 10100011250069, 01032024.
    const QString nome = TRegistrosPAFECF::NomeArquivoRegistros(tmp.path() + QLatin1Char('/'), QStringLiteral("7531"),
                                                                QStringLiteral("BE091010100011250069"), QDate(2024, 3, 1));
    EXPECT_EQ(QFileInfo(nome).fileName(), "00753110100011250069" "01032024.TXT");
    TRegistrosPAFECF r(*paf);
    ASSERT_TRUE(r.RegistrosECF(nome, QDate(2024, 3, 1), QDate(2024, 3, 31), false));
    const QString ead = paf->AssinarArquivoComEAD(nome);
    ASSERT_TRUE(ead.startsWith("EAD"));
    const QByteArray bytes = leArquivo(nome);
    // The returned line must be the very end of the file, with no line break after it. The cut
    // below counts on that.
    ASSERT_TRUE(bytes.endsWith(ead.toLatin1()));
    // The signature covers what stood before the EAD line, so exactly that many bytes are taken
    // off. One byte more or less, even a line end, would make the check fail.
    gravaArquivo(tmp.filePath("dados.bin"), bytes.chopped(ead.size()));
    // After the three letters EAD the line is the signature in hexadecimal; openssl wants it as
    // raw bytes.
    gravaArquivo(tmp.filePath("sig.bin"), QByteArray::fromHex(ead.mid(3).toLatin1()));
    gravaArquivo(tmp.filePath("pub.pem"), pub);
    QProcess p;
    // An outside program does the check, so an error shared by the program's own signing and
    // checking cannot hide. The openssl command must be on the path.
    p.start("openssl", {"dgst", "-md5", "-verify", tmp.filePath("pub.pem"), "-signature", tmp.filePath("sig.bin"),
                        tmp.filePath("dados.bin")});
    // Also false when openssl could not be started, so a machine without it fails here and not at
    // the exit code.
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromLatin1(p.readAllStandardOutput()).trimmed(), "Verified OK");
}

TEST_F(RegistrosPAFECFTest, StampCheckByKind)
{
    struct Caso
    {
        const char *nome;
        // The meaning of id depends on the kind. For items and payments it is the order and id1
        // the row itself; for totalisers it is the reduction and id1 the totaliser. Elsewhere id1
        // stays 0.
        int tipo, id, id1;
        bool valido;
    };
    // Quantity 1 becomes 3 under the old stamp. Order 10 must still pass, because its stamp does
    // not cover its items.
    exec("update pedido_itens set quantidade = 3 where id = 2");
    // Item 4 has a good stamp but belongs to order 11, so asking for it under order 10 must fail.
    // The technical data are found with id 0 although their row has id 1. A missing row or an
    // unknown kind counts as not valid.
    const Caso casos[] = {
        {"order", 0, 10, 0, true},
        {"item of its order", 1, 10, 1, true},
        {"item changed", 1, 10, 2, false},
        {"item of another order", 1, 10, 4, false},
        {"product", 3, 1, 0, true},
        {"technical data", 4, 0, 0, true},
        {"reduction", 5, 1, 0, true},
        {"totaliser", 6, 1, 3, true},
        {"control row", 7, 2, 0, true},
        {"payment", 8, 11, 3, true},
        {"daily total", 10, 1, 0, true},
        {"missing row", 0, 999, 0, false},
        {"unknown kind", 11, 1, 0, false},
        {"negative kind", -1, 1, 0, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(VerificaMD5Registro(c.tipo, c.id, c.id1), c.valido);
    }
}

TEST_F(RegistrosPAFECFTest, DailyPaymentTotalsAddAndSubtract)
{
    // A day the fixture has no totals for, so the first call has to create the row.
    const QDate hoje(2024, 3, 7);
    ASSERT_TRUE(GravaRegistroA2(hoje, "DINHEIRO", 1, 10, true)) << (dlg->count() ? dlg->last().text.toStdString() : "");
    // Same day, description and type: the amount joins the existing row, 10 + 5 = 15. The call
    // with type 3 gets a row of its own.
    ASSERT_TRUE(GravaRegistroA2(hoje, "DINHEIRO", 1, 5, true));
    ASSERT_TRUE(GravaRegistroA2(hoje, "DINHEIRO", 3, 4, true));
    EXPECT_EQ(linhas("select descricao, cod_tipo, valor from paf_registro_a2 where data_movimento = '2024-03-07' "
                     "order by cod_tipo"),
              (QStringList{"DINHEIRO|1|15", "DINHEIRO|3|4"}));
    // With false the amount is taken off: 15 - 5 = 10.
    ASSERT_TRUE(GravaRegistroA2(hoje, "DINHEIRO", 1, 5, false));
    EXPECT_EQ(linhas("select valor from paf_registro_a2 where data_movimento = '2024-03-07' and cod_tipo = 1"),
              (QStringList{"10"}));
    // The id came from the generator, so it is looked up. The check that follows shows that the
    // row is stamped anew after an addition and a subtraction, not just when it is created.
    ClientDataSet ds;
    ds.setSQL("select id from paf_registro_a2 where data_movimento = '2024-03-07' and cod_tipo = 1");
    ds.Open();
    EXPECT_TRUE(VerificaMD5Registro(10, ds.FieldByName("ID").AsInteger()));
}

TEST_F(RegistrosPAFECFTest, IdentifiedSalesOfAMonth)
{
    TRegistrosPAFECF r(*paf);
    const QString arquivo = tmp.filePath("Vendas_Identifidacadas.txt");
    // An empty buyer means no filter; the month and year stand for the whole of March.
    ASSERT_TRUE(r.VendasIdentificadas(arquivo, QString(), 3, 2024));
    QStringList l = r.Linhas();
    // Z1, Z2, Z3, one Z4 for the single buyer with a valid sale, and the closing Z9.
    ASSERT_EQ(l.size(), 5);
    // Text is filled with blanks on the right: the 20 letters of the name and 30 blanks make a
    // field of 50.
    EXPECT_EQ(l[0], "Z1" "11222333000181" "110042490114  " "12345         " "MERCADO EXEMPLO LTDA" + QString(30, ' '));
    // Here the registrations are filled with zeros on the left, unlike those of Z1: 123456789
    // becomes 00000123456789.
    EXPECT_EQ(l[1], "Z2" "99888777000166" "00000123456789" "00000000009876" "SOFTHOUSE EXEMPLO LTDA" + QString(28, ' '));
    EXPECT_EQ(l[2], "Z3" "LAU0012024" "PALMETRA" + QString(42, ' ') + "16.0      ");
    // The cancelled coupon and the DAV without COO are not counted; the default consumer is.
    EXPECT_EQ(l[3].left(16 + 14 + 16), "Z4" "00011111111111" "00000000001749" "2024030120240331");
    // The comparison above covers the first 46 of the 60 characters; the last 14 are held to their
    // length alone.
    EXPECT_EQ(l[3].size(), 2 + 14 + 14 + 8 + 8 + 8 + 6);
    // The closing number counts the Z4 lines, here one.
    EXPECT_EQ(l[4], "Z9" "99888777000166" "00000123456789" "000001");
    EXPECT_TRUE(leArquivo(arquivo).endsWith("000001\r\n"));

    // One buyer typed with its punctuation; a month without sales.
    ASSERT_TRUE(r.VendasIdentificadas(arquivo, "987.654.321-00", 3, 2024));
    // The punctuation is ignored in the search, but this buyer's one coupon is cancelled, so the
    // count is zero.
    EXPECT_EQ(r.Linhas().last(), "Z9" "99888777000166" "00000123456789" "000000");
    ASSERT_TRUE(r.VendasIdentificadas(arquivo, QString(), 2, 2024));
    // The same object is used again, and its lines are those of the latest report: the three
    // headers and Z9, with no Z4.
    EXPECT_EQ(r.Linhas().size(), 4);
}

// The stock a product has now, not the day's snapshot column (which nothing keeps up); the
// identified sales of the CF-e and NFC-e roads, which have no COO.
TEST_F(RegistrosPAFECFTest, StockIsTheProductsQuantityAndElectronicSalesAreIdentified)
{
    // Three different figures now exist for product 1: 7.25 in the stock row, 0 in the day's
    // snapshot and 10 in the product's column.
    exec("update estoque set quantidade = 7.25, estoque_dia = 0 where idproduto = 1");
    TRegistrosPAFECF r(*paf);
    ASSERT_TRUE(r.RegistrosECF(tmp.filePath("r.txt"), QDate(2024, 3, 1), QDate(2024, 3, 31), false));
    // Collects the ten characters after the unit: a sign and nine digits in thousandths, so 7.25
    // reads +000007250. A stock of zero carries the minus sign, like a negative one.
    QStringList e2;
    for (const QString &l : r.Linhas())
        if (l.startsWith(QLatin1String("E2")))
            e2 << l.mid(2 + 14 + 14 + 50 + 6, 10);
    // ARROZ from its stock row; the others, without one, from the product's own column.
    EXPECT_EQ(e2, (QStringList{"+000007250", "-000000000", "-000002500"}));

    // A CF-e and an NFC-e to one CPF; a cancelled CF-e and an NF-e to the same CPF are not sales of
    // the counter to list.
    pedido(40, "0000000040", 0, 0, "2024-03-10 09:00:00", 30, 0, 0, 30, "N", "ANA", "12345678909", "001");
    // The sale keeps COO 0 and is found by its model and key. The key is set by update because the
    // helper writes model 2D for each order.
    exec("update pedido set modelo = '59', chave_nfe = 'CFe35240311222333000181599000012340000151234561' where id = 40");
    pedido(41, "0000000041", 0, 0, "2024-03-11 09:00:00", 20, 0, 0, 20, "N", "ANA", "12345678909", "001");
    exec("update pedido set modelo = '65', status_nfe = '100', "
         "chave_nfe = '35240311222333000181650010000000091000000091' where id = 41");
    pedido(42, "0000000042", 0, 0, "2024-03-12 09:00:00", 99, 0, 0, 99, "S", "ANA", "12345678909", "001");
    exec("update pedido set modelo = '59', chave_nfe = 'CFe35240311222333000181599000012340000161234561' where id = 42");
    pedido(43, "0000000043", 0, 0, "2024-03-12 10:00:00", 500, 0, 0, 500, "N", "ANA", "12345678909", "001");
    exec("update pedido set modelo = '55', status_nfe = '100', "
         "chave_nfe = '35240311222333000181550010000000101000000101' where id = 43");
    const QString arquivo = tmp.filePath("Vendas_Identifidacadas.txt");
    ASSERT_TRUE(r.VendasIdentificadas(arquivo, "123.456.789-09", 3, 2024));
    // Orders 40 and 41 share one line, 30 + 20 = 50.00. The DAV of the fixture has the same CPF
    // and a value of 11, so a total of 61.00 would mean that it had slipped in.
    const QStringList l = r.Linhas();
    ASSERT_EQ(l.size(), 5);
    EXPECT_EQ(l[3].left(30), "Z4" "00012345678909" "00000000005000");
    EXPECT_EQ(l[4], "Z9" "99888777000166" "00000123456789" "000001");
}

TEST_F(RegistrosPAFECFTest, FieldKinds)
{
    using R = TRegistrosPAFECF;
    // Money is written in hundredths and quantities in thousandths: 12.5 gives 1250, while 1.5
    // gives 1500.
    EXPECT_EQ(R::Valor(12.5, 13), "0000000001250");
    EXPECT_EQ(R::Quantidade(1.5, 7), "0001500");
    // The sign is dropped, not written; a record that needs it has to carry it separately, as E2
    // does.
    EXPECT_EQ(R::Valor(-2.5, 6), "000250");
    EXPECT_EQ(R::Texto("ABC", 5), "ABC  ");
    EXPECT_EQ(R::Texto("ABCDEFG", 5), "ABCDE");
    EXPECT_EQ(R::Numero(" 42 ", 6), "000042");
    EXPECT_EQ(R::Digitos("11.222.333/0001-81", 14), "11222333000181");
    // With a stamp that fails, the filling blanks turn into '?' and the text stays readable. A
    // text as wide as its field would leave no room for a mark.
    EXPECT_EQ(R::Marcado("UNIDADE", 20, false), "UNIDADE?????????????");
    EXPECT_EQ(R::Marcado("UNIDADE", 20, true), "UNIDADE             ");
    // A missing date still takes up its eight places, which keeps the fields after it in position.
    EXPECT_EQ(R::Data(QDateTime()), "        ");
    // A time column comes back on the base date 1899-12-30; the date part is ignored.
    EXPECT_EQ(R::Hora(QDateTime(QDate(1899, 12, 30), QTime(14, 5, 9))), "140509");
}

} // namespace

// A printer that does not report the day's first COO: before anything of the day is recorded
// there is none; then the first document the program recorded that day (a coupon of that
// printer, a document of that register; another day, printer or register does not count); once
// the Z before it is recorded, the document after that Z.
TEST_F(RegistrosPAFECFTest, TheDaysFirstCOOOfAPrinterThatDoesNotReportIt)
{
    // Describes the day being closed without storing it. Printer, register and day do not occur in
    // the fixture, so the rows added below are the sole candidates.
    ReducaoZRegistro z;
    z.serial = QStringLiteral("YA0000000001");
    z.caixa = QStringLiteral("009");
    z.movimento = QDate(2024, 5, 20);
    z.crz = 11;
    z.cooFinal = 130;
    // Zero stands for "none recorded".
    EXPECT_EQ(PrimeiroCOODoDia(z), 0);
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, coo, numserieecf, data_entrega) "
         "values (9001, 1, 1, 1, 1, 125, 'YA0000000001', '2024-05-20 10:00')");
    // Lower than 125 but from another printer; taking the smallest number without looking at the
    // serial would give 110.
    exec("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, coo, numserieecf, data_entrega) "
         "values (9002, 1, 1, 1, 1, 110, 'OUTRA', '2024-05-20 09:00')");
    exec("insert into controledocecf (id, coo, sigla, data, caixa) values (9001, 123, 'CN', '2024-05-20 08:00', '009')");
    exec("insert into controledocecf (id, coo, sigla, data, caixa) values (9002, 118, 'CN', '2024-05-19 08:00', '009')");
    // The other two decoys: 118 is of the day before and 105 of another register.
    exec("insert into controledocecf (id, coo, sigla, data, caixa) values (9003, 105, 'CN', '2024-05-20 07:00', '002')");
    // The smaller of the two that count, coupon 125 and document 123.
    EXPECT_EQ(PrimeiroCOODoDia(z), 123);
    // The reduction of the day before ended at COO 120. From then on 120 + 1 = 121 wins over the
    // 123 found among the documents, since a document may have gone unrecorded in between.
    exec("insert into registro60m (id, data_movimento, seriaecf, contador_reinicio, contador_reducao, coo_final, "
         "venda_bruta, grande_total, caixa) values (9001, '2024-05-19', 'YA0000000001', 1, 10, 120, 0, 1000, '009')");
    EXPECT_EQ(PrimeiroCOODoDia(z), 121);
}
