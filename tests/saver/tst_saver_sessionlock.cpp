// SPDX-License-Identifier: GPL-3.0-or-later
// The protected saver on ext-session-lock-v1, against a test compositor that
// offers nothing else: it locks, gives every output a lock surface with a
// buffer of the configured size, reads the keys from the seat, and unlocks
// only after the right password. Killed, it leaves the session locked.
#include "common/password.h"
#include "lockserver.h"
#include "saverfixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <linux/input-event-codes.h>
#include <sys/stat.h>

using locktest::LockServer;

namespace {

// The position in this list is the output number that a lock surface reports: output 1 must be
// configured as 800x600. A number outside the list gives an invalid size from value(), which fails
// the comparison.
const QList<QSize> kOutputs = {QSize(640, 480), QSize(800, 600)};

// A picture colour as JPEG brings it back.
bool IsPicture(QRgb pixel)
{
    // Pure red (255, 0, 0) passes by the first pair and pure blue (0, 0, 255) by the second, with
    // room for JPEG rounding. Black fails because neither red nor blue exceeds 190, white because
    // its green is not below 60.
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return g < 60 && ((r > 190 && b < 60) || (b > 190 && r < 60));
}

// A surface without a frame yet counts as showing no picture; the null test must come first, as
// there is no pixel to read then.
bool CentreIsPicture(const LockServer::LockSurface* surface)
{
    const QImage& frame = surface->lastFrame;
    return !frame.isNull() && IsPicture(frame.pixel(frame.width() / 2, frame.height() / 2));
}

} // namespace

// The compositor lives in this process and the saver in a child, so the server makes progress only
// while a test pumps it. Waits therefore go through PumpUntil or server.pump, since a plain
// blocking wait would leave the saver without answers. The tests differ in how the server answers
// the lock request and in how the saver ends.
class TestSaverSessionLock : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void locksAndUnlocksOnlyWithThePassword();
    void killedSaverLeavesTheSessionLocked();
    void refusedLockFallsBack();

private:
    void StartSaver(QProcess& saver);
    bool PumpUntil(LockServer& server, const std::function<bool()>& condition, int ms);
    bool WaitLocked(LockServer& server, QProcess& saver);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_socket;
};

// Runs before each test function, so each gets fresh folders; replacing m_dir deletes the previous
// ones.
void TestSaverSessionLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString runtime = m_dir->path() + "/runtime";
    const QString pictures = m_dir->path() + "/pictures";
    QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(pictures));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    // The server's socket lands in this process's XDG_RUNTIME_DIR.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // StartSaver copies this process's environment, so this folder and the runtime folder above
    // reach the saver without being named there.
    qputenv("QUORVEL_CONFIG_DIR", QFile::encodeName(m_dir->path() + "/config"));
    m_socket = QStringLiteral("quorvel-lock-test");
    QVERIFY(saverfixture::WriteJpeg(pictures + "/red.jpg", QSize(320, 240), Qt::red));
    QVERIFY(saverfixture::WriteJpeg(pictures + "/blue.jpg", QSize(320, 240), Qt::blue));
    // Q is the access key, so the X and Y typed later are both wrong letters. The stored password
    // is "Secret" while the test types "secret": letter case must not matter.
    saverfixture::WriteSettings({{"WallpaperFolder", pictures},
                                 {"AccessKey", int('Q')},
                                 {"AccessShift", 0},
                                 {"AccessTimes", 2},
                                 {"AccessPassword", quorvel::HashAccessPassword("Secret")},
                                 {"ScreenSaverInterval", 300}});
}

void TestSaverSessionLock::StartSaver(QProcess& saver)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these gone the saver cannot find the desktop the test may be running on, only the test
    // compositor named below.
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SWAYSOCK"})
        env.remove(name);
    env.insert("WAYLAND_DISPLAY", m_socket);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", m_dir->path());
    saver.setProcessEnvironment(env);
    saver.start(QString::fromUtf8(QUORVEL_BIN_DIR) + "/quorvsrv", {"/S"});
}

// The condition is tested before the deadline, so one that already holds returns without pumping,
// and one met during the last pump still counts. Besides the server, Qt's own events are
// processed, which is how a QProcess without a blocking wait notices output and exit.
bool TestSaverSessionLock::PumpUntil(LockServer& server, const std::function<bool()>& condition,
                                     int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        server.pump(20);
        QCoreApplication::processEvents();
    }
    return true;
}

// A saver that ends early stops the wait at once instead of using up the 30 seconds. PumpUntil
// then returns true, and the final lockedSent test turns that into a failure if no lock was
// granted.
bool TestSaverSessionLock::WaitLocked(LockServer& server, QProcess& saver)
{
    return PumpUntil(
               server,
               [&] {
                   return (server.lockedSent && server.keyboardReady()) ||
                          saver.state() == QProcess::NotRunning;
               },
               30000) &&
           server.lockedSent;
}

