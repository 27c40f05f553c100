// Document mode 1 on the sale screen, by keys, against the local authority over TLS: the NFC-e
// authorised and recorded once, denied and refused ones recording nothing, the off-line
// contingency when the authority does not answer and its later send from the contingency list,
// the cancellation by event (and a refused one changing nothing), the pending list, and a run
// killed between the authority's answer and the recording, finished once at the next start
// without a second send.
#include "CaixaSimples.h"
#include "EfdDoDia.h"
#include "InicioComTEF.h"
#include "TelaVendaTeclado.h"
#include "ChamadasDoBanco.h"
#include "VendaSATFixture.h"
#include "ItensPesados.h"
#include "NFCeLida.h"
#include "RelogioTEFTeste.h"

#include "data/DmClientes.h"
#include "data/FbStatement.h"
#include "paf/DmVuRi.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "sale/FrmEmiCupom.h"
#include "sale/FrmMensageemProd.h"
#include "sale/FrmNFCe.h"
#include "sale/PagamentosCartao.h"
#include "testing/NFeAutoridadeLocal.h"
#include "testing/TefGerenciadorFalso.h"
#include "testing/TestPki.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestsystem.h>

#include <iostream>
#include <array>
#include <map>
#include <stdexcept>
#include <thread>

using namespace vendasat;
using namespace telavenda;

namespace {

const QString kCSC = QStringLiteral("A1B2C3D4E5F6G7H8I9J0K1L2M3N4O5P6");

QTemporaryDir &pastaPki()
{
    static QTemporaryDir d;
    return d;
}

const TestPki &pki()
{
    static TestPki p(pastaPki().path() + QStringLiteral("/pki"));
    return p;
}

// The counter in mode 1: the company of the test certificate, the NF-e columns of the
// configuration (homologation, normal emission, the certificate by its serial in Certificados/,
// the CSC), and the local settings with its password, CA, service table and a short bound.
void configuraModo1(const QString &tabelaServicos, int tempoLimite = 3)
{
    exec(QString("update empresa set cnpj_cpf = '%1', fantasia = 'MERCADO TESTE', cod_municipio = '3550308', "
                 "cep = '01001000' where id = 1")
             .arg(TestPki::cnpj()));
    exec(QString("update config set nfe_forma_emiss = 1, nfe_versaodf = 2, nfe_salvar_arq = 'T', "
                 "nfe_path_arquivo = '%1', nfe_serie_certf = '%2', nfe_ws_uf = 'SP', nfe_ws_ambiente = 1, "
                 "nfe_token = '%3', nfe_idtoken = '1' where id_empresa = 1")
             .arg(Paths::besideProgram("NFCe"), pki().cliente().serial, kCSC));
    QDir().mkpath(Paths::besideProgram("Certificados"));
    QFile::remove(Paths::besideProgram("Certificados/cliente.pfx"));
    QFile::copy(pki().cliente().pfx, Paths::besideProgram("Certificados/cliente.pfx"));
    // The schemas the program ships beside it.
    QFile::link(QCoreApplication::applicationDirPath() + "/Schemas", Paths::besideProgram("Schemas"));
    gravaArquivo(Paths::besideProgram("servicos.ini"),
                 (tabelaServicos + "URL-QRCode=https://nfce.teste.local/qrcode\n"
                                   "URL-ConsultaNFCe=https://nfce.teste.local/consulta\n")
                     .toUtf8());
    gravaArquivo(Paths::besideProgram("ArqVerifica.ini"),
                 QString("[GERAL]\r\nDECIMAIS=2\r\n[PAFECF]\r\nCAIXA=001\r\nMODODOCUMENTO=1\r\n[NFCE]\r\n"
                         "SENHA_CERTIFICADO=%1\r\nARQUIVO_CAS=%2\r\nARQUIVO_SERVICOS=servicos.ini\r\nTEMPO_LIMITE=%3\r\n")
                     .arg(QString::fromUtf8(TestPki::senha()), pki().caPem())
                     .arg(tempoLimite)
                     .toUtf8());
    QFile::remove(Paths::besideProgram("ArqVerifica.modo1.ini"));
    QFile::copy(Paths::besideProgram("ArqVerifica.ini"), Paths::besideProgram("ArqVerifica.modo1.ini"));
}

// The local settings of mode 1 again (the modules' creation writes the plain ones).
void restauraModo1()
{
    QFile::remove(Paths::besideProgram("ArqVerifica.ini"));
    QFile::copy(Paths::besideProgram("ArqVerifica.modo1.ini"), Paths::besideProgram("ArqVerifica.ini"));
}

int quantos(const NFeAutoridadeLocal &a, const QString &servico)
{
    int n = 0;
    for (const PedidoNFe &p : a.pedidos())
        n += p.servico == servico;
    return n;
}

} // namespace

class VendaNFCeTest : public VendaSATTest
{
protected:
    void SetUp() override
    {
        VendaSATTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        autoridade = std::make_unique<NFeAutoridadeLocal>(pki());
        // The consultation addresses of the counter's table, as the state publishes them.
        autoridade->urlQRCode = QStringLiteral("https://nfce.teste.local/qrcode");
        autoridade->urlChave = QStringLiteral("https://nfce.teste.local/consulta");
        configuraModo1(autoridade->tabelaServicos("NFCe", "SP", "H"));
        exec("update produtos set tributacao = 1 where aliquota_icms = 0");
        exec("insert into bandeiras_tef (codigo, descricao) values (1, 'VISA')");
        // The NFC-e classification of the counter is of model 65.
        exec("update classificacao set modelo = '65' where id = 20");
        gModoDocumento = 1;
        m.norvik->Dados_Empresa(1);
        m.norvik->Dados_Config(1);
        m.norvik->CarregaDadosEmpresa();
        telavenda::preparaCaixaSimples(*m.norvik->PAFECF, clientes, paineis);
        dialogs.allowLeftovers();
    }
    void TearDown() override
    {
        tela.reset();
        telavenda::liberaCaixaSimples(clientes);
        gModoDocumento = 2;
        VendaSATTest::TearDown();
        autoridade.reset();
    }

    TFrmEmiCupom &abreTela()
    {
        tela = std::make_unique<TFrmEmiCupom>();
        InstalaSATNaTelaVenda(*tela);
        InstalaNFCeNaTelaVenda(*tela);
        tela->setRelogio(&relogio);
        tela->show();
        reativa();
        tela->EdtProduto->setFocus();
        return *tela;
    }
    void reativa() { reativaJanela(tela.get()); }
    void digita(const QString &codigo) { digitaCodigo(*tela, relogio, codigo); }
    // F2 and the three products: 10,00 + 5,50 + 2,25 = 17,75.
    int tresItens()
    {
        quandoModal([](QWidget *w) {
            EXPECT_EQ(w->objectName(), "FrmIdenticaCliente");
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2);
        });
        for (const char *c : {"7891234567895", "0000000000002", "7896005800027"})
            digita(QString::fromLatin1(c));
        EXPECT_TRUE(tela->pedidoAberto());
        return tela->pedidoAberto() ? m.norvik->CdsPedidos.FieldByName("ID").AsInteger() : 0;
    }
    // F4: 5,00 on the card (its POS data typed), 15,00 cash: 2,25 of change.
    void fechaComCartaoEDinheiro()
    {
        dialogs.answerNo(); // no linked card receipt
        quandoModal([](QWidget *f) {
            EXPECT_EQ(f->objectName(), "FrmFecharCupom");
            paga(f, "CARTAO", Qt::Key_F3, "5");
            if (f->isVisible())
                paga(f, "DINHEIRO", Qt::Key_F1, "15");
            if (f->isVisible()) {
                ADD_FAILURE() << "the closing form stayed open";
                f->close();
                return;
            }
            quandoModal([](QWidget *d) {
                auto *bandeira = filho<QComboBox>(d, "CbxBandeiras");
                bandeira->setFocus();
                QTest::keyClick(bandeira, Qt::Key_Down);
                auto *nsu = filho<QLineEdit>(d, "EdtNSU");
                nsu->setFocus();
                QTest::keyClicks(nsu, "123456");
                QTest::keyClick(nsu, Qt::Key_Return);
                QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Return);
            });
        });
        QTest::keyClick(tela->EdtProduto, Qt::Key_F4);
        reativa();
    }
    QString pedido(int id)
    {
        return valor(QString("select confirmada, cancelado, coalesce(modelo, ''), coalesce(status_nfe, ''), "
                             "coalesce(nfe_tipoemiss, 0) from pedido where id = %1")
                         .arg(id));
    }
    QString mensagens() const
    {
        return QStringList(dialogs.texts().begin(), dialogs.texts().end()).join(" / ") + " | " + paineis.join(" / ");
    }
    // Nothing of the sale recorded: no confirmation, stock, receivables or cash.
    void nadaGravado(int id)
    {
        EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "N");
        EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
                  (QStringList{"1|100", "2|100", "3|100"}));
        EXPECT_EQ(valor("select count(*) from caixa_mov"), "0");
        EXPECT_EQ(valor("select count(*) from movimento_est"), "0");
    }
    // F5 on the idle screen: the issued list (Enter on its row), then the question answered.
    void cancelaPorF5(bool sim)
    {
        tela->Libera = [] { return 2; };
        sim ? dialogs.answerYes() : dialogs.answerNo();
        quandoModal([](QWidget *l) {
            EXPECT_EQ(l->windowTitle(), "Selecionar NFCe emitida");
            auto *g = filho<QTableWidget>(l, "GridNFe");
            EXPECT_GT(g->rowCount(), 0);
            g->setFocus();
            QTest::keyClick(g, Qt::Key_Return);
        });
        QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
        reativa();
    }

    // An entry of "Opções de NFCe" by keys: the Menu key on the code field opens the screen's
    // menu, Up to the submenu, Right, Up/Down to the entry, Return.
    void opcaoNFCe(const QString &entrada)
    {
        // The Menu key reaches the focused field as a keyboard context-menu event.
        tela->EdtProduto->setFocus();
        const QPoint p = tela->EdtProduto->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, p, tela->EdtProduto->mapToGlobal(p));
        QApplication::sendEvent(tela->EdtProduto, &menu);
        QMenu *m = tela->PopupMenu1;
        ASSERT_TRUE(QTest::qWaitFor([m] { return m->isVisible(); }, 2000)) << "the Menu key opened no menu";
        for (int i = 0; i < 40 && m->activeAction() != tela->OpcoesNFCe1->menuAction(); ++i)
            QTest::keyClick(m, Qt::Key_Up);
        ASSERT_EQ(m->activeAction(), tela->OpcoesNFCe1->menuAction());
        QTest::keyClick(m, Qt::Key_Right);
        QMenu *sub = tela->OpcoesNFCe1;
        ASSERT_TRUE(QTest::qWaitFor([sub] { return sub->isVisible(); }, 2000));
        for (int i = 0; i < 10 && (!sub->activeAction() || sub->activeAction()->text() != entrada); ++i)
            QTest::keyClick(sub, Qt::Key_Down);
        ASSERT_TRUE(sub->activeAction() && sub->activeAction()->text() == entrada);
        QTest::keyClick(sub, Qt::Key_Return);
    }

    std::unique_ptr<NFeAutoridadeLocal> autoridade;
    std::unique_ptr<TDmClientes> clientes;
    std::unique_ptr<TFrmEmiCupom> tela;
    RelogioPasso relogio;
    QStringList paineis;
};

