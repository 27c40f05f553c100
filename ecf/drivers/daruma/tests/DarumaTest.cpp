/*
 * Tests the driver at three levels: the free functions and tables with plain byte arrays, the
 * whole driver against a simulated printer on a pseudo-terminal, and the calls into the maker's
 * library against an in-process substitute. Bancada wires the facade, the driver and the simulated
 * printer together and records each command that arrives. A test then performs an operation on the
 * facade and compares the recorded bytes, the resulting state or the exception. Port names,
 * program folder, and library factory are global, so Bancada and Biblioteca set them on
 * construction and restore them on destruction.
 */
#include "ecf/drivers/daruma/VURiECFDaruma.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeDaruma.h"
#include "testing/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Takes int values so that bytes above 0x7F need no casts and a NUL can stand anywhere; a string
// literal would end at the first NUL when converted to QByteArray.
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}
const QByteArray FS_F = B({0x1C, 'F'});
// Two readings start with this prefix: C8 with a three-digit register number, and C9 with a
// register number followed by an argument such as a table index or a range.
const QByteArray FS_R = B({0x1C, 'R'});
QByteArray fsF(int op) { return FS_F + char(op); }
QByteArray FS_C(int op) { return B({0x1C, 'C', op}); }
QByteArray esc(int op) { return B({0x1B, op}); }
// The result is zero when the last byte is the XOR of the bytes before it, which is how the frames
// are verified without repeating the expected check byte.
quint8 xorDe(const QByteArray &b)
{
    quint8 x = 0;
    for (char c : b)
        x ^= quint8(c);
    return x;
}
} // namespace

// --- frames, answers, codes ----------------------------------------------------------------------

