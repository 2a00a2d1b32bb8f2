// SPDX-License-Identifier: GPL-3.0-or-later
// Paints the suite's sample wallpapers: calm 3840x2160 landscapes made from
// simple formulas, so the default wallpaper folder has something to show on
// first use. Deterministic: the same pictures at every build. It runs in
// every build, so anything that depends on one axis only is worked out once
// per row or column, and the pictures are painted on two threads.
//   make_samples OUTPUT_FOLDER
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace {

// Painters, SoftField and WriteJpeg all take the picture size from here. Both sides divide evenly
// by 6, which SoftField's grid relies on.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
// Painters work in u across and v down, both from 0 to 1. A distance in u is multiplied by this,
// 16/9, to be in the same unit as v; without it suns and moons would be ellipses.
constexpr double kAspect = double(kWidth) / kHeight;
constexpr double kPi = 3.14159265358979323846;

// Channels are on a scale of 0 to 255 but may go beyond it while colours are combined; Channel
// clips them at the end.
struct Rgb
{
    double r, g, b;
};

// The clamp lets painters pass raw expressions for t: anything below 0 gives a, anything above 1
// gives b.
Rgb Mix(Rgb a, Rgb b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Adds light instead of blending. t is not clamped and the sum may pass 255.
Rgb Add(Rgb a, Rgb b, double t)
{
    return {a.r + b.r * t, a.g + b.g * t, a.b + b.b * t};
}

// Eases from 0 to 1 with no slope at either end: 0.25 gives about 0.16, 0.5 gives 0.5. Because of
// the clamp it also serves as a threshold, as in Smooth((n - 0.52) * 4.5), which is 0 up to n =
// 0.52.
double Smooth(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Repeatable value noise.
double Hash(int x, int y, unsigned seed)
{
    // The mixing relies on wrapping, which is defined for unsigned numbers only; hence the casts
    // of x and y before they are multiplied.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // The low 24 bits are divided by their largest value, so the result runs from 0 to 1 with both
    // ends included.
    return static_cast<double>((h ^ (h >> 16)) & 0xffffff) / 16777215.0;
}

// Blends the hashes of the four whole-number points around (x, y); on such a point the result is
// its hash. The result stays within 0 to 1.
double Noise(double x, double y, unsigned seed)
{
    // floor rounds down for negative coordinates too, which keeps the fractions below from 0 to 1.
    const int xi = static_cast<int>(std::floor(x));
    const int yi = static_cast<int>(std::floor(y));
    // Easing the fractions takes the slope to zero at the cell borders, so no creases show there.
    const double fx = Smooth(x - xi);
    const double fy = Smooth(y - yi);
    const double a = Hash(xi, yi, seed) + (Hash(xi + 1, yi, seed) - Hash(xi, yi, seed)) * fx;
    const double b =
        Hash(xi, yi + 1, seed) + (Hash(xi + 1, yi + 1, seed) - Hash(xi, yi + 1, seed)) * fx;
    return a + (b - a) * fy;
}

// Sums octaves of rising frequency and halving weight. The result stays below 1: five octaves
// reach at most 0.5 + 0.25 + 0.125 + 0.0625 + 0.03125 = 0.96875. Octave i uses seed + i, so calls
// whose seeds are close together share some of their noise.
double Fractal(double x, double y, unsigned seed, int octaves = 5)
{
    double sum = 0;
    double amplitude = 0.5;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * Noise(x, y, seed + static_cast<unsigned>(i));
        // Slightly more than 2, so that the cell borders of successive octaves do not fall on each
        // other and show as a grid.
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum;
}

// A skyline across the picture: for each column, the height (0 at the top,
// 1 at the bottom) where a ridge begins.
std::vector<double> Ridge(double base, double amplitude, double scale, unsigned seed,
                          int octaves = 6)
{
    std::vector<double> ridge(kWidth);
    for (int x = 0; x < kWidth; ++x) {
        const double u = (x + 0.5) / kWidth;
        // Walks along one fixed line of the noise, so neighbouring columns join smoothly. The
        // height stays within half the amplitude of base: 0.84 and 0.1 give 0.79 to just under
        // 0.89.
        ridge[x] = base + amplitude * (Fractal(u * scale, 0.37, seed, octaves) - 0.5);
    }
    return ridge;
}

// A smooth two-dimensional field (clouds, mist) computed on a coarse grid
// and read back with bilinear filtering: the content is soft anyway.
class SoftField
{
public:
    // Calls fn once per grid point, 641 x 361 times, instead of once for each of over eight
    // million pixels. The extra column and row give at() a right and a lower neighbour in the last
    // cell.
    template <typename Fn> explicit SoftField(Fn fn) : m_values(size_t(kGridW + 1) * (kGridH + 1))
    {
        for (int gy = 0; gy <= kGridH; ++gy)
            for (int gx = 0; gx <= kGridW; ++gx)
                m_values[size_t(gy) * (kGridW + 1) + gx] =
                    fn(double(gx) / kGridW, double(gy) / kGridH);
    }

    double at(double u, double v) const
    {
        // Stops just short of the grid's end. At u = 1 the index would otherwise be 640, and
        // row[1] would lie beyond that row.
        const double x = std::clamp(u * kGridW, 0.0, kGridW - 1e-9);
        const double y = std::clamp(v * kGridH, 0.0, kGridH - 1e-9);
        const int xi = int(x);
        const int yi = int(y);
        const double fx = x - xi;
        const double fy = y - yi;
        const double* row = &m_values[size_t(yi) * (kGridW + 1) + xi];
        const double* next = row + kGridW + 1;
        const double a = row[0] + (row[1] - row[0]) * fx;
        const double b = next[0] + (next[1] - next[0]) * fx;
        return a + (b - a) * fy;
    }

private:
    static constexpr int kGridW = kWidth / 6;
    static constexpr int kGridH = kHeight / 6;
    std::vector<double> m_values;
};

// Small round stars, a pixel or two wide, sparse and of varied brightness.
double Star(int x, int y, unsigned seed, double density)
{
    // The picture is divided into cells of 6 x 6 pixels with at most one star each. A density of
    // 0.05 lights about one cell in twenty.
    constexpr int kCell = 6;
    const int cx = x / kCell;
    const int cy = y / kCell;
    if (Hash(cx, cy, seed) > density)
        return 0;
    // The centre keeps one pixel away from the cell's border. Only the pixel's own cell is looked
    // up, so light reaching into the next cell is cut off; with this margin that is about 1% of
    // the star's brightness at most.
    const double sx = cx * kCell + 1 + Hash(cx, cy, seed + 1) * (kCell - 2);
    const double sy = cy * kCell + 1 + Hash(cx, cy, seed + 2) * (kCell - 2);
    const double d = std::hypot(x + 0.5 - sx, y + 0.5 - sy);
    // The cube makes most stars faint: a hash of 0.5 gives 0.34, and only hashes near 1 come close
    // to full brightness.
    const double brightness = 0.25 + 0.75 * std::pow(Hash(cx, cy, seed + 3), 3);
    return brightness * (1 - Smooth(d / 1.6));
}

using Image = std::vector<unsigned char>;

unsigned char Channel(double c)
{
    // Clamping comes first, since a value above 255 would wrap round in the cast and turn a bright
    // spot dark.
    return static_cast<unsigned char>(std::lround(std::clamp(c, 0.0, 255.0)));
}

void Put(Image& image, int x, int y, Rgb c)
{
    // Rows run from the top with three bytes per pixel and no padding, the layout WriteJpeg hands
    // to libjpeg. x and y are not checked.
    unsigned char* p = &image[(size_t(y) * kWidth + x) * 3];
    p[0] = Channel(c.r);
    p[1] = Channel(c.g);
    p[2] = Channel(c.b);
}

// Green and violet curtains of light over a dark ridge.
void Aurora(Image& image)
{
    std::vector<double> centre[3];
    for (int band = 0; band < 3; ++band) {
        centre[band].resize(kWidth);
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            centre[band][x] = 0.3 + 0.12 * band + 0.06 * std::sin(u * 7 + band * 2.1) +
                              0.04 * Fractal(u * 4, band * 3.0, 11 + band);
        }
    }
    const std::vector<double> ridge = Ridge(0.84, 0.1, 6, 3);
    for (int y = 0; y < kHeight; ++y) {
        const double v = (y + 0.5) / kHeight;
        const Rgb sky = Mix({4, 8, 30}, {10, 40, 70}, v);
        for (int x = 0; x < kWidth; ++x) {
            Rgb c = sky;
            for (int band = 0; band < 3; ++band) {
                // Distance from the middle of the curtain, counted in curtain widths: 0.05, 0.07
                // and 0.09 of the picture height.
                const double d = (v - centre[band][x]) / (0.05 + 0.02 * band);
                // Four widths out the light has dropped to exp(-16), about a ten-millionth, so
                // skipping it saves time and changes nothing visible.
                if (std::abs(d) < 4)
                    c = Mix(c, band == 1 ? Rgb{110, 60, 160} : Rgb{60, 220, 150},
                            std::exp(-d * d) * 0.75);
            }
            // Stars lie over the curtains and fade towards the bottom.
            c = Mix(c, {235, 240, 255}, Star(x, y, 5, 0.05) * (1 - v));
            Put(image, x, y, v > ridge[x] ? Rgb{3, 6, 12} : c);
        }
    }
}

// Warm dunes under a pale sun.
void Dunes(Image& image)
{
    std::vector<double> crest[4];
    for (int layer = 0; layer < 4; ++layer) {
        crest[layer].resize(kWidth);
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            crest[layer][x] = 0.5 + 0.12 * layer + 0.05 * std::sin(u * (4 + layer) * kPi + layer) +
                              0.02 * Fractal(u * 3, layer * 5.0, 21);
        }
    }
    for (int y = 0; y < kHeight; ++y) {
        const double v = (y + 0.5) / kHeight;
        // The weight falls from 1 at the top to 0 at v = 0.45 and is negative below, where Mix
        // holds the first, warm colour.
        const Rgb sky = Mix({250, 200, 120}, {140, 190, 235}, 1 - v / 0.45);
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            const double sun = std::hypot((u - 0.7) * kAspect, v - 0.3);
            // The disc fades out completely at 0.08, so the wider test at 0.3 only avoids needless
            // work and leaves no edge.
            Rgb c = sun < 0.3 ? Mix(sky, {255, 245, 210}, 1 - Smooth(sun / 0.08)) : sky;
            // Goes from the farthest dune to the nearest without stopping, so the last layer whose
            // crest lies above the pixel decides its colour.
            for (int layer = 0; layer < 4; ++layer) {
                if (v > crest[layer][x]) {
                    // Wind ripples, between -0.15 and 0.15. Near the crest the sum below can be
                    // negative, and Mix then keeps the plain sand colour.
                    const double shade = 0.15 * std::sin(u * 40 + v * 90 + layer);
                    c = Mix({225 - 30.0 * layer, 150 - 25.0 * layer, 80 - 12.0 * layer},
                            {120, 60, 30}, shade + (v - crest[layer][x]) * 1.5);
                }
            }
            Put(image, x, y, c);
        }
    }
}

