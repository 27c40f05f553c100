// The switch of a homologation installation to the store's production settings.
#include "data/FbConnection.h"
#include "data/Instalacao.h"
#include "data/Library.h"
#include "data/Producao.h"
#include "data/SenhaUsuario.h"
#include "data/SqlQuery.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "testing/FbTestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ProducaoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLibraryState(true);
        ASSERT_TRUE(dir.isValid());
        bin = dir.filePath(QStringLiteral("bin"));
        inst = CriaInstalacao(bin, testdb::sourceSchemaDir(), QStringLiteral("adm-1234"), QStringLiteral("senha"));
        // A library file of the store's device (never loaded here).
        biblioteca = dir.filePath(QStringLiteral("opt/libsat.so"));
        QDir().mkpath(dir.filePath(QStringLiteral("opt")));
        QFile f(biblioteca);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x7f" "ELF");
        // What homologation left: a sale with its cash, the simulated printer's roll, a CF-e file,
        // and one product of the store's own that shares an NCM with the demonstration.
        for (const char *sql : {
                 "insert into caixa (id, idfunc, idempresa, idoperador, caixa, data_abertura, fechado)"
                 " values (1, 1, 1, 1, '001', current_date, 'N')",
                 "insert into caixa_mov (id, id_caixa, idfunc, historico, valor) values (1, 1, 1, 'SUPRIMENTO', 50)",
                 "insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, idempresa)"
                 " values (1, '0000000001', 1, 1, 1, 1)",
                 "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor) values (1, 1, 1, 1, 22.9)",
                 "insert into produtos (id, descricao, ean13, unidade, preco_venda, ativo, codigo_ncm)"
                 " values (500, 'AGUA COM GAS 500ML', '7891000100141', 'UN', 2.5, 'T', '22021000')",
             })
            executa(QString::fromLatin1(sql));
        QDir().mkpath(bin + QStringLiteral("/Impressora"));
        QDir().mkpath(bin + QStringLiteral("/SAT/CFeVenda"));
        escreve(bin + QStringLiteral("/Impressora/cupom.txt"), "CUPOM DE HOMOLOGACAO\n");
        escreve(bin + QStringLiteral("/SAT/CFeVenda/AD35260111111111000191590000000010000011234567.xml"), "<CFe/>");
    }
    void TearDown() override
    {
        Paths::setProgramDir(QString());
        ResetLibraryState(true);
    }
    static void escreve(const QString &arquivo, const QByteArray &conteudo)
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }
    void executa(const QString &sql)
    {
        FbConnection c;
        c.Database = inst.database;
        c.Open();
        c.ExecuteDirect(sql);
        c.Close();
    }
    QStringList linhas(const QString &sql)
    {
        FbConnection c;
        c.Database = inst.database;
        c.Open();
        SqlQuery q(&c);
        q.setSQL(sql);
        q.Open();
        QStringList out;
        for (; !q.Eof(); q.Next()) {
            QStringList cols;
            for (Field *f : q.Fields())
                cols << (f->IsNull() ? QStringLiteral("<null>") : f->AsString().trimmed());
            out << cols.join(QLatin1Char('|'));
        }
        q.Close();
        c.Close();
        return out;
    }
    // A store in São Paulo; its CNPJ and the software house's with valid check digits.
    DadosProducao dados() const
    {
        DadosProducao d;
        DefineCampo(d, "razao-social", "Mercearia Boa Vista Ltda");
        DefineCampo(d, "fantasia", "Mercearia Boa Vista");
        DefineCampo(d, "cnpj", "11.222.333/0001-81");
        DefineCampo(d, "ie", "110.042.490.114");
        DefineCampo(d, "im", "4567");
        DefineCampo(d, "endereco", "Rua Augusta");
        DefineCampo(d, "numero", "1500");
        DefineCampo(d, "bairro", "Consolação");
        DefineCampo(d, "uf", "sp");
        DefineCampo(d, "municipio", "3550308");
        DefineCampo(d, "cep", "01304-001");
        DefineCampo(d, "telefone", "(11) 3333-4444");
        DefineCampo(d, "crt", "0");
        DefineCampo(d, "sat-biblioteca", biblioteca);
        DefineCampo(d, "sat-convencao", "stdcall");
        DefineCampo(d, "codigo-ativacao", "Ativ4cao-da-loja");
        DefineCampo(d, "sh-cnpj", "33.000.167/0001-01");
        DefineCampo(d, "sh-assinatura", QString(344, QLatin1Char('A')));
        DefineCampo(d, "impressora-porta", "/dev/usb/lp0");
        DefineCampo(d, "impressora-modelo", "1");
        DefineCampo(d, "cupom-fila", "termica");
        return d;
    }

    QTemporaryDir dir;
    QString bin, biblioteca;
    ResultadoInstalacao inst;
};

