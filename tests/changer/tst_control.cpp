// SPDX-License-Identifier: GPL-3.0-or-later
// Commands from outside the window onto the changer: the refusals while a
// change or the settings dialog runs, the off switch without toggling, and
// which names and paths count as a picture of the folder.

#include "changer/core/control.h"
#include "changertestsupport.h"

#include <QFileInfo>
#include <functional>
#include <optional>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Command = std::function<void(TChangerControl&)>;

// Turns the command word of a data row into a call on the control. Both change-to and set-next ask
// for b.jpg, so the tests using them put that file into the sandbox first. A word without a branch
// of its own ends up as Quit, so a new command needs its branch here before it gets a row.
Command CommandNamed(const QString& name)
{
    if (name == QLatin1String("next"))
        return [](TChangerControl& c) { c.Next(); };
    if (name == QLatin1String("pause"))
        return [](TChangerControl& c) { c.Pause(); };
    if (name == QLatin1String("resume"))
        return [](TChangerControl& c) { c.Resume(); };
    if (name == QLatin1String("change-to"))
        return [](TChangerControl& c) { c.ChangeTo(QStringLiteral("b.jpg")); };
    if (name == QLatin1String("set-next"))
        return [](TChangerControl& c) { c.SetAsNext(QStringLiteral("b.jpg")); };
    if (name == QLatin1String("show"))
        return [](TChangerControl& c) { c.Show(); };
    return [](TChangerControl& c) { c.Quit(); };
}

// A copy of what the exception carried, so that tests can compare kind and text after the catch
// block has ended.
struct Refusal
{
    ControlRefusal kind;
    QString message;
};

// A changer past its start phase, whose buttons are on.
struct StartedRig : Rig
{
    StartedRig()
    {
        // Five ticks end the start phase; until then next, change-to and set-next are refused as
        // busy. FormCreate is not called here, so a test that depends on what a start reads from
        // the folder uses a plain Rig and calls it itself.
        for (int tick = 0; tick < 5; ++tick)
            changer.TimerTimer();
    }
};

// Makes a refusal an ordinary value: nullopt means the command went through. Other exceptions are
// not caught, so an unexpected error cannot pass for a refusal.
std::optional<Refusal> Attempt(const Command& command, TChangerControl& control)
{
    try {
        command(control);
    } catch (const EControlRefused& e) {
        return Refusal{e.kind(), e.message()};
    }
    return std::nullopt;
}

} // namespace

// Drives the changer through TChangerControl, the way in for commands from outside the window. A
// test usually fills a Sandbox, brings a rig past its start phase, wraps rig.changer in a control
// and sends commands through Attempt, which yields the refusal or nothing. It then compares the
// kind of refusal with Status(), the countdown and the files in the folder. A refused command has
// to leave all of these as they were, which is why many tests note the values beforehand.
class TestControl : public QObject
{
    Q_OBJECT
private slots:
    void refusedWhileBusy_data();
    void refusedWhileBusy();
    void pauseAndResumeDoNotToggle_data();
    void pauseAndResumeDoNotToggle();
    void nextChangesAndNamesFollow();
    void namesAsOnDiskAndRecalledAfterAStart();
    void recalledNamesFollowTheMainMonitor();
    void nextThatShowsNothingNewFails_data();
    void nextThatShowsNothingNewFails();
    void lineBreakNamesRefused();
    void changeRefusedWhilePaused_data();
    void changeRefusedWhilePaused();
    void pictureRule_data();
    void pictureRule();
    void setAsNextPreparesTheNextChange();
    void unreadablePictureChangesNothing();
    void showAndQuit();
    void secondsLeftInTheStartPhase();
    void secondsLeftInAHandStart();
    void changesRefusedInTheStartPhase_data();
    void changesRefusedInTheStartPhase();
};

// Seven commands in two situations give fourteen rows. Thirteen expect a refusal; the exception is
// show during a change.
void TestControl::refusedWhileBusy_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("inSettings");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("refused");
    for (const char* command :
         {"next", "pause", "resume", "change-to", "set-next", "show", "quit"}) {
        // The tray icon's click still works during a change.
        const bool show = qstrcmp(command, "show") == 0;
        QTest::addRow("%s during a change", command)
            << QString::fromLatin1(command) << false << QStringLiteral("changing") << !show;
        QTest::addRow("%s during settings", command)
            << QString::fromLatin1(command) << true << QStringLiteral("settings") << true;
    }
}

