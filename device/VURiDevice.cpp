/*
 * Turns one port string into a working byte channel. setPorta classifies the string through
 * DeduzirTipoPorta, and the stored type then steers how the channel is opened, written, read and
 * closed. Serial and TCP traffic goes through the transport returned by Transporte, which stays
 * open between calls, while files, parallel devices and print queues are reached anew for each
 * send. Serial setters store their value and leave it to ConfigurarSerial to apply it, which
 * happens only while the line is open. The port has to be set before Ativar and cannot change
 * until Desativar has run.
 */
#include "device/VURiDevice.h"

#include "platform/ArquivoPrivado.h"
#include "platform/CupsRawJob.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

void sleepMs(int ms)
{
    // Zero or less means no wait, so the send loops can call this after each chunk even when no
    // interval is set.
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Value of a key in a parameter text: up to 200 characters after the key, trimmed, one leading
// "=" dropped, trimmed again, up to the next blank. So BAUD=9600, BAUD = 9600 and BAUD 9600 agree.
QString paramValue(const QString &text, const QString &key)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return {};
    QString v = text.mid(at + key.size(), 200).trimmed();
    if (v.startsWith('='))
        v = v.mid(1).trimmed();
    const qsizetype blank = v.indexOf(' ');
    return blank < 0 ? v : v.left(blank);
}

// Maps the stored stop code (0, 1 or 2) to its text. The comma in "1,5" matters, because
// setParamsString compares against exactly this spelling.
const char *stopText(int stop)
{
    return stop == 1 ? "1,5" : stop == 2 ? "2" : "1";
}

// These names must stay equal to the ones setParamsString compares with, or a saved handshake
// would not be read back. No handshake gives an empty text.
QString handShakeText(TVURiHandShake h)
{
    switch (h) {
    case TVURiHandShake::hsXON_XOFF: return QStringLiteral("XON/XOFF");
    case TVURiHandShake::hsRTS_CTS: return QStringLiteral("RTS/CTS");
    case TVURiHandShake::hsDTR_DSR: return QStringLiteral("DTR/DSR");
    default: return {};
    }
}

} // namespace

TVURiDevice::TVURiDevice()
{
    SetDefaultValues();
}

TVURiDevice::~TVURiDevice()
{
    // An exception leaving a destructor would end the program, so a failing close is swallowed.
    // The port is closed directly rather than through Desativar, which could wait several seconds
    // for the device.
    try {
        if (fsAtivo && fsDeviceType == TVURiDeviceType::dtSerial)
            m_serial.close();
    } catch (...) {
    }
}

// Writes the fields directly, so an open port keeps its old settings until ConfigurarSerial runs.
// Time-out, bandwidth and the send chunk settings are not reset here.
void TVURiDevice::SetDefaultValues()
{
    fsHardFlow = false;
    fsSoftFlow = false;
    fsHandShake = TVURiHandShake::hsNenhum;
    fsParity = 'N';
    fsData = 8;
    fsBaud = 9600;
    fsStop = 0;
    PosImp = QPoint(0, 0);
}

// Copies line settings and callbacks only: the port, its type, the time-out and the active state
// stay those of this object. Fields are assigned without the setters' range checks, since the
// source has already passed them, and one ConfigurarSerial at the end applies them together.
void TVURiDevice::Assign(const TVURiDevice &o)
{
    fsBaud = o.fsBaud;
    fsData = o.fsData;
    fsParity = o.fsParity;
    fsStop = o.fsStop;
    setMaxBandwidth(o.MaxBandwidth());
    fsSendBytesCount = o.fsSendBytesCount;
    fsSendBytesInterval = o.fsSendBytesInterval;
    fsHandShake = o.fsHandShake;
    fsSoftFlow = o.fsSoftFlow;
    fsHardFlow = o.fsHardFlow;
    fProcessMessages = o.fProcessMessages;
    HookEnviaString = o.HookEnviaString;
    HookLeString = o.HookLeString;
    ConfigurarSerial();
}

// --- port ------------------------------------------------------------------------------------

