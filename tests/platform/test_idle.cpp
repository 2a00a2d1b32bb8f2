// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/clock.h"
#include "common/registry.h"
#include "doubles.h"
#include "platform/fake/fakeplatform.h"
#include "platform/idlewatcher.h"
#include "platform/linux/idle.h"
#include "platform/notifiedidle.h"

#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;
using namespace quorvel::linux_platform;

namespace {

// FakeDBus records each call as service, object path, then interface.method with its arguments in
// brackets. Tests compare the whole text, so a wrong path or interface fails as surely as a wrong
// method.
const QString kMutterCall = "org.gnome.Mutter.IdleMonitor /org/gnome/Mutter/IdleMonitor/Core "
                            "org.gnome.Mutter.IdleMonitor.GetIdletime()";
const QString kFdoIdleCall = "org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver "
                             "org.freedesktop.ScreenSaver.GetSessionIdleTime()";

// Builds a canned D-Bus reply: a handler that ignores the call's arguments and returns a list
// holding just this value. The value is captured by copy because the handler is stored in the fake
// bus and runs after the caller's temporary is gone.
auto Answer(const QVariant& value)
{
    return
        [value](const QVariantList&) { return std::optional<QVariantList>(QVariantList{value}); };
}

// Writes the settings the watcher reads from two stores: the on/off flag and the time-out, in
// seconds, go to the registry's desktop key, and the saver's program goes to the boot section of
// the system ini. All three stay strings, so rows can pass blanks, text or an empty name.
void WriteSaverSettings(const QString& active, const QString& timeout, const QString& saver)
{
    TRegistry reg;
    QVERIFY(reg.OpenKey(QLatin1String(kDesktopKey), true));
    reg.WriteString("ScreenSaveActive", active);
    reg.WriteString("ScreenSaveTimeOut", timeout);
    reg.CloseKey();
    TIniFile(SystemIniPath()).WriteString("boot", "SCRNSAVE.EXE", saver);
}

} // namespace

// Tests the idle sources and the inhibitor against a fake bus, and the watcher against a fake
// platform and a clock that moves only when told to. No test sleeps: each sets the idle state,
// advances the clock, calls tick() and counts the processes started.
class TestIdle : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void idleSources();
    void desktopSaverActive();
    void inhibitThroughPortal();
    void inhibitThroughScreenSaverService();
    // QTest calls a slot ending in _data first and then runs the test of the same name once for
    // each row it added.
    void watcherConditions_data();
    void watcherConditions();
    void watcherStartsOncePerIdlePeriod();
    void watcherOffWithoutIdleSource();
    void watcherCountsFromItsStart();
    void watcherHonoursDisableScreenSaver_data();
    void watcherHonoursDisableScreenSaver();
    void notifiedIdleTime();
    void watcherOnNotifications_data();
    void watcherOnNotifications();
    void watcherRearmsOnNewTimeout();

private:
    // One directory serves the whole run and is deleted with the test object, so tests are kept
    // apart by init() and not by separate directories.
    QTemporaryDir m_config;
};

// QTest runs this before each test function and each data row, so no row sees settings left by the
// one before. The variable is set before either file path is asked for.
void TestIdle::init()
{
    qputenv("QUORVEL_CONFIG_DIR", m_config.path().toUtf8());
    QFile::remove(RegistryFilePath());
    QFile::remove(SystemIniPath());
}

