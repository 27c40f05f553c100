// Two counters on one database: each test works with two connections (over the private server
// when the data_server run gives one) and a lock time-out of one second.
#include "data/CaixaDiario.h"
#include "data/ClientDataSet.h"
#include "data/FbStatement.h"
#include "data/Library.h"
#include "data/LibrarySql.h"
#include "data/Repeticao.h"
#include "data/SqlQuery.h"
#include "testing/FbTestDatabase.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <thread>

namespace {

class DoisTerminaisTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        conn->LockTimeout = 1;
        outro = db->connect();
        outro->LockTimeout = 1;
        // Tables of modules whose schema files come later: only the columns used here.
        if (conta("select count(*) from rdb$relations where rdb$relation_name = 'PRODUTOS'") == 0)
            conn->ExecuteDirect("create table produtos (id integer not null primary key, estoque double precision)");
        if (conta("select count(*) from rdb$relations where rdb$relation_name = 'PEDIDO'") == 0)
            conn->ExecuteDirect("create table pedido (id integer not null primary key, coo integer, "
                                "idempresa integer, caixa varchar(3))");
        conn->ExecuteDirect("insert into produtos (id, estoque) values (1, 10)");
        gIDEmpresa = 1;
    }
    void TearDown() override
    {
        gConexaoBD = conn;
        outro.reset();
        DatabaseTest::TearDown();
    }
    int conta(const QString &sql)
    {
        FbTransaction tr(*conn);
        tr.Start(true, false);
        FbStatement st(*conn);
        st.Prepare(tr, sql);
        st.Execute(tr);
        st.Fetch();
        const int v = st.value(0).toInt();
        st.CloseCursor();
        tr.Commit();
        return v;
    }
    double quantidade() { return conta("select cast(quantidade * 1000 as integer) from estoque where idproduto = 1") / 1000.0; }
    void estoque10() { conn->ExecuteDirect("insert into estoque (id, idempresa, idproduto, quantidade) values (1, 1, 1, 10)"); }
    // The library's routines run on whichever counter is "current".
    void naCaixa(FbConnection &c) { gConexaoBD = &c; }

    std::unique_ptr<FbConnection> outro;
    ScriptedDialogs dialogs;
};

TEST_F(DoisTerminaisTest, TwoSalesOfTheLastItemsBothSubtract)
{
    estoque10();
    // Both counters read 10 before either writes, as two sales at the same moment do.
    naCaixa(*conn);
    EXPECT_DOUBLE_EQ(RetornaQuantidadeEstoque(1), 10);
    naCaixa(*outro);
    EXPECT_DOUBLE_EQ(RetornaQuantidadeEstoque(1), 10);
    naCaixa(*conn);
    EXPECT_TRUE(AtualizaQuantidadeEstoque(1, -1));
    naCaixa(*outro);
    EXPECT_TRUE(AtualizaQuantidadeEstoque(1, -1));
    EXPECT_DOUBLE_EQ(quantidade(), 8);
    EXPECT_FALSE(AtualizaQuantidadeEstoque(2, -1));   // no stock row: said, not "done"
}

TEST_F(DoisTerminaisTest, AValueReadInTheWritingTransactionIsLockedUntilItCommits)
{
    estoque10();
    naCaixa(*conn);
    TransacaoBD primeira = IniciaTransacao();
    const double lida = RetornaQuantidadeEstoque(1);
    ASSERT_TRUE(GravaQuantidadeEstoque(1, lida - 1));

    // The second counter's read waits on the lock and fails within the time-out, clearly.
    naCaixa(*outro);
    QElapsedTimer relogio;
    relogio.start();
    {
        TransacaoBD segunda = IniciaTransacao();
        try {
            RetornaQuantidadeEstoque(1);
            ADD_FAILURE() << "the second read must not pass the first counter's lock";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Conflito()) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().startsWith("O registro está em uso por outro terminal")) << e.Message().toStdString();
        }
    }
    EXPECT_LT(relogio.elapsed(), 5000);   // one second of lock time-out, on a busy machine
    primeira->Commit();

    // Tried again it reads the first sale's result: 10 -> 8.
    TransacaoBD segunda = IniciaTransacao();
    const double depois = RetornaQuantidadeEstoque(1);
    EXPECT_DOUBLE_EQ(depois, 9);
    ASSERT_TRUE(GravaQuantidadeEstoque(1, depois - 1));
    segunda->Commit();
    EXPECT_DOUBLE_EQ(quantidade(), 8);
}

