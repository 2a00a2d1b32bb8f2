// SPDX-License-Identifier: GPL-3.0-or-later
#include "formatfixtures.h"

#include <QtEndian>
#include <array>
#include <csetjmp>
#include <stdexcept>
#include <vector>

#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

namespace fixtures {
namespace {

// Components run from 0 to 255, with the colour not multiplied by alpha. They are ints so that
// products such as v * 257 fit without a cast.
struct Rgba
{
    int r, g, b, a;
};

// Opaque, half transparent, fully transparent, opaque.
constexpr std::array<Rgba, 4> kColour{
    {{220, 20, 20, 255}, {20, 200, 40, 128}, {30, 40, 210, 0}, {240, 240, 240, 255}}};
// Indexed by quadrant like kColour: top left, top right, bottom left, bottom right.
constexpr std::array<int, 4> kGrey{30, 90, 160, 240};
// One bit holds only black or white, so just the two extremes appear.
constexpr std::array<int, 4> kGrey1{0, 255, 255, 0};

bool HasAlpha(PngKind kind)
{
    return kind == PngKind::Rgba8 || kind == PngKind::Rgba16 || kind == PngKind::PaletteAlpha ||
           kind == PngKind::GreyAlpha8;
}

bool IsGrey(PngKind kind)
{
    return kind == PngKind::Grey1 || kind == PngKind::Grey8 || kind == PngKind::GreyAlpha8 ||
           kind == PngKind::Grey16;
}

// The source pixel of `quadrant` as the kind can store it.
Rgba SourcePixel(PngKind kind, int quadrant)
{
    // WritePng and ExpectedPngColour both take their colours from here, which keeps the file and
    // the expected result in step.
    Rgba c = kColour[std::size_t(quadrant)];
    // Tested before IsGrey, which is true for Grey1 too and would pick shades one bit cannot hold.
    if (kind == PngKind::Grey1) {
        const int v = kGrey1[std::size_t(quadrant)];
        c = {v, v, v, 255};
    } else if (IsGrey(kind)) {
        const int v = kGrey[std::size_t(quadrant)];
        // Alpha still comes from the colour table, so GreyAlpha8 has 90 at alpha 128 in quadrant
        // 1.
        c = {v, v, v, c.a};
    }
    if (!HasAlpha(kind))
        c.a = 255;
    return c;
}

// Blends onto black; the 127 rounds to the nearest value. 200 at alpha 128 gives (25600 + 127) /
// 255 = 100, and alpha 0 gives black.
QColor OverBlack(Rgba c)
{
    const auto over = [&](int v) { return (v * c.a + 127) / 255; };
    return QColor(over(c.r), over(c.g), over(c.b));
}

// With odd sizes the right and bottom halves are larger: 23 x 17 splits after column 10 and row 7,
// so (11, 8) is in quadrant 3.
int QuadrantOf(QSize size, int x, int y)
{
    return (y >= size.height() / 2 ? 2 : 0) + (x >= size.width() / 2 ? 1 : 0);
}

// Owns the two libpng structs and the bytes written so far. The destructor frees the structs on a
// normal return and on a throw.
struct PngWriter
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    QByteArray out;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// The io pointer is the QByteArray handed to png_set_write_fn, so the output collects in memory.
void Append(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), qsizetype(size));
}

// There is nothing to flush. An empty function is passed because libpng replaces a null one with
// its own, which takes the io pointer for a FILE*.
void Flush(png_structp) {}

