/*
 * Checks the Yanco driver at three levels. The first tests call framing, status decoding and text
 * layout directly, with no port. The next ones build a Bancada, which runs the whole component
 * against a fake printer on a mapped COM7: Impressora answers each frame and logs its command, and
 * the test compares that log with the exact bytes expected. The last test uses a fake that keeps a
 * fiscal memory and looks at what was stored there. The program folder and the port mapping are
 * global, so each test that sets them puts them back.
 */
#include "ecf/drivers/yanco/VURiECFYanco.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeYanco.h"
#include "testing/MemoriaFiscalFake.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>

// Printable ASCII stays as it is and other bytes become their hex value in angle brackets, so STX
// shows as <02> and frames can be compared by eye.
inline std::string DriverKit_Texto(const QByteArray &b)
{
    std::string r;
    for (char c : b) {
        // Without the cast a byte above 127 could be negative where char is signed, and %02X would
        // then print eight digits instead of two.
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

// Takes numbers so that a zero byte can be part of the text; a plain string literal would end
// there.
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}

// A Yanco printer as the driver relies on it: actions answer a two-character status, reads answer
// their register; the state block of "25" and the configuration block of "2E" at their positions.
struct Impressora
{
    // responde holds this lock for the whole answer, so it must not call comandos or limpa: a
    // std::mutex cannot be locked twice by the same thread.
    std::mutex m;
    QList<QByteArray> cmds;
    QMap<QByteArray, QByteArray> regs;
    QMap<QByteArray, QByteArray> status; // command prefix -> status code it gets
    // Codes the tests rely on: dia '2' is a normal day, '3' asks for an X reading and '4' is
    // blocked; documento '0' is none, '2' a sale and '4' a payment. The drawer is open at '0',
    // while paper is low at '1'.
    char dia = '2', documento = '0', gaveta = '1', papel = '0';
    int crz = 41;
    // Four slots of a blank and four digits, in hundredths of a percent: " 1800" is 18%. The third
    // slot is empty on purpose, so that a rate's index and its place in the loaded list differ.
    QByteArray taxas = " 1800 1200 0000 0700";
    // Four slots of 15 characters. Both "---" and blanks stand for an unused slot, so CARTAO keeps
    // index "04" although it is the second form loaded.
    QByteArray formas = QByteArray("DINHEIRO").leftJustified(15) + QByteArray("---").leftJustified(15)
                        + QByteArray(15, ' ') + QByteArray("CARTAO").leftJustified(15);

    QByteArray estado() const
    {
        QByteArray s(50, '0');
        s[2] = dia;
        s[6] = gaveta;
        s[8] = papel;
        s[10] = documento;
        // Day, month and two-digit year at positions 44 to 49. Replacing six characters with six
        // keeps the block at 50.
        s.replace(44, 6, "170326");
        return s;
    }
    QByteArray configuracao() const
    {
        // The rates fill positions 0 to 96 and the payment forms start at 97. The block is then
        // padded to 749, which puts the CRO at 749 to 752, a blank at 753 and the CRZ at 754 to
        // 757.
        QByteArray c = taxas.leftJustified(97, ' ') + formas.leftJustified(450, ' ');
        c = c.leftJustified(749, ' ') + "0003" + " " + QByteArray::number(crz).rightJustified(4, '0');
        return c;
    }
    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        const QByteArray &c = f.comando;
        cmds << c;
        QByteArray dados = "00";
        // Runs in key order and the last match wins, so with both "13" and "130" set, the command
        // "130" gets the code of the longer prefix.
        for (auto it = status.begin(); it != status.end(); ++it)
            if (c.startsWith(it.key()))
                dados = it.value();
        // Commands that return data replace whatever status was chosen above, so a code set for
        // "25" or a "34" register has no effect. A register without a value answers twelve zeros,
        // which reads as 0.
        if (c == "1FVURI")
            dados = "VURI";
        else if (c == "25")
            dados = estado();
        else if (c == "2E")
            dados = configuracao();
        else if (c == "2D0")
            dados = "YANCO  YA12345678XY";
        else if (c == "2F")
            dados = "LINHA 1\r\nLINHA 2\r\n";
        else if (c.startsWith("34"))
            dados = regs.value(c, "000000000000");
        else if (c.startsWith("221"))
            ++crz;
        else if (c == "130")
            documento = '2';
        else if (c.startsWith("1600"))
            documento = '0';
        FakeReply r;
        // Echoes the sequence of the frame received; with another number the driver would take the
        // answer as "EE".
        r.corpo = FakeYanco::resposta(f.seq, dados);
        return r;
    }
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

struct Bancada
{
    // Declared first and so destroyed last: the folder is still there while ecf, which keeps its
    // paid-total file in it, is torn down.
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeYanco>()};
    Impressora imp;
    TVURiECF ecf;

    Bancada()
    {
        // Must come before the driver is created, because its constructor loads the paid total
        // from this folder.
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM7"), fake.slavePath());
        RegistrarDriverYanco();
        // Set before Ativar, which already sends commands such as "1FVURI" and needs them
        // answered.
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfYanco);
        ecf.setPorta(QStringLiteral("COM7"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        // With one attempt, a faulty reply set by once surfaces as an exception instead of being
        // covered by a good second answer.
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.Ativar();
        // Drops the commands of the activation, so the log starts with the test's own calls.
        imp.limpa();
    }
    ~Bancada()
    {
        // An exception leaving a destructor would end the whole test program.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    // The cast holds because the constructor selected ecfYanco; another model would make it
    // undefined behaviour.
    TVURiECFYanco *driver() { return static_cast<TVURiECFYanco *>(ecf.ECF()); }
    // The commands that act, without the reads (state, registers, the configuration block) and
    // the operator's identification the component sends before a coupon.
    QList<QByteArray> acoes()
    {
        QList<QByteArray> r;
        for (const QByteArray &c : imp.comandos())
            if (c != "25" && c != "2E" && !c.startsWith("34") && !c.startsWith("11"))
                r << c;
        return r;
    }
};

} // namespace

TEST(YancoProtocolo, QuadroESequencia)
{
    RecordingFacade f;
    TVURiECFYanco d(&f);
    // "25" with sequence 1: the byte sum 301 as 1, 45.
    EXPECT_EQ(d.MontaPacote("25"), QByteArray("\x02" "0001" "25\x03") + B({1, 45}));
    EXPECT_TRUE(d.MontaPacote({}).isEmpty());
    // Still 1: the empty command before it used no number.
    EXPECT_EQ(d.SEQ(), 1);
    d.setSEQ(9998);
    EXPECT_EQ(d.MontaPacote("25").mid(1, 4), QByteArray("9999"));
    // The number wraps to 1, so 0000 is skipped.
    EXPECT_EQ(d.MontaPacote("25").mid(1, 4), QByteArray("0001"));
}

// The sequence is compared first, so a foreign number gives "EE" whatever the data are. After that
// only a two-character answer to an action counts as a code; longer data and register reads give
// "00".
TEST(YancoProtocolo, CodigoDeStatusDaResposta)
{
    // The two zero bytes are not the real sum. The status depends on the sequence and the command
    // in the frame, not on its check bytes.
    const QByteArray frame = QByteArray("\x02" "0007" "130\x03") + B({0, 0});
    const QByteArray leitura = QByteArray("\x02" "0007" "34076\x03") + B({0, 0});
    struct Caso
    {
        const char *nome;
        QByteArray frame, resposta, codigo;
    } casos[] = {
        {"sucesso", frame, FakeYanco::resposta(7, "00"), "00"},
        {"fim de papel", frame, FakeYanco::resposta(7, "10"), "10"},
        {"código fora da tabela", frame, FakeYanco::resposta(7, "99"), "99"},
        {"dados longos", frame, FakeYanco::resposta(7, "12345"), "00"},
        {"outra sequência", frame, FakeYanco::resposta(8, "00"), "EE"},
        {"outra sequência com dados", frame, FakeYanco::resposta(8, "VURI"), "EE"},
        // A register that holds two characters (the printer number) is data, not a status.
        {"registro de dois caracteres", leitura, FakeYanco::resposta(7, "01"), "00"},
        {"soma errada aceita", frame, FakeYanco::resposta(7, "00").left(10) + B({9, 9}), "00"},
    };
    // In the last case left(10) cuts off the two sum bytes and 9, 9 take their place: a wrong sum
    // does not turn the answer into an error.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(TVURiECFYanco::CodigoStatus(c.frame, c.resposta), c.codigo);
    }
}

