/*
 * Tests an EscECF printer driver from the bytes outward: first command frames and answers on their
 * own, then the vendor-library channel with in-process functions, then the serial link and whole
 * coupons against a fake printer. The serial tests share one bench that maps a port name to the
 * fake, activates the driver and clears the traffic that caused. A test then arms faults or fills
 * registers, calls the public component and compares the commands the fake recorded. Program
 * directory, port names and library factory are process-wide state, set before activation and put
 * back afterwards, so one test does not leak into the next.
 */
#include "ecf/drivers/escecf/VURiECFEscECF.h"

#include "ecf/VURiECF.h"
#include "ecf/drivers/epson/VURiECFEpson.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeEscECF.h"
#include "testing/ScriptedDialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Takes ints, so bytes of 0x80 and above need no cast and a zero byte does not end the data as it
// would in a string literal.
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}
using F = FakeEscECFImpressora::Falha;
} // namespace

// --- frames and answers --------------------------------------------------------------------------

TEST(EscECFQuadro, BytesDoQuadroEEscapes)
{
    // The last byte is the sum of all bytes after the leading 01, modulo 256. Here 01+1A+05 is 20,
    // the five characters of 15|0| add 18E, and 1AE leaves AE. The size 05 00 goes low byte first
    // and counts the closing bar.
    TVURiECFEscECFComando c;
    c.SEQ = 1;
    c.setCMD(26);
    c.AddParamRegistro("15|0");
    EXPECT_EQ(c.Comando().toHex(' '), B({0x01, 0x01, 0x1A, 0x00, 0x05, 0x00, 0x31, 0x35, 0x7C, 0x30, 0x7C, 0xAE}).toHex(' '));
    // setCMD starts a new parameter list: the 15|0 added before is gone, the size is zero and the
    // checksum is just 01+06.
    c.setCMD(6);
    EXPECT_EQ(c.Comando().toHex(' '), B({0x01, 0x01, 0x06, 0x00, 0x00, 0x00, 0x07}).toHex(' '));

    // A control byte travels as itself and is kept escaped in the list (and the log).
    c.setCMD(9);
    // Trailing spaces are dropped before the parameter is stored. The literal is split because B
    // is a hexadecimal digit and would otherwise join the \x1B escape.
    c.AddParamString(QByteArray("A\x1B" "B   "));
    EXPECT_EQ(c.Params().value(0), QByteArray("A\\x1BB"));
    EXPECT_EQ(c.Comando().mid(6, 4), QByteArray("A\x1B" "B|"));
    // Text that only looks like an escape is sent as the characters it is.
    c.setCMD(9);
    c.AddParamString("\\x1B");
    EXPECT_EQ(c.Comando().mid(6, 5), QByteArray("\\x1B|"));
    // A bar would split the parameter: refused, not sent.
    c.setCMD(2);
    EXPECT_THROW(c.AddParamString("CAFE | LEITE"), EVURiECFCMDInvalido);
    // More than 512 bytes is refused, never cut.
    c.setCMD(9);
    // The size limit is checked when the frame is built, so adding the parameter succeeds and
    // Comando() throws. With 511 characters the closing bar makes exactly 512, and the frame adds
    // six header bytes and one checksum byte.
    c.AddParamString(QByteArray(600, 'x'));
    EXPECT_THROW(c.Comando(), EVURiECFCMDInvalido);
    c.setCMD(9);
    c.AddParamString(QByteArray(511, 'x'));
    EXPECT_EQ(c.Comando().size(), 7 + 512);
    // 255 needs its extension byte.
    c.setCMD(255);
    EXPECT_THROW(c.Comando(), EVURiECFErro);

    // Ties go to the even neighbour, so 2.5 and 1.5 both give 2. 4.35 times 100 is slightly under
    // 435 in binary floating point, so cutting the fraction instead of rounding would send 434.
    struct Caso
    {
        double v;
        int dec;
        const char *r;
    } casos[] = {{2.5, 0, "2"}, {1.5, 0, "2"}, {0.1, 2, "10"}, {4.35, 2, "435"}, {-1.25, 2, "-125"}};
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.v);
        c.setCMD(4);
        c.AddParamDouble(k.v, k.dec);
        EXPECT_EQ(c.Params().value(0), QByteArray(k.r));
    }
    // D gives day, month and year, H gives hour, minute and second without separators, and X joins
    // both. The optional last argument is appended as a suffix, here V.
    c.setCMD(21);
    c.AddParamDateTime(QDateTime(QDate(2026, 3, 5), QTime(8, 9, 10)), 'D');
    c.AddParamDateTime(QDateTime(QDate(2026, 3, 5), QTime(8, 9, 10)), 'H');
    c.AddParamDateTime(QDateTime(QDate(2026, 3, 5), QTime(8, 9, 10)), 'X', "V");
    EXPECT_EQ(c.Params(), (QList<QByteArray>{"05032026", "080910", "05032026080910V"}));
}

