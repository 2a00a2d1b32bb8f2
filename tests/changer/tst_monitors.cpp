// SPDX-License-Identifier: GPL-3.0-or-later
// Several monitors: the picks of one change against the cycle, the record
// of each monitor's picture, the desktop and per-monitor bitmaps, rendering
// again when the monitors change, and the hand-over on the primary monitor.

#include "changertestsupport.h"

using namespace quorvel;
using namespace quorvel::test;

using Pairs = QList<QPair<QString, QString>>;

namespace {

// Builds one monitor of a made-up layout. The rectangle is in desktop coordinates, so it may start
// left of or above the origin, and no monitor is primary unless the call says so.
MonitorInfo mon(const char* name, QRect rect, bool primary = false)
{
    return MonitorInfo{QString::fromLatin1(name), rect, primary};
}

// Two monitors of different sizes side by side, the right one primary.
QList<MonitorInfo> twoMonitors()
{
    // The desktop around both is 104x48: LEFT fills x 0 to 63, RIGHT x 64 to 103 but only y 0 to
    // 29, which leaves a strip under RIGHT that no monitor covers. The primary is listed second on
    // purpose for the tests: code that took the first entry for the primary would fail.
    return {mon("LEFT", QRect(0, 0, 64, 48)), mon("RIGHT", QRect(64, 0, 40, 30), true)};
}

// Takes a pixel of the bitmap, not a desktop position. When a monitor starts at a negative x, the
// caller has to add that offset itself, as the layout change test does with its 30.
QColor colourAt(const Sandbox& box, const QString& file, QPoint p)
{
    // Loads the file from disk on each call, so the answer follows the latest redraw. A missing
    // file or a point outside gives an invalid QColor, which does not compare equal to Qt::black,
    // so a check for black cannot pass by accident.
    const QImage image(box.file(file));
    return image.isNull() || !image.rect().contains(p) ? QColor() : image.pixelColor(p);
}

// Pictures are told apart by colour alone, so the colours must stay far from each other and from
// black, which marks desktop no monitor covers. Tests that need fewer pictures take a leading
// part: mid(0, 3) is red, green and blue.
const QList<QPair<QString, QColor>>& palette()
{
    // Static, so the reference handed out stays valid while callers loop over it.
    static const QList<QPair<QString, QColor>> colours{{"red.jpg", Qt::red},
                                                       {"green.jpg", Qt::green},
                                                       {"blue.jpg", Qt::blue},
                                                       {"yellow.jpg", Qt::yellow},
                                                       {"white.jpg", Qt::white}};
    return colours;
}

// Turns a pixel back into the file name it was drawn from, so that bitmaps can be compared with
// the shown list and the record. An empty name means no palette colour matched, for example black.
QString pictureOfColour(QColor c)
{
    for (const auto& [name, colour] : palette()) {
        // Compared with a tolerance because the pictures have been through JPEG, which does not
        // keep colours exactly.
        if (Near(c, colour))
            return name;
    }
    return QString();
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is
// not a test of its own: it fills the table whose rows the slot of the same name then runs
// through, one call per row.
class TestMonitors : public QObject
{
    Q_OBJECT
private slots:
    void picksAgainstTheCycle_data();
    void picksAgainstTheCycle();
    void recordRoundTrip();
    void picturesForLayout_data();
    void picturesForLayout();
    void bitmapNames_data();
    void bitmapNames();
    void onePictureOnEveryMonitor();
    void eachMonitorPicksItsOwn();
    void perMonitorBitmapsForTheBackEnd();
    void cropsOfGoneMonitorsGo();
    void monitorBitmapsAfterAnUnseenLayoutChange();
    void layoutChangeRendersAgainWithoutPicking();
    void layoutChangeLeavesDeletedBitmapsAway();
    void startDrawsAgainForOtherMonitors_data();
    void startDrawsAgainForOtherMonitors();
    void changeToOnThePrimaryMonitor();
    void startHandsEachMonitorItsPart();
};

void TestMonitors::picksAgainstTheCycle_data()
{
    // The column names and types must match the QFETCH lines of the test, which looks them up by
    // name at run time.
    QTest::addColumn<QStringList>("folder");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("firstPicks"); // fixed leading picks
    QTest::addColumn<int>("shownAfter");         // lines of the list after

    const QStringList abcd{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    // Nothing has been shown, so the picks depend on the seed and none can be fixed in advance.
    // Only the list's growth from 0 to 2 is certain.
    QTest::newRow("fresh cycle, two monitors") << abcd << QStringList{} << 2 << QStringList{} << 2;
    // One picture left in the cycle: it comes first, then a new cycle starts
    // in the middle of the change and holds only the second pick.
    QTest::newRow("cycle ends mid change")
        << abcd << QStringList{"a.jpg", "b.jpg", "D.JPG"} << 2 << QStringList{"c.jpg"} << 1;
    // All four are used up, so the list is emptied before the first pick and ends with 3 entries,
    // not 7.
    QTest::newRow("complete cycle starts anew")
        << abcd << QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg"} << 3 << QStringList{} << 3;
    // Fewer pictures than monitors: repeats are unavoidable.
    QTest::newRow("one picture, three monitors") << QStringList{"a.jpg"} << QStringList{} << 3
                                                 << QStringList{"a.jpg", "a.jpg", "a.jpg"} << 1;
    // One entry before and one pick make 2. The cycle still has pictures left, so the list is only
    // added to.
    QTest::newRow("single monitor as before")
        << abcd << QStringList{"b.jpg"} << 1 << QStringList{} << 2;
}

void TestMonitors::picksAgainstTheCycle()
{
    QFETCH(QStringList, folder);
    QFETCH(QStringList, shown);
    QFETCH(int, count);
    QFETCH(QStringList, firstPicks);
    QFETCH(int, shownAfter);
    // The picks are random, so the test checks rules that must hold for each of 40 seeds instead
    // of one particular outcome. A fixed range of seeds keeps a failure repeatable.
    for (quint32 seed = 0; seed < 40; ++seed) {
        QRandomGenerator generator(seed);
        // PickFromCycle changes the list it is given, so each seed needs a fresh copy of the row's
        // starting state.
        QStringList list = shown;
        // The row that ends its cycle mid change also checks case: D.JPG in the list must count as
        // d.jpg of the folder. Otherwise d.jpg would still be open, and c.jpg would not come first
        // for every seed.
        const QStringList picks = PickFromCycle(folder, list, count, generator);
        QCOMPARE(picks.size(), count);
        // With no fixed picks both sides are empty lists and the check passes.
        QCOMPARE(picks.mid(0, firstPicks.size()), firstPicks);
        // The next check compares only the entries that the list and the picks share at their
        // ends. With 2 picks and 1 line after, it sets the list's single entry against the second
        // pick. With 1 pick and 2 lines after, it sets the list's second entry against the only
        // pick.
        QCOMPARE(list.size(), shownAfter);
        // Every pick is recorded, the last ones at the end of the list.
        QCOMPARE(list.mid(list.size() - std::min<qsizetype>(shownAfter, count)),
                 picks.mid(count - std::min<qsizetype>(shownAfter, count)));
        // On screen at one time, pictures differ while the folder has enough.
        if (folder.size() >= count)
            QCOMPARE(QSet<QString>(picks.begin(), picks.end()).size(), count);
        // The comparison is exact, so a pick must carry the folder's spelling of the name.
        for (const QString& p : picks)
            QVERIFY(folder.contains(p));
    }
    QRandomGenerator generator(1);
    QStringList list;
    // An empty folder is the exception to getting as many picks as asked for: the result is empty
    // although two were wanted.
    QVERIFY(PickFromCycle({}, list, 2, generator).isEmpty());
}

void TestMonitors::recordRoundTrip()
{
    Sandbox box;
    MonitorPictures pictures;
    // The second picture has an equals sign in its own name, so a line of the record must be split
    // at the first one only.
    pictures.current = {{"DP-1", "sea.jpg"}, {"HDMI-A-1", "a=b.jpg"}};
    pictures.next = {{"DP-1", "hill.jpg"}, {"HDMI-A-1", "hill.jpg"}};
    const QString path = box.file(QStringLiteral("QUORVEL.MON"));
    WriteMonitorPictures(path, pictures);
    // The exact bytes are checked as well as the reading back, since a mistake made alike in
    // writer and reader would survive a round trip. Each bitmap has a section, with a line per
    // monitor and CRLF line ends.
    QCOMPARE(box.bytes(QStringLiteral("QUORVEL.MON")),
             QByteArray("[QUORVEL.BMP]\r\nDP-1=sea.jpg\r\nHDMI-A-1=a=b.jpg\r\n"
                        "[NEXTPIC.BMP]\r\nDP-1=hill.jpg\r\nHDMI-A-1=hill.jpg\r\n"));
    const MonitorPictures back = ReadMonitorPictures(path);
    QCOMPARE(back.current, pictures.current);
    QCOMPARE(back.next, pictures.next);
    // Missing file and stray lines.
    QVERIFY(ReadMonitorPictures(box.file(QStringLiteral("none"))).current.isEmpty());
    // Only A=1.jpg may survive. The line before the first section is dropped, the lone carriage
    // return ends A's value at 1.jpg, the rest "=x" has no monitor name, and B names no picture.
    box.addBytes(QStringLiteral("x.mon"), "junk\n[NEXTPIC.BMP]\nA=1.jpg\r=x\nB=\n");
    QCOMPARE(ReadMonitorPictures(box.file(QStringLiteral("x.mon"))).next, (Pairs{{"A", "1.jpg"}}));
}

void TestMonitors::picturesForLayout_data()
{
    QTest::addColumn<Pairs>("recorded");
    QTest::addColumn<QStringList>("monitors");
    QTest::addColumn<QStringList>("expected");
    const Pairs two{{"L", "a.jpg"}, {"R", "b.jpg"}};
    QTest::newRow("same layout") << two << QStringList{"L", "R"} << QStringList{"a.jpg", "b.jpg"};
    // Pictures follow the monitor's name, not its place in the list.
    QTest::newRow("order changed") << two << QStringList{"R", "L"} << QStringList{"b.jpg", "a.jpg"};
    // The answer has one entry per monitor present, so a.jpg, whose monitor is gone, is simply not
    // used.
    QTest::newRow("one removed") << two << QStringList{"R"} << QStringList{"b.jpg"};
    // A renamed monitor takes the picture that left the screen.
    QTest::newRow("renamed") << two << QStringList{"L", "X"} << QStringList{"a.jpg", "b.jpg"};
    // N has no record and no picture is left over, so it repeats one that is already on screen.
    QTest::newRow("added to one") << Pairs{{"L", "a.jpg"}} << QStringList{"L", "N"}
                                  << QStringList{"a.jpg", "a.jpg"};
    // Without a record the answer is an empty list rather than one empty name per monitor, so a
    // caller cannot index it by monitor before checking its size.
    QTest::newRow("nothing recorded") << Pairs{} << QStringList{"L"} << QStringList{};
}

void TestMonitors::picturesForLayout()
{
    QFETCH(Pairs, recorded);
    QFETCH(QStringList, monitors);
    QFETCH(QStringList, expected);
    QList<MonitorInfo> list;
    // All monitors get the same rectangle and none is primary, so that the names alone decide the
    // result.
    for (const QString& name : monitors)
        list << MonitorInfo{name, QRect(0, 0, 10, 10), false};
    QCOMPARE(PicturesForLayout(recorded, list), expected);
}

void TestMonitors::bitmapNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("plain") << QStringList{"DP-1", "HDMI-A-1"}
                           << QStringList{"QUORVEL-DP-1.BMP", "QUORVEL-HDMI-A-1.BMP"};
    // Slashes and backslashes become underscores, and so does a leading dot, while a later dot
    // stays: "../etc/x" turns into "_._etc_x". A monitor's name therefore cannot put its bitmap in
    // another folder.
    QTest::newRow("slashes and dots")
        << QStringList{"../etc/x", ".hidden", "a\\b"}
        << QStringList{"QUORVEL-_._etc_x.BMP", "QUORVEL-_hidden.BMP", "QUORVEL-a_b.BMP"};
    // A monitor without a name still needs a file, here monitor1. "A/" and "A_" both come out as
    // "A_", so the second gets "-2"; with equal names one monitor's bitmap would overwrite the
    // other's.
    QTest::newRow("empty and equal")
        << QStringList{"", "A/", "A_"}
        << QStringList{"QUORVEL-monitor1.BMP", "QUORVEL-A_.BMP", "QUORVEL-A_-2.BMP"};
}

void TestMonitors::bitmapNames()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, files);
    QList<MonitorInfo> list;
    for (const QString& name : names)
        list << MonitorInfo{name, QRect(0, 0, 10, 10), false};
    // The names come back in monitor order, one for each monitor, so an index into one list fits
    // the other.
    QCOMPARE(MonitorBitmapNames(list), files);
}

