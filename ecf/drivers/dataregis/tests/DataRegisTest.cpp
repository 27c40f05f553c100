/*
 * Drives the DataRegis driver against a scripted printer and checks the bytes it sends and the
 * totals it keeps. Bancada maps a port name to the fake, activates TVURiECF on it, and hands each
 * frame to Impressora::responde, which records commands and answers from fields that the tests
 * set. The fake does no coupon arithmetic: a test must set estado and subtotal itself before a
 * step in which the driver asks the printer what is due. Expected commands are written out field
 * by field, so a change in a width, a code or the order of sending shows up as a mismatch.
 */
#include "ecf/drivers/dataregis/VURiECFDataRegis.h"

#include "ecf/VURiECF.h"
#include "ecf/doubles/RecordingFacade.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeDataRegis.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Takes ints because a value such as 254 inside braces would be a narrowing error for a signed
// char; the cast in the loop does the conversion instead.
QByteArray B(std::initializer_list<int> v)
{
    QByteArray r;
    for (int b : v)
        r += char(b);
    return r;
}

// A DataRegis printer after its public layout. Commands are answered ACK CR and their status
// comes with the next "R"; queries are answered BS CR and data blocks.
struct Impressora
{
    // Held by responde, comandos and limpa, so a test can copy or clear the command list while the
    // handler is appending to it.
    std::mutex m;
    // Chooses how the first query "PS" is answered. True gives the new layout with version 01.03;
    // false refuses it, which leaves the driver to identify the printer through "l", version
    // 01.05.
    bool novo = true;
    char estado = 'L';
    char papel = 'S';
    char gaveta = 'N';
    // Result of the last command, reported in the next "R" and then set back to 'K', so one
    // refusal is seen by one status request.
    char status = 'K';
    QMap<char, char> recusa; // command code -> status of its refusal (once)
    QByteArray relogio = "17/03/26 10:15";
    // One letter and fourteen digits in cents: the default ending in 1000 is 10,00. It stays as
    // set, whatever items or payments are sent.
    QByteArray subtotal = "S00000000001000";
    QList<QByteArray> cmds;
    // Status requests are counted here and left out of cmds, so the command lists that tests
    // compare hold no polling.
    int pedidosR = 0;
    int atrasoStatusMs = 0;

