/*
 * Exercises the ICash driver at two levels: the ICashProtocolo tests call the framing, text and
 * footer helpers directly, while the ICashNaPorta tests go through TVURiECF and a fake serial
 * printer. There, Impressora decides each answer and records each command it handles, and Bancada
 * wires it to the port, activates the driver and clears the record. Most port tests run a series
 * of operations and then compare the exact bytes recorded, so a change in field width, order or
 * number of commands shows up as a failure.
 */
#include "ecf/drivers/icash/VURiECFICash.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeICash.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>

// Bytes outside printable ASCII come out as hex, so STX, "10", ETX reads <02>10<03>. The cast to
// unsigned matters where char is signed: there FF would be -1 and print as FFFFFFFF.
inline std::string DriverKit_Texto(const QByteArray &b)
{
    std::string r;
    for (char c : b) {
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
// Byte texts read as text in the failure messages.
void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << DriverKit_Texto(b) << '"'; }

namespace {

// Takes ints because values such as 217 in a braced list would be a narrowing error where char is
// signed.
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}

// An ICash printer: the phase moves with the documents, registers answer framed data, serial
// reports end with FF and the status.
struct Impressora
{
    std::mutex m;
    QList<QByteArray> cmds;
    QMap<int, QByteArray> regs;
    QMap<QByteArray, char> erros; // command prefix -> ST2
    // The current ST1, sent with each answer built here. Tests also set it directly to put the
    // printer in a phase without issuing the commands that lead there.
    char fase = '0';
    int itens = 0;

    // Order matters: the command is recorded first, so refused ones show up in the record too, and
    // errors are matched before any normal answer, so even a register read can be made to fail. A
    // refused command leaves the phase as it was. Replies queued with fake.once do not come
    // through here and are not recorded.
    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        const QByteArray &c = f.comando;
        cmds << c;
        FakeReply r;
        for (auto it = erros.begin(); it != erros.end(); ++it)
            if (c.startsWith(it.key())) {
                r.corpo = FakeICash::status(fase, it.value());
                return r;
            }
        if (c.startsWith("67")) {
            // A register no test has set answers twelve zeros. The driver must take that as an
            // unused slot when it loads its tables, or the counts of two expected below would
            // grow.
            r.corpo = FakeICash::resposta(regs.value(c.mid(2).toInt(), "000000000000"), fase);
            return r;
        }
        // Three 14-digit amounts: 123.45 is read as the subtotal and 100.00 as the paid total; the
        // middle one is zero.
        if (c == "2E") {
            r.corpo = FakeICash::resposta(QByteArray("00000000012345") + QByteArray(14, '0') + "00000000010000", fase);
            return r;
        }
        // A sale answers the number the item got.
        if (c.startsWith("21")) {
            fase = '2';
            // The count is not reset by a new coupon. The driver needs this number: the discount
            // command "26" that follows a sale ends with it.
            r.corpo = FakeICash::resposta(QByteArray::number(++itens).rightJustified(3, '0'), fase);
            return r;
        }
        if (c == "650" || c.startsWith("66")) {
            // The NUL is appended as a char because inside the literal it would end the text
            // there. It lets the test see that the driver turns it into a blank.
            r.corpo = FakeICash::serial(QByteArray("LEITURA\r\nLINHA ") + '\0' + "2\r\n", fase);
            return r;
        }
        // Only commands that open, advance or close a document move the phase; others, such as the
        // consumer data "2C" or the discount "27", fall through and answer with the phase
        // unchanged.
        if (c == "200" || c == "29" || c == "2A")
            fase = c == "200" ? '2' : '0';
        else if (c.startsWith("22"))
            fase = '4';
        else if (c == "17" || c == "18" || c == "58" || c == "43" || c == "38")
            fase = '0';
        else if (c == "30")
            fase = '6';
        else if (c == "5601")
            fase = 'B';
        else if (c.startsWith("47"))
            fase = 'F';
        r.corpo = FakeICash::status(fase);
        return r;
    }
    // Returns a copy made under the lock, so commands recorded meanwhile cannot change the list a
    // test is comparing.
    QList<QByteArray> comandos()
    {
        std::lock_guard l(m);
        return cmds;
    }
    void limpa()
    {
        std::lock_guard l(m);
        cmds.clear();
    }
};

