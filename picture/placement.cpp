// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/placement.h"

#include "common/registry.h"

#include <algorithm>

namespace quorvel {

StretchSettings ReadStretchSettings()
{
    // One guarded group in the order of the values: the first failing read
    // keeps it and every later value at the defaults.
    StretchSettings s;
    try {
        TRegistry reg;
        if (!reg.OpenKey(QLatin1String(kSettingsKey), true))
            return s;
        s.mode = StretchModeFromText(reg.ReadString(QStringLiteral("StretchWallpaper")));
        s.position = reg.ReadInteger(QStringLiteral("StretchWallpaperPosition"));
        s.width = reg.ReadInteger(QStringLiteral("StretchWallpaperWidth"));
        s.height = reg.ReadInteger(QStringLiteral("StretchWallpaperHeight"));
    } catch (const std::exception&) {
        // Settings failures are never shown; the picture is still drawn.
    }
    return s;
}

StretchMode StretchModeFromText(const QString& text)
{
    if (text == QLatin1String("Original"))
        return StretchMode::Original;
    if (text == QLatin1String("Resize"))
        return StretchMode::Resize;
    if (text == QLatin1String("Zoom"))
        return StretchMode::Zoom;
    if (text == QLatin1String("Scale"))
        return StretchMode::Scale;
    return StretchMode::FitToScreen;
}

void WriteNewAccountStretchDefaults()
{
    try {
        TRegistry reg;
        if (reg.KeyExists(QLatin1String(kSettingsKey)) ||
            !reg.OpenKey(QLatin1String(kSettingsKey), true))
            return;
        reg.WriteString(QStringLiteral("StretchWallpaper"), QStringLiteral("Zoom"));
        reg.WriteInteger(QStringLiteral("StretchWallpaperPosition"), 0);
        reg.WriteString(QStringLiteral("StretchScreenSaver"), QStringLiteral("Zoom"));
    } catch (const std::exception&) {
        // Read again as a missing key next time; nothing is shown.
    }
}

Placement Place(QSize screen, QSize picture, const StretchSettings& settings)
{
    const qint64 sw = screen.width();
    const qint64 sh = screen.height();
    Placement p;
    int position = settings.position;
    switch (settings.mode) {
    case StretchMode::FitToScreen:
        p.width = sw;
        p.height = sh;
        break;
    case StretchMode::Original:
        p.width = picture.width();
        p.height = picture.height();
        break;
    case StretchMode::Resize:
        p.width = settings.width;
        p.height = settings.height;
        break;
    case StretchMode::Zoom:
    case StretchMode::Scale: {
        const qint64 pw = picture.width();
        const qint64 ph = picture.height();
        if (pw <= 0 || ph <= 0 || sw <= 0 || sh <= 0)
            break;
        // Zoom takes the larger of the two factors, Scale the smaller; the
        // other side is rounded to the nearest pixel.
        const bool screenWider = sw * ph >= sh * pw;
        if ((settings.mode == StretchMode::Zoom) == screenWider) {
            p.width = sw;
            p.height = std::max<qint64>(1, (2 * ph * sw + pw) / (2 * pw));
        } else {
            p.height = sh;
            p.width = std::max<qint64>(1, (2 * pw * sh + ph) / (2 * ph));
        }
        // No position, or one outside the list, means centred.
        if (position < 0 || position > 8)
            position = 0;
        break;
    }
    }
    if (p.isEmpty())
        return p;
    // Division truncates toward zero, also for negative differences.
    switch (position) {
    case 0:
    case 3:
    case 4:
        p.left = (sw - p.width) / 2;
        break;
    case 2:
    case 6:
    case 8:
        p.left = sw - p.width;
        break;
    default:
        break;
    }
    switch (position) {
    case 0:
    case 1:
    case 2:
        p.top = (sh - p.height) / 2;
        break;
    case 4:
    case 7:
    case 8:
        p.top = sh - p.height;
        break;
    default:
        break;
    }
    return p;
}

QRect PictureRect(QSize screen, QSize picture, const StretchSettings& settings)
{
    const Placement p = Place(screen, picture, settings);
    if (p.isEmpty())
        return {};
    return QRect(int(p.left), int(p.top), int(p.width), int(p.height));
}

void CheckScreenSize(QSize screen)
{
    // A 24-bit bitmap row and the whole bitmap must stay addressable.
    constexpr qint64 kMaxSide = 65535;
    constexpr qint64 kMaxBytes = qint64(1) << 31;
    const qint64 w = screen.width();
    const qint64 h = screen.height();
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || ((w * 3 + 3) & ~3) * h >= kMaxBytes)
        throw EPicture(QStringLiteral("Invalid screen size %1 x %2").arg(w).arg(h));
}

} // namespace quorvel
