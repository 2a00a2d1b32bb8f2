#pragma once

#include "picture/picture.h"
#include "picture/rowtarget.h"

#include <QList>
#include <QRect>
#include <vector>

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

// A 24-bit picture in memory with the rows of a Windows bitmap (BGR, padded
// to 4 bytes) stored top-down, black when made.
class Canvas24
{
public:
    explicit Canvas24(QSize size); // throws EPicture when memory runs out
    QSize size() const { return m_size; }
    unsigned char* row(int y) { return m_data.data() + std::size_t(y) * m_stride; }
    const unsigned char* row(int y) const { return m_data.data() + std::size_t(y) * m_stride; }

private:
    QSize m_size;
    std::size_t m_stride;
    std::vector<unsigned char> m_data;
};

// Draws the JPEG `source` into each of `areas` of `canvas` (rects inside
// it), placed by `settings` as if each area were the screen and clipped to
// it, in a single decoding pass: every source row that any area samples is
// decoded once and sampled into all of them.
void DrawJpegAreas(const QString& source, Canvas24& canvas, const QList<QRect>& areas,
                   const StretchSettings& settings);

// Fills the whole of `dest` (Format_RGB32) from `source` with the same
// nearest-neighbour sampling (for pictures already in memory).
void SampleImage(const QImage& source, QImage& dest);

} // namespace quorvel