void TestMonitors::onePictureOnEveryMonitor()
{
    Sandbox box;
    for (const auto& [name, colour] : palette())
        box.addJpeg(name, colour);
    Rig rig;
    rig.platform.screen->monitorList = twoMonitors();
    // Two changes are needed to fill both bitmaps. Afterwards the first pick is in QUORVEL.BMP,
    // which is on screen, and the second waits in NEXTPIC.BMP.
    rig.change();
    rig.change();
    QCOMPARE(box.shownList().size(), 2); // one pick per change
    for (const QString& file : {QStringLiteral("QUORVEL.BMP"), QStringLiteral("NEXTPIC.BMP")}) {
        // The bitmap covers the rectangle around both monitors: 64 + 40 wide and as high as the
        // taller one.
        QCOMPARE(QImage(box.file(file)).size(), QSize(104, 48));
        // The points are the middle of LEFT and, below, the middle of RIGHT: 64 + 20 across and 15
        // down.
        const QColor left = colourAt(box, file, QPoint(32, 24));
        // Checked before the two monitors are compared, because two areas left black would be
        // equal as well.
        QVERIFY(!pictureOfColour(left).isEmpty());
        QCOMPARE(colourAt(box, file, QPoint(84, 15)), left);
        // Below the smaller monitor: black.
        QCOMPARE(colourAt(box, file, QPoint(84, 40)), QColor(Qt::black));
    }
    QCOMPARE(pictureOfColour(colourAt(box, QStringLiteral("NEXTPIC.BMP"), QPoint(1, 1))),
             box.shownList().last());
    QCOMPARE(rig.platform.wallpaper->applied.last(), box.file(QStringLiteral("QUORVEL.BMP")));
    // A spanning back-end learns of both monitors but gets no bitmaps of them.
    const WallpaperSet set = rig.platform.wallpaper->appliedSets.last();
    QCOMPARE(set.monitors.size(), 2);
    QCOMPARE(set.monitors[1].name, QStringLiteral("RIGHT"));
    QCOMPARE(set.monitors[1].geometry, QRect(64, 0, 40, 30));
    QVERIFY(set.monitors[0].path.isEmpty() && set.monitors[1].path.isEmpty());
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL-LEFT.BMP"))));
    const MonitorPictures record = ReadMonitorPictures(box.file(QStringLiteral("QUORVEL.MON")));
    const QString last = box.shownList().last();
    // The record has a line for each monitor even when they share a picture. A later layout looks
    // pictures up by monitor name.
    QCOMPARE(record.next, (Pairs{{"LEFT", last}, {"RIGHT", last}}));
    const QString first = box.shownList().first();
    QCOMPARE(record.current, (Pairs{{"LEFT", first}, {"RIGHT", first}}));
}

