// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/wallpaper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/x11probe.h"

// The desktop back-ends against the real programs of each desktop: xfconfd,
// dconf and pcmanfm-qt's desktop, each on a private session bus started here,
// and the test runner's X server.
using namespace quorvel;
using namespace quorvel::linux_platform;

namespace {

constexpr const char* kXfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

QString WriteBitmap(const QString& path, QColor color)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path, "BMP") ? path : QString();
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The colour the screen shows at (x, y) of the root window, by default in
// its middle.
std::optional<QRgb> RootPixel(int x = -1, int y = -1)
{
    x11probe::Connection c;
    if (!c.dpy)
        return std::nullopt;
    if (x < 0 || y < 0) {
        x = DisplayWidth(c.dpy, DefaultScreen(c.dpy)) / 2;
        y = DisplayHeight(c.dpy, DefaultScreen(c.dpy)) / 2;
    }
    XImage* image = XGetImage(c.dpy, c.root(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const QRgb rgb =
        qRgb(x11probe::Channel(pixel, image->red_mask), x11probe::Channel(pixel, image->green_mask),
             x11probe::Channel(pixel, image->blue_mask));
    XDestroyImage(image);
    return rgb;
}

bool WaitFor(const std::function<bool()>& condition, int ms = 10000)
{
    for (int waited = 0; waited < ms; waited += 100) {
        if (condition())
            return true;
        QTest::qWait(100);
    }
    return condition();
}

LinuxWallpaper MakeBackend(Desktop desktop, const QString& cache, bool x11Session = false,
                           RootPixmapOps root = {})
{
    return LinuxWallpaper(desktop, cache, MakeSessionBus(), MakeCommands(), MakeGSettings(), {},
                          std::move(root), x11Session);
}

// Applies a set in this process and answers through the exit code: GIO
// binds its settings store and bus once per process, so each session the
// GSettings tests need runs in a child of its own.
//   --apply <desktop> <cache> <whole> [<name> <x> <y> <w> <h> <path>]...
int ApplyInChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const QMap<QString, Desktop> desktops{{"gnome", Desktop::Gnome},
                                          {"mate", Desktop::Mate},
                                          {"cinnamon", Desktop::Cinnamon},
                                          {"sway", Desktop::Sway},
                                          {"swaybg", Desktop::Wlroots}};
    WallpaperSet set{args[4], {}};
    for (qsizetype i = 5; i + 5 < args.size(); i += 6)
        set.monitors << MonitorBitmap{args[i],
                                      QRect(args[i + 1].toInt(), args[i + 2].toInt(),
                                            args[i + 3].toInt(), args[i + 4].toInt()),
                                      args[i + 5]};
    LinuxWallpaper backend = MakeBackend(desktops.value(args[2], Desktop::X11), args[3]);
    return backend.applySet(set) ? 0 : 1;
}

} // namespace

class TestE2EDesktops : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void leftoverXfconfIsNotXfce();
    void wrongGuessStillShowsOnTheRoot();
    void xfceEachMonitorItsOwnBitmap();
    void gsettingsThroughDconf_data();
    void gsettingsThroughDconf();
    void gnomeWithoutDconfFails();
    void lxqtDesktopShowsIt();
    void swayAnyPathAndTwoOutputs();
    void rootPixmapCoversTwoMonitors();
    void lxqtSpansTwoMonitors();
    void publishingBesideLeavesTheDesktopsPixmap();
    void lxdeDesktopShowsIt();
    void plasmaShowsIt();

private:
    bool startXfconfd();
    int applyInChild(const QProcessEnvironment& env, const QStringList& args);
    QString gsettingsGet(const QProcessEnvironment& env, const QString& schema, const QString& key);

    QTemporaryDir m_home;
    QString m_busAddress;
    qint64 m_busPid = 0;
    QProcess m_xfconfd;
};

void TestE2EDesktops::initTestCase()
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        QSKIP("needs dbus-daemon (package dbus)");
    QVERIFY(m_home.isValid());
    // The home first: the services the bus starts (dconf-service) take the
    // bus's environment and must write into this one, not the user's.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path() + "/cache"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + "/data"));
    QDir().mkpath(m_home.path() + "/runtime");
    QFile::setPermissions(m_home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path() + "/runtime"));
    // A private bus for everything here, before QtDBus first connects.
    QProcess daemon;
    daemon.start("dbus-daemon",
                 {"--session", "--fork", "--print-address=1", "--print-pid=1", "--nosyslog"});
    QVERIFY(daemon.waitForFinished(10000));
    const QStringList lines =
        QString::fromUtf8(daemon.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 2, qPrintable(daemon.readAllStandardError()));
    m_busAddress = lines[0].trimmed();
    m_busPid = lines[1].trimmed().toLongLong();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
}

void TestE2EDesktops::cleanupTestCase()
{
    if (m_xfconfd.state() != QProcess::NotRunning) {
        m_xfconfd.terminate();
        m_xfconfd.waitForFinished(5000);
    }
    if (m_busPid > 0)
        ::kill(static_cast<pid_t>(m_busPid), SIGTERM);
}

