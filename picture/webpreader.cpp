// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/webpreader.h"

#include "picture/exif.h"
#include "picture/picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <webp/decode.h>
#include <webp/demux.h>

namespace quorvel {

struct WebpStill
{
    WebPDecoderConfig config{};
    WebPIDecoder* decoder = nullptr;
    bool finished = false;
    int readyRows = 0;
    const unsigned char* pixels = nullptr;
    int stride = 0;

    ~WebpStill()
    {
        // The decoder refers to the config's output buffer: it goes first.
        if (decoder)
            WebPIDelete(decoder);
        WebPFreeDecBuffer(&config.output);
    }
};

struct WebpAnimation
{
    FileBytes file; // the decoder reads from it throughout
    WebPAnimDecoder* decoder = nullptr;
    const unsigned char* canvas = nullptr; // the first frame, premultiplied BGRA

    ~WebpAnimation()
    {
        if (decoder)
            WebPAnimDecoderDelete(decoder);
    }
};

namespace {

// Enough for any header; more is read only where a large colour profile
// comes before the image data.
constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr std::size_t kMaxHeadBytes = 64 * 1024 * 1024;
constexpr std::size_t kFeedBytes = 256 * 1024;
// The chunks walked looking for the EXIF one, which follows the image data
// (every frame of an animation): beyond this the picture counts as stored.
constexpr int kMaxChunks = 4096;
// An orientation sits in the EXIF block's first directory, near its start.
constexpr std::size_t kMaxExifBytes = 1024 * 1024;
constexpr unsigned char kExifFlag = 0x08; // in the VP8X chunk's flags

std::uint32_t Le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

QString StatusText(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return QStringLiteral("not enough memory");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return QStringLiteral("the WebP file uses a feature that cannot be decoded");
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED:
        return QStringLiteral("the file ends before the picture does");
    default:
        return QStringLiteral("the WebP data is damaged");
    }
}

ssize_t ReadAt(int fd, unsigned char* into, std::size_t count, qint64 offset)
{
    ssize_t got;
    do
        got = ::pread(fd, into, count, off_t(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

WebpReader::WebpReader(const QString& path, RegularFile file)
    : m_path(path), m_file(std::move(file))
{
    m_fileSize = ::lseek(m_file.fd(), 0, SEEK_END);
    if (m_fileSize < 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));

    WebPBitstreamFeatures features{};
    readMore(m_head, kHeadBytes);
    VP8StatusCode status;
    for (;;) {
        status = WebPGetFeatures(m_head.data(), m_head.size(), &features);
        if (status != VP8_STATUS_NOT_ENOUGH_DATA)
            break;
        // A large colour profile before the image data.
        if (m_head.size() >= kMaxHeadBytes)
            fail(QStringLiteral("the WebP header is too large"));
        if (readMore(m_head, m_head.size()) == 0)
            break; // the whole file is read
    }
    if (status != VP8_STATUS_OK)
        fail(StatusText(status));
    m_width = features.width;
    m_height = features.height;
    m_outputWidth = m_width;
    m_outputHeight = m_height;
    m_alpha = features.has_alpha != 0;
    m_lossless = features.format == 2;
    m_animated = features.has_animation != 0;
    if (m_width <= 0 || m_height <= 0)
        fail(StatusText(VP8_STATUS_BITSTREAM_ERROR));
    if (m_width > kMaxPictureSide || m_height > kMaxPictureSide)
        throw EPicture(PictureTooLarge(path, m_width, m_height));
    const bool extended = m_head.size() >= 21 && std::memcmp(m_head.data() + 12, "VP8X", 4) == 0;
    readOrientation(extended && (m_head[20] & kExifFlag) != 0);
}

WebpReader::~WebpReader() = default;

void WebpReader::fail(const QString& why) const
{
    throw EPicture(PictureFailurePrefix(m_path) + why);
}

std::size_t WebpReader::readMore(FileBytes& into, std::size_t count)
{
    const std::size_t had = into.size();
    // Up to the end the file had when opened: the buffer has room for that
    // much, and growing it beyond would move all of it.
    if (qint64(had) < m_fileSize)
        count = std::min(count, std::size_t(m_fileSize - qint64(had)));
    into.resize(had + count);
    const ssize_t got = ReadAt(m_file.fd(), into.data() + had, count, qint64(had));
    if (got < 0) {
        const int error = errno;
        into.resize(had);
        fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    into.resize(had + std::size_t(got));
    return std::size_t(got);
}

void WebpReader::readOrientation(bool hasExif)
{
    if (!hasExif)
        return;
    const qint64 riffEnd = std::min<qint64>(m_fileSize, 8 + qint64(Le32(m_head.data() + 4)));
    qint64 at = 12;
    for (int i = 0; i < kMaxChunks && at + 8 <= riffEnd; ++i) {
        unsigned char header[8];
        if (ReadAt(m_file.fd(), header, sizeof header, at) != ssize_t(sizeof header))
            return;
        const std::uint32_t size = Le32(header + 4);
        if (std::memcmp(header, "EXIF", 4) == 0) {
            std::vector<unsigned char> exif(std::min<std::size_t>(size, kMaxExifBytes));
            const ssize_t got = ReadAt(m_file.fd(), exif.data(), exif.size(), at + 8);
            if (got > 0)
                m_orientation = TiffOrientation(exif.data(), std::size_t(got));
            return; // the first EXIF chunk counts
        }
        at += 8 + qint64(size) + (size & 1);
    }
}

void WebpReader::decodeCovering(int w, int h, bool)
{
    // An animation's frames are placed on its canvas at its full size.
    if (m_animated || w <= 0 || h <= 0 || w >= m_width || h >= m_height)
        return;
    // The decoder's scaler averages the area each output pixel covers; the
    // proportions stay, and the smaller side still covers its target.
    const qint64 W = m_width, H = m_height;
    if (qint64(w) * H >= qint64(h) * W) {
        m_outputWidth = w;
        m_outputHeight = int(std::clamp<qint64>((H * w + W - 1) / W, h, H));
    } else {
        m_outputHeight = h;
        m_outputWidth = int(std::clamp<qint64>((W * h + H - 1) / H, w, W));
    }
}

void WebpReader::startDecoding()
{
    m_row.resize(std::size_t(m_outputWidth) * std::size_t(bytesPerPixel()));
    if (m_animated)
        startAnimation();
    else
        startStill();
}

void WebpReader::startStill()
{
    const int outputBpp = m_alpha || layout() == Layout::BGRA ? 4 : 3;
    // Besides the output, a lossless picture is held whole as 32-bit pixels
    // inside the decoder, and a lossy one's alpha plane as bytes.
    const qint64 pixels = qint64(m_width) * m_height;
    const qint64 inside = m_lossless ? pixels * 4 : m_alpha ? pixels : 0;
    if (qint64(m_outputWidth) * m_outputHeight * outputBpp + inside > kMaxDecodeBytes)
        throw EPicture(PictureTooLarge(m_path, m_width, m_height));
    m_still = std::make_unique<WebpStill>();
    WebPDecoderConfig& config = m_still->config;
    if (!WebPInitDecoderConfig(&config))
        fail(StatusText(VP8_STATUS_INVALID_PARAM));
    // Premultiplied alpha is the picture composited over black.
    config.output.colorspace = m_alpha ? MODE_bgrA : outputBpp == 4 ? MODE_BGRA : MODE_BGR;
    if (m_outputWidth != m_width || m_outputHeight != m_height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = m_outputWidth;
        config.options.scaled_height = m_outputHeight;
    }
    m_still->decoder = WebPIDecode(nullptr, 0, &config);
    if (!m_still->decoder)
        fail(StatusText(VP8_STATUS_OUT_OF_MEMORY));
    // The decoder reads the file's bytes where they are (WebPIUpdate), in
    // one buffer with room for the whole RIFF (where the file holds it) from
    // the start, so that it never moves. Handing them over in pieces
    // (WebPIAppend) made libwebp copy all it held into a buffer one piece
    // larger for every piece: quadratic, 5 s of copying and page faults for
    // a 24 MB lossless picture that decodes in 1 s.
    const bool riff = m_head.size() >= 8 && std::memcmp(m_head.data(), "RIFF", 4) == 0;
    const qint64 wanted =
        riff ? std::min(8 + qint64(Le32(m_head.data() + 4)), m_fileSize) : m_fileSize;
    m_head.reserve(std::size_t(std::clamp<qint64>(wanted, qint64(m_head.size()), kMaxDecodeBytes)));
    feed();
}

void WebpReader::startAnimation()
{
    // The decoder keeps the canvas and the frame before it.
    if (qint64(m_width) * m_height * 4 * 2 > kMaxDecodeBytes || m_fileSize > kMaxDecodeBytes)
        throw EPicture(PictureTooLarge(m_path, m_width, m_height));
    m_animation = std::make_unique<WebpAnimation>();
    WebpAnimation& a = *m_animation;
    a.file = std::move(m_head);
    while (qint64(a.file.size()) < m_fileSize && readMore(a.file, kFeedBytes) > 0) {
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        fail(StatusText(VP8_STATUS_INVALID_PARAM));
    options.color_mode = MODE_bgrA;
    options.use_threads = 0;
    const WebPData data{a.file.data(), a.file.size()};
    a.decoder = WebPAnimDecoderNew(&data, &options);
    if (!a.decoder)
        fail(StatusText(VP8_STATUS_BITSTREAM_ERROR));
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(a.decoder, &info) || int(info.canvas_width) != m_width ||
        int(info.canvas_height) != m_height)
        fail(StatusText(VP8_STATUS_BITSTREAM_ERROR));
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(a.decoder, &canvas, &timestamp) || !canvas)
        fail(StatusText(VP8_STATUS_BITSTREAM_ERROR));
    a.canvas = canvas;
}

void WebpReader::decodeThrough(int y)
{
    WebpStill& s = *m_still;
    while (s.readyRows <= y) {
        if (s.finished)
            fail(QStringLiteral("no more rows"));
        if (readMore(m_head, kFeedBytes) == 0)
            fail(StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
        feed();
    }
}

void WebpReader::feed()
{
    WebpStill& s = *m_still;
    const VP8StatusCode status = WebPIUpdate(s.decoder, m_head.data(), m_head.size());
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED)
        fail(StatusText(status));
    s.finished = status == VP8_STATUS_OK;
    int ready = 0;
    int stride = 0;
    if (const std::uint8_t* pixels = WebPIDecGetRGB(s.decoder, &ready, nullptr, nullptr, &stride)) {
        s.pixels = pixels;
        s.stride = stride;
        s.readyRows = std::min(ready, m_outputHeight);
    }
}

void WebpReader::skipRows(int count)
{
    m_nextRow = std::min(m_outputHeight, m_nextRow + std::max(count, 0));
}

const unsigned char* WebpReader::readRow()
{
    if (m_nextRow >= m_outputHeight)
        fail(QStringLiteral("no more rows"));
    const int y = m_nextRow++;
    const unsigned char* src;
    if (m_animation) {
        src = m_animation->canvas + std::size_t(y) * std::size_t(m_width) * 4;
    } else {
        decodeThrough(y);
        src = m_still->pixels + std::size_t(y) * std::size_t(m_still->stride);
        if (!m_alpha)
            return src;
    }
    // Premultiplied BGRA: the colour is already over black; the alpha goes.
    unsigned char* dst = m_row.data();
    if (layout() == Layout::BGRA) {
        for (int x = 0; x < m_outputWidth; ++x, src += 4, dst += 4) {
            std::memcpy(dst, src, 3);
            dst[3] = 0xFF;
        }
    } else {
        for (int x = 0; x < m_outputWidth; ++x, src += 4, dst += 3)
            std::memcpy(dst, src, 3);
    }
    return m_row.data();
}

} // namespace quorvel
