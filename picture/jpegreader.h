// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "picture/jpegerror.h"

#include <QString>
#include <cstdio>
#include <memory>
#include <vector>

namespace quorvel {

// A JPEG file decoded row by row with libjpeg's accurate integer DCT. Rows
// come out as 3-byte BGR or 4-byte BGRA whatever the file's colour space
// (grayscale, YCbCr, RGB, CMYK, YCCK). Only a few rows are ever held.
class JpegReader
{
public:
    enum class Layout
    {
        BGR,
        BGRA
    };

    // Opens the file and reads its header. Throws EPicture.
    explicit JpegReader(const QString& path);
    ~JpegReader();
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    // The picture's own size.
    int width() const { return static_cast<int>(m_info.image_width); }
    int height() const { return static_cast<int>(m_info.image_height); }
    // The EXIF Orientation tag's value, 1 (as stored) when there is none.
    int orientation() const { return m_orientation; }

    // Decodes at num/8 of the full size (libjpeg's DCT scaling, 1..8);
    // before start(). Returns the scaled width and height through the getters
    // below once started.
    void setScale(unsigned num);
    // The smallest num/8 scale whose output still covers `w` x `h`.
    unsigned scaleCovering(int w, int h) const;

    void start(Layout layout);
    // How many decoding passes (start() calls) this process has begun; the
    // benchmarks and tests check that a picture is decoded only once.
    static quint64 DecodePasses();
    int outputWidth() const { return static_cast<int>(m_info.output_width); }
    int outputHeight() const { return static_cast<int>(m_info.output_height); }
    int bytesPerPixel() const { return m_layout == Layout::BGR ? 3 : 4; }

    // Decodes only columns `first`..`last` (inclusive, output coordinates)
    // from now on. Returns the output column of the first pixel in each row.
    int cropColumns(int first, int last);

    // The next row's index.
    int nextRow() const { return static_cast<int>(m_info.output_scanline); }
    void skipRows(int count);
    // The next row, valid until the next call.
    const unsigned char* readRow();

private:
    QString failurePrefix() const;
    // jpeg::Guarded, with a picture too large to decode said as such.
    template <class F> void guardedAgainstSize(F&& call);
    void convertCmykRow();

    struct FileCloser
    {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // Destroyed also when the constructor throws half way.
    struct Decompressor
    {
        jpeg_decompress_struct info{};
        bool created = false;
        ~Decompressor()
        {
            if (created)
                jpeg_destroy_decompress(&info); // never fails
        }
    };

    QString m_path;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    jpeg::ErrorManager m_err;
    jpeg_progress_mgr m_progress{};
    Decompressor m_decompressor;
    jpeg_decompress_struct& m_info = m_decompressor.info;
    bool m_cmyk = false;
    int m_orientation = 1;
    Layout m_layout = Layout::BGR;
    std::vector<unsigned char> m_decoded; // as libjpeg gives it
    std::vector<unsigned char> m_row;     // converted, for CMYK
};

} // namespace quorvel
