// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

// Decoders of the picture formats the folder may hold, behind one interface
// the drawing code reads rows from.
namespace quorvel {

// A picture file decoded top to bottom, a row at a time. Rows come out as
// 3-byte BGR or 4-byte BGRA (alpha 0xFF) whatever the file stores: grey,
// palette, 16-bit and CMYK pictures are converted, and transparent ones are
// composited over black.
class PictureReader
{
public:
    enum class Layout
    {
        BGR,
        BGRA
    };

    virtual ~PictureReader() = default;
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    // The picture's own size.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The EXIF Orientation tag's value, 1 (as stored) when there is none.
    virtual int orientation() const = 0;

    // Before start(): lets the decoder produce a smaller picture that still
    // covers `w` x `h`, where its format can do that for less work. A
    // `resampled` output is area-averaged afterwards, not sampled. The
    // default decodes at full size.
    virtual void decodeCovering(int w, int h, bool resampled);
    // Whether that smaller decode averages the area each of its pixels
    // covers, so that it beats sampling the full decode in quality as well
    // as in cost: then it is asked for wherever the picture is drawn
    // smaller, not only where the caller allows a reduced decode.
    virtual bool averagesWhenReduced() const { return false; }

    void start(Layout layout);
    // How many decoding passes (start() calls) this process has begun; the
    // benchmarks and tests check that a picture is decoded only once.
    static quint64 DecodePasses();
    virtual int outputWidth() const = 0;
    virtual int outputHeight() const = 0;
    int bytesPerPixel() const { return m_layout == Layout::BGR ? 3 : 4; }

    // Decodes only columns `first`..`last` (inclusive, output coordinates)
    // from now on, where the format allows it. Returns the output column of
    // the first pixel in each row.
    virtual int cropColumns(int first, int last);

    // The next row's index.
    virtual int nextRow() const = 0;
    virtual void skipRows(int count) = 0;
    // The next row, valid until the next call.
    virtual const unsigned char* readRow() = 0;

protected:
    PictureReader() = default;
    virtual void startDecoding() = 0;
    Layout layout() const { return m_layout; }

private:
    Layout m_layout = Layout::BGR;
};

// Opens `path` with the decoder its first bytes call for (JPEG, PNG, WebP
// or HEIF), so a picture saved under another format's extension still shows.
// Content no decoder knows goes to the decoder the extension names, or to
// JPEG, for its error. Throws EPicture.
std::unique_ptr<PictureReader> OpenPicture(const QString& path);

// Whole-picture buffers (interlaced PNG, animated WebP, progressive JPEG,
// HEIF) beyond this are refused: the picture is too large.
inline constexpr qint64 kMaxDecodeBytes = qint64(1) << 30;
// The largest side any decoder takes, JPEG's own limit.
inline constexpr int kMaxPictureSide = 65500;

// "Cannot read the picture "<path>": "
QString PictureFailurePrefix(const QString& path);
// The message for a picture beyond the limits above.
QString PictureTooLarge(const QString& path, qint64 width, qint64 height);

} // namespace quorvel
