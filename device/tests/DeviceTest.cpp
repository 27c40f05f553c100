/*
 * Checks TVURiDevice from the port string through to the bytes that arrive at the other end. Each
 * kind of port gets a counterpart that can be inspected: a pseudo-terminal for serial, a loopback
 * listener for TCP, temporary files, callbacks, a private CUPS scheduler and an in-memory
 * transport. The usual path is to set the port, call Ativar, exchange bytes by a DeviceScript and
 * compare what the counterpart saw. Port mappings, the program folder and the CUPS server are set
 * through static calls and outlive a device, so the tests that change them put them back at the
 * end.
 */
#include "device/VURiDevice.h"

#include "platform/CupsRawJob.h"
#include "platform/Paths.h"
#include "testing/CupsSandbox.h"
#include "testing/FerramentaAusente.h"
#include "testing/PtyDevice.h"
#include "testing/ScriptedTransport.h"
#include "testing/TcpFake.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTcpServer>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &name)
{
    // A file that cannot be opened reads as empty, so comparing with non-empty bytes still fails
    // the test.
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &name, const QByteArray &data)
{
    QFile f(name);
    // ASSERT needs a void function and leaves only this helper, not the calling test. The file is
    // closed on return, so the data is on disk before a device opens it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

// --- port string ------------------------------------------------------------------------------

TEST(DevicePorta, KindAndStoredForm)
{
    // COM and LPT names are stored in upper case and the other forms as typed. A name that fits no
    // other form, such as "Recibo", counts as a printer.
    struct Case { const char *port; TVURiDeviceType kind; const char *stored; };
    const Case cases[] = {
        {"com3", TVURiDeviceType::dtSerial, "COM3"},
        {"\\\\.\\COM12", TVURiDeviceType::dtSerial, "\\\\.\\COM12"},
        {"lpt1", TVURiDeviceType::dtParallel, "LPT1"},
        {"c:\\saida.txt", TVURiDeviceType::dtFile, "c:\\saida.txt"},
        {"FILE:c:\\saida", TVURiDeviceType::dtFile, "FILE:c:\\saida"},
        {"usb", TVURiDeviceType::dtHook, "usb"},
        {"DLL", TVURiDeviceType::dtHook, "DLL"},
        {"*", TVURiDeviceType::dtRawPrinter, "*"},
        {"RAW:*", TVURiDeviceType::dtRawPrinter, "RAW:*"},
        {"tcp:192.168.0.50", TVURiDeviceType::dtTCP, "tcp:192.168.0.50"},
        {"Recibo", TVURiDeviceType::dtRawPrinter, "Recibo"},
        // A fragment of "USB|DLL" is a typo, not the callback channel.
        {"U", TVURiDeviceType::dtRawPrinter, "U"},
        {"B|D", TVURiDeviceType::dtRawPrinter, "B|D"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        // A new device for each row, so no type or port is carried over from the row before.
        TVURiDevice d;
        d.setPorta(QString::fromLatin1(c.port));
        EXPECT_EQ(d.DeviceType(), c.kind);
        EXPECT_EQ(d.Porta(), QString::fromLatin1(c.stored));
    }
}

TEST(DevicePorta, TcpHostAndPort)
{
    // A missing or empty port number gives 9100, and a longer one is cut to five characters:
    // "910099" gives "91009".
    struct Case { const char *port, *host, *tcp; };
    const Case cases[] = {
        {"TCP:192.168.0.50", "192.168.0.50", "9100"},
        {"TCP:printer:9101", "printer", "9101"},
        {"tcp:host:910099", "host", "91009"},
        {"TCP:host:", "host", "9100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        TVURiDevice d;
        d.setPorta(QString::fromLatin1(c.port));
        EXPECT_EQ(d.TCPIP(), QString::fromLatin1(c.host));
        EXPECT_EQ(d.TCPPort(), QString::fromLatin1(c.tcp));
    }
}

TEST(DevicePorta, RulesWhileOpenAndEmpty)
{
    TVURiDevice d;
    try {
        // No port has been set yet, so activation has to throw; FAIL reports the case where it
        // returns normally.
        d.Ativar();
        FAIL() << "an empty port opened";
    } catch (const EVURiDeviceException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Porta não definida"));
    }
    // The USB channel works through callbacks and opens here without any being set, which gives an
    // open device with no hardware.
    d.setPorta(QStringLiteral("USB"));
    d.Ativar();
    EXPECT_TRUE(d.Ativo());
    EXPECT_THROW(d.setPorta(QStringLiteral("COM1")), EVURiDeviceException);
    d.setPorta(QStringLiteral("USB")); // the same value is no change
    d.Desativar();
    // The device is closed by now, but its port string still says USB, and asking for the TCP type
    // is refused.
    EXPECT_THROW(d.setDeviceType(TVURiDeviceType::dtTCP), EVURiDeviceException);
}

TEST(DevicePorta, UnmappedWindowsNameIsAnError)
{
    // No mapping left by another test and an empty program folder: COM4 cannot be resolved from
    // anywhere.
    PortNames::reset();
    QTemporaryDir tmp;
    Paths::setProgramDir(tmp.path());
    TVURiDevice d;
    d.setPorta(QStringLiteral("COM4"));
    try {
        d.Ativar();
        FAIL() << "COM4 opened without a mapping";
    } catch (const EVURiDeviceException &e) {
        // The message has to name the file in which the user can add the mapping.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("portas.ini"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(d.Ativo());
    // The program folder is static state, so it goes back to its default for the tests that
    // follow.
    Paths::setProgramDir({});
}

// --- serial settings and parameter string -----------------------------------------------------

TEST(DeviceParams, DefaultsAndRoundTrip)
{
    TVURiDevice d;
    // DeviceToString(false) writes the defaults out, while ParamsString leaves them out and is
    // therefore empty for a new device.
    EXPECT_EQ(d.DeviceToString(false),
              QStringLiteral("BAUD=9600 DATA=8 PARITY=N STOP=1 HANDSHAKE= MAXBANDWIDTH=0 SENDBYTESCOUNT=0 SENDBYTESINTERVAL=0"));
    EXPECT_EQ(d.ParamsString(), QString());

    // Input is accepted in any case, with blanks around or instead of "="; output has a fixed
    // order and only values that differ from the defaults. An unknown value such as PARITY=X is
    // dropped. The flow word follows the handshake, so XON/XOFF with HARDFLOW comes back with
    // SOFTFLOW.
    struct Case { const char *in, *out; };
    const Case cases[] = {
        {"baud=19200 parity=e stop=2 hardflow", "BAUD=19200 PARITY=E STOP=2 HANDSHAKE=RTS/CTS HARDFLOW"},
        {"HANDSHAKE=XON/XOFF HARDFLOW", "HANDSHAKE=XON/XOFF SOFTFLOW"},
        {"PARITY=X", ""},
        {"BAUD = 4800 DATA 7 STOP=1,5 PARITY=M", "BAUD=4800 DATA=7 PARITY=M STOP=1,5"},
        {"HANDSHAKE=DTR/DSR SENDBYTESCOUNT=10 SENDBYTESINTERVAL=50", "HANDSHAKE=DTR/DSR SENDBYTESCOUNT=10 SENDBYTESINTERVAL=50"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        TVURiDevice e;
        e.setParamsString(QString::fromLatin1(c.in));
        EXPECT_EQ(e.ParamsString(), QString::fromLatin1(c.out));
    }

    TVURiDevice x;
    // The named handshake wins although HARDFLOW comes after it, and both flow flags are read from
    // that one choice.
    x.setParamsString(QStringLiteral("HANDSHAKE=XON/XOFF HARDFLOW"));
    EXPECT_EQ(x.HandShake(), TVURiHandShake::hsXON_XOFF);
    EXPECT_FALSE(x.HardFlow());
    EXPECT_TRUE(x.SoftFlow());
}

TEST(DeviceParams, RangesKeepTheOldValue)
{
    TVURiDevice d;
    // 19200 is not the default, so the check below tells a kept value from one reset to 9600.
    d.setBaud(19200);
    EXPECT_THROW(d.setBaud(49), EVURiDeviceException);
    EXPECT_THROW(d.setBaud(4000001), EVURiDeviceException);
    EXPECT_EQ(d.Baud(), 19200);
    EXPECT_THROW(d.setData(9), EVURiDeviceException);
    EXPECT_EQ(d.Data(), 8);
    // The flow flags have no state of their own: setting one selects its handshake, and clearing
    // the selected one goes back to none.
    d.setHardFlow(true);
    EXPECT_EQ(d.HandShake(), TVURiHandShake::hsRTS_CTS);
    d.setSoftFlow(false); // not the selected handshake: nothing changes
    EXPECT_EQ(d.HandShake(), TVURiHandShake::hsRTS_CTS);
    d.setHardFlow(false);
    EXPECT_EQ(d.HandShake(), TVURiHandShake::hsNenhum);
}

// --- pty: a fake serial device ----------------------------------------------------------------

class DeviceSerial : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PortNames::reset();
        // COM7 leads to the slave end of the pseudo-terminal. The modem lines come from the fake
        // as well, so a test can move CTS and DSR and watch RTS and DTR.
        PortNames::setMapping(QStringLiteral("COM7"), pty.slavePath());
        dev.setPorta(QStringLiteral("COM7"));
        dev.Serial().setModemLines(pty.modemLines());
    }
    void TearDown() override
    {
        // Without a handshake, closing need not wait for a CTS or DSR that the test left low. The
        // device closes before the fake stops, and the mapping goes last.
        dev.setHandShake(TVURiHandShake::hsNenhum);
        dev.Desativar();
        pty.stop();
        PortNames::reset();
    }
    // Declared before dev, so it is destroyed after it and the device never outlives its line.
    PtyDevice pty;
    TVURiDevice dev;
};

TEST_F(DeviceSerial, SettingsReachTheLine)
{
    // stop is the code in SerialPort's settings: 0 for one stop bit, 2 for both STOP=2 and
    // STOP=1,5. rts and dtr are expected high only under the handshake that uses them.
    struct Case { const char *params; int baud, data; char parity; int stop; bool hard, soft, rts, dtr; };
    const Case cases[] = {
        {"", 9600, 8, 'N', 0, false, false, false, false},
        {"BAUD=115200 PARITY=E HANDSHAKE=XON/XOFF", 115200, 8, 'E', 0, false, true, false, false},
        {"BAUD=19200 DATA=7 PARITY=M STOP=2 HANDSHAKE=RTS/CTS", 19200, 7, 'M', 2, true, false, true, false},
        {"BAUD=4800 DATA=5 PARITY=S STOP=1,5 HANDSHAKE=DTR/DSR", 4800, 5, 'S', 2, false, false, false, true},
        {"BAUD=14400 PARITY=O", 14400, 8, 'O', 0, false, false, false, false}, // outside the Bxxx table
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params);
        // Settings missing from the string return to their defaults: the last row gives only BAUD
        // and PARITY and expects 8 data bits right after a row with 5.
        dev.setParamsString(QString::fromLatin1(c.params));
        dev.Ativar();
        const SerialPort::Settings s = pty.settings();
        EXPECT_EQ(s.baud, c.baud);
        EXPECT_EQ(s.stopBits, c.stop);
        // A pty forces 8 data bits and no parity: those are checked on the termios built for the line.
        SerialPort::Settings asked;
        asked.dataBits = dev.Data();
        // Relies on the parity enum running in the order none, odd, even, mark, space.
        asked.parity = "NOEMS"[int(dev.Parity())];
        // Starts from all zeros, so the bits compared below can only come from applyToTermios.
        termios t{};
        SerialPort::applyToTermios(asked, t);
        const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        // The table starts at five bits: 7 data bits give index 2, CS7.
        EXPECT_EQ(t.c_cflag & CSIZE, sizes[c.data - 5]);
        // CMSPAR turns the parity bit into a constant one, and PARODD then chooses mark; without
        // PARODD it is space.
        const tcflag_t par = c.parity == 'N' ? 0 : c.parity == 'O' ? (PARENB | PARODD) : c.parity == 'E' ? PARENB
                             : c.parity == 'M' ? (PARENB | CMSPAR | PARODD) : (PARENB | CMSPAR);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), par);
        EXPECT_EQ(s.hardFlow, c.hard);
        EXPECT_EQ(s.softFlow, c.soft);
        EXPECT_EQ(pty.rts(), c.rts);
        EXPECT_EQ(pty.dtr(), c.dtr);
        pty.setCts(true); // let Desativar drain at once
        pty.setDsr(true);
        dev.Desativar();
        // Both lines go down again, or the RTS raised by the RTS/CTS row would still be high in
        // the next row, which expects it low.
        pty.modemLines()->set(0, ModemLines::RTS, false);
        pty.modemLines()->set(0, ModemLines::DTR, false);
    }
    // A change while open is applied at once.
    dev.setParamsString(QString());
    dev.Ativar();
    dev.setBaud(38400);
    dev.setParity(TVURiSerialParity::pEven);
    dev.setStop(TVURiSerialStop::s2);
    // Read back without closing or reactivating the device. Parity is left out because the
    // pseudo-terminal does not keep it.
    EXPECT_EQ(pty.settings().baud, 38400);
    EXPECT_EQ(pty.settings().stopBits, 2);
}

