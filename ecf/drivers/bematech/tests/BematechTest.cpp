/*
 * Runs the Bematech driver against a scripted printer on a pseudo-terminal and checks the bytes it
 * sends as well as what it makes of the answers. Impressora answers from a register map and
 * records the commands, while Bancada wires it to a real component and activates it. Single
 * replies queued on the fake take the place of a normal answer, which is how NAKs, slow answers,
 * status errors and silence are staged. The parameterised tests run once per protocol, and the
 * later groups cover the maker's library, the extended error codes and the wait window.
 */
#include "ecf/drivers/bematech/VURiECFBematech.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "ecf/doubles/ScriptedJanela.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeFiscalPrinter.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The prefixes of the two protocols: FS opens an MFD command, ESC one of the older generation.
const char FS = '\x1C', ESC = '\x1B';
// Builds a byte string from numbers. A plain C literal would end at its first zero byte, and many
// frames and registers here contain zeros.
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}

// A Bematech printer as its public layout describes it: registers of fixed lengths, status bytes
// after fixed answers and before variable ones, ST3 on the MFD generation only.
struct Impressora
{
    // Chooses the generation played: the prefix accepted, whether register 41 exists and whether
    // ST3 is part of the answers.
    bool mfd;
    QMap<int, QByteArray> regs;
    QList<QByteArray> cmds; // commands received, without their prefix
    int itens = 0;
    QSet<int> cancelados;
    bool cupomAberto = false;
    QByteArray recusa; // commands starting with it are refused ("Comando não executado"); "*" the ESC alone
    std::mutex m;

    // Length of each register's data in bytes, 2 for those not listed. The driver reads a fixed
    // answer by count, so a length that disagrees with the driver's own would make it take data
    // for status bytes or wait until the time-out.
    static int tamanho(int reg)
    {
        static const QMap<int, int> t = {{0, 15},  {1, 2},   {3, 9},    {9, 2},  {10, 2},  {11, 2},  {12, 2},
                                         {14, 2},  {15, 2},  {17, 1},   {22, 7}, {23, 6},  {26, 6},  {27, 3},
                                         {28, 1},  {29, 2},  {32, 1925}, {33, 1550}, {40, 20}, {41, 3}, {47, 60},
                                         {49, 620}, {51, 570}, {60, 42}, {65, 1}, {72, 6}};
        return t.value(reg, 2);
    }

    FakeReply responde(const FakeFrame &f)
    {
        // The test thread reads and clears the command list while the printer side fills it, so
        // both go through this lock.
        std::lock_guard l(m);
        const QByteArray &c = f.comando;
        // A wrong prefix gets a NAK and is not recorded. The activation's probe relies on it: an
        // MFD printer turns down the ESC frame and the other way round.
        if (c.isEmpty() || c.at(0) != (mfd ? FS : ESC))
            return FakeReply::Nak();
        const QByteArray b = c.mid(1);
        cmds << b;
        // The inner test for an empty setting is needed because a byte array starts with an empty
        // one, so without it the printer would refuse whatever it is sent. "*" is a case of its
        // own, since the ESC-alone command leaves nothing after the prefix to compare.
        if (recusa == "*" ? b.isEmpty() : !recusa.isEmpty() && b.startsWith(recusa))
            return ok({}, 0, 0x01, 1);
        QByteArray dados;
        int st1 = 0, st2 = 0, st3 = 0;
        bool variavel = false;
        const char k = DriverKit::Byte(b, 0);
        if (b.isEmpty()) {
            // The partial-totalizers block of the ESC generation: the command is ESC alone.
            dados = QByteArray(219, '\0');
        } else if (k == '#') {
            // The register number travels as one raw byte after '#', not as digits: register 17 is
            // asked for as 23 11.
            const int reg = quint8(DriverKit::Byte(b, 1));
            // The ESC generation does not know register 41.
            if (!mfd && reg == 41)
                return ok(QByteArray(tamanho(reg), '\0'), 0x04, 0, 0);
            // Pads with zero bytes or cuts to the exact register length, so a test may give a
            // shorter value. A register it does not set reads as zeros, which for packed digits is
            // the number 0.
            dados = regs.value(reg, QByteArray(tamanho(reg), '\0')).leftJustified(tamanho(reg), '\0', true);
        } else if (k == 0) {
            cupomAberto = true;
            itens = 0;
            cancelados.clear();
        } else if (k == '?' || k == 9 || k == 56 || k == 0x0A) {
            ++itens;
        } else if (k == 31) {
            // The item number comes as ASCII digits after the command byte, "0001" for the first.
            // A number outside the items sold, or one cancelled before, is answered with ST3 115,
            // which reaches the driver on the MFD generation alone; ESC shows just the ST2 bit.
            const int n = b.mid(1).toInt();
            if (n < 1 || n > itens || cancelados.contains(n))
                return ok({}, 0, 0x01, 115);
            cancelados << n;
        } else if (k == '"' || k == 14) {
            cupomAberto = false;
        } else if (k == 30) {
            dados = FakeBematech::bcd("000123");
        } else if (k == 26) {
            // After one leading byte come 16 rates of two packed bytes, in hundredths: 18.00,
            // 12.00, 0, 0 and 5.00, then 11 empty slots. The two zeros in the middle check that
            // the driver keeps positions and does not close the gap.
            dados = QByteArray(1, '\0') + FakeBematech::bcd("18001200000000000500") + QByteArray(22, '\0');
        } else if (k == 'W') {
            dados = QByteArray(436, '\0');
        } else if (k == 27) {
            dados = QByteArray(219, '\0');
        } else if (k == 'G') {
            dados = "07";
        } else if (b.startsWith(">7")) {
            dados = QByteArray(308, '\0');
        } else if (k == 'X') {
            dados = QByteArray(621, '\0');
        } else if (k == 'E' || (k == 8 && (b.endsWith('r') || b.endsWith('R'))) || b.startsWith(">E")) {
            // The serial readings are the answers without a known length. The last letter tells
            // them apart from the printed ones: 'r' or 'R' sends the text over the line, while 'i'
            // or 'I' prints it and returns status alone.
            variavel = true;
            dados = "LINHA 1\nLINHA 2\n";
        }
        return ok(dados, st1, st2, st3, variavel);
    }
    // Wraps data and status in the order the protocol wants. The flag for a variable answer puts
    // the status ahead of the data, and st3 goes out on the MFD generation only.
    FakeReply ok(const QByteArray &dados, int st1, int st2, int st3, bool variavel = false)
    {
        FakeReply r;
        r.corpo = FakeBematech::resposta(dados, st1, st2, st3, mfd, variavel);
        return r;
    }
    QList<QByteArray> comandos()
    {
        std::lock_guard l(m);
        return cmds;
    }
    // Forgets the recorded commands but keeps registers and items, so a test can look at one step
    // of a longer sequence.
    void limpa()
    {
        std::lock_guard l(m);
        cmds.clear();
    }
};

