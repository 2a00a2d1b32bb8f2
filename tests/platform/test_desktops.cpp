// SPDX-License-Identifier: GPL-3.0-or-later
// The back-ends one desktop at a time, and how the desktop is recognised.
#include "wallpaperrig.h"

#include <QProcess>
#include <QTest>
#include <QUrl>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::linux_platform;

// Checks the Linux wallpaper code from recognising the desktop to the calls made for it. Most
// tests run against doubles: a table row describes a session or a desktop, the code under test
// runs once or twice, and the recorded calls or the answer are compared with the row. Two tests
// start real processes instead, because telling live from dead and ours from another session's
// depends on the system itself. Those two change DISPLAY for the whole test process.
class TestDesktops : public QObject
{
    Q_OBJECT
private slots:
    void detect_data();
    void detect();
    void backend_data();
    void backend();
    void keeps_data();
    void keeps();
    void wantsMonitorBitmaps_data();
    void wantsMonitorBitmaps();
    void swayPathArgument_data();
    void swayPathArgument();
    void commandsSeeLiveProcessesOnly();
    void sameSession_data();
    void sameSession();
    void processesOfAnotherDisplay();
};

// The environment is written as NAME=value pairs joined by ';'. An entry in the owners column is a
// bus name of this session, unless it starts with "other:" (owned in another session) or
// "process:" (a running program, not a bus name).
void TestDesktops::detect_data()
{
    QTest::addColumn<QString>("env");
    QTest::addColumn<QStringList>("owners");
    QTest::addColumn<QString>("expected");

    // The desktop's name alone is not enough: without DISPLAY or WAYLAND_DISPLAY there is nothing
    // to draw on.
    QTest::newRow("no display at all") << "XDG_CURRENT_DESKTOP=GNOME" << QStringList() << "none";
    // The variable is a list separated by colons, and a known name in a later place still counts.
    QTest::newRow("ubuntu:GNOME") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=ubuntu:GNOME" << QStringList()
                                  << "gnome";
    QTest::newRow("budgie") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=Budgie:GNOME" << QStringList()
                            << "gnome";
    QTest::newRow("unity") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=Unity" << QStringList() << "gnome";
    // GNOME comes first in the list but kde wins, so the order of the checks decides and not the
    // order of the names.
    QTest::newRow("kde tried before gnome")
        << "WAYLAND_DISPLAY=wayland-0;XDG_CURRENT_DESKTOP=GNOME:KDE" << QStringList() << "kde";
    QTest::newRow("cinnamon") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=X-Cinnamon" << QStringList()
                              << "cinnamon";
    QTest::newRow("mate") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=MATE" << QStringList() << "mate";
    QTest::newRow("xfce") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=XFCE" << QStringList() << "xfce";
    QTest::newRow("lxqt") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=LXQt" << QStringList() << "lxqt";
    QTest::newRow("lxde") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=LXDE" << QStringList() << "lxde";
    QTest::newRow("sway") << "WAYLAND_DISPLAY=w;XDG_CURRENT_DESKTOP=sway" << QStringList()
                          << "sway";
    QTest::newRow("hyprland") << "WAYLAND_DISPLAY=w;XDG_CURRENT_DESKTOP=Hyprland" << QStringList()
                              << "hyprland";
    QTest::newRow("SWAYSOCK") << "WAYLAND_DISPLAY=w;SWAYSOCK=/run/sway.sock" << QStringList()
                              << "sway";
    QTest::newRow("HYPRLAND_INSTANCE_SIGNATURE")
        << "WAYLAND_DISPLAY=w;HYPRLAND_INSTANCE_SIGNATURE=abc" << QStringList() << "hyprland";
    QTest::newRow("KDE_FULL_SESSION")
        << "DISPLAY=:0;KDE_FULL_SESSION=true" << QStringList() << "kde";
    QTest::newRow("DESKTOP_SESSION plasmawayland")
        << "WAYLAND_DISPLAY=w;DESKTOP_SESSION=plasmawayland" << QStringList() << "kde";
    // Some sessions give a full path here; its last part, xfce, is what gets matched.
    QTest::newRow("DESKTOP_SESSION path")
        << "DISPLAY=:0;DESKTOP_SESSION=/usr/share/xsessions/xfce" << QStringList() << "xfce";
    QTest::newRow("plasmashell on the bus")
        << "DISPLAY=:0" << QStringList{QStringLiteral("org.kde.plasmashell")} << "kde";
    // A settings daemon left over from another session draws nothing.
    QTest::newRow("only xfconf on the bus")
        << "DISPLAY=:0;XDG_CURRENT_DESKTOP=" << QStringList{QStringLiteral("org.xfce.Xfconf")}
        << "x11";
    // With no desktop recognised, the kind of display picks the fallback: wlroots for Wayland
    // here, x11 in the row above.
    QTest::newRow("only xfconf on the bus, wayland")
        << "WAYLAND_DISPLAY=w" << QStringList{QStringLiteral("org.xfce.Xfconf")} << "wlroots";
    QTest::newRow("xfdesktop on the bus")
        << "DISPLAY=:0"
        << QStringList{QStringLiteral("org.xfce.Xfconf"), QStringLiteral("org.xfce.xfdesktop")}
        << "xfce";
    // All of a user's sessions may share one bus: a name owned by a process
    // of another session says nothing about this one.
    QTest::newRow("plasmashell of another session on the bus")
        << "DISPLAY=:0" << QStringList{QStringLiteral("other:org.kde.plasmashell")} << "x11";
    QTest::newRow("xfdesktop of another session on the bus")
        << "DISPLAY=:0" << QStringList{QStringLiteral("other:org.xfce.xfdesktop")} << "x11";
    // A foreign owner is skipped and does not end the search, so the plasmashell of this session
    // is still found.
    QTest::newRow("xfdesktop of another session, plasmashell of this one")
        << "DISPLAY=:0"
        << QStringList{QStringLiteral("other:org.xfce.xfdesktop"),
                       QStringLiteral("org.kde.plasmashell")}
        << "kde";
    QTest::newRow("xfdesktop runs")
        << "DISPLAY=:0" << QStringList{QStringLiteral("process:xfdesktop")} << "xfce";
    // Both displays are set, as under Xwayland, and the Wayland one takes precedence in the
    // fallback.
    QTest::newRow("unknown wayland compositor")
        << "WAYLAND_DISPLAY=w;DISPLAY=:0;XDG_CURRENT_DESKTOP=river" << QStringList() << "wlroots";
    QTest::newRow("plain X11") << "DISPLAY=:1;XDG_CURRENT_DESKTOP=i3" << QStringList() << "x11";
}

