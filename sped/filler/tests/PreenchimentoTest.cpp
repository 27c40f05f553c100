// A month of sales in a fresh database, filled into the EFD component and the Sintegra writer,
// checked against the rows of the fixture and the public layouts.
#include "data/ClientDataSet.h"
#include "data/Library.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "sped/efd/VURiSPEDFiscal.h"
#include "sped/filler/DmNorvikSintegra.h"
#include "sped/filler/DmSPED.h"
#include "sped/filler/Rotinas_EFD.h"
#include "sped/filler/VendasPeriodo.h"
#include "sped/sintegra/VURiSintegra.h"
#include "testing/EfdChecker.h"
#include "testing/FbTestDatabase.h"

#include <QFile>

namespace {

// 44-digit keys: NF-e model at characters 21-22; the CF-e key holds the SAT serial and number.
const char *kChaveNFCe = "35160311111111000191650010000000551000000551";
const char *kChaveCFe = "35160311111111000191599000012340001231234561";

class Preenchimento : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        gIDEmpresa = 1;
        const char *seed[] = {
            "insert into empresa (id, razao_social, fantasia, cnpj_cpf, inscricao_rg, uf, cidade, cod_municipio, "
            "cep, endereco, numero, bairro, telefone, idcontador) values (1, 'POSTO TESTE LTDA', 'POSTO', "
            "'11111111000191', '111.111.111.111', 'SP', 'SAO PAULO', '3550308', '01001-000', 'RUA A', '10', "
            "'CENTRO', '(11) 3333-4444', 1)",
            "update empresa set crt = 2 where id = 1",
            "insert into contador (id, contabilidade, cpf_contador, crc_contador, cep, cod_municipio) "
            "values (1, 'CONTABIL', '12345678909', 'SP123', '01001000', '3550308')",
            "insert into classificacao (id, descricao, apropriar_icms_ap) values (1, 'VENDA', 'N')",
            "insert into contato (id, nome, cnpj_cpf, insc_rg, uf_end, codcidade, ativo) "
            "values (10, 'CLIENTE NF', '22222222000191', 'isento', 'RJ', '3304557', 'T')",
            "insert into contato (id, nome, cnpj_cpf, insc_rg, uf_end, codcidade, ativo) "
            "values (20, 'DISTRIBUIDORA', '33333333000191', '123456', 'SP', '3550308', 'T')",
            "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel) "
            "values (1, 'ARROZ', 'UN', 18, 5, '10063021', 'N')",
            "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel) "
            "values (2, 'LIVRO', 'KG', 0, 2, '49019900', 'N')",
            "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel) "
            "values (3, 'GASOLINA', 'LT', 0, 4, '27101259', 'S')",
            "insert into estoque (id, idempresa, idproduto, quantidade) values (1, 1, 1, 100)",
            "insert into estoque (id, idempresa, idproduto, quantidade) values (2, 1, 2, 10)",
            "insert into estoque (id, idempresa, idproduto, quantidade) values (3, 1, 3, 900)",
            "insert into tanques_abastec (id, tanque_numero, id_produto) values (1, 1, 3)",
            "insert into bombas_abastec (id, bomba_numero, serie, fabricante, modelo, tipo_medicao) "
            "values (1, 1, 'B001', 'FABRICA', 'M1', 1)",
            "insert into bicos_abastec (id, id_tanque, id_bomba, bico_concentrador, encerrante) values (1, 1, 1, '01', 0)",
            "insert into bombas_lacres (id, id_bomba, num_lacre, data_aplic) values (1, 1, 'L123', '2016-01-05')",
            // NF-e without key (model 01) to the customer: two items.
            "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, confirmada, "
            "cancelado, idempresa, status_nfe, numero_doc, valor, desconto, valor_total, base_icms, valor_icms) "
            "values (100, 10, 1, 1, '2016-03-02 10:00', '2016-03-02 10:00', 'S', 'N', 1, '100', '000123', 120, 0, "
            "120, 100, 18)",
            "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
            "aliq_icms, base_icms, valor_icms, num_item) values (1, 100, 1, 20, 5, 100, 'N', '000', '5102', 18, 100, "
            "18, 1)",
            "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
            "aliq_icms, base_icms, valor_icms, num_item) values (2, 100, 2, 10, 2, 20, 'N', '040', '5102', 0, 0, 0, 2)",
            // NFC-e, late on the last day of the month.
            "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, confirmada, "
            "cancelado, idempresa, status_nfe, numero_doc, chave_nfe, valor, valor_total, base_icms, valor_icms) "
            "values (101, 10, 1, 1, '2016-03-31 22:30', '2016-03-31 22:30', 'S', 'N', 1, '100', '55', '" ,
        };
        for (const char *s : seed) {
            QString sql = QString::fromUtf8(s);
            if (sql.endsWith(QLatin1String("'")))
                sql += QString::fromLatin1(kChaveNFCe) + QStringLiteral("', 50, 50, 50, 9)");
            conn->ExecuteDirect(sql);
        }
        const char *resto[] = {
            "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
            "aliq_icms, base_icms, valor_icms, num_item) values (3, 101, 1, 10, 5, 50, 'N', '000', '5102', 18, 50, 9, 1)",
            // CF-e SAT.
            "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
            "aliq_icms, base_icms, valor_icms, num_item) values (4, 102, 1, 2, 5, 10, 'N', '000', '5102', 18, 10, 1.8, 1)",
            // ECF coupons of printer ECF001, Z of 10/03/2016: COO 1 (taxed) and 2 (fuel, untaxed).
            "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, confirmada, "
            "cancelado, idempresa, coo, ccf, numserieecf, valor, valor_total) values (103, 10, 1, 1, "
            "'2016-03-10 09:00', '2016-03-10 09:00', 'S', 'N', 1, 1, 1, 'ECF001', 20, 20)",
            "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
            "aliq_icms, num_item) values (5, 103, 1, 4, 5, 20, 'N', '000', '5102', 18, 1)",
            "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, confirmada, "
            "cancelado, idempresa, coo, ccf, numserieecf, valor, valor_total) values (104, 10, 1, 1, "
            "'2016-03-10 09:30', '2016-03-10 09:30', 'S', 'N', 1, 2, 2, 'ECF001', 40, 40)",
            "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
            "aliq_icms, num_item, id_bico, id_tanque, id_bomba, ei, ef) values (6, 104, 3, 10, 4, 40, 'N', '060', "
            "'5656', 0, 1, 1, 1, 1, 100, 110)",
            "insert into registro60m (id, data_movimento, seriaecf, contador_reinicio, contador_reducao, coo_inicial, "
            "coo_final, venda_bruta, grande_total, caixa, idempresa) values (1, '2016-03-10', 'ECF001', 1, 5, 1, 3, "
            "60, 1060, '001', 1)",
            "insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) values (1, 1, '1800', 20)",
            "insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) values (2, 1, 'F', 40)",
            "insert into registro60a (id, id_reg60m, aliquota_trib, totalizador) values (3, 1, 'I', 0)",
            // A purchase of fuel: supplier's NF-e without status.
            "insert into compras (id, idfornecedor, idempresa, id_classificacao, nota, data_compra, cancelado, "
            "devolucao, valor, valor_total, base_icms, valor_icms) values (1, 20, 1, 1, '900', '2016-03-05', 'N', 'N', "
            "4000, 4000, 0, 0)",
            "insert into compras_itens (id, idcompra, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
            "aliq_icms) values (1, 1, 3, 1000, 4, 4000, 'N', '060', '1.652', 0)",
            // A month earlier and another company: never in the file.
            "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_entrega, confirmada, cancelado, "
            "idempresa, status_nfe, numero_doc, valor_total) values (105, 10, 1, 1, '2016-02-28', 'S', 'N', 1, '100', "
            "'99', 10)",
        };
        for (const char *s : resto)
            conn->ExecuteDirect(QString::fromUtf8(s));
        conn->ExecuteDirect(QStringLiteral(
                                "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_entrega, "
                                "confirmada, cancelado, idempresa, modelo, chave_nfe, valor, valor_total, valor_icms) "
                                "values (102, 10, 1, 1, '2016-03-15 12:00', 'S', 'N', 1, '59', 'CFe%1', 10, 10, 1.8)")
                                .arg(QString::fromLatin1(kChaveCFe)));
        empresa.setSQL(QStringLiteral("select * from empresa where id = 1"));
        empresa.Open();
        contador.setSQL(QStringLiteral("select * from contador where id = 1"));
        contador.Open();
    }

    // The file of March 2016 as the period-sales command makes it (block 0 may be given another
    // profile than block C).
    QByteArray gera(int perfil, int perfilBloco0 = -1, const QDate &di = QDate(2016, 3, 1),
                    const QDate &df = QDate(2016, 3, 31))
    {
        TVURiSPEDFiscal efd;
        efd.setClock([] { return QDate(2016, 4, 10); });
        TSPED_EFD f(efd);
        TCdsInventario inv;
        TCdsUFST ufst;
        f.sNotasEntrada = true;
        f.DadosBloco_0(inv, ufst, empresa, contador, di, df, "1", false, true, -1,
                       perfilBloco0 < 0 ? perfil : perfilBloco0, 0, 0, false,
                       QDateTime(df.addDays(1), QTime(0, 0)).addMSecs(-1));
        f.DadosBloco_C(ufst, "10", "1000", "1", di, df, false, false, perfil);
        debitos = f.sDebitos;
        f.DadosBloco_D();
        f.DadosBloco_E(ufst, di, df, QStringLiteral("046-2"), "1", true, 0);
        f.DadosBloco_G(di, df, "1");
        f.DadosBloco_H(inv, true, df, df);
        f.DadosBloco_1(di, df);
        efd.setPath(db->dir());
        efd.setArquivo(QStringLiteral("EFD.TXT"));
        efd.setDT_INI(di);
        efd.setDT_FIN(df);
        efd.SaveFileTXT();
        QFile arq(db->dir() + QStringLiteral("/EFD.TXT"));
        EXPECT_TRUE(arq.open(QIODevice::ReadOnly));
        return arq.readAll();
    }

    static QStringList registros(const QByteArray &b, const char *reg)
    {
        QStringList r;
        for (const QString &l : CodePage::fromWindows1252(b).split(QStringLiteral("\r\n")))
            if (l.startsWith(QStringLiteral("|%1|").arg(QLatin1String(reg))))
                r << l;
        return r;
    }
    static QString campo(const QString &linha, int n) { return linha.split(QLatin1Char('|')).value(n); }

    ClientDataSet empresa, contador;
    double debitos = 0;
};

