// SPDX-License-Identifier: GPL-3.0-or-later
// Photos shown the right way up: the EXIF Orientation tag read from hostile
// blocks without harm, and every render (screen bitmaps, several monitors,
// the saver's picture, the preview) turning or mirroring the picture before
// it is placed and sampled.
#include "jpegfixtures.h"
#include "picture/desktop.h"
#include "picture/exif.h"
#include "picture/jpegreader.h"
#include "picture/picture.h"
#include "picturechecks.h"

#include <QTemporaryDir>
#include <QTransform>
#include <QtTest>

using namespace quorvel;
using checks::ColourOf;
using checks::FitToBitmap;
using checks::SettingsOf;

// QTest::addColumn and QFETCH carry values as QVariant, so the enum has to be declared as a
// metatype, at global scope and ahead of the test class that uses it.
Q_DECLARE_METATYPE(quorvel::StretchMode)

namespace {

// The stored picture as it is to be shown, made with Qt's own turns and
// mirrors (the quadrant test pins down their directions).
QImage shown(const QImage& stored, int orientation)
{
    // Qt's y axis points down, so rotate(90) is a clockwise turn and swaps the sides: 83 x 57
    // becomes 57 x 83. Orientations 5, 6 and 7 build on this quarter turn.
    const QImage quarter = stored.transformed(QTransform().rotate(90));
    switch (orientation) {
    case 2:
        return stored.mirrored(true, false);
    case 3:
        return stored.mirrored(true, true);
    case 4:
        return stored.mirrored(false, true);
    // The quarter turn of R G over B W is B R over W G. Mirroring that left to right gives R B
    // over G W, a flip across the main diagonal; case 7 mirrors it top to bottom instead and gets
    // W G over B R.
    case 5:
        return quarter.mirrored(true, false);
    case 6:
        return quarter;
    case 7:
        return quarter.mirrored(false, true);
    case 8:
        return stored.transformed(QTransform().rotate(270));
    default:
        return stored;
    }
}

// Stored quadrants: red, green on top; blue, white below. Every one of the
// eight orientations puts them in another order.
QImage quadrants(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    // The letter index is 2 for the lower half plus 1 for the right half. In a 96 x 48 picture, x
    // = 90 and y = 10 give 0 + 1, the G of "RGBW".
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, ColourOf("RGBW"[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]));
    }
    return image;
}

// JPEG is lossy, so the quadrant tests compare with a margin: a channel may be off by 39, and 40
// already fails. Alpha is not compared.
bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
           std::abs(qBlue(a) - qBlue(b)) < 40;
}

// Encodes `picture` with `block` as the APP1 payload, taken as it is, so damaged blocks reach the
// file unrepaired. Passing {} makes the plain twin that the render tests use as their reference.
QByteArray withExif(const QByteArray& block, const QImage& picture, bool progressive = false)
{
    fixtures::JpegOptions options;
    options.app1 = block;
    options.progressive = progressive;
    return fixtures::EncodeJpeg(picture, options);
}