// Builds full answers by hand, so the parser is checked against an independent layout: 01,
// sequence, command, extension, category, four RET bytes, size low byte first, data, checksum.
TEST(EscECFResposta, CortesDoBlocoERespostasCurtas)
{
    // A bar ends a parameter, and text after the last bar counts as one more. So 12|ABC| and
    // 12|ABC give the same two parameters, while || gives two empty ones and not three.
    struct Caso
    {
        const char *nome;
        QByteArray brs;
        QList<QByteArray> params;
    } casos[] = {{"com separador final", "12|ABC|", {"12", "ABC"}},
                 {"sem separador final", "12|ABC", {"12", "ABC"}},
                 {"dois separadores", "||", {"", ""}},
                 {"um byte", "7", {"7"}}};
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.nome);
        QByteArray d = B({0x03, 0x1A, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
        // The size has to match the data that follows. Its high byte can stay zero because these
        // blocks are far below 256 bytes.
        d += char(k.brs.size());
        d += char(0);
        d += k.brs;
        // The sum starts after the leading 01, which is added only when the frame is put together,
        // the same rule as for commands.
        quint32 s = 0;
        for (char c : d)
            s += quint8(c);
        TVURiECFEscECFResposta r;
        r.setResposta(QByteArray(1, '\x01') + d + char(s & 0xFF));
        EXPECT_EQ(r.Params, k.params);
        EXPECT_EQ(r.SEQ, 3);
        EXPECT_EQ(r.CMD, 26);
        EXPECT_EQ(r.RET.ECF, 1);
        EXPECT_EQ(r.BRS, k.brs);
    }
    TVURiECFEscECFResposta r;
    // An answer that starts with 0x42 carries no sequence, command, size or checksum: the category
    // comes at once, 0x0C for 12, followed by the four RET bytes.
    r.setResposta(B({0x42, 0x0C, 0x00, 0x01, 0x02, 0x03}));
    EXPECT_EQ(r.CAT, 12);
    EXPECT_EQ(r.RET.Fisco, 1);
    EXPECT_EQ(r.RET.Fabricante, 3);
    try {
        // An answer led by 01 needs 12 bytes even without data: the lead, eight header bytes, two
        // for the size and the checksum. Eight are refused for their length.
        r.setResposta(B({0x01, 1, 2, 3, 4, 5, 6, 7}));
        FAIL();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Tamanho de Resposta muito curto: 8 bytes"));
    }
    try {
        // Only the checksum byte is swapped, so the length stays right and the parser gets as far
        // as comparing sums. The message carries both values in decimal.
        r.setResposta(FakeEscECFProtocolo::resposta(1, 26, 0, "\x01", {"1"}).chopped(1) + '\x00');
        FAIL();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Erro CHK Resposta. Calculado:"))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral(" Recebido:0")));
    }
    // setRET takes exactly four bytes and can be called again on the same object, replacing what
    // was there. SPR is the third byte.
    TVURiECFEscECFRET ret;
    ret.setRET(B({1, 2, 3, 4}));
    ret.setRET(B({1, 2, 3, 4}));
    EXPECT_EQ(ret.SPR, 3);
    EXPECT_THROW(ret.setRET(B({1, 2, 3})), EVURiECFErro);
}

// Texts are compared whole, including the line break, the typographic apostrophe and the trailing
// spaces of some entries, so a tidied catalogue entry fails here. A reason without text leaves
// just its number, and an unknown category keeps its number with an empty name.
TEST(EscECFResposta, TextosDoCatalogo)
{
    struct Caso
    {
        int cat, ecf, spr;
        TVURiMarcaEscECF marca;
        const char *texto;
    } casos[] = {
        {2, 3, 0, TVURiMarcaEscECF::Outra, "Categoria: 2-Erro em parâmetro do comando\r\nMotivo: 3-Excesso de parâmetros no comando"},
        {12, 0, 0, TVURiMarcaEscECF::Outra, "Categoria: 12-Sem Papel\r\nMotivo: 0"},
        {5, 6, 0, TVURiMarcaEscECF::Outra,
         "Categoria: 5-Erro em Cupom Fiscal\r\nMotivo: 6-Comando enviado não pode ser executado, pois o ECF está em repouso."},
        {5, 10, 0, TVURiMarcaEscECF::Outra,
         "Categoria: 5-Erro em Cupom Fiscal\r\nMotivo: 10-Cancelamento de um Cupom Fiscal somente será permitido após o "
         "estorno de todos os CCDs emitidos."},
        {6, 7, 0, TVURiMarcaEscECF::Outra,
         "Categoria: 6-Erro em Comprovante Não Fiscal\r\nMotivo: 7-A quantidade de parcelas somente pode ser especificada "
         "para os pagamentos que envolvam meios que aceitem a emissão de CCD."},
        {7, 11, 0, TVURiMarcaEscECF::Outra,
         "Categoria: 7-Erro em Relatório Gerencial ou CCD\r\nMotivo: 11-limite máximo de CCD’s por cupom foi excedido."},
        {14, 2, 0, TVURiMarcaEscECF::Outra,
         "Categoria: 14-Programação\r\nMotivo: 2-Índice de alíquota de ISSQN já existente  "},
        {16, 206, 0, TVURiMarcaEscECF::Daruma, "Categoria: 16-Erro específico do Fabricante\r\nMotivo: 206-Inibido por comando"},
        {16, 9, 0, TVURiMarcaEscECF::Outra, "Categoria: 16-Erro específico do Fabricante\r\nMotivo: 9"},
        {20, 1, 0, TVURiMarcaEscECF::Outra, "Categoria: 20-\r\nMotivo: 1"},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.texto);
        TVURiECFEscECFResposta r;
        // The answer is filled in field by field, without a frame, since the description depends
        // only on category, RET bytes and brand. Category 16 is where the brand matters: reason
        // 206 has a text for Daruma, while reason 9 with another brand stays a bare number.
        r.CAT = quint8(k.cat);
        r.RET.setRET(B({k.ecf, 0, k.spr, 0}));
        EXPECT_EQ(DescricaoErroEscECF(r, k.marca), QString::fromUtf8(k.texto));
    }
    TVURiECFEscECFResposta r;
    r.CAT = 16;
    // For an Epson the category 16 text comes from the Epson table, looked up with the third RET
    // byte first and the first byte second: bytes 05 and 01 become the pair (1, 5).
    r.RET.setRET(B({0x05, 0, 0x01, 0}));
    EXPECT_TRUE(DescricaoErroEscECF(r, TVURiMarcaEscECF::Epson).contains(DescricaoErroECFEpson(1, 5)));
    // Accents are replaced by plain letters and the text is cut to 15 characters, which here falls
    // in the middle of a word.
    EXPECT_EQ(TVURiECFEscECF::AjustaDescricao(QStringLiteral("Cartão de Crédito Parcelado")), QStringLiteral("Cartao de Credi"));
}