TEST_F(Preenchimento, ProfileAFileHoldsEachDocumentOnceAndPassesTheChecker)
{
    const QByteArray b = gera(0);
    const auto problemas = EfdChecker::confere(b);
    EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
    // One C100 per invoice: the purchase, the NF-e and the NFC-e of the last evening.
    const QStringList c100 = registros(b, "C100");
    ASSERT_EQ(c100.size(), 3);
    EXPECT_EQ(campo(c100[0], 8), "900");   // the purchase, NUM_DOC
    EXPECT_EQ(campo(c100[1], 8), "123");   // leading zeros dropped
    EXPECT_EQ(campo(c100[1], 5), "01");
    EXPECT_EQ(campo(c100[2], 5), "65");
    EXPECT_EQ(campo(c100[2], 4), "");      // an NFC-e names no participant
    EXPECT_EQ(campo(c100[2], 22), "9,00"); // and keeps its ICMS
    // Items only for the invoice without a key (two products) and the purchase.
    EXPECT_EQ(registros(b, "C170").size(), 3);
    EXPECT_EQ(campo(registros(b, "C170")[0], 11), "1652");   // the purchase's "1.652" as digits
    EXPECT_EQ(registros(b, "C171").size(), 1);
    // One C400 per printer, one C405 per Z, C420 for the non-zero totalisers.
    EXPECT_EQ(registros(b, "C400").size(), 1);
    const QStringList c405 = registros(b, "C405");
    ASSERT_EQ(c405.size(), 1);
    EXPECT_EQ(campo(c405[0], 2), "10032016");
    EXPECT_EQ(campo(c405[0], 4), "000005");   // CRZ, six digits
    EXPECT_EQ(campo(c405[0], 7), "60,00");
    const QStringList c420 = registros(b, "C420");
    ASSERT_EQ(c420.size(), 2);
    EXPECT_EQ(campo(c420[0], 2), "01T1800");
    EXPECT_EQ(campo(c420[1], 2), "F1");
    // Both coupons in C460, the taxed one and the fuel under tax substitution, each item in C470
    // with its situation and CFOP, and the day's summary by situation in C490: it adds up to the
    // Z's gross sales (20,00 at 18 % and 40,00 of totaliser F).
    const QStringList c460 = registros(b, "C460");
    ASSERT_EQ(c460.size(), 2);
    EXPECT_EQ(campo(c460[0], 4), "000000001");   // the COO, nine digits
    EXPECT_EQ(campo(c460[1], 4), "000000002");
    const QStringList c470 = registros(b, "C470");
    ASSERT_EQ(c470.size(), 2);
    EXPECT_EQ(c470[1].section('|', 1, 9), "C470|3|10,000|0,000|LT|40,00|060|5656|0,00");
    const QStringList c490 = registros(b, "C490");
    ASSERT_EQ(c490.size(), 2);
    EXPECT_EQ(c490[0], "|C490|000|5102|18,00|20,00|20,00|3,60||");
    EXPECT_EQ(c490[1], "|C490|060|5656|0,00|40,00|0,00|0,00||");
    // The CF-e: one C800 with its key, serial and number, and its C850.
    const QStringList c800 = registros(b, "C800");
    ASSERT_EQ(c800.size(), 1);
    EXPECT_EQ(campo(c800[0], 4), "000123");
    EXPECT_EQ(campo(c800[0], 10), "900001234");
    EXPECT_EQ(campo(c800[0], 11), QString::fromLatin1(kChaveCFe));
    EXPECT_EQ(registros(b, "C850").size(), 1);
    // Debits: NF-e 18 + NFC-e 9 + coupon 3.60 + CF-e 1.80.
    EXPECT_NEAR(debitos, 32.40, 0.001);
    const QStringList e110 = registros(b, "E110");
    ASSERT_EQ(e110.size(), 1);
    EXPECT_EQ(campo(e110[0], 2), "32,40");
    EXPECT_EQ(campo(e110[0], 11), "32,40");
    EXPECT_EQ(registros(b, "E116").size(), 1);
    // Participants: the customer once (ISENTO in any case gives no IE), the supplier.
    const QStringList p0150 = registros(b, "0150");
    ASSERT_EQ(p0150.size(), 2);
    EXPECT_EQ(campo(p0150[0], 2), "C00010");
    EXPECT_EQ(campo(p0150[0], 7), "");
    EXPECT_EQ(campo(p0150[1], 2), "F00020");
    // Inventory at the end of the month: current stock less nothing after it.
    const QStringList h010 = registros(b, "H010");
    EXPECT_EQ(h010.size(), 3);
    const QStringList h005 = registros(b, "H005");
    ASSERT_EQ(h005.size(), 1);
    EXPECT_EQ(campo(h005[0], 2), "31032016");
    EXPECT_EQ(campo(h005[0], 3), "4120,00");   // 100×5 + 10×2 + 900×4
    // Fuel: the sale day and the purchase day, the pump with its seal and nozzle.
    EXPECT_EQ(registros(b, "1300").size(), 2);
    EXPECT_EQ(registros(b, "1350").size(), 1);
    EXPECT_EQ(registros(b, "1360").size(), 1);
    EXPECT_EQ(registros(b, "1370").size(), 1);
}