bool TestE2EDesktops::startXfconfd()
{
    auto bus = MakeSessionBus();
    if (bus->hasOwner("org.xfce.Xfconf"))
        return true;
    if (!QFileInfo(kXfconfd).isExecutable())
        return false;
    m_xfconfd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_xfconfd.start(kXfconfd, {});
    return m_xfconfd.waitForStarted(5000) &&
           WaitFor([&] { return bus->hasOwner("org.xfce.Xfconf"); });
}

void TestE2EDesktops::leftoverXfconfIsNotXfce()
{
    if (!startXfconfd())
        QSKIP("needs xfconfd (package xfconf)");
    auto bus = MakeSessionBus();
    auto commands = MakeCommands();
    if (commands->processRuns("xfdesktop", QString()))
        QSKIP("an xfdesktop runs on this machine");
    QVERIFY(bus->hasOwner("org.xfce.Xfconf"));

    // An openbox session: nothing in the environment names a desktop.
    QProcessEnvironment env;
    env.insert("DISPLAY", ":0");
    QCOMPARE(DesktopName(DetectDesktop(env, *bus, *commands)), QString("x11"));
    env.insert("WAYLAND_DISPLAY", "wayland-0");
    QCOMPARE(DesktopName(DetectDesktop(env, *bus, *commands)), QString("wlroots"));
}

void TestE2EDesktops::wrongGuessStillShowsOnTheRoot()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (DISPLAY)");
    if (!startXfconfd())
        QSKIP("needs xfconfd (package xfconf)");
    // Named XFCE, but no xfdesktop draws: xfconfd takes the path, and only
    // the root window shows the picture.
    const QString cache = m_home.path() + "/cache/wrong";
    LinuxWallpaper backend = MakeBackend(Desktop::Xfce, cache, true, RealRootPixmapOps());
    for (const QColor color : {QColor(200, 30, 40), QColor(20, 160, 90)}) {
        const QString bitmap = WriteBitmap(m_home.path() + "/QUORVEL.BMP", color);
        QVERIFY(backend.apply(bitmap));
        x11probe::Connection c;
        QVERIFY(x11probe::PixmapProperty(c, "_XROOTPMAP_ID"));
        QCOMPARE(RootPixel(), std::optional<QRgb>(color.rgb()));
    }
    QVERIFY(backend.apply(QString()));
    x11probe::Connection c;
    QVERIFY(!x11probe::PixmapProperty(c, "_XROOTPMAP_ID"));
}

void TestE2EDesktops::xfceEachMonitorItsOwnBitmap()
{
    if (!startXfconfd())
        QSKIP("needs xfconfd (package xfconf)");
    auto bus = MakeSessionBus();
    const auto query = [&](const QString& property) {
        const auto reply = bus->call("org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf",
                                     "GetProperty", {"xfce4-desktop", property});
        return reply && !reply->isEmpty() ? reply->first().toString() : QString("<none>");
    };
    // Backdrops written by the tests before this one would name other
    // monitors: start as a fresh xfdesktop would, with none.
    QVERIFY(bus->call("org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "ResetProperty",
                      {"xfce4-desktop", "/backdrop", true}));
    const QString cache = m_home.path() + "/cache/xfce";
    LinuxWallpaper backend = MakeBackend(Desktop::Xfce, cache);
    QVERIFY(backend.wantsMonitorBitmaps());

    for (int change = 0; change < 2; ++change) {
        const WallpaperSet set{
            WriteBitmap(m_home.path() + "/QUORVEL.BMP", Qt::black),
            {MonitorBitmap{"LEFT", QRect(0, 0, 1024, 768),
                           WriteBitmap(m_home.path() + "/QUORVEL-LEFT.BMP", QColor(change, 0, 0))},
             MonitorBitmap{
                 "RIGHT", QRect(1024, 0, 800, 600),
                 WriteBitmap(m_home.path() + "/QUORVEL-RIGHT.BMP", QColor(0, change, 0))}}};
        QVERIFY(backend.applySet(set));
        for (const MonitorBitmap& monitor : set.monitors) {
            const QString shown =
                query("/backdrop/screen0/monitor" + monitor.name + "/workspace0/last-image");
            QVERIFY2(shown.startsWith(cache + "/wallpaper-monitor-" + monitor.name + "-"),
                     qPrintable(shown));
            QCOMPARE(ReadAll(shown), ReadAll(monitor.path));
        }
    }
}

int TestE2EDesktops::applyInChild(const QProcessEnvironment& env, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(), QStringList{"--apply"} + args);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString TestE2EDesktops::gsettingsGet(const QProcessEnvironment& env, const QString& schema,
                                      const QString& key)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start("gsettings", {"get", schema, key});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QStringLiteral("<gsettings failed>");
    QString value = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
        value = value.mid(1, value.size() - 2);
    return value;
}

void TestE2EDesktops::gsettingsThroughDconf_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QStringList>("keys"); // the keys that name the picture
    QTest::addColumn<bool>("uri");         // a file:// URI, else a plain path
    QTest::newRow("gnome") << "gnome"
                           << "org.gnome.desktop.background"
                           << QStringList{"picture-uri", "picture-uri-dark"} << true;
    QTest::newRow("cinnamon") << "cinnamon"
                              << "org.cinnamon.desktop.background" << QStringList{"picture-uri"}
                              << true;
    QTest::newRow("mate") << "mate"
                          << "org.mate.background" << QStringList{"picture-filename"} << false;
}