// One activated printer per test. Registers and handler are set before Ativar because activation
// already talks to the printer, and the record is cleared afterwards so that each test sees only
// its own commands. The port mapping and program directory are global, so the destructor puts them
// back for the next test.
struct Bancada
{
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeICash>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    Bancada()
    {
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM7"), fake.slavePath());
        RegistrarDriverICash();
        imp.regs[89] = "010203";
        // Rates: T18 in slot 1, nothing in 2, S05 in 3.
        imp.regs[19] = "T18,00 0000000045678";
        imp.regs[20] = "       0000000000000";
        imp.regs[21] = "S05.00 0000000000100";
        // Fourteen digits of total, a blank, a 15-column name and the flag that allows a linked
        // receipt. Registers 65 and 67 are slots 01 and 03; slot 02 is left unset on purpose for
        // the programming test.
        imp.regs[65] = QByteArray("00000000001000 ") + QByteArray("DINHEIRO").leftJustified(15) + "0";
        imp.regs[67] = QByteArray("00000000000500 ") + QByteArray("CARTAO").leftJustified(15) + "1";
        // Thirteen digits of total, a blank, the four-digit counter and a 15-column name: SANGRIA
        // has 1.00 in total and a counter of 7.
        imp.regs[45] = QByteArray("0000000000100 0007SANGRIA        ");
        imp.regs[46] = QByteArray("0000000000000 0002FUNDO DE CAIXA ");
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfICash);
        ecf.setPorta(QStringLiteral("COM7"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        // With retries off, a failing command ends in an exception the test can catch instead of a
        // question to the operator.
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.Ativar();
        imp.limpa();
    }
    ~Bancada()
    {
        // An exception leaving a destructor would end the whole test program, so a failure to
        // deactivate is swallowed.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    // The cast is unchecked and holds only because the constructor selects the ICash model.
    TVURiECFICash *driver() { return static_cast<TVURiECFICash *>(ecf.ECF()); }
    // Leaves out status, register and subtotal reads, so expected lists name only the commands
    // that act and do not depend on how often the driver looks things up.
    QList<QByteArray> acoes()
    {
        QList<QByteArray> r;
        for (const QByteArray &c : imp.comandos())
            if (c != "10" && !c.startsWith("67") && c != "2E")
                r << c;
        return r;
    }
};

} // namespace

TEST(ICashProtocolo, Quadros)
{
    EXPECT_EQ(TVURiECFICash::PreparaComando("10"), B({2, 49, 48, 3, 0, 102}));
    // 2 + 3 + 300 x 255 = 76505: only the low 16 bits (10969) remain.
    const QByteArray longo = TVURiECFICash::PreparaComando(QByteArray(300, '\xFF'));
    // The sum goes high byte first: 10969 is 42 x 256 + 217.
    EXPECT_EQ(longo.right(2), B({42, 217}));
    EXPECT_TRUE(TVURiECFICash::PreparaComando({}).isEmpty());
    EXPECT_EQ(TVURiECFICash::CampoDocumento(QStringLiteral("11222333000181")),
              QByteArray("11.222.333/0001-81") + QByteArray(14, ' '));
    EXPECT_EQ(TVURiECFICash::CampoDocumento(QStringLiteral("987.654.321-00")),
              QByteArray(18, ' ') + "987.654.321-00");
    // The explicit length is needed, as the constructor would otherwise stop at the NUL.
    EXPECT_EQ(TVURiECFICash::SubstituiNulos(QByteArray("A\0B", 3)), QByteArray("A B"));
}

TEST(ICashProtocolo, TextosEEstadosPorCodigo)
{
    struct Fase
    {
        char st1;
        const char *texto;
        TVURiECFEstado estado;
    } fases[] = {
        {'0', "Em período de vendas", TVURiECFEstado::estLivre},
        {'2', "Cupom Fiscal em Posição de Efetuar Venda", TVURiECFEstado::estVenda},
        {'4', "Cupom Fiscal Finalizando a Totalização (Formas de Pagamento)", TVURiECFEstado::estPagamento},
        {'7', "Cupom Não Fiscal em Posição de Efetuar Venda", TVURiECFEstado::estNaoFiscal},
        {'B', "Emitindo Relatório Gerencial", TVURiECFEstado::estRelatorio},
        {'C', "Em Intervenção Técnica", TVURiECFEstado::estDesconhecido},
        {'D', "Dia já Encerrado", TVURiECFEstado::estBloqueada},
        {'E', "Obrigatório Fechar Dia", TVURiECFEstado::estRequerZ},
        {'F', "Comprovante de Crédito/Débito Aberto", TVURiECFEstado::estRelatorio},
        {'H', "Fora de Período de Vendas", TVURiECFEstado::estLivre},
        {'Z', "Status retornado pelo ECF ICash: 90", TVURiECFEstado::estDesconhecido},
    };
    for (const Fase &f : fases) {
        SCOPED_TRACE(f.st1);
        EXPECT_EQ(TVURiECFICash::TextoST1(f.st1), QString::fromUtf8(f.texto));
        EXPECT_EQ(TVURiECFICash::EstadoST1(f.st1), f.estado);
    }
    EXPECT_TRUE(TVURiECFICash::TextoST1(0).isEmpty());
    struct Erro
    {
        int st2;
        const char *texto;
    } erros[] = {
        {'#', "Tamanho do Comando Inválido"},      {'$', "Comando Inválido"},
        {'\'', "Erro de Cupom Aberto"},            {')', "Data e Hora Inválida"},
        {'-', "Erro de Parametro Inválido"},       {'/', "Necessário Programação Prévia"},
        {'@', "Jumper de Intervenção na Posição Errada"}, {'C', "Redução Z do Dia já Realizada"},
        {'D', "Efetuar Redução Z"},                {'O', "Erro não Definido!"},
        {0, "Erro retornado pelo ECF ICash: 0"},   {'.', "Erro retornado pelo ECF ICash: 46"},
    };
    for (const Erro &e : erros) {
        SCOPED_TRACE(e.st2);
        EXPECT_EQ(TVURiECFICash::TextoST2(e.st2), QString::fromUtf8(e.texto));
    }
    EXPECT_TRUE(TVURiECFICash::TextoST2(' ').isEmpty());
}

TEST(ICashProtocolo, RodapeEmBlocosDeQuatroLinhas)
{
    RecordingFacade f;
    TVURiECFICash d(&f);
    // Six lines need two blocks. Each block is 4 x (1 + 48) = 196 bytes, so the second is filled
    // up with two blank lines.
    const QList<QByteArray> b = d.BlocosRodape("L1\nL2\nL3\nL4\nL5\nL6");
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b.at(0).size(), 196);
    EXPECT_EQ(b.at(1), "0" + QByteArray("L5").leftJustified(48) + "0" + QByteArray("L6").leftJustified(48)
                           + "0" + QByteArray(48, ' ') + "0" + QByteArray(48, ' '));
    EXPECT_TRUE(d.BlocosRodape({}).isEmpty());
}

