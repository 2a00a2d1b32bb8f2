// SPDX-License-Identifier: GPL-3.0-or-later
// The one-second scheduler, the settings it loads, and the start-up writes.

#include "changertestsupport.h"
#include "common/errors.h"
#include "common/paths.h"

#include "asuser.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// TicksToChange counts whole entries equal to this string, so it must match the changer's last
// status text to the letter; otherwise the helper reports -1 for a change that did run.
const QString kClosing = QStringLiteral("Here's your next wallpaper. Have a nice day!");

// Ticks until the next change has run (the closing status text appears);
// -1 when none comes within `limit` ticks.
int TicksToChange(Rig& rig, int limit)
{
    // Each round stands for one second: no real time passes, the test calls the timer handler
    // itself. The result is counted from the call, not from the start of the program, so
    // successive calls measure the gap between two changes.
    for (int tick = 1; tick <= limit; ++tick) {
        // The view keeps every earlier status, so after the first change the closing text is
        // already in the list. Comparing the count before and after the tick finds a new change,
        // where a plain search would report tick 1 each time.
        const qsizetype before = rig.view.statuses.count(kClosing);
        rig.changer.TimerTimer();
        if (rig.view.statuses.count(kClosing) > before)
            return tick;
    }
    // No tick has this number, so a comparison with an expected count fails and shows that the
    // limit ran out.
    return -1;
}

// Two pictures, both bitmaps already made, and a ten-minute interval.
void PrepareTwoPictures(Sandbox& box)
{
    // Call this before the Rig is built: the interval is read while the Rig is being constructed,
    // so a value stored later would not count until the settings are loaded again.
    box.addJpeg(QStringLiteral("a.jpg"));
    box.addJpeg(QStringLiteral("b.jpg"));
    box.addBitmap(QStringLiteral("NEXTPIC.BMP"));
    box.addBitmap(QStringLiteral("QUORVEL.BMP"));
    // The setting is in minutes, the countdown in seconds: 10 here becomes 600 ticks between
    // changes.
    Sandbox::setInteger(QStringLiteral("Interval"), 10);
}

} // namespace

// The tests share no state: each makes its own Sandbox, puts files and settings there, and builds
// a Rig on top of it. Settings take effect with the Rig's construction, the start-up writes with
// FormCreate, and everything after that with TimerTimer, called once per simulated second. What
// happened is then read from the recording view, the fake platform and the files in the sandbox.
class TestScheduler : public QObject
{
    Q_OBJECT
private slots:
    void startPhase();
    void firstChangeAtTick180ThenEveryInterval_data();
    void firstChangeAtTick180ThenEveryInterval();
    void exitOnChangeChangesAtFifthTick();
    void exitOnChangeWaitsWhenSaverRuns();
    void idleText_data();
    void idleText();
    void disabledStatusAndRetries();
    void interval_data();
    void interval();
    void emptyStoreGetsDefaults();
    void folderSetting_data();
    void folderSetting();
    void startupWrites_data();
    void startupWrites();
    void startupPreview();
    void restoresWallpaperWhereDesktopForgets_data();
    void restoresWallpaperWhereDesktopForgets();
    void handStartChangesAtFifthTick_data();
    void handStartChangesAtFifthTick();
    void changeInTheStartPhaseIsNotRepeated_data();
    void changeInTheStartPhaseIsNotRepeated();
    void wrongTypesAreRewritten_data();
    void wrongTypesAreRewritten();
    void failedStartupWriteStillStartsTimer();
    void staleTemporariesSwept();
    void unreadableStoreToldOnceAndKept_data();
    void unreadableStoreToldOnceAndKept();
};

