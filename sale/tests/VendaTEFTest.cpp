// A card sale bound to TEF closed by keys in mode 2, end to end: the fake TEF manager's approval,
// the CF-e on the SAT emulator, the receipt on the receipt printer, then the outcome message.
#include "CaixaSimples.h"
#include "InicioComTEF.h"
#include "RelogioTEFTeste.h"
#include "TelaVendaTeclado.h"
#include "VendaSATFixture.h"

#include "data/DmClientes.h"
#include "paf/TefCliente.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmMensageemProd.h"
#include "sale/PagamentosCartao.h"
#include "sale/RelogioFila.h"
#include "testing/CupsSandbox.h"
#include "testing/TcpFake.h"
#include "testing/TefGerenciadorFalso.h"
#include "platform/CupsRawJob.h"
#include "platform/Exception.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>
#include <stdexcept>

using namespace vendasat;
using namespace telavenda;

namespace {


// The receipt printer: what it got, and what stood in the database and at the manager when it
// began to print.
struct ImpressoraFalsa : TefSaidaCupom
{
    QStringList &saida;
    std::function<void()> aoAbrir;
    ImpressoraFalsa(QStringList &s, std::function<void()> a) : saida(s), aoAbrir(std::move(a)) {}
    void OpenDoc(const QString &) override
    {
        if (aoAbrir)
            aoAbrir();
        saida << QStringLiteral("<ABRE>");
    }
    void SendData(const QString &t) override { saida << t; }
    void CloseDoc() override { saida << QStringLiteral("<FECHA>"); }
};


QString campo(const TefGerenciadorFalso::Recebida &r, const QString &chave) { return campoTEF(r, chave); }

} // namespace

class VendaTEFTest : public VendaSATTest
{
protected:
    void SetUp() override
    {
        VendaSATTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        exec("update produtos set tributacao = 1 where aliquota_icms = 0");
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        telavenda::preparaCaixaSimples(paf, clientes, paineis);
        dialogs.allowLeftovers();

        raiz = tmp.path() + "/tef/";
        gp = std::make_unique<TefGerenciadorFalso>(raiz);
        relogioTEF.gp = gp.get();
        paf.RelogioTEF = &relogioTEF;
        paf.gPathTEF = QStringLiteral("C:") + QString(raiz).replace(QLatin1Char('/'), QLatin1Char('\\'));
        paf.ArqTemp = Paths::besideProgram("INTPOS.001");   // where the program keeps it
        paf.sTipoTef = 0;
        paf.gCartoes = 1;
        paf.CarregarDadosPathTEF();
        paf.ImpressoraCupomTEF = [this] {
            return std::make_unique<ImpressoraFalsa>(cupom, [this] {
                if (idPedido > 0)
                    aoImprimir << valor(QString("select confirmada from pedido where id = %1").arg(idPedido))
                               << QString::number(gp->recebidas({QStringLiteral("CNF"), QStringLiteral("NCN")}).size());
            });
        };
    }
    void TearDown() override
    {
        tela.reset();
        if (m.norvik) {
            m.norvik->PAFECF->RelogioTEF = nullptr;
            m.norvik->PAFECF->ImpressoraCupomTEF = nullptr;
            m.norvik->PAFECF->gCartoes = 0;
        }
        telavenda::liberaCaixaSimples(clientes);
        VendaSATTest::TearDown();
    }

    TFrmEmiCupom &abreTela()
    {
        tela = std::make_unique<TFrmEmiCupom>();
        InstalaSATNaTelaVenda(*tela);
        tela->setRelogio(&relogio);
        tela->show();
        reativa();
        tela->EdtProduto->setFocus();
        return *tela;
    }
    void reativa() { reativaJanela(tela.get()); }
    void digita(const QString &codigo) { digitaCodigo(*tela, relogio, codigo); }
    // 10,00 + 5,50 + 2,25 = 17,75.
    int tresItens()
    {
        quandoModal([](QWidget *w) {
            EXPECT_EQ(w->objectName(), "FrmIdenticaCliente");
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2);
        });
        for (const char *c : {"7891234567895", "0000000000002", "7896005800027"})
            digita(QString::fromLatin1(c));
        EXPECT_TRUE(tela->pedidoAberto());
        idPedido = tela->pedidoAberto() ? m.norvik->CdsPedidos.FieldByName("ID").AsInteger() : 0;
        return idPedido;
    }
    // F4 and the whole 17,75 on the card (F3), bound to TEF on the operator's Yes.
    void fechaNoCartaoTEF(Qt::Key tecla = Qt::Key_F4)
    {
        dialogs.answerYes();   // "Deseja emitir documento vinculado para o pagamento?"
        fechaPagando(*tela, "CARTAO", Qt::Key_F3, "17,75", FicaAberto::Falha, tecla);
    }
    QList<TefGerenciadorFalso::Recebida> desfechos()
    {
        return gp->recebidas({QStringLiteral("CNF"), QStringLiteral("NCN"), QStringLiteral("CNC")});
    }

    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TFrmEmiCupom> tela;
    RelogioPasso relogio;
    QStringList paineis;
    QTemporaryDir tmp;
    QString raiz;
    std::unique_ptr<TefGerenciadorFalso> gp;
    RelogioTEFTeste relogioTEF;
    QStringList cupom, aoImprimir;
    int idPedido = 0;
};

