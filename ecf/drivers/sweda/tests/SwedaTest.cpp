/*
 * Exercises the Sweda driver through the public component against a simulated printer and compares
 * the exact command bytes it receives. Bancada joins the fake serial printer to an Impressora,
 * activates the component and then empties the command log, so a test sees just the traffic it
 * causes. Impressora answers register, table and status queries from fields the tests fill in, and
 * moves its own state as sale, payment and report commands arrive. Replies scripted with once()
 * take the place of the simulated answer for one command and are not logged. Port mapping, program
 * folder and library factory are process-wide, so they are put back after use.
 */
#include "ecf/drivers/sweda/VURiECFSweda.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeSweda.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Positions count from 1. The base is padded with blanks just far enough to hold the field, and
// bytes outside the field are kept: campo("", 3, "AB") gives two blanks and then AB.
QByteArray campo(QByteArray base, int pos, const QByteArray &v)
{
    base = base.leftJustified(pos - 1 + v.size(), ' ');
    base.replace(pos - 1, v.size(), v);
    return base;
}
// Amounts travel as whole cents with leading zeros: cents(99, 12) is 000000000099. A number wider
// than n is not cut.
QByteArray cents(qint64 c, int n) { return QByteArray::number(c).rightJustified(n, '0'); }
// Data of a register or table answer from position 8: `pos` is the position in the answer.
QByteArray em(QByteArray d, int pos, const QByteArray &v) { return campo(d, pos - 7, v); }
// Table "295" of the generations up to C: three payment forms from 36, their flags at 81-83.
QByteArray formas295(const QByteArray &a, const QByteArray &b)
{
    // Names are 15 wide, so they sit at 36 and 51; the third slot, 66 to 80, stays blank through
    // the padding that the flags at 81 bring.
    return em(em(em({}, 36, a.leftJustified(15, ' ')), 51, b.leftJustified(15, ' ')), 81, "SSS");
}

// A Sweda printer after its public layout: registers "27x" (".+C", sequence, the letter at 7),
// tables "29x" (".+T"), the status "28" with its fields around "!".
struct Impressora
{
    // Held by responde, comandos and limpa. It is not recursive, so com and conta go through
    // comandos and must not lock it themselves.
    std::mutex m;
    char modelo = 'C';
    QByteArray versao = "2.0";
    // Document state as the status reports it: C idle, A selling, P paying, N non-fiscal, R
    // report. responde is what moves it.
    char letra = 'C';
    QByteArray operacao;
    // All three are in cents, the unit of the wire fields they are parsed from and printed into.
    qint64 subtotal = 0, devido = 0, naoFiscal = 0;
    int itens = 0;
    bool cheque = true; // a cheque in place until one is printed
    QMap<QByteArray, QByteArray> tabelas; // letter -> data from position 8
    QMap<QByteArray, QByteArray> registros;
    QList<QByteArray> cmds;
    QList<QByteArray> partes; // answers to "++"

    Impressora()
    {
        // Rates: T01 18 % and S01 5 % in the first records of "293".
        tabelas["3"] = em({}, 49, "T011800S010500");
        // An empty entry still counts as an existing table and answers with blanks. A letter
        // missing from the map, such as 7 here, is refused by responde instead.
        tabelas["4"] = {};
        tabelas["5"] = formas295("DINHEIRO", "CARTAO");
        tabelas["6"] = {};
    }

    // Builds the status by position: item count at 7, state letter at 10, operation at 11,
    // subtotal at 26, clock at 50, amount due at 102 and non-fiscal total at 114. The clock is
    // fixed at 17/03/2026 10:15, which LeiturasEContadores relies on. The caller adds the
    // terminator.
    QByteArray status28()
    {
        QByteArray s = ".+0001" + cents(itens, 3) + letra + operacao.leftJustified(8, ' ') + "  ";
        s = campo(s, 26, cents(subtotal, 12));
        s = campo(s, 50, "!170326" "1015" "N");
        s = campo(s, 102, cents(devido, 12));
        s = campo(s, 114, cents(naoFiscal, 12));
        s = campo(s, 126, "NN");
        return s;
    }