// The component with the Bematech model on a pty.
struct Bancada
{
    // Members are destroyed in reverse order, so the component goes before the fake printer and
    // the temporary folder it works on.
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeBematech>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    explicit Bancada(bool mfd)
    {
        imp.mfd = mfd;
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM7"), fake.slavePath());
        RegistrarDriverBematech();
        // Registers have to be filled before Ativar below, because the probe and the version are
        // read during activation.
        imp.regs[17] = B({0});
        if (mfd) {
            // The firmware version has six digits in register 41 on MFD but four in register 1 on
            // ESC, and the version test expects them to come out in just these forms.
            imp.regs[41] = FakeBematech::bcd("010300");
            imp.regs[60] = QByteArray("BEMATECH       MP-4200 TH FI II    ").leftJustified(42, ' ');
            imp.regs[40] = QByteArray("BE091010100011223344");
            imp.regs[11] = FakeBematech::bcd("0001");
        } else {
            imp.regs[1] = FakeBematech::bcd("0310");
            imp.regs[0] = QByteArray("4708123456789  ");
        }
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfBematech);
        ecf.setPorta(QStringLiteral("COM7"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        // The driver exists once the model is set, so this can be shortened here. With the default
        // of 1000 ms a variable answer would take a second longer to be accepted.
        driver()->EsperaAposETXms = 50;
        ecf.Ativar();
        // Drops what the activation sent, so the commands a test looks at start with its own
        // calls.
        imp.limpa();
    }
    ~Bancada()
    {
        // Desativar may throw after a test that left the printer mute, and an exception leaving a
        // destructor would end the whole run.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    // Valid while the model stays ecfBematech, as the cast is not checked at run time.
    TVURiECFBematech *driver() { return static_cast<TVURiECFBematech *>(ecf.ECF()); }
    // The commands sent, without the status polls of the printing waits.
    QList<QByteArray> enviados()
    {
        QList<QByteArray> r;
        // Command 19 is repeated while the driver waits for printing to end. How often depends on
        // timing, so leaving it in would make the expected order unstable.
        for (const QByteArray &c : imp.comandos())
            if (c != B({19}))
                r << c;
        return r;
    }
};

} // namespace

TEST(BematechProtocolo, QuadrosDosExemplos)
{
    RecordingFacade f;
    TVURiECFBematech d(&f);
    // ESC protocol (the driver starts on it until the probe answers).
    EXPECT_EQ(d.MontaPacote(B({19})), B({0x02, 0x04, 0x00, 0x1B, 0x13, 0x2E, 0x00}));
    // The length counts the command and the two sum bytes, low byte first: 1B 23 11 is three
    // bytes, so 05 00. The sum covers the command alone: 1B + 23 + 11 = 4F, sent as 4F 00.
    EXPECT_EQ(d.MontaPacote(B({'#', 0x11})), B({0x02, 0x05, 0x00, 0x1B, 0x23, 0x11, 0x4F, 0x00}));
    // A command that already carries its prefix is framed as it is.
    EXPECT_EQ(d.MontaPacote(B({0x1B})), B({0x02, 0x03, 0x00, 0x1B, 0x1B, 0x00}));
    // The FS prefix survives although this driver is still on ESC. The probe needs that to try a
    // protocol the driver has not switched to. The sum follows the prefix actually sent: 1C + 13 =
    // 2F.
    EXPECT_EQ(d.MontaPacote(B({0x1C, 0x13})), B({0x02, 0x04, 0x00, 0x1C, 0x13, 0x2F, 0x00}));
    // No command gives no frame at all, not an empty one with a header.
    EXPECT_TRUE(d.MontaPacote({}).isEmpty());
}

TEST(BematechProtocolo, TabelaDeMensagensCompleta)
{
    const QStringList &m = TVURiECFBematech::Mensagens();
    // 8 ST1 texts, 8 ST2 texts and the 219 codes 0 to 218 make 235. An entry lost or doubled would
    // move the texts after it to wrong codes, which the samples from both ends and the middle
    // would show.
    ASSERT_EQ(m.size(), 235);
    EXPECT_EQ(m.at(0), QStringLiteral("Número de parâmetros de CMD inválido"));
    EXPECT_EQ(m.at(15), QStringLiteral("Tipo de parâmetro de CMD inválido"));
    struct Caso
    {
        int st3;
        const char *texto;
    } casos[] = {{0, "Comando ok"},
                 {1, "Comando inválido"},
                 {11, "Impressora sem papel"},
                 {115, "Item não existe ou já cancelado"},
                 {165, "Descrição do primeiro item do Bilhete de passagem diferente de “TARIFA”"},
                 {218, "Cancelamento de Acréscimo/Desconto não permitido"}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.st3);
        EXPECT_EQ(TVURiECFBematech::TextoST3(c.st3), QString::fromUtf8(c.texto));
    }
    EXPECT_TRUE(TVURiECFBematech::TextoST3(219).isEmpty());
    EXPECT_EQ(TVURiECFBematech::DescricaoErroDLL(-4),
              QStringLiteral("Cod.: -4 - Arquivo BemaFI32.INI não encontrado. Verifique!"));
    // A code without a text keeps its number but loses the dash, so the operator still has
    // something to report.
    EXPECT_EQ(TVURiECFBematech::DescricaoErroDLL(-27), QStringLiteral("Cod.: -27"));
    const Caso dll[] = {{0, "Erro de Comunicação !"},
                        {-1, "Erro de Execução na Função. Verifique!"},
                        {-2, "Parâmetro Inválido !"},
                        {-3, "Alíquota não programada !"},
                        {-5, "Erro ao Abrir a Porta de Comunicação"},
                        {-6, "Impressora Desligada ou Desconectada"},
                        {-7, "Banco Não Cadastrado no Arquivo BemaFI32.ini"},
                        {-8, "Erro ao Criar ou Gravar no Arquivo Retorno.txt ou Status.txt"},
                        {-18, "Não foi possível abrir arquivo INTPOS.001 !"},
                        {-19, "Parâmetro diferentes !"},
                        {-20, "Transação cancelada pelo Operador !"},
                        {-21, "A Transação não foi aprovada !"},
                        {-22, "Não foi possível terminal a Impressão !"},
                        {-23, "Não foi possível terminal a Operação !"},
                        {-24, "Forma de pagamento não programada."},
                        {-25, "Totalizador não fiscal não programado."},
                        {-26, "Transação já Efetuada !"},
                        {-28, "Não há Informações para serem Impressas !"}};
    for (const Caso &c : dll) {
        SCOPED_TRACE(c.st3);
        EXPECT_EQ(TVURiECFBematech::DescricaoErroDLL(c.st3),
                  QStringLiteral("Cod.: %1 - ").arg(c.st3) + QString::fromUtf8(c.texto));
    }
}

TEST(BematechTags, FormatacaoECodigoDeBarras)
{
    RecordingFacade f;
    TVURiECFBematech d(&f);
    // The literal is split because 'E' is a hexadecimal digit: "\x1BE" would be read as one
    // escape.
    EXPECT_EQ(d.TraduzirTag("<n>"), QByteArray("\x1B" "E"));
    EXPECT_EQ(d.TraduzirTag("</s>"), B({0x1B, '-', 0x00}));
    EXPECT_TRUE(d.TraduzirTag("<b>").isEmpty());
    f.Barras.LarguraLinha = 9;
    f.Barras.Altura = 300;
    f.Barras.MostrarCodigo = true;
    const QByteArray r = d.TraduzirTagBloco("<ean13>", "7891234567895");
    // The settings are brought into the printer's range: a width of 9 becomes 4 and a height of
    // 300 becomes 255. The thirteenth digit, the check digit, is left out, so the length byte is
    // 12. The explicit size of 30 keeps the zero bytes inside the literal from ending it early.
    EXPECT_EQ(r, QByteArray("\x1Dw\x04\x1Dh\xFF\x1Dk\x84\x00\x00\x1DH\x02\x1Dk" "C\x0C" "789123456789", 30));
    EXPECT_EQ(d.TraduzirTagBloco("<xyz>", "abc"), QByteArray("abc"));
}

