// SPDX-License-Identifier: GPL-3.0-or-later
#include "codec/lzh.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

constexpr unsigned kRingSize = 4096;
constexpr unsigned kRingMask = kRingSize - 1;
constexpr unsigned kMaxMatch = 60;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kSymbols = 256 + kMaxMatch - kMinMatch + 1; // 314
constexpr unsigned kTreeSize = 2 * kSymbols - 1;               // 627
constexpr unsigned kRoot = kTreeSize - 1;                      // 626
constexpr quint16 kRebuildFreq = 0x8000;
constexpr unsigned kRingStart = kRingSize - kMaxMatch; // 4036
// Extra 0xFFFF entries after the sentinel let the run scan load 8 at a time.
constexpr unsigned kFreqPadding = 16;

static_assert(kSymbols == 314 && kTreeSize == 627 && kRingStart == 4036);

// The fixed distance prefix code: for each first byte, the upper six bits of
// the distance and the length of the prefix.
struct DistanceTables
{
    quint8 upper[256];
    quint8 prefixLen[256];
};

constexpr DistanceTables makeDistanceTables()
{
    struct Range
    {
        unsigned firstUpper, lastUpper, prefixLen;
    };
    constexpr Range ranges[] = {{0, 0, 3},   {1, 3, 4},   {4, 11, 5},
                                {12, 23, 6}, {24, 47, 7}, {48, 63, 8}};
    DistanceTables t{};
    unsigned b = 0;
    for (const Range& r : ranges) {
        const unsigned perUpper = 1u << (8 - r.prefixLen);
        for (unsigned u = r.firstUpper; u <= r.lastUpper; ++u) {
            for (unsigned k = 0; k < perUpper; ++k, ++b) {
                t.upper[b] = static_cast<quint8>(u);
                t.prefixLen[b] = static_cast<quint8>(r.prefixLen);
            }
        }
    }
    return t;
}

constexpr DistanceTables kDistance = makeDistanceTables();
static_assert(kDistance.upper[0x1F] == 0 && kDistance.upper[0x20] == 1 &&
              kDistance.upper[0x4F] == 3 && kDistance.upper[0x50] == 4 &&
              kDistance.upper[0x90] == 12 && kDistance.upper[0xC0] == 24 &&
              kDistance.upper[0xEF] == 47 && kDistance.upper[0xF0] == 48 &&
              kDistance.upper[0xFF] == 63 && kDistance.prefixLen[0xBF] == 6);

inline quint64 loadBigEndian64(const quint8* p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    v = __builtin_bswap64(v);
#endif
    return v;
}

void handlePendingEvents()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents();
}

} // namespace

// The adaptive Huffman model and the ring. Nodes are kept in ascending order
// of frequency; the two children of an inner node sit side by side, the
// first at an even position.
struct TLZHCompressor::Model
{
    alignas(64) quint16 freq[kTreeSize + 1 + kFreqPadding];
    // 0..626: parent position of each node; 627..940: position of symbol - 627.
    quint16 parent[kTreeSize + kSymbols];
    // Inner node: position of its first child; leaf: symbol + 627.
    quint16 child[kTreeSize];
    quint8 ring[kRingSize];

    void reset()
    {
        std::memset(this, 0, sizeof *this);
        for (unsigned s = 0; s < kSymbols; ++s) {
            freq[s] = 1;
            child[s] = static_cast<quint16>(s + kTreeSize);
            parent[s + kTreeSize] = static_cast<quint16>(s);
        }
        for (unsigned i = 0, j = kSymbols; j <= kRoot; ++j, i += 2) {
            freq[j] = static_cast<quint16>(freq[i] + freq[i + 1]);
            child[j] = static_cast<quint16>(i);
            parent[i] = parent[i + 1] = static_cast<quint16>(j);
        }
        std::fill(freq + kTreeSize, std::end(freq), quint16(0xFFFF));
        parent[kRoot] = 0;
        std::memset(ring, 0x20, kRingStart);
    }

