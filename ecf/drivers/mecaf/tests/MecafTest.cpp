/*
 * Runs the Mecaf driver through the public TVURiECF interface against a simulated printer, and
 * compares both the values returned and the exact commands sent. Bancada connects the two over a
 * mapped serial port and activates the driver; Impressora answers each command, keeps a small
 * document state and records what arrived. A test changes the printer's registers or status bits,
 * or queues a single special reply with fake.once, and then makes its calls. Queued replies bypass
 * Impressora, so those commands are missing from its record.
 */
#include "ecf/drivers/mecaf/VURiECFMecaf.h"

#include "ecf/VURiECF.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeMecaf.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Two upper-case digits: 2 becomes "02". A value above 255 would give three digits and shift the
// pairs behind it in the status reply.
QByteArray hex(int v) { return QByteArray::number(v, 16).rightJustified(2, '0').toUpper(); }
// Name in 16 characters, total in 15 digits of hundredths, so "12345" stands for 123.45. Neither
// part is cut, and a longer name would push the total out of place.
QByteArray totalizador(const QByteArray &desc, const QByteArray &total = "0")
{
    return desc.leftJustified(16, ' ') + total.rightJustified(15, '0');
}

// A Mecaf printer after its public layout: status "32" (S1, S2, S3, S4 as hexadecimal pairs),
// registers "34M" + number with their data from position 6.
struct Impressora
{
    std::mutex m;
    QByteArray versao = "0502   ";
    // s1 to s4 go out in the reply to "32"; r is answered separately, to "34M84".
    int s1 = 0, s2 = 0, s3 = 0, s4 = 0, r = 0;
    bool cupom = false;
    QMap<QByteArray, QByteArray> regs;
    // Sixteen rates of four digits, in hundredths of a percent: "1700" is 17%. The zeros that fill
    // the string to 64 are positions with no rate.
    QByteArray aliquotas = QByteArray("1700" "0500" "1200").leftJustified(64, '0');
    int issMascara = 0x02; // position 1 is a service rate
    QList<QByteArray> cmds;

    Impressora()
    {
        regs["49"] = "MC01234567";
        regs["48"] = "000007";
        regs["41"] = "000123";
        // TotalPago starts from 96 (10.00 here) and then adds or subtracts 97, according to the
        // sign behind its digits.
        regs["96"] = "000000000001000";
        regs["97"] = "000000000000000";
        // The register number is 50 plus the totalizer position: payment forms start at 50, and
        // the non-fiscal 16 and 17 sit in 66 and 67.
        regs["50"] = totalizador("DINHEIRO");
        regs["51"] = totalizador("CARTAO", "12345");
        regs["66"] = totalizador("SANGRIA");
        regs["67"] = totalizador("SUPRIMENTO");
        regs["83"] = "16/03/26";
        // CNPJ in 18 characters, then IE in 15. The number has only 17, which leaves a blank at
        // its end.
        regs["88"] = QByteArray("12.345.678/0001-9").leftJustified(18, ' ') + "123456789012345";
        regs["40"] = "0000000000000000500";
    }