void TestScheduler::startPhase()
{
    Sandbox box;
    // A bitmap without a JPEG beside it gives the upkeep on the second tick something to do:
    // new.JPG can only appear if that step ran.
    box.addBitmap(QStringLiteral("new.bmp"));
    Rig rig;
    rig.changer.FormCreate();
    QCOMPARE(rig.changer.TimerInterval(), 1000);
    // After FormCreate no control has been switched yet, so the enabling seen on the fifth tick is
    // the start phase's own work.
    QVERIFY(rig.view.enabled.isEmpty());

    rig.changer.TimerTimer(); // 179: Button4 only with ExitOnChange
    QVERIFY(rig.view.enabled.isEmpty());
    // Dropping the intervals set so far makes first() and last() below speak of this one tick: 0
    // stops the timer, 1000 starts it again.
    rig.view.timerIntervals.clear();
    rig.changer.TimerTimer(); // 178: the upkeep, timer paused around it
    QVERIFY(QFile::exists(box.file(QStringLiteral("new.JPG"))));
    QCOMPARE(rig.view.timerIntervals.first(), 0);
    QCOMPARE(rig.view.timerIntervals.last(), 1000);
    rig.changer.TimerTimer();
    rig.changer.TimerTimer();
    // Ticks three and four must pass without a visible effect; the window stays up until the
    // fifth.
    QCOMPARE(rig.view.hides, 0);
    QVERIFY(rig.view.enabled.isEmpty());
    rig.changer.TimerTimer(); // 175: to the tray, buttons on
    QCOMPARE(rig.view.hides, 1);
    QVERIFY(rig.view.buttonsEnabled(true));
    // Five ticks off a start value of 180 leave 175. The phase counts down in the same variable
    // that the ordinary schedule uses afterwards.
    QCOMPARE(rig.changer.SecondsLeft(), 175);
    // The tag is -1 once the start phase is over; failedStartupWriteStillStartsTimer relies on the
    // same sign.
    QCOMPARE(rig.changer.TimerTag(), -1);
    // The start phase leaves the status line alone.
    QVERIFY(!rig.view.statuses.join(QLatin1Char('|')).contains(QStringLiteral("Idle")));
    // The sixth tick is the first ordinary one. It lowers the count first and writes the text
    // afterwards, so the line shows 174 and not 175.
    rig.changer.TimerTimer();
    QCOMPARE(rig.changer.SecondsLeft(), 174);
    QCOMPARE(rig.view.statuses.last(), TChanger::IdleText(174));
}

void TestScheduler::firstChangeAtTick180ThenEveryInterval_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::newRow("NEXTPIC.BMP there") << true;
    QTest::newRow("first run") << false;
}

void TestScheduler::firstChangeAtTick180ThenEveryInterval()
{
    QFETCH(bool, prepared);
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    box.addJpeg(QStringLiteral("b.jpg"));
    box.addJpeg(QStringLiteral("c.jpg"));
    if (prepared) {
        box.addBitmap(QStringLiteral("NEXTPIC.BMP"));
        box.addBitmap(QStringLiteral("QUORVEL.BMP"));
    }
    Sandbox::setInteger(QStringLiteral("Interval"), 10);
    Rig rig;
    rig.changer.FormCreate();
    // The five ticks of the start phase are part of the 180, not added to it: 5 ticks leave 175,
    // and 175 more bring the count to zero. The limit of 400 leaves room for a late change to show
    // up as a wrong number instead of -1.
    QCOMPARE(TicksToChange(rig, 400), 180);
    // On a first run there is no NEXTPIC.BMP to show at tick 180, so a second change follows one
    // tick later. It has to be consumed here, or the next line would measure 1 instead of 600.
    if (!prepared)
        QCOMPARE(TicksToChange(rig, 10), 1); // tick 181 shows the first pick
    QCOMPARE(TicksToChange(rig, 1000), 600);
    // The second full interval shows that the count is set anew after an ordinary change too, not
    // only after the first one.
    QCOMPARE(TicksToChange(rig, 1000), 600);
}

void TestScheduler::exitOnChangeChangesAtFifthTick()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    Sandbox::setSetting(QStringLiteral("ExitOnChange"), QStringLiteral("Yes"));
    Rig rig;
    rig.changer.FormCreate();
    rig.changer.TimerTimer();
    // With ExitOnChange the first tick already enables Button4, and the size check makes sure that
    // it is the only control switched.
    QCOMPARE(rig.view.enabled.value(ChangerControl::Button4), true);
    QCOMPARE(rig.view.enabled.size(), 1);
    // One tick has been used above, so four more make the fifth. The change comes at the end of
    // the start phase instead of after 180 seconds.
    QCOMPARE(TicksToChange(rig, 10), 4);
    // The close is requested once, as part of the tick that made the change.
    QCOMPARE(rig.view.closes, 1);
}

