/*
 * Checks the receipt printer class by the exact bytes it emits, the state it reports and the log
 * it writes. The fixture collects writes through a hook in place of a real channel, so a test sees
 * both the bytes and how they were split into writes. Activation has to come before printing,
 * unless the printer controls the port itself. Status and information queries need answers, so
 * those tests run a scripted fake behind a pseudo-terminal or a TCP socket.
 */
#include "device/VURiPosPrinter.h"

#include "testing/PtyDevice.h"
#include "testing/TcpFake.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using M = TVURiPosPrinterModelo;
using S = TVURiPosTipoStatus;

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// A printer whose channel is the callback port: every write is one element of `sent`.
class PosPrinter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p.setModelo(M::ppEscPosEpson);
        p.setPorta(QStringLiteral("USB"));
        p.Device().HookEnviaString = [this](const QByteArray &b) { sent << b; };
        p.EsperaMecanismo = 0;
    }
    TVURiPosPrinter p;
    QList<QByteArray> sent;
    // 1b32 selects the default line spacing and 1b74 the code page, here number 2.
    const QByteArray init = hex("1b321b7402"); // Epson, pc850, default spacing
};

} // namespace

TEST_F(PosPrinter, InitialisationOncePerActivation)
{
    EXPECT_THROW(p.Imprimir(QStringLiteral("x")), EPosPrinterException);
    p.Ativar();
    p.Imprimir();
    EXPECT_TRUE(sent.isEmpty()); // nothing to print: not even the initialisation
    p.Imprimir(QStringLiteral("A"));
    p.Imprimir(QStringLiteral("B"), true);
    p.Desativar();
    p.Ativar();
    p.Imprimir(QStringLiteral("C"));
    // The initialisation travels in the same write as the first text: A carries it, B does not,
    // and C carries it again after the reactivation. The true passed with B adds the line end.
    EXPECT_EQ(sent, (QList<QByteArray>{init + "A", "B\r\n", init + "C"}));

    sent.clear();
    p.Desativar();
    p.Ativar();
    p.ImprimirCmd(hex("1b40")); // exactly the reset command: sent alone
    // A raw reset wipes what the initialisation set up, so the printer must count as uninitialised
    // and D brings those bytes again.
    EXPECT_FALSE(p.Inicializada());
    p.Imprimir(QStringLiteral("D"));
    EXPECT_EQ(sent, (QList<QByteArray>{hex("1b40"), init + "D"}));
}

