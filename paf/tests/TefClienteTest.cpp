// The TEF client against the fake manager on temporary request and answer folders: requests as
// the manager's layout has them, the acknowledgement and answer, the bounded waits, the receipt
// copies and the outcome messages of the pending transactions of an order.
#include "paf/FuncoesPAFECF.h"
#include "paf/TefCliente.h"

#include "data/ClientDataSet.h"
#include "data/DmNorvik.h"
#include "data/Library.h"
#include "platform/CupsRawJob.h"
#include "platform/DeviceTransport.h"
#include "platform/Exception.h"
#include "platform/Paths.h"
#include "testing/CupsSandbox.h"
#include "testing/FbTestDatabase.h"
#include "testing/FerramentaAusente.h"
#include "testing/ScriptedDialogs.h"
#include "testing/TcpFake.h"
#include "testing/TefGerenciadorFalso.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Virtual time: each pause moves the clock and lets the fake manager look at its folders.
struct RelogioTeste : Tef::Relogio
{
    // A fixed start makes the request ids, which are built from the time of day, predictable: the
    // first one is 100000.
    QDateTime t{QDate(2026, 12, 17), QTime(10, 0, 0)};
    // Kept apart from t because one test sets the clock back. It only grows, and it serves both
    // the fake manager's delays and the time limits the tests check.
    qint64 decorrido = 0;
    // Not owned. Null means no fake manager inside this process, so a pause just lets time pass.
    TefGerenciadorFalso *gp = nullptr;
    int escalaReal = 0;   // > 0: really sleeps ms / escalaReal (a manager in another process)
    QDateTime agora() override { return t; }
    // Time moves first, then the manager acts on the new elapsed time. A pause gives it up to ten
    // steps and stops early when passo returns false, so one that stays busy cannot hold the loop
    // for good.
    void pausa(int ms) override
    {
        t = t.addMSecs(ms);
        decorrido += ms;
        // With a scale of 4 a pause of 100 ms really sleeps 25 ms, while the virtual clock still
        // moves by the full 100.
        if (escalaReal > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms / escalaReal));
        for (int i = 0; gp && i < 10 && gp->passo(decorrido); ++i) {
        }
    }
};

// Stands in for the receipt printer and writes to a list owned by the test, which must outlive it.
// Marks for opening and closing let a test see that the document was framed properly.
struct CupomGravado : TefSaidaCupom
{
    QStringList &saida;
    bool falha;
    CupomGravado(QStringList &s, bool f) : saida(s), falha(f) {}
    void OpenDoc(const QString &) override
    {
        // Thrown before anything is recorded, so a printer that cannot be opened leaves the list
        // empty.
        if (falha)
            throw EDeviceError(QStringLiteral("impressora ausente"));
        saida << QStringLiteral("<ABRE>");
    }
    void SendData(const QString &t) override { saida << t; }
    void CloseDoc() override { saida << QStringLiteral("<FECHA>"); }
};

// Eight line ends, the paper feed expected between two copies where the customer's part is torn
// off.
const QString SEP = QStringLiteral("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");

// One client with its own request and answer folders, fake manager, virtual clock and recorded
// printer. The client holds raw pointers and callbacks into this object; being declared after the
// clock and the manager, it is destroyed before them.
struct Ambiente
{
    QTemporaryDir tmp;
    QString prog, raiz;
    bool proprioProgramDir;
    RelogioTeste relogio;
    std::unique_ptr<TefGerenciadorFalso> gp;
    TFuncoesPAF paf;
    QStringList painel, cupom;
    bool cupomFalha = false;

