/*
 * Tests a fiscal printer driver at three levels: its frame and text functions alone, whole
 * operations over a fake serial port, and file exports through an in-process replacement of the
 * maker's library. In the port tests a call on TVURiECF travels as a command to the fake port,
 * whose handler hands it to Impressora; that logs the command and answers from its registers and
 * state. The test then compares the command log and the values the driver parsed. The log is
 * cleared between steps, so expected lists depend on the order of calls. Port mapping, program
 * folder and library factory outlive a single object, so they are put back after use.
 */
#include "ecf/drivers/swedastx/VURiECFSwedaSTX.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "ecf/doubles/ScriptedJanela.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeSwedaSTX.h"
#include "testing/ScriptedDialogs.h"

#include <QDir>
#include <atomic>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <functional>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>

// Makes control and non-ASCII bytes visible: ESC comes out as <1B> and 0x97 as <97>, while codes
// 32 to 126 pass through unchanged.
inline std::string DriverKit_Texto(const QByteArray &b)
{
    std::string r;
    for (char c : b) {
        // Where plain char is signed, 0x97 would be negative and print as FFFFFF97; the cast keeps
        // the value within 0 to 255 and the text within x.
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

const char STX = '\x02', ETX = '\x03', ESC = '\x1B';

// Takes ints so that a computed checksum above 127 can be listed without a narrowing error; each
// is cut to one byte.
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}

// A Sweda STX printer: status and register queries, final blocks with a code, reading data in ">"
// blocks; the printing state follows the documents.
struct Impressora
{
    // Held by atende for the whole of an answer, and by comandos and limpa, because the fake
    // port's handler and the test body both use the command log.
    std::mutex m;
    QList<QByteArray> cmds;
    QMap<QByteArray, QByteArray> regs;
    // A non-zero code is answered before the document state changes, so a refused command leaves
    // doc as it was. A 0 in the list lets that one command through to its normal answer.
    QMap<QByteArray, QList<int>> codigos; // command prefix -> codes of its next answers (0 = ok)
    // The first two bytes of the status answer. doc follows the commands in responde, while modo
    // changes only when a test sets it.
    char modo = 'A', doc = 'A';
    // Raw flag bytes sent as the third and fourth status bytes. The tests set 0x04 in f12 for an
    // open drawer, and 0x20 or 0x10 in f13 to tell payment from sale.
    quint8 f12 = 0, f13 = 0;
    QByteArray dadosZ;

    Impressora()
    {
        // Fixed-position text: every piece put in has exactly the width it replaces, so later
        // offsets do not shift. A shorter piece without padding would move the serial number and
        // the E at 81.
        QByteArray i1(90, ' ');
        i1.replace(21, 21, QByteArray("ST200").leftJustified(21));
        i1.replace(50, 22, QByteArray("SW123456789").leftJustified(22));
        i1.replace(72, 9, "01.00.05 ");
        i1[81] = 'E';
        regs["I1"] = i1;
        regs["H2"] = QByteArray("00001") + "0007" + "SS" + "0S";
        regs["U2"] = "3";
        QByteArray r2(48, '0');
        r2[35] = 'A';
        r2.replace(36, 2, "01");
        r2.replace(44, 4, "0048");
        regs["R2"] = r2;
        // Fixed-width counters without separators. The second group of four, 0013, is what NumCRZ
        // must return, and the six digits at offset 32, 000123, are what NumCupom must return.
        regs["A4"] = QByteArray("0003") + "0013" + "000010" + "000020" + "000030" + "000040" + "000123" + "0001"
                     + "0002" + "0003" + "0004";
        regs["G64"] = QByteArray("01") + "12.345.678/0001-90" + QByteArray("111.222.333.444").leftJustified(21)
                      + QByteArray("IM123").leftJustified(21);
        regs["I8"] = "17/03/2026 10:15:30V";
        // Four digits a rate, two of them decimals: 1800, 1200, 0025 and 0000 give four T rates,
        // and the two digits left over add none. With the single rate in E4 the driver must list
        // five.
        regs["D4"] = "180012000025000012";
        regs["E4"] = "0500";
        // Totals of 13 digits with two decimals, in the same order as the rates: 0000000004567 is
        // 45.67 for the first one.
        regs["D2"] = QByteArray("0000000004567") + QByteArray(13, '0') + QByteArray(13, '0') + QByteArray(13, '0');
        regs["E2"] = "0000000000100";
        regs["B4"] = QByteArray("DINHEIRO").leftJustified(21) + QByteArray("CARTAO").leftJustified(21);
        regs["B2"] = "02";
        regs["F1"] = QByteArray("RELATORIO 1").leftJustified(26) + QByteArray("TEF").leftJustified(26);
        regs["F2"] = "00050009";
        regs["C4"] = " " + QByteArray("SANGRIA").leftJustified(19) + " " + QByteArray("SUPRIMENTO").leftJustified(19);
        regs["H8"] = "210000";
        regs["L8"] = "0000";
    }
    // Nine bytes: mode, document, two flag bytes and five zeros. Starting from an empty QByteArray
    // makes each + append a byte instead of adding chars as numbers.
    QByteArray status() const
    {
        return QByteArray() + modo + doc + char(f12) + char(f13) + "00000";
    }
    // Tries the queued codes first, then the special queries, and last the plain final block that
    // also moves the document state. Runs with m already held by atende; std::mutex is not
    // recursive, so calling comandos or limpa from here would deadlock.
    QByteArray responde(const QByteArray &c, int seq)
    {
        const QByteArray tarefa = c.left(2);
        for (auto it = codigos.begin(); it != codigos.end(); ++it)
            if (c.startsWith(it.key()) && !it.value().isEmpty()) {
                // Takes the code off the list, so {58} fails one command and the next with that
                // prefix succeeds.
                const int cod = it.value().takeFirst();
                if (cod != 0)
                    return FakeSwedaSTX::bloco(seq, tarefa, '+', cod);
            }
        if (c == "34")
            return FakeSwedaSTX::bloco(seq, "34", '+', 0, status());
        // A register missing from regs is answered with an ok block holding empty data, not with
        // an error.
        if (c.startsWith("34|"))
            return FakeSwedaSTX::bloco(seq, "34", '+', 0, regs.value(c.mid(3)));
        // Seven filler bytes go before dadosZ, so offset 50 in a test's text is offset 57 in the
        // data of the block.
        if (c == "65|9999")
            return FakeSwedaSTX::bloco(seq, "65", '+', 0, QByteArray(7, '.') + dadosZ);
        // Readings come as two data blocks closed by a final block. The 0x97 byte is there to
        // check its change into a hyphen; the space after it ends the hex escape, which would
        // otherwise take in a following digit.
        if (c.endsWith("CPWIN"))
            return FakeSwedaSTX::blocoDados(seq, tarefa, "LINHA 1\r\n") + FakeSwedaSTX::blocoDados(seq, tarefa, "LINHA \x97 2\r\n")
                   + FakeSwedaSTX::bloco(seq, tarefa, '+', 0);
        // A document opened by 01, 20 or 43 stays open until 07 or 08 sets doc back to A. Other
        // commands leave it alone.
        if (c == "01")
            doc = 'C';
        else if (c.startsWith("07") || c == "08")
            doc = 'A';
        else if (c == "20")
            doc = 'D';
        else if (c.startsWith("43"))
            doc = 'I';
        return FakeSwedaSTX::bloco(seq, tarefa, '+', 0);
    }
    FakeReply atende(const FakeFrame &f)
    {
        std::lock_guard l(m);
        // Logged before the answer is built, so commands refused with a queued code also appear in
        // the log.
        cmds << f.comando;
        FakeReply r;
        r.corpo = responde(f.comando, f.seq);
        return r;
    }
    // The commands sent, without the status polls.
    QList<QByteArray> comandos()
    {
        std::lock_guard l(m);
        QList<QByteArray> r;
        // Drops just the bare 34; register reads such as 34|A4 stay, and tests that do not want
        // them must filter them out.
        for (const QByteArray &c : cmds)
            if (c != "34")
                r << c;
        return r;
    }
    void limpa()
    {
        std::lock_guard l(m);
        cmds.clear();
    }
};

struct Bancada
{
    // Declared first, so it is destroyed last: the folder still exists while the other members are
    // torn down.
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeSwedaSTX>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    Bancada()
    {
        // The folder, port mapping, driver registration and handler must be in place before
        // Ativar, which opens the port by name and talks to the printer.
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM3"), fake.slavePath());
        RegistrarDriverSwedaSTX();
        fake.setHandler([this](const FakeFrame &f) { return imp.atende(f); });
        ecf.setModelo(TVURiECFModelo::ecfSwedaSTX);
        ecf.setPorta(QStringLiteral("COM3"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        // The short time-out keeps the silence test quick. With retries, messages and input
        // blocking off, a failure reaches the test as an exception instead of waiting on a dialog.
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.Ativar();
        // Forgets the commands sent during activation, so a test's log starts with its own calls.
        // The driver's register cache is not touched.
        imp.limpa();
        dialogs.allowLeftovers();
    }
    ~Bancada()
    {
        // A destructor is noexcept by default, so an exception leaving Desativar would end the
        // whole test run.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        // Both settings are global and point at this object's port and temporary folder, which are
        // about to vanish.
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    // The cast is unchecked; it holds because the constructor selected ecfSwedaSTX.
    TVURiECFSwedaSTX *driver() { return static_cast<TVURiECFSwedaSTX *>(ecf.ECF()); }
};

} // namespace

TEST(SwedaSTXProtocolo, QuadrosESequencia)
{
    RecordingFacade f;
    TVURiECFSwedaSTX d(&f);
    // A frame is STX, sequence, command, ETX and the sum of all bytes before it modulo 256: 2 + 43
    // + 51 + 52 + 3 = 151.
    EXPECT_EQ(d.MontaComando("34"), B({2, 43, '3', '4', 3, (2 + 43 + '3' + '4' + 3) % 256}));
    // From 254 the sequence wraps to 43, not to 0, which keeps it clear of the control codes.
    d.setSEQ(254);
    EXPECT_EQ(quint8(d.MontaComando("34").at(1)), 43);
    // An empty command gives no frame and uses up no sequence number, so SEQ stays at 43.
    EXPECT_TRUE(d.MontaComando({}).isEmpty());
    EXPECT_EQ(d.SEQ(), 43);
}

TEST(SwedaSTXProtocolo, TextosPorCodigo)
{
    struct Caso
    {
        int codigo;
        const char *texto;
    } casos[] = {
        {0, ""},
        {-1, "Erro na Interpretação da Resposta do ECF"},
        {2, "Documento já Cancelado"},
        {58, "Comando ou operação inválida!"},
        {125, "Sem Papel"},
        {216, "A data está avançada em mais de 30 dias em relação ao último documento emitido pelo ECF. Envie o "
              "comando de programação do relógio para verificação."},
        {250, "Totalizadores de ICMS desabilitados, CNPJ não programado!"},
        {24, "Chamar Assistência Técnica"},
        {176, "Chamar Assistência Técnica"},
        {248, "Chamar Assistência Técnica"},
        {26, "Consulte o manual"},
        {251, "Consulte o manual"},
        {-7, "Consulte o manual"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(TVURiECFSwedaSTX::DescricaoErro(c.codigo), QString::fromUtf8(c.texto));
    }
    EXPECT_EQ(TVURiECFSwedaSTX::DescricaoErroDLL(-3), QStringLiteral("Cod.: -3 - Não existe movimento"));
    EXPECT_EQ(TVURiECFSwedaSTX::DescricaoErroDLL(7), QStringLiteral("Cod.: 7"));
}

TEST(SwedaSTXProtocolo, BlocosCompactacaoELimpeza)
{
    const QByteArray ok = FakeSwedaSTX::bloco(50, "02", '+', 0, "X");
    const QByteArray st = FakeSwedaSTX::bloco(50, "02", '!', 217);
    const QByteArray micr = FakeSwedaSTX::bloco(50, "24", '!', 110, "12345");
    // Leading junk and the 217 status block go, but the 24 block stays although it too is marked
    // '!': the mark alone does not decide.
    EXPECT_EQ(TVURiECFSwedaSTX::RemoveBlocosStatus("lixo" + st + ok + micr), ok + micr);
    // The count byte is offset: 35 after the ESC turns the single A into five in all.
    EXPECT_EQ(TVURiECFSwedaSTX::DescompactaResposta(QByteArray("A") + ESC + char(35)), QByteArray("AAAAA"));
    // After ETX the ESC is a check byte.
    EXPECT_EQ(TVURiECFSwedaSTX::DescompactaResposta(QByteArray("A") + ETX + ESC), QByteArray("A") + ETX + ESC);
    // A count below 31 is no run: never 255 copies.
    EXPECT_EQ(TVURiECFSwedaSTX::DescompactaResposta(QByteArray("A") + ESC + char(5) + "B"), QByteArray("AB"));
    // Data of consecutive blocks is joined and 0x97 becomes a hyphen. The X in the closing '+'
    // block must not leak into the text.
    const QByteArray leitura = FakeSwedaSTX::blocoDados(50, "15", "UM ") + FakeSwedaSTX::blocoDados(50, "15", "\x97 DOIS") + ok;
    EXPECT_EQ(TVURiECFSwedaSTX::ExtraiDadosBlocos(leitura), QByteArray("UM - DOIS"));
    // The explicit length 7 keeps the bytes after the embedded NUL. The NUL turns into a space and
    // the text stops at ETX, so ZZ is dropped.
    EXPECT_EQ(TVURiECFSwedaSTX::LimpaRetornoInfo(QByteArray("AB\0C\x03ZZ", 7)), QByteArray("AB C"));
    // Register texts end before their ETX: without one the whole text is the register.
    EXPECT_EQ(TVURiECFSwedaSTX::LimpaRetornoInfo("12.345.678"), QByteArray("12.345.678"));
    EXPECT_EQ(TVURiECFSwedaSTX::FormataValor(1.5, 3), QByteArray("1,500"));
    EXPECT_EQ(TVURiECFSwedaSTX::FormataValor(2, 0), QByteArray("2"));
}

TEST(SwedaSTXNaPorta, AtivacaoEstadoERegistradores)
{
    Bancada b;
    EXPECT_EQ(b.driver()->VerProtocolo(), QStringLiteral("E"));
    EXPECT_EQ(b.ecf.ECF()->DecimaisPreco(), 3);
    EXPECT_EQ(b.ecf.ECF()->DecimaisQtd(), 3);
    EXPECT_EQ(b.ecf.ECF()->Colunas(), 48);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    // The flag byte matters for an open coupon: 0x20 is payment, 0x10 sale, and neither gives
    // unknown. In the last row the same C and 0x10 give estRequerZ, because mode C outranks the
    // document.
    struct Caso
    {
        char m, d;
        quint8 f13;
        TVURiECFEstado e;
    } casos[] = {{'A', 'C', 0x20, TVURiECFEstado::estPagamento}, {'A', 'C', 0x10, TVURiECFEstado::estVenda},
                 {'A', 'C', 0, TVURiECFEstado::estDesconhecido},   {'A', 'D', 0, TVURiECFEstado::estNaoFiscal},
                 {'A', 'G', 0, TVURiECFEstado::estRelatorio},      {'B', 'A', 0, TVURiECFEstado::estBloqueada},
                 {'C', 'C', 0x10, TVURiECFEstado::estRequerZ}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string(1, c.m) + c.d);
        b.imp.modo = c.m;
        b.imp.doc = c.d;
        b.imp.f13 = c.f13;
        EXPECT_EQ(b.ecf.Estado(), c.e);
    }
    b.imp.f12 = 0x04;
    EXPECT_TRUE(b.ecf.GavetaAberta());
    EXPECT_EQ(b.ecf.NumCRZ(), QStringLiteral("0013"));
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000123"));
    EXPECT_EQ(b.ecf.NumReducoesZRestantes(), QStringLiteral("3680"));
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("SW123456789"));
    EXPECT_EQ(b.ecf.SubModeloECF(), QStringLiteral("ST200"));
    // CNPJ and IE from their own positions: neither takes the other's characters.
    EXPECT_EQ(b.ecf.CNPJ(), QStringLiteral("12.345.678/0001-90"));
    EXPECT_EQ(b.ecf.IE().trimmed(), QStringLiteral("111.222.333.444"));
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 17), QTime(10, 15, 30)));
    // The V that ends the I8 text is the daylight-saving mark.
    EXPECT_TRUE(b.ecf.HorarioVerao());

    // The register cache: A4 again costs nothing until a command that can change it.
    b.imp.limpa();
    b.ecf.NumCRO();
    b.ecf.DataHora();
    b.ecf.DataHora();
    // NumCRO is served from the A4 text already read for NumCRZ, while the clock is read again at
    // each DataHora, since a cached time would be stale.
    EXPECT_EQ(b.imp.comandos(), (QList<QByteArray>{"34|I8", "34|I8"}));
    b.ecf.AbreGaveta();
    b.ecf.NumCRO();
    EXPECT_EQ(b.imp.comandos().last(), QByteArray("34|A4"));
}

