// The pharmacy-benefit client against the scripted fake PBM program: the request lines, the
// answers read by position, refusals, silences and malformed answers, all within their bounds.
#include "paf/PBMVidaLink.h"

#include "platform/CodePage.h"
#include "testing/PBMVidaLinkFalso.h"
#include "testing/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each pause lets the fake program look at its folders.
struct RelogioPBM : Tef::Relogio
{
    // Total of the pauses asked for, in milliseconds. Time moves forward by nothing else, so a
    // test reads it afterwards as the exact length of the client's wait.
    qint64 decorrido = 0;
    PBMVidaLinkFalso *pbm = nullptr;
    QDateTime agora() override { return QDateTime(QDate(2026, 12, 17), QTime(10, 0)).addMSecs(decorrido); }
    // No real sleep takes place: the pause is added to the total, then the fake program gets its
    // turn. The total must grow first, because the fake is handed the time since the start and not
    // the length of this pause.
    void pausa(int ms) override
    {
        decorrido += ms;
        if (pbm)
            pbm->passo(decorrido);
    }
};

class PBMVidaLinkTest : public ::testing::Test
{
protected:
    // The clock borrows the fake that the unique_ptr owns, so the fake is created before it is
    // linked. The members are destroyed in reverse order of declaration: the client goes before
    // the clock it points to, and the clock before the fake.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        envio = tmp.path() + "/ENVIO";
        resposta = tmp.path() + "/RESPOSTA";
        pbm = std::make_unique<PBMVidaLinkFalso>(envio, resposta);
        relogio.pbm = pbm.get();
        // A Windows path as the settings file holds it: the drive goes.
        cliente.Pasta_Envio = "C:" + QString(envio).replace('/', '\\');
        // Left with forward slashes and no drive, so the two folder settings cover both ways of
        // writing a path.
        cliente.Pasta_Resposta = resposta;
        cliente.Relogio = &relogio;
        // A fixed draw makes the sequence predictable: 42 becomes the 0042 that opens the activity
        // test and the consultation.
        cliente.Sorteio = [] { return 42; };
        dialogs.allowLeftovers();
    }
    // The lines of the i-th request received under that file name. A request that did not arrive
    // gives an empty list, so the comparison fails cleanly instead of indexing past the end.
    QStringList enviado(const QString &arquivo, int i = 0) const
    {
        const auto r = pbm->recebidas(arquivo);
        return i < r.size() ? r[i].linhas : QStringList();
    }

    QTemporaryDir tmp;
    QString envio, resposta;
    std::unique_ptr<PBMVidaLinkFalso> pbm;
    RelogioPBM relogio;
    TPBMVidaLink cliente;
    ScriptedDialogs dialogs;
};

TEST(PBMAlinhaString, FormatsAsTheRequestsNeedIt)
{
    ScriptedDialogs dialogs;
    // The first row shows the whole path: 'S' drops the point and the comma of 7.654,8, leaving
    // 76548, and 'D' fills with zeros on the left up to 12. 'E' fills on the right instead, so 7
    // becomes 700.
    const struct
    {
        const char *texto;
        int largura;
        char opcao, alinhamento;
        const char *esperado;
    } casos[] = {
        {"7.654,8", 12, 'S', 'D', "000000076548"},
        {"98A6", 12, 'S', 'D', "0000000098A6"},
        {"abcdefghijklmn", 12, 'S', 'D', "ABCDEFGHIJKL"},   // cut, upper-cased
        {"abc", 3, 'N', 'D', "abc"},                        // as wide as asked: untouched
        {" 42 ", 4, 'N', 'd', "0042"},
        {"7", 3, 'N', 'E', "700"},
        {"1.5", 4, 'N', 'D', "01.5"},                       // 'N' keeps the points
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(TPBMVidaLink::AlinhaString(c.texto, c.largura, QChar(c.opcao), '0', QChar(c.alinhamento)),
                  c.esperado);
    }
    // Checked before the call below, whose unknown alignment 'X' shows the message and returns an
    // empty text.
    EXPECT_TRUE(dialogs.texts().empty());
    EXPECT_EQ(TPBMVidaLink::AlinhaString("1", 4, 'N', '0', 'X'), "");
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"Problemas na funcao AlinhaString"});
}

