// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "codec/lzh.h"
#include "lzhreference.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Drives a decoder through scripted input and output handlers and records
// every call of them, so that two decoders can be compared call by call.
namespace lzhtest {

struct Feed
{
    std::vector<uint8_t> input;
    int chunkLimit = 0;        // deliver at most this many bytes a call (0: as many as asked)
    int pauseAfter = -1;       // after this many bytes, one empty delivery, then the rest
    int failGetAt = -1;        // this input call (0-based) throws
    int failPutAt = -1;        // this output call (0-based) throws
    bool failPutsFrom = false; // and every output call after it too
    uint16_t readBufSize = 1024;
    uint16_t writeBufSize = 1024;
};

struct Event
{
    char kind; // 'G' input asked, 'P' output handed, 'F' finished
    int requested = 0;
    int count = 0;
    bool failed = false;
    uint64_t dataHash = 0; // FNV-1a of the bytes handed over
    bool operator==(const Event&) const = default;
};

struct Run
{
    std::vector<Event> events;
    std::vector<uint8_t> output; // the bytes of the output calls that succeeded
    bool threw = false;
};

class FeedState
{
public:
    FeedState(const Feed& feed, Run& run) : m_feed(feed), m_run(run) {}

    void get(uint8_t* dta, uint16_t nBytes, uint16_t& got)
    {
        const int call = m_getCalls++;
        Event e{'G', nBytes, 0, false, 0};
        if (call == m_feed.failGetAt) {
            e.failed = true;
            m_run.events.push_back(e);
            throw std::runtime_error("input failed");
        }
        size_t n = std::min<size_t>(nBytes, m_feed.input.size() - m_pos);
        if (m_feed.chunkLimit > 0)
            n = std::min<size_t>(n, size_t(m_feed.chunkLimit));
        if (m_feed.pauseAfter >= 0 && !m_paused) {
            if (m_pos == size_t(m_feed.pauseAfter)) {
                m_paused = true;
                n = 0;
            } else if (m_pos < size_t(m_feed.pauseAfter)) {
                n = std::min(n, size_t(m_feed.pauseAfter) - m_pos);
            }
        }
        std::copy_n(m_feed.input.begin() + std::ptrdiff_t(m_pos), n, dta);
        m_pos += n;
        got = uint16_t(n);
        e.count = int(n);
        m_run.events.push_back(e);
    }

    void put(const uint8_t* dta, uint16_t nBytes)
    {
        const int call = m_putCalls++;
        uint64_t h = 0xcbf29ce484222325ull;
        for (uint16_t i = 0; i < nBytes; ++i)
            h = (h ^ dta[i]) * 0x100000001b3ull;
        Event e{'P', nBytes, nBytes, false, h};
        if (call == m_feed.failPutAt ||
            (m_feed.failPutsFrom && m_feed.failPutAt >= 0 && call > m_feed.failPutAt)) {
            e.failed = true;
            m_run.events.push_back(e);
            throw std::runtime_error("output failed");
        }
        m_run.output.insert(m_run.output.end(), dta, dta + nBytes);
        m_run.events.push_back(e);
    }

private:
    const Feed& m_feed;
    Run& m_run;
    size_t m_pos = 0;
    bool m_paused = false;
    int m_getCalls = 0;
    int m_putCalls = 0;
};

inline Run runReference(const Feed& feed)
{
    Run run;
    FeedState state(feed, run);
    ReferenceDecoder dec;
    dec.readBufSize = std::clamp<uint16_t>(feed.readBufSize, 16, 32768);
    dec.writeBufSize = std::clamp<uint16_t>(feed.writeBufSize, 16, 32768);
    dec.onGetBytes = [&](uint8_t* d, uint16_t n, uint16_t& got) { state.get(d, n, got); };
    dec.onPutBytes = [&](const uint8_t* d, uint16_t n) { state.put(d, n); };
    try {
        dec.expand();
        run.events.push_back(Event{'F', 0, 0, false, 0});
    } catch (...) {
        run.events.push_back(Event{'F', 0, 0, false, 0});
        run.threw = true;
    }
    return run;
}

inline Run runLibrary(const Feed& feed, quorvel::TLZHCompressor& dec)
{
    Run run;
    FeedState state(feed, run);
    dec.SetReadBufSize(feed.readBufSize);
    dec.SetWriteBufSize(feed.writeBufSize);
    dec.OnGetBytes = [&](quorvel::TLZHCompressor&, quint8* d, quint16 n, quint16& got) {
        state.get(d, n, got);
    };
    dec.OnPutBytes = [&](quorvel::TLZHCompressor&, const quint8* d, quint16 n, quint16&) {
        state.put(d, n);
    };
    dec.OnPressFinished = [&](quorvel::TLZHCompressor&) {
        run.events.push_back(Event{'F', 0, 0, false, 0});
    };
    try {
        dec.Expand();
    } catch (...) {
        run.threw = true;
    }
    dec.OnGetBytes = nullptr;
    dec.OnPutBytes = nullptr;
    dec.OnPressFinished = nullptr;
    return run;
}

inline Run runLibrary(const Feed& feed)
{
    quorvel::TLZHCompressor dec;
    return runLibrary(feed, dec);
}

} // namespace lzhtest
