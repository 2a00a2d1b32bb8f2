// SPDX-License-Identifier: GPL-3.0-or-later
// The wallpaper change: the cycle over the folder, the two-step first
// change, failures, giving way to the saver and to the off switch.

#include "changertestsupport.h"
#include "common/files.h"
#include "platform/linux/lock.h"

#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::test;

// Each change test fills a Sandbox folder, builds a Rig on it and calls change() directly instead
// of waiting for a timer. It then compares the files in the folder with what the rig's view,
// beeper, lock and wallpaper objects recorded. removeShownNames() needs neither, as it tests a
// plain function. The Sandbox is declared first, so that it outlives the Rig.
class TestChangeWallpaper : public QObject
{
    Q_OBJECT
private slots:
    void threePicturesMakeOneCycle();
    void cycleRuleCountsLines_data();
    void cycleRuleCountsLines();
    void removeShownNames_data();
    void removeShownNames();
    void emptyFolderReportsAndWaitsAnInterval();
    void firstChangeTakesTwoSteps();
    void failedRenderKeepsNextPicture();
    void failedCopyKeepsOldWallpaper();
    void brokenPictureGivesWayToAnother();
    void writeFailureBoxedOncePerKind();
    void changeDuringChangeIsIgnored();
    void givesWayToRunningSaver();
    void disabledDeclinesEveryMinute();
    void exitAfterChange_data();
    void exitAfterChange();
    void exitAfterFirstChangeLeavesWallpaper_data();
    void exitAfterFirstChangeLeavesWallpaper();
    void blankLinesCountTowardsCycle_data();
    void blankLinesCountTowardsCycle();
    void lineBreakNamesAreNeverPicked();
    void everyJpegNameIsPicked();
    void turnedPhotoIsShownUpright();
    void onlyRegularFilesArePicked();
    void oversizedShownListReadsEmpty();
    void unwritableListNamesTheWriteError_data();
    void unwritableListNamesTheWriteError();
    void refusedWallpaperIsReported_data();
    void refusedWallpaperIsReported();
};

void TestChangeWallpaper::threePicturesMakeOneCycle()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    box.addJpeg(QStringLiteral("B.JPG"));
    box.addJpeg(QStringLiteral("c.jpg"));
    Rig rig;
    // Each change records one pick, and no name comes twice while the list is shorter than the
    // number of pictures.
    for (int i = 0; i < 3; ++i)
        rig.change();
    QStringList shown = box.shownList();
    QCOMPARE(shown.size(), 3);
    // The order of the picks is random, so the names are sorted before comparing. They come back
    // in lower case: B.JPG is expected as b.jpg.
    shown.sort();
    QCOMPARE(shown, (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    // The file is CR LF text, ending with a line end.
    QVERIFY(box.bytes(QStringLiteral("QUORVEL.QSL")).endsWith("\r\n"));
    // The list now has three lines for three pictures, so the fourth change starts a new list that
    // holds its own pick alone.
    rig.change();
    QCOMPARE(box.shownList().size(), 1);
    QCOMPARE(rig.platform.beeper->beeps, 0);
    QVERIFY(rig.view.messages.isEmpty());
}

void TestChangeWallpaper::cycleRuleCountsLines_data()
{
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("linesAfter");
    QTest::addColumn<QString>("onlyPick"); // empty: any of the three
    // Names of deleted pictures still count, but 2 < 3 starts no new cycle.
    QTest::newRow("two deleted names") << QStringList{"gone1.jpg", "gone2.jpg"} << 3 << "";
    // 3 >= 3: a new cycle, whatever the names are.
    QTest::newRow("three names, two deleted")
        << QStringList{"p1.jpg", "gone1.jpg", "gone2.jpg"} << 1 << "";
    // ASCII case folding removes Sea.jpg and P2.JPG: one candidate is left.
    QTest::newRow("case folded") << QStringList{"Sea.jpg", "P2.JPG"} << 3 << "p1.jpg";
}

// Starts each round from the same list and checks both outcomes of the rule. With fewer lines than
// pictures, the old lines stay and one is added; otherwise the new pick stands alone. Five seeds
// vary the random pick, as one lucky pick could hide a wrong rule.
void TestChangeWallpaper::cycleRuleCountsLines()
{
    QFETCH(QStringList, shown);
    QFETCH(int, linesAfter);
    QFETCH(QString, onlyPick);
    Sandbox box;
    box.addJpeg(QStringLiteral("p1.jpg"));
    box.addJpeg(QStringLiteral("p2.jpg"));
    box.addJpeg(QStringLiteral("sea.jpg"));
    box.addBytes(QStringLiteral("QUORVEL.QSL"),
                 shown.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    for (quint32 seed = 0; seed < 5; ++seed) {
        const QByteArray before = box.bytes(QStringLiteral("QUORVEL.QSL"));
        Rig rig(seed);
        rig.change();
        const QStringList after = box.shownList();
        QCOMPARE(after.size(), linesAfter);
        // With Sea.jpg and P2.JPG shown, sea.jpg and p2.jpg drop out, so every seed has to pick
        // p1.jpg.
        if (!onlyPick.isEmpty())
            QCOMPARE(after.last(), onlyPick);
        if (linesAfter > 1) {
            // The old lines must survive in their order and spelling, with only the new name
            // behind them.
            QVERIFY(!shown.contains(after.last(), Qt::CaseInsensitive));
            QCOMPARE(after.mid(0, shown.size()), shown);
        }
        // Puts the starting list back for the next seed. The bitmaps of earlier rounds stay in the
        // folder, but they do not count as pictures.
        box.addBytes(QStringLiteral("QUORVEL.QSL"), before);
    }
}

void TestChangeWallpaper::removeShownNames_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("ascii folding")
        << QStringList{"a.jpg", "sea.jpg"} << QStringList{"SEA.JPG"} << QStringList{"a.jpg"};
    // Only ASCII letters are folded: Č and č differ, so the shown name removes nothing.
    QTest::newRow("caron letters are not folded")
        << QStringList{"čaj.jpg", "x.jpg"} << QStringList{"Čaj.jpg"}
        << QStringList{"čaj.jpg", "x.jpg"};
    // The first a.jpg removes the only matching candidate. The second one and A.JPG then find
    // nothing, and must not take b.jpg in its place.
    QTest::newRow("one candidate per shown name")
        << QStringList{"a.jpg", "b.jpg"} << QStringList{"a.jpg", "a.jpg", "A.JPG"}
        << QStringList{"b.jpg"};
    QTest::newRow("unknown names remove nothing")
        << QStringList{"a.jpg", "b.jpg"} << QStringList{"c.jpg", ""}
        << QStringList{"a.jpg", "b.jpg"};
    // The leading space is part of the name, so " a.jpg" and "a.jpg" are two different files.
    QTest::newRow("lines are not trimmed")
        << QStringList{"a.jpg"} << QStringList{" a.jpg"} << QStringList{"a.jpg"};
}

void TestChangeWallpaper::removeShownNames()
{
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, left);
    // Works in place: candidates holds what is left after the call.
    RemoveShownNames(candidates, shown);
    QCOMPARE(candidates, left);
}

