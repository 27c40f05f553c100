/*
 * Tests the Quattro driver at two levels: static functions on literal byte strings, and whole
 * operations through the TVURiECF facade over a fake serial port. A frame reaching the fake goes
 * to Impressora::atende, which logs the command and lets responde choose the answer. Tests then
 * check the facade's results against the canned registers, or check acoes(), the log without its
 * reads, against the exact commands expected. The open, pay and close commands change a little
 * coupon state in Impressora, so later state queries follow what the driver sent. Bancada does the
 * wiring and undoes its process-wide settings when destroyed.
 */
#include "ecf/drivers/quattro/VURiECFQuattro.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeQuattro.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>

// Bytes outside 32 to 126 come out in hex, so ESC prints as "<1B>" and a failed comparison of
// frames stays readable. The longest escape takes four characters and a terminator, which the
// eight-byte buffer holds.
inline std::string TextoBytes(const QByteArray &b)
{
    std::string r;
    for (char c : b) {
        // Where char is signed, a byte from 0x80 up would be negative and %02X would print it with
        // leading F digits; the cast keeps it to two.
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
// GoogleTest finds PrintTo through the namespace of the argument type, so it has to stay in the
// global namespace beside QByteArray and outside the anonymous one below.
void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << TextoBytes(b) << '"'; }

namespace {

// The number is padded to three digits: recusa(59) gives ".-0000ERRO:059}".
QByteArray recusa(int numero) { return ".-0000ERRO:" + QByteArray::number(numero).rightJustified(3, '0') + "}"; }

// A Quattro printer: the status block of "28", the table registers, refusals by number.
struct Impressora
{
    // Taken by atende, acoes and limpa around cmds. atende holds it while responde runs, so
    // responde must not lock it again: std::mutex is not recursive.
    std::mutex m;
    QList<QByteArray> cmds;
    // A key matches as a prefix, so "05" also catches a longer command that starts with 05. An
    // answer is used up once given; with its queue empty, the command gets the default reply
    // again.
    QMap<QByteArray, QList<QByteArray>> respostas; // command -> queued answers
    // These go into the status block at zero-based offsets 17, 123 and 53. With the defaults and
    // no coupon open the driver reports estLivre.
    char c18 = 'N', c124 = 'S', dst = 'N';
    bool pagamento = false, venda = false;
    // Amounts in cents over twelve digits: 300 is 3.00.
    QByteArray subtotal = "000000000300", devido = "000000000000";

    // One 16-byte entry of the rate table: three for the name, five blanks, four digits of rate
    // and four blanks.
    static QByteArray aliquota(const char *t, const char *v) { return QByteArray(t) + "     " + v + "    "; }
    QByteArray estado() const
    {
        // Each replace puts in as many bytes as it takes out, which keeps the block at 130 bytes
        // and the later offsets in place. A longer value in subtotal or devido would shift
        // everything after it.
        QByteArray s(130, '0');
        s.replace(0, 6, ".+0003");
        s[17] = c18;
        s.replace(18, 12, subtotal);
        s[53] = dst;
        // Day, month, year, hour and minute after the mark: 17/03/26 10:15, the moment the
        // register test expects from DataHora.
        s.replace(60, 11, "!1703261015");
        s.replace(99, 12, devido);
        s[123] = c124;
        s[129] = '}';
        return s;
    }
    QByteArray responde(const QByteArray &c)
    {
        // Queued answers come before the built-in ones and return at once, so a scripted refusal
        // leaves venda and pagamento as they were.
        for (auto it = respostas.begin(); it != respostas.end(); ++it)
            if (c.startsWith(it.key()) && !it.value().isEmpty())
                return it.value().takeFirst();
        if (c == "28")
            return estado();
        if (c == "5604")
            return ".+0401.05}";
        if (c == "5609")
            return ".+090123}";
        if (c == "5601")
            return ".+010041}";
        if (c == "5605")
            return ".+05N}";
        if (c == "5606")
            return QByteArray(".+06") + (venda ? "SSN}" : "NNN}");
        if (c == "5608")
            return QByteArray(".+08") + (pagamento ? "S" : "N") + "N}";
        if (c == "5610")
            return ".+10S}";
        if (c == "23")
            return ".+0000}";
        // The T00 entry has a zero rate and is not expected among the loaded rates: the table test
        // counts three, with S03 at position 2.
        if (c == "293")
            return ".+T" + QByteArray(45, ' ') + aliquota("T01", "1800") + aliquota("T02", "1200") + aliquota("T00", "0000")
                   + aliquota("S03", "0500") + "}";
        if (c == "294")
            return ".+T" + QByteArray(4, ' ') + QByteArray(112, ' ') + "}";
        // Names sit in 15-byte slots and the index follows the slot, not the count. The blank
        // second slot makes the card form "03" although it is the second one loaded, and its "$"
        // marks it as allowing a linked voucher.
        if (c == "295")
            return ".+T" + QByteArray(4, ' ') + QByteArray(64, ' ') + QByteArray("DINHEIRO").leftJustified(15)
                   + QByteArray(15, ' ') + QByteArray("$CARTAO").leftJustified(15) + "}";
        if (c == "296")
            return ".+T" + QByteArray(4, ' ') + QByteArray(105, ' ') + "}";
        if (c == "297")
            return ".+T" + QByteArray(4, ' ') + QByteArray("SANGRIA").leftJustified(15) + QByteArray(15, '-')
                   + QByteArray("SUPRIMENTO").leftJustified(15) + QByteArray(75, ' ') + "}";
        if (c == "298" || c == "299")
            return ".+T" + QByteArray(4, ' ') + QByteArray(120, ' ') + "}";
        // State changes come after the register reads and fall through to the plain success at the
        // end, which also answers commands this fake does not know.
        if (c == "17")
            venda = true;
        if (c.startsWith("12"))
            venda = pagamento = false;
        if (c.startsWith("10"))
            pagamento = true;
        return ".+0000}";
    }
    FakeReply atende(const FakeFrame &f)
    {
        std::lock_guard l(m);
        // Logged before the answer is chosen, so refused commands show up in acoes() too.
        cmds << f.comando;
        FakeReply r;
        r.corpo = responde(f.comando);
        return r;
    }
    // The commands that act (no status or register reads).
    QList<QByteArray> acoes()
    {
        std::lock_guard l(m);
        // Compared whole, not by prefix: "5909..." still counts as an action. A new read in the
        // driver needs an entry here, or it will appear in the expected command lists.
        static const QList<QByteArray> leituras = {"28", "5604", "5609", "5601", "5605", "5606", "5608", "5610", "23",
                                                   "293", "294", "295", "296", "297", "298", "299"};
        QList<QByteArray> r;
        for (const QByteArray &c : cmds)
            if (!leituras.contains(c))
                r << c;
        return r;
    }
    void limpa()
    {
        // Empties the log alone; queued answers and coupon flags stay.
        std::lock_guard l(m);
        cmds.clear();
    }
};

// Members are destroyed in reverse order, so ecf goes before imp and the fake printer it talks to.
struct Bancada
{
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeQuattro>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    // Port mapping, driver registration and the handler must be in place before Ativar, which
    // already exchanges commands with the printer. The short timeout and zero interval keep the
    // tests quick.
    Bancada()
    {
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM2"), fake.slavePath());
        RegistrarDriverQuattro();
        fake.setHandler([this](const FakeFrame &f) { return imp.atende(f); });
        ecf.setModelo(TVURiECFModelo::ecfQuattro);
        ecf.setPorta(QStringLiteral("COM2"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.Ativar();
        // Drops what activation sent, so a test sees its own commands and nothing else.
        imp.limpa();
        dialogs.allowLeftovers();
    }
    ~Bancada()
    {
        // An exception leaving a destructor would end the process, and the two resets below must
        // run even when deactivation fails, or the next test would inherit this mapping and
        // directory.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    // The cast is unchecked and holds because the constructor selects ecfQuattro.
    TVURiECFQuattro *driver() { return static_cast<TVURiECFQuattro *>(ecf.ECF()); }
};

} // namespace

TEST(QuattroProtocolo, QuadroEClassificacao)
{
    EXPECT_EQ(TVURiECFQuattro::MontaComando("28"), QByteArray("\x1B.28}"));
    const QString dica = QStringLiteral("\r\nVerifique:\r\n- A impressora está ligada ? \r\n- A tampa está aberta ?\r\n- Os "
                                        "cabos estão conectados ?");
    // oldSeq is the sequence number seen before the command. With P005, an answer numbered 0013
    // after 0012 shows that the command ran, so paper is merely low; a repeated 0012 means it did
    // not run, so paper is out. Numbers in the table give its text, while 150, which is not there,
    // gives back the printer's own words.
    struct Caso
    {
        const char *nome;
        QByteArray resposta, oldSeq;
        QString erro;
        bool semPapel, poucoPapel;
    } casos[] = {
        {"sucesso", ".+0012DADOS}", "", QString(), false, false},
        {"sem resposta", "", "", QStringLiteral("Impressora não está respondendo."), false, false},
        {"código 98", ".-0001ERRO:         98}", "", QStringLiteral("Impressora não está respondendo."), false, false},
        {"fora da tabela", ".-0001ERRO:        150}", "", QStringLiteral("ERRO:        150"), false, false},
        {"interface", ".-P002}", "", QStringLiteral("Comando não foi enviado a Impressora.") + dica, false, false},
        {"interface sem texto", ".-P001}", "", dica, false, false},
        {"fora de linha", ".-P00100}", "", QStringLiteral("Impressora fora de linha\r\n") + dica, false, false},
        {"papel acabando", ".-P005xx0013}", "0012", QString(), false, true},
        {"fim de papel", ".-P005xx0012}", "0012", QStringLiteral("FIM DE PAPEL"), true, false},
        {"código 68", ".-0000ERRO:068}", "", QStringLiteral("Impressora sem papel."), true, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        const auto r = TVURiECFQuattro::ClassificaResposta(c.resposta, c.oldSeq);
        EXPECT_EQ(r.erro, c.erro);
        EXPECT_EQ(r.semPapel, c.semPapel);
        EXPECT_EQ(r.poucoPapel, c.poucoPapel);
    }
}

TEST(QuattroProtocolo, TextosPorNumero)
{
    // The last five numbers have no text and must give an empty string, not a generic message.
    struct Caso
    {
        int n;
        const char *texto;
    } casos[] = {{2, "O parâmetro de código enviado no comando não pode ser zero."},
                 {17, "O cupom está aberto."},
                 {44, "É preciso executar redução Z."},
                 {68, "Impressora sem papel."},
                 {87, "Cancelamento de item em cupom com acréscimo / Apenas um acréscimo por cupom / Apenas um desconto no "
                      "subtotal por cupom / Nenhum item após acréscimo ou desconto no subtotal."},
                 {98, "Impressora não está respondendo."},
                 {0, ""}, {1, ""}, {21, ""}, {82, ""}, {99, ""}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(TVURiECFQuattro::TextoErro(c.n), QString::fromUtf8(c.texto));
    }
    EXPECT_EQ(TVURiECFQuattro::ModelosChequePadrao().size(), 63);
}

TEST(QuattroNaPorta, AtivacaoEstadoERegistradores)
{
    Bancada b;
    EXPECT_EQ(b.ecf.NumVersao(), QStringLiteral("01.05"));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    // The flags stay set from here on, so the later checks also prove precedence: payment wins
    // over sale, and the two status characters win over both.
    b.imp.venda = true;
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    b.imp.pagamento = true;
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    b.imp.c18 = 'F';
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerZ);
    b.imp.c18 = 'N';
    b.imp.c124 = 'N';
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerX);
    b.imp.c124 = 'S';
    b.imp.c18 = 'S';
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estBloqueada);
    b.imp.c18 = 'N';
    // Coupon numbers are widened to six digits: the register answers 0123 and the facade gives
    // 000123.
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000123"));
    EXPECT_EQ(b.ecf.NumCRZ(), QStringLiteral("0041"));
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 17), QTime(10, 15)));
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 3.0);
    // Paid is subtotal less what is still due: 3.00 - 1.00 = 2.00.
    b.imp.devido = "000000000100";
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 2.0);
    EXPECT_EQ(b.ecf.ECF()->GetNumUltItem(), 3);
}

