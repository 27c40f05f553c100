// One day of a counter's sales in the EFD file, against golden files checked by hand once against
// that day's documents: five CF-e of a Simples Nacional company (one cancelled, cash and card, a
// product with its CSOSN) and five NFC-e of a company in the normal regime (the same).
#include "data/ClientDataSet.h"
#include "data/Library.h"
#include "sped/efd/VURiSPEDFiscal.h"
#include "sped/filler/Rotinas_EFD.h"
#include "testing/EfdChecker.h"
#include "testing/FbTestDatabase.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// The golden files live with the other file samples of the SPED folder.
const QString kDados = QDir::cleanPath(QStringLiteral(PALMETRA_TEST_DATA "/../../../tests/data")) + QLatin1Char('/');

class ArquivoDoDia : public DatabaseTest
{
protected:
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }

    // The company, its accountant and three products: rice taxed at 18 %, a soft drink under tax
    // substitution and a soap whose row carries a CSOSN beside its CST.
    void cadastro(int crt)
    {
        gIDEmpresa = 1;
        exec(QStringLiteral("insert into empresa (id, razao_social, fantasia, cnpj_cpf, inscricao_rg, uf, cidade, "
                            "cod_municipio, cep, endereco, numero, bairro, telefone, idcontador, crt) values (1, "
                            "'EMPRESA DEMONSTRACAO LTDA', 'EMPRESA DEMONSTRACAO', '11111111000191', '111111111111', "
                            "'SP', 'SAO PAULO', '3550308', '01001000', 'RUA DAS FLORES', '100', 'CENTRO', "
                            "'1133334444', 1, %1)")
                 .arg(crt));
        exec("insert into contador (id, contabilidade, cpf_contador, crc_contador, cep, cod_municipio) "
             "values (1, 'CONTABIL EXEMPLO', '12345678909', '1SP123456', '01001000', '3550308')");
        exec("insert into classificacao (id, descricao, apropriar_icms_ap) values (1, 'VENDA', 'N')");
        exec("insert into contato (id, nome, ativo) values (1, 'CONSUMIDOR', 'T')");
        exec("insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel) "
             "values (1, 'ARROZ 5KG', 'UN', 18, 12, '10063021', 'N')");
        exec("insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel) "
             "values (2, 'REFRIGERANTE 2L', 'UN', 0, 2.5, '22021000', 'N')");
        exec("insert into produtos (id, descricao, unidade, aliquota_icms, preco_compra, codigo_ncm, combustivel, "
             "csosn_interno) values (3, 'SABONETE', 'UN', 18, 1, '34011190', 'N', '102')");
        exec("insert into estoque (id, idempresa, idproduto, quantidade) values (1, 1, 1, 40)");
        exec("insert into estoque (id, idempresa, idproduto, quantidade) values (2, 1, 2, 60)");
        exec("insert into estoque (id, idempresa, idproduto, quantidade) values (3, 1, 3, 100)");
    }

    // An order closed at hora on the day; its items (product, quantity, price, CST, CSOSN) as the
    // sale records them, ICMS at the product's rate for CST 000; one payment of the total.
    void venda(int id, const QString &dia, const char *hora, const QString &colunas, const QString &valores,
               std::initializer_list<std::tuple<int, double, double, const char *, const char *>> itens,
               int tipoPagamento, bool cancelada = false)
    {
        double total = 0;
        int n = 0;
        for (const auto &[prod, qtd, preco, cst, csosn] : itens) {
            const double t = qtd * preco;
            const bool tributado = QLatin1String(cst) == QLatin1String("000");
            total += t;
            exec(QStringLiteral("insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, valor_total, "
                                "cancelado, cst, csosn, cfop, aliq_icms, base_icms, valor_icms, num_item) values (%1, "
                                "%2, %3, %4, %5, %6, '%7', '%8', %9, '%10', %11, %12, %13, %14)")
                     .arg(id * 10 + n)
                     .arg(id)
                     .arg(prod)
                     .arg(qtd)
                     .arg(preco)
                     .arg(t)
                     .arg(cancelada ? "S" : "N")
                     .arg(QLatin1String(cst))
                     .arg(csosn ? QStringLiteral("'%1'").arg(QLatin1String(csosn)) : QStringLiteral("null"))
                     .arg(QLatin1String(tributado ? "5102" : "5405"))
                     .arg(tributado ? 18 : 0)
                     .arg(tributado ? t : 0)
                     .arg(tributado ? t * 0.18 : 0)
                     .arg(++n));
        }
        exec(QStringLiteral("insert into pedido (id, idcliente, id_vendedor, id_classificacao, data_pedido, "
                            "data_entrega, confirmada, cancelado, idempresa, valor, desconto, acrescimo, valor_total, "
                            "%1) values (%2, 1, 1, 1, '%3 %4', '%3 %4', 'S', '%5', 1, %6, 0, 0, %6, %7)")
                 .arg(colunas)
                 .arg(id)
                 .arg(dia, QLatin1String(hora))
                 .arg(cancelada ? "S" : "N")
                 .arg(total)
                 .arg(valores));
        exec(QStringLiteral("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, troco, "
                            "tipo_documento, descricao, vincular) values (%1, %1, %2, %3, 0, %2, '%4', 'N')")
                 .arg(id)
                 .arg(tipoPagamento)
                 .arg(total)
                 .arg(QLatin1String(tipoPagamento == 0 ? "DINHEIRO" : "CARTAO")));
    }

    void diaCFe(const QString &d);

    QByteArray gera(const QDate &dia)
    {
        ClientDataSet empresa, contador;
        empresa.setSQL(QStringLiteral("select * from empresa where id = 1"));
        empresa.Open();
        contador.setSQL(QStringLiteral("select * from contador where id = 1"));
        contador.Open();
        TVURiSPEDFiscal efd;
        efd.setClock([dia] { return dia.addDays(18); });
        TSPED_EFD f(efd);
        TCdsInventario inv;
        TCdsUFST ufst;
        f.sNotasEntrada = true;
        f.DadosBloco_0(inv, ufst, empresa, contador, dia, dia, "1", false, true, -1, 0, 1, 0, false,
                       QDateTime(dia.addDays(1), QTime(0, 0)).addMSecs(-1));
        f.DadosBloco_C(ufst, "10", "1000", "1", dia, dia, false, false, 0);
        f.DadosBloco_D();
        f.DadosBloco_E(ufst, dia, dia, QStringLiteral("046-2"), "1", true, 1);
        f.DadosBloco_G(dia, dia, "1");
        f.DadosBloco_H(inv, true, dia, dia);
        f.DadosBloco_1(dia, dia);
        efd.setPath(db->dir());
        efd.setArquivo(QStringLiteral("EFD.TXT"));
        efd.setDT_INI(dia);
        efd.setDT_FIN(dia);
        efd.SaveFileTXT();
        QFile arq(db->dir() + QStringLiteral("/EFD.TXT"));
        EXPECT_TRUE(arq.open(QIODevice::ReadOnly));
        return arq.readAll();
    }

    // The file against its golden copy; a difference leaves the new file beside it to look at.
    void confere(const QByteArray &b, const QString &nome)
    {
        const auto problemas = EfdChecker::confere(b);
        EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
        QFile g(kDados + nome);
        const QByteArray esperado = g.open(QIODevice::ReadOnly) ? g.readAll() : QByteArray();
        if (b != esperado) {
            QFile novo(QDir::temp().filePath(nome));
            if (novo.open(QIODevice::WriteOnly))
                novo.write(b);
            ADD_FAILURE() << nome.toStdString() << " differs; the new file is " << novo.fileName().toStdString();
        }
    }
};

} // namespace