// A code without a message falls back to "Erro Código (..)" with the code itself. That holds for
// "33", which lies between known codes, and for one that is not a number.
TEST(YancoProtocolo, TextosPorCodigo)
{
    struct Caso
    {
        const char *codigo, *texto;
    } casos[] = {
        {"10", "Fim de Papel"},
        {"31", "Função não permitida após totalização"},
        {"34", "Situação tributária inválida"},
        {"45", "Função não permitida sem status de intervenção ou durante operação Fiscal ou Não-Fiscal"},
        {"50", "Necessita Redução Z"},
        {"57", "Tempo esgotado para este comando"},
        {"62", "Memória Fiscal Esgotada"},
        {"71", "Excedido limite de cupons não fiscais vinculados"},
        {"EE", "Retorno da Impressora inválido."},
        {"33", "Erro Código (33)"},
        {"99", "Erro Código (99)"},
        {"X1", "Erro Código (X1)"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(TVURiECFYanco::TextoStatus(c.codigo), QString::fromUtf8(c.texto));
    }
}

TEST(YancoProtocolo, FimDaRespostaEmOnzeBytes)
{
    RecordingFacade f;
    TVURiECFYanco d(&f);
    QDateTime limite;
    // One STX, four sequence digits, two data characters, ETX and two sum bytes make ten. The next
    // text has one more data byte, and that is enough to end the read.
    QByteArray dez = QByteArray("\x02" "0001" "00" "\x03") + B({1, 2});
    QByteArray onze = QByteArray("\x02" "0001" "00" "9\x03") + B({1, 2});
    EXPECT_FALSE(d.VerificaFimLeitura(dez, limite));
    EXPECT_TRUE(d.VerificaFimLeitura(onze, limite));
}

TEST(YancoProtocolo, RodapeERelatorioGuardamAsQuebras)
{
    const QByteArray r = TVURiECFYanco::Rodape("OBRIGADO\nVOLTE\r\nSEMPRE");
    // The size is fixed at 4 * 42 = 168 whatever the text holds. LF and CRLF both end a line, and
    // the unused fourth line stays blank.
    ASSERT_EQ(r.size(), 168);
    EXPECT_EQ(r.mid(0, 42), QByteArray("OBRIGADO").leftJustified(42));
    EXPECT_EQ(r.mid(42, 42), QByteArray("VOLTE").leftJustified(42));
    EXPECT_EQ(r.mid(84, 42), QByteArray("SEMPRE").leftJustified(42));
    EXPECT_EQ(r.mid(126), QByteArray(42, ' '));
    const QByteArray longa(100, 'x');
    // 100 characters split into 46 + 46 + 8, and the last piece is padded to full width.
    const QList<QByteArray> l = TVURiECFYanco::LinhasDeRelatorio(longa);
    ASSERT_EQ(l.size(), 3);
    EXPECT_EQ(l.at(0), QByteArray(46, 'x'));
    EXPECT_EQ(l.at(2), QByteArray(8, 'x').leftJustified(46));
    // Empty text still gives one blank line rather than an empty list, so a blank line can be
    // printed.
    EXPECT_EQ(TVURiECFYanco::LinhasDeRelatorio({}), QList<QByteArray>{QByteArray(46, ' ')});
}

TEST(YancoNaPorta, AtivaELeEstado)
{
    Bancada b;
    EXPECT_TRUE(b.ecf.Ativo());
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    // The fake is changed between two reads of Estado with no command in between, so the state has
    // to be asked of the printer each time.
    b.imp.dia = '3';
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerX);
    b.imp.dia = '4';
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estBloqueada);
    b.imp.dia = '2';
    b.imp.documento = '4';
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    b.imp.documento = '2';
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    b.imp.gaveta = '0';
    b.imp.papel = '1';
    EXPECT_TRUE(b.ecf.GavetaAberta());
    EXPECT_TRUE(b.ecf.PoucoPapel());
    EXPECT_EQ(b.ecf.DataMovimento().date(), QDate(2026, 3, 17));
    // The date is read behind a two-character prefix and its year 24 becomes 2024. In the time
    // register a trailing V marks daylight saving time.
    b.imp.regs["34071"] = "xx15/03/24";
    b.imp.regs["34070"] = "14:05V";
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2024, 3, 15), QTime(14, 5)));
    EXPECT_TRUE(b.ecf.HorarioVerao());
    // Two characters, just like a status code; the driver must return them as the printer number
    // and not raise an error.
    b.imp.regs["34076"] = "01";
    EXPECT_EQ(b.ecf.NumECF(), QStringLiteral("01"));
    // The "2D0" answer holds both values: after "YANCO" and two blanks come ten characters of
    // serial number, then two of version.
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("YA12345678"));
    EXPECT_EQ(b.ecf.NumVersao(), QStringLiteral("XY"));
    b.imp.regs["34072"] = "000000004567";
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 45.67);
    b.imp.regs["34008"] = "ABC000000000150";
    EXPECT_DOUBLE_EQ(b.ecf.TotalCancelamentos(), 1.5);
    // The surrounding blanks and the "CN" prefix are removed; the punctuation stays.
    b.imp.regs["34073"] = "  CN12.345.678/0001-90 ";
    EXPECT_EQ(b.ecf.CNPJ(), QStringLiteral("12.345.678/0001-90"));
    EXPECT_TRUE(b.fake.erros().isEmpty()) << b.fake.erros().join('\n').toStdString();
}