void TVURiDevice::setPorta(const QString &value)
{
    // Comes before the active check, so setting the same port again on an active device is
    // accepted and does nothing.
    if (value == fsPorta)
        return;
    if (fsAtivo)
        throw EVURiDeviceException(QStringLiteral("Não é possível mudar a Porta com o Dispositivo Ativo"));
    // Windows names are stored in upper case ("com3" becomes "COM3"). Other strings keep their
    // case, because Linux paths are case-sensitive.
    const QString up = value.toUpper();
    fsPorta = (up.startsWith(QStringLiteral("LPT")) || up.startsWith(QStringLiteral("COM"))) ? up : value;
    fsDeviceType = DeduzirTipoPorta(fsPorta);
    if (fsDeviceType == TVURiDeviceType::dtTCP)
        ParseTCP();
}

TVURiDeviceType TVURiDevice::DeduzirTipoPorta(const QString &porta)
{
    const QString up = porta.toUpper();
    if (porta == QStringLiteral("*"))
        return TVURiDeviceType::dtRawPrinter;
    if (up.startsWith(QStringLiteral("TCP:")))
        return TVURiDeviceType::dtTCP;
    if (up.startsWith(QStringLiteral("RAW:")))
        return TVURiDeviceType::dtRawPrinter;
    if (up.endsWith(QStringLiteral(".TXT")) || up.startsWith(QStringLiteral("FILE:")))
        return TVURiDeviceType::dtFile;
    if (up.startsWith(QStringLiteral("LPT")))
        return TVURiDeviceType::dtParallel;
    if (up.startsWith(QStringLiteral("COM")) || porta.startsWith(QStringLiteral("\\\\.\\")))
        return TVURiDeviceType::dtSerial;
    // A serial device named by its path (/dev/ttyUSB0, /dev/serial/by-id/...) needs no COM name.
    if (porta.startsWith(QStringLiteral("/dev/tty")) || porta.startsWith(QStringLiteral("/dev/serial/"))
        || porta.startsWith(QStringLiteral("/dev/pts/")) || porta.startsWith(QStringLiteral("/dev/rfcomm")))
        return TVURiDeviceType::dtSerial;
    // Only the two whole words name the callback channel (a fragment such as "U" is a typo).
    if (up == QStringLiteral("USB") || up == QStringLiteral("DLL"))
        return TVURiDeviceType::dtHook;
    // A queue name with a backslash (\\server\queue) is a printer when the spooler has it, a
    // file otherwise; a plain name is a spooler queue, checked when the channel opens.
    if (porta.contains('\\')) {
        // A spooler that cannot be asked counts as one without this queue: the error is swallowed
        // and the name is taken as a file.
        try {
            const QStringList printers = CupsPrinters::installed();
            for (const QString &p : printers)
                if (p.compare(porta, Qt::CaseInsensitive) == 0)
                    return TVURiDeviceType::dtRawPrinter;
        } catch (const EDeviceError &) {
        }
        return TVURiDeviceType::dtFile;
    }
    return TVURiDeviceType::dtRawPrinter;
}

void TVURiDevice::setDeviceType(TVURiDeviceType value)
{
    if (value == fsDeviceType)
        return;
    // TCP, printer and callback types must agree with what the port string says. Serial, parallel
    // and file can be forced, for instance to treat a path that looks like a queue name as a
    // serial device.
    if ((value == TVURiDeviceType::dtTCP || value == TVURiDeviceType::dtRawPrinter || value == TVURiDeviceType::dtHook)
        && value != DeduzirTipoPorta(fsPorta))
        throw EVURiDeviceException(QStringLiteral("Tipo de dispositivo informado não condiz com o valor da Porta"));
    fsDeviceType = value;
}

void TVURiDevice::ParseTCP()
{
    // Skips the four characters of "TCP:". "TCP:host:4001" gives host "host" and port "4001";
    // "TCP:host" and "TCP:host:" both end up with port 9100. The port remains text here and is
    // checked as a number in Ativar.
    QString rest = fsPorta.mid(4, 255);
    const qsizetype colon = rest.indexOf(':');
    if (colon < 0) {
        fTCPIP = rest;
        fTCPPort.clear();
    } else {
        fTCPIP = rest.left(colon);
        fTCPPort = rest.mid(colon + 1, 5);
    }
    if (fTCPPort.isEmpty())
        fTCPPort = QStringLiteral("9100");
}