TEST(SwedaSTXNaPorta, BlocosDeStatusSequenciaESoma)
{
    Bancada b;
    // Stray bytes, a block of another command, a low-paper status, then the answer.
    FakeReply r;
    r.semAck = false;
    // The block numbered 7 must be skipped, yet the status block numbered 0 must be taken: status
    // blocks need not carry the command's sequence. The real answer is appended by the handler.
    r.corpo = QByteArray("xx") + FakeSwedaSTX::bloco(7, "11", '+', 0) + FakeSwedaSTX::bloco(0, "11", '!', 217);
    b.fake.setHandler([&b, r](const FakeFrame &f) {
        FakeReply x = b.imp.atende(f);
        if (f.comando == "11")
            x.corpo = r.corpo + x.corpo;
        return x;
    });
    int avisos = 0;
    b.ecf.ECF()->OnMsgPoucoPapel = [&] { ++avisos; };
    b.ecf.AbreGaveta();
    EXPECT_EQ(avisos, 1);
    // A status change that is an error ends the command with its code.
    b.fake.setHandler([&b](const FakeFrame &f) {
        FakeReply x = b.imp.atende(f);
        if (f.comando == "11")
            x.corpo = FakeSwedaSTX::bloco(0, "11", '!', 58);
        return x;
    });
    try {
        b.ecf.AbreGaveta();
        ADD_FAILURE();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro retornado pela Impressora: SwedaSTX\r\n\r\nErro (0058) Comando ou "
                                              "operação inválida!"));
    }
    // A damaged block is refused and the repeat accepted.
    b.fake.setHandler([&b](const FakeFrame &f) {
        FakeReply x = b.imp.atende(f);
        if (f.comando == "11") {
            // The good copy is saved before the last byte, the checksum, is raised by one. The
            // driver must answer NAK (0x15) and then accept this copy.
            x.corpoAposNak = x.corpo;
            x.corpo[x.corpo.size() - 1] = char(x.corpo.at(x.corpo.size() - 1) + 1);
        }
        return x;
    });
    EXPECT_NO_THROW(b.ecf.AbreGaveta());
    EXPECT_TRUE(b.fake.recebido().contains('\x15'));
}