// The parameter is true for an MFD printer and false for the ESC generation, so a test body can
// state where the two must differ.
class BematechRoad : public ::testing::TestWithParam<bool>
{
};

TEST_P(BematechRoad, AtivaPeloProtocoloDaImpressoraELeOEstado)
{
    Bancada b(GetParam());
    EXPECT_EQ(b.driver()->Protocolo25MFD(), GetParam());
    EXPECT_EQ(b.driver()->MFD(), GetParam());
    EXPECT_EQ(b.ecf.NumVersao(), GetParam() ? QStringLiteral("010300") : QStringLiteral("0310"));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    // Changing the register between two reads shows that the state is asked for anew each time.
    // 0x03 holds the sale bit as well, so the payment bit has to win over it.
    b.imp.regs[17] = B({0x01});
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    b.imp.regs[17] = B({0x03});
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    b.imp.regs[17] = B({0x08});
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estBloqueada);
    b.imp.regs[17] = B({0});
    // No flag is set, but the movement date is 16/03/26 and the clock says 17/03/26 10:15:00. The
    // past day was not closed, and the state has to ask for its Z.
    b.imp.regs[27] = FakeBematech::bcd("160326");
    b.imp.regs[23] = FakeBematech::bcd("170326101500");
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerZ);
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 17), QTime(10, 15)));
    EXPECT_TRUE(b.fake.erros().isEmpty()) << b.fake.erros().join('\n').toStdString();
}

TEST_P(BematechRoad, CupomInteiro)
{
    const bool mfd = GetParam();
    Bancada b(mfd);
    b.imp.regs[49] = QByteArray("DINHEIRO        CARTAO          ").leftJustified(620, ' ');
    // Form names take 16 characters each from the start of the register, and the bytes from 600 on
    // hold one mark per form. 600 + 1 therefore belongs to the second form, CARTAO.
    b.imp.regs[49][600 + 1] = 'U';
    b.ecf.setOperador(QStringLiteral("Ana"));
    b.ecf.AbreCupom(QStringLiteral("123.456.789-09"), QStringLiteral("José da Silva"), QStringLiteral("Rua A, 1"));
    b.ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("CAFÉ 500G"), QStringLiteral("T01"), 2, 9.9);
    b.ecf.VendeItem(QStringLiteral("7892"), QStringLiteral("AÇÚCAR"), QStringLiteral("T02"), 1.5, 4.345);
    b.ecf.VendeItem(QStringLiteral("7893"), QStringLiteral("LEITE"), QStringLiteral("T01"), 1, 3.5);
    b.ecf.VendeItem(QStringLiteral("7894"), QStringLiteral("PÃO"), QStringLiteral("T05"), 3, 1.25);
    b.ecf.SubtotalizaCupom(1.5);
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 50);
    const QString msg = QStringLiteral("Obrigado pela preferência! Volte sempre, açougue e padaria abertos até às 22h.");
    b.ecf.FechaCupom(CodePage::toWindows1252(msg));

    const QList<QByteArray> c = b.enviados();
    // Returns the command at place n, counted from 0, among those starting with p. If there is
    // none the result is empty, so the comparison fails with a readable difference.
    auto comeca = [&](const QByteArray &p, int n = 0) {
        for (const QByteArray &x : c)
            if (x.startsWith(p) && n-- == 0)
                return x;
        return QByteArray();
    };
    // Opening with the consumer (the name and address only on the MFD generation). Items without
    // a unit get "UN" from the component.
    QByteArray abre = QByteArray(1, '\0') + QByteArray("123.456.789-09").leftJustified(29, ' ');
    if (mfd)
        abre += QByteArray("Jos\x82 da Silva").leftJustified(30, ' ') + QByteArray("Rua A, 1").leftJustified(80, ' ');
    EXPECT_EQ(comeca(QByteArray(1, '\0')), abre);
    if (mfd) {
        // Form B: price x1000 in 9 digits, quantity x1000 in 7, then code and description.
        EXPECT_EQ(comeca("?"), QByteArray("?01000009900000200000000000000000000000") + "01" + QByteArray(20, '0')
                                   + "UN7891" + '\0' + "CAF\x90 500G" + '\0');
        // The fourth item sold, found by its place because the four share the '?' prefix. "T05"
        // has become the two-digit index 05.
        EXPECT_EQ(comeca("?", 3).left(3), QByteArray("?05"));
    } else {
        // Form C: two decimals with command 9, three with command 56; whole quantity in 4 digits.
        EXPECT_EQ(comeca("\x09"), QByteArray(1, '\x09') + QByteArray("7891").leftJustified(13, ' ')
                                       + QByteArray("CAF\x90 500G").leftJustified(29, ' ') + "01" + "0002" + "00000990"
                                       + "0000");
        // Byte 56 is the character '8'. This item goes there because 4.345 needs three decimals,
        // and the quantity of 1.5 is written in thousandths as 0001500.
        EXPECT_EQ(comeca("8"), QByteArray(1, '8') + QByteArray("7892").leftJustified(13, ' ')
                                   + QByteArray("A\x80\xE9" "CAR").leftJustified(29, ' ') + "02" + "0001500"
                                   + "00004345" + "0000");
    }
    // A positive adjustment is a surcharge in value, marked 'a', with 1.50 written in cents over
    // 14 digits.
    EXPECT_EQ(comeca(" "), QByteArray(" a00000000000150"));
    EXPECT_EQ(comeca("H"), QByteArray("H0100000000005000"));
    // The closing text in the printer's code page (850), the operator last.
    QByteArray fecha = c.last();
    // The driver wraps the text to the printer's columns, so a break may fall inside a phrase
    // looked for below. Turning breaks into spaces makes the search independent of the width.
    fecha.replace('\n', ' ');
    EXPECT_TRUE(fecha.startsWith('"'));
    EXPECT_TRUE(fecha.contains("prefer\x88ncia!")) << fecha.toHex().constData();
    EXPECT_TRUE(fecha.contains("a\x87oug"));
    EXPECT_TRUE(fecha.contains("at\x82 \x85s 22h."));
    // Checked on the untouched command, since the final line feed is part of what is expected.
    EXPECT_TRUE(c.last().endsWith("Operador: Ana\n"));
}

TEST_P(BematechRoad, CancelaItemInexistenteESegundaVezRecusados)
{
    Bancada b(GetParam());
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ITEM"), QStringLiteral("T01"), 1, 1);
    b.ecf.CancelaItemVendido(1);
    EXPECT_EQ(b.enviados().last(), QByteArray("\x1F" "0001"));
    // One refusal, two texts: MFD explains it through ST3 115, while ESC has no ST3 and leaves the
    // general ST2 message.
    const QString esperado = GetParam() ? QStringLiteral("Item não existe ou já cancelado")
                                        : QStringLiteral("Comando não executado");
    // Item 1 was cancelled just above and item 5 was never sold. Both must come back as
    // exceptions, not as a silent success.
    for (int n : {1, 5}) {
        SCOPED_TRACE(n);
        try {
            b.ecf.CancelaItemVendido(n);
            FAIL() << "cancelou";
        } catch (const EVURiECFSemResposta &e) {
            EXPECT_TRUE(e.Message().contains(esperado)) << e.Message().toStdString();
        }
    }
}

