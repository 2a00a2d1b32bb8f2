// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/clock.h"
#include "platform/services.h"

#include <functional>
#include <memory>

namespace quorvel {

// A compositor's idle notification: it is armed with a timeout, says "idle"
// once the seat has had no input for that long, and "resumed" at the next
// input. Wayland compositors offer idle time only this way.
class IIdleNotifier
{
public:
    virtual ~IIdleNotifier() = default;
    // Replaces the armed notification by one for `timeoutMs`; the compositor
    // counts the timeout from this moment.
    virtual void arm(qint64 timeoutMs) = 0;
    // False once the compositor has gone: the notifications have ended.
    virtual bool alive() const = 0;

    std::function<void()> idled;
    std::function<void()> resumed;
};

// Idle time as the watcher asks for it, made from idle notifications: zero
// until the compositor says "idle", from then the timeout plus the time
// since, and zero again at "resumed". While no compositor answers (never
// armed or gone), the `fallback` source answers instead; it also tells
// whether the desktop's own saver is active.
class NotifiedIdleTime : public IIdleTime
{
public:
    NotifiedIdleTime(std::unique_ptr<IIdleNotifier> notifier, std::unique_ptr<IIdleTime> fallback,
                     const IClock& clock);
    ~NotifiedIdleTime() override;

    std::optional<qint64> idleMs() override;
    bool desktopSaverActive() override;
    // Arms again only for a timeout it is not armed with.
    void arm(qint64 timeoutMs) override;

private:
    std::unique_ptr<IIdleNotifier> m_notifier;
    std::unique_ptr<IIdleTime> m_fallback;
    const IClock& m_clock;
    qint64 m_timeoutMs = -1; // not armed
    bool m_idle = false;
    qint64 m_idleSinceMs = 0;
};

} // namespace quorvel
