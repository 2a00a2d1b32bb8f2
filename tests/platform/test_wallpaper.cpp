// SPDX-License-Identifier: GPL-3.0-or-later
#include "wallpaperrig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::linux_platform;

// Drives the wallpaper code for the supported desktops against a rig of fakes for the message bus,
// the settings, the commands and the X root picture, so that no desktop has to run. The tests
// prepare what the fakes answer, call apply() or applySet(), and compare the result, the recorded
// calls and the files in the cache folder. The link between them is the copy: a picture is copied
// to a path ending in -a.bmp or -b.bmp, the desktop is given that path, and its answer decides
// which copy may go. A false result means that the change was not confirmed, and a copy some
// desktop may still show has to stay. A rig remembers earlier calls, so the order within a test
// matters.
class TestWallpaper : public QObject
{
    Q_OBJECT
private slots:
    void kdeScript();
    void xfceCreatesOnePerOutput();
    void swaybgReplacesPrevious();
    void freshPathAlternatesAndIsACopy();
    void refusalKeepsTheShownCopy();
    void noDisplayOnlyRecords();
    void missingBitmapIsRefused();
    void rootPixmapBesideBackend_data();
    void rootPixmapBesideBackend();
    void unconfirmedWrite_data();
    void unconfirmedWrite();
    void partialWriteKeepsCopy_data();
    void partialWriteKeepsCopy();
    void swaybgMustOutliveGrace();
    void monitorsPerOutput_data();
    void monitorsPerOutput();
    void monitorsXfce();
    void monitorsKde();
    void monitorsKdeScreensUnmatched();
    void monitorsXfceNamesUnknown();
    void monitorsLxde_data();
    void monitorsLxde();
    void monitorsSpanned_data();
    void monitorsSpanned();
};

void TestWallpaper::kdeScript()
{
    Rig rig(Desktop::Kde);
    // The reply stands for what the script prints; this text is what apply() accepts as success.
    rig.bus->replies.insert(QStringLiteral("org.kde.PlasmaShell.evaluateScript"),
                            [](const QVariantList&) { return QVariantList{"quorvel:ok\n"}; });
    QVERIFY(rig.wallpaper->apply(rig.picture()));
    // One call is enough, because the script reads the setting back itself through readConfig()
    // and prints the outcome.
    QCOMPARE(rig.bus->calls.size(), 1);
    const QString call = rig.bus->calls.first();
    QVERIFY2(
        call.startsWith("org.kde.plasmashell /PlasmaShell org.kde.PlasmaShell.evaluateScript("),
        qPrintable(call));
    // Plasma is given a file URI, so the expected text is built with QUrl too, which escapes the
    // path in the same way.
    const QString uri = QUrl::fromLocalFile(rig.cache() + "/wallpaper-a.bmp").toString();
    QVERIFY(call.contains("desktops()"));
    QVERIFY(call.contains("d.wallpaperPlugin = \"org.kde.image\""));
    QVERIFY2(call.contains("uri: \"" + uri + "\""), qPrintable(call));
    QVERIFY(call.contains("d.writeConfig(\"Image\", uri)"));
    QVERIFY(call.contains("d.readConfig(\"Image\")"));

    // The script ran but a desktop did not keep the picture: not confirmed,
    // yet the copy it was given stays.
    rig.bus->replies.insert(QStringLiteral("org.kde.PlasmaShell.evaluateScript"),
                            [](const QVariantList&) { return QVariantList{"quorvel:failed\n"}; });
    QVERIFY(!rig.wallpaper->apply(rig.picture("second")));
    // The first picture took the a copy, so this one is b. Some desktops may have taken it before
    // another failed, and deleting it could take away a picture on show.
    QCOMPARE(ReadAll(rig.cache() + "/wallpaper-b.bmp"), QByteArray("second"));

    // An error reply (no Plasma) is a refusal.
    rig.bus->replies.clear();
    QVERIFY(!rig.wallpaper->apply(rig.picture()));
}

namespace {

// A small xfconf behind the fake bus. Writes to `refused` properties fail,
// writes to `stale` ones are answered but never stored.
struct XfconfStore
{
    // Maps a full property path to its value. GetAllProperties hands out the whole map, whatever
    // channel and base path are asked for.
    QVariantMap properties;
    QSet<QString> refused;
    // A refused write shows in its own reply; a stale one looks like success and can be noticed
    // only by reading the property back.
    QSet<QString> stale;