TEST_F(DeviceSerial, LeStringByCountTerminatorAndPacket)
{
    // The fake answers each expected text in turn, so the requests below must go out in this
    // order. The last reply is given an explicit length because it contains a NUL.
    pty.run(DeviceScript()
                .expect("ENQ?")
                .reply("ABCDE")
                .expect("T")
                .reply("OK\r\nREST")
                .expect("P")
                .delay(100)
                .reply(QByteArray("\x06\x00\x15", 3)));
    dev.Ativar();
    dev.EnviaString("ENQ?");
    // With a count and no terminator, the read ends as soon as five bytes are there.
    EXPECT_EQ(dev.LeString(2000, 5), QByteArray("ABCDE"));
    dev.EnviaString("T");
    // The terminator is taken off the line but left out of the result; what follows it stays for
    // the next read.
    EXPECT_EQ(dev.LeString(2000, 0, "\r\n"), QByteArray("OK"));
    QElapsedTimer t;
    t.start();
    // The reply may arrive in pieces, so the test polls until all four bytes of "REST" are
    // waiting, for two seconds at most.
    while (dev.BytesParaLer() < 4 && t.elapsed() < 2000) {
    }
    EXPECT_EQ(dev.BytesParaLer(), 4);
    EXPECT_EQ(dev.LeString(2000, 4), QByteArray("REST"));
    dev.EnviaString("P");
    EXPECT_EQ(dev.LeString(2000), QByteArray("\x06\x00\x15", 3)); // one packet, binary intact
    EXPECT_TRUE(pty.waitDone());
    EXPECT_TRUE(pty.errors().isEmpty()) << pty.errors().join('\n').toStdString();
}