TEST(YancoNaPorta, EcoErradoNaoAtiva)
{
    Bancada b;
    // Bancada has already activated the component, so it is switched off first to make the
    // handshake run again.
    b.ecf.Desativar();
    FakeReply r;
    r.corpo = FakeYanco::resposta(0, "XXXX"); // sequence never matches: "EE"
    b.fake.once("1FVURI", r);
    EXPECT_THROW(b.ecf.Ativar(), EVURiECFErro);
    EXPECT_FALSE(b.ecf.Ativo());
}

TEST(YancoNaPorta, CupomInteiro)
{
    Bancada b;
    b.ecf.setOperador(QStringLiteral("ANA"));
    b.ecf.AbreCupom();
    // The 10% discount is not part of the sale: it follows as a separate "18" command, with the
    // percentage as "1000" and the amount as zeros.
    b.ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("ARROZ TIPO 1 PACOTE DE CINCO QUILOS"), QStringLiteral("T01"),
                    1.5, 2.35, 10, QStringLiteral("UN"), QStringLiteral("%"), QStringLiteral("D"));
    // 9999 is the largest whole quantity that fits, as the field has seven digits with three
    // decimals: "9999000". The surcharge of 0.50 goes out as an amount, 500 thousandths.
    b.ecf.VendeItem(QStringLiteral("7892"), QStringLiteral("FEIJAO"), QStringLiteral("F"), 9999, 1, 0.5,
                    QStringLiteral("UN"), QStringLiteral("$"), QStringLiteral("A"));
    // 10000 would need eight digits. It is refused before anything is sent, so the log goes
    // straight on to the cancellation of item 2.
    EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 10000, 1),
                 EVURiECFCMDInvalido);
    b.ecf.CancelaItemVendido(2);
    b.ecf.SubtotalizaCupom(-1);
    b.ecf.SubtotalizaCupom(-1); // already paying: nothing sent
    // The fake still reports an open sale here; the payment phase comes from the driver's own
    // flag.
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 10);
    b.ecf.EfetuaPagamento(QStringLiteral("04"), 2.5);
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 12.5);
    b.ecf.FechaCupom("OBRIGADO\nVOLTE SEMPRE");
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 0);

    // Prices, quantities and amounts carry three decimals: 1.5 * 2.35 = 3.525 becomes
    // "000000003525", and a payment of 2.5 becomes "0000000002500". The description is cut to 30
    // characters including the item number, so "001 " leaves 26 for the name. The subtotal
    // discount of 1 is sent without its sign as "0000000001000", and the trailing "0" marks it as
    // a discount. The footer's second line is padded over the three remaining lines, 3 * 42 = 126.
    const QList<QByteArray> esperado = {
        "130",
        "14" + QByteArray("7891").leftJustified(13) + QByteArray("001 ARROZ TIPO 1 PACOTE DE CIN").leftJustified(30)
            + "000002350" + "0001500" + "000000003525" + "01" + "0",
        "18" + QByteArray("000000000000") + "1000" + "1",
        "14" + QByteArray("7892").leftJustified(13) + QByteArray("002 FEIJAO").leftJustified(30) + "000001000"
            + "9999000" + "000009999000" + "14" + "0",
        "18" + QByteArray("000000000500") + "0000" + "2",
        "35002" + QByteArray(20, ' '),
        "1B" + QByteArray("0000000001000") + "0000" + "0",
        "15" + QByteArray("01") + "0000000010000",
        "15" + QByteArray("04") + "0000000002500",
        "1600" + QByteArray("OBRIGADO").leftJustified(42) + QByteArray("VOLTE SEMPRE").leftJustified(126),
    };
    EXPECT_EQ(b.acoes(), esperado);
}

