// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the bitmap readers: the conversion's and the preview's
// (ReadBitmap, SampleUncompressedBitmap, LoadPreview) and the X11 upload's
// (OpenPlainBitmap, read band by band, and its DecodePicture fallback).
// Nothing crashes, nothing larger than the limits is ever handed out, and
// every row the plain reader hands out is readable whole.
#include "fuzzsupport.h"

#include "picture/bitmapreader.h"
#include "picture/picture.h"
#include "platform/linux/x11image.h"

using namespace quorvel;
namespace x11 = quorvel::linux_platform::x11;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzsupport::Put(QStringLiteral("in.bmp"), data, size);
    try {
        const QImage image = ReadBitmap(path);
        if (image.isNull() ||
            qint64(image.width()) * image.height() * 4 > qint64(kMaxBitmapMiB) * 1024 * 1024)
            fuzzsupport::Fail("ReadBitmap handed out a null or oversized picture");
    } catch (const EPicture&) {
    }
    QImage sampled(37, 23, QImage::Format_RGB32);
    SampleUncompressedBitmap(path, sampled);
    try {
        LoadPreview(path, QSize(31, 17));
    } catch (const EPicture&) {
    }

    if (const auto rows = x11::OpenPlainBitmap(path)) {
        const QSize s = rows->size();
        if (s.width() <= 0 || s.height() <= 0 || s.width() > x11::kMaxPixmapSide ||
            s.height() > x11::kMaxPixmapSide || rows->bandRows() <= 0)
            fuzzsupport::Fail("OpenPlainBitmap accepted an impossible size");
        unsigned sum = 0;
        for (int first = 0; first < s.height(); first += rows->bandRows()) {
            const int count = std::min(rows->bandRows(), s.height() - first);
            if (!rows->load(first, count))
                fuzzsupport::Fail("a bitmap that passed the size check could not be read");
            for (int y = first; y < first + count; ++y) {
                const unsigned char* row = rows->row(y);
                for (int x = 0; x < s.width() * 3; ++x)
                    sum += row[x];
            }
        }
        if (sum == 0xFFFFFFFFu)
            std::fputc(' ', stderr); // keep the reads
    }
    if (const auto rows = x11::DecodePicture(path)) {
        const QSize s = rows->size();
        if (s.width() > x11::kMaxPixmapSide || s.height() > x11::kMaxPixmapSide)
            fuzzsupport::Fail("DecodePicture accepted an impossible size");
    }
    return 0;
}