// --- the vendor-library channel ------------------------------------------------------------------

namespace {
// Stands in for the Epson library. The driver receives plain function pointers, which cannot carry
// an object, so the answer to give and the calls seen are static. The constructor leaves resposta
// as it is, so set it before each call that matters.
struct BibliotecaEpson
{
    static inline QByteArray resposta;
    static inline int resultado = 0;
    static inline QList<QByteArray> linhas;
    static inline int abertas = 0;
    static int abrir(int baud, int modo)
    {
        // Wrong arguments add 100 instead of 1, so a single comparison with 1 proves both that the
        // port was opened once and that it was opened with the right speed and mode.
        abertas += (baud == 115200 && modo == 0) ? 1 : 100;
        return 0;
    }
    static int fechar() { return 0; }
    static int envia(const char *linha, char *buffer)
    {
        linhas << QByteArray(linha);
        qstrcpy(buffer, resposta.constData());
        return resultado;
    }
    BibliotecaEpson()
    {
        linhas.clear();
        abertas = 0;
        resultado = 0;
        // The factory has to be in place before the driver loads its library, so create this
        // object before activating. The destructor empties the factory again.
        DriverKit::setFabricaBiblioteca([](const QString &c) {
            auto l = std::make_unique<DriverKit::BibliotecaEmProcesso>(c);
            l->Define("EPSON_Serial_Abrir_Porta", &abrir);
            l->Define("EPSON_Serial_Fechar_Porta", &fechar);
            l->Define("EPSON_Send_From_FileEX", &envia);
            return l;
        });
    }
    ~BibliotecaEpson() { DriverKit::setFabricaBiblioteca({}); }
};
} // namespace

TEST(EscECFBiblioteca, LinhasERespostasDaBiblioteca)
{
    BibliotecaEpson lib;
    QTemporaryDir dir;
    Paths::setProgramDir(dir.path());
    RegistrarDriverEscECF();
    TVURiECF ecf;
    ecf.setModelo(TVURiECFModelo::ecfEscECF);
    // The port name DLL picks the library channel, so commands arrive at envia as text lines and
    // no serial port is involved.
    ecf.setPorta(QStringLiteral("DLL"));
    ecf.setIntervaloAposComando(0);
    ecf.setExibeMensagem(false);
    ecf.setBloqueiaMouseTeclado(false);
    // The library answers in text: the category, the four RET values and then, from the sixth
    // field on, the parameters. The brand in the first parameter is what makes the driver treat
    // the printer as an Epson.
    BibliotecaEpson::resposta = "0|0|0|0|0|EPSON|TM-T81 FBIII|||001||||||2|3|01.02.03";
    ecf.Ativar();
    EXPECT_EQ(BibliotecaEpson::abertas, 1);
    // A line holds the command in hexadecimal, 26 as 1A, followed by its parameters. Sequence and
    // checksum do not appear in it.
    EXPECT_EQ(BibliotecaEpson::linhas.value(0), QByteArray("1A|15|0|"));
    auto *d = static_cast<TVURiECFEscECF *>(ecf.ECF());
    EXPECT_TRUE(d->IsEpson());
    // The brand's page replaces the library channel's 852.
    EXPECT_EQ(ecf.PaginaDeCodigo(), 850);
    EXPECT_EQ(ecf.Colunas(), 57);

    BibliotecaEpson::resposta = "0|0|0|0|0|12|ABC";
    d->RetornaInfoECF(QStringLiteral("1|1"));
    EXPECT_EQ(d->EscECFResposta().CAT, 0);
    EXPECT_EQ(d->EscECFResposta().Params, (QList<QByteArray>{"12", "ABC"}));
    // The five status fields are stripped before the block is stored, so code reading parameters
    // sees the same positions as on the serial link.
    EXPECT_EQ(d->EscECFResposta().BRS, QByteArray("12|ABC"));

    BibliotecaEpson::resposta = "";
    // A nonzero return value of the library function is an error of its own, reported with that
    // number and the function name even though the answer is empty.
    BibliotecaEpson::resultado = 5;
    try {
        d->RetornaInfoECF(QStringLiteral("1|1"));
        FAIL();
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro: 5 ao executar EPSON_Send_From_FileEX"));
    }
    BibliotecaEpson::resultado = 0;
    // Here the call itself succeeds and the refusal is in the answer: category 2, reason 3. It
    // surfaces as the same exception type a serial refusal gives.
    BibliotecaEpson::resposta = "2|3|0|0|0";
    try {
        d->RetornaInfoECF(QStringLiteral("1|1"));
        FAIL();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Motivo: 3-Excesso de parâmetros no comando")));
    }
    // A NUL byte of a line is written as [NULL].
    BibliotecaEpson::resposta = "0|0|0|0|0";
    // The NUL is added by the driver, since the test passes only A.
    d->LinhaRelatorioGerencial("A", 0);
    EXPECT_EQ(BibliotecaEpson::linhas.last(), QByteArray("09|A[NULL]|"));
    ecf.Desativar();
    Paths::setProgramDir(QString());
}

// --- the serial link against the fake printer ----------------------------------------------------