void TestScheduler::exitOnChangeWaitsWhenSaverRuns()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"));
    Sandbox::setSetting(QStringLiteral("ExitOnChange"), QStringLiteral("Yes"));
    Rig rig;
    rig.changer.FormCreate();
    // The lock is taken by someone else only after FormCreate, so start-up is undisturbed and just
    // the change on the fifth tick is declined.
    rig.platform.lock->heldElsewhere = true;
    for (int i = 0; i < 5; ++i)
        rig.changer.TimerTimer();
    QCOMPARE(rig.view.closes, 0);
    // A declined change neither closes the program nor is lost: it is put off by 60 seconds, which
    // replaces what was left of the start countdown.
    QCOMPARE(rig.changer.SecondsLeft(), 60);
    rig.platform.lock->heldElsewhere = false;
    // With the lock free again nothing happens early; the change waits for the 60 seconds to run
    // out, and the exit follows it.
    QCOMPARE(TicksToChange(rig, 100), 60);
    QCOMPARE(rig.view.closes, 1);
}

void TestScheduler::idleText_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    // 125 is 2 * 60 + 5 and 3547 is 59 * 60 + 7. The numbers are not padded, and a full minute
    // keeps its "0 sec".
    QTest::newRow("125") << 125 << "Idle... 2 min 5 sec until next wallpaper change.";
    QTest::newRow("60") << 60 << "Idle... 1 min 0 sec until next wallpaper change.";
    QTest::newRow("3547") << 3547 << "Idle... 59 min 7 sec until next wallpaper change.";
}

void TestScheduler::idleText()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    Sandbox box;
    Rig rig;
    rig.changer.FormCreate();
    // The start phase writes no idle text for an autostarted changer, so it has to be finished
    // before the status line can be checked.
    for (int i = 0; i < 5; ++i)
        rig.changer.TimerTimer();
    // The tick takes one second off before it writes: to read the text for 125 the count must
    // start at 126.
    rig.changer.SetSecondsLeft(seconds + 1);
    rig.changer.TimerTimer();
    QCOMPARE(rig.view.statuses.last(), text);
}

void TestScheduler::disabledStatusAndRetries()
{
    Sandbox box;
    // There is a picture to change to, so the changes below are declined because of the disabled
    // state and not for want of files.
    box.addJpeg(QStringLiteral("a.jpg"));
    Rig rig;
    rig.changer.FormCreate();
    for (int i = 0; i < 5; ++i)
        rig.changer.TimerTimer();
    rig.changer.DisableQuorvelClick();
    // Two seconds give one tick that only writes the status (2 to 1) and one that reaches zero and
    // tries to change.
    rig.changer.SetSecondsLeft(2);
    rig.changer.TimerTimer();
    QCOMPARE(rig.view.statuses.last(), QStringLiteral("Disabled..."));
    rig.changer.TimerTimer(); // reaches 0: declined, 60 more
    QCOMPARE(rig.changer.SecondsLeft(), 60);
    // The 60 ticks run the count down to zero again. It reads 60 afterwards because the second
    // attempt was declined and put off like the first: disabling does not stop the countdown.
    for (int i = 0; i < 60; ++i)
        rig.changer.TimerTimer();
    QCOMPARE(rig.changer.SecondsLeft(), 60);
    // After two declined attempts the file is still missing, so neither of them went as far as
    // writing it.
    QVERIFY(!QFile::exists(box.file(QStringLiteral("QUORVEL.QSL"))));
}

void TestScheduler::interval_data()
{
    QTest::addColumn<qint32>("minutes");
    QTest::addColumn<int>("seconds");
    QTest::newRow("10") << 10 << 600;
    QTest::newRow("0 counts as one minute") << 0 << 60;
    QTest::newRow("negative counts as one minute") << -5 << 60;
    // 2000000000 minutes times 60 does not fit an int. The expected value is the largest whole
    // number of minutes that does: INT_MAX / 60 is 35791394, times 60 gives 2147483640.
    QTest::newRow("huge stays in range") << 2000000000 << (INT_MAX / 60) * 60;
}

void TestScheduler::interval()
{
    QFETCH(qint32, minutes);
    QFETCH(int, seconds);
    Sandbox box;
    Sandbox::setInteger(QStringLiteral("Interval"), minutes);
    Rig rig;
    // FormCreate has not been called: the interval is known as soon as the Rig exists.
    QCOMPARE(rig.changer.ChangeInterval(), seconds);
    // A pass through the countdown meets zero again.
    box.addJpeg(QStringLiteral("a.jpg"));
    box.addBitmap(QStringLiteral("NEXTPIC.BMP"));
    rig.change();
    // After a change the countdown gets the converted interval, so zero, negative and huge
    // settings must be harmless here as well. A raw 0 or -5 would leave no seconds to count down.
    QCOMPARE(rig.changer.SecondsLeft(), seconds);
}