TEST_P(BematechRoad, CancelaCupomSemDeixarItemVendido)
{
    const bool mfd = GetParam();
    Bancada b(mfd);
    // The register says a coupon is open, because the fake does not change register 17 when
    // commands open or close one.
    b.imp.regs[17] = B({0x01});
    b.ecf.CancelaCupom();
    EXPECT_TRUE(b.enviados().contains(B({14})));
    if (mfd)
        return;
    // ESC: one item is sold so that the printer takes the cancel; a refused cancel takes it back.
    b.imp.limpa();
    // Queues one refusal for the cancel command alone, with an error bit in ST2. The one-cent sale
    // before it is answered normally and so really counts as sold.
    b.fake.once(QByteArray(1, ESC) + char(14), [] {
        FakeReply r;
        r.corpo = FakeBematech::resposta({}, 0, 0x04, 0, false);
        return r;
    }());
    // The driver learns the number of the item it has just sold from register 12, so 4 here has to
    // come back as "0004" in the item's cancellation.
    b.imp.regs[12] = FakeBematech::bcd("0004");
    EXPECT_THROW(b.ecf.CancelaCupom(), EVURiECFSemResposta);
    const QList<QByteArray> c = b.enviados();
    EXPECT_TRUE(c.contains(QByteArray("\x1F" "0004"))) << "o item de 0,01 ficou vendido";
}

TEST_P(BematechRoad, SangriaSuprimentoLeiturasERelatorios)
{
    const bool mfd = GetParam();
    Bancada b(mfd);
    QByteArray fpg = QByteArray("DINHEIRO        CARTAO          ").leftJustified(mfd ? 620 : 1925, ' ');
    if (!mfd)
        fpg = QByteArray(" DINHEIRO        CARTAO          ").leftJustified(1925, ' ');
    // The same table sits in different registers: 49 on MFD with names from byte 0, and 32 on ESC
    // with one byte ahead of them. Without that leading blank the ESC names would be read one
    // character off.
    b.imp.regs[mfd ? 49 : 32] = fpg;
    b.ecf.Suprimento(100);
    b.ecf.Sangria(30);
    b.ecf.LeituraX();
    QStringList linhas;
    b.ecf.LeituraXSerial(linhas);
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("LINHA 1"), QStringLiteral("LINHA 2")}));
    b.ecf.LeituraMemoriaFiscal(10, 40);
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 31), QTime()), true);
    b.ecf.LeituraMemoriaFiscalSerial(10, 40, linhas);
    EXPECT_EQ(linhas.size(), 2);
    const QList<QByteArray> c = b.enviados();
    if (mfd) {
        // On MFD a voucher item is 'N', a fixed index (30 supply, 29 withdrawal) and the value in
        // cents over 14 digits: 100.00 becomes 00000000010000.
        EXPECT_TRUE(c.contains(QByteArray("N3000000000010000"))) << "suprimento";
        EXPECT_TRUE(c.contains(QByteArray("N2900000000003000"))) << "sangria";
    } else {
        const QByteArray desc = QByteArray("DINHEIRO").leftJustified(16, ' ');
        // ESC does it in one command, with the letters SU or SA, the value and the name of the
        // payment form. No form was given, so the first in the table, DINHEIRO, is used.
        EXPECT_TRUE(c.contains(QByteArray("\x19SU00000000010000") + desc));
        EXPECT_TRUE(c.contains(QByteArray("\x19SA00000000003000") + desc));
    }
    EXPECT_TRUE(c.contains(B({6})));
    // Two numbers or two dates give a range of 12 digits: 10 to 40 is 000010 000040, and 01/03/26
    // to 31/03/26 is 010326 310326. The letter says the rest: 'I' prints, 'R' returns the text,
    // and a small letter asks for the simplified form.
    EXPECT_TRUE(c.contains(QByteArray("\x08" "000010000040I")));
    EXPECT_TRUE(c.contains(QByteArray("\x08" "010326310326i")));
    EXPECT_TRUE(c.contains(QByteArray("\x08" "000010000040R")));
}

TEST_P(BematechRoad, RelatorioGerencialLongoEVinculadoDepoisDoCartao)
{
    const bool mfd = GetParam();
    Bancada b(mfd);
    b.imp.regs[mfd ? 49 : 32] = mfd ? QByteArray("DINHEIRO        CARTAO          ").leftJustified(620, ' ')
                                   : QByteArray(" DINHEIRO        CARTAO          ").leftJustified(1925, ' ');
    // Marks the second form on MFD before it is used below as the one that takes a linked coupon.
    if (mfd)
        b.imp.regs[49][600 + 1] = 'U';
    const QByteArray longa(100, 'X');
    b.ecf.AbreRelatorioGerencial(0);
    b.ecf.LinhaRelatorioGerencial(longa, 0);
    b.ecf.FechaRelatorio();
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ITEM"), QStringLiteral("T01"), 1, 10);
    b.ecf.SubtotalizaCupom(0);
    b.ecf.EfetuaPagamento(QStringLiteral("02"), 10);
    b.ecf.FechaCupom();
    b.ecf.AbreCupomVinculado(QStringLiteral("123"), QStringLiteral("02"), 10);
    b.ecf.LinhaCupomVinculado("COMPROVANTE TEF\n");
    b.ecf.FechaRelatorio();
    const QList<QByteArray> c = b.enviados();
    EXPECT_TRUE(c.contains(B({20})));
    // 100 columns wrapped to 48.
    bool quebrou = false;
    // Looks at command 20 with text after it, as the bare command only opens the report. The first
    // line of a block has to fit in 48 columns for the 100 characters to count as wrapped.
    for (const QByteArray &x : c)
        if (x.startsWith('\x14') && x.size() > 1)
            quebrou = quebrou || x.mid(1).split('\n').first().size() <= 48;
    EXPECT_TRUE(quebrou);
    const QByteArray cartao = QByteArray("CARTAO").leftJustified(16, ' ');
    // 'B', the form's name from the table, 10.00 in cents and the coupon number "123" filled up to
    // six digits.
    EXPECT_TRUE(c.contains(QByteArray("B") + cartao + "00000000001000" + "000123"));
    EXPECT_TRUE(c.contains(B({21})));
}

TEST_P(BematechRoad, TabelasEUltimaReducaoZ)
{
    const bool mfd = GetParam();
    Bancada b(mfd);
    // One bit per rate, from the highest down: 0x20 is 0010 0000, so the third rate is a service
    // rate.
    b.imp.regs[29] = B({0x20, 0x00});
    b.ecf.CarregaAliquotas();
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    // Five and not sixteen, because the empty slots after the last programmed rate are dropped.
    // The zeros at 2 and 3 stay, since a rate's position is the index that sales send.
    ASSERT_EQ(a->Count(), 5);
    EXPECT_DOUBLE_EQ(a->GetObject(0)->Aliquota, 18.0);
    EXPECT_DOUBLE_EQ(a->GetObject(2)->Aliquota, 0.0);
    EXPECT_EQ(a->GetObject(2)->Tipo(), QLatin1Char('S'));
    EXPECT_DOUBLE_EQ(a->GetObject(4)->Aliquota, 5.0);
    b.ecf.ProgramaAliquota(4.35, QLatin1Char('T'));
    // 4.35 goes as 0435 in hundredths, and the last digit 0 marks the type 'T'.
    EXPECT_TRUE(b.enviados().contains(QByteArray("\x07" "04350")));
    QString fpg = QStringLiteral("VALE");
    b.ecf.ProgramaFormaPagamento(fpg, true);
    // ESC has no digit for allowing a linked coupon, so the command ends with the padded name
    // there.
    EXPECT_TRUE(b.enviados().contains(QByteArray("G") + QByteArray("VALE").leftJustified(16, ' ') + (mfd ? "1" : "")));
    const QString z = b.ecf.DadosUltimaReducaoZ();
    EXPECT_FALSE(z.isEmpty());
    EXPECT_TRUE(b.enviados().contains(mfd ? QByteArray("X") : QByteArray(">7")));
}