void TestMonitors::eachMonitorPicksItsOwn()
{
    Sandbox box;
    // Exactly four pictures, so that two changes of two picks use up the cycle with nothing over.
    for (const auto& [name, colour] : palette().mid(0, 4))
        box.addJpeg(name, colour);
    Sandbox::setSetting(QStringLiteral("EachMonitor"), QStringLiteral("Yes"));
    Rig rig;
    rig.platform.screen->monitorList = twoMonitors();
    rig.change();
    // Each monitor's pick is recorded at once, so a single change already adds two lines.
    QCOMPARE(box.shownList().size(), 2);
    rig.change();
    // Four pictures, two monitors: two changes show each picture once.
    QStringList shown = box.shownList();
    QCOMPARE(shown.size(), 4);
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), 4);
    // In monitor order, as the record and the bitmap show them.
    const QString left = pictureOfColour(colourAt(box, QStringLiteral("NEXTPIC.BMP"), {10, 10}));
    const QString right = pictureOfColour(colourAt(box, QStringLiteral("NEXTPIC.BMP"), {90, 10}));
    // The first two entries belong to the change before, so the pictures now waiting are entries 2
    // and 3, left monitor first.
    QCOMPARE((QStringList{left, right}), shown.mid(2));
    QVERIFY(left != right);
    const MonitorPictures record = ReadMonitorPictures(box.file(QStringLiteral("QUORVEL.MON")));
    QCOMPARE(record.next, (Pairs{{"LEFT", left}, {"RIGHT", right}}));
    QCOMPARE(record.current, (Pairs{{"LEFT", shown.at(0)}, {"RIGHT", shown.at(1)}}));
    // The cycle is complete: the next change starts a new one.
    rig.change();
    // The list starts over with this change's two picks instead of growing to 6.
    QCOMPARE(box.shownList().size(), 2);
    QCOMPARE(rig.platform.beeper->beeps, 0);
}

