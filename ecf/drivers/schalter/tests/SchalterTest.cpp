/*
 * Exercises the Schalter driver end to end against a scripted printer, and its frame, message and
 * end-of-answer helpers on their own. Bancada joins a facade to the fake printer through a mapped
 * COM3; what the driver writes reaches Impressora::responde, which records the command, moves a
 * small state machine and builds the answer. The tests then compare recorded command bytes with
 * the values the facade returns. The handler and the port mapping must be in place before
 * activation, whose traffic is cleared so that command counts start at zero. Tests stage a printer
 * state by changing its fields, and queue one-off replies for failures.
 */
#include "ecf/drivers/schalter/VURiECFSchalter.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeSchalter.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Takes ints so that codes above 127 can be written in decimal; char(b) keeps the low eight bits,
// so 223 becomes the byte 0xDF.
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}
// The command code as one raw byte, not as digits: c(5) is the byte 5, whereas "5" would be the
// byte 53.
QByteArray c(int k) { return QByteArray(1, char(k)); }

// Table answers after the echoed code (position 4 on).
QByteArray forma(const QByteArray &desc, bool vinculado, const QByteArray &total = {})
{
    // Counting from position 4: the in-use mark at 4, the voucher flag at 5, the description at
    // 6-25, a blank, the total at 27-46. leftJustified pads but does not cut, so a description
    // over 20 characters would shift the total.
    return QByteArray("S") + (vinculado ? 'S' : 'N') + desc.leftJustified(20, ' ') + ' ' + total.rightJustified(20, ' ');
}
QByteArray comprovante(const QByteArray &desc, bool vinculado, const QByteArray &fpg)
{
    // Counting from position 4: the in-use mark, 20 characters of description, five blanks, the
    // voucher flag at 30 and the linked payment form at 31-32.
    return "S" + desc.leftJustified(20, ' ') + QByteArray(5, ' ') + (vinculado ? 'S' : 'N') + fpg;
}

// A Schalter printer after its public layout: status 223 (8 bytes), register 224 (73), the
// identification 228 (53), the table queries and the text readings ended by EOT.
struct Impressora
{
    // Held by responde, comandos and limpa, so that copying or clearing cmds cannot overlap an
    // append made by the handler.
    std::mutex m;
    QByteArray versao = "3,10"; // empty: the identification has no version (older firmware)
    // The state letter sent in the status answer. Commands move it in responde, and tests
    // overwrite it to stage a state.
    char letra = 'x';
    char documento = '1';
    // Number in the register answer. The commands that close or cancel a document raise it by one.
    int coo = 41;
    int sensores = 0;
    QMap<int, QByteArray> aliquotas; // index -> 42-byte answer data (after the code)
    QMap<int, QByteArray> formas;    // 48
    QMap<int, QByteArray> cnfs;      // 124
    QByteArray dadosX;
    QList<QByteArray> cmds;

    Impressora()
    {
        aliquotas[1] = "T17,00 " + QByteArray("100,00").rightJustified(16, ' ');
        formas[0] = forma("DINHEIRO", false);
    }