TEST_F(VendaNFCeTest, ThreeItemsWithCashAndCardAreAuthorisedAndRecordedOnce)
{
    abreTela();
    EXPECT_EQ(tela->Panels[4]->text(), "MODO: Normal");
    EXPECT_TRUE(tela->OpcoesNFCe1->menuAction()->isVisible());
    const int id = tresItens();
    ASSERT_GT(id, 0);
    fechaComCartaoEDinheiro();
    EXPECT_TRUE(paineis.isEmpty()) << mensagens().toStdString();

    const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
    ASSERT_EQ(chave.size(), 44) << mensagens().toStdString();
    EXPECT_EQ(pedido(id), "S|N|65|100|1");
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 1);
    EXPECT_EQ(valor(QString("select valor_total, valor_troco, numero_doc from pedido where id = %1").arg(id)),
              "17,75|2,25|000001");
    EXPECT_FALSE(valor(QString("select protocolo_nfe from pedido where id = %1").arg(id)).isEmpty());
    // The nfeProc under "NFe" + key, once.
    EXPECT_EQ(linhas("select chave_nfe, usuario from nfe_xml"), QStringList{"NFe" + chave + "|MARIA"});
    const QString xml = valor("select arquivo_xml from nfe_xml");
    EXPECT_TRUE(xml.contains("<nfeProc")) << xml.left(200).toStdString();
    EXPECT_TRUE(xml.contains("<cStat>100</cStat>"));
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|99", "3|99"}));
    EXPECT_EQ(valor("select count(*) from movimento_est"), "3");
    // Cash: 15,00 - 2,25 of change in this register's open cash.
    EXPECT_EQ(linhas("select id_caixa, dc, valor, idpedido from caixa_mov"), QStringList{QString("7|C|12,75|%1").arg(id)});
    EXPECT_EQ(tela->Panels[0]->text(), "Ultimo NFC-e: 1");
    EXPECT_FALSE(tela->pedidoAberto());
    // The DANFE, as PDF beside the program (no queue configured).
    const QString pdf = Paths::besideProgram("NFCe/") + chave + "-nfe.pdf";
    EXPECT_TRUE(QFile::exists(pdf));
    // Its payments as handed over (5,00 on the card, 15,00 in cash) and the change; the document
    // says the same.
    EXPECT_TRUE(xml.contains("<tPag>01</tPag><vPag>15.00</vPag>")) << xml.toStdString();
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        QProcess p;
        p.start("pdftotext", {"-layout", pdf, "-"});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString texto = QString::fromUtf8(p.readAllStandardOutput()).simplified();
        EXPECT_TRUE(texto.contains("Dinheiro 15,00")) << texto.toStdString();
        EXPECT_TRUE(texto.contains("Troco R$ 2,25")) << texto.toStdString();
        EXPECT_FALSE(texto.contains("12,75")) << texto.toStdString();
    }
    // The XML and the PDF carry the consumer: readable by their owner only.
    const QString arquivoXml = valor(QString("select arquivo_xml from pedido where id = %1").arg(id));
    for (const QString &arq : {pdf, arquivoXml}) {
        SCOPED_TRACE(arq.toStdString());
        ASSERT_TRUE(QFile::exists(arq));
        EXPECT_EQ(QFile(arq).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                              QFileDevice::WriteOther),
                  QFileDevice::Permissions());
    }

    // The next sale takes the next number.
    const int id2 = tresItens();
    fechaComCartaoEDinheiro();
    EXPECT_EQ(valor(QString("select numero_doc, status_nfe from pedido where id = %1").arg(id2)), "000002|100")
        << mensagens().toStdString();
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 2);
}

// At layout 4.00 (the default), to the strict authority's 4.00 addresses: the cash handed over
// and its change in the document's own fields.
TEST_F(VendaNFCeTest, AtLayout400TheSaleIsAuthorisedAtThe400AddressWithItsChange)
{
    exec("update config set nfe_versaodf = 0");
    // The rice's approximate taxes: 4,20 % federal, 12,00 % state, 1,00 % municipal of its 10,00.
    exec("insert into ncm (codigo, excecao, aliq_nacional, aliq_estadual, aliq_municipal) values ('10063021', 0, 4.2, 12, 1)");
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    // The beans' ICMS was charged by substitution before (CST 60): its base is the item's, not
    // the document's, which has no group for it.
    exec(QString("update pedido_itens set base_icms_st = 9.99, valor_icms_st = 1.80 where idpedido = %1 and idproduto = 2").arg(id));
    fechaComCartaoEDinheiro();
    EXPECT_EQ(pedido(id), "S|N|65|100|1") << mensagens().toStdString();
    EXPECT_EQ(quantos(*autoridade, "NFeAutorizacao4"), 1);
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 0);
    const QString xml = valor("select arquivo_xml from nfe_xml");
    EXPECT_TRUE(xml.contains("versao=\"4.00\"")) << xml.left(300).toStdString();
    EXPECT_TRUE(xml.contains("<tPag>01</tPag><vPag>15.00</vPag>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<vTroco>2.25</vTroco>")) << xml.toStdString();
    EXPECT_EQ(linhas("select id_caixa, dc, valor, idpedido from caixa_mov"), QStringList{QString("7|C|12,75|%1").arg(id)});
    // SP's clock and offset, whatever the machine's zone: the instant is now.
    const QString dhEmi = xml.section("<dhEmi>", 1).section("</dhEmi>", 0, 0);
    EXPECT_TRUE(dhEmi.endsWith("-03:00")) << dhEmi.toStdString();
    const QDateTime emitido = QDateTime::fromString(dhEmi, Qt::ISODate);
    EXPECT_LT(qAbs(emitido.secsTo(QDateTime::currentDateTimeUtc())), 600) << dhEmi.toStdString();
    // The whole approximate tax, as the text beside it itemises it.
    EXPECT_TRUE(xml.contains("Fed. R$0,42 Est. R$1,20 Mun. R$0,10 Fonte IBPT")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<vTotTrib>1.72</vTotTrib>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<vBCST>0.00</vBCST><vST>0.00</vST>")) << xml.toStdString();
    const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
    const QString pdf = Paths::besideProgram("NFCe/") + chave + "-nfe.pdf";
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        QProcess p;
        p.start("pdftotext", {"-layout", pdf, "-"});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString texto = QString::fromUtf8(p.readAllStandardOutput()).simplified();
        EXPECT_TRUE(texto.contains("Lei Federal 12.741/12 - Total R$ 1,72")) << texto.toStdString();
    }
}

TEST_F(VendaNFCeTest, DeniedAndRefusedRecordNothingAndSayWhy)
{
    const struct
    {
        int status;
        const char *texto;
    } casos[] = {{302, "NFC-e denegada pela SEFAZ (302"}, {539, "NFC-e rejeitada pela SEFAZ (539"}};
    abreTela();
    for (const auto &c : casos) {
        SCOPED_TRACE(c.status);
        autoridade->statusDocumentos = {c.status};
        dialogs.clear();
        paineis.clear();
        const int id = tresItens();
        ASSERT_GT(id, 0);
        fechaComCartaoEDinheiro();
        bool disse = false;
        for (const QString &t : dialogs.texts())
            disse = disse || t.startsWith(QString::fromUtf8(c.texto));
        EXPECT_TRUE(disse) << mensagens().toStdString();
        EXPECT_TRUE(paineis.contains("Erro ao emitir a NFCe. Use a opção de pendentes!")) << mensagens().toStdString();
        nadaGravado(id);
        EXPECT_EQ(valor(QString("select coalesce(chave_nfe, ''), coalesce(status_nfe, '') from pedido where id = %1").arg(id)),
                  "|");
        // A denied NFC-e exists at the authority: its document is kept; a refused one is dropped.
        EXPECT_EQ(valor("select count(*) from nfe_xml where chave_nfe starting with 'NFe'"), "1");
        // The order is in the pending list, for another F4.
        EXPECT_TRUE(TDmNorvikNFCe::PedidosPendentes().contains(id));
        // Cancelled to leave the register free for the next case.
        exec(QString("update pedido set cancelado = 'S' where id = %1").arg(id));
    }
}

