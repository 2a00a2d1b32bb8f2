// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/desktop.h"

#include "common/atomicfile.h"
#include "picture/bitmapreader.h"
#include "picture/placement.h"
#include "picture/render.h"
#include "picture/rowtarget.h"
#include "platform/mainmonitor.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvel {

// Draws one bitmap over the bounding box of several monitors and can cut it apart again. The
// layout from MakeDesktopLayout drives both: localRect turns a monitor's desktop coordinates into
// a place in the bitmap, and the lists of sources and monitor targets run parallel to its
// monitors. FitPicturesToDesktop draws on a canvas in memory and writes it out whole and in parts,
// unless a single monitor can be streamed; CropDesktopBitmap copies row by row from an existing
// file. Both complete their new files before committing the first.
int DesktopLayout::primaryIndex() const
{
    // No pointer: the preview and the recorded names must not follow the
    // mouse from one change to the next.
    return std::max(0, MainMonitorIndex(monitors, std::nullopt));
}

DesktopLayout MakeDesktopLayout(const QList<MonitorInfo>& monitors)
{
    DesktopLayout layout;
    for (const MonitorInfo& monitor : monitors) {
        // Dropping a monitor shifts the indices after it: if the second of three is empty, the
        // third becomes monitor 1. Lists passed along with the layout have to follow this
        // shortened order.
        if (monitor.geometry.isEmpty())
            continue;
        layout.monitors.append(monitor);
        // The bounds start as a null rect, and uniting with that gives the other rect unchanged,
        // so the origin is not pulled in. Monitors at x -1920 (1920 wide) and x 0 (2560 wide) give
        // a box from -1920, 4480 wide, and localRect puts them at columns 0 and 1920.
        layout.bounds = layout.bounds.united(monitor.geometry);
    }
    if (layout.monitors.isEmpty())
        throw EPicture(QStringLiteral("No monitor to draw on"));
    CheckScreenSize(layout.bounds.size());
    return layout;
}

namespace {

// Writes `part` of `canvas` as a bitmap file, not yet committed.
std::unique_ptr<AtomicFile> WritePart(const Canvas24& canvas, QRect part, const QString& target)
{
    auto file = std::make_unique<AtomicFile>(target);
    BitmapFileTarget bitmap(*file, part.size());
    // Three bytes a pixel: a part that starts at column 1920 begins 5760 bytes into each canvas
    // row.
    const std::size_t offset = std::size_t(part.left()) * 3;
    const std::size_t bytes = std::size_t(part.width()) * 3;
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(bitmap.row(y), canvas.row(part.top() + y) + offset, bytes);
    bitmap.finish();
    return file;
}

// The whole canvas: its memory is the file's pixel array already.
std::unique_ptr<AtomicFile> WriteWhole(const Canvas24& canvas, const QString& target)
{
    auto file = std::make_unique<AtomicFile>(target);
    // The header goes first, and its return value is the file position where the pixels start.
    const qint64 offset = BitmapFileTarget::WriteHeader(*file, canvas.size());
    file->writeAt(canvas.pixels(), canvas.bytes(), offset);
    return file;
}

} // namespace

void FitPicturesToDesktop(const QStringList& sources, const DesktopLayout& layout,
                          const StretchSettings& settings, const QString& target,
                          const QStringList& monitorTargets)
{
    const int count = int(layout.monitors.size());
    if (sources.size() != count || (!monitorTargets.isEmpty() && monitorTargets.size() != count))
        throw EPicture(QStringLiteral("One picture per monitor is needed"));
    // This path does its own commit and error translation, so it stays outside the try block. One
    // monitor that also wants its own bitmap takes the canvas path below.
    if (count == 1 && monitorTargets.isEmpty()) {
        // Streamed straight into the file: memory stays at one band.
        FitPictureToScreen(sources.first(), target, layout.size(), settings);
        return;
    }
    try {
        Canvas24 canvas(layout.size());
        // Each picture once, onto every monitor that shows it.
        std::vector<bool> drawn(std::size_t(count), false);
        for (int i = 0; i < count; ++i) {
            if (drawn[std::size_t(i)])
                continue;
            QList<QRect> areas;
            // Starting at i is enough, since earlier monitors are already drawn. For sources A, B,
            // A the first round collects monitors 0 and 2, the second draws B, and the third is
            // skipped.
            for (int j = i; j < count; ++j) {
                if (sources.at(j) == sources.at(i)) {
                    areas.append(layout.localRect(j));
                    drawn[std::size_t(j)] = true;
                }
            }
            DrawPictureAreas(sources.at(i), canvas, areas, settings);
        }
        // Every file is complete before any replaces its target.
        std::vector<std::unique_ptr<AtomicFile>> files;
        // The desktop bitmap must be the first entry: the commit loop runs backwards and relies on
        // that to replace it last.
        files.push_back(WriteWhole(canvas, target));
        for (int i = 0; i < monitorTargets.size(); ++i)
            files.push_back(WritePart(canvas, layout.localRect(i), monitorTargets.at(i)));
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            (*it)->commit(); // the desktop bitmap last
    } catch (const EFileError& e) {
        throw EPictureWrite(e.message()); // the picture layer reports EPicture only
    }
}

