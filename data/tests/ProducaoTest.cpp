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
#include "testing/TestPki.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs AtivaProducao on a new installation in a temporary directory, then reads back the database
// and the files beside the program to see what changed. SetUp creates the installation and plants
// homologation leftovers through executa and escreve. A test takes the complete set of values from
// dados, alters the options it is about, and compares rows that linhas returns as plain strings.
// One test passes the same values to the set-up tool as command-line options. The NFC-e fixture
// further down builds on this one, adding the emulator's files and settings and the certificate
// values.
class ProducaoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLibraryState(true);
        // A fatal failure in SetUp makes gtest skip the test body; TearDown still runs.
        ASSERT_TRUE(dir.isValid());
        bin = dir.filePath(QStringLiteral("bin"));
        // Every later connection opens inst.database. The administrator's password given here is
        // checked again after the switch, to prove that the switch left it alone.
        inst = CriaInstalacao(bin, testdb::sourceSchemaDir(), QStringLiteral("adm-1234"), QStringLiteral("senha"));
        // A library file of the store's device (never loaded here).
        biblioteca = dir.filePath(QStringLiteral("opt/libsat.so"));
        // QFile creates a missing file but not a missing folder, so the folder comes first.
        QDir().mkpath(dir.filePath(QStringLiteral("opt")));
        QFile f(biblioteca);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The literal is in two pieces because a \x escape takes every hexadecimal digit that
        // follows. In one piece, the E of ELF would be read as part of the number.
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
        // escreve does not create folders, so both must exist before the two files are written.
        QDir().mkpath(bin + QStringLiteral("/Impressora"));
        QDir().mkpath(bin + QStringLiteral("/SAT/CFeVenda"));
        escreve(bin + QStringLiteral("/Impressora/cupom.txt"), "CUPOM DE HOMOLOGACAO\n");
        escreve(bin + QStringLiteral("/SAT/CFeVenda/AD35260111111111000191590000000010000011234567.xml"), "<CFe/>");
    }
    void TearDown() override
    {
        // The temporary directory is deleted with the fixture, after TearDown, so the program
        // directory must not go on naming it when the next test starts.
        Paths::setProgramDir(QString());
        ResetLibraryState(true);
    }
    // The ASSERT needs a void function, and its failure leaves only this helper: the caller goes
    // on unless it asks HasFatalFailure. The file is closed when f goes out of scope, so its
    // content is complete on return.
    static void escreve(const QString &arquivo, const QByteArray &conteudo)
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    }
    // Opens and closes a connection of its own for one statement, so the fixture holds no
    // attachment while AtivaProducao or the tool works on the same database.
    void executa(const QString &sql)
    {
        FbConnection c;
        c.Database = inst.database;
        c.Open();
        c.ExecuteDirect(sql);
        c.Close();
    }
    // Gives one string per row, its columns trimmed and joined by '|', with a null written as
    // <null>: a row of 2 and null becomes "2|<null>". No rows give an empty list, for which
    // value(0) is an empty string. Trimming drops the padding of fixed-width columns, so expected
    // values are written without it.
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
        // The query is closed before the connection it reads through.
        q.Close();
        c.Close();
        return out;
    }
    // A store in São Paulo; its CNPJ and the software house's with valid check digits.
    DadosProducao dados() const
    {
        // The values are written as a person would type them, with punctuation and lower case. The
        // tests expect them normalised in the database, for example 11.222.333/0001-81 as
        // 11222333000181 and "sp" as "SP".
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
        // The signature's content does not matter here, only its length, which is read back later
        // as 344.
        DefineCampo(d, "sh-assinatura", QString(344, QLatin1Char('A')));
        DefineCampo(d, "impressora-porta", "/dev/usb/lp0");
        DefineCampo(d, "impressora-modelo", "1");
        DefineCampo(d, "cupom-fila", "termica");
        return d;
    }

    // Holds the installation and the library file; its destructor deletes the whole tree.
    QTemporaryDir dir;
    QString bin, biblioteca;
    ResultadoInstalacao inst;
};

