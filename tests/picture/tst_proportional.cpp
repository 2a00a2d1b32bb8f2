// SPDX-License-Identifier: GPL-3.0-or-later
// The two modes that keep the picture's proportions: Zoom covers the screen
// and cuts the overflow, Scale shows the whole picture with black bars. The
// geometry is exact, a round disc stays round, positions place the picture
// as for "Original size", and every monitor gets its own fit.
#include "common/registry.h"
#include "jpegfixtures.h"
#include "picture/desktop.h"
#include "picture/picture.h"
#include "picturechecks.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvel;
using checks::FitToBitmap;
using checks::SettingsOf;

// Registers the enum with Qt's meta-type system, so that addColumn<StretchMode> and QFETCH can
// carry it in the data tables. The macro specialises a Qt template and has to stand at global
// scope, hence the full name.
Q_DECLARE_METATYPE(quorvel::StretchMode)

namespace {

// A blue picture with a red disc of 4/5 of its shorter side, centred.
QImage discPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(QColor(0, 0, 255));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 0));
    // The disc leaves a margin of a tenth of the shorter side. A 600 x 400 picture gets a disc of
    // 320 pixels, and zoomed to 320 x 180 (factor 0.533) it is about 171 high, so the centred disc
    // still fits uncut and its roundness can be measured.
    const double d = std::min(size.width(), size.height()) * 0.8;
    painter.drawEllipse(QRectF((size.width() - d) / 2.0, (size.height() - d) / 2.0, d, d));
    return image;
}

bool isBlack(QRgb c)
{
    // The test is exact, with no tolerance: bars are filled, not decoded, so even a value of 1 in
    // one channel counts as a failure. Alpha is ignored.
    return qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0;
}
bool isRed(QRgb c)
{
    // The limits leave room for JPEG losses and for the blended rim. Between blue and red, a rim
    // pixel counts only when it is more than about three fifths red, so the box is taken at the
    // same level in the source and in the render.
    return qRed(c) > 160 && qBlue(c) < 100;
}
bool isPicture(QRgb c)
{
    // Pure red, pure blue and their blends along the rim all sum to about 255, far above 90. This
    // is not the opposite of isBlack: a dark grey such as (20,20,20) satisfies neither, so it
    // fails wherever it appears.
    return qRed(c) + qGreen(c) + qBlue(c) > 90;
}