TEST(QuattroNaPorta, CupomInteiro)
{
    Bancada b;
    b.ecf.AbreCupom(QStringLiteral("12345678909"), {}, {});
    b.ecf.VendeItem(QStringLiteral("X10"), QStringLiteral("ARROZ"), QStringLiteral("T01"), 2, 1.5, 10,
                    QStringLiteral("UN"), QStringLiteral("%"), QStringLiteral("D"));
    // A surcharge on an item is refused before anything is sent, so the expected list has no trace
    // of this sale.
    EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 1, 1, 1,
                                 QStringLiteral("UN"), QStringLiteral("$"), QStringLiteral("A")),
                 EVURiECFCMDInvalido);
    b.ecf.VendeItem(QStringLiteral("X11"), QStringLiteral("FEIJAO"), QStringLiteral("F"), 1, 2);
    b.ecf.CancelaItemVendido(2);
    b.ecf.SubtotalizaCupom(2.5);
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 10, "OBS");
    b.ecf.FechaCupom("OBRIGADO");
    // Quantity and price carry three decimals, so 2 is 0002000 and 1.5 is 000001500. The 10%
    // discount goes out after the item as an amount: 2 x 1.50 x 10% = 0.30, or 30 cents.
    const QList<QByteArray> esperado = {
        "17" + QByteArray("12345678909").leftJustified(20),
        "01" + QByteArray("X10").leftJustified(13) + "0002000" + "000001500" + QByteArray(12, ' ') + "~"
            + QByteArray("ARROZ UN").leftJustified(23) + "T01",
        "02" + QByteArray(10, ' ') + "000000000030",
        "01" + QByteArray("X11").leftJustified(13) + "0001000" + "000002000" + QByteArray(12, ' ') + "~"
            + QByteArray("FEIJAO UN").leftJustified(23) + "F  ",
        "04002",
        "11  0000" + QByteArray("00000000250"),
        "1001000000001000{OBS",
        "12" + QByteArray("0") + QByteArray("OBRIGADO").leftJustified(40),
    };
    EXPECT_EQ(b.imp.acoes(), esperado);
}

