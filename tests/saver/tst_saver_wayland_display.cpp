// SPDX-License-Identifier: GPL-3.0-or-later
// The protected saver as the lock of a real wlroots compositor: headless
// sway with two outputs, keys typed through a virtual keyboard that sway's
// own bindings see too. While the saver holds the session, none of them
// fires; the right password gives them back.
#include "common/password.h"
#include "saverfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WaitFor(const std::function<bool()>& condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

// A user of its own for sway, which refuses to run as root.
constexpr const char kUser[] = "quorvel-waylock";

} // namespace

class TestSaverWaylandDisplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void protectedSaverLocksSway();
    void unprotectedSaverEndsAtAnyKey();

private:
    // Runs `command` as the sway user in the session's environment.
    QStringList As(const QStringList& command) const;
    int Run(const QStringList& command, QByteArray* out = nullptr);
    QJsonArray SwayJson(const QString& type);
    QString FocusedWorkspace();
    // The name of the view that has sway's focus, empty when none has.
    QString FocusedView();
    QImage Shot(const QString& output);

    QStringList m_as;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_madeUser = false;
    QTemporaryDir m_top;
    QString m_runtime, m_home, m_config, m_pictures;
    QString m_wayland, m_swaysock;
    QProcess m_sway;
    QProcess m_keyboard;
};

void TestSaverWaylandDisplay::initTestCase()
{
    for (const char* program : {"sway", "swaymsg", "wtype", "grim"}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("needs sway, wtype and grim (packages sway, wtype, grim)");
    }
    QVERIFY(m_top.isValid());
    m_uid = ::getuid();
    m_gid = ::getgid();
    if (m_uid == 0) {
        if (QStandardPaths::findExecutable("runuser").isEmpty())
            QSKIP("needs runuser to start sway as a user");
        if (!::getpwnam(kUser)) {
            if (QProcess::execute("useradd", {"-M", "-s", "/bin/sh", kUser}) != 0)
                QSKIP("cannot make a user for sway");
            m_madeUser = true;
        }
        const passwd* pw = ::getpwnam(kUser);
        QVERIFY(pw);
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        m_as = {"runuser", "-u", kUser, "--"};
        if (QProcess::execute("runuser", {"-u", kUser, "--", "test", "-x",
                                          QString::fromUtf8(QUORVEL_BIN_DIR) + "/quorvsrv"}) != 0)
            QSKIP("the saver is out of reach of a user made for sway");
    }
    ::chmod(QFile::encodeName(m_top.path()).constData(), 0755);
    m_runtime = m_top.path() + "/runtime";
    m_home = m_top.path() + "/home";
    m_config = m_top.path() + "/config";
    m_pictures = m_top.path() + "/pictures";
    for (const QString& folder : {m_runtime, m_home, m_config, m_pictures})
        QVERIFY(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(m_runtime).constData(), 0700);

    // Two pictures, so each output shows one of two known colours.
    QVERIFY(saverfixture::WriteJpeg(m_pictures + "/red.jpg", QSize(320, 240), Qt::red));
    QVERIFY(saverfixture::WriteJpeg(m_pictures + "/blue.jpg", QSize(320, 240), Qt::blue));
    qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(m_config));
    saverfixture::WriteSettings({{"WallpaperFolder", m_pictures},
                                 {"AccessKey", int('Q')},
                                 {"AccessShift", 0},
                                 {"AccessTimes", 2},
                                 {"AccessPassword", quorvel::HashAccessPassword("Secret")},
                                 {"ScreenSaverInterval", 300}});
    QVERIFY(QProcess::execute("chown", {"-R", QString::number(m_uid) + ":" + QString::number(m_gid),
                                        m_runtime, m_home, m_config, m_pictures}) == 0);

    QFile conf(m_top.path() + "/sway.conf");
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("output HEADLESS-1 resolution 640x480\n");
    conf.write(QStringLiteral("bindsym F5 exec touch %1/fired\n").arg(m_home).toUtf8());
    conf.write("bindsym F6 workspace 3\n");
    conf.write("bindsym F7 kill\n");
    conf.close();

    m_sway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sway.setStandardOutputFile(QProcess::nullDevice());
    const QStringList sway = As({"sway", "-c", conf.fileName()});
    m_sway.start(sway.first(), sway.mid(1));
    QVERIFY(m_sway.waitForStarted(5000));
    QVERIFY2(WaitFor(
                 [&] {
                     const QStringList names = QDir(m_runtime).entryList(
                         {"wayland-*", "sway-ipc.*.sock"}, QDir::System | QDir::Files);
                     for (const QString& name : names) {
                         if (name.startsWith("sway-ipc"))
                             m_swaysock = m_runtime + "/" + name;
                         else if (!name.endsWith(".lock"))
                             m_wayland = name;
                     }
                     return !m_wayland.isEmpty() && !m_swaysock.isEmpty();
                 },
                 20000),
             "sway did not start");
    QVERIFY(WaitFor([&] { return Run({"swaymsg", "-t", "get_version"}) == 0; }, 20000));
    QCOMPARE(Run({"swaymsg", "create_output"}), 0);
    QVERIFY(WaitFor([&] { return SwayJson("get_outputs").size() == 2; }, 10000));

    // One virtual keyboard for the whole test: a wtype that came and went
    // alone would be gone before anyone bound it.
    const QStringList keyboard = As({"wtype", "-s", "3600000", "-k", "F24"});
    m_keyboard.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_keyboard.start(keyboard.first(), keyboard.mid(1));
    QVERIFY(m_keyboard.waitForStarted(5000));
    QTest::qWait(500);
}

