/*
 * Checks the customer data module against a real test database: records are loaded, edited through
 * its datasets, saved with GravaDataSet and then read back, either by loading again or by plain
 * SQL counts. The first test follows one contact through insert and later edits, so each step
 * relies on the rows and the id left by the step before. The second fills lookup tables by SQL and
 * checks which search texts find a row. The fixture's two helpers go straight to the database,
 * around the module under test.
 */
#include "data/DmClientes.h"

#include "data/Library.h"
#include "testing/FbTestDatabase.h"

#include <gtest/gtest.h>

namespace {

class DmClientesTest : public DatabaseTest
{
protected:
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    // Takes the first column of the first row, so the SQL has to return at least one row; a
    // count(*) without grouping always does.
    int conta(const QString &sql)
    {
        SqlQuery q;
        q.setSQL(sql);
        q.Open();
        return q.Fields().front()->AsInteger();
    }
};

TEST_F(DmClientesTest, NewContactAndItsDeliveryAddress)
{
    TDmClientes dm("###,###,###,##0.00");
    EXPECT_EQ(dm.CdsContatos.FieldByName("LIMITE_CRED").DisplayFormat(), "###,###,###,##0.00");
    dm.Dados_Contato(0);
    dm.CdsContatos.Append();
    // The id is handed out at Append, before anything is saved, and is kept here because every
    // later reload asks for it.
    const int id = dm.CdsContatos.FieldByName("ID").AsInteger();
    EXPECT_GT(id, 0);
    EXPECT_EQ(dm.CdsContatos.FieldByName("ATIVO").AsString(), "T");
    EXPECT_EQ(dm.CdsContatos.FieldByName("TIPO_CONTATO").AsString(), "A");
    EXPECT_EQ(dm.CdsContatos.FieldByName("DATA_CAD").AsDateTime().date(), QDate::currentDate());

    auto set = [&](const char *f, const char *v) { dm.CdsContatos.FieldByName(f).setAsString(v); };
    set("NOME", "Maria");
    set("ENDERECO", "Rua A");
    set("NUM_END", "10");
    set("COMPLEMENTO", "casa");
    set("BAIRRO_END", "Centro");
    set("CIDADE_END", "Campinas");
    set("UF_END", "SP");
    set("CEP_END", "13010-000");
    set("NUM_END_ENTREGA", "99");   // kept: only empty delivery fields are filled
    ASSERT_TRUE(GravaDataSet(dm.CdsContatos));

    ASSERT_TRUE(dm.Dados_Contato(id));
    // Reads whatever row is current when called, so the same lambda serves again after each later
    // reload.
    auto get = [&](const char *f) { return dm.CdsContatos.FieldByName(f).AsString(); };
    EXPECT_EQ(get("END_ENTREGA"), "Rua A");
    EXPECT_EQ(get("NUM_END_ENTREGA"), "99");
    EXPECT_EQ(get("COMPL_ENT"), "casa");
    EXPECT_EQ(get("BAIRRO_END_ENTREGA"), "Centro");
    EXPECT_EQ(get("CID_END_ENTREGA"), "Campinas");
    EXPECT_EQ(get("UF_END_ENT"), "SP");
    EXPECT_EQ(get("CEP_END_ENTREGA"), "13010-000");
    EXPECT_EQ(get("SINCRONIZADO"), "N");
    // Saving the contact also records its main address in the table of known addresses, keyed here
    // by postal code and street.
    EXPECT_EQ(conta("select count(*) from endereco where cep = '13010-000' and endereco = 'Rua A'"), 1);

    // Posted again unchanged: no second known address; another street under the same code: one more.
    dm.CdsContatos.Edit();
    set("NOME", "Maria S.");
    ASSERT_TRUE(GravaDataSet(dm.CdsContatos));
    EXPECT_EQ(conta("select count(*) from endereco"), 1);
    dm.Dados_Contato(id);
    dm.CdsContatos.Edit();
    set("ENDERECO", "Rua B");
    ASSERT_TRUE(GravaDataSet(dm.CdsContatos));
    EXPECT_EQ(conta("select count(*) from endereco where cep = '13010-000'"), 2);
    dm.Dados_Contato(id);
    EXPECT_EQ(get("END_ENTREGA"), "Rua A");   // a delivery field with text keeps it

    // An additional contact belongs to the contact open in the form.
    dm.Dados_ContatoADC(id);
    dm.CdsContatosADC.Append();
    // The owner comes from the id given to Dados_ContatoADC just before Append, not from a value
    // set by the test.
    EXPECT_EQ(dm.CdsContatosADC.FieldByName("ID_CONTATO").AsInteger(), id);
    dm.CdsContatosADC.FieldByName("NOME").setAsString("João");
    ASSERT_TRUE(GravaDataSet(dm.CdsContatosADC));
    EXPECT_TRUE(dm.Dados_ContatoADC(id));
    EXPECT_FALSE(dm.Dados_ContatoADC(id + 1));
}

TEST_F(DmClientesTest, LookupsOfCodesAndPeople)
{
    exec("insert into cod_uf_ibge (codigo, uf, descricao) values ('35', 'SP', 'São Paulo')");
    exec("insert into cod_uf_ibge (codigo, uf, descricao) values ('33', 'RJ', 'Rio de Janeiro')");
    exec("insert into cod_mun_ibge (cod_uf, cod_municipio, uf, municipio, uf_sigla) "
         "values ('35', '09502', 'SP', 'Campinas', 'SP')");
    // Built without a number mask, which is why SALARIO is expected to have an empty display
    // format at the end of this test.
    TDmClientes dm;
    ASSERT_TRUE(dm.Dados_UF());
    EXPECT_EQ(dm.CdsUF.FieldByName("UF").AsString(), "RJ");   // ordered by the abbreviation

    struct Case { const char *codigo; bool achado; };
    // The state's two digits count: Campinas' five digits under RJ (33) or no state are not found.
    const Case cases[] = {{"3509502", true}, {"3309502", false}, {"9909502", false}, {"350950", false}, {"09502", false},
                          {"3509502999", false}};
    // A full code is two state digits plus five city digits: 3509502 splits into 35 and 09502, the
    // pair inserted above. Six, five or ten digits must not match by a part of the code.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(dm.Dados_CodCidade(c.codigo, true), c.achado);
    }

    exec("insert into usuarios (id, usuario, senha, ativo, tipo_usuario, id_perfil) values (1, 'CaixaUm', 'x', 'T', 2, 1)");
    EXPECT_TRUE(dm.Dados_Usuarios("CAIXAUM"));
    EXPECT_EQ(dm.CdsUsuarios.FieldByName("ID").AsInteger(), 1);
    EXPECT_FALSE(dm.Dados_Usuarios("caixaum"));   // callers pass the name in upper case
    EXPECT_FALSE(dm.Dados_Usuarios(QString(40, 'A')));   // longer than the column: not found, no error
    // The users are read only here.
    EXPECT_ANY_THROW(dm.CdsUsuarios.Edit());

    exec("insert into funcionario (id, nome, ativo) values (1, 'Ana', 'T')");
    EXPECT_TRUE(dm.Dados_Funcionario());
    EXPECT_EQ(dm.CdsFuncionarios.FieldByName("SALARIO").DisplayFormat(), "");
}

} // namespace
