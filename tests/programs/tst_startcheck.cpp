// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up check of the graphical programs, with the environment and
// the installed platform plug-ins given by the test.
#include "platform/gui/startcheck.h"

#include <QSet>
#include <QTest>

using namespace quorvel;

namespace {

// The name opens the error lines and the version line; the second string is what --help must print
// unchanged.
const ProgramUsage kProgram = {"quorvel", "Usage: quorvel [--autostart]\n"};

// Builds the environment from the compact form used in the rows.
// "QT_QPA_PLATFORM=wayland;xcb,DISPLAY=:0" is cut at the comma into two pairs, so the semicolon
// list survives whole. A variable that is not named keeps the default of its field, and an unknown
// name is ignored, so a typing error in a row goes unnoticed.
StartEnvironment Env(const QString& pairs)
{
    StartEnvironment env;
    for (const QString& pair : pairs.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = pair.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first "=", so a value may contain "=" itself, but not a
        // comma. "DISPLAY=" gives an empty value.
        const QByteArray value = pair.section(QLatin1Char('='), 1).toUtf8();
        if (name == QLatin1String("DISPLAY"))
            env.display = value;
        else if (name == QLatin1String("WAYLAND_DISPLAY"))
            env.waylandDisplay = value;
        else if (name == QLatin1String("QT_QPA_PLATFORM"))
            env.qpaPlatform = value;
        else if (name == QLatin1String("XDG_SESSION_TYPE"))
            env.sessionType = value;
    }
    return env;
}

} // namespace

class TestStartCheck : public QObject
{
    Q_OBJECT

private slots:
    // Exit code 0 stands for an answered switch, 2 for a refusal and -1 for a program that may go
    // on and start. Only the first kind has text in "out" and only the second in "err".
    void decision_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("env");     // NAME=value,NAME=value
        QTest::addColumn<QString>("plugins"); // installed platform plug-ins
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err"); // a part of the error line

        // Despite its name this is a list of installed plug-ins, and the point in many rows is
        // that "wayland" is not in it.
        const QString x11 = QStringLiteral("xcb,offscreen");
        // Serves as no variables, no output or no error, depending on the column.
        const QString none;
        const QString noSession = QStringLiteral(
            "quorvel needs a graphical session (DISPLAY or WAYLAND_DISPLAY is not set)\n");

