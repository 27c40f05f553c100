// Two counters on one database while this one closes sales through the program's own code: the
// other counter writes the same stock row all along (a second connection), holds it past the
// lock time-out, or has a sale of its own sent to the device and not yet recorded.
#include "VendaSATFixture.h"

#include "data/FbStatement.h"

#include <QElapsedTimer>
#include <atomic>
#include <thread>

using namespace vendasat;

namespace {

class DoisCaixasVenda : public VendaSATTest
{
protected:
    void SetUp() override
    {
        VendaSATTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        conn->LockTimeout = 2;
        outro = db->connect();
        outro->LockTimeout = 2;
    }
    void TearDown() override
    {
        paraConcorrente();
        outro.reset();
        VendaSATTest::TearDown();
    }
    // The other counter writes the product's stock row over and over, each write held a moment.
    void concorrente(int idProduto)
    {
        m_parar = false;
        m_thread = std::thread([this, idProduto] {
            while (!m_parar) {
                try {
                    FbTransaction tr(*outro);
                    tr.Start(false, false);
                    FbStatement st(*outro);
                    st.Prepare(tr, "update estoque set quantidade = quantidade where idproduto = :p");
                    st.setParam("p", idProduto);
                    st.Execute(tr);
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    tr.Commit();
                    ++escritasDoOutro;
                } catch (const EDatabaseError &) {
                    // It met this counter's recording: its turn comes again.
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        });
    }
    void paraConcorrente()
    {
        m_parar = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<int> pedidos(int n, int idProduto)
    {
        std::vector<int> ids;
        for (int i = 0; i < n; ++i) {
            const int id = m.pedido({{idProduto, 1}});
            EXPECT_GT(id, 0);
            m.fecha(id, 0, {{1, 0, 10.00, 0, nullptr}});
            ids.push_back(id);
        }
        return ids;
    }

    std::unique_ptr<FbConnection> outro;
    std::atomic<int> escritasDoOutro{0};

private:
    std::atomic<bool> m_parar{false};
    std::thread m_thread;
};

// With the no-negative-stock rule and stock 9, ten sales while the other counter writes the row:
// nine recorded at their first F4, the tenth refused before any device call.
TEST_F(DoisCaixasVenda, StockNineTenSalesNineSoldTheTenthRefusedBeforeTheDevice)
{
    ASSERT_EQ(gEstoqueNegativo, "N");
    exec("update estoque set quantidade = 9 where idproduto = 1");
    const std::vector<int> ids = pedidos(10, 1);
    concorrente(1);
    std::vector<TResultadoVenda> r;
    QString chamadaAntesDaDecima;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i == 9)
            chamadaAntesDaDecima = chamada();
        r.push_back(m.sat->EmiteVendaSAT(ids[i]));
    }
    paraConcorrente();
    EXPECT_GT(escritasDoOutro.load(), 0);
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(r[i].Gravado) << r[i].Mensagens.join(" / ").toStdString();
    }
    EXPECT_FALSE(r[9].Emitido);
    EXPECT_FALSE(r[9].Enviado);
    EXPECT_FALSE(r[9].Pendente);
    ASSERT_FALSE(r[9].Mensagens.isEmpty());
    EXPECT_TRUE(r[9].Mensagens.front().startsWith("Estoque insuficiente de ARROZ TIPO 1 5KG"))
        << r[9].Mensagens.front().toStdString();
    EXPECT_EQ(chamada(), chamadaAntesDaDecima);   // the device never heard of the tenth
    // Stock, movements, cash exact; no CF-e left pending, the tenth holds nothing.
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 1"), "0");
    EXPECT_EQ(valor("select count(*) from movimento_est"), "9");
    EXPECT_EQ(valor("select count(*), sum(valor) from caixa_mov"), "9|90");
    EXPECT_EQ(valor("select count(*) from pedido where confirmada = 'S' and modelo = '59' and chave_nfe <> ''"), "9");
    EXPECT_EQ(valor("select count(*) from pedido where confirmada = 'N' and numerosessao > 0"), "0");
    // Session numbers of the generator, one per sale sent.
    EXPECT_EQ(valor("select count(distinct numerosessao) from pedido where confirmada = 'S'"), "9");
}

// Mode 3 with the other counter on the same row: every receipt recorded at once, as "XX".
TEST_F(DoisCaixasVenda, ModeThreeSalesAreRecordedAtTheFirstF4AsOrderReceipts)
{
    gModoDocumento = 3;
    // Five rounds here; PALMETRA_RODADAS=50 runs the long version by hand.
    const int rodadas = qEnvironmentVariableIntValue("PALMETRA_RODADAS") > 0 ? qEnvironmentVariableIntValue("PALMETRA_RODADAS") : 5;
    const std::vector<int> ids = pedidos(rodadas, 2);
    concorrente(2);
    for (int id : ids) {
        SCOPED_TRACE(id);
        const TResultadoVenda r = m.sat->EmiteComprovantePedido(id);
        EXPECT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    }
    paraConcorrente();
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 2"), QString::number(100 - rodadas));
    EXPECT_EQ(valor("select count(*) from movimento_est"), QString::number(rodadas));
    EXPECT_EQ(valor("select count(*), sum(valor) from caixa_mov"), QString("%1|%2").arg(rodadas).arg(10 * rodadas));
    EXPECT_EQ(linhas("select distinct modelo from pedido where confirmada = 'S'"), QStringList{"XX"});
}

// A mode-3 receipt that failed at the first F4 and is recorded at the second is still an order
// receipt ("XX"), not a CF-e.
TEST_F(DoisCaixasVenda, ModeThreeReceiptRecordedAtTheSecondF4KeepsItsModel)
{
    gModoDocumento = 3;
    const int id = m.pedido({{1, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{2, 3, 10.00, 0, nullptr}});
    exec("update forma_pagto set forma_pagto = '30/x' where id = 2");
    EXPECT_FALSE(m.sat->EmiteComprovantePedido(id).Gravado);
    exec("update forma_pagto set forma_pagto = '30/60' where id = 2");
    const TResultadoVenda r = m.sat->EmiteComprovantePedido(id);
    ASSERT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    EXPECT_EQ(valor(QString("select confirmada, modelo from pedido where id = %1").arg(id)), "S|XX");
}

// The other counter's sale sent to the device and not recorded holds its stock: the mode-3 sale
// that would take it is refused at its recording, and nothing of it is written.
TEST_F(DoisCaixasVenda, APendingAuthorisedSaleOfTheOtherCounterCountsAgainstStock)
{
    gModoDocumento = 3;
    exec("update estoque set quantidade = 2 where idproduto = 3");
    {
        FbTransaction tr(*outro);
        tr.Start(false, false);
        for (const char *sql :
             {"insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, confirmada, cancelado, "
              "numerosessao, idempresa, caixa) values (900, '0000000900', 1, 1, 20, 'N', 'N', 4711, 1, '002')",
              "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, cancelado) "
              "values (900, 900, 3, 1, 2.25, 'N')"}) {
            FbStatement st(*outro);
            st.Prepare(tr, sql);
            st.Execute(tr);
        }
        tr.Commit();
    }
    const std::vector<int> ids = pedidos(2, 3);
    const TResultadoVenda primeira = m.sat->EmiteComprovantePedido(ids[0]);
    EXPECT_TRUE(primeira.Gravado) << primeira.Mensagens.join(" / ").toStdString();
    const TResultadoVenda segunda = m.sat->EmiteComprovantePedido(ids[1]);
    EXPECT_FALSE(segunda.Gravado);
    ASSERT_FALSE(segunda.Mensagens.isEmpty());
    EXPECT_TRUE(segunda.Mensagens.back().contains("Estoque insuficiente de AÇÚCAR CRISTAL"))
        << segunda.Mensagens.back().toStdString();
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 3"), "1");
    EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(ids[1])), "N");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "1");
}