    // Plays the printer: records the command, then answers by its first byte. Queries answer from
    // the fields above; action commands first move letra, documento or coo, so the driver's next
    // status or register query sees the effect.
    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        const QByteArray &k = f.comando;
        const int cod = quint8(k.at(0));
        // Status polls stay out of cmds, otherwise the counts and the n-th command lookups of the
        // tests would depend on how often the driver polls.
        if (k.at(0) == 'n' || cod != 223)
            cmds << k;
        // A lone zero byte is the plain success answer, for which MensagemErro gives an empty
        // text.
        auto ok = [] { return FakeSchalter::bytes(B({0})); };
        auto dados = [&](const QByteArray &d, int total) { return FakeSchalter::bytes(FakeSchalter::resposta(cod, d, total)); };
        switch (cod) {
        case 223: {
            // Four data bytes from position 4 on, so the state letter sits at position 6 and the
            // sensor bits at 7.
            QByteArray d = QByteArray(1, char(3)) + ' ' + letra + char(sensores);
            return dados(d, 8);
        }
        case 224: {
            // From position 4: the printer number at 4-7, the document kind at 8, the document
            // number at 9-14 and two blanks, which brings the time to 17.
            QByteArray d = "0007";
            d += documento;
            d += QByteArray::number(coo).rightJustified(6, '0');
            d += "  ";
            d += "101530";                       // 17-22
            d += "17/03/26";                     // 23-30
            d += QByteArray("1.234,56").rightJustified(21, ' '); // 31-51
            d += "   ";
            d += QByteArray("98.765,43").rightJustified(18, ' '); // 55-72
            return dados(d, 73);
        }
        case 228: {
            // 27 blanks put the version at positions 31-34 and the serial number at 36. With an
            // empty versao the four places stay blank and the serial number does not move.
            QByteArray d = QByteArray(27, ' ') + versao.leftJustified(4, ' ') + ' ' + "SC12345678";
            return dados(d, 53);
        }
        // An index without an entry answers a record with no type letter and a zero rate, which
        // the driver passes over when it loads the table.
        case 225: return dados(aliquotas.value(k.mid(1, 2).toInt(), QByteArray(" 00,00")), 42);
        // For forms and vouchers a missing index answers "N" where forma and comprovante put "S".
        case 226: return dados(formas.value(k.mid(1, 2).toInt(), QByteArray("N")), 48);
        case 227: return dados(cnfs.value(k.mid(1, 2).toInt(), QByteArray("N")), 124);
        case 231: return dados("N", 67);
        case 18: return dados(dadosX, 748);
        // The item number is read as 12 despite the blanks and the zero in front.
        case 232: return dados("  012", 9);
        case 1: letra = 'A'; documento = '1'; return ok();
        case 221: documento = '0'; return ok();
        case 208:
        case 214: letra = 'A'; return ok();
        // After the subtotal the letter stays at '{' through the payments, because 213 falls to
        // the default branch and leaves letra alone. Estado then reports estPagamento until 6
        // closes the coupon.
        case 209: letra = '{'; return ok();
        case 16: letra = 'z'; return ok();
        case 222: letra = 'Z'; return ok();
        // Closing, cancelling and the daily reduction share one effect: back to the free letter
        // and on to the next document number.
        case 6:
        case 7:
        case 199:
        case 19: letra = 'x'; ++coo; return ok();
        case 21:
            // The second byte picks the kind of memory reading; 3 and 4 answer with text ended by
            // EOT. The 34 bytes leave in pieces of 7 with pauses, so the driver has to join five
            // pieces before it sees the end.
            if (k.at(1) == 3 || k.at(1) == 4) {
                FakeReply r = FakeSchalter::bytes("LEITURA DA MEMORIA\nZ 0001\nZ 0002\n\x04");
                r.pedaco = 7;
                r.pausaPedacoMs = 30;
                return r;
            }
            return ok();
        default: return ok();
        }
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

// One test's complete setup. ecf is declared after fake and imp, so it is destroyed before the
// printer it talks to.
struct Bancada
{
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeSchalter>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    explicit Bancada(const QByteArray &versao = "3,10")
    {
        imp.versao = versao;
        // The program directory and the port mapping are global settings, which is why the
        // destructor puts both back for the next test.
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM3"), fake.slavePath());
        RegistrarDriverSchalter();
        // The handler captures this, so a Bancada has to stay where it was built.
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfSchalter);
        ecf.setPorta(QStringLiteral("COM3"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        // Without retries a failed command surfaces at once as an exception, and a one-off reply
        // is not hidden by a second attempt.
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.setOperador(QStringLiteral("ANA"));
        ecf.Ativar();
        // Drops the identification and status traffic of the activation, so com and conta see just
        // what the test itself caused.
        imp.limpa();
    }
    ~Bancada()
    {
        // An exception leaving a destructor would end the process, and some tests finish with a
        // printer that no longer answers.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    // The cast is unchecked; it holds because the constructor selects ecfSchalter.
    TVURiECFSchalter *driver() { return static_cast<TVURiECFSchalter *>(ecf.ECF()); }
    // The n-th recorded command with this code, counted from 0. The && leaves n untouched on other
    // codes, so com(208, 2) passes two sales and returns the third. An empty result means there
    // was none.
    QByteArray com(int codigo, int n = 0)
    {
        for (const QByteArray &x : imp.comandos())
            if (quint8(x.at(0)) == codigo && n-- == 0)
                return x;
        return {};
    }
    int conta(int codigo)
    {
        int n = 0;
        for (const QByteArray &x : imp.comandos())
            n += quint8(x.at(0)) == codigo;
        return n;
    }
};

// The operator name as the closing, cancel and reading commands carry it: "ANA" padded to eight
// characters.
const QByteArray OP = QByteArray("ANA").leftJustified(8, ' ');

} // namespace

TEST(SchalterProtocolo, QuadrosDosExemplos)
{
    // 27+102+223+32+32 = 416 -> 160; 256 - 160 = 96.
    EXPECT_EQ(TVURiECFSchalter::MontaComando(c(223) + "  "), B({27, 102, 223, 32, 32, 96}));
    // A text line starting with 'n' has a frame of its own: ESC, the text and a carriage return,
    // without the byte 102 and without a checksum.
    EXPECT_EQ(TVURiECFSchalter::MontaComando("nABCDE"), QByteArray("\x1BnABCDE\r"));
    EXPECT_TRUE(TVURiECFSchalter::MontaComando({}).isEmpty());
    // A sum that ends at exactly 256 gives the checksum 0.
    EXPECT_EQ(TVURiECFSchalter::MontaComando(c(127)), B({27, 102, 127, 0}));
}

// Pins the text for each code in the table. Codes 73 and 118, 94 and 112 share a text and differ
// in the number printed at its end.
TEST(SchalterProtocolo, TextosDosCodigos)
{
    const QString M = QStringLiteral("Schalter");
    struct Caso
    {
        int codigo;
        const char *texto;
    } casos[] = {
        {2, "Impressora não responde."},
        {65, "Comando não permitido com a Impressora EM VENDA."},
        {73, "Valor Total de Pagamentos\u201A inferior ao Total da Venda  Erro:(73)"},
        {118, "Valor Total de Pagamentos\u201A inferior ao Total da Venda  Erro:(118)"},
        {80, "A palavra \"TOTAL\" não pode ser enviada para a Impressora"},
        {81, "Papel próximo do fim."},
        {94, "Aliquota nao programada  Erro:(94)"},
        {112, "Aliquota nao programada  Erro:(112)"},
        {110, "Data/Hora Inválida (110)"},
        {147, "Somente é permitida a alteração da hora para mais ou menos uma hora, uma vez por dia e após a Redução Z. "
              "(Horario de verão) Erro: (147)"},
        {113, "Fechamento do dia anterior não foi realizado. Efetue uma REDUÇÃO Z para imprimir as Vendas de HOJE."},
        {141, "Parâmetros de Venda de Produtos errados (141)"},
        {148, "Relógio fora de operação (148). Será necessária uma Intervenção Técnica."},
        {144, "Cupom Vinculado Pendente. Utilize a rotina CorrigeEstadoErro"},
        {149, "Nenhuma forma de pagamento foi programada"},
        {3, "Erro na impressora Schalter (3)"},
        {250, "Erro na impressora Schalter (250)"},
    };
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.codigo);
        EXPECT_EQ(TVURiECFSchalter::MensagemErro(k.codigo, M), QString::fromUtf8(k.texto));
    }
    // Code 0 means success, so an empty text doubles as "no error".
    EXPECT_TRUE(TVURiECFSchalter::MensagemErro(0, M).isEmpty());
    // Points separate thousands and the comma the decimals, whatever the system locale; leading
    // blanks are ignored.
    EXPECT_DOUBLE_EQ(TVURiECFSchalter::ValorCampo("   1.234.567,89"), 1234567.89);
    EXPECT_DOUBLE_EQ(TVURiECFSchalter::ValorCampo("12,5"), 12.5);
}