// Detection gets a prepared environment and doubles, so the desktop on which the tests run has no
// influence on the result.
void TestDesktops::detect()
{
    QFETCH(QString, env);
    QFETCH(QStringList, owners);
    QFETCH(QString, expected);
    QProcessEnvironment e;
    // Cut at the first '=' only. "XDG_CURRENT_DESKTOP=" thus gives a variable that is set but
    // empty, which one of the rows needs.
    for (const QString& pair : env.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        e.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    FakeDBus bus;
    FakeCommands commands;
    for (const QString& owner : owners) {
        if (owner.startsWith(QLatin1String("process:"))) {
            // The prefix "process:" has 8 characters, so "process:xfdesktop" leaves "xfdesktop".
            commands.processes.insert(owner.mid(8));
        } else if (owner.startsWith(QLatin1String("other:"))) {
            bus.owners.insert(owner.mid(6));
            // FakeCommands counts only process 1000 as part of this session, so an owner with the
            // id 2000 is foreign.
            bus.ownerPids.insert(owner.mid(6), 2000); // not of this session
        } else {
            // No process id is listed for this owner, so FakeDBus answers 1000, which belongs to
            // this session.
            bus.owners.insert(owner);
        }
    }
    // Compared by name, so a failure prints "kde" or "x11" and not a bare number.
    QCOMPARE(DesktopName(DetectDesktop(e, bus, commands)), expected);
}

// Each row gives the programs installed, the text every command prints, the GSettings keys that
// exist, and the exact calls expected for setting and then clearing. An order change or an extra
// call fails the row.
void TestDesktops::backend_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("onSet"); // %F fresh path, %U its URI, %P the bitmap
    QTest::addColumn<QStringList>("onClear");

    const QString gnome = QStringLiteral("org.gnome.desktop.background ");
    // Clearing writes an empty value. The recorded line is "set", schema, key and value joined by
    // blanks, so it ends in a blank that must not be trimmed.
    QTest::newRow("gnome: both URIs")
        << Desktop::Gnome << QStringList() << QByteArray()
        << QStringList{gnome + "picture-uri", gnome + "picture-uri-dark"}
        << QStringList{"set " + gnome + "picture-uri %U", "set " + gnome + "picture-uri-dark %U"}
        << QStringList{"set " + gnome + "picture-uri ", "set " + gnome + "picture-uri-dark "};
    // The dark key must be looked up before it is written: FakeGSettings records even a refused
    // write, and that extra line would fail the row.
    QTest::newRow("gnome before 42: no dark key")
        << Desktop::Gnome << QStringList() << QByteArray() << QStringList{gnome + "picture-uri"}
        << QStringList{"set " + gnome + "picture-uri %U"}
        << QStringList{"set " + gnome + "picture-uri "};
    QTest::newRow("cinnamon") << Desktop::Cinnamon << QStringList() << QByteArray()
                              << QStringList{"org.cinnamon.desktop.background picture-uri"}
                              << QStringList{"set org.cinnamon.desktop.background picture-uri %U"}
                              << QStringList{"set org.cinnamon.desktop.background picture-uri "};
    // This key takes a file path, hence %F where the rows above have %U.
    QTest::newRow("mate: a plain path")
        << Desktop::Mate << QStringList() << QByteArray()
        << QStringList{"org.mate.background picture-filename"}
        << QStringList{"set org.mate.background picture-filename %F"}
        << QStringList{"set org.mate.background picture-filename "};
    // A mode with the picture: after the clear's "color" the picture would
    // stay hidden, and without one pcmanfm-qt draws nothing.
    QTest::newRow("lxqt")
        << Desktop::Lxqt << QStringList{"pcmanfm-qt"} << QByteArray() << QStringList()
        << QStringList{"run pcmanfm-qt --set-wallpaper=%F --wallpaper-mode=stretch"}
        << QStringList{"run pcmanfm-qt --wallpaper-mode=color"};
    QTest::newRow("lxde") << Desktop::Lxde << QStringList{"pcmanfm"} << QByteArray()
                          << QStringList()
                          << QStringList{"run pcmanfm --set-wallpaper=%F --wallpaper-mode=stretch"}
                          << QStringList{"run pcmanfm --wallpaper-mode=color"};
    // The single quotes inside the double ones come from SwayPathArgument, which has its own table
    // below.
    QTest::newRow("sway") << Desktop::Sway << QStringList{"swaymsg"} << QByteArray()
                          << QStringList() << QStringList{"run swaymsg output * bg \"'%F'\" fill"}
                          << QStringList{"run swaymsg output * bg #000000 solid_color"};
    // The answer "ok" means that hyprpaper took the picture, so swaybg is not started although it
    // is installed. The unused pictures are unloaded only after the new one is shown.
    QTest::newRow("hyprland with hyprpaper")
        << Desktop::Hyprland << QStringList{"hyprctl", "swaybg"} << QByteArray("ok\n")
        << QStringList()
        << QStringList{"run hyprctl hyprpaper preload %F", "run hyprctl hyprpaper wallpaper ,%F",
                       "run hyprctl hyprpaper unload unused"}
        << QStringList{"run hyprctl hyprpaper unload all"};
    // Only the printed text differs from the row above, so the output has to be examined. After
    // the failed preload no wallpaper call follows and swaybg takes over; 4242 is the first
    // process id that FakeCommands hands out.
    QTest::newRow("hyprland without hyprpaper: swaybg")
        << Desktop::Hyprland << QStringList{"hyprctl", "swaybg"}
        << QByteArray("Couldn't connect to hyprpaper") << QStringList()
        << QStringList{"run hyprctl hyprpaper preload %F", "spawn swaybg -o * -i %F -m fill"}
        << QStringList{"run hyprctl hyprpaper unload all", "terminate 4242"};
    QTest::newRow("wlroots: swaybg")
        << Desktop::Wlroots << QStringList{"swaybg"} << QByteArray() << QStringList()
        << QStringList{"spawn swaybg -o * -i %F -m fill"} << QStringList{"terminate 4242"};
    // No copy in the cache is named here: the path given to apply() is passed on as it is.
    QTest::newRow("x11: the bitmap itself")
        << Desktop::X11 << QStringList() << QByteArray() << QStringList() << QStringList{"set %P"}
        << QStringList{"clear"};
}