TEST(SwedaSTXNaPorta, CupomInteiroECancelamento)
{
    Bancada b;
    b.ecf.AbreCupom(QStringLiteral("12345678909"), QStringLiteral("JOSE"), QStringLiteral("RUA A"));
    b.ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("ARROZ"), QStringLiteral("T1"), 1.5, 2.99, 10,
                    QStringLiteral("UN"), QStringLiteral("%"), QStringLiteral("D"));
    b.ecf.VendeItem(QStringLiteral("7892"), QStringLiteral("FEIJAO"), QStringLiteral("F1"), 1, 5);
    // The quantity 10000 is refused before a sale is sent, which is why the expected list holds no
    // third 02.
    EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 10000, 1),
                 EVURiECFCMDInvalido);
    b.ecf.CancelaItemVendido(2);
    b.ecf.DescontoAcrescimoItemAnterior(10, QStringLiteral("D"), QStringLiteral("%"), 3);
    b.ecf.SubtotalizaCupom(-1);
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 20, "OBS");
    b.ecf.FechaCupom("OBRIGADO");
    // T1 is sent as its rate, T18,00%, taken from the first group of D4, while F1 goes as it is.
    // The second sale names no unit and gets UN. An item's discount follows as its own 04 command,
    // and the -1 at subtotal becomes 55|1,00.
    const QList<QByteArray> esperado = {
        "12|12345678909|JOSE|RUA A|0",
        "01",
        "02|1,500|7891|2,990|UN|T18,00%|ARROZ|T",
        "04|10,00%",
        "02|1,000|7892|5,000|UN|F1|FEIJAO|T",
        "05|2",
        "04|10,00%|3",
        "55|1,00",
        "64",
        "06|01|20,00|OBS",
        "07|OBRIGADO\n",
    };
    // Without the register reads of the component's table lookups.
    QList<QByteArray> c;
    for (const QByteArray &x : b.imp.comandos())
        if (!x.startsWith("34|"))
            c << x;
    EXPECT_EQ(c, esperado);

    b.imp.limpa();
    b.imp.regs["L8"] = "0002";
    b.ecf.CancelaCupom();
    // L8 holds 0002, so the group 07|, 52, 07| is sent twice before the final 08. With 0000 there
    // would be no such group, as the ReducaoZ test shows.
    EXPECT_EQ(b.imp.comandos(), (QList<QByteArray>{"34|L8", "07|", "52", "07|", "07|", "52", "07|", "08"}));
}

