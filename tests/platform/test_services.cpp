// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/lock.h"
#include "platform/linux/processes.h"
#include "platform/services.h"

#include "asuser.h"

#include <QDesktopServices>
#include <QUrl>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::linux_platform;

// Exercises the lock, the choice of runtime folder, the process starter, idle scheduling and the
// help link on the running system, with real files, child processes, threads and environment
// variables. The lock tests put several FlockLock objects on one path and ask for both
// tryAcquire() and isHeld(), because a lock that cannot work answers true to the first and false
// to the second. The folder tests point XDG_RUNTIME_DIR and XDG_CACHE_HOME into temporary folders,
// take the answers and then put the old values back, since later tests share the same environment.
// Cases that give a file or folder to another user need root. One test runs a second time as a
// created user and takes another branch there.
class TestServices : public QObject
{
    Q_OBJECT
public slots:
    // Has to stay a slot taking one QUrl: QDesktopServices looks it up by the name given as a
    // string, so a rename still compiles and fails only at run time.
    void openedUrl(const QUrl& url) { m_opened << url; }

private slots:
    void lockIsExclusiveAndReleased();
    void childDoesNotInheritLock();
    void lockFreedWhenHolderDies();
    void unusableLockFileCountsAsFree();
    void runtimeFolder_data();
    void runtimeFolder();
    void runtimeFolderTrust_data();
    void runtimeFolderTrust();
    void fallbackNotTakenByAnotherUser();
    void foreignLockFileIsNotTrusted();
    void runAndWaitKeepsEventsFlowing();
    void runAndWaitFailsAtOnce();
    void startDetachedArgumentsNeverThroughAShell();
    void idlePriority();
    void helpOpensContextAnchor();

private:
    // Filled through openedUrl(), so the help address can be checked without starting a browser.
    QList<QUrl> m_opened;
};

void TestServices::lockIsExclusiveAndReleased()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/QuorvelScreenSaverSemaphore.lock";
    FlockLock saver(path);
    // Both objects live in one process, so the test passes only if the lock belongs to the
    // object's own open file. A lock owned by the process, such as a POSIX fcntl() record lock,
    // would let the second one in.
    FlockLock changer(path);
    QVERIFY(saver.tryAcquire());
    QVERIFY(saver.isHeld());
    QVERIFY(saver.tryAcquire()); // again by the holder: still held
    QVERIFY(!changer.tryAcquire());
    QVERIFY(!changer.isHeld());
    saver.release();
    QVERIFY(!saver.isHeld());
    QVERIFY(changer.tryAcquire());
    changer.release();
    {
        FlockLock scoped(path);
        QVERIFY(scoped.tryAcquire());
        // Having held the file earlier gives saver no claim to it while scoped has it.
        QVERIFY(!saver.tryAcquire());
    }
    QVERIFY(saver.tryAcquire()); // freed by the destructor
}

void TestServices::childDoesNotInheritLock()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/l.lock";
    FlockLock saver(path);
    QVERIFY(saver.tryAcquire());
    // A child started while the lock is held...
    QtProcessStarter starter;
    qint64 pid = 0;
    // QProcess is used directly here and the program's own starter on the next line: by either way
    // the child must not keep the lock's descriptor. A child that kept it would share the open
    // file and hold the lock until its sleep ends.
    QVERIFY(QProcess::startDetached("sleep", {"5"}, QString(), &pid));
    QVERIFY(starter.startDetached("sleep", {"5"}));
    saver.release();
    // ...must not keep it after the holder lets go.
    FlockLock other(path);
    // Has to come while both children still sleep. After their five seconds a kept descriptor
    // would be closed anyway and the check would prove nothing.
    QVERIFY(other.tryAcquire());
    ::kill(static_cast<pid_t>(pid), SIGTERM);
}

