// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/render.h"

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
    RowSampler(qint64 left, qint64 drawnWidth, int pictureWidth, int firstX, int endX)
        : m_count(endX - firstX)
    {
        m_columns.resize(std::size_t(m_count));
        for (int i = 0; i < m_count; ++i)
            m_columns[std::size_t(i)] = int(SampleAt(firstX + i - left, pictureWidth, drawnWidth));
        // Consecutive columns (the picture at its own size) copy in one go.
        m_contiguous = m_columns.back() - m_columns.front() == m_count - 1;
    }

    int firstColumn() const { return m_columns.front(); }
    int lastColumn() const { return m_columns.back(); }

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
    bool m_contiguous = false;
    std::vector<int> m_columns;
    std::vector<int> m_offsets;
};

} // namespace

void DrawJpeg(const QString& source, RowTarget& dest, const StretchSettings& settings,
              bool dctScaling)
{
    const int bpp = dest.bytesPerPixel();
    JpegReader reader(source);
    const QSize screen = dest.size();
    if (dctScaling && settings.mode == StretchMode::FitToScreen)
        reader.setScale(reader.scaleCovering(screen.width(), screen.height()));
    // Placement uses the picture's own size; sampling uses the decoded size
    // (smaller only where DCT scaling was asked for).
    const Placement p = Place(screen, QSize(reader.width(), reader.height()), settings);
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
    const QSize picture(reader.width(), reader.height());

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