TEST(ICashNaPorta, AtivaEstadoERegistros)
{
    Bancada b;
    EXPECT_EQ(b.ecf.NumVersao(), QStringLiteral("010203"));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    b.imp.fase = 'E';
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerZ);
    b.imp.fase = '0';
    b.imp.regs[2] = "000456000789";
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000789"));
    EXPECT_EQ(b.ecf.NumCOOInicial(), QStringLiteral("000456"));
    b.imp.regs[81] = "17032026101530";
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 17), QTime(10, 15, 30)));
    b.imp.regs[83] = "16032026";
    EXPECT_EQ(b.ecf.DataMovimento().date(), QDate(2026, 3, 16));
    b.imp.regs[82] = "101";
    EXPECT_TRUE(b.ecf.GavetaAberta());
    EXPECT_TRUE(b.ecf.PoucoPapel());
    EXPECT_TRUE(b.ecf.HorarioVerao());
    b.imp.regs[9] = "000000123456";
    EXPECT_DOUBLE_EQ(b.ecf.GrandeTotal(), 1234.56);
    b.imp.regs[36] = "F1     0000000000150";
    b.imp.regs[37] = "F2     0000000000050";
    EXPECT_DOUBLE_EQ(b.ecf.TotalSubstituicaoTributaria(), 2.0);
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 123.45);
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 100.0);
    EXPECT_TRUE(b.fake.erros().isEmpty()) << b.fake.erros().join('\n').toStdString();
}

TEST(ICashNaPorta, RespostaDeDadosQueChegaAosPedacos)
{
    Bancada b;
    // The status bytes arrive alone first; the data follow: the read goes on for them.
    FakeReply r;
    r.corpo = FakeICash::resposta("000456000789");
    r.pedaco = 2;
    r.pausaPedacoMs = 250;
    b.fake.once("67002", r);
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000789"));
    // The answer was acknowledged and nothing is left for the next command.
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
}

