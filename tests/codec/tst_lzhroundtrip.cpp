// SPDX-License-Identifier: GPL-3.0-or-later
// Streams made by the test encoder decode back to their data, under the end
// rules of the stream: a 1 bit after the last code ends it exactly; zero
// padding can cost the last symbol.
#include "codec/lzh.h"
#include "codectestutil.h"
#include "lzhharness.h"
#include "lzhtestencoder.h"
#include "testpictures.h"

#include <QtTest>
#include <algorithm>
#include <cstring>

using namespace lzhtest;

// Encodes generated data with the test encoder, decodes the stream through runLibrary and compares
// the result with the data. The Encoded value ties the steps together: it holds the stream, the
// number of code bits, the coded symbols and the final model, from which predictDecoded and the
// tests work out what the last bits must decode to. roundTrip takes whole inputs through both
// endings. endRules instead tries longer and longer inputs until the last code falls on the bit
// position a rule is about.
Q_DECLARE_METATYPE(std::vector<uint8_t>)
Q_DECLARE_METATYPE(lzhtest::Ending)

namespace {

std::vector<uint8_t> decode(const std::vector<uint8_t>& stream, quint16 readSize = 1024,
                            quint16 writeSize = 1024)
{
    Feed feed;
    feed.input = stream;
    feed.readBufSize = readSize;
    feed.writeBufSize = writeSize;
    return runLibrary(feed).output;
}

// Makes repeatable word text: the generator starts from a fixed seed, so the same n gives the same
// bytes in every run, and a shorter text is the beginning of a longer one.
std::vector<uint8_t> text(size_t n)
{
    static const char* words[] = {"wallpaper", "the",  "folder", "of",   "pictures", "changes",
                                  "every",     "hour", "and",    "a",    "screen",   "saver",
                                  "shows",     "them", "in",     "turn", "quietly",  "\r\n"};
    std::vector<uint8_t> out;
    uint32_t x = 7;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        // Taken from the upper half of x, because the low bits of this kind of generator repeat
        // after very short periods.
        const char* w = words[(x >> 16) % (sizeof words / sizeof words[0])];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(' ');
    }
    // The loop stops only after a whole word and its space, so the text can run past n and is cut
    // back here.
    out.resize(n);
    return out;
}

// Bits are numbered from 0 with the highest bit of each byte first: q = 10 is byte 1, shifted
// right by 5. The caller must keep q inside the stream.
int bitAt(const std::vector<uint8_t>& s, int64_t q)
{
    return (s[size_t(q / 8)] >> (7 - q % 8)) & 1;
}

// Length is counted in output bytes, and distance 0 means the byte just before the current
// position. Literals carry a negative distance, so they never satisfy a search for distance 0.
bool hasMatch(const Encoded& enc, int length, int distance)
{
    return std::any_of(enc.symbols.begin(), enc.symbols.end(), [&](const CodedSymbol& s) {
        return s.outBytes == length && s.distance == distance;
    });
}

} // namespace

class TestLzhRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void endRules_data();
    void endRules();
};

void TestLzhRoundTrip::roundTrip_data()
{
    QTest::addColumn<std::vector<uint8_t>>("data");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<bool>("needsRebuild");

    struct Input
    {
        const char* name;
        std::vector<uint8_t> data;
        bool matches;
        bool needsRebuild;
    };
    // The 20000 equal bytes are recognised in roundTrip by their size alone, so that size must
    // stay unique in this table and change in both places together.
    const std::vector<Input> inputs = {
        {"empty", {}, true, false},
        {"one byte", {'Q'}, true, false},
        {"all same bytes", std::vector<uint8_t>(20000, 0x55), true, false},
        {"random bytes", noise(50000, 3), true, false},
        {"text", text(40000), true, false},
        {"text as literals", text(9000), false, false},
        {"300 KB picture", photoLikeBmp(320, 312, 5), true, true},
    };
    for (const Input& in : inputs) {
        QTest::addRow("%s", in.name) << in.data << in.matches << in.needsRebuild;
    }
}

void TestLzhRoundTrip::roundTrip()
{
    QFETCH(std::vector<uint8_t>, data);
    QFETCH(bool, matches);
    QFETCH(bool, needsRebuild);

    for (Ending ending : {Ending::OneBit, Ending::ZeroPadding}) {
        EncoderOptions options;
        options.ending = ending;
        options.matches = matches;
        const Encoded enc = encode(data, options);
        // Makes sure the picture is long enough for the model to be rebuilt; without that the row
        // would pass without testing a rebuild.
        if (needsRebuild)
            QVERIFY(enc.finalModel.rebuilds > 0);
        if (data.size() == 20000)
            QVERIFY(hasMatch(enc, 60, 0)); // overlapping copies of the last byte

        const std::vector<uint8_t> got = decode(enc.stream);
        QCOMPARE(got, predictDecoded(data, enc));
        QCOMPARE(decode(enc.stream, 16, 16), got);
        // The closing 1 bit ends the data exactly only if it fits in the byte of the last code.
        // After 13 code bits it is bit 13 of the same byte; after 16 it opens a new byte and may
        // decode to something more, so only the prediction above applies. Empty data, with 0 code
        // bits, falls in that second group.
        if (ending == Ending::OneBit && enc.codeBits % 8 != 0) {
            QCOMPARE(got, data);
        } else if (ending == Ending::ZeroPadding) {
            // Padding may cost trailing symbols but never adds bytes.
            QVERIFY(got.size() <= data.size());
            QVERIFY(std::equal(got.begin(), got.end(), data.begin()));
        }
    }
}