namespace {
// Bench for the serial tests. The component is declared after the fakes, so it is destroyed before
// them and never talks to a printer that is gone. The handler captures this, so an instance must
// stay where it was built.
struct Bancada
{
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeEscECFProtocolo>()};
    FakeEscECFImpressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    // Pass false for ativa when a test has to prepare the fake before the first SYN, for example
    // to choose its sequence or keep it silent.
    explicit Bancada(QByteArray marca = "BEMATECH", bool ativa = true) : imp(marca)
    {
        Paths::setProgramDir(dir.path());
        // The component knows only COM7. The mapping leads that name to the fake, so it must exist
        // before the port is opened.
        PortNames::setMapping(QStringLiteral("COM7"), fake.slavePath());
        RegistrarDriverEscECF();
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfEscECF);
        ecf.setPorta(QStringLiteral("COM7"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(2);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        // d() casts without checking, so it can be used only after setModelo has chosen the EscECF
        // driver.
        d()->EscECFProtocolo().EsperaStatusMs = 300;
        if (ativa) {
            ecf.Ativar();
            // Drops the commands and bytes of the activation, so counts in a test start from zero.
            imp.limpa();
            fake.limpaRegistro();
        }
    }
    ~Bancada()
    {
        // An exception leaving a destructor would end the whole test program, and deactivating can
        // fail when a test has left the printer in an error state. The global settings are
        // restored after it in either case.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    TVURiECFEscECF *d() { return static_cast<TVURiECFEscECF *>(ecf.ECF()); }
    void semErros() { EXPECT_TRUE(fake.erros().isEmpty()) << fake.erros().join('\n').toStdString(); }
    void vende()
    {
        ecf.AbreCupom();
        ecf.VendeItem(QStringLiteral("7"), QStringLiteral("CAFE"), QStringLiteral("T01"), 2, 5);
        ecf.SubtotalizaCupom();
        ecf.EfetuaPagamento(QStringLiteral("02"), 10);
        ecf.FechaCupom("Obrigado");
    }
};
} // namespace

// Follows the activation from the first SYN, twice: once from an ordinary sequence number and once
// at the point where the one-byte counter wraps.
TEST(EscECFSerial, SincronismoSequenciasEConsultaDeStatus)
{
    Bancada b("BEMATECH", false);
    b.imp.setSequenciaSYN(7);
    b.ecf.Ativar();
    // SYN answered 16 07: the first frame carries 8, the next 9.
    EXPECT_EQ(b.imp.seqs().mid(0, 2), (QList<int>{8, 9}));
    EXPECT_EQ(b.fake.recebido().left(1), QByteArray(1, '\x16'));
    // Every command is acknowledged and then asked for with ENQ 00.
    EXPECT_TRUE(b.fake.recebido().contains(QByteArray("\x05\x00", 2)));
    EXPECT_EQ(b.ecf.SubModeloECF(), QStringLiteral("MP-4200 TH FI"));
    EXPECT_EQ(b.ecf.ModeloStr(), QStringLiteral("BEMATECH"));
    // Firmware 01.00.02 on a Bematech: 20 footer lines, 48 columns.
    EXPECT_EQ(b.ecf.NumMaxLinhasRodape(), 20);
    EXPECT_EQ(b.ecf.Colunas(), 48);
    EXPECT_EQ(b.ecf.DecimaisPreco(), 2);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    b.ecf.Desativar();

    // SYN answered 16 FF: the next frame carries 0.
    b.imp.setSequenciaSYN(0xFF);
    b.imp.limpa();
    b.ecf.Ativar();
    EXPECT_EQ(b.imp.seqs().value(0), 0);
    b.semErros();
}

TEST(EscECFSerial, SemSincronismoEhErro)
{
    Bancada b("BEMATECH", false);
    // One activation sends six SYNs before giving up. The short wait keeps those six silent
    // attempts at little more than a second.
    b.d()->EscECFProtocolo().EsperaSincronismoMs = 200;
    for (int i = 0; i < 6; ++i)
        b.fake.once("SYN", FakeReply::Silencio());
    try {
        b.ecf.Ativar();
        FAIL() << "ativou sem sincronismo";
    } catch (const EVURiECFTimeOut &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("sincronismo (SYN)"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(b.ecf.Ativo());
    // The silent replies are used up before the simulated printer sees the SYN, so it has counted
    // none, and without synchronism no command may follow.
    EXPECT_EQ(b.imp.syns(), 0);
    EXPECT_TRUE(b.imp.comandos().isEmpty());
    // The seventh SYN is answered: the printer works again.
    b.ecf.Ativar();
    EXPECT_TRUE(b.ecf.Ativo());
}

// Goes through the faults of the link on one connection, one after another. Each step also depends
// on the previous one having left link and sequence in order.
TEST(EscECFSerial, OcupadaNakBlocosSequenciaErradaERessincronismo)
{
    Bancada b;
    // Busy before the ACK: the command goes out again (once in the printer's list).
    b.imp.falha("C26 16|5", F::DC1AntesDoAck);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.imp.comandosCom("C26 16|5").size(), 1);

    // Busy after the ACK: status asked again until the answer.
    b.fake.limpaRegistro();
    // The third argument is how often the fault strikes. The fourth depends on the fault: here it
    // is the number of busy replies, so four of them plus the real answer make the five ENQ 00
    // counted below.
    b.imp.falha("C26 1|1", F::Ocupada, 1, 4);
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000118"));
    // The explicit length is needed because the sequence ends in a zero byte, which a plain string
    // would lose.
    EXPECT_EQ(b.fake.recebido().count(QByteArray("\x05\x00", 2)), 5);

    // A refusal carries its reason.
    b.imp.falha("C26 15|8", F::Nak, 1, 15, 2);
    try {
        b.ecf.CNPJ();
        FAIL();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Erro retornado pela Impressora: BEMATECH\r\n\r\n")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Motivo: 2-Checksum inválido no comando recebido pelo ECF")));
    }
    // Paper out goes to the paper-out handling.
    b.imp.falha("C26 15|9", F::Nak, 1, 12, 0);
    EXPECT_THROW(b.ecf.IE(), EVURiECFSemPapel);

    // Blocks: every block asked for in turn, the parameters of all of them in order.
    QList<QByteArray> linhas;
    for (int i = 0; i < 12; ++i)
        linhas << "LINHA " + QByteArray::number(i);
    b.imp.setRegistro("15|15", linhas);
    // The twelve lines take about 98 bytes with their bars, so a block size of 20 makes the driver
    // keep asking. ENQ 02 on the wire shows that it went beyond the second block.
    b.imp.setBloco(20);
    b.fake.limpaRegistro();
    b.d()->RetornaInfoECF(QStringLiteral("15|15"));
    EXPECT_EQ(b.d()->EscECFResposta().Params, linhas);
    EXPECT_TRUE(b.fake.recebido().contains(QByteArray("\x05\x02", 2)));
    b.imp.setBloco(0);

    // An answer of another sequence is thrown away and asked for again.
    b.imp.falha("C26 15|10", F::SeqErrada);
    b.imp.setRegistro("15|10", {"123"});
    EXPECT_EQ(b.ecf.IM(), QStringLiteral("123"));
    // Exactly one parameter shows that nothing of the discarded answer was mixed into the accepted
    // one.
    EXPECT_EQ(b.d()->EscECFResposta().Params, (QList<QByteArray>{"123"}));

    // No answer after the ACK: asked again, then the command re-sent.
    b.imp.falha("C80", F::SemResposta);
    b.ecf.MudaHorarioVerao(true);
    EXPECT_EQ(b.imp.comandosCom("C80").size(), 1);

    // Invalid control character: one new SYN and one repetition.
    const int syn = b.imp.syns();
    b.imp.falha("C154", F::Ressincroniza);
    b.ecf.IdentificaOperador(QStringLiteral("MARIA"));
    EXPECT_EQ(b.imp.syns(), syn + 1);
    // Two entries, because the printer had already recorded the command it then rejected. With the
    // busy reply before the ACK above, the rejected attempt was not recorded.
    EXPECT_EQ(b.imp.comandosCom("C154 MARIA").size(), 2);
    // Two faults in a row outlast the single repetition, so the second rejection reaches the
    // caller instead of starting another round.
    b.imp.falha("C154", F::Ressincroniza, 2);
    try {
        b.ecf.IdentificaOperador(QStringLiteral("JOSE"));
        FAIL();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Categoria: 15-Protocolo")));
    }
    b.semErros();
}

