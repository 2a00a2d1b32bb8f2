#pragma once

#include "picture/picture.h"
#include "picture/rowtarget.h"

namespace quorvel {

// The source pixel under the centre of destination pixel `d` (counted from
// the drawn rectangle's edge): floor((d + 0.5) * pictureSize / drawnSize).
qint64 SampleAt(qint64 d, qint64 pictureSize, qint64 drawnSize);

// Draws the JPEG `source` into `dest` (black) where `settings` place it,
// streamed: only the rows and columns that land in `dest` are decoded, each
// sampled straight into its destination row. `dctScaling` lets a fit-mode
// downscale decode at a reduced DCT size first.
void DrawJpeg(const QString& source, RowTarget& dest, const StretchSettings& settings,
              bool dctScaling);

// Fills the whole of `dest` (Format_RGB32) from `source` with the same
// nearest-neighbour sampling (for pictures already in memory).
void SampleImage(const QImage& source, QImage& dest);

} // namespace quorvel