// The five CF-e of a Simples Nacional company's day (one cancelled, one with a buyer, a product
// with its CSOSN beside its CST, one under tax substitution).
void ArquivoDoDia::diaCFe(const QString &d)
{
    cadastro(0);
    const auto cfe = [&](int id, const char *hora, const char *chave, const char *cpf, auto itens, int pagamento,
                         bool cancelada = false) {
        venda(id, d, hora, QStringLiteral("modelo, chave_nfe, cnpjcpf"),
              QStringLiteral("'59', 'CFe%1', '%2'").arg(QLatin1String(chave), QLatin1String(cpf)), itens, pagamento,
              cancelada);
    };
    using I = std::initializer_list<std::tuple<int, double, double, const char *, const char *>>;
    cfe(101, "09:10", "35180311111111000191599000040190001010007074", "11111111111", I{{1, 1, 20, "000", nullptr}}, 0);
    cfe(102, "10:20", "35180311111111000191599000040190001020007140", "11111111111",
        I{{3, 2, 2.5, "000", "102"}, {1, 1, 20, "000", nullptr}}, 2);
    cfe(103, "11:30", "35180311111111000191599000040190001030007215", "12345678909", I{{2, 3, 4, "060", nullptr}}, 0);
    cfe(104, "12:40", "35180311111111000191599000040190001040007285", "11111111111", I{{1, 1, 20, "000", nullptr}}, 0,
        true);
    cfe(105, "13:50", "35180311111111000191599000040190001050007350", "11111111111",
        I{{3, 4, 2.5, "000", "102"}, {2, 1, 4, "060", nullptr}}, 2);
}

TEST_F(ArquivoDoDia, TheCFeDayOfASimplesNacionalCompany)
{
    diaCFe(QStringLiteral("2018-03-15"));
    confere(gera(QDate(2018, 3, 15)), QStringLiteral("efd_dia_cfe.txt"));
}