    // Places a field at a 1-based position, as printer layouts are numbered. campo("01.03", 7,
    // "007") pads the base to 6 + 3 = 9 characters and overwrites from index 6, giving "01.03
    // 007". A base that is already longer keeps its tail.
    static QByteArray campo(QByteArray base, int pos, const QByteArray &v)
    {
        base = base.leftJustified(pos - 1 + v.size(), ' ');
        base.replace(pos - 1, v.size(), v);
        return base;
    }

    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        const QByteArray &k = f.comando;
        const char c = k.at(0);
        if (c == 'R') {
            ++pedidosR;
            // The empty QByteArray at the head turns the chain into appends; without it the chars
            // would be added up as integers. The data is six characters, with the command result
            // last.
            FakeReply r = FakeDataRegis::dados('R', QByteArray() + estado + papel + 'S' + gaveta + 'S' + status, f.seq);
            r.atrasoMs = atrasoStatusMs;
            status = 'K';
            return r;
        }
        cmds << k;
        // A refused command is still acknowledged, as an accepted one is; the refusal is visible
        // in the following "R". The return here also keeps the state letter unchanged. take()
        // drops the entry, so the same command sent again goes through.
        if (recusa.contains(c)) {
            status = recusa.take(c);
            return FakeDataRegis::aceito();
        }
        if (k == "PS") {
            if (!novo) {
                status = 'I';
                return FakeDataRegis::aceito();
            }
            // Number at 7, serial at 14, then two 20-character fields at 141 and 161, which makes
            // a block of 180 characters.
            QByteArray d = campo("01.03", 7, "007");
            d = campo(d, 14, "DR1234");
            d = campo(d, 141, QByteArray("12345678000199").leftJustified(20, ' '));
            d = campo(d, 161, QByteArray("ISENTO").leftJustified(20, ' '));
            return FakeDataRegis::dados('P', d, f.seq);
        }
        // The old identification layout has the number at 15, the serial at 32 and the version at
        // 39, right after the seven characters of "OLD0001".
        if (k == "l") {
            QByteArray d = campo(QByteArray(), 15, "004");
            d = campo(d, 32, "OLD0001");
            d = campo(d, 39, "01.05");
            return FakeDataRegis::dados('l', d, f.seq);
        }
        if (k == "d")
            return FakeDataRegis::dados('d', relogio + "V" + "000321", f.seq);
        if (k == "C")
            return FakeDataRegis::dados('C', subtotal, f.seq);
        // A count of two digits and then entries of five characters, letter plus rate in
        // hundredths: "T1800" is 18,00 %.
        if (k == "Q")
            return FakeDataRegis::dados('Q', "04T1800S0500F0000I0000", f.seq);
        // Each entry is the rate followed by fourteen digits in cents, so 12345 reads as 123,45.
        // The run of nines comes after the two real entries, and the old-firmware test expects a
        // count of 2 from this block.
        if (k == "p")
            return FakeDataRegis::dados('p', "T1800" + QByteArray("00000000012345") + "S0500" + QByteArray(14, '0')
                                                 + QByteArray(14, '9'),
                                        f.seq);
        // Slots of 30 characters: code 2, name 14, a space, value 13. The block is padded to 32
        // slots, so the driver has to cope with the blank ones.
        if (k == "f") {
            QByteArray d = "00" + QByteArray("DINHEIRO").leftJustified(14, ' ') + " " + "0000000010000";
            d += "01" + QByteArray("CARTAO").leftJustified(14, ' ') + " " + "0000000002500";
            return FakeDataRegis::dados('f', d.leftJustified(32 * 30, ' '), f.seq, 100);
        }
        // Name 14, a letter, value 14. The letter becomes PermiteVinculado: 'N' for DINHEIRO reads
        // as false and 'T' for CARTAO as true.
        if (k == "L")
            return FakeDataRegis::dados('L', "DINHEIRO      N00000000010000CARTAO        T00000000002500", f.seq);
        if (k == "q")
            return FakeDataRegis::dados('q', QByteArray("RECEBIMENTO").leftJustified(24, ' '), f.seq);
        if (k == "W")
            return FakeDataRegis::dados('W', QByteArray("SANGRIA").leftJustified(12, ' ') + QByteArray(18, '0')
                                                 + QByteArray("SUPRIMENTO").leftJustified(12, ' ') + QByteArray(18, '0'),
                                        f.seq);
        if (k == "m")
            return FakeDataRegis::dados('m', "01UN02KG", f.seq);
        // Both spellings share one block, and passing c makes the answer carry the letter that was
        // asked. The field at 88 is read back as NumCRZ and the one at 150 as VendaBruta, 500,00;
        // the two rate totals are at 230 and 263.
        if (k == "GSN" || k == "gSN") {
            QByteArray d = campo(QByteArray(), 88, "000015");
            d = campo(d, 150, "00000000050000");
            d = campo(d, 230, "T1800" + QByteArray("00000000001111"));
            d = campo(d, 263, "S0500" + QByteArray("00000000002222"));
            return FakeDataRegis::dados(c, d, f.seq, 120);
        }
        switch (c) {
        case 'A':
        case 'a':
        case 'v':
        case 'w': estado = k.size() > 40 ? 'V' : estado; break; // an item (a non-fiscal item keeps the state)
        // A payment frees the printer here whatever its value. A test that needs the coupon still
        // unpaid has to set estado to 'F' after the payment was sent.
        case 'D':
        case 'c':
        case 'F':
        case 'k':
        case 'K': estado = 'L'; break;
        case 'j':
        case 'J': estado = 'R'; break;
        default: break;
        }
        return FakeDataRegis::aceito();
    }
    QList<QByteArray> comandos()
    {
        std::lock_guard l(m);
        return cmds;
    }
    // Returns the command number n, from 0, among those with the prefix, or an empty array. The
    // counter goes down on a match alone because && skips it otherwise: com("A", 1) is the second
    // "A". The search runs on a copy, so the lock is not held meanwhile.
    QByteArray com(const QByteArray &prefixo, int n = 0)
    {
        for (const QByteArray &x : comandos())
            if (x.startsWith(prefixo) && n-- == 0)
                return x;
        return {};
    }
    // Clears what was recorded but leaves state, pending refusals and subtotal, so it can be
    // called in the middle of a coupon.
    void limpa()
    {
        std::lock_guard l(m);
        cmds.clear();
        pedidosR = 0;
    }
};