// Each block hands a new fake bus to LinuxIdleTime and keeps the raw pointer to script and inspect
// it. That pointer is valid only while the block's idle object lives.
void TestIdle::idleSources()
{
    // No bus and no X11 session: no idle time at all.
    {
        auto* bus = new FakeDBus;
        bus->isConnected = false;
        LinuxIdleTime idle(std::unique_ptr<IDBus>(bus), nullptr);
        QCOMPARE(idle.idleMs(), std::nullopt);
    }
    // GNOME: Mutter's idle monitor, milliseconds as uint64.
    {
        auto* bus = new FakeDBus;
        // Both services are present, yet the check below expects a single recorded call: Mutter is
        // asked first, and its answer ends the search.
        bus->owners = {"org.gnome.Mutter.IdleMonitor", "org.freedesktop.ScreenSaver"};
        bus->replies.insert("org.gnome.Mutter.IdleMonitor.GetIdletime",
                            Answer(QVariant::fromValue<quint64>(61234)));
        LinuxIdleTime idle(std::unique_ptr<IDBus>(bus), nullptr);
        QCOMPARE(idle.idleMs(), std::optional<qint64>(61234));
        QCOMPARE(bus->calls, QStringList{kMutterCall});
    }
    // Plasma: org.freedesktop.ScreenSaver.GetSessionIdleTime.
    {
        auto* bus = new FakeDBus;
        bus->owners = {"org.freedesktop.ScreenSaver"};
        bus->replies.insert("org.freedesktop.ScreenSaver.GetSessionIdleTime",
                            Answer(QVariant::fromValue<uint>(5000)));
        LinuxIdleTime idle(std::unique_ptr<IDBus>(bus), nullptr);
        QCOMPARE(idle.idleMs(), std::optional<qint64>(5000));
        // Asking twice must give two recorded calls, which proves that the idle time is queried
        // anew each time and not cached.
        QCOMPARE(idle.idleMs(), std::optional<qint64>(5000));
        QCOMPARE(bus->calls, QStringList({kFdoIdleCall, kFdoIdleCall}));
    }
    // GNOME's copy of that interface answers an error: no source.
    {
        auto* bus = new FakeDBus;
        // The name has an owner but no reply is registered, so the call fails. The result must be
        // nullopt and not 0, which would mean that the user is active right now.
        bus->owners = {"org.freedesktop.ScreenSaver"};
        LinuxIdleTime idle(std::unique_ptr<IDBus>(bus), nullptr);
        QCOMPARE(idle.idleMs(), std::nullopt);
    }
}

void TestIdle::desktopSaverActive()
{
    auto* bus = new FakeDBus;
    LinuxIdleTime idle(std::unique_ptr<IDBus>(bus), nullptr);
    bus->replies.insert("org.freedesktop.ScreenSaver.GetActive", Answer(true));
    // Not running: not asked (a call could start an activatable service).
    QVERIFY(!idle.desktopSaverActive());
    QCOMPARE(bus->calls, QStringList());

    // The owner appears after the idle object was built, so ownership has to be looked up at each
    // query and not once in the constructor.
    bus->owners = {"org.freedesktop.ScreenSaver"};
    QVERIFY(idle.desktopSaverActive());
    QCOMPARE(bus->calls, QStringList{"org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver "
                                     "org.freedesktop.ScreenSaver.GetActive()"});

    // A "no" from the freedesktop service does not settle it: the GNOME service is asked as well,
    // and one "yes" is enough. Only when both answer false is the result false.
    bus->replies.insert("org.freedesktop.ScreenSaver.GetActive", Answer(false));
    bus->owners = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
    bus->replies.insert("org.gnome.ScreenSaver.GetActive", Answer(true));
    QVERIFY(idle.desktopSaverActive());
    bus->replies.insert("org.gnome.ScreenSaver.GetActive", Answer(false));
    QVERIFY(!idle.desktopSaverActive());
}