TEST(YancoNaPorta, TotalPagoSobreviveAoReinicio)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 1, 20);
    b.ecf.SubtotalizaCupom(0);
    // The two are the opening and the sale; with no discount on the item there is no "18" either.
    EXPECT_EQ(b.acoes().size(), 2); // "1B" is not sent for 0
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 7.25);
    RecordingFacade f;
    TVURiECFYanco outro(&f);
    // GetTotalPago returns a field without asking the printer, so 7.25 can only have come from the
    // file while this second driver was constructed.
    EXPECT_DOUBLE_EQ(outro.GetTotalPago(), 7.25);
    EXPECT_DOUBLE_EQ(IniFile(QDir(b.dir.path()).filePath(QStringLiteral("VURiECFYanco.ini")))
                         .ReadFloat(QStringLiteral("Variaveis"), QStringLiteral("TotalPago"), 0),
                     7.25);
}

TEST(YancoNaPorta, PagamentoAceitoNaoFalhaPeloArquivo)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.SubtotalizaCupom(0);
    // The paid total's file cannot be written: a folder stands in its place.
    QFile::remove(QDir(b.dir.path()).filePath(QStringLiteral("VURiECFYanco.ini")));
    // The file must be removed first, since mkdir fails where a file of that name exists. ASSERT
    // stops the test here, as without the folder it would prove nothing.
    ASSERT_TRUE(QDir(b.dir.path()).mkdir(QStringLiteral("VURiECFYanco.ini")));
    // The printer has taken the payment when the file is written. An exception now would look like
    // a refusal and could lead the caller to pay twice.
    EXPECT_NO_THROW(b.ecf.EfetuaPagamento(QStringLiteral("01"), 5));
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 5);
    EXPECT_EQ(b.acoes().last().left(4), QByteArray("1501"));
}

