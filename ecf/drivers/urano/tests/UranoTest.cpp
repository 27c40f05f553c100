/*
 * Runs the Urano driver through the TVURiECF front against a simulated printer and checks the
 * exact bytes it sends. Bancada wires the fake port, the printer model and the driver together and
 * activates them; Impressora answers commands by prefix from its registers and state letter, and
 * logs what arrived. A test calls the front, then picks commands out of the log with com(). The
 * log is emptied after activation, so it holds just the test's own commands. Failures are injected
 * with once(), which puts one scripted answer in place of the model's.
 */
#include "ecf/drivers/urano/VURiECFUrano.h"

#include "ecf/VURiECF.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "testing/FakeUrano.h"
#include "testing/ScriptedDialogs.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// An Urano printer after its public layout: numbered registers of 21 bytes after the status "!",
// the status query answered by one state letter.
struct Impressora
{
    // Guards the log, so that a test can read it while an answer is being made.
    std::mutex m;
    // The letter that the status query returns: 'v' free, 'w' selling, 'x' paying, '}' in a
    // report. Commands move it in responde().
    char estado = 'v';
    QMap<int, QByteArray> regs;
    QList<QByteArray> cmds;

    Impressora()
    {
        regs[97] = "3.00";
        regs[25] = "UR0001234";
        regs[26] = "0005";
        regs[23] = "0002";
        regs[18] = "000321";
        regs[27] = "17/03/26";
        regs[28] = "10:15:30";
        regs[0] = "12.50";
        regs[1] = "1500.00";
        // Taken from register 1 to give the gross sales: 1500.00 - 1200.00 = 300.
        regs[32] = "1200.00";
        regs[34] = "17,00";
        regs[35] = "5,0S"; // the kind letter at the fourth character
        // Register 36 has no entry and reads as blanks, so this rate is third in the list but
        // keeps index 03, its distance from register 34.
        regs[37] = "12,00";
        regs[6] = "10.00";
        regs[7] = "20.00";
        regs[8] = "30.00";
        // Payment names start here with index 00, so CARTAO is 01 and 09 does not exist.
        regs[42] = "DINHEIRO";
        regs[43] = "CARTAO";
        regs[52] = "100.00";
        regs[62] = "SANGRIA";
        regs[63] = "SUPRIMENTO";
    }