TEST(QuattroNaPorta, CancelamentoNoPagamentoPagaFechaECancela)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.SubtotalizaCupom(0);
    b.imp.limpa();
    // The printer refuses a cancel while the coupon is being paid.
    b.imp.respostas["05"] = {recusa(59)};
    // One refusal is queued, so the first "05" fails. The driver pays the 3.00 still owed with
    // form 01, closes with "12", and its second "05" meets the default success.
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.imp.acoes(), (QList<QByteArray>{"05", "1001000000000300", "12", "05"}));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    // Outside the payment phase the refusal is the operator's.
    b.imp.respostas["05"] = {recusa(60)};
    b.imp.pagamento = false;
    // Closing ends the payment phase; without that, the driver could take the pay-and-close route
    // instead of letting the refusal through.
    b.ecf.FechaCupom({});
    EXPECT_THROW(b.ecf.CancelaCupom(), EVURiECFSemResposta);
}

TEST(QuattroNaPorta, SangriaESuprimento)
{
    Bancada b;
    b.ecf.Sangria(10, {}, QStringLiteral("SANGRIA"), QStringLiteral("DINHEIRO"));
    b.ecf.Suprimento(5, {}, QStringLiteral("SUPRIMENTO"), QStringLiteral("DINHEIRO"));
    // Each voucher opens with "19", registers its slot and value, is paid in full with form 01 and
    // closes with "12". Names become indexes through the tables: SANGRIA is 11, DINHEIRO is 01.
    EXPECT_EQ(b.imp.acoes(), (QList<QByteArray>{"19", "0711000000001000", "1001000000001000{", "12", "19",
                                                "0713000000000500", "1001000000000500{", "12"}));
    // A voucher closed leaves no payment phase behind.
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
}

