// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpegfixtures.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace fixtures {
namespace {

// Makes JPEG files with libjpeg, reads them and 24-bit bitmaps back, and compares pictures pixel
// by pixel. Each use of libjpeg follows one path: an Err is installed as the error manager, the
// calls run inside guarded, a fatal error jumps from errorExit back into guarded, and the libjpeg
// object is destroyed afterwards whether or not the calls succeeded. Pattern supplies the source
// picture for MakePatternJpeg, while DecodeJpeg, ReadBitmap24 and ExpectedScreen all yield RGB888
// images that FirstDifference can compare.
struct Err
{
    // Must stay the first member: libjpeg keeps only a pointer to this part, and errorExit casts
    // it back to the whole Err.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump target is valid only while guarded is
// still running, so calls that can fail belong inside it.
void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<Err*>(cinfo->err)->jump, 1);
}

// Replaces the standard emit_message, so warnings and trace messages are neither printed nor
// counted. A file that only causes warnings therefore still decodes as a success.
void silent(j_common_ptr, int) {}

// Runs libjpeg calls; false when one of them failed.
[[gnu::noinline]] bool guarded(Err& err, const std::function<void()>& calls)
{
    // Returns 0 when the jump point is set and 1 when errorExit jumps back here, so a failure
    // leaves the remaining calls undone.
    if (setjmp(err.jump))
        return false;
    calls();
    return true;
}

} // namespace