// The plain PNG (libpng's own writer); chunks are added by hand afterwards.
QByteArray WritePng(QSize size, PngKind kind, bool interlaced, bool allBlue)
{
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    w.info = png_create_info_struct(w.png);
    // libpng reports an error by jumping back to this point, where it is turned into an exception.
    if (setjmp(png_jmpbuf(w.png)))
        throw std::runtime_error("libpng failed to write a fixture");
    png_set_write_fn(w.png, &w.out, Append, Flush);
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    switch (kind) {
    case PngKind::Rgb8:
        break;
    case PngKind::Rgba8:
        colourType = PNG_COLOR_TYPE_RGBA;
        break;
    case PngKind::Rgb16:
        depth = 16;
        break;
    case PngKind::Rgba16:
        colourType = PNG_COLOR_TYPE_RGBA;
        depth = 16;
        break;
    case PngKind::Palette:
    case PngKind::PaletteAlpha:
        colourType = PNG_COLOR_TYPE_PALETTE;
        break;
    case PngKind::Grey1:
        colourType = PNG_COLOR_TYPE_GRAY;
        depth = 1;
        break;
    case PngKind::Grey8:
        colourType = PNG_COLOR_TYPE_GRAY;
        break;
    case PngKind::GreyAlpha8:
        colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        break;
    case PngKind::Grey16:
        colourType = PNG_COLOR_TYPE_GRAY;
        depth = 16;
        break;
    }
    png_set_IHDR(w.png, w.info, png_uint_32(size.width()), png_uint_32(size.height()), depth,
                 colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[5];
        png_byte alpha[5];
        for (int q = 0; q < 4; ++q) {
            const Rgba c = SourcePixel(kind, q);
            palette[q] = {png_byte(c.r), png_byte(c.g), png_byte(c.b)};
            alpha[q] = png_byte(c.a);
        }
        // The fifth entry serves the all-blue picture. It is written for the quadrant picture too,
        // because an animation's second frame has to use the palette of the first.
        palette[4] = {0, 0, 255};
        alpha[4] = 255;
        png_set_PLTE(w.png, w.info, palette, 5);
        // The transparency table may be shorter than the palette; the blue entry beyond it counts
        // as opaque.
        if (kind == PngKind::PaletteAlpha)
            png_set_tRNS(w.png, w.info, alpha, 4, nullptr);
    }
    png_write_info(w.png, w.info);
    // Adam7 takes 7 passes and a plain picture 1. In each pass libpng wants all full rows and
    // picks the pixels it needs.
    const int passes = png_set_interlace_handling(w.png);
    const int channels = png_get_channels(w.png, w.info);
    // Two bytes per sample cover the 16-bit kinds; narrower kinds use only the start of the row.
    std::vector<png_byte> row(std::size_t(size.width()) * std::size_t(channels) * 2 + 8);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < size.height(); ++y) {
            // One-bit pixels are only ever switched on below, so bits of the previous row would
            // stay without this.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < size.width(); ++x) {
                const int q = QuadrantOf(size, x, y);
                // Grey kinds store only the red component, so the "blue" picture comes out black
                // in them.
                Rgba c = allBlue ? Rgba{0, 0, 255, 255} : SourcePixel(kind, q);
                if (colourType == PNG_COLOR_TYPE_PALETTE) {
                    row[std::size_t(x)] = png_byte(allBlue ? 4 : q);
                    continue;
                }
                if (depth == 1) {
                    // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
                    if (c.r)
                        row[std::size_t(x / 8)] |= png_byte(0x80 >> (x % 8));
                    continue;
                }
                const int grey = IsGrey(kind);
                const int values[4] = {c.r, c.g, c.b, c.a};
                for (int i = 0; i < channels; ++i) {
                    // Grey with alpha has two channels, so channel 1 is alpha there and not green.
                    const int v = grey ? (i == 0 ? c.r : c.a) : values[i];
                    if (depth == 16) {
                        const std::size_t at =
                            (std::size_t(x) * std::size_t(channels) + std::size_t(i)) * 2;
                        // 257 stretches 0..255 over the whole 0..65535: 128 becomes 0x8080. PNG
                        // stores samples big-endian.
                        qToBigEndian<quint16>(quint16(v * 257), &row[at]);
                    } else {
                        row[std::size_t(x) * std::size_t(channels) + std::size_t(i)] = png_byte(v);
                    }
                }
            }
            png_write_row(w.png, row.data());
        }
    }
    png_write_end(w.png, nullptr);
    return w.out;
}

QByteArray Be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian<quint32>(v, b.data());
    return b;
}

// The 26 bytes of an fcTL chunk. Both offsets are zero, so the frame covers the whole canvas when
// given the picture's size.
QByteArray FrameControl(quint32 sequence, QSize size)
{
    QByteArray f = Be32(sequence) + Be32(quint32(size.width())) + Be32(quint32(size.height())) +
                   Be32(0) + Be32(0);
    f += QByteArray("\0\x01\0\x0a\0\0", 6); // 1/10 s, no disposal, source blend
    return f;
}

