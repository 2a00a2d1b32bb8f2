// SPDX-License-Identifier: GPL-3.0-or-later
// PNG and WebP pictures: every colour layout of either format reaches the
// wallpaper bitmap, the saver's picture and the preview as the same colours
// composited over black; animations show their first frame; EXIF
// orientation is read from where each format keeps it; and damaged or
// hostile files give a clear error.
#include "formatfixtures.h"
#include "jpegfixtures.h"

#include "picture/exif.h"
#include "picture/picture.h"
#include "picture/picturereader.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace quorvel;
using fixtures::PngKind;
using fixtures::WebpKind;

// Feeds generated PNG, WebP and JPEG files through the picture code and compares the result with
// known colours, sizes, orientations or error texts. A data slot builds rows of encoded bytes and
// expectations, and its matching test slot writes the bytes into a shared temporary directory and
// renders them from there. Fixture pictures have four quadrants of known colour, so sampling one
// pixel per quadrant shows whether colours and placement survived. Damaged files start as valid
// ones with chosen bytes patched, and they must end in an EPicture whose message is checked. The
// two enum types are registered with Qt's meta-type system so that they can be columns of the data
// tables.
Q_DECLARE_METATYPE(fixtures::PngKind)
Q_DECLARE_METATYPE(fixtures::WebpKind)

namespace {

// Width and height differ, so a render that forgets to swap the sides shows up. Both also divide
// evenly by 2 and 4, which keeps the quadrants on whole pixels in the 48 x 32 and 24 x 16
// previews.
constexpr QSize kPicture(96, 64);

// Quadrants are numbered row by row: 0 top left, 1 top right, 2 bottom left, 3 bottom right. For
// 96 x 64, quadrant 3 gives (48 + 24, 32 + 16) = (72, 48). The centre lies as far as possible from
// the quadrant edges, where scaling or lossy coding mixes neighbouring colours.
QPoint centreOf(QSize size, int quadrant)
{
    return QPoint((quadrant % 2) * size.width() / 2 + size.width() / 4,
                  (quadrant / 2) * size.height() / 2 + size.height() / 4);
}

// Returns an empty string on a match and a description otherwise, so callers can pass the result
// straight to QVERIFY2. The largest single channel difference decides, not the sum: with tolerance
// 1, a pixel off by one in all three channels still passes. Alpha is not compared.
QString near(QColor actual, QColor expected, int tolerance)
{
    const int d = std::max({std::abs(actual.red() - expected.red()),
                            std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance)
        return {};
    return QStringLiteral("got %1, expected %2").arg(actual.name(), expected.name());
}

// Checks the four quadrant centres of `image` against `expected`.
QString checkQuadrants(const QImage& image, const std::function<QColor(int)>& expected,
                       int tolerance, const char* path)
{
    // Stops at the first bad quadrant. Positions follow the image's own size, so the same check
    // serves the doubled wallpaper, the saver picture and the halved preview.
    for (int q = 0; q < 4; ++q) {
        const QString problem =
            near(image.pixelColor(centreOf(image.size(), q)), expected(q), tolerance);
        if (!problem.isEmpty())
            return QStringLiteral("%1, quadrant %2: %3")
                .arg(QLatin1String(path))
                .arg(q)
                .arg(problem);
    }
    return {};
}

StretchSettings zoom()
{
    StretchSettings s;
    s.mode = StretchMode::Zoom;
    s.position = 0;
    return s;
}

// Works on its own copy of the PNG, so one valid file can serve several rows. FindPngChunk gives
// the offset of the chunk's length field; the data starts 8 bytes on, after length and type, with
// the width first, the height 4 bytes later and the interlace method at data byte 12.
QByteArray withIhdr(QByteArray png, quint32 w, quint32 h, char interlace)
{
    const int ihdr = fixtures::FindPngChunk(png, "IHDR");
    qToBigEndian<quint32>(w, png.data() + ihdr + 8);
    qToBigEndian<quint32>(h, png.data() + ihdr + 12);
    png[ihdr + 8 + 12] = interlace;
    // The checksum covers the patched bytes. Left stale, it would make the decoder reject the
    // header for its CRC before the declared size is ever considered.
    fixtures::FixPngChunkCrc(png, ihdr);
    return png;
}

// A lossless WebP declaring the largest size the format has (16383 x
// 16383), with the data of a small picture behind it.
QByteArray largestLossless()
{
    QByteArray lossless = fixtures::EncodeWebp(kPicture, WebpKind::Lossless);
    Q_ASSERT(lossless.mid(12, 4) == "VP8L");
    // Bytes 21 to 24 hold a little-endian word: 14 bits of width minus one, 14 bits of height
    // minus one, an alpha flag and three version bits. 16382 therefore stands for 16383. The mask
    // 0xE0 keeps the version bits of the original file, without which the header would be refused
    // for another reason, and clears the alpha flag.
    qToLittleEndian<quint32>(16382u | 16382u << 14 | quint32(lossless[24] & 0xE0) << 24,
                             lossless.data() + 21);
    return lossless;
}

} // namespace

// QtTest runs the private slots in the order they are declared, and a slot with a companion ending
// in _data once for each row of that table. The temporary directory lasts as long as the object,
// so files from earlier rows remain until they are overwritten.
class TestFormats : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Rows often reuse a name such as a.png, so a file must not be needed after its own row has
    // finished.
    QString write(const QString& name, const QByteArray& data)
    {
        const QString path = m_dir.filePath(name);
        fixtures::WriteFile(path, data);
        return path;
    }

