// The main block: single instance, config.ini and ArqVerifica.ini on a first start, the data
// modules and the start timer up to the login, and the end of the run.
#include "AppFixture.h"

#include "data/DmAuxiliar.h"
#include "data/DmClientes.h"
#include "data/DmConexao.h"
#include "data/DmNorvik.h"
#include "data/DmProdutos.h"
#include "paf/DmVuRi.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

using namespace formtest;

namespace {
// The database where a first start's config.ini points: Dados/DADOS.GDB beside the program.
void colocaBancoPadrao(const testdb::TestDatabase &db)
{
    QDir(db.dir()).mkpath("Dados");
    ASSERT_TRUE(QFile::copy(db.file(), db.dir() + "/Dados/DADOS.GDB"));
}
} // namespace

TEST_F(AppTest, ASecondInstanceIsRefusedBeforeAnythingIsCreated)
{
    QTemporaryDir trava;
    // The lock is the installation's: the program's own folder names it.
    SingleInstance primeira(applicationTitle(), trava.path(), Paths::programDir());
    ASSERT_TRUE(primeira.tryAcquire());
    EXPECT_EQ(Inicializacao::executa(trava.path()), 0);
    EXPECT_EQ(dlg->texts(), std::vector<QString>{"Aplicativo ja esta em uso. Verifique!"});
    EXPECT_EQ(dlg->last().kind, DlgKind::Information);
    EXPECT_FALSE(QFile::exists(TDmConexao::arquivoConfig()));
    EXPECT_FALSE(QFile::exists(TFuncoesPAF::ArquivoINI()));
    gConexaoBD = conn;
}

TEST_F(AppTest, FirstStartWritesConfigIniAndArqVerificaIni)
{
    colocaBancoPadrao(*db);
    QTemporaryDir trava;
    ASSERT_FALSE(QFile::exists(TDmConexao::arquivoConfig()));
    ASSERT_FALSE(QFile::exists(TFuncoesPAF::ArquivoINI()));
    // Without the installation's signing key the start timer stops at the program's file list
    // with an error box (no login follows); the run then ends by request.
    QTimer espera;
    QObject::connect(&espera, &QTimer::timeout, [&] {
        if (dlg->count() > 0)
            Inicializacao::solicitaTermino();
    });
    espera.start(50);
    EXPECT_EQ(Inicializacao::executa(trava.path()), 0);
    EXPECT_TRUE(QFile::exists(TDmConexao::arquivoConfig()));
    EXPECT_TRUE(QFile::exists(TFuncoesPAF::ArquivoINI()));
    QFile cfg(TDmConexao::arquivoConfig());
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    const QString texto = QString::fromLatin1(cfg.readAll());
    EXPECT_TRUE(texto.contains("[DADOS]"));
    EXPECT_TRUE(texto.contains("Dados/DADOS.GDB") || texto.contains("Dados\\DADOS.GDB")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("USUARIO=SYSDBA"));
    ASSERT_EQ(dlg->count(), 1);
    EXPECT_EQ(dlg->last().kind, DlgKind::Error);
    EXPECT_EQ(dlg->last().text, "Erro ao ler a Chave");
    gConexaoBD = conn;
}

TEST_F(AppTest, InstalledStartShowsTheLoginAndCancelEndsTheRun)
{
    // The register belongs to a second company, whose activation code the SAT component must get.
    conn->ExecuteDirect("insert into empresa (id, razao_social, uf) values (2, 'FILIAL LTDA', 'SP')");
    conn->ExecuteDirect("insert into config (id_empresa, cod_atv_sat) values (2, 'Ativ@123')");
    conn->ExecuteDirect("update dados_pdv set idempresa = 2 where caixa = '001'");
    conn->ExecuteDirect("update dados_tecnicos set swh_assinatura = 'ASSINATURA-DA-SH'");
    colocaBancoPadrao(*db);
    instalacao();
    QTemporaryDir trava;
    QString titulo, painel4;
    bool modulos = false;
    QByteArray codigo, assinatura;
    int empresa = -1;
    quandoModal(
        [&](QWidget *login) {
            // The register's company was loaded and handed to the SAT component.
            ASSERT_NE(DmVuRi, nullptr);
            DmVuRi->VURiSAT1.OnGetcodigoDeAtivacao(codigo);
            DmVuRi->VURiSAT1.OnGetsignAC(assinatura);
            empresa = gIDEmpresa;
            EXPECT_EQ(login->objectName(), "FrmLoginUsuario");
            modulos = DmAuxiliar && DmNorvik && DmClientes && DmProdutos && DmVuRi;
            EXPECT_EQ(login->windowTitle(), "Palmetra 16 Verdance");
            TFrmPrincipalSat *p = Inicializacao::formPrincipal();
            ASSERT_NE(p, nullptr);
            titulo = p->windowTitle();
            painel4 = p->painel(4);
            QTest::keyClick(filho<QPushButton>(login, "BtnCancelar"), Qt::Key_Space);
        },
        nullptr, 20000);
    QTimer guarda;
    guarda.setSingleShot(true);
    QObject::connect(&guarda, &QTimer::timeout, [] { Inicializacao::solicitaTermino(); });
    guarda.start(25000);
    EXPECT_EQ(Inicializacao::executa(trava.path()), 0);
    EXPECT_TRUE(guarda.isActive());
    EXPECT_TRUE(Inicializacao::terminado());
    EXPECT_TRUE(modulos);
    EXPECT_EQ(DmAuxiliar, nullptr);
    EXPECT_EQ(DmProdutos, nullptr);
    EXPECT_EQ(titulo, "Emissor de Documento Fiscal - versão 16.0.1");
    EXPECT_EQ(painel4, "Aplicativo para Emissão de Documento Fiscal - Versão: 16.0.0.1");
    EXPECT_EQ(codigo, "Ativ@123");
    EXPECT_EQ(assinatura, "ASSINATURA-DA-SH");
    EXPECT_EQ(empresa, 2);   // the register's company, not overwritten before the login
    EXPECT_EQ(dlg->texts(), std::vector<QString>{});
    EXPECT_EQ(Inicializacao::formPrincipal(), nullptr);
    gConexaoBD = conn;
}

TEST_F(AppTest, AFailedConnectionEndsTheRunWithoutTheOtherModules)
{
    QTemporaryDir trava;
    // No database at the default path.
    EXPECT_EQ(Inicializacao::executa(trava.path()), 0);
    EXPECT_TRUE(Inicializacao::terminado());
    ASSERT_EQ(dlg->count(), 1);
    EXPECT_TRUE(dlg->last().text.startsWith("Erro: "));
    EXPECT_TRUE(QFile::exists(TDmConexao::arquivoConfig()));
    // Nothing after the connection was created: no settings file from the main form.
    EXPECT_FALSE(QFile::exists(TFuncoesPAF::ArquivoINI()));
    gConexaoBD = conn;
}
