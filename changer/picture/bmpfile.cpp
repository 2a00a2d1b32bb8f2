/*
 * Turns a QImage into the bytes of a 24-bit Windows bitmap. The 54 header bytes are laid down
 * first, then the rows from the last to the first, collected in a buffer of about 1 MiB. All of it
 * goes through an AtomicFile, so the target changes only at the final commit().
 */
#include "changer/picture/bmpfile.h"

#include "changer/picture/atomicfile.h"
#include "changer/picture/picture.h"

#include <QtEndian>
#include <cstring>
#include <vector>

namespace quorvel {
namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr quint32 kPixelsPerMetre = 2835; // 72 dpi

// Stores the value and moves the pointer past it, so the order of the calls below is the layout of
// the header.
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

void SaveBitmap24(const QImage& image, const QString& target)
{
    Q_ASSERT(image.format() == QImage::Format_BGR888);
    const quint32 width = quint32(image.width());
    const quint32 height = quint32(image.height());
    // Rounds up to a multiple of 4: a width of 5 gives 15 bytes, stored as 16 with one byte of
    // padding.
    const quint32 stride = (width * 3 + 3) & ~3u; // equals QImage's own row stride
    const quint32 pixelBytes = stride * height;
    const quint32 offset = kFileHeaderSize + kInfoHeaderSize;

    unsigned char header[kFileHeaderSize + kInfoHeaderSize];
    unsigned char* p = header;
    *p++ = 'B';
    *p++ = 'M';
    put32(p, offset + pixelBytes);
    put32(p, 0); // reserved
    put32(p, offset);
    put32(p, kInfoHeaderSize);
    put32(p, width);
    put32(p, height); // positive: bottom-up
    put16(p, 1);      // planes
    put16(p, 24);     // bits per pixel
    put32(p, 0);      // BI_RGB
    put32(p, pixelBytes);
    put32(p, kPixelsPerMetre);
    put32(p, kPixelsPerMetre);
    put32(p, 0); // colours used
    put32(p, 0); // important colours

    AtomicFile file(target);
    file.write(header, sizeof header);
    // Rows bottom-up, gathered into larger writes.
    constexpr std::size_t kChunk = 1 << 20;
    std::vector<unsigned char> chunk;
    chunk.reserve(std::max<std::size_t>(kChunk, stride));
    // The counter is signed so that it can fall below 0 and end the loop.
    for (int y = int(height) - 1; y >= 0; --y) {
        const unsigned char* row = image.constScanLine(y);
        if (chunk.size() + stride > kChunk) {
            file.write(chunk.data(), chunk.size());
            chunk.clear();
        }
        // Format_BGR888 already holds blue, green, red in the file's order, so the row is copied
        // as it is.
        chunk.insert(chunk.end(), row, row + width * 3);
        chunk.insert(chunk.end(), stride - width * 3, 0);
    }
    file.write(chunk.data(), chunk.size());
    file.commit();
}

} // namespace quorvel