    // The handlers keep a pointer to this store, so it must stay where it is for as long as the
    // bus may call them. They look at the fields on each call, so a test can change them after
    // install().
    void install(FakeDBus* bus)
    {
        bus->replies.insert("org.xfce.Xfconf.GetAllProperties",
                            [this](const QVariantList&) { return QVariantList{properties}; });
        bus->replies.insert("org.xfce.Xfconf.SetProperty",
                            [this](const QVariantList& args) -> std::optional<QVariantList> {
                                // Argument 0 is the channel, 1 the property path and 2 the value
                                // wrapped in a D-Bus variant.
                                const QString property = args.value(1).toString();
                                if (refused.contains(property))
                                    return std::nullopt;
                                if (!stale.contains(property))
                                    properties[property] =
                                        args.value(2).value<QDBusVariant>().variant();
                                // An empty list is a successful reply without values, while
                                // std::nullopt above stands for an error. A stale property ends
                                // here too, without having been stored.
                                return QVariantList();
                            });
        bus->replies.insert("org.xfce.Xfconf.GetProperty",
                            [this](const QVariantList& args) -> std::optional<QVariantList> {
                                const QString property = args.value(1).toString();
                                // Asking for an unknown property is an error and not an empty
                                // value.
                                if (!properties.contains(property))
                                    return std::nullopt;
                                return QVariantList{properties.value(property)};
                            });
    }
};

// Service, object path and interface as they stand in a recorded call, up to the dot before the
// method's name.
const QString kHead = QStringLiteral("org.xfce.Xfconf /org/xfce/Xfconf org.xfce.Xfconf.");

// Keeps the SetProperty calls in their order and cuts kHead off, so that a test can compare the
// writes without listing the reads that confirm them.
QStringList XfconfWrites(const QStringList& calls)
{
    QStringList writes;
    for (const QString& call : calls) {
        if (call.startsWith(kHead + "SetProperty("))
            writes << call.mid(kHead.size());
    }
    return writes;
}

} // namespace

void TestWallpaper::xfceCreatesOnePerOutput()
{
    // Existing backdrops: every last-image is set, nothing else, and each
    // is read back.
    {
        Rig rig(Desktop::Xfce);
        XfconfStore store;
        // The image-style entry is there to be left alone: it sits beside a last-image but is not
        // a picture path.
        store.properties = {{"/backdrop/screen0/monitorHDMI-1/workspace0/last-image", "/old.jpg"},
                            {"/backdrop/screen0/monitorHDMI-1/workspace0/image-style", 5},
                            {"/backdrop/screen0/monitor0/workspace1/last-image", "/old2.jpg"}};
        store.install(rig.bus);
        QVERIFY(rig.wallpaper->apply(rig.picture()));
        const QString fresh = rig.cache() + "/wallpaper-a.bmp";
        // QVariantMap goes through its keys in order, and monitor0 sorts before monitorHDMI-1
        // because "0" comes before "H"; hence this path is written first.
        const QString p1 = "/backdrop/screen0/monitor0/workspace1/last-image";
        const QString p2 = "/backdrop/screen0/monitorHDMI-1/workspace0/last-image";
        // The whole list is compared, so a write to image-style or a missing read-back would fail
        // here.
        QCOMPARE(rig.bus->calls,
                 QStringList({kHead + "GetAllProperties(xfce4-desktop|/backdrop)",
                              kHead + "SetProperty(xfce4-desktop|" + p1 + "|<" + fresh + ">)",
                              kHead + "GetProperty(xfce4-desktop|" + p1 + ")",
                              kHead + "SetProperty(xfce4-desktop|" + p2 + "|<" + fresh + ">)",
                              kHead + "GetProperty(xfce4-desktop|" + p2 + ")"}));
    }
    // A fresh session: one property per connected output.
    {
        Rig rig(Desktop::Xfce);
        // The empty store offers no path to overwrite, so the paths must be built from these
        // names: HDMI-1 becomes /backdrop/screen0/monitorHDMI-1/workspace0/last-image. The writes
        // follow this list, not the alphabet.
        rig.outputs = QStringList{"HDMI-1", "DP-2"};
        XfconfStore store;
        store.install(rig.bus);
        QVERIFY(rig.wallpaper->apply(rig.picture()));
        const QString fresh = rig.cache() + "/wallpaper-a.bmp";
        QCOMPARE(XfconfWrites(rig.bus->calls),
                 QStringList({"SetProperty(xfce4-desktop|/backdrop/screen0/monitorHDMI-1/"
                              "workspace0/last-image|<" +
                                  fresh + ">)",
                              "SetProperty(xfce4-desktop|/backdrop/screen0/monitorDP-2/"
                              "workspace0/last-image|<" +
                                  fresh + ">)"}));
    }
}

void TestWallpaper::swaybgReplacesPrevious()
{
    Rig rig(Desktop::Wlroots);
    rig.commands->installed = {"swaybg"};
    QVERIFY(rig.wallpaper->apply(rig.picture("one")));
    QVERIFY(rig.wallpaper->apply(rig.picture("two")));
    const QString b = rig.cache() + "/wallpaper-b.bmp";
    // The new child first, then the old one goes.
    QCOMPARE(rig.commands->calls.mid(1),
             QStringList({"spawn swaybg -o * -i " + b + " -m fill", "terminate 4242"}));
    // The first child was 4242 and the second is 4243, the only one left.
    QCOMPARE(rig.commands->running, QSet<qint64>{4243});
    // Not started by us (a recycled id): never killed.
    rig.commands->running.clear();
    // With the set of running children empty, the remembered id 4243 no longer belongs to one of
    // ours. The clear must still succeed and send no terminate.
    rig.commands->calls.clear();
    QVERIFY(rig.wallpaper->apply(QString()));
    QCOMPARE(rig.commands->calls, QStringList());
}