    // With true the program directory, where the saved copies go, is a temporary one and is reset
    // at the end. With false the directory already set is used and left alone, so files written
    // there are not removed with the temporary folder.
    explicit Ambiente(bool programDirProprio = true) : proprioProgramDir(programDirProprio)
    {
        raiz = tmp.path() + QStringLiteral("/tef/");
        if (proprioProgramDir) {
            prog = tmp.path() + QStringLiteral("/prog");
            QDir().mkpath(prog);
            Paths::setProgramDir(prog);
        } else {
            prog = Paths::programDir();
        }
        gp = std::make_unique<TefGerenciadorFalso>(raiz);
        // The clock drives the manager: without this link no pause would make it read or answer a
        // request.
        relogio.gp = gp.get();
        paf.RelogioTEF = &relogio;
        // As the settings file of a Windows installation writes it.
        paf.gPathTEF = QStringLiteral("C:") + QString(raiz).replace(QLatin1Char('/'), QLatin1Char('\\'));
        paf.ArqTemp = prog + QStringLiteral("/INTPOS.001");
        paf.gCartoes = 4;
        paf.sTipoTef = 0;
        paf.sTEFViaUnica = true;
        paf.gNOME_EXECUTAVEL = QStringLiteral("PALMETRA PDV");
        paf.gNOME_APLICACAO = QStringLiteral("Palmetra Caixa");
        paf.gVERSAO = QStringLiteral("16.2.0");
        paf.gRazao_social = QStringLiteral("Padaria São João Ltda");
        paf.Painel = [this](const QString &m) { painel << m; };
        // Built anew for each print. The flag is read at that moment, so a test may set cupomFalha
        // after the constructor has run.
        paf.ImpressoraCupomTEF = [this] { return std::make_unique<CupomGravado>(cupom, cupomFalha); };
        // Must come after the path and type are set, since it works from them. Tests that later
        // change the type, the settings file or the manager's program call it again.
        paf.CarregarDadosPathTEF();
    }
    ~Ambiente()
    {
        if (proprioProgramDir)
            Paths::setProgramDir(QString());
    }
    // Bytes of the newest request the manager took, or empty when it took none. A request still
    // waiting in the folder does not count, hence the extra pause in some tests.
    QByteArray ultima() const { return gp->recebidas().isEmpty() ? QByteArray() : gp->recebidas().last().bytes; }
    // The answer saved for transaction n, for example INTPOS1.001 for the first. Confirming,
    // undoing, cancelling and printing all start from this file.
    QString copia(int n) const { return prog + QStringLiteral("/INTPOS%1.001").arg(n); }
    // The file is closed when the helper returns, so its content is on disk before the client
    // reads it. A failed ASSERT here leaves the helper, not the test that called it.
    void gravaCopia(int n, const QByteArray &bytes) const
    {
        QFile f(copia(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QStringList arquivos(const QString &pasta) const { return QDir(pasta).entryList(QDir::Files); }
};

QByteArray crlf(std::initializer_list<const char *> linhas)
{
    QByteArray b;
    for (const char *l : linhas)
        b += QByteArray(l) + "\r\n";
    return b;
}

// A saved answer of an approved card payment, in the manager's layout.
QByteArray respostaSalva(const char *nsu = "123456", int linhas = 2)
{
    // The NSU appears in field 012 and, behind FIN, in 027, so a test can tell from an outcome
    // message which saved copy it was built from. The amount 5678 is in cents and shows as 56,78
    // in the boxes.
    QByteArray b = crlf({"000-000 = CRT", "001-000 = 095959", "002-000 = 000042", "003-000 = 5678", "004-000 = 0",
                         "009-000 = 0", "010-000 = REDECARD"});
    b += QByteArray("012-000 = ") + nsu + "\r\n";
    b += crlf({"022-000 = 17122026", "023-000 = 095959"});
    b += QByteArray("027-000 = FIN") + nsu + "\r\n";
    b += QByteArray("028-000 = ") + QByteArray::number(linhas) + "\r\n";
    // The count in 028 and the numbered 029 lines come from the same parameter and so agree: two
    // lines give 029-001 and 029-002.
    for (int i = 1; i <= linhas; ++i)
        b += QByteArray("029-") + QByteArray::number(i).rightJustified(3, '0') + " = \"LINHA " + QByteArray::number(i)
             + "\"\r\n";
    b += crlf({"030-000 = APROVADA", "999-999 = 0"});
    return b;
}

} // namespace

TEST(TefCliente, AmountAndCouponAsTheManagerTakesThem)
{
    EXPECT_EQ(TFuncoesPAF::ValorTEF(12.50), "1250");
    // The amount goes out in cents without a separator. 56.78 has no exact binary form, so cutting
    // instead of rounding could lose a cent.
    EXPECT_EQ(TFuncoesPAF::ValorTEF(56.78), "5678");
    EXPECT_EQ(TFuncoesPAF::ValorTEF(1234.5), "123450");
    // Padded with zeros to six digits; a number that already has six is unchanged.
    EXPECT_EQ(TFuncoesPAF::NumeroCupomTEF("42"), "000042");
    EXPECT_EQ(TFuncoesPAF::NumeroCupomTEF("123456"), "123456");
    EXPECT_EQ(TFuncoesPAF::RemoveAspas("\"\"\""), "");
    // Only the quotes go. The blanks inside them are the column layout of the receipt line and
    // must survive.
    EXPECT_EQ(TFuncoesPAF::RemoveAspas("\"  TOTAL  R$ 10,00 \""), "  TOTAL  R$ 10,00 ");
}

TEST(TefCliente, GoldenRequestsInBothDialects)
{
    // A request to send and the exact bytes expected for it. Field order and line ends count, as
    // the whole message is compared.
    struct Caso
    {
        const char *nome;
        int tipoTef;
        std::function<bool(TFuncoesPAF &)> envia;
        QByteArray esperado;
    };
    // Amount and coupon are set first because FuncaoVendaTEF takes no such arguments and reads
    // them from the client. Type 2 gives a CRT request, type 1 a CHQ.
    auto venda = [](int tipo) {
        return [tipo](TFuncoesPAF &p) {
            p.gValor = TFuncoesPAF::ValorTEF(12.50);
            p.gNumeroCupom = TFuncoesPAF::NumeroCupomTEF(QStringLiteral("42"));
            return p.FuncaoVendaTEF(tipo);
        };
    };
    auto atv = [](TFuncoesPAF &p) { return p.VerificaGerenciadorPadrao(QString()); };
    auto adm = [](TFuncoesPAF &p) { return p.FuncaoAdministrativaTEF(); };
    auto cel = [](TFuncoesPAF &p) { return p.FuncaoVendaRecarga("11", "987654321", "01310100"); };
    // The id is the time of day when the request is built: 10:00:00, after the sale's 1 s pause
    // 10:00:01, after the recharge's 0.5 s still 10:00:00.
    const QByteArray atvEsperado = crlf({"000-000 = ATV", "001-000 = 100000", "999-999 = 0"});
    const QByteArray celEsperado = crlf({"000-000 = CEL", "001-000 = 100000", "150-001 = 11", "150-002 = 987654321",
                                         "210-036 = 01310100", "999-999 = 0"});
    // Types 0 and 2 share the "padrao" layout and type 1 has its own, for example 004-000 = R$
    // instead of 0. ATV and CEL are the same in both. Accented letters go out as one Latin-1 byte,
    // so the "ã" of São is written \xe3; the "o" behind it is no hex digit and ends the escape.
    const Caso casos[] = {
        {"ATV padrao", 0, atv, atvEsperado},
        {"ATV outro", 1, atv, atvEsperado},
        {"ADM padrao", 0, adm,
         crlf({"000-000 = ADM", "001-000 = 100000", "701-000 = PALMETRA PDV v16.2.0", "706-000 = 3",
               "716-000 = Padaria S\xe3o Jo\xe3o Ltda", "999-999 = 0"})},
        {"ADM outro", 1, adm,
         crlf({"000-000 = ADM", "001-000 = 100000", "210-084 = PALMETRA", "210-084 = PALMET1610", "701-034 = 4",
               "999-999 = 0"})},
        {"CRT padrao", 2, venda(2),
         crlf({"000-000 = CRT", "001-000 = 100001", "002-000 = 000042", "003-000 = 1250", "004-000 = 0",
               "701-000 = Palmetra Caixa v16.2.0", "706-000 = 3", "716-000 = Padaria S\xe3o Jo\xe3o Ltda",
               "999-999 = 0"})},
        {"CRT outro", 1, venda(2),
         crlf({"000-000 = CRT", "001-000 = 100001", "002-000 = 000042", "003-000 = 1250", "004-000 = R$",
               "210-084 = Palmet1610", "701-034 = 4", "999-999 = 0"})},
        {"CHQ padrao", 0, venda(1),
         crlf({"000-000 = CHQ", "001-000 = 100001", "002-000 = 000042", "003-000 = 1250", "004-000 = 0",
               "701-000 = Palmetra Caixa v16.2.0", "706-000 = 3", "716-000 = Padaria S\xe3o Jo\xe3o Ltda",
               "999-999 = 0"})},
        {"CHQ outro", 1, venda(1),
         crlf({"000-000 = CHQ", "001-000 = 100001", "002-000 = 000042", "003-000 = 1250", "004-000 = R$",
               "210-084 = Palmet1610", "701-034 = 4", "999-999 = 0"})},
        {"CEL padrao", 0, cel, celEsperado},
        {"CEL outro", 1, cel, celEsperado},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ScriptedDialogs dlg;
        Ambiente a;
        a.paf.sTipoTef = c.tipoTef;
        // The constructor loaded the paths for type 0; they are loaded again for the type of this
        // case.
        a.paf.CarregarDadosPathTEF();
        EXPECT_TRUE(c.envia(a.paf));
        a.relogio.pausa(100);   // the manager takes what is still waiting
        EXPECT_EQ(a.ultima(), c.esperado);
        EXPECT_EQ(dlg.count(), 0);
    }
}

// The client knows document types 1 and 2 for a sale. Type 3 must return false, and the pause
// proves that nothing was left in the folder for the manager to take.
TEST(TefCliente, SaleRequestOfAnUnknownDocumentTypeIsNotSent)
{
    ScriptedDialogs dlg;
    Ambiente a;
    EXPECT_FALSE(a.paf.FuncaoVendaTEF(3));
    a.relogio.pausa(100);
    EXPECT_TRUE(a.gp->recebidas().isEmpty());
}

TEST(TefCliente, AnswersEachEndWithinTheirBound)
{
    // One scripted behaviour of the manager with everything the payment must leave behind: result,
    // message, fields, saved copy, boxes and the time used.
    struct Caso
    {
        const char *nome;
        QString passo;
        bool aprovado;
        QString mensagem;
        QString nsu, rede;
        int linhas;
        qint64 limiteMs;   // virtual time of the whole payment
        QStringList caixas;
    };
    // An answer without field 009 is not approved even when its text says so. An answer to another
    // request is passed over until the right one comes, for which that case gets 5 seconds more.
    // The slow answer takes 20 seconds, inside the 30 second wait set below. Without the
    // acknowledgement the payment fails with an empty message and a box.
    const Caso casos[] = {
        {"aprovacao", "aprova linhas=3 nsu=777001 tipo=20 parcelas=3 original=1250 saque=2000 desconto=125", true, "TRANSACAO APROVADA", "777001", "REDEFALSA", 3, 20000, {}},
        {"recusa", "recusa msg=CARTAO_BLOQUEADO", false, "CARTAO BLOQUEADO", "", "", 0, 20000, {"CARTAO BLOQUEADO"}},
        {"sem status 009", "aprova sem009", false, "TRANSACAO APROVADA", "", "", 0, 20000, {"TRANSACAO APROVADA"}},
        {"resposta de outra solicitacao", "aprova outro_id nsu=777002", true, "TRANSACAO APROVADA", "777002",
         "REDEFALSA", 3, 25000, {}},
        {"linha malformada", "aprova malformado nsu=777003 linhas=2", true, "TRANSACAO APROVADA", "777003",
         "REDEFALSA", 2, 20000, {}},
        {"resposta lenta", "aprova atraso=20000 nsu=777004", true, "TRANSACAO APROVADA", "777004", "REDEFALSA", 3,
         40000, {}},
        {"sem confirmacao de recebimento", "sem_sts", false, "", "", "", 0, 25000,
         {"Erro ao comunicar com o Gerenciador Padão!"}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ScriptedDialogs dlg;
        Ambiente a;
        a.paf.gTefEsperaResposta = 30;
        a.gp->roteiro({c.passo});
        QString mensagem;
        // Starts as true so the check after the call proves that a card payment clears it.
        bool cheque = true;
        // The first argument is the document type, 2 for a card, and the second the number of the
        // saved copy, here INTPOS1.001.
        EXPECT_EQ(a.paf.ExecutaTransacaoTEF(2, 1, 12.50, QStringLiteral("42"), mensagem, cheque), c.aprovado);
        EXPECT_FALSE(cheque);
        EXPECT_EQ(mensagem, c.mensagem);
        EXPECT_EQ(a.paf.gNSU, c.nsu);
        EXPECT_EQ(a.paf.gNomeRede, c.rede);
        EXPECT_EQ(a.paf.gQuantLinhas, c.linhas);
        EXPECT_EQ(a.paf.gPossuiCampo29, c.linhas > 0);
        EXPECT_EQ(QFile::exists(a.copia(1)), c.linhas > 0);
        EXPECT_LE(a.relogio.decorrido, c.limiteMs);
        EXPECT_EQ(dlg.texts(), std::vector<QString>(c.caixas.begin(), c.caixas.end()));
        // Zero steps left shows the manager really played the scripted behaviour, so the case did
        // not pass for another reason.
        EXPECT_EQ(a.gp->passosRestantes(), 0);
        if (QString(c.nome) == "aprovacao") {
            EXPECT_EQ(a.paf.gCodTrans, "20");   // a debit for the standard dialects
            EXPECT_EQ(a.paf.gParcelas, 3);
            // The script gives cents: original=1250 is 12.50, saque=2000 is 20.00 and desconto=125
            // is 1.25.
            EXPECT_DOUBLE_EQ(a.paf.gVrOriginalTEF, 12.50);
            EXPECT_DOUBLE_EQ(a.paf.gVrSaqueTEF, 20.00);
            EXPECT_DOUBLE_EQ(a.paf.gVrDescontoTEF, 1.25);
        }
        // The exchange files are gone; only the saved copy of an approval stays.
        EXPECT_TRUE(a.arquivos(a.gp->pastaReq()).isEmpty());
        EXPECT_TRUE(a.arquivos(a.gp->pastaResp()).isEmpty());
        if (c.aprovado) {
            // The copy keeps the manager's bytes, so "Ã" stays the single byte \xc3, and its id is
            // the one of the client's own request. An answer to another request must not end up
            // here.
            QFile f(a.copia(1));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray copia = f.readAll();
            EXPECT_TRUE(copia.contains("029-001 = \"COMPROVANTE CART\xc3O LINHA 01\"\r\n")) << copia.constData();
            EXPECT_TRUE(copia.contains("001-000 = " + a.paf.gIdentifica.toLatin1()));
        }
    }
}

TEST(TefCliente, AnswerThatNeverComesEndsAtTheMaximumWithRetryOrGiveUp)
{
    // One attempt is a No to the first question; two attempts are a Yes and then a No. Each
    // attempt waits the full 30 seconds, so two take at least 60, with 15 seconds of slack for the
    // rest of the exchange.
    for (int tentativas : {1, 2}) {
        SCOPED_TRACE(tentativas);
        ScriptedDialogs dlg;
        // Answers are used in the order they are queued, so the Yes must go in before the No.
        if (tentativas == 2)
            dlg.answerYes();
        dlg.answerNo();
        Ambiente a;
        a.paf.gTefEsperaResposta = 30;
        a.gp->roteiro({QStringLiteral("sem_resposta")});
        QString mensagem;
        bool cheque = false;
        EXPECT_FALSE(a.paf.ExecutaTransacaoTEF(2, 1, 10, QStringLiteral("1"), mensagem, cheque));
        EXPECT_EQ(mensagem, "O Gerenciador Padrão não respondeu. Transação não realizada.");
        EXPECT_GE(a.relogio.decorrido, 30000 * tentativas);
        EXPECT_LE(a.relogio.decorrido, 30000 * tentativas + 15000);
        ASSERT_GE(dlg.count(), tentativas);
        EXPECT_EQ(dlg.shown().at(0).text, "O Gerenciador Padrão não respondeu em 30 segundos. Tentar novamente?");
        EXPECT_EQ(dlg.shown().at(0).buttons, DlgButtons::YesNo);
    }
}

TEST(TefCliente, WaitMaximaComeFromTheSettingsFile)
{
    ScriptedDialogs dlg;
    dlg.answerNo();
    Ambiente a;
    QFile ini(a.prog + "/ArqVerifica.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[TEF]\r\nESPERA_STS=3\r\nESPERA_RESPOSTA=10\r\n");
    ini.close();
    // The constructor ran before the file existed, so the settings are loaded again. The file is
    // closed first, or its text might not be on disk yet.
    a.paf.CarregarDadosPathTEF();
    EXPECT_EQ(a.paf.gTefEsperaSTS, 3);
    EXPECT_EQ(a.paf.gTefEsperaResposta, 10);
    a.gp->roteiro({QStringLiteral("sem_resposta")});
    QString mensagem;
    bool cheque = false;
    EXPECT_FALSE(a.paf.ExecutaTransacaoTEF(2, 1, 10, QStringLiteral("1"), mensagem, cheque));
    EXPECT_EQ(dlg.shown().at(0).text, "O Gerenciador Padrão não respondeu em 10 segundos. Tentar novamente?");
    // The 10 seconds of the file plus the same 15 seconds of slack as above. The upper limit would
    // fail if a longer wait were used instead.
    EXPECT_LE(a.relogio.decorrido, 10000 + 15000);
}

TEST(TefCliente, LeftoverRequestIsReportedAndNothingIsHandedOver)
{
    ScriptedDialogs dlg;
    Ambiente a;
    a.gp->inativo = true;   // the manager has not taken the earlier request
    QFile f(a.gp->pastaReq() + "INTPOS.001");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(crlf({"000-000 = CRT", "001-000 = 090000", "999-999 = 0"}));
    f.close();

    EXPECT_FALSE(a.paf.VerificaGerenciadorPadrao(QString()));
    EXPECT_LT(a.relogio.decorrido, 1000);   // reported at once, no wait for an acknowledgement
    a.paf.gValor = "100";
    EXPECT_FALSE(a.paf.FuncaoVendaTEF(2));
    // One warning for the refused check and one for the refused sale.
    ASSERT_EQ(dlg.count(), 2);
    EXPECT_EQ(dlg.last().kind, DlgKind::Warning);
    EXPECT_TRUE(dlg.last().text.contains("IntPos.001"));
    // The new request got no further than IntPos.tmp. Renaming it over INTPOS.001 would destroy a
    // request the manager has not taken yet.
    EXPECT_EQ(a.arquivos(a.gp->pastaReq()), QStringList({"INTPOS.001", "IntPos.tmp"}));
    QFile ainda(a.gp->pastaReq() + "INTPOS.001");
    ASSERT_TRUE(ainda.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ainda.readAll().contains("090000"));   // the waiting request is left as it was
}

TEST(TefCliente, NamesAreMatchedWithoutRegardToCase)
{
    ScriptedDialogs dlg;
    Ambiente a;
    // On a case-sensitive file system these are other files than the "IntPos.Sts" and "INTPOS.001"
    // used elsewhere; the client must find them, save the answer as copy 2 and delete them.
    a.gp->nomesMinusculos = true;   // "intpos.sts", "intpos.001"
    a.gp->roteiro({QStringLiteral("aprova nsu=555")});
    QString mensagem;
    bool cheque = false;
    EXPECT_TRUE(a.paf.ExecutaTransacaoTEF(1, 2, 5, QStringLiteral("7"), mensagem, cheque));
    EXPECT_EQ(a.paf.gNSU, "555");
    EXPECT_TRUE(QFile::exists(a.copia(2)));
    EXPECT_TRUE(a.arquivos(a.gp->pastaResp()).isEmpty());
}

TEST(TefCliente, IdentificationIsNeverReusedWithinARun)
{
    ScriptedDialogs dlg;
    Ambiente a;
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(a.paf.FuncaoAdministrativaTEF());
        ids << a.paf.gIdentifica;
        // The clock goes back a little: the same second comes again.
        a.relogio.t = a.relogio.t.addMSecs(-2000);
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    // The first and third are compared too: a new id must differ from the earlier ones of the run,
    // not just from the one before.
    EXPECT_NE(ids[0], ids[2]);
}

// Each block has its own environment, so a copy or a request of one outcome cannot be taken for
// that of the next.
TEST(TefCliente, GoldenOutcomeMessages)
{
    {
        SCOPED_TRACE("CNF");
        ScriptedDialogs dlg;
        Ambiente a;
        a.gravaCopia(1, respostaSalva());
        EXPECT_TRUE(a.paf.ConfirmaTransacao(1, QString()));
        // The message gets a new id, 100000, and not the 095959 of the saved answer. The other
        // fields are copied from that answer, which is how the manager finds the transaction.
        EXPECT_EQ(a.ultima(), crlf({"000-000 = CNF", "001-000 = 100000", "002-000 = 000042", "010-000 = REDECARD",
                                    "012-000 = 123456", "027-000 = FIN123456", "999-999 = 0"}));
        EXPECT_EQ(dlg.count(), 0);
        EXPECT_TRUE(a.arquivos(a.gp->pastaResp()).isEmpty());   // acknowledgement taken
    }
    {
        SCOPED_TRACE("NCN");
        ScriptedDialogs dlg;
        Ambiente a;
        a.gravaCopia(1, respostaSalva());
        EXPECT_TRUE(a.paf.NaoConfirmaTransacao(1, QString(), true));
        // Unlike the confirmation this message carries no coupon number, field 002.
        EXPECT_EQ(a.ultima(), crlf({"000-000 = NCN", "001-000 = 100000", "010-000 = REDECARD", "012-000 = 123456",
                                    "027-000 = FIN123456", "999-999 = 0"}));
        ASSERT_EQ(dlg.count(), 1);
        EXPECT_EQ(dlg.last().kind, DlgKind::Warning);
        EXPECT_EQ(dlg.last().text, "Cancelada a Transação\r\rRede:   REDECARD\rNSU:    123456\rValor:  56,78");
        // Undone means settled: with the copy gone, a later start has nothing to undo again.
        EXPECT_FALSE(QFile::exists(a.copia(1)));
    }
    {
        SCOPED_TRACE("CNC");
        ScriptedDialogs dlg;
        Ambiente a;
        // A global shared by the tests of the program: 2 sends the receipt to the receipt printer,
        // 0 to the fiscal one. It is put back to 0 at the end of the block.
        gModoDocumento = 2;
        a.gravaCopia(3, respostaSalva());
        a.gp->roteiro({QStringLiteral("aprova linhas=2 nsu=880001")});
        EXPECT_TRUE(a.paf.CancelaTransacaoTEF(3, QString()));
        // Filtered by message kind, because the cancellation also leads to a CNF and the last
        // message received would not be the CNC.
        const auto cnc = a.gp->recebidas({"CNC"});
        ASSERT_EQ(cnc.size(), 1);
        EXPECT_EQ(cnc.first().bytes,
                  crlf({"000-000 = CNC", "001-000 = 100000", "003-000 = 5678", "004-000 = 0", "010-000 = REDECARD",
                        "012-000 = 123456", "022-000 = 17122026", "023-000 = 095959", "027-000 = FIN123456",
                        "999-999 = 0"}));
        // The approved cancellation printed its receipt and was confirmed with the new answer.
        const auto cnf = a.gp->recebidas({"CNF"});
        ASSERT_EQ(cnf.size(), 1);
        EXPECT_TRUE(cnf.first().bytes.contains("012-000 = 880001\r\n"));
        EXPECT_EQ(a.cupom.count("COMPROVANTE CARTÃO LINHA 01\r\n"), 2);   // two copies
        // Neither the copy of the cancelled payment nor copy 0 may remain, or a later start could
        // take them for something pending.
        EXPECT_FALSE(QFile::exists(a.copia(3)));
        EXPECT_FALSE(QFile::exists(a.copia(0)));
        EXPECT_EQ(dlg.count(), 0);
        gModoDocumento = 0;
    }
}

TEST(TefCliente, CancellationPrintsItsReceiptAsAManagementReportOnTheFiscalPrinter)
{
    ScriptedDialogs dlg;
    Ambiente a;
    gModoDocumento = 0;
    QStringList ecf;
    // The fiscal printer is reached through these callbacks. The fakes log their arguments and
    // return true, so the order of the calls can be compared as one list.
    TefImpressoraFiscal &f = a.paf.ImpressoraFiscalTEF;
    f.VerificaImpressoraLigada = [] { return true; };
    f.EmRelatorioGerencial = [] { return false; };
    f.AbreCupomNaoFiscalECF = [&](int t, const QString &fp, const QString &coo, double v) {
        ecf << QStringLiteral("ABRE %1 %2 %3 %4").arg(t).arg(fp, coo).arg(v);
        return true;
    };
    f.GravaDadosDocECF = [&](const QString &s, int t) {
        ecf << QStringLiteral("DOC %1 %2").arg(s).arg(t);
        return true;
    };
    f.ImprimeLinhaDocNaoFiscalECF = [&](int t, const QString &l) {
        ecf << QStringLiteral("%1 %2").arg(t).arg(l);
        return true;
    };
    f.FechaCupomNaoFiscalECF = [&] {
        ecf << "FECHA";
        return true;
    };
    // With this off the receipt lines go out once. The CNC block above leaves it on and gets two
    // copies.
    a.paf.sTEFViaUnica = false;
    a.gravaCopia(1, respostaSalva());
    a.gp->roteiro({QStringLiteral("aprova linhas=3 nsu=880002")});
    EXPECT_TRUE(a.paf.CancelaTransacaoTEF(1, QString()));
    // A close comes first, before the opening, and again after the last line. The receipt has no
    // sale coupon to refer to, so it opens as type 1 with zeros for payment form, coupon and
    // value.
    const QStringList esperado{"FECHA", "ABRE 1 0 0 0", "DOC RG 0", "1 COMPROVANTE CARTÃO LINHA 01",
                               "1 COMPROVANTE CARTÃO LINHA 02", "1 COMPROVANTE CARTÃO LINHA 03", "FECHA"};
    EXPECT_EQ(ecf, esperado);
    ASSERT_EQ(a.gp->recebidas({"CNF"}).size(), 1);
    EXPECT_TRUE(a.gp->recebidas({"CNF"}).first().bytes.contains("012-000 = 880002\r\n"));
    EXPECT_EQ(dlg.count(), 0);
    gModoDocumento = 0;
}

TEST(TefCliente, RefusedCancellationShowsTheManagersText)
{
    ScriptedDialogs dlg;
    Ambiente a;
    gModoDocumento = 2;
    a.gravaCopia(2, respostaSalva());
    a.gp->roteiro({QStringLiteral("recusa msg=CANCELAMENTO_NEGADO")});
    // True here means the manager was asked and answered, not that it agreed: the refusal reaches
    // the operator through the box. A missing saved copy gives false instead.
    EXPECT_TRUE(a.paf.CancelaTransacaoTEF(2, QString()));
    EXPECT_EQ(a.gp->recebidas({"CNC"}).size(), 1);
    // No outcome message follows a refusal, as there is no new transaction to confirm or undo.
    EXPECT_TRUE(a.gp->recebidas({"CNF", "NCN"}).isEmpty());
    EXPECT_TRUE(a.cupom.isEmpty());
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"CANCELAMENTO NEGADO"});
    // The saved copy goes even though the cancellation was refused.
    EXPECT_FALSE(QFile::exists(a.copia(2)));
    EXPECT_FALSE(QFile::exists(a.copia(0)));
    gModoDocumento = 0;
}

TEST(TefCliente, ConfirmationThatSendsNothingReportsFalse)
{
    ScriptedDialogs dlg;
    Ambiente a;
    EXPECT_FALSE(a.paf.ConfirmaTransacao(1, QString()));   // no saved copy
    a.paf.sTipoTef = 1;
    QByteArray semNSU = respostaSalva();
    // The whole line is taken out with its CR LF, so the answer stays well formed and lacks just
    // the NSU. With type 1 no confirmation is sent without it.
    semNSU.replace("012-000 = 123456\r\n", "");
    a.gravaCopia(1, semNSU);
    EXPECT_FALSE(a.paf.ConfirmaTransacao(1, QString()));
    a.relogio.pausa(100);
    EXPECT_TRUE(a.gp->recebidas().isEmpty());
    // Without a saved copy there is nothing to undo either, and no box about it.
    EXPECT_FALSE(a.paf.NaoConfirmaTransacao(2, QString(), true));
    EXPECT_FALSE(a.paf.CancelaTransacaoTEF(2, QString()));
    EXPECT_EQ(dlg.count(), 0);
}

TEST(TefCliente, AnAnswerFileFarTooLargeIsRefusedUnreadAndKept)
{
    ScriptedDialogs dlg;
    Ambiente a;
    // A valid answer padded past what any manager writes.
    QByteArray enorme = respostaSalva();
    enorme += QByteArray(Tef::kMaxArquivoTEF, 'X');
    a.gravaCopia(1, enorme);
    // Caught by hand instead of with EXPECT_THROW so that the text can be checked too: it must
    // name the limit in KB.
    try {
        a.paf.ConfirmaTransacao(1, QString());
        ADD_FAILURE() << "an oversized answer was read";
    } catch (const EInOutError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("passa de %1 KB").arg(Tef::kMaxArquivoTEF / 1024)))
            << e.Message().toStdString();
    }
    a.relogio.pausa(100);
    EXPECT_TRUE(a.gp->recebidas().isEmpty());
    // The refused file stays, so the transaction it stands for is not lost.
    EXPECT_TRUE(QFile::exists(a.copia(1)));
    // At the limit it is still an answer.
    QByteArray justo = respostaSalva();
    // Padded to exactly kMaxArquivoTEF bytes: the limit itself is allowed, and blanks after the
    // closing 999-999 line do no harm.
    justo += QByteArray(Tef::kMaxArquivoTEF - justo.size(), ' ');
    a.gravaCopia(1, justo);
    EXPECT_TRUE(a.paf.ConfirmaTransacao(1, QString()));
}