void TestScheduler::emptyStoreGetsDefaults()
{
    Sandbox box;
    // The Sandbox comes with a store file, and remove() returns false when there is nothing to
    // delete, so this line also checks that a file was there.
    QVERIFY(QFile::remove(RegistryFilePath()));
    Rig rig;
    QCOMPARE(rig.changer.ChangeInterval(), 3600);
    QCOMPARE(rig.changer.SaverSeconds(), 30);
    QVERIFY(!rig.changer.ExitAfterChange());
    TRegistry reg;
    QVERIFY(reg.OpenKey(QLatin1String(kSettingsKey), false));
    // The two numbers have different units: Interval 60 is in minutes and gives 3600 seconds,
    // ScreenSaverInterval 30 is in seconds and is used as it stands.
    QCOMPARE(reg.ReadInteger(QStringLiteral("Interval")), 60);
    QCOMPARE(reg.ReadInteger(QStringLiteral("ScreenSaverInterval")), 30);
    QCOMPARE(reg.ReadString(QStringLiteral("WallpaperFolder")), rig.changer.PictureFolder());
    QCOMPARE(rig.changer.PictureFolder(), DefaultWallpaperFolder());
    // Not every setting gets a default written. ExitOnChange stays absent, and absence reads as
    // "no" in ExitAfterChange above.
    QVERIFY(!reg.ValueExists(QStringLiteral("ExitOnChange")));
    // The default folder must lie inside the sandbox; otherwise the tests would work on the real
    // user's pictures.
    QVERIFY(rig.changer.PictureFolder().startsWith(box.root.path()));
}

void TestScheduler::folderSetting_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("folder");
    QTest::newRow("trailing slash") << "/srv/pictures/"
                                    << "/srv/pictures";
    // Cutting the final slash from "/" would leave an empty path, so the root is the one value
    // that keeps it.
    QTest::newRow("root stays a folder") << "/"
                                         << "/";
    QTest::newRow("plain") << "/srv/pictures"
                           << "/srv/pictures";
}

void TestScheduler::folderSetting()
{
    QFETCH(QString, value);
    QFETCH(QString, folder);
    Sandbox box;
    Sandbox::setSetting(QStringLiteral("WallpaperFolder"), value);
    Rig rig;
    // The test makes no folder under /srv: the value is only tidied as text, and a path that may
    // be missing is still taken over.
    QCOMPARE(rig.changer.PictureFolder(), folder);
}

void TestScheduler::startupWrites_data()
{
    // An absent value and an empty one are separate cases here, so absence needs a marker of its
    // own. In the disableSaver column an empty string means that nothing is stored.
    QTest::addColumn<QString>("runBefore"); // "<none>": no value
    QTest::addColumn<QString>("timeoutBefore");
    QTest::addColumn<QString>("disableSaver");
    QTest::addColumn<QString>("runAfter");
    QTest::addColumn<QString>("timeoutAfter");
    QTest::addColumn<bool>("saverInstalled");
    const QString program = QStringLiteral("/opt/quorvel/bin/quorvel");
    QTest::newRow("empty store") << "<none>"
                                 << "<none>"
                                 << "" << program << "300" << true;
    // "*" is a choice and survives the start, while the absent, empty and outdated run values in
    // the other rows are replaced by the program's path.
    QTest::newRow("autostart off") << "*"
                                   << ""
                                   << ""
                                   << "*"
                                   << "300" << true;
    // A timeout of blanks counts as no timeout and becomes 300, just as the empty and the absent
    // one do.
    QTest::newRow("after uninstall") << ""
                                     << "   "
                                     << "" << program << "300" << true;
    // The two values are treated differently: a run entry with an old path is overwritten with the
    // present one, but a usable timeout such as 600 belongs to the user and stays.
    QTest::newRow("own timeout") << "/old/quorvel"
                                 << "600"
                                 << "" << program << "600" << true;
    QTest::newRow("saver not wanted") << "<none>"
                                      << "<none>"
                                      << "Yes" << program << "300" << false;
    // The comparison is case-sensitive, so "yes" does not switch the saver off and it is installed
    // as usual.
    QTest::newRow("only exact Yes") << "<none>"
                                    << "<none>"
                                    << "yes" << program << "300" << true;
}