void TestChangeWallpaper::emptyFolderReportsAndWaitsAnInterval()
{
    Sandbox box;
    Sandbox::setInteger(QStringLiteral("Interval"), 7);
    // A prepared picture is put there on purpose, to show that a change without a pick leaves it
    // alone.
    box.addBytes(QStringLiteral("NEXTPIC.BMP"), "next");
    Rig rig;
    rig.change();
    QCOMPARE(rig.platform.beeper->beeps, 1);
    QCOMPARE(rig.view.messages.size(), 1);
    QCOMPARE(rig.view.messages[0].kind, MessageKind::Error);
    QCOMPARE(rig.view.messages[0].caption, QStringLiteral("Error"));
    QCOMPARE(rig.view.messages[0].text,
             QStringLiteral("No .JPG files found! Please, check folder ") + box.folder +
                 QStringLiteral("!"));
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.QSL"))));
    // NEXTPIC is not swapped in without a pick.
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.BMP"))));
    // 7 minutes make 420 seconds. A failed pick waits the full interval, not the single second of
    // an unfinished first change nor the 60 seconds of giving way.
    QCOMPARE(rig.changer.SecondsLeft(), 7 * 60);
    // The wallpaper's path is applied even though the pick failed and no such file exists here.
    QCOMPARE(rig.platform.wallpaper->applied, QStringList{box.file(QStringLiteral("QUORVEL.BMP"))});
    // The status line says that nothing changed, not that all went well.
    QCOMPARE(rig.view.statuses.last(),
             QStringLiteral("Wallpaper not changed: ") + rig.view.messages[0].text);
    QVERIFY(!rig.changer.LastChangeFailure().isEmpty());
    QVERIFY(rig.view.buttonsEnabled(true));
    // The interval is set to 0 and later back to 1000. Without that second step on the failure
    // path, the countdown would not go on.
    QCOMPARE(rig.view.timerIntervals, (QList<int>{0, 1000}));
    // The change records the wallpaper only in a desktop key that exists.
    QCOMPARE(Sandbox::setting(QStringLiteral("WallPaper"), kDesktopKey),
             QStringLiteral("<no key>"));
}