TEST_F(VendaTEFTest, ApprovedCardSaleGetsItsCFeThenItsReceiptThenCNF)
{
    abreTela();
    ASSERT_TRUE(gTEFVenda.ExecutaVendaTEF);
    const int id = tresItens();
    ASSERT_GT(id, 0);
    gp->roteiro({QStringLiteral("aprova nsu=555 rede=VISA")});
    fechaNoCartaoTEF();

    // The card request: 17,75 in cents.
    const auto crt = gp->recebidas({QStringLiteral("CRT")});
    ASSERT_EQ(crt.size(), 1);
    EXPECT_EQ(campo(crt[0], "003-000"), "1775");
    // The CF-e went out and the sale is recorded, with the card's data on its payment row.
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(valor(QString("select confirmada, modelo, chave_nfe from pedido where id = %1").arg(id)),
              "S|59|" + chave);
    // Its CNF taken, the card's row says it is confirmed: the next start does not undo it.
    EXPECT_EQ(linhas(QString("select vincular, nome_rede, nsu_doc, confirmado from pedido_formapag where idpedido = %1")
                         .arg(id)),
              QStringList{"S|VISA|555|S"});
    // The receipt printed after the recording and before any outcome message, with the answer's
    // receipt lines.
    EXPECT_EQ(aoImprimir.mid(0, 2), (QStringList{"S", "0"}));
    ASSERT_FALSE(cupom.isEmpty());
    EXPECT_EQ(cupom.front(), "<ABRE>");
    EXPECT_TRUE(cupom.join("\n").contains("COMPROVANTE CARTÃO LINHA 01")) << cupom.join("\n").toStdString();
    // Then CNF, from the saved answer: 002, 010, 012, 027 and 999, nothing else.
    const auto fim = desfechos();
    ASSERT_EQ(fim.size(), 1);
    EXPECT_EQ(fim[0].operacao, "CNF");
    QStringList copiadas{"010-000 = VISA", "012-000 = 555", "027-000 = FIN555", "999-999 = 0"};
    if (!campo(crt[0], "002-000").isEmpty())   // the manager gives back the document number it got
        copiadas.prepend("002-000 = " + campo(crt[0], "002-000"));
    ASSERT_GE(fim[0].linhas.size(), 2) << fim[0].bytes.constData();
    EXPECT_EQ(fim[0].linhas[0], "000-000 = CNF");
    EXPECT_TRUE(fim[0].linhas[1].startsWith("001-000 = "));
    EXPECT_EQ(fim[0].linhas.mid(2), copiadas) << fim[0].bytes.constData();
    EXPECT_TRUE(fim[0].bytes.contains("\r\n"));
    EXPECT_TRUE(paineis.isEmpty()) << paineis.join(" / ").toStdString();
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
}

// The sale is recorded and its TEF receipt cannot print (the operator answers No): no card is
// charged without its slip, so with TEF kinds 0 and 2 the card is undone (NCN), the CF-e
// cancelled on the device and the operator told to make the sale again; kind 1 confirms the
// card and asks for the reprint.
TEST_F(VendaTEFTest, AReceiptThatCannotPrintUndoesTheCardAndCancelsTheCFe)
{
    struct SemPapel : TefSaidaCupom
    {
        void OpenDoc(const QString &) override { throw Exception(QStringLiteral("Impressora sem papel")); }
        void SendData(const QString &) override {}
        void CloseDoc() override {}
    };
    for (const int tipoTef : {0, 1}) {
        SCOPED_TRACE(tipoTef);
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        paf.sTipoTef = tipoTef;
        gp = std::make_unique<TefGerenciadorFalso>(raiz);
        relogioTEF.gp = gp.get();
        abreTela();
        const int id = tresItens();
        ASSERT_GT(id, 0);
        gp->roteiro({QStringLiteral("aprova nsu=888 rede=VISA")});
        paf.ImpressoraCupomTEF = [] { return std::make_unique<SemPapel>(); };
        dialogs.clear();
        dialogs.answerYes();   // "Deseja emitir documento vinculado para o pagamento?"
        dialogs.answerNo();    // "Impressora não responde. Tentar novamente?"
        fechaPagando(*tela, "CARTAO", Qt::Key_F3, "17,75", FicaAberto::Tolera);
        const std::vector<QString> t = dialogs.texts();
        const QStringList textos(t.begin(), t.end());
        const auto fim = desfechos();
        ASSERT_EQ(fim.size(), 1);
        if (tipoTef == 0) {
            EXPECT_EQ(fim[0].operacao, "NCN");
            EXPECT_EQ(campo(fim[0], "012-000"), "888");
            const QString numero = valor(QString("select chave_nfe from pedido where id = %1").arg(id)).mid(31, 6);
            EXPECT_EQ(valor(QString("select confirmada, cancelado from pedido where id = %1").arg(id)), "S|S");
            EXPECT_TRUE(textos.contains("O comprovante TEF não foi impresso: os cartões da venda foram desfeitos e o "
                                        "CF-e " + numero + " foi cancelado. A venda deve ser feita novamente."))
                << textos.join(" / ").toStdString();
            EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
                      (QStringList{"1|100", "2|100", "3|100"}));
        } else {
            EXPECT_EQ(fim[0].operacao, "CNF");
            EXPECT_EQ(valor(QString("select confirmada, cancelado from pedido where id = %1").arg(id)), "S|N");
            EXPECT_TRUE(textos.contains("Transação TEF confirmada. Favor reimprimir a ultima transação!"))
                << textos.join(" / ").toStdString();
        }
        tela.reset();
        paf.ImpressoraCupomTEF = nullptr;
    }
}