TEST_P(BematechRoad, NakReenviaEOcupadoEsperaDentroDoPrazo)
{
    Bancada b(GetParam());
    const QByteArray p(1, GetParam() ? FS : ESC);
    // Queued replies are used in order: the first sending is turned down, and the resend gets the
    // slow answer below.
    b.fake.once(p + char(6), FakeReply::Nak());
    FakeReply ocupado;
    ocupado.corpo = FakeBematech::resposta({}, 0, 0, 0, GetParam());
    // 400 ms of silence and then single bytes 30 ms apart stay within the time-out of one second.
    // The driver has to keep reading and must not take the gaps for the end of the answer.
    ocupado.atrasoMs = 400;
    ocupado.pedaco = 1;
    ocupado.pausaPedacoMs = 30;
    b.fake.once(p + char(6), ocupado);
    b.ecf.LeituraX();
    int x = 0;
    // Counted on the frames the port received, because the queued replies are given there and not
    // by Impressora.
    for (const QByteArray &c : b.fake.comandos())
        x += c == p + char(6);
    EXPECT_EQ(x, 2) << "o quadro recusado é enviado de novo";
}

TEST_P(BematechRoad, FimDePapelMesmoSemCodigoEstendidoETempoEsgotado)
{
    const bool mfd = GetParam();
    Bancada b(mfd);
    const QByteArray p(1, mfd ? FS : ESC);
    FakeReply semPapel;
    // Only the highest ST1 bit is set, and ST3 is 0, "Comando ok". The paper end must be
    // recognised from ST1 even when the extended code reports nothing.
    semPapel.corpo = FakeBematech::resposta({}, 0x80, 0, 0, mfd);
    b.fake.once(p + char(6), semPapel);
    try {
        b.ecf.LeituraX();
        FAIL() << "sem papel aceito";
    } catch (const EVURiECFSemPapel &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("FIM DE PAPEL"));
    }
    FakeReply mudo;
    mudo.corpo.clear(); // acknowledged, never answered
    b.fake.once(p + char(30), mudo);
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b.ecf.NumCupom(), EVURiECFTimeOut);
    // The time-out is one second, and the limit leaves room for delays but none for a second full
    // wait and a third.
    EXPECT_LT(t.elapsed(), 2500);
}

TEST_P(BematechRoad, RespostaVariavelComAvisoNaoECortada)
{
    Bancada b(GetParam());
    FakeReply aviso;
    // Low paper and an open coupon are warnings: the reading lines after them are kept.
    aviso.corpo = FakeBematech::resposta("L1\nL2\n", GetParam() ? 0x42 : 0x40, 0, 0, GetParam(), true);
    // Pieces of 3 bytes every 20 ms stay below the 50 ms of silence that end a variable answer, so
    // a gap is not taken for the end.
    aviso.pedaco = 3;
    aviso.pausaPedacoMs = 20;
    b.fake.once(QByteArray(1, GetParam() ? FS : ESC) + 'E', aviso);
    QStringList linhas;
    b.ecf.LeituraXSerial(linhas);
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("L1"), QStringLiteral("L2")}));
}

INSTANTIATE_TEST_SUITE_P(Protocolos, BematechRoad, ::testing::Values(false, true),
                         [](const auto &i) { return i.param ? std::string("MFD") : std::string("ESC"); });

TEST(BematechConfiguracao, ArredondaItemMFDContinuaComoOperadorEscolheu)
{
    Bancada b(true);
    b.ecf.setArredondaItemMFD(true);
    b.ecf.AbreCupom();
    // The extended item is refused as unknown: that sale goes by the other form.
    FakeReply desconhecido;
    // An error bit in ST1 with ST3 1, "Comando inválido", is how a firmware without the extended
    // item replies. Such an answer has to lead to the plain item and not to an error for the
    // operator.
    desconhecido.corpo = FakeBematech::resposta({}, 0x04, 0, 1, true);
    b.fake.once(QByteArray(1, FS) + ">I", desconhecido);
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ITEM"), QStringLiteral("T01"), 1, 1);
    EXPECT_TRUE(b.enviados().last().startsWith('?'));
    // The fallback belongs to one sale: the setting is the operator's choice and must be
    // unchanged, so that later items try the extended form again.
    EXPECT_TRUE(b.ecf.ArredondaItemMFD());
}

TEST(BematechCupom, ItemComDadosFiscais)
{
    Bancada b(true);
    // The number of the last item, which the CEST command sent after the sale has to quote.
    b.imp.regs[12] = FakeBematech::bcd("0001");
    b.ecf.AbreCupom();
    TVURiECFClass::TVURiECFItemEx i;
    i.Codigo = QStringLiteral("7891");
    i.EAN13 = QStringLiteral("7891234567895");
    i.Descricao = QStringLiteral("CAFÉ");
    i.AliquotaICMS = QStringLiteral("T01");
    i.Unidade = QStringLiteral("UN");
    i.Qtd = 2;
    i.ValorUnitario = 9.9;
    i.CasasDecimaisQtde = 3;
    i.CasasDecimaisValor = 2;
    i.ArredondaTrunca = QLatin1Char('A');
    i.ValorDescontoAcrescimo = 0.5;
    i.TipoDescontoAcrescimo = QStringLiteral("$");
    i.DescontoAcrescimo = QStringLiteral("D");
    i.NCM = QStringLiteral("09012100");
    i.CFOP = QStringLiteral("5102");
    i.CST_ICMS = QStringLiteral("00");
    i.InformacaoAdicional = QStringLiteral("Lote 7");
    // The blanks are deliberate: the code has to be trimmed first and then filled with a zero to
    // seven digits, "0355030".
    i.CodigoIBGE = QStringLiteral(" 355030 ");
    i.ModalidadeBCICMS = 3;
    i.ModalidadeBCICMSST = 4;
    i.PercentualMargemICMSST = 30;
    i.AliquotaICMSST = 18;
    i.ValorICMSST = 1.23;
    i.MotivoDesoneracaoICMS = 9;
    i.TotalDosTributos = 3.45;
    i.CST_PIS = QStringLiteral("01");
    i.BaseCalculoPIS = 19.3;
    i.AliquotaPIS = 1.65;
    i.ValorPIS = 0.32;
    i.CST_COFINS = QStringLiteral("01");
    i.BaseCalculoCOFINS = 19.3;
    i.AliquotaCOFINS = 7.6;
    i.ValorCOFINS = 1.47;
    // The dots are dropped, and the code goes in a command of its own after the item: ">_C", item
    // 001, then 0300200.
    i.CEST = QStringLiteral("03.002.00");
    b.ecf.VendeItemEx(i);

    const QByteArray z15(15, '0');
    QByteArray esperado(1, '\x0A');
    esperado += QByteArray("7891").leftJustified(14, ' ');         // 1 code
    esperado += "7891234567895";                                  // 2 EAN
    esperado += QByteArray("CAF\x90").leftJustified(120, ' ');     // 3 description, code page 850
    esperado += "01";                                             // 4 rate
    esperado += "UN";                                             // 5 unit
    esperado += "0002000";                                        // 6 quantity x 10^3
    esperado += "00000990";                                       // 7 price x 10^2
    esperado += "A$";                                             // 8, 9
    esperado += "00000050";                                       // 10 discount
    esperado += "09012100" "5102" "00" "0" "   ";                 // 11..15
    esperado += "00000000" "00000000";                            // 16, 17
    esperado += QByteArray("Lote 7").leftJustified(80, ' ');      // 18
    esperado += "D" "0355030" "3" "0000" "4" "3000" "0000";       // 19..25
    esperado += z15 + "1800" + "000000000000123" + z15 + "09";    // 26..30
    esperado += "0000" + z15 + "00000345";                        // 31..33
    esperado += "01" "000000000001930" "0165" "000000000000032" + z15 + z15; // 34..39
    esperado += "01" "000000000001930" "0760" "000000000000147" + z15 + z15; // 40..45
    const QList<QByteArray> c = b.enviados();
    int item = -1;
    // Keeps the last match, so the item is found whatever other commands surround it. The value -1
    // makes the assertion below stop the test before an invalid index is used.
    for (int k = 0; k < c.size(); ++k)
        if (c.at(k).startsWith('\x0A'))
            item = k;
    ASSERT_GE(item, 0);
    // The whole frame is compared because its fields have fixed widths and no separators: one
    // character too many in a field would move those after it. Values are scaled by their own
    // number of decimals, so 1.65 is 0165 and 19.30 is 000000000001930.
    EXPECT_EQ(c.at(item), esperado);
    EXPECT_EQ(c.last(), QByteArray(">_C0010300200"));

    // Too large a quantity is refused before anything is sold. The width of the field is not the
    // reason, as 9999.5 times 1000 is 9999500 and still fits in seven digits.
    i.Qtd = 9999.5;
    b.imp.limpa();
    EXPECT_THROW(b.ecf.VendeItemEx(i), EVURiECFCMDInvalido);
    for (const QByteArray &x : b.enviados())
        EXPECT_FALSE(x.startsWith('\x0A'));
}