TEST(TefCliente, ManagerThatDoesNotComeBackEndsOnTheOperatorsChoice)
{
    ScriptedDialogs dlg;
    // Yes keeps the client trying, No makes it give up. Both must be queued before the call, which
    // does not return until the operator has chosen.
    dlg.answerYes().answerNo();
    Ambiente a;
    a.gp->inativo = true;
    a.gravaCopia(1, respostaSalva());
    EXPECT_FALSE(a.paf.ConfirmaTransacao(1, QString()));
    ASSERT_EQ(dlg.count(), 4);
    // The boxes come in the order of the attempt: the notice, the failed start of the program,
    // then the question whether to go on.
    EXPECT_EQ(dlg.shown()[0].text, "Gerenciador padrão desativado e será ativado automaticamente!");
    EXPECT_EQ(dlg.shown()[1].text, "Applicativo GP não encontrado!");
    EXPECT_TRUE(dlg.shown()[2].text.startsWith("Erro ao ativar o GP automaticamente. Proceda a ativação manual!"));
    EXPECT_EQ(dlg.shown()[2].buttons, DlgButtons::YesNo);
    // The transaction stays pending: its saved copy is kept for the next start.
    EXPECT_TRUE(QFile::exists(a.copia(1)));
    EXPECT_LE(a.relogio.decorrido, 60000);
}

