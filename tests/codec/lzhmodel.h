// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

// The adaptive Huffman model of the LZH stream, written plainly and
// independently of the library (shared by the test encoder and the
// reference decoder of the tests).
namespace lzhtest {

// Holds the adaptive Huffman tree and the distance prefix code that encoder and decoder must step
// through in exactly the same way. Nodes stand in one array in ascending order of frequency with
// siblings side by side, so a bit picks between child[p] and child[p] + 1. init() must run before
// the first symbol. After that, update() follows each coded symbol, and calls rebuild() by itself
// once the root's frequency reaches kMaxFreq.
constexpr int kRingSize = 4096;
constexpr int kMaxMatch = 60;
constexpr int kThreshold = 2;
constexpr int kSymbols = 256 - kThreshold + kMaxMatch; // 314
constexpr int kTreeSize = 2 * kSymbols - 1;            // 627
constexpr int kRoot = kTreeSize - 1;
constexpr int kMaxFreq = 0x8000;
constexpr int kRingStart = kRingSize - kMaxMatch;

struct Model
{
    std::array<uint16_t, kTreeSize + 1> freq{};
    // Positions below kTreeSize are nodes; position kTreeSize + s is the leaf of symbol s, and
    // child[] uses the same numbering to mark leaves.
    std::array<int16_t, kTreeSize + kSymbols> parent{};
    std::array<int16_t, kTreeSize> child{};
    int rebuilds = 0;

    void init()
    {
        freq.fill(0);
        parent.fill(0);
        child.fill(0);
        for (int i = 0; i < kSymbols; ++i) {
            freq[i] = 1;
            child[i] = int16_t(i + kTreeSize);
            parent[i + kTreeSize] = int16_t(i);
        }
        int i = 0;
        for (int j = kSymbols; j <= kRoot; ++j) {
            freq[j] = uint16_t(freq[i] + freq[i + 1]);
            child[j] = int16_t(i);
            parent[i] = parent[i + 1] = int16_t(j);
            i += 2;
        }
        // A sentinel above any frequency the tree can reach, which stops the scan in update() at
        // the root.
        freq[kTreeSize] = 0xFFFF;
        parent[kRoot] = 0;
    }

    void rebuild()
    {
        ++rebuilds;
        int j = 0;
        for (int i = 0; i < kTreeSize; ++i) {
            if (child[i] >= kTreeSize) {
                // Rounding up keeps a frequency of 1 at 1, so no leaf falls to zero; 5 becomes 3.
                freq[j] = uint16_t((freq[i] + 1) / 2);
                child[j] = child[i];
                ++j;
            }
        }
        int i = 0;
        for (j = kSymbols; j < kTreeSize; ++j) {
            const int f = freq[i] + freq[i + 1];
            freq[j] = uint16_t(f);
            int k = j - 1;
            // The new node goes behind nodes of equal frequency. The scan stops at i + 1 at the
            // latest, since f is no smaller than either of its children.
            while (f < freq[k])
                --k;
            ++k;
            for (int m = j; m > k; --m) {
                freq[m] = freq[m - 1];
                child[m] = child[m - 1];
            }
            freq[k] = uint16_t(f);
            child[k] = int16_t(i);
            i += 2;
        }
        for (i = 0; i < kTreeSize; ++i) {
            const int a = child[i];
            parent[a] = int16_t(i);
            if (a < kTreeSize)
                parent[a + 1] = int16_t(i);
        }
    }

    void update(int symbol)
    {
        if (freq[kRoot] == kMaxFreq)
            rebuild();
        int p = parent[symbol + kTreeSize];
        do {
            const int k = ++freq[p];
            if (k > freq[p + 1]) {
                int l = p + 1;
                // Finds the last node still below k, so one swap restores the order: with 3, 3, 3,
                // 5 from p on, k is 4 and p trades places with p + 2.
                while (k > freq[l + 1])
                    ++l;
                freq[p] = freq[l];
                freq[l] = uint16_t(k);
                const int a = child[p];
                parent[a] = int16_t(l);
                if (a < kTreeSize)
                    parent[a + 1] = int16_t(l);
                const int b = child[l];
                child[l] = int16_t(a);
                parent[b] = int16_t(p);
                if (b < kTreeSize)
                    parent[b + 1] = int16_t(p);
                child[p] = int16_t(b);
                p = l;
            }
            p = parent[p];
        } while (p != 0);
    }
};

// The fixed distance prefix code, from its table of ranges: for a first
// byte, the upper six bits of the distance and the prefix length.
struct DistanceCode
{
    std::array<uint8_t, 256> upper{};
    std::array<uint8_t, 256> length{};
    std::array<uint8_t, 64> codeOfUpper{}; // prefix bits, right-aligned
    std::array<uint8_t, 64> lengthOfUpper{};

    DistanceCode()
    {
        struct Range
        {
            int first, last, len, startByte;
        };
        const Range ranges[] = {{0, 0, 3, 0x00},   {1, 3, 4, 0x20},   {4, 11, 5, 0x50},
                                {12, 23, 6, 0x90}, {24, 47, 7, 0xC0}, {48, 63, 8, 0xF0}};
        for (const Range& r : ranges) {
            const int per = 1 << (8 - r.len);
            for (int u = r.first; u <= r.last; ++u) {
                // For u = 5 the range starts at 4 with length 5, so per is 8, start is 0x58, bytes
                // 0x58 to 0x5F map to 5, and the prefix is 0x58 >> 3 = 11.
                const int start = r.startByte + (u - r.first) * per;
                for (int b = start; b < start + per; ++b) {
                    upper[b] = uint8_t(u);
                    length[b] = uint8_t(r.len);
                }
                codeOfUpper[u] = uint8_t(start >> (8 - r.len));
                lengthOfUpper[u] = uint8_t(r.len);
            }
        }
    }
};

} // namespace lzhtest