// Members are destroyed from the last to the first, so ecf goes before the fake printer at the
// other end of its port.
struct Bancada
{
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeDataRegis>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    explicit Bancada(bool novo = true)
    {
        // Set before Ativar, because the identification made there decides which firmware layout
        // the driver uses from then on.
        imp.novo = novo;
        // Puts the driver's local INI file in the temporary folder, so a run starts without a
        // coupon left by another test.
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM6"), fake.slavePath());
        RegistrarDriverDataRegis();
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfDataRegis);
        ecf.setPorta(QStringLiteral("COM6"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        // A short timeout, no pause after commands and no retry keep the failure tests quick; the
        // silent-printer test depends on it to end in under three seconds.
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.Ativar();
        // Drops the activation traffic, so a test's list begins with its own commands.
        imp.limpa();
    }
    ~Bancada()
    {
        // An exception leaving a destructor would end the process, so a failed deactivation is
        // swallowed. The port mapping and program folder are then put back, since they are shared
        // by the whole process.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    TVURiECFDataRegis *driver() { return static_cast<TVURiECFDataRegis *>(ecf.ECF()); }
};

} // namespace

TEST(DataRegisProtocolo, QuadrosSequenciaERespostas)
{
    // With no device the frames can be built and compared without opening a port.
    RecordingFacade f;
    f.SemDispositivo = true;
    TVURiECFDataRegis d(&f);
    // The frame is 254, sequence, command letter, number of parameter bytes, parameters and
    // checksum. The checksum leaves out the first two bytes: for "G" it is 71 + 0.
    EXPECT_EQ(d.PreparaComando("G"), B({254, 1, 71, 0, 71}));
    EXPECT_EQ(d.PreparaComando("N"), B({254, 2, 78, 0, 78}));
    // The length byte counts in the checksum: 80 + 1 + 83.
    EXPECT_EQ(d.PreparaComando("PS"), B({254, 3, 80, 1, 83, 164}));
    // Three frames were built above, so the loop counts from 4 to bring the sequence to 250, the
    // last value before it wraps.
    for (int i = 4; i <= 250; ++i)
        d.PreparaComando("R");
    EXPECT_EQ(d.SEQ(), 250);
    EXPECT_EQ(quint8(d.PreparaComando("R").at(1)), 1) << "depois de 250 vem 1";
    EXPECT_TRUE(d.PreparaComando({}).isEmpty());

    // Ten bytes sent with a size of 4 must come back joined, with no framing left between the
    // pieces.
    const QByteArray duas = FakeDataRegis::dados('G', "ABCDEFGHIJ", 9, 4).corpo;
    EXPECT_EQ(TVURiECFDataRegis::ExtraiResposta(duas), QByteArray("ABCDEFGHIJ"));
}

TEST(DataRegisProtocolo, TextosDosCodigos)
{
    // The texts are compared character by character, odd accents included, so tidying a message
    // fails here. 'Q' has no text of its own and shows the generic form with the code in it.
    struct Caso
    {
        char status;
        const char *texto;
    } casos[] = {{1, "Resposta do ECF inválida"},
                 {2, "Não foi possivel detectar o Erro"},
                 {'A', "Memoria Fiscal Trocada"},
                 {'H', "Quantidade ou´Número de Relatórios Gerenciais Inválido"},
                 {'P', "FIM DE PAPEL"},
                 {'Y', "Tentativa de Redução Z com Data/Hora anterior a última redução Gravada"},
                 {'i', "DADOS DO COMANDO INVÁLIDO"},
                 {'z', "Esgotamento da Capacidade de Gravação de dados na MF"},
                 {'Q', "Erro Código (Q)"}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(int(c.status));
        EXPECT_EQ(TVURiECFDataRegis::MensagemErro(c.status), QString::fromUtf8(c.texto));
    }
}

TEST(DataRegisRoad, AtivacaoEstadosEFlags)
{
    Bancada b;
    EXPECT_TRUE(b.driver()->Versao03());
    EXPECT_EQ(b.ecf.NumECF(), QStringLiteral("007"));
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("DR1234"));
    // The file name carries the printer number read at activation, which keeps the files of two
    // printers apart in one folder.
    EXPECT_EQ(b.driver()->ArqINI(), b.dir.path() + QStringLiteral("/VURiECFDataRegis007.ini"));
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 17), QTime(10, 15)));
    EXPECT_TRUE(b.ecf.HorarioVerao());
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000321"));
    struct Caso
    {
        char letra;
        TVURiECFEstado estado;
    } casos[] = {{'X', TVURiECFEstado::estBloqueada}, {'O', TVURiECFEstado::estRequerZ},
                 {'A', TVURiECFEstado::estRequerX},   {'F', TVURiECFEstado::estPagamento},
                 {'V', TVURiECFEstado::estVenda},     {'R', TVURiECFEstado::estRelatorio},
                 {'L', TVURiECFEstado::estLivre},     {'I', TVURiECFEstado::estNaoFiscal},
                 {'?', TVURiECFEstado::estDesconhecido}};
    // Changing the letter is enough because Estado asks the printer again on each call; a letter
    // that is not in the table must give estDesconhecido.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.letra);
        b.imp.estado = c.letra;
        EXPECT_EQ(b.ecf.Estado(), c.estado);
    }
    b.imp.papel = 'N';
    b.imp.gaveta = 'S';
    EXPECT_TRUE(b.ecf.PoucoPapel());
    EXPECT_TRUE(b.ecf.GavetaAberta());
    // This second bench takes over the COM6 mapping and the program folder, so b is not used from
    // here on.
    Bancada velha(false);
    EXPECT_FALSE(velha.driver()->FirmwareNovo());
    EXPECT_TRUE(velha.driver()->Versao05ou06());
    EXPECT_EQ(velha.ecf.NumSerie(), QStringLiteral("OLD0001"));
}

