// The NCM table import from an IBPT file.
#include "CadastroFixture.h"

#include "registry/ImportaTabelaNCM.h"

namespace {
QString arquivo(const QString &nome, const QByteArray &conteudo)
{
    const QString caminho = Paths::besideProgram(nome);
    QFile f(caminho);
    f.open(QIODevice::WriteOnly);
    f.write(conteudo);
    return caminho;
}
const QByteArray kCabecalho =
    "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;chave;versao;fonte\r\n";
} // namespace

TEST_F(CadastroTest, ImportStoresTheRowsCountsRefusedLinesAndKeepsTheFirstError)
{
    conn->ExecuteDirect("delete from ncm");
    const QByteArray longa(600, 'D');
    const QString csv = arquivo("ibpt.csv", kCabecalho +
        "22021000;;0;Refrigerantes;13,45;15.45;18,00;0;01/07/2026;31/12/2026;A1B2C3;26.1.A;IBPT\r\n"
        "19059090;01;0;" + longa + ";8,5;10;18;0;01/07/2026;31/12/2026;A1B2C3;26.1.A;IBPT\r\n"
        "22021000;;0;Repetido;1;1;1;1;01/07/2026;31/12/2026;A1B2C3;26.1.A;IBPT\r\n"
        "01012100;;0;Curta;1;1;1\r\n");
    std::vector<std::pair<int, int>> passos;
    const ResultadoImportacaoNCM r = ImportaArquivoNCM(csv, [&](int feitos, int total) { passos.emplace_back(feitos, total); });
    EXPECT_EQ(r.importados, 2);
    EXPECT_EQ(r.recusados, 2);
    EXPECT_EQ(r.primeiroErro, "Linha 4: Registro inválido, quantidade de colunas \"7\" diferente do esperado \"13\"!");
    EXPECT_EQ(passos.back(), (std::pair<int, int>{3, 3}));
    EXPECT_EQ(linhas("select codigo, excecao, aliq_nacional, aliq_importacao, aliq_estadual, char_length(descricao) "
                     "from ncm order by codigo"),
              (QStringList{"19059090|1|8.500|10.000|18.000|512", "22021000|0|13.450|15.450|18.000|13"}));
}

TEST_F(CadastroTest, ImportAtStartAsksForAFileOnlyWhenTheTableIsEmptyAndACancelImportsNothing)
{
    int dialogos = 0;
    QString arquivoEscolhido;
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
