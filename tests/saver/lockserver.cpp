// SPDX-License-Identifier: GPL-3.0-or-later
#include "lockserver.h"

#include "wayland/ext-session-lock-v1-server-protocol.h"

#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

#include <QDeadlineTimer>

#include <cstring>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace locktest {

namespace {

// The mapped memory behind a wl_shm_pool. One reference belongs to the pool resource and one to
// each buffer cut from it, because a client may destroy the pool while its buffers are still in
// use.
struct Pool
{
    void* data = nullptr;
    size_t size = 0;
    int refs = 1;
    void unref()
    {
        // The last holder unmaps the memory and frees the object, so a caller must not touch the
        // pool after unref().
        if (--refs == 0) {
            ::munmap(data, size);
            delete this;
        }
    }
};

// A window into the pool's memory; it holds one pool reference from PoolCreateBuffer() until
// BufferGone().
struct Buffer
{
    Pool* pool = nullptr;
    int32_t offset = 0, width = 0, height = 0, stride = 0;
    uint32_t format = 0;
};

// State of a wl_surface between attach and commit. The flag "attached" tells an attach of a null
// buffer from no attach since the last commit; the pointer alone could not. "lock" stays null
// until GetLockSurface() gives the surface its role.
struct Surface
{
    LockServer::Impl* server = nullptr;
    wl_resource* resource = nullptr;
    wl_resource* pending = nullptr;
    bool attached = false;
    LockServer::LockSurface* lock = nullptr;
};

// One announced output. Each bind by a client adds a resource, and outputOf() needs them all to
// recognise the output that a client names.
struct Output
{
    QSize size;
    wl_global* global = nullptr;
    QList<wl_resource*> resources;
};

} // namespace

// State shared by the request handlers, which reach it through the user data of their resources.
// The results a test reads are kept in the LockServer behind "self".
struct LockServer::Impl
{
    LockServer* self = nullptr;
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    LockServer::Answer answer = LockServer::Answer::Lock;
    std::vector<std::unique_ptr<Output>> outputs;
    // Entries stay until the server is destroyed, even after the client has dropped its objects,
    // so a test can still look at the last frame.
    QList<LockSurface*> lockSurfaces;
    wl_resource* lock = nullptr;
    QList<wl_resource*> keyboards;
    QString keymap;
    uint32_t serial = 1;
    bool keyboardEntered = false;

    // Keeps the first problem only, as later ones are often just its consequences.
    void fail(const QString& what)
    {
        if (self->problem.isEmpty())
            self->problem = what;
    }
    // Turns a client's wl_output into the index of the output, or -1 if it belongs to none of
    // them.
    int outputOf(wl_resource* output) const
    {
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (outputs[i]->resources.contains(output))
                return int(i);
        }
        return -1;
    }
    // Runs after each counted frame and sends "locked" at most once. With two outputs, a frame on
    // output 0 alone returns at output 1; the first frame on output 1 then completes the lock.
    void maybeLocked()
    {
        if (!lock || self->lockedSent || self->finishedSent)
            return;
        // Locked once every output shows a lock surface's frame.
        for (size_t i = 0; i < outputs.size(); ++i) {
            bool shown = false;
            for (LockSurface* s : std::as_const(lockSurfaces))
                shown = shown || (s->output == int(i) && s->commits > 0);
            if (!shown)
                return;
        }
        ext_session_lock_v1_send_locked(lock);
        // Has to be set before enterKeyboard(), which does nothing until the lock is confirmed.
        self->lockedSent = true;
        enterKeyboard();
    }
    // Gives the keyboard focus to the first lock surface. The keyboard may be requested before or
    // after the lock is confirmed, so both maybeLocked() and GetKeyboard() call this; the later of
    // the two gets through, and the flag prevents a second enter.
    void enterKeyboard()
    {
        if (keyboardEntered || lockSurfaces.isEmpty() || keyboards.isEmpty() || !self->lockedSent)
            return;
        // An empty array tells the client that no key is held down on entry.
        wl_array keys;
        wl_array_init(&keys);
        for (wl_resource* keyboard : std::as_const(keyboards)) {
            // A surface exists only for the client that created it, so keyboards of other clients
            // are passed over.
            if (wl_resource_get_client(keyboard) ==
                wl_resource_get_client(lockSurfaces[0]->surface))
                wl_keyboard_send_enter(keyboard, serial++, lockSurfaces[0]->surface, &keys);
        }
        wl_array_release(&keys);
        keyboardEntered = true;
    }
};

