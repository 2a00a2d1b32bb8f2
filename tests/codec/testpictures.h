// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Synthetic pictures for the codec's tests and benchmark.
namespace lzhtest {

// An uncompressed bottom-up 24-bit Windows bitmap that looks like a photo to
// an LZ coder: smooth shading with a little sensor-like noise, so that most
// of it codes as literals and short matches.
inline std::vector<uint8_t> photoLikeBmp(int width, int height, uint32_t seed)
{
    const uint32_t rowSize = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t imageSize = rowSize * uint32_t(height);
    const uint32_t fileSize = 54 + imageSize;
    std::vector<uint8_t> f(fileSize, 0);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    le32(2, fileSize);
    le32(10, 54);
    le32(14, 40);
    le32(18, uint32_t(width));
    le32(22, uint32_t(height));
    f[26] = 1;
    f[28] = 24;
    le32(34, imageSize);
    le32(38, 2835);
    le32(42, 2835);
    uint32_t x = seed * 2654435761u + 12345;
    auto next = [&x]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int row = 0; row < height; ++row) {
        uint8_t* p = &f[54 + size_t(row) * rowSize];
        const double v = double(row) / height;
        for (int col = 0; col < width; ++col) {
            const double u = double(col) / width;
            const double shade =
                0.5 + 0.25 * std::sin(6.0 * u + 2.0 * v) + 0.2 * std::cos(9.0 * v - 3.0 * u * v);
            const uint32_t n = next();
            for (int c = 0; c < 3; ++c) {
                const double base = 255.0 * shade * (0.7 + 0.15 * c) + 20.0 * c;
                const int noise = int((n >> (8 * c)) & 7) - 3;
                p[col * 3 + c] = uint8_t(std::clamp(int(base) + noise, 0, 255));
            }
        }
    }
    return f;
}

} // namespace lzhtest
