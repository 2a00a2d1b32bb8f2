#pragma once

#include "changer/picture/picture.h"

namespace quorvel {

// Draws the JPEG `source` into `dest` (black, Format_BGR888 or Format_RGB32)
// where `settings` place it, streamed: only the rows and columns that land in
// `dest` are decoded, each sampled straight into its destination row.
// `dctScaling` lets a fit-mode downscale decode at a reduced DCT size first.
void DrawJpeg(const QString& source, QImage& dest, const StretchSettings& settings,
              bool dctScaling);

// Fills the whole of `dest` from `source` with the same nearest-neighbour
// sampling (for pictures already in memory).
void SampleImage(const QImage& source, QImage& dest);

} // namespace quorvel
