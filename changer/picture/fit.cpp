/*
 * Renders a JPEG onto a black picture of a given size, either into a bitmap file for the desktop
 * or into a QImage in memory. The shorter FitPictureToScreen() overloads fill in the screen size
 * and the stored stretch settings and end in the longest one. Both ways check the size, make the
 * black picture and let DrawJpeg() paint over it, so whatever the JPEG does not cover stays black.
 */
#include "changer/picture/bmpfile.h"
#include "changer/picture/picture.h"
#include "changer/picture/placement.h"
#include "changer/picture/render.h"
#include "platform/services.h"

#include <cstring>

namespace quorvel {
namespace {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "Format_RGB32 rows are filled as B, G, R, A bytes");

QImage blackImage(QSize size, QImage::Format format)
{
    QImage image(size, format);
    // QImage reports a failed allocation by being null, not by throwing.
    if (image.isNull())
        throw EPicture(QStringLiteral("Not enough memory for a %1 x %2 picture")
                           .arg(size.width())
                           .arg(size.height()));
    if (format == QImage::Format_RGB32)
        image.fill(0xFF000000u); // opaque black, as the format requires
    else // also zeroes the row padding, which goes into the bitmap file
        std::memset(image.bits(), 0, std::size_t(image.sizeInBytes()));
    return image;
}

} // namespace

void FitPictureToScreen(const QString& source, const QString& target, const IScreenInfo& screen)
{
    FitPictureToScreen(source, target, screen.primaryScreenSize());
}

void FitPictureToScreen(const QString& source, const QString& target, QSize screen)
{
    FitPictureToScreen(source, target, screen, ReadStretchSettings());
}

void FitPictureToScreen(const QString& source, const QString& target, QSize screen,
                        const StretchSettings& settings)
{
    CheckScreenSize(screen);
    QImage bitmap = blackImage(screen, QImage::Format_BGR888);
    DrawJpeg(source, bitmap, settings, false);
    SaveBitmap24(bitmap, target);
}

QImage RenderPicture(const QString& source, QSize area, bool stretch)
{
    CheckScreenSize(area);
    QImage image = blackImage(area, QImage::Format_RGB32);
    // The stored settings are not read here: with `stretch` on, the defaults of StretchSettings
    // apply.
    StretchSettings settings;
    if (!stretch) {
        settings.mode = StretchMode::Original;
        settings.position = 0; // centred, cropped equally on both sides
    }
    DrawJpeg(source, image, settings, stretch);
    return image;
}

} // namespace quorvel