// Checks the portal route: repeated inhibit() or release() calls reach the bus once, and the
// object path returned by Inhibit is the one that Close is later sent to.
void TestIdle::inhibitThroughPortal()
{
    auto* bus = new FakeDBus;
    // The ScreenSaver service is available too, so the single portal call recorded below also
    // shows that the portal is preferred.
    bus->owners = {"org.freedesktop.portal.Desktop", "org.freedesktop.ScreenSaver"};
    bus->replies.insert("org.freedesktop.portal.Inhibit.Inhibit",
                        Answer(QVariant::fromValue(
                            QDBusObjectPath("/org/freedesktop/portal/desktop/request/1_2/t"))));
    bus->replies.insert("org.freedesktop.portal.Request.Close", Answer(QVariant()));
    {
        LinuxInhibitor inhibitor(std::unique_ptr<IDBus>(bus), nullptr);
        inhibitor.inhibit();
        inhibitor.inhibit();
        QCOMPARE(bus->calls,
                 QStringList{"org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop "
                             "org.freedesktop.portal.Inhibit.Inhibit(|8u|{reason=Quorvel Screen "
                             "Saver is running})"});
        bus->calls.clear();
        inhibitor.release();
        inhibitor.release();
        QCOMPARE(bus->calls, QStringList{"org.freedesktop.portal.Desktop "
                                         "/org/freedesktop/portal/desktop/request/1_2/t "
                                         "org.freedesktop.portal.Request.Close()"});
        bus->calls.clear();
        // After a release the inhibitor can be used again: this must send a fresh request and not
        // be swallowed as a repeat.
        inhibitor.inhibit();
        QCOMPARE(bus->calls.size(), 1);
        bus->calls.clear();
    }
    // ...and the destructor releases what is still held.
}

// Checks the fallback when the portal is on the bus but its Inhibit fails. The number that the
// service returns, 77 here, must come back as the argument of UnInhibit.
void TestIdle::inhibitThroughScreenSaverService()
{
    auto* bus = new FakeDBus;
    bus->owners = {"org.freedesktop.portal.Desktop", "org.freedesktop.ScreenSaver"};
    // The portal refuses (no Inhibit implementation): the service is used.
    bus->replies.insert("org.freedesktop.ScreenSaver.Inhibit",
                        Answer(QVariant::fromValue<uint>(77)));
    bus->replies.insert("org.freedesktop.ScreenSaver.UnInhibit", Answer(QVariant()));
    auto inhibitor = std::make_unique<LinuxInhibitor>(std::unique_ptr<IDBus>(bus), nullptr);
    inhibitor->inhibit();
    // The first recorded call is the failed portal attempt, so it is skipped. What remains must be
    // exactly one call to the service.
    QCOMPARE(bus->calls.mid(1),
             QStringList{"org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver "
                         "org.freedesktop.ScreenSaver.Inhibit(Quorvel|Quorvel Screen Saver is "
                         "running)"});
    bus->calls.clear();
    // The inhibitor owns the bus, so the call list dies with it. The handler below copies the list
    // into a local while UnInhibit is being answered, which is the last moment it can be read, and
    // the check after the reset uses that copy.
    QStringList* calls = &bus->calls;
    QStringList seen;
    bus->replies.insert("org.freedesktop.ScreenSaver.UnInhibit", [&](const QVariantList&) {
        seen = *calls;
        return std::optional<QVariantList>(QVariantList());
    });
    inhibitor.reset(); // destruction releases
    QCOMPARE(seen, QStringList{"org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver "
                               "org.freedesktop.ScreenSaver.UnInhibit(77u)"});
}