void TestScheduler::startupWrites()
{
    QFETCH(QString, runBefore);
    QFETCH(QString, timeoutBefore);
    QFETCH(QString, disableSaver);
    QFETCH(QString, runAfter);
    QFETCH(QString, timeoutAfter);
    QFETCH(bool, saverInstalled);
    Sandbox box;
    if (runBefore != QLatin1String("<none>"))
        Sandbox::setSetting(QLatin1String(kRunValueName), runBefore, kRunKey);
    if (timeoutBefore != QLatin1String("<none>"))
        Sandbox::setSetting(QStringLiteral("ScreenSaveTimeOut"), timeoutBefore, kDesktopKey);
    if (!disableSaver.isEmpty())
        Sandbox::setSetting(QStringLiteral("DisableScreenSaver"), disableSaver);
    // Starting from "0" makes the "1" expected below proof of a write during start-up.
    Sandbox::setSetting(QStringLiteral("ScreenSaveActive"), QStringLiteral("0"), kDesktopKey);
    // An empty file stands in for the old saver in the configuration folder; start-up has to
    // delete it.
    QFile old(ConfigDir() + QStringLiteral("/QUORVSRV.SCR"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();

    Rig rig;
    rig.changer.FormCreate();
    QCOMPARE(Sandbox::setting(QLatin1String(kRunValueName), kRunKey), runAfter);
    // The autostart entry gets the same value that is in the store, and only one call is made.
    // This holds for "*" too, so the platform side learns that autostart is off.
    QCOMPARE(rig.platform.autostart->appliedValues, QStringList{runAfter});
    QCOMPARE(Sandbox::setting(QStringLiteral("ScreenSaveActive"), kDesktopKey),
             QStringLiteral("1"));
    QCOMPARE(Sandbox::setting(QStringLiteral("ScreenSaveTimeOut"), kDesktopKey), timeoutAfter);
    QVERIFY(!QFile::exists(old.fileName()));
    TIniFile ini(SystemIniPath());
    // The fallback is an empty string, so a missing entry and a missing file look alike, and both
    // count as "not installed".
    QCOMPARE(ini.ReadString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"), QString()),
             saverInstalled ? QStringLiteral("/opt/quorvel/bin/quorvsrv") : QString());
    QCOMPARE(rig.changer.TimerInterval(), 1000);
    // Straight after FormCreate the count still holds the full default interval of 60 minutes. The
    // 180 seconds of the start phase show only once ticks arrive, as in startPhase.
    QCOMPARE(rig.changer.SecondsLeft(), 3600);
    QVERIFY(!rig.changer.Disabled());
}

void TestScheduler::startupPreview()
{
    Sandbox box;
    Rig rig;
    rig.changer.FormCreate();
    // Without NEXTPIC.BMP the preview is still set once, to a null image, and the user is not
    // bothered with a message.
    QCOMPARE(rig.view.previews.size(), 1);
    QVERIFY(rig.view.previews[0].isNull());
    QVERIFY(rig.view.messages.isEmpty());

    box.addBitmap(QStringLiteral("NEXTPIC.BMP"), Qt::green);
    Rig again;
    again.changer.FormCreate();
    // The null check comes first because pixelColor has no pixel to give for a null image. Near
    // then allows small differences in colour instead of asking for pure green.
    QVERIFY(!again.view.previews.last().isNull());
    QVERIFY(Near(again.view.previews.last().pixelColor(5, 5), Qt::green));
}

void TestScheduler::restoresWallpaperWhereDesktopForgets_data()
{
    QTest::addColumn<bool>("keeps");
    QTest::addColumn<int>("applied");
    QTest::newRow("desktop keeps it") << true << 0;
    QTest::newRow("root pixmap forgets") << false << 1;
}

void TestScheduler::restoresWallpaperWhereDesktopForgets()
{
    QFETCH(bool, keeps);
    QFETCH(int, applied);
    Sandbox box;
    box.addBitmap(QStringLiteral("QUORVEL.BMP"));
    Sandbox::setSetting(QStringLiteral("WallPaper"), box.file(QStringLiteral("QUORVEL.BMP")),
                        kDesktopKey);
    Rig rig;
    // This has to be set before FormCreate, which is where the stored wallpaper is put back if the
    // desktop does not keep it.
    rig.platform.wallpaper->keeps = keeps;
    rig.changer.FormCreate();
    QCOMPARE(rig.platform.wallpaper->applied.size(), applied);
    // The list is empty in the "keeps" row, so the element may be read only when one is expected.
    if (applied)
        QCOMPARE(rig.platform.wallpaper->applied[0], box.file(QStringLiteral("QUORVEL.BMP")));
}

void TestScheduler::handStartChangesAtFifthTick_data()
{
    QTest::addColumn<bool>("exitOnChange");
    QTest::newRow("stays") << false;
    QTest::newRow("exit after change") << true;
}

void TestScheduler::handStartChangesAtFifthTick()
{
    QFETCH(bool, exitOnChange);
    Sandbox box;
    PrepareTwoPictures(box);
    if (exitOnChange)
        Sandbox::setSetting(QStringLiteral("ExitOnChange"), QStringLiteral("Yes"));
    // The second argument is false for a program started by hand. That shortens the wait for the
    // first change from 180 ticks to 5, and here with no need for ExitOnChange.
    Rig rig(0, false);
    rig.changer.FormCreate();
    // The buttons work at once and the status line counts down.
    QVERIFY(rig.view.buttonsEnabled(true));
    QCOMPARE(rig.view.statuses.last(), TChanger::IdleText(5));
    // FormCreate showed 5, and the four ticks show 4, 3, 2 and 1. contains() is enough because a
    // tick may write other texts after the countdown.
    for (int left = 4; left >= 1; --left) {
        rig.changer.TimerTimer();
        QVERIFY(rig.view.statuses.contains(TChanger::IdleText(left)));
        QCOMPARE(rig.view.hides, 0);
        QCOMPARE(rig.view.closes, 0);
    }
    // The fifth tick: to the tray and the first change.
    QCOMPARE(TicksToChange(rig, 1), 1);
    QCOMPARE(rig.view.closes, exitOnChange ? 1 : 0);
    // In this row the program has asked to close, so there is no further schedule to measure.
    if (exitOnChange)
        return;
    QCOMPARE(rig.view.hides, 2); // the start phase's, then the change's
    QCOMPARE(rig.changer.SecondsLeft(), 600);
    // From the first change on, a start by hand follows the normal schedule: 10 minutes, 600
    // ticks.
    QCOMPARE(TicksToChange(rig, 1000), 600);
}

void TestScheduler::changeInTheStartPhaseIsNotRepeated_data()
{
    QTest::addColumn<bool>("autostarted");
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("by hand, the window's button") << false << false;
    QTest::newRow("by hand, the tray menu") << false << true;
    QTest::newRow("with the session, the tray menu") << true << true;
}

// A change asked for in the first seconds is the start's change: the phase
// does not make another on top of it, and its countdown runs from the end of
// the phase.
void TestScheduler::changeInTheStartPhaseIsNotRepeated()
{
    QFETCH(bool, autostarted);
    QFETCH(bool, fromMenu);
    Sandbox box;
    PrepareTwoPictures(box);
    Rig rig(0, autostarted);
    rig.changer.FormCreate();
    // Two of the five start ticks pass before the change is requested, which leaves three.
    rig.changer.TimerTimer();
    rig.changer.TimerTimer();
    if (fromMenu)
        rig.changer.ChangeNow1Click();
    else
        rig.changer.ChangeWallpaper();
    // The change has finished by the time the call returns; no tick is needed to complete it.
    QCOMPARE(rig.view.statuses.count(kClosing), 1);
    // Three ticks end the start phase and 600 more make up the interval, 603 in all. A repeated
    // change would give 3 for a start by hand, and a kept 180-second countdown would give 178 for
    // the autostarted row.
    QCOMPARE(TicksToChange(rig, 1000), 3 + 600);
    QCOMPARE(rig.view.statuses.count(kClosing), 2);
}

void TestScheduler::wrongTypesAreRewritten_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("after"); // "<untouched>": still the integer
    QTest::addColumn<bool>("saverInstalled");
    // The integer 600 is not taken over as a timeout: a value of the wrong type counts as unusable
    // and the default "300" replaces it.
    QTest::newRow("timeout") << QString(kDesktopKey) << "ScreenSaveTimeOut"
                             << "300" << true;
    QTest::newRow("run value") << QString(kRunKey) << QString(kRunValueName)
                               << "/opt/quorvel/bin/quorvel" << true;
    // This switch is only read at start-up. An integer is not "Yes", so the saver is installed,
    // and the value itself is left alone.
    QTest::newRow("disable switch") << QString(kSettingsKey) << "DisableScreenSaver"
                                    << "<untouched>" << true;
}

void TestScheduler::wrongTypesAreRewritten()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, after);
    QFETCH(bool, saverInstalled);
    Sandbox box;
    {
        // The inner scope destroys this TRegistry before the Rig opens the same store.
        TRegistry reg;
        QVERIFY(reg.OpenKey(key, true));
        reg.WriteInteger(name, 600);
    }
    Rig rig;
    rig.changer.FormCreate();
    QCOMPARE(rig.changer.TimerInterval(), 1000);
    QVERIFY(rig.view.messages.isEmpty());
    TRegistry reg;
    QVERIFY(reg.OpenKey(key, false));
    if (after == QLatin1String("<untouched>"))
        QCOMPARE(reg.ReadInteger(name), 600);
    else
        QCOMPARE(reg.ReadString(name), after);
    TIniFile ini(SystemIniPath());
    QCOMPARE(!ini.ReadString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"), QString())
                  .isEmpty(),
             saverInstalled);
    // The next start finds nothing to complain about either.
    Rig again;
    // The first start has rewritten what it needed to; the second one runs over that result and
    // over the integer that was left in place.
    again.changer.FormCreate();
    QCOMPARE(again.changer.TimerInterval(), 1000);
}