TEST_F(VendaNFCeTest, NoAnswerIssuesInContingencyAndTheListSendsItLaterRecordedOnce)
{
    abreTela();
    autoridade->falha = NFeAutoridadeLocal::Silencio;
    const int id = tresItens();
    ASSERT_GT(id, 0);
    QTemporaryDir pastaLog;
    ASSERT_TRUE(pastaLog.isValid());
    Log::configura(pastaLog.filePath("palmetra.log"));
    fechaComCartaoEDinheiro();
    Log::configura(QString());
    bool disse = false;
    for (const QString &t : dialogs.texts())
        disse = disse || t.contains("contingência off-line");
    EXPECT_TRUE(disse) << mensagens().toStdString();
    // The operator is only told the authority did not answer: the support log keeps why, with
    // the address that was tried.
    QFile log(pastaLog.filePath("palmetra.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString registro = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(registro.contains(QString("AVISO [NFC-e] Pedido %1 sem resposta da SEFAZ").arg(id))) << registro.toStdString();
    EXPECT_TRUE(registro.contains("Tempo limite")) << registro.toStdString();
    EXPECT_TRUE(registro.contains(QString("https://localhost:%1/ws/").arg(autoridade->port()))) << registro.toStdString();
    // Recorded once as a contingency document: the sale is done, the key waits to be sent.
    EXPECT_EQ(pedido(id), "S|N|65||9");
    const QString chaveCont = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
    ASSERT_TRUE(chaveCont.startsWith("NFe")) << chaveCont.toStdString();
    EXPECT_EQ(chaveCont.mid(3 + 34, 1), "9");
    EXPECT_EQ(valor(QString("select protocolo_nfe from pedido where id = %1").arg(id)), "CONT.OFFLINE");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|99", "3|99"}));
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "1");
    EXPECT_TRUE(TDmNorvikNFCe::VerificaNFeContingencia());
    // Printed with its contingency texts.
    EXPECT_TRUE(QFile::exists(Paths::besideProgram("NFCe/") + chaveCont.mid(3) + "-nfe.pdf"));
    EXPECT_EQ(tela->PnInforma->text(), "Existe notas emitidas em contingência pendente de envio!");

    // The authority back: the contingency list (Alt+F) sends it.
    autoridade->falha = NFeAutoridadeLocal::Nenhuma;
    autoridade->limpar();
    quandoModal([](QWidget *l) {
        EXPECT_EQ(l->windowTitle(), "Lista NFCe em Contigencia");
        auto *g = filho<QTableWidget>(l, "Grid");
        EXPECT_EQ(g->rowCount(), 1);
        QTest::keyClick(l, Qt::Key_F, Qt::AltModifier);
        EXPECT_EQ(g->rowCount(), 0);
        QTest::keyClick(l, Qt::Key_S, Qt::AltModifier);
    });
    opcaoNFCe("Emitir NFCe em contingência");
    reativa();
    EXPECT_EQ(pedido(id), "S|N|65|100|1") << mensagens().toStdString();
    // None left: the screen is idle again, not "sending".
    EXPECT_EQ(tela->PnInforma->text(), "Caixa Livre");
    EXPECT_LE(quantos(*autoridade, "NfeAutorizacao"), 1);
    EXPECT_FALSE(TDmNorvikNFCe::VerificaNFeContingencia());
    // Recorded once: the stock and the cash were not taken a second time.
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|99", "3|99"}));
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "1");
    EXPECT_EQ(valor("select count(*) from movimento_est"), "3");
}

TEST_F(VendaNFCeTest, F5CancelsByEventAndARefusedCancelChangesNothing)
{
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    fechaComCartaoEDinheiro();
    ASSERT_EQ(pedido(id), "S|N|65|100|1") << mensagens().toStdString();
    const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));

    // Refused by the authority: nothing changes.
    autoridade->statusEventos = {573};
    dialogs.clear();
    cancelaPorF5(true);
    const std::vector<QString> textos = dialogs.texts();
    ASSERT_FALSE(textos.empty());
    EXPECT_EQ(textos.front(), "Confirma o cancelamento da NFCe Chave Nº: \r\n" + chave);
    bool recusou = false;
    for (const QString &t : textos)
        recusou = recusou || t.startsWith("O cancelamento da NFC-e não foi aceito pela SEFAZ");
    EXPECT_TRUE(recusou) << mensagens().toStdString();
    EXPECT_EQ(pedido(id), "S|N|65|100|1");
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|99", "3|99"}));
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "1");

    // Registered: the stock and the money back.
    autoridade->statusEventos.clear();
    dialogs.clear();
    cancelaPorF5(true);
    EXPECT_EQ(pedido(id), "S|S|65|135|1") << mensagens().toStdString();
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|100", "2|100", "3|100"}));
    EXPECT_EQ(linhas("select dc, valor from caixa_mov order by id"), (QStringList{"C|12,75", "D|12,75"}));
    const QString numero = valor(QString("select numero_doc from pedido where id = %1").arg(id));
    EXPECT_EQ(numero.toInt(), chave.mid(25, 9).toInt());   // nNF, positions 26-34 of the key
    EXPECT_EQ(valor("select historico from caixa_mov where dc = 'D'"), "CANCELAMENTO DE CUPOM No: " + numero);
    EXPECT_EQ(valor(QString("select count(*) from nfe_xml where chave_nfe = 'NFeCanc%1'").arg(chave)), "1");
    EXPECT_EQ(quantos(*autoridade, "RecepcaoEvento"), 2);

    // A cancelled one cannot be chosen again.
    dialogs.clear();
    quandoModal([](QWidget *l) {
        auto *g = filho<QTableWidget>(l, "GridNFe");
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Return);
        EXPECT_TRUE(l->isVisible());
        QTest::keyClick(g, Qt::Key_Escape);
    });
    tela->Libera = [] { return 2; };
    QTest::keyClick(tela->EdtProduto, Qt::Key_F5);
    reativa();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"A NFCe selecionada já esta cancelada!"});
}

// A card bound to TEF whose slip cannot print (No to "Tentar novamente?"): the card is undone,
// the NFC-e cancelled by its event, and the operator told so naming the NFC-e as the sale log
// does, by its number.
TEST_F(VendaNFCeTest, ACardSlipThatCannotPrintUndoesTheCardAndCancelsTheNFCe)
{
    struct SemPapel : TefSaidaCupom
    {
        void OpenDoc(const QString &) override { throw Exception(QStringLiteral("Impressora sem papel")); }
        void SendData(const QString &) override {}
        void CloseDoc() override {}
    };
    QTemporaryDir pastaTEF;
    TefGerenciadorFalso gp(pastaTEF.path() + "/tef/");
    RelogioTEFTeste relogioTEF;
    relogioTEF.gp = &gp;
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    paf.RelogioTEF = &relogioTEF;
    paf.gPathTEF = QStringLiteral("C:") + QString(pastaTEF.path() + "/tef/").replace(QLatin1Char('/'), QLatin1Char('\\'));
    paf.ArqTemp = Paths::besideProgram("INTPOS.001");
    paf.sTipoTef = 0;
    paf.gCartoes = 1;
    paf.CarregarDadosPathTEF();
    paf.ImpressoraCupomTEF = [] { return std::make_unique<SemPapel>(); };
    struct Restaura
    {
        TFuncoesPAF &paf;
        ~Restaura()
        {
            paf.RelogioTEF = nullptr;
            paf.ImpressoraCupomTEF = nullptr;
            paf.gCartoes = 0;
        }
    } restaura{paf};

    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    gp.roteiro({QStringLiteral("aprova nsu=888 rede=VISA")});
    dialogs.clear();
    dialogs.answerYes();   // "Deseja emitir documento vinculado para o pagamento?"
    dialogs.answerNo();    // "Impressora não responde. Tentar novamente?"
    fechaPagando(*tela, "CARTAO", Qt::Key_F3, "17,75", FicaAberto::Tolera);

    const auto ncn = gp.recebidas({QStringLiteral("NCN")});
    ASSERT_EQ(ncn.size(), 1);
    EXPECT_EQ(campoTEF(ncn[0], "012-000"), "888");
    EXPECT_EQ(pedido(id), "S|S|65|135|1") << mensagens().toStdString();
    // nNF, positions 26-34 of the key, as the sale log writes it: without its zeros.
    const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
    ASSERT_EQ(chave.size(), 44);
    const QString numero = QString::number(chave.mid(25, 9).toInt());
    const std::vector<QString> t = dialogs.texts();
    EXPECT_NE(std::find(t.begin(), t.end(),
                        "O comprovante TEF não foi impresso: os cartões da venda foram desfeitos e a NFC-e " + numero
                            + " foi cancelada. A venda deve ser feita novamente."),
              t.end())
        << mensagens().toStdString();
}

