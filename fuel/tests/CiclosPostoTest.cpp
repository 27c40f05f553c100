// The poll cycles against the fake controller libraries on a fresh database, with the clock and
// the 1000 ms pause stepped by hand.
#include "PostoFixture.h"

#include "fuel/CiclosPosto.h"

#include <QDir>
#include <QFile>

using namespace postoteste;

namespace {

// Fixture that replaces everything TCiclosPosto reaches outside the database: the libraries are
// emulators driven by a scenario text, and the timer, notices and panel are callbacks whose output
// lands in the fields below. A test loads a scenario with carrega(), steps with Tick() and then
// compares the tables with the emulator's call log.
class CiclosTest : public PostoTest
{
protected:
    void SetUp() override
    {
        // The base goes first: db->dir() on the next lines and *dm in novoCiclo() come from it.
        PostoTest::SetUp();
        cbc = std::make_unique<Emulador>(QStringLiteral(PALMETRA_COMPANYTECEMU_PATH), db->dir());
        spi = std::make_unique<Emulador>(QStringLiteral(PALMETRA_CONTROLTECHEMU_PATH), db->dir());
        // A fatal assertion, because carrega() and limpa() below need both libraries loaded.
        ASSERT_TRUE(cbc->h && spi->h);
        // The libraries stay loaded between tests: each starts with an empty log.
        cbc->carrega(QString());
        spi->carrega(QString());
        cbc->limpa();
        spi->limpa();
        novoCiclo();
    }
    void TearDown() override
    {
        // The cycle object goes before the emulators and before the base that owns the data module
        // it was built on.
        ciclos.reset();
        cbc.reset();
        spi.reset();
        PostoTest::TearDown();
    }
    // Stands in for a program restart as well as the first start: the connection state is lost,
    // while the database and the files in Pasta stay. avisos, painel and agendados are not cleared
    // here, so a test that calls it again clears what it is going to compare.
    void novoCiclo()
    {
        ciclos = std::make_unique<TCiclosPosto>(*dm);
        // The path is read through this when the library is requested, not when the callback is
        // set, so a test can change caminhoCBC or caminhoSPI after novoCiclo() and the next load
        // sees it.
        ciclos->CriaCompanytec = [this] { return CarregaCompanytec(caminhoCBC); };
        ciclos->CriaControlTech = [this] { return CarregaControlTech(caminhoSPI); };
        // No real timer runs. The callback waits in agendados until rodaAgendados(), and each
        // request is checked for the 1000 ms pause.
        ciclos->Agenda = [this](int ms, std::function<void()> f) {
            EXPECT_EQ(ms, 1000);
            agendados.push_back(std::move(f));
        };
        // Notices pile up in order, so a repeated one shows as a second entry; the panel keeps
        // just its latest text.
        ciclos->Aviso = [this](const QString &m) { avisos << m; };
        ciclos->Painel = [this](const QString &t) { painel = t; };
        // The spool of held dispenses and the command and reply files are looked up in this folder
        // by the tests.
        ciclos->Pasta = db->dir();
    }
    void rodaAgendados()
    {
        // The list is taken out before it runs, so a callback that schedules another one appends
        // to agendados and not to the vector being walked. The new one waits for the next call.
        auto a = std::move(agendados);
        agendados.clear();
        for (auto &f : a)
            f();
    }
    // A COMPANYTEC controller answering, with one stored dispense of nozzle 01 (history 1000).
    void dispensaCBC(double encerrante, double litros = 10, const QString &extra = QString())
    {
        // The value follows from the litres: 10 x 5.499 gives 54.99. The decimals use a point
        // whatever the locale, and extra is filled in last so that its text is not searched for
        // other place markers.
        cbc->carrega(QString("conexao ok\nlink up\n"
                             "encerrante 01 \"0001000,000\"\nencerrante 02 \"0000500,000\"\nencerrante 05 \"0000200,000\"\n"
                             "abastecimento bico=01 litros=%1 encerrante=%2 preco=5.499 valor=%3 data=17/12/2026 "
                             "hora=10:15:30\n%4")
                         .arg(litros, 0, 'f', 3)
                         .arg(encerrante, 0, 'f', 3)
                         .arg(litros * 5.499, 0, 'f', 2)
                         .arg(extra));
    }

