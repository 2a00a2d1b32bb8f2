// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/seams.h"
#include "platform/services.h"

#include <memory>

namespace quorvel::linux_platform {

// The desktop's lock screen over D-Bus: org.freedesktop.ScreenSaver and
// org.gnome.ScreenSaver on the session bus, logind's Session.Lock for this
// session on the system bus. GetActive of the two screen-saver services is
// the only proof of a lock.
class LinuxSessionLocker : public ISessionLocker
{
public:
    LinuxSessionLocker(std::unique_ptr<IDBus> session, std::unique_ptr<IDBus> system);
    bool requestLock(Locker locker) override;
    bool lockActive() override;

private:
    std::unique_ptr<IDBus> m_session;
    std::unique_ptr<IDBus> m_system;
};

} // namespace quorvel::linux_platform
