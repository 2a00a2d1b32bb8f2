// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace quorvel {

// The largest decoded bitmap accepted, in MiB (a 128-megapixel 32-bit one).
inline constexpr int kMaxBitmapMiB = 512;

// Reads a Windows bitmap (1, 4, 8, 16, 24 or 32 bits, RLE, bit fields,
// top-down) with Qt's reader under an allocation limit, so that a hostile
// header cannot exhaust memory. Throws EPicture.
QImage ReadBitmap(const QString& path);

// Fills `dest` (Format_RGB32) from an uncompressed 24- or 32-bit bitmap by
// reading only the rows it samples, straight from the file. False when the
// file is of another kind (then use ReadBitmap).
bool SampleUncompressedBitmap(const QString& path, QImage& dest);
// The same for the part `part` of the bitmap (top-down pixel coordinates);
// false also when the part does not lie within the bitmap.
bool SampleUncompressedBitmap(const QString& path, QImage& dest, QRect part);

} // namespace quorvel
