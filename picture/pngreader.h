// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/regularfile.h"
#include "picture/picturereader.h"

#include <memory>
#include <vector>

namespace quorvel {

struct PngState;

// A PNG file decoded row by row with libpng. Palette, grey, 16-bit and
// transparent pictures come out as the same BGR(A) rows, alpha composited
// over black. An interlaced picture needs the whole of it in memory, within
// the decode limit. An animated one shows its default image, the first
// frame. The orientation comes from an eXIf chunk before the image data.
class PngReader : public PictureReader
{
public:
    // Reads the header. Throws EPicture.
    PngReader(const QString& path, RegularFile file);
    ~PngReader() override;

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int orientation() const override { return m_orientation; }
    int outputWidth() const override { return m_width; }
    int outputHeight() const override { return m_height; }
    int nextRow() const override { return m_nextRow; }
    void skipRows(int count) override;
    const unsigned char* readRow() override;

protected:
    void startDecoding() override;

private:
    // Runs `call`; a libpng failure inside it throws EPicture.
    template <class F> void guarded(F&& call);
    const unsigned char* decodedRow();
    void composite(const unsigned char* src, unsigned char* dst) const;

    QString m_path;
    std::unique_ptr<PngState> m_state;
    int m_width = 0;
    int m_height = 0;
    int m_orientation = 1;
    bool m_alpha = false;      // rows are decoded as BGRA to be composited
    bool m_wholeImage = false; // interlaced: decoded whole at the start
    std::size_t m_rowBytes = 0;
    int m_nextRow = 0;
    std::vector<unsigned char> m_decoded; // one row, or the whole image
    std::vector<unsigned char> m_row;     // composited
};

} // namespace quorvel