// Ranges of mountains fading into a dusk sky.
void Mountains(Image& image)
{
    std::vector<double> height[5];
    for (int range = 0; range < 5; ++range) {
        height[range].resize(kWidth);
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            height[range][x] =
                0.35 + 0.1 * range + 0.22 * Fractal(u * (2 + range), range * 7.0, 41);
        }
    }
    for (int y = 0; y < kHeight; ++y) {
        const double v = (y + 0.5) / kHeight;
        const Rgb sky = Mix({255, 150, 90}, {60, 40, 110}, std::pow(1 - v, 1.4));
        for (int x = 0; x < kWidth; ++x) {
            Rgb c = sky;
            // Starts with the nearest range and stops at the first one that covers the pixel,
            // since it hides those behind it.
            for (int range = 4; range >= 0; --range) {
                if (v > height[range][x]) {
                    // Grows with nearness, so the pale share goes down: 0.7 for the farthest
                    // range, 0.14 for the nearest.
                    const double haze = range / 5.0;
                    c = Mix({30, 20, 50}, {200, 120, 120}, 0.7 - haze * 0.7);
                    // A touch of mist at the foot of each range.
                    c = Mix(c, {210, 140, 130}, (v - height[range][x]) * 0.4);
                    break;
                }
            }
            Put(image, x, y, c);
        }
    }
}