TEST(SwedaSTXNaPorta, NaoFiscalRelatoriosEMemoria)
{
    Bancada b;
    b.ecf.Sangria(10, "RETIRADA", QStringLiteral("SANGRIA"), QStringLiteral("DINHEIRO"));
    QList<QByteArray> c = b.imp.comandos();
    // Looks from the opening 20 onwards, past any table reads. DINHEIRO has become 01, its place
    // in the B4 list.
    EXPECT_EQ(c.mid(c.indexOf("20")), (QList<QByteArray>{"20", "21|SANGRIA|10,00", "64", "06|01|10,00|", "07|RETIRADA"}));
    b.imp.limpa();
    // F1 lists two reports, so 5 is out of range; index 1 then picks the second name, TEF, because
    // positions count from zero.
    EXPECT_THROW(b.ecf.AbreRelatorioGerencial(5), EVURiECFErro);
    b.ecf.AbreRelatorioGerencial(1);
    b.ecf.LinhaRelatorioGerencial("LINHA", 0);
    b.ecf.FechaRelatorio();
    b.ecf.LeituraX();
    QStringList linhas;
    b.ecf.LeituraMemoriaFiscalSerial(1, 101, linhas);
    // The two data blocks are split at CR LF without a trailing empty line, and 0x97 arrives as a
    // hyphen.
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("LINHA 1"), QStringLiteral("LINHA - 2")}));
    b.ecf.LeituraMFDSerial(10, 20, linhas);
    b.ecf.IdentificaOperador(QStringLiteral("ANA"));
    EXPECT_EQ(b.imp.comandos().mid(2), (QList<QByteArray>{"43|TEF", "25|LINHA", "07|", "15", "17|1|101|C|TXT|CPWIN",
                                                   "44|10|20||TXT|CPWIN", "56|ANA"}));

    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 5);
    EXPECT_EQ((*a)[2]->Indice, QStringLiteral("T03"));
    // The third group of D4, 0025, is 0.25 and not 25.
    EXPECT_DOUBLE_EQ((*a)[2]->Aliquota, 0.25);
    EXPECT_EQ((*a)[4]->Indice, QStringLiteral("S01"));
    // Fills the totals into the entries that a already points to, so the list need not be fetched
    // again.
    b.ecf.LerTotaisAliquota();
    EXPECT_DOUBLE_EQ((*a)[0]->Total, 45.67);
    EXPECT_DOUBLE_EQ((*a)[4]->Total, 1.0);
    TVURiECFFormasPagamento *fp = b.ecf.FormasPagamento();
    ASSERT_EQ(fp->Count(), 2);
    // B2 holds 02, so the second payment form, CARTAO, is the one that allows a linked document.
    EXPECT_FALSE((*fp)[0]->PermiteVinculado);
    EXPECT_TRUE((*fp)[1]->PermiteVinculado);
    TVURiECFRelatoriosGerenciais *rg = b.ecf.RelatoriosGerenciais();
    ASSERT_EQ(rg->Count(), 2);
    EXPECT_EQ((*rg)[1]->Contador, 9);
    TVURiECFTotalizadoresNaoTributados *nt = b.ecf.TotalizadoresNaoTributados();
    ASSERT_EQ(nt->Count(), 3);
    EXPECT_EQ((*nt)[1]->Indice, QStringLiteral("F2"));
    EXPECT_EQ((*nt)[2]->Indice, QStringLiteral("I1"));
}