void TestMonitors::perMonitorBitmapsForTheBackEnd()
{
    Sandbox box;
    for (const auto& [name, colour] : palette().mid(0, 3))
        box.addJpeg(name, colour);
    Sandbox::setSetting(QStringLiteral("EachMonitor"), QStringLiteral("Yes"));
    Rig rig;
    rig.platform.wallpaper->perMonitor = true;
    // DP-1 starts at x -40, so the desktop bitmap's left edge is at -40 too. Each crop has to be
    // shifted by that much: DP-1 is cut at bitmap x 0 and the other monitor at x 40.
    rig.platform.screen->monitorList = {mon("DP-1", QRect(-40, 0, 40, 30)),
                                        mon(".x/y", QRect(0, 0, 64, 48), true)};
    rig.change();
    rig.change();
    const WallpaperSet set = rig.platform.wallpaper->appliedSets.last();
    QCOMPARE(set.desktopPath, box.file(QStringLiteral("QUORVEL.BMP")));
    QCOMPARE(set.monitors.size(), 2);
    QCOMPARE(set.monitors[0].name, QStringLiteral("DP-1"));
    // The back-end gets the true desktop position, not the position inside the bitmap.
    QCOMPARE(set.monitors[0].geometry, QRect(-40, 0, 40, 30));
    QCOMPARE(set.monitors[0].path, box.file(QStringLiteral("QUORVEL-DP-1.BMP")));
    QCOMPARE(set.monitors[1].path, box.file(QStringLiteral("QUORVEL-_x_y.BMP")));
    const MonitorPictures record = ReadMonitorPictures(box.file(QStringLiteral("QUORVEL.MON")));
    for (int i = 0; i < 2; ++i) {
        const QImage part(set.monitors[i].path);
        QCOMPARE(part.size(), set.monitors[i].geometry.size());
        // The crops must show the current pictures, not the next ones. The two monitors have
        // different pictures, so swapped or unshifted crops would be caught here.
        QCOMPARE(pictureOfColour(part.pixelColor(5, 5)), record.current.at(i).second);
    }
}