// Runs one row through a full cycle: set a picture, compare the calls, then clear it and compare
// again. The clear depends on the set before it, since for swaybg it has to end the process
// started there.
void TestDesktops::backend()
{
    QFETCH(Desktop, desktop);
    QFETCH(QStringList, installed);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, onSet);
    QFETCH(QStringList, onClear);

    Rig rig(desktop);
    rig.commands->installed = QSet<QString>(installed.begin(), installed.end());
    // Both file managers are listed as drawing the desktop, in the "name argument" form that
    // processRuns() looks up. The rows for other desktops are not affected by them.
    rig.commands->processes = {"pcmanfm-qt --desktop", "pcmanfm --desktop"};
    rig.commands->output = output;
    // FakeGSettings knows only the keys in its map, so inserting one, even with a null value, is
    // what makes it exist.
    for (const QString& key : keys)
        rig.gsettings->values.insert(key, QString());
    const QString bitmap = rig.picture();

    QVERIFY(rig.wallpaper->apply(bitmap));
    const QString fresh = rig.cache() + QStringLiteral("/wallpaper-a.bmp");
    // Fully encoded, so a blank in the cache path would appear as %20, as a URI requires.
    const QString uri = QUrl::fromLocalFile(fresh).toString(QUrl::FullyEncoded);
    QStringList expected;
    // Each line is taken by value because replace() changes it in place, while the fetched list
    // stays untouched. A row without placeholders passes through unchanged.
    for (QString line : onSet)
        expected << line.replace(QLatin1String("%F"), fresh)
                        .replace(QLatin1String("%U"), uri)
                        .replace(QLatin1String("%P"), bitmap);
    QCOMPARE(rig.allCalls(), expected);

    // Without this the second comparison would also see the calls made for setting the picture.
    rig.clearCalls();
    // A null path is the request to clear the wallpaper.
    QVERIFY(rig.wallpaper->apply(QString()));
    QCOMPARE(rig.allCalls(), onClear);
    QVERIFY(!QFile::exists(fresh));
}

