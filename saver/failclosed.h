// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/services.h"

#include <QtGlobal>
#include <functional>

namespace quorvel {

class IClock;

// Where a protected saver cannot hold the screen itself, a slideshow left
// other than by the access key or the password must not leave the session
// open: the desktop's own lock screen is asked to take over.
enum class FailClosedOutcome
{
    Locked,    // a lock screen confirmed: it guards the session from now on
    NotLocked, // nobody confirmed: the saver must cover the screen again
};

struct FailClosedOptions
{
    // How long a lock screen has to report itself active after a request.
    qint64 confirmMs = 2000;
    qint64 pollMs = 100;
};

// Asks the lockers in order (freedesktop, GNOME, logind) and counts the
// session as locked only when GetActive turns true within the confirmation
// time of a request: a request that "succeeds" is not enough, since logind
// accepts one even where no lock screen listens. `sleepMs` pauses between
// polls (the program keeps its event loop running there).
FailClosedOutcome LockSessionFailClosed(ISessionLocker& locker, const IClock& clock,
                                        const std::function<void(qint64)>& sleepMs,
                                        const FailClosedOptions& options = {});

} // namespace quorvel
