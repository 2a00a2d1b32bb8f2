// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/errors.h"

#include <QtGlobal>
#include <functional>
#include <memory>

// Expander of the legacy LZH stream: LZSS over a 4096-byte ring with an
// adaptive Huffman code for literals and match lengths and a fixed prefix
// code for match distances. The stream has no length field; its end is the
// end of the input. There is no compressing operation.
namespace quorvel {

// The decoder's internal end-of-input signal. It never leaves Expand().
class ECompress : public EQuorvel
{
public:
    using EQuorvel::EQuorvel;
};

class TLZHCompressor
{
public:
    // Copies up to nBytes compressed bytes into dta and sets bytesGot; 0 means
    // the input has ended. A value above nBytes is taken as nBytes.
    using TGetBytesProc =
        std::function<void(TLZHCompressor& sender, quint8* dta, quint16 nBytes, quint16& bytesGot)>;
    // Takes nBytes decoded bytes from dta; throws to signal failure. bytesPut
    // is not read.
    using TPutBytesProc = std::function<void(TLZHCompressor& sender, const quint8* dta,
                                             quint16 nBytes, quint16& bytesPut)>;
    using TPressFinishedEvent = std::function<void(TLZHCompressor& sender)>;

    static constexpr quint16 kDefaultBufSize = 1024;
    static constexpr quint16 kMinBufSize = 16;
    static constexpr quint16 kMaxBufSize = 32768;

    TLZHCompressor();
    virtual ~TLZHCompressor();
    TLZHCompressor(const TLZHCompressor&) = delete;
    TLZHCompressor& operator=(const TLZHCompressor&) = delete;

    // Decodes all input from OnGetBytes into OnPutBytes. Does nothing while
    // an expansion already runs. The end of the input and failures of the
    // two handlers inside the decoding end it silently; only a failure of the
    // final hand-over of buffered output reaches the caller, after the
    // buffers are released, Finished() is true again and OnPressFinished ran.
    // Throws std::logic_error, before starting, when a handler is missing.
    void Expand();

    bool Finished() const noexcept { return m_finished; }

    // Sizes of the read and write buffers. The setters clamp to 16..32768 and
    // do nothing while an expansion runs.
    quint16 ReadBufSize() const noexcept { return m_readBufSize; }
    void SetReadBufSize(quint16 size) noexcept;
    quint16 WriteBufSize() const noexcept { return m_writeBufSize; }
    void SetWriteBufSize(quint16 size) noexcept;

    TGetBytesProc OnGetBytes;
    TPutBytesProc OnPutBytes;
    // Called after every expansion, successful or not, once pending events
    // of the application (if there is one) have been handled.
    TPressFinishedEvent OnPressFinished;

private:
    struct Model;
    class Decoder;
    std::unique_ptr<Model> m_model;
    quint16 m_readBufSize = kDefaultBufSize;
    quint16 m_writeBufSize = kDefaultBufSize;
    bool m_finished = true;
};

} // namespace quorvel