// The SAT refuses the CF-e: nothing is recorded and the approved transaction is not confirmed.
TEST_F(VendaTEFTest, CardSaleRefusedByTheSATSendsNCN)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    gp->roteiro({QStringLiteral("aprova nsu=777 rede=VISA")});
    configurar("codigo.EnviarDadosVenda", "6010");
    fechaNoCartaoTEF();

    ASSERT_EQ(gp->recebidas({QStringLiteral("CRT")}).size(), 1);
    EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "N");
    EXPECT_EQ(paineis, QStringList{"Erro ao emitir o SAT. Use a opção de pendentes!"});
    EXPECT_TRUE(cupom.isEmpty()) << cupom.join("\n").toStdString();
    const auto fim = desfechos();
    ASSERT_EQ(fim.size(), 1);
    EXPECT_EQ(fim[0].operacao, "NCN");
    ASSERT_GE(fim[0].linhas.size(), 2) << fim[0].bytes.constData();
    EXPECT_EQ(fim[0].linhas[0], "000-000 = NCN");
    EXPECT_TRUE(fim[0].linhas[1].startsWith("001-000 = "));
    EXPECT_EQ(fim[0].linhas.mid(2),
              (QStringList{"010-000 = VISA", "012-000 = 777", "027-000 = FIN777", "999-999 = 0"}))
        << fim[0].bytes.constData();
    // Kind 0 tells the operator which transaction was undone (the cents back as 17,75).
    const QString aviso = QString::fromUtf8("Cancelada a Transação\r\rRede:   VISA\rNSU:    777\rValor:  17,75");
    const std::vector<QString> textos = dialogs.texts();
    EXPECT_NE(std::find(textos.begin(), textos.end(), aviso), textos.end())
        << QStringList(textos.begin(), textos.end()).join(" / ").toStdString();
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
}

namespace {
// The receipt printer of the order receipts: a private scheduler with a raw queue to a sink.
struct ImpressoraPedidos
{
    TcpFake sink;
    CupsSandbox cups;
    bool ok = false;
    QString motivo;
    ImpressoraPedidos()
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
    ~ImpressoraPedidos() { CupsPrinters::setServer({}); }
};
} // namespace

// F1 closes the open sale as an order receipt, once; the next sale by F4 is a CF-e again.
TEST_F(VendaTEFTest, F1IssuesOneOrderReceiptAndTheNextSaleIsACFe)
{
    ImpressoraPedidos imp;
    if (!imp.ok)
        GTEST_SKIP() << imp.motivo.toStdString();
    const QString antesImpressora = gImpressoraCupom;
    gImpressoraCupom = "Pedidos";
    abreTela();
    const int primeiro = tresItens();
    ASSERT_GT(primeiro, 0);
    const QString antesSAT = chamada();
    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "20", FicaAberto::Falha, Qt::Key_F1);
    EXPECT_EQ(gModoDocumento, 2);
    EXPECT_EQ(chamada(), antesSAT);   // nothing went to the SAT
    const QString numero = valor(QString("select pedido_num from pedido where id = %1").arg(primeiro));
    EXPECT_EQ(valor(QString("select confirmada, coalesce(modelo, ''), coalesce(chave_nfe, '') from pedido "
                            "where id = %1").arg(primeiro)),
              "S|XX|");
    ASSERT_TRUE(imp.sink.waitClosed(15000)) << imp.cups.errorLog().toStdString();
    const QByteArray recibo = imp.sink.received();
    EXPECT_TRUE(recibo.contains(("PEDIDO NUM.: " + numero).toLatin1())) << recibo.constData();
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo Pedido: " + numero);

    dialogs.clear();
    const int segundo = tresItens();
    ASSERT_GT(segundo, primeiro);
    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "20", FicaAberto::Falha);
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(valor(QString("select confirmada, modelo, chave_nfe from pedido where id = %1").arg(segundo)),
              "S|59|" + chave);
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo CF-e: " + chave.mid(31, 6));
    // Still the one receipt: the CF-e sale printed none on the order queue.
    QTest::qWait(500);
    EXPECT_EQ(imp.sink.connections(), 1);
    EXPECT_EQ(imp.sink.received(), recibo);
    EXPECT_EQ(linhas("select historico from caixa_mov order by id"),
              (QStringList{"EMISSAO DE CUPOM FISCAL No: " + numero, "EMISSAO DE CUPOM FISCAL No: " + chave.mid(31, 6)}));
    gImpressoraCupom = antesImpressora;
}

