// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the JPEG reader with its DCT scaling, column crop and row
// skip paths, driven directly and through the two renders that use them.
// The first four bytes choose the paths; the rest is the file.
#include "fuzzsupport.h"

#include "picture/jpegreader.h"
#include "picture/picture.h"

#include <algorithm>

using namespace quorvel;

namespace {

// Larger pictures decode correctly but slowly; the fuzzer wants many runs.
constexpr qint64 kMaxPixels = qint64(1) << 22;

void Direct(const QString& path, const uint8_t* control)
{
    JpegReader reader(path);
    if (qint64(reader.width()) * reader.height() > kMaxPixels)
        return;
    reader.setScale(unsigned(control[0] & 7) + 1);
    reader.start((control[0] & 8) ? JpegReader::Layout::BGRA : JpegReader::Layout::BGR);
    const int width = reader.outputWidth();
    const int height = reader.outputHeight();
    if (width <= 0 || height <= 0)
        fuzzsupport::Fail("a started decoder has no rows or columns");
    if (control[0] & 0x10) {
        const int first = control[1] * (width - 1) / 255;
        const int last = std::min(width - 1, first + control[2] * width / 255);
        const int column = reader.cropColumns(first, last);
        if (column < 0 || column > first)
            fuzzsupport::Fail("the crop starts after the first column asked for");
    }
    if (control[0] & 0x20)
        reader.skipRows(control[3] % (height + 1));
    fuzzsupport::ReadEveryRow(reader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const QString path = fuzzsupport::Put(QStringLiteral("in.jpg"), data + 4, size - 4);
    try {
        Direct(path, data);
    } catch (const EPicture&) {
    }
    // Both renders crop and skip on their own: at the picture's own size
    // centred (crop and skip) and stretched (scaled decode).
    try {
        JpegReader probe(path);
        if (qint64(probe.width()) * probe.height() > kMaxPixels)
            return 0;
    } catch (const EPicture&) {
        return 0;
    }
    try {
        RenderPicture(path, QSize(24 + data[1] % 40, 16 + data[2] % 40), (data[0] & 0x40) != 0);
    } catch (const EPicture&) {
    }
    try {
        StretchSettings settings;
        settings.mode = (data[0] & 0x80) ? StretchMode::Original : StretchMode::Resize;
        settings.position = data[3] % 10 - 1;
        settings.width = data[1] % 64;
        settings.height = data[2] % 64;
        FitPictureToScreen(path, fuzzsupport::Scratch() + QStringLiteral("/NEXTPIC.BMP"),
                           QSize(40, 30), settings);
    } catch (const EPicture&) {
    }
    return 0;
}