TEST_F(DoisTerminaisTest, StockRowsAppliedFromTwoDatasetsBothCount)
{
    estoque10();
    auto abre = [](ClientDataSet &ds) {
        ds.setSQL("select * from estoque where idproduto = 1");
        ds.OnGetTableName = [] { return QStringLiteral("ESTOQUE"); };
        ds.Open();
        ds.FieldByName("QUANTIDADE").setProviderFlags(pfInUpdate | pfRelative);
    };
    ClientDataSet a(conn), b(outro.get());
    abre(a);
    abre(b);
    for (ClientDataSet *ds : {&a, &b}) {
        naCaixa(ds == &a ? *conn : *outro);
        ds->Edit();
        ds->FieldByName("QUANTIDADE").setAsFloat(ds->FieldByName("QUANTIDADE").AsFloat() - 1);
        EXPECT_TRUE(GravaDataSet(*ds)) << (dialogs.texts().empty() ? std::string() : dialogs.texts().back().toStdString());
    }
    EXPECT_DOUBLE_EQ(quantidade(), 8);
}

TEST_F(DoisTerminaisTest, ADeadlockReachesBothCountersWithinTheLockTimeout)
{
    conn->ExecuteDirect("insert into produtos (id, estoque) values (2, 10)");
    std::atomic<int> prontos{0};
    struct Resultado { bool erro = false; bool conflito = false; qint64 ms = 0; };
    Resultado r[2];
    auto terminal = [&](int i, FbConnection &c) {
        const int meu = i + 1, dele = 2 - i;
        FbTransaction tr(c);
        tr.Start(false, false);
        auto atualiza = [&](int id) {
            FbStatement st(c);
            st.Prepare(tr, "update produtos set estoque = estoque - 1 where id = :pID");
            st.setParam("pID", id);
            st.Execute(tr);
        };
        atualiza(meu);
        ++prontos;
        while (prontos.load() < 2)
            std::this_thread::yield();
        QElapsedTimer relogio;
        relogio.start();
        try {
            atualiza(dele);
            tr.Commit();
        } catch (const EDatabaseError &e) {
            r[i].erro = true;
            r[i].conflito = e.Conflito();
            tr.Rollback();
        }
        r[i].ms = relogio.elapsed();
    };
    std::thread t1(terminal, 0, std::ref(*conn));
    std::thread t2(terminal, 1, std::ref(*outro));
    t1.join();
    t2.join();
    EXPECT_TRUE(r[0].erro || r[1].erro);
    for (const Resultado &x : r) {
        EXPECT_LT(x.ms, 5000) << "a counter waited far past the one-second lock time-out";
        if (x.erro)
            EXPECT_TRUE(x.conflito);
    }
}

TEST_F(DoisTerminaisTest, RegisterOneOpensOnceFromTwoCounters)
{
    CaixaDiario a(*conn), b(*outro);
    // Both ask "is a cash open?" before either opens.
    EXPECT_FALSE(a.VerificaCaixaAberto("001").has_value());
    EXPECT_FALSE(b.VerificaCaixaAberto("001").has_value());
    a.AbreCaixa("001", 1, 1, 1, "", 50);
    try {
        b.AbreCaixa("001", 1, 1, 1, "", 30);
        ADD_FAILURE() << "the second opening must be refused";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "O caixa 001 já está aberto em outro terminal. Feche-o antes de abrir um novo.");
    }
    EXPECT_EQ(conta("select count(*) from caixa where caixa = '001' and data_fechamento is null"), 1);
    EXPECT_EQ(conta("select count(*) from caixa_mov"), 1);   // nothing of the refused opening
    // Another register, and the same one once closed, still open.
    b.AbreCaixa("002", 1, 1, 1, "", 0);
    conn->ExecuteDirect("update caixa set data_fechamento = current_date, fechado = 'S' where caixa = '001'");
    b.AbreCaixa("001", 1, 1, 1, "", 0);
    EXPECT_EQ(conta("select count(*) from caixa where caixa = '001'"), 2);
}