// The day as the documents went out: a second CF-e item of the same situation, CFOP and rate
// (with a CSOSN stored beside its CST), a cancelled CF-e and a cancelled NFC-e; in the normal
// regime and, the same rows, in the Simples Nacional.
TEST_F(Preenchimento, DocumentsAreDeclaredAsIssuedCancelledOnesWithTheirKeyOnly)
{
    const char *chaveCFe124 = "35160311111111000191599000012340001241234561";
    const char *chaveNFCe56 = "35160311111111000191650010000000561000000561";
    conn->ExecuteDirect(QStringLiteral(
        "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, csosn, "
        "cfop, aliq_icms, base_icms, valor_icms, num_item) values (7, 102, 2, 10, 2, 20, 'N', '000', '102', '5102', "
        "18, 20, 3.6, 2)"));
    conn->ExecuteDirect(QStringLiteral(
                            "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_entrega, confirmada, "
                            "cancelado, idempresa, modelo, chave_nfe, valor, valor_total, valor_icms) values (106, 10, "
                            "1, 1, '2016-03-20 09:00', 'S', 'S', 1, '59', 'CFe%1', 7, 7, 1.26)")
                            .arg(QLatin1String(chaveCFe124)));
    conn->ExecuteDirect(QStringLiteral(
        "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
        "aliq_icms, base_icms, valor_icms, num_item) values (8, 106, 1, 1, 7, 7, 'S', '000', '5102', 18, 7, 1.26, 1)"));
    conn->ExecuteDirect(QStringLiteral(
                            "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_entrega, confirmada, "
                            "cancelado, idempresa, status_nfe, numero_doc, chave_nfe, valor, valor_total, base_icms, "
                            "valor_icms) values (107, 10, 1, 1, '2016-03-21 10:00', 'S', 'S', 1, '135', '56', '%1', 30, "
                            "30, 30, 5.4)")
                            .arg(QLatin1String(chaveNFCe56)));
    conn->ExecuteDirect(QStringLiteral(
        "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
        "aliq_icms, base_icms, valor_icms, num_item) values (9, 107, 1, 6, 5, 30, 'N', '000', '5102', 18, 30, 5.4, 1)"));

    conn->ExecuteDirect(QStringLiteral("update pedido set valor_pis = 0.17, valor_cofins = 0.76 where id = 102"));

    // The cancelled documents keep only what the layout keeps for them.
    const QString c800Cancelado = QStringLiteral("|C800|59|02|000124||||||900001234|") + QLatin1String(chaveCFe124)
                                  + QString(7, QLatin1Char('|'));
    const QString c100Cancelado = QStringLiteral("|C100|1|0||65|02|1|56|") + QLatin1String(chaveNFCe56)
                                  + QString(21, QLatin1Char('|'));
    {
        const QByteArray b = gera(0);
        const auto problemas = EfdChecker::confere(b);
        EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
        const QStringList c800 = registros(b, "C800");
        ASSERT_EQ(c800.size(), 2);
        EXPECT_EQ(c800[1], c800Cancelado);
        // One line per key: 10,00 + 20,00 at 18 %.
        EXPECT_EQ(registros(b, "C850"), QStringList{QStringLiteral("|C850|000|5102|18,00|30,00|30,00|5,40||")});
        EXPECT_EQ(campo(c800[0], 15), "5,40");
        EXPECT_EQ(campo(c800[0], 7), "0,17");
        EXPECT_EQ(campo(c800[0], 8), "0,76");
        EXPECT_TRUE(registros(b, "C100").contains(c100Cancelado));
        EXPECT_EQ(registros(b, "C100").size(), 4);
        EXPECT_EQ(registros(b, "C190").size(), 4);   // nothing under the cancelled NFC-e
        // NF-e 18 + NFC-e 9 + coupon 3.60 + CF-e 5.40.
        EXPECT_EQ(campo(registros(b, "E110").value(0), 2), "36,00");
    }
    {
        const QByteArray b = gera(1);
        const QStringList c860 = registros(b, "C860");
        ASSERT_EQ(c860.size(), 2);   // the cancelled CF-e's day keeps its number
        EXPECT_EQ(campo(c860[1], 5), "000124");
        EXPECT_EQ(registros(b, "C890").size(), 1);
    }
    // The same sales of a Simples Nacional company went out with CSOSN 102 and no ICMS.
    conn->ExecuteDirect(QStringLiteral("update empresa set crt = 0 where id = 1"));
    {
        const QByteArray b = gera(0);
        const auto problemas = EfdChecker::confere(b);
        EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
        EXPECT_EQ(registros(b, "C850"), QStringList{QStringLiteral("|C850|102|5102|0,00|30,00|0,00|0,00||")});
        const QString c800 = registros(b, "C800").value(0);
        EXPECT_EQ(campo(c800, 15), "0,00");
        EXPECT_EQ(campo(c800, 7), "0,00");   // PIS and COFINS went out by their code alone
        EXPECT_EQ(campo(c800, 8), "0,00");
        const QStringList c190 = registros(b, "C190");
        QStringList nfce;
        for (const QString &l : c190)
            if (campo(l, 2) == QLatin1String("102"))
                nfce << l;
        ASSERT_EQ(nfce.size(), 1);
        EXPECT_EQ(campo(nfce[0], 5), "50,00");
        EXPECT_EQ(campo(nfce[0], 7), "0,00");
        // Only the invoice without a key and the coupon: 18 + 3.60.
        EXPECT_EQ(campo(registros(b, "E110").value(0), 2), "21,60");
        EXPECT_EQ(campo(registros(b, "E116").value(0), 3), "21,60");
    }
}

