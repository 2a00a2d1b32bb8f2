// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wayland/shmbuffer.h"

#include <wayland-client.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quorvel::wayland {

namespace {

// Makes pictures the compositor can read without a copy through the socket: create() sizes an
// anonymous memory file, maps it and wraps it in a wl_buffer. Fd closes the descriptor on every
// return from create(); the mapping stays valid without it.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

ShmBuffer* ShmBuffer::create(wl_shm* shm, QSize size)
{
    // The limits keep the byte count within the int32_t that wl_shm takes: 16384 × 4 × 16384 is
    // 1073741824.
    if (!shm || size.isEmpty() || size.width() > 16384 || size.height() > 16384)
        return nullptr;
    const int stride = size.width() * 4;
    const size_t bytes = size_t(stride) * size_t(size.height());
    const Fd fd(::memfd_create("quorvel-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.get() < 0)
        return nullptr;
    int result;
    do {
        result = ::ftruncate(fd.get(), off_t(bytes));
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return nullptr;
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED)
        return nullptr;
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd.get(), int32_t(bytes));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride,
                                                  WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, so the pool object can go at once.
    wl_shm_pool_destroy(pool);
    auto* self = new ShmBuffer;
    self->m_buffer = buffer;
    self->m_data = data;
    self->m_bytes = bytes;
    self->m_size = size;
    static const wl_buffer_listener listener = {&ShmBuffer::OnRelease};
    wl_buffer_add_listener(buffer, &listener, self);
    return self;
}

ShmBuffer::~ShmBuffer()
{
    if (m_buffer)
        wl_buffer_destroy(m_buffer);
    if (m_data)
        ::munmap(m_data, m_bytes);
}

QImage ShmBuffer::image()
{
    // Wraps the mapping without copying, so the image must not outlive this buffer.
    return QImage(static_cast<uchar*>(m_data), m_size.width(), m_size.height(), m_size.width() * 4,
                  QImage::Format_RGB32);
}

void ShmBuffer::OnRelease(void* data, wl_buffer*)
{
    // The compositor has finished reading, so ScreenLock::paint() may write here again.
    static_cast<ShmBuffer*>(data)->m_busy = false;
}

} // namespace quorvel::wayland