// Follows one coupon from opening to cancellation and compares the exact commands, because the
// scaling of values and the payment memory depend on each other from step to step.
TEST(EscECFCupom, CupomComCCDEstornoECancelamento)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("7"), QStringLiteral("CAFE"), QStringLiteral("T01"), 1.5, 4, 0.5,
                    QStringLiteral("kg."), QStringLiteral("$"), QStringLiteral("D"));
    // Numbers travel as integers next to their count of decimals: 1.5 becomes 1500|3 and 4.00
    // becomes 400|2. The code is padded to three digits and the unit loses its dot.
    EXPECT_EQ(b.imp.comandosCom("C2 ").value(0), QByteArray("C2 007|CAFE|T01|kg|1500|3|400|2|T"));
    // The item discount is a separate command after the sale, 0.50 sent as 50 cents. The subtotal
    // is therefore 1.5 x 4 - 0.5 = 5.5.
    EXPECT_EQ(b.imp.comandosCom("C27 ").value(0), QByteArray("C27 0|1|50|0"));
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 5.5);
    b.ecf.SubtotalizaCupom(-1);
    // The sign of the adjustment does not travel as a minus: -1 goes out as 100 cents without it.
    EXPECT_EQ(b.imp.comandosCom("C29 ").value(0), QByteArray("C29 0|1|100"));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    b.ecf.EfetuaPagamento(QStringLiteral("02"), 10, {}, false, 9);
    // The 9 given as the last argument goes out as 7, and 7 is also what the payment memory keeps.
    EXPECT_TRUE(b.imp.comandosCom("C4 ").value(0).endsWith("|7"));
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 10);
    b.ecf.FechaCupom("A\nB");
    // Each line break becomes CR LF, and the text is closed with one even though the caller's has
    // none at the end.
    EXPECT_EQ(b.imp.comandosCom("C5 ").value(0), QByteArray("C5 0|1|A\r\nB\r\n"));
    const int cf = b.imp.coo();

    // The memory mirrored beside the program.
    QFile mem(b.dir.path() + QStringLiteral("/VURiECFEscECF001.txt"));
    ASSERT_TRUE(mem.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mem.readAll().contains("Pagto1=02|10|7"));
    mem.close();

    // The voucher of the only payment: payment 1, and its memory entry marked, not emptied.
    b.ecf.AbreCupomVinculado(QString::number(cf), QStringLiteral("02"), {}, 10);
    EXPECT_EQ(b.imp.comandosCom("C8 ").value(0), QByteArray("C8 1|02|1|1|||"));
    EXPECT_EQ(b.d()->RespostasComando().FindField(QStringLiteral("Pagto1"))->AsString(), QStringLiteral("*02|10|7"));
    b.ecf.LinhaCupomVinculado("VIA DO CLIENTE");
    b.ecf.FechaRelatorio();
    const int ccd = b.imp.coo();
    // The voucher takes the next document number, which is why the cancellation below first finds
    // the voucher and not the coupon.
    EXPECT_EQ(ccd, cf + 1);

    // The last document is the voucher: the printer refuses, the voucher is reversed, the
    // coupon cancelled.
    b.imp.limpa();
    b.ecf.CancelaCupom();
    const QList<QByteArray> c = b.imp.comandos();
    // The order matters. The first C7 names the last document, the voucher, and is refused. C13
    // then goes out for the voucher and, after C10, for the number before it. Only after the
    // counter is read again does C7 carry the coupon's own number.
    const QList<QByteArray> esperado = {"C26 1|1",
                                        "C7 " + QByteArray::number(ccd),
                                        "C13 " + QByteArray::number(ccd) + "|||",
                                        "C10 1",
                                        "C13 " + QByteArray::number(ccd - 1) + "|||",
                                        "C26 1|1",
                                        "C7 " + QByteArray::number(cf)};
    // Status reads are left out of the comparison, since they may fall between any two steps and
    // say nothing about the cancellation sequence.
    QList<QByteArray> semLeituras;
    for (const QByteArray &x : c)
        if (!x.startsWith("C26 16|") && !x.startsWith("C26 8") && !x.startsWith("C26 4|2"))
            semLeituras << x;
    EXPECT_EQ(semLeituras, esperado);
    EXPECT_EQ(b.imp.estado(), 0);
    // Cancelled once; a second cancel is the printer's refusal, not a loop.
    b.imp.limpa();
    EXPECT_THROW(b.ecf.CancelaCupom(), EVURiECFSemResposta);
    EXPECT_LE(b.imp.comandosCom("C7 ").size(), 2);
    b.semErros();
}