TEST(SchalterProtocolo, FimDaLeitura)
{
    RecordingFacade f;
    // No device is needed: VerificaFimLeitura is handed its buffers directly.
    f.SemDispositivo = true;
    TVURiECFSchalter d(&f);
    QDateTime t;
    // With 73 bytes expected, a single byte other than ESC is a result code and ends the reading
    // early, while 27 opens a data answer that must go on.
    d.fsBytesResp = 73;
    QByteArray zero = B({0});
    EXPECT_TRUE(d.VerificaFimLeitura(zero, t)) << "um código no lugar dos dados";
    QByteArray esc = B({27});
    EXPECT_FALSE(d.VerificaFimLeitura(esc, t)) << "o começo de uma resposta de dados";
    // A length of -1 stands for a text of unknown length, which ends at the EOT byte and not at a
    // line break.
    d.fsBytesResp = -1;
    QByteArray texto = "ABC\r\n\x04";
    EXPECT_TRUE(d.VerificaFimLeitura(texto, t));
    QByteArray meio = "ABC\r\nDEF";
    EXPECT_FALSE(d.VerificaFimLeitura(meio, t));
}

TEST(SchalterRoad, AtivaLeVersaoEEstado)
{
    Bancada b;
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("SC12345678"));
    EXPECT_TRUE(b.driver()->FirmwareNovo()) << "3,10 é acima de 3 com qualquer separador do sistema";
    EXPECT_EQ(b.ecf.NumECF(), QStringLiteral("0007"));
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 17), QTime(10, 15, 30)));
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 1234.56);
    EXPECT_DOUBLE_EQ(b.ecf.GrandeTotal(), 98765.43);
    // The letter alone does not settle the state: the document kind is staged with it, as for 'Z'
    // with '0'. Estado is read anew in each round, so a cached state would fail here.
    struct Caso
    {
        char letra, documento;
        TVURiECFEstado estado;
    } casos[] = {{'A', '1', TVURiECFEstado::estVenda},      {'Z', '0', TVURiECFEstado::estNaoFiscal},
                 {'c', '1', TVURiECFEstado::estDesconhecido}, {'q', '1', TVURiECFEstado::estRequerZ},
                 {'s', '1', TVURiECFEstado::estBloqueada},  {'z', '1', TVURiECFEstado::estRelatorio},
                 {'|', '1', TVURiECFEstado::estPagamento},  {'x', '1', TVURiECFEstado::estLivre}};
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.letra);
        b.imp.letra = k.letra;
        b.imp.documento = k.documento;
        EXPECT_EQ(b.ecf.Estado(), k.estado);
    }
    // Inside a sale the register's number 42 is the open coupon; once free, with the same
    // register, the last coupon is one less, 41.
    b.imp.letra = 'A';
    b.imp.documento = '2';
    b.imp.coo = 42;
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000042"));
    b.imp.letra = 'x';
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000041")) << "documento 2 fora de venda: o último";
    // 0x0A sets two sensor bits at once, and both questions must answer yes.
    b.imp.sensores = 0x0A;
    EXPECT_TRUE(b.ecf.GavetaAberta());
    EXPECT_TRUE(b.ecf.PoucoPapel());
    EXPECT_TRUE(b.fake.erros().isEmpty()) << b.fake.erros().join('\n').toStdString();
}

