#pragma once

#include <QImage>
#include <QString>

namespace quorvel {

// Saves a Format_BGR888 image as an uncompressed 24-bit Windows bitmap
// (BITMAPINFOHEADER, bottom-up rows padded to 4 bytes), atomically. Throws
// EPicture and leaves `target` untouched on failure.
void SaveBitmap24(const QImage& image, const QString& target);

} // namespace quorvel