    // Queries are answered first and return early; the chain after them moves the state and ends
    // in a plain OK. Order matters there: the bare "10" must be tested before the "10" prefix, and
    // "1900" before "19".
    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        const QByteArray &k = f.comando;
        // Status and cheque polls are left out of the log, because the driver may send them around
        // any command and the tests count commands.
        if (k != "28" && k != "23")
            cmds << k;
        if (k == "28")
            return FakeSweda::bytes(status28() + "}\r\n");
        if (k == "23")
            return FakeSweda::bytes(QByteArray(".-P0") + (cheque ? '0' : '3') + "0  0001}\r\n");
        if (k == "++") {
            // Scripted parts go out one per request, in order; once they run out, the answer
            // carries ".]" instead.
            if (partes.isEmpty())
                return FakeSweda::ok(".]");
            return FakeSweda::bytes(partes.takeFirst());
        }
        if (k.startsWith("27") && k.size() == 3) {
            const QByteArray r = k.mid(2);
            // A register no test has set reads as blanks. The model letter and the version are
            // laid over whatever the test stored, so a test need not repeat them to keep the
            // driver's view of the generation.
            QByteArray d = registros.value(r);
            if (r == "1")
                d = campo(d, 125 - 7, QByteArray(1, modelo));
            if (r == "G")
                d = campo(d, 28 - 7, versao);
            // Register H has the version at 28, directly after the 20 characters of serial number
            // that start at 8.
            if (r == "H")
                d = campo(d, 28 - 7, versao.leftJustified(12, ' '));
            return FakeSweda::bytes(".+C001" + r + d.leftJustified(125, ' ') + "}\r\n");
        }
        if (k.startsWith("29") && k.size() == 3) {
            const QByteArray t = k.mid(2);
            if (!tabelas.contains(t))
                return FakeSweda::recusa("TABELA INEXISTENTE");
            return FakeSweda::bytes(".+T001" + t + tabelas.value(t).leftJustified(125, ' ') + "}\r\n");
        }
        if (k.startsWith("17")) {
            letra = 'A';
            operacao = "VENDAS";
            subtotal = devido = 0;
            itens = 0;
        } else if (k.startsWith("01")) {
            ++itens;
            // The item total follows command (2), code (13), quantity (7) and unit price (9),
            // hence offset 31. Discounts sent with "02" and cancellations sent with "04" do not
            // alter the subtotal here.
            subtotal += k.mid(31, 12).toLongLong();
            devido = subtotal;
        } else if (k.startsWith("03")) {
            // The twelve digits of the amount come last, except that a trailing S may follow them;
            // then 13 bytes are taken from the right and the S is cut off.
            subtotal -= k.right(12 + (k.endsWith('S') ? 1 : 0)).left(12).toLongLong();
            devido = subtotal;
        } else if (k == "10") {
            letra = 'P';
        } else if (k.startsWith("10")) {
            letra = 'P';
            // A payment is "10", two digits of form and twelve of value, so 1001000000000400
            // lowers the amount due by 400 cents.
            devido -= k.mid(4, 12).toLongLong();
        } else if (k.startsWith("12") || k == "05" || k == "08") {
            // "08" has to match whole: report lines begin with "080" and must not close the
            // report.
            letra = 'C';
            operacao.clear();
            naoFiscal = 0;
        } else if (k.startsWith("1900")) {
            letra = 'N';
            operacao = "N.FISCAL";
            naoFiscal = 1;
        } else if (k.startsWith("19")) {
            letra = 'N';
            operacao = "N.FISCAL";
        } else if (k.startsWith("07")) {
            naoFiscal += k.mid(4, 12).toLongLong();
        } else if (k.startsWith("24")) {
            cheque = false;
        } else if (k.startsWith("13S")) {
            // "13S" opens a report that stays open, while the plain reading "13N" falls through
            // and leaves the state as it was.
            letra = 'R';
            operacao = "LEIT. X";
        }
        return FakeSweda::ok();
    }
    QList<QByteArray> comandos()
    {
        std::lock_guard l(m);
        return cmds;
    }
    // Returns the command number n, counted from 0, among those with the prefix, or an empty array
    // when there are too few. The counter drops just on a match, because && stops before it
    // otherwise.
    QByteArray com(const QByteArray &prefixo, int n = 0)
    {
        for (const QByteArray &x : comandos())
            if (x.startsWith(prefixo) && n-- == 0)
                return x;
        return {};
    }
    // Compares whole commands, so conta("10") counts the totalling command and not the payments
    // that share its prefix.
    int conta(const QByteArray &x)
    {
        int n = 0;
        for (const QByteArray &c : comandos())
            n += c == x;
        return n;
    }
    void limpa()
    {
        std::lock_guard l(m);
        cmds.clear();
    }
};