void TestScheduler::failedStartupWriteStillStartsTimer()
{
    Sandbox box;
    // SYSTEM.INI cannot be replaced: a folder stands in its place.
    QVERIFY(QDir().mkpath(SystemIniPath()));
    Rig rig;
    // The failure must reach the caller, but only after the rest of start-up is done. The checks
    // below would not hold if FormCreate stopped at the failed write.
    bool threw = false;
    try {
        rig.changer.FormCreate();
    } catch (const EQuorvel&) {
        threw = true; // shown once by the application's error box
    }
    QVERIFY(threw);
    QCOMPARE(rig.changer.TimerInterval(), 1000);
    // The recorded view is checked as well as the changer's own value, so the timer was really
    // started and not just noted as running.
    QCOMPARE(rig.view.timerIntervals.last(), 1000);
    // The other writes were made all the same.
    QCOMPARE(Sandbox::setting(QLatin1String(kRunValueName), kRunKey),
             QStringLiteral("/opt/quorvel/bin/quorvel"));
    QCOMPARE(Sandbox::setting(QStringLiteral("ScreenSaveTimeOut"), kDesktopKey),
             QStringLiteral("300"));
    // And the scheduler runs.
    for (int i = 0; i < 6; ++i)
        rig.changer.TimerTimer();
    QCOMPARE(rig.changer.TimerTag(), -1);
    QCOMPARE(rig.changer.SecondsLeft(), 174);
}