QByteArray EncodeJpeg(const QImage& source, const JpegOptions& o)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width();
    const int h = rgb.height();
    const bool cmyk = o.space == Space::Cmyk || o.space == Space::Ycck;
    const int comps = o.space == Space::Gray ? 1 : cmyk ? 4 : 3;
    // Packed without row padding, whereas QImage pads its scan lines to four bytes. Hence the
    // source is read line by line.
    std::vector<unsigned char> rows(std::size_t(w) * std::size_t(comps) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = rgb.constScanLine(y);
        unsigned char* d = rows.data() + std::size_t(y) * std::size_t(w) * std::size_t(comps);
        for (int x = 0; x < w; ++x, s += 3, d += comps) {
            if (comps == 1) {
                // The weights add up to 1000, so white stays 255.
                d[0] = static_cast<unsigned char>((s[0] * 299 + s[1] * 587 + s[2] * 114) / 1000);
            } else if (comps == 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            } else {
                // Inks of the colour with no black; inverted in Adobe files.
                unsigned char ink[4] = {static_cast<unsigned char>(255 - s[0]),
                                        static_cast<unsigned char>(255 - s[1]),
                                        static_cast<unsigned char>(255 - s[2]), 0};
                // Pure red has the inks 0, 255, 255, 0. With the Adobe marker they are stored as
                // 255, 0, 0, 255, otherwise as they are.
                for (int i = 0; i < 4; ++i)
                    d[i] = o.adobeMarker ? static_cast<unsigned char>(255 - ink[i]) : ink[i];
            }
        }
    }

    // Zeroed so that jpeg_destroy_compress finds nothing to free if creation itself fails.
    jpeg_compress_struct c{};
    Err err{};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = silent;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = guarded(err, [&] {
        jpeg_create_compress(&c);
        // The library allocates the output with malloc, so it is released with std::free. Address
        // and length are final only after jpeg_finish_compress.
        jpeg_mem_dest(&c, &out, &size);
        c.image_width = JDIMENSION(w);
        c.image_height = JDIMENSION(h);
        c.input_components = comps;
        c.in_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 3 ? JCS_RGB : JCS_CMYK;
        // Derives the file's colour space from in_color_space, which must be set before. RGB
        // becomes YCbCr and CMYK stays CMYK, so YCCK has to be asked for separately.
        jpeg_set_defaults(&c);
        if (o.space == Space::Ycck)
            jpeg_set_colorspace(&c, JCS_YCCK);
        // Has to follow the colour space calls, as they set this flag themselves.
        if (cmyk)
            c.write_Adobe_marker = o.adobeMarker ? TRUE : FALSE;
        jpeg_set_quality(&c, o.quality, TRUE);
        // The colour space calls also reset the sampling factors, so these come later. With 2 and
        // 2, each chroma sample covers 2x2 pixels. Grey files ignore hSamp and vSamp.
        if (comps >= 3) {
            c.comp_info[0].h_samp_factor = o.hSamp;
            c.comp_info[0].v_samp_factor = o.vSamp;
            for (int i = 1; i < comps; ++i)
                c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
            if (cmyk) {
                c.comp_info[3].h_samp_factor = o.hSamp; // K like Y
                c.comp_info[3].v_samp_factor = o.vSamp;
            }
        }
        // The scan script is built from the component count and colour space, so both must be
        // settled by now.
        if (o.progressive)
            jpeg_simple_progression(&c);
        c.restart_in_rows = o.restartRows;
        jpeg_start_compress(&c, TRUE);
        // Extra markers are allowed only between jpeg_start_compress and the first scan line.
        if (!o.app1.isEmpty())
            jpeg_write_marker(&c, JPEG_APP0 + 1,
                              reinterpret_cast<const JOCTET*>(o.app1.constData()),
                              unsigned(o.app1.size()));
        while (c.next_scanline < c.image_height) {
            JSAMPROW row =
                rows.data() + std::size_t(c.next_scanline) * std::size_t(w) * std::size_t(comps);
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
    });
    jpeg_destroy_compress(&c);
    if (!ok) {
        std::free(out);
        throw std::runtime_error("test JPEG encoding failed");
    }
    QByteArray result(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return result;
}

QByteArray ExifBlock(int orientation, bool bigEndian)
{
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. Offsets inside the block count from the byte order mark that follows these six bytes.
    QByteArray b("Exif\0\0", 6);
    const auto u16 = [&](int v) {
        const char hi = char((v >> 8) & 0xFF), lo = char(v & 0xFF);
        b += bigEndian ? hi : lo;
        b += bigEndian ? lo : hi;
    };
    const auto u32 = [&](quint32 v) {
        // The half that comes first depends on the byte order, as in u16. The value 8 becomes 08
        // 00 00 00 in little-endian and 00 00 00 08 in big-endian.
        u16(int(bigEndian ? v >> 16 : v & 0xFFFF));
        u16(int(bigEndian ? v & 0xFFFF : v >> 16));
    };
    b += bigEndian ? "MM" : "II";
    u16(42);
    u32(8); // the first directory right after the header
    u16(1); // one entry
    u16(0x0112);
    u16(3); // SHORT
    u32(1);
    u16(orientation);
    // A SHORT sits at the start of the four-byte value field in either byte order. Orientation 6
    // is thus 06 00 00 00 or 00 06 00 00.
    u16(0); // value field padding
    u32(0); // no next directory
    return b;
}

// Replaces an existing file. A failed open or a short write throws, so a test does not go on with
// a partial file.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw std::runtime_error("cannot write test file");
}

// A file that cannot be opened gives the same empty array as an empty file. DecodeJpeg then
// returns a null image and InspectJpeg leaves its facts at their defaults.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A file already present under the name is reused without encoding again. A 64x48 picture with
// default options is named p64x48-s22-c0-q90-a1-p0-r0.jpg.
QString MakePatternJpeg(const QString& folder, int w, int h, const JpegOptions& options)
{
    const QString path = QDir(folder).filePath(
        QString::asprintf("p%dx%d-s%d%d-c%d-q%d-a%d-p%d-r%d.jpg", w, h, options.hSamp,
                          options.vSamp, int(options.space), options.quality,
                          int(options.adobeMarker), int(options.progressive), options.restartRows));
    if (!QFile::exists(path))
        WriteFile(path, EncodeJpeg(Pattern(w, h), options));
    return path;
}