void TestE2EDesktops::gsettingsThroughDconf()
{
    QFETCH(QString, desktop);
    QFETCH(QString, schema);
    QFETCH(QStringList, keys);
    QFETCH(bool, uri);
    if (!QFile::exists("/usr/libexec/dconf-service") ||
        QStandardPaths::findExecutable("gsettings").isEmpty())
        QSKIP("needs dconf-service and gsettings (packages dconf-service, libglib2.0-bin)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GSETTINGS_BACKEND", "dconf");
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start("gsettings", {"list-keys", schema});
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            QSKIP(qPrintable("the schema " + schema + " is not installed"));
    }
    const QString cache = m_home.path() + "/cache/" + desktop;
    const QString whole = WriteBitmap(m_home.path() + "/QUORVEL.BMP", Qt::blue);
    const QString left = WriteBitmap(m_home.path() + "/QUORVEL-LEFT.BMP", Qt::red);
    const QString right = WriteBitmap(m_home.path() + "/QUORVEL-RIGHT.BMP", Qt::green);
    const auto shownFile = [&](const QString& value) {
        return uri ? QUrl(value).toLocalFile() : value;
    };

    // Two monitors: one picture spanned over both.
    QCOMPARE(applyInChild(env, {desktop, cache, whole, "LEFT", "0", "0", "1024", "768", left,
                                "RIGHT", "1024", "0", "800", "600", right}),
             0);
    QCOMPARE(gsettingsGet(env, schema, "picture-options"), QString("spanned"));
    const QString shown = gsettingsGet(env, schema, keys.first());
    for (const QString& key : keys)
        QCOMPARE(gsettingsGet(env, schema, key), shown);
    QVERIFY2(shownFile(shown).startsWith(cache + "/wallpaper-"), qPrintable(shown));
    QCOMPARE(ReadAll(shownFile(shown)), ReadAll(whole));

    // One monitor: the option stays as the user has it, the path changes.
    QProcess set;
    set.setProcessEnvironment(env);
    set.start("gsettings", {"set", schema, "picture-options", "zoom"});
    QVERIFY(set.waitForFinished(20000) && set.exitCode() == 0);
    QCOMPARE(applyInChild(env, {desktop, cache, whole}), 0);
    QCOMPARE(gsettingsGet(env, schema, "picture-options"), QString("zoom"));
    const QString next = gsettingsGet(env, schema, keys.first());
    QVERIFY(next != shown);
    QCOMPARE(ReadAll(shownFile(next)), ReadAll(whole));
}

void TestE2EDesktops::gnomeWithoutDconfFails()
{
    if (QStandardPaths::findExecutable("gsettings").isEmpty())
        QSKIP("needs gsettings (package libglib2.0-bin)");
    // dconf's reads work without its service; its writes do not.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GSETTINGS_BACKEND", "dconf");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home.path() + "/no-bus");
    const QString cache = m_home.path() + "/cache/nodconf";
    const QString whole = WriteBitmap(m_home.path() + "/QUORVEL.BMP", Qt::blue);
    QCOMPARE(applyInChild(env, {"gnome", cache, whole}), 1);
    // Nothing names the copy: none is left behind.
    QCOMPARE(QDir(cache).entryList({"wallpaper-*"}, QDir::Files), QStringList());
}

void TestE2EDesktops::lxqtDesktopShowsIt()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (DISPLAY)");
    if (QStandardPaths::findExecutable("pcmanfm-qt").isEmpty())
        QSKIP("needs pcmanfm-qt (package pcmanfm-qt)");
    const QString cache = m_home.path() + "/cache/lxqt";
    LinuxWallpaper backend = MakeBackend(Desktop::Lxqt, cache);
    const QString bitmap = m_home.path() + "/QUORVEL.BMP";

    // No desktop: pcmanfm-qt would answer 0 and store nothing.
    QVERIFY(!backend.apply(WriteBitmap(bitmap, Qt::red)));

    QProcess desktop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    desktop.setProcessEnvironment(env);
    desktop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    desktop.start("pcmanfm-qt", {"--desktop", "--profile=lxqt"});
    QVERIFY(desktop.waitForStarted(5000));
    auto bus = MakeSessionBus();
    QVERIFY(WaitFor([&] { return bus->hasOwner("org.pcmanfm.PCManFM"); }));
    QTest::qWait(1000);

    const QColor colors[] = {QColor(220, 40, 30), QColor(30, 50, 210), QColor(40, 200, 60)};
    QVERIFY(backend.apply(WriteBitmap(bitmap, colors[0])));
    QVERIFY(WaitFor([&] { return RootPixel() == colors[0].rgb(); }, 5000));
    QVERIFY(backend.apply(WriteBitmap(bitmap, colors[1])));
    QVERIFY(WaitFor([&] { return RootPixel() == colors[1].rgb(); }, 5000));
    // After the clear (the colour mode), the next change shows again.
    QVERIFY(backend.apply(QString()));
    QVERIFY(backend.apply(WriteBitmap(bitmap, colors[2])));
    QVERIFY2(WaitFor([&] { return RootPixel() == colors[2].rgb(); }, 5000),
             qPrintable(QString::number(RootPixel().value_or(0), 16)));

    desktop.terminate();
    QVERIFY(desktop.waitForFinished(5000));
}