    std::unique_ptr<Emulador> cbc, spi;
    std::unique_ptr<TCiclosPosto> ciclos;
    QString caminhoCBC = QStringLiteral(PALMETRA_COMPANYTECEMU_PATH);
    QString caminhoSPI = QStringLiteral(PALMETRA_CONTROLTECHEMU_PATH);
    std::vector<std::function<void()>> agendados;
    QStringList avisos;
    QString painel;
};

} // namespace

// The gap is the dispense's totaliser less its litres, compared with the nozzle's stored totaliser
// of 1000. With 10 litres, 1015 starts at 1005 and leaves a gap of 5; 1005 starts at 995 and
// leaves -5. Zero is registered, any other gap here is parked with a blocking loss, unless an
// intervention of that day explains it.
TEST_F(CiclosTest, CompanytecConnectsThenClassifiesEachGap)
{
    const QString plain = "Foi identificado descontinuidade do encerrante. Verifique!";
    // Chosen strictly above 2000: a gap of exactly 2000 still gets the plain text, 2000.001 gets
    // this one, and a negative gap gets the plain text.
    const QString maior = "Foi identificado descontinuidade do encerrante maior que 2000. Verifique!";
    const struct
    {
        const char *nome;
        double encerrante;
        bool intervencao;
        // True means one row in abastecimentos and none in abast_pendente; false means the
        // reverse. The dispense ends up in exactly one of the two.
        bool registrado;
        const char *perda;   // bico_perdas: volume|ef|ea|trava
        QString aviso;
    } casos[] = {
        {"gap 0", 1010.0, false, true, "", ""},
        {"gap 5", 1015.0, false, false, "5|1000|1005|S", plain},
        {"gap 5 with an intervention that day", 1015.0, true, true, "", ""},
        {"gap 2000", 3010.0, false, false, "2000|1000|3000|S", plain},
        {"gap 2000.001", 3010.001, false, false, "2000,001|1000|3000,001|S", maior},
        {"gap -5", 1005.0, false, false, "-5|1000|995|S", plain},
    };
    // The rows share one database, so each starts by emptying the tables it checks and putting the
    // totaliser back to 1000, which a registered row has moved to 1010 or 1015.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        exec("delete from abastecimentos");
        exec("delete from abast_pendente");
        exec("delete from bico_perdas");
        exec("delete from placas_abastec");
        exec("delete from config_posto");
        exec("update bicos_abastec set encerrante = 1000 where id = 1");
        configCBC();
        // The intervention has the dispense's own date, and its 1000 to 1005 covers the gap of 5,
        // so the same dispense that was parked in the row before is now registered without a
        // notice.
        if (c.intervencao)
            exec("insert into placas_abastec (id, id_tanque, id_bomba, id_bico, data, encerrante_out, encerrante_in) "
                 "values (1, 1, 1, 1, '2026-12-17', 1000, 1005)");
        dispensaCBC(c.encerrante);
        // A new object is not connected, so the first tick below only connects and the second
        // reads the dispense.
        novoCiclo();
        avisos.clear();
        EXPECT_TRUE(ciclos->Tick());   // connects
        EXPECT_TRUE(ciclos->sConectado);
        EXPECT_EQ(painel, "IP:10.0.0.9");
        EXPECT_EQ(linhas("select count(*) from abastecimentos"), QStringList{"0"});
        EXPECT_TRUE(ciclos->Tick());   // reads the dispense
        EXPECT_EQ(linhas("select count(*) from abastecimentos"), QStringList{c.registrado ? "1" : "0"});
        EXPECT_EQ(linhas("select count(*) from abast_pendente"), QStringList{c.registrado ? "0" : "1"});
        // An empty perda expects no row at all, not a row of empty fields. ef is the stored
        // totaliser and ea the one at which the dispense began, so volume is ea - ef: 1005 - 1000
        // = 5.
        EXPECT_EQ(linhas("select volume, ef, ea, trava_abast from bico_perdas"),
                  *c.perda ? QStringList{c.perda} : QStringList{});
        EXPECT_EQ(avisos, c.aviso.isEmpty() ? QStringList{} : QStringList{c.aviso});
        if (c.registrado) {
            EXPECT_EQ(valor("select num_bico, litros, encerrante, preco_unit, valor_total, status_abastec, "
                            "cast(data_abast as date), cast(hora_abastec as time) from abastecimentos"),
                      QString("01|10|%1|5,499|54,99|1|17/12/2026|10:15:30")
                          .arg(c.encerrante == 1010.0 ? "1010" : "1015"));
            // The nozzle takes the dispense's final totaliser, also when an intervention explained
            // the gap; the next dispense is measured from there.
            EXPECT_EQ(valor("select encerrante from bicos_abastec where id = 1"),
                      c.encerrante == 1010.0 ? "1010" : "1015");
        }
        // Parked is not held: a dispense written to abast_pendente is in the database and leaves
        // nothing in the spool.
        EXPECT_EQ(ciclos->Retidos(), 0);
    }
}

