// SPDX-License-Identifier: GPL-3.0-or-later
#include "doubles.h"
#include "platform/linux/wallpaper.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::linux_platform;

Q_DECLARE_METATYPE(Desktop)

namespace {

struct Rig
{
    QTemporaryDir dir;
    FakeDBus* bus = new FakeDBus;
    FakeCommands* commands = new FakeCommands;
    FakeGSettings* gsettings = new FakeGSettings;
    QStringList rootCalls;
    QStringList outputs;
    std::unique_ptr<LinuxWallpaper> wallpaper;

    explicit Rig(Desktop desktop, bool x11Session = false)
    {
        RootPixmapOps root{[this](const QString& p) {
                               rootCalls << QStringLiteral("set ") + p;
                               return true;
                           },
                           [this] {
                               rootCalls << QStringLiteral("clear");
                               return true;
                           },
                           [this](const QString& p) {
                               rootCalls << QStringLiteral("publish ") + p;
                               return true;
                           },
                           [this] {
                               rootCalls << QStringLiteral("withdraw");
                               return true;
                           }};
        wallpaper = std::make_unique<LinuxWallpaper>(
            desktop, cache(), std::unique_ptr<IDBus>(bus), std::unique_ptr<ICommands>(commands),
            std::unique_ptr<IGSettings>(gsettings), [this] { return outputs; }, root, x11Session);
    }
    QString cache() const { return dir.path() + QStringLiteral("/cache"); }
    QString picture(const QByteArray& content = "BMpicture",
                    const QString& name = QStringLiteral("QUORVEL.BMP")) const
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }
    QStringList allCalls() const
    {
        return gsettings->calls + bus->calls + commands->calls + rootCalls;
    }
    void clearCalls()
    {
        gsettings->calls.clear();
        bus->calls.clear();
        commands->calls.clear();
        rootCalls.clear();
    }
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestWallpaper : public QObject
{
    Q_OBJECT
private slots:
    void detect_data();
    void detect();
    void backend_data();
    void backend();
    void kdeScript();
    void xfceCreatesOnePerOutput();
    void swaybgReplacesPrevious();
    void freshPathAlternatesAndIsACopy();
    void refusalKeepsTheShownCopy();
    void noDisplayOnlyRecords();
    void missingBitmapIsRefused();
    void keeps_data();
    void keeps();
    void rootPixmapBesideBackend_data();
    void rootPixmapBesideBackend();
    void unconfirmedWrite_data();
    void unconfirmedWrite();
    void partialWriteKeepsCopy_data();
    void partialWriteKeepsCopy();
    void swaybgMustOutliveGrace();
    void swayPathArgument_data();
    void swayPathArgument();
    void wantsMonitorBitmaps_data();
    void wantsMonitorBitmaps();
    void monitorsPerOutput_data();
    void monitorsPerOutput();
    void monitorsXfce();
    void monitorsKde();
    void monitorsSpanned_data();
    void monitorsSpanned();
    void commandsSeeLiveProcessesOnly();
};

void TestWallpaper::detect_data()
{
    QTest::addColumn<QString>("env");
    QTest::addColumn<QStringList>("owners");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no display at all") << "XDG_CURRENT_DESKTOP=GNOME" << QStringList() << "none";
    QTest::newRow("ubuntu:GNOME") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=ubuntu:GNOME" << QStringList()
                                  << "gnome";
    QTest::newRow("budgie") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=Budgie:GNOME" << QStringList()
                            << "gnome";
    QTest::newRow("unity") << "DISPLAY=:0;XDG_CURRENT_DESKTOP=Unity" << QStringList() << "gnome";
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
    QTest::newRow("DESKTOP_SESSION path")
        << "DISPLAY=:0;DESKTOP_SESSION=/usr/share/xsessions/xfce" << QStringList() << "xfce";
    QTest::newRow("plasmashell on the bus")
        << "DISPLAY=:0" << QStringList{QStringLiteral("org.kde.plasmashell")} << "kde";
    // A settings daemon left over from another session draws nothing.
    QTest::newRow("only xfconf on the bus")
        << "DISPLAY=:0;XDG_CURRENT_DESKTOP=" << QStringList{QStringLiteral("org.xfce.Xfconf")}
        << "x11";
    QTest::newRow("only xfconf on the bus, wayland")
        << "WAYLAND_DISPLAY=w" << QStringList{QStringLiteral("org.xfce.Xfconf")} << "wlroots";
    QTest::newRow("xfdesktop on the bus")
        << "DISPLAY=:0"
        << QStringList{QStringLiteral("org.xfce.Xfconf"), QStringLiteral("org.xfce.xfdesktop")}
        << "xfce";
    QTest::newRow("xfdesktop runs")
        << "DISPLAY=:0" << QStringList{QStringLiteral("process:xfdesktop")} << "xfce";
    QTest::newRow("unknown wayland compositor")
        << "WAYLAND_DISPLAY=w;DISPLAY=:0;XDG_CURRENT_DESKTOP=river" << QStringList() << "wlroots";
    QTest::newRow("plain X11") << "DISPLAY=:1;XDG_CURRENT_DESKTOP=i3" << QStringList() << "x11";
}

void TestWallpaper::detect()
{
    QFETCH(QString, env);
    QFETCH(QStringList, owners);
    QFETCH(QString, expected);
    QProcessEnvironment e;
    for (const QString& pair : env.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        e.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    FakeDBus bus;
    FakeCommands commands;
    for (const QString& owner : owners) {
        if (owner.startsWith(QLatin1String("process:")))
            commands.processes.insert(owner.mid(8));
        else
            bus.owners.insert(owner);
    }
    QCOMPARE(DesktopName(DetectDesktop(e, bus, commands)), expected);
}

void TestWallpaper::backend_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("onSet"); // %F fresh path, %U its URI, %P the bitmap
    QTest::addColumn<QStringList>("onClear");

    const QString gnome = QStringLiteral("org.gnome.desktop.background ");
    QTest::newRow("gnome: both URIs")
        << Desktop::Gnome << QStringList() << QByteArray()
        << QStringList{gnome + "picture-uri", gnome + "picture-uri-dark"}
        << QStringList{"set " + gnome + "picture-uri %U", "set " + gnome + "picture-uri-dark %U"}
        << QStringList{"set " + gnome + "picture-uri ", "set " + gnome + "picture-uri-dark "};
    QTest::newRow("gnome before 42: no dark key")
        << Desktop::Gnome << QStringList() << QByteArray() << QStringList{gnome + "picture-uri"}
        << QStringList{"set " + gnome + "picture-uri %U"}
        << QStringList{"set " + gnome + "picture-uri "};
    QTest::newRow("cinnamon") << Desktop::Cinnamon << QStringList() << QByteArray()
                              << QStringList{"org.cinnamon.desktop.background picture-uri"}
                              << QStringList{"set org.cinnamon.desktop.background picture-uri %U"}
                              << QStringList{"set org.cinnamon.desktop.background picture-uri "};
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
    QTest::newRow("sway") << Desktop::Sway << QStringList{"swaymsg"} << QByteArray()
                          << QStringList() << QStringList{"run swaymsg output * bg \"'%F'\" fill"}
                          << QStringList{"run swaymsg output * bg #000000 solid_color"};
    QTest::newRow("hyprland with hyprpaper")
        << Desktop::Hyprland << QStringList{"hyprctl", "swaybg"} << QByteArray("ok\n")
        << QStringList()
        << QStringList{"run hyprctl hyprpaper preload %F", "run hyprctl hyprpaper wallpaper ,%F",
                       "run hyprctl hyprpaper unload unused"}
        << QStringList{"run hyprctl hyprpaper unload all"};
    QTest::newRow("hyprland without hyprpaper: swaybg")
        << Desktop::Hyprland << QStringList{"hyprctl", "swaybg"}
        << QByteArray("Couldn't connect to hyprpaper") << QStringList()
        << QStringList{"run hyprctl hyprpaper preload %F", "spawn swaybg -o * -i %F -m fill"}
        << QStringList{"run hyprctl hyprpaper unload all", "terminate 4242"};
    QTest::newRow("wlroots: swaybg")
        << Desktop::Wlroots << QStringList{"swaybg"} << QByteArray() << QStringList()
        << QStringList{"spawn swaybg -o * -i %F -m fill"} << QStringList{"terminate 4242"};
    QTest::newRow("x11: the bitmap itself")
        << Desktop::X11 << QStringList() << QByteArray() << QStringList() << QStringList{"set %P"}
        << QStringList{"clear"};
}

void TestWallpaper::backend()
{
    QFETCH(Desktop, desktop);
    QFETCH(QStringList, installed);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, onSet);
    QFETCH(QStringList, onClear);

