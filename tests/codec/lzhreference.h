// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lzhmodel.h"

#include <cstdint>
#include <functional>
#include <vector>

// A literal, byte-at-a-time transcription of the expansion: one byte through
// the read buffer per refill, one byte into the write buffer per output, the
// 16-bit bit buffer and both end tests as written. The tests and the fuzz
// target compare the library's decoder with it event by event.
namespace lzhtest {

// Expands an LZH stream pulled through onGetBytes and hands the result to onPutBytes; both must be
// set before expand(). Each symbol is read bit by bit through the model, and its bytes, a literal
// or a copy from the ring, enter both the write buffer and the ring. Decoding ends on an
// exception, from a handler or from the end test in decodeSymbol(), or when a single 1 bit is
// left. What the write buffer holds is then handed over.
class ReferenceDecoder
{
public:
    std::function<void(uint8_t* dta, uint16_t nBytes, uint16_t& got)> onGetBytes;
    std::function<void(const uint8_t* dta, uint16_t nBytes)> onPutBytes;
    uint16_t readBufSize = 1024;
    uint16_t writeBufSize = 1024;

    // Exceptions of the final hand-over reach the caller.
    void expand();

    int symbols = 0;
    int rebuilds() const { return m_model.rebuilds; }

private:
    struct EndOfInput
    {
    };

    bool getByte(uint8_t& b);
    void refill();
    int readBit();
    int readByte();
    int decodeSymbol();
    int decodeDistance();
    void putByte(uint8_t b);

    Model m_model;
    DistanceCode m_code;
    std::vector<uint8_t> m_readBuf, m_writeBuf, m_ring;
    uint16_t m_bitBuf = 0;
    uint8_t m_bitCount = 0;
    int m_writePos = 1, m_readPos = 1, m_readCount = 0;
    bool m_inputEnded = false;
};

inline bool ReferenceDecoder::getByte(uint8_t& b)
{
    if (m_readPos > m_readCount) {
        uint16_t got = 0;
        onGetBytes(m_readBuf.data(), readBufSize, got);
        m_readCount = got > readBufSize ? readBufSize : got;
        // The read position stays past the count here, so the next call asks again, and bytes
        // delivered after an empty answer are still taken.
        if (m_readCount == 0)
            return false;
        m_readPos = 1;
    }
    b = m_readBuf[m_readPos - 1];
    ++m_readPos;
    return true;
}

inline void ReferenceDecoder::refill()
{
    if (m_bitCount < 8) {
        uint8_t b = 0;
        if (!getByte(b)) {
            m_inputEnded = true;
            b = 0;
        }
        // Puts the new byte right below the valid bits: with 3 of them left it is shifted by 5 and
        // the count becomes 11.
        m_bitBuf = uint16_t(m_bitBuf | (b << (8 - m_bitCount)));
        m_bitCount = uint8_t(m_bitCount + 8);
    }
}

inline int ReferenceDecoder::readBit()
{
    refill();
    const int bit = m_bitBuf >> 15;
    m_bitBuf = uint16_t(m_bitBuf << 1);
    --m_bitCount;
    return bit;
}

inline int ReferenceDecoder::readByte()
{
    refill();
    const int b = m_bitBuf >> 8;
    m_bitBuf = uint16_t(m_bitBuf << 8);
    m_bitCount = uint8_t(m_bitCount - 8);
    return b;
}

inline int ReferenceDecoder::decodeSymbol()
{
    int p = m_model.child[kRoot];
    while (p < kTreeSize) {
        p = m_model.child[p + readBit()];
        // The test follows the step, so a symbol is dropped even if this bit has just reached its
        // leaf; neither the model nor the symbol count sees it.
        if (m_inputEnded && m_bitBuf == 0) {
            m_bitBuf = 0x8000;
            throw EndOfInput{};
        }
    }
    const int s = p - kTreeSize;
    m_model.update(s);
    ++symbols;
    return s;
}

inline int ReferenceDecoder::decodeDistance()
{
    int b = readByte();
    const int u = m_code.upper[b];
    // The first byte holds 8 - length bits of the lower part, so length - 2 more complete its six
    // bits: 3 more for a length of 5.
    for (int n = m_code.length[b] - 2; n > 0; --n)
        b = 2 * b + readBit();
    return u * 64 + (b % 64);
}

inline void ReferenceDecoder::putByte(uint8_t b)
{
    if (m_writePos > writeBufSize || m_writePos + 1 > writeBufSize + 1) {
        // A full buffer waits for the next byte, so output of exactly writeBufSize bytes is handed
        // over only at the end of expand().
        onPutBytes(m_writeBuf.data(), uint16_t(m_writePos - 1));
        m_writePos = 1;
    }
    m_writeBuf[m_writePos - 1] = b;
    ++m_writePos;
}

inline void ReferenceDecoder::expand()
{
    m_readBuf.assign(readBufSize, 0);
    m_writeBuf.assign(writeBufSize, 0);
    m_inputEnded = false;
    m_bitBuf = 0;
    m_bitCount = 0;
    m_writePos = 1;
    m_readPos = 1;
    m_readCount = 0;
    symbols = 0;
    m_model.init();
    m_model.rebuilds = 0;
    m_ring.assign(kRingSize, 0);
    for (int i = 0; i < kRingStart; ++i)
        m_ring[i] = 0x20;
    int r = kRingStart;
    try {
        do {
            const int c = decodeSymbol();
            if (c < 256) {
                putByte(uint8_t(c));
                m_ring[r] = uint8_t(c);
                r = (r + 1) % kRingSize;
            } else {
                const int i = (r - decodeDistance() - 1 + kRingSize) % kRingSize;
                for (int k = 0; k <= c - 254; ++k) {
                    const uint8_t b = m_ring[(i + k) % kRingSize];
                    putByte(b);
                    m_ring[r] = b;
                    r = (r + 1) % kRingSize;
                }
            }
        } while (!(m_inputEnded && m_bitBuf == 0x8000));
    } catch (...) {
    }
    // Runs even with nothing buffered, as a call with 0 bytes. If an output call threw above,
    // m_writePos was not reset and the same bytes are handed over once more.
    onPutBytes(m_writeBuf.data(), uint16_t(m_writePos - 1));
}

} // namespace lzhtest