    FakeReply responde(const FakeFrame &f)
    {
        std::lock_guard l(m);
        // Without the five closing X, the log and the comparisons below hold the bare command.
        const QByteArray k = f.comando.chopped(5);
        // The status query is not logged, so how often the driver asks for the state does not
        // change what a test finds.
        if (k != "23")
            cmds << k;
        if (k == "23")
            return FakeUrano::bytes(QByteArray(1, estado));
        if (k == "271")
            return FakeUrano::bytes("0");
        // "2425" yields register 25. A register with no entry comes back as 21 blanks, not as an
        // error.
        if (k.startsWith("24"))
            return FakeUrano::bytes("!" + regs.value(k.mid(2).toInt()).leftJustified(21, ' '));
        // The state follows the commands: opening starts a sale, a payment moves on to 'x',
        // closing or cancelling frees the printer. Report text opens a report only from the free
        // state and "12" ends it.
        if (k == "00")
            estado = 'w';
        else if (k.startsWith("04"))
            estado = 'x';
        else if (k.startsWith("050") || k.startsWith("07") || k.startsWith("081"))
            estado = 'v';
        else if (k.startsWith("06") && estado == 'v')
            estado = '}';
        else if (k.startsWith("12"))
            estado = 'v';
        else if (k.startsWith("16") && k.size() == 22) {
            // The length picks out the serial reading: "16", two dates and eight zeros make 22
            // bytes, while the printed readings carry a third digit and have 23. The prefix is not
            // enough, as a serial reading from day 01 also begins with "160".
            FakeReply r = FakeUrano::bytes("!LEITURA\r\nZ 0001\r\nZ 0002\r\n");
            // The 26 bytes go out in five pieces, so a driver that stopped at the first one would
            // return a cut text.
            r.pedaco = 6;
            r.pausaPedacoMs = 120;
            return r;
        }
        return FakeUrano::bytes("!");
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
    QTemporaryDir dir;
    FakeFiscalPrinter fake{std::make_unique<FakeUrano>()};
    Impressora imp;
    // Declared after the fake printer and the model, so it is destroyed before them.
    TVURiECF ecf;
    ScriptedDialogs dialogs;

    Bancada()
    {
        Paths::setProgramDir(dir.path());
        PortNames::setMapping(QStringLiteral("COM5"), fake.slavePath());
        // The driver has to be registered before setModelo() can select it, and driver() casts the
        // selected one without a check.
        RegistrarDriverUrano();
        fake.setHandler([this](const FakeFrame &f) { return imp.responde(f); });
        ecf.setModelo(TVURiECFModelo::ecfUrano);
        ecf.setPorta(QStringLiteral("COM5"));
        ecf.Device().Serial().setModemLines(fake.modemLines());
        ecf.setTimeOut(1);
        ecf.setIntervaloAposComando(0);
        ecf.setReTentar(false);
        ecf.setExibeMensagem(false);
        ecf.setBloqueiaMouseTeclado(false);
        ecf.setOperador(QStringLiteral("ANA"));
        // Set after the choice of the model, which driver() relies on, and before Ativar(), which
        // already talks to the printer.
        driver()->PausaAposEnvioMs = 10;
        ecf.Ativar();
        imp.limpa();
    }
    ~Bancada()
    {
        // An exception leaving a destructor would end the whole test run. The port mapping and the
        // program directory are reset even if closing fails.
        try {
            ecf.Desativar();
        } catch (...) {
        }
        PortNames::reset();
        Paths::setProgramDir(QString());
    }
    TVURiECFUrano *driver() { return static_cast<TVURiECFUrano *>(ecf.ECF()); }
    // Keeps the order of sending. With no match the list is empty and value(0) gives an empty
    // array, so a missing command shows up as a failed comparison.
    QList<QByteArray> com(const QByteArray &prefixo)
    {
        QList<QByteArray> r;
        for (const QByteArray &x : imp.comandos())
            if (x.startsWith(prefixo))
                r << x;
        return r;
    }
};

// "ANA" and five blanks: the operator set in Bancada, as it follows the closing and cancel
// commands.
const QByteArray OP = QByteArray("ANA").leftJustified(8, ' ');

} // namespace

TEST(UranoProtocolo, QuadroETextos)
{
    EXPECT_EQ(TVURiECFUrano::MontaComando("2497XXXXX"), QByteArray("\x1B" "f2497XXXXX"));
    EXPECT_TRUE(TVURiECFUrano::MontaComando({}).isEmpty());
    struct Caso
    {
        int codigo;
        const char *texto;
    } casos[] = {{0, "Nenhuma resposta do ECF"},
                 {'"', "Cancelamento inválido"},
                 {'$', "Aliquota inexistente"},
                 {'\'', "Erro na gravação da Memoria Fiscal"},
                 {'=', "Desconto Inválido"},
                 {'2', "Fechamendo do dia (Redução Z) não realizada"},
                 {'?', "Cancelamento de Cupom Inválido"},
                 {'W', "Falta de Papel"},
                 {'`', "Limite de autenticação alcançado"},
                 {'o', "Acrescimo financeiro não habilitado"},
                 {1, "Erro retornado pelo ECF: 01"},
                 {'p', "Erro retornado pelo ECF: 112"},
                 {200, "Erro retornado pelo ECF: 200"}};
    // A code with no text of its own falls back to its number, with at least two digits: 1 gives
    // "01" and 'p' gives "112".
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(TVURiECFUrano::MensagemErro(quint8(c.codigo)), QString::fromUtf8(c.texto));
    }
    EXPECT_TRUE(TVURiECFUrano::MensagemErro('!').isEmpty());
}

