// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/lanes.h"

#include "picture/picturereader.h"

#include <algorithm>

namespace quorvel {
namespace {

// The most a band of lines holds before it goes to its target.
constexpr std::size_t kBandBytes = std::size_t(4) << 20;

// In line coordinates: x along a line, y across the lines.
QRect lineRect(QRect visible, bool transposed)
{
    // Swapping the axes lets the lanes use one set of formulas for both cases: a visible rectangle
    // at (10, 20) of 300 x 200 becomes (20, 10) of 200 x 300 when transposed.
    return transposed ? QRect(visible.top(), visible.left(), visible.height(), visible.width())
                      : visible;
}

} // namespace

// Direct mode is taken only if the caller asks for it and the lines are rows running downwards;
// transposed or upward lines have to be gathered and reordered first, so they go through the band
// regardless of `direct`.
LineBand::LineBand(RowTarget& target, bool transposed, int step, int alongFirst, int alongCount,
                   int lines, int bpp, bool direct)
    : m_target(target), m_transposed(transposed), m_direct(direct && !transposed && step > 0),
      m_step(step), m_bpp(bpp), m_alongFirst(alongFirst), m_alongCount(alongCount),
      m_lineBytes(std::size_t(alongCount) * std::size_t(bpp))
{
    if (m_direct)
        return;
    // At least one line, however long it is, and no more than there are to draw. Lines of 1920
    // pixels at 4 bytes take 7680 bytes, so 4 MiB holds 546 of them, and a picture of 200 lines
    // gets a band of only 200.
    m_bandLines = int(std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(m_lineBytes, 1), 1,
                                              std::size_t(std::max(lines, 1))));
    m_band.resize(m_lineBytes * std::size_t(m_bandLines));
    if (m_transposed)
        m_turned.resize(m_band.size());
}

// Returns where the caller writes `line`. Lines must be asked for one after another in the
// direction of m_step, because only the first line of a band is remembered and flush() works out
// the others from it. A full band is written out here before its memory is used again, so whoever
// asks for lines must call flush() once more after the last one.
unsigned char* LineBand::next(int line)
{
    if (m_direct)
        return m_target.row(line) + std::size_t(m_alongFirst) * std::size_t(m_bpp);
    if (m_bandCount == m_bandLines)
        flush();
    if (m_bandCount == 0)
        m_bandFirst = line;
    return m_band.data() + std::size_t(m_bandCount++) * m_lineBytes;
}

void LineBand::flush()
{
    // Nothing gathered means nothing to write, so flushing twice, or in direct mode where the
    // count stays 0, does no harm.
    const int count = m_bandCount;
    if (count == 0)
        return;
    m_bandCount = 0;
    // Band line i is destination line m_bandFirst + i * m_step.
    const int low = m_step > 0 ? m_bandFirst : m_bandFirst - (count - 1);
    const auto line = [&](int i) { return m_band.data() + std::size_t(i) * m_lineBytes; };
    if (!m_transposed) {
        // A band filled upwards has its topmost line last. Starting at that line with a negative
        // stride hands the block over from top to bottom without copying it.
        const std::ptrdiff_t stride = std::ptrdiff_t(m_lineBytes) * m_step;
        m_target.writeBlock(QRect(m_alongFirst, low, m_alongCount, count),
                            line(m_step > 0 ? 0 : count - 1), stride);
        return;
    }
    // Lines are columns: turn the band into rows, in tiles that stay in the
    // cache.
    constexpr int kTile = 32;
    // Row `a` of m_turned collects pixel `a` of each gathered line, so a row is `count` pixels
    // long, also when the band is only partly filled.
    const std::size_t bpp = std::size_t(m_bpp);
    const std::size_t rowBytes = std::size_t(count) * bpp;
    for (int a0 = 0; a0 < m_alongCount; a0 += kTile) {
        const int a1 = std::min(m_alongCount, a0 + kTile);
        for (int j0 = 0; j0 < count; j0 += kTile) {
            const int j1 = std::min(count, j0 + kTile);
            for (int a = a0; a < a1; ++a) {
                unsigned char* out = m_turned.data() + std::size_t(a) * rowBytes;
                for (int j = j0; j < j1; ++j) {
                    const int i = m_step > 0 ? j : count - 1 - j;
                    std::memcpy(out + std::size_t(j) * bpp, line(i) + std::size_t(a) * bpp, bpp);
                }
            }
        }
    }
    m_target.writeBlock(QRect(low, m_alongFirst, count, m_alongCount), m_turned.data(),
                        std::ptrdiff_t(rowBytes));
}