// Each refused value is named and nothing of the installation changes.
TEST_F(ProducaoTest, BadValuesAreRefusedAndNothingChanges)
{
    struct Caso
    {
        const char *opcao, *valor, *erro;
    };
    const Caso casos[] = {
        {"cnpj", "11.222.333/0001-82", "--cnpj: wrong check digits"},
        {"cnpj", "1122233300018", "--cnpj: a CNPJ has 14 digits"},
        {"sh-cnpj", "00000000000000", "--sh-cnpj: wrong check digits"},
        {"sat-biblioteca", "lib/libsat.so", "--sat-biblioteca: must be an absolute path"},
        {"sat-biblioteca", "/nao/existe/libsat.so", "--sat-biblioteca: no readable file there"},
        {"sat-convencao", "pascal", "--sat-convencao: cdecl or stdcall"},
        {"uf", "XX", "--uf: not a Brazilian state"},
        {"crt", "3", "--crt: 0, 1 or 2"},
        {"codigo-ativacao", "123", "--codigo-ativacao: 8 to 32 characters"},
        {"razao-social", "", "--razao-social: required"},
        // Rio de Janeiro's code is not a municipality of SP.
        {"municipio", "3304557", "--municipio: 3304557 is not a municipality of SP"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.opcao);
        DadosProducao d = dados();
        DefineCampo(d, QString::fromLatin1(c.opcao), QString::fromLatin1(c.valor));
        try {
            AtivaProducao(bin, d);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.erro));
        }
    }
    EXPECT_EQ(linhas("select cnpj_cpf from empresa"), QStringList{"11111111000191"});
    EXPECT_EQ(linhas("select ambiente_sat from config"), QStringList{"1"});
    EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"1"});
}

TEST_F(ProducaoTest, TheRowsEqualTheOptionsTheDemonstrationGoesAndTheSupervisorLogsIn)
{
    const QString md5Antes = linhas("select md5registro from dados_tecnicos").value(0);
    const ResultadoProducao r = AtivaProducao(bin, dados());
    EXPECT_FALSE(r.supervisorCriado);
    EXPECT_TRUE(r.feito.contains("Supervisor ADMIN kept, its password unchanged")) << r.feito.join('\n').toStdString();

    EXPECT_EQ(linhas("select razao_social, fantasia, cnpj_cpf, inscricao_rg, insc_munic, endereco, numero, bairro,"
                     " cidade, uf, cep, telefone, cod_municipio, crt, crt_issqn, rateio_issqn from empresa"),
              QStringList{"MERCEARIA BOA VISTA LTDA|MERCEARIA BOA VISTA|11222333000181|110042490114|4567|RUA AUGUSTA|"
                          "1500|CONSOLAÇÃO|SÃO PAULO|SP|01304001|1133334444|3550308|0|0|N"});
    // stdcall is the library driver 2; production is environment 0.
    EXPECT_EQ(linhas("select sat_modelo, nome_dll_sat, cod_atv_sat, ambiente_sat, sat_impressora, sat_pos_modelo,"
                     " sat_pos_colunas, sat_pos_porta from config"),
              QStringList{QStringLiteral("2|%1|Ativ4cao-da-loja|0|1|1|48|/dev/usb/lp0").arg(biblioteca)});
    EXPECT_EQ(linhas("select cnpj, char_length(swh_assinatura) from dados_tecnicos"), QStringList{"33000167000101|344"});
    {
        // Re-stamped as the fiscal records check it.
        FbConnection c;
        c.Database = inst.database;
        c.Open();
        SqlQuery t(&c);
        t.setSQL(QStringLiteral("select * from dados_tecnicos"));
        t.Open();
        EXPECT_EQ(t.FieldByName("MD5REGISTRO").AsString(), GeraMD5Registro(t));
        EXPECT_NE(t.FieldByName("MD5REGISTRO").AsString(), md5Antes);
        t.Close();
        c.Close();
    }
    // The demonstration and the homologation sale are gone; the store's product and the NCM it
    // uses stay.
    EXPECT_EQ(linhas("select count(*) from produtos where descricao like '%(DEMONSTRACAO)'"), QStringList{"0"});
    EXPECT_EQ(linhas("select descricao from produtos"), QStringList{"AGUA COM GAS 500ML"});
    EXPECT_EQ(linhas("select codigo from ncm"), QStringList{"22021000"});
    EXPECT_EQ(linhas("select (select count(*) from pedido) + (select count(*) from pedido_itens) +"
                     " (select count(*) from caixa) + (select count(*) from caixa_mov) + (select count(*) from estoque)"
                     " from rdb$database"),
              QStringList{"0"});
    // What the store keeps: the states and municipalities, the employee, the payment form, the
    // unidentified consumer.
    EXPECT_EQ(linhas("select count(*) from cod_mun_ibge"), QStringList{"5570"});
    EXPECT_EQ(linhas("select count(*) from funcionario"), QStringList{"1"});
    EXPECT_EQ(linhas("select descricao from forma_pagto"), QStringList{"A VISTA"});
    EXPECT_EQ(linhas("select k.nome from config g join contato k on k.id = g.cliente_padrao"), QStringList{"CONSUMIDOR FINAL"});
    // The files beside the program.
    QFile rolo(bin + QStringLiteral("/Impressora/cupom.txt"));
    EXPECT_EQ(rolo.size(), 0);
    EXPECT_TRUE(QDir(bin + QStringLiteral("/SAT/CFeVenda")).isEmpty());
    EXPECT_EQ(IniFile(bin + QStringLiteral("/cupom.ini")).ReadString("IMPRESSORA", "NOME", QString()), "termica");
    // The administrator still logs in with the password of the set-up.
    EXPECT_TRUE(SenhaUsuario::Confere("adm-1234", linhas("select senha from usuarios where usuario = 'ADMIN'").value(0)));
}