TEST(UranoRoad, AtivacaoRegistrosEEstados)
{
    Bancada b;
    // Activation begins by reading register 97, the version. limpa() does not touch this list of
    // frames.
    EXPECT_EQ(b.fake.frames().first().bruto, QByteArray("\x1B" "f2497XXXXX"));
    EXPECT_EQ(b.ecf.NumVersao(), QStringLiteral("3.00"));
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("UR0001234"));
    EXPECT_EQ(b.ecf.NumECF(), QStringLiteral("0005"));
    EXPECT_EQ(b.ecf.NumCRO(), QStringLiteral("0002"));
    EXPECT_EQ(b.ecf.NumCupom(), QStringLiteral("000321"));
    EXPECT_EQ(b.ecf.DataHora(), QDateTime(QDate(2026, 3, 17), QTime(10, 15, 30)));
    EXPECT_DOUBLE_EQ(b.ecf.Subtotal(), 12.5);
    EXPECT_DOUBLE_EQ(b.ecf.VendaBruta(), 300);
    EXPECT_FALSE(b.ecf.PoucoPapel());
    EXPECT_TRUE(b.ecf.IdentificaConsumidorRodape());
    struct Caso
    {
        char letra;
        TVURiECFEstado estado;
    } casos[] = {{'2', TVURiECFEstado::estRequerZ},  {'v', TVURiECFEstado::estLivre},
                 {'w', TVURiECFEstado::estVenda},    {'x', TVURiECFEstado::estPagamento},
                 {'y', TVURiECFEstado::estPagamento}, {'|', TVURiECFEstado::estBloqueada},
                 {'}', TVURiECFEstado::estRelatorio}, {'\x7F', TVURiECFEstado::estRelatorio},
                 {'z', TVURiECFEstado::estDesconhecido}};
    // A letter outside the known ones, here 'z', gives estDesconhecido instead of an error.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.letra);
        b.imp.estado = c.letra;
        EXPECT_EQ(b.ecf.Estado(), c.estado);
    }
}

TEST(UranoRoad, CupomInteiroComPagoEConsumidor)
{
    Bancada b;
    b.ecf.AbreCupom(QStringLiteral("123.456.789-09"));
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ARROZ"), QStringLiteral("T00"), 2, 1.5);
    b.ecf.VendeItem(QStringLiteral("2"), QStringLiteral("FEIJAO"), QStringLiteral("T1"), 1.5, 1.5, 5, QStringLiteral("KG"),
                    QStringLiteral("$"));
    b.ecf.VendeItem(QStringLiteral("3"), QStringLiteral("OLEO"), QStringLiteral("F"), 2, 10, 5);
    b.ecf.SubtotalizaCupom(-1);
    b.ecf.EfetuaPagamento(QStringLiteral("00"), 10, "TROCO");
    b.ecf.EfetuaPagamento(QStringLiteral("01"), 22.25, {}, true);
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 32.25) << "o que foi pago no cupom aberto";
    b.ecf.FechaCupom("VOLTE SEMPRE");
    EXPECT_DOUBLE_EQ(b.ecf.TotalPago(), 0);

    EXPECT_EQ(b.com("00").size(), 1);
    const QList<QByteArray> itens = b.com("01");
    ASSERT_EQ(itens.size(), 3);
    EXPECT_EQ(itens[0], "01" + QByteArray("1").leftJustified(13, ' ') + QByteArray("ARROZ").leftJustified(66, ' ')
                            + "0000002" + "000000150" + "00" + "UN" + "0");
    // A fractional quantity changes the layout: it gets a comma, the price 1.50 gets three
    // decimals instead of two, and the last digit is 2 instead of 0. The offset 81 is 2 + 13 + 66.
    EXPECT_EQ(itens[1].mid(81), QByteArray("001,500") + "000001500" + "01" + "KG" + "2");
    EXPECT_EQ(itens[2].mid(81 + 7 + 9, 2), QByteArray("16"));
    const QList<QByteArray> descontos = b.com("030");
    ASSERT_EQ(descontos.size(), 2);
    EXPECT_EQ(descontos[0], "030" + QByteArray("Desconto Aplicado").leftJustified(26, ' ') + "000000500");
    // 5 percent of 2 x 10.00 is 1.00. The amount starts after the three characters of the command
    // and 26 of text.
    EXPECT_EQ(descontos[1].mid(29), QByteArray("00000000100"));
    EXPECT_EQ(b.com("100").value(0), "100" + QByteArray(10, ' ') + "0000000100");
    EXPECT_EQ(b.com("04").value(0), "0400" + QByteArray("TROCO").leftJustified(17, ' ') + "00000001000" + "0");
    // 22.25 becomes 2225 in eleven digits; the final 1 comes from the request for a linked coupon.
    EXPECT_EQ(b.com("04").value(1), "0401" + QByteArray(17, ' ') + "00000002225" + "1");
    EXPECT_EQ(b.com("34").value(0), "34" + QByteArray("IDENTIFICACAO DO CONSUMIDOR").leftJustified(42, ' ') + "1"
                                        + QByteArray("123.456.789-09").leftJustified(18, ' ') + QByteArray(84, ' '));
    EXPECT_TRUE(b.com("170").value(0).startsWith("170VOLTE SEMPRE"));
    EXPECT_EQ(b.com("170").value(0).size(), 3 + 192);
    EXPECT_EQ(b.com("050").value(0), "050" + OP);
    EXPECT_THROW(b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T00"), 1000.5, 1),
                 EVURiECFCMDInvalido)
        << "três dígitos inteiros";
    b.ecf.SubtotalizaCupom(0);
    EXPECT_TRUE(b.com("090").isEmpty());
}