TEST(SwedaSTXNaPorta, ReducaoZRepeteUmaVezApos0058)
{
    Bancada b;
    b.imp.codigos["16"] = {58};
    b.ecf.ReducaoZ();
    // After code 58 the driver cancels through L8 and 08, then sends 16 once more. The single
    // queued code is spent by then, so the repeat succeeds.
    EXPECT_EQ(b.imp.comandos(), (QList<QByteArray>{"16", "34|L8", "08", "16"}));
    b.imp.limpa();
    b.imp.codigos["16"] = {58, 58, 58};
    EXPECT_THROW(b.ecf.ReducaoZ(), EVURiECFSemResposta);
    // Three codes are queued but just two attempts may happen, which proves the repeat is not a
    // loop. One code is left over and must be cleared before the next part.
    EXPECT_EQ(b.imp.comandos().count("16"), 2);
    b.imp.codigos.clear();
    b.imp.limpa();
    b.ecf.ReducaoZ(QDateTime(QDate(2026, 3, 17), QTime(10, 25, 30)));
    // The printer's clock reads 10:15:30 and the caller asks for 10:25:30; the time sent is held
    // to five minutes ahead, 10:20:30.
    EXPECT_EQ(b.imp.comandos().last(), QByteArray("16|17/03/2026|10:20:30"));
}

