// SPDX-License-Identifier: GPL-3.0-or-later
// Folder upkeep: bitmaps turned into JPEG pictures, legacy files handed to
// the settings program, the settings run and the hand-over after it.

#include "changertestsupport.h"
#include "common/files.h"
#include "common/mathstr.h"

#include <QDirIterator>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The plain sort compares character codes, so all capitals come before small letters:
// "QUORVEL.BMP" sorts ahead of "beach.BM_". Expected lists have to be written in that order.
// Folders are listed too, so a stray one would also break an exact comparison.
QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Compared as a whole, so any change to the wording in the program has to be repeated here.
const QString kConverted = QStringLiteral(
    "Your BMP files have been converted to JPEG files for faster manipulation and to use less "
    "disk space. Your original BMP files have been renamed to BM_. If you don't need them, you "
    "should delete them, otherwise save them to some other folder!");

// Looks only at the two-byte start marker of a JPEG stream. It tells a real JPEG from a bitmap
// that was merely renamed, but not whether the picture decodes; the colour check at the centre
// covers that.
bool IsJpeg(const QByteArray& data)
{
    return data.startsWith("\xFF\xD8");
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for its namesake. Each test that drives the changer declares its Sandbox before its Rig, so
// the Rig is destroyed first and the folder outlives the changer. Hooks put in whileWaiting
// capture locals by reference, which holds because they run inside a call made by the same test.
class TestUpkeep : public QObject
{
    Q_OBJECT
private slots:
    void convertsOnlyNewBitmaps();
    void goesOnPastAFailingBitmap();
    void neverOverwritesAKeptOriginal();
    void convertsNamesThatAreNotUtf8();
    void replacesPictureOfOtherCase();
    void nothingToConvertShowsNothing();
    void legacyFilesRunSettingsProgram();
    void settingsProgramThatCannotStart();
    void handOver_data();
    void handOver();
    void handOverFailureKeepsValue();
    void plainFileName_data();
    void plainFileName();
    void oddButLegalNamesHandedOver_data();
    void oddButLegalNamesHandedOver();
    void folderChangeCallsForChange();
    void trayClicksIgnoredWhileSettingsRun();
};

// Both the fixed names and the "QUORVEL-" prefix are left out of the conversion, and the prefix
// also in small letters. "Beach.BMP" shows that the stem is lowered on the way: the results are
// beach.JPG and beach.BM_.
void TestUpkeep::convertsOnlyNewBitmaps()
{
    Sandbox box;
    box.addBitmap(QStringLiteral("QUORVEL.BMP"));
    box.addBitmap(QStringLiteral("NEXTPIC.BMP"));
    // The monitors' crops, also of a monitor that is gone, are ours too.
    box.addBitmap(QStringLiteral("QUORVEL-HDMI-1.BMP"));
    box.addBitmap(QStringLiteral("quorvel-VGA-0.bmp"));
    box.addBitmap(QStringLiteral("photo.bmp"), Qt::yellow);
    box.addBitmap(QStringLiteral("Beach.BMP"), Qt::cyan);
    Rig rig;
    rig.changer.ConvertNewBitmaps();
    // Six files go in: four are left alone and two become a picture plus a kept original, which
    // gives 4 + 2 * 2 = 8 entries.
    QCOMPARE(Entries(box.folder),
             (QStringList{"NEXTPIC.BMP", "QUORVEL-HDMI-1.BMP", "QUORVEL.BMP", "beach.BM_",
                          "beach.JPG", "photo.BM_", "photo.JPG", "quorvel-VGA-0.bmp"}));
    QVERIFY(IsJpeg(box.bytes(QStringLiteral("photo.JPG"))));
    QVERIFY(Near(box.centre(QStringLiteral("photo.JPG")), Qt::yellow));
    // One message covers the whole run, although two files were converted.
    QCOMPARE(rig.view.messages.size(), 1);
    QCOMPARE(rig.view.messages[0].caption, QStringLiteral("Quorvel Conversion"));
    QCOMPARE(rig.view.messages[0].text, kConverted);
    // Sorted order, then the closing status; the timer comes back.
    QCOMPARE(rig.view.statuses,
             (QStringList{"Converting picture beach.bmp...", "Converting picture photo.bmp...",
                          "New wallpapers converted..."}));
    // The timer is stopped with 0 before the work starts and set to 1000 once it is done, with no
    // other interval reported in between.
    QCOMPARE(rig.view.timerIntervals, (QList<int>{0, 1000}));
}

// The broken files sort between the good ones, so d.JPG can exist only if the loop carried on
// after two failures in a row.
void TestUpkeep::goesOnPastAFailingBitmap()
{
    Sandbox box;
    box.addBitmap(QStringLiteral("a.bmp"));
    // This one has the bitmap signature but no usable header, while the next is empty; both must
    // stay under their own names with no picture left beside them.
    box.addBytes(QStringLiteral("b.bmp"), "BM but broken");
    box.addBytes(QStringLiteral("c.bmp"), QByteArray());
    box.addBitmap(QStringLiteral("d.bmp"));
    Rig rig;
    rig.changer.ConvertNewBitmaps();
    const QStringList entries = Entries(box.folder);
    QVERIFY(entries.contains("a.JPG") && entries.contains("d.JPG"));
    QVERIFY(entries.contains("b.bmp") && entries.contains("c.bmp"));
    QVERIFY(!entries.contains("b.JPG") && !entries.contains("c.JPG"));
    // Failures are gathered and reported in a single error after the success message, instead of
    // one box for each file.
    QCOMPARE(rig.view.messages.size(), 2);
    QCOMPARE(rig.view.messages[0].text, kConverted);
    QCOMPARE(rig.view.messages[1].kind, MessageKind::Error);
    QVERIFY(rig.view.messages[1].text.contains(QStringLiteral("b.bmp")));
    QVERIFY(rig.view.messages[1].text.contains(QStringLiteral("c.bmp")));
    QCOMPARE(rig.view.statuses.last(), QStringLiteral("New wallpapers converted..."));
    QCOMPARE(rig.view.timerIntervals.last(), 1000);
}

void TestUpkeep::neverOverwritesAKeptOriginal()
{
    Sandbox box;
    box.addBytes(QStringLiteral("sunset.BM_"), "first original");
    // The small-letter extension matters: an exact comparison would take "sunset~1.BM_" as free.
    // Names must be compared without regard to case, so the search moves on from .BM_ and ~1 to
    // ~2.
    box.addBytes(QStringLiteral("sunset~1.bm_"), "second original");
    box.addBitmap(QStringLiteral("sunset.bmp"));
    // Read before the conversion, because afterwards the file no longer exists under this name.
    const QByteArray third = box.bytes(QStringLiteral("sunset.bmp"));
    Rig rig;
    rig.changer.ConvertNewBitmaps();
    QCOMPARE(box.bytes(QStringLiteral("sunset.BM_")), QByteArray("first original"));
    QCOMPARE(box.bytes(QStringLiteral("sunset~1.bm_")), QByteArray("second original"));
    QCOMPARE(box.bytes(QStringLiteral("sunset~2.BM_")), third);
    QVERIFY(!QFile::exists(box.file(QStringLiteral("sunset.bmp"))));
}

// A name in another encoding (Latin-1 here) keeps its bytes through the
// conversion and the rename of the original.
void TestUpkeep::convertsNamesThatAreNotUtf8()
{
    Sandbox box;
    box.addBitmap(QStringLiteral("plain.bmp"), Qt::yellow);
    const QString latin1 = DecodeFileName(QByteArrayLiteral("caf\xE9.bmp"));
    // The byte E9 followed by a dot is not valid UTF-8, so the bitmap is first made under a plain
    // name and then renamed with the program's own file helpers. The checks below use those
    // helpers as well.
    QVERIFY(RenameNoReplace(box.file(QStringLiteral("plain.bmp")), box.folder + '/' + latin1));
    Rig rig;
    rig.changer.ConvertNewBitmaps();
    const QString stem = box.folder + '/' + DecodeFileName(QByteArrayLiteral("caf\xE9"));
    QVERIFY(IsRegularFile(stem + QStringLiteral(".JPG")));
    QVERIFY(IsRegularFile(stem + QStringLiteral(".BM_")));
    QVERIFY(!FileExists(box.folder + '/' + latin1));
    QCOMPARE(rig.view.messages.size(), 1);
    QCOMPARE(rig.view.messages[0].text, kConverted);
    // Only the text shown to the user has the replacement character; the name used for the files
    // still holds the original byte.
    QCOMPARE(rig.view.statuses.first(), QStringLiteral("Converting picture caf\uFFFD.bmp..."));
    // The sandbox's own clean-up cannot name them.
    for (const char* extension : {".JPG", ".BM_", ".bmp"})
        RemoveFile(stem + QLatin1String(extension));
}

// The new picture takes over the name already in the folder, including its case. Otherwise a
// case-sensitive folder would end up with both Sea.jpg and sea.JPG. The blue centre proves that
// the content was replaced and the old red picture not just kept.
void TestUpkeep::replacesPictureOfOtherCase()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("Sea.jpg"), Qt::red);
    box.addBitmap(QStringLiteral("sea.bmp"), Qt::blue);
    Rig rig;
    rig.changer.ConvertNewBitmaps();
    QCOMPARE(Entries(box.folder), (QStringList{"Sea.jpg", "sea.BM_"}));
    QVERIFY(Near(box.centre(QStringLiteral("Sea.jpg")), Qt::blue));
}

