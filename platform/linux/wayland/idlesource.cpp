// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/idlesource.h"

#include "platform/linux/wayland/connection.h"
#include "wayland/ext-idle-notify-v1-client-protocol.h"
#include "wayland/idle-client-protocol.h"

#include <wayland-client.h>

#include <limits>

namespace quorvel::wayland {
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
// Calling reset() on such a pointer runs the object's own release call at once, which arm uses to
// end a running notification.
template <typename T, void (*Release)(T*)> using Owned = std::unique_ptr<T, Releaser<T, Release>>;

// Version 1 of wl_seat has no release request; destroying the proxy is all.
void DestroySeat(wl_seat* seat)
{
    wl_seat_destroy(seat);
}

} // namespace

// Connect fills just one of the two factories, and arm creates the notification that belongs to
// it. The listeners get this struct's address as their data, so it must stay in place on the heap
// while a notification lives.
struct IdleSource::Objects
{
    // Released bottom-up: notifications before their factory, all before
    // the seat.
    Owned<wl_seat, DestroySeat> seat;
    Owned<ext_idle_notifier_v1, ext_idle_notifier_v1_destroy> extNotifier;
    Owned<org_kde_kwin_idle, org_kde_kwin_idle_destroy> kdeIdle;
    Owned<ext_idle_notification_v1, ext_idle_notification_v1_destroy> extNotification;
    Owned<org_kde_kwin_idle_timeout, org_kde_kwin_idle_timeout_release> kdeTimeout;
    // Not owned. Null until the IdleSource is constructed and again once its destructor starts, so
    // events in between reach nobody.
    IdleSource* owner = nullptr;

    void idled() const
    {
        if (owner && owner->idled)
            owner->idled();
    }
    void resumed() const
    {
        if (owner && owner->resumed)
            owner->resumed();
    }
};

namespace {

void OnExtIdled(void* data, ext_idle_notification_v1*)
{
    static_cast<IdleSource::Objects*>(data)->idled();
}
void OnExtResumed(void* data, ext_idle_notification_v1*)
{
    static_cast<IdleSource::Objects*>(data)->resumed();
}
// libwayland keeps this pointer, so the table must outlive each notification. The two protocols
// have separate tables because their callbacks take different object types.
const ext_idle_notification_v1_listener kExtListener = {OnExtIdled, OnExtResumed};

void OnKdeIdle(void* data, org_kde_kwin_idle_timeout*)
{
    static_cast<IdleSource::Objects*>(data)->idled();
}
void OnKdeResumed(void* data, org_kde_kwin_idle_timeout*)
{
    static_cast<IdleSource::Objects*>(data)->resumed();
}
const org_kde_kwin_idle_timeout_listener kKdeListener = {OnKdeIdle, OnKdeResumed};

} // namespace

// On each early return the objects are destroyed before the connection, as locals go in reverse
// order of declaration.
std::unique_ptr<IdleSource> IdleSource::Connect()
{
    std::unique_ptr<Connection> connection = Connection::open();
    if (!connection)
        return nullptr;
    // These pointers lead into the connection's list and stay good only until the roundtrip below,
    // which may change it.
    const Global* seat = connection->find(wl_seat_interface.name);
    const Global* ext = connection->find(ext_idle_notifier_v1_interface.name);
    const Global* kde = connection->find(org_kde_kwin_idle_interface.name);
    if (!seat || (!ext && !kde))
        return nullptr;
    auto objects = std::make_unique<Objects>();
    // Version 1 of each is all that is used; the first seat is the user's.
    objects->seat.reset(static_cast<wl_seat*>(connection->bind(*seat, &wl_seat_interface, 1)));
    // The newer protocol where both are offered.
    if (ext)
        objects->extNotifier.reset(static_cast<ext_idle_notifier_v1*>(
            connection->bind(*ext, &ext_idle_notifier_v1_interface, 1)));
    else
        objects->kdeIdle.reset(static_cast<org_kde_kwin_idle*>(
            connection->bind(*kde, &org_kde_kwin_idle_interface, 1)));
    // Binding only queues a request. The roundtrip makes the compositor process it, so a refusal
    // shows up here and not at the first arm.
    if (!objects->seat || (!objects->extNotifier && !objects->kdeIdle) || !connection->roundtrip())
        return nullptr;
    return std::unique_ptr<IdleSource>(new IdleSource(std::move(connection), std::move(objects)));
}

IdleSource::IdleSource(std::unique_ptr<Connection> connection, std::unique_ptr<Objects> objects)
    : m_connection(std::move(connection)), m_objects(std::move(objects))
{
    // The owner and the lost handler are in place before watch lets the event loop deliver
    // anything.
    m_objects->owner = this;
    connect(m_connection.get(), &Connection::lost, this, [this] { m_lost = true; });
    m_connection->watch();
}

IdleSource::~IdleSource()
{
    // Cleared first, so no callback can reach a source that is being destroyed.
    m_objects->owner = nullptr;
    // The objects go before the connection they live on.
    m_objects.reset();
    // Sends the release requests queued by the reset; a lost connection can no longer take them.
    if (!m_lost)
        m_connection->flush();
}

IdleSource::Protocol IdleSource::protocol() const
{
    // Relies on Connect, which gives no source without one of the two factories.
    return m_objects->extNotifier ? Protocol::ExtIdleNotify : Protocol::KdeIdle;
}

QString IdleSource::ProtocolName(Protocol protocol)
{
    return protocol == Protocol::ExtIdleNotify ? QStringLiteral("ext_idle_notifier_v1")
                                               : QStringLiteral("org_kde_kwin_idle");
}

bool IdleSource::alive() const
{
    // The flag follows the lost signal, while broken() also sees an error that has not been
    // signalled yet.
    return !m_lost && !m_connection->broken();
}

// Replaces the previous timeout, so at most one notification exists. On a dead connection it
// silently does nothing; callers learn of that through alive().
void IdleSource::arm(qint64 timeoutMs)
{
    if (!alive())
        return;
    Objects& o = *m_objects;
    // The protocols carry 32 unsigned bits: -5 becomes 0, and 5000000000 becomes 4294967295 where
    // a plain cast would wrap to a much shorter time.
    const auto timeout =
        static_cast<uint32_t>(qBound<qint64>(0, timeoutMs, std::numeric_limits<uint32_t>::max()));
    o.extNotification.reset();
    o.kdeTimeout.reset();
    if (o.extNotifier) {
        // The two requests take the seat and the timeout in opposite order.
        o.extNotification.reset(
            ext_idle_notifier_v1_get_idle_notification(o.extNotifier.get(), timeout, o.seat.get()));
        // No events are dispatched between creating the object and this call, so none can arrive
        // without a listener.
        if (o.extNotification)
            ext_idle_notification_v1_add_listener(o.extNotification.get(), &kExtListener, &o);
    } else if (o.kdeIdle) {
        o.kdeTimeout.reset(
            org_kde_kwin_idle_get_idle_timeout(o.kdeIdle.get(), o.seat.get(), timeout));
        if (o.kdeTimeout)
            org_kde_kwin_idle_timeout_add_listener(o.kdeTimeout.get(), &kKdeListener, &o);
    }
    // The compositor cannot start counting before it has the request, so it is sent now.
    m_connection->flush();
}

} // namespace quorvel::wayland