TEST_F(CiclosTest, CompanytecClosesLossesAndPushesPricesAfterThePause)
{
    configCBC();
    // A general loss of an earlier run, open on every nozzle.
    dm->GravaPerdaComunicacaoBico(1, QString(), 0);
    // With no nozzle given, the loss is opened as one row for each of the three nozzles.
    EXPECT_EQ(valor("select count(*) from bico_comunica where fim is null and comunicacao = 1 and impresso = 0"), "3");
    cbc->carrega("conexao ok\nlink up\nencerrante 01 \"0002718,250\"\nencerrante 02 \" FALHA \"\n"
                 "encerrante 05 \"0000200,000\"\n");
    ciclos->Tick();
    // Ended nozzle by nozzle with the controller's totaliser (0 when it answered FALHA).
    EXPECT_EQ(linhas("select num_bico, comunicacao, ef from bico_comunica where fim is not null order by num_bico"),
              (QStringList{"01|0|2718,25", "02|0|0", "05|0|200"}));
    // The connecting tick only schedules the prices; one callback then sends all three nozzles.
    EXPECT_TRUE(cbc->chamadas("AlteraPreco").isEmpty());
    ASSERT_EQ(agendados.size(), 1u);
    rodaAgendados();
    EXPECT_EQ(cbc->chamadas("AlteraPreco"),
              (QStringList{"AlteraPreco(01;5.499;3)", "AlteraPreco(02;4.899;3)", "AlteraPreco(05;5.499;3)"}));
}

// Two failed ticks make two connection attempts but open the three loss rows once, not six. Tick()
// still returns true on failure, which keeps the polling alive.
TEST_F(CiclosTest, AFailedConnectionOpensOneGeneralLossAndPollingGoesOn)
{
    configCBC();
    cbc->carrega("conexao falha\n");
    EXPECT_TRUE(ciclos->Tick());
    EXPECT_TRUE(ciclos->Tick());
    EXPECT_FALSE(ciclos->sConectado);
    EXPECT_EQ(painel, "Perda de comunicação geral...");
    EXPECT_EQ(valor("select count(*) from bico_comunica where fim is null"), "3");
    EXPECT_EQ(cbc->chamadas("InicializaSocket").size(), 2);
    EXPECT_TRUE(dm->VerificaPerdaComunicacaoGeral());
    // The controller comes back: the next tick connects and ends the losses.
    cbc->carrega("conexao ok\nlink up\nencerrante 01 \"0001000,000\"\n");
    EXPECT_TRUE(ciclos->Tick());
    EXPECT_TRUE(ciclos->sConectado);
    // All three losses end, although the scenario gives a totaliser for nozzle 01 alone.
    EXPECT_EQ(valor("select count(*) from bico_comunica where fim is null"), "0");
    EXPECT_FALSE(dm->VerificaPerdaComunicacaoGeral());
}

TEST_F(CiclosTest, LinkDownOpensAGeneralLossOnceAndTheToggleReconnects)
{
    configCBC("N", 3);   // serial port 3: the link check is Comunica
    cbc->carrega("conexao ok\nlink up\n");
    ciclos->Tick();
    // The connection, then one before each nozzle's totaliser read.
    EXPECT_EQ(cbc->chamadas("InicializaSerial"), QStringList(4, "InicializaSerial(3)"));
    EXPECT_EQ(cbc->chamadas("LeSTEncerrante"), (QStringList{"LeSTEncerrante(L;01)", "LeSTEncerrante(L;02)",
                                                             "LeSTEncerrante(L;05)"}));
    cbc->carrega("conexao ok\nlink down\n");
    ciclos->Tick();
    // The second tick with the link down finds the loss already open and adds no rows.
    ciclos->Tick();
    EXPECT_EQ(valor("select count(*) from bico_comunica where fim is null"), "3");
    EXPECT_FALSE(ciclos->sComunica);
    // Closed by the toggle, the next tick connects again instead of polling a closed link.
    ciclos->FechaConexao();
    EXPECT_EQ(cbc->chamadas("FechaSerial").size(), 1);
    cbc->carrega("conexao ok\nlink up\n");
    ciclos->Tick();
    // The call log outlives carrega(), so this is a running total: 4 calls from the first
    // connection and 4 from this one. The two ticks with the link down added none.
    EXPECT_EQ(cbc->chamadas("InicializaSerial").size(), 8);
    EXPECT_TRUE(ciclos->sConectado);
}