    // The exact registers 84, 47 and 86 must be tested before the general "34M" prefix, which
    // would answer them with empty data because regs has no such keys.
    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        const QByteArray &k = f.comando;
        cmds << k;
        if (k == "32")
            return FakeMecaf::aceita(hex(s1) + "00" + hex(s2) + hex(s3) + hex(s4));
        if (k == "34M84")
            return FakeMecaf::aceita(hex(r));
        if (k == "34M47")
            return FakeMecaf::aceita(versao);
        if (k == "34M86")
            return FakeMecaf::aceita("00" + hex(0) + hex(issMascara));
        // A register missing from regs is still accepted, but with no data; the rate total "34M00"
        // is answered this way.
        if (k.startsWith("34M"))
            return FakeMecaf::aceita(regs.value(k.mid(3)));
        if (k == "30")
            return FakeMecaf::aceita(aliquotas);
        if (k == "33")
            return FakeMecaf::aceita("17/03/26 10:15:30");
        if (k.startsWith("10")) {
            s1 |= 0x01;
            cupom = true;
        } else if (k.startsWith("06")) {
            s4 |= 0x02;
        } else if (k.startsWith("08") || k == "14") {
            // Closing or cancelling clears only the open-coupon bit of s1, so other bits a test
            // has set there survive, while s4 starts over.
            s1 &= ~0x01;
            s4 = 0;
        } else if (k == "22" || k == "151" || k == "20") {
            // The non-fiscal receipt, the management report and the linked coupon each leave a
            // document open until "21" arrives.
            r = 0x01;
        } else if (k == "21") {
            r = 0;
        } else if (k.startsWith("36") || k.startsWith("37")) {
            // The length 15 is given because the text contains a NUL, where a plain literal would
            // end. The literal is split after \0 so that the digits "01" are not read as part of
            // the octal escape.
            return FakeMecaf::aceita(QByteArray("LEITURA\r\nZ\0" "01\r\n", 15));
        }
        return FakeMecaf::aceita();
    }
    QList<QByteArray> comandos()
    {
        // The handler adds to this list while a test may be reading it, so callers get a copy made
        // under the lock.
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
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeMecaf>()};
    Impressora imp;
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    explicit Bancada(const QByteArray &versao = "0502   ")
    {
        // Set before Ativar, so that the driver meets this firmware from its first command.
        imp.versao = versao;
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM4"), fake.slavePath());
        RegistrarDriverMecaf();
        // The handler keeps the address of this object, so a Bancada must not be moved or copied
        // while the printer runs.
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfMecaf);
        ecf.setPorta(QStringLiteral("COM4"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        // With a timeout of one second, no pause after commands and no retry, a silent printer
        // fails quickly and a refused command is sent just once.
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.Ativar();
        // Drops the commands of the activation, so that counts in the tests start from zero.
        imp.limpa();
    }
    ~Bancada()
    {
        // An exception leaving a destructor would end the whole test program. Swallowing it also
        // lets the port mapping and program directory, which are global, be reset for the next
        // test.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    TVURiECFMecaf *driver() { return static_cast<TVURiECFMecaf *>(ecf.ECF()); }
    // Matches by prefix and keeps the sending order. "15" would collect both "150" and "151", so
    // callers give enough digits to tell commands apart.
    QList<QByteArray> com(const QByteArray &prefixo)
    {
        QList<QByteArray> r;
        for (const QByteArray &x : imp.comandos())
            if (x.startsWith(prefixo))
                r << x;
        return r;
    }
};

} // namespace

TEST(MecafProtocolo, QuadroETextos)
{
    EXPECT_EQ(TVURiECFMecaf::MontaComando("32"), QByteArray("\x02\x1B$32\x03"));
    // Codes 0, 8 and 51 have no text of their own and fall back to the general message. For 51
    // this matters little, since CancelaCupom acts on the number.
    struct Caso
    {
        int codigo;
        const char *texto;
    } casos[] = {{1, "Cabeçalho contém caracteres inválidos"},
                 {5, "Campo deve iniciar com `@´, `&´ ou `%´"},
                 {14, "A situação tributária deve iniciar com `T´, `F´,`I´ ou ´N´"},
                 {18, "Aliquota não programada ou fora do Intervalo"},
                 {33, "Detectado falta de papel"},
                 {39, "OCORREU ALGUM PROBLEMA NA MEMORIA FISCAL. Será necessário realizar uma Intervenção Técnica Só é "
                      "possível efetuar Leitura X ou da Mem.Fiscal."},
                 {63, "Impressora não está respondendo"},
                 {0, "Erro retornado pelo ECF: 0"},
                 {8, "Erro retornado pelo ECF: 8"},
                 {51, "Erro retornado pelo ECF: 51"}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(TVURiECFMecaf::MensagemErro(c.codigo), QString::fromUtf8(c.texto));
    }
}

TEST(MecafRoad, AtivacaoEVersoes)
{
    // Width and restriction are independent: 0302 is restricted like 0201 and 0400, yet prints 40
    // columns and not 48.
    struct Caso
    {
        const char *versao;
        bool restrita;
        int colunas;
    } casos[] = {{"0502   ", false, 40}, {"0201   ", true, 48}, {"0400   ", true, 48}, {"0302   ", true, 40}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.versao);
        Bancada b(c.versao);
        EXPECT_EQ(b.driver()->VersaoRestrita(), c.restrita);
        EXPECT_EQ(b.ecf.Colunas(), c.colunas);
        EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("MC01234567"));
        EXPECT_EQ(b.ecf.NumECF(), QStringLiteral("0007"));
    }
    Bancada b;
    EXPECT_EQ(b.ecf.IE(), QStringLiteral("123456789012345"));
    EXPECT_EQ(b.com("34M88").size(), 1) << "IE antes do CNPJ: uma pergunta enche os dois";
    EXPECT_EQ(b.ecf.CNPJ().trimmed(), QStringLiteral("12.345.678/0001-9"));
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 17), QTime(10, 15, 30)));
    EXPECT_EQ(b.ecf.DataMovimento().date(), QDate(2026, 3, 16));
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000123"));
    EXPECT_DOUBLE_EQ(b.ecf.VendaBruta(), 5);
    // The sign follows the digits: "1500-" is minus 15.00, giving 10 - 15 = -5.
    b.imp.regs["97"] = "000000000001500-";
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 10 - 15);
    b.imp.regs["97"] = "000000000001500+";
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 10 + 15);
}

