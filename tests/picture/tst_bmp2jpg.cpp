// SPDX-License-Identifier: GPL-3.0-or-later
// BitmapToJpeg: every bitmap layout becomes a baseline colour JPEG at
// quality 90 that decodes back to the same picture; bad bitmaps raise and
// leave the target as it was.
#include "bmpbuilder.h"
#include "jpegfixtures.h"
#include "picture/picture.h"
#include "picturechecks.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <jpeglib.h>

using namespace quorvel;
using checks::MaxChannelDiff;
using fixtures::BmpKind;

// Writes generated bitmaps to a temporary folder, converts them with BitmapToJpeg and checks the
// JPEG both by its header facts and by its decoded pixels. The same index function and palette
// build the bitmap and give the expected colour, so the two cannot drift apart. All tests share
// one folder and the data rows reuse file names, so a row has to overwrite or remove what the row
// before it left.
Q_DECLARE_METATYPE(fixtures::BmpKind)

namespace {

// At 24 bits a row holds 135 bytes and is padded to 136; at 16 bits 90 bytes become 92. A reader
// that forgets the padding shears the picture.
constexpr int kWidth = 45; // odd: every layout needs row padding
constexpr int kHeight = 32;

const QList<QRgb> kSix = {qRgb(230, 30, 30),   qRgb(30, 200, 40),  qRgb(40, 40, 220),
                          qRgb(240, 240, 240), qRgb(250, 220, 20), qRgb(20, 20, 20)};
const QList<QRgb> kTwo = {qRgb(250, 130, 0), qRgb(0, 120, 130)};
const QList<QRgb> kGrays = {qRgb(30, 30, 30),    qRgb(80, 80, 80),    qRgb(120, 120, 120),
                            qRgb(160, 160, 160), qRgb(200, 200, 200), qRgb(240, 240, 240)};

// 16x16 blocks, so that every JPEG block holds one flat colour.
int sixBlocks(int x, int y)
{
    // Within 45x32 the result stays in 0 to 5, one index for each entry of a six-colour palette:
    // (20,17) gives 1 * 3 + 1 = 4. A picture taller than 32 rows would index past the palette.
    return (y / 16) * 3 + x / 16;
}
int twoBlocks(int x, int y)
{
    // A checkerboard of 0 and 1, the only indexes a 1-bit bitmap can hold: (16,0) gives 1 and
    // (16,16) gives 0.
    return (x / 16 + y / 16) % 2;
}

} // namespace

