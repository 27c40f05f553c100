/*
 * Checks the Epson driver at three levels: frames, codes and tags by themselves; whole operations
 * through TVURiECF against a printer on a simulated serial line; and the file and command routes
 * of the maker's library, replaced by functions in this process. Impressora holds the printer's
 * behaviour and records each command it answers, Bancada connects it to a facade with short
 * time-outs, and BibliotecaEpson feeds library calls to the same Impressora. A test normally runs
 * an operation and then examines the recorded fields, where field 0 is the extension and
 * parameters begin at 1. Port names, the program folder and the library factory are process-wide
 * and are restored when the helpers are destroyed.
 */
#include "ecf/drivers/epson/VURiECFEpson.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeFiscalPrinter.h"
#include "testing/ScriptedDialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {
// Builds binary data from numbers. A string literal would end at a 00 byte, and a hexadecimal
// escape followed by a letter such as B would swallow that letter as another digit.
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}
} // namespace

// Fixes the byte layout of a command frame, the escaping, the checksum and the cycle of sequence
// numbers, without any port.
TEST(EpsonProtocolo, QuadroDoExemploEscapesESequencia)
{
    TVURiECFEpsonComando c;
    c.setComando(QStringLiteral("0A01"));
    c.AddParamString({});
    c.AddParamString({});
    EXPECT_EQ(c.Seq(), 0x82);
    // The bytes up to 03 add up to 02+82+0A+01+1C+00+00+1C+1C+03 = E6, written as four digits.
    EXPECT_EQ(c.FrameEnvio(), B({0x02, 0x82, 0x0A, 0x01, 0x1C, 0x00, 0x00, 0x1C, 0x1C, 0x03}) + "00E6");

    c.setComando(QStringLiteral("0E1A"));
    c.AddParamString(B({'A', 0x1C, 'B'}));
    const QByteArray f = c.FrameEnvio();
    // Skips 02 and the sequence number. The second command byte is 1A, one of the protected
    // values, so it too needs an ESC.
    EXPECT_EQ(f.mid(2, 3), B({0x0E, 0x1B, 0x1A}));
    EXPECT_TRUE(f.contains(B({'A', 0x1B, 0x1C, 'B'})));
    // The sum covers the escapes.
    EXPECT_EQ(f.right(4), EpsonCheckSum(f.left(f.size() - 4)));

    // 0x83 .. 0xFF, then 0x81 again; 0x80 never.
    for (int i = 0; i < 124; ++i)
        c.setComando(QStringLiteral("0001"));
    // The second command above took 83; 83 hexadecimal is 131, and 131 + 124 = 255, or FF.
    EXPECT_EQ(c.Seq(), 0xFF);
    c.setComando(QStringLiteral("0001"));
    EXPECT_EQ(c.Seq(), 0x81);
    EXPECT_THROW(c.setComando(QStringLiteral("ABC")), EVURiECFErro);
    // The first ESC is dropped and its 02 kept; the last one has no byte after it and stays.
    EXPECT_EQ(EpsonUnEscapeString(B({0x1B, 0x02, 'x', 0x1B})), B({0x02, 'x', 0x1B}));
    // 02 + 80 + 03 = 85, the same checksum rule as for commands.
    EXPECT_EQ(FakeEpson::keepAlive(), B({0x02, 0x80, 0x03}) + "0085");
}

// Decodes prepared answers with a driver that is never activated; it is needed only as the owner
// that holds VerificaChecksum.
TEST(EpsonProtocolo, DecodificaRespostas)
{
    RecordingFacade f;
    TVURiECFEpson d(&f);
    TVURiECFEpsonResposta &r = d.EpsonResposta();
    // Sequence, printer word, fiscal word, return code and fields. The first field contains the
    // separator 1C, so a decoder that removed escapes before splitting would find three fields
    // here.
    r.setResposta(FakeEpson::resposta(0x85, 0x0005, 0xC001, "0000", {B({'A', 0x1C, 'B'}), "X"}));
    EXPECT_EQ(r.Seq(), 0x85);
    EXPECT_EQ(r.StatusPrinter(), 5);
    EXPECT_EQ(r.StatusFiscal(), 0xC001);
    EXPECT_EQ(r.Retorno(), QStringLiteral("0000"));
    ASSERT_EQ(r.Params().size(), 2);
    EXPECT_EQ(r.Param(0), B({'A', 0x1C, 'B'}));
    QByteArray ruim = FakeEpson::resposta(0x85, 0, 0, "0000");
    // Changes the last checksum digit to one that is certain to differ, whatever the sum was.
    ruim[ruim.size() - 1] = ruim.at(ruim.size() - 1) == '0' ? '1' : '0';
    EXPECT_THROW(r.setResposta(ruim), EVURiECFErro);
    d.VerificaChecksum = false;
    EXPECT_NO_THROW(r.setResposta(ruim));
    // With the sum check off, only the wrong first byte is left to refuse this frame.
    EXPECT_THROW(r.setResposta("X" + ruim.mid(1)), EVURiECFErro);
}

// Keeps the table and the lookup in step, and makes sure that a code without text yields an empty
// one rather than a neighbour's.
TEST(EpsonCodigos, CadaCodigoDaTabelaTemSeuTextoECodigoSemTextoNaoESucesso)
{
    const DriverKit::TabelaErros &t = TabelaErrosEpson();
    // Adding or removing a table entry must be matched here.
    EXPECT_EQ(t.Tamanho(), 194);
    for (const DriverKit::CodigoTexto &c : t.Itens()) {
        SCOPED_TRACE(c.codigo);
        // Splits the key back into its bytes: 0x0A13 gives class 0A and code 13. The conversion to
        // quint8 drops the high byte.
        EXPECT_EQ(DescricaoErroECFEpson(quint8(c.codigo >> 8), quint8(c.codigo)), QString::fromUtf8(c.texto));
    }
    EXPECT_EQ(DescricaoErroECFEpson(0x0A, 0x13), QStringLiteral("Último Cupom Fiscal não encontrado."));
    EXPECT_TRUE(DescricaoErroECFEpson(0x00, 0x13).isEmpty());
    EXPECT_TRUE(DescricaoErroECFEpson(0, 0).isEmpty());
    // Different codes that must share one text. The first pair states its type, which lets the
    // others be written as bare braces.
    for (auto p : {std::pair{0x0E07, 0x0A17}, {0x0E0B, 0x0908}, {0x0E11, 0x0A1F}, {0x0E14, 0x0903}})
        EXPECT_EQ(t.Texto(p.first), t.Texto(p.second));
}

// Text attributes are one running mask, so the result of a tag depends on those translated before
// it, and the order of these calls matters.
TEST(EpsonTags, AtributosAcumulamEBarras)
{
    RecordingFacade f;
    TVURiECFEpson d(&f);
    // Bold sets 01; the next tag adds 04, giving 05; closing bold leaves 04, and closing the other
    // leaves 00.
    EXPECT_EQ(d.TraduzirTag("<n>"), B({0x1B, 0x01}));
    EXPECT_EQ(d.TraduzirTag("<e>"), B({0x1B, 0x05}));
    EXPECT_EQ(d.TraduzirTag("</n>"), B({0x1B, 0x04}));
    EXPECT_EQ(d.TraduzirTag("</e>"), B({0x1B, 0x00}));
    EXPECT_TRUE(d.TraduzirTag("<b>").isEmpty());
    f.Barras.Altura = 0;
    f.Barras.LarguraLinha = 9;
    f.Barras.MostrarCodigo = true;
    // A height of 0 goes out as 32 and a line width of 9 as 6, so unset and excessive settings are
    // brought to usable values.
    EXPECT_EQ(d.TraduzirTagBloco("<ean13>", "123"), B({0x1B, 0x80, 'C', 32, 6, '2', '0'}) + "123");
    const QByteArray q = d.TraduzirTagBloco("<qrcode>", QByteArray(300, 'a'));
    // The length takes two bytes, low one first: 300 is 012C, sent as 2C 01. A length above 255
    // shows that the second byte is filled.
    EXPECT_EQ(q.mid(3, 2), B({0x2C, 0x01}));
}