QString TVURiDevice::NomeArquivo() const
{
    // A parallel port has no path of its own: it must be mapped to one, and a missing mapping
    // raises an error instead of creating a file called LPT1.
    if (fsDeviceType == TVURiDeviceType::dtParallel) {
        const QString path = PortNames::resolve(fsPorta);
        if (path.isEmpty())
            throw EVURiDeviceException(
                QStringLiteral("Porta %1 não está associada a um dispositivo: configure-a em portas.ini, seção [PORTAS] (ex.: %1=/dev/usb/lp0)")
                    .arg(fsPorta));
        return path;
    }
    QString name = fsPorta;
    if (name.startsWith(QStringLiteral("FILE:"), Qt::CaseInsensitive))
        name = name.mid(5);
    // Backslashes become slashes before the relative test, so "FILE:out\a.txt" turns into
    // "out/a.txt" and is placed beside the program, independent of the current directory.
    name = QDir::fromNativeSeparators(name.replace('\\', '/'));
    if (QDir::isRelativePath(name))
        return Paths::besideProgram(name);
    return name;
}

QString TVURiDevice::AcharImpressora() const
{
    // The prefix is removed before the "*" test, so "RAW:*" also means the default printer.
    QString wanted = fsPorta;
    if (wanted.toUpper().startsWith(QStringLiteral("RAW:")))
        wanted = wanted.mid(4);
    if (wanted == QStringLiteral("*")) {
        const QString def = CupsPrinters::defaultPrinter();
        if (def.isEmpty())
            throw EVURiDeviceException(QStringLiteral("Erro Nenhuma impressora Padrão foi detectada"));
        return def;
    }
    // A match on the full name wins over a match on the share name below. The spooler's own
    // spelling is returned, not the one in the port string.
    const QStringList printers = CupsPrinters::installed();
    for (const QString &p : printers)
        if (p.compare(wanted, Qt::CaseInsensitive) == 0)
            return p;
    for (const QString &p : printers) {
        if (!p.startsWith(QStringLiteral("\\\\")))
            continue;
        // The search starts after the two leading backslashes. For "\\srv\q1" the separator is at
        // index 5, so the text from index 6, "q1", is compared, and the port string may leave out
        // the server.
        const qsizetype sep = p.indexOf('\\', 2);
        if (sep > 0 && p.mid(sep + 1).compare(wanted, Qt::CaseInsensitive) == 0)
            return p;
    }
    throw EVURiDeviceException(QStringLiteral("Impressora não encontrada [%1]").arg(wanted));
}

// --- serial settings -------------------------------------------------------------------------

void TVURiDevice::setBaud(int value)
{
    // The range is tested before anything is stored, so a rejected value leaves the old speed in
    // force. An accepted one reaches an open port at once.
    if (value < 50 || value > 4000000)
        throw EVURiDeviceException(QStringLiteral(
            "Valor deve estar na faixa de 50 a 4000000.\nNormalmente os equipamentos Seriais utilizam: 9600"));
    fsBaud = value;
    ConfigurarSerial();
}

void TVURiDevice::setData(int value)
{
    if (value < 5 || value > 8)
        throw EVURiDeviceException(QStringLiteral(
            "Valor deve estar na faixa de 5 a 8.\nNormalmente os equipamentos Seriais utilizam: 7 ou 8"));
    fsData = value;
    ConfigurarSerial();
}

TVURiSerialParity TVURiDevice::Parity() const
{
    switch (fsParity) {
    case 'O': return TVURiSerialParity::pOdd;
    case 'E': return TVURiSerialParity::pEven;
    case 'M': return TVURiSerialParity::pMark;
    case 'S': return TVURiSerialParity::pSpace;
    default: return TVURiSerialParity::pNone;
    }
}

void TVURiDevice::setParity(TVURiSerialParity value)
{
    // Indexed by the enum value, so the letters must keep the order of TVURiSerialParity: pEven is
    // 2 and gives 'E'. Parity() does the reverse by letter.
    static const char letters[] = {'N', 'O', 'E', 'M', 'S'};
    fsParity = letters[int(value)];
    ConfigurarSerial();
}

TVURiSerialStop TVURiDevice::Stop() const
{
    return fsStop == 1 ? TVURiSerialStop::s1eMeio : fsStop == 2 ? TVURiSerialStop::s2 : TVURiSerialStop::s1;
}

void TVURiDevice::setStop(TVURiSerialStop value)
{
    // The stored code is 0 for one stop bit, 1 for one and a half and 2 for two. Stop(), stopText
    // and setParamsString rely on the same codes.
    fsStop = value == TVURiSerialStop::s1eMeio ? 1 : value == TVURiSerialStop::s2 ? 2 : 0;
    ConfigurarSerial();
}