TEST(MecafRoad, Estados)
{
    Bancada b;
    // Register 83 uses a two-digit year. The date decides what bit 0x04 of s1 means: with today's
    // movement the printer is blocked, with an old one it is free.
    const QByteArray hoje = QDate::currentDate().toString(QStringLiteral("dd/MM/yy")).toLatin1();
    struct Caso
    {
        int s1, s3, s4, r;
        bool movimentoHoje;
        TVURiECFEstado estado;
    } casos[] = {{0x20, 0, 0, 0, false, TVURiECFEstado::estRequerZ},
                 {0x00, 0x80, 0, 0, false, TVURiECFEstado::estRequerX},
                 {0x04, 0, 0, 0, true, TVURiECFEstado::estBloqueada},
                 {0x05, 0, 0, 0, false, TVURiECFEstado::estVenda},
                 {0x01, 0, 0x10, 0, false, TVURiECFEstado::estPagamento},
                 {0x01, 0, 0x20, 0, false, TVURiECFEstado::estPagamento},
                 {0x00, 0, 0, 0x04, false, TVURiECFEstado::estRelatorio},
                 {0x04, 0, 0, 0, false, TVURiECFEstado::estLivre}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(int(c.estado));
        // The fields are all set again in each round, because the printer keeps the values of the
        // case before.
        b.imp.s1 = c.s1;
        b.imp.s3 = c.s3;
        b.imp.s4 = c.s4;
        b.imp.r = c.r;
        b.imp.regs["83"] = c.movimentoHoje ? hoje : QByteArray("01/01/20");
        EXPECT_EQ(b.ecf.Estado(), c.estado);
    }
    // 0x42 sets two bits of s2 at once. The four flags are raised together, so the checks do not
    // show which bit feeds which getter.
    b.imp.s1 = 0x40;
    b.imp.s2 = 0x42;
    b.imp.s3 = 0x04;
    EXPECT_TRUE(b.ecf.HorarioVerao());
    EXPECT_TRUE(b.ecf.GavetaAberta());
    EXPECT_TRUE(b.ecf.PoucoPapel());
    EXPECT_TRUE(b.ecf.ChequePronto());
    b.imp.r = 0x40;
    EXPECT_TRUE(b.ecf.Arredonda());
}

TEST(MecafRoad, CupomInteiro)
{
    Bancada b;
    b.ecf.AbreCupom(QStringLiteral("123.456.789-09"));
    // The price 0.125 needs a third decimal, so the command is 11H with 125 thousandths. The 10 is
    // a percentage by default and goes out as "%1000".
    b.ecf.VendeItem(QStringLiteral("7891"), QStringLiteral("CAFÉ"), QStringLiteral("T01"), 2, 0.125, 10);
    // Two decimals are enough for 0.12, hence 11G with 12 hundredths. With "$" the 1.5 is an
    // amount, sent as "&" and 150 in 15 digits, and the short rate "T1" is filled out to "T01".
    b.ecf.VendeItem(QStringLiteral("7892"), QStringLiteral("LEITE"), QStringLiteral("T1"), 1, 0.12, 1.5,
                    QStringLiteral("LT"), QStringLiteral("$"));
    b.ecf.VendeItem(QStringLiteral("7893"), QStringLiteral("OVOS"), QStringLiteral("F"), 1.5, 3);
    b.ecf.SubtotalizaCupom(-0.5);
    // One character more than the 40 that fit the short form, so the note is padded to 80 and its
    // leading digit changes from 2 to 4.
    const QByteArray obs41(41, 'A');
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 2, obs41);
    b.ecf.EfetuaPagamento(QStringLiteral("00"), 5, QByteArray(40, 'B'));
    b.ecf.FechaCupom();

    EXPECT_EQ(b.com("10").value(0), "10" + QByteArray("123.456.789-09").leftJustified(28, ' '));
    const QList<QByteArray> itens = b.com("11");
    ASSERT_EQ(itens.size(), 3);
    EXPECT_EQ(itens[0], QByteArray("11H") + "0002000" + "00000000125" + "T01" + "%1000" + "UN"
                            + QByteArray("7891").leftJustified(13, ' ') + "0" + QByteArray("CAFE").leftJustified(20, ' '));
    EXPECT_EQ(itens[1].mid(0, 3 + 7 + 11 + 3 + 16), QByteArray("11G") + "0001000" + "00000000012" + "T01"
                                                        + "&000000000000150");
    // The rate starts at 21, after the command (3), quantity (7) and price (11). "F" has no index
    // and is filled up with "00".
    EXPECT_EQ(itens[2].mid(21, 3), QByteArray("F00"));
    EXPECT_EQ(b.com("06").value(0), QByteArray("06&000000000000050"));
    EXPECT_EQ(b.com("07").value(0), "0701" + QByteArray("000000000000200") + "4" + obs41.leftJustified(80, ' '))
        << "41 caracteres não cabem em 40";
    EXPECT_EQ(b.com("07").value(1), "0700" + QByteArray("000000000000500") + "2" + QByteArray(40, 'B'));
    // 041 agrees with the 41 bytes that follow it: 40 blanks and the line feed.
    EXPECT_EQ(b.com("08").value(0), "08S041" + QByteArray(40, ' ') + "\n");
    EXPECT_EQ(b.ecf.Estado(), TVURiECFEstado::estLivre);
}