// With negative stock allowed, a stock row the other counter holds is met before the device:
// nothing is issued, the wait ends within the lock time-out (1.1 x), the operator reads
// Portuguese alone; once the row is free the same sale closes.
TEST_F(DoisCaixasVenda, WithNegativeStockAHeldRowIsMetBeforeTheDocumentWithinTheLockTimeOut)
{
    gEstoqueNegativo = "S";
    conn->LockTimeout = 2;
    const std::vector<int> ids = pedidos(1, 1);
    FbTransaction dele(*outro);
    dele.Start(false, false);
    {
        FbStatement st(*outro);
        st.Prepare(dele, "update estoque set quantidade = quantidade - 1 where idproduto = 1");
        st.Execute(dele);
    }
    const QString antes = chamada();
    QElapsedTimer t;
    t.start();
    const TResultadoVenda r = m.sat->EmiteVendaSAT(ids[0]);
    const qint64 ms = t.elapsed();
    // One lock time-out and no second one behind it; the margin is the sanitized build on a
    // loaded machine (an idle one ends at 1.1 x).
    EXPECT_LT(ms, 3000);
    EXPECT_FALSE(r.Enviado);
    EXPECT_FALSE(r.Emitido);
    EXPECT_FALSE(r.Pendente);
    EXPECT_EQ(chamada(), antes);   // the device never heard of it
    EXPECT_EQ(r.Mensagens, QStringList{"O CF-e não foi enviado: outro terminal estava gravando os mesmos registros e a "
                                       "gravação não terminou a tempo."});
    EXPECT_EQ(valor(QString("select confirmada, coalesce(numerosessao, 0) from pedido where id = %1").arg(ids[0])), "N|0");
    dele.Commit();
    const TResultadoVenda depois = m.sat->EmiteVendaSAT(ids[0]);
    EXPECT_TRUE(depois.Gravado) << depois.Mensagens.join(" / ").toStdString();
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 1"), "98");
}

