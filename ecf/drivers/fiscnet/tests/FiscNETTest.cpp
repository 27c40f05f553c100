/*
 * Drives the FiscNET ECF driver against a simulated printer and checks both the frames it sends
 * and the state it reports. The protocol tests use the command and reply classes alone. The others
 * build a bench that joins a real TVURiECF to a fake serial printer, whose handler answers from
 * maps the test can change between calls. Commands and their parameters are logged in order, so a
 * test clears the log, calls the component and compares the sequence. Vendor libraries are
 * replaced by in-process functions that record their calls.
 */
#include "ecf/drivers/fiscnet/VURiECFFiscNET.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeFiscNET.h"
#include "testing/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

// Makes bytes readable in failure messages: printable ASCII stays, anything else becomes its hex
// code in angle brackets, so ESC shows as <1B>.
inline std::string TextoBytes(const QByteArray &b)
{
    std::string r;
    for (char c : b) {
        // Without the cast a byte such as 0xE9 would be negative where char is signed, and %02X
        // would print it sign-extended instead of as E9.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) {
            char x[8];
            std::snprintf(x, sizeof x, "<%02X>", u);
            r += x;
        } else {
            r += c;
        }
    }
    return r;
}
// GoogleTest finds this by argument-dependent lookup. QByteArray lives in the global namespace, so
// the function has to stay there too; inside the unnamed namespace below it would not be found.
void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << TextoBytes(b) << '"'; }

namespace {

// A FiscNET printer: registers by name, numbered errors by command, a print buffer read back.
struct Impressora
{
    // Held by responde for a whole command and by the accessors while they copy or clear, so a
    // reader never sees a command logged without its parameters.
    std::mutex m;
    QList<QByteArray> cmds;
    // Runs parallel to cmds: params[i] belongs to cmds[i]. responde appends to both and limpa
    // empties both; ultimo relies on the shared index.
    QList<QMap<QByteArray, QByteArray>> params;
    // The blanks around the brand and the serial number are deliberate input: the activation test
    // expects the serial number trimmed but the brand's trailing blank kept in ModeloStr.
    QMap<QByteArray, QByteArray> textos{{"VersaoSW", "01.02.03"}, {"Marca", "Elgin "}, {"Modelo", "ELGIN FIT"},
                                        {"TextoLivre", ""}, {"NumeroSerieECF", " EL0123456789 "}};
    // An integer register that is not listed answers 0, and a money register that is not listed
    // answers 0,00, so a test sets only what it looks at.
    QMap<QByteArray, QByteArray> inteiros{{"EstadoFiscal", "1"}, {"Indicadores", "0"}, {"COO", "123"}, {"CRZ", "41"},
                                          {"ContadorProprietarios", "1"}, {"TipoUltimoDocEmitido", "3"}};
    QMap<QByteArray, QByteArray> moedas{{"GT", "1.234,56"}};
    // The gap between 1 and 4 shows whether the driver keeps the printer's code or merely numbers
    // the entries it finds.
    QMap<int, QByteArray> aliquotas{{0, "18,00"}, {1, "12,00"}, {4, "5,00"}};
    QMap<QByteArray, QList<QByteArray>> erros; // command (or register) -> queued error texts "code NomeErro"
    QList<QByteArray> impressao;
    QByteArray dadosZ;
    int primeiroMeio = 1; // day-total arrays answer 11017 below this index