namespace {

// Every live process of `uid` named `name`, by pid, with its arguments.
QMap<qint64, QStringList> Processes(const QString& name, uid_t uid)
{
    QMap<qint64, QStringList> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        struct stat st
        {
        };
        if (!numeric || ::stat(QFile::encodeName("/proc/" + entry).constData(), &st) != 0 ||
            st.st_uid != uid || ReadAll("/proc/" + entry + "/comm").trimmed() != name.toUtf8())
            continue;
        QStringList args;
        for (const QByteArray& arg : ReadAll("/proc/" + entry + "/cmdline").split('\0'))
            args << QString::fromLocal8Bit(arg);
        found.insert(pid, args);
    }
    return found;
}

// The arguments of every live process of `uid` named `name`.
QList<QStringList> ProcessArgs(const QString& name, uid_t uid)
{
    return Processes(name, uid).values();
}

} // namespace

void TestE2EDesktops::swayAnyPathAndTwoOutputs()
{
    for (const char* program : {"sway", "swaybg", "swaymsg"}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("needs sway, swaymsg and swaybg (packages sway, swaybg)");
    }
    // sway refuses to run as root: as root, a user is made for it, named
    // for this run so that two runs on one machine never share it.
    const QString user = QStringLiteral("quorvel-sway%1").arg(QCoreApplication::applicationPid());
    QStringList as;
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    bool madeUser = false;
    if (uid == 0) {
        if (QStandardPaths::findExecutable("runuser").isEmpty())
            QSKIP("needs runuser to start sway as a user");
        if (!::getpwnam(user.toUtf8().constData())) {
            if (QStandardPaths::findExecutable("useradd").isEmpty() ||
                QProcess::execute("useradd", {"-M", "-s", "/bin/sh", user}) != 0)
                QSKIP("cannot make a user for sway");
            madeUser = true;
        }
        const passwd* pw = ::getpwnam(user.toUtf8().constData());
        QVERIFY(pw);
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        as = {"runuser", "-u", user, "--"};
        // The back-end runs as that user, from this very program.
        if (QProcess::execute("runuser", {"-u", user, "--", "test", "-x",
                                          QCoreApplication::applicationFilePath()}) != 0) {
            if (madeUser)
                QProcess::execute("userdel", {user});
            QSKIP("the test program is out of reach of a user made for sway");
        }
    }
    const auto removeUser = qScopeGuard([&] {
        if (!madeUser)
            return;
        // swaybg ends once sway has gone.
        WaitFor([&] { return ProcessArgs("swaybg", uid).isEmpty(); }, 5000);
        QProcess::execute("userdel", {user});
    });

    // A home as odd as they come: a quote, a blank, a ; and a $(...).
    QTemporaryDir top;
    QVERIFY(top.isValid());
    QFile::setPermissions(top.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                          QFile::ExeGroup);
    const QString home = top.path() + "/o'brien x;$(touch pwned)";
    const QString runtime = top.path() + "/runtime";
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString& folder : {home, runtime})
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), uid, gid), 0);
    const QString config = top.path() + "/sway.conf";
    {
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("output HEADLESS-1 resolution 640x480\n");
    }
    const QString bitmap = WriteBitmap(top.path() + "/QUORVEL.BMP", Qt::red);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(name);
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("WLR_BACKENDS", "headless");
    env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
    env.insert("WLR_RENDERER", "pixman");
    const auto withEnv = [&](const QStringList& command) {
        QStringList full = as;
        full << "env";
        for (const char* key :
             {"HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "WLR_BACKENDS",
              "WLR_LIBINPUT_NO_DEVICES", "WLR_RENDERER", "SWAYSOCK", "WAYLAND_DISPLAY"}) {
            if (env.contains(key))
                full << QString::fromLatin1(key) + "=" + env.value(key);
        }
        return full + command;
    };

    QProcess sway;
    sway.setWorkingDirectory(home);
    sway.setProcessEnvironment(env);
    sway.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList swayCommand = withEnv({"sway", "-c", config});
    sway.start(swayCommand.first(), swayCommand.mid(1));
    QVERIFY(sway.waitForStarted(5000));
    const auto stopSway = qScopeGuard([&] {
        sway.terminate();
        if (!sway.waitForFinished(5000))
            sway.kill();
    });
    QString socket;
    QVERIFY2(WaitFor([&] {
                 const QStringList sockets =
                     QDir(runtime).entryList({"sway-ipc.*.sock"}, QDir::System);
                 socket = sockets.isEmpty() ? QString() : runtime + "/" + sockets.first();
                 return !socket.isEmpty();
             }),
             "sway did not start");
    env.insert("SWAYSOCK", socket);

    // The back-end runs as the user, in the user's session.
    QProcess child;
    child.setWorkingDirectory(home);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList childCommand = withEnv({QCoreApplication::applicationFilePath(), "--apply",
                                              "sway", home + "/.cache/quorvel", bitmap});
    child.start(childCommand.first(), childCommand.mid(1));
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);

    // sway hands swaybg exactly the copy's path, and ran nothing in it.
    const QString fresh = home + "/.cache/quorvel/wallpaper-a.bmp";
    QVERIFY(QFile::exists(fresh));
    QVERIFY2(WaitFor(
                 [&] {
                     for (const QStringList& args : ProcessArgs("swaybg", uid)) {
                         if (args.contains(fresh))
                             return true;
                     }
                     return false;
                 },
                 5000),
             qPrintable(fresh));
    for (const QString& folder : {home, top.path(), runtime})
        QVERIFY2(!QFile::exists(folder + "/pwned"), qPrintable(folder));

    // Two outputs of different sizes, side by side: each shows its own part,
    // through sway's background command and through a swaybg of ours.
    QString display;
    QVERIFY(WaitFor([&] {
        const QStringList sockets = QDir(runtime).entryList({"wayland-*"}, QDir::System);
        for (const QString& name : sockets) {
            if (!name.endsWith(".lock"))
                display = name;
        }
        return !display.isEmpty();
    }));
    env.insert("WAYLAND_DISPLAY", display);
    const auto runAsUser = [&](const QStringList& command) {
        const QStringList full = withEnv(command);
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(full.first(), full.mid(1));
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    };
    QVERIFY(runAsUser({"swaymsg", "create_output"}));
    QVERIFY(runAsUser({"swaymsg", "output HEADLESS-1 resolution 640x480 position 0 0"}));
    QVERIFY(runAsUser({"swaymsg", "output HEADLESS-2 resolution 400x300 position 640 0"}));
    const QString shot = home + "/shot.png";
    // The output's pixels: false unless the output is w x h and shows
    // `color` all over (its corners, middle and both halves).
    QString seen;
    const auto shows = [&](const QString& output, QSize size, QRgb color) {
        QFile::remove(shot);
        if (!runAsUser({"grim", "-o", output, shot}))
            return false;
        const QImage image(shot);
        seen = output + QString(" %1x%2").arg(image.width()).arg(image.height());
        if (image.size() != size)
            return false;
        const int w = size.width();
        const int h = size.height();
        for (const QPoint p :
             {QPoint(1, 1), QPoint(w - 2, 1), QPoint(w / 4, h / 2), QPoint(w / 2, h / 2),
              QPoint(3 * w / 4, h / 2), QPoint(1, h - 2), QPoint(w - 2, h - 2)}) {
            const QRgb rgb = image.pixel(p) & 0xffffff;
            seen += QString(" %1,%2=%3").arg(p.x()).arg(p.y()).arg(rgb, 6, 16, QChar('0'));
            if (rgb != (color & 0xffffff))
                return false;
        }
        return true;
    };
    // The whole desktop is red on the left and blue on the right; squeezed
    // onto one output it shows both, so only a monitor's own copy passes.
    {
        QImage whole(1040, 480, QImage::Format_RGB32);
        whole.fill(qRgb(200, 20, 20));
        for (int y = 0; y < 300; ++y) {
            for (int x = 640; x < 1040; ++x)
                whole.setPixel(x, y, qRgb(20, 20, 200));
        }
        QVERIFY(whole.save(top.path() + "/WHOLE.BMP", "BMP"));
    }
    struct Row
    {
        const char* desktop;
        QColor first;
        QColor second;
    };
    for (const Row& row :
         {Row{"sway", Qt::green, Qt::yellow}, Row{"swaybg", Qt::cyan, Qt::magenta}}) {
        const QString name = QString::fromLatin1(row.desktop);
        const QString first = top.path() + "/" + name + "-HEADLESS-1.BMP";
        const QString second = top.path() + "/" + name + "-HEADLESS-2.BMP";
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(row.first);
        QVERIFY(image.save(first, "BMP"));
        image = QImage(400, 300, QImage::Format_RGB32);
        image.fill(row.second);
        QVERIFY(image.save(second, "BMP"));
        if (name == "swaybg") {
            // Where sway draws the background itself, its own swaybg would
            // cover ours: it goes first (sway starts none until the outputs
            // change again).
            for (const qint64 pid : Processes("swaybg", uid).keys())
                ::kill(static_cast<pid_t>(pid), SIGTERM);
            QVERIFY(WaitFor([&] { return Processes("swaybg", uid).isEmpty(); }, 5000));
        }
        QVERIFY2(runAsUser({QCoreApplication::applicationFilePath(), "--apply", name,
                            home + "/.cache/quorvel-" + name, top.path() + "/WHOLE.BMP",
                            "HEADLESS-1", "0", "0", "640", "480", first, "HEADLESS-2", "640", "0",
                            "400", "300", second}),
                 row.desktop);
        QVERIFY2(WaitFor([&] {
                     return shows("HEADLESS-1", {640, 480}, row.first.rgb());
                 }),
                 qPrintable(name + ": " + seen));
        QVERIFY2(WaitFor([&] {
                     return shows("HEADLESS-2", {400, 300}, row.second.rgb());
                 }),
                 qPrintable(name + ": " + seen));
    }
}