TEST(SchalterRoad, FirmwareAntigo)
{
    // The printer starts as 3,10; the one-off refusal below makes the next identification fail,
    // and NumVersao must fall back to 2.04.
    Bancada b;
    // An identification the printer refuses: the older firmware.
    b.fake.once(c(228), FakeSchalter::bytes(B({107})));
    EXPECT_EQ(b.ecf.NumVersao(), QStringLiteral("2.04"));
    EXPECT_FALSE(b.driver()->FirmwareNovo());
    // The argument is changed in place: on this firmware "F" becomes the fixed index "12" and no
    // rate object is returned.
    QString a = QStringLiteral("F");
    EXPECT_EQ(b.ecf.AchaICMSAliquota(a), nullptr);
    EXPECT_EQ(a, QStringLiteral("12"));
    b.ecf.AbreCupom(QStringLiteral("12345678909"));
    EXPECT_EQ(b.conta(5), 0) << "sem documento do consumidor";
    EXPECT_EQ(b.conta('n'), 0) << "2.04: sem o cabeçalho de itens";
    b.ecf.VendeItem(QStringLiteral("123"), QStringLiteral("ARROZ"), QStringLiteral("N"), 1234.5, 2);
    // The older sale carries the line total worked out by the driver: 1234.50 x 2 = 2469.00, sent
    // as 0000246900 in hundredths. "14" is what "N" turned into.
    EXPECT_EQ(b.com(214), c(214) + QByteArray("123").leftJustified(10, ' ') + QByteArray("ARROZ").leftJustified(48, ' ')
                              + " 1.234,50" + "      2,00" + "0000246900" + "14");
    b.ecf.EfetuaPagamento(QStringLiteral("00"), 2469, "OBSERVACAO LONGA");
    EXPECT_EQ(b.com(213), c(213) + "000" + QByteArray(12, ' ') + "0000246900");
    EXPECT_EQ(b.conta('n'), 0);
    // The older firmware has a single fixed form, delivered without sending the query 226.
    EXPECT_EQ(b.ecf.FormasPagamento()->Count(), 1);
    EXPECT_EQ(b.ecf.FormasPagamento()->GetObject(0)->Descricao, QStringLiteral("Dinheiro"));
    EXPECT_EQ(b.conta(226), 0);
}