    [[gnu::noinline]] void rebuild()
    {
        unsigned j = 0;
        for (unsigned i = 0; i < kTreeSize; ++i) {
            if (child[i] >= kTreeSize) {
                freq[j] = static_cast<quint16>((freq[i] + 1u) / 2u);
                child[j] = child[i];
                ++j;
            }
        }
        for (unsigned i = 0, j = kSymbols; j < kTreeSize; ++j, i += 2) {
            const quint16 f = static_cast<quint16>(freq[i] + freq[i + 1]);
            unsigned k = j - 1;
            while (f < freq[k])
                --k;
            ++k;
            std::memmove(freq + k + 1, freq + k, (j - k) * sizeof freq[0]);
            std::memmove(child + k + 1, child + k, (j - k) * sizeof child[0]);
            freq[k] = f;
            child[k] = static_cast<quint16>(i);
        }
        for (unsigned i = 0; i < kTreeSize; ++i) {
            const unsigned a = child[i];
            parent[a] = static_cast<quint16>(i);
            if (a < kTreeSize)
                parent[a + 1] = static_cast<quint16>(i);
        }
    }

    // Last position of the run of nodes, starting at `from`, whose frequency
    // is `value`. The sentinel (and the padding behind it) ends every run.
    unsigned runEnd(unsigned from, quint16 value) const
    {
#if defined(__SSE2__)
        const __m128i wanted = _mm_set1_epi16(static_cast<short>(value));
        for (;;) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + from + 1));
            const unsigned same =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, wanted)));
            if (same != 0xFFFF)
                return from + static_cast<unsigned>(__builtin_ctz(~same)) / 2;
            from += 8;
        }
#else
        while (freq[from + 1] == value)
            ++from;
        return from;
#endif
    }

    void update(unsigned symbol)
    {
        if (freq[kRoot] == kRebuildFreq)
            rebuild();
        unsigned p = parent[symbol + kTreeSize];
        do {
            const quint16 k = ++freq[p];
            if (k > freq[p + 1]) {
                // Frequencies ascend with position, so freq[p + 1] is k - 1:
                // move this node behind the last node of that run.
                const unsigned l = runEnd(p + 1, static_cast<quint16>(k - 1));
                freq[p] = freq[l];
                freq[l] = k;
                const unsigned a = child[p];
                parent[a] = static_cast<quint16>(l);
                if (a < kTreeSize)
                    parent[a + 1] = static_cast<quint16>(l);
                const unsigned b = child[l];
                child[l] = static_cast<quint16>(a);
                parent[b] = static_cast<quint16>(p);
                if (b < kTreeSize)
                    parent[b + 1] = static_cast<quint16>(p);
                child[p] = static_cast<quint16>(b);
                p = l;
            }
            p = parent[p];
        } while (p != 0);
    }
};
// One expansion: the bit reader, the decoding loop and the write buffer.
//
// The reader keeps up to 63 bits ahead in `acc`, taken from the read buffer
// in bulk. The input handler is asked for more only where the plain
// byte-at-a-time reader would ask: at a read that finds fewer than 8 bits
// and no unread byte. Once the input has ended, bytes are taken one at a
// time again, so `acc` then holds exactly the 16-bit bit buffer of that
// reader and both end tests compare it directly.
//
// The common case, a symbol whose bits are all at hand, runs in a tight loop
// with its state in registers; anything that may call a handler or meet the
// end of the input takes the careful, bit-by-bit path.
class TLZHCompressor::Decoder
{
public:
    Decoder(TLZHCompressor& owner, Model& model, quint8* readBuf, unsigned readSize,
            quint8* writeBuf, unsigned writeSize)
        : m_owner(owner), m_model(model), m_readBuf(readBuf), m_readSize(readSize),
          m_writeBuf(writeBuf), m_writeSize(writeSize), m_rp(readBuf), m_re(readBuf)
    {
    }

    // Runs until the end of the input (ECompress) or a handler's failure.
    void run();

    // Decoded bytes not yet handed over.
    unsigned pending() const { return m_writePos; }

private:
    [[noreturn, gnu::cold, gnu::noinline]] static void endOfInput() { throw ECompress(QString()); }