    // The wallpaper bitmap (zoomed to twice the size), the saver's picture
    // (the picture's own size) and the preview (half the size) of `path`.
    void checkEveryRender(const QString& path, const std::function<QColor(int)>& expected,
                          int tolerance)
    {
        // The bitmap name is the same for every row, so each call has to replace the previous
        // wallpaper before it is read back.
        const QString bitmap = m_dir.filePath(QStringLiteral("wallpaper.bmp"));
        FitPictureToScreen(path, bitmap, kPicture * 2, zoom());
        QString problem;
        const QImage wallpaper = fixtures::ReadBitmap24(bitmap, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The enlarged and reduced renders pass through scaling, so they get one level more per
        // channel than the saver picture drawn at its stored size. With a tolerance of 0 the saver
        // must match exactly, while the other two may be off by 1. A failing QVERIFY2 returns from
        // this helper only, which is why the callers do nothing after it.
        problem = checkQuadrants(wallpaper, expected, tolerance + 1, "wallpaper");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        problem = checkQuadrants(RenderPicture(path, kPicture, true), expected, tolerance, "saver");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        problem =
            checkQuadrants(LoadPreview(path, kPicture / 2), expected, tolerance + 1, "preview");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

private slots:
    void initTestCase()
    {
        // Runs before all other slots, so a missing directory stops the run here instead of
        // showing up as puzzling read errors later.
        QVERIFY(m_dir.isValid());
        // Points the configuration directory into the temporary one, replacing any inherited value
        // for this process.
        qputenv("QUORVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }

    void pngColours_data()
    {
        QTest::addColumn<PngKind>("kind");
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<bool>("animated");
        const std::pair<const char*, PngKind> kinds[] = {{"8-bit", PngKind::Rgb8},
                                                         {"8-bit alpha", PngKind::Rgba8},
                                                         {"16-bit", PngKind::Rgb16},
                                                         {"16-bit alpha", PngKind::Rgba16},
                                                         {"palette", PngKind::Palette},
                                                         {"palette alpha", PngKind::PaletteAlpha},
                                                         {"grey 1-bit", PngKind::Grey1},
                                                         {"grey", PngKind::Grey8},
                                                         {"grey alpha", PngKind::GreyAlpha8},
                                                         {"grey 16-bit", PngKind::Grey16}};
        for (const auto& [name, kind] : kinds)
            QTest::newRow(name) << kind << false << false;
        // Ten kinds, plain and interlaced, plus two animated rows make 22 rows. A kind added to
        // the array is covered in both layouts without further changes.
        for (const auto& [name, kind] : kinds)
            QTest::addRow("interlaced %s", name) << kind << true << false;
        QTest::newRow("animated") << PngKind::Rgba8 << false << true;
        QTest::newRow("animated interlaced") << PngKind::Rgb8 << true << true;
    }
    void pngColours()
    {
        QFETCH(PngKind, kind);
        QFETCH(bool, interlaced);
        QFETCH(bool, animated);
        fixtures::PngOptions options;
        options.interlaced = interlaced;
        options.animated = animated;
        const QString path =
            write(QStringLiteral("picture.PNG"), fixtures::EncodePng(kPicture, kind, options));
        checkEveryRender(
            path, [kind](int q) { return fixtures::ExpectedPngColour(kind, q); }, 0);
    }

    void webpColours_data()
    {
        QTest::addColumn<WebpKind>("kind");
        QTest::addColumn<int>("tolerance");
        // Lossy coding shifts even flat colours, hence 14 levels. The lossless row must be exact,
        // and rows that may round when blending over black get 1.
        QTest::newRow("lossy") << WebpKind::Lossy << 14;
        QTest::newRow("lossless") << WebpKind::Lossless << 0;
        QTest::newRow("lossy alpha") << WebpKind::LossyAlpha << 14;
        QTest::newRow("lossless alpha") << WebpKind::LosslessAlpha << 1;
        QTest::newRow("animated") << WebpKind::Animated << 1;
    }
    void webpColours()
    {
        QFETCH(WebpKind, kind);
        QFETCH(int, tolerance);
        const QString path =
            write(QStringLiteral("picture.WebP"), fixtures::EncodeWebp(kPicture, kind));
        checkEveryRender(
            path, [kind](int q) { return fixtures::ExpectedWebpColour(kind, q); }, tolerance);
    }

    // A still WebP drawn smaller is scaled by the decoder: only the smaller
    // picture is ever held.
    void webpDecodesScaled()
    {
        const QString path = write(QStringLiteral("scaled.webp"),
                                   fixtures::EncodeWebp(QSize(400, 300), WebpKind::LosslessAlpha));
        const auto reader = OpenPicture(path);
        // The scale has to be chosen before start(), and the output size is read after it.
        // Covering 100 x 50 from 400 x 300 takes the larger of the ratios 100/400 and 50/300, so a
        // quarter, which gives 100 x 75: the width fits exactly and the height overshoots.
        reader->decodeCovering(100, 50, true);
        reader->start(PictureReader::Layout::BGR);
        QCOMPARE(QSize(reader->outputWidth(), reader->outputHeight()), QSize(100, 75));
        // Reading as many rows as the output height proves that the scaled size is really
        // delivered. A decoder error would throw and fail the test.
        for (int y = 0; y < reader->outputHeight(); ++y)
            reader->readRow();
    }

    void orientation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("orientation");
        // Dropping the first 6 bytes removes the identifier that precedes EXIF data in a JPEG. PNG
        // keeps the bare structure, and the WebP rows try both forms.
        const QByteArray six = fixtures::ExifBlock(6).mid(6); // the TIFF structure alone
        fixtures::PngOptions before;
        before.exifBeforeData = six;
        QTest::newRow("png eXIf before the image data")
            << "before.png" << fixtures::EncodePng(kPicture, PngKind::Rgb8, before) << 6;
        // Expects 1, the value for a picture shown as stored, although the file carries a 6 behind
        // its image data.
        fixtures::PngOptions after;
        after.exifAfterData = six;
        QTest::newRow("png eXIf after the image data counts as stored")
            << "after.png" << fixtures::EncodePng(kPicture, PngKind::Rgb8, after) << 1;
        fixtures::PngOptions bigEndian;
        bigEndian.exifBeforeData = fixtures::ExifBlock(8, true).mid(6);
        bigEndian.interlaced = true;
        QTest::newRow("png big-endian, interlaced")
            << "big.png" << fixtures::EncodePng(kPicture, PngKind::Rgba16, bigEndian) << 8;
        QTest::newRow("webp EXIF")
            << "lossy.webp" << fixtures::EncodeWebp(kPicture, WebpKind::Lossy, six) << 6;
        QTest::newRow("webp EXIF with its JPEG header")
            << "lossless.webp"
            << fixtures::EncodeWebp(kPicture, WebpKind::Lossless, fixtures::ExifBlock(6)) << 6;
        QTest::newRow("webp animation EXIF")
            << "anim.webp" << fixtures::EncodeWebp(kPicture, WebpKind::Animated, six) << 6;
    }
    void orientation()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(int, orientation);
        const QString path = write(name, file);
        QCOMPARE(OpenPicture(path)->orientation(), orientation);
        // Only 6 is also checked by drawing. The rows expecting 1 and 8 end after the value has
        // been compared.
        if (orientation != 6)
            return;
        // Turned clockwise: the stored bottom left quadrant shows top left.
        const QImage shown = RenderPicture(path, kPicture.transposed(), true);
        // The colours of one kind stand for all rows of a format: the PNG row with orientation 6
        // is Rgb8, and the three WebP rows share the Lossy colours. A new row with orientation 6
        // and another kind must match these within 14. The target is 64 x 96, so (8, 8) lies well
        // inside its 32 x 48 top left quadrant.
        const QColor expected = name.endsWith(QLatin1String(".png"))
                                    ? fixtures::ExpectedPngColour(PngKind::Rgb8, 2)
                                    : fixtures::ExpectedWebpColour(WebpKind::Lossy, 2);
        const QString problem = near(shown.pixelColor(8, 8), expected, 14);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The decoder follows the file's content: a picture saved under
    // another format's extension still shows.
    void formatFromContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QColor>("topLeft");
        QTest::newRow("png named .jpg")
            << "png.jpg" << fixtures::EncodePng(kPicture, PngKind::Palette)
            << fixtures::ExpectedPngColour(PngKind::Palette, 0);
        QTest::newRow("webp named .png")
            << "webp.png" << fixtures::EncodeWebp(kPicture, WebpKind::Lossless)
            << fixtures::ExpectedWebpColour(WebpKind::Lossless, 0);
        QImage red(kPicture, QImage::Format_RGB888);
        red.fill(QColor(200, 0, 0));
        QTest::newRow("jpeg named .webp")
            << "jpeg.webp" << fixtures::EncodeJpeg(red) << QColor(200, 0, 0);
    }
    void formatFromContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(QColor, topLeft);
        // The name carries the wrong extension, so the right colour can only appear if the content
        // picked the decoder. The tolerance of 4 leaves room for JPEG rounding.
        const QImage shown = RenderPicture(write(name, file), kPicture, true);
        const QString problem = near(shown.pixelColor(centreOf(kPicture, 0)), topLeft, 4);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Drawn at its own size, a lossless WebP needs its full output and the
    // decoder's own copy of the whole picture: together they pass the limit
    // where the output alone would not.
    void losslessCountsTheDecodersCopy()
    {
        const QString path = write(QStringLiteral("largest.webp"), largestLossless());
        try {
            RenderPicture(path, kPicture, StretchMode::Original);
            // QFAIL records the failure and returns, so it is reached only when no exception was
            // thrown.
            QFAIL("a damaged picture was drawn");
        } catch (const EPicture& e) {
            QVERIFY2(e.message().endsWith(
                         QStringLiteral("the picture is too large (16383 x 16383 pixels)")),
                     qPrintable(e.message()));
        }
    }

    void hostile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("says");
        const QByteArray png = fixtures::EncodePng(kPicture, PngKind::Rgba8);
        // A null text in the last column means that only the common start of the message is
        // checked, for damage whose exact wording depends on where decoding stops.
        const QString early = QStringLiteral("the file ends before the picture does");
        // 20 bytes are the 8-byte signature, the length and type of IHDR and its width, so the
        // file ends before the height.
        QTest::newRow("png cut in its header") << "a.png" << png.left(20) << early;
        QTest::newRow("png cut in its image data") << "a.png" << png.left(png.size() / 2) << early;

        QByteArray lying = png;
        // Still within the largest length PNG allows, so the chunk is not refused for its length
        // field alone, yet it reaches far past the end of the file.
        qToBigEndian<quint32>(0x7ffffff0, lying.data() + fixtures::FindPngChunk(png, "IDAT"));
        QTest::newRow("png chunk length past the end") << "a.png" << lying << QString();

        QByteArray checksum = png;
        const int idat = fixtures::FindPngChunk(png, "IDAT");
        // The checksum follows the chunk's data, so its first byte is at the chunk offset plus 8
        // plus the stored length.
        checksum[idat + 8 + int(qFromBigEndian<quint32>(png.constData() + idat))] ^= 0x55;
        // Checked once the last row is decoded, which a preview never needs.
        QTest::newRow("png image data checksum")
            << "checksum.png" << checksum << QStringLiteral("CRC");

        QTest::newRow("png huge declared size")
            << "a.png" << withIhdr(png, 100000, 100000, 0)
            << QStringLiteral("the picture is too large (100000 x 100000 pixels)");
        // An interlaced picture spreads each area over several passes, so it cannot be finished
        // row by row and must be held whole. That is what makes the declared 30000 x 30000 count
        // against memory.
        QTest::newRow("png interlaced beyond the memory limit")
            << "a.png" << withIhdr(png, 30000, 30000, 1)
            << QStringLiteral("the picture is too large (30000 x 30000 pixels)");
        // Here the size is acceptable, so decoding starts and fails only once the small picture's
        // data runs out.
        QTest::newRow("png declared larger than its data")
            << "a.png" << withIhdr(png, 4000, 4000, 0) << QString();

        const QByteArray webp = fixtures::EncodeWebp(kPicture, WebpKind::Lossy);
        // The first 20 bytes are the 12-byte RIFF header and the 8-byte header of the first chunk,
        // with none of its data.
        QTest::newRow("webp cut in its header") << "a.webp" << webp.left(20) << early;
        QTest::newRow("webp cut in its image data")
            << "a.webp" << webp.left(webp.size() / 2) << early;
        QByteArray lyingWebp = webp;
        qToLittleEndian<quint32>(0x7ffffff0, lyingWebp.data() + 16); // the VP8 chunk's size
        QTest::newRow("webp chunk length past the end") << "a.webp" << lyingWebp << QString();
        // The length 12 is given because the literal contains zero bytes. Without it the array
        // would end after RIFF and the byte 0x40.
        QTest::newRow("webp junk after its header")
            << "a.webp" << QByteArray("RIFF\x40\0\0\0WEBP", 12) + QByteArray(64, 'x')
            << QStringLiteral("the WebP data is damaged");

        // The decoder holds a lossless picture whole: its declared size
        // counts, not the little data behind it.
        QTest::newRow("webp lossless of the largest declared size")
            << "a.webp" << largestLossless() << QString();

        QByteArray huge = fixtures::EncodeWebp(kPicture, WebpKind::Animated);
        QVERIFY(huge.mid(12, 4) == "VP8X");
        // Canvas sizes are stored minus one in 3 bytes each, width at 24 and height at 27. This
        // 4-byte write spills a zero into byte 27, so the height must be written after it. 19999
        // is 0x4E1F, giving 1F 4E 00 for each side.
        qToLittleEndian<quint32>(20000 - 1, huge.data() + 24); // canvas width, 24 bits
        qToLittleEndian<quint16>(quint16((20000 - 1) & 0xFFFF), huge.data() + 27);
        huge[29] = char((20000 - 1) >> 16);
        QTest::newRow("webp animation of huge declared size")
            << "a.webp" << huge
            << QStringLiteral("the picture is too large (20000 x 20000 pixels)");
        QByteArray frames = fixtures::EncodeWebp(kPicture, WebpKind::Animated);
        const int anmf = int(frames.indexOf("ANMF"));
        QVERIFY(anmf > 0);
        // Skips the 8-byte chunk header and the 16-byte frame header, then overwrites up to 32
        // bytes of the frame's content. The container and canvas stay valid, so the error has to
        // come from decoding the frame.
        for (int i = anmf + 8 + 16; i < anmf + 8 + 48 && i < frames.size(); ++i)
            frames[i] = char(0xA5);
        QTest::newRow("webp animation of damaged frames") << "a.webp" << frames << QString();
    }
    void hostile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(QString, says);
        const QString path = write(name, file);
        const QString bitmap = m_dir.filePath(QStringLiteral("refused.bmp"));
        // The checks return from this lambda only, so after a failed render the remaining ones
        // still run. An exception of another type is not caught here and fails the test as well.
        const auto expectRefusal = [&](const std::function<void()>& render) {
            try {
                render();
                QFAIL("a damaged picture was drawn");
            } catch (const EPicture& e) {
                QVERIFY2(e.message().startsWith(
                             QStringLiteral("Cannot read the picture \"%1\": ").arg(path)),
                         qPrintable(e.message()));
                QVERIFY2(e.message().contains(says), qPrintable(e.message()));
            }
        };
        expectRefusal([&] { FitPictureToScreen(path, bitmap, kPicture, zoom()); });
        // A refused picture must leave no bitmap behind. The name is shared by all rows, so a file
        // left by one row would make the later ones fail too.
        QVERIFY(!QFile::exists(bitmap));
        expectRefusal([&] { RenderPicture(path, kPicture, true); });
        // The file name serves as the key for this exception, so renaming that row's file would
        // bring the preview check back.
        if (name != QLatin1String("checksum.png"))
            expectRefusal([&] { LoadPreview(path, kPicture / 4); });
    }
};

// Starts a core application without a GUI, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