// The IDAT payloads of a PNG, in order.
QList<QByteArray> ImageData(const QByteArray& png)
{
    QList<QByteArray> parts;
    // Chunks start after the 8-byte signature. Each has 12 bytes around its data: length, type and
    // CRC.
    int at = 8;
    while (at + 12 <= png.size()) {
        const int length = int(qFromBigEndian<quint32>(png.constData() + at));
        if (png.mid(at + 4, 4) == "IDAT")
            parts.append(png.mid(at + 8, length));
        at += length + 12;
    }
    return parts;
}

// Holds what the WebPEncode functions allocate, so it is freed even when EncodeWebp throws.
struct WebpBuffer
{
    uint8_t* data = nullptr;
    ~WebpBuffer() { WebPFree(data); }
};

// Tightly packed RGBA, top row first. Only the two alpha kinds keep their transparency;
// ExpectedWebpColour applies the same rule and must change with this one.
std::vector<uint8_t> QuadrantPixels(QSize size, WebpKind kind, bool allBlue)
{
    const bool alpha = kind == WebpKind::LossyAlpha || kind == WebpKind::LosslessAlpha;
    std::vector<uint8_t> rgba(std::size_t(size.width()) * std::size_t(size.height()) * 4);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            Rgba c = allBlue ? Rgba{0, 0, 255, 255} : kColour[std::size_t(QuadrantOf(size, x, y))];
            if (!alpha)
                c.a = 255;
            uint8_t* p = &rgba[(std::size_t(y) * std::size_t(size.width()) + std::size_t(x)) * 4];
            p[0] = uint8_t(c.r);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.b);
            p[3] = uint8_t(c.a);
        }
    }
    return rgba;
}

QByteArray AnimatedWebp(QSize size)
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(size.width(), size.height(), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    // The quadrants are shown at 0 ms and plain blue at 100 ms, so a reader that takes the wrong
    // frame shows in the colours.
    for (bool blue : {false, true}) {
        std::vector<uint8_t> rgba = QuadrantPixels(size, WebpKind::Animated, blue);
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Must be set before the import, which then fills the ARGB buffer lossless coding works on
        // and not YUV planes.
        picture.use_argb = 1;
        picture.width = size.width();
        picture.height = size.height();
        WebPPictureImportRGBA(&picture, rgba.data(), size.width() * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // A null frame closes the animation; its timestamp, 200, gives the last frame its duration.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData out;
    WebPDataInit(&out);
    WebPAnimEncoderAssemble(encoder, &out);
    WebPAnimEncoderDelete(encoder);
    // The bytes are copied out before the clear below frees libwebp's buffer.
    QByteArray file(reinterpret_cast<const char*>(out.bytes), qsizetype(out.size));
    WebPDataClear(&out);
    return file;
}

QByteArray WithExif(const QByteArray& webp, const QByteArray& exif)
{
    const WebPData in{reinterpret_cast<const uint8_t*>(webp.constData()), std::size_t(webp.size())};
    // The last argument 1 makes the mux copy its input, here and for the chunk below. Assembling
    // then writes a new file with the EXIF chunk in it.
    WebPMux* mux = WebPMuxCreate(&in, 1);
    const WebPData chunk{reinterpret_cast<const uint8_t*>(exif.constData()),
                         std::size_t(exif.size())};
    WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
    WebPData out;
    WebPDataInit(&out);
    WebPMuxAssemble(mux, &out);
    WebPMuxDelete(mux);
    QByteArray file(reinterpret_cast<const char*>(out.bytes), qsizetype(out.size));
    WebPDataClear(&out);
    return file;
}

} // namespace

QColor ExpectedPngColour(PngKind kind, int quadrant)
{
    // The expected result is the pixel blended onto black, so a transparent quadrant counts as
    // black and not as its stored colour.
    return OverBlack(SourcePixel(kind, quadrant));
}

QColor ExpectedWebpColour(WebpKind kind, int quadrant)
{
    Rgba c = kColour[std::size_t(quadrant)];
    if (kind != WebpKind::LossyAlpha && kind != WebpKind::LosslessAlpha)
        c.a = 255;
    return OverBlack(c);
}

QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk = Be32(quint32(data.size())) + QByteArray(type, 4) + data;
    // The CRC covers the type and the data but not the length, hence the 4 bytes left out.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4));
    return chunk + Be32(quint32(crc));
}

