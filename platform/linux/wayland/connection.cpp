// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/connection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace quorvel::wayland {

// Keeps a separate Wayland client connection and the list of globals announced on it. Opening
// waits for one roundtrip, so the list is filled before a caller searches it or binds from it.
// Events are then handled either by explicit calls or, after watch, by the Qt event loop. The
// paths that report a broken connection share one flag, so the loss is signalled once.
std::unique_ptr<Connection> Connection::open(const QByteArray& socket)
{
    wl_display* display = wl_display_connect(socket.isEmpty() ? nullptr : socket.constData());
    if (!display)
        return nullptr;
    std::unique_ptr<Connection> connection(new Connection(display));
    if (!connection->roundtrip())
        return nullptr;
    return connection;
}

Connection::Connection(wl_display* display) : m_display(display)
{
    // Static because libwayland keeps the pointer to the listener and does not copy it.
    static const wl_registry_listener listener = {&Connection::OnGlobal,
                                                  &Connection::OnGlobalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
}

Connection::~Connection()
{
    // The notifier goes before the disconnect closes the descriptor it watches, and the registry
    // while its display still exists.
    delete m_notifier;
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display) {
        wl_display_flush(m_display);
        wl_display_disconnect(m_display);
    }
}

void Connection::OnGlobal(void* data, wl_registry*, uint32_t name, const char* interface,
                          uint32_t version)
{
    auto* self = static_cast<Connection*>(data);
    Global global{name, QByteArray(interface), version};
    // An interface can be announced several times, for instance one wl_output per screen, so
    // entries are told apart by name, the number the compositor gives them.
    self->m_globals.append(global);
    emit self->globalAdded(global);
}

void Connection::OnGlobalRemove(void* data, wl_registry*, uint32_t name)
{
    auto* self = static_cast<Connection*>(data);
    self->m_globals.removeIf([name](const Global& g) { return g.name == name; });
    emit self->globalRemoved(name);
}

// Returns the first match in order of announcement. The pointer leads into m_globals, so it must
// not be kept across a call that dispatches events: a global added or removed there can move the
// entries.
const Global* Connection::find(const char* interface) const
{
    for (const Global& global : m_globals) {
        if (global.interface == interface)
            return &global;
    }
    return nullptr;
}

void* Connection::bind(const Global& global, const wl_interface* interface, uint32_t maxVersion)
{
    // Binding above the announced version is a protocol error, which ends the connection.
    // Announced 5 with maxVersion 1 binds 1. The caller owns the result and must release it before
    // this connection goes.
    return wl_registry_bind(m_registry, global.name, interface,
                            std::min(global.version, maxVersion));
}

bool Connection::broken() const
{
    return wl_display_get_error(m_display) != 0;
}

bool Connection::roundtrip()
{
    if (wl_display_roundtrip(m_display) < 0) {
        if (!m_lostReported) {
            m_lostReported = true;
            emit lost();
        }
        return false;
    }
    return true;
}

void Connection::flush()
{
    wl_display_flush(m_display);
}

// Does not emit lost itself; the caller has to act on false. True only means the connection holds,
// even if no event came.
bool Connection::dispatchFor(int timeoutMs)
{
    if (wl_display_dispatch_pending(m_display) < 0)
        return false;
    // libwayland refuses to prepare a read while events are queued, so the queue is emptied first.
    // Once prepared, the read must be either carried out or cancelled, as both branches below do.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return false;
    }
    wl_display_flush(m_display);
    pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
    // An interrupted poll returns a negative value and is handled like a timeout.
    const int ready = ::poll(&fd, 1, timeoutMs);
    if (ready > 0) {
        if (wl_display_read_events(m_display) < 0)
            return false;
    } else {
        wl_display_cancel_read(m_display);
    }
    return wl_display_dispatch_pending(m_display) >= 0;
}

void Connection::watch()
{
    if (m_notifier)
        return;
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &Connection::readable);
    // Requests made by the program between events go out before the loop
    // sleeps.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &Connection::dispatchPending);
}

void Connection::readable()
{
    // The notifier has already seen data, so no waiting is needed. On failure it is switched off,
    // because a dead socket stays readable and would fire without end.
    if (!dispatchFor(0)) {
        m_notifier->setEnabled(false);
        if (!m_lostReported) {
            m_lostReported = true;
            emit lost();
        }
        return;
    }
    wl_display_flush(m_display);
}

void Connection::dispatchPending()
{
    if (m_lostReported)
        return;
    // Events that another call has already read into the queue no longer make the socket readable,
    // so they are handled here before the loop sleeps.
    if (wl_display_dispatch_pending(m_display) < 0) {
        m_lostReported = true;
        if (m_notifier)
            m_notifier->setEnabled(false);
        emit lost();
        return;
    }
    wl_display_flush(m_display);
}

LockOffers OffersFrom(const QList<Global>& globals)
{
    LockOffers offers;
    offers.connected = true;
    for (const Global& global : globals) {
        if (global.interface == "ext_session_lock_manager_v1")
            offers.sessionLock = true;
        else if (global.interface == "zwlr_layer_shell_v1")
            offers.layerShell = true;
        else if (global.interface == "zwlr_input_inhibit_manager_v1")
            offers.inputInhibitor = true;
        else if (global.interface == "zwp_idle_inhibit_manager_v1")
            offers.idleInhibit = true;
    }
    return offers;
}

LockOffers ProbeLockOffers()
{
    // With the variable unset libwayland would try its default socket name, so the probe stops
    // here.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    const std::unique_ptr<Connection> connection = Connection::open();
    if (!connection)
        return {};
    return OffersFrom(connection->globals());
}

} // namespace quorvel::wayland