void TestChangeWallpaper::firstChangeTakesTwoSteps()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("red.jpg"), Qt::red);
    box.addJpeg(QStringLiteral("green.jpg"), Qt::green);
    // The desktop key exists, so the change records the wallpaper there.
    Sandbox::setSetting(QStringLiteral("WallPaper"), QString(), kDesktopKey);
    Rig rig;
    rig.change();
    QVERIFY(rig.changer.RetrySoon());
    QCOMPARE(rig.changer.SecondsLeft(), 1);
    QVERIFY(QFile::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.BMP"))));
    // Kept to compare byte for byte after the second change: the prepared bitmap must arrive
    // unaltered, not be rendered again.
    const QByteArray firstRender = box.bytes(QStringLiteral("NEXTPIC.BMP"));
    QCOMPARE(QImage(box.file(QStringLiteral("NEXTPIC.BMP"))).size(), QSize(64, 48));
    // The desktop key already names QUORVEL.BMP here, although the file only comes into being with
    // the second change.
    QCOMPARE(Sandbox::setting(QStringLiteral("WallPaper"), kDesktopKey),
             box.file(QStringLiteral("QUORVEL.BMP")));
    QVERIFY(!rig.view.previews.last().isNull());

    rig.change();
    QVERIFY(!rig.changer.RetrySoon());
    // No interval was set in this test, so this is the default of one hour.
    QCOMPARE(rig.changer.SecondsLeft(), 3600);
    QCOMPARE(box.bytes(QStringLiteral("QUORVEL.BMP")), firstRender);
    // The second pick (the other colour) replaced NEXTPIC.BMP, not the data
    // that QUORVEL.BMP shows.
    QVERIFY(!Near(box.centre(QStringLiteral("QUORVEL.BMP")),
                  box.centre(QStringLiteral("NEXTPIC.BMP"))));
    QCOMPARE(box.shownList().size(), 2);
    QCOMPARE(rig.platform.wallpaper->applied.size(), 2);
    QCOMPARE(rig.view.hides, 2);
}

// The prepared bitmap is copied to QUORVEL.BMP, and a failed render then leaves NEXTPIC.BMP as it
// was, so both end up as "prepared". The plain text contents stand in for bitmaps, because this
// path only copies them. The broken name is still recorded, so that it counts towards the cycle.
void TestChangeWallpaper::failedRenderKeepsNextPicture()
{
    Sandbox box;
    box.addBytes(QStringLiteral("broken.jpg"), "not a jpeg at all");
    box.addBytes(QStringLiteral("NEXTPIC.BMP"), "prepared");
    box.addBytes(QStringLiteral("QUORVEL.BMP"), "current");
    Rig rig;
    rig.change();
    QCOMPARE(rig.platform.beeper->beeps, 1);
    // A picture that can't be rendered gives a beep and a status line, but no box.
    QVERIFY(rig.view.messages.isEmpty());
    QCOMPARE(box.shownList(), QStringList{"broken.jpg"});
    QCOMPARE(box.bytes(QStringLiteral("NEXTPIC.BMP")), QByteArray("prepared"));
    QCOMPARE(box.bytes(QStringLiteral("QUORVEL.BMP")), QByteArray("prepared"));
    // There was a prepared picture to show, so this is no unfinished first change and the normal
    // interval applies.
    QVERIFY(!rig.changer.RetrySoon());
    QCOMPARE(rig.changer.SecondsLeft(), 3600);
    QCOMPARE(rig.platform.wallpaper->applied.size(), 1);
    // No picture rendered: the change says so.
    QVERIFY(rig.changer.LastChangeFailure().contains(QStringLiteral("none of the pictures")));
    QVERIFY2(rig.view.statuses.last().startsWith(QStringLiteral("Wallpaper not changed: ")),
             qPrintable(rig.view.statuses.last()));

    // Again: both bitmaps now hold the same picture; the swap leaves nothing
    // behind in the folder (beside the record of each monitor's picture and
    // the shown list's lock file).
    rig.change();
    QCOMPARE(box.bytes(QStringLiteral("QUORVEL.BMP")), QByteArray("prepared"));
    // Hidden files are listed too, so that a temporary file left by the swap would break this
    // exact match. The sort heeds case, which puts broken.jpg last.
    QCOMPARE(QDir(box.folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{".QUORVEL.QSL.lock", "NEXTPIC.BMP", "QUORVEL.BMP", "QUORVEL.MON",
                          "QUORVEL.QSL", "broken.jpg"}));
}