TEST_F(DeviceSerial, TimeOutsKeepThePartialAnswer)
{
    // Only two bytes ever come, so a read of three cannot be completed.
    pty.run(DeviceScript().expect("?").reply("AB"));
    // This setting is in seconds, whereas the limits given to LeString and LeByte are in
    // milliseconds.
    dev.setTimeOut(1);
    dev.Ativar();
    dev.EnviaString("?");
    QElapsedTimer t;
    t.start();
    try {
        dev.LeString(300, 3);
        FAIL() << "no time-out";
    } catch (const EDeviceTimeout &e) {
        // The bytes that did arrive travel in the exception, so a caller can still use an
        // incomplete answer.
        EXPECT_EQ(e.partial(), QByteArray("AB"));
    }
    // The lower limit is a little under 300 ms to allow for timer rounding; the upper one leaves
    // room for a busy machine.
    EXPECT_GE(t.elapsed(), 290);
    EXPECT_LT(t.elapsed(), 1500);

    t.restart();
    EXPECT_THROW(dev.LeString(0, 5), EDeviceTimeout); // 0 = the device's own TimeOut (1 s)
    EXPECT_GE(t.elapsed(), 990);
    EXPECT_LT(t.elapsed(), 2500);

    t.restart();
    EXPECT_THROW(dev.LeString(200, 0, "\x03"), EDeviceTimeout);
    EXPECT_THROW(dev.LeByte(200), EDeviceTimeout);
    // Two waits of 200 ms take about 400 ms. If both used the device's own TimeOut of 1 s instead,
    // they would take 2 s and miss this limit.
    EXPECT_LT(t.elapsed(), 1500);
}