void TestWallpaper::freshPathAlternatesAndIsACopy()
{
    Rig rig(Desktop::Mate);
    // Starts empty, so a path found here later can only have come from apply().
    rig.gsettings->values.insert("org.mate.background picture-filename", QString());
    const QString a = rig.cache() + "/wallpaper-a.bmp";
    const QString b = rig.cache() + "/wallpaper-b.bmp";
    const QString shown = "org.mate.background picture-filename";

    // Later calls of picture() without a file name rewrite this same file, so the path kept here
    // stays good for the second and third picture.
    const QString bitmap = rig.picture("first");
    QVERIFY(rig.wallpaper->apply(bitmap));
    QCOMPARE(rig.gsettings->values[shown], a);
    QCOMPARE(ReadAll(a), QByteArray("first"));

    // The changer rewrites the bitmap in place: the shown copy must not change.
    rig.picture("second");
    QCOMPARE(ReadAll(a), QByteArray("first"));
    QVERIFY(rig.wallpaper->apply(bitmap));
    // The path has to differ from the last one: a setting written with the value it already has
    // gives a desktop no reason to load the file again.
    QCOMPARE(rig.gsettings->values[shown], b);
    QCOMPARE(ReadAll(b), QByteArray("second"));
    // The old copy goes once the setting names the new one, so a single copy remains after a
    // confirmed change.
    QVERIFY(!QFile::exists(a));

    rig.picture("third");
    QVERIFY(rig.wallpaper->apply(bitmap));
    // With b on show the name a is free again; the two names are enough for any number of changes.
    QCOMPARE(rig.gsettings->values[shown], a);
    QCOMPARE(ReadAll(a), QByteArray("third"));
    QVERIFY(!QFile::exists(b));

    struct stat sa
    {
    };
    struct stat sp
    {
    };
    QCOMPARE(::stat(QFile::encodeName(a).constData(), &sa), 0);
    QCOMPARE(::stat(QFile::encodeName(bitmap).constData(), &sp), 0);
    // Two inodes mean two files. A hard link would share the inode and change along with the
    // bitmap when that is rewritten in place.
    QVERIFY(sa.st_ino != sp.st_ino);
}

void TestWallpaper::refusalKeepsTheShownCopy()
{
    Rig rig(Desktop::Cinnamon);
    rig.gsettings->values.insert("org.cinnamon.desktop.background picture-uri", QString());
    QVERIFY(rig.wallpaper->apply(rig.picture("shown")));
    // From here on the fake turns down every write, so the setting goes on naming the first copy.
    rig.gsettings->refuse = true;
    QVERIFY(!rig.wallpaper->apply(rig.picture("refused")));
    QCOMPARE(ReadAll(rig.cache() + "/wallpaper-a.bmp"), QByteArray("shown"));
    // Nothing accepted the new path, so its copy can go. Where one of several writes succeeds it
    // has to stay, as partialWriteKeepsCopy() shows.
    QVERIFY(!QFile::exists(rig.cache() + "/wallpaper-b.bmp"));
    QVERIFY(!QFile::exists(rig.cache() + "/wallpaper-b.bmp.part"));
}

void TestWallpaper::noDisplayOnlyRecords()
{
    Rig rig(Desktop::None);
    QVERIFY(rig.wallpaper->apply(rig.picture()));
    QVERIFY(rig.wallpaper->apply(QString()));
    // Without a display no copy is made, so a missing file does not matter here;
    // missingBitmapIsRefused() has the opposite result for a real desktop.
    QVERIFY(rig.wallpaper->apply("/no/such/file.bmp"));
    QCOMPARE(rig.allCalls(), QStringList());
    QVERIFY(!QFile::exists(rig.cache()));
}

void TestWallpaper::missingBitmapIsRefused()
{
    Rig rig(Desktop::Gnome);
    rig.gsettings->values.insert("org.gnome.desktop.background picture-uri", QString());
    QVERIFY(!rig.wallpaper->apply(rig.dir.path() + "/missing.bmp"));
    // A folder exists but is no picture, so a mere test for existence would not be enough.
    QVERIFY(!rig.wallpaper->apply(rig.dir.path()));
    // Both are refused before the desktop is asked for anything, so its present setting is
    // untouched.
    QCOMPARE(rig.allCalls(), QStringList());
}