TEST_F(PosPrinter, CodePagesAndInitialisationPerDialect)
{
    struct Case { M model; TVURiPosPaginaCodigo pc; QByteArray bytes; };
    using P = TVURiPosPaginaCodigo;
    // The letter ç shows the conversion: 87 in the DOS pages, e7 in 1252, c3a7 in UTF-8 and a
    // plain c with no page. Page numbers depend on the dialect: 437 is 00 for Epson but 03 for
    // Bematech. ppTexto gets no initialisation at all.
    const Case cases[] = {
        {M::ppEscPosEpson, P::pc850, hex("1b321b7402") + "a" + hex("87")},
        {M::ppEscPosEpson, P::pc437, hex("1b321b7400") + "a" + hex("87")},
        {M::ppEscPosEpson, P::pc860, hex("1b321b7403") + "a" + hex("87")},
        {M::ppEscPosEpson, P::pc852, hex("1b321b7412") + "a" + hex("87")},
        {M::ppEscPosEpson, P::pc1252, hex("1b321b7410") + "a" + hex("e7")},
        {M::ppEscPosEpson, P::pcUTF8, hex("1b32") + "a" + hex("c3a7")},
        {M::ppEscPosEpson, P::pcNone, hex("1b32") + "ac"},
        {M::ppEscBematech, P::pc850, hex("1df920001b321b7402") + "a" + hex("87")},
        {M::ppEscBematech, P::pc437, hex("1df920001b321b7403") + "a" + hex("87")},
        {M::ppEscBematech, P::pc860, hex("1df920001b321b7404") + "a" + hex("87")},
        {M::ppEscElgin, P::pcUTF8, hex("1df920001b321b7408") + "a" + hex("c3a7")},
        {M::ppEscDaruma, P::pc850, hex("1b32") + "a" + hex("87")},
        {M::ppEscDiebold, P::pc1252, hex("1b321b7410") + "a" + hex("e7")},
        {M::ppTexto, P::pc850, "a" + hex("87")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.model) * 10 + int(c.pc));
        sent.clear();
        p.setModelo(c.model);
        p.PaginaDeCodigo = c.pc;
        // Reactivating for each row makes the initialisation of that model and page appear again.
        p.Ativar();
        p.Imprimir(QStringLiteral("aç"));
        p.Desativar();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().toHex(' '), c.bytes.toHex(' '));
    }
    // Line spacing goes into the initialisation.
    sent.clear();
    p.setModelo(M::ppEscPosEpson);
    p.PaginaDeCodigo = P::pc850;
    p.EspacoEntreLinhas = 40;
    p.Ativar();
    p.Imprimir(QStringLiteral("x"));
    // Spacing 40 is hex 28, so 1b3328 stands where 1b32 stood.
    EXPECT_EQ(sent.first(), hex("1b33281b7402") + "x");
    // Letters a page lacks lose their accent; pcNone keeps plain ASCII only.
    EXPECT_EQ(codificarPagina(QStringLiteral("ã€"), P::pc437), QByteArray("a?"));
    EXPECT_EQ(codificarPagina(QStringLiteral("ã€"), P::pc850), hex("c6") + "?"); // 850 has no euro sign
    // Without a page the euro sign and the escape byte each become a space, which with the real
    // space makes three.
    EXPECT_EQ(codificarPagina(QStringLiteral("AÇÃO €\x1b"), P::pcNone), QByteArray("ACAO   "));
}

TEST_F(PosPrinter, TagsTranslatedAfterTheCodePage)
{
    p.Ativar();
    p.Buffer().Add(QStringLiteral("<n>Pão</n>"));
    // The escaped inner tags must print as text while the block around them still centres.
    p.Buffer().Add(QStringLiteral("<ce>") + escapeTagText(QStringLiteral("Açúcar <e>x</e>")) + QStringLiteral("</ce>"));
    p.Imprimir(QString(), false, true, true, 2);
    ASSERT_EQ(sent.size(), 2);
    const QByteArray centred = codificarPagina(QStringLiteral("Açúcar <e>x</e>"), TVURiPosPaginaCodigo::pc850);
    // The centred text has 15 characters, one byte each in page 850, so 48 columns leave 33: 16
    // spaces before and 17 after.
    const QByteArray expected = init + hex("1b4501") + "P" + hex("c6") + "o" + hex("1b4500") + "\r\n"
        + QByteArray((48 - 15) / 2, ' ') + centred + QByteArray(48 - 16 - 15, ' ') + "\r\n";
    EXPECT_EQ(sent[0].toHex(' '), expected.toHex(' '));
    EXPECT_EQ(sent[1], sent[0].mid(init.size())); // tags translated once, same bytes per copy
    EXPECT_EQ(p.Buffer().Count(), 0);
}

TEST_F(PosPrinter, CommandsAndBuffer)
{
    p.Ativar();
    p.LinhasEntreCupons = 5;
    p.PularLinhas(0);
    p.AbrirGaveta();
    p.CortarPapel(true);
    p.Zerar();
    // PularLinhas(0) falls back to LinhasEntreCupons, hence five blank lines. Zerar sends the
    // reset and then the initialisation as a write of its own, so the printer stays initialised,
    // unlike after a raw 1b40 through ImprimirCmd.
    EXPECT_EQ(sent, (QList<QByteArray>{init + QByteArray(" \n \n \n \n \n"), hex("1b700032c8"), hex("1d5601"), hex("1b40"), init}));
    EXPECT_TRUE(p.Inicializada());

    sent.clear();
    p.LinhasBuffer = 10;
    for (int i = 0; i < 10; ++i)
        p.Buffer().Add(QString::number(i));
    // Ten lines still fit the limit; the eleventh exceeds it and flushes all eleven in one write.
    EXPECT_TRUE(sent.isEmpty());
    p.Buffer().Add(QStringLiteral("10"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), QByteArray("0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n"));
    EXPECT_EQ(p.Buffer().Count(), 0);
}