    // Takes the oldest queued error for this key, or returns empty when there is none. A queued
    // error therefore spoils one command only, and a retry of the same command succeeds once the
    // queue has run out.
    QByteArray erro(const QByteArray &chave)
    {
        if (!erros.contains(chave) || erros[chave].isEmpty())
            return {};
        return erros[chave].takeFirst();
    }
    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        const QByteArray &c = f.comando;
        const auto p = FakeFiscNET::parametros(f);
        // Logged before any error is looked up, so refused commands count too. The tests that
        // count retries depend on this.
        cmds << c;
        params << p;
        FakeReply r;
        auto ok = [&](const QByteArray &v) {
            r.corpo = FakeFiscNET::resposta(f.seq, 0, v);
            return r;
        };
        // Splits the queued text at its first blank: "8092 ErroCMDHoraInvalida" becomes return
        // code 8092 and NomeErro="ErroCMDHoraInvalida".
        auto falha = [&](const QByteArray &e) {
            const qsizetype b = e.indexOf(' ');
            r.corpo = FakeFiscNET::resposta(f.seq, e.left(b).toInt(), "NomeErro=\"" + e.mid(b + 1) + "\" Circunstancia=\"x\"");
            return r;
        };
        QByteArray e = erro(c);
        // An error queued under the command name comes first. The register names are tried only
        // while none has been found, so a register's queue is not used up by a command that fails
        // anyway.
        for (const QByteArray &k : {p.value("NomeTexto"), p.value("NomeInteiro"), p.value("NomeDadoMonetario")})
            if (e.isEmpty() && !k.isEmpty())
                e = erro(k);
        if (!e.isEmpty())
            return falha(e);
        if (c == "LeTexto") {
            const QByteArray n = p.value("NomeTexto");
            if (n == "DadosUltimaReducaoZ")
                return ok("ValorTexto=\"" + dadosZ + "\"");
            return ok("ValorTexto=\"" + textos.value(n) + "\"");
        }
        if (c == "LeInteiro")
            return ok("ValorInteiro=" + inteiros.value(p.value("NomeInteiro"), "0"));
        if (c == "LeMoeda") {
            const QByteArray n = p.value("NomeDadoMonetario");
            // The prefix up to the bracket is 22 characters long, so mid(22, 2) is the two-digit
            // index. With primeiroMeio at 1, entry [00] is refused and [01] is answered.
            if (n.startsWith("TotalDiaMeioPagamento[") && n.mid(22, 2).toInt() < primeiroMeio)
                return falha("11017 ErroProtIndiceForaFaixa");
            return ok("ValorMoeda=" + moedas.value(n, "0,00"));
        }
        if (c == "LeIndicador")
            return ok("ValorNumericoIndicador=1 ValorTextoIndicador=\"0\"");
        if (c == "LeData")
            return ok("ValorData=#17/03/2026#");
        if (c == "LeHora")
            return ok("ValorHora=#10:15:30#");
        if (c == "LeAliquota") {
            const int k = p.value("CodAliquotaProgramavel").toInt();
            // A slot without a rate is an error reply, not an empty value, so the driver has to
            // tell this refusal from a real failure while it loads the table.
            if (!aliquotas.contains(k))
                return falha("8026 ErroCMDAliquotaNaoCarregada");
            return ok("AliquotaICMS=t CodAliquotaProgramavel=" + QByteArray::number(k) + " PercentualAliquota=" + aliquotas[k]);
        }
        if (c == "LeMeioPagamento") {
            // Just two payment means exist: -2, cash without a linked coupon, and 3, card with
            // one. The negative code checks that the index is kept as text with its sign.
            const int k = p.value("CodMeioPagamentoProgram").toInt();
            if (k != -2 && k != 3)
                return falha("8027 ErroCMDFormaPagamentoIndefinida");
            return ok("CodMeioPagamentoProgram=" + QByteArray::number(k) + " NomeMeioPagamento=\""
                      + (k == -2 ? "Dinheiro" : "Cartao") + "\" PermiteVinculado=" + (k == 3 ? "t" : "f"));
        }
        if (c == "LeNaoFiscal" && p.value("CodNaoFiscal") == "1")
            return ok("CodNaoFiscal=1 NomeNaoFiscal=\"SANGRIA\"");
        if (c == "LeNaoFiscal" || c == "LeGerencial")
            return falha(c == "LeNaoFiscal" ? "8028 ErroCMDNaoFiscalIndefinido" : "8029 ErroCMDGerencialNaoDefinido");
        // Hands out one block of the print buffer per call, then an empty text once the blocks are
        // used up.
        if (c == "LeImpressao")
            return ok(impressao.isEmpty() ? QByteArray("TextoImpressao=\"\"") : "TextoImpressao=\"" + impressao.takeFirst() + "\"");
        // A command not handled above succeeds without data, which is enough for the commands that
        // open, sell, pay or close.
        return ok({});
    }
    QList<QByteArray> comandos()
    {
        std::lock_guard l(m);
        return cmds;
    }
    // The commands that act (no reads).
    QList<QByteArray> acoes()
    {
        QList<QByteArray> r;
        // comandos() locks and returns a copy, so no lock is taken here: std::mutex is not
        // recursive. The filter goes by the prefix "Le" alone, which leaves EmiteLeituraMF among
        // the actions.
        for (const QByteArray &c : comandos())
            if (!c.startsWith("Le"))
                r << c;
        return r;
    }
    QMap<QByteArray, QByteArray> ultimo(const QByteArray &cmd)
    {
        std::lock_guard l(m);
        // Searches from the end, so after two sales it gives the parameters of the second. A
        // command that was never sent gives an empty map, whose values read as empty.
        for (int i = int(cmds.size()) - 1; i >= 0; --i)
            if (cmds[i] == cmd)
                return params[i];
        return {};
    }
    // Empties the log only. Registers, queued errors and print blocks stay as the test left them.
    void limpa()
    {
        std::lock_guard l(m);
        cmds.clear();
        params.clear();
    }
};