// The rows expecting false are the desktops that the table above reaches through a running program
// or the X11 seam; gnome, by contrast, has its picture written to its settings.
void TestDesktops::keeps_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("gnome") << Desktop::Gnome << true;
    QTest::newRow("kde") << Desktop::Kde << true;
    QTest::newRow("xfce") << Desktop::Xfce << true;
    QTest::newRow("sway") << Desktop::Sway << false;
    QTest::newRow("hyprland") << Desktop::Hyprland << false;
    QTest::newRow("wlroots") << Desktop::Wlroots << false;
    QTest::newRow("x11") << Desktop::X11 << false;
}

// Nothing is applied first, so the answer has to follow from the kind of desktop alone.
void TestDesktops::keeps()
{
    QFETCH(Desktop, desktop);
    QFETCH(bool, keeps);
    Rig rig(desktop);
    QCOMPARE(rig.wallpaper->keepsWallpaper(), keeps);
}

// The argument is read twice, by sway and then by wordexp, so it carries two layers of quoting:
// double quotes outside, single quotes inside. An apostrophe in the path closes the inner quotes,
// adds an escaped apostrophe and opens them again.
void TestDesktops::swayPathArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("argument");
    QTest::newRow("plain") << "/home/u/.cache/w-a.bmp"
                           << "\"'/home/u/.cache/w-a.bmp'\"";
    // wordexp would run $(...): single quotes for it, $$ for sway's own $.
    QTest::newRow("apostrophe, blank, ; and $(...)")
        << "/home/o'brien x;$(touch x)/w.bmp"
        << "\"'/home/o'\\''brien x;$$(touch x)/w.bmp'\"";
    // Three quoted pieces follow each other: a double-quoted '/tmp/say with its blank, a
    // single-quoted "hi"/w.bmp and a double-quoted apostrophe. Once the outer quotes are removed
    // they join to '/tmp/say "hi"/w.bmp', which wordexp reads as the path.
    QTest::newRow("double quotes") << "/tmp/say \"hi\"/w.bmp"
                                   << "\"'/tmp/say \"'\"hi\"/w.bmp'\"'\"";
    // The inner quotes are closed and reopened between the blanks, so no two blanks stand side by
    // side in the argument. The adjoining pieces '/tmp/a ' and ' b' join again to the original
    // path.
    QTest::newRow("two blanks") << "/tmp/a  b"
                                << "\"'/tmp/a '' b'\"";
}