void TestChangeWallpaper::failedCopyKeepsOldWallpaper()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("only.jpg"));
    box.addBytes(QStringLiteral("NEXTPIC.BMP"), "prepared");
    // A folder in the way makes the copy fail.
    QVERIFY(QDir(box.folder).mkdir(QStringLiteral("QUORVEL.BMP")));
    Rig rig;
    rig.change();
    QCOMPARE(rig.platform.beeper->beeps, 1);
    QCOMPARE(rig.view.messages.size(), 1);
    // A write failure: said once in a box and in the status line.
    QVERIFY(rig.view.messages[0].text.contains(box.file(QStringLiteral("QUORVEL.BMP"))));
    QVERIFY(rig.view.statuses.last().startsWith(QStringLiteral("Cannot write: ")));
    QVERIFY(!rig.changer.LastChangeFailure().isEmpty());
    // Not rendered, but recorded as shown; the old wallpaper is applied again.
    QCOMPARE(box.bytes(QStringLiteral("NEXTPIC.BMP")), QByteArray("prepared"));
    // The pick is written to the list before the copy is tried, so it counts as shown although its
    // render never took place.
    QCOMPARE(box.shownList(), QStringList{"only.jpg"});
    QCOMPARE(rig.platform.wallpaper->applied, QStringList{box.file(QStringLiteral("QUORVEL.BMP"))});
    // A failed copy waits the normal interval and is not tried again at once.
    QCOMPARE(rig.changer.SecondsLeft(), 3600);
}

// The only unshown picture is cut short: it is recorded (its cycle ends),
// and the same change shows another picture at once, without a beep.
void TestChangeWallpaper::brokenPictureGivesWayToAnother()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("good.jpg"), Qt::red);
    QByteArray cut;
    {
        box.addJpeg(QStringLiteral("whole.jpg"), Qt::blue);
        // The whole picture is only needed for its bytes, and it is removed again so that the
        // folder holds just good.jpg and cut.jpg.
        cut = box.bytes(QStringLiteral("whole.jpg"));
        QFile::remove(box.file(QStringLiteral("whole.jpg")));
    }
    // The first third keeps the start of a real JPEG, so the damage is that of a broken-off
    // download, unlike the plain text of the failed render test.
    box.addBytes(QStringLiteral("cut.jpg"), cut.left(cut.size() / 3));
    // One line for two pictures starts no new cycle and rules out good.jpg, so cut.jpg is the
    // first pick whatever the seed.
    box.addBytes(QStringLiteral("QUORVEL.QSL"), "good.jpg\r\n");
    box.addBytes(QStringLiteral("NEXTPIC.BMP"), "prepared");
    Rig rig;
    rig.change();
    QCOMPARE(rig.platform.beeper->beeps, 0);
    QVERIFY(rig.view.messages.isEmpty());
    QVERIFY2(rig.changer.LastChangeFailure().isEmpty(),
             qPrintable(rig.changer.LastChangeFailure()));
    // The second attempt must not copy again: the wallpaper is still the picture that was prepared
    // before the change.
    QCOMPARE(box.bytes(QStringLiteral("QUORVEL.BMP")), QByteArray("prepared"));
    QVERIFY(Near(box.centre(QStringLiteral("NEXTPIC.BMP")), Qt::red));
    // cut.jpg closed the cycle; good.jpg opened the next one.
    QCOMPARE(box.shownList(), QStringList{"good.jpg"});
    QCOMPARE(rig.view.statuses.last(),
             QStringLiteral("Here's your next wallpaper. Have a nice day!"));
}