void TVURiDevice::setHandShake(TVURiHandShake value)
{
    fsHandShake = value;
    // Both flow flags are derived from the handshake, so at most one is true after this call.
    // DTR/DSR leaves both false.
    fsHardFlow = value == TVURiHandShake::hsRTS_CTS;
    fsSoftFlow = value == TVURiHandShake::hsXON_XOFF;
    ConfigurarSerial();
}

void TVURiDevice::setHardFlow(bool value)
{
    // Switching hardware flow off drops the handshake only if it is RTS/CTS, so a DTR/DSR or
    // XON/XOFF choice survives. setSoftFlow follows the same rule for XON/XOFF.
    if (value)
        setHandShake(TVURiHandShake::hsRTS_CTS);
    else if (fsHandShake == TVURiHandShake::hsRTS_CTS)
        setHandShake(TVURiHandShake::hsNenhum);
    else
        fsHardFlow = false;
}

void TVURiDevice::setSoftFlow(bool value)
{
    if (value)
        setHandShake(TVURiHandShake::hsXON_XOFF);
    else if (fsHandShake == TVURiHandShake::hsXON_XOFF)
        setHandShake(TVURiHandShake::hsNenhum);
    else
        fsSoftFlow = false;
}

int TVURiDevice::MaxBandwidth() const
{
    // The socket and the serial port each hold their own limit, and the device type picks which
    // one is meant. Set the port before the limit, since a value stored under one type is not seen
    // under the other.
    return fsDeviceType == TVURiDeviceType::dtTCP ? m_socket.maxBandwidth() : m_serial.maxBandwidth();
}

void TVURiDevice::setMaxBandwidth(int value)
{
    if (fsDeviceType == TVURiDeviceType::dtTCP)
        m_socket.setMaxBandwidth(value);
    else
        m_serial.setMaxBandwidth(value);
}

void TVURiDevice::setTimeOut(int seconds)
{
    // Types other than TCP get at least one second. The value is kept in seconds and passed on in
    // milliseconds, so 3 becomes 3000; Ativar passes it again when it opens the channel.
    if (fsDeviceType != TVURiDeviceType::dtTCP && seconds < 1)
        seconds = 1;
    fsTimeOut = seconds;
    if (fsDeviceType == TVURiDeviceType::dtTCP)
        m_socket.setWriteTimeout(seconds * 1000);
    else if (fsDeviceType == TVURiDeviceType::dtSerial)
        m_serial.setWriteTimeout(seconds * 1000);
}

void TVURiDevice::ConfigurarSerial()
{
    // Does nothing while the real port is closed, which lets the setters be called at any time.
    // Ativar calls this again right after opening, so values stored earlier are not lost.
    if (fsDeviceType != TVURiDeviceType::dtSerial || !m_serial.isOpen())
        return;
    SerialPort::Settings s;
    s.baud = fsBaud;
    s.dataBits = fsData;
    s.parity = fsParity;
    s.stopBits = fsStop;
    s.softFlow = fsSoftFlow;
    s.hardFlow = fsHardFlow;
    m_serial.configure(s);
    // The outgoing line of the chosen handshake is raised after configure, once the port has its
    // new settings. EmLinha watches the matching incoming line, CTS or DSR.
    if (fsHandShake == TVURiHandShake::hsRTS_CTS)
        m_serial.setRTS(true);
    if (fsHandShake == TVURiHandShake::hsDTR_DSR)
        m_serial.setDTR(true);
}