void CropDesktopBitmap(const QString& desktop, const DesktopLayout& layout,
                       const QStringList& monitorTargets)
{
    const int count = int(layout.monitors.size());
    if (monitorTargets.size() != count)
        throw EPicture(QStringLiteral("One bitmap per monitor is needed"));
    // Returns the exception for the caller to throw. Both values go into one arg call, so a "%2"
    // in the file name is not taken for a placeholder.
    const auto fail = [&](const QString& why) {
        return EPicture(QStringLiteral("Cannot read the bitmap \"%1\": %2").arg(desktop, why));
    };
    QFile file(desktop);
    if (!file.open(QIODevice::ReadOnly))
        throw fail(file.errorString());
    constexpr qint64 kHeader = 54;
    const QByteArray head = file.read(kHeader);
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    const QSize size = layout.size();
    // Bitmap rows are padded to a multiple of four bytes: 1366 pixels take 4098 bytes and are
    // stored as 4100.
    const qint64 stride = (qint64(size.width()) * 3 + 3) & ~qint64(3);
    // The length test has to come first, as the others read inside the 54 bytes. Comparing with
    // the positive height also refuses top-down bitmaps, which store a negative one; the row
    // arithmetic below assumes bottom-up order.
    if (head.size() != kHeader || h[0] != 'B' || h[1] != 'M' ||
        qFromLittleEndian<quint32>(h + 10) != kHeader ||
        qFromLittleEndian<qint32>(h + 18) != size.width() ||
        qFromLittleEndian<qint32>(h + 22) != size.height() ||
        qFromLittleEndian<quint16>(h + 28) != 24 || qFromLittleEndian<quint32>(h + 30) != 0 ||
        file.size() < kHeader + stride * size.height())
        throw fail(
            QStringLiteral("not a %1 x %2 desktop bitmap").arg(size.width()).arg(size.height()));

    try {
        // Each part is built on its AtomicFile, so the files are held by pointer to keep their
        // address while the list grows, and declared first to outlive the parts.
        std::vector<std::unique_ptr<AtomicFile>> files;
        std::vector<std::unique_ptr<BitmapFileTarget>> parts;
        for (int i = 0; i < count; ++i) {
            files.push_back(std::make_unique<AtomicFile>(monitorTargets.at(i)));
            parts.push_back(
                std::make_unique<BitmapFileTarget>(*files.back(), layout.localRect(i).size()));
        }
        // Bottom-up in the file: read backwards from the last row so each
        // part gets its rows in increasing order.
        std::vector<uchar> row(std::size_t(stride), 0);
        for (int y = 0; y < size.height(); ++y) {
            // Monitors with a vertical gap between them leave rows that belong to none; those are
            // not read at all.
            bool wanted = false;
            for (int i = 0; i < count; ++i)
                wanted =
                    wanted || (y >= layout.localRect(i).top() && y <= layout.localRect(i).bottom());
            if (!wanted)
                continue;
            // Row 0 of the desktop is the last in the file: at a height of 1080 it lies 1079
            // strides behind the header.
            if (!file.seek(kHeader + qint64(size.height() - 1 - y) * stride) ||
                file.read(reinterpret_cast<char*>(row.data()), stride) != stride)
                throw fail(QStringLiteral("the file is cut off"));
            for (int i = 0; i < count; ++i) {
                const QRect r = layout.localRect(i);
                // The bottom of a QRect is its last row, not the one after it, so that row still
                // belongs to the part.
                if (y < r.top() || y > r.bottom())
                    continue;
                std::memcpy(parts[std::size_t(i)]->row(y - r.top()),
                            row.data() + std::size_t(r.left()) * 3, std::size_t(r.width()) * 3);
            }
        }
        // All parts are finished before the first commit, so an error here still leaves the
        // targets untouched.
        for (auto& part : parts)
            part->finish();
        for (auto& f : files)
            f->commit();
    } catch (const EFileError& e) {
        throw EPictureWrite(e.message());
    }
}

QImage LoadPreviewPart(const QString& bitmap, QRect part, QSize size)
{
    CheckScreenSize(size);
    QImage preview(size, QImage::Format_RGB32);
    if (preview.isNull())
        throw EPicture(QStringLiteral("Not enough memory for the preview"));
    // A new QImage holds undefined pixels; this makes them opaque black before sampling.
    preview.fill(0xFF000000u);
    if (!SampleUncompressedBitmap(bitmap, preview, part))
        throw EPicture(QStringLiteral("Cannot read the bitmap \"%1\"").arg(bitmap));
    return preview;
}

} // namespace quorvel