// The run is killed between the card approval and its outcome: the next start settles the
// transaction by the order's state and its slip. Killed before the CF-e, the order is
// unconfirmed: NCN. Killed after the slip printed: the sale stands, CNF.
TEST_F(VendaTEFTest, ARunKilledBetweenApprovalAndOutcomeIsSettledAtTheNextStart)
{
    // Killed before the recording; after the slip printed; after the recording and before the
    // slip (no card charged without its slip: undone, and the CF-e cancelled as the sale screen
    // opens, both told); the same with the CF-e past the device's 30 minutes at the next start
    // (undone, and the operator told the sale lost its card payment).
    enum Momento { AntesDaGravacao, DepoisDoComprovante, AntesDoComprovante };
    const struct
    {
        Momento momento;
        const char *confirmada;
        const char *desfecho;
        int minutos;   // since the CF-e, at the next start
    } casos[] = {{AntesDaGravacao, "N", "NCN", 0},
                 {DepoisDoComprovante, "S", "CNF", 0},
                 {AntesDoComprovante, "S", "NCN", 0},
                 {AntesDoComprovante, "S", "NCN", 31}};
    // The start finds this register's company by its row.
    if (valor("select count(*) from dados_pdv where caixa = '001'") == "0")
        exec("insert into dados_pdv (caixa, descricao, ativo, idempresa) values ('001', 'CAIXA 1', 'T', 1)");
    // The device keeps its numbering and its last sale while the program dies and starts again.
    const QByteArray numeracao = QDir(tmp.path()).filePath("satemu.numeracao").toLocal8Bit();
    configurar("arquivoNumeracao", numeracao.constData());
    int nsu = 800;
    for (const auto &c : casos) {
        SCOPED_TRACE(QString("%1, %2 min").arg(c.desfecho).arg(c.minutos).toStdString());
        ++nsu;
        abreTela();
        const int id = tresItens();
        ASSERT_GT(id, 0);
        gp->roteiro({QString("aprova nsu=%1 rede=VISA").arg(nsu)});
        // What was on disk when the run died.
        QMap<QString, QByteArray> noFim;
        const auto executa = gTEFVenda.ExecutaVendaTEF;
        const auto imprime = gTEFVenda.ImprimeComprovanteTEF;
        const bool depoisDaGravacao = c.momento != AntesDaGravacao;
        if (!depoisDaGravacao) {
            gTEFVenda.ExecutaVendaTEF = [&](int tipo, int n) -> bool {
                const bool ok = executa(tipo, n);
                EXPECT_TRUE(ok);
                noFim = arquivosTEF();
                throw EAbort();   // nothing more of this run happens
            };
            dialogs.answerYes();   // bound to TEF
            fechaPagando(*tela, "CARTAO", Qt::Key_F3, "17,75", FicaAberto::Tolera);
        } else {
            gTEFVenda.ImprimeComprovanteTEF = [&](const QString &, int n, double) {
                if (c.momento == DepoisDoComprovante)
                    m.norvik->PAFECF->MarcaComprovanteImpresso(n);   // the slip came out
                noFim = arquivosTEF();
                throw std::runtime_error("fim do processo");   // nothing more of this run happens
                return true;
            };
            fechaNoCartaoTEF();
        }
        ASSERT_FALSE(noFim.isEmpty());
        EXPECT_TRUE(noFim.contains("INTPOS1.001")) << QStringList(noFim.keys()).join(",").toStdString();
        EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), c.confirmada);
        EXPECT_TRUE(desfechos().isEmpty());
        const QString crt002 = campo(gp->recebidas({QStringLiteral("CRT")}).last(), "002-000");
        tela.reset();
        gTEFVenda = TTEFVenda();
        // The program's death unloads the device's library: only what the device keeps stays.
        reiniciar();
        configurar("arquivoNumeracao", numeracao.constData());
        if (c.minutos > 0) {
            // The device's memory of its last sale, as it stands that many minutes later.
            const QString ultima = QString::fromLocal8Bit(numeracao) + ".ultima";
            const QDateTime antes = QDateTime::currentDateTime().addSecs(-60 * c.minutos);
            const QString xml = QString::fromUtf8(leArquivo(ultima))
                                    .replace(QRegularExpression("<dEmi>\\d{8}</dEmi><hEmi>\\d{6}</hEmi>"),
                                             QString("<dEmi>%1</dEmi><hEmi>%2</hEmi>")
                                                 .arg(antes.toString("yyyyMMdd"), antes.toString("HHmmss")));
            ASSERT_TRUE(xml.contains(antes.toString("HHmmss")));
            gravaArquivo(ultima, xml.toUtf8());
            // and the device's answer kept with the order.
            const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
            QStringList resposta = valor(QString("select arquivo_xml from nfe_xml where chave_nfe = '%1'").arg(chave))
                                       .split('|');
            ASSERT_GT(resposta.size(), 7);
            resposta[7] = antes.toString("yyyyMMddHHmmss");
            exec(QString("update nfe_xml set arquivo_xml = '%1' where chave_nfe = '%2'")
                     .arg(resposta.join('|'), chave));
        }
        for (auto it = noFim.begin(); it != noFim.end(); ++it)
            gravaArquivo(Paths::besideProgram(it.key()), it.value());

        // The next start, with this register's settings.
        iniciaComTEF(*m.norvik->PAFECF);
        const auto fim = desfechos();
        ASSERT_EQ(fim.size(), 1);
        EXPECT_EQ(fim[0].operacao, c.desfecho);
        QStringList copiadas{"010-000 = VISA", QString("012-000 = %1").arg(nsu), QString("027-000 = FIN%1").arg(nsu),
                             "999-999 = 0"};
        if (c.desfecho == QLatin1String("CNF") && !crt002.isEmpty())
            copiadas.prepend("002-000 = " + crt002);
        ASSERT_GE(fim[0].linhas.size(), 2) << fim[0].bytes.constData();
        EXPECT_EQ(fim[0].linhas[0], QString("000-000 = ") + c.desfecho);
        EXPECT_EQ(fim[0].linhas.mid(2), copiadas) << fim[0].bytes.constData();
        // The order is as the killed run left it; only the card confirmed at the start is marked so.
        EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), c.confirmada);
        EXPECT_EQ(valor(QString("select confirmado from pedido_formapag where idpedido = %1").arg(id)),
                  c.momento == DepoisDoComprovante ? "S" : "N");
        if (c.momento == AntesDoComprovante) {
            // The sale screen opens: the CF-e whose card was undone is cancelled, and said.
            const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id)).right(44);
            const QString numero = chave.mid(31, 6);
            dialogs.clear();
            abreTela();
            const std::vector<QString> t = dialogs.texts();
            const QString ditos = QStringList(t.begin(), t.end()).join(" / ");
            const QString cancelamento =
                valor(QString("select arquivo_xml from nfe_xml where chave_nfe = 'CFeCanc%1'").arg(chave));
            if (c.minutos == 0) {
                EXPECT_EQ(valor(QString("select cancelado from pedido where id = %1").arg(id)), "S");
                EXPECT_NE(std::find(t.begin(), t.end(),
                                    "O comprovante TEF não foi impresso: os cartões da venda foram desfeitos e o CF-e "
                                        + numero + " foi cancelado. A venda deve ser feita novamente."),
                          t.end())
                    << ditos.toStdString();
                // The device's answer kept with the order; its cancellation took the next number.
                const QStringList r = cancelamento.split('|');
                ASSERT_GT(r.size(), 8) << cancelamento.toStdString();
                EXPECT_EQ(r[1], "07000");
                const QString seguinte = QString("%1").arg(numero.toInt() + 1, 6, 10, QLatin1Char('0'));
                EXPECT_EQ(r[8].mid(3 + 31, 6), seguinte);
                EXPECT_EQ(leArquivo(QString::fromLocal8Bit(numeracao)).trimmed(),
                          QByteArray::number(numero.toInt() + 2));
            } else {
                // The device no longer cancels it: the sale stands, and the operator hears which
                // sale lost its card payment, how much, and what to do.
                EXPECT_EQ(valor(QString("select cancelado from pedido where id = %1").arg(id)), "N");
                EXPECT_EQ(cancelamento, "<nenhum>");
                EXPECT_TRUE(ditos.contains("O comprovante TEF não foi impresso e os cartões da venda foram desfeitos, "
                                           "mas o CF-e " + numero + " não pôde ser cancelado: O SAT não cancelou a "
                                           "venda (7007)"))
                    << ditos.toStdString();
                EXPECT_TRUE(ditos.contains("não pode mais ser cancelado."));
                EXPECT_TRUE(ditos.contains(QString("A venda do pedido %1 (R$ 17,75) ficou sem o pagamento em cartão: "
                                                   "receba-o do cliente de outra forma.")
                                               .arg(id)))
                    << ditos.toStdString();
                EXPECT_EQ(leArquivo(QString::fromLocal8Bit(numeracao)).trimmed(),
                          QByteArray::number(numero.toInt() + 1));
            }
            tela.reset();
        } else {
            EXPECT_EQ(m.norvik->PAFECF->gPedidoSemComprovanteTEF, 0);
        }
        gp = std::make_unique<TefGerenciadorFalso>(raiz);
        relogioTEF.gp = gp.get();
        gModoDocumento = 2;
    }
}

