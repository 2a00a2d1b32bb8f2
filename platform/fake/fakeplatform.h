// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/notifiedidle.h"
#include "platform/services.h"

#include <QList>
#include <QPair>

// Test doubles of the platform services: they record every call and answer
// as the test sets them up.
namespace quorvel {

// Calls are written down in public lists and counters, and answers come from public fields that a
// test may change between calls. Recording comes before the answer, so a refused call is on record
// as well. FakePlatform creates a set of these fakes, hands each to an owning pointer in its
// PlatformServices and keeps a plain pointer to the same object, so the test can look at the
// record after the code under test has gone through the interface. FakeIdleNotifier is not in that
// set and has to be created on its own.
class FakeLock : public ISingleInstanceLock
{
public:
    bool heldElsewhere = false;
    int acquires = 0;
    // A refused attempt still counts in `acquires` and leaves m_held as it was: if heldElsewhere
    // is set after a success, the next attempt fails while isHeld() still says true. Acquiring
    // twice succeeds twice.
    bool tryAcquire() override
    {
        ++acquires;
        if (heldElsewhere)
            return false;
        m_held = true;
        return true;
    }
    void release() override { m_held = false; }
    bool isHeld() const override { return m_held; }

private:
    bool m_held = false;
};

class FakeWallpaper : public IDesktopWallpaper
{
public:
    QStringList applied;
    bool accept = true;
    bool keeps = true;
    // Sets handed over with applySet, in order; `applied` records their
    // desktop paths too.
    QList<WallpaperSet> appliedSets;
    bool perMonitor = false; // wantsMonitorBitmaps()
    bool apply(const QString& path) override
    {
        applied << path;
        return accept;
    }
    // One call adds to both lists: an apply() followed by an applySet() leaves two entries in
    // `applied` and one in `appliedSets`. `accept` is the answer to both methods.
    bool applySet(const WallpaperSet& set) override
    {
        appliedSets << set;
        applied << set.desktopPath;
        return accept;
    }
    bool wantsMonitorBitmaps() const override { return perMonitor; }
    bool keepsWallpaper() const override { return keeps; }
    QString backendName() const override { return QStringLiteral("fake"); }
};

class FakeProcessStarter : public IProcessStarter
{
public:
    struct Call
    {
        QString program;
        QStringList args;
        // True for runAndWait, false for startDetached; both share the one list, so their relative
        // order is kept.
        bool waited;
    };
    QList<Call> calls;
    bool canStart = true;
    std::function<void()> whileWaiting; // runs inside runAndWait
    bool startDetached(const QString& program, const QStringList& args) override
    {
        calls.append({program, args, false});
        return canStart;
    }
    bool runAndWait(const QString& program, const QStringList& args) override
    {
        calls.append({program, args, true});
        // The call is already in `calls` when the callback runs, so the callback can look at it.
        // With canStart false the program counts as never started and the callback is left out.
        // Calling an empty std::function would throw, hence the second test.
        if (canStart && whileWaiting)
            whileWaiting();
        return canStart;
    }
};

class FakeBeeper : public IBeeper
{
public:
    int beeps = 0;
    void beep() override { ++beeps; }
};

class FakeScreen : public IScreenInfo
{
public:
    QSize size{640, 480};
    // Empty: the primary screen alone, of `size`.
    QList<MonitorInfo> monitorList;
    // The first monitor marked primary decides. A list without a primary one falls back to `size`,
    // just as an empty list does.
    QSize primaryScreenSize() const override
    {
        for (const MonitorInfo& m : monitorList) {
            if (m.primary)
                return m.geometry.size();
        }
        return size;
    }
    QList<MonitorInfo> monitors() const override
    {
        // The qualified name calls the base class's version directly; an unqualified call would
        // come back here without end.
        return monitorList.isEmpty() ? IScreenInfo::monitors() : monitorList;
    }
};

class FakeAutostart : public IAutostart
{
public:
    QStringList appliedValues;
    void apply(const QString& runValue) override { appliedValues << runValue; }
    // Only the last value applied counts: "x" and then an empty string means off. Nothing applied
    // yet and a last value of "*" mean off as well.
    bool isEnabled() const override
    {
        return !appliedValues.isEmpty() && !appliedValues.last().isEmpty() &&
               appliedValues.last() != QLatin1String("*");
    }
};

class FakeIdleTime : public IIdleTime
{
public:
    // Starts without a value, so a test that needs an idle time has to set one.
    std::optional<qint64> idle;
    bool saverActive = false;
    std::optional<qint64> idleMs() override { return idle; }
    bool desktopSaverActive() override { return saverActive; }
};

// Idle notifications sent by the test: sendIdled() and sendResumed() play
// the compositor; every arm is written down.
class FakeIdleNotifier : public IIdleNotifier
{
public:
    QList<qint64> armed;
    bool isAlive = true;
    void arm(qint64 timeoutMs) override { armed << timeoutMs; }
    bool alive() const override { return isAlive; }
    // Calls the handler at once, in the caller's stack, whether or not arm() was called and
    // whatever isAlive says. Without a handler nothing happens.
    void sendIdled()
    {
        if (idled)
            idled();
    }
    void sendResumed()
    {
        if (resumed)
            resumed();
    }
};

class FakeInhibitor : public IScreenSaverInhibitor
{
public:
    int inhibits = 0;
    int releases = 0;
    void inhibit() override { ++inhibits; }
    void release() override { ++releases; }
};

class FakeDesktopServices : public IDesktopServices
{
public:
    QList<QUrl> urls;
    QList<int> helpContexts;
    bool canOpen = true; // false: no browser or file manager to start
    bool openUrl(const QUrl& url) override
    {
        urls << url;
        return canOpen;
    }
    bool openHelp(int context) override
    {
        helpContexts << context;
        return canOpen;
    }
    // The context number becomes the fragment: 12 gives an address ending in "#12". The query is
    // not recorded and does not depend on canOpen.
    QUrl helpUrl(int context) const override
    {
        return QUrl(QStringLiteral("file:///usr/share/quorvel/help/index.html#%1").arg(context));
    }
};

class FakeSessionLocker : public ISessionLocker
{
public:
    QList<Locker> requests;
    // Lockers whose request call succeeds, and the one whose request turns
    // GetActive true (none: nothing ever locks).
    QList<Locker> answering{Locker::FreedesktopScreenSaver, Locker::GnomeScreenSaver,
                            Locker::Logind};
    std::optional<Locker> locksOn;
    bool active = false;
    // Whether the request succeeds and whether the session locks are set separately. With locksOn
    // at Logind, a request to GnomeScreenSaver returns true and leaves `active` false; the one to
    // Logind then sets it. An empty locksOn equals no locker. Nothing here clears `active` again.
    bool requestLock(Locker locker) override
    {
        requests << locker;
        if (locksOn == locker)
            active = true;
        return answering.contains(locker);
    }
    bool lockActive() override { return active; }
};

// A full set of fakes, with typed access for the test and the owning
// PlatformServices for the code under test.
struct FakePlatform
{
    // These pointers own nothing: they stay valid only while the objects held by `services` live.
    FakeLock* lock;
    FakeWallpaper* wallpaper;
    FakeProcessStarter* processes;
    FakeBeeper* beeper;
    FakeScreen* screen;
    FakeAutostart* autostart;
    FakeIdleTime* idle;
    FakeInhibitor* inhibitor;
    FakeDesktopServices* desktop;
    FakeSessionLocker* sessionLocker;
    PlatformServices services;

    FakePlatform()
    {
        services.saverLock.reset(lock = new FakeLock);
        services.wallpaper.reset(wallpaper = new FakeWallpaper);
        services.processes.reset(processes = new FakeProcessStarter);
        services.beeper.reset(beeper = new FakeBeeper);
        services.screen.reset(screen = new FakeScreen);
        services.autostart.reset(autostart = new FakeAutostart);
        services.idle.reset(idle = new FakeIdleTime);
        services.inhibitor.reset(inhibitor = new FakeInhibitor);
        services.desktop.reset(desktop = new FakeDesktopServices);
        services.sessionLocker.reset(sessionLocker = new FakeSessionLocker);
    }
};

} // namespace quorvel
