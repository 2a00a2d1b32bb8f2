// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/bitmapreader.h"
#include "picture/picture.h"
#include "picture/placement.h"
#include "picture/render.h"

#include <QFileInfo>

namespace quorvel {

QImage LoadPreview(const QString& source, QSize size)
{
    CheckScreenSize(size);
    QImage preview(size, QImage::Format_RGB32);
    if (preview.isNull())
        throw EPicture(QStringLiteral("Not enough memory for the preview"));
    preview.fill(0xFF000000u);
    // The decoder follows the file name's extension, as the list shows it.
    if (QFileInfo(source).suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0) {
        // The changer's own screen bitmaps are sampled from the file a row at
        // a time; other layouts are decoded whole, within the bitmap limit.
        if (!SampleUncompressedBitmap(source, preview))
            SampleImage(ReadBitmap(source), preview);
    } else {
        // Stretched over the whole preview, decoded at the smallest DCT scale
        // that still covers it: a 24-megapixel photo decodes at 1/8 size.
        ImageTarget rows(preview);
        DrawPicture(source, rows, StretchSettings{}, true);
    }
    return preview;
}

} // namespace quorvel
