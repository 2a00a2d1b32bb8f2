// SPDX-License-Identifier: GPL-3.0-or-later
// The screen saver's logic, headless: modes, preview wait, picture choice,
// information-line rotation, access keys, password waits and settings.
#include "common/clock.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/registry.h"
#include "common/setups.h"
#include "platform/fake/fakeplatform.h"
#include "platform/notifiedidle.h"
#include "saver/access.h"
#include "saver/activitywatch.h"
#include "saver/choose.h"
#include "saver/failclosed.h"
#include "saver/keyposition.h"
#include "saver/modes.h"
#include "saver/preview.h"
#include "saver/settings.h"
#include "saver/slideshow.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;

// Lets a test data column hold a SaverMode, as modes_data() needs. The macro has to stand outside
// any namespace and before the first addColumn of that type, hence the qualified name.
Q_DECLARE_METATYPE(quorvel::SaverMode)

using KeyList = QList<QPair<int, int>>; // key, modifiers

namespace {

// Creates an empty file, or empties an existing one. The picture tests get by with empty files
// because the choice goes by name and kind of entry, not by image data. A failed check here
// returns from this helper only; the calling test goes on.
void Touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Gives a marker text instead of failing when the file can't be opened. Comparing two results then
// also covers a file that isn't there: settings() relies on this to show that reading the settings
// creates nothing.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Records what the tick asked of the window, one entry a tick.
class RecordingView : public ISlideshowView
{
public:
    // Calls in the order they came. infoRotation() empties the list before each tick and joins it
    // afterwards, so the order within a tick is checked too, not just the set of calls.
    QStringList events;
    void StopTimer() override { events << "stop"; }
    void StartTimer() override { events << "start"; }
    void ShowSwitching() override { events << "sw"; }
    void ChooseNextPicture() override { events << "choose"; }
    void ShowInfo(int index) override { events << QStringLiteral("i%1").arg(index); }
};

} // namespace

// Runs the saver's rules as plain functions and small state objects, with fakes in place of the
// clock, idle time, lock, processes, beeper and session lockers. Waiting is a callback that moves
// the fake clock, so hours pass at once. Each test builds its own fakes, and the picture tests
// their own folder. The settings tests share one settings file in m_config, so each of them has to
// write or remove it before reading. initTestCase() runs before all tests, wherever it stands in
// the class.
class TestSaverLogic : public QObject
{
    Q_OBJECT

private slots:
    // --- input seen through the session's idle time ---
    void activityWatch_data()
    {
        // Idle readings after the start's own (-1: no answer); the reading
        // at which input is reported, or -1.
        QTest::addColumn<QList<qint64>>("readings");
        // An index into `readings`, counted from 0.
        QTest::addColumn<int>("inputAt");
        // Readings that stay or grow are no input, however long they get.
        QTest::newRow("still") << QList<qint64>{0, 0, 300, 400, 500} << -1;
        // Idle was seen at 300 and 400, so the drop to 0 at index 3 is input.
        QTest::newRow("idle then input") << QList<qint64>{0, 300, 400, 0} << 3;
        // Without an idle stretch first, low readings report nothing, so somebody still moving the
        // mouse at the start doesn't end the saver.
        QTest::newRow("busy before idle") << QList<qint64>{0, 0, 0} << -1;
        // The drop need not reach 0: from 9100 down to 40 is input as well, at index 2.
        QTest::newRow("asked count restarts") << QList<qint64>{9000, 9100, 40} << 2;
        QTest::newRow("no answer") << QList<qint64>{-1, -1, -1} << -1;
        // A missing answer neither counts as input nor wipes out the idle stretch seen before it:
        // 300, then nothing, then 0 reports at index 2.
        QTest::newRow("answer gap") << QList<qint64>{300, -1, 0} << 2;
    }
    void activityWatch()
    {
        QFETCH(QList<qint64>, readings);
        QFETCH(int, inputAt);
        FakeIdleTime idle;
        // This is the reading Start() finds; the rows list only what comes after it.
        idle.idle = 0;
        TActivityWatch watch(idle);
        watch.Start();
        int seenAt = -1;
        // Stops at the first report, so seenAt is the earliest index and readings after it aren't
        // fed in.
        for (int i = 0; i < readings.size() && seenAt < 0; ++i) {
            idle.idle = readings[i] < 0 ? std::nullopt : std::optional<qint64>(readings[i]);
            if (watch.InputSeen())
                seenAt = i;
        }
        QCOMPARE(seenAt, inputAt);
    }

