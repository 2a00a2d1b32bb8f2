// SPDX-License-Identifier: GPL-3.0-or-later
#include "lzhtestencoder.h"

#include <algorithm>
#include <stdexcept>

namespace lzhtest {

namespace {

// Turns bytes into an LZH stream and works out what a decoder will make of that stream, given how
// it detects the end of its input. encode() looks for the longest match through hash chains,
// writes each symbol with the model's current code, and records where its bits lie.
// predictDecoded() needs those positions, the finished stream and the final model: it first looks
// for a symbol at which decoding stops and, if there is none, decodes the remaining bits itself.
class BitWriter
{
public:
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (m_bits % 8 == 0)
                m_out.push_back(0);
            if ((value >> i) & 1)
                m_out.back() = uint8_t(m_out.back() | (0x80 >> (m_bits % 8)));
            ++m_bits;
        }
    }
    int64_t bits() const { return m_bits; }
    std::vector<uint8_t> take() { return std::move(m_out); }

private:
    std::vector<uint8_t> m_out;
    int64_t m_bits = 0;
};

constexpr int kHashBits = 16;
constexpr int kWindowSlots = 8192; // a power of two above the window

uint32_t hash3(const uint8_t* p)
{
    return ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) * 2654435761u) >> (32 - kHashBits);
}

} // namespace

Encoded encode(const std::vector<uint8_t>& data, const EncoderOptions& options)
{
    Encoded enc;
    Model& model = enc.finalModel;
    model.init();
    const DistanceCode code;
    BitWriter w;

    // Climbing from leaf to root gives the bits in reverse, so they are collected first and
    // written from the last one back. The model is updated only after the code is out, because the
    // decoder too learns the symbol after reading it with the old tree.
    auto putSymbol = [&](int c) {
        int path[kTreeSize];
        int n = 0;
        int k = model.parent[c + kTreeSize];
        do {
            path[n++] = k & 1; // the second child of a pair sits at an odd position
            k = model.parent[k];
        } while (k != kRoot);
        while (n > 0)
            w.put(uint32_t(path[--n]), 1);
        model.update(c);
    };

    std::vector<int32_t> head(size_t(1) << kHashBits, -1);
    std::vector<int32_t> prev(kWindowSlots, -1);
    const int64_t size = int64_t(data.size());
    auto insert = [&](int64_t pos) {
        // The hash needs three bytes, so the last two positions are left out.
        if (pos + 3 <= size) {
            const uint32_t h = hash3(&data[size_t(pos)]);
            prev[size_t(pos) & (kWindowSlots - 1)] = head[h];
            head[h] = int32_t(pos);
        }
    };

    int64_t n = 0;
    while (n < size) {
        int bestLen = 0;
        int64_t bestFrom = 0;
        const int limit = int(std::min<int64_t>(kMaxMatch, size - n));
        if (options.matches && limit >= 3) {
            int32_t m = head[hash3(&data[size_t(n)])];
            for (int depth = 0; m >= 0 && depth < options.chainDepth; ++depth) {
                // A match may start at most 4096 bytes back, which is stored as distance 4095, the
                // largest that 6 + 6 bits hold.
                if (n - m > kRingSize)
                    break;
                int len = 0;
                // The match may run past n into the bytes being coded, since the decoder copies
                // byte by byte: in a run of equal bytes, distance 0 repeats the previous one.
                while (len < limit && data[size_t(m + len)] == data[size_t(n + len)])
                    ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestFrom = m;
                    if (len == limit)
                        break;
                }
                const int32_t next = prev[size_t(m) & (kWindowSlots - 1)];
                // Links must lead to earlier positions; slots are reused every 8192 bytes, and one
                // that does not lead back ends the search.
                if (next >= m)
                    break;
                m = next;
            }
        }
        CodedSymbol s{};
        s.codeStart = w.bits();
        if (bestLen >= 3) {
            s.symbol = bestLen + 253;
            s.distance = int(n - bestFrom - 1);
            s.outBytes = bestLen;
            putSymbol(s.symbol);
            s.codeEnd = w.bits();
            // Distance 1000 splits into u = 15 and the low bits 40, written as the 6-bit prefix 39
            // followed by 40 in six bits.
            const int u = s.distance >> 6;
            w.put(code.codeOfUpper[u], code.lengthOfUpper[u]);
            w.put(uint32_t(s.distance & 63), 6);
        } else {
            s.symbol = data[size_t(n)];
            s.distance = -1;
            s.outBytes = 1;
            putSymbol(s.symbol);
            s.codeEnd = w.bits();
        }
        s.end = w.bits();
        enc.symbols.push_back(s);
        for (int k = 0; k < s.outBytes; ++k)
            insert(n + k);
        n += s.outBytes;
    }
    enc.codeBits = w.bits();
    if (options.ending == Ending::OneBit)
        w.put(1, 1);
    while (w.bits() % 8 != 0)
        w.put(0, 1);
    enc.stream = w.take();
    return enc;
}

