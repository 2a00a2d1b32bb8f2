// SPDX-License-Identifier: GPL-3.0-or-later
// The running quorvel driven by quortool over a private session bus, on a
// real X server: status, changes, the hand-over commands, pause and resume,
// one changer per session, quit, and what a command does with no changer.

#include "common/registry.h"
#include "picture/picture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// A default Result has code -1. A time-out or a crash leaves it so, and no comparison with the
// exit codes the tests expect, 0 and 2, can pass by accident.
struct Result
{
    int code = -1;
    QString out;
    QString err;
};

// Gives an empty string when the program is not in PATH; initTestCase turns that into a skip.
QString Tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// A program that cannot start or takes more than ten seconds gives an empty string, the same as
// one that prints nothing. The exit code is not looked at, so an xdotool search without a match
// simply becomes an empty list.
QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The changer's main window when shown: a top-level window (not the icon in
// the tray, not a menu) titled "Quorvel".
QStringList VisibleMainWindows()
{
    QStringList shown;
    // The anchors in the pattern keep out windows whose title merely contains the name.
    const QStringList ids =
        Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Quorvel$")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        // A window that closed since the search has no parent line in this output, so it is left
        // out.
        const QString info =
            Run(QStringLiteral("xwininfo"),
                {QStringLiteral("-children"), QStringLiteral("-stats"), QStringLiteral("-id"), id});
        // The parent is the root window only where no window manager puts windows into frames of
        // its own; under such a one nothing would be listed.
        if (info.contains(QStringLiteral("Parent window id: ")) &&
            info.contains(QStringLiteral("(the root window)")) &&
            !info.contains(QStringLiteral("Override Redirect State: yes")))
            shown << id;
    }
    return shown;
}

} // namespace

// QtTest runs the private slots in the order of their declaration, and the tests build on it:
// noChangerRefuses needs an empty bus, statusAnswers starts the changer that the tests up to
// quitEnds share, and the last two start their own. Moving a slot changes what it finds.
class TestControlDisplay : public QObject
{
    Q_OBJECT
public slots:
    // A public slot, because QtTest would take a private one for a test. It is connected by its
    // signature as text, so the parameter types here and in initTestCase must change together. The
    // names of properties invalidated without a value are ignored.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface == QLatin1String("com.dravenik.Quorvel.Changer"))
            m_changes << changed;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noChangerRefuses();
    void statusAnswers();
    void nextChanges();
    void setNextAndChangeTo();
    void pictureOutsideRefused();
    void pauseAndResume();
    void secondStartShowsTheFirst();
    void nextOnARemovedFolderAnswersAtOnce();
    void quitEnds();
    void secondStartWithoutBusEnds();
    void withoutPrivateFolder();

private:
    Result quortool(const QStringList& args, bool withBus = true);
    QJsonObject status();
    QProcessEnvironment changerEnvironment(bool withBus) const;
    void startChanger(QProcess& p, bool withBus);
    QColor centre(const QString& name) const;

    // Declared first and so destroyed last: the processes below are gone before their folders are
    // deleted.
    QTemporaryDir m_root;
    QString m_folder;
    QProcess m_daemon;
    // Where the private bus listens, as printed by m_daemon. The children get it through their
    // environment; the test's own environment is not changed.
    QString m_address;
    QProcess m_changer;
    QProcess m_trayer;
    // Grows only while the event loop runs, as in the QTRY macros. Waiting for a process does not
    // deliver the signals, they stay queued until then.
    QList<QVariantMap> m_changes;
};

