// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

// Test pictures made with libjpeg directly, a reference full-size decode and
// a strict reader of the 24-bit bitmaps the picture layer writes.
namespace fixtures {

enum class Space
{
    YCbCr,
    Gray,
    Cmyk,
    Ycck
};

struct JpegOptions
{
    int quality = 90;
    int hSamp = 2; // luma sampling factors; chroma is 1x1
    int vSamp = 2;
    Space space = Space::YCbCr;
    bool adobeMarker = true; // for CMYK/YCCK: inks stored inverted
    bool progressive = false;
    int restartRows = 0;
    QByteArray app1; // an APP1 segment's payload (an EXIF block), written when set
};

// An EXIF block whose first directory holds just the Orientation tag.
QByteArray ExifBlock(int orientation, bool bigEndian = false);

// Encodes a Format_RGB888 image. CMYK files get the inks of the RGB colour.
QByteArray EncodeJpeg(const QImage& rgb, const JpegOptions& options = {});
void WriteFile(const QString& path, const QByteArray& data);
QByteArray ReadFile(const QString& path);
// Writes a pattern JPEG of the given size and returns its path.
QString MakePatternJpeg(const QString& folder, int w, int h, const JpegOptions& options = {});

// Full-size decode with the accurate integer DCT into Format_RGB888.
QImage DecodeJpeg(const QString& path);

// A busy picture in which every pixel differs from its neighbours and none
// is black.
QImage Pattern(int w, int h);

// Parses an uncompressed 24-bit bottom-up bitmap strictly (headers, sizes,
// zero row padding); returns Format_RGB888, or a null image and `problem`.
QImage ReadBitmap24(const QString& path, QString* problem);

// What a screen bitmap must hold: `reference` sampled into `rect` (drawn
// rectangle, may reach outside) at pixel centres, black elsewhere.
QImage ExpectedScreen(const QImage& reference, QSize screen, QRect rect);

// What a JPEG file says about itself.
struct JpegFacts
{
    int width = 0;
    int height = 0;
    int components = 0;
    int colorSpace = 0; // J_COLOR_SPACE
    bool progressive = false;
    int frameMarker = 0; // 0xC0 for baseline
    QList<QList<int>> quantTables;
};
JpegFacts InspectJpeg(const QString& path);
// libjpeg's own tables after jpeg_set_defaults and jpeg_set_quality(q, TRUE).
QList<QList<int>> DefaultQuantTables(int quality);

// First differing pixel as text, or empty when equal.
QString FirstDifference(const QImage& actual, const QImage& expected);

} // namespace fixtures