TEST(DarumaProtocolo, QuadrosDosTresTipos)
{
    // The first case by hand: 1C ^ 46 = 5A, 5A ^ EB = B1, B1 ^ 30 = 81, so 81 is appended. For GS
    // ACK, 1D ^ 06 = 1B is the check and it stays without a NUL. An empty command gives an empty
    // frame.
    struct Caso
    {
        const char *nome;
        QByteArray cmd, quadro;
    } casos[] = {
        {"FS F EB '0'", B({0x1C, 'F', 0xEB, '0'}), B({0x1C, 0x46, 0xEB, 0x30, 0x81})},
        {"GS ACK", B({0x1D, 0x06}), B({0x1D, 0x06, 0x1B})},
        {"FS R C8 082", B({0x1C, 'R', 0xC8}) + "082", B({0x1C, 0x52, 0xC8, 0x30, 0x38, 0x32, 0xBC})},
        // A check byte that reads as ESC, FS or GS is followed by NUL.
        {"check 1B", B({0x1C, 0x07}), B({0x1C, 0x07, 0x1B, 0x00})},
        {"check 1C", B({0x1C, 0x00}), B({0x1C, 0x00, 0x1C, 0x00})},
        {"check 1D", B({0x1C, 0x01}), B({0x1C, 0x01, 0x1D, 0x00})},
        {"GS ENQ", B({0x1D, 0x05}), B({0x1D, 0x05, 0x0D})},
        {"GS FF", B({0x1D, 0xFF}), B({0x1D, 0xFF, 0x0D})},
        {"GS BS", B({0x1D, 0x08}), B({0x1D, 0x08, 0x0D})},
        {"ESC", B({0x1B, 0xD1}) + "S010314310314", B({0x1B, 0xD1}) + "S010314310314\r"},
        {"vazio", {}, {}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // Compared as hex text, so that a failure shows readable bytes instead of control
        // characters.
        EXPECT_EQ(DarumaMontaComando(c.cmd).toHex(' '), c.quadro.toHex(' '));
    }
    // The GS ACK query never takes the NUL, although its check is 1B.
    EXPECT_EQ(DarumaMontaComando(B({0x1D, 0x06})).size(), 3);
    // Every FS frame XORs to zero (the NUL changes nothing), whatever its bytes.
    for (int b0 = 0; b0 < 256; ++b0) {
        // The sweep reaches all three check bytes that need a NUL. "0001" XORs to 01 and 1C ^ 46
        // is 5A, so the check is 5B ^ b0: 1B at b0 = 40, 1C at 47 and 1D at 46.
        const QByteArray q = DarumaMontaComando(B({0x1C, 'F', b0}) + "0001");
        SCOPED_TRACE(b0);
        EXPECT_EQ(xorDe(q), 0);
        // The command has 7 bytes (three, then "0001"), so the check byte sits at index 7 and the
        // frame has 8 bytes, or 9 with the NUL.
        const quint8 chk = quint8(q.at(7));
        EXPECT_EQ(q.size(), (chk == 0x1B || chk == 0x1C || chk == 0x1D) ? 9 : 8);
    }
}

TEST(DarumaProtocolo, CorteDaRespostaNosDoisPontos)
{
    struct Caso
    {
        const char *nome;
        // In 07 11 "::E12" CR, the first run has two colons and the cut starts at the second,
        // which leaves ":E12" CR. In CR ":00" the CR comes before the colon, so the answer counts
        // as unfinished and the result is empty.
        QByteArray recebido, resposta;
    } casos[] = {
        {"lixo antes, dois pontos", B({0x07, 0x11}) + "::E12\r", ":E12\r"},
        {"sem CR", ":0000000", ""},
        {"CR antes dos dois pontos", "\r:00", ""},
        {"sem dois pontos", "E12\r", ""},
        {"o que vem depois do CR fica", ":00\rxx", ":00\rxx"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(DarumaExtraiRetorno(c.recebido), c.resposta);
    }
}

TEST(DarumaProtocolo, CodigosDeErroAvisoEEstendido)
{
    struct Caso
    {
        const char *nome;
        // The decoder gets the frame as sent, because its first bytes tell how to read the answer:
        // ESC and FS F answers carry codes and FS R answers carry data.
        QByteArray quadro, resposta;
        // The version matters for the same ESC frame: with "2000" the code is read from the third
        // and fourth characters, so ":013" gives 13, and ":008" counts as success and gives 0.
        const char *versao;
        int erro, estendido, aviso;
    } casos[] = {
        {"ESC com erro", B({0x1B, 0xC8, 0x0D}), ":E12\r", "345", 12, 0, 0},
        {"FS F com estendido", DarumaMontaComando(fsF(0xC8)), ":10078010\r", "010500", 10, 78, 1},
        // Register readings carry data where other answers carry codes.
        {"FS R nunca", DarumaMontaComando(FS_R + char(0xC8) + "024"), ":R0241234\r", "010500", 0, 0, 0},
        {"FS-2000 posição 3-4", B({0x1B, 0xEB, 0x0D}), ":013\r", "2000", 13, 0, 0},
        {"FS-2000 erro 8 é sucesso", B({0x1B, 0xEB, 0x0D}), ":008\r", "2000", 0, 0, 0},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        const DarumaCodigos d = DarumaDecodifica(c.quadro, c.resposta, QString::fromLatin1(c.versao));
        EXPECT_EQ(d.erro, c.erro);
        EXPECT_EQ(d.estendido, c.estendido);
        EXPECT_EQ(d.aviso, c.aviso);
    }
}

TEST(DarumaTabelas, TextosPorCodigo)
{
    // The sizes catch an entry lost or doubled while editing a table, which the sample of texts
    // below could miss.
    EXPECT_EQ(TabelaErrosEstendidosDaruma().Tamanho(), 204);
    EXPECT_EQ(TabelaErrosFabricanteDaruma().Tamanho(), 112);
    // 30 codes, 21 (low paper) without a text.
    EXPECT_EQ(TabelaErrosDaruma().Tamanho(), 29);
    EXPECT_FALSE(TabelaErrosDaruma().Contem(21));
    struct Caso
    {
        // A function pointer lets one loop cover the three lookups. Each has its own text for an
        // unknown code, so the cases include codes outside every table as well as gaps such as
        // 180.
        QString (*f)(int);
        int codigo;
        const char *texto;
    } casos[] = {
        {DescricaoErroEstendidoDaruma, 1, "ECF com falha mecânica"},
        {DescricaoErroEstendidoDaruma, 78, "CF aberto"},
        {DescricaoErroEstendidoDaruma, 184, "Parâmetro só pode ser \"A\" ou \"T\""},
        {DescricaoErroEstendidoDaruma, 302, "Modalidade de Transporte inválida"},
        {DescricaoErroEstendidoDaruma, 403, "Erro na codificação"},
        {DescricaoErroEstendidoDaruma, 180, "Erro não documentado"},
        {DescricaoErroEstendidoDaruma, 404, "Erro não documentado"},
        {DescricaoErroEstendidoDaruma, 0, "Erro não documentado"},
        {DescricaoErroECFDaruma, 13, "Faltam parâmetros obrigató ios na MF"},
        {DescricaoErroECFDaruma, 95, "Desconto não pode   er zero"},
        {DescricaoErroECFDaruma, 206, "Inibido por comando"},
        {DescricaoErroECFDaruma, 2, "Erro não catalogado!"},
        {DescricaoErroDLLDaruma, -101, "Erro ao LER ou ESCREVER arquivo."},
        {DescricaoErroDLLDaruma, -102, "Erro ao LER ou ESCREVER arquivo."},
        {DescricaoErroDLLDaruma, -119, "Leitura dos binários abortada"},
        {DescricaoErroDLLDaruma, -11, "Erro desconhecido."},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.codigo);
        // The comparison is exact, spaces and accents included. The literals are UTF-8, hence
        // fromUtf8.
        EXPECT_EQ(c.f(c.codigo), QString::fromUtf8(c.texto));
    }
    EXPECT_EQ(TabelaErrosDaruma().Texto(38), QString::fromUtf8("Forma de pagamento selecionada não é‚ válida"));
    EXPECT_EQ(TabelaErrosDaruma().Texto(84), QStringLiteral("Impressora não está respondendo"));
}

// In the removal case the order of the sequences matters: if ESC 40 were removed before ESC 40 18,
// the byte 18 would be left between A and B. The last piece, ESC W 1, goes together with its
// argument, so only the letters A to E remain.
TEST(DarumaTabelas, SequenciasRemovidasETags)
{
    EXPECT_EQ(ComandosImpressaoDaruma().size(), 23);
    // ESC 40 18 goes as a whole before ESC 40 and the single bytes.
    EXPECT_EQ(RemoveComandosImpressaoDaruma(QByteArray("A") + B({0x1B, 0x40, 0x18}) + "B" + B({0x1B, 0x40}) + "C"
                                            + B({0x1B, 'E', 0x01}) + "D" + B({0x1B}) + "W1E"),
              QByteArray("ABCDE"));
    struct Tag
    {
        const char *tag;
        // An empty sequence is expected for a tag that gives no command. The lookup respects case:
        // "<e>" is translated and "<E>" is not.
        QByteArray seq;
    } tags[] = {{"<e>", B({0x1B, 'W', 1})}, {"</e>", B({0x1B, 'W', 0})}, {"<n>", B({0x1B, 'G', 1})},
                {"</n>", B({0x1B, 'G', 0})}, {"<s>", B({0x1B, '-', 1})}, {"</s>", B({0x1B, '-', 0})},
                {"<c>", B({0x1B, 0x0F})},    {"</c>", B({0x12})},          {"<i>", {}},
                {"<E>", {}},                 {"<x>", {}}};
    for (const Tag &t : tags) {
        SCOPED_TRACE(t.tag);
        EXPECT_EQ(DarumaTraduzirTag(t.tag), t.seq);
    }
    // The settings are out of range on purpose. A line width of 7 is sent as 5, and in the binary
    // form, chosen by the last argument, a height of 0 is sent as 50. The closing NUL is added as
    // a char because it would be lost inside a string literal.
    TVURiECFConfigBarras barras;
    barras.LarguraLinha = 7;
    barras.Altura = 0;
    EXPECT_EQ(DarumaTraduzirTagBloco("<ean13>", "789", barras), QByteArray("\x1B" "b" "01" "5" "05" "00" "789") + '\0');
    EXPECT_EQ(DarumaTraduzirTagBloco("<ean13>", "789", barras, true), B({0x1B, 'b', 1, 5, 50, 0}) + "789" + B({0, 0x16, 0x12}));
    // The other end of the ranges: a height of 150 is sent as 99 and a line width of 1 as 2.
    barras.Altura = 150;
    barras.MostrarCodigo = true;
    barras.LarguraLinha = 1;
    EXPECT_EQ(DarumaTraduzirTagBloco("<code11>", "1", barras), QByteArray("\x1B" "b" "11" "2" "99" "01" "1") + '\0');
    // A block tag that is no known bar code returns its content unchanged.
    EXPECT_EQ(DarumaTraduzirTagBloco("<qr>", "texto", barras), QByteArray("texto"));
}

TEST(DarumaLeituras, FlagsDosDocumentos)
{
    using D = TVURiECFTipoDocumento;
    // The full set and the empty set both select every document, so an empty set never asks for a
    // reading without documents.
    EXPECT_EQ(TVURiECFDaruma::MontaFlagsDocumentos(docTodosSet()), QByteArray(31, '1'));
    EXPECT_EQ(TVURiECFDaruma::MontaFlagsDocumentos({}), QByteArray(31, '1'));
    const QByteArray f = TVURiECFDaruma::MontaFlagsDocumentos({D::docCF, D::docCNF});
    // docCF sets flag 3 and docCNF flag 12, counted from 1. The 18 flags are followed by 13 fixed
    // '1', which gives the 31 characters the command needs.
    EXPECT_EQ(f, QByteArray("001000000001000000") + QByteArray(13, '1'));
    // docTodos beside other members still selects only those members.
    EXPECT_EQ(TVURiECFDaruma::MontaFlagsDocumentos({D::docRZ, D::docTodos}),
              QByteArray("100000000000000000") + QByteArray(13, '1'));
    // docLMF is the last of the 18 flags: 17 zeros, its own '1' and the 13 fixed ones make 17
    // zeros and 14 ones.
    EXPECT_EQ(TVURiECFDaruma::MontaFlagsDocumentos(D::docLMF), QByteArray(17, '0') + QByteArray(14, '1'));
}

// --- against the fake printer on a pty -----------------------------------------------------------

namespace {

// Members are destroyed in reverse order, so ecf goes before imp and fake, which its open port and
// the handler still use. Keep ecf declared after them.
struct Bancada
{
    QTemporaryDir dir;
    // The fake holds the pseudo-terminal and splits the incoming bytes into frames; imp, below,
    // decides what the printer answers to each one.
    FakeFiscalPrinter fake{std::make_unique<FakeDarumaProtocolo>()};
    FakeDarumaImpressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;
    int poucoPapel = 0;

    // Pass ativa = false when the test looks at activation itself or must change a setting before
    // it.
    explicit Bancada(FakeDarumaImpressora::Geracao g, bool ativa = true) : imp(g)
    {
        // The program folder is global. Pointing it at the temporary folder keeps the files of a
        // test away from real ones.
        Paths::setProgramDir(dir.path());
        // The driver accepts only serial port names, so COM7 is mapped to the pseudo-terminal's
        // path.
        PortNames::setMapping(QStringLiteral("COM7"), fake.slavePath());
        RegistrarDriverDaruma();
        // Each frame goes to the simulated printer and what it returns goes back over the line.
        // The lambda captures this, so a Bancada must stay where it was built.
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfDaruma);
        ecf.setPorta(QStringLiteral("COM7"));
        // A pseudo-terminal has no modem control lines, so the serial port gets simulated ones.
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(2);
        // No pause after commands, no retry and no messages on screen: a failure reaches the test
        // as an exception at once instead of waiting for a user.
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.setOnMsgPoucoPapel([this] { ++poucoPapel; });
        if (ativa) {
            ecf.Ativar();
            // Drops the commands recorded during activation, so a test counts only what it caused
            // itself.
            imp.limpa();
        }
    }
    ~Bancada()
    {
        // A destructor is noexcept by default: an exception that left it would end the whole test
        // run, for instance after a test that broke the connection.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        // Undone after the port is closed, so that the next bench starts from the default names.
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    // The cast is unchecked. It holds because the constructor selects ecfDaruma; a test must not
    // select another model before calling this.
    TVURiECFDaruma *driver() { return static_cast<TVURiECFDaruma *>(ecf.ECF()); }
    void semErrosDeQuadro() { EXPECT_TRUE(fake.erros().isEmpty()) << fake.erros().join('\n').toStdString(); }
    // Returns the newest recorded command that starts with the prefix, or an empty array, so a
    // command that was never sent shows up as a failed comparison and not as a crash in last().
    QByteArray ultimo(const QByteArray &prefixo)
    {
        const QList<QByteArray> l = imp.comandosCom(prefixo);
        return l.isEmpty() ? QByteArray() : l.last();
    }
};

using G = FakeDarumaImpressora::Geracao;
} // namespace

// Follows one coupon from activation to cancellation on an MFD printer and checks the bytes of
// each step. The steps build on each other: each one needs the state that the step before it left
// in the simulated printer.
TEST(DarumaMFD, AtivacaoDetectaModeloEstadoECupomInteiro)
{
    Bancada b(G::MFD, false);
    b.ecf.Ativar();
    EXPECT_TRUE(b.ecf.MFD());
    EXPECT_EQ(b.ecf.SubModeloECF(), QStringLiteral("MACH1"));
    EXPECT_EQ(b.ecf.NumVersao(), QStringLiteral("010500"));
    EXPECT_EQ(b.ecf.DecimaisQtd(), 3);
    EXPECT_EQ(b.ecf.DecimaisPreco(), 2);
    EXPECT_EQ(b.driver()->ModeloDaruma(), TVURiModelosDaruma::fsMACH1);
    // Switched on line.
    EXPECT_TRUE(b.imp.comandos().contains(B({0x1D, 0x08})));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    // With the record cleared, a new reading of register 082 would show up below; its absence
    // proves that NumVersao answers from the kept value.
    b.imp.limpa();
    // The version is known until the next activation.
    b.ecf.NumVersao();
    EXPECT_TRUE(b.imp.comandosCom(FS_R + char(0xC8) + "082").isEmpty());

    b.ecf.AbreCupom();
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    // 2 x 9.90 less 1.00 is 18.80. The second item is cancelled further down, and after the
    // subtotal discount of 1.50 the coupon stands at 17.30.
    b.ecf.VendeItem(QStringLiteral("789"), QStringLiteral("CAFÉ"), QStringLiteral("T01"), 2, 9.9, 1, QStringLiteral("UN"),
                    QStringLiteral("$"), QStringLiteral("D"));
    b.ecf.VendeItem(QStringLiteral("2"), QStringLiteral("PÃO"), QStringLiteral("T02"), 1.5, 4.35);
    // MACH printers take the long item command with the rounding flag.
    const QByteArray item = b.imp.comandosCom(fsF(0xCF)).value(0);
    // Offsets start at 3 because the command itself takes three bytes. Tax slot "T01" is sent as
    // "01".
    EXPECT_EQ(item.mid(3, 2), QByteArray("01"));
    // The quantity has three decimals and 7 digits, so 2 becomes 0002000; the price has two
    // decimals and 8 digits, so 9.90 becomes 00000990.
    EXPECT_EQ(item.mid(5, 7), QByteArray("0002000"));
    EXPECT_EQ(item.mid(12, 8), QByteArray("00000990"));
    // The adjustment field stays at zero although the item has a discount, because the discount is
    // sent separately in the CA command checked below.
    EXPECT_EQ(item.mid(20, 12), QByteArray(12, '0'));
    EXPECT_EQ(item.mid(32, 2), QByteArray("18"));
    EXPECT_EQ(item.mid(34, 14), QByteArray("789           "));
    EXPECT_EQ(item.mid(48, 3), QByteArray("UN "));
    EXPECT_EQ(item.at(51), 'T');
    // The text is sent in a single-byte encoding, in which É is C9, and FF ends the
    // variable-length field.
    EXPECT_EQ(item.mid(52), QByteArray("CAF\xC9\xFF"));
    // The item's amount discount follows the item, on the number the printer gave it.
    EXPECT_EQ(b.ultimo(fsF(0xCA)), fsF(0xCA) + "001" + "1" + "00000000100");
    // One command only: the second item was sold without an adjustment and must not cause one.
    EXPECT_EQ(b.imp.comandosCom(fsF(0xCA)).size(), 1);

    b.ecf.CancelaItemVendido(2);
    try {
        // Only two items were sold, so the printer refuses number 5. The message must carry both
        // the driver's own text and the printer's extended error 094.
        b.ecf.CancelaItemVendido(5);
        FAIL() << "cancelou um item que não existe";
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Item a cancelar não encontrado"))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Erro estendido (094 -> Item ainda não vendido)")))
            << e.Message().toStdString();
    }
    // A negative value is a discount: "1" followed by 1.50 in cents, without the sign.
    b.ecf.SubtotalizaCupom(-1.5);
    EXPECT_EQ(b.ultimo(fsF(0xCE)), fsF(0xCE) + "1" + "000000000150");
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    // 10.00 does not cover the 17.30 due and the following 20.00 does, so two payments are needed
    // before the coupon can close.
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 10, "troco");
    b.ecf.EfetuaPagamento(QStringLiteral("02"), 20);
    EXPECT_EQ(b.ultimo(fsF(0xD1)), fsF(0xD1) + "02" + "000000002000" + "\xFF");
    b.ecf.FechaCupom("Volte sempre\nObrigado");
    const QByteArray fecha = b.ultimo(fsF(0xD2));
    EXPECT_TRUE(fecha.startsWith(fsF(0xD2) + "0" + "Volte sempre\r\nObrigado")) << fecha.toStdString();
    EXPECT_TRUE(fecha.endsWith('\xFF'));
    // Equal counts mean that each line feed follows a CR, so none was left bare and the last line
    // got one in the same way.
    EXPECT_EQ(fecha.count('\n'), fecha.count("\r\n"));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.ecf.NumCupom().toInt(), b.imp.coo());

    // The last coupon is cancelled; the counter-vouchers loop has nothing to do.
    b.imp.limpa();
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.imp.comandosCom(fsF(0xD3)).size(), 1);
    EXPECT_TRUE(b.imp.comandosCom(fsF(0xDA)).isEmpty());
    // The coupon is already cancelled, so a second attempt is refused.
    EXPECT_THROW(b.ecf.CancelaCupom(), EVURiECFCMDInvalido);

    // Linked vouchers issued after the coupon are reversed first, newest first.
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 1, 3);
    b.ecf.SubtotalizaCupom();
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 3);
    b.ecf.FechaCupom();
    const int coo = b.imp.coo();
    // Register 050 is set two documents back, so the driver treats coo and coo - 1 as vouchers
    // issued after the coupon. Both must be reversed, coo first.
    b.imp.setRegistro(50, QByteArray::number(coo - 2).rightJustified(6, '0'));
    b.imp.limpa();
    b.ecf.CancelaCupom();
    const QList<QByteArray> estornos = b.imp.comandosCom(fsF(0xDA));
    ASSERT_EQ(estornos.size(), 2);
    EXPECT_EQ(estornos[0], fsF(0xDA) + QByteArray::number(coo).rightJustified(6, '0') + "\xFF\xFF\xFF");
    EXPECT_EQ(estornos[1], fsF(0xDA) + QByteArray::number(coo - 1).rightJustified(6, '0') + "\xFF\xFF\xFF");
    // Four closings for two vouchers, two for each of them; a missing one would leave a document
    // open and block the cancellation that follows.
    EXPECT_EQ(b.imp.comandosCom(fsF(0xD6)).size(), 4);
    EXPECT_EQ(b.imp.comandosCom(fsF(0xD3)).size(), 1);

    // The coupon number read after an X reading is the printer's, not the one cached at opening.
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 1, 3);
    b.ecf.SubtotalizaCupom();
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 3);
    b.ecf.FechaCupom();
    b.ecf.LeituraX();
    EXPECT_EQ(b.ecf.NumCupom().toInt(), b.imp.coo());
    b.semErrosDeQuadro();
}