namespace {

// An Epson printer that answers at one line speed only.
struct Impressora
{
    // Frames at another speed get silence, which is how the driver's search for the speed is
    // exercised.
    int velocidade = 38400;
    // Goes into each answer, except that a scripted 0001 poll brings its own word.
    int statusFiscal = 0xC000;
    // Reported in the answer to 090A, which the driver reads while activating; change them before
    // Ativar, since later changes are not noticed.
    bool cheque = true, cmc7 = false;
    // The answers to the status poll 0001 (printer word, fiscal word), in order; then the last.
    QList<QPair<int, int>> status0001;
    // Number of the last item sold in the current coupon; with `cancelados` it decides which
    // cancellations are accepted.
    int itens = 0;
    QSet<int> cancelados;
    // Field 0 is the serial number and field 3 the submodel. Tests shorten the list to provoke a
    // bad answer.
    QList<QByteArray> info0402{"EP01234567", "MFD0001", "EPSON", "TM-T81 FBIII", "", "01.00.01", "", "", "01012020"};
    // Guards the record, which the printer's handler fills while the test reads or clears it.
    std::mutex m;
    // Command digits with their fields, in order of arrival.
    QList<QPair<QByteArray, QList<QByteArray>>> cmds;

    // Records the frame, picks fields or a return code by command and echoes the frame's sequence
    // number. A command without a case here succeeds with no fields, so a test passing does not
    // show that such a command was expected.
    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        // Returns before recording, so attempts at a wrong speed do not appear among the commands.
        if (f.baud != velocidade)
            return FakeReply::Silencio();
        cmds << qMakePair(f.comando, f.campos);
        const QByteArray &c = f.comando;
        // The extension arrives as two raw bytes; as text, 00 04 becomes "0004" and can be
        // compared directly.
        const QByteArray ext = f.campos.value(0).toHex().toUpper();
        QList<QByteArray> d;
        QByteArray ret = "0000";
        int sf = statusFiscal;
        if (c == "0905")
            d = {"40"};
        else if (c == "0585")
            d = {"3", "2"};
        else if (c == "090A")
            d = {"", "", "", "", cheque ? "S" : "N", "", "", "", "", "", "", "", "", "", cmc7 ? "S" : "N"};
        else if (c == "0724")
            d = {"<23456789<0123456789>123456789012:"};
        else if (c == "0402")
            d = info0402;
        else if (c == "0810")
            d = {"0"};
        else if (c == "0A0A")
            d = {"", "", "5000", "", "", "", "", "", "", "", "1"};
        else if (c == "0907")
            d = {"000123", "0010", "0001", "000005", "000002", "0003", "0004", "000100", "0006", "0007", "", "0001",
                 "000121"};
        else if (c == "0908")
            d = {"27"};
        else if (c == "0542")
            d = {"T01", "1800", "0", "T02", "1200", "0", "S01", "0500", "0", "X"};
        else if (c == "0901")
            d = {"2"};
        else if (c == "050D") {
            // Forms 1 and 2 exist; from 3 on the answer is 090C, which the driver takes as the end
            // of the table and not as a failure.
            const int i = f.campos.value(1).toInt();
            if (i == 1)
                d = {"DINHEIRO", "N"};
            else if (i == 2)
                d = {"CARTAO", "S"};
            else
                ret = "090C";
        } else if (c == "0902" && ext == "0001") {
            // The same scheme for non-fiscal vouchers, with 0701 as the end.
            const int i = f.campos.value(1).toInt();
            if (i == 1)
                d = {"SANGRIA", "0", "1"};
            else if (i == 2)
                d = {"FUNDO DE TROCO", "0", "1"};
            else
                ret = "0701";
        } else if (c == "0902")
            d = {"RELATORIO", "3"};
        else if (c == "090D") {
            // Fills positions 0 to 24 before giving a value to the ones that need one: position 22
            // is a date and 23 a time, which a plain 0 would not satisfy. Two more fields follow
            // the fixed part.
            for (int i = 0; i < 25; ++i)
                d << "0";
            d[0] = "10";
            d[22] = "16032026";
            d[23] = "235900";
            d << "1800" << "1000";
        } else if (c == "0A01") {
            // Item numbers begin again with each coupon, so the first sale afterwards is item 1.
            itens = 0;
            cancelados.clear();
        } else if (c == "0A02" || c == "0A12") {
            // Counts before answering: the printer, not the driver, assigns the item number.
            d = {QByteArray::number(++itens)};
        } else if (c == "0A18" && ext == "0004") {
            const int n = f.campos.value(1).toInt();
            // After four sales, cancelling 4 succeeds once; a second time, or with 9, the answer
            // is 0907.
            if (n < 1 || n > itens || cancelados.contains(n))
                ret = "0907";
            else
                cancelados << n;
        }
        int sp = 0;
        if (c == "0001" && !status0001.isEmpty()) {
            // Uses up the script one poll at a time and then repeats the last entry, so a list
            // with one entry describes a printer that stays in that state.
            const QPair<int, int> st = status0001.size() > 1 ? status0001.takeFirst() : status0001.first();
            sp = st.first;
            sf = st.second;
        }
        FakeReply r;
        r.corpo = FakeEpson::resposta(f.seq, quint16(sp), quint16(sf), ret, d);
        return r;
    }
    // Returns a copy of the command names taken under the lock, so a test can search it freely.
    QList<QByteArray> comandos()
    {
        std::lock_guard l(m);
        QList<QByteArray> r;
        for (const auto &c : cmds)
            r << c.first;
        return r;
    }
    // Searches from the end and so returns the latest use of the command. If it was not sent, the
    // list is empty and value(i) gives an empty text.
    QList<QByteArray> campos(const QByteArray &cmd)
    {
        std::lock_guard l(m);
        for (int i = int(cmds.size()) - 1; i >= 0; --i)
            if (cmds.at(i).first == cmd)
                return cmds.at(i).second;
        return {};
    }
    // Clears the record only; items sold, cancellations and the status script carry on.
    void limpa()
    {
        std::lock_guard l(m);
        cmds.clear();
    }
};

// A complete setup for one test: temporary program folder, simulated line, printer and active
// facade. The facade is declared after the line and is therefore destroyed before it.
struct Bancada
{
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeEpson>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    // Pass ativa = false when something must be set before activation: the port name, the library
    // or the printer's abilities.
    explicit Bancada(int velocidade = 38400, bool ativa = true)
    {
        imp.velocidade = velocidade;
        // The cheque positions file is looked for beside the program, so each test gets a folder
        // of its own.
        Paths::setProgramDir(dir.path());
        // The driver keeps using the name COM8, from which the port number 8 for the maker's
        // library is also taken, while the serial layer opens the simulated line.
        PortNames::setMapping(QStringLiteral("COM8"), fake.slavePath());
        RegistrarDriverEpson();
        // The handler holds a pointer to this bench, so the bench must not be copied or moved.
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfEpson);
        ecf.setPorta(QStringLiteral("COM8"));
        // A pseudo-terminal has no modem control lines, so the printer's side supplies them.
        ecf.Device().Serial().setModemLines(fake.modemLines());
        // One second, with no pause after commands and no message windows, so that failures come
        // back quickly as exceptions.
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        // The driver object exists only once the model has been chosen above.
        driver()->EsperaOperadorMs = 300;
        if (ativa) {
            ecf.Ativar();
            // Drops the commands of the activation, so that a test sees only its own.
            imp.limpa();
        }
    }
    // An exception leaving a destructor would end the whole test program, and a test may leave the
    // printer in a state where closing fails; hence the empty catch.
    ~Bancada()
    {
        try {
            ecf.Desativar();
        } catch (...) {
        }
        // Both settings belong to the process and would otherwise reach the next test.
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    // The cast is valid only while the facade's model is ecfEpson.
    TVURiECFEpson *driver() { return static_cast<TVURiECFEpson *>(ecf.ECF()); }
};

} // namespace