// Follows a coupon from opening to closing and checks the bytes of each stage. The fake does no
// sums, so the amounts asserted are the ones the driver worked out or was given.
TEST(SchalterRoad, CupomInteiro)
{
    Bancada b;
    b.imp.formas[2] = forma("CARTAO", false);
    b.ecf.AbreCupom(QStringLiteral("12345678909"));
    b.ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("CAFÉ"), QStringLiteral("T01"), 1.5, 2.125);
    b.ecf.VendeItem(QStringLiteral("7892"), QStringLiteral("LEITE"), QStringLiteral("T01"), 3, 2, 10, QStringLiteral("UN"),
                    QStringLiteral("%"));
    b.ecf.VendeItem(QStringLiteral("7893"), QStringLiteral("PAO"), QStringLiteral("T01"), 1, 2.5);
    b.ecf.SubtotalizaCupom(-1.5);
    b.ecf.EfetuaPagamento(QStringLiteral("02"), 5, "AUT 123");
    b.ecf.EfetuaPagamento(QStringLiteral("02"), 2.19);
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 7.19);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    b.ecf.FechaCupom("VOLTE SEMPRE");

    EXPECT_EQ(b.com(1), B({1, 146}));
    // An eleven-digit document goes behind 18 blanks, into the second field; the first field takes
    // the longer kind, as the refusal test further down shows.
    EXPECT_EQ(b.com(5), c(5) + "  " + QByteArray(18, ' ') + "12345678909");
    // The accent is dropped, the empty unit becomes "UN", and the price says how many decimals it
    // has: 2.125 needs three, hence "3" and 000002125.
    EXPECT_EQ(b.com(208), c(208) + "    " + QByteArray("7891").leftJustified(13, ' ') + ' '
 + QByteArray("CAFE").leftJustified(62, ' ') + "00001,5" + "x" + "UN" + QByteArray(9, ' ')
                              + "3" + "000002125" + "01");
    // The slice starts at offset 81, after code, blanks, item code and description, and covers 29
    // bytes. A price of 2 is sent with two decimals, "2" and 000000200.
    EXPECT_EQ(b.com(208, 1).mid(1 + 4 + 13 + 1 + 62, 7 + 1 + 2 + 9 + 1 + 9), QByteArray("0000003xUN         2000000200"));
    EXPECT_EQ(b.com(208, 2).mid(1 + 4 + 13 + 1 + 62, 7 + 1 + 2 + 9 + 1 + 9), QByteArray("0000001xUN         2000000250"));
    EXPECT_EQ(b.conta(211), 1);
    // Ten per cent of 3 x 2.00 is 0.60, sent as 000000060. The other two items have no discount,
    // hence the count of one.
    EXPECT_EQ(b.com(211), c(211) + "3 0" + QByteArray(65, ' ') + "000000060");
    EXPECT_EQ(b.com(209), c(209) + ' ');
    EXPECT_EQ(b.com(217), c(217) + "00" + QByteArray("Desconto:").leftJustified(25, ' ') + "0000000150");
    // The payment with a note has "010" where the one without has "000", and the note itself
    // travels as a separate 'n' line.
    EXPECT_EQ(b.com(213), c(213) + "010" + QByteArray(10, ' ') + "02" + "0000000500");
    EXPECT_EQ(b.com(213, 1), c(213) + "000" + QByteArray(10, ' ') + "02" + "0000000219");
    EXPECT_TRUE(b.imp.comandos().contains("n" + QByteArray("AUT 123").leftJustified(48, ' ')));
    EXPECT_TRUE(b.imp.comandos().contains("n" + QByteArray("VOLTE SEMPRE").leftJustified(48, ' ')));
    EXPECT_EQ(b.com(6), c(6) + "  " + OP);
    EXPECT_EQ(b.com(236), c(236) + "107");
    // The paid total is back to zero once the coupon is closed, ready for the next one.
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 0);
    // A surcharge on a single item is refused with an exception.
    EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 1, 1, 1,
                                 QStringLiteral("UN"), QStringLiteral("$"), QStringLiteral("A")),
                 EVURiECFCMDInvalido);
    EXPECT_TRUE(b.fake.erros().isEmpty()) << b.fake.erros().join('\n').toStdString();
}

// Cancelling depends on the state: in a sale one command does it, in payment the coupon has to be
// closed first and then cancelled.
TEST(SchalterRoad, CancelamentosDeItemECupom)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ITEM"), QStringLiteral("T01"), 1, 1);
    b.ecf.CancelaItemVendido(1);
    EXPECT_EQ(b.com(212), c(212) + "0001" + QByteArray(30, ' '));
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.com(7), c(7) + "  " + OP + "    ") << "em venda: cancela a venda";
    // In payment with nothing left to pay: only the closing and the cancel.
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ITEM"), QStringLiteral("T01"), 1, 1234.56);
    b.ecf.SubtotalizaCupom(0);
    b.ecf.EfetuaPagamento(QStringLiteral("00"), 1234.56);
    // Clears the record so that the count of 213 below does not include the payment just made.
    b.imp.limpa();
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.conta(213), 0);
    EXPECT_EQ(b.com(6), c(6) + "  " + OP);
    EXPECT_EQ(b.com(199), c(199) + "  " + OP);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
}

