// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile files in the picture folder: bitmap headers whose sizes overflow
// any naive product, and FIFOs named like pictures. Every reader refuses
// them at once with a clear error, allocates nothing of the claimed size
// and never blocks.
#include "bmpbuilder.h"
#include "jpegfixtures.h"

#include "codec/archive.h"
#include "common/files.h"
#include "common/regularfile.h"
#include "picture/jpegreader.h"
#include "picture/picture.h"
#include "platform/linux/x11image.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// A claimed size that slipped through would be allocated here: stop at once
// instead of touching gigabytes.
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=2048";
}
#endif

using namespace quorvel;
namespace x11 = quorvel::linux_platform::x11;

namespace {

// The two headers of a bitmap claiming `w` x `h` pixels of `bits`, with
// `tail` bytes of pixels after them.
QByteArray Header(qint32 w, qint32 h, quint16 bits, int tail)
{
    QByteArray bmp = fixtures::BmpHeaderOnly(w, h);
    qToLittleEndian<quint16>(bits, bmp.data() + 28);
    bmp.append(QByteArray(tail, '\x7f'));
    qToLittleEndian<quint32>(quint32(bmp.size()), bmp.data() + 2);
    return bmp;
}

enum class Reader
{
    Conversion, // BitmapToJpeg
    Preview,    // LoadPreview of a .bmp
    Jpeg,
    Qwp,
    ShownList,
    Copy,
    X11Plain,
    X11Decode
};

// What a reader made of `path`: empty when it claimed success, else its
// error text (or a fixed word for readers that only say no).
QString Outcome(Reader reader, const QString& path, const QString& out)
{
    try {
        switch (reader) {
        case Reader::Conversion:
            BitmapToJpeg(path, out);
            return {};
        case Reader::Preview:
            LoadPreview(path, QSize(64, 48));
            return {};
        case Reader::Jpeg: {
            JpegReader jpeg(path);
            return {};
        }
        case Reader::Qwp:
            DecompressFile(path, out);
            return {};
        case Reader::ShownList:
            ReadNameList(path);
            return {};
        case Reader::Copy:
            return CopyFileTo(path, out) ? QString() : QStringLiteral("refused");
        case Reader::X11Plain:
            return x11::OpenPlainBitmap(path) ? QString() : QStringLiteral("refused");
        case Reader::X11Decode:
            return x11::DecodePicture(path) ? QString() : QStringLiteral("refused");
        }
    } catch (const EQuorvel& e) {
        return e.message();
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Reader)

class TestHostileInput : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
#if !defined(__SANITIZE_ADDRESS__)
        // As on a machine with 4 GB: a 6.4 GB row buffer fails here instead
        // of paging the test machine to death.
        const rlimit limit{rlim_t(4) << 30, rlim_t(4) << 30};
        QCOMPARE(setrlimit(RLIMIT_AS, &limit), 0);
#endif
    }

    void hugeHeaders_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<QString>("mentions");