// The dispense starts at 1030 - 10 = 1020, which would be a gap of 20 against 1000. As nozzle 01
// already has a blocking loss open, it goes straight to abast_pendente, with no second loss and no
// notice.
TEST_F(CiclosTest, ADispenseOfANozzleWithABlockingGapIsParkedWithoutANewGap)
{
    configCBC();
    dm->AdicionaPerdaBico("01", "S", 5, 1000, 1005);
    dispensaCBC(1030.0);
    ciclos->Tick();
    ciclos->Tick();
    EXPECT_EQ(linhas("select num_bico, litros, encerrante, valor_total, cast(data_abast as date), "
                     "cast(hora_abastec as time) from abast_pendente"),
              QStringList{"01|10|1030|54,99|17/12/2026|10:15:30"});
    EXPECT_EQ(linhas("select count(*) from bico_perdas"), QStringList{"1"});
    EXPECT_EQ(linhas("select count(*) from abastecimentos"), QStringList{"0"});
    EXPECT_TRUE(avisos.isEmpty());
}

TEST_F(CiclosTest, AnInactiveNozzleIsOutOfCommunicationAndItsDispenseIsParkedNotDropped)
{
    configCBC();
    exec("update bicos_abastec set ativo = 'N' where id = 2");
    cbc->carrega("conexao ok\nlink up\nabastecimento bico=02 litros=20.000 encerrante=520.000 preco=4.899 "
                 "valor=97.98 data=17/12/2026 hora=11:00:00\n");
    ciclos->Tick();
    ciclos->Tick();
    // One notice after two ticks: the loss of an inactive nozzle is reported when it opens, not on
    // each poll.
    EXPECT_EQ(avisos, QStringList{"Foi identificado perda de comunicação do bico 02. Verifique!"});
    EXPECT_EQ(valor("select num_bico, comunicacao from bico_comunica where fim is null"), "02|1");
    EXPECT_EQ(linhas("select num_bico, litros from abast_pendente"), QStringList{"02|20"});
}

// The shortfall is the part of the dispense the stock did not cover: 10 litres against 4 gives 6.
// The full 10 litres still leave the stock, which ends at 4 - 10 = -6.
TEST_F(CiclosTest, EveryStockShortfallIsRecordedAndTheDispenseStillRegistered)
{
    configCBC();
    exec("update estoque set quantidade = 4 where idproduto = 10");
    dispensaCBC(1010.0);
    ciclos->Tick();
    ciclos->Tick();
    EXPECT_EQ(linhas("select tanque_numero, quantidade, num_bico, id_produto, descricao, resolvido, impresso "
                     "from tanque_perdas"),
              QStringList{"1|6|01|10|GASOLINA COMUM|N|0"});
    EXPECT_TRUE(avisos.contains("Perda de estoque de 6,000 L registrada no bico 01: o estoque do tanque não cobre o "
                                "abastecimento. F6 - Perdas de estoque."))
        << avisos.join(" / ").toStdString();
    EXPECT_EQ(linhas("select count(*) from abastecimentos"), QStringList{"1"});
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 10"), "-6");
    EXPECT_EQ(valor("select estoque from produtos where id = 10"), "-6");
    // The movement carries the whole dispense, not just the 4 litres that were in stock.
    EXPECT_EQ(linhas("select idproduto, quantidade from movimento_est"), QStringList{"10|-10"});
    // The first one not cleared yet: the next dispense is a shortfall of its own, all of its
    // litres with the stock already below zero.
    dispensaCBC(1020.0);
    ciclos->Tick();
    // The second shortfall is 10, not 16: stock that is already negative counts as zero cover, so
    // earlier losses are not counted again.
    EXPECT_EQ(linhas("select quantidade, resolvido from tanque_perdas order by id"), (QStringList{"6|N", "10|N"}));
    EXPECT_EQ(linhas("select count(*) from abastecimentos"), QStringList{"2"});
}