TEST(MecafRoad, DescricaoGrandeEFirmwareRestrito)
{
    Bancada b("0400   ");
    b.ecf.setDescricaoGrande(true);
    b.ecf.AbreCupom(QStringLiteral("123"));
    EXPECT_EQ(b.com("10").value(0), QByteArray("10")) << "firmware restrito não leva o documento";
    const QString d39 = QString(39, QLatin1Char('X'));
    b.ecf.VendeItem(QStringLiteral("1"), d39, QStringLiteral("T01"), 999.5, 1);
    const QByteArray item = b.com("11").value(0);
    // There is no G or H here, and the quantity has six digits: 999.5 becomes 999500.
    EXPECT_EQ(item.mid(0, 2 + 6 + 11), QByteArray("11") + "999500" + "00000000100");
    EXPECT_TRUE(item.endsWith("2" + QByteArray(39, 'X').leftJustified(76, ' ')));
    // 1000 would need 1000000, seven digits. The exception comes before sending, so the count of
    // "11" stays at one.
    EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T01"), 1000, 1),
                 EVURiECFCMDInvalido)
        << "seis dígitos de milésimos não guardam 1000";
    EXPECT_EQ(b.com("11").size(), 1);
    b.ecf.EfetuaPagamento(QStringLiteral("00"), 5, "OBSERVACAO");
    EXPECT_EQ(b.com("07").value(0), "0700" + QByteArray("000000000000500")) << "sem observação no restrito";
}

TEST(MecafRoad, VinculadoPendenteSoDepoisDoPagamentoAceito)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ITEM"), QStringLiteral("T01"), 1, 10);
    b.ecf.SubtotalizaCupom();
    // Only the next "07" is refused; the identical call after it reaches the normal handler and is
    // accepted.
    b.fake.once("07", FakeMecaf::recusa(58));
    EXPECT_THROW(b.ecf.EfetuaPagamento(QStringLiteral("01"), 5, {}, true), EVURiECFSemResposta);
    EXPECT_FALSE(b.driver()->Vinculado()) << "o pagamento recusado não deixa vinculado pendente";
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 5, {}, true);
    EXPECT_TRUE(b.driver()->Vinculado());
    try {
        b.ecf.EfetuaPagamento(QStringLiteral("01"), 5, {}, true);
        FAIL() << "segundo vinculado aceito";
    } catch (const EVURiECFErro &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("aceita apenas um")));
    }
    b.ecf.FechaCupom();
    EXPECT_FALSE(b.driver()->Vinculado());
    b.ecf.AbreCupomVinculado(QStringLiteral("123"), QStringLiteral("01"), 5);
    b.ecf.LinhaCupomVinculado("COMPROVANTE");
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.com("20").size(), 1);
    EXPECT_TRUE(b.imp.comandos().contains("260" + QByteArray("COMPROVANTE").leftJustified(40, ' ')));
    EXPECT_EQ(b.com("21").size(), 1);
}