struct Bancada
{
    // Members are destroyed in reverse order, so the component goes before the fake printer it
    // talks to, and the folder goes last.
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeSweda>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    explicit Bancada(char modelo = 'C', const QByteArray &versao = "2.0")
    {
        // Letter and version must be in place before Ativar, since activation is when the driver
        // reads them and settles on a generation.
        imp.modelo = modelo;
        imp.versao = versao;
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM8"), fake.slavePath());
        RegistrarDriverSweda();
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfSweda);
        ecf.setPorta(QStringLiteral("COM8"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        // One second of timeout is what lets the silent reply in SwedaFalhas fail inside its limit
        // of three seconds.
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        driver()->EsperaMinimaImpressao = false;
        driver()->EsperaDrenoMs = 20;
        ecf.Ativar();
        // Drops the commands of the activation itself, so com() and conta() start from the test's
        // first call.
        imp.limpa();
    }
    ~Bancada()
    {
        // A test may leave the printer refusing commands. An exception leaving a destructor would
        // end the whole run, so it is swallowed and the resets below still happen.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    // The cast holds because the constructor selected ecfSweda; with another model it would be
    // undefined behaviour.
    TVURiECFSweda *driver() { return static_cast<TVURiECFSweda *>(ecf.ECF()); }
};

} // namespace

TEST(SwedaProtocolo, QuadroERespostas)
{
    EXPECT_EQ(TVURiECFSweda::MontaComando("23"), QByteArray("\x1B.23}"));
    RecordingFacade f;
    f.SemDispositivo = true;
    // One driver serves all the cases on purpose: Verifica remembers the sequence of the last
    // success. The first case leaves 0001, so the last one, carrying 9999, counts as low paper and
    // not as paper out.
    TVURiECFSweda d(&f);
    struct Caso
    {
        const char *resposta;
        const char *erro;
        bool poucoPapel;
    } casos[] = {
        {".+0001}", "", false},
        {".-0012COMANDO INVALIDO}", "COMANDO INVALIDO", false},
        {"", "^TIMEOUT", false},
        {".-P002x", "Comando não foi enviado a Impressora.", false},
        {".-P006x", "Não foi recebida a resposta da Impressora.", false},
        {".-P100}", "Impressora fora de linha\r\n", false},
        {".-P020}", "Time-out de Transmissao\r\n", false},
        {".-P600}", "Impressora não está pronta para aceitar novo comando\r\n", false},
        {".-P005  9999}", "", true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.resposta);
        const TVURiECFSweda::Verificacao v = d.Verifica(c.resposta);
        if (*c.erro)
            EXPECT_TRUE(v.erro.startsWith(QString::fromUtf8(c.erro))) << v.erro.toStdString();
        else
            EXPECT_TRUE(v.erro.isEmpty()) << v.erro.toStdString();
        EXPECT_EQ(v.poucoPapel, c.poucoPapel);
    }
    EXPECT_TRUE(d.Verifica(".-P100}").erro.endsWith(QStringLiteral("- Os cabos estão conectados ?")));
    // Paper out: the same sequence as the last success.
    d.Verifica(".+4321}");
    EXPECT_EQ(d.Verifica(".-P005  4321}").erro, QStringLiteral("FIM DE PAPEL"));
}

TEST(SwedaRoad, GeracoesPelaLetraEVersao)
{
    struct Caso
    {
        char letra;
        const char *versao;
        TVURiECFSwedaVersao geracao;
        // Rounding and generation are separate outcomes: versions 1.A and 1.1 both land in
        // generation B, yet 1.A alone of the two rounds.
        bool arredonda, mfd;
    } casos[] = {{'A', "0.9", TVURiECFSwedaVersao::swdA, true, false},
                 {'C', "1.A", TVURiECFSwedaVersao::swdB, true, false},
                 {'C', "1.1", TVURiECFSwedaVersao::swdB, false, false},
                 {'C', "2.0", TVURiECFSwedaVersao::swdC, false, false},
                 {'F', "1.0", TVURiECFSwedaVersao::swdD, false, false},
                 {'H', "1.0", TVURiECFSwedaVersao::swdST, false, true}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string(1, c.letra) + c.versao);
        // A new bench per case, since the generation is worked out during activation.
        Bancada b(c.letra, c.versao);
        EXPECT_EQ(b.driver()->VersaoSweda(), c.geracao);
        EXPECT_EQ(b.ecf.Arredonda(), c.arredonda);
        EXPECT_EQ(b.ecf.MFD(), c.mfd);
    }
    Bancada st('H', "01.00.05");
    EXPECT_EQ(st.ecf.SubModeloECF(), QStringLiteral("ST100"));
    EXPECT_EQ(st.ecf.ModeloStr(), QStringLiteral("Sweda ST100 (ST)"));
}