// Each refused value is named and nothing of the installation changes.
TEST_F(ProducaoTest, BadValuesAreRefusedAndNothingChanges)
{
    // One refusal: the option to overwrite in dados, the value to put there, and the complete
    // message expected.
    struct Caso
    {
        const char *opcao, *valor, *erro;
    };
    // Each case spoils one option and leaves the rest valid, so the message can only be about that
    // option. In the first, the twelve digits 112223330001 give a weighted sum of 102, whose
    // remainder by 11 is 3 and first check digit 8; with that 8 the second sum is 120, remainder
    // 10, digit 1. The right ending is therefore 81, and 82 is refused. The printer port further
    // down has 69 characters against the 60 allowed.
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
        // A file beside a long installation path does not fit the port's column.
        {"impressora-porta", "FILE:/srv/lojas/mercado-sao-joao-centro/palmetra/Impressora/cupom.txt",
         "--impressora-porta: at most 60 characters"},
        {"razao-social", "", "--razao-social: required"},
        // Rio de Janeiro's code is not a municipality of SP.
        {"municipio", "3304557", "--municipio: 3304557 is not a municipality of SP"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.opcao);
        // A new copy for each case, so that the bad value of one does not reach the next.
        DadosProducao d = dados();
        DefineCampo(d, QString::fromLatin1(c.opcao), QString::fromLatin1(c.valor));
        try {
            AtivaProducao(bin, d);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.erro));
        }
    }
    // Read once after all the cases, so a change made by any of them would show: the company still
    // has its old CNPJ, the environment is still 1 and the sale is still there.
    EXPECT_EQ(linhas("select cnpj_cpf from empresa"), QStringList{"11111111000191"});
    EXPECT_EQ(linhas("select ambiente_sat from config"), QStringList{"1"});
    EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"1"});
}

TEST_F(ProducaoTest, TheRowsEqualTheOptionsTheDemonstrationGoesAndTheSupervisorLogsIn)
{
    // Taken before the switch, to compare with the stamp the row carries afterwards.
    const QString md5Antes = linhas("select md5registro from dados_tecnicos").value(0);
    // dados names no supervisor, so the existing ADMIN must be kept and none created.
    const ResultadoProducao r = AtivaProducao(bin, dados());
    EXPECT_FALSE(r.supervisorCriado);
    EXPECT_TRUE(r.feito.contains("Supervisor ADMIN kept, its password unchanged")) << r.feito.join('\n').toStdString();

    // Shows the normalisation of each kind of value: names in upper case, accented letters
    // included, and the documents, postcode and telephone reduced to digits. The city's name is
    // not among the options; it follows from the municipality code 3550308.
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
        // GeraMD5Registro takes an open query, not text, so this check needs its own connection
        // instead of linhas.
        c.Database = inst.database;
        c.Open();
        SqlQuery t(&c);
        t.setSQL(QStringLiteral("select * from dados_tecnicos"));
        t.Open();
        // The stored stamp must equal one computed again from the row. Equality alone could also
        // hold for a row left untouched, so the next check wants a stamp different from the one
        // read before the switch.
        EXPECT_EQ(t.FieldByName("MD5REGISTRO").AsString(), GeraMD5Registro(t));
        EXPECT_NE(t.FieldByName("MD5REGISTRO").AsString(), md5Antes);
        t.Close();
        c.Close();
    }
    // The demonstration and the homologation sale are gone; the store's product and the NCM it
    // uses stay.
    EXPECT_EQ(linhas("select count(*) from produtos where descricao like '%(DEMONSTRACAO)'"), QStringList{"0"});
    // The table holds nothing but the product SetUp inserted, so no demonstration product stayed
    // under another description either.
    EXPECT_EQ(linhas("select descricao from produtos"), QStringList{"AGUA COM GAS 500ML"});
    EXPECT_EQ(linhas("select codigo from ncm"), QStringList{"22021000"});
    // Counts are never negative, so a sum of zero proves that all five tables are empty.
    // rdb$database is Firebird's one-row system table, used here to select a single value.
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
    // SetUp wrote 21 bytes to the roll; none may be left.
    EXPECT_EQ(rolo.size(), 0);
    EXPECT_TRUE(QDir(bin + QStringLiteral("/SAT/CFeVenda")).isEmpty());
    // The print queue goes to this file and not to the config table; it is the value given as
    // cupom-fila.
    EXPECT_EQ(IniFile(bin + QStringLiteral("/cupom.ini")).ReadString("IMPRESSORA", "NOME", QString()), "termica");
    // The administrator still logs in with the password of the set-up.
    EXPECT_TRUE(SenhaUsuario::Confere("adm-1234", linhas("select senha from usuarios where usuario = 'ADMIN'").value(0)));
}