namespace {

// Prepares `rig` so that `desktop` accepts a change.
void Accepting(Rig& rig, Desktop desktop, XfconfStore& store)
{
    const QString gnome = QStringLiteral("org.gnome.desktop.background ");
    // The start value is the same for path and option keys. It has to differ from all that apply()
    // writes, or a write that was not kept would look confirmed when read back.
    for (const QString& key :
         {gnome + "picture-uri", gnome + "picture-uri-dark", gnome + "picture-options",
          QStringLiteral("org.mate.background picture-filename"),
          QStringLiteral("org.mate.background picture-options"),
          QStringLiteral("org.cinnamon.desktop.background picture-uri"),
          QStringLiteral("org.cinnamon.desktop.background picture-options")})
        rig.gsettings->values.insert(key, QStringLiteral("zoom"));
    rig.commands->installed = {"pcmanfm-qt", "pcmanfm", "swaymsg", "swaybg", "hyprctl"};
    // What counts is the --desktop argument: unconfirmedWrite() lists the same programs without it
    // and expects a refusal.
    rig.commands->processes = {"pcmanfm-qt --desktop", "pcmanfm --desktop"};
    rig.commands->output = "ok\n";
    rig.bus->replies.insert(QStringLiteral("org.kde.PlasmaShell.evaluateScript"),
                            [](const QVariantList&) { return QVariantList{"quorvel:ok\n"}; });
    // The bus now refers to the caller's store, which therefore has to outlive the calls made
    // through the rig.
    store.install(rig.bus);
    // The rig is prepared for all these desktops at once, so the argument makes no difference.
    Q_UNUSED(desktop);
}

// Puts fills[0] in place of %1, fills[1] in place of %2 and so on, as plain text. A marker may
// occur twice in a line or not at all. The fills go in one after the other, so a fill must not
// contain the marker of a later one. The caller's list is not changed, as lines is a copy.
QStringList Filled(QStringList lines, const QStringList& fills)
{
    for (QString& line : lines) {
        // The pattern "%%1" is a percent sign followed by the place marker %1: for i = 0 it
        // becomes "%1", for i = 1 "%2".
        for (qsizetype i = 0; i < fills.size(); ++i)
            line.replace(QStringLiteral("%%1").arg(i + 1), fills[i]);
    }
    return lines;
}

} // namespace

void TestWallpaper::rootPixmapBesideBackend_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<bool>("x11Session");
    // False leaves the rig without keys, programs or replies, so the desktop can take nothing.
    QTest::addColumn<bool>("accepting");
    QTest::newRow("gnome on X11") << Desktop::Gnome << true << true;
    QTest::newRow("xfce on X11") << Desktop::Xfce << true << true;
    QTest::newRow("lxqt on X11") << Desktop::Lxqt << true << true;
    // Detection guessed wrong: the desktop took nothing, the root shows it.
    QTest::newRow("gnome refusing on X11") << Desktop::Gnome << true << false;
    QTest::newRow("lxqt without its desktop on X11") << Desktop::Lxqt << true << false;
    QTest::newRow("gnome on wayland") << Desktop::Gnome << false << true;
    QTest::newRow("sway") << Desktop::Sway << false << true;
}

void TestWallpaper::rootPixmapBesideBackend()
{
    QFETCH(Desktop, desktop);
    QFETCH(bool, x11Session);
    QFETCH(bool, accepting);
    Rig rig(desktop, x11Session);
    XfconfStore store;
    if (accepting)
        Accepting(rig, desktop, store);
    const QString bitmap = rig.picture();
    // The result speaks for the desktop alone: a picture published on the root does not turn a
    // refusal into success.
    QCOMPARE(rig.wallpaper->apply(bitmap), accepting);
    // The root is given the changer's own bitmap and not the copy in the cache. On Wayland it is
    // not touched at all.
    QCOMPARE(rig.rootCalls, x11Session ? QStringList{"publish " + bitmap} : QStringList());
    rig.rootCalls.clear();
    // The result is left open, because the desktop of a refusing row may turn down the clear as
    // well.
    rig.wallpaper->apply(QString());
    // The root picture was published even where the desktop refused, so it has to be withdrawn in
    // those rows too.
    QCOMPARE(rig.rootCalls, x11Session ? QStringList{"withdraw"} : QStringList());
}

void TestWallpaper::unconfirmedWrite_data()
{
    QTest::addColumn<Desktop>("desktop");
    // Names the one thing that unconfirmedWrite() breaks in a rig where all else works.
    QTest::addColumn<QString>("fault");
    QTest::newRow("gnome: no dconf keeps the write") << Desktop::Gnome << "lost";
    QTest::newRow("mate: no dconf keeps the write") << Desktop::Mate << "lost";
    QTest::newRow("cinnamon: no dconf keeps the write") << Desktop::Cinnamon << "lost";
    QTest::newRow("xfce: the property does not change") << Desktop::Xfce << "stale";
    QTest::newRow("lxqt: no desktop runs") << Desktop::Lxqt << "no desktop";
    QTest::newRow("lxde: no desktop runs") << Desktop::Lxde << "no desktop";
    QTest::newRow("sway: the command is refused") << Desktop::Sway << "exit 1";
    QTest::newRow("wlroots: swaybg dies at once") << Desktop::Wlroots << "dies";
    QTest::newRow("hyprland: swaybg dies at once") << Desktop::Hyprland << "dies";
}