// In the rows that must not start a saver, one condition alone is at fault. Apart from "not yet",
// their idle time of 999999 ms is far beyond the 120000 ms that a time-out of 120 stands for, so
// the idle time cannot be what holds the saver back.
void TestIdle::watcherConditions_data()
{
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QString>("saver");
    QTest::addColumn<qint64>("idleMs");
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<bool>("desktopSaver");
    QTest::addColumn<bool>("starts");

    const QString saver = "/opt/quorvel/bin/quorvsrv";
    QTest::newRow("idle long enough") << "1"
                                      << "120" << saver << qint64(120000) << false << false << true;
    QTest::newRow("timeout with blanks")
        << "1"
        << " 60 " << saver << qint64(60000) << false << false << true;
    // One millisecond short of 120 s. Together with the first row, at exactly 120000 ms, it pins
    // the comparison to "at least the time-out".
    QTest::newRow("not yet") << "1"
                             << "120" << saver << qint64(119999) << false << false << false;
    QTest::newRow("screen saving off")
        << "0"
        << "120" << saver << qint64(999999) << false << false << false;
    QTest::newRow("no saver named") << "1"
                                    << "120"
                                    << "" << qint64(999999) << false << false << false;
    QTest::newRow("timeout not a number")
        << "1"
        << "soon" << saver << qint64(999999) << false << false << false;
    QTest::newRow("timeout zero") << "1"
                                  << "0" << saver << qint64(999999) << false << false << false;
    QTest::newRow("a saver runs") << "1"
                                  << "120" << saver << qint64(999999) << true << false << false;
    QTest::newRow("desktop locker active")
        << "1"
        << "120" << saver << qint64(999999) << false << true << false;
}

// Runs a single tick for each row and checks both whether a saver was started and how.
void TestIdle::watcherConditions()
{
    QFETCH(QString, active);
    QFETCH(QString, timeout);
    QFETCH(QString, saver);
    QFETCH(qint64, idleMs);
    QFETCH(bool, heldElsewhere);
    QFETCH(bool, desktopSaver);
    QFETCH(bool, starts);

    WriteSaverSettings(active, timeout, saver);
    FakePlatform fake;
    FakeClock clock;
    fake.idle->idle = idleMs;
    fake.idle->saverActive = desktopSaver;
    fake.lock->heldElsewhere = heldElsewhere;
    // The watcher must exist before the clock moves, because it counts idle time only from its own
    // start. Advancing by idleMs afterwards puts the whole idle period within its lifetime.
    IdleWatcher watcher(fake.services, clock);
    clock.advanceMs(idleMs);
    watcher.tick();

    if (starts) {
        QCOMPARE(fake.processes->calls.size(), 1);
        QCOMPARE(fake.processes->calls[0].program, saver);
        QCOMPARE(fake.processes->calls[0].args, QStringList{"/S"});
        // The saver is started without waiting for it to end, so a tick does not block for as long
        // as the saver runs.
        QVERIFY(!fake.processes->calls[0].waited);
    } else {
        QCOMPARE(fake.processes->calls.size(), 0);
    }
    // The lock is only tested, never kept.
    QVERIFY(!fake.lock->isHeld());
}

// Checks how the watcher tells one idle period from the next, with a time-out of 2 s and ticks a
// second apart.
void TestIdle::watcherStartsOncePerIdlePeriod()
{
    WriteSaverSettings("1", "2", "/usr/bin/quorvsrv");
    FakePlatform fake;
    FakeClock clock;
    IdleWatcher watcher(fake.services, clock);
    // Returns the total number of starts so far, so an unchanged number means that this tick
    // started nothing.
    auto step = [&](qint64 idle) {
        clock.advanceMs(1000);
        fake.idle->idle = idle;
        watcher.tick();
        return fake.processes->calls.size();
    };
    QCOMPARE(step(1000), 0);
    QCOMPARE(step(2000), 1);
    // Still idle (the saver runs, or ended without input): no second start.
    QCOMPARE(step(3000), 1);
    QCOMPARE(step(4000), 1);
    // Input: a new period; the saver comes again after the time-out.
    QCOMPARE(step(300), 1);
    QCOMPARE(step(1300), 1);
    QCOMPARE(step(2300), 2);
    // Input between two ticks that still leaves idle above the time-out
    // (a slow tick): the idle time grew less than the clock.
    clock.advanceMs(5000);
    // The last tick saw 2300 ms and the clock then moved 5000, so without input the idle time
    // would be 7300. It is 2500, which is more than before but less than that, so there was input.
    // As 2500 is also past the 2000 ms time-out, the saver starts at once. Testing only for a
    // falling idle time would miss this.
    fake.idle->idle = 2500;
    watcher.tick();
    QCOMPARE(fake.processes->calls.size(), 3);
}