// The bench for one test: fake port, simulated printer and component, already activated. ecf is
// declared after fake and imp, so it is destroyed before the printer it talks to.
struct Bancada
{
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeFiscNET>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    explicit Bancada(const QByteArray &marca = "Elgin ")
    {
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM5"), fake.slavePath());
        // The driver has to be registered before setModelo asks for the model, and the model
        // chosen before driver() casts to it.
        RegistrarDriverFiscNET();
        // Set before Ativar, so that whatever activation reads already carries the brand the test
        // asked for.
        imp.textos["Marca"] = marca;
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfFiscNET);
        ecf.setPorta(QStringLiteral("COM5"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        driver()->PausaLeituraMs = 0;
        ecf.Ativar();
        // Drops the commands sent by the activation, so the sequences and counts in the tests
        // start at zero.
        imp.limpa();
        dialogs.allowLeftovers();
    }
    ~Bancada()
    {
        // An exception leaving a destructor would end the whole test program. Swallowing it also
        // makes sure that the two static settings below are put back for the next test.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    // The cast is unchecked; it holds because the constructor selects ecfFiscNET and the tests do
    // not change the model afterwards.
    TVURiECFFiscNET *driver() { return static_cast<TVURiECFFiscNET *>(ecf.ECF()); }
};

} // namespace

TEST(FiscNETProtocolo, ComandosDosExemplos)
{
    TVURiECFFiscNETComando c;
    c.setNomeComando(QStringLiteral("AbreGaveta"));
    // The last field is the length of what stands before the final semicolon: "{1;AbreGaveta;" has
    // 14 characters. The counter comes first and moves on each time a command name is set.
    EXPECT_EQ(c.Comando(), QByteArray("{1;AbreGaveta;;14}"));
    c.setNomeComando(QStringLiteral("AcertaHorarioVerao"));
    c.AddParamInteger(QStringLiteral("EntradaHV"), 1);
    EXPECT_EQ(c.Comando(), QByteArray("{2;AcertaHorarioVerao;EntradaHV=1;33}"));
    c.setCont(6);
    c.setNomeComando(QStringLiteral("LeTexto"));
    c.AddParamString(QStringLiteral("NomeTexto"), "VersaoSW");
    EXPECT_EQ(c.Comando(), QByteArray("{7;LeTexto;NomeTexto=\"VersaoSW\";31}"));
    // The counter wraps after 250, and the next command is number 1, not 251 or 0.
    c.setCont(250);
    c.setNomeComando(QStringLiteral("X"));
    EXPECT_EQ(c.Cont(), 1);

    struct Caso
    {
        const char *nome;
        QByteArray valor, linha;
    } casos[] = {
        {"barra e aspas", "\\\"", "T=\"\\\\\\\"\""},
        {"byte alto", "caf\xE9", "T=\"caf\\xE9\""},
        {"brancos no fim", "ABC   ", "T=\"ABC\""},
        // A literal backslash-x stays what it was.
        {"barra x literal", "C:\\x41", "T=\"C:\\\\x41\""},
    };
    // Setting the name also drops the previous parameters, which is why each case finds exactly
    // one. A backslash is doubled and a quote gets a backslash, so the two-character input of the
    // first case grows to four between the quotes.
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        c.setNomeComando(QStringLiteral("X"));
        c.AddParamString(QStringLiteral("T"), k.valor);
        ASSERT_EQ(c.Params().size(), 1);
        EXPECT_EQ(c.Params().at(0), k.linha);
    }
    c.setNomeComando(QStringLiteral("X"));
    // An empty string adds no parameter at all, so five lines are expected from six calls. Numbers
    // use a decimal comma with up to four places: 7.654321 goes out as 7,6543 and 10 as plain 10.
    c.AddParamString(QStringLiteral("IdConsumidor"), {});
    c.AddParamDouble(QStringLiteral("Valor"), 7.654321);
    c.AddParamDouble(QStringLiteral("Q"), 10);
    c.AddParamBool(QStringLiteral("B"), false);
    c.AddParamDateTime(QStringLiteral("Hora"), QDateTime(QDate(2015, 12, 1), QTime(14, 30)), QLatin1Char('T'));
    c.AddParamDateTime(QStringLiteral("DataInicial"), QDateTime(QDate(2015, 12, 1), QTime(14, 30)), QLatin1Char('D'));
    EXPECT_EQ(c.Params(), (QList<QByteArray>{"Valor=7,6543", "Q=10", "B=f", "Hora=#14:30:00#", "DataInicial=#01/12/2015#"}));
}