void TestServices::lockFreedWhenHolderDies()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/l.lock";
    // A process that takes and keeps the lock itself: no second process
    // shares its descriptor, so its death is the lock's end.
    QProcess holder;
    holder.start(QStringLiteral(QUORVEL_LOCKHOLDER), {path});
    QVERIFY(holder.waitForStarted());
    // Ends on the first line or on the helper's exit, so a helper that fails early shows up in the
    // next comparison and not as a 30 second timeout.
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() != QProcess::Running, 30000);
    // Waiting for this line puts the two processes in order. Without it changer could reach the
    // file first and take the lock itself.
    QCOMPARE(holder.readLine(), QByteArray("held\n"));
    FlockLock changer(path);
    QVERIFY(!changer.tryAcquire());
    QVERIFY(!changer.isHeld());
    // On Unix kill() sends SIGKILL, so the helper cannot release anything itself.
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
    // The kernel frees it with the last descriptor; poll, never assume.
    QTRY_VERIFY_WITH_TIMEOUT(changer.tryAcquire(), 30000);
    QVERIFY(changer.isHeld());
}

void TestServices::unusableLockFileCountsAsFree()
{
    QTemporaryDir dir;
    // A symlink planted at the lock's place is not followed.
    const QString target = dir.path() + "/elsewhere";
    const QString path = dir.path() + "/l.lock";
    // The link dangles. Opening it with permission to create would make the target file, which the
    // check on the target below would notice.
    QVERIFY(QFile::link(target, path));
    FlockLock lock(path);
    QVERIFY(lock.tryAcquire());
    // True from tryAcquire() with false from isHeld() means that the caller may go on, but nothing
    // is excluded; problem() then carries the reason.
    QVERIFY(!lock.isHeld());
    QVERIFY(!QFile::exists(target));
    QVERIFY(!lock.problem().isEmpty());
    // The braces matter: with round brackets the line would declare a function and not an object.
    FlockLock none{QString()};
    QVERIFY(none.tryAcquire());
    QVERIFY(!none.isHeld());
    QVERIFY(none.problem().contains(QStringLiteral("no private runtime folder")));
}

void TestServices::runtimeFolder_data()
{
    // The first column names what stands at the fallback path before the call, the second whether
    // that path or an empty string must come back.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("usable");
    QTest::newRow("created") << "none" << true;
    QTest::newRow("ours but open: closed again") << "open" << true;
    QTest::newRow("a symlink: refused") << "symlink" << false;
    QTest::newRow("a file: refused") << "file" << false;
}

