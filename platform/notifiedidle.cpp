// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/notifiedidle.h"

namespace quorvel {

NotifiedIdleTime::NotifiedIdleTime(std::unique_ptr<IIdleNotifier> notifier,
                                   std::unique_ptr<IIdleTime> fallback, const IClock& clock)
    : m_notifier(std::move(notifier)), m_fallback(std::move(fallback)), m_clock(clock)
{
    if (!m_notifier)
        return;
    m_notifier->idled = [this] {
        // The seat has been idle for the timeout by now.
        m_idle = true;
        m_idleSinceMs = m_clock.monotonicMs();
    };
    m_notifier->resumed = [this] { m_idle = false; };
}

NotifiedIdleTime::~NotifiedIdleTime()
{
    if (m_notifier) {
        m_notifier->idled = nullptr;
        m_notifier->resumed = nullptr;
    }
}

std::optional<qint64> NotifiedIdleTime::idleMs()
{
    if (!m_notifier || !m_notifier->alive() || m_timeoutMs < 0)
        return m_fallback ? m_fallback->idleMs() : std::nullopt;
    if (!m_idle)
        return 0;
    // Grows with the clock for as long as the seat stays idle, so the
    // watcher sees one idle period.
    return m_timeoutMs + (m_clock.monotonicMs() - m_idleSinceMs);
}

bool NotifiedIdleTime::desktopSaverActive()
{
    return m_fallback && m_fallback->desktopSaverActive();
}

void NotifiedIdleTime::arm(qint64 timeoutMs)
{
    if (!m_notifier || !m_notifier->alive() || timeoutMs < 0 || timeoutMs == m_timeoutMs)
        return;
    // A new notification starts counting now: the old "idle" no longer holds.
    m_idle = false;
    m_timeoutMs = timeoutMs;
    m_notifier->arm(timeoutMs);
}

} // namespace quorvel