class TestBitmapToJpeg : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    bool noTemporaries() const
    {
        // The Hidden flag matters: without it entryList skips dot files, and a leftover with such
        // a name would go unnoticed.
        return QDir(m_dir.path()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden).isEmpty();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void variants_data()
    {
        QTest::addColumn<BmpKind>("kind");
        QTest::addColumn<bool>("gray");

        QTest::newRow("1 bit, two colours") << BmpKind::Bits1 << false;
        QTest::newRow("4 bits") << BmpKind::Bits4 << false;
        QTest::newRow("4 bits RLE") << BmpKind::Rle4 << false;
        QTest::newRow("8 bits") << BmpKind::Bits8 << false;
        QTest::newRow("8 bits RLE") << BmpKind::Rle8 << false;
        QTest::newRow("8 bits gray palette") << BmpKind::Bits8 << true;
        QTest::newRow("16 bits 5-5-5") << BmpKind::Bits16x555 << false;
        QTest::newRow("16 bits 5-6-5 bit fields") << BmpKind::Bits16x565Fields << false;
        QTest::newRow("24 bits") << BmpKind::Bits24 << false;
        QTest::newRow("24 bits top-down") << BmpKind::Bits24TopDown << false;
        QTest::newRow("32 bits") << BmpKind::Bits32 << false;
        QTest::newRow("32 bits, bit fields in R-G-B byte order") << BmpKind::Bits32Fields << false;
        QTest::newRow("24 bits, old core header") << BmpKind::Core24 << false;
    }

    void variants()
    {
        QFETCH(BmpKind, kind);
        QFETCH(bool, gray);

        // The palette and the index function are both picked by the 1-bit test and have to stay
        // paired, because sixBlocks would read past the two entries of kTwo.
        const QList<QRgb>& palette = kind == BmpKind::Bits1 ? kTwo : gray ? kGrays : kSix;
        const auto index = kind == BmpKind::Bits1 ? twoBlocks : sixBlocks;
        const QString source = path(QStringLiteral("in.bmp"));
        const QString target = path(QStringLiteral("out.JPG"));
        fixtures::WriteFile(source, fixtures::MakeBmp(kind, kWidth, kHeight, palette, index));

        BitmapToJpeg(source, target);

        const fixtures::JpegFacts facts = fixtures::InspectJpeg(target);
        QCOMPARE(facts.width, kWidth);
        QCOMPARE(facts.height, kHeight);
        QCOMPARE(facts.components, 3); // colour, also for a gray bitmap
        QCOMPARE(facts.colorSpace, int(JCS_YCbCr));
        const QImage decoded = fixtures::DecodeJpeg(target);
        QCOMPARE(decoded.size(), QSize(kWidth, kHeight));
        // Smooth chroma upsampling blends colours across block edges: look
        // at block interiors, which are enough to catch a swapped channel,
        // a wrong palette, mask or row order.
        const auto inner = [](int v) { return v % 16 >= 2 && v % 16 <= 13; };
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Two pixels at each side of a block are left out, so columns 2 to 13 of the first
                // block count. The last block is cut at column 44, which leaves 34 to 44.
                if (!inner(x) || !inner(y))
                    continue;
                const QRgb want = palette[index(x, y)];
                const QRgb got = decoded.pixel(x, y);
                // A tolerance of 10 allows for the loss of JPEG coding, yet is far below the
                // smallest step between two grays of kGrays, which is 40, so a wrong palette entry
                // still fails.
                QVERIFY2(MaxChannelDiff(got, want) <= 10,
                         qPrintable(QStringLiteral("(%1,%2) is %3, expected %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(got & 0xFFFFFF, 6, 16)
                                        .arg(want & 0xFFFFFF, 6, 16)));
            }
        QVERIFY(noTemporaries());
    }

    // Baseline sequential, libjpeg's quality-90 tables and sampling.
    void baselineQuality90()
    {
        const QString source = path(QStringLiteral("q.bmp"));
        const QString target = path(QStringLiteral("q.jpg"));
        // The modulo keeps each index inside the six-colour palette, whatever the XOR of the
        // coordinates gives.
        fixtures::WriteFile(source, fixtures::MakeBmp(BmpKind::Bits24, 300, 200, kSix,
                                                      [](int x, int y) { return (x ^ y) % 6; }));
        BitmapToJpeg(source, target);
        const fixtures::JpegFacts facts = fixtures::InspectJpeg(target);
        // 0xC0 is the JPEG marker of a baseline frame; a progressive one has 0xC2.
        QCOMPARE(facts.frameMarker, 0xC0);
        QVERIFY(!facts.progressive);
        QCOMPARE(facts.quantTables, fixtures::DefaultQuantTables(90));
        // Proves that the helper's tables depend on the quality; otherwise the comparison before
        // it would also accept a file of another quality.
        QVERIFY(facts.quantTables != fixtures::DefaultQuantTables(75));
    }

    // Bad bitmaps raise a clear error; the old JPEG stays byte for byte.
    void badBitmaps_data()
    {
        QTest::addColumn<QByteArray>("content");
        // "missing" and "empty" carry the same empty content, so only this flag tells no file from
        // a file of zero bytes.
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("mentions");

        const QByteArray good =
            fixtures::MakeBmp(BmpKind::Bits24, kWidth, kHeight, kSix, sixBlocks);
        QTest::newRow("missing") << QByteArray() << false << "in.bmp";
        QTest::newRow("empty") << QByteArray() << true << "in.bmp";
        QTest::newRow("garbage") << QByteArray(4000, 'g') << true << "in.bmp";
        // The header still promises 45x32 pixels, but half of the bytes are gone.
        QTest::newRow("cut off pixels") << good.left(good.size() / 2) << true << "cut off";
        // The claimed 10,000,000,000 pixels do not fit in 32 bits, so a size worked out in int
        // would wrap instead of being refused.
        QTest::newRow("header claims 100000 x 100000")
            << fixtures::BmpHeaderOnly(100000, 100000) << true << "too large";
        // A negative height marks rows stored from the top down; the same message is expected, so
        // the limit has to apply to the height without its sign.
        QTest::newRow("header claims 100000 x 100000, top-down")
            << fixtures::BmpHeaderOnly(100000, -100000) << true << "too large";
        QTest::newRow("a JPEG named .bmp")
            << fixtures::EncodeJpeg(fixtures::Pattern(32, 32)) << true << "in.bmp";
    }

    void badBitmaps()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QString, mentions);

        const QString source = path(QStringLiteral("in.bmp"));
        const QString target = path(QStringLiteral("kept.JPG"));
        // The file of the previous row is still there, and the "missing" row would otherwise
        // convert it.
        QFile::remove(source);
        if (exists)
            fixtures::WriteFile(source, content);
        const QByteArray old("an older conversion");
        fixtures::WriteFile(target, old);
        // A plain try block instead of the throw macro, because the text of the exception is
        // checked too.
        try {
            BitmapToJpeg(source, target);
            QFAIL("no error");
        } catch (const EPicture& e) {
            QVERIFY2(e.message().contains(mentions), qPrintable(e.message()));
        }
        QCOMPARE(fixtures::ReadFile(target), old);
        QVERIFY(noTemporaries());
    }

    void unwritableTarget()
    {
        const QString source = path(QStringLiteral("w.bmp"));
        fixtures::WriteFile(source, fixtures::MakeBmp(BmpKind::Bits24, 16, 16, kSix, sixBlocks));
        // The folder "none" does not exist, so no file can be created at that path.
        QVERIFY_THROWS_EXCEPTION(EPicture,
                                 BitmapToJpeg(source, path(QStringLiteral("none/x.JPG"))));
        // A folder in the target's place is not replaced.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("taken.JPG")));
        QVERIFY_THROWS_EXCEPTION(EPicture, BitmapToJpeg(source, path(QStringLiteral("taken.JPG"))));
        QVERIFY(QFileInfo(path(QStringLiteral("taken.JPG"))).isDir());
        QVERIFY(noTemporaries());
    }
};

// Runs without a GUI application, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBitmapToJpeg)
#include "tst_bmp2jpg.moc"
