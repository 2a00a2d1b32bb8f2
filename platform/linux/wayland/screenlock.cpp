// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/screenlock.h"

#include "platform/linux/wayland/shmbuffer.h"

#include "wayland/ext-session-lock-v1-client-protocol.h"
#include "wayland/idle-inhibit-unstable-v1-client-protocol.h"
#include "wayland/wlr-input-inhibitor-unstable-v1-client-protocol.h"
#include "wayland/wlr-layer-shell-unstable-v1-client-protocol.h"

#include <QDeadlineTimer>
#include <QPainter>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace quorvel::wayland {

// Holds a Wayland session under full-output surfaces, through ext-session-lock where possible and
// otherwise through layer surfaces plus an input inhibitor. start() binds the globals, attaches
// the seat listener, then tries the two paths in that order; giveRole() makes an output's surface,
// and the compositor's configure event sets its size and triggers the first paint(). Later
// pictures come through repaint(), while seat events leave as keyInput and pointerMoved signals.
// m_path decides which role a surface gets, so it is set before giveRole() runs, and m_unlocked
// marks the end of the hold for good.
struct ScreenLock::Output
{
    // Listener callbacks receive only the Output as their data pointer and reach the lock through
    // this.
    ScreenLock* lock = nullptr;
    // The registry's number for the output. A removal event carries only this number, and
    // addOutput() uses it to recognise an output it already has.
    uint32_t globalName = 0;
    wl_output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    ext_session_lock_surface_v1* lockSurface = nullptr;
    zwp_idle_inhibitor_v1* idle = nullptr;
    QSize size;
    // False until the first configure is acknowledged; paint() attaches nothing before that,
    // because the size is not known yet.
    bool configured = false;
    std::vector<std::unique_ptr<ShmBuffer>> buffers;
    // The last picture sent, which paint() compares with the next one to skip an unchanged frame.
    QImage shown;
};

namespace {

constexpr uint32_t kAllEdges =
    ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

} // namespace

ScreenLock::ScreenLock(std::unique_ptr<Connection> connection, FrameSource source)
    : m_connection(std::move(connection)), m_source(std::move(source))
{
    // Qt needs the type registered to carry a KeyInput through a queued signal connection.
    qRegisterMetaType<KeyInput>();
    // Outputs announced before a path is chosen are only recorded; trySessionLock() or
    // tryLayerShell() gives them their surfaces later.
    connect(m_connection.get(), &Connection::globalAdded, this, [this](const Global& global) {
        if (global.interface == "wl_output")
            addOutput(global);
    });
    connect(m_connection.get(), &Connection::globalRemoved, this,
            [this](uint32_t name) { removeOutput(name); });
    connect(m_connection.get(), &Connection::lost, this, [this] { connectionLost(); });
}

ScreenLock::~ScreenLock()
{
    // The memory goes; the lock itself stays unless unlock() ran: the
    // compositor keeps an ext-session-lock locked when its client is gone.
    for (auto& output : m_outputs)
        output->buffers.clear();
}

QSize ScreenLock::outputSize(int index) const
{
    // The range test must come first, since it guards the element access. An index of -1 from
    // indexOf() also ends here, with an empty size.
    if (index < 0 || index >= outputCount() || !m_outputs[size_t(index)]->configured)
        return {};
    return m_outputs[size_t(index)]->size;
}

// The index is the position in m_outputs, so it is not a lasting name: when output 0 of three is
// removed, the former 1 and 2 become 0 and 1. Callers look it up afresh for each frame or pointer
// event.
int ScreenLock::indexOf(const Output* output) const
{
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        if (m_outputs[i].get() == output)
            return int(i);
    }
    return -1;
}

ScreenLock::Output* ScreenLock::outputForSurface(wl_surface* surface) const
{
    for (const auto& output : m_outputs) {
        // An event can carry a null surface when the surface was destroyed on this side already.
        // Without the null test it would match an output that has no surface at the moment.
        if (surface && output->surface == surface)
            return output.get();
    }
    return nullptr;
}

