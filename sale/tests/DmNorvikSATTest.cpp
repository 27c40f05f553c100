// The CF-e of an order through the SAT emulator: the recording of an issued sale in one
// transaction, a refusal that records nothing, the pending check after a crash, the request
// built from an order, the order receipt on a spooler queue and the set-up mappings.
#include "VendaSATFixture.h"
#include "ChamadasDoBanco.h"

#include "data/FbStatement.h"
#include "paf/FuncoesPAFECF.h"
#include "platform/CupsRawJob.h"
#include "platform/IniFile.h"
#include "testing/CupsSandbox.h"
#include "testing/TcpFake.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <iostream>
#include <unistd.h>

using namespace vendasat;

namespace {

QString hoje(int dias = 0) { return QDate::currentDate().addDays(dias).toString("dd/MM/yyyy"); }

// Every order and item row carries the stamp of what it holds.
void confereCarimbos(TDmNorvik &n, int id)
{
    n.Dados_Pedido(id, 0);
    EXPECT_EQ(n.CdsPedidos.FieldByName("MD5REGISTRO").AsString(), GeraMD5Registro(n.CdsPedidos));
    n.Dados_PedidoItens(id);
    for (n.CdsPedidoItens.First(); !n.CdsPedidoItens.Eof(); n.CdsPedidoItens.Next()) {
        SCOPED_TRACE(n.CdsPedidoItens.FieldByName("NUM_ITEM").AsInteger());
        EXPECT_EQ(n.CdsPedidoItens.FieldByName("MD5REGISTRO").AsString(), GeraMD5Registro(n.CdsPedidoItens));
    }
}

QStringList arquivosResposta(const QString &pasta)
{
    QStringList r;
    QDirIterator it(pasta, {QStringLiteral("*-venda-ret.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        r << it.next();
    return r;
}

} // namespace

// Three items, a closing discount, a "30/60" receivable and cash with change: the whole sale
// recorded once the device answers 6000.
TEST_F(VendaSATTest, SaleIsRecordedEndToEndInOneGo)
{
    // The network passwords of the configuration reach the component, never its log.
    exec("update config set sat_wifi_senha = 'W1f1#Senha', sat_pppoe_login = 'Ppp0e#Senha', "
         "sat_rede_login = 'Pr0xy#Senha'");
    m.norvik->Dados_Config(1);
    m.norvik->CarregaDadosEmpresa();
    m.sat->ConfiguraRedeSAT();
    EXPECT_EQ(m.vuri->VURiSAT1.Rede().codigo, "W1f1#Senha");
    EXPECT_EQ(m.vuri->VURiSAT1.Rede().senha, "Ppp0e#Senha");
    EXPECT_EQ(m.vuri->VURiSAT1.Rede().proxy_senha, "Pr0xy#Senha");

    const int id = m.pedido({{1, 1}, {2, 2}, {3, 4}}); // 10,00 + 11,00 + 9,00
    ASSERT_GT(id, 0);
    m.fecha(id, 2.00, {{2, 3, 20.00, 0, nullptr}, {1, 0, 13.00, 5.00, nullptr}});

    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    ASSERT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    EXPECT_EQ(r.CodigoRetorno, 6000);
    EXPECT_TRUE(r.Emitido);
    EXPECT_FALSE(r.Pendente);
    TVURiSAT &sat = m.vuri->VURiSAT1;
    const QString chave = sat.CFe().infCFe.ID;
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(r.Chave, chave);
    // The device took the order's discount on the subtotal: 30,00 - 2,00, paid 20 + 13 in cash,
    // and worked out the change of 5,00 itself.
    EXPECT_EQ(sat.CFe().Total.vCFe, Currency::fromString("28.00"));
    EXPECT_EQ(sat.CFe().Pagto.vTroco, Currency::fromString("5.00"));

    const int sessao = sat.Resposta().numeroSessao;
    EXPECT_EQ(valor(QString("select confirmada, modelo, chave_nfe, numerosessao, coalesce(codigosefaz, 0) from pedido "
                            "where id = %1").arg(id)),
              QString("S|59|%1|%2|%3").arg(chave).arg(sessao).arg(sat.Resposta().codigoSEFAZ));
    // The device's whole answer under the key, with the operator.
    EXPECT_EQ(linhas("select chave_nfe, usuario, arquivo_xml from nfe_xml"),
              QStringList{chave + "|MARIA|" + sat.Resposta().RetornoStr()});
    // Stock out, one log row per item.
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|98", "3|96"}));
    EXPECT_EQ(valor("select count(*) from movimento_est"), "3");
    // Two receivables of 10,00 adding up to the payment, at 30 and 60 days.
    EXPECT_EQ(linhas(QString("select serie, valor_conta, cast(data_venc as date), tipo, idpedido from contas "
                             "order by serie")),
              (QStringList{QString("1|10|%1|0|%2").arg(hoje(30)).arg(id), QString("2|10|%1|0|%2").arg(hoje(60)).arg(id)}));
    // One cash movement, in this register's open cash, of VALOR - TROCO, with the CF-e number.
    EXPECT_EQ(linhas("select id_caixa, historico, origem, dc, valor, idfunc, idpedido from caixa_mov"),
              QStringList{QString("7|EMISSAO DE CUPOM FISCAL No: %1|MOVIMENTO|C|8|1|%2").arg(chave.mid(31, 6)).arg(id)});
    confereCarimbos(*m.norvik, id);
    // The receipt went to the printer after the recording.
    EXPECT_TRUE(r.Mensagens.isEmpty()) << r.Mensagens.join(" / ").toStdString();
    const QByteArray extrato = leArquivo(Paths::besideProgram("extrato.txt"));
    QString agrupada;
    for (int i = 0; i < 44; i += 4)
        agrupada += chave.mid(i, 4) + (i < 40 ? " " : "");
    EXPECT_TRUE(extrato.contains(agrupada.toLatin1())) << extrato.toStdString();
    EXPECT_TRUE(extrato.contains("TOTAL R$           28,00")) << extrato.toStdString();
    EXPECT_EQ(sat.CFe().Pagto.Count(), 2);

    // The activation code never reaches the SAT log.
    const QByteArray log = leArquivo(Paths::besideProgram("sat.log"));
    EXPECT_FALSE(log.isEmpty());
    EXPECT_FALSE(log.contains("12345678"));
    for (const char *segredo : {"W1f1#Senha", "Ppp0e#Senha", "Pr0xy#Senha"})
        EXPECT_FALSE(log.contains(segredo)) << segredo;

    // F4 again on the same order: nothing is sent or recorded twice.
    const QString antes = chamada();
    const TResultadoVenda deNovo = m.sat->EmiteVendaSAT(id);
    EXPECT_TRUE(deNovo.Gravado);
    EXPECT_FALSE(deNovo.Enviado);
    EXPECT_EQ(chamada(), antes);
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "1");
    EXPECT_EQ(valor("select count(*) from contas"), "2");
    EXPECT_EQ(m.sat->RetornaUltimaVenda(), id);
}

TEST_F(VendaSATTest, RefusedSaleRecordsNothingAndTheResendRecordsItOnce)
{
    const int id = m.pedido({{1, 2}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{1, 0, 20.00, 0, nullptr}});
    configurar("codigo.EnviarDadosVenda", "6010");

    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    EXPECT_TRUE(r.Enviado);
    EXPECT_FALSE(r.Emitido);
    EXPECT_FALSE(r.Gravado);
    EXPECT_FALSE(r.Pendente);
    EXPECT_EQ(r.CodigoRetorno, 6010);
    ASSERT_FALSE(r.Mensagens.isEmpty());
    EXPECT_TRUE(r.Mensagens.front().startsWith("Messagem do retorno: ")) << r.Mensagens.front().toStdString();
    EXPECT_TRUE(r.Mensagens.front().contains("\r\nMensagem da seFaz: "));
    // Nothing recorded, and the session released: the order is not pending.
    EXPECT_EQ(valor(QString("select confirmada, coalesce(chave_nfe, ''), coalesce(numerosessao, 0) from pedido "
                            "where id = %1").arg(id)),
              "N||0");
    EXPECT_EQ(valor("select count(*) from nfe_xml"), "0");
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 1"), "100");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "0");
    EXPECT_EQ(valor("select count(*) from movimento_est"), "0");
    EXPECT_TRUE(m.sat->VerificaPendentesSAT().isEmpty());

    // Accepted on the re-send: recorded once.
    configurar("codigo.EnviarDadosVenda", nullptr);
    const TResultadoVenda ok = m.sat->EmiteVendaSAT(id);
    ASSERT_TRUE(ok.Gravado) << ok.Mensagens.join(" / ").toStdString();
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "1");
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 1"), "98");
    EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "S");
}