// Covers the documents of an MFD printer that are not sales: non-fiscal receipts, cash withdrawal
// and supply, readings, management reports and linked vouchers. Each part closes what it opened,
// because the next part needs a free printer.
TEST(DarumaMFD, NaoFiscalSangriaSuprimentoLeiturasERelatorios)
{
    Bancada b(G::MFD);
    b.ecf.AbreNaoFiscal({}, {}, {});
    b.ecf.RegistraItemNaoFiscal(QStringLiteral("03"), 12.5, {});
    EXPECT_EQ(b.ultimo(fsF(0xDC)), fsF(0xDC) + "03" + "00000001250" + QByteArray(12, '0'));
    // An adjustment of zero still needs the command: it goes as "1" with twelve zeros.
    b.ecf.SubtotalizaNaoFiscal(0, {});
    EXPECT_EQ(b.ultimo(fsF(0xDF)), fsF(0xDF) + "1" + QByteArray(12, '0'));
    b.ecf.EfetuaPagamentoNaoFiscal(QStringLiteral("01"), 12.5, {}, false);
    // The bitmap becomes ESC B and the digit 2 in front of the text, and the line feed becomes CR
    // LF.
    b.ecf.FechaNaoFiscal("a\nb", 2);
    EXPECT_EQ(b.ultimo(fsF(0xE2)), fsF(0xE2) + B({0x1B, 'B', '2'}) + "a\r\nb\xFF");
    // A bar code in the text drops the bitmap; 6 and negatives are no bitmap at all.
    b.ecf.AbreNaoFiscal({}, {}, {});
    b.ecf.RegistraItemNaoFiscal(QStringLiteral("03"), 1, {});
    b.ecf.FechaNaoFiscal("<ean13>789</ean13>", 3);
    EXPECT_FALSE(b.ultimo(fsF(0xE2)).contains(B({0x1B, 'B'})));
    for (int i : {6, -1}) {
        SCOPED_TRACE(i);
        EXPECT_THROW(b.ecf.FechaNaoFiscal("x", i), EVURiECFErro);
    }

    // 50.25 goes in cents with 11 digits. One command does the whole operation on these printers.
    b.ecf.Sangria(50.25, "retirada");
    EXPECT_EQ(b.ultimo(fsF(0xE3)), fsF(0xE3) + "00000005025" + "retirada\xFF");
    // The two descriptions do not appear in the bytes; they matter for the older printers, which
    // need a voucher and a payment form.
    b.ecf.Suprimento(100, "troco", QStringLiteral("SUPRIMENTO"), QStringLiteral("DINHEIRO"), 1);
    EXPECT_EQ(b.ultimo(fsF(0xEC)), fsF(0xEC) + "00000010000" + B({0x1B, 'B', '1'}) + "troco\xFF");

    b.ecf.LeituraX();
    EXPECT_EQ(b.ultimo(fsF(0xEB)), fsF(0xEB) + "0");
    QStringList linhas;
    // The lines come from print data, so the control sequences in it must be removed before they
    // reach the caller.
    b.ecf.LeituraXSerial(linhas);
    ASSERT_GE(linhas.size(), 2);
    EXPECT_FALSE(linhas.join('\n').contains(QChar(0x1B)));

    b.ecf.LeituraMemoriaFiscal(1, 10);
    EXPECT_EQ(b.ultimo(fsF(0xE9)), fsF(0xE9) + "3" + "000001" + "000010");
    // Sent as "0" and two dates as ddMMyy. The stripped text must not contain "W1" either:
    // removing only the ESC of ESC W 1 would leave those letters in the line.
    b.ecf.LeituraMemoriaFiscalSerial(QDateTime(QDate(2014, 3, 1), QTime()), QDateTime(QDate(2014, 3, 31), QTime()), linhas, true);
    EXPECT_EQ(b.ultimo(fsF(0xE9)), fsF(0xE9) + "0" + "010314" + "310314");
    EXPECT_TRUE(linhas.join('\n').contains(QStringLiteral("TOTAL")));
    EXPECT_FALSE(linhas.join('\n').contains(QStringLiteral("W1")));
    // A range by COO is sent as two six-digit numbers, then "12" and the 31 document flags, all
    // '1' because no selection was given.
    b.ecf.LeituraMFDSerial(100, 110, linhas);
    EXPECT_EQ(b.ultimo(FS_R + char(0xC9)), FS_R + char(0xC9) + "024" + "000100" + "000110" + "12" + QByteArray(31, '1'));
    EXPECT_TRUE(linhas.join('\n').contains(QStringLiteral("COO 000100")));

    // Management report in blocks of at most 619 bytes, cut at a line feed.
    b.ecf.AbreRelatorioGerencial(0);
    // The caller asked for report 0 and the printer gets "01", the first one.
    EXPECT_EQ(b.ultimo(fsF(0xE6)), fsF(0xE6) + "01");
    QByteArray texto;
    for (int i = 0; i < 18; ++i)
        texto += QByteArray(39, char('a' + i)) + '\n';
    b.imp.limpa();
    b.ecf.LinhaRelatorioGerencial(texto, 0);
    const QList<QByteArray> blocos = b.imp.comandosCom(fsF(0xE7));
    ASSERT_EQ(blocos.size(), 2);
    // Three bytes of command, 600 of text and the closing FF.
    EXPECT_EQ(blocos[0].size(), 3 + 600 + 1);
    EXPECT_EQ(blocos[0].mid(3, 600), texto.left(600));
    EXPECT_EQ(blocos[1].mid(3), texto.mid(600) + "\xFF");
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.imp.comandosCom(fsF(0xE8)).size(), 1);
    // Nothing open: only the register is read.
    b.imp.limpa();
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.imp.comandos(), QList<QByteArray>{FS_R + char(0xC8) + "056"});

    // Linked voucher of a coupon paid with form C.
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 1, 30);
    b.ecf.SubtotalizaCupom();
    b.ecf.EfetuaPagamento(QStringLiteral("02"), 30);
    b.ecf.FechaCupom();
    // The coupon number is padded to six digits and 30.00 becomes twelve digits of cents.
    b.ecf.AbreCupomVinculado(QStringLiteral("123"), QStringLiteral("C"), 30);
    EXPECT_TRUE(b.ultimo(fsF(0xD4)).startsWith(fsF(0xD4) + "03" + "01" + "000123" + "000000003000"));
    b.ecf.LinhaCupomVinculado("via do cliente");
    // LinhaCupomVinculado shares its code with the report lines, yet D5 must be sent here and not
    // E7, because a voucher is what is open.
    EXPECT_EQ(b.ultimo(fsF(0xD5)), fsF(0xD5) + "via do cliente\xFF");
    b.ecf.FechaRelatorio();
    // A voucher is closed with D6, where a management report took E8.
    EXPECT_EQ(b.imp.comandosCom(fsF(0xD6)).size(), 1);
    b.semErrosDeQuadro();
}