    Rig rig(desktop);
    rig.commands->installed = QSet<QString>(installed.begin(), installed.end());
    rig.commands->processes = {"pcmanfm-qt --desktop", "pcmanfm --desktop"};
    rig.commands->output = output;
    for (const QString& key : keys)
        rig.gsettings->values.insert(key, QString());
    const QString bitmap = rig.picture();

    QVERIFY(rig.wallpaper->apply(bitmap));
    const QString fresh = rig.cache() + QStringLiteral("/wallpaper-a.bmp");
    const QString uri = QUrl::fromLocalFile(fresh).toString(QUrl::FullyEncoded);
    QStringList expected;
    for (QString line : onSet)
        expected << line.replace(QLatin1String("%F"), fresh)
                        .replace(QLatin1String("%U"), uri)
                        .replace(QLatin1String("%P"), bitmap);
    QCOMPARE(rig.allCalls(), expected);

    rig.clearCalls();
    QVERIFY(rig.wallpaper->apply(QString()));
    QCOMPARE(rig.allCalls(), onClear);
    QVERIFY(!QFile::exists(fresh));
}

void TestWallpaper::kdeScript()
{
    Rig rig(Desktop::Kde);
    rig.bus->replies.insert(QStringLiteral("org.kde.PlasmaShell.evaluateScript"),
                            [](const QVariantList&) { return QVariantList{"quorvel:ok\n"}; });
    QVERIFY(rig.wallpaper->apply(rig.picture()));
    QCOMPARE(rig.bus->calls.size(), 1);
    const QString call = rig.bus->calls.first();
    QVERIFY2(
        call.startsWith("org.kde.plasmashell /PlasmaShell org.kde.PlasmaShell.evaluateScript("),
        qPrintable(call));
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
    QVariantMap properties;
    QSet<QString> refused;
    QSet<QString> stale;

    void install(FakeDBus* bus)
    {
        bus->replies.insert("org.xfce.Xfconf.GetAllProperties",
                            [this](const QVariantList&) { return QVariantList{properties}; });
        bus->replies.insert("org.xfce.Xfconf.SetProperty",
                            [this](const QVariantList& args) -> std::optional<QVariantList> {
                                const QString property = args.value(1).toString();
                                if (refused.contains(property))
                                    return std::nullopt;
                                if (!stale.contains(property))
                                    properties[property] =
                                        args.value(2).value<QDBusVariant>().variant();
                                return QVariantList();
                            });
        bus->replies.insert("org.xfce.Xfconf.GetProperty",
                            [this](const QVariantList& args) -> std::optional<QVariantList> {
                                const QString property = args.value(1).toString();
                                if (!properties.contains(property))
                                    return std::nullopt;
                                return QVariantList{properties.value(property)};
                            });
    }
};