// The same day in 2017 (layout 011: no block B, 1010 with 10 fields) and in 2026 (layout 020:
// block B, 1010 with 14 fields, C800 without the buyer).
TEST_F(ArquivoDoDia, TheCFeDayAtTheLayoutsOf2017And2026)
{
    diaCFe(QStringLiteral("2017-03-15"));
    confere(gera(QDate(2017, 3, 15)), QStringLiteral("efd_dia_2017.txt"));
    exec("update pedido set data_pedido = dateadd(9 year to data_pedido), data_entrega = dateadd(9 year to data_entrega)");
    confere(gera(QDate(2026, 3, 15)), QStringLiteral("efd_dia_2026.txt"));
}

TEST_F(ArquivoDoDia, TheNFCeDayOfACompanyInTheNormalRegime)
{
    cadastro(2);
    const QString d = QStringLiteral("2018-03-16");
    const auto nfce = [&](int id, const char *hora, int numero, const char *chave, const char *cpf, auto itens,
                          int pagamento, bool cancelada = false) {
        venda(id, d, hora, QStringLiteral("modelo, chave_nfe, numero_doc, status_nfe, cnpjcpf, base_icms, valor_icms"),
              QStringLiteral("'65', '%1', '%2', '%3', '%4', 0, 0")
                  .arg(QLatin1String(chave))
                  .arg(numero)
                  .arg(QLatin1String(cancelada ? "135" : "100"), QLatin1String(cpf)),
              itens, pagamento, cancelada);
    };
    using I = std::initializer_list<std::tuple<int, double, double, const char *, const char *>>;
    nfce(201, "09:10", 1, "35180311111111000191650010000000011000010012", "", I{{1, 1, 20, "000", nullptr}}, 0);
    nfce(202, "10:20", 2, "35180311111111000191650010000000021000010028", "",
         I{{3, 2, 2.5, "000", "102"}, {1, 1, 20, "000", nullptr}}, 2);
    nfce(203, "11:30", 3, "35180311111111000191650010000000031000010033", "12345678909", I{{2, 3, 4, "060", nullptr}},
         0);
    nfce(204, "12:40", 4, "35180311111111000191650010000000041000010049", "", I{{1, 1, 20, "000", nullptr}}, 0, true);
    nfce(205, "13:50", 5, "35180311111111000191650010000000051000010054", "",
         I{{3, 4, 2.5, "000", "102"}, {2, 1, 4, "060", nullptr}}, 2);
    // The orders' own ICMS as the NFC-e totals state it.
    exec("update pedido p set p.base_icms = (select sum(i.base_icms) from pedido_itens i where i.idpedido = p.id), "
         "p.valor_icms = (select sum(i.valor_icms) from pedido_itens i where i.idpedido = p.id)");
    confere(gera(QDate(2018, 3, 16)), QStringLiteral("efd_dia_nfce.txt"));
}

// An NFC-e is declared under the regime its own document states, not the company's of today: the
// company has left the Simples Nacional since, the kept XML still says CRT 1, so its items go out
// by their CSOSN with no ICMS and nothing to assess.
TEST_F(ArquivoDoDia, AnNFCeIsDeclaredUnderTheRegimeItsDocumentStates)
{
    cadastro(2);
    using I = std::initializer_list<std::tuple<int, double, double, const char *, const char *>>;
    const QString chave = QStringLiteral("35180311111111000191650010000000021000010028");
    venda(202, QStringLiteral("2018-03-16"), "10:20",
          QStringLiteral("modelo, chave_nfe, numero_doc, status_nfe, cnpjcpf, base_icms, valor_icms"),
          QStringLiteral("'65', '%1', '2', '100', '', 25, 4.5").arg(chave), I{{3, 2, 2.5, "000", "102"}, {1, 1, 20, "000", nullptr}},
          0);
    exec(QStringLiteral("insert into nfe_xml (chave_nfe, usuario, arquivo_xml) values ('NFe%1', 'MARIA', "
                        "'<nfeProc><NFe><infNFe><emit><CNPJ>11111111000191</CNPJ><CRT>1</CRT></emit></infNFe></NFe>"
                        "</nfeProc>')")
             .arg(chave));
    const QByteArray b = gera(QDate(2018, 3, 16));
    const auto problemas = EfdChecker::confere(b);
    EXPECT_TRUE(problemas.isEmpty()) << EfdChecker::texto(problemas).toStdString();
    const QStringList l = QString::fromLatin1(b).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(l.contains("|C100|1|0||65|00|1|2|" + chave + "|16032018|16032018|25,00|1|0,00|0,00|25,00|9|0,00|0,00|"
                           "0,00|0,00|0,00||||||||"))
        << b.constData();
    EXPECT_EQ(l.filter(QRegularExpression(QStringLiteral("^\\|C190\\|"))), QStringList{"|C190|102|5102|0,00|25,00|0,00|0,00|0,00|0,00|0,00|0,00||"});
    EXPECT_EQ(l.filter(QRegularExpression(QStringLiteral("^\\|E110\\|"))).value(0).section('|', 2, 2), "0,00");
}