TEST(YancoNaPorta, CancelamentosPeloEstado)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.SubtotalizaCupom(0);
    // The cancelling command follows the document code in the state block: '1' leads to "1E", and
    // '2' further down to "1D".
    b.imp.documento = '1';
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.acoes().last(), QByteArray("1E"));
    // The printer says no document and no subtotal: the driver leaves the payment phase.
    b.imp.documento = '0';
    // Both signs are set before Estado is read: no document and a zero subtotal together end the
    // payment phase left by SubtotalizaCupom.
    b.imp.regs["34072"] = "000000000000";
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    b.imp.documento = '2';
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.acoes().last(), QByteArray("1D"));
}

TEST(YancoNaPorta, ContadoresETabelas)
{
    Bancada b;
    b.ecf.setOperador(QStringLiteral("ANA"));
    EXPECT_EQ(b.ecf.NumCRZ(), QStringLiteral("0041"));
    EXPECT_EQ(b.ecf.NumCRO(), QStringLiteral("0003"));
    // The fake raises its counter from 41 to 42 on "221", so a stale cached number would show at
    // once.
    b.ecf.ReducaoZ();
    // The counter read before the Z is not kept.
    EXPECT_EQ(b.ecf.NumCRZ(), QStringLiteral("0042"));
    b.imp.limpa();

    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    // Four slots but three rates, because "0000" is skipped. The 7% rate is third in the list yet
    // keeps index "04".
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ((*a)[2]->Indice, QStringLiteral("04"));
    EXPECT_DOUBLE_EQ((*a)[0]->Aliquota, 18);
    EXPECT_DOUBLE_EQ((*a)[2]->Aliquota, 7);
    // The register is 34054 plus the slot counted from zero. Slot four gives 34057, and 34056 of
    // the empty slot is not read.
    b.imp.regs["34057"] = "000000001234";
    b.ecf.LerTotaisAliquota();
    // Registers per slot of the printer's table: the empty third slot keeps its register.
    EXPECT_DOUBLE_EQ((*a)[2]->Total, 12.34);
    QList<QByteArray> lidos;
    for (const QByteArray &c : b.imp.comandos())
        if (c.startsWith("340"))
            lidos << c;
    EXPECT_EQ(lidos, (QList<QByteArray>{"34054", "34055", "34057"}));

    TVURiECFFormasPagamento *fp = b.ecf.FormasPagamento();
    ASSERT_EQ(fp->Count(), 2);
    EXPECT_EQ((*fp)[0]->Indice, QStringLiteral("01"));
    EXPECT_EQ((*fp)[1]->Indice, QStringLiteral("04"));
    EXPECT_EQ((*fp)[1]->Descricao, QStringLiteral("CARTAO"));
    b.imp.limpa();
    // Slot "02" holds "---" and was not loaded, so the call fails before sending; the log below
    // shows a single "132".
    EXPECT_THROW(b.ecf.AbreCupomVinculado(QStringLiteral("1"), QStringLiteral("02"), 1), EVURiECFErro);
    b.ecf.AbreCupomVinculado(QStringLiteral("1"), QStringLiteral("04"), 1);
    b.ecf.LinhaCupomVinculado("VIA DO CLIENTE");
    EXPECT_EQ(b.acoes(), (QList<QByteArray>{"132", "2B0" + QByteArray("VIA DO CLIENTE").leftJustified(46)}));
}