TEST(UranoRoad, CancelamentosRelatorioEVinculado)
{
    Bancada b;
    b.ecf.AbreCupom();
    b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("ITEM"), QStringLiteral("T00"), 1, 1);
    b.ecf.CancelaItemVendido(1);
    EXPECT_EQ(b.com("02").value(0), "02" + QByteArray("Item Cancelado").leftJustified(22, ' ') + "001");
    // The printer is selling, so "07" cancels the open coupon and frees it; the next call finds it
    // free and sends "081".
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.com("07").value(0), "07" + OP);
    b.ecf.CancelaCupom();
    EXPECT_EQ(b.com("081").value(0), "081" + OP) << "livre: o último cupom";

    QByteArray texto;
    for (int i = 1; i <= 25; ++i)
        texto += "LINHA " + QByteArray::number(i) + "\n";
    // Without the last line break there are 25 lines, not 25 and an empty one.
    texto.chop(1);
    b.ecf.AbreRelatorioGerencial(0);
    b.ecf.LinhaRelatorioGerencial(texto, 0);
    // Ten lines of 48 characters fill a block of 480 bytes, so 25 lines give blocks of 10, 10 and
    // 5.
    const QList<QByteArray> blocos = b.com("06");
    ASSERT_EQ(blocos.size(), 3);
    for (const QByteArray &x : blocos)
        EXPECT_EQ(x.size(), 2 + 480);
    EXPECT_TRUE(blocos[2].mid(2 + 5 * 48).count('\0') == 480 - 5 * 48);
    b.imp.limpa();
    // The report is still open here: the cancel must close it and leave the last coupon alone.
    b.ecf.CancelaCupom();
    EXPECT_TRUE(b.com("07").isEmpty());
    EXPECT_TRUE(b.com("081").isEmpty());
    EXPECT_EQ(b.com("12").value(0), "12" + OP) << "só o fechamento do relatório";

    b.ecf.AbreCupomVinculado(QStringLiteral("321"), QStringLiteral("01"), 10);
    EXPECT_EQ(b.com("44").value(0), QByteArray("4400000001"));
    EXPECT_THROW(b.ecf.AbreCupomVinculado(QStringLiteral("321"), QStringLiteral("09"), 10), EVURiECFErro);

    b.ecf.Sangria(30);
    EXPECT_EQ(b.com("41").value(0), "4100" + QByteArray(20, ' ') + "000003000");
    b.ecf.Suprimento(50);
    EXPECT_EQ(b.com("41").value(1), "4101" + QByteArray(20, ' ') + "000005000");
    b.ecf.LeituraX();
    b.ecf.ReducaoZ();
    EXPECT_EQ(b.com("110").size(), 1);
    EXPECT_EQ(b.com("111").size(), 1);
    b.ecf.AbreGaveta();
    b.ecf.PulaLinhas(3);
    EXPECT_EQ(b.com("19").size(), 1);
    EXPECT_EQ(b.com("200").value(0), QByteArray("20003"));
}

