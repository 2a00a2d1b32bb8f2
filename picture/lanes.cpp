// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/lanes.h"

#include "picture/jpegreader.h"

#include <algorithm>

namespace quorvel {
namespace {

// The most a band of lines holds before it goes to its target.
constexpr std::size_t kBandBytes = std::size_t(4) << 20;

// In line coordinates: x along a line, y across the lines.
QRect lineRect(QRect visible, bool transposed)
{
    return transposed ? QRect(visible.top(), visible.left(), visible.height(), visible.width())
                      : visible;
}

} // namespace

LineBand::LineBand(RowTarget& target, bool transposed, int step, int alongFirst, int alongCount,
                   int lines, int bpp)
    : m_target(target), m_transposed(transposed), m_step(step), m_bpp(bpp),
      m_alongFirst(alongFirst), m_alongCount(alongCount),
      m_lineBytes(std::size_t(alongCount) * std::size_t(bpp))
{
    m_bandLines = int(std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(m_lineBytes, 1), 1,
                                              std::size_t(std::max(lines, 1))));
    m_band.resize(m_lineBytes * std::size_t(m_bandLines));
    if (m_transposed)
        m_turned.resize(m_band.size());
}

unsigned char* LineBand::next(int line)
{
    if (m_bandCount == m_bandLines)
        flush();
    if (m_bandCount == 0)
        m_bandFirst = line;
    return m_band.data() + std::size_t(m_bandCount++) * m_lineBytes;
}