void TestIdle::watcherOffWithoutIdleSource()
{
    WriteSaverSettings("1", "1", "/usr/bin/quorvsrv");
    FakePlatform fake;
    FakeClock clock;
    fake.idle->idle = std::nullopt;
    IdleWatcher watcher(fake.services, clock);
    for (int i = 0; i < 5; ++i) {
        clock.advanceMs(1000);
        watcher.tick();
    }
    QCOMPARE(fake.processes->calls.size(), 0);
    // With no idle time known, the tick ends before the lock is tried at all.
    QCOMPARE(fake.lock->acquires, 0);
}

void TestIdle::watcherCountsFromItsStart()
{
    // The session was idle for an hour before the changer started.
    WriteSaverSettings("1", "120", "/usr/bin/quorvsrv");
    FakePlatform fake;
    FakeClock clock;
    // Starts the clock at a value other than zero, so a watcher that took clock time for time
    // since its own start would fail here.
    clock.advanceMs(5000);
    IdleWatcher watcher(fake.services, clock);
    auto tickAt = [&](qint64 sinceStartMs, qint64 idleMs) {
        // Turns a time since the watcher's start into the step still to go: for 119000, with the
        // clock at 6000, it advances by 118000. Calls must therefore come in rising order.
        clock.advanceMs(sinceStartMs + 5000 - clock.monotonicMs());
        fake.idle->idle = idleMs;
        watcher.tick();
        return fake.processes->calls.size();
    };
    QCOMPARE(tickAt(0, 3600000), 0);
    QCOMPARE(tickAt(1000, 3601000), 0);
    // The session has been idle for over an hour, but only 119 s of that fall within the watcher's
    // life, so the 120 s time-out is not reached until the next call.
    QCOMPARE(tickAt(119000, 3719000), 0);
    QCOMPARE(tickAt(120000, 3720000), 1);
    QCOMPARE(tickAt(121000, 3721000), 1);
    // Input after the start counts as before.
    QCOMPARE(tickAt(122000, 500), 1);
    QCOMPARE(tickAt(241000, 119500), 1);
    // The input came at 121500, so the idle time is 242500 - 121500 = 121000 and passes the
    // time-out. The call before, at 119500, was still short of it.
    QCOMPARE(tickAt(242500, 121000), 2);
}

void TestIdle::watcherHonoursDisableScreenSaver_data()
{
    QTest::addColumn<QString>("disable"); // "<none>": no value, "<dword>": an integer
    QTest::addColumn<bool>("starts");
    QTest::newRow("Yes") << "Yes" << false;
    QTest::newRow("No") << "No" << true;
    // The comparison is case-sensitive, and any other text leaves the saver enabled.
    QTest::newRow("only exact Yes") << "yes" << true;
    QTest::newRow("missing") << "<none>" << true;
    QTest::newRow("an integer") << "<dword>" << true;
}

// The idle time is twice the time-out and a saver is named, so the DisableScreenSaver value alone
// decides the outcome.
void TestIdle::watcherHonoursDisableScreenSaver()
{
    QFETCH(QString, disable);
    QFETCH(bool, starts);
    // A saver still named from a start before the user unticked it.
    WriteSaverSettings("1", "60", "/opt/quorvel/bin/quorvsrv");
    if (disable != "<none>") {
        TRegistry reg;
        QVERIFY(reg.OpenKey(QLatin1String(kSettingsKey), true));
        // Stores the value under the same name but as an integer, to show that a value of the
        // wrong type counts as not set and does not stop the watcher.
        if (disable == "<dword>")
            reg.WriteInteger("DisableScreenSaver", 1);
        else
            reg.WriteString("DisableScreenSaver", disable);
    }
    FakePlatform fake;
    FakeClock clock;
    fake.idle->idle = 120000;
    IdleWatcher watcher(fake.services, clock);
    clock.advanceMs(120000);
    watcher.tick();
    QCOMPARE(fake.processes->calls.size(), starts ? 1 : 0);
}