TEST_F(PBMVidaLinkTest, AnAcceptedConsultationFillsTheRequestByPosition)
{
    // Amounts are scripted in hundredths: 1990 is read as 19,90. The 200, 150 and 300 of the first
    // item differ on purpose, since they must land in reimbursement (2), subsidy (1,5) and amount
    // receivable (3); two swapped positions would show.
    pbm->roteiro({"aprova itens=7891234567895:2:1990:200:150:300,7896005800027:1:1050:0:0:0"});
    ASSERT_TRUE(cliente.VerificaAutorizacao("7.654,8"));
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.texts().front().toStdString();

    // Sequence 0042 followed by 11. The consultation carries the same sequence with 12, then the
    // number widened to twelve places.
    EXPECT_EQ(enviado("TesteDeAtividade.txt"), QStringList{"004211"});
    EXPECT_EQ(enviado("Consulta.txt"), QStringList{"004212000000076548"});
    // The requests are Windows text with CR LF, written where the Windows path pointed.
    const TSolicitacao &s = cliente.Solicitacao;
    EXPECT_EQ(s.Cod_Rdsposta, "OK");
    EXPECT_EQ(s.Sequencia, "0042");
    EXPECT_EQ(s.Id_Funcao, "12");
    EXPECT_EQ(s.Autorizacao, "000000076548");
    EXPECT_EQ(s.CNPJ, "11111111000191");
    EXPECT_EQ(s.Nome_Conveniado.trimmed(), "JOSE DA SILVA");
    EXPECT_EQ(s.Tipo_Autorizacao, "1");
    // An ASSERT, because GetItem(0) and GetItem(1) below need both items to be there.
    ASSERT_EQ(s.Count(), 2);
    const TMedicamentos &m = s.GetItem(0);
    EXPECT_EQ(m.Ean, "7891234567895");
    EXPECT_EQ(m.Qtd_Autorizada, 2);
    EXPECT_EQ(m.Preco_Venda, Currency::fromString("19,90"));
    EXPECT_EQ(m.Preco_Medio, Currency::fromString("19,90"));
    EXPECT_EQ(m.Preco_AReceber, Currency::fromString("3"));
    EXPECT_EQ(m.Valor_Subsidio, Currency::fromString("1,5"));
    EXPECT_EQ(m.Valor_Reembolso, Currency::fromString("2"));
    EXPECT_DOUBLE_EQ(m.Percentual_Repos, 10.0);
    EXPECT_DOUBLE_EQ(m.Percentual_VidaLink, 20.0);
    EXPECT_EQ(s.GetItem(1).Preco_Venda, Currency::fromString("10,5"));
}

TEST_F(PBMVidaLinkTest, RefusalsSilencesAndBrokenAnswersEndWithinTheirBounds)
{
    const struct
    {
        const char *nome;
        const char *passo;
        bool inativo;
        const char *mensagem;   // start of the last message shown
    } casos[] = {
        {"consultation refused", "recusa msg=AUTORIZACAO_VENCIDA", false,
         "Erro no retorno da consulta: \r\rAUTORIZACAO VENCIDA"},
        {"program not running", "", true, "Servidor VIDALINK INATIVO !"},
        {"consultation never answered", "silencio", false,
         "Erro no retorno da consulta: \r\rO servidor VIDALINK não respondeu em 90 segundos."},
        {"answer of another sequence", "outra_sequencia", false, "Erro no retorno da consulta: \r\r"},
        {"unreadable medicine line", "malformado", false, "Erro no retorno da consulta: \r\rLinha 2 da resposta"},
        {"answer far too large", "grande", false, "Erro no retorno da consulta: \r\rO arquivo de resposta"},
    };
    // One fixture serves the six cases, so messages, clock, script and request are put back at the
    // start of each pass; the time bound would otherwise add up over the cases.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nome);
        dialogs.clear();
        relogio.decorrido = 0;
        pbm->inativo = c.inativo;
        pbm->roteiro(QString(c.passo).isEmpty() ? QStringList() : QStringList{c.passo});
        cliente.Solicitacao.Clear();
        // A marker item: if a failing consultation cleared or refilled the request, the count or
        // this Ean would change.
        cliente.Solicitacao.Add().Ean = "ANTERIOR";
        EXPECT_FALSE(cliente.VerificaAutorizacao("123"));
        ASSERT_FALSE(dialogs.texts().empty());
        // The last message is compared because a case may show more than one: the wrong sequence
        // gives its own message before the general one.
        EXPECT_TRUE(dialogs.texts().back().startsWith(c.mensagem)) << dialogs.texts().back().toStdString();
        // A failed consultation leaves what the last good one held.
        ASSERT_EQ(cliente.Solicitacao.Count(), 1);
        EXPECT_EQ(cliente.Solicitacao.GetItem(0).Ean, "ANTERIOR");
        // Bounded: the activity test, the pause and the consultation's polls at most.
        EXPECT_LE(relogio.decorrido, (cliente.EsperaAtividade + cliente.EsperaResposta + 2) * 1000);
        // Nothing is left for the program to act on later.
        EXPECT_TRUE(QDir(envio).entryList(QDir::Files).isEmpty()) << QDir(envio).entryList().join(",").toStdString();
    }
    // Another sequence is told as such first.
    pbm->inativo = false;
    dialogs.clear();
    pbm->roteiro({"outra_sequencia"});
    EXPECT_FALSE(cliente.VerificaAutorizacao("123"));
    EXPECT_EQ(dialogs.texts().front(), "Numero de seqüência da consulta inválida !");
}