// A folder that refuses writes: one box for it, however many changes fail;
// the status line says it each time. Once a change goes through, a new
// failure is news again.
void TestChangeWallpaper::writeFailureBoxedOncePerKind()
{
    // Permission bits do not stop root, so the writes would succeed and no failure would be seen.
    if (::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    box.addJpeg(QStringLiteral("b.jpg"));
    Rig rig;
    // A QVERIFY inside a lambda leaves only the lambda: the test is marked as failed but runs on.
    const auto readOnly = [&](bool on) {
        QVERIFY(QFile::setPermissions(box.folder,
                                      on ? QFile::ReadOwner | QFile::ExeOwner
                                         : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    readOnly(true);
    rig.change();
    rig.change();
    QCOMPARE(rig.view.messages.size(), 1);
    QVERIFY(rig.view.statuses.last().startsWith(QStringLiteral("Cannot write: ")));
    QVERIFY(!rig.changer.LastChangeFailure().isEmpty());
    readOnly(false);
    // A change that succeeds makes the changer forget the failure it has reported.
    rig.change();
    QVERIFY2(rig.changer.LastChangeFailure().isEmpty(),
             qPrintable(rig.changer.LastChangeFailure()));
    readOnly(true);
    rig.change();
    // Made writable before the last check, so that the sandbox can delete the folder even if that
    // check fails.
    readOnly(false);
    // One box for the first two failures together and one for the failure after the success.
    QCOMPARE(rig.view.messages.size(), 2);
}

// The changer handles pending messages while it works, so a click can reach it in the middle of a
// change. The hook plays that click. If the second request were obeyed, there would be two lines
// in the list and two applied wallpapers.
void TestChangeWallpaper::changeDuringChangeIsIgnored()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    box.addJpeg(QStringLiteral("b.jpg"));
    Rig rig;
    int nested = 0;
    rig.view.duringProcessMessages = [&] {
        // Clicks only the first time, so that a changer without its guard fails the checks below
        // instead of calling itself without end.
        if (nested++ == 0)
            rig.changer.ChangeNow1Click(); // the tray menu, while the change runs
    };
    rig.change();
    QCOMPARE(box.shownList().size(), 1);
    QCOMPARE(rig.platform.wallpaper->applied.size(), 1);
}

void TestChangeWallpaper::givesWayToRunningSaver()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    // Set before SaverLockPath() is asked, and before the helper process inherits the environment.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(box.root.path()));
    const QString lockPath = linux_platform::SaverLockPath();
    QVERIFY(!lockPath.isEmpty());

    // The screen saver is another process holding the lock.
    QProcess saver;
    saver.start(QStringLiteral(QUORVEL_LOCKHOLDER), {lockPath});
    // The helper prints "held" once it has the lock. Going on before that would let the change win
    // the race and run as normal.
    QVERIFY(saver.waitForReadyRead(10000));
    QCOMPARE(saver.readAll().trimmed(), QByteArray("held"));
    // Shows that the lock really is taken, so that a pass further down is not due to a wrong path.
    linux_platform::FlockLock probe(lockPath);
    QVERIFY(!probe.tryAcquire());

    Rig rig;
    rig.platform.services.saverLock = std::make_unique<linux_platform::FlockLock>(lockPath);
    // Starts from 0, so the 60 below can only have been set by this change.
    rig.changer.SetSecondsLeft(0);
    rig.change();
    QCOMPARE(rig.changer.SecondsLeft(), 60);
    // Giving way comes before everything else: no status, no buttons, no timer, no pick and no
    // wallpaper.
    QVERIFY(rig.view.statuses.isEmpty());
    QVERIFY(rig.view.enabled.isEmpty());
    QVERIFY(rig.view.timerIntervals.isEmpty());
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.QSL"))));
    QVERIFY(rig.platform.wallpaper->applied.isEmpty());

    // The helper holds the lock until its input closes, and its exit then frees it.
    saver.closeWriteChannel();
    QVERIFY(saver.waitForFinished(10000));
    rig.change();
    QCOMPARE(box.shownList(), QStringList{"a.jpg"});
    // The changer does not keep the lock after its test.
    QVERIFY(probe.tryAcquire());
    probe.release();
}

// The off switch is tested before the saver's lock, which is why the lock sees no attempt at all.
// The change is put off by 60 seconds and not by the full interval.
void TestChangeWallpaper::disabledDeclinesEveryMinute()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    Rig rig;
    rig.changer.DisableQuorvelClick();
    QVERIFY(rig.view.disableChecked);
    rig.change();
    QCOMPARE(rig.changer.SecondsLeft(), 60);
    QCOMPARE(rig.platform.lock->acquires, 0);
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.QSL"))));
    QVERIFY(rig.platform.wallpaper->applied.isEmpty());
    QVERIFY(!rig.view.enabled.contains(ChangerControl::Button1));
}

void TestChangeWallpaper::exitAfterChange_data()
{
    QTest::addColumn<bool>("withPicture");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<int>("closes");
    // A pick that fails still counts as the change and ends the program; a change that was
    // declined does not, or a switched-off changer would exit without having done anything.
    QTest::newRow("after a change") << true << false << 1;
    QTest::newRow("after a failed pick") << false << false << 1;
    QTest::newRow("not when giving way") << true << true << 0;
}

void TestChangeWallpaper::exitAfterChange()
{
    QFETCH(bool, withPicture);
    QFETCH(bool, disabled);
    QFETCH(int, closes);
    Sandbox box;
    Sandbox::setSetting(QStringLiteral("ExitOnChange"), QStringLiteral("Yes"));
    if (withPicture)
        box.addJpeg(QStringLiteral("a.jpg"));
    Rig rig;
    if (disabled)
        rig.changer.DisableQuorvelClick();
    rig.change();
    QCOMPARE(rig.view.closes, closes);
    // Closing takes the place of hiding the window after a change.
    QCOMPARE(rig.view.hides, 0);
}

void TestChangeWallpaper::exitAfterFirstChangeLeavesWallpaper_data()
{
    QTest::addColumn<bool>("exitOnChange");
    QTest::addColumn<bool>("nextPrepared");
    QTest::newRow("exit, first run") << true << false;
    QTest::newRow("exit, prepared") << true << true;
    QTest::newRow("stay, first run") << false << false;
}

// A program that exits after its change can't come back a second later for the second step. With
// ExitOnChange the first run therefore does both steps in one change, which takes two picks; with
// a prepared picture one pick is enough.
void TestChangeWallpaper::exitAfterFirstChangeLeavesWallpaper()
{
    QFETCH(bool, exitOnChange);
    QFETCH(bool, nextPrepared);
    Sandbox box;
    if (exitOnChange)
        Sandbox::setSetting(QStringLiteral("ExitOnChange"), QStringLiteral("Yes"));
    box.addJpeg(QStringLiteral("red.jpg"), Qt::red);
    box.addJpeg(QStringLiteral("green.jpg"), Qt::green);
    box.addJpeg(QStringLiteral("blue.jpg"), Qt::blue);
    if (nextPrepared) {
        // White and black are not among the pictures' colours, so the checks can tell these two
        // bitmaps from a rendered pick.
        box.addBitmap(QStringLiteral("NEXTPIC.BMP"), Qt::white);
        box.addBitmap(QStringLiteral("QUORVEL.BMP"), Qt::black);
    }
    Rig rig;
    rig.change();

    if (!exitOnChange) {
        // Without the exit the first change keeps its two steps.
        QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.BMP"))));
        QCOMPARE(rig.changer.SecondsLeft(), 1);
        QCOMPARE(box.shownList().size(), 1);
        QCOMPARE(rig.view.closes, 0);
        return;
    }
    QCOMPARE(rig.view.closes, 1);
    // A wallpaper is applied and the next one prepared, both from picks.
    QVERIFY(QFile::exists(box.file(QStringLiteral("QUORVEL.BMP"))));
    QVERIFY(QFile::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));
    // Applied once in both cases, although a first run passes through two steps.
    QCOMPARE(rig.platform.wallpaper->applied, QStringList{box.file(QStringLiteral("QUORVEL.BMP"))});
    const QColor shown = box.centre(QStringLiteral("QUORVEL.BMP"));
    const QColor next = box.centre(QStringLiteral("NEXTPIC.BMP"));
    if (nextPrepared) {
        // The prepared white bitmap became the wallpaper, and the one black one is gone.
        QVERIFY(Near(shown, Qt::white));
        QCOMPARE(box.shownList().size(), 1);
    } else {
        QVERIFY(!Near(shown, Qt::white) && !Near(shown, Qt::black));
        // The wallpaper and the prepared picture come from two different picks, hence the two
        // lines in the list.
        QVERIFY(!Near(shown, next));
        QCOMPARE(box.shownList().size(), 2);
    }
    QVERIFY(!Near(next, Qt::white));
    QCOMPARE(rig.platform.beeper->beeps, 0);
    QVERIFY(rig.view.messages.isEmpty());
}

