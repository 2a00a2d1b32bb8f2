// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/placement.h"

#include "common/registry.h"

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
        const QString mode = reg.ReadString(QStringLiteral("StretchWallpaper"));
        if (mode == QLatin1String("Original"))
            s.mode = StretchMode::Original;
        else if (mode == QLatin1String("Resize"))
            s.mode = StretchMode::Resize;
        s.position = reg.ReadInteger(QStringLiteral("StretchWallpaperPosition"));
        s.width = reg.ReadInteger(QStringLiteral("StretchWallpaperWidth"));
        s.height = reg.ReadInteger(QStringLiteral("StretchWallpaperHeight"));
    } catch (const std::exception&) {
        // Settings failures are never shown; the picture is still drawn.
    }
    return s;
}

Placement Place(QSize screen, QSize picture, const StretchSettings& settings)
{
    const qint64 sw = screen.width();
    const qint64 sh = screen.height();
    Placement p;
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
    }
    if (p.isEmpty())
        return p;
    // Division truncates toward zero, also for negative differences.
    switch (settings.position) {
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
    switch (settings.position) {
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