TEST(DarumaMFD, ReducaoZComCupomAbertoNaoCancelaOCupom)
{
    Bancada b(G::MFD);
    b.ecf.ReducaoZ(QDateTime(QDate(2026, 3, 16), QTime(23, 50, 1)));
    EXPECT_EQ(b.ultimo(fsF(0xEA)), fsF(0xEA) + "160326235001");
    // Read after the successful reduction, so that the comparison at the end shows the refused one
    // did not count.
    const int crz = b.imp.crz();
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 1, 3);
    try {
        b.ecf.ReducaoZ();
        FAIL() << "reduziu com cupom aberto";
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("078 -> CF aberto"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(b.imp.comandosCom(fsF(0xD3)).isEmpty());
    // State 1 is the open coupon: together with the missing cancel command it shows that the sale
    // survived the refused reduction.
    EXPECT_EQ(b.imp.estado(), 1);
    EXPECT_EQ(b.imp.crz(), crz);
}

// The arguments of falha are the command prefix, how many times to fail, then error, extended
// error and warning. The number of recorded commands shows how often the driver sent the command
// again.
TEST(DarumaMFD, AvisosECodigosRetentadosDentroDoLimite)
{
    Bancada b(G::MFD);
    // Ten tries have nine pauses between them, which at the default of 100 ms would add almost a
    // second for each case.
    b.driver()->PausaRetentativaMs = 5;
    // Warning 40 with an error: sent again, success on the fourth try.
    b.imp.falha(fsF(0xEB), 3, 10, 0, 40);
    b.ecf.LeituraX();
    EXPECT_EQ(b.imp.comandosCom(fsF(0xEB)).size(), 4);
    // Ten tries in all; after the tenth busy answer the command stands as sent (the failures
    // are in the log only), and no eleventh goes out.
    b.imp.limpa();
    b.imp.falha(fsF(0xEB), 10, 99);
    EXPECT_NO_THROW(b.ecf.LeituraX());
    EXPECT_EQ(b.imp.comandosCom(fsF(0xEB)).size(), 10);
    b.imp.limpa();
    // Code 35 follows the same rule as 99: ten tries and no exception.
    b.imp.falha(fsF(0xEB), 10, 35);
    EXPECT_NO_THROW(b.ecf.LeituraX());
    EXPECT_EQ(b.imp.comandosCom(fsF(0xEB)).size(), 10);
    // Any other error is not sent again.
    b.imp.limpa();
    b.imp.falha(fsF(0xEB), 1, 22);
    EXPECT_THROW(b.ecf.LeituraX(), EVURiECFSemResposta);
    EXPECT_EQ(b.imp.comandosCom(fsF(0xEB)).size(), 1);
    // Low paper: error 21 and an odd warning only warn.
    b.imp.falha(fsF(0xEB), 1, 21);
    EXPECT_NO_THROW(b.ecf.LeituraX());
    EXPECT_EQ(b.poucoPapel, 1);
    b.driver()->MsgPoucoPapel = 0;
    b.imp.falha(fsF(0xEB), 1, 0, 0, 1);
    EXPECT_NO_THROW(b.ecf.LeituraX());
    EXPECT_EQ(b.poucoPapel, 2);
    // Paper out.
    b.imp.falha(fsF(0xEB), 1, 50);
    EXPECT_THROW(b.ecf.LeituraX(), EVURiECFSemPapel);
    // Paper out can also arrive as extended error 72 beside a plain error 1, and must raise the
    // same exception type as error 50.
    b.imp.falha(fsF(0xEB), 1, 1, 72);
    EXPECT_THROW(b.ecf.LeituraX(), EVURiECFSemPapel);
}

// The simulated printer has fixed totals, so the expected numbers can be read straight from its
// tables. The second half reads the data block of the last reduction and checks the object that it
// fills.
TEST(DarumaMFD, TotaisPorTabelaEDadosDaUltimaReducaoZ)
{
    Bancada b(G::MFD);
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ((*a)[0]->Indice, QStringLiteral("01"));
    EXPECT_DOUBLE_EQ((*a)[0]->Aliquota, 18);
    EXPECT_EQ((*a)[2]->Tipo(), QLatin1Char('S'));
    b.ecf.LerTotaisAliquota();
    EXPECT_DOUBLE_EQ((*b.ecf.Aliquotas())[0]->Total, 250);
    b.imp.limpa();
    b.ecf.LerTotaisFormaPagamento();
    // Queries are in order: q[0] and q[1] read the forms (009), q[2] to q[4] the voucher totals
    // (010), q[5] to q[7] the voucher counters (011), each with a two-digit index from "01".
    const QList<QByteArray> q = b.imp.comandosCom(FS_R + char(0xC9));
    // Two forms, then the totals and the counters of three vouchers.
    ASSERT_EQ(q.size(), 8);
    EXPECT_EQ(q[1], FS_R + char(0xC9) + "009" + "02");
    EXPECT_EQ(q[2], FS_R + char(0xC9) + "010" + "01");
    EXPECT_EQ(q[4], FS_R + char(0xC9) + "010" + "03");
    EXPECT_EQ(q[7], FS_R + char(0xC9) + "011" + "03");
    EXPECT_DOUBLE_EQ((*b.ecf.FormasPagamento())[1]->Total, 20);
    EXPECT_DOUBLE_EQ(b.ecf.TotalNaoFiscal(), 5 + 10 + 15);
    EXPECT_DOUBLE_EQ(b.ecf.TotalIsencao(), 2);
    EXPECT_DOUBLE_EQ(b.ecf.TotalSubstituicaoTributaria(), 3);
    EXPECT_DOUBLE_EQ(b.ecf.GrandeTotal(), 10000);
    EXPECT_DOUBLE_EQ(b.ecf.VendaBruta(), 8500);

    const QString z = b.ecf.DadosUltimaReducaoZ();
    EXPECT_TRUE(z.contains(QStringLiteral("DataMovimento = 16/03/26"))) << z.toStdString();
    // The reference points to the object the driver keeps, filled by the DadosUltimaReducaoZ call
    // above. Read before that call, it would not hold these values.
    TVURiECFDadosRZ &rz = b.driver()->DadosReducaoZClass();
    EXPECT_DOUBLE_EQ(rz.ValorGrandeTotal, 12500);
    // The gross sale is the closing grand total less the opening one: 12500 less 10000.
    EXPECT_DOUBLE_EQ(rz.ValorVendaBruta, 2500);
    EXPECT_EQ(rz.CRZ, 10);
    EXPECT_EQ(rz.GNF, 33);
    EXPECT_EQ(rz.CDC, 2);
    EXPECT_DOUBLE_EQ(rz.DescontoICMS, 10);
    EXPECT_DOUBLE_EQ(rz.SubstituicaoTributariaICMS, 30);
    ASSERT_EQ(rz.TodasAliquotas().Count(), 3);
    EXPECT_DOUBLE_EQ(rz.TodasAliquotas()[0]->Total, 1500);
    ASSERT_EQ(rz.TotalizadoresNaoFiscais().Count(), 3);
    EXPECT_DOUBLE_EQ(rz.TotalizadoresNaoFiscais()[1]->Total, 70);
    EXPECT_EQ(rz.TotalizadoresNaoFiscais()[0]->Contador, 3);
    ASSERT_EQ(rz.RelatorioGerencial().Count(), 1);
    EXPECT_EQ(rz.RelatorioGerencial()[0]->Contador, 7);

    // A grand total below the day's opening one is refused, not reported as a negative sale.
    QByteArray r140 = QByteArray("160326") + QByteArray(18, '0').replace(17, 1, "1") + QByteArray(18, '9');
    // The block starts with the date and two 18-digit totals: here the grand total is 0.01 and the
    // opening one is all nines, so the difference would be negative. The rest is filled with zeros
    // to the full 1164 characters, which keeps the length from being the reason for the refusal.
    b.imp.setRegistro(140, r140.leftJustified(1164, '0'));
    EXPECT_THROW(b.ecf.DadosUltimaReducaoZ(), EVURiECFErro);
}

namespace {
// The FS-315/345/2000 take a second to be told apart (they do not answer the FS query).
void cupomAntigo(Bancada &b, const QByteArray &abre, const QByteArray &item, const QByteArray &sub,
                 const QByteArray &paga, const QByteArray &fecha, const QString &forma)
{
    // The older models share this sequence but use different command bytes, so the caller passes
    // the prefix of each step and the payment form in the notation of its model.
    b.ecf.AbreCupom();
    EXPECT_EQ(b.ultimo(abre), abre);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("TA"), 1, 10);
    b.ecf.VendeItem(QStringLiteral("2"), QStringLiteral("B"), QStringLiteral("TB"), 1, 10);
    EXPECT_EQ(b.imp.comandosCom(item).size(), 2);
    b.ecf.CancelaItemVendido(2);
    // Item 2 was cancelled one line above, so the printer refuses it and the refusal must surface
    // as an exception.
    EXPECT_THROW(b.ecf.CancelaItemVendido(2), EVURiECFSemResposta);
    b.ecf.SubtotalizaCupom(0.5);
    EXPECT_EQ(b.ultimo(sub), sub + "3" + "000000000050");
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    // After the cancellation one item of 10.00 is left, and the surcharge of 0.50 makes 10.50,
    // paid exactly as 5.00 and 5.50.
    b.ecf.EfetuaPagamento(forma, 5);
    b.ecf.EfetuaPagamento(forma, 5.5);
    EXPECT_EQ(b.imp.comandosCom(paga).size(), 2);
    EXPECT_EQ(b.ultimo(paga), paga + forma.toLatin1() + "000000000550" + "\xFF");
    b.ecf.FechaCupom("obrigado");
    EXPECT_TRUE(b.ultimo(fecha).startsWith(fecha + "obrigado"));
    EXPECT_TRUE(b.ultimo(fecha).endsWith('\xFF'));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
}
} // namespace