// Interfaces the compositor does not offer leave their pointers null, and start() picks the lock
// path from which pointers are set. Only the first seat is used. Outputs already recorded from
// globalAdded are skipped inside addOutput().
void ScreenLock::bindGlobals()
{
    Connection& c = *m_connection;
    for (const Global& global : c.globals()) {
        if (global.interface == "wl_compositor")
            m_compositor = static_cast<wl_compositor*>(c.bind(global, &wl_compositor_interface, 4));
        else if (global.interface == "wl_shm")
            m_shm = static_cast<wl_shm*>(c.bind(global, &wl_shm_interface, 1));
        else if (global.interface == "wl_seat" && !m_seat)
            m_seat = static_cast<wl_seat*>(c.bind(global, &wl_seat_interface, 5));
        else if (global.interface == "ext_session_lock_manager_v1")
            m_lockManager = static_cast<ext_session_lock_manager_v1*>(
                c.bind(global, &ext_session_lock_manager_v1_interface, 1));
        else if (global.interface == "zwlr_layer_shell_v1")
            m_layerShell = static_cast<zwlr_layer_shell_v1*>(
                c.bind(global, &zwlr_layer_shell_v1_interface, 4));
        else if (global.interface == "zwlr_input_inhibit_manager_v1")
            m_inhibitManager = static_cast<zwlr_input_inhibit_manager_v1*>(
                c.bind(global, &zwlr_input_inhibit_manager_v1_interface, 1));
        else if (global.interface == "zwp_idle_inhibit_manager_v1")
            m_idleManager = static_cast<zwp_idle_inhibit_manager_v1*>(
                c.bind(global, &zwp_idle_inhibit_manager_v1_interface, 1));
        else if (global.interface == "wl_output")
            addOutput(global);
    }
}

// A second call returns the path already held. unlock() leaves m_path as it is, so a call after it
// takes no new lock either. m_problem can be left over from a failed session lock even though the
// layer shell then succeeded, so it is meaningful only when None is returned.
LockPath ScreenLock::start(int timeoutMs)
{
    if (m_path != LockPath::None)
        return m_path;
    bindGlobals();
    if (!m_compositor || !m_shm) {
        m_problem = QStringLiteral("the compositor offers no wl_compositor or wl_shm");
        return LockPath::None;
    }
    // The seat listener goes in before either path dispatches events, so that the keyboard and
    // pointer are picked up while the lock is being taken.
    setupSeat();
    if (m_lockManager && trySessionLock(timeoutMs)) {
        m_path = LockPath::SessionLock;
    } else if (m_layerShell && m_inhibitManager && tryLayerShell()) {
        // Reached when the session lock is not offered, and also when it was refused or timed out.
        // Both layer shell and inhibitor are required: surfaces alone would cover the screen
        // without holding the input.
        m_path = LockPath::LayerShell;
    } else if (m_problem.isEmpty()) {
        // An empty m_problem means that neither path was tried; otherwise the more exact reason
        // set by the failed attempt is kept.
        m_problem = QStringLiteral("the compositor offers neither ext-session-lock-v1 nor the "
                                   "layer shell with the input inhibitor");
    }
    if (m_path != LockPath::None)
        m_connection->watch();
    return m_path;
}

// Asks for the lock and dispatches events until OnLocked() or OnFinished() sets its flag, the time
// runs out or the connection fails. The surfaces are requested before the wait, because a
// compositor may hold back its locked event until they are shown.
bool ScreenLock::trySessionLock(int timeoutMs)
{
    static const ext_session_lock_v1_listener listener = {&ScreenLock::OnLocked,
                                                          &ScreenLock::OnFinished};
    m_lock = ext_session_lock_manager_v1_lock(m_lockManager);
    ext_session_lock_v1_add_listener(m_lock, &listener, this);
    m_path = LockPath::SessionLock; // so that each output gets its lock surface
    for (auto& output : m_outputs)
        giveRole(*output);
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_locked && !m_finished && !deadline.hasExpired()) {
        // Each wait is the smaller of the time left and 100 ms: with 5000 ms left it waits up to
        // 100, with 30 ms left up to 30. The flags and the deadline are checked again after each
        // slice.
        if (!m_connection->dispatchFor(int(std::min<qint64>(deadline.remainingTime(), 100))))
            break;
    }
    if (m_locked && !m_connection->broken())
        return true;
    // Another locker holds the session, or no answer came: nothing was
    // locked, so the lock object may go with a plain destroy.
    m_path = LockPath::None;
    // A wl_surface cannot change from one kind of role to another. Dropping the surfaces here
    // leaves output.surface null, so giveRole() can create new ones if the layer shell is tried
    // next.
    for (auto& output : m_outputs)
        dropRole(*output);
    // On a broken connection no more requests are sent; the pointer is just cleared.
    if (!m_connection->broken()) {
        ext_session_lock_v1_destroy(m_lock);
        m_connection->roundtrip();
    }
    m_lock = nullptr;
    m_problem = m_finished ? QStringLiteral("the compositor refused the session lock (another "
                                            "locker holds it)")
                           : QStringLiteral("the compositor did not answer the session lock");
    return false;
}