TEST_F(ProducaoTest, ANewSupervisorIsCreatedHashedAndBoundToTheEmployee)
{
    DadosProducao d = dados();
    DefineCampo(d, "supervisor", "gerente");
    EXPECT_THROW(AtivaProducao(bin, d), EConvertError);   // a new login needs its password
    EXPECT_EQ(linhas("select count(*) from usuarios"), QStringList{"1"});
    d.senhaSupervisor = QStringLiteral("G3rente!");
    const ResultadoProducao r = AtivaProducao(bin, d);
    EXPECT_TRUE(r.supervisorCriado);
    const QStringList u = linhas("select u.ativo, u.tipo_usuario, f.nome, u.senha from usuarios u"
                                 " join funcionario f on f.id = u.id_func where u.usuario = 'GERENTE'");
    ASSERT_EQ(u.size(), 1);
    EXPECT_TRUE(u[0].startsWith("T|1|OPERADOR|PBKDF2$sha256$")) << u[0].toStdString();
    EXPECT_TRUE(SenhaUsuario::Confere("G3rente!", u[0].section('|', 3)));
}

#ifdef PALMETRA_SETUP_EXE
// The tool without a terminal: the options only; a refused value changes nothing and says why.
TEST_F(ProducaoTest, TheToolTakesTheOptionsAndSaysWhatItDid)
{
    auto roda = [&](const QStringList &extra) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("PALMETRA_SUPERVISOR_PASSWORD"));
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        QStringList args{"--program-dir", bin, "--producao"};
        const DadosProducao d = dados();
        for (const CampoProducao &c : CamposProducao())
            if (!ValorCampo(d, QString::fromLatin1(c.opcao)).isEmpty())
                args << QStringLiteral("--%1").arg(QLatin1String(c.opcao)) << ValorCampo(d, QString::fromLatin1(c.opcao));
        p.start(QStringLiteral(PALMETRA_SETUP_EXE), args + extra);
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    // A name typed without quotes: its second word is refused, not dropped.
    const auto [rcSolto, saidaSolta] = roda({"--fantasia", "BOA", "VISTA"});
    EXPECT_EQ(rcSolto, 1);
    EXPECT_TRUE(saidaSolta.contains("unexpected argument 'VISTA'")) << saidaSolta.toStdString();
    const auto [rcRuim, saidaRuim] = roda({"--cnpj", "11222333000182"});
    EXPECT_EQ(rcRuim, 1);
    EXPECT_TRUE(saidaRuim.contains("nothing changed:\n--cnpj: wrong check digits")) << saidaRuim.toStdString();
    EXPECT_EQ(linhas("select cnpj_cpf from empresa"), QStringList{"11111111000191"});
    const auto [rc, saida] = roda({});
    EXPECT_EQ(rc, 0) << saida.toStdString();
    EXPECT_TRUE(saida.contains("SAT device in production: " + biblioteca + " (stdcall)")) << saida.toStdString();
    EXPECT_TRUE(saida.contains("Start the program and log in as ADMIN.")) << saida.toStdString();
    EXPECT_EQ(linhas("select cnpj_cpf, crt from empresa"), QStringList{"11222333000181|0"});
}
#endif

} // namespace
