// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: any byte sequence is a valid LZH stream. The library's decoder
// must stay in bounds, end, and make exactly the handler calls of the plain
// reference decoder (tests/codec/lzhreference.h), under buffer sizes,
// delivery patterns and handler failures picked from the first four bytes.
#include "lzhharness.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

constexpr uint16_t kSizes[8] = {1024, 16, 17, 100, 4096, 32768, 5, 65535};

lzhtest::Feed feedFor(const uint8_t* data, size_t size)
{
    lzhtest::Feed feed;
    // A QWP file's signature (01 00 33 AC) selects plain handlers and the
    // default sizes, so the fixtures seed the corpus as they are.
    const uint8_t sizes = data[0] ^ 0x01;
    const uint8_t delivery = data[2] ^ 0x33;
    const uint8_t failure = data[3] ^ 0xAC;
    feed.readBufSize = kSizes[sizes & 7];
    feed.writeBufSize = kSizes[(sizes >> 3) & 7];
    feed.chunkLimit = delivery & 0x0F;
    feed.input.assign(data + 4, data + size);
    if (delivery & 0x10)
        feed.pauseAfter = int(feed.input.size() / 2 + (data[1] & 0x0F));
    switch (failure >> 6) {
    case 1:
        feed.failGetAt = failure & 0x3F;
        break;
    case 2:
        feed.failPutAt = failure & 0x3F;
        break;
    case 3:
        feed.failPutAt = failure & 0x3F;
        feed.failPutsFrom = true;
        break;
    default:
        break;
    }
    return feed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const lzhtest::Feed feed = feedFor(data, size);
    const lzhtest::Run expected = lzhtest::runReference(feed);
    quorvel::TLZHCompressor decoder;
    const lzhtest::Run first = lzhtest::runLibrary(feed, decoder);
    // A second expansion on the same object starts from a fresh model.
    const lzhtest::Run second = lzhtest::runLibrary(feed, decoder);
    if (first.events != expected.events || first.threw != expected.threw ||
        second.events != expected.events || second.threw != expected.threw) {
        std::fprintf(stderr, "decoder differs from the reference: %zu/%zu events\n",
                     first.events.size(), expected.events.size());
        __builtin_trap();
    }
    return 0;
}