TEST(BematechConfiguracao, HorarioDeVeraoSoMudaQuandoDifere)
{
    Bancada b(true);
    // Bit 0x04 of the state register says daylight saving time is on, so asking for it again must
    // send nothing.
    b.imp.regs[17] = B({0x04});
    b.ecf.MudaHorarioVerao(true);
    EXPECT_FALSE(b.enviados().contains(B({18})));
    b.ecf.MudaHorarioVerao(false);
    EXPECT_TRUE(b.enviados().contains(B({18})));
}

namespace {
// The maker's library, in process.
struct Biblioteca
{
    // State and functions are static because the library's entry points are plain function
    // pointers, which have no object to reach.
    static inline const char *versao = "6,1,1,6";
    static inline int abreRetornos[2] = {1, 1};
    static inline int abertas = 0, fechadas = 0, chamadaAbre = 0;
    static inline bool portaLivreNaChamada = false;
    static inline std::function<bool()> portaLivre;
    static inline QByteArray arquivo;
    static int VersaoDll(char *b)
    {
        // Copies the characters without a terminating zero, so the caller has to pass a buffer
        // that is already zeroed.
        std::memcpy(b, versao, std::strlen(versao));
        return 1;
    }
    static int Nada() { return 1; }
    static int Abre()
    {
        ++abertas;
        // The first opening returns the first value and later ones the second, so one failure
        // followed by a success can be staged.
        return abreRetornos[qMin(chamadaAbre++, 1)];
    }
    static int Fecha()
    {
        ++fechadas;
        return 1;
    }
    static int Espelho(const char *nome, const char *, const char *, const char *, const char *, const char *,
                       const char *)
    {
        // Noted during the call itself, since by the time the test looks the driver has its port
        // back.
        portaLivreNaChamada = portaLivre && portaLivre();
        arquivo = nome;
        QFile f(QString::fromLocal8Bit(nome));
        if (f.open(QIODevice::WriteOnly))
            f.write("espelho");
        return 1;
    }
    static inline QList<QByteArray> downloads, dias;
    static inline QByteArray diaQueFalha;
    static int DownloadMFD(const char *nome, const char *tipo, const char *i, const char *f, const char *u)
    {
        portaLivreNaChamada = portaLivre && portaLivre();
        downloads = {nome, tipo, i, f, u};
        return 1;
    }
    static int CAT52(const char *nome, const char *dia)
    {
        dias << QByteArray(nome) + ' ' + dia;
        // A refused day is still added to the list first, so the test can see how far the run
        // went.
        return diaQueFalha == dia ? -2 : 1;
    }
    static void instala()
    {
        // Clears the counters and lists but not the version, the results of opening or the port
        // check. These outlive a test, so those that depend on them set them again.
        abertas = fechadas = chamadaAbre = 0;
        downloads.clear();
        dias.clear();
        diaQueFalha.clear();
        DriverKit::setFabricaBiblioteca([](const QString &caminho) {
            auto b = std::make_unique<DriverKit::BibliotecaEmProcesso>(caminho);
            b->Define("Bematech_FI_VersaoDll", &VersaoDll);
            b->Define("Bematech_FI_ReloadINIFile", &Nada);
            b->Define("Bematech_FI_AbrePortaSerial", &Abre);
            b->Define("Bematech_FI_FechaPortaSerial", &Fecha);
            b->Define("Bematech_FI_EspelhoMFD", &Espelho);
            b->Define("Bematech_FI_DownloadMFD", &DownloadMFD);
            b->Define("Bematech_FI_GeraRegistrosCAT52MFD", &CAT52);
            return std::unique_ptr<DriverKit::BibliotecaFabricante>(std::move(b));
        });
    }
};
} // namespace

TEST(BematechBiblioteca, PortaEmprestadaEDevolvidaVersaoEIni)
{
    Bancada b(true);
    Biblioteca::instala();
    Biblioteca::portaLivre = [&] { return !b.ecf.Device().Ativo(); };
    // The first opening fails with -4, the code for BemaFI32.INI not found, and the driver has to
    // try once more before giving up.
    Biblioteca::abreRetornos[0] = -4;
    Biblioteca::abreRetornos[1] = 1;
    const QByteArray alvo = QFile::encodeName(b.dir.filePath(QStringLiteral("espelho.txt")));
    b.ecf.EspelhoMFD_DLL(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 2), QTime()), alvo);
    EXPECT_TRUE(Biblioteca::portaLivreNaChamada) << "a biblioteca chamada com a porta ainda aberta";
    EXPECT_TRUE(b.ecf.Ativo());
    EXPECT_TRUE(b.ecf.Device().Ativo());
    EXPECT_EQ(Biblioteca::abertas, 2);
    // Two openings but one closing: only the opening that succeeded has something to close.
    EXPECT_EQ(Biblioteca::fechadas, 1);
    IniFile ini(Paths::besideProgram(QStringLiteral("BemaFi32.INI")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Sistema"), QStringLiteral("Porta"), {}), QStringLiteral("COM7"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Sistema"), QStringLiteral("ControlePorta"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Sistema"), QStringLiteral("ProtocoloUnico"), {}), QStringLiteral("0"));

    // An old library is refused, and the port comes back all the same.
    Biblioteca::versao = "6,1,1,5";
    Biblioteca::abreRetornos[0] = 1;
    try {
        b.ecf.EspelhoMFD_DLL(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 2), QTime()), alvo);
        FAIL() << "versão antiga aceita";
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("A versão de Bemafi32.dll é: 6.1.1.5"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(b.ecf.Ativo());
    Biblioteca::versao = "6.1.10.0";
    EXPECT_NO_THROW(
        b.ecf.EspelhoMFD_DLL(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 2), QTime()), alvo));
    // The factory is shared by the whole program, so it is put back to keep later tests away from
    // these functions.
    DriverKit::setFabricaBiblioteca({});
}