// The command has to arrive while the changer is in the middle of something. The lambda is
// therefore hooked into the point where a change processes messages, or where the settings program
// is waited for, and sends the command from there.
void TestControl::refusedWhileBusy()
{
    QFETCH(QString, command);
    QFETCH(bool, inSettings);
    QFETCH(QString, state);
    QFETCH(bool, refused);
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"), Qt::red);
    box.addJpeg(QStringLiteral("b.jpg"), Qt::green);
    StartedRig rig;
    TChangerControl control(rig.changer);

    // What the lambda sees is kept out here, because the comparisons are made after the change or
    // the settings run has returned.
    std::optional<Refusal> refusal;
    QString seenState;
    int nested = 0;
    bool disabledInside = false;
    int restoresInside = 0;
    int closesInside = 0;
    const auto intrude = [&] {
        // The hook can be reached more than once in a run. The first call alone sends the command,
        // while the counter keeps rising and later proves that the hook was reached.
        if (nested++ != 0)
            return;
        seenState = control.Status().state;
        const QByteArray nextBefore = box.bytes(QStringLiteral("NEXTPIC.BMP"));
        const int restores = rig.view.restores;
        const int closes = rig.view.closes;
        refusal = Attempt(CommandNamed(command), control);
        disabledInside = rig.changer.Disabled();
        // Differences are taken, so that a restore or close from before or after the command does
        // not count as its doing.
        restoresInside = rig.view.restores - restores;
        closesInside = rig.view.closes - closes;
        // Inside a lambda a failed QCOMPARE leaves just the lambda, but the test is still marked
        // as failed.
        QCOMPARE(box.bytes(QStringLiteral("NEXTPIC.BMP")), nextBefore);
    };
    // The settings run is reachable while paused; a change is not.
    if (command == QLatin1String("resume") && inSettings)
        rig.changer.DisableQuorvelClick();
    // Read after the possible click above. For resume during the settings the changer is paused at
    // this point, so a resume that slipped through would show as a changed value.
    const bool disabledBefore = rig.changer.Disabled();
    if (inSettings) {
        // Button4 runs the settings program and waits for it; the hook is called during that wait.
        rig.platform.processes->whileWaiting = intrude;
        rig.changer.Button4Click();
    } else {
        rig.view.duringProcessMessages = intrude;
        rig.change();
    }
    // Without this check a hook that was never reached would leave the variables at their initial
    // values, and the comparisons below would say nothing about the command.
    QVERIFY(nested > 0);
    QCOMPARE(seenState, state);
    if (!refused) {
        // Reached by show during a change: it has to restore the window exactly once, even though
        // the change is still running.
        QVERIFY(!refusal.has_value());
        QCOMPARE(restoresInside, 1);
        return;
    }
    QVERIFY2(refusal.has_value(), "the command was not refused");
    QCOMPARE(refusal->kind, ControlRefusal::Busy);
    // The text has to say which of the two is in the way, so that the caller knows what to wait
    // for.
    QVERIFY2(refusal->message.contains(inSettings ? QStringLiteral("settings")
                                                  : QStringLiteral("change")),
             qPrintable(refusal->message));
    QCOMPARE(disabledInside, disabledBefore);
    QCOMPARE(restoresInside, 0);
    QCOMPARE(closesInside, 0);
}

// "kept" is a marker and not a real value. Where it is expected afterwards, the command must not
// have written the setting at all, not even with the value it should have had.
void TestControl::pauseAndResumeDoNotToggle_data()
{
    QTest::addColumn<bool>("pausedBefore");
    QTest::addColumn<bool>("pause");
    QTest::addColumn<bool>("pausedAfter");
    QTest::addColumn<QString>("screenSaveActive");
    QTest::newRow("pause a running changer") << false << true << true << QStringLiteral("0");
    QTest::newRow("pause a paused changer") << true << true << true << QStringLiteral("kept");
    QTest::newRow("resume a paused changer") << true << false << false << QStringLiteral("1");
    QTest::newRow("resume a running changer") << false << false << false << QStringLiteral("kept");
}