// Picks the nearest stored pixel for each destination pixel without blending. The geometry is
// reduced to a line direction and an along direction here, so that take() need not know whether
// the picture is transposed.
OrientedLane::OrientedLane(RowTarget& target, const Placement& p, Orientation o, QSize decoded,
                           QRect visible, int bpp)
    : m_step(o.flipRows ? -1 : 1), m_bpp(bpp), m_storedRows(decoded.height())
{
    const QRect lines = lineRect(visible, o.transposed);
    m_lineOrigin = o.transposed ? p.left : p.top;
    m_lineDrawn = o.transposed ? p.width : p.height;
    m_remaining = lines.height();
    // A flipped picture starts from its far edge. The stored rows it asks for then still rise,
    // which is the only order a reader can deliver them in.
    m_next = o.flipRows ? lines.bottom() : lines.top();
    const qint64 alongOrigin = o.transposed ? p.top : p.left;
    const qint64 alongDrawn = o.transposed ? p.height : p.width;
    m_columns = std::make_unique<RowSampler>(alongOrigin, alongDrawn, decoded.width(), lines.left(),
                                             lines.left() + lines.width(), o.flipColumns);
    m_band = std::make_unique<LineBand>(target, o.transposed, m_step, lines.left(), lines.width(),
                                        lines.height(), bpp);
}

// The mirroring is done on the stored side: of 100 stored rows, one sampled as row 0 becomes row
// 99 when the rows are flipped.
qint64 OrientedLane::storedRowOf(int line) const
{
    const qint64 row = SampleAt(line - m_lineOrigin, m_storedRows, m_lineDrawn);
    return m_step < 0 ? m_storedRows - 1 - row : row;
}

// One stored row serves as many successive lines as map to it, which is several when the picture
// is enlarged. A row the current line does not map to leaves the lane's position as it was.
void OrientedLane::take(qint64 row, const unsigned char* src)
{
    const unsigned char* sampled = nullptr;
    while (!done() && storedRowOf(m_next) == row) {
        unsigned char* out = m_band->next(m_next);
        // Only the first line of a run is sampled and the rest are copies. next() may flush in
        // between, but flushing leaves the band's bytes in place, so the previous line can still
        // be read. In a band of a single line both pointers are equal and the content is already
        // there.
        if (sampled == nullptr)
            m_columns->sample(src, out);
        else if (sampled != out)
            std::memcpy(out, sampled, m_band->lineBytes());
        sampled = out;
        m_next += m_step;
        --m_remaining;
    }
    // The last band is usually not full, so next() would not write it out.
    if (done())
        m_band->flush();
}