void TVURiDevice::setParamsString(const QString &value)
{
    // Each text starts from the defaults, so a missing BAUD key means 9600 and not the previous
    // speed. The bandwidth and send chunk values are not part of those defaults and stay as they
    // were when their keys are missing.
    SetDefaultValues();
    const QString s = value.toUpper().trimmed();

    bool ok = false;
    // A missing key gives an empty text, toInt then reports failure and the default stays. A
    // number outside the range makes setBaud throw, and the keys after it are not read.
    int n = paramValue(s, QStringLiteral("BAUD")).toInt(&ok);
    if (ok)
        setBaud(n);

    // Only the first letter counts, so "PARITY=EVEN" and "PARITY=E" both store 'E'. A letter
    // outside N, O, E, M and S is ignored.
    const QString par = paramValue(s, QStringLiteral("PARITY"));
    if (!par.isEmpty() && QStringLiteral("NOEMS").contains(par.at(0)))
        fsParity = par.at(0).toLatin1();

    n = paramValue(s, QStringLiteral("DATA")).toInt(&ok);
    if (ok)
        setData(n);

    const QString stop = paramValue(s, QStringLiteral("STOP"));
    if (stop == QStringLiteral("1"))
        fsStop = 0;
    else if (stop == QStringLiteral("1,5"))
        fsStop = 1;
    else if (stop == QStringLiteral("2"))
        fsStop = 2;

    // These are bare words without a value. The order sets the priority: with both present
    // SOFTFLOW wins, and a recognised HANDSHAKE value below overrides either.
    setHardFlow(s.contains(QStringLiteral("HARDFLOW")));
    setSoftFlow(s.contains(QStringLiteral("SOFTFLOW")));

    const QString hs = paramValue(s, QStringLiteral("HANDSHAKE"));
    if (hs == QStringLiteral("XON/XOFF"))
        setHandShake(TVURiHandShake::hsXON_XOFF);
    else if (hs == QStringLiteral("RTS/CTS"))
        setHandShake(TVURiHandShake::hsRTS_CTS);
    else if (hs == QStringLiteral("DTR/DSR"))
        setHandShake(TVURiHandShake::hsDTR_DSR);

    n = paramValue(s, QStringLiteral("MAXBANDWIDTH")).toInt(&ok);
    if (ok)
        setMaxBandwidth(n);
    n = paramValue(s, QStringLiteral("SENDBYTESCOUNT")).toInt(&ok);
    if (ok)
        setSendBytesCount(n);
    n = paramValue(s, QStringLiteral("SENDBYTESINTERVAL")).toInt(&ok);
    if (ok)
        setSendBytesInterval(n);
    // Parity and stop bits were stored without their setters, so this final call makes sure they
    // reach a port that is already open.
    ConfigurarSerial();
}

// Builds text that setParamsString can read. With OnlyException, values equal to their defaults
// are left out: a port at 19200 with even parity and nothing else changed gives "BAUD=19200
// PARITY=E", and one with all defaults gives an empty string.
QString TVURiDevice::DeviceToString(bool OnlyException) const
{
    QString r;
    auto item = [&r](const QString &k, const QString &v) { r += QLatin1Char(' ') + k + QLatin1Char('=') + v; };
    if (!OnlyException || fsBaud != 9600)
        item(QStringLiteral("BAUD"), QString::number(fsBaud));
    if (!OnlyException || fsData != 8)
        item(QStringLiteral("DATA"), QString::number(fsData));
    if (!OnlyException || fsParity != 'N')
        item(QStringLiteral("PARITY"), QString(QLatin1Char(fsParity)));
    if (!OnlyException || fsStop != 0)
        item(QStringLiteral("STOP"), QString::fromLatin1(stopText(fsStop)));
    if (!OnlyException || fsHandShake != TVURiHandShake::hsNenhum)
        item(QStringLiteral("HANDSHAKE"), handShakeText(fsHandShake));
    if (fsHardFlow)
        r += QStringLiteral(" HARDFLOW");
    if (fsSoftFlow)
        r += QStringLiteral(" SOFTFLOW");
    if (!OnlyException || MaxBandwidth() > 0)
        item(QStringLiteral("MAXBANDWIDTH"), QString::number(MaxBandwidth()));
    if (!OnlyException || fsSendBytesCount > 0)
        item(QStringLiteral("SENDBYTESCOUNT"), QString::number(fsSendBytesCount));
    if (!OnlyException || fsSendBytesInterval > 0)
        item(QStringLiteral("SENDBYTESINTERVAL"), QString::number(fsSendBytesInterval));
    return r.trimmed();
}

// --- open / close ----------------------------------------------------------------------------

void TVURiDevice::setAtivo(bool value)
{
    if (value)
        Ativar();
    else
        Desativar();
}