namespace {
// F4 with two card payments bound to TEF, 10,00 and 7,75.
void fechaEmDoisCartoes(ScriptedDialogs &dialogs, TFrmEmiCupom &tela)
{
    dialogs.answerYes();   // "Deseja emitir documento vinculado para o pagamento?", first card
    dialogs.answerYes();   // and the second
    fechaPagando(tela, {{"CARTAO", Qt::Key_F3, "10"}, {"CARTAO", Qt::Key_F3, "7,75"}}, FicaAberto::Falha);
}
} // namespace

// Two cards under TEF kinds 0 and 2: the manager holds one open transaction, so the first card
// is confirmed before the second is asked for. Refused, the first is cancelled (CNC, its slip
// printed and its cancellation confirmed) and the second undone (NCN); authorised, the second is
// confirmed once its receipt prints, and the first is not confirmed twice.
TEST_F(VendaTEFTest, TwoCardsTheFirstConfirmedBeforeTheSecondAndBothUndoneWhenTheCFeIsRefused)
{
    const struct
    {
        int tipoTef;
        const char *codigoSAT;   // null: authorised
        const char *confirmada;
    } casos[] = {{0, "6010", "N"}, {2, "6010", "N"}, {0, nullptr, "S"}, {2, nullptr, "S"}};
    int nsu = 600;
    for (const auto &c : casos) {
        SCOPED_TRACE(QString("kind %1, %2").arg(c.tipoTef).arg(c.codigoSAT ? "refused" : "authorised").toStdString());
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        paf.sTipoTef = c.tipoTef;
        paf.gCartoes = 2;
        gp = std::make_unique<TefGerenciadorFalso>(raiz);
        relogioTEF.gp = gp.get();
        cupom.clear();
        aoImprimir.clear();
        abreTela();
        const int id = tresItens();
        ASSERT_GT(id, 0);
        gp->roteiro({QString("aprova nsu=%1 rede=VISA").arg(nsu + 1), QString("aprova nsu=%1 rede=MASTER").arg(nsu + 2),
                     QString("aprova nsu=%1 rede=VISA").arg(nsu + 3)});
        configurar("codigo.EnviarDadosVenda", c.codigoSAT);
        dialogs.clear();
        fechaEmDoisCartoes(dialogs, *tela);
        configurar("codigo.EnviarDadosVenda", nullptr);

        QStringList ordem;
        for (const auto &r : gp->recebidas({"CRT", "CNF", "NCN", "CNC"}))
            ordem << r.operacao + " " + campo(r, "012-000");
        const QString n1 = QString::number(nsu + 1), n2 = QString::number(nsu + 2), n3 = QString::number(nsu + 3);
        if (c.codigoSAT)
            // The open one is undone first: a cancellation is a transaction of its own.
            EXPECT_EQ(ordem, (QStringList{"CRT ", "CNF " + n1, "CRT ", "NCN " + n2, "CNC " + n1, "CNF " + n3}));
        else
            EXPECT_EQ(ordem, (QStringList{"CRT ", "CNF " + n1, "CRT ", "CNF " + n2}));
        EXPECT_TRUE(gp->desfeitas().isEmpty()) << gp->desfeitas().join(",").toStdString();
        EXPECT_TRUE(gp->aberta().isEmpty());
        EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), c.confirmada);
        if (c.codigoSAT) {
            // The cancellation's slip, and no sale receipt.
            EXPECT_TRUE(cupom.join("\n").contains("COMPROVANTE CARTÃO LINHA 01")) << cupom.join("\n").toStdString();
            EXPECT_TRUE(aoImprimir.isEmpty() || aoImprimir.value(0) == "N") << aoImprimir.join(" ").toStdString();
        } else {
            // Each receipt printed over a recorded sale; both rows confirmed, the second by its CNF
            // after the slip.
            EXPECT_EQ(aoImprimir, (QStringList{"S", "1", "S", "1"}));
            EXPECT_EQ(linhas(QString("select confirmado from pedido_formapag where idpedido = %1 order by id").arg(id)),
                      (QStringList{"S", "S"}));
        }
        EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
        tela.reset();
        nsu += 10;
    }
}

