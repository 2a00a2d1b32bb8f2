// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a deterministic photo-like JPEG (smooth shading, edges and sensor
// noise; baseline, 4:2:0, quality 90) for the picture benchmarks, streamed
// row by row so that any size can be made.
//   bench_make_photo OUT.jpg WIDTH HEIGHT [ORIENTATION]
// ORIENTATION (1..8) adds an EXIF block with that Orientation tag.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: bench_make_photo OUT.jpg WIDTH HEIGHT [ORIENTATION]\n");
        return 2;
    }
    const int orientation = argc == 5 ? std::atoi(argv[4]) : 0;
    const int w = std::atoi(argv[2]);
    const int h = std::atoi(argv[3]);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || w <= 0 || h <= 0) {
        std::fprintf(stderr, "bench_make_photo: cannot write %s\n", argv[1]);
        return 2;
    }
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err); // a benchmark tool: libjpeg's own exit is fine
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    if (orientation > 0) {
        // "Exif\0\0", a little-endian TIFF header, one directory of one entry.
        unsigned char exif[32] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                  0x12, 0x01, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        exif[22] = static_cast<unsigned char>(orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }

    std::vector<unsigned char> row(std::size_t(w) * 3);
    unsigned seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % 17) - 8;
    };
    for (int y = 0; y < h; ++y) {
        const double fy = double(y) / h;
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w;
            // Sky-to-ground shading, rolling hills, a sun and some texture.
            double r = 90 + 120 * fy + 30 * std::sin(fx * 17 + fy * 5);
            double g = 140 + 60 * std::sin(fx * 9) * std::cos(fy * 7);
            double b = 220 - 150 * fy + 20 * std::cos(fx * 23);
            if (fy > 0.55 + 0.08 * std::sin(fx * 11)) { // the ground
                r = 70 + 40 * std::sin(fx * 150 + fy * 90);
                g = 110 + 50 * std::cos(fx * 210) * std::sin(fy * 170);
                b = 40 + 20 * std::sin(fx * 400);
            }
            const double dx = fx - 0.7, dy = fy - 0.2;
            if (dx * dx + dy * dy < 0.004) {
                r = 255;
                g = 235;
                b = 180;
            }
            const int n = noise();
            unsigned char* p = &row[std::size_t(x) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(int(r) + n, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(int(g) + n, 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp(int(b) + n, 0, 255));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0 ? 0 : 2;
}