void TestChangeWallpaper::blankLinesCountTowardsCycle_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("linesAfter");
    // Two pictures; a blank line is an entry of the list like a name.
    QTest::newRow("one name, one blank: new cycle") << QByteArray("a.jpg\r\n\r\n") << 1;
    QTest::newRow("two blanks: new cycle") << QByteArray("\r\n\r\n") << 1;
    QTest::newRow("one blank: no new cycle") << QByteArray("\r\n") << 2;
    QTest::newRow("one name: no new cycle") << QByteArray("a.jpg\r\n") << 2;
    // A lone CR or LF ends a line too, so this reads as two names, which fill the cycle of two
    // pictures.
    QTest::newRow("bare CR and LF ends") << QByteArray("a.jpg\rb.jpg\n") << 1;
    // The first CR ends a.jpg and the CR LF ends a blank line: two entries, so a new cycle starts.
    QTest::newRow("CR, then CR LF") << QByteArray("a.jpg\r\r\n") << 1;
}

void TestChangeWallpaper::blankLinesCountTowardsCycle()
{
    QFETCH(QByteArray, list);
    QFETCH(int, linesAfter);
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    box.addJpeg(QStringLiteral("b.jpg"));
    box.addBytes(QStringLiteral("QUORVEL.QSL"), list);
    Rig rig;
    rig.change();
    const QStringList after = box.shownList();
    QCOMPARE(after.size(), linesAfter);
    // Takes the text before the first CR LF: a.jpg for the one-name row, and an empty string for
    // the row with a blank line.
    if (linesAfter > 1) // the blank line is kept as it was
        QCOMPARE(after.first(), QString::fromUtf8(list).section(QStringLiteral("\r\n"), 0, 0));
}