namespace {

// The watcher on a compositor's idle notifications, as a Wayland session
// has it: the fake notifier plays the compositor.
struct NotifiedSetup
{
    FakePlatform fake;
    FakeClock clock;
    FakeIdleNotifier* notifier = new FakeIdleNotifier;
    FakeIdleTime* fallback = new FakeIdleTime;
    NotifiedSetup()
    {
        fake.services.idle = std::make_unique<NotifiedIdleTime>(
            std::unique_ptr<IIdleNotifier>(notifier), std::unique_ptr<IIdleTime>(fallback), clock);
    }
    // Moves the clock one second before the tick and returns the total number of starts so far.
    qsizetype tick(IdleWatcher& watcher)
    {
        clock.advanceMs(1000);
        watcher.tick();
        return fake.processes->calls.size();
    }
};

} // namespace

// Follows the idle time through its states: not armed, armed, idle, resumed, armed anew and
// compositor gone.
void TestIdle::notifiedIdleTime()
{
    FakeClock clock;
    auto* notifier = new FakeIdleNotifier;
    auto* fallback = new FakeIdleTime;
    NotifiedIdleTime idle(std::unique_ptr<IIdleNotifier>(notifier),
                          std::unique_ptr<IIdleTime>(fallback), clock);
    // Not armed yet: the other sources answer, also for the desktop's saver.
    fallback->idle = 777;
    fallback->saverActive = true;
    QCOMPARE(idle.idleMs(), std::optional<qint64>(777));
    QVERIFY(idle.desktopSaverActive());

    idle.arm(5000);
    idle.arm(5000);
    QCOMPARE(notifier->armed, QList<qint64>{5000});
    QCOMPARE(idle.idleMs(), std::optional<qint64>(0));
    clock.advanceMs(7000);
    // Passing time alone does not count as idle: once armed, the answer stays 0 until the
    // compositor says so.
    QCOMPARE(idle.idleMs(), std::optional<qint64>(0));
    notifier->sendIdled();
    // The notification arrives only after the armed time has already passed without input, so the
    // count starts at 5000 and not at 0. With 2500 ms more on the clock it becomes 7500.
    QCOMPARE(idle.idleMs(), std::optional<qint64>(5000));
    clock.advanceMs(2500);
    QCOMPARE(idle.idleMs(), std::optional<qint64>(7500));
    notifier->sendResumed();
    QCOMPARE(idle.idleMs(), std::optional<qint64>(0));

    // A new timeout arms anew, and an "idle" of the old one no longer holds.
    notifier->sendIdled();
    idle.arm(8000);
    QCOMPARE(notifier->armed, (QList<qint64>{5000, 8000}));
    QCOMPARE(idle.idleMs(), std::optional<qint64>(0));

    // The compositor gone: the other sources again, and no more arming.
    notifier->isAlive = false;
    QCOMPARE(idle.idleMs(), std::optional<qint64>(777));
    idle.arm(9000);
    QCOMPARE(notifier->armed.size(), 2);
}

void TestIdle::watcherOnNotifications_data()
{
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("disable");
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<bool>("desktopSaver");
    QTest::addColumn<bool>("starts");
    QTest::newRow("idle") << "1"
                          << "No" << false << false << true;
    QTest::newRow("DisableScreenSaver Yes") << "1"
                                            << "Yes" << false << false << false;
    QTest::newRow("screen saving off") << "0"
                                       << "No" << false << false << false;
    QTest::newRow("a saver runs") << "1"
                                  << "No" << true << false << false;
    QTest::newRow("desktop locker active") << "1"
                                           << "No" << false << true << false;
}