TEST(EscECFCupom, RelatorioEmBlocosDe512)
{
    Bancada b;
    b.ecf.AbreRelatorioGerencial(0);
    // Clearing after the report is opened leaves only the text blocks to be counted.
    b.imp.limpa();
    // At 48 columns a full line takes 50 bytes with CR LF. Ten lines make 500 bytes and an
    // eleventh would pass 512, so blocks end at whole lines. 1000 characters are twenty full lines
    // plus 40, and that rest is padded to 48 and closed with a NUL.
    b.d()->LinhaRelatorioGerencial(QByteArray(1000, 'x'), 0);
    const QList<QByteArray> linhas = b.imp.comandosCom("C9 ");
    ASSERT_EQ(linhas.size(), 3);
    const QByteArray l48 = QByteArray(48, 'x') + "\r\n";
    EXPECT_EQ(linhas[0], "C9 " + l48.repeated(10));
    EXPECT_EQ(linhas[1], "C9 " + l48.repeated(10));
    EXPECT_EQ(linhas[2], "C9 " + QByteArray(40, 'x') + QByteArray(8, ' ') + '\0');
    // ESC LF reaches a Bematech as a bare LF.
    b.imp.limpa();
    b.d()->LinhaRelatorioGerencial(QByteArray("AB\x1B\nCD", 6), 0);
    EXPECT_TRUE(b.imp.impresso().contains(QByteArray("AB\nCD")));
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.imp.estado(), 0);
    b.semErros();
}

TEST(EscECFLeituras, ReducaoZComRetentativaETabelas)
{
    Bancada b;
    // The clock behind the last document: once more without the date, then the printer's word.
    b.imp.falha("C21 ", F::Erro, 1, 13, 3);
    const int crz = b.imp.crz();
    b.ecf.ReducaoZ(QDateTime(QDate(2026, 3, 16), QTime(23, 50, 1)));
    const QList<QByteArray> z = b.imp.comandosCom("C21 ");
    ASSERT_EQ(z.size(), 2);
    EXPECT_EQ(z[0], QByteArray("C21 16032026|235001|0"));
    EXPECT_EQ(z[1], QByteArray("C21 ||0"));
    EXPECT_EQ(b.imp.crz(), crz + 1);
    // Armed twice, so that a repetition could not succeed either and the error has to reach the
    // caller.
    b.imp.falha("C21 ", F::Erro, 2, 16, 3);
    EXPECT_THROW(b.ecf.ReducaoZ(), EVURiECFSemResposta);

    // An open coupon stops the reduction; the coupon is not thrown away.
    b.imp.limpa();
    b.ecf.AbreCupom();
    EXPECT_THROW(b.ecf.ReducaoZ(), EVURiECFSemResposta);
    EXPECT_TRUE(b.imp.comandosCom("C31").isEmpty());
    // State 10 is the open coupon: the refused reduction has left it as it was, and it can still
    // be cancelled normally.
    EXPECT_EQ(b.imp.estado(), 10);
    b.ecf.CancelaCupom();

    // Rates of register 5 and a new one at the next position, rounded to the cent.
    b.imp.setRegistro("5", {"01", "T", "1800", "98760", "02", "S", "0500", "0", "03"});
    b.ecf.CarregaAliquotas();
    TVURiECFAliquotas *a = b.d()->Aliquotas();
    ASSERT_EQ(a->Count(), 2);
    EXPECT_EQ(a->GetObject(0)->Sequencia, 0);
    EXPECT_EQ(a->GetObject(1)->Sequencia, 1);
    EXPECT_EQ(a->GetObject(0)->Indice, QStringLiteral("T01"));
    EXPECT_EQ(a->GetObject(1)->Indice, QStringLiteral("S02"));
    EXPECT_DOUBLE_EQ(a->GetObject(0)->Total, 987.60);
    b.imp.limpa();
    b.ecf.ProgramaAliquota(7.5, QLatin1Char('T'));
    b.ecf.ProgramaAliquota(4.35, QLatin1Char('T'), QStringLiteral("5"));
    // 7.5 becomes 0750 at the next position, 3, and the second call names position 5 itself. 4.35
    // must give 0435, because cutting instead of rounding would program 0434.
    EXPECT_EQ(b.imp.comandosCom("C81 "), (QList<QByteArray>{"C81 3|T|0750", "C81 5|T|0435"}));
    QString cod = QStringLiteral("T1");
    // The argument is passed by reference and comes back in the padded form T01, the form
    // CarregaAliquotas builds.
    b.d()->AchaICMSAliquota(cod);
    EXPECT_EQ(cod, QStringLiteral("T01"));

    // A printer that says it is blocked is never reported free.
    b.imp.setRegistro("16|4", {"3"});
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estBloqueada);
    // Register 16|4 keeps its 3 until the end, so between the last two checks only 99|10 changes.
    // With 8 there the printer stays blocked, and with 0 the same register 8 leads to a pending Z
    // reduction.
    b.imp.setRegistro("8", {"16032026", "2", "000100", "0"});
    b.imp.setRegistro("99|10", {"8"});
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estBloqueada);
    b.imp.setRegistro("99|10", {"0"});
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estRequerZ);
    b.semErros();
}

