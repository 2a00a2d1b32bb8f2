// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changer/changerbus.h"
#include "platform/linux/lock.h"

#include <memory>

// One changer per user session. The running changer owns the session-bus
// name; a second start finds it, asks it to show its window and ends. A lock
// file in the private runtime folder covers starts without a session bus.
namespace quorvel {

class SingleRun
{
public:
    // Publishes `service` on the session bus (when there is one) and takes
    // the lock. False when another changer runs: it has been asked to show
    // its window, and this one is to end.
    bool claim(TChangerBus& service);

private:
    std::unique_ptr<linux_platform::FlockLock> m_lock;
};

// The path of the changer's single-run lock; empty without a private folder.
QString ChangerLockPath();

} // namespace quorvel
