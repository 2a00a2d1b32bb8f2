// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/regularfile.h"
#include "picture/picturereader.h"

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel {

struct WebpStill;
struct WebpAnimation;

// Leaves the bytes a vector grows by unset: the file is read straight into
// them, so zeroing them first would be wasted work.
template <class T> struct UnsetAllocator : std::allocator<T>
{
    using value_type = T;
    UnsetAllocator() = default;
    template <class U> UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A> void construct(U* p, A&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
};
using FileBytes = std::vector<unsigned char, UnsetAllocator<unsigned char>>;

// A WebP file decoded with libwebp. A still picture goes through the
// incremental decoder, fed from the file as rows are asked for, and scaled
// by the decoder where a smaller size is asked for: only the output and the
// file's bytes read so far are held.
// An animation shows its first frame, decoded whole within the decode limit.
// Alpha is composited over black; the orientation comes from an EXIF chunk.
class WebpReader : public PictureReader
{
public:
    // Reads the header. Throws EPicture.
    WebpReader(const QString& path, RegularFile file);
    ~WebpReader() override;

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int orientation() const override { return m_orientation; }
    void decodeCovering(int w, int h, bool resampled) override;
    bool averagesWhenReduced() const override { return true; }
    int outputWidth() const override { return m_outputWidth; }
    int outputHeight() const override { return m_outputHeight; }
    int nextRow() const override { return m_nextRow; }
    void skipRows(int count) override;
    const unsigned char* readRow() override;

protected:
    void startDecoding() override;

private:
    [[noreturn]] void fail(const QString& why) const;
    // Reads up to `count` more bytes of the file; 0 at its end.
    std::size_t readMore(FileBytes& into, std::size_t count);
    void readOrientation(bool hasExif);
    void startStill();
    void startAnimation();
    // Decodes until row `y` of a still picture is ready.
    void decodeThrough(int y);
    // Hands the still decoder all of the file read so far.
    void feed();

    QString m_path;
    RegularFile m_file;
    // The file's first bytes; a still picture's decoder reads the rest
    // of the file here too, as it is read.
    FileBytes m_head;
    qint64 m_fileSize = 0;
    int m_width = 0;
    int m_height = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    int m_orientation = 1;
    bool m_alpha = false;
    bool m_lossless = false;
    bool m_animated = false;
    int m_nextRow = 0;
    std::unique_ptr<WebpStill> m_still;
    std::unique_ptr<WebpAnimation> m_animation;
    std::vector<unsigned char> m_row; // converted
};

} // namespace quorvel