void TVURiDevice::Ativar()
{
    if (fsAtivo)
        return;
    if (fsPorta.isEmpty())
        throw EVURiDeviceException(QStringLiteral("Porta não definida"));
    // A substituted transport is only purged, not opened, so no device path or host is needed. The
    // port must still be set, as its type decides whether the substitute is used.
    if (m_override && (fsDeviceType == TVURiDeviceType::dtSerial || fsDeviceType == TVURiDeviceType::dtTCP)) {
        m_override->purge();
        fsAtivo = true;
        return;
    }

    switch (fsDeviceType) {
    case TVURiDeviceType::dtSerial: {
        // A path is used as it stands; any other name has to be found in the port map.
        const QString path = fsPorta.startsWith(QLatin1Char('/')) ? fsPorta : PortNames::resolve(fsPorta);
        if (path.isEmpty())
            throw EVURiDeviceException(
                QStringLiteral("Porta %1 não está associada a um dispositivo: configure-a em portas.ini, seção [PORTAS] (ex.: %2=/dev/ttyS0)")
                    .arg(fsPorta, PortNames::key(fsPorta)));
        m_serial.close();
        m_serial.setWriteTimeout(fsTimeOut * 1000);
        // Opening, configuring and purging succeed together or not at all: a failure closes the
        // port before the error goes on, so an inactive device does not hold the line.
        try {
            m_serial.open(path);
            ConfigurarSerial();
            m_serial.purge();
        } catch (...) {
            m_serial.close();
            throw;
        }
        break;
    }
    case TVURiDeviceType::dtTCP: {
        ParseTCP();
        bool ok = false;
        const int port = fTCPPort.toInt(&ok);
        // Checked before the cast to quint16, where 65536 would wrap to 0 and reach the wrong port
        // without an error.
        if (!ok || port <= 0 || port > 65535)
            throw EVURiDeviceException(QStringLiteral("Porta TCP inválida: %1").arg(fTCPPort));
        m_socket.close();
        m_socket.setWriteTimeout(fsTimeOut * 1000);
        m_socket.connectTo(fTCPIP, quint16(port), fsTimeOut * 1000);
        m_socket.purge();
        break;
    }
    case TVURiDeviceType::dtRawPrinter:
        // Called only for its exception, so that an unknown queue is reported on activation. The
        // name is looked up again for each job.
        AcharImpressora();
        break;
    case TVURiDeviceType::dtFile:
        // Later sends append: activating never empties a file that is already there.
        EnviaArquivo({}, true);
        break;
    // The empty send writes no bytes but does open the target, so a missing mapping or a refused
    // open shows up here rather than at the first print.
    case TVURiDeviceType::dtParallel:
        // A printer device: opened for writing, never truncated (it may be mapped to a file).
        EnviaArquivo({}, true);
        break;
    case TVURiDeviceType::dtHook:
        break;
    }
    // Reached only when the channel is ready: an exception above leaves the device inactive, and
    // Ativar can be called again.
    fsAtivo = true;
}

void TVURiDevice::Desativar()
{
    if (!fsAtivo)
        return;
    if (m_override && (fsDeviceType == TVURiDeviceType::dtSerial || fsDeviceType == TVURiDeviceType::dtTCP)) {
        fsAtivo = false;
        return;
    }
    if (fsDeviceType == TVURiDeviceType::dtSerial) {
        if (m_serial.isOpen()) {
            // Gives a busy device up to six waits of one second to signal ready before the line is
            // closed. Without a hardware handshake EmLinha answers true at once and there is no
            // delay. The port is closed even if the device never becomes ready.
            for (int i = 0; i < 6; ++i)
                if (EmLinha(1))
                    break;
        }
        try {
            m_serial.close();
        } catch (...) {
        }
    } else if (fsDeviceType == TVURiDeviceType::dtTCP) {
        m_socket.close();
    }
    fsAtivo = false;
}

// --- send / receive --------------------------------------------------------------------------

DeviceTransport *TVURiDevice::Transporte()
{
    if (m_override && (fsDeviceType == TVURiDeviceType::dtSerial || fsDeviceType == TVURiDeviceType::dtTCP))
        return m_override;
    if (fsDeviceType == TVURiDeviceType::dtSerial)
        return &m_serial;
    if (fsDeviceType == TVURiDeviceType::dtTCP)
        return &m_socket;
    return nullptr;
}

