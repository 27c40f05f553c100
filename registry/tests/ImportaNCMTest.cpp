// The NCM table import from an IBPT file.
#include "CadastroFixture.h"

#include "registry/FrmCadProdutos.h"
#include "registry/ImportaTabelaNCM.h"

#include <QRadioButton>

using namespace formtest;

namespace {
// QIODevice::WriteOnly truncates, so a second call with the same name replaces the earlier
// content. The QFile is closed and flushed by its destructor on return, so the importer opens the
// complete text.
QString arquivo(const QString &nome, const QByteArray &conteudo)
{
    const QString caminho = Paths::besideProgram(nome);
    QFile f(caminho);
    f.open(QIODevice::WriteOnly);
    f.write(conteudo);
    return caminho;
}
// Names the 13 semicolon-separated columns that a data row must match in number. It ends in a line
// break, so rows can be appended to it directly.
const QByteArray kCabecalho =
    "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;chave;versao;fonte\r\n";
} // namespace

TEST_F(CadastroTest, ImportStoresTheRowsCountsRefusedLinesAndKeepsTheFirstError)
{
    // Emptied first because the fixture's table already holds codes, and the counts below are for
    // new rows only.
    conn->ExecuteDirect("delete from ncm");
    const QByteArray longa(600, 'D');
    // Four data rows: two good ones, a repeat of the first code and one with 7 columns. The rates
    // mix decimal comma and point on purpose, so "13,45" and "15.45" must both be read, and the
    // 600-character description tests the length limit.
    const QString csv = arquivo("ibpt.csv", kCabecalho +
        "22021000;;0;Refrigerantes;13,45;15.45;18,00;0;01/07/2026;31/12/2026;A1B2C3;26.1.A;IBPT\r\n"
        "19059090;01;0;" + longa + ";8,5;10;18;0;01/07/2026;31/12/2026;A1B2C3;26.1.A;IBPT\r\n"
        "22021000;;0;Repetido;1;1;1;1;01/07/2026;31/12/2026;A1B2C3;26.1.A;IBPT\r\n"
        "01012100;;0;Curta;1;1;1\r\n");
    std::vector<std::pair<int, int>> passos;
    const ResultadoImportacaoNCM r = ImportaArquivoNCM(csv, [&](int feitos, int total) { passos.emplace_back(feitos, total); });
    EXPECT_EQ(r.importados, 2);
    EXPECT_EQ(r.recusados, 2);
    // The short row is the fourth after the header, so the header is not counted. Its error is the
    // one kept although the repeated code stands earlier in the file.
    EXPECT_EQ(r.primeiroErro, "Linha 4: Registro inválido, quantidade de colunas \"7\" diferente do esperado \"13\"!");
    // The total is 3, not 4: the row with the wrong number of columns drops out of the progress
    // count, while the repeated code still takes part in it.
    EXPECT_EQ(passos.back(), (std::pair<int, int>{3, 3}));
    // The first 22021000 keeps its rates against the repeat. An empty exception is stored as 0 and
    // "01" as 1, and the 600 characters are cut to 512.
    EXPECT_EQ(linhas("select codigo, excecao, aliq_nacional, aliq_importacao, aliq_estadual, char_length(descricao) "
                     "from ncm order by codigo"),
              (QStringList{"19059090|1|8.500|10.000|18.000|512", "22021000|0|13.450|15.450|18.000|13"}));
}

TEST_F(CadastroTest, ImportAtStartAsksForAFileOnlyWhenTheTableIsEmptyAndACancelImportsNothing)
{
    int dialogos = 0;
    QString arquivoEscolhido;
    // Stands in for the file dialog. The locals are captured by reference, so assigning
    // arquivoEscolhido later changes the next answer; while it is unset the dialog counts as
    // cancelled.
    Cadastros::escolheArquivo() = [&](const QString &titulo, const QString &pasta, const QString &filtro) {
        ++dialogos;
        EXPECT_EQ(titulo, "Abrir tabela IBPTax");
        EXPECT_EQ(pasta, Paths::besideProgram("tabela"));
        EXPECT_EQ(filtro, "Tabela IBPTax|*.csv");
        return arquivoEscolhido;
    };
    ImportaDadosTabelaNCM();   // the fixture's table holds rows
    EXPECT_EQ(dialogos, 0);
    conn->ExecuteDirect("delete from ncm");
    ImportaDadosTabelaNCM();   // cancelled
    EXPECT_EQ(dialogos, 1);
    // Cancelling is silent: neither an error nor a "0 registro(s)" message may appear.
    EXPECT_TRUE(dlg->texts().empty());
    EXPECT_EQ(conta("select count(*) from ncm"), 0);
    arquivoEscolhido = arquivo("ibpt.csv", kCabecalho + "22021000;;0;Refrigerantes;13,45;15.45;18,00;0;01/07/2026;"
                                                        "31/12/2026;A1B2C3;26.1.A;IBPT\r\n");
    ImportaDadosTabelaNCM();
    EXPECT_EQ(dlg->last().text, "Tabela NCM importada: 1 registro(s).");
    EXPECT_EQ(conta("select count(*) from ncm"), 1);
    // A file that is not there is said so, and nothing is written.
    conn->ExecuteDirect("delete from ncm");
    arquivoEscolhido = Paths::besideProgram("sumiu.csv");
    ImportaDadosTabelaNCM();
    EXPECT_TRUE(dlg->last().text.contains("não encontrando!")) << dlg->last().text.toStdString();
    EXPECT_EQ(conta("select count(*) from ncm"), 0);
}

