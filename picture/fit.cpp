// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/atomicfile.h"
#include "picture/picture.h"
#include "picture/placement.h"
#include "picture/render.h"
#include "picture/rowtarget.h"
#include "platform/services.h"

namespace quorvel {
namespace {

// Fits one picture to a given size, either into a bitmap file or into an image in memory. The
// FitPictureToScreen overloads fill in the screen size and the saved settings step by step and end
// in the one that draws and commits. The RenderPicture overloads build their own settings instead
// and draw through an ImageTarget onto a black image.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "Format_RGB32 rows are filled as B, G, R, A bytes");

QImage blackImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        throw EPicture(QStringLiteral("Not enough memory for a %1 x %2 picture")
                           .arg(size.width())
                           .arg(size.height()));
    image.fill(0xFF000000u); // opaque black, as the format requires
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
    // Rows go to the file as they are drawn; only a committed file replaces
    // the target.
    try {
        // If drawing throws, commit is not reached and the old target stays.
        AtomicFile file(target);
        BitmapFileTarget bitmap(file, screen);
        DrawPicture(source, bitmap, settings, false);
        file.commit();
    } catch (const EFileError& e) {
        throw EPictureWrite(e.message()); // the picture layer reports EPicture only
    }
}

QImage RenderPicture(const QString& source, QSize area, bool stretch)
{
    CheckScreenSize(area);
    QImage image = blackImage(area);
    ImageTarget rows(image);
    // The saved settings are not read here, so the result depends on the arguments alone; with
    // stretch set, the defaults of StretchSettings apply.
    StretchSettings settings;
    if (!stretch) {
        settings.mode = StretchMode::Original;
        settings.position = 0; // centred, cropped equally on both sides
    }
    DrawPicture(source, rows, settings, stretch);
    return image;
}

QImage RenderPicture(const QString& source, QSize area, StretchMode mode)
{
    // Modes that do not keep proportions are reduced to a yes or no: Original passes false, the
    // others true.
    if (!KeepsProportions(mode))
        return RenderPicture(source, area, mode != StretchMode::Original);
    CheckScreenSize(area);
    QImage image = blackImage(area);
    ImageTarget rows(image);
    StretchSettings settings;
    settings.mode = mode;
    // Centred, as in the overload above, whatever position the user has saved.
    settings.position = 0;
    DrawPicture(source, rows, settings, true);
    return image;
}

} // namespace quorvel