// Activates against a printer at 115200 baud that the facade was not told about, then checks how
// status words become states and that a second activation keeps the speed found.
TEST(EpsonRoad, AtivacaoDetectaVelocidadeUmaVezSo)
{
    Bancada b(115200, false);
    b.ecf.Ativar();
    EXPECT_EQ(b.ecf.Device().Baud(), 115200);
    EXPECT_EQ(b.ecf.Colunas(), 48);
    EXPECT_EQ(b.ecf.SubModeloECF(), QStringLiteral("TM-T81 FBIII"));
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    b.imp.statusFiscal = 0xC001;
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    b.imp.statusFiscal = 0x8001;
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estDesconhecido);
    b.imp.statusFiscal = 0xC000;
    b.ecf.Desativar();
    b.ecf.Ativar();
    EXPECT_EQ(b.ecf.Device().Baud(), 115200);
    // The simulated line keeps a list of protocol errors; it must be empty even after the search
    // over several speeds.
    EXPECT_TRUE(b.fake.erros().isEmpty()) << b.fake.erros().join('\n').toStdString();
}

// Follows one coupon from opening to cancellation and checks how the arguments are turned into
// fields.
TEST(EpsonRoad, CupomInteiroCancelamentosEContadoresEmCache)
{
    Bancada b;
    b.ecf.setOperador(QStringLiteral("Ana"));
    b.ecf.AbreCupom(QStringLiteral("12345678909"), QStringLiteral("José"), QStringLiteral("Rua A"));
    // Three conversions are checked further down: the code loses its punctuation and becomes
    // "78912", the quantity gets three implied decimals and becomes "2000", and the unit loses its
    // full stop.
    b.ecf.VendeItem(QStringLiteral("789-1.2"), QStringLiteral("CAFÉ"), QStringLiteral("T01"), 2, 9.9, 0,
                    QStringLiteral("UN."));
    b.ecf.VendeItem(QStringLiteral("2"), QStringLiteral("AÇÚCAR"), QStringLiteral("T02"), 1, 4.35);
    b.ecf.VendeItem(QStringLiteral("3"), QStringLiteral("LEITE"), QStringLiteral("T01"), 1, 3.5);
    b.ecf.VendeItem(QStringLiteral("4"), QStringLiteral("PÃO"), QStringLiteral("T01"), 3, 1.25);
    b.ecf.CancelaItemVendido(4);
    // Item 4 has just been cancelled and item 9 was not sold; both get the same refusal, with code
    // and text in the message.
    for (int n : {4, 9}) {
        SCOPED_TRACE(n);
        try {
            b.ecf.CancelaItemVendido(n);
            FAIL() << "cancelou";
        } catch (const EVURiECFSemResposta &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("0907 - Item não encontrado."))) << e.Message().toStdString();
        }
    }
    b.ecf.SubtotalizaCupom(1.5);
    b.ecf.EfetuaPagamento(QStringLiteral("1"), 50);
    // Accented text in the Windows code page, long enough to be wrapped over more than one footer
    // line.
    b.ecf.FechaCupom(
        CodePage::toWindows1252(QStringLiteral("Obrigado pela preferência! Volte sempre, açougue e padaria abertos até às 22h.")));

    const QList<QByteArray> c = b.imp.comandos();
    EXPECT_TRUE(c.contains("0A20"));
    EXPECT_TRUE(c.contains("0A12"));
    const QList<QByteArray> item = b.imp.campos("0A12");
    // The extension and at least six parameters.
    ASSERT_GE(item.size(), 7);
    // campos() returns the last sale, so the first one has to be searched for in the record.
    const QList<QByteArray> primeiro = [&] {
        for (const auto &x : b.imp.cmds)
            if (x.first == "0A12")
                return x.second;
        return QList<QByteArray>{};
    }();
    EXPECT_EQ(primeiro.value(1), QByteArray("78912"));
    EXPECT_EQ(primeiro.value(3), QByteArray("2000"));
    EXPECT_EQ(primeiro.value(4), QByteArray("UN"));
    // An adjustment of 1.5 takes extension 0007 and is sent as 150 hundredths.
    EXPECT_EQ(b.imp.campos("0A04").value(0), B({0x00, 0x07}));
    EXPECT_EQ(b.imp.campos("0A04").value(1), QByteArray("150"));
    EXPECT_EQ(b.imp.campos("0A05").value(2), QByteArray("5000"));
    EXPECT_TRUE(c.contains("0A22"));
    EXPECT_EQ(b.imp.campos("0A22").size(), 9); // extension + 8 lines
    EXPECT_EQ(b.imp.campos("0A06").value(0), B({0x00, 0x01}));

    b.imp.limpa();
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000123"));
    EXPECT_EQ(b.ecf.NumCRZ(), QStringLiteral("0010"));
    // Two counters cost one exchange, because the second is read from the kept answer.
    EXPECT_EQ(b.imp.comandos().count("0907"), 1);

    b.ecf.CancelaCupom();
    // The coupon is cancelled with 0A18, as an item is; the extension 0008 makes the difference.
    EXPECT_EQ(b.imp.campos("0A18").value(0), B({0x00, 0x08}));
}

// Goes through cash movements, reports, fiscal memory readings and tables, checking one
// characteristic field of each.
TEST(EpsonRoad, CaixaLeiturasRelatoriosETabelas)
{
    Bancada b;
    b.ecf.Suprimento(100);
    b.ecf.Sangria(30);
    // Each cash movement is one complete non-fiscal document in a single command.
    EXPECT_EQ(b.imp.comandos().count("0E15"), 2);
    b.ecf.LeituraX();
    EXPECT_TRUE(b.imp.comandos().contains("0802"));
    b.ecf.AbreRelatorioGerencial(0);
    // Report index 0 is turned into 1, because the printer's reports are numbered from 1.
    EXPECT_EQ(b.imp.campos("0E01").value(1), QByteArray("1"));
    b.ecf.LinhaRelatorioGerencial(QByteArray(100, 'X'), 0);
    // At 48 columns, 100 characters are split into lines of 48, 48 and 4, one command for each.
    EXPECT_EQ(b.imp.comandos().count("0E02"), 3);
    b.ecf.FechaRelatorio();
    b.ecf.AbreCupomVinculado(QStringLiteral("123"), QStringLiteral("2"), 10);
    EXPECT_EQ(b.imp.campos("0E30").value(1), QByteArray("2"));
    EXPECT_EQ(b.imp.campos("0E30").value(2), QByteArray("1000"));
    b.ecf.LeituraMemoriaFiscal(10, 40);
    EXPECT_EQ(b.imp.campos("0910").value(1), QByteArray("10"));
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 31), QTime()), true);
    EXPECT_EQ(b.imp.campos("0910").value(0), B({0x00, 0x03}));
    // The dates come after the two places for reduction numbers, so the first date is field 3,
    // whereas in the reading by reductions the first number is field 1.
    EXPECT_EQ(b.imp.campos("0910").value(3), QByteArray("01032026"));
    b.ecf.CarregaAliquotas();
    // The answer holds three full triples and one extra field, which must not become a fourth
    // rate.
    EXPECT_EQ(b.ecf.Aliquotas()->Count(), 3);
    b.ecf.ProgramaAliquota(4.35, QLatin1Char('T'));
    // In binary, 4.35 × 100 is slightly below 435, so the conversion has to round; cutting off the
    // decimals would program 4.34.
    EXPECT_EQ(b.imp.campos("0540").value(1), QByteArray("435"));
    QString fpg = QStringLiteral("VALE");
    b.ecf.ProgramaFormaPagamento(fpg, true);
    // No position was given and forms 1 and 2 are taken, so the next free one is used.
    EXPECT_EQ(b.imp.campos("050C").value(1), QByteArray("3"));
    const QString z = b.ecf.DadosUltimaReducaoZ();
    EXPECT_FALSE(z.isEmpty());
    EXPECT_EQ(b.imp.comandos().count("090D"), 2);
}