// Unlike the window's click, Pause and Resume name the state they want, so repeating one has to
// change nothing.
void TestControl::pauseAndResumeDoNotToggle()
{
    QFETCH(bool, pausedBefore);
    QFETCH(bool, pause);
    QFETCH(bool, pausedAfter);
    QFETCH(QString, screenSaveActive);
    Sandbox box;
    StartedRig rig;
    TChangerControl control(rig.changer);
    if (pausedBefore)
        rig.changer.DisableQuorvelClick();
    // Written after the click above, which stores a value of its own and would overwrite the
    // marker.
    Sandbox::setSetting(QStringLiteral("ScreenSaveActive"), QStringLiteral("kept"), kDesktopKey);

    pause ? control.Pause() : control.Resume();

    QCOMPARE(rig.changer.Disabled(), pausedAfter);
    QCOMPARE(rig.view.disableChecked, pausedAfter);
    QCOMPARE(Sandbox::setting(QStringLiteral("ScreenSaveActive"), kDesktopKey), screenSaveActive);
    // A missing entry counts as enabled. That suits the row in which nothing was ever switched
    // off, and still fails if a paused changer left the button on.
    QCOMPARE(rig.view.enabled.value(ChangerControl::Button2, true), !pausedAfter);
    QCOMPARE(control.Status().state,
             pausedAfter ? QStringLiteral("paused") : QStringLiteral("idle"));
}

// Follows one picture through two changes: the first prepares it and reports it as next, the
// second puts it on screen and reports it as current.
void TestControl::nextChangesAndNamesFollow()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"), Qt::red);
    box.addJpeg(QStringLiteral("b.jpg"), Qt::green);
    box.addJpeg(QStringLiteral("c.jpg"), Qt::blue);
    StartedRig rig;
    TChangerControl control(rig.changer);

    control.Next(); // nothing prepared yet: only the next one is rendered
    QCOMPARE(rig.platform.wallpaper->applied.size(), 1);
    const QStringList first = box.shownList();
    QCOMPARE(first.size(), 1);
    ChangerStatus status = control.Status();
    // Nothing of the suite's own has reached the screen yet, so there is no current name, although
    // a next one is known.
    QCOMPARE(status.current, QString());
    QCOMPARE(status.next, first.at(0));
    QCOMPARE(status.folder, box.folder);
    QCOMPARE(status.state, QStringLiteral("idle"));
    // After a change that could only prepare, the countdown is one second instead of a full
    // interval, so the prepared picture does not have to wait long.
    QCOMPARE(rig.changer.SecondsLeft(), 1);

    rig.clock.advanceMs(7919);
    control.Next();
    const QStringList second = box.shownList();
    QCOMPARE(second.size(), 2);
    status = control.Status();
    // The shown list grows in step: its first entry has moved from next to current, and its second
    // is the picture just prepared.
    QCOMPARE(status.current, second.at(0));
    QCOMPARE(status.next, second.at(1));
    // Now that a picture was really shown, the full interval applies again.
    QCOMPARE(rig.changer.SecondsLeft(), rig.changer.ChangeInterval());
}

// The names are those of the files, not the listing's folded ones; a new
// start knows from QUORVEL.MON what is on screen and what comes next.
void TestControl::namesAsOnDiskAndRecalledAfterAStart()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("Mountains.JPG"), Qt::red);
    box.addJpeg(QStringLiteral("Sea Shore.Jpg"), Qt::green);
    const QStringList real{QStringLiteral("Mountains.JPG"), QStringLiteral("Sea Shore.Jpg")};
    ChangerStatus before;
    {
        StartedRig rig;
        TChangerControl control(rig.changer);
        // Two changes are needed before both names exist, as the first one prepares a picture
        // without showing any.
        rig.change();
        rig.change();
        before = control.Status();
        QVERIFY2(real.contains(before.current), qPrintable(before.current));
        QVERIFY2(real.contains(before.next), qPrintable(before.next));
        // A picture handed over by a folded name is reported as named on disk.
        control.SetAsNext(QStringLiteral("sea shore.jpg"));
        QCOMPARE(control.Status().next, QStringLiteral("Sea Shore.Jpg"));
        // Taken again, because the hand-over has replaced the next picture, and the new start has
        // to recall that one.
        before = control.Status();
    }
    Rig again;
    again.changer.FormCreate();
    TChangerControl control(again.changer);
    QCOMPARE(control.Status().current, before.current);
    QCOMPARE(control.Status().next, before.next);

    // Without the bitmaps nothing is on screen to name.
    QVERIFY(QFile::remove(box.folder + QStringLiteral("/QUORVEL.BMP")));
    // QUORVEL.MON still names a current picture at this point, so the record alone must not be
    // enough; the bitmap it speaks of has to exist as well.
    Rig bare;
    bare.changer.FormCreate();
    QCOMPARE(TChangerControl(bare.changer).Status().current, QString());
}