const QString kHead = QStringLiteral("org.xfce.Xfconf /org/xfce/Xfconf org.xfce.Xfconf.");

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
        store.properties = {{"/backdrop/screen0/monitorHDMI-1/workspace0/last-image", "/old.jpg"},
                            {"/backdrop/screen0/monitorHDMI-1/workspace0/image-style", 5},
                            {"/backdrop/screen0/monitor0/workspace1/last-image", "/old2.jpg"}};
        store.install(rig.bus);
        QVERIFY(rig.wallpaper->apply(rig.picture()));
        const QString fresh = rig.cache() + "/wallpaper-a.bmp";
        const QString p1 = "/backdrop/screen0/monitor0/workspace1/last-image";
        const QString p2 = "/backdrop/screen0/monitorHDMI-1/workspace0/last-image";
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
    QCOMPARE(rig.commands->running, QSet<qint64>{4243});
    // Not started by us (a recycled id): never killed.
    rig.commands->running.clear();
    rig.commands->calls.clear();
    QVERIFY(rig.wallpaper->apply(QString()));
    QCOMPARE(rig.commands->calls, QStringList());
}

void TestWallpaper::freshPathAlternatesAndIsACopy()
{
    Rig rig(Desktop::Mate);
    rig.gsettings->values.insert("org.mate.background picture-filename", QString());
    const QString a = rig.cache() + "/wallpaper-a.bmp";
    const QString b = rig.cache() + "/wallpaper-b.bmp";
    const QString shown = "org.mate.background picture-filename";

    const QString bitmap = rig.picture("first");
    QVERIFY(rig.wallpaper->apply(bitmap));
    QCOMPARE(rig.gsettings->values[shown], a);
    QCOMPARE(ReadAll(a), QByteArray("first"));

    // The changer rewrites the bitmap in place: the shown copy must not change.
    rig.picture("second");
    QCOMPARE(ReadAll(a), QByteArray("first"));
    QVERIFY(rig.wallpaper->apply(bitmap));
    QCOMPARE(rig.gsettings->values[shown], b);
    QCOMPARE(ReadAll(b), QByteArray("second"));
    QVERIFY(!QFile::exists(a));

    rig.picture("third");
    QVERIFY(rig.wallpaper->apply(bitmap));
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
    QVERIFY(sa.st_ino != sp.st_ino);
}