void TestWallpaper::unconfirmedWrite()
{
    QFETCH(Desktop, desktop);
    QFETCH(QString, fault);
    Rig rig(desktop);
    XfconfStore store;
    // Starting from a rig that accepts everything ties the refusal to the fault put in below.
    Accepting(rig, desktop, store);
    // Replaces the "ok" from Accepting(). The Hyprland row depends on it: with "ok" hyprctl does
    // the work, as monitorsPerOutput_data() shows, and swaybg, whose early end is the fault here,
    // would not be started.
    rig.commands->output = "Couldn't connect";
    if (fault == "lost") {
        // All keys are listed, so whichever one a desktop writes, the value is not kept and the
        // read-back shows it.
        for (auto it = rig.gsettings->values.begin(); it != rig.gsettings->values.end(); ++it)
            rig.gsettings->lost.insert(it.key());
    } else if (fault == "stale") {
        // An output named "0" belongs to the path with monitor0. The write to that path is
        // answered as a success, yet reading it back still gives /old.bmp.
        rig.outputs = {"0"};
        store.stale = {"/backdrop/screen0/monitor0/workspace0/last-image"};
        store.properties.insert("/backdrop/screen0/monitor0/workspace0/last-image", "/old.bmp");
    } else if (fault == "no desktop") {
        // The right programs run, but none of them with --desktop, so none of them draws the
        // desktop.
        rig.commands->processes = {"pcmanfm-qt", "pcmanfm", "pcmanfm-qt --daemon-mode"};
    } else if (fault == "exit 1") {
        rig.commands->exitCode = 1;
    } else if (fault == "dies") {
        // The child starts and ends soon after, so a successful start must not be taken for a
        // picture on show.
        rig.commands->spawnLivesFor = 1;
    }
    // The one line covers all the faults: a write is confirmed by what can be seen afterwards and
    // not by the lack of an error.
    QVERIFY(!rig.wallpaper->apply(rig.picture()));
    // Nothing names the copy: it goes.
    QVERIFY(!QFile::exists(rig.cache() + "/wallpaper-a.bmp"));
    if (fault == "no desktop") {
        // Never sent: it would answer 0 and store nothing.
        QVERIFY2(rig.commands->calls.filter("--set-wallpaper").isEmpty(),
                 qPrintable(rig.commands->calls.join('\n')));
        // Nor is the clear.
        QVERIFY(!rig.wallpaper->apply(QString()));
        QCOMPARE(rig.commands->calls.filter("--wallpaper-mode"), QStringList());
    }
}

void TestWallpaper::partialWriteKeepsCopy_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::newRow("gnome: the dark key refused") << Desktop::Gnome;
    QTest::newRow("xfce: one monitor refused") << Desktop::Xfce;
}

void TestWallpaper::partialWriteKeepsCopy()
{
    QFETCH(Desktop, desktop);
    Rig rig(desktop);
    XfconfStore store;
    Accepting(rig, desktop, store);
    // Gives Xfce two properties to write, so that one can be refused while the other takes the
    // picture.
    rig.outputs = {"HDMI-1", "DP-2"};
    const QString a = rig.cache() + "/wallpaper-a.bmp";
    const QString b = rig.cache() + "/wallpaper-b.bmp";
    QVERIFY(rig.wallpaper->apply(rig.picture("first")));

    if (desktop == Desktop::Gnome)
        rig.gsettings->refused = {"org.gnome.desktop.background picture-uri-dark"};
    else
        store.refused = {"/backdrop/screen0/monitorDP-2/workspace0/last-image"};
    // For Xfce both properties exist since the first call and are written in key order, DP-2
    // before HDMI-1. The check below that HDMI-1 names the new copy therefore also shows that a
    // refusal does not stop the writes after it.
    QVERIFY(!rig.wallpaper->apply(rig.picture("second")));
    // The desktop shows the new copy in one place and the old in another.
    QCOMPARE(ReadAll(b), QByteArray("second"));
    // The key or monitor that refused still names the old copy, so neither file may go.
    QCOMPARE(ReadAll(a), QByteArray("first"));
    if (desktop == Desktop::Gnome)
        QCOMPARE(rig.gsettings->values["org.gnome.desktop.background picture-uri"],
                 QUrl::fromLocalFile(b).toString());
    else
        QCOMPARE(store.properties["/backdrop/screen0/monitorHDMI-1/workspace0/last-image"],
                 QVariant(b));

    // The next change never rewrites the copy just handed over.
    rig.gsettings->refused.clear();
    store.refused.clear();
    QVERIFY(rig.wallpaper->apply(rig.picture("third")));
    // The failed change gave out b, so the third picture is written to a, even though one place
    // still names it. Writing to b would alter the newest picture under a desktop that shows it.
    QCOMPARE(ReadAll(a), QByteArray("third"));
    // All places have now accepted a, so nothing refers to b any more.
    QVERIFY(!QFile::exists(b));
}

void TestWallpaper::swaybgMustOutliveGrace()
{
    Rig rig(Desktop::Wlroots);
    rig.commands->installed = {"swaybg"};
    const QString pidFile = rig.cache() + "/swaybg.pid";
    QVERIFY(rig.wallpaper->apply(rig.picture("one")));
    // The id on disk tells the next change which child it has to replace.
    QCOMPARE(ReadAll(pidFile), QByteArray("4242"));

    // The new child dies within the grace period: the old one keeps drawing.
    rig.commands->spawnLivesFor = 3;
    // A number above zero lets the child end within the grace period; -1 further down lets it live
    // on.
    rig.commands->calls.clear();
    QVERIFY(!rig.wallpaper->apply(rig.picture("two")));
    QCOMPARE(rig.commands->calls.filter("terminate"), QStringList());
    QVERIFY(rig.commands->running.contains(4242));
    // The file must go on naming the child that still draws, or the next change would try to end
    // the wrong process.
    QCOMPARE(ReadAll(pidFile), QByteArray("4242"));
    QCOMPARE(ReadAll(rig.cache() + "/wallpaper-a.bmp"), QByteArray("one"));

    // One that lasts replaces the old only after the grace period.
    rig.commands->spawnLivesFor = -1;
    rig.commands->calls.clear();
    // Reset, so that the waiting counted below belongs to this change alone.
    rig.commands->paused = 0;
    QVERIFY(rig.wallpaper->apply(rig.picture("three")));
    QCOMPARE(rig.commands->calls.filter("terminate"), QStringList{"terminate 4242"});
    // The wait is asked of the fake, which adds it up; that gives the check a number to hold
    // against the grace period.
    QVERIFY(rig.commands->paused >= LinuxWallpaper::kSwaybgGraceMs);
    // 4243 went to the child that died, so the third start has 4244.
    QCOMPARE(ReadAll(pidFile), QByteArray("4244"));
}