// Two refusals that must reach the caller as errors: a code the table has no text for, and a Z
// reduction while a sale is open.
TEST(EpsonRoad, CodigoSemTextoFalhaEReducaoNaoCancelaVendaAberta)
{
    Bancada b;
    // Answers two commands itself and passes the rest on. Commands answered here are not recorded
    // by the Impressora.
    b.fake.setHandler([&](const FakeFrame &f) {
        if (f.comando == "0702") {
            FakeReply r;
            r.corpo = FakeEpson::resposta(f.seq, 0, 0, "0013");
            return r;
        }
        if (f.comando == "0801") {
            FakeReply r;
            // The refusal reports C001, an open sale. The driver may not react by cancelling it,
            // which the missing 0A18 proves below.
            r.corpo = FakeEpson::resposta(f.seq, 0, 0xC001, "0102");
            return r;
        }
        return b.imp.responde(f);
    });
    EXPECT_THROW(b.ecf.CortaPapel(false), EVURiECFSemResposta);
    b.imp.limpa();
    EXPECT_THROW(b.ecf.ReducaoZ(), EVURiECFSemResposta);
    EXPECT_FALSE(b.imp.comandos().contains("0A18")) << "a venda aberta foi cancelada";
}

// Four line conditions on the same drawer query: a refused frame, a busy printer, a corrupted
// answer and no answer at all.
TEST(EpsonRoad, NakOcupadoRespostaCorrompidaETempoEsgotado)
{
    Bancada b;
    int perguntas = 0;
    // Takes the place of the operator: counts the questions and agrees to try again.
    b.driver()->OnMsgRetentar = [&](const QString &, const QString &, bool &r) {
        ++perguntas;
        r = true;
    };
    b.fake.setHandler([&](const FakeFrame &f) {
        static int vez = 0;
        if (f.comando == "0708") {
            // Counts the frames received, not the calls made: the first call uses 1 and 2, because
            // the refused frame is sent again.
            ++vez;
            FakeReply r;
            const QByteArray boa = FakeEpson::resposta(f.seq, 0, 0xC000, "0000", {"S"});
            if (vez == 1)
                return FakeReply::Nak();
            if (vez == 2) {
                // Busy: keep-alive frames longer than the time-out, then the answer.
                r.corpo = FakeEpson::keepAlive() + FakeEpson::keepAlive() + FakeEpson::keepAlive() + boa;
                // A keep-alive frame has seven bytes, 02 80 03 and four checksum digits, so each
                // piece is one whole frame. Three of them 450 ms apart last longer than the
                // one-second time-out.
                r.pedaco = 7;
                r.pausaPedacoMs = 450;
                return r;
            }
            if (vez == 3) {
                QByteArray ruim = boa;
                ruim[ruim.size() - 1] = ruim.at(ruim.size() - 1) == '0' ? '1' : '0';
                r.corpo = ruim;
                // The intact copy goes out when the driver answers NAK, without a new command
                // frame, so the count stays at 3.
                r.corpoAposNak = boa;
                return r;
            }
            r.corpo.clear(); // acknowledged, never answered
            return r;
        }
        return b.imp.responde(f);
    });
    // Refused frame: the operator's "yes" sends it again; then the printer is busy for longer
    // than the time-out, sending keep-alive frames, and answers.
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(b.ecf.GavetaAberta());
    EXPECT_EQ(perguntas, 1);
    // Shows that the driver really waited past its time-out of one second instead of getting a
    // quick answer.
    EXPECT_GT(t.elapsed(), 1000);
    // A corrupted answer is refused with NAK and the printer's second copy is taken.
    EXPECT_TRUE(b.ecf.GavetaAberta());
    // The repeat after a corrupted answer is settled between driver and printer, so the operator
    // is not asked again.
    EXPECT_EQ(perguntas, 1);
    t.restart();
    b.driver()->Retentar = false;
    EXPECT_THROW(b.ecf.GavetaAberta(), EVURiECFTimeOut);
    // The one-second time-out must end the wait; the margin is for slow machines.
    EXPECT_LT(t.elapsed(), 2500);
}

// The printer's identification (0402) answered without its fields, or short of them: a bad answer,
// refused, never an index past the answer.
TEST(EpsonRoad, IdentificacaoSemCamposERecusadaComoRespostaInvalida)
{
    Bancada b;
    // First no fields at all, then three out of nine: the short answer does contain a serial
    // number and must be refused all the same.
    for (const QList<QByteArray> &campos : {QList<QByteArray>{}, QList<QByteArray>{"EP01234567", "MFD0001", "EPSON"}}) {
        b.imp.info0402 = campos;
        try {
            b.ecf.NumSerie();
            ADD_FAILURE() << "accepted " << campos.size() << " fields";
        } catch (const EVURiECFErro &e) {
            EXPECT_TRUE(e.Message().startsWith("Resposta inválida da impressora")) << e.Message().toStdString();
        }
    }
    b.imp.info0402 = {"EP01234567", "MFD0001", "EPSON", "TM-T81 FBIII", "", "01.00.01", "", "", "01012020"};
    // A good answer is accepted right after the bad ones, so the failures left nothing behind in
    // the driver.
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("EP01234567"));
}

// Daylight saving is sent only when it changes something, and changing the operator may not wait
// for ever.
TEST(EpsonRoad, HorarioDeVeraoPedidoEOperadorComLimite)
{
    Bancada b;
    // The printer already reports it as off, so a command here would switch it on.
    b.ecf.MudaHorarioVerao(false);
    EXPECT_FALSE(b.imp.comandos().contains("0510"));
    b.ecf.MudaHorarioVerao(true);
    EXPECT_TRUE(b.imp.comandos().contains("0510"));
    // A printer that never gives a coupon number does not hold the operator change for ever.
    b.fake.setHandler([&](const FakeFrame &f) {
        if (f.comando == "0907") {
            FakeReply r;
            // Succeeds but with an empty coupon number, so waiting for a usable number would not
            // end without a limit.
            r.corpo = FakeEpson::resposta(f.seq, 0, 0xC000, "0000", {""});
            return r;
        }
        return b.imp.responde(f);
    });
    QElapsedTimer t;
    t.start();
    b.ecf.IdentificaOperador(QStringLiteral("Beto"));
    // The bench limits this wait to 300 ms; the bound here is generous and only excludes an
    // endless one.
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(b.imp.comandos().contains("0550"));
}

// Sends each code of the table as the answer to one real query and checks the exception the
// operator would see, not just the table lookup.
TEST(EpsonCodigos, CadaCodigoDaTabelaChegaAoOperador)
{
    Bancada b;
    QList<int> codigos;
    for (const DriverKit::CodigoTexto &c : TabelaErrosEpson().Itens())
        codigos << c.codigo;
    // The handler holds a reference to this variable; it is changed only between calls, while no
    // command is under way.
    int atual = 0;
    b.fake.setHandler([&](const FakeFrame &f) {
        if (f.comando == "0708") {
            FakeReply r;
            r.corpo = FakeEpson::resposta(f.seq, 0, 0xC000, DriverKit::Hex4(quint16(atual)));
            return r;
        }
        return b.imp.responde(f);
    });
    for (int c : codigos) {
        SCOPED_TRACE(c);
        atual = c;
        try {
            b.ecf.GavetaAberta();
            ADD_FAILURE() << "aceito";
        } catch (const EVURiECFSemPapel &) {
            // Code 0304 is the one that gets an exception type of its own, so callers can react to
            // missing paper.
            EXPECT_EQ(c, 0x0304);
        } catch (const EVURiECFSemResposta &e) {
            EXPECT_TRUE(e.Message().endsWith(QString::fromLatin1(DriverKit::Hex4(quint16(c))) + QStringLiteral(" - ")
                                             + TabelaErrosEpson().Texto(c)))
                << e.Message().toStdString();
        }
    }
}