bool ScreenLock::tryLayerShell()
{
    // Input first: nothing is mapped before every key is ours.
    m_inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(m_inhibitManager);
    // A refusal arrives as a protocol error, which ends the connection, and not as an event. The
    // round trip makes sure the compositor has handled the request before any surface is created.
    if (!m_connection->roundtrip() || m_connection->broken()) {
        m_inhibitor = nullptr;
        m_problem = QStringLiteral("the compositor refused the input inhibitor (another "
                                   "program holds it)");
        return false;
    }
    m_path = LockPath::LayerShell;
    for (auto& output : m_outputs)
        giveRole(*output);
    // Waits until the compositor has processed the new surfaces, so that an error they raise makes
    // this attempt fail before start() reports a held path.
    if (!m_connection->roundtrip()) {
        m_path = LockPath::None;
        m_problem = QStringLiteral("the connection to the compositor broke");
        return false;
    }
    return true;
}

// Called from bindGlobals() and from the globalAdded signal, so the same output can come twice;
// the global's name filters out the second.
void ScreenLock::addOutput(const Global& global)
{
    for (const auto& output : m_outputs) {
        if (output->globalName == global.name)
            return;
    }
    auto output = std::make_unique<Output>();
    output->lock = this;
    output->globalName = global.name;
    // No listener is attached to the wl_output: it only tells the compositor where a surface
    // belongs, and the size comes from that surface's configure event.
    output->output = static_cast<wl_output*>(m_connection->bind(global, &wl_output_interface, 2));
    // The reference stays valid after the move and when the vector grows, since the Output lives
    // on the heap and only its unique_ptr moves. The listeners rely on the same fixed address.
    Output& added = *output;
    m_outputs.push_back(std::move(output));
    // An output plugged in while the lock holds, or while trySessionLock() is still waiting, must
    // be covered at once. The flush sends the requests without waiting for the next dispatch.
    if (m_path != LockPath::None && !m_unlocked) {
        giveRole(added);
        m_connection->flush();
    }
}

void ScreenLock::removeOutput(uint32_t name)
{
    for (auto it = m_outputs.begin(); it != m_outputs.end(); ++it) {
        if ((*it)->globalName != name)
            continue;
        Output* gone = it->get();
        // The surfaces go before the wl_output they were made for, and before the erase frees the
        // Output that their listeners point to.
        dropRole(*gone);
        wl_output_destroy(gone->output);
        // Cleared before the erase, or the next motion event would use a freed Output.
        if (m_pointerOutput == gone)
            m_pointerOutput = nullptr;
        const bool hadFocus = m_focused == gone;
        m_outputs.erase(it);
        if (hadFocus) {
            m_focused = nullptr;
            focusOutput(m_outputs.empty() ? nullptr : m_outputs.front().get());
        }
        return;
    }
}