TEST(DataRegisRoad, CupomInteiroComDescontoNoSubtotal)
{
    Bancada b;
    b.ecf.AbreCupom();
    for (const QByteArray &x : b.imp.comandos())
        EXPECT_EQ(x, QByteArray("PS")) << "o cupom abre com o primeiro item";
    // Loads the rate table now, so its query does not land among the three item commands counted
    // below.
    b.ecf.Aliquotas();
    b.imp.limpa();
    b.ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("CAFE"), QStringLiteral("T00"), 1, 1.995);
    b.ecf.VendeItem(QStringLiteral("7892"), QStringLiteral("LEITE"), QStringLiteral("T00"), 2, 1.99);
    b.ecf.VendeItem(QStringLiteral("12"), QStringLiteral("ARROZ"), QStringLiteral("T01"), 1, 10, 1, QStringLiteral("UN"),
                    QStringLiteral("$"));
    const QList<QByteArray> c = b.imp.comandos();
    ASSERT_EQ(c.size(), 3);
    // A price with three decimals goes as "a" with a closing "A" and in thousandths: 1.995 is
    // 000001995. The next item, 1.99, goes as "A" in hundredths, 000000199. Quantities are in
    // thousandths in both.
    EXPECT_EQ(c[0], "a" + QByteArray("007891 001 CAFE").leftJustified(36, ' ') + "00" + "001000" + "000001995" + "0000"
                        + "A");
    EXPECT_EQ(c[1], "A" + QByteArray("007892 002 LEITE").leftJustified(36, ' ') + "00" + "002000" + "000000199" + "0000");
    EXPECT_EQ(c[2], "A" + QByteArray("000012 003 ARROZ").leftJustified(36, ' ') + "01" + "001000" + "000001000" + "1000")
        << "R$ 1,00 sobre R$ 10,00 vai como 10,00 %";
    EXPECT_EQ(b.ecf.NumUltItem(), 3);
    // The discount is not sent here. It stays pending and travels in the first payment, the "c"
    // command checked below, as 500 cents with a "D" for its direction.
    b.ecf.SubtotalizaCupom(-5);
    EXPECT_DOUBLE_EQ(b.driver()->DescontoAcrescimoPendente(), -5);
    b.imp.subtotal = "S00000000001998";
    b.ecf.EfetuaPagamento(QStringLiteral("00"), 10);
    EXPECT_EQ(b.imp.com("c"), "c00" + QByteArray(18, ' ') + "00000000001000" + "00000000000500" + "D");
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 10) << "o desconto não é contado como pago";
    b.imp.estado = 'F';
    // 19,98 less 5,00 and 10,00 leaves 4,98. The next payment is 4,97, one cent short, so it does
    // not cover the coupon and is sent at once instead of being held.
    b.imp.subtotal = "S00000000000498";
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 4.97, "CARTAO 123");
    EXPECT_EQ(b.imp.com("D"), "D01" + QByteArray("CARTAO 123").leftJustified(18, ' ') + "00000000000497");
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 14.97);
    EXPECT_FALSE(b.driver()->PagamentoRetido());
    EXPECT_THROW(b.ecf.SubtotalizaCupom(0), EVURiECFErro) << "já pago";
    b.ecf.FechaCupom();
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 0);
    EXPECT_TRUE(b.driver()->ItensCupom().isEmpty());
}