// Lists, for each of `count` destination pixels from `first` on, the source pixels it blends and
// their weights, which sum to exactly 1 << kWeightBits. Pixel k owns the entries from start[k] up
// to start[k + 1]. Shrinking averages the covered area and enlarging interpolates between two
// neighbours. The picture size must be at least 1, since indices are clamped to 0..P - 1.
ResampledLane::Taps ResampledLane::MakeTaps(qint64 origin, qint64 drawnSize, int pictureSize,
                                            int first, int count, bool mirrored)
{
    constexpr int kOne = 1 << kWeightBits;
    Taps taps;
    taps.start.reserve(std::size_t(count) + 1);
    // An empty range, so that the first tap added sets both ends.
    taps.first = pictureSize;
    taps.last = -1;
    const qint64 P = pictureSize;
    const qint64 D = std::max<qint64>(drawnSize, 1);
    const auto add = [&](qint64 source, int weight) {
        // Weights are worked out as if nothing were mirrored and only the index is turned round,
        // so a mirrored pixel's indices run downwards. Code that needs the lowest one has to
        // search for it.
        const int index = int(std::clamp<qint64>(source, 0, P - 1));
        const int mapped = mirrored ? int(P - 1 - index) : index;
        taps.index.push_back(mapped);
        taps.weight.push_back(weight);
        taps.first = std::min(taps.first, mapped);
        taps.last = std::max(taps.last, mapped);
    };
    for (int k = 0; k < count; ++k) {
        taps.start.push_back(int(taps.index.size()));
        const qint64 d = first + k - origin; // counted from the drawn edge
        // Shrinking 5 pixels to 2 gives D = 2 and P = 5. Destination pixel 0 covers 0 to 5 in half
        // pixels: source pixels 0 and 1 overlap by 2 each and pixel 2 by 1, for weights of 2/5,
        // 2/5 and 1/5. Pixel 1 takes the other half of pixel 2 and all of 3 and 4.
        if (P >= D) {
            // The source interval [d P / D, (d + 1) P / D), in units of 1 / D.
            const qint64 lo = std::clamp<qint64>(d, 0, D - 1) * P;
            const qint64 hi = lo + P;
            // The divisions below round down, so the last tap takes whatever remains. Without that
            // the weights would fall short of one and flat areas would come out darker.
            int left = kOne;
            for (qint64 s = lo / D; s * D < hi; ++s) {
                const qint64 overlap = std::min(hi, (s + 1) * D) - std::max(lo, s * D);
                const bool last = (s + 1) * D >= hi;
                const int weight = last ? left : int(overlap * kOne / P);
                left -= weight;
                add(s, weight);
            }
        } else {
            // The source position under the destination pixel's centre:
            // ((2d + 1) P - D) / 2D, between two pixels' centres.
            const qint64 num = (2 * d + 1) * P - D;
            const qint64 den = 2 * D;
            if (num <= 0) {
                add(0, kOne);
            } else {
                const qint64 i0 = num / den;
                const int frac = int((num % den) * kOne / den);
                if (frac == 0 || i0 + 1 >= P) {
                    add(i0, kOne);
                } else {
                    add(i0, kOne - frac);
                    add(i0 + 1, frac);
                }
            }
        }
    }
    // The closing entry, which lets start[k + 1] be read for the last pixel too.
    taps.start.push_back(int(taps.index.size()));
    // With no destination pixels the range becomes column 0 instead of keeping its impossible
    // starting values.
    if (taps.last < 0)
        taps.first = taps.last = 0;
    return taps;
}

// Resamples in two passes: take() shrinks or widens each decoded row along the line, and
// emitLine() blends the rows held across the lines. All taps are fixed here, but the column
// offsets have to wait for setLayout(), as they depend on how the reader crops.
ResampledLane::ResampledLane(RowTarget& target, const Placement& p, Orientation o, QSize decoded,
                             QRect visible, int bpp)
    : m_step(o.flipRows ? -1 : 1), m_bpp(bpp)
{
    const QRect lines = lineRect(visible, o.transposed);
    m_alongCount = lines.width();
    m_values = std::size_t(std::max(m_alongCount, 0)) * 3;
    m_lineFirst = lines.top();
    m_remaining = lines.height();
    const qint64 lineOrigin = o.transposed ? p.left : p.top;
    const qint64 lineDrawn = o.transposed ? p.width : p.height;
    const qint64 alongOrigin = o.transposed ? p.top : p.left;
    const qint64 alongDrawn = o.transposed ? p.height : p.width;
    m_columnTaps = MakeTaps(alongOrigin, alongDrawn, decoded.width(), lines.left(), lines.width(),
                            o.flipColumns);
    // The flip is already contained in these indices: they name rows in decoding order, and
    // walking the lines in the direction of m_step makes them rise.
    m_lineTaps =
        MakeTaps(lineOrigin, lineDrawn, decoded.height(), lines.top(), lines.height(), o.flipRows);

    // Tap ranges per line, looked up for every row and line.
    const int lineCount = std::max(lines.height(), 0);
    m_lineLow.resize(std::size_t(lineCount));
    m_lineHigh.resize(std::size_t(lineCount));
    int span = 1;
    for (int i = 0; i < lineCount; ++i) {
        const int t0 = m_lineTaps.start[std::size_t(i)];
        const int t1 = m_lineTaps.start[std::size_t(i) + 1];
        // Each line has at least one tap, so the first can be read unchecked. Both ends are
        // searched for because flipped rows list their indices downwards.
        int low = m_lineTaps.index[std::size_t(t0)];
        int high = low;
        for (int t = t0 + 1; t < t1; ++t) {
            low = std::min(low, m_lineTaps.index[std::size_t(t)]);
            high = std::max(high, m_lineTaps.index[std::size_t(t)]);
        }
        m_lineLow[std::size_t(i)] = low;
        m_lineHigh[std::size_t(i)] = high;
        span = std::max(span, high - low + 1);
    }
    // At most one line's rows are held; one more slot keeps the ring simple.
    m_ringRows = span + 1;
    m_ring.resize(std::size_t(m_ringRows) * m_values);

    // The kernels run the same number of taps for each pixel of a row, so pixels with fewer are
    // padded to the largest count.
    for (int a = 0; a < m_alongCount; ++a)
        m_columnTapCount = std::max(m_columnTapCount, m_columnTaps.start[std::size_t(a) + 1] -
                                                          m_columnTaps.start[std::size_t(a)]);
    // Each line is written whole before the next is asked for.
    m_band = std::make_unique<LineBand>(target, o.transposed, m_step, lines.left(), lines.width(),
                                        lines.height(), bpp, true);
}

