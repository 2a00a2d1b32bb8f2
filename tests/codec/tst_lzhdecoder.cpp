// SPDX-License-Identifier: GPL-3.0-or-later
// The LZH decoder: legacy fixtures, the handler contract, and call-by-call
// agreement with the plain reference decoder.
#include "codec/lzh.h"
#include "codectestutil.h"
#include "lzhharness.h"

#include <QtTest>
#include <stdexcept>

using namespace lzhtest;
using quorvel::TLZHCompressor;

// Runs the LZH decoder over stored streams and made-up inputs, checking both the decoded bytes and
// the handler calls that carry them. Most tests fill a Feed, pass it to runLibrary and inspect the
// returned Run: its output, its list of events and whether an exception escaped. One test gives
// the same Feed to runReference as well and compares the two event lists entry by entry. Tests
// that must act from inside a handler set the callbacks of a TLZHCompressor themselves and then
// call Expand().
Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

// Pairs an encoded stream with the file holding the exact bytes it must decode to; both are bare
// names that the harness turns into paths.
struct FixtureCase
{
    const char* qwp;
    const char* expected;
};

// Each entry is run at four pairs of buffer sizes, so adding a fixture here adds four rows to the
// exact-decoding test.
const FixtureCase kFixtures[] = {
    {"signature_only.QWP", "signature_only.expected.bin"},
    {"gradient64x46_24bit_std.QWP", "gradient64x46_24bit_std.expected.BMP"},
    {"gradient64x46_24bit_term.QWP", "gradient64x46_24bit_term.expected.BMP"},
    {"end_code_in_first_bit.QWP", "end_code_in_first_bit.expected.BMP"},
    {"text_repeats.QWP", "text_repeats.expected.bin"},
    {"truncated_70pct.QWP", "truncated_70pct.expected.BMP"},
    {"noise8bit_rebuild.QWP", "noise8bit_rebuild.expected.BMP"},
    {"ring_unwritten_zeros.QWP", "ring_unwritten_zeros.expected.bin"},
    {"ring_initial_spaces.QWP", "ring_initial_spaces.expected.bin"},
};

// The default of 1024 for both buffers is also what a new decoder starts with. The fields not set
// here keep the defaults of Feed; tests that want short deliveries, pauses or failures change them
// on the returned value.
Feed plainFeed(std::vector<uint8_t> input, quint16 readSize = 1024, quint16 writeSize = 1024)
{
    Feed f;
    f.input = std::move(input);
    f.readBufSize = readSize;
    f.writeBufSize = writeSize;
    return f;
}

} // namespace

class TestLzhDecoder : public QObject
{
    Q_OBJECT

private slots:
    void fixturesDecodeExactly_data();
    void fixturesDecodeExactly();
    void agreesWithReference_data();
    void agreesWithReference();
    void bufferSizesClamp_data();
    void bufferSizesClamp();
    void handlerCallsFollowTheBuffers_data();
    void handlerCallsFollowTheBuffers();
    void sizesAndNestingAreLockedWhileExpanding();
    void finalHandOverFailureReachesCaller();
    void failureInsideDecodingEndsItQuietly();
    void missingHandlersAreRejectedBeforeStarting();
    void objectRunsManyExpansions();
};

void TestLzhDecoder::fixturesDecodeExactly_data()
{
    QTest::addColumn<QString>("qwp");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("readSize");
    QTest::addColumn<int>("writeSize");
    // The first pair is the decoder's default, 16 and 32768 are the smallest and largest sizes it
    // accepts, and 17 with 4099 keeps input refills and output hand-overs from falling into step.
    const int sizes[][2] = {{1024, 1024}, {16, 16}, {32768, 32768}, {17, 4099}};
    for (const FixtureCase& c : kFixtures) {
        for (const auto& s : sizes) {
            // The row name carries both sizes, since the same fixture appears four times and a
            // failure has to say which run it was.
            QTest::addRow("%s r%d w%d", c.qwp, s[0], s[1])
                << QString::fromLatin1(c.qwp) << QString::fromLatin1(c.expected) << s[0] << s[1];
        }
    }
}

