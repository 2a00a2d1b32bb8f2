// SPDX-License-Identifier: GPL-3.0-or-later
// The real changer in a headless sway session of a user of its own: the
// screen saver started from the compositor's idle notifications, the
// tray item in a swaybar that starts after the changer, and the wallpaper on
// two outputs at a change and at the next start.
#include "common/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(200);
    }
    return true;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Live processes of `uid`, by their command name.
QList<qint64> Pids(uid_t uid, const QString& name = {})
{
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        struct stat st
        {
        };
        if (!numeric || ::stat(QFile::encodeName("/proc/" + entry).constData(), &st) != 0 ||
            st.st_uid != uid)
            continue;
        if (!name.isEmpty() && ReadAll("/proc/" + entry + "/comm").trimmed() != name.toUtf8())
            continue;
        found << pid;
    }
    return found;
}

// sway, a session bus and the programs, as a user made for them when the
// test runs as root (sway refuses root).
class SwaySession
{
public:
    ~SwaySession() { stop(); }

    QString start()
    {
        for (const char* program :
             {"sway", "swaymsg", "swaybar", "wtype", "dbus-daemon", "dbus-send"}) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                return QStringLiteral("needs %1 (packages sway, wtype, dbus)").arg(program);
        }
        m_uid = ::getuid();
        m_gid = ::getgid();
        if (m_uid == 0) {
            if (QStandardPaths::findExecutable("runuser").isEmpty())
                return "needs runuser";
            // Named for this run: two runs on one machine never share it
            // (the end of a run ends every process of its user).
            const QString user =
                QStringLiteral("quorvel-wayidle%1").arg(QCoreApplication::applicationPid());
            if (!::getpwnam(user.toUtf8().constData())) {
                if (QProcess::execute("useradd", {"-M", "-s", "/bin/sh", user}) != 0)
                    return "cannot make a user for sway";
                m_madeUser = user;
            }
            const passwd* pw = ::getpwnam(user.toUtf8().constData());
            if (!pw)
                return "no user for sway";
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
            m_as = {"runuser", "-u", user, "--"};
            if (QProcess::execute(
                    "runuser", {"-u", user, "--", "test", "-x", QUORVEL_BIN_DIR "/quorvel"}) != 0)
                return "the built programs are out of reach of a user made for sway";
        }
        if (!m_top.isValid())
            return "no temporary folder";
        QFile::setPermissions(m_top.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther |
                                                QFile::ReadGroup | QFile::ExeGroup);
        home = m_top.path() + "/home";
        runtime = m_top.path() + "/runtime";
        configDir = home + "/.config/quorvel";
        QDir().mkpath(configDir);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            QFile f(m_top.path() + "/sway.conf");
            if (!f.open(QIODevice::WriteOnly))
                return "cannot write the sway config";
            // The bar is declared but started by the test, after the changer.
            f.write("output HEADLESS-1 resolution 1024x768\n"
                    "bar {\n  id b0\n  swaybar_command true\n  tray_output *\n}\n");
        }
        chownAll();

        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("QUORVEL_CONFIG_DIR", configDir);
        env.insert("WLR_BACKENDS", "headless");
        env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        env.insert("WLR_RENDERER", "pixman");
        env.insert("QT_QPA_PLATFORM", "wayland");
        spawn({"sway", "-c", m_top.path() + "/sway.conf"});
        QString socket;
        if (!WaitFor(
                [&] {
                    const QStringList sockets =
                        QDir(runtime).entryList({"sway-ipc.*.sock"}, QDir::System);
                    const QStringList displays =
                        QDir(runtime).entryList({"wayland-*"}, QDir::System);
                    if (sockets.isEmpty() || displays.isEmpty())
                        return false;
                    socket = runtime + "/" + sockets.first();
                    for (const QString& d : displays) {
                        if (!d.endsWith(".lock"))
                            env.insert("WAYLAND_DISPLAY", d);
                    }
                    return env.contains("WAYLAND_DISPLAY");
                },
                20000))
            return "sway did not start";
        env.insert("SWAYSOCK", socket);

        QProcess* bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                              QProcess::SeparateChannels);
        QByteArray address;
        WaitFor(
            [&] {
                bus->waitForReadyRead(100);
                address += bus->readAllStandardOutput();
                return address.contains('\n');
            },
            20000);
        if (address.trimmed().isEmpty())
            return "no session bus";
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address.trimmed()));
        // One virtual keyboard for the whole run: a wtype alone creates and
        // destroys its own before clients bind it.
        spawn({"wtype", "-s", "3600000", "-k", "F24"});
        return {};
    }

    QStringList as(const QStringList& command) const
    {
        QStringList full = m_as;
        // Only the session's own variables: none of the test runner's
        // (its DISPLAY, its bus, its Qt platform).
        full << "env"
             << "-i";
        for (const QString& key : env.keys())
            full << key + "=" + env.value(key);
        return full + command;
    }

    QProcess* spawn(const QStringList& command,
                    QProcess::ProcessChannelMode mode = QProcess::ForwardedChannels)
    {
        auto* p = new QProcess;
        m_processes.emplace_back(p);
        p->setWorkingDirectory(m_top.path());
        p->setProcessChannelMode(mode);
        const QStringList full = as(command);
        p->start(full.first(), full.mid(1));
        p->waitForStarted(10000);
        return p;
    }

    // Runs to its end; its standard output.
    QByteArray run(const QStringList& command, int* exitCode = nullptr)
    {
        QProcess p;
        p.setWorkingDirectory(m_top.path());
        const QStringList full = as(command);
        p.start(full.first(), full.mid(1));
        p.waitForFinished(30000);
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return p.readAllStandardOutput();
    }

    // The store as the user's programs read it, written by the test.
    void writeSettings(const QString& timeout, const QString& disable)
    {
        qputenv("QUORVEL_CONFIG_DIR", configDir.toUtf8());
        quorvel::TRegistry reg;
        reg.OpenKey(QLatin1String(quorvel::kDesktopKey), true);
        reg.WriteString("ScreenSaveActive", "1");
        reg.WriteString("ScreenSaveTimeOut", timeout);
        reg.CloseKey();
        reg.OpenKey(QLatin1String(quorvel::kSettingsKey), true);
        reg.WriteString("DisableScreenSaver", disable);
        reg.CloseKey();
        chownAll();
    }

    QList<qint64> pids(const QString& name) const { return Pids(m_uid, name); }

    void end(const QString& name)
    {
        for (const qint64 pid : pids(name))
            ::kill(pid_t(pid), SIGTERM);
        WaitFor([&] { return pids(name).isEmpty(); }, 10000);
        for (const qint64 pid : pids(name))
            ::kill(pid_t(pid), SIGKILL);
    }

    // The changer's window as sway shows it: a mapped view titled "Quorvel".
    bool windowShown()
    {
        const QJsonDocument tree =
            QJsonDocument::fromJson(run({"swaymsg", "-r", "-t", "get_tree"}));
        std::function<bool(const QJsonObject&)> find = [&](const QJsonObject& node) {
            if (node.value("name").toString() == "Quorvel" && node.value("visible").toBool())
                return true;
            for (const char* key : {"nodes", "floating_nodes"}) {
                for (const QJsonValue child : node.value(key).toArray()) {
                    if (find(child.toObject()))
                        return true;
                }
            }
            return false;
        };
        return find(tree.object());
    }

    QProcessEnvironment env;
    QString home;
    QString runtime;
    QString configDir;

