// SPDX-License-Identifier: GPL-3.0-or-later
#include "bmpbuilder.h"

#include <QtEndian>

namespace fixtures {
namespace {

// Writes little-endian on any host; v has 16 bits, so the shifted part fits one byte.
void put16(QByteArray& a, quint16 v)
{
    a.append(char(v & 0xFF)).append(char(v >> 8));
}
void put32(QByteArray& a, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        a.append(char((v >> (8 * i)) & 0xFF));
}

// Bits per pixel as the header states them. Run-length kinds report the width of their indices,
// which also makes MakeBmp write a palette for them.
int bitsOf(BmpKind k)
{
    switch (k) {
    case BmpKind::Bits1:
        return 1;
    case BmpKind::Bits4:
    case BmpKind::Rle4:
        return 4;
    case BmpKind::Bits8:
    case BmpKind::Rle8:
        return 8;
    case BmpKind::Bits16x555:
    case BmpKind::Bits16x565Fields:
        return 16;
    case BmpKind::Bits24:
    case BmpKind::Bits24TopDown:
    case BmpKind::Core24:
        return 24;
    // Both 32-bit kinds end here, and so would a new kind without a case of its own.
    default:
        return 32;
    }
}

QByteArray packedRow(BmpKind kind, int w, int y, const QList<QRgb>& palette,
                     const std::function<int(int, int)>& index)
{
    QByteArray row;
    const int bits = bitsOf(kind);
    if (bits <= 8) {
        int acc = 0, used = 0;
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel ends up in the highest bits: 4-bit indices 3 and 10 give 0x3A. An
            // index must fit in the bit width, or it spills into its neighbour.
            acc = (acc << bits) | index(x, y);
            used += bits;
            if (used == 8) {
                row.append(char(acc));
                acc = used = 0;
            }
        }
        // A part-filled last byte is moved up to the top bits. With 9 one-bit pixels, one bit is
        // left over and shifts by 7.
        if (used > 0)
            row.append(char(acc << (8 - used)));
    } else {
        for (int x = 0; x < w; ++x) {
            const QRgb c = palette[index(x, y)];
            const int r = qRed(c), g = qGreen(c), b = qBlue(c);
            switch (kind) {
            case BmpKind::Bits16x555:
                put16(row, quint16((r >> 3) << 10 | (g >> 3) << 5 | b >> 3));
                break;
            case BmpKind::Bits16x565Fields:
                // Green keeps 6 bits, red and blue 5. The layout must match the masks MakeBmp
                // writes for this kind.
                put16(row, quint16((r >> 3) << 11 | (g >> 2) << 5 | b >> 3));
                break;
            case BmpKind::Bits32Fields:
                // Red is in the lowest byte, the reverse of Bits32, so a reader that ignores the
                // masks swaps red and blue.
                put32(row, quint32(r | g << 8 | b << 16));
                break;
            case BmpKind::Bits32:
                put32(row, quint32(b | g << 8 | r << 16));
                break;
            default:
                row.append(char(b)).append(char(g)).append(char(r));
                break;
            }
        }
    }
    // Rows fill a multiple of 4 bytes: 5 pixels of 24 bits make 15 bytes and get one zero.
    while (row.size() % 4)
        row.append('\0');
    return row;
}

// Runs of one index, as encoded runs; rows end with 0,0 and the file with 0,1.
QByteArray rleRows(BmpKind kind, int w, int h, const std::function<int(int, int)>& index)
{
    QByteArray data;
    for (int y = h - 1; y >= 0; --y) {
        int x = 0;
        while (x < w) {
            const int v = index(x, y);
            int run = 1;
            // The count is one byte, so 300 equal pixels become runs of 255 and 45. It starts at
            // 1, because a count of 0 would begin an escape.
            while (x + run < w && run < 255 && index(x + run, y) == v)
                ++run;
            data.append(char(run));
            // An RLE4 run alternates between the two halves of its byte; index 5 in both, 0x55,
            // gives a single colour.
            data.append(char(kind == BmpKind::Rle4 ? (v << 4 | v) : v));
            x += run;
        }
        data.append('\0').append('\0');
    }
    data.append('\0').append('\1');
    return data;
}

} // namespace