// The list holds one name per line, so a name with a line break inside would be read back as two
// entries and upset the count. Such files must be passed over without a message.
void TestChangeWallpaper::lineBreakNamesAreNeverPicked()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("plain.jpg"));
    box.addJpeg(QStringLiteral("two\nlines.jpg"));
    box.addJpeg(QStringLiteral("carriage\rreturn.jpg"));
    for (quint32 seed = 0; seed < 6; ++seed) {
        // Without its list each round is a fresh cycle in which every eligible file could be
        // picked.
        QFile::remove(box.file(QStringLiteral("QUORVEL.QSL")));
        Rig rig(seed);
        rig.change();
        // Only the plain name, and the list stays one name a line.
        QCOMPARE(box.bytes(QStringLiteral("QUORVEL.QSL")), QByteArray("plain.jpg\r\n"));
        QCOMPARE(rig.view.messages.size(), 0);
    }
}

void TestChangeWallpaper::everyJpegNameIsPicked()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpeg"));
    box.addJpeg(QStringLiteral("B.JFIF"));
    box.addJpeg(QStringLiteral("c.Jpe"));
    box.addJpeg(QStringLiteral("d.JPG"));
    box.addBytes(QStringLiteral("notes.txt"), "text");
    // The extension has to stand at the end of the name; one in the middle does not make a
    // picture.
    box.addBytes(QStringLiteral("e.jpeg.txt"), "text");
    Rig rig;
    // Four changes for four pictures make exactly one cycle, so each extension must turn up once,
    // in any mix of upper and lower case.
    for (int i = 0; i < 4; ++i)
        rig.change();
    QStringList shown = box.shownList();
    shown.sort();
    QCOMPARE(shown, (QStringList{"a.jpeg", "b.jfif", "c.jpe", "d.jpg"}));
    QCOMPARE(rig.platform.beeper->beeps, 0);
    QVERIFY(rig.view.messages.isEmpty());
}

void TestChangeWallpaper::turnedPhotoIsShownUpright()
{
    // Stored sideways: red on the left, green on the right, with an EXIF
    // block saying "turn a quarter clockwise" (6). Upright, red is on top.
    Sandbox box;
    QImage stored(32, 24, QImage::Format_RGB888);
    for (int x = 0; x < 32; ++x) {
        for (int y = 0; y < 24; ++y)
            stored.setPixelColor(x, y, x < 16 ? Qt::red : Qt::green);
    }
    const QString bmp = box.root.filePath(QStringLiteral("stored.bmp"));
    QVERIFY(stored.save(bmp, "BMP"));
    // Kept outside the picture folder, so that photo.jpg is the only candidate.
    const QString plain = box.root.filePath(QStringLiteral("plain.jpg"));
    BitmapToJpeg(bmp, plain);
    QFile in(plain);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray jpeg = in.readAll();
    // The length is given because the data contains zero bytes; without it the array would end at
    // the first one.
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment states its length high byte first and counts the two length bytes: 32 + 2 =
    // 34, so the bytes are 0 and 34.
    segment += char((exif.size() + 2) >> 8);
    segment += char((exif.size() + 2) & 0xFF);
    // The segment goes in right behind the two-byte marker that opens every JPEG; the rest of the
    // file follows unaltered.
    box.addBytes(QStringLiteral("photo.jpg"), jpeg.left(2) + segment + exif + jpeg.mid(2));

    Rig rig;
    rig.change();
    const QImage next(box.file(QStringLiteral("NEXTPIC.BMP")));
    QCOMPARE(next.size(), QSize(64, 48));
    // One sample in the upper half and one in the lower, both at mid-width. If the picture were
    // not turned, the colours would meet along a vertical line and both samples would show the
    // same one.
    QVERIFY(Near(next.pixelColor(32, 8), QColor(Qt::red)));
    QVERIFY(Near(next.pixelColor(32, 40), QColor(Qt::green)));
}