// Turns the column taps into byte offsets within the rows the reader will return, so it must run
// after cropping and before the first take(). The window form stores one offset per pixel, the
// general form one per tap; m_columnWindows records which one the kernels have to read.
void ResampledLane::setLayout(int cropOffset)
{
    const std::size_t n = std::size_t(m_columnTapCount);
    const std::size_t count = std::size_t(std::max(m_alongCount, 0));
    const auto& index = m_columnTaps.index;
    // Windows of n neighbouring columns, each inside the columns read.
    m_columnWindows = m_columnTaps.last - m_columnTaps.first + 1 >= m_columnTapCount;
    for (std::size_t a = 0; a < count && m_columnWindows; ++a) {
        const int t0 = m_columnTaps.start[a];
        const int t1 = m_columnTaps.start[a + 1];
        const auto [low, high] = std::minmax_element(index.begin() + t0, index.begin() + t1);
        // Distinct indices are neighbours exactly when highest minus lowest is one less than their
        // count. A single pixel that fails this puts the whole lane on the general form.
        m_columnWindows = *high - *low == t1 - t0 - 1;
    }
    m_columnOffsets.assign(m_columnWindows ? count : count * n, 0);
    m_columnWeights.assign(count * n, 0);
    for (std::size_t a = 0; a < count; ++a) {
        const int t0 = m_columnTaps.start[a];
        const int t1 = m_columnTaps.start[a + 1];
        if (m_columnWindows) {
            const int low = *std::min_element(index.begin() + t0, index.begin() + t1);
            // A window near the right edge is moved left so that its padding stays inside the
            // columns read. With 3 taps at most and 9 as the last column, a pixel using 8 and 9
            // gets base 7 and the weights 0, w8, w9. The width check above ensures that the base
            // does not fall below the first column.
            const int base = std::min(low, m_columnTaps.last - m_columnTapCount + 1);
            m_columnOffsets[a] = (base - cropOffset) * m_bpp;
            for (int t = t0; t < t1; ++t)
                m_columnWeights[a * n + std::size_t(index[std::size_t(t)] - base)] =
                    m_columnTaps.weight[std::size_t(t)];
            continue;
        }
        for (std::size_t k = 0; k < n; ++k) {
            // Padding reads the first tap again, with no weight.
            const int t = t0 + int(k) < t1 ? t0 + int(k) : t0;
            // Tap indices count from the picture's edge but `src` begins at the crop: column 20
            // with a crop at 16 and 4 bytes a pixel lies at byte 16.
            m_columnOffsets[a * n + k] = (index[std::size_t(t)] - cropOffset) * m_bpp;
            m_columnWeights[a * n + k] = t0 + int(k) < t1 ? m_columnTaps.weight[std::size_t(t)] : 0;
        }
    }
}