namespace {

// An X server of its own, 1824 x 768, with two RandR monitors side by side
// (LEFT 1024 x 768, RIGHT 800 x 600), made the display of this process.
class TwoMonitorServer
{
public:
    ~TwoMonitorServer()
    {
        if (m_started)
            qputenv("DISPLAY", m_previous);
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }
    bool start()
    {
        m_xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1824x768x24", "-nolisten", "tcp",
                              "-noreset"});
        if (!m_xvfb.waitForStarted(5000))
            return false;
        QByteArray number;
        if (!WaitFor([&] {
                m_xvfb.waitForReadyRead(100);
                number += m_xvfb.readAllStandardOutput();
                return number.endsWith('\n');
            }))
            return false;
        m_previous = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":" + number.trimmed());
        m_started = true;
        return QProcess::execute("xrandr",
                                 {"--setmonitor", "LEFT", "1024/270x768/203+0+0", "screen"}) == 0 &&
               QProcess::execute("xrandr",
                                 {"--setmonitor", "RIGHT", "800/211x600/158+1024+0", "none"}) == 0;
    }

private:
    QProcess m_xvfb;
    QByteArray m_previous;
    bool m_started = false;
};

const QRgb kLeft = qRgb(200, 20, 20);
const QRgb kRight = qRgb(20, 20, 200);

