/*
 * Backs the clock interface with the operating system's time and zone, through one shared instance
 * created on first use.
 */
#include "dfe/DFeClock.h"

namespace {
class SystemDFeClock : public DFeClock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    int utcOffsetSeconds(const QDateTime &moment) const override
    {
        return moment.toLocalTime().offsetFromUtc();
    }
};
} // namespace

const DFeClock &systemDFeClock()
{
    static const SystemDFeClock clock;
    return clock;
}