// --- cheques and CMC-7 -----------------------------------------------------------------------------

namespace {
// Leaves only the parameters, so that a whole list can be compared in one expectation.
QList<QByteArray> camposDe(Impressora &imp, const QByteArray &cmd)
{
    QList<QByteArray> c = imp.campos(cmd);
    if (!c.isEmpty())
        c.removeFirst(); // the extension
    return c;
}

// Writes the bytes as given, without changing line ends. ASSERT_TRUE returns only from this
// function, so the calling test goes on after a failure.
void escreve(const QString &arquivo, const QByteArray &texto)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(texto);
}
} // namespace

// Checks the positions chosen for a bank, the conversion and trimming of the texts, and the wait
// for the end of printing.
TEST(EpsonCheque, PosicoesDoBancoValorETextosEEsperaPelaImpressao)
{
    Bancada b;
    b.driver()->PausaChequeMs = 10;
    // A line is a bank with three digits and fifteen positions. Bank "1" must find "001"; distinct
    // numbers make a mix-up of lines or columns visible.
    escreve(b.dir.filePath(QStringLiteral("poscheque.dat")),
            "001=101,102,103,104,15,16,17,108,109,110,111,112,113,114,115\r\n"
            "000=201,202,203,204,25,26,27,208,209,210,211,212,213,214,215\r\n");
    // Printing (bit 9) with the fiscal word keeping the wait (bit 5), then done.
    b.imp.status0001 = {{0x200, 0xC020}, {0x200, 0xC040}, {0x200, 0xC000}, {0, 0xC000}};
    b.ecf.ImprimeCheque(QStringLiteral("1"), 1234.5, QStringLiteral("Padaria Pão de Açúcar Comércio de Alimentos Ltda ME"),
                        QStringLiteral("São José dos Campos do Interior Paulista"), QDateTime(QDate(2026, 3, 17), QTime()),
                        QStringLiteral("Referente à NF 123\r\n  "));
    const QList<QByteArray> c = b.imp.comandos();
    ASSERT_TRUE(c.contains("0502"));
    // The line's last six numbers go out in EE18 and its first nine in EE1A, each list preceded by
    // "01".
    EXPECT_EQ(camposDe(b.imp, "EE18"), (QList<QByteArray>{"01", "110", "111", "112", "113", "114", "115"}));
    EXPECT_EQ(camposDe(b.imp, "EE1A"),
              (QList<QByteArray>{"01", "101", "102", "103", "104", "15", "16", "17", "108", "109"}));
    const QList<QByteArray> ch = camposDe(b.imp, "EE10");
    ASSERT_EQ(ch.size(), 7);
    EXPECT_EQ(ch.at(0), QByteArray("01"));
    EXPECT_EQ(ch.at(1), QByteArray("123450"));
    // The payee is cut to 40 characters and the city to 30.
    EXPECT_EQ(ch.at(2).size(), 40);
    // The text goes out in the printer's code page, one byte per letter: ã is C6, ç is 87 and ú is
    // A3.
    EXPECT_TRUE(ch.at(2).startsWith("Padaria P\xC6o de A\x87\xA3")) << ch.at(2).toHex().constData();
    EXPECT_EQ(ch.at(3).size(), 30);
    // Line ends and blanks at the end of the note are removed, and the unused second line is sent
    // empty.
    EXPECT_EQ(ch.at(4), QByteArray("Referente \x85 NF 123"));
    EXPECT_TRUE(ch.at(5).isEmpty());
    EXPECT_EQ(ch.at(6), QByteArray("17032026"));
    // Three of the four scripted polls are used. The remaining idle entry repeats, so the later
    // cheques in this test finish at once.
    EXPECT_EQ(c.count("0001"), 3) << "a espera parou antes da impressora terminar";

    // A bank without its own line takes the file's "000"; a file without "000" the built-in one.
    b.imp.limpa();
    b.ecf.ImprimeCheque(QStringLiteral("341"), 10, QStringLiteral("A"), QStringLiteral("B"), QDateTime::currentDateTime(), {});
    // Bank 341 has no line, so the first of the last six numbers comes from "000": 210, not 110.
    EXPECT_EQ(camposDe(b.imp, "EE18").value(1), QByteArray("210"));
    // Replaces the file with one that has neither the bank asked for nor "000", which leaves the
    // driver's own positions.
    escreve(b.dir.filePath(QStringLiteral("poscheque.dat")), "001=1,2\n");
    b.ecf.ImprimeCheque(QStringLiteral("237"), 10, QStringLiteral("A"), QStringLiteral("B"), QDateTime::currentDateTime(), {});
    EXPECT_EQ(camposDe(b.imp, "EE18"), (QList<QByteArray>{"01", "240", "150", "840", "205", "840", "247"}));
    EXPECT_EQ(camposDe(b.imp, "EE1A").value(5), QByteArray("14"));

    b.ecf.CancelaImpressaoCheque();
    EXPECT_TRUE(b.imp.comandos().contains("EE12"));
}