    // Adds buffered bytes to acc (at most 63 bits); the caller checks that
    // at least 8 are buffered and the input has not ended.
    static void loadBulk(quint64& acc, unsigned& avail, const quint8*& rp)
    {
        const unsigned n = (63 - avail) >> 3;
        acc |= (loadBigEndian64(rp) & ~(~quint64(0) >> (8 * n))) >> avail;
        rp += n;
        avail += 8 * n;
    }

    // The refill of a read that finds fewer than 8 bits.
    void refill();
    [[gnu::noinline]] unsigned carefulSymbol();
    [[gnu::noinline]] unsigned carefulDistance();
    [[gnu::noinline]] void handOver();

    TLZHCompressor& m_owner;
    Model& m_model;
    quint8* const m_readBuf;
    const unsigned m_readSize;
    quint8* const m_writeBuf;
    const unsigned m_writeSize;

    quint64 m_acc = 0;    // next bits, highest first; zero below the valid ones
    unsigned m_avail = 0; // valid bits in m_acc
    const quint8* m_rp;   // next unread byte of the read buffer
    const quint8* m_re;   // end of the bytes delivered
    bool m_ended = false; // the input handler has delivered nothing
    unsigned m_writePos = 0;
    unsigned m_r = kRingStart;
};

void TLZHCompressor::Decoder::refill()
{
    if (m_rp == m_re) {
        quint16 got = 0;
        m_owner.OnGetBytes(m_owner, m_readBuf, static_cast<quint16>(m_readSize), got);
        got = static_cast<quint16>(std::min<unsigned>(got, m_readSize));
        m_rp = m_readBuf;
        m_re = m_readBuf + got;
        if (got == 0) {
            m_ended = true;
            m_avail += 8; // zero bits
            return;
        }
    }
    if (!m_ended && m_re - m_rp >= 8) {
        loadBulk(m_acc, m_avail, m_rp);
        return;
    }
    do {
        m_acc |= quint64(*m_rp++) << (56 - m_avail);
        m_avail += 8;
    } while (!m_ended && m_avail <= 56 && m_rp != m_re);
}

unsigned TLZHCompressor::Decoder::carefulSymbol()
{
    const quint16* const child = m_model.child;
    unsigned p = child[kRoot];
    do {
        if (m_avail < 8)
            refill();
        p = child[p + static_cast<unsigned>(m_acc >> 63)];
        m_acc <<= 1;
        --m_avail;
        if (m_ended && m_acc == 0)
            endOfInput();
    } while (p < kTreeSize);
    return p - kTreeSize;
}

unsigned TLZHCompressor::Decoder::carefulDistance()
{
    if (m_avail < 8)
        refill();
    unsigned b = static_cast<unsigned>(m_acc >> 56);
    m_acc <<= 8;
    m_avail -= 8;
    const unsigned upper = kDistance.upper[b];
    for (unsigned n = kDistance.prefixLen[b] - 2u; n > 0; --n) {
        if (m_avail < 8)
            refill();
        b = (b << 1) | static_cast<unsigned>(m_acc >> 63);
        m_acc <<= 1;
        --m_avail;
    }
    return (upper << 6) | (b & 63u);
}

void TLZHCompressor::Decoder::handOver()
{
    quint16 unused = 0;
    m_owner.OnPutBytes(m_owner, m_writeBuf, static_cast<quint16>(m_writePos), unused);
    m_writePos = 0;
}