TEST(TefCliente, ReceiptCopies)
{
    // Builds numbered fields as the manager writes them: field 29 with text L29 gives 029-001 =
    // "L29 01" and so on up to n.
    auto imagem30 = [](int campo, int n, const char *texto) {
        QByteArray b;
        for (int i = 1; i <= n; ++i)
            b += QByteArray::number(campo).rightJustified(3, '0') + "-" + QByteArray::number(i).rightJustified(3, '0')
                 + " = \"" + texto + " " + QByteArray::number(i).rightJustified(2, '0') + "\"\r\n";
        return b;
    };
    // The same texts as they must be printed, from one number to another and both included: quotes
    // gone and a line end added.
    auto linhas = [](const char *texto, int de, int ate) {
        QStringList l;
        for (int i = de; i <= ate; ++i)
            l << QStringLiteral("%1 %2\r\n").arg(QString::fromLatin1(texto)).arg(i, 2, 10, QLatin1Char('0'));
        return l;
    };
    const QByteArray cabeca = crlf({"000-000 = CRT", "001-000 = 101010", "009-000 = 0"});
    const QByteArray fim = crlf({"030-000 = OK", "999-999 = 0"});
    // Type, copies, cut line and the fields present decide how the receipt is laid out; destaques
    // counts the prompts to tear off the first copy.
    struct Caso
    {
        const char *nome;
        int tipoTef;
        bool viaUnica;
        int vias;
        int corte;
        bool c29, c711, c713, c715;
        QByteArray corpo;
        QStringList esperado;   // between the title and the form feed
        int destaques;
    };
    const QByteArray r29 = imagem30(29, 30, "L29") + crlf({"028-000 = 30"});
    const Caso casos[] = {
        {"tipo 0, duas vias de via unica", 0, true, 2, 0, true, false, false, false, r29,
         linhas("L29", 1, 30) + QStringList{SEP} + linhas("L29", 1, 30), 1},
        {"tipo 0, duas vias sem via unica", 0, false, 2, 0, true, false, false, false, r29,
         linhas("L29", 1, 30) + linhas("L29", 1, 30), 0},
        {"tipo 1, corte na linha 15", 1, false, 1, 15, true, false, false, false, r29,
         linhas("L29", 1, 15) + QStringList{SEP} + linhas("L29", 16, 30), 1},
        {"tipo 2, 713 e 715 sem 711", 2, true, 1, 0, true, false, true, true,
         imagem30(29, 5, "L29") + imagem30(713, 4, "V713") + imagem30(715, 3, "V715"),
         linhas("V713", 1, 4) + QStringList{SEP} + linhas("V715", 1, 3), 1},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ScriptedDialogs dlg;
        Ambiente a;
        a.paf.sTipoTef = c.tipoTef;
        a.paf.sTEFViaUnica = c.viaUnica;
        a.paf.gLinhaCorte = c.corte;
        // Set by hand because no payment runs here. After a payment the answer sets them, and
        // printing relies on them to pick the fields.
        a.paf.gPossuiCampo29 = c.c29;
        a.paf.gPossuiCampo711 = c.c711;
        a.paf.gPossuiCampo713 = c.c713;
        a.paf.gPossuiCampo715 = c.c715;
        a.gravaCopia(1, cabeca + c.corpo + fim);

        EXPECT_TRUE(a.paf.ImprimeTransacaoTEFNFCe(0, c.vias, 0, "0", "0", 1));
        // ESC @ resets the printer before the title and a form feed ejects the receipt after the
        // last line.
        const QStringList esperado = QStringList{"<ABRE>", "\x1b@", "           CUPOM TEF VINCULADO           \r\n"}
                                     + c.esperado + QStringList{"\x0c", "<FECHA>"};
        EXPECT_EQ(a.cupom, esperado);
        EXPECT_EQ(a.painel.count("Por favor, destaque a 1ª Via"), c.destaques);
        EXPECT_TRUE(QFile::exists(a.prog + "/IMPRIME.000"));

        // The fiscal printer gets the same lines, one call each, in a linked receipt.
        QStringList ecf;
        TefImpressoraFiscal &f = a.paf.ImpressoraFiscalTEF;
        f.VerificaImpressoraLigada = [] { return true; };
        f.EmRelatorioGerencial = [] { return false; };
        f.AbreCupomNaoFiscalECF = [&](int t, const QString &fp, const QString &coo, double v) {
            ecf << QStringLiteral("ABRE %1 %2 %3 %4").arg(t).arg(fp, coo).arg(v);
            return true;
        };
        f.GravaDadosDocECF = [&](const QString &s, int t) {
            ecf << QStringLiteral("DOC %1 %2").arg(s).arg(t);
            return true;
        };
        // Lines reach this callback without a line end. It is added here so both printers can be
        // compared with one expected list.
        f.ImprimeLinhaDocNaoFiscalECF = [&](int, const QString &t) {
            ecf << t + "\r\n";
            return true;
        };
        f.FechaCupomNaoFiscalECF = [&] {
            ecf << "FECHA";
            return true;
        };
        EXPECT_TRUE(a.paf.ImprimeTransacaoTEF(0, c.vias, 25.5, "000042", "CARTAO", 1));
        QStringList semLinhaFim;
        // The feed goes to the fiscal printer as one single call that already holds its eight line
        // ends, so the callback above makes it nine.
        for (const QString &l : c.esperado)
            semLinhaFim << (l == SEP ? SEP + "\r\n" : l);
        // A receipt tied to a sale opens as type 0 with payment form, coupon and value, and is
        // recorded as CC; the cancellation's report above uses type 1 and RG.
        const QStringList esperadoECF = QStringList{"ABRE 0 CARTAO 000042 25.5", "DOC CC 0"} + semLinhaFim + QStringList{"FECHA"};
        EXPECT_EQ(ecf, esperadoECF);
    }
}