TEST(SwedaRoad, EstadoECupomInteiro)
{
    Bancada b;
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    b.ecf.AbreCupom(QStringLiteral("12345678909"));
    EXPECT_EQ(b.imp.com("17"), "17" + QByteArray("12345678909").leftJustified(20, ' '));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    // Quantity and price go out in thousandths (0003000 and 000000333), the total in cents.
    b.ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("CAFE"), QStringLiteral("T01"), 3, 0.333);
    // Not rounding: 3 x 0,333 = 0,999 truncated to 0,99.
    EXPECT_EQ(b.imp.com("01"), "01" + QByteArray("7891").leftJustified(13, ' ') + "0003000" + "000000333"
                                   + "000000000099" + "~" + QByteArray("CAFE UN").leftJustified(23, ' ') + "T01");
    b.ecf.VendeItem(QStringLiteral("7892"), QStringLiteral("LEITE"), QStringLiteral("S01"), 1, 10, 10);
    EXPECT_TRUE(b.imp.com("01", 1).endsWith("S01"));
    // The discount goes out as its percentage and as its value: 10 % of 10,00 is 100 cents.
    EXPECT_EQ(b.imp.com("02"), "02" + QByteArray("10,00").leftJustified(10, ' ') + "000000000100");
    b.ecf.CancelaItemVendido(1);
    EXPECT_EQ(b.imp.com("04"), QByteArray("04001"));
    // 99 plus 1000 cents. The simulated printer acknowledges the item discount and the
    // cancellation without subtracting them.
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 10.99);
    b.ecf.SubtotalizaCupom(-0.99);
    EXPECT_EQ(b.imp.com("03"), "03        R$" + QByteArray("000000000099") + "S");
    EXPECT_EQ(b.imp.conta("10"), 1);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 4, "AUT 99");
    b.ecf.EfetuaPagamento(QStringLiteral("02"), 5, {}, true);
    // The payment's note follows the twelve digits after an opening brace.
    EXPECT_EQ(b.imp.com("1001"), "1001" + QByteArray("000000000400") + "{AUT 99");
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 9);
    // The second payment already claimed the linked coupon, so another claim in the same coupon
    // has to be refused.
    EXPECT_THROW(b.ecf.EfetuaPagamento(QStringLiteral("02"), 1, {}, true), EVURiECFErro) << "um vinculado por cupom";
    b.ecf.FechaCupom("OBRIGADO");
    EXPECT_EQ(b.imp.com("12"), "12SN" + ("0" + QByteArray("OBRIGADO").leftJustified(40, ' ')));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 9999.001, 1),
                 EVURiECFCMDInvalido);
}