namespace {

// One decoded row resampled along the line: 3 values per destination
// pixel, each the tap-weighted sum scaled down to `RowBits` fraction bits
// (at most 255 << RowBits, so the vertical pass sums in 32 bits).
template <int Taps, int Bpp, int RowBits>
void resampleRow(const unsigned char* src, std::uint16_t* dst, const int* offsets,
                 const int* weights, int count, int taps)
{
    // The products carry kWeightBits fraction bits. Keeping RowBits of them in the 16-bit result
    // means the vertical pass does not start from values already rounded to whole levels.
    constexpr int kDrop = ResampledLane::kWeightBits - RowBits;
    // Half of the last bit kept, so the shift rounds to nearest instead of down.
    constexpr int kHalf = 1 << (kDrop - 1);
    const int n = Taps > 0 ? Taps : taps;
    for (int a = 0; a < count; ++a, offsets += n, weights += n, dst += 3) {
        int b = kHalf, g = kHalf, r = kHalf;
        for (int k = 0; k < n; ++k) {
            const unsigned char* px = src + offsets[k];
            const int w = weights[k];
            b += w * px[0];
            g += w * px[1];
            r += w * px[2];
        }
        dst[0] = std::uint16_t(b >> kDrop);
        dst[1] = std::uint16_t(g >> kDrop);
        dst[2] = std::uint16_t(r >> kDrop);
    }
}

// The same where each pixel reads `taps` neighbouring columns from its offset.
template <int Taps, int Bpp, int RowBits>
void resampleWindows(const unsigned char* src, std::uint16_t* dst, const int* offsets,
                     const int* weights, int count, int taps)
{
    constexpr int kDrop = ResampledLane::kWeightBits - RowBits;
    constexpr int kHalf = 1 << (kDrop - 1);
    const int n = Taps > 0 ? Taps : taps;
    // `offsets` is indexed per pixel here and not advanced by n as in resampleRow; the two kernels
    // cannot read each other's tables.
    for (int a = 0; a < count; ++a, weights += n, dst += 3) {
        const unsigned char* px = src + offsets[a];
        int b = kHalf, g = kHalf, r = kHalf;
        for (int k = 0; k < n; ++k, px += Bpp) {
            const int w = weights[k];
            b += w * px[0];
            g += w * px[1];
            r += w * px[2];
        }
        dst[0] = std::uint16_t(b >> kDrop);
        dst[1] = std::uint16_t(g >> kDrop);
        dst[2] = std::uint16_t(r >> kDrop);
    }
}

// One row by either kernel, `Windows` choosing which, at a tap count fixed
// at compile time (0: any count).
template <bool Windows, int Taps, int Bpp, int RowBits>
void resampleRowWith(const unsigned char* src, std::uint16_t* dst, const int* offsets,
                     const int* weights, int count, int taps)
{
    if constexpr (Windows)
        resampleWindows<Taps, Bpp, RowBits>(src, dst, offsets, weights, count, taps);
    else
        resampleRow<Taps, Bpp, RowBits>(src, dst, offsets, weights, count, taps);
}

// Picks the kernel instance for `taps` once a row, so the common small
// counts run with their inner loop unrolled.
template <bool Windows, int Bpp, int RowBits>
void resampleRowTaps(const unsigned char* src, std::uint16_t* dst, const int* offsets,
                     const int* weights, int count, int taps)
{
    switch (taps) {
    case 1:
        resampleRowWith<Windows, 1, Bpp, RowBits>(src, dst, offsets, weights, count, taps);
        break;
    case 2:
        resampleRowWith<Windows, 2, Bpp, RowBits>(src, dst, offsets, weights, count, taps);
        break;
    case 3:
        resampleRowWith<Windows, 3, Bpp, RowBits>(src, dst, offsets, weights, count, taps);
        break;
    case 4:
        resampleRowWith<Windows, 4, Bpp, RowBits>(src, dst, offsets, weights, count, taps);
        break;
    default:
        resampleRowWith<Windows, 0, Bpp, RowBits>(src, dst, offsets, weights, count, taps);
        break;
    }
}

template <int Bpp, int RowBits>
void resampleRowAny(const unsigned char* src, std::uint16_t* dst, const int* offsets,
                    const int* weights, int count, int taps, bool windows)
{
    // `windows` must be the choice setLayout() made, since it decides how `offsets` is laid out.
    if (windows)
        resampleRowTaps<true, Bpp, RowBits>(src, dst, offsets, weights, count, taps);
    else
        resampleRowTaps<false, Bpp, RowBits>(src, dst, offsets, weights, count, taps);
}

// Writes `values` finished channel values to a line of `Bpp` bytes a pixel.
template <int Bpp, typename Value>
void storeLine(unsigned char* out, std::size_t values, Value value)
{
    // `values` counts three per pixel, so the 4-byte case moves ahead 3 in the values for every 4
    // bytes written and fills the fourth with opaque alpha.
    if constexpr (Bpp == 3) {
        for (std::size_t v = 0; v < values; ++v)
            out[v] = value(v);
    } else {
        for (std::size_t v = 0, o = 0; v < values; v += 3, o += 4) {
            out[o] = value(v);
            out[o + 1] = value(v + 1);
            out[o + 2] = value(v + 2);
            out[o + 3] = 0xFF;
        }
    }
}

// Blends `taps` resampled rows into one finished line. Up to three taps are summed and stored in a
// single pass; `sums` is touched only beyond that and may be null otherwise.
template <int Bpp, int Shift>
void verticalLine(unsigned char* out, std::size_t values, const std::uint16_t* const* rows,
                  const int* weights, int taps, std::uint32_t* sums)
{
    // Weights sum to 1 << kWeightBits, so a sum is at most 255 << Shift.
    constexpr std::uint32_t kHalf = std::uint32_t(1) << (Shift - 1);
    const auto finish = [](std::uint32_t sum) {
        return static_cast<unsigned char>(std::min<std::uint32_t>((sum + kHalf) >> Shift, 255));
    };
    const std::uint32_t w0 = std::uint32_t(weights[0]);
    const std::uint16_t* r0 = rows[0];
    if (taps == 1) {
        storeLine<Bpp>(out, values, [&](std::size_t v) { return finish(w0 * r0[v]); });
        return;
    }
    const std::uint32_t w1 = std::uint32_t(weights[1]);
    const std::uint16_t* r1 = rows[1];
    if (taps == 2) {
        storeLine<Bpp>(out, values, [&](std::size_t v) { return finish(w0 * r0[v] + w1 * r1[v]); });
        return;
    }
    const std::uint32_t w2 = std::uint32_t(weights[2]);
    const std::uint16_t* r2 = rows[2];
    if (taps == 3) {
        storeLine<Bpp>(out, values,
                       [&](std::size_t v) { return finish(w0 * r0[v] + w1 * r1[v] + w2 * r2[v]); });
        return;
    }
    // With more taps the rows are added one after another into `sums`, so each is read straight
    // through, and rounding happens once at the end.
    for (std::size_t v = 0; v < values; ++v)
        sums[v] = w0 * r0[v] + w1 * r1[v] + w2 * r2[v];
    for (int t = 3; t < taps; ++t) {
        const std::uint32_t w = std::uint32_t(weights[t]);
        const std::uint16_t* r = rows[t];
        for (std::size_t v = 0; v < values; ++v)
            sums[v] += w * r[v];
    }
    storeLine<Bpp>(out, values, [&](std::size_t v) { return finish(sums[v]); });
}

} // namespace

