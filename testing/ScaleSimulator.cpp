/*
 * Turns each scale behaviour into steps appended to m_script, which start hands to the
 * pseudo-terminal to play; the builders return the object so calls can be chained.
 */
#include "testing/ScaleSimulator.h"

ScaleSimulator &ScaleSimulator::stale(const QByteArray &frame)
{
    m_script.reply(frame);
    return *this;
}

ScaleSimulator &ScaleSimulator::answer(const QByteArray &request, const QByteArray &frame, int delayMs)
{
    // With an empty request there is nothing to wait for and the frame goes out unasked.
    if (!request.isEmpty())
        m_script.expect(request);
    if (delayMs > 0)
        m_script.delay(delayMs);
    m_script.reply(frame);
    return *this;
}

ScaleSimulator &ScaleSimulator::silence(const QByteArray &request)
{
    m_script.expect(request);
    return *this;
}

ScaleSimulator &ScaleSimulator::partial(const QByteArray &request, const QByteArray &frame, int bytes)
{
    return answer(request, frame.left(bytes));
}

ScaleSimulator &ScaleSimulator::garbage(const QByteArray &request, const QByteArray &junk)
{
    return answer(request, junk);
}

ScaleSimulator &ScaleSimulator::stream(const QList<QByteArray> &frames, int intervalMs, int repeat)
{
    for (int r = 0; r < repeat; ++r) {
        for (const QByteArray &f : frames) {
            m_script.reply(f);
            // The pause follows the last frame too: two frames, three rounds and 100 ms take 600
            // ms.
            m_script.delay(intervalMs);
        }
    }
    return *this;
}

ScaleSimulator &ScaleSimulator::delay(int ms)
{
    m_script.delay(ms);
    return *this;
}

void ScaleSimulator::start()
{
    m_pty.run(m_script);
    // Emptied so that steps added later form a new script and do not replay these.
    m_script = DeviceScript();
}
