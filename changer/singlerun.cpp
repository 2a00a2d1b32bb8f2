// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/singlerun.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdio>

namespace quorvel {

// Gives an empty string when there is no runtime folder, which claim() takes as leave to start
// without the lock.
QString ChangerLockPath()
{
    const QString folder = linux_platform::RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/QuorvelChanger.lock");
}

// Asks twice, first for the bus name and then for the lock file, so two changers in one runtime
// folder still meet when one of them has no session bus. False means this process must not go on
// as the changer.
bool SingleRun::claim(TChangerBus& service)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The object first, so whoever sees the name can call it.
        if (!bus.registerObject(QLatin1String(kBusPath), &service,
                                QDBusConnection::ExportScriptableContents))
            std::fputs("quorvel: cannot publish the control object on the session bus\n", stderr);
        if (!bus.registerService(QLatin1String(kBusService))) {
            QDBusMessage show = QDBusMessage::createMethodCall(
                QLatin1String(kBusService), QLatin1String(kBusPath), QLatin1String(kBusInterface),
                QStringLiteral("Show"));
            // Keeps the bus from launching a changer just to answer Show if the name's owner has
            // quit meanwhile.
            show.setAutoStartService(false);
            // Waits up to 5000 ms; the reply is not read, so the result is false even when Show
            // fails.
            bus.call(show, QDBus::Block, 5000);
            return false;
        }
        service.AnnounceOn(bus);
    }

    const QString path = ChangerLockPath();
    if (path.isEmpty()) {
        std::fputs("quorvel: warning: no private runtime folder (XDG_RUNTIME_DIR or "
                   "XDG_CACHE_HOME/quorvel/run-<host name>); starting without the check for a "
                   "changer already "
                   "running\n",
                   stderr);
        return true;
    }
    // A member, so the lock object outlives this call.
    m_lock = std::make_unique<linux_platform::FlockLock>(path);
    if (!m_lock->tryAcquire()) {
        std::fputs("quorvel: already running in this session\n", stderr);
        return false;
    }
    // tryAcquire() can succeed without holding the lock; that case only warns and still starts.
    if (!m_lock->isHeld())
        std::fprintf(stderr,
                     "quorvel: warning: %s; starting without the check for a changer "
                     "already running\n",
                     qPrintable(m_lock->problem()));
    return true;
}

} // namespace quorvel