void TestLzhRoundTrip::endRules_data()
{
    QTest::addColumn<int>("situation");
    QTest::newRow("zero padding, last code ends in a 1 bit inside the final byte: dropped") << 0;
    QTest::newRow("zero padding, last code ends on the first bit of the final byte: kept") << 1;
    QTest::newRow("1 bit after the last code, within its byte: exact") << 2;
    QTest::newRow("lone 1 bit in the final byte reaching a literal: one more byte") << 3;
    QTest::newRow("lone 1 bit in the final byte reaching no symbol: exact") << 4;
    QTest::newRow("lone 1 bit in the final byte reaching a match: repeats the last byte") << 5;
}

// Finds data whose stream ends in the given way and checks the decoder's
// output against what the end rules give for it.
void TestLzhRoundTrip::endRules()
{
    QFETCH(int, situation);
    const std::vector<uint8_t> source = text(3000);
    const Ending ending = situation <= 1 ? Ending::ZeroPadding : Ending::OneBit;
    int found = 0;
    // Stops after eight matching streams, since one hit proves little and trying all 3000 lengths
    // is slow.
    for (size_t n = 1; n <= 3000 && found < 8; ++n) {
        std::vector<uint8_t> data;
        if (situation == 3) {
            data.assign(n, 'A'); // as literals, 'A' soon gets the one-bit code
        } else if (situation == 5) {
            data.assign(20000 + n, 'A'); // length-60 matches at distance 0 dominate
        } else {
            data.assign(source.begin(), source.begin() + std::ptrdiff_t(n));
        }
        EncoderOptions options;
        options.ending = ending;
        options.matches = situation != 3;
        const Encoded enc = encode(data, options);
        // n starts at 1, so the data is never empty and there is a last symbol to look at.
        const CodedSymbol& last = enc.symbols.back();
        // end is the position just past the code, so its last bit is one before it.
        const int64_t lastBit = last.end - 1;
        std::vector<uint8_t> expected;

        if (situation == 0) {
            // Matches are skipped so that losing the last symbol costs exactly one byte. A last
            // bit at position 13 with value 1 qualifies; at position 16 it would be the first bit
            // of its byte, which is the next situation.
            if (last.distance >= 0 || lastBit % 8 == 0 || bitAt(enc.stream, lastBit) != 1)
                continue;
            expected.assign(data.begin(), data.end() - 1);
        } else if (situation == 1) {
            if (last.distance >= 0 || lastBit % 8 != 0)
                continue;
            expected = data;
        } else if (situation == 2) {
            if (enc.codeBits % 8 == 0)
                continue;
            expected = data;
        } else {
            // Only when the codes fill their last byte does the closing 1 bit stand alone at the
            // start of another byte, as 10000000.
            if (enc.codeBits % 8 != 0)
                continue;
            const Model& m = enc.finalModel;
            // child[kRoot] is the index of the root's pair of children and the entry after it is
            // the branch for a 1 bit. Values from kTreeSize up are leaves: kTreeSize + 65 stands
            // for the literal 'A'.
            const int oneChild = m.child[m.child[kRoot] + 1];
            const bool reachesSymbol = oneChild >= kTreeSize;
            // Situation 4 needs the lone bit to stop at an inner node; 3 and 5 need it to arrive
            // at a symbol.
            if (reachesSymbol != (situation != 4))
                continue;
            expected = data;
            if (reachesSymbol) {
                // The zero bits that follow make a distance of 0: a match
                // repeats the last byte.
                const int s = oneChild - kTreeSize;
                QCOMPARE(s < 256, situation == 3);
                // Symbols below 256 are literals. From 256 up they are matches of s - 253 bytes,
                // so 256 copies 3 bytes and 313 copies 60.
                if (s < 256)
                    expected.push_back(uint8_t(s));
                else
                    expected.insert(expected.end(), size_t(s - 253), data.back());
            }
        }
        ++found;
        const std::vector<uint8_t> got = decode(enc.stream);
        QCOMPARE(got, expected);
        // Ties the prediction used by roundTrip to the result worked out here by hand from the end
        // rules.
        QCOMPARE(predictDecoded(data, enc), expected);
        // The handler calls at the end (further requests after the input has
        // ended) match the plain reference too.
        Feed feed;
        feed.input = enc.stream;
        feed.readBufSize = 16;
        feed.writeBufSize = 16;
        QVERIFY(runLibrary(feed).events == runReference(feed).events);
    }
    // Without this, a situation that no input produces would pass with nothing checked.
    QVERIFY2(found > 0, "no data ends this way");
}

QTEST_GUILESS_MAIN(TestLzhRoundTrip)
#include "tst_lzhroundtrip.moc"
