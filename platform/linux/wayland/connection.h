// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_interface;
class QSocketNotifier;

namespace quorvel::wayland {

// A global the compositor announces: what the session offers.
struct Global
{
    uint32_t name = 0;
    QByteArray interface;
    uint32_t version = 0;
};

// A client connection of our own to the compositor, beside the one Qt may
// have: plain libwayland-client, so no private Qt API is needed. Once
// watch() has been called, the Qt event loop reads and dispatches its events.
class Connection : public QObject
{
    Q_OBJECT
public:
    // Connects to `socket` (a name in XDG_RUNTIME_DIR or a path), or to
    // WAYLAND_DISPLAY when empty, and reads the globals. Null when no
    // compositor answers.
    static std::unique_ptr<Connection> open(const QByteArray& socket = {});
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    wl_display* display() const { return m_display; }
    wl_registry* registry() const { return m_registry; }
    const QList<Global>& globals() const { return m_globals; }
    const Global* find(const char* interface) const;
    bool offers(const char* interface) const { return find(interface) != nullptr; }
    // Binds the global at the lower of its version and `maxVersion`.
    void* bind(const Global& global, const wl_interface* interface, uint32_t maxVersion);

    // Sends what is queued and handles the compositor's answers. False once
    // the connection has broken (a protocol error among others).
    bool roundtrip();
    void flush();
    // Reads and handles events for up to `timeoutMs`; false when broken.
    bool dispatchFor(int timeoutMs);
    bool broken() const;

    // From now on the event loop dispatches this connection's events.
    void watch();

signals:
    void globalAdded(const quorvel::wayland::Global& global);
    void globalRemoved(uint32_t name);
    // The compositor went away or ended the connection for an error.
    void lost();

private:
    explicit Connection(wl_display* display);
    void readable();
    void dispatchPending();
    static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version);
    static void OnGlobalRemove(void* data, wl_registry* registry, uint32_t name);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    QList<Global> m_globals;
    QSocketNotifier* m_notifier = nullptr;
    bool m_lostReported = false;
};

// What the session's compositor offers for a lock, read over a short
// connection of its own.
struct LockOffers
{
    bool connected = false;
    bool sessionLock = false;    // ext_session_lock_manager_v1
    bool layerShell = false;     // zwlr_layer_shell_v1
    bool inputInhibitor = false; // zwlr_input_inhibit_manager_v1
    bool idleInhibit = false;    // zwp_idle_inhibit_manager_v1

    // Whether the saver can lock the session itself.
    bool canLock() const { return sessionLock || (layerShell && inputInhibitor); }
};
LockOffers OffersFrom(const QList<Global>& globals);
LockOffers ProbeLockOffers();

} // namespace quorvel::wayland