TEST_F(ProducaoTest, ANewSupervisorIsCreatedHashedAndBoundToTheEmployee)
{
    DadosProducao d = dados();
    // The login is given in lower case and looked up below as GERENTE, so it must be stored in
    // upper case.
    DefineCampo(d, "supervisor", "gerente");
    EXPECT_THROW(AtivaProducao(bin, d), EConvertError);   // a new login needs its password
    // The refused attempt must leave no half-made user: ADMIN is still the only one.
    EXPECT_EQ(linhas("select count(*) from usuarios"), QStringList{"1"});
    // The password is a field of its own, not an option set through DefineCampo. The same d, now
    // complete, is then accepted.
    d.senhaSupervisor = QStringLiteral("G3rente!");
    const ResultadoProducao r = AtivaProducao(bin, d);
    EXPECT_TRUE(r.supervisorCriado);
    // The inner join returns the user only if its id_func points to an existing employee, so
    // getting one row proves the binding. The hash is selected last so that it can be cut off the
    // end of the joined string.
    const QStringList u = linhas("select u.ativo, u.tipo_usuario, f.nome, u.senha from usuarios u"
                                 " join funcionario f on f.id = u.id_func where u.usuario = 'GERENTE'");
    // Fatal, because the lines below index u[0].
    ASSERT_EQ(u.size(), 1);
    EXPECT_TRUE(u[0].startsWith("T|1|OPERADOR|PBKDF2$sha256$")) << u[0].toStdString();
    // section with start 3 and no end takes everything from the fourth column on, which is the
    // complete hash.
    EXPECT_TRUE(SenhaUsuario::Confere("G3rente!", u[0].section('|', 3)));
}