TEST(QuattroNaPorta, TabelasEProgramacao)
{
    Bancada b;
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ((*a)[0]->Indice, QStringLiteral("T01"));
    EXPECT_DOUBLE_EQ((*a)[0]->Aliquota, 18);
    EXPECT_EQ((*a)[2]->Tipo(), QLatin1Char('S'));
    b.imp.limpa();
    b.ecf.ProgramaAliquota(17, QLatin1Char('T'));
    // Slots 01 to 03 are taken, so the new rate goes to 04, and 17% is written as 1700.
    EXPECT_EQ(b.imp.acoes(), QList<QByteArray>{"33T041700"});
    TVURiECFFormasPagamento *fp = b.ecf.FormasPagamento();
    ASSERT_EQ(fp->Count(), 2);
    EXPECT_EQ((*fp)[1]->Indice, QStringLiteral("03"));
    EXPECT_TRUE((*fp)[1]->PermiteVinculado);
    // The printer chose the slot of a new form: the table is read back, no index is invented.
    b.imp.limpa();
    QString desc = QStringLiteral("CHEQUE");
    b.ecf.ProgramaFormaPagamento(desc, true);
    // A "$" before the name asks for linked vouchers, and the field is padded to 15 bytes. The
    // fake does not store the form, so reading the table back still gives two.
    EXPECT_EQ(b.imp.acoes(), QList<QByteArray>{"37$CHEQUE        "});
    EXPECT_EQ(b.ecf.FormasPagamento()->Count(), 2);
    TVURiECFComprovantesNaoFiscais *c = b.ecf.ComprovantesNaoFiscais();
    ASSERT_EQ(c->Count(), 2);
    EXPECT_EQ((*c)[1]->Indice, QStringLiteral("13"));
    QString troco = QStringLiteral("TROCO");
    EXPECT_THROW(b.ecf.ProgramaComprovanteNaoFiscal(troco, QStringLiteral("+-")), EVURiECFErro);
}