void TestDesktops::swayPathArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, argument);
    QCOMPARE(SwayPathArgument(path), argument);
}

// Not the same division as in keeps_data: kde and xfce expect true in both tables, gnome only
// there, and sway, hyprland and wlroots only here.
void TestDesktops::wantsMonitorBitmaps_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<bool>("wants");
    QTest::newRow("xfce") << Desktop::Xfce << true;
    QTest::newRow("kde") << Desktop::Kde << true;
    QTest::newRow("sway") << Desktop::Sway << true;
    QTest::newRow("hyprland") << Desktop::Hyprland << true;
    QTest::newRow("wlroots") << Desktop::Wlroots << true;
    QTest::newRow("gnome") << Desktop::Gnome << false;
    QTest::newRow("mate") << Desktop::Mate << false;
    QTest::newRow("cinnamon") << Desktop::Cinnamon << false;
    QTest::newRow("lxqt") << Desktop::Lxqt << false;
    QTest::newRow("lxde") << Desktop::Lxde << false;
    QTest::newRow("x11") << Desktop::X11 << false;
}

void TestDesktops::wantsMonitorBitmaps()
{
    QFETCH(Desktop, desktop);
    QFETCH(bool, wants);
    Rig rig(desktop);
    QCOMPARE(rig.wallpaper->wantsMonitorBitmaps(), wants);
}

// Uses the real commands and real children, since no double could show how a dead process looks to
// the system.
void TestDesktops::commandsSeeLiveProcessesOnly()
{
    // The child below is of this session: it shows our display.
    qputenv("DISPLAY", ":4242");
    auto commands = MakeCommands();
    QProcess sleeper;
    // Thirty seconds is far longer than the checks need, and it limits how long a child could
    // linger.
    sleeper.start("sleep", {"30"});
    QVERIFY(sleeper.waitForStarted());
    QVERIFY(commands->runs(sleeper.processId(), "sleep"));
    QVERIFY(commands->processRuns("sleep", "30"));
    QVERIFY(!commands->processRuns("sleep", "31"));
    // "3" is the beginning of "30", so this fails if arguments are matched by prefix and not as a
    // whole.
    QVERIFY(!commands->processRuns("sleep", "3"));
    sleeper.kill();
    QVERIFY(sleeper.waitForFinished());
    QVERIFY(!commands->runs(sleeper.processId(), "sleep"));

    // A child that ended but is not reaped yet runs no more: a swaybg that
    // died must not count as drawing.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The child never calls exec, so it keeps the name of this program. The name therefore
    // matches, and only its being dead can make runs() answer false. It leaves with _exit, which
    // skips the exit handlers it shares with the test.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        ::_exit(0);
    // Gives the child time to end. Nobody has waited for it yet, so it stays in the process table
    // as a zombie.
    QTest::qWait(200);
    QVERIFY(!commands->runs(child, self));
    int status = 0;
    // Reaping comes last: done before the check, it would remove the very zombie the check is
    // about.
    QCOMPARE(::waitpid(child, &status, 0), child);
}