TEST(DataRegisRoad, OPagamentoQueCompletaOCupomEsperaORodape)
{
    // The printer closes the coupon with the payment that covers it: that payment goes only at the
    // closing, after the footer lines.
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.Aliquotas();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("UM"), QStringLiteral("T00"), 1, 20);
    b.imp.subtotal = "S00000000002000";
    b.ecf.SubtotalizaCupom(-2);
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 10, "CARTAO");
    EXPECT_EQ(b.imp.com("c"), "c01" + QByteArray("CARTAO").leftJustified(18, ' ') + "00000000001000" + "00000000000200" + "D");
    b.imp.estado = 'F';
    // 20,00 less the discount of 2,00 and the 10,00 already sent leaves 8,00. The next 10,00
    // covers it, and that is what makes the driver hold the payment.
    b.imp.subtotal = "S00000000000800";
    b.imp.limpa();
    b.ecf.EfetuaPagamento(QStringLiteral("00"), 10);
    EXPECT_TRUE(b.imp.com("D").isEmpty()) << "retido até o fechamento";
    EXPECT_TRUE(b.driver()->PagamentoRetido());
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 20);
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 18) << "o que falta na impressora mais o já enviado";
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estPagamento);
    EXPECT_THROW(b.ecf.SubtotalizaCupom(0), EVURiECFErro);
    {
        // Kept in the local file: a restart before the closing still has it.
        IniFile ini(b.driver()->ArqINI());
        EXPECT_EQ(ini.ReadString(QStringLiteral("Pagamento"), QStringLiteral("Forma"), {}), QStringLiteral("00"));
        b.ecf.Desativar();
        b.ecf.Ativar();
        EXPECT_TRUE(b.driver()->PagamentoRetido());
        EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 20);
    }

    // A refused payment stays held and the closing can be repeated.
    b.imp.limpa();
    b.imp.recusa['D'] = 'i';
    EXPECT_THROW(b.driver()->FechaCupom("MD5: 0123456789ABCDEF\nLinha dois", 0), EVURiECFErro);
    EXPECT_TRUE(b.driver()->PagamentoRetido());
    b.imp.limpa();
    b.driver()->FechaCupom("MD5: 0123456789ABCDEF\nLinha dois", 0);
    const QList<QByteArray> c = b.imp.comandos();
    qsizetype s = -1, d = -1;
    for (qsizetype i = 0; i < c.size(); ++i) {
        if (c[i].startsWith('S') && s < 0)
            s = i;
        if (c[i].startsWith('D'))
            d = i;
    }
    ASSERT_GE(s, 0);
    ASSERT_GT(d, s) << "o rodapé antes do pagamento que fecha o cupom";
    // Six footer slots of 41 characters: "S" and forty columns for a line in use, "N" and blanks
    // for an empty one. Two lines leave four empty slots.
    EXPECT_EQ(c[s], "S" + ("S" + QByteArray("MD5: 0123456789ABCDEF").leftJustified(40, ' '))
                        + ("S" + QByteArray("Linha dois").leftJustified(40, ' '))
                        + QByteArray("N" + QByteArray(40, ' ')).repeated(4));
    // The held payment goes with the full 10,00 tendered, not the 8,00 that was due.
    EXPECT_EQ(c[d], "D00" + QByteArray(18, ' ') + "00000000001000");
    EXPECT_FALSE(b.driver()->PagamentoRetido());
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 0);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);

    // Cancelling drops a held payment: it never reached the printer.
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("UM"), QStringLiteral("T00"), 1, 5);
    b.imp.subtotal = "S00000000000500";
    b.ecf.SubtotalizaCupom(0);
    b.ecf.EfetuaPagamento(QStringLiteral("00"), 5);
    EXPECT_TRUE(b.driver()->PagamentoRetido());
    b.imp.limpa();
    b.ecf.CancelaCupom();
    // The coupon is paid with the 5,00 still due as well as cancelled with "F".
    EXPECT_EQ(b.imp.com("D"), "D00" + QByteArray(18, ' ') + "00000000000500");
    EXPECT_EQ(b.imp.com("F"), QByteArray("F"));
    EXPECT_FALSE(b.driver()->PagamentoRetido());
}

TEST(DataRegisRoad, CupomAbertoAntesDoPrimeiroItemEstaEmVenda)
{
    // The printer opens the coupon only with its first item: until then the coupon the driver
    // opened is in sale, and cancelling it has nothing to send.
    Bancada b;
    EXPECT_EQ(b.ecf.NumCupom(), "000321");
    b.ecf.AbreCupom();
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    EXPECT_EQ(b.ecf.NumCupom(), "000322") << "the number the coupon takes with its first item";
    b.imp.limpa();
    b.ecf.CancelaCupom();
    EXPECT_TRUE(b.imp.comandos().isEmpty());
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    EXPECT_EQ(b.ecf.NumCupom(), "000321");

    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("UM"), QStringLiteral("T00"), 1, 1);
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estVenda);
    b.ecf.SubtotalizaCupom(0);
    // The fake still reports its default 10,00 as due, so this payment of 1,00 does not cover the
    // coupon: it is sent at once and moves the fake to 'L'.
    b.ecf.EfetuaPagamento(QStringLiteral("00"), 1);
    b.ecf.FechaCupom();
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre) << "the printer closed it with the payment";
}