TEST(SwedaSTXNaPorta, DadosDaUltimaReducao)
{
    Bancada b;
    QByteArray z(400, ' ');
    // Every text is as long as the span it replaces, so the offsets after it stay valid.
    z.replace(50, 11, "SW123456789");
    z.replace(167, 4, "0013");
    z.replace(171, 10, "16/03/2026");
    z.replace(182, 8, "23:59:00");
    z.replace(192, 6, "000120");
    z.replace(198, 10, "16/03/2026");
    z.replace(215, 4, "0003");
    // After the fixed part come entries of a five-character label and 18 digits with two decimals:
    // 123456 is 1234.56 and 1000 is 10.00.
    z += QByteArray("GT   ") + QByteArray("000000000000123456") + QByteArray("T1800") + QByteArray("000000000000001000");
    b.imp.dadosZ = z;
    // Must run before the checks: this call reads the record and fills the object that r refers
    // to.
    const QString d = b.ecf.DadosUltimaReducaoZ();
    TVURiECFDadosRZ &r = b.ecf.ECF()->DadosReducaoZClass();
    EXPECT_EQ(r.CRZ, 13);
    EXPECT_EQ(r.COO, 120);
    EXPECT_EQ(r.DataDoMovimento(), QDate(2026, 3, 16));
    EXPECT_DOUBLE_EQ(r.ValorGrandeTotal, 1234.56);
    EXPECT_DOUBLE_EQ(r.ValorVendaBruta, 0);
    ASSERT_FALSE(r.ICMS().empty());
    EXPECT_DOUBLE_EQ(r.ICMS().front()->Total, 10);
    EXPECT_FALSE(d.isEmpty());
}

TEST(SwedaSTXNaPorta, IdentificaOperadorRespeitaOcupado)
{
    Bancada b;
    // Fakes a command still in progress. The call must throw before sending anything, as the empty
    // log confirms, and the flag is cleared so that teardown does not meet a busy driver.
    b.ecf.ECF()->setAguardandoResposta(true);
    EXPECT_THROW(b.ecf.IdentificaOperador(QStringLiteral("ANA")), EVURiECFOcupado);
    b.ecf.ECF()->setAguardandoResposta(false);
    EXPECT_TRUE(b.imp.comandos().isEmpty());
}

TEST(SwedaSTXNaPorta, NakESilencio)
{
    Bancada b;
    // One AbreGaveta has to meet all three refusals before it gives up. The 21 in the message is
    // NAK, 0x15.
    for (int i = 0; i < 3; ++i)
        b.fake.once("11", FakeReply::Nak());
    try {
        b.ecf.AbreGaveta();
        ADD_FAILURE();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impressora SwedaSTX não reconheceu o Comando\r\n (ACK = 21)"));
    }
    // A default reply carries no answer block, so the wait must end by the time-out of 1 set in
    // Bancada.
    FakeReply semResposta;
    b.fake.once("11", semResposta);
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b.ecf.AbreGaveta(), EVURiECFTimeOut);
    EXPECT_LT(t.elapsed(), 4000);
}