TEST(SchalterRoad, SangriaSuprimentoRelatorioEVinculado)
{
    Bancada b;
    b.imp.formas[0] = forma("DINHEIRO", false);
    b.imp.formas[2] = forma("CARTAO", true);
    b.imp.cnfs[1] = comprovante("SANGRIA", false, "00");
    b.imp.cnfs[3] = comprovante("SUPRIMENTO", false, "00");
    b.imp.cnfs[4] = comprovante("TEF", true, "02");
    b.ecf.Sangria(30);
    EXPECT_EQ(b.com(221), c(221) + ' ');
    // A withdrawal of 30.00 goes out as 000003000 with voucher 01, found through its description;
    // the suprimento below lands on 03 the same way.
    EXPECT_EQ(b.com(214), c(214) + QByteArray(78, ' ') + "000003000" + "01");
    EXPECT_EQ(b.com(213), c(213) + "000" + QByteArray(10, ' ') + "00" + "0000003000");
    b.ecf.Suprimento(100);
    EXPECT_EQ(b.com(214, 1), c(214) + QByteArray(78, ' ') + "000010000" + "03");

    b.ecf.AbreRelatorioGerencial(0);
    EXPECT_EQ(b.com(16), c(16) + OP);
    // Sixty characters do not fit a 48-column line, so they leave as two lines, the second padded
    // to full width.
    b.ecf.LinhaRelatorioGerencial(QByteArray(60, 'X'), 0);
    EXPECT_TRUE(b.imp.comandos().contains("n" + QByteArray(48, 'X')));
    EXPECT_TRUE(b.imp.comandos().contains("n" + QByteArray(12, 'X').leftJustified(48, ' ')));
    // The withdrawal and the suprimento have already closed documents with 6, so the check
    // compares with a starting count.
    const int fechos = b.conta(6);
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.conta(6), fechos + 1);
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.conta(6), fechos + 1) << "livre: só o status";

    // Form 02 leads to voucher 04 because cnfs[4] names "02" as its form; the number is padded to
    // six digits and 10.00 becomes 000001000.
    b.ecf.AbreCupomVinculado(QStringLiteral("123"), QStringLiteral("02"), 10);
    EXPECT_EQ(b.com(222), c(222) + "000123" + "04" + "000001000");
    b.ecf.LinhaCupomVinculado("COMPROVANTE TEF");
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    // Form 00 leads to SANGRIA, whose voucher flag is 'N', so the driver must refuse and name that
    // voucher.
    try {
        b.ecf.AbreCupomVinculado(QStringLiteral("123"), QStringLiteral("00"), 10);
        FAIL() << "dinheiro sem comprovante aceito";
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("SANGRIA não permite Cupom NÃO Fiscal Vinculado")));
    }
}

TEST(SchalterRoad, TabelasCarregadasEProgramadas)
{
    Bancada b;
    // Entries 0, 1 and 3 are filled and 2 is free. The loaded list closes the gap, so its third
    // entry has the index "03".
    b.imp.aliquotas[0] = "T18,00 " + QByteArray("1.500,25").rightJustified(16, ' ');
    b.imp.aliquotas[3] = "S05,00 " + QByteArray("10,00").rightJustified(16, ' ');
    b.imp.formas[1] = forma("CARTAO", true, "77,70");
    b.ecf.LerTotaisAliquota();
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ(a->GetObject(0)->Indice, QStringLiteral("00"));
    EXPECT_DOUBLE_EQ(a->GetObject(0)->Total, 1500.25);
    EXPECT_EQ(a->GetObject(2)->Indice, QStringLiteral("03"));
    EXPECT_EQ(a->GetObject(2)->Tipo(), QLatin1Char('S'));
    b.ecf.LerTotaisFormaPagamento();
    ASSERT_EQ(b.ecf.FormasPagamento()->Count(), 2);
    EXPECT_TRUE(b.ecf.FormasPagamento()->GetObject(1)->PermiteVinculado);
    EXPECT_DOUBLE_EQ(b.ecf.FormasPagamento()->GetObject(1)->Total, 77.7);

    // Index 02 is the first hole in the table; the type is raised to upper case and 12 becomes
    // 1200.
    b.ecf.ProgramaAliquota(12, QLatin1Char('t'));
    EXPECT_EQ(b.com(34), c(34) + "02" + "T" + "1200") << "o primeiro índice livre";

    QString d = QStringLiteral("VALE");
    // "V01" links the voucher to form 01 and asks the operator first, so an answer has to be
    // queued. Without a type the record ends in "-1", that is, no form.
    b.dialogs.answerYes();
    b.ecf.ProgramaComprovanteNaoFiscal(d, QStringLiteral("V01"));
    EXPECT_EQ(b.com(35), c(35) + "00" + QByteArray("VALE").leftJustified(20, ' ') + QByteArray(20, ' ') + "NNNNS" + "01");
    EXPECT_TRUE(b.dialogs.texts().back().contains(QStringLiteral("Forma de Pagamento: CARTAO")));
    d = QStringLiteral("DIVERSOS");
    b.ecf.ProgramaComprovanteNaoFiscal(d);
    EXPECT_EQ(b.com(35, 1).right(7), QByteArray("SSSNN-1"));
    d = QStringLiteral("GERAL");
    b.ecf.ProgramaComprovanteNaoFiscal(d, QStringLiteral("V99"));
    EXPECT_EQ(b.com(35, 2).right(7), QByteArray("NNNNS99")) << "sem confirmação nem forma";
    d = QStringLiteral("OUTRO");
    // A refusal by the operator, a form that is not in the table and a form that is not a number
    // all end in an exception.
    b.dialogs.answerNo();
    EXPECT_THROW(b.ecf.ProgramaComprovanteNaoFiscal(d, QStringLiteral("V01")), EVURiECFErro);
    EXPECT_THROW(b.ecf.ProgramaComprovanteNaoFiscal(d, QStringLiteral("V05")), EVURiECFErro) << "forma inexistente";
    EXPECT_THROW(b.ecf.ProgramaComprovanteNaoFiscal(d, QStringLiteral("VXX")), EVURiECFErro);
}