TEST(DataRegisRoad, DescontoEmValorQueNaoCabeNoPercentualERecusado)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.Aliquotas();
    b.imp.limpa();
    struct Caso
    {
        double qtd, preco, desconto;
    } casos[] = {{1, 1000, 1.23}, {1, 999.99, 0.01}, {1, 10, 10}, {1, 10, 12}};
    // The command has room for a percentage with two decimals. 1,23 of 1000,00 is 0,123 % and 0,01
    // of 999,99 is about 0,001 %, which do not fit; 10 and 12 on 10,00 are 100 % or more.
    for (const Caso &k : casos) {
        SCOPED_TRACE(k.desconto);
        EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T00"), k.qtd, k.preco,
                                     k.desconto, QStringLiteral("UN"), QStringLiteral("$")),
                     EVURiECFCMDInvalido);
    }
    // The quantity field has six digits in thousandths, so 999,999 is the largest it can carry.
    EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T00"), 1000, 1),
                 EVURiECFCMDInvalido);
    EXPECT_TRUE(b.imp.comandos().isEmpty()) << "nada vai à impressora";
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T00"), 2, 5, 2.5, QStringLiteral("UN"),
                    QStringLiteral("$"));
    EXPECT_TRUE(b.imp.comandos().value(0).endsWith("2500")) << "R$ 2,50 de R$ 10,00 = 25 %";
}

TEST(DataRegisRoad, CancelamentosEArquivoLocal)
{
    {
        Bancada b;
        b.ecf.AbreCupom();
        b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("UM"), QStringLiteral("T00"), 1, 1);
        b.ecf.VendeItem(QStringLiteral("2"), QStringLiteral("DOIS"), QStringLiteral("T00"), 1, 2);
        b.ecf.CancelaItemVendido(2);
        // A cancellation repeats the stored text of the item, which is why ItensCupom keeps it as
        // sent. Both the list and the INI keys count from zero: item 2 is entry 1, key "001".
        EXPECT_EQ(b.imp.com("b"), "b" + b.driver()->ItensCupom().at(1).toLatin1());
        EXPECT_THROW(b.ecf.CancelaItemVendido(3), EVURiECFErro);
        IniFile ini(b.driver()->ArqINI());
        EXPECT_EQ(ini.ReadString(QStringLiteral("Itens"), QStringLiteral("001"), {}), b.driver()->ItensCupom().at(1));

        // A restart in the middle of the coupon restores its items from the file.
        b.ecf.Desativar();
        b.ecf.Ativar();
        EXPECT_EQ(b.driver()->ItensCupom().size(), 2);
        EXPECT_DOUBLE_EQ(b.driver()->TotalAcumulado(), 10) << "o subtotal da impressora vale";

        // A file of another printer is ignored.
        ini.WriteString(QStringLiteral("ECF"), QStringLiteral("NumSerie"), QStringLiteral("OUTRA"));
        b.ecf.Desativar();
        b.ecf.Ativar();
        EXPECT_TRUE(b.driver()->ItensCupom().isEmpty());

        // In sale with subtotal 0: paid with 0 and cancelled with "F" all the same.
        b.imp.subtotal = "S00000000000000";
        b.imp.estado = 'V';
        b.imp.limpa();
        b.ecf.CancelaCupom();
        EXPECT_EQ(b.imp.com("D"), "D00" + QByteArray(18, ' ') + QByteArray(14, '0'));
        EXPECT_EQ(b.imp.com("F"), QByteArray("F"));
        EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
    }
}

// Outside firmware 03 and 04 the payment that covers the coupon goes out with EfetuaPagamento,
// as any other, and the closing sends nothing.
TEST(DataRegisRoad, FirmwareAntigoPagamentoQueCompletaVaiNaHora)
{
    Bancada b(false);
    b.ecf.AbreCupom();
    b.ecf.Aliquotas();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("UM"), QStringLiteral("T00"), 1, 20);
    b.imp.subtotal = "S00000000002000";
    b.ecf.SubtotalizaCupom(0);
    b.imp.limpa();
    b.ecf.EfetuaPagamento(QStringLiteral("00"), 20);
    // In this firmware the payment has no 18-character text field between the code and the value.
    EXPECT_EQ(b.imp.com("D"), "D00" + QByteArray("00000000002000"));
    EXPECT_FALSE(b.driver()->PagamentoRetido());
    b.imp.limpa();
    b.ecf.FechaCupom();
    EXPECT_TRUE(b.imp.comandos().isEmpty()) << b.imp.comandos().value(0).toStdString();
}