std::vector<uint8_t> predictDecoded(const std::vector<uint8_t>& original, const Encoded& enc)
{
    const int64_t totalBits = int64_t(enc.stream.size()) * 8;
    auto bitAt = [&](int64_t q) {
        return q < totalBits ? (enc.stream[size_t(q / 8)] >> (7 - q % 8)) & 1 : 0;
    };
    int64_t lastOne = -1;
    for (int64_t q = totalBits - 1; q >= 0; --q) {
        if (bitAt(q)) {
            lastOne = q;
            break;
        }
    }
    // A Huffman bit at q stops the decoding when the input has been found
    // ended by then (a read started within the last 7 bits) and nothing but
    // zero bits follow it.
    const int64_t dropFrom = std::max(totalBits - 7, lastOne);
    // With 20 code bits and a closing 1 bit, totalBits is 24 and lastOne 20, so the symbol ending
    // at 20 stops the loop. With 8 code bits the stream has 16 bits, 7 is below 9, and the closing
    // 1 bit is decoded as more code.
    auto loopStops = [&](int64_t end) { return end - 1 >= totalBits - 7 && end == lastOne; };

    size_t produced = 0;
    int64_t pos = 0;
    for (const CodedSymbol& s : enc.symbols) {
        if (s.codeEnd - 1 >= dropFrom)
            return std::vector<uint8_t>(original.begin(),
                                        original.begin() + std::ptrdiff_t(produced));
        produced += size_t(s.outBytes);
        pos = s.end;
        if (loopStops(s.end))
            return std::vector<uint8_t>(original.begin(),
                                        original.begin() + std::ptrdiff_t(produced));
    }

    // Whatever the bits after the last symbol decode to.
    std::vector<uint8_t> out(original.begin(), original.begin() + std::ptrdiff_t(produced));
    std::vector<uint8_t> ring(kRingSize, 0);
    std::fill(ring.begin(), ring.begin() + kRingStart, uint8_t(0x20));
    int r = kRingStart;
    for (uint8_t b : out) {
        ring[size_t(r)] = b;
        r = (r + 1) % kRingSize;
    }
    Model model = enc.finalModel;
    const DistanceCode code;
    // Each symbol consumes at least one bit, so a few rounds carry pos to dropFrom; the bound
    // turns an endless loop into an error.
    for (int guard = 0; guard < 1000; ++guard) {
        int p = model.child[kRoot];
        while (p < kTreeSize) {
            p = model.child[p + bitAt(pos)];
            // Only Huffman bits are tested against dropFrom; the distance bits below may run past
            // the end and then read as zeros.
            if (pos++ >= dropFrom)
                return out;
        }
        const int c = p - kTreeSize;
        model.update(c);
        if (c < 256) {
            out.push_back(uint8_t(c));
            ring[size_t(r)] = uint8_t(c);
            r = (r + 1) % kRingSize;
        } else {
            int b = 0;
            for (int k = 0; k < 8; ++k)
                b = 2 * b + bitAt(pos++);
            const int u = code.upper[size_t(b)];
            for (int k = code.length[size_t(b)] - 2; k > 0; --k)
                b = 2 * b + bitAt(pos++);
            const int from = (r - (u * 64 + b % 64) - 1 + kRingSize) % kRingSize;
            for (int k = 0; k < c - 253; ++k) {
                const uint8_t v = ring[size_t((from + k) % kRingSize)];
                out.push_back(v);
                ring[size_t(r)] = v;
                r = (r + 1) % kRingSize;
            }
        }
        if (loopStops(pos))
            return out;
    }
    throw std::logic_error("predictDecoded: the tail never ended");
}

} // namespace lzhtest