TEST(YancoNaPorta, ComandosDeLeituraXZERelatorio)
{
    Bancada b;
    b.ecf.setOperador(QStringLiteral("ANA"));
    // On a day that still needs its X reading, LeituraX sends "121" and opening a report sends
    // "120", both without the operator. Once dia is '2' they become "241" with the name in 13
    // columns and "240" with 13 blanks.
    b.imp.dia = '3';
    b.ecf.LeituraX();
    b.ecf.AbreRelatorioGerencial(1);
    b.imp.dia = '2';
    b.ecf.LeituraX();
    b.ecf.ReducaoZ();
    b.ecf.AbreRelatorioGerencial(1);
    // 50 characters need two commands, 46 and then 4 padded to 46.
    b.ecf.LinhaRelatorioGerencial(QByteArray(50, 'a'), 0);
    b.ecf.FechaRelatorio();
    // The same call now finds a sale document open and closes it with "1600" and a blank footer of
    // 168 characters, where it sent "2C" before.
    b.imp.documento = '2';
    b.ecf.FechaRelatorio();
    b.ecf.AbreGaveta();
    const QList<QByteArray> esperado = {"121",
                                        "120",
                                        "241" + QByteArray("ANA").leftJustified(13),
                                        "221" + QByteArray("ANA").leftJustified(13),
                                        "240" + QByteArray(13, ' '),
                                        "2A0" + QByteArray(46, 'a'),
                                        "2A0" + QByteArray(4, 'a').leftJustified(46),
                                        "2C",
                                        "1600" + QByteArray(168, ' '),
                                        "26"};
    EXPECT_EQ(b.acoes(), esperado);
    b.imp.limpa();
    b.ecf.IdentificaOperador(QStringLiteral("JOAO"));
    // Compares the full log, because acoes would leave out the "11" command under test.
    EXPECT_EQ(b.imp.comandos(), QList<QByteArray>{"11" + QByteArray("JOAO").leftJustified(13)});
}

