// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

struct wl_buffer;
struct wl_shm;

namespace quorvel::wayland {

// One wl_shm buffer in XRGB8888 (QImage::Format_RGB32 on a little-endian
// machine) over its own memfd. Busy from being attached until the compositor
// releases it; only a free buffer is drawn into again.
class ShmBuffer
{
public:
    // Null when the memory cannot be had.
    static ShmBuffer* create(wl_shm* shm, QSize size);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* buffer() const { return m_buffer; }
    QSize size() const { return m_size; }
    // An image over the buffer's memory: draw into it before attaching.
    QImage image();
    void markAttached() { m_busy = true; }
    bool busy() const { return m_busy; }

private:
    ShmBuffer() = default;
    static void OnRelease(void* data, wl_buffer* buffer);

    wl_buffer* m_buffer = nullptr;
    void* m_data = nullptr;
    size_t m_bytes = 0;
    QSize m_size;
    bool m_busy = false;
};

} // namespace quorvel::wayland
