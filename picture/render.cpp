// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/render.h"

#include "picture/exif.h"
#include "picture/jpegreader.h"
#include "picture/placement.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <vector>

namespace quorvel {

qint64 SampleAt(qint64 d, qint64 pictureSize, qint64 drawnSize)
{
    return ((2 * d + 1) * pictureSize) / (2 * drawnSize);
}

namespace {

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

// The most a band of lines holds before it goes to its target.
constexpr std::size_t kBandBytes = std::size_t(4) << 20;

// One destination (a screen, or one monitor's area of the desktop) drawn
// from a picture shown turned or mirrored. The stored rows still come from
// the decoder top to bottom; each fills the destination lines that sample
// it: rows, or columns where the orientation swaps the axes, in increasing
// or decreasing order. Lines gather in a band that goes to the target as one
// block (turned into rows first where the lines are columns), so memory
// stays at two bands whatever the size.
class OrientedLane
{
public:
    // `decoded` is the stored picture's decoded size, `visible` the part of
    // the target the picture covers.
    OrientedLane(RowTarget& target, const Placement& p, Orientation o, QSize decoded, QRect visible,
                 int bpp)
        : m_target(target), m_transposed(o.transposed), m_step(o.flipRows ? -1 : 1), m_bpp(bpp),
          m_storedRows(decoded.height())
    {
        // In line coordinates: x along a line, y across the lines.
        const QRect lines =
            m_transposed ? QRect(visible.top(), visible.left(), visible.height(), visible.width())
                         : visible;
        m_lineOrigin = m_transposed ? p.left : p.top;
        m_lineDrawn = m_transposed ? p.width : p.height;
        m_alongFirst = lines.left();
        m_alongCount = lines.width();
        m_lineFirst = lines.top();
        m_remaining = lines.height();
        m_next = o.flipRows ? lines.bottom() : lines.top();
        const qint64 alongOrigin = m_transposed ? p.top : p.left;
        const qint64 alongDrawn = m_transposed ? p.height : p.width;
        m_columns =
            std::make_unique<RowSampler>(alongOrigin, alongDrawn, decoded.width(), lines.left(),
                                         lines.left() + lines.width(), o.flipColumns);
        m_lineBytes = std::size_t(m_alongCount) * std::size_t(bpp);
        m_bandLines =
            int(std::clamp<std::size_t>(kBandBytes / m_lineBytes, 1, std::size_t(m_remaining)));
        m_band.resize(m_lineBytes * std::size_t(m_bandLines));
        if (m_transposed)
            m_turned.resize(m_band.size());
    }

    const RowSampler& columns() const { return *m_columns; }
    void setLayout(int cropOffset) { m_columns->setLayout(cropOffset, m_bpp); }
    bool done() const { return m_remaining == 0; }
    // The stored row the next line samples.
    qint64 wantedRow() const { return storedRowOf(m_next); }

    // Fills every line that samples stored row `row` (wantedRow()).
    void take(qint64 row, const unsigned char* src)
    {
        const unsigned char* sampled = nullptr;
        while (!done() && storedRowOf(m_next) == row) {
            if (m_bandCount == 0)
                m_bandFirst = m_next;
            unsigned char* out = m_band.data() + std::size_t(m_bandCount) * m_lineBytes;
            if (sampled == nullptr)
                m_columns->sample(src, out);
            else if (sampled != out)
                std::memcpy(out, sampled, m_lineBytes);
            sampled = out;
            ++m_bandCount;
            m_next += m_step;
            --m_remaining;
            if (m_bandCount == m_bandLines || done())
                flush();
        }
    }

private:
    qint64 storedRowOf(int line) const
    {
        const qint64 row = SampleAt(line - m_lineOrigin, m_storedRows, m_lineDrawn);
        return m_step < 0 ? m_storedRows - 1 - row : row;
    }

    void flush()
    {
        const int count = m_bandCount;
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
        // Lines are columns: turn the band into rows, in tiles that stay in
        // the cache.
        constexpr int kTile = 32;
        const std::size_t rowBytes = std::size_t(count) * std::size_t(m_bpp);
        for (int a0 = 0; a0 < m_alongCount; a0 += kTile) {
            const int a1 = std::min(m_alongCount, a0 + kTile);
            for (int j0 = 0; j0 < count; j0 += kTile) {
                const int j1 = std::min(count, j0 + kTile);
                for (int a = a0; a < a1; ++a) {
                    unsigned char* out = m_turned.data() + std::size_t(a) * rowBytes;
                    for (int j = j0; j < j1; ++j) {
                        const int i = m_step > 0 ? j : count - 1 - j;
                        std::memcpy(out + std::size_t(j) * std::size_t(m_bpp),
                                    line(i) + std::size_t(a) * std::size_t(m_bpp),
                                    std::size_t(m_bpp));
                    }
                }
            }
        }
        m_target.writeBlock(QRect(low, m_alongFirst, count, m_alongCount), m_turned.data(),
                            std::ptrdiff_t(rowBytes));
    }

