// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/failclosed.h"

#include "common/clock.h"

namespace quorvel {

// Asks one locker after another to lock the session. After an accepted request it polls until a
// lock is active or the time for that request runs out, then turns to the next; a refused request
// costs no waiting.
FailClosedOutcome LockSessionFailClosed(ISessionLocker& locker, const IClock& clock,
                                        const std::function<void(qint64)>& sleepMs,
                                        const FailClosedOptions& options)
{
    using Locker = ISessionLocker::Locker;
    for (const Locker which :
         {Locker::FreedesktopScreenSaver, Locker::GnomeScreenSaver, Locker::Logind}) {
        if (!locker.requestLock(which))
            continue;
        const qint64 deadline = clock.monotonicMs() + options.confirmMs;
        for (;;) {
            if (locker.lockActive())
                return FailClosedOutcome::Locked;
            // Tested after lockActive, so even a confirmMs of 0 gets one look.
            if (clock.monotonicMs() >= deadline)
                break;
            sleepMs(options.pollMs);
        }
    }
    return FailClosedOutcome::NotLocked;
}

} // namespace quorvel