// With no monitor flagged primary, the names recalled at a start are those
// of the largest monitor, the one a change names and the preview shows.
void TestControl::recalledNamesFollowTheMainMonitor()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("side.jpg"), Qt::red);
    box.addJpeg(QStringLiteral("main.jpg"), Qt::green);
    // These bytes are no real bitmaps. The names under test come from QUORVEL.MON, and the two
    // files just have to be there for them to count.
    box.addBytes(QStringLiteral("QUORVEL.BMP"), "on screen");
    box.addBytes(QStringLiteral("NEXTPIC.BMP"), "prepared");
    // The two sections hold the same names crosswise, so reading the wrong monitor or the wrong
    // section gives the wrong picture.
    box.addBytes(QStringLiteral("QUORVEL.MON"),
                 "[QUORVEL.BMP]\r\nSIDE=side.jpg\r\nMAIN=main.jpg\r\n"
                 "[NEXTPIC.BMP]\r\nSIDE=main.jpg\r\nMAIN=side.jpg\r\n");
    Rig rig;
    // SIDE covers 800 x 600 = 480,000 pixels and MAIN 1920 x 1080 = 2,073,600. SIDE is listed
    // first and sits at the origin, so choosing by position or order would give side.jpg as the
    // current picture.
    rig.platform.screen->monitorList = {
        MonitorInfo{QStringLiteral("SIDE"), QRect(0, 0, 800, 600), false},
        MonitorInfo{QStringLiteral("MAIN"), QRect(800, 0, 1920, 1080), false}};
    rig.changer.FormCreate();
    const ChangerStatus status = TChangerControl(rig.changer).Status();
    QCOMPARE(status.current, QStringLiteral("main.jpg"));
    QCOMPARE(status.next, QStringLiteral("side.jpg"));
}

// The first column names a set-up that the test builds, the second a piece of the message, so the
// wording around it may change.
void TestControl::nextThatShowsNothingNewFails_data()
{
    QTest::addColumn<QString>("folder"); // what the folder holds
    QTest::addColumn<QString>("reason"); // a part of the answer
    QTest::newRow("no picture") << "empty"
                                << "No .JPG files found";
    QTest::newRow("only a broken picture") << "broken"
                                           << "none of the pictures";
    QTest::newRow("desktop refuses") << "refused"
                                     << "did not take";
    QTest::newRow("screen saver running") << "saver"
                                          << "screen saver";
}

// The bus and quortool learn that nothing new reached the screen, at once
// and with the reason; no box is waited for.
void TestControl::nextThatShowsNothingNewFails()
{
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    Sandbox box;
    // With a bitmap already prepared, the change has something to put on screen, so an answer
    // about a missing preparation cannot hide the reason under test.
    box.addBytes(QStringLiteral("NEXTPIC.BMP"), "prepared");
    if (folder == QLatin1String("broken"))
        box.addBytes(QStringLiteral("broken.jpg"), "not a jpeg at all");
    else if (folder != QLatin1String("empty"))
        box.addJpeg(QStringLiteral("a.jpg"));
    StartedRig rig;
    // Set once the rig is past its start phase, so the refusal by the desktop concerns the
    // commanded change.
    if (folder == QLatin1String("refused"))
        rig.platform.wallpaper->accept = false;
    if (folder == QLatin1String("saver"))
        rig.platform.lock->heldElsewhere = true; // the saver holds it
    TChangerControl control(rig.changer);
    const std::optional<Refusal> refusal = Attempt(CommandNamed(QStringLiteral("next")), control);
    QVERIFY(refusal.has_value());
    QCOMPARE(refusal->kind, ControlRefusal::Failed);
    QVERIFY2(refusal->message.contains(reason), qPrintable(refusal->message));
    // A failed change has to end properly too. If it stayed marked as running, later commands
    // would be turned away as busy.
    QVERIFY(!rig.changer.Changing());
}