// Each legacy file yields exactly the bytes of its expected output, whatever
// the buffer sizes (including the files whose last symbol the end rule drops).
void TestLzhDecoder::fixturesDecodeExactly()
{
    QFETCH(QString, qwp);
    QFETCH(QString, expected);
    QFETCH(int, readSize);
    QFETCH(int, writeSize);
    const QByteArray want = readFile(fixturePath(expected));
    // An output of zero bytes is a valid result (signature_only gives one), so the presence of the
    // expected file is checked on its own and not inferred from its length.
    QVERIFY(QFile::exists(fixturePath(expected)));
    const Run run =
        runLibrary(plainFeed(fixtureStream(qwp), quint16(readSize), quint16(writeSize)));
    QVERIFY(!run.threw);
    // The lengths are compared first because QCOMPARE reports both numbers; the content check
    // below can only say that the bytes differ.
    QCOMPARE(run.output.size(), size_t(want.size()));
    QVERIFY(qbytes(run.output) == want);
}

void TestLzhDecoder::agreesWithReference_data()
{
    // Rows without a pause or a failure pass -1 for those columns, because 0 is a real position:
    // "pause at once" pauses after 0 bytes and "input fails at once" fails call 0.
    QTest::addColumn<std::vector<uint8_t>>("input");
    QTest::addColumn<int>("readSize");
    QTest::addColumn<int>("writeSize");
    QTest::addColumn<int>("chunkLimit");
    QTest::addColumn<int>("pauseAfter");
    QTest::addColumn<int>("failGetAt");
    QTest::addColumn<int>("failPutAt");
    QTest::addColumn<bool>("failPutsFrom");

    const std::vector<uint8_t> text = fixtureStream("text_repeats.QWP");
    const std::vector<uint8_t> picture = fixtureStream("gradient64x46_24bit_std.QWP");
    const std::vector<uint8_t> cut = fixtureStream("truncated_70pct.QWP");
    QTest::newRow("empty") << std::vector<uint8_t>{} << 1024 << 1024 << 0 << -1 << -1 << -1
                           << false;
    QTest::newRow("one zero byte")
        << std::vector<uint8_t>{0} << 16 << 16 << 0 << -1 << -1 << -1 << false;
    QTest::newRow("one 0x80 byte")
        << std::vector<uint8_t>{0x80} << 16 << 16 << 0 << -1 << -1 << -1 << false;
    QTest::newRow("all ones") << std::vector<uint8_t>(3000, 0xFF) << 100 << 16 << 0 << -1 << -1
                              << -1 << false;
    // The read buffer grows while the write buffer shrinks. Seed 1 gives 1200 bytes with buffers
    // of 32 and 2048 and a chunk limit of 1; seed 6 gives 4700 bytes with buffers of 1024 and 64
    // and a chunk limit of 0.
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        QTest::addRow("garbage %u", seed)
            << noise(500 + 700 * seed, seed) << int(16 << seed) << int(4096 >> seed)
            << int(seed % 3) << -1 << -1 << -1 << false;
    }
    QTest::newRow("text, short deliveries") << text << 1024 << 1024 << 7 << -1 << -1 << -1 << false;
    QTest::newRow("picture, one byte at a time")
        << picture << 16 << 17 << 1 << -1 << -1 << -1 << false;
    QTest::newRow("cut picture, large buffers")
        << cut << 32768 << 32768 << 0 << -1 << -1 << -1 << false;
    // An empty delivery in the middle sets the end flag; the input goes on.
    QTest::newRow("pause in text") << text << 64 << 64 << 0 << 1000 << -1 << -1 << false;
    QTest::newRow("pause at once") << picture << 16 << 1024 << 0 << 0 << -1 << -1 << false;
    QTest::newRow("input fails") << text << 64 << 64 << 0 << -1 << 5 << -1 << false;
    QTest::newRow("input fails at once") << text << 64 << 64 << 0 << -1 << 0 << -1 << false;
    // Only call 3 fails here, so the final hand-over can still succeed. In the next row the last
    // column is true and the output keeps failing from call 2 on, so the final hand-over fails too
    // and the comparison of threw has something to compare.
    QTest::newRow("one output fails") << text << 64 << 100 << 0 << -1 << -1 << 3 << false;
    QTest::newRow("output fails for good") << picture << 1024 << 16 << 0 << -1 << -1 << 2 << true;
}