namespace {

// The cast is unchecked: use it only on resources whose user data is the Impl. Surfaces, buffers,
// pools, outputs and lock surfaces carry their own objects.
LockServer::Impl* ImplOf(wl_resource* resource)
{
    return static_cast<LockServer::Impl*>(wl_resource_get_user_data(resource));
}

// Serves as the destroy request of many interfaces. The cleanup itself is in the destroy callback
// of each resource, which also runs when the client disconnects.
void DestroyResource(wl_client*, wl_resource* resource)
{
    wl_resource_destroy(resource);
}

// wl_buffer
const struct wl_buffer_interface kBufferImpl = {&DestroyResource};

// The pool reference goes first, since the pointer to the pool is in the buffer about to be
// deleted.
void BufferGone(wl_resource* resource)
{
    auto* buffer = static_cast<Buffer*>(wl_resource_get_user_data(resource));
    buffer->pool->unref();
    delete buffer;
}

// wl_shm_pool
void PoolCreateBuffer(wl_client* client, wl_resource* poolResource, uint32_t id, int32_t offset,
                      int32_t width, int32_t height, int32_t stride, uint32_t format)
{
    auto* pool = static_cast<Pool*>(wl_resource_get_user_data(poolResource));
    // Both announced formats take 4 bytes per pixel. A buffer of 300x200 with stride 1200 at
    // offset 0 needs 240000 bytes, and a smaller pool is refused, so that SurfaceCommit() cannot
    // read past the mapping. The end is computed in size_t, not in int32_t.
    if (offset < 0 || width <= 0 || height <= 0 || stride < width * 4 ||
        size_t(offset) + size_t(stride) * size_t(height) > pool->size) {
        wl_resource_post_error(poolResource, WL_SHM_ERROR_INVALID_STRIDE, "bad buffer geometry");
        return;
    }
    auto* buffer = new Buffer{pool, offset, width, height, stride, format};
    // Counted for the new buffer and given back in BufferGone().
    ++pool->refs;
    wl_resource* resource = wl_resource_create(client, &wl_buffer_interface, 1, id);
    wl_resource_set_implementation(resource, &kBufferImpl, buffer, &BufferGone);
}

// The mapping keeps the size it was created with. The error ends the client's connection, so a
// resize cannot pass unnoticed.
void PoolResize(wl_client*, wl_resource* resource, int32_t)
{
    wl_resource_post_error(resource, WL_SHM_ERROR_INVALID_FD, "resize is not supported here");
}

const struct wl_shm_pool_interface kPoolImpl = {&PoolCreateBuffer, &DestroyResource, &PoolResize};

void PoolGone(wl_resource* resource)
{
    static_cast<Pool*>(wl_resource_get_user_data(resource))->unref();
}

// wl_shm
void ShmCreatePool(wl_client* client, wl_resource* shm, uint32_t id, int32_t fd, int32_t size)
{
    // Reading is all the server does with the pixels. A size of zero or less takes the same error
    // path as a failed mmap(). The mapping outlives the descriptor, which is therefore closed on
    // both paths.
    void* data =
        size > 0 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (data == MAP_FAILED) {
        wl_resource_post_error(shm, WL_SHM_ERROR_INVALID_FD, "cannot map the pool");
        return;
    }
    // The count starts at 1 for the pool resource; PoolGone() returns that reference.
    auto* pool = new Pool{data, size_t(size)};
    wl_resource* resource = wl_resource_create(client, &wl_shm_pool_interface, 1, id);
    wl_resource_set_implementation(resource, &kPoolImpl, pool, &PoolGone);
}

const struct wl_shm_interface kShmImpl = {&ShmCreatePool};

// Only 32-bit formats are announced; the stride check and the image copy in SurfaceCommit() rely
// on it.
void BindShm(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &wl_shm_interface, int(version), id);
    wl_resource_set_implementation(resource, &kShmImpl, data, nullptr);
    wl_shm_send_format(resource, WL_SHM_FORMAT_ARGB8888);
    wl_shm_send_format(resource, WL_SHM_FORMAT_XRGB8888);
}