// The open sea at sunset: a low sun, its path of light on the water.
void Sea(Image& image)
{
    constexpr double kHorizon = 0.58;
    constexpr double kSunU = 0.38;
    constexpr double kSunV = 0.5;
    // Clouds appear where the noise passes 0.5. The second factor removes them from v = 0.5
    // downwards and gives them full strength above v = 0.25, so the horizon stays clear.
    const SoftField clouds([](double u, double v) {
        return Smooth((Fractal(u * 3.2, v * 9, 71, 5) - 0.5) * 3.5) * Smooth((0.5 - v) * 4);
    });
    for (int y = 0; y < kHeight; ++y) {
        const double v = (y + 0.5) / kHeight;
        if (v < kHorizon) {
            const double t = v / kHorizon;
            // Two blends that meet in the same colour at t = 0.6, so no seam shows.
            const Rgb sky = t < 0.6 ? Mix({38, 62, 112}, {150, 120, 150}, t / 0.6)
                                    : Mix({150, 120, 150}, {250, 176, 120}, (t - 0.6) / 0.4);
            for (int x = 0; x < kWidth; ++x) {
                const double u = (x + 0.5) / kWidth;
                const double d = std::hypot((u - kSunU) * kAspect, v - kSunV);
                Rgb c = Add(sky, {255, 190, 130}, 0.32 * std::exp(-d * d / 0.02));
                // Full disc up to 0.026, then a soft rim to 0.03. Clouds are mixed in afterwards
                // and so pass in front of the sun.
                c = Mix(c, {255, 251, 238}, 1 - Smooth((d - 0.026) / 0.004));
                const double cloud = clouds.at(u, v);
                if (cloud > 0) {
                    // Lit from below near the sun, grey-violet elsewhere.
                    const Rgb lit = Mix({112, 88, 120}, {250, 170, 130}, std::exp(-d * d / 0.06));
                    c = Mix(c, lit, cloud * 0.8);
                }
                Put(image, x, y, c);
            }
            continue;
        }
        // Rows above the horizon never get here, so depth is not negative; std::pow with a
        // fractional exponent would give NaN otherwise.
        const double depth = (v - kHorizon) / (1 - kHorizon);
        const Rgb water = Mix({120, 100, 130}, {16, 38, 72}, std::pow(depth, 0.6));
        // The path of light widens towards the viewer.
        const double width = 0.012 + 0.12 * depth;
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            // Distance from the sun's column in path widths, so the same bell curve fits the
            // narrow path at the horizon and the wide one at the bottom.
            const double along = (u - kSunU) * kAspect / width;
            Rgb c = water;
            if (std::abs(along) < 4) {
                const double ripple = Noise(u * 60, depth * depth * 900 + depth * 60, 73);
                // Noise up to 0.35 gives no glint, which breaks the path of light into separate
                // flecks.
                const double glint = std::exp(-along * along) * Smooth((ripple - 0.35) * 2.2);
                c = Mix(c, {255, 205, 150}, glint * (0.85 - 0.4 * depth));
            }
            Put(image, x, y, c);
        }
    }
}