QByteArray MakeBmp(BmpKind kind, int w, int h, const QList<QRgb>& palette,
                   const std::function<int(int, int)>& index)
{
    const int bits = bitsOf(kind);
    const bool rle = kind == BmpKind::Rle4 || kind == BmpKind::Rle8;
    const bool fields = kind == BmpKind::Bits16x565Fields || kind == BmpKind::Bits32Fields;
    const bool topDown = kind == BmpKind::Bits24TopDown;

    QByteArray pixels;
    if (rle) {
        pixels = rleRows(kind, w, h, index);
    } else {
        // y counts from the top of the picture, while the file normally starts with the bottom
        // row: for h = 3 the rows are 2, 1, 0.
        for (int i = 0; i < h; ++i)
            pixels += packedRow(kind, w, topDown ? i : h - 1 - i, palette, index);
    }
    QByteArray extra;
    if (fields) {
        if (kind == BmpKind::Bits16x565Fields) {
            // Masks go in the order red, green, blue between the info header and the pixels, and
            // count towards the pixel offset.
            put32(extra, 0xF800);
            put32(extra, 0x07E0);
            put32(extra, 0x001F);
        } else {
            put32(extra, 0x000000FF);
            put32(extra, 0x0000FF00);
            put32(extra, 0x00FF0000);
        }
    }
    if (bits <= 8)
        for (const QRgb c : palette)
            put32(extra, quint32(qBlue(c) | qGreen(c) << 8 | qRed(c) << 16));

    QByteArray bmp("BM");
    if (kind == BmpKind::Core24) {
        put32(bmp, 14 + 12 + quint32(pixels.size()));
        put32(bmp, 0);
        put32(bmp, 14 + 12);
        put32(bmp, 12);
        put16(bmp, quint16(w));
        put16(bmp, quint16(h));
        put16(bmp, 1);
        put16(bmp, 24);
        return bmp + pixels;
    }
    // The 12 bytes of masks give 66; a palette of two colours gives 62.
    const quint32 offset = 14 + 40 + quint32(extra.size());
    put32(bmp, offset + quint32(pixels.size()));
    put32(bmp, 0);
    put32(bmp, offset);
    put32(bmp, 40);
    put32(bmp, quint32(w));
    // Top-down rows are marked by a negative height: 2 is stored as 0xFFFFFFFE.
    put32(bmp, quint32(topDown ? -h : h));
    put16(bmp, 1);
    put16(bmp, quint16(bits));
    // 1 is RLE8, 2 is RLE4, 3 is bit fields and 0 is uncompressed.
    put32(bmp, kind == BmpKind::Rle8 ? 1 : kind == BmpKind::Rle4 ? 2 : fields ? 3 : 0);
    put32(bmp, quint32(pixels.size()));
    put32(bmp, 2835);
    put32(bmp, 2835);
    put32(bmp, bits <= 8 ? quint32(palette.size()) : 0);
    put32(bmp, 0);
    return bmp + extra + pixels;
}

// Size and pixel offset are both 54, so no pixel byte follows. The dimensions go in unchecked,
// which allows huge, zero or negative ones.
QByteArray BmpHeaderOnly(qint32 w, qint32 h)
{
    QByteArray bmp("BM");
    put32(bmp, 54);
    put32(bmp, 0);
    put32(bmp, 54);
    put32(bmp, 40);
    put32(bmp, quint32(w));
    put32(bmp, quint32(h));
    put16(bmp, 1);
    put16(bmp, 24);
    put32(bmp, 0);
    put32(bmp, 0);
    put32(bmp, 2835);
    put32(bmp, 2835);
    put32(bmp, 0);
    put32(bmp, 0);
    return bmp;
}

} // namespace fixtures
