#include "doubles.h"
#include "platform/linux/wallpaper.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <sys/stat.h>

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

QTEST_GUILESS_MAIN(TestWallpaper)
#include "test_wallpaper.moc"
