#include "picture/render.h"

#include "picture/jpegreader.h"
#include "picture/placement.h"

#include <algorithm>
#include <cstring>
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