// Killed between the authorised NFC-e and the card's slip: the next start undoes the card (NCN)
// and the sale screen's opening cancels the NFC-e by its event, both told. Started again after the
// cancellation deadline, the authority refuses the event: the operator hears which sale lost its
// card payment and how much, to be taken otherwise, and the NFC-e stands.
TEST_F(VendaNFCeTest, ARunKilledBeforeTheCardSlipUndoesTheCardAndCancelsTheNFCeAtTheNextStart)
{
    // The start finds this register's company by its row.
    if (valor("select count(*) from dados_pdv where caixa = '001'") == "0")
        exec("insert into dados_pdv (caixa, descricao, ativo, idempresa) values ('001', 'CAIXA 1', 'T', 1)");
    QTemporaryDir pastaTEF;
    TefGerenciadorFalso gp(pastaTEF.path() + "/tef/");
    RelogioTEFTeste relogioTEF;
    relogioTEF.gp = &gp;
    TFuncoesPAF &paf = *m.norvik->PAFECF;
    paf.RelogioTEF = &relogioTEF;
    const QString pathTEF =
        QStringLiteral("C:") + QString(pastaTEF.path() + "/tef/").replace(QLatin1Char('/'), QLatin1Char('\\'));
    paf.ArqTemp = Paths::besideProgram("INTPOS.001");
    struct Restaura
    {
        TFuncoesPAF &paf;
        NFeAutoridadeLocal &autoridade;
        ~Restaura()
        {
            gTEFVenda = TTEFVenda();
            paf.RelogioTEF = nullptr;
            paf.gCartoes = 0;
            autoridade.relogio = nullptr;
        }
    } restaura{paf, *autoridade};

    const struct
    {
        const char *nome;
        int horasDepois;   // the authority's clock at the next start
        bool cancelada;
    } casos[] = {{"at once", 0, true}, {"a day later", 25, false}};
    int nsu = 900, eventos = 0;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        const QStringList desfechos{QStringLiteral("CNF"), QStringLiteral("NCN"), QStringLiteral("CNC")};
        const int antes = gp.recebidas(desfechos).size();
        autoridade->relogio = nullptr;
        paf.gPathTEF = pathTEF;
        paf.sTipoTef = 0;
        paf.gCartoes = 1;
        paf.CarregarDadosPathTEF();
        abreTela();
        const int id = tresItens();
        ASSERT_GT(id, 0);
        gp.roteiro({QString("aprova nsu=%1 rede=VISA").arg(++nsu)});
        // What was on disk when the run died at the slip.
        QMap<QString, QByteArray> noFim;
        gTEFVenda.ImprimeComprovanteTEF = [&](const QString &, int, double) -> bool {
            noFim = arquivosTEF();
            throw std::runtime_error("fim do processo");   // nothing more of this run happens
        };
        dialogs.clear();
        dialogs.answerYes();   // "Deseja emitir documento vinculado para o pagamento?"
        fechaPagando(*tela, "CARTAO", Qt::Key_F3, "17,75", FicaAberto::Tolera);
        ASSERT_FALSE(noFim.isEmpty());
        ASSERT_EQ(pedido(id), "S|N|65|100|1") << mensagens().toStdString();
        EXPECT_EQ(gp.recebidas(desfechos).size(), antes);
        const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
        ASSERT_EQ(chave.size(), 44);
        // nNF, positions 26-34 of the key, as the sale log writes it: without its zeros.
        const QString numero = QString::number(chave.mid(25, 9).toInt());
        tela.reset();
        gTEFVenda = TTEFVenda();
        for (auto it = noFim.begin(); it != noFim.end(); ++it)
            gravaArquivo(Paths::besideProgram(it.key()), it.value());

        // The next start: the card undone and told.
        dialogs.clear();
        iniciaComTEF(paf);
        const auto depois = gp.recebidas(desfechos);
        ASSERT_EQ(depois.size(), antes + 1);
        EXPECT_EQ(depois.last().operacao, "NCN");
        EXPECT_EQ(campoTEF(depois.last(), "012-000"), QString::number(nsu));
        bool disse = false;
        for (const QString &t : dialogs.texts())
            disse = disse || t.startsWith("Cancelada a Transação");
        EXPECT_TRUE(disse) << mensagens().toStdString();

        // The sale screen opens: the NFC-e's cancellation event, and what became of it said.
        if (c.horasDepois > 0)
            autoridade->relogio = [h = c.horasDepois] { return QDateTime::currentDateTimeUtc().addSecs(h * 3600); };
        dialogs.clear();
        abreTela();
        EXPECT_EQ(quantos(*autoridade, "RecepcaoEvento"), ++eventos);
        const std::vector<QString> t = dialogs.texts();
        const QString aviso =
            c.cancelada
                ? "O comprovante TEF não foi impresso: os cartões da venda foram desfeitos e a NFC-e " + numero
                      + " foi cancelada. A venda deve ser feita novamente."
                : "O comprovante TEF não foi impresso e os cartões da venda foram desfeitos, mas a NFC-e " + numero
                      + " não pôde ser cancelada: O cancelamento da NFC-e não foi aceito pela SEFAZ: Evento ID110111"
                      + chave
                      + "01: 501 - Rejeição: Prazo de cancelamento superior ao previsto na Legislação\r\nA venda do "
                        "pedido "
                      + QString::number(id)
                      + " (R$ 17,75) ficou sem o pagamento em cartão: receba-o de outra forma; o prazo de "
                        "cancelamento da NFC-e terminou.";
        EXPECT_NE(std::find(t.begin(), t.end(), aviso), t.end()) << mensagens().toStdString();
        EXPECT_EQ(pedido(id), c.cancelada ? "S|S|65|135|1" : "S|N|65|100|1");
        EXPECT_EQ(gp.recebidas(desfechos).size(), antes + 1);
        EXPECT_EQ(paf.gPedidoSemComprovanteTEF, 0);
        tela.reset();
    }
}

// The child half of the crash test: it sells the order named by the parent and dies right
// after the authority's answer, before the recording transaction.
TEST(VendaNFCeFilho, DiesBetweenTheAnswerAndTheRecording)
{
    const QString pasta = qEnvironmentVariable("PALMETRA_NFCE_FILHO");
    if (pasta.isEmpty())
        GTEST_SKIP() << "run by AKillBeforeTheRecordingIsRecordedOnceAtTheNextStartWithoutSending";
    const int id = qEnvironmentVariableIntValue("PALMETRA_NFCE_PEDIDO");
    ResetLibraryState(true);
    Paths::setProgramDir(pasta);
    FbConnection c;
    c.Database = qEnvironmentVariable("PALMETRA_NFCE_BANCO");
    c.UserName = qEnvironmentVariable("PALMETRA_NFCE_USUARIO");
    c.Password = qEnvironmentVariable("PALMETRA_NFCE_SENHA");
    c.Open();
    gConexaoBD = &c;
    ScriptedDialogs dialogs;
    dialogs.allowLeftovers();
    Modulos m;
    m.cria();
    restauraModo1();
    gModoDocumento = 1;
    TNFCeTela nfce(*m.norvik, *m.vuri);
    nfce.Dm.AtualizaConfigVuRi();
    nfce.Dm.AntesDaGravacao = [](int) { _exit(3); };
    const TResultadoVenda r = nfce.Dm.EmiteVendaNFCe(id);
    fprintf(stderr, "%s\n", qPrintable(r.Mensagens.join(" / ")));
    _exit(4); // not reached: the NFC-e was not authorised
}

TEST_F(VendaNFCeTest, AKillBeforeTheRecordingIsRecordedOnceAtTheNextStartWithoutSending)
{
    const int id = m.pedido({{1, 1}, {2, 1}});
    ASSERT_GT(id, 0);
    m.fecha(id, 0, {{3, 2, 15.50, 0, "CREDITO"}});
    m.destroi();
    conn->Close();

    QProcess filho;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PALMETRA_NFCE_FILHO", db->dir());
    // The child ends by _exit: its temporary folders go where this test removes them.
    env.insert("TMPDIR", db->dir());
    env.insert("PALMETRA_NFCE_PEDIDO", QString::number(id));
    env.insert("PALMETRA_NFCE_BANCO", db->database());
    env.insert("PALMETRA_NFCE_USUARIO", db->user());
    env.insert("PALMETRA_NFCE_SENHA", db->password());
    filho.setProcessEnvironment(env);
    filho.setProcessChannelMode(QProcess::MergedChannels);
    filho.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=VendaNFCeFilho.DiesBetweenTheAnswerAndTheRecording"});
    ASSERT_TRUE(filho.waitForFinished(120000));
    ASSERT_EQ(filho.exitCode(), 3) << filho.readAll().toStdString();
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 1);

    conn->Open();
    // Kept before the send: the key and the signed document; the sale itself not recorded.
    const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
    ASSERT_EQ(chave.size(), 44);
    EXPECT_EQ(pedido(id), "N|N|||0");
    EXPECT_EQ(valor("select count(*) from movimento_est"), "0");

    // The next start: the NFC-e is asked for, recorded once, never sent again.
    m.cria();
    restauraModo1();
    gModoDocumento = 1;
    m.norvik->Dados_Config(1);
    TNFCeTela nfce(*m.norvik, *m.vuri);
    nfce.Dm.AtualizaConfigVuRi();
    const QList<TResultadoVenda> pend = nfce.Dm.VerificaPendentesNFCe();
    ASSERT_EQ(pend.size(), 1);
    ASSERT_TRUE(pend.front().Gravado) << pend.front().Mensagens.join(" / ").toStdString();
    EXPECT_EQ(pedido(id), "S|N|65|100|1");
    EXPECT_EQ(valor(QString("select chave_nfe from pedido where id = %1").arg(id)), chave);
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque where idproduto < 3 order by idproduto"),
              (QStringList{"1|99", "2|99"}));
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 1);
    EXPECT_GE(quantos(*autoridade, "NfeConsulta2"), 1);

    // Checked again: nothing left, nothing twice.
    EXPECT_TRUE(nfce.Dm.VerificaPendentesNFCe().isEmpty());
    EXPECT_EQ(valor("select count(*) from movimento_est"), "2");
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 1);
}

