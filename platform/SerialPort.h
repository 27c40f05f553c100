#pragma once
#include "platform/DeviceTransport.h"

#include <QMap>
#include <QString>
#include <memory>

struct termios;

// The modem lines of a serial port. The default reaches the port through ioctl; a pseudo-terminal
// has no modem lines (its CTS and DSR read as raised), so a test harness that drives them puts its
// own object here.
class ModemLines
{
public:
    enum Line { RTS = 1, DTR = 2, CTS = 4, DSR = 8 };
    virtual ~ModemLines() = default;
    // Raises or lowers an output line (RTS, DTR).
    virtual void set(int fd, Line line, bool on) = 0;
    // State of an input line (CTS, DSR); false when it cannot be read, raised on a terminal that
    // has no modem lines.
    virtual bool get(int fd, Line line) = 0;
};

// A serial line on a POSIX terminal device (termios; mark and space parity through CMSPAR,
// rates outside the Bxxx table through termios2). Reads and writes never run an event loop.
class SerialPort : public FdTransport
{
public:
    struct Settings
    {
        int baud = 9600;       // 50 .. 4000000
        int dataBits = 8;      // 5 .. 8
        char parity = 'N';     // N, O, E, M (mark), S (space)
        int stopBits = 0;      // 0 one, 1 one and a half, 2 two
        bool softFlow = false; // XON/XOFF
        bool hardFlow = false; // RTS/CTS
    };

    SerialPort();
    ~SerialPort() override;

    // Opens a device path (/dev/ttyS0, /dev/ttyUSB0, a pty slave) for exclusive use.
    void open(const QString &path);
    void close() override;
    void configure(const Settings &settings);
    const QString &path() const { return m_path; }

    void setRTS(bool on);
    void setDTR(bool on);
    bool cts();
    bool dsr();
    void setModemLines(std::shared_ptr<ModemLines> lines);

    void purge() override;

    // What the terminal device holds now (for checks and logs): baud rate and the other settings.
    // A pseudo-terminal keeps the rate, stop bits and flow control but forces 8 data bits and no
    // parity, so those two are checked on the termios that applyToTermios builds.
    static Settings readSettings(int fd);
    // The raw-mode termios of the settings (data bits, parity incl. mark/space, stop bits, flow);
    // the rate is set apart.
    static void applyToTermios(const Settings &settings, struct termios &t);

protected:
    void discardSystemInput() override;
    QString endpoint() const override { return m_path; }

private:
    QString m_path;
    std::shared_ptr<ModemLines> m_lines;
};

// Linux device path of a port name written the Windows way (COM1, \\.\COM10, LPT1). The map is a
// setting: the [PORTAS] section of "portas.ini" beside the program (COM1=/dev/ttyS0), or what
// the program set with setMapping. Names are never guessed: an unmapped name gives an empty text.
namespace PortNames {
QString resolve(const QString &windowsName);
void setMapping(const QString &windowsName, const QString &devicePath);
// Forgets the mappings set by code and the file read (tests).
void reset();
// Normalised key: upper case, without a leading "\\.\" (COM10 for \\.\com10).
QString key(const QString &windowsName);
} // namespace PortNames