void TVURiDevice::EnviaArquivo(const QByteArray &data, bool append)
{
    const QString name = NomeArquivo();
    QFile f(name);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (append)
        mode |= QIODevice::Append;
    // A receipt written to a file holds items and values: owner-only, as a paper roll in the
    // drawer would be; a device node named as a file keeps its own mode.
    const QFileInfo info(name);
    const bool aberto = !info.exists() || info.isFile() ? AbreArquivoPrivado(f, mode) : f.open(mode);
    if (!aberto)
        throw EInOutError(QStringLiteral("Erro ao abrir %1: %2").arg(name, f.errorString()));
    // Without a chunk size all data goes in one write. With fsSendBytesCount 50, 120 bytes go out
    // as 50, 50 and 20, with the pause after each. The lower bound of 1 keeps the step positive
    // for empty data.
    const qsizetype chunk = fsSendBytesCount > 0 ? fsSendBytesCount : qMax<qsizetype>(data.size(), 1);
    for (qsizetype pos = 0; pos < data.size(); pos += chunk) {
        const QByteArray part = data.mid(pos, chunk);
        // A short write counts as an error. Chunks written before it remain in the file, so
        // repeating the whole send would duplicate them.
        if (f.write(part) != part.size() || !f.flush())
            throw EInOutError(QStringLiteral("Erro ao gravar em %1: %2").arg(name, f.errorString()));
        sleepMs(fsSendBytesInterval);
    }
    f.close();
}

// Returns after the data has been handed to the channel or throws. It does not look at fsAtivo:
// file, parallel and printer sends open their target themselves.
void TVURiDevice::EnviaString(const QByteArray &AString)
{
    switch (fsDeviceType) {
    case TVURiDeviceType::dtSerial:
    case TVURiDeviceType::dtTCP: {
        DeviceTransport *t = Transporte();
        qsizetype pos = 0;
        int failures = 0;
        // Advances by what was really written: if 3 of 4 bytes go out, the next chunk starts at
        // byte 3. Only ten failures in a row end the loop, since any progress resets the count.
        while (pos < AString.size() && failures < 10) {
            const QByteArray chunk = fsSendBytesCount > 0 ? AString.mid(pos, fsSendBytesCount) : AString.mid(pos);
            const qint64 n = t->write(chunk);
            if (n <= 0)
                ++failures;
            else
                failures = 0;
            sleepMs(fsSendBytesInterval);
            if (n > 0)
                pos += n;
        }
        // Part of the data may already have reached the device by now, so a caller that repeats
        // the whole string can send those bytes twice.
        if (pos < AString.size())
            throw EVURiDeviceException(QStringLiteral("Erro ao enviar dados para a porta: %1").arg(fsPorta));
        break;
    }
    case TVURiDeviceType::dtRawPrinter:
        // A job that cannot start or be written is an error for the caller, never silence.
        CupsRawJob::print(AcharImpressora(), QStringLiteral("VURiDevice"), AString);
        break;
    case TVURiDeviceType::dtHook:
        if (HookEnviaString)
            HookEnviaString(AString);
        break;
    case TVURiDeviceType::dtFile: {
        // The first send creates the file and later ones append, so successive calls build up one
        // document.
        const bool exists = QFileInfo::exists(NomeArquivo());
        EnviaArquivo(AString, exists);
        break;
    }
    case TVURiDeviceType::dtParallel:
        EnviaArquivo(AString, true);
        break;
    }
}

// The time-out is in milliseconds, and 0 selects the device time-out, so 3 seconds becomes 3000.
// On serial and TCP a byte count takes priority over a terminator, and with neither one packet is
// read. File, parallel and printer ports return an empty array.
QByteArray TVURiDevice::LeString(int ATimeOut, int NumBytes, const QByteArray &Terminador)
{
    if (ATimeOut == 0)
        ATimeOut = fsTimeOut * 1000;
    if (DeviceTransport *t = Transporte()) {
        if (NumBytes > 0)
            return t->read(NumBytes, ATimeOut);
        if (!Terminador.isEmpty())
            return t->readUntil(Terminador, ATimeOut);
        return t->readPacket(ATimeOut);
    }
    if (fsDeviceType == TVURiDeviceType::dtHook && HookLeString) {
        QByteArray result;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeOut);
        // The hook is called at least once, and its pieces are collected until NumBytes have
        // arrived or the time is up. With NumBytes 0 it is asked for one byte at a time and
        // collection runs to the deadline. The result can be longer than NumBytes if the hook
        // delivers more than requested.
        do {
            QByteArray piece;
            HookLeString(qMax(NumBytes, 1), ATimeOut, piece);
            result += piece;
            // A hook that has nothing yet returns at once: no busy loop until the deadline.
            if (piece.isEmpty())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() <= deadline && !(NumBytes > 0 && result.size() >= NumBytes));
        return result;
    }
    return {};
}

