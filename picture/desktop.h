// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "picture/picture.h"
#include "platform/services.h"

#include <QList>
#include <QRect>
#include <QStringList>

// The wallpaper of a desktop made of several monitors: one bitmap of the
// monitors' bounding box, each monitor's picture fitted to that monitor as if
// it were the screen, black where no monitor is.
namespace quorvel {

struct DesktopLayout
{
    // The bounding box of all monitors, in desktop coordinates (may start at
    // negative offsets).
    QRect bounds;
    // In the order given; none has an empty rect.
    QList<MonitorInfo> monitors;

    // The flagged primary monitor, else the largest (MainMonitorIndex).
    int primaryIndex() const;
    // Monitor `i`'s rect inside the desktop bitmap.
    QRect localRect(int i) const { return monitors.at(i).geometry.translated(-bounds.topLeft()); }
    QSize size() const { return bounds.size(); }
};

// Drops monitors without area. Throws EPicture when none is left or the
// bounding box is too large for a bitmap.
DesktopLayout MakeDesktopLayout(const QList<MonitorInfo>& monitors);

// Renders `sources[i]` onto monitor `i` of `layout` (fitted with `settings`
// to that monitor's size) and writes the desktop bitmap to `target` and, when
// `monitorTargets` is not empty, monitor `i`'s part to `monitorTargets[i]`.
// Each distinct source is decoded once, all its monitors drawn in one pass.
// All files are replaced atomically and only after every picture has been
// drawn: on any failure (EPicture) every target is left as it was. With a
// single monitor this is FitPictureToScreen, streamed to the file.
void FitPicturesToDesktop(const QStringList& sources, const DesktopLayout& layout,
                          const StretchSettings& settings, const QString& target,
                          const QStringList& monitorTargets = {});

// Cuts monitor `i`'s part out of the desktop bitmap `desktop` (as
// FitPicturesToDesktop wrote it for `layout`) into `monitorTargets[i]`,
// reading the desktop once. Throws EPicture, leaving every target as it was,
// when the bitmap is not a 24-bit bitmap of the layout's size.
void CropDesktopBitmap(const QString& desktop, const DesktopLayout& layout,
                       const QStringList& monitorTargets);

// The part `part` of a 24-bit bitmap written by the picture layer, sampled
// into a preview of `size`, reading only the rows it needs. Throws EPicture.
QImage LoadPreviewPart(const QString& bitmap, QRect part, QSize size);

} // namespace quorvel
