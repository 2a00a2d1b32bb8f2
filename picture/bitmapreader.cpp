#include "picture/bitmapreader.h"

#include "common/files.h"

#include "picture/picture.h"
#include "picture/render.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <climits>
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

bool readHeader(const QString& path, BitmapHeader& h)
{
    QFile file;
    if (!OpenForReading(file, path))
        return false;
    const QByteArray head = file.read(64);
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
    if (infoSize < 40 || head.size() < 34)
        return false;
    h.width = qAbs(qint64(qFromLittleEndian<qint32>(b + 18)));
    const qint32 height = qFromLittleEndian<qint32>(b + 22);
    h.topDown = height < 0;
    h.height = qAbs(qint64(height));
    h.bits = qFromLittleEndian<quint16>(b + 28);
    h.compression = qFromLittleEndian<quint32>(b + 30);
    return true;
}

bool tooLarge(const BitmapHeader& h)
{
    return h.width * h.height * 4 > qint64(kMaxBitmapMiB) * 1024 * 1024;
}

qint64 stride(const BitmapHeader& h)
{
    return (h.width * h.bits + 31) / 32 * 4;
}

bool cutOff(const BitmapHeader& h)
{
    // Only plain and bit-field pixels have a fixed size (RLE runs do not).
    if (h.compression != 0 && h.compression != 3 && h.compression != 6)
        return false;
    return h.fileSize < h.pixelOffset + stride(h) * h.height;
}

} // namespace

QImage ReadBitmap(const QString& path)
{
    const auto fail = [&](const QString& why) -> EPicture {
        return EPicture(QStringLiteral("Cannot read the bitmap \"%1\": %2").arg(path, why));
    };
    struct stat st;
    if (::stat(EncodeFileName(path).constData(), &st) != 0)
        throw fail(QStringLiteral("no such file"));
    if (!S_ISREG(st.st_mode))
        throw fail(QStringLiteral("not a file"));
    QFile file;
    if (!OpenForReading(file, path))
        throw fail(QStringLiteral("cannot be opened"));
    QImageReader reader(&file, "bmp");
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        throw fail(QStringLiteral("not a Windows bitmap"));
    BitmapHeader header;
    if (readHeader(path, header)) {
        if (tooLarge(header))
            throw fail(QStringLiteral("the bitmap is too large (%1 x %2 pixels)")
                           .arg(header.width)
                           .arg(header.height));
        if (cutOff(header))
            throw fail(QStringLiteral("the file is cut off"));
    }
    AllocationLimit limit(kMaxBitmapMiB);
    QImage image = reader.read();
    if (image.isNull())
        throw fail(reader.errorString());
    return image;
}

bool SampleUncompressedBitmap(const QString& path, QImage& dest)
{
    return SampleUncompressedBitmap(path, dest, QRect());
}

bool SampleUncompressedBitmap(const QString& path, QImage& dest, QRect part)
{
    BitmapHeader h;
    if (!readHeader(path, h) || h.coreHeader || h.compression != 0 ||
        (h.bits != 24 && h.bits != 32) || h.width <= 0 || h.height <= 0 || cutOff(h))
        return false;
    const QRect whole(0, 0, int(std::min<qint64>(h.width, INT_MAX)),
                      int(std::min<qint64>(h.height, INT_MAX)));
    if (part.isNull())
        part = whole;
    if (!whole.contains(part))
        return false;
    QFile file;
    if (!OpenForReading(file, path))
        return false;
    const int w = dest.width();
    const int hOut = dest.height();
    const qint64 bytesPerPixel = h.bits / 8;
    std::vector<qint64> columns(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        columns[std::size_t(x)] = (part.left() + SampleAt(x, part.width(), w)) * bytesPerPixel;
    QByteArray row;
    qint64 loaded = -1;
    for (int y = 0; y < hOut; ++y) {
        const qint64 sy = part.top() + SampleAt(y, part.height(), hOut);
        if (sy != loaded) {
            const qint64 fileRow = h.topDown ? sy : h.height - 1 - sy;
            if (!file.seek(h.pixelOffset + fileRow * stride(h)))
                return false;
            row = file.read(stride(h));
            if (row.size() != stride(h))
                return false;
            loaded = sy;
        }
        const auto* src = reinterpret_cast<const uchar*>(row.constData());
        auto* out = reinterpret_cast<QRgb*>(dest.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uchar* p = src + columns[std::size_t(x)];
            out[x] = qRgb(p[2], p[1], p[0]);
        }
    }
    return true;
}

} // namespace quorvel