// Covers a printer that stays in the printing state and one without a cheque station.
TEST(EpsonCheque, EsperaTemLimiteESemEstacaoDeChequeRecusa)
{
    {
        Bancada b;
        b.driver()->PausaChequeMs = 10;
        b.driver()->EsperaChequeMs = 300;
        // A single entry repeats for ever, so only the driver's limit of 300 ms can end the wait.
        b.imp.status0001 = {{0x200, 0xC020}};
        QElapsedTimer t;
        t.start();
        EXPECT_THROW(b.ecf.ImprimeCheque(QStringLiteral("1"), 10, QStringLiteral("A"), QStringLiteral("B"),
                                         QDateTime::currentDateTime(), {}),
                     EVURiECFTimeOut);
        EXPECT_LT(t.elapsed(), 3000);
    }
    Bancada b(38400, false);
    // Has to precede Ativar, because the driver learns of the station there.
    b.imp.cheque = false;
    b.ecf.Ativar();
    b.imp.limpa();
    try {
        b.ecf.ImprimeCheque(QStringLiteral("1"), 10, QStringLiteral("A"), QStringLiteral("B"), QDateTime::currentDateTime(), {});
        FAIL() << "cheque aceito sem estação de cheque";
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Rotina de Impressão de Cheques não implementada"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(b.imp.comandos().contains("EE10"));
    // Cancelling without a station is silent, so general clean-up code can call it on any printer;
    // no command goes out.
    b.ecf.CancelaImpressaoCheque();
    EXPECT_FALSE(b.imp.comandos().contains("EE12"));
    EXPECT_THROW(b.ecf.LeituraCMC7(), EVURiECFErro);
}

// Follows the reader from start to release, first with a cheque and then without one.
TEST(EpsonCheque, LeituraCMC7EsperaOChequeEDevolveALeitura)
{
    Bancada b(38400, false);
    b.imp.cmc7 = true;
    b.ecf.Ativar();
    b.imp.limpa();
    b.driver()->PausaChequeMs = 10;
    // Waiting for the cheque (bits 9 and 10), then read (bit 4).
    b.imp.status0001 = {{0x600, 0xC000}, {0x600, 0xC000}, {0x610, 0xC000}, {0, 0xC000}};
    EXPECT_EQ(b.ecf.LeituraCMC7(), QByteArray("<23456789<0123456789>123456789012:"));
    EXPECT_EQ(camposDe(b.imp, "0721"), (QList<QByteArray>{"1", "N", "N"}));
    const QList<QByteArray> c = b.imp.comandos();
    // The third poll has bit 4 set and ends the wait, so the fourth entry is not used by it.
    EXPECT_EQ(c.count("0001"), 3);
    ASSERT_TRUE(c.contains("0724"));
    // The reader has to be released after the line has been fetched, not before.
    EXPECT_EQ(c.last(), QByteArray("0722"));

    // Nobody inserts a cheque: the reading ends within its bound and the reader is released.
    b.imp.limpa();
    b.driver()->EsperaChequeMs = 300;
    b.imp.status0001 = {{0x600, 0xC000}};
    EXPECT_THROW(b.ecf.LeituraCMC7(), EVURiECFTimeOut);
    EXPECT_FALSE(b.imp.comandos().contains("0724"));
    // The release is also the last command after a time-out; otherwise the reader would go on
    // waiting for a cheque.
    EXPECT_EQ(b.imp.comandos().last(), QByteArray("0722"));
}

// --- the maker's library -----------------------------------------------------------------------------

TEST(EpsonBiblioteca, MascaraDosDocumentosTiposEBarras)
{
    using D = TVURiECFTipoDocumento;
    using F = TVURiECFFinalizaArqMFD;
    // Each kind of document is one bit and the set is their sum: 16 + 8 + 1 = 25.
    EXPECT_EQ(TVURiECFEpson::DocumentosToNum({D::docCF, D::docLX, D::docRG}), 25);
    EXPECT_EQ(TVURiECFEpson::DocumentosToNum(docTodosSet()), 65535);
    // An empty set means no restriction and gives the same mask as the full one.
    EXPECT_EQ(TVURiECFEpson::DocumentosToNum({}), 65535);
    // Five kinds, five bits: 128 + 64 + 32 + 4 + 2 = 230.
    EXPECT_EQ(TVURiECFEpson::DocumentosToNum({D::docRZ, D::docLMF, D::docCCD, D::docCNF, D::docCNFCancelamento}), 230);
    // Kinds without a bit of their own leave 0; that must not be confused with the empty set's
    // 65535.
    EXPECT_EQ(TVURiECFEpson::DocumentosToNum({D::docSangria, D::docCFBP}), 0);
    struct Caso
    {
        F f;
        int geracao, tipo;
    } casos[] = {{F::finMF, 1, 0},   {F::finMFD, 2, 0},      {F::finNFP, 2, 0},       {F::finNFPTDM, 11, 0},
                 {F::finTDM, 3, 0},  {F::finRZ, 3, 0},       {F::finSintegra, 3, 127}, {F::finSPED, 3, 256}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(int(c.f));
        EXPECT_EQ(TVURiECFEpson::TipoGeracaoDLL(c.f), c.geracao);
        EXPECT_EQ(TVURiECFEpson::TipoArquivoDLL(c.f), c.tipo);
    }
    EXPECT_EQ(TVURiECFEpson::DuplicaBarras("C:\\Dados\\VURi"), QByteArray("C:\\\\Dados\\\\VURi"));
    // One doubled backslash marks the path as already treated, so the single one further on is
    // left alone.
    EXPECT_EQ(TVURiECFEpson::DuplicaBarras("C:\\\\Dados\\VURi"), QByteArray("C:\\\\Dados\\VURi"));
    EXPECT_EQ(TVURiECFEpson::DuplicaBarras("/var/dados/VURi"), QByteArray("/var/dados/VURi"));
}

namespace {
// The maker's library, in process: it answers the commands from the same printer as the pty and
// writes the files it is asked for.
struct BibliotecaEpson
{
    // The library's functions are plain C functions with no place for an object, so their state
    // has to be static. It outlives a test, which is why instala() sets it again.
    static inline Impressora *imp = nullptr;
    // Asked at the moment of a file call, to learn whether the driver has let go of the serial
    // port.
    static inline std::function<bool()> portaLivre;
    static inline bool portaLivreNaChamada = false;
    static inline int abertas = 0, fechadas = 0, ead = -1, enviados = 0, velocidade = 0, porta = -1;
    // Results to return from the file calls and from the command call; nonzero plays a failure.
    static inline int retornoArquivo = 0, retornoEnvio = 0;
    // When false, calls report success without writing a file, which the driver must notice by
    // itself.
    static inline bool gera = true;
    // The arguments of the latest file call as text, in their order.
    static inline QList<QByteArray> chamada;

    static int Abre(int v, int p)
    {
        ++abertas;
        velocidade = v;
        porta = p;
        return 0;
    }
    static int Fecha()
    {
        ++fechadas;
        return 0;
    }
    static int Ead(int f)
    {
        ead = f;
        return 0;
    }
    // Notes the state of the port first, so it is known even for calls that write nothing.
    static void gravaSe(const QByteArray &nome)
    {
        portaLivreNaChamada = portaLivre && portaLivre();
        if (!gera)
            return;
        QFile f(QString::fromLocal8Bit(nome));
        if (f.open(QIODevice::WriteOnly))
            f.write("gerado");
    }
    static int Dados(const char *i, const char *f, int faixa, int mascara, int geracao, int tipo, const char *prefixo)
    {
        chamada = {i, f, QByteArray::number(faixa), QByteArray::number(mascara), QByteArray::number(geracao),
                   QByteArray::number(tipo), prefixo};
        // The ending depends on the generation type: _ESP.txt for 0 and _CTP.txt for others, so
        // the driver has to look for the right one.
        gravaSe(QByteArray(prefixo) + (geracao == 0 ? "_ESP.txt" : "_CTP.txt"));
        return retornoArquivo;
    }
    static int Binarios(const char *i, const char *f, int faixa, const char *mf, const char *mfd)
    {
        chamada = {i, f, QByteArray::number(faixa), mf, mfd};
        // Writes the MFD file alone; the MF name is recorded but no file is made for it.
        gravaSe(mfd);
        return retornoArquivo;
    }
    static int BinarioMF(const char *n)
    {
        chamada = {"MF", n};
        gravaSe(n);
        return retornoArquivo;
    }
    static int BinarioMFD(const char *n)
    {
        chamada = {"MFD", n};
        gravaSe(n);
        return retornoArquivo;
    }
    // Turns the library's text form into the frame the printer model expects, lets it answer and
    // packs the result into the two buffers, so both routes share one printer behaviour.
    static int Envia(const char *comando, char *status, char *resposta)
    {
        ++enviados;
        const QList<QByteArray> partes = QByteArray(comando).split('|');
        FakeFrame f;
        f.comando = partes.value(0);
        // Back to raw bytes, because that is how the extension arrives over the serial line; the
        // comparisons in Impressora then work for both.
        f.campos << QByteArray::fromHex(partes.value(1));
        for (int i = 2; i < partes.size(); ++i)
            f.campos << partes.at(i);
        // The model stays silent at a wrong speed, so its own speed is used.
        f.baud = imp->velocidade;
        f.seq = 0x81;
        TVURiECFEpsonResposta r(nullptr);
        r.setResposta(imp->responde(f).corpo);
        // Twenty characters: eight zeros, the printer word, the fiscal word and the return code,
        // each of the last three in four hexadecimal digits.
        const QByteArray st = "0000" "0000" + DriverKit::Hex4(quint16(r.StatusPrinter()))
            + DriverKit::Hex4(quint16(r.StatusFiscal())) + r.Retorno().toLatin1();
        QByteArray dados;
        for (int i = 0; i < r.Params().size(); ++i)
            dados += (i ? "|" : "") + r.Param(i);
        // Copies at most 20 and 4096 characters and adds no final NUL, so the caller's buffers
        // must be at least that large and cleared beforehand.
        std::memcpy(status, st.constData(), size_t(qMin<qsizetype>(st.size(), 20)));
        std::memcpy(resposta, dados.constData(), size_t(qMin<qsizetype>(dados.size(), 4096)));
        // Returned after the buffers are filled, so a failing call can carry a header that says
        // success.
        return retornoEnvio;
    }
    // Connects the functions to one printer, resets the counters and switches, and replaces the
    // factory by which the driver loads its library. Call it before the driver's first use of the
    // library.
    static void instala(Impressora &i)
    {
        imp = &i;
        abertas = fechadas = enviados = 0;
        ead = porta = -1;
        retornoArquivo = retornoEnvio = 0;
        gera = true;
        portaLivreNaChamada = false;
        chamada.clear();
        DriverKit::setFabricaBiblioteca([](const QString &caminho) {
            // Defines the eight names the driver binds; if one were absent, loading would fail.
            auto b = std::make_unique<DriverKit::BibliotecaEmProcesso>(caminho);
            b->Define("EPSON_Serial_Abrir_Porta", &Abre);
            b->Define("EPSON_Serial_Fechar_Porta", &Fecha);
            b->Define("EPSON_Config_Habilita_EAD", &Ead);
            b->Define("EPSON_Obter_Dados_MF_MFD", &Dados);
            b->Define("EPSON_Send_From_FileEXX", &Envia);
            b->Define("EPSON_Obter_Arquivos_Binarios", &Binarios);
            b->Define("EPSON_Obter_Arquivo_Binario_MF", &BinarioMF);
            b->Define("EPSON_Obter_Arquivo_Binario_MFD", &BinarioMFD);
            return std::unique_ptr<DriverKit::BibliotecaFabricante>(std::move(b));
        });
    }
    ~BibliotecaEpson()
    {
        // Restores normal loading for later tests. portaLivre may refer to a test's bench, so the
        // helper is declared after the bench and is gone before it.
        DriverKit::setFabricaBiblioteca({});
        portaLivre = {};
        imp = nullptr;
    }
};

// A missing file and an empty one both give an empty result; use QFileInfo::exists to tell them
// apart.
QByteArray conteudo(const QString &arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Runs the file operations on an active printer: the serial port is lent to the library for the
// call and must be back afterwards, whether the call succeeds, fails or writes nothing.
TEST(EpsonBiblioteca, ArquivosComAPortaEmprestadaEDevolvida)
{
    using D = TVURiECFTipoDocumento;
    Bancada b;
    BibliotecaEpson lib;
    BibliotecaEpson::instala(b.imp);
    BibliotecaEpson::portaLivre = [&] { return !b.ecf.Device().Ativo(); };
    b.driver()->PausaReativacaoMs = 0;
    const QString pasta = b.dir.filePath(QStringLiteral("saida")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(pasta));
    // Leftovers with the library's prefix: if they were not removed first, an old file could be
    // delivered as the new one.
    escreve(pasta + QStringLiteral("VURi_ESP.txt"), "de outra vez");
    escreve(pasta + QStringLiteral("VURi_ABC.txt"), "x");
    const QByteArray alvo = QFile::encodeName(pasta + QStringLiteral("espelho.txt"));
    const QDateTime di(QDate(2026, 3, 1), QTime()), df(QDate(2026, 3, 2), QTime());

    b.ecf.EspelhoMFD_DLL(di, df, alvo, {D::docCF, D::docLX, D::docRG});
    // Dates with day first, range kind 0, mask 25 for the three documents, generation 0, file type
    // 0 and the prefix VURi in the target's folder.
    EXPECT_EQ(BibliotecaEpson::chamada,
              (QList<QByteArray>{"01032026", "02032026", "0", "25", "0", "0", QFile::encodeName(pasta) + "VURi"}));
    EXPECT_TRUE(BibliotecaEpson::portaLivreNaChamada) << "a biblioteca chamada com a porta ainda aberta";
    EXPECT_EQ(BibliotecaEpson::velocidade, 38400);
    EXPECT_EQ(BibliotecaEpson::porta, 8);
    EXPECT_EQ(BibliotecaEpson::ead, 0);
    EXPECT_EQ(BibliotecaEpson::abertas, 1);
    // One opening and one closing; an unmatched opening would keep the port from the driver.
    EXPECT_EQ(BibliotecaEpson::fechadas, 1);
    EXPECT_TRUE(b.ecf.Ativo());
    EXPECT_TRUE(b.ecf.Device().Ativo());
    // The library chose the name VURi_ESP.txt; the driver has to deliver the content under the
    // name asked for.
    EXPECT_EQ(conteudo(QString::fromLocal8Bit(alvo)), QByteArray("gerado"));
    EXPECT_FALSE(QFileInfo::exists(pasta + QStringLiteral("VURi_ABC.txt")));
    // The printer answers on the port taken back.
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000123"));

    b.ecf.EspelhoMFD_DLL(15, 20, alvo, docTodosSet());
    // COO limits are padded to six digits and marked as range kind 2.
    EXPECT_EQ(BibliotecaEpson::chamada.mid(0, 4), (QList<QByteArray>{"000015", "000020", "2", "65535"}));
    b.ecf.ArquivoMFD_DLL(di, df, alvo, {D::docCF}, TVURiECFFinalizaArqMFD::finSPED);
    // Here the document set is not passed on, so the mask is 0 although docCF was given; the
    // purpose finSPED gives 3 and 256.
    EXPECT_EQ(BibliotecaEpson::chamada.mid(2, 4), (QList<QByteArray>{"0", "0", "3", "256"}));
    b.ecf.ArquivoMFD_DLL(10, 12, alvo, docTodosSet(), TVURiECFFinalizaArqMFD::finMFD, TVURiECFTipoContador::tpcCRZ);
    // CRZ limits have four digits and range kind 1.
    EXPECT_EQ(BibliotecaEpson::chamada.mid(0, 5), (QList<QByteArray>{"0010", "0012", "1", "0", "2"}));

    // Counters of COO are refused before the port is touched.
    const int abertas = BibliotecaEpson::abertas;
    try {
        b.ecf.ArquivoMFD_DLL(1, 2, alvo, docTodosSet(), TVURiECFFinalizaArqMFD::finMFD, TVURiECFTipoContador::tpcCOO);
        FAIL() << "COO aceito";
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Função não suportada pelo modelo de ECF utilizado"));
    }
    EXPECT_EQ(BibliotecaEpson::abertas, abertas);

    // A failed call and a file not written: the error names them, the port comes back all the same.
    BibliotecaEpson::retornoArquivo = 7;
    try {
        b.ecf.EspelhoMFD_DLL(di, df, alvo);
        FAIL() << "erro da biblioteca aceito";
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao executar EPSON_Obter_Dados_MF_MFD.\r\nCod.: 7"));
    }
    EXPECT_TRUE(b.ecf.Device().Ativo());
    // After the failed call, openings and closings still balance.
    EXPECT_EQ(BibliotecaEpson::abertas, BibliotecaEpson::fechadas);
    BibliotecaEpson::retornoArquivo = 0;
    // The library now reports success but writes nothing, so the missing file itself has to be the
    // error.
    BibliotecaEpson::gera = false;
    try {
        b.ecf.EspelhoMFD_DLL(di, df, alvo);
        FAIL() << "arquivo não gerado aceito";
    } catch (const EVURiECFErro &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro na execução de EPSON_Obter_Dados_MF_MFD.\r\nArquivo: ") + pasta
                                   + QStringLiteral("VURi_ESP.txt não gerado"));
    }
    try {
        b.ecf.ArquivoMFD_DLL(10, 12, alvo, docTodosSet(), TVURiECFFinalizaArqMFD::finMFD, TVURiECFTipoContador::tpcCRZ);
        FAIL() << "arquivo não gerado aceito";
    } catch (const EVURiECFErro &e) {
        // On this route the message puts the file name in quotation marks, unlike the mirror
        // above.
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("\"") + pasta + QStringLiteral("VURi_CTP.txt\" não gerado")))
            << e.Message().toStdString();
    }
    EXPECT_TRUE(b.ecf.Ativo());
    BibliotecaEpson::gera = true;

    // Binary downloads: the whole memory, and the MFD of a range beside its MF.
    const QByteArray mf = QFile::encodeName(pasta + QStringLiteral("mf.bin"));
    b.ecf.ArquivoMF_Binario_DLL(mf);
    EXPECT_EQ(BibliotecaEpson::chamada, (QList<QByteArray>{"MF", mf}));
    const QByteArray mfd = QFile::encodeName(pasta + QStringLiteral("mfd.bin"));
    b.ecf.ArquivoMFD_Binario_DLL(mfd, di, df);
    // A range download also needs a name for the MF, and the driver puts MF.bin beside the target.
    EXPECT_EQ(BibliotecaEpson::chamada,
              (QList<QByteArray>{"01032026", "02032026", "0", QFile::encodeName(pasta) + "MF.bin", mfd}));
    b.ecf.ArquivoMFD_Binario_DLL(mfd, 5, 9);
    EXPECT_EQ(BibliotecaEpson::chamada.value(2), QByteArray("2"));
    BibliotecaEpson::gera = false;
    EXPECT_THROW(b.ecf.ArquivoMFD_Binario_DLL(mfd), EVURiECFErro);
    // The earlier download had this name. It has to be deleted before the call, so that a failure
    // leaves no old file that looks new.
    EXPECT_FALSE(QFileInfo::exists(QString::fromLocal8Bit(mfd))) << "o arquivo anterior ficou como se fosse o novo";
    EXPECT_TRUE(b.ecf.Ativo());
    EXPECT_EQ(BibliotecaEpson::abertas, BibliotecaEpson::fechadas);
}