// The registration menu's import takes a newer table at any time: codes already there get the
// file's rates, new ones are added, and the product form's search finds them.
TEST_F(CadastroTest, TheMenusImportUpdatesKnownCodesAddsNewOnesAndTheProductSearchFindsThem)
{
    const QString projeto = QStringLiteral(PALMETRA_SOURCE_DIR "/registry/tests/data/TabelaIBPTax_SP_teste.csv");
    int dialogos = 0;
    Cadastros::escolheArquivo() = [&](const QString &, const QString &, const QString &) {
        ++dialogos;
        return projeto;
    };
    // With false the import asks for a file even though the table holds rows, which the call
    // without an argument does not do.
    ImportaDadosTabelaNCM(false);   // the table already holds the fixture's two codes
    EXPECT_EQ(dialogos, 1);
    // New and updated codes are counted apart: 2 codes in the table plus 4 new ones give the 6
    // rows below, and 22021000 is the one updated. 19059090 keeps its old values, its empty state
    // rate included.
    EXPECT_EQ(dlg->last().text, "Tabela NCM importada: 4 registro(s).\n1 código(s) já cadastrado(s) atualizado(s).");
    EXPECT_EQ(linhas("select codigo, excecao, aliq_nacional, aliq_importacao, aliq_estadual, descricao from ncm "
                     "order by codigo"),
              (QStringList{"04012010|0|4.200|8.430|7.000|Leite UHT (Ultra High Temperature)",
                           "09012100|0|8.730|12.900|7.000|Café torrado, não descafeinado",
                           "19053100|0|10.180|14.910|12.000|Bolachas e biscoitos, adicionados de edulcorante",
                           "19059090|0|8.500|10.200||OUTROS PRODUTOS DE PADARIA",
                           "22021000|0|15.210|20.140|18.000|Águas, incluídas as águas minerais e as águas gaseificadas, "
                           "adicionadas de açúcar",
                           "34011190|0|13.450|18.350|18.000|Sabões de toucador, em barras, pedaços ou figuras moldados"}));

    // A new product takes an imported code from the search, typed without the accent.
    TFrmCadProdutos f;
    f.sIDProduto = 0;
    quandoModal([&](QWidget *w) {
        preenche(w, "DESCRICAO", "cafe torrado 500g");
        // Registered before the code box is emptied, because leaving that box empty opens the
        // search modally and the call returns only after the search has closed.
        quandoModal([&](QWidget *busca) {
            digitaAtivo(busca, "EdtDescricao", "cafe torrado");
            auto *grade = filho<QTableView>(busca, "DBGrid1");
            ASSERT_EQ(grade->model()->rowCount(), 1);
            QTest::keyClick(grade, Qt::Key_Return);
        }, w);
        preenche(w, "CODIGO_NCM", "");
        EXPECT_EQ(filho<QLineEdit>(w, "CODIGO_NCM")->text(), "09012100");
        preenche(w, "PRECO_COMPRA", "10,00");
        escolheNaCaixa(w, "CFOP_INTERNO", "5102");
        QTest::keyClick(filho<QRadioButton>(w, "TRIBUTACAO_0"), Qt::Key_Space);
        tecla(w, Qt::Key_F4);
    });
    f.exec();
    // The search fills in the exception together with the code, and the description is stored in
    // capitals.
    EXPECT_EQ(linhas("select descricao, codigo_ncm, excecao_ncm from produtos"),
              QStringList{"CAFE TORRADO 500G|09012100|0"});
}