TEST(FiscNETProtocolo, RespostasEFimDeLeitura)
{
    TVURiECFFiscNETResposta r;
    r.setResposta("{3;0;ValorTexto=\"01.00.01\" Nome=X;36}");
    EXPECT_EQ(r.Cont(), 3);
    EXPECT_EQ(r.CodRetorno(), 0);
    EXPECT_EQ(r.Tamanho(), 36);
    EXPECT_EQ(r.Valor("ValorTexto"), QByteArray("01.00.01"));
    EXPECT_EQ(r.Valor("Nome"), QByteArray("X"));
    // The reply is read back the other way round: an escaped quote does not end the value, and the
    // # marks around a date are removed.
    r.setResposta("{4;0;T=\"a\\\"b\" D=#01/02/2026#;20}");
    EXPECT_EQ(r.Valor("T"), QByteArray("a\"b"));
    EXPECT_EQ(r.Valor("D"), QByteArray("01/02/2026"));
    // A counter or a return code that is not a number raises an error instead of being read as 0,
    // which would look like success.
    EXPECT_THROW(r.setResposta("{x;0;;5}"), EVURiECFErro);
    EXPECT_THROW(r.setResposta("{1;y;;5}"), EVURiECFErro);
    RecordingFacade f;
    TVURiECFFiscNET d(&f);
    QDateTime t;
    // A reply ends only when the closing brace is there and the fields are complete: the first
    // text lacks the brace, the second has it but lacks fields.
    QByteArray a = "{1;0;V=1;9";
    EXPECT_FALSE(d.VerificaFimLeitura(a, t));
    a = "{1;0}";
    EXPECT_FALSE(d.VerificaFimLeitura(a, t));
    a = "{1;0;V=1;9}";
    EXPECT_TRUE(d.VerificaFimLeitura(a, t));
    EXPECT_EQ(TVURiECFFiscNET::DescricaoErroDLL(-8), QStringLiteral("Não existe redução executada na data informada."));
    EXPECT_TRUE(TVURiECFFiscNET::DescricaoErroDLL(-20).isEmpty());
    using D = TVURiECFTipoDocumento;
    // Builds a set from a braced list. The parentheses of the call also keep the commas inside the
    // braces from splitting the arguments of the EXPECT macros.
    auto conjunto = [](std::initializer_list<D> l) { return TVURiECFTipoDocumentoSet(l); };
    EXPECT_EQ(TVURiECFFiscNET::DocumentosToStr(conjunto({D::docCF, D::docCNF})), QStringLiteral("3,4,5,6"));
    EXPECT_EQ(TVURiECFFiscNET::DocumentosToStr(conjunto({D::docSangria})), QStringLiteral("6"));
    // An empty filter text results both from a type that has no code and from the full set.
    EXPECT_TRUE(TVURiECFFiscNET::DocumentosToStr(conjunto({D::docCFBP})).isEmpty());
    EXPECT_TRUE(TVURiECFFiscNET::DocumentosToStr(docTodosSet()).isEmpty());
}