// wl_region
void RegionRect(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
// Add and subtract share one empty handler, as regions have no effect in this server.
const struct wl_region_interface kRegionImpl = {&DestroyResource, &RegionRect, &RegionRect};

// wl_surface
void SurfaceAttach(wl_client*, wl_resource* resource, wl_resource* buffer, int32_t, int32_t)
{
    // Only notes the buffer; by the protocol it takes effect with the next commit.
    auto* surface = static_cast<Surface*>(wl_resource_get_user_data(resource));
    surface->pending = buffer;
    surface->attached = true;
}
void SurfaceRect(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void SurfaceFrame(wl_client* client, wl_resource*, uint32_t id)
{
    // Done at once: nothing here paces frames.
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    wl_callback_send_done(callback, 0);
    wl_resource_destroy(callback);
}
void SurfaceRegion(wl_client*, wl_resource*, wl_resource*) {}
// Applies the attached buffer. A commit without an attach, with a null buffer or on a surface
// without the lock role changes nothing in the lock state; any other counts as a frame and may
// complete the lock.
void SurfaceCommit(wl_client*, wl_resource* resource)
{
    auto* surface = static_cast<Surface*>(wl_resource_get_user_data(resource));
    LockServer::Impl* server = surface->server;
    if (!surface->attached)
        return;
    // The attach is used up here, so a second commit without a new one is not counted as another
    // frame.
    surface->attached = false;
    wl_resource* bufferResource = surface->pending;
    surface->pending = nullptr;
    if (!bufferResource || !surface->lock)
        return;
    LockServer::LockSurface* lock = surface->lock;
    // The mistake is only recorded: the frame is still stored and counted, and the test finds
    // both.
    if (!lock->acked)
        server->fail(QStringLiteral("a buffer committed before ack_configure"));
    auto* buffer = static_cast<Buffer*>(wl_resource_get_user_data(bufferResource));
    lock->committed = QSize(buffer->width, buffer->height);
    // For example, an output of 800x600 and a buffer of 1600x1200 give "a buffer of 1600x1200 for
    // a configure of 800x600".
    if (lock->committed != lock->configured)
        server->fail(QStringLiteral("a buffer of %1x%2 for a configure of %3x%4")
                         .arg(buffer->width)
                         .arg(buffer->height)
                         .arg(lock->configured.width())
                         .arg(lock->configured.height()));
    // QImage does not own memory passed to it, hence the deep copy. It has to come before the
    // release below, after which the client may draw into the buffer again. The RGB32 format
    // ignores the alpha byte.
    lock->lastFrame = QImage(static_cast<const uchar*>(buffer->pool->data) + buffer->offset,
                             buffer->width, buffer->height, buffer->stride, QImage::Format_RGB32)
                          .copy();
    // Counted before maybeLocked(), which takes an output as shown only if a surface on it has
    // commits above zero.
    ++lock->commits;
    wl_buffer_send_release(bufferResource);
    server->maybeLocked();
}
void SurfaceInt(wl_client*, wl_resource*, int32_t) {}

// The entries are matched to the requests by position: destroy, attach, damage, frame, opaque
// region, input region, commit, transform, scale, damage in buffer coordinates, offset. Several
// share a signature, so a swapped pair would still compile.
const struct wl_surface_interface kSurfaceImpl = {
    &DestroyResource,
    &SurfaceAttach,
    &SurfaceRect,
    &SurfaceFrame,
    &SurfaceRegion,
    &SurfaceRegion,
    &SurfaceCommit,
    &SurfaceInt,
    &SurfaceInt,
    &SurfaceRect,
    [](wl_client*, wl_resource*, int32_t, int32_t) {}};

// The LockSurface outlives the surface, so its pointer is cleared before a test or the keyboard
// code could follow it.
void SurfaceGone(wl_resource* resource)
{
    auto* surface = static_cast<Surface*>(wl_resource_get_user_data(resource));
    if (surface->lock)
        surface->lock->surface = nullptr;
    delete surface;
}

// wl_compositor
void CreateSurface(wl_client* client, wl_resource* compositor, uint32_t id)
{
    auto* surface = new Surface;
    surface->server = ImplOf(compositor);
    // A surface takes the version of its compositor object, which decides the requests the client
    // may send on it.
    surface->resource =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    wl_resource_set_implementation(surface->resource, &kSurfaceImpl, surface, &SurfaceGone);
}
void CreateRegion(wl_client* client, wl_resource*, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &wl_region_interface, 1, id);
    wl_resource_set_implementation(resource, &kRegionImpl, nullptr, nullptr);
}
const struct wl_compositor_interface kCompositorImpl = {&CreateSurface, &CreateRegion};

void BindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, int(version), id);
    wl_resource_set_implementation(resource, &kCompositorImpl, data, nullptr);
}