namespace {

// HDMI-1 covers x from 0 to 1023, and DP-2 begins right beside it at 1024, so together they span
// 1824 by 768. The first picture is for the whole desktop and serves where monitors cannot be set
// one by one. The file names keep the three bitmaps apart; a further call writes the same contents
// again.
WallpaperSet TwoMonitors(const Rig& rig)
{
    return WallpaperSet{
        rig.picture("whole"),
        {MonitorBitmap{"HDMI-1", QRect(0, 0, 1024, 768), rig.picture("left", "QUORVEL-HDMI-1.BMP")},
         MonitorBitmap{"DP-2", QRect(1024, 0, 800, 600),
                       rig.picture("right", "QUORVEL-DP-2.BMP")}}};
}

} // namespace

void TestWallpaper::monitorsPerOutput_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<QStringList>("calls"); // %1, %2: the two monitors' copies
    // swaymsg joins its arguments into one command, which sway then splits again. The quotes
    // inside the path argument keep a path with spaces together.
    QTest::newRow("sway") << Desktop::Sway
                          << QStringList{"run swaymsg output HDMI-1 bg \"'%1'\" fill",
                                         "run swaymsg output DP-2 bg \"'%2'\" fill"};
    // One swaybg serves both outputs: -i and -m belong to the -o before them, so the order of the
    // options carries meaning.
    QTest::newRow("wlroots") << Desktop::Wlroots
                             << QStringList{
                                    "spawn swaybg -o HDMI-1 -i %1 -m fill -o DP-2 -i %2 -m fill"};
    // hyprpaper can show only a picture it has preloaded, so both preloads come before the first
    // assignment. The unload stands last, because until then the old pictures are still in use.
    QTest::newRow("hyprland") << Desktop::Hyprland
                              << QStringList{"run hyprctl hyprpaper preload %1",
                                             "run hyprctl hyprpaper preload %2",
                                             "run hyprctl hyprpaper wallpaper HDMI-1,%1",
                                             "run hyprctl hyprpaper wallpaper DP-2,%2",
                                             "run hyprctl hyprpaper unload unused"};
}

void TestWallpaper::monitorsPerOutput()
{
    QFETCH(Desktop, desktop);
    QFETCH(QStringList, calls);
    Rig rig(desktop);
    XfconfStore store;
    Accepting(rig, desktop, store);
    QVERIFY(rig.wallpaper->applySet(TwoMonitors(rig)));
    const QString left = rig.cache() + "/wallpaper-monitor-HDMI-1-a.bmp";
    const QString right = rig.cache() + "/wallpaper-monitor-DP-2-a.bmp";
    // The lists must match fully, so a further command for the whole desktop would fail the row.
    QCOMPARE(rig.commands->calls, Filled(calls, {left, right}));
    QCOMPARE(ReadAll(left), QByteArray("left"));
    QCOMPARE(ReadAll(right), QByteArray("right"));

    // Each monitor's copy alternates on its own.
    rig.commands->calls.clear();
    QVERIFY(rig.wallpaper->applySet(TwoMonitors(rig)));
    const QString left2 = rig.cache() + "/wallpaper-monitor-HDMI-1-b.bmp";
    const QString right2 = rig.cache() + "/wallpaper-monitor-DP-2-b.bmp";
    // A second swaybg is followed by the end of the first, which the row does not list, so only
    // the first call is compared there. The other desktops repeat their whole list.
    QCOMPARE(rig.commands->calls.filter("swaybg").isEmpty() ? rig.commands->calls
                                                            : rig.commands->calls.mid(0, 1),
             Filled(calls, {left2, right2}));
    QVERIFY(!QFile::exists(left));

    // The clear removes every copy.
    QVERIFY(rig.wallpaper->apply(QString()));
    QVERIFY(!QFile::exists(left2));
    QVERIFY(!QFile::exists(right2));
}

