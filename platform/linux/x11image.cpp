// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/x11image.h"

#include "common/regularfile.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quorvel::linux_platform::x11 {
namespace {

// Source bytes per band: small enough to stay in the cache between reading
// and converting.
constexpr std::size_t kBandBytes = std::size_t(1) << 20;
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;

int BandRows(std::size_t rowBytes, int height)
{
    return int(std::clamp<std::size_t>(kBandBytes / rowBytes, 1, std::size_t(height)));
}

class FileHandle
{
public:
    // Only a regular file: a FIFO named like the bitmap would block for good.
    explicit FileHandle(const QString& path) : m_file(OpenRegularFile(path)) {}
    int fd() const { return m_file.fd(); }

private:
    RegularFile m_file;
};

// Reads, not maps: a file cut short under us must be a failed read, not a
// SIGBUS.
bool ReadAt(int fd, unsigned char* buffer, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, buffer, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

class PlainBitmapRows final : public BgrRows
{
public:
    PlainBitmapRows(std::unique_ptr<FileHandle> file, QSize size, off_t pixels)
        : m_file(std::move(file)), m_size(size), m_pixels(pixels),
          m_stride((std::size_t(size.width()) * 3 + 3) & ~std::size_t(3)),
          m_bandRows(BandRows(m_stride, size.height())), m_band(m_stride * std::size_t(m_bandRows))
    {
    }
    QSize size() const override { return m_size; }
    int bandRows() const override { return m_bandRows; }
    bool load(int first, int count) override
    {
        m_first = first;
        m_count = count;
        // Bottom-up: the band's last row comes first in the file.
        const off_t offset = m_pixels + off_t(m_size.height() - first - count) * off_t(m_stride);
        return ReadAt(m_file->fd(), m_band.data(), m_stride * std::size_t(count), offset);
    }
    const unsigned char* row(int y) const override
    {
        return m_band.data() + std::size_t(m_first + m_count - 1 - y) * m_stride;
    }

private:
    std::unique_ptr<FileHandle> m_file;
    QSize m_size;
    off_t m_pixels;
    std::size_t m_stride;
    int m_bandRows;
    std::vector<unsigned char> m_band;
    int m_first = 0;
    int m_count = 0;
};

class ImageRows final : public BgrRows
{
public:
    explicit ImageRows(QImage image) : m_image(std::move(image)) {}
    QSize size() const override { return m_image.size(); }
    int bandRows() const override
    {
        return BandRows(std::size_t(m_image.bytesPerLine()), m_image.height());
    }
    bool load(int, int) override { return true; }
    const unsigned char* row(int y) const override { return m_image.constScanLine(y); }

private:
    QImage m_image;
};

// One 8-bit channel's part of a pixel, for every value.
using ChannelTable = std::array<quint32, 256>;

ChannelTable MakeTable(unsigned long mask)
{
    int shift = 0;
    while (mask && !((mask >> shift) & 1))
        ++shift;
    const unsigned long max = mask >> shift;
    ChannelTable table{};
    for (unsigned long v = 0; v < 256; ++v)
        table[v] = quint32(((v * max + 127) / 255) << shift);
    return table;
}

// How a row of B,G,R bytes becomes a row of the image's pixels. 16- and
// 32-bit pixels are stored directly, with the tables already in the
// image's byte order; anything else goes through XPutPixel.
class PixelWriter
{
public:
    explicit PixelWriter(const XImage* xi)
        : m_red(MakeTable(xi->red_mask)), m_green(MakeTable(xi->green_mask)),
          m_blue(MakeTable(xi->blue_mask))
    {
        if (xi->bits_per_pixel == 32 || xi->bits_per_pixel == 16)
            m_bytes = xi->bits_per_pixel / 8;
        if (m_bytes == 4) {
            // Bits outside the colour masks (alpha on a depth-32 root) opaque.
            m_fill = ~quint32(xi->red_mask | xi->green_mask | xi->blue_mask);
        }
        const int host = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst;
        if (m_bytes && xi->byte_order != host) {
            for (ChannelTable* table : {&m_red, &m_green, &m_blue})
                for (quint32& part : *table)
                    part = swapped(part);
            m_fill = swapped(m_fill);
        }
    }

    void write(XImage* xi, int y, const unsigned char* bgr) const
    {
        char* line = xi->data + std::size_t(xi->bytes_per_line) * std::size_t(y);
        const int width = xi->width;
        if (m_bytes == 4) {
            for (int x = 0; x < width; ++x, bgr += 3, line += 4) {
                const quint32 pixel = m_fill | m_blue[bgr[0]] | m_green[bgr[1]] | m_red[bgr[2]];
                std::memcpy(line, &pixel, 4);
            }
        } else if (m_bytes == 2) {
            for (int x = 0; x < width; ++x, bgr += 3, line += 2) {
                const auto pixel = quint16(m_blue[bgr[0]] | m_green[bgr[1]] | m_red[bgr[2]]);
                std::memcpy(line, &pixel, 2);
            }
        } else {
            for (int x = 0; x < width; ++x, bgr += 3)
                XPutPixel(xi, x, y, m_blue[bgr[0]] | m_green[bgr[1]] | m_red[bgr[2]]);
        }
    }

private:
    quint32 swapped(quint32 part) const
    {
        return m_bytes == 4 ? qbswap(part) : quint32(qbswap(quint16(part)));
    }

    ChannelTable m_red;
    ChannelTable m_green;
    ChannelTable m_blue;
    int m_bytes = 0;
    quint32 m_fill = 0;
};

struct ImageDeleter
{
    void operator()(XImage* xi) const { XDestroyImage(xi); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

class GcRef
{
public:
    GcRef(Display* dpy, Drawable drawable) : m_dpy(dpy), m_gc(XCreateGC(dpy, drawable, 0, nullptr))
    {
    }
    ~GcRef() { XFreeGC(m_dpy, m_gc); }
    GcRef(const GcRef&) = delete;
    GcRef& operator=(const GcRef&) = delete;
    GC get() const { return m_gc; }

private:
    Display* m_dpy;
    GC m_gc;
};

// One band at a time in plain requests: only a band's worth of converted
// pixels is ever held here, and every buffer is reused while still in the
// cache. A shared-memory segment of the whole picture measured ten times
// slower: each apply would touch 33 MB of fresh pages on both sides.
bool DrawInStrips(Display* dpy, Visual* visual, int depth, Pixmap pixmap, GC gc, BgrRows& rows)
{
    const QSize size = rows.size();
    const int band = rows.bandRows();
    ImagePtr strip(XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, nullptr,
                                unsigned(size.width()), unsigned(band), 32, 0));
    if (!strip)
        return false;
    strip->data =
        static_cast<char*>(std::malloc(std::size_t(strip->bytes_per_line) * std::size_t(band)));
    if (!strip->data)
        return false;
    const PixelWriter writer(strip.get());
    for (int first = 0; first < size.height(); first += band) {
        const int count = std::min(band, size.height() - first);
        if (!rows.load(first, count))
            return false;
        for (int y = 0; y < count; ++y)
            writer.write(strip.get(), y, rows.row(first + y));
        XPutImage(dpy, pixmap, gc, strip.get(), 0, 0, 0, first, unsigned(size.width()),
                  unsigned(count));
    }
    return true;
}

} // namespace

std::unique_ptr<BgrRows> OpenPlainBitmap(const QString& path)
{
    auto file = std::make_unique<FileHandle>(path);
    struct stat status
    {
    };
    if (file->fd() < 0 || fstat(file->fd(), &status) != 0)
        return nullptr;
    unsigned char header[kFileHeaderSize + kInfoHeaderSize];
    if (!ReadAt(file->fd(), header, sizeof header, 0))
        return nullptr;
    const auto offset = qFromLittleEndian<quint32>(header + 10);
    const auto infoSize = qFromLittleEndian<quint32>(header + 14);
    const auto width = qFromLittleEndian<qint32>(header + 18);
    const auto height = qFromLittleEndian<qint32>(header + 22);
    const auto planes = qFromLittleEndian<quint16>(header + 26);
    const auto bits = qFromLittleEndian<quint16>(header + 28);
    const auto compression = qFromLittleEndian<quint32>(header + 30);
    // The pixmap's limits first: nothing of the claimed size is computed,
    // let alone allocated, for a picture no pixmap can hold.
    if (header[0] != 'B' || header[1] != 'M' || infoSize != kInfoHeaderSize || width <= 0 ||
        height <= 0 || width > kMaxPixmapSide || height > kMaxPixmapSide || planes != 1 ||
        bits != 24 || compression != 0 || offset < sizeof header)
        return nullptr;
    // Within those limits the products fit easily; checked all the same.
    qint64 stride = 0;
    qint64 pixelBytes = 0;
    qint64 end = 0;
    if (__builtin_mul_overflow(qint64(width), qint64(3), &stride))
        return nullptr;
    stride = (stride + 3) & ~qint64(3);
    if (__builtin_mul_overflow(stride, qint64(height), &pixelBytes) ||
        __builtin_add_overflow(qint64(offset), pixelBytes, &end) || end > qint64(status.st_size))
        return nullptr;
    return std::make_unique<PlainBitmapRows>(std::move(file), QSize(width, height), off_t(offset));
}

std::unique_ptr<BgrRows> DecodePicture(const QString& path)
{
    QFile file;
    if (!OpenRegularFile(path, file))
        return nullptr;
    QImageReader reader(&file);
    const QSize claimed = reader.size();
    if (!claimed.isValid() || claimed.width() > kMaxPixmapSide || claimed.height() > kMaxPixmapSide)
        return nullptr;
    const QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    // Through RGB32 as always: alpha is dropped, not blended.
    return std::make_unique<ImageRows>(
        image.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_BGR888));
}

unsigned long MakePixmap(Display* dpy, int screen, BgrRows& rows)
{
    const QSize size = rows.size();
    const int depth = DefaultDepth(dpy, screen);
    Visual* visual = DefaultVisual(dpy, screen);
    const Pixmap pixmap = XCreatePixmap(dpy, RootWindow(dpy, screen), unsigned(size.width()),
                                        unsigned(size.height()), unsigned(depth));
    bool drawn = false;
    {
        const GcRef gc(dpy, pixmap);
        drawn = DrawInStrips(dpy, visual, depth, pixmap, gc.get(), rows);
    }
    if (!drawn) {
        XFreePixmap(dpy, pixmap);
        return None;
    }
    return pixmap;
}

} // namespace quorvel::linux_platform::x11
