// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "picture/exif.h"
#include "picture/placement.h"
#include "picture/render.h"
#include "picture/rowtarget.h"

#include <QRect>
#include <QSize>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The drawing of one decoded picture into its destinations ("lanes": a
// screen, or one monitor's area of the desktop). The decoder gives stored
// rows top to bottom; each lane takes the rows it needs and fills its
// destination lines: rows, or columns where the picture is shown turned.
namespace quorvel {

class PictureReader;

template <int Bpp>
void sampleRow(const unsigned char* src, unsigned char* dst, const int* offsets, int count)
{
    for (int i = 0; i < count; ++i, dst += Bpp)
        std::memcpy(dst, src + offsets[i], Bpp);
}

// Horizontal sampling of one source row into a destination span.
class RowSampler
{
public:
    // `mirrored` reads the row from its right end (a mirrored orientation).
    RowSampler(qint64 left, qint64 drawnWidth, int pictureWidth, int firstX, int endX,
               bool mirrored = false)
        : m_count(endX - firstX)
    {
        m_columns.resize(std::size_t(m_count));
        for (int i = 0; i < m_count; ++i) {
            const int column = int(SampleAt(firstX + i - left, pictureWidth, drawnWidth));
            m_columns[std::size_t(i)] = mirrored ? pictureWidth - 1 - column : column;
        }
        const auto [low, high] = std::minmax_element(m_columns.begin(), m_columns.end());
        m_first = *low;
        m_last = *high;
        // Consecutive columns (the picture at its own size) copy in one go.
        m_contiguous = !mirrored && m_columns.back() - m_columns.front() == m_count - 1;
    }

    int firstColumn() const { return m_first; }
    int lastColumn() const { return m_last; }

    // Columns are counted from `cropOffset` in the decoded rows.
    void setLayout(int cropOffset, int bpp)
    {
        m_bpp = bpp;
        m_offsets.resize(m_columns.size());
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            m_offsets[i] = (m_columns[i] - cropOffset) * bpp;
    }

    void sample(const unsigned char* src, unsigned char* dst) const
    {
        if (m_contiguous)
            std::memcpy(dst, src + m_offsets.front(), std::size_t(m_count) * std::size_t(m_bpp));
        else if (m_bpp == 3)
            sampleRow<3>(src, dst, m_offsets.data(), m_count);
        else
            sampleRow<4>(src, dst, m_offsets.data(), m_count);
    }

private:
    int m_count;
    int m_bpp = 3;
    int m_first = 0;
    int m_last = 0;
    bool m_contiguous = false;
    std::vector<int> m_columns;
    std::vector<int> m_offsets;
};

// Gathers finished destination lines (rows, or columns when `transposed`)
// in a band of at most 4 MiB and writes the band to the target as one block,
// turned into rows first where the lines are columns. Lines come one after
// the other in the direction `step` (+1 or -1). Where `direct` is allowed
// and the lines are rows in increasing order, each line is the target's own
// row (no band, no copy): the caller then writes a line before asking for
// the next and never reads an earlier one.
class LineBand
{
public:
    LineBand(RowTarget& target, bool transposed, int step, int alongFirst, int alongCount,
             int lines, int bpp, bool direct = false);
    // The buffer for destination line `line`, the next one in order.
    unsigned char* next(int line);
    std::size_t lineBytes() const { return m_lineBytes; }
    // Writes what the band holds.
    void flush();

private:
    RowTarget& m_target;
    bool m_transposed;
    bool m_direct;
    int m_step;
    int m_bpp;
    int m_alongFirst;
    int m_alongCount;
    std::size_t m_lineBytes;
    int m_bandLines;
    int m_bandFirst = 0;
    int m_bandCount = 0;
    std::vector<unsigned char> m_band;
    std::vector<unsigned char> m_turned;
};

// One destination fed with stored rows in increasing order.
class Lane
{
public:
    virtual ~Lane() = default;
    // The stored columns the lane reads (decoded coordinates).
    virtual int firstColumn() const = 0;
    virtual int lastColumn() const = 0;
    // Decoded rows start at column `cropOffset`.
    virtual void setLayout(int cropOffset) = 0;
    virtual bool done() const = 0;
    // The next stored row the lane needs.
    virtual qint64 wantedRow() const = 0;
    // Stored row `row` (== wantedRow()).
    virtual void take(qint64 row, const unsigned char* src) = 0;
};

// Nearest-neighbour sampling of a picture shown turned or mirrored: each
// destination line samples one stored row.
class OrientedLane : public Lane
{
public:
    // `decoded` is the stored picture's decoded size, `visible` the part of
    // the target the picture covers.
    OrientedLane(RowTarget& target, const Placement& p, Orientation o, QSize decoded, QRect visible,
                 int bpp);
    int firstColumn() const override { return m_columns->firstColumn(); }
    int lastColumn() const override { return m_columns->lastColumn(); }
    void setLayout(int cropOffset) override { m_columns->setLayout(cropOffset, m_bpp); }
    bool done() const override { return m_remaining == 0; }
    qint64 wantedRow() const override { return storedRowOf(m_next); }
    void take(qint64 row, const unsigned char* src) override;

private:
    qint64 storedRowOf(int line) const;