// The recording owes the DANFE from its commit on. A DANFE whose queue is not there is owed
// after the sale by keys, and the next opening of the screen prints it and names it; once.
TEST_F(VendaNFCeTest, ADANFEThatDidNotPrintAfterTheRecordingIsPrintedAtTheNextOpening)
{
    const QString ini = Paths::besideProgram("ArqVerifica.ini");
    gravaArquivo(ini, leArquivo(ini) + "IMPRESSORA=FilaQueNaoExiste\r\n");
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    fechaComCartaoEDinheiro();
    ASSERT_EQ(pedido(id), "S|N|65|100|1") << mensagens().toStdString();
    bool disse = false;
    for (const QString &t : dialogs.texts())
        disse = disse || t.startsWith("O DANFE da NFC-e não foi impresso: ");
    EXPECT_TRUE(disse) << mensagens().toStdString();
    // Owed, and its print known to have failed: a first print next time.
    EXPECT_EQ(linhas("select idpedido, modelo, numero, iif(impressao is null, 0, 1) from extrato_pendente"),
              QStringList{QString("%1|65|1|0").arg(id)});
    const QString pdf = Paths::besideProgram("NFCe/") + valor(QString("select chave_nfe from pedido where id = %1").arg(id)) +
                        "-nfe.pdf";
    EXPECT_FALSE(QFile::exists(pdf));

    tela->close();
    tela.reset();
    restauraModo1();
    dialogs.clear();
    abreTela();
    EXPECT_EQ(dialogs.texts(),
              std::vector<QString>{QString("O DANFE da NFC-e 1 (pedido %1) não tinha sido impresso: foi impresso agora.").arg(id)});
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(valor("select count(*) from extrato_pendente"), "0");
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 1);
    // Printed once: the next opening has nothing owed.
    tela->close();
    tela.reset();
    dialogs.clear();
    abreTela();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{});
}

// The child of the kill sweep: the closing of the order named by the parent, its database calls
// counted, ended at the parent's point (exit 3) or run whole (exit 4, its calls written for the
// parent, one a line).
TEST(VendaNFCeFilho, TheClosingEndedAtAPoint)
{
    const QString pasta = qEnvironmentVariable("PALMETRA_NFCE_FILHO");
    if (pasta.isEmpty() || !qEnvironmentVariableIsSet("PALMETRA_NFCE_PONTO"))
        GTEST_SKIP() << "run by AKillAtEachStepOfTheClosingLeavesItRecordedOnceAndItsDANFEPrintedOrTold";
    const int id = qEnvironmentVariableIntValue("PALMETRA_NFCE_PEDIDO");
    ResetLibraryState(true);
    Paths::setProgramDir(pasta);
    FbConnection c;
    c.Database = qEnvironmentVariable("PALMETRA_NFCE_BANCO");
    c.UserName = qEnvironmentVariable("PALMETRA_NFCE_USUARIO");
    c.Password = qEnvironmentVariable("PALMETRA_NFCE_SENHA");
    c.Open();
    gConexaoBD = &c;
    ScriptedDialogs dialogs;
    dialogs.allowLeftovers();
    Modulos m;
    m.cria();
    restauraModo1();
    gModoDocumento = 1;
    TNFCeTela nfce(*m.norvik, *m.vuri);
    nfce.Dm.AtualizaConfigVuRi();
    chamadasbd::arma(qEnvironmentVariableIntValue("PALMETRA_NFCE_PONTO"));
    const TResultadoVenda r = nfce.Dm.EmiteVendaNFCe(id);
    const QStringList feitas = chamadasbd::chamadas();
    chamadasbd::arma(0);
    gravaArquivo(pasta + "/chamadas.txt", feitas.join('\n').toUtf8());
    fprintf(stderr, "%s\n", qPrintable(r.Mensagens.join(" / ")));
    _exit(r.Gravado ? 4 : 5);
}

// Every call of the closing that may change the database (statements and commits), killed just
// before it and just after it: after the restart the sale is recorded once, or not at all when
// the authority never heard of it, and its DANFE is on paper or the restart printed it and said
// which it was; a DANFE printed a second time says so on it. Here the points around the owed
// DANFE (the recording's commit, the print's mark, its clear); PALMETRA_VARREDURA=1 runs every
// point and writes the table.
TEST_F(VendaNFCeTest, AKillAtEachStepOfTheClosingLeavesItRecordedOnceAndItsDANFEPrintedOrTold)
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
    const QString pastaNFCe = Paths::besideProgram("NFCe");
    const auto pdfs = [&] { return QDir(pastaNFCe).entryList({"*-nfe.pdf"}, QDir::Files); };

    const auto filho = [&](int ponto) {
        QFile::remove(banco);
        EXPECT_TRUE(QFile::copy(copia, banco));
        for (const QString &f : pdfs())
            QFile::remove(pastaNFCe + "/" + f);
        // A new authority each time: it knows no document of an earlier point.
        autoridade = std::make_unique<NFeAutoridadeLocal>(pki());
        autoridade->urlQRCode = QStringLiteral("https://nfce.teste.local/qrcode");
        autoridade->urlChave = QStringLiteral("https://nfce.teste.local/consulta");
        conn->Open();
        configuraModo1(autoridade->tabelaServicos("NFCe", "SP", "H"));
        conn->Close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PALMETRA_NFCE_FILHO", db->dir());
        // The child dies at the point: its temporary folders go where this test removes them.
        env.insert("TMPDIR", db->dir());
        env.insert("PALMETRA_NFCE_PONTO", QString::number(ponto));
        env.insert("PALMETRA_NFCE_PEDIDO", QString::number(id));
        env.insert("PALMETRA_NFCE_BANCO", db->database());
        env.insert("PALMETRA_NFCE_USUARIO", db->user());
        env.insert("PALMETRA_NFCE_SENHA", db->password());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=VendaNFCeFilho.TheClosingEndedAtAPoint"});
        EXPECT_TRUE(p.waitForFinished(120000));
        return p.exitCode();
    };

    // The whole closing once, counted.
    ASSERT_EQ(filho(0), 4);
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
        const bool papelNoFilho = !pdfs().isEmpty();
        const int enviadas = quantos(*autoridade, "NfeAutorizacao");

        // The restart: the start's checks of mode 1.
        conn->Open();
        m.cria();
        restauraModo1();
        gModoDocumento = 1;
        m.norvik->Dados_Config(1);
        QStringList ditos;
        bool gravadaNaVolta = false;
        {
            TNFCeTela nfce(*m.norvik, *m.vuri);
            nfce.Dm.AtualizaConfigVuRi();
            for (const TResultadoVenda &r : nfce.Dm.VerificaPendentesNFCe() + nfce.Dm.ImprimeDANFEsDevidos()) {
                ditos << r.Mensagens;
                gravadaNaVolta |= r.Gravado;
            }
        }
        const QString estado = valor(QString("select confirmada from pedido where id = %1").arg(id)) + "|" +
                               valor("select count(*) from movimento_est") + "|" + valor("select count(*) from caixa_mov") +
                               "|" + valor("select count(*) from extrato_pendente");
        const QString dito = ditos.join(" / ");
        QString desfecho;
        if (enviadas == 0) {
            EXPECT_EQ(estado, "N|0|0|0") << dito.toStdString();
            desfecho = "nada emitido, pedido aberto";
        } else {
            // Two items' stock, no cash movement (the card's money is not the drawer's), nothing owed.
            EXPECT_EQ(estado, "S|2|0|0") << dito.toStdString();
            const bool impressoNaVolta = dito.contains("O DANFE da NFC-e") || gravadaNaVolta;
            const bool semPapel = pdfs().isEmpty();
            const bool segundaSemAviso = papelNoFilho && dito.contains("não tinha sido impresso: foi impresso agora");
            if (semPapel || (!papelNoFilho && !impressoNaVolta)) {
                ++perdas;
                desfecho = "PERDA SILENCIOSA";
            } else if (segundaSemAviso) {
                ++duplas;
                desfecho = "SEGUNDA VIA SEM AVISO";
            } else if (!papelNoFilho) {
                desfecho = dito.contains("pode já ter sido impresso") ? "gravada; DANFE impresso na volta com o aviso, dito"
                           : gravadaNaVolta                           ? "gravada e impressa na volta (pendente), dita"
                                                                      : "gravada; DANFE impresso na volta, dito";
            } else {
                desfecho = dito.contains("pode já ter sido impresso") ? "gravada e impressa; de novo na volta com o aviso, dito"
                                                                      : "gravada e impressa no fechamento";
            }
            // A DANFE printed again says so on it.
            if (dito.contains("pode já ter sido impresso") && !pdfs().isEmpty() &&
                !QStandardPaths::findExecutable("pdftotext").isEmpty()) {
                QProcess p;
                p.start("pdftotext", {"-layout", pastaNFCe + "/" + pdfs().front(), "-"});
                EXPECT_TRUE(p.waitForFinished(30000));
                EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("REIMPRESSÃO: PODE SER SEGUNDA VIA"));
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
}

