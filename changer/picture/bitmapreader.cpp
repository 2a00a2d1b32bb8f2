/*
 * Reads a Windows bitmap file into a QImage, or throws an EPicture that names the file and the
 * reason. The checks run from cheap to costly: the file itself, its format, the size in its
 * header, and only then the decoding. AllocationLimit raises or lowers Qt's process-wide limit for
 * that last step and puts the old value back on return or throw.
 */
#include "changer/picture/bitmapreader.h"

#include "changer/picture/picture.h"

#include <QFileInfo>
#include <QImageReader>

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
    // A copy would restore the old limit a second time, at the end of its own life.
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

private:
    int m_old;
};

} // namespace

QImage ReadBitmap(const QString& path)
{
    const auto fail = [&](const QString& why) -> EPicture {
        return EPicture(QStringLiteral("Cannot read the bitmap \"%1\": %2").arg(path, why));
    };
    if (!QFileInfo(path).isFile())
        throw fail(QFileInfo::exists(path) ? QStringLiteral("not a file")
                                           : QStringLiteral("no such file"));
    // The format is fixed and the content is not probed, so a JPEG under a .BMP name is refused
    // rather than decoded.
    QImageReader reader(path, "bmp");
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        throw fail(QStringLiteral("not a Windows bitmap"));
    // Checked before decoding: Qt would otherwise report only a vague error.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw fail(QStringLiteral("the bitmap header is damaged"));
    // Reckoned at 4 bytes a pixel. The cast comes first because 40000 x 40000 x 4 is 6.4 thousand
    // million, too much for an int.
    if (qint64(size.width()) * size.height() * 4 > qint64(kMaxBitmapMiB) * 1024 * 1024)
        throw fail(QStringLiteral("the bitmap is too large (%1 x %2 pixels)")
                       .arg(size.width())
                       .arg(size.height()));
    AllocationLimit limit(kMaxBitmapMiB);
    QImage image = reader.read();
    if (image.isNull())
        throw fail(reader.errorString());
    return image;
}

} // namespace quorvel