// Creates the surface and role for one output according to m_path, which must already be
// SessionLock or LayerShell. An output that has a surface is left alone, so a repeated call does
// no harm. dropRole() undoes it.
void ScreenLock::giveRole(Output& output)
{
    if (output.surface)
        return;
    output.surface = wl_compositor_create_surface(m_compositor);
    output.configured = false;
    if (m_path == LockPath::SessionLock) {
        static const ext_session_lock_surface_v1_listener listener = {
            [](void* data, ext_session_lock_surface_v1* surface, uint32_t serial, uint32_t width,
               uint32_t height) {
                auto* out = static_cast<Output*>(data);
                // The acknowledgement has to precede the commit made in paint(), so that the
                // compositor matches the new buffer to this configure. The forced paint sends a
                // buffer even when the picture is unchanged.
                ext_session_lock_surface_v1_ack_configure(surface, serial);
                out->size = QSize(int(width), int(height));
                out->configured = true;
                out->lock->paint(*out, true);
            }};
        output.lockSurface =
            ext_session_lock_v1_get_lock_surface(m_lock, output.surface, output.output);
        ext_session_lock_surface_v1_add_listener(output.lockSurface, &listener, &output);
    } else {
        static const zwlr_layer_surface_v1_listener listener = {
            [](void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
               uint32_t height) {
                auto* out = static_cast<Output*>(data);
                zwlr_layer_surface_v1_ack_configure(surface, serial);
                out->size = QSize(int(width), int(height));
                out->configured = true;
                out->lock->paint(*out, true);
            },
            [](void* data, zwlr_layer_surface_v1*) {
                // The output went away: its global's removal follows.
                auto* out = static_cast<Output*>(data);
                out->lock->dropRole(*out);
            }};
        output.layer = zwlr_layer_shell_v1_get_layer_surface(
            m_layerShell, output.surface, output.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
            "quorvel-saver");
        zwlr_layer_surface_v1_add_listener(output.layer, &listener, &output);
        // A size of 0 by 0 leaves the choice to the compositor, which is allowed only with
        // opposite edges anchored. With all four anchored, the configure brings the full extent of
        // the output.
        zwlr_layer_surface_v1_set_size(output.layer, 0, 0);
        zwlr_layer_surface_v1_set_anchor(output.layer, kAllEdges);
        // With -1 the surface ignores the space reserved by panels and stretches beneath or over
        // them, where 0 would make it give way to them.
        zwlr_layer_surface_v1_set_exclusive_zone(output.layer, -1);
        // The keyboard belongs to one surface at a time: the first output's
        // until the pointer enters another.
        const bool first = !m_focused;
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            output.layer, first ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        if (first)
            m_focused = &output;
    }
    if (m_idleManager)
        output.idle = zwp_idle_inhibit_manager_v1_create_inhibitor(m_idleManager, output.surface);
    // The first commit carries no buffer: it asks for the configure.
    wl_surface_commit(output.surface);
}

// Destroys in dependency order: the idle inhibitor and the role object refer to the wl_surface and
// must go before it. Each pointer is cleared, so a second call does nothing more, and the Output
// itself stays listed and can get a new role. If it held the keyboard, m_focused becomes null and
// the next layer surface created takes it.
void ScreenLock::dropRole(Output& output)
{
    if (output.idle) {
        zwp_idle_inhibitor_v1_destroy(output.idle);
        output.idle = nullptr;
    }
    if (output.lockSurface) {
        ext_session_lock_surface_v1_destroy(output.lockSurface);
        output.lockSurface = nullptr;
    }
    if (output.layer) {
        zwlr_layer_surface_v1_destroy(output.layer);
        output.layer = nullptr;
    }
    if (output.surface) {
        wl_surface_destroy(output.surface);
        output.surface = nullptr;
    }
    output.buffers.clear();
    output.configured = false;
    output.shown = QImage();
    if (m_focused == &output)
        m_focused = nullptr;
}

void ScreenLock::repaint()
{
    if (m_path == LockPath::None || m_unlocked)
        return;
    // Each output asks the frame source for its picture even if nothing changed; the comparison in
    // paint() decides whether it is sent.
    for (auto& output : m_outputs)
        paint(*output, false);
    m_connection->flush();
}