TEST(EscECFLeituras, DadosDaUltimaReducaoZ)
{
    Bancada b;
    b.imp.setRegistro("5", {"01", "T", "1800", "0"});
    // Amounts are in cents: 123456 is 1234.56 and 250 is 2.50. From the T on, fields go in groups
    // of three, and F1 with 500 and F2 with 200 add up to the 7.00 of tax substitution.
    b.imp.setRegistro("17|42", {"42", "15032026", "15032026235900", "3", "000100", "000190", "", "123456", "100", "0", "250",
                                "0", "0", "0", "T", "1800", "98765", "F1", "0", "500", "F2", "0,00", "200"});
    // The grand total is taken from the fourth field here, 7654321 for 76543.21, and not from
    // register 17.
    b.imp.setRegistro("8", {"16032026", "0", "000191", "7654321"});
    // The Bematech path takes register 17 when it describes the current Z.
    b.imp.setRegistro("1|4", {"4", "42"});
    const QString t = b.d()->GetDadosUltimaReducaoZ();
    // The object is filled by the GetDadosUltimaReducaoZ call above, so read it only after that
    // call.
    TVURiECFDadosRZ &rz = b.d()->DadosReducaoZClass();
    EXPECT_EQ(rz.CRZ, 42);
    EXPECT_EQ(rz.COO, 190);
    EXPECT_DOUBLE_EQ(rz.ValorVendaBruta, 1234.56);
    EXPECT_DOUBLE_EQ(rz.CancelamentoICMS, 2.5);
    EXPECT_DOUBLE_EQ(rz.SubstituicaoTributariaICMS, 7.0);
    EXPECT_DOUBLE_EQ(rz.ValorGrandeTotal, 76543.21);
    // Only the T group becomes a rate. The F groups go to their own totals and must not appear in
    // this list.
    ASSERT_EQ(rz.TodasAliquotas().Count(), 1);
    EXPECT_DOUBLE_EQ(rz.TodasAliquotas().GetObject(0)->Total, 987.65);
    EXPECT_FALSE(t.isEmpty());
}

// --- file functions through the maker's driver ---------------------------------------------------

namespace {
// Stands in for the Daruma library and records settings and report calls in static members, as the
// driver calls plain functions. The report depends on an earlier setting: it writes into the
// folder the driver has set through reg, under a name made from its first two arguments.
struct BibliotecaDaruma
{
    static inline QStringList chamadas;
    static inline QMap<QString, QString> valores;
    static inline int resultado = 1;
    static int modo(const char *) { return 1; }
    // Leaves a mark in the list of calls, which is printed when the check for the report call
    // fails.
    static int naoChamada()
    {
        chamadas << QStringLiteral("inesperada");
        return 0;
    }
    static int reg(const char *k, const char *v)
    {
        valores[QString::fromLocal8Bit(k)] = QString::fromLocal8Bit(v);
        return 1;
    }
    static int relatorio(const char *fin, const char *t, const char *i, const char *f)
    {
        chamadas << QStringLiteral("relatorio %1 %2 %3 %4").arg(fin, t, i, f);
        QFile out(valores.value(QStringLiteral("START\\LocalArquivos")) + QStringLiteral("ATO_%1_%2.TXT").arg(fin, t));
        // The file appears only when the function reports success, so with -1 there is nothing for
        // the driver to pick up.
        if (resultado == 1 && out.open(QIODevice::WriteOnly))
            out.write("gerado");
        return resultado;
    }
    BibliotecaDaruma()
    {
        chamadas.clear();
        valores.clear();
        resultado = 1;
        DriverKit::setFabricaBiblioteca([](const QString &c) {
            auto l = std::make_unique<DriverKit::BibliotecaEmProcesso>(c);
            l->Define("eDefinirModoRegistro_Daruma", &modo);
            l->Define("regAlterarValor_Daruma", &reg);
            l->Define("rGerarRelatorio_ECF_Daruma", &relatorio);
            // The driver binds every function of the library when it loads it; these are not called here.
            for (const char *n : {"eCarregarBitmapPromocional_ECF_Daruma", "eDefinirProduto", "rGerarEspelhoMFD_ECF_Daruma",
                                  "rGerarRelatorioOffline_ECF_Daruma", "rEfetuarDownloadMF_ECF_Daruma",
                                  "rEfetuarDownloadMFD_ECF_Daruma"})
                l->Define(n, &naoChamada);
            return l;
        });
    }
    ~BibliotecaDaruma() { DriverKit::setFabricaBiblioteca({}); }
};
} // namespace

// The maker's library needs the serial port for itself, so the driver has to give it up, let the
// library work and take it back with its old settings, whether the function succeeds or fails.
TEST(EscECFArquivos, FuncaoDeArquivoPeloDriverDoFabricanteDevolveAPorta)
{
    Bancada b("DARUMA");
    // The bench is already active when the factory is set. That works because the library is
    // loaded by the file function and not by the activation.
    BibliotecaDaruma lib;
    const QString antes = b.ecf.Device().ParamsString();
    const int baudAntes = b.ecf.Device().Baud();
    QTemporaryDir saida;
    const QByteArray alvo = QFile::encodeName(saida.path() + QStringLiteral("/mfd.txt"));
    const int syn = b.imp.syns();
    // The limits 10 and 12 reach the library as six-digit texts, 000010 and 000012.
    b.ecf.ArquivoMFD_DLL(10, 12, alvo, docTodosSet(), TVURiECFFinalizaArqMFD::finMFD, TVURiECFTipoContador::tpcCRZ);
    EXPECT_TRUE(BibliotecaDaruma::chamadas.contains(QStringLiteral("relatorio MFD CRZ 000010 000012")))
        << BibliotecaDaruma::chamadas.join('\n').toStdString();
    EXPECT_EQ(BibliotecaDaruma::valores.value(QStringLiteral("ECF\\PortaSerial")), QStringLiteral("COM7"));
    EXPECT_EQ(BibliotecaDaruma::valores.value(QStringLiteral("ECF\\SCU\\Habilitar")), QStringLiteral("1"));
    // The library was told the speed the Daruma path asks for; the port came back as it was.
    EXPECT_EQ(BibliotecaDaruma::valores.value(QStringLiteral("ECF\\Velocidade")), QStringLiteral("115200"));
    EXPECT_EQ(b.ecf.Device().ParamsString(), antes);
    EXPECT_EQ(b.ecf.Device().Baud(), baudAntes);
    EXPECT_EQ(b.ecf.Device().HandShake(), TVURiHandShake::hsDTR_DSR);
    EXPECT_TRUE(b.ecf.Ativo());
    EXPECT_TRUE(b.ecf.ECF()->Ativo());
    // A further SYN shows that the driver synchronised again after taking the port back, so its
    // sequence numbers match the printer's.
    EXPECT_GT(b.imp.syns(), syn);
    QFile f(QString::fromLocal8Bit(alvo));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The library chose its own file name, so finding the content at the requested path shows that
    // the driver moved or copied it there.
    EXPECT_EQ(f.readAll(), QByteArray("gerado"));

    // A failed function: the error, the port given back, the driver active again.
    BibliotecaDaruma::resultado = -1;
    EXPECT_THROW(b.ecf.ArquivoMFD_DLL(10, 12, alvo, docTodosSet(), TVURiECFFinalizaArqMFD::finMFD,
                                      TVURiECFTipoContador::tpcCRZ),
                 EVURiECFErro);
    EXPECT_EQ(b.ecf.Device().ParamsString(), antes);
    EXPECT_TRUE(b.ecf.ECF()->Ativo());
    // Reading the state goes over the wire, so this proves the link works again and not merely
    // that a flag is set.
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    b.semErros();
}