// A reading taken, then the status polls of the printing wait go unanswered: Esc in the wait
// window ends it within the poll, not after the poll's own time-out.
TEST(SwedaSTXNaPorta, EscNaEsperaDaImpressaoParaNoPedidoDeStatus)
{
    // Reports Esc (27) a single time, once 500 ms have passed on its own clock. Setting escApos to
    // -1 disarms it, so later checks see no key.
    struct JanelaComRelogio : ScriptedJanela
    {
        QElapsedTimer relogio;
        qint64 escApos = 500;
        int teclaPendente() override
        {
            if (escApos >= 0 && relogio.elapsed() >= escApos) {
                escApos = -1;
                return 27;
            }
            return 0;
        }
    };
    Bancada b;
    // Far longer than the 1500 ms limit checked below, so that only the key can end the wait in
    // time. Messages and input blocking are turned back on because Bancada switched them off.
    b.ecf.setTimeOut(30);
    b.ecf.setTempoInicioMsg(0);
    b.ecf.setExibeMensagem(true);
    b.ecf.setBloqueiaMouseTeclado(true);
    std::atomic<int> polls{0};
    b.fake.setHandler([&b, &polls](const FakeFrame &f) {
        if (f.comando == "34") {
            ++polls;
            // Status polls get no reply at all, while other commands still reach imp and are
            // logged, so the list can show that 15 was sent once and not repeated.
            return FakeReply::Silencio();
        }
        return b.imp.atende(f);
    });
    JanelaComRelogio janela;
    janela.relogio.start();
    EXPECT_THROW(b.ecf.LeituraX(), EVURiECFTimeOut);
    EXPECT_LT(janela.relogio.elapsed(), 1500);
    EXPECT_EQ(b.imp.comandos(), QList<QByteArray>{"15"});
    EXPECT_GE(polls.load(), 1);
    EXPECT_EQ(b.dialogs.count(), 0);
    EXPECT_FALSE(janela.aberta);
}

namespace {
// The maker's library as the driver relies on it: results, the files it writes, and whether the
// port was free when it was called.
struct Convecf
{
    // Members are static because the library's entries are plain function addresses, which cannot
    // carry an object. State therefore survives between tests until instala resets it; portaLivre
    // is set by the test itself.
    static inline std::function<bool()> portaLivre;
    static inline bool livre = true;
    static inline QStringList chamadas;
    static inline int resultado = 1;
    static inline QString pasta;
    static int AbreConnect(int, const char *p)
    {
        // Once false it stays false, so a single call made with the port still open is remembered.
        // An unset portaLivre counts as not free.
        livre = livre && portaLivre && portaLivre();
        chamadas << QStringLiteral("AbreConnectC(%1)").arg(QString::fromLocal8Bit(p));
        return 1;
    }
    static int DownloadMFD(const char *arq, const char *tipo, const char *a, const char *b, const char *)
    {
        chamadas << QStringLiteral("DownloadMFD(%1,%2,%3,%4)").arg(QString::fromLocal8Bit(arq), tipo, a, b);
        // A failing result leaves no file behind, as a download that found nothing would.
        if (resultado == 1) {
            QFile f(QString::fromLocal8Bit(arq));
            f.open(QIODevice::WriteOnly);
            f.write("MFD");
        }
        return resultado;
    }
    static int DownloadMF(const char *arq)
    {
        chamadas << QStringLiteral("DownloadMF(%1)").arg(QFileInfo(QString::fromLocal8Bit(arq)).fileName());
        return 1;
    }
    static int Reproduz(const char *t, const char *a, const char *b, const char *arq, const char *mf)
    {
        // Logs just the name of the image file, since its folder changes from run to run. An empty
        // argument leaves nothing after the last comma.
        chamadas << QStringLiteral("Reproduz(%1,%2,%3,%4)").arg(t, a, b, QFileInfo(QString::fromLocal8Bit(mf)).fileName());
        QFile f(QString::fromLocal8Bit(arq));
        f.open(QIODevice::WriteOnly);
        f.write("TXT");
        return 1;
    }
    static int CAT52(const char *, const char *d)
    {
        chamadas << QStringLiteral("CAT52(%1)").arg(d);
        return 1;
    }
    static int Fecha()
    {
        chamadas << QStringLiteral("Fecha");
        return 1;
    }
    static void instala()
    {
        chamadas.clear();
        livre = true;
        resultado = 1;
        DriverKit::setFabricaBiblioteca([](const QString &caminho) {
            auto b = std::make_unique<DriverKit::BibliotecaEmProcesso>(caminho);
            b->Define("ECF_AbreConnectC", &AbreConnect);
            b->Define("ECF_DownloadMFD", &DownloadMFD);
            b->Define("ECF_DownloadMF", &DownloadMF);
            b->Define("ECF_ReproduzirMemoriaFiscalMFD", &Reproduz);
            b->Define("ECF_GeraRegistrosCAT52MFD", &CAT52);
            b->Define("ECF_FechaPortaSerial", &Fecha);
            // The lambda has to return the base pointer type the factory expects, hence the
            // explicit conversion.
            return std::unique_ptr<DriverKit::BibliotecaFabricante>(std::move(b));
        });
    }
};
} // namespace