// A download must not activate a driver that was inactive, and a missing library must not disturb
// an active one.
TEST(EpsonBiblioteca, InativoFicaInativoESemBibliotecaNaoEstaDisponivel)
{
    {
        Bancada b;
        BibliotecaEpson lib;
        BibliotecaEpson::instala(b.imp);
        b.driver()->PausaReativacaoMs = 0;
        b.ecf.Desativar();
        const QByteArray mf = QFile::encodeName(b.dir.filePath(QStringLiteral("mf.bin")));
        // Called on the driver directly, to see its own handling of the inactive state.
        b.ecf.ECF()->ArquivoMF_Binario_DLL(mf);
        EXPECT_EQ(BibliotecaEpson::abertas, 1);
        EXPECT_EQ(BibliotecaEpson::fechadas, 1);
        EXPECT_FALSE(b.driver()->Ativo());
    }
    Bancada b;
    // The helper of the inner block is gone and normal loading is back; this folder contains no
    // library.
    b.ecf.setPathDLL(b.dir.path());
    try {
        b.ecf.ArquivoMF_Binario_DLL(QFile::encodeName(b.dir.filePath(QStringLiteral("mf.bin"))));
        FAIL() << "sem biblioteca";
    } catch (const EVURiECFErro &e) {
        // The message names a function other than the one this download uses, because the entry
        // points are bound together before the first call.
        EXPECT_EQ(e.Message(), QStringLiteral("Erro ao carregar a função:EPSON_Obter_Dados_MF_MFD de: InterfaceEpson.dll"));
    }
    // Loading fails before the port is given up, so the printer is still active.
    EXPECT_TRUE(b.ecf.Ativo());
}

