// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// HEIF test pictures made with libheif's own encoders (HEVC through x265,
// AV1 through aom, both in Debian 12's libheif1).
namespace fixtures {

enum class HeifCodec
{
    Hevc,
    Av1
};

struct HeifOptions
{
    int orientation = 1; // an EXIF orientation value, stored as rotation and mirror boxes
    QByteArray exif;     // an EXIF block to attach, when set
    int bits = 8;        // 8, or 10 (HEVC only: aom aborts on deeper pictures)
    QImage thumbnail;    // stored as the picture's thumbnail, when set
};

// Whether this libheif can encode `codec`.
bool CanEncodeHeif(HeifCodec codec);

// Encodes `image` (its alpha kept when it has an alpha channel) at high
// quality. Returns the file, or an empty array with `error` set.
QByteArray EncodeHeif(const QImage& image, HeifCodec codec, const HeifOptions& options = {},
                      QString* error = nullptr);

} // namespace fixtures
