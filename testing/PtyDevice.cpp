/*
 * Opens both ends of a pseudo-terminal, lets a script runner play the device on the master and
 * keeps the modem lines in a shared object. The script's callback sets CTS and DSR there, while
 * the code under test reads them and raises RTS and DTR through modemLines.
 */
#include "testing/PtyDevice.h"

#include <stdexcept>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

struct PtyDevice::Lines : ModemLines
{
    std::atomic<bool> cts{false}, dsr{false}, rts{false}, dtr{false};
    void set(int, Line line, bool on) override { (line == RTS ? rts : dtr) = on; }
    bool get(int, Line line) override { return line == CTS ? cts.load() : dsr.load(); }
};

PtyDevice::PtyDevice() : m_lines(std::make_shared<Lines>())
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) < 0 || ::unlockpt(m_master) < 0)
        throw std::runtime_error("pseudo-terminal not available");
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    m_slave = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        throw std::runtime_error("pty slave cannot be opened");
    // Raw mode, or the terminal would echo the device's bytes back to it and translate line ends.
    termios t{};
    ::tcgetattr(m_slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_slave, TCSANOW, &t);
}

PtyDevice::~PtyDevice()
{
    // The runner works on m_master, so it stops before the descriptor is closed.
    m_runner.stop();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

void PtyDevice::run(DeviceScript script)
{
    std::weak_ptr<Lines> lines = m_lines;
    m_runner.start(m_master, std::move(script), [lines](bool cts, bool dsr) {
        if (auto l = lines.lock()) {
            l->cts = cts;
            l->dsr = dsr;
        }
    });
}

SerialPort::Settings PtyDevice::settings() const
{
    // Settings belong to the terminal, not to a descriptor, so the slave kept here shows what the
    // client set through its own.
    return SerialPort::readSettings(m_slave);
}

void PtyDevice::setCts(bool on) { m_lines->cts = on; }
void PtyDevice::setDsr(bool on) { m_lines->dsr = on; }
bool PtyDevice::rts() const { return m_lines->rts; }
bool PtyDevice::dtr() const { return m_lines->dtr; }

std::shared_ptr<ModemLines> PtyDevice::modemLines() const
{
    return m_lines;
}
