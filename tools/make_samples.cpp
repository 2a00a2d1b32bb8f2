// Paints the suite's sample wallpapers: a few 1920x1080 JPEG pictures made
// from simple formulas, so the default wallpaper folder has something to
// show on first use. Deterministic: the same pictures at every build.
//   make_samples OUTPUT_FOLDER
#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kPi = 3.14159265358979323846;

struct Rgb
{
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double Smooth(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Repeatable value noise.
double Hash(int x, int y, unsigned seed)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xffffff) / 16777215.0;
}

double Noise(double x, double y, unsigned seed)
{
    const int xi = static_cast<int>(std::floor(x));
    const int yi = static_cast<int>(std::floor(y));
    const double fx = Smooth(x - xi);
    const double fy = Smooth(y - yi);
    const double a = Hash(xi, yi, seed) + (Hash(xi + 1, yi, seed) - Hash(xi, yi, seed)) * fx;
    const double b =
        Hash(xi, yi + 1, seed) + (Hash(xi + 1, yi + 1, seed) - Hash(xi, yi + 1, seed)) * fx;
    return a + (b - a) * fy;
}

double Fractal(double x, double y, unsigned seed, int octaves = 5)
{
    double sum = 0;
    double amplitude = 0.5;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * Noise(x, y, seed + static_cast<unsigned>(i));
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum;
}

using Painter = std::function<Rgb(double u, double v)>; // u, v in [0,1)

Rgb Aurora(double u, double v)
{
    Rgb sky = Mix({4, 8, 30}, {10, 40, 70}, v);
    for (int band = 0; band < 3; ++band) {
        const double centre = 0.3 + 0.12 * band + 0.06 * std::sin(u * 7 + band * 2.1) +
                              0.04 * Fractal(u * 4, band * 3.0, 11 + band);
        const double glow = std::exp(-std::pow((v - centre) / (0.05 + 0.02 * band), 2));
        sky = Mix(sky, band == 1 ? Rgb{120, 60, 170} : Rgb{60, 230, 150}, glow * 0.8);
    }
    if (Hash(static_cast<int>(u * kWidth), static_cast<int>(v * kHeight), 5) > 0.9985)
        sky = Mix(sky, {255, 255, 255}, 1 - v);
    const double ridge = 0.82 + 0.06 * Fractal(u * 6, 0.5, 3);
    return v > ridge ? Rgb{3, 6, 12} : sky;
}

Rgb Dunes(double u, double v)
{
    Rgb colour = Mix({250, 200, 120}, {140, 190, 235}, 1 - v / 0.45);
    const double sun = std::hypot((u - 0.7) * 1.78, v - 0.3);
    colour = Mix(colour, {255, 245, 210}, 1 - Smooth(sun / 0.08));
    for (int layer = 0; layer < 4; ++layer) {
        const double crest = 0.5 + 0.12 * layer + 0.05 * std::sin(u * (4 + layer) * kPi + layer) +
                             0.02 * Fractal(u * 3, layer * 5.0, 21);
        if (v > crest) {
            const double shade = 0.15 * std::sin(u * 40 + v * 90 + layer);
            colour = Mix({225 - 30.0 * layer, 150 - 25.0 * layer, 80 - 12.0 * layer}, {120, 60, 30},
                         shade + (v - crest) * 1.5);
        }
    }
    return colour;
}

Rgb Lagoon(double u, double v)
{
    const double x = (u - 0.5) * 1.78;
    const double y = v - 0.5;
    double wave = 0;
    const std::array<std::array<double, 2>, 3> centres{{{-0.4, -0.1}, {0.3, 0.2}, {0.1, -0.3}}};
    for (const auto& c : centres)
        wave += std::sin(std::hypot(x - c[0], y - c[1]) * 60);
    const Rgb deep{0, 70, 110};
    const Rgb shallow{40, 190, 190};
    Rgb colour = Mix(deep, shallow, 0.5 + 0.5 * Fractal(u * 3, v * 3, 31));
    return Mix(colour, {220, 255, 250}, std::max(0.0, wave / 3) * 0.35);
}

