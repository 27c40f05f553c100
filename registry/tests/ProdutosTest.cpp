// The product form, the product list and the forms around them, driven by keys.
#include "CadastroFixture.h"

#include "registry/CodigosFiscais.h"
#include "registry/FrmCadProdutos.h"
#include "registry/FrmEstoqueLoja.h"
#include "registry/FrmProdutoCores.h"
#include "registry/FrmProdutos.h"
#include "registry/FrmTabNCM.h"

#include "data/DataSetModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

using namespace formtest;

namespace {
QLineEdit *caixa(QWidget *f, const char *nome)
{
    return filho<QLineEdit>(f, nome);
}

} // namespace

TEST_F(CadastroTest, NewProductByKeysWithGtinNcmAndCalculatedPriceGetsItsStockRow)
{
    TFrmCadProdutos f;
    f.sIDProduto = 0;
    // The steps are handed over before exec(), which blocks until the form closes, so they must
    // end with a key that closes it. An ASSERT inside the lambda leaves only the lambda, not the
    // test.
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Cadastro de Produtos");
        EXPECT_EQ(w->focusWidget(), caixa(w, "EAN13"));
        EXPECT_EQ(filho<QComboBox>(w, "UNIDADE")->currentText(), "UN");   // first line of the new Unid.txt
        // A wrong check digit is refused and the cursor stays in the box.
        preenche(w, "EAN13", "7891000315508");
        EXPECT_EQ(dlg->last().text, "Código GTIN inválido.");
        EXPECT_EQ(dlg->last().kind, DlgKind::Error);
        EXPECT_EQ(w->focusWidget(), caixa(w, "EAN13"));
        preenche(w, "EAN13", "7891000315507");
        preenche(w, "DESCRICAO", "refrigerante cola 2l");
        EXPECT_EQ(caixa(w, "DESCRICAO")->text(), "REFRIGERANTE COLA 2L");
        dlg->clear();
        // An NCM that the table does not hold is refused with the form's warning.
        preenche(w, "CODIGO_NCM", "99999999");
        EXPECT_EQ(dlg->texts(), std::vector<QString>{"O código NCM informação não possui no cadastro. Verifique!"});
        EXPECT_EQ(w->focusWidget(), caixa(w, "CODIGO_NCM"));
        // Cleared so that the empty list after the next code proves that a known NCM raises no
        // message.
        dlg->clear();
        preenche(w, "CODIGO_NCM", "22021000");
        EXPECT_TRUE(dlg->texts().empty());
        escolheNaCaixa(w, "CFOP_INTERNO", "5102");
        escolheNaCaixa(w, "CST_INTERNO", "000");
        // The calculator without a cost only says so.
        preenche(w, "PRECO_COMPRA", "");
        QTest::keyClick(filho<QPushButton>(w, "BtnCalcular"), Qt::Key_Space);
        EXPECT_EQ(dlg->last().text, "É necessário informar um valor para o preço de compra");
        // The worked example: cost 10, margin 30 %, freight 5 %, Simples 4 %.
        preenche(w, "PRECO_COMPRA", "10,00");
        preenche(w, "MARGEM_LUCRO", "30");
        preenche(w, "FRETE", "5");
        preenche(w, "ALIQ_SSIMPLES", "4");
        // preenche leaves the box when it is done, so the focus is put back before Enter is tried
        // from there.
        caixa(w, "ALIQ_SSIMPLES")->setFocus();
        QTest::keyClick(caixa(w, "ALIQ_SSIMPLES"), Qt::Key_Return);   // Enter goes to the calculator
        ASSERT_EQ(w->focusWidget(), filho<QPushButton>(w, "BtnCalcular"));
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        // The percentages compound instead of being added up: 10 x 1.30 = 13, x 1.05 = 13.65, x
        // 1.04 = 14.196. Adding 39 % at once would give 13.90.
        EXPECT_EQ(caixa(w, "PRECO_VENDA")->text(), "14,196");
        EXPECT_EQ(w->focusWidget(), filho<QPushButton>(w, "BtnConfirmar"));
        // Unclassified, then taxed at no rate: refused here as the sale would refuse to sell it,
        // the cursor where it is put right.
        tecla(w->focusWidget(), Qt::Key_F4);
        EXPECT_EQ(dlg->last().text, "Produto sem classificação. Verifique!!!");
        EXPECT_EQ(w->focusWidget(), filho<QRadioButton>(w, "TRIBUTACAO_0"));
        // This classification needs an ICMS rate, so the next F4 gets past the first refusal and
        // stops at the second. The checks stop at the first fault and show one message at a time.
        QTest::keyClick(filho<QRadioButton>(w, "TRIBUTACAO_2"), Qt::Key_Space);
        tecla(w, Qt::Key_F4);
        EXPECT_EQ(dlg->last().text, "É necessário cadastrar a aliquota do produto!!!");
        EXPECT_EQ(w->focusWidget(), caixa(w, "ALIQUOTA_ICMS"));
        preenche(w, "ALIQUOTA_ICMS", "18");
        tecla(w, Qt::Key_F4);
    });
    f.exec();
    EXPECT_FALSE(f.isVisible());
    // The form hands back the id of the stored product in the field that was 0 on opening. The
    // queries below need it, so the test stops here if it is missing.
    ASSERT_GT(f.sIDProduto, 0);
    const QString id = QString::number(f.sIDProduto);
    EXPECT_EQ(linhas("select ean13, descricao, codigo_ncm, preco_compra, preco_venda, unidade, cfop_interno, cst_interno,"
                     " tributacao, aliquota_icms from produtos"),
              QStringList{"7891000315507|REFRIGERANTE COLA 2L|22021000|10.000|14.196|UN|5102|000|2|18.000"});
    // Storing the product also creates a stock row of zero for company 1; no count has been
    // entered yet.
    EXPECT_EQ(linhas("select idempresa, quantidade from estoque where idproduto = " + id), QStringList{"1|0.000"});
    EXPECT_TRUE(QFile::exists(Paths::besideProgram("Unid.txt")));
}