TEST(UranoRoad, TabelasEOQueOModeloNaoFaz)
{
    Bancada b;
    b.ecf.LerTotaisAliquota();
    TVURiECFAliquotas *a = b.ecf.Aliquotas();
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ(a->GetObject(1)->Indice, QStringLiteral("01"));
    EXPECT_EQ(a->GetObject(1)->Tipo(), QLatin1Char('S'));
    EXPECT_EQ(a->GetObject(2)->Indice, QStringLiteral("03"));
    EXPECT_DOUBLE_EQ(a->GetObject(0)->Total, 10);
    EXPECT_DOUBLE_EQ(a->GetObject(2)->Total, 30);
    b.ecf.LerTotaisFormaPagamento();
    ASSERT_EQ(b.ecf.FormasPagamento()->Count(), 2);
    EXPECT_DOUBLE_EQ(b.ecf.FormasPagamento()->GetObject(0)->Total, 100);
    EXPECT_EQ(b.ecf.ComprovantesNaoFiscais()->Count(), 2);
    // What the printer cannot do is refused, never a silent success.
    QString d = QStringLiteral("VALE");
    EXPECT_THROW(b.ecf.ProgramaFormaPagamento(d), EVURiECFCMDInvalido);
    EXPECT_THROW(b.ecf.ProgramaComprovanteNaoFiscal(d), EVURiECFCMDInvalido);
    EXPECT_THROW(b.ecf.ProgramaAliquota(18), EVURiECFCMDInvalido);
    EXPECT_THROW(b.ecf.MudaHorarioVerao(), EVURiECFCMDInvalido);
    EXPECT_THROW(b.ecf.MudaArredondamento(true), EVURiECFCMDInvalido);
    QStringList linhas{QStringLiteral("x")};
    // By reduction numbers the serial reading is refused; MemoriaFiscal below covers the one by
    // dates.
    EXPECT_THROW(b.ecf.LeituraMemoriaFiscalSerial(1, 2, linhas), EVURiECFCMDInvalido);
}

TEST(UranoRoad, MemoriaFiscal)
{
    Bancada b;
    b.ecf.LeituraMemoriaFiscal(1, 10);
    // A reading by reductions leaves the twelve date positions blank; the one by dates leaves the
    // eight reduction positions blank.
    EXPECT_EQ(b.com("161").value(0), "161" + QByteArray(12, ' ') + "0001" + "0010");
    b.ecf.LeituraMemoriaFiscal(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 4), QTime()));
    EXPECT_EQ(b.com("160").value(0), "160" + QByteArray("010326") + "040326" + QByteArray(8, ' '));
    // Captured: the text arrives bit by bit; it ends when the printer goes quiet, not at the
    // first read.
    b.driver()->SilencioFimTextoMs = 400;
    QStringList linhas;
    // The silence limit of 400 ms must stay above the 120 ms between pieces, or the text would end
    // early.
    b.ecf.LeituraMemoriaFiscalSerial(QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 13), QTime()), linhas);
    EXPECT_EQ(b.com("16").last(), QByteArray("16") + "010326" + "130326" + QByteArray(8, '0'));
    EXPECT_EQ(linhas.mid(0, 3), (QStringList{QStringLiteral("LEITURA"), QStringLiteral("Z 0001"), QStringLiteral("Z 0002")}));
    EXPECT_EQ(b.ecf.TimeOut(), 1) << "o prazo configurado volta";
}

TEST(UranoFalhas, RecusaPapelETempo)
{
    Bancada b;
    b.fake.once("01", FakeUrano::bytes("$"));
    b.ecf.AbreCupom();
    try {
        b.ecf.VendeItem(QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("T00"), 1, 1);
        FAIL();
    } catch (const EVURiECFSemResposta &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Erro retornado pela Impressora: Urano\n\nAliquota inexistente"));
    }
    b.fake.once("110", FakeUrano::bytes("W"));
    // Paper out has its own exception class, so a caller can tell it from a refused command.
    EXPECT_THROW(b.ecf.LeituraX(), EVURiECFSemPapel);
    b.fake.once("00", FakeUrano::bytes("I"));
    EXPECT_NO_THROW(b.ecf.AbreCupom()) << "cabeçalho já impresso";
    FakeReply lento = FakeUrano::bytes("!" + QByteArray("UR0009999").leftJustified(21, ' '));
    // 22 bytes in pieces of five take four pauses of 100 ms, within the one-second time-out, so
    // the register must arrive whole.
    lento.pedaco = 5;
    lento.pausaPedacoMs = 100;
    b.fake.once("2425", lento);
    EXPECT_EQ(b.ecf.NumSerie(), QStringLiteral("UR0009999"));
    b.fake.once("2425", FakeReply::Silencio());
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(b.ecf.NumSerie(), EVURiECFTimeOut);
    // One time-out of a second fits; a driver that waited several times over would exceed the
    // limit.
    EXPECT_LT(t.elapsed(), 3000);
}