// Same handler calls, in the same order, with the same arguments and data,
// as the byte-at-a-time reference, including after the input has ended and
// when handlers fail.
void TestLzhDecoder::agreesWithReference()
{
    QFETCH(std::vector<uint8_t>, input);
    Feed feed = plainFeed(input);
    QFETCH(int, readSize);
    QFETCH(int, writeSize);
    QFETCH(int, chunkLimit);
    QFETCH(int, pauseAfter);
    QFETCH(int, failGetAt);
    QFETCH(int, failPutAt);
    QFETCH(bool, failPutsFrom);
    feed.readBufSize = quint16(readSize);
    feed.writeBufSize = quint16(writeSize);
    feed.chunkLimit = chunkLimit;
    feed.pauseAfter = pauseAfter;
    feed.failGetAt = failGetAt;
    feed.failPutAt = failPutAt;
    feed.failPutsFrom = failPutsFrom;

    const Run want = runReference(feed);
    const Run got = runLibrary(feed);
    QCOMPARE(got.threw, want.threw);
    // QCOMPARE leaves the test when the counts differ, which keeps got.events[i] in range in the
    // loop below.
    QCOMPARE(got.events.size(), want.events.size());
    for (size_t i = 0; i < want.events.size(); ++i) {
        const Event& g = got.events[i];
        const Event& w = want.events[i];
        // The message shows only kind, requested size and count. When both halves of it read the
        // same, the calls differ in something else the event comparison covers, such as the data.
        if (!(g == w)) {
            QFAIL(qPrintable(QStringLiteral("call %1 differs: %2 %3/%4 vs %5 %6/%7")
                                 .arg(i)
                                 .arg(QChar::fromLatin1(g.kind))
                                 .arg(g.requested)
                                 .arg(g.count)
                                 .arg(QChar::fromLatin1(w.kind))
                                 .arg(w.requested)
                                 .arg(w.count)));
        }
    }
}

void TestLzhDecoder::bufferSizesClamp_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << 0 << 16;
    QTest::newRow("5") << 5 << 16;
    QTest::newRow("16") << 16 << 16;
    QTest::newRow("1000") << 1000 << 1000;
    QTest::newRow("32768") << 32768 << 32768;
    QTest::newRow("40000") << 40000 << 32768;
    QTest::newRow("65535") << 65535 << 32768;
}

// Both setters clamp into 16..32768 instead of rejecting a value: 5 becomes 16, 1000 stays, 40000
// becomes 32768. The sizes are 16 bits wide, so 65535 is the largest request that can be made.
void TestLzhDecoder::bufferSizesClamp()
{
    QFETCH(int, set);
    QFETCH(int, expected);
    TLZHCompressor dec;
    QCOMPARE(dec.ReadBufSize(), quint16(1024));
    QCOMPARE(dec.WriteBufSize(), quint16(1024));
    // An object that has never run already reports finished. That is the state in which the
    // setters take effect; during an expansion they are ignored.
    QVERIFY(dec.Finished());
    dec.SetReadBufSize(quint16(set));
    dec.SetWriteBufSize(quint16(set));
    QCOMPARE(int(dec.ReadBufSize()), expected);
    QCOMPARE(int(dec.WriteBufSize()), expected);
}

void TestLzhDecoder::handlerCallsFollowTheBuffers_data()
{
    QTest::addColumn<QString>("qwp");
    QTest::addColumn<int>("readSize");
    QTest::addColumn<int>("writeSize");
    QTest::addColumn<QList<int>>("puts");
    // text_repeats decodes to 8743 bytes, ring_initial_spaces to 97.
    QTest::newRow("output fills the buffer exactly")
        << "text_repeats.QWP" << 1024 << 8743 << QList<int>{8743};
    // The last of the 8743 bytes finds the buffer of 8742 full, so the full buffer goes out and a
    // single byte is left for the final hand-over.
    QTest::newRow("one byte more than the buffer")
        << "text_repeats.QWP" << 16 << 8742 << QList<int>{8742, 1};
    // 97 bytes are six full buffers of 16 and one byte over.
    QTest::newRow("small buffers")
        << "ring_initial_spaces.QWP" << 16 << 16 << QList<int>{16, 16, 16, 16, 16, 16, 1};
    // The final hand-over takes place even with nothing decoded, so an output handler has to
    // accept a count of 0.
    QTest::newRow("no output") << "signature_only.QWP" << 16 << 16 << QList<int>{0};
}