// Record 0000 names the company's municipality and 0100 an accountant; what is missing is said
// before any file is written.
TEST_F(Preenchimento, MissingRequiredDataIsNamedAndTheMunicipalityComesFromTheCity)
{
    TDmSPED dm;
    EXPECT_EQ(VendasPeriodo::DadosFaltandoSPED(dm, empresa, contador),
              QStringList{QStringLiteral("o indicador de atividade (industrial ou outros)")});
    dm.sINDICADOR = 1;
    EXPECT_TRUE(VendasPeriodo::DadosFaltandoSPED(dm, empresa, contador).isEmpty());
    // The settings' accountant replaces the row's, and is checked instead of it.
    dm.sContabilista.NOME = QStringLiteral("OUTRO ESCRITORIO");
    EXPECT_EQ(VendasPeriodo::DadosFaltandoSPED(dm, empresa, contador),
              (QStringList{QStringLiteral("o CPF do contabilista"), QStringLiteral("o CRC do contabilista"),
                           QStringLiteral("o código do município (IBGE, 7 dígitos) do contabilista")}));
    dm.sContabilista = {};
    // Record 0100 never goes out with a municipality its own check calls invalid.
    conn->ExecuteDirect(QStringLiteral("update contador set cod_municipio = null where id = 1"));
    contador.Close();
    contador.Open();
    EXPECT_EQ(VendasPeriodo::DadosFaltandoSPED(dm, empresa, contador),
              QStringList{QStringLiteral("o código do município (IBGE, 7 dígitos) do contabilista")});
    conn->ExecuteDirect(QStringLiteral("update contador set cod_municipio = '3550308' where id = 1"));
    contador.Close();
    contador.Open();
    // Nor record 0005 with zeros for the company's CEP.
    conn->ExecuteDirect(QStringLiteral("update empresa set cep = null where id = 1"));
    empresa.Close();
    empresa.Open();
    EXPECT_EQ(VendasPeriodo::DadosFaltandoSPED(dm, empresa, contador),
              QStringList{QStringLiteral("o CEP da empresa (8 dígitos)")});
    conn->ExecuteDirect(QStringLiteral("update empresa set cep = '01001-000' where id = 1"));
    empresa.Close();
    empresa.Open();
    EXPECT_TRUE(VendasPeriodo::DadosFaltandoSPED(dm, empresa, contador).isEmpty());

    conn->ExecuteDirect(QStringLiteral("update empresa set cod_municipio = null, cidade = 'Campinas' where id = 1"));
    empresa.Close();
    empresa.Open();
    EXPECT_EQ(TSPED_EFD::MunicipioEmpresa(empresa), 0);
    EXPECT_EQ(VendasPeriodo::DadosFaltandoSPED(dm, empresa, contador),
              QStringList{QStringLiteral("o código do município (IBGE, 7 dígitos) da empresa")});
    conn->ExecuteDirect(QStringLiteral("insert into cod_mun_ibge (cod_uf, cod_municipio, uf, municipio, uf_sigla) "
                                       "values ('35', '09502', 'SAO PAULO', 'CAMPINAS', 'SP')"));
    EXPECT_EQ(TSPED_EFD::MunicipioEmpresa(empresa), 3509502);
    const QStringList r0000 = registros(gera(0), "0000");
    ASSERT_EQ(r0000.size(), 1);
    EXPECT_EQ(campo(r0000[0], 11), "3509502");
}