void TestUpkeep::nothingToConvertShowsNothing()
{
    Sandbox box;
    box.addBitmap(QStringLiteral("QUORVEL.BMP"));
    box.addJpeg(QStringLiteral("a.jpg"));
    Rig rig;
    rig.changer.ConvertNewBitmaps();
    QVERIFY(rig.view.messages.isEmpty());
    QVERIFY(rig.view.statuses.isEmpty());
    // The timer has to be set going again even when there was no work, or the changer would stop
    // ticking.
    QCOMPARE(rig.view.timerIntervals.last(), 1000);
}

// The hook stands in for the settings program and runs inside the second TimerTimer call, so its
// checks see the state in the middle of the run. A failed check there returns from the hook only,
// but is still recorded against the test.
void TestUpkeep::legacyFilesRunSettingsProgram()
{
    Sandbox box;
    box.addBytes(QStringLiteral("old.qwp"), "legacy");
    Rig rig;
    // The settings program turns the legacy file into a bitmap while it runs.
    rig.platform.processes->whileWaiting = [&] {
        QVERIFY(rig.changer.SettingsRunning());
        QCOMPARE(rig.view.windowEnabled.last(), false);
        QCOMPARE(rig.view.statuses.last(), QStringLiteral("Running Quorvel Extensions..."));
        QCOMPARE(rig.changer.TimerInterval(), 0);
        box.addBitmap(QStringLiteral("old.bmp"));
    };
    rig.changer.FormCreate();
    rig.changer.TimerTimer();
    rig.changer.TimerTimer(); // the upkeep tick
    // Start-up and both ticks together launch the program exactly once.
    QCOMPARE(rig.platform.processes->calls.size(), 1);
    QCOMPARE(rig.platform.processes->calls[0].program, QStringLiteral("/opt/quorvel/bin/quorset"));
    QCOMPARE(rig.platform.processes->calls[0].args, QStringList{"/QWPSUPPORT"});
    QVERIFY(rig.platform.processes->calls[0].waited);
    // Converted in the same tick.
    QVERIFY(QFile::exists(box.file(QStringLiteral("old.JPG"))));
    QVERIFY(!rig.changer.SettingsRunning());
    QCOMPARE(rig.view.windowEnabled.last(), true);
    QCOMPARE(rig.changer.TimerInterval(), 1000);
}

