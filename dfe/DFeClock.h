#pragma once
// Source of the current moment and of the local UTC offset for the fiscal routines, so that
// tests fix both and no routine depends on the process's time-zone state.
#include <QDateTime>

class DFeClock
{
public:
    virtual ~DFeClock() = default;
    virtual QDateTime now() const = 0;
    // Seconds east of UTC in force at the given moment.
    virtual int utcOffsetSeconds(const QDateTime &moment) const = 0;
};

// The operating system's clock and zone.
const DFeClock &systemDFeClock();

// A fixed moment and offset.
class FixedDFeClock : public DFeClock
{
public:
    FixedDFeClock(QDateTime now, int utcOffsetSeconds) : m_now(std::move(now)), m_offset(utcOffsetSeconds) {}
    QDateTime now() const override { return m_now; }
    int utcOffsetSeconds(const QDateTime &) const override { return m_offset; }

private:
    QDateTime m_now;
    int m_offset;
};