// Overwrites four bytes, lowest first, to match the little-endian blocks that ExifBlock makes by
// default: 8 is stored as 08 00 00 00. The range from `at` to `at + 3` must lie inside the array.
void put32le(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Damaged EXIF blocks, each of which must read as "as stored".
QList<QPair<QByteArray, QByteArray>> hostileBlocks()
{
    QList<QPair<QByteArray, QByteArray>> rows;
    const auto add = [&](const char* name, const QByteArray& block) { rows.append({name, block}); };
    // The tag's valid values are 1 to 8; these rows take the neighbours on both sides and the
    // largest 16-bit value.
    add("value 0", fixtures::ExifBlock(0));
    add("value 9", fixtures::ExifBlock(9));
    add("value 65535", fixtures::ExifBlock(65535));
    add("empty", QByteArray());
    // The length is given because the literal holds NUL bytes; without it the array would end
    // after "Exif".
    add("header only", QByteArray("Exif\0\0", 6));
    add("garbage", QByteArray("Exif\0\0\x13\x37garbage garbage garbage", 29));
    add("no Exif header", fixtures::ExifBlock(6).mid(6));
    // Offsets 6 and 7 hold the TIFF byte order mark, right after the six-byte Exif header. It must
    // be "II" or "MM"; "IM" is neither.
    QByteArray order = fixtures::ExifBlock(6);
    order[6] = 'I';
    order[7] = 'M';
    add("mixed byte order", order);
    QByteArray magic = fixtures::ExifBlock(6);
    // The TIFF magic number is 42, and in a little-endian block its low byte is at offset 8.
    magic[8] = 43;
    add("bad magic", magic);
    // The directory count claims 0xFFFF entries in a block of one.
    QByteArray lying = fixtures::ExifBlock(6);
    // TIFF offsets count from byte 6 of the block. The TIFF header takes 8 bytes, so the first
    // directory's 16-bit entry count sits at 6 + 8.
    lying[6 + 8] = char(0xFF);
    lying[6 + 9] = char(0xFF);
    add("lying count", lying);
    QByteArray far = fixtures::ExifBlock(6);
    // The TIFF header's last four bytes hold the offset of the first directory. This value is so
    // close to 2^32 that adding 16 to it in 32 bits wraps to 0, so a bounds check on the sum could
    // be fooled.
    put32le(far, 6 + 4, 0xFFFFFFF0u);
    add("directory offset past the end", far);
    QByteArray loop = fixtures::ExifBlock(6);
    // Read as a directory, the header starts with "II", which as a little-endian count means
    // 0x4949, or 18761 entries.
    put32le(loop, 6 + 4, 0); // the directory "is" the header itself
    add("directory offset into the header", loop);
    const QByteArray whole = fixtures::ExifBlock(6);
    // The cuts fall inside the byte order mark (7), before the directory offset (10), before the
    // entry count (14), before the first entry (16), after the entry's type (20) and just before
    // its value (24).
    for (int cut : {7, 10, 14, 16, 20, 24})
        rows.append({QByteArray("truncated to ") + QByteArray::number(cut), whole.left(cut)});
    QByteArray type = fixtures::ExifBlock(6);
    // A directory entry is tag, type, count and value, and the first one starts at 6 + 10. Its
    // type is therefore at 6 + 12 and its count at 6 + 14, which the next row changes. Orientation
    // must be one SHORT.
    type[6 + 12] = 4; // LONG
    add("wrong type", type);
    QByteArray count = fixtures::ExifBlock(6);
    count[6 + 14] = 2;
    add("count of two", count);
    return rows;
}

} // namespace