// wl_keyboard, wl_pointer, wl_seat
const struct wl_keyboard_interface kKeyboardImpl = {&DestroyResource};
const struct wl_pointer_interface kPointerImpl = {
    [](wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {}, &DestroyResource};

// Drops the resource from the list, as key() would otherwise send to a destroyed object.
void KeyboardGone(wl_resource* resource)
{
    ImplOf(resource)->keyboards.removeAll(resource);
}

void GetKeyboard(wl_client* client, wl_resource* seat, uint32_t id)
{
    LockServer::Impl* server = ImplOf(seat);
    wl_resource* keyboard =
        wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
    wl_resource_set_implementation(keyboard, &kKeyboardImpl, server, &KeyboardGone);
    server->keyboards.append(keyboard);
    // The text format must end in a zero byte and the announced size includes it, hence the + 1 in
    // the write and in the event.
    const QByteArray text = server->keymap.toUtf8();
    // The keymap travels as a file descriptor. libwayland duplicates it when the event is queued,
    // so this one can be closed straight after.
    const int fd = ::memfd_create("test-keymap", MFD_CLOEXEC);
    if (fd >= 0 && ::write(fd, text.constData(), size_t(text.size()) + 1) == text.size() + 1)
        wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                uint32_t(text.size() + 1));
    if (fd >= 0)
        ::close(fd);
    // Covers a client that asks for its keyboard only after the lock was confirmed.
    server->enterKeyboard();
}
void GetPointer(wl_client* client, wl_resource* seat, uint32_t id)
{
    wl_resource* pointer =
        wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(seat), id);
    wl_resource_set_implementation(pointer, &kPointerImpl, nullptr, nullptr);
}
// The seat never announces touch, so asking for it is a protocol error.
void GetTouch(wl_client*, wl_resource* seat, uint32_t)
{
    wl_resource_post_error(seat, WL_SEAT_ERROR_MISSING_CAPABILITY, "no touch");
}
const struct wl_seat_interface kSeatImpl = {&GetPointer, &GetKeyboard, &GetTouch, &DestroyResource};

void BindSeat(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, &wl_seat_interface, int(version), id);
    wl_resource_set_implementation(resource, &kSeatImpl, data, nullptr);
    wl_seat_send_capabilities(resource, WL_SEAT_CAPABILITY_KEYBOARD);
    // The name event exists since version 2 of wl_seat; an older client would not know it.
    if (version >= 2)
        wl_seat_send_name(resource, "seat0");
}

// wl_output
const struct wl_output_interface kOutputImpl = {&DestroyResource};

void BindOutput(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    auto* output = static_cast<Output*>(data);
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, int(version), id);
    // Takes the resource off the list when it goes. The Output must still exist then, which the
    // order in ~LockServer() ensures.
    wl_resource_set_implementation(resource, &kOutputImpl, output, [](wl_resource* r) {
        static_cast<Output*>(wl_resource_get_user_data(r))->resources.removeAll(r);
    });
    output->resources.append(resource);
    wl_output_send_geometry(resource, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    // The refresh rate is in millihertz: 60000 is 60 Hz.
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, output->size.width(),
                        output->size.height(), 60000);
    // Scale and done came with version 2; done marks the description of the output as complete.
    if (version >= 2) {
        wl_output_send_scale(resource, 1);
        wl_output_send_done(resource);
    }
}

// ext_session_lock_surface_v1
void AckConfigure(wl_client*, wl_resource* resource, uint32_t)
{
    // The serial is not compared: each lock surface is sent a single configure, so any
    // acknowledgement can only mean that one.
    static_cast<LockServer::LockSurface*>(wl_resource_get_user_data(resource))->acked = true;
}
const struct ext_session_lock_surface_v1_interface kLockSurfaceImpl = {&DestroyResource,
                                                                       &AckConfigure};

