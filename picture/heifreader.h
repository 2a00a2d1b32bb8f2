// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/regularfile.h"
#include "picture/picturereader.h"

#include <memory>
#include <vector>

namespace quorvel {

struct HeifState;

// A HEIF file (.heic, .heif, .avif) decoded with libheif. The library has no
// row-by-row or scaled decoding: the primary image is decoded whole when
// rows are first asked for, so a picture whose decoded planes would not fit
// the decode limit is refused before anything is decoded. Where a smaller
// picture is asked for, a thumbnail the file carries is decoded instead if
// it still covers the size and has the picture's proportions (phones store
// one). Alpha is composited over black.
//
// The library turns the picture the way its rotation and mirror boxes say,
// and those boxes are what counts in this format; an EXIF orientation in the
// file only repeats them, so it is never applied a second time and
// orientation() is always 1.
class HeifReader : public PictureReader
{
public:
    // Reads the file's boxes up to the primary image's properties. Throws
    // EPicture.
    HeifReader(const QString& path, RegularFile file);
    ~HeifReader() override;

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int orientation() const override { return 1; }
    void decodeCovering(int w, int h, bool resampled) override;
    int outputWidth() const override { return m_outputWidth; }
    int outputHeight() const override { return m_outputHeight; }
    int nextRow() const override { return m_nextRow; }
    void skipRows(int count) override;
    const unsigned char* readRow() override;

    // The bytes decoding a picture of this kind and size holds at its peak,
    // as estimated for the decode limit.
    static qint64 DecodeBytes(qint64 width, qint64 height, int bitsPerSample, bool alpha);

protected:
    void startDecoding() override;

private:
    [[noreturn]] void fail(const QString& why) const;

    QString m_path;
    std::unique_ptr<HeifState> m_state;
    int m_width = 0;
    int m_height = 0;
    int m_codedWidth = 0; // before cropping: what the decoder holds
    int m_codedHeight = 0;
    int m_outputWidth = 0; // the picture's, or its thumbnail's
    int m_outputHeight = 0;
    bool m_alpha = false;
    bool m_premultiplied = false;
    int m_nextRow = 0;
    const unsigned char* m_pixels = nullptr; // interleaved RGB or RGBA
    int m_stride = 0;
    std::vector<unsigned char> m_row; // converted
};

} // namespace quorvel