// Takes the watcher through several idle periods driven only by notifications, with a time-out of
// 5 s.
void TestIdle::watcherOnNotifications()
{
    QFETCH(QString, active);
    QFETCH(QString, disable);
    QFETCH(bool, heldElsewhere);
    QFETCH(bool, desktopSaver);
    QFETCH(bool, starts);
    WriteSaverSettings(active, "5", "/opt/quorvel/bin/quorvsrv");
    {
        TRegistry reg;
        QVERIFY(reg.OpenKey(QLatin1String(kSettingsKey), true));
        reg.WriteString("DisableScreenSaver", disable);
    }
    NotifiedSetup s;
    s.fake.lock->heldElsewhere = heldElsewhere;
    s.fallback->saverActive = desktopSaver;
    IdleWatcher watcher(s.fake.services, s.clock);

    // Armed at the timeout at the first tick; nothing before "idle".
    for (int i = 0; i < 8; ++i)
        QCOMPARE(s.tick(watcher), 0);
    // With screen saving off or disabled, nothing is claimed about arming. A running saver or
    // desktop locker does not prevent it: those two rows must arm as well.
    if (active == "1" && disable != "Yes")
        QCOMPARE(s.notifier->armed, QList<qint64>{5000});
    s.notifier->sendIdled();
    QCOMPARE(s.tick(watcher), starts ? 1 : 0);
    if (!starts)
        return;
    QCOMPARE(s.fake.processes->calls[0].program, QString("/opt/quorvel/bin/quorvsrv"));
    QCOMPARE(s.fake.processes->calls[0].args, QStringList{"/S"});
    // Still idle: one start per idle period.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(s.tick(watcher), 1);
    // A key: the count starts again, and only the next "idle" starts it.
    s.notifier->sendResumed();
    for (int i = 0; i < 8; ++i)
        QCOMPARE(s.tick(watcher), 1);
    s.notifier->sendIdled();
    QCOMPARE(s.tick(watcher), 2);
    // Input and idle again between two ticks: the idle time went back, so a
    // new period.
    s.notifier->sendResumed();
    s.notifier->sendIdled();
    // The tick before this one saw 5000 + 1000 = 6000 ms. The new "idle" gives 6000 again, where
    // an unbroken period would have reached 7000, so the watcher takes it for a new period.
    QCOMPARE(s.tick(watcher), 3);
    // One arming served all the periods: the same time-out is not armed again after a resume.
    QCOMPARE(s.notifier->armed, QList<qint64>{5000});
}

void TestIdle::watcherRearmsOnNewTimeout()
{
    WriteSaverSettings("1", "5", "/usr/bin/quorvsrv");
    NotifiedSetup s;
    IdleWatcher watcher(s.fake.services, s.clock);
    QCOMPARE(s.tick(watcher), 0);
    QCOMPARE(s.notifier->armed, QList<qint64>{5000});
    s.notifier->sendIdled();
    // The settings dialog saved ten minutes before the tick saw "idle": the
    // old notification no longer counts, the new one is armed.
    WriteSaverSettings("1", "600", "/usr/bin/quorvsrv");
    // This tick reads the new time-out and arms it before judging the idle time. Otherwise the
    // "idle" sent for 5 s would still be in force.
    QCOMPARE(s.tick(watcher), 0);
    QCOMPARE(s.notifier->armed, (QList<qint64>{5000, 600000}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(s.tick(watcher), 0);
    // The compositor says "idle" ten minutes after the new arming.
    s.clock.advanceMs(600000);
    s.notifier->sendIdled();
    // The idle time is now 600000 + 1000 ms, past the new time-out.
    QCOMPARE(s.tick(watcher), 1);
    // Screen saving switched off and on with the same timeout: no new arm.
    WriteSaverSettings("0", "600", "/usr/bin/quorvsrv");
    s.tick(watcher);
    WriteSaverSettings("1", "600", "/usr/bin/quorvsrv");
    s.tick(watcher);
    QCOMPARE(s.notifier->armed.size(), 2);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestIdle)
#include "test_idle.moc"