void TestWallpaper::refusalKeepsTheShownCopy()
{
    Rig rig(Desktop::Cinnamon);
    rig.gsettings->values.insert("org.cinnamon.desktop.background picture-uri", QString());
    QVERIFY(rig.wallpaper->apply(rig.picture("shown")));
    rig.gsettings->refuse = true;
    QVERIFY(!rig.wallpaper->apply(rig.picture("refused")));
    QCOMPARE(ReadAll(rig.cache() + "/wallpaper-a.bmp"), QByteArray("shown"));
    QVERIFY(!QFile::exists(rig.cache() + "/wallpaper-b.bmp"));
    QVERIFY(!QFile::exists(rig.cache() + "/wallpaper-b.bmp.part"));
}

void TestWallpaper::noDisplayOnlyRecords()
{
    Rig rig(Desktop::None);
    QVERIFY(rig.wallpaper->apply(rig.picture()));
    QVERIFY(rig.wallpaper->apply(QString()));
    QVERIFY(rig.wallpaper->apply("/no/such/file.bmp"));
    QCOMPARE(rig.allCalls(), QStringList());
    QVERIFY(!QFile::exists(rig.cache()));
}

void TestWallpaper::missingBitmapIsRefused()
{
    Rig rig(Desktop::Gnome);
    rig.gsettings->values.insert("org.gnome.desktop.background picture-uri", QString());
    QVERIFY(!rig.wallpaper->apply(rig.dir.path() + "/missing.bmp"));
    QVERIFY(!rig.wallpaper->apply(rig.dir.path()));
    QCOMPARE(rig.allCalls(), QStringList());
}

void TestWallpaper::keeps_data()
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

void TestWallpaper::keeps()
{
    QFETCH(Desktop, desktop);
    QFETCH(bool, keeps);
    Rig rig(desktop);
    QCOMPARE(rig.wallpaper->keepsWallpaper(), keeps);
}