TEST_F(DeviceSerial, ChunkedSendAndPurge)
{
    pty.run(DeviceScript().expect(QByteArray(25, 'x')).reply("junk"));
    // 25 bytes in pieces of 10 go out as 10, 10 and 5. With a 50 ms pause after each that makes
    // 150 ms, checked as 145 for timer rounding.
    dev.setSendBytesCount(10);
    dev.setSendBytesInterval(50);
    dev.Ativar();
    QElapsedTimer t;
    t.start();
    dev.EnviaString(QByteArray(25, 'x'));
    EXPECT_GE(t.elapsed(), 145); // three writes, 50 ms after each
    ASSERT_TRUE(pty.waitDone());
    QElapsedTimer w;
    w.start();
    // Waits until "junk" has arrived; otherwise the purge might find nothing to discard and the
    // check for 0 would prove nothing.
    while (dev.BytesParaLer() < 4 && w.elapsed() < 2000) {
    }
    dev.Limpar();
    EXPECT_EQ(dev.BytesParaLer(), 0);
    EXPECT_TRUE(pty.errors().isEmpty()) << pty.errors().join('\n').toStdString();
}

TEST_F(DeviceSerial, EmLinhaFollowsTheHandshakeLine)
{
    dev.setHandShake(TVURiHandShake::hsRTS_CTS);
    dev.Ativar();
    // Activation under RTS/CTS raises RTS by itself.
    EXPECT_TRUE(pty.rts());
    pty.setCts(false);
    QElapsedTimer t;
    t.start();
    // With CTS low the call uses up its full second before it answers no.
    EXPECT_FALSE(dev.EmLinha(1));
    EXPECT_GE(t.elapsed(), 990);
    pty.setCts(true);
    EXPECT_TRUE(dev.EmLinha(1));

    pty.run(DeviceScript().delay(200).lines(true, true));
    // Changed while the device is open, so from here on DSR decides instead of CTS.
    dev.setHandShake(TVURiHandShake::hsDTR_DSR);
    pty.setDsr(false);
    t.restart();
    EXPECT_TRUE(dev.EmLinha(3)); // the device raises DSR after 200 ms
    // The clock is restarted after the script was set going, so the lower limit lies below its 200
    // ms.
    EXPECT_GE(t.elapsed(), 150);
    EXPECT_LT(t.elapsed(), 2000);
}