// The bounding box of the red pixels.
QRect redBox(const QImage& image)
{
    // A default QRect is null, and uniting it with another rectangle gives that other one, so the
    // first red pixel starts the box. Without red pixels the box stays empty, which rendering()
    // checks before it measures anything.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isRed(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

// The slots build on each other's ground: geometry() pins PictureRect to numbers worked out by
// hand, and the rendering slots then use PictureRect as the reference for which pixels must be
// picture and which must be bar. A change in the geometry therefore has to be settled in
// geometry() first.
class TestProportional : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString writeDisc(QSize size)
    {
        // The size is part of the name, so one encoded file serves all rows that use the same
        // size, and two sizes can never share a file.
        const QString file =
            path(QStringLiteral("disc%1x%2.jpg").arg(size.width()).arg(size.height()));
        if (!QFile::exists(file))
            fixtures::WriteFile(file, fixtures::EncodeJpeg(discPicture(size)));
        return file;
    }

    QImage fitBitmap(const QString& source, QSize screen, const StretchSettings& s)
    {
        // Each call writes to the same target name, so a test must work on the returned image and
        // not on a file left by an earlier call.
        return FitToBitmap(source, path(QStringLiteral("screen.bmp")), screen, s);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Qt Test runs this slot before all others, so the variable is set before
        // newAccountDefaults() deletes and rewrites the file at RegistryFilePath().
        qputenv("QUORVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }

    void geometry_data()
    {
        // The expected rectangle is in screen coordinates and covers the whole scaled picture. A
        // negative left or top is the part that Zoom cuts off, a positive one is the width of a
        // bar.
        QTest::addColumn<StretchMode>("mode");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("position");
        QTest::addColumn<QRect>("rect");
        const StretchMode zoom = StretchMode::Zoom;
        const StretchMode scale = StretchMode::Scale;
        // Landscape picture (3:2) on a 16:9 screen.
        QTest::newRow("zoom landscape centre")
            << zoom << QSize(1920, 1080) << QSize(6000, 4000) << 0 << QRect(0, -100, 1920, 1280);
        // No position (-1) and a number out of range (9, next row) are both expected to centre the
        // picture, exactly like 0.
        QTest::newRow("zoom landscape none")
            << zoom << QSize(1920, 1080) << QSize(6000, 4000) << -1 << QRect(0, -100, 1920, 1280);
        QTest::newRow("zoom landscape out of range")
            << zoom << QSize(1920, 1080) << QSize(6000, 4000) << 9 << QRect(0, -100, 1920, 1280);
        // Zoom takes the larger of 1920/6000 = 0.32 and 1080/4000 = 0.27, which gives 1920 x 1280.
        // The height overflows by 200: centred, 100 go at the top; at the bottom, all 200 do.
        QTest::newRow("zoom landscape bottom centre")
            << zoom << QSize(1920, 1080) << QSize(6000, 4000) << 4 << QRect(0, -200, 1920, 1280);
        QTest::newRow("zoom landscape bottom right")
            << zoom << QSize(1920, 1080) << QSize(6000, 4000) << 8 << QRect(0, -200, 1920, 1280);
        // Scale takes the smaller factor, 0.27, which gives 1620 x 1080. The 300 spare columns are
        // split into bars of 150.
        QTest::newRow("scale landscape centre")
            << scale << QSize(1920, 1080) << QSize(6000, 4000) << 0 << QRect(150, 0, 1620, 1080);
        QTest::newRow("scale landscape none")
            << scale << QSize(1920, 1080) << QSize(6000, 4000) << -1 << QRect(150, 0, 1620, 1080);
        QTest::newRow("scale landscape bottom centre")
            << scale << QSize(1920, 1080) << QSize(6000, 4000) << 4 << QRect(150, 0, 1620, 1080);
        // Position 8 pushes the picture to the right as well, so the whole 300 spare columns
        // become one bar on the left. There is no spare height, so top stays 0.
        QTest::newRow("scale landscape bottom right")
            << scale << QSize(1920, 1080) << QSize(6000, 4000) << 8 << QRect(300, 0, 1620, 1080);
        // Portrait picture (2:3) on the same screen.
        QTest::newRow("zoom portrait centre")
            << zoom << QSize(1920, 1080) << QSize(4000, 6000) << 0 << QRect(0, -900, 1920, 2880);
        // The factor is 1920/4000 = 0.48 and the height 2880, which is 1800 too much. The bottom
        // position cuts all of it at the top, the centre only 900.
        QTest::newRow("zoom portrait bottom right")
            << zoom << QSize(1920, 1080) << QSize(4000, 6000) << 8 << QRect(0, -1800, 1920, 2880);
        QTest::newRow("scale portrait centre")
            << scale << QSize(1920, 1080) << QSize(4000, 6000) << 0 << QRect(600, 0, 720, 1080);
        // Position 4 moves the picture only vertically. With no spare height the result equals the
        // centred one, 600 columns of bar on each side.
        QTest::newRow("scale portrait bottom centre")
            << scale << QSize(1920, 1080) << QSize(4000, 6000) << 4 << QRect(600, 0, 720, 1080);
        QTest::newRow("scale portrait bottom right")
            << scale << QSize(1920, 1080) << QSize(4000, 6000) << 8 << QRect(1200, 0, 720, 1080);
        // A portrait screen.
        QTest::newRow("zoom landscape on portrait")
            << zoom << QSize(1080, 1920) << QSize(6000, 4000) << 0 << QRect(-900, 0, 2880, 1920);
        // The width decides here: 1080/6000 = 0.18 gives a height of 720 and leaves 1200 rows.
        // Centred, the picture starts at row 600; at the bottom (next row) it starts at 1200.
        QTest::newRow("scale landscape on portrait")
            << scale << QSize(1080, 1920) << QSize(6000, 4000) << 0 << QRect(0, 600, 1080, 720);
        QTest::newRow("scale landscape on portrait, bottom")
            << scale << QSize(1080, 1920) << QSize(6000, 4000) << 4 << QRect(0, 1200, 1080, 720);
        // Same proportions: both fill the screen exactly.
        QTest::newRow("zoom same shape")
            << zoom << QSize(800, 600) << QSize(1024, 768) << 8 << QRect(0, 0, 800, 600);
        QTest::newRow("scale same shape")
            << scale << QSize(800, 600) << QSize(1024, 768) << 0 << QRect(0, 0, 800, 600);
        // Upscaling a small picture; the other side rounds to the nearest pixel.
        QTest::newRow("scale small up")
            << scale << QSize(800, 600) << QSize(301, 201) << 0 << QRect(0, 33, 800, 534);
        // The height decides: 600/201 turns 301 into 898.5, rounded to 899. The overflow of 99 is
        // halved towards zero, so left is -49 and not -50. In the row above, 201 * 800/301 = 534.2
        // rounds down to 534 and leaves bars of 33.
        QTest::newRow("zoom small up")
            << zoom << QSize(800, 600) << QSize(301, 201) << 0 << QRect(-49, 0, 899, 600);
    }

    void geometry()
    {
        QFETCH(StretchMode, mode);
        QFETCH(QSize, screen);
        QFETCH(QSize, picture);
        QFETCH(int, position);
        QFETCH(QRect, rect);
        QCOMPARE(PictureRect(screen, picture, SettingsOf(mode, position)), rect);
    }

    // Rendered: exact black bars (or none), picture everywhere else, and a
    // disc that stays round within a pixel.
    void rendering_data()
    {
        QTest::addColumn<StretchMode>("mode");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("position");
        for (const auto& [name, mode] :
             {std::pair{"zoom", StretchMode::Zoom}, std::pair{"scale", StretchMode::Scale}}) {
            // Two modes, four positions and four shapes give 32 rows. The position matters only
            // along the side where the picture and the screen differ in length.
            for (int position : {0, 4, 8, -1}) {
                QTest::addRow("%s landscape picture, landscape screen, %d", name, position)
                    << mode << QSize(320, 180) << QSize(600, 400) << position;
                QTest::addRow("%s portrait picture, landscape screen, %d", name, position)
                    << mode << QSize(320, 180) << QSize(400, 600) << position;
                QTest::addRow("%s landscape picture, portrait screen, %d", name, position)
                    << mode << QSize(180, 320) << QSize(600, 400) << position;
                // Both modes enlarge this one: 90 x 120 grows by 180/120 = 1.5 for Scale and by
                // 320/90, about 3.56, for Zoom.
                QTest::addRow("%s small picture made larger, %d", name, position)
                    << mode << QSize(320, 180) << QSize(90, 120) << position;
            }
        }
    }

    void rendering()
    {
        QFETCH(StretchMode, mode);
        QFETCH(QSize, screen);
        QFETCH(QSize, picture);
        QFETCH(int, position);
        const QString source = writeDisc(picture);
        const StretchSettings s = SettingsOf(mode, position);
        const QRect rect = PictureRect(screen, picture, s);
        const QImage bitmap = fitBitmap(source, screen, s);
        QCOMPARE(bitmap.size(), screen);
        // The picture's rectangle may reach beyond the screen; only the part they share can appear
        // in the bitmap. Every pixel outside it must be a bar.
        const QRect visible = rect & QRect(QPoint(0, 0), screen);
        if (mode == StretchMode::Zoom)
            QCOMPARE(visible, QRect(QPoint(0, 0), screen));
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                const QRgb c = bitmap.pixel(x, y);
                if (visible.contains(x, y))
                    QVERIFY2(isPicture(c),
                             qPrintable(QStringLiteral("(%1,%2) is black").arg(x).arg(y)));
                else
                    QVERIFY2(isBlack(c),
                             qPrintable(QStringLiteral("bar (%1,%2) not black").arg(x).arg(y)));
            }
        }
        // The disc, where the screen does not cut it, stays as round as it
        // was (within a pixel and a half), at the size the mode's factor gives.
        const QRect disc = redBox(bitmap);
        QVERIFY(!disc.isEmpty());
        // A box that touches a screen edge may have lost part of the disc, so its size says
        // nothing about roundness. QRect::right() and bottom() are the last pixel inside, hence
        // the - 1. Zoom does cut some rows: 400 x 600 on 320 x 180 makes the disc 256 high.
        const bool cut = disc.left() == 0 || disc.right() == screen.width() - 1 ||
                         disc.top() == 0 || disc.bottom() == screen.height() - 1;
        if (!cut) {
            // The JPEG's chroma makes the source's red a little uneven: the
            // render keeps the source disc's own shape, scaled by the factor.
            const QRect source = redBox(fixtures::DecodeJpeg(writeDisc(picture)));
            // One factor, taken from the width, is applied to both sides of the disc. If the
            // height were scaled by a different amount, the second comparison would fail.
            const double factor = double(rect.width()) / picture.width();
            QVERIFY2(std::abs(disc.width() - source.width() * factor) <= 1.5 &&
                         std::abs(disc.height() - source.height() * factor) <= 1.5,
                     qPrintable(QStringLiteral("disc %1 x %2 from %3 x %4")
                                    .arg(disc.width())
                                    .arg(disc.height())
                                    .arg(source.width())
                                    .arg(source.height())));
        }
    }

    // Each monitor zoomed or scaled to its own size; the saver's picture
    // centred in its area.
    void monitorsAndSaver()
    {
        const QString source = writeDisc(QSize(600, 400));
        // A landscape and a portrait monitor need different fits of the same 600 x 400 picture.
        // With Scale, A gets 135 x 90 with bars at the sides, and B gets 90 x 60 with bars above
        // and below.
        const QList<MonitorInfo> monitors{{QStringLiteral("A"), QRect(0, 0, 160, 90), true},
                                          {QStringLiteral("B"), QRect(160, 0, 90, 160), false}};
        const DesktopLayout layout = MakeDesktopLayout(monitors);
        for (StretchMode mode : {StretchMode::Zoom, StretchMode::Scale}) {
            const StretchSettings s = SettingsOf(mode, 0);
            FitPicturesToDesktop({source, source}, layout, s, path(QStringLiteral("desk.bmp")));
            QString problem;
            const QImage desk = fixtures::ReadBitmap24(path(QStringLiteral("desk.bmp")), &problem);
            QVERIFY2(!desk.isNull(), qPrintable(problem));
            for (int i = 0; i < 2; ++i) {
                // The copied part starts at (0,0), so the expected rectangle is worked out from
                // the monitor's size alone, without its place on the desktop.
                const QRect local = layout.localRect(i);
                const QImage part = desk.copy(local);
                const QRect visible = PictureRect(local.size(), QSize(600, 400), s) &
                                      QRect(QPoint(0, 0), local.size());
                for (int y = 0; y < part.height(); ++y) {
                    for (int x = 0; x < part.width(); ++x) {
                        const QRgb c = part.pixel(x, y);
                        QVERIFY(visible.contains(x, y) ? isPicture(c) : isBlack(c));
                    }
                }
            }
            // RenderPicture is given no position, and its result is held against the rectangle for
            // position 0, the centre.
            const QImage saver = RenderPicture(source, QSize(90, 160), mode);
            const QRect rect = PictureRect(QSize(90, 160), QSize(600, 400), s);
            QVERIFY(isPicture(saver.pixel(45, 80)));
            if (mode == StretchMode::Scale) {
                // The factor 90/600 = 0.15 gives 90 x 60, and (160 - 60) / 2 = 50 rows remain
                // above. The picture fills rows 50 to 109, so the checks at 49, 50, 109 and 110
                // catch a shift of a single row at either edge.
                QCOMPARE(rect, QRect(0, 50, 90, 60));
                QVERIFY(isBlack(saver.pixel(45, 49) & 0xFFFFFF));
                QVERIFY(isPicture(saver.pixel(45, 50)));
                QVERIFY(isPicture(saver.pixel(45, 109)));
                QVERIFY(isBlack(saver.pixel(45, 110) & 0xFFFFFF));
            }
        }
    }

    // Area averaging: a fine pattern of black and white columns made
    // smaller is grey, not a random pick of black or white.
    void downscaleAverages()
    {
        QImage stripes(400, 200, QImage::Format_RGB888);
        // The columns come in pairs, two black and then two white, so the pattern repeats every 4
        // pixels. Going from 400 to 100 wide, each target pixel covers one full period and should
        // average to about 127.
        for (int x = 0; x < 400; ++x) {
            for (int y = 0; y < 200; ++y)
                stripes.setPixelColor(x, y, (x / 2) % 2 ? Qt::white : Qt::black);
        }
        fixtures::JpegOptions options;
        // Top quality and equal sampling for all components keep the narrow stripes crisp in the
        // file, so grey in the result comes from the scaling and not from the encoder.
        options.quality = 100;
        options.hSamp = options.vSamp = 1;
        const QString source = path(QStringLiteral("stripes.jpg"));
        fixtures::WriteFile(source, fixtures::EncodeJpeg(stripes, options));
        const QImage bitmap = fitBitmap(source, QSize(100, 50), SettingsOf(StretchMode::Scale, 0));
        // Row 25 is the middle of the 50 rows, and the first and last five columns are left out.
        // Picking single source columns would give values near 0 or 255, well outside 90 to 165.
        for (int x = 5; x < 95; x += 7) {
            const int grey = qGreen(bitmap.pixel(x, 25));
            QVERIFY2(grey > 90 && grey < 165, qPrintable(QString::number(grey)));
        }
    }

    // A flat picture stays exactly its colour whatever the factor: the
    // weights of every pixel sum to one and the fixed-point sums neither
    // overflow (white is the largest value) nor drift. Both the bitmap file
    // and the in-memory image (4 bytes a pixel) are checked.
    void flatColourExact_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<StretchMode>("mode");
        const QList<std::pair<const char*, QColor>> colours{{"white", QColor(255, 255, 255)},
                                                            {"orange", QColor(200, 100, 50)}};
        for (const auto& [name, colour] : colours) {
            QTest::addRow("%s made smaller, zoom", name)
                << colour << QSize(1000, 700) << StretchMode::Zoom;
            QTest::addRow("%s made smaller, scale", name)
                << colour << QSize(700, 1000) << StretchMode::Scale;
            QTest::addRow("%s made larger, zoom", name)
                << colour << QSize(70, 50) << StretchMode::Zoom;
            // The factor is 180/1700, about 0.106, so every target pixel sums more than nine
            // source pixels in each direction. That is the longest sum in this table and the
            // hardest case for the fixed-point arithmetic.
            QTest::addRow("%s made much smaller, scale", name)
                << colour << QSize(3000, 1700) << StretchMode::Scale;
        }
    }

    void flatColourExact()
    {
        QFETCH(QColor, colour);
        QFETCH(QSize, picture);
        QFETCH(StretchMode, mode);
        QImage flat(picture, QImage::Format_RGB888);
        flat.fill(colour);
        const QString source = path(QStringLiteral("flat.jpg"));
        fixtures::WriteFile(source, fixtures::EncodeJpeg(flat));
        // The reference is the decoded file and not `colour`, because the JPEG's colour conversion
        // may already shift a value slightly. The picture is flat, so one pixel stands for all.
        const QRgb expected = fixtures::DecodeJpeg(source).pixel(0, 0) & 0xFFFFFF;
        const QSize screen(320, 180);
        const StretchSettings s = SettingsOf(mode, 0);
        const QRect visible = PictureRect(screen, picture, s) & QRect(QPoint(0, 0), screen);
        const QImage bitmap = fitBitmap(source, screen, s);
        const QImage image = RenderPicture(source, screen, mode);
        QCOMPARE(bitmap.size(), screen);
        QCOMPARE(image.size(), screen);
        // QRect::bottom() and right() are inclusive, so the loops use <=. Bars are left out, since
        // Scale would otherwise compare black with the colour.
        for (int y = visible.top(); y <= visible.bottom(); ++y) {
            for (int x = visible.left(); x <= visible.right(); ++x) {
                for (const QRgb c : {bitmap.pixel(x, y), image.pixel(x, y)}) {
                    // The mask drops the alpha byte, so that the bitmap and the in-memory image
                    // can be compared with the same value.
                    QVERIFY2((c & 0xFFFFFF) == expected,
                             qPrintable(QStringLiteral("(%1,%2) is %3, not %4")
                                            .arg(x)
                                            .arg(y)
                                            .arg(c & 0xFFFFFF, 6, 16)
                                            .arg(expected, 6, 16)));
                }
            }
        }
    }

    // Only a brand-new account gets the proportional default; a key that
    // exists keeps "missing means fit to screen".
    void newAccountDefaults()
    {
        // Without a stored file the account counts as new, and the defaults are written.
        QFile::remove(RegistryFilePath());
        WriteNewAccountStretchDefaults();
        StretchSettings s = ReadStretchSettings();
        QCOMPARE(s.mode, StretchMode::Zoom);
        QCOMPARE(s.position, 0);
        {
            // The block ends the registry object's life before the file is replaced by hand below.
            TRegistry reg;
            QVERIFY(reg.OpenKey(QLatin1String(kSettingsKey), true));
            QCOMPARE(reg.ReadString(QStringLiteral("StretchScreenSaver")), QStringLiteral("Zoom"));
        }
        // An existing key without the values.
        QFile store(RegistryFilePath());
        // WriteOnly truncates the file, so the defaults written above are gone. What remains is
        // the header and an empty key: the key exists, but none of its values do.
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Dravenik\\Quorvel]\n");
        store.close();
        WriteNewAccountStretchDefaults(); // the key exists: nothing is written
        s = ReadStretchSettings();
        QCOMPARE(s.mode, StretchMode::FitToScreen);
        QFile::remove(RegistryFilePath());
    }

    void modeWords()
    {
        QCOMPARE(StretchModeFromText(QStringLiteral("Zoom")), StretchMode::Zoom);
        QCOMPARE(StretchModeFromText(QStringLiteral("Scale")), StretchMode::Scale);
        // The stored words are case-sensitive. Lower-case "zoom" is as unknown as an empty text,
        // and both fall back to fit to screen.
        QCOMPARE(StretchModeFromText(QStringLiteral("zoom")), StretchMode::FitToScreen);
        QCOMPARE(StretchModeFromText(QStringLiteral("Original")), StretchMode::Original);
        QCOMPARE(StretchModeFromText(QStringLiteral("Resize")), StretchMode::Resize);
        QCOMPARE(StretchModeFromText(QString()), StretchMode::FitToScreen);
    }
};

// No display is needed, because the pictures are painted into QImage only. The .moc include below
// is required since the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestProportional)
#include "tst_proportional.moc"