QImage DecodeJpeg(const QString& path)
{
    const QByteArray data = ReadFile(path);
    jpeg_decompress_struct d{};
    Err err{};
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = silent;
    QImage image;
    const bool ok = guarded(err, [&] {
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.constData()),
                     static_cast<unsigned long>(data.size()));
        jpeg_read_header(&d, TRUE);
        // jpeg_read_header fills in default decoding parameters, so choices made before it would
        // be lost, and jpeg_start_decompress fixes them.
        d.dct_method = JDCT_ISLOW;
        // libjpeg has no conversion from CMYK or YCCK to RGB, so such files fail in
        // jpeg_start_decompress and give a null image.
        d.out_color_space = JCS_RGB;
        jpeg_start_decompress(&d);
        image = QImage(int(d.output_width), int(d.output_height), QImage::Format_RGB888);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = image.scanLine(int(d.output_scanline));
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
    });
    jpeg_destroy_decompress(&d);
    if (!ok)
        return {};
    return image;
}

JpegFacts InspectJpeg(const QString& path)
{
    const QByteArray data = ReadFile(path);
    JpegFacts facts;
    // The frame marker, walking the marker segments up to the first scan.
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
    // Starts behind the two-byte start marker. The walk ends at the first scan (0xDA), since
    // compressed data follows there and no longer has a length to step by.
    for (qsizetype i = 2; i + 4 <= data.size() && b[i] == 0xFF;) {
        const int type = b[i + 1];
        if (type == 0xDA)
            break;
        // 0xC4, 0xC8 and 0xCC lie in the frame marker range but do not start a frame.
        if (type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC)
            facts.frameMarker = type;
        // The stored length counts its own two bytes but not the marker's. A segment at 2 with
        // length 16 leads to 2 + 2 + 16 = 20.
        i += 2 + (b[i + 2] << 8 | b[i + 3]);
    }
    jpeg_decompress_struct d{};
    Err err{};
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = silent;
    // The result is not checked: after a failure the facts gathered so far are returned and the
    // others keep their defaults.
    guarded(err, [&] {
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.constData()),
                     static_cast<unsigned long>(data.size()));
        jpeg_read_header(&d, TRUE);
        facts.width = int(d.image_width);
        facts.height = int(d.image_height);
        facts.components = d.num_components;
        facts.colorSpace = int(d.jpeg_color_space);
        facts.progressive = d.progressive_mode;
        // Empty slots are skipped, so a position in quantTables need not be the slot number. The
        // values come in the same order as in DefaultQuantTables, which allows a direct
        // comparison.
        for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
            if (!d.quant_tbl_ptrs[t])
                continue;
            QList<int> table;
            for (int k = 0; k < DCTSIZE2; ++k)
                table << d.quant_tbl_ptrs[t]->quantval[k];
            facts.quantTables << table;
        }
    });
    jpeg_destroy_decompress(&d);
    return facts;
}

QList<QList<int>> DefaultQuantTables(int quality)
{
    QList<QList<int>> tables;
    jpeg_compress_struct c{};
    Err err{};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    // Only parameters are set up and no compression starts, so neither a destination nor a picture
    // size is needed.
    guarded(err, [&] {
        jpeg_create_compress(&c);
        c.in_color_space = JCS_RGB;
        c.input_components = 3;
        jpeg_set_defaults(&c);
        // TRUE limits the table entries to 255, as EncodeJpeg does, so equal qualities give equal
        // tables.
        jpeg_set_quality(&c, quality, TRUE);
        for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
            if (!c.quant_tbl_ptrs[t])
                continue;
            QList<int> table;
            for (int k = 0; k < DCTSIZE2; ++k)
                table << c.quant_tbl_ptrs[t]->quantval[k];
            tables << table;
        }
    });
    jpeg_destroy_compress(&c);
    return tables;
}

QImage Pattern(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        unsigned char* p = image.scanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            // Each channel runs from 40 to 239, which fits a byte and stays clear of black. Pixel
            // (0,0) is 40, 40, 40 and pixel (1,0) is 47, 40, 53.
            p[0] = static_cast<unsigned char>(40 + (x * 7 + y * 3) % 200);
            p[1] = static_cast<unsigned char>(40 + (y * 11 + (x / 5) * 17) % 200);
            p[2] = static_cast<unsigned char>(40 + ((x ^ y) * 13) % 200);
        }
    }
    return image;
}