// The ICMS codes come from their lists and follow the company's regime: a Simples Nacional
// company's product takes a CSOSN and no CST, a normal one's the reverse; on the CF-e road only
// the codes the CF-e has a group for.
TEST_F(CadastroTest, TaxCodesAreCheckedAgainstTheirListsAndTheCompanysRegime)
{
    using CodigosFiscais::ValidaICMS;
    // One call of ValidaICMS and its expected result. An empty campo and mensagem mean that the
    // codes are accepted; otherwise campo names the box that the form puts the cursor in.
    struct Caso
    {
        // In crt, -1 is no regime set, 0 is Simples Nacional, and 1 and 2 are companies outside
        // it. In modo, 2 is the CF-e road and 1 the NFC-e; with 0 the CF-e's limits do not apply,
        // as the pair of cases with CST 010 shows.
        int crt, modo;
        const char *cfop, *cst, *csosn, *campo, *mensagem;
    };
    // A CST is one origin digit followed by two digits of tax situation. So 099 fails on its
    // situation 99 and 960 on its origin 9, while 260 passes as origin 2 with situation 60. The
    // CF-e's short list is compared with the last two digits only.
    const Caso casos[] = {
        {-1, 2, "", "000", "", "CFOP_INTERNO", "Informe o CFOP do produto."},
        {-1, 2, "1102", "000", "", "CFOP_INTERNO", "O CFOP 1102 não é um CFOP de venda. Escolha um CFOP da lista."},
        {-1, 2, "5102", "099", "", "CST_INTERNO", "O CST 099 não existe. Escolha um CST da lista."},
        {-1, 2, "5102", "960", "", "CST_INTERNO", "O CST 960 não existe. Escolha um CST da lista."},
        {-1, 2, "5102", "", "104", "CSOSN_INTERNO", "O CSOSN 104 não existe. Escolha um CSOSN da lista."},
        {-1, 2, "5102", "000", "102", "", ""},   // no regime set: both may stand
        {0, 2, "5102", "000", "102", "CST_INTERNO",
         "A empresa é do Simples Nacional: o produto leva CSOSN, não CST. Deixe o CST em branco."},
        {0, 2, "5102", "", "", "CSOSN_INTERNO", "A empresa é do Simples Nacional: informe o CSOSN do produto."},
        {0, 2, "5102", "", "101", "CSOSN_INTERNO", "O CF-e aceita apenas os CSOSN 102, 300, 400, 500 e 900."},
        {0, 1, "5102", "", "101", "", ""},   // the NFC-e has every group
        {0, 2, "5405", "", "500", "", ""},
        {2, 2, "5102", "", "102", "CSOSN_INTERNO",
         "A empresa não é do Simples Nacional: o produto leva CST, não CSOSN. Deixe o CSOSN em branco."},
        {1, 2, "5102", "", "", "CST_INTERNO", "A empresa não é do Simples Nacional: informe o CST do produto."},
        {2, 2, "5102", "010", "", "CST_INTERNO", "O CF-e aceita apenas os CST 00, 20, 40, 41, 50, 60 e 90 (após a origem)."},
        {2, 0, "5102", "010", "", "", ""},
        {2, 2, "5405", "260", "", "", ""},
    };
    for (const Caso &c : casos) {
        // Names the failing case in the output, since the expectations below share the same two
        // lines. The first part is made a std::string because two C strings cannot be joined with
        // +.
        SCOPED_TRACE(std::string(c.cfop) + "/" + c.cst + "/" + c.csosn + " crt " + std::to_string(c.crt));
        const auto r = ValidaICMS(c.crt, c.modo, c.cfop, c.cst, c.csosn);
        EXPECT_EQ(r.campo, QString::fromLatin1(c.campo));
        EXPECT_EQ(r.mensagem, QString::fromUtf8(c.mensagem));
    }
    // Nine origins, 0 to 8, times eleven tax situations give the 99 codes.
    EXPECT_EQ(CodigosFiscais::CSTs().size(), 99);

    // On the form: a Simples Nacional company, the product chosen by keys with a CST is refused
    // and stays open; with its CSOSN instead it is stored.
    conn->ExecuteDirect("update empresa set crt = 0 where id = 1");
    // A global that outlives the test, so it is put back to 0 after the form closes; otherwise
    // later tests would run under the CF-e's limits.
    gModoDocumento = 2;
    produto(1, "CAFE TORRADO", "7891000315507", 15);
    TFrmCadProdutos f;
    f.sIDProduto = 1;
    quandoModal([&](QWidget *w) {
        // An entry's data holds the bare code, while its text also carries the description, as the
        // CSOSN check further down shows.
        EXPECT_EQ(filho<QComboBox>(w, "CST_INTERNO")->currentData().toString(), "000");
        tecla(w, Qt::Key_F4);
        EXPECT_EQ(dlg->last().text, "A empresa é do Simples Nacional: o produto leva CSOSN, não CST. Deixe o CST em branco.");
        EXPECT_EQ(w->focusWidget(), filho<QComboBox>(w, "CST_INTERNO"));
        QTest::keyClick(w->focusWidget(), Qt::Key_Home);   // the empty first entry
        escolheNaCaixa(w, "CSOSN_INTERNO", "102");
        EXPECT_EQ(filho<QComboBox>(w, "CSOSN_INTERNO")->currentText(),
                  "102 - Tributada pelo Simples Nacional sem permissão de crédito");
        tecla(w, Qt::Key_F4);
    });
    f.exec();
    gModoDocumento = 0;
    // The blank CST is stored as NULL, which coalesce turns into "-" here. Had the old 000 stayed,
    // the product would hold codes of both regimes.
    EXPECT_EQ(linhas("select cfop_interno, coalesce(cst_interno, '-'), csosn_interno from produtos"),
              QStringList{"5102|-|102"});
}

