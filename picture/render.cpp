// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/render.h"

#include "picture/exif.h"
#include "picture/lanes.h"
#include "picture/picturereader.h"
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

// Lets the decoder make a smaller picture that still covers the drawn
// rectangle of `p` once turned.
void DecodeCoveringDrawn(PictureReader& reader, Orientation o, const Placement& p, bool resampled)
{
    const qint64 w = std::min<qint64>(o.transposed ? p.height : p.width, 1 << 30);
    const qint64 h = std::min<qint64>(o.transposed ? p.width : p.height, 1 << 30);
    reader.decodeCovering(int(w), int(h), resampled);
}

} // namespace

void DrawPicture(const QString& source, RowTarget& dest, const StretchSettings& settings,
                 bool reducedDecode)
{
    const int bpp = dest.bytesPerPixel();
    const std::unique_ptr<PictureReader> opened = OpenPicture(source);
    PictureReader& reader = *opened;
    const Orientation orientation = Orientation::FromExif(reader.orientation());
    const QSize screen = dest.size();
    // Placement uses the picture's own size as shown; sampling uses the
    // decoded size (smaller only where DCT scaling was asked for).
    const Placement p =
        Place(screen, orientation.shown(QSize(reader.width(), reader.height())), settings);
    const bool proportional = KeepsProportions(settings.mode);
    if (proportional)
        DecodeCoveringDrawn(reader, orientation, p, true);
    else if (reducedDecode && settings.mode == StretchMode::FitToScreen)
        DecodeCoveringDrawn(reader, orientation, p, false);
    else if (reader.averagesWhenReduced())
        // WebP's scaler averages the area under each pixel it makes: a
        // picture drawn smaller looks better than a sample of the full
        // decode and costs less CPU and far less memory (the full decode
        // is one buffer of the whole picture). JPEG's reduced decode only
        // goes down to the nearest num/8 size, which is sampled again, so
        // it stays where the caller asks for it (previews) and a JPEG's
        // bitmap stays the sample of its full decode it has always been.
        // Drawn at its own size or larger, nothing changes.
        DecodeCoveringDrawn(reader, orientation, p, false);
    const int x0 = int(std::clamp<qint64>(p.left, 0, screen.width()));
    const int x1 = int(std::clamp<qint64>(p.left + p.width, 0, screen.width()));
    const int y0 = int(std::clamp<qint64>(p.top, 0, screen.height()));
    const int y1 = int(std::clamp<qint64>(p.top + p.height, 0, screen.height()));
    if (p.isEmpty() || x0 >= x1 || y0 >= y1) {
        dest.finish(); // nothing of the picture lands on the screen
        return;
    }

    reader.start(bpp == 3 ? PictureReader::Layout::BGR : PictureReader::Layout::BGRA);
    const int pw = reader.outputWidth();
    const int ph = reader.outputHeight();
    if (proportional || !orientation.isIdentity()) {
        std::vector<std::unique_ptr<Lane>> lanes;
        const QRect visible(x0, y0, x1 - x0, y1 - y0);
        if (proportional)
            lanes.push_back(
                std::make_unique<ResampledLane>(dest, p, orientation, QSize(pw, ph), visible, bpp));
        else
            lanes.push_back(
                std::make_unique<OrientedLane>(dest, p, orientation, QSize(pw, ph), visible, bpp));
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

void DrawPictureAreas(const QString& source, Canvas24& canvas, const QList<QRect>& areas,
                      const StretchSettings& settings)
{
    const std::unique_ptr<PictureReader> opened = OpenPicture(source);
    PictureReader& reader = *opened;
    const Orientation orientation = Orientation::FromExif(reader.orientation());
    const QSize picture = orientation.shown(QSize(reader.width(), reader.height()));

    // One lane per area that shows part of the picture: its placement and
    // the destination rows still to fill.
    struct Spot
    {
        QRect area;
        Placement p;
        int x0, x1, y, y1;
        std::unique_ptr<RowSampler> columns;
    };
    std::vector<Spot> lanes;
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
            lanes.push_back(Spot{area, p, x0, x1, y0, y1, nullptr});
    }
    if (lanes.empty())
        return; // nothing of the picture lands on any monitor

    const bool proportional = KeepsProportions(settings.mode);
    if (proportional || reader.averagesWhenReduced()) {
        // One decode for every monitor: a size that covers each of them
        // (for WebP in every mode, as DrawPicture says why).
        Placement largest{};
        for (const Spot& lane : lanes) {
            largest.width = std::max(largest.width, lane.p.width);
            largest.height = std::max(largest.height, lane.p.height);
        }
        DecodeCoveringDrawn(reader, orientation, largest, proportional);
    }
    reader.start(PictureReader::Layout::BGR);
    const int pw = reader.outputWidth();
    const int ph = reader.outputHeight();
    if (proportional || !orientation.isIdentity()) {
        std::vector<std::unique_ptr<CanvasArea>> areaTargets;
        std::vector<std::unique_ptr<Lane>> drawn;
        for (const Spot& lane : lanes) {
            areaTargets.push_back(std::make_unique<CanvasArea>(canvas, lane.area));
            const QRect visible(lane.x0, lane.y, lane.x1 - lane.x0, lane.y1 - lane.y);
            if (proportional)
                drawn.push_back(std::make_unique<ResampledLane>(
                    *areaTargets.back(), lane.p, orientation, QSize(pw, ph), visible, 3));
            else
                drawn.push_back(std::make_unique<OrientedLane>(
                    *areaTargets.back(), lane.p, orientation, QSize(pw, ph), visible, 3));
        }
        DrawLanes(reader, drawn);
        return;
    }
    int first = pw;
    int last = -1;
    for (Spot& lane : lanes) {
        lane.columns =
            std::make_unique<RowSampler>(lane.p.left, lane.p.width, pw, lane.x0, lane.x1);
        first = std::min(first, lane.columns->firstColumn());
        last = std::max(last, lane.columns->lastColumn());
    }
    const int cropOffset = reader.cropColumns(first, last);
    for (Spot& lane : lanes)
        lane.columns->setLayout(cropOffset, 3);

    const auto sourceRow = [ph](const Spot& lane) {
        return SampleAt(lane.y - lane.p.top, ph, lane.p.height);
    };
    for (;;) {
        // The lowest source row any lane still needs; every lane's rows
        // sample the source in increasing order.
        qint64 sy = -1;
        for (const Spot& lane : lanes) {
            if (lane.y < lane.y1 && (sy < 0 || sourceRow(lane) < sy))
                sy = sourceRow(lane);
        }
        if (sy < 0)
            break;
        reader.skipRows(int(sy) - reader.nextRow());
        const unsigned char* src = reader.readRow();
        for (Spot& lane : lanes) {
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