// The ESC side of the driver: letters instead of numbers for rates, forms and vouchers, item
// adjustments as percentages, and operations that these printers lack and the driver must refuse
// or answer with an empty result.
TEST(DarumaFS345, CupomCodificacoesLeiturasERelatorios)
{
    Bancada b(G::FS345, false);
    b.ecf.Ativar();
    EXPECT_FALSE(b.ecf.MFD());
    EXPECT_EQ(b.ecf.SubModeloECF(), QStringLiteral("FS-345"));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    // Rates from ESC E7: a lower-case letter is a service rate.
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ((*a)[2]->Indice, QStringLiteral("TC"));
    EXPECT_EQ((*a)[2]->Tipo(), QLatin1Char('S'));
    b.imp.limpa();

    cupomAntigo(b, esc(0xC8), esc(0xE1), esc(0xF1), esc(0xF2), esc(0xF3), QStringLiteral("A"));
    // The item number is sent with three digits.
    EXPECT_EQ(b.ultimo(esc(0xCD)), esc(0xCD) + "002");

    // Quantities: 1.5 as six characters with a comma, 1.567 as eight digits with the long item.
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("TA"), 1.5, 2);
    EXPECT_TRUE(b.ultimo(esc(0xE1)).contains("0001,5UN")) << b.ultimo(esc(0xE1)).toStdString();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("TA"), 1.567, 2);
    EXPECT_TRUE(b.ultimo(esc(0xDF)).contains("00001567UN")) << b.ultimo(esc(0xDF)).toStdString();
    // A discount of 1.00 on 2 x 5.00 goes as 10.00 %.
    b.ecf.VendeItem(QStringLiteral("7"), QStringLiteral("A"), QStringLiteral("TA"), 2, 5, 1, QStringLiteral("UN"),
                    QStringLiteral("$"), QStringLiteral("D"));
    // The check starts after two bytes of command and the tax code "TA". 1.00 off 2 x 5.00 is 10
    // %, sent as "0" and 1000, which is 10.00 with two decimals.
    EXPECT_EQ(b.ultimo(esc(0xE1)).mid(4, 16 + 5), QByteArray("7            000") + "01000");
    // What a two-decimal percentage cannot carry is refused before anything is sent.
    b.imp.limpa();
    // The percentage has four digits, two of them decimals, so it ends at 99.99. 0.37 off 5000.00
    // is 0.0074 %, and the nearest step, 0.01 %, would take off 0.50. 100 % and 150 % do not fit,
    // and 30.00 off 9.99 is more than the price.
    struct Ajuste
    {
        double preco, valor;
        const char *tipo;
    } ruins[] = {{5000, 0.37, "$"}, {9.99, 100, "%"}, {9.99, 150, "%"}, {9.99, 30, "$"}};
    for (const Ajuste &r : ruins) {
        SCOPED_TRACE(r.valor);
        EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("8"), QStringLiteral("A"), QStringLiteral("TA"), 1, r.preco, r.valor,
                                     QStringLiteral("UN"), QString::fromLatin1(r.tipo), QStringLiteral("D")),
                     EVURiECFCMDInvalido);
    }
    // Nothing may have been sent: an item sold with a rounded or cut discount could only be
    // corrected by cancelling it.
    EXPECT_TRUE(b.imp.comandos().isEmpty());
    // An item's adjustment after the item cannot be given to these printers.
    EXPECT_THROW(b.ecf.DescontoAcrescimoItemAnterior(1, QStringLiteral("D"), QStringLiteral("%"), 1), EVURiECFCMDInvalido);
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.imp.comandosCom(esc(0xCE)).size(), 1);

    b.ecf.LeituraX();
    EXPECT_EQ(b.imp.comandosCom(esc(0xCF)).size(), 1);
    b.ecf.ReducaoZ(QDateTime(QDate(2026, 3, 16), QTime(8, 0, 0)));
    EXPECT_EQ(b.ultimo(esc(0xD0)), esc(0xD0) + "160326080000");
    QStringList linhas;
    b.ecf.LeituraMemoriaFiscalSerial(QDateTime(QDate(2014, 3, 1), QTime()), QDateTime(QDate(2014, 3, 31), QTime()), linhas, true);
    EXPECT_EQ(b.ultimo(esc(0xD1)), esc(0xD1) + "S010314310314");
    EXPECT_TRUE(linhas.join('\n').contains(QStringLiteral("TOTAL")));
    EXPECT_FALSE(linhas.join('\n').contains(QChar(0x1B)));
    b.ecf.LeituraMemoriaFiscal(3, 4);
    EXPECT_EQ(b.ultimo(esc(0xD1)), esc(0xD1) + "x000003000004");

    b.ecf.AbreRelatorioGerencial(1);
    // One command for each line with its line feed kept, where the MFD printers take the text in
    // blocks.
    b.ecf.LinhaRelatorioGerencial("um\ndois", 0);
    EXPECT_EQ(b.imp.comandosCom(esc(0xD5)), (QList<QByteArray>{esc(0xD5) + "um\n", esc(0xD5) + "dois\n"}));
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.imp.comandosCom(esc(0xD4)).size(), 1);

    // Withdrawal: a voucher item paid with the form named, on these printers.
    b.ecf.Sangria(12.34, "", QStringLiteral("SANGRIA"), QStringLiteral("DINHEIRO"));
    // The amount is registered as an item of voucher A; the payment with form A, checked next,
    // settles the same 12.34.
    EXPECT_EQ(b.ultimo(esc(0xD9)), esc(0xD9) + "A" + QByteArray(13, '0') + "000000001234" + "\xFF");
    EXPECT_EQ(b.ultimo(esc(0xF2)), esc(0xF2) + "A" + "000000001234" + "\xFF");

    // Linked voucher: form B (CARTAO) with the linked voucher of the same description.
    b.ecf.AbreCupomVinculado(QStringLiteral("77"), QStringLiteral("B"), 5);
    EXPECT_EQ(b.ultimo(esc(0xDB)), esc(0xDB) + "A" + "B" + "000077" + "000000000500");
    // No linked voucher goes with form C, so the driver refuses it.
    EXPECT_THROW(b.ecf.AbreCupomVinculado(QStringLiteral("77"), QStringLiteral("C"), 5), EVURiECFErro);
    b.ecf.FechaRelatorio();
    EXPECT_TRUE(b.ecf.DadosUltimaReducaoZ().isEmpty());
    EXPECT_DOUBLE_EQ(b.ecf.TotalNaoFiscal(), 7 + 3 + 9);

    // Getters of the older printers: registers do not exist, the user slot is asked once,
    // the serial number has 8 characters from version 345 on.
    b.imp.limpa();
    EXPECT_TRUE(b.ecf.RetornaInfoECF(QStringLiteral("24")).isEmpty());
    EXPECT_TRUE(b.imp.comandos().isEmpty());
    EXPECT_EQ(b.ecf.UsuarioAtual(), QStringLiteral("03"));
    // The count after the first answer is the reference: if it does not grow at the second call,
    // the value came from the cache.
    const int perguntas = int(b.imp.comandos().size());
    EXPECT_EQ(perguntas, 4);
    EXPECT_EQ(b.ecf.UsuarioAtual(), QStringLiteral("03"));
    EXPECT_EQ(b.imp.comandos().size(), perguntas);
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("12345678"));
    // Position 8 '2' (no coupon open) gives the number of the last coupon.
    EXPECT_EQ(b.ecf.NumCupom(), QString::number(b.imp.coo() - 1).rightJustified(6, QLatin1Char('0')));
    // Forms named after their slot ("PAGAMENTO TIPO C") are not listed.
    EXPECT_EQ(b.ecf.FormasPagamento()->Count(), 2);
    b.imp.limpa();
    // Two calls and one E5 query show that the answer is kept. The change through E4 then discards
    // it, so the next call asks again and the count becomes 2.
    b.ecf.Arredonda();
    b.ecf.Arredonda();
    EXPECT_EQ(b.imp.comandosCom(esc(0xE5)).size(), 1);
    b.ecf.MudaArredondamento(true);
    // Only the fifth of the forty positions carries a value; the others go as X.
    EXPECT_EQ(b.ultimo(esc(0xE4)), esc(0xE4) + "XXXX1" + QByteArray(35, 'X'));
    b.ecf.Arredonda();
    EXPECT_EQ(b.imp.comandosCom(esc(0xE5)).size(), 2);

    // Busy codes on the ESC side are sent again; low paper only warns.
    b.driver()->PausaRetentativaMs = 5;
    b.imp.limpa();
    // Two busy answers and then success make three sends.
    b.imp.falha(esc(0xCF), 2, 35);
    b.ecf.LeituraX();
    EXPECT_EQ(b.imp.comandosCom(esc(0xCF)).size(), 3);
    b.imp.falha(esc(0xCF), 1, 21);
    EXPECT_NO_THROW(b.ecf.LeituraX());
    EXPECT_EQ(b.poucoPapel, 1);

    // A form that allows linked vouchers goes to the first free letter and gets its linked voucher.
    QString vale = QStringLiteral("VALE");
    b.ecf.ProgramaFormaPagamento(vale, true);
    // A and B are taken. C still has its factory name, which counts as free, so the new form goes
    // there.
    EXPECT_EQ(b.ultimo(esc(0xDA)), esc(0xDA) + "PGVC" + "VALE             ");
    // The linked voucher is programmed with the same description, because that is how
    // AbreCupomVinculado pairs a form with its voucher.
    EXPECT_EQ(b.ultimo(esc(0xE2)), esc(0xE2) + "V" + QByteArray("VALE").leftJustified(21, ' '));
    QByteArray cnf = "TROCO";
    EXPECT_THROW(b.driver()->ProgramaComprovanteNaoFiscal(cnf, QStringLiteral("X"), {}), EVURiECFErro);
    cnf = "sangria";
    EXPECT_THROW(b.driver()->ProgramaComprovanteNaoFiscal(cnf, QStringLiteral("+"), {}), EVURiECFErro);
    EXPECT_THROW(b.ecf.CarregaRelatoriosGerenciais(), EVURiECFErro);
    b.semErrosDeQuadro();
}