TEST_F(CadastroTest, GtinIsNotCheckedForShortCodesTheIdOrWeighedProducts)
{
    TFrmCadProdutos f;
    quandoModal([&](QWidget *w) {
        // A new product shows its id as soon as the form opens, before anything is stored. That is
        // why the id can already be typed as its own code.
        const QString id = caixa(w, "ID")->text();
        for (const QString &codigo : {QString("12345"), id}) {
            SCOPED_TRACE(codigo.toStdString());
            dlg->clear();
            preenche(w, "EAN13", codigo);
            EXPECT_TRUE(dlg->texts().empty());
        }
        // Ticked before the code is typed, because the box is checked on leaving it and the
        // weighed mark has to be set by then.
        QTest::keyClick(filho<QCheckBox>(w, "PESAVEL"), Qt::Key_Space);
        dlg->clear();
        preenche(w, "EAN13", "2000123");   // a scale's internal code
        EXPECT_TRUE(dlg->texts().empty());
        // An empty box takes the id.
        preenche(w, "EAN13", "");
        EXPECT_EQ(caixa(w, "EAN13")->text(), id);
        // The answer is queued before the key, since the question comes up while the key is being
        // handled. F5 then gives up the new product, and the count after exec() shows that nothing
        // was written.
        dlg->answerYes();
        tecla(w, Qt::Key_F5);
    });
    f.exec();
    EXPECT_EQ(conta("select count(*) from produtos"), 0);
}

TEST_F(CadastroTest, F3RightAfterOpeningANewProductStoresNothing)
{
    TFrmCadProdutos f;
    quandoModal([&](QWidget *w) {
        preenche(w, "DESCRICAO", "NAO GRAVAR");
        dlg->answerYes();
        tecla(w, Qt::Key_F3);
    });
    f.exec();
    // The question is asked even though the product has no row yet. Answering yes closes the form
    // without leaving a half-made product behind.
    EXPECT_EQ(dlg->last().text, "Confirma a exclusão deste registro?");
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(conta("select count(*) from produtos"), 0);
}