#ifdef PALMETRA_SETUP_EXE
// The tool without a terminal: the options only; a refused value changes nothing and says why.
TEST_F(ProducaoTest, TheToolTakesTheOptionsAndSaysWhatItDid)
{
    // Runs the tool on this installation with every filled-in value of dados as an option, then
    // the extra arguments. It returns the exit code and the standard output followed by the
    // standard error, so a test can look for a message in either.
    auto roda = [&](const QStringList &extra) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A password set in the environment of whoever runs the tests would otherwise reach the
        // tool and change what it is given.
        env.remove(QStringLiteral("PALMETRA_SUPERVISOR_PASSWORD"));
        p.setProcessEnvironment(env);
        // Input from the null device ends at once, so the tool cannot sit waiting for an answer.
        p.setStandardInputFile(QProcess::nullDevice());
        QStringList args{"--program-dir", bin, "--producao"};
        const DadosProducao d = dados();
        // The option names come from CamposProducao, not from a second list kept here. Blank
        // values are left out, so no option is passed with an empty argument.
        for (const CampoProducao &c : CamposProducao(false))
            if (!ValorCampo(d, QString::fromLatin1(c.opcao)).isEmpty())
                args << QStringLiteral("--%1").arg(QLatin1String(c.opcao)) << ValorCampo(d, QString::fromLatin1(c.opcao));
        p.start(QStringLiteral(PALMETRA_SETUP_EXE), args + extra);
        // A tool that does not end within 60 seconds is recorded as a failure, and the lambda
        // still returns what was read.
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    // A name typed without quotes: its second word is refused, not dropped.
    const auto [rcSolto, saidaSolta] = roda({"--fantasia", "BOA", "VISTA"});
    EXPECT_EQ(rcSolto, 1);
    EXPECT_TRUE(saidaSolta.contains("unexpected argument 'VISTA'")) << saidaSolta.toStdString();
    // --cnpj is now on the command line twice, first the valid one from dados and then this one.
    // The refusal shows that the later one counts.
    const auto [rcRuim, saidaRuim] = roda({"--cnpj", "11222333000182"});
    EXPECT_EQ(rcRuim, 1);
    EXPECT_TRUE(saidaRuim.contains("nothing changed:\n--cnpj: wrong check digits")) << saidaRuim.toStdString();
    // Checked after both refused runs and before the accepted one, while the old CNPJ must still
    // be in place.
    EXPECT_EQ(linhas("select cnpj_cpf from empresa"), QStringList{"11111111000191"});
    // With no extra arguments, the values of dados are accepted as they stand.
    const auto [rc, saida] = roda({});
    EXPECT_EQ(rc, 0) << saida.toStdString();
    EXPECT_TRUE(saida.contains("SAT device in production: " + biblioteca + " (stdcall)")) << saida.toStdString();
    EXPECT_TRUE(saida.contains("Start the program and log in as ADMIN.")) << saida.toStdString();
    EXPECT_EQ(linhas("select cnpj_cpf, crt from empresa"), QStringList{"11222333000181|0"});
}
#endif

// An NFC-e installation as README's homologation steps leave it: the emulator's certificate,
// CSC, service table and CA, and the documents it authorised.
class ProducaoNFCeTest : public ProducaoTest
{
protected:
    void SetUp() override
    {
        ProducaoTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the lines below would go on with a half-made installation.
        if (HasFatalFailure())
            return;
        // The service table and CA entries point at the emulator and must be gone after the
        // switch, while MODODOCUMENTO in the other section must survive it.
        escreve(bin + QStringLiteral("/ArqVerifica.INI"),
                "[PAFECF]\r\nCAIXA=001\r\nMODODOCUMENTO=1\r\n[NFCE]\r\nSENHA_CERTIFICADO=s3nh@-teste\r\n"
                "ARQUIVO_CAS=NFeEmu/pki/ca.pem\r\nARQUIVO_SERVICOS=NFeEmu/servicos.ini\r\nTEMPO_LIMITE=5\r\n");
        for (const char *p : {"/Certificados", "/Docs", "/NFCe"})
            QDir().mkpath(bin + QLatin1String(p));
        // The content is not a real certificate. The tests look only at whether the file is still
        // there.
        escreve(bin + QStringLiteral("/Certificados/nfeemu.pfx"), "emulator");
        escreve(bin + QStringLiteral("/Docs/35261211111111000191650010000000011000000011-nfe.xml"), "<nfeProc/>");
        escreve(bin + QStringLiteral("/NFCe/35261211111111000191650010000000011000000011-nfe.pdf"), "%PDF");
        escreve(bin + QStringLiteral("/VURiNFeServicos.ini"), "[NFCe_SP_H]\r\nNfeAutorizacao_4.00=https://localhost:18443/x\r\n");
        // Puts the configuration in homologation, environment 1, with the emulator's certificate
        // serial and CSC, so that each of these columns has an old value to be replaced or kept.
        executa(QStringLiteral("update config set nfe_ws_ambiente = 1, nfe_serie_certf = '10091009', nfe_path_arquivo = '%1',"
                               " nfe_token = 'A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6', nfe_idtoken = '1'")
                    .arg(bin + QStringLiteral("/NFCe")));
    }
    // Starts from the SAT store's values, turns on nfce and adds what NFC-e needs. The caller
    // picks the certificate; the password is the one TestPki uses, so a test of a wrong password
    // overwrites it.
    DadosProducao dadosNFCe(const TestCert &cert) const
    {
        DadosProducao d = dados();
        d.nfce = true;
        DefineCampo(d, "nfce-certificado", cert.pfx);
        DefineCampo(d, "nfce-senha", QString::fromUtf8(TestPki::senha()));
        DefineCampo(d, "nfce-csc", "0123456789ABCDEF0123456789ABCDEF0123");
        DefineCampo(d, "nfce-id-csc", "2");
        DefineCampo(d, "nfce-ambiente", "1");
        DefineCampo(d, "sh-contato", "Joana Souza");
        DefineCampo(d, "sh-email", "joana@sh.com.br");
        DefineCampo(d, "sh-fone", "(11) 4004-0000");
        // What a SAT store is asked, left out.
        for (const char *o : {"sat-biblioteca", "sat-convencao", "codigo-ativacao", "sh-assinatura", "impressora-porta"})
            DefineCampo(d, o, QString());
        return d;
    }
    // Function statics: the test PKI is made on first use and shared by the tests that follow. The
    // folder is declared first, so it is destroyed last and outlives the PKI that uses it.
    static TestPki &pki()
    {
        static QTemporaryDir pasta;
        static TestPki p(pasta.path());
        return p;
    }
};