// Two kinds of check support each other. Corner letters written out by hand pin down the
// directions for both the renders and the shown() helper; the pattern tests then rely on shown()
// to build references that must match exactly, pixel for pixel.
class TestOrientation : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests. Names such as plain.jpg and turned.jpg are written again for each
    // row, so a row must create its own files and not count on those of an earlier one.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString writeJpeg(const QString& name, const QByteArray& data)
    {
        const QString file = path(name);
        fixtures::WriteFile(file, data);
        return file;
    }

    // Each call writes the same screen.bmp, so a caller that compares two renders has to keep the
    // returned images, not the path.
    QImage fitBitmap(const QString& source, QSize screen, const StretchSettings& s)
    {
        return FitToBitmap(source, path(QStringLiteral("screen.bmp")), screen, s);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Qt Test runs initTestCase before the other slots, so the variable is set before any
        // picture is rendered.
        qputenv("QUORVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }

    void parser_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("expected");
        for (int v = 1; v <= 8; ++v) {
            QTest::addRow("little-endian %d", v) << fixtures::ExifBlock(v) << v;
            QTest::addRow("big-endian %d", v) << fixtures::ExifBlock(v, true) << v;
        }
        for (const auto& [name, block] : hostileBlocks())
            QTest::newRow(name.constData()) << block << 1;
        // The next-directory link points back at the first: only the first
        // directory is ever read, so this still finds the tag.
        QByteArray chain = fixtures::ExifBlock(6);
        // The link to the next directory is the last four bytes of the block. 8 is the first
        // directory's own offset, counted from the TIFF header, so following the link would never
        // end.
        put32le(chain, chain.size() - 4, 8);
        QTest::newRow("directory chain loop") << chain << 6;
    }

    void parser()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, expected);
        QCOMPARE(ExifOrientation(reinterpret_cast<const unsigned char*>(block.constData()),
                                 std::size_t(block.size())),
                 expected);
    }

    void quadrantsTurn_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QByteArray>("corners"); // top left, top right, bottom left, bottom right
        QTest::newRow("1") << 1 << QByteArray("RGBW");
        QTest::newRow("2") << 2 << QByteArray("GRWB");
        QTest::newRow("3") << 3 << QByteArray("WBGR");
        QTest::newRow("4") << 4 << QByteArray("BWRG");
        QTest::newRow("5") << 5 << QByteArray("RBGW");
        // For a clockwise turn, the stored left column read upwards, B then R, becomes the top
        // row, and the right column, W then G, the bottom one.
        QTest::newRow("6") << 6 << QByteArray("BRWG");
        QTest::newRow("7") << 7 << QByteArray("WGBR");
        QTest::newRow("8") << 8 << QByteArray("GWRB");
    }

    void quadrantsTurn()
    {
        QFETCH(int, orientation);
        QFETCH(QByteArray, corners);
        const QImage stored = quadrants(96, 48);
        const QString file = writeJpeg(QStringLiteral("q%1.jpg").arg(orientation),
                                       withExif(fixtures::ExifBlock(orientation), stored));
        // Orientations 5 to 8 include a quarter turn and swap the sides. The screen is given
        // exactly the turned size, so Original mode has nothing to cut and no border to fill.
        const bool turned = orientation >= 5;
        const QSize own = turned ? QSize(48, 96) : QSize(96, 48);
        const QImage original = fitBitmap(file, own, SettingsOf(StretchMode::Original, 0));
        const QImage reference = shown(stored, orientation);
        QCOMPARE(reference.size(), own);
        // The probes are the quadrant centres, in the order of the letters in `corners`: for 48 x
        // 96 they are (12, 24), (36, 24), (12, 72) and (36, 72). That keeps them clear of the
        // edges, where JPEG blurs colours.
        const QPoint probes[4] = {{own.width() / 4, own.height() / 4},
                                  {3 * own.width() / 4, own.height() / 4},
                                  {own.width() / 4, 3 * own.height() / 4},
                                  {3 * own.width() / 4, 3 * own.height() / 4}};
        for (int i = 0; i < 4; ++i) {
            const QRgb want = ColourOf(corners[i]);
            QVERIFY2(near(original.pixel(probes[i]), want),
                     qPrintable(QStringLiteral("corner %1").arg(i)));
            QVERIFY2(near(reference.pixel(probes[i]), want),
                     qPrintable(QStringLiteral("reference corner %1").arg(i)));
        }
    }

    // Every orientation in every mode equals the plain render of the turned
    // picture: the picture is turned first, then placed and sampled.
    void equalsTurnedPicture_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<StretchMode>("mode");
        QTest::addColumn<int>("position");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("progressive");
        for (int o = 1; o <= 8; ++o) {
            QTest::addRow("%d fit down", o)
                << o << StretchMode::FitToScreen << -1 << QSize(37, 29) << QSize() << false;
            QTest::addRow("%d fit up", o)
                << o << StretchMode::FitToScreen << -1 << QSize(203, 151) << QSize() << false;
            // The picture is 83 x 57, or 57 x 83 when turned, so 50 x 40 cuts both directions in
            // either case, while the next row's 140 x 130 leaves a border in both.
            QTest::addRow("%d original centred, cut", o)
                << o << StretchMode::Original << 0 << QSize(50, 40) << QSize() << false;
            QTest::addRow("%d original bottom right", o)
                << o << StretchMode::Original << 8 << QSize(140, 130) << QSize() << false;
            // At 61 x 35 the turn changes what is cut: 83 x 57 loses columns and rows, but 57 x 83
            // fits in width and loses only rows.
            QTest::addRow("%d original top left, cut", o)
                << o << StretchMode::Original << -1 << QSize(61, 35) << QSize() << false;
            // The 70 x 33 target is the same for all orientations: it describes the picture as
            // shown, so its sides are not swapped for a turned one.
            QTest::addRow("%d resize bottom centre", o)
                << o << StretchMode::Resize << 4 << QSize(90, 80) << QSize(70, 33) << false;
            QTest::addRow("%d fit progressive", o)
                << o << StretchMode::FitToScreen << -1 << QSize(64, 48) << QSize() << true;
        }
    }

    void equalsTurnedPicture()
    {
        QFETCH(int, orientation);
        QFETCH(StretchMode, mode);
        QFETCH(int, position);
        QFETCH(QSize, screen);
        QFETCH(QSize, size);
        QFETCH(bool, progressive);
        // Neither 83 nor 57 is a multiple of 8, so the last JPEG blocks are partly padding. A
        // mirror that started from the padded edge would shift the picture and show up as a
        // difference.
        const QImage stored = fixtures::Pattern(83, 57);
        const QString plain =
            writeJpeg(QStringLiteral("plain.jpg"), withExif({}, stored, progressive));
        const QString file =
            writeJpeg(QStringLiteral("turned.jpg"),
                      withExif(fixtures::ExifBlock(orientation), stored, progressive));
        // The reference comes from decoding the plain JPEG, not from `stored`. Both files then
        // carry the same coding loss, which allows an exact comparison.
        const QImage reference = shown(fixtures::DecodeJpeg(plain), orientation);
        const StretchSettings s = SettingsOf(mode, position, size);
        // PictureRect is given the size after turning, so placement is worked out for the picture
        // as the viewer sees it.
        const QImage expected =
            fixtures::ExpectedScreen(reference, screen, PictureRect(screen, reference.size(), s));
        const QString diff = fixtures::FirstDifference(fitBitmap(file, screen, s), expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // The saver's unstretched picture and several monitors take the other
    // two render paths.
    void saverAndMonitors_data()
    {
        QTest::addColumn<int>("orientation");
        for (int o = 2; o <= 8; ++o)
            QTest::addRow("%d", o) << o;
    }

    void saverAndMonitors()
    {
        QFETCH(int, orientation);
        const QImage stored = fixtures::Pattern(83, 57);
        const QString plain = writeJpeg(QStringLiteral("plain.jpg"), withExif({}, stored));
        const QString file = writeJpeg(QStringLiteral("turned.jpg"),
                                       withExif(fixtures::ExifBlock(orientation), stored));
        const QImage reference = shown(fixtures::DecodeJpeg(plain), orientation);

        // The saver at the picture's own size: centred and cut.
        const QSize area(70, 66);
        // The 70 x 66 area cuts one direction and leaves a border in the other: 83 x 57 loses 13
        // columns and has 9 rows spare, while 57 x 83 has 13 columns spare and loses 17 rows.
        const QImage saver = RenderPicture(file, area, false);
        const QImage expectedSaver = fixtures::ExpectedScreen(
            reference, area,
            PictureRect(area, reference.size(), SettingsOf(StretchMode::Original, 0)));
        QString diff =
            fixtures::FirstDifference(saver.convertToFormat(QImage::Format_RGB888), expectedSaver);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        // Two monitors of different shapes, one pass for both.
        const QList<MonitorInfo> monitors{{QStringLiteral("A"), QRect(0, 0, 40, 30), true},
                                          {QStringLiteral("B"), QRect(40, 5, 25, 50), false}};
        const DesktopLayout layout = MakeDesktopLayout(monitors);
        const StretchSettings fit = SettingsOf(StretchMode::FitToScreen, -1);
        // The pass counter is shared by all JpegReader objects and has already moved in earlier
        // tests, so only its growth over this call is meaningful. The same file on two monitors
        // must add exactly one.
        const quint64 passes = JpegReader::DecodePasses();
        FitPicturesToDesktop({file, file}, layout, fit, path(QStringLiteral("desk.bmp")));
        QCOMPARE(JpegReader::DecodePasses(), passes + 1);
        QString problem;
        const QImage desk = fixtures::ReadBitmap24(path(QStringLiteral("desk.bmp")), &problem);
        QVERIFY2(!desk.isNull(), qPrintable(problem));
        // The second monitor starts 5 pixels lower and is taller, so some of the 65 x 55 bounding
        // area belongs to neither. Each monitor's own rectangle is cut out and compared alone.
        for (int i = 0; i < 2; ++i) {
            const QRect local = layout.localRect(i);
            const QImage expected = fixtures::ExpectedScreen(
                reference, local.size(), PictureRect(local.size(), reference.size(), fit));
            diff = fixtures::FirstDifference(desk.copy(local), expected);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("monitor %1: ").arg(i) + diff));
        }
    }

    // The preview and the saver's stretched picture decode DCT-scaled; the
    // turned picture must still come out turned.
    void scaledRendersTurn_data() { quadrantsTurn_data(); }

    void scaledRendersTurn()
    {
        QFETCH(int, orientation);
        QFETCH(QByteArray, corners);
        // 800 x 400 is large enough for the strongest common DCT reduction: at one eighth it is
        // 100 x 50, which still covers 40 x 40.
        const QString file =
            writeJpeg(QStringLiteral("big%1.jpg").arg(orientation),
                      withExif(fixtures::ExifBlock(orientation), quadrants(800, 400)));
        // With a square target the quadrant centres are the same for upright and turned pictures,
        // so one set of probes serves all orientations.
        const QSize size(40, 40);
        for (const QImage& image : {LoadPreview(file, size), RenderPicture(file, size, true)}) {
            QCOMPARE(image.size(), size);
            const QPoint probes[4] = {{10, 10}, {30, 10}, {10, 30}, {30, 30}};
            for (int i = 0; i < 4; ++i)
                QVERIFY2(near(image.pixel(probes[i]), ColourOf(corners[i])),
                         qPrintable(QStringLiteral("corner %1").arg(i)));
        }
    }

    // A damaged block inside a real JPEG: the picture renders as stored.
    void hostileBlockRendersAsStored_data()
    {
        QTest::addColumn<QByteArray>("block");
        for (const auto& [name, block] : hostileBlocks()) {
            if (!block.isEmpty()) // an empty segment is no EXIF block at all
                QTest::newRow(name.constData()) << block;
        }
    }

    void hostileBlockRendersAsStored()
    {
        QFETCH(QByteArray, block);
        const QImage stored = fixtures::Pattern(40, 24);
        const QString plain = writeJpeg(QStringLiteral("plain.jpg"), withExif({}, stored));
        const QString file = writeJpeg(QStringLiteral("hostile.jpg"), withExif(block, stored));
        QCOMPARE(JpegReader(file).orientation(), 1);
        const QSize screen(30, 50);
        const StretchSettings s = SettingsOf(StretchMode::FitToScreen, -1);
        // The expected image takes the same render path from the same pixels without a block, so
        // any difference must come from how the damaged block was read.
        const QImage expected24 = fitBitmap(plain, screen, s);
        const QString diff = fixtures::FirstDifference(fitBitmap(file, screen, s), expected24);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Only the first EXIF block counts; other APP1 segments (XMP) are not
    // EXIF and are passed over.
    void firstExifBlockCounts()
    {
        const QImage stored = fixtures::Pattern(16, 8);
        // The explicit length keeps the bytes after the NUL that ends the XMP identifier; a plain
        // string conversion would drop them.
        const QString xmp =
            writeJpeg(QStringLiteral("xmp.jpg"),
                      withExif(QByteArray("http://ns.adobe.com/xap/1.0/\0<x/>", 34), stored));
        QCOMPARE(JpegReader(xmp).orientation(), 1);
        QCOMPARE(JpegReader(writeJpeg(QStringLiteral("six.jpg"),
                                      withExif(fixtures::ExifBlock(6, true), stored)))
                     .orientation(),
                 6);
    }
};

// The guiless main starts a QCoreApplication, so the test needs no display; QImage works without
// one.
QTEST_GUILESS_MAIN(TestOrientation)
#include "tst_orientation.moc"