TEST(SwedaRoad, CancelaCupomSoFalhaQuandoAlgoFalha)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 1, 5);
    b.ecf.SubtotalizaCupom();
    // The first cancel is refused because the coupon is totalled. The driver must then pay the
    // open 500 cents, close with 12NN and cancel again; that second "05" is the one counted below,
    // as the scripted refusal bypasses the log.
    b.fake.once("05", FakeSweda::recusa("CUPOM TOTALIZADO"));
    EXPECT_NO_THROW(b.ecf.CancelaCupom()) << "pago, fechado e cancelado: sucesso";
    EXPECT_EQ(b.imp.com("1001"), "1001" + QByteArray("000000000500"));
    EXPECT_EQ(b.imp.com("12"), QByteArray("12NN"));
    EXPECT_EQ(b.imp.conta("05"), 1);

    b.fake.once("05", FakeSweda::recusa("CUPOM TOTALIZADO"));
    // Both refusals are queued and used in order, so the retry fails as well and its message, not
    // the first one, must reach the caller.
    b.fake.once("05", FakeSweda::recusa("NAO CANCELOU"));
    try {
        b.ecf.CancelaCupom();
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("NAO CANCELOU")));
    }
}

TEST(SwedaRoad, TabelasPorRegistroEProgramacao)
{
    Bancada b;
    // Records of 7: letter, number, rate. The second record is empty: the third keeps its own
    // day total.
    b.imp.tabelas["3"] = em({}, 49, "T011800");
    b.imp.tabelas["4"] = em({}, 15, "S030500");
    b.imp.tabelas["5"] = formas295("DINHEIRO", "CARTAO");
    // Total records are three digits of count and twelve of cents, 15 bytes in all. In register 4
    // the offset of 60 therefore skips four records.
    b.imp.registros["3"] = em({}, 94, "001" + cents(1000, 12));
    // Record 2 (the one the list position would pick) holds 20,00; record 6, the rate's own, 30,00.
    b.imp.registros["4"] = ("002" + cents(2000, 12)).leftJustified(60, ' ') + "005" + cents(3000, 12);
    b.ecf.CarregaAliquotas();
    b.ecf.LerTotaisAliquota();
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 2);
    EXPECT_EQ(a->GetObject(0)->Indice, QStringLiteral("T01"));
    EXPECT_DOUBLE_EQ(a->GetObject(0)->Aliquota, 18);
    EXPECT_DOUBLE_EQ(a->GetObject(0)->Total, 10);
    EXPECT_EQ(a->GetObject(1)->Indice, QStringLiteral("S03"));
    EXPECT_DOUBLE_EQ(a->GetObject(1)->Total, 30) << "o total do terceiro registro, não do segundo";
    b.ecf.ProgramaAliquota(7, QLatin1Char('t'));
    // T01 is taken, so the new rate gets number 02, and 7 % travels as 0700. The lower-case type
    // is raised to T.
    EXPECT_EQ(b.imp.com("33"), QByteArray("33T020700"));

    b.ecf.LerTotaisFormaPagamento();
    ASSERT_EQ(b.ecf.FormasPagamento()->Count(), 2);
    EXPECT_EQ(b.ecf.FormasPagamento()->GetObject(1)->Indice, QStringLiteral("02"));
    QString fpg = QStringLiteral("VALE");
    b.ecf.ProgramaFormaPagamento(fpg, true);
    // Programming one form sends the three slots again, each a flag and a name of 15, so the
    // existing names must be repeated unchanged.
    EXPECT_EQ(b.imp.com("39"), "39" + QByteArray("SDINHEIRO       SCARTAO         SVALE           "));

    // A voucher table that cannot be read leaves an empty list, never a missing one.
    EXPECT_EQ(b.ecf.AchaCNFDescricao(QStringLiteral("SANGRIA")), nullptr);
}

