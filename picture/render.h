// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "picture/picture.h"
#include "picture/rowtarget.h"

#include <QList>
#include <QRect>
#include <memory>
#include <vector>

namespace quorvel {

// The source pixel under the centre of destination pixel `d` (counted from
// the drawn rectangle's edge): floor((d + 0.5) * pictureSize / drawnSize).
qint64 SampleAt(qint64 d, qint64 pictureSize, qint64 drawnSize);

// Draws the picture `source` (JPEG, PNG or WebP) into `dest` (black) where
// `settings` place it, streamed: only the rows (and, for JPEG, columns) that
// land in `dest` are decoded, each sampled straight into its destination
// row. `reducedDecode` lets a fit-mode downscale decode at a smaller size
// first (JPEG DCT scaling, WebP's scaler).
void DrawPicture(const QString& source, RowTarget& dest, const StretchSettings& settings,
                 bool reducedDecode);

// A 24-bit picture in memory laid out as a Windows bitmap's pixel array
// (BGR, rows padded to 4 bytes, the bottom row first), black when made, so
// the whole of it goes to a bitmap file in one write.
class Canvas24
{
public:
    explicit Canvas24(QSize size); // throws EPicture when memory runs out
    QSize size() const { return m_size; }
    std::size_t stride() const { return m_stride; }
    unsigned char* row(int y)
    {
        return m_data.get() + std::size_t(m_size.height() - 1 - y) * m_stride;
    }
    const unsigned char* row(int y) const
    {
        return m_data.get() + std::size_t(m_size.height() - 1 - y) * m_stride;
    }
    // The pixel array as a bitmap file stores it.
    const unsigned char* pixels() const { return m_data.get(); }
    std::size_t bytes() const { return m_stride * std::size_t(m_size.height()); }

private:
    struct Free
    {
        void operator()(unsigned char* p) const;
    };
    QSize m_size;
    std::size_t m_stride;
    std::unique_ptr<unsigned char, Free> m_data;
};

// Draws the picture `source` into each of `areas` of `canvas` (rects inside
// it), placed by `settings` as if each area were the screen and clipped to
// it, in a single decoding pass: every source row that any area samples is
// decoded once and sampled into all of them.
void DrawPictureAreas(const QString& source, Canvas24& canvas, const QList<QRect>& areas,
                      const StretchSettings& settings);

// Fills the whole of `dest` (Format_RGB32) from `source` with the same
// nearest-neighbour sampling (for pictures already in memory).
void SampleImage(const QImage& source, QImage& dest);

} // namespace quorvel