// A name with a line break is no picture of the folder, also when such a
// file exists: it would split the lists it is recorded in.
void TestControl::lineBreakNamesRefused()
{
    Sandbox box;
    // Such names are legal on Unix file systems, so the files can really exist, and the refusal
    // cannot be put down to a missing file.
    box.addJpeg(QStringLiteral("two\nlines.jpg"));
    box.addJpeg(QStringLiteral("carriage\rreturn.jpg"));
    StartedRig rig;
    TChangerControl control(rig.changer);
    // The third entry is the full path of the first file, since a path is resolved differently
    // from a bare name and must not get around the rule.
    for (const QString& name :
         {QStringLiteral("two\nlines.jpg"), QStringLiteral("carriage\rreturn.jpg"),
          box.file(QStringLiteral("two\nlines.jpg"))}) {
        for (const char* command : {"change-to", "set-next"}) {
            // CommandNamed always asks for b.jpg, so the commands are built here. Capturing the
            // name by reference is fine because Attempt runs the command before the loop moves on.
            const std::optional<Refusal> refusal =
                Attempt(command == QLatin1String("set-next")
                            ? Command([&](TChangerControl& c) { c.SetAsNext(name); })
                            : Command([&](TChangerControl& c) { c.ChangeTo(name); }),
                        control);
            QVERIFY(refusal.has_value());
            QCOMPARE(refusal->kind, ControlRefusal::NotAPicture);
        }
    }
    // Nor through the changer's own hand-over (the settings program's).
    QVERIFY_THROWS_EXCEPTION(EQuorvel, rig.changer.SetAsNext(QStringLiteral("two\nlines.jpg")));
    QVERIFY(!QFileInfo::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));
    // QUORVEL.MON records pictures line by line, so a name with a break in it must not have
    // reached it.
    QVERIFY(!QFileInfo::exists(box.file(QStringLiteral("QUORVEL.MON"))));
}

void TestControl::changeRefusedWhilePaused_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("next") << QStringLiteral("next");
    QTest::newRow("change-to") << QStringLiteral("change-to");
}

// While paused, the refusal has to come before any work is done: no bitmap prepared, no entry in
// the shown list and the countdown where it was.
void TestControl::changeRefusedWhilePaused()
{
    QFETCH(QString, command);
    Sandbox box;
    box.addJpeg(QStringLiteral("b.jpg"));
    StartedRig rig;
    TChangerControl control(rig.changer);
    rig.changer.DisableQuorvelClick();
    // Read after the pause, so an effect of pausing itself on the countdown is not blamed on the
    // command.
    const int secondsLeft = rig.changer.SecondsLeft();

    const std::optional<Refusal> refusal = Attempt(CommandNamed(command), control);
    QVERIFY(refusal.has_value());
    QCOMPARE(refusal->kind, ControlRefusal::Paused);
    QVERIFY(refusal->message.contains(QStringLiteral("paused")));
    QVERIFY(!QFileInfo::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));
    QVERIFY(!QFileInfo::exists(box.file(QStringLiteral("QUORVEL.QSL"))));
    QCOMPARE(rig.changer.SecondsLeft(), secondsLeft);
    QVERIFY(rig.changer.Disabled());
}

