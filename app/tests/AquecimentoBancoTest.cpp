// The spare attach of the start: it opens the database while the splash is shown, holds it
// only until the connection module is attached, and never reports nor creates anything.
#include "AppFixture.h"

#include "app/AquecimentoBanco.h"
#include "data/DmConexao.h"
#include "platform/IniFile.h"

#include <QFile>

namespace {

class AquecimentoBancoTest : public AppTest
{
protected:
    // Attachments to the test database other than the test's own one.
    int outrasConexoes()
    {
        FbTransaction tr(*conn);
        tr.Start(true);
        FbStatement st(*conn);
        st.Prepare(tr, "select count(*) from mon$attachments "
                       "where mon$attachment_id <> current_connection and mon$system_flag = 0");
        st.Execute(tr);
        const int n = st.Fetch() ? st.value(0).toInt() : -1;
        tr.Commit();
        return n;
    }

    void configuraBancoDoTeste()
    {
        IniFile ini(TDmConexao::arquivoConfig());
        ini.WriteString("DADOS", "PATH", conn->Database);
        ini.WriteString("DADOS", "USUARIO", conn->UserName);
        ini.WriteString("DADOS", "SENHA", conn->Password);
    }
};

TEST_F(AquecimentoBancoTest, HoldsTheDatabaseOnlyUntilTheModuleIsAttached)
{
    configuraBancoDoTeste();
    // A server has no engine to start in this process: nothing is attached for it.
    const int esperadas = fb::isLocalDatabase(conn->Database) ? 1 : 0;
    {
        AquecimentoBanco aquecimento(TDmConexao::arquivoConfig());
        aquecimento.aguardaConexao();
        EXPECT_EQ(outrasConexoes(), esperadas);
        aquecimento.libera();
    }
    // Let go and waited for on the way out: the program holds the file by its module alone.
    EXPECT_EQ(outrasConexoes(), 0);
}

TEST_F(AquecimentoBancoTest, AFailedAttachIsLeftToTheModuleAndCreatesNothing)
{
    // No config.ini: its defaults name Dados/DADOS.GDB beside the program, which is missing.
    ASSERT_FALSE(QFile::exists(TDmConexao::arquivoConfig()));
    {
        AquecimentoBanco aquecimento(TDmConexao::arquivoConfig());
        aquecimento.aguardaConexao();
    }
    EXPECT_EQ(dlg->count(), 0);
    EXPECT_FALSE(QFile::exists(TDmConexao::arquivoConfig()));
    EXPECT_FALSE(QFile::exists(TDmConexao::pathPadrao()));
    EXPECT_EQ(outrasConexoes(), 0);
}

} // namespace