    int m_step;
    int m_bpp;
    qint64 m_storedRows;
    qint64 m_lineOrigin = 0;
    qint64 m_lineDrawn = 0;
    int m_remaining = 0;
    int m_next = 0;
    std::unique_ptr<RowSampler> m_columns;
    std::unique_ptr<LineBand> m_band;
};

// Resampling that keeps quality when the drawn size differs from the
// decoded one (the proportional modes): an area average (a box filter over
// the source pixels each destination pixel covers) where the picture is made
// smaller, bilinear interpolation where it is made larger, along each axis.
// The orientation applies as for OrientedLane. Only a few horizontally
// resampled rows are held.
class ResampledLane : public Lane
{
public:
    ResampledLane(RowTarget& target, const Placement& p, Orientation o, QSize decoded,
                  QRect visible, int bpp);
    int firstColumn() const override { return m_columnTaps.first; }
    int lastColumn() const override { return m_columnTaps.last; }
    void setLayout(int cropOffset) override;
    bool done() const override { return m_remaining == 0; }
    qint64 wantedRow() const override;
    void take(qint64 row, const unsigned char* src) override;

    // The source pixels (and their weights, summing to 1 << kWeightBits)
    // each of `count` destination pixels from `first` reads, for a picture
    // of `pictureSize` drawn `drawnSize` long from `origin`, read backwards
    // where `mirrored`.
    static constexpr int kWeightBits = 14;
    struct Taps
    {
        std::vector<int> start; // per destination pixel: its first tap
        std::vector<int> index; // source pixel of each tap
        std::vector<int> weight;
        int first = 0; // the lowest and highest source pixel read
        int last = 0;
    };
    static Taps MakeTaps(qint64 origin, qint64 drawnSize, int pictureSize, int first, int count,
                         bool mirrored);

private:
    void emitLine();
    const std::uint16_t* cachedRow(qint64 row) const
    {
        return m_ring.data() + std::size_t(row % m_ringRows) * m_values;
    }
    std::uint16_t* cachedRow(qint64 row)
    {
        return m_ring.data() + std::size_t(row % m_ringRows) * m_values;
    }

    int m_step;
    int m_bpp;
    int m_alongCount;
    std::size_t m_values = 0; // 3 per destination pixel along a line
    int m_remaining = 0;
    int m_lineIndex = 0; // of the next line, counted in the processing order
    int m_lineFirst = 0;
    Taps m_columnTaps;
    Taps m_lineTaps; // per line in processing order
    // The rows each line reads, lowest and highest (monotonic in the
    // processing order).
    std::vector<int> m_lineLow;
    std::vector<int> m_lineHigh;
    // Every destination pixel of a line reads the same number of column
    // taps (padded with zero weights), so the horizontal pass has no
    // per-pixel bounds: byte offsets in a decoded row and weights.
    // Where each pixel's taps are neighbouring columns (every shrink and
    // enlargement), one offset per pixel: its window's first column.
    int m_columnTapCount = 1;
    bool m_columnWindows = false;
    std::vector<int> m_columnOffsets;
    std::vector<int> m_columnWeights;
    // Horizontally resampled rows m_cacheFirst.. (m_cacheCount of them), in
    // a ring of m_ringRows rows indexed by row number, scaled by
    // 1 << kRowBits.
    static constexpr int kRowBits = 7;
    qint64 m_cacheFirst = 0;
    int m_cacheCount = 0;
    int m_ringRows = 1;
    std::vector<std::uint16_t> m_ring;
    std::vector<std::uint32_t> m_sums; // a line's vertical sums with more than three taps
    std::unique_ptr<LineBand> m_band;
};

// Decodes the rows every lane needs, once each and in order (skipping the
// rest and cropping to the columns any lane reads), and hands each to the
// lanes that want it. `reader` must be started.
void DrawLanes(PictureReader& reader, std::vector<std::unique_ptr<Lane>>& lanes);

// One monitor's area of the desktop canvas as a target of its own.
class CanvasArea : public RowTarget
{
public:
    CanvasArea(Canvas24& canvas, QRect area) : m_canvas(canvas), m_area(area) {}
    QSize size() const override { return m_area.size(); }
    int bytesPerPixel() const override { return 3; }
    unsigned char* row(int y) override
    {
        return m_canvas.row(m_area.top() + y) + std::size_t(m_area.left()) * 3;
    }
    void finish() override {}

private:
    Canvas24& m_canvas;
    QRect m_area;
};

} // namespace quorvel