// A monitor unplugged: its crop goes at the next change, the others stay,
// and a crop-like file of the user's in another form is left alone. One
// monitor left: no crop is wanted any more.
void TestMonitors::cropsOfGoneMonitorsGo()
{
    Sandbox box;
    for (const auto& [name, colour] : palette().mid(0, 3))
        box.addJpeg(name, colour);
    // Differs from the crop QUORVEL-HDMI-1.BMP only in case and extension, so a clean-up that went
    // by the base name would delete it.
    box.addBytes(QStringLiteral("quorvel-hdmi-1.jpg"), "converted by an old fault");
    Rig rig;
    rig.platform.wallpaper->perMonitor = true;
    rig.platform.screen->monitorList = {mon("DP-1", QRect(0, 0, 64, 48), true),
                                        mon("HDMI-1", QRect(64, 0, 40, 30)),
                                        mon("VGA-0", QRect(104, 0, 40, 30))};
    rig.change();
    rig.change();
    // All three crops must exist first, or their absence later would prove nothing.
    for (const char* crop : {"QUORVEL-DP-1.BMP", "QUORVEL-HDMI-1.BMP", "QUORVEL-VGA-0.BMP"})
        QVERIFY2(QFile::exists(box.file(QLatin1String(crop))), crop);

    rig.platform.screen->monitorList = {mon("DP-1", QRect(0, 0, 64, 48), true),
                                        mon("HDMI-1", QRect(64, 0, 40, 30))};
    // An ordinary change, with no call to MonitorsChanged: clearing old crops is part of the
    // change itself.
    rig.change();
    QVERIFY(QFile::exists(box.file(QStringLiteral("QUORVEL-DP-1.BMP"))));
    QVERIFY(QFile::exists(box.file(QStringLiteral("QUORVEL-HDMI-1.BMP"))));
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL-VGA-0.BMP"))));

    rig.platform.screen->monitorList = {mon("DP-1", QRect(0, 0, 64, 48), true)};
    rig.change();
    // DP-1 is still connected, yet its crop goes too. With a single monitor the desktop bitmap
    // already is that monitor's picture.
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL-DP-1.BMP"))));
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL-HDMI-1.BMP"))));
    QVERIFY(QFile::exists(box.file(QStringLiteral("quorvel-hdmi-1.jpg"))));
    QCOMPARE(rig.platform.beeper->beeps, 0);
}