// The FS-2000 also takes ESC commands, but with other command bytes, payment forms numbered "01"
// instead of lettered, and an answer layout of its own. The shared coupon sequence runs first,
// then the fields and documents that differ.
TEST(DarumaFS2000, CupomLeiturasERelatorios)
{
    Bancada b(G::FS2000, false);
    b.ecf.Ativar();
    EXPECT_FALSE(b.ecf.MFD());
    EXPECT_EQ(b.ecf.SubModeloECF(), QStringLiteral("FS-2000"));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    b.imp.limpa();

    cupomAntigo(b, esc(0xC8), esc(0xCA), esc(0xCE), esc(0xCF), esc(0xD1), QStringLiteral("01"));
    EXPECT_EQ(b.ultimo(esc(0xCC)), esc(0xCC) + "002");
    // Item discount as a percentage: '0' + "00000" + 4 digits.
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("5"), QStringLiteral("A"), QStringLiteral("TA"), 1, 10, 12.5);
    // 12.5 % is sent as 1250 after the leading zeros. Price and quantity both have three decimals
    // here: 10.00 becomes 10000 and 1 becomes 1000.
    EXPECT_TRUE(b.ultimo(esc(0xCA)).contains(QByteArray("5                 ") + "0000001250" + "0000010000" + "00001000"));
    EXPECT_THROW(b.ecf.DescontoAcrescimoItemAnterior(1, QStringLiteral("D"), QStringLiteral("$"), 1), EVURiECFCMDInvalido);
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.imp.comandosCom(esc(0xD3)).size(), 1);

    b.ecf.LeituraX();
    EXPECT_EQ(b.imp.comandosCom(esc(0xFA)).size(), 1);
    b.ecf.ReducaoZ(QDateTime(QDate(2026, 3, 16), QTime(8, 0, 0)));
    EXPECT_EQ(b.ultimo(esc(0xFC)), esc(0xFC) + "160326080000");
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 2), QTime()), true);
    EXPECT_EQ(b.ultimo(esc(0xFB)), esc(0xFB) + "X010326020326");
    // The list starts with an old line on purpose: this printer gives no serial X reading, and a
    // caller must not take the earlier content for one.
    QStringList linhas{QStringLiteral("velha")};
    b.ecf.LeituraXSerial(linhas);
    EXPECT_TRUE(linhas.isEmpty());

    b.ecf.AbreRelatorioGerencial(1);
    b.ecf.LinhaRelatorioGerencial("linha", 0);
    EXPECT_EQ(b.ultimo(esc(0xD7)), esc(0xD7) + "linha\n");
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.imp.comandosCom(esc(0xD8)).size(), 1);
    b.ecf.AbreCupomVinculado(QStringLiteral("5"), QStringLiteral("01"), 2);
    // Form, coupon and amount only. Unlike the FS-345 command, this one has no voucher letter in
    // front.
    EXPECT_EQ(b.ultimo(esc(0xD5)), esc(0xD5) + "01" + "000005" + "000000000200");
    b.ecf.FechaRelatorio();
    b.ecf.Suprimento(10, "", QStringLiteral("SUPRIMENTO"), QStringLiteral("DINHEIRO"));
    EXPECT_TRUE(b.ultimo(esc(0xD9)).startsWith(esc(0xD9) + "B"));
    b.semErrosDeQuadro();
}

// The FS-315 has an item command of its own with fixed widths, so the test cuts it by position.
TEST(DarumaFS315, QuantidadeEmCincoDigitos)
{
    Bancada b(G::FS315);
    EXPECT_EQ(b.ecf.SubModeloECF(), QStringLiteral("FS-315"));
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("123456"));
    EXPECT_TRUE(b.ecf.UsuarioAtual().isEmpty());
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ARROZ"), QStringLiteral("TA"), 2, 3.5);
    const QByteArray c = b.ultimo(esc(0xD7));
    // code 13 + "000", adjustment 5, price 9, quantity 5, unit 2, description 30.
    EXPECT_EQ(c.mid(4, 16), QByteArray("1            000"));
    // The field starts at 25: four bytes of command and tax code, 16 of product code and 5 of
    // adjustment come before it. 3.50 is 350 cents in nine digits.
    EXPECT_EQ(c.mid(25, 9), QByteArray("000000350"));
    // A whole quantity is sent without decimals: 2 is "00002".
    EXPECT_EQ(c.mid(34, 5), QByteArray("00002"));
    EXPECT_EQ(c.mid(39, 2), QByteArray("UN"));
    EXPECT_EQ(c.mid(41), QByteArray("ARROZ").leftJustified(30, ' '));
}

// --- the maker's library ------------------------------------------------------------------------

namespace {

// The maker's library in process: records its calls and writes the files it is asked for into
// the folder its settings name, under the maker's names.
struct Biblioteca
{
    // The library's entry points are plain C functions without an object, so what they record and
    // how they behave has to be static. Only one Biblioteca should exist at a time, since its
    // constructor clears this shared state.
    static inline QStringList chamadas;
    static inline QMap<QString, QString> valores;
    // The code that the working functions return: 1 is success, and a negative value such as -52
    // makes the driver raise an error with the matching text. The setup functions return 1
    // regardless.
    static inline int resultado = 1;
    // When false, a function still reports success but writes no file, which is the case that the
    // driver's own check of the output has to catch.
    static inline bool gera = true;
    static inline bool semBitmap = false;