TEST(YancoNaPorta, MemoriaFiscal)
{
    Bancada b;
    // One command serves both kinds of range, and the unused one is filled with zeros. Reductions
    // send twelve zeros, "0010", "0012" and "1"; dates send two ddMMyy values, eight zeros and
    // "0".
    b.ecf.LeituraMemoriaFiscal(10, 12);
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 17), QTime()));
    // The old entry must be gone afterwards: the reading replaces the list instead of adding to
    // it. The CRLF at the end of the answer adds no empty line.
    QStringList linhas{QStringLiteral("velha")};
    b.ecf.LeituraMemoriaFiscalSerial(10, 20, linhas);
    EXPECT_EQ(b.acoes(), (QList<QByteArray>{"28" + QByteArray(12, '0') + "0010" + "0012" + "1",
                                            "28" + QByteArray("010326") + "170326" + "00000000" + "0", "2F"}));
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("LINHA 1"), QStringLiteral("LINHA 2")}));
}

TEST(YancoNaPorta, ErrosDaImpressoraEDoCanal)
{
    Bancada b;
    b.imp.status["130"] = "54";
    try {
        b.ecf.AbreCupom();
        // Reached when nothing was thrown. A plain EXPECT_THROW could not check the message, which
        // joins the printer's name and the text of the code.
        ADD_FAILURE();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro retornado pela Impressora: Yanco\n\nCupom aberto mas não finalizado"));
    }
    b.imp.status.clear();
    // Out of paper has its own exception type, so a caller can tell it from other refusals.
    b.imp.status["26"] = "10";
    EXPECT_THROW(b.ecf.AbreGaveta(), EVURiECFSemPapel);

    struct Caso
    {
        const char *nome;
        FakeReply r;
        const char *texto;
    } casos[] = {
        {"NAK", FakeReply::Nak(), "Impressora Yanco não reconheceu o Comando"},
        {"silêncio", FakeReply::Silencio(), "Impressora Yanco não responde (ACK = 0)"},
    };
    for (Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // The one-time reply goes before the status "10" still set for "26", so these cases meet
        // the channel's error and not the paper one.
        b.fake.once("26", c.r);
        QElapsedTimer t;
        t.start();
        try {
            b.ecf.AbreGaveta();
            ADD_FAILURE();
        } catch (const EVURiECFSemResposta &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.texto));
        }
        // The failure must come from the short time-out set in Bancada, not from a long wait.
        EXPECT_LT(t.elapsed(), 3000);
    }
    // ACK 6 is not this printer's acknowledgement.
    FakeReply ack6;
    ack6.semAck = true;
    ack6.corpo = QByteArray(1, '\x06');
    b.fake.once("26", ack6);
    EXPECT_THROW(b.ecf.AbreGaveta(), EVURiECFSemResposta);
    // Acknowledged, then no answer: the read's time-out.
    FakeReply semResposta;
    b.fake.once("26", semResposta);
    QElapsedTimer t;
    t.start();
    // A different type from the missing acknowledgement above: here the printer did accept the
    // frame, so the command may have been carried out.
    EXPECT_THROW(b.ecf.AbreGaveta(), EVURiECFTimeOut);
    EXPECT_LT(t.elapsed(), 4000);
}