TEST(TefCliente, ReceiptWithoutItsSavedCopyOrPrinter)
{
    ScriptedDialogs dlg;
    // No callback is set yet, so the print must return false and not call an empty function.
    Ambiente a;
    // The fiscal printer is not reached until its wrappers are there.
    EXPECT_FALSE(a.paf.ImprimeTransacaoTEF(0, 1, 10, "1", "CARTAO", 1));
    bool fechou = false;
    TefImpressoraFiscal &f = a.paf.ImpressoraFiscalTEF;
    f.VerificaImpressoraLigada = [] { return true; };
    f.EmRelatorioGerencial = [] { return false; };
    f.AbreCupomNaoFiscalECF = [](int, const QString &, const QString &, double) { return true; };
    f.GravaDadosDocECF = [](const QString &, int) { return true; };
    f.ImprimeLinhaDocNaoFiscalECF = [](int, const QString &) { return true; };
    // An assignment on purpose: it notes the close and returns true.
    f.FechaCupomNaoFiscalECF = [&] { return fechou = true; };
    EXPECT_FALSE(a.paf.ImprimeTransacaoTEF(0, 1, 10, "1", "CARTAO", 1));
    // The saved copy is missing, but by then the receipt may be open on the printer, so it is
    // closed before false is returned.
    EXPECT_TRUE(fechou);
    EXPECT_FALSE(a.paf.ImprimeTransacaoTEFNFCe(0, 1, 10, "1", "CARTAO", 1));
    EXPECT_TRUE(a.cupom.isEmpty());

    // From here the copy and its field flag are present, so the two failures below can only come
    // from the open report and from the printer.
    a.gravaCopia(1, respostaSalva());
    a.paf.gPossuiCampo29 = true;
    f.EmRelatorioGerencial = [] { return true; };   // a management report is open
    EXPECT_FALSE(a.paf.ImprimeTransacaoTEF(0, 1, 10, "1", "CARTAO", 1));
    a.cupomFalha = true;
    // The EDeviceError thrown on opening is turned into false and does not reach the caller.
    EXPECT_FALSE(a.paf.ImprimeTransacaoTEFNFCe(0, 1, 10, "1", "CARTAO", 1));
}