// Tables of what a process reveals about its session: its environment, entries ended by zero
// bytes, and its cgroup lines. The lengths are given explicitly because a QByteArray built from a
// plain literal would stop at the first zero byte; "HOME=/h" and "DISPLAY=:0" with their zeros
// make 8 + 11 = 19.
void TestDesktops::sameSession_data()
{
    QTest::addColumn<QByteArray>("environ");
    QTest::addColumn<QByteArray>("cgroup");
    QTest::addColumn<QString>("ours"); // display|wayland display|logind session
    QTest::addColumn<bool>("same");
    // The session number is taken from "session-3.scope". The service path further down has no
    // such part and so names no logind session.
    const QByteArray scope3 = "0::/user.slice/user-1000.slice/session-3.scope\n";
    const QByteArray scope4 = "0::/user.slice/user-1000.slice/session-4.scope\n";
    const QByteArray service = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/x\n";
    QTest::newRow("same X display")
        << QByteArray("HOME=/h\0DISPLAY=:0\0", 19) << service << ":0||" << true;
    // ":0.0" is screen 0 of display ":0", so the part after the dot must be dropped before
    // comparing.
    QTest::newRow("screen number ignored")
        << QByteArray("DISPLAY=:0.0\0", 13) << service << ":0||" << true;
    QTest::newRow("another X display")
        << QByteArray("DISPLAY=:1\0", 11) << service << ":0||" << false;
    QTest::newRow("same Wayland display")
        << QByteArray("WAYLAND_DISPLAY=wayland-1\0", 26) << service << "|wayland-1|" << true;
    // The cgroup cannot separate these two, as services of one user share it; only the display
    // name does.
    QTest::newRow("another Wayland display of the same user")
        << QByteArray("WAYLAND_DISPLAY=wayland-0\0", 26) << service << "|wayland-1|" << false;
    // With no environment to go by, the matching session number is enough, even though our own
    // display is known.
    QTest::newRow("same logind session, no display yet")
        << QByteArray() << scope3 << ":0||3" << true;
    QTest::newRow("another logind session") << QByteArray() << scope4 << ":0||3" << false;
    // Nothing known on either side never matches.
    QTest::newRow("nothing to compare") << QByteArray() << service << "||" << false;
    // Here several lines carry a controller name before the path, and the session must still be
    // found.
    QTest::newRow("cgroup v1 lines") << QByteArray()
                                     << QByteArray("12:pids:/user.slice/user-1000.slice/"
                                                   "session-3.scope\n1:name=systemd:/user.slice/"
                                                   "user-1000.slice/session-3.scope\n")
                                     << "||3" << true;
}

void TestDesktops::sameSession()
{
    QFETCH(QByteArray, environ);
    QFETCH(QByteArray, cgroup);
    QFETCH(QString, ours);
    QFETCH(bool, same);
    // Empty parts are kept, so ":0||3" gives ":0", an empty Wayland display and "3", each in its
    // own place.
    const QStringList parts = ours.split(QLatin1Char('|'));
    const SessionMarks mine{parts.value(0), parts.value(1), parts.value(2)};
    QCOMPARE(SameSession(SessionMarksOf(environ, cgroup), mine), same);
}

// Two children differ only in their display and in the argument that identifies them, 31 and 32,
// so each lookup can mean only one of them.
void TestDesktops::processesOfAnotherDisplay()
{
    qputenv("DISPLAY", ":4242");
    // Both children would otherwise inherit the same Wayland display and so match this session,
    // whatever their DISPLAY says.
    qunsetenv("WAYLAND_DISPLAY");
    auto commands = MakeCommands();
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces the :4242 just copied from our own environment; everything else stays the same as
    // for the other child.
    env.insert("DISPLAY", ":4343");
    other.setProcessEnvironment(env);
    other.start("sleep", {"31"});
    QVERIFY(other.waitForStarted());
    QProcess mine;
    mine.start("sleep", {"32"});
    QVERIFY(mine.waitForStarted());
    // Both run in the logind session of this test, if it has one: then
    // that session is theirs too, whatever their display.
    const bool oneLogindSession = !OwnSessionMarks().logindSession.isEmpty();
    // A shared logind session outweighs the differing display, so the expected answer depends on
    // where the test runs: true inside such a session, false in a container or service without
    // one.
    QCOMPARE(commands->inThisSession(other.processId()), oneLogindSession);
    QCOMPARE(commands->processRuns("sleep", "31"), oneLogindSession);
    // Expected in either case, since this child inherited our DISPLAY.
    QVERIFY(commands->inThisSession(mine.processId()));
    QVERIFY(commands->processRuns("sleep", "32"));
    // Both are killed before either is waited for, so the test need not sit out the 31 and 32
    // seconds.
    other.kill();
    mine.kill();
    other.waitForFinished();
    mine.waitForFinished();
}

// Without a GUI application nothing tries to connect to the invented displays that the tests put
// into DISPLAY.
QTEST_GUILESS_MAIN(TestDesktops)
#include "test_desktops.moc"