// The printer that keeps its memory: the management report and the linked coupon go there with
// their lines; a command it does not know is refused with its code "40", not taken as done.
TEST(YancoComMemoria, RelatorioVinculadoEComandoDesconhecido)
{
    QTemporaryDir dir;
    Paths::setProgramDir(dir.path());
    FakeYancoFiscal imp;
    // Dates the movement to the day the test runs, so the result does not depend on the calendar.
    imp.memoria().altera([](MemoriaFiscalFake::Dados &d) { d.movimento = QDate::currentDate(); });
    PortNames::setMapping(QStringLiteral("COM7"), imp.pty().slavePath());
    RegistrarDriverYanco();
    {
        // The inner block destroys the component before the port mapping and the program folder
        // are reset below.
        TVURiECF ecf;
        ecf.setModelo(TVURiECFModelo::ecfYanco);
        ecf.setPorta(QStringLiteral("COM7"));
        ecf.Device().Serial().setModemLines(imp.pty().modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.Ativar();
        // Read before the report opens, as the report takes the next number.
        const int coo = imp.memoria().copia().coo;
        ecf.AbreRelatorioGerencial(1);
        ecf.LinhaRelatorioGerencial("SANGRIA DE CAIXA\nVALOR: 20,00", 0);
        ecf.FechaRelatorio();
        // A copy does not follow the printer, so it is taken again after each step that is
        // checked.
        MemoriaFiscalFake::Dados d = imp.memoria().copia();
        EXPECT_EQ(d.estado, MemoriaFiscalFake::Estado::Livre);
        ASSERT_EQ(d.relatorios.size(), 1);
        EXPECT_EQ(d.relatorios[0].coo, coo + 1);
        EXPECT_FALSE(d.relatorios[0].vinculado);
        // The line break in the text splits it into two printed lines, and the padding to 46
        // columns is not part of the stored text.
        EXPECT_EQ(d.relatorios[0].texto, QByteArray("SANGRIA DE CAIXA\nVALOR: 20,00\n"));

        // The linked coupon accepts only a payment form that has been loaded, so the table is read
        // first.
        ecf.CarregaFormasPagamento();
        ecf.AbreCupomVinculado(QString(), QStringLiteral("02"), 5);
        ecf.LinhaCupomVinculado("CARTAO 5,00");
        ecf.FechaRelatorio();
        d = imp.memoria().copia();
        ASSERT_EQ(d.relatorios.size(), 2);
        EXPECT_TRUE(d.relatorios[1].vinculado);
        EXPECT_EQ(d.relatorios[1].texto, QByteArray("CARTAO 5,00\n"));
        try {
            // Sent through the driver itself, since no call of the component produces an unknown
            // command.
            ecf.ECF()->EnviaComando("3F");
            ADD_FAILURE();
        } catch (const EVURiECFSemResposta &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Erro retornado pela Impressora: Yanco\n\nFunção inexistente"));
        }
        // Still two: the refused command left nothing in the memory.
        EXPECT_EQ(imp.memoria().copia().relatorios.size(), 2);
        ecf.Desativar();
    }
    PortNames::reset();
    Paths::setProgramDir(QString());
}
