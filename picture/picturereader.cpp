// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/picturereader.h"

#include "common/regularfile.h"
#include "picture/heifreader.h"
#include "picture/jpegreader.h"
#include "picture/picture.h"
#include "picture/pngreader.h"
#include "picture/webpreader.h"

#include <QFileInfo>
#include <atomic>
#include <cstring>
#include <unistd.h>

namespace quorvel {
namespace {

// One count for the whole process; atomic, so start() calls on different threads lose no
// increment.
std::atomic<quint64> g_decodePasses{0};

enum class Format
{
    Jpeg,
    Png,
    Webp,
    Heif,
    Unknown
};

// The major brands of an ISO media file's "ftyp" box that name a still
// picture: HEVC (heic, heix, heim, heis), AV1 (avif, avis), and the general
// image brands (mif1, msf1) the others build on.
bool IsHeifBrand(const unsigned char* brand)
{
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc",
                                          "hevx", "avif", "avis", "mif1", "msf1"};
    // The brand bytes carry no terminating zero, so exactly four are compared.
    for (const char* known : kBrands) {
        if (std::memcmp(brand, known, 4) == 0)
            return true;
    }
    return false;
}

// Each test checks `n` before touching the bytes, so a short file or a failed read (n = -1) falls
// through to Unknown.
Format FormatOfBytes(const unsigned char* b, ssize_t n)
{
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return Format::Jpeg;
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return Format::Png;
    // Bytes 4 to 7 hold the RIFF size, which varies by file, so only the tags around it are
    // compared.
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0)
        return Format::Webp;
    if (n >= 12 && std::memcmp(b + 4, "ftyp", 4) == 0 && IsHeifBrand(b + 8))
        return Format::Heif;
    return Format::Unknown;
}

// Never returns Unknown: a missing or unlisted suffix gives Jpeg, so OpenPicture always has a
// decoder to choose.
Format FormatOfName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0)
        return Format::Png;
    if (suffix.compare(QLatin1String("webp"), Qt::CaseInsensitive) == 0)
        return Format::Webp;
    for (const char* heif : {"heic", "heif", "avif"}) {
        if (suffix.compare(QLatin1String(heif), Qt::CaseInsensitive) == 0)
            return Format::Heif;
    }
    return Format::Jpeg;
}

} // namespace

void PictureReader::decodeCovering(int, int, bool) {}

// Returning 0 tells the caller that rows still begin at column 0, so its column offsets stay right
// without a crop.
int PictureReader::cropColumns(int, int)
{
    return 0;
}

// The layout must be stored before startDecoding(), which may depend on it: PngReader adds its
// filler byte there for BGRA. A pass that then throws is still counted.
void PictureReader::start(Layout layout)
{
    ++g_decodePasses;
    m_layout = layout;
    startDecoding();
}

quint64 PictureReader::DecodePasses()
{
    return g_decodePasses.load();
}

std::unique_ptr<PictureReader> OpenPicture(const QString& path)
{
    RegularFile file = OpenRegularFile(path);
    if (!file.isOpen())
        throw EPicture(
            QStringLiteral("Cannot open the picture \"%1\": %2").arg(path, file.errorString()));
    unsigned char head[12];
    ssize_t got;
    // pread leaves the file position at the start, where a decoder reading on from this
    // descriptor, as PngReader does, needs it.
    do
        got = ::pread(file.fd(), head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    Format format = FormatOfBytes(head, got);
    if (format == Format::Unknown)
        format = FormatOfName(path);
    switch (format) {
    case Format::Png:
        // The open file itself is handed over, so the decoder reads the file whose bytes were
        // tested even if the path has since been replaced.
        return std::make_unique<PngReader>(path, std::move(file));
    case Format::Webp:
        return std::make_unique<WebpReader>(path, std::move(file));
    case Format::Heif:
        return std::make_unique<HeifReader>(path, std::move(file));
    default:
        return std::make_unique<JpegReader>(path, std::move(file));
    }
}

QString PictureFailurePrefix(const QString& path)
{
    return QStringLiteral("Cannot read the picture \"%1\": ").arg(path);
}

// The numbers are filled in before the prefix is joined, so a "%1" within the path is left alone.
QString PictureTooLarge(const QString& path, qint64 width, qint64 height)
{
    return PictureFailurePrefix(path) +
           QStringLiteral("the picture is too large (%1 x %2 pixels)").arg(width).arg(height);
}

} // namespace quorvel