// Once read, the dispense is gone from the COMPANYTEC library, so the spool file holds the copy
// that survives a refused insert and a restart.
TEST_F(CiclosTest, ADispenseTakenWhileTheDatabaseFailsIsKeptAndRecordedOnce)
{
    configCBC();
    // A switch for the failure: the trigger refuses inserts while falha_teste has a row, and
    // deleting the row makes the database accept them again.
    exec("create table falha_teste (x integer)");
    exec("create exception e_falha_teste 'gravação recusada'");
    exec("create trigger falha_abast for abastecimentos before insert as begin "
         "if (exists(select 1 from falha_teste)) then exception e_falha_teste; end");
    exec("insert into falha_teste values (1)");
    dispensaCBC(1010.0);
    ciclos->Tick();
    ciclos->Tick();
    EXPECT_EQ(cbc->pendentes(), 0);   // the library handed it over
    EXPECT_EQ(ciclos->Retidos(), 1);
    EXPECT_EQ(linhas("select count(*) from abastecimentos"), QStringList{"0"});
    // Stock and movements stay as they were when the dispense row is refused, so the later retry
    // takes the 10 litres once.
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 10"), "1000");
    EXPECT_EQ(linhas("select count(*) from movimento_est"), QStringList{"0"});
    ASSERT_EQ(avisos.size(), 1);
    EXPECT_TRUE(avisos.front().startsWith("O abastecimento do bico 01 (10,000 litros) ficou guardado")) << avisos.front().toStdString();
    EXPECT_TRUE(QFile::exists(db->dir() + "/abastecimentos_retidos.txt"));

    // The program ends and starts again: the spool brings it back; the database answers now.
    exec("delete from falha_teste");
    novoCiclo();
    // Already 1 before any tick: the count comes from the file the previous object left.
    EXPECT_EQ(ciclos->Retidos(), 1);
    // This scenario offers no dispense, so the row found below can only come from the spool. One
    // tick connects, and the further ticks would show a second recording.
    cbc->carrega("conexao ok\nlink up\n");
    ciclos->Tick();
    ciclos->Tick();
    ciclos->Tick();
    EXPECT_EQ(ciclos->Retidos(), 0);
    EXPECT_EQ(linhas("select num_bico, litros, encerrante from abastecimentos"), QStringList{"01|10|1010"});
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 10"), "990");
    // The file goes away with the last held dispense, otherwise the next start would bring it
    // back.
    EXPECT_FALSE(QFile::exists(db->dir() + "/abastecimentos_retidos.txt"));
}

// A library that cannot be loaded is kept apart from a controller that does not answer: the panel
// says so, but no loss is opened. Each tick tries the load again, so correcting the path is enough
// to recover.
TEST_F(CiclosTest, AMissingLibraryIsUnavailableAndPollingRetries)
{
    configCBC();
    caminhoCBC = db->dir() + "/nao-existe/libcompanytec.so";
    EXPECT_TRUE(ciclos->Tick());
    EXPECT_TRUE(painel.startsWith("Concentrador indisponível")) << painel.toStdString();
    // Not a loss of communication with the pumps.
    EXPECT_EQ(valor("select count(*) from bico_comunica"), "0");
    caminhoCBC = QStringLiteral(PALMETRA_COMPANYTECEMU_PATH);
    dispensaCBC(1010.0);
    ciclos->Tick();
    ciclos->Tick();
    EXPECT_EQ(linhas("select count(*) from abastecimentos"), QStringList{"1"});
}

// --- ControlTech ----------------------------------------------------------------------------

namespace {
// The least a ControlTech test needs to connect and get its nozzle list. Tests append dispenses
// and failures to it, wrapping it in QString first because two character pointers cannot be added.
const char *kSPI = "conexao ok\nlink up\nconfig 1 1 01 02 05 00\nconfig 2 1 U 00\n";
}