TEST_F(PBMVidaLinkTest, ASlowAnswerWithinTheBoundIsTaken)
{
    // The answer comes after 20 simulated seconds, well inside the 90 the client waits. The lower
    // limit on the clock below proves that it kept polling and did not get the answer at once.
    pbm->roteiro({"aprova atraso=20000 itens=7891234567895:1:1000:0:0:0"});
    ASSERT_TRUE(cliente.VerificaAutorizacao("55"));
    EXPECT_GE(relogio.decorrido, 20000);
    EXPECT_EQ(cliente.Solicitacao.Count(), 1);
}

TEST_F(PBMVidaLinkTest, NumbersThatAreNoAuthorisationAreRefusedBeforeAnyFile)
{
    // AlinhaString lets letters through (98A6 becomes 0000000098A6), so the refusal has to come
    // from VerificaAutorizacao itself.
    EXPECT_FALSE(cliente.VerificaAutorizacao("98A6"));
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"Número inválido !"});
    dialogs.clear();
    // An empty argument makes the client ask for the number; the scripted reply is empty too,
    // which leads to the second message. Not even the activity test may have been sent by then.
    dialogs.input("");
    EXPECT_FALSE(cliente.VerificaAutorizacao(""));
    EXPECT_EQ(dialogs.shown().front().caption, "Entre com o número da autorização");
    EXPECT_EQ(dialogs.texts().back(), "Numero da autorização em branco...");
    EXPECT_TRUE(pbm->recebidas().isEmpty());
}

TEST_F(PBMVidaLinkTest, AnOldAnswerLeftInTheFolderIsNotTakenForTheNewOne)
{
    QFile velho(resposta + "/consulta.txt");
    ASSERT_TRUE(velho.open(QIODevice::WriteOnly));
    // The old answer opens with 004212, the very sequence and function of the new request, so the
    // sequence check cannot tell them apart. The differing Ean shows which answer was read.
    velho.write("004212OKVELHA\r\n7891234567895990000100\r\n");
    velho.close();
    pbm->roteiro({"aprova itens=7896005800027:1:1050:0:0:0"});
    ASSERT_TRUE(cliente.VerificaAutorizacao("77"));
    ASSERT_EQ(cliente.Solicitacao.Count(), 1);
    EXPECT_EQ(cliente.Solicitacao.GetItem(0).Ean, "7896005800027");
}

TEST_F(PBMVidaLinkTest, TheSaleConfirmationSendsTheItemsGivenAndKeepsTheReceipt)
{
    // In the script '@' ends a receipt line, so A@B@ gives two lines and no empty third one.
    pbm->roteiro({"aprova cupom=A@B@"});
    // The item line is the trimmed Ean plus two digits of quantity: 3 gives 03, and 2.5 gives 02
    // because a half goes to the even number. The 4567 is widened to 004567.
    ASSERT_TRUE(cliente.ConfirmaVenda("1", "4567", "000000076548",
                                      {{" 7891234567895 ", 1}, {"7896005800027", 3}, {"0000000000002", 2.5}}));
    // Quantities to the nearest whole number, halves to even.
    EXPECT_EQ(enviado("Venda.txt"), (QStringList{"000113" "0001" "004567" "000000076548", "789123456789501",
                                                 "789600580002703", "000000000000202"}));
    EXPECT_EQ(cliente.Solicitacao.ComprovanteVinculado, (QStringList{"A", "B"}));
    EXPECT_TRUE(dialogs.texts().empty());

    // Refused: the message, and the receipt holds the whole answer.
    pbm->roteiro({"recusa msg=CUPOM_JA_CONFIRMADO"});
    EXPECT_FALSE(cliente.ConfirmaVenda("1", "4567", "000000076548", {{"7891234567895", 1}}));
    ASSERT_EQ(dialogs.texts().size(), 1u);
    EXPECT_TRUE(dialogs.texts().back().startsWith("Problemas no retorno da venda !\r\rCUPOM JA CONFIRMADO"));
    ASSERT_EQ(cliente.Solicitacao.ComprovanteVinculado.size(), 1);
    EXPECT_TRUE(cliente.Solicitacao.ComprovanteVinculado[0].startsWith("000113NOCUPOM JA CONFIRMADO"));

    // Never answered: told within the bound, and the request withdrawn.
    dialogs.clear();
    relogio.decorrido = 0;
    pbm->roteiro({"silencio"});
    EXPECT_FALSE(cliente.ConfirmaVenda("1", "4567", "000000076548", {{"7891234567895", 1}}));
    EXPECT_EQ(dialogs.texts().back(),
              "Problemas no retorno da venda !\r\rO servidor VIDALINK não respondeu em 90 segundos.");
    // Tighter than the consultation's bound: the activity wait is not counted in, so a sale has
    // just the answer's wait plus two seconds.
    EXPECT_LE(relogio.decorrido, (cliente.EsperaResposta + 2) * 1000);

    dialogs.clear();
    EXPECT_FALSE(cliente.ConfirmaVenda("1", "4567", "000000076548", {}));
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"Nenhum produto vendido !"});
}

} // namespace