// What the strict authority refuses in what this counter sends (another CSC, another CSC id):
// the sale is refused, nothing recorded, the
// order stays for another F4; sent right, the same order is authorised and recorded once.
TEST_F(VendaNFCeTest, RefusedByTheAuthorityKeepsTheSaleOpenAndItIsRecordedOnceWhenSentRight)
{
    const struct
    {
        const char *caso, *sql, *texto;
    } casos[] = {
        {"outro CSC", "update config set nfe_token = 'Z9Y8X7W6V5U4T3S2R1Q0P9O8N7M6L5K4'", "NFC-e rejeitada pela SEFAZ (464"},
        {"id de CSC não cadastrado", "update config set nfe_idtoken = '2'", "NFC-e rejeitada pela SEFAZ (462"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        const QString certo = valor("select nfe_token || '|' || nfe_idtoken || '|' || nfe_ws_ambiente from config");
        exec(c.sql);
        abreTela();
        dialogs.clear();
        paineis.clear();
        autoridade->limpar();
        const int id = tresItens();
        ASSERT_GT(id, 0);
        fechaComCartaoEDinheiro();
        bool disse = false;
        for (const QString &t : dialogs.texts())
            disse = disse || t.startsWith(QString::fromUtf8(c.texto));
        EXPECT_TRUE(disse) << mensagens().toStdString();
        EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 1);
        nadaGravado(id);
        EXPECT_TRUE(TDmNorvikNFCe::PedidosPendentes().contains(id));
        EXPECT_EQ(valor(QString("select coalesce(nfe_tipoemiss, 0) from pedido where id = %1").arg(id)), "0");

        // Put right: the same order, sent again, is authorised and recorded once.
        const QStringList v = certo.split('|');
        exec(QString("update config set nfe_token = '%1', nfe_idtoken = '%2', nfe_ws_ambiente = %3").arg(v[0], v[1], v[2]));
        tela.reset();
        abreTela();
        const TResultadoVenda r = tela->DmNFCe->EmiteVendaNFCe(id);
        EXPECT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
        EXPECT_EQ(pedido(id), "S|N|65|100|1");
        EXPECT_EQ(valor(QString("select count(*) from caixa_mov where idpedido = %1").arg(id)), "1");
        EXPECT_TRUE(tela->DmNFCe->EmiteVendaNFCe(id).Gravado);
        EXPECT_EQ(valor(QString("select count(*) from caixa_mov where idpedido = %1").arg(id)), "1");
        exec("delete from caixa_mov");
        exec("update estoque set quantidade = 100");
        exec("delete from movimento_est");
        tela.reset();
    }
}

// The authority took the document and its answer was lost; its key query lags and says it does
// not know it, so the same document goes again and is answered 204: the key is asked for again
// and the authorised document recorded, once.
TEST_F(VendaNFCeTest, ADuplicateIsAskedForAndRecordedOnce)
{
    abreTela();
    autoridade->validador = [](const QString &servico, const QString &) {
        return servico == QLatin1String("NfeRetAutorizacao") ? QStringLiteral("Servidor ocupado") : QString();
    };
    const int id = tresItens();
    ASSERT_GT(id, 0);
    fechaComCartaoEDinheiro();
    EXPECT_EQ(pedido(id), "N|N|||0") << mensagens().toStdString();
    const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
    ASSERT_EQ(chave.size(), 44);
    ASSERT_EQ(autoridade->situacao.value(chave), 100);

    autoridade->validador = {};
    autoridade->consultasDesatualizadas = 1;
    const TResultadoVenda r = tela->DmNFCe->EmiteVendaNFCe(id);
    EXPECT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 2);
    EXPECT_EQ(pedido(id), "S|N|65|100|1");
    EXPECT_EQ(valor(QString("select chave_nfe from pedido where id = %1").arg(id)), chave);
    EXPECT_EQ(linhas("select idproduto, quantidade from estoque order by idproduto"),
              (QStringList{"1|99", "2|99", "3|99"}));
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "1");
    EXPECT_TRUE(valor("select arquivo_xml from nfe_xml").contains("<cStat>100</cStat>"));
}

// Authorised, and its file cannot be written: the sale is recorded from the answer, the stored
// document kept; the file is written (owner-only) between sales once the folder is there.
TEST_F(VendaNFCeTest, AnAuthorisedNFCeWhoseFileFailsIsRecordedAndItsFileWrittenLater)
{
    // At the receipt query that brings the protocol (the batch, two answers 105, then 104), the
    // folder's place is taken by a file: nothing can be written under it.
    const QString pasta = Paths::besideProgram("NFCe");
    // Without the request and answer copies, the authorised document's file is the one that fails.
    exec("update config set nfe_salvar_arq = 'F'");
    int pedidos = 0;
    autoridade->antesDoPedido = [&] {
        if (++pedidos == 4) {
            QDir(pasta).removeRecursively();
            gravaArquivo(pasta, "x");
        }
    };
    abreTela();
    const int id = tresItens();
    ASSERT_GT(id, 0);
    fechaComCartaoEDinheiro();
    EXPECT_EQ(pedido(id), "S|N|65|100|1") << mensagens().toStdString();
    bool disse = false;
    for (const QString &t : dialogs.texts())
        disse = disse || t.contains("o seu arquivo XML não foi salvo");
    EXPECT_TRUE(disse) << mensagens().toStdString();
    const QString chave = valor(QString("select chave_nfe from pedido where id = %1").arg(id));
    EXPECT_EQ(linhas("select chave_nfe from nfe_xml"), QStringList{"NFe" + chave});
    EXPECT_TRUE(valor("select arquivo_xml from nfe_xml").contains("<nfeProc"));
    EXPECT_EQ(valor(QString("select coalesce(arquivo_xml, '') from pedido where id = %1").arg(id)), "");

    // The folder back: between sales the file is written from the stored document.
    autoridade->antesDoPedido = {};
    QFile::remove(pasta);
    tela->EnviaContingenciasNFCe();
    const QString arquivo = valor(QString("select arquivo_xml from pedido where id = %1").arg(id));
    ASSERT_TRUE(arquivo.endsWith(chave + "-nfe.xml")) << arquivo.toStdString();
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("<nfeProc"));
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                 QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 1);
}

// The authority answers with an error of its own (server error, SOAP fault) or refuses the
// secure connection: the cause is told and the sale stays open, never issued off-line.
TEST_F(VendaNFCeTest, ServerErrorsAndARefusedConnectionSayWhyAndDoNotGoOffLine)
{
    const struct
    {
        const char *caso;
        NFeAutoridadeLocal::Falha falha;
        const char *texto;
    } casos[] = {
        {"HTTP 500", NFeAutoridadeLocal::Http500, "O servidor da SEFAZ respondeu com erro"},
        {"falha SOAP", NFeAutoridadeLocal::FalhaSOAP, "A SEFAZ recusou o pedido: "},
        {"certificado do cliente recusado", NFeAutoridadeLocal::CertificadoRecusado, "A SEFAZ recusou a conexão segura"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        autoridade->falha = c.falha;
        abreTela();
        dialogs.clear();
        paineis.clear();
        const int id = tresItens();
        ASSERT_GT(id, 0);
        fechaComCartaoEDinheiro();
        bool disse = false;
        for (const QString &t : dialogs.texts())
            disse = disse || t.startsWith(QString::fromUtf8(c.texto));
        EXPECT_TRUE(disse) << mensagens().toStdString();
        nadaGravado(id);
        EXPECT_EQ(valor(QString("select coalesce(nfe_tipoemiss, 0) from pedido where id = %1").arg(id)), "0");
        EXPECT_FALSE(TDmNorvikNFCe::VerificaNFeContingencia());
        exec(QString("update pedido set cancelado = 'S' where id = %1").arg(id));
        tela.reset();
    }
}

// A batch received and never answered: the next F4 asks for it, then (the authority silent)
// issues its own sale off-line instead of stopping the register; at the next opening of the
// screen, the authority back, the first is recorded, once.
TEST_F(VendaNFCeTest, ABatchNeverAnsweredDoesNotStopTheNextSaleAndIsRecordedAtTheOpening)
{
    abreTela();
    autoridade->validador = [](const QString &servico, const QString &) {
        return servico == QLatin1String("NfeRetAutorizacao") ? QStringLiteral("Servidor ocupado") : QString();
    };
    const int primeiro = tresItens();
    ASSERT_GT(primeiro, 0);
    fechaComCartaoEDinheiro();
    ASSERT_EQ(pedido(primeiro), "N|N|||0") << mensagens().toStdString();

    autoridade->validador = {};
    autoridade->falha = NFeAutoridadeLocal::Silencio;
    dialogs.clear();
    const int segundo = tresItens();
    ASSERT_GT(segundo, 0);
    fechaComCartaoEDinheiro();
    EXPECT_EQ(pedido(segundo), "S|N|65||9") << mensagens().toStdString();
    EXPECT_GE(quantos(*autoridade, "NfeConsulta2"), 1) << "the pending one was asked for at the F4";
    EXPECT_EQ(pedido(primeiro), "N|N|||0");

    autoridade->falha = NFeAutoridadeLocal::Nenhuma;
    tela.reset();
    abreTela();
    EXPECT_EQ(pedido(primeiro), "S|N|65|100|1") << mensagens().toStdString();
    EXPECT_EQ(valor(QString("select count(*) from caixa_mov where idpedido = %1").arg(primeiro)), "1");
    EXPECT_EQ(valor("select count(*) from movimento_est"), "6"); // three items of each sale, once
}

// The contingency document goes by itself once the authority answers: after the next sale the
// authority answered, and on the screen's timer.
TEST_F(VendaNFCeTest, ContingencyDocumentsAreSentByThemselvesAfterASaleAndOnTheTimer)
{
    abreTela();
    autoridade->falha = NFeAutoridadeLocal::Silencio;
    const int a = tresItens();
    fechaComCartaoEDinheiro();
    ASSERT_EQ(pedido(a), "S|N|65||9") << mensagens().toStdString();
    const int b = tresItens();
    fechaComCartaoEDinheiro();
    ASSERT_EQ(pedido(b), "S|N|65||9") << mensagens().toStdString();

    // The timer, the authority back: both sent (their normal twins, taken before the time-out, found first).
    autoridade->falha = NFeAutoridadeLocal::Nenhuma;
    auto *timer = tela->findChild<QTimer *>("TimerContingenciaNFCe");
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    EXPECT_EQ(pedido(a), "S|N|65|100|1");
    EXPECT_EQ(pedido(b), "S|N|65|100|1");
    EXPECT_FALSE(TDmNorvikNFCe::VerificaNFeContingencia());
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "2");

    // One more off-line, then a sale the authority answers takes it along.
    autoridade->falha = NFeAutoridadeLocal::Silencio;
    const int c = tresItens();
    fechaComCartaoEDinheiro();
    ASSERT_EQ(pedido(c), "S|N|65||9");
    autoridade->falha = NFeAutoridadeLocal::Nenhuma;
    const int d = tresItens();
    fechaComCartaoEDinheiro();
    EXPECT_EQ(pedido(d), "S|N|65|100|1") << mensagens().toStdString();
    EXPECT_EQ(pedido(c), "S|N|65|100|1");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "4");
}