TEST(SwedaSTXBiblioteca, PortaEmprestadaIniEArquivos)
{
    Bancada b;
    Convecf::instala();
    // Evaluated inside AbreConnect: the driver must have let go of the serial port before the
    // library opens it.
    Convecf::portaLivre = [&] { return !b.ecf.Device().Ativo(); };
    const QByteArray alvo = QFile::encodeName(b.dir.filePath(QStringLiteral("espelho.txt")));
    b.ecf.EspelhoMFD_DLL(15, 20, alvo);
    EXPECT_TRUE(Convecf::livre) << "a biblioteca chamada com a porta ainda aberta";
    EXPECT_TRUE(b.ecf.Ativo());
    EXPECT_TRUE(b.ecf.Device().Ativo());
    const QString pasta = QDir(b.dir.path()).absolutePath() + QLatin1Char('/');
    // The range is padded to six digits here, 15 becoming 000015, and Fecha must come last so that
    // the port can be taken back.
    EXPECT_EQ(Convecf::chamadas, (QStringList{QStringLiteral("AbreConnectC(%1)").arg(pasta),
                                              QStringLiteral("DownloadMFD(%1,2,000015,000020)").arg(QString::fromLocal8Bit(alvo)),
                                              QStringLiteral("Fecha")}));
    IniFile ini(pasta + QStringLiteral("SWC.INI"));
    // The port number comes from the name COM3. The library is told of it through this file,
    // written to the program folder.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("COMUNICAÇÃO"), QStringLiteral("PORTA"), -1), 3);
    EXPECT_EQ(ini.ReadString(QStringLiteral("SWEDA"), QStringLiteral("DIRETORIO"), {}), pasta);

    // A failing call still closes the connection and gives the port back.
    Convecf::chamadas.clear();
    Convecf::resultado = -3;
    try {
        b.ecf.EspelhoMFD_DLL(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 2), QTime()),
                             QFile::encodeName(b.dir.filePath(QStringLiteral("outro.txt"))));
        ADD_FAILURE();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao executar ECF_DownloadMFD.\r\nCod.: -3 - Não existe movimento"));
    }
    EXPECT_EQ(Convecf::chamadas.last(), QStringLiteral("Fecha"));
    EXPECT_TRUE(b.ecf.Ativo());

    // The Ato COTEPE file for the tax authority: reproduced from the image just downloaded.
    Convecf::chamadas.clear();
    Convecf::resultado = 1;
    const QByteArray cotepe = QFile::encodeName(b.dir.filePath(QStringLiteral("cotepe.txt")));
    b.ecf.ArquivoMFD_DLL(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 2), QTime()), cotepe, {},
                         TVURiECFFinalizaArqMFD::finTDM);
    EXPECT_TRUE(Convecf::chamadas.contains(QStringLiteral("DownloadMF(VURi.MF)")));
    // Dates go with a two-digit year, and for finTDM the fiscal memory image is downloaded first
    // and passed along.
    EXPECT_TRUE(Convecf::chamadas.contains(QStringLiteral("Reproduz(3,01/03/26,02/03/26,VURi.MF)")));
    Convecf::chamadas.clear();
    b.ecf.ArquivoMFD_DLL(15, 20, cotepe, {}, TVURiECFFinalizaArqMFD::finMFD, TVURiECFTipoContador::tpcCOO);
    // By COO the numbers have seven digits, unlike the six of DownloadMFD, and finMFD passes no
    // fiscal memory image, so the last argument is empty.
    EXPECT_TRUE(Convecf::chamadas.contains(QStringLiteral("Reproduz(2,0000015,0000020,)")));

    Convecf::chamadas.clear();
    // The end date lies before the start date, yet the start day must still be generated exactly
    // once.
    b.ecf.PafMF_GerarCAT52(QDateTime(QDate(2026, 3, 2), QTime()), QDateTime(QDate(2026, 3, 1), QTime()), b.dir.path());
    EXPECT_EQ(Convecf::chamadas.count(QStringLiteral("CAT52(02/03/2026)")), 1);
    EXPECT_TRUE(b.ecf.Ativo());
    // Takes the replacement factory out again, because it is global and later tests would
    // otherwise load it.
    DriverKit::setFabricaBiblioteca({});
}
