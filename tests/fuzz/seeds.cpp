// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the small valid files each fuzz target starts from into
// <folder>/<target>/: settings stores, SYSTEM.INI files, bitmaps of the
// common layouts, JPEG, PNG and WebP pictures of the usual kinds and shown
// lists.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formatfixtures.h"
#include <jpeglib.h>

namespace {

// Folder the seed tree is written under. main sets it before it calls the generators, because Put
// builds each path from it.
QString g_root;

// Creates the target's folder when it is missing and replaces a file of the same name. A failed
// open or short write is reported on stderr, and the run goes on with the next seed.
void Put(const char* target, const char* name, const QByteArray& bytes)
{
    const QString folder = g_root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s/%s\n", target, name);
}

// Low byte first, whatever the host's byte order; bits above the lowest 16 are dropped. 0x0112 is
// stored as 12 01.
void Put16(QByteArray& b, unsigned v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
// The low half goes first, so the four bytes end up little-endian: 54 becomes 36 00 00 00.
void Put32(QByteArray& b, quint32 v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// An uncompressed bitmap with a 40-byte info header; `rows` already padded.
QByteArray Bitmap(int w, int h, int bits, const QByteArray& palette, const QByteArray& rows,
                  quint32 compression = 0)
{
    QByteArray b("BM");
    // Pixels start after the 14-byte file header, the 40-byte info header and the palette. A
    // palette of four 4-byte entries gives 54 + 16 = 70.
    const quint32 offset = 54 + quint32(palette.size());
    Put32(b, offset + quint32(rows.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, quint32(w));
    Put32(b, quint32(h));
    Put16(b, 1);
    Put16(b, unsigned(bits));
    Put32(b, compression);
    Put32(b, quint32(rows.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    return b + palette + rows;
}

QByteArray Rows(int w, int h, int bytesPerPixel)
{
    // Bitmap rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15 bytes and take
    // 16. The padding keeps the zeros the array is filled with.
    const int stride = (w * bytesPerPixel + 3) & ~3;
    QByteArray rows(stride * h, '\0');
    // x counts bytes, not pixels, so the channels of one pixel differ as well as neighbouring
    // pixels and rows.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * bytesPerPixel; ++x)
            rows[y * stride + x] = char((x * 37 + y * 91) & 0xFF);
    return rows;
}

void Bitmaps()
{
    Put("bitmap", "plain24.bmp", Bitmap(5, 3, 24, {}, Rows(5, 3, 3)));
    Put("bitmap", "plain32.bmp", Bitmap(4, 4, 32, {}, Rows(4, 4, 4)));
    QByteArray topDown = Bitmap(3, 2, 24, {}, Rows(3, 2, 3));
    const qint32 minusTwo = -2;
    // The height field lies at 14 + 4 + 4 = 22, after the file header, the header size and the
    // width. A negative height marks rows stored from the top down.
    std::memcpy(topDown.data() + 22, &minusTwo, 4);
    Put("bitmap", "topdown24.bmp", topDown);
    QByteArray palette;
    // Entries are blue, green, red and a zero byte; entry 2 is 120, 135, 40, 0.
    for (int i = 0; i < 4; ++i)
        palette.append(char(i * 60)).append(char(255 - i * 60)).append(char(i * 20)).append('\0');
    // Each row is 6 indices and 2 padding bytes. The explicit length 16 is needed because the data
    // holds zero bytes, which would otherwise end the string.
    Put("bitmap", "palette8.bmp",
        Bitmap(6, 2, 8, palette, QByteArray("\0\1\2\3\0\1\0\0\3\2\1\0\1\2\0\0", 16)));
    // Nine 1-bit pixels need 2 bytes, padded to 4. AA 80 reads as 1,0,1,0,1,0,1,0,1, the leftmost
    // pixel in the top bit. Two palette entries, 8 bytes, are enough.
    Put("bitmap", "mono1.bmp",
        Bitmap(9, 2, 1, palette.left(8), QByteArray("\xAA\x80\0\0\x55\0\0\0", 8)));
    // RLE8: a run of 4, an escape with 2 literal pixels, end of line, end.
    Put("bitmap", "rle8.bmp",
        Bitmap(6, 2, 8, palette, QByteArray("\x04\x01\x00\x02\x02\x03\x00\x00\x06\x00\x00\x01", 12),
               1));
    // The old 12-byte core header, 24 bits.
    QByteArray core("BM");
    const QByteArray corePixels = Rows(2, 2, 3);
    // 26 is the 14-byte file header plus the 12-byte core header. Two rows of 6 bytes padded to 8
    // add 16, so the file size is 42. Width and height take 16 bits here, not 32.
    Put32(core, quint32(26 + corePixels.size()));
    Put32(core, 0);
    Put32(core, 26);
    Put32(core, 12);
    Put16(core, 2);
    Put16(core, 2);
    Put16(core, 1);
    Put16(core, 24);
    Put("bitmap", "core24.bmp", core + corePixels);
}

// One encoding variant for EncodeJpeg. The components must suit the colour space: 3 for RGB, 1 for
// grey, 4 for CMYK.
struct Jpeg
{
    const char* name;
    J_COLOR_SPACE space;
    int components;
    bool progressive;
    // Restart interval in MCUs; 0 writes no restart markers.
    int restart;
    bool full;       // 4:4:4
    int orientation; // EXIF Orientation; 0 writes no EXIF block
};

// An EXIF block holding the Orientation tag alone, little-endian.
QByteArray ExifBlock(int orientation)
{
    // Six bytes of EXIF identifier, then the TIFF header. Offsets count from the "II", so the 8
    // that follows points right behind itself, at a directory with one entry.
    QByteArray b("Exif\0\0II*\0", 10);
    Put32(b, 8);
    Put16(b, 1);
    Put16(b, 0x0112);
    Put16(b, 3);
    Put32(b, 1);
    // A 16-bit value sits in the first half of the entry's 4-byte value field; the zero after it
    // fills the rest. The last 32-bit zero says that no further directory follows.
    Put16(b, unsigned(orientation));
    Put16(b, 0);
    Put32(b, 0);
    return b;
}

QByteArray EncodeJpeg(const Jpeg& kind, int w, int h)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager must be in place before the compressor is created, since creating it can
    // already report an error. The standard manager ends the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = kind.components;
    c.in_color_space = kind.space;
    // The defaults are derived from the input colour space, so that has to be set first; the
    // settings below then override single defaults.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    if (kind.progressive)
        jpeg_simple_progression(&c);
    c.restart_interval = unsigned(kind.restart);
    // The default samples luma 2x2 against chroma 1x1. Lowering luma to 1x1 gives all three
    // components full resolution.
    if (kind.full && kind.components == 3)
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    // libjpeg takes extra markers only between the start of compression and the first scanline.
    // EXIF belongs in APP1.
    if (kind.orientation != 0) {
        const QByteArray exif = ExifBlock(kind.orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
                          unsigned(exif.size()));
    }
    std::vector<unsigned char> row(std::size_t(w * kind.components));
    while (c.next_scanline < c.image_height) {
        for (int i = 0; i < w * kind.components; ++i)
            row[std::size_t(i)] =
                static_cast<unsigned char>((i * 13 + int(c.next_scanline) * 29) & 0xFF);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing flushes the last data and sets the final pointer and size, so both are read only
    // after it. The buffer comes from malloc and is the caller's to free, once the bytes are
    // copied.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
    std::free(out);
    return bytes;
}

void Jpegs()
{
    const Jpeg kinds[] = {
        {"baseline.jpg", JCS_RGB, 3, false, 0, false, 0},
        {"gray.jpg", JCS_GRAYSCALE, 1, false, 0, false, 0},
        {"progressive.jpg", JCS_RGB, 3, true, 0, false, 0},
        {"restart.jpg", JCS_RGB, 3, false, 1, true, 0},
        {"cmyk.jpg", JCS_CMYK, 4, false, 0, false, 0},
        {"turned.jpg", JCS_RGB, 3, false, 0, false, 6},
        {"mirrored.jpg", JCS_RGB, 3, false, 0, false, 4},
    };
    // The target's first four bytes pick scale, layout, crop and skip.
    const char* controls[] = {"\x07\x00\xFF\x00", "\x3A\x40\x60\x05", "\xF3\x10\x20\x09"};
    int n = 0;
    for (const Jpeg& kind : kinds) {
        const QByteArray jpeg = EncodeJpeg(kind, 37, 29);
        // 0x07 picks scale 8, BGR, no crop and no skip. 0x3A picks scale 3, BGRA, crop and skip.
        // 0xF3 picks scale 4, BGR, crop and skip, and sets the two top bits that steer the
        // renders.
        for (const char* control : controls) {
            // The counter runs over all pairs, so 7 kinds with 3 controls give 0-baseline.jpg to
            // 20-mirrored.jpg.
            const QByteArray name = QByteArray::number(n++) + '-' + kind.name;
            Put("jpeg", name.constData(), QByteArray(control, 4) + jpeg);
        }
    }
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QByteArray name = "o" + QByteArray::number(orientation) + ".exif";
        Put("exif", name.constData(), ExifBlock(orientation));
    }
}

void Texts()
{
    const QByteArray reg =
        "REGEDIT4\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Dravenik\\Quorvel]\r\n"
        "\"Interval\"=dword:0000003c\r\n"
        "\"WallpaperFolder\"=\"/home/u/Pictures/Wallpapers\"\r\n"
        "\"StretchWallpaper\"=\"Original\"\r\n"
        "\"AccessPassword\"=\"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA\"\r\n"
        "\"Odd\"=hex(2):25,00,41,\\\r\n  00,00,00\r\n"
        "@=\"default\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
        "\"QuorvelWM&SS\"=\"*\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Control Panel\\desktop]\r\n"
        "\"WallPaper\"=\"C:\\\\x\\\\QUORVEL.BMP\"\r\n"
        "\"A\"=\"with \\\"quotes\\\"\"\r\n";
    Put("registry", "full.reg", reg);
    // replace works in place, so it is given a copy and the CRLF text stays as it is.
    Put("registry", "lf.reg", QByteArray(reg).replace("\r\n", "\n"));
    Put("registry", "settings-only.reg",
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Dravenik\\Quorvel]\n\"A\"=dword:ffffffff\n");
    Put("ini", "system.ini",
        "[boot]\r\nshell=Explorer.exe\r\nSCRNSAVE.EXE=C:\\WINDOWS\\QUORVSRV.SCR\r\n"
        "system.drv=system.drv\r\n\r\n[boot.description]\r\ndisplay.drv=VGA\r\n"
        "; a comment\r\n[386Enh]\r\nwoafont=dosapp.fon\r\n");
    Put("ini", "bare.ini", "[Boot]\nshell = x\n");
    Put("shownlist", "crlf.qsl", "sunset.jpg\r\nsea.jpg\r\n");
    // Mixes LF, CR and CRLF with a blank line. The literal is split because the "a" after \x8D
    // would be read as another hex digit.
    Put("shownlist", "mixed.qsl",
        "a.jpg\nb.jpg\rc.jpg\r\n\r\n\xC4\x8D"
        "aj.jpg");
}

// PNG and WebP files of every colour layout, each behind a few controls.
void OtherFormats()
{
    using fixtures::PngKind;
    using fixtures::WebpKind;
    // 0x2B asks for a reduced decode covering 17 x 9, BGRA and a row skip; 0xC9 for a reduced
    // decode covering 49 x 49 and BGRA, with the other mode in both renders.
    const char* controls[] = {"\x00\x00\x00\x00", "\x2B\x10\x08\x05", "\xC9\x30\x30\x03"};
    const QSize size(23, 17);
    QList<std::pair<QByteArray, QByteArray>> files;
    int n = 0;
    for (PngKind kind : {PngKind::Rgb8, PngKind::Rgba16, PngKind::PaletteAlpha, PngKind::Grey1,
                         PngKind::GreyAlpha8}) {
        fixtures::PngOptions options;
        // The position in the list picks the extras: Rgba16 and Grey1 are interlaced, PaletteAlpha
        // is animated and Grey1 also carries EXIF. Reordering the kinds moves these features.
        options.interlaced = n % 2 == 1;
        options.animated = n == 2;
        // A PNG eXIf chunk starts at the TIFF header, so the 6-byte identifier is cut off.
        if (n == 3)
            options.exifBeforeData = ExifBlock(6).mid(6);
        files.append({"png", fixtures::EncodePng(size, kind, options)});
        ++n;
    }
    for (WebpKind kind :
         {WebpKind::Lossy, WebpKind::LosslessAlpha, WebpKind::LossyAlpha, WebpKind::Animated})
        files.append({"webp", fixtures::EncodeWebp(size, kind,
                                                   kind == WebpKind::Lossy ? ExifBlock(8) : "")});
    n = 0;
    for (const auto& [format, file] : files) {
        for (const char* control : controls) {
            const QByteArray name = QByteArray::number(n++) + '.' + format;
            Put(format.constData(), name.constData(), QByteArray(control, 4) + file);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    Bitmaps();
    Jpegs();
    OtherFormats();
    Texts();
    return 0;
}