// Two counters, one unit: the other counter's NFC-e was sent and is not recorded yet; this one's
// sale of the same product is refused before the authority; once the other is gone, it sells.
TEST_F(VendaNFCeTest, TwoCountersOneUnitTheSecondIsRefusedBeforeTheAuthority)
{
    exec("update config set estoque_negatico = 'N'");
    exec("update estoque set quantidade = 1 where idproduto = 3");
    auto outro = db->connect();
    {
        FbTransaction tr(*outro);
        tr.Start(false, false);
        for (const char *sql :
             {"insert into pedido (id, pedido_num, idcliente, id_vendedor, id_classificacao, confirmada, cancelado, "
              "chave_nfe, idempresa, caixa) values (900, '0000000900', 1, 1, 20, 'N', 'N', "
              "'35160311222333000181650010000009001100009001', 1, '002')",
              "insert into pedido_itens (id, idpedido, idproduto, quantidade, valor, cancelado) "
              "values (900, 900, 3, 1, 2.25, 'N')"}) {
            FbStatement st(*outro);
            st.Prepare(tr, sql);
            st.Execute(tr);
        }
        tr.Commit();
    }
    abreTela();
    ASSERT_EQ(gEstoqueNegativo, "N");
    const int id = tresItens();
    ASSERT_GT(id, 0);
    fechaComCartaoEDinheiro();
    bool disse = false;
    for (const QString &t : dialogs.texts())
        disse = disse || t.startsWith("Estoque insuficiente de AÇÚCAR CRISTAL");
    EXPECT_TRUE(disse) << mensagens().toStdString();
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 0);
    EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "N");
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 3"), "1");
    EXPECT_EQ(valor("select count(*) from caixa_mov"), "0");

    // The other counter's sale refused there: its unit is free again.
    {
        FbTransaction tr(*outro);
        tr.Start(false, false);
        FbStatement st(*outro);
        st.Prepare(tr, "update pedido set chave_nfe = null where id = 900");
        st.Execute(tr);
        tr.Commit();
    }
    const TResultadoVenda r = tela->DmNFCe->EmiteVendaNFCe(id);
    EXPECT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 3"), "0");
}

// With negative stock allowed, a stock row the other counter holds is met before the authority:
// nothing is sent, the wait ends within the lock time-out (1.1 x), the operator reads Portuguese
// alone; once the row is free the same sale closes. (Over the test server too: sale_servidor_estoque.)
TEST_F(VendaNFCeTest, WithNegativeStockAHeldRowIsMetBeforeTheAuthorityWithinTheLockTimeOut)
{
    exec("update config set estoque_negatico = 'S'");
    conn->LockTimeout = 2;
    abreTela();
    ASSERT_EQ(gEstoqueNegativo, "S");
    const int id = tresItens();
    ASSERT_GT(id, 0);
    auto outro = db->connect();
    FbTransaction dele(*outro);
    dele.Start(false, false);
    {
        FbStatement st(*outro);
        st.Prepare(dele, "update estoque set quantidade = quantidade - 1 where idproduto = 3");
        st.Execute(dele);
    }
    fechaComCartaoEDinheiro();
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 0);
    EXPECT_EQ(valor(QString("select confirmada, coalesce(chave_nfe, '') from pedido where id = %1").arg(id)), "N|");
    const QStringList esperado{"A NFC-e não foi enviada: outro terminal estava gravando os mesmos registros e "
                                        "a gravação não terminou a tempo."};
    // (after the closing's question of a linked card receipt)
    ASSERT_EQ(dialogs.texts().size(), 2u) << mensagens().toStdString();
    EXPECT_EQ(dialogs.texts().back(), esperado.front());
    for (const QString &m : dialogs.texts())
        for (const char *ingles : {"deadlock", "conflict", "concurrent", "transaction"})
            EXPECT_FALSE(m.contains(ingles, Qt::CaseInsensitive)) << m.toStdString();
    // Nothing reached the authority: the panel after the box says what the box said.
    EXPECT_EQ(paineis, QStringList{"A NFC-e não foi enviada. Use a opção de pendentes!"});
    // F4 again, the row still held: the wait itself.
    QElapsedTimer t;
    t.start();
    const TResultadoVenda preso = tela->DmNFCe->EmiteVendaNFCe(id);
    const qint64 ms = t.elapsed();
    // One lock time-out and no second one behind it; the margin is the sanitized build on a
    // loaded machine (an idle one ends at 1.1 x).
    EXPECT_LT(ms, 3000);
    EXPECT_FALSE(preso.Enviado);
    EXPECT_EQ(preso.Mensagens, esperado);
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 0);
    dele.Commit();
    const TResultadoVenda r = tela->DmNFCe->EmiteVendaNFCe(id);
    EXPECT_TRUE(r.Gravado) << r.Mensagens.join(" / ").toStdString();
    EXPECT_EQ(valor("select quantidade from estoque where idproduto = 3"), "98");
    EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 1);
}

// Another counter takes an NFC-e number at the same moment: this one waits and takes the next;
// held past every try, the refusal says so in Portuguese and nothing is sent.
TEST_F(VendaNFCeTest, TheNumberIsTakenWithTheRecordingsRetry)
{
    conn->LockTimeout = 2;
    auto outro = db->connect();
    outro->LockTimeout = 2;
    abreTela();
    const auto segura = [&](int ms) {
        return std::thread([&outro, ms] {
            FbTransaction tr(*outro);
            tr.Start(false, false);
            FbStatement st(*outro);
            st.Prepare(tr, "select numero_doc from retorna_numero_nfe(1, '65', 2)");
            st.Execute(tr);
            st.Fetch();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            tr.Commit();
        });
    };
    {
        // The first number ever, inserted by the other counter while this one asks.
        std::thread t = segura(700);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int id = tresItens();
        fechaComCartaoEDinheiro();
        t.join();
        EXPECT_EQ(valor(QString("select numero_doc, status_nfe from pedido where id = %1").arg(id)), "000002|100")
            << mensagens().toStdString();
    }
    {
        std::thread t = segura(9000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dialogs.clear();
        const int id = tresItens();
        fechaComCartaoEDinheiro();
        t.join();
        bool disse = false;
        for (const QString &m : dialogs.texts())
            disse = disse || m.contains("A numeração da NFC-e não foi obtida do banco de dados: ");
        EXPECT_TRUE(disse) << mensagens().toStdString();
        EXPECT_EQ(valor(QString("select confirmada from pedido where id = %1").arg(id)), "N");
        EXPECT_EQ(quantos(*autoridade, "NfeAutorizacao"), 1);
    }
}

// Weighed goods: the note's gross values are the order's item totals (cut as the order cuts),
// with no discount nobody gave, and the strict authority's checks of quantity x price and of the
// sums pass: screen, order, payment, the note and its DANFE hold one total.
TEST_F(VendaNFCeTest, WeighedItemsHoldOneTotalFromTheScreenToTheNote)
{
    for (const QString &s : pesados::produtos())
        exec(s);
    abreTela();
    quandoModal([](QWidget *w) { QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F2); });
    for (const pesados::Item &i : pesados::kItens)
        digita(QString::fromLatin1(i.codigo));
    ASSERT_TRUE(tela->pedidoAberto());
    const int id = m.norvik->CdsPedidos.FieldByName("ID").AsInteger();
    EXPECT_EQ(tela->EdtTotalCupom->text(), pesados::kTotalTela);
    fechaPagando(*tela, "DINHEIRO", Qt::Key_F1, "100", FicaAberto::Falha);
    EXPECT_TRUE(paineis.isEmpty() && dialogs.texts().empty()) << mensagens().toStdString();
    ASSERT_EQ(pedido(id), "S|N|65|100|1") << mensagens().toStdString();

    const auto br = [](const char *v) { return QString::number(QString::fromLatin1(v).toDouble()).replace('.', ','); };
    QStringList esperados;
    for (const pesados::Item &i : pesados::kItens)
        esperados << br(i.total);
    EXPECT_EQ(linhas(QString("select valor_total from pedido_itens where idpedido = %1 order by num_item").arg(id)),
              esperados);
    EXPECT_EQ(valor(QString("select valor_total, valor_troco from pedido where id = %1").arg(id)),
              br(pesados::kTotal) + "|" + br(pesados::kTroco));
    EXPECT_EQ(linhas(QString("select valor, troco from pedido_formapag where idpedido = %1").arg(id)),
              QStringList{br(pesados::kPago) + "|" + br(pesados::kTroco)});

    const QString xml = valor("select arquivo_xml from nfe_xml");
    int n = 0;
    for (const pesados::Item &i : pesados::kItens) {
        SCOPED_TRACE(i.codigo);
        const int det = xml.indexOf(QString("<det nItem=\"%1\">").arg(++n));
        ASSERT_GE(det, 0);
        const QString prod = xml.mid(det, xml.indexOf("</prod>", det) - det);
        EXPECT_TRUE(prod.contains(QString("<vProd>%1</vProd>").arg(i.total))) << prod.toStdString();
        EXPECT_FALSE(prod.contains("<vDesc>")) << prod.toStdString();
    }
    const int tot = xml.indexOf("<ICMSTot>");
    const QString icmsTot = xml.mid(tot, xml.indexOf("</ICMSTot>") - tot);
    EXPECT_TRUE(icmsTot.contains(QString("<vProd>%1</vProd>").arg(pesados::kTotal))) << icmsTot.toStdString();
    EXPECT_TRUE(icmsTot.contains("<vDesc>0.00</vDesc>"));
    EXPECT_TRUE(icmsTot.contains(QString("<vNF>%1</vNF>").arg(pesados::kTotal)));
}

