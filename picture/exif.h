// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>
#include <cstddef>

namespace quorvel {

// The Orientation tag (1..8) of an EXIF block as a JPEG APP1 segment carries
// it: "Exif\0\0" followed by a TIFF structure. The block comes from outside:
// every count and offset is checked against its size, and only the first
// directory is read, so no chain of offsets can loop. Anything missing,
// damaged or out of range gives 1, the picture as stored.
int ExifOrientation(const unsigned char* data, std::size_t size);
// The same for the TIFF structure alone, as PNG's eXIf chunk holds it. A
// leading "Exif\0\0", as some writers put in WebP's EXIF chunk, is skipped.
int TiffOrientation(const unsigned char* data, std::size_t size);

// How an orientation maps the picture as shown onto the picture as stored.
// A shown pixel (x, y) comes from the stored pixel found by swapping the two
// coordinates when `transposed`, then mirroring the stored column and row
// where the flags say so. Values outside 1..8 mean "as stored".
struct Orientation
{
    bool transposed = false;
    bool flipRows = false;    // the stored rows are read bottom to top
    bool flipColumns = false; // the stored columns are read right to left

    static Orientation FromExif(int value);
    bool isIdentity() const { return !transposed && !flipRows && !flipColumns; }
    // The shown size of a stored picture.
    QSize shown(QSize stored) const { return transposed ? stored.transposed() : stored; }
};

} // namespace quorvel