// ext_session_lock_v1
void GetLockSurface(wl_client* client, wl_resource* lockResource, uint32_t id,
                    wl_resource* surfaceResource, wl_resource* outputResource)
{
    LockServer::Impl* server = ImplOf(lockResource);
    auto* surface = static_cast<Surface*>(wl_resource_get_user_data(surfaceResource));
    // A surface that has the lock role cannot be given it again, so a second request for it is a
    // protocol error.
    if (surface->lock) {
        wl_resource_post_error(lockResource, EXT_SESSION_LOCK_V1_ERROR_ROLE, "has a role");
        return;
    }
    const int output = server->outputOf(outputResource);
    auto* lock = new LockServer::LockSurface;
    lock->output = output;
    lock->surface = surfaceResource;
    lock->configured = output >= 0 ? server->outputs[size_t(output)]->size : QSize();
    lock->resource = wl_resource_create(client, &ext_session_lock_surface_v1_interface, 1, id);
    // Only the pointer to the resource is cleared; the object itself stays in lockSurfaces until
    // the server goes.
    wl_resource_set_implementation(lock->resource, &kLockSurfaceImpl, lock, [](wl_resource* r) {
        static_cast<LockServer::LockSurface*>(wl_resource_get_user_data(r))->resource = nullptr;
    });
    // From here on SurfaceCommit() treats commits of this surface as frames of the lock.
    surface->lock = lock;
    server->lockSurfaces.append(lock);
    // Sent at once and only here. The client has to acknowledge it before its first buffer, which
    // SurfaceCommit() checks.
    ext_session_lock_surface_v1_send_configure(lock->resource, server->serial++,
                                               uint32_t(lock->configured.width()),
                                               uint32_t(lock->configured.height()));
}

void LockDestroy(wl_client*, wl_resource* resource)
{
    LockServer::Impl* server = ImplOf(resource);
    // Once locked, a client may leave only through unlock_and_destroy. After "finished" a plain
    // destroy is right again.
    if (server->self->lockedSent && !server->self->finishedSent) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_INVALID_DESTROY,
                               "destroy after locked");
        // Returns without setting "destroyed". When the error ends the connection, LockGone()
        // therefore marks the lock as abandoned as well.
        server->self->protocolError = true;
        return;
    }
    // Must be set first: wl_resource_destroy() runs LockGone() before it returns, and that reads
    // the flag.
    server->self->destroyed = true;
    wl_resource_destroy(resource);
}

void UnlockAndDestroy(wl_client*, wl_resource* resource)
{
    LockServer::Impl* server = ImplOf(resource);
    // The counterpart of LockDestroy(): before "locked" was sent there is nothing to unlock.
    if (!server->self->lockedSent) {
        wl_resource_post_error(resource, EXT_SESSION_LOCK_V1_ERROR_INVALID_UNLOCK,
                               "unlock before locked");
        server->self->protocolError = true;
        return;
    }
    // Set before the destroy for the same reason as in LockDestroy(); otherwise a proper unlock
    // would count as abandoned.
    server->self->unlocked = true;
    wl_resource_destroy(resource);
}

const struct ext_session_lock_v1_interface kLockImpl = {&LockDestroy, &GetLockSurface,
                                                        &UnlockAndDestroy};

void LockGone(wl_resource* resource)
{
    LockServer::Impl* server = ImplOf(resource);
    LockServer* self = server->self;
    // Gone with neither request: the client died holding the lock, and
    // the session stays locked.
    if (!self->unlocked && !self->destroyed)
        self->abandoned = true;
    server->lock = nullptr;
}

// ext_session_lock_manager_v1
void Lock(wl_client* client, wl_resource* manager, uint32_t id)
{
    LockServer::Impl* server = ImplOf(manager);
    ++server->self->lockRequests;
    wl_resource* lock = wl_resource_create(client, &ext_session_lock_v1_interface, 1, id);
    wl_resource_set_implementation(lock, &kLockImpl, server, &LockGone);
    // Refuses if the test asked for it or if a lock is already held. The client learns it through
    // "finished" and may then destroy the object, which LockDestroy() allows.
    if (server->answer == LockServer::Answer::Refuse || server->lock) {
        ext_session_lock_v1_send_finished(lock);
        server->self->finishedSent = true;
        return;
    }
    // No "locked" yet: maybeLocked() sends it once each output has shown a frame.
    server->lock = lock;
}
const struct ext_session_lock_manager_v1_interface kLockManagerImpl = {&DestroyResource, &Lock};

void BindLockManager(wl_client* client, void* data, uint32_t version, uint32_t id)
{
    wl_resource* resource =
        wl_resource_create(client, &ext_session_lock_manager_v1_interface, int(version), id);
    wl_resource_set_implementation(resource, &kLockManagerImpl, data, nullptr);
}