// `problem` must not be null. It is written only when the bitmap is refused.
QImage ReadBitmap24(const QString& path, QString* problem)
{
    const QByteArray data = ReadFile(path);
    const auto bad = [&](const QString& why) {
        *problem = why;
        return QImage();
    };
    // Comes before the header fields are read, as they all lie within the first 54 bytes.
    if (data.size() < 54)
        return bad(QStringLiteral("shorter than the headers"));
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(b + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(b + at); };
    const auto s32 = [&](int at) { return qFromLittleEndian<qint32>(b + at); };
    if (b[0] != 'B' || b[1] != 'M')
        return bad(QStringLiteral("no BM signature"));
    const qint32 w = s32(18);
    const qint32 h = s32(22);
    // A negative height marks a top-down bitmap, which is refused here along with empty ones.
    if (w <= 0 || h <= 0)
        return bad(QStringLiteral("not a bottom-up bitmap: %1 x %2").arg(w).arg(h));
    // Rows are rounded up to a multiple of four bytes. A width of 5 needs 15 bytes and gets (15 +
    // 3) & ~3 = 16, so one byte is padding.
    const quint32 stride = (quint32(w) * 3 + 3) & ~3u;
    if (u32(10) != 54 || u32(14) != 40 || u16(26) != 1 || u16(28) != 24 || u32(30) != 0)
        return bad(QStringLiteral("unexpected header fields"));
    // The sizes in the headers and the real length must agree, which also keeps the row reads
    // below inside the data. A 5x2 bitmap has 2 * 16 = 32 pixel bytes and 86 in all.
    if (u32(2) != quint32(data.size()) || u32(34) != stride * quint32(h) ||
        quint32(data.size()) != 54 + stride * quint32(h))
        return bad(QStringLiteral("sizes disagree"));
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        // The last row is stored first, so y = 0 reads row h - 1.
        const unsigned char* row = b + 54 + std::size_t(h - 1 - y) * stride;
        for (quint32 pad = quint32(w) * 3; pad < stride; ++pad)
            if (row[pad] != 0)
                return bad(QStringLiteral("row padding is not zero"));
        unsigned char* d = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Bitmaps store blue, green, red, so the outer two channels swap.
            d[3 * x] = row[3 * x + 2];
            d[3 * x + 1] = row[3 * x + 1];
            d[3 * x + 2] = row[3 * x];
        }
    }
    return image;
}

QImage ExpectedScreen(const QImage& reference, QSize screen, QRect rect)
{
    QImage image(screen, QImage::Format_RGB888);
    image.fill(Qt::black);
    if (rect.isEmpty())
        return image;
    const qint64 pw = reference.width();
    const qint64 ph = reference.height();
    for (int y = 0; y < screen.height(); ++y) {
        // QRect's bottom and right are the last row and column inside it, hence the strict
        // comparisons.
        if (y < rect.top() || y > rect.bottom())
            continue;
        const double syExact = (y - rect.top() + 0.5) * double(ph) / rect.height();
        const int sy = int(syExact);
        for (int x = 0; x < screen.width(); ++x) {
            if (x < rect.left() || x > rect.right())
                continue;
            // Adding 0.5 samples at the pixel's centre. With 100 reference pixels drawn 50 wide,
            // the first column reads 0.5 * 2 = 1 and the last 49.5 * 2 = 99, still inside. A
            // rectangle starting at -10 makes screen column 0 its eleventh.
            const int sx = int((x - rect.left() + 0.5) * double(pw) / rect.width());
            image.setPixel(x, y, reference.pixel(sx, sy));
        }
    }
    return image;
}

QString FirstDifference(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    // A common format lets pictures stored differently be compared by colour alone. The scan goes
    // row by row, so the topmost difference is reported, and the leftmost within that row.
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != e.pixel(x, y))
                return QStringLiteral("pixel (%1,%2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                    .arg(e.pixel(x, y) & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    return {};
}

} // namespace fixtures