// The input handler is always asked for a whole read buffer; a full write
// buffer is handed over only when the next byte arrives, the rest by the
// final hand-over; the finished event comes last.
void TestLzhDecoder::handlerCallsFollowTheBuffers()
{
    QFETCH(QString, qwp);
    QFETCH(int, readSize);
    QFETCH(int, writeSize);
    QFETCH(QList<int>, puts);
    const Run run =
        runLibrary(plainFeed(fixtureStream(qwp), quint16(readSize), quint16(writeSize)));
    QList<int> seenPuts;
    int lastGet = -1;
    int lastPut = -1;
    // Besides collecting the output counts, this keeps the position of the last input and the last
    // output call, from which the order at the end of the run is checked.
    for (size_t i = 0; i < run.events.size(); ++i) {
        const Event& e = run.events[i];
        if (e.kind == 'G') {
            QCOMPARE(e.requested, readSize);
            lastGet = int(i);
        } else if (e.kind == 'P') {
            seenPuts << e.count;
            lastPut = int(i);
        }
    }
    QCOMPARE(seenPuts, puts);
    // Input is requested at least once, even for a stream without output. This also proves that
    // the event list is not empty before back() is used on it.
    QVERIFY(lastGet >= 0);
    QVERIFY(lastPut > lastGet);
    QCOMPARE(run.events.back().kind, 'F');
    // With the finished event in the last place, the final hand-over must sit directly before it,
    // so no other call can come between the two.
    QCOMPARE(int(run.events.size()) - 2, lastPut);
}

// While an expansion runs, Finished() is false, the sizes cannot change and
// a nested Expand() does nothing; afterwards all is as before.
void TestLzhDecoder::sizesAndNestingAreLockedWhileExpanding()
{
    const std::vector<uint8_t> input = fixtureStream("text_repeats.QWP");
    TLZHCompressor dec;
    // A size other than the default, so that the check after the run can tell a kept setting from
    // one that was reset or overwritten.
    dec.SetReadBufSize(256);
    size_t pos = 0;
    int gets = 0;
    // Starts at -1 so that the test also fails if the second input request never comes and the
    // nested call is never tried.
    int nestedGets = -1;
    int finishedCalls = 0;
    QByteArray out;
    dec.OnGetBytes = [&](TLZHCompressor& sender, quint8* dta, quint16 n, quint16& got) {
        ++gets;
        QVERIFY(&sender == &dec);
        QVERIFY(!sender.Finished());
        // Tried on every input request; the checks after Expand() expect 256 and 1024, so neither
        // call may have any effect.
        sender.SetReadBufSize(5000);
        sender.SetWriteBufSize(5000);
        if (gets == 2) {
            // A nested run that really started would come back into this handler and raise gets,
            // so the difference counts its requests. It could not nest again, as gets would then
            // be past 2.
            const int before = gets;
            sender.Expand();
            nestedGets = gets - before;
        }
        // Delivers what was asked for or what is left, whichever is less. Once the input is used
        // up this gives 0, which tells the decoder that the input has ended.
        got = quint16(std::min<size_t>(n, input.size() - pos));
        std::copy_n(input.begin() + std::ptrdiff_t(pos), got, dta);
        pos += got;
    };
    dec.OnPutBytes = [&](TLZHCompressor&, const quint8* dta, quint16 n, quint16&) {
        out.append(reinterpret_cast<const char*>(dta), n);
    };
    dec.OnPressFinished = [&](TLZHCompressor& sender) {
        ++finishedCalls;
        // The object has already left its running state when this event fires, whereas the input
        // handler above still sees Finished() as false.
        QVERIFY(sender.Finished());
    };
    dec.Expand();
    QVERIFY(dec.Finished());
    QCOMPARE(finishedCalls, 1);
    QCOMPARE(nestedGets, 0);
    QCOMPARE(dec.ReadBufSize(), quint16(256));
    QCOMPARE(dec.WriteBufSize(), quint16(1024));
    QVERIFY(out == readFile(fixturePath("text_repeats.expected.bin")));
    // The same value that was ignored during the run is accepted now, which shows that the lock
    // ends with the expansion.
    dec.SetReadBufSize(5000);
    QCOMPARE(dec.ReadBufSize(), quint16(5000));
}