void TestSaverSessionLock::locksAndUnlocksOnlyWithThePassword()
{
    LockServer server(m_socket, kOutputs, LockServer::Answer::Lock);
    QVERIFY(server.listening());
    QProcess saver;
    StartSaver(saver);
    // A failed check returns from the test at once; this guard still ends the saver, before the
    // server and the process object are destroyed.
    const auto stop = qScopeGuard([&] {
        saver.kill();
        saver.waitForFinished(5000);
    });
    QVERIFY2(WaitLocked(server, saver), saver.readAllStandardError().constData());
    QCOMPARE(server.lockRequests, 1);

    // One surface per output, each with a buffer of its configured size.
    const QList<LockServer::LockSurface*> surfaces = server.lockSurfaces();
    QCOMPARE(surfaces.size(), kOutputs.size());
    QList<int> outputs;
    for (const LockServer::LockSurface* surface : surfaces) {
        outputs << surface->output;
        QVERIFY(surface->acked);
        QCOMPARE(surface->configured, kOutputs.value(surface->output));
        QCOMPARE(surface->committed, surface->configured);
        // The size can be right before the slideshow has drawn, so the picture gets its own wait.
        QVERIFY(PumpUntil(
            server, [&] { return CentreIsPicture(surface); }, 10000));
    }
    // Surfaces may come in either order. Sorted, 1 and 0 become 0 and 1, while two surfaces on one
    // output would give a repeated number and fail.
    std::sort(outputs.begin(), outputs.end());
    QCOMPARE(outputs, QList<int>({0, 1}));
    const LockServer::LockSurface* first =
        surfaces.first()->output == 0 ? surfaces[0] : surfaces[1];

    // A monitor plugged in while locked gets its own lock surface.
    server.addOutput(QSize(320, 200));
    QVERIFY(PumpUntil(
        server,
        [&] {
            const QList<LockServer::LockSurface*> now = server.lockSurfaces();
            return now.size() == 3 && now.last()->output == 2 &&
                   now.last()->committed == QSize(320, 200) && CentreIsPicture(now.last());
        },
        10000));

    // The first wrong letter is counted, the second brings the prompt into
    // the first output's surface.
    server.tap(KEY_X);
    // That nothing happens cannot be waited for, so the full time is pumped before looking; the
    // prompt must not appear after one letter.
    server.pump(1500);
    QVERIFY(CentreIsPicture(first));
    server.tap(KEY_Y);
    QVERIFY2(PumpUntil(
                 server, [&] { return !CentreIsPicture(first); }, 10000),
             "no prompt in the lock surface");

    // A wrong password keeps the lock.
    server.type("wrong");
    server.tap(KEY_ENTER);
    server.pump(2000);
    QVERIFY(!server.unlocked);
    QCOMPARE(saver.state(), QProcess::Running);

    // The right one, read from the seat's keyboard, unlocks; then the saver
    // ends.
    server.type("secret");
    server.tap(KEY_ENTER);
    // The unlock is awaited before the exit, and the server is pumped through both, so it sees the
    // saver's last requests.
    QVERIFY(PumpUntil(
        server, [&] { return server.unlocked; }, 15000));
    QVERIFY(PumpUntil(
        server, [&] { return saver.state() == QProcess::NotRunning; }, 15000));
    QCOMPARE(saver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(saver.exitCode(), 0);
    // Both a crash and a proper end close the connection; this tells them apart on the server's
    // side.
    QVERIFY(!server.abandoned);
    QVERIFY(!server.protocolError);
    QVERIFY2(server.problem.isEmpty(), qPrintable(server.problem));
}

void TestSaverSessionLock::killedSaverLeavesTheSessionLocked()
{
    LockServer server(m_socket, kOutputs, LockServer::Answer::Lock);
    QVERIFY(server.listening());
    QProcess saver;
    StartSaver(saver);
    QVERIFY2(WaitLocked(server, saver), saver.readAllStandardError().constData());
    // The kill is the event under test, so no guard is needed; on an earlier failure the QProcess
    // destructor ends the saver.
    saver.kill();
    // The server learns of the lost client only while it is pumped. The lock must then count as
    // abandoned, neither unlocked nor destroyed by a request.
    QVERIFY(PumpUntil(
        server, [&] { return server.abandoned; }, 10000));
    QVERIFY(!server.unlocked);
    QVERIFY(!server.destroyed);
    saver.waitForFinished(5000);
}

void TestSaverSessionLock::refusedLockFallsBack()
{
    LockServer server(m_socket, kOutputs, LockServer::Answer::Refuse);
    QVERIFY(server.listening());
    QProcess saver;
    StartSaver(saver);
    const auto stop = qScopeGuard([&] {
        saver.kill();
        saver.waitForFinished(5000);
    });
    QByteArray errors;
    QVERIFY(PumpUntil(
        server,
        [&] {
            // Each read empties the buffer, so the pieces are collected; a message split over two
            // reads is still found, and the whole text is there for the failure report.
            errors += saver.readAllStandardError();
            return errors.contains("no Wayland lock") || saver.state() == QProcess::NotRunning;
        },
        30000));
    QVERIFY2(errors.contains("another locker"), errors.constData());
    // The refused lock went with a plain destroy, never an unlock.
    QVERIFY(PumpUntil(
        server, [&] { return server.destroyed; }, 5000));
    QVERIFY(!server.unlocked);
    QVERIFY(!server.protocolError);
    // The saver goes on along the next path instead of ending.
    server.pump(1000);
    QCOMPARE(saver.state(), QProcess::Running);
}

// The frames are QImages in memory and the saver is a separate process, so a core application is
// enough here.
QTEST_GUILESS_MAIN(TestSaverSessionLock)
#include "tst_saver_sessionlock.moc"