// Authorised (6000) and not recorded (the card's term is broken): no receipt, no outcome for the
// card. The next opening records the sale once, prints its receipt and the card's, and confirms
// the card; a later opening does none of it again, nor does the next start.
TEST_F(VendaTEFTest, ASaleRecordedLateGetsItsReceiptAndItsCardConfirmedThen)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    gp->roteiro({QStringLiteral("aprova nsu=432 rede=VISA")});
    exec("update forma_pagto set gerar_conta = 'S', forma_pagto = '30/x' where id = 3");
    const QString extrato = Paths::besideProgram("extrato.txt");
    QFile::remove(extrato);
    fechaNoCartaoTEF();
    const QString chave = m.vuri->VURiSAT1.CFe().infCFe.ID;
    ASSERT_EQ(chave.size(), 44);
    ASSERT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "N");
    EXPECT_TRUE(desfechos().isEmpty());
    EXPECT_TRUE(cupom.isEmpty()) << cupom.join("\n").toStdString();
    EXPECT_TRUE(leArquivo(extrato).isEmpty());
    tela.reset();

    exec("update forma_pagto set gerar_conta = 'N', forma_pagto = '0' where id = 3");
    const QString antes = chamada();
    dialogs.clear();
    abreTela();
    EXPECT_EQ(chamada(), antes);
    EXPECT_EQ(valor(QString("select confirmada, modelo, chave_nfe from pedido where id = %1").arg(id)), "S|59|" + chave);
    EXPECT_EQ(valor("select count(*) from nfe_xml"), "1");
    QByteArray semBrancos = leArquivo(extrato);
    semBrancos.replace(' ', QByteArray());
    EXPECT_TRUE(semBrancos.contains(chave.mid(3).toLatin1())) << semBrancos.constData();
    EXPECT_TRUE(cupom.join("\n").contains("COMPROVANTE CARTÃO LINHA 01")) << cupom.join("\n").toStdString();
    const auto fim = desfechos();
    ASSERT_EQ(fim.size(), 1);
    EXPECT_EQ(fim[0].operacao, "CNF");
    EXPECT_EQ(campo(fim[0], "012-000"), "432");
    EXPECT_EQ(valor(QString("select confirmado from pedido_formapag where idpedido = %1").arg(id)), "S");
    EXPECT_TRUE(arquivosTEF().isEmpty()) << QStringList(arquivosTEF().keys()).join(",").toStdString();

    // Once.
    tela.reset();
    cupom.clear();
    QFile::remove(extrato);
    abreTela();
    EXPECT_EQ(desfechos().size(), 1);
    EXPECT_TRUE(cupom.isEmpty());
    EXPECT_TRUE(leArquivo(extrato).isEmpty());
}

