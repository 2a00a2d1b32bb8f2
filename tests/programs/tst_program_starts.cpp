// SPDX-License-Identifier: GPL-3.0-or-later
// The three graphical programs as processes, before and without a display:
// --help and --version answer at once, a missing session is said in one
// line with exit code 2, and an explicit platform is still honoured.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A sealed session without any display: settings, cache and home in `home`.
QProcessEnvironment NoSession(const QTemporaryDir& home)
{
    // Starts from the real environment so that variables such as PATH and library paths still
    // reach the child; only the ones that describe a display are taken out below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The names are removed, not set to empty, so the child sees them as unset wherever the tests
    // run. QT_QPA_PLATFORM is among them because a value set for the test run would otherwise
    // choose the platform in each row.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE",
                             "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_SESSION_DESKTOP"})
        env.remove(QString::fromLatin1(name));
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
    env.insert("QUORVEL_CONFIG_DIR", home.path() + "/config/quorvel");
    // Nothing in this test creates that socket, so a child cannot reach the bus of the session in
    // which the tests run.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
    // Qt warns on stderr when the runtime directory is missing or open to others, and these tests
    // compare stderr exactly. Hence it is created here and then limited to its owner.
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(home.path() + "/config/quorvel");
    return env;
}

// The build pastes the folder in as a string literal, so the freshly built program is run and not
// one found through PATH.
QString Program(const QString& name)
{
    return QStringLiteral(QUORVEL_BIN_DIR "/") + name;
}