void TestServices::runtimeFolder()
{
    QFETCH(QString, setup);
    QFETCH(bool, usable);
    QTemporaryDir tmp;
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    // With this variable gone, only the fallback in the cache is left to choose.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", tmp.path().toUtf8());
    // With the cache at /tmp/x and a host named desk this gives /tmp/x/quorvel/run-desk.
    const QString expected = tmp.path() + "/quorvel/run-" + QSysInfo::machineHostName();
    QCOMPARE(FallbackRuntimeFolder(), expected);
    // The row "none" leaves even the parent folder out, so RuntimeFolder() has to create both
    // levels.
    if (setup != "none")
        QVERIFY(QDir().mkpath(tmp.path() + "/quorvel"));
    if (setup == "open") {
        QVERIFY(QDir().mkdir(expected));
        // Owner and other bits together make mode 0707. The check for 0700 below passes only if
        // the call took the last three bits away.
        QFile::setPermissions(expected, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    } else if (setup == "symlink") {
        // The link leads to a real folder of this user, so the link itself is the only ground for
        // refusing it.
        QVERIFY(QDir().mkdir(tmp.path() + "/other"));
        QVERIFY(QFile::link(tmp.path() + "/other", expected));
    } else if (setup == "file") {
        QFile f(expected);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString folder = RuntimeFolder();
    const QString lockPath = SaverLockPath();
    qputenv("XDG_CACHE_HOME", oldCache);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);

    QCOMPARE(folder, usable ? expected : QString());
    if (usable) {
        struct stat st
        {
        };
        // lstat() describes the entry itself, so a link put in the folder's place could not pass
        // by the mode of its target.
        QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(lockPath, expected + "/QuorvelScreenSaverSemaphore.lock");
    }

    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // The same process got the fallback a moment ago, so the path must be worked out anew after
    // the variable changes. QTemporaryDir makes its folder with mode 0700, which counts as
    // private.
    QCOMPARE(SaverLockPath(), runtime.path() + "/QuorvelScreenSaverSemaphore.lock");
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

void TestServices::runtimeFolderTrust_data()
{
    // What $XDG_RUNTIME_DIR is, and who owns the fallback folder.
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("fallbackForeign");
    QTest::addColumn<QString>("expected"); // "runtime", "fallback" or "" (none)
    QTest::newRow("private: used") << "private" << false << "runtime";
    QTest::newRow("mode 0755: fallback") << "0755" << false << "fallback";
    QTest::newRow("mode 0750: fallback") << "0750" << false << "fallback";
    QTest::newRow("mode 0777 like /tmp: fallback") << "0777" << false << "fallback";
    QTest::newRow("symlink to a private folder: fallback") << "symlink" << false << "fallback";
    QTest::newRow("missing: fallback") << "missing" << false << "fallback";
    // The folder has mode 0700 in this row, so the owner alone must lead to the fallback.
    QTest::newRow("owned by another user: fallback") << "foreign" << false << "fallback";
    // Mode 0777 rules out the first folder and the foreign owner the second, which leaves none.
    QTest::newRow("fallback owned by another user: none") << "0777" << true << "";
}

void TestServices::runtimeFolderTrust()
{
    QFETCH(QString, runtime);
    QFETCH(bool, fallbackForeign);
    QFETCH(QString, expected);
    const bool root = ::getuid() == 0;
    if ((runtime == QLatin1String("foreign") || fallbackForeign) && !root)
        QSKIP("needs root to give a folder to another user");
    QTemporaryDir tmp;
    const QString runtimePath = tmp.path() + QStringLiteral("/run");
    const QString cache = tmp.path() + QStringLiteral("/cache");
    const QString fallback = cache + QStringLiteral("/quorvel/run-") + QSysInfo::machineHostName();
    const QByteArray native = QFile::encodeName(runtimePath);
    if (runtime == QLatin1String("symlink")) {
        QVERIFY(QDir().mkdir(tmp.path() + QStringLiteral("/real")));
        QVERIFY(::chmod(QFile::encodeName(tmp.path() + QStringLiteral("/real")).constData(),
                        0700) == 0);
        QVERIFY(QFile::link(tmp.path() + QStringLiteral("/real"), runtimePath));
    } else if (runtime != QLatin1String("missing")) {
        QVERIFY(QDir().mkdir(runtimePath));
        const mode_t mode = runtime == QLatin1String("0755")   ? 0755
                            : runtime == QLatin1String("0750") ? 0750
                            : runtime == QLatin1String("0777") ? 0777
                                                               : 0700;
        // Set apart from mkdir(), whose result depends on the umask: under 022 a wanted 0777 would
        // come out as 0755 and the row would repeat another one.
        QVERIFY(::chmod(native.constData(), mode) == 0);
        if (runtime == QLatin1String("foreign"))
            QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
    }
    if (fallbackForeign) {
        QVERIFY(QDir().mkpath(fallback));
        // The mode is right and the owner wrong, so a check of the mode alone would let this
        // folder pass.
        QVERIFY(::chmod(QFile::encodeName(fallback).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(fallback).constData(), 65534, 65534) == 0);
    }
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    qputenv("XDG_RUNTIME_DIR", native);
    const QString folder = RuntimeFolder();
    FlockLock lock(SaverLockPath());
    // Taken while the changed environment still stands; the checks wait until it is restored,
    // because a failed check leaves the function at once.
    const bool free = lock.tryAcquire();
    qputenv("XDG_CACHE_HOME", oldCache);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);

    const QString want = expected == QLatin1String("runtime")    ? runtimePath
                         : expected == QLatin1String("fallback") ? fallback
                                                                 : QString();
    QCOMPARE(folder, want);
    // True in all rows, also where no folder is left: a missing lock must not keep the caller from
    // working.
    QVERIFY(free);
    // Without a private folder the lock is not taken, and says why.
    QCOMPARE(lock.isHeld(), !want.isEmpty());
    QCOMPARE(lock.problem().isEmpty(), !want.isEmpty());
    if (runtime == QLatin1String("0777")) {
        // A folder others can write to is never used, nor changed.
        struct stat st
        {
        };
        QCOMPARE(::lstat(native.constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0777u);
        QVERIFY(
            !QFileInfo::exists(runtimePath + QStringLiteral("/QuorvelScreenSaverSemaphore.lock")));
    }
}

// Without a private $XDG_RUNTIME_DIR (su, some ssh set-ups), a folder another
// user made first in the shared temporary folder, under the name a fallback
// there would use, changes nothing: the lock lives in the user's own cache.
void TestServices::fallbackNotTakenByAnotherUser()
{
    // This function runs in two processes. The outer run prepares the folders and starts the
    // function again as the created user; that inner run enters here, checks the lock and returns
    // before the set-up below.
    if (testing::RunningAsCreatedUser()) {
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        const QString expected = cache + "/quorvel/run-" + QSysInfo::machineHostName();
        QCOMPARE(RuntimeFolder(), expected);
        struct stat st
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &st), 0);
        // The mask 07777 takes in the setuid, setgid and sticky bits too, so none of them may be
        // set.
        QCOMPARE(st.st_mode & 07777, 0700u);
        QCOMPARE(st.st_uid, ::getuid());
        FlockLock saver(SaverLockPath());
        QVERIFY(saver.tryAcquire());
        // tryAcquire() alone would also be true for an unusable lock, so this check is the one
        // that counts.
        QVERIFY2(saver.isHeld(), qPrintable(saver.problem()));
        FlockLock changer(SaverLockPath());
        QVERIFY(!changer.tryAcquire());
        return;
    }
    testing::CreatedUser user(QStringLiteral("quorvel-nbrlock"));
    if (!user.skipReason().isEmpty())
        QSKIP(qPrintable(user.skipReason()));
    QTemporaryDir top;
    // QTemporaryDir gives the folder mode 0700 for its owner; without this the created user could
    // not reach home or tmp inside it.
    QVERIFY(::chmod(QFile::encodeName(top.path()).constData(), 0755) == 0);
    const QString home = top.path() + "/home";
    const QString shared = top.path() + "/tmp";
    QVERIFY(QDir().mkdir(home) && QDir().mkdir(shared));
    QVERIFY(::chown(QFile::encodeName(home).constData(), user.uid(), user.gid()) == 0);
    // Like the usual /tmp: everyone may create entries, and the sticky bit keeps users from
    // removing those of others.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    // Planted by root, open to all, under the names the user might have used.
    for (const QString& name : {QStringLiteral("/quorvel-%1").arg(user.uid()),
                                QStringLiteral("/quorvel"), QStringLiteral("/run")}) {
        QVERIFY(QDir().mkdir(shared + name));
        QVERIFY(::chmod(QFile::encodeName(shared + name).constData(), 0777) == 0);
    }
    QByteArray output;
    const int code =
        user.runFunction(QStringLiteral("fallbackNotTakenByAnotherUser"),
                         {"HOME=" + home, "TMPDIR=" + shared, "XDG_CACHE_HOME=" + home + "/.cache"},
                         {QStringLiteral("XDG_RUNTIME_DIR")}, &output);
    QVERIFY2(code == 0, output.constData());
    // A skipped test also exits with 0, so the output is searched as well; otherwise a run that
    // checked nothing would pass.
    QVERIFY2(!output.contains("SKIP"), output.constData());
    // Nothing was made in the shared folder.
    QCOMPARE(QDir(shared + QStringLiteral("/quorvel-%1").arg(user.uid()))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// Another user's file at the lock's place (left in a shared folder) would
// hold our lock for good: it is not used, and the lock says so.
void TestServices::foreignLockFileIsNotTrusted()
{
    if (::getuid() != 0)
        QSKIP("needs root to give a file to another user");
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/l.lock");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    FlockLock lock(path);
    QVERIFY(lock.tryAcquire());
    // Root could open and lock the file whoever owns it, so a lock not held here shows a check of
    // the owner and not a failed open.
    QVERIFY(!lock.isHeld());
    QVERIFY(lock.problem().contains(QStringLiteral("not a file of this user")));
}

void TestServices::runAndWaitKeepsEventsFlowing()
{
    QtProcessStarter starter;
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    QVERIFY(starter.runAndWait("sleep", {"1"}));
    // At 50 ms about 20 ticks fit into the second of sleep. Asking for 5 leaves room for a slow
    // machine, while a blocked loop would give 0.
    QVERIFY2(ticks >= 5, "the event loop must run while waiting");

    // It waits for the end: the child's file exists when it returns.
    QTemporaryDir dir;
    const QString marker = dir.path() + "/done";
    // The second "sh" fills $0, so the marker's path arrives as $1. The delay of 0.3 seconds makes
    // a return at the child's start visible, as the file would not exist yet.
    QVERIFY(starter.runAndWait("sh", {"-c", "sleep 0.3; touch \"$1\"", "sh", marker}));
    QVERIFY(QFile::exists(marker));
}

void TestServices::runAndWaitFailsAtOnce()
{
    QtProcessStarter starter;
    QVERIFY(!starter.runAndWait("/nonexistent/quorset", {"/SETTINGS"}));
    QVERIFY(!starter.runAndWait(QString(), {}));
    QTemporaryDir dir;
    // The file exists but gets no execute bit, so finding it is not enough for a start; even root
    // cannot run such a file.
    QFile plain(dir.path() + "/not-executable");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(!starter.runAndWait(plain.fileName(), {}));
    // Nobody waits for a detached program, yet a start that fails has to be reported all the same.
    QVERIFY(!starter.startDetached("/nonexistent/quorvsrv", {"/S"}));
}

void TestServices::startDetachedArgumentsNeverThroughAShell()
{
    QTemporaryDir dir;
    const QString out = dir.path() + "/args";
    const QString marker = dir.path() + "/injected";
    QtProcessStarter starter;
    // Each argument arrives whole; shell syntax in one does nothing.
    const QString evil = "a b; touch " + marker;
    // The script is fixed: out arrives as $0, evil and "/S" as "$@". printf writes one line for
    // each argument, so evil must come back as a single line; split at its spaces it would give
    // several.
    QVERIFY(starter.startDetached("sh", {"-c", "printf '%s\\n' \"$@\" > \"$0\"", out, evil, "/S"}));
    const auto written = [&] {
        QFile f(out);
        // A file that is not there yet reads as empty, so the comparison below can go on polling.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QTRY_COMPARE(written(), evil + "\n/S\n");
    // Checked after the full output has arrived, when the shell has already handled the arguments.
    QVERIFY(!QFile::exists(marker));
}

void TestServices::idlePriority()
{
    int policy = -1;
    int nice = 0;
    // Runs in a thread of its own, because an unprivileged thread generally cannot lower its nice
    // value again and the later tests need the main thread as it was.
    std::thread worker([&] {
        SetIdlePriority();
        // On Linux both queries concern the calling thread, so they have to be made inside the
        // worker.
        policy = sched_getscheduler(0);
        errno = 0;
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    // The two results are plain variables written by the worker; they may be read only after
    // join().
    worker.join();
    QVERIFY2(policy == SCHED_IDLE || nice == 19, "idle scheduling or the lowest nice value");
    // Only the calling thread is lowered.
    QCOMPARE(sched_getscheduler(0), SCHED_OTHER);
}

void TestServices::helpOpensContextAnchor()
{
    // No display: the platform is made without asking any session bus.
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    PlatformServices platform = MakeLinuxPlatform();
    qputenv("DISPLAY", display);
    qputenv("WAYLAND_DISPLAY", wayland);
    // Confirms the set-up: with both display variables gone no desktop was chosen.
    QCOMPARE(platform.wallpaper->backendName(), QString("none"));
    // While this handler is set, file addresses go to openedUrl() and not to the desktop's own
    // program.
    QDesktopServices::setUrlHandler("file", this, "openedUrl");
    QVERIFY(platform.desktop->openHelp(2104));
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(m_opened.size(), 1);
    const QUrl url = m_opened.first();
    QVERIFY(url.isLocalFile());
    QVERIFY2(url.toLocalFile().endsWith("/help/index.html"), qPrintable(url.toString()));
    // The context number travels as the fragment, so 2104 gives an address ending in
    // /help/index.html#2104.
    QCOMPARE(url.fragment(), QString("2104"));
}

QTEST_GUILESS_MAIN(TestServices)
#include "test_services.moc"
