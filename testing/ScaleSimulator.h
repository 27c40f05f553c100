#pragma once
#include "testing/PtyDevice.h"

#include <QByteArray>
#include <QList>

// A fake shop scale on a pseudo-terminal, built from DeviceScript steps. The code under test
// opens slavePath() as its serial port (map a COM name to it with PortNames::setMapping).
// Request/answer scales wait for their request bytes and answer a frame; streaming scales write
// frames at an interval whether asked or not. Steps run in the order they were added, once
// start() is called (call it after the code under test opened the line: opening empties it).
class ScaleSimulator
{
public:
    const QString &slavePath() const { return m_pty.slavePath(); }
    PtyDevice &pty() { return m_pty; }

    // A frame left over from before, waiting in the line before anything is asked.
    ScaleSimulator &stale(const QByteArray &frame);
    // Waits for the request, then (after delayMs) answers the frame.
    ScaleSimulator &answer(const QByteArray &request, const QByteArray &frame, int delayMs = 0);
    // Waits for the request and answers nothing.
    ScaleSimulator &silence(const QByteArray &request);
    // Waits for the request and answers only the first `bytes` bytes of the frame.
    ScaleSimulator &partial(const QByteArray &request, const QByteArray &frame, int bytes);
    // Waits for the request and answers bytes that are no frame at all.
    ScaleSimulator &garbage(const QByteArray &request, const QByteArray &junk = QByteArray("\xff\x13#@!", 5));
    // Writes the frames in turn, `repeat` rounds, with intervalMs after each one, unasked.
    ScaleSimulator &stream(const QList<QByteArray> &frames, int intervalMs, int repeat = 1);
    ScaleSimulator &delay(int ms);

    void start();
    bool waitDone(int ms = 5000) { return m_pty.waitDone(ms); }
    void stop() { m_pty.stop(); }
    // Everything the scale received (the requests), and the script's mismatches.
    QByteArray received() const { return m_pty.received(); }
    QStringList errors() const { return m_pty.errors(); }

private:
    PtyDevice m_pty;
    DeviceScript m_script;
};