TEST_F(ProducaoNFCeTest, ACertificateNotFitIsRefusedAndNothingChanges)
{
    // Checks the premise: the files written by SetUp make this an NFC-e installation.
    EXPECT_TRUE(InstalacaoNFCe(bin));
    // In date, but issued to a CNPJ other than the company's 11222333000181, so only the owner can
    // be the reason for refusal.
    const TestCert outra = pki().emitir(QStringLiteral("outra"), QStringLiteral("OUTRA LOJA"), QStringLiteral("99888777000100"), 365);
    // The last argument counts days from now: -10 gives a certificate that ended ten days ago. The
    // expected message below computes its date with the same offset, in UTC.
    const TestCert vencido = pki().emitir(QStringLiteral("vencido"), QStringLiteral("LOJA"), TestPki::cnpj(), -10);
    // Carries a whole set of values instead of one option, because two of the cases differ in the
    // certificate itself.
    struct Caso
    {
        const char *nome;
        DadosProducao d;
        QString erro;
    };
    // The certificate is the good one; only its password is wrong.
    DadosProducao senhaErrada = dadosNFCe(pki().cliente());
    DefineCampo(senhaErrada, "nfce-senha", "errada");
    DadosProducao semCSC = dadosNFCe(pki().cliente());
    DefineCampo(semCSC, "nfce-csc", "");
    const Caso casos[] = {
        {"password", senhaErrada, "--nfce-certificado: the certificate does not open with this password"},
        {"expired", dadosNFCe(vencido), "--nfce-certificado: the certificate expired on " +
                                            QDateTime::currentDateTimeUtc().addDays(-10).toString("dd/MM/yyyy")},
        {"another company", dadosNFCe(outra),
         "--nfce-certificado: the certificate's CNPJ 99888777000100 is not of the company's (11222333000181)"},
        {"no CSC", semCSC, "--nfce-csc: required"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        try {
            AtivaProducao(bin, c.d);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message().toStdString(), c.erro.toStdString());
        }
    }
    // Neither the database nor the files may have moved: the old serial, the sale, the emulator's
    // certificate and the INI entry for its service table are all still there.
    EXPECT_EQ(linhas("select nfe_ws_ambiente, nfe_serie_certf from config"), QStringList{"1|10091009"});
    EXPECT_EQ(linhas("select count(*) from pedido"), QStringList{"1"});
    EXPECT_TRUE(QFile::exists(bin + QStringLiteral("/Certificados/nfeemu.pfx")));
    EXPECT_EQ(IniFile(bin + QStringLiteral("/ArqVerifica.INI")).ReadString("NFCE", "ARQUIVO_SERVICOS", QString()),
              "NFeEmu/servicos.ini");
}