TEST(FiscNETNaPorta, AtivacaoEstadoERegistradores)
{
    Bancada b;
    EXPECT_EQ(b.ecf.ECF()->ModeloStr(), QStringLiteral("FiscNET: Elgin  - ELGIN FIT"));
    EXPECT_EQ(b.driver()->MarcaECF(), QStringLiteral("elgin"));
    EXPECT_EQ(b.ecf.ECF()->Colunas(), 48);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    b.imp.inteiros["Indicadores"] = "32";
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estBloqueada);
    b.imp.inteiros["Indicadores"] = "128";
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerZ);
    // Indicadores still holds 128 here, so this also checks that an open coupon takes precedence
    // over a pending Z reduction.
    b.imp.inteiros["EstadoFiscal"] = "2";
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    // The printer goes on answering 2 for EstadoFiscal. The change from sale to payment comes from
    // the driver remembering the subtotal.
    b.ecf.SubtotalizaCupom(0);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    b.imp.inteiros["EstadoFiscal"] = "64";
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRelatorio);
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000123"));
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("EL0123456789"));
    EXPECT_DOUBLE_EQ(b.ecf.GrandeTotal(), 1234.56);
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 17), QTime(10, 15, 30)));
    EXPECT_TRUE(b.ecf.GavetaAberta());
}

TEST(FiscNETNaPorta, CupomInteiro)
{
    Bancada b;
    // Loads the rate table up front, so that its reads fall before the log is cleared.
    b.ecf.Aliquotas();
    b.imp.limpa();
    b.ecf.AbreCupom(QStringLiteral("12345678909"), QStringLiteral("JOSE"), {});
    // The discount of 1.5 is not part of the sale command: it follows as an AcresceItemFiscal of
    // its own with the negative value -1,5.
    b.ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("ARROZ"), QStringLiteral("T1"), 2, 3.5, 1.5,
                    QStringLiteral("U"), QStringLiteral("$"), QStringLiteral("D"));
    b.ecf.VendeItem(QStringLiteral("7892"), QStringLiteral("FEIJAO"), QStringLiteral("F"), 1, 5);
    b.ecf.CancelaItemVendido(2);
    b.ecf.SubtotalizaCupom(-1);
    b.ecf.EfetuaPagamento(QStringLiteral("-2"), 10);
    b.ecf.FechaCupom("OBRIGADO");
    EXPECT_EQ(b.imp.acoes(), (QList<QByteArray>{"AbreCupomFiscal", "VendeItem", "AcresceItemFiscal", "VendeItem",
                                                "CancelaItemFiscal", "AcresceSubtotal", "PagaCupom", "ImprimeTexto",
                                                "EncerraDocumento"}));
    const auto v = b.imp.ultimo("AcresceItemFiscal");
    EXPECT_EQ(v.value("ValorAcrescimo"), QByteArray("-1,5"));
    // The last VendeItem is the second item, sold with rate F, which the driver turns into the
    // code -2.
    const auto item = b.imp.ultimo("VendeItem");
    EXPECT_EQ(item.value("CodAliquota"), QByteArray("-2"));
    EXPECT_EQ(b.imp.ultimo("AbreCupomFiscal").value("IdConsumidor"), QByteArray("12345678909"));
}

