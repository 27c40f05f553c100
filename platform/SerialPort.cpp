/*
 * Drives a serial line through a file descriptor and termios, and turns Windows port names into
 * device paths. A port is opened first and configured next: configure has applyToTermios build the
 * raw-mode attributes, writes them, and hands a rate outside the Bxxx table to serialbaud. RTS,
 * DTR, CTS and DSR go through a replaceable ModemLines object. PortNames stands apart from the
 * port class and keeps one mutex-guarded state for the program, in which mappings set by code win
 * over those of portas.ini.
 */
#include "platform/SerialPort.h"
#include "platform/Paths.h"

#include <QFile>
#include <QMutex>
#include <QTextStream>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace serialbaud {
// configure reads errno right after a false result, so the cause must still be there when
// setCustom returns.
bool setCustom(int fd, int baud);
int current(int fd);
} // namespace serialbaud

namespace {

class IoctlModemLines : public ModemLines
{
public:
    void set(int fd, Line line, bool on) override
    {
        // TIOCMBIS and TIOCMBIC touch only the lines in the mask, so changing RTS leaves DTR as it
        // was.
        int bit = line == RTS ? TIOCM_RTS : TIOCM_DTR;
        // ENOTTY and EINVAL are let pass, so a terminal without modem lines accepts the call and
        // nothing happens.
        if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) < 0 && errno != ENOTTY && errno != EINVAL) {
            // Saved before the message is built, since the calls that build it may change errno.
            int err = errno;
            throw EDeviceError(QStringLiteral("Erro ao ajustar a linha %1: %2")
                                   .arg(line == RTS ? "RTS" : "DTR", systemErrorText(err)), err);
        }
    }
    bool get(int fd, Line line) override
    {
        int bits = 0;
        if (::ioctl(fd, TIOCMGET, &bits) < 0)
            // A terminal without modem lines (a pseudo-terminal) cannot hold the sender back:
            // its flow-control lines read as raised, as the kernel treats them.
            return errno == ENOTTY || errno == EINVAL;
        return bits & (line == CTS ? TIOCM_CTS : TIOCM_DSR);
    }
};

// B0 marks a rate without a constant: 250000 has no case here, so configure sees B0 and goes on to
// setCustom. B0 must not reach termios as a speed, where it asks for a hang-up.
speed_t standardSpeed(int baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return B0;
    }
}

// Goes by the device number. A descriptor that fstat cannot read counts as no pty, so configure
// then reports its error.
bool isPseudoTerminal(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) < 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned maj = major(st.st_rdev);
    return maj >= 136 && maj <= 143; // Unix98 pty slaves
}

} // namespace

SerialPort::SerialPort() : m_lines(std::make_shared<IoctlModemLines>()) {}

SerialPort::~SerialPort() = default;

void SerialPort::open(const QString &path)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    // O_NOCTTY keeps the port from becoming the controlling terminal, O_NONBLOCK keeps the open
    // from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of programs started
    // later.
    int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT)
            throw EDeviceError(QStringLiteral("Porta serial não encontrada: %1").arg(path), err);
        throw EDeviceError(QStringLiteral("Erro ao abrir a porta serial %1: %2").arg(path, systemErrorText(err)), err);
    }
    if (!::isatty(fd)) {
        ::close(fd);
        throw EDeviceError(QStringLiteral("%1 não é uma porta serial").arg(path), ENOTTY);
    }
    // From here on other opens of this terminal fail with EBUSY, except for a privileged process,
    // until close() lifts it.
    if (::ioctl(fd, TIOCEXCL) < 0 && errno != ENOTTY) {
        int err = errno;
        ::close(fd);
        throw EDeviceError(QStringLiteral("Porta serial em uso: %1").arg(path), err);
    }
    // Stored only after every check has passed; the failing branches above close the local
    // descriptor themselves.
    m_fd = fd;
    m_path = path;
}

void SerialPort::close()
{
    // Exclusive mode belongs to the terminal, not to the descriptor, so it is lifted while the
    // descriptor still reaches it.
    if (m_fd >= 0)
        ::ioctl(m_fd, TIOCNXCL);
    FdTransport::close();
}

void SerialPort::configure(const Settings &s)
{
    if (m_fd < 0)
        throw EDeviceError(QStringLiteral("Porta serial não está aberta: %1").arg(m_path));
    // Checked before the port is touched, so a bad rate leaves the line settings as they were.
    if (s.baud < 50 || s.baud > 4000000)
        throw EDeviceError(QStringLiteral("Velocidade inválida: %1").arg(s.baud));
    termios t{};
    if (::tcgetattr(m_fd, &t) < 0) {
        int err = errno;
        throw EDeviceError(QStringLiteral("Erro ao ler a configuração de %1: %2").arg(m_path, systemErrorText(err)), err);
    }
    applyToTermios(s, t);
    // For 250000 sp is B0: termios gets B38400 for the moment and setCustom puts the real rate in
    // afterwards. The order matters, as a later tcsetattr with this termios would bring 38400
    // back.
    const speed_t sp = standardSpeed(s.baud);
    ::cfsetispeed(&t, sp == B0 ? B38400 : sp);
    ::cfsetospeed(&t, sp == B0 ? B38400 : sp);
    // glibc refuses parity and data-bit settings that a pseudo-terminal does not keep (a pty has
    // no framing); everything else of them applies, so a pty is accepted as it is.
    if (::tcsetattr(m_fd, TCSANOW, &t) < 0 && !(errno == EINVAL && isPseudoTerminal(m_fd))) {
        int err = errno;
        throw EDeviceError(QStringLiteral("Erro ao configurar a porta %1: %2").arg(m_path, systemErrorText(err)), err);
    }
    // A throw here does not undo the framing and flow control already written.
    if (sp == B0 && !serialbaud::setCustom(m_fd, s.baud)) {
        int err = errno;
        throw EDeviceError(QStringLiteral("Velocidade %1 não suportada pela porta %2").arg(s.baud).arg(m_path), err);
    }
}