TEST_F(ProducaoNFCeTest, TheStoresCertificateCSCAndContactReplaceTheEmulatorsAndTheDocumentsAreArchived)
{
    const ResultadoProducao r = AtivaProducao(bin, dadosNFCe(pki().cliente()));
    // The serial links the two places: it is stored in the configuration and names the certificate
    // file.
    const QString serie = pki().cliente().serial;
    // Production is environment 0 in the configuration; the SAT device stays as it was.
    EXPECT_EQ(linhas("select nfe_ws_ambiente, nfe_ws_uf, nfe_serie_certf, nfe_token, nfe_idtoken, nfe_forma_emiss,"
                     " ambiente_sat from config"),
              QStringList{QStringLiteral("0|SP|%1|0123456789ABCDEF0123456789ABCDEF0123|2|1|1").arg(serie)});
    EXPECT_EQ(linhas("select cnpj, contato, email, telefone from dados_tecnicos"),
              QStringList{"33000167000101|Joana Souza|joana@sh.com.br|1140040000"});
    // Only the store's certificate, owner-only.
    EXPECT_EQ(QDir(bin + QStringLiteral("/Certificados")).entryList(QDir::Files), QStringList{serie + QStringLiteral(".pfx")});
    // Qt keeps each class of permissions in its own hexadecimal digit, group in 0x0070 and others
    // in 0x0007. A file its owner alone can read and write gives 0x6600, and masked with 0x0077
    // that is 0.
    EXPECT_EQ(QFile(bin + QStringLiteral("/Certificados/") + serie + QStringLiteral(".pfx")).permissions() & 0x0077, 0);
    const IniFile ini(bin + QStringLiteral("/ArqVerifica.INI"));
    EXPECT_EQ(ini.ReadString("NFCE", "SENHA_CERTIFICADO", QString()), QString::fromUtf8(TestPki::senha()));
    // The entries must be removed, not just emptied, so the test asks whether they exist instead
    // of reading them.
    EXPECT_FALSE(ini.ValueExists("NFCE", "ARQUIVO_SERVICOS"));
    EXPECT_FALSE(ini.ValueExists("NFCE", "ARQUIVO_CAS"));
    EXPECT_EQ(ini.ReadString("PAFECF", "MODODOCUMENTO", QString()), "1");
    EXPECT_FALSE(QFile::exists(bin + QStringLiteral("/VURiNFeServicos.ini")));
    // The homologation documents, out of the live folders, in one archive.
    EXPECT_TRUE(QDir(bin + QStringLiteral("/Docs")).isEmpty());
    EXPECT_TRUE(QDir(bin + QStringLiteral("/NFCe")).isEmpty());
    // Part of the archive's name varies, so it is found by pattern. Exactly one must match before
    // first() is used.
    const QStringList arquivos = QDir(bin).entryList({QStringLiteral("Homologacao-*.tar.gz")}, QDir::Files);
    ASSERT_EQ(arquivos.size(), 1) << r.feito.join('\n').toStdString();
    QProcess tar;
    // Lists the archive without unpacking it. The names are relative to the program directory, so
    // each document keeps its folder.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-tzf"), bin + QLatin1Char('/') + arquivos.first()});
    ASSERT_TRUE(tar.waitForFinished(30000));
    QStringList conteudo = QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The order inside the archive is not part of what is expected, so the names are sorted before
    // comparing.
    conteudo.sort();
    EXPECT_EQ(conteudo, (QStringList{"Docs/35261211111111000191650010000000011000000011-nfe.xml",
                                     "NFCe/35261211111111000191650010000000011000000011-nfe.pdf", "VURiNFeServicos.ini"}));
}

} // namespace
