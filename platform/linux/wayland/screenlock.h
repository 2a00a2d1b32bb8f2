// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/linux/wayland/connection.h"
#include "platform/linux/wayland/keyboard.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_keyboard;
struct wl_pointer;
struct wl_surface;
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct zwlr_layer_shell_v1;
struct zwlr_input_inhibit_manager_v1;
struct zwlr_input_inhibitor_v1;
struct zwp_idle_inhibit_manager_v1;

namespace quorvel::wayland {

// How the session is held.
enum class LockPath
{
    None,        // the compositor offers no lock (or refused it)
    SessionLock, // ext-session-lock-v1: stays locked should this program die
    LayerShell,  // wlr layer shell + input inhibitor: ends with this program
};

// The session lock the protected saver holds on a Wayland compositor: one
// full-output surface per output (outputs added later included), all input
// to this program, idle inhibited while it holds. The pictures come from the
// frame source, drawn into wl_shm buffers of exactly the configured size.
class ScreenLock : public QObject
{
    Q_OBJECT
public:
    // The picture for output `index` (0 is the first the compositor
    // announced) at `size`.
    using FrameSource = std::function<QImage(int index, QSize size)>;

    ScreenLock(std::unique_ptr<Connection> connection, FrameSource source);
    // Without unlock() an ext-session-lock stays locked: only the right key
    // or password unlocks.
    ~ScreenLock() override;
    ScreenLock(const ScreenLock&) = delete;
    ScreenLock& operator=(const ScreenLock&) = delete;

    // Prefers ext-session-lock-v1, then layer shell with the input
    // inhibitor; waits up to `timeoutMs` for the compositor's answer.
    LockPath start(int timeoutMs = 5000);
    LockPath path() const { return m_path; }
    // Why start() found no path.
    QString problem() const { return m_problem; }
    int outputCount() const { return int(m_outputs.size()); }
    // The configured size of output `index`; empty before its configure.
    QSize outputSize(int index) const;

    // Draws every configured output again; unchanged pictures are not sent.
    void repaint();
    // Ends the lock: unlock_and_destroy, or the layer surfaces and the
    // inhibitor destroyed. Waits until the compositor has taken it.
    void unlock();

signals:
    void keyInput(const quorvel::wayland::KeyInput& key);
    void pointerMoved(int index, QPointF position);
    // The compositor ended the lock on its own, or the connection broke.
    void lockLost();

private:
    struct Output;

    void bindGlobals();
    void addOutput(const Global& global);
    void removeOutput(uint32_t name);
    bool trySessionLock(int timeoutMs);
    bool tryLayerShell();
    void giveRole(Output& output);
    void dropRole(Output& output);
    void paint(Output& output, bool force);
    void focusOutput(Output* output);
    int indexOf(const Output* output) const;
    Output* outputForSurface(wl_surface* surface) const;
    void setupSeat();
    void connectionLost();

    static void OnSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
    static void OnLocked(void* data, ext_session_lock_v1* lock);
    static void OnFinished(void* data, ext_session_lock_v1* lock);

    std::unique_ptr<Connection> m_connection;
    FrameSource m_source;
    LockPath m_path = LockPath::None;
    QString m_problem;
    Keyboard m_keyboard;

    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    wl_seat* m_seat = nullptr;
    wl_keyboard* m_wlKeyboard = nullptr;
    wl_pointer* m_pointer = nullptr;
    ext_session_lock_manager_v1* m_lockManager = nullptr;
    ext_session_lock_v1* m_lock = nullptr;
    zwlr_layer_shell_v1* m_layerShell = nullptr;
    zwlr_input_inhibit_manager_v1* m_inhibitManager = nullptr;
    zwlr_input_inhibitor_v1* m_inhibitor = nullptr;
    zwp_idle_inhibit_manager_v1* m_idleManager = nullptr;

    std::vector<std::unique_ptr<Output>> m_outputs;
    Output* m_focused = nullptr;
    Output* m_pointerOutput = nullptr;
    bool m_locked = false;
    bool m_finished = false;
    bool m_unlocked = false;
};

} // namespace quorvel::wayland

Q_DECLARE_METATYPE(quorvel::wayland::KeyInput)