quint8 TVURiDevice::LeByte(int ATimeOut)
{
    if (ATimeOut == 0)
        ATimeOut = fsTimeOut * 1000;
    if (DeviceTransport *t = Transporte())
        return quint8(t->read(1, ATimeOut).at(0));
    // The hook is asked once, without the retry loop of LeString. An empty answer gives 0, which
    // looks the same as a received zero byte.
    if (fsDeviceType == TVURiDeviceType::dtHook && HookLeString) {
        QByteArray piece;
        HookLeString(1, ATimeOut, piece);
        return piece.isEmpty() ? 0 : quint8(piece.at(0));
    }
    return 0;
}

void TVURiDevice::Limpar()
{
    if (DeviceTransport *t = Transporte())
        if (t->isOpen())
            t->purge();
}

int TVURiDevice::BytesParaLer()
{
    // A closed transport and a channel without one both report 0, so callers can poll without
    // checking the port type.
    if (DeviceTransport *t = Transporte())
        return t->isOpen() ? t->bytesAvailable() : 0;
    return 0;
}

// The time-out is in seconds here, unlike the milliseconds of LeString, and is at least 1.
// Channels other than a real serial port count as ready, while a closed serial port does not.
bool TVURiDevice::EmLinha(int ATimeOut)
{
    if (fsDeviceType != TVURiDeviceType::dtSerial || m_override)
        return true;
    if (ATimeOut < 1)
        ATimeOut = 1;
    if (!m_serial.isOpen())
        return false;
    // Only RTS/CTS and DTR/DSR have a line to look at; with XON/XOFF or no handshake an open port
    // is ready immediately.
    auto ready = [this] {
        if (fsHandShake == TVURiHandShake::hsRTS_CTS)
            return m_serial.cts();
        if (fsHandShake == TVURiHandShake::hsDTR_DSR)
            return m_serial.dsr();
        return true;
    };
    // Polls the line; the user interface is not pumped here, so no handler can re-enter the
    // protocol half-way through an exchange.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ATimeOut);
    // Tested once before the loop, so a ready device costs no sleep. After that the line is
    // sampled about every 10 ms until the deadline.
    bool ok = ready();
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        sleepMs(10);
        ok = ready();
    }
    return ok;
}

// Lists the COM names from 1 to UltimaPorta that are mapped to an existing device. Each mapped
// port is really opened for a moment to find out.
void TVURiDevice::AcharPortasSeriais(QStringList &AStringList, int UltimaPorta)
{
    AStringList.clear();
    for (int n = 1; n <= UltimaPorta; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        const QString path = PortNames::resolve(name);
        if (path.isEmpty())
            continue;
        SerialPort probe;
        try {
            probe.open(path);
            AStringList << name;
        } catch (const EDeviceError &e) {
            // ENOENT means the mapped path does not exist, so the name is left out. Any other
            // device error still shows that something is there.
            if (e.code() != ENOENT)
                AStringList << name; // there, but in use
        } catch (...) {
        }
        probe.close();
    }
}

void TVURiDevice::ImprimePos(int Linha, int Coluna, const QByteArray &AString)
{
    if (AString.isEmpty() || Linha < 0 || Coluna < 0)
        return;
    QByteArray prefix;
    // Paper cannot go back, so an earlier line means a new page. Eject sets the line to 0, and the
    // line feeds below count from there.
    if (Linha < PosImp.x())
        Eject();
    if (Linha > PosImp.x()) {
        prefix += QByteArray(Linha - PosImp.x(), '\n');
        PosImp.setX(Linha);
    }
    // A line feed is taken to change the line only, so the column is still the old one and moving
    // left needs a carriage return.
    if (Coluna < PosImp.y()) {
        prefix += '\r';
        PosImp.setY(0);
    }
    if (Coluna > PosImp.y()) {
        prefix += QByteArray(Coluna - PosImp.y(), ' ');
        PosImp.setY(Coluna);
    }
    EnviaString(prefix + AString);
    // Each byte counts as one column, so the tracked position is right only for single-byte text
    // without control codes.
    PosImp.setY(PosImp.y() + int(AString.size()));
}

void TVURiDevice::Eject()
{
    EnviaString(QByteArray(1, '\x0C'));
    // Only the line is reset, after the form feed has been sent. The column stays, and ImprimePos
    // adds a carriage return if the next text starts further left.
    PosImp.setX(0);
}