void TestWallpaper::monitorsXfce()
{
    Rig rig(Desktop::Xfce);
    XfconfStore store;
    Accepting(rig, Desktop::Xfce, store);
    // HDMI-10 begins with the letters of HDMI-1, so a comparison that stopped at the name without
    // its closing slash would overwrite /keep.jpg.
    store.properties = {{"/backdrop/screen0/monitorHDMI-1/workspace0/last-image", "/old.jpg"},
                        {"/backdrop/screen0/monitorHDMI-1/workspace1/last-image", "/old.jpg"},
                        {"/backdrop/screen0/monitorHDMI-10/workspace0/last-image", "/keep.jpg"}};
    QVERIFY(rig.wallpaper->applySet(TwoMonitors(rig)));
    const QString left = rig.cache() + "/wallpaper-monitor-HDMI-1-a.bmp";
    const QString right = rig.cache() + "/wallpaper-monitor-DP-2-a.bmp";
    // HDMI-1 changes on both its workspaces. DP-2 had no property yet and gets one, on workspace0.
    QCOMPARE(store.properties,
             QVariantMap({{"/backdrop/screen0/monitorHDMI-1/workspace0/last-image", left},
                          {"/backdrop/screen0/monitorHDMI-1/workspace1/last-image", left},
                          {"/backdrop/screen0/monitorHDMI-10/workspace0/last-image", "/keep.jpg"},
                          {"/backdrop/screen0/monitorDP-2/workspace0/last-image", right}}));
}

void TestWallpaper::monitorsKde()
{
    Rig rig(Desktop::Kde);
    XfconfStore store;
    Accepting(rig, Desktop::Kde, store);
    QVERIFY(rig.wallpaper->applySet(TwoMonitors(rig)));
    // One script carries both pictures; Plasma picks the one for each of its desktops.
    QCOMPARE(rig.bus->calls.size(), 1);
    const QString left =
        QUrl::fromLocalFile(rig.cache() + "/wallpaper-monitor-HDMI-1-a.bmp").toString();
    const QString right =
        QUrl::fromLocalFile(rig.cache() + "/wallpaper-monitor-DP-2-a.bmp").toString();
    const QString call = rig.bus->calls.first();
    // Monitors are handed over by position and size and not by output name, because the script
    // compares them with screenGeometry().
    QVERIFY2(call.contains("{x: 0, y: 0, w: 1024, h: 768, uri: \"" + left + "\"}"),
             qPrintable(call));
    QVERIFY2(call.contains("{x: 1024, y: 0, w: 800, h: 600, uri: \"" + right + "\"}"),
             qPrintable(call));
    QVERIFY(call.contains("screenGeometry(d.screen)"));
}

void TestWallpaper::monitorsKdeScreensUnmatched()
{
    // Plasma has one screen over both monitors: no screen is either monitor.
    Rig rig(Desktop::Kde);
    XfconfStore store;
    Accepting(rig, Desktop::Kde, store);
    rig.bus->replies.insert(
        QStringLiteral("org.kde.PlasmaShell.evaluateScript"), [](const QVariantList& args) {
            // The text "}, {" stands between two entries of the monitor list. The script with two
            // monitors is thus answered with unmatched, and the one with a single picture with ok.
            const bool several = args.value(0).toString().contains("}, {");
            return QVariantList{several ? "quorvel:unmatched\n" : "quorvel:ok\n"};
        });
    QVERIFY(rig.wallpaper->applySet(TwoMonitors(rig)));
    // The first call tries the monitors, the second the whole desktop; the result is true because
    // the second was confirmed.
    QCOMPARE(rig.bus->calls.size(), 2);
    QVERIFY(rig.bus->calls[0].contains("quorvel:unmatched"));
    // The whole desktop's picture goes to every desktop instead.
    const QString whole = rig.cache() + "/wallpaper-a.bmp";
    QVERIFY2(rig.bus->calls[1].contains("uri: \"" + QUrl::fromLocalFile(whole).toString() + "\""),
             qPrintable(rig.bus->calls[1]));
    QCOMPARE(ReadAll(whole), QByteArray("whole"));
    // No desktop took the pictures for the single monitors, so their copies must not stay behind.
    QVERIFY(!QFile::exists(rig.cache() + "/wallpaper-monitor-HDMI-1-a.bmp"));
    QVERIFY(!QFile::exists(rig.cache() + "/wallpaper-monitor-DP-2-a.bmp"));
}

void TestWallpaper::monitorsXfceNamesUnknown()
{
    // xfdesktop draws one monitor named after the output; the monitors laid
    // over it have names it never reads.
    Rig rig(Desktop::Xfce);
    XfconfStore store;
    Accepting(rig, Desktop::Xfce, store);
    // The name "screen" fits neither HDMI-1 nor DP-2. In monitorsXfce() one of the two was known.
    store.properties = {{"/backdrop/screen0/monitorscreen/workspace0/last-image", "/old.jpg"},
                        {"/backdrop/screen0/monitorscreen/workspace1/last-image", "/old.jpg"}};
    QVERIFY(rig.wallpaper->applySet(TwoMonitors(rig)));
    const QString whole = rig.cache() + "/wallpaper-a.bmp";
    // No properties for HDMI-1 and DP-2 may appear. xfconf would store them and the read-back
    // would confirm them, though nothing draws them.
    QCOMPARE(store.properties,
             QVariantMap({{"/backdrop/screen0/monitorscreen/workspace0/last-image", whole},
                          {"/backdrop/screen0/monitorscreen/workspace1/last-image", whole}}));
    QCOMPARE(ReadAll(whole), QByteArray("whole"));
}

