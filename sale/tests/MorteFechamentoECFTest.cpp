// The program killed at each database statement and commit of a mode-0 closing (F4, cash, the
// Bematech driver), then started again: the printer is the parent's fake, which outlives the
// killed child as a printer outlives the program. After each restart the sale is recorded once,
// or the operator was told it must be made again; the screen is free; no coupon is cancelled
// without a word.
#include "ChamadasDoBanco.h"
#include "VendaECFFixture.h"

#include "ecf/drivers/bematech/VURiECFBematech.h"
#include "platform/SerialPort.h"
#include "testing/FakeBematechFiscal.h"

#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <csignal>
#include <iostream>
#include <map>
#include <unistd.h>

using namespace vendaecf;

// Every call the closing makes to the engine passes here (the test program's own client entries):
// once armed, the call numbered g_mataEm kills the process before it reaches the server; 0 only
// counts.
namespace {
std::atomic<int> g_mataEm{-1};
std::atomic<int> g_chamadas{0};

void conta()
{
    if (g_mataEm.load() < 0)
        return;
    if (++g_chamadas == g_mataEm.load())
        ::kill(::getpid(), SIGKILL);
}

[[maybe_unused]] const bool g_observando = (chamadasbd::observa(conta), true);
} // namespace

namespace {
// The parent's folder, handed to the child with its database and printer.
const char *kPasta = "PALMETRA_MORTE_PASTA";
} // namespace

class MorteFechamentoECFTest : public VendaECFTela
{
protected:
    void SetUp() override
    {
        VendaECFTela::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegistrarDriverBematech();
        configuraImpressora(TVURiECFModelo::ecfBematech, "COM7", QString::fromLatin1(imp.serie), "1000,00");
    }
    void TearDown() override
    {
        if (HasFailure())
            conversa(imp);
        VendaECFTela::TearDown();
        PortNames::reset();
    }
    // The port on the printer's pseudo-terminal. The child has no share in the fake's modem
    // lines: it talks without handshake, as the program does to ecfemu.
    void ligaPorta(const QString &escravo, bool linhas)
    {
        PortNames::setMapping(QStringLiteral("COM7"), escravo);
        TVURiECF &ecf = m.vuri->VURiECF1;
        if (linhas)
            ecf.Device().Serial().setModemLines(imp.pty().modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        paf.gDINHEIRO = "Dinheiro";
        paf.gCARTAO = "Cartao";
        paf.gModeloECF = int(TVURiECFModelo::ecfBematech);
        paf.gPortaECF = "COM7";
        if (!linhas) {
            paf.gHandShakingECF = 0;
            paf.gHardFlowECF = false;
        }
    }
    // The modules made again on the same folder and database, as a new start of the program
    // makes them; the settings file as the last run left it.
    void reinicia()
    {
        const QByteArray ini = leArquivo(Paths::besideProgram("ArqVerifica.ini"));
        m.cria();
        gravaArquivo(Paths::besideProgram("ArqVerifica.ini"), ini);
        m.norvik->PAFECF->LeArquivoINI();
        clientes = std::make_unique<TDmClientes>(QStringLiteral("###,##0.00"));
        DmClientes = clientes.get();
        ajustaCaixa();
    }
    // One sale in a child process killed at call `mataEm` of its closing (0: not killed). Its
    // exit status, the order and, when not killed, the calls the closing made.
    struct Saida
    {
        bool morto = false;
        int codigo = 0, pedido = 0, chamadas = 0;
        QString texto;
    };
    Saida vendeNoFilho(int mataEm)
    {
        tela.reset();
        m.destroi();
        DmClientes = nullptr;
        clientes.reset();
        conn->Close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kPasta, db->dir());
        // The child dies where told: its temporary folders go where this test removes them.
        env.insert("TMPDIR", db->dir());
        env.insert("PALMETRA_MORTE_BANCO", db->database());
        env.insert("PALMETRA_MORTE_USUARIO", db->user());
        env.insert("PALMETRA_MORTE_SENHA", db->password());
        env.insert("PALMETRA_MORTE_PORTA", imp.pty().slavePath());
        env.insert("PALMETRA_MORTE_EM", QString::number(mataEm));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MorteFechamentoECFTest.TheChildSellsAndDiesWhereTold"});
        Saida s;
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
        }
        s.texto = QString::fromLocal8Bit(p.readAll());
        s.morto = p.exitStatus() == QProcess::CrashExit;
        s.codigo = p.exitCode();
        const auto m1 = QRegularExpression("pedido (\\d+)").match(s.texto);
        s.pedido = m1.hasMatch() ? m1.captured(1).toInt() : 0;
        const auto m2 = QRegularExpression("chamadas (\\d+)").match(s.texto);
        s.chamadas = m2.hasMatch() ? m2.captured(1).toInt() : 0;
        conn->Open();
        reinicia();
        ligaPorta(imp.pty().slavePath(), true);
        return s;
    }

    MemoriaFiscalFake::Dados impressora() { return imp.memoria().copia(); }

    FakeBematechFiscal imp;
};