Rgb Mountains(double u, double v)
{
    Rgb colour = Mix({255, 150, 90}, {60, 40, 110}, std::pow(1 - v, 1.4));
    for (int range = 0; range < 5; ++range) {
        const double height = 0.35 + 0.1 * range + 0.22 * Fractal(u * (2 + range), range * 7.0, 41);
        if (v > height) {
            const double haze = range / 5.0;
            colour = Mix({30, 20, 50}, {200, 120, 120}, 0.7 - haze * 0.7);
        }
    }
    return colour;
}

Rgb Mosaic(double u, double v)
{
    const double x = u * 16;
    const double y = v * 9;
    double best = 1e9;
    double second = 1e9;
    int cell = 0;
    for (int gy = static_cast<int>(y) - 1; gy <= static_cast<int>(y) + 1; ++gy) {
        for (int gx = static_cast<int>(x) - 1; gx <= static_cast<int>(x) + 1; ++gx) {
            const double px = gx + Hash(gx, gy, 51);
            const double py = gy + Hash(gx, gy, 52);
            const double d = std::hypot(x - px, y - py);
            if (d < best) {
                second = best;
                best = d;
                cell = gx * 131 + gy;
            } else if (d < second) {
                second = d;
            }
        }
    }
    const double hue = Hash(cell, 0, 53);
    const Rgb colour{128 + 110 * std::sin(hue * 2 * kPi), 128 + 110 * std::sin(hue * 2 * kPi + 2.1),
                     128 + 110 * std::sin(hue * 2 * kPi + 4.2)};
    return Mix({20, 20, 24}, colour, Smooth((second - best) * 12));
}

Rgb Nebula(double u, double v)
{
    const double n = Fractal(u * 3.5, v * 2, 61, 6);
    const double m = Fractal(u * 2 + 5, v * 3 + 1, 62, 6);
    Rgb colour = Mix({5, 3, 15}, {150, 40, 120}, Smooth((n - 0.35) * 2.5));
    colour = Mix(colour, {60, 120, 230}, Smooth((m - 0.45) * 3));
    if (Hash(static_cast<int>(u * kWidth), static_cast<int>(v * kHeight), 63) > 0.998)
        colour = {255, 250, 240};
    return colour;
}

Rgb Plasma(double u, double v)
{
    const double x = u * 10;
    const double y = v * 6;
    const double t = std::sin(x) + std::sin((y + x) / 2) + std::sin(std::hypot(x - 5, y - 3)) +
                     std::sin(std::hypot(x * 0.7, y * 1.3) / 1.5);
    return {128 + 120 * std::sin(t * kPi / 2), 128 + 120 * std::sin(t * kPi / 2 + 2),
            128 + 120 * std::sin(t * kPi / 2 + 4)};
}

struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

bool WriteJpeg(const std::string& path, const std::vector<unsigned char>& rgb)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::fclose(file);
        std::remove(path.c_str());
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 88, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(&rgb[static_cast<size_t>(info.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::pair<const char*, Painter> pictures[] = {
        {"aurora", Aurora}, {"dunes", Dunes},   {"lagoon", Lagoon}, {"mountains", Mountains},
        {"mosaic", Mosaic}, {"nebula", Nebula}, {"plasma", Plasma},
    };
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    for (const auto& [name, paint] : pictures) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Rgb c = paint((x + 0.5) / kWidth, (y + 0.5) / kHeight);
                unsigned char* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
                p[0] = static_cast<unsigned char>(std::clamp(c.r, 0.0, 255.0));
                p[1] = static_cast<unsigned char>(std::clamp(c.g, 0.0, 255.0));
                p[2] = static_cast<unsigned char>(std::clamp(c.b, 0.0, 255.0));
            }
        }
        const std::string path = folder + "/" + name + ".jpg";
        if (!WriteJpeg(path, rgb)) {
            std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
