#include "data/DmAuxiliar.h"

#include "data/Library.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

class DmAuxiliarTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        gIDEmpresa = 1;
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    QStringList campos(const DataSet &ds)
    {
        QStringList out;
        for (const Field *f : ds.Fields())
            out << f->FieldName();
        return out;
    }
};

TEST_F(DmAuxiliarTest, InMemoryListsAreReadyAndEmptyAtCreation)
{
    TDmAuxiliar dm;
    for (ClientDataSet *c : {&dm.CdsRegAuxVP, &dm.CdsListaEstoque}) {
        SCOPED_TRACE(c->Name.toStdString());
        EXPECT_TRUE(c->Active());
        EXPECT_TRUE(c->IsEmpty());
    }
    EXPECT_EQ(campos(dm.CdsRegAuxVP), (QStringList{"Registro", "Total"}));
    EXPECT_EQ(dm.CdsRegAuxVP.FieldByName("Registro").Size(), 2);
    EXPECT_EQ(campos(dm.CdsListaEstoque), (QStringList{"IDPRODUTO", "DESCRICAO", "UNIDADE"}));
    EXPECT_EQ(dm.CdsListaEstoque.FieldByName("DESCRICAO").Size(), 50);
    EXPECT_EQ(dm.CdsListaEstoque.FieldByName("UNIDADE").Size(), 3);
    dm.CdsListaEstoque.Append();
    dm.CdsListaEstoque.FieldByName("IDPRODUTO").setAsInteger(4);
    dm.CdsListaEstoque.Post();
    EXPECT_EQ(dm.CdsListaEstoque.RecordCount(), 1);
}

// Every reader on a period without data: false, and its dataset open and empty, with the
// columns the Sintegra writer reads.
TEST_F(DmAuxiliarTest, RecordReadersOnAnEmptyPeriod)
{
    TDmAuxiliar dm;
    const QDate i(2024, 3, 1), f(2024, 3, 31);
    struct Case
    {
        const char *nome;
        std::function<bool()> abre;
        SqlQuery *ds;
        QStringList colunas;
    };
    const std::vector<Case> casos = {
        {"50", [&] { return dm.AbreDadosRegistro50(i, f); }, &dm.CdsRegistros,
         {"UF", "DATADOCUMENTO", "VALORCONTABIL", "BASEDECALCULO", "ICMS", "ISENTAS", "OUTRAS", "ALIQUOTA"}},
        {"54", [&] { return dm.AbreDadosRegistro54(i, f); }, &dm.CdsRegistros,
         {"NUMEROITEM", "QUANTIDADE", "VALOR", "VALORDESCONTO", "BASEDECALCULO", "BASEST", "VALORIPI", "ALIQUOTA"}},
        {"60M", [&] { return dm.AbreDadosRegistro60M(i, f); }, &dm.CdsRegistros,
         {"EMISSAO", "NUMSERIE", "NUMORDEM", "MODELODOC", "COOINICIAL", "COOFINAL", "CRZ", "CRO", "VENDABRUTA",
          "VALORGT", "CD_REGISTRO60M"}},
        {"60A", [&] { return dm.AbreDadosRegistro60A(1); }, &dm.CdsRegAuxiliar, {"STALIQUOTA", "VALOR"}},
        {"60D", [&] { return dm.AbreDadosRegistro60D(i); }, &dm.CdsRegAuxiliar1,
         {"QUANTIDADE", "VALOR", "BASEDECALCULO", "VALORICMS", "PERC_ICMS"}},
        {"60I", [&] { return dm.AbreDadosRegistro60I(i); }, &dm.CdsRegAuxiliar1,
         {"CUPOM", "ITEM", "CODIGO", "QUANTIDADE", "VALOR", "BASEDECALCULO", "STALIQUOTA", "VALORICMS"}},
        {"60R", [&] { return dm.AbreDadosRegistro60R("BE0101", i, f); }, &dm.CdsRegAuxiliar1,
         {"MESANO", "CODIGO", "QUANTIDADE", "VALOR", "BASEDECALCULO", "STALIQUOTA"}},
        {"61", [&] { return dm.AbreDadosRegistro61(i, f); }, &dm.CdsRegistros,
         {"EMISSAO", "MODELO", "SERIE", "SUBSERIE", "NUMORDEMINICIAL", "NUMORDEMFINAL", "VALOR", "BASEDECALCULO",
          "VALORICMS", "ISENTAS", "OUTRAS", "ALIQUOTA"}},
        {"R04", [&] { return dm.AbreDadosReg61R4(i, f); }, &dm.CdsGeral,
         {"NUM_ORDEM", "DATA_EMISSAO", "NOME", "CNPJ_CPF", "VALOR"}},
        {"R05", [&] { return dm.AbreDadosReg61R5(i, f); }, &dm.CdsGeral,
         {"NUM_ORDEM", "IDPRODUTO", "DESCRICAO", "QUANTIDADE", "UNIDADE", "VALOR", "TOTAL", "CST", "ALIQ_ICMS"}},
    };
    ScriptedDialogs dialogs;
    for (const Case &c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_FALSE(c.abre());
        EXPECT_TRUE(c.ds->Active());
        EXPECT_TRUE(c.ds->IsEmpty());
        for (const QString &col : c.colunas)
            EXPECT_NE(c.ds->FindField(col), nullptr) << col.toStdString();
    }
    EXPECT_EQ(dialogs.count(), 0);
}