// Gives the offset of the chunk's length field for the first chunk of that type, or -1 when there
// is none.
int FindPngChunk(const QByteArray& png, const char* type)
{
    int at = 8;
    while (at + 12 <= png.size()) {
        if (png.mid(at + 4, 4) == QByteArray(type, 4))
            return at;
        at += int(qFromBigEndian<quint32>(png.constData() + at)) + 12;
    }
    return -1;
}

// Makes a chunk valid again after its type or data was edited in place. `offset` is what
// FindPngChunk returns, not -1, and the length field must still be right.
void FixPngChunkCrc(QByteArray& png, int offset)
{
    const int length = int(qFromBigEndian<quint32>(png.constData() + offset));
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(png.constData() + offset + 4), uInt(length + 4));
    qToBigEndian<quint32>(quint32(crc), png.data() + offset + 8 + length);
}

QByteArray EncodePng(QSize size, PngKind kind, const PngOptions& options)
{
    QByteArray png = WritePng(size, kind, options.interlaced, false);
    // Chunks before the image data go right after the header (and palette).
    const int idat = FindPngChunk(png, "IDAT");
    QByteArray before;
    // acTL announces 2 frames and endless looping. An fcTL before the image data makes the
    // ordinary picture the first frame.
    if (options.animated)
        before += PngChunk("acTL", Be32(2) + Be32(0)) + PngChunk("fcTL", FrameControl(0, size));
    if (!options.exifBeforeData.isEmpty())
        before += PngChunk("eXIf", options.exifBeforeData);
    png.insert(idat, before);
    QByteArray after;
    if (options.animated) {
        after += PngChunk("fcTL", FrameControl(1, size));
        // fcTL and fdAT chunks share one running number; 0 and 1 went to the two fcTL chunks.
        quint32 sequence = 2;
        // The second frame is a whole PNG of the same size, kind and interlacing, of which only
        // the compressed data is kept. Each piece becomes an fdAT, which is an IDAT payload behind
        // a sequence number.
        for (const QByteArray& part : ImageData(WritePng(size, kind, options.interlaced, true)))
            after += PngChunk("fdAT", Be32(sequence++) + part);
    }
    if (!options.exifAfterData.isEmpty())
        after += PngChunk("eXIf", options.exifAfterData);
    // IEND is looked up only now, because the insertion before the image data has moved it.
    png.insert(FindPngChunk(png, "IEND"), after);
    return png;
}

QByteArray EncodeWebp(QSize size, WebpKind kind, const QByteArray& exif)
{
    QByteArray file;
    if (kind == WebpKind::Animated) {
        file = AnimatedWebp(size);
    } else {
        const std::vector<uint8_t> rgba = QuadrantPixels(size, kind, false);
        WebpBuffer out;
        std::size_t bytes = 0;
        const int w = size.width(), h = size.height(), stride = w * 4;
        switch (kind) {
        case WebpKind::Lossy: {
            std::vector<uint8_t> rgb;
            // Drops every fourth byte, so the encoder gets plain RGB with a stride of w * 3 and no
            // alpha channel.
            for (std::size_t i = 0; i < rgba.size(); i += 4)
                rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
            bytes = WebPEncodeRGB(rgb.data(), w, h, w * 3, 90, &out.data);
            break;
        }
        case WebpKind::Lossless: {
            std::vector<uint8_t> rgb;
            for (std::size_t i = 0; i < rgba.size(); i += 4)
                rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
            bytes = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out.data);
            break;
        }
        case WebpKind::LossyAlpha:
            bytes = WebPEncodeRGBA(rgba.data(), w, h, stride, 90, &out.data);
            break;
        // LosslessAlpha is the one kind left for this branch; Animated was handled above.
        default:
            bytes = WebPEncodeLosslessRGBA(rgba.data(), w, h, stride, &out.data);
            break;
        }
        // The simple encoders report failure as a size of 0.
        if (bytes == 0)
            throw std::runtime_error("libwebp failed to write a fixture");
        file = QByteArray(reinterpret_cast<const char*>(out.data), qsizetype(bytes));
    }
    return exif.isEmpty() ? file : WithExif(file, exif);
}

} // namespace fixtures