// The defaults describe a run that did not end: not finished, exit code -1, no output.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program and collects its result once it has ended. A program that cannot be started at
// all also comes back with finished == false, since there is nothing to wait for.
Run RunToEnd(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(Program(program), args);
    Run r;
    // A program that started a window instead would still be running.
    r.finished = p.waitForFinished(15000);
    if (!r.finished) {
        // kill() only asks for the end; the second wait collects the process, so that QProcess is
        // not destroyed while its child still runs.
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // The exit code means nothing after a crash. With -1 an abort cannot pass for the expected 0
    // or 2.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

class TestProgramStarts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() skips all the tests, so a program that was not built is
        // reported once and by name.
        QVERIFY(m_home.isValid());
        for (const char* name : {"quorvel", "quorset", "quorvsrv"})
            QVERIFY2(QFile::exists(Program(QString::fromLatin1(name))), name);
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, or none
        QTest::addColumn<QString>("expected"); // the start of stdout

        // Two platforms, three programs and two switches give 12 rows; the row after the loops
        // makes 13. An empty platform means that the variable stays unset.
        for (const char* platform : {"", "offscreen"}) {
            for (const char* name : {"quorvel", "quorset", "quorvsrv"}) {
                const QString program = QString::fromLatin1(name);
                const QString where = *platform ? QStringLiteral(" offscreen") : QString();
                QTest::addRow("%s --help%s", name, qPrintable(where))
                    << program << QStringList{"--help"} << platform
                    << QStringLiteral("Usage: %1 ").arg(program);
                // The newline belongs to the expected text: with startsWith() alone, a longer
                // version number would pass too.
                QTest::addRow("%s --version%s", name, qPrintable(where))
                    << program << QStringList{"--version"} << platform
                    << QStringLiteral("%1 " QUORVEL_VERSION "\n").arg(program);
            }
        }
        // A run-mode switch before it: the saver still only answers.
        QTest::newRow("quorvsrv /S --help offscreen")
            << "quorvsrv" << QStringList{"/S", "--help"} << "offscreen"
            << "Usage: quorvsrv ";
    }

    void helpAndVersion()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, platform);
        QFETCH(QString, expected);

        QProcessEnvironment env = NoSession(m_home);
        if (!platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", platform);
        const Run r = RunToEnd(program, args, env);
        QVERIFY2(r.finished, "the program did not end: it started instead of answering");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(expected), qPrintable(r.out));
        // Nothing at all may appear on stderr, so a stray Qt warning fails the row as well.
        QCOMPARE(r.err, QString());
        // Looks for the switch anywhere in the arguments, so the row with "/S" before "--help" is
        // checked too.
        if (args.contains("--help")) {
            QVERIFY(r.out.contains("--help"));
            QVERIFY(r.out.contains("--version"));
        }
    }

    // The arguments differ but the expected refusal does not: no run mode may get past the missing
    // session.
    void noDisplay_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("quorvel") << "quorvel" << QStringList{};
        QTest::newRow("quorvel --autostart") << "quorvel" << QStringList{"--autostart"};
        QTest::newRow("quorset") << "quorset" << QStringList{};
        QTest::newRow("quorset /SCREENSAVER") << "quorset" << QStringList{"/SCREENSAVER"};
        QTest::newRow("quorvsrv /S") << "quorvsrv" << QStringList{"/S"};
        QTest::newRow("quorvsrv /c") << "quorvsrv" << QStringList{"/c"};
    }

    void noDisplay()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        const Run r = RunToEnd(program, args, NoSession(m_home));
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        // Compares the whole of stderr, so a second line printed by Qt would fail the test.
        QCOMPARE(r.err,
                 program + " needs a graphical session (DISPLAY or WAYLAND_DISPLAY is not set)\n");
        QCOMPARE(r.out, QString());
    }

    void noPlatformPlugin_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("quorvel") << "quorvel";
        QTest::newRow("quorset") << "quorset";
        QTest::newRow("quorvsrv") << "quorvsrv";
    }

    void noPlatformPlugin()
    {
        QFETCH(QString, program);
        QProcessEnvironment env = NoSession(m_home);
        // No display variable is set here either, yet the error must be about the plug-in: an
        // explicit platform takes the place of the session check.
        env.insert("QT_QPA_PLATFORM", "no-such-platform");
        const Run r = RunToEnd(program, {"/S"}, env);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2); // not Qt's abort
        QCOMPARE(r.err, program +
                            " cannot start: no usable Qt platform plug-in: \"no-such-platform\" is "
                            "not installed\n");
    }

    // Qt Test finds the rows by the slot's name plus "_data", so reusing them takes a slot of its
    // own.
    void staleDisplay_data() { noPlatformPlugin_data(); }

    // A DISPLAY left from a closed session: one line, not Qt's abort.
    void staleDisplay()
    {
        QFETCH(QString, program);
        // An X server for display :N listens on the socket XN in this folder. With X987 present
        // the connection might succeed and the expected error would not come.
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X987")))
            QSKIP("an X server runs as :987");
        QProcessEnvironment env = NoSession(m_home);
        env.insert("DISPLAY", ":987");
        const Run r = RunToEnd(program, {"/S"}, env);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, program +
                            " cannot start: no usable Qt platform plug-in: \"xcb\" cannot open "
                            "the X display \":987\"\n");
    }

    void explicitPlatformStillStarts_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("quorvel") << "quorvel" << QStringList{};
        QTest::newRow("quorset") << "quorset" << QStringList{"/SETTINGS"};
        QTest::newRow("quorvsrv /S") << "quorvsrv" << QStringList{"/S"};
    }

    void explicitPlatformStillStarts()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        // The programs really start here and may write settings, so each row gets a fresh home
        // instead of the shared m_home.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = NoSession(home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(Program(program), args);
        QVERIFY(p.waitForStarted(10000));
        // A window program keeps running; one refused at the start ends at once.
        QVERIFY2(!p.waitForFinished(1500),
                 qPrintable(QString::fromLocal8Bit(p.readAllStandardError())));
        p.kill();
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(!p.readAllStandardError().contains("graphical session"));
    }

private:
    QTemporaryDir m_home;
};

// Without a GUI application object the test itself needs no display.
QTEST_GUILESS_MAIN(TestProgramStarts)
#include "tst_program_starts.moc"
