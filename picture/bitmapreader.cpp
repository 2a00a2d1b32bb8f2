// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/bitmapreader.h"

#include "common/regularfile.h"
#include "picture/picture.h"
#include "picture/render.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace quorvel {
namespace {

// QImageReader's limit is process-wide; ours applies while we read.
class AllocationLimit
{
public:
    explicit AllocationLimit(int mib) : m_old(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(mib);
    }
    // Runs on a throw as well, so the earlier limit returns even when decoding fails.
    ~AllocationLimit() { QImageReader::setAllocationLimit(m_old); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

private:
    int m_old;
};

// What the headers claim, read before Qt decodes anything: Qt's reader
// neither names an oversized picture nor notices a cut-off one.
struct BitmapHeader
{
    qint64 width = 0;
    qint64 height = 0;
    qint64 bits = 0;
    quint32 compression = 0;
    qint64 pixelOffset = 0;
    qint64 fileSize = 0;
    bool topDown = false;
    bool coreHeader = false;
};

// Header fields multiply into sizes far beyond 64 bits (2^31 x 2^31 x 4):
// every product and sum of them is checked, none wraps.
std::optional<qint64> product(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

std::optional<qint64> sum(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

// Reads the headers from the start of `file` and leaves it there again.
bool readHeader(QFile& file, BitmapHeader& h)
{
    const QByteArray head = file.read(64);
    // Rewound before any test, so that the image reader starts at the first byte even when this
    // function returns false.
    if (!file.seek(0))
        return false;
    // The file header takes 14 bytes and the shortest info header 12, which makes 26.
    if (head.size() < 26 || !head.startsWith("BM"))
        return false;
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    h.fileSize = file.size();
    h.pixelOffset = qFromLittleEndian<quint32>(b + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(b + 14);
    if (infoSize == 12) { // the old core header
        h.width = qFromLittleEndian<quint16>(b + 18);
        h.height = qFromLittleEndian<quint16>(b + 20);
        h.bits = qFromLittleEndian<quint16>(b + 24);
        h.coreHeader = true;
        return true;
    }
    // The last field read below, the compression, ends at byte 34.
    if (infoSize < 40 || head.size() < 34)
        return false;
    // Widened before qAbs(), since the absolute value of -2^31 does not fit 32 bits.
    h.width = qAbs(qint64(qFromLittleEndian<qint32>(b + 18)));
    const qint32 height = qFromLittleEndian<qint32>(b + 22);
    // A negative height marks rows stored from top to bottom.
    h.topDown = height < 0;
    h.height = qAbs(qint64(height));
    h.bits = qFromLittleEndian<quint16>(b + 28);
    h.compression = qFromLittleEndian<quint32>(b + 30);
    return true;
}

// Decided before anything of the picture's size is allocated.
bool tooLarge(const BitmapHeader& h)
{
    // Counts 4 bytes a pixel whatever the stored depth. 16384 x 8192 pixels come to exactly 512
    // MiB and pass; one more row does not. A product that overflows counts as too large.
    const auto pixels = product(h.width, h.height);
    const auto bytes = pixels ? product(*pixels, 4) : std::nullopt;
    return !bytes || *bytes > qint64(kMaxBitmapMiB) * 1024 * 1024;
}

// Bytes of one stored row (rows are padded to 4 bytes).
std::optional<qint64> stride(const BitmapHeader& h)
{
    const auto rowBits = product(h.width, h.bits);
    const auto padded = rowBits ? sum(*rowBits, 31) : std::nullopt;
    if (!padded)
        return std::nullopt;
    // A row of 3 pixels at 24 bits has 72 bits; (72 + 31) / 32 gives 3 units of 4 bytes, so 12
    // bytes.
    return *padded / 32 * 4;
}

bool cutOff(const BitmapHeader& h)
{
    // Only plain and bit-field pixels have a fixed size (RLE runs do not).
    if (h.compression != 0 && h.compression != 3 && h.compression != 6)
        return false;
    const auto rowBytes = stride(h);
    const auto pixelBytes = rowBytes ? product(*rowBytes, h.height) : std::nullopt;
    const auto end = pixelBytes ? sum(h.pixelOffset, *pixelBytes) : std::nullopt;
    // Two rows of 12 bytes from offset 54 need a file of 78 bytes: 77 are too few, while extra
    // bytes at the end are accepted. An end that overflows counts as cut off.
    return !end || h.fileSize < *end;
}

EPicture failure(const QString& path, const QString& why)
{
    return EPicture(QStringLiteral("Cannot read the bitmap \"%1\": %2").arg(path, why));
}

} // namespace

QImage ReadBitmap(const QString& path)
{
    QFile file;
    QString why;
    if (!OpenRegularFile(path, file, &why))
        throw failure(path, why);
    BitmapHeader header;
    // A header that readHeader() does not know is not refused here; the reader decides, under the
    // allocation limit.
    const bool known = readHeader(file, header);
    QImageReader reader(&file, "bmp");
    // With the format named and content detection off, a picture of another kind is refused rather
    // than decoded.
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    // Asked before the size checks, so that a file of another kind is not reported as too large or
    // cut off.
    if (!reader.canRead())
        throw failure(path, QStringLiteral("not a Windows bitmap"));
    if (known) {
        if (tooLarge(header))
            throw failure(path, QStringLiteral("the bitmap is too large (%1 x %2 pixels)")
                                    .arg(header.width)
                                    .arg(header.height));
        if (cutOff(header))
            throw failure(path, QStringLiteral("the file is cut off"));
    }
    AllocationLimit limit(kMaxBitmapMiB);
    QImage image = reader.read();
    if (image.isNull())
        throw failure(path, reader.errorString());
    return image;
}

bool SampleUncompressedBitmap(const QString& path, QImage& dest)
{
    return SampleUncompressedBitmap(path, dest, QRect());
}

bool SampleUncompressedBitmap(const QString& path, QImage& dest, QRect part)
{
    QFile file;
    if (!OpenRegularFile(path, file))
        return false;
    BitmapHeader h;
    // Whatever the row arithmetic below cannot handle is refused before `dest` is touched.
    if (!readHeader(file, h) || h.coreHeader || h.compression != 0 ||
        (h.bits != 24 && h.bits != 32) || h.width <= 0 || h.height <= 0 || tooLarge(h) || cutOff(h))
        return false;
    // Past tooLarge() neither side can exceed 134217728, so the clamp changes no value and only
    // keeps the conversion to int in range.
    const QRect whole(0, 0, int(std::min<qint64>(h.width, INT_MAX)),
                      int(std::min<qint64>(h.height, INT_MAX)));
    // A null rectangle, as the shorter overload passes it, stands for the whole bitmap.
    if (part.isNull())
        part = whole;
    if (!whole.contains(part))
        return false;
    const qint64 rowBytes = *stride(h); // known to fit: the file holds every row
    const int w = dest.width();
    const int hOut = dest.height();
    const qint64 bytesPerPixel = h.bits / 8;
    std::vector<qint64> columns(static_cast<std::size_t>(w));
    // Byte offsets within a row are worked out once for all rows: with part.left() 10, a sample at
    // 5 and 24 bits, (10 + 5) * 3 is 45.
    for (int x = 0; x < w; ++x)
        columns[std::size_t(x)] = (part.left() + SampleAt(x, part.width(), w)) * bytesPerPixel;
    QByteArray row;
    qint64 loaded = -1;
    for (int y = 0; y < hOut; ++y) {
        const qint64 sy = part.top() + SampleAt(y, part.height(), hOut);
        // Output rows in succession that share a source row, as when enlarging, need only one
        // read. No source row is -1, so the first pass loads one.
        if (sy != loaded) {
            // Unless marked top-down, a bitmap stores its bottom row first: of 100 rows, the top
            // one is file row 99.
            const qint64 fileRow = h.topDown ? sy : h.height - 1 - sy;
            if (!file.seek(h.pixelOffset + fileRow * rowBytes))
                return false;
            row = file.read(rowBytes);
            // After a short read `dest` may be partly filled, so its content counts only when the
            // result is true.
            if (row.size() != rowBytes)
                return false;
            loaded = sy;
        }
        const auto* src = reinterpret_cast<const uchar*>(row.constData());
        auto* out = reinterpret_cast<QRgb*>(dest.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uchar* p = src + columns[std::size_t(x)];
            // Pixels are stored as blue, green, red. The fourth byte of a 32-bit pixel is ignored,
            // and qRgb() makes the result opaque.
            out[x] = qRgb(p[2], p[1], p[0]);
        }
    }
    return true;
}

} // namespace quorvel
