// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/activitywatch.h"

#include "platform/services.h"

namespace quorvel {

TActivityWatch::TActivityWatch(IIdleTime& idle) : m_idle(idle) {}

void TActivityWatch::Start()
{
    m_idle.arm(kIdleMs);
    m_last = m_idle.idleMs();
}

bool TActivityWatch::InputSeen()
{
    const std::optional<qint64> idleMs = m_idle.idleMs();
    // No answer (no compositor, no session service): nothing is known.
    if (!idleMs)
        return false;
    const bool dropped = m_last && *idleMs < *m_last;
    m_last = idleMs;
    return dropped;
}

} // namespace quorvel