// Green hills rolling away under a summer sky with soft clouds.
void Hills(Image& image)
{
    constexpr int kLayers = 4;
    std::vector<double> top[kLayers];
    for (int layer = 0; layer < kLayers; ++layer) {
        top[layer].resize(kWidth);
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            const double swell = std::sin(u * (2.2 + layer * 0.9) * kPi + layer * 1.7);
            top[layer][x] = 0.55 + 0.1 * layer + 0.05 * swell +
                            0.08 * (Fractal(u * 2.5, layer * 4.0, 81 + layer, 4) - 0.5);
        }
    }
    const Rgb far{150, 185, 170};
    const Rgb near{60, 118, 56};
    // No cloud where the noise is 0.52 or less. Clouds thin out from v = 0.42 and are gone at
    // 0.62, the height where the sky gradient ends too.
    const SoftField clouds([](double u, double v) {
        const double n = Fractal(u * 4, v * 7, 85, 5);
        return Smooth((n - 0.52) * 4.5) * Smooth((0.62 - v) * 5);
    });
    for (int y = 0; y < kHeight; ++y) {
        const double v = (y + 0.5) / kHeight;
        const Rgb sky = Mix({76, 132, 206}, {200, 222, 238}, std::pow(v / 0.62, 1.3));
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            Rgb c = sky;
            const double cloud = clouds.at(u, v);
            if (cloud > 0) {
                // Bright tops, a little shade underneath.
                const Rgb body = Mix({250, 251, 252}, {196, 206, 220}, Smooth(cloud * 1.4 - 0.2));
                c = Mix(c, body, cloud);
            }
            for (int layer = kLayers - 1; layer >= 0; --layer) {
                const double inside = v - top[layer][x];
                if (inside > 0) {
                    // 1 for the farthest layer and 0 for the nearest, so the farthest hill takes
                    // 85% of the hazy colour.
                    const double distance = 1 - layer / double(kLayers - 1);
                    Rgb ground = Mix(near, far, distance * 0.85);
                    // Sunlit crests, darker hollows.
                    ground = Mix(Add(ground, {30, 30, 10}, 1), ground, Smooth(inside * 14));
                    c = Mix(ground, Mix(ground, {20, 50, 30}, 0.35), inside * 2);
                    break;
                }
            }
            Put(image, x, y, c);
        }
    }
}