TEST_F(CadastroTest, DeletingAProductRefusesOneWithSalesAndRemovesAnotherWithItsRows)
{
    produto(1, "VENDIDO", "7891000315507", 5);
    produto(2, "SEM VENDA", "96385074", 3);
    // This row is the sale that protects product 1. The rows for product 2 in the other tables are
    // only dependants and must disappear with it.
    conn->ExecuteDirect("insert into pedido_itens (id, idpedido, idproduto) values (1, 1, 1)");
    conn->ExecuteDirect("insert into produto_aliquota (id, idproduto, uf) values (1, 2, 'SP')");
    conn->ExecuteDirect("insert into produto_composto (id, id_produto, quantidade) values (2, 1, 1)");
    conn->ExecuteDirect("insert into tabela_comissao (id, faixa_ini, faixa_fim, comissao, idproduto) values (1, 0, 10, 1, 2)");
    conn->ExecuteDirect("insert into movimento_est (id, idproduto, quantidade, idempresa) values (1, 2, 3, 1)");
    TFrmProdutos lista;
    quandoModal([&](QWidget *w) {
        // An empty search text lists every active product, so both appear and can be picked by
        // row.
        digitaAtivo(w, "EdtLocalizar", "");
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);   // Enter on "Localizar"
        ASSERT_EQ(lista.CdsConsulta.rowCount(), 2);
        EXPECT_EQ(lista.GridDados->model()->index(0, lista.DataConsulta->columnOf("DESCRICAO")).data().toString(),
                  "SEM VENDA");
        // Row 2 (VENDIDO, in description order) has a sale.
        lista.GridDados->setCurrentIndex(lista.DataConsulta->index(1, 0));
        // Queued anew before each deletion, as a confirmation is asked per attempt. The message
        // checked next is the refusal, which comes after the yes.
        dlg->answerYes();
        QTest::keyClick(lista.SbExcluir, Qt::Key_Space);
        EXPECT_EQ(dlg->last().text, "O produto possui vendas registradas e não pode ser excluído. Desative o produto no "
                                    "cadastro (Ativo).");
        lista.GridDados->setCurrentIndex(lista.DataConsulta->index(0, 0));
        dlg->answerYes();
        QTest::keyClick(lista.SbExcluir, Qt::Key_Space);
        EXPECT_EQ(lista.CdsConsulta.rowCount(), 1);
        QTest::keyClick(lista.BitBtn1, Qt::Key_Space);
    });
    lista.exec();
    EXPECT_EQ(linhas("select id from produtos"), QStringList{"1"});
    // Each of these tables had a row for product 2; any left over would point at a product that no
    // longer exists.
    for (const char *t : {"estoque", "produto_aliquota", "tabela_comissao", "movimento_est"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(conta(QString("select count(*) from %1 where idproduto = 2").arg(t)), 0);
    }
    // The deletion is limited to the chosen product, so the stock of the one that was refused
    // stays as it was.
    EXPECT_EQ(conta("select count(*) from estoque where idproduto = 1"), 1);
}

// A product that other rows still point at is kept, and the refusal names them: a tank's fuel,
// an item of a table tab still open, a line of a purchase invoice. A closed tab does not hold it.
TEST_F(CadastroTest, DeletionIsRefusedForATanksFuelAnOpenTabAndAPurchaseInvoice)
{
    produto(1, "GASOLINA COMUM", "7891000315507", 6, "T", "S");
    produto(2, "PORCAO DE FRITAS", "96385074", 20);
    produto(3, "REFRIGERANTE LATA", "036000291452", 5);
    produto(4, "SUCO LARANJA", "12345670", 7);
    // mesas_itens.id_mesa refers to mesas_abertas.id, not to the number of the table. Item 1 hangs
    // on tab 1, which is table 12 with status 0, open; item 2 hangs on tab 2, which is table 7
    // with status 1, closed.
    for (const char *sql : {
             "insert into tanques_abastec (id, tanque_numero, id_produto) values (1, 3, 1)",
             "insert into mesas_abertas (id, id_mesa, numero_mesa, status) values (1, 12, '12', 0)",
             "insert into mesas_itens (id, id_mesa, id_produto, quant) values (1, 1, 2, 1)",
             "insert into mesas_abertas (id, id_mesa, numero_mesa, status) values (2, 7, '7', 1)",
             "insert into mesas_itens (id, id_mesa, id_produto, quant) values (2, 2, 4, 1)",
             "insert into compras (id, idempresa, nota) values (1, 1, '004512')",
             "insert into compras_itens (id, idcompra, idproduto, quantidade) values (1, 1, 3, 24)",
         })
        conn->ExecuteDirect(QString::fromLatin1(sql));
    struct Caso
    {
        int id;
        const char *mensagem;
    };
    for (const Caso &c : {Caso{1, "O produto é o combustível do tanque 3 e não pode ser excluído."},
                          Caso{2, "O produto está lançado na mesa 12, ainda aberta, e não pode ser excluído."},
                          Caso{3, "O produto consta da nota fiscal de compra 004512 e não pode ser excluído. "
                                  "Desative o produto no cadastro (Ativo)."}}) {
        SCOPED_TRACE(c.id);
        // The return value tells the caller whether the product is gone. The refusal message
        // quotes the number found in the row that holds it: tank 3, table 12 or invoice 004512.
        EXPECT_FALSE(Cadastros::ExcluiProduto(c.id));
        EXPECT_EQ(dlg->last().text, QString::fromUtf8(c.mensagem));
    }
    // Product 4 has an item only on the closed tab, so it can go. The list after it also proves
    // that the three refusals removed nothing.
    EXPECT_TRUE(Cadastros::ExcluiProduto(4));
    EXPECT_EQ(linhas("select id from produtos order by id"), (QStringList{"1", "2", "3"}));
}

