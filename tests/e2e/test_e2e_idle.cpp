// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/clock.h"
#include "common/registry.h"
#include "e2eenv.h"
#include "platform/fake/fakeplatform.h"
#include "platform/idlewatcher.h"
#include "platform/services.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

// The changer's idle watcher on the X server's real idle time: input keeps
// the saver away, and about "ScreenSaveTimeOut" seconds without input start
// it once with "/S". The start itself is recorded by a process double.
class TestE2EIdle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void saverStartsAfterIdleTimeout();
};

void TestE2EIdle::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (DISPLAY)");
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("needs xdotool");
}

void TestE2EIdle::saverStartsAfterIdleTimeout()
{
    QTemporaryDir home;
    e2e::Adopt(e2e::PlainX11Session(home));
    {
        quorvel::TRegistry reg;
        QVERIFY(reg.OpenKey(QLatin1String(quorvel::kDesktopKey), true));
        reg.WriteString("ScreenSaveActive", "1");
        reg.WriteString("ScreenSaveTimeOut", "2");
        reg.CloseKey();
        quorvel::TIniFile(quorvel::SystemIniPath())
            .WriteString("boot", "SCRNSAVE.EXE", QUORVEL_BIN_DIR "/quorvsrv");
    }

    // The real session: X11 idle time and the real lock; only the start is
    // a double.
    quorvel::PlatformServices services = quorvel::MakeLinuxPlatform();
    auto* starter = new quorvel::FakeProcessStarter;
    services.processes.reset(starter);
    quorvel::IdleWatcher watcher(services, quorvel::SystemClock());
    watcher.start();

    // Input every half second for five seconds: no saver.
    int x = 100;
    for (int i = 0; i < 10; ++i) {
        x = x == 100 ? 140 : 100;
        QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(x), "200"}), 0);
        QTest::qWait(500);
    }
    QCOMPARE(starter->calls.size(), 0);

    // Then hands off: the saver comes, once, not before two idle seconds.
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", "300", "300"}), 0);
    QElapsedTimer sinceInput;
    sinceInput.start();
    QTRY_COMPARE_WITH_TIMEOUT(starter->calls.size(), 1, 8000);
    QVERIFY2(sinceInput.elapsed() >= 1900, qPrintable(QString::number(sinceInput.elapsed())));
    QCOMPARE(starter->calls[0].program, QString(QUORVEL_BIN_DIR "/quorvsrv"));
    QCOMPARE(starter->calls[0].args, QStringList{"/S"});
    QTest::qWait(2500);
    QCOMPARE(starter->calls.size(), 1);

    // New input starts a new idle period: the saver comes again.
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", "320", "300"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(starter->calls.size(), 2, 8000);

    // While a saver holds the lock, none is started.
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", "340", "300"}), 0);
    quorvel::PlatformServices saver = quorvel::MakeLinuxPlatform();
    QVERIFY(saver.saverLock->tryAcquire());
    QTest::qWait(3500);
    QCOMPARE(starter->calls.size(), 2);
    watcher.stop();
}

QTEST_GUILESS_MAIN(TestE2EIdle)
#include "test_e2e_idle.moc"