void TestWallpaper::monitorsLxde_data()
{
    // The number of these files is what tells one monitor from two here; they are created empty,
    // so their contents play no part.
    QTest::addColumn<QStringList>("files"); // in pcmanfm's profile folder
    QTest::addColumn<bool>("ok");
    // One monitor over the whole screen for pcmanfm: "screen" spans it.
    QTest::newRow("pcmanfm draws one monitor") << QStringList{"desktop-items-0.conf"} << true;
    // A new picture reaches pcmanfm's first monitor only.
    QTest::newRow("pcmanfm draws two monitors")
        << QStringList{"desktop-items-0.conf", "desktop-items-1.conf"} << false;
    // With no file to count there is no sign of a second monitor, so the picture counts as shown.
    QTest::newRow("no profile folder") << QStringList() << true;
}

void TestWallpaper::monitorsLxde()
{
    QFETCH(QStringList, files);
    QFETCH(bool, ok);
    Rig rig(Desktop::Lxde);
    XfconfStore store;
    Accepting(rig, Desktop::Lxde, store);
    const QString config = rig.dir.path() + "/config";
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    // Runs on every way out, including the early return of a failed check, so later tests do not
    // see this folder.
    const auto restore = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    QVERIFY(QDir().mkpath(config + "/pcmanfm/LXDE"));
    for (const QString& name : files) {
        QFile file(config + "/pcmanfm/LXDE/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The same command goes out in all rows; just the answer differs. With two files it is false,
    // because the second monitor keeps its old picture.
    QCOMPARE(rig.wallpaper->applySet(TwoMonitors(rig)), ok);
    const QString whole = rig.cache() + "/wallpaper-a.bmp";
    QCOMPARE(rig.commands->calls,
             QStringList{"run pcmanfm --set-wallpaper=" + whole + " --wallpaper-mode=screen"});
    // Named either way: the first monitor shows it.
    QCOMPARE(ReadAll(whole), QByteArray("whole"));
}

void TestWallpaper::monitorsSpanned_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<int>("monitors");
    QTest::addColumn<QStringList>("calls"); // %1: the whole desktop's copy, %2 its URI
    const QString gnome = QStringLiteral("set org.gnome.desktop.background ");
    // The option is written before the picture, so the new picture is not first drawn in the old
    // mode.
    QTest::newRow("gnome, two monitors")
        << Desktop::Gnome << 2
        << QStringList{gnome + "picture-options spanned", gnome + "picture-uri %2",
                       gnome + "picture-uri-dark %2"};
    // A single monitor needs no spanning, so the user's own picture-options stay as they are.
    QTest::newRow("gnome, one monitor")
        << Desktop::Gnome << 1
        << QStringList{gnome + "picture-uri %2", gnome + "picture-uri-dark %2"};
    // MATE stores a plain path, hence %1, where GNOME and Cinnamon take a URI.
    QTest::newRow("mate, two monitors")
        << Desktop::Mate << 2
        << QStringList{"set org.mate.background picture-options spanned",
                       "set org.mate.background picture-filename %1"};
    QTest::newRow("cinnamon, two monitors")
        << Desktop::Cinnamon << 2
        << QStringList{"set org.cinnamon.desktop.background picture-options spanned",
                       "set org.cinnamon.desktop.background picture-uri %2"};
    QTest::newRow("lxde, two monitors")
        << Desktop::Lxde << 2
        << QStringList{"run pcmanfm --set-wallpaper=%1 --wallpaper-mode=screen"};
    // With one monitor the mode is stretch; screen is used when the picture has to run across
    // several.
    QTest::newRow("lxde, one monitor")
        << Desktop::Lxde << 1
        << QStringList{"run pcmanfm --set-wallpaper=%1 --wallpaper-mode=stretch"};
    QTest::newRow("lxqt, two monitors: no spanning mode")
        << Desktop::Lxqt << 2
        << QStringList{"run pcmanfm-qt --set-wallpaper=%1 --wallpaper-mode=stretch"};
}

void TestWallpaper::monitorsSpanned()
{
    QFETCH(Desktop, desktop);
    QFETCH(int, monitors);
    QFETCH(QStringList, calls);
    Rig rig(desktop);
    XfconfStore store;
    Accepting(rig, desktop, store);
    WallpaperSet set = TwoMonitors(rig);
    // Takes the first monitors of the list: 1 leaves HDMI-1 alone, 2 keeps both. The picture of
    // the whole desktop stays in the set either way.
    set.monitors = set.monitors.mid(0, monitors);
    QVERIFY(rig.wallpaper->applySet(set));
    const QString whole = rig.cache() + "/wallpaper-a.bmp";
    // A row uses either the settings or the commands, so joining both lists also shows that the
    // other one stayed empty.
    QCOMPARE(rig.gsettings->calls + rig.commands->calls,
             Filled(calls, {whole, QUrl::fromLocalFile(whole).toString()}));
    QCOMPARE(ReadAll(whole), QByteArray("whole"));
}

QTEST_GUILESS_MAIN(TestWallpaper)
#include "test_wallpaper.moc"