namespace {

// Prepares `rig` so that `desktop` accepts a change.
void Accepting(Rig& rig, Desktop desktop, XfconfStore& store)
{
    const QString gnome = QStringLiteral("org.gnome.desktop.background ");
    for (const QString& key :
         {gnome + "picture-uri", gnome + "picture-uri-dark", gnome + "picture-options",
          QStringLiteral("org.mate.background picture-filename"),
          QStringLiteral("org.mate.background picture-options"),
          QStringLiteral("org.cinnamon.desktop.background picture-uri"),
          QStringLiteral("org.cinnamon.desktop.background picture-options")})
        rig.gsettings->values.insert(key, QStringLiteral("zoom"));
    rig.commands->installed = {"pcmanfm-qt", "pcmanfm", "swaymsg", "swaybg", "hyprctl"};
    rig.commands->processes = {"pcmanfm-qt --desktop", "pcmanfm --desktop"};
    rig.commands->output = "ok\n";
    rig.bus->replies.insert(QStringLiteral("org.kde.PlasmaShell.evaluateScript"),
                            [](const QVariantList&) { return QVariantList{"quorvel:ok\n"}; });
    store.install(rig.bus);
    Q_UNUSED(desktop);
}

QStringList Filled(QStringList lines, const QStringList& fills)
{
    for (QString& line : lines) {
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
    QCOMPARE(rig.wallpaper->apply(bitmap), accepting);
    QCOMPARE(rig.rootCalls, x11Session ? QStringList{"publish " + bitmap} : QStringList());
    rig.rootCalls.clear();
    rig.wallpaper->apply(QString());
    QCOMPARE(rig.rootCalls, x11Session ? QStringList{"withdraw"} : QStringList());
}

void TestWallpaper::unconfirmedWrite_data()
{
    QTest::addColumn<Desktop>("desktop");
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
    Accepting(rig, desktop, store);
    rig.commands->output = "Couldn't connect";
    if (fault == "lost") {
        for (auto it = rig.gsettings->values.begin(); it != rig.gsettings->values.end(); ++it)
            rig.gsettings->lost.insert(it.key());
    } else if (fault == "stale") {
        rig.outputs = {"0"};
        store.stale = {"/backdrop/screen0/monitor0/workspace0/last-image"};
        store.properties.insert("/backdrop/screen0/monitor0/workspace0/last-image", "/old.bmp");
    } else if (fault == "no desktop") {
        rig.commands->processes = {"pcmanfm-qt", "pcmanfm", "pcmanfm-qt --daemon-mode"};
    } else if (fault == "exit 1") {
        rig.commands->exitCode = 1;
    } else if (fault == "dies") {
        rig.commands->spawnLivesFor = 1;
    }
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
    rig.outputs = {"HDMI-1", "DP-2"};
    const QString a = rig.cache() + "/wallpaper-a.bmp";
    const QString b = rig.cache() + "/wallpaper-b.bmp";
    QVERIFY(rig.wallpaper->apply(rig.picture("first")));

    if (desktop == Desktop::Gnome)
        rig.gsettings->refused = {"org.gnome.desktop.background picture-uri-dark"};
    else
        store.refused = {"/backdrop/screen0/monitorDP-2/workspace0/last-image"};
    QVERIFY(!rig.wallpaper->apply(rig.picture("second")));
    // The desktop shows the new copy in one place and the old in another.
    QCOMPARE(ReadAll(b), QByteArray("second"));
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
    QCOMPARE(ReadAll(a), QByteArray("third"));
    QVERIFY(!QFile::exists(b));
}

void TestWallpaper::swaybgMustOutliveGrace()
{
    Rig rig(Desktop::Wlroots);
    rig.commands->installed = {"swaybg"};
    const QString pidFile = rig.cache() + "/swaybg.pid";
    QVERIFY(rig.wallpaper->apply(rig.picture("one")));
    QCOMPARE(ReadAll(pidFile), QByteArray("4242"));

    // The new child dies within the grace period: the old one keeps drawing.
    rig.commands->spawnLivesFor = 3;
    rig.commands->calls.clear();
    QVERIFY(!rig.wallpaper->apply(rig.picture("two")));
    QCOMPARE(rig.commands->calls.filter("terminate"), QStringList());
    QVERIFY(rig.commands->running.contains(4242));
    QCOMPARE(ReadAll(pidFile), QByteArray("4242"));
    QCOMPARE(ReadAll(rig.cache() + "/wallpaper-a.bmp"), QByteArray("one"));

    // One that lasts replaces the old only after the grace period.
    rig.commands->spawnLivesFor = -1;
    rig.commands->calls.clear();
    rig.commands->paused = 0;
    QVERIFY(rig.wallpaper->apply(rig.picture("three")));
    QCOMPARE(rig.commands->calls.filter("terminate"), QStringList{"terminate 4242"});
    QVERIFY(rig.commands->paused >= LinuxWallpaper::kSwaybgGraceMs);
    QCOMPARE(ReadAll(pidFile), QByteArray("4244"));
}

void TestWallpaper::swayPathArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("argument");
    QTest::newRow("plain") << "/home/u/.cache/w-a.bmp"
                           << "\"'/home/u/.cache/w-a.bmp'\"";
    // wordexp would run $(...): single quotes for it, $$ for sway's own $.
    QTest::newRow("apostrophe, blank, ; and $(...)")
        << "/home/o'brien x;$(touch x)/w.bmp"
        << "\"'/home/o'\\''brien x;$$(touch x)/w.bmp'\"";
    QTest::newRow("double quotes") << "/tmp/say \"hi\"/w.bmp"
                                   << "\"'/tmp/say \"'\"hi\"/w.bmp'\"'\"";
    QTest::newRow("two blanks") << "/tmp/a  b"
                                << "\"'/tmp/a '' b'\"";
}

void TestWallpaper::swayPathArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, argument);
    QCOMPARE(SwayPathArgument(path), argument);
}

void TestWallpaper::wantsMonitorBitmaps_data()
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

void TestWallpaper::wantsMonitorBitmaps()
{
    QFETCH(Desktop, desktop);
    QFETCH(bool, wants);
    Rig rig(desktop);
    QCOMPARE(rig.wallpaper->wantsMonitorBitmaps(), wants);
}

