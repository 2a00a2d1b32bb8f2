// SPDX-License-Identifier: GPL-3.0-or-later
// The fail-closed lock request against a lock screen on a private session
// bus: a small service owns org.freedesktop.ScreenSaver, receives Lock, and
// its GetActive decides whether the session counts as locked. logind is a
// double: a test must never lock the machine's real session.
#include "common/clock.h"
#include "platform/doubles.h"
#include "platform/linux/sessionlocker.h"
#include "saver/failclosed.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace quorvel;
using namespace quorvel::linux_platform;

class TestLockScreen : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::atomic<int> locks{0};
    std::atomic<bool> activeOnLock{false};
    std::atomic<bool> active{false};

public slots:
    void Lock()
    {
        ++locks;
        if (activeOnLock)
            active = true;
    }
    bool GetActive() { return active; }
};

class TestSaverFailClosed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon (package dbus-daemon) is missing");
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        QVERIFY(m_daemon.waitForStarted());
        QVERIFY(m_daemon.waitForReadyRead(15000));
        const QByteArray address = m_daemon.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before anything opens the session bus: this process uses only ours.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        // The lock screen answers from a thread of its own, as another
        // process would, while the saver's call waits.
        m_serviceThread.start();
        m_service.moveToThread(&m_serviceThread);
        QDBusConnection service =
            QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("lockscreen"));
        QVERIFY(service.isConnected());
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &m_service,
                                       QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("lockscreen"));
        m_serviceThread.quit();
        m_serviceThread.wait();
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    void getActiveDecides_data()
    {
        QTest::addColumn<bool>("activeOnLock");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QStringList>("logindCalls");
        QTest::newRow("the lock screen comes up") << true << true << QStringList{};
        // GNOME's service is absent; logind's request "succeeds" but
        // nothing comes up: not locked.
        QTest::newRow("it never comes up")
            << false << false
            << QStringList{"org.freedesktop.login1 /org/freedesktop/login1/session/auto "
                           "org.freedesktop.login1.Session.Lock()"};
    }

    void getActiveDecides()
    {
        QFETCH(bool, activeOnLock);
        QFETCH(bool, locked);
        QFETCH(QStringList, logindCalls);
        m_service.locks = 0;
        m_service.active = false;
        m_service.activeOnLock = activeOnLock;
        auto system = std::make_unique<FakeDBus>();
        FakeDBus* logind = system.get();
        logind->replies[QStringLiteral("org.freedesktop.login1.Session.Lock")] =
            [](const QVariantList&) { return std::optional<QVariantList>(QVariantList{}); };
        LinuxSessionLocker locker(MakeSessionBus(), std::move(system));

        const FailClosedOutcome outcome = LockSessionFailClosed(
            locker, SystemClock(), [](qint64 ms) { QThread::msleep(ulong(ms)); });
        QCOMPARE(outcome, locked ? FailClosedOutcome::Locked : FailClosedOutcome::NotLocked);
        QCOMPARE(m_service.locks.load(), 1);
        QCOMPARE(logind->calls, logindCalls);
    }

    // Without any service on the bus nothing is "locked" by a call that
    // merely went out.
    void noLockScreenNoLock()
    {
        LinuxSessionLocker locker(std::make_unique<FakeDBus>(), nullptr);
        QVERIFY(!locker.requestLock(ISessionLocker::Locker::GnomeScreenSaver));
        QVERIFY(!locker.requestLock(ISessionLocker::Locker::Logind));
        QVERIFY(!locker.lockActive());
    }

private:
    QProcess m_daemon;
    QThread m_serviceThread;
    TestLockScreen m_service;
};

QTEST_GUILESS_MAIN(TestSaverFailClosed)
#include "tst_saver_failclosed.moc"