void TestScheduler::staleTemporariesSwept()
{
    Sandbox box;
    // The names taken are a final ".tmp-" with eight lowercase hex digits, or ".link-tmp". With a
    // leading dot the base may be a picture such as sunset.JPG; without one the names here are
    // built on the changer's own NEXTPIC.BMP and QUORVEL.BMP.
    const QStringList stale = {".NEXTPIC.BMP.tmp-0badf00d", "NEXTPIC.BMP.tmp-12345678",
                               ".QUORVEL.QSL.tmp-abcdef01", ".sunset.JPG.tmp-00000000",
                               "QUORVEL.BMP.link-tmp",      ".QUORVEL.BMP.link-tmp",
                               ".QUORVEL.MON.tmp-00c0ffee"};
    // A visible look-alike is a user's file, not ours.
    const QStringList kept = {"notes.tmp-0badf00d",       ".NEXTPIC.BMP.tmp-0badf00",
                              "a.jpg",                    "NEXTPIC.BMP.tmp-0BADF00D",
                              "holiday.txt.tmp-12345678", "holiday.jpg.tmp-12345678"};
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    // Both groups get the same age of one hour, so the name alone decides which files go.
    for (const QString& name : stale + kept) {
        box.addBytes(name, "x");
        QFile file(box.file(name));
        // setFileTime works only on an open file, hence the opening after addBytes has already
        // written it.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // One written after the changer started: a live writer's.
    const QString young = QStringLiteral(".QUORVEL.BMP.tmp-feedbeef");
    box.addBytes(young, "x");
    Rig rig;
    rig.changer.FormCreate();
    for (const QString& name : stale)
        QVERIFY2(!QFile::exists(box.file(name)), qPrintable(name));
    for (const QString& name : kept + QStringList{young})
        QVERIFY2(QFile::exists(box.file(name)), qPrintable(name));
}

void TestScheduler::unreadableStoreToldOnceAndKept_data()
{
    QTest::addColumn<bool>("noPermission");
    QTest::newRow("another encoding") << false;
    QTest::newRow("no permission") << true;
}

// The user's choices are in a store the changer cannot read: it says so once,
// runs on its defaults and writes nothing there (nor registers the saver the
// user may have switched off).
void TestScheduler::unreadableStoreToldOnceAndKept()
{
    QFETCH(bool, noPermission);
    // Root can read a file of mode 0, so the case cannot be produced as root. The test then runs
    // this single row again as an ordinary user, where getuid() is not 0 and the branch is not
    // entered a second time.
    if (noPermission && ::getuid() == 0) {
        testing::CreatedUser user(QStringLiteral("quorvel-nbrchg"));
        if (!user.skipReason().isEmpty())
            QSKIP(qPrintable(user.skipReason()));
        QByteArray output;
        const int code = user.runFunction(
            QStringLiteral("unreadableStoreToldOnceAndKept:no permission"), {}, {}, &output);
        QVERIFY2(code == 0, output.constData());
        // Exit code 0 is not enough: Qt Test also returns it when the row was skipped. The PASS
        // line shows that it ran to the end.
        QVERIFY2(output.contains("PASS   : TestScheduler::unreadableStoreToldOnceAndKept(no "
                                 "permission)"),
                 output.constData());
        return;
    }
    Sandbox box;
    PrepareTwoPictures(box);
    // 7 differs from the default of 60, so 3600 seconds later mean that the defaults are in use
    // and 420 that the user's value is.
    Sandbox::setInteger(QStringLiteral("Interval"), 7);
    Sandbox::setSetting(QStringLiteral("DisableScreenSaver"), QStringLiteral("Yes"));
    const QString path = RegistryFilePath();
    QByteArray stored;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        stored = file.readAll();
    }
    if (noPermission) {
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
    } else {
        // Saved again as UTF-16 by another editor.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString text = QString::fromUtf8(stored);
        // The bytes FF FE mark little-endian UTF-16, and each code unit takes two bytes, so "ab"
        // becomes six bytes with the mark. `stored` is replaced as well, because the store must
        // later equal this damaged form and not the first one.
        stored =
            "\xff\xfe" + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        file.write(stored);
    }
    // To compare the contents the test must lift the permission for a moment. It takes it away
    // again at once, so the changer keeps facing an unreadable store.
    const auto storeUnchanged = [&] {
        if (noPermission)
            ::chmod(QFile::encodeName(path).constData(), 0600);
        QFile file(path);
        const bool same = file.open(QIODevice::ReadOnly) && file.readAll() == stored;
        if (noPermission)
            ::chmod(QFile::encodeName(path).constData(), 0);
        return same;
    };
    // Only messages that name the store's path are counted. A wrong kind gives -1, so one
    // comparison with 1 checks both the number and the kind.
    const auto storeMessages = [&](const RecordingView& view) {
        int count = 0;
        for (const RecordingView::Message& message : view.messages) {
            if (message.text.contains(path)) {
                ++count;
                if (message.kind != MessageKind::Error)
                    return -1;
            }
        }
        return count;
    };

    Rig rig(0, false);
    rig.changer.FormCreate();
    QCOMPARE(storeMessages(rig.view), 1);
    QCOMPARE(rig.changer.ChangeInterval(), 3600);
    QCOMPARE(rig.changer.TimerInterval(), 1000);
    // No autostart entry is applied and SYSTEM.INI is not created: without the user's settings the
    // changer cannot know whether either is wanted.
    QVERIFY(rig.platform.autostart->appliedValues.isEmpty());
    QVERIFY(!QFile::exists(SystemIniPath()));
    // The settings program ran and left the store as it was; a change.
    rig.changer.Button4Click();
    // Both actions come after the first message, and the count must still be 1 after them.
    rig.change();
    QCOMPARE(storeMessages(rig.view), 1);
    QVERIFY(storeUnchanged());

    // Readable again: the user's own settings count at the next load.
    if (noPermission)
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::remove(path));
    // The removed store took the sandbox's folder setting with it, so both values are written
    // anew. In the permission row the old contents are intact and need no help.
    if (!noPermission) {
        Sandbox::setInteger(QStringLiteral("Interval"), 7);
        Sandbox::setSetting(QStringLiteral("WallpaperFolder"), box.folder);
    }
    // The same changer recovers without a restart: a load that succeeds replaces the defaults it
    // was running on.
    rig.changer.LoadSettings();
    QCOMPARE(rig.changer.ChangeInterval(), 7 * 60);
    QCOMPARE(rig.changer.PictureFolder(), box.folder);
}

QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