namespace {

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
    QTest::newRow("sway") << Desktop::Sway
                          << QStringList{"run swaymsg output HDMI-1 bg \"'%1'\" fill",
                                         "run swaymsg output DP-2 bg \"'%2'\" fill"};
    QTest::newRow("wlroots") << Desktop::Wlroots
                             << QStringList{
                                    "spawn swaybg -o HDMI-1 -i %1 -m fill -o DP-2 -i %2 -m fill"};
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
    QCOMPARE(rig.commands->calls, Filled(calls, {left, right}));
    QCOMPARE(ReadAll(left), QByteArray("left"));
    QCOMPARE(ReadAll(right), QByteArray("right"));

    // Each monitor's copy alternates on its own.
    rig.commands->calls.clear();
    QVERIFY(rig.wallpaper->applySet(TwoMonitors(rig)));
    const QString left2 = rig.cache() + "/wallpaper-monitor-HDMI-1-b.bmp";
    const QString right2 = rig.cache() + "/wallpaper-monitor-DP-2-b.bmp";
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
    store.properties = {{"/backdrop/screen0/monitorHDMI-1/workspace0/last-image", "/old.jpg"},
                        {"/backdrop/screen0/monitorHDMI-1/workspace1/last-image", "/old.jpg"},
                        {"/backdrop/screen0/monitorHDMI-10/workspace0/last-image", "/keep.jpg"}};
    QVERIFY(rig.wallpaper->applySet(TwoMonitors(rig)));
    const QString left = rig.cache() + "/wallpaper-monitor-HDMI-1-a.bmp";
    const QString right = rig.cache() + "/wallpaper-monitor-DP-2-a.bmp";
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
    QCOMPARE(rig.bus->calls.size(), 1);
    const QString left =
        QUrl::fromLocalFile(rig.cache() + "/wallpaper-monitor-HDMI-1-a.bmp").toString();
    const QString right =
        QUrl::fromLocalFile(rig.cache() + "/wallpaper-monitor-DP-2-a.bmp").toString();
    const QString call = rig.bus->calls.first();
    QVERIFY2(call.contains("{x: 0, y: 0, w: 1024, h: 768, uri: \"" + left + "\"}"),
             qPrintable(call));
    QVERIFY2(call.contains("{x: 1024, y: 0, w: 800, h: 600, uri: \"" + right + "\"}"),
             qPrintable(call));
    QVERIFY(call.contains("screenGeometry(d.screen)"));
}

void TestWallpaper::monitorsSpanned_data()
{
    QTest::addColumn<Desktop>("desktop");
    QTest::addColumn<int>("monitors");
    QTest::addColumn<QStringList>("calls"); // %1: the whole desktop's copy, %2 its URI
    const QString gnome = QStringLiteral("set org.gnome.desktop.background ");
    QTest::newRow("gnome, two monitors")
        << Desktop::Gnome << 2
        << QStringList{gnome + "picture-options spanned", gnome + "picture-uri %2",
                       gnome + "picture-uri-dark %2"};
    QTest::newRow("gnome, one monitor")
        << Desktop::Gnome << 1
        << QStringList{gnome + "picture-uri %2", gnome + "picture-uri-dark %2"};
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
    set.monitors = set.monitors.mid(0, monitors);
    QVERIFY(rig.wallpaper->applySet(set));
    const QString whole = rig.cache() + "/wallpaper-a.bmp";
    QCOMPARE(rig.gsettings->calls + rig.commands->calls,
             Filled(calls, {whole, QUrl::fromLocalFile(whole).toString()}));
    QCOMPARE(ReadAll(whole), QByteArray("whole"));
}

void TestWallpaper::commandsSeeLiveProcessesOnly()
{
    auto commands = MakeCommands();
    QProcess sleeper;
    sleeper.start("sleep", {"30"});
    QVERIFY(sleeper.waitForStarted());
    QVERIFY(commands->runs(sleeper.processId(), "sleep"));
    QVERIFY(commands->processRuns("sleep", "30"));
    QVERIFY(!commands->processRuns("sleep", "31"));
    QVERIFY(!commands->processRuns("sleep", "3"));
    sleeper.kill();
    QVERIFY(sleeper.waitForFinished());
    QVERIFY(!commands->runs(sleeper.processId(), "sleep"));

    // A child that ended but is not reaped yet runs no more: a swaybg that
    // died must not count as drawing.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        ::_exit(0);
    QTest::qWait(200);
    QVERIFY(!commands->runs(child, self));
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
}

QTEST_GUILESS_MAIN(TestWallpaper)
#include "test_wallpaper.moc"
