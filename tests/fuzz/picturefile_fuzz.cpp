// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of a picture reader (PNG, WebP or HEIF, by the file name this build
// gives it): driven directly with a reduced decode, either row layout and a
// row skip, then through the proportional and the sampled render. The first
// four bytes choose the paths; the rest is the file.
#include "fuzzsupport.h"

#include "picture/picture.h"
#include "picture/picturereader.h"

#include <algorithm>

using namespace quorvel;

namespace {

// Larger pictures decode correctly but slowly; the fuzzer wants many runs.
constexpr qint64 kMaxPixels = qint64(1) << 22;

void Direct(const QString& path, const uint8_t* control)
{
    const auto reader = OpenPicture(path);
    if (qint64(reader->width()) * reader->height() > kMaxPixels)
        return;
    if (control[0] & 1)
        reader->decodeCovering(1 + control[1] % 64, 1 + control[2] % 64, (control[0] & 2) != 0);
    reader->start((control[0] & 8) ? PictureReader::Layout::BGRA : PictureReader::Layout::BGR);
    const int width = reader->outputWidth();
    const int height = reader->outputHeight();
    if (width <= 0 || height <= 0 || width > reader->width() || height > reader->height())
        fuzzsupport::Fail("a started decoder has a size outside the picture's");
    if (control[0] & 0x20)
        reader->skipRows(control[3] % (height + 1));
    fuzzsupport::ReadEveryRow(*reader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const QString path = fuzzsupport::Put(QStringLiteral(FUZZ_FILE_NAME), data + 4, size - 4);
    try {
        Direct(path, data);
    } catch (const EPicture&) {
    }
    try {
        const auto probe = OpenPicture(path);
        if (qint64(probe->width()) * probe->height() > kMaxPixels)
            return 0;
    } catch (const EPicture&) {
        return 0;
    }
    try {
        RenderPicture(path, QSize(24 + data[1] % 40, 16 + data[2] % 40),
                      (data[0] & 0x40) ? StretchMode::Zoom : StretchMode::FitToScreen);
    } catch (const EPicture&) {
    }
    try {
        StretchSettings settings;
        settings.mode = (data[0] & 0x80) ? StretchMode::Scale : StretchMode::Original;
        settings.position = data[3] % 10 - 1;
        FitPictureToScreen(path, fuzzsupport::Scratch() + QStringLiteral("/NEXTPIC.BMP"),
                           QSize(40, 30), settings);
    } catch (const EPicture&) {
    }
    return 0;
}