// A product deactivated instead of deleted is listed again with "Somente inativos" and
// reactivated by keys; choosing for a sale never lists it.
TEST_F(CadastroTest, ADeactivatedProductIsListedAndReactivatedByKeys)
{
    produto(1, "REFRIGERANTE COLA", "7891000315507", 5, "F");
    produto(2, "REFRIGERANTE LIMAO", "96385074", 5);
    TFrmProdutos lista;
    quandoModal([&](QWidget *w) {
        digitaAtivo(w, "EdtLocalizar", "REFRI");
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        EXPECT_EQ(lista.CdsConsulta.rowCount(), 1);
        // Reactivating makes sense only for inactive rows, so the button stays disabled while the
        // active ones are listed.
        EXPECT_FALSE(lista.SbReativar->isEnabled());
        tecla(w, Qt::Key_I, Qt::AltModifier);   // Somente inativos (a mnemonic clicks after a moment)
        EXPECT_TRUE(QTest::qWaitFor([&] { return lista.ChkInativos->isChecked(); }, 3000));
        // Ticking the box runs the search again by itself with the same text. Still one row, but
        // now the inactive COLA in place of the active LIMAO.
        EXPECT_EQ(lista.CdsConsulta.rowCount(), 1);
        EXPECT_EQ(lista.CdsConsulta.FieldByName("DESCRICAO").AsString(), "REFRIGERANTE COLA");
        dlg->answerYes();
        tecla(w, Qt::Key_T, Qt::AltModifier);   // Reativar
        // The mnemonic clicks with a delay here too, so the test waits for the message. The list
        // is checked for being empty first, so that last() is read only once there is a message.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->texts().empty() && dlg->last().text.startsWith("Produto reativado"); },
                                    3000));
        EXPECT_EQ(dlg->last().text, "Produto reativado: volta a ser listado e vendido.");
        // The reactivated product no longer matches the inactive filter, so the refreshed list is
        // empty.
        EXPECT_EQ(lista.CdsConsulta.rowCount(), 0);
        QTest::keyClick(lista.BitBtn1, Qt::Key_Space);
    });
    lista.exec();
    EXPECT_EQ(linhas("select ativo from produtos where id = 1"), QStringList{"T"});
    TFrmProdutos escolha;
    // Selection mode, used to pick a product for another form, hides the check box, so an inactive
    // product cannot be brought up there.
    escolha.sApenasConsulta = true;
    quandoModal([&](QWidget *w) {
        EXPECT_FALSE(escolha.ChkInativos->isVisible());
        w->close();
    });
    escolha.exec();
}