TEST(SwedaRoad, NaoFiscalRelatorioEVinculado)
{
    Bancada b;
    for (const char *t : {"7", "8", "9", "A", "B", "C"})
        b.imp.tabelas[t] = QByteArray(120, ' ');
    // Entries are 15 wide, a sign and a name. The 30 blanks fill the two lettered slots, so the
    // group marked & is 01, SANGRIA is 02 and SUPRIMENTO 03.
    b.imp.tabelas["7"] = QByteArray(30, ' ') + "&RETIRADAS     -SANGRIA       +SUPRIMENTO    " + QByteArray(45, ' ');
    b.imp.tabelas["D"] = QByteArray(60, ' ');
    b.ecf.Sangria(30);
    EXPECT_EQ(b.imp.com("19"), QByteArray("1901")) << "aberto pelo grupo";
    EXPECT_EQ(b.imp.com("07"), "0702" + cents(3000, 12) + QByteArray(40, ' '));
    b.ecf.Suprimento(10);
    EXPECT_EQ(b.imp.com("07", 1), "0703" + cents(1000, 12) + QByteArray(40, ' '));

    // The first two vouchers are "A " and "B ": the component trims the code, the wire keeps two.
    b.imp.tabelas["7"] = "-SANGRIA       +SUPRIMENTO    " + QByteArray(90, ' ');
    b.ecf.CarregaComprovantesNaoFiscais();
    b.imp.limpa();
    b.ecf.Suprimento(10);
    // With no group line in the table, the voucher is opened by its own code, blank included.
    EXPECT_EQ(b.imp.com("19"), QByteArray("19B "));
    EXPECT_EQ(b.imp.com("07"), "07B " + cents(1000, 12) + QByteArray(40, ' '));

    b.ecf.AbreRelatorioGerencial(0);
    EXPECT_EQ(b.imp.com("13"), QByteArray("13S"));
    b.ecf.LinhaRelatorioGerencial("LINHA", 0);
    EXPECT_EQ(b.imp.com("080"), "080" + QByteArray("LINHA").leftJustified(40, ' '));
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.imp.conta("08"), 1);

    b.ecf.AbreCupomVinculado(QStringLiteral("123"), QStringLiteral("01"), 10);
    EXPECT_EQ(b.imp.com("1900"), QByteArray("1900012301"));
    EXPECT_TRUE(b.driver()->EmVinculado());
    b.ecf.FechaRelatorio();
    // A linked coupon is closed with 12NN, where the management report above was closed with 08.
    EXPECT_EQ(b.imp.com("12"), QByteArray("12NN"));
    b.ecf.PulaLinhas(12);
    // The line count is a single digit, so a request for 12 begins with a command for nine. That
    // first command is the one checked.
    EXPECT_EQ(b.imp.com("089"), QByteArray("0899"));
}

TEST(SwedaRoad, ViasDoVinculadoNaGeracaoB)
{
    Bancada b('C', "1.1");
    ASSERT_EQ(b.driver()->VersaoSweda(), TVURiECFSwedaVersao::swdB);
    b.ecf.setPausaRelatorio(0);
    b.ecf.CupomVinculado(QStringLiteral("77"), QStringLiteral("02"), 10, {QStringLiteral("COMPROVANTE")}, 2);
    int aberturas = 0;
    for (const QByteArray &c : b.imp.comandos())
        aberturas += c.startsWith("1900" "0077" "02");
    EXPECT_EQ(aberturas, 2) << "a segunda via é o vinculado aberto de novo";
    int linhas = 0;
    for (const QByteArray &c : b.imp.comandos())
        linhas += c == "080" + QByteArray("COMPROVANTE").leftJustified(40, ' ');
    EXPECT_EQ(linhas, 2);
}

TEST(SwedaRoad, Cheque)
{
    Bancada b;
    b.ecf.ImprimeCheque(QStringLiteral("1"), 123.45, QStringLiteral("FULANO"), QStringLiteral("RECIFE"),
                        QDateTime(QDate(2026, 3, 17), QTime()), QStringLiteral("OBS"));
    EXPECT_EQ(b.imp.com("44"), "44" + QByteArray("FULANO").leftJustified(80, ' ') + QByteArray("RECIFE").leftJustified(30, ' ')
                                   + QByteArray("Real").leftJustified(20, ' ') + QByteArray("Reais").leftJustified(20, ' '));
    EXPECT_EQ(b.imp.com("24"), "24001" + cents(12345, 12) + " " + QByteArray("OBS").leftJustified(120, ' ') + "4"
                                   + "17032026");
    // The first cheque command cleared `cheque`, so the poll now reports none in place.
    EXPECT_THROW(b.ecf.ImprimeCheque(QStringLiteral("1"), 1, {}, {}, QDateTime::currentDateTime(), {}), EVURiECFErro)
        << "sem cheque posicionado";
}