TEST(SchalterRoad, LeiturasContadoresEMemoriaFiscal)
{
    Bancada b;
    // 745 data bytes, which with the three positions in front of the data make up the 748 of the
    // answer.
    QByteArray x(745, ' ');
    x.replace(0, 4, "0015");
    x.replace(4, 8, "16/03/26");
    x.replace(12, 4, "0002");
    x.replace(16, 6, "000120");
    x.replace(97, 21, QByteArray("2.000,00").rightJustified(21, ' '));
    b.imp.dadosX = x;
    // The day's data name the reduction still to come, 0015, so the last one done is 0014.
    EXPECT_EQ(b.ecf.NumCRZ(), QStringLiteral("0014"));
    EXPECT_EQ(b.ecf.NumCRO(), QStringLiteral("0002"));
    EXPECT_EQ(b.ecf.NumCOOInicial(), QStringLiteral("000120"));
    EXPECT_EQ(b.ecf.DataMovimento().date(), QDate(2026, 3, 16));
    EXPECT_DOUBLE_EQ(b.ecf.VendaBruta(), 2000);
    EXPECT_EQ(b.conta(18), 1) << "os dados do dia ficam guardados";
    b.ecf.LeituraX();
    EXPECT_EQ(b.com(20), c(20) + OP);
    b.ecf.ReducaoZ();
    EXPECT_EQ(b.com(19), c(19) + OP);
    EXPECT_EQ(b.conta(231), 30) << "vinculados pendentes conferidos";
    // The cached data belong to a closed day after the reduction; the next question must ask the
    // printer again.
    const int pedidos = b.conta(18);
    b.ecf.VendaBruta();
    EXPECT_EQ(b.conta(18), pedidos + 1) << "depois da Z os dados são pedidos de novo";

    // The byte after the code selects the range: 2 by number, with the twelve date digits at zero,
    // 1 by date, with the eight number digits at zero. The serial reading by number uses 4.
    b.ecf.LeituraMemoriaFiscal(1, 10);
    EXPECT_EQ(b.com(21), c(21) + c(2) + QByteArray(12, '0') + "0001" + "0010");
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 31), QTime()));
    EXPECT_EQ(b.com(21, 1), c(21) + c(1) + "010326" + "310326" + QByteArray(8, '0'));
    QStringList linhas;
    b.ecf.LeituraMemoriaFiscalSerial(1, 10, linhas);
    EXPECT_EQ(b.com(21, 2), c(21) + c(4) + QByteArray(12, '0') + "0001" + "0010");
    EXPECT_EQ(linhas.mid(0, 3), (QStringList{QStringLiteral("LEITURA DA MEMORIA"), QStringLiteral("Z 0001"),
                                             QStringLiteral("Z 0002")}));
}