TEST(TefCliente, ReceiptReachesTheRawSpoolerPrinterOfCupomIni)
{
    const QString why = CupsSandbox::unavailableReason();
    if (!why.isEmpty())
        PALMETRA_FERRAMENTA_AUSENTE(why.toStdString());
    // Plays the printer: a raw queue passes the job on unchanged, so what arrives here is what the
    // client sent.
    TcpFake sink;
    sink.run();
    CupsSandbox cups;
    cups.addRawQueue(QStringLiteral("Cupom"), QStringLiteral("socket://127.0.0.1:%1").arg(sink.port()));
    QString error;
    ASSERT_TRUE(cups.start(&error)) << error.toStdString();
    CupsPrinters::setServer(cups.server());
    gImpressoraCupom = QStringLiteral("Cupom");

    ScriptedDialogs dlg;
    Ambiente a;
    // Without the recording printer the client uses the queue named in gImpressoraCupom.
    a.paf.ImpressoraCupomTEF = nullptr;
    a.paf.sTEFViaUnica = false;
    a.paf.gPossuiCampo29 = true;
    a.gravaCopia(1, crlf({"000-000 = CRT", "009-000 = 0", "028-000 = 2", "029-001 = \"CART\xc3O\"",
                          "029-002 = \"  R$ 12,50 \"", "999-999 = 0"}));
    EXPECT_TRUE(a.paf.ImprimeTransacaoTEFNFCe(0, 1, 0, "0", "0", 1));
    // The spooler delivers in its own time, so this waits up to 15 real seconds for the connection
    // to close before the bytes are compared.
    EXPECT_TRUE(sink.waitClosed(15000)) << cups.errorLog().toStdString();
    // "Ã" arrives as the single byte \xc3, not as UTF-8, and the blanks in front of the amount are
    // kept.
    EXPECT_EQ(sink.received(), QByteArray("\x1b@           CUPOM TEF VINCULADO           \r\nCART\xc3O\r\n  R$ 12,50 \r\n\x0c"));
    // Server and queue name are global; left set, they would point later tests at a spooler that
    // has ended.
    CupsPrinters::setServer({});
    gImpressoraCupom.clear();
}

TEST(TefCliente, AnFFAnswerIsDeletedAtStart)
{
    // With FF both the answer and the acknowledgement file are deleted. With 0 both stay, because
    // an approval may still have to be settled.
    for (const char *status : {"FF", "0"}) {
        SCOPED_TRACE(status);
        Ambiente a;
        const QString resp = a.gp->pastaResp();
        QFile r(resp + "INTPOS.001");
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        r.write(crlf({"000-000 = CRT", "001-000 = 235959"}) + QByteArray("009-000 = ") + status + "\r\n"
                + crlf({"999-999 = 0"}));
        r.close();
        QFile s(resp + "IntPos.Sts");
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.close();
        a.paf.Verifica_Campo9();
        const bool apagado = QByteArray(status) == "FF";
        EXPECT_EQ(a.arquivos(resp).isEmpty(), apagado);
    }
}