TEST(SwedaRoad, LeiturasEContadores)
{
    Bancada b;
    // Day of movement at 8, reduction counter at 41 and gross sales in cents at 45, all positions
    // in the answer.
    b.imp.registros["1"] = campo(campo(campo({}, 8 - 7, "160326"), 41 - 7, "0012"), 45 - 7, cents(123456, 12));
    EXPECT_EQ(b.ecf.NumCRZ(), QStringLiteral("0012"));
    // 3681 is 3693 less the 12 reductions already made.
    EXPECT_EQ(b.ecf.NumReducoesZRestantes(), QStringLiteral("3681"));
    EXPECT_DOUBLE_EQ(b.ecf.VendaBruta(), 1234.56);
    EXPECT_EQ(b.ecf.DataMovimento().date(), QDate(2026, 3, 16));
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 17), QTime(10, 15)));
    b.ecf.LeituraX();
    b.ecf.ReducaoZ(QDateTime(QDate(2026, 3, 17), QTime(23, 0)));
    EXPECT_EQ(b.imp.com("13N"), QByteArray("13N"));
    // The hour is dropped: just the date goes out with the reduction.
    EXPECT_EQ(b.imp.com("14"), QByteArray("14N170326"));
    b.ecf.LeituraMemoriaFiscal(1, 10);
    EXPECT_EQ(b.imp.com("15"), QByteArray("1500010010"));
    // The older generations cannot send the reading to the computer: refused, not empty.
    QStringList linhas{QStringLiteral("velha")};
    EXPECT_THROW(b.ecf.LeituraXSerial(linhas), EVURiECFCMDInvalido);
    EXPECT_THROW(b.ecf.LeituraMFDSerial(1, 2, linhas), EVURiECFErro);
}

// The ST's register H: a serial number of 20 characters with the firmware version right after it.
TEST(SwedaRoad, NumeroDeSerieDaSTSemAVersao)
{
    Bancada b('H', "01.00.05");
    b.imp.registros["H"] = campo({}, 8 - 7, "SW091010100011223344");
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("SW091010100011223344"));
}

TEST(SwedaRoad, CapturaEmPartesNaST)
{
    Bancada b('H', "01.00.05");
    b.imp.partes = {".+0002LINHA 2}\r\n", ".+0003LINHA 3}\r\n"};
    b.fake.once("13|", FakeSweda::ok("LINHA 1"));
    QStringList linhas;
    b.ecf.LeituraXSerial(linhas);
    // The first line comes with the command's own answer and the other two from "++" requests;
    // lines after the third are not checked.
    EXPECT_EQ(linhas.mid(0, 3), (QStringList{QStringLiteral("LINHA 1"), QStringLiteral("LINHA 2"), QStringLiteral("LINHA 3")}));
    // "++" refused midway: what came is kept and the capture is aborted once.
    b.imp.limpa();
    b.fake.once("15", FakeSweda::ok("Z 1"));
    b.fake.once("++", FakeSweda::recusa("ERRO"));
    b.ecf.LeituraMemoriaFiscalSerial(1, 2, linhas);
    EXPECT_EQ(linhas.value(0), QStringLiteral("Z 1"));
    EXPECT_EQ(b.imp.conta("41"), 1);
}