// A session written before a send that never reached the device: the device is asked first,
// says it does not know the session, and the sale goes out once.
TEST_F(VendaSATTest, AnEarlierSessionIsAskedForBeforeTheResend)
{
    const int id = m.pedido({{3, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{1, 0, 2.25, 0, nullptr}});
    exec(QString("update pedido set numerosessao = 4242 where id = %1").arg(id));

    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    ASSERT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    EXPECT_TRUE(r.Enviado);
    EXPECT_EQ(valor("select count(*) from nfe_xml"), "1");
    EXPECT_NE(valor(QString("select numerosessao from pedido where id = %1").arg(id)), "4242");
}

// The child half of the crash test: it sells the order named by the parent and dies right after
// the component wrote the device's answer to disk.
TEST(VendaSATFilho, DiesAfterTheAnswerIsWritten)
{
    const QString pasta = qEnvironmentVariable("PALMETRA_SALE_FILHO");
    if (pasta.isEmpty())
        GTEST_SKIP() << "run by CrashAfterTheAnswerIsRecordedOnceWithoutSending";
    const int id = qEnvironmentVariableIntValue("PALMETRA_SALE_PEDIDO");
    ResetLibraryState(true);
    Paths::setProgramDir(pasta);
    FbConnection c;
    c.Database = qEnvironmentVariable("PALMETRA_SALE_BANCO");
    c.UserName = qEnvironmentVariable("PALMETRA_SALE_USUARIO");
    c.Password = qEnvironmentVariable("PALMETRA_SALE_SENHA");
    c.Open();
    gConexaoBD = &c;
    ScriptedDialogs dialogs;
    Modulos m;
    m.cria();
    m.vuri->VURiSAT1.OnGravarLog = [](const QString &linha, bool &) {
        if (linha.contains("Gravando XML Venda recebido"))
            _exit(3);
    };
    m.sat->EmiteVendaSAT(id);
    _exit(4); // not reached: the answer was not decoded
}

TEST_F(VendaSATTest, CrashAfterTheAnswerIsRecordedOnceWithoutSending)
{
    const int id = m.pedido({{1, 1}, {2, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{3, 2, 15.50, 0, "CREDITO"}});
    m.destroi();
    conn->Close();

    QProcess filho;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PALMETRA_SALE_FILHO", db->dir());
    // The child ends by _exit: what it makes in the temporary folder goes where this test removes it.
    env.insert("TMPDIR", db->dir());
    env.insert("PALMETRA_SALE_PEDIDO", QString::number(id));
    env.insert("PALMETRA_SALE_BANCO", db->database());
    env.insert("PALMETRA_SALE_USUARIO", db->user());
    env.insert("PALMETRA_SALE_SENHA", db->password());
    filho.setProcessEnvironment(env);
    filho.setProcessChannelMode(QProcess::MergedChannels);
    filho.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=VendaSATFilho.DiesAfterTheAnswerIsWritten"});
    ASSERT_TRUE(filho.waitForFinished(120000));
    ASSERT_EQ(filho.exitCode(), 3) << filho.readAll().toStdString();

    conn->Open();
    // The session was written before the call; the sale itself was not recorded.
    EXPECT_EQ(valor(QString("select confirmada, coalesce(chave_nfe, '') from pedido where id = %1").arg(id)), "N|");
    const int sessao = valor(QString("select numerosessao from pedido where id = %1").arg(id)).toInt();
    ASSERT_GT(sessao, 0);
    const QStringList respostas = arquivosResposta(Paths::besideProgram("SAT/Envio"));
    ASSERT_EQ(respostas.size(), 1);
    EXPECT_TRUE(respostas.front().endsWith(QString("-%1-venda-ret.txt").arg(sessao, 6, 10, QChar('0'))));

    // The next start: this process's emulator never saw the sale, and is never asked to send it.
    m.cria();
    const QList<TResultadoVenda> pend = m.sat->VerificaPendentesSAT();
    ASSERT_EQ(pend.size(), 1);
    ASSERT_TRUE(pend.front().Gravado) << pend.front().Mensagens.join(" / ").toStdString();
    EXPECT_EQ(chamada(), QString());
    const QString linha = QString::fromUtf8(leArquivo(respostas.front())).trimmed();
    EXPECT_EQ(valor(QString("select confirmada, modelo, numerosessao from pedido where id = %1").arg(id)),
              QString("S|59|%1").arg(sessao));
    EXPECT_EQ(valor("select arquivo_xml from nfe_xml"), linha);
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque where idproduto < 3 order by idproduto"),
              (QStringList{"1|99", "2|99"}));
    confereCarimbos(*m.norvik, id);

    // Checked again (the next opening of the screen): nothing left, nothing twice.
    EXPECT_TRUE(m.sat->VerificaPendentesSAT().isEmpty());
    EXPECT_EQ(valor("select count(*) from movimento_est"), "2");
    EXPECT_EQ(chamada(), QString());
}

// The child of the kill sweep: the closing of the order named by the parent, its database calls
// counted, ended at the parent's point (exit 3) or run whole (exit 4, its calls written for the
// parent, one a line).
TEST(VendaSATFilho, TheClosingEndedAtAPoint)
{
    const QString pasta = qEnvironmentVariable("PALMETRA_SALE_FILHO");
    if (pasta.isEmpty() || !qEnvironmentVariableIsSet("PALMETRA_SALE_PONTO"))
        GTEST_SKIP() << "run by AKillAtEachStepOfTheClosingLeavesItRecordedOnceAndItsReceiptPrintedOrTold";
    const int id = qEnvironmentVariableIntValue("PALMETRA_SALE_PEDIDO");
    ResetLibraryState(true);
    Paths::setProgramDir(pasta);
    FbConnection c;
    c.Database = qEnvironmentVariable("PALMETRA_SALE_BANCO");
    c.UserName = qEnvironmentVariable("PALMETRA_SALE_USUARIO");
    c.Password = qEnvironmentVariable("PALMETRA_SALE_SENHA");
    c.Open();
    gConexaoBD = &c;
    ScriptedDialogs dialogs;
    dialogs.allowLeftovers();
    Modulos m;
    m.cria();
    chamadasbd::arma(qEnvironmentVariableIntValue("PALMETRA_SALE_PONTO"));
    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    const QStringList feitas = chamadasbd::chamadas();
    chamadasbd::arma(0);
    gravaArquivo(pasta + "/chamadas.txt", feitas.join('\n').toUtf8());
    fprintf(stderr, "%s\n", qPrintable(r.Mensagens.join(" / ")));
    _exit(r.Gravado ? 4 : 5);
}

// Every call of the closing that may change the database (statements and commits), killed just
// before it and just after it: after the restart the sale is recorded once, or not at all when
// the device never issued it, and its receipt is on paper or the restart printed it and said
// which it was; a receipt printed a second time says so on it. Here the points around the owed
// receipt (the recording's commit, the print's mark, its clear); PALMETRA_VARREDURA=1 runs
// every point and writes the table.
TEST_F(VendaSATTest, AKillAtEachStepOfTheClosingLeavesItRecordedOnceAndItsReceiptPrintedOrTold)
{
    if (db->overServer())
        GTEST_SKIP() << "the sweep puts the embedded database back between points";
    const int id = m.pedido({{1, 1}, {2, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{3, 2, 15.50, 0, "CREDITO"}});
    m.destroi();
    conn->Close();
    const QString banco = db->database(), copia = db->dir() + "/antes-da-varredura.fdb";
    ASSERT_TRUE(QFile::copy(banco, copia));
    const QString porta = Paths::besideProgram("extrato.txt");
    // Each receipt's title line, and the line of one printed again.
    const auto impressos = [&] { return int(leArquivo(porta).count("Extrato No.")); };
    const auto reimpressos = [&] { return int(leArquivo(porta).count("REIMPRESS")); };

    const auto filho = [&](int ponto) {
        QFile::remove(banco);
        EXPECT_TRUE(QFile::copy(copia, banco));
        QFile::remove(porta);
        QDir(Paths::besideProgram("SAT")).removeRecursively();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PALMETRA_SALE_FILHO", db->dir());
        // The child dies at the point: its temporary folders go where this test removes them.
        env.insert("TMPDIR", db->dir());
        env.insert("PALMETRA_SALE_PONTO", QString::number(ponto));
        env.insert("PALMETRA_SALE_PEDIDO", QString::number(id));
        env.insert("PALMETRA_SALE_BANCO", db->database());
        env.insert("PALMETRA_SALE_USUARIO", db->user());
        env.insert("PALMETRA_SALE_SENHA", db->password());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=VendaSATFilho.TheClosingEndedAtAPoint"});
        EXPECT_TRUE(p.waitForFinished(120000));
        return p.exitCode();
    };

    // The whole closing once, counted.
    ASSERT_EQ(filho(0), 4);
    ASSERT_EQ(impressos(), 1);
    const QStringList chamadas = QString::fromUtf8(leArquivo(db->dir() + "/chamadas.txt")).split('\n');
    const std::vector<int> pontos = chamadasbd::pontosDaVarredura(chamadas);
    ASSERT_FALSE(pontos.empty()) << chamadas.join(" / ").toStdString();

    int perdas = 0, duplas = 0;
    QMap<QString, int> desfechos;
    for (const int ponto : pontos) {
        const QString onde = QString("%1 %2").arg(ponto % 2 ? "antes de" : "depois de", chamadas[(ponto - 1) / 2]);
        SCOPED_TRACE(QString("ponto %1: %2").arg(ponto).arg(onde).toStdString());
        const int saida = filho(ponto);
        EXPECT_TRUE(saida == 3 || saida == 4) << saida;
        const int noFilho = impressos();
        // The device's answer on disk: the CF-e exists.
        const bool emitido = !arquivosResposta(Paths::besideProgram("SAT/Envio")).isEmpty();

        // The restart: the start's checks of mode 2.
        conn->Open();
        m.cria();
        QStringList ditos;
        bool gravadaNaVolta = false;
        for (const TResultadoVenda &r : m.sat->VerificaPendentesSAT() + m.sat->ImprimeExtratosDevidos()) {
            ditos << r.Mensagens;
            gravadaNaVolta |= r.Gravado;
        }
        const QString estado = valor(QString("select confirmada from pedido where id = %1").arg(id)) + "|" +
                               valor("select count(*) from movimento_est") + "|" + valor("select count(*) from caixa_mov") +
                               "|" + valor("select count(*) from extrato_pendente");
        const QString dito = ditos.join(" / ");
        QString desfecho;
        if (!emitido) {
            EXPECT_EQ(estado, "N|0|0|0") << dito.toStdString();
            EXPECT_EQ(impressos(), 0);
            desfecho = "nada emitido, pedido aberto";
        } else {
            // Two items' stock, no cash movement (the card's money is not the drawer's), nothing owed.
            EXPECT_EQ(estado, "S|2|0|0") << dito.toStdString();
            const bool naVolta = impressos() > noFilho;
            if (impressos() == 0 || (naVolta && !gravadaNaVolta && !dito.contains("O extrato do CF-e"))) {
                ++perdas;
                desfecho = "PERDA SILENCIOSA";
            } else if (impressos() - reimpressos() > 1) {
                ++duplas;
                desfecho = "SEGUNDA VIA SEM AVISO";
            } else if (!naVolta) {
                desfecho = "gravada e impressa no fechamento";
            } else if (noFilho > 0) {
                desfecho = "gravada e impressa; de novo na volta com o aviso, dito";
            } else {
                desfecho = reimpressos() > 0 ? "gravada; extrato impresso na volta com o aviso, dito"
                           : gravadaNaVolta  ? "gravada e impressa na volta (pendente), dita"
                                             : "gravada; extrato impresso na volta, dito";
            }
        }
        ++desfechos[desfecho];
        std::cout << "ponto " << ponto << " (" << onde.toStdString() << "): " << desfecho.toStdString() << "\n";
        m.destroi();
        conn->Close();
    }
    for (auto it = desfechos.cbegin(); it != desfechos.cend(); ++it)
        std::cout << it.value() << " x " << it.key().toStdString() << "\n";
    EXPECT_EQ(perdas, 0);
    EXPECT_EQ(duplas, 0);
    conn->Open();
    m.cria();
}

// A receipt printed whose debt the database would not clear: the next check of the same run
// clears it without printing it again or saying anything; one receipt on paper.
TEST_F(VendaSATTest, AReceiptPrintedAndNotClearedIsNotPrintedAgainInTheSameRun)
{
    const int id = m.pedido({{1, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{1, 0, 10.00, 0, nullptr}});
    const QString porta = Paths::besideProgram("extrato.txt");
    QFile::remove(porta);
    chamadasbd::recusa("delete from extrato_pendente");
    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    chamadasbd::recusa(QString());
    ASSERT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    EXPECT_EQ(leArquivo(porta).count("Extrato No."), 1);
    EXPECT_EQ(valor("select count(*) from extrato_pendente where impressao is not null"), "1");

    EXPECT_TRUE(m.sat->ImprimeExtratosDevidos().isEmpty());
    EXPECT_EQ(valor("select count(*) from extrato_pendente"), "0");
    EXPECT_EQ(leArquivo(porta).count("Extrato No."), 1);
    EXPECT_EQ(leArquivo(porta).count("REIMPRESS"), 0);
}

// The request of a fixture order: a cancelled item, an item without PIS to pay, a card as
// "credito", a code derived from the product id, and the closing's discount.
TEST_F(VendaSATTest, RequestOfAnOrderMatchesItsGoldenFile)
{
    const int id = m.pedido({{1, 1}, {2, 2}, {3, 4}});
    ASSERT_GT(id, 0);
    m.cancelaItem(id, 1);
    m.fecha(id, 1.50, {{3, 2, 10.00, 0, "credito"}, {1, 0, 9.00, 0.50, nullptr}});
    ASSERT_TRUE(m.sat->GerarSAT(id));
    const QByteArray xml = m.vuri->VURiSAT1.CFe().GerarXML(true);

    EXPECT_TRUE(xml.contains("<vDescSubtot>1.50</vDescSubtot>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<det nItem=\"1\"><prod><cProd>2</cProd>"));
    EXPECT_TRUE(xml.contains("<det nItem=\"2\"><prod><cProd>3</cProd><cEAN>7896005800027</cEAN>"));
    EXPECT_FALSE(xml.contains("nItem=\"3\""));
    EXPECT_FALSE(xml.contains("0000000000002"));
    EXPECT_TRUE(xml.contains("<MP><cMP>03</cMP><vMP>10.00</vMP></MP>"));

    const QString nome = QStringLiteral(PALMETRA_TEST_DATA "/cfe_pedido.xml");
    if (qEnvironmentVariableIsSet("PALMETRA_UPDATE_GOLDEN"))
        gravaArquivo(nome, xml);
    EXPECT_EQ(xml, leArquivo(nome));
}

namespace {

// The receipt printer: a private scheduler with a raw queue to a loopback sink.
struct ImpressoraCupom
{
    TcpFake sink;
    CupsSandbox cups;
    bool ok = false;
    QString motivo;
    ImpressoraCupom()
    {
        motivo = CupsSandbox::unavailableReason();
        if (!motivo.isEmpty())
            return;
        sink.run();
        cups.addRawQueue("Pedidos", QStringLiteral("socket://127.0.0.1:%1").arg(sink.port()));
        ok = cups.start(&motivo);
        if (ok)
            CupsPrinters::setServer(cups.server());
    }
    ~ImpressoraCupom() { CupsPrinters::setServer({}); }
};

} // namespace

TEST_F(VendaSATTest, ModeThreeRecordsTheSaleAndPrintsTheOrderReceipt)
{
    ImpressoraCupom imp;
    if (!imp.ok)
        GTEST_SKIP() << imp.motivo.toStdString();
    gModoDocumento = 3;
    exec("update contato set nome = 'JOSÉ DA SILVA' where id = 1");
    const int id = m.pedido({{1, 1}, {2, 2}, {3, 4}});
    ASSERT_GT(id, 0);
    m.cancelaItem(id, 3);
    m.fecha(id, 1.00, {{1, 0, 15.00, 5.00, nullptr}, {3, 2, 10.00, 0, "DEBITO"}});
    exec(QString("update pedido set data_entrega = '2026-03-05', hora_entrega = '2026-03-05 14:07:09', "
                 "cnpjcpf = '111.444.777-35', cliente = 'JOSÉ DA SILVA' where id = %1").arg(id));
    exec(QString("update pedido_itens set unidade = case idproduto when 2 then 'KG' else 'UN' end where idpedido = %1")
             .arg(id));
    const QString numero = valor(QString("select pedido_num from pedido where id = %1").arg(id));

    // No such queue: the message, and the sale stays recorded.
    gImpressoraCupom = "Inexistente";
    TResultadoVenda r = m.sat->EmiteComprovantePedido(id);
    EXPECT_TRUE(r.Gravado);
    EXPECT_EQ(r.Mensagens, QStringList{"Impressora \"Inexistente\" não encontrada. Defina a impressora de cupom em cupom.ini, seção [IMPRESSORA], chave NOME (vazia: o arquivo Impressora/cupom.txt ao lado do programa)."});
    EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "S");
    EXPECT_EQ(linhas("select historico, valor from caixa_mov"),
              QStringList{"EMISSAO DE CUPOM FISCAL No: " + numero + "|10"});

    gImpressoraCupom = "Pedidos";
    QString erro;
    ASSERT_TRUE(m.sat->ImprimirComprovanteNFrente(id, erro)) << erro.toStdString();
    ASSERT_TRUE(imp.sink.waitClosed(15000)) << imp.cups.errorLog().toStdString();
    const QByteArray bytes = imp.sink.received();
    // The order number is the generator's and changes with the fixture: the golden file has 0000000001.
    QByteArray semNumero = bytes;
    semNumero.replace(numero.toLatin1(), "0000000001");
    const QString nome = QStringLiteral(PALMETRA_TEST_DATA "/comprovante_pedido.bin");
    if (qEnvironmentVariableIsSet("PALMETRA_UPDATE_GOLDEN"))
        gravaArquivo(nome, semNumero);
    EXPECT_EQ(semNumero, leArquivo(nome));
    // Windows-1252: accents folded in the items, kept in the company's name.
    EXPECT_TRUE(bytes.contains("FEIJAO CARIOCA"));
    EXPECT_TRUE(bytes.contains("MERCADO S\xc3" "O JO\xc3" "O LTDA"));
    EXPECT_EQ(m.sat->ComprovanteNFrente(id), bytes);
}

// Company and configuration columns as the SAT component receives them.
TEST_F(VendaSATTest, SetUpMapsTheCompanyAndConfigurationColumns)
{
    struct Caso
    {
        int crt;
        const char *rateio, *versao;
        TpcnRegTrib regime;
        TpcnindRatISSQN indRat;
        double versaoEsperada;
    };
    const Caso casos[] = {
        {0, "S", "0.07", RTSimplesNacional, irSim, 0.07},
        {1, "N", " 0,08 ", RTRegimeNormal, irNao, 0.08},
        {2, "", "0.06", RTRegimeNormal, irNao, 0.06},
        {0, "s", "0,07", RTSimplesNacional, irNao, 0.07},
    };
    TVURiSATConfig &cfg = m.vuri->VURiSAT1.Config();
    for (const Caso &c : casos) {
        SCOPED_TRACE(QString("CRT %1 RATEIO '%2' VERSAO '%3'").arg(c.crt).arg(c.rateio, c.versao).toStdString());
        exec(QString("update empresa set crt = %1, rateio_issqn = '%2', crt_issqn = 5").arg(c.crt).arg(c.rateio));
        m.norvik->sSAT_VERSAO = c.versao;
        m.sat->AjustaVURiSAT();
        EXPECT_EQ(cfg.emit_cRegTrib, c.regime);
        EXPECT_EQ(cfg.emit_indRatISSQN, c.indRat);
        EXPECT_DOUBLE_EQ(cfg.infCFe_versaoDadosEnt, c.versaoEsperada);
        EXPECT_EQ(cfg.emit_cRegTribISSQN, RTISSMEEPP);
    }
    EXPECT_EQ(cfg.ide_numeroCaixa, 1);
    EXPECT_EQ(cfg.ide_CNPJ, "16716114000172");
    EXPECT_EQ(cfg.emit_CNPJ, "11111111000191");
    EXPECT_EQ(cfg.PaginaDeCodigo, 65001);
    m.norvik->sSAT_VERSAO = "zero";
    EXPECT_THROW(m.sat->AjustaVURiSAT(), EConvertError);

    // The three folders are made even without the SAT folder beside the program.
    QDir(Paths::besideProgram("SAT")).removeRecursively();
    m.norvik->sSAT_VERSAO = "0.07";
    m.sat->AjustaVURiSAT();
    for (const char *p : {"SAT/CFeVenda", "SAT/CFeCanc", "SAT/Envio"})
        EXPECT_TRUE(QFileInfo(Paths::besideProgram(p)).isDir()) << p;

    // The wait on a library call: ArqVerifica.ini [SAT] TEMPO_LIMITE in seconds, within 5 to 600.
    const struct
    {
        const char *valor;
        int ms;
    } limites[] = {{nullptr, 60000}, {"7", 7000}, {"0", 5000}, {"100000", 600000}};
    for (const auto &l : limites) {
        SCOPED_TRACE(l.valor ? l.valor : "sem chave");
        IniFile ini(TFuncoesPAF::ArquivoINI());
        if (l.valor)
            ini.WriteString("SAT", "TEMPO_LIMITE", l.valor);
        else
            ini.DeleteKey("SAT", "TEMPO_LIMITE");
        m.sat->AjustaVURiSAT();
        EXPECT_EQ(m.vuri->VURiSAT1.TempoLimite, l.ms);
    }
}

TEST_F(VendaSATTest, LastSaleIsThisRegistersAndCompanysKeyedCFe)
{
    const char *pedidos[] = {
        "(50, '001', 1, '59', 'S', '35260311111111000191590000040190000011234561')",
        "(51, '001', 1, '59', 'N', null)",                                          // not issued
        "(52, '002', 1, '59', 'S', '35260311111111000191590000040190000021234562')", // another register
        "(53, '001', 2, '59', 'S', '35260311111111000191590000040190000031234563')", // another company
        "(54, '001', 1, 'XX', 'S', null)",                                          // an order receipt
    };
    for (const char *p : pedidos)
        exec(QString("insert into pedido (id, caixa, idempresa, modelo, confirmada, chave_nfe, idcliente, id_vendedor, "
                     "id_classificacao) values %1").arg(QString(p).replace(")", ", 1, 1, 20)")));
    EXPECT_EQ(m.sat->RetornaUltimaVenda(), 50);
    exec("delete from pedido where id = 50");
    EXPECT_EQ(m.sat->RetornaUltimaVenda(), 0);
}

TEST(SaleTexto, AccentsAndBarCodes)
{
    EXPECT_EQ(TrocaCaracteresEspeciais("AÇÚCAR ÁÀÃÂÄ éè íì óòöõô úùü ç ÉÈÍÌÓÒÖÕÔÚÙÜÑ"),
              "ACUCAR AAAAA ee ii ooooo uuu c EEIIOOOOOUUUÑ");
    struct Caso
    {
        const char *codigo;
        bool valido;
    };
    const Caso casos[] = {
        {"7891234567895", true}, {"7891234567894", false}, {"96385074", true},     {"96385075", false},
        {"036000291452", true},  {"17891234567892", true}, {"0000000000002", false}, {"0000000000000", false},
        {"2", false},            {"789123456789X", false}, {"", false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(GTINValido(c.codigo), c.valido);
    }
}

// A recording that fails after the device authorised the sale writes nothing at all; the order
// keeps its session and the pending check records it once the cause is gone.
// An item row changed by another road after it was saved (its stamp no longer matches) is stamped
// anew by the recording, keeping what it holds; the other items keep theirs.
TEST_F(VendaSATTest, AnItemChangedOutsideItsDatasetIsStampedAnewByTheRecording)
{
    const int id = m.pedido({{1, 1}, {2, 2}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{1, 0, 21.00, 0, nullptr}});
    const QString outro = valor(QString("select md5registro from pedido_itens where idpedido = %1 and num_item = 2").arg(id));
    exec(QString("update pedido_itens set descricao = 'TROCADO' where idpedido = %1 and num_item = 1").arg(id));

    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    ASSERT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    EXPECT_EQ(valor(QString("select descricao from pedido_itens where idpedido = %1 and num_item = 1").arg(id)), "TROCADO");
    EXPECT_EQ(valor(QString("select md5registro from pedido_itens where idpedido = %1 and num_item = 2").arg(id)), outro);
    confereCarimbos(*m.norvik, id);
}

TEST_F(VendaSATTest, FailedRecordingLeavesNothingAndThePendingCheckFinishesIt)
{
    const int id = m.pedido({{1, 1}, {3, 2}}); // 10,00 + 4,50
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{1, 0, 4.50, 0, nullptr}, {2, 3, 10.00, 0, nullptr}});
    exec("update forma_pagto set forma_pagto = '30/x' where id = 2");

    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    EXPECT_TRUE(r.Emitido);
    EXPECT_FALSE(r.Gravado);
    EXPECT_TRUE(r.Pendente);
    ASSERT_FALSE(r.Mensagens.isEmpty());
    EXPECT_TRUE(r.Mensagens.last().contains(r.Chave)) << r.Mensagens.last().toStdString();
    // Nothing of the sale: not the key, the answer, the stock, the cash or any receivable.
    EXPECT_EQ(valor(QString("select confirmada, coalesce(chave_nfe, '') from pedido where id = %1").arg(id)), "N|");
    EXPECT_GT(valor(QString("select numerosessao from pedido where id = %1").arg(id)).toInt(), 0);
    EXPECT_EQ(valor("select count(*) from nfe_xml"), "0");
    EXPECT_EQ(linhas("select quantidade from estoque where idproduto in (1, 3) order by idproduto"),
              (QStringList{"100", "100"}));
    EXPECT_EQ(valor("select count(*) from movimento_est"), "0");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "0");
    EXPECT_EQ(valor("select count(*) from contas"), "0");

    exec("update forma_pagto set forma_pagto = '30/60' where id = 2");
    const QString antes = chamada();
    const QList<TResultadoVenda> pend = m.sat->VerificaPendentesSAT();
    ASSERT_EQ(pend.size(), 1);
    ASSERT_TRUE(pend.front().Gravado) << pend.front().Mensagens.join(" / ").toStdString();
    EXPECT_EQ(pend.front().IDPedido, id);
    EXPECT_EQ(pend.front().Chave, r.Chave);
    EXPECT_EQ(chamada(), antes); // recorded from the answer on disk, nothing asked or sent
    EXPECT_EQ(valor(QString("select confirmada, chave_nfe from pedido where id = %1").arg(id)), "S|" + r.Chave);
    EXPECT_EQ(linhas("select valor from caixa_mov"), QStringList{"4,5"});
    EXPECT_EQ(linhas("select valor_conta from contas order by serie"), (QStringList{"5", "5"}));
    confereCarimbos(*m.norvik, id);
}