void TLZHCompressor::Decoder::run()
{
    Model& m = m_model;
    const quint16* const child = m.child;
    quint8* const ring = m.ring;
    quint8* const out = m_writeBuf;

    for (;;) {
        unsigned symbol = kSymbols;
        if (!m_ended) {
            // Walk the tree with bits from acc and the read buffer only;
            // if that runs dry, start this symbol again the careful way.
            quint64 acc = m_acc;
            unsigned avail = m_avail;
            const quint8* rp = m_rp;
            const quint8* const re = m_re;
            unsigned p = child[kRoot];
            for (;;) {
                if (avail < 8) [[unlikely]] {
                    if (re - rp >= 8) {
                        loadBulk(acc, avail, rp);
                    } else if (rp != re) {
                        do {
                            acc |= quint64(*rp++) << (56 - avail);
                            avail += 8;
                        } while (avail <= 56 && rp != re);
                    } else {
                        break;
                    }
                }
                p = child[p + static_cast<unsigned>(acc >> 63)];
                acc <<= 1;
                --avail;
                if (p >= kTreeSize) {
                    symbol = p - kTreeSize;
                    m_acc = acc;
                    m_avail = avail;
                    m_rp = rp;
                    break;
                }
            }
        }
        if (symbol == kSymbols)
            symbol = carefulSymbol();
        m.update(symbol);

        if (symbol < 256) {
            if (m_writePos == m_writeSize)
                handOver();
            out[m_writePos++] = static_cast<quint8>(symbol);
            ring[m_r] = static_cast<quint8>(symbol);
            m_r = (m_r + 1) & kRingMask;
        } else {
            if (m_avail < 22 && !m_ended && m_re - m_rp >= 8)
                loadBulk(m_acc, m_avail, m_rp);
            unsigned distance;
            if (m_avail >= 22) {
                // All of the distance is at hand and no read of it would
                // refill: take it in one go.
                const unsigned first = static_cast<unsigned>(m_acc >> 56);
                const unsigned bits = kDistance.prefixLen[first] + 6u;
                distance = (unsigned(kDistance.upper[first]) << 6) |
                           (static_cast<unsigned>(m_acc >> (64 - bits)) & 63u);
                m_acc <<= bits;
                m_avail -= bits;
            } else {
                distance = carefulDistance();
            }
            const unsigned length = symbol - 253;
            unsigned from = (m_r - distance - 1) & kRingMask;
            unsigned r = m_r;
            unsigned k = 0;
            while (k < length) {
                if (m_writePos == m_writeSize) {
                    m_r = r;
                    handOver();
                }
                // Copy what fits the write buffer, byte by byte: the source
                // may overlap the bytes being written.
                const unsigned n = std::min(length - k, m_writeSize - m_writePos);
                quint8* dst = out + m_writePos;
                for (unsigned i = 0; i < n; ++i) {
                    const quint8 c = ring[from];
                    dst[i] = c;
                    ring[r] = c;
                    from = (from + 1) & kRingMask;
                    r = (r + 1) & kRingMask;
                }
                m_writePos += n;
                k += n;
            }
            m_r = r;
        }
        if (m_ended && m_acc == (quint64(1) << 63)) [[unlikely]]
            return;
    }
}

TLZHCompressor::TLZHCompressor() : m_model(std::make_unique<Model>()) {}

TLZHCompressor::~TLZHCompressor() = default;

static quint16 clampBufSize(quint16 size)
{
    return std::clamp(size, TLZHCompressor::kMinBufSize, TLZHCompressor::kMaxBufSize);
}

void TLZHCompressor::SetReadBufSize(quint16 size) noexcept
{
    if (m_finished)
        m_readBufSize = clampBufSize(size);
}

void TLZHCompressor::SetWriteBufSize(quint16 size) noexcept
{
    if (m_finished)
        m_writeBufSize = clampBufSize(size);
}

void TLZHCompressor::Expand()
{
    if (!m_finished)
        return;
    if (!OnGetBytes || !OnPutBytes)
        throw std::logic_error("TLZHCompressor::Expand: OnGetBytes and OnPutBytes must be set");

    auto readBuf = std::make_unique<quint8[]>(m_readBufSize);
    auto writeBuf = std::make_unique<quint8[]>(m_writeBufSize);
    m_finished = false;

    m_model->reset();
    Decoder decoder(*this, *m_model, readBuf.get(), m_readBufSize, writeBuf.get(), m_writeBufSize);
    try {
        decoder.run();
    } catch (...) {
        // The end of the input, or a failure of either handler: the decoding
        // stops here and what was decoded is handed over below.
    }

    std::exception_ptr flushError;
    try {
        quint16 unused = 0;
        OnPutBytes(*this, writeBuf.get(), static_cast<quint16>(decoder.pending()), unused);
    } catch (...) {
        flushError = std::current_exception();
    }

    readBuf.reset();
    writeBuf.reset();
    m_finished = true;
    if (OnPressFinished) {
        handlePendingEvents();
        OnPressFinished(*this);
    }
    if (flushError)
        std::rethrow_exception(flushError);
}

} // namespace quorvel
