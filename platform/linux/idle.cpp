// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/idle.h"

#include <QDBusObjectPath>
#include <QVariantMap>

namespace quorvel::linux_platform {
namespace {

// Measures how long the user has been idle, and holds off the desktop's own screen saver. Both
// classes own a bus and an optional X11 session, and either may be null. Each bus service is
// checked for an owner before it is called, and a missing reply counts as no answer. LinuxIdleTime
// remembers the source that last worked, while LinuxInhibitor remembers what it was granted so
// that release() can give exactly that back.
const QString kMutter = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kMutterPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kGnomeScreenSaver = QStringLiteral("org.gnome.ScreenSaver");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
// Kept as uint so that it travels as D-Bus type u, which the portal's flags argument has.
constexpr uint kInhibitIdle = 8;
const QString kReason = QStringLiteral("Quorvel Screen Saver is running");

} // namespace

LinuxIdleTime::LinuxIdleTime(std::unique_ptr<IDBus> bus, std::unique_ptr<x11::Session> x11)
    : m_bus(std::move(bus)), m_x11(std::move(x11))
{
}

// Asks one source and leaves m_source alone; choosing is up to idleMs().
std::optional<qint64> LinuxIdleTime::query(Source source)
{
    switch (source) {
    case Source::X11:
        return m_x11 ? m_x11->idleMs() : std::nullopt;
    case Source::Mutter: {
        if (!m_bus || !m_bus->hasOwner(kMutter))
            return std::nullopt;
        const auto reply =
            m_bus->call(kMutter, kMutterPath, kMutter, QStringLiteral("GetIdletime"), {});
        // Tells a real idle time of 0 ms from a missing or non-numeric reply: ok stays false
        // unless a number was read.
        bool ok = false;
        const qint64 ms = reply && !reply->isEmpty() ? reply->first().toLongLong(&ok) : 0;
        return ok ? std::optional<qint64>(ms) : std::nullopt;
    }
    case Source::FreedesktopScreenSaver: {
        if (!m_bus || !m_bus->hasOwner(kScreenSaver))
            return std::nullopt;
        // Plasma answers in milliseconds; GNOME's copy of the interface
        // answers an error, which leaves this source out.
        const auto reply = m_bus->call(kScreenSaver, kScreenSaverPath, kScreenSaver,
                                       QStringLiteral("GetSessionIdleTime"), {});
        bool ok = false;
        const qint64 ms = reply && !reply->isEmpty() ? reply->first().toLongLong(&ok) : 0;
        return ok ? std::optional<qint64>(ms) : std::nullopt;
    }
    case Source::Unknown:
    case Source::None:
        break;
    }
    return std::nullopt;
}

std::optional<qint64> LinuxIdleTime::idleMs()
{
    // The remembered source is asked first, which spares the calls to the others on each poll.
    if (m_source != Source::Unknown && m_source != Source::None) {
        if (const auto idle = query(m_source))
            return idle;
        // The source went away (a restarted shell): look again.
    }
    for (const Source source : {Source::X11, Source::Mutter, Source::FreedesktopScreenSaver}) {
        if (const auto idle = query(source)) {
            m_source = source;
            return idle;
        }
    }
    // None doesn't end the search for good: the test above skips it, so the next call tries all
    // sources again.
    m_source = Source::None;
    return std::nullopt;
}

bool LinuxIdleTime::desktopSaverActive()
{
    if (!m_bus || !m_bus->connected())
        return false;
    const std::pair<QString, QString> services[] = {
        {kScreenSaver, kScreenSaverPath},
        {kGnomeScreenSaver, QStringLiteral("/org/gnome/ScreenSaver")},
    };
    // The service name doubles as the interface name. A service that answers false or fails
    // doesn't end the loop, since the other one may be active.
    for (const auto& [service, path] : services) {
        // Asked only of a running service: a call could start an
        // activatable one.
        if (!m_bus->hasOwner(service))
            continue;
        const auto reply = m_bus->call(service, path, service, QStringLiteral("GetActive"), {});
        if (reply && !reply->isEmpty() && reply->first().toBool())
            return true;
    }
    return false;
}

LinuxInhibitor::LinuxInhibitor(std::unique_ptr<IDBus> bus, std::unique_ptr<x11::Session> x11)
    : m_bus(std::move(bus)), m_x11(std::move(x11))
{
}

LinuxInhibitor::~LinuxInhibitor()
{
    // An inhibitor destroyed while active still gives the saver back.
    release();
}

void LinuxInhibitor::inhibit()
{
    if (m_inhibited)
        return;
    // Set before anything is asked, so release() undoes the X11 part even when no bus service
    // grants a request. It also means that a refused request is tried again only after a
    // release().
    m_inhibited = true;
    if (m_x11)
        m_x11->suspendSaver(true);
    if (!m_bus || !m_bus->connected())
        return;
    if (m_bus->hasOwner(kPortal)) {
        const auto reply =
            m_bus->call(kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.Inhibit"),
                        QStringLiteral("Inhibit"),
                        {QString(), QVariant::fromValue(kInhibitIdle),
                         QVariantMap{{QStringLiteral("reason"), kReason}}});
        if (reply && !reply->isEmpty()) {
            // The portal answers with the path of a request object, which is kept because closing
            // that object ends the inhibition. An empty path counts as a refusal and falls through
            // to the next service.
            m_portalRequest = reply->first().value<QDBusObjectPath>().path();
            if (!m_portalRequest.isEmpty())
                return;
        }
    }
    if (m_bus->hasOwner(kScreenSaver)) {
        const auto reply =
            m_bus->call(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("Inhibit"),
                        {QStringLiteral("Quorvel"), kReason});
        bool ok = false;
        const uint cookie = reply && !reply->isEmpty() ? reply->first().toUInt(&ok) : 0;
        // Stored only if a number came back; the optional keeps a cookie of 0 apart from having
        // none.
        if (ok)
            m_cookie = cookie;
    }
}

void LinuxInhibitor::release()
{
    if (!m_inhibited)
        return;
    m_inhibited = false;
    if (m_x11)
        m_x11->suspendSaver(false);
    // At most one of the two grants is held, because inhibit() returns as soon as the portal gives
    // a path. Each is cleared once undone, so a later cycle can't send an old one.
    if (!m_portalRequest.isEmpty() && m_bus) {
        m_bus->call(kPortal, m_portalRequest, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Close"), {});
        m_portalRequest.clear();
    }
    if (m_cookie && m_bus) {
        m_bus->call(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("UnInhibit"),
                    {QVariant::fromValue(*m_cookie)});
        m_cookie.reset();
    }
}

} // namespace quorvel::linux_platform
