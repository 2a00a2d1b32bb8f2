// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/rowtarget.h"

#include "common/atomicfile.h"
#include "picture/picture.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

// Writes rendered rows into a 24-bit bitmap file whose pixel array runs bottom row first.
// Constructing the target sizes the file and writes its headers, then pixels arrive either through
// row(), which gathers consecutive rows in a band that flush() writes at its computed offset, or
// through writeBlock(), which bypasses the band. With row(), finish() must follow the last row.
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr qint64 kPixelOffset = kFileHeaderSize + kInfoHeaderSize;
constexpr quint32 kPixelsPerMetre = 2835; // 72 dpi
constexpr std::size_t kBandBytes = 1 << 20;

// Advances the caller's pointer, so successive calls lay the fields out back to back.
void put16(unsigned char*& p, quint16 v)
{
    qToLittleEndian(v, p);
    p += 2;
}
void put32(unsigned char*& p, quint32 v)
{
    qToLittleEndian(v, p);
    p += 4;
}

} // namespace

void RowTarget::writeBlock(QRect rect, const unsigned char* data, std::ptrdiff_t stride)
{
    const std::size_t offset = std::size_t(rect.left()) * std::size_t(bytesPerPixel());
    const std::size_t bytes = std::size_t(rect.width()) * std::size_t(bytesPerPixel());
    // QRect::bottom() is top + height - 1, hence the inclusive test; a rect of zero height copies
    // nothing.
    for (int y = rect.top(); y <= rect.bottom(); ++y, data += stride)
        std::memcpy(row(y) + offset, data, bytes);
}

qint64 BitmapFileTarget::WriteHeader(AtomicFile& file, QSize size)
{
    // Rounds up to a multiple of 4: a width of 5 gives 15 bytes, stored as 16.
    const std::size_t stride = (std::size_t(size.width()) * 3 + 3) & ~std::size_t(3);
    const quint32 pixelBytes = quint32(stride * std::size_t(size.height()));
    unsigned char header[kPixelOffset];
    unsigned char* p = header;
    *p++ = 'B';
    *p++ = 'M';
    put32(p, quint32(kPixelOffset) + pixelBytes);
    put32(p, 0); // reserved
    put32(p, quint32(kPixelOffset));
    put32(p, kInfoHeaderSize);
    put32(p, quint32(size.width()));
    put32(p, quint32(size.height())); // positive: bottom-up
    put16(p, 1);                      // planes
    put16(p, 24);                     // bits per pixel
    put32(p, 0);                      // BI_RGB
    put32(p, pixelBytes);
    put32(p, kPixelsPerMetre);
    put32(p, kPixelsPerMetre);
    put32(p, 0); // colours used
    put32(p, 0); // important colours
    file.resize(kPixelOffset + qint64(pixelBytes));
    file.writeAt(header, sizeof header, 0);
    return kPixelOffset;
}

BitmapFileTarget::BitmapFileTarget(AtomicFile& file, QSize size)
    : m_file(file), m_size(size), m_stride((std::size_t(size.width()) * 3 + 3) & ~std::size_t(3))
{
    WriteHeader(file, size);
    // The size must not be empty, since the stride divides here. A width of 1920 has a stride of
    // 5760, so a band holds 182 rows.
    m_bandRows = int(std::clamp<std::size_t>(kBandBytes / m_stride, 1, std::size_t(size.height())));
    // Zeroed only here, not after a flush: margins stay black because successive rows draw the
    // same span.
    m_band.assign(m_stride * std::size_t(m_bandRows), 0);
}

unsigned char* BitmapFileTarget::row(int y)
{
    // The caller fills a row after receiving its pointer, so a full band is written only on the
    // next call. A gap in y also ends the band, which holds consecutive rows only.
    if (m_bandStart >= 0 && (y != m_bandStart + m_bandCount || m_bandCount == m_bandRows))
        flush();
    if (m_bandStart < 0)
        m_bandStart = y;
    ++m_bandCount;
    // Bottom-up: later rows lie earlier in the file, so the band fills from
    // its end towards its start.
    return m_band.data() + std::size_t(m_bandRows - m_bandCount) * m_stride;
}

void BitmapFileTarget::flush()
{
    if (m_bandCount == 0)
        return;
    const int lastRow = m_bandStart + m_bandCount - 1;
    // The band's last row comes first in the file: rows 0 to 9 of 1080 start 1070 strides into the
    // pixel array.
    const qint64 offset = kPixelOffset + qint64(m_size.height() - 1 - lastRow) * qint64(m_stride);
    m_file.writeAt(m_band.data() + std::size_t(m_bandRows - m_bandCount) * m_stride,
                   std::size_t(m_bandCount) * m_stride, offset);
    m_bandStart = -1;
    m_bandCount = 0;
}

void BitmapFileTarget::finish()
{
    // Writes the last band, which no further row() call would push out.
    flush();
}

void BitmapFileTarget::writeBlock(QRect rect, const unsigned char* data, std::ptrdiff_t stride)
{
    const std::size_t bytes = std::size_t(rect.width()) * 3;
    for (int y = rect.top(); y <= rect.bottom(); ++y, data += stride) {
        // Bottom-up: row y lies H - 1 - y rows into the pixel array.
        const qint64 offset = kPixelOffset + qint64(m_size.height() - 1 - y) * qint64(m_stride) +
                              qint64(rect.left()) * 3;
        m_file.writeAt(data, bytes, offset);
    }
}

} // namespace quorvel