TEST(BematechBiblioteca, CAT52BaixaAMFDEGeraCadaDia)
{
    Bancada b(true);
    Biblioteca::instala();
    Biblioteca::versao = "6,1,1,6";
    Biblioteca::abreRetornos[0] = Biblioteca::abreRetornos[1] = 1;
    Biblioteca::portaLivre = [&] { return !b.ecf.Device().Ativo(); };
    const QString pasta = b.dir.filePath(QStringLiteral("cat52"));
    const QByteArray mfd = QFile::encodeName(pasta + QStringLiteral("/download.mfd"));
    const QDateTime di(QDate(2026, 3, 1), QTime()), df(QDate(2026, 3, 3), QTime());
    b.ecf.PafMF_GerarCAT52(di, df, pasta);
    // The range is downloaded in a single call, with dates as dd/mm/yyyy, and the file it names is
    // the input for the three daily calls checked below.
    EXPECT_EQ(Biblioteca::downloads, (QList<QByteArray>{mfd, "1", "01/03/2026", "03/03/2026", "01"}));
    EXPECT_TRUE(Biblioteca::portaLivreNaChamada);
    EXPECT_EQ(Biblioteca::dias, (QList<QByteArray>{mfd + " 01/03/2026", mfd + " 02/03/2026", mfd + " 03/03/2026"}));
    EXPECT_TRUE(b.ecf.Ativo());
    EXPECT_TRUE(b.ecf.Device().Ativo());

    // A day the library refuses is named, and the port comes back.
    Biblioteca::dias.clear();
    Biblioteca::diaQueFalha = "02/03/2026";
    try {
        b.ecf.PafMF_GerarCAT52(di, df, pasta);
        FAIL() << "falha aceita";
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao executar xBematech_FI_GeraRegistrosCAT52MFD.\r\nCod.: -2 - Parâmetro "
                                              "Inválido !\r\nPara a data de: \"02/03/2026\""));
    }
    // The second day was refused, so the third is not attempted: two entries out of three.
    EXPECT_EQ(Biblioteca::dias.size(), 2);
    EXPECT_TRUE(b.ecf.Ativo());
    EXPECT_TRUE(b.ecf.Device().Ativo());
    // The counts match after one good run and one failed one, so the failure also closed the
    // library's port.
    EXPECT_EQ(Biblioteca::abertas, Biblioteca::fechadas);
    DriverKit::setFabricaBiblioteca({});
    Biblioteca::portaLivre = {};
}

TEST(BematechBiblioteca, SemBibliotecaConfiguradaNaoEstaDisponivel)
{
    Bancada b(true);
    DriverKit::setFabricaBiblioteca({});
    // The folder is an empty temporary one, so loading fails at the version function, the first
    // one looked up. The port has to be usable afterwards just the same.
    b.ecf.setPathDLL(b.dir.path());
    try {
        b.ecf.ArquivoMF_Binario_DLL(QFile::encodeName(b.dir.filePath(QStringLiteral("mf.bin"))));
        FAIL() << "sem biblioteca";
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao carregar a função:Bematech_FI_VersaoDll de: Bemafi32.dll"));
    }
    EXPECT_TRUE(b.ecf.Ativo());
}

TEST(BematechCodigos, CadaCodigoEstendidoChegaAoOperadorESemTextoFalha)
{
    Bancada b(true);
    const QByteArray p(1, FS);
    // Goes two codes past the end of the table, to 220, to see that codes without a text still
    // raise an error that carries their number.
    for (int st3 = 1; st3 <= 220; ++st3) {
        SCOPED_TRACE(st3);
        FakeReply r;
        // The answer holds a valid coupon number together with the refusal bit. The driver has to
        // check the status first and must not hand out 000123.
        r.corpo = FakeBematech::resposta(FakeBematech::bcd("000123"), 0, 0x01, st3, true);
        b.fake.once(p + char(30), r);
        try {
            b.ecf.NumCupom();
            ADD_FAILURE() << "aceito";
        } catch (const EVURiECFSemPapel &) {
            // Code 11 is the paper end and has an exception class of its own, caught ahead of the
            // general one.
            EXPECT_EQ(st3, 11);
        } catch (const EVURiECFSemResposta &e) {
            const QString texto = st3 <= 218 ? TVURiECFBematech::TextoST3(st3)
                                             : QStringLiteral("Erro desconhecido (ST3 = %1)").arg(st3);
            EXPECT_TRUE(e.Message().contains(texto)) << e.Message().toStdString();
        }
    }
}

// A text ending in LF is one line, and an LF alone is one blank line: on a thermal printer the
// block goes in one cmd 20 with its line breaks; on the others line by line, each padded to the
// printer's columns.
TEST_P(BematechRoad, ALineBreakEndsTheLineAndAnLFAloneIsABlankLine)
{
    const bool termica = GetParam();
    Bancada b(termica);
    b.ecf.AbreRelatorioGerencial(0);
    b.imp.limpa();
    // Asked of the driver, since the width depends on the model and the padding expected below
    // must follow it.
    const int colunas = b.driver()->Colunas();
    struct Caso
    {
        QByteArray texto;
        QList<QByteArray> termica, linhaALinha;
    } casos[] = {
        {"abc\n", {"abc\n"}, {QByteArray("abc").leftJustified(colunas, ' ')}},
        {"\n", {"\n"}, {QByteArray(colunas, ' ')}},
        {"a\n\nb\n", {"a\n\nb\n"},
         {QByteArray("a").leftJustified(colunas, ' '), QByteArray(colunas, ' '), QByteArray("b").leftJustified(colunas, ' ')}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.texto.toHex().toStdString());
        b.imp.limpa();
        b.ecf.LinhaRelatorioGerencial(c.texto, 0);
        QList<QByteArray> linhas;
        for (const QByteArray &x : b.enviados())
            if (x.startsWith('\x14'))
                linhas << x.mid(1);
        EXPECT_EQ(linhas, termica ? c.termica : c.linhaALinha);
    }
}

// A refused answer while the vouchers load: the error reaches the caller, the list is left to be
// loaded again, and the withdrawal and supply entries it had made are the list's (no leak at each
// reload); loaded, they stand first. Its own test entry runs it with the leak check on, which the
// suite leaves off.
TEST(BematechComprovantes, RecusadosNoMeioDaCargaFicamParaCarregarDeNovo)
{
    Bancada b(true);
    QByteArray r33(1550, '\0');
    // The first voucher name sits at byte 12 and takes 19 characters. The rest stays zero, so it
    // counts as unused.
    r33.replace(12, 19, QByteArray("TROCO").leftJustified(19, ' '));
    b.imp.regs[33] = r33;
    // Register 47, the vouchers' counters, read after both entries were made.
    b.imp.recusa = QByteArray("#\x2F");
    // Trying twice shows that a failed load does not leave a list that passes for loaded: the
    // second call has to ask the printer again and fail again.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        EXPECT_THROW(b.driver()->CarregaComprovantesNaoFiscais(), std::exception);
    }
    b.imp.recusa.clear();
    b.driver()->CarregaComprovantesNaoFiscais();
    TVURiECFComprovantesNaoFiscais *l = b.driver()->ComprovantesNaoFiscais();
    ASSERT_GE(l->Count(), 3);
    EXPECT_EQ(l->GetObject(0)->Indice, QStringLiteral("SA"));
    EXPECT_EQ(l->GetObject(1)->Indice, QStringLiteral("SU"));
    EXPECT_EQ(l->GetObject(2)->Descricao, QStringLiteral("TROCO"));
}