// The database cannot take the recording after the device authorised (the other counter takes
// the stock row while the device works, past every try): the operator is told the CF-e exists,
// that it is not recorded yet, and why (the database never went away); the next sale's closing is
// refused before the device until the pending check records the first, once; then it closes.
TEST_F(DoisCaixasVenda, AuthorisedSaleTheDatabaseCouldNotTakeIsRecordedOnceWhenItReturns)
{
    gEstoqueNegativo = "S";
    conn->LockTimeout = 1;
    const std::vector<int> ids = pedidos(2, 1);
    FbTransaction dele(*outro);
    TVURiSAT &sat = m.vuri->VURiSAT1;
    const auto envio = sat.OnEnviarDadosVenda;
    sat.OnEnviarDadosVenda = [&](const QString &, QString &) {
        dele.Start(false, false);
        FbStatement st(*outro);
        st.Prepare(dele, "update estoque set quantidade = quantidade - 1 where idproduto = 1");
        st.Execute(dele);
    };
    const TResultadoVenda r = m.sat->EmiteVendaSAT(ids[0]);
    sat.OnEnviarDadosVenda = envio;
    EXPECT_TRUE(r.Emitido);
    EXPECT_FALSE(r.Gravado);
    EXPECT_TRUE(r.Pendente);
    ASSERT_FALSE(r.Mensagens.isEmpty());
    EXPECT_TRUE(r.Mensagens.last().startsWith("A venda foi autorizada pelo SAT (CF-e " + r.Chave
                                              + "), mas não pôde ser gravada agora: outro terminal"))
        << r.Mensagens.last().toStdString();
    EXPECT_FALSE(r.Mensagens.last().contains("banco de dados voltar")) << r.Mensagens.last().toStdString();
    dele.Commit();

    // The database writes again; the authorised sale is still not recorded.
    const QString chamadaAntes = chamada();
    const TResultadoVenda recusada = m.sat->EmiteVendaSAT(ids[1]);
    EXPECT_FALSE(recusada.Enviado);
    EXPECT_FALSE(recusada.Emitido);
    EXPECT_FALSE(recusada.Pendente);
    EXPECT_EQ(recusada.Mensagens,
              QStringList{QString("A venda do pedido %1 foi enviada ao SAT e ainda não foi gravada. Nenhum novo CF-e será "
                                  "emitido até que ela seja gravada: use a verificação de pendentes. O pedido %2 "
                                  "continua aberto.")
                              .arg(ids[0])
                              .arg(ids[1])});
    EXPECT_EQ(chamada(), chamadaAntes);
    EXPECT_EQ(valor(QString("select confirmada, coalesce(numerosessao, 0) from pedido where id = %1").arg(ids[1])), "N|0");

    const QList<TResultadoVenda> pend = m.sat->VerificaPendentesSAT();
    ASSERT_EQ(pend.size(), 1);
    EXPECT_TRUE(pend.front().Gravado) << pend.front().Mensagens.join(" / ").toStdString();
    EXPECT_EQ(pend.front().Chave, r.Chave);
    EXPECT_TRUE(m.sat->VerificaPendentesSAT().isEmpty());
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 1"), "98");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "1");
    EXPECT_EQ(valor(QString("select confirmada, chave_nfe from pedido where id = %1").arg(ids[0])), "S|" + r.Chave);

    const TResultadoVenda segunda = m.sat->EmiteVendaSAT(ids[1]);
    EXPECT_TRUE(segunda.Gravado) << segunda.Mensagens.join(" / ").toStdString();
    EXPECT_NE(segunda.Chave, r.Chave);
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 1"), "97");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "2");
}

} // namespace

namespace {

// Session numbers come from the database, never repeat across counters, and a database made
// before the generator existed gets it at the first sale.
TEST_F(DoisCaixasVenda, SessionNumbersComeFromTheDatabaseGenerator)
{
    exec("drop sequence sessao_sat_id");
    const int primeira = ProximaSessaoSAT();
    EXPECT_EQ(primeira, 1);
    gConexaoBD = outro.get();
    const int outroCaixa = ProximaSessaoSAT();
    gConexaoBD = conn;
    EXPECT_EQ(outroCaixa, 2);
    EXPECT_EQ(ProximaSessaoSAT(), 3);
    exec("alter sequence sessao_sat_id restart with 999999");
    EXPECT_EQ(ProximaSessaoSAT(), 1);   // six digits: after 999999 comes 1 again
}

} // namespace
