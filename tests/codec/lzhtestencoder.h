// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lzhmodel.h"

#include <cstdint>
#include <vector>

// A small LZH encoder for tests and benchmarks only: greedy LZSS over the
// 4096-byte window with hash chains, the adaptive Huffman code of the model
// for literals and lengths, and the fixed prefix code for distances.
namespace lzhtest {

enum class Ending
{
    ZeroPadding, // the last code, then zero bits up to the byte boundary
    OneBit,      // the last code, a single 1 bit, then zero bits
};

struct EncoderOptions
{
    Ending ending = Ending::OneBit;
    bool matches = true; // false: literals only
    int chainDepth = 32;
};

struct CodedSymbol
{
    int64_t codeStart; // first bit of its Huffman code
    int64_t codeEnd;   // bit after its Huffman code
    int64_t end;       // bit after its distance (= codeEnd for a literal)
    int symbol;        // 0..255 literal, 256..313 match of length symbol - 253
    int distance;      // matches: 0..4095
    int outBytes;
};

struct Encoded
{
    std::vector<uint8_t> stream;
    std::vector<CodedSymbol> symbols;
    int64_t codeBits = 0; // bits before the ending
    Model finalModel;     // the model after the last symbol
};

Encoded encode(const std::vector<uint8_t>& data, const EncoderOptions& options = {});

// What the decoder's end rules make of `enc`: symbols are decoded until a
// Huffman bit read after the input has been found ended leaves only zero
// bits (that symbol is dropped), or until a symbol ends right before the
// final 1 bit of the input once the input has been found ended. The input is
// found ended at the first read that starts within the last 7 bits of it.
// Bits after the last symbol are decoded with the model too (a 1 bit
// standing alone at the start of the final byte can still reach a symbol).
std::vector<uint8_t> predictDecoded(const std::vector<uint8_t>& original, const Encoded& enc);

} // namespace lzhtest