// A brand without file functions is refused as an invalid command, and the attempt must leave the
// driver active.
TEST(EscECFArquivos, OutraMarcaNaoTemFuncaoDeArquivo)
{
    Bancada b("GENERICA");
    EXPECT_THROW(b.ecf.ArquivoMF_Binario_DLL("x.bin"), EVURiECFCMDInvalido);
    EXPECT_TRUE(b.ecf.ECF()->Ativo());
}

// The memory file is used again only if the gross sales stored in it match what the printer
// reports. Otherwise the amounts would be credited to the wrong coupon.
TEST(EscECFMemoria, MemoriaSobreviveAoReinicioSoComAMesmaVendaBruta)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("PAO"), QStringLiteral("T01"), 2, 3);
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 6);
    b.ecf.Desativar();
    b.ecf.Ativar();
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 6);
    // Another sale moved the day's gross sales: the file is another coupon's.
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("PAO"), QStringLiteral("T01"), 1, 3);
    // Deactivate before editing, so the driver is not holding or rewriting the file while the test
    // changes it.
    b.ecf.Desativar();
    QFile mem(b.dir.path() + QStringLiteral("/VURiECFEscECF001.txt"));
    ASSERT_TRUE(mem.open(QIODevice::ReadWrite));
    QByteArray t = mem.readAll();
    // Puts a 1 in front of the stored digits, which makes the value differ from the printer's
    // without touching the rest of the file.
    t.replace("VendaBruta=", "VendaBruta=1");
    mem.resize(0);
    mem.write(t);
    mem.close();
    b.ecf.Ativar();
    // The mismatch drops the remembered items entirely: the subtotal is 0, not the 9 of the two
    // sales.
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 0);
}

// Bar codes by the maker's sequences: an Epson-made printer takes code128 in code set B ("{B")
// and every bar code ends with a NUL; a Bematech-made one prints code39 and codabar with the
// content as given, whatever its firmware number. NUL and LF bytes go out behind ESC.
TEST(EscECFTags, CodigosDeBarrasDeCadaFabricante)
{
    // Applies the driver's escaping to the expected bytes, so the sequences below can be written
    // as the printer should finally receive them.
    const auto escapa = [](const QByteArray &r) {
        QByteArray o;
        for (char c : r) {
            if (c == '\0' || c == '\n')
                o += '\x1B';
            o += c;
        }
        return o;
    };
    {
        // Each brand has its own scope because both benches use COM7 and the global program
        // directory. The first must be torn down before the second is built.
        Bancada b("EPSON");
        TVURiECFConfigBarras &cb = b.d()->ConfigBarras();
        cb.Altura = 40;
        cb.LarguraLinha = 3;
        cb.MostrarCodigo = true;
        EXPECT_EQ(b.d()->TraduzirTagBloco("<code128>", "ABC123"),
                  escapa(QByteArray("\x1B\x80" "I", 3) + char(40) + char(3) + "20" + "{BABC123" + QByteArray(1, '\0')));
        // The literal is split before E because E is a hexadecimal digit and would be read as part
        // of \x80. The closing NUL is built with an explicit length, since an empty literal would
        // add nothing.
        EXPECT_EQ(b.d()->TraduzirTagBloco("<code39>", "ABC"),
                  escapa(QByteArray("\x1B\x80" "E", 3) + char(40) + char(3) + "20" + "ABC" + QByteArray(1, '\0')));
    }
    {
        Bancada b("BEMATECH");
        TVURiECFConfigBarras &cb = b.d()->ConfigBarras();
        cb.Altura = 60;
        cb.LarguraLinha = 3;
        // The margin is sent as two bytes, low byte first: 0x0105 becomes 05 01 in the expected
        // sequence. Two different bytes make a swapped order visible.
        cb.Margem = 0x0105;
        cb.MostrarCodigo = true;
        for (const auto &[tag, tipo] : {std::pair{"<code39>", 'E'}, std::pair{"<codabar>", 'G'}}) {
            SCOPED_TRACE(tag);
            // The two codes differ only in the type letter. After it come the content length, 3,
            // and the three characters themselves, without a closing NUL.
            const QByteArray esperado = QByteArray("\x1Dw\x03\x1Dh", 5) + char(60) + "\x1Dk" + char(0x84) + char(0x05)
                                        + char(0x01) + "\x1DH\x02\x1Dk" + tipo + char(3) + "A1B";
            EXPECT_EQ(b.d()->TraduzirTagBloco(tag, "A1B"), escapa(esperado));
        }
    }
}
