// SPDX-License-Identifier: GPL-3.0-or-later
#include "heiffixtures.h"

#include <algorithm>
#include <memory>

#include <libheif/heif.h>

namespace fixtures {
namespace {

// Turns a QImage into a complete HEIF file in memory through libheif. EncodeHeif hands over to
// Encode, which has MakeImage copy the pixels into a library image, compresses that as the main
// picture, then attaches the EXIF block and thumbnail to the resulting handle, and finally has the
// context written out through Append. The handle exists only after the main picture is encoded, so
// that order is fixed. Errors travel as heif_error values, and the first one ends the work with
// its message and an empty array.
heif_compression_format FormatOf(HeifCodec codec)
{
    return codec == HeifCodec::Hevc ? heif_compression_HEVC : heif_compression_AV1;
}

// Write callback for heif_context_write: `userdata` is the QByteArray that Encode passes in, and
// each piece is added at its end, so the file is complete only once heif_context_write has
// returned.
heif_error Append(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// The deleter is a plain function pointer, so one template serves every libheif type. Release
// functions that take a const pointer do not match that signature and are wrapped in a lambda.
template <class T> using Owned = std::unique_ptr<T, void (*)(T*)>;

// The library's picture of `image`: interleaved RGB(A), 8 bits or `bits`
// in 16-bit little-endian samples.
Owned<heif_image> MakeImage(const QImage& image, int bits, heif_error& e)
{
    // Asked of the original picture, because the ARGB32 copy below has an alpha channel in every
    // case.
    const bool alpha = image.hasAlphaChannel();
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const bool deep = bits > 8;
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* raw = nullptr;
    e = heif_image_create(src.width(), src.height(), heif_colorspace_RGB, chroma, &raw);
    Owned<heif_image> img(raw, [](heif_image* i) { heif_image_release(i); });
    if (e.code != heif_error_Ok)
        return img;
    e = heif_image_add_plane(raw, heif_channel_interleaved, src.width(), src.height(), bits);
    // The returned image can be non-null here although the plane is missing, so callers must test
    // `e` and not the pointer.
    if (e.code != heif_error_Ok)
        return img;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    for (int y = 0; y < src.height(); ++y) {
        // Rows start at multiples of the library's stride, which may be larger than the bytes the
        // pixels of a row take.
        uint8_t* p = plane + y * stride;
        const auto put = [&](int v) {
            if (!deep) {
                *p++ = uint8_t(v);
                return;
            }
            // Scales 0..255 to the full range of `bits` with rounding, so that 255 becomes the
            // largest value. With 10 bits, 200 gives (200 * 1023 + 127) / 255 = 802, or 0x322,
            // stored as 0x22 then 0x03.
            const int wide = (v * ((1 << bits) - 1) + 127) / 255;
            *p++ = uint8_t(wide & 0xFF);
            *p++ = uint8_t(wide >> 8);
        };
        for (int x = 0; x < src.width(); ++x) {
            const QRgb c = src.pixel(x, y);
            put(qRed(c));
            put(qGreen(c));
            put(qBlue(c));
            if (alpha)
                put(qAlpha(c));
        }
    }
    return img;
}

QByteArray Encode(const QImage& image, HeifCodec codec, const HeifOptions& how, QString& error)
{
    const auto failed = [&](const heif_error& e) {
        error = QString::fromUtf8(e.message);
        return QByteArray();
    };
    // Everything owned from here on is released on each early return as well. Destruction runs in
    // reverse order of declaration, so the context goes after the encoder, the options and the
    // handle made with it.
    Owned<heif_context> ctx(heif_context_alloc(), heif_context_free);
    heif_error e{};
    const Owned<heif_image> img = MakeImage(image, how.bits, e);
    if (e.code != heif_error_Ok)
        return failed(e);
    heif_encoder* rawEncoder = nullptr;
    e = heif_context_get_encoder_for_format(ctx.get(), FormatOf(codec), &rawEncoder);
    if (e.code != heif_error_Ok)
        return failed(e);
    Owned<heif_encoder> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(rawEncoder, 95);
    // Speed over size; a parameter an encoder lacks is left at its default.
    if (codec == HeifCodec::Hevc)
        heif_encoder_set_parameter(rawEncoder, "preset", "ultrafast");
    else
        heif_encoder_set_parameter(rawEncoder, "speed", "8");
    Owned<heif_encoding_options> options(heif_encoding_options_alloc(), heif_encoding_options_free);
    // EXIF orientation numbers and heif_orientation share the values 1 to 8, so a cast is enough.
    options->image_orientation = heif_orientation(how.orientation);
    heif_image_handle* rawHandle = nullptr;
    e = heif_context_encode_image(ctx.get(), img.get(), rawEncoder, options.get(), &rawHandle);
    if (e.code != heif_error_Ok)
        return failed(e);
    Owned<heif_image_handle> handle(rawHandle,
                                    [](heif_image_handle* h) { heif_image_handle_release(h); });
    if (!how.exif.isEmpty()) {
        // The metadata is tied to the main picture's handle, which is why this follows the
        // encoding.
        e = heif_context_add_exif_metadata(ctx.get(), rawHandle, how.exif.constData(),
                                           int(how.exif.size()));
        if (e.code != heif_error_Ok)
            return failed(e);
    }
    if (!how.thumbnail.isNull()) {
        // The library scales the image it is given to fit a square of the
        // given side, only where it is larger: given twice the thumbnail's
        // size, it makes the thumbnail's size. (Assigning a picture encoded
        // apart as the thumbnail does not work in 1.15: it swaps the two.)
        const QImage twice = how.thumbnail.scaled(how.thumbnail.size() * 2);
        const Owned<heif_image> thumb = MakeImage(twice, how.bits, e);
        if (e.code != heif_error_Ok)
            return failed(e);
        heif_image_handle* thumbHandle = nullptr;
        // The side passed is the longer one. A 160x120 thumbnail is handed over as 320x240 with a
        // side of 160, and scaling that to fit gives 160x120 again.
        e = heif_context_encode_thumbnail(
            ctx.get(), thumb.get(), rawHandle, rawEncoder, options.get(),
            std::max(how.thumbnail.width(), how.thumbnail.height()), &thumbHandle);
        if (e.code != heif_error_Ok)
            return failed(e);
        // The call can succeed without producing a thumbnail, which leaves the handle null.
        if (thumbHandle)
            heif_image_handle_release(thumbHandle);
    }
    QByteArray file;
    heif_writer writer{1, Append};
    e = heif_context_write(ctx.get(), &writer, &file);
    if (e.code != heif_error_Ok)
        return failed(e);
    return file;
}

} // namespace

bool CanEncodeHeif(HeifCodec codec)
{
    return heif_have_encoder_for_format(FormatOf(codec)) != 0;
}

QByteArray EncodeHeif(const QImage& image, HeifCodec codec, const HeifOptions& options,
                      QString* error)
{
    QString why;
    QByteArray file = Encode(image, codec, options, why);
    // Written on success too, as an empty string, so a message from an earlier call does not
    // linger.
    if (error)
        *error = why;
    return file;
}

} // namespace fixtures