TEST(MecafRoad, CancelamentosComERecusa51)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ITEM"), QStringLiteral("T01"), 1, 10);
    b.ecf.CancelaItemVendido(1);
    EXPECT_EQ(b.com("12").value(0), QByteArray("12001"));
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.com("14").size(), 1);
    // Still the single item sold above: an accepted cancellation needs no emergency item.
    EXPECT_EQ(b.com("11").size(), 1);

    // An empty coupon: the printer refuses 51, the emergency item goes in and comes out.
    b.imp.limpa();
    b.fake.once("14", FakeMecaf::recusa(51));
    b.ecf.CancelaCupom();
    const QList<QByteArray> item = b.com("11");
    ASSERT_EQ(item.size(), 1);
    // One unit at 0.01, with a description that fills its 20 characters exactly.
    EXPECT_EQ(item[0], QByteArray("11G0001000") + "00000000001" + "N00" + "%0000" + "  "
                           + QByteArray("00000").leftJustified(13, ' ') + "0" + "CUPOM SERA CANCELADO");
    EXPECT_EQ(b.com("14").size(), 1) << "o segundo cancelamento (o primeiro foi recusado)";

    // Another refusal passes on unchanged, with no item sold.
    b.imp.limpa();
    b.fake.once("14", FakeMecaf::recusa(32));
    try {
        b.ecf.CancelaCupom();
        FAIL();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("Cupom anterior não pode ser cancelado")));
    }
    EXPECT_TRUE(b.com("11").isEmpty());

    // A refusal with no code is not the refusal 51 either.
    b.imp.limpa();
    b.fake.once("14", FakeMecaf::recusa(0));
    EXPECT_THROW(b.ecf.CancelaCupom(), EVURiECFSemResposta);
    EXPECT_TRUE(b.com("11").isEmpty());

    // Refused again after the emergency item: the item is taken back before the error.
    b.imp.limpa();
    // Queued replies for the same command are used in order: first 51, which triggers the
    // emergency item, then 32 for the repeated cancellation.
    b.fake.once("14", FakeMecaf::recusa(51));
    b.fake.once("14", FakeMecaf::recusa(32));
    EXPECT_THROW(b.ecf.CancelaCupom(), EVURiECFSemResposta);
    EXPECT_EQ(b.com("12").value(0), QByteArray("12001"));
}

TEST(MecafRoad, SangriaSuprimentoLeiturasERelatorio)
{
    Bancada b;
    b.ecf.Sangria(30);
    b.ecf.Suprimento(100, "TROCO DO DIA");
    // 30 goes out as 3000 hundredths to position 16, which register 66 names SANGRIA; the supply
    // goes to 17.
    EXPECT_EQ(b.com("23").value(0), "2316" + QByteArray("000000000003000") + "&" + QByteArray(15, '0'));
    EXPECT_EQ(b.com("23").value(1), "2317" + QByteArray("000000000010000") + "&" + QByteArray(15, '0'));
    EXPECT_EQ(b.com("22").size(), 2);
    EXPECT_EQ(b.com("21").size(), 2);
    b.ecf.LeituraX();
    b.ecf.ReducaoZ();
    EXPECT_EQ(b.com("150").size(), 1);
    EXPECT_EQ(b.com("160").size(), 1);
    b.ecf.AbreRelatorioGerencial(0);
    // Fifty characters exceed the 40 columns, so two lines leave: one full, and one with the
    // remaining 10 padded to 40.
    b.ecf.LinhaRelatorioGerencial(QByteArray(50, 'R'), 0);
    b.ecf.FechaRelatorio();
    EXPECT_EQ(b.com("151").size(), 1);
    EXPECT_TRUE(b.imp.comandos().contains("260" + QByteArray(40, 'R')));
    EXPECT_TRUE(b.imp.comandos().contains("260" + QByteArray(10, 'R').leftJustified(40, ' ')));
    // Two from the cash movements above and one from the report.
    EXPECT_EQ(b.com("21").size(), 3);
    b.ecf.LeituraMemoriaFiscal(10, 20);
    // Each reduction number takes four digits: 10 and 20 become 0010 and 0020.
    EXPECT_EQ(b.com("18").value(0), QByteArray("1800100020"));
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 31), QTime()));
    EXPECT_EQ(b.com("17").value(0), QByteArray("17010326310326"));
    QStringList linhas;
    b.ecf.LeituraMemoriaFiscalSerial(10, 20, linhas);
    EXPECT_EQ(b.com("37").value(0), QByteArray("3700100020"));
    EXPECT_EQ(linhas.value(1), QStringLiteral("Z 01")) << "NUL vira branco";
}