private:
    void chownAll()
    {
        if (m_as.isEmpty())
            return;
        QProcess::execute("chown",
                          {"-R", QStringLiteral("%1:%2").arg(m_uid).arg(m_gid), m_top.path()});
    }

    void stop()
    {
        // Every process of the session was started here; the user's
        // processes are all of them.
        for (auto& p : m_processes) {
            if (p->state() != QProcess::NotRunning)
                p->terminate();
        }
        if (!m_madeUser.isEmpty()) {
            for (const qint64 pid : Pids(m_uid))
                ::kill(pid_t(pid), SIGTERM);
            WaitFor([&] { return Pids(m_uid).isEmpty(); }, 10000);
            for (const qint64 pid : Pids(m_uid))
                ::kill(pid_t(pid), SIGKILL);
        }
        for (auto& p : m_processes) {
            if (!p->waitForFinished(5000))
                p->kill();
        }
        m_processes.clear();
        if (!m_madeUser.isEmpty())
            QProcess::execute("userdel", {m_madeUser});
        m_madeUser.clear();
    }

    QTemporaryDir m_top;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QStringList m_as;
    QString m_madeUser;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace

class TestE2ESway : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void saverStartsFromCompositorIdle();
    void noSaverWhenDisabled();
    void trayItemInLateBar();
    void startShowsEachOutputItsPart();

private:
    std::unique_ptr<SwaySession> m_session;
};

