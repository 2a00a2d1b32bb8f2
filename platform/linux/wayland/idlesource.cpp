// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/idlesource.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

#include <QSocketNotifier>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace quorvel::linux_platform::wayland {
namespace {

// Each Wayland object is released by its own call.
template <typename T, void (*Release)(T*)> struct Releaser
{
    void operator()(T* object) const
    {
        if (object)
            Release(object);
    }
};
template <typename T, void (*Release)(T*)> using Owned = std::unique_ptr<T, Releaser<T, Release>>;

void DisconnectDisplay(wl_display* display)
{
    wl_display_disconnect(display);
}
// Version 1 of wl_seat has no release request; destroying the proxy is all.
void DestroySeat(wl_seat* seat)
{
    wl_seat_destroy(seat);
}

} // namespace

struct IdleSource::Connection
{
    // Declared first, released last: every proxy below lives on it.
    Owned<wl_display, DisconnectDisplay> display;
    Owned<wl_registry, wl_registry_destroy> registry;
    Owned<wl_seat, DestroySeat> seat;
    Owned<ext_idle_notifier_v1, ext_idle_notifier_v1_destroy> extNotifier;
    Owned<org_kde_kwin_idle, org_kde_kwin_idle_destroy> kdeIdle;
    Owned<ext_idle_notification_v1, ext_idle_notification_v1_destroy> extNotification;
    Owned<org_kde_kwin_idle_timeout, org_kde_kwin_idle_timeout_release> kdeTimeout;
    bool dead = false;
    IdleSource* owner = nullptr;

    ~Connection()
    {
        // Proxies before the display, notifications before their factory.
        extNotification.reset();
        kdeTimeout.reset();
        extNotifier.reset();
        kdeIdle.reset();
        seat.reset();
        registry.reset();
        if (display && !dead)
            wl_display_flush(display.get());
    }

    void idled()
    {
        if (owner && owner->idled)
            owner->idled();
    }
    void resumed()
    {
        if (owner && owner->resumed)
            owner->resumed();
    }
};

namespace {

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t /*version*/)
{
    auto* c = static_cast<IdleSource::Connection*>(data);
    // Version 1 of each is all that is used; the first seat is the user's.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !c->seat) {
        c->seat.reset(
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1)));
    } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 &&
               !c->extNotifier) {
        c->extNotifier.reset(static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1)));
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && !c->kdeIdle) {
        c->kdeIdle.reset(static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1)));
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t)
{
    // A seat that goes away ends its notifications; the compositor going
    // away is seen on the socket.
}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnExtIdled(void* data, ext_idle_notification_v1*)
{
    static_cast<IdleSource::Connection*>(data)->idled();
}
void OnExtResumed(void* data, ext_idle_notification_v1*)
{
    static_cast<IdleSource::Connection*>(data)->resumed();
}
const ext_idle_notification_v1_listener kExtListener = {OnExtIdled, OnExtResumed};

void OnKdeIdle(void* data, org_kde_kwin_idle_timeout*)
{
    static_cast<IdleSource::Connection*>(data)->idled();
}
void OnKdeResumed(void* data, org_kde_kwin_idle_timeout*)
{
    static_cast<IdleSource::Connection*>(data)->resumed();
}
const org_kde_kwin_idle_timeout_listener kKdeListener = {OnKdeIdle, OnKdeResumed};

} // namespace

std::unique_ptr<IdleSource> IdleSource::Connect()
{
    auto c = std::make_unique<Connection>();
    c->display.reset(wl_display_connect(nullptr));
    if (!c->display)
        return nullptr;
    c->registry.reset(wl_display_get_registry(c->display.get()));
    if (!c->registry)
        return nullptr;
    wl_registry_add_listener(c->registry.get(), &kRegistryListener, c.get());
    if (wl_display_roundtrip(c->display.get()) < 0)
        return nullptr;
    if (!c->seat || (!c->extNotifier && !c->kdeIdle))
        return nullptr;
    // The newer protocol where both are offered.
    if (c->extNotifier)
        c->kdeIdle.reset();
    return std::unique_ptr<IdleSource>(new IdleSource(std::move(c)));
}

IdleSource::IdleSource(std::unique_ptr<Connection> connection) : m_connection(std::move(connection))
{
    m_connection->owner = this;
    m_socket = new QSocketNotifier(wl_display_get_fd(m_connection->display.get()),
                                   QSocketNotifier::Read, this);
    connect(m_socket, &QSocketNotifier::activated, this, &IdleSource::readEvents);
}

IdleSource::~IdleSource()
{
    m_connection->owner = nullptr;
}

IdleSource::Protocol IdleSource::protocol() const
{
    return m_connection->extNotifier ? Protocol::ExtIdleNotify : Protocol::KdeIdle;
}

QString IdleSource::ProtocolName(Protocol protocol)
{
    return protocol == Protocol::ExtIdleNotify ? QStringLiteral("ext_idle_notifier_v1")
                                               : QStringLiteral("org_kde_kwin_idle");
}

bool IdleSource::alive() const
{
    return !m_connection->dead;
}

void IdleSource::arm(qint64 timeoutMs)
{
    Connection& c = *m_connection;
    if (c.dead)
        return;
    const auto timeout =
        static_cast<uint32_t>(qBound<qint64>(0, timeoutMs, std::numeric_limits<uint32_t>::max()));
    c.extNotification.reset();
    c.kdeTimeout.reset();
    if (c.extNotifier) {
        c.extNotification.reset(
            ext_idle_notifier_v1_get_idle_notification(c.extNotifier.get(), timeout, c.seat.get()));
        if (c.extNotification)
            ext_idle_notification_v1_add_listener(c.extNotification.get(), &kExtListener, &c);
    } else if (c.kdeIdle) {
        c.kdeTimeout.reset(
            org_kde_kwin_idle_get_idle_timeout(c.kdeIdle.get(), c.seat.get(), timeout));
        if (c.kdeTimeout)
            org_kde_kwin_idle_timeout_add_listener(c.kdeTimeout.get(), &kKdeListener, &c);
    }
    if (wl_display_flush(c.display.get()) < 0 && errno != EAGAIN)
        lost();
}

void IdleSource::readEvents()
{
    Connection& c = *m_connection;
    if (c.dead)
        return;
    // The socket is readable, so this does not block; it reads what came
    // and runs the listeners.
    if (wl_display_dispatch(c.display.get()) < 0)
        lost();
}

void IdleSource::lost()
{
    m_connection->dead = true;
    m_socket->setEnabled(false);
}

} // namespace quorvel::linux_platform::wayland