    // Folder and name are joined without a separator, so a file lands in the right place only if
    // the driver wrote the folder setting with a slash at its end.
    static void escreve(const QString &nome)
    {
        if (!gera)
            return;
        QFile f(valores.value(QStringLiteral("START\\LocalArquivos")) + nome);
        if (f.open(QIODevice::WriteOnly))
            f.write("conteudo gerado");
    }
    static QString s(const char *c) { return QString::fromLocal8Bit(c); }
    static int modo(const char *m)
    {
        chamadas << QStringLiteral("modo ") + s(m);
        return 1;
    }
    // Settings go to the map and not to the list of calls, so a test can check the order of the
    // calls without the settings in between.
    static int reg(const char *k, const char *v)
    {
        valores[s(k)] = s(v);
        return 1;
    }
    static int espelho(const char *t, const char *i, const char *f)
    {
        chamadas << QStringLiteral("espelho %1 %2 %3").arg(s(t), s(i), s(f));
        escreve(QStringLiteral("Espelho_MFD.txt"));
        return resultado;
    }
    // The driver has to know the library's names, so they are reproduced here: SINTEGRA and SPED
    // have fixed names, the others are built from purpose and range type. DATAM is written as
    // DATA: NFPTDM with DATAM gives ATO_NFPTDM_DATA.TXT.
    static int relatorio(const char *fin, const char *t, const char *i, const char *f)
    {
        chamadas << QStringLiteral("relatorio %1 %2 %3 %4").arg(s(fin), s(t), s(i), s(f));
        const QString tipo = s(t);
        escreve(s(fin) == QLatin1String("SINTEGRA") ? QStringLiteral("SINTEGRA.TXT")
                : s(fin) == QLatin1String("SPED")   ? QStringLiteral("SPED_DRM.TXT")
                                                    : QStringLiteral("ATO_%1_%2.TXT").arg(s(fin), tipo == QLatin1String("DATAM") ? QStringLiteral("DATA") : tipo));
        return resultado;
    }
    static int offline(const char *fin, const char *t, const char *i, const char *f, const char *mf, const char *mfd,
                       const char *inf)
    {
        chamadas << QStringLiteral("offline %1 %2 %3 %4 %5 %6 %7").arg(s(fin), s(t), s(i), s(f), s(mf), s(mfd), s(inf));
        escreve(QStringLiteral("ATO_%1_%2.TXT").arg(s(fin), s(t)));
        return resultado;
    }
    // The downloads only record the call; no file is written, so the tests check the arguments and
    // not a result.
    static int downMF(const char *n)
    {
        chamadas << QStringLiteral("downMF ") + s(n);
        return resultado;
    }
    static int downMFD(const char *t, const char *i, const char *f, const char *n)
    {
        chamadas << QStringLiteral("downMFD %1 %2 %3 %4").arg(s(t), s(i), s(f), s(n));
        return resultado;
    }
    static int bitmap(const char *p, const char *i, const char *a)
    {
        chamadas << QStringLiteral("bitmap %1 %2 %3").arg(s(p), s(i), s(a));
        return resultado;
    }
    static int produto(const char *) { return 1; }

    Biblioteca()
    {
        chamadas.clear();
        valores.clear();
        resultado = 1;
        gera = true;
        semBitmap = false;
        // The factory runs for each library the driver loads and reads semBitmap at that moment,
        // so a test can remove the function after this constructor has run.
        DriverKit::setFabricaBiblioteca([](const QString &caminho) {
            auto l = std::make_unique<DriverKit::BibliotecaEmProcesso>(caminho);
            if (!semBitmap)
                l->Define("eCarregarBitmapPromocional_ECF_Daruma", &bitmap);
            l->Define("eDefinirModoRegistro_Daruma", &modo);
            l->Define("eDefinirProduto", &produto);
            l->Define("regAlterarValor_Daruma", &reg);
            l->Define("rGerarEspelhoMFD_ECF_Daruma", &espelho);
            l->Define("rGerarRelatorio_ECF_Daruma", &relatorio);
            l->Define("rGerarRelatorioOffline_ECF_Daruma", &offline);
            l->Define("rEfetuarDownloadMF_ECF_Daruma", &downMF);
            l->Define("rEfetuarDownloadMFD_ECF_Daruma", &downMFD);
            return l;
        });
    }
    ~Biblioteca() { DriverKit::setFabricaBiblioteca({}); }
};

// A file that cannot be opened gives an empty array, so a missing file fails the content
// comparison.
QByteArray ler(const QString &arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The library writes under its own file names, so the driver must find the file, copy it to the
// name asked for and remove the original. The test takes this through its normal path, then
// through a missing file, a stale file, an impossible copy, refused arguments and an error code.
TEST(DarumaBiblioteca, ArquivosDoAtoCotepeCopiadosEConferidos)
{
    Bancada b(G::MFD);
    Biblioteca lib;
    QTemporaryDir saida;
    const QString pasta = saida.path() + QLatin1Char('/');
    const QByteArray alvo = QFile::encodeName(pasta + QStringLiteral("out.txt"));

    // Counters are sent with six digits, 10 as 000010, and the file is expected as
    // ATO_MFD_CRZ.TXT.
    b.ecf.ArquivoMFD_DLL(10, 12, alvo, docTodosSet(), TVURiECFFinalizaArqMFD::finMFD, TVURiECFTipoContador::tpcCRZ);
    EXPECT_EQ(Biblioteca::valores.value(QStringLiteral("START\\LocalArquivos")), pasta);
    EXPECT_EQ(Biblioteca::valores.value(QStringLiteral("ECF\\PortaSerial")), QStringLiteral("COM7"));
    EXPECT_EQ(Biblioteca::valores.value(QStringLiteral("START\\Produto")), QStringLiteral("ECF"));
    EXPECT_EQ(Biblioteca::chamadas.value(0), QStringLiteral("modo 2"));
    EXPECT_TRUE(Biblioteca::chamadas.contains(QStringLiteral("relatorio MFD CRZ 000010 000012")));
    EXPECT_EQ(ler(QString::fromLocal8Bit(alvo)), QByteArray("conteudo gerado"));
    EXPECT_FALSE(QFileInfo::exists(pasta + QStringLiteral("ATO_MFD_CRZ.TXT")));
    // The port came back.
    EXPECT_TRUE(b.ecf.Ativo());
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);

    // Asked for under the generated name, the file stays where it is.
    const QByteArray mesmo = QFile::encodeName(pasta + QStringLiteral("ATO_MFD_CRZ.TXT"));
    b.ecf.ArquivoMFD_DLL(10, 12, mesmo, docTodosSet(), TVURiECFFinalizaArqMFD::finMFD, TVURiECFTipoContador::tpcCRZ);
    // Copying a file onto itself and then deleting the source would lose it, so equal names need
    // this separate case.
    EXPECT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(mesmo)));

    // The CAT 52 file of a day: checked and copied like the others.
    const QByteArray cat52 = QFile::encodeName(pasta + QStringLiteral("cat52.txt"));
    const QDateTime dia(QDate(2026, 3, 16), QTime());
    // The folder is given without a slash at its end, so the driver has to add it for the
    // library's setting to work.
    b.ecf.PafMF_GerarCAT52(dia, dia, saida.path());
    EXPECT_TRUE(Biblioteca::chamadas.contains(QStringLiteral("relatorio NFPTDM DATAM 16032026 16032026")));
    EXPECT_EQ(ler(pasta + QStringLiteral("ATO_NFPTDM_DATA.TXT")), QByteArray("conteudo gerado"));
    b.ecf.ArquivoMFD_DLL(dia, dia, cat52, docTodosSet(), TVURiECFFinalizaArqMFD::finNFPTDM);
    EXPECT_EQ(ler(QString::fromLocal8Bit(cat52)), QByteArray("conteudo gerado"));
    Biblioteca::gera = false;
    try {
        b.ecf.ArquivoMFD_DLL(dia, dia, cat52, docTodosSet(), TVURiECFFinalizaArqMFD::finNFP);
        FAIL() << "sem arquivo e sem erro";
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\"ATO_NFP_DATA.TXT\" não gerado"))) << e.Message().toStdString();
    }
    // A file an earlier run left is not taken for this run's output.
    QFile velho(pasta + QStringLiteral("ATO_TDM_DATA.TXT"));
    // gera is still false, so this old file is the only one with the expected name. Accepting it
    // would overwrite alvo with "de ontem"; the last check shows that alvo kept its earlier
    // content.
    ASSERT_TRUE(velho.open(QIODevice::WriteOnly));
    velho.write("de ontem");
    velho.close();
    EXPECT_THROW(b.ecf.ArquivoMFD_DLL(dia, dia, alvo, docTodosSet(), TVURiECFFinalizaArqMFD::finTDM), EVURiECFErro);
    EXPECT_EQ(ler(QString::fromLocal8Bit(alvo)), QByteArray("conteudo gerado"));

    // A copy that cannot be made is reported, and the generated file is kept.
    Biblioteca::gera = true;
    // A folder that already has the target's name makes the copy fail, whatever rights the user
    // running the test has.
    ASSERT_TRUE(QDir(saida.path()).mkdir(QStringLiteral("pasta.txt")));
    try {
        b.ecf.ArquivoMFD_DLL(dia, dia, QFile::encodeName(pasta + QStringLiteral("pasta.txt")), docTodosSet(),
                             TVURiECFFinalizaArqMFD::finSintegra);
        FAIL() << "cópia falhou em silêncio";
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("SINTEGRA.TXT"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(pasta + QStringLiteral("SINTEGRA.TXT")));

    // Refusals before the library is touched.
    Biblioteca::chamadas.clear();
    EXPECT_THROW(b.ecf.ArquivoMFD_DLL(1, 2, alvo, docTodosSet(), TVURiECFFinalizaArqMFD::finSintegra,
                                      TVURiECFTipoContador::tpcCOO),
                 EVURiECFErro);
    EXPECT_THROW(b.ecf.ArquivoMFD_DLL(dia, dia, alvo, docTodosSet(), TVURiECFFinalizaArqMFD::finRZ), EVURiECFErro);
    EXPECT_TRUE(Biblioteca::chamadas.isEmpty());

    // A function error names the function and its text.
    Biblioteca::resultado = -52;
    try {
        b.ecf.EspelhoMFD_DLL(1, 2, alvo);
        FAIL();
    } catch (const EVURiECFErro &e) {
        // The full text is compared: function name, code and description have to appear together,
        // since a caller sees nothing else of the failure.
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao executar rGerarEspelhoMFD_ECF_Daruma.\r\nCod.: -52 Erro ao abrir arquivo."));
    }
    // The error came while the library had the port, and the driver must still be active
    // afterwards.
    EXPECT_TRUE(b.ecf.Ativo());
}