namespace {
struct Biblioteca
{
    static inline QByteArray nomeRecebido;
    static inline int abertas = 0;
    // Counts the opening and returns 1, the success value, through the comma operator.
    static int abre() { return ++abertas, 1; }
    static int fecha() { return 1; }
    static int mfd(const char *, const char *, const char *, const char *, const char *) { return 1; }
    static int reproduz(const char *, const char *, const char *, const char *, const char *) { return 1; }
    static int mf(const char *nome)
    {
        // Keeps the name as received and writes the file at that very path, so the test can tell
        // whether the driver looks for it in the same place.
        nomeRecebido = nome;
        QFile f(QString::fromLocal8Bit(nome));
        f.open(QIODevice::WriteOnly);
        f.write("MF");
        return 1;
    }
    static void instala()
    {
        // The factory is global to the process; the test that installs it must set it back to
        // empty at its end.
        DriverKit::setFabricaBiblioteca([](const QString &caminho) {
            auto l = std::make_unique<DriverKit::BibliotecaEmProcesso>(caminho);
            l->Define("ECF_AbrePortaSerial", &abre);
            l->Define("ECF_FechaPortaSerial", &fecha);
            l->Define("ECF_DownloadMFD", &mfd);
            l->Define("ECF_ReproduzirMemoriaFiscalMFD", &reproduz);
            l->Define("ECF_DownloadMF", &mf);
            return std::unique_ptr<DriverKit::BibliotecaFabricante>(std::move(l));
        });
    }
};
} // namespace

TEST(SwedaBiblioteca, SwmfdSwcIniEArquivoPeloMesmoNome)
{
    Bancada b('H', "01.00.05");
    Biblioteca::instala();
    b.ecf.setPathDLL(b.dir.path());
    const QByteArray alvo = QFile::encodeName(b.dir.filePath(QStringLiteral("mf.bin")));
    try {
        b.ecf.ArquivoMF_Binario_DLL(alvo);
        FAIL() << "sem Swmfd.dll";
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Não foi encontrada a dll auxiliar Swmfd.dll."));
    }
    // The temporary QFile creates an empty file and closes it at the end of the statement; its
    // presence is all that is needed.
    QFile(b.dir.filePath(QStringLiteral("Swmfd.dll"))).open(QIODevice::WriteOnly);
    QFile ini(b.dir.filePath(QStringLiteral("SWC.INI")));
    ini.open(QIODevice::WriteOnly);
    ini.close();
    b.ecf.ArquivoMF_Binario_DLL(alvo);
    EXPECT_EQ(Biblioteca::nomeRecebido, alvo) << "o arquivo é procurado onde a biblioteca o escreveu";
    EXPECT_FALSE(QFile::exists(b.dir.filePath(QStringLiteral("SWC.INI"))));
    EXPECT_TRUE(b.ecf.Ativo());
    // 99 matches no counter type and forces a failure, which shows that the port comes back on the
    // error path too.
    EXPECT_THROW(b.ecf.ArquivoMFD_DLL(1, 2, QFile::encodeName(b.dir.filePath(QStringLiteral("x.txt"))), docTodosSet(),
                                      TVURiECFFinalizaArqMFD::finMF, TVURiECFTipoContador(99)),
                 EVURiECFErro);
    EXPECT_TRUE(b.ecf.Ativo()) << "a porta volta depois do erro";
    DriverKit::setFabricaBiblioteca({});
}

TEST(SwedaFalhas, PapelOcupadoETempo)
{
    Bancada b;
    b.fake.once("13N", FakeSweda::bytes(".-P600}\r\n"));
    EXPECT_THROW(b.ecf.LeituraX(), EVURiECFSemResposta) << "ocupada";
    b.ecf.NumCRZ(); // a success: its sequence is kept
    // C001 is the sequence the register answer has just given. A repeated sequence means paper
    // out, where a new one would mean low paper.
    b.fake.once("13N", FakeSweda::bytes(".-P005  C001}\r\n"));
    EXPECT_THROW(b.ecf.LeituraX(), EVURiECFSemPapel);
    b.fake.once("271", FakeReply::Silencio());
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b.ecf.NumCRZ(), EVURiECFTimeOut);
    EXPECT_LT(t.elapsed(), 3000);
    b.fake.once("21", FakeSweda::recusa("GAVETA"));
    // A drawer that refuses must not interrupt the sale, so the refusal stays inside the driver.
    EXPECT_NO_THROW(b.ecf.AbreGaveta());
}
