#include "platform/DeviceTransport.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// One end of a socket pair as a device line; the other end is a device that never stops talking.
class ParTransport : public FdTransport
{
public:
    explicit ParTransport(int fd) { m_fd = fd; }
    int held() const { return int(m_input.size()); }

protected:
    QString endpoint() const override { return QStringLiteral("par"); }
};

class Inundacao
{
public:
    // Sends `chunk` bytes, then pauses `pausa` (0: as fast as the line takes them), for at most
    // three seconds.
    Inundacao(int fd, int chunk, std::chrono::microseconds pausa)
    {
        m_thread = std::thread([=, this] {
            const QByteArray bytes(chunk, 'x');
            const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!m_parar && std::chrono::steady_clock::now() < fim) {
                if (::write(fd, bytes.constData(), size_t(bytes.size())) < 0)
                    break;
                if (pausa.count())
                    std::this_thread::sleep_for(pausa);
            }
        });
    }
    ~Inundacao()
    {
        m_parar = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_parar{false};
    std::thread m_thread;
};

struct Par
{
    int fd[2] = {-1, -1};
    Par() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0); }
    ~Par() { ::close(fd[1]); }
};

TEST(DeviceTransportTest, AFloodingDeviceCannotStretchAReadPastItsDeadline)
{
    struct Caso { const char *nome; int chunk; int pausaUs; };
    const Caso casos[] = {{"a steady trickle", 512, 200}, {"a flood as fast as the line goes", 4096, 0}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        Par par;
        ParTransport t(par.fd[0]);
        t.setMaxInput(1 << 24);   // the deadline, not the limit, ends these reads
        Inundacao device(par.fd[1], c.chunk, std::chrono::microseconds(c.pausaUs));
        QElapsedTimer relogio;
        relogio.start();
        EXPECT_THROW(t.readUntil("\x03", 100), EDeviceTimeout);
        // The flood goes on for three seconds; the read stops near its 100 ms.
        EXPECT_LT(relogio.elapsed(), 1000);
    }
}

TEST(DeviceTransportTest, TheInputBufferStopsAtItsLimitWithAClearError)
{
    Par par;
    ParTransport t(par.fd[0]);
    t.setMaxInput(64 * 1024);
    Inundacao device(par.fd[1], 4096, std::chrono::microseconds(0));
    try {
        t.readUntil("\x03", 2000);
        ADD_FAILURE() << "a read without end must stop at the limit";
    } catch (const EDeviceOverflow &e) {
        EXPECT_EQ(e.partial().size(), 64 * 1024);   // what came is kept for the caller
        EXPECT_TRUE(e.Message().contains("65536")) << e.Message().toStdString();
    }
    EXPECT_EQ(t.held(), 0);
    EXPECT_THROW(t.read(64 * 1024 + 1, 100), EDeviceError);   // never asked to hold more
}

} // namespace