TEST(DeviceSerialPty, APseudoTerminalWithoutModemLinesIsOnLine)
{
    // No seam here: the lines as the system reports them for a pseudo-terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The slave end can be opened only after grantpt and unlockpt.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    SerialPort porta;
    porta.open(QString::fromLatin1(::ptsname(master)));
    // A pseudo-terminal has no modem lines to report, and SerialPort has to read that as ready, or
    // a handshake would wait for a signal that cannot come.
    EXPECT_TRUE(porta.cts());
    EXPECT_TRUE(porta.dsr());
    porta.close();
    ::close(master);
}

TEST_F(DeviceSerial, ALineWithoutModemLinesIsOnLineAtOnce)
{
    // The real ioctl lines on a pseudo-terminal: no CTS/DSR to wait for, the line is ready.
    dev.Serial().setModemLines(nullptr);
    for (TVURiHandShake h : {TVURiHandShake::hsRTS_CTS, TVURiHandShake::hsDTR_DSR}) {
        dev.setHandShake(h);
        dev.Ativar();
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(dev.EmLinha(2));
        // Two seconds were allowed; an answer in under half a second shows that the call did not
        // wait for them.
        EXPECT_LT(t.elapsed(), 500);
        dev.Desativar();
    }
}

TEST_F(DeviceSerial, PortsFileMapsWindowsNames)
{
    // Drops the COM7 mapping made by SetUp, so the file is the only source of names.
    PortNames::reset();
    QTemporaryDir tmp;
    Paths::setProgramDir(tmp.path());
    // COM9 appears in two sections and only the one under [portas] may count. Its key is in lower
    // case with blanks around "=", which must not matter.
    writeAll(tmp.filePath("portas.ini"), "[OUTRA]\nCOM9=/dev/null\n[portas]\ncom9 = " + pty.slavePath().toUtf8() + "\n");
    TVURiDevice d;
    // The Windows device prefix must not get in the way of finding COM9.
    d.setPorta(QStringLiteral("\\\\.\\COM9"));
    d.Ativar();
    EXPECT_TRUE(d.Ativo());
    EXPECT_EQ(d.Serial().path(), pty.slavePath());
    d.Desativar();
    QStringList found;
    // Only the port mapped in the file is listed; COM7 was removed above.
    TVURiDevice::AcharPortasSeriais(found, 10);
    EXPECT_EQ(found, QStringList{QStringLiteral("COM9")});
    Paths::setProgramDir({});
    PortNames::reset();
}