TEST_F(CadastroTest, TaxProfileWithoutTributosIniChangesNothingAndWithItSetsTheColumnsAndTheStateRow)
{
    produto(1, "PERFIL", "7891000315507", 5);
    TFrmCadProdutos f;
    f.sIDProduto = 1;
    quandoModal([&](QWidget *w) {
        QTest::keyClick(filho<QPushButton>(w, "BtnIsentar"), Qt::Key_Space);
        EXPECT_EQ(dlg->last().text, "O arquivo tributos.ini não foi encontrado na pasta do programa. Nenhum tributo do "
                                    "produto foi alterado.");
        // The product's 18 % must survive the missing file: the button gives its message and
        // leaves the boxes alone.
        EXPECT_EQ(caixa(w, "ALIQUOTA_ICMS")->text(), "18");
        QFile ini(Paths::besideProgram("tributos.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The plain keys go to the product's own columns, while those starting with "Aliquota"
        // make up its row per state: AliquotaUF=SP becomes uf, AliquotaCST=040 becomes cst.
        // ALIQUOTA_PIS is written with a decimal comma and must arrive as 0.650.
        ini.write("[TRIBUTOS]\r\nALIQUOTA_ICMS=0\r\nALIQUOTA_IPI=0\r\nTRIBUTACAO=0\r\nALIQUOTA_PIS=0,65\r\n"
                  "ALIQUOTA_COFINS=3\r\nCST_INTERNO=040\r\nCFOP_INTERNO=5102\r\nCST_PIS=01\r\nCST_COFINS=01\r\n"
                  "CSOSN_INTERNO=102\r\nAliquotaUF=SP\r\nAliquotaCST=040\r\nAliquotaCFOP=5102\r\nAliquotaALIQUOTA=0\r\n"
                  "REDUCAO_BASE=0\r\nAliquotaCSOSN=102\r\n");
        // Closed before the button is pressed again, so that the buffered text is on disk when the
        // form reads it.
        ini.close();
        QTest::keyClick(filho<QPushButton>(w, "BtnIsentar"), Qt::Key_Space);
        tecla(w, Qt::Key_F4);
    });
    f.exec();
    EXPECT_EQ(linhas("select aliquota_icms, tributacao, aliquota_pis, cst_interno, cfop_interno, csosn_interno from produtos"),
              QStringList{"0.000|0|0.650|040|5102|102"});
    EXPECT_EQ(linhas("select uf, cst, cfop, aliquota, csosn from produto_aliquota where idproduto = 1"),
              QStringList{"SP|040|5102|0.000|102"});
}

TEST_F(CadastroTest, EscInTheNcmSearchKeepsTheProductsCode)
{
    produto(1, "COM NCM", "7891000315507", 5);
    TFrmCadProdutos f;
    f.sIDProduto = 1;
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(caixa(w, "CODIGO_NCM")->text(), "22021000");
        // Registered first, because emptying the code box below opens the search and blocks until
        // it is closed.
        quandoModal(
            [&](QWidget *busca) {
                EXPECT_EQ(busca->windowTitle(), "Consultar Código NCM");
                digitaAtivo(busca, "EdtDescricao", "padaria");   // Enter moves on and runs the search
                auto *grade = filho<QTableView>(busca, "DBGrid1");
                EXPECT_EQ(busca->focusWidget(), grade);
                // "padaria" stands at the end of OUTROS PRODUTOS DE PADARIA, so this search looks
                // inside the description and ignores case, unlike the product list, which goes by
                // prefix.
                EXPECT_EQ(grade->model()->rowCount(), 1);
                QTest::keyClick(grade, Qt::Key_Escape);
            },
            w);
        preenche(w, "CODIGO_NCM", "");
        EXPECT_EQ(caixa(w, "CODIGO_NCM")->text(), "22021000");
        // A refused code is not kept either: Esc in the search after it gives back the last
        // valid code, and so does F4 from the box.
        preenche(w, "CODIGO_NCM", "99999999");
        EXPECT_EQ(dlg->last().text, "O código NCM informação não possui no cadastro. Verifique!");
        // The refused text stays in the box only; the dataset keeps the last valid code, and that
        // is where Esc gets it back from.
        EXPECT_EQ(DmProdutos->CdsProdutos.FieldByName("CODIGO_NCM").AsString(), "22021000");
        quandoModal([&](QWidget *busca) { QTest::keyClick(filho<QLineEdit>(busca, "EdtDescricao"), Qt::Key_Escape); }, w);
        preenche(w, "CODIGO_NCM", "");
        EXPECT_EQ(caixa(w, "CODIGO_NCM")->text(), "22021000");
        dlg->clear();
        caixa(w, "CODIGO_NCM")->setFocus();
        caixa(w, "CODIGO_NCM")->selectAll();
        // Typed without leaving the box, so the check on leaving has not run yet when F4 arrives.
        // F4 has to check the code itself, or 88888888 would be stored.
        QTest::keyClicks(caixa(w, "CODIGO_NCM"), "88888888");
        tecla(w, Qt::Key_F4);
        // Compares the whole list, so the refusal must come exactly once even though F4 and
        // leaving the box can both check the code.
        EXPECT_EQ(dlg->texts(), std::vector<QString>{"O código NCM informação não possui no cadastro. Verifique!"});
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(DmProdutos->CdsProdutos.FieldByName("CODIGO_NCM").AsString(), "22021000");
        // Picking a row writes its code and exception.
        quandoModal([&](QWidget *busca) {
            digitaAtivo(busca, "EdtDescricao", "padaria");
            escolhePrimeira(filho<QTableView>(busca, "DBGrid1"));
        }, w);
        preenche(w, "CODIGO_NCM", "");
        EXPECT_EQ(caixa(w, "CODIGO_NCM")->text(), "19059090");
        tecla(w, Qt::Key_F4);
    });
    f.exec();
    EXPECT_EQ(linhas("select codigo_ncm, excecao_ncm from produtos"), QStringList{"19059090|0"});
}