void TestE2ESway::initTestCase()
{
    m_session = std::make_unique<SwaySession>();
    const QString why = m_session->start();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestE2ESway::cleanupTestCase()
{
    m_session.reset();
}

void TestE2ESway::saverStartsFromCompositorIdle()
{
    SwaySession& s = *m_session;
    s.writeSettings("5", "No");
    s.spawn({QUORVEL_BIN_DIR "/quorvel"});
    const auto quit = qScopeGuard([&] {
        s.end("quorvel");
        s.end("quorvsrv");
    });

    // No input at all: the saver within 15 s.
    QVERIFY2(WaitFor([&] { return !s.pids("quorvsrv").isEmpty(); }, 20000), "no saver from idle");

    // The saver ended without input (its own key handling is the saver's
    // tests'): the same idle period, so no second start.
    s.end("quorvsrv");
    QTest::qWait(4000);
    QVERIFY2(s.pids("quorvsrv").isEmpty(), "a second saver in the same idle period");

    // A key starts the count again: nothing before the timeout, then the
    // saver again.
    int code = -1;
    s.run({"wtype", "-k", "Shift_L"}, &code);
    QCOMPARE(code, 0);
    QElapsedTimer sinceKey;
    sinceKey.start();
    QVERIFY2(WaitFor([&] { return !s.pids("quorvsrv").isEmpty(); }, 20000),
             "no saver after the key and the timeout");
    QVERIFY2(sinceKey.elapsed() >= 4000, qPrintable(QString::number(sinceKey.elapsed())));
}

void TestE2ESway::noSaverWhenDisabled()
{
    SwaySession& s = *m_session;
    s.writeSettings("5", "Yes");
    s.spawn({QUORVEL_BIN_DIR "/quorvel"});
    const auto quit = qScopeGuard([&] {
        s.end("quorvel");
        s.end("quorvsrv");
    });
    QVERIFY(WaitFor([&] { return !s.pids("quorvel").isEmpty(); }, 10000));
    QTest::qWait(15000);
    QVERIFY(!s.pids("quorvel").isEmpty());
    QVERIFY(s.pids("quorvsrv").isEmpty());
}

void TestE2ESway::trayItemInLateBar()
{
    SwaySession& s = *m_session;
    s.writeSettings("600", "No");
    // As a sway config's "exec quorvel" starts it: before the bar.
    s.spawn({QUORVEL_BIN_DIR "/quorvel", "--autostart"});
    const auto quit = qScopeGuard([&] {
        s.end("quorvel");
        s.end("swaybar");
    });
    QVERIFY2(WaitFor([&] { return s.windowShown(); }, 20000), "the window did not show");
    s.spawn({"swaybar", "-b", "b0"});

    const QStringList get = {"dbus-send",
                             "--session",
                             "--print-reply",
                             "--dest=org.kde.StatusNotifierWatcher",
                             "/StatusNotifierWatcher",
                             "org.freedesktop.DBus.Properties.Get",
                             "string:org.kde.StatusNotifierWatcher",
                             "string:RegisteredStatusNotifierItems"};
    QString item;
    QVERIFY2(WaitFor(
                 [&] {
                     const QString reply = QString::fromUtf8(s.run(get));
                     const qsizetype at = reply.indexOf("org.kde.StatusNotifierItem-");
                     if (at < 0)
                         return false;
                     // swaybar lists the name with the object path after it.
                     item = reply.mid(at, reply.indexOf('"', at) - at).section('/', 0, 0);
                     return true;
                 },
                 20000),
             "the item is not in RegisteredStatusNotifierItems");

    // Into the tray: at the fifth tick, or by "&Hide" (Alt+H) where the
    // bar came after it.
    if (!WaitFor([&] { return !s.windowShown(); }, 8000))
        s.run({"wtype", "-M", "alt", "-k", "h", "-m", "alt"});
    QVERIFY2(WaitFor([&] { return !s.windowShown(); }, 10000), "the window did not hide");

    // swaybar's right button: SecondaryActivate, which shows the window on
    // Wayland.
    int code = -1;
    s.run({"dbus-send", "--session", "--print-reply", "--dest=" + item, "/StatusNotifierItem",
           "org.kde.StatusNotifierItem.SecondaryActivate", "int32:10", "int32:10"},
          &code);
    QCOMPARE(code, 0);
    QVERIFY2(WaitFor([&] { return s.windowShown(); }, 10000),
             "SecondaryActivate did not show the window");
}

namespace {

// Whether `output`'s pixels, read with grim, are those of `bitmap` (the
// same size, each channel within 3 at points over its whole width).
bool OutputShows(SwaySession& s, const QString& output, const QString& bitmap, QString* seen)
{
    const QString shot = s.home + "/shot.png";
    QFile::remove(shot);
    int code = -1;
    s.run({"grim", "-o", output, shot}, &code);
    const QImage image(shot);
    const QImage expected(bitmap);
    *seen = QStringLiteral("%1 %2x%3").arg(output).arg(image.width()).arg(image.height());
    if (code != 0 || image.isNull() || expected.isNull() || image.size() != expected.size())
        return false;
    const int w = image.width();
    const int h = image.height();
    for (int x = 2; x < w; x += (w - 4) / 8) {
        for (const int y : {2, h / 2, h - 3}) {
            const QRgb a = image.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            *seen += QStringLiteral(" %1,%2=%3/%4")
                         .arg(x)
                         .arg(y)
                         .arg(a & 0xffffff, 6, 16)
                         .arg(b & 0xffffff, 6, 16);
            if (std::abs(qRed(a) - qRed(b)) > 3 || std::abs(qGreen(a) - qGreen(b)) > 3 ||
                std::abs(qBlue(a) - qBlue(b)) > 3)
                return false;
        }
    }
    return true;
}

} // namespace

void TestE2ESway::startShowsEachOutputItsPart()
{
    SwaySession& s = *m_session;
    if (QStandardPaths::findExecutable("grim").isEmpty())
        QSKIP("needs grim");
    // Two outputs of different sizes, one picture each.
    const QString pictures = s.home + "/pictures";
    QVERIFY(QDir().mkpath(pictures));
    QImage picture(1600, 1200, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    QVERIFY(picture.save(pictures + "/red.jpg", "JPG"));
    picture.fill(QColor(40, 40, 200));
    QVERIFY(picture.save(pictures + "/blue.jpg", "JPG"));
    {
        qputenv("QUORVEL_CONFIG_DIR", s.configDir.toUtf8());
        quorvel::TRegistry reg;
        reg.OpenKey(QLatin1String(quorvel::kSettingsKey), true);
        reg.WriteString("WallpaperFolder", pictures);
        reg.WriteString("EachMonitor", "Yes");
        reg.CloseKey();
    }
    s.writeSettings("600", "Yes");
    int code = -1;
    s.run({"swaymsg", "create_output"}, &code);
    QCOMPARE(code, 0);
    s.run({"swaymsg", "output HEADLESS-2 resolution 400x300 position 1024 0"}, &code);
    QCOMPARE(code, 0);
    // The changer's window out of the way of the background.
    s.run({"swaymsg", "for_window [title=\"Quorvel\"] move scratchpad"}, &code);
    QCOMPARE(code, 0);

    const QString first = pictures + "/QUORVEL-HEADLESS-1.BMP";
    const QString second = pictures + "/QUORVEL-HEADLESS-2.BMP";
    QString seen;
    {
        // Started by hand: the first change comes at the fifth tick.
        s.spawn({QUORVEL_BIN_DIR "/quorvel"});
        const auto quit = qScopeGuard([&] { s.end("quorvel"); });
        QVERIFY2(WaitFor([&] { return QFile::exists(first) && QFile::exists(second); }, 30000),
                 "no bitmap per output");
        QVERIFY2(WaitFor([&] { return OutputShows(s, "HEADLESS-1", first, &seen); }, 20000),
                 qPrintable(seen));
        QVERIFY2(WaitFor([&] { return OutputShows(s, "HEADLESS-2", second, &seen); }, 20000),
                 qPrintable(seen));
    }
    // sway forgets the background (as at the next login); the next start,
    // long before its first change, hands each output its own part again.
    s.run({"swaymsg", "output * bg #000000 solid_color"}, &code);
    QCOMPARE(code, 0);
    QVERIFY(WaitFor([&] { return !OutputShows(s, "HEADLESS-1", first, &seen); }, 20000));
    s.spawn({QUORVEL_BIN_DIR "/quorvel", "--autostart"});
    const auto quit = qScopeGuard([&] { s.end("quorvel"); });
    QVERIFY2(WaitFor([&] { return OutputShows(s, "HEADLESS-1", first, &seen); }, 20000),
             qPrintable(seen));
    QVERIFY2(WaitFor([&] { return OutputShows(s, "HEADLESS-2", second, &seen); }, 20000),
             qPrintable(seen));
}

QTEST_GUILESS_MAIN(TestE2ESway)
#include "test_e2e_sway.moc"