// The period-sales road refuses, before the file is touched, what the validator would refuse: a
// period no layout covers (its own reason), missing data (named), and ICMS to pay without the
// state's revenue code of E116; a file without ICMS to pay needs no code.
TEST_F(Preenchimento, TheRoadRefusesBeforeTheFileWhatTheValidatorWouldRefuse)
{
    const QString antigo = QStringLiteral("arquivo anterior\r\n");
    const struct
    {
        const char *caso;
        QDate di, df;
        int indicador;
        const char *codRec;
        QString recusa;    // empty: the file is written
        const char *e116;  // the E116 line written, if any
    } casos[] = {
        {"ICMS to pay without a code", QDate(2016, 3, 1), QDate(2016, 3, 31), 1, "",
         QStringLiteral("O arquivo do SPED não foi gerado: o período tem R$ 32,40 de ICMS a recolher, e o registro "
                        "E116 pede o código de receita do estado. Informe-o em \"Código de receita do ICMS\" nos "
                        "dados do arquivo do SPED ([SPED] CODREC do config.ini)."),
         nullptr},
        {"ICMS to pay with the code", QDate(2016, 3, 1), QDate(2016, 3, 31), 1, " 046-2 ", QString(),
         "|E116|000|32,40|31032016|046-2|||||032016|"},
        {"nothing to pay, no code", QDate(2015, 6, 1), QDate(2015, 6, 30), 1, "", QString(), nullptr},
        {"a period no layout covers", QDate(2027, 1, 1), QDate(2027, 1, 31), 1, "046-2",
         QStringLiteral("O arquivo do SPED não foi gerado: nenhuma versão conhecida do leiaute da EFD vale para um "
                        "período terminado em 31/01/2027 (este programa conhece as versões até a 020, de 2026)."),
         nullptr},
        {"no activity", QDate(2016, 3, 1), QDate(2016, 3, 31), -1, "046-2",
         QStringLiteral("O arquivo do SPED não foi gerado. Falta informar:\r\n- o indicador de atividade (industrial ou "
                        "outros)"),
         nullptr},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.caso);
        const QString nome = db->dir() + QStringLiteral("/EFD.TXT");
        {
            QFile f(nome);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(antigo.toLatin1());
        }
        TDmSPED dm;
        dm.sINDICADOR = k.indicador;
        dm.sCodRec = QString::fromLatin1(k.codRec);
        TCdsInventario inv;
        TCdsUFST ufst;
        QString recusa;
        try {
            VendasPeriodo::GeraSPED(dm, inv, ufst, empresa, contador, 1, k.di, k.df, db->dir(), QStringLiteral("EFD.TXT"));
        } catch (const Exception &e) {
            recusa = e.Message();
        }
        EXPECT_EQ(recusa, k.recusa);
        QFile f(nome);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        if (!k.recusa.isEmpty()) {
            EXPECT_EQ(b, antigo.toLatin1());
            continue;
        }
        const auto problemas = EfdChecker::confere(b);
        EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
        EXPECT_EQ(registros(b, "E116"), k.e116 ? QStringList{QString::fromLatin1(k.e116)} : QStringList());
    }
}