TEST(ICashNaPorta, QuadroDanificadoPedeRepeticao)
{
    Bancada b;
    FakeReply r;
    // Changing the last byte spoils the sum while the data stay readable. The driver must answer
    // NAK (15 hex) and use the repeated frame; getting 010203 would mean the damaged one was
    // accepted.
    QByteArray ruim = FakeICash::resposta("010203");
    ruim[ruim.size() - 1] = char(ruim.at(ruim.size() - 1) + 1);
    r.corpo = ruim;
    r.corpoAposNak = FakeICash::resposta("040506");
    b.fake.once("67086", r);
    EXPECT_EQ(b.ecf.NumECF(), QStringLiteral("040506"));
    EXPECT_TRUE(b.fake.recebido().contains('\x15'));
}

TEST(ICashNaPorta, CupomInteiroComConsumidor)
{
    Bancada b;
    b.ecf.AbreCupom(QStringLiteral("11222333000181"), QStringLiteral("MERCADO"), QStringLiteral("RUA A"));
    b.ecf.VendeItem(QStringLiteral("X10"), QStringLiteral("ARROZ"), QStringLiteral("T01"), 1.5, 2.99, 10,
                    QStringLiteral("UN"), QStringLiteral("%"), QStringLiteral("D"));
    // The price travels without a point, followed by its number of decimals: 2.995 becomes
    // 00002995 and 3, while 2.99 above becomes 00000299 and 2. The "$" discount fills the 12-digit
    // amount; the "%" one fills the four-digit rate, 10 as 1000.
    b.ecf.VendeItem(QStringLiteral("X11"), QStringLiteral("FEIJAO"), QStringLiteral("FF"), 1, 2.995, 1.5,
                    QStringLiteral("KG"), QStringLiteral("$"), QStringLiteral("D"));
    b.ecf.VendeItem(QStringLiteral("X12"), QStringLiteral("SERVICO"), QStringLiteral("S03"), 9999, 1);
    // Quantity has seven digits, three of them decimals, so 9999 becomes 9999000 and 10000 no
    // longer fits. It is refused before sending: the expected list has no fourth sale.
    EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 10000, 1),
                 EVURiECFCMDInvalido);
    b.ecf.CancelaItemVendido(2);
    // A subtotal without discount or surcharge sends nothing; only the -5 below produces a "27".
    b.ecf.SubtotalizaCupom(0);
    b.ecf.SubtotalizaCupom(-5);
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 50);
    b.ecf.FechaCupom("OBRIGADO");
    const QList<QByteArray> a = b.acoes();
    const QList<QByteArray> esperado = {
        "200",
        "2C" + QByteArray("MERCADO").leftJustified(30) + QByteArray("RUA A").leftJustified(79) + "11.222.333/0001-81"
            + QByteArray(14, ' '),
        "21" + QByteArray("X10").leftJustified(14) + QByteArray("ARROZ").leftJustified(28) + "0001500" + "UN "
            + "00000299" + "2" + "T18,00%",
        "26" + QByteArray("1") + "1000" + QByteArray(12, '0') + "001",
        "21" + QByteArray("X11").leftJustified(14) + QByteArray("FEIJAO").leftJustified(28) + "0001000" + "KG "
            + "00002995" + "3" + "F1     ",
        "26" + QByteArray("2") + "0000" + "000000000150" + "002",
        "21" + QByteArray("X12").leftJustified(14) + QByteArray("SERVICO").leftJustified(28) + "9999000" + "UN "
            + "00000100" + "2" + "S05,00%",
        "25002",
        "27" + QByteArray("2") + "0000" + "000000000500",
        "22" + QByteArray("01") + "0000000005000",
        "23" + QByteArray("0") + QByteArray("OBRIGADO").leftJustified(48) + ("0" + QByteArray(48, ' ')).repeated(3),
        "17",
    };
    EXPECT_EQ(a, esperado);
}