// A declined card does not stay as paid: "Tentar novamente?" answered No ends the closing, the
// card's row is gone, and the next F4 shows the whole total to pay; the payments grid is reached
// by F8 (the form says so) and cash finishes the sale with the right change.
TEST_F(VendaTEFTest, ADeclinedCardIsNotCountedAndCashFinishesTheSale)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    gp->roteiro({QStringLiteral("recusa msg=SALDO_INSUFICIENTE")});
    dialogs.answerYes();   // "Deseja emitir documento vinculado para o pagamento?"
    dialogs.answerNo();    // "Erro ao realizar TEF. Tentar novamente?"
    fechaPagando(*tela, "CARTAO", Qt::Key_F3, "17,75", FicaAberto::Tolera);
    const std::vector<QString> textos = dialogs.texts();
    EXPECT_NE(std::find(textos.begin(), textos.end(), "SALDO INSUFICIENTE"), textos.end())
        << QStringList(textos.begin(), textos.end()).join(" / ").toStdString();
    EXPECT_EQ(valor(QString("select count(*) from pedido_formapag where idpedido = %1").arg(id)), "0");
    EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "N");
    EXPECT_TRUE(tela->pedidoAberto());
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Ocupado!");

    dialogs.clear();
    QString pagoAntes, restanteAntes, ajuda;
    bool gradeComFoco = false;
    quandoModal([&](QWidget *f) {
        pagoAntes = filho<QLineEdit>(f, "DbValorPago")->text();
        restanteAntes = filho<QLineEdit>(f, "DbRestante")->text();
        ajuda = filho<QLabel>(f, "LbAjudaPagamentos")->text();
        pressiona(f, Qt::Key_F8);
        gradeComFoco = f->focusWidget() && f->focusWidget()->objectName() == "DBGrid1";
        paga(f, "DINHEIRO", Qt::Key_F1, "20");
        if (f->isVisible()) {
            ADD_FAILURE() << "the closing form stayed open";
            f->close();
        }
    });
    QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
    reativa();
    EXPECT_EQ(pagoAntes, "0,00");
    EXPECT_EQ(restanteAntes, "17,75");
    EXPECT_TRUE(ajuda.contains("F8")) << ajuda.toStdString();
    EXPECT_TRUE(ajuda.contains("Del")) << ajuda.toStdString();
    EXPECT_TRUE(gradeComFoco);
    EXPECT_EQ(valor(QString("select confirmada, valor_total, valor_troco from pedido where id = %1").arg(id)),
              "S|17,75|2,25");
    EXPECT_EQ(linhas(QString("select tipo_documento, valor, troco from pedido_formapag where idpedido = %1").arg(id)),
              QStringList{"0|20|2,25"});
    EXPECT_EQ(gp->recebidas({QStringLiteral("CRT")}).size(), 1);
    EXPECT_TRUE(desfechos().isEmpty());
}

// The change on the screen is this sale's, shown once the sale is recorded: nothing while the
// card is asked for, nothing after a declined card, and 20,00 - 17,75 once cash finishes it.
TEST_F(VendaTEFTest, TheChangeIsShownOnlyOnceTheSaleIsRecorded)
{
    struct RelogioQueOlha : RelogioTEFTeste
    {
        std::function<void()> olha;
        void pausa(int ms) override
        {
            if (olha)
                olha();
            RelogioTEFTeste::pausa(ms);
        }
    } relogioQueOlha;
    relogioQueOlha.gp = gp.get();
    m.norvik->PAFECF->RelogioTEF = &relogioQueOlha;
    abreTela();
    // The label while the manager holds the card request.
    QStringList noCartao;
    relogioQueOlha.olha = [&] {
        if (!gp->recebidas({QStringLiteral("CRT")}).isEmpty())
            noCartao << tela->LbTroco->text();
    };
    struct Caso
    {
        const char *passo;
        bool gravada;
    };
    for (const Caso c : {Caso{"aprova nsu=321 rede=VISA", true}, Caso{"recusa msg=SALDO_INSUFICIENTE", false}}) {
        SCOPED_TRACE(c.passo);
        gp = std::make_unique<TefGerenciadorFalso>(raiz);
        relogioQueOlha.gp = gp.get();
        noCartao.clear();
        const int id = tresItens();
        ASSERT_GT(id, 0);
        gp->roteiro({QString::fromLatin1(c.passo)});
        dialogs.clear();
        dialogs.answerYes();   // "Deseja emitir documento vinculado para o pagamento?"
        if (!c.gravada)
            dialogs.answerNo();   // "Erro ao realizar TEF. Tentar novamente?"
        fechaPagando(*tela, "CARTAO", Qt::Key_F3, "17,75", FicaAberto::Tolera);
        ASSERT_FALSE(noCartao.isEmpty());
        EXPECT_EQ(noCartao, QStringList(noCartao.size(), QString()));
        EXPECT_EQ(tela->LbTroco->text(), "");
        EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), c.gravada ? "S" : "N");
    }
    // The declined sale is still open: cash finishes it.
    ASSERT_TRUE(tela->pedidoAberto());
    dialogs.clear();
    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "20", FicaAberto::Tolera);
    EXPECT_EQ(tela->LbTroco->text(), "Valor do troco: R$2,25");
}