QString UsKeymap()
{
    // Ignoring the XKB_DEFAULT_* variables keeps the keymap the same on every machine.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_rule_names names{};
    // The evdev rules fit the key codes that type() sends, so KEY_A arrives as "a".
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = "us";
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    QString text;
    // If the keymap cannot be compiled, the returned text is empty.
    if (keymap) {
        char* s = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        text = QString::fromUtf8(s);
        // The string comes from malloc() and belongs to the caller.
        free(s);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return text;
}

} // namespace

LockServer::LockServer(const QString& socketName, QList<QSize> outputs, Answer answer)
    : d(std::make_unique<Impl>())
{
    // The handlers write their results through this pointer, so it is set before any client can be
    // served.
    d->self = this;
    d->answer = answer;
    d->keymap = UsKeymap();
    d->display = wl_display_create();
    d->loop = wl_display_get_event_loop(d->display);
    // A failure, such as a name already in use, is only remembered here; the constructor goes on.
    m_listening = wl_display_add_socket(d->display, socketName.toUtf8().constData()) == 0;
    // The number is the highest version a client may bind. With 4 a surface has damage in buffer
    // coordinates, but not the offset request, which came with version 5.
    wl_global_create(d->display, &wl_compositor_interface, 4, d.get(), &BindCompositor);
    wl_global_create(d->display, &wl_shm_interface, 1, d.get(), &BindShm);
    wl_global_create(d->display, &wl_seat_interface, 5, d.get(), &BindSeat);
    // The order of the sizes gives the index later found in LockSurface::output.
    for (const QSize& size : outputs)
        addOutput(size);
    wl_global_create(d->display, &ext_session_lock_manager_v1_interface, 1, d.get(),
                     &BindLockManager);
}

LockServer::~LockServer()
{
    // The clients go first, because their destroy callbacks still use the Impl, the outputs and
    // the lock surfaces. The display follows, and the lock surfaces are deleted when no callback
    // can reach them any more.
    wl_display_destroy_clients(d->display);
    wl_display_destroy(d->display);
    qDeleteAll(d->lockSurfaces);
}

// May also be called while clients are connected; they are told of the new global. The output gets
// the next free index.
void LockServer::addOutput(QSize size)
{
    auto output = std::make_unique<Output>();
    output->size = size;
    // The global keeps the raw pointer. Each Output has its own heap block, so the pointer stays
    // valid when the vector grows.
    output->global =
        wl_global_create(d->display, &wl_output_interface, 3, output.get(), &BindOutput);
    d->outputs.push_back(std::move(output));
}

// Serves the clients for about the given time. The body runs at least once, so pump(0) still
// handles what is waiting.
void LockServer::pump(int ms)
{
    QDeadlineTimer deadline(ms);
    do {
        // Sends events queued since the last round before waiting; the flush after the dispatch
        // sends the answers to the requests just handled.
        wl_display_flush_clients(d->display);
        // Waits at most 20 ms at a time: an idle pump(50) waits about 20, 20 and 10 ms. Arriving
        // requests end a wait early, but the loop still runs to the deadline.
        wl_event_loop_dispatch(d->loop, int(std::min<qint64>(deadline.remainingTime(), 20)));
        wl_display_flush_clients(d->display);
    } while (!deadline.hasExpired());
}

// The pointers remain the server's property and are valid until it is destroyed.
QList<LockServer::LockSurface*> LockServer::lockSurfaces() const
{
    return d->lockSurfaces;
}

bool LockServer::keyboardReady() const
{
    return d->keyboardEntered;
}

// Sends to all keyboards without checking for focus, so a test should wait for keyboardReady()
// first. The time stamp is a constant 0.
void LockServer::key(uint32_t evdevCode, bool pressed)
{
    for (wl_resource* keyboard : std::as_const(d->keyboards))
        wl_keyboard_send_key(keyboard, d->serial++, 0, evdevCode,
                             pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                     : WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_flush_clients(d->display);
}

void LockServer::tap(uint32_t evdevCode)
{
    key(evdevCode, true);
    key(evdevCode, false);
}

// Types the letters a to z and skips every other character: "ab1" taps KEY_A and KEY_B only. A
// table is needed because evdev codes follow the rows of the keyboard and not the alphabet; "c" is
// entry 2, KEY_C.
void LockServer::type(const QString& lowerAscii)
{
    // The US letters by their evdev codes.
    static const uint32_t kLetters[26] = {
        KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
        KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    for (const QChar c : lowerAscii) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            tap(kLetters[c.unicode() - 'a']);
    }
}

} // namespace locktest