// The child's half: the parent's database and printer, one item, F4 paid in cash; the kill armed
// for the closing alone.
TEST_F(MorteFechamentoECFTest, TheChildSellsAndDiesWhereTold)
{
    const QString pasta = qEnvironmentVariable(kPasta);
    if (pasta.isEmpty())
        GTEST_SKIP() << "run by EachKillOfTheClosingEndsRecordedOnceOrToldToBeMadeAgain";
    tela.reset();
    m.destroi();
    static FbConnection c;
    c.Database = qEnvironmentVariable("PALMETRA_MORTE_BANCO");
    c.UserName = qEnvironmentVariable("PALMETRA_MORTE_USUARIO");
    c.Password = qEnvironmentVariable("PALMETRA_MORTE_SENHA");
    c.Open();
    gConexaoBD = &c;
    Paths::setProgramDir(pasta);
    reinicia();
    ligaPorta(qEnvironmentVariable("PALMETRA_MORTE_PORTA"), false);
    abreTela();
    const int id = abreCupomComItens({"7891234567895"});
    std::cout << "pedido " << id << std::endl;
    if (id <= 0)
        _exit(4);
    g_mataEm = qEnvironmentVariableIntValue("PALMETRA_MORTE_EM");
    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "20", FicaAberto::Falha);
    const int chamadas = g_chamadas.exchange(0);
    g_mataEm = -1;
    std::cout << "chamadas " << chamadas << std::endl;
    _exit(m.norvik->PAFECF->VURiECF && !tela->pedidoAberto() ? 3 : 5);
}