void TestSaverWaylandDisplay::cleanupTestCase()
{
    for (QProcess* process : {&m_keyboard, &m_sway}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        // runuser passes the signal on to its child.
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    if (m_madeUser) {
        QTest::qWait(500);
        QProcess::execute("userdel", {kUser});
    }
}

QStringList TestSaverWaylandDisplay::As(const QStringList& command) const
{
    QStringList full = m_as;
    full << "env"
         << "-u"
         << "DISPLAY"
         << "-u"
         << "DBUS_SESSION_BUS_ADDRESS"
         << "HOME=" + m_home << "XDG_RUNTIME_DIR=" + m_runtime << "QUORVEL_CONFIG_DIR=" + m_config
         << "WLR_BACKENDS=headless"
         << "WLR_LIBINPUT_NO_DEVICES=1"
         << "WLR_RENDERER=pixman";
    if (!m_wayland.isEmpty())
        full << "WAYLAND_DISPLAY=" + m_wayland;
    if (!m_swaysock.isEmpty())
        full << "SWAYSOCK=" + m_swaysock;
    return full + command;
}

int TestSaverWaylandDisplay::Run(const QStringList& command, QByteArray* out)
{
    QProcess process;
    const QStringList full = As(command);
    process.start(full.first(), full.mid(1));
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QJsonArray TestSaverWaylandDisplay::SwayJson(const QString& type)
{
    QByteArray out;
    if (Run({"swaymsg", "-r", "-t", type}, &out) != 0)
        return {};
    return QJsonDocument::fromJson(out).array();
}

QString TestSaverWaylandDisplay::FocusedWorkspace()
{
    for (const QJsonValue& workspace : SwayJson("get_workspaces")) {
        if (workspace.toObject().value("focused").toBool())
            return workspace.toObject().value("name").toString();
    }
    return {};
}

QString TestSaverWaylandDisplay::FocusedView()
{
    QByteArray out;
    if (Run({"swaymsg", "-r", "-t", "get_tree"}, &out) != 0)
        return {};
    std::function<QString(const QJsonObject&)> find = [&](const QJsonObject& node) -> QString {
        if (node.value("focused").toBool() && node.value("type").toString() == "con")
            return node.value("name").toString();
        for (const char* key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue child : node.value(key).toArray()) {
                const QString name = find(child.toObject());
                if (!name.isEmpty())
                    return name;
            }
        }
        return {};
    };
    return find(QJsonDocument::fromJson(out).object());
}

QImage TestSaverWaylandDisplay::Shot(const QString& output)
{
    const QString path = m_home + "/shot-" + output + ".png";
    QFile::remove(path);
    if (Run({"grim", "-o", output, path}) != 0)
        return {};
    return QImage(path);
}

namespace {

// A picture colour as JPEG brings it back.
bool IsPicture(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return g < 60 && ((r > 190 && b < 60) || (b > 190 && r < 60));
}

} // namespace

void TestSaverWaylandDisplay::protectedSaverLocksSway()
{
    const QString fired = m_home + "/fired";
    // The new output took the focus with a workspace of its own: back to
    // the first, so that the binding's "workspace 3" would be a change.
    QCOMPARE(Run({"swaymsg", "workspace", "1"}), 0);
    const QString before = FocusedWorkspace();
    QCOMPARE(before, QStringLiteral("1"));

    QProcess saver;
    saver.setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList command = As(
        {"env", "QT_QPA_PLATFORM=wayland", QString::fromUtf8(QUORVEL_BIN_DIR) + "/quorvsrv", "/S"});
    saver.start(command.first(), command.mid(1));
    QVERIFY(saver.waitForStarted(5000));
    const auto stopSaver = qScopeGuard([&] {
        if (saver.state() != QProcess::NotRunning) {
            saver.kill();
            saver.waitForFinished(5000);
        }
    });
    QByteArray errors;
    QVERIFY2(WaitFor(
                 [&] {
                     errors += saver.readAllStandardError();
                     return errors.contains("the session is locked") ||
                            saver.state() == QProcess::NotRunning;
                 },
                 30000),
             errors.constData());
    QVERIFY2(errors.contains("wlr layer shell + input inhibitor"), errors.constData());

    // Sway's own bindings: a command, a workspace switch, closing the
    // focused window. None may fire while the saver holds the session.
    for (const char* key : {"F5", "F6", "F7"})
        QCOMPARE(Run({"wtype", "-k", key}), 0);
    QTest::qWait(1500);
    QVERIFY(!QFile::exists(fired));
    QCOMPARE(FocusedWorkspace(), before);
    QCOMPARE(saver.state(), QProcess::Running);

    // Over IPC the workspace does change, yet every output still shows the
    // slideshow on top.
    QCOMPARE(Run({"swaymsg", "workspace", "3"}), 0);
    QTest::qWait(500);
    for (const QString& output : {QStringLiteral("HEADLESS-1"), QStringLiteral("HEADLESS-2")}) {
        QImage shot;
        QVERIFY2(WaitFor(
                     [&] {
                         shot = Shot(output);
                         return !shot.isNull() &&
                                IsPicture(shot.pixel(shot.width() / 2, shot.height() / 2));
                     },
                     10000),
                 qPrintable(output + " does not show the slideshow"));
    }

    // An output added while the saver holds the session is covered too.
    QCOMPARE(Run({"swaymsg", "create_output"}), 0);
    QVERIFY(WaitFor([&] { return SwayJson("get_outputs").size() == 3; }, 10000));
    QImage added;
    QVERIFY2(WaitFor(
                 [&] {
                     added = Shot("HEADLESS-3");
                     return !added.isNull() &&
                            IsPicture(added.pixel(added.width() / 2, added.height() / 2));
                 },
                 10000),
             "the added output does not show the slideshow");

    // Two wrong letters bring the prompt, drawn over the first output's
    // picture.
    QCOMPARE(Run({"wtype", "-k", "x"}), 0);
    QCOMPARE(Run({"wtype", "-k", "y"}), 0);
    QVERIFY2(WaitFor(
                 [&] {
                     const QImage shot = Shot("HEADLESS-1");
                     return !shot.isNull() &&
                            !IsPicture(shot.pixel(shot.width() / 2, shot.height() / 2)) &&
                            IsPicture(shot.pixel(10, 10));
                 },
                 10000),
             "no prompt over the slideshow");

    // A wrong password keeps the saver and the lock.
    QCOMPARE(Run({"wtype", "wrong"}), 0);
    QCOMPARE(Run({"wtype", "-k", "Return"}), 0);
    QTest::qWait(1500);
    QCOMPARE(saver.state(), QProcess::Running);
    QCOMPARE(Run({"wtype", "-k", "F5"}), 0);
    QTest::qWait(1000);
    QVERIFY(!QFile::exists(fired));

    // The right one, in another letter case, ends it.
    QCOMPARE(Run({"wtype", "secret"}), 0);
    QCOMPARE(Run({"wtype", "-k", "Return"}), 0);
    QVERIFY(saver.waitForFinished(15000));
    QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(saver.exitCode(), 0);

    // And the bindings are back.
    QCOMPARE(Run({"wtype", "-k", "F5"}), 0);
    QVERIFY(WaitFor([&] { return QFile::exists(fired); }, 10000));
}

// Without an access key any key ends the slideshow: one its window
// receives, and one typed while sway had given the keyboard to nobody (as
// happens while the window is still being mapped), which the saver learns
// from the compositor's idle notifications.
void TestSaverWaylandDisplay::unprotectedSaverEndsAtAnyKey()
{
    saverfixture::WriteSettings({{"WallpaperFolder", m_pictures},
                                 {"AccessKey", 0},
                                 {"ScreenSaverInterval", 300}});
    QVERIFY(QProcess::execute("chown", {"-R", QString::number(m_uid) + ":" + QString::number(m_gid),
                                        m_config}) == 0);

    for (const bool focused : {true, false}) {
        const QString round = focused ? "with focus" : "without focus";
        QCOMPARE(Run({"swaymsg", "workspace", "1"}), 0);
        QProcess saver;
        const QStringList command = As({"env", "QT_QPA_PLATFORM=wayland",
                                        QString::fromUtf8(QUORVEL_BIN_DIR) + "/quorvsrv", "/S"});
        saver.start(command.first(), command.mid(1));
        QVERIFY(saver.waitForStarted(5000));
        const auto stopSaver = qScopeGuard([&] {
            if (saver.state() != QProcess::NotRunning) {
                saver.kill();
                saver.waitForFinished(5000);
            }
        });
        QVERIFY2(WaitFor([&] { return FocusedView() == "SaverForm"; }, 30000), qPrintable(round));
        if (!focused) {
            // An empty workspace takes the keyboard from every window.
            QCOMPARE(Run({"swaymsg", "workspace", "9"}), 0);
            QVERIFY(WaitFor([&] { return FocusedWorkspace() == "9"; }, 10000));
            QVERIFY(FocusedView().isEmpty());
        }
        // A still moment first, as before any key that ends a saver.
        QTest::qWait(1500);
        QCOMPARE(saver.state(), QProcess::Running);
        QCOMPARE(Run({"wtype", "-k", "x"}), 0);
        QVERIFY2(saver.waitForFinished(15000), qPrintable(round));
        QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(saver.exitCode(), 0);
    }
}

QTEST_GUILESS_MAIN(TestSaverWaylandDisplay)
#include "tst_saver_wayland_display.moc"