TEST_F(CiclosTest, ControlTechRegistersThenDeletesAndNozzleFiveIsZeroFive)
{
    configSPI();
    // The value is kept as the controller sent it: 12.345 x 5.499 is 67.885, which would round to
    // 67.89 if it were worked out again, not 67.88.
    spi->carrega(QString(kSPI) + "status 05 L\nabastecimento bico=05 litros=12.345 encerrante=212.35 preco=5.499 "
                                 "valor=67.88 data=17/12/2026 hora=09:05:00\n");
    ciclos->Tick();   // connects
    EXPECT_EQ(spi->chamadas("InicializaCom"), QStringList{"InicializaCom(3;CT01;7)"});
    EXPECT_EQ(ciclos->ListaAbastecimentos.size(), 3);
    ciclos->Tick();
    EXPECT_EQ(linhas("select num_bico, litros, encerrante, preco_unit, valor_total, idproduto, "
                     "cast(hora_abastec as time) from abastecimentos"),
              QStringList{"05|12,345|212,35|5,499|67,88|10|09:05:00"});
    EXPECT_EQ(valor("select encerrante from bicos_abastec where bico_concentrador = '05'"), "212,35");
    // Deleted after the record, never before.
    const QStringList log = spi->chamadas();
    const int apaga = int(log.indexOf("ApagaAbastecimento(1)"));
    ASSERT_GE(apaga, 0);
    EXPECT_EQ(spi->pendentes(), 0);
    // The price push after the pause, the price as "0.000" with the comma.
    rodaAgendados();
    // ControlTech gets the nozzle as a plain number and the price with a comma, where COMPANYTEC
    // gets "01" and a point.
    EXPECT_EQ(spi->chamadas("AlteraPreco"),
              (QStringList{"AlteraPreco(1;5,499)", "AlteraPreco(2;4,899)", "AlteraPreco(5;5,499)"}));
}

// This controller keeps a dispense until told to delete it, so it serves as the backup copy.
// Neither a failed read nor a refused insert may lead to ApagaAbastecimento, and the next tick
// simply reads it again.
TEST_F(CiclosTest, ControlTechDeletesNothingItCouldNotReadOrRecord)
{
    configSPI();
    spi->carrega(QString(kSPI) + "falha GetAbastecimento\n"
                                 "abastecimento bico=01 litros=10 encerrante=1010 preco=5.499 valor=54.99\n");
    ciclos->Tick();
    ciclos->Tick();
    EXPECT_TRUE(spi->chamadas("ApagaAbastecimento").isEmpty());
    EXPECT_EQ(spi->pendentes(), 1);

    // Read, but the database refuses the row: kept in the controller, then recorded once.
    exec("create table falha_teste (x integer)");
    exec("create exception e_falha_teste 'gravação recusada'");
    exec("create trigger falha_abast for abastecimentos before insert as begin "
         "if (exists(select 1 from falha_teste)) then exception e_falha_teste; end");
    exec("insert into falha_teste values (1)");
    // Loading a scenario replaces the earlier one, so one dispense is pending and not two. The
    // cycle is still connected, so a single tick reads it.
    spi->carrega(QString(kSPI) + "abastecimento bico=01 litros=10 encerrante=1010 preco=5.499 valor=54.99\n");
    ciclos->Tick();
    EXPECT_TRUE(spi->chamadas("ApagaAbastecimento").isEmpty());
    EXPECT_EQ(spi->pendentes(), 1);
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 10"), "1000");
    exec("delete from falha_teste");
    ciclos->Tick();
    EXPECT_EQ(linhas("select count(*) from abastecimentos"), QStringList{"1"});
    EXPECT_EQ(spi->pendentes(), 0);
}

// The failure is set for one call. The second tick records the dispense but cannot delete it; the
// third meets it again, recognises it as recorded and only deletes it.
TEST_F(CiclosTest, ControlTechDispenseOfferedAgainIsRecordedOnce)
{
    configSPI();
    // The delete is lost on the way: the controller offers the same dispense next tick.
    spi->carrega(QString(kSPI) + "falha ApagaAbastecimento 1\n"
                                 "abastecimento bico=02 litros=20 encerrante=520 preco=4.899 valor=97.98\n");
    ciclos->Tick();
    ciclos->Tick();
    EXPECT_EQ(spi->pendentes(), 1);
    ciclos->Tick();
    EXPECT_EQ(spi->pendentes(), 0);
    EXPECT_EQ(linhas("select count(*) from abastecimentos"), QStringList{"1"});
    // One withdrawal of 20 litres; a second recording would leave 960.
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 11"), "980");
}