// The next row the current line still lacks. With nothing useful held this is the line's lowest
// row, so rows between two lines' ranges are skipped: after a line ending at row 5, one that reads
// 9 to 11 asks for 9. Not to be called once the lane is done, as there is no current line then.
qint64 ResampledLane::wantedRow() const
{
    // Flipped lanes work from the last line back: of 10 lines they begin with index 9, and
    // m_remaining - 1 is 8 after the first is written.
    const std::size_t i = std::size_t(m_step > 0 ? m_lineIndex : m_remaining - 1);
    const int low = m_lineLow[i];
    const qint64 cached = m_cacheFirst + m_cacheCount - 1;
    if (m_cacheCount == 0 || cached < low)
        return low;
    return std::min<qint64>(cached + 1, m_lineHigh[i]);
}

void ResampledLane::take(qint64 row, const unsigned char* src)
{
    // The held rows must be one unbroken run, because the last of them is always worked out from
    // m_cacheFirst and m_cacheCount.
    if (m_cacheCount > 0 && row != m_cacheFirst + m_cacheCount)
        m_cacheCount = 0; // rows were skipped: what is held is no longer wanted
    if (m_cacheCount == 0)
        m_cacheFirst = row;
    std::uint16_t* dst = cachedRow(row);
    if (m_bpp == 3)
        resampleRowAny<3, kRowBits>(src, dst, m_columnOffsets.data(), m_columnWeights.data(),
                                    m_alongCount, m_columnTapCount, m_columnWindows);
    else
        resampleRowAny<4, kRowBits>(src, dst, m_columnOffsets.data(), m_columnWeights.data(),
                                    m_alongCount, m_columnTapCount, m_columnWindows);
    ++m_cacheCount;
    // One row may complete several lines when enlarging, or none when shrinking, so lines are
    // written until one needs a row beyond those held.
    while (!done()) {
        const std::size_t i = std::size_t(m_step > 0 ? m_lineIndex : m_remaining - 1);
        if (m_lineHigh[i] > m_cacheFirst + m_cacheCount - 1)
            break;
        emitLine();
    }
    if (done())
        m_band->flush();
}