TEST(FiscNETNaPorta, Sangria)
{
    Bancada b;
    // The names have to be resolved to the printer's codes first: SANGRIA is non-fiscal code 1,
    // and DINHEIRO matches "Dinheiro", code -2, whatever the case.
    b.ecf.Sangria(10, "RETIRADA", QStringLiteral("SANGRIA"), QStringLiteral("DINHEIRO"));
    EXPECT_EQ(b.imp.acoes(), (QList<QByteArray>{"AbreCupomNaoFiscal", "EmiteItemNaoFiscal", "PagaCupom", "ImprimeTexto",
                                                "EncerraDocumento"}));
    EXPECT_EQ(b.imp.ultimo("EmiteItemNaoFiscal").value("CodNaoFiscal"), QByteArray("1"));
    EXPECT_EQ(b.imp.ultimo("PagaCupom").value("CodMeioPagamento"), QByteArray("-2"));
    EXPECT_EQ(b.imp.ultimo("PagaCupom").value("Valor"), QByteArray("10"));
}

TEST(FiscNETNaPorta, CancelamentoComVinculadosTemLimite)
{
    Bancada b;
    b.imp.erros["CancelaCupom"] = {"8086 ErroCMDCCDPendente", "0"};
    // Leaves one queued error, so the first cancel is refused, the linked receipt is reversed and
    // closed, and the second cancel goes through.
    b.imp.erros["CancelaCupom"].removeLast();
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.imp.acoes(), (QList<QByteArray>{"CancelaCupom", "EstornaCreditoDebito", "EncerraDocumento", "CancelaCupom"}));
    EXPECT_EQ(b.imp.ultimo("EstornaCreditoDebito").value("COO"), QByteArray("123"));
    // A printer that keeps asking for reversals: the loop ends with its error.
    b.imp.limpa();
    b.driver()->LimiteEstornos = 3;
    // Ten errors are more than the limit of three reversals, so the queue cannot run dry and let
    // the cancel succeed. The code differs from the 8086 above while the name is the same, and
    // reversals are still expected.
    for (int i = 0; i < 10; ++i)
        b.imp.erros["CancelaCupom"] << "8000 ErroCMDCCDPendente";
    EXPECT_THROW(b.ecf.CancelaCupom(), EVURiECFErro);
    EXPECT_EQ(b.imp.comandos().count("EstornaCreditoDebito"), 3);
}

TEST(FiscNETNaPorta, TabelasPassamOErroEBaseTemLimite)
{
    Bancada b;
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ((*a)[2]->Indice, QStringLiteral("4"));
    // Sixteen slots are asked although three hold a rate; refused slots are skipped and do not end
    // the search.
    EXPECT_EQ(b.imp.comandos().count("LeAliquota"), 16);
    TVURiECFFormasPagamento *fp = b.ecf.FormasPagamento();
    ASSERT_EQ(fp->Count(), 2);
    EXPECT_EQ((*fp)[0]->Indice, QStringLiteral("-2"));
    EXPECT_TRUE((*fp)[1]->PermiteVinculado);
    b.imp.moedas["TotalDiaDinheiro"] = "10,00";
    // The second payment means has code 3, yet its total is expected from entry [01]: the day
    // totals go by place, not by code.
    b.imp.moedas["TotalDiaMeioPagamento[01]"] = "5,50";
    b.ecf.LerTotaisFormaPagamento();
    EXPECT_DOUBLE_EQ((*fp)[0]->Total, 10);
    EXPECT_DOUBLE_EQ((*fp)[1]->Total, 5.5);

    // A load that fails for another reason is reported, and the table is loaded again next time.
    b.imp.erros["LeAliquota"] = {"1 ErroProtComunicacao"};
    EXPECT_THROW(b.driver()->CarregaAliquotas(), EVURiECFSemResposta);
    EXPECT_EQ(b.ecf.Aliquotas()->Count(), 3);

    // A printer that refuses every index ends the search.
    Bancada c;
    // The index has two digits, so 99 is its highest value and 1000 refuses all of them.
    c.imp.primeiroMeio = 1000;
    c.ecf.FormasPagamento();
    EXPECT_THROW(c.ecf.LerTotaisFormaPagamento(), EVURiECFErro);
    EXPECT_EQ(c.imp.comandos().count("LeMoeda"), 99);
}