// The changer's set for that server: the whole desktop, its left part red
// and its right part blue, and one (green) bitmap per monitor.
WallpaperSet TwoMonitorSet(const QString& folder)
{
    QImage image(1824, 768, QImage::Format_RGB32);
    image.fill(kLeft);
    for (int y = 0; y < 768; ++y) {
        for (int x = 1024; x < 1824; ++x)
            image.setPixel(x, y, kRight);
    }
    const QString whole = folder + "/QUORVEL.BMP";
    if (!image.save(whole, "BMP"))
        return {};
    return {whole,
            {MonitorBitmap{"LEFT", QRect(0, 0, 1024, 768),
                           WriteBitmap(folder + "/QUORVEL-LEFT.BMP", Qt::green)},
             MonitorBitmap{"RIGHT", QRect(1024, 0, 800, 600),
                           WriteBitmap(folder + "/QUORVEL-RIGHT.BMP", Qt::green)}}};
}

bool ShowsTwoMonitorSet()
{
    return RootPixel(100, 300) == kLeft && RootPixel(1000, 300) == kLeft &&
           RootPixel(1100, 300) == kRight && RootPixel(1800, 500) == kRight;
}

} // namespace

void TestE2EDesktops::rootPixmapCoversTwoMonitors()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xrandr").isEmpty())
        QSKIP("needs Xvfb and xrandr (packages xvfb, x11-xserver-utils)");
    TwoMonitorServer server;
    QVERIFY(server.start());
    const WallpaperSet set = TwoMonitorSet(m_home.path());
    QVERIFY(!set.desktopPath.isEmpty());

    LinuxWallpaper backend =
        MakeBackend(Desktop::X11, m_home.path() + "/cache/x11", true, RealRootPixmapOps());
    QVERIFY(!backend.wantsMonitorBitmaps());
    QVERIFY(backend.applySet(set));
    // The whole-desktop bitmap as it is: each monitor shows its own part.
    QVERIFY(ShowsTwoMonitorSet());
}

void TestE2EDesktops::lxqtSpansTwoMonitors()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xrandr").isEmpty() ||
        QStandardPaths::findExecutable("pcmanfm-qt").isEmpty())
        QSKIP("needs Xvfb, xrandr and pcmanfm-qt (packages xvfb, x11-xserver-utils, pcmanfm-qt)");
    TwoMonitorServer server;
    QVERIFY(server.start());
    const WallpaperSet set = TwoMonitorSet(m_home.path());
    QVERIFY(!set.desktopPath.isEmpty());

    QProcess desktop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    desktop.setProcessEnvironment(env);
    desktop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    desktop.start("pcmanfm-qt", {"--desktop", "--profile=lxqt"});
    QVERIFY(desktop.waitForStarted(5000));
    const auto stop = qScopeGuard([&] {
        desktop.terminate();
        desktop.waitForFinished(5000);
    });
    auto bus = MakeSessionBus();
    QVERIFY(WaitFor([&] { return bus->hasOwner("org.pcmanfm.PCManFM"); }));
    QTest::qWait(1000);

    // Its stretch mode lays the one picture over both screens.
    LinuxWallpaper backend = MakeBackend(Desktop::Lxqt, m_home.path() + "/cache/lxqt2");
    QVERIFY(!backend.wantsMonitorBitmaps());
    QVERIFY(backend.applySet(set));
    QVERIFY(WaitFor(ShowsTwoMonitorSet, 5000));
}