TEST_F(CadastroTest, ProductListSearchesByPrefixHidesInactiveAndFuelAndShowsStockOfTheCompany)
{
    produto(1, "REFRIGERANTE COLA", "7891000315507", 5);
    produto(2, "SUCO REFRIGERADO", "96385074", 3);
    produto(3, "REFRIGERANTE INATIVO", "036000291452", 4, "F");
    produto(4, "REFRIGERANTE GASOLINA", "17891000315504", 6, "T", "S");
    // The last arguments are the active flag, the fuel flag and the company that holds the stock.
    // This product is active, is not fuel and has stock in company 2 only.
    produto(5, "REFRIGERANTE OUTRA LOJA", "12345678", 2, "T", "N", 2);
    // Opens a fresh list for each search and returns its rows as "description|quantity". The texts
    // are taken from the grid's model, so the quantity comes as shown, with a decimal comma.
    const auto busca = [&](bool combustivel, const QString &texto) {
        TFrmProdutos lista;
        lista.sApenasConsulta = true;
        lista.sPermitirCombustivel = combustivel;
        QStringList r;
        quandoModal([&](QWidget *w) {
            digitaAtivo(w, "EdtLocalizar", texto);
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
            for (int i = 0; i < lista.CdsConsulta.rowCount(); ++i)
                r << lista.DataConsulta->index(i, lista.DataConsulta->columnOf("DESCRICAO")).data().toString() + "|"
                         + lista.DataConsulta->index(i, lista.DataConsulta->columnOf("QUANTIDADE")).data().toString();
            QTest::keyClick(lista.BitBtn1, Qt::Key_Space);
        });
        lista.exec();
        EXPECT_EQ(lista.sIDProd, 0);   // closed without a choice
        return r;
    };
    // SUCO REFRIGERADO is left out because the text is not at its start, INATIVO because of its
    // flag and GASOLINA because fuel was not allowed. OUTRA LOJA is listed with an empty quantity:
    // stock in another company does not count, but the product is not hidden.
    EXPECT_EQ(busca(false, "refri"), (QStringList{"REFRIGERANTE COLA|5,000", "REFRIGERANTE OUTRA LOJA|"}));
    EXPECT_EQ(busca(true, "REFRI"),
              (QStringList{"REFRIGERANTE COLA|5,000", "REFRIGERANTE GASOLINA|5,000", "REFRIGERANTE OUTRA LOJA|"}));
    EXPECT_EQ(busca(true, "50%"), QStringList{});   // a typed wildcard is a character
}

TEST_F(CadastroTest, ProductListInSelectionModeReturnsTheRowChosenByEnter)
{
    produto(7, "AGUA MINERAL", "7891000315507", 2);
    TFrmProdutos lista;
    lista.sApenasConsulta = true;
    quandoModal([&](QWidget *w) {
        filho<QComboBox>(w, "CbxTipoPesq")->setCurrentIndex(0);   // "Código"
        digitaAtivo(w, "EdtLocalizar", "7");
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        // After a search the focus moves to the grid, so a second Enter chooses the row without
        // the mouse.
        EXPECT_EQ(w->focusWidget(), lista.GridDados);
        QTest::keyClick(lista.GridDados, Qt::Key_Return);
    });
    lista.exec();
    // The chosen id is read from the list object after exec() returns; it stays 0 when the list is
    // closed without a choice.
    EXPECT_EQ(lista.sIDProd, 7);
}

TEST_F(CadastroTest, ListPrintIsAPdfWithTheTitleColumnsAndRows)
{
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    // The text is read back with an external program, so the test is skipped, not failed, on a
    // machine without it.
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext missing";
    produto(1, "REFRIGERANTE COLA", "7891000315507", 5.5);
    produto(2, "AGUA MINERAL", "96385074", 2);
    const QString pdf = Paths::besideProgram("produtos.pdf");
    // Replaces the report viewer with one that writes the same title, columns and rows to a file,
    // so no window opens and the print can be checked as text.
    Cadastros::exibeRelatorio() = [&](const QString &titulo, const std::vector<Cadastros::ColunaRelatorio> &colunas,
                                      DataSet &ds) { EXPECT_TRUE(Cadastros::GravaRelatorioPDF(pdf, titulo, colunas, ds)); };
    TFrmProdutos lista;
    quandoModal([&](QWidget *w) {
        digitaAtivo(w, "EdtLocalizar", "");
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        QTest::keyClick(lista.SbImprimir, Qt::Key_Space);
        QTest::keyClick(lista.BitBtn1, Qt::Key_Space);
    });
    lista.exec();
    QProcess p;
    // "-layout" keeps the columns side by side as printed, and "-" sends the text to standard
    // output, where the test reads it.
    p.start(pdftotext, {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    // "5,50" is the sale price given above and "5,000" the stock from the fixture, so the two
    // number formats can be told apart in the page.
    for (const char *esperado : {"Relatorio de Produtos e Estoque", "Código", "Descrição", "Und.", "Estoque", "CST", "ICMS",
                                 "Preço Venda", "REFRIGERANTE COLA", "AGUA MINERAL", "5,50", "5,000", "Página: 1"}) {
        SCOPED_TRACE(esperado);
        EXPECT_TRUE(texto.contains(QString::fromUtf8(esperado))) << texto.toStdString();
    }
    // The products were inserted the other way round, so this shows that the print follows the
    // list's order by description.
    EXPECT_LT(texto.indexOf("AGUA MINERAL"), texto.indexOf("REFRIGERANTE COLA"));
}

TEST_F(CadastroTest, StockAdjustmentByKeysAndStockPerCompany)
{
    produto(1, "AJUSTE", "7891000315507", 5);
    conn->ExecuteDirect("insert into estoque (id, idproduto, idempresa, quantidade) values (99, 1, 2, 7)");
    TFrmCadProdutos f;
    f.sIDProduto = 1;
    quandoModal([&](QWidget *w) {
        // The count is queued before the shortcut, which asks for it at once. It replaces the
        // stock instead of adding to it: 5 becomes 12, not 17.
        dlg->input("12");
        tecla(w, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(caixa(w, "EdtEstoque")->text(), "12");
        tecla(w, Qt::Key_F4);
    });
    f.exec();
    // The adjustment touches only the row of company 1; the 7 of company 2 must stay.
    EXPECT_EQ(linhas("select idempresa, quantidade from estoque where idproduto = 1 order by idempresa"),
              (QStringList{"1|12.000", "2|7.000"}));
    TFrmEstoqueLoja e;
    e.sIDProduto = 1;
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), "Estoque por lojas");
        EXPECT_EQ(e.QryEstoque.rowCount(), 2);
        w->close();
    });
    e.exec();
}