// A moonlit night over still water.
void Night(Image& image)
{
    constexpr double kShore = 0.72;
    constexpr double kMoonU = 0.68;
    constexpr double kMoonV = 0.24;
    const std::vector<double> ridge = Ridge(0.63, 0.12, 3.5, 91);
    // Gives the sky colour with the moon's glow, and the distance to the moon. The sky draws the
    // disc from that distance; the water takes the colour alone, so its reflection has the glow
    // but no disc.
    auto sky = [](double u, double v) {
        const Rgb c = Mix({6, 10, 30}, {44, 60, 104}, std::pow(v / kShore, 1.6));
        const double d = std::hypot((u - kMoonU) * kAspect, v - kMoonV);
        return std::pair{Add(c, {70, 84, 120}, 0.6 * std::exp(-d * d / 0.01)), d};
    };
    for (int y = 0; y < kHeight; ++y) {
        const double v = (y + 0.5) / kHeight;
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            Rgb c;
            if (v < kShore) {
                if (v >= ridge[x]) {
                    // Ridge keeps the hills above v = 0.69, so the divisor cannot reach zero while
                    // kShore is 0.72. Changing either the ridge or the shore must keep that gap.
                    c = Mix({22, 28, 48}, {10, 14, 28}, (v - ridge[x]) / (kShore - ridge[x]));
                } else {
                    const auto [s, d] = sky(u, v);
                    c = Mix(s, {240, 240, 228}, Star(x, y, 95, 0.09) * Smooth((0.6 - v) * 3));
                    // Drawn after the stars, so none shines through the moon.
                    c = Mix(c, {246, 244, 230}, 1 - Smooth((d - 0.036) / 0.003));
                }
            } else {
                // The water mirrors the hills and the sky, darker with depth.
                const double mirrored = 2 * kShore - v;
                if (mirrored >= ridge[x]) {
                    c = {14, 19, 36};
                } else {
                    c = sky(u, mirrored).first;
                    const double depth = v - kShore;
                    const double ripple = Noise(u * 70, depth * depth * 4000 + depth * 200, 97);
                    const double beam = std::exp(-std::pow((u - kMoonU) * kAspect / 0.035, 2));
                    c = Mix(c, {205, 210, 215}, beam * Smooth((ripple - 0.4) * 2.5) * 0.75);
                }
                c = Mix(c, {4, 8, 20}, (v - kShore) * 1.8);
            }
            Put(image, x, y, c);
        }
    }
}