TEST(ICashNaPorta, NaoFiscalSangriaSuprimentoERelatorios)
{
    Bancada b;
    // The name is found whatever its case. A note adds a full four-line block to the command,
    // while the empty one in the next call adds nothing.
    b.ecf.Sangria(10, "RETIRADA", QStringLiteral("sangria"), QStringLiteral("DINHEIRO"));
    b.ecf.Suprimento(5, {}, QStringLiteral("Suprimento"), QStringLiteral("DINHEIRO"));
    // TROCO is not a loaded receipt and CHEQUE in the next call is not a loaded payment form; each
    // throws before any "41" command goes out.
    EXPECT_THROW(b.ecf.Sangria(1, {}, QStringLiteral("TROCO"), QStringLiteral("DINHEIRO")), EVURiECFErro);
    EXPECT_THROW(b.ecf.Sangria(1, {}, QStringLiteral("SANGRIA"), QStringLiteral("CHEQUE")), EVURiECFErro);
    b.ecf.AbreNaoFiscal(QStringLiteral("98765432100"), {}, {});
    b.ecf.RegistraItemNaoFiscal(QStringLiteral("02"), 3.5, {});
    b.ecf.EfetuaPagamentoNaoFiscal(QStringLiteral("01"), 3.5, {}, false);
    b.ecf.CancelaNaoFiscal();
    b.ecf.AbreRelatorioGerencial(1);
    b.ecf.LinhaRelatorioGerencial("LINHA", 0);
    b.ecf.FechaRelatorio();
    b.ecf.FechaRelatorio(); // not in a report: nothing sent
    // The command joins payment form 03, receipt 01, the value 5.00 in 13 digits and the coupon
    // number.
    b.ecf.AbreCupomVinculado(QStringLiteral("000123"), QStringLiteral("03"), 5);
    b.ecf.LinhaCupomVinculado("VIA");
    b.ecf.FechaRelatorio();
    // The count has two digits, so 150 is cut to 99 and goes out as "4499".
    b.ecf.PulaLinhas(150);
    b.ecf.AbreGaveta();
    b.ecf.LeituraX();
    const QList<QByteArray> esperado = {
        "4101" + QByteArray("01") + "0000000001000" + "0" + QByteArray("RETIRADA").leftJustified(48)
            + ("0" + QByteArray(48, ' ')).repeated(3),
        "4102" + QByteArray("01") + "0000000000500",
        "30",
        "2C" + QByteArray(30, ' ') + QByteArray(79, ' ') + QByteArray(18, ' ') + "987.654.321-00",
        "31" + QByteArray("000000000350") + "02",
        "32" + QByteArray("01") + "0000000000350",
        "38",
        "5601",
        "570" + QByteArray("LINHA").leftJustified(48),
        "58",
        "4703010000000000500000123",
        "420" + QByteArray("VIA").leftJustified(48),
        "43",
        "4499",
        "45",
        "510",
    };
    EXPECT_EQ(b.acoes(), esperado);
}

TEST(ICashNaPorta, TabelasEProgramacao)
{
    Bancada b;
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 2);
    EXPECT_EQ((*a)[0]->Indice, QStringLiteral("T01"));
    EXPECT_DOUBLE_EQ((*a)[0]->Aliquota, 18);
    EXPECT_DOUBLE_EQ((*a)[0]->Total, 456.78);
    EXPECT_EQ((*a)[1]->Indice, QStringLiteral("S03"));
    EXPECT_EQ((*a)[1]->Tipo(), QLatin1Char('S'));
    // Adding a 12% rate is refused with an exception rather than sent to the printer.
    EXPECT_THROW(b.ecf.ProgramaAliquota(12, QLatin1Char('T')), EVURiECFErro);

    TVURiECFFormasPagamento *fp = b.ecf.FormasPagamento();
    ASSERT_EQ(fp->Count(), 2);
    EXPECT_EQ((*fp)[1]->Indice, QStringLiteral("03"));
    EXPECT_TRUE((*fp)[1]->PermiteVinculado);
    EXPECT_DOUBLE_EQ((*fp)[1]->Total, 5);
    b.imp.limpa();
    // Slots 01 and 03 are taken: the new form goes to 02, not to "count + 1" = 03.
    QString desc = QStringLiteral("CHEQUE");
    b.ecf.ProgramaFormaPagamento(desc, true);
    EXPECT_EQ(b.acoes().value(0), "0A02" + QByteArray("CHEQUE").leftJustified(15) + "1");
    TVURiECFComprovantesNaoFiscais *cnf = b.ecf.ComprovantesNaoFiscais();
    ASSERT_EQ(cnf->Count(), 2);
    EXPECT_EQ((*cnf)[0]->Contador, 7);
    b.imp.limpa();
    QString troco = QStringLiteral("TROCO");
    // Receipts 01 and 02 are taken, so this one gets 03; the "-" type is sent as "2".
    b.ecf.ProgramaComprovanteNaoFiscal(troco, QStringLiteral("-"));
    EXPECT_EQ(b.acoes().value(0), "0903" + QByteArray("2") + QByteArray("TROCO").leftJustified(15));

    // A failed load leaves no half list behind.
    b.imp.erros["67021"] = '$';
    // Slot 3 fails after T18 has been read from slot 1. The driver is called directly to force a
    // new read of the registers.
    EXPECT_THROW(b.driver()->CarregaAliquotas(), EVURiECFSemResposta);
    b.imp.erros.clear();
    // A list left half filled would still hold one rate; two shows that it was loaded again from
    // the start.
    EXPECT_EQ(b.ecf.Aliquotas()->Count(), 2);
}