// The monitors changed after NEXTPIC.BMP was drawn and before the change:
// the per-monitor bitmaps still come out of a desktop of the new layout.
void TestMonitors::monitorBitmapsAfterAnUnseenLayoutChange()
{
    Sandbox box;
    for (const auto& [name, colour] : palette().mid(0, 3))
        box.addJpeg(name, colour);
    Rig rig;
    rig.platform.wallpaper->perMonitor = true;
    rig.platform.screen->monitorList = twoMonitors();
    // Leaves NEXTPIC.BMP drawn for the old 104x48 desktop.
    rig.change();
    // The names stay the same and only the rectangles differ, and MonitorsChanged is not called.
    // The change has to notice by itself that the waiting bitmap no longer fits.
    rig.platform.screen->monitorList = {mon("LEFT", QRect(0, 0, 50, 40), true),
                                        mon("RIGHT", QRect(50, 0, 30, 20))};
    rig.change();
    const WallpaperSet set = rig.platform.wallpaper->appliedSets.last();
    // 50 + 30 wide and 40 high. This size is what tells the layouts apart: crops of 50x40 and
    // 30x20 could also be cut from the old 104x48 bitmap, and would show the same colour.
    QCOMPARE(QImage(box.file(QStringLiteral("QUORVEL.BMP"))).size(), QSize(80, 40));
    QCOMPARE(set.monitors.size(), 2);
    for (const MonitorBitmap& m : set.monitors) {
        const QImage part(m.path);
        QCOMPARE(part.size(), m.geometry.size());
        QCOMPARE(pictureOfColour(part.pixelColor(3, 3)), box.shownList().first());
    }
}

void TestMonitors::layoutChangeRendersAgainWithoutPicking()
{
    Sandbox box;
    for (const auto& [name, colour] : palette())
        box.addJpeg(name, colour);
    Sandbox::setSetting(QStringLiteral("EachMonitor"), QStringLiteral("Yes"));
    Rig rig;
    rig.platform.screen->monitorList = twoMonitors();
    rig.change();
    rig.change();
    // Kept as raw bytes, so that any pick, removal or reordering in the shown list is noticed.
    const QByteArray shownBefore = box.bytes(QStringLiteral("QUORVEL.QSL"));
    const MonitorPictures before = ReadMonitorPictures(box.file(QStringLiteral("QUORVEL.MON")));
    const int applies = int(rig.platform.wallpaper->applied.size());

    // RIGHT grows and moves below; a third monitor appears on the left.
    rig.platform.screen->monitorList = {mon("LEFT", QRect(0, 0, 64, 48)),
                                        mon("RIGHT", QRect(0, 48, 80, 60), true),
                                        mon("NEW", QRect(-30, 0, 30, 20))};
    // Stands in for the notice of a new layout. It must redraw from the record, without touching
    // the shown list or the beeper.
    QVERIFY(rig.changer.MonitorsChanged());
    QCOMPARE(box.bytes(QStringLiteral("QUORVEL.QSL")), shownBefore);
    QCOMPARE(rig.platform.beeper->beeps, 0);
    for (const QString& file : {QStringLiteral("QUORVEL.BMP"), QStringLiteral("NEXTPIC.BMP")}) {
        // x runs from -30 to 80 and y from 0 to 108, which gives 110x108. NEW starts at -30, so
        // everything else sits 30 pixels further right in the bitmap than on the desktop.
        QCOMPARE(QImage(box.file(file)).size(), QSize(110, 108));
        const auto& names = file == QLatin1String("QUORVEL.BMP") ? before.current : before.next;
        // Each known monitor keeps its picture, at its new place and size.
        QCOMPARE(pictureOfColour(colourAt(box, file, {30 + 32, 24})), names.at(0).second);
        // The last pixel of RIGHT, at desktop 79, 107. It has the picture's colour only if the
        // picture was drawn for the new 80x60 size and not kept at 40x30.
        QCOMPARE(pictureOfColour(colourAt(box, file, {30 + 79, 107})), names.at(1).second);
        // The new monitor shows one of the recorded pictures, not black.
        QVERIFY(!pictureOfColour(colourAt(box, file, {5, 5})).isEmpty());
    }
    // Both files are redrawn, but the wallpaper is applied just once, for QUORVEL.BMP.
    QCOMPARE(rig.platform.wallpaper->applied.size(), applies + 1);
    QCOMPARE(rig.platform.wallpaper->applied.last(), box.file(QStringLiteral("QUORVEL.BMP")));
    const MonitorPictures after = ReadMonitorPictures(box.file(QStringLiteral("QUORVEL.MON")));
    QCOMPARE(after.current.size(), 3);
    // The known monitors keep their entries unchanged, so a new monitor cannot shift pictures
    // between them.
    QCOMPARE(after.current.at(0), before.current.at(0));
    QCOMPARE(after.current.at(1), before.current.at(1));

    // Back to one monitor: the files are that monitor's size.
    rig.platform.screen->monitorList = {mon("RIGHT", QRect(0, 0, 40, 30), true)};
    QVERIFY(rig.changer.MonitorsChanged());
    QCOMPARE(QImage(box.file(QStringLiteral("QUORVEL.BMP"))).size(), QSize(40, 30));
    // RIGHT was second before and is now the only entry, and still shows its own picture, not the
    // one listed first.
    QCOMPARE(pictureOfColour(colourAt(box, QStringLiteral("QUORVEL.BMP"), {20, 15})),
             before.current.at(1).second);
    QCOMPARE(box.bytes(QStringLiteral("QUORVEL.QSL")), shownBefore);
}