// The colour tells which file was really rendered: green is a picture made in the folder itself,
// blue one that lives in the other folder. An empty entry stands for a refusal, and its colour is
// not looked at.
void TestControl::pictureRule_data()
{
    // `argument` is relative to the sandbox's root when it starts with '@'.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("entry"); // empty: refused
    QTest::addColumn<QColor>("colour");
    QTest::newRow("name") << "b.jpg"
                          << "b.jpg" << QColor(Qt::green);
    QTest::newRow("name in other case") << "B.JPG"
                                        << "b.jpg" << QColor(Qt::green);
    QTest::newRow("path in the folder") << "@pictures/b.jpg"
                                        << "b.jpg" << QColor(Qt::green);
    QTest::newRow("path through a symlinked folder") << "@link/b.jpg"
                                                     << "b.jpg" << QColor(Qt::green);
    QTest::newRow(".. back into the folder") << "@pictures/../pictures/b.jpg"
                                             << "b.jpg" << QColor(Qt::green);
    // A symlink inside the folder counts as a picture of the folder under its own name, even
    // though the blue file it leads to lies elsewhere.
    QTest::newRow("symlinked file inside") << "linked.jpg"
                                           << "linked.jpg" << QColor(Qt::blue);
    QTest::newRow("path of a symlinked file inside") << "@pictures/linked.jpg"
                                                     << "linked.jpg" << QColor(Qt::blue);
    // The file system follows out to elsewhere/inner, so its parent is elsewhere and the path
    // means elsewhere/b.jpg. Shortening out/.. as mere text would give pictures/b.jpg and wrongly
    // accept it.
    QTest::newRow(".. through a symlinked sub-folder") << "@pictures/out/../b.jpg"
                                                       << "" << QColor();
    QTest::newRow("path outside") << "@elsewhere/b.jpg"
                                  << "" << QColor();
    // A bare name is looked up in the folder, but a relative path with a slash is refused, even
    // though this one would lead to b.jpg when read from the sandbox's root.
    QTest::newRow("relative path") << "pictures/b.jpg"
                                   << "" << QColor();
    QTest::newRow("relative .. path") << "../pictures/b.jpg"
                                      << "" << QColor();
    QTest::newRow("missing") << "none.jpg"
                             << "" << QColor();
    QTest::newRow("not a picture") << "notes.txt"
                                   << "" << QColor();
    QTest::newRow(".JPEG name") << "Sky.JPEG"
                                << "sky.jpeg" << QColor(Qt::green);
    QTest::newRow(".jfif name") << "cloud.jfif"
                                << "cloud.jfif" << QColor(Qt::green);
    // The ending alone is not enough; the entry has to be a file.
    QTest::newRow("a folder") << "dir.jpg"
                              << "" << QColor();
    QTest::newRow("..") << ".."
                        << "" << QColor();
    QTest::newRow("empty") << ""
                           << "" << QColor();
}

// Builds a folder of pictures, a second folder beside it and symlinks between the two, then hands
// the row's argument to ChangeTo and checks either a refusal without traces or the exact picture
// that was prepared.
void TestControl::pictureRule()
{
    QFETCH(QString, argument);
    QFETCH(QString, entry);
    QFETCH(QColor, colour);
    Sandbox box;
    const QString root = box.root.path();
    box.addJpeg(QStringLiteral("b.jpg"), Qt::green);
    box.addJpeg(QStringLiteral("sky.jpeg"), Qt::green);
    box.addJpeg(QStringLiteral("cloud.jfif"), Qt::green);
    box.addBytes(QStringLiteral("notes.txt"), "text");
    QVERIFY(QDir(box.folder).mkdir(QStringLiteral("dir.jpg")));
    // Another folder with its own b.jpg, reached from inside by a symlink.
    QVERIFY(QDir(root).mkpath(QStringLiteral("elsewhere/inner")));
    QImage image(32, 24, QImage::Format_RGB888);
    image.fill(Qt::blue);
    QVERIFY(image.save(root + QStringLiteral("/fixture.bmp"), "BMP"));
    BitmapToJpeg(root + QStringLiteral("/fixture.bmp"), root + QStringLiteral("/elsewhere/b.jpg"));
    BitmapToJpeg(root + QStringLiteral("/fixture.bmp"), root + QStringLiteral("/elsewhere/c.jpg"));
    QVERIFY(
        QFile::link(root + QStringLiteral("/elsewhere/inner"), box.file(QStringLiteral("out"))));
    QVERIFY(QFile::link(box.folder, root + QStringLiteral("/link")));
    QVERIFY(QFile::link(root + QStringLiteral("/elsewhere/c.jpg"),
                        box.file(QStringLiteral("linked.jpg"))));
    // For example, "@link/b.jpg" becomes the sandbox's root followed by /link/b.jpg. The temporary
    // root is known only at run time, so the rows cannot spell it out.
    if (argument.startsWith(QLatin1Char('@')))
        argument = root + QLatin1Char('/') + argument.mid(1);

    StartedRig rig;
    TChangerControl control(rig.changer);
    const int secondsLeft = rig.changer.SecondsLeft();
    const std::optional<Refusal> refusal =
        Attempt([&](TChangerControl& c) { c.ChangeTo(argument); }, control);
    if (entry.isEmpty()) {
        QVERIFY2(refusal.has_value(), "accepted");
        QCOMPARE(refusal->kind, ControlRefusal::NotAPicture);
        // The message repeats the argument as it was given, not in a resolved form, so the caller
        // recognises it.
        QCOMPARE(refusal->message,
                 QStringLiteral("%1 is not a picture in %2").arg(argument, box.folder));
        QVERIFY(!QFileInfo::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));
        QCOMPARE(rig.changer.SecondsLeft(), secondsLeft);
        QCOMPARE(control.Status().next, QString());
    } else {
        // The message may be evaluated even when the check passes, so it must not read from an
        // empty refusal.
        QVERIFY2(!refusal.has_value(), qPrintable(refusal ? refusal->message : QString()));
        QCOMPARE(control.ResolvePicture(argument), entry);
        QVERIFY(Near(box.centre(QStringLiteral("NEXTPIC.BMP")), colour));
        // An accepted change-to cuts the countdown to one second, so the picture just prepared is
        // due almost at once.
        QCOMPARE(rig.changer.SecondsLeft(), 1);
        QCOMPARE(control.Status().next, entry);
    }
}