TEST(DataRegisRoad, FirmwareAntigoSangriaTabelasERelatorios)
{
    Bancada b(false);
    b.ecf.Sangria(30);
    // A withdrawal is sent as an item with code 90 and a supply with 91, quantity 1.000. An empty
    // note is filled with 36 underscores.
    EXPECT_EQ(b.imp.com("A"), "A" + QByteArray(36, '_') + "90" + "001000" + "000003000" + "000000");
    b.ecf.Suprimento(20, "FUNDO DE TROCO");
    EXPECT_EQ(b.imp.com("A", 1), "A" + QByteArray("FUNDO DE TROCO").leftJustified(36, ' ') + "91" + "001000" + "000002000"
                                     + "000000");
    // com returns the first match, so this is the payment that closed the withdrawal of 30,00, not
    // the one of the supply.
    EXPECT_EQ(b.imp.com("D"), "D00" + QByteArray("00000000003000"));
    EXPECT_THROW(b.ecf.NaoFiscalCompleto(QStringLiteral("01"), 1, QStringLiteral("00")), EVURiECFErro)
        << "fora de 90 a 99";

    b.ecf.LerTotaisAliquota();
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 2);
    EXPECT_DOUBLE_EQ(a->GetObject(0)->Aliquota, 18);
    EXPECT_DOUBLE_EQ(a->GetObject(0)->Total, 123.45);
    EXPECT_EQ(a->GetObject(1)->Tipo(), QLatin1Char('S'));
    b.ecf.LerTotaisFormaPagamento();
    ASSERT_EQ(b.ecf.FormasPagamento()->Count(), 2);
    EXPECT_FALSE(b.ecf.FormasPagamento()->GetObject(0)->PermiteVinculado);
    EXPECT_TRUE(b.ecf.FormasPagamento()->GetObject(1)->PermiteVinculado);
    // "cartao" matches the registered CARTAO in spite of the case, hence the error instead of a
    // second entry.
    QString fpg = QStringLiteral("cartao");
    EXPECT_THROW(b.ecf.ProgramaFormaPagamento(fpg, true), EVURiECFErro) << "já cadastrada, outra caixa";
    fpg = QStringLiteral("VALE");
    b.ecf.ProgramaFormaPagamento(fpg, true);
    EXPECT_EQ(b.imp.com("t01"), "t01T" + QByteArray("VALE").leftJustified(14, ' ') + "01");
    EXPECT_EQ(b.ecf.UnidadesMedida()->Count(), 2);

    b.ecf.AbreRelatorioGerencial(0);
    b.ecf.LinhaRelatorioGerencial("LINHA", 0);
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.imp.com("j00"), "j00" + QByteArray(40, ' '));
    EXPECT_EQ(b.imp.com("j00", 1), "j00" + QByteArray("LINHA").leftJustified(40, ' '));
    EXPECT_EQ(b.imp.com("k"), QByteArray("k"));
    b.ecf.AbreCupomVinculado(QStringLiteral("1"), QStringLiteral("01"), 10);
    EXPECT_EQ(b.imp.com("J"), "J00" + QByteArray(40, ' '));
    b.ecf.LinhaCupomVinculado("TEF");
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.imp.com("J00", 1), "J00" + QByteArray("TEF").leftJustified(40, ' '));

    b.ecf.LeituraX();
    b.ecf.ReducaoZ();
    EXPECT_EQ(b.imp.com("G"), QByteArray("G"));
    EXPECT_EQ(b.imp.com("H"), QByteArray("H"));
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 31), QTime()));
    // Dates go as ddmmyy, one after the other; the reading by number below uses four digits for
    // each end, 1 to 21 as 0001 and 0021.
    EXPECT_EQ(b.imp.com("IN"), QByteArray("IN010326310326"));
    b.ecf.LeituraMemoriaFiscal(1, 21);
    EXPECT_EQ(b.imp.com("iN"), QByteArray("iN00010021"));
    b.ecf.ImprimeCheque(QStringLiteral("1"), 123.45, QStringLiteral("FULANO"), QStringLiteral("RECIFE"),
                        QDateTime(QDate(2026, 3, 17), QTime()), {});
    EXPECT_EQ(b.imp.com("UA"), "UA" + QByteArray("02750412070010001325") + "00000000012345"
                                   + QByteArray("FULANO").leftJustified(50, ' ') + QByteArray("RECIFE").leftJustified(20, ' ')
                                   + "170326");
    // A bank number the driver has no cheque layout for is refused with an error.
    EXPECT_THROW(b.ecf.ImprimeCheque(QStringLiteral("998"), 1, {}, {}, QDateTime::currentDateTime(), {}), EVURiECFErro);
}

