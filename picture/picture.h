// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/errors.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

// The picture layer: JPEG, PNG, WebP and HEIF pictures fitted to the screen as wallpaper
// bitmaps, rendered for the screen saver and the previews, and dropped-in
// bitmaps turned into JPEG. No widget dependency.
namespace quorvel {

class IScreenInfo;

// A picture that cannot be read, decoded or written.
class EPicture : public EQuorvel
{
public:
    using EQuorvel::EQuorvel;
};

// The picture was read, but its bitmap could not be written (a full disk, a
// folder that refuses writes): another picture would fare no better.
class EPictureWrite : public EPicture
{
public:
    using EPicture::EPicture;
};

enum class StretchMode
{
    FitToScreen,
    Original,
    Resize,
    Zoom,
    Scale
};

// Zoom (cover the screen, cut the overflow) and Scale (the whole picture,
// with bars) keep the picture's proportions and are resampled smoothly.
inline bool KeepsProportions(StretchMode mode)
{
    return mode == StretchMode::Zoom || mode == StretchMode::Scale;
}

struct StretchSettings
{
    StretchMode mode = StretchMode::FitToScreen;
    int position = -1; // 0..8, -1 when none applies
    int width = 0;     // for Resize
    int height = 0;
};

// Reads the four stretch values from the settings store with the changer's
// read rules (a failing read keeps the rest at their defaults).
StretchSettings ReadStretchSettings();

// On a brand-new account (no settings key yet) creates the key with the
// proportional default: "Zoom" for the wallpaper and the screen saver,
// position 0. Does nothing where the key exists, so a missing value of an
// existing key still means fit to screen. Failures are not reported.
void WriteNewAccountStretchDefaults();

// Where a picture of `picture` size lands on a screen of `screen` size. May
// reach outside the screen; an empty rect draws nothing.
QRect PictureRect(QSize screen, QSize picture, const StretchSettings& settings);

// Renders the picture `source` on black into a screen-sized 24-bit BMP at
// `target`, atomically. Throws EPicture and leaves `target` untouched on any
// failure. The first form reads the stretch settings afresh.
void FitPictureToScreen(const QString& source, const QString& target, const IScreenInfo& screen);
void FitPictureToScreen(const QString& source, const QString& target, QSize screen);
void FitPictureToScreen(const QString& source, const QString& target, QSize screen,
                        const StretchSettings& settings);

// Renders the picture `source` into an image of `area` size, streamed (never
// holding the full picture): stretched to the whole area, or at its own size
// centred and cropped, on black. Throws EPicture.
QImage RenderPicture(const QString& source, QSize area, bool stretch);
// The same in any mode, the picture centred (position 0).
QImage RenderPicture(const QString& source, QSize area, StretchMode mode);

// The stretch mode a stored mode text names: "Original", "Resize", "Zoom"
// and "Scale" exactly; any other text is fit to screen.
StretchMode StretchModeFromText(const QString& text);

// A small stretched preview of a JPEG, PNG, WebP, HEIF or BMP picture. Throws EPicture.
QImage LoadPreview(const QString& source, QSize size);

// Converts a Windows bitmap to a baseline colour JPEG at quality 90,
// atomically. Throws EPicture and leaves `target` untouched on failure.
void BitmapToJpeg(const QString& source, const QString& target);

} // namespace quorvel