// A failed start must undo the same preparations as a finished run: the window is disabled, then
// enabled again, and the timer returns to 1000. The user is told by a single beep.
void TestUpkeep::settingsProgramThatCannotStart()
{
    Sandbox box;
    Rig rig;
    rig.platform.processes->canStart = false;
    rig.changer.Button4Click();
    QCOMPARE(rig.platform.beeper->beeps, 1);
    QVERIFY(!rig.changer.SettingsRunning());
    QCOMPARE(rig.view.windowEnabled, (QList<bool>{false, true}));
    QCOMPARE(rig.changer.TimerInterval(), 1000);
}

// Each row gives the three values written by the dialog and the state expected afterwards. The
// values must follow the order and types of the columns. Both bitmaps start out black and the
// countdown at 500, so "black" with -1 means that nothing happened.
void TestUpkeep::handOver_data()
{
    QTest::addColumn<QString>("forceReload");
    QTest::addColumn<QString>("setAsNext");
    QTest::addColumn<QString>("changeTo");
    QTest::addColumn<int>("secondsLeft");    // -1: unchanged
    QTest::addColumn<QString>("nextColour"); // colour of NEXTPIC.BMP, "" when deleted
    QTest::addColumn<bool>("bitmapsKept");
    QTest::newRow("nothing") << ""
                             << ""
                             << "" << -1 << "black" << true;
    QTest::newRow("change to") << ""
                               << ""
                               << "green.jpg" << 1 << "#00ff00" << true;
    QTest::newRow("set as next") << ""
                                 << "red.jpg"
                                 << "" << -1 << "#ff0000" << true;
    // The capitals in "Green.JPG" also check that the file green.jpg is found regardless of case.
    // The losing SetAsNext is still emptied, so it cannot take effect on a later run.
    QTest::newRow("both: change to wins") << ""
                                          << "red.jpg"
                                          << "Green.JPG" << 1 << "#00ff00" << true;
    QTest::newRow("force reload") << "Yes"
                                  << ""
                                  << "" << 1 << "" << false;
    QTest::newRow("force reload needs exact Yes") << "yes"
                                                  << ""
                                                  << "" << -1 << "black" << true;
    // The bitmaps are deleted first and the requested picture is prepared afterwards. In the
    // opposite order the fresh NEXTPIC.BMP would be deleted again.
    QTest::newRow("force reload then change to") << "Yes"
                                                 << ""
                                                 << "red.jpg" << 1 << "#ff0000" << false;
    // A name with a path is refused without an exception, and the value is still emptied, unlike a
    // plain name whose file is missing.
    QTest::newRow("path in change to") << ""
                                       << ""
                                       << "../green.jpg" << -1 << "black" << true;
    QTest::newRow("folder in set as next") << ""
                                           << "sub/red.jpg"
                                           << "" << -1 << "black" << true;
    // Values of blanks only count as not set, so they neither touch the picture nor shorten the
    // countdown.
    QTest::newRow("blank values") << ""
                                  << "  "
                                  << " " << -1 << "black" << true;
}