        QTest::newRow("--help without a display")
            << QStringList{"--help"} << none << x11 << 0 << "Usage: quorvel [--autostart]\n"
            << none;
        QTest::newRow("--version without a display")
            << QStringList{"--version"} << none << x11 << 0 << "quorvel " QUORVEL_VERSION "\n"
            << none;
        QTest::newRow("--help after a switch") << QStringList{"/S", "--help"} << "DISPLAY=:0" << x11
                                               << 0 << "Usage: quorvel [--autostart]\n"
                                               << none;
        // Without --help this environment would end with code 2, because "wayland" is not in the
        // list.
        QTest::newRow("--help wins over a missing plug-in")
            << QStringList{"--help"} << "QT_QPA_PLATFORM=wayland" << x11 << 0
            << "Usage: quorvel [--autostart]\n"
            << none;
        QTest::newRow("no session at all")
            << QStringList{} << none << x11 << 2 << none << noSession;
        QTest::newRow("empty DISPLAY counts as none")
            << QStringList{} << "DISPLAY=" << x11 << 2 << none << noSession;
        // Only the form with two dashes is a request for help, whereas the rows below accept both
        // "-platform" and "--display".
        QTest::newRow("a look-alike of --help is no help")
            << QStringList{"-help"} << none << x11 << 2 << none << noSession;
        QTest::newRow("X11") << QStringList{} << "DISPLAY=:0" << x11 << -1 << none << none;
        QTest::newRow("offscreen in the environment")
            << QStringList{} << "QT_QPA_PLATFORM=offscreen" << x11 << -1 << none << none;
        // Naming a platform is enough to start: neither display variable is set here.
        QTest::newRow("offscreen on the command line")
            << QStringList{"-platform", "offscreen"} << none << x11 << -1 << none << none;
        QTest::newRow("display on the command line")
            << QStringList{"--display", ":5"} << none << x11 << -1 << none << none;
        QTest::newRow("Wayland with its plug-in")
            << QStringList{} << "WAYLAND_DISPLAY=wayland-0,XDG_SESSION_TYPE=wayland"
            << "wayland,xcb" << -1 << none << none;
        // The session type asks for Wayland, but as nobody named a platform explicitly, xcb may
        // step in through DISPLAY=:1.
        QTest::newRow("Wayland without plug-in, Xwayland")
            << QStringList{} << "WAYLAND_DISPLAY=wayland-0,DISPLAY=:1,XDG_SESSION_TYPE=wayland"
            << x11 << -1 << none << none;
        // Both candidates fail, and the error gives the reason for each in the order they were
        // tried, joined by a semicolon.
        QTest::newRow("Wayland without plug-in, no Xwayland")
            << QStringList{} << "WAYLAND_DISPLAY=wayland-0,XDG_SESSION_TYPE=wayland" << x11 << 2
            << none << "\"wayland\" is not installed (package qt6-wayland); \"xcb\" needs DISPLAY";
        // An explicit single name has no fallback: xcb is installed and DISPLAY is set, and the
        // start is still refused.
        QTest::newRow("wayland asked for, not installed")
            << QStringList{} << "QT_QPA_PLATFORM=wayland,DISPLAY=:0" << x11 << 2 << none
            << "quorvel cannot start: no usable Qt platform plug-in: \"wayland\" is not installed";
        QTest::newRow("a list falls back")
            << QStringList{} << "QT_QPA_PLATFORM=wayland;xcb,DISPLAY=:0" << x11 << -1 << none
            << none;
        // The name ends at the colon. Looking up "xcb:nomitshm" as a whole would find no plug-in.
        QTest::newRow("plug-in options are not part of the name")
            << QStringList{} << "QT_QPA_PLATFORM=xcb:nomitshm,DISPLAY=:0" << x11 << -1 << none
            << none;
        QTest::newRow("the command line wins over the environment")
            << QStringList{"-platform", "nonsuch"} << "QT_QPA_PLATFORM=offscreen" << x11 << 2
            << none << "\"nonsuch\" is not installed";
        QTest::newRow("no X11 plug-in") << QStringList{} << "DISPLAY=:0"
                                        << "offscreen" << 2 << none << "\"xcb\" is not installed";
        // With xcb named explicitly, the message is about that plug-in and not the general one
        // about a graphical session.
        QTest::newRow("xcb asked for without a display")
            << QStringList{} << "QT_QPA_PLATFORM=xcb" << x11 << 2 << none
            << "\"xcb\" needs DISPLAY, which is not set";
        // In these rows the X display ":99" is gone (a stale DISPLAY).
        QTest::newRow("a display that is gone")
            << QStringList{} << "DISPLAY=:99" << x11 << 2 << none
            << "quorvel cannot start: no usable Qt platform plug-in: \"xcb\" cannot open the X "
               "display \":99\"";
        // The option replaces DISPLAY: ":0" would be reachable, but ":99" is the one that counts.
        QTest::newRow("a display option that is gone")
            << QStringList{"-display", ":99"} << "DISPLAY=:0" << x11 << 2 << none
            << "cannot open the X display \":99\"";
        // A dead X display does no harm while the Wayland plug-in is installed, since xcb is not
        // needed then.
        QTest::newRow("Wayland beside an Xwayland that is gone")
            << QStringList{} << "WAYLAND_DISPLAY=wayland-0,DISPLAY=:99,XDG_SESSION_TYPE=wayland"
            << "wayland,xcb" << -1 << none << none;
    }

    void decision()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, env);
        QFETCH(QString, plugins);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        const QStringList installedList = plugins.split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QSet<QString> installed(installedList.begin(), installedList.end());
        // The two functions stand in for the plug-in lookup and the attempt to reach an X display,
        // so the result does not depend on the machine. The first captures the set by reference,
        // which holds because it is used only during this call.
        const StartDecision d = DecideProgramStart(
            kProgram, args, Env(env),
            [&installed](const QString& key) { return installed.contains(key); },
            [](const QByteArray& name) { return name != ":99"; });
        QCOMPARE(d.exitCode, exitCode);
        QCOMPARE(d.out, out);
        // Every string contains the empty one, so a row that expects no error needs an exact
        // comparison.
        if (err.isEmpty())
            QCOMPARE(d.err, QString());
        else
            QVERIFY2(d.err.contains(err), qPrintable(d.err));
        // Errors are one line.
        QVERIFY(d.err.count(QLatin1Char('\n')) <= 1);
    }

    // Unlike decision(), these rows ask the Qt installation that runs the test.
    void realPluginFolder_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("installed");
        // The tests themselves run on the offscreen plug-in.
        QTest::newRow("offscreen") << "offscreen" << true;
        // The lookup has to ignore case: the same plug-in is found under both spellings.
        QTest::newRow("any case") << "OffScreen" << true;
        QTest::newRow("unknown") << "no-such-platform" << false;
    }

    void realPluginFolder()
    {
        QFETCH(QString, key);
        QFETCH(bool, installed);
        QCOMPARE(PlatformPluginInstalled(key), installed);
    }
};

QTEST_GUILESS_MAIN(TestStartCheck)
#include "tst_startcheck.moc"