void TestControlDisplay::initTestCase()
{
    // A skip in initTestCase skips all tests of the class.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server");
    for (const char* tool : {"dbus-daemon", "xdotool", "xwininfo", "trayer"})
        if (Tool(tool).isEmpty())
            QSKIP("needs dbus-daemon, xdotool, xwininfo and trayer");

    m_folder = m_root.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("run"))));
    // Only the owner may enter. withoutPrivateFolder shows that the changer does not accept a
    // runtime folder open to all.
    QVERIFY(QFile::setPermissions(m_root.filePath(QStringLiteral("run")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Set in the test's own process, before any child starts: the environments for quorvel and
    // quortool are copied from this one, so both get the same folder.
    qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(m_root.filePath(QStringLiteral("config"))));
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    int n = 0;
    // Gives p1.jpg red, p2.jpg green and p3.jpg blue, which setNextAndChangeTo relies on to tell
    // the pictures apart. The bitmap is overwritten in each round and the last one stays, outside
    // the picture folder, for pictureOutsideRefused.
    for (QColor c : colours) {
        QImage image(64, 48, QImage::Format_RGB888);
        image.fill(c);
        const QString bmp = m_root.filePath(QStringLiteral("fixture.bmp"));
        QVERIFY(image.save(bmp, "BMP"));
        BitmapToJpeg(bmp, m_folder + QStringLiteral("/p%1.jpg").arg(++n));
    }
    TRegistry reg;
    QVERIFY(reg.OpenKey(QLatin1String(kSettingsKey), true));
    reg.WriteString(QStringLiteral("WallpaperFolder"), m_folder);
    // The tests after nextChanges go on talking to the same process, so it has to outlive its
    // changes.
    reg.WriteString(QStringLiteral("ExitOnChange"), QStringLiteral("No"));
    reg.CloseKey();
    // The X server may have been idle for long: no screen saver meanwhile,
    // or the changes would give way to it.
    QVERIFY(reg.OpenKey(QLatin1String(kDesktopKey), true));
    reg.WriteString(QStringLiteral("ScreenSaveTimeOut"), QStringLiteral("86400"));
    reg.CloseKey();

    // Without --nofork the daemon could detach itself, and cleanupTestCase would have no process
    // to kill. The address goes to descriptor 1, standard output, where it is read below.
    m_daemon.start(Tool("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                         QStringLiteral("--print-address=1")});
    QVERIFY(m_daemon.waitForStarted());
    // Waits for a whole line, so that half an address is never taken.
    QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());

    // A named connection of its own, since the address is not that of the user's session bus.
    // cleanupTestCase closes it under the same name.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("test"));
    QVERIFY(bus.isConnected());
    // The empty service name accepts any sender: the changer is not on the bus yet, so there is no
    // owner to name.
    QVERIFY(bus.connect(QString(), QStringLiteral("/com/dravenik/Quorvel"),
                        QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList))));

    // A tray host, so the window goes to the tray and Show brings it back.
    m_trayer.start(Tool("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                    QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                    QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                    QStringLiteral("32")});
    QVERIFY(m_trayer.waitForStarted());
}

void TestControlDisplay::cleanupTestCase()
{
    // The bus goes last, so the changer does not lose it while still running. After a full pass
    // quitEnds has already ended the changer; this catches it when a test failed before.
    for (QProcess* p : {&m_changer, &m_trayer, &m_daemon}) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("test"));
}

QProcessEnvironment TestControlDisplay::changerEnvironment(bool withBus) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The desktop the test happens to run under must not influence the changer.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    if (withBus)
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    else
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // xdotool and xwininfo see only real X windows, so a different platform set outside must not
    // win.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("home/.config")));
    // Every changer started from this environment gets the same runtime folder. Without a bus that
    // is where two of them can still meet, as secondStartWithoutBusEnds needs.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("run")));
    return env;
}

// Returns without waiting, so callers check waitForStarted themselves. The process lives no longer
// than p: destroying a QProcess kills what still runs in it.
void TestControlDisplay::startChanger(QProcess& p, bool withBus)
{
    p.setProcessEnvironment(changerEnvironment(withBus));
    p.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel"), {});
}

Result TestControlDisplay::quortool(const QStringList& args, bool withBus)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both cases are set explicitly, so that an address inherited from the user's session is never
    // used.
    if (withBus)
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    else
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUORVEL_BIN_DIR "/quortool"), args);
    Result r;
    // The limit is far above the ten seconds Run allows, because a command may wait for a whole
    // change. On time-out the untouched Result, code -1, is returned.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // exitCode() means nothing after a crash, so a crash counts as -1 too.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Any failure gives an empty object, whose values read as "" and 0. Callers can therefore poll it:
// while there is no answer, a check such as seconds_left > 60 is just false and is tried again.
QJsonObject TestControlDisplay::status()
{
    const Result r = quortool({QStringLiteral("status"), QStringLiteral("--json")});
    if (r.code != 0)
        return {};
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// A file that is missing or unreadable gives an invalid colour, which Near rejects.
QColor TestControlDisplay::centre(const QString& name) const
{
    const QImage image(m_folder + QLatin1Char('/') + name);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// JPEG is lossy, so each channel may be up to 39 off: against pure green (0, 255, 0), (30, 230,
// 20) passes and (0, 215, 0) does not. An invalid colour reads as black, hence the check on a
// first.
static bool Near(QColor a, QColor b)
{
    return a.isValid() && qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 &&
           qAbs(a.blue() - b.blue()) < 40;
}

void TestControlDisplay::noChangerRefuses()
{
    for (const QStringList& args :
         {QStringList{QStringLiteral("status")}, QStringList{QStringLiteral("next")},
          QStringList{QStringLiteral("change-to"), QStringLiteral("p1.jpg")}}) {
        // Code 2 is how quortool refuses; the reason goes to standard error alone.
        const Result r = quortool(args);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, QStringLiteral("quortool: quorvel is not running\n"));
        QCOMPARE(r.out, QString());
    }
    const Result noBus = quortool({QStringLiteral("next")}, false);
    QCOMPARE(noBus.code, 2);
    QVERIFY(noBus.err.contains(QStringLiteral("quorvel is not running")));
}

void TestControlDisplay::statusAnswers()
{
    startChanger(m_changer, true);
    QVERIFY(m_changer.waitForStarted());
    // The process has started but may not be on the bus yet; until it answers, quortool refuses
    // and status() is empty.
    QTRY_VERIFY_WITH_TIMEOUT(!status().isEmpty(), 20000);
    const QJsonObject s = status();
    // QJsonObject returns its keys sorted, so this list is alphabetical; the plain output below
    // has an order of its own, with the state first.
    QCOMPARE(s.keys(), (QStringList{QStringLiteral("current"), QStringLiteral("folder"),
                                    QStringLiteral("next"), QStringLiteral("seconds_left"),
                                    QStringLiteral("state")}));
    QCOMPARE(s.value(QStringLiteral("folder")).toString(), m_folder);
    QCOMPARE(s.value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
    QVERIFY(s.value(QStringLiteral("seconds_left")).toInt() > 0);

    const Result plain = quortool({QStringLiteral("status")});
    QCOMPARE(plain.code, 0);
    const QStringList lines = plain.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QStringLiteral("state: idle"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("seconds_left: ")));
    QCOMPARE(lines.at(2), QStringLiteral("folder: ") + m_folder);
    // No space after the colon, so that a line without a picture name matches as well.
    QVERIFY(lines.at(3).startsWith(QStringLiteral("current:")));
    QVERIFY(lines.at(4).startsWith(QStringLiteral("next:")));
}

void TestControlDisplay::nextChanges()
{
    // Started by hand, the changer takes it at once; were it refused, the
    // reason must say so.
    Result r = quortool({QStringLiteral("next")});
    if (r.code != 0) {
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith(QStringLiteral("quortool: quorvel is starting; try again in ")),
                 qPrintable(r.err));
        // Every try sends a real `next`, so an unknown number of changes may have happened by the
        // end. That is why the names are read afresh below.
        QTRY_COMPARE_WITH_TIMEOUT(quortool({QStringLiteral("next")}).code, 0, 20000);
    }
    // The first change only prepares a picture and calls for another one a
    // second later; after that the countdown is the full interval.
    QTRY_VERIFY_WITH_TIMEOUT(status().value(QStringLiteral("seconds_left")).toInt() > 60, 10000);
    const QJsonObject before = status();
    QVERIFY(before.value(QStringLiteral("current")).toString().startsWith(QLatin1Char('p')));
    // The picture announced as next must be the one that becomes current after a single `next`.
    const QString prepared = before.value(QStringLiteral("next")).toString();
    QVERIFY(prepared.startsWith(QLatin1Char('p')));

    r = quortool({QStringLiteral("next")});
    QCOMPARE(r.code, 0);
    // Success is silent on both streams.
    QCOMPARE(r.out + r.err, QString());
    const QJsonObject after = status();
    QCOMPARE(after.value(QStringLiteral("current")).toString(), prepared);
    QCOMPARE(after.value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
    QVERIFY(QFileInfo::exists(m_folder + QStringLiteral("/QUORVEL.BMP")));
}

void TestControlDisplay::setNextAndChangeTo()
{
    // The name is matched without regard to case, and status reports it as it is spelled on disk.
    Result r = quortool({QStringLiteral("set-next"), QStringLiteral("P2.JPG")});
    QCOMPARE(r.code, 0);
    QCOMPARE(status().value(QStringLiteral("next")).toString(), QStringLiteral("p2.jpg"));
    // Checked without a retry: the picture must be ready by the time set-next returns.
    QVERIFY(Near(centre(QStringLiteral("NEXTPIC.BMP")), Qt::green));

    // A full path is accepted too, as long as it leads into the folder.
    r = quortool({QStringLiteral("change-to"), m_folder + QStringLiteral("/p3.jpg")});
    QCOMPARE(r.code, 0);
    // Shown at the next tick; the change is over when the state is idle again
    // and the countdown has restarted (p3 may have been current before).
    const auto shown = [this] {
        const QJsonObject s = status();
        return s.value(QStringLiteral("current")).toString() == QLatin1String("p3.jpg") &&
               s.value(QStringLiteral("state")).toString() == QLatin1String("idle") &&
               s.value(QStringLiteral("seconds_left")).toInt() > 60;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
    QVERIFY(Near(centre(QStringLiteral("QUORVEL.BMP")), Qt::blue));
}

void TestControlDisplay::pictureOutsideRefused()
{
    // Kept byte for byte, to show that a refused change-to leaves the prepared picture alone. Were
    // the file missing, this would be empty, but opening it again at the end would fail the test.
    const QByteArray before = [&] {
        QFile f(m_folder + QStringLiteral("/NEXTPIC.BMP"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString outside = m_root.filePath(QStringLiteral("fixture.bmp"));
    // Three ways to be refused: a real picture elsewhere, a path that begins with the folder but
    // leaves it through "..", and a name that does not exist. The message repeats the argument as
    // typed, not resolved.
    for (const QString& arg :
         {outside, m_folder + QStringLiteral("/../fixture.bmp"), QStringLiteral("missing.jpg")}) {
        const Result r = quortool({QStringLiteral("change-to"), arg});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err, QStringLiteral("quortool: %1 is not a picture in %2\n").arg(arg, m_folder));
    }
    QFile f(m_folder + QStringLiteral("/NEXTPIC.BMP"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

void TestControlDisplay::pauseAndResume()
{
    // Drops what earlier tests collected, so that a match must come from the pause below.
    m_changes.clear();
    QCOMPARE(quortool({QStringLiteral("pause")}).code, 0);
    QCOMPARE(status().value(QStringLiteral("state")).toString(), QStringLiteral("paused"));
    QCOMPARE(quortool({QStringLiteral("pause")}).code, 0); // no toggle
    QCOMPARE(status().value(QStringLiteral("state")).toString(), QStringLiteral("paused"));
    // Watchers hear it without polling.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_changes.cbegin(), m_changes.cend(),
                                         [](const QVariantMap& m) {
                                             return m.value(QStringLiteral("State")).toString() ==
                                                    QLatin1String("paused");
                                         }),
                             5000);

    // A pause also holds off a change asked for by hand, and the reason names it.
    const Result refused = quortool({QStringLiteral("next")});
    QCOMPARE(refused.code, 2);
    QVERIFY2(refused.err.contains(QStringLiteral("paused")), qPrintable(refused.err));

    QCOMPARE(quortool({QStringLiteral("resume")}).code, 0);
    QCOMPARE(status().value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
    // A second resume changes nothing either, and the changer is left idle for the next tests.
    QCOMPARE(quortool({QStringLiteral("resume")}).code, 0);
    QCOMPARE(status().value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
}

void TestControlDisplay::secondStartShowsTheFirst()
{
    // The window must be gone first; otherwise finding it afterwards would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(VisibleMainWindows().isEmpty(), 20000);
    QProcess second;
    startChanger(second, true);
    QVERIFY(second.waitForStarted());
    // The second process ends by itself with 0, so a window seen after this belongs to the first.
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!VisibleMainWindows().isEmpty(), 10000);
    QCOMPARE(m_changer.state(), QProcess::Running);
}

// The change's error box does not hold the bus call: `next` answers with the
// reason (instead of running into quortool's time-out), and so does the next
// call (not "busy" while the box waits for its OK).
void TestControlDisplay::nextOnARemovedFolderAnswersAtOnce()
{
    const QString away = m_folder + QStringLiteral(".away");
    // Renamed rather than deleted, so the pictures can come back.
    QVERIFY(QDir().rename(m_folder, away));
    const Result first = quortool({QStringLiteral("next")});
    const Result second = quortool({QStringLiteral("next")});
    // Put back before anything is compared: a failed QCOMPARE leaves the function at once, and the
    // later tests would then find no folder.
    QVERIFY(QDir().rename(away, m_folder));
    for (const Result& r : {first, second}) {
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("No .JPG files found")), qPrintable(r.err));
    }
    QCOMPARE(status().value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
}

void TestControlDisplay::quitEnds()
{
    const Result r = quortool({QStringLiteral("quit")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QString());
    // The answer to quit may arrive before the process has ended, so the end is waited for. The
    // next test also needs this changer gone, as it finds its own window by title alone.
    QVERIFY(m_changer.waitForFinished(10000));
    QCOMPARE(m_changer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_changer.exitCode(), 0);
    QCOMPARE(quortool({QStringLiteral("status")}).code, 2);
}

void TestControlDisplay::secondStartWithoutBusEnds()
{
    QProcess first;
    startChanger(first, false);
    QVERIFY(first.waitForStarted());
    // The second one may start only when the first is fully up; started together, either could be
    // the one that stays.
    QTRY_VERIFY_WITH_TIMEOUT(!VisibleMainWindows().isEmpty(), 20000);
    QProcess second;
    startChanger(second, false);
    QVERIFY(second.waitForStarted());
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // Without a bus `quit` cannot reach it.
    first.kill();
    first.waitForFinished(5000);
}

// $XDG_RUNTIME_DIR open to all (like /tmp) and the fallback folder in the
// cache not this user's own: the changer starts without its single-run lock and says so;
// the screen saver refuses to start, so that no second one can run.
void TestControlDisplay::withoutPrivateFolder()
{
    if (::getuid() != 0)
        QSKIP("needs root to give the fallback folder to another user");
    const QString open = m_root.filePath(QStringLiteral("open"));
    const QString cache = m_root.filePath(QStringLiteral("cache"));
    // Has to be the very path the changer falls back to, host name included; otherwise it could
    // create a private folder of its own and the warning would not come.
    const QString taken = cache + QStringLiteral("/quorvel/run-") + QSysInfo::machineHostName();
    QVERIFY(QDir().mkpath(open) && QDir().mkpath(taken));
    // mkpath is subject to the umask, which commonly takes away write access for others, so the
    // mode is set explicitly.
    QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
    // The test runs as root here, so any owner other than 0 makes the folder someone else's.
    QVERIFY(::chown(QFile::encodeName(taken).constData(), 65534, 65534) == 0);

    QProcess changer;
    // Starts from the usual environment without a bus and replaces only the folders; the screen
    // saver below runs with the same one.
    QProcessEnvironment env = changerEnvironment(false);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), open);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    changer.setProcessEnvironment(env);
    changer.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel"), {});
    QVERIFY(changer.waitForStarted());
    QByteArray errors;
    // Each read returns only what is new, so the text is collected: a warning that arrives in two
    // pieces is still found, and evaluating the condition again does not lose it.
    QTRY_VERIFY_WITH_TIMEOUT((errors += changer.readAllStandardError())
                                 .contains("quorvel: warning: no private runtime folder"),
                             20000);
    QCOMPARE(changer.state(), QProcess::Running);
    changer.kill();
    changer.waitForFinished(5000);

    QProcess saver;
    saver.setProcessEnvironment(env);
    saver.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvsrv"), {QStringLiteral("/S")});
    QVERIFY(saver.waitForStarted());
    // Still running after twenty seconds means it did start. It is killed before QFAIL, which
    // leaves the function.
    if (!saver.waitForFinished(20000)) {
        saver.kill();
        saver.waitForFinished(5000);
        QFAIL("the screen saver ran without its lock");
    }
    QCOMPARE(saver.exitCode(), 2);
    QVERIFY(
        saver.readAllStandardError().contains("quorvsrv: not starting: no private runtime folder"));
    // Neither program may have fallen back on a lock in the folder that is open to all.
    QVERIFY(!QFileInfo::exists(open + QStringLiteral("/QuorvelScreenSaverSemaphore.lock")));
    QVERIFY(!QFileInfo::exists(open + QStringLiteral("/QuorvelChanger.lock")));
}

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestControlDisplay)
#include "tst_control_display.moc"