void TestMonitors::layoutChangeLeavesDeletedBitmapsAway()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("red.jpg"), Qt::red);
    Rig rig;
    rig.platform.screen->monitorList = twoMonitors();
    rig.change();
    rig.change();
    // red.jpg is still in the folder and the record still names it, so both bitmaps could be drawn
    // again. The rule is that a layout change redraws only bitmaps that exist.
    QFile::remove(box.file(QStringLiteral("NEXTPIC.BMP")));
    QFile::remove(box.file(QStringLiteral("QUORVEL.BMP")));
    const int applies = int(rig.platform.wallpaper->applied.size());
    rig.platform.screen->monitorList = {mon("LEFT", QRect(0, 0, 30, 30), true)};
    // Still answers true although there is nothing to draw.
    QVERIFY(rig.changer.MonitorsChanged());
    QVERIFY(!QFile::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.BMP"))));
    // With no current bitmap, nothing may be handed to the desktop.
    QCOMPARE(rig.platform.wallpaper->applied.size(), applies);
}

// The monitors a start finds, by row name.
QList<MonitorInfo> startLayout(const QString& name)
{
    if (name == QLatin1String("resized"))
        return {mon("LEFT", QRect(0, 0, 64, 48)), mon("RIGHT", QRect(64, 0, 30, 20), true)};
    // Same rectangles as before and only another name, so comparing sizes or positions would miss
    // it.
    if (name == QLatin1String("other monitor"))
        return {mon("LEFT", QRect(0, 0, 64, 48)), mon("HDMI-1", QRect(64, 0, 40, 30), true)};
    if (name == QLatin1String("one left"))
        return {mon("LEFT", QRect(0, 0, 64, 48), true)};
    // Also the answer for an empty name, which is what the row with unchanged monitors passes.
    return twoMonitors();
}

void TestMonitors::startDrawsAgainForOtherMonitors_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("redrawn");
    QTest::newRow("the same monitors") << QString() << QSize(104, 48) << false;
    QTest::newRow("a monitor resized") << QStringLiteral("resized") << QSize(94, 48) << true;
    QTest::newRow("another of the same size")
        << QStringLiteral("other monitor") << QSize(104, 48) << true;
    QTest::newRow("one monitor left") << QStringLiteral("one left") << QSize(64, 48) << true;
}

// The monitors changed while no changer ran: the start draws both bitmaps
// again for the monitors it finds, picks nothing and shows the new one.
void TestMonitors::startDrawsAgainForOtherMonitors()
{
    QFETCH(QString, layout);
    QFETCH(QSize, size);
    QFETCH(bool, redrawn);
    Sandbox box;
    for (const auto& [name, colour] : palette())
        box.addJpeg(name, colour);
    {
        // The block ends the first changer before the second is made. Only the files and settings
        // in the sandbox carry over, as between two runs.
        Rig first;
        first.platform.screen->monitorList = twoMonitors();
        first.change();
        first.change();
    }
    const QByteArray shown = box.bytes(QStringLiteral("QUORVEL.QSL"));
    const QByteArray current = box.bytes(QStringLiteral("QUORVEL.BMP"));
    const QString picture =
        ReadMonitorPictures(box.file(QStringLiteral("QUORVEL.MON"))).current.first().second;

    Rig rig;
    rig.platform.screen->monitorList = startLayout(layout);
    // The start itself. The monitor list has to be in place before it, since this is where the old
    // bitmaps are judged against the layout.
    rig.changer.FormCreate();
    QCOMPARE(QImage(box.file(QStringLiteral("QUORVEL.BMP"))).size(), size);
    QCOMPARE(QImage(box.file(QStringLiteral("NEXTPIC.BMP"))).size(), size);
    // With the same monitors the bitmap must be left as it was, byte for byte, not drawn again
    // with an equal result.
    if (!redrawn)
        QCOMPARE(box.bytes(QStringLiteral("QUORVEL.BMP")), current);
    QCOMPARE(box.bytes(QStringLiteral("QUORVEL.QSL")), shown);
    // The point 5, 5 lies in LEFT, which keeps its place and size in every row, so its picture
    // must be the same throughout.
    QCOMPARE(pictureOfColour(colourAt(box, QStringLiteral("QUORVEL.BMP"), {5, 5})), picture);
    if (redrawn) {
        // value(0) gives an empty string when nothing was applied, so the test then fails with a
        // message instead of reading past the end.
        QCOMPARE(rig.platform.wallpaper->applied.value(0), box.file(QStringLiteral("QUORVEL.BMP")));
        const MonitorPictures after = ReadMonitorPictures(box.file(QStringLiteral("QUORVEL.MON")));
        QCOMPARE(after.current.size(), rig.platform.screen->monitorList.size());
        QCOMPARE(after.current.last().first, rig.platform.screen->monitorList.last().name);
    }
}