// Where ChangeTo shortens the countdown, SetAsNext replaces the prepared picture and leaves the
// time alone; the next change then puts that picture on screen.
void TestControl::setAsNextPreparesTheNextChange()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"), Qt::red);
    box.addJpeg(QStringLiteral("b.jpg"), Qt::green);
    StartedRig rig;
    TChangerControl control(rig.changer);
    rig.change();
    rig.change(); // QUORVEL.BMP and NEXTPIC.BMP both made
    const int secondsLeft = rig.changer.SecondsLeft();

    // Given in another case than the file's, while Status has to report b.jpg as it is on disk.
    control.SetAsNext(QStringLiteral("B.jpg"));
    QCOMPARE(rig.changer.SecondsLeft(), secondsLeft);
    QVERIFY(Near(box.centre(QStringLiteral("NEXTPIC.BMP")), Qt::green));
    QCOMPARE(control.Status().next, QStringLiteral("b.jpg"));

    rig.clock.advanceMs(7919);
    control.Next();
    QVERIFY(Near(box.centre(QStringLiteral("QUORVEL.BMP")), Qt::green));
    QCOMPARE(control.Status().current, QStringLiteral("b.jpg"));
}

// The picture exists and its name is acceptable, so the refusal comes from rendering. The bitmap
// prepared earlier, its name and the countdown all have to survive the attempt.
void TestControl::unreadablePictureChangesNothing()
{
    Sandbox box;
    box.addJpeg(QStringLiteral("a.jpg"), Qt::red);
    box.addBytes(QStringLiteral("bad.jpg"), "not a jpeg at all");
    StartedRig rig;
    TChangerControl control(rig.changer);
    rig.change();
    const QByteArray next = box.bytes(QStringLiteral("NEXTPIC.BMP"));
    const QString nextName = control.Status().next;
    // Any value other than 1 would do, since 1 is what an accepted change-to leaves.
    rig.changer.SetSecondsLeft(500);

    const std::optional<Refusal> refusal =
        Attempt([](TChangerControl& c) { c.ChangeTo(QStringLiteral("bad.jpg")); }, control);
    QVERIFY(refusal.has_value());
    // Failed and not NotAPicture: the name passed the rule, and the contents did not.
    QCOMPARE(refusal->kind, ControlRefusal::Failed);
    QCOMPARE(rig.changer.SecondsLeft(), 500);
    QCOMPARE(box.bytes(QStringLiteral("NEXTPIC.BMP")), next);
    QCOMPARE(control.Status().next, nextName);
}