TEST(SchalterFalhas, PapelProximoDoFimEAviso)
{
    Bancada b;
    int avisos = 0;
    // Counts the low-paper warnings; code 81 must raise one without making the command fail.
    b.ecf.setOnMsgPoucoPapel([&] { ++avisos; });
    b.fake.once(c(20), FakeSchalter::bytes(B({81})));
    EXPECT_NO_THROW(b.ecf.LeituraX()) << "papel perto do fim não é fim de papel";
    EXPECT_EQ(avisos, 1);
    b.fake.once(c(20), FakeSchalter::bytes(B({81})));
    b.ecf.LeituraX();
    EXPECT_EQ(avisos, 1) << "o aviso não se repete dentro do intervalo";
    // Opening a coupon resets the interval between warnings, so the next 81 warns again at once.
    b.ecf.AbreCupom();
    b.fake.once(c(208), FakeSchalter::bytes(B({81})));
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 1, 1);
    EXPECT_EQ(avisos, 2) << "um cupom novo avisa de novo";
    b.fake.once(c(20), FakeSchalter::bytes(B({79})));
    try {
        b.ecf.LeituraX();
        FAIL() << "checksum recusado aceito";
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro retornado pela Impressora: Schalter\n\nChecksum errado. Comando inválido"));
    }
}

TEST(SchalterFalhas, RespostaCorrompidaOcupadoETempoEsgotado)
{
    Bancada b;
    QByteArray ruim = FakeSchalter::resposta(224, "0007", 73);
    // The byte is changed after the checksum was computed, so the data no longer match it.
    ruim[20] = 'X';
    b.fake.once(c(224), FakeSchalter::bytes(ruim));
    try {
        b.ecf.NumECF();
        FAIL() << "resposta corrompida aceita";
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("CheckSum do Retorno não é válido.")));
    }
    // A busy printer answering bit by bit within the time-out.
    FakeReply lento = FakeSchalter::bytes(FakeSchalter::resposta(224, "0009", 73));
    // 73 bytes in pieces of 10 with pauses of 80 ms take well over half a second, yet stay inside
    // the time-out.
    lento.pedaco = 10;
    lento.pausaPedacoMs = 80;
    b.fake.once(c(224), lento);
    EXPECT_EQ(b.ecf.NumECF(), QStringLiteral("0009"));
    FakeReply mudo;
    mudo.silencio = true;
    b.fake.once(c(232), mudo);
    b.imp.letra = 'A';
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b.ecf.NumUltItem(), EVURiECFTimeOut);
    // The upper limit also shows that a silent printer is not asked again and again.
    EXPECT_LT(t.elapsed(), 3000);
}

TEST(SchalterFalhas, UltimoItemLeARespostaInteira)
{
    Bancada b;
    b.imp.letra = 'A';
    FakeReply picado = FakeSchalter::bytes(FakeSchalter::resposta(232, "  012", 9));
    // Nine bytes in three pieces. Stopping after the first would leave six bytes on the line to be
    // taken for the start of the next answer.
    picado.pedaco = 3;
    picado.pausaPedacoMs = 150;
    b.fake.once(c(232), picado);
    EXPECT_EQ(b.ecf.NumUltItem(), 12);
    // Nothing of that answer reaches the next command.
    EXPECT_EQ(b.ecf.NumECF(), QStringLiteral("0007"));
}

TEST(SchalterFalhas, DocumentoDoConsumidorRecusadoEAvisado)
{
    Bancada b;
    // Sets the bound for the wait after a refused consumer document, so the silent case below ends
    // within the limit checked.
    b.driver()->EsperaAposConsumidorMs = 1500;
    b.fake.once(c(5), FakeSchalter::bytes(B({89})));
    try {
        b.ecf.AbreCupom(QStringLiteral("12345678000199"));
        FAIL() << "documento recusado em silêncio";
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Comando incompleto")));
    }
    // Fourteen digits fill the first field, 18 wide, and leave the 11-wide second field blank.
    EXPECT_TRUE(b.fake.comandos().contains(c(5) + "  " + QByteArray("12345678000199").leftJustified(18, ' ')
                                           + QByteArray(11, ' ')));
    // A printer that stops answering after refusing the document: the wait ends at its bound.
    bool mudo = false;
    // Replaces the handler for the rest of the test: the document is refused once, and from then
    // on the printer says nothing.
    b.fake.setHandler([&](const FakeFrame &f) {
        if (mudo)
            return FakeReply::Silencio();
        if (quint8(f.comando.at(0)) == 5) {
            mudo = true;
            return FakeSchalter::bytes(B({89}));
        }
        return b.imp.responde(f);
    });
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b.ecf.AbreCupom(QStringLiteral("12345678909")), EVURiECFErro);
    EXPECT_LT(t.elapsed(), 8000);
}