// A period without goods documents: the guide's "block without data" opening, so that C001 does
// not announce records that never follow.
TEST_F(Preenchimento, APeriodWithoutDocumentsOpensBlockCWithoutData)
{
    for (int perfil : {0, 1}) {
        const QByteArray b = gera(perfil, -1, QDate(2015, 6, 1), QDate(2015, 6, 30));
        EXPECT_EQ(registros(b, "C001"), QStringList{QStringLiteral("|C001|1|")}) << perfil;
        EXPECT_EQ(registros(b, "C990"), QStringList{QStringLiteral("|C990|2|")}) << perfil;
        EXPECT_TRUE(registros(b, "C100").isEmpty()) << perfil;
    }
    // The month with documents keeps its opening with data.
    EXPECT_EQ(registros(gera(0), "C001"), QStringList{QStringLiteral("|C001|0|")});
}

TEST_F(Preenchimento, ProfileBSummarisesTheZByItemsAndTheCFeByDay)
{
    const QByteArray b = gera(1);
    const auto problemas = EfdChecker::confere(b);
    EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
    EXPECT_EQ(registros(b, "C460").size(), 0);
    EXPECT_EQ(registros(b, "C425").size(), 2);   // the taxed item under 01T1800, the fuel under F1
    EXPECT_EQ(registros(b, "C800").size(), 0);
    const QStringList c860 = registros(b, "C860");
    ASSERT_EQ(c860.size(), 1);
    EXPECT_EQ(campo(c860[0], 3), "900001234");
    EXPECT_EQ(registros(b, "C890").size(), 1);
    // Profile B assesses the coupon ICMS from the rate totaliser: 18% of 20.00.
    EXPECT_NEAR(debitos, 18 + 9 + 3.60 + 1.80, 0.001);
}

// The Z lists the coupons of its COO range and its printer, whatever their date; the month's
// coupons give their products to block 0, whichever printer printed them and whether or not the
// item was cancelled.
TEST_F(Preenchimento, CouponsBelongToTheirZByCooAndToBlock0ByDate)
{
    const char *mais[] = {
        "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, combustivel) "
        "values (4, 'CAFE', 'PC', 18, 3, 'N')",
        "insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, combustivel) "
        "values (5, 'ACUCAR', 'SC', 18, 3, 'N')",
        // COO 3 of the Z of 10/03, printed late on the last day of February.
        "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, confirmada, "
        "cancelado, idempresa, coo, ccf, numserieecf, valor, valor_total, cnpjcpf, cliente) values (106, 10, 1, 1, "
        "'2016-02-29 23:50', '2016-02-29 23:50', 'S', 'N', 1, 3, 3, 'ECF001', 15, 15, '12345678909', 'MARIA')",
        "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
        "aliq_icms, num_item) values (7, 106, 1, 3, 5, 15, 'N', '000', '5102', 18, 1)",
        // COO 2 of a printer without a Z in the month: coffee, and a cancelled line of sugar.
        "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, confirmada, "
        "cancelado, idempresa, coo, ccf, numserieecf, valor, valor_total) values (107, 10, 1, 1, "
        "'2016-03-10 10:00', '2016-03-10 10:00', 'S', 'N', 1, 2, 2, 'ECF002', 6, 6)",
        "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
        "aliq_icms, num_item) values (8, 107, 4, 2, 3, 6, 'N', '000', '5102', 18, 1)",
        "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
        "aliq_icms, num_item) values (9, 107, 5, 1, 3, 3, 'S', '000', '5102', 18, 2)",
    };
    for (const char *s : mais)
        conn->ExecuteDirect(QString::fromUtf8(s));
    const QByteArray b = gera(0);
    const QStringList c460 = registros(b, "C460");
    ASSERT_EQ(c460.size(), 3);
    EXPECT_EQ(campo(c460[0], 4), "000000001");
    EXPECT_EQ(campo(c460[1], 4), "000000002");
    EXPECT_EQ(campo(c460[2], 4), "000000003");
    EXPECT_EQ(campo(c460[2], 5), "29022016");
    EXPECT_EQ(campo(c460[2], 6), "15,00");
    EXPECT_EQ(campo(c460[2], 9), "12345678909");
    EXPECT_EQ(campo(c460[2], 10), "MARIA");
    const QStringList c470 = registros(b, "C470");
    ASSERT_EQ(c470.size(), 3);
    EXPECT_EQ(campo(c470[2], 2), "1");
    EXPECT_EQ(campo(c470[2], 6), "15,00");
    // The day's summary holds the three coupons of the Z: 20.00 + 15.00 at 18 %, 40.00 of fuel.
    const QStringList c490 = registros(b, "C490");
    ASSERT_EQ(c490.size(), 2);
    EXPECT_EQ(campo(c490[0], 5), "35,00");
    EXPECT_EQ(campo(c490[0], 7), "6,30");
    EXPECT_EQ(campo(c490[1], 5), "40,00");
    QStringList itens, unidades;
    for (const QString &l : registros(b, "0200"))
        itens << campo(l, 2);
    for (const QString &l : registros(b, "0190"))
        unidades << campo(l, 2);
    EXPECT_TRUE(itens.contains("4") && itens.contains("5")) << itens.join(' ').toStdString();
    EXPECT_TRUE(unidades.contains("PC") && unidades.contains("SC")) << unidades.join(' ').toStdString();

    // Block 0 made for another profile leaves block C to read the coupons itself: the same records.
    const QByteArray outro = gera(0, 1);
    for (const char *reg : {"C460", "C470", "C490"})
        EXPECT_EQ(registros(outro, reg), registros(b, reg)) << reg;
}