TEST_F(MorteFechamentoECFTest, EachKillOfTheClosingEndsRecordedOnceOrToldToBeMadeAgain)
{
    if (!qEnvironmentVariable(kPasta).isEmpty())
        GTEST_SKIP();
    ligaPorta(imp.pty().slavePath(), true);
    // Once whole: the calls of a closing.
    const Saida inteira = vendeNoFilho(0);
    ASSERT_FALSE(inteira.morto) << inteira.texto.toStdString();
    ASSERT_EQ(inteira.codigo, 3) << inteira.texto.toStdString();
    const int total = inteira.chamadas;
    ASSERT_GT(total, 5);
    int gravadas = 1;
    // Every kill point with PALMETRA_MORTE_TODOS; otherwise a spread of them (each child costs
    // a start of the program).
    QList<int> pontos;
    const bool todos = qEnvironmentVariableIsSet("PALMETRA_MORTE_TODOS");
    for (int n = 1; n <= total; ++n)
        if (todos || n == 1 || n == total || n % 9 == 0)
            pontos << n;
    if (qEnvironmentVariableIsSet("PALMETRA_MORTE_PONTOS")) {
        pontos.clear();
        for (const QString &x : qEnvironmentVariable("PALMETRA_MORTE_PONTOS").split(','))
            pontos << x.toInt();
    }
    std::map<QString, int> desfechos;
    int silenciosas = 0;
    for (int n : pontos) {
        SCOPED_TRACE(QString("morto antes da chamada %1 de %2").arg(n).arg(total).toStdString());
        const int cancelados0 = valor("select count(*) from pedido where cancelado = 'S'").toInt();
        const Saida s = vendeNoFilho(n);
        // A run's calls vary by one or two (a read that retries): a point past them is a closing done.
        ASSERT_TRUE(s.morto || s.codigo == 3) << s.texto.toStdString();
        ASSERT_GT(s.pedido, 0) << s.texto.toStdString();
        dialogs.clear();
        paineis.clear();
        abreTela();
        const QString ditos = textos().join(" / ");
        QString desfecho;
        if (tela->pedidoAberto()) {
            // Killed before the printer left its sale: the coupon is on the screen again, and F4 closes it.
            ASSERT_EQ(m.norvik->CdsPedidos.FieldByName("ID").AsInteger(), s.pedido);
            ASSERT_EQ(impressora().estado, MemoriaFiscalFake::Estado::Venda);
            dialogs.clear();
            fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "20", FicaAberto::Falha);
            desfecho = "reaberto e fechado por F4";
        } else if (ditos.contains("a venda deve ser feita de novo")) {
            desfecho = "cancelado com aviso";
        } else if (ditos.contains("foi gravada") || ditos.contains("ficou em pagamento")) {
            desfecho = ditos.contains("ficou em pagamento") ? "concluido na abertura" : "gravado na abertura";
        } else {
            desfecho = s.morto ? "gravado antes da morte" : "fechamento inteiro";
        }
        const QString pedido = valor(QString("select coalesce(confirmada, 'N'), coalesce(cancelado, 'N') from pedido "
                                             "where id = %1").arg(s.pedido));
        const auto d = impressora();
        EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre) << ditos.toStdString();
        ASSERT_FALSE(d.emitidos.isEmpty());
        const MemoriaFiscalFake::Cupom *cupom = &d.emitidos.last();
        EXPECT_EQ(valor(QString("select coo from pedido where id = %1").arg(s.pedido)), QString::number(cupom->coo));
        if (cupom->cancelado) {
            EXPECT_EQ(pedido, "N|S") << desfecho.toStdString();
            if (!ditos.contains("a venda deve ser feita de novo"))
                ++silenciosas;
        } else {
            EXPECT_TRUE(cupom->fechado);
            EXPECT_EQ(pedido, "S|N") << desfecho.toStdString() << ": " << ditos.toStdString();
            ++gravadas;
        }
        const int cancelados = valor("select count(*) from pedido where cancelado = 'S'").toInt();
        EXPECT_EQ(cancelados - cancelados0, cupom->cancelado ? 1 : 0);
        // Recorded once: one cash movement and one item out of stock per sale recorded.
        EXPECT_EQ(valor("select count(*) from caixa_mov where historico starting with 'EMISSAO DE CUPOM'"),
                  QString::number(gravadas));
        EXPECT_EQ(valor("select quantidade from estoque where idproduto = 1"), QString::number(100 - gravadas));
        // The screen is free for the next customer.
        EXPECT_FALSE(tela->pedidoAberto()) << desfecho.toStdString();
        EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre") << desfecho.toStdString();
        ++desfechos[desfecho];
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(silenciosas, 0);
    QStringList resumo;
    for (const auto &[k, v] : desfechos)
        resumo << QString("%1: %2").arg(k).arg(v);
    std::cout << "closing calls " << total << ", kill points " << pontos.size() << " | " << resumo.join(", ").toStdString()
              << " | silent cancellations " << silenciosas << std::endl;
}