// Blends the held rows into the current line and moves to the next. The caller must have checked
// that the line's highest row is held; the lower ones are still there because only rows below the
// current line's range get dropped.
void ResampledLane::emitLine()
{
    const int i = m_step > 0 ? m_lineIndex : m_remaining - 1;
    unsigned char* out = m_band->next(m_lineFirst + i);
    const int t0 = m_lineTaps.start[std::size_t(i)];
    const int taps = m_lineTaps.start[std::size_t(i) + 1] - t0;
    // Keeps the row pointers on the stack for ordinary sizes. More than 64 taps arise only when
    // shrinking by more than 63 times, and only then is a vector allocated for each line.
    constexpr int kMaxTaps = 64;
    const std::uint16_t* fixedRows[kMaxTaps];
    std::vector<const std::uint16_t*> manyRows;
    const std::uint16_t** rows = fixedRows;
    if (taps > kMaxTaps) {
        manyRows.resize(std::size_t(taps));
        rows = manyRows.data();
    }
    for (int t = 0; t < taps; ++t)
        rows[t] = cachedRow(m_lineTaps.index[std::size_t(t0 + t)]);
    if (taps > 3 && m_sums.size() < m_values)
        m_sums.resize(m_values);
    // The sums carry the fraction bits of both passes, so both are removed at once here.
    constexpr int kShift = kWeightBits + kRowBits;
    const int* weights = m_lineTaps.weight.data() + t0;
    if (m_bpp == 3)
        verticalLine<3, kShift>(out, m_values, rows, weights, taps, m_sums.data());
    else
        verticalLine<4, kShift>(out, m_values, rows, weights, taps, m_sums.data());
    ++m_lineIndex;
    --m_remaining;
    if (done())
        return;
    // Rows no later line reads are dropped.
    const std::size_t next = std::size_t(m_step > 0 ? m_lineIndex : m_remaining - 1);
    // Holding rows 10 to 13 when the next line starts at 12 drops two and leaves 12 and 13. If it
    // starts at 20, all four go and no more, which is what the limit to m_cacheCount is for.
    const qint64 drop = std::min<qint64>(m_cacheCount, m_lineLow[next] - m_cacheFirst);
    if (drop > 0) {
        m_cacheFirst += drop;
        m_cacheCount -= int(drop);
    }
}

// Decodes the rows every lane needs, once each and in order, and hands
// each to the lanes that sample it.
void DrawLanes(PictureReader& reader, std::vector<std::unique_ptr<Lane>>& lanes)
{
    // The reader crops once for all lanes, so the range has to cover the columns of each. It must
    // already have started decoding but not returned a row, as libjpeg accepts a crop only in
    // between.
    int first = reader.outputWidth();
    int last = -1;
    for (const auto& lane : lanes) {
        first = std::min(first, lane->firstColumn());
        last = std::max(last, lane->lastColumn());
    }
    // The reader may begin further left than asked, for its own alignment or margin, so the lanes
    // are laid out from the offset it returns and not from `first`.
    const int cropOffset = reader.cropColumns(first, last);
    for (auto& lane : lanes)
        lane->setLayout(cropOffset);
    for (;;) {
        // The reader only moves forward, so the lowest row wanted by an unfinished lane comes
        // next; taking a higher one would lose it for good. It stays -1 once all lanes are done.
        qint64 row = -1;
        for (const auto& lane : lanes) {
            if (!lane->done() && (row < 0 || lane->wantedRow() < row))
                row = lane->wantedRow();
        }
        if (row < 0)
            break;
        reader.skipRows(int(row) - reader.nextRow());
        const unsigned char* src = reader.readRow();
        for (auto& lane : lanes) {
            // Lanes waiting for a later row are passed over, while those wanting this one share a
            // single decode.
            if (!lane->done() && lane->wantedRow() == row)
                lane->take(row, src);
        }
    }
    // Rows below the last one wanted are never decoded.
}

} // namespace quorvel