TEST_F(VendaSATTest, ManagementTextOfAnOrderLeavesCancelledItemsOut)
{
    gModoDocumento = 1;
    const int id = m.pedido({{1, 1}, {2, 2}});
    ASSERT_GT(id, 0);
    m.cancelaItem(id, 1);
    m.fecha(id, 0, {{1, 0, 20.00, 9.00, nullptr}});
    m.norvik->sAmbiente = 2;
    const QStringList l = m.sat->LinhasGerencialNFCe(id);
    const QString regra(48, QChar('-'));
    ASSERT_GE(l.size(), 30);
    EXPECT_EQ(l.mid(0, 5), (QStringList{"MERCADO SÃO JOÃO LTDA", "CNPJ: 11111111000191 - IE: 111111111111",
                                        "RUA DAS FLORES, 100 - CENTRO", "SÃO PAULO - SP", regra}));
    const int i = int(l.indexOf("   Quant.    Und.        Vl.Unit        Vl.Total"));
    ASSERT_GT(i, 0);
    EXPECT_EQ(l.mid(i + 1, 5), (QStringList{regra, "0000000000002 - FEIJÃO CARIOCA", "      2,000   " + QString() +
                                                                                         "   " + "    5,50" + "   " + "   11,00",
                                            regra, "QTD. Total de itens: 1"}));
    EXPECT_TRUE(l.contains("Valor do troco..:       9,00"));
    const int h = int(l.indexOf("Emitida em ambiente de homologação."));
    ASSERT_GT(h, 0);
    EXPECT_EQ(l.at(h + 1), "Sem valor fiscal.");
    EXPECT_TRUE(l.at(h + 3).startsWith("Número: "));
    EXPECT_TRUE(l.contains(QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO"))) << l.join("\n").toStdString();
    EXPECT_EQ(l.indexOf(m.sat->EnderecoConsultaNacional) - l.indexOf("Consulte pela chave de acesso em:"), 1);
}

// The device took longer than the counter waits: the sale stays pending. With its answer file
// gone, a new F4 asks the device for the session and records the CF-e it issued, sending nothing.
TEST_F(VendaSATTest, SlowDeviceSaleIsAskedForAndRecordedWithoutASecondSale)
{
    const int id = m.pedido({{1, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{1, 0, 10.00, 0, nullptr}});
    configurar("atraso.EnviarDadosVenda", "1500");
    m.vuri->VURiSAT1.TempoLimite = 200;

    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    EXPECT_FALSE(r.Gravado);
    EXPECT_TRUE(r.Pendente);
    EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "N");
    m.vuri->VURiSAT1.TempoLimite = 60000;
    configurar("atraso.EnviarDadosVenda", nullptr);
    // The late answer reaches the disk; take it away, as a lost folder would.
    QStringList respostas;
    for (int i = 0; i < 100 && respostas.isEmpty(); ++i) {
        QThread::msleep(50);
        respostas = arquivosResposta(Paths::besideProgram("SAT/Envio"));
    }
    ASSERT_EQ(respostas.size(), 1);
    QThread::msleep(200);
    for (const QString &a : respostas)
        QFile::remove(a);

    const TResultadoVenda de2 = m.sat->EmiteVendaSAT(id);
    ASSERT_TRUE(de2.Gravado) << de2.Mensagens.join(" / ").toStdString();
    EXPECT_FALSE(de2.Enviado);
    EXPECT_TRUE(chamada().startsWith("ConsultarNumeroSessao|")) << chamada().toStdString();
    EXPECT_EQ(de2.Chave.mid(31, 6), "000001"); // the one CF-e the device issued
    EXPECT_EQ(valor(QString("select confirmada, chave_nfe from pedido where id = %1").arg(id)), "S|" + de2.Chave);
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "1");
}

// The normal regime: the item's ICMS code, and the PIS/COFINS rates kept as percentages go to
// the CF-e as the layout's fractions.
TEST_F(VendaSATTest, NormalRegimeRequestTakesTheItemCodesAndRates)
{
    exec("update empresa set crt = 2");
    m.sat->AjustaVURiSAT();
    const int id = m.pedido({{1, 1}, {2, 1}, {3, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{1, 0, 17.75, 0, nullptr}});
    ASSERT_TRUE(m.sat->GerarSAT(id));
    const QByteArray xml = m.vuri->VURiSAT1.CFe().GerarXML(true);
    EXPECT_TRUE(xml.contains("<ICMS><ICMS00><Orig>0</Orig><CST>00</CST><pICMS>18.00</pICMS></ICMS00></ICMS>"))
        << xml.constData();
    EXPECT_TRUE(xml.contains("<ICMS40><Orig>0</Orig><CST>60</CST></ICMS40>"));
    EXPECT_TRUE(xml.contains("<ICMS40><Orig>0</Orig><CST>41</CST></ICMS40>"));
    EXPECT_TRUE(xml.contains("<PISAliq><CST>01</CST><vBC>10.00</vBC><pPIS>0.0165</pPIS></PISAliq>"));
    EXPECT_TRUE(xml.contains("<COFINSAliq><CST>01</CST><vBC>10.00</vBC><pCOFINS>0.0760</pCOFINS></COFINSAliq>"));
    EXPECT_TRUE(xml.contains("<PIS><PISSN><CST>49</CST></PISSN></PIS>"));
    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    EXPECT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    // The device rounds each item's tax, the order cut it: 0,76 + 0,418 is 1,18 on the CF-e,
    // 1,17 in the order. The order keeps the document's, which the fiscal files declare.
    const TTotal &t = m.vuri->VURiSAT1.CFe().Total;
    EXPECT_EQ(t.ICMSTot.vCOFINS, Currency::fromString("1.18"));
    EXPECT_EQ(valor(QString("select valor_pis, valor_cofins from pedido where id = %1").arg(id)),
              QString("%1|1,18").arg(t.ICMSTot.vPIS.toString()));
}

// A Simples Nacional company's product with its own CSOSN and no CST: the CF-e takes the CSOSN.
TEST_F(VendaSATTest, SimplesRegimeItemWithItsOwnCsosnAndNoCst)
{
    exec("update empresa set crt = 0");
    exec("update produtos set cst_interno = null, csosn_interno = '500' where id = 1");
    m.sat->AjustaVURiSAT();
    const int id = m.pedido({{1, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{1, 0, 10.00, 0, nullptr}});
    ASSERT_TRUE(m.sat->GerarSAT(id));
    const QByteArray xml = m.vuri->VURiSAT1.CFe().GerarXML(true);
    EXPECT_TRUE(xml.contains("<ICMS><ICMSSN102><Orig>0</Orig><CSOSN>500</CSOSN></ICMSSN102></ICMS>")) << xml.constData();
}

// An authorised answer whose CF-e came cut in half cannot be recorded from the file: the check
// asks the device for the session, which gives the whole document.
TEST_F(VendaSATTest, DamagedAnswerIsAskedForAgain)
{
    const int id = m.pedido({{2, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{1, 0, 5.50, 0, nullptr}});
    configurar("defeito.EnviarDadosVenda", "cortado");
    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    EXPECT_FALSE(r.Gravado);
    EXPECT_TRUE(r.Pendente) << r.Mensagens.join(" / ").toStdString();
    EXPECT_EQ(arquivosResposta(Paths::besideProgram("SAT/Envio")).size(), 1);

    const QList<TResultadoVenda> pend = m.sat->VerificaPendentesSAT();
    ASSERT_EQ(pend.size(), 1);
    ASSERT_TRUE(pend.front().Gravado) << pend.front().Mensagens.join(" / ").toStdString();
    EXPECT_TRUE(chamada().startsWith("ConsultarNumeroSessao|"));
    EXPECT_EQ(valor(QString("select confirmada, chave_nfe from pedido where id = %1").arg(id)),
              "S|" + pend.front().Chave);
    EXPECT_EQ(pend.front().Chave.mid(31, 6), "000001");
}

// The device authorised the sale and its answer could not be kept on the counter's disk (the
// answer's folder cannot be made): the database keeps it, the sale is recorded at once from
// that answer, and the pending check has nothing left to do.
TEST_F(VendaSATTest, AuthorisedAnswerTheCounterCouldNotKeepOnDiskIsRecordedInTheDatabase)
{
    const int id = m.pedido({{2, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{1, 0, 5.50, 0, nullptr}});
    TVURiSAT &sat = m.vuri->VURiSAT1;
    const QString pasta = sat.ConfigArquivos().PastaEnvio();
    QFile bloqueio(Paths::besideProgram("bloqueio"));
    ASSERT_TRUE(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    sat.OnEnviarDadosVenda = [&](const QString &, QString &) {
        sat.ConfigArquivos().setPastaEnvio(bloqueio.fileName() + "/Envio");
    };
    const TResultadoVenda r = m.sat->EmiteVendaSAT(id);
    sat.OnEnviarDadosVenda = nullptr;
    sat.ConfigArquivos().setPastaEnvio(pasta);
    EXPECT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    EXPECT_FALSE(r.Pendente);
    ASSERT_EQ(r.Chave.size(), 44);
    ASSERT_FALSE(r.Mensagens.isEmpty());
    EXPECT_EQ(r.Mensagens.front(), "A resposta do SAT não pôde ser guardada no disco deste caixa (disco cheio ou com "
                                   "defeito); ela ficou guardada no banco de dados com a venda.");
    EXPECT_TRUE(arquivosResposta(pasta).isEmpty());
    EXPECT_EQ(valor(QString("select confirmada, chave_nfe from pedido where id = %1").arg(id)), "S|" + r.Chave);
    EXPECT_EQ(valor(QString("select count(*) from nfe_xml where chave_nfe = '%1'").arg(r.Chave)), "1");
    EXPECT_EQ(linhas("select valor from caixa_mov"), QStringList{"5,5"});
    EXPECT_TRUE(m.sat->VerificaPendentesSAT().isEmpty());
}

// A session number used again, then a crash: the order was left "sent" under the number of an
// earlier sale the device keeps (a database re-created beside the device), or of another
// command. The pending check does not take that sale's CF-e for this order, nor leaves it
// pending for good: the device holds no sale of the order there, so the order is released with
// the operator told, and it then closes with a CF-e of its own.
TEST_F(VendaSATTest, ARepeatedSessionNumberReleasesThePendingOrderWithTheOperatorTold)
{
    const int a = m.pedido({{1, 1}});
    ASSERT_GT(a, 0);
    m.fecha(a, 0, {{1, 0, 10, 0, nullptr}});
    const TResultadoVenda ra = m.sat->EmiteVendaSAT(a);
    ASSERT_TRUE(ra.Gravado) << ra.Mensagens.join(" / ").toStdString();
    const int sessaoA = valor(QString("select numerosessao from pedido where id = %1").arg(a)).toInt();
    ASSERT_GT(sessaoA, 0);
    // A status query answered under another number the device now keeps as well.
    m.vuri->VURiSAT1.ConsultarSAT();
    const int sessaoConsulta = m.vuri->VURiSAT1.Resposta().numeroSessao;

    const struct
    {
        const char *caso;
        int sessao;
        QString motivo;
    } casos[] = {
        {"another sale's", sessaoA,
         QString("O SAT não tem venda do pedido %2 na sessão %1 (o CF-e %3 dessa sessão é o do pedido %4). O pedido "
                 "não foi emitido e foi liberado: feche-o de novo (F4) ou cancele-o (F5).")},
        {"another command's", sessaoConsulta,
         QString("O SAT não tem venda do pedido %2 na sessão %1: ele guarda nela a resposta de outro comando (8000 SAT "
                 "em operação). O pedido não foi emitido e foi liberado: feche-o de novo (F4) ou cancele-o (F5).")},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        const int b = m.pedido({{2, 2}});   // 11,00
        ASSERT_GT(b, 0);
        m.fecha(b, 0, {{1, 0, 11, 0, nullptr}});
        exec(QString("update pedido set numerosessao = %1 where id = %2").arg(c.sessao).arg(b));

        const QList<TResultadoVenda> pend = m.sat->VerificaPendentesSAT();
        ASSERT_EQ(pend.size(), 1);
        EXPECT_FALSE(pend[0].Gravado);
        EXPECT_FALSE(pend[0].Pendente);
        EXPECT_EQ(pend[0].Mensagens,
                  QStringList{QString(c.motivo).arg(c.sessao).arg(b).arg(ra.Chave.mid(31, 6)).arg(a)});
        EXPECT_EQ(valor(QString("select confirmada, coalesce(numerosessao, 0), coalesce(chave_nfe, '') from pedido "
                                "where id = %1").arg(b)),
                  "N|0|");
        EXPECT_EQ(valor(QString("select confirmada, chave_nfe from pedido where id = %1").arg(a)), "S|" + ra.Chave);
        EXPECT_TRUE(m.sat->VerificaPendentesSAT().isEmpty());

        const TResultadoVenda rb = m.sat->EmiteVendaSAT(b);
        ASSERT_TRUE(rb.Gravado) << rb.Mensagens.join(" / ").toStdString();
        EXPECT_NE(rb.Chave, ra.Chave);
    }
}