// Forested ridges in early morning mist.
void Mist(Image& image)
{
    constexpr int kLayers = 6;
    std::vector<double> shape[kLayers];
    std::vector<double> top[kLayers];
    for (int layer = 0; layer < kLayers; ++layer) {
        shape[layer].resize(kWidth);
        top[layer].resize(kWidth);
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            // Broad hills, with a fine ragged edge of tree tops.
            const double hills = Fractal(u * (1.6 + layer * 0.5), layer * 3.0, 101 + layer, 4);
            // Noise cells run from about 15 pixels wide on the farthest ridge to about 6 on the
            // nearest.
            const double trees = Noise(u * (260 + layer * 80), layer * 9.0, 111 + layer);
            shape[layer][x] = 0.38 + 0.1 * layer + 0.18 * (hills - 0.5);
            top[layer][x] = shape[layer][x] - 0.006 * trees;
        }
    }
    const Rgb fog{222, 218, 214};
    for (int y = 0; y < kHeight; ++y) {
        const double v = (y + 0.5) / kHeight;
        const Rgb sky = Mix({232, 214, 200}, {172, 186, 202}, std::pow(1 - v, 1.5));
        for (int x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth;
            const double d = std::hypot((u - 0.3) * kAspect, v - 0.3);
            Rgb c = Add(sky, {30, 24, 10}, std::exp(-d * d / 0.03));
            for (int layer = kLayers - 1; layer >= 0; --layer) {
                if (v > top[layer][x]) {
                    // Mist is measured from the smooth hill line, not from the ragged tops, so it
                    // does not repeat the outline of the trees. Pixels within the trees count as 0
                    // and stay free of it.
                    const double inside = std::max(0.0, v - shape[layer][x]);
                    const double nearness = layer / double(kLayers - 1);
                    const Rgb ridge = Mix({176, 180, 190}, {38, 52, 62}, std::pow(nearness, 1.2));
                    // Each ridge sinks into the mist below it.
                    c = Mix(ridge, fog, Smooth(inside / (0.12 + 0.05 * nearness)) * 0.7);
                    break;
                }
            }
            Put(image, x, y, c);
        }
    }
}

// manager must stay the first member: libjpeg knows only its address, and OnJpegError casts that
// back to the whole struct.
struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's own handler, which ends the program. It must not return to libjpeg, so it
// jumps back into WriteJpeg. The jump runs no destructors, so nothing that needs one may be
// created between setjmp and the end of compression.
[[noreturn]] void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Written to a temporary name and renamed, so a failed run leaves no
// half-written picture behind.
bool WriteJpeg(const std::string& path, const Image& rgb)
{
    const std::string partial = path + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info{};
    JpegError error{};
    // The error handler has to be in place before jpeg_create_compress, which can already report
    // an error through it.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    // Zero on the first pass; an error in the calls below comes back here with 1. file and partial
    // are set before this point and not changed after it, so their values still hold for the
    // cleanup.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::fclose(file);
        std::remove(partial.c_str());
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Chooses defaults from the input colour space, which must therefore be set first. Quality and
    // optimize_coding come after it, or they would be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, but compression only reads the pixels.
        JSAMPROW row =
            const_cast<JSAMPROW>(&rgb[static_cast<size_t>(info.next_scanline) * kWidth * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffered data may be written only now, so a full disk can first show here. The file gets its
    // final name only after a successful close.
    const bool closed = std::fclose(file) == 0;
    if (!closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

// The name becomes the file name, with ".jpg" added. paint must set every pixel, because the
// buffer still holds the worker's previous picture.
struct Picture
{
    const char* name;
    void (*paint)(Image&);
};

// A new picture needs only an entry here. Two painters can run at once, so they must not share
// data that changes.
constexpr Picture kPictures[] = {
    {"aurora", Aurora},       {"dunes", Dunes}, {"hills", Hills}, {"mist", Mist},
    {"mountains", Mountains}, {"night", Night}, {"sea", Sea},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Hands out the pictures: each increment gives a different index, so no picture is painted
    // twice and a worker that finishes early takes the next one.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        // One buffer of about 25 MB per worker, kept for all its pictures.
        Image rgb(static_cast<size_t>(kWidth) * kHeight * 3);
        for (size_t i = next++; i < std::size(kPictures); i = next++) {
            kPictures[i].paint(rgb);
            const std::string path = folder + "/" + kPictures[i].name + ".jpg";
            // A failed picture does not stop the others; it only makes the exit status 1.
            if (!WriteJpeg(path, rgb)) {
                std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
                failed = true;
            }
        }
    };
    std::thread helper(worker);
    // The main thread is the second worker. The join must come before failed is read and before
    // the variables the helper uses by reference go away.
    worker();
    helper.join();
    return failed ? 1 : 0;
}
