/*
 * Sends raw text through a private CUPS server to a fake network printer and compares the bytes
 * that arrive. The printer object holds one open job between OpenDoc and CloseDoc, and text sent
 * without one throws. The CUPS server address is shared state, set before printing and cleared at
 * the end.
 */
#include "paf/CharPrinter.h"

#include "testing/CupsSandbox.h"
#include "testing/FerramentaAusente.h"
#include "testing/TcpFake.h"

#include <gtest/gtest.h>

TEST(CharPrinter, RawTextReachesThePrinterUnchanged)
{
    const QString why = CupsSandbox::unavailableReason();
    if (!why.isEmpty())
        PALMETRA_FERRAMENTA_AUSENTE(why.toStdString());
    TcpFake sink;
    sink.run();
    CupsSandbox cups;
    cups.addRawQueue(QStringLiteral("Cupom"), QStringLiteral("socket://127.0.0.1:%1").arg(sink.port()));
    QString error;
    ASSERT_TRUE(cups.start(&error)) << error.toStdString();
    CupsPrinters::setServer(cups.server());

    TCharPrinter p;
    p.CloseDoc(); // no job: nothing
    EXPECT_THROW(p.SendData(QStringLiteral("x")), EDeviceError);
    p.Impressora = QStringLiteral("Cupom");
    p.OpenDoc(QString());
    p.OpenDoc(QStringLiteral("outro")); // the open job stays
    p.SendData(QStringLiteral("\x1b@"));
    p.SendData(QStringLiteral("Conferencia"));
    // Each accented letter must arrive as one Latin-1 byte (E7, E3), not as a UTF-8 pair.
    p.SendData(QStringLiteral("Ação\r\n"));
    p.SendData(QStringLiteral("\x0c"));
    p.CloseDoc();
    EXPECT_FALSE(p.JobAberto());
    EXPECT_TRUE(sink.waitClosed(15000)) << cups.errorLog().toStdString();
    EXPECT_EQ(sink.received(), QByteArray("\x1b@ConferenciaA\xe7\xe3o\r\n\x0c"));

    TCharPrinter missing;
    // An unknown queue must fail on opening and leave no job behind.
    missing.Impressora = QStringLiteral("NaoExiste");
    EXPECT_THROW(missing.OpenDoc(), EDeviceError);
    EXPECT_FALSE(missing.JobAberto());
    CupsPrinters::setServer({});
}