namespace {

// The wait window's settings for one case: the time-out and the delay before the count-down.
void mostraJanela(Bancada &b, int timeOut, int inicioMsg)
{
    b.ecf.setTimeOut(timeOut);
    b.ecf.setTempoInicioMsg(inicioMsg);
    b.ecf.setExibeMensagem(true);
    b.ecf.setBloqueiaMouseTeclado(true);
}

// Frames the printer received of one command (its first bytes).
int quadros(Bancada &b, const QByteArray &inicio)
{
    // Counts on the wire with the prefix included, so frames met with silence are counted too.
    int n = 0;
    for (const QByteArray &c : b.fake.comandos())
        n += c.startsWith(inicio);
    return n;
}

} // namespace

// A printer that stops acknowledging in the middle of a coupon: Esc in the wait window gives it
// up at once, as a printer that does not answer, with no resend and no question; any other key
// is swallowed. The window shows from the start when the command's own time-out allows it, or
// once the acknowledgement wait (three tries) outlasts the window's start delay.
TEST(BematechEspera, EscNoAguardoDoACKDesisteDaImpressora)
{
    struct Caso
    {
        const char *nome;
        int timeOut, inicioMsg;
        // The waits would last 3 x 30 = 90 s and 3 x 2 = 6 s. In the second case the window
        // appears after 1 s, which leaves time for both keys before 2.5 s.
        qint64 limiteMs; // well before the wait's own end (3 x time-out)
    } casos[] = {{"janela desde o início", 30, 0, 1000}, {"janela aberta pela espera", 2, 1, 2500}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        Bancada b(true);
        b.ecf.AbreCupom(QString(), QString(), QString());
        b.ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("CAFE"), QStringLiteral("T01"), 1, 9.9);
        mostraJanela(b, c.timeOut, c.inicioMsg);
        b.ecf.setReTentar(true); // even so, nothing may be asked
        ScriptedJanela janela;
        janela.teclaApos(1, 'x');
        janela.teclaApos(2, 27);
        const QByteArray item = QByteArray(1, FS) + '?';
        b.fake.once(item, FakeReply::Silencio());
        QElapsedTimer t;
        t.start();
        try {
            b.ecf.VendeItem(QStringLiteral("7892"), QStringLiteral("ACUCAR"), QStringLiteral("T01"), 1, 4.5);
            ADD_FAILURE() << "item aceito sem resposta";
        } catch (const EVURiECFTimeOut &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Impressora Bematech não está respondendo"));
        }
        EXPECT_LT(t.elapsed(), c.limiteMs);
        EXPECT_EQ(b.dialogs.count(), 0);
        // One frame is the item sold before, the other the one met with silence. A third would
        // mean a resend after Esc, and with it the risk of selling the item twice.
        EXPECT_EQ(quadros(b, item), 2) << "o quadro sem ACK não é reenviado depois do Esc";
        EXPECT_EQ(janela.pinturas.size(), 2) << janela.pinturas.join('|').toStdString();
        ASSERT_FALSE(janela.pinturas.isEmpty());
        EXPECT_TRUE(janela.pinturas.first().startsWith(QStringLiteral("Aguardando a resposta da Impressora: ")));
        if (c.inicioMsg == 0) // the three tries of 30 s, counted down from the start
            EXPECT_EQ(janela.pinturas.first(), QStringLiteral("Aguardando a resposta da Impressora: 90 segundos"));
        EXPECT_EQ(janela.aberturas, 1);
        EXPECT_FALSE(janela.aberta);
        EXPECT_FALSE(b.driver()->AguardandoResposta());
        // The printer answers again: the next command goes through.
        EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000123"));
    }
}

// A command answered at once: the acknowledgement and the answer share one window when the
// window may show, and none opens when it may not; neither waits longer for it.
TEST(BematechEspera, UmaJanelaPorComandoENenhumaSemEspera)
{
    struct Caso
    {
        const char *nome;
        // With a start delay of 0 the window opens at once. With 1 s the answer is there first, so
        // it does not open.
        int timeOut, inicioMsg, aberturas;
    } casos[] = {{"janela pode aparecer", 30, 0, 1}, {"espera curta demais para janela", 2, 1, 0}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        Bancada b(true);
        mostraJanela(b, c.timeOut, c.inicioMsg);
        ScriptedJanela janela;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000123"));
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_EQ(janela.aberturas, c.aberturas);
        EXPECT_FALSE(janela.aberta);
    }
}

// With the retry on and no key pressed, the acknowledgement wait keeps its road: two silent
// resends, then the question (the window shrunk out of its way), and a "no" ends it with the
// window closed.
TEST(BematechEspera, SemTeclaOsReenviosEAPerguntaContinuam)
{
    Bancada b(true);
    mostraJanela(b, 1, 0);
    b.ecf.setReTentar(true);
    ScriptedJanela janela;
    const QByteArray status = QByteArray(1, FS) + char(30);
    // Silence for the first sending and its two resends, which uses up the three tries before the
    // question.
    for (int i = 0; i < 3; ++i)
        b.fake.once(status, FakeReply::Silencio());
    b.dialogs.answerNo();
    try {
        b.ecf.NumCupom();
        ADD_FAILURE() << "sem ACK aceito";
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impressora Bematech não responde (ACK = 0)"));
    }
    EXPECT_EQ(quadros(b, status), 3);
    ASSERT_EQ(b.dialogs.count(), 1);
    EXPECT_TRUE(b.dialogs.last().text.startsWith(QStringLiteral("Impressora Bematech não responde (ACK = 0)\r\n\r\n"
                                                                "Se o problema persistir, verifique os cabos")));
    EXPECT_EQ(janela.encolhimentos, 1);
    EXPECT_EQ(janela.aberturas, 1);
    EXPECT_FALSE(janela.aberta);
}

// A printer that took a reading and then stops answering its status polls while it prints:
// Esc in the window ends the wait within the poll itself, not after its 1.5 s acknowledgement
// wait.
TEST(BematechEspera, EscNaEsperaDaImpressaoParaNoProprioPedidoDeStatus)
{
    struct JanelaComRelogio : ScriptedJanela
    {
        // The key comes by the clock and not after a number of paintings, because the test
        // measures how soon the driver reacts to it.
        QElapsedTimer relogio;
        qint64 escApos = 500;
        int teclaPendente() override
        {
            // Gives Esc once, 500 ms after the start, and then no key. The poll waits 1.5 s for
            // its acknowledgement, so ending below 1200 ms proves that the wait was cut short
            // inside the poll.
            if (escApos >= 0 && relogio.elapsed() >= escApos) {
                escApos = -1;
                return 27;
            }
            return 0;
        }
    };
    Bancada b(true);
    mostraJanela(b, 30, 0);
    const QByteArray status = QByteArray(1, FS) + char(19);
    // Silences the status request alone. The reading is accepted as usual, so the driver gets as
    // far as waiting for the printing to end.
    b.fake.setHandler([&b, status](const FakeFrame &f) {
        return f.comando == status ? FakeReply::Silencio() : b.imp.responde(f);
    });
    JanelaComRelogio janela;
    janela.relogio.start();
    EXPECT_THROW(b.ecf.LeituraX(), EVURiECFTimeOut);
    EXPECT_LT(janela.relogio.elapsed(), 1200);
    EXPECT_GE(quadros(b, status), 1) << "a leitura foi aceita e a espera da impressão começou";
    EXPECT_EQ(b.dialogs.count(), 0);
    EXPECT_FALSE(janela.aberta);
}