        struct Claim
        {
            const char* name;
            QByteArray bytes;
        };
        // 2147483647 x 1431655766 at 3 bytes a pixel: the row-times-height
        // product is 2^63 + 2^32, which wraps in 64 bits.
        const Claim claims[] = {
            {"2147483647 x 1431655766", Header(2147483647, 1431655766, 24, 16)},
            {"2147483647 x -2147483648", Header(2147483647, qint32(0x80000000), 24, 16)},
            {"-2147483648 x 1", Header(qint32(0x80000000), 1, 32, 16)},
            {"65536 x 65536 x 32", Header(65536, 65536, 32, 16)},
            {"1431655766 x 1", Header(1431655766, 1, 24, 16)},
        };
        for (const Claim& claim : claims) {
            QTest::addRow("%s, conversion", claim.name)
                << claim.bytes << Reader::Conversion << "too large";
            QTest::addRow("%s, preview", claim.name)
                << claim.bytes << Reader::Preview << "too large";
            QTest::addRow("%s, root pixmap", claim.name)
                << claim.bytes << Reader::X11Plain << "refused";
            QTest::addRow("%s, root pixmap decoded", claim.name)
                << claim.bytes << Reader::X11Decode << "refused";
        }
    }

    void hugeHeaders()
    {
        QFETCH(QByteArray, content);
        QFETCH(Reader, reader);
        QFETCH(QString, mentions);
        const QString source = m_dir.filePath(QStringLiteral("NEXTPIC.BMP"));
        fixtures::WriteFile(source, content);
        QElapsedTimer timer;
        timer.start();
        const QString outcome = Outcome(reader, source, m_dir.filePath(QStringLiteral("out.JPG")));
        QVERIFY2(outcome.contains(mentions), qPrintable(outcome));
        QVERIFY2(timer.elapsed() < 2000, "refused before any work of the claimed size");
    }

    // The plain reader still takes a bitmap at the pixmap's limit, and the
    // preview still samples a real one (the checks refuse only what they must).
    void limitsStillAdmitRealBitmaps()
    {
        const QString wide = m_dir.filePath(QStringLiteral("wide.bmp"));
        fixtures::WriteFile(wide, Header(x11::kMaxPixmapSide, 2, 24, 2 * 98304));
        const auto rows = x11::OpenPlainBitmap(wide);
        QVERIFY(rows);
        QCOMPARE(rows->size(), QSize(x11::kMaxPixmapSide, 2));
        fixtures::WriteFile(wide, Header(x11::kMaxPixmapSide + 1, 2, 24, 2 * 98308));
        QVERIFY(!x11::OpenPlainBitmap(wide));

        const QString small = m_dir.filePath(QStringLiteral("small.bmp"));
        fixtures::WriteFile(small,
                            fixtures::MakeBmp(fixtures::BmpKind::Bits24, 8, 8, {qRgb(200, 10, 10)},
                                              [](int, int) { return 0; }));
        const QImage preview = LoadPreview(small, QSize(4, 4));
        QCOMPARE(preview.pixel(1, 1), qRgb(200, 10, 10));
    }

    void fifoNeverBlocks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("x.QWP") << "x.QWP" << Reader::Qwp << "Not a compressed file.";
        QTest::newRow("x.jpg") << "x.jpg" << Reader::Jpeg << "not a regular file";
        QTest::newRow("x.bmp conversion") << "x.bmp" << Reader::Conversion << "not a regular file";
        QTest::newRow("x.bmp preview") << "x.bmp" << Reader::Preview << "not a regular file";
        QTest::newRow("shown list") << "QUORVEL.QSL" << Reader::ShownList << "not a regular file";
        QTest::newRow("bitmap copy") << "NEXTPIC.BMP" << Reader::Copy << "refused";
        QTest::newRow("root pixmap") << "QUORVEL.BMP" << Reader::X11Plain << "refused";
        QTest::newRow("root pixmap decoded") << "QUORVEL.BMP" << Reader::X11Decode << "refused";
    }

    void fifoNeverBlocks()
    {
        QFETCH(QString, name);
        QFETCH(Reader, reader);
        QFETCH(QString, mentions);
        const QString fifo = m_dir.filePath(name);
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString out = m_dir.filePath(QStringLiteral("out.bin"));
        auto result = std::async(std::launch::async, [&] { return Outcome(reader, fifo, out); });
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Free the blocked reader (a writer that goes away at once) and fail.
            const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close(w);
            result.wait();
            QFAIL("the reader blocks on a FIFO");
        }
        const QString outcome = result.get();
        QVERIFY2(outcome.contains(mentions), qPrintable(outcome));
        QVERIFY(QFileInfo(fifo).exists());
        QVERIFY(!QFileInfo::exists(out));
    }

    void helperRefusesAllButRegularFiles()
    {
        QCOMPARE(OpenRegularFile(m_dir.path()).errorString(), QStringLiteral("not a regular file"));
        QVERIFY(OpenRegularFile(m_dir.filePath(QStringLiteral("none"))).missing());
        QVERIFY(!OpenRegularFile(QStringLiteral("/dev/null")).isOpen());
        const QString plain = m_dir.filePath(QStringLiteral("plain.txt"));
        fixtures::WriteFile(plain, "abc");
        RegularFile file = OpenRegularFile(plain);
        QVERIFY(file.isOpen());
        // Blocking again, so that reads behave as on any file.
        QCOMPARE(::fcntl(file.fd(), F_GETFL) & O_NONBLOCK, 0);
        char buffer[4] = {};
        QCOMPARE(::read(file.fd(), buffer, sizeof buffer), ssize_t(3));
    }
};

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