TEST_F(DoisTerminaisTest, MissingStockRowCreatedByTwoCountersAtOnceIsOneRow)
{
    FbTransaction primeira(*conn);
    primeira.Start();
    naCaixa(*conn);
    ASSERT_TRUE(GeraEstoqueInicial(1, 1, 5));   // inside the first counter's open transaction
    std::thread confirma([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        primeira.Commit();
    });
    naCaixa(*outro);
    bool ok = false;
    try {
        ok = GeraEstoqueInicial(1, 1, 7);   // waits on the first one's row, then finds it there
    } catch (const EDatabaseError &e) {
        ADD_FAILURE() << e.Message().toStdString();
    }
    confirma.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(conta("select count(*) from estoque where idproduto = 1 and idempresa = 1"), 1);
    EXPECT_DOUBLE_EQ(quantidade(), 5);
}

TEST_F(DoisTerminaisTest, NumbersNeverRepeatAcrossCounters)
{
    conn->ExecuteDirect("insert into produto_tamanho (id, numero) values (1, 4)");   // written without the generator
    naCaixa(*conn);
    const int n1 = RetornaProximoNumeroTamanho();
    naCaixa(*outro);
    const int n2 = RetornaProximoNumeroTamanho();
    EXPECT_EQ(n1, 5);
    EXPECT_EQ(n2, 6);

    conn->ExecuteDirect("insert into pedido (id, idcliente, id_vendedor, id_classificacao, coo, idempresa, caixa) values (1, 1, 1, 1, 41, 1, '001')");
    conn->ExecuteDirect("insert into dados_pdv (caixa, idempresa) values ('001', 1)");
    naCaixa(*conn);
    EXPECT_THROW(RetornaProximoCOO("001"), EDatabaseError);   // only inside the order's transaction
    TransacaoBD pedidoA = IniciaTransacao();
    EXPECT_EQ(RetornaProximoCOO("001"), 42);
    naCaixa(*outro);
    {
        TransacaoBD pedidoB = IniciaTransacao();
        EXPECT_THROW(RetornaProximoCOO("001"), EDatabaseError);   // waits for A, within the time-out
    }
    naCaixa(*conn);
    FbStatement st(*conn);
    st.Prepare(*pedidoA, "insert into pedido (id, idcliente, id_vendedor, id_classificacao, coo, idempresa, caixa) values (2, 1, 1, 1, 42, 1, '001')");
    st.Execute(*pedidoA);
    pedidoA->Commit();
    naCaixa(*outro);
    TransacaoBD pedidoB = IniciaTransacao();
    EXPECT_EQ(RetornaProximoCOO("001"), 43);
}

TEST_F(DoisTerminaisTest, ScopedTransactionEndsWhenForgotten)
{
    naCaixa(*conn);
    {
        TransacaoBD tr = IniciaTransacao();
        EXPECT_EQ(conn->currentTransaction(), tr.get());
        conn->ExecuteDirect("insert into produtos (id, estoque) values (3, 1)");
    }
    EXPECT_EQ(conn->currentTransaction(), nullptr);
}

} // namespace