// --- TCP --------------------------------------------------------------------------------------

TEST(DeviceTcp, TalksToALoopbackListener)
{
    TcpFake fake;
    // The reply is built as one byte, 0x16, which LeByte returns below as a number.
    fake.run(DeviceScript().expect(QByteArray("\x10\x04\x01", 3)).reply(QByteArray(1, '\x16')).expect("FIM"));
    TVURiDevice d;
    d.setPorta(QStringLiteral("TCP:127.0.0.1:%1").arg(fake.port()));
    d.Ativar();
    d.EnviaString(QByteArray("\x10\x04\x01", 3));
    EXPECT_EQ(d.LeByte(2000), 0x16);
    d.EnviaString("FIM");
    // Waits until the fake has read "FIM" before the device closes the connection.
    EXPECT_TRUE(fake.waitDone());
    d.Desativar();
    EXPECT_TRUE(fake.waitClosed());
    EXPECT_TRUE(fake.errors().isEmpty()) << fake.errors().join('\n').toStdString();
}

TEST(DeviceTcp, RefusedConnectionIsAnError)
{
    // Port 0 lets the system choose a free one. The server is gone at the end of the inner block,
    // so nothing listens there when the device connects.
    quint16 port;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        port = s.serverPort();
    }
    TVURiDevice d;
    d.setPorta(QStringLiteral("TCP:127.0.0.1:%1").arg(port));
    EXPECT_THROW(d.Ativar(), EDeviceError);
    // A failed activation must leave the device closed.
    EXPECT_FALSE(d.Ativo());
}

// --- files, hooks, positioned printing --------------------------------------------------------

namespace {
// The owner's bits and everyone else's (Qt adds the "User" bits of the running user).
QFileDevice::Permissions soDono(QFileDevice::Permissions p)
{
    return p & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}
} // namespace