// Gets the picture, fits it to the configured size, copies it into a free shared buffer and
// commits it. It does not flush: repaint() does so after all outputs. With force the comparison
// with the last picture is skipped, as after a configure.
void ScreenLock::paint(Output& output, bool force)
{
    if (!output.configured || !output.surface || output.size.isEmpty() || !m_source)
        return;
    QImage frame = m_source(indexOf(&output), output.size);
    // The copy below takes the bytes as they are, so size and format must match the buffer. Any
    // other picture is stretched over the whole output without keeping its proportions, for
    // example 1920x1080 onto 1280x1024, and a null picture becomes plain black.
    if (frame.size() != output.size || frame.format() != QImage::Format_RGB32) {
        QImage fitted(output.size, QImage::Format_RGB32);
        fitted.fill(Qt::black);
        if (!frame.isNull()) {
            QPainter painter(&fitted);
            painter.drawImage(QRect(QPoint(0, 0), output.size), frame);
        }
        frame = fitted;
    }
    if (!force && frame == output.shown)
        return;
    ShmBuffer* target = nullptr;
    for (auto& buffer : output.buffers) {
        // A busy buffer may still be read by the compositor, so writing into it could show a
        // half-drawn picture.
        if (!buffer->busy() && buffer->size() == output.size) {
            target = buffer.get();
            break;
        }
    }
    if (!target) {
        // Buffers of an old size go once free; three at most are kept.
        std::erase_if(output.buffers, [&output](const std::unique_ptr<ShmBuffer>& buffer) {
            return !buffer->busy() && buffer->size() != output.size;
        });
        // Busy buffers of an old size count too. If three 1920x1080 buffers exist with one busy
        // when the output becomes 1280x720, the two free ones are erased, one remains and a new
        // one makes two.
        if (output.buffers.size() >= 3)
            return; // the compositor holds them all: the next repaint sends it
        ShmBuffer* created = ShmBuffer::create(m_shm, output.size);
        if (!created)
            return;
        output.buffers.emplace_back(created);
        target = created;
    }
    QImage into = target->image();
    const qsizetype bytes = std::min(into.sizeInBytes(), frame.sizeInBytes());
    // Both images use 4 bytes a pixel, so a 1920x1080 frame copies 1920 × 4 × 1080 = 8294400
    // bytes. The image wraps the shared memory, so this writes straight into what the compositor
    // reads.
    std::memcpy(into.bits(), frame.constBits(), size_t(bytes));
    // Recorded only once a buffer was found. A new picture that was given up above for lack of one
    // still differs from this at the next repaint, and is sent then.
    output.shown = frame;
    wl_surface_attach(output.surface, target->buffer(), 0, 0);
    target->markAttached();
    // Attach and damage are pending state that takes effect together at the commit. The whole
    // surface is marked, since no record is kept of which parts changed.
    wl_surface_damage(output.surface, 0, 0, output.size.width(), output.size.height());
    wl_surface_commit(output.surface);
}

// Moves the exclusive keyboard to another layer surface when the pointer enters it. Under the
// session lock the compositor directs the keys itself, so nothing is done there. A null output
// also returns early, which leaves the keyboard where it was.
void ScreenLock::focusOutput(Output* output)
{
    if (m_path != LockPath::LayerShell || output == m_focused || !output || !output->layer)
        return;
    if (m_focused && m_focused->layer) {
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            m_focused->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        // Keyboard interactivity is pending state like a buffer, so each of the two surfaces needs
        // its own commit. The old one gives up the keyboard before the new one claims it.
        wl_surface_commit(m_focused->surface);
    }
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        output->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    wl_surface_commit(output->surface);
    m_focused = output;
    m_connection->flush();
}

void ScreenLock::setupSeat()
{
    if (!m_seat)
        return;
    static const wl_seat_listener listener = {
        &ScreenLock::OnSeatCapabilities,
        [](void*, wl_seat*, const char*) {},
    };
    // The compositor sends the capabilities soon after the bind, so the listener must be attached
    // before events are next dispatched.
    wl_seat_add_listener(m_seat, &listener, this);
}