void TestControl::showAndQuit()
{
    Sandbox box;
    StartedRig rig;
    TChangerControl control(rig.changer);
    rig.changer.Button3Click(); // hidden, preview dropped
    // Show has to undo the hiding completely, so the preview dropped by Button3 is wanted again,
    // and not just the window restored.
    control.Show();
    QCOMPARE(rig.view.restores, 1);
    QVERIFY(rig.changer.PreviewWanted());
    QCOMPARE(rig.view.closes, 0);
    control.Quit();
    QCOMPARE(rig.view.closes, 1);
}

// Started with the session, the count begins at 180 and loses one at each tick, including the
// fifth, which ends the start phase: 179 after one tick, 175 after five, 174 after six. The end of
// the phase must not make the number jump.
void TestControl::secondsLeftInTheStartPhase()
{
    Sandbox box;
    Rig rig;
    TChangerControl control(rig.changer);
    rig.changer.FormCreate();
    QCOMPARE(control.Status().secondsLeft, 180);
    rig.changer.TimerTimer();
    QCOMPARE(control.Status().secondsLeft, 179);
    for (int i = 0; i < 4; ++i)
        rig.changer.TimerTimer();
    QCOMPARE(control.Status().secondsLeft, 175);
    rig.changer.TimerTimer();
    QCOMPARE(control.Status().secondsLeft, 174);
}

void TestControl::secondsLeftInAHandStart()
{
    Sandbox box;
    // With these arguments the rig stands for a start by hand, where the first change is due after
    // five ticks and not after 180.
    Rig rig(0, false);
    TChangerControl control(rig.changer);
    rig.changer.FormCreate();
    // Started by hand, the first change comes at the fifth tick.
    QCOMPARE(control.Status().secondsLeft, 5);
    rig.changer.TimerTimer();
    QCOMPARE(control.Status().secondsLeft, 4);
}

void TestControl::changesRefusedInTheStartPhase_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("next") << QStringLiteral("next");
    QTest::newRow("change-to") << QStringLiteral("change-to");
    QTest::newRow("set-next") << QStringLiteral("set-next");
}

// Started with the session, the commands wait for the end of the start
// phase, as the window's buttons do; started by hand they work at once.
void TestControl::changesRefusedInTheStartPhase()
{
    QFETCH(QString, command);
    Sandbox box;
    box.addJpeg(QStringLiteral("b.jpg"));
    Rig rig;
    TChangerControl control(rig.changer);
    rig.changer.FormCreate();
    // Three of the five ticks leave two, which is the number the message below has to name.
    for (int tick = 0; tick < 3; ++tick)
        rig.changer.TimerTimer();

    const std::optional<Refusal> refusal = Attempt(CommandNamed(command), control);
    QVERIFY(refusal.has_value());
    QCOMPARE(refusal->kind, ControlRefusal::Busy);
    QCOMPARE(refusal->message, QStringLiteral("quorvel is starting; try again in 2 seconds"));
    QVERIFY(!QFileInfo::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));

    rig.changer.TimerTimer();
    rig.changer.TimerTimer(); // the buttons come on
    // The same command that was refused two ticks ago now goes through, and each of the three
    // leaves a prepared bitmap.
    QVERIFY(!Attempt(CommandNamed(command), control).has_value());
    QVERIFY(QFileInfo::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));

    // The second rig uses the same sandbox, so a bitmap left from the first would satisfy the last
    // check without the command having done anything.
    QFile::remove(box.file(QStringLiteral("NEXTPIC.BMP")));
    Rig byHand(0, false);
    TChangerControl handControl(byHand.changer);
    byHand.changer.FormCreate();
    // One tick of five is gone, so this changer is still inside its phase when the command
    // arrives.
    byHand.changer.TimerTimer();
    QVERIFY(!Attempt(CommandNamed(command), handControl).has_value());
    QVERIFY(QFileInfo::exists(box.file(QStringLiteral("NEXTPIC.BMP"))));
    if (command == QLatin1String("next")) {
        // Its countdown begins when the phase ends, in four ticks.
        QCOMPARE(handControl.Status().secondsLeft, 4 + byHand.changer.SecondsLeft());
    }
}

// QImage and the rig's recording view need no window system, so an application without a GUI is
// enough here as well.
QTEST_GUILESS_MAIN(TestControl)
#include "tst_control.moc"