// F5 of a CF-e paid by two approved cards cancels both at the manager, each with its network,
// NSU and value, prints their slips and names them; a card the manager refuses to cancel is told
// with the road to undo it (F9), and the support log keeps it.
TEST_F(VendaTEFTest, F5OfACardSaleCancelsItsCardsAtTheManager)
{
    for (const bool recusa : {false, true}) {
        SCOPED_TRACE(recusa ? "second refused" : "both cancelled");
        TFuncoesPAF &paf = *m.norvik->PAFECF;
        paf.sTipoTef = 0;
        paf.gCartoes = 2;
        gp = std::make_unique<TefGerenciadorFalso>(raiz);
        relogioTEF.gp = gp.get();
        abreTela();
        const int id = tresItens();
        ASSERT_GT(id, 0);
        gp->roteiro({"aprova nsu=701 rede=VISA", "aprova nsu=702 rede=MASTER", "aprova nsu=801 rede=VISA",
                     recusa ? "recusa msg=\"TRANSACAO NAO ENCONTRADA\"" : "aprova nsu=802 rede=MASTER"});
        fechaEmDoisCartoes(dialogs, *tela);
        ASSERT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "S");
        const QString numero = valor(QString("select chave_nfe from pedido where id = %1").arg(id)).mid(31, 6);

        cupom.clear();
        dialogs.clear();
        tela->Libera = [] { return 2; };
        dialogs.answerYes();   // "Confirma o cancelamento da ultima venda?"
        QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
        reativa();
        EXPECT_EQ(valor(QString("select cancelado from pedido where id = %1").arg(id)), "S");
        const auto cnc = gp->recebidas({QStringLiteral("CNC")});
        ASSERT_EQ(cnc.size(), 2);
        EXPECT_EQ(QStringList({campo(cnc[0], "010-000"), campo(cnc[0], "012-000"), campo(cnc[0], "003-000")}),
                  (QStringList{"VISA", "701", "1000"}));
        EXPECT_EQ(QStringList({campo(cnc[1], "010-000"), campo(cnc[1], "012-000"), campo(cnc[1], "003-000")}),
                  (QStringList{"MASTER", "702", "775"}));
        EXPECT_FALSE(campo(cnc[0], "022-000").isEmpty());
        EXPECT_TRUE(cupom.join("\n").contains("COMPROVANTE CARTÃO LINHA 01"));
        const std::vector<QString> t = dialogs.texts();
        const QStringList textos(t.begin(), t.end());
        EXPECT_TRUE(textos.contains("CF-e " + numero + " cancelado. Valor R$ 17,75")) << textos.join(" / ").toStdString();
        if (!recusa) {
            EXPECT_TRUE(textos.contains("Cartão cancelado: VISA NSU 701 R$ 10,00; MASTER NSU 702 R$ 7,75"))
                << textos.join(" / ").toStdString();
        } else {
            EXPECT_TRUE(textos.contains("Cartão cancelado: VISA NSU 701 R$ 10,00")) << textos.join(" / ").toStdString();
            EXPECT_TRUE(textos.contains("O gerenciador TEF não cancelou o cartão MASTER NSU 702 R$ 7,75. O cliente "
                                        "continua cobrado: cancele a transação pelo \"TEF Administrativo\" (F9)."))
                << textos.join(" / ").toStdString();
        }
        tela.reset();
    }
}

// A card approved at 23:59:30 and its sale cancelled after midnight: the cancellation names the
// approval's date and time, as the manager finds the transaction by them, not the sale's or the
// cancel's.
TEST_F(VendaTEFTest, CancellationAfterMidnightNamesTheApprovalsDateAndTime)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    gp->roteiro({"aprova nsu=901 rede=VISA quando=18122026235930"});
    fechaNoCartaoTEF();
    ASSERT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "S");
    EXPECT_EQ(valor(QString("select data_hora_tef from pedido_formapag where idpedido = %1 and nsu_doc = '901'").arg(id))
                  .left(10),
              "18/12/2026");

    relogioTEF.t = QDateTime(QDate(2026, 12, 19), QTime(0, 1, 0));
    dialogs.clear();
    tela->Libera = [] { return 2; };
    dialogs.answerYes();   // "Confirma o cancelamento da ultima venda?"
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(valor(QString("select cancelado from pedido where id = %1").arg(id)), "S");
    const auto cnc = gp->recebidas({QStringLiteral("CNC")});
    ASSERT_EQ(cnc.size(), 1);
    EXPECT_EQ(QStringList({campo(cnc[0], "012-000"), campo(cnc[0], "003-000"), campo(cnc[0], "022-000"),
                           campo(cnc[0], "023-000")}),
              (QStringList{"901", "1775", "18122026", "235930"}));
    EXPECT_TRUE(campo(cnc[0], "001-000").startsWith("0001")) << campo(cnc[0], "001-000").toStdString();
    const std::vector<QString> t = dialogs.texts();
    const QStringList textos(t.begin(), t.end());
    EXPECT_TRUE(textos.contains("Cartão cancelado: VISA NSU 901 R$ 17,75")) << textos.join(" / ").toStdString();
}