// A failing final hand-over leaves Expand() with the handler's own exception,
// after the finished event, with the object ready for the next expansion.
void TestLzhDecoder::finalHandOverFailureReachesCaller()
{
    // A type known only to this test can come from nowhere but the handler below, so catching it
    // shows that the original exception got through without being replaced.
    struct DiskFull : std::runtime_error
    {
        DiskFull() : std::runtime_error("disk full") {}
    };
    TLZHCompressor dec;
    std::vector<uint8_t> input = fixtureStream("gradient64x46_24bit_term.QWP");
    size_t pos = 0;
    int puts = 0;
    int finishedCalls = 0;
    bool failing = true;
    dec.OnGetBytes = [&](TLZHCompressor&, quint8* dta, quint16 n, quint16& got) {
        got = quint16(std::min<size_t>(n, input.size() - pos));
        std::copy_n(input.begin() + std::ptrdiff_t(pos), got, dta);
        pos += got;
    };
    QByteArray out;
    dec.OnPutBytes = [&](TLZHCompressor&, const quint8* dta, quint16 n, quint16&) {
        // Counted before the throw, so that failed attempts are included.
        ++puts;
        if (failing)
            throw DiskFull();
        out.append(reinterpret_cast<const char*>(dta), n);
    };
    dec.OnPressFinished = [&](TLZHCompressor& sender) {
        ++finishedCalls;
        QVERIFY(sender.Finished());
    };
    QVERIFY_THROWS_EXCEPTION(DiskFull, dec.Expand());
    // The first full buffer failed inside the loop, which ended the
    // decoding; the final hand-over tried the same buffer once more.
    QCOMPARE(puts, 2);
    // The event fires exactly once even though Expand() leaves by an exception.
    QCOMPARE(finishedCalls, 1);
    QVERIFY(dec.Finished());

    // The same object runs again with its input rewound. The output needs no clearing: while
    // failing was set, the handler threw before it could append anything.
    failing = false;
    pos = 0;
    dec.Expand();
    QCOMPARE(finishedCalls, 2);
    QVERIFY(out == readFile(fixturePath("gradient64x46_24bit_term.expected.BMP")));
}

// A handler failing inside the decoding stops it without an error; what was
// decoded is still handed over.
void TestLzhDecoder::failureInsideDecodingEndsItQuietly()
{
    // The small write buffer of 64 makes sure that hand-over 2 happens in the middle of decoding
    // and not as the final one.
    Feed feed = plainFeed(fixtureStream("text_repeats.QWP"), 1024, 64);
    feed.failPutAt = 2;
    Run run = runLibrary(feed);
    QVERIFY(!run.threw);
    // Puts 0 and 1 went through, 2 failed, the final hand-over gave its
    // buffer again: three buffers in all.
    QCOMPARE(run.output.size(), size_t(3 * 64));
    const QByteArray want = readFile(fixturePath("text_repeats.expected.bin"));
    QVERIFY(qbytes(run.output) == want.left(3 * 64));

    // With 16 bytes per request, the three requests before the failing one deliver at most 48
    // bytes, so the input stops early in the stream.
    feed = plainFeed(fixtureStream("text_repeats.QWP"), 16, 1024);
    feed.failGetAt = 3;
    run = runLibrary(feed);
    QVERIFY(!run.threw);
    QVERIFY(!run.output.empty());
    // How many bytes come out depends on how many symbols those input bytes hold, so the test asks
    // only for a non-empty beginning of the full output.
    QVERIFY(want.startsWith(qbytes(run.output)));
    QCOMPARE(run.events.back().kind, 'F');
}

// Expand() needs both an input and an output handler and throws std::logic_error when either is
// absent: first neither is set, then only the input one. The check comes before the object enters
// its running state, so Finished() stays true and no finished event is sent.
void TestLzhDecoder::missingHandlersAreRejectedBeforeStarting()
{
    TLZHCompressor dec;
    int finished = 0;
    dec.OnPressFinished = [&](TLZHCompressor&) { ++finished; };
    QVERIFY_THROWS_EXCEPTION(std::logic_error, dec.Expand());
    dec.OnGetBytes = [](TLZHCompressor&, quint8*, quint16, quint16& got) { got = 0; };
    QVERIFY_THROWS_EXCEPTION(std::logic_error, dec.Expand());
    QVERIFY(dec.Finished());
    QCOMPARE(finished, 0);
}

// Each expansion starts from a fresh model and ring.
void TestLzhDecoder::objectRunsManyExpansions()
{
    // One decoder is passed to every runLibrary call. Code tables or ring bytes left over from one
    // stream would change what the next one decodes to, and the later fixtures would no longer
    // match.
    TLZHCompressor dec;
    const char* names[][2] = {{"noise8bit_rebuild.QWP", "noise8bit_rebuild.expected.BMP"},
                              {"ring_unwritten_zeros.QWP", "ring_unwritten_zeros.expected.bin"},
                              {"text_repeats.QWP", "text_repeats.expected.bin"},
                              {"ring_initial_spaces.QWP", "ring_initial_spaces.expected.bin"}};
    for (const auto& n : names) {
        const Run run = runLibrary(plainFeed(fixtureStream(n[0])), dec);
        QVERIFY2(qbytes(run.output) == readFile(fixturePath(n[1])), n[0]);
    }
}

// Runs without a GUI application, so no display is needed. The moc file has to be included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLzhDecoder)
#include "tst_lzhdecoder.moc"