TEST_F(DmAuxiliarTest, ManualNotesOfThePeriodPerNoteAndPerItem)
{
    exec("insert into contato (id, nome, cnpj_cpf, ativo) values (1, 'Cliente A', '11222333000181', 'T')");
    exec("insert into contato (id, nome, cnpj_cpf, ativo) values (2, 'Cliente B', '12345678909', 'T')");
    exec("insert into produtos (id, descricao, unidade) values (10, 'ARROZ', 'KG')");
    exec("insert into produtos (id, descricao, unidade) values (11, 'OLEO', 'UN')");
    auto nota = [&](int id, const char *num, const char *data, int cliente, int produto, double valor, int empresa) {
        exec(QString("insert into registro61 (id, num_ordem, data_emissao, id_cliente, idproduto, descricao, quantidade, "
                     "valor, total, cst, aliq_icms, idempresa) values (%1, '%2', '%3', %4, %5, 'item', 1, %6, %6, '000', 18, %7)")
                 .arg(id)
                 .arg(num, data)
                 .arg(cliente)
                 .arg(produto)
                 .arg(valor)
                 .arg(empresa));
    };
    nota(1, "000010", "2024-03-05", 1, 10, 3.5, 1);
    nota(2, "000010", "2024-03-05", 1, 11, 6.5, 1);
    nota(3, "000011", "2024-03-06", 2, 10, 2, 1);
    nota(4, "000012", "2024-03-06", 2, 10, 50, 2);   // another company
    nota(5, "000013", "2024-04-01", 2, 10, 70, 1);   // after the period

    TDmAuxiliar dm;
    ASSERT_TRUE(dm.AbreDadosReg61R4(QDate(2024, 3, 1), QDate(2024, 3, 31)));
    dm.CdsGeral.setIndexFieldNames("NUM_ORDEM");
    ASSERT_EQ(dm.CdsGeral.RecordCount(), 2);
    dm.CdsGeral.First();
    EXPECT_EQ(dm.CdsGeral.FieldByName("NUM_ORDEM").AsString(), "000010");
    EXPECT_EQ(dm.CdsGeral.FieldByName("NOME").AsString(), "Cliente A");
    EXPECT_EQ(dm.CdsGeral.FieldByName("CNPJ_CPF").AsString(), "11222333000181");
    EXPECT_DOUBLE_EQ(dm.CdsGeral.FieldByName("VALOR").AsFloat(), 10);
    dm.CdsGeral.Next();
    EXPECT_DOUBLE_EQ(dm.CdsGeral.FieldByName("VALOR").AsFloat(), 2);

    ASSERT_TRUE(dm.AbreDadosReg61R5(QDate(2024, 3, 1), QDate(2024, 3, 31)));
    EXPECT_EQ(dm.CdsGeral.RecordCount(), 3);
    ASSERT_TRUE(dm.CdsGeral.Locate("IDPRODUTO", 11));
    EXPECT_EQ(dm.CdsGeral.FieldByName("UNIDADE").AsString(), "UN");
    EXPECT_DOUBLE_EQ(dm.CdsGeral.FieldByName("TOTAL").AsFloat(), 6.5);
}

TEST_F(DmAuxiliarTest, DailyPaymentTotalFoundByDateDescriptionAndType)
{
    exec("insert into paf_registro_a2 (id, data_movimento, descricao, cod_tipo, valor) values (5, '2024-03-15', 'DINHEIRO', 1, 10)");
    exec("insert into paf_registro_a2 (id, data_movimento, descricao, cod_tipo, valor) values (6, '2024-03-15', 'DINHEIRO', 3, 20)");
    TDmAuxiliar dm;
    struct Case { const char *descricao; int tipo; QDate data; int id; };
    const Case casos[] = {
        {"DINHEIRO", 1, QDate(2024, 3, 15), 5},
        {"DINHEIRO", 3, QDate(2024, 3, 15), 6},
        {"DINHEIRO", 1, QDate(2024, 3, 16), 0},   // another date
        {"CARTAO", 1, QDate(2024, 3, 15), 0},
        {"DINHEIRO", 2, QDate(2024, 3, 15), 0},
        {"DINHEIRO' or '1'='1", 1, QDate(2024, 3, 15), 0},
    };
    ScriptedDialogs dialogs;
    for (const Case &c : casos) {
        SCOPED_TRACE(c.descricao);
        EXPECT_EQ(dm.RetornaIDA2Movimento(c.descricao, c.tipo, c.data), c.id);
    }
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_FALSE(dm.CdsGeral.Active());
}

TEST_F(DmAuxiliarTest, DatabaseErrorsShownWhereTheReadersSaySo)
{
    TDmAuxiliar dm;
    gConexaoBD = nullptr;
    ScriptedDialogs dialogs;
    EXPECT_EQ(dm.RetornaIDA2Movimento("DINHEIRO", 1, QDate(2024, 3, 15)), 0);
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().kind, DlgKind::Error);
    EXPECT_EQ(dialogs.last().buttons, DlgButtons::Ok);
    dialogs.clear();

    EXPECT_FALSE(dm.AbreDadosRegistro60D(QDate(2024, 3, 15)));
    EXPECT_FALSE(dm.AbreDadosRegistro60I(QDate(2024, 3, 15)));
    EXPECT_FALSE(dm.AbreDadosRegistro60R("X", QDate(2024, 3, 1), QDate(2024, 3, 31)));
    ASSERT_EQ(dialogs.count(), 3);
    for (const auto &s : dialogs.shown())
        EXPECT_EQ(s.kind, DlgKind::Plain);
    // The others leave the error to their caller.
    EXPECT_THROW(dm.AbreDadosRegistro50(QDate(2024, 3, 1), QDate(2024, 3, 31)), EDatabaseError);
    gConexaoBD = conn;
}

} // namespace
