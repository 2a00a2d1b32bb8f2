// SPDX-License-Identifier: GPL-3.0-or-later
// Wallpapers of several monitors: the desktop layout, each monitor's part
// fitted as if it were the screen, one decoding pass per picture, and
// failures that leave every file as it was.
#include "bmpbuilder.h"
#include "jpegfixtures.h"
#include "picture/desktop.h"
#include "picture/jpegreader.h"
#include "picturechecks.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quorvel;
using checks::ReadScreenBitmap;
using checks::SettingsOf;

// Builds layouts from made-up monitors, renders pictures across them and compares each part with
// what FitPictureToScreen makes for a screen of that size. The single-screen render is thus the
// reference, and these tests hold only as far as it is right. Sources and part files are matched
// to monitors by their position in the list, and localRect turns a monitor's place into pixels of
// the desktop bitmap. Tests share one temporary folder and overwrite scratch files such as the
// single-screen render.
Q_DECLARE_METATYPE(quorvel::StretchMode)
Q_DECLARE_METATYPE(quorvel::MonitorInfo)

namespace {

MonitorInfo mon(const char* name, QRect rect, bool primary = false)
{
    return MonitorInfo{QString::fromLatin1(name), rect, primary};
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Qt Test calls initTestCase before the other test functions, so the variable is set
        // before any picture code is called from them.
        qputenv("QUORVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }

    void layout_data()
    {
        QTest::addColumn<QList<MonitorInfo>>("monitors");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QList<QRect>>("local");
        QTest::addColumn<int>("primary");

        // The bounds are the union of both monitors: 1024 + 800 = 1824 wide and as high as the
        // taller one, 768.
        QTest::newRow("side by side, different heights")
            << QList<MonitorInfo>{mon("LEFT", QRect(0, 0, 1024, 768), true),
                                  mon("RIGHT", QRect(1024, 0, 800, 600))}
            << QRect(0, 0, 1824, 768)
            << QList<QRect>{QRect(0, 0, 1024, 768), QRect(1024, 0, 800, 600)} << 0;
        // The union runs from (-1280,-200) to (1920,1080), which is 3200x1280. Local rectangles
        // subtract that corner, so the monitor at (0,0) lands at (1280,200).
        QTest::newRow("negative offsets, primary second")
            << QList<MonitorInfo>{mon("DP-2", QRect(-1280, -200, 1280, 1024)),
                                  mon("DP-1", QRect(0, 0, 1920, 1080), true)}
            << QRect(-1280, -200, 3200, 1280)
            << QList<QRect>{QRect(0, 0, 1280, 1024), QRect(1280, 200, 1920, 1080)} << 1;
        // Dropping the empty monitor moves LOW from index 2 to 1. The bounds reach 100 + 640 = 740
        // to the right and 500 + 240 = 740 down, with the gap included.
        QTest::newRow("stacked with a gap, empty monitor dropped, none primary")
            << QList<MonitorInfo>{mon("TOP", QRect(100, 0, 640, 480)), mon("OFF", QRect()),
                                  mon("LOW", QRect(0, 500, 320, 240))}
            << QRect(0, 0, 740, 740)
            << QList<QRect>{QRect(100, 0, 640, 480), QRect(0, 500, 320, 240)} << 0;
        // With no primary flag the expected index is 1, the larger monitor, so simply taking the
        // first entry would fail here.
        QTest::newRow("none primary, the larger listed second")
            << QList<MonitorInfo>{mon("SIDE", QRect(0, 0, 1024, 768)),
                                  mon("MAIN", QRect(1024, 0, 2560, 1440))}
            << QRect(0, 0, 3584, 1440)
            << QList<QRect>{QRect(0, 0, 1024, 768), QRect(1024, 0, 2560, 1440)} << 1;
    }

    void layout()
    {
        QFETCH(QList<MonitorInfo>, monitors);
        QFETCH(QRect, bounds);
        QFETCH(QList<QRect>, local);
        QFETCH(int, primary);
        const DesktopLayout l = MakeDesktopLayout(monitors);
        QCOMPARE(l.bounds, bounds);
        // Compared before the loop, since localRect(i) is then called for each expected index.
        QCOMPARE(l.monitors.size(), local.size());
        for (int i = 0; i < local.size(); ++i)
            QCOMPARE(l.localRect(i), local.at(i));
        QCOMPARE(l.primaryIndex(), primary);
    }

    void layoutWithoutMonitorsFails()
    {
        QVERIFY_THROWS_EXCEPTION(EPicture, MakeDesktopLayout({}));
        // A monitor of zero width counts as empty; once it is dropped none is left, which has to
        // fail just like an empty list.
        QVERIFY_THROWS_EXCEPTION(EPicture, MakeDesktopLayout({mon("A", QRect(0, 0, 0, 10))}));
    }

    // Each monitor's part, and its own bitmap, hold exactly what a screen of
    // that monitor's size gets; the rest of the desktop is black.
    void eachMonitorFittedAsAScreen_data()
    {
        QTest::addColumn<StretchMode>("mode");
        QTest::addColumn<int>("position");
        QTest::addColumn<QSize>("resize");
        QTest::newRow("fit") << StretchMode::FitToScreen << -1 << QSize();
        // The picture is 150x110 and the monitors are 120x90 and 70x60, so it is cropped on both.
        QTest::newRow("original centred, larger than one monitor")
            << StretchMode::Original << 0 << QSize();
        QTest::newRow("resize bottom right") << StretchMode::Resize << 8 << QSize(90, 50);
        // Drawn from its top left corner, the 150-pixel picture is wider than both monitors. It
        // has to stop at each monitor's edge and not run into the neighbour or past the desktop.
        QTest::newRow("original top left, spills past the right monitor")
            << StretchMode::Original << 5 << QSize();
    }

    void eachMonitorFittedAsAScreen()
    {
        QFETCH(StretchMode, mode);
        QFETCH(int, position);
        QFETCH(QSize, resize);
        const StretchSettings s = SettingsOf(mode, position, resize);
        const QString jpeg = fixtures::MakePatternJpeg(m_dir.path(), 150, 110);
        // Left monitor below and right of the origin; the right one smaller
        // and placed at a negative vertical offset.
        const DesktopLayout l = MakeDesktopLayout(
            {mon("A", QRect(0, 0, 120, 90), true), mon("B", QRect(120, -20, 70, 60))});
        const QString desktop = path(QStringLiteral("desk.bmp"));
        const QStringList parts{path(QStringLiteral("a.bmp")), path(QStringLiteral("b.bmp"))};
        // Both lists follow the order of the monitors: entry i of the sources and of the parts
        // belongs to monitor i.
        FitPicturesToDesktop({jpeg, jpeg}, l, s, desktop, parts);

        const QImage whole = ReadScreenBitmap(desktop);
        // The bounds run from y -20 to 90, hence 110 rows. Monitor A then starts at local row 20
        // and B ends at row 60, which leaves black areas above A and below B.
        QCOMPARE(whole.size(), QSize(190, 110));
        for (int i = 0; i < 2; ++i) {
            const QRect r = l.localRect(i);
            const QString single = path(QStringLiteral("single.bmp"));
            // Only the size of the rectangle is passed on, so the monitor's place on the desktop
            // cannot influence the reference.
            FitPictureToScreen(jpeg, single, r.size(), s);
            // The monitor's own file is byte for byte a one-screen render.
            QCOMPARE(fixtures::ReadFile(parts.at(i)), fixtures::ReadFile(single));
            const QImage expected = ReadScreenBitmap(single);
            QCOMPARE(fixtures::FirstDifference(whole.copy(r), expected), QString());
        }
        // Above the left monitor and below the right one: black.
        for (const QPoint p : {QPoint(0, 0), QPoint(119, 19), QPoint(150, 80), QPoint(189, 109)})
            QCOMPARE(whole.pixel(p), qRgb(0, 0, 0));
    }

    void singleMonitorMatchesOneScreen()
    {
        const QString jpeg = fixtures::MakePatternJpeg(m_dir.path(), 97, 61);
        const StretchSettings s = SettingsOf(StretchMode::Original, 0);
        // The offset (300,40) has to vanish: with one monitor the desktop is just its 80x50
        // pixels, and the file equals a plain screen render down to the last byte.
        const DesktopLayout l = MakeDesktopLayout({mon("ONLY", QRect(300, 40, 80, 50))});
        FitPicturesToDesktop({jpeg}, l, s, path(QStringLiteral("one.bmp")));
        FitPictureToScreen(jpeg, path(QStringLiteral("ref.bmp")), QSize(80, 50), s);
        QCOMPARE(fixtures::ReadFile(path(QStringLiteral("one.bmp"))),
                 fixtures::ReadFile(path(QStringLiteral("ref.bmp"))));
    }

    void eachPictureDecodedOnce_data()
    {
        QTest::addColumn<QList<int>>("pictureOfMonitor");
        // Entry i is the picture for monitor i; the expected passes equal the number of different
        // pictures in the list.
        QTest::addColumn<int>("passes");
        QTest::newRow("one picture on three monitors") << QList<int>{0, 0, 0} << 1;
        QTest::newRow("two pictures, one shared") << QList<int>{0, 1, 0} << 2;
        // The reversed order also catches a mix-up of pictures and monitors, which 0, 1, 2 could
        // hide.
        QTest::newRow("three pictures") << QList<int>{2, 1, 0} << 3;
    }

    void eachPictureDecodedOnce()
    {
        QFETCH(QList<int>, pictureOfMonitor);
        QFETCH(int, passes);
        QStringList pictures;
        for (int i = 0; i < 3; ++i) {
            // Each picture gets its own folder, so that the files stay apart whatever name the
            // helper chooses.
            const QString dir = path(QStringLiteral("p%1").arg(i));
            QDir().mkpath(dir);
            // Widths of 64, 72 and 80 make the pictures differ, which the comparison per monitor
            // relies on.
            pictures << fixtures::MakePatternJpeg(dir, 64 + i * 8, 48);
        }
        QStringList sources;
        for (int index : pictureOfMonitor)
            sources << pictures.at(index);
        const DesktopLayout l =
            MakeDesktopLayout({mon("A", QRect(0, 0, 50, 40)), mon("B", QRect(50, 0, 30, 20)),
                               mon("C", QRect(0, 40, 80, 30))});
        // The counter keeps running across tests, so only the difference counts. It has to be read
        // again before the reference renders below, which decode pictures too.
        const quint64 before = JpegReader::DecodePasses();
        FitPicturesToDesktop(sources, l, SettingsOf(StretchMode::FitToScreen, -1),
                             path(QStringLiteral("d.bmp")));
        QCOMPARE(int(JpegReader::DecodePasses() - before), passes);
        // And each monitor still shows its own picture.
        const QImage whole = ReadScreenBitmap(path(QStringLiteral("d.bmp")));
        for (int i = 0; i < 3; ++i) {
            const QString single = path(QStringLiteral("s.bmp"));
            FitPictureToScreen(sources.at(i), single, l.localRect(i).size(),
                               SettingsOf(StretchMode::FitToScreen, -1));
            QCOMPARE(
                fixtures::FirstDifference(whole.copy(l.localRect(i)), ReadScreenBitmap(single)),
                QString());
        }
    }

    // A picture that cannot be decoded leaves the desktop bitmap and every
    // monitor's bitmap as they were.
    void failureKeepsEveryFile()
    {
        const QString good = fixtures::MakePatternJpeg(m_dir.path(), 40, 30);
        const QString bad = path(QStringLiteral("bad.jpg"));
        // The first bytes are a JPEG start marker and an APP0 marker followed by plain text, so a
        // look at the signature alone would accept the file.
        fixtures::WriteFile(bad, QByteArray("\xFF\xD8\xFF\xE0 not really", 16));
        const QStringList targets{path(QStringLiteral("k.bmp")), path(QStringLiteral("k1.bmp")),
                                  path(QStringLiteral("k2.bmp"))};
        // Each file holds its own path, so an overwritten or swapped file shows up.
        for (const QString& t : targets)
            fixtures::WriteFile(t, "old " + t.toUtf8());
        const DesktopLayout l =
            MakeDesktopLayout({mon("A", QRect(0, 0, 40, 30)), mon("B", QRect(40, 0, 40, 30))});
        // The good picture comes first: code that wrote each result as soon as it was ready would
        // already have replaced a target when the second picture fails.
        QVERIFY_THROWS_EXCEPTION(EPicture, FitPicturesToDesktop({good, bad}, l, StretchSettings{},
                                                                targets.at(0), targets.mid(1)));
        for (const QString& t : targets)
            QCOMPARE(fixtures::ReadFile(t), "old " + t.toUtf8());
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*tmp*")}, QDir::Files),
                 QStringList());
    }

    // Cutting the monitors out of a finished desktop bitmap gives the same
    // files as rendering them with it; a bitmap of another layout is refused.
    void cropMatchesRenderedParts()
    {
        const QString jpeg = fixtures::MakePatternJpeg(m_dir.path(), 77, 51);
        // The desktop is 75x35, with A at local (0,10). Rows of 30, 45 and 75 pixels need
        // different padding at 24 bits (2, 1 and 3 bytes), so whole rows cannot simply be copied.
        const DesktopLayout l =
            MakeDesktopLayout({mon("A", QRect(-30, 10, 30, 21)), mon("B", QRect(0, 0, 45, 35))});
        const StretchSettings s = SettingsOf(StretchMode::Original, 0);
        const QStringList rendered{path(QStringLiteral("ra.bmp")), path(QStringLiteral("rb.bmp"))};
        FitPicturesToDesktop({jpeg, jpeg}, l, s, path(QStringLiteral("rd.bmp")), rendered);
        const QStringList cut{path(QStringLiteral("ca.bmp")), path(QStringLiteral("cb.bmp"))};
        CropDesktopBitmap(path(QStringLiteral("rd.bmp")), l, cut);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(fixtures::ReadFile(cut.at(i)), fixtures::ReadFile(rendered.at(i)));

        // This layout is 76x35, one column wider than the bitmap; even so small a mismatch has to
        // be refused.
        const DesktopLayout other =
            MakeDesktopLayout({mon("A", QRect(0, 0, 30, 21)), mon("B", QRect(30, 0, 46, 35))});
        QVERIFY_THROWS_EXCEPTION(EPicture,
                                 CropDesktopBitmap(path(QStringLiteral("rd.bmp")), other, cut));
        // The refused call was given the same targets, so they have to keep the content of the
        // successful cut.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(fixtures::ReadFile(cut.at(i)), fixtures::ReadFile(rendered.at(i)));
    }

    void previewShowsOnePart()
    {
        // A desktop of a red left half and a blue right half.
        QImage desk(60, 20, QImage::Format_RGB888);
        desk.fill(Qt::red);
        for (int y = 0; y < 20; ++y)
            for (int x = 40; x < 60; ++x)
                desk.setPixel(x, y, qRgb(0, 0, 255));
        const QString bmp = path(QStringLiteral("prev.bmp"));
        QVERIFY(desk.save(bmp, "BMP"));
        // The part covers columns 40 to 59, all of them blue. A single red pixel would mean that
        // sampling reached outside the requested rectangle.
        const QImage right = LoadPreviewPart(bmp, QRect(40, 0, 20, 20), QSize(10, 10));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(right.pixel(x, y), qRgb(0, 0, 255));
        // Columns 50 to 69 leave the 60-pixel bitmap, which has to raise instead of being clipped.
        QVERIFY_THROWS_EXCEPTION(EPicture,
                                 LoadPreviewPart(bmp, QRect(50, 0, 20, 20), QSize(10, 10)));
    }
};

// A console application is enough, because QImage works without a GUI one.
QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