    // The compositor's notifications: armed with the short timeout; only
    // "resumed" after "idle" counts as input.
    void activityWatchNotified()
    {
        auto notifier = std::make_unique<FakeIdleNotifier>();
        // Taken before the move below: `idle` then owns the notifier, and this pointer stays good
        // as long as `idle` lives.
        FakeIdleNotifier* compositor = notifier.get();
        FakeClock clock;
        NotifiedIdleTime idle(std::move(notifier), nullptr, clock);
        TActivityWatch watch(idle);
        watch.Start();
        // Compares the whole list, so Start() has to arm exactly one notification, with exactly
        // this timeout.
        QCOMPARE(compositor->armed, QList<qint64>{TActivityWatch::kIdleMs});
        QVERIFY(!watch.InputSeen());
        // A "resumed" without "idle" first is nothing new.
        compositor->sendResumed();
        QVERIFY(!watch.InputSeen());
        compositor->sendIdled();
        clock.advanceMs(1000);
        // A second has passed since "idle" and nothing has resumed, so time alone must not look
        // like input.
        QVERIFY(!watch.InputSeen());
        compositor->sendResumed();
        QVERIFY(watch.InputSeen());
    }

    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Set before any test asks for RegistryFilePath(), because the settings tests delete and
        // rewrite that file and must do so in the temporary folder, not in the user's own
        // configuration.
        qputenv("QUORVEL_CONFIG_DIR", m_config.path().toLocal8Bit());
        FixFormatSettings(); // as every program does at its start
    }

    // --- entry ---
    void modes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<SaverMode>("mode");
        // True for the modes that only hand over to the settings program: Configure and
        // PasswordChange. Preview and Run go on in this process.
        QTest::addColumn<bool>("startsSettings");

        const auto C = SaverMode::Configure;
        const auto A = SaverMode::PasswordChange;
        const auto P = SaverMode::Preview;
        const auto R = SaverMode::Run;
        // No argument, or an empty one, opens the settings instead of starting the slideshow.
        QTest::newRow("none") << QStringList{} << C << true;
        QTest::newRow("empty") << QStringList{""} << C << true;
        QTest::newRow("/c") << QStringList{"/c"} << C << true;
        QTest::newRow("-C") << QStringList{"-C"} << C << true;
        QTest::newRow("/c:1234") << QStringList{"/c:1234"} << C << true;
        QTest::newRow("Config") << QStringList{"Config"} << C << true;
        QTest::newRow("/a 1234") << QStringList{"/a", "1234"} << A << true;
        QTest::newRow("-A") << QStringList{"-A"} << A << true;
        // Without a leading sign the first letter alone decides, so any word that begins with "a"
        // asks for the password change.
        QTest::newRow("alpha") << QStringList{"alpha"} << A << true;
        QTest::newRow("/p 77") << QStringList{"/p", "77"} << P << false;
        QTest::newRow("Preview") << QStringList{"Preview", "5"} << P << false;
        QTest::newRow("/s") << QStringList{"/s"} << R << false;
        QTest::newRow("-S") << QStringList{"-S"} << R << false;
        QTest::newRow("/X") << QStringList{"/X"} << R << false;
        // Whatever isn't recognized falls through to Run: a sign without a letter, or an unknown
        // letter such as X.
        QTest::newRow("slash only") << QStringList{"/"} << R << false;
        // One leading sign is dropped, no more. What is left of "/-c" begins with "-", which names
        // no mode, so the result is Run and not Configure.
        QTest::newRow("/-c") << QStringList{"/-c"} << R << false;
        QTest::newRow("xc") << QStringList{"xc"} << R << false;
    }

    void modes()
    {
        QFETCH(QStringList, args);
        QFETCH(SaverMode, mode);
        QFETCH(bool, startsSettings);

        FakePlatform fake;
        // The path is only handed to the fake process starter, so no such program has to exist.
        const EntryDecision d = StartSaverEntry(args, fake.services, "/opt/q/quorset");
        QCOMPARE(d.mode, mode);
        if (startsSettings) {
            QVERIFY(!d.proceed);
            QCOMPARE(fake.processes->calls.size(), 1);
            QCOMPARE(fake.processes->calls[0].program, QString("/opt/q/quorset"));
            QCOMPARE(fake.processes->calls[0].args, QStringList{"/SCREENSAVER"});
            // The saver doesn't wait for the settings program to finish; it starts it and ends.
            QVERIFY(!fake.processes->calls[0].waited);
            QCOMPARE(fake.lock->acquires, 0); // no lock for the settings program
        } else {
            QVERIFY(d.proceed);
            QVERIFY(fake.processes->calls.isEmpty());
            // The lock is still held after the entry step returns, so a second instance finds it
            // taken while this one goes on.
            QVERIFY(fake.lock->isHeld());
        }
    }

    void settingsProgramMissingStillEnds()
    {
        FakePlatform fake;
        // A settings program that can't be started is tried once. The saver then ends as usual; it
        // neither tries again nor falls back to the slideshow.
        fake.processes->canStart = false;
        const EntryDecision d = StartSaverEntry({"/c"}, fake.services, "/nowhere/quorset");
        QVERIFY(!d.proceed);
        QCOMPARE(fake.processes->calls.size(), 1);
    }

    void secondInstanceEndsAtOnce_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("run") << QStringList{"/S"};
        QTest::newRow("preview") << QStringList{"/P", "123"};
    }

    void secondInstanceEndsAtOnce()
    {
        QFETCH(QStringList, args);
        FakePlatform fake;
        fake.lock->heldElsewhere = true;
        const EntryDecision d = StartSaverEntry(args, fake.services, "quorset");
        QVERIFY(!d.proceed);
        // One try and no waiting for the other instance to let go.
        QCOMPARE(fake.lock->acquires, 1);
        QVERIFY(fake.processes->calls.isEmpty());
    }

    void previewWindowId_data()
    {
        QTest::addColumn<QStringList>("args");
        // Signed and 64 bits wide, so that -1 can mark a rejected number while the full unsigned
        // 32-bit range still fits.
        QTest::addColumn<qlonglong>("id"); // -1: rejected with a message
        QTest::newRow("decimal") << QStringList{"/p", "4194311"} << 4194311LL;
        // 4294967295 is 2^32 - 1, the largest number accepted; the "too large" row is one more and
        // is refused.
        QTest::newRow("largest") << QStringList{"/p", "4294967295"} << 4294967295LL;
        QTest::newRow("missing") << QStringList{"/p"} << -1LL;
        QTest::newRow("blank") << QStringList{"/p", " "} << -1LL;
        QTest::newRow("letters") << QStringList{"/p", "abc"} << -1LL;
        QTest::newRow("trailing junk") << QStringList{"/p", "12x"} << -1LL;
        // Digits only: hex prefixes, signs and trailing letters are refused rather than read in
        // part, so "12x" doesn't become 12.
        QTest::newRow("hex") << QStringList{"/p", "0x1f"} << -1LL;
        QTest::newRow("negative") << QStringList{"/p", "-5"} << -1LL;
        QTest::newRow("plus") << QStringList{"/p", "+5"} << -1LL;
        QTest::newRow("zero") << QStringList{"/p", "0"} << -1LL;
        QTest::newRow("too large") << QStringList{"/p", "4294967296"} << -1LL;
    }

    void previewWindowId()
    {
        QFETCH(QStringList, args);
        QFETCH(qlonglong, id);
        if (id >= 0) {
            QCOMPARE(qlonglong(ParsePreviewWindowId(args)), id);
            return;
        }
        // A rejection is an EQuorvel whose text mentions the preview. Returning at all, with any
        // number, fails the test.
        try {
            ParsePreviewWindowId(args);
            QFAIL("accepted a bad window number");
        } catch (const EQuorvel& e) {
            QVERIFY(e.message().contains("preview"));
        }
    }

    void previewWaitsForShowAndHide()
    {
        FakeClock clock;
        // hidden for 3 polls, shown for 4, then gone
        QList<bool> states{false, false, false, true, true, true, true, false};
        int polls = 0;
        QList<qint64> sleeps;
        // value(polls++, false) counts each look and reads "hidden" past the end of the list. A
        // look too many therefore shows up in `polls` instead of reading out of range.
        const PreviewEnd end =
            WaitForPreviewWindow([&] { return states.value(polls++, false); }, clock,
                                 [&](qint64 ms) {
                                     sleeps << ms;
                                     clock.advanceMs(ms);
                                 });
        QCOMPARE(end, PreviewEnd::Closed);
        // The eighth look finds the window gone, and there is no look after it.
        QCOMPARE(polls, states.size());
        // Eight looks make six pauses, not seven: three belong to the hidden looks and three to
        // the shown ones, so passing from waiting for the window to watching it costs no pause.
        QCOMPARE(sleeps.size(), 3 + 3); // a pause between every two looks
        QVERIFY(std::all_of(sleeps.begin(), sleeps.end(), [](qint64 ms) { return ms > 0; }));
    }

    void previewGivesUpOnlyBeforeTheWindowAppears()
    {
        PreviewWaitOptions options;
        options.pollMs = 100;
        // 600000 ms, or 6000 polls of 100 ms. The limit is a multiple of the poll time, so the
        // clock can stand exactly on it when the wait gives up.
        options.appearLimitMs = 10 * 60 * 1000;
        {
            FakeClock clock;
            const PreviewEnd end = WaitForPreviewWindow(
                [] { return false; }, clock, [&](qint64 ms) { clock.advanceMs(ms); }, options);
            QCOMPARE(end, PreviewEnd::NeverShown);
            QCOMPARE(clock.monotonicMs(), options.appearLimitMs);
        }
        {
            // Shown at once and kept for two hours: no limit then.
            FakeClock clock;
            // The window stays for 7200000 ms, twelve times the appear limit. If the limit still
            // ran after the first sighting, this would not end as Closed.
            const PreviewEnd end =
                WaitForPreviewWindow([&] { return clock.monotonicMs() < 2 * 3600 * 1000; }, clock,
                                     [&](qint64 ms) { clock.advanceMs(ms); }, options);
            QCOMPARE(end, PreviewEnd::Closed);
        }
    }

    // --- picture choice ---
    void remainingCandidates_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("left");
        const QStringList abc{"a.jpg", "b.jpg", "c.jpg"};
        QTest::newRow("nothing shown") << abc << QStringList{} << abc;
        // The result keeps the order of the candidates; the order of the shown names doesn't
        // matter.
        QTest::newRow("two shown") << abc << QStringList{"c.jpg", "a.jpg"} << QStringList{"b.jpg"};
        QTest::newRow("all shown: new cycle") << abc << abc << abc;
        // Two entries are fewer than three candidates, so the cycle goes on. Neither name matches
        // a candidate, so nothing is removed.
        QTest::newRow("2 deleted of 2 shown")
            << abc << QStringList{"gone1.jpg", "gone2.jpg"} << abc;
        // The end of a cycle is told by the number of entries, not by matches. Three entries for
        // three candidates start a new cycle although only b.jpg matches, so b.jpg is back in the
        // result too.
        QTest::newRow("3 shown, 2 deleted: new cycle")
            << abc << QStringList{"gone1.jpg", "b.jpg", "gone2.jpg"} << abc;
        QTest::newRow("ascii case folds")
            << abc << QStringList{"A.JPG", "B.jpg"} << QStringList{"c.jpg"};
        // Only A to Z fold. The shown name differs from the candidate in its first letter, so the
        // candidate counts as not yet shown.
        QTest::newRow("caron letters do not fold")
            << QStringList{"čaj.jpg", "x.jpg"} << QStringList{"Čaj.jpg"}
            << QStringList{"čaj.jpg", "x.jpg"};
        // Two entries against four candidates, so no new cycle; the second a.jpg finds nothing
        // more to remove, and three names are left.
        QTest::newRow("a name twice removes one")
            << QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg"} << QStringList{"a.jpg", "a.jpg"}
            << QStringList{"b.jpg", "c.jpg", "d.jpg"};
        QTest::newRow("no pictures") << QStringList{} << QStringList{"a.jpg"} << QStringList{};
    }

    void remainingCandidates()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, left);
        QCOMPARE(RemainingCandidates(candidates, shown), left);
    }

    void cycleShowsEveryPictureOnce()
    {
        QTemporaryDir dir;
        // Six of the eight names are pictures. The last extension decides, in any case:
        // three.jpeg.jpg counts, seven.jpeg.txt does not.
        for (const char* name : {"One.JPG", "two.jpg", "three.jpeg.jpg", "four.JPEG", "five.jfif",
                                 "six.Jpe", "notes.txt", "seven.jpeg.txt"})
            Touch(dir.filePath(name));
        FakeClock clock;
        QSet<QString> seen;
        for (int i = 0; i < 6; ++i) {
            // The clock is the only input that changes from outside between the calls. Growing
            // steps give six unevenly spaced times, so the result can't hang on one lucky moment.
            clock.advanceMs(7919 * (i + 1));
            const PictureChoice c = ChooseNextPictureName(dir.path(), clock);
            QVERIFY(!c.failed);
            QVERIFY2(QFile::exists(c.path), qPrintable(c.path));
            // The name is lower-cased for the list and for comparing, while the path keeps the
            // spelling on disk, so One.JPG is listed as one.jpg and still opens.
            QCOMPARE(c.name, c.name.toLower());
            seen.insert(c.name);
        }
        // Six picks that make up a set of six names can't contain a repeat.
        QCOMPARE(seen, (QSet<QString>{"one.jpg", "two.jpg", "three.jpeg.jpg", "four.jpeg",
                                      "five.jfif", "six.jpe"}));
        QCOMPARE(ReadNameList(dir.filePath("QUORVEL.QSJ")).size(), 6);
        // The seventh choice starts a new cycle: the file holds one name.
        const PictureChoice fourth = ChooseNextPictureName(dir.path(), clock);
        QVERIFY(!fourth.failed);
        QCOMPARE(ReadAll(dir.filePath("QUORVEL.QSJ")), fourth.name.toUtf8() + "\r\n");
    }

    void lineBreakNamesAreNeverPicked()
    {
        // The list holds one name a line, so a name with a line break would read back as two
        // entries and upset both the matching and the count that ends a cycle. Such files are
        // passed over.
        QTemporaryDir dir;
        for (const char* name : {"plain.jpg", "two\nlines.jpg", "carriage\rreturn.jpg"})
            Touch(dir.filePath(name));
        FakeClock clock;
        for (int i = 0; i < 6; ++i) {
            clock.advanceMs(7919);
            // Without a list each round is a first pick again, which gives the two odd names six
            // chances to be chosen wrongly.
            QFile::remove(dir.filePath("QUORVEL.QSJ"));
            const PictureChoice c = ChooseNextPictureName(dir.path(), clock);
            QVERIFY(!c.failed);
            QCOMPARE(c.name, QStringLiteral("plain.jpg"));
            QCOMPARE(ReadAll(dir.filePath("QUORVEL.QSJ")), QByteArray("plain.jpg\r\n"));
        }
    }

    // A sub-folder or a FIFO named like a picture shows nothing; a link to
    // a picture is one.
    void onlyRegularFilesArePicked()
    {
        QTemporaryDir dir;
        Touch(dir.filePath("plain.jpg"));
        QVERIFY(QDir(dir.path()).mkdir("d.jpg"));
        // Opening a FIFO for reading blocks until somebody writes to it, so picking one could hang
        // the slideshow.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("f.jpg")).constData(), 0600), 0);
        QVERIFY(QFile::link(dir.filePath("plain.jpg"), dir.filePath("link.jpg")));
        FakeClock clock;
        QSet<QString> picked;
        // With two real candidates a cycle is two picks long. Eight picks are four cycles, enough
        // to meet both names whatever the order.
        for (int i = 0; i < 8; ++i) {
            clock.advanceMs(7919);
            const PictureChoice c = ChooseNextPictureName(dir.path(), clock);
            QVERIFY(!c.failed);
            picked.insert(c.name);
        }
        QCOMPARE(picked, (QSet<QString>{"plain.jpg", "link.jpg"}));
    }

    void blankLinesCountTowardsCycle()
    {
        QTemporaryDir dir;
        for (const char* name : {"a.jpg", "b.jpg"})
            Touch(dir.filePath(name));
        // A name and a blank line: two entries for two pictures, a new cycle.
        QFile list(dir.filePath("QUORVEL.QSJ"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // If the blank line were dropped, there would be one entry for two pictures, and the file
        // would end as a.jpg and b.jpg. Counted as an entry it ends the cycle, so the file holds
        // only the new pick.
        list.write("a.jpg\r\n\r\n");
        list.close();
        FakeClock clock;
        const PictureChoice c = ChooseNextPictureName(dir.path(), clock);
        QVERIFY(!c.failed);
        QCOMPARE(ReadAll(dir.filePath("QUORVEL.QSJ")), c.name.toUtf8() + "\r\n");
    }

    void onePictureEverySwitch()
    {
        QTemporaryDir dir;
        Touch(dir.filePath("Sea.JPG"));
        FakeClock clock;
        // One entry for one picture ends the cycle each time. The same picture comes again, and
        // the list is started afresh instead of growing by a line a switch.
        for (int i = 0; i < 3; ++i) {
            const PictureChoice c = ChooseNextPictureName(dir.path(), clock);
            QVERIFY(!c.failed);
            QCOMPARE(c.name, QString("sea.jpg"));
            QCOMPARE(c.path, dir.filePath("Sea.JPG")); // the real entry is opened
            QCOMPARE(ReadAll(dir.filePath("QUORVEL.QSJ")), QByteArray("sea.jpg\r\n"));
        }
    }

    void shownNamesInOtherCaseAreSkipped()
    {
        QTemporaryDir dir;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            Touch(dir.filePath(name));
        QFile list(dir.filePath("QUORVEL.QSJ"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // Two entries in mixed case with two kinds of line end. Both fold to candidates, so c.jpg
        // is the only one left.
        list.write("A.JPG\rB.Jpg\n"); // CR alone ends a line too
        list.close();
        FakeClock clock;
        const PictureChoice c = ChooseNextPictureName(dir.path(), clock);
        QCOMPARE(c.name, QString("c.jpg"));
        // Writing the list back turns each line end into CR LF but keeps the old names as they
        // were spelled; the new pick goes to the end.
        QCOMPARE(ReadAll(dir.filePath("QUORVEL.QSJ")), QByteArray("A.JPG\r\nB.Jpg\r\nc.jpg\r\n"));
    }

    void emptyFolderFailsAndKeepsTheList()
    {
        QTemporaryDir dir;
        // A name from an earlier time, when the folder had pictures. An empty folder must not cost
        // the list its contents.
        QFile list(dir.filePath("QUORVEL.QSJ"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("old.jpg\r\n");
        list.close();
        QDir(dir.path()).mkdir("sub"); // not a picture
        FakeClock clock;
        const PictureChoice c = ChooseNextPictureName(dir.path(), clock);
        // Here `failed` comes with an empty name and path. Other failures do carry a picture, see
        // unwritableListStillGivesThePicture(), so a caller has to look at the path as well.
        QVERIFY(c.failed);
        QVERIFY(c.name.isEmpty());
        QVERIFY(c.path.isEmpty());
        QCOMPARE(ReadAll(dir.filePath("QUORVEL.QSJ")), QByteArray("old.jpg\r\n"));
        QCOMPARE(NoPicturesMessage(dir.path()),
                 "No .JPG files found! Please, check folder " + dir.path() + "!");
    }

    void missingFolderFails()
    {
        FakeClock clock;
        // A folder that doesn't exist is reported in the result like an empty one, not by an
        // exception.
        const PictureChoice c = ChooseNextPictureName("/nonexistent/quorvel-test", clock);
        QVERIFY(c.failed);
        QVERIFY(c.path.isEmpty());
    }

    void unwritableListStillGivesThePicture()
    {
        QTemporaryDir dir;
        Touch(dir.filePath("a.jpg"));
        Touch(dir.filePath("b.jpg"));
        // A folder in the list's place can be neither read nor replaced,
        // whoever runs the test.
        QVERIFY(QDir(dir.path()).mkdir("QUORVEL.QSJ"));
        FakeClock clock;
        const PictureChoice c = ChooseNextPictureName(dir.path(), clock);
        // `failed` is about the list here, not the picture: name and path are set, and the picture
        // can be shown although the pick could not be remembered.
        QVERIFY(c.failed);
        QVERIFY(!c.name.isEmpty());
        QVERIFY(QFile::exists(c.path));
        QVERIFY(QFileInfo(dir.filePath("QUORVEL.QSJ")).isDir());
    }

    void readOnlyListIsNotReplaced_data()
    {
        QTest::addColumn<QString>("denied"); // what the user may not write
        QTest::addColumn<bool>("failed");
        // Both are asked because on POSIX a rename over a file needs write permission for the
        // folder, not for the file. A read-only list alone would not stop its own replacement.
        QTest::newRow("the list") << "list" << true;
        QTest::newRow("the folder") << "folder" << true;
        QTest::newRow("both writable") << "" << false;
    }

    void readOnlyListIsNotReplaced()
    {
        QFETCH(QString, denied);
        QFETCH(bool, failed);
        QTemporaryDir dir;
        Touch(dir.filePath("a.jpg"));
        Touch(dir.filePath("b.jpg"));
        Touch(dir.filePath("c.jpg"));
        const QString list = dir.filePath("QUORVEL.QSJ");
        WriteNameList(list, {"a.jpg"});
        const QByteArray before = ReadAll(list);
        // Root may write anything: the user's permission is asked of a
        // stand-in.
        QStringList asked;
        // Passed in place of the default permission check. It notes each path it is asked about
        // and refuses the one named by the row.
        const WritableTest writable = [&](const QString& path) {
            asked << path;
            if (denied == QLatin1String("list"))
                return path != list;
            if (denied == QLatin1String("folder"))
                return path != dir.path();
            return true;
        };
        FakeClock clock;
        const PictureChoice c = ChooseNextPictureName(dir.path(), clock, writable);
        QCOMPARE(c.failed, failed);
        QVERIFY(!c.name.isEmpty()); // the picture is still shown
        // a.jpg is on the list, so the pick has to be b.jpg or c.jpg. This shows that a list which
        // can't be written is still read and obeyed.
        QVERIFY(c.name != QLatin1String("a.jpg"));
        if (failed)
            QCOMPARE(ReadAll(list), before);
        else
            QCOMPARE(ReadNameList(list), (QStringList{"a.jpg", c.name}));
        // When the folder is refused, the answer may be settled before the list itself is asked
        // about, so that row makes no demand here.
        QVERIFY(asked.contains(list) || denied == QLatin1String("folder"));
    }

    void readOnlyListForRealUser()
    {
        if (::geteuid() == 0)
            QSKIP("root writes read-only files; the stand-in above covers it");
        QTemporaryDir dir;
        Touch(dir.filePath("a.jpg"));
        const QString list = dir.filePath("QUORVEL.QSJ");
        // One entry for one picture would start a new cycle and replace x.jpg by a.jpg. Finding
        // x.jpg afterwards shows that the write was held back.
        WriteNameList(list, {"x.jpg"});
        QVERIFY(QFile::setPermissions(list, QFile::ReadOwner));
        FakeClock clock;
        const PictureChoice c = ChooseNextPictureName(dir.path(), clock);
        QVERIFY(c.failed);
        QCOMPARE(ReadNameList(list), QStringList{"x.jpg"});
        // The owner's write bit is still off, so the file wasn't swapped for a fresh one with
        // ordinary permissions.
        QCOMPARE(QFileInfo(list).permissions() & QFile::WriteOwner, QFile::Permissions());
    }

    void choiceIsLinearInFolderSize()
    {
        // 20000 candidates against 19999 shown names: a quadratic removal
        // would take minutes here; the hash-based one is instant.
        QStringList candidates, shown;
        for (int i = 0; i < 20000; ++i)
            candidates << QStringLiteral("p%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        // All names but the first, then reversed, so that a search from the front of the
        // candidates can't profit from a matching order. With 19999 entries for 20000 candidates
        // no new cycle starts, and p00000.jpg must be left.
        shown = candidates.mid(1);
        std::reverse(shown.begin(), shown.end());
        QCOMPARE(RemainingCandidates(candidates, shown), QStringList{"p00000.jpg"});
    }

    // --- the information line ---
    void infoRotation_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("expected");
        const QString S = "stop sw choose";
        // At 30 the switch first shows the current line again, i0, restarts the timer and then
        // moves on to i1, because 30 is also a multiple of 5. The five lines wrap from i4 to i0,
        // so the second switch, at 60, finds i1.
        QTest::newRow("30") << 30 << 60
                            << QString("5:i1 10:i2 15:i3 20:i4 25:i0 30:%1 i0 start i1 35:i2 40:i3 "
                                       "45:i4 50:i0 55:i1 60:%1 i1 start i2")
                                   .arg(S);
        // With 0 each tick is a switch, and the line moves on each time as well.
        QTest::newRow("0") << 0 << 3
                           << QString("1:%1 i0 start i1 2:%1 i1 start i2 3:%1 i2 start i3").arg(S);
        // A negative interval never switches the picture. With -7, no multiple of 5, the line
        // doesn't move either: forty ticks, no calls.
        QTest::newRow("-7") << -7 << 40 << QString();
        // Also no switch, but -10 is a multiple of 5, so the line moves on at each tick.
        QTest::newRow("-10") << -10 << 3 << QString("1:i1 2:i2 3:i3");
        // The line changes at ticks 2 and 9, five ticks before the switches at 7 and 14. The
        // switch itself only shows the current line again, since 7 is no multiple of 5.
        QTest::newRow("7") << 7 << 14 << QString("2:i1 7:%1 i1 start 9:i2 14:%1 i2 start").arg(S);
    }

    void infoRotation()
    {
        QFETCH(int, interval);
        QFETCH(int, ticks);
        QFETCH(QString, expected);
        TSlideshowTicker ticker(interval);
        RecordingView view;
        QStringList got;
        for (int t = 1; t <= ticks; ++t) {
            // Emptied for each tick while ticker and view live on, so the rotation carries over
            // but the calls of one tick stay apart.
            view.events.clear();
            ticker.TimerTimer(view);
            // Silent ticks are left out of the text. A result that begins with "5:i1" therefore
            // also proves that ticks 1 to 4 asked for nothing.
            if (!view.events.isEmpty())
                got << QStringLiteral("%1:%2").arg(t).arg(view.events.join(' '));
        }
        QCOMPARE(got.join(' '), expected);
    }

    void infoTexts()
    {
        // Single digits on purpose: the day is written without a leading zero, the hour and minute
        // with one, and the seconds are dropped. The month name is taken from the locale below, so
        // the test holds in any language.
        const QDateTime when(QDate(1999, 3, 7), QTime(9, 5, 41));
        QCOMPARE(InfoText(0, when), QStringLiteral("7 %1 1999  09:05").arg(QLocale().monthName(3)));
        QCOMPARE(InfoText(1, when), QString("Quorvel Screen Saver v3.2"));
        // Only what the suite does: no feature it does not have.
        QCOMPARE(InfoText(4, when),
                 QString("Don't miss a picture: each one in your folder is shown once a round!"));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(!InfoText(i, when).contains("Wallpaper of the Week"));
        for (int i = 2; i <= 3; ++i) {
            QVERIFY(!InfoText(i, when).isEmpty());
            QVERIFY(!InfoText(i, when).contains("www."));
        }
    }

    // --- access keys ---
    void accessKeys_data()
    {
        // accessShift is the stored number: 0 for no modifier, 1 Shift, 2 Ctrl, 3 Alt. `timesLeft`
        // is the counter after all keys of the row.
        QTest::addColumn<int>("accessKey");
        QTest::addColumn<int>("accessShift");
        QTest::addColumn<int>("accessTimes");
        QTest::addColumn<KeyList>("keys");    // key, modifiers
        QTest::addColumn<QString>("actions"); // I ignore, C close, W wrong, A ask
        QTest::addColumn<int>("beeps");
        QTest::addColumn<int>("timesLeft");

        using K = KeyList;
        const int shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier,
                  meta = Qt::MetaModifier;
        // Without an access key even a modifier pressed alone closes the saver, with no beep and
        // nothing counted.
        QTest::newRow("no access key: any key ends")
            << 0 << 0 << 3 << K{{Qt::Key_Shift, shift}} << "C" << 0 << 3;
        QTest::newRow("no access key: digit ends")
            << 0 << 0 << 3 << K{{Qt::Key_5, 0}} << "C" << 0 << 3;
        QTest::newRow("times 1: first wrong letter asks")
            << int('Q') << 1 << 1 << K{{Qt::Key_W, 0}} << "A" << 1 << 0;
        // Each wrong letter beeps and takes one off: 3, 2, 1, 0. The password is asked for by the
        // letter that brings the counter to 0.
        QTest::newRow("times 3: third wrong letter asks")
            << int('Q') << 1 << 3 << K{{Qt::Key_W, 0}, {Qt::Key_E, 0}, {Qt::Key_R, 0}} << "WWA" << 3
            << 0;
        // The first wrong letter takes the counter from 0 to -1, past the value that asks, and the
        // next to -2. Only reaching 0 exactly asks, so the access key is then the way out.
        QTest::newRow("times 0: never asks, access key still ends")
            << int('Q') << 1 << 0 << K{{Qt::Key_W, 0}, {Qt::Key_E, 0}, {Qt::Key_Q, shift}} << "WWC"
            << 2 << -2;
        QTest::newRow("times -1: never asks")
            << int('Q') << 1 << -1 << K{{Qt::Key_W, 0}, {Qt::Key_W, 0}} << "WW" << 2 << -3;
        // Modifiers have to match exactly: with shift 0, Shift+M is a wrong letter and costs a
        // try, while plain M closes.
        QTest::newRow("shift 0: bare letter ends")
            << int('M') << 0 << 5 << K{{Qt::Key_M, shift}, {Qt::Key_M, 0}} << "WC" << 1 << 4;
        QTest::newRow("shift 1: shift+letter ends, meta takes no part")
            << int('M') << 1 << 5 << K{{Qt::Key_M, 0}, {Qt::Key_M, shift | meta}} << "WC" << 1 << 4;
        QTest::newRow("shift 2: ctrl+shift+letter is wrong")
            << int('M') << 2 << 5 << K{{Qt::Key_M, ctrl | shift}, {Qt::Key_M, ctrl}} << "WC" << 1
            << 4;
        // The keypad flag is left out of the comparison, as Meta is in the row for shift 1; only
        // Shift, Ctrl and Alt are weighed.
        QTest::newRow("shift 3: alt")
            << int('M') << 3 << 5 << K{{Qt::Key_M, ctrl}, {Qt::Key_M, alt | Qt::KeypadModifier}}
            << "WC" << 1 << 4;
        // With a single try left, one counted key would ask for the password. Seven ignored keys
        // and an unchanged counter show that only A to Z count; a letter with an umlaut doesn't.
        QTest::newRow("non-letters neither counted nor consumed")
            << int('Q') << 0 << 1
            << K{{Qt::Key_1, 0},         {Qt::Key_Escape, 0}, {Qt::Key_F1, 0},
                 {Qt::Key_Shift, shift}, {Qt::Key_Left, 0},   {Qt::Key_Space, 0},
                 {Qt::Key_Udiaeresis, 0}}
            << "IIIIIII" << 0 << 1;
    }

    void accessKeys()
    {
        QFETCH(int, accessKey);
        QFETCH(int, accessShift);
        QFETCH(int, accessTimes);
        QFETCH(KeyList, keys);
        QFETCH(QString, actions);
        QFETCH(int, beeps);
        QFETCH(int, timesLeft);

        AccessState state;
        state.accessKey = quint16(accessKey);
        state.accessShiftState = AccessShiftFromValue(accessShift);
        state.accessTimes = accessTimes;
        FakeBeeper beeper;
        QString got;
        // One state for the whole row: AccessKeyDown() lowers accessTimes itself, so the answer to
        // a key depends on the keys before it.
        for (const auto& [key, mods] : keys) {
            switch (AccessKeyDown(state, key, Qt::KeyboardModifiers(mods), beeper)) {
            case KeyAction::Ignore:
                got += 'I';
                break;
            case KeyAction::Close:
                got += 'C';
                break;
            case KeyAction::Wrong:
                got += 'W';
                break;
            case KeyAction::AskPassword:
                got += 'A';
                break;
            }
        }
        QCOMPARE(got, actions);
        QCOMPARE(beeper.beeps, beeps);
        QCOMPARE(state.accessTimes, timesLeft);
    }

    // Keys by their place on the keyboard: XKB key codes of the common
    // PC keyboard, whatever layout the session uses.
    void keyPosition_data()
    {
        QTest::addColumn<int>("qtKey"); // what the layout made of the key
        // XKB key codes are the kernel's evdev codes plus 8, so 41 here is evdev code 33.
        QTest::addColumn<uint>("scanCode");
        QTest::addColumn<int>("expected");
        const int cyrillicA = 0x0410;
        QTest::newRow("F under ru") << cyrillicA << 41u << int(Qt::Key_F);
        QTest::newRow("A under ru") << 0x0424 << 38u << int(Qt::Key_A);
        // German keyboards swap Y and Z. The key in the US Z place, code 52, types Y there, and
        // its place wins over the letter.
        QTest::newRow("Z under de (Y key)") << int(Qt::Key_Y) << 52u << int(Qt::Key_Z);
        QTest::newRow("digit 1 under fr") << int(Qt::Key_Ampersand) << 10u << int(Qt::Key_1);
        QTest::newRow("digit 0") << int(Qt::Key_0) << 19u << int(Qt::Key_0);
        QTest::newRow("punctuation") << 0x0416 << 47u << int(Qt::Key_Semicolon);
        // Keys that type no letter, digit or sign, and the space bar, keep what Qt reported
        // instead of being looked up by place.
        QTest::newRow("Escape keeps its key") << int(Qt::Key_Escape) << 9u << int(Qt::Key_Escape);
        QTest::newRow("space keeps its key") << int(Qt::Key_Space) << 65u << int(Qt::Key_Space);
        QTest::newRow("F1 keeps its key") << int(Qt::Key_F1) << 67u << int(Qt::Key_F1);
        // Without a usable scan code there is no place to look up, so the key from the layout is
        // kept; the unknown code in the next row ends the same way.
        QTest::newRow("no scan code (synthetic)") << int(Qt::Key_X) << 0u << int(Qt::Key_X);
        QTest::newRow("unknown code") << cyrillicA << 5000u << cyrillicA;
    }

    void keyPosition()
    {
        // A lookup that gives 0 for code 41, an ordinary letter key, means that no US keymap could
        // be built. The rows would then fail for a reason outside the code under test.
        if (UsKeyForKeycode(41) == 0)
            QSKIP("no XKB data (package xkb-data) to build a US keymap from");
        QFETCH(int, qtKey);
        QFETCH(uint, scanCode);
        QFETCH(int, expected);
        QCOMPARE(PositionKey(qtKey, scanCode), expected);
        // Codes below 8 have no evdev number, and as scanCode is unsigned, 0 - 8 would wrap to a
        // huge value. Code 5000 is the made-up unknown one and is left out too.
        if (scanCode >= 8 && scanCode < 5000)
            QCOMPARE(UsKeyForEvdevCode(scanCode - 8), UsKeyForKeycode(scanCode));
    }

    // The layout-dependent key of a Russian session still ends the saver
    // through its place.
    void accessKeyUnderAnotherLayout()
    {
        if (UsKeyForKeycode(41) == 0)
            QSKIP("no XKB data (package xkb-data) to build a US keymap from");
        AccessState state;
        state.accessKey = quint16('F');
        state.accessShiftState = AccessShiftFromValue(2);
        state.accessTimes = 3;
        FakeBeeper beeper;
        // Both presses report the same Cyrillic letter with Ctrl and differ only in place: code 38
        // is the A key and wrong, code 41 is the F key and closes. Only the first one costs a try,
        // which leaves 2 of 3.
        QCOMPARE(AccessKeyDown(state, PositionKey(0x0410, 38), Qt::ControlModifier, beeper),
                 KeyAction::Wrong);
        QCOMPARE(AccessKeyDown(state, PositionKey(0x0410, 41), Qt::ControlModifier, beeper),
                 KeyAction::Close);
        QCOMPARE(state.accessTimes, 2);
    }

    void passwordCountdown_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("wait");
        QTest::newRow("1") << 1 << 0;
        QTest::newRow("2") << 2 << 0;
        // The first two attempts wait for nothing; attempts 3 and 4 wait ten seconds for each
        // attempt so far.
        QTest::newRow("3") << 3 << 30;
        QTest::newRow("4") << 4 << 40;
    }

    void passwordCountdown()
    {
        QFETCH(int, attempt);
        QFETCH(int, wait);
        QCOMPARE(PasswordWaitSeconds(attempt), wait);
        TPassCountdown countdown(PasswordWaitSeconds(attempt));
        FakeBeeper beeper;
        // The first tick already counts: with a wait of 30 the first message says 29, as one
        // second is taken off before it is shown.
        TPassCountdown::State s = countdown.Tick(beeper); // the tick at show
        if (wait == 0) {
            QVERIFY(s.prompt);
            QCOMPARE(beeper.beeps, 0);
        } else {
            QVERIFY(!s.prompt);
            QCOMPARE(s.message,
                     QStringLiteral("Wrong password, please wait %1 sec...").arg(wait - 1));
            QCOMPARE(beeper.beeps, 1);
            // Ticks 2 to 29 for a wait of 30. Each beeps once and keeps the prompt away, and the
            // last of them leaves "1 sec" on the screen.
            for (int tick = 2; tick < wait; ++tick) {
                s = countdown.Tick(beeper);
                QVERIFY(!s.prompt);
                QCOMPARE(beeper.beeps, tick);
            }
            QCOMPARE(s.message, QString("Wrong password, please wait 1 sec..."));
            s = countdown.Tick(beeper);
            QVERIFY(s.prompt); // the W-th tick brings the prompt, after W beeps
            QCOMPARE(beeper.beeps, wait);
        }
        // Later ticks keep the prompt and stay silent.
        const int before = beeper.beeps;
        QVERIFY(countdown.Tick(beeper).prompt);
        QCOMPARE(beeper.beeps, before);
    }

    // --- settings ---
    // "Zoom" and "Scale" keep the proportions; to the Part's rule they are
    // just texts other than "Original", so `stretch` stays on.
    void fillModes_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Kept as int, so the enum needs no metatype of its own; the comparison casts back the
        // same way.
        QTest::addColumn<int>("fill");
        QTest::newRow("Zoom") << QByteArray("Zoom") << int(SaverFill::Zoom);
        QTest::newRow("Scale") << QByteArray("Scale") << int(SaverFill::Scale);
        // The texts are compared with case: "zoom" isn't "Zoom" and falls back to Stretch, as any
        // unknown text does.
        QTest::newRow("zoom") << QByteArray("zoom") << int(SaverFill::Stretch);
        QTest::newRow("Original") << QByteArray("Original") << int(SaverFill::Original);
        QTest::newRow("FitToScreen") << QByteArray("FitToScreen") << int(SaverFill::Stretch);
    }

    void fillModes()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, fill);
        // Opening for writing empties the file, so nothing is left of the row before.
        QFile f(RegistryFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Dravenik\\Quorvel]\n"
                "\"StretchScreenSaver\"=\"" +
                text + "\"\n");
        f.close();
        const SaverSettings s = ReadSaverSettings();
        QCOMPARE(int(s.fill), fill);
        QCOMPARE(s.stretch, text != "Original");
    }

    void settings_data()
    {
        QTest::addColumn<QByteArray>("values"); // lines of the key's section
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("accessKey");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("folder");

        const int S = Qt::ShiftModifier, C = Qt::ControlModifier, A = Qt::AltModifier;
        // The defaults: stretching on, 30 between switches, no access key, no tries and no folder.
        QTest::newRow("nothing stored") << QByteArray() << true << 30 << 0 << 0 << 0 << "";
        // Numbers are stored in hex: 0a is 10, and 51 is 81, the code of Q. An AccessShift of 2
        // becomes the Ctrl modifier.
        QTest::newRow("all set")
            << QByteArray("\"StretchScreenSaver\"=\"Original\"\n"
                          "\"ScreenSaverInterval\"=dword:0000000a\n"
                          "\"AccessKey\"=dword:00000051\n\"AccessShift\"=dword:00000002\n"
                          "\"AccessTimes\"=dword:00000003\n\"WallpaperFolder\"=\"/pics/\"\n")
            << false << 10 << 81 << C << 3 << "/pics/";
        QTest::newRow("Original in other case stretches")
            << QByteArray("\"StretchScreenSaver\"=\"original\"\n") << true << 30 << 0 << 0 << 0
            << "";
        QTest::newRow("stretch of the wrong type keeps stretching")
            << QByteArray("\"StretchScreenSaver\"=dword:00000001\n") << true << 30 << 0 << 0 << 0
            << "";
        // AccessShift is missing here. The access key is then dropped, because the modifier it
        // needs isn't known, but AccessTimes is still read as 3.
        QTest::newRow("unreadable AccessShift turns the key off")
            << QByteArray("\"AccessKey\"=dword:00000051\n\"AccessTimes\"=dword:00000003\n") << true
            << 30 << 0 << 0 << 3 << "";
        QTest::newRow("AccessShift 1 and 3")
            << QByteArray("\"AccessKey\"=dword:00000041\n\"AccessShift\"=dword:00000001\n") << true
            << 30 << 65 << S << 0 << "";
        QTest::newRow("AccessShift 3")
            << QByteArray("\"AccessKey\"=dword:00000041\n\"AccessShift\"=dword:00000003\n") << true
            << 30 << 65 << A << 0 << "";
        // A number outside 0 to 3 leaves the key in force without a modifier, unlike a missing
        // one, which turns the key off.
        QTest::newRow("other AccessShift: no modifier")
            << QByteArray("\"AccessKey\"=dword:00000041\n\"AccessShift\"=dword:00000007\n") << true
            << 30 << 65 << 0 << 0 << "";
        // Hex 61 is 97, a small a. Only the codes of A to Z count, and without a key the stored
        // modifier is dropped as well.
        QTest::newRow("key outside A..Z is no access key")
            << QByteArray("\"AccessKey\"=dword:00000061\n\"AccessShift\"=dword:00000001\n") << true
            << 30 << 0 << 0 << 0 << "";
        // Hex 1005a cut to its low 16 bits is 5a, or 90, the code of Z. The cut comes before the
        // range check, so the key is accepted.
        QTest::newRow("key kept in 16 bits")
            << QByteArray("\"AccessKey\"=dword:0001005a\n\"AccessShift\"=dword:00000001\n") << true
            << 30 << 90 << S << 0 << "";
        // A value of the wrong type keeps its own default and doesn't stop the others from being
        // read. ffffffff is taken as signed, so the tries are -1, which accessKeys_data() shows
        // never to ask.
        QTest::newRow("interval as text keeps 30, the rest is read")
            << QByteArray("\"ScreenSaverInterval\"=\"10\"\n\"AccessTimes\"=dword:ffffffff\n")
            << true << 30 << 0 << 0 << -1 << "";
        // fffffff9 is -7 as a signed number. It is passed on as stored, not clamped;
        // infoRotation_data() has the row for what the slideshow does with it.
        QTest::newRow("negative interval") << QByteArray("\"ScreenSaverInterval\"=dword:fffffff9\n")
                                           << true << -7 << 0 << 0 << 0 << "";
    }

    void settings()
    {
        QFETCH(QByteArray, values);
        QFETCH(bool, stretch);
        QFETCH(int, interval);
        QFETCH(int, accessKey);
        QFETCH(int, shift);
        QFETCH(int, times);
        QFETCH(QString, folder);

        const QString path = RegistryFilePath();
        // Removed first, so the row with nothing stored really runs without a file and not with
        // the one from the row before.
        QFile::remove(path);
        if (!values.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Dravenik\\Quorvel]\n"
                    "\"AccessPassword\"=\"secret\"\n" +
                    values);
        }
        const QByteArray before = ReadAll(path);
        const SaverSettings s = ReadSaverSettings();
        QCOMPARE(s.stretch, stretch);
        QCOMPARE(s.switchInterval, interval);
        QCOMPARE(int(s.accessKey), accessKey);
        QCOMPARE(int(s.accessShiftState), shift);
        QCOMPARE(s.accessTimes, times);
        QCOMPARE(s.wallpaperFolderValue, folder);
        QCOMPARE(s.accessPassword, values.isEmpty() ? QString() : QString("secret"));
        // The saver never writes the store, not even to create the key.
        QCOMPARE(ReadAll(path), before);
    }

    // The desktop's lockers are asked in order; only a lock screen that
    // reports itself active within 2 s counts, whatever the requests answer.
    void failClosedAsksLockersInOrder_data()
    {
        using L = ISessionLocker::Locker;
        QTest::addColumn<QList<L>>("answering");
        QTest::addColumn<int>("locksOn"); // -1: none
        QTest::addColumn<QList<L>>("asked");
        QTest::addColumn<bool>("locked");
        const QList<L> all{L::FreedesktopScreenSaver, L::GnomeScreenSaver, L::Logind};
        QTest::newRow("freedesktop confirms")
            << all << int(L::FreedesktopScreenSaver) << QList<L>{L::FreedesktopScreenSaver} << true;
        // The first locker accepts the request but no lock screen comes up, so the next one is
        // asked. Accepting alone settles nothing.
        QTest::newRow("GNOME confirms")
            << all << int(L::GnomeScreenSaver)
            << QList<L>{L::FreedesktopScreenSaver, L::GnomeScreenSaver} << true;
        // The first two lockers don't answer, yet they are asked and stand in the list of
        // requests.
        QTest::newRow("only logind, and a lock screen answers")
            << QList<L>{L::Logind} << int(L::Logind) << all << true;
        QTest::newRow("logind accepts, nobody locks (bare compositor)")
            << QList<L>{L::Logind} << -1 << all << false;
        // Three accepted requests without a lock screen cost 3 x 2000 ms, 6000 in all. In the next
        // row nobody accepts, so nothing is waited for.
        QTest::newRow("every call accepted, nothing active") << all << -1 << all << false;
        QTest::newRow("no locker at all") << QList<L>{} << -1 << all << false;
    }

    void failClosedAsksLockersInOrder()
    {
        using L = ISessionLocker::Locker;
        QFETCH(QList<L>, answering);
        QFETCH(int, locksOn);
        QFETCH(QList<L>, asked);
        QFETCH(bool, locked);
        FakeSessionLocker locker;
        locker.answering = answering;
        if (locksOn >= 0)
            locker.locksOn = L(locksOn);
        FakeClock clock;
        qint64 waited = 0;
        // Adds up the pauses and moves the fake clock with them. If the clock stood still, the 2 s
        // could not run out.
        const FailClosedOutcome outcome = LockSessionFailClosed(locker, clock, [&](qint64 ms) {
            waited += ms;
            clock.advanceMs(ms);
        });
        QCOMPARE(outcome, locked ? FailClosedOutcome::Locked : FailClosedOutcome::NotLocked);
        // Checks the order and also that nobody further is asked once the session is locked.
        QCOMPARE(locker.requests, asked);
        // Each accepted request is given its 2 s, no more.
        if (!locked)
            QCOMPARE(waited, 2000 * answering.size());
    }

    // A lock screen that comes up late, within the 2 s, still counts; one
    // that comes after them does not.
    void failClosedWaitsTwoSeconds_data()
    {
        QTest::addColumn<int>("activeAfterMs");
        QTest::addColumn<bool>("locked");
        QTest::newRow("after 1.9 s") << 1900 << true;
        // The limit itself still counts, so there has to be one more look after the last pause,
        // when the clock stands at 2000.
        QTest::newRow("after 2.0 s") << 2000 << true;
        QTest::newRow("after 2.1 s") << 2100 << false;
    }

    void failClosedWaitsTwoSeconds()
    {
        QFETCH(int, activeAfterMs);
        QFETCH(bool, locked);
        FakeSessionLocker locker;
        locker.answering = {ISessionLocker::Locker::FreedesktopScreenSaver};
        FakeClock clock;
        const FailClosedOutcome outcome = LockSessionFailClosed(locker, clock, [&](qint64 ms) {
            clock.advanceMs(ms);
            // The lock screen comes up during a pause, by the fake clock, which starts at 0. The
            // code under test can learn of it only by looking again afterwards.
            locker.active = clock.monotonicMs() >= activeAfterMs;
        });
        QCOMPARE(outcome == FailClosedOutcome::Locked, locked);
    }

private:
    // A member, so the folder lasts through all tests and is deleted with the test object.
    QTemporaryDir m_config;
};

// Runs the tests on a QCoreApplication, so they need no display but must not create windows. The
// moc file included after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSaverLogic)
#include "tst_saver_logic.moc"