// Voided numbers are never issued; a number an order holds is not voided; the numbers no
// document holds are listed and offered; a sale refused with 539 goes at once with a new number.
TEST_F(VendaNFCeTest, VoidsTheNumberingRespects)
{
    const auto pedidosDeInutilizacao = [&] {
        int n = 0;
        for (const PedidoNFe &p : autoridade->pedidos())
            n += p.servico.contains("Inutilizacao", Qt::CaseInsensitive);
        return n;
    };
    const auto disse = [&](const QString &texto) {
        for (const QString &t : dialogs.texts())
            if (t.contains(texto))
                return true;
        return false;
    };
    abreTela();
    const int id1 = tresItens();
    fechaComCartaoEDinheiro();
    ASSERT_EQ(valor(QString("select numero_doc, status_nfe from pedido where id = %1").arg(id1)), "000001|100")
        << mensagens().toStdString();

    // "Inutilizar numeração" by the menu: 2 to 3 homologated and kept.
    dialogs.input("26").input("65").input("1").input("2").input("3").input("NUMERACAO PULADA NO TESTE");
    tela->InutilizarNumeracao1->trigger();
    EXPECT_TRUE(disse("Inutilização: 102 - Inutilização de número homologado")) << mensagens().toStdString();
    EXPECT_EQ(linhas("select modelo, ambiente, serie, numero from nfe_inutilizacao order by numero"),
              (QStringList{"65|2|1|2", "65|2|1|3"}));
    EXPECT_EQ(pedidosDeInutilizacao(), 1);
    // Number 1 is the authorised sale's: refused here, never sent.
    dialogs.clear();
    dialogs.input("26").input("65").input("1").input("1").input("1").input("NUMERACAO PULADA NO TESTE");
    tela->InutilizarNumeracao1->trigger();
    EXPECT_TRUE(disse(QString("O número 1 já foi usado pelo pedido %1 desta instalação: ele não pode ser inutilizado.").arg(id1)))
        << mensagens().toStdString();
    EXPECT_EQ(pedidosDeInutilizacao(), 1);

    // The next sale skips the voided numbers.
    const int id2 = tresItens();
    fechaComCartaoEDinheiro();
    EXPECT_EQ(valor(QString("select numero_doc, status_nfe from pedido where id = %1").arg(id2)), "000004|100")
        << mensagens().toStdString();
    EXPECT_TRUE(tela->DmNFCe->NumerosSemDocumento().isEmpty());

    // The numbering set back (another installation's numbers, a restored database): the
    // authority holds 4 with another key (539) and the sale goes again with 5.
    exec("update nfe_numeracao set ultimo = 3");
    dialogs.clear();
    const int id3 = tresItens();
    fechaComCartaoEDinheiro();
    EXPECT_EQ(valor(QString("select numero_doc, status_nfe, confirmada from pedido where id = %1").arg(id3)), "000005|100|S")
        << mensagens().toStdString();
    EXPECT_TRUE(disse("O número 4 já consta na SEFAZ com outra chave (539): a NFC-e foi emitida de novo com o número 5."))
        << mensagens().toStdString();
    EXPECT_FALSE(disse("A venda não foi gravada")) << mensagens().toStdString();
    EXPECT_FALSE(disse("Use a opção de pendentes")) << mensagens().toStdString();

    // Numbers taken and held by no document: listed below the pending orders.
    exec("update nfe_numeracao set ultimo = 7");
    EXPECT_EQ(tela->DmNFCe->NumerosSemDocumento(), (QList<int>{6, 7}));
    TFrmNFCePendente lista(tela.get());
    lista.mostraLacunas(tela->DmNFCe->NumerosSemDocumento());
    EXPECT_EQ(lista.LblLacunas->text(), "Números de NFC-e sem documento, a inutilizar: 6, 7");
}

// A day of NFC-e sold by keys in the normal regime, then the day's EFD: each authorised XML kept
// under its key, read by the NF-e reader, against its C100 (totals) and C190 (items grouped by
// situation, CFOP and rate; the operation value as the layout defines it), and E110 against the
// sum of the own-tax items' ICMS; an NFC-e's PIS/COFINS stay empty.
TEST_F(VendaNFCeTest, TheDaysEfdDeclaresEachNFCeAsItsAuthorisedXmlSays)
{
    exec("update empresa set crt = 2");
    m.norvik->Dados_Empresa(1);
    m.norvik->CarregaDadosEmpresa();
    abreTela();
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(tresItens(), 0);
        fechaComCartaoEDinheiro();
    }
    ASSERT_EQ(valor("select count(*) from pedido where status_nfe = '100'"), "3") << mensagens().toStdString();
    // Rows changed after the documents went out (a rate and a situation edited afterwards) change
    // nothing the documents declared.
    exec("update pedido_itens set aliq_icms = 12, valor_icms = base_icms * 0.12 where aliq_icms = 18");
    exec("update pedido_itens set cst = '090' where cst = '060'");
    const QStringList efd = efdDoDia(m);
    EXPECT_EQ(efd.value(0).section('|', 2, 2), "020");
    const auto d = [](double v) { return dinheiroEfd(v); };
    double debitos = 0;
    int documentos = 0;
    for (const QString &linha : linhas("select chave_nfe, arquivo_xml from nfe_xml")) {
        const QString chave = linha.section('|', 0, 0).mid(3);
        SCOPED_TRACE(chave.toStdString());
        NFCeLida nota;
        ASSERT_TRUE(leNFCe(linha.section('|', 1), nota));
        ASSERT_TRUE(nota.regimeNormal);
        std::map<QString, std::array<double, 4>> grupos;
        for (const NFCeLida::Item &it : nota.itens) {
            auto &g = grupos[it.situacao + "|" + it.cfop + "|" + d(it.aliq)];
            g[0] += it.vProd - it.vDesc + it.vFrete + it.vSeg + it.vOutro + it.vICMSST + it.vIPI;
            g[1] += it.vBC;
            g[2] += it.vICMS;
            g[3] += it.vICMSST;
            const QString cst = it.situacao.mid(1);
            if (!it.csosn && (cst == "00" || cst == "10" || cst == "20" || cst == "70"))
                debitos += it.vICMS;
        }
        const int pos = int(efd.indexOf(QRegularExpression("\\|C100\\|1\\|0\\|\\|65\\|00\\|.*\\|" + chave + "\\|.*")));
        ASSERT_GE(pos, 0) << efd.join("\n").toStdString();
        const QString c100 = efd.at(pos);
        EXPECT_EQ(c100.section('|', 8, 8).toInt(), nota.numero);
        EXPECT_EQ(c100.section('|', 12, 12), d(nota.vNF));
        EXPECT_EQ(c100.section('|', 14, 14), d(nota.vDesc));
        EXPECT_EQ(c100.section('|', 16, 16), d(nota.vProd));
        EXPECT_EQ(c100.section('|', 21, 21), d(nota.vBC));
        EXPECT_EQ(c100.section('|', 22, 22), d(nota.vICMS));
        EXPECT_EQ(c100.section('|', 26, 27), "|");
        QStringList c190, esperado;
        for (int i = pos + 1; i < efd.size() && efd.at(i).startsWith("|C190|"); ++i)
            c190 << efd.at(i).section('|', 2, 7) + "|" + efd.at(i).section('|', 9, 9);
        for (const auto &[k, v] : grupos)
            esperado << k + "|" + d(v[0]) + "|" + d(v[1]) + "|" + d(v[2]) + "|" + d(v[3]);
        std::sort(c190.begin(), c190.end());
        EXPECT_EQ(c190, esperado);
        ++documentos;
    }
    EXPECT_EQ(documentos, 3);
    EXPECT_EQ(efd.filter(QRegularExpression("^\\|C100\\|")).size(), 3);
    EXPECT_GT(debitos, 0);
    EXPECT_EQ(efd.filter(QRegularExpression("^\\|E110\\|")).value(0).section('|', 2, 2), dinheiroEfd(debitos));
}
