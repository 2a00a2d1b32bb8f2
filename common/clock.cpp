// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/clock.h"

#include <QElapsedTimer>

namespace quorvel {
namespace {
// Reads wall time from the system and elapsed milliseconds from a timer started at construction;
// one shared instance serves all callers.
class RealClock : public IClock
{
public:
    RealClock() { m_timer.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};
} // namespace

IClock& SystemClock()
{
    // Built on the first call, where monotonicMs() starts counting.
    static RealClock clock;
    return clock;
}
} // namespace quorvel
