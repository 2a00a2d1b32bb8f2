// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/sessionlocker.h"

namespace quorvel::linux_platform {

namespace {

// Asks the desktop to lock its screen and tells whether a lock is active, by trying fixed D-Bus
// addresses in order. requestLock() picks one table of addresses, or logind on the system bus, and
// its true means only that the call was answered. Whether the screen is really locked has to be
// asked afterwards through lockActive(). A null bus gives false in both.
struct ScreenSaverService
{
    const char* service;
    const char* path;
    const char* interface;
};

// KDE answers the freedesktop interface on /ScreenSaver as well as on the
// path the other desktops use.
constexpr ScreenSaverService kFreedesktop[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver"},
};
constexpr ScreenSaverService kGnome[] = {
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

// Stops at the first address that answers, whatever the answer says; a nullopt moves on to the
// next. The reply is left untouched when none answers.
template <size_t N>
bool CallAny(IDBus& bus, const ScreenSaverService (&services)[N], const char* method,
             QVariantList* reply = nullptr)
{
    for (const ScreenSaverService& s : services) {
        const auto answer = bus.call(QLatin1String(s.service), QLatin1String(s.path),
                                     QLatin1String(s.interface), QLatin1String(method), {});
        if (answer) {
            if (reply)
                *reply = *answer;
            return true;
        }
    }
    return false;
}

template <size_t N> bool Active(IDBus& bus, const ScreenSaverService (&services)[N])
{
    QVariantList reply;
    // No answer, an empty reply or a value that is not a bool all count as not active.
    return CallAny(bus, services, "GetActive", &reply) && !reply.isEmpty() &&
           reply.front().typeId() == QMetaType::Bool && reply.front().toBool();
}

} // namespace

LinuxSessionLocker::LinuxSessionLocker(std::unique_ptr<IDBus> session,
                                       std::unique_ptr<IDBus> system)
    : m_session(std::move(session)), m_system(std::move(system))
{
}

bool LinuxSessionLocker::requestLock(Locker locker)
{
    switch (locker) {
    case Locker::FreedesktopScreenSaver:
        return m_session && CallAny(*m_session, kFreedesktop, "Lock");
    case Locker::GnomeScreenSaver:
        return m_session && CallAny(*m_session, kGnome, "Lock");
    case Locker::Logind:
        // "auto" is the session of the calling process.
        return m_system && m_system
                               ->call(QStringLiteral("org.freedesktop.login1"),
                                      QStringLiteral("/org/freedesktop/login1/session/auto"),
                                      QStringLiteral("org.freedesktop.login1.Session"),
                                      QStringLiteral("Lock"), {})
                               .has_value();
    }
    return false;
}

bool LinuxSessionLocker::lockActive()
{
    // GNOME's service is asked too when the freedesktop one says no or is silent.
    return m_session && (Active(*m_session, kFreedesktop) || Active(*m_session, kGnome));
}

} // namespace quorvel::linux_platform