// With the port named "DLL", activation, sales and files go through the library and the serial
// line is not used.
TEST(EpsonBiblioteca, PortaDaBibliotecaLevaOsComandos)
{
    Bancada b(38400, false);
    BibliotecaEpson lib;
    BibliotecaEpson::instala(b.imp);
    b.ecf.setPorta(QStringLiteral("DLL"));
    b.ecf.Ativar();
    EXPECT_TRUE(b.driver()->UsarDLL());
    EXPECT_EQ(BibliotecaEpson::abertas, 1);
    // There is no number to take from the name, so the library gets port 0.
    EXPECT_EQ(BibliotecaEpson::porta, 0);
    EXPECT_EQ(BibliotecaEpson::ead, 0);
    // Text for the library route uses code page 852.
    EXPECT_EQ(b.driver()->PaginaDeCodigo, 852);
    EXPECT_EQ(b.ecf.Colunas(), 48);
    EXPECT_TRUE(b.fake.frames().isEmpty()) << "comando pela porta serial";
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    b.imp.statusFiscal = 0xC001;
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    b.imp.statusFiscal = 0xC000;

    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ITEM|A"), QStringLiteral("T01"), 1, 2.5);
    // A bar inside a parameter does not split it.
    EXPECT_EQ(b.imp.campos("0A12").value(2), QByteArray("ITEM/A"));
    // The return code travels in the status header here, yet the exception must be the same as
    // over the serial line.
    try {
        b.ecf.CancelaItemVendido(9);
        FAIL() << "cancelou";
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("0907 - Item não encontrado."))) << e.Message().toStdString();
    }
    // A file while active: the library holds the port already.
    const QByteArray alvo = QFile::encodeName(b.dir.filePath(QStringLiteral("espelho.txt")));
    b.ecf.EspelhoMFD_DLL(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 1), QTime()), alvo);
    // The library has held the port since activation; opening it again, or closing it after the
    // file, would cut the active driver off.
    EXPECT_EQ(BibliotecaEpson::abertas, 1);
    EXPECT_EQ(BibliotecaEpson::fechadas, 0);
    EXPECT_TRUE(b.ecf.Ativo());
    // A failed call is an error whatever its status header says.
    BibliotecaEpson::retornoEnvio = 1;
    // The header still says 0000; the nonzero result of the call alone must make this fail.
    EXPECT_THROW(b.ecf.GavetaAberta(), EVURiECFSemResposta);
    BibliotecaEpson::retornoEnvio = 0;
    EXPECT_NO_THROW(b.ecf.GavetaAberta());
    b.ecf.Desativar();
    // Deactivation closes the opening made by Ativar, the only one in this test.
    EXPECT_EQ(BibliotecaEpson::fechadas, 1);
}

// A payment form's index is its number as the frames carry it (1, not 01): the linked voucher
// of form 2 is found, and a payment taken from the list goes out as "1".
TEST(EpsonRoad, FormasDePagamentoPeloIndiceDoQuadro)
{
    // Starts from a plain bench and loads the forms explicitly, so that the list's own numbers can
    // be checked before they are used.
    Bancada b;
    b.ecf.CarregaFormasPagamento();
    TVURiECFFormasPagamento *l = b.ecf.FormasPagamento();
    ASSERT_EQ(l->Count(), 2);
    // No padding: the linked coupon looks up "2" in this list, and "02" would not match it.
    EXPECT_EQ(l->GetObject(0)->Indice, QStringLiteral("1"));
    EXPECT_EQ(l->GetObject(1)->Indice, QStringLiteral("2"));
    b.imp.limpa();
    b.ecf.AbreCupomVinculado(QStringLiteral("123"), QStringLiteral("2"), QString(), 10);
    EXPECT_EQ(b.imp.campos("0E30").value(1), QByteArray("2"));
    b.ecf.AbreNaoFiscal(QString(), QString(), QString());
    // Takes the index out of the list and sends it back, so listing and paying must write the
    // number in the same way.
    b.ecf.EfetuaPagamentoNaoFiscal(b.ecf.AchaFPGDescricao(QStringLiteral("DINHEIRO"))->Indice, 5, {}, false);
    EXPECT_EQ(b.imp.campos("0E1A").value(1), QByteArray("1"));
}