// A sub-folder or a FIFO with a picture's name shows nothing: never picked.
// A symbolic link to a picture is a picture.
void TestChangeWallpaper::onlyRegularFilesArePicked()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("real.jpg"));
    QVERIFY(QDir(box.folder).mkdir(QStringLiteral("d.jpg")));
    // Opening a FIFO that nobody writes to blocks, so picking this one could hang the change.
    QCOMPARE(::mkfifo(QFile::encodeName(box.file(QStringLiteral("f.jpg"))).constData(), 0600), 0);
    QVERIFY(QFile::link(box.file(QStringLiteral("real.jpg")), box.file(QStringLiteral("l.jpg"))));
    QStringList picked;
    for (quint32 seed = 0; seed < 8; ++seed) {
        QFile::remove(box.file(QStringLiteral("QUORVEL.QSL")));
        Rig rig(seed);
        rig.change();
        QCOMPARE(rig.view.messages.size(), 0);
        const QStringList shown = box.shownList();
        QCOMPARE(shown.size(), 1);
        picked << shown;
    }
    picked.removeDuplicates();
    picked.sort();
    // Over the eight seeds both the file and the link to it must turn up. They are separate names
    // and count as two pictures.
    QCOMPARE(picked, (QStringList{"l.jpg", "real.jpg"}));
}

void TestChangeWallpaper::oversizedShownListReadsEmpty()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    box.addJpeg(QStringLiteral("b.jpg"));
    box.addJpeg(QStringLiteral("c.jpg"));
    // Over the cap: read as empty, then replaced by the new pick alone.
    QFile list(box.file(QStringLiteral("QUORVEL.QSL")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    QVERIFY(list.write("a.jpg\r\n") > 0);
    // One byte over the limit, so that the boundary itself is tested.
    QVERIFY(list.resize(kNameListCap + 1)); // sparse, no disk use
    list.close();
    Rig rig;
    rig.change();
    QCOMPARE(box.shownList().size(), 1);
    // The oversized file must be replaced, not added to.
    QVERIFY(QFileInfo(list.fileName()).size() < 100);
}

void TestChangeWallpaper::unwritableListNamesTheWriteError_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("read-only folder") << true;
    QTest::newRow("a folder in the list's place") << false;
}

void TestChangeWallpaper::unwritableListNamesTheWriteError()
{
    QFETCH(bool, readOnlyFolder);
    if (readOnlyFolder && ::geteuid() == 0)
        QSKIP("root writes into read-only folders");
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    box.addJpeg(QStringLiteral("b.jpg"));
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(box.folder, QFile::ReadOwner | QFile::ExeOwner));
    else
        QVERIFY(QDir(box.folder).mkdir(QStringLiteral("QUORVEL.QSL")));
    Rig rig;
    rig.change();
    // Restored before the checks, because a failed check returns at once and the sandbox could not
    // delete a read-only folder.
    QFile::setPermissions(box.folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // In a read-only folder both the list and the rendered bitmap fail, giving two beeps but a
    // single box. With a directory in the list's place only the list fails.
    QCOMPARE(rig.platform.beeper->beeps, readOnlyFolder ? 2 : 1); // the render failed too
    QCOMPARE(rig.view.messages.size(), 1);
    const QString text = rig.view.messages[0].text;
    // The pictures are there, so the message must blame the list that could not be written and not
    // an empty folder.
    QVERIFY2(!text.contains(QStringLiteral("No .JPG files found")), qPrintable(text));
    QVERIFY2(text.contains(box.folder), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("QUORVEL.QSL")), qPrintable(text));
    if (readOnlyFolder)
        QVERIFY2(text.contains(QStringLiteral("The folder ") + box.folder +
                               QStringLiteral(" is not writable")),
                 qPrintable(text));
}

void TestChangeWallpaper::refusedWallpaperIsReported_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::addColumn<bool>("reported");
    QTest::newRow("a prepared picture the desktop refuses") << true << true;
    // The first change only renders: there is no wallpaper to hand over yet.
    QTest::newRow("nothing prepared yet") << false << false;
}

void TestChangeWallpaper::refusedWallpaperIsReported()
{
    QFETCH(bool, prepared);
    QFETCH(bool, reported);
    Sandbox box;
    box.addJpeg(QStringLiteral("red.jpg"), Qt::red);
    if (prepared)
        box.addBytes(QStringLiteral("NEXTPIC.BMP"), "prepared");
    Rig rig;
    // The wallpaper object now turns down what it is given. This matters only once there is a
    // QUORVEL.BMP to hand over, which takes a prepared picture.
    rig.platform.wallpaper->accept = false;
    rig.change();
    QCOMPARE(rig.view.messages.size(), reported ? 1 : 0);
    QCOMPARE(rig.platform.beeper->beeps, reported ? 1 : 0);
    if (reported) {
        QCOMPARE(rig.view.messages[0].caption, QStringLiteral("Error"));
        QVERIFY2(rig.view.messages[0].text.contains(box.file(QStringLiteral("QUORVEL.BMP"))),
                 qPrintable(rig.view.messages[0].text));
    }
    // The change itself went through: the next picture is prepared.
    QVERIFY(QFile::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));
}

// No window system is needed: the view is a recording object and QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(TestChangeWallpaper)
#include "tst_changewallpaper.moc"