TEST_F(PosPrinter, HandledSendsAndPortControl)
{
    QTemporaryDir tmp;
    p.ArqLOG = tmp.filePath("escpos.log");
    // Marking the send as handled keeps the bytes from the channel, yet the log must still show
    // them.
    p.OnEnviarStringDevice = [](const QByteArray &, bool &tratado) { tratado = true; };
    p.Ativar();
    p.Imprimir(QStringLiteral("<n>x</n>"));
    EXPECT_TRUE(sent.isEmpty());
    p.OnEnviarStringDevice = nullptr;
    p.Desativar();

    // The printer now opens the port for each copy and closes it afterwards, so no Ativar is
    // needed.
    p.ControlePorta = true;
    p.Imprimir(QStringLiteral("y"), false, true, true, 2);
    EXPECT_FALSE(p.Ativo());
    EXPECT_EQ(sent, (QList<QByteArray>{init + "y", init + "y"})); // reopened, so initialised again

    QFile f(p.ArqLOG);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Qt also reports the current user's rights, which here repeat the owner's, so the user bits
    // are masked out before comparing.
    EXPECT_EQ(f.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);   // it holds what was printed
    const QByteArray log = f.readAll();
    // Control bytes are logged by name: 1b 45 01 appears as [ESC]E[SOH].
    EXPECT_TRUE(log.contains("OnEnviarStringDevice( [ESC]2[ESC]t[STX][ESC]E[SOH]x[ESC]E[NUL])")) << log.toStdString();
    EXPECT_TRUE(log.contains("TraduzirTag(<n>) -> [ESC]E[SOH]"));
    EXPECT_TRUE(log.contains("  - Modelo.: EscPosEpson\r\n"));
    EXPECT_TRUE(log.contains("  - DLL....: USB\r\n"));
    // Splitting at the line feed leaves the carriage return as the one control byte allowed; bytes
    // of 128 and up fail too.
    for (const QByteArray &line : log.split('\n'))
        for (char c : line)
            EXPECT_TRUE((c >= 32 && c < 127) || c == '\r') << "control byte in the log: " << int(c);
}

TEST_F(PosPrinter, TagListPrintsAsText)
{
    p.Ativar();
    p.ImprimirTags();
    ASSERT_EQ(sent.size(), 1);
    const QByteArray out = sent.first();
    // The reset comes first, so the initialisation must follow it. Tag names have to arrive as
    // literal text instead of switching the style.
    EXPECT_TRUE(out.startsWith(hex("1b40") + init + hex("1b4d01") + "\r\n<e> - Liga Expandido\r\n")) << out.left(40).toHex(' ').toStdString();
    EXPECT_TRUE(out.contains("<ce> - Bloco - Texto Centralizado\r\n"));
    EXPECT_TRUE(out.endsWith("\r\n" + hex("1d5600") + "\r\n"));
}

TEST_F(PosPrinter, StatusOnlyOnSerialOrTcp)
{
    // On the hook port the status query yields a flag without opening the port, while the
    // information query throws.
    EXPECT_EQ(p.LerStatusImpressora(), TVURiPosStatus(S::stNaoSerial));
    EXPECT_FALSE(p.Ativo());
    EXPECT_THROW(p.LerInfoImpressora(), EPosPrinterException);
}