namespace {

// The other counter holds the stock row while this one records: the recording is tried again,
// whole, once the holder committed, and both sales count.
TEST_F(DoisTerminaisTest, RecordingMeetingAnotherCounterIsTriedAgainWhole)
{
    estoque10();
    FbTransaction dele(*outro);
    dele.Start(false, false);
    {
        FbStatement st(*outro);
        st.Prepare(dele, "update estoque set quantidade = quantidade - 1 where idproduto = 1");
        st.Execute(dele);
    }
    std::thread confirma([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        dele.Commit();
    });
    naCaixa(*conn);
    int corridas = 0, desfeitos = 0;
    EXPECT_NO_THROW(RepeteTransacao(
        [&](FbTransaction &) {
            ++corridas;
            ASSERT_TRUE(AtualizaQuantidadeEstoque(1, -1));
        },
        [&] { ++desfeitos; }));
    confirma.join();
    EXPECT_GE(corridas, 2);
    EXPECT_EQ(desfeitos, corridas - 1);
    EXPECT_EQ(UltimasTentativas(), corridas);
    EXPECT_DOUBLE_EQ(quantidade(), 8);
    EXPECT_EQ(conn->currentTransaction(), nullptr);
}

TEST_F(DoisTerminaisTest, RecordingIsReportedWhenTheHolderOutlastsTheTriesOrTheErrorIsNoConflict)
{
    estoque10();
    naCaixa(*conn);
    // Not a conflict: reported at once.
    int corridas = 0;
    EXPECT_THROW(RepeteTransacao([&](FbTransaction &) {
                     ++corridas;
                     FbStatement st(*conn);
                     st.Prepare(*conn->currentTransaction(), "insert into produtos (id, estoque) values (1, 1)");
                     st.Execute(*conn->currentTransaction());
                 }),
                 EDatabaseError);
    EXPECT_EQ(corridas, 1);

    // Held past the lock time-out of one second: a bounded number of tries, then the conflict.
    FbTransaction dele(*outro);
    dele.Start(false, false);
    FbStatement st(*outro);
    st.Prepare(dele, "update estoque set quantidade = quantidade - 1 where idproduto = 1");
    st.Execute(dele);
    QElapsedTimer relogio;
    relogio.start();
    bool conflito = false;
    try {
        RepeteTransacao([&](FbTransaction &) { AtualizaQuantidadeEstoque(1, -1); });
    } catch (const EDatabaseError &e) {
        conflito = e.Conflito();
    }
    EXPECT_TRUE(conflito);
    EXPECT_LE(UltimasTentativas(), kTentativasGravacao);
    EXPECT_LT(relogio.elapsed(), 5000);
    dele.Rollback();
    EXPECT_DOUBLE_EQ(quantidade(), 10);
}

// The first try meets a row another counter lets go (a conflict once it commits), the second a
// row a third counter holds for good: the second try waits only what is left of TEMPO_BLOQUEIO,
// not a whole time-out of its own; the operator gets the Portuguese meaning.
TEST_F(DoisTerminaisTest, TheWholeWaitOnAHeldRowStaysWithinTheLockTimeout)
{
    estoque10();
    conn->ExecuteDirect("insert into produtos (id, estoque) values (2, 10)");
    conn->LockTimeout = 3;
    auto terceiro = db->connect();
    FbTransaction doTerceiro(*terceiro);
    doTerceiro.Start(false, false);
    {
        FbStatement st(*terceiro);
        st.Prepare(doTerceiro, "update produtos set estoque = estoque - 1 where id = 2");
        st.Execute(doTerceiro);
    }
    FbTransaction dele(*outro);
    dele.Start(false, false);
    {
        FbStatement st(*outro);
        st.Prepare(dele, "update estoque set quantidade = quantidade - 1 where idproduto = 1");
        st.Execute(dele);
    }
    std::thread confirma([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        dele.Commit();
    });
    naCaixa(*conn);
    QElapsedTimer relogio;
    relogio.start();
    QString mensagem;
    bool conflito = false;
    int corridas = 0;
    try {
        RepeteTransacao([&](FbTransaction &tr) {
            ++corridas;
            AtualizaQuantidadeEstoque(1, -1);
            FbStatement st(*conn);
            st.Prepare(tr, "update produtos set estoque = estoque - 1 where id = 2");
            st.Execute(tr);
        });
    } catch (const EDatabaseError &e) {
        conflito = e.Conflito();
        mensagem = MensagemBancoOperador(e);
    }
    const qint64 esperou = relogio.elapsed();
    confirma.join();
    doTerceiro.Rollback();
    EXPECT_TRUE(conflito);
    EXPECT_GE(corridas, 2);
    EXPECT_LE(esperou, 3300) << "a try waited a whole time-out of its own";
    EXPECT_GE(esperou, 1500);
    EXPECT_TRUE(mensagem.startsWith(QStringLiteral("outro terminal"))) << mensagem.toStdString();
    EXPECT_DOUBLE_EQ(quantidade(), 9);   // only the other counter's sale
}

// The server dropped this counter (a restart, a killed attachment): the next operation attaches
// again and works, without restarting the program.
TEST_F(DoisTerminaisTest, LostConnectionIsReestablishedAtTheNextOperation)
{
    estoque10();
    const int meu = conta("select current_connection from rdb$database");
    const int antes = fb::reconexoes();
    {
        FbTransaction tr(*outro);
        tr.Start(false, false);
        FbStatement st(*outro);
        st.Prepare(tr, "delete from mon$attachments where mon$attachment_id = :pID");
        st.setParam("pID", meu);
        st.Execute(tr);
        tr.Commit();
    }
    naCaixa(*conn);
    double q = -1;
    EXPECT_NO_THROW(q = RetornaQuantidadeEstoque(1));
    EXPECT_DOUBLE_EQ(q, 10);
    EXPECT_EQ(fb::reconexoes(), antes + 1);
    EXPECT_NE(conta("select current_connection from rdb$database"), meu);
    EXPECT_NO_THROW(RepeteTransacao([&](FbTransaction &) { AtualizaQuantidadeEstoque(1, -1); }));
    EXPECT_DOUBLE_EQ(quantidade(), 9);
}

// The first try to attach again fails (the server still away): the connection is tried again at
// each later use, by every road (a query of the helper library, a dataset's query, a recording),
// and never stays "not connected" once the server answers.
TEST_F(DoisTerminaisTest, FailedReconnectionIsTriedAgainAtTheNextUse)
{
    estoque10();
    const auto derruba = [&] {
        const int meu = conta("select current_connection from rdb$database");
        FbTransaction tr(*outro);
        tr.Start(false, false);
        FbStatement st(*outro);
        st.Prepare(tr, "delete from mon$attachments where mon$attachment_id = :pID");
        st.setParam("pID", meu);
        st.Execute(tr);
        tr.Commit();
    };
    const QString banco = conn->Database;
    const struct
    {
        const char *via;
        std::function<double()> usa;
    } casos[] = {
        {"helper library", [] { return RetornaQuantidadeEstoque(1); }},
        {"query", [] {
             SqlQuery q;
             q.setSQL(QStringLiteral("select quantidade from estoque where idproduto = 1"));
             q.Open();
             return q.FieldByName(QStringLiteral("QUANTIDADE")).AsFloat();
         }},
        {"recording", [] {
             RepeteTransacao([&](FbTransaction &) { AtualizaQuantidadeEstoque(1, 0); });
             return RetornaQuantidadeEstoque(1);
         }},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.via);
        derruba();
        // Away: a name the engine cannot attach.
        conn->Database = banco + QStringLiteral(".ausente");
        EXPECT_THROW(c.usa(), EDatabaseError);
        EXPECT_FALSE(conn->Connected());
        EXPECT_THROW(c.usa(), EDatabaseError);
        conn->Database = banco;
        double q = -1;
        EXPECT_NO_THROW(q = c.usa());
        EXPECT_DOUBLE_EQ(q, 10);
        EXPECT_TRUE(conn->Connected());
    }
    // A connection closed on purpose is not opened behind its owner's back.
    conn->Close();
    EXPECT_THROW(RetornaQuantidadeEstoque(1), EDatabaseError);
    EXPECT_FALSE(conn->Connected());
    conn->Open();
}

} // namespace