// A coupon the printer cancelled inside the Z's range stays declared, in COO order, with its
// model, situation 02 and number only, and nothing of it reaches C470, C490 or the debits; one
// of another printer or outside the range is not this Z's.
TEST_F(Preenchimento, ACancelledCouponOfTheZIsDeclaredWithItsNumberOnly)
{
    const char *mais[] = {
        "update registro60m set coo_final = 4 where id = 1",
        "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, confirmada, "
        "cancelado, idempresa, coo, ccf, numserieecf, valor, valor_total) values (108, 10, 1, 1, "
        "'2016-03-10 09:40', '2016-03-10 09:40', 'S', 'S', 1, 3, 3, 'ECF001', 15, 15)",
        "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, cancelado, cst, cfop, "
        "aliq_icms, num_item) values (10, 108, 1, 3, 5, 15, 'N', '000', '5102', 18, 1)",
        "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, confirmada, "
        "cancelado, idempresa, coo, ccf, numserieecf, valor, valor_total) values (109, 10, 1, 1, "
        "'2016-03-10 09:45', '2016-03-10 09:45', 'S', 'S', 1, 4, 4, 'ECF002', 5, 5)",
        "insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, data_entrega, confirmada, "
        "cancelado, idempresa, coo, ccf, numserieecf, valor, valor_total) values (110, 10, 1, 1, "
        "'2016-03-11 09:00', '2016-03-11 09:00', 'S', 'S', 1, 9, 5, 'ECF001', 5, 5)",
    };
    for (const char *s : mais)
        conn->ExecuteDirect(QString::fromUtf8(s));
    const QByteArray b = gera(0);
    const auto problemas = EfdChecker::confere(b);
    EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
    const QStringList c460 = registros(b, "C460");
    ASSERT_EQ(c460.size(), 3);
    EXPECT_EQ(campo(c460[0], 3), "00");
    EXPECT_EQ(campo(c460[0], 4), "000000001");
    EXPECT_EQ(campo(c460[1], 4), "000000002");
    EXPECT_EQ(c460[2], "|C460|2D|02|000000003|||||||");
    EXPECT_EQ(registros(b, "C470").size(), 2);
    const QStringList c490 = registros(b, "C490");
    ASSERT_EQ(c490.size(), 2);
    EXPECT_EQ(campo(c490[0], 5), "20,00");
    EXPECT_EQ(campo(c490[1], 5), "40,00");
    EXPECT_NEAR(debitos, 32.40, 0.001);
}