// The event can come again whenever devices are added or removed; the null checks keep a second
// keyboard or pointer object from being created.
void ScreenLock::OnSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    auto* self = static_cast<ScreenLock*>(data);
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !self->m_wlKeyboard) {
        static const wl_keyboard_listener listener = {
            // keymap
            [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
                auto* lock = static_cast<ScreenLock*>(data);
                // Each keymap event hands over a descriptor that belongs to this program. It is
                // closed after the call for every format, or one would leak with each layout
                // change.
                if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
                    lock->m_keyboard.setKeymapFromFd(fd, size);
                ::close(fd);
            },
            // enter
            [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
            // leave
            [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
            // key
            [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
                auto* lock = static_cast<ScreenLock*>(data);
                // Keys that arrive while unlock() waits for its round trip are dropped. Repeat
                // information is ignored below, so a key held down gives one press and one
                // release.
                if (lock->m_unlocked)
                    return;
                emit lock->keyInput(
                    lock->m_keyboard.key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED));
            },
            // modifiers
            [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
               uint32_t locked, uint32_t group) {
                static_cast<ScreenLock*>(data)->m_keyboard.updateModifiers(depressed, latched,
                                                                           locked, group);
            },
            // repeat_info
            [](void*, wl_keyboard*, int32_t, int32_t) {},
        };
        self->m_wlKeyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(self->m_wlKeyboard, &listener, self);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !self->m_pointer) {
        // Filled by name: newer libwayland versions add events this program
        // does not bind.
        static const wl_pointer_listener listener = [] {
            // The unnamed members stay null. That is sound only for events newer than the bound
            // seat version: libwayland aborts when an event meets a null handler, so even the
            // unused ones below need an empty function.
            wl_pointer_listener l{};
            l.enter = [](void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                         wl_fixed_t x, wl_fixed_t y) {
                auto* lock = static_cast<ScreenLock*>(data);
                // No pointer over the lock.
                wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
                // Set before focusOutput() and the signal, which both use it. A surface that is
                // not one of these gives null, and then the keyboard stays put and no position is
                // sent.
                lock->m_pointerOutput = lock->outputForSurface(surface);
                lock->focusOutput(lock->m_pointerOutput);
                if (lock->m_pointerOutput)
                    emit lock->pointerMoved(lock->indexOf(lock->m_pointerOutput),
                                            QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)));
            };
            l.leave = [](void* data, wl_pointer*, uint32_t, wl_surface*) {
                // Only the pointer's output is forgotten; the keyboard stays with the last surface
                // entered, so typing still works.
                static_cast<ScreenLock*>(data)->m_pointerOutput = nullptr;
            };
            l.motion = [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
                auto* lock = static_cast<ScreenLock*>(data);
                if (lock->m_pointerOutput)
                    emit lock->pointerMoved(lock->indexOf(lock->m_pointerOutput),
                                            QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y)));
            };
            l.button = [](void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {};
            l.axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {};
            l.frame = [](void*, wl_pointer*) {};
            l.axis_source = [](void*, wl_pointer*, uint32_t) {};
            l.axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {};
            l.axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {};
            return l;
        }();
        self->m_pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(self->m_pointer, &listener, self);
    }
}

void ScreenLock::OnLocked(void* data, ext_session_lock_v1*)
{
    static_cast<ScreenLock*>(data)->m_locked = true;
}

// The same event has two meanings. Before the locked event it is a refusal, and the flag alone
// ends the wait in trySessionLock(). After it, the compositor has ended a lock that was held, and
// everything is torn down here.
void ScreenLock::OnFinished(void* data, ext_session_lock_v1*)
{
    auto* self = static_cast<ScreenLock*>(data);
    self->m_finished = true;
    if (self->m_locked && !self->m_unlocked) {
        // The compositor ended a held lock (its own unlock): the object must
        // still go with unlock_and_destroy.
        for (auto& output : self->m_outputs)
            self->dropRole(*output);
        ext_session_lock_v1_unlock_and_destroy(self->m_lock);
        self->m_lock = nullptr;
        // Set before lockLost is emitted, so a handler that calls unlock() returns at once and
        // does not destroy the lock a second time.
        self->m_unlocked = true;
        self->m_connection->flush();
        emit self->lockLost();
    }
}

void ScreenLock::unlock()
{
    if (m_unlocked || m_path == LockPath::None)
        return;
    // Set first, so that key events and repaints are ignored while the rest is torn down and
    // during the round trip.
    m_unlocked = true;
    for (auto& output : m_outputs)
        dropRole(*output);
    if (m_path == LockPath::SessionLock && m_lock) {
        ext_session_lock_v1_unlock_and_destroy(m_lock);
        m_lock = nullptr;
    }
    // On the layer shell path the inhibitor goes after the surfaces, so other programs get no
    // input while the pictures are still up.
    if (m_inhibitor) {
        zwlr_input_inhibitor_v1_destroy(m_inhibitor);
        m_inhibitor = nullptr;
    }
    // The compositor must have taken the unlock before this program ends.
    m_connection->roundtrip();
}

void ScreenLock::connectionLost()
{
    if (m_unlocked)
        return;
    // Makes unlock() and repaint() return at once from here on, so they send nothing over the dead
    // connection, and lets lockLost go out only once.
    m_unlocked = true;
    emit lockLost();
}

} // namespace quorvel::wayland