// With no port open the request is dropped; it is not remembered for the next open.
void SerialPort::setRTS(bool on)
{
    if (m_fd >= 0)
        m_lines->set(m_fd, ModemLines::RTS, on);
}

void SerialPort::setDTR(bool on)
{
    if (m_fd >= 0)
        m_lines->set(m_fd, ModemLines::DTR, on);
}

bool SerialPort::cts()
{
    return m_fd >= 0 && m_lines->get(m_fd, ModemLines::CTS);
}

bool SerialPort::dsr()
{
    return m_fd >= 0 && m_lines->get(m_fd, ModemLines::DSR);
}

// A null argument brings the ioctl object back, so m_lines is never null and its users need no
// check.
void SerialPort::setModemLines(std::shared_ptr<ModemLines> lines)
{
    m_lines = lines ? std::move(lines) : std::make_shared<IoctlModemLines>();
}

// Drops the bytes already held in m_input as well as both kernel queues, output not yet sent
// included.
void SerialPort::purge()
{
    m_input.clear();
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIOFLUSH);
}

// Unlike purge, leaves m_input and the pending output alone.
void SerialPort::discardSystemInput()
{
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIFLUSH);
}

// Works on the structure alone and touches no device. Data bits outside 5 to 7 give 8, and an
// unknown parity letter gives none. 7 data bits with 'E' and stopBits 0 end as CS7 | PARENB.
void SerialPort::applyToTermios(const Settings &s, termios &t)
{
    ::cfmakeraw(&t);
    // CLOCAL makes the line work without a carrier signal; CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // The cases below only add bits, so the old ones must go first. cfmakeraw has just set CS8 and
    // CS5 is zero on Linux: without this, 5 data bits would stay 8.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CIBAUD);
    switch (s.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    switch (s.parity) {
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'E': t.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant, and PARODD chooses mark over space.
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // One and a half stop bits: the UART gives 1.5 for CSTOPB with 5 data bits.
    if (s.stopBits != 0)
        t.c_cflag |= CSTOPB;
    if (s.hardFlow)
        t.c_cflag |= CRTSCTS;
    // cfmakeraw clears IXON only; IXOFF and IXANY could remain from the port's earlier settings.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (s.softFlow)
        t.c_iflag |= IXON | IXOFF;
    // With both at zero a read does not wait for bytes, so any waiting has to happen outside it.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

// The reverse of applyToTermios, read from the device. When tcgetattr fails, the default Settings
// come back and no error is raised.
SerialPort::Settings SerialPort::readSettings(int fd)
{
    Settings s;
    termios t{};
    if (::tcgetattr(fd, &t) < 0)
        return s;
    s.baud = serialbaud::current(fd);
    switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    if (!(t.c_cflag & PARENB))
        s.parity = 'N';
    else if (t.c_cflag & CMSPAR)
        s.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
    else
        s.parity = (t.c_cflag & PARODD) ? 'O' : 'E';
    // 1.5 and 2 stop bits share CSTOPB, so a port configured with stopBits 1 reads back as 2.
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    s.hardFlow = t.c_cflag & CRTSCTS;
    s.softFlow = (t.c_iflag & IXON) && (t.c_iflag & IXOFF);
    return s;
}

// ---------------------------------------------------------------------------------------------

namespace PortNames {
namespace {

// Both maps hold names as key() gives them; resolve, setMapping and reset take the mutex before
// touching any field.
struct State
{
    QMutex mutex;
    QMap<QString, QString> byCode;
    QString fileRead; // the file whose [PORTAS] section is in fromFile
    QMap<QString, QString> fromFile;
};

State &state()
{
    static State s;
    return s;
}

// The [PORTAS] section of a plain INI file: "NAME=path" lines, names case-insensitive.
QMap<QString, QString> readFile(const QString &fileName)
{
    QMap<QString, QString> map;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return map;
    QTextStream in(&f);
    bool inSection = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            // Any other header ends the section, and a second [PORTAS] resumes it.
            inSection = line.compare(QStringLiteral("[PORTAS]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Also skips "=path", which has no name.
        if (!inSection || eq <= 0)
            continue;
        const QString k = key(line.left(eq).trimmed());
        // The first of two equal names wins: after "COM1=/dev/ttyS0", "com1=/dev/ttyS1" is
        // ignored.
        if (!map.contains(k))
            map.insert(k, line.mid(eq + 1).trimmed());
    }
    return map;
}

} // namespace

QString key(const QString &windowsName)
{
    QString k = windowsName.trimmed();
    if (k.startsWith(QStringLiteral("\\\\.\\")))
        k = k.mid(4);
    return k.toUpper();
}

QString resolve(const QString &windowsName)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    const QString k = key(windowsName);
    if (s.byCode.contains(k))
        return s.byCode.value(k);
    const QString file = Paths::besideProgram(QStringLiteral("portas.ini"));
    // The file is read once per path, and a missing one is remembered as an empty map. Later edits
    // are seen only after reset().
    if (s.fileRead != file) {
        s.fromFile = readFile(file);
        s.fileRead = file;
    }
    return s.fromFile.value(k);
}

void setMapping(const QString &windowsName, const QString &devicePath)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // An empty path removes the mapping set by code, so an entry of portas.ini for that name shows
    // through again.
    if (devicePath.isEmpty())
        s.byCode.remove(key(windowsName));
    else
        s.byCode.insert(key(windowsName), devicePath);
}

void reset()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.byCode.clear();
    s.fromFile.clear();
    s.fileRead.clear();
}

} // namespace PortNames