TEST_F(Preenchimento, SintegraRecordsCarryTheFixtureAtTheLayoutPositions)
{
    TVURiSintegra s;
    s.FileName = db->dir() + QStringLiteral("/SINTEGRA.TXT");
    TDmNorvikSintegra f(s, empresa);
    const QDate di(2016, 3, 1), df(2016, 3, 31);
    f.GerarRegistro10(di, df, "3", "3", "1");
    f.GerarRegistro11();
    f.GerarRegistro50(di, df);
    f.GerarRegistro54(di, df);
    f.GerarRegistro60M(di, df, true, true, true);
    f.GerarRegistro61(di, df);
    s.GeraArquivo();
    QFile arq(s.FileName);
    ASSERT_TRUE(arq.open(QIODevice::ReadOnly));
    const QStringList linhas = QString::fromLatin1(arq.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const auto tipo = [&](const QString &t) {
        QStringList r;
        for (const QString &l : linhas)
            if (l.startsWith(t))
                r << l;
        return r;
    };
    // Positions (1-based) of the public layout.
    const auto pos = [](const QString &l, int de, int ate) { return l.mid(de - 1, ate - de + 1); };
    const QStringList m = tipo(QStringLiteral("60M"));
    ASSERT_EQ(m.size(), 1);
    EXPECT_EQ(pos(m[0], 4, 11), "20160310");
    EXPECT_EQ(pos(m[0], 12, 31).trimmed(), "ECF001");
    EXPECT_EQ(pos(m[0], 32, 34), "001");
    EXPECT_EQ(pos(m[0], 35, 36), "2D");
    EXPECT_EQ(pos(m[0], 37, 42), "000001");
    EXPECT_EQ(pos(m[0], 43, 48), "000003");
    EXPECT_EQ(pos(m[0], 49, 54), "000005");
    EXPECT_EQ(pos(m[0], 55, 57), "001");
    EXPECT_EQ(pos(m[0], 58, 73), "0000000000006000");
    EXPECT_EQ(pos(m[0], 74, 89), "0000000000106000");
    const QStringList a = tipo(QStringLiteral("60A"));
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(pos(a[0], 32, 35), "1800");
    EXPECT_EQ(pos(a[0], 36, 47), "000000002000");
    // 60D: the day's items of the printer, by product (code, quantity, value).
    const QStringList d = tipo(QStringLiteral("60D"));
    ASSERT_EQ(d.size(), 2);
    EXPECT_EQ(pos(d[0], 32, 45).trimmed(), "1");
    EXPECT_EQ(pos(d[0], 46, 58), "0000000004000");
    EXPECT_EQ(pos(d[0], 59, 74), "0000000000002000");
    const QStringList i = tipo(QStringLiteral("60I"));
    ASSERT_EQ(i.size(), 2);
    EXPECT_EQ(pos(i[0], 34, 39), "000001");
    EXPECT_EQ(tipo(QStringLiteral("60R")).size(), 2);
    // Record 75 for every product of 60D.
    const QStringList r75 = tipo(QStringLiteral("75"));
    ASSERT_EQ(r75.size(), 2);
    EXPECT_EQ(pos(r75[0], 3, 10), "20160301");
    EXPECT_EQ(pos(r75[0], 11, 18), "20160331");
}

TEST(DmSPED, MissingKeysTakeTheirDefaults)
{
    QTemporaryDir dir;
    const QString ini = dir.path() + QStringLiteral("/config.ini");
    TDmSPED m;
    m.LeIni(ini);
    // No version: the one in force for the period; no activity: not given (asked before a file).
    EXPECT_EQ(m.sCOD_VER, -1);
    EXPECT_EQ(m.sINDICADOR, -1);
    EXPECT_TRUE(m.sContabilista.NOME.isEmpty());
    EXPECT_EQ(m.sPERFIL, 0);
    EXPECT_TRUE(m.sCodRec.isEmpty());
    EXPECT_TRUE(m.sExibeEFD);
    EXPECT_EQ(m.sBUF_LINHA, "1000");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[SPED]\r\nCOD_VER=9\r\nPERFIL=1\r\nCODREC=046-2\r\nEXIBE_EFD=0\r\n");
    f.close();
    m.LeIni(ini);
    EXPECT_EQ(m.sCOD_VER, 9);
    EXPECT_EQ(m.sPERFIL, 1);
    EXPECT_EQ(m.sCodRec, "046-2");
    EXPECT_FALSE(m.sExibeEFD);
}

} // namespace

TEST(DmSPED, TheFormsSettingsAreWrittenBackAndReadAgainLeavingTheOtherKeys)
{
    QTemporaryDir dir;
    const QString ini = dir.path() + QStringLiteral("/config.ini");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[SPED]\r\nCOD_VER=9\r\nCODREC=046-2\r\n");
    f.close();
    TDmSPED m;
    m.LeIni(ini);
    m.sCOD_VER = -1;
    m.sINDICADOR = 1;
    m.sContabilista.NOME = QStringLiteral("ESCRITORIO CONTABIL");
    m.sContabilista.CPF = QStringLiteral("123.456.789-09");
    m.sContabilista.CRC = QStringLiteral("1SP123456");
    m.sContabilista.COD_MUN = 3550308;
    m.GravaIni(ini);
    TDmSPED n;
    n.LeIni(ini);
    EXPECT_EQ(n.sCOD_VER, -1);
    EXPECT_EQ(n.sINDICADOR, 1);
    EXPECT_EQ(n.sCodRec, "046-2");
    EXPECT_EQ(n.sContabilista.NOME, "ESCRITORIO CONTABIL");
    EXPECT_EQ(n.sContabilista.CPF, "123.456.789-09");
    EXPECT_EQ(n.sContabilista.CRC, "1SP123456");
    EXPECT_EQ(n.sContabilista.COD_MUN, 3550308);
}

// The validator takes only the version valid on the period's last day: the filler writes that
// one, and a period no published version covers, or another version chosen in the settings, is
// refused before any file is touched, with its reason.
TEST(SpedVersao, TheVersionValidOnTheLastDayOrARefusalWithItsReason)
{
    EXPECT_EQ(TSPED_EFD::VersaoLeiaute(QDate(2017, 12, 31)), int(vlVersao110));
    EXPECT_EQ(TSPED_EFD::VersaoLeiaute(QDate(2018, 1, 31)), int(vlVersao111));
    EXPECT_EQ(TSPED_EFD::VersaoLeiaute(QDate(2026, 12, 19)), int(vlVersao119));
    EXPECT_EQ(TSPED_EFD::VersaoLeiaute(QDate(2027, 1, 31)), -1);
    TDmSPED dm;
    EXPECT_TRUE(VendasPeriodo::VersaoRecusada(dm, QDate(2026, 12, 19)).isEmpty());
    EXPECT_EQ(VendasPeriodo::VersaoRecusada(dm, QDate(2027, 1, 31)),
              "nenhuma versão conhecida do leiaute da EFD vale para um período terminado em 31/01/2027 (este "
              "programa conhece as versões até a 020, de 2026)");
    dm.sCOD_VER = int(vlVersao110);
    EXPECT_TRUE(VendasPeriodo::VersaoRecusada(dm, QDate(2017, 1, 31)).isEmpty());
    EXPECT_EQ(VendasPeriodo::VersaoRecusada(dm, QDate(2026, 12, 19)),
              "a versão 011 do leiaute, escolhida nos dados do SPED, não vale para um período terminado em "
              "19/12/2026: o validador só aceita a 020 (escolha \"A vigente no período\")");
}