TEST(ICashNaPorta, LeiturasEReducao)
{
    Bancada b;
    QStringList linhas;
    b.ecf.LeituraXSerial(linhas);
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("LEITURA"), QStringLiteral("LINHA  2")}));
    // By date the command is "66", "0", both dates as ddMMyyyy and "1" for the simplified form; by
    // reduction number, in the next call, it is "66", "1", two four-digit numbers and the same
    // flag.
    b.ecf.LeituraMemoriaFiscalSerial(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 17), QTime()),
                                     linhas, true);
    b.ecf.LeituraMemoriaFiscalSerial(1, 30, linhas);
    b.ecf.LeituraMemoriaFiscal(1, 30);
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 17), QTime()), true);
    b.imp.regs[81] = "17032026101530";
    // The last two digits correct the printer's clock, which reads 10:15:30: the first is the
    // direction, the second the seconds. Going back to :27 gives "13"; going forward to :40 needs
    // ten seconds but is held to five, "05". Without a date it is "00".
    b.ecf.ReducaoZ(QDateTime(QDate(2026, 3, 17), QTime(10, 15, 27)));
    b.ecf.ReducaoZ(QDateTime(QDate(2026, 3, 17), QTime(10, 15, 40)));
    b.ecf.ReducaoZ();
    EXPECT_EQ(b.acoes(), (QList<QByteArray>{"650", "66001032026170320261", "661000100300", "54000100300",
                                            "5501032026170320261", "7213", "7205", "7200"}));
}

TEST(ICashNaPorta, ErrosEAcknowledgement)
{
    Bancada b;
    // The refusal comes while the phase is still '0', so the message joins the text of ST2 with
    // that of ST1.
    b.imp.erros["200"] = '\'';
    try {
        b.ecf.AbreCupom();
        ADD_FAILURE();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro retornado pela Impressora: ICash\r\n\r\nErro..: Erro de Cupom "
                                              "Aberto\r\nStatus: Em período de vendas"));
    }
    b.imp.erros.clear();
    // Two NAKs are resent silently; the third refusal is the operator's question.
    b.fake.once("45", FakeReply::Nak());
    b.fake.once("45", FakeReply::Nak());
    b.ecf.AbreGaveta();
    // One record means only the third send reached the handler, the two before it having taken the
    // queued NAKs.
    EXPECT_EQ(b.acoes().count("45"), 1);
    b.fake.once("45", FakeReply::Nak());
    b.fake.once("45", FakeReply::Nak());
    b.fake.once("45", FakeReply::Nak());
    b.ecf.setReTentar(true);
    b.dialogs.answerYes(); // the question after the third NAK: try again
    b.ecf.AbreGaveta();
    b.ecf.setReTentar(false);
    // Silence means not even an ACK, which the message reports as ACK = 0.
    for (int i = 0; i < 3; ++i)
        b.fake.once("45", FakeReply::Silencio());
    QElapsedTimer t;
    t.start();
    try {
        b.ecf.AbreGaveta();
        ADD_FAILURE();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impressora ICash não responde (ACK = 0)"));
    }
    EXPECT_LT(t.elapsed(), 6000);
    // A default reply has no body: the command is accepted but its status never comes, which must
    // raise EVURiECFTimeOut rather than the no-response error above.
    FakeReply semResposta;
    b.fake.once("45", semResposta);
    EXPECT_THROW(b.ecf.AbreGaveta(), EVURiECFTimeOut);
}