void TestE2EDesktops::publishingBesideLeavesTheDesktopsPixmap()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (DISPLAY)");
    // A desktop (as pcmanfm does) names a pixmap of its live connection in
    // both atoms.
    QProcess desktop;
    desktop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    desktop.start(QCoreApplication::applicationFilePath(), {"--hold-root-pixmap"});
    QVERIFY(desktop.waitForStarted(5000));
    const auto stop = qScopeGuard([&] {
        desktop.closeWriteChannel();
        if (!desktop.waitForFinished(5000))
            desktop.kill();
    });
    QByteArray line;
    QVERIFY(WaitFor([&] {
        desktop.waitForReadyRead(100);
        line += desktop.readAllStandardOutput();
        return line.endsWith('\n');
    }));
    const unsigned long theirs = line.trimmed().toULong();
    QVERIFY(theirs != 0);

    // Named LXDE, its desktop not found by us: the back-end fails and the
    // root pixmap is published beside.
    LinuxWallpaper backend =
        MakeBackend(Desktop::Lxde, m_home.path() + "/cache/beside", true, RealRootPixmapOps());
    const QString bitmap = WriteBitmap(m_home.path() + "/QUORVEL.BMP", Qt::red);
    QVERIFY(!backend.apply(bitmap));
    x11probe::Connection c;
    const auto ours = x11probe::PixmapProperty(c, "_XROOTPMAP_ID");
    QVERIFY(ours && *ours != theirs);
    QVERIFY2(x11probe::PixmapExists(c, theirs), "the desktop's pixmap was freed");
    QCOMPARE(desktop.state(), QProcess::Running);

    // Our own is freed at the next change, and withdrawn at the clear.
    QVERIFY(!backend.apply(bitmap));
    QVERIFY(!x11probe::PixmapExists(c, *ours));
    const auto second = x11probe::PixmapProperty(c, "_XROOTPMAP_ID");
    QVERIFY(second && *second != *ours);
    backend.apply(QString());
    QVERIFY(!x11probe::PixmapExists(c, *second));
    QVERIFY(!x11probe::PixmapProperty(c, "_XROOTPMAP_ID"));
    QVERIFY(x11probe::PixmapExists(c, theirs));
}

void TestE2EDesktops::lxdeDesktopShowsIt()
{
    for (const char* program : {"Xvfb", "xrandr", "pcmanfm"}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("needs Xvfb, xrandr and pcmanfm (packages xvfb, x11-xserver-utils, pcmanfm)");
    }
    // A server of its own: pcmanfm's desktop covers the whole screen.
    TwoMonitorServer server;
    QVERIFY(server.start());
    const WallpaperSet set = TwoMonitorSet(m_home.path());
    QVERIFY(!set.desktopPath.isEmpty());
    LinuxWallpaper backend = MakeBackend(Desktop::Lxde, m_home.path() + "/cache/lxde");
    QVERIFY(!backend.wantsMonitorBitmaps());
    const QString bitmap = m_home.path() + "/QUORVEL.BMP";

    // No desktop: pcmanfm would answer 0 and store nothing.
    QVERIFY(!backend.apply(WriteBitmap(bitmap, Qt::red)));

    QProcess desktop;
    desktop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    desktop.start("pcmanfm", {"--desktop", "--profile", "LXDE"});
    QVERIFY(desktop.waitForStarted(5000));
    const auto stop = qScopeGuard([&] {
        desktop.terminate();
        desktop.waitForFinished(5000);
    });
    auto commands = MakeCommands();
    QVERIFY(WaitFor(
        [&] {
            return commands->processRuns("pcmanfm", "--desktop") &&
                   QFile::exists(m_home.path() + "/config/pcmanfm/LXDE/desktop-items-0.conf");
        },
        30000));
    QTest::qWait(1000);

    const QColor colors[] = {QColor(220, 40, 30), QColor(30, 50, 210), QColor(40, 200, 60)};
    // One picture for the first monitor, as a change on one monitor.
    const auto shows = [](QColor c) { return RootPixel(500, 300) == c.rgb(); };
    QVERIFY(backend.apply(WriteBitmap(bitmap, colors[0])));
    QVERIFY2(WaitFor([&] { return shows(colors[0]); }, 10000),
             qPrintable(QString::number(RootPixel(500, 300).value_or(0), 16)));
    QVERIFY(backend.apply(WriteBitmap(bitmap, colors[1])));
    QVERIFY(WaitFor([&] { return shows(colors[1]); }, 10000));
    // After the clear (the colour mode), the next change shows again.
    QVERIFY(backend.apply(QString()));
    QVERIFY(backend.apply(WriteBitmap(bitmap, colors[2])));
    QVERIFY(WaitFor([&] { return shows(colors[2]); }, 10000));

    // Two monitors. Where pcmanfm draws one monitor over the whole screen
    // (it keeps no settings file for a second one), its "screen" mode lays
    // the whole desktop's picture over both; where it draws two, only the
    // first would take the picture, and the change says it failed.
    const bool several = QFile::exists(m_home.path() + "/config/pcmanfm/LXDE/desktop-items-1.conf");
    if (several) {
        QVERIFY(!backend.applySet(set));
    } else {
        QVERIFY(backend.applySet(set));
        QVERIFY(WaitFor(ShowsTwoMonitorSet, 10000));
    }

    // Its desktop gone, a change fails.
    desktop.terminate();
    desktop.waitForFinished(5000);
    QVERIFY(WaitFor([&] { return !commands->processRuns("pcmanfm", "--desktop"); }, 10000));
    QVERIFY(!backend.apply(WriteBitmap(bitmap, colors[0])));
}