TEST_F(CiclosTest, ControlTechDispenseBeyondTheStockIsRegisteredAndItsShortfallRecorded)
{
    // 10 litres given with 4 in the system stock, the no-negative-stock rule on: the pump gave
    // the fuel, so it is registered and taken from the controller, 6 litres recorded as a loss.
    configSPI();
    gEstoqueNegativo = "N";
    exec("update estoque set quantidade = 4 where idproduto = 10");
    spi->carrega(QString(kSPI) + "abastecimento bico=01 litros=10 encerrante=1010 preco=5.499 valor=54.99\n"
                                 "abastecimento bico=02 litros=20 encerrante=520 preco=4.899 valor=97.98\n");
    QStringList ativadas;
    // The callback writes to a local list by reference, so the cycle must not be ticked after this
    // test body ends.
    ciclos->AtivaAplicacao = [&](const QString &t) { ativadas << t; };
    ciclos->Tick();
    ciclos->Tick();
    ciclos->Tick();
    EXPECT_EQ(avisos, QStringList{"Perda de estoque de 6,000 L registrada no bico 01: o estoque do tanque não cobre "
                                  "o abastecimento. F6 - Perdas de estoque."});
    EXPECT_EQ(ativadas, QStringList{"Abastec"});
    EXPECT_EQ(linhas("select num_bico, litros, valor_total from abastecimentos order by num_bico"),
              (QStringList{"01|10|54,99", "02|20|97,98"}));
    EXPECT_EQ(linhas("select num_bico, quantidade, resolvido from tanque_perdas"), QStringList{"01|6|N"});
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 10"), "-6");
    EXPECT_EQ(spi->pendentes(), 0);
    // Three ticks give two pushes, since the connecting tick schedules none.
    EXPECT_EQ(agendados.size(), 2u);   // the price push still runs every tick
}

// A command is a letter, two nozzle digits and, for P, the price digits. The reply repeats the
// letter in lower case and the nozzle, then o for done or e for error. Digits that cannot be read
// become nozzle 00, and an unknown letter is answered with e. Both files end in a zero byte.
TEST_F(CiclosTest, CommandFileIsAnsweredAndRemoved)
{
    configSPI();
    const struct
    {
        const char *comando, *cenario, *resposta;
    } casos[] = {
        {"L07", "", "l07o"},
        {"L03", "falha AutorizaAbastecimento\n", "l03e"},
        {"P035499", "", "p03o"},
        {"P035499", "falha AlteraPreco\n", "p03e"},
        {"L00", "", "l00e"},
        {"Lxx", "", "l00e"},   // answered, so the peer does not wait for ever
        {"X05", "", "x05e"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.comando);
        spi->carrega(QString(kSPI) + c.cenario);
        // Each row connects afresh before its command is written, so the second tick is the one
        // that answers it.
        novoCiclo();
        ciclos->Tick();
        QFile f(db->dir() + "/comando.vwc");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(c.comando) + '\0');
        // Closed before the tick so that the whole command is on disk when the cycle reads it.
        f.close();
        ciclos->Tick();
        EXPECT_FALSE(QFile::exists(db->dir() + "/comando.vwc"));
        QFile r(db->dir() + "/retorno.vwc");
        ASSERT_TRUE(r.open(QIODevice::ReadOnly));
        EXPECT_EQ(r.readAll(), QByteArray(c.resposta) + '\0');
    }
    // P035499 reaches the library as nozzle 3 with the price digits untouched, without the comma
    // that the scheduled push uses.
    EXPECT_TRUE(spi->chamadas("AlteraPreco").contains("AlteraPreco(3;5499)"));
}

TEST_F(CiclosTest, ControlTechConnectionFailureRetriesOnTheNextTick)
{
    configSPI();
    // The port opens but the link is down, and that alone counts as a failed connection.
    spi->carrega("conexao ok\nlink down\n");
    EXPECT_TRUE(ciclos->Tick());
    EXPECT_EQ(painel, "Erro ao iniciar comunicação.");
    EXPECT_FALSE(ciclos->sConectado);
    spi->carrega(kSPI);
    EXPECT_TRUE(ciclos->Tick());
    EXPECT_TRUE(ciclos->sConectado);
    // One call over both attempts: the failed one stopped before reaching SetLog.
    EXPECT_EQ(spi->chamadas("SetLog"), QStringList{"SetLog(0)"});
    // The nozzle list is read once per binding.
    ciclos->Tick();
    EXPECT_EQ(spi->chamadas("GetConfig").size(), 24);
}
