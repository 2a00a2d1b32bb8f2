// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/heifreader.h"

#include "picture/picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <libheif/heif.h>

namespace quorvel {

// The library's objects and the file it reads through our callbacks. The
// callbacks never throw: a read failure is an error code the library turns
// into its own error, which the reader then throws as EPicture.
struct HeifState
{
    RegularFile file;
    qint64 size = 0;
    qint64 position = 0;
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image_handle* thumbnail = nullptr; // decoded instead, where set
    heif_image* image = nullptr;

    ~HeifState()
    {
        if (image)
            heif_image_release(image);
        if (thumbnail)
            heif_image_handle_release(thumbnail);
        if (handle)
            heif_image_handle_release(handle);
        if (context)
            heif_context_free(context);
    }
};

namespace {

int64_t Position(void* state)
{
    return static_cast<HeifState*>(state)->position;
}

int Read(void* data, size_t size, void* userdata)
{
    auto* s = static_cast<HeifState*>(userdata);
    auto* into = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t got = ::pread(s->file.fd(), into, size, off_t(s->position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return 1; // the library reports the file as ending early
        s->position += got;
        into += got;
        size -= std::size_t(got);
    }
    return 0;
}

int Seek(int64_t position, void* userdata)
{
    auto* s = static_cast<HeifState*>(userdata);
    if (position < 0 || position > s->size)
        return 1;
    s->position = position;
    return 0;
}

heif_reader_grow_status WaitForFileSize(int64_t target, void* userdata)
{
    // The file is read as it is on disk: it does not grow while read.
    return target > static_cast<HeifState*>(userdata)->size
               ? heif_reader_grow_status_size_beyond_eof
               : heif_reader_grow_status_size_reached;
}

// Phones store one thumbnail; more are not looked at.
constexpr int kMaxThumbnails = 8;

// Coded pictures are padded to whole coding blocks (HEVC's largest is 64
// pixels) and cropped to the declared size afterwards.
constexpr int kCodedMargin = 128;

const heif_reader kFileReader = {1, Position, Read, Seek, WaitForFileSize};

// Once per process, before any other use of the library: it registers its
// decoders then, under its own lock, which a first use from two threads at
// once would not take.
void InitLibrary()
{
    static const bool initialized = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialized;
}

// `decoding`: the declared size has passed our limits and the library's
// limit is fitted to it, so its security limit met coded data larger than
// the file declares. While the boxes are read, it is about their structure
// (too many boxes, items or extents) or a size beyond what an int holds.
QString ErrorText(const heif_error& error, bool decoding = false)
{
    QString text;
    switch (error.code) {
    case heif_error_Unsupported_filetype:
        text = QStringLiteral("the file is not a HEIF picture");
        break;
    case heif_error_Unsupported_feature:
        text = QStringLiteral("the HEIF file uses a feature that cannot be decoded");
        break;
    case heif_error_Memory_allocation_error:
        if (error.subcode != heif_suberror_Security_limit_exceeded)
            text = QStringLiteral("not enough memory");
        else if (decoding)
            text = QStringLiteral(
                "the HEIF data is damaged: its coded picture is larger than it declares");
        else
            text = QStringLiteral("the HEIF file goes beyond a safety limit");
        break;
    case heif_error_Invalid_input:
        if (error.subcode == heif_suberror_End_of_data) {
            text = QStringLiteral("the file ends before the picture does");
            break;
        }
        [[fallthrough]];
    default:
        text = QStringLiteral("the HEIF data is damaged");
        break;
    }
    // The library's own words name the box or the decoder at fault.
    const QString detail = QString::fromUtf8(error.message ? error.message : "").simplified();
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    return text;
}

} // namespace

HeifReader::HeifReader(const QString& path, RegularFile file)
    : m_path(path), m_state(std::make_unique<HeifState>())
{
    InitLibrary();
    HeifState& s = *m_state;
    s.file = std::move(file);
    struct stat st = {};
    if (::fstat(s.file.fd(), &st) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    s.size = st.st_size;
    s.context = heif_context_alloc();
    if (!s.context)
        fail(QStringLiteral("not enough memory"));
    // Reading the boxes allocates nothing by the sizes they declare, so the
    // library's own side limit (32768 by default) is lifted while they are
    // read: the size is checked below, and a picture beyond our limits is
    // refused with its size named. The decode gets a tight limit.
    heif_context_set_maximum_image_size_limit(s.context, std::numeric_limits<int>::max());
    heif_error error = heif_context_read_from_reader(s.context, &kFileReader, &s, nullptr);
    if (error.code == heif_error_Ok)
        error = heif_context_get_primary_image_handle(s.context, &s.handle);
    if (error.code != heif_error_Ok)
        fail(ErrorText(error));

    // The size as shown (after rotation and cropping) and as coded: the
    // decoder holds the coded size before it crops.
    m_width = heif_image_handle_get_width(s.handle);
    m_height = heif_image_handle_get_height(s.handle);
    m_codedWidth = std::max(heif_image_handle_get_ispe_width(s.handle), m_width);
    m_codedHeight = std::max(heif_image_handle_get_ispe_height(s.handle), m_height);
    if (m_width <= 0 || m_height <= 0)
        fail(QStringLiteral("the HEIF data is damaged (no picture size)"));
    if (m_codedWidth > kMaxPictureSide || m_codedHeight > kMaxPictureSide)
        throw EPicture(PictureTooLarge(path, m_width, m_height));
    m_outputWidth = m_width;
    m_outputHeight = m_height;
    m_alpha = heif_image_handle_has_alpha_channel(s.handle) != 0;
    const int bits = std::max(heif_image_handle_get_luma_bits_per_pixel(s.handle),
                              heif_image_handle_get_chroma_bits_per_pixel(s.handle));
    if (DecodeBytes(m_codedWidth, m_codedHeight, bits, m_alpha) > kMaxDecodeBytes)
        throw EPicture(PictureTooLarge(path, m_width, m_height));
}

HeifReader::~HeifReader() = default;

qint64 HeifReader::DecodeBytes(qint64 width, qint64 height, int bitsPerSample, bool alpha)
{
    // The decoder's planes (taken as full-resolution colour, two bytes a
    // sample beyond 8 bits), copies of them while the library crops, turns
    // and converts the colours, and the interleaved 8-bit output. Measured:
    // 8 to 13 bytes a pixel for 8-bit pictures with and without alpha, at
    // 4:2:0 and 4:4:4; this counts 12 and 16.
    const qint64 sampleBytes = bitsPerSample > 8 ? 2 : 1;
    const qint64 planes = alpha ? 4 : 3;
    const qint64 output = alpha ? 4 : 3;
    return width * height * (3 * planes * sampleBytes + output);
}

void HeifReader::decodeCovering(int w, int h, bool)
{
    HeifState& s = *m_state;
    if (w <= 0 || h <= 0 || s.thumbnail)
        return;
    heif_item_id ids[kMaxThumbnails];
    const int count = heif_image_handle_get_list_of_thumbnail_IDs(s.handle, ids, kMaxThumbnails);
    const qint64 W = m_width, H = m_height;
    for (int i = 0; i < count; ++i) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(s.handle, ids[i], &thumbnail).code != heif_error_Ok ||
            !thumbnail)
            continue;
        const int tw = heif_image_handle_get_width(thumbnail);
        const int th = heif_image_handle_get_height(thumbnail);
        // Covering the size, smaller than the picture and than any other
        // such thumbnail, with the picture's proportions (to the rounding of
        // its sides to even numbers, as 4:2:0 coding wants: 6000 x 4000 has
        // a 320 x 212 thumbnail), and coded within the picture's own coded
        // size, which the decode limit was checked for.
        const bool fits = tw >= w && th >= h && tw < m_outputWidth && th < m_outputHeight &&
                          std::abs(qint64(tw) * H - qint64(th) * W) <= 2 * (W + H) &&
                          heif_image_handle_get_ispe_width(thumbnail) <= m_codedWidth &&
                          heif_image_handle_get_ispe_height(thumbnail) <= m_codedHeight;
        if (!fits) {
            heif_image_handle_release(thumbnail);
            continue;
        }
        if (s.thumbnail)
            heif_image_handle_release(s.thumbnail);
        s.thumbnail = thumbnail;
        m_outputWidth = tw;
        m_outputHeight = th;
    }
}

void HeifReader::fail(const QString& why) const
{
    throw EPicture(PictureFailurePrefix(m_path) + why);
}

void HeifReader::startDecoding()
{
    HeifState& s = *m_state;
    heif_image_handle* handle = s.thumbnail ? s.thumbnail : s.handle;
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const int codedSide = s.thumbnail ? std::max(heif_image_handle_get_ispe_width(handle),
                                                 heif_image_handle_get_ispe_height(handle))
                                      : std::max(m_codedWidth, m_codedHeight);
    // The library checks each coded picture's size against this limit
    // before its decoder allocates anything: a file whose coded data is
    // larger than its declared size fails here, instead of holding more
    // memory than the checks above allowed. One limit serves both sides, so
    // such a file can still reach a square of the longer side; the margin is
    // the padding coding blocks add.
    heif_context_set_maximum_image_size_limit(
        s.context, std::max(codedSide, std::max(m_outputWidth, m_outputHeight)) + kCodedMargin);
    heif_decoding_options* options = heif_decoding_options_alloc();
    if (!options)
        fail(QStringLiteral("not enough memory"));
    // Rotation, mirroring and cropping are applied: see orientation().
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    const heif_error error = heif_decode_image(
        handle, &s.image, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
    heif_decoding_options_free(options);
    if (error.code != heif_error_Ok)
        fail(ErrorText(error, true));
    // The decoded picture must be the size announced, which the checks and
    // the drawing code were given.
    if (heif_image_get_width(s.image, heif_channel_interleaved) != m_outputWidth ||
        heif_image_get_height(s.image, heif_channel_interleaved) != m_outputHeight)
        fail(QStringLiteral(
            "the HEIF data is damaged (the decoded size differs from the declared one)"));
    m_alpha = alpha;
    m_premultiplied = heif_image_is_premultiplied_alpha(s.image) != 0;
    m_pixels = heif_image_get_plane_readonly(s.image, heif_channel_interleaved, &m_stride);
    if (!m_pixels || m_stride < m_outputWidth * (m_alpha ? 4 : 3))
        fail(QStringLiteral("unexpected row layout"));
    m_row.resize(std::size_t(m_outputWidth) * std::size_t(bytesPerPixel()));
}

void HeifReader::skipRows(int count)
{
    m_nextRow = std::min(m_outputHeight, m_nextRow + std::max(count, 0));
}

const unsigned char* HeifReader::readRow()
{
    if (m_nextRow >= m_outputHeight || !m_pixels)
        fail(QStringLiteral("no more rows"));
    const unsigned char* src = m_pixels + std::size_t(m_nextRow++) * std::size_t(m_stride);
    unsigned char* dst = m_row.data();
    const bool bgra = layout() == Layout::BGRA;
    const int srcStep = m_alpha ? 4 : 3;
    const int dstStep = bgra ? 4 : 3;
    // Over black each channel keeps its alpha's share; premultiplied colour
    // is the picture over black already.
    const bool composite = m_alpha && !m_premultiplied;
    for (int x = 0; x < m_outputWidth; ++x, src += srcStep, dst += dstStep) {
        const unsigned a = composite ? src[3] : 255;
        dst[0] = static_cast<unsigned char>((src[2] * a + 127) / 255);
        dst[1] = static_cast<unsigned char>((src[1] * a + 127) / 255);
        dst[2] = static_cast<unsigned char>((src[0] * a + 127) / 255);
        if (bgra)
            dst[3] = 0xFF;
    }
    return m_row.data();
}

} // namespace quorvel