TEST(FiscNETNaPorta, DadosDaUltimaReducaoMarcamOQueFalta)
{
    Bancada b;
    QByteArray z(468, '0');
    // Each replacement has the length it replaces, which keeps the text at 468 characters and the
    // later offsets valid. The last two of the 18 digits are cents, giving 1234.56.
    z.replace(2, 18, "000000000000123456");
    z.replace(20, 14, "ABCDEFGHIJKLMN"); // not a number
    z.replace(450, 6, "000120");
    z.replace(462, 6, "160326");
    b.imp.dadosZ = z;
    b.ecf.DadosUltimaReducaoZ();
    TVURiECFDadosRZ &r = b.ecf.ECF()->DadosReducaoZClass();
    EXPECT_DOUBLE_EQ(r.ValorGrandeTotal, 1234.56);
    // A field that cannot be read becomes -1, so it differs from a true zero and does not stop the
    // other fields from loading.
    EXPECT_DOUBLE_EQ(r.CancelamentoICMS, -1);
    EXPECT_EQ(r.COO, 120);
    // The 41 comes from the CRZ register; the Z data above do not contain it.
    EXPECT_EQ(r.CRZ, 41);
    EXPECT_EQ(r.DataDoMovimento(), QDate(2026, 3, 16));
}

TEST(FiscNETNaPorta, LeiturasEReducao)
{
    Bancada b;
    // The literals are split after \x1B because a hex escape takes in every hex digit that
    // follows: "\x1BE" would be one oversized character instead of ESC and E.
    b.imp.impressao = {QByteArray("\x1B" "ETITULO\x1B" "F\n") + QByteArray(48, '-') + "\n", "LINHA\n"};
    QStringList linhas;
    b.ecf.LeituraXSerial(linhas);
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("TITULO"), QString(48, QLatin1Char('-')), QStringLiteral("LINHA")}));
    b.imp.erros["EmiteReducaoZ"] = {"8092 ErroCMDHoraInvalida"};
    b.ecf.ReducaoZ(QDateTime(QDate(2026, 3, 17), QTime(23, 0)));
    EXPECT_EQ(b.imp.comandos().count("EmiteReducaoZ"), 2);
    // The first attempt carries the time and is refused with 8092; the second must leave the time
    // out.
    EXPECT_FALSE(b.imp.ultimo("EmiteReducaoZ").contains("Hora"));
    b.ecf.LeituraMemoriaFiscal(10, 20);
    EXPECT_EQ(b.imp.ultimo("EmiteLeituraMF").value("ReducaoInicial"), QByteArray("10"));
}

namespace {
// Stands in for the vendor libraries. The members are static because the libraries are called
// through plain function pointers, which carry no object.
struct Libs
{
    static inline QStringList chamadas;
    static inline bool escreve = true;
    static inline std::function<bool()> portaLivre;
    static inline bool livre = true;
    static int LeMemorias(const char *, const char *bin, const char *, char)
    {
        // Once false it stays false, so one call made while the port is still open is enough to
        // fail the test. An unset portaLivre counts as not free.
        livre = livre && portaLivre && portaLivre();
        chamadas << QStringLiteral("DLLReadLeMemorias");
        if (escreve) {
            QFile f(QString::fromLocal8Bit(bin));
            f.open(QIODevice::WriteOnly);
            f.write("BIN");
        }
        return 0;
    }
    static int ATO17(const char *, const char *alvo, const char *a, const char *b, char k, const char *, const char *t)
    {
        chamadas << QStringLiteral("DLLATO17GeraArquivo(%1,%2,%3,%4)").arg(a, b).arg(QChar::fromLatin1(k)).arg(t);
        if (escreve) {
            QFile f(QString::fromLocal8Bit(alvo));
            f.open(QIODevice::WriteOnly);
            f.write("TXT");
        }
        return 0;
    }
    static void instala()
    {
        chamadas.clear();
        escreve = true;
        livre = true;
        // Picks the function by the end of the path, so the folder does not matter. A library with
        // another name is created without functions.
        DriverKit::setFabricaBiblioteca([](const QString &caminho) {
            auto b = std::make_unique<DriverKit::BibliotecaEmProcesso>(caminho);
            if (caminho.endsWith(QStringLiteral("Leitura.dll")))
                b->Define("DLLReadLeMemorias", &LeMemorias);
            if (caminho.endsWith(QStringLiteral("ATO17.dll")))
                b->Define("DLLATO17GeraArquivo", &ATO17);
            return std::unique_ptr<DriverKit::BibliotecaFabricante>(std::move(b));
        });
    }
};
} // namespace