TEST(PosPrinterStatus, FakePrinterAnswersOnAPty)
{
    struct Case { M model; DeviceScript script; TVURiPosStatus expected; };
    std::vector<Case> cases;
    // The first reply, 0c, has bits 2 and 3 set and gives offline without an open drawer. In the
    // next case 00 gives an open drawer alone, so the drawer is read from a clear bit.
    cases.push_back({M::ppEscPosEpson,
                     DeviceScript().expect(hex("100401")).reply(hex("0c")).expect(hex("100402")).reply(hex("20"))
                         .expect(hex("100404")).reply(hex("0c")),
                     S::stOffLine | S::stSemPapel | S::stPoucoPapel});
    cases.push_back({M::ppEscPosEpson,
                     DeviceScript().expect(hex("100401")).reply(hex("00")).expect(hex("100402")).reply(hex("00"))
                         .expect(hex("100404")).reply(hex("00")),
                     TVURiPosStatus(S::stGavetaAberta)});
    cases.push_back({M::ppEscBematech, DeviceScript().expect(hex("1df831")).reply(hex("08d0000000")),
                     S::stOffLine | S::stErro});
    cases.push_back({M::ppEscElgin, DeviceScript().expect(hex("05")).reply(hex("16")), S::stSemPapel | S::stGavetaAberta | S::stPoucoPapel | S::stOffLine | S::stTampaAberta});
    cases.push_back({M::ppEscDaruma, DeviceScript().expect(hex("05")).reply(hex("10")).expect(hex("1d05")).reply(hex("91")),
                     S::stPoucoPapel | S::stGavetaAberta});
    for (Case &c : cases) {
        SCOPED_TRACE(int(c.model));
        PtyDevice pty;
        // The mapping must exist before the status query, which opens COM5 by itself.
        PortNames::setMapping(QStringLiteral("COM5"), pty.slavePath());
        TVURiPosPrinter p;
        p.setModelo(c.model);
        p.setPorta(QStringLiteral("COM5"));
        pty.run(std::move(c.script));
        EXPECT_EQ(p.LerStatusImpressora(), c.expected);
        EXPECT_FALSE(p.Ativo()); // left as it was
        EXPECT_TRUE(pty.errors().isEmpty()) << pty.errors().join('\n').toStdString();
    }
    // A printer that never answers: an error status after the retries, not an exception.
    PtyDevice silent;
    PortNames::setMapping(QStringLiteral("COM5"), silent.slavePath());
    TVURiPosPrinter p;
    p.setModelo(M::ppEscBematech);
    p.setPorta(QStringLiteral("COM5"));
    EXPECT_EQ(p.LerStatusImpressora(), TVURiPosStatus(S::stErro));
    // The mapping outlives the printer objects, so it is cleared for later tests.
    PortNames::reset();
}

TEST(PosPrinterStatus, InformationOverTcp)
{
    TcpFake fake;
    // Text answers come framed by an underscore and a NUL, and both must be gone from the result.
    // The explicit lengths keep the NUL in the test data. The last answer is a bare byte, 02,
    // reported as Guilhotina=1.
    fake.run(DeviceScript()
                 .expect(hex("1d4942")).reply(QByteArray("_EPSON\0", 7))
                 .expect(hex("1d4941")).reply(QByteArray("_1.0\0", 5))
                 .expect(hex("1d4943")).reply(QByteArray("_TM-T20\0", 8))
                 .expect(hex("1d4944")).reply(QByteArray("_X123\0", 6))
                 .expect(hex("1d4932")).reply(hex("02")));
    TVURiPosPrinter p;
    p.setModelo(M::ppEscPosEpson);
    p.setPorta(QStringLiteral("TCP:127.0.0.1:%1").arg(fake.port()));
    EXPECT_EQ(p.LerInfoImpressora(),
              QStringLiteral("Fabricante=EPSON\r\nFirmware=1.0\r\nModelo=TM-T20\r\nSerial=X123\r\nGuilhotina=1"));
    EXPECT_TRUE(fake.errors().isEmpty()) << fake.errors().join('\n').toStdString();
}