// A desktop that forgets its background at logout (sway, swaybg) gets each
// monitor's own part again at the start, not the whole desktop on each.
void TestMonitors::startHandsEachMonitorItsPart()
{
    Sandbox box;
    for (const auto& [name, colour] : palette().mid(0, 3))
        box.addJpeg(name, colour);
    Sandbox::setSetting(QStringLiteral("EachMonitor"), QStringLiteral("Yes"));
    {
        Rig first;
        first.platform.wallpaper->perMonitor = true;
        first.platform.screen->monitorList = twoMonitors();
        first.change();
        first.change();
    }
    // The start finds a desktop whose wallpaper setting already names the changer's bitmap.
    Sandbox::setSetting(QStringLiteral("WallPaper"), box.file(QStringLiteral("QUORVEL.BMP")),
                        kDesktopKey);
    // Read before the second start, so the parts are checked against what the first run left.
    const MonitorPictures record = ReadMonitorPictures(box.file(QStringLiteral("QUORVEL.MON")));

    Rig rig;
    rig.platform.wallpaper->perMonitor = true;
    rig.platform.wallpaper->keeps = false;
    rig.platform.screen->monitorList = twoMonitors();
    rig.changer.FormCreate();
    // The monitors are the same as before, so this one hand-over comes from the desktop not
    // keeping its background, not from a redraw.
    QCOMPARE(rig.platform.wallpaper->appliedSets.size(), 1);
    const WallpaperSet set = rig.platform.wallpaper->appliedSets.first();
    QCOMPARE(set.desktopPath, box.file(QStringLiteral("QUORVEL.BMP")));
    QCOMPARE(set.monitors.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(set.monitors[i].name, twoMonitors()[i].name);
        const QImage part(set.monitors[i].path);
        QCOMPARE(part.size(), twoMonitors()[i].geometry.size());
        QCOMPARE(pictureOfColour(part.pixelColor(5, 5)), record.current.at(i).second);
    }
}

void TestMonitors::changeToOnThePrimaryMonitor()
{
    Sandbox box;
    for (const auto& [name, colour] : palette().mid(0, 3))
        box.addJpeg(name, colour);
    for (const bool each : {false, true}) {
        Sandbox::setSetting(QStringLiteral("EachMonitor"),
                            each ? QStringLiteral("Yes") : QStringLiteral("No"));
        // Empties the cycle for each pass, so that what the list holds afterwards, or that there
        // is none, comes from this pass alone.
        QFile::remove(box.file(QStringLiteral("QUORVEL.QSL")));
        Rig rig;
        rig.platform.screen->monitorList = twoMonitors();
        // The choice is written while the changer waits for the other process, not before the
        // click. Its upper case must still find green.jpg.
        rig.platform.processes->whileWaiting = [&] {
            Sandbox::setSetting(QStringLiteral("ChangeTo"), QStringLiteral("GREEN.JPG"));
        };
        rig.changer.Button4Click();
        QCOMPARE(rig.changer.SecondsLeft(), 1);
        const QString next = QStringLiteral("NEXTPIC.BMP");
        // RIGHT is the primary monitor.
        QVERIFY(Near(colourAt(box, next, {84, 15}), Qt::green));
        const QColor left = colourAt(box, next, {32, 24});
        if (!each) {
            QVERIFY(Near(left, Qt::green));
            // One picture for all monitors: the chosen one fills both, nothing is picked, and so
            // no shown list is written.
            QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.QSL"))));
        } else {
            // The other monitor has a pick of its own, recorded as shown;
            // the chosen picture is not.
            const QString own = pictureOfColour(left);
            // Green is already on the primary monitor, so the pick for LEFT must be one of the
            // other two.
            QVERIFY(own == QLatin1String("red.jpg") || own == QLatin1String("blue.jpg"));
            QCOMPARE(box.shownList(), QStringList{own});
        }
    }
}

// Needs no display: the test's core application is enough for QImage, and the rig supplies screen
// and wallpaper. The moc file is included below because the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TestMonitors)
#include "tst_monitors.moc"
