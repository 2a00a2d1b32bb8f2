// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/regularfile.h"
#include "picture/jpegerror.h"
#include "picture/picturereader.h"

#include <QString>
#include <cstdio>
#include <memory>
#include <vector>

namespace quorvel {

// A JPEG file decoded row by row with libjpeg's accurate integer DCT. Rows
// come out as 3-byte BGR or 4-byte BGRA whatever the file's colour space
// (grayscale, YCbCr, RGB, CMYK, YCCK). Only a few rows are ever held.
class JpegReader : public PictureReader
{
public:
    // Opens the file and reads its header. Throws EPicture.
    explicit JpegReader(const QString& path);
    // The same for a file already open.
    JpegReader(const QString& path, RegularFile file);
    ~JpegReader() override;

    int width() const override { return static_cast<int>(m_info.image_width); }
    int height() const override { return static_cast<int>(m_info.image_height); }
    int orientation() const override { return m_orientation; }

    // DCT scaling: the smallest num/8 scale that covers the size.
    void decodeCovering(int w, int h, bool resampled) override;
    // Decodes at num/8 of the full size (libjpeg's DCT scaling, 1..8);
    // before start().
    void setScale(unsigned num);
    // The smallest num/8 scale whose output still covers `w` x `h`.
    unsigned scaleCovering(int w, int h) const;

    int outputWidth() const override { return static_cast<int>(m_info.output_width); }
    int outputHeight() const override { return static_cast<int>(m_info.output_height); }
    int cropColumns(int first, int last) override;
    int nextRow() const override { return static_cast<int>(m_info.output_scanline); }
    void skipRows(int count) override;
    const unsigned char* readRow() override;

protected:
    void startDecoding() override;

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
    std::vector<unsigned char> m_decoded; // as libjpeg gives it
    std::vector<unsigned char> m_row;     // converted, for CMYK
};

} // namespace quorvel
