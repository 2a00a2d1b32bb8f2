// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

// PNG and WebP test pictures made with libpng and libwebp directly: four
// quadrants of known colours (and transparency), so what a reader gives
// can be checked at the quadrant centres.
namespace fixtures {

enum class PngKind
{
    Rgb8,
    Rgba8,
    Rgb16,
    Rgba16,
    Palette,
    PaletteAlpha, // palette with a tRNS chunk
    Grey1,
    Grey8,
    GreyAlpha8,
    Grey16
};

enum class WebpKind
{
    Lossy,
    Lossless,
    LossyAlpha,
    LosslessAlpha,
    Animated // two frames: the quadrants, then all blue
};

struct PngOptions
{
    bool interlaced = false;
    QByteArray exifBeforeData; // an eXIf chunk's payload (a TIFF structure)
    QByteArray exifAfterData;
    bool animated = false; // an APNG whose second frame is all blue
};

// The colour a reader composites over black at the centre of `quadrant`
// (0 top left, 1 top right, 2 bottom left, 3 bottom right).
QColor ExpectedPngColour(PngKind kind, int quadrant);
QColor ExpectedWebpColour(WebpKind kind, int quadrant);

QByteArray EncodePng(QSize size, PngKind kind, const PngOptions& options = {});
// `exif` goes into an EXIF chunk when set.
QByteArray EncodeWebp(QSize size, WebpKind kind, const QByteArray& exif = {});

// A PNG chunk of `type` with `data` and its checksum.
QByteArray PngChunk(const char* type, const QByteArray& data);
// Offset of the first chunk of `type` in a PNG file, -1 when none.
int FindPngChunk(const QByteArray& png, const char* type);
// Recomputes the checksum of the chunk at `offset`.
void FixPngChunkCrc(QByteArray& png, int offset);

} // namespace fixtures