TEST(TefCliente, ManagerIsStartedOnlyWhenItIsAnExecutableFile)
{
    ScriptedDialogs dlg;
    Ambiente a;
    const QString gp = a.raiz + "Tef_dial.exe";
    // Missing, a folder, a file without the right to run it.
    a.paf.CarregarDadosPathTEF();
    EXPECT_FALSE(a.paf.AbreGerenciadorPadrao());
    QDir().mkpath(gp);
    // The paths are loaded again after each change on disk, as the program is looked up at that
    // point and not when it is started.
    a.paf.CarregarDadosPathTEF();
    EXPECT_FALSE(a.paf.AbreGerenciadorPadrao());
    QDir().rmdir(gp);
    // A newly written file has no right to be executed, so it is found but must not be started.
    // Its upper-case name also shows that gPathGT takes the spelling on disk.
    QFile f(a.raiz + "TEF_DIAL.EXE");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    a.paf.CarregarDadosPathTEF();
    EXPECT_EQ(a.paf.gPathGT, a.raiz + "TEF_DIAL.EXE");
    EXPECT_FALSE(a.paf.AbreGerenciadorPadrao());
    EXPECT_EQ(dlg.texts(), std::vector<QString>(3, "Applicativo GP não encontrado!"));
}

#ifdef PALMETRA_TEFEMU_PATH
// The card sale through the fake manager program, which the client starts by its path.
TEST(TefCliente, CardSaleThroughTheManagerProgramItStarts)
{
    ScriptedDialogs dlg;
    Ambiente a;
    // The manager is another process here; the one inside the test would otherwise take the
    // requests first.
    a.relogio.gp = nullptr;
    // The program needs real time to act. At a quarter of the speed the 12 second wait for the
    // acknowledgement lasts 3 real seconds.
    a.relogio.escalaReal = 4;
    a.paf.gTefEsperaSTS = 12;
    {
        QFile r(a.raiz + "tefemu.roteiro");
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        r.write("aprova linhas=2 nsu=424242\n");
    }
    // The client looks for the manager under this name in its folder; the link puts the test
    // program there.
    ASSERT_TRUE(QFile::link(QStringLiteral(PALMETRA_TEFEMU_PATH), a.raiz + "Tef_dial.exe"));
    // Asks the program to end by creating its stop file. As a destructor it also runs when an
    // ASSERT leaves the test early, and being declared after the environment it runs before the
    // temporary folder is removed.
    struct Para
    {
        QString arq;
        ~Para()
        {
            QFile f(arq);
            f.open(QIODevice::WriteOnly);
            f.close();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the program sees it and ends
        }
    } para{a.raiz + "tefemu.parar"};

    QString mensagem;
    bool cheque = false;
    ASSERT_TRUE(a.paf.ExecutaTransacaoTEF(2, 1, 12.50, QStringLiteral("42"), mensagem, cheque));
    EXPECT_EQ(mensagem, "TRANSACAO APROVADA");
    // Just the notice: no "not found" box and no question, so the automatic start worked at the
    // first attempt.
    EXPECT_EQ(dlg.texts(), std::vector<QString>{"Gerenciador padrão desativado e será ativado automaticamente!"});
    EXPECT_TRUE(a.paf.ImprimeTransacaoTEFNFCe(0, 1, 0, "000042", "CARTAO", 1));
    EXPECT_TRUE(a.cupom.contains("COMPROVANTE CARTÃO LINHA 02\r\n"));
    EXPECT_TRUE(a.paf.ConfirmaTransacao(1, QString()));

    // The program's own log is read because the fake inside the test received nothing.
    QFile log(a.raiz + "tefemu.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray registro = log.readAll();
    EXPECT_TRUE(registro.contains("000-000 = CRT\r\n")) << registro.constData();
    EXPECT_TRUE(registro.contains("003-000 = 1250\r\n"));
    EXPECT_TRUE(registro.contains("000-000 = CNF\r\n"));
    EXPECT_TRUE(registro.contains("012-000 = 424242\r\n"));
}
#endif

// --- pending transactions of an order ---------------------------------------------------

namespace {
// Gives the pending-transaction tests a database with orders and their payment rows. The client
// decides from those rows which outcome message a saved copy gets.
class TefPendenciaTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // First, because the base class has to be set up before conn is used.
        DatabaseTest::SetUp();
        // The same company number the orders below are inserted with.
        gIDEmpresa = 1;
        gModoDocumento = 2;
    }
    void exec(const QString &sql) { conn->ExecuteDirect(sql); }
    void pedido(int id, const char *confirmada, int coo = 0)
    {
        exec(QString("insert into pedido (id, idcliente, id_vendedor, id_classificacao, idempresa, caixa, confirmada, "
                     "coo) values (%1, 1, 1, 1, 1, '001', '%2', %3)")
                 .arg(id)
                 .arg(confirmada)
                 .arg(coo));
    }
    // Here confirmado belongs to one payment row; the order has its own flag, confirmada. The two
    // together decide the outcome.
    void pagamento(int id, int idpedido, const char *confirmado)
    {
        exec(QString("insert into pedido_formapag (id, idpedido, id_formapag_cupom, valor, tipo_documento, "
                     "confirmado, vincular) values (%1, %2, 1, 10, 2, '%3', 'S')")
                 .arg(id)
                 .arg(idpedido)
                 .arg(confirmado));
    }
    // Returns an open dataset. The row order is a parameter because the number of the saved copy
    // is worked out from the position of the row.
    std::unique_ptr<ClientDataSet> pagamentos(int idpedido, const char *ordem)
    {
        auto ds = std::make_unique<ClientDataSet>();
        ds->setSQL(QString("select * from pedido_formapag f where f.idpedido = %1 order by %2").arg(idpedido).arg(ordem));
        ds->Open();
        return ds;
    }
};
} // namespace

TEST_F(TefPendenciaTest, UnconfirmedOrderUndoesItsTransactionsByRowAndNumber)
{
    pedido(7, "N");
    pagamento(1, 7, "S");
    pagamento(2, 7, "N");
    struct Caso
    {
        const char *ordem;
        const char *cnc, *ncn;   // the NSU of the copy each message carries
    };
    // Numbered from the count down in the order of the rows: the rows 'S','N' give CNC with 2
    // and NCN with 1; the order of the start-up's dataset ('N' first) gives NCN 2, CNC 1.
    const Caso casos[] = {{"f.id", "222222", "111111"}, {"f.confirmado", "111111", "222222"}};
    // The same two rows are read in both orders, and the expected NSUs change places: the row's
    // own flag picks the kind of message, its position picks the copy.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.ordem);
        ScriptedDialogs dlg;
        Ambiente a(false);
        a.gravaCopia(1, respostaSalva("111111"));
        a.gravaCopia(2, respostaSalva("222222"));
        auto ds = pagamentos(7, c.ordem);
        EXPECT_TRUE(a.paf.VerificaResolvePendenciaTEF(*ds, false, true));
        const auto cnc = a.gp->recebidas({"CNC"});
        const auto ncn = a.gp->recebidas({"NCN"});
        ASSERT_EQ(cnc.size(), 1);
        ASSERT_EQ(ncn.size(), 1);
        EXPECT_TRUE(cnc.first().bytes.contains(QByteArray("012-000 = ") + c.cnc + "\r\n"));
        EXPECT_TRUE(ncn.first().bytes.contains(QByteArray("012-000 = ") + c.ncn + "\r\n"));
        // Only the cancellation's own receipt is confirmed; nothing of the order.
        for (const auto &cnf : a.gp->recebidas({"CNF"})) {
            EXPECT_FALSE(cnf.bytes.contains("111111"));
            EXPECT_FALSE(cnf.bytes.contains("222222"));
        }
        EXPECT_FALSE(QFile::exists(a.copia(1)));
        EXPECT_FALSE(QFile::exists(a.copia(2)));
        EXPECT_EQ(std::count_if(dlg.texts().begin(), dlg.texts().end(),
                                [](const QString &t) { return t.startsWith("Cancelada a Transação"); }),
                  1);
    }
}

