// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <vector>

namespace quorvel {

class AtomicFile;

// Where rendered rows go. Rows are asked for in increasing order; a row's
// pixels outside the drawn span must already be black.
class RowTarget
{
public:
    virtual ~RowTarget() = default;
    virtual QSize size() const = 0;
    virtual int bytesPerPixel() const = 0;
    // The buffer of destination row `y`, pixel x at x * bytesPerPixel().
    virtual unsigned char* row(int y) = 0;
    // After the last row.
    virtual void finish() = 0;
    // Copies `rect` (inside the target) from `data`, whose rows lie
    // `stride` bytes apart (negative when the bottom row comes first).
    // Blocks may come in any order; a target is written either by rows or by
    // blocks. This form goes through row(), for targets held in memory.
    virtual void writeBlock(QRect rect, const unsigned char* data, std::ptrdiff_t stride);
};

// An image in memory (Format_RGB32, already black).
class ImageTarget : public RowTarget
{
public:
    explicit ImageTarget(QImage& image) : m_image(image) {}
    QSize size() const override { return m_image.size(); }
    int bytesPerPixel() const override { return 4; }
    unsigned char* row(int y) override { return m_image.scanLine(y); }
    void finish() override {}

private:
    QImage& m_image;
};

// An uncompressed 24-bit Windows bitmap (BITMAPINFOHEADER, bottom-up rows
// padded to 4 bytes) written straight into `file`: the file is sized first,
// so rows never drawn read as black without being written, and drawn rows
// are gathered into bands written in one go. Memory stays at one band
// whatever the screen size.
class BitmapFileTarget : public RowTarget
{
public:
    BitmapFileTarget(AtomicFile& file, QSize size);
    // Sizes `file` for a bitmap of `size` and writes its headers; returns
    // the offset of the pixel array.
    static qint64 WriteHeader(AtomicFile& file, QSize size);
    QSize size() const override { return m_size; }
    int bytesPerPixel() const override { return 3; }
    unsigned char* row(int y) override;
    void finish() override;
    // Straight into the file, a row at a time.
    void writeBlock(QRect rect, const unsigned char* data, std::ptrdiff_t stride) override;

private:
    void flush();

    AtomicFile& m_file;
    QSize m_size;
    std::size_t m_stride;
    int m_bandRows;
    int m_bandStart = -1; // first row in the band, -1 when empty
    int m_bandCount = 0;
    std::vector<unsigned char> m_band; // rows in file order: the last row first
};

} // namespace quorvel