TEST(FiscNETBiblioteca, OutrosFabricantesArquivosConferidos)
{
    Bancada b("Urano");
    Libs::instala();
    Libs::portaLivre = [&] { return !b.ecf.Device().Ativo(); };
    const QByteArray alvo = QFile::encodeName(b.dir.filePath(QStringLiteral("cotepe.txt")));
    b.ecf.ArquivoMFD_DLL(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 2), QTime()), alvo, {},
                         TVURiECFFinalizaArqMFD::finMFD);
    EXPECT_TRUE(Libs::livre);
    EXPECT_TRUE(b.ecf.Ativo());
    // The order matters: the memory is dumped first and the Ato 17 file is generated afterwards,
    // with the dates as yyyyMMdd.
    EXPECT_EQ(Libs::chamadas, (QStringList{QStringLiteral("DLLReadLeMemorias"),
                                           QStringLiteral("DLLATO17GeraArquivo(20260301,20260302,M,MFD)")}));
    // A library that answers success and writes nothing is a failure.
    Libs::escreve = false;
    EXPECT_THROW(b.ecf.ArquivoMFD_DLL(1, 10, alvo, {}, TVURiECFFinalizaArqMFD::finMFD, TVURiECFTipoContador::tpcCOO),
                 EVURiECFErro);
    EXPECT_TRUE(b.ecf.Ativo());
    // A binary dump that fails leaves the earlier target in place.
    const QString antigo = b.dir.filePath(QStringLiteral("mf.bin"));
    {
        QFile f(antigo);
        f.open(QIODevice::WriteOnly);
        f.write("ANTIGO");
    }
    EXPECT_THROW(b.ecf.ArquivoMF_Binario_DLL(QFile::encodeName(antigo)), EVURiECFErro);
    QFile f(antigo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("ANTIGO"));
    f.close();
    Libs::escreve = true;
    b.ecf.ArquivoMF_Binario_DLL(QFile::encodeName(antigo));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("BIN"));
    // The factory is static and would otherwise go on serving the test functions to later tests.
    DriverKit::setFabricaBiblioteca({});
}

// A raw command with parameter lines: each line goes out as it stands, name=value, the quoted
// ones keeping their quotes once (the command text's frame rules, its length field included).
TEST(FiscNETNaPorta, ComandoDiretoComLinhasDeParametros)
{
    Bancada b;
    b.fake.limpaRegistro();
    b.ecf.EnviaComando(QByteArray("AbreCreditoDebito;COO=308\r\nCodMeioPagamento=-2\r\nNomeTexto=\"A B\"\r\n"));
    const QList<FakeFrame> c = b.fake.frames();
    ASSERT_FALSE(c.isEmpty());
    const QByteArray q = c.last().bruto;
    const QByteArray corpo = q.left(q.lastIndexOf(';'));
    // Cuts off the brace and the counter, which depends on how many commands went before, and
    // compares only name and parameters.
    const QByteArray nome = corpo.mid(corpo.indexOf(';'));
    EXPECT_EQ(nome, QByteArray(";AbreCreditoDebito;COO=308 CodMeioPagamento=-2 NomeTexto=\"A B\""));
    EXPECT_EQ(q.mid(q.lastIndexOf(';') + 1), QByteArray::number(corpo.size()) + "}");
}