TEST(DeviceFile, ActivationAppendsInsteadOfEmptying)
{
    QTemporaryDir tmp;
    // Both ways to name a file: the FILE: prefix, needed for a name without extension, and a plain
    // path ending in .TXT.
    for (const QString &port : {QStringLiteral("FILE:") + tmp.filePath("saida"), tmp.filePath("SAIDA.TXT")}) {
        SCOPED_TRACE(port.toStdString());
        const QString name = port.startsWith("FILE:") ? port.mid(5) : port;
        writeAll(name, "anterior\n");
        TVURiDevice d;
        d.setPorta(port);
        d.Ativar();
        // Opening alone must change nothing in the file.
        EXPECT_EQ(readAll(name), QByteArray("anterior\n"));
        d.EnviaString("novo\x1b@");
        d.EnviaString("\n");
        // Read while the device is still open, so each send has to reach the file at once, with
        // the ESC byte unchanged.
        EXPECT_EQ(readAll(name), QByteArray("anterior\nnovo\x1b@\n"));
        // A receipt file left readable by everyone (0644, as written before) is the owner's alone now.
        EXPECT_EQ(soDono(QFile::permissions(name)), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Nothing can be read back from a file port: the answer is empty or 0, with no time-out
        // exception.
        EXPECT_EQ(d.LeString(100, 1), QByteArray());
        EXPECT_EQ(d.LeByte(), 0);
        d.Desativar();
    }
    // A relative name lives beside the program, never in the current folder.
    Paths::setProgramDir(tmp.path());
    TVURiDevice r;
    r.setPorta(QStringLiteral("cupom.txt"));
    r.Ativar();
    r.EnviaString("x");
    EXPECT_EQ(readAll(tmp.filePath("cupom.txt")), QByteArray("x"));
    EXPECT_EQ(soDono(QFile::permissions(tmp.filePath("cupom.txt"))), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Paths::setProgramDir({});
}

TEST(DeviceHook, CallbacksAndPositionedPrinting)
{
    TVURiDevice d;
    QByteArray sent;
    QByteArray pending = "12345678";
    d.HookEnviaString = [&sent](const QByteArray &b) { sent += b; };
    // Gives two bytes for each call, whatever count is asked for.
    d.HookLeString = [&pending](int n, int, QByteArray &r) {
        r = pending.left(2);
        pending.remove(0, 2);
        (void)n;
    };
    d.setPorta(QStringLiteral("DLL"));
    d.Ativar();
    // Three slices are needed to reach five bytes, and the sixth is returned too instead of being
    // cut off or kept back.
    EXPECT_EQ(d.LeString(2000, 5), QByteArray("123456")); // slices until enough came
    EXPECT_EQ(d.LeByte(), '7');

    // From the top of the page, row 2 takes two line feeds and column 5 takes five blanks.
    d.ImprimePos(2, 5, "AB");
    EXPECT_EQ(sent, QByteArray("\n\n     AB"));
    sent.clear();
    // Row 1 lies above the current row 2 and paper cannot go back, so a form feed starts a new
    // page. One line feed then leads to row 1 and a carriage return to column 0.
    d.ImprimePos(1, 0, "C");
    EXPECT_EQ(sent, QByteArray("\x0C\n\rC"));
}

// --- the spooler, through a private CUPS scheduler --------------------------------------------

TEST(DeviceSpooler, RawJobDeliversTheExactBytes)
{
    // Without the CUPS tools there is no scheduler to start, so this is settled before anything is
    // set up.
    const QString why = CupsSandbox::unavailableReason();
    if (!why.isEmpty())
        PALMETRA_FERRAMENTA_AUSENTE(why.toStdString());
    // Plays the printer. It has to listen first, because the queue below needs its port number.
    TcpFake sink;
    sink.run();
    CupsSandbox cups;
    cups.addRawQueue(QStringLiteral("Recibo"), QStringLiteral("socket://127.0.0.1:%1").arg(sink.port()));
    QString error;
    ASSERT_TRUE(cups.start(&error)) << error.toStdString();
    // Print calls now go to the private scheduler instead of the system's own.
    CupsPrinters::setServer(cups.server());

    QByteArray bytes("\x1b@");
    // Every byte value once, NUL and control bytes included, so a filter that changes or drops
    // anything shows up in the comparison.
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    bytes += "Conferencia\r\n\x1dV\x01";

    TVURiDevice d;
    d.setPorta(QStringLiteral("RAW:recibo")); // the queue's name matches case-insensitively
    d.Ativar();
    EXPECT_EQ(d.AcharImpressora(), QStringLiteral("Recibo"));
    d.EnviaString(bytes);
    // The scheduler delivers in the background; the closed connection marks the end of the job.
    EXPECT_TRUE(sink.waitClosed(15000)) << cups.errorLog().toStdString();
    EXPECT_EQ(sink.received(), bytes);

    // A queue that does not exist is an error the caller sees, at activation and at a direct job.
    TVURiDevice typo;
    typo.setPorta(QStringLiteral("Recibx"));
    try {
        typo.Ativar();
        FAIL() << "a missing printer opened";
    } catch (const EVURiDeviceException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impressora não encontrada [Recibx]"));
    }
    EXPECT_THROW(CupsRawJob::print(QStringLiteral("Recibx"), QStringLiteral("t"), "x"), EDeviceError);
    EXPECT_EQ(CupsPrinters::defaultPrinter(), QStringLiteral("Recibo")); // no default: the first queue

    cups.stop();
    EXPECT_THROW(d.EnviaString("depois"), Exception); // scheduler gone: not silence
    // Back to the usual server, as the private one has been stopped.
    CupsPrinters::setServer({});
}

// --- a scripted transport in place of the line ------------------------------------------------

TEST(DeviceScripted, ProtocolAgainstAnInMemoryDevice)
{
    // The 150 ms delay lies between the two reads of "RESP" below, so the first one has to time
    // out.
    ScriptedTransport fake(DeviceScript()
                               .expect(QByteArray("\x05", 1))
                               .reply("\x06")
                               .expect("CMD")
                               .delay(150)
                               .reply("RESP\x03")
                               .expect("X"));
    TVURiDevice d;
    d.setPorta(QStringLiteral("COM1")); // no mapping needed: the line is the double
    d.setTransporte(&fake);
    d.Ativar();
    EXPECT_TRUE(d.EmLinha());
    d.EnviaString(QByteArray("\x05", 1));
    EXPECT_EQ(d.LeByte(500), 0x06);
    d.EnviaString("CMD");
    EXPECT_THROW(d.LeString(50, 0, "\x03"), EDeviceTimeout); // not yet: the device takes 150 ms
    // The earlier time-out must not disturb the exchange: the late answer is still read whole,
    // without its terminator.
    EXPECT_EQ(d.LeString(1000, 0, "\x03"), QByteArray("RESP"));
    // The script waits for "X", hex 58, and gets "Y", hex 59. The wrong byte uses up the step, so
    // the script is done but has recorded an error.
    d.EnviaString("Y");
    EXPECT_TRUE(fake.done());
    EXPECT_EQ(fake.errors(), QStringList{QStringLiteral("expected 58, got 59")});
    d.Desativar();
}

TEST(DeviceFile, ParallelPortGoesToItsMappedDevice)
{
    QTemporaryDir tmp;
    PortNames::reset();
    TVURiDevice d;
    d.setPorta(QStringLiteral("lpt2"));
    EXPECT_THROW(d.Ativar(), EVURiDeviceException); // not mapped: an error, not a guess
    // An ordinary file takes the place of the printer device, so the bytes sent can be read back.
    const QString dev = tmp.filePath("lp0");
    writeAll(dev, "x");
    // The same device object activates after its earlier failure, once the name is mapped.
    PortNames::setMapping(QStringLiteral("LPT2"), dev);
    d.Ativar();
    d.EnviaString("AB");
    d.Eject();
    // The "x" already there shows that opening did not empty the target; 0C is the form feed sent
    // by Eject.
    EXPECT_EQ(readAll(dev), QByteArray("xAB\x0C"));
    PortNames::reset();
}