// The form shows how the stock is set, and a product not yet stored takes its first count by
// keys: it is stored first, the form staying on it.
TEST_F(CadastroTest, ANewProductTakesItsFirstStockByKeysFromTheForm)
{
    TFrmCadProdutos f;
    f.sIDProduto = 0;
    quandoModal([&](QWidget *w) {
        EXPECT_EQ(filho<QPushButton>(w, "BtnEstoque")->text(), "Acertar Estoque (Ctrl+Alt+G)");
        // The stock cannot be typed into its box; it changes only through the button or its
        // shortcut.
        EXPECT_FALSE(caixa(w, "EdtEstoque")->isEnabled());
        preenche(w, "EAN13", "7891000315507");
        preenche(w, "DESCRICAO", "agua mineral 500ml");
        preenche(w, "CODIGO_NCM", "22021000");
        preenche(w, "PRECO_COMPRA", "1,00");
        preenche(w, "PRECO_VENDA", "2,50");
        escolheNaCaixa(w, "CFOP_INTERNO", "5405");
        escolheNaCaixa(w, "CST_INTERNO", "060");
        // No ICMS rate is filled in for this classification, and storing is still accepted. The
        // boxes above must be valid before the count is asked for, because the shortcut stores the
        // product first.
        QTest::keyClick(filho<QRadioButton>(w, "TRIBUTACAO_1"), Qt::Key_Space);
        dlg->input("24");
        tecla(w, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(caixa(w, "EdtEstoque")->text(), "24");
        // The row is in the database before F4 has been pressed, which shows that the shortcut did
        // the storing.
        EXPECT_EQ(linhas("select count(*) from produtos"), QStringList{"1"});
        // Still the product's form, in edit: a later change is stored by F4 as usual.
        preenche(w, "DESCRICAO", "agua mineral sem gas 500ml");
        tecla(w, Qt::Key_F4);
    });
    f.exec();
    // The join gives a single row: the later F4 updated the same product and neither added a
    // second one nor reset the 24 counted before.
    EXPECT_EQ(linhas("select p.descricao, p.codigo_ncm, e.idempresa, e.quantidade from produtos p"
                     " join estoque e on e.idproduto = p.id"),
              QStringList{"AGUA MINERAL SEM GAS 500ML|22021000|1|24.000"});
}

TEST_F(CadastroTest, CloneToAnotherColourAndSizeAndNotToItsOwn)
{
    conn->ExecuteDirect("insert into produto_cores (id, nome) values (1, 'AZUL')");
    conn->ExecuteDirect("insert into produto_tamanho (id, numero, metragem) values (1, 1, 38)");
    produto(1, "CAMISA", "7891000315507", 50);
    // Set before the list is created, as the clone button is shown according to it.
    DmNorvik->sClonarProdutos = "S";
    TFrmProdutos lista;
    quandoModal([&](QWidget *w) {
        EXPECT_TRUE(lista.SbClonar->isVisible());
        digitaAtivo(w, "EdtLocalizar", "CAMISA");
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        // The windows open one from another, so each handler is registered before the step that
        // opens its window: the button opens the colours, and choosing a colour opens the sizes.
        quandoModal([&](QWidget *cores) {
            EXPECT_EQ(cores->windowTitle(), "Cores para produtos");
            quandoModal([&](QWidget *tam) { escolhePrimeira(filho<QTableView>(tam, "DBGrid1")); }, cores);
            escolhePrimeira(filho<QTableView>(cores, "DBGrid1"));
        }, w);
        QTest::keyClick(lista.SbClonar, Qt::Key_Space);
        QTest::keyClick(lista.BitBtn1, Qt::Key_Space);
    });
    lista.exec();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(dlg->texts().empty()) << dlg->texts().front().toStdString();
    // Exactly one new product, carrying both the chosen colour and the chosen size; the original
    // is left out by its id.
    EXPECT_EQ(linhas("select count(*), max(id_cor), max(id_tamanho) from produtos where id <> 1"), QStringList{"1|1|1"});
}