TEST(QuattroNaPorta, ChequeSoComModeloDoBanco)
{
    Bancada b;
    EXPECT_EQ(b.driver()->AchaModeloBanco(QStringLiteral("356")), QByteArray("08110506061005"));
    b.ecf.ImprimeCheque(QStringLiteral("1"), 10, QStringLiteral("JOSE"), QStringLiteral("SAO PAULO"),
                        QDateTime(QDate(2024, 3, 5), QTime()), QStringLiteral("OBS"));
    QList<QByteArray> c = b.imp.acoes();
    // The date goes in its own command before the one that prints: 5 March 2024 becomes 050324
    // after the prefix.
    EXPECT_TRUE(c.contains("5903050324"));
    EXPECT_EQ(c.last(), QByteArray("5909001S08080607071005"));
    b.imp.limpa();
    EXPECT_THROW(b.ecf.ImprimeCheque(QStringLiteral("999"), 10, QStringLiteral("JOSE"), QStringLiteral("SAO PAULO"),
                                     QDateTime(QDate(2024, 3, 5), QTime()), {}),
                 EVURiECFErro);
    // The bank without a model is rejected before the first command, leaving no half-sent cheque
    // in the printer.
    EXPECT_TRUE(b.imp.acoes().isEmpty());
}

TEST(QuattroNaPorta, LeiturasReducaoECaptura)
{
    Bancada b;
    b.ecf.LeituraX();
    b.ecf.ReducaoZ();
    b.ecf.LeituraMemoriaFiscal(10, 40);
    EXPECT_EQ(b.imp.acoes(), (QList<QByteArray>{"13N", "14N", "1500100040"}));
    // A reduction whose clock setting fails says so.
    b.imp.respostas["35"] = {recusa(72)};
    // By the time the clock command is refused the reduction has been printed, so the message must
    // open by saying so; a caller could otherwise issue a second one.
    try {
        b.ecf.ReducaoZ(QDateTime(QDate(2026, 3, 17), QTime(23, 0)));
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Redução Z emitida")));
    }
    // The capture starts with "13|" and goes on with "++" until the ".]}" answer, which ends it
    // and adds no line.
    b.imp.respostas["13|"] = {".+0000LINE1}"};
    b.imp.respostas["++"] = {".+0000LINE2}", ".]}"};
    QStringList linhas;
    b.ecf.LeituraXSerial(linhas);
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("LINE1"), QStringLiteral("LINE2")}));
    FakeReply silencio = FakeReply::Silencio();
    b.fake.once("04", silencio);
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b.ecf.CancelaItemVendido(1), EVURiECFTimeOut);
    // The limit shows that a silent printer is given up after the one-unit timeout set in Bancada,
    // without a string of repeats.
    EXPECT_LT(t.elapsed(), 3000);
}