void LineBand::flush()
{
    const int count = m_bandCount;
    if (count == 0)
        return;
    m_bandCount = 0;
    // Band line i is destination line m_bandFirst + i * m_step.
    const int low = m_step > 0 ? m_bandFirst : m_bandFirst - (count - 1);
    const auto line = [&](int i) { return m_band.data() + std::size_t(i) * m_lineBytes; };
    if (!m_transposed) {
        const std::ptrdiff_t stride = std::ptrdiff_t(m_lineBytes) * m_step;
        m_target.writeBlock(QRect(m_alongFirst, low, m_alongCount, count),
                            line(m_step > 0 ? 0 : count - 1), stride);
        return;
    }
    // Lines are columns: turn the band into rows, in tiles that stay in the
    // cache.
    constexpr int kTile = 32;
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

OrientedLane::OrientedLane(RowTarget& target, const Placement& p, Orientation o, QSize decoded,
                           QRect visible, int bpp)
    : m_step(o.flipRows ? -1 : 1), m_bpp(bpp), m_storedRows(decoded.height())
{
    const QRect lines = lineRect(visible, o.transposed);
    m_lineOrigin = o.transposed ? p.left : p.top;
    m_lineDrawn = o.transposed ? p.width : p.height;
    m_remaining = lines.height();
    m_next = o.flipRows ? lines.bottom() : lines.top();
    const qint64 alongOrigin = o.transposed ? p.top : p.left;
    const qint64 alongDrawn = o.transposed ? p.height : p.width;
    m_columns = std::make_unique<RowSampler>(alongOrigin, alongDrawn, decoded.width(), lines.left(),
                                             lines.left() + lines.width(), o.flipColumns);
    m_band = std::make_unique<LineBand>(target, o.transposed, m_step, lines.left(), lines.width(),
                                        lines.height(), bpp);
}

qint64 OrientedLane::storedRowOf(int line) const
{
    const qint64 row = SampleAt(line - m_lineOrigin, m_storedRows, m_lineDrawn);
    return m_step < 0 ? m_storedRows - 1 - row : row;
}

void OrientedLane::take(qint64 row, const unsigned char* src)
{
    const unsigned char* sampled = nullptr;
    while (!done() && storedRowOf(m_next) == row) {
        unsigned char* out = m_band->next(m_next);
        if (sampled == nullptr)
            m_columns->sample(src, out);
        else if (sampled != out)
            std::memcpy(out, sampled, m_band->lineBytes());
        sampled = out;
        m_next += m_step;
        --m_remaining;
    }
    if (done())
        m_band->flush();
}

ResampledLane::Taps ResampledLane::MakeTaps(qint64 origin, qint64 drawnSize, int pictureSize,
                                            int first, int count, bool mirrored)
{
    constexpr int kOne = 1 << kWeightBits;
    Taps taps;
    taps.start.reserve(std::size_t(count) + 1);
    taps.first = pictureSize;
    taps.last = -1;
    const qint64 P = pictureSize;
    const qint64 D = std::max<qint64>(drawnSize, 1);
    const auto add = [&](qint64 source, int weight) {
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
        if (P >= D) {
            // The source interval [d P / D, (d + 1) P / D), in units of 1 / D.
            const qint64 lo = std::clamp<qint64>(d, 0, D - 1) * P;
            const qint64 hi = lo + P;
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
    taps.start.push_back(int(taps.index.size()));
    if (taps.last < 0)
        taps.first = taps.last = 0;
    return taps;
}

ResampledLane::ResampledLane(RowTarget& target, const Placement& p, Orientation o, QSize decoded,
                             QRect visible, int bpp)
    : m_step(o.flipRows ? -1 : 1), m_bpp(bpp)
{
    const QRect lines = lineRect(visible, o.transposed);
    m_alongCount = lines.width();
    m_lineFirst = lines.top();
    m_remaining = lines.height();
    const qint64 lineOrigin = o.transposed ? p.left : p.top;
    const qint64 lineDrawn = o.transposed ? p.width : p.height;
    const qint64 alongOrigin = o.transposed ? p.top : p.left;
    const qint64 alongDrawn = o.transposed ? p.height : p.width;
    m_columnTaps = MakeTaps(alongOrigin, alongDrawn, decoded.width(), lines.left(), lines.width(),
                            o.flipColumns);
    m_lineTaps =
        MakeTaps(lineOrigin, lineDrawn, decoded.height(), lines.top(), lines.height(), o.flipRows);
    m_band = std::make_unique<LineBand>(target, o.transposed, m_step, lines.left(), lines.width(),
                                        lines.height(), bpp);
}

void ResampledLane::setLayout(int cropOffset)
{
    m_offsets.resize(m_columnTaps.index.size());
    for (std::size_t i = 0; i < m_offsets.size(); ++i)
        m_offsets[i] = (m_columnTaps.index[i] - cropOffset) * m_bpp;
}

namespace {

// The rows line `i` reads, lowest and highest.
std::pair<int, int> rowsOf(const ResampledLane::Taps& taps, int i)
{
    int low = taps.index[std::size_t(taps.start[std::size_t(i)])];
    int high = low;
    for (int t = taps.start[std::size_t(i)]; t < taps.start[std::size_t(i) + 1]; ++t) {
        low = std::min(low, taps.index[std::size_t(t)]);
        high = std::max(high, taps.index[std::size_t(t)]);
    }
    return {low, high};
}

} // namespace

qint64 ResampledLane::wantedRow() const
{
    const int i = m_step > 0 ? m_lineIndex : m_remaining - 1;
    const auto [low, high] = rowsOf(m_lineTaps, i);
    const qint64 cached = m_cacheFirst + qint64(m_cache.size()) - 1;
    if (m_cache.empty() || cached < low)
        return low;
    return std::min<qint64>(cached + 1, high);
}

void ResampledLane::take(qint64 row, const unsigned char* src)
{
    if (!m_cache.empty() && row != m_cacheFirst + qint64(m_cache.size()))
        m_cache.clear(); // rows were skipped: what is held is no longer wanted
    if (m_cache.empty())
        m_cacheFirst = row;
    std::vector<int> resampled(std::size_t(m_alongCount) * 3);
    const int* start = m_columnTaps.start.data();
    const int* weight = m_columnTaps.weight.data();
    const int* offset = m_offsets.data();
    for (int a = 0; a < m_alongCount; ++a) {
        int b = 0, g = 0, r = 0;
        for (int t = start[a]; t < start[a + 1]; ++t) {
            const unsigned char* px = src + offset[t];
            b += weight[t] * px[0];
            g += weight[t] * px[1];
            r += weight[t] * px[2];
        }
        resampled[std::size_t(a) * 3] = b;
        resampled[std::size_t(a) * 3 + 1] = g;
        resampled[std::size_t(a) * 3 + 2] = r;
    }
    m_cache.push_back(std::move(resampled));
    while (!done()) {
        const int i = m_step > 0 ? m_lineIndex : m_remaining - 1;
        if (rowsOf(m_lineTaps, i).second > m_cacheFirst + qint64(m_cache.size()) - 1)
            break;
        emitLine();
    }
    if (done())
        m_band->flush();
}

void ResampledLane::emitLine()
{
    const int i = m_step > 0 ? m_lineIndex : m_remaining - 1;
    unsigned char* out = m_band->next(m_lineFirst + i);
    const int t0 = m_lineTaps.start[std::size_t(i)];
    const int t1 = m_lineTaps.start[std::size_t(i) + 1];
    const std::size_t values = std::size_t(m_alongCount) * 3;
    constexpr int kShift = 2 * kWeightBits;
    constexpr qint64 kHalf = qint64(1) << (kShift - 1);
    for (std::size_t v = 0, o = 0; v < values; v += 3, o += std::size_t(m_bpp)) {
        for (std::size_t c = 0; c < 3; ++c) {
            qint64 sum = 0;
            for (int t = t0; t < t1; ++t) {
                const auto& row =
                    m_cache[std::size_t(m_lineTaps.index[std::size_t(t)] - m_cacheFirst)];
                sum += qint64(m_lineTaps.weight[std::size_t(t)]) * row[v + c];
            }
            out[o + c] =
                static_cast<unsigned char>(std::clamp<qint64>((sum + kHalf) >> kShift, 0, 255));
        }
        if (m_bpp == 4)
            out[o + 3] = 0xFF;
    }
    ++m_lineIndex;
    --m_remaining;
    if (done())
        return;
    // Rows no later line reads are dropped.
    const int next = m_step > 0 ? m_lineIndex : m_remaining - 1;
    const int low = rowsOf(m_lineTaps, next).first;
    while (!m_cache.empty() && m_cacheFirst < low) {
        m_cache.erase(m_cache.begin());
        ++m_cacheFirst;
    }
}

// Decodes the rows every lane needs, once each and in order, and hands
// each to the lanes that sample it.
void DrawLanes(JpegReader& reader, std::vector<std::unique_ptr<Lane>>& lanes)
{
    int first = reader.outputWidth();
    int last = -1;
    for (const auto& lane : lanes) {
        first = std::min(first, lane->firstColumn());
        last = std::max(last, lane->lastColumn());
    }
    const int cropOffset = reader.cropColumns(first, last);
    for (auto& lane : lanes)
        lane->setLayout(cropOffset);
    for (;;) {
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
            if (!lane->done() && lane->wantedRow() == row)
                lane->take(row, src);
        }
    }
    // Rows below the last one wanted are never decoded.
}

} // namespace quorvel