namespace {

const QString kPlasmaShell = QStringLiteral("org.kde.plasmashell");

// What a script run by plasmashell prints; empty when it does not answer.
QString PlasmaScript(IDBus& bus, const QString& script)
{
    const auto reply =
        bus.call(kPlasmaShell, "/PlasmaShell", "org.kde.PlasmaShell", "evaluateScript", {script});
    return reply && !reply->isEmpty() ? reply->first().toString() : QString();
}

} // namespace

void TestE2EDesktops::plasmaShowsIt()
{
    for (const char* program : {"Xvfb", "xrandr", "plasmashell"}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("needs Xvfb, xrandr and plasmashell (packages xvfb, x11-xserver-utils, "
                  "plasma-workspace, plasma-desktop)");
    }
    TwoMonitorServer server;
    QVERIFY(server.start());
    const WallpaperSet set = TwoMonitorSet(m_home.path());
    QVERIFY(!set.desktopPath.isEmpty());

    // Plasma's helpers (kactivitymanagerd, without which it shows no
    // desktop) are started by the bus, on the bus's display.
    QCOMPARE(QProcess::execute("dbus-update-activation-environment", {"DISPLAY"}), 0);
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    env.insert("KDE_FULL_SESSION", "true");
    env.insert("KDE_SESSION_VERSION", "5");
    env.insert("XDG_CURRENT_DESKTOP", "KDE");
    shell.setProcessEnvironment(env);
    // Into a file, never the test's own output: helpers plasmashell starts
    // (kioslave5) may outlive it and would keep the runner waiting on it.
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.setStandardOutputFile(m_home.path() + "/plasmashell.log");
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.start("plasmashell", {"--no-respawn"});
    QVERIFY(shell.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        shell.terminate();
        if (!shell.waitForFinished(10000))
            shell.kill();
    });
    auto bus = MakeSessionBus();
    // Its desktops answer some seconds after it owns its name.
    QVERIFY2(
        WaitFor(
            [&] { return PlasmaScript(*bus, "print(desktops().length)").trimmed().toInt() > 0; },
            120000),
        qPrintable("plasmashell did not show a desktop: " +
                   ReadAll(m_home.path() + "/plasmashell.log").right(2000)));

    LinuxWallpaper backend = MakeBackend(Desktop::Kde, m_home.path() + "/cache/kde");
    QVERIFY(backend.wantsMonitorBitmaps());
    const QColor color(220, 40, 30);
    QVERIFY(backend.apply(WriteBitmap(m_home.path() + "/QUORVEL.BMP", color)));
    // Every desktop names the copy handed over, and shows it.
    const QString uri =
        QUrl::fromLocalFile(m_home.path() + "/cache/kde/wallpaper-a.bmp").toString();
    const QString readBackScript =
        "var all = desktops(); for (var i = 0; i < all.length; i++) { var d = all[i];"
        " d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];"
        " print(d.readConfig(\"Image\") + \"\\n\"); }";
    const QString readBack = PlasmaScript(*bus, readBackScript);
    QVERIFY2(!readBack.isEmpty(), "no desktop answered");
    for (const QString& line : readBack.split('\n', Qt::SkipEmptyParts))
        QCOMPARE(line, uri);
    QVERIFY(WaitFor([&] { return RootPixel(500, 300) == color.rgb(); }, 20000));

    // Plasma draws one screen over the two monitors: no screen is either
    // monitor, and the whole desktop's picture is handed over instead.
    QVERIFY(backend.applySet(set));
    const QString whole =
        QUrl::fromLocalFile(m_home.path() + "/cache/kde/wallpaper-b.bmp").toString();
    const QString named = PlasmaScript(*bus, readBackScript);
    for (const QString& line : named.split('\n', Qt::SkipEmptyParts))
        QCOMPARE(line, whole);

    // plasmashell gone: the change says so.
    shell.terminate();
    QVERIFY(shell.waitForFinished(20000));
    QVERIFY(WaitFor([&] { return !bus->hasOwner(kPlasmaShell); }, 10000));
    QVERIFY(!backend.apply(WriteBitmap(m_home.path() + "/QUORVEL.BMP", color)));
}

namespace {

// Stands in for a desktop that keeps its root pixmap on its own connection:
// prints the pixmap's id and holds it until its input closes.
int HoldRootPixmap()
{
    x11probe::Connection c;
    if (!c.dpy)
        return 2;
    const int screen = DefaultScreen(c.dpy);
    const Pixmap pixmap = XCreatePixmap(c.dpy, c.root(), 8, 8, DefaultDepth(c.dpy, screen));
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        XChangeProperty(c.dpy, c.root(), XInternAtom(c.dpy, name, False), XA_PIXMAP, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pixmap), 1);
    XSync(c.dpy, False);
    std::printf("%lu\n", pixmap);
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--apply") == 0)
        return ApplyInChild(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--hold-root-pixmap") == 0)
        return HoldRootPixmap();
    QCoreApplication app(argc, argv);
    TestE2EDesktops test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_e2e_desktops.moc"