    RowTarget& m_target;
    bool m_transposed;
    int m_step;
    int m_bpp;
    qint64 m_storedRows;
    qint64 m_lineOrigin = 0;
    qint64 m_lineDrawn = 0;
    int m_alongFirst = 0;
    int m_alongCount = 0;
    int m_lineFirst = 0;
    int m_remaining = 0;
    int m_next = 0;
    std::unique_ptr<RowSampler> m_columns;
    std::size_t m_lineBytes = 0;
    int m_bandLines = 1;
    int m_bandFirst = 0;
    int m_bandCount = 0;
    std::vector<unsigned char> m_band;
    std::vector<unsigned char> m_turned;
};

// Decodes the rows every lane needs, once each and in order, and hands
// each to the lanes that sample it.
void DrawLanes(JpegReader& reader, std::vector<std::unique_ptr<OrientedLane>>& lanes)
{
    int first = reader.outputWidth();
    int last = -1;
    for (const auto& lane : lanes) {
        first = std::min(first, lane->columns().firstColumn());
        last = std::max(last, lane->columns().lastColumn());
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

} // namespace

void DrawJpeg(const QString& source, RowTarget& dest, const StretchSettings& settings,
              bool dctScaling)
{
    const int bpp = dest.bytesPerPixel();
    JpegReader reader(source);
    const Orientation orientation = Orientation::FromExif(reader.orientation());
    const QSize screen = dest.size();
    if (dctScaling && settings.mode == StretchMode::FitToScreen) {
        // The stored picture must cover the screen once turned.
        const QSize cover = orientation.transposed ? screen.transposed() : screen;
        reader.setScale(reader.scaleCovering(cover.width(), cover.height()));
    }
    // Placement uses the picture's own size as shown; sampling uses the
    // decoded size (smaller only where DCT scaling was asked for).
    const Placement p =
        Place(screen, orientation.shown(QSize(reader.width(), reader.height())), settings);
    const int x0 = int(std::clamp<qint64>(p.left, 0, screen.width()));
    const int x1 = int(std::clamp<qint64>(p.left + p.width, 0, screen.width()));
    const int y0 = int(std::clamp<qint64>(p.top, 0, screen.height()));
    const int y1 = int(std::clamp<qint64>(p.top + p.height, 0, screen.height()));
    if (p.isEmpty() || x0 >= x1 || y0 >= y1) {
        dest.finish(); // nothing of the picture lands on the screen
        return;
    }

    reader.start(bpp == 3 ? JpegReader::Layout::BGR : JpegReader::Layout::BGRA);
    const int pw = reader.outputWidth();
    const int ph = reader.outputHeight();
    if (!orientation.isIdentity()) {
        std::vector<std::unique_ptr<OrientedLane>> lanes;
        lanes.push_back(std::make_unique<OrientedLane>(dest, p, orientation, QSize(pw, ph),
                                                       QRect(x0, y0, x1 - x0, y1 - y0), bpp));
        DrawLanes(reader, lanes);
        dest.finish();
        return;
    }
    RowSampler columns(p.left, p.width, pw, x0, x1);
    const int cropOffset = reader.cropColumns(columns.firstColumn(), columns.lastColumn());
    columns.setLayout(cropOffset, bpp);

    // The sampled span of the current source row, copied to every
    // destination row that samples the same source row.
    const std::size_t spanOffset = std::size_t(x0) * std::size_t(bpp);
    std::vector<unsigned char> span(std::size_t(x1 - x0) * std::size_t(bpp));
    qint64 lastSourceRow = -1;
    for (int y = y0; y < y1; ++y) {
        const qint64 sy = SampleAt(y - p.top, ph, p.height);
        if (sy != lastSourceRow) {
            reader.skipRows(int(sy) - reader.nextRow());
            columns.sample(reader.readRow(), span.data());
            lastSourceRow = sy;
        }
        std::memcpy(dest.row(y) + spanOffset, span.data(), span.size());
    }
    // Rows below the screen are never decoded; the reader aborts on close.
    dest.finish();
}

void Canvas24::Free::operator()(unsigned char* p) const
{
    std::free(p);
}

Canvas24::Canvas24(QSize size)
    : m_size(size), m_stride((std::size_t(size.width()) * 3 + 3) & ~std::size_t(3))
{
    // In 2 MiB pages where the kernel offers them: a desktop bitmap is tens
    // of megabytes, and faulting it in 4 KiB at a time costs more than the
    // sampling that fills it.
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    const std::size_t wanted = std::max<std::size_t>(bytes(), 1);
    const std::size_t rounded = (wanted + kHuge - 1) / kHuge * kHuge;
    m_data.reset(static_cast<unsigned char*>(std::aligned_alloc(kHuge, rounded)));
    if (!m_data)
        throw EPicture(QStringLiteral("Not enough memory for a %1 x %2 picture")
                           .arg(size.width())
                           .arg(size.height()));
    ::madvise(m_data.get(), rounded, MADV_HUGEPAGE); // a hint; fine when refused
    std::memset(m_data.get(), 0, wanted);
}

void DrawJpegAreas(const QString& source, Canvas24& canvas, const QList<QRect>& areas,
                   const StretchSettings& settings)
{
    JpegReader reader(source);
    const Orientation orientation = Orientation::FromExif(reader.orientation());
    const QSize picture = orientation.shown(QSize(reader.width(), reader.height()));

    // One lane per area that shows part of the picture: its placement and
    // the destination rows still to fill.
    struct Lane
    {
        QRect area;
        Placement p;
        int x0, x1, y, y1;
        std::unique_ptr<RowSampler> columns;
    };
    std::vector<Lane> lanes;
    const QRect whole(QPoint(0, 0), canvas.size());
    for (const QRect& area : areas) {
        if (!whole.contains(area) || area.isEmpty())
            throw EPicture(QStringLiteral("A monitor lies outside the desktop bitmap"));
        const Placement p = Place(area.size(), picture, settings);
        const int x0 = int(std::clamp<qint64>(p.left, 0, area.width()));
        const int x1 = int(std::clamp<qint64>(p.left + p.width, 0, area.width()));
        const int y0 = int(std::clamp<qint64>(p.top, 0, area.height()));
        const int y1 = int(std::clamp<qint64>(p.top + p.height, 0, area.height()));
        if (!p.isEmpty() && x0 < x1 && y0 < y1)
            lanes.push_back(Lane{area, p, x0, x1, y0, y1, nullptr});
    }
    if (lanes.empty())
        return; // nothing of the picture lands on any monitor

    reader.start(JpegReader::Layout::BGR);
    const int pw = reader.outputWidth();
    const int ph = reader.outputHeight();
    if (!orientation.isIdentity()) {
        std::vector<std::unique_ptr<CanvasArea>> areaTargets;
        std::vector<std::unique_ptr<OrientedLane>> oriented;
        for (const Lane& lane : lanes) {
            areaTargets.push_back(std::make_unique<CanvasArea>(canvas, lane.area));
            oriented.push_back(std::make_unique<OrientedLane>(
                *areaTargets.back(), lane.p, orientation, QSize(pw, ph),
                QRect(lane.x0, lane.y, lane.x1 - lane.x0, lane.y1 - lane.y), 3));
        }
        DrawLanes(reader, oriented);
        return;
    }
    int first = pw;
    int last = -1;
    for (Lane& lane : lanes) {
        lane.columns =
            std::make_unique<RowSampler>(lane.p.left, lane.p.width, pw, lane.x0, lane.x1);
        first = std::min(first, lane.columns->firstColumn());
        last = std::max(last, lane.columns->lastColumn());
    }
    const int cropOffset = reader.cropColumns(first, last);
    for (Lane& lane : lanes)
        lane.columns->setLayout(cropOffset, 3);

    const auto sourceRow = [ph](const Lane& lane) {
        return SampleAt(lane.y - lane.p.top, ph, lane.p.height);
    };
    for (;;) {
        // The lowest source row any lane still needs; every lane's rows
        // sample the source in increasing order.
        qint64 sy = -1;
        for (const Lane& lane : lanes) {
            if (lane.y < lane.y1 && (sy < 0 || sourceRow(lane) < sy))
                sy = sourceRow(lane);
        }
        if (sy < 0)
            break;
        reader.skipRows(int(sy) - reader.nextRow());
        const unsigned char* src = reader.readRow();
        for (Lane& lane : lanes) {
            const std::size_t offset = std::size_t(lane.area.left() + lane.x0) * 3;
            const std::size_t bytes = std::size_t(lane.x1 - lane.x0) * 3;
            const unsigned char* sampled = nullptr;
            while (lane.y < lane.y1 && sourceRow(lane) == sy) {
                unsigned char* out = canvas.row(lane.area.top() + lane.y) + offset;
                if (sampled)
                    std::memcpy(out, sampled, bytes);
                else
                    lane.columns->sample(src, out);
                sampled = out;
                ++lane.y;
            }
        }
    }
    // Rows below every area are never decoded; the reader aborts on close.
}

void SampleImage(const QImage& source, QImage& dest)
{
    // Reads only the sampled pixels, in whatever format the source has: a
    // preview never copies or converts the whole picture.
    const int w = dest.width();
    const int h = dest.height();
    if (source.isNull() || w <= 0 || h <= 0)
        return;
    std::vector<int> columns(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        columns[std::size_t(x)] = int(SampleAt(x, source.width(), w));
    for (int y = 0; y < h; ++y) {
        const int sy = int(SampleAt(y, source.height(), h));
        auto* out = reinterpret_cast<QRgb*>(dest.scanLine(y));
        for (int x = 0; x < w; ++x)
            out[x] = 0xFF000000u | source.pixel(columns[std::size_t(x)], sy);
    }
}

} // namespace quorvel
