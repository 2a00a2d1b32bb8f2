// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "picture/picture.h"

#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>

// Helpers the picture tests share to build stretch settings, render a
// picture to a screen bitmap and read it back, and compare colours.
namespace checks {

// Stretch settings of one test row; `size` is the Resize size.
quorvel::StretchSettings SettingsOf(quorvel::StretchMode mode, int position, QSize size = {});

// A bitmap the picture layer wrote, read strictly; on failure a null image
// and a warning that says why.
QImage ReadScreenBitmap(const QString& path);

// Fits `source` to `screen` into the bitmap `target` and reads that back.
QImage FitToBitmap(const QString& source, const QString& target, QSize screen,
                   const quorvel::StretchSettings& s);

// Letters to colours for hand-written expectations: R, G, B, W (white),
// Y (yellow), C (cyan); anything else is black.
QRgb ColourOf(char c);

// The largest difference of the red, green and blue channels of two colours.
int MaxChannelDiff(QRgb a, QRgb b);

} // namespace checks