TEST(DataRegisRoad, FirmwareNovoTotaisEMemoriaFiscal)
{
    Bancada b;
    b.ecf.LerTotaisAliquota();
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    // The four rates come from "Q" and their totals from the long block; the old firmware test
    // takes both from "p".
    ASSERT_EQ(a->Count(), 4);
    EXPECT_DOUBLE_EQ(a->GetObject(0)->Total, 11.11);
    EXPECT_DOUBLE_EQ(a->GetObject(1)->Total, 22.22);
    EXPECT_EQ(b.ecf.NumCRZ(), QStringLiteral("000015"));
    EXPECT_DOUBLE_EQ(b.ecf.VendaBruta(), 500);
    QString f = QStringLiteral("F");
    // "F" is the third entry of the table, index "02" counting from zero, and the caller's string
    // is rewritten with that index.
    EXPECT_EQ(b.ecf.AchaICMSAliquota(f)->Indice, QStringLiteral("02"));
    EXPECT_EQ(f, QStringLiteral("02"));
    QStringList linhas;
    b.ecf.LeituraXSerial(linhas);
    EXPECT_FALSE(linhas.isEmpty());
    // On this firmware both the printed and the serial reading of the fiscal memory must end in an
    // error.
    EXPECT_THROW(b.ecf.LeituraMemoriaFiscal(QDateTime::currentDateTime(), QDateTime::currentDateTime()), EVURiECFErro);
    EXPECT_THROW(b.ecf.LeituraMemoriaFiscalSerial(1, 2, linhas), EVURiECFErro);
    b.ecf.ProgramaAliquota(12, QLatin1Char('t'));
    EXPECT_EQ(b.imp.com("Z01"), QByteArray("Z01T1200"));
}

// The first payment of a coupon goes out and the driver gets no good answer (a lost answer
// waits out the printing time; a refusal stands in for it here): it counted nothing. At the next
// activation what the printer still wants of the coupon tells whether it took the payment.
TEST(DataRegisFalhas, UmPagamentoSemRespostaEContadoPeloQueAImpressoraAindaQuer)
{
    struct Caso
    {
        const char *nome;
        char estado;          // the printer after the lost payment
        QByteArray devido;    // its "C"
        double pago, pendente, subtotal;
    };
    const Caso casos[] = {
        // 20,00 less 2,00 of discount, 10,00 taken: 8,00 due.
        {"tomado", 'F', "S00000000000800", 10, 0, 18},
        // Never taken: still the item's 20,00, the discount still to go.
        {"nao tomado", 'V', "S00000000002000", 0, -2, 18},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        Bancada b;
        b.ecf.AbreCupom();
        b.ecf.Aliquotas();
        b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("UM"), QStringLiteral("T00"), 1, 20);
        b.imp.estado = 'V';
        b.imp.subtotal = "S00000000002000";
        b.ecf.SubtotalizaCupom(-2);
        b.imp.recusa['c'] = 'C';
        EXPECT_THROW(b.ecf.EfetuaPagamento(QStringLiteral("01"), 10, "CARTAO"), EVURiECFSemResposta);
        EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 0);
        // A refusal leaves the fake's state as it was, so what the printer did with the payment is
        // set by hand. In both cases due plus paid plus pending comes to 18: 8 + 10, or 20 - 2.
        b.imp.estado = c.estado;
        b.imp.subtotal = c.devido;
        b.ecf.Desativar();
        b.ecf.Ativar();
        EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), c.pago);
        EXPECT_DOUBLE_EQ(b.driver()->DescontoAcrescimoPendente(), c.pendente);
        EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), c.subtotal);
    }
}

TEST(DataRegisFalhas, StatusPedidoUmaVezRecusaPapelETempo)
{
    Bancada b;
    // A slow status: the read loop looks at "ACK CR" many times, the status is asked once.
    b.imp.atrasoStatusMs = 700;
    b.ecf.AbreGaveta();
    EXPECT_EQ(b.imp.pedidosR, 1);
    const int seq = b.driver()->SEQ();
    b.imp.atrasoStatusMs = 0;

    // The drawer is opened by the command 'N'. The same command is refused with 'C' and then with
    // 'P' to show that the end of paper has its own exception class.
    b.imp.recusa['N'] = 'C';
    try {
        b.ecf.AbreGaveta();
        FAIL();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro retornado pela Impressora: DataRegis\n\nComando Não Executado"));
    }
    EXPECT_EQ(b.driver()->SEQ(), seq + 3) << "o comando e um pedido de status (dois quadros)";
    b.imp.recusa['N'] = 'P';
    EXPECT_THROW(b.ecf.AbreGaveta(), EVURiECFSemPapel);

    // Daylight-saving time refused at 10:15: an error of the printer's family.
    EXPECT_THROW(b.ecf.MudaHorarioVerao(), EVURiECFErro);

    // One unanswered query must end by the one-second timeout; the upper limit checked below
    // leaves room for slow machines but not for a driver that keeps waiting.
    b.fake.once(QByteArray("d"), FakeReply::Silencio());
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b.ecf.DataHora(), EVURiECFTimeOut);
    EXPECT_LT(t.elapsed(), 3000);
}