// Covers library calls on a driver that was never activated, the downloads, and the promotional
// bitmap with the checks that come before the library is called.
TEST(DarumaBiblioteca, ForaDeLinhaDownloadsEBitmap)
{
    Biblioteca lib;
    QTemporaryDir saida;
    const QString pasta = saida.path() + QLatin1Char('/');
    {
        // Not active: the files come from the binaries downloaded before.
        RecordingFacade f;
        // The driver is built directly on a recording facade, without a port and without
        // activation.
        TVURiECFDaruma d(&f);
        d.ArquivoMFD_DLLContador(1, 3, QFile::encodeName(pasta + QStringLiteral("x.txt")), docTodosSet(),
                                 TVURiECFFinalizaArqMFD::finMF, TVURiECFTipoContador::tpcCOO);
        // The three source files are expected in the folder of the output file, so the same folder
        // fills %1 three times.
        EXPECT_EQ(Biblioteca::chamadas.last(), QStringLiteral("offline MF COO 000001 000003 %1Daruma.mf %1Daruma.mfd %1Daruma.inf").arg(pasta));
        d.ArquivoMFD_Binario_DLL(TVURiECFTipoDownloadMFD::tdmfdTotal, QFile::encodeName(pasta + QStringLiteral("mfd.bin")), "5", "6");
        // A total download ignores the limits "5" and "6" and asks for COO 000001 to 999999. The
        // library gets the bare file name because the folder goes through its settings.
        EXPECT_EQ(Biblioteca::chamadas.last(), QStringLiteral("downMFD COO 000001 999999 mfd.bin"));
        d.ArquivoMF_Binario_DLL(QFile::encodeName(pasta + QStringLiteral("mf.bin")));
        EXPECT_EQ(Biblioteca::chamadas.last(), QStringLiteral("downMF mf.bin"));
        EXPECT_EQ(Biblioteca::valores.value(QStringLiteral("START\\LocalArquivos")), saida.path() + QLatin1Char('/'));
    }
    Bancada b(G::MFD);
    // Empty files are enough: the driver checks that the file is there and its extension, and the
    // substitute does not read it.
    QFile bmp(pasta + QStringLiteral("logo.bmp")), jpg(pasta + QStringLiteral("logo.jpg"));
    ASSERT_TRUE(bmp.open(QIODevice::WriteOnly));
    ASSERT_TRUE(jpg.open(QIODevice::WriteOnly));
    bmp.close();
    jpg.close();
    const QByteArray logo = QFile::encodeName(bmp.fileName());
    b.ecf.ECF()->ProgramarBitmapPromocional(2, logo, TVURiAlinhamento::alCentro);
    EXPECT_EQ(Biblioteca::chamadas.last(), QStringLiteral("bitmap %1 02 000").arg(bmp.fileName()));
    Biblioteca::chamadas.clear();
    // The neighbours of the accepted range of 1 to 5, and a negative value.
    for (int i : {0, -1, 6}) {
        SCOPED_TRACE(i);
        EXPECT_THROW(b.ecf.ECF()->ProgramarBitmapPromocional(i, logo, TVURiAlinhamento::alCentro), EVURiECFErro);
    }
    EXPECT_THROW(b.ecf.ECF()->ProgramarBitmapPromocional(1, QFile::encodeName(jpg.fileName()), TVURiAlinhamento::alEsquerda),
                 EVURiECFErro);
    EXPECT_THROW(b.ecf.ECF()->ProgramarBitmapPromocional(1, " ", TVURiAlinhamento::alEsquerda), EVURiECFErro);
    EXPECT_TRUE(Biblioteca::chamadas.isEmpty());
    // A library without one of the functions is refused before any setting is written.
    Biblioteca::semBitmap = true;
    // Cleared so that the check below can show that the missing function was found before the
    // first setting was written.
    Biblioteca::valores.clear();
    try {
        b.ecf.ECF()->ProgramarBitmapPromocional(1, logo, TVURiAlinhamento::alEsquerda);
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("eCarregarBitmapPromocional_ECF_Daruma"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(Biblioteca::valores.isEmpty());
    EXPECT_TRUE(b.ecf.Ativo());
}

TEST(DarumaMFD, SoPortaSerial)
{
    Bancada b(G::MFD, false);
    // Replaces COM7 with a file path, which other drivers might accept as an output but this one
    // must refuse before opening anything.
    b.ecf.setPorta(QStringLiteral("/tmp/daruma.txt"));
    try {
        b.ecf.Ativar();
        FAIL() << "ativou fora da porta serial";
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("A impressora: Daruma requer\nPorta Serial:  (COM1, COM2, COM3, ...)"));
    }
    EXPECT_FALSE(b.ecf.Ativo());
}

// Short checks of operations that need no coupon: registers, tables, paper cutter, operator,
// summer time, drawer and cheque.
TEST(DarumaMFD, RegistrosTabelasEOperacoesMenores)
{
    Bancada b(G::MFD);
    // Register numbers outside 1..578 are refused before anything is sent; "24" and "024" read the same.
    for (const char *r : {"0", "579", "x"}) {
        SCOPED_TRACE(r);
        EXPECT_THROW(b.ecf.RetornaInfoECF(QString::fromLatin1(r)), EVURiECFErro);
    }
    EXPECT_TRUE(b.imp.comandos().isEmpty());
    // The length is given because the literal starts with a NUL; without it the array would be
    // empty. The NULs and blanks around 0011 must be gone from the result.
    b.imp.setRegistro(24, QByteArray("\0 0011 \0", 8));
    EXPECT_EQ(b.ecf.RetornaInfoECF(QStringLiteral("24")), QByteArray("0011"));
    EXPECT_EQ(b.imp.comandos().last(), FS_R + char(0xC8) + "024");
    // 01/01/2000 in this register stands for no movement date, so the getter returns an invalid
    // date and not that day.
    b.imp.setRegistro(70, "01012000");
    EXPECT_FALSE(b.ecf.DataMovimento().isValid());
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 16), QTime(14, 30, 5)));

    // A rate that exists is refused; a free slot is taken without sending the position.
    EXPECT_THROW(b.ecf.ProgramaAliquota(18, QLatin1Char('T')), EVURiECFErro);
    // 7 % goes as 0700 with type S. The requested position 40 does not appear in the command.
    b.ecf.ProgramaAliquota(7, QLatin1Char('S'), QStringLiteral("40"));
    EXPECT_EQ(b.ultimo(esc(0xDC)), esc(0xDC) + "S" + "0700");
    // In lower case on purpose: the search for an existing form ignores case, so this is still a
    // duplicate.
    QString forma = QStringLiteral("dinheiro");
    EXPECT_THROW(b.ecf.ProgramaFormaPagamento(forma), EVURiECFErro);
    forma = QStringLiteral("PIX");
    b.ecf.ProgramaFormaPagamento(forma);
    // Two forms exist, so the new one takes slot "03", with the name padded to 15 characters.
    EXPECT_EQ(b.ultimo(FS_C(0xCB)), FS_C(0xCB) + "03" + "PIX            ");

    // A MACH printer cuts with a byte for partial or full; register 113 "0" means no cutter.
    b.ecf.CortaPapel(true);
    EXPECT_EQ(b.imp.comandos().last(), B({0x1C, 'N', 0xCA, 0x00}));
    // Without a cutter the driver feeds the paper by printing three line feeds as report text,
    // which is why a report is opened for the second cut.
    b.imp.setRegistro(113, "0");
    b.ecf.AbreRelatorioGerencial(1);
    b.ecf.CortaPapel(false);
    EXPECT_EQ(b.imp.comandos().last(), fsF(0xE7) + "\n\n\n\xFF");
    b.ecf.FechaRelatorio();

    b.ecf.IdentificaOperador(QStringLiteral("Maria"));
    EXPECT_EQ(b.ultimo(FS_C(0xD1)), FS_C(0xD1) + "Maria               ");
    QString resposta;
    EXPECT_THROW(b.ecf.DecodificaTexto(QLatin1Char('V'), QStringLiteral("x"), resposta), EVURiECFErro);

    b.ecf.MudaHorarioVerao(true);
    EXPECT_EQ(b.ultimo(FS_C(0xC8)), FS_C(0xC8) + "1");
    b.ecf.AbreGaveta();
    EXPECT_EQ(b.ultimo(B({0x1B, 'p'})), B({0x1B, 'p'}) + "000");

    // A cheque without a note ends with the amount.
    b.imp.limpa();
    b.ecf.ImprimeCheque(QStringLiteral("1"), -123.45, QStringLiteral("Fulano"), QStringLiteral("Recife"),
                        QDateTime(QDate(2026, 3, 16), QTime()), QString());
    const QList<QByteArray> c = b.imp.comandos();
    // Stops the test here if commands are missing, since the lines below index the list.
    ASSERT_GE(c.size(), 6);
    EXPECT_EQ(c[0], esc(0xBE) + "20");
    EXPECT_EQ(c[1], B({0x1B, 'b'}) + "001");
    EXPECT_EQ(c[3], B({0x1B, 'd'}) + "16032026");
    // The amount was given as -123.45 and is sent as its absolute value in cents, 12 digits.
    EXPECT_EQ(b.ultimo(B({0x1B, 'v'})), B({0x1B, 'v'}) + "000000012345");
    EXPECT_TRUE(b.imp.comandosCom(B({0x1B, 't'})).isEmpty());
}
