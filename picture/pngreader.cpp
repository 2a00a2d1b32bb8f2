// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/pngreader.h"

#include "picture/exif.h"
#include "picture/picture.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <unistd.h>

#include <png.h>

namespace quorvel {

// libpng reports failures by calling our error function, which must not
// return: it jumps back to the innermost guarded() call, which then throws
// EPicture, so no C++ exception unwinds through libpng's C frames.
struct PngState
{
    RegularFile file;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200]{};
    // Our own read buffer: libpng asks for a few bytes at a time.
    unsigned char buffer[64 * 1024];
    std::size_t have = 0;
    std::size_t at = 0;

    ~PngState()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); // never fails
    }
};

namespace {

void OnError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// Damage in a chunk that carries no pixels (a bad colour profile, a wrong
// checksum of a text chunk) leaves the picture intact; libpng skips it.
void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep out, png_size_t wanted)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    while (wanted > 0) {
        if (state->at == state->have) {
            ssize_t got;
            do
                got = ::read(state->file.fd(), state->buffer, sizeof state->buffer);
            while (got < 0 && errno == EINTR);
            if (got < 0)
                png_error(png, std::strerror(errno));
            if (got == 0)
                png_error(png, "the file ends before the picture does");
            state->have = std::size_t(got);
            state->at = 0;
        }
        const std::size_t n = std::min(wanted, state->have - state->at);
        std::memcpy(out, state->buffer + state->at, n);
        state->at += n;
        out += n;
        wanted -= n;
    }
}

bool RunGuarded(png_structp png, void (*fn)(void*), void* ctx)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    fn(ctx);
    return true;
}

} // namespace

template <class F> void PngReader::guarded(F&& call)
{
    using Fn = std::remove_reference_t<F>;
    auto thunk = [](void* p) { (*static_cast<Fn*>(p))(); };
    if (!RunGuarded(m_state->png, thunk, &call)) [[unlikely]]
        throw EPicture(PictureFailurePrefix(m_path) + QString::fromLocal8Bit(m_state->message));
}

PngReader::PngReader(const QString& path, RegularFile file)
    : m_path(path), m_state(std::make_unique<PngState>())
{
    PngState& s = *m_state;
    s.file = std::move(file);
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info)
        throw EPicture(PictureFailurePrefix(path) + QStringLiteral("not enough memory"));
    png_set_read_fn(s.png, &s, ReadData);
    // Sides beyond libpng's own default limit reach our check below, which
    // names the size.
    png_set_user_limits(s.png, 0x7fffffff, 0x7fffffff);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    guarded([&] {
        // Chunks up to the first image data; an eXIf chunk after it is
        // never read, and the picture counts as stored.
        png_read_info(s.png, s.info);
        png_get_IHDR(s.png, s.info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
        png_get_eXIf_1(s.png, s.info, &exifSize, &exif);
    });
    if (w > png_uint_32(kMaxPictureSide) || h > png_uint_32(kMaxPictureSide))
        throw EPicture(PictureTooLarge(path, w, h));
    m_width = int(w);
    m_height = int(h);
    m_orientation = TiffOrientation(exif, exifSize);
    m_alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(s.png, s.info, PNG_INFO_tRNS);
    m_wholeImage = interlace != PNG_INTERLACE_NONE;
    if (m_wholeImage) {
        const qint64 bytes = qint64(w) * h * (m_alpha ? 4 : 3);
        if (bytes > kMaxDecodeBytes)
            throw EPicture(PictureTooLarge(path, w, h));
    }
    guarded([&] {
        if (depth == 16)
            png_set_scale_16(s.png);
        if (colour == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(s.png);
        if ((colour & PNG_COLOR_MASK_COLOR) == 0 && depth < 8)
            png_set_expand_gray_1_2_4_to_8(s.png);
        if (png_get_valid(s.png, s.info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(s.png);
        if ((colour & PNG_COLOR_MASK_COLOR) == 0)
            png_set_gray_to_rgb(s.png);
        png_set_bgr(s.png);
    });
}

PngReader::~PngReader() = default;

void PngReader::startDecoding()
{
    PngState& s = *m_state;
    const bool filler = !m_alpha && layout() == Layout::BGRA;
    int passes = 1;
    guarded([&] {
        if (filler)
            png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
        passes = png_set_interlace_handling(s.png);
        png_read_update_info(s.png, s.info);
        m_rowBytes = png_get_rowbytes(s.png, s.info);
    });
    const std::size_t wantedBytes = std::size_t(m_width) * (m_alpha || filler ? 4 : 3);
    if (m_rowBytes != wantedBytes)
        throw EPicture(PictureFailurePrefix(m_path) + QStringLiteral("unexpected row layout"));
    m_decoded.resize(m_wholeImage ? m_rowBytes * std::size_t(m_height) : m_rowBytes);
    if (m_alpha)
        m_row.resize(std::size_t(m_width) * std::size_t(bytesPerPixel()));
    if (!m_wholeImage)
        return;
    // Each pass adds pixels to rows already holding the earlier passes'.
    unsigned char* image = m_decoded.data();
    const std::size_t rowBytes = m_rowBytes;
    const int rows = m_height;
    guarded([&] {
        for (int pass = 0; pass < passes; ++pass) {
            for (int y = 0; y < rows; ++y)
                png_read_row(s.png, image + std::size_t(y) * rowBytes, nullptr);
        }
    });
}

const unsigned char* PngReader::decodedRow()
{
    if (m_nextRow >= m_height)
        throw EPicture(PictureFailurePrefix(m_path) + QStringLiteral("no more rows"));
    const int y = m_nextRow++;
    if (m_wholeImage)
        return m_decoded.data() + std::size_t(y) * m_rowBytes;
    unsigned char* row = m_decoded.data();
    guarded([&] { png_read_row(m_state->png, row, nullptr); });
    return row;
}

void PngReader::skipRows(int count)
{
    if (m_wholeImage) {
        m_nextRow = std::min(m_height, m_nextRow + std::max(count, 0));
        return;
    }
    // PNG rows depend on the ones before them: skipped rows are decoded too.
    for (int i = 0; i < count; ++i)
        decodedRow();
}

const unsigned char* PngReader::readRow()
{
    const unsigned char* src = decodedRow();
    if (!m_alpha)
        return src;
    composite(src, m_row.data());
    return m_row.data();
}

void PngReader::composite(const unsigned char* src, unsigned char* dst) const
{
    // Over black: each channel keeps its alpha's share.
    const bool bgra = layout() == Layout::BGRA;
    for (int x = 0; x < m_width; ++x, src += 4) {
        const unsigned a = src[3];
        dst[0] = static_cast<unsigned char>((src[0] * a + 127) / 255);
        dst[1] = static_cast<unsigned char>((src[1] * a + 127) / 255);
        dst[2] = static_cast<unsigned char>((src[2] * a + 127) / 255);
        if (bgra) {
            dst[3] = 0xFF;
            dst += 4;
        } else {
            dst += 3;
        }
    }
}

} // namespace quorvel