TEST(MecafRoad, TabelasCarregadasEProgramadas)
{
    Bancada b;
    b.ecf.LerTotaisAliquota();
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    // Only the non-zero rates enter the list: three out of sixteen positions.
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ(a->GetObject(0)->Indice, QStringLiteral("T00"));
    EXPECT_DOUBLE_EQ(a->GetObject(0)->Aliquota, 17);
    // Bit 1 of the mask, value 0x02, turns position 1 into a service rate; position 0 has its bit
    // clear and stays T.
    EXPECT_EQ(a->GetObject(1)->Tipo(), QLatin1Char('S'));
    EXPECT_EQ(a->GetObject(0)->Tipo(), QLatin1Char('T'));
    EXPECT_EQ(b.com("34M00").size(), 1) << "o total de cada alíquota";
    // Position 0 already holds 17%, so the rate moves to the first free one, 03, as 0450 for
    // 4.50%.
    b.ecf.ProgramaAliquota(4.5, QLatin1Char('s'), QStringLiteral("0"));
    EXPECT_EQ(b.com("46").value(0), QByteArray("46030450001")) << "T01 e T02 ocupados";
    b.ecf.LerTotaisFormaPagamento();
    ASSERT_EQ(b.ecf.FormasPagamento()->Count(), 2);
    EXPECT_DOUBLE_EQ(b.ecf.FormasPagamento()->GetObject(1)->Total, 123.45);
    QString fpg = QStringLiteral("VALE");
    // The requested 00 is DINHEIRO and 01 is CARTAO, which leaves 02. The non-fiscal entry further
    // down gets 18 in the same way, after 16 and 17.
    b.ecf.ProgramaFormaPagamento(fpg, false, QStringLiteral("00"));
    EXPECT_EQ(b.com("29").value(0), "2902" + QByteArray("VALE").leftJustified(16, ' '));
    QString cnf = QStringLiteral("DOACAO");
    b.ecf.ProgramaComprovanteNaoFiscal(cnf);
    EXPECT_EQ(b.com("29").value(1), "2918" + QByteArray("DOACAO").leftJustified(16, ' '));
    // Now each of the sixteen positions holds 11.11%, so no place is left for a new rate.
    b.imp.aliquotas = QByteArray(64, '1');
    EXPECT_THROW(b.ecf.ProgramaAliquota(1, QLatin1Char('T'), QStringLiteral("16")), EVURiECFErro);
}

TEST(MecafFalhas, PapelOcupadoETempo)
{
    Bancada b;
    int avisos = 0;
    b.ecf.setOnMsgPoucoPapel([&] { ++avisos; });
    b.ecf.setMsgPoucoPapel(0);
    // An accepted command whose data is exactly "01" counts as the low-paper warning.
    b.fake.once("150", FakeMecaf::aceita("01"));
    b.ecf.LeituraX();
    EXPECT_EQ(avisos, 1);
    // Data that start with 01 are no warning: the status with a coupon open, a register, an
    // item number.
    b.fake.once("32", FakeMecaf::aceita("0100000000"));
    b.fake.once("34M41", FakeMecaf::aceita("010203"));
    b.fake.once("150", FakeMecaf::aceita("012"));
    b.ecf.Estado();
    b.ecf.NumCupom();
    b.ecf.LeituraX();
    EXPECT_EQ(avisos, 1);
    b.fake.once("150", FakeMecaf::recusa(33));
    EXPECT_THROW(b.ecf.LeituraX(), EVURiECFSemPapel);
    b.ecf.setIgnorarErroSemPapel(true);
    b.fake.once("150", FakeMecaf::recusa(33));
    EXPECT_NO_THROW(b.ecf.LeituraX());
    FakeReply lento = FakeMecaf::aceita("MC99999999");
    // The reply arrives four bytes at a time with 100 ms between pieces, so the driver has to go
    // on reading until the answer is complete.
    lento.pedaco = 4;
    lento.pausaPedacoMs = 100;
    b.fake.once("34M49", lento);
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("MC99999999"));
    // The serial number was read just before, yet the silence is noticed: the driver asks the
    // printer again on each call.
    b.fake.once("34M49", FakeReply::Silencio());
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b.ecf.NumSerie(), EVURiECFTimeOut);
    EXPECT_LT(t.elapsed(), 3000);
    // "ZZ" is not a hexadecimal pair; the status must end in an error and not pass for a valid
    // state.
    b.fake.once("32", FakeMecaf::aceita("ZZ00000000"));
    EXPECT_THROW(b.ecf.Estado(), EVURiECFErro);
}