void TestUpkeep::handOver()
{
    QFETCH(QString, forceReload);
    QFETCH(QString, setAsNext);
    QFETCH(QString, changeTo);
    QFETCH(int, secondsLeft);
    QFETCH(QString, nextColour);
    QFETCH(bool, bitmapsKept);
    Sandbox box;
    box.addJpeg(QStringLiteral("red.jpg"), Qt::red);
    box.addJpeg(QStringLiteral("green.jpg"), Qt::green);
    box.addBitmap(QStringLiteral("NEXTPIC.BMP"), Qt::black);
    box.addBitmap(QStringLiteral("QUORVEL.BMP"), Qt::black);
    QDir(box.folder).mkdir(QStringLiteral("sub"));
    Rig rig;
    // Far from 1, so a countdown cut short cannot be mistaken for one left alone.
    rig.changer.SetSecondsLeft(500);
    // What the settings dialog writes while it is open.
    rig.platform.processes->whileWaiting = [&] {
        Sandbox::setSetting(QStringLiteral("ForceReload"), forceReload);
        Sandbox::setSetting(QStringLiteral("SetAsNext"), setAsNext);
        Sandbox::setSetting(QStringLiteral("ChangeTo"), changeTo);
    };
    // The values are written during this call, so the changer has to read the settings again after
    // the program ends.
    rig.changer.Button4Click();
    QCOMPARE(rig.platform.processes->calls.size(), 1);
    QCOMPARE(rig.platform.processes->calls[0].args, QStringList{"/SETTINGS"});
    QCOMPARE(rig.changer.SecondsLeft(), secondsLeft < 0 ? 500 : secondsLeft);
    if (nextColour.isEmpty())
        QVERIFY(!QFile::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));
    else
        QVERIFY(Near(box.centre(QStringLiteral("NEXTPIC.BMP")), QColor(nextColour)));
    QCOMPARE(QFile::exists(box.file(QStringLiteral("QUORVEL.BMP"))), bitmapsKept);
    // Consumed values are emptied; others stay as the dialog left them.
    if (!IsBlank(setAsNext))
        QCOMPARE(Sandbox::setting(QStringLiteral("SetAsNext")), QString());
    if (!IsBlank(changeTo))
        QCOMPARE(Sandbox::setting(QStringLiteral("ChangeTo")), QString());
    if (forceReload == QLatin1String("Yes"))
        QCOMPARE(Sandbox::setting(QStringLiteral("ForceReload")), QString());
    QCOMPARE(rig.view.hides, 1);
    // Such a picture is never recorded as shown.
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.QSL"))));
}

// A slash anywhere, an empty name, "." and ".." are refused. Dots elsewhere are fine, so a simple
// search for ".." would be too strict.
void TestUpkeep::plainFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("simple") << "beach.jpg" << true;
    QTest::newRow("two dots inside") << "beach..jpg" << true;
    QTest::newRow("leading dots") << "..beach.jpg" << true;
    // The literal holds a single backslash, which is an ordinary character in a file name here,
    // not a separator.
    QTest::newRow("backslash") << "a\\b.jpg" << true;
    QTest::newRow("slash") << "a/b.jpg" << false;
    QTest::newRow("parent path") << "../b.jpg" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("empty") << "" << false;
}