TEST_F(TefPendenciaTest, ConfirmedOrderConfirmsItsTransactionsNeverUndoesThem)
{
    pedido(8, "S");
    pagamento(1, 8, "S");
    pagamento(2, 8, "N");
    for (int tipo : {0, 1}) {
        SCOPED_TRACE(tipo);
        ScriptedDialogs dlg;
        Ambiente a(false);
        a.paf.sTipoTef = tipo;
        a.gravaCopia(1, respostaSalva("111111"));
        a.gravaCopia(2, respostaSalva("222222"));
        // Its slip printed before the run died (kind 0 confirms at the start only then).
        a.paf.MarcaComprovanteImpresso(2);
        auto ds = pagamentos(8, "f.confirmado");
        // With N sorted first, row N has number 2 and row S number 1. Type 0 sends one CNF, for
        // 222222, while type 1 confirms both and lists the numbers in that order.
        EXPECT_TRUE(a.paf.VerificaResolvePendenciaTEF(*ds, false, true));
        EXPECT_TRUE(a.gp->recebidas({"CNC", "NCN"}).isEmpty());
        const auto cnf = a.gp->recebidas({"CNF"});
        if (tipo == 0) {
            // The row confirmed during the closing is left; the last one is confirmed now.
            ASSERT_EQ(cnf.size(), 1);
            EXPECT_TRUE(cnf.first().bytes.contains("012-000 = 222222\r\n"));
            EXPECT_EQ(dlg.count(), 0);
        } else {
            ASSERT_EQ(cnf.size(), 2);
            EXPECT_EQ(dlg.texts(), std::vector<QString>{"Transação TEF efetuada. Favor re-imprimir último cupom.\r\n"
                                                        "NSU(s): 222222,111111\r\n"
                                                        "Para Rede Cielo utilizar últimos 6 digitos"});
        }
        // The copy of the row that was not confirmed again is removed as well.
        EXPECT_FALSE(QFile::exists(a.copia(1)));
        EXPECT_FALSE(QFile::exists(a.copia(2)));
    }
}

// The manager answered after the program died: at the next start the answer is settled by the
// register's last order, not deleted unread.
TEST_F(TefPendenciaTest, AnswerLeftByTheManagerIsSettledAtStart)
{
    pedido(20, "S");
    pedido(21, "N");
    const QByteArray recusada = crlf({"000-000 = CRT", "001-000 = 095959", "009-000 = 5", "030-000 = NEGADA",
                                      "999-999 = 0"});
    const QByteArray ff = crlf({"000-000 = CRT", "001-000 = 095959", "009-000 = FF", "999-999 = 0"});
    // The answer found, the register's last order (0 for none) and what must become of them. An
    // approval is confirmed only if that order was recorded and undone otherwise. A refusal is
    // cleared away without a message, and an FF answer is left untouched with false returned.
    struct Caso
    {
        const char *nome;
        QByteArray resposta;
        int pedido;
        bool resolvida;
        const char *enviada;   // the outcome message sent, or nullptr
        bool fica;             // the answer stays where the manager left it
    };
    const Caso casos[] = {
        {"approval, last order recorded", respostaSalva("333333"), 20, true, "CNF", false},
        {"approval, last order not recorded", respostaSalva("444444"), 21, true, "NCN", false},
        {"approval, no order", respostaSalva("555555"), 0, true, "NCN", false},
        {"refusal", recusada, 20, true, nullptr, false},
        {"manager's own leftover", ff, 20, false, nullptr, true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        ScriptedDialogs dlg;
        Ambiente a(false);
        QFile f(a.gp->pastaResp() + "INTPOS.001");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.resposta);
        f.close();
        EXPECT_EQ(a.paf.ResolveRespostaDeixadaTEF(c.pedido), c.resolvida);
        const auto desfechos = a.gp->recebidas({"CNF", "NCN", "CNC"});
        if (c.enviada) {
            ASSERT_EQ(desfechos.size(), 1);
            EXPECT_TRUE(desfechos.first().bytes.contains(QByteArray("000-000 = ") + c.enviada + "\r\n"));
            // Cuts the NSU line out of the answer: "012-000 = 333333" is 16 characters and CR LF
            // makes 18. The message must carry that same line.
            EXPECT_TRUE(desfechos.first().bytes.contains(c.resposta.mid(c.resposta.indexOf("012-000"), 18)));
        } else {
            EXPECT_TRUE(desfechos.isEmpty());
        }
        EXPECT_EQ(QFile::exists(a.gp->pastaResp() + "INTPOS.001"), c.fica);
        // Number 99 holds a left-over answer until its outcome is sent; once settled nothing may
        // remain there.
        EXPECT_FALSE(QFile::exists(a.copia(99)));
        // Nothing left to settle at the start after.
        if (c.resolvida)
            EXPECT_FALSE(a.paf.ResolveRespostaDeixadaTEF(c.pedido));
    }
}

// A kept approval whose outcome could not be sent (the manager away) is settled at a later start.
TEST_F(TefPendenciaTest, KeptLeftoverApprovalIsSettledWhenTheManagerReturns)
{
    pedido(22, "S");
    ScriptedDialogs dlg;
    Ambiente a(false);
    // Only the kept copy exists and the answer folder is empty, so the client must look at the
    // copy as well.
    a.gravaCopia(99, respostaSalva("666666"));
    EXPECT_TRUE(a.paf.ResolveRespostaDeixadaTEF(22));
    const auto cnf = a.gp->recebidas({"CNF"});
    ASSERT_EQ(cnf.size(), 1);
    EXPECT_TRUE(cnf.first().bytes.contains("012-000 = 666666\r\n"));
    EXPECT_FALSE(QFile::exists(a.copia(99)));
}

TEST_F(TefPendenciaTest, SaleIsConfirmedOnlyForAConfirmedOrder)
{
    Ambiente a(false);
    pedido(1, "S", 42);
    pedido(2, "N", 43);
    gModoDocumento = 2;
    // In mode 2 the order's own flag decides; an unknown order and order 0 both count as not
    // closed.
    EXPECT_TRUE(a.paf.VerificaCupomFiscalFechado(1));
    EXPECT_FALSE(a.paf.VerificaCupomFiscalFechado(2));
    EXPECT_FALSE(a.paf.VerificaCupomFiscalFechado(99));   // no order
    EXPECT_FALSE(a.paf.VerificaCupomFiscalFechado(0));

    gModoDocumento = 0;
    // In mode 0 the flag alone is not enough: today's last sale coupon in controledocecf must also
    // carry the order's number, 42 for order 1.
    EXPECT_FALSE(a.paf.VerificaCupomFiscalFechado(1));   // no sale coupon today
    // The real date, not the one of the virtual clock, since the coupon has to be of today.
    const QString hoje = QDate::currentDate().toString("yyyy-MM-dd");
    exec(QString("insert into controledocecf (id, coo, sigla, data) values (1, 42, 'RV', '%1')").arg(hoje));
    EXPECT_TRUE(a.paf.VerificaCupomFiscalFechado(1));
    // Without an order number the check goes by the last coupon of the day, here 42 of the
    // confirmed order 1.
    EXPECT_TRUE(a.paf.VerificaCupomFiscalFechado());
    EXPECT_FALSE(a.paf.VerificaCupomFiscalFechado(2));   // today's last coupon is another order's
    exec(QString("insert into controledocecf (id, coo, sigla, data) values (2, 43, 'RV', '%1')").arg(hoje));
    // The last coupon is now 43, which belongs to order 2, and that order is not confirmed.
    EXPECT_FALSE(a.paf.VerificaCupomFiscalFechado());
    gModoDocumento = 2;
}
