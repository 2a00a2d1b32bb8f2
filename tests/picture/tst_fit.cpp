// SPDX-License-Identifier: GPL-3.0-or-later
// FitPictureToScreen and RenderPicture: geometry, sampling, black fill,
// clipping, colour spaces, partial decoding and failure safety, checked
// through the pixels of real rendered bitmaps.
#include "bmpbuilder.h"
#include "jpegfixtures.h"
#include "picture/picture.h"
#include "picturechecks.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace quorvel;
using checks::ColourOf;
using checks::FitToBitmap;
using checks::MaxChannelDiff;
using checks::SettingsOf;
using fixtures::JpegOptions;
using fixtures::Space;

// Renders generated JPEGs and compares the pixels with a full decode that the test helpers sample
// on their own. The path is the same in most tests: build settings, encode a picture, fit it into
// screen.bmp through renderBitmap, then compare with ExpectedScreen. PictureRect is checked
// against hand-worked rectangles in geometry(), and later tests build on it. Failure tests put an
// old target in place first and expect it back unchanged. Rows and tests share one temporary
// folder, so source and target names are reused.
Q_DECLARE_METATYPE(quorvel::StretchMode)
Q_DECLARE_METATYPE(fixtures::Space)

namespace {

} // namespace

class TestFit : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Each call overwrites the same screen.bmp, so tests have to work with the returned image and
    // not with the file of an earlier call.
    QImage renderBitmap(const QString& source, QSize screen, const StretchSettings& s)
    {
        return FitToBitmap(source, path(QStringLiteral("screen.bmp")), screen, s);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before the other test functions run, so the code they call sees a path inside the
        // temporary folder.
        qputenv("QUORVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }

    void geometry_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<StretchMode>("mode");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("position");
        QTest::addColumn<QSize>("resize");
        QTest::addColumn<QRect>("rect"); // left, top, right, bottom exclusive

        // Takes edges and hands QRect a width and height. QRect's own right() and bottom() lie one
        // pixel inside these exclusive edges, so the two must not be mixed.
        const auto r = [](int l, int t, int rt, int b) { return QRect(l, t, rt - l, b - t); };
        const QSize none;
        // Centring a larger picture gives a negative corner: (800 - 1024) / 2 = -112 and (600 -
        // 768) / 2 = -84. The rectangle keeps the full picture size and is not clipped to the
        // screen.
        QTest::newRow("original larger, centred: cropped on all sides")
            << QSize(800, 600) << StretchMode::Original << QSize(1024, 768) << 0 << none
            << r(-112, -84, 912, 684);
        // The spare 499 columns and 399 rows are odd; halving rounds down to 249 and 199, so the
        // extra pixel goes to the right and the bottom.
        QTest::newRow("original smaller, centred")
            << QSize(800, 600) << StretchMode::Original << QSize(301, 201) << 0 << none
            << r(249, 199, 550, 400);
        // The Resize size counts, not the picture's: 1024 - 640 = 384 and 768 - 480 = 288.
        QTest::newRow("resize bottom right")
            << QSize(1024, 768) << StretchMode::Resize << QSize(320, 240) << 8 << QSize(640, 480)
            << r(384, 288, 1024, 768);
        QTest::newRow("resize bottom centre")
            << QSize(1024, 768) << StretchMode::Resize << QSize(320, 240) << 4 << QSize(640, 480)
            << r(192, 288, 832, 768);
        // A 4:3 picture fills an 8:5 screen completely, so the aspect ratio is not kept.
        QTest::newRow("fit ignores position -1")
            << QSize(320, 200) << StretchMode::FitToScreen << QSize(1024, 768) << -1 << none
            << r(0, 0, 320, 200);
        QTest::newRow("fit ignores position 8, upscaled")
            << QSize(333, 250) << StretchMode::FitToScreen << QSize(100, 75) << 8 << none
            << r(0, 0, 333, 250);
        // 9 is no known position and falls back to the top left corner, as -1 does in the next
        // row.
        QTest::newRow("original position 9 sits top left")
            << QSize(400, 300) << StretchMode::Original << QSize(301, 201) << 9 << none
            << r(0, 0, 301, 201);
        QTest::newRow("original position -1 sits top left, clipped")
            << QSize(400, 300) << StretchMode::Original << QSize(1024, 768) << -1 << none
            << r(0, 0, 1024, 768);
        // The right and bottom edges stay on the screen's, so the corner becomes 400 - 1024 = -624
        // and 300 - 768 = -468.
        QTest::newRow("original larger, bottom right: negative left")
            << QSize(400, 300) << StretchMode::Original << QSize(1024, 768) << 8 << none
            << r(-624, -468, 400, 300);
        // (400 - 851) / 2 is -225 and (300 - 455) / 2 is -77 in C++ division. A right shift would
        // give -226 and -78 and move the picture by a pixel.
        QTest::newRow("original odd difference truncates toward zero")
            << QSize(400, 300) << StretchMode::Original << QSize(851, 455) << 0 << none
            << r(-225, -77, 626, 378);
        // Only one axis is centred: the left edge is 400 - 120 = 280 and the top is (300 - 90) / 2
        // = 105.
        QTest::newRow("original right centre")
            << QSize(400, 300) << StretchMode::Original << QSize(120, 90) << 2 << none
            << r(280, 105, 400, 195);
        QTest::newRow("original top centre") << QSize(400, 300) << StretchMode::Original
                                             << QSize(120, 90) << 3 << none << r(140, 0, 260, 90);
        QTest::newRow("original left centre") << QSize(400, 300) << StretchMode::Original
                                              << QSize(120, 90) << 1 << none << r(0, 105, 120, 195);
        QTest::newRow("original top right") << QSize(400, 300) << StretchMode::Original
                                            << QSize(120, 90) << 6 << none << r(280, 0, 400, 90);
        QTest::newRow("original bottom left") << QSize(400, 300) << StretchMode::Original
                                              << QSize(120, 90) << 7 << none << r(0, 210, 120, 300);
        // Enlarging and clipping together: the 160x120 picture becomes 700x500, of which the
        // middle 300x200 is seen.
        QTest::newRow("resize larger than the screen, centred, enlarged")
            << QSize(300, 200) << StretchMode::Resize << QSize(160, 120) << 0 << QSize(700, 500)
            << r(-200, -150, 500, 350);
        // 0x7000 is 28672, so the left edge lies at -28372 and only the last 300 columns are
        // visible. Each picture column is about 179 pixels wide there, so just columns 158 and 159
        // show.
        QTest::newRow("resize much wider than the screen")
            << QSize(300, 200) << StretchMode::Resize << QSize(160, 120) << 8 << QSize(0x7000, 90)
            << r(300 - 0x7000, 110, 300, 200);
        // The result has to equal QRect() itself. QRect compares coordinates, so another empty
        // rectangle, such as one of zero width in the middle of the screen, would fail.
        QTest::newRow("resize zero width: all black")
            << QSize(300, 200) << StretchMode::Resize << QSize(160, 120) << 0 << QSize(0, 100)
            << QRect();
        // A negative height is treated like zero, not as a request to flip the picture.
        QTest::newRow("resize negative height: all black")
            << QSize(300, 200) << StretchMode::Resize << QSize(160, 120) << 5 << QSize(100, -4)
            << QRect();
    }

    void geometry()
    {
        QFETCH(QSize, screen);
        QFETCH(StretchMode, mode);
        QFETCH(QSize, picture);
        QFETCH(int, position);
        QFETCH(QSize, resize);
        QFETCH(QRect, rect);

        const StretchSettings s = SettingsOf(mode, position, resize);
        // Checked before any rendering, so a failure here points to the arithmetic and not to
        // decoding or sampling.
        QCOMPARE(PictureRect(screen, picture, s), rect);

        const QString source =
            fixtures::MakePatternJpeg(m_dir.path(), picture.width(), picture.height());
        const QImage reference = fixtures::DecodeJpeg(source);
        QVERIFY(!reference.isNull());
        const QImage bitmap = renderBitmap(source, screen, s);
        QVERIFY(!bitmap.isNull());
        // Uses the row's hand-worked rectangle, not the result of PictureRect, so a renderer that
        // places the picture by other rules is caught as well.
        const QImage expected = fixtures::ExpectedScreen(reference, screen, rect);
        // FirstDifference gives an empty text for equal images; otherwise the text shows up in the
        // failure message.
        QCOMPARE(fixtures::FirstDifference(bitmap, expected), QString());
    }

    // A 2x2 picture into 5x3: each destination pixel takes the source pixel
    // under its centre.
    void exactSampling_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<StretchMode>("mode");
        QTest::addColumn<int>("position");
        QTest::addColumn<QSize>("resize");
        QTest::addColumn<QStringList>("expected");

        const QSize none;
        // The centre of column x falls on (2x + 1) * 2 / 10 in the picture: 0.2, 0.6, 1.0, 1.4,
        // 1.8. A centre exactly on the border takes the later pixel, so column 2 is already G.
        // Rows follow the same rule with 6 as the divisor.
        QTest::newRow("fit 5x3") << QSize(5, 3) << StretchMode::FitToScreen << -1 << none
                                 << QStringList{"RRGGG", "BBWWW", "BBWWW"};
        QTest::newRow("fit 3x5") << QSize(3, 5) << StretchMode::FitToScreen << 0 << none
                                 << QStringList{"RGG", "RGG", "BWW", "BWW", "BWW"};
        // (5 - 2) / 2 = 1 and (3 - 2) / 2 = 0, so the picture starts in column 1 of the top row.
        QTest::newRow("original centred on 5x3") << QSize(5, 3) << StretchMode::Original << 0
                                                 << none << QStringList{"-RG--", "-BW--", "-----"};
        // One row stands for both picture rows. Its centre lies exactly between them, so the lower
        // row B, W is taken.
        QTest::newRow("resize 3x1 at bottom right")
            << QSize(5, 3) << StretchMode::Resize << 8 << QSize(3, 1)
            << QStringList{"-----", "-----", "--BWW"};
        // The corner is (-1,-1), so the screen shows columns 1 to 5 of 7 and rows 1 to 3 of 5.
        // Sampling has to count from the picture's corner, not from the screen's.
        QTest::newRow("resize 7x5 centred, clipped")
            << QSize(5, 3) << StretchMode::Resize << 0 << QSize(7, 5)
            << QStringList{"RRGGG", "BBWWW", "BBWWW"};
        // The corner is 1 - 2 = -1 on both axes, so the single screen pixel shows the lower right
        // picture pixel.
        QTest::newRow("original 1x1 screen")
            << QSize(1, 1) << StretchMode::Original << 8 << none << QStringList{"W"};
    }

    void exactSampling()
    {
        QFETCH(QSize, screen);
        QFETCH(StretchMode, mode);
        QFETCH(int, position);
        QFETCH(QSize, resize);
        QFETCH(QStringList, expected);

        QImage tiny(2, 2, QImage::Format_RGB888);
        tiny.setPixel(0, 0, ColourOf('R'));
        tiny.setPixel(1, 0, ColourOf('G'));
        tiny.setPixel(0, 1, ColourOf('B'));
        tiny.setPixel(1, 1, ColourOf('W'));
        JpegOptions o;
        o.quality = 100;
        // With coarser sampling, neighbouring pixels would share their chroma, and the four
        // colours of a 2x2 picture would run together.
        o.hSamp = o.vSamp = 1;
        const QString source = path(QStringLiteral("tiny.jpg"));
        fixtures::WriteFile(source, fixtures::EncodeJpeg(tiny, o));

        const QImage bitmap = renderBitmap(source, screen, SettingsOf(mode, position, resize));
        QVERIFY(!bitmap.isNull());
        // Comes before the loops, which read the bitmap at each expected position.
        QCOMPARE(bitmap.size(), screen);
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                const char want = expected[y].at(x).toLatin1();
                const QRgb got = bitmap.pixel(x, y);
                // Uncovered pixels have to be exactly black. ColourOf would turn '-' into black as
                // well, but the tolerance below would then let a faint stain pass.
                if (want == '-')
                    QVERIFY2((got & 0xFFFFFF) == 0,
                             qPrintable(QStringLiteral("(%1,%2) not black").arg(x).arg(y)));
                else
                    QVERIFY2(MaxChannelDiff(got, ColourOf(want)) <= 16,
                             qPrintable(QStringLiteral("(%1,%2) is %3, expected %4")
                                            .arg(x)
                                            .arg(y)
                                            .arg(got & 0xFFFFFF, 6, 16)
                                            .arg(QLatin1Char(want))));
            }
    }

    // Cropped columns and skipped rows give exactly the pixels of a full
    // decode, whatever the file's structure.
    void partialDecodeMatchesFullDecode_data()
    {
        QTest::addColumn<int>("hSamp");
        QTest::addColumn<int>("vSamp");
        QTest::addColumn<Space>("space");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("restartRows");

        // The first two numbers are the luma sampling factors: 2 and 2 mean that one chroma sample
        // serves 2x2 pixels, so a crop can begin in the middle of a shared sample.
        QTest::newRow("4:2:0") << 2 << 2 << Space::YCbCr << false << 0;
        QTest::newRow("4:2:2") << 2 << 1 << Space::YCbCr << false << 0;
        QTest::newRow("4:4:0") << 1 << 2 << Space::YCbCr << false << 0;
        QTest::newRow("4:4:4") << 1 << 1 << Space::YCbCr << false << 0;
        QTest::newRow("grayscale") << 1 << 1 << Space::Gray << false << 0;
        QTest::newRow("progressive 4:2:0") << 2 << 2 << Space::YCbCr << true << 0;
        // One restart interval per row of blocks. The decoder starts afresh at each marker, also
        // when the rows before it are skipped.
        QTest::newRow("restart markers 4:2:0") << 2 << 2 << Space::YCbCr << false << 1;
    }

    void partialDecodeMatchesFullDecode()
    {
        QFETCH(int, hSamp);
        QFETCH(int, vSamp);
        QFETCH(Space, space);
        QFETCH(bool, progressive);
        QFETCH(int, restartRows);

        JpegOptions o;
        o.hSamp = hSamp;
        o.vSamp = vSamp;
        o.space = space;
        o.progressive = progressive;
        o.restartRows = restartRows;
        // Both sides leave 5 pixels over when divided by 16 (517 = 32 * 16 + 5, 389 = 24 * 16 +
        // 5), so the right and bottom blocks are only partly used.
        const QSize picture(517, 389);
        const QString source =
            fixtures::MakePatternJpeg(m_dir.path(), picture.width(), picture.height(), o);
        const QImage reference = fixtures::DecodeJpeg(source);
        QVERIFY(!reference.isNull());

        // The first three cases cut 203x151 pixels from the middle, the far corner and the origin;
        // centred, that is from column 157 and row 119. The others enlarge with clipping, shrink
        // to part of the screen, and fill a smaller and a larger screen.
        const struct
        {
            QSize screen;
            StretchSettings settings;
        } cases[] = {
            {{203, 151}, SettingsOf(StretchMode::Original, 0)},
            {{203, 151}, SettingsOf(StretchMode::Original, 8)},
            {{203, 151}, SettingsOf(StretchMode::Original, 5)},
            {{250, 170}, SettingsOf(StretchMode::Resize, 0, {900, 700})},
            {{250, 170}, SettingsOf(StretchMode::Resize, 2, {131, 97})},
            {{250, 170}, SettingsOf(StretchMode::FitToScreen, -1)},
            {{1000, 800}, SettingsOf(StretchMode::FitToScreen, -1)},
        };
        for (const auto& c : cases) {
            // PictureRect supplies the expected place here, so this test speaks only about pixels;
            // a wrong rectangle is for geometry() to find.
            const QRect rect = PictureRect(c.screen, picture, c.settings);
            const QImage bitmap = renderBitmap(source, c.screen, c.settings);
            QVERIFY(!bitmap.isNull());
            const QString diff = fixtures::FirstDifference(
                bitmap, fixtures::ExpectedScreen(reference, c.screen, rect));
            // The data row names only the structure of the file, so the message has to tell which
            // of the cases failed.
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("mode %1 position %2 on %3x%4: %5")
                                                    .arg(int(c.settings.mode))
                                                    .arg(c.settings.position)
                                                    .arg(c.screen.width())
                                                    .arg(c.screen.height())
                                                    .arg(diff)));
        }
    }

    // Grayscale and the four-ink spaces come out as the right RGB colours.
    void colourSpaces_data()
    {
        QTest::addColumn<Space>("space");
        QTest::addColumn<bool>("adobeMarker");

        QTest::newRow("YCbCr") << Space::YCbCr << true;
        QTest::newRow("grayscale") << Space::Gray << true;
        // Files with this marker store the inks inverted, so the same four bytes mean opposite
        // colours in this row and the next.
        QTest::newRow("CMYK, Adobe marker (inverted inks)") << Space::Cmyk << true;
        QTest::newRow("CMYK, no marker (plain inks)") << Space::Cmyk << false;
        // There is no YCCK row without the marker, because libjpeg takes four components without
        // one to be plain CMYK.
        QTest::newRow("YCCK, Adobe marker") << Space::Ycck << true;
    }

    void colourSpaces()
    {
        QFETCH(Space, space);
        QFETCH(bool, adobeMarker);

        // Six 16x16 blocks of pure colours: flat blocks decode almost exactly.
        const char layout[2][4] = {"RGB", "WYC"};
        QImage blocks(48, 32, QImage::Format_RGB888);
        // The picture is exactly three blocks by two, so x / 16 stays within 0 to 2 and never
        // reaches the terminating zero of a layout row.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x)
                blocks.setPixel(x, y, ColourOf(layout[y / 16][x / 16]));
        JpegOptions o;
        o.space = space;
        o.adobeMarker = adobeMarker;
        const QString source = path(QStringLiteral("colours.jpg"));
        fixtures::WriteFile(source, fixtures::EncodeJpeg(blocks, o));

        // The screen has the size of the picture, so pixels map one to one and only the colour
        // conversion is tested.
        const QImage bitmap =
            renderBitmap(source, QSize(48, 32), SettingsOf(StretchMode::Original, -1));
        QVERIFY(!bitmap.isNull());
        for (int by = 0; by < 2; ++by)
            for (int bx = 0; bx < 3; ++bx) {
                // The sample is taken near the middle of the block, away from its borders; the
                // last block is read at (40,24).
                const QRgb got = bitmap.pixel(bx * 16 + 8, by * 16 + 8);
                QRgb want = ColourOf(layout[by][bx]);
                // The expected gray is the usual weighted luma, cut to an integer: pure red gives
                // 255 * 299 / 1000 = 76 and yellow gives 225. All three channels must also agree
                // exactly, since a tint could hide within the tolerance.
                if (space == Space::Gray) {
                    const int g =
                        (qRed(want) * 299 + qGreen(want) * 587 + qBlue(want) * 114) / 1000;
                    want = qRgb(g, g, g);
                    QVERIFY(qRed(got) == qGreen(got) && qGreen(got) == qBlue(got));
                }
                QVERIFY2(MaxChannelDiff(got, want) <= 6,
                         qPrintable(QStringLiteral("block %1,%2 is %3, expected %4")
                                        .arg(bx)
                                        .arg(by)
                                        .arg(got & 0xFFFFFF, 6, 16)
                                        .arg(want & 0xFFFFFF, 6, 16)));
            }
    }

    // A picture that cannot be decoded raises, and the old bitmap stays.
    void badSourceKeepsTarget_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty name: no file at all
        QTest::addColumn<bool>("exists");

        const QByteArray good = fixtures::EncodeJpeg(fixtures::Pattern(300, 200));
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("garbage") << QByteArray(5000, 'x') << true;
        QTest::newRow("header only") << good.left(600) << true;
        QTest::newRow("truncated half way") << good.left(good.size() / 2) << true;
        // Only the two bytes of the end marker are missing. The pixel data is complete, yet the
        // file still counts as cut off and has to be refused.
        QTest::newRow("truncated before the end marker") << good.left(good.size() - 2) << true;
        // Overwriting 64 bytes in place keeps the length and both ends of the file, so a check of
        // its start, end or size would not notice the damage.
        QByteArray corrupt = good;
        for (qsizetype i = corrupt.size() / 3; i < corrupt.size() / 3 + 64; ++i)
            corrupt[i] = char(0xFF);
        QTest::newRow("corrupt entropy data") << corrupt << true;
        QTest::newRow("PNG signature") << QByteArray("\x89PNG\r\n\x1a\n0000000000000000") << true;
    }

    void badSourceKeepsTarget()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);

        const QString source = path(QStringLiteral("bad.jpg"));
        const QString target = path(QStringLiteral("target.bmp"));
        // Clears the file of the row before; otherwise the "missing" row would find one.
        QFile::remove(source);
        if (exists)
            fixtures::WriteFile(source, content);
        const QByteArray old("the previous wallpaper, byte for byte");
        fixtures::WriteFile(target, old);
        // At 300x200 both modes show the whole of the good picture, so damage near its end
        // concerns visible rows in either mode.
        for (StretchMode mode : {StretchMode::FitToScreen, StretchMode::Original}) {
            QVERIFY_THROWS_EXCEPTION(EPicture, FitPictureToScreen(source, target, QSize(300, 200),
                                                                  SettingsOf(mode, -1)));
            QCOMPARE(fixtures::ReadFile(target), old);
        }
        // RenderPicture has no target to protect, but it must raise too and not hand back a partly
        // decoded image.
        QVERIFY_THROWS_EXCEPTION(EPicture, RenderPicture(source, QSize(300, 200), true));
        QVERIFY(QDir(m_dir.path()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void messageNamesTheFile()
    {
        const QString source = path(QStringLiteral("broken.jpg"));
        fixtures::WriteFile(source, fixtures::EncodeJpeg(fixtures::Pattern(64, 64)).left(300));
        // The exception is caught by hand because its text has to contain the name of the picture.
        try {
            FitPictureToScreen(source, path(QStringLiteral("x.bmp")), QSize(10, 10),
                               SettingsOf(StretchMode::FitToScreen, -1));
            QFAIL("no error");
        } catch (const EPicture& e) {
            QVERIFY2(e.message().contains(QLatin1String("broken.jpg")), qPrintable(e.message()));
        }
        // No target existed before, so the failed call must not leave a new one behind.
        QVERIFY(!QFile::exists(path(QStringLiteral("x.bmp"))));
    }

    // A target that cannot be written raises and keeps the old file.
    void unwritableTarget()
    {
        const QString source = fixtures::MakePatternJpeg(m_dir.path(), 320, 240);
        QVERIFY_THROWS_EXCEPTION(
            EPicture, FitPictureToScreen(source, path(QStringLiteral("no/such/folder/x.bmp")),
                                         QSize(64, 48), SettingsOf(StretchMode::FitToScreen, -1)));

        // A full disk, imitated by a file size limit below the bitmap's size.
        const QString target = path(QStringLiteral("full.bmp"));
        const QByteArray old(100, 'o');
        fixtures::WriteFile(target, old);
        rlimit saved{};
        // The present limits are saved first, as they are needed to undo the change below.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the process when a file grows past the limit. Ignored, it
        // lets the write fail with an error that the code can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // The pixels alone need 320 * 240 * 3 = 230400 bytes, so 4096 stops the write early. Only
        // the soft limit changes, because an ordinary process may raise that one again but not a
        // lowered hard limit.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The outcome is only noted while the limit is in force. A failing QVERIFY returns at once
        // and would leave the limit and the signal setting to the tests that follow.
        bool threw = false;
        QString message;
        try {
            FitPictureToScreen(source, target, QSize(320, 240),
                               SettingsOf(StretchMode::FitToScreen, -1));
        } catch (const EPicture& e) {
            threw = true;
            message = e.message();
        }
        // Both settings go back before the first check, and before other tests write larger files.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(threw);
        QVERIFY2(message.contains(QLatin1String("full.bmp")), qPrintable(message));
        // The old file is 100 bytes long, so even the few bytes that fit under the limit would
        // show if they had gone straight into the target.
        QCOMPARE(fixtures::ReadFile(target), old);
        QVERIFY(QDir(m_dir.path()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void invalidScreenSize()
    {
        const QString source = fixtures::MakePatternJpeg(m_dir.path(), 320, 240);
        // Here the picture is good and only the screen is empty, so the error has to come from the
        // size.
        QVERIFY_THROWS_EXCEPTION(
            EPicture, FitPictureToScreen(source, path("z.bmp"), QSize(0, 10), StretchSettings{}));
        QVERIFY(!QFile::exists(path("z.bmp")));
    }

    // The saver's picture: stretched over the area, or centred at its own
    // size; opaque 32-bit pixels.
    void renderPicture_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<QSize>("picture");

        // The stretched row enlarges on purpose, since an exact comparison is not possible for a
        // stretched downscale; renderPictureDownscaleIsClose covers that case with a tolerance.
        QTest::newRow("stretch, enlarged") << QSize(400, 287) << true << QSize(160, 120);
        QTest::newRow("own size, centred, cropped") << QSize(300, 187) << false << QSize(517, 389);
        QTest::newRow("own size, centred, smaller") << QSize(400, 287) << false << QSize(160, 120);
    }

    void renderPicture()
    {
        QFETCH(QSize, area);
        QFETCH(bool, stretch);
        QFETCH(QSize, picture);

        const QString source =
            fixtures::MakePatternJpeg(m_dir.path(), picture.width(), picture.height());
        const QImage image = RenderPicture(source, area, stretch);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 255);
        // Stretching has to match FitToScreen, and the picture's own size has to match Original at
        // position 0. Both ways of rendering are thereby held to the same geometry.
        const StretchSettings s = stretch ? SettingsOf(StretchMode::FitToScreen, -1)
                                          : SettingsOf(StretchMode::Original, 0);
        const QImage expected = fixtures::ExpectedScreen(fixtures::DecodeJpeg(source), area,
                                                         PictureRect(area, picture, s));
        QCOMPARE(fixtures::FirstDifference(image, expected), QString());
    }

    // A stretched downscale may decode at a reduced DCT size: close to the
    // exact sampling of a smooth picture, not equal.
    void renderPictureDownscaleIsClose()
    {
        // In a gradient this gentle the choice of sample hardly matters: one target column spans
        // 1600 / 300 = 5.3 source columns, in which red changes by less than one level.
        QImage smooth(1600, 1200, QImage::Format_RGB888);
        for (int y = 0; y < smooth.height(); ++y)
            for (int x = 0; x < smooth.width(); ++x)
                smooth.setPixel(x, y, qRgb(x * 255 / 1600, y * 255 / 1200, 128));
        const QString source = path(QStringLiteral("smooth.jpg"));
        fixtures::WriteFile(source, fixtures::EncodeJpeg(smooth));
        const QSize area(300, 211);
        const QImage image = RenderPicture(source, area, true);
        const QImage expected =
            fixtures::ExpectedScreen(fixtures::DecodeJpeg(source), area, QRect(QPoint(), area));
        // The largest difference is collected over the whole area, so a failure reports how far
        // off the result is and not just the first bad pixel.
        int worst = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                worst = std::max(worst, MaxChannelDiff(image.pixel(x, y), expected.pixel(x, y)));
        QVERIFY2(worst <= 6, qPrintable(QString::number(worst)));
    }

    // The 65x49 list preview of a JPEG or a bitmap, stretched. Plain 24-
    // and 32-bit bitmaps are sampled from the file, others decoded whole.
    void preview_data()
    {
        QTest::addColumn<QString>("name");
        // Kept as int and not as BmpKind, so that -1 can stand beside the bitmap kinds.
        QTest::addColumn<int>("bmpKind"); // -1: JPEG
        QTest::newRow("jpeg") << QStringLiteral("quads.JPG") << -1;
        // The file names mix upper and lower case in the extension, so each spelling has to lead
        // to the right reader.
        QTest::newRow("bitmap 24 bits")
            << QStringLiteral("quads.BMP") << int(fixtures::BmpKind::Bits24);
        QTest::newRow("bitmap 24 bits top-down")
            << QStringLiteral("quads.bmp") << int(fixtures::BmpKind::Bits24TopDown);
        QTest::newRow("bitmap 32 bits")
            << QStringLiteral("quads.Bmp") << int(fixtures::BmpKind::Bits32);
        QTest::newRow("bitmap 8 bits")
            << QStringLiteral("quads.BMP") << int(fixtures::BmpKind::Bits8);
    }

    void preview()
    {
        QFETCH(QString, name);
        QFETCH(int, bmpKind);
        const char layout[2][3] = {"RG", "BW"};
        // Numbers the quadrants row by row: (900,200) gives 0 * 2 + 1 = 1. The palette has to list
        // its colours in the same order as the layout.
        const auto quadrant = [](int x, int y) { return (y / 500) * 2 + x / 800; };
        const QList<QRgb> palette = {ColourOf('R'), ColourOf('G'), ColourOf('B'), ColourOf('W')};
        const QString source = path(name);
        if (bmpKind >= 0) {
            fixtures::WriteFile(source, fixtures::MakeBmp(fixtures::BmpKind(bmpKind), 1600, 1000,
                                                          palette, quadrant));
        } else {
            QImage quads(1600, 1000, QImage::Format_RGB888);
            for (int y = 0; y < quads.height(); ++y)
                for (int x = 0; x < quads.width(); ++x)
                    quads.setPixel(x, y, palette[quadrant(x, y)]);
            fixtures::WriteFile(source, fixtures::EncodeJpeg(quads));
        }

        const QImage preview = LoadPreview(source, QSize(65, 49));
        QCOMPARE(preview.size(), QSize(65, 49));
        // Every pixel away from the quadrant borders has its quadrant's colour.
        for (int y = 0; y < 49; ++y)
            for (int x = 0; x < 65; ++x) {
                // Works in half pixels to stay with integers: the centre of column x is 2x + 1 and
                // the border is 65. This skips columns 31 to 33 and rows 23 to 25, where the
                // colours may mix.
                if (std::abs(x * 2 + 1 - 65) <= 2 || std::abs(y * 2 + 1 - 49) <= 2)
                    continue;
                const QRgb got = preview.pixel(x, y);
                // The comparisons serve as indexes 0 and 1: column 34 gives 68 >= 65 and so the
                // right half.
                const QRgb want = ColourOf(layout[y * 2 >= 49][x * 2 >= 65]);
                QVERIFY2(
                    MaxChannelDiff(got, want) <= 8,
                    qPrintable(
                        QStringLiteral("(%1,%2) is %3").arg(x).arg(y).arg(got & 0xFFFFFF, 6, 16)));
                QCOMPARE(qAlpha(got), 255);
            }
    }

    void previewOfBadFilesRaises()
    {
        const QString jpg = path(QStringLiteral("bad-preview.JPG"));
        const QString bmp = path(QStringLiteral("bad-preview.BMP"));
        // The names look right and the content is junk, so the error has to come from reading the
        // file and not from its extension.
        fixtures::WriteFile(jpg, QByteArray(100, 'j'));
        fixtures::WriteFile(bmp, QByteArray(100, 'b'));
        QVERIFY_THROWS_EXCEPTION(EPicture, LoadPreview(jpg, QSize(65, 49)));
        QVERIFY_THROWS_EXCEPTION(EPicture, LoadPreview(bmp, QSize(65, 49)));
        // A folder exists at this path but is no picture, which has to raise as well.
        QVERIFY_THROWS_EXCEPTION(EPicture, LoadPreview(m_dir.path(), QSize(65, 49)));
    }
};

// Runs as a console application, so the tests need no display.
QTEST_GUILESS_MAIN(TestFit)
#include "tst_fit.moc"