void TestUpkeep::plainFileName()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(IsPlainFileName(name), plain);
}

void TestUpkeep::oddButLegalNamesHandedOver_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("two dots") << "beach..jpg";
    QTest::newRow("backslash") << "a\\b.jpg";
}

// Takes names that IsPlainFileName accepts through the whole path: written as a setting, read
// back, found in the folder and turned into NEXTPIC.BMP.
void TestUpkeep::oddButLegalNamesHandedOver()
{
    QFETCH(QString, name);
    Sandbox box;
    box.addJpeg(name, Qt::green);
    box.addBitmap(QStringLiteral("NEXTPIC.BMP"), Qt::black);
    box.addBitmap(QStringLiteral("QUORVEL.BMP"), Qt::black);
    Rig rig;
    rig.changer.SetSecondsLeft(500);
    rig.platform.processes->whileWaiting = [&] {
        Sandbox::setSetting(QStringLiteral("ChangeTo"), name);
    };
    rig.changer.Button4Click();
    QCOMPARE(rig.changer.SecondsLeft(), 1);
    QVERIFY(Near(box.centre(QStringLiteral("NEXTPIC.BMP")), Qt::green));
    QCOMPARE(Sandbox::setting(QStringLiteral("ChangeTo")), QString());
}

// The value is emptied only after the picture has been prepared, so an exception on the way leaves
// it in place. Hiding the window comes later still, hence no hide is counted.
void TestUpkeep::handOverFailureKeepsValue()
{
    Sandbox box;
    Rig rig;
    rig.platform.processes->whileWaiting = [&] {
        Sandbox::setSetting(QStringLiteral("ChangeTo"), QStringLiteral("missing.jpg"));
    };
    QVERIFY_THROWS_EXCEPTION(EPicture, rig.changer.Button4Click());
    QCOMPARE(Sandbox::setting(QStringLiteral("ChangeTo")), QStringLiteral("missing.jpg"));
    QCOMPARE(rig.view.hides, 0);
    // The window and the timer came back before the failure.
    QCOMPARE(rig.changer.TimerInterval(), 1000);
    QCOMPARE(rig.view.windowEnabled.last(), true);
}

void TestUpkeep::folderChangeCallsForChange()
{
    Sandbox box;
    const QString other = box.root.filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    // Set before the rig is built, so the 9 written later is a real change.
    Sandbox::setInteger(QStringLiteral("Interval"), 5);
    Rig rig;
    rig.changer.SetSecondsLeft(500);
    rig.platform.processes->whileWaiting = [&] {
        // The trailing slash must be dropped, since PictureFolder is compared with the path
        // without it.
        Sandbox::setSetting(QStringLiteral("WallpaperFolder"), other + QStringLiteral("/"));
        Sandbox::setInteger(QStringLiteral("Interval"), 9);
    };
    rig.changer.Button4Click();
    QCOMPARE(rig.changer.PictureFolder(), other);
    QCOMPARE(rig.changer.SecondsLeft(), 1);
    // The setting is in minutes and ChangeInterval in seconds: 9 gives 540.
    QCOMPARE(rig.changer.ChangeInterval(), 9 * 60);

    // A new interval alone does not shorten the running countdown.
    rig.changer.SetSecondsLeft(500);
    // Replaces the earlier hook, so the folder stays as it is and only the interval changes. The
    // countdown stays at 500 although the new interval is just 2 * 60 = 120 seconds.
    rig.platform.processes->whileWaiting = [&] {
        Sandbox::setInteger(QStringLiteral("Interval"), 2);
    };
    rig.changer.Button4Click();
    QCOMPARE(rig.changer.SecondsLeft(), 500);
}

void TestUpkeep::trayClicksIgnoredWhileSettingsRun()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    Rig rig;
    // Starts as true so that the test fails if the hook never runs.
    bool rightClickAllowed = true;
    rig.platform.processes->whileWaiting = [&] {
        rig.changer.TaskIconClick();
        rightClickAllowed = rig.changer.TaskIconRightClickAllowed();
        rig.changer.ChangeNow1Click();
    };
    rig.changer.Button4Click();
    QCOMPARE(rig.view.restores, 0);
    QVERIFY(!rightClickAllowed);
    // This file records a shown picture, so its absence means that ChangeNow1Click did nothing
    // during the run.
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.QSL"))));
    // The same click works once the run is over, which shows that it was the running program that
    // blocked it.
    rig.changer.TaskIconClick();
    QCOMPARE(rig.view.restores, 1);
}

// Runs the tests with a core application only, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUpkeep)
#include "tst_upkeep.moc"
